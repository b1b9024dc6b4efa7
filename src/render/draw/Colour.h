#pragma once
// Colour words (red in the low byte, then green, blue, alpha on top), their
// alpha packing, the corner colours of textured quads, hue/saturation/value
// conversions and the channel blend of two colours.

#include <cstdint>

struct RGBTriple {
    uint8_t blue = 0, green = 0, red = 0;
};

// Hue, saturation and value on a 0..255 scale (hue 255 is 360 degrees).
struct HSVTriple {
    float hue = 0.0f, saturation = 0.0f, value = 0.0f;
};

uint32_t Colour_FromRGB(int red, int green, int blue);
// The low 24 bits with alpha * 255 truncated (clamped to 0..255) on top.
uint32_t Colour_WithAlpha(uint32_t colour, float alpha);
// The alpha byte of Colour_WithAlpha, and the one rounded half to even.
uint32_t Colour_AlphaByteTruncated(float alpha);
uint32_t Colour_AlphaByteRounded(float alpha);
// Top-left, top-right, bottom-right, bottom-left, with the corner ids in the
// lowest bit of red and blue while they are switched on.
void Colour_CornerColours(uint32_t colour, float alpha, uint32_t out[4]);
// The corner-id switch (shader_enable_corner_id).
void Colour_SetCornerIdEnabled(bool on);
bool Colour_CornerIdEnabled();
// Forgets the cached corner words of white (start of a run, tests).
void Colour_ResetCornerCache();

void Colour_SetRGBTriple(RGBTriple* triple, uint8_t red, uint8_t green, uint8_t blue);
uint32_t Colour_FromRGBTriple(const RGBTriple& triple);
HSVTriple Colour_ToHSV(uint32_t colour);
HSVTriple Colour_RGBTripleToHSV(const RGBTriple& triple);
void Colour_SetHSVTriple(HSVTriple* triple, float hue, float saturation, float value);
RGBTriple Colour_HSVToRGBTriple(const HSVTriple& hsv);
uint32_t Colour_FromHSV(const HSVTriple& hsv);
uint32_t Colour_Merge(uint32_t a, uint32_t b, float amount);
