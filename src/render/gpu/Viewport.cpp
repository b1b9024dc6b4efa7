/*
 * Keeps the current viewport, the rectangle the view covers and that rectangle's bounds in world
 * coordinates. Setting the area or invalidating the bounds only raises a dirty flag.
 * Graphics_UpdateViewBounds does the work when it is next called, and Graphics_ViewBounds hands
 * back whatever was last worked out, so an update has to come before a read. The read-back and the
 * region copy submit the pending batch first, so that earlier drawing is in place.
 */
#include "render/gpu/Viewport.h"

#include "render/gpu/GpuCore.h"
#include "render/gpu/Matrix.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"

#include <cmath>
#include <cstdint>

namespace {

int s_viewport[4] = {0, 0, 0, 0};
ViewRect s_viewArea{0, 0, 0, 0};
ViewRect s_viewBounds{0, 0, 0, 0};
bool s_viewBoundsDirty = true;

// An edge of the view area as a whole number, truncated and held within
// +-1e9 so that widths stay in range; a NaN goes to -1e9 and leaves
// nothing in view.
int ViewEdge(float v) {
    // The test is negated so that a NaN, which fails every comparison, returns here and does not
    // reach the cast.
    if (!(v > -1e9f)) return -1000000000;
    if (!(v < 1e9f)) return 1000000000;
    return int(v);
}

// A world matrix a game set far off puts a corner past every int: it stays
// at the range's end.
int SaturatedCorner(float v) {
    if (!(v < 2147483648.0f)) return v != v ? 0 : INT32_MAX;
    if (v < -2147483648.0f) return INT32_MIN;
    return int(v);
}

} // namespace

// Records the numbers before looking for a device, so GR_CurrentViewport answers without one.
// Pending vertices are not submitted here; Graphics_SetViewport does that before it calls in.
void GR_SetViewport(int x, int y, int width, int height) {
    s_viewport[0] = x, s_viewport[1] = y, s_viewport[2] = width, s_viewport[3] = height;
    gpu::Device* device = GR_Device();
    if (!device) return;
    device->SetViewport(x, y, width, height);
    device->SetScissor(x, y, x + width, y + height);
}

void GR_CurrentViewport(int out[4]) {
    for (int i = 0; i < 4; i++) out[i] = s_viewport[i];
}

void Graphics_SetViewport(int x, int y, int width, int height) {
    if (!GR_Device()) return;
    VertexBuilder_Submit();
    GR_SetViewport(x, y, width, height);
}

void Graphics_SetViewAreaRect(float x, float y, float w, float h, float angle) {
    if (std::fabs(angle) < 0.001f) {
        // Truncation alone could cut off a partly covered pixel, so the edges are pushed out
        // first: x 10.5 with w 100 gives 9 and 111.
        s_viewArea.left = ViewEdge(x - 0.999f);
        s_viewArea.top = ViewEdge(y - 0.999f);
        s_viewArea.right = ViewEdge(x + w + 0.999f);
        s_viewArea.bottom = ViewEdge(y + h + 0.999f);
    } else {
        float a = angle * 0.017453292f;
        // The box around the rectangle turned about its centre: 200 by 100 at 90 degrees gives bw
        // near 100 and bh near 200, so from x 0 and y 0 it spans about 50 to 150 across and -50 to
        // 150 down.
        float c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a));
        float bw = c * w + s * h, bh = s * w + c * h;
        s_viewArea.left = ViewEdge(x + (w - bw) / 2.0f);
        s_viewArea.right = ViewEdge(x + (w + bw) / 2.0f);
        s_viewArea.top = ViewEdge(y + (h - bh) / 2.0f);
        s_viewArea.bottom = ViewEdge(y + (h + bh) / 2.0f);
    }
    s_viewBoundsDirty = true;
}

void Graphics_SetViewArea(const ViewRect& rect) {
    s_viewArea = rect;
    s_viewBoundsDirty = true;
}

const ViewRect& Graphics_ViewArea() {
    return s_viewArea;
}

void Graphics_InvalidateViewBounds() {
    s_viewBoundsDirty = true;
}

bool Graphics_ViewBoundsDirty() {
    return s_viewBoundsDirty;
}

void Graphics_UpdateViewBounds() {
    if (!s_viewBoundsDirty) return;
    Matrix m;
    GR_GetMatrix(MATRIX_WORLD, &m);
    Matrix inverse = m;
    // Inverts a copy, so m is still the world matrix if that fails. With a scale of 2 and an
    // offset of 100, view edges 0 and 640 become -50 and 270 in the world.
    if (Matrix_Invert(&inverse)) m = inverse;
    const float corners[4][2] = {{float(s_viewArea.left), float(s_viewArea.top)},
                                 {float(s_viewArea.right), float(s_viewArea.top)},
                                 {float(s_viewArea.right), float(s_viewArea.bottom)},
                                 {float(s_viewArea.left), float(s_viewArea.bottom)}};
    ViewRect bounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    bool unknown = false;
    for (const auto& corner : corners) {
        const float fx = corner[0] * m.m[0] + corner[1] * m.m[4] + m.m[12];
        const float fy = corner[0] * m.m[1] + corner[1] * m.m[5] + m.m[13];
        // Tested on the floats, because SaturatedCorner turns a NaN into 0.
        if (fx != fx || fy != fy) unknown = true;
        const int x = SaturatedCorner(fx);
        const int y = SaturatedCorner(fy);
        if (x < bounds.left) bounds.left = x;
        if (x > bounds.right) bounds.right = x;
        if (y < bounds.top) bounds.top = y;
        if (y > bounds.bottom) bounds.bottom = y;
    }
    // A matrix that is no number bounds nothing: cull nothing rather than
    // everything.
    if (unknown) bounds = ViewRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    s_viewBounds = bounds;
    s_viewBoundsDirty = false;
}

const ViewRect& Graphics_ViewBounds() {
    return s_viewBounds;
}

uint32_t* GR_ReadScreenRegion(int x, int y, int width, int height) {
    VertexBuilder_Submit();
    return GR_Texture_GrabRegion(GR_ScreenTarget(), x, y, width, height);
}

void Graphics_CopyTextureRegion(GR_Texture* destination, float x, float y, GR_Texture* source, float sx, float sy,
                                float w, float h) {
    VertexBuilder_Submit();
    if (!destination || !source) return;
    Matrix saved[5];
    for (int i = 0; i < 5; i++) GR_GetMatrix(i, &saved[i]);
    Graphics_SetDefaultView(0.0f, 0.0f, float(destination->width), float(destination->height), 0.0f);
    // Prepared before the sizes are read: u and v are fractions of the GPU texture's size when
    // there is one, which can differ from the size in source.
    GR_Texture_Prepare(source, true, -1);
    float sw = source->gpu ? float(source->gpu->desc.width) : float(source->width);
    float sh = source->gpu ? float(source->gpu->desc.height) : float(source->height);
    if (sw > 0.0f && sh > 0.0f) {
        struct CopyVertex {
            float u, v;
            uint32_t colour;
            float x, y, z;
        };
        float u0 = sx / sw, v0 = sy / sh, u1 = (sx + w) / sw, v1 = (sy + h) / sh;
        auto* quad = static_cast<CopyVertex*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, source, 24, 6));
        if (quad) {
            const uint32_t white = 0xFFFFFFFFu;
            quad[0] = {u0, v0, white, x, y, 0.0f};
            quad[1] = {u1, v0, white, x + w, y, 0.0f};
            quad[2] = {u1, v1, white, x + w, y + h, 0.0f};
            quad[3] = quad[2];
            quad[4] = {u0, v1, white, x, y + h, 0.0f};
            quad[5] = quad[0];
        }
    }
    // The quad goes out while the copy's own matrices are still set.
    VertexBuilder_Submit();
    GR_SetMatrix(MATRIX_VIEW, saved[MATRIX_VIEW]);
    GR_SetMatrix(MATRIX_PROJECTION, saved[MATRIX_PROJECTION]);
    GR_SetMatrix(MATRIX_WORLD, saved[MATRIX_WORLD]);
    int viewport[4];
    GR_CurrentViewport(viewport);
    GR_SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}
