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

// Frame counting for measurements: while an observer is set, every present
// of a GL device waits for the frame to be drawn and passes on how many
// fragments it shaded since the previous present (an occlusion query over
// the whole frame, clears not counted). Null stops counting.
using GlFrameObserver = void (*)(uint64_t fragments, void* user);
void GlDevice_SetFrameObserver(GlFrameObserver observer, void* user);

} // namespace gpu
