#include "render/gpu/RenderInstall.h"

#include "assets/background/Background.h"
#include "assets/datafile/DataFileLoader.h"
#include "assets/header/GameHeader.h"
#include "assets/options/Options.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/base/Console.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/NullDevice.h"
#include "platform/gpu/RasterGate.h"
#include "platform/WindowSystem.h"
#include "render/builtins/GraphicsRegistration.h"
#include "render/camera/CameraRender.h"
#include "render/display/DebugOverlay.h"
#include "render/display/DisplayModes.h"
#include "render/display/SplashDrawing.h"
#include "render/draw/DrawPrimitives.h"
#include "render/font/FontInstall.h"
#include "render/gpu/Display.h"
#include "render/gpu/RenderStates.h"
#include "render/gpu/StateCache.h"
#include "render/gpu/VertexBuilder.h"
#include "render/shader/ShaderInstall.h"
#include "render/pipeline/DrawPipeline.h"
#include "render/draw/DrawState.h"
#include "render/texture/GpuRenderServices.h"
#include "render/texture/TextureTable.h"
#include "shell/MainLoop.h"
#include "shell/services/ShellHooks.h"
#include "world/motion/MotionGrid.h"
#include "world/room/RoomRun.h"
#include "world/step/WorldStep.h"

#include <cstdlib>
#include <string>

namespace {

int s_installWidth = 640, s_installHeight = 480;

// The options may ask for a display mode; a code outside its table leaves
// that part of the mode as it is.
void RenderInstall_SetDisplayMode() {
    const GameOptionsRecord& options = Game_Options();
    if (!options.setDisplayMode) return;
    int width = 0, height = 0;
    if (!Options_Resolution(options.resolution, &width, &height)) width = height = 0;
    Display_SetAll(width, height, Options_Frequency(options.frequency),
                   Options_ColourDepth(options.colourDepth));
}

bool RenderInstall_InitGraphics() {
    const GameHeader& header = Game_Header();
    int width = header.windowWidth ? int(header.windowWidth) : 640;
    int height = header.windowHeight ? int(header.windowHeight) : 480;
    if (platform::WindowSystem_NativeHandle()) {
        platform::WindowSystem_Get().ClientSize(&width, &height);
    }
    s_installWidth = width, s_installHeight = height;
    GR_SetColourDepthQuery(platform::WindowSystem_NativeHandle()
                               ? [] { return platform::WindowSystem_Get().ColourDepth(); }
                               : static_cast<int (*)()>(nullptr));
    StateCache().SetNewFormat(header.newMode);
    Graphics_InitDraw();
    RenderInstall_SetDisplayMode();
    g_StartupConsole->Output("GR_D3D_Init()\n");
    // The graphics start with an empty texture table, whatever came before.
    render::Texture_ClearTable();
    const bool started = GR_D3D_Init(width, height, header.infoFlags);
    GR_ExchangePacing(&Run_Pacing());
    if (!started) return false;
    // Assets that own bitmaps get their textures now that the device
    // exists; those of the data file draw from their texture pages.
    g_StartupConsole->Output("Background_InitTextures()\n");
    Background_InitTextures();
    g_StartupConsole->Output("Sprite_InitTextures()\n");
    Sprite_InitTextures();
    return true;
}

// Under RUNNER_GPU=capture the frames this many before a captured one are
// drawn too, so that what is drawn over several frames is there as in a
// whole run.
constexpr uint32_t kRasterLeadFrames = 30;

// RUNNER_GPU picks the device: "gl" (the default), "null" (every step and
// draw call runs, nothing is rasterised) or "capture" (the GL device, which
// rasterises only the frames up to those RUNNER_CAPTURE writes).
std::string RenderInstall_GpuMode() {
    const char* choice = std::getenv("RUNNER_GPU");
    return choice ? choice : "gl";
}

std::unique_ptr<gpu::Device> RenderInstall_MakeDevice() {
    const std::string mode = RenderInstall_GpuMode();
    if (mode == "null") {
        auto device = std::make_unique<gpu::NullDevice>(nullptr, s_installWidth, s_installHeight);
        device->SetRecording(false);
        device->SetKeepPixels(false);
        return device;
    }
    if (mode != "gl" && mode != "capture")
        g_LogConsole->Output("RUNNER_GPU: expected gl, null or capture; \"%s\" ignored\n", mode.c_str());
    auto device = gpu::GlDevice_Create(platform::WindowSystem_NativeHandle(), s_installWidth, s_installHeight);
    if (!device) GR_SetDeviceFailure(gpu::GlDevice_LastFailure());
    if (mode != "capture" || !device) return device;
    return std::make_unique<gpu::RasterGate>(std::move(device));
}

// After each frame: the gate opens for the frames leading to a capture.
void RenderInstall_SetGate() {
    if (auto* gate = dynamic_cast<gpu::RasterGate*>(GR_Device())) gate->SetOpen(GR_CaptureWithin(kRasterLeadFrames));
}

// A game's start: its draw colour and texture interpolation. Older data
// files start from the options' colour too, as a restart puts it back.
void RenderInstall_ResetRunState() {
    const GameHeader& header = Game_Header();
    Graphics_SetColour(Options_DrawColour());
    Graphics_SetInterpolation((header.infoFlags & kHeaderInterpolate) != 0);
}

// The states as loaded become the base of the GPU state stack, which every
// start at the first room goes back to.
bool RenderInstall_PushBaseState() {
    RenderStates().PushState();
    return true;
}

void RenderInstall_ResetStateStack() {
    RenderStates().PopState();
    RenderStates().PushState();
}

// mp_grid_draw fills each cell in one colour at all four corners.
void RenderInstall_DrawGridCell(float x1, float y1, float x2, float y2, uint32_t colour) {
    Graphics_DrawRectangleGradient(x1, y1, x2, y2, colour, colour, colour, colour, false);
}

// The end of a game takes the GPU states back to their defaults.
void RenderInstall_GameEnded() {
    RenderStates().SetDefaults();
}

} // namespace

void Render_Install(GR_DeviceFactory factory) {
    // Only the null device of the default factory draws into no window; a
    // factory of the caller's own keeps the GL-capable window.
    const bool defaultFactory = !factory;
    if (!factory) factory = &RenderInstall_MakeDevice;
    GR_SetDeviceFactory(std::move(factory));
    ShellHooks hooks = Shell_Hooks();
    hooks.windowNeedsGl = nullptr;
    if (defaultFactory) hooks.windowNeedsGl = [] { return RenderInstall_GpuMode() != "null"; };
    hooks.initGraphics = &RenderInstall_InitGraphics;
    hooks.startFrame = [] {
        GR_ExchangePacing(&Run_Pacing());
        Start_Frame();
    };
    hooks.endFrame = [](bool drawn) {
        End_Frame(drawn);
        RenderInstall_SetGate();
    };
    hooks.texturesFreeAll = [] { render::Texture_FreeAll(); };
    hooks.graphicsShutdown = [] { Graphics_Shutdown(); };
    hooks.registerGraphics = &Graphics_RegisterFunctions;
    hooks.drawSplash = &Platform_DrawSplash;
    hooks.runStateReset = &RenderInstall_ResetRunState;
    Shell_SetHooks(hooks);
    DataFile_SetPrepareStep(PrepareStep::Graphics, &RenderInstall_PushBaseState);
    RoomRunHooks room = RoomRun_Hooks();
    room.resetGpuStateStack = &RenderInstall_ResetStateStack;
    RoomRun_SetHooks(room);
    RoomRun_AddListener(RoomRunEvent::GameEnded, &RenderInstall_GameEnded);
    StepHooks step = WorldStep_Hooks();
    step.applyRenderStates = [] { RenderStates().ApplyAll(); };
    WorldStep_SetHooks(step);
    Grid_SetDrawHook(&RenderInstall_DrawGridCell);
    GpuRenderServices_Install();
    RenderCamera_Install();
    DrawPipeline_Install();
    Render_InstallShaders();
    // The FONT reader and the registry behind the font built-ins; then the
    // display layer's places in the frame, which wrap the graphics start-up
    // and the frame hooks set above: the deferred reset, the overlay and
    // the markers.
    Font_Install();
    DisplayModes_Install();
    DebugOverlay_Install();
}
