#pragma once
// GUI coordinates: a plane of a chosen size (by default the application
// surface's) mapped onto the letterboxed game image, or in maximise mode
// scaled and offset from the window's corner; its matrix, the inverse that
// maps window pixels back, and the rectangle of GUI coordinates the window
// shows. Also small helpers shared across drawing: the transform matrix
// builder and two colour-word helpers.

#include "render/gpu/Matrix.h"

#include <cstdint>

// The offset value that means "not set".
constexpr float kGUIOffsetUnset = 2147483648.0f;

struct GUISettings {
    int width = -1, height = -1; // <= 0: not set
    bool maximise = false;
    float scaleX = 1.0f, scaleY = 1.0f;
    float offsetX = kGUIOffsetUnset, offsetY = kGUIOffsetUnset;
};
GUISettings& GUI_Settings();

// The sizes the matrices are built from. A surface size <= 0 means there is
// no application surface.
struct GUIDisplaySizes {
    int backBufferWidth = 0, backBufferHeight = 0;
    int surfaceWidth = 0, surfaceHeight = 0;
    int letterboxLeft = 0, letterboxTop = 0, letterboxRight = 0, letterboxBottom = 0;
};
// The sizes of this frame, from the display geometry the renderer fills.
GUIDisplaySizes GUI_CurrentDisplaySizes();

struct GUIMatrices {
    Matrix matrix, inverse;
    float scaleX, scaleY, offsetX, offsetY;
};
void Graphics_BuildGUIMatrices(const GUISettings& settings, const GUIDisplaySizes& sizes, GUIMatrices* out);
// The GUI window rectangle for these matrices (left, top, right, bottom).
void GUI_WindowRect(const GUIMatrices& m, int backBufferWidth, int backBufferHeight, int out[4]);
// Sets the view matrix, keeps the inverse for window-to-GUI mapping and makes
// the GUI window rectangle the view area.
void Graphics_ApplyGUITransform();

// Rotation in radians about x, then y, then z; each column carries its scale.
void Matrix_BuildTransform(Matrix* out, float tx, float ty, float tz, float rx, float ry, float rz, float sx,
                           float sy, float sz);
