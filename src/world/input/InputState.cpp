/*
 * Carries keyboard and mouse input from the window's message handlers to the game step. The
 * IO_Stage functions collect events in s_inputStaging between steps. Once a step, IO_Update clears
 * the frame's edge flags, then either reads a recorded frame or has IO_TakeWindowInput merge
 * staging into s_inputFrame, and writes the record last. Key and button queries read the frame
 * alone, so their answers hold for the step unless a setter or clear changes them. Such a change
 * outlasts the next take only if it is made in staging as well. IO_Init opens the record file, so
 * it belongs before the first IO_Update.
 */
#include "world/input/InputState.h"

#include "core/services/ShellServices.h"
#include "script/object/Conversions.h"
#include "script/text/UTF8.h"
#include "world/room/RoomRun.h"
#include "world/save/VirtualButtons.h"

#include <cstring>

namespace {

IOState s_inputFrame;
IOStagingState s_inputStaging;
int s_keyboardLength = 0;
std::string s_keyboardText;
InputWindowHooks s_windowHooks{};

bool InputState_ValidKey(int key) {
    return key >= 0 && key < kInputKeyCount;
}
bool InputState_ValidDevice(int device) {
    return device >= 0 && device < kInputMouseDevices;
}
// Buttons count from 1 while the arrays count from 0, hence the button - 1 elsewhere: button 3 is
// the last valid one and sits at index 2. 0, the value for no button held, is refused.
bool InputState_ValidButton(int button) {
    return button >= 1 && button <= kInputMouseButtons;
}

// The staging half's view of device 0 as the frame state lays it out.
void InputState_SeedStaging() {
    IOStagingState& s = s_inputStaging;
    s.lastChar = s_inputFrame.lastChar;
    std::memcpy(s.keyboardString, s_inputFrame.keyboardString, sizeof s.keyboardString);
    s.lastKey = s_inputFrame.lastKey;
    s.currentKey = s_inputFrame.currentKey;
    std::memcpy(s.keyDown, s_inputFrame.keyDown, sizeof s.keyDown);
    std::memcpy(s.keyPressed, s_inputFrame.keyPressed, sizeof s.keyPressed);
    std::memcpy(s.keyReleased, s_inputFrame.keyReleased, sizeof s.keyReleased);
    s.mouseLastButton = s_inputFrame.mouseLastButton[0];
    s.mouseButton = s_inputFrame.mouseButton[0];
    // Device 0 owns the first three entries of the frame's button arrays, since InputMouseIndex(0,
    // b + 1) is b. The same index therefore serves both halves here and in IO_TakeWindowInput.
    for (int b = 0; b < kInputMouseButtons; ++b) {
        s.mouseDown[b] = s_inputFrame.mouseDown[b];
        s.mousePressed[b] = s_inputFrame.mousePressed[b];
        s.mouseReleased[b] = s_inputFrame.mouseReleased[b];
    }
    s.wheelUp = s_inputFrame.wheelUp[0];
    s.wheelDown = s_inputFrame.wheelDown[0];
}

// One key or button from staging into the frame. A press that was released
// again before the step (a tap shorter than one step) is shown pressed and
// down now and released in the next step, so no press is lost; a release
// before that press (the key was held at the last step) is shown now too.
void InputState_TakeEdges(uint8_t& frameDown, uint8_t& framePressed, uint8_t& frameReleased, uint8_t stagedDown,
                          uint8_t stagedPressed, uint8_t stagedReleased, uint8_t& pending) {
    // A tap is staged as pressed 1, down 0. For a key that was up, this step then shows pressed 1,
    // down 1, released 0 and sets pending. The next step, with nothing new staged, takes the other
    // branch: down 0, released 1, pending 0.
    const bool tap = stagedPressed && !stagedDown;
    // Read before frameDown is overwritten below, because it still holds the state shown in the
    // last step.
    const bool wasDown = frameDown != 0;
    // Edges are OR-ed in, so the caller has to zero them for the new step first, as IO_Update
    // does; otherwise old edges would show again.
    framePressed |= stagedPressed;
    if (tap) {
        // A second tap in the very next step finds pending set: the key then reads released and
        // pressed together and stays down, so both taps can be seen.
        frameReleased |= uint8_t(pending || wasDown);
        frameDown = 1;
        pending = 1;
    } else {
        frameReleased |= uint8_t(stagedReleased || pending);
        frameDown = stagedDown;
        pending = 0;
    }
}

} // namespace

IOState& IO_State() {
    return s_inputFrame;
}
IOStagingState& IO_Staging() {
    return s_inputStaging;
}
int& IO_KeyboardStringLength() {
    return s_keyboardLength;
}

void IO_SetWindowHooks(const InputWindowHooks& hooks) {
    s_windowHooks = hooks;
}

const InputWindowHooks& IO_WindowHooks() {
    return s_windowHooks;
}

// The clears come first so that the first step starts with nothing held. The settings must be
// filled in before this call, as the record file is opened from them here.
void IO_Init() {
    for (PointerSlot& slot : s_inputFrame.pointers) slot = PointerSlot{};
    IO_ClearAll();
    IO_ResetKeyMap();
    IO_SetClearHook(IO_ClearAll);
    InputRecordSettings& settings = IO_RecordSettings();
    if (settings.playback) settings.record = false;
    IO_OpenRecordFile();
    VirtualButton_CreateTable();
}

void IO_Shutdown() {
    IO_CloseRecordFile();
    VirtualButton_FreeTable();
}

void IO_Update() {
    // Edges and wheel flags last one step, for every device. The down flags are left alone:
    // InputState_TakeEdges and the Shift poll read them as the state of the last step.
    std::memset(s_inputFrame.keyPressed, 0, sizeof s_inputFrame.keyPressed);
    std::memset(s_inputFrame.keyReleased, 0, sizeof s_inputFrame.keyReleased);
    std::memset(s_inputFrame.mousePressed, 0, sizeof s_inputFrame.mousePressed);
    std::memset(s_inputFrame.mouseReleased, 0, sizeof s_inputFrame.mouseReleased);
    std::memset(s_inputFrame.wheelUp, 0, sizeof s_inputFrame.wheelUp);
    std::memset(s_inputFrame.wheelDown, 0, sizeof s_inputFrame.wheelDown);
    // Playback bypasses the window, the gamepad hook and the virtual button hook, so live input
    // does not mix with the recorded frame. At the end of the recording the edges stay cleared
    // while the down flags keep their last values.
    if (IO_PlaybackActive()) {
        IO_ReadPlaybackFrame();
    } else {
        IO_TakeWindowInput();
        if (s_windowHooks.gamepadUpdate) s_windowHooks.gamepadUpdate();
        if (s_windowHooks.virtualButtonsUpdate) s_windowHooks.virtualButtonsUpdate();
    }
    // Comes last so that the record also holds what the two hooks changed in the frame.
    if (IO_RecordActive()) IO_WriteRecordFrame();
}

void IO_TakeWindowInput() {
    IOStagingState& s = s_inputStaging;
    // Done on the first take after start-up or IO_ResetState, so the wholesale copies further down
    // begin from the frame's own values.
    if (s.seed) {
        s.seed = false;
        InputState_SeedStaging();
    }
    int cx = 0, cy = 0;
    if (s_windowHooks.screenCursor) s_windowHooks.screenCursor(&cx, &cy);
    s_inputFrame.screenCursor[0] = cx;
    s_inputFrame.screenCursor[1] = cy;
    // IO_StageMouseMove stores only mouseX and mouseY; this is where a move reaches pointer slot 0
    // and the raw position of device 0.
    s_inputFrame.windowMouseX = s_inputFrame.rawX[0] = s.pointers[0].x = s.mouseX;
    s_inputFrame.windowMouseY = s_inputFrame.rawY[0] = s.pointers[0].y = s.mouseY;
    s.pointers[0].reserved[1] = 0;
    // Which Shift is held is polled: the messages name only the generic key.
    constexpr int kSides[2] = {0xA0, 0xA1};
    for (int side = 0; side < 2; ++side) {
        const int k = kSides[side];
        const bool down = s_windowHooks.shiftDown && s_windowHooks.shiftDown(side == 1);
        // The poll yields a state, not events, so the edges come from comparing it with the frame,
        // which still shows the last step. Held now but up before gives a press; up now but held
        // before gives a release. This has to run before the key loop below overwrites the frame.
        if (down) {
            s.keyDown[k] = 1;
            s.keyReleased[k] = 0;
            s.keyPressed[k] = s_inputFrame.keyDown[k] ? 0 : 1;
        } else {
            s.keyDown[k] = 0;
            s.keyPressed[k] = 0;
            s.keyReleased[k] = s_inputFrame.keyDown[k] ? 1 : 0;
        }
    }
    // These values are replaced, not merged. A value written to the frame alone, such as one from
    // IO_SetKey, lasts only until this point.
    s_inputFrame.lastChar = s.lastChar;
    std::memcpy(s_inputFrame.keyboardString, s.keyboardString, sizeof s_inputFrame.keyboardString);
    s_inputFrame.lastKey = s.lastKey;
    s_inputFrame.currentKey = s.currentKey;
    for (int k = 0; k < kInputKeyCount; ++k)
        InputState_TakeEdges(s_inputFrame.keyDown[k], s_inputFrame.keyPressed[k], s_inputFrame.keyReleased[k],
                             s.keyDown[k], s.keyPressed[k], s.keyReleased[k], s.keyReleasePending[k]);
    s_inputFrame.mouseLastButton[0] = s.mouseLastButton;
    s_inputFrame.mouseButton[0] = s.mouseButton;
    for (int b = 0; b < kInputMouseButtons; ++b)
        InputState_TakeEdges(s_inputFrame.mouseDown[b], s_inputFrame.mousePressed[b], s_inputFrame.mouseReleased[b],
                             s.mouseDown[b], s.mousePressed[b], s.mouseReleased[b], s.mouseReleasePending[b]);
    s_inputFrame.wheelUp[0] = s.wheelUp;
    s_inputFrame.wheelDown[0] = s.wheelDown;
    // The staged edges are now used up and would otherwise fire again next step. keyDown and
    // mouseDown must stay, as a held key sends no new press, and so must the pending flags, which
    // still owe a release.
    std::memset(s.keyPressed, 0, sizeof s.keyPressed);
    std::memset(s.keyReleased, 0, sizeof s.keyReleased);
    std::memset(s.mousePressed, 0, sizeof s.mousePressed);
    std::memset(s.mouseReleased, 0, sizeof s.mouseReleased);
    s.wheelUp = s.wheelDown = 0;
}

// The key map is applied when the event is staged, so staging and frame hold mapped codes. A key
// mapped outside 0..255 is dropped here.
void IO_StageKeyDown(int key, bool repeat) {
    const int k = IO_GetKeyMap(key);
    if (!InputState_ValidKey(k)) return;
    IOStagingState& s = s_inputStaging;
    s.lastKey = k;
    s.previousKey = s.currentKey;
    s.currentKey = k;
    // A repeat never counts as a press. If IO_ClearKey dropped a key that is still held, the next
    // repeat brings it back as down without a new press edge.
    if (!s.keyDown[k] && !repeat) s.keyPressed[k] = 1;
    s.keyDown[k] = 1;
}

void IO_StageKeyUp(int key) {
    const int k = IO_GetKeyMap(key);
    if (!InputState_ValidKey(k)) return;
    IOStagingState& s = s_inputStaging;
    // Releasing the current key falls back to the one before it if that is still down. With 65
    // held, pressing and releasing 66 makes 65 current again; had 65 been released first, the
    // result would be 0.
    if (k == s.currentKey) {
        const int previous = s.previousKey;
        s.currentKey = InputState_ValidKey(previous) && previous != k && s.keyDown[previous] ? previous : 0;
    }
    s.keyDown[k] = 0;
    // keyPressed is left as it is: pressed without down is how InputState_TakeEdges recognises a
    // tap.
    s.keyReleased[k] = 1;
}

void IO_StageChar(int character) {
    IOStagingState& s = s_inputStaging;
    s.lastChar = character;
    int& length = s_keyboardLength;
    // A full buffer starts over with its last character. At length 1023 the unit at index 1022
    // moves to index 0 and the length becomes 1, so a letter typed now lands at index 1 and the
    // length ends at 2.
    if (length >= kKeyboardStringMax - 1) {
        s.keyboardString[0] = length > 0 ? s.keyboardString[length - 1] : 0;
        length = 1;
    }
    // Backspace removes one unit and ends the string there. On an empty string it only writes the
    // terminator again, as do the other codes below 32, though lastChar records them all.
    if (character == 8) {
        if (length > 0) {
            --length;
            s.keyboardString[length] = 0;
            return;
        }
    } else if (character >= 32) {
        s.keyboardString[length++] = uint32_t(character);
    }
    s.keyboardString[length] = 0;
}

void IO_StageMouseDown(int button, int x, int y) {
    if (!InputState_ValidButton(button)) return;
    IOStagingState& s = s_inputStaging;
    s.mouseLastButton = button;
    s.mouseButton = button;
    // A second down message without an up between them makes no new press edge.
    if (!s.mouseDown[button - 1]) s.mousePressed[button - 1] = 1;
    s.mouseDown[button - 1] = 1;
    // Only button 1 drives pointer slot 0; the other buttons leave it untouched.
    if (button == 1) s.pointers[0] = PointerSlot{kPointerPressed, x, y, {0, 0}};
}

void IO_StageMouseUp(int button, int x, int y) {
    IOStagingState& s = s_inputStaging;
    // Cleared ahead of the range check, so a release resets the current button whatever its number
    // and whichever buttons are still down.
    s.mouseButton = 0;
    if (!InputState_ValidButton(button)) return;
    // The press stays staged: a click shorter than one step still counts.
    s.mouseDown[button - 1] = 0;
    s.mouseReleased[button - 1] = 1;
    if (button == 1) s.pointers[0] = PointerSlot{0, x, y, {0, 0}};
}

// A flag, not a counter: several notches between two steps read as one. Up and down are kept apart
// and can both be set in the same step.
void IO_StageWheelUp() {
    s_inputStaging.wheelUp = 1;
}
void IO_StageWheelDown() {
    s_inputStaging.wheelDown = 1;
}
void IO_StageMouseMove(int x, int y) {
    s_inputStaging.mouseX = x;
    s_inputStaging.mouseY = y;
}
void IO_CopyPointerSlots() {
    std::memcpy(s_inputFrame.pointers, s_inputStaging.pointers, sizeof s_inputFrame.pointers);
}

bool IO_KeyIsDown(int key) {
    return InputState_ValidKey(key) && s_inputFrame.keyDown[key];
}
bool IO_KeyPressed(int key) {
    return InputState_ValidKey(key) && s_inputFrame.keyPressed[key];
}
bool IO_KeyReleased(int key) {
    return InputState_ValidKey(key) && s_inputFrame.keyReleased[key];
}
bool IO_MouseDown(int button, int device) {
    return InputState_ValidButton(button) && InputState_ValidDevice(device) &&
           s_inputFrame.mouseDown[InputMouseIndex(device, button)];
}
bool IO_MousePressed(int button, int device) {
    return InputState_ValidButton(button) && InputState_ValidDevice(device) &&
           s_inputFrame.mousePressed[InputMouseIndex(device, button)];
}
bool IO_MouseReleased(int button, int device) {
    return InputState_ValidButton(button) && InputState_ValidDevice(device) &&
           s_inputFrame.mouseReleased[InputMouseIndex(device, button)];
}
bool IO_WheelUp(int device) {
    return InputState_ValidDevice(device) && s_inputFrame.wheelUp[device];
}
bool IO_WheelDown(int device) {
    return InputState_ValidDevice(device) && s_inputFrame.wheelDown[device];
}
int IO_GetMouseButton(int device) {
    return InputState_ValidDevice(device) ? s_inputFrame.mouseButton[device] : 0;
}
int IO_GetMouseLastButton(int device) {
    return InputState_ValidDevice(device) ? s_inputFrame.mouseLastButton[device] : 0;
}
int IO_GetKey() {
    return s_inputFrame.currentKey;
}
int IO_GetLastKey() {
    return s_inputFrame.lastKey;
}
int IO_GetLastChar() {
    return s_inputFrame.lastChar;
}

const char* IO_GetKeyboardString() {
    s_keyboardText.clear();
    const int length = s_keyboardLength < 0 ? 0 : s_keyboardLength > kKeyboardStringMax ? kKeyboardStringMax
                                                                                       : s_keyboardLength;
    // The length is shared with staging and changes as soon as a character is staged, while the
    // frame's copy waits for the next step. With two characters in the frame and a third just
    // staged, the length is 3 but the terminator at index 2 ends the loop.
    for (int i = 0; i < length && s_inputFrame.keyboardString[i] != 0; ++i) {
        uint32_t c = s_inputFrame.keyboardString[i];
        // A recorded or scripted unit need not be a character.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        char bytes[4];
        char* end = bytes;
        UTF8_PutChar(&end, c);
        s_keyboardText.append(bytes, end);
    }
    return s_keyboardText.c_str();
}

int Platform_MouseRawX(int device) {
    return InputState_ValidDevice(device) ? s_inputFrame.rawX[device] : 0;
}
int Platform_MouseRawY(int device) {
    return InputState_ValidDevice(device) ? s_inputFrame.rawY[device] : 0;
}
// A key outside the table comes back unchanged, so callers that use the result as an index must
// check it again, as the staging functions do.
int IO_GetKeyMap(int key) {
    return InputState_ValidKey(key) ? s_inputFrame.keyMap[key] : key;
}

// Changes only the frame, so for live input the value lasts until the next take copies staging
// over it.
void IO_SetKey(int value) {
    if (InputState_ValidKey(value)) s_inputFrame.currentKey = value;
}
void IO_SetLastKey(int value) {
    // Written to both halves so that the next take does not bring the old value back. The staged
    // current key is reset too, so IO_GetKey reads 0 from the next take on unless another key goes
    // down first.
    s_inputFrame.lastKey = s_inputStaging.lastKey = value;
    s_inputStaging.currentKey = 0;
}
void IO_SetLastChar(int value) {
    // Kept unsigned: a sign-extended byte would read back as U+FFFD.
    s_inputFrame.lastChar = s_inputStaging.lastChar = value & 0xFF;
}
void IO_SetMouseButton(int button, int device) {
    // Staging exists for device 0 only: its value is replaced at the next take, while those of
    // devices 1 to 9 stay until set or cleared.
    if (InputState_ValidButton(button) && InputState_ValidDevice(device)) s_inputFrame.mouseButton[device] = button;
}
void IO_SetMouseLastButton(int button, int device) {
    if (InputState_ValidButton(button) && InputState_ValidDevice(device)) s_inputFrame.mouseLastButton[device] = button;
}

void IO_SetKeyboardString(const char* text) {
    int length = 0;
    if (text) {
        const char* p = text;
        // At most 1024 units are stored, and the array has 1025, so the terminator below still
        // fits. Null or empty text gives an empty string.
        while (*p && length < kKeyboardStringMax) {
            int bytes = 0;
            const uint32_t c = JS_DecodeUtf8(p, &bytes);
            // Without this a decoder result of no bytes would leave p where it is and repeat the
            // same unit until the buffer is full.
            if (bytes <= 0) break;
            s_inputFrame.keyboardString[length++] = c;
            p += bytes;
        }
    }
    s_inputFrame.keyboardString[length] = 0;
    s_keyboardLength = length;
    std::memcpy(s_inputStaging.keyboardString, s_inputFrame.keyboardString, sizeof s_inputFrame.keyboardString);
}

void IO_SetKeyMap(int key, int value) {
    if (InputState_ValidKey(key)) s_inputFrame.keyMap[key] = value;
}
void IO_ResetKeyMap() {
    for (int k = 0; k < kInputKeyCount; ++k) s_inputFrame.keyMap[k] = k;
}

void IO_ClearKey(int key) {
    if (!InputState_ValidKey(key)) return;
    s_inputFrame.keyDown[key] = s_inputFrame.keyPressed[key] = s_inputFrame.keyReleased[key] = 0;
    // Staging has to be cleared as well or the next take would show the key down again, and a
    // pending flag left set would produce a release for a key already cleared.
    s_inputStaging.keyDown[key] = s_inputStaging.keyPressed[key] = s_inputStaging.keyReleased[key] = 0;
    s_inputStaging.keyReleasePending[key] = 0;
}

// The key map and the typed string are kept. previousKey may keep its old value, since
// IO_StageKeyUp uses it only while that key is down.
void IO_ClearKeyboard() {
    s_inputFrame.currentKey = s_inputFrame.lastKey = s_inputFrame.lastChar = 0;
    s_inputStaging.currentKey = s_inputStaging.lastKey = s_inputStaging.lastChar = 0;
    for (int k = 0; k < kInputKeyCount; ++k) IO_ClearKey(k);
}

void IO_ClearMouseButton(int button, int device) {
    if (!InputState_ValidButton(button) || !InputState_ValidDevice(device)) return;
    const int i = InputMouseIndex(device, button);
    s_inputFrame.mouseDown[i] = s_inputFrame.mousePressed[i] = s_inputFrame.mouseReleased[i] = 0;
    // Only device 0 has a staging half; for the others clearing the frame is enough.
    if (device == 0)
        s_inputStaging.mouseDown[button - 1] = s_inputStaging.mousePressed[button - 1] = s_inputStaging.mouseReleased[button - 1] =
            s_inputStaging.mouseReleasePending[button - 1] = 0;
}

void IO_ClearMouse(int device) {
    if (!InputState_ValidDevice(device)) return;
    s_inputFrame.mouseButton[device] = s_inputFrame.mouseLastButton[device] = 0;
    for (int b = 1; b <= kInputMouseButtons; ++b) IO_ClearMouseButton(b, device);
    s_inputFrame.wheelUp[device] = s_inputFrame.wheelDown[device] = 0;
    if (device == 0) {
        s_inputStaging.mouseButton = s_inputStaging.mouseLastButton = 0;
        s_inputStaging.wheelUp = s_inputStaging.wheelDown = 0;
    }
}

void IO_ClearAll() {
    s_keyboardLength = 0;
    s_inputFrame.keyboardString[0] = 0;
    s_inputStaging.keyboardString[0] = 0;
    IO_ClearKeyboard();
    IO_ClearMouse(0);
}

// The window hooks and record settings survive. The key map must be rebuilt because a fresh
// IOState maps every key to 0.
void IO_ResetState() {
    s_inputFrame = IOState{};
    s_inputStaging = IOStagingState{};
    s_keyboardLength = 0;
    IO_ResetKeyMap();
}

namespace {
// The key map starts as identity before IO_Init.
struct InputState_StartUp {
    // Runs during static initialisation, after the input state above it in this source. Without it
    // keys staged before IO_Init would all map to 0.
    InputState_StartUp() {
        IO_ResetKeyMap();
        IO_SetClearHook(IO_ClearAll);
    }
} s_inputStateStartUp;
} // namespace

int Window_GetDeviceMouseX(int device) {
    if (!InputState_ValidDevice(device)) return 0;
    // Without a room there is nothing to map into: the window position.
    if (!s_windowHooks.pointToRoom || !Room_Current()) return s_inputFrame.rawX[device];
    // The hook maps a whole point, so both coordinates are passed and the unused one is dropped.
    // They start at the raw position, which remains the result if the hook writes nothing.
    int x = s_inputFrame.rawX[device], y = s_inputFrame.rawY[device];
    s_windowHooks.pointToRoom(s_inputFrame.rawX[device], s_inputFrame.rawY[device], &x, &y);
    return x;
}

int Window_GetDeviceMouseY(int device) {
    if (!InputState_ValidDevice(device)) return 0;
    if (!s_windowHooks.pointToRoom || !Room_Current()) return s_inputFrame.rawY[device];
    int x = s_inputFrame.rawX[device], y = s_inputFrame.rawY[device];
    s_windowHooks.pointToRoom(s_inputFrame.rawX[device], s_inputFrame.rawY[device], &x, &y);
    return y;
}
