#pragma once
// The OpenGL 3.3 core device. It draws into the given SDL window's GL
// context; without a window it makes a hidden one of its own (SDL's
// offscreen driver runs on EGL), and without any SDL video an EGL
// surfaceless context with a framebuffer of its own as the back buffer.

#include "platform/gpu/GpuDevice.h"

#include <memory>

struct SDL_Window;

namespace gpu {

// Null when no OpenGL 3.3 core context (with clip control) can be made.
std::unique_ptr<Device> GlDevice_Create(SDL_Window* window, int width, int height);
// Why the last GlDevice_Create gave null: one line naming what was tried
// ("" after a success).
const char* GlDevice_LastFailure();
// The renderer string of the last device made ("llvmpipe ..."), for goldens.
const char* GlDevice_LastRenderer();

} // namespace gpu
