// Gamepads: the device model's readers (dead zone, axis halves, edges,
// translation of the script constants), its connection events, and both
// pad layers end to end over SDL virtual joysticks: an Xbox-type pad in
// the first four slots, raw controllers (mapped and unmapped) after them.

#include "shell/gamepad/GamepadBackends.h"
#include "shell/gamepad/GamepadBuiltins.h"
#include "shell/gamepad/GamepadDevice.h"
#include "shell/gamepad/GamepadMapping.h"

#include "assets/header/GameHeader.h"
#include "core/code/BuiltinFunction.h"
#include "core/code/BuiltinRegistry.h"
#include "core/support/ErrorTestSupport.h"
#include "core/value/HeldValue.h"
#include "core/value/ValueConversion.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsMap.h"
#include "data/services/AsyncRequests.h"
#include "platform/Gamepads.h"
#include "shell/CommandLine.h"
#include "shell/Window.h"
#include "world/async/AsyncEvents.h"

#include <cstring>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A queued system event: its subtype and the map's two keys.
struct PadEvent {
    // Tests compare whole vectors of these, so an extra, missing or reordered event fails as well
    // as a wrong field.
    int subtype;
    std::string type;
    int pad;
    bool operator==(const PadEvent& o) const { return subtype == o.subtype && type == o.type && pad == o.pad; }
};
// GoogleTest uses this operator to print the events when a comparison fails.
std::ostream& operator<<(std::ostream& out, const PadEvent& e) {
    return out << "(" << e.subtype << " " << e.type << " " << e.pad << ")";
}

// The key is only needed for the search and is freed before returning. The result points into the
// map's own node, so it must not be used after the map is freed; a missing key gives null.
const RValue* PadMapValue(CDS_Map* map, const char* key) {
    RValue k;
    RValue_MakeString(&k, key);
    DsMapNode* node = map->Find(&k);
    k.Free();
    return node ? &node->value : nullptr;
}

// Reading does not empty the queue, so a test that wants only later events calls PadClearEvents
// first. Requests without a map are skipped. A missing pad_index becomes -99, which can't be
// mistaken for the -1 of a device outside the slots.
std::vector<PadEvent> PadEvents() {
    std::vector<PadEvent> out;
    // The lock is held for the whole walk because the value pointers taken from the maps are read
    // inside the loop.
    DsLockScope lock;
    for (HTTP_REQ_CONTEXT* r = AsyncRequests_Head(); r; r = r->next) {
        const auto* data = static_cast<const ASYNC_EVENT_DATA*>(r->userData);
        CDS_Map* map = data ? DS_FindMap(data->mapId) : nullptr;
        if (!map) continue;
        const RValue* type = PadMapValue(map, "event_type");
        const RValue* pad = PadMapValue(map, "pad_index");
        out.push_back({data->subtype, type ? RValue_GetCString(type) : "", pad ? int(RValue_ToReal(pad)) : -99});
    }
    return out;
}

void PadClearEvents() {
    AsyncRequests_FreeAll();
    DS_FreeAll();
}

// A built-in by name with numbers (and one text), its result in *result.
void PadRun(HeldValue* result, const char* name, std::vector<double> numbers, const char* text, int textAt) {
    int id = -1;
    if (!Code_Function_Find(name, &id)) {
        // ADD_FAILURE marks the test as failed but does not stop it, so the caller goes on with
        // the result untouched.
        ADD_FAILURE() << name << " is not registered";
        return;
    }
    BuiltinRoutine routine = nullptr;
    Code_Function_GetArguments(id, nullptr, &routine, nullptr);
    RValue args[4];
    for (size_t i = 0; i < numbers.size(); ++i) RValue_MakeReal(&args[i], numbers[i]);
    if (textAt >= 0) RValue_MakeString(&args[textAt], text);
    routine(&result->value, nullptr, nullptr, int(numbers.size()), args);
    // Only the text argument owns storage; the numbers need no freeing.
    if (textAt >= 0) args[textAt].Free();
}

double PadReal(const char* name, std::vector<double> numbers) {
    HeldValue result;
    PadRun(&result, name, std::move(numbers), nullptr, -1);
    // A result that is not a real becomes -12345, a value no test expects, so a wrong kind fails
    // the comparison instead of passing as 0.
    return result.value.kind == uint32_t(RValueKind::Real) ? result.value.real : -12345.0;
}

std::string PadText(const char* name, std::vector<double> numbers) {
    HeldValue result;
    PadRun(&result, name, std::move(numbers), nullptr, -1);
    // The returned string is built before the held result is destroyed, so the caller never sees a
    // pointer into a freed value.
    return RValue_GetCString(&result.value);
}

void PadCall(const char* name, std::vector<double> numbers, const char* text = nullptr, int textAt = -1) {
    HeldValue result;
    PadRun(&result, name, std::move(numbers), text, textAt);
}

class Gamepads : public ::testing::Test {
protected:
    // The slots are emptied before the count drops to 0, as the count is what bounds the loop.
    // Devices and events are global and would otherwise reach the next test.
    void TearDown() override {
        PadClearEvents();
        for (int i = 0; i < Gamepad_Count(); ++i) Gamepad_SetDevice(i, nullptr);
        Gamepad_SetCount(0);
    }
};

struct AxisCase {
    const char* name;
    float deadZone, raw;
    int code;
    float expected;
};

TEST_F(Gamepads, AxisValuesTakeTheDeadZone) {
    // Outside the zone the rest of the range is stretched to 0..1: (0.6 - 0.2) / (1 - 0.2) = 0.5,
    // with the sign kept. With a zone of 1 that formula would be 0 / 0 at full deflection, so the
    // case expects -1 there and 0 for anything less.
    const AxisCase cases[] = {
        {"AboveZone", 0.2f, 0.6f, 0, 0.5f},
        {"NegativeAboveZone", 0.2f, -0.6f, 0, -0.5f},
        {"InsideZone", 0.2f, 0.1f, 0, 0.0f},
        {"FullZoneBelowOne", 1.0f, 0.9f, 0, 0.0f},
        {"FullZoneAtOne", 1.0f, -1.0f, 0, -1.0f},
        {"NoZone", 0.0f, 0.3f, 0, 0.3f},
        {"NegatedCode", 0.2f, 0.6f, kGpAxisNegated | 0, -0.5f},
        {"AxisPastTheCount", 0.0f, 0.6f, 4, 0.0f},
        {"NegativeCode", 0.0f, 0.6f, -1, 0.0f},
    };
    // One device serves all cases, so each sets its own dead zone before the update.
    GamepadDevice pad(16, 4);
    for (const AxisCase& c : cases) {
        SCOPED_TRACE(c.name);
        pad.axisDeadZone = c.deadZone;
        // The raw value sits on axis 0; code 4 is the first one past the four axes and must read
        // 0.
        const float axes[4] = {c.raw, 0, 0, 0};
        pad.Update(nullptr, axes);
        EXPECT_FLOAT_EQ(pad.AxisValue(c.code), c.expected);
    }
}

TEST_F(Gamepads, AxesReadAsButtonsByTheirHalves) {
    GamepadDevice pad(16, 4);
    pad.axisDeadZone = 0.2f;
    struct Case {
        const char* name;
        float raw;
        int code;
        float value;
        bool down;
    };
    // As a button an axis keeps its raw size: 0.6 stays 0.6 and is not stretched to 0.5, while
    // -0.15 inside the 0.2 zone gives 0. A half reads 0 when the stick is on the other side. 0.6
    // counts as down and 0.4 does not, as the threshold lies between them.
    const Case cases[] = {
        {"PositiveHalfPushed", 0.6f, kGpAxisAsButton + 2, 0.6f, true},
        {"PositiveHalfMarked", 0.6f, kGpAxisAsButton + kGpPositiveHalf + 2, 0.6f, true},
        {"PositiveHalfPulled", -0.6f, kGpAxisAsButton + 2, 0.0f, false},
        {"NegativeHalfPulled", -0.6f, kGpAxisAsButton + kGpNegativeHalf + 2, 0.6f, true},
        {"NegativeHalfInsideZone", -0.15f, kGpAxisAsButton + kGpNegativeHalf + 2, 0.0f, false},
        {"BelowThreshold", 0.4f, kGpAxisAsButton + 2, 0.4f, false},
        {"AxisPastTheCount", 0.6f, kGpAxisAsButton + 7, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float axes[4] = {0, 0, c.raw, 0};
        pad.Update(nullptr, axes);
        EXPECT_FLOAT_EQ(pad.ButtonValue(c.code, false), c.value);
        EXPECT_EQ(pad.ButtonDown(c.code), c.down);
    }
    // An axis code with the button bit reads a button, without the zone.
    float buttons[16] = {};
    buttons[3] = 0.1f;
    pad.Update(buttons, nullptr);
    // 0.1 is below the 0.2 zone set above, so applying the zone here would give 0.
    EXPECT_FLOAT_EQ(pad.AxisValue(kGpAxisAsButton + 3), 0.1f);
}

TEST_F(Gamepads, ButtonHeldIsPressedOnceAndReleasedOnce) {
    GamepadDevice pad(16, 4);
    // Each entry is one update. Pressed and released compare an update with the one before, so
    // three held updates give "PD" once, then "D" twice, and "R" comes on the first update without
    // the button.
    const bool held[] = {false, true, true, true, false, false};
    std::vector<std::string> seen;
    for (bool h : held) {
        float buttons[16] = {};
        buttons[12] = h ? 1.0f : 0.0f;
        pad.Update(buttons, nullptr);
        seen.push_back(std::string(pad.ButtonPressed(12) ? "P" : "") + (pad.ButtonDown(12) ? "D" : "") +
                       (pad.ButtonReleased(12) ? "R" : ""));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"", "PD", "D", "D", "R", ""}));
    EXPECT_FLOAT_EQ(pad.ButtonValue(40, false), 0.0f) << "a button past the count";
    EXPECT_FLOAT_EQ(pad.ButtonValue(-5, false), 0.0f);
}

TEST_F(Gamepads, ScriptConstantsTranslateByTheSlotsLayer) {
    // The two results are for a slot among the first four (pad) and for one after them (raw).
    struct Case {
        int code;
        int pad, raw;
    };
    // Plain numbers such as 5 and -3 pass through in both layers. Codes outside the known
    // constants, such as 32768 and 40000, become 0 for a pad but stay as they are for a raw
    // controller.
    const Case buttons[] = {{32769, 12, 0}, {32777, 5, 8}, {32778, 4, 9}, {32784, 3, 15}, {5, 5, 5}, {-3, -3, -3},
                            {32768, 0, 32768}, {40000, 0, 40000}};
    for (const Case& c : buttons) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Gamepad_TranslateButton(0, c.code), c.pad);
        EXPECT_EQ(Gamepad_TranslateButton(4, c.code), c.raw);
    }
    // For a pad the two vertical axes come back with bit 0x8000 set, 32786 as 0x8001, which the
    // Xbox pad test below sees as a change of sign. Raw controllers get the plain axis number.
    const Case axes[] = {{32785, 0, 0}, {32786, 0x8001, 1}, {32787, 2, 2}, {32788, 0x8003, 3}, {32790, 0, 32790}};
    for (const Case& c : axes) {
        SCOPED_TRACE(c.code);
        // Slots 3 and 11 are the last of each group, while the buttons above use the first ones, 0
        // and 4. No slot exists in this test, so the answer rests on the slot number alone.
        EXPECT_EQ(Gamepad_TranslateAxis(3, c.code), c.pad);
        EXPECT_EQ(Gamepad_TranslateAxis(11, c.code), c.raw);
    }
}

TEST_F(Gamepads, ConnectionChangesQueueSystemEventsWithTheSlot) {
    Gamepad_SetCount(3);
    // The slot takes ownership of the device, so the test fetches a plain pointer to go on using
    // it.
    Gamepad_SetDevice(2, std::make_unique<GamepadDevice>(16, 4));
    GamepadDevice* pad = Gamepad_Device(2);
    float buttons[16] = {1.0f};
    pad->Update(buttons, nullptr);
    pad->SetConnected(true);
    // Setting the same state again must not queue a second event; the list below has just one
    // "discovered" for slot 2.
    pad->SetConnected(true);
    pad->Update(buttons, nullptr);
    pad->SetConnected(false);
    // This device was never put in a slot, so its event carries -1 as the pad index.
    GamepadDevice loose(16, 4);
    loose.SetConnected(true);
    EXPECT_EQ(PadEvents(), (std::vector<PadEvent>{
                               {75, "gamepad discovered", 2}, {75, "gamepad lost", 2}, {75, "gamepad discovered", -1}}));
    EXPECT_FLOAT_EQ(pad->ButtonValue(0, false), 0.0f) << "a lost pad reads all zero";
    EXPECT_FLOAT_EQ(pad->ButtonValue(0, true), 0.0f);
}

TEST_F(Gamepads, ResizedArraysReadZero) {
    GamepadDevice pad(2, 1);
    // Both buttons are set to 1 before the resize, so the zeros afterwards show that old values
    // are not carried into the larger arrays.
    const float two[2] = {1.0f, 1.0f};
    pad.Update(two, nullptr);
    pad.ResizeWithHats(6, 3, 2);
    for (int b = 0; b < 6; ++b) EXPECT_FLOAT_EQ(pad.ButtonValue(b, false), 0.0f);
    EXPECT_EQ(pad.hats, (std::vector<int32_t>{0, 0}));
    // Vibration levels are clamped to 0..1 rather than refused: 2 becomes 1 and -1 becomes 0.
    pad.SetVibration(2.0f, -1.0f);
    EXPECT_FLOAT_EQ(pad.vibrationLeft, 1.0f);
    EXPECT_FLOAT_EQ(pad.vibrationRight, 0.0f);
}

TEST_F(Gamepads, HatBitsFollowThePointOfViewOctant) {
    // Angles are in hundredths of a degree and each octant is centred on its direction, so 2249 is
    // still up while 2250 is already up and right. The bits are 1 up, 2 right, 4 down and 8 left,
    // which makes 13500 right plus down, 6. 35999 wraps round to up, and both all-ones values mean
    // centred.
    const std::pair<uint32_t, int> cases[] = {{0, 1},       {4500, 3},   {9000, 2},    {13500, 6},
                                              {18000, 4},   {22500, 12}, {27000, 8},   {31500, 9},
                                              {35999, 1},   {2249, 1},   {2250, 3},    {0xFFFF, 0},
                                              {0xFFFFFFFF, 0}};
    for (auto [pov, bits] : cases) {
        SCOPED_TRACE(pov);
        EXPECT_EQ(DInput_HatBits(pov), bits);
    }
}

// A dead zone or threshold outside 0..1 raises its error and keeps the old
// value; a device out of range only answers the default.
class GamepadRanges : public errtest::ErrorFixture {
protected:
    void SetUp() override {
        ErrorFixture::SetUp();
        int id = -1;
        // The lookup guards the registration, as another fixture in the same process may already
        // have registered the functions.
        if (!Code_Function_Find("gamepad_set_axis_deadzone", &id)) Gamepad_RegisterFunctions();
        Gamepad_SetCount(1);
        Gamepad_SetDevice(0, std::make_unique<GamepadDevice>(16, 4));
    }
    // This undoes SetUp in reverse, with the base fixture last.
    void TearDown() override {
        Gamepad_SetDevice(0, nullptr);
        Gamepad_SetCount(0);
        ErrorFixture::TearDown();
    }
};

TEST_F(GamepadRanges, ValuesOutsideZeroToOneRaiseTheirMessages) {
    // The kept values are the defaults of a new device, 0.5 and 0. One device serves all the
    // cases, so a refused value that was stored anyway would show in the getter.
    const struct {
        const char* setter;
        double value;
        const char* message;
        const char* getter;
        double kept;
    } cases[] = {
        {"gamepad_set_button_threshold", 1.5, "Button threshold is outside the accepted range",
         "gamepad_get_button_threshold", 0.5},
        {"gamepad_set_button_threshold", -0.25, "Button threshold is outside the accepted range",
         "gamepad_get_button_threshold", 0.5},
        {"gamepad_set_axis_deadzone", 1.01, "Axis dead zone is outside the accepted range",
         "gamepad_get_axis_deadzone", 0.0},
        {"gamepad_set_axis_deadzone", -0.1, "Axis dead zone is outside the accepted range",
         "gamepad_get_axis_deadzone", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setter) + " " + std::to_string(c.value));
        const KXQVLException e = Raise([&] { PadCall(c.setter, {0, c.value}); });
        EXPECT_NE(errtest::TextOf(errtest::Member(e, "message")).find(c.message), std::string::npos);
        EXPECT_DOUBLE_EQ(PadReal(c.getter, {0}), c.kept);
        // Out of range devices are never checked further.
        EXPECT_DOUBLE_EQ(PadReal(c.setter, {5, c.value}), 0.0);
    }
    PadCall("gamepad_set_axis_deadzone", {0, 1.0});
    EXPECT_DOUBLE_EQ(PadReal("gamepad_get_axis_deadzone", {0}), 1.0) << "1 is inside the range";
}

// A pad layer that records what the motors are told; pad 0 is plugged in
// while the test says so, with the sub-type the test gives it.
class RecordingPads final : public platform::GamepadSystem {
public:
    bool StartPads() override { return true; }
    void Update() override {}
    // A null out only asks whether the pad is there. 0 means success, and the state handed back is
    // all zero, so this pad never reports any input.
    uint32_t PadGetState(int user, platform::PadState* out) override {
        if (user != 0 || !plugged) return platform::kPadNotConnected;
        if (out) *out = platform::PadState{};
        return 0;
    }
    uint32_t PadGetSubType(int user, int* out) override {
        if (user != 0 || !plugged) return platform::kPadNotConnected;
        *out = subType;
        return 0;
    }
    // Every call is stored, repeats included, so the tests can count the sends as well as compare
    // the levels.
    void PadSetRumble(int user, uint16_t left, uint16_t right) override {
        sent.push_back({user, left, right});
    }
    bool StartJoysticks() override { return false; }
    bool EnumerateJoysticks(std::vector<platform::JoystickDesc>*) override { return false; }
    bool ReadJoystick(const uint8_t*, platform::JoystickState*) override { return false; }
    void Stop() override {}

    struct Sent {
        int user, left, right;
        bool operator==(const Sent& o) const { return user == o.user && left == o.left && right == o.right; }
    };
    bool plugged = true;
    int subType = platform::kPadSubTypeGamepad;
    std::vector<Sent> sent;
};

class GamepadsRecorded : public Gamepads {
protected:
    // The recording layer has to be in place before XInput_Load and the slots, which then find pad
    // 0 plugged in. Raw controllers are turned off so that only this layer takes part. The focus
    // is set because vibration is not sent without it.
    void SetUp() override {
        platform::Gamepads_Set(&m_pads);
        Game_Header().featureFlags = 4;
        Shell_Options().noDirectInput = true;
        int id = -1;
        if (!Code_Function_Find("gamepad_set_vibration", &id)) Gamepad_RegisterFunctions();
        XInput_Load();
        Gamepad_CreateSlots(0);
        Window_Info().focus = true;
    }
    // Shutdown comes before the layer is taken away, and both before the fixture goes, since the
    // platform holds a pointer to its m_pads member. The options, window and header are global and
    // are reset for later tests.
    void TearDown() override {
        Gamepad_Shutdown();
        platform::Gamepads_Set(nullptr);
        Shell_Options().noDirectInput = false;
        Window_Info() = WindowInfo{};
        Game_Header().featureFlags = ~uint64_t(0);
        Gamepads::TearDown();
    }
    RecordingPads m_pads;
};

// The motors hear the stored levels on every poll, however many polls a
// second the game makes, and at once after the pad comes back.
TEST_F(GamepadsRecorded, VibrationIsSentOnEveryPollAndAtOnceAfterReplugging) {
    using Sent = RecordingPads::Sent;
    ASSERT_TRUE(Gamepad_Device(0)->connected);
    // The levels are scaled to 16 bits and cut off: 0.25 * 65535 = 16383.75 gives 16383, and 1
    // gives 65535.
    PadCall("gamepad_set_vibration", {0, 0.25, 1});
    for (int poll = 0; poll < 150; ++poll)
        Gamepad_Poll();
    // One send per poll: the levels are repeated though they never change, and no poll is skipped
    // for being too soon.
    ASSERT_EQ(m_pads.sent.size(), 150u);
    for (const Sent& s : m_pads.sent)
        EXPECT_EQ(s, (Sent{0, 16383, 65535}));
    // Unplugged and plugged back, as the device-change check sees it.
    m_pads.plugged = false;
    // The rescan alone marks the pad as lost; no poll is needed in between.
    XInput_Rescan();
    EXPECT_FALSE(Gamepad_Device(0)->connected);
    m_pads.sent.clear();
    Gamepad_Poll();
    EXPECT_TRUE(m_pads.sent.empty()) << "nothing is sent to a pad that is not there";
    m_pads.plugged = true;
    XInput_Rescan();
    Gamepad_Poll();
    // The script does not set the vibration again, so these levels can only come from the device,
    // which keeps them while unplugged.
    EXPECT_EQ(m_pads.sent, (std::vector<Sent>{{0, 16383, 65535}}));
    // Without the focus nothing is sent.
    Window_Info().focus = false;
    Gamepad_Poll();
    // The record was not cleared, so the one entry is the send from before the focus was lost.
    EXPECT_EQ(m_pads.sent.size(), 1u);
}

// Both layers over SDL, with virtual joysticks attached before the slots
// are made.
class GamepadsOverSdl : public Gamepads {
protected:
    // The hint comes before SDL's joystick start because the drivers are chosen there; it keeps
    // SDL's HIDAPI drivers out. The SDL layer is set before XInput_Load. The slots are not made
    // here: each test attaches its devices first and then calls Slots.
    void SetUp() override {
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        platform::Gamepads_Set(&platform::Gamepads_Sdl());
        Shell_Options().noDirectInput = false;
        Game_Header().featureFlags = ~uint64_t(0);
        static bool registered = false;
        if (!registered) Gamepad_RegisterFunctions();
        registered = true;
        // The database is emptied and filled with the built-in rows, so tests can rely on those
        // rows and on nothing an earlier test added.
        GamepadMapping_Clear();
        const char* builtin = GamepadMapping_BuiltinText();
        GamepadMapping_ParseText(builtin, std::strlen(builtin));
        XInput_Load();
    }
    // The pad layers shut down before the test's own handles are closed, and SDL's joystick part
    // stops only after the virtual devices are gone.
    void TearDown() override {
        Gamepad_Shutdown();
        for (SDL_Joystick* j : m_open) SDL_JoystickClose(j);
        for (int index : m_attached) (void)index;
        // Detaching a device shifts the indexes of the others, so each pass removes one and starts
        // again from 0. A pass that removes nothing, because only real devices are left, ends the
        // loop.
        while (SDL_NumJoysticks() > 0) {
            bool detached = false;
            for (int i = 0; i < SDL_NumJoysticks() && !detached; ++i)
                if (SDL_JoystickIsVirtual(i)) detached = SDL_JoystickDetachVirtual(i) == 0;
            if (!detached) break;
        }
        platform::Gamepads_Set(nullptr);
        Shell_Options().noDirectInput = false;
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        GamepadMapping_Clear();
        Gamepads::TearDown();
    }
    // Attaches a virtual device and opens it so the test can move it.
    SDL_Joystick* Attach(uint16_t vendor, uint16_t product, int axes, int buttons, int hats, bool controller) {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        // SDL refuses a description whose version does not match, and the zeroing before it leaves
        // the unused callbacks null.
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = uint16_t(axes);
        desc.nbuttons = uint16_t(buttons);
        desc.nhats = uint16_t(hats);
        desc.vendor_id = vendor;
        desc.product_id = product;
        desc.name = controller ? "Virtual pad" : "Virtual stick";
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* j = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        if (j) m_open.push_back(j);
        m_attached.push_back(index);
        return j;
    }
    // Must run after Attach, so that the devices are already there when the slots are made. The
    // pool comes before the start, which relies on it.
    static void Slots() {
        DInput_CreateDevicePool();
        DInput_Init();
    }
    // TearDown closes each handle in this list, so a test that closes one itself must also take it
    // out.
    std::vector<SDL_Joystick*> m_open;
    std::vector<int> m_attached;
};

TEST_F(GamepadsOverSdl, XboxPadFillsTheFirstSlotOnly) {
    SDL_Joystick* pad = Attach(0x045E, 0x028E, 6, 15, 0, true);
    ASSERT_NE(pad, nullptr);
    Slots();
    // Four slots for pads and eight for raw controllers. The loop below also shows that the Xbox
    // pad is not listed a second time among the raw ones.
    ASSERT_EQ(Gamepad_Count(), 12);
    EXPECT_EQ(PadEvents(), (std::vector<PadEvent>{{75, "gamepad discovered", 0}}));
    for (int slot = 1; slot < 12; ++slot) EXPECT_FALSE(Gamepad_Device(slot)->connected) << slot;
    EXPECT_EQ(PadText("gamepad_get_description", {0}), "XInput STANDARD GAMEPAD");
    EXPECT_EQ(PadText("gamepad_get_guid", {0}), "none");
    EXPECT_EQ(PadText("gamepad_get_guid", {99}), "device index out of range");
    EXPECT_EQ(PadText("gamepad_get_mapping", {99}), "device index out of range");
    // Stick left at its minimum, pushed up to its maximum; right trigger in
    // full; button A.
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    // SDL's vertical axis is negative when pushed up, and the pad layer turns it round. The
    // minimum -32768 would become 32768, which does not fit 16 bits, so 32767 / 32768 is expected.
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
    Gamepad_Poll();
    EXPECT_DOUBLE_EQ(PadReal("gamepad_axis_value", {0, 32785}), -1.0);
    EXPECT_DOUBLE_EQ(PadReal("gamepad_axis_value", {0, 1}), 32767.0 / 32768.0);
    EXPECT_DOUBLE_EQ(PadReal("gamepad_axis_value", {0, 32786}), -32767.0 / 32768.0)
        << "gp_axislv of a pad is its Y axis negated: up reads negative";
    // 0.99609375 is 255 / 256: a full trigger arrives as an 8-bit level and so never quite reaches
    // 1.
    EXPECT_DOUBLE_EQ(PadReal("gamepad_button_value", {0, 32776}), 0.99609375);
    EXPECT_EQ(PadReal("gamepad_button_check", {0, 32776}), 1.0);
    EXPECT_EQ(PadReal("gamepad_button_check_pressed", {0, 32769}), 1.0);
    // Nothing changed since the last poll, so the button is still down but no longer newly
    // pressed.
    Gamepad_Poll();
    EXPECT_EQ(PadReal("gamepad_button_check_pressed", {0, 32769}), 0.0);
    EXPECT_EQ(PadReal("gamepad_button_check", {0, 32769}), 1.0);
    // The counts are those of the pad layout and not of the SDL device, which was attached with 15
    // buttons and 6 axes; the triggers are read as buttons here.
    EXPECT_EQ(PadReal("gamepad_button_count", {0}), 16.0);
    EXPECT_EQ(PadReal("gamepad_axis_count", {0}), 4.0);
}

TEST_F(GamepadsOverSdl, MappedRawControllerShowsTheCommonLayout) {
    // Vendor 0x0e8f, product 0x0012: the built-in "Acme" row.
    SDL_Joystick* stick = Attach(0x0E8F, 0x0012, 4, 12, 1, false);
    ASSERT_NE(stick, nullptr);
    Slots();
    Gamepad_Poll();
    EXPECT_EQ(PadEvents(), (std::vector<PadEvent>{{75, "gamepad discovered", 4}}));
    // The description is the name in the mapping row, not the device's own "Virtual stick". The
    // GUID holds vendor and product with the low byte first, so 0x0E8F is written 8f0e.
    EXPECT_EQ(PadText("gamepad_get_description", {4}), "Acme");
    EXPECT_EQ(PadText("gamepad_get_guid", {4}), "8f0e1200000000000000504944564944");
    EXPECT_EQ(PadReal("gamepad_button_count", {4}), 17.0) << "every raw button is mapped";
    SDL_JoystickSetVirtualButton(stick, 0, 1); // a
    SDL_JoystickSetVirtualButton(stick, 8, 1); // back
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_LEFT);
    Gamepad_Poll();
    EXPECT_EQ(PadReal("gamepad_button_check", {4, 32769}), 1.0) << "gp_face1 is a";
    EXPECT_EQ(PadReal("gamepad_button_check", {4, 32777}), 1.0) << "gp_select is back";
    EXPECT_EQ(PadReal("gamepad_button_check", {4, 32770}), 0.0);
    EXPECT_EQ(PadReal("gamepad_button_check", {4, 32783}), 1.0) << "gp_padl from the hat";
    EXPECT_EQ(PadReal("gamepad_hat_count", {4}), 0.0) << "a mapped controller reports no hats";
}

TEST_F(GamepadsOverSdl, TriggersOnAxesReadFromRestToFull) {
    // Vendor 0x054c, product 0x05c4: lefttrigger:a3.
    SDL_Joystick* stick = Attach(0x054C, 0x05C4, 6, 14, 1, false);
    ASSERT_NE(stick, nullptr);
    Slots();
    // A trigger on an axis rests at the minimum, so the whole range from -32768 to 32767 is
    // brought to 0..1. Polling at rest first also gives the next poll a change, without which the
    // pressed check at the end could not hold.
    SDL_JoystickSetVirtualAxis(stick, 3, -32768);
    Gamepad_Poll();
    EXPECT_NEAR(PadReal("gamepad_button_value", {4, 32775}), 0.0, 1e-3);
    SDL_JoystickSetVirtualAxis(stick, 3, 32767);
    Gamepad_Poll();
    EXPECT_NEAR(PadReal("gamepad_button_value", {4, 32775}), 1.0, 1e-6);
    EXPECT_EQ(PadReal("gamepad_button_check_pressed", {4, 32775}), 1.0);
}

TEST_F(GamepadsOverSdl, UnmappedControllerReadsRawWithTwoHats) {
    SDL_Joystick* stick = Attach(0x1234, 0x5678, 3, 5, 2, false);
    ASSERT_NE(stick, nullptr);
    Slots();
    // Right and up together are 2 + 1 = 3, and down is 4. Hat 2 is past the two the device has and
    // reads 0.
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_RIGHTUP);
    SDL_JoystickSetVirtualHat(stick, 1, SDL_HAT_DOWN);
    SDL_JoystickSetVirtualAxis(stick, 2, -32768);
    SDL_JoystickSetVirtualButton(stick, 4, 1);
    Gamepad_Poll();
    EXPECT_EQ(PadText("gamepad_get_mapping", {4}), "no mapping");
    EXPECT_EQ(PadText("gamepad_get_guid", {4}), "34127856000000000000504944564944");
    EXPECT_EQ(PadText("gamepad_get_description", {4}), "Virtual stick");
    EXPECT_EQ(PadReal("gamepad_hat_count", {4}), 2.0);
    EXPECT_EQ(PadReal("gamepad_hat_value", {4, 0}), 3.0);
    EXPECT_EQ(PadReal("gamepad_hat_value", {4, 1}), 4.0);
    EXPECT_EQ(PadReal("gamepad_hat_value", {4, 2}), 0.0);
    EXPECT_DOUBLE_EQ(PadReal("gamepad_axis_value", {4, 2}), -1.0);
    EXPECT_EQ(PadReal("gamepad_button_check", {4, 4}), 1.0);
    EXPECT_EQ(PadReal("gamepad_button_count", {4}), 5.0);
    // A test mapping makes it a mapped controller without touching the database.
    PadCall("gamepad_test_mapping", {4, 0}, "34127856000000000000504944564944,Tested,a:b4", 1);
    Gamepad_Poll();
    EXPECT_EQ(PadReal("gamepad_button_check", {4, 32769}), 1.0);
    EXPECT_EQ(PadText("gamepad_get_mapping", {4}),
              "34127856000000000000504944564944,Tested,platform:Windows,a:b4,");
    PadCall("gamepad_remove_mapping", {4});
    EXPECT_EQ(PadText("gamepad_get_mapping", {4}), "no mapping");
}

TEST_F(GamepadsOverSdl, UnpluggingAndPluggingRaiseLostAndDiscovered) {
    // The Xbox pad stays plugged in throughout, to show that a change among the raw controllers
    // does not disturb slot 0.
    Attach(0x045E, 0x028E, 6, 15, 0, true);
    SDL_Joystick* stick = Attach(0x1234, 0x5678, 2, 2, 0, false);
    Slots();
    Gamepad_Poll();
    PadClearEvents();
    // Detach the raw controller (the last attached) and rescan.
    SDL_JoystickClose(stick);
    // The handle was closed just above, so leaving it in the list would make TearDown close it
    // again.
    m_open.pop_back();
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickIsVirtual(i) && SDL_JoystickGetDeviceVendor(i) == 0x1234) SDL_JoystickDetachVirtual(i);
    SDL_JoystickUpdate();
    DInput_Rescan();
    XInput_Rescan();
    // Both layers were rescanned, so this also shows that the Xbox pad caused no event of its own.
    EXPECT_EQ(PadEvents(), (std::vector<PadEvent>{{75, "gamepad lost", 4}}));
    EXPECT_EQ(PadText("gamepad_get_description", {4}), "");
    PadClearEvents();
    // The same vendor and product return, and the device is expected in slot 4 again rather than
    // in the next free slot.
    Attach(0x1234, 0x5678, 2, 2, 0, false);
    DInput_Rescan();
    Gamepad_Poll();
    EXPECT_EQ(PadEvents(), (std::vector<PadEvent>{{75, "gamepad discovered", 4}})) << "its former slot again";
    EXPECT_TRUE(Gamepad_Device(0)->connected);
}

TEST_F(GamepadsOverSdl, WithoutRawControllersOnlyFourSlots) {
    // Has to be set before Slots, which decides there how many slots to make. The attached stick
    // then gets no slot and raises no event; TearDown turns the option off again.
    Shell_Options().noDirectInput = true;
    Attach(0x1234, 0x5678, 2, 2, 0, false);
    Slots();
    EXPECT_EQ(PadReal("gamepad_get_device_count", {}), 4.0);
    Gamepad_Poll();
    EXPECT_EQ(PadEvents(), std::vector<PadEvent>{});
}

} // namespace
