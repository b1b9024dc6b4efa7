// The joystick phase over the recording back end: detection, directions
// and buttons of both sticks, the one-time question whether any object
// answers, and the command-line switch that turns the phase off.

#include "platform/null/RecordingJoystick.h"
#include "world/input/InputPasses.h"
#include "world/support/EventLogFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using eventlog::Raised;

// Drives the joystick pass against a recording device and checks what it raises, what it reads and
// which availability bits remain. A test gives an object handlers, plugs and sets sticks on the
// device, calls HandleJoystick or Joystick_Detect, then compares the event log as a whole, so
// order and unwanted events count too. The device pointer, availability bits, object lists and
// runner parameters live outside the fixture, so they are reset both before and after a test.
constexpr int kMouse = kEventMouse;

class JoystickPass : public eventlog::EventLogFixture {
protected:
    void SetUp() override {
        EventLogFixture::SetUp();
        // The platform layer is handed the address of a fixture member, so TearDown has to replace
        // it before the fixture is destroyed.
        platform::Joystick_SetDevice(&m_device);
        // With the check bit set, the next HandleJoystick detects sticks itself. Tests can
        // therefore plug them in after SetUp, as long as they do so before the first pass.
        Joystick_SetAvailability(kJoystickCheckAgain);
        // A rebuild also makes the pass ask again whether any object answers a joystick subtype,
        // so a "no" remembered from an earlier test cannot silence this one.
        ObjectLists_Rebuild();
        Runner_SetParameters(0, nullptr);
    }
    void TearDown() override {
        platform::Joystick_SetDevice(nullptr);
        Joystick_SetAvailability(kJoystickCheckAgain);
        ObjectLists_Rebuild();
        // Drops the argv set by the command-line test, whose strings are locals of that test.
        Runner_SetParameters(0, nullptr);
        EventLogFixture::TearDown();
    }
    // Object 0 answers every joystick subtype of both sticks.
    int AddJoystickObject() {
        AddObject(0, {});
        // The range also takes in numbers that belong to no direction or button, such as 20. If
        // the pass raised one of them by mistake, it would show up in the log and fail the
        // comparison.
        for (int s = 16; s <= 43; ++s)
            AddHandler(0, kMouse, s);
        return Make(0)->id;
    }
    std::vector<int> Subtypes() const {
        std::vector<int> out;
        for (const Raised& r : eventlog::TheLog().raised)
            out.push_back(r.subtype);
        return out;
    }
    platform::RecordingJoystick m_device;
};

// x and y are raw axis positions from 0 to 65535 with 32767 as centre, buttons is a bit mask, and
// subtypes lists the expected events in the order they must be raised.
struct StickCase {
    const char* name;
    unsigned stick;
    uint32_t x, y, buttons;
    std::vector<int> subtypes;
};

class StickStates : public JoystickPass, public ::testing::WithParamInterface<StickCase> {};

TEST_P(StickStates, DirectionsAndButtonsRaiseTheirSubtypes) {
    const StickCase& c = GetParam();
    AddJoystickObject();
    m_device.Plug(c.stick, true);
    m_device.Set(c.stick, c.x, c.y, c.buttons);
    HandleJoystick();
    EXPECT_EQ(Subtypes(), c.subtypes);
}

// An axis counts as tilted below 20000 or above 44000, so 20000 and 44000 themselves raise
// nothing. Stick 0 uses 16 to 19 for left, right, up and down, and 21 plus the bit number for
// buttons: 0x81 has bits 0 and 7, giving 21 and 28. Stick 1 adds 15 to each, so 0x82 with bits 1
// and 7 gives 37 and 43. Bit 8 and above are ignored.
INSTANTIATE_TEST_SUITE_P(
    Sticks, StickStates,
    ::testing::Values(StickCase{"Centred", 0, 32767, 32767, 0, {}},
                      StickCase{"JustInsideBothEdges", 0, 20000, 44000, 0, {}},
                      StickCase{"Left", 0, 19999, 32767, 0, {16}},
                      StickCase{"Right", 0, 44001, 32767, 0, {17}}, StickCase{"Up", 0, 32767, 0, 0, {18}},
                      StickCase{"DownRight", 0, 65535, 65535, 0, {17, 19}},
                      StickCase{"ButtonThreeOnly", 0, 32767, 32767, 0x4, {23}},
                      StickCase{"FirstAndEighthButtons", 0, 32767, 32767, 0x81, {21, 28}},
                      StickCase{"NinthButtonIgnored", 0, 32767, 32767, 0x100, {}},
                      StickCase{"UpLeftWithButtonOne", 0, 0, 0, 0x1, {16, 18, 21}},
                      StickCase{"SecondStickLeft", 1, 100, 32767, 0, {31}},
                      StickCase{"SecondStickDown", 1, 32767, 50000, 0, {34}},
                      StickCase{"SecondStickButtons", 1, 32767, 32767, 0x82, {37, 43}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JoystickPass, TheStateIsReadWithTheFullRecordAndEveryField) {
    AddJoystickObject();
    m_device.Plug(0, true);
    m_device.Plug(1, true);
    HandleJoystick();
    std::vector<unsigned> extendedIds;
    for (const auto& read : m_device.reads) {
        // Only extended reads are held to the size and flags below; other reads in the record are
        // passed over.
        if (!read.extended) continue;
        extendedIds.push_back(read.id);
        EXPECT_EQ(read.size, 52u);
        EXPECT_EQ(read.flags, 255u);
    }
    // One pass makes exactly one extended read per present stick, the first stick before the
    // second.
    EXPECT_EQ(extendedIds, (std::vector<unsigned>{0, 1}));
}

struct DetectCase {
    const char* name;
    bool first, second;
    int bits;
};

class Detect : public JoystickPass, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(Detect, SetsOneBitPerPresentStickAndKeepsTheCheckBit) {
    const DetectCase& c = GetParam();
    m_device.Plug(0, c.first);
    m_device.Plug(1, c.second);
    // Both stick bits start out set, so a case with an absent stick passes only if detection
    // clears the stale bit as well as setting the right ones.
    Joystick_SetAvailability(kJoystickCheckAgain | kJoystickOne | kJoystickTwo);
    Joystick_Detect();
    EXPECT_EQ(Joystick_Availability(), c.bits | kJoystickCheckAgain);
}

INSTANTIATE_TEST_SUITE_P(Presence, Detect,
                         ::testing::Values(DetectCase{"None", false, false, 0},
                                           DetectCase{"FirstOnly", true, false, kJoystickOne},
                                           DetectCase{"SecondOnly", false, true, kJoystickTwo},
                                           DetectCase{"Both", true, true, kJoystickOne | kJoystickTwo}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JoystickPass, TheFirstPassDetectsOnceAndClearsTheCheckBit) {
    AddJoystickObject();
    m_device.Plug(1, true);
    m_device.Set(1, 0, 32767, 0);
    HandleJoystick();
    EXPECT_EQ(Joystick_Availability(), kJoystickTwo);
    EXPECT_EQ(Subtypes(), (std::vector<int>{31}));
    // A stick plugged in later is not seen until the next detection.
    m_device.Plug(0, true);
    m_device.Set(0, 0, 32767, 0);
    // The log accumulates across passes, so it is emptied to leave only the next pass's events.
    eventlog::TheLog().raised.clear();
    HandleJoystick();
    EXPECT_EQ(Subtypes(), (std::vector<int>{31}));
    // The check bit is added to the current bits instead of replacing them. The next pass then
    // finds both sticks and raises 16 before 31.
    Joystick_SetAvailability(Joystick_Availability() | kJoystickCheckAgain);
    eventlog::TheLog().raised.clear();
    HandleJoystick();
    EXPECT_EQ(Subtypes(), (std::vector<int>{16, 31}));
}

TEST_F(JoystickPass, AFailingReadSkipsThatStickForTheStep) {
    AddJoystickObject();
    m_device.Plug(0, true);
    m_device.Plug(1, true);
    m_device.Set(0, 0, 32767, 0);
    m_device.Set(1, 0, 32767, 0);
    // Stick 0 stays plugged in and tilted left, so a good read would have raised 16. Its failure
    // must not keep stick 1 from being served.
    m_device.FailExtended(0, true);
    HandleJoystick();
    EXPECT_EQ(Subtypes(), (std::vector<int>{31}));
}

TEST_F(JoystickPass, TheNoDirectInputOptionTurnsThePhaseOff) {
    AddJoystickObject();
    m_device.Plug(0, true);
    m_device.Set(0, 0, 0, 0x1);
    std::string program = "runner", option = "-nodirectinput";
    // The option goes at index 1, after the program name. data() supplies the writable char
    // pointers that argv needs.
    char* argv[] = {program.data(), option.data()};
    Runner_SetParameters(2, argv);
    HandleJoystick();
    EXPECT_TRUE(eventlog::TheLog().raised.empty());
    EXPECT_TRUE(m_device.reads.empty());
    // The check bit is still set, which shows that the phase stops before detection and not merely
    // before raising events.
    EXPECT_EQ(Joystick_Availability(), kJoystickCheckAgain);
}

TEST_F(JoystickPass, WithoutAJoystickHandlerNothingIsReadUntilTheListsAreRebuilt) {
    AddObject(0, {});
    AddHandler(0, kMouse, 20); // not a joystick subtype: 20 is no button
    const int id = Make(0)->id;
    m_device.Plug(0, true);
    m_device.Set(0, 0, 32767, 0);
    // No object answers a joystick subtype, so the pass leaves the device alone and remembers that
    // answer until the next rebuild.
    HandleJoystick();
    EXPECT_TRUE(m_device.reads.empty());
    // A handler gained later is not served until the lists are rebuilt.
    AddHandler(0, kMouse, 16, false);
    HandleJoystick();
    EXPECT_TRUE(eventlog::TheLog().raised.empty());
    ObjectLists_Rebuild();
    HandleJoystick();
    EXPECT_EQ(eventlog::TheLog().raised, (std::vector<Raised>{{kMouse, 16, id}}));
}

TEST_F(JoystickPass, TheNullBackEndFindsNoJoystick) {
    platform::Joystick_SetDevice(nullptr);
    // Stick one is marked present beforehand, so the test also proves that detection withdraws a
    // bit the back end no longer supports.
    Joystick_SetAvailability(kJoystickCheckAgain | kJoystickOne);
    Joystick_Detect();
    EXPECT_EQ(Joystick_Availability(), kJoystickCheckAgain);
    platform::JoystickPositionEx info;
    // The caller fills in size and flags before the call, as the record describes its own layout
    // and the fields wanted.
    info.size = sizeof info;
    info.flags = platform::kJoystickReturnAll;
    EXPECT_NE(platform::Joystick_Device().GetPosEx(0, &info), platform::kJoystickOk);
}

} // namespace
