// Fonts from font files: FreeType faces opened from memory, one glyph record
// per character below U+10000, glyphs rendered on first use into the glyph
// cache.
#include "render/font/Font.h"
#include "render/font/FontRegistry.h"

#include "assets/services/RenderServices.h"
#include "core/base/Console.h"
#include "core/memory/MemoryManager.h"
#include "data/file/LoadSave.h"
#include "render/gpu/Textures.h"
#include "render/texture/GpuRenderServices.h"
#include "render/texture/TextureTable.h"
#include "world/variables/BuiltinVariableFamilies.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace {

uint32_t (*g_FontFile_frameSource)() = nullptr;

// Rounds a 26.6 fixed-point length up to whole pixels: 64 gives 1, 65 gives 2, and -65 gives -1.
long FontFile_Ceil64(long v) {
    return (v + 63) >> 6;
}

// Glyph records hold 16-bit fields; an outsized measure is held at the end of the range, 40000
// becoming 32767, where a plain cast would wrap to a negative number.
int16_t FontFile_Clamp16(long v) {
    return int16_t(std::clamp<long>(v, INT16_MIN, INT16_MAX));
}

// The file's bytes from the save area, else the bundle; false (and the
// message written) when neither has it or it is too large.
bool FontFile_Read(const char* name, std::vector<uint8_t>* bytes) {
    const bool saved = LoadSave_SaveFileExists(name);
    if (!saved && !LoadSave_BundleFileExists(name)) {
        g_DebugConsole->Output("FreeType :: unable to find font file %s\n", name);
        return false;
    }
    const std::string path = saved ? LoadSave_SavePath(name) : LoadSave_BundlePath(name);
    // The size is checked on disk first, so an oversized file is turned away before its bytes are
    // read into memory.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || uint64_t(info.st_size) > kFontFileMaxBytes) {
        g_DebugConsole->Output("FreeType :: font file %s is larger than %u bytes\n", name,
                               unsigned(kFontFileMaxBytes));
        return false;
    }
    size_t size = 0;
    char* block = saved ? LoadSave_ReadSaveFile(name, &size) : LoadSave_ReadBundleFile(name, &size);
    if (!block) {
        g_DebugConsole->Output("FreeType :: unable to find font file %s\n", name);
        return false;
    }
    // The vector takes a copy, because the block belongs to MemoryManager and has to go back
    // through its Free.
    bytes->assign(reinterpret_cast<uint8_t*>(block), reinterpret_cast<uint8_t*>(block) + size);
    MemoryManager::Free(block);
    return true;
}

} // namespace

void Font_SetFrameSource(uint32_t (*source)()) {
    g_FontFile_frameSource = source;
}

// Gives 0 for as long as no source has been set.
uint32_t Font_CurrentFrame() {
    return g_FontFile_frameSource ? g_FontFile_frameSource() : 0;
}

// Sets the font's properties, reads the file and hands the bytes to LoadFreeTypeBytes. Nothing is
// returned: the caller learns of a failure from valid, which both failing paths set to false.
void CFontQV::BuildFromFile(const char* fileName, float pointSize, bool isBold, bool isItalic, int firstChar,
                            int lastChar, bool antiAlias) {
    Clear();
    source = FontSource::File;
    name = fileName ? fileName : "";
    hasName = true;
    bold = isBold;
    italic = isItalic;
    // Has to be set before LoadFreeTypeBytes runs, which takes the character size from this field;
    // the name above is likewise needed by its messages.
    size = pointSize;
    characterSet = 0;
    // Recorded for the font only: the glyph table built below takes in every mapped character
    // under U+10000, whatever first and last say.
    first = std::max(firstChar, 0);
    last = std::min(lastChar, 255);
    antiAliasLevel = antiAlias ? 3 : 0;
    std::vector<uint8_t> bytes;
    if (!FontFile_Read(name.c_str(), &bytes)) {
        valid = false;
        return;
    }
    LoadFreeTypeBytes(std::move(bytes));
}

// Opens the face, sizes it, lists its characters, measures them and sets up the cache page; no
// glyph is rendered yet. It clears valid on failure but does not set it on success, so the font
// should come in fresh from its defaults.
bool CFontQV::LoadFreeTypeBytes(std::vector<uint8_t> bytes) {
    source = FontSource::File;
    // FreeType reads a memory face from the caller's buffer and does not copy it. fileBytes must
    // therefore stay unchanged for as long as the face is open.
    fileBytes = std::move(bytes);
    if (!Font_FreeTypeLibrary) Font_Init();
    FT_Face face = nullptr;
    FT_Error e = Font_FreeTypeLibrary
                     ? FT_New_Memory_Face(Font_FreeTypeLibrary, fileBytes.data(), FT_Long(fileBytes.size()), 0, &face)
                     : FT_Err_Invalid_Library_Handle;
    if (e) {
        g_DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", unsigned(e), e,
                               name.c_str());
        valid = false;
        return false;
    }
    // Stored at once, so the cache holds the face even when a later step fails and returns.
    cache.face = face;
    // The height in 26.6 points, truncated, goes to FreeType whatever it is
    // (FreeType takes one below a point, 0 and negative ones included, as
    // one point, and refuses one too large itself); a size whose height no
    // 32-bit 26.6 value holds (NaN among them) is refused as too large.
    const float height64 = size * 64.0f;
    // The size is in points at 96 dots per inch: 12 points are 768 in 26.6 form and come out as 16
    // pixels.
    e = (height64 > -2147483648.0f && height64 < 2147483648.0f)
            ? FT_Set_Char_Size(face, 0, FT_F26Dot6(height64), 96, 96)
            : FT_Err_Invalid_Pixel_Size;
    if (e) {
        g_DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", unsigned(e), e);
        valid = false;
        return false;
    }
    // Text arrives as Unicode code points, so a face without a Unicode character map cannot be
    // used.
    e = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    if (e) {
        g_DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n",
                               unsigned(e), e);
        valid = false;
        return false;
    }
    std::vector<FT_ULong> codes;
    std::vector<FT_UInt> indices;
    int total = 0;
    FT_UInt index = 0;
    // FreeType reports the end of the map with glyph index 0, which also covers an empty map.
    // total counts every mapped character and later sizes the cache, while records are made only
    // for those that fit the 16-bit character field.
    for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index)) {
        ++total;
        if (code < 0x10000) codes.push_back(code), indices.push_back(index);
    }
    const FT_Size_Metrics& metrics = face->size->metrics;
    // One record more than the face's characters: the first is a space, present even if the face
    // maps none. Its x and y stay 0 rather than -1, so it does not count as a glyph waiting for a
    // cell.
    glyphs.assign(codes.size() + 1, FontGlyph{});
    FontGlyph& space = glyphs[0];
    space.character = 32;
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, 32), FT_LOAD_DEFAULT) == 0)
        space.shift = FontFile_Clamp16(FontFile_Ceil64(face->glyph->metrics.horiAdvance));
    for (size_t i = 0; i < codes.size(); ++i) {
        FontGlyph& g = glyphs[i + 1];
        g.character = uint16_t(codes[i]);
        g.x = g.y = -1;
        g.faceGlyph = indices[i];
        // A glyph that fails to load keeps its record with zero size and advance, so the character
        // is still found.
        if (FT_Load_Glyph(face, indices[i], FT_LOAD_DEFAULT) != 0) continue;
        const FT_Glyph_Metrics& m = face->glyph->metrics;
        g.width = FontFile_Clamp16(FontFile_Ceil64(m.width));
        // The height runs from the line's top, not the glyph's: a glyph 12 high with its top 10
        // above the baseline and an ascender of 15 gives 17. Insert lowers the bitmap by the
        // missing 5 to match.
        g.height = FontFile_Clamp16(FontFile_Ceil64(m.height - m.horiBearingY + metrics.ascender));
        g.shift = FontFile_Clamp16(FontFile_Ceil64(m.horiAdvance));
        g.offset = FontFile_Clamp16(FontFile_Ceil64(m.horiBearingX));
    }
    // Puts the leading space record in its place among the characters. Stability keeps it ahead of
    // the face's own record for 32, if there is one.
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const FontGlyph& a, const FontGlyph& b) { return a.character < b.character; });
    // Has to follow the sort, since the index stores positions in the glyph table.
    BuildLookup();
    lineHeight = int(std::clamp<long>(FontFile_Ceil64(metrics.height), 0, INT16_MAX));

    const int64_t cw = std::clamp<long>(FontFile_Ceil64(metrics.max_advance), 0, INT16_MAX) + 4;
    const int64_t ch = int64_t(lineHeight) + 4;
    // The page size comes from a script: kept within what a texture can be
    // and never below one cell, so a cell always lies inside the texture.
    const int64_t largest = std::clamp<int64_t>(GlyphCache_PageSideCap(), 1, 16384);
    if (std::max(cw, ch) > largest) {
        // Metrics a real face at this size does not have; the page would
        // take gigabytes.
        g_DebugConsole->Output("Font %s refused: a glyph cell of %lld x %lld pixels needs a page larger than %lld\n",
                               name.c_str(), static_cast<long long>(cw), static_cast<long long>(ch),
                               static_cast<long long>(largest));
        valid = false;
        return false;
    }
    int64_t side = std::clamp<int64_t>(Variable_DisplayState().fontTexturePageSize, 1, largest);
    // Halves the page while it has room for more than four times the cells needed. With 99
    // characters and cells of 20 by 25, a side of 1024 holds 2097 and 512 holds 524, both above
    // 400; 256 holds 131, so it stops there.
    while (side > 1 && 4 * (int64_t(total) + 1) < side * side / (cw * ch))
        side /= 2;
    // Halving may have gone below one cell, so the side is raised again. The refusal above
    // guarantees that the lower bound does not exceed the upper one, which std::clamp requires.
    side = std::clamp<int64_t>(side, std::max(cw, ch), largest);
    cache.Init(int(side), int(side), face, total + 1);
    // A filled list also marks the font as cached: FindGlyph then leaves its direct look-up aside
    // and FontDraw_Room takes one quad at a time.
    cells.assign(glyphs.size(), -1);
    ownTexture = cache.textureId;
    texelInset = 0.0f;
    // Catches a page whose memory or texture could not be had; Init leaves the cell count at 0 or
    // the id negative then.
    if (cache.cellCount <= 0 || ownTexture < 0) {
        valid = false;
        return false;
    }
    return true;
}

// Returned by reference so that the cap can be changed; LoadFreeTypeBytes holds the value between
// 1 and 16384 when it reads it.
int32_t& GlyphCache_PageSideCap() {
    static int32_t cap = 16384;
    return cap;
}

// Allocates the page, creates its texture and lays the cells out in rows. The cells also form a
// doubly linked list through their indices, from which Insert picks the one to reuse.
void GlyphCache::Init(int width, int height, FT_Face fontFace, int glyphCount) {
    Clear();
    face = fontFace;
    textureWidth = width;
    textureHeight = height;
    const FT_Size_Metrics& metrics = face->size->metrics;
    cellWidth = int(std::clamp<long>(FontFile_Ceil64(metrics.max_advance), 1, INT16_MAX));
    cellHeight = int(std::clamp<long>(FontFile_Ceil64(metrics.height), 1, INT16_MAX));
    int64_t count = int64_t((height - 4) / (cellHeight + kPadding)) * int64_t((width - 4) / (cellWidth + kPadding));
    // No more cells than glyphs, yet at least one: a page just big enough for a single cell can
    // come out as 0 in the division above.
    count = std::max<int64_t>(std::min<int64_t>(count, glyphCount), 1);
    // A page of 16384 by 16384 texels takes 1 GiB, so running out of memory is a real case; the
    // cache is then left empty.
    try {
        pixels.assign(size_t(width) * size_t(height), kEmptyTexel);
        cellList.assign(size_t(count), GlyphCacheCell{});
    } catch (const std::bad_alloc&) {
        g_DebugConsole->Output("Font cache page of %d x %d pixels could not be allocated\n", width, height);
        Clear();
        return;
    }
    cellCount = int(count);
    textureId = Texture_CreateFromData(width, height, pixels.data(), pixels.size() * 4);
    int x = kPadding, y = kPadding;
    for (int i = 0; i < cellCount; ++i) {
        GlyphCacheCell& c = cellList[size_t(i)];
        c.x = x;
        c.y = y;
        c.previous = i - 1;
        c.next = i + 1 < cellCount ? i + 1 : -1;
        x += cellWidth + kPadding;
        // Starts a new row when another cell would cross the right edge: on a page 256 wide with
        // cells of 16, x 240 still fits and 241 does not.
        if (x > width - cellWidth) {
            x = kPadding;
            y += cellHeight + kPadding;
        }
    }
    // The head is the cell filled last and the tail the next one to be reused, so a fresh page
    // hands out its last cell first.
    head = 0;
    tail = cellCount - 1;
}

// Forgets the texture id without freeing the texture, and leaves face and generation as they are.
void GlyphCache::Clear() {
    cellList.clear();
    pixels.clear();
    head = tail = -1;
    textureId = -1;
    cellCount = 0;
}

// Writes a glyph bitmap into the page with its top left corner at x, y, clipped to the area at x0,
// y0. Coverage goes into the alpha byte and the colour stays white, whatever the bitmap's depth.
void GlyphCache_Blit(const FontBitmapView& bitmap, uint32_t* texels, int stride, int x0, int y0, int areaWidth,
                     int areaHeight, int x, int y) {
    // A glyph without any ink, such as a space, has no buffer.
    if (!bitmap.buffer) return;
    const int absPitch = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
    // Columns a row holds by its pitch, so no read leaves the row.
    int columns = 0;
    switch (bitmap.pixelMode) {
    case FT_PIXEL_MODE_MONO: columns = absPitch * 8; break;
    case FT_PIXEL_MODE_GRAY:
    case FT_PIXEL_MODE_LCD:
    case FT_PIXEL_MODE_LCD_V: columns = absPitch; break;
    case FT_PIXEL_MODE_GRAY2: columns = absPitch * 4; break;
    case FT_PIXEL_MODE_GRAY4: columns = absPitch * 2; break;
    default: return; // rows of other modes stay clear
    }
    // Columns left of the area are skipped: with x0 at 50 and x at 47 the first three are dropped.
    // If nothing remains, colEnd is not above colFirst and the loops do not run.
    const int colFirst = std::max(0, x0 - x);
    const int colEnd = std::min({bitmap.width, columns, x0 + areaWidth - x});
    for (int row = 0; row < bitmap.rows; ++row) {
        const int ty = y + row;
        if (ty < y0 || ty >= y0 + areaHeight) continue;
        // A negative pitch stores the rows bottom up.
        const uint8_t* src =
            bitmap.buffer + size_t(bitmap.pitch < 0 ? bitmap.rows - 1 - row : row) * size_t(absPitch);
        uint32_t* rowBase = texels + size_t(ty) * size_t(stride);
        switch (bitmap.pixelMode) {
        // One bit per pixel, the highest bit leftmost: column 10 is bit 0x20 of byte 1.
        case FT_PIXEL_MODE_MONO:
            for (int col = colFirst; col < colEnd; ++col)
                rowBase[x + col] = ((src[col / 8] & (0x80 >> (col % 8))) ? 0xFF000000u : 0u) | 0x00FFFFFFu;
            break;
        // Two bits per pixel; multiplying by 85 stretches 0 to 3 over 0 to 255.
        case FT_PIXEL_MODE_GRAY2:
            for (int col = colFirst; col < colEnd; ++col)
                rowBase[x + col] = uint32_t(((src[col / 4] >> (6 - 2 * (col % 4))) & 3) * 85) << 24 | 0x00FFFFFFu;
            break;
        // Four bits per pixel; multiplying by 17 stretches 0 to 15 over 0 to 255.
        case FT_PIXEL_MODE_GRAY4:
            for (int col = colFirst; col < colEnd; ++col)
                rowBase[x + col] = uint32_t(((src[col / 2] >> (4 - 4 * (col % 2))) & 15) * 17) << 24 | 0x00FFFFFFu;
            break;
        default:
            for (int col = colFirst; col < colEnd; ++col)
                rowBase[x + col] = uint32_t(src[col]) << 24 | 0x00FFFFFFu;
            break;
        }
    }
}

// Gives glyph g the cell at the list's tail, draws it there and returns the cell's index, or -1
// for a cache without cells. It reads the cell's lastUsed but does not update it.
int GlyphCache::Insert(std::vector<FontGlyph>& glyphs, int g, uint32_t frame, bool antiAlias) {
    if (cellList.empty()) return -1;
    const int c = tail;
    // Moves the tail cell to the front: the order 0, 1, 2 becomes 2, 0, 1. A lone cell is head and
    // tail at once and must be left alone, or it would be linked to itself.
    if (c != head) {
        tail = cellList[size_t(c)].previous;
        cellList[size_t(tail)].next = -1;
        cellList[size_t(c)].previous = -1;
        cellList[size_t(c)].next = head;
        cellList[size_t(head)].previous = c;
        head = c;
    }
    GlyphCacheCell& cell = cellList[size_t(c)];
    if (cell.glyph >= 0) {
        // Queued vertices of this frame may still sample the cell.
        if (cell.lastUsed == frame) VertexBuilder_Flush();
        // Marks the evicted glyph as no longer cached, so it is not drawn from a cell that now
        // shows another one.
        if (size_t(cell.glyph) < glyphs.size()) glyphs[size_t(cell.glyph)].x = glyphs[size_t(cell.glyph)].y = -1;
    }
    cell.glyph = g;
    glyphs[size_t(g)].x = int16_t(cell.x);
    glyphs[size_t(g)].y = int16_t(cell.y);
    // The cell's rectangle, clipped to the texture.
    const int w = std::max(0, std::min(cellWidth, textureWidth - cell.x));
    const int h = std::max(0, std::min(cellHeight, textureHeight - cell.y));
    // Wiped first, since a smaller glyph would leave parts of the previous one around it.
    for (int row = 0; row < h; ++row)
        std::fill_n(pixels.begin() + ptrdiff_t(size_t(cell.y + row) * size_t(textureWidth) + size_t(cell.x)), w,
                    kEmptyTexel);
    const FontGlyph& glyph = glyphs[size_t(g)];
    // A record without a face index, such as the added space, is looked up by its character.
    const FT_UInt faceGlyph = glyph.faceGlyph ? glyph.faceGlyph : (face ? FT_Get_Char_Index(face, glyph.character) : 0);
    // If loading or rendering fails, the glyph still keeps its cell, which is then uploaded empty.
    if (face && FT_Load_Glyph(face, faceGlyph, FT_LOAD_DEFAULT) == 0 &&
        FT_Render_Glyph(face->glyph, antiAlias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0) {
        const FT_Bitmap& b = face->glyph->bitmap;
        // Distance from the line's top down to the glyph's top, the counterpart of the height
        // worked out in LoadFreeTypeBytes: an ascender of 15 and a bearing of 10 give 5. Glyphs
        // rising above the ascender start at the top.
        const long drop = std::max<long>(0, FontFile_Ceil64(face->size->metrics.ascender - face->glyph->metrics.horiBearingY));
        const FontBitmapView view{int(b.rows), int(b.width), b.pitch, b.pixel_mode, b.buffer};
        // The clip area is the cell itself, so an oversized bitmap cannot spill into its
        // neighbours. The cap on the y position keeps adding row numbers to it from overflowing.
        GlyphCache_Blit(view, pixels.data(), textureWidth, cell.x, cell.y, w, h, cell.x,
                        int(std::min<long>(cell.y + drop, INT32_MAX / 2)));
    }
    Upload(cell.x, cell.y, w, h);
    return c;
}

// Tries three ways in turn: the services' rectangle update, a copy into the renderer's own
// texture, and last a completely new texture.
void GlyphCache::Upload(int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return;
    if (textureId >= 0 && Render_Services().TextureUpdateRegion(textureId, x, y, width, height,
                                                                 pixels.data() + size_t(y) * size_t(textureWidth) + size_t(x),
                                                                 textureWidth))
        return;
    // On the renderer's own back end the slot's texture takes the rectangle
    // into its CPU copy and from there into its GPU copy.
    if (dynamic_cast<GpuRenderServices*>(&Render_Services())) {
        const TextureSlot* slot = render::Texture_GetSlot(textureId);
        GR_Texture* texture = slot ? slot->texture : nullptr;
        // The rows below are copied at the same offsets in both buffers, which holds only if the
        // texture matches the page in width, height and texel count.
        if (texture && texture->width == uint32_t(textureWidth) && texture->height == uint32_t(textureHeight) &&
            texture->cpu.size() == pixels.size()) {
            for (int row = 0; row < height; ++row) {
                const size_t at = size_t(y + row) * size_t(textureWidth) + size_t(x);
                std::copy_n(pixels.begin() + ptrdiff_t(at), width, texture->cpu.begin() + ptrdiff_t(at));
            }
            GR_Texture_UpdateRect(texture, x, y, width, height);
            return;
        }
    }
    // A back end without rectangle uploads gets the whole page again, after
    // what is queued from the old one has been drawn.
    VertexBuilder_Flush();
    if (textureId >= 0) Texture_Free(textureId);
    textureId = Texture_CreateFromData(textureWidth, textureHeight, pixels.data(), pixels.size() * 4);
    // Tells FontDraw_Current that the page was replaced, so a line being drawn resolves its
    // texture again before the next quad.
    ++generation;
}
