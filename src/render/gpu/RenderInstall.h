#pragma once
// Puts the GPU renderer in place: the shell's graphics start-up, frame
// bracket and shutdown, the step's render-state re-apply, and the assets'
// render seam (texture table and drawing, VertexBuilder_Flush to the batch).

#include "render/gpu/GpuCore.h"

// factory null: the OpenGL device on the main window (or a hidden one).
void Render_Install(GR_DeviceFactory factory = nullptr);
