#pragma once
// The "3D.." group: matrices and the scripts' matrix stack, GPU render and
// sampler state, state blocks as ds_maps, the eight lights and batch flushes.

#include "render/gpu/Matrix.h"

constexpr int kMatrixStackDepth = 50;

struct MatrixStack {
    Matrix entries[kMatrixStackDepth + 1];
    int depth = 0;
};

MatrixStack& GPU_MatrixStack();
// The matrix builders, draw_flush and draw_texture_flush always; the rest in
// layer mode only (which also makes the draw colour white and the stack's
// base the identity).
void GPU_RegisterFunctions();
