// The GUI layer's settings and the application surface's switches as the
// platform-service built-ins change them: they write the state the frame's
// passes read, and a change made while the GUI events run applies at once.
#include "render/display/DisplayModes.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/Textures.h"
#include "render/gui/GuiTransform.h"
#include "render/pipeline/DrawPipeline.h"
#include "render/surface/Surfaces.h"
#include "shell/services/RenderControls.h"
#include "platform/gpu/GpuDevice.h"

namespace {

void PipelineControls_Changed() {
    if (DrawPipeline_State().guiPass) Graphics_ApplyGUITransform();
}

void PipelineControls_SetGuiSize(int width, int height) {
    GUISettings& g = GUI_Settings();
    g = GUISettings{};
    g.width = width;
    g.height = height;
    PipelineControls_Changed();
}

void PipelineControls_SetGuiMaximise(int count, const float values[4]) {
    GUISettings& g = GUI_Settings();
    g = GUISettings{};
    g.maximise = true;
    if (count > 0) g.scaleX = values[0];
    if (count > 1) g.scaleY = values[1];
    if (count > 2) g.offsetX = values[2];
    if (count > 3) g.offsetY = values[3];
    PipelineControls_Changed();
}

// The GUI size when set, else the application surface's (the back buffer's
// before the first frame made one). A size of 0 counts as not set, as it
// does for drawing: the game reads the size its GUI is drawn at.
int PipelineControls_GuiSize(bool vertical) {
    const GUISettings& g = GUI_Settings();
    const int set = vertical ? g.height : g.width;
    if (set > 0) return set;
    const int surface = vertical ? Surface_AppHeight() : Surface_AppWidth();
    if (surface > 0) return surface;
    int width = 0, height = 0;
    GR_DisplaySize(&width, &height);
    return vertical ? height : width;
}

void PipelineControls_EnableAppSurface(bool on) {
    DrawPipelineState& state = DrawPipeline_State();
    if (state.appSurfaceRequested) {
        state.appSurfaceDefaultWidth = Surface_AppWidth();
        state.appSurfaceDefaultHeight = Surface_AppHeight();
    }
    state.appSurfaceRequested = on;
}

void PipelineControls_DeviceNames(std::string* vendor, std::string* renderer, std::string* version) {
    const gpu::Device* device = GR_Device();
    *vendor = device ? device->Vendor() : "";
    *renderer = device ? device->Renderer() : "";
    *version = device ? device->Version() : "";
}

} // namespace

void DrawPipeline_InstallControls() {
    RenderControls controls{};
    controls.setGuiSize = &PipelineControls_SetGuiSize;
    controls.setGuiMaximise = &PipelineControls_SetGuiMaximise;
    controls.guiWidth = [] { return PipelineControls_GuiSize(false); };
    controls.guiHeight = [] { return PipelineControls_GuiSize(true); };
    controls.enableAppSurface = &PipelineControls_EnableAppSurface;
    controls.appSurfaceEnabled = [] { return DrawPipeline_State().appSurfaceRequested; };
    controls.setAppSurfaceAutoDraw = [](bool on) { DrawPipeline_State().appSurfaceAutoDraw = on; };
    controls.fullscreenInEffect = [] { return Display_State().fullscreenInEffect; };
    controls.deviceNames = &PipelineControls_DeviceNames;
    Render_SetControls(controls);
}
