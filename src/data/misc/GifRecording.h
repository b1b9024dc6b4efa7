#pragma once
// GIF recording: frames taken from surfaces into an animated GIF89a kept in
// memory (giflib writes it into a grow buffer), saved to a file or handed over
// as a buffer. Frames use the fixed 3-3-2 palette or a palette of their own
// learnt by NeuQuant.

#include "core/code/BuiltinFunction.h"

#include <cstddef>
#include <cstdint>

// The most bytes of frames one recording holds before gif_add_surface refuses
// more (kGifMaxHeldBytes unless changed).
constexpr size_t kGifMaxHeldBytes = size_t(512) << 20;
size_t Gif_MaxHeldBytes();
void Gif_SetMaxHeldBytes(size_t bytes);

// Fixed-palette index of a colour (red, green, blue bytes).
int Gif_FixedPaletteIndex(uint8_t red, uint8_t green, uint8_t blue);
// The fixed palette's entry as red, green, blue.
void Gif_FixedPaletteColour(int index, uint8_t* red, uint8_t* green, uint8_t* blue);
// Frees every open recording (shutdown, tests).
void Gif_FreeAll();

void F_GifOpen(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GifAddSurface(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GifSave(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GifSaveBuffer(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
