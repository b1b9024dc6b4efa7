// Buffers and GIF recording reach surfaces through this table, so that the
// renderer (an area above) can put its own surfaces behind them.
#include "data/buffer/RenderServices.h"

bool RenderDefault_SurfaceExists(int surface);
int RenderDefault_SurfaceWidth(int surface);
int RenderDefault_SurfaceHeight(int surface);
uint32_t* RenderDefault_ReadSurface(int surface, int x, int y, int width, int height);
bool RenderDefault_WriteSurface(int surface, const void* pixels, int x, int y, int width, int height);

namespace {

// The order must follow the fields of BufferSurfaceHooks. Width and height have the same
// signature, so swapping them would still compile.
const BufferSurfaceHooks kBufferSurfaces_Default = {
    &RenderDefault_SurfaceExists, &RenderDefault_SurfaceWidth, &RenderDefault_SurfaceHeight,
    &RenderDefault_ReadSurface, &RenderDefault_WriteSurface,
};

// The table is set up on first use, so hooks can be installed even while other files' static
// objects are being constructed.
BufferSurfaceHooks& BufferSurfaces_Current() {
    static BufferSurfaceHooks hooks = kBufferSurfaces_Default;
    return hooks;
}

} // namespace

// The table is copied, so the caller's need not outlive the call; null brings the defaults back.
// The functions below call its entries unchecked, so each must be filled in.
void BufferSurface_SetHooks(const BufferSurfaceHooks* hooks) {
    BufferSurfaces_Current() = hooks ? *hooks : kBufferSurfaces_Default;
}

bool BufferSurface_Exists(int surface) {
    return BufferSurfaces_Current().exists(surface);
}

int BufferSurface_Width(int surface) {
    return BufferSurfaces_Current().width(surface);
}

int BufferSurface_Height(int surface) {
    return BufferSurfaces_Current().height(surface);
}

// The caller owns the returned pixels; IBuffer::GetSurface frees them through MemoryManager.
uint32_t* BufferSurface_Read(int surface, int x, int y, int width, int height) {
    return BufferSurfaces_Current().readPixels(surface, x, y, width, height);
}

bool BufferSurface_Write(int surface, const void* pixels, int x, int y, int width, int height) {
    return BufferSurfaces_Current().writePixels(surface, pixels, x, y, width, height);
}
