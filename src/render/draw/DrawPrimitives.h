#pragma once
// Shapes and free-form primitives written into the current vertex batch:
// points, lines, thick lines, arrows, rectangles, triangles, ellipses,
// rounded rectangles, buttons and health bars, all with the white texture
// and the draw state's colour, alpha and depth; and clears of the target.

#include <cstdint>

void Graphics_DrawPoint(float x, float y);
void Graphics_DrawPointColour(float x, float y, uint32_t colour);
void Graphics_DrawLine(float x1, float y1, float x2, float y2);
void Graphics_DrawLineColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2);
void Graphics_DrawLineWidth(float x1, float y1, float x2, float y2, float width);
void Graphics_DrawLineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t colour1,
                                  uint32_t colour2);
void Graphics_DrawArrow(float x1, float y1, float x2, float y2, float headSize);
void Graphics_DrawRectangle(float x1, float y1, float x2, float y2, bool outline);
void Graphics_DrawRectangleGradient(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2,
                                    uint32_t colour3, uint32_t colour4, bool outline);
void Graphics_DrawTriangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void Graphics_DrawTriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t colour1,
                                 uint32_t colour2, uint32_t colour3, bool outline);
void Graphics_DrawEllipse(float x1, float y1, float x2, float y2, bool outline);
void Graphics_DrawEllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge,
                                bool outline);
void Graphics_DrawCircle(float x, float y, float radius, bool outline);
void Graphics_DrawCircleColour(float x, float y, float radius, uint32_t centre, uint32_t edge, bool outline);
// Colours are whole words here (their alpha byte is used).
void Graphics_DrawEllipseGeneral(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge,
                                 bool outline);
void Graphics_DrawRoundRect(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                            bool outline);
void Graphics_DrawRoundRectColour(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                                  uint32_t centre, uint32_t edge, bool outline);
void Graphics_DrawRoundRectGeneral(float left, float top, float right, float bottom, float cornerWidth,
                                   float cornerHeight, uint32_t centre, uint32_t edge, bool outline);
// up: raised when exactly 1.
void Graphics_DrawButton(float x1, float y1, float x2, float y2, double up);
void Graphics_DrawHealthbar(float x1, float y1, float x2, float y2, float amount, uint32_t backColour,
                            uint32_t minColour, uint32_t midColour, uint32_t maxColour, int direction,
                            bool showBack, bool showBorder);
void Graphics_DrawClear(uint32_t colour);
void Graphics_DrawClearAlpha(uint32_t colour, float alpha);

// Free-form primitives. texture: a texture id in use, -1 for none, or the
// address of a texture page entry (what the sprite, font and tileset
// texture queries return). Anything else reports "Illegal texture
// supplied." and gives false.
bool Graphics_PrimitiveBegin(int kind, intptr_t texture);
void Graphics_PrimitiveVertex(float x, float y);
void Graphics_PrimitiveVertexColour(float x, float y, uint32_t colour, float alpha);
void Graphics_PrimitiveVertexTexture(float x, float y, float u, float v);
void Graphics_PrimitiveVertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha);
void Graphics_PrimitiveEnd();
// Staged vertices of the open primitive (0..1001).
int Graphics_PrimitiveCount();
// Whether an address names a texture page entry the runner knows: one of
// the data file's, or one a sprite or background owns.
bool Graphics_IsPageEntryAddress(intptr_t address);
