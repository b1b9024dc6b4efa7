/*
 * Gives scripts their keyboard and mouse built-ins. Each built-in reads its arguments and calls
 * either the input state or a worker; the workers for held, pressed and released differ only in
 * the state reader they pass to a shared check, which also handles the "any" and "none" codes. The
 * direct key check goes round the frame state and asks the window system. The clearing built-ins
 * let the platform handle its waiting messages first. Registration order is part of the contract,
 * since it decides the built-in indexes.
 */
#include "shell/Interaction.h"

#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/services/ShellServices.h"
#include "core/value/RValue.h"
#include "platform/WindowSystem.h"
#include "shell/Window.h"
#include "shell/dialog/Dialogs.h"
#include "world/highscore/ShowBuiltins.h"
#include "world/input/InputState.h"


namespace {

using InteractionKeyFlag = bool (*)(int key);

// Keys 0 and 1 ask about the whole keyboard, and the scan stops at the first hit. With only key 65
// down, key 1 answers true, key 0 false and key 65 true. A negative key or one from kInputKeyCount
// up answers false without reaching the reader.
bool Interaction_CheckKeys(int key, InteractionKeyFlag flag) {
    if (key == 0 || key == 1) {
        bool any = false;
        for (int k = 0; k < kInputKeyCount && !any; ++k) any = flag(k);
        return key == 0 ? !any : any;
    }
    return key >= 2 && key < kInputKeyCount && flag(key);
}

using InteractionMouseFlag = bool (*)(int button, int device);

// The result is written for every button value; a code outside the known ones keeps the 0.0 set at
// the start. With only button 2 down, -1 gives 1, 0 gives 0, 2 gives 1 and 1 gives 0.
void Interaction_CheckMouse(RValue* result, int button, int device, InteractionMouseFlag flag) {
    double answer = 0.0;
    if (button == -1 || button == 0) {
        bool any = false;
        for (int b = 1; b <= kInputMouseButtons; ++b) any = any || flag(b, device);
        answer = (button == -1 ? any : !any) ? 1.0 : 0.0;
    } else if (button >= 1 && button <= kInputMouseButtons) {
        answer = flag(button, device) ? 1.0 : 0.0;
    }
    RValue_MakeReal(result, answer);
}

void Interaction_Real(RValue* result, bool value) {
    RValue_MakeReal(result, value ? 1.0 : 0.0);
}

void F_KeyboardGetNumlock(RValue* result, CInstance*, CInstance*, int, RValue*) {
    Interaction_Real(result, WindowKeys_NumLock());
}
// The system keeps the lock state: setting it is not offered.
void F_KeyboardSetNumlock(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    (void)Arg_GetBool(args, argc, 0);
}
// Press and release share Window_PostKey and differ only in the flag, true here and false for the
// release.
void F_KeyboardKeyPress(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Window_PostKey(Arg_GetInt32(args, argc, 0), true);
}
void F_KeyboardKeyRelease(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Window_PostKey(Arg_GetInt32(args, argc, 0), false);
}
void F_KeyboardSetMap(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    IO_SetKeyMap(Arg_GetInt32(args, argc, 0), Arg_GetInt32(args, argc, 1));
}
void F_KeyboardGetMap(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_MakeReal(result, IO_GetKeyMap(Arg_GetInt32(args, argc, 0)));
}
void F_KeyboardUnsetMap(RValue*, CInstance*, CInstance*, int, RValue*) {
    IO_ResetKeyMap();
}
void F_KeyboardCheck(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Interaction_Real(result, Interaction_KeyboardCheck(Arg_GetInt32(args, argc, 0)));
}
void F_KeyboardCheckPressed(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Interaction_Real(result, Interaction_KeyboardCheckPressed(Arg_GetInt32(args, argc, 0)));
}
void F_KeyboardCheckReleased(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Interaction_Real(result, Interaction_KeyboardCheckReleased(Arg_GetInt32(args, argc, 0)));
}
void F_KeyboardCheckDirect(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Interaction_Real(result, Interaction_KeyboardCheckDirect(Arg_GetInt32(args, argc, 0)));
}
void F_MouseCheckButton(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    // The script names no device, so the built-in asks device 0; other callers of the worker can
    // pass another one.
    Interaction_MouseCheckButton(result, self, other, Arg_GetInt32(args, argc, 0), 0);
}
void F_MouseCheckButtonPressed(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Interaction_MouseCheckButtonPressed(result, self, other, Arg_GetInt32(args, argc, 0), 0);
}
void F_MouseCheckButtonReleased(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Interaction_MouseCheckButtonReleased(result, self, other, Arg_GetInt32(args, argc, 0), 0);
}
void F_MouseWheelUp(RValue* result, CInstance*, CInstance*, int, RValue*) {
    Interaction_Real(result, IO_WheelUp(0));
}
void F_MouseWheelDown(RValue* result, CInstance*, CInstance*, int, RValue*) {
    Interaction_Real(result, IO_WheelDown(0));
}
// No on-screen keyboard here: the result is left as it is.
void F_InteractionNothing(RValue*, CInstance*, CInstance*, int, RValue*) {}
void F_KeyboardClear(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int key = Arg_GetInt32(args, argc, 0);
    // Waiting messages are handled before the clear. In the other order, a key press still in the
    // queue could mark the key as down again just after it was cleared.
    Platform_ProcessMessages();
    IO_ClearKey(key);
}
void F_MouseClear(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int button = Arg_GetInt32(args, argc, 0);
    Platform_ProcessMessages();
    // Only -1 is expanded, to each button in turn; every other value, 0 included, goes to
    // IO_ClearMouseButton unchanged.
    if (button == -1) {
        for (int b = 1; b <= kInputMouseButtons; ++b) IO_ClearMouseButton(b, 0);
    } else {
        IO_ClearMouseButton(button, 0);
    }
}
void F_IoClear(RValue*, CInstance*, CInstance*, int, RValue*) {
    Platform_ProcessMessages();
    IO_ClearAll();
}

} // namespace

bool Interaction_KeyboardCheck(int key) {
    // The reader is passed as a plain function pointer, so held, pressed and released share the
    // same range check and the same meaning of keys 0 and 1.
    return Interaction_CheckKeys(key, IO_KeyIsDown);
}
bool Interaction_KeyboardCheckPressed(int key) {
    return Interaction_CheckKeys(key, IO_KeyPressed);
}
bool Interaction_KeyboardCheckReleased(int key) {
    return Interaction_CheckKeys(key, IO_KeyReleased);
}

void Interaction_MouseCheckButton(RValue* result, CInstance*, CInstance*, int button, int device) {
    Interaction_CheckMouse(result, button, device, IO_MouseDown);
}
void Interaction_MouseCheckButtonPressed(RValue* result, CInstance*, CInstance*, int button, int device) {
    Interaction_CheckMouse(result, button, device, IO_MousePressed);
}
void Interaction_MouseCheckButtonReleased(RValue* result, CInstance*, CInstance*, int button, int device) {
    Interaction_CheckMouse(result, button, device, IO_MouseReleased);
}

bool Interaction_KeyboardCheckDirect(int key) {
    // Keys 0 and 1 get no "none" or "any" meaning here, unlike in the checks on the frame state.
    if (key < 0 || key >= kInputKeyCount) return false;
    platform::WindowSystem& ws = platform::WindowSystem_Get();
    // Events are pumped first so the keyboard array is current, which lets a script that loops
    // inside one step notice a key change.
    ws.PumpEvents();
    const uint8_t* state = ws.KeyboardState();
    if (!state) return false;
    // A non-zero scancode settles the answer with one lookup; zero means there is none for this
    // key and the scan below has to find it.
    if (const int sided = WindowKeys_SidedScancode(key)) return state[sided] != 0;
    // Goes from held scancodes to virtual keys, because more than one scancode may give the same
    // virtual key; the first held match is enough. Code 0 is left out.
    for (int code = 1; code < WindowKeys_Count(); ++code)
        if (state[code] && Window_VirtualKey(code) == key) return true;
    return false;
}

void Interaction_RegisterFunctions() {
    // The position of a row decides its index: a row inserted in the middle would shift each row
    // below it, and compiled code would then call the wrong built-in. This is also why the
    // built-ins that do nothing keep their rows.
    static const BuiltinRow kRows[] = {
        {"keyboard_get_numlock", F_KeyboardGetNumlock, 0},
        {"keyboard_set_numlock", F_KeyboardSetNumlock, 1},
        {"keyboard_key_press", F_KeyboardKeyPress, 1},
        {"keyboard_key_release", F_KeyboardKeyRelease, 1},
        {"keyboard_set_map", F_KeyboardSetMap, 2},
        {"keyboard_get_map", F_KeyboardGetMap, 1},
        {"keyboard_unset_map", F_KeyboardUnsetMap, 0},
        {"keyboard_check", F_KeyboardCheck, 1},
        {"keyboard_check_pressed", F_KeyboardCheckPressed, 1},
        {"keyboard_check_released", F_KeyboardCheckReleased, 1},
        {"keyboard_check_direct", F_KeyboardCheckDirect, 1},
        {"mouse_check_button", F_MouseCheckButton, 1},
        {"mouse_check_button_pressed", F_MouseCheckButtonPressed, 1},
        {"mouse_check_button_released", F_MouseCheckButtonReleased, 1},
        {"mouse_wheel_up", F_MouseWheelUp, 0},
        {"mouse_wheel_down", F_MouseWheelDown, 0},
        {"keyboard_virtual_show", F_InteractionNothing, 4},
        {"keyboard_virtual_hide", F_InteractionNothing, 0},
        {"keyboard_virtual_status", F_InteractionNothing, 0},
        {"keyboard_virtual_height", F_InteractionNothing, 0},
        {"keyboard_clear", F_KeyboardClear, 1},
        {"mouse_clear", F_MouseClear, 1},
        {"io_clear", F_IoClear, 0},
        {"device_mouse_dbclick_enable", F_InteractionNothing, 0},
        {"browser_input_capture", F_InteractionNothing, 1},
    };
    // The family's splash, show, highscore, info and dialog rows come first:
    // built-in indexes are seen by compiled code and kept in saved data.
    Show_RegisterFunctions();
    Dialogs_RegisterFunctions();
    Builtin_Register(kRows);
}
