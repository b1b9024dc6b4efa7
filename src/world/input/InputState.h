#pragma once
// Keyboard and mouse state in two halves: the frame state (IOState), fixed
// for a whole step and read by every query, event pass and built-in, and the
// staging state (IOStagingState) that the window's message handlers write
// between steps. IO_Update takes the staging state over at the start of each
// step, or reads one recorded frame instead while playing a recording back.
// It lives below the shell because the world's input passes read it.

#include <cstdint>
#include <cstdio>
#include <string>

constexpr int kInputKeyCount = 256;
constexpr int kInputMouseDevices = 10;
constexpr int kInputMouseButtons = 3;
constexpr int kKeyboardStringMax = 1024;
constexpr int kPointerSlots = 128;

struct PointerSlot {
    uint32_t state = 0; // bit 31 while pressed
    int32_t x = 0, y = 0;
    uint32_t reserved[2] = {};
};
constexpr uint32_t kPointerPressed = 0x80000003u;

// Mouse flags are indexed device × 3 + (button − 1).
constexpr int InputMouseIndex(int device, int button) {
    return device * kInputMouseButtons + (button - 1);
}

struct IOState {
    int32_t lastChar = 0;
    uint32_t keyboardString[kKeyboardStringMax + 1] = {};
    int32_t lastKey = 0;
    int32_t currentKey = 0;
    uint8_t keyDown[kInputKeyCount] = {};
    uint8_t keyReleased[kInputKeyCount] = {};
    uint8_t keyPressed[kInputKeyCount] = {};
    int32_t mouseLastButton[kInputMouseDevices] = {};
    int32_t mouseButton[kInputMouseDevices] = {};
    uint8_t mouseDown[kInputMouseDevices * kInputMouseButtons] = {};
    uint8_t mouseReleased[kInputMouseDevices * kInputMouseButtons] = {};
    uint8_t mousePressed[kInputMouseDevices * kInputMouseButtons] = {};
    uint8_t wheelUp[kInputMouseDevices] = {};
    uint8_t wheelDown[kInputMouseDevices] = {};
    int32_t screenCursor[2] = {};
    int32_t windowMouseX = 0, windowMouseY = 0;
    int32_t rawX[kInputMouseDevices] = {};
    int32_t rawY[kInputMouseDevices] = {};
    int32_t keyMap[kInputKeyCount] = {};
    PointerSlot pointers[kPointerSlots] = {};
    // Whether the game's window is shown (no mouse events when it is not).
    bool windowVisible = true;
};

struct IOStagingState {
    int32_t lastChar = 0;
    uint32_t keyboardString[kKeyboardStringMax + 1] = {};
    int32_t lastKey = 0;
    int32_t currentKey = 0;
    int32_t previousKey = 0;
    uint8_t keyDown[kInputKeyCount] = {};
    uint8_t keyReleased[kInputKeyCount] = {};
    uint8_t keyPressed[kInputKeyCount] = {};
    // A key or button that went down and up between two steps is shown held
    // for one step; its release is kept here for the step after.
    uint8_t keyReleasePending[kInputKeyCount] = {};
    int32_t mouseLastButton = 0;
    int32_t mouseButton = 0;
    uint8_t mouseDown[kInputMouseButtons] = {};
    uint8_t mouseReleased[kInputMouseButtons] = {};
    uint8_t mousePressed[kInputMouseButtons] = {};
    uint8_t mouseReleasePending[kInputMouseButtons] = {};
    uint8_t wheelUp = 0, wheelDown = 0;
    int32_t mouseX = 0, mouseY = 0;
    PointerSlot pointers[kPointerSlots] = {};
    bool seed = true;
};

IOState& IO_State();
IOStagingState& IO_Staging();
// Number of characters of the keyboard string (frame and staging share it).
int& IO_KeyboardStringLength();

// What the input update asks of the window system; each may be null (no
// window: the cursor at 0,0 and both Shift keys up).
struct InputWindowHooks {
    void (*screenCursor)(int* x, int* y);
    bool (*shiftDown)(bool right);
    void (*gamepadUpdate)();
    void (*virtualButtonsUpdate)();
    // Maps a window point to the room (raw position when null).
    void (*pointToRoom)(int x, int y, int* roomX, int* roomY);
    // The touch gestures, first in the mouse phase (games of format 2 on).
    void (*gestureStep)();
};
void IO_SetWindowHooks(const InputWindowHooks& hooks);
const InputWindowHooks& IO_WindowHooks();

// Start-up, the step's update and shutdown.
void IO_Init();
void IO_Update();
void IO_TakeWindowInput();
void IO_Shutdown();

// The message handlers' workers.
void IO_StageKeyDown(int key, bool repeat);
void IO_StageKeyUp(int key);
void IO_StageChar(int character);
void IO_StageMouseDown(int button, int x, int y);
void IO_StageMouseUp(int button, int x, int y);
void IO_StageWheelUp();
void IO_StageWheelDown();
void IO_StageMouseMove(int x, int y);
// Before each frame: staging pointer slots into the frame's.
void IO_CopyPointerSlots();

// Queries of the frame state (0 or false outside the ranges).
bool IO_KeyIsDown(int key);
bool IO_KeyPressed(int key);
bool IO_KeyReleased(int key);
bool IO_MouseDown(int button, int device);
bool IO_MousePressed(int button, int device);
bool IO_MouseReleased(int button, int device);
bool IO_WheelUp(int device);
bool IO_WheelDown(int device);
int IO_GetMouseButton(int device);
int IO_GetMouseLastButton(int device);
int IO_GetKey();
int IO_GetLastKey();
int IO_GetLastChar();
// UTF-8; surrogates and values past U+10FFFF read as U+FFFD. Valid until the
// next call.
const char* IO_GetKeyboardString();
int Platform_MouseRawX(int device);
int Platform_MouseRawY(int device);
int IO_GetKeyMap(int key);

// Setters and clears.
void IO_SetKey(int value);
void IO_SetLastKey(int value);
void IO_SetLastChar(int value);
void IO_SetMouseButton(int button, int device);
void IO_SetMouseLastButton(int button, int device);
void IO_SetKeyboardString(const char* text);
void IO_SetKeyMap(int key, int value);
void IO_ResetKeyMap();
void IO_ClearKey(int key);
void IO_ClearKeyboard();
void IO_ClearMouseButton(int button, int device);
void IO_ClearMouse(int device);
// Keyboard string, keyboard and device 0 (installed as the core's IO_Clear).
void IO_ClearAll();
// Frame and staging state back to their start (tests, a new process state).
void IO_ResetState();

// A device's raw position in room coordinates (the raw position itself
// without a room mapping); 0 outside devices 0..9.
int Window_GetDeviceMouseX(int device);
int Window_GetDeviceMouseY(int device);

// Recording and playback: one 5086-byte record per step, no header.
constexpr size_t kInputRecordSize = 5086;
struct InputRecordSettings {
    bool record = false;
    bool playback = false;
    std::string fileName;
};
// Read by IO_Init; playback wins over recording.
InputRecordSettings& IO_RecordSettings();
bool IO_PlaybackActive();
bool IO_RecordActive();
// The record of the frame state, field by field, little-endian.
void IO_EncodeRecord(const IOState& state, uint8_t out[kInputRecordSize]);
// A whole record into the frame state: unit 1024 of the string is forced to
// 0 and the string length recomputed. A short record applies nothing.
bool IO_DecodeRecord(const uint8_t* data, size_t size, IOState& state);
// Opened by IO_Init from the settings, closed and forgotten by IO_Shutdown.
void IO_OpenRecordFile();
void IO_CloseRecordFile();
void IO_WriteRecordFrame();
// False at the end of the file (the state is then unchanged).
bool IO_ReadPlaybackFrame();
