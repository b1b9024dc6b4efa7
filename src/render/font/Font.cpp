/*
 * Builds fonts from a data file chunk, a sprite's frames, a cell table or a built-in record, and
 * answers lookup and measuring queries on them. Each builder clears the object, fills the glyph
 * list in character order and then calls BuildLookup, because FindIndex relies on that order.
 * Lookups use a table for characters below 256, a binary search for the rest, and a fallback glyph
 * for missing ones. Fonts with cache cells get a glyph's cell when it is first asked for. Two
 * helpers also prepare the colour words for text corners.
 */
#include "render/font/Font.h"

#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "assets/services/RenderServices.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "assets/texture/TexturePages.h"
#include "core/base/DataFileError.h"
#include "render/draw/Colour.h"
#include "script/text/UTF8.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

bool Font_AddAntiAlias = true;

namespace {

constexpr uint32_t kFontChunkId = ChunkId("FONT");
// Looked up in place of a character the font lacks.
constexpr uint32_t kFontFallbackGlyph = 0x25AF;
constexpr uint64_t kFontGlyphRecordBytes = 16;

// Saturates instead of wrapping: 40000 becomes 32767.
int16_t Font_Clamp16(int64_t v) {
    return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

} // namespace

// Truncates towards zero. NaN and out-of-range values are handled first because converting them to
// int is undefined. The upper test uses 2147483648.0f because INT32_MAX has no exact float.
int Font_IntegerPart(float value) {
    if (!(value == value)) return 0;
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return int(value);
}

// Puts alpha in the top byte, truncated: 0.5 gives 127. Negative and NaN alphas fail both tests
// and give 0. The colour is merged in whole, so its own top byte should be zero on entry.
uint32_t Font_ColourWord(uint32_t colour, float alpha) {
    const float scaled = alpha * 255.0f;
    uint32_t byte = 0;
    if (scaled >= 256.0f) byte = 255;
    else if (scaled > 0.0f) byte = std::min(uint32_t(scaled), 255u);
    return byte << 24 | colour;
}

void Font_CornerColours(uint32_t word, uint32_t out[4]) {
    if (!Colour_CornerIdEnabled()) {
        out[0] = out[1] = out[2] = out[3] = word;
        return;
    }
    // Clears the lowest bit of the first and third bytes, then uses the pair to number the corners
    // 0 to 3. 0xFFFFFFFF becomes 0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE and 0xFFFFFFFF, a change of at
    // most one step per channel.
    const uint32_t base = word & ~0x10001u;
    out[0] = base;
    out[1] = base | 0x1u;
    out[2] = base | 0x10000u;
    out[3] = base | 0x10001u;
}

CFontQV::CFontQV() = default;

CFontQV::~CFontQV() {
    Clear();
}

void CFontQV::Clear() {
    // Closed while fileBytes still exists, since FreeType needs the memory a face was opened from
    // until the face is done.
    if (cache.face) FT_Done_Face(cache.face);
    cache.face = nullptr;
    cache.Clear();
    if (ownTexture >= 0) Texture_Free(ownTexture);
    // Only a texture made by BuildBuiltin is freed here; the one given to BuildDebug stays with
    // its caller.
    if (ownsBuiltinTexture && ownEntry.texture >= 0) Texture_Free(ownEntry.texture);
    ownsBuiltinTexture = false;
    source = FontSource::None;
    name.clear();
    hasName = false;
    pageEntry = nullptr;
    ownEntry = TexturePageEntry{};
    glyphs.clear();
    m_lookup.clear();
    m_lookupGlyphs = 0;
    kerning.clear();
    fileBytes.clear();
    cells.clear();
    size = 12.0f;
    ascenderOffset = 0;
    characterSet = 0;
    antiAliasLevel = 0;
    first = 32;
    last = 128;
    sprite = -1;
    pageWidth = pageHeight = 0;
    lineHeight = 0;
    ownTexture = -1;
    xscale = yscale = 1.0f;
    texelInset = 0.0f;
    bold = italic = false;
    valid = true;
}

// Reads one font entry: 11 header words, or 12 from bytecode 17 on, the last being the number of
// glyph offsets that follow. Offsets in the file are absolute, so each is checked and made
// relative to the chunk before use. The code after each check relies on DataFile_Refuse not
// returning.
void CFontQV::LoadFromChunk(const DataView& chunk, uint64_t chunkOffset, uint32_t entryOffset,
                            uint8_t bytecodeVersion) {
    Clear();
    source = FontSource::PageEntry;
    const bool withAscender = bytecodeVersion >= 17;
    const uint64_t headerWords = withAscender ? 12 : 11;
    // The first test keeps the unsigned subtraction from wrapping when the entry lies before the
    // chunk.
    if (entryOffset < chunkOffset || !chunk.Contains(entryOffset - chunkOffset, headerWords * 4))
        DataFile_Refuse(kFontChunkId, entryOffset, "font entry lies outside its chunk");
    const uint64_t at = entryOffset - chunkOffset;
    auto word = [&](uint64_t i) {
        uint32_t v = 0;
        chunk.U32(at + i * 4, &v);
        return v;
    };
    const DataView file = DataFile_ImageView();
    const char* family = nullptr;
    if (!file.Text(word(1), &family))
        DataFile_Refuse(kFontChunkId, entryOffset, "font family name lies outside the file");
    if (family) name = family, hasName = true;

    const uint32_t sizeWord = word(2);
    // From bytecode 17 a set top bit marks a float stored negated: 0xC1400000 is -12.0f and gives
    // size 12. Otherwise the word is a whole number.
    if (withAscender && (sizeWord & 0x80000000u)) size = -std::bit_cast<float>(sizeWord);
    else size = float(int32_t(sizeWord));
    bold = word(3) != 0;
    italic = word(4) != 0;
    const uint32_t range = word(5);
    first = int(range & 0xFFFF);
    if ((range >> 16) & 0xFF) characterSet = int((range >> 16) & 0xFF);
    // Stored as the level plus one, so that zero can mean "not given" and keep the value set by
    // Clear. A byte of 4 gives level 3.
    if (range >> 24) antiAliasLevel = int(range >> 24) - 1;
    last = int32_t(word(6));
    pageEntry = TexturePage_EntryAt(word(7), kFontChunkId);
    if (pageEntry) {
        pageWidth = pageEntry->sourceWidth;
        pageHeight = pageEntry->sourceHeight;
    }
    xscale = std::bit_cast<float>(word(8));
    yscale = std::bit_cast<float>(word(9));
    ascenderOffset = withAscender ? int32_t(word(10)) : 0;
    const uint32_t count = word(headerWords - 1);
    const uint64_t listAt = at + headerWords * 4;
    // The product is taken in 64 bits so a huge count cannot wrap past the check, and the check
    // comes before reserve so a corrupt count cannot demand a huge allocation.
    if (!chunk.Contains(listAt, uint64_t(count) * 4))
        DataFile_Refuse(kFontChunkId, entryOffset, "font glyph count %u runs past its chunk", count);
    glyphs.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t glyphOffset = 0;
        chunk.U32(listAt + uint64_t(i) * 4, &glyphOffset);
        if (glyphOffset < chunkOffset || !chunk.Contains(glyphOffset - chunkOffset, kFontGlyphRecordBytes))
            DataFile_Refuse(kFontChunkId, glyphOffset, "font glyph %u lies outside its chunk", i);
        const uint8_t* p = chunk.base + (glyphOffset - chunkOffset);
        FontGlyph g;
        g.character = Data_ReadLE16(p);
        g.x = int16_t(Data_ReadLE16(p + 2));
        g.y = int16_t(Data_ReadLE16(p + 4));
        g.width = int16_t(Data_ReadLE16(p + 6));
        g.height = int16_t(Data_ReadLE16(p + 8));
        g.shift = int16_t(Data_ReadLE16(p + 10));
        g.offset = int16_t(Data_ReadLE16(p + 12));
        g.kerningCount = int16_t(Data_ReadLE16(p + 14));
        // The sign is tested first because a negative count would turn into a huge unsigned one.
        if (g.kerningCount < 0 ||
            !chunk.Contains(glyphOffset - chunkOffset + kFontGlyphRecordBytes, uint64_t(g.kerningCount) * 4))
            DataFile_Refuse(kFontChunkId, glyphOffset, "font glyph %u's kerning pairs run past its chunk", i);
        // The glyphs share one kerning list and hold their start index in it, so sorting the
        // glyphs later leaves the pairs valid.
        g.kerningStart = uint32_t(kerning.size());
        for (int k = 0; k < g.kerningCount; ++k) {
            const uint8_t* pair = p + kFontGlyphRecordBytes + size_t(k) * 4;
            kerning.push_back(FontKerning{int16_t(Data_ReadLE16(pair)), int16_t(Data_ReadLE16(pair + 2))});
        }
        lineHeight = std::max<int>(lineHeight, g.height);
        glyphs.push_back(g);
    }
    // Sorted here, whatever the file order, so lookups can halve.
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const FontGlyph& a, const FontGlyph& b) { return a.character < b.character; });
    BuildLookup();
}

bool Font_SpriteCanHoldGlyphs(int spriteIndex) {
    // A skeleton sprite has frames but no page entry: no font, however many
    // frames it counts.
    const CSprite* s = Sprite_Get(spriteIndex);
    return s && s->GetTexture(0).kind == SpriteTexture::Kind::Entry;
}

// Pairs the characters with the sprite's frames in order and drops whichever run over. A string
// without a space gets one appended: "AB" on a two-frame sprite gives A frame 0, B frame 1 and a
// space numbered 2. Proportional fonts measure each frame's own extent, others use the full sprite
// width.
void CFontQV::BuildFromSprite(int spriteIndex, const char* characters, bool proportional, int separation) {
    Clear();
    source = FontSource::Sprite;
    CSprite* s = Sprite_Get(spriteIndex);
    // Also fails for a missing sprite, so s needs no null test below.
    if (!Font_SpriteCanHoldGlyphs(spriteIndex)) {
        valid = false;
        return;
    }
    sprite = spriteIndex;
    std::vector<uint16_t> units;
    bool hasSpace = false;
    for (const char* p = characters ? characters : ""; *p;) {
        const uint16_t unit = uint16_t(UTF8_GetChar(&p));
        if (unit == 0) break;
        hasSpace = hasSpace || unit == 32;
        units.push_back(unit);
    }
    const int frames = s->FrameCount();
    size_t n = std::min(size_t(std::max(frames, 0)), units.size());
    units.resize(n);
    const bool appended = !hasSpace;
    if (appended) {
        units.push_back(32);
        ++n;
    }
    int maxShift = -999;
    glyphs.resize(n);
    for (size_t j = 0; j < n; ++j) {
        FontGlyph& g = glyphs[j];
        g.character = units[j];
        // Width carries the frame number here, not a size in pixels. It has to be stored because
        // the sort below moves glyphs away from their frame positions.
        g.width = Font_Clamp16(int64_t(j));
        g.height = Font_Clamp16(s->Height());
        int left = 0, right = s->Width();
        if (int64_t(j) < frames && proportional) {
            const SpriteTexture t = s->GetTexture(int(j));
            // Page entries give the extent of the stored part of the frame directly; sprites
            // without usable ones fall back to the bounding box.
            if (s->HasEntries() && s->Kind() != kSpriteVector && t.entry) {
                left = t.entry->targetX;
                right = left + t.entry->targetWidth;
            } else {
                const SpriteRect box = s->GetFrameBoundingBox(int(j));
                left = box.left;
                right = box.right;
            }
        }
        // With left 3, right 11 and separation 2, the advance is 10 and the offset -3, which
        // cancels the empty margin on the left.
        g.shift = Font_Clamp16(int64_t(right) - left + separation);
        g.offset = Font_Clamp16(-int64_t(left));
        // The appended space is left out, as it takes the widest advance of the real characters
        // afterwards.
        if (!(appended && j == n - 1)) maxShift = std::max<int>(maxShift, g.shift);
    }
    if (appended) glyphs[n - 1].shift = Font_Clamp16(maxShift);
    lineHeight = s->Height();
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const FontGlyph& a, const FontGlyph& b) { return a.character < b.character; });
    BuildLookup();
    first = glyphs.empty() ? 0 : glyphs.front().character;
    last = first + int(n);
}

// The table needs four bytes, x, y, width and height, for each character from firstChar to
// lastChar. Glyphs come out in ascending order, so no sort is needed. An inverted range gives an
// empty font.
void CFontQV::BuildDebug(const uint8_t* table, int firstChar, int lastChar, int texture) {
    Clear();
    source = FontSource::PageEntry;
    name = "debug";
    hasName = true;
    size = 10.0f;
    first = firstChar;
    last = lastChar;
    antiAliasLevel = 3;
    texelInset = 0.5f;
    const int count = std::max(0, lastChar - firstChar + 1);
    glyphs.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        FontGlyph& g = glyphs[size_t(i)];
        g.character = uint16_t(firstChar + i);
        g.x = table[i * 4];
        g.y = table[i * 4 + 1];
        g.width = table[i * 4 + 2];
        g.height = table[i * 4 + 3];
        g.shift = g.width;
        lineHeight = std::max<int>(lineHeight, g.height);
    }
    BuildLookup();
    ownEntry = TexturePageEntry{0, 0, 256, 128, 0, 0, 256, 128, 256, 128, int16_t(texture)};
    // Points into this object, so a plain member-by-member copy would still refer to the
    // original's entry.
    pageEntry = &ownEntry;
    pageWidth = 256;
    pageHeight = 128;
}

// Creates a texture from the record's image and owns it until Clear. If the texture cannot be made
// or measured, the font stays empty with valid false.
void CFontQV::BuildBuiltin(const BuiltinFontRecord& r) {
    Clear();
    source = FontSource::PageEntry;
    const int texture = Texture_Create(r.image, r.imageLength, false);
    int32_t w = 0, h = 0;
    if (texture < 0 || !Render_Services().TextureSize(texture, &w, &h)) {
        // Freed by hand because ownsBuiltinTexture is not yet set, so Clear would miss it.
        if (texture >= 0) Texture_Free(texture);
        valid = false;
        return;
    }
    ownsBuiltinTexture = true;
    ownEntry = TexturePageEntry{0, 0, uint16_t(w), uint16_t(h), 0, 0, uint16_t(w), uint16_t(h), uint16_t(w),
                                uint16_t(h), int16_t(texture)};
    pageEntry = &ownEntry;
    pageWidth = w;
    pageHeight = h;
    size = float(r.size);
    bold = r.bold;
    italic = r.italic;
    first = int(r.rangeStart & 0xFFFF);
    if ((r.rangeStart >> 16) & 0xFF) characterSet = int((r.rangeStart >> 16) & 0xFF);
    if (r.rangeStart >> 24) antiAliasLevel = int(r.rangeStart >> 24) - 1;
    last = r.last;
    xscale = r.xscale;
    yscale = r.yscale;
    name = r.familyName ? r.familyName : "";
    hasName = r.familyName != nullptr;
    glyphs.resize(size_t(std::max(0, r.glyphCount)));
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const BuiltinFontGlyph& b = r.glyphs[i];
        glyphs[i] = FontGlyph{b.character, b.x, b.y, b.width, b.height, b.shift, b.offset, 0, 0};
        lineHeight = std::max<int>(lineHeight, b.height);
    }
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const FontGlyph& a, const FontGlyph& b) { return a.character < b.character; });
    BuildLookup();
}

// Walks backwards so that the first of several glyphs with the same character is written last and
// wins. The glyph count is saved so FindIndex can tell when the list has changed size since.
void CFontQV::BuildLookup() {
    m_lookup.assign(256, -1);
    for (size_t i = glyphs.size(); i-- > 0;)
        if (glyphs[i].character < 256 && i <= size_t(INT16_MAX)) m_lookup[glyphs[i].character] = int16_t(i);
    m_lookupGlyphs = glyphs.size();
}

int CFontQV::FindIndex(uint32_t c) const {
    // The table's -1 is a final answer for a missing character. If the glyph count no longer
    // matches, the search below is used instead, which needs the glyphs sorted.
    if (c < 256 && m_lookupGlyphs == glyphs.size() && !m_lookup.empty()) return m_lookup[c];
    int lo = 0, hi = int(glyphs.size()) - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const uint32_t at = glyphs[size_t(mid)].character;
        if (c == at) return mid;
        if (c < at) hi = mid - 1;
        else lo = mid + 1;
    }
    return -1;
}

// Finds the glyph or its fallback, and gives null when the font has neither. The test at the top
// stops a missing fallback character from being searched for twice.
const FontGlyph* CFontQV::FindGlyphSlow(uint32_t c) {
    int index = FindIndex(c);
    if (index < 0) {
        if (c == kFontFallbackGlyph) return nullptr;
        index = FindIndex(kFontFallbackGlyph);
        if (index < 0) return nullptr;
    }
    if (!cells.empty()) {
        const uint32_t frame = Font_CurrentFrame();
        FontGlyph& g = glyphs[size_t(index)];
        // A position of -1, -1 marks a glyph that has no place in the cache yet.
        if (g.x == -1 && g.y == -1) {
            cells[size_t(index)] = cache.Insert(glyphs, index, frame, antiAliasLevel != 0);
            // Keeps the font's id equal to the cache's, since GetTexture and Clear read
            // ownTexture.
            ownTexture = cache.textureId;
        }
        const int cell = cells[size_t(index)];
        // Stamps the cell with the current frame at each lookup, so recently used cells can be
        // told from old ones. A glyph without a cell is skipped.
        if (cell >= 0 && size_t(cell) < cache.cellList.size()) cache.cellList[size_t(cell)].lastUsed = frame;
    }
    return &glyphs[size_t(index)];
}

// The advance is unscaled, unlike the width from GetStringWidth.
int CFontQV::GetGlyphAdvance(uint32_t c) {
    const FontGlyph* g = FindGlyph(c);
    return g ? g->shift : 0;
}

// Sums the scaled advances of a zero-terminated string, without kerning. The total is truncated
// after each character, not once at the end: three glyphs of advance 5 at scale 1.5 give 7, 14,
// then 21, where a single truncation would give 22.
int CFontQV::GetStringWidth(const uint32_t* text) {
    if (!text) return 0;
    int w = 0;
    for (; *text; ++text) {
        const FontGlyph* g = FindGlyph(*text);
        const float a = g ? float(g->shift) : 0.0f;
        w = Font_IntegerPart(a * xscale + float(w));
    }
    return w;
}

// Scales the height of the tallest glyph, or of the sprite for sprite fonts, and truncates.
int CFontQV::GetLineHeight() const {
    return Font_IntegerPart(float(lineHeight) * yscale);
}

void CFontQV::ReleaseTexture() {
    if (ownTexture >= 0) Texture_Free(ownTexture);
    // Both copies of the id are reset, so a later Clear does not free the texture again.
    ownTexture = -1;
    cache.textureId = -1;
}

// Gives the address of the page entry when there is one, otherwise the plain texture id, which is
// -1 when no texture is held. Graphics_PrimitiveBegin takes either form.
intptr_t CFontQV::GetTexture() const {
    if (pageEntry) return reinterpret_cast<intptr_t>(pageEntry);
    return ownTexture;
}
