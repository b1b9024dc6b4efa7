/*
 * Builds, combines, inverts and applies 4x4 transforms for cameras and drawing. The builders
 * overwrite the whole of out, so transforms are combined through Matrix_Multiply, with the one to
 * apply first on the left. The view and projection builders agree on a space that looks along +z,
 * with depth running from 0 at the near plane to 1 at the far plane. Nothing is kept between
 * calls.
 */
#include "core/math/MatrixMath.h"

#include <cmath>
#include <cstring>

void Matrix_SetIdentity(Matrix* out) {
    std::memset(out->m, 0, sizeof out->m);
    out->m[0] = out->m[5] = out->m[10] = out->m[15] = 1.0f;
}

void Matrix_SetTranslation(Matrix* out, float x, float y, float z) {
    Matrix_SetIdentity(out);
    out->m[12] = x;
    out->m[13] = y;
    out->m[14] = z;
}

// With row vectors the product a x b moves a point by a first and then by b, so swapping the
// arguments changes the result.
void Matrix_Multiply(Matrix* out, const Matrix& a, const Matrix& b) {
    Matrix result;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            float sum = 0.0f;
            for (int k = 0; k < 4; k++) sum += a.m[4 * i + k] * b.m[4 * k + j];
            result.m[4 * i + j] = sum;
        }
    *out = result;
}

// Inverts in place by the adjugate: inv collects the transposed cofactors, which are then divided
// by the determinant. On false the matrix is left as it was.
bool Matrix_Invert(Matrix* matrix) {
    const float* m = matrix->m;
    // m points into the matrix being replaced, so the cofactors are gathered aside; writing them
    // straight back would spoil the inputs of later ones.
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along the first row, reusing the four cofactors already in the first column of inv.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Only an exact zero is refused; a nearly singular matrix goes on and yields very large
    // elements.
    if (det == 0.0f) return false;
    float rcp = 1.0f / det;
    for (int i = 0; i < 16; i++) matrix->m[i] = inv[i] * rcp;
    return true;
}

namespace {
void Matrix_Normalise3(float v[3]) {
    double length = std::sqrt(double(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    // A zero vector stays zero instead of being divided by its length.
    if (length == 0.0) return;
    float rcp = float(1.0 / length);
    v[0] *= rcp, v[1] *= rcp, v[2] *= rcp;
}
// out must not be a or b, as its elements are written while the inputs are still being read.
void Matrix_Cross3(float out[3], const float a[3], const float b[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
float Matrix_Dot3(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
} // namespace

// With eye (0,0,-10), target at the origin and up (0,1,0), z is (0,0,1), x is (1,0,0), y is
// (0,1,0) and m[14] is 10: the target lies 10 units ahead. If eye equals target, all three axes
// come out zero and the matrix cannot be inverted.
void Matrix_BuildLookAt(Matrix* out, const float eye[3], const float target[3], const float up[3]) {
    float z[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    Matrix_Normalise3(z);
    float u[3] = {up[0], up[1], up[2]};
    Matrix_Normalise3(u);
    float x[3];
    Matrix_Cross3(x, u, z);
    Matrix_Normalise3(x);
    float y[3];
    Matrix_Cross3(y, z, x);
    Matrix_Normalise3(y);
    float* m = out->m;
    // The axes stand in columns, so a row vector times the matrix gives its dot product with each
    // axis.
    m[0] = x[0], m[1] = y[0], m[2] = z[0], m[3] = 0.0f;
    m[4] = x[1], m[5] = y[1], m[6] = z[1], m[7] = 0.0f;
    m[8] = x[2], m[9] = y[2], m[10] = z[2], m[11] = 0.0f;
    m[12] = -Matrix_Dot3(x, eye), m[13] = -Matrix_Dot3(y, eye), m[14] = -Matrix_Dot3(z, eye), m[15] = 1.0f;
}

void Matrix_BuildOrtho(Matrix* out, float width, float height, float nearPlane, float farPlane) {
    Matrix_SetIdentity(out);
    // These values would divide by zero below; the caller gets the identity instead.
    if (width == 0.0f || height == 0.0f || nearPlane == farPlane) return;
    std::memset(out->m, 0, sizeof out->m);
    out->m[0] = 2.0f / width;
    out->m[5] = 2.0f / height;
    out->m[10] = 1.0f / (farPlane - nearPlane);
    // Shifts the near plane to depth 0: with planes 1 and 101, m[10] is 0.01 and m[14] is -0.01,
    // so z = 101 gives 1.
    out->m[14] = nearPlane / (nearPlane - farPlane);
    out->m[15] = 1.0f;
}

// width and height are the size of the view at the near plane, not in pixels at any depth.
void Matrix_BuildPerspective(Matrix* out, float width, float height, float nearPlane, float farPlane) {
    Matrix_SetIdentity(out);
    if (width == 0.0f || height == 0.0f || nearPlane == farPlane) return;
    // The identity's m[15] must go back to 0, or w' would be z + 1 instead of z.
    std::memset(out->m, 0, sizeof out->m);
    out->m[0] = 2.0f * nearPlane / width;
    out->m[5] = 2.0f * nearPlane / height;
    out->m[10] = farPlane / (farPlane - nearPlane);
    out->m[11] = 1.0f;
    // With planes 1 and 101, z = 101 gives 102.01 - 1.01 = 101, which divided by w' = 101 is depth
    // 1; z = 1 gives 0.
    out->m[14] = -nearPlane * farPlane / (farPlane - nearPlane);
}

void Matrix_BuildPerspectiveFov(Matrix* out, float fov, float aspect, float nearPlane, float farPlane) {
    Matrix_SetIdentity(out);
    if (fov == 0.0f || aspect == 0.0f || nearPlane == farPlane) return;
    std::memset(out->m, 0, sizeof out->m);
    // fov is the full vertical angle in radians, unlike the degrees of Matrix_BuildRotationZ. A
    // right angle gives f = 1, and an aspect of 2 then makes m[0] 0.5.
    float f = 1.0f / std::tan(fov / 2.0f);
    out->m[5] = f;
    out->m[0] = f / aspect;
    out->m[10] = farPlane / (farPlane - nearPlane);
    out->m[11] = 1.0f;
    out->m[14] = -nearPlane * farPlane / (farPlane - nearPlane);
}

// A positive angle turns +x towards -y: 90 degrees takes (1,0) to (0,-1), counter-clockwise where
// y grows downwards.
void Matrix_BuildRotationZ(Matrix* out, float degrees) {
    Matrix_SetIdentity(out);
    float a = degrees * 0.017453292f;
    out->m[0] = std::cos(a);
    out->m[1] = -std::sin(a);
    out->m[4] = std::sin(a);
    out->m[5] = std::cos(a);
}

// No division by w' is done here; after a perspective matrix the caller must do it. in and out
// must not overlap, since out[0] is written before in[0] is read again.
void Matrix_TransformPoint(const Matrix& m, const float in[3], float out[4]) {
    for (int j = 0; j < 4; j++) out[j] = in[0] * m.m[j] + in[1] * m.m[4 + j] + in[2] * m.m[8 + j] + m.m[12 + j];
}
