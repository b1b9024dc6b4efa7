#pragma once
// Shapes, colours, the draw state, read-back and screen saving as built-ins,
// and the colour entry compiled game code calls directly.

#include <cstdint>

// red + green * 256 + blue * 65536, unclamped (32-bit wrap-around).
int32_t Graphics_MakeColourRGB(int32_t red, int32_t green, int32_t blue);

// The anti-aliasing switch and level (0..1) of vector sprites.
void Graphics_SetVectorAntiAlias(bool on);
void Graphics_SetVectorAntiAliasLevel(float level);
float Graphics_VectorAntiAliasLevel();

// Saves the window rectangle (x, y, w, h) as a PNG in the save area, alpha
// made opaque. False when nothing was read or written.
bool Graphics_SaveScreenRegion(const char* fileName, int x, int y, int width, int height);
