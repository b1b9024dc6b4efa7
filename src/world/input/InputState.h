#pragma once
// The input state of the frame as the event passes and the input variables
// read it. The shell fills it from the devices once per frame; tests fill it
// directly.

#include <cstdint>

constexpr int kInputKeyCount = 256;
constexpr int kInputMouseDevices = 10;
constexpr int kKeyboardStringMax = 1024;

struct IOState {
    bool keyDown[kInputKeyCount] = {};
    bool keyPressed[kInputKeyCount] = {};
    bool keyReleased[kInputKeyCount] = {};
    // Mouse device 0; index 1 left, 2 right, 3 middle (0 unused).
    bool mouseDown[4] = {};
    bool mousePressed[4] = {};
    bool mouseReleased[4] = {};
    bool wheelUp = false;
    bool wheelDown = false;
    bool windowVisible = true;
    // Mouse position of device 0 in room coordinates.
    int mouseX = 0, mouseY = 0;
};

IOState& IO_State();
// Clears keys, keyboard string, mouse and buttons (also the core's IO_Clear).
void IO_ClearState();
int IO_GetCurrentKey();
void IO_SetCurrentKey(int key);
int IO_GetLastKey();
void IO_SetLastKey(int key);
int IO_GetLastChar();
void IO_SetLastChar(int character);
// UTF-8 text of the stored code points.
const char* IO_GetKeyboardString();
// At most 1024 code points are kept; null empties it.
void IO_SetKeyboardString(const char* text);
int IO_GetMouseButton(int device);
void IO_SetMouseButton(int device, int button);
int IO_GetMouseLastButton(int device);
void IO_SetMouseLastButton(int device, int button);
int Window_GetDeviceMouseX(int device);
int Window_GetDeviceMouseY(int device);
