#pragma once
// One font: its metrics, its glyph records sorted by character and where the
// glyph pixels come from (a texture page entry, a sprite's frames, the
// debug font image, or a font file rasterised into a glyph cache).

#include "assets/texture/TexturePageEntry.h"
#include "core/base/DataFileView.h"
#include "render/font/GlyphCache.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A glyph record. For a sprite font the width holds the sprite frame index.
// x and y are -1 for a file-font glyph that is not in the glyph cache.
struct FontGlyph {
    uint16_t character = 0;
    int16_t x = 0, y = 0, width = 0, height = 0;
    int16_t shift = 0;  // pen advance
    int16_t offset = 0; // added to the pen position before drawing
    int16_t kerningCount = 0;
    uint32_t kerningStart = 0; // first pair in the font's kerning table
    uint32_t faceGlyph = 0;    // file fonts: the face's glyph index (0: look it up)
};

struct FontKerning {
    int16_t character = 0;
    int16_t amount = 0;
};

// Program data describing a font drawn from one image (the built-in font).
struct BuiltinFontGlyph {
    uint16_t character;
    int16_t x, y, width, height, shift, offset, kerningCount;
};
struct BuiltinFontRecord {
    const char* assetName;
    const char* familyName;
    int size;
    bool bold, italic;
    uint32_t rangeStart; // as a FONT entry's word 5
    int last;
    float xscale, yscale;
    int glyphCount;
    const BuiltinFontGlyph* glyphs;
    const uint8_t* image; // PNG or "RAW " block
    size_t imageLength;
};

// What draws the font's glyphs.
enum class FontSource { None, PageEntry, Sprite, File };

// File fonts larger than this are refused.
constexpr size_t kFontFileMaxBytes = 64u * 1024u * 1024u;

class CFontQV {
public:
    CFontQV();
    ~CFontQV();
    CFontQV(const CFontQV&) = delete;
    CFontQV& operator=(const CFontQV&) = delete;

    // Back to the defaults, releasing everything the font holds.
    void Clear();

    // Reads the FONT entry at a file offset. chunk is the chunk body at file
    // offset chunkOffset; every glyph record must lie inside it. Refuses a
    // damaged entry with DataFileError.
    void LoadFromChunk(const DataView& chunk, uint64_t chunkOffset, uint32_t entryOffset,
                       uint8_t bytecodeVersion);
    // The other sources; each leaves the font invalid when it cannot be built.
    void BuildFromSprite(int sprite, const char* characters, bool proportional, int separation);
    void BuildDebug(const uint8_t* table, int first, int last, int texture);
    void BuildBuiltin(const BuiltinFontRecord& record);
    void BuildFromFile(const char* fileName, float size, bool bold, bool italic, int first, int last,
                       bool antiAlias);
    // From bytes already read (what BuildFromFile does after reading).
    bool LoadFreeTypeBytes(std::vector<uint8_t> bytes);

    // Lookup by halving; a missing character falls back to U+25AF. File-font
    // glyphs come into the glyph cache here.
    const FontGlyph* FindGlyph(uint32_t c) {
        // Characters below 256 of a font without a glyph cache: a direct
        // look-up that changes nothing (text drawing's common case).
        if (c < 256 && cells.empty() && m_lookupGlyphs == glyphs.size() && !m_lookup.empty()) {
            const int index = m_lookup[c];
            if (index >= 0) return &glyphs[size_t(index)];
        }
        return FindGlyphSlow(c);
    }
    int GetGlyphAdvance(uint32_t c);
    // Width of a zero-terminated line of code points (null: 0).
    int GetStringWidth(const uint32_t* text);
    int GetLineHeight() const;
    void ReleaseTexture();
    // The page entry when the font has one, else the own texture id (as an
    // address-sized texture reference).
    intptr_t GetTexture() const;

    // Drawing of one line (code points, zero-terminated).
    void Draw(float x, float y, const uint32_t* line, uint32_t colour, float alpha);
    void DrawColour(float x, float y, const uint32_t* line, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                    float alpha);
    void DrawTransformed(float x, float y, const uint32_t* line, float sx, float sy, float angle,
                         uint32_t colour, float alpha);
    void DrawTransformedColour(float x, float y, const uint32_t* line, float sx, float sy, float angle,
                               uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);

    FontSource source = FontSource::None;
    std::string name;
    bool hasName = false;
    TexturePageEntry* pageEntry = nullptr;
    TexturePageEntry ownEntry{}; // the entry of built-in and debug fonts
    std::vector<FontGlyph> glyphs; // sorted by character
    std::vector<FontKerning> kerning;
    std::vector<uint8_t> fileBytes;
    GlyphCache cache;
    std::vector<int> cells; // cache cell per glyph (file fonts), -1 none
    float size = 12.0f;
    int ascenderOffset = 0;
    int characterSet = 0;
    int antiAliasLevel = 0;
    int first = 32;
    int last = 128;
    int sprite = -1;
    int pageWidth = 0, pageHeight = 0;
    int lineHeight = 0;
    int ownTexture = -1;
    float xscale = 1.0f, yscale = 1.0f;
    float texelInset = 0.0f;
    bool bold = false, italic = false;
    bool valid = true;
    bool ownsBuiltinTexture = false;

    // Builds the direct index of characters below 256 (after the glyph
    // table is complete); lookups bisect while the table's size differs.
    void BuildLookup();

private:
    const FontGlyph* FindGlyphSlow(uint32_t c);
    int FindIndex(uint32_t c) const;
    std::vector<int16_t> m_lookup; // glyph index by character below 256, -1 none
    size_t m_lookupGlyphs = 0;
};

// The anti-alias level a font built from a file takes: 3 when set.
extern bool Font_AddAntiAlias;
// The integer part of a measure; scales from the data file or a script can
// push it past int, where it is held at the nearest end (NaN gives 0).
int Font_IntegerPart(float value);
// Whether a sprite can make a sprite font: it exists and its first frame
// has a texture page entry.
bool Font_SpriteCanHoldGlyphs(int sprite);
// The colour word of the one-colour draws: alpha byte over the colour.
uint32_t Font_ColourWord(uint32_t colour, float alpha);
// The four corners of the one-colour draws (corner ids applied while the
// shaders' corner-id switch is on).
void Font_CornerColours(uint32_t word, uint32_t out[4]);
