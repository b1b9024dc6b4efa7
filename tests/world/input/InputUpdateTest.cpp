// What the window's messages between two steps make of the next step's
// frame state.

#include "world/input/InputState.h"

#include "world/room/Room.h"
#include "world/room/RoomRun.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

bool s_inputUpdateShift[2] = {false, false};

class InputUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        IO_ResetState();
        IO_RecordSettings() = InputRecordSettings{};
        s_inputUpdateShift[0] = s_inputUpdateShift[1] = false;
        InputWindowHooks hooks{};
        hooks.shiftDown = [](bool right) { return s_inputUpdateShift[right ? 1 : 0]; };
        IO_SetWindowHooks(hooks);
        IO_Init();
        IO_Update(); // the first take-over seeds the staging state
    }
    void TearDown() override {
        IO_Shutdown();
        IO_SetWindowHooks(InputWindowHooks{});
        IO_ResetState();
    }
};

struct InputFlags {
    bool down, pressed, released;
};

struct InputUpdateCase {
    const char* name;
    std::function<void()> between;
    int key; // checked key (or button with mouse set)
    bool mouse;
    InputFlags now;  // the step after the messages
    int currentKey;
    InputFlags next; // the step after that, with no messages between
};

InputFlags InputUpdateTest_Flags(int key, bool mouse) {
    if (mouse) return {IO_MouseDown(key, 0), IO_MousePressed(key, 0), IO_MouseReleased(key, 0)};
    return {IO_KeyIsDown(key), IO_KeyPressed(key), IO_KeyReleased(key)};
}

void InputUpdateTest_Expect(const InputFlags& want, const InputFlags& got, const std::string& where) {
    EXPECT_EQ(got.down, want.down) << where << ": down";
    EXPECT_EQ(got.pressed, want.pressed) << where << ": pressed";
    EXPECT_EQ(got.released, want.released) << where << ": released";
}

TEST_F(InputUpdate, MessagesBetweenStepsBecomeTheNextStepsFlags) {
    constexpr InputFlags kHeld{true, false, false}, kUp{false, false, false}, kReleased{false, false, true};
    // A press released again before the step (a tap shorter than one step)
    // is pressed and down in that step and released in the next.
    const InputUpdateCase cases[] = {
        {"key tap", [] { IO_StageKeyDown(65, false); IO_StageKeyUp(65); }, 65, false, {true, true, false}, 0,
         kReleased},
        {"two key taps", [] { for (int i = 0; i < 2; ++i) IO_StageKeyDown(65, false), IO_StageKeyUp(65); }, 65,
         false, {true, true, false}, 0, kReleased},
        {"held with repeats", [] { IO_StageKeyDown(65, false); IO_StageKeyDown(65, true); }, 65, false,
         {true, true, false}, 65, kHeld},
        {"repeat only", [] { IO_StageKeyDown(66, true); }, 66, false, kHeld, 66, kHeld},
        {"A, B down, B up: A is current",
         [] { IO_StageKeyDown(65, false); IO_StageKeyDown(66, false); IO_StageKeyUp(66); }, 65, false,
         {true, true, false}, 65, kHeld},
        {"A, B down, A up, B up: none current",
         [] {
             IO_StageKeyDown(65, false);
             IO_StageKeyDown(66, false);
             IO_StageKeyUp(65);
             IO_StageKeyUp(66);
         },
         65, false, {true, true, false}, 0, kReleased},
        {"click between steps", [] { IO_StageMouseDown(1, 5, 6); IO_StageMouseUp(1, 5, 6); }, 1, true,
         {true, true, false}, 0, kReleased},
        {"right button held", [] { IO_StageMouseDown(2, 0, 0); }, 2, true, {true, true, false}, 0, kHeld},
        {"mapped past 255 is dropped", [] { IO_SetKeyMap(65, 300); IO_StageKeyDown(65, false); }, 65, false, kUp,
         0, kUp},
        {"mapped to the left arrow", [] { IO_SetKeyMap(65, 37); IO_StageKeyDown(65, false); }, 37, false,
         {true, true, false}, 37, kHeld},
    };
    for (const InputUpdateCase& c : cases) {
        SetUp();
        c.between();
        IO_Update();
        InputUpdateTest_Expect(c.now, InputUpdateTest_Flags(c.key, c.mouse), std::string(c.name) + ", first step");
        if (!c.mouse) {
            EXPECT_EQ(IO_GetKey(), c.currentKey) << c.name;
        }
        IO_Update();
        InputUpdateTest_Expect(c.next, InputUpdateTest_Flags(c.key, c.mouse), std::string(c.name) + ", next step");
        // The one-step flags last exactly one step.
        IO_Update();
        EXPECT_FALSE(c.mouse ? IO_MousePressed(c.key, 0) : IO_KeyPressed(c.key)) << c.name;
        EXPECT_FALSE(c.mouse ? IO_MouseReleased(c.key, 0) : IO_KeyReleased(c.key)) << c.name;
        TearDown();
    }
}

// Taps one after another, and a tap of a key that was held, keep every edge.
TEST_F(InputUpdate, TapsInNeighbouringStepsLoseNoEdge) {
    const struct {
        const char* name;
        bool mouse;
    } kinds[] = {{"key", false}, {"left button", true}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        SetUp();
        const auto down = [&] { kind.mouse ? IO_StageMouseDown(1, 0, 0) : IO_StageKeyDown(65, false); };
        const auto up = [&] { kind.mouse ? IO_StageMouseUp(1, 0, 0) : IO_StageKeyUp(65); };
        const int key = kind.mouse ? 1 : 65;
        down();
        up();
        IO_Update();
        InputUpdateTest_Expect({true, true, false}, InputUpdateTest_Flags(key, kind.mouse), "first tap");
        // A second tap before the next step: the first tap's release and the
        // second's press show together, and the key stays down one more step.
        down();
        up();
        IO_Update();
        InputUpdateTest_Expect({true, true, true}, InputUpdateTest_Flags(key, kind.mouse), "second tap");
        IO_Update();
        InputUpdateTest_Expect({false, false, true}, InputUpdateTest_Flags(key, kind.mouse), "after the taps");
        // Held through a step, then released and tapped again before the next.
        down();
        IO_Update();
        up();
        down();
        up();
        IO_Update();
        InputUpdateTest_Expect({true, true, true}, InputUpdateTest_Flags(key, kind.mouse), "held, then tapped");
        IO_Update();
        InputUpdateTest_Expect({false, false, true}, InputUpdateTest_Flags(key, kind.mouse), "tap released");
        // A clear drops a release still waiting.
        down();
        up();
        IO_Update();
        kind.mouse ? IO_ClearMouseButton(1, 0) : IO_ClearKey(65);
        IO_Update();
        InputUpdateTest_Expect({false, false, false}, InputUpdateTest_Flags(key, kind.mouse), "cleared");
        TearDown();
    }
}

TEST_F(InputUpdate, TheSidedShiftKeysArePolled) {
    // Each side alone: its own code, never the other's.
    const struct {
        int side, key, other;
    } sides[] = {{1, 0xA1, 0xA0}, {0, 0xA0, 0xA1}};
    for (const auto& c : sides) {
        SCOPED_TRACE(c.key);
        s_inputUpdateShift[c.side] = true;
        IO_Update();
        EXPECT_TRUE(IO_KeyIsDown(c.key));
        EXPECT_TRUE(IO_KeyPressed(c.key));
        EXPECT_FALSE(IO_KeyIsDown(c.other));
        IO_Update();
        EXPECT_TRUE(IO_KeyIsDown(c.key));
        EXPECT_FALSE(IO_KeyPressed(c.key));
        s_inputUpdateShift[c.side] = false;
        IO_Update();
        EXPECT_FALSE(IO_KeyIsDown(c.key));
        EXPECT_TRUE(IO_KeyReleased(c.key));
    }
}

TEST_F(InputUpdate, CharactersBuildTheKeyboardString) {
    for (int c : {int('a'), int('b'), 8, int('c'), 7, 0x20AC}) IO_StageChar(c);
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "ac\xE2\x82\xAC");
    EXPECT_EQ(IO_GetLastChar(), 0x20AC);
    // Backspace on an empty string leaves it empty; control characters only
    // change the last character.
    IO_SetKeyboardString(nullptr);
    IO_StageChar(8);
    IO_StageChar(3);
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    EXPECT_EQ(IO_GetLastChar(), 3);
}

TEST_F(InputUpdate, AFullStringRestartsFromItsLastCharacter) {
    for (int i = 0; i < 1023; ++i) IO_StageChar('a' + i % 26);
    IO_StageChar('!');
    IO_Update();
    // 1023 % 26 = 9: the last character kept is 'i' (index 1022).
    EXPECT_STREQ(IO_GetKeyboardString(), "i!");
}

TEST_F(InputUpdate, ScriptSetKeyLastsOneStepAndLastKeyPersists) {
    IO_StageKeyDown(70, false);
    IO_Update();
    IO_SetKey(71);
    EXPECT_EQ(IO_GetKey(), 71);
    IO_Update();
    EXPECT_EQ(IO_GetKey(), 70);
    IO_SetLastKey(90);
    IO_Update();
    EXPECT_EQ(IO_GetLastKey(), 90);
    EXPECT_EQ(IO_GetKey(), 0);
}

TEST_F(InputUpdate, ClearsAndOutOfRangeIndices) {
    IO_StageKeyDown(65, false);
    IO_StageMouseDown(1, 3, 4);
    IO_Update();
    IO_ClearKeyboard();
    IO_ClearMouse(0);
    EXPECT_FALSE(IO_KeyIsDown(65));
    EXPECT_FALSE(IO_MouseDown(1, 0));
    IO_Update();
    EXPECT_FALSE(IO_KeyIsDown(65)) << "the staging side is cleared too";
    EXPECT_FALSE(IO_MouseDown(1, 0));
    for (int bad : {-1, 256, 1000}) {
        EXPECT_FALSE(IO_KeyIsDown(bad));
        EXPECT_EQ(IO_GetKeyMap(bad), bad);
    }
    EXPECT_FALSE(IO_MouseDown(0, 0));
    EXPECT_FALSE(IO_MouseDown(4, 0));
    EXPECT_FALSE(IO_MouseDown(1, 10));
    EXPECT_EQ(IO_GetMouseButton(-1), 0);
    IO_SetMouseButton(0, 0);
    IO_SetMouseButton(2, 11);
    EXPECT_EQ(IO_GetMouseButton(0), 0);
}

// A wheel turn lasts one step; the button held goes back to none when it
// is let go.
TEST_F(InputUpdate, WheelLastsOneStepAndAButtonUpEndsTheHeldButton) {
    IO_StageWheelUp();
    IO_StageWheelDown();
    IO_Update();
    EXPECT_TRUE(IO_WheelUp(0));
    EXPECT_TRUE(IO_WheelDown(0));
    IO_Update();
    EXPECT_FALSE(IO_WheelUp(0));
    EXPECT_FALSE(IO_WheelDown(0));
    IO_StageMouseDown(2, 0, 0);
    IO_Update();
    EXPECT_EQ(IO_GetMouseButton(0), 2);
    IO_Update();
    EXPECT_EQ(IO_GetMouseButton(0), 2) << "held over steps";
    IO_StageMouseUp(2, 0, 0);
    IO_Update();
    EXPECT_EQ(IO_GetMouseButton(0), 0);
    EXPECT_EQ(IO_GetMouseLastButton(0), 2);
}

// What a game sets keyboard_lastchar and keyboard_string to outlasts the
// steps after it, until the window sends characters again.
TEST_F(InputUpdate, ScriptSetCharactersOutlastTheNextSteps) {
    IO_StageChar('x');
    IO_Update();
    IO_SetLastChar('q');
    IO_SetKeyboardString("typed");
    for (int step = 0; step < 2; ++step) {
        IO_Update();
        EXPECT_EQ(IO_GetLastChar(), 'q') << step;
        EXPECT_STREQ(IO_GetKeyboardString(), "typed") << step;
    }
    IO_StageChar('!');
    IO_Update();
    EXPECT_EQ(IO_GetLastChar(), '!');
    EXPECT_STREQ(IO_GetKeyboardString(), "typed!");
}

TEST_F(InputUpdate, MousePositionAndPointerSlot) {
    IO_StageMouseMove(40, -3);
    IO_StageMouseDown(1, 40, -3);
    IO_Update();
    EXPECT_EQ(Platform_MouseRawX(0), 40);
    EXPECT_EQ(Platform_MouseRawY(0), -3);
    EXPECT_EQ(IO_State().windowMouseX, 40);
    EXPECT_EQ(Window_GetDeviceMouseX(0), 40);
    EXPECT_EQ(Window_GetDeviceMouseX(10), 0);
    IO_CopyPointerSlots();
    EXPECT_EQ(IO_State().pointers[0].state, kPointerPressed);
    EXPECT_EQ(IO_State().pointers[0].x, 40);
    // The device positions go through the window's mapping only while a
    // room runs; without one they are the window position.
    InputWindowHooks hooks = IO_WindowHooks();
    hooks.pointToRoom = [](int x, int y, int* rx, int* ry) {
        *rx = x + 1000;
        *ry = y + 2000;
    };
    IO_SetWindowHooks(hooks);
    ASSERT_EQ(Room_Current(), nullptr);
    EXPECT_EQ(Window_GetDeviceMouseX(0), 40);
    EXPECT_EQ(Window_GetDeviceMouseY(0), -3);
    RoomModel room;
    Room_SetCurrent(&room);
    EXPECT_EQ(Window_GetDeviceMouseX(0), 1040);
    EXPECT_EQ(Window_GetDeviceMouseY(0), 1997);
    Room_SetCurrent(nullptr);
}

} // namespace
