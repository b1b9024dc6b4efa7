/*
 * Keeps the back-buffer, display and window-area sizes in one shared state and rebuilds the swap
 * chain when the window mode or size changes. The shell drives it through installed hooks: one
 * fills the sizes after graphics start-up, one gives the live window a pending size, one runs the
 * full reset. A pending size waits in the window info until Display_ApplyMode has used it and
 * clears it. Size getters sync from the device while their size is still 0. Mode-change calls only
 * compare with the current mode.
 */
#include "render/display/DisplayModes.h"

#include "assets/header/GameHeader.h"
#include "core/base/Console.h"
#include "core/services/ShellServices.h"
#include "platform/DialogHost.h"
#include "platform/DisplayOutputs.h"
#include "platform/WindowSystem.h"
#include "platform/gpu/GpuDevice.h"
#include "render/gpu/Display.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/Matrix.h"
#include "render/gpu/RenderStates.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"
#include "render/gpu/Viewport.h"
#include "shell/MainLoop.h"
#include "shell/Window.h"
#include "shell/WindowGeometry.h"
#include "shell/services/ShellHooks.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

// Back-buffer, display, window-area and windowed sizes of 0 or less mean "not known yet"; the
// functions below test for that before they rely on them.
DisplayModeState g_displayModes;
void (*g_displayModesSurfaceRelease)() = nullptr;

void DisplayModes_ScreenSize(int* width, int* height) {
    platform::WindowSystem_Get().DesktopSize(width, height);
}

// The window's client area of that size, centred on the screen.
void DisplayModes_Centre(int width, int height) {
    platform::WindowSystem& ws = platform::WindowSystem_Get();
    int screenWidth = 0, screenHeight = 0;
    ws.DesktopSize(&screenWidth, &screenHeight);
    const platform::WindowFrameMetrics m = ws.FrameMetrics();
    // The position is worked back from the client area to the outer corner. A 1280x720 client on a
    // 1920x1080 desktop with an 8 pixel frame and a 30 pixel caption goes to (320 - 8, 180 - 8 -
    // 30) = (312, 142); a borderless window goes to (320, 180).
    const bool framed = !Window_Info().borderless;
    const int frame = framed ? m.frameWidth : 0;
    const int caption = framed ? m.captionHeight : 0;
    ws.SetClientSize(width, height);
    ws.SetPosition((screenWidth - width) / 2 - frame, (screenHeight - height) / 2 - frame - caption);
}

// Vertices still batched are submitted while the old swap chain exists. Without a device there is
// nothing to submit and only the creation call is made.
void DisplayModes_ResizeSwapChain(int width, int height) {
    if (GR_Device()) VertexBuilder_Submit();
    GR_CreateSwapChain(width, height);
}

// Both sides must be positive to count. On false the outputs are left untouched, so the caller's
// starting values survive.
bool DisplayModes_Pending(int* width, int* height) {
    const WindowInfo& info = Window_Info();
    if (info.pendingWidth <= 0 || info.pendingHeight <= 0) return false;
    *width = info.pendingWidth;
    *height = info.pendingHeight;
    return true;
}

// -1 marks "none", which DisplayModes_Pending turns down because it wants sizes above 0.
void DisplayModes_ClearPending() {
    Window_Info().pendingWidth = -1;
    Window_Info().pendingHeight = -1;
}

// Compares each given field with the current mode.
bool DisplayModes_Matches(int width, int height, int frequency, int depth) {
    platform::DisplayMode mode;
    // A mode that cannot be read matches nothing, even when no field was given.
    if (!platform::DisplayOutputs_Get().CurrentMode(&mode)) return false;
    // A value of 0 or less leaves its field out: (1920, 1080, 0, 0) tests the size alone and
    // passes at whatever refresh rate and depth are current.
    if (width > 0 && width != mode.width) return false;
    if (height > 0 && height != mode.height) return false;
    if (frequency > 0 && frequency != mode.refreshRate) return false;
    if (depth > 0 && depth != mode.bitsPerPixel) return false;
    return true;
}

// Once an edge is above 0 the stored values stay, so later changes of the outputs are not picked
// up. An empty list leaves both at 0 and the next call asks again.
void DisplayModes_ReadOutputs() {
    if (g_displayModes.outputRight > 0 || g_displayModes.outputBottom > 0) return;
    const std::vector<platform::WindowRect> rects = platform::WindowSystem_Get().DisplayRects();
    if (rects.empty()) return;
    g_displayModes.outputRight = rects[0].right;
    g_displayModes.outputBottom = rects[0].bottom;
}

void DisplayModes_BeforeDialog() {
    // A box shown over a desktop full-screen window may sit behind it: the
    // window steps aside and comes back with the focus.
    if (g_displayModes.fullscreenInEffect && platform::DialogHost_Get().Interactive())
        platform::WindowSystem_Get().SetMinimized(true);
}

void DisplayModes_ApplyPendingHook() {
    Display_ApplyPendingWindowSize();
    // The frame loop counts down after this call: mirror the count the
    // present will see.
    GR_Vsync().resetCountdown = Run_Pacing().displayResetCountdown - 1;
}

// The start-up hook found by DisplayModes_Install; null when there was none, which counts as a
// successful start.
bool (*g_displayModesPreviousInit)() = nullptr;

// The earlier hook runs first because the sizes are read from the device it may create. Its result
// is handed on unchanged, and the sync runs even after a failure, then falling back to
// GR_DisplaySize if there is no device.
bool DisplayModes_InitGraphics() {
    const bool started = g_displayModesPreviousInit ? g_displayModesPreviousInit() : true;
    Display_SyncFromDevice();
    return started;
}

// The mirrored countdown goes to 0 once the reset is done, so it no longer announces a reset to
// come.
void DisplayModes_ResetHook() {
    Display_Reset();
    GR_Vsync().resetCountdown = 0;
}

} // namespace

DisplayModeState& Display_State() {
    return g_displayModes;
}

// The back buffer is the source when there is a device, the renderer's display size otherwise. All
// three size pairs become equal. The windowed size is filled only while unknown, so a sync during
// full screen does not overwrite the size to return to.
void Display_SyncFromDevice() {
    int width = 0, height = 0;
    if (gpu::Device* device = GR_Device())
        device->BackBufferSize(&width, &height);
    else
        GR_DisplaySize(&width, &height);
    g_displayModes.backBufferWidth = g_displayModes.displayWidth = g_displayModes.windowAreaWidth = width;
    g_displayModes.backBufferHeight = g_displayModes.displayHeight = g_displayModes.windowAreaHeight = height;
    if (g_displayModes.windowedWidth <= 0) {
        g_displayModes.windowedWidth = width;
        g_displayModes.windowedHeight = height;
    }
}

// Settles the target size, switches the window, rebuilds the swap chain, then brings the screen
// target, window area and view into line. It runs to the end even when nothing changed, and always
// returns true.
bool Display_ApplyMode() {
    DisplayModeState& d = g_displayModes;
    if (d.backBufferWidth <= 0 || d.backBufferHeight <= 0) Display_SyncFromDevice();
    GR_Vsync().timingFailed = false;
    const bool fullscreen = Window_IsFullscreen();
    // Taken before the branches below alter fullscreenInEffect, which would hide that full screen
    // is being left.
    const bool leaving = !fullscreen && d.fullscreenInEffect;

    int pendingWidth = -1, pendingHeight = -1;
    bool pending = DisplayModes_Pending(&pendingWidth, &pendingHeight);
    // The size kept from before full screen stands in for a pending one. A size asked for
    // explicitly wins, but the kept one is dropped in both cases so that it is used at most once.
    if (!fullscreen && d.sizeBeforeFullscreenWidth > 0) {
        if (!pending) {
            pendingWidth = d.sizeBeforeFullscreenWidth;
            pendingHeight = d.sizeBeforeFullscreenHeight;
            pending = true;
        }
        d.sizeBeforeFullscreenWidth = d.sizeBeforeFullscreenHeight = -1;
    }

    const int targetWidth = pending ? pendingWidth : d.backBufferWidth;
    const int targetHeight = pending ? pendingHeight : d.backBufferHeight;
    // In the full-screen branch this only decides whether the resize is logged; the windowed
    // branch works it out again.
    bool unchanged = d.sizeUnchanged || (targetWidth == d.backBufferWidth && targetHeight == d.backBufferHeight);

    if (fullscreen) {
        d.fullscreenInEffect = true;
        d.sharedBytes[0] = 1;
        int screenWidth = 0, screenHeight = 0;
        DisplayModes_ScreenSize(&screenWidth, &screenHeight);
        // Full screen always takes the desktop's size. A pending size is not lost: it becomes the
        // windowed size used on the way back.
        d.backBufferWidth = d.displayWidth = screenWidth;
        d.backBufferHeight = d.displayHeight = screenHeight;
        if (pending) {
            d.windowedWidth = pendingWidth;
            d.windowedHeight = pendingHeight;
        }
        if (!unchanged) g_LogConsole->Output("Resizing fullscreen window...\n");
        // The window changes mode before the swap chain is built, so the chain is made for the
        // window as it will be shown.
        platform::WindowSystem_Get().SetFullscreen(true);
        DisplayModes_ResizeSwapChain(d.backBufferWidth, d.backBufferHeight);
    } else {
        if (leaving) {
            platform::WindowSystem_Get().SetFullscreen(false);
            d.fullscreenInEffect = false;
            d.sharedBytes[0] = 0;
            if (!pending && !unchanged) {
                d.displayWidth = d.windowedWidth;
                d.displayHeight = d.windowedHeight;
            }
        } else {
            // A window opened full screen leaves it here even when no reset
            // ever put full screen in effect.
            platform::WindowSystem_Get().SetFullscreen(false);
        }
        // A pending or restored size comes first, then the last windowed size. Storing it back
        // makes it the size for later resets without a request.
        const int width = pending ? pendingWidth : d.windowedWidth;
        const int height = pending ? pendingHeight : d.windowedHeight;
        d.windowedWidth = width;
        d.windowedHeight = height;
        // Leaving full screen counts as a change even if the sizes agree: a 1920x1080 window on a
        // 1920x1080 desktop must still be centred again.
        unchanged = width == d.backBufferWidth && height == d.backBufferHeight && !leaving;
        if (!unchanged) {
            d.displayWidth = d.backBufferWidth = width;
            d.displayHeight = d.backBufferHeight = height;
        }
        DisplayModes_ResizeSwapChain(d.backBufferWidth, d.backBufferHeight);
        // Centring is tied to a real change, so a reset at the same size leaves the window where
        // the player put it.
        if (!unchanged) {
            g_LogConsole->Output("Resizing window...\n");
            DisplayModes_Centre(width, height);
        }
    }

    d.sizeUnchanged = false;
    if (GR_Device()) GR_ResizeScreenTarget();
    // Comes after the display size is updated, because the window area is clamped to it; the other
    // way round a growing window would be held to the old size.
    Display_SetWindowArea(d.backBufferWidth, d.backBufferHeight);
    if (GR_Device()) GR_Clear(0, 1.0f, 0, 7);
    // Done last, since the size has now been used; left in place it would be applied again by the
    // next reset.
    DisplayModes_ClearPending();
    return true;
}

// Surfaces are released before the swap chain is rebuilt. Without a device the sizes and window
// are still updated, and the clearing and state work is skipped.
bool Display_Reset() {
    if (g_displayModesSurfaceRelease) g_displayModesSurfaceRelease();
    Display_ApplyMode();
    if (!GR_Device()) return true;
    GR_Clear(0, 1.0f, 0, 7);
    // The rebuilt device needs its render state again: new-mode games have the tracked states
    // applied, others get the default device state.
    if (Game_Header().newMode)
        RenderStates().ApplyAll();
    else
        Graphics_ResetDeviceState();
    return true;
}

// Resizes only the live window. The pending size is kept for Display_ApplyMode, which gives the
// back buffer the same size later. Full screen ignores it, as does a window that is not open.
void Display_ApplyPendingWindowSize() {
    int width = 0, height = 0;
    if (Window_IsFullscreen() || !DisplayModes_Pending(&width, &height)) return;
    platform::WindowSystem& ws = platform::WindowSystem_Get();
    if (!ws.IsOpen()) return;
    int clientWidth = 0, clientHeight = 0;
    ws.ClientSize(&clientWidth, &clientHeight);
    if (clientWidth != width || clientHeight != height) ws.SetClientSize(width, height);
    // Until the reset, the area stays clamped to the old display size: a window growing from
    // 800x600 to 1024x768 keeps an 800x600 area, while a shrinking one takes effect at once.
    Display_SetWindowArea(width, height);
}

// Clamps to the display size where that is known, and does nothing when the clamped area equals
// the current one. The new area is stored even without a device; only the viewport and view then
// wait.
void Display_SetWindowArea(int width, int height) {
    DisplayModeState& d = g_displayModes;
    if (d.displayWidth > 0 && width > d.displayWidth) width = d.displayWidth;
    if (d.displayHeight > 0 && height > d.displayHeight) height = d.displayHeight;
    if (width == d.windowAreaWidth && height == d.windowAreaHeight) return;
    d.windowAreaWidth = width;
    d.windowAreaHeight = height;
    if (!GR_Device()) return;
    // Vertices batched so far belong to the old viewport and view, so they must go out before
    // either changes.
    VertexBuilder_Submit();
    GR_SetViewport(0, 0, width, height);
    Graphics_SetDefaultView(0.0f, 0.0f, float(width), float(height), 0.0f);
}

void Display_GetWindowArea(int* width, int* height) {
    if (g_displayModes.windowAreaWidth <= 0) Display_SyncFromDevice();
    *width = g_displayModes.windowAreaWidth;
    *height = g_displayModes.windowAreaHeight;
}

// The range test comes first because shifting a 32-bit value by 32 or more is undefined. A request
// for 4 tests mask bit 0x10; an unsupported count stores 0 and does not look for a lower one.
void Display_SetMSAA(int samples) {
    // The mask has bit n set for a supported count of n samples.
    const bool supported = samples > 0 && samples < 32 && (GR_MSAASupportMask() & (1u << samples)) != 0;
    g_displayModes.msaaSamples = supported ? samples : 0;
    GR_SetMSAASamples(g_displayModes.msaaSamples);
}

void Display_SetVsync(bool on) {
    GR_Vsync().vsyncOption = on;
}

bool Display_SetAll(int width, int height, int frequency, int depth) {
    return DisplayModes_Matches(width, height, frequency, depth);
}
bool Display_TestAll(int width, int height, int frequency, int depth) {
    return DisplayModes_Matches(width, height, frequency, depth);
}
bool Display_SetSize(int width, int height) {
    return DisplayModes_Matches(width, height, 0, 0);
}
bool Display_SetFrequency(int frequency) {
    return DisplayModes_Matches(0, 0, frequency, 0);
}
bool Display_SetColourDepth(int depth) {
    return DisplayModes_Matches(0, 0, 0, depth);
}

int Display_GetColourDepth() {
    platform::DisplayMode mode;
    return platform::DisplayOutputs_Get().CurrentMode(&mode) ? mode.bitsPerPixel : -1;
}
int Display_GetFrequency() {
    platform::DisplayMode mode;
    return platform::DisplayOutputs_Get().CurrentMode(&mode) ? mode.refreshRate : -1;
}
// Returns 0 while no output has been reported; the same holds for the height.
int Display_GetOutputWidth() {
    DisplayModes_ReadOutputs();
    return g_displayModes.outputRight;
}
int Display_GetOutputHeight() {
    DisplayModes_ReadOutputs();
    return g_displayModes.outputBottom;
}
int Display_GetWidth() {
    if (g_displayModes.displayWidth <= 0) Display_SyncFromDevice();
    return g_displayModes.displayWidth;
}
int Display_GetHeight() {
    if (g_displayModes.displayHeight <= 0) Display_SyncFromDevice();
    return g_displayModes.displayHeight;
}
int Display_GetMouseX() {
    int x = 0, y = 0;
    platform::WindowSystem_Get().GlobalMouse(&x, &y);
    return x;
}
int Display_GetMouseY() {
    int x = 0, y = 0;
    platform::WindowSystem_Get().GlobalMouse(&x, &y);
    return y;
}
// Refreshes the stored focus byte on each call and stops there without focus. The warp takes
// client coordinates, so screen x 500 with the client origin at 300 becomes 200.
void Display_SetMousePos(int x, int y) {
    g_displayModes.sharedBytes[1] = Window_Info().focus ? 1 : 0;
    if (!g_displayModes.sharedBytes[1]) return;
    platform::WindowSystem& ws = platform::WindowSystem_Get();
    int originX = 0, originY = 0;
    ws.ClientOrigin(&originX, &originY);
    // Far-off positions stay at the int range's ends rather than wrap.
    const auto client = [](int at, int origin) {
        return int(std::clamp<int64_t>(int64_t(at) - origin, INT32_MIN, INT32_MAX));
    };
    ws.WarpMouse(client(x, originX), client(y, originY));
}

void Display_SetSurfaceRelease(void (*release)()) {
    g_displayModesSurfaceRelease = release;
}

// Works on a copy of the hooks, so those not named here are kept when it is written back. The test
// on initGraphics lets it run twice: otherwise the second run would store
// DisplayModes_InitGraphics as its own predecessor and start-up would call itself without end.
void DisplayModes_Install() {
    ShellHooks hooks = Shell_Hooks();
    if (hooks.initGraphics != DisplayModes_InitGraphics) {
        g_displayModesPreviousInit = hooks.initGraphics;
        hooks.initGraphics = DisplayModes_InitGraphics;
    }
    hooks.applyPendingWindowSize = DisplayModes_ApplyPendingHook;
    hooks.displayReset = DisplayModes_ResetHook;
    Shell_SetHooks(hooks);
    Display_SetBeforeDialogHook(DisplayModes_BeforeDialog);
}
