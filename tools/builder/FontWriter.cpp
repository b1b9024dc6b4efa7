/*
 * Turns TrueType files into glyph pages and writes font records to the FONT chunk. RasteriseFonts
 * takes each request through RasteriseFont, which expands a range into a character list, and on to
 * RasteriseGlyphs, which renders with FreeType and packs the bitmaps into one page. Each font
 * yields a page, a page entry and a FontFields, tied together by index. AddFonts writes such
 * fields, so the entries and pages must end up at the positions passed as firstEntry and
 * firstPage.
 */
#include "FontWriter.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace databuilder {

Blob& AddFonts(DataFileBuilder& file, const FontsFields& fields) {
    const bool ascender = fields.bytecodeVersion >= 17;
    return file.PointerListChunk(
        "FONT", fields.fonts.size(),
        [&](size_t index, Blob& body) {
            const FontFields& f = fields.fonts[index];
            body.String(f.name);
            body.String(f.family);
            // The float form is the negated size: 12.5 is stored as -12.5, 0xC1480000. The OR
            // keeps bit 31 set whatever the sign of floatSize. Below version 17 the flag is
            // ignored and the integer size is written.
            if (f.sizeIsFloat && ascender) body.U32(std::bit_cast<uint32_t>(-f.floatSize) | 0x80000000u);
            else body.I32(f.size);
            body.U32(f.bold ? 1 : 0);
            body.U32(f.italic ? 1 : 0);
            body.U32(f.rangeStart);
            body.U32(f.last);
            if (f.pageEntry) body.Ref(TexturePageEntryLabel(*f.pageEntry));
            else body.U32(0);
            body.F32(f.xscale);
            body.F32(f.yscale);
            if (ascender) body.I32(f.ascenderOffset);
            body.U32(f.glyphCountOverride ? *f.glyphCountOverride : uint32_t(f.glyphs.size()));
            // The font index is part of the label, so glyph 0 of one font is not mixed up with
            // glyph 0 of another.
            const std::string prefix = "FONT.glyph." + std::to_string(index) + ".";
            for (size_t g = 0; g < f.glyphs.size(); ++g) {
                // Only the first offset is replaced; the glyph's record is still written below.
                if (g == 0 && f.glyphOffsetOverride) body.U32(*f.glyphOffsetOverride);
                else body.Ref(prefix + std::to_string(g));
            }
            for (size_t g = 0; g < f.glyphs.size(); ++g) {
                const FontGlyphFields& glyph = f.glyphs[g];
                body.Label(prefix + std::to_string(g));
                body.U16(glyph.character);
                body.U16(uint16_t(glyph.x));
                body.U16(uint16_t(glyph.y));
                body.U16(uint16_t(glyph.width));
                body.U16(uint16_t(glyph.height));
                body.U16(uint16_t(glyph.shift));
                body.U16(uint16_t(glyph.offset));
                body.U16(uint16_t(glyph.kerning.size()));
                for (const auto& [character, amount] : glyph.kerning) {
                    body.U16(uint16_t(character));
                    body.U16(uint16_t(amount));
                }
            }
        },
        [&](size_t index) { return fields.fonts[index].empty; });
}

bool RasteriseFont(const std::string& ttfPath, float size, uint32_t first, uint32_t last, bool antialias,
                   RasterisedFont* out, std::string* error) {
    // The order test comes first, so the unsigned subtraction cannot wrap. A difference of 4096
    // means 4097 characters, the most RasteriseGlyphs accepts.
    if (last < first || last - first > 4096) {
        *error = "bad character range";
        return false;
    }
    std::vector<uint32_t> codes;
    for (uint32_t c = first; c <= last; ++c)
        codes.push_back(c);
    return RasteriseGlyphs(ttfPath, size, codes, antialias, 0, out, error);
}

bool RasteriseGlyphs(const std::string& ttfPath, float size, const std::vector<uint32_t>& characters,
                     bool antialias, int topSpace, RasterisedFont* out, std::string* error) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // Releases whatever has been opened so far, the face before the library that owns it, so every
    // error path can return through here.
    auto fail = [&](const std::string& why) {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
        *error = why;
        return false;
    };
    if (FT_Init_FreeType(&library)) return fail("FreeType does not start");
    if (FT_New_Face(library, ttfPath.c_str(), 0, &face)) return fail("cannot open font " + ttfPath);
    // FreeType takes the size in 1/64 points: 12 becomes 768, which at 96 dpi is 16 pixels per em.
    if (size <= 0 || FT_Set_Char_Size(face, 0, FT_F26Dot6(size * 64.0f), 96, 96) ||
        FT_Select_Charmap(face, FT_ENCODING_UNICODE))
        return fail("cannot size font " + ttfPath);
    // The empty test must precede back(). In an ascending list back() is the largest code, so its
    // limit keeps every character within the 16 bits of a glyph record.
    if (characters.empty() || characters.size() > 4097 || characters.back() > 0xFFFF || !std::is_sorted(characters.begin(), characters.end()) ||
        std::adjacent_find(characters.begin(), characters.end()) != characters.end() || topSpace < 0 ||
        topSpace > 256)
        return fail("bad character list");
    const FT_Size_Metrics& m = face->size->metrics;
    // Metrics are in 1/64 pixel and are rounded up: 1000 gives 16. topSpace goes into both values,
    // so the glyphs move down by as much as the line grows.
    const int ascender = int((m.ascender + 63) >> 6) + topSpace;
    const int lineHeight = int((m.height + 63) >> 6) + topSpace;
    out->width = 256;
    out->height = 0;
    out->ascender = 0;
    out->glyphs.clear();
    // Shelf packing: grow the page's width until everything fits.
    struct Bitmap {
        int w = 0, h = 0;
        std::vector<uint8_t> alpha;
        int left = 0, top = 0, advance = 0;
    };
    std::vector<Bitmap> bitmaps;
    std::vector<uint32_t> codes;
    for (const uint32_t c : characters) {
        // Index 0 means the font lacks the character. Those, and characters that fail to load, are
        // skipped, so codes, not characters, runs parallel to bitmaps.
        if (FT_Get_Char_Index(face, c) == 0 && c != 32) continue;
        if (FT_Load_Char(face, c, FT_LOAD_RENDER | (antialias ? 0 : FT_LOAD_TARGET_MONO))) continue;
        // This bitmap belongs to the face's glyph slot and is overwritten by the next load, hence
        // the copy into bm.alpha.
        const FT_Bitmap& b = face->glyph->bitmap;
        Bitmap bm;
        bm.w = int(b.width);
        bm.h = int(b.rows);
        bm.left = face->glyph->bitmap_left;
        bm.top = face->glyph->bitmap_top;
        bm.advance = int((face->glyph->advance.x + 63) >> 6);
        bm.alpha.resize(size_t(bm.w) * size_t(bm.h));
        for (int r = 0; r < bm.h; ++r)
            for (int col = 0; col < bm.w; ++col) {
                // Rows are pitch bytes apart, which can be more than the width. Monochrome rows
                // hold 8 pixels a byte, highest bit first: column 10 is mask 0x20 of byte 1,
                // widened to 0 or 255.
                const uint8_t* row = b.buffer + r * std::abs(b.pitch);
                bm.alpha[size_t(r * bm.w + col)] =
                    b.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[col / 8] & (0x80 >> (col % 8))) ? 255 : 0) : row[col];
            }
        bitmaps.push_back(std::move(bm));
        codes.push_back(c);
    }
    // Each width starts the layout afresh; nothing is drawn until one gives a height of at most
    // 1024.
    for (uint32_t width = 256; width <= 1024; width *= 2) {
        int x = 1, y = 1, shelf = 0;
        std::vector<std::pair<int, int>> at;
        for (const Bitmap& bm : bitmaps) {
            // A cell covers the advance or the drawn extent, whichever is wider, plus one pixel on
            // each side.
            const int w = std::max(bm.advance, bm.left + bm.w) + 2, h = lineHeight + 2;
            if (x + w > int(width)) {
                x = 1;
                y += shelf;
                shelf = 0;
            }
            at.push_back({x, y});
            x += w;
            shelf = std::max(shelf, h);
        }
        // The height is rounded up to a power of two: a single shelf with a line height of 16
        // needs 1 + 18 + 1 = 20 rows and gets 32.
        const uint32_t height = std::bit_ceil(uint32_t(y + shelf + 1));
        if (height > 1024) continue;
        out->width = width;
        out->height = height;
        // The background is white with zero alpha, so only alpha varies across the page.
        out->pixels.assign(size_t(width) * height, 0x00FFFFFFu);
        for (size_t i = 0; i < bitmaps.size(); ++i) {
            const Bitmap& bm = bitmaps[i];
            const int gx = at[i].first + 1, gy = at[i].second + 1;
            const int cellW = std::max(bm.advance, bm.left + bm.w);
            for (int r = 0; r < bm.h; ++r)
                for (int col = 0; col < bm.w; ++col) {
                    // A positive left bearing is drawn inside the cell; a negative one is drawn at
                    // the cell's edge and kept in g.offset instead, so -2 gives offset -2 and 3
                    // gives offset 0. Vertically, the baseline lies ascender rows below gy.
                    const int px = gx + std::max(0, bm.left) + col, py = gy + ascender - bm.top + r;
                    if (px < 0 || py < 0 || px >= int(width) || py >= int(height)) continue;
                    out->pixels[size_t(py) * width + size_t(px)] =
                        uint32_t(bm.alpha[size_t(r * bm.w + col)]) << 24 | 0x00FFFFFFu;
                }
            FontGlyphFields g;
            g.character = uint16_t(codes[i]);
            g.x = int16_t(gx);
            g.y = int16_t(gy);
            g.width = int16_t(cellW);
            g.height = int16_t(lineHeight);
            g.shift = int16_t(bm.advance);
            g.offset = int16_t(std::min(0, bm.left));
            out->glyphs.push_back(g);
        }
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        return true;
    }
    return fail("the glyphs do not fit a 1024 x 1024 page");
}

// Results are appended to out, and a failure leaves those of the earlier fonts there. For the
// range word, first 32 with anti-aliasing gives 0x03010020.
bool RasteriseFonts(const std::vector<FontRequest>& requests, size_t firstEntry, size_t firstPage,
                    RasterisedFonts* out, std::string* error) {
    for (size_t i = 0; i < requests.size(); ++i) {
        const FontRequest& r = requests[i];
        RasterisedFont raster;
        if (!RasteriseFont(r.ttf, r.size, r.first, r.last, r.antialias, &raster, error)) {
            *error = "font " + r.name + ": " + *error;
            return false;
        }
        PageEntryFields entry;
        entry.sourceWidth = entry.targetWidth = entry.frameWidth = uint16_t(raster.width);
        entry.sourceHeight = entry.targetHeight = entry.frameHeight = uint16_t(raster.height);
        // One page and one entry per font, so the same i numbers both, each from its own base.
        entry.page = int16_t(firstPage + i);
        out->entries.push_back(entry);
        out->pages.push_back(RawPage(raster.width, raster.height, raster.pixels));
        FontFields f;
        f.name = r.name;
        // Without a slash, find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole
        // name.
        f.family = r.ttf.substr(r.ttf.find_last_of('/') + 1);
        // The cast drops the fraction; a size that does not survive it, such as 12.5, also sets
        // the float form, while size keeps 12.
        f.size = int32_t(r.size);
        if (float(f.size) != r.size) {
            f.sizeIsFloat = true;
            f.floatSize = r.size;
        }
        f.bold = r.bold;
        f.italic = r.italic;
        // Character set 1 and the anti-alias level (plus 1) in the range word.
        f.rangeStart = (r.first & 0xFFFF) | 1u << 16 | (r.antialias ? 3u : 1u) << 24;
        f.last = r.last;
        f.pageEntry = firstEntry + i;
        f.glyphs = std::move(raster.glyphs);
        out->fonts.push_back(std::move(f));
    }
    return true;
}

} // namespace databuilder
