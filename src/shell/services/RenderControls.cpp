/*
 * Keeps the renderer's table by value.
 */
#include "shell/services/RenderControls.h"

namespace {
RenderControls s_renderControls{};
} // namespace

const RenderControls& Render_Controls() {
    return s_renderControls;
}

void Render_SetControls(const RenderControls& controls) {
    // Overwrites every entry, including with those passed as null.
    s_renderControls = controls;
}
