#pragma once
// The runner's own font image: a 256 x 128 page of white glyphs (coverage in
// alpha) made at build time from DejaVu Sans Mono by tools/fontimage, with a
// cell per character from 32 to 136. It serves the debug font (characters
// 32..136) and the built-in default font of layer mode (32..127).
//
// Other drawing code (the debug overlay) may use it directly:
//   BuiltinFont_DebugTexture()  the image's texture id (made on first use)
//   BuiltinFont_Cell(c, &rect)  where character c lies on it (false outside
//                               32..136); every cell is one advance wide
//   BuiltinFont_LineHeight()    the height of every cell

#include "render/font/Font.h"

#include <cstddef>
#include <cstdint>

// Generated data.
extern const uint8_t g_FontImage_Block[];
extern const size_t g_FontImage_BlockLength;
extern const int g_FontImage_LineHeight;
extern const uint8_t g_FontImage_Table[]; // x, y, width, height per character

struct BuiltinFontCell {
    int x, y, width, height;
};

const BuiltinFontRecord& BuiltinFont_Record();
const uint8_t* BuiltinFont_DebugTable();
constexpr int BuiltinFont_DebugFirst() {
    return 32;
}
constexpr int BuiltinFont_DebugLast() {
    return 136;
}
int BuiltinFont_DebugTexture();
void BuiltinFont_ForgetDebugTexture();
bool BuiltinFont_Cell(uint32_t c, BuiltinFontCell* cell);
int BuiltinFont_LineHeight();
