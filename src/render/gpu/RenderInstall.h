#pragma once
// Puts the GPU renderer in place: the shell's graphics start-up, frame
// bracket and shutdown and the step's render-state re-apply. (The assets'
// VertexBuilder_Flush reaches the batch once the draw back end that
// implements RenderServices on this renderer is installed.)

#include "render/gpu/GpuCore.h"

// factory null: the OpenGL device on the main window (or a hidden one).
void Render_InstallGpu(GR_DeviceFactory factory = nullptr);
