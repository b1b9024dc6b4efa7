/*
 * Holds the colour, alpha and depth that draw calls read. Alpha is kept twice, in Draw_Alpha and
 * in the top byte of Draw_Colour, and both setters rewrite that byte so the two agree. Setting the
 * circle precision refills the cosine and sine tables.
 */
#include "render/draw/DrawState.h"

#include <cmath>

uint32_t Draw_Colour = 0xFF000000u;
int Draw_Alpha = 255;
int Draw_CirclePrecision = 24;
float Draw_CircleCos[66] = {};
float Draw_CircleSin[66] = {};
float Draw_Depth = 0.0f;

namespace {
// The tables are ready before anything draws, start-up or not.
[[maybe_unused]] const bool s_drawStateTablesBuilt = (Graphics_InitDraw(), true);
} // namespace

void Graphics_SetColour(uint32_t colour) {
    Draw_Colour = (colour & 0xFFFFFFu) | uint32_t(Draw_Alpha) << 24;
}

void Graphics_SetAlpha(float alpha) {
    if (!(alpha >= 0.0f)) alpha = 0.0f; // NaN too
    if (alpha > 1.0f) alpha = 1.0f;
    // Truncates: 0.5 is stored as 127, so Graphics_GetAlpha then returns about 0.498.
    Draw_Alpha = int(alpha * 255.0f);
    Draw_Colour = (Draw_Colour & 0xFFFFFFu) | uint32_t(Draw_Alpha) << 24;
}

uint32_t Graphics_GetColour() {
    return Draw_Colour;
}

float Graphics_GetAlpha() {
    return float(Draw_Alpha) / 255.0f;
}

void Graphics_SetCirclePrecision(int n) {
    if (n < 4) n = 4;
    if (n > 64) n = 64;
    // Rounds down to a multiple of four, so 30 becomes 28. The loop includes i == n to close the
    // circle, which needs n + 1 entries.
    n &= ~3;
    Draw_CirclePrecision = n;
    for (int i = 0; i <= n; ++i) {
        const float angle = float(2 * i) * 3.1415927f / float(n);
        Draw_CircleCos[i] = float(std::cos(double(angle)));
        Draw_CircleSin[i] = float(std::sin(double(angle)));
    }
}

int Graphics_GetCirclePrecision() {
    return Draw_CirclePrecision;
}

void Graphics_InitDraw() {
    Graphics_SetCirclePrecision(24);
}

void Graphics_ResetDrawState() {
    Draw_Colour = 0xFF000000u;
    Draw_Alpha = 255;
    Draw_Depth = 0.0f;
    Graphics_InitDraw();
}
