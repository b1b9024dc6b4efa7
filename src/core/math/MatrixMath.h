#pragma once
// The matrix library: 16 floats row by row, row vectors (p' = p x M),
// translation in elements 12..14. Shared by the cameras and the renderer.

struct Matrix {
    float m[16];
};

void Matrix_SetIdentity(Matrix* out);
void Matrix_SetTranslation(Matrix* out, float x, float y, float z);
// Safe when out is a or b: the product is formed aside first.
void Matrix_Multiply(Matrix* out, const Matrix& a, const Matrix& b);
bool Matrix_Invert(Matrix* m);
void Matrix_BuildLookAt(Matrix* out, const float eye[3], const float target[3], const float up[3]);
void Matrix_BuildOrtho(Matrix* out, float width, float height, float nearPlane, float farPlane);
void Matrix_BuildPerspective(Matrix* out, float width, float height, float nearPlane, float farPlane);
void Matrix_BuildPerspectiveFov(Matrix* out, float fov, float aspect, float nearPlane, float farPlane);
void Matrix_BuildRotationZ(Matrix* out, float degrees);
// Row vector (x, y, z, 1) through m: out receives x', y', z', w'.
void Matrix_TransformPoint(const Matrix& m, const float in[3], float out[4]);
