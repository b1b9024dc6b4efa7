#pragma once
// The FONT chunk: a pointer list of font entries, each naming its glyph page
// entry (TPAG) and its glyph records. Entries take the layout of the
// bytecode version (17 and later carry the ascender offset word). Faults
// for loader tests are applied on request.

#include "ChunkHelpers.h"
#include "DataFileBuilder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace databuilder {

struct FontGlyphFields {
    uint16_t character = 0;
    int16_t x = 0, y = 0, width = 0, height = 0, shift = 0, offset = 0;
    std::vector<std::pair<int16_t, int16_t>> kerning;
};

struct FontFields {
    bool empty = false; // an empty slot (offset 0)
    std::string name;
    std::string family;
    // Integer size, or (sizeIsFloat, version >= 17) the float form with bit 31.
    int32_t size = 12;
    bool sizeIsFloat = false;
    float floatSize = 0.0f;
    bool bold = false, italic = false;
    uint32_t rangeStart = 32; // word 5 whole
    uint32_t last = 127;
    std::optional<size_t> pageEntry; // index into the TPAG list; none: offset 0
    float xscale = 1.0f, yscale = 1.0f;
    int32_t ascenderOffset = 0;
    std::vector<FontGlyphFields> glyphs;
    // Faults: a glyph count larger than the list, a glyph offset pointing
    // past the chunk.
    std::optional<uint32_t> glyphCountOverride;
    std::optional<uint32_t> glyphOffsetOverride;
};

struct FontsFields {
    uint8_t bytecodeVersion = 17;
    std::vector<FontFields> fonts;
};

Blob& AddFonts(DataFileBuilder& file, const FontsFields& fields);

// A font rasterised from a TrueType file at build time into one RGBA page
// (white glyphs, coverage in alpha): the page and its glyph records.
struct RasterisedFont {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    std::vector<FontGlyphFields> glyphs;
    int32_t ascender = 0;
};
// False (error says why) when the font cannot be read or does not fit a
// 1024 x 1024 page.
bool RasteriseFont(const std::string& ttfPath, float size, uint32_t first, uint32_t last, bool antialias,
                   RasterisedFont* out, std::string* error);
// The same for the listed characters (ascending, each once; those the font
// lacks are left out), with topSpace empty pixels added above every line.
bool RasteriseGlyphs(const std::string& ttfPath, float size, const std::vector<uint32_t>& characters,
                     bool antialias, int topSpace, RasterisedFont* out, std::string* error);

// Fonts of a manifest rasterised at build time: one page per font, its page
// entry and its FONT entry. Page entries are numbered from firstEntry and
// pages from firstPage, after the ones the file lists itself.
struct FontRequest {
    std::string name;
    std::string ttf; // path of the TrueType file
    float size = 12.0f;
    bool bold = false, italic = false;
    uint32_t first = 32, last = 127;
    bool antialias = true;
};
struct RasterisedFonts {
    std::vector<FontFields> fonts;
    std::vector<PageEntryFields> entries;
    std::vector<std::vector<uint8_t>> pages; // "RAW " blocks
};
bool RasteriseFonts(const std::vector<FontRequest>& requests, size_t firstEntry, size_t firstPage,
                    RasterisedFonts* out, std::string* error);

} // namespace databuilder
