#pragma once
// The draw state every draw call reads: current colour and alpha, the
// depth of written vertices, the circle precision with its tables.

#include <cstdint>

extern uint32_t Draw_Colour;
extern int Draw_Alpha;
extern int Draw_CirclePrecision;
extern float Draw_CircleCos[66];
extern float Draw_CircleSin[66];
extern float Draw_Depth;
// Added to shape coordinates (never changes).
constexpr float Draw_PrimitiveOffsetX = 1.0f, Draw_PrimitiveOffsetY = 1.0f;

void Graphics_SetColour(uint32_t colour);
void Graphics_SetAlpha(float alpha);
uint32_t Graphics_GetColour();
float Graphics_GetAlpha();
void Graphics_SetCirclePrecision(int n);
int Graphics_GetCirclePrecision();
void Graphics_InitDraw();
// Back to the start-up values (black, opaque, depth 0, precision 24).
void Graphics_ResetDrawState();
