// Until the renderer installs its surfaces (BufferSurface_SetHooks) there
// are none: buffers and GIF recording are told no surface exists.
#include "data/buffer/RenderServices.h"

bool RenderDefault_SurfaceExists(int) {
    return false;
}

int RenderDefault_SurfaceWidth(int) {
    return -1;
}

int RenderDefault_SurfaceHeight(int) {
    return -1;
}

uint32_t* RenderDefault_ReadSurface(int, int, int, int, int) {
    return nullptr;
}

bool RenderDefault_WriteSurface(int, const void*, int, int, int, int) {
    return false;
}
