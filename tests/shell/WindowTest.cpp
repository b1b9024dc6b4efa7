// The main window: sizing, the window procedure fed by SDL events, and the
// keyboard and mouse built-ins' workers.

#include "assets/options/Options.h"
#include "core/base/Console.h"
#include "core/code/BuiltinRegistry.h"
#include "core/services/ShellServices.h"
#include "core/value/RValue.h"
#include "platform/WindowScripted.h"
#include "shell/Interaction.h"
#include "shell/MainLoop.h"
#include "shell/Window.h"
#include "shell/WindowGeometry.h"
#include "shell/services/RenderControls.h"
#include "shell/services/ShellHooks.h"
#include "world/input/InputState.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

// Bits of the flags argument of Window_CreateWithFlags. The first makes a size that is cut to the
// screen keep its proportions, the second leaves out the caption and frame.
constexpr uint32_t kWindowTestKeepAspect = 0x10;
constexpr uint32_t kWindowTestBorderless = 0x4000;

// Drives the main window without a real one: SDL events go into a scripted window system,
// Window_PumpMessages turns them into window messages that stage input, and IO_Update makes the
// staged input the state of the current step. A test that checks keys or buttons therefore pumps
// first and updates second. Input state, pacing and Window_Info are globals, reset around each
// test.
class WindowScriptedTest : public ::testing::Test {
protected:
    platform::WindowScripted ws;
    void SetUp() override {
        platform::WindowSystem_Set(&ws);
        IO_ResetState();
        IO_RecordSettings() = InputRecordSettings{};
        IO_SetWindowHooks(InputWindowHooks{});
        Run_Pacing().displayResetCountdown = 0;
        IO_Init();
        // One update runs before the test body, so what a test stages is taken over by its own
        // first IO_Update.
        IO_Update();
    }
    void TearDown() override {
        IO_Shutdown();
        IO_ResetState();
        Run_Pacing().displayResetCountdown = 0;
        Window_Info() = WindowInfo{};
        platform::WindowSystem_Set(nullptr);
    }
    // Fills in the scancode and leaves the key symbol at 0, so the translation has to work from
    // the scancode. The modifiers must be given by hand: a Left Alt event fed earlier does not set
    // them in a later event.
    static SDL_Event Key(SDL_Scancode code, bool down, bool repeat = false, uint16_t mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.scancode = code;
        e.key.keysym.mod = mod;
        e.key.repeat = repeat ? 1 : 0;
        return e;
    }
    // Drops the pump's result. Tests that need it, such as those for closing, push the event and
    // pump themselves.
    void Feed(const SDL_Event& e) {
        ws.PushEvent(e);
        Window_PumpMessages();
    }
};

// The client height may take 900 - 30 - 2 * 4 = 862, while the width may take the full 1600.
// Keeping the aspect, 1920 x 1080 is first cut to 1600 x 900, then the height to 862 and the width
// with it: 862 * 1600 / 900 = 1532.
TEST_F(WindowScriptedTest, SizingFitsTheScreen) {
    const struct {
        const char* name;
        int screenW, screenH, caption, frame;
        int w, h;
        uint32_t flags;
        int expectW, expectH;
    } cases[] = {
        {"keep aspect, cut twice", 1600, 900, 30, 4, 1920, 1080, kWindowTestKeepAspect, 1532, 862},
        {"no aspect: each side cut alone", 1600, 900, 30, 4, 1920, 1080, 0, 1600, 862},
        {"borderless has no frame to allow for", 1600, 900, 30, 4, 1920, 1080,
         kWindowTestKeepAspect | kWindowTestBorderless, 1600, 900},
        {"a window that fits is kept", 1600, 900, 30, 4, 640, 360, 0, 640, 360},
    };
    for (const auto& c : cases) {
        ws.desktopWidth = c.screenW;
        ws.desktopHeight = c.screenH;
        ws.metrics = platform::WindowFrameMetrics{c.caption, c.frame};
        Window_CreateWithFlags(c.w, c.h, c.flags);
        EXPECT_EQ(Window_Info().width, c.expectW) << c.name;
        EXPECT_EQ(Window_Info().height, c.expectH) << c.name;
        EXPECT_EQ(ws.clientWidth, c.expectW) << c.name;
        const bool borderless = (c.flags & kWindowTestBorderless) != 0;
        const int outerW = c.expectW + (borderless ? 0 : 2 * c.frame);
        const int outerH = c.expectH + (borderless ? 0 : 2 * c.frame + c.caption);
        EXPECT_EQ(Window_Info().outerWidth, outerW) << c.name;
        // Centred on the screen with its frame.
        EXPECT_EQ(ws.desc.x, (c.screenW - outerW) / 2) << c.name;
        EXPECT_EQ(ws.desc.y, (c.screenH - outerH) / 2) << c.name;
        Window_Destroy();
    }
}

// A window that cannot be made is told on the output console, which a
// game's log shows, not on the start-up console, which discards it.
TEST_F(WindowScriptedTest, AWindowThatCannotBeMadeIsReportedOnTheOutputConsole) {
    struct Seen {
        std::vector<std::pair<const tagIConsole*, std::string>> texts;
    } seen;
    // The sink is a plain function pointer and the lambda can capture nothing, so the collector
    // travels through the user argument.
    Console_SetSink([](const tagIConsole* console, const char* text, void* user) {
        static_cast<Seen*>(user)->texts.emplace_back(console, text);
    }, &seen);
    ws.startFails = true;
    Window_CreateWithFlags(640, 480, 0);
    // Removed before the checks, since the sink holds the address of a local that ends with this
    // test.
    Console_SetSink(nullptr, nullptr);
    EXPECT_FALSE(ws.open);
    const std::pair<const tagIConsole*, std::string> failure{g_DebugConsole, "Failed to create mainwindow\n"};
    // Other texts may be written as well. What counts is this text paired with the output
    // console's pointer, as the same text on another console would not match.
    EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), failure), seen.texts.end());
}

// The window is GL-capable unless the renderer says nothing draws into it.
TEST_F(WindowScriptedTest, GlCapableUnlessNothingDrawsIntoIt) {
    const ShellHooks saved = Shell_Hooks();
    const struct {
        bool (*needsGl)();
        // A missing hook counts as a renderer that needs GL. A hook that returns false is what
        // turns it off.
        bool gl;
    } cases[] = {{nullptr, true}, {[] { return true; }, true}, {[] { return false; }, false}};
    for (const auto& c : cases) {
        ShellHooks hooks = saved;
        hooks.windowNeedsGl = c.needsGl;
        Shell_SetHooks(hooks);
        // Preset to the opposite of the expected value, so a creation that does not write the
        // field fails.
        ws.desc.gl = !c.gl;
        Window_CreateWithFlags(320, 200, 0);
        EXPECT_EQ(ws.desc.gl, c.gl);
        Window_Destroy();
    }
    Shell_SetHooks(saved);
}

TEST_F(WindowScriptedTest, CursorFollowsTheShowCursorFlag) {
    Window_CreateWithFlags(320, 200, 0);
    EXPECT_EQ(Window_Info().cursorCode, -1);
    EXPECT_EQ(ws.cursor, platform::kWindowCursorNone);
    // 0x20 is the show-cursor flag. Without it the code is -1 and no cursor is shown; with it the
    // default code 0 is used.
    Window_CreateWithFlags(320, 200, 0x20);
    EXPECT_EQ(Window_Info().cursorCode, 0);
    EXPECT_EQ(ws.cursor, 0);
    Window_SetCursor(-20); // cr_help
    EXPECT_EQ(ws.cursor, 13);
    // -30 has no table entry. The getter reports the value that was set, while the cursor on
    // screen stays at the last known one, 13.
    Window_SetCursor(-30);
    EXPECT_EQ(Window_GetCursor(), -30);
    EXPECT_EQ(ws.cursor, 13);
    // Every cursor constant and the table entry it shows.
    const int entries[][2] = {{0, 0},    {-2, 0},   {-1, 1},   {-5, 1},   {-3, 2},   {-4, 3},   {-6, 4},
                              {-7, 5},   {-8, 6},   {-9, 7},   {-10, 8},  {-11, 9},  {-12, 10}, {-21, 10},
                              {-13, 11}, {-14, 11}, {-15, 11}, {-16, 11}, {-17, 11}, {-18, 11}, {-19, 12},
                              {-20, 13}, {-22, 14}};
    for (const auto& [value, entry] : entries) {
        // Goes through the unknown code first, so that the stored code differs from the value
        // about to be set. The -1 then matches no expected entry, so a call that leaves the cursor
        // alone is noticed.
        Window_SetCursor(-30);
        ws.cursor = -1;
        Window_SetCursor(value);
        EXPECT_EQ(ws.cursor, entry) << value;
        EXPECT_EQ(Window_GetCursor(), value);
    }
}

TEST_F(WindowScriptedTest, KeysThroughTheProcedure) {
    Window_CreateWithFlags(320, 200, 0);
    // Right Ctrl: the generic and the right code.
    Feed(Key(SDL_SCANCODE_RCTRL, true));
    // F4 alone reaches the game.
    Feed(Key(SDL_SCANCODE_F4, true));
    IO_Update();
    EXPECT_TRUE(IO_KeyIsDown(kVkControl));
    EXPECT_TRUE(IO_KeyIsDown(kVkRControl));
    EXPECT_FALSE(IO_KeyIsDown(kVkLControl));
    EXPECT_TRUE(IO_KeyPressed(kVkF4));
    EXPECT_FALSE(Window_Info().quitPosted);
    // Left Alt, then F4 with Alt held: the window closes, F4 is not recorded.
    Feed(Key(SDL_SCANCODE_F4, false));
    // Both events are queued before one pump, because the pump's result is what reports the close.
    ws.PushEvent(Key(SDL_SCANCODE_LALT, true, false, KMOD_LALT));
    ws.PushEvent(Key(SDL_SCANCODE_F4, true, false, KMOD_LALT));
    EXPECT_TRUE(Window_PumpMessages());
    IO_Update();
    EXPECT_TRUE(IO_KeyIsDown(kVkMenu));
    EXPECT_TRUE(IO_KeyIsDown(kVkLMenu));
    // Alt+F4 is taken by the window, so the game sees Alt go down but no F4.
    EXPECT_FALSE(IO_KeyIsDown(kVkF4));
    // Repeats keep the key down without a new press.
    Feed(Key(SDL_SCANCODE_LEFT, true));
    IO_Update();
    // 37 is the virtual key code of the left arrow.
    EXPECT_TRUE(IO_KeyPressed(37));
    Feed(Key(SDL_SCANCODE_LEFT, true, true));
    IO_Update();
    EXPECT_TRUE(IO_KeyIsDown(37));
    EXPECT_FALSE(IO_KeyPressed(37));
}

TEST_F(WindowScriptedTest, TextAndSynthesisedControlCharacters) {
    Window_CreateWithFlags(320, 200, 0);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    // Three characters in four bytes: the accented letter takes two bytes in UTF-8.
    std::snprintf(text.text.text, sizeof text.text.text, "h\xC3\xA9!");
    Feed(text);
    // SDL sends no text event for Backspace and Enter, so their characters are made from the key
    // presses. Backspace takes the exclamation mark off the string; Enter becomes the last
    // character, 13, without being added to it.
    Feed(Key(SDL_SCANCODE_BACKSPACE, true));
    Feed(Key(SDL_SCANCODE_RETURN, true));
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "h\xC3\xA9");
    EXPECT_EQ(IO_GetLastChar(), 13);
    // Alt+Enter switches to full screen and is no character; a game that
    // turned the toggle off keeps its window.
    Game_Options().altEnter = false;
    ws.PushEvent(Key(SDL_SCANCODE_RETURN, true, false, KMOD_LALT));
    Window_PumpMessages();
    EXPECT_FALSE(Window_IsFullscreen());
    // The option is global, so this also gives later tests the toggle back.
    Game_Options().altEnter = true;
    ws.PushEvent(Key(SDL_SCANCODE_RETURN, true, false, KMOD_LALT));
    Window_PumpMessages();
    // Asked for; the deferred display reset switches the window itself.
    EXPECT_TRUE(Window_IsFullscreen());
    EXPECT_FALSE(ws.fullscreen);
    EXPECT_EQ(Run_Pacing().displayResetCountdown, 10);
}

TEST_F(WindowScriptedTest, SizingAndFocus) {
    // Window_Proc is called directly for the drag, as its begin and end are window messages. The
    // size is packed with the width in the low 16 bits and the height above it.
    Window_CreateWithFlags(320, 200, 0x40);
    // During a drag sizes change nothing; its end starts the countdown.
    Window_Proc(kWmEnterSizeMove, 0, 0);
    ws.clientWidth = 500;
    ws.clientHeight = 300;
    Window_Proc(kWmSize, kSizeRestored, 500 | (300 << 16));
    EXPECT_EQ(Run_Pacing().displayResetCountdown, 0);
    Window_Proc(kWmExitSizeMove, 0, 0);
    EXPECT_EQ(Run_Pacing().displayResetCountdown, 10);
    EXPECT_EQ(Window_Info().pendingWidth, 500);
    EXPECT_EQ(Window_Info().pendingHeight, 300);
    // A size event outside a drag, while no reset is pending.
    Run_Pacing().displayResetCountdown = 0;
    SDL_Event size{};
    size.type = SDL_WINDOWEVENT;
    size.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    size.window.data1 = 800;
    // With a height of 0 the size is unusable. The reset is still started, but the pending width
    // is recorded as -1 instead of 800.
    size.window.data2 = 0;
    Feed(size);
    EXPECT_EQ(Run_Pacing().displayResetCountdown, 10);
    EXPECT_EQ(Window_Info().pendingWidth, -1);
    // Losing the focus clears keys and buttons.
    Feed(Key(SDL_SCANCODE_A, true));
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    Feed(click);
    // A button press captures the mouse.
    EXPECT_TRUE(ws.captured);
    IO_Update();
    EXPECT_TRUE(IO_KeyIsDown('A'));
    SDL_Event lost{};
    lost.type = SDL_WINDOWEVENT;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    Feed(lost);
    EXPECT_FALSE(Window_Info().focus);
    EXPECT_FALSE(ws.minimized) << "a window is not minimised";
    // Checked before the update: losing the focus clears the current key state at once. The second
    // check, after IO_Update, shows that the staged state was cleared too and does not bring the
    // key back.
    EXPECT_FALSE(IO_KeyIsDown('A'));
    IO_Update();
    EXPECT_FALSE(IO_KeyIsDown('A'));
    EXPECT_FALSE(IO_MouseDown(1, 0));
    // In full screen the window minimises while it has no focus.
    Window_SetFullscreen(true);
    Feed(lost);
    EXPECT_TRUE(ws.minimized);
    SDL_Event gained = lost;
    gained.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    Feed(gained);
    EXPECT_FALSE(ws.minimized);
    EXPECT_TRUE(Window_Info().focus);
    // Close asks to quit.
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    ws.PushEvent(close);
    EXPECT_TRUE(Window_PumpMessages());
}

// Focus coming back to a window that asked for full screen but is not in it
// (another program took the display) resets the display, by the countdown.
TEST_F(WindowScriptedTest, ActivationOutOfFullScreenResetsTheDisplay) {
    // Static, because the hook is a plain function pointer and its lambda cannot capture a local.
    static bool inEffect = false;
    RenderControls controls{};
    controls.fullscreenInEffect = [] { return inEffect; };
    Render_SetControls(controls);
    Window_CreateWithFlags(320, 200, 0);
    SDL_Event gained{};
    gained.type = SDL_WINDOWEVENT;
    gained.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    const struct {
        bool wanted, inEffect;
        int countdown;
    } cases[] = {{false, false, 0}, {true, true, 0}, {true, false, 10}};
    for (const auto& c : cases) {
        Window_SetFullscreen(c.wanted); // the switch itself may start a reset
        Run_Pacing().displayResetCountdown = 0;
        inEffect = c.inEffect;
        Feed(gained);
        EXPECT_EQ(Run_Pacing().displayResetCountdown, c.countdown) << c.wanted << c.inEffect;
    }
    // The full-screen request and the render controls are shared state, and the hook set here
    // would go on answering for later tests.
    Window_SetFullscreen(false);
    Render_SetControls(RenderControls{});
}

TEST_F(WindowScriptedTest, MouseWheelAndLimits) {
    Window_CreateWithFlags(320, 200, 0);
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    // A position left of the client area is kept as a negative number, not clamped to 0.
    move.motion.x = -4;
    move.motion.y = 70;
    Feed(move);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    // A negative wheel step in SDL turns towards the user, which counts as wheel down.
    wheel.wheel.y = -1;
    Feed(wheel);
    IO_Update();
    EXPECT_EQ(Platform_MouseRawX(0), -4);
    EXPECT_EQ(Platform_MouseRawY(0), 70);
    EXPECT_TRUE(IO_WheelDown(0));
    EXPECT_FALSE(IO_WheelUp(0));
    // The return value 1 tells the caller that the message was not used.
    EXPECT_EQ(Window_Proc(kWmMouseWheel, 0, 0), 1) << "a zero delta is not handled";
    // Setting one limit must pass on the other as it stands, here 0.
    Window_SetMaxWidth(800);
    EXPECT_EQ(ws.maxWidth, 800);
    EXPECT_EQ(ws.maxHeight, 0);
}

// One call of a keyboard check and its answer. Key 0 asks whether no key is in the given state and
// key 1 whether some key is; other values name a key.
struct InteractionCase {
    const char* name;
    bool (*check)(int key);
    int key;
    bool expected;
};

TEST_F(WindowScriptedTest, KeyboardChecks) {
    // 'A' pressed and released between steps: pressed and held in the next
    // step, released in the one after.
    IO_StageKeyDown('A', false);
    IO_StageKeyUp('A');
    IO_Update();
    const InteractionCase tapped[] = {
        {"a key held", Interaction_KeyboardCheck, 0, false},
        {"any key held", Interaction_KeyboardCheck, 1, true},
        {"A held", Interaction_KeyboardCheck, 'A', true},
        {"any key pressed", Interaction_KeyboardCheckPressed, 1, true},
        {"no key pressed", Interaction_KeyboardCheckPressed, 0, false},
        {"A not yet released", Interaction_KeyboardCheckReleased, 'A', false},
        {"256 pressed", Interaction_KeyboardCheckPressed, 256, false},
        {"-5 pressed", Interaction_KeyboardCheckPressed, -5, false},
    };
    for (const InteractionCase& c : tapped) EXPECT_EQ(c.check(c.key), c.expected) << c.name;
    IO_Update();
    const InteractionCase after[] = {
        {"no key held", Interaction_KeyboardCheck, 0, true},
        {"A not held", Interaction_KeyboardCheck, 'A', false},
        {"A released", Interaction_KeyboardCheckReleased, 'A', true},
        {"no key pressed", Interaction_KeyboardCheckPressed, 0, true},
    };
    for (const InteractionCase& c : after) EXPECT_EQ(c.check(c.key), c.expected) << c.name;
}

TEST_F(WindowScriptedTest, MouseChecksAnyNoneAndDevices) {
    RValue result{};
    Interaction_MouseCheckButton(&result, nullptr, nullptr, 0, 0);
    EXPECT_EQ(result.real, 1.0) << "mb_none while nothing is held";
    IO_StageMouseDown(2, 0, 0);
    IO_Update();
    const struct {
        int button, device;
        double expected;
    } cases[] = {{-1, 0, 1}, {0, 0, 0}, {2, 0, 1}, {1, 0, 0}, {4, 0, 0}, {-1, 10, 0}, {0, 10, 1}, {0, -1, 1}};
    for (const auto& c : cases) {
        Interaction_MouseCheckButton(&result, nullptr, nullptr, c.button, c.device);
        EXPECT_EQ(result.real, c.expected) << c.button << " on device " << c.device;
    }
    Interaction_MouseCheckButtonPressed(&result, nullptr, nullptr, 2, 0);
    EXPECT_EQ(result.real, 1.0);
    Interaction_MouseCheckButtonReleased(&result, nullptr, nullptr, -1, 0);
    EXPECT_EQ(result.real, 0.0);
}

TEST_F(WindowScriptedTest, KeyMapAndDirectCheck) {
    // The map is applied as the key arrives, so the press of A is recorded under 37 and A itself
    // stays up.
    IO_SetKeyMap('A', 37);
    Window_CreateWithFlags(320, 200, 0);
    Feed(Key(SDL_SCANCODE_A, true));
    IO_Update();
    EXPECT_TRUE(Interaction_KeyboardCheck(37));
    EXPECT_FALSE(Interaction_KeyboardCheck('A'));
    // A code beyond the table maps to itself.
    EXPECT_EQ(IO_GetKeyMap(300), 300);
    // The direct check reads the keyboard now, not the frame state.
    EXPECT_FALSE(Interaction_KeyboardCheckDirect('B'));
    // The scripted keyboard is indexed by SDL scancode, while the checks take virtual key codes.
    // No update follows, which shows that the direct check does not go through the step's state.
    ws.keys[SDL_SCANCODE_B] = 1;
    ws.keys[SDL_SCANCODE_RSHIFT] = 1;
    EXPECT_TRUE(Interaction_KeyboardCheckDirect('B'));
    EXPECT_TRUE(Interaction_KeyboardCheckDirect(kVkRShift));
    // The generic code answers for either side; the left code must not answer for the right key.
    EXPECT_TRUE(Interaction_KeyboardCheckDirect(kVkShift));
    EXPECT_FALSE(Interaction_KeyboardCheckDirect(kVkLShift));
    EXPECT_FALSE(Interaction_KeyboardCheckDirect(-1));
}

// Calls a registered built-in by name with real arguments; its result.
double WindowTest_Call(const char* name, std::initializer_list<double> args) {
    int number = -1;
    if (!Code_Function_Find(name, &number)) {
        ADD_FAILURE() << name << " is not registered";
        return -1;
    }
    const char* found = nullptr;
    BuiltinRoutine routine = nullptr;
    int count = 0;
    Code_Function_GetArguments(number, &found, &routine, &count);
    // Room for four arguments, which is the most a caller may pass.
    RValue list[4] = {};
    int argc = 0;
    for (double a : args) RValue_MakeReal(&list[argc++], a);
    RValue result{};
    // The result starts at -7, so a built-in that leaves its result untouched can be told from one
    // that returns 0.
    RValue_MakeReal(&result, -7);
    routine(&result, nullptr, nullptr, argc, list);
    return result.real;
}

// keyboard_get_numlock: the lock is on and its own key is not held.
TEST_F(WindowScriptedTest, NumLockReadsOnOnlyWhileItsKeyIsUp) {
    int number = -1;
    // The registry is shared by the whole process, so the functions are registered just when a
    // lookup does not find them.
    if (!Code_Function_Find("keyboard_get_numlock", &number)) Interaction_RegisterFunctions();
    const struct {
        bool locked, held;
        double expected;
    } cases[] = {{false, false, 0.0}, {true, false, 1.0}, {true, true, 0.0}, {false, true, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.locked) + " held " + std::to_string(c.held));
        // The lock comes from the modifier state and the key from the keyboard array, so the two
        // can be set independently. Locked with the key still held reads 0.
        ws.mods = c.locked ? KMOD_NUM : 0;
        ws.keys[SDL_SCANCODE_NUMLOCKCLEAR] = c.held ? 1 : 0;
        EXPECT_EQ(WindowTest_Call("keyboard_get_numlock", {}), c.expected);
    }
    ws.mods = 0;
    ws.keys[SDL_SCANCODE_NUMLOCKCLEAR] = 0;
}

TEST_F(WindowScriptedTest, BuiltinsPressClearAndMap) {
    int number = -1;
    if (!Code_Function_Find("keyboard_check", &number)) Interaction_RegisterFunctions();
    Window_CreateWithFlags(320, 200, 0);
    // A synthetic press arrives as the window's key message does: not this step.
    WindowTest_Call("keyboard_key_press", {'K'});
    EXPECT_EQ(WindowTest_Call("keyboard_check", {'K'}), 0.0);
    Window_PumpMessages();
    IO_Update();
    EXPECT_EQ(WindowTest_Call("keyboard_check", {'K'}), 1.0);
    EXPECT_EQ(WindowTest_Call("keyboard_check_pressed", {'K'}), 1.0);
    // The sided codes come as the generic key with its side; the code's low
    // byte is the key.
    struct SimulatedKey {
        int key;
        int generic, side, otherSide;
    };
    const SimulatedKey sided[] = {
        {kVkRControl, kVkControl, kVkRControl, kVkLControl},
        {kVkLControl, kVkControl, kVkLControl, kVkRControl},
        {kVkRMenu, kVkMenu, kVkRMenu, kVkLMenu},
        {kVkLMenu, kVkMenu, kVkLMenu, kVkRMenu},
        {256 + 'Q', 'Q', 'Q', 'Q' + 256},
    };
    for (const SimulatedKey& c : sided) {
        SCOPED_TRACE(c.key);
        WindowTest_Call("keyboard_key_press", {double(c.key)});
        Window_PumpMessages();
        IO_Update();
        EXPECT_EQ(WindowTest_Call("keyboard_check", {double(c.generic)}), 1.0);
        EXPECT_EQ(WindowTest_Call("keyboard_check", {double(c.side)}), 1.0);
        EXPECT_EQ(WindowTest_Call("keyboard_check", {double(c.otherSide)}), 0.0);
        // Released within the same round, so the generic code, shared by both sides, starts up
        // again for the next case.
        WindowTest_Call("keyboard_key_release", {double(c.key)});
        Window_PumpMessages();
        IO_Update();
        EXPECT_EQ(WindowTest_Call("keyboard_check_released", {double(c.generic)}), 1.0);
        EXPECT_EQ(WindowTest_Call("keyboard_check", {double(c.side)}), 0.0);
    }
    // Keys posted to a window that closes are never delivered.
    WindowTest_Call("keyboard_key_press", {'J'});
    Window_Destroy();
    Window_CreateWithFlags(320, 200, 0);
    Window_PumpMessages();
    IO_Update();
    EXPECT_EQ(WindowTest_Call("keyboard_check", {'J'}), 0.0);
    // Cleared while held: not down until its next message. The clear pumps
    // first, so a repeat already queued is cleared too.
    Platform_SetMessagePump([] { Window_PumpMessages(); });
    ws.PushEvent(Key(SDL_SCANCODE_K, true, true));
    WindowTest_Call("keyboard_clear", {'K'});
    EXPECT_EQ(ws.QueuedEvents(), 0u);
    EXPECT_EQ(WindowTest_Call("keyboard_check", {'K'}), 0.0);
    IO_Update();
    EXPECT_EQ(WindowTest_Call("keyboard_check", {'K'}), 0.0);
    // A repeat is enough to take the key as down again; no fresh press is needed.
    Feed(Key(SDL_SCANCODE_K, true, true));
    IO_Update();
    EXPECT_EQ(WindowTest_Call("keyboard_check", {'K'}), 1.0);
    WindowTest_Call("keyboard_set_map", {'A', 37});
    EXPECT_EQ(WindowTest_Call("keyboard_get_map", {'A'}), 37.0);
    EXPECT_EQ(WindowTest_Call("keyboard_get_map", {300}), 300.0);
    WindowTest_Call("keyboard_unset_map", {});
    EXPECT_EQ(WindowTest_Call("keyboard_get_map", {'A'}), double('A'));
    IO_StageMouseDown(1, 0, 0);
    IO_StageMouseDown(3, 0, 0);
    IO_Update();
    EXPECT_EQ(WindowTest_Call("mouse_check_button", {-1}), 1.0);
    // Button -1 clears all of them, both the 1 and the 3 held here, after which the none check
    // answers 1.
    WindowTest_Call("mouse_clear", {-1});
    EXPECT_EQ(WindowTest_Call("mouse_check_button", {0}), 1.0);
    EXPECT_EQ(WindowTest_Call("keyboard_virtual_height", {}), -7.0) << "the result is left untouched";
    IO_StageChar('z');
    IO_Update();
    WindowTest_Call("io_clear", {});
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    // K was still down from the repeat above, so the none check shows that io_clear drops held
    // keys as well as the typed string.
    EXPECT_EQ(WindowTest_Call("keyboard_check", {0}), 1.0);
    // The pump hook is global and would otherwise go on pumping for later tests.
    Platform_SetMessagePump(nullptr);
}

// Under SDL's own offscreen video driver: the events pushed into SDL's queue
// come back through the translator.
TEST(WindowOffscreen, PushedEventsReachTheNextStep) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    platform::WindowSystem_Set(nullptr);
    IO_ResetState();
    IO_RecordSettings() = InputRecordSettings{};
    IO_Init();
    IO_Update();
    Window_CreateWithFlags(320, 200, 0x20);
    platform::WindowSystem& ws = platform::WindowSystem_Get();
    ASSERT_TRUE(ws.IsOpen());
    EXPECT_FALSE(ws.HasDisplay());
    // Takes out what creating the window queued, before the test adds its own events.
    Window_PumpMessages();
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_RCTRL;
    ASSERT_TRUE(ws.PushEvent(e));
    Window_PumpMessages();
    IO_Update();
    EXPECT_TRUE(IO_KeyIsDown(kVkControl));
    EXPECT_TRUE(IO_KeyIsDown(kVkRControl));
    // A synthetic key press is seen only at the next step.
    SDL_Event press{};
    press.type = SDL_KEYDOWN;
    press.key.keysym.scancode = SDL_SCANCODE_X;
    ws.PushEvent(press);
    // Pushed but not yet pumped, so neither the window procedure nor the step has seen the key.
    EXPECT_FALSE(Interaction_KeyboardCheck('X'));
    Window_PumpMessages();
    IO_Update();
    EXPECT_TRUE(Interaction_KeyboardCheck('X'));
    Window_Destroy();
    // A window nothing draws into is made without GL.
    const ShellHooks saved = Shell_Hooks();
    ShellHooks noGl = saved;
    noGl.windowNeedsGl = [] { return false; };
    Shell_SetHooks(noGl);
    Window_CreateWithFlags(320, 200, 0x20);
    ASSERT_TRUE(ws.IsOpen());
    // Read from the SDL window itself, so the hook's answer is checked where it takes effect and
    // not just in the description.
    EXPECT_EQ(SDL_GetWindowFlags(ws.NativeHandle()) & SDL_WINDOW_OPENGL, 0u);
    Window_Destroy();
    Shell_SetHooks(saved);
    // Video stays up: stopping it unloads the GL driver, whose allocations
    // would then read as leaks.
    IO_Shutdown();
    IO_ResetState();
    Window_Info() = WindowInfo{};
    unsetenv("SDL_VIDEODRIVER");
}

} // namespace
