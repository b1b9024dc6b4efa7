#pragma once
// Display modes and window-mode switching: the back-buffer, display and
// window-area sizes the renderer reads, the deferred display reset the frame
// loop applies, and the display-mode services behind the display built-ins.
// Full screen is the window system's desktop full screen: modes are never
// switched, so a mode change succeeds only when it would change nothing.

#include <cstdint>

struct DisplayModeState {
    int backBufferWidth = 0, backBufferHeight = 0;
    int displayWidth = 0, displayHeight = 0;
    int windowAreaWidth = 0, windowAreaHeight = 0;
    bool fullscreenInEffect = false;
    int windowedWidth = 0, windowedHeight = 0;
    // The window area when the game asked for full screen (-1 none).
    int sizeBeforeFullscreenWidth = -1, sizeBeforeFullscreenHeight = -1;
    bool sizeUnchanged = false;
    int msaaSamples = 0; // asked for new render targets
    // The first output's right and bottom, read once (0 until then).
    int outputRight = 0, outputBottom = 0;
    // Process-local on this platform: 0 full screen, 1 window focus.
    uint8_t sharedBytes[2] = {0, 0};
};
DisplayModeState& Display_State();
// Takes the sizes from the device's back buffer (start-up, tests).
void Display_SyncFromDevice();

bool Display_ApplyMode();
bool Display_Reset();
void Display_ApplyPendingWindowSize();
void Display_SetWindowArea(int width, int height);
void Display_GetWindowArea(int* width, int* height);
void Display_SetMSAA(int samples);
void Display_SetVsync(bool on);

// Mode changes: true only when every field given (> 0) equals the current
// mode's; nothing is ever switched.
bool Display_SetAll(int width, int height, int frequency, int depth);
bool Display_TestAll(int width, int height, int frequency, int depth);
bool Display_SetSize(int width, int height);
bool Display_SetFrequency(int frequency);
bool Display_SetColourDepth(int depth);

// -1 when the mode cannot be read.
int Display_GetColourDepth();
int Display_GetFrequency();
int Display_GetOutputWidth();
int Display_GetOutputHeight();
int Display_GetWidth();
int Display_GetHeight();
int Display_GetMouseX();
int Display_GetMouseY();
// Screen pixels; only while the main window has the focus.
void Display_SetMousePos(int x, int y);

// Where Display_Reset frees every surface (the surface layer installs it).
void Display_SetSurfaceRelease(void (*release)());

// The frame loop's deferred reset and the dialogs' hook take their places;
// after the renderer's install, whose graphics start-up it follows.
void DisplayModes_Install();
