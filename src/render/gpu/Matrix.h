#pragma once
// The five transform matrices (view, projection, world and the derived
// world-view and world-view-projection); the matrix library itself is
// core/math/MatrixMath.h.

#include "core/math/MatrixMath.h"

#include <cstdint>

enum MatrixIndex : int { MATRIX_VIEW = 0, MATRIX_PROJECTION = 1, MATRIX_WORLD = 2, MATRIX_WORLD_VIEW = 3,
                         MATRIX_WORLD_VIEW_PROJECTION = 4 };

void GR_GetMatrix(int index, Matrix* out);
void GR_SetMatrix(int index, const Matrix& matrix);
// Any of the three may be null.
void GR_SetMatrices(const Matrix* world, const Matrix* view, const Matrix* projection);
// Grows with every GR_SetMatrix and GR_SetMatrices.
uint64_t GR_MatrixGeneration();
void Graphics_SetDefaultView(float x, float y, float width, float height, float angle);
// The default view area and the view area it gives, the matrices left as
// they are (a camera sets its own).
void Graphics_SetDefaultViewArea(float x, float y, float width, float height, float angle);

struct DefaultViewArea {
    float x, y, width, height, angle;
};
struct ProjectionInfo {
    bool orthographic;
    float nearPlane, farPlane;
};
const DefaultViewArea& Graphics_DefaultViewArea();
const ProjectionInfo& Graphics_ProjectionInfo();
constexpr int Graphics_YSign = 1;

