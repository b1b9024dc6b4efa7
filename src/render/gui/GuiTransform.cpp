/*
 * Places GUI coordinates on the window. Graphics_ApplyGUITransform gathers the sizes from the
 * display geometry, builds the matrix and its inverse from them and the shared settings, sets the
 * view matrix, stores the inverse in the geometry and makes the visible GUI rectangle the view
 * area. The geometry therefore has to be filled for the frame beforehand, and a changed setting
 * shows at the next apply. Matrix_BuildTransform stands apart from this and uses none of that
 * state.
 */
#include "render/gui/GuiTransform.h"

#include "render/gpu/Viewport.h"
#include "shell/WindowGeometry.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>

namespace {

GUISettings s_guiSettings;

// A rectangle edge as an integer; a scale of 0 from a script gives
// infinities, which end at the integer range (NaN at 0).
int GuiTransform_Edge(float value) {
    if (std::isnan(value)) return 0;
    if (value <= -2147483648.0f) return INT32_MIN;
    // As a float this limit is 2147483648, so every value too large for an int is caught before
    // the cast.
    if (value >= 2147483647.0f) return INT32_MAX;
    return int(value);
}

} // namespace

GUISettings& GUI_Settings() {
    return s_guiSettings;
}

GUIDisplaySizes GUI_CurrentDisplaySizes() {
    const DisplayGeometry& g = Display_Geometry();
    GUIDisplaySizes s;
    s.backBufferWidth = g.backBufferWidth > 0 ? g.backBufferWidth : Window_GetClientWidth();
    s.backBufferHeight = g.backBufferHeight > 0 ? g.backBufferHeight : Window_GetClientHeight();
    // Without a surface in use both sizes stay 0, which Graphics_BuildGUIMatrices takes as no
    // surface.
    if (g.surfaceInUse) {
        s.surfaceWidth = g.surfaceWidth;
        s.surfaceHeight = g.surfaceHeight;
    }
    Display_GetLetterboxRect(&s.letterboxLeft, &s.letterboxTop, &s.letterboxRight, &s.letterboxBottom);
    return s;
}

void Graphics_BuildGUIMatrices(const GUISettings& settings, const GUIDisplaySizes& sizes, GUIMatrices* out) {
    Matrix_SetIdentity(&out->matrix);
    Matrix_SetIdentity(&out->inverse);
    const bool surface = sizes.surfaceWidth > 0 && sizes.surfaceHeight > 0;
    const float gw = float(settings.width > 0 ? settings.width
                                              : (surface ? sizes.surfaceWidth : sizes.backBufferWidth));
    const float gh = float(settings.height > 0 ? settings.height
                                               : (surface ? sizes.surfaceHeight : sizes.backBufferHeight));
    const float lw = float(sizes.letterboxRight - sizes.letterboxLeft);
    const float lh = float(sizes.letterboxBottom - sizes.letterboxTop);
    float sx, sy, ox, oy;
    if (settings.maximise) {
        sx = settings.scaleX;
        sy = settings.scaleY;
        // View coordinates have their origin at the window's centre, so minus half the size is the
        // left edge. The floor keeps it whole: a width of 1281 gives -640.
        ox = -std::floor(float(sizes.backBufferWidth) * 0.5f);
        if (settings.offsetX != kGUIOffsetUnset) ox += settings.offsetX;
        oy = -std::floor(float(sizes.backBufferHeight) * 0.5f);
        if (settings.offsetY != kGUIOffsetUnset) oy += settings.offsetY;
    } else {
        sx = lw / gw;
        sy = lh / gh;
        ox = -lw * 0.5f;
        oy = -lh * 0.5f;
    }
    float* m = out->matrix.m;
    m[0] *= sx, m[4] *= sx, m[8] *= sx;
    m[1] *= sy, m[5] *= sy, m[9] *= sy;
    // The depth of 16000 lies about midway in the range of 1 to 32000 that Graphics_BeginGUI
    // projects.
    m[12] += ox, m[13] += oy, m[14] += 16000.0f;
    float* inv = out->inverse.m;
    inv[0] *= 1.0f / sx, inv[4] *= 1.0f / sx, inv[8] *= 1.0f / sx;
    inv[1] *= 1.0f / sy, inv[5] *= 1.0f / sy, inv[9] *= 1.0f / sy;
    // Window pixels count from the corner, hence the added half size. With a back buffer 1600
    // wide, a letterbox of 1280 and a GUI width of 640, sx is 2 and ox -640, so this is -80 and
    // pixel 160 maps to GUI x 0.
    inv[12] -= (float(sizes.backBufferWidth) * 0.5f + ox) / sx;
    inv[13] -= (float(sizes.backBufferHeight) * 0.5f + oy) / sy;
    inv[14] -= 1.0f;
    out->scaleX = sx;
    out->scaleY = sy;
    out->offsetX = ox;
    out->offsetY = oy;
}

void GUI_WindowRect(const GUIMatrices& g, int backBufferWidth, int backBufferHeight, int out[4]) {
    const float hw = float(backBufferWidth) * 0.5f, hh = float(backBufferHeight) * 0.5f;
    // Solves x * scale + offset = plus or minus half the window, rounding outwards so that a
    // partly visible unit counts. For half 800, offset -640 and scale 2 the sides are -80 and 720.
    out[0] = GuiTransform_Edge(std::floor((-hw - g.offsetX) / g.scaleX));
    out[1] = GuiTransform_Edge(std::floor((-hh - g.offsetY) / g.scaleY));
    out[2] = GuiTransform_Edge(std::ceil((hw - g.offsetX) / g.scaleX));
    out[3] = GuiTransform_Edge(std::ceil((hh - g.offsetY) / g.scaleY));
}

void Graphics_ApplyGUITransform() {
    const GUIDisplaySizes sizes = GUI_CurrentDisplaySizes();
    GUIMatrices g;
    Graphics_BuildGUIMatrices(s_guiSettings, sizes, &g);
    GR_SetMatrix(MATRIX_VIEW, g.matrix);
    std::memcpy(Display_Geometry().windowToGui, g.inverse.m, sizeof g.inverse.m);
    int rect[4];
    GUI_WindowRect(g, sizes.backBufferWidth, sizes.backBufferHeight, rect);
    Graphics_SetViewArea(ViewRect{rect[0], rect[1], rect[2], rect[3]});
    Graphics_InvalidateViewBounds();
}

void Matrix_BuildTransform(Matrix* out, float tx, float ty, float tz, float rx, float ry, float rz, float sx,
                           float sy, float sz) {
    const float sX = std::sin(rx), cX = std::cos(rx);
    const float sY = std::sin(ry), cY = std::cos(ry);
    const float sZ = std::sin(rz), cZ = std::cos(rz);
    float* m = out->m;
    // With points as rows, the y rotation acts first, then x, then z; the scale then applies along
    // the resulting axes, and the translation is not scaled.
    m[0] = (cZ * cY - sZ * sX * sY) * sx;
    m[1] = (sZ * cY + cZ * sX * sY) * sy;
    m[2] = -sY * cX * sz;
    m[3] = 0.0f;
    m[4] = -sZ * cX * sx;
    m[5] = cZ * cX * sy;
    m[6] = sX * sz;
    m[7] = 0.0f;
    m[8] = (sZ * sX * cY + cZ * sY) * sx;
    m[9] = (sZ * sY - cZ * sX * cY) * sy;
    m[10] = cY * cX * sz;
    m[11] = 0.0f;
    m[12] = tx;
    m[13] = ty;
    m[14] = tz;
    m[15] = 1.0f;
}
