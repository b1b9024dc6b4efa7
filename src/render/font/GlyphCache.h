#pragma once
// The glyph cache of a font added from a font file: glyphs rendered by
// FreeType on first use into cells of one texture, the oldest filled cell
// recycled when every cell is taken (first in, first out).

#include <cstdint>
#include <vector>

typedef struct FT_FaceRec_* FT_Face;
struct FontGlyph;

struct GlyphCacheCell {
    int next = -1, previous = -1;
    int glyph = -1; // index into the font's glyph table; -1 free
    int x = 0, y = 0;
    uint32_t lastUsed = 0;
};

class GlyphCache {
public:
    static constexpr int kPadding = 2;
    static constexpr uint32_t kEmptyTexel = 0x00FFFFFFu;

    // (texture side w x h, face, glyph count n).
    void Init(int width, int height, FT_Face face, int glyphCount);
    // Puts glyph index g of glyphs into a cell and renders it; the cell.
    int Insert(std::vector<FontGlyph>& glyphs, int g, uint32_t frame, bool antiAlias);
    // Frees every cell and forgets the texture (the font frees it).
    void Clear();

    int head = -1, tail = -1;
    int textureId = -1;
    std::vector<uint32_t> pixels; // the texture's CPU copy
    int cellCount = 0;
    FT_Face face = nullptr;
    int cellWidth = 0, cellHeight = 0;
    int textureWidth = 0, textureHeight = 0;
    std::vector<GlyphCacheCell> cellList;
    // Counts the times the texture was made again (a back end without
    // rectangle uploads), so drawing resolves it anew.
    uint32_t generation = 0;

private:
    void Upload(int x, int y, int width, int height);
};

// The frame number glyph cells are stamped with (the frame counter of the
// frame timing); a source installed at start-up, 0 without one.
void Font_SetFrameSource(uint32_t (*source)());
uint32_t Font_CurrentFrame();
// Copies a rendered FreeType bitmap into a texel block (RGBA words, stride in
// words) at (x, y), clipped to the w x h area at (x0, y0).
struct FontBitmapView {
    int rows = 0, width = 0, pitch = 0, pixelMode = 0;
    const uint8_t* buffer = nullptr;
};
// The largest side of a font's cache page: a texture's own limit unless a
// harness running hostile fonts lowers it. A font whose single cell is
// larger is refused.
int32_t& GlyphCache_PageSideCap();

void GlyphCache_Blit(const FontBitmapView& bitmap, uint32_t* texels, int stride, int x0, int y0, int areaWidth,
                     int areaHeight, int x, int y);
