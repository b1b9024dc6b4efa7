/*
 * Brings the graphics device up and down, brackets each frame, and presents it at the pace the
 * frame loop asks for. Start_Frame opens a scene on the screen target; End_Frame closes it, offers
 * the frame for capture, then either blits and presents it or, for a step that drew nothing, only
 * waits. The pacing state in s_vsync is shared by the frame loop's exchange, the present and the
 * blank wait, which falls back to other timing once waiting proves unreliable. Start-up and a
 * device reset both recreate the default textures and built-in shaders and mark the cached state
 * dirty, so a resource added to one path usually belongs in the other.
 */
#include "render/gpu/Display.h"

#include "shell/MainLoop.h"

#include "assets/image/PngWrite.h"
#include "core/base/Console.h"
#include "core/base/Timing.h"
#include "core/memory/MemoryManager.h"
#include "core/profiler/Profiler.h"
#include "data/misc/MiscServices.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/Matrix.h"
#include "render/gpu/RenderStates.h"
#include "render/gpu/StateCache.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"
#include "render/gpu/Viewport.h"
#include "world/variables/BuiltinVariableFamilies.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

VsyncState s_vsync;
// The size read back from the back buffer, or the requested size while there is no device. The
// blit and a device reset rely on it.
int s_swapWidth = 0, s_swapHeight = 0;
uint32_t s_displayFlags = 0;
uint32_t s_msaaMask = 0;
bool s_deviceReady = false;
int s_sceneOpen = 0;
int64_t s_presentDuration = 0;

int (*s_colourDepthQuery)() = nullptr;
std::string s_captureDir;
// Kept sorted, which GR_CaptureWithin needs to find the next listed frame.
std::set<uint32_t> s_captureFrames;
uint32_t s_captureCounter = 0;
bool s_captureHeld = false; // the splash's frames are not steps

// Equal read and write positions mean an empty ring, so the old samples can stay in place: they
// are overwritten before they are read again. The failure flag is left as it is.
void Display_EmptyRing() {
    s_vsync.slow = 0;
    s_vsync.write = 0;
    s_vsync.read = 0;
}

// Creates each parent in turn: "out/run" makes "out", then "out/run". A leading slash gives an
// empty prefix, which is skipped, and a folder that already exists counts as success.
bool Display_MakeFolders(const std::string& path) {
    std::string at;
    for (size_t i = 0; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/') {
            if (!at.empty() && mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
        // The slash joins the prefix only after the folder before it has been made.
        if (i < path.size()) at += path[i];
    }
    return true;
}

// Captures are numbered by step: a step that draws nothing (a room change)
// still takes its number, and a listed one is named as missing.
void Display_CaptureFrame(bool drawn) {
    // Returns before the counter moves, so held frames take no number.
    if (s_captureHeld) return;
    uint32_t frame = s_captureCounter++;
    if (s_captureDir.empty() || !s_captureFrames.count(frame)) return;
    // Struck off before the outcome is known, so a frame that fails below gets its own message and
    // is not also reported by GR_FinishCapture.
    s_captureFrames.erase(frame);
    if (!drawn) {
        g_LogConsole->Output("Capture: frame %u was not drawn (its step drew nothing)\n", frame);
        return;
    }
    GR_Texture* screen = GR_ScreenTarget();
    if (!screen) return;
    int w = int(screen->width), h = int(screen->height);
    uint32_t* pixels = GR_ReadScreenRegion(0, 0, w, h);
    if (!pixels) {
        g_LogConsole->Output("Capture: frame %u could not be read\n", frame);
        return;
    }
    // The window shows the colour without its alpha; so does the picture.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(pixels);
    for (size_t i = 3; i < size_t(w) * size_t(h) * 4; i += 4) bytes[i] = 0xFF;
    std::vector<uint8_t> png;
    bool encoded = PNG_Encode(bytes, w, h, &png);
    MemoryManager::Free(pixels);
    char name[64];
    std::snprintf(name, sizeof name, "/frame-%05u.png", frame);
    std::string path = s_captureDir + name;
    // The folder is made only once a picture has been encoded, so a run that captures nothing
    // leaves no folder behind.
    FILE* file = encoded && Display_MakeFolders(s_captureDir) ? std::fopen(path.c_str(), "wb") : nullptr;
    bool written = file && std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // Buffered data may reach the disk only on closing, so a failed close counts as a failed
    // write.
    if (file && std::fclose(file) != 0) written = false;
    if (!written) g_LogConsole->Output("Capture: could not write %s\n", path.c_str());
}

} // namespace

VsyncState& GR_Vsync() {
    return s_vsync;
}

uint32_t GR_MSAASupportMask() {
    return s_msaaMask;
}

// Starts afresh on every call, with the frame count back at 0. "shots:3,10" captures frames 3 and
// 10 into shots.
void GR_SetCapture(const char* spec) {
    s_captureDir.clear();
    s_captureFrames.clear();
    s_captureCounter = 0;
    if (!spec || !*spec) return;
    // Splits at the last colon, so the folder itself may contain colons: "a:b:3" means folder
    // "a:b" and frame 3.
    const char* colon = std::strrchr(spec, ':');
    if (!colon || colon == spec) {
        g_LogConsole->Output("RUNNER_CAPTURE: expected dir:frame,frame,... (ignored)\n");
        return;
    }
    std::string dir(spec, size_t(colon - spec));
    const char* at = colon + 1;
    while (*at) {
        char* end = nullptr;
        errno = 0;
        long long value = std::strtoll(at, &end, 10);
        // A number has to fit 32 unsigned bits and be followed by a comma or the end. A bad entry
        // is skipped alone: "1,x,3" keeps 1 and 3.
        if (end == at || errno != 0 || value < 0 || value > 0xFFFFFFFFll || (*end && *end != ',')) {
            const char* comma = std::strchr(at, ',');
            g_LogConsole->Output("RUNNER_CAPTURE: bad frame number \"%.*s\" ignored\n",
                                 int(comma ? comma - at : int(std::strlen(at))), at);
            if (!comma) break;
            at = comma + 1;
            continue;
        }
        s_captureFrames.insert(uint32_t(value));
        at = *end ? end + 1 : end;
    }
    s_captureDir = dir;
}

void GR_ExchangePacing(FramePacing* pacing) {
    // What the frame loop decided, for this frame's present.
    s_vsync.interval = pacing->swapInterval;
    // The blank wait divides by this rate, so a target of zero or less becomes 60.
    s_vsync.targetFrameRate = int(pacing->targetFps > 0 ? pacing->targetFps : 60);
    // What the next decision reads of the display: a device that has not
    // failed blank timing paces by the blank; otherwise the loop sleeps.
    pacing->vsyncSupported =
        GR_Device() && GR_Device()->HasVerticalBlank() && !s_vsync.sleepTiming && !s_vsync.timingFailed;
    pacing->refreshRate = double(s_vsync.refreshRate);
    pacing->vsync = s_vsync.vsyncOption;
}

uint32_t GR_CaptureFrameCounter() {
    return s_captureCounter;
}

// With the counter at 10 and frame 12 listed, the answer is true for 2 and false for 1. The
// subtraction cannot wrap, as lower_bound yields no frame below the counter.
bool GR_CaptureWithin(uint32_t frames) {
    if (s_captureDir.empty()) return false;
    const auto next = s_captureFrames.lower_bound(s_captureCounter);
    return next != s_captureFrames.end() && *next - s_captureCounter <= frames;
}

void GR_HoldCapture(bool held) {
    s_captureHeld = held;
}

// What is left in the list are frames whose number the counter never reached, because
// Display_CaptureFrame removes each listed frame when its turn comes.
void GR_FinishCapture() {
    if (!s_captureDir.empty())
        for (uint32_t frame : s_captureFrames)
            g_LogConsole->Output("Capture: frame %u was never drawn (the run ended after %u frames)\n", frame,
                                 s_captureCounter);
    s_captureFrames.clear();
}

// Returns false only if the device cannot be made and a failure text exists. Without a text it
// returns true with no device, so later code must still check GR_Device().
bool GR_CreateDeviceAndSwapChain(int width, int height, uint32_t flags) {
    s_vsync.vsyncOption = (flags & 2) != 0;
    s_displayFlags = flags;
    // A second start-up lets go of everything the first one made.
    if (GR_Device()) GR_ReleaseDevice();
    if (!GR_MakeDevice()) {
        // No graphics at all (no usable GL driver): one line and the start ends.
        if (*GR_DeviceFailure()) {
            std::fprintf(stderr, "Graphics: %s\n", GR_DeviceFailure());
            return false;
        }
        GR_REPORT(gpu::kFailed, "");
        return true; // start-up goes on without a device
    }
    gpu::Device* device = GR_Device();
    Window_SetDevicePointer(device);
    GR_CreateSwapChain(width, height);
    // The size limit is set before the first textures are created.
    GR_SetMaxTextureSize(device->MaxTextureSize());
    GR_CreateDefaultTextures();
    GR_CreateBuiltinShaders();
    // A new device knows nothing of the cached state, so it is marked dirty to be sent again.
    StateCache().MarkDirty(0x7FFF);
    s_deviceReady = true;
    GR_SetDefaultInterpolation((flags & 8) != 0);
    s_msaaMask = device->MsaaSupportMask() & 0x10114; // counts 2, 4, 8, 16
    // display_aa tells the game the levels 2, 4 and 8 as their sum.
    int levels = 0;
    // Support for 2 and 4 gives 6, and for all three 14. A count of 16 stays in the mask but is
    // not part of the sum.
    for (int count : {2, 4, 8})
        if (s_msaaMask & (1u << count)) levels += count;
    Variable_DisplayState().antiAliasLevels = levels;
    return true;
}

void GR_SetColourDepthQuery(int (*query)()) {
    s_colourDepthQuery = query;
}

bool GR_D3D_Init(int width, int height, uint32_t flags) {
    int depth = s_colourDepthQuery ? s_colourDepthQuery() : 32;
    if (depth != 16 && depth != 32) {
        GR_ShowMessage("This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please change this in "
                       "your display properties and run again.");
        return false;
    }
    // The result is only kept for the return: the matrix, render state and view setup below runs
    // even when no device came up.
    bool result = GR_CreateDeviceAndSwapChain(width, height, flags);
    Matrix identity;
    Matrix_SetIdentity(&identity);
    GR_SetMatrix(MATRIX_WORLD, identity);
    StateCache_ConnectRenderStates();
    RenderStates().EmptyStack();
    RenderStates().SetDefaults();
    Graphics_ResetDeviceState();
    GR_Clear(0, 1.0f, 0, 3);
    // The requested size serves for the default view when there is no device; otherwise the actual
    // back buffer size replaces it.
    int bw = width, bh = height;
    if (GR_Device()) {
        VertexBuilder_Submit();
        GR_Device()->BackBufferSize(&bw, &bh);
        GR_SetViewport(0, 0, bw, bh);
    }
    Graphics_SetDefaultView(0.0f, 0.0f, float(bw), float(bh), 0.0f);
    const char* capture = std::getenv("RUNNER_CAPTURE");
    GR_SetCapture(capture);
    return result;
}

// With a device the size is read back after the resize, so the display size follows what the back
// buffer really has.
void GR_CreateSwapChain(int width, int height) {
    if (gpu::Device* device = GR_Device()) {
        device->ResizeBackBuffer(width, height);
        device->BackBufferSize(&s_swapWidth, &s_swapHeight);
    } else {
        s_swapWidth = width;
        s_swapHeight = height;
    }
    GR_SetDisplaySize(s_swapWidth, s_swapHeight);
}

void GR_BlitScreenTarget() {
    GR_Texture* screen = GR_ScreenTarget();
    if (!GR_Device() || !screen) return;
    if (GR_ScreenTargetIsWindow()) {
        // The frame is in the window already. A back buffer resized under it
        // takes a screen target of its size from the next frame on.
        int bw = 0, bh = 0;
        GR_Device()->BackBufferSize(&bw, &bh);
        if (uint32_t(bw) != screen->width || uint32_t(bh) != screen->height) GR_ResizeScreenTarget();
        return;
    }
    // Targets, matrices and cached state are put aside here and brought back at the end, so the
    // blit does not disturb the next frame's drawing.
    GR_PushRenderTargets();
    for (int i = 0; i < 4; i++) GR_SetRenderTarget(i, nullptr);
    Matrix saved[3], identity;
    for (int i = 0; i < 3; i++) GR_GetMatrix(i, &saved[i]);
    Matrix_SetIdentity(&identity);
    // With all three matrices at identity, the quad's corners from -1 to 1 are clip coordinates
    // and fill the viewport.
    GR_SetMatrices(&identity, &identity, &identity);
    D3DStateCache& cache = StateCache();
    // Blending goes off before the save, so the saved state holds it off as well. That is why it
    // is switched on explicitly after the restore.
    cache.Values().blendEnable = false;
    cache.Save();
    StateCacheValues& v = cache.Values();
    v.colourWriteMask = 15;
    v.alphaTest = false;
    v.cullMode = 0;
    v.depthTest = false;
    cache.MarkDirty(0x3FFEu);
    int viewport[4];
    GR_CurrentViewport(viewport);
    GR_SetViewport(0, 0, s_swapWidth, s_swapHeight);
    struct BlitVertex {
        float u, v;
        uint32_t colour;
        float x, y, z;
    };
    // The stride of 24 is the size of BlitVertex: two floats, a 32-bit colour and three floats.
    // The four corners form a strip of two triangles.
    auto* quad = static_cast<BlitVertex*>(VertexBuilder_AllocVerts(PR_TRIANGLESTRIP, screen, 24, 4));
    if (quad) {
        // Texture row 0 is paired with y = 1, the top of the window, so the picture stands
        // upright. White leaves its colours unchanged.
        quad[0] = {0, 1, 0xFFFFFFFFu, -1, -1, 0};
        quad[1] = {0, 0, 0xFFFFFFFFu, -1, 1, 0};
        quad[2] = {1, 1, 0xFFFFFFFFu, 1, -1, 0};
        quad[3] = {1, 0, 0xFFFFFFFFu, 1, 1, 0};
    }
    // The quad has to be drawn while the blit's matrices and states still hold, hence before they
    // are restored.
    VertexBuilder_Submit();
    GR_SetMatrices(&saved[MATRIX_WORLD], &saved[MATRIX_VIEW], &saved[MATRIX_PROJECTION]);
    cache.Restore();
    cache.Values().blendEnable = true;
    cache.MarkDirty(kStateCacheBlendBit);
    GR_SetViewport(0, 0, s_swapWidth, s_swapHeight);
    (void)viewport;
    GR_PopRenderTargets();
}

void GR_PresentFrame() {
    GR_BlitScreenTarget();
    GR_Present();
    if (gpu::Device* device = GR_Device()) {
        float rate = device->DisplayRefreshRate();
        // Read again after each present, as the window may move to another display. An unknown
        // rate becomes 60, which keeps the refresh period finite.
        s_vsync.refreshRate = rate > 0.0f ? rate : 60.0f;
    }
}

void GR_Present() {
    // Cleared first, so a frame that does not wait has nothing taken off its present duration in
    // End_Frame.
    s_vsync.lastWait = 0;
    if (s_vsync.resetCountdown == 1) return;
    int sync;
    gpu::Device* device = GR_Device();
    // A device that cannot wait for the blank itself leaves it to the swap.
    if (device && device->HasVerticalBlank() && !s_vsync.sleepTiming && !s_vsync.timingFailed) {
        int64_t start = Timing_Time();
        bool notWaited = GR_WaitForVsync();
        s_vsync.lastWait = Timing_Time() - start;
        // The swap syncs after a wait, and also for a late frame that skipped it; only an interval
        // of 0 presents at once.
        sync = !notWaited ? 1 : (s_vsync.interval != 0 ? 1 : 0);
    } else {
        sync = s_vsync.vsyncOption ? 1 : 0;
    }
    if (!device) return;
    int32_t code = device->Present(sync);
    // A lost device is rebuilt on the spot, and this frame is not presented again.
    if (code == gpu::kDeviceRemoved || code == gpu::kDeviceReset) {
        GR_REPORT(code, "");
        GR_ResetDevice();
    } else if (code == gpu::kInvalidCall) {
        // The swap chain is the window's own here: nothing to rebuild.
    } else if (code < 0) {
        GR_REPORT(code, "");
    }
}

// Returns true when it did not wait because the interval is off or the frame is already late.
// Times are in microseconds. Each call moves lastBlank, so it must run once per frame or the carry
// would count a frame twice.
bool GR_WaitForVsync() {
    VsyncState& v = s_vsync;
    int64_t previous = v.lastBlank;
    int64_t now = Timing_Time();
    // On the first call there is no earlier blank: now stands in for it, and previous stays
    // negative so the carry is left alone.
    if (v.lastBlank < 0) v.lastBlank = now;
    float refreshPeriod = 1000000.0f / v.refreshRate;
    int64_t framePeriod = int64_t(1000000.0 / double(v.targetFrameRate > 0 ? v.targetFrameRate : 60));
    bool result;
    if (v.resetCountdown == 1) {
        result = false;
    } else if (v.interval <= 0) {
        result = true;
    } else if (now - v.lastBlank - v.carry >= framePeriod) {
        // The frame has used up its period, corrected by the carry; waiting for another blank
        // would only make it later.
        result = true;
    } else {
        // Sleeps until about 0.9 of a refresh before the frame is due, then lets the blank wait do
        // the rest. For 30 fps at 60 Hz, with 5000 already gone and no carry: 33333 - 15000 - 5000
        // = 13333. It wakes 18333 after the last blank, past the one at 16667 and in time for the
        // one at 33333.
        float s = float(framePeriod) - 0.9f * refreshPeriod - float(now - v.lastBlank) + float(v.carry);
        int64_t sleep = int64_t(s);
        // Negative when less than the margin is left, as is usual at one refresh per frame; then
        // only the blank wait remains.
        if (sleep < 0) sleep = 0;
        if (sleep > 1000000) sleep = 1000000;
        Timing_Sleep(sleep, false);
        gpu::Device* device = GR_Device();
        int64_t start = Timing_Time();
        if (!device || !device->WaitForVerticalBlank()) {
            g_LogConsole->Output(
                "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n");
            v.timingFailed = true;
            Display_EmptyRing();
        } else {
            int64_t d = Timing_Time() - start;
            // A wait for the next blank should not outlast one refresh. At 60 Hz anything above
            // about 18333 counts as slow.
            float slowLimit = 1.1f * refreshPeriod;
            int next = (v.write + 1) % 60;
            // One slot stays free to tell a full ring from an empty one, so it holds the last 59
            // waits. When full, the oldest leaves and takes its share of the slow count along.
            if (next == v.read) {
                if (float(v.ring[v.read]) > slowLimit) v.slow--;
                v.read = (v.read + 1) % 60;
            }
            v.ring[v.write] = d;
            if (float(d) > slowLimit) v.slow++;
            v.write = next;
            // Ten slow waits among those held end blank timing; a few scattered ones do not.
            if (v.slow >= 10) {
                g_LogConsole->Output("Vsync wait times out of bounds - reverting to sleep based timing\n");
                v.timingFailed = true;
                Display_EmptyRing();
            }
        }
        result = false;
    }
    int64_t end = Timing_Time();
    v.lastBlank = end;
    if (previous >= 0) {
        // A short frame raises the carry and lengthens the next sleep, and a long one does the
        // reverse. At 60 fps a frame of 16000 adds 666.
        v.carry += framePeriod - (end - previous);
        int64_t limit = int64_t(refreshPeriod);
        // Held within one refresh either way, so a long stall is not made up by a run of hurried
        // frames: one of 100000 at 60 fps leaves about -16666, not -83334.
        if (v.carry >= limit) v.carry = limit;
        if (v.carry <= -limit) v.carry = -limit;
    }
    return result;
}

namespace {
void (*s_deviceObjectsGone)() = nullptr;
} // namespace

void GR_SetDeviceObjectsGoneListener(void (*listener)()) {
    s_deviceObjectsGone = listener;
}

// Everything made on the old device goes first, then a new device gets the recorded back buffer
// size, the default textures and shaders, and the render states. If no device can be made it stops
// there, with the window's device pointer already cleared.
void GR_ResetDevice() {
    if (s_deviceObjectsGone) s_deviceObjectsGone();
    StateCache().Release();
    VertexBuilder_ReleaseAll();
    GR_Texture_ReleaseAllGPU();
    GR_FreeDefaultTextures();
    s_deviceReady = false;
    Window_SetDevicePointer(nullptr);
    if (!GR_MakeDevice()) return;
    gpu::Device* device = GR_Device();
    Window_SetDevicePointer(device);
    device->ResizeBackBuffer(s_swapWidth, s_swapHeight);
    GR_CreateDefaultTextures();
    GR_CreateBuiltinShaders();
    StateCache().MarkDirty(0x7FFF);
    s_deviceReady = true;
    RenderStates().ApplyAll();
    int viewport[4];
    // The current viewport is set again because the new device has not received it.
    GR_CurrentViewport(viewport);
    GR_SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void GR_ReleaseDevice() {
    if (s_deviceObjectsGone) s_deviceObjectsGone();
    GR_FreeDefaultTextures();
    VertexBuilder_ReleaseAll();
    StateCache().Release();
    GR_Texture_ReleaseAllGPU();
    s_deviceReady = false;
    Window_SetDevicePointer(nullptr);
    // The device goes last, after the objects that were made on it.
    GR_DropDevice();
}

void Graphics_Shutdown() {
    GR_FinishCapture();
    // The scene is dropped without Graphics_EndScene, so vertices still pending are not drawn.
    s_sceneOpen = 0;
    GR_ReleaseDevice();
}

uint32_t GR_GetPixel(int x, int y) {
    uint32_t* block = GR_ReadScreenRegion(x, y, 1, 1);
    // An unreadable pixel gives 0, which a caller cannot tell from a pixel whose value is 0.
    if (!block) return 0;
    uint32_t pixel = block[0];
    MemoryManager::Free(block);
    return pixel;
}

// A second call while a scene is open does nothing, so the bound target is not reset in mid-frame.
void Graphics_BeginScene() {
    if (s_sceneOpen || !GR_Device()) return;
    GR_BindWhiteToAllStages();
    GR_SetRenderTarget(0, GR_ScreenTarget());
    s_sceneOpen = 1;
}

void Graphics_EndScene() {
    if (!s_sceneOpen) return;
    if (GR_Device()) {
        // Pending vertices are drawn before the vertex builder ends its frame.
        VertexBuilder_Submit();
        VertexBuilder_EndFrame();
    }
    // Cleared even if the device has gone since the scene began, so the next frame can open a
    // scene again.
    s_sceneOpen = 0;
}

bool Graphics_SceneOpen() {
    return s_sceneOpen != 0;
}

int64_t Graphics_LastPresentDuration() {
    return s_presentDuration;
}

bool Start_Frame() {
    if (!GR_Device()) return false;
    const ProfileScope profile(kSectionStartFrame);
    Graphics_BeginScene();
    return true;
}

bool End_Frame(bool drawn) {
    if (!GR_Device()) return false;
    const ProfileScope profile(kSectionEndFrame);
    Graphics_EndScene();
    // Comes after the scene has ended, so the picture holds its last vertices, and before the
    // present.
    Display_CaptureFrame(drawn);
    if (drawn) {
        int64_t start = Timing_Time();
        GR_PresentFrame();
        // Covers the blit and the swap without the blank wait: 18000 in all with 15000 spent
        // waiting gives 3000.
        s_presentDuration = Timing_Time() - start - s_vsync.lastWait;
    } else {
        // A step that drew nothing still waits, so it does not run ahead of the drawn ones.
        GR_WaitForVsync();
        s_presentDuration = 0;
    }
    return true;
}
