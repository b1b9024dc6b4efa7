#pragma once
// Surfaces (create, resize, free, targets, read-back, save, copy) and the
// textures and texture coordinates of sprites, fonts and page entries as
// built-ins; and the array results other families share.

#include <cstdint>

struct RValue;

// The result becomes a new array of count reals.
void Graphics_ReturnRealArray(RValue* result, int count, const double* values);

// The 8 texture-coordinate values of a texture value (a texture id, -1 or a
// page entry reference); a value that is none of them gives the plain row.
void Graphics_TextureUVs(intptr_t texture, double out[8]);

// The texture global scale (1 initially) that image decoding reads.
int Graphics_TextureGlobalScale();

// Surface sizes accepted by surface_resize.
constexpr int kSurfaceBuiltins_MaxSide = 8192;
