#pragma once
// Graphics start-up, the frame bracket and presenting: frames draw into the
// screen target, which is blitted to the back buffer and presented, paced on
// the vertical blank (with a carry that keeps the average period exact) or
// by sleeping when the output cannot be waited on.

#include <cstdint>

struct VsyncState {
    float refreshRate = 60.0f;   // R
    int targetFrameRate = 60;    // F, written by the frame loop
    int interval = 0;            // N, refreshes per frame (0 off)
    bool sleepTiming = false;    // display_set_timing_method chose sleeping
    bool timingFailed = false;
    int64_t lastBlank = -1;      // L
    int64_t carry = 0;           // C
    int64_t ring[60] = {};
    int write = 0, read = 0, slow = 0;
    int64_t lastWait = 0;
    int resetCountdown = 0;      // Display_ResetCountdown
    bool vsyncOption = false;
};

VsyncState& GR_Vsync();

// Each frame: the frame loop's swap interval and target rate go to the
// present; the display's refresh rate, vsync option and whether it can pace
// by the vertical blank go to the frame loop's next decision.
struct FramePacing;
void GR_ExchangePacing(FramePacing* pacing);

bool GR_D3D_Init(int width, int height, uint32_t displayFlags);
// Where start-up reads the display's bits per pixel; null: 32.
void GR_SetColourDepthQuery(int (*query)());
bool GR_CreateDeviceAndSwapChain(int width, int height, uint32_t displayFlags);
// Gives the back buffer a new size; the blit into it and a device reset use
// the size recorded here.
void GR_CreateSwapChain(int width, int height);
void GR_PresentFrame();
void GR_BlitScreenTarget();
void GR_Present();
bool GR_WaitForVsync();
void GR_ResetDevice();
// Called before the device's objects go (reset, release, shutdown), while
// the device still exists; one listener (null: none).
void GR_SetDeviceObjectsGoneListener(void (*listener)());
void GR_ReleaseDevice();
void Graphics_Shutdown();
uint32_t GR_GetPixel(int x, int y);
uint32_t GR_MSAASupportMask();

bool Start_Frame();
bool End_Frame(bool drawn);
void Graphics_BeginScene();
void Graphics_EndScene();
bool Graphics_SceneOpen();
int64_t Graphics_LastPresentDuration();

// Frame capture ("dir:f1,f2,..."): listed frames are written as
// dir/frame-NNNNN.png before they are presented. Null or empty turns it off.
void GR_SetCapture(const char* spec);
// Frames ended so far (one per step; the splash's are not counted).
uint32_t GR_CaptureFrameCounter();
// Whether a frame to capture comes within the next `frames` frames (0: the
// next frame is one).
bool GR_CaptureWithin(uint32_t frames);
// While held, ended frames are neither counted nor captured (the splash).
void GR_HoldCapture(bool held);
// One line for each listed frame never captured; the list is emptied.
void GR_FinishCapture();
