/*
 * Keeps the view, projection and world matrices and derives world-view and world-view-projection
 * from them. With a device present, both setters submit the vertex builder first, then change the
 * matrices, mark the state cache's matrix bit and raise the generation; without one they do
 * nothing. Graphics_SetDefaultView records the view area, finds or builds the two matrices for it
 * and hands them to GR_SetMatrices.
 */
#include "render/gpu/Matrix.h"

#include "render/gpu/GpuCore.h"
#include "render/gpu/RenderStates.h"
#include "render/gpu/StateCache.h"
#include "render/gpu/Viewport.h"
#include "render/gpu/VertexBuilder.h"

#include <cmath>
#include <cstring>

namespace {

Matrix s_matrices[5] = {
    {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}, {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}, {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
DefaultViewArea s_defaultViewArea{};
ProjectionInfo s_projectionInfo{true, 1.0f, 32000.0f};
// The default views built last, keyed by everything they are built from: a
// surface target sets its view and the reset restores the room's, so two
// views alternate.
struct BuiltView {
    // False in a zeroed slot, so an unused entry cannot match, not even a request made of zeros.
    bool valid;
    float x, y, w, h, angle;
    bool perspective, flip;
    Matrix view, projection;
    ProjectionInfo info;
};
BuiltView s_builtViews[2] = {};
// The slot to overwrite next, moved on by builds and not by hits: after views A and B, a third
// view replaces A even if A was the last one used.
int s_builtNext = 0;
// Counts changes, so that a user shader set earlier takes the new matrices
// at its next draw.
uint64_t s_matrixGeneration = 1;

void Matrix_RecomputeDerived() {
    // World-view has to come first, as the second product reads it.
    Matrix_Multiply(&s_matrices[MATRIX_WORLD_VIEW], s_matrices[MATRIX_WORLD], s_matrices[MATRIX_VIEW]);
    Matrix_Multiply(&s_matrices[MATRIX_WORLD_VIEW_PROJECTION], s_matrices[MATRIX_WORLD_VIEW],
                    s_matrices[MATRIX_PROJECTION]);
}

} // namespace

void GR_GetMatrix(int index, Matrix* out) {
    if (index < 0 || index > 4) return;
    *out = s_matrices[index];
}

void GR_SetMatrix(int index, const Matrix& matrix) {
    if (!GR_Device() || index < 0 || index > 4) return;
    // Submitted before the change, so that vertices already gathered still go out under the old
    // matrices.
    VertexBuilder_Submit();
    s_matrices[index] = matrix;
    Matrix_RecomputeDerived();
    if (index == MATRIX_WORLD) Graphics_InvalidateViewBounds();
    StateCache().MarkDirty(kStateCacheMatrixBit);
    s_matrixGeneration++;
}

uint64_t GR_MatrixGeneration() {
    return s_matrixGeneration;
}

void GR_SetMatrices(const Matrix* world, const Matrix* view, const Matrix* projection) {
    if (!GR_Device()) return;
    VertexBuilder_Submit();
    if (view) s_matrices[MATRIX_VIEW] = *view;
    if (projection) s_matrices[MATRIX_PROJECTION] = *projection;
    if (world) {
        s_matrices[MATRIX_WORLD] = *world;
        Graphics_InvalidateViewBounds();
    }
    // A new projection alone leaves world-view valid, so only the full product below is rebuilt.
    if (view || world)
        Matrix_Multiply(&s_matrices[MATRIX_WORLD_VIEW], s_matrices[MATRIX_WORLD], s_matrices[MATRIX_VIEW]);
    Matrix_Multiply(&s_matrices[MATRIX_WORLD_VIEW_PROJECTION], s_matrices[MATRIX_WORLD_VIEW],
                    s_matrices[MATRIX_PROJECTION]);
    StateCache().MarkDirty(kStateCacheMatrixBit);
    s_matrixGeneration++;
}

const DefaultViewArea& Graphics_DefaultViewArea() {
    return s_defaultViewArea;
}

const ProjectionInfo& Graphics_ProjectionInfo() {
    return s_projectionInfo;
}

void Graphics_SetDefaultViewArea(float x, float y, float w, float h, float angle) {
    s_defaultViewArea = {x, y, w, h, angle};
    Graphics_SetViewAreaRect(x, y, w, h, angle);
}

void Graphics_SetDefaultView(float x, float y, float w, float h, float angle) {
    Graphics_SetDefaultViewArea(x, y, w, h, angle);
    // Perspective needs both flags, while the flip looks at the global one alone. After
    // RenderStateManager::SetDefaults with the global flag off, flag3D is true but the view is
    // still orthographic and flipped.
    const bool perspective = Graphics_Get3DFlag() && RenderStates().flag3D;
    const bool flip = !Graphics_Get3DFlag();
    BuiltView* built = nullptr;
    for (BuiltView& v : s_builtViews)
        if (v.valid && v.x == x && v.y == y && v.w == w && v.h == h && v.angle == angle &&
            v.perspective == perspective && v.flip == flip)
            built = &v;
    if (!built) {
        float cx = x + 0.5f * w, cy = y + 0.5f * h;
        // Degrees to radians with the sign turned: an angle of 90 gives about -1.5708 and an up
        // vector of (-1, 0, 0).
        float a = angle * -0.017453292f;
        float up[3] = {std::sin(a), std::cos(a), 0.0f};
        float target[3] = {cx, cy, 0.0f};
        float eye[3];
        Matrix projection;
        ProjectionInfo info;
        if (perspective) {
            // The eye stands w away from the z = 0 plane and the near plane is 1 wide and h/w tall
            // at distance 1, so the view area fills the picture exactly at z = 0. For 640 by 480
            // that is 0.75 * 640 = 480 units of height.
            eye[0] = cx, eye[1] = cy, eye[2] = -w;
            Matrix_BuildPerspective(&projection, 1.0f, (h / w) * float(Graphics_YSign), 1.0f, 32000.0f);
            info = {false, 1.0f, 32000.0f};
        } else {
            // From z = -16000, the planes at 1 and 32000 take in z from -15999 to 16000, so depths
            // on both sides of zero are visible.
            eye[0] = cx, eye[1] = cy, eye[2] = -16000.0f;
            float height = h * float(Graphics_YSign);
            // A negative height mirrors the picture vertically: 480 becomes -480 while the 3D flag
            // is off.
            if (flip) height = -height;
            Matrix_BuildOrtho(&projection, w, height, 1.0f, 32000.0f);
            info = {true, 1.0f, 32000.0f};
        }
        Matrix view;
        Matrix_BuildLookAt(&view, eye, target, up);
        built = &s_builtViews[s_builtNext];
        s_builtNext = (s_builtNext + 1) % 2;
        *built = {true, x, y, w, h, angle, perspective, flip, view, projection, info};
    }
    // Updated even without a device, when the call below leaves the matrices alone. The null world
    // matrix keeps the current one.
    s_projectionInfo = built->info;
    GR_SetMatrices(nullptr, &built->view, &built->projection);
}

