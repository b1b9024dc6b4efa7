#pragma once
// The five transform matrices (view, projection, world and the derived
// world-view and world-view-projection) and the matrix library: 16 floats
// row by row, row vectors (p' = p x M), translation in elements 12..14.

struct Matrix {
    float m[16];
};

enum MatrixIndex : int { MATRIX_VIEW = 0, MATRIX_PROJECTION = 1, MATRIX_WORLD = 2, MATRIX_WORLD_VIEW = 3,
                         MATRIX_WORLD_VIEW_PROJECTION = 4 };

void GR_GetMatrix(int index, Matrix* out);
void GR_SetMatrix(int index, const Matrix& matrix);
// Any of the three may be null.
void GR_SetMatrices(const Matrix* world, const Matrix* view, const Matrix* projection);
void Graphics_SetDefaultView(float x, float y, float width, float height, float angle);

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

void Matrix_SetIdentity(Matrix* out);
void Matrix_SetTranslation(Matrix* out, float x, float y, float z);
// Safe when out is a or b: the product is formed aside first.
void Matrix_Multiply(Matrix* out, const Matrix& a, const Matrix& b);
void Matrix_MultiplyInPlace(Matrix* out, const Matrix& a, const Matrix& b);
bool Matrix_Invert(Matrix* m);
void Matrix_BuildLookAt(Matrix* out, const float eye[3], const float target[3], const float up[3]);
void Matrix_BuildOrtho(Matrix* out, float width, float height, float nearPlane, float farPlane);
void Matrix_BuildPerspective(Matrix* out, float width, float height, float nearPlane, float farPlane);
void Matrix_BuildPerspectiveFov(Matrix* out, float fov, float aspect, float nearPlane, float farPlane);
void Matrix_BuildRotationZ(Matrix* out, float degrees);
// Row vector (x, y, z, 1) through m: out receives x', y', z', w'.
void Matrix_TransformPoint(const Matrix& m, const float in[3], float out[4]);
