/*
 * Serves the built-in font image in two forms: a font record with 96 glyphs, characters 32 to 127,
 * and a cell table with its texture for characters 32 to 136. Both read the same four-byte cells,
 * indexed by character minus 32. The record is built once, on first use, while the debug texture
 * can be forgotten and made again.
 */
#include "render/font/BuiltinFont.h"

#include "assets/services/RenderServices.h"

#include <array>

namespace {

int g_BuiltinFont_debugTexture = -1;

std::array<BuiltinFontGlyph, 96> BuiltinFont_MakeGlyphs() {
    std::array<BuiltinFontGlyph, 96> glyphs{};
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const uint8_t* t = g_FontImage_Table + i * 4;
        glyphs[i] = BuiltinFontGlyph{uint16_t(32 + i), t[0], t[1], t[2], t[3], t[2], 0, 0};
    }
    return glyphs;
}

} // namespace

const BuiltinFontRecord& BuiltinFont_Record() {
    // Static because the record below keeps a bare pointer into this array.
    static const std::array<BuiltinFontGlyph, 96> glyphs = BuiltinFont_MakeGlyphs();
    // First 32, character set 1, anti-alias level 2.
    static const BuiltinFontRecord record = {
        "builtin", "DejaVu Sans Mono", 11,   true, false, 32u | 1u << 16 | 3u << 24, 127, 1.0f, 1.0f, 96,
        glyphs.data(), g_FontImage_Block, g_FontImage_BlockLength};
    return record;
}

const uint8_t* BuiltinFont_DebugTable() {
    return g_FontImage_Table;
}

int BuiltinFont_DebugTexture() {
    // The remembered id may have been freed elsewhere, so it is checked before reuse.
    if (g_BuiltinFont_debugTexture < 0 || !Texture_Exists(g_BuiltinFont_debugTexture))
        g_BuiltinFont_debugTexture = Texture_Create(g_FontImage_Block, g_FontImage_BlockLength, false);
    return g_BuiltinFont_debugTexture;
}

void BuiltinFont_ForgetDebugTexture() {
    // Drops the id without freeing the texture.
    g_BuiltinFont_debugTexture = -1;
}

bool BuiltinFont_Cell(uint32_t c, BuiltinFontCell* cell) {
    if (c < uint32_t(BuiltinFont_DebugFirst()) || c > uint32_t(BuiltinFont_DebugLast())) return false;
    const uint8_t* t = g_FontImage_Table + (c - 32) * 4;
    *cell = BuiltinFontCell{t[0], t[1], t[2], t[3]};
    return true;
}

int BuiltinFont_LineHeight() {
    return g_FontImage_LineHeight;
}
