#pragma once
// What the platform-service built-ins change and ask of the renderer: the
// GUI layer's size and scaling, the application surface's switches and the
// graphics device's names. The renderer installs the entries at start-up;
// until then they are null and the built-ins answer as a runner without
// graphics would (GUI width -1 falls back to nothing, no surface).

#include <string>

struct RenderControls {
    void (*setGuiSize)(int width, int height);
    // count of the given values (scale x, scale y, offset x, offset y), 0 to 4.
    void (*setGuiMaximise)(int count, const float values[4]);
    int (*guiWidth)();
    int (*guiHeight)();
    void (*enableAppSurface)(bool on);
    bool (*appSurfaceEnabled)();
    void (*setAppSurfaceAutoDraw)(bool on);
    // Whether the display is in full screen in fact (not only asked for).
    bool (*fullscreenInEffect)();
    // The graphics device's vendor, renderer and version texts.
    void (*deviceNames)(std::string* vendor, std::string* renderer, std::string* version);
};

const RenderControls& Render_Controls();
void Render_SetControls(const RenderControls& controls);
