// The GUI layer's settings and the application surface's switches belong to
// the renderer; until it draws a GUI layer and the application surface they
// are kept here, where the built-ins write them.
#include "net/platform/PlatformInternal.h"

PlatformGuiSettings& Platform_GuiSettings() {
    static PlatformGuiSettings settings;
    return settings;
}

PlatformSurfaceState& Platform_SurfaceState() {
    static PlatformSurfaceState state;
    return state;
}
