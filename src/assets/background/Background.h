#pragma once
// Backgrounds: single images placed on a texture page by the BGND chunk; in
// new mode also tilesets, images cut into a grid of (animated) tiles that
// tilemap layers draw from. The registry keeps them by index.

#include "assets/image/Bitmap32.h"
#include "assets/texture/TexturePageEntry.h"

#include <cstdint>
#include <memory>
#include <string>

// Tile data of a tilemap cell: the tile index in bits 0-18, mirror, flip
// and rotate in bits 28, 29 and 30.
constexpr uint32_t kTileIndexMask = 0x7FFFF;
constexpr uint32_t kTileMirror = 1u << 28;
constexpr uint32_t kTileFlip = 1u << 29;
constexpr uint32_t kTileRotate = 1u << 30;

class CBackground {
public:
    CBackground() = default;
    ~CBackground();
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    void Clear();
    // Reads a BGND record at a file offset of the data image. Refuses
    // (DataFileError) a record, entry or tile list outside the file.
    void LoadFromChunk(uint32_t recordOffset);

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    // The page entry when there is one, else the texture id.
    intptr_t GetTexture() const;
    TexturePageEntry* PageEntry() const { return m_entry; }
    bool OwnsEntry() const { return m_ownsEntry; }
    int TextureId() const { return m_texture; }
    bool Transparent() const { return m_transparent; }
    bool Smooth() const { return m_smooth; }
    bool Preload() const { return m_preload; }
    void SetPreload(bool preload) { m_preload = preload; }

    // A bitmap of the background's own (run-time backgrounds); sets the size.
    void SetBitmap(std::unique_ptr<CBitmap32> bitmap);
    const CBitmap32* Bitmap() const { return m_bitmap.get(); }
    void CreateTexture();
    void CreatePageEntry();
    void FreeTexture();

    // Tileset fields.
    int32_t TileWidth() const { return m_tileWidth; }
    int32_t TileHeight() const { return m_tileHeight; }
    int32_t BorderX() const { return m_borderX; }
    int32_t BorderY() const { return m_borderY; }
    int32_t Columns() const { return m_columns; }
    int32_t FramesPerTile() const { return m_framesPerTile; }
    int32_t TileCount() const { return m_tileCount; }
    int64_t FrameTime() const { return m_frameTime; }
    bool HasTileList() const { return m_tiles != nullptr; }
    // Entry i of the tile list (0 outside it).
    uint32_t TileListEntry(int64_t i) const;

    // Angles in degrees.
    bool DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale,
                     float yscale, float angle, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                     uint32_t colour4, float alpha) const;
    bool DrawPart(float left, float top, float width, float height, float x, float y, float xscale,
                  float yscale, uint32_t colour, float alpha) const;
    bool DrawTiled(float x, float y, float xscale, float yscale, bool tileX, bool tileY, float areaLeft,
                   float areaTop, float areaRight, float areaBottom, uint32_t colour, float alpha) const;

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_transparent = false;
    bool m_smooth = false;
    bool m_preload = false;
    int m_texture = -1;
    std::unique_ptr<CBitmap32> m_bitmap;
    TexturePageEntry* m_entry = nullptr;
    bool m_ownsEntry = false;
    int32_t m_tileWidth = 0;
    int32_t m_tileHeight = 0;
    int32_t m_borderX = 0;
    int32_t m_borderY = 0;
    int32_t m_columns = 0;
    int32_t m_framesPerTile = 0;
    int32_t m_tileCount = 0;
    int64_t m_frameTime = 0;
    const uint8_t* m_tiles = nullptr; // in the data image
};

CBackground* Background_Get(int index);
bool Background_Exists(int index);
int Background_Find(const char* name);
const char* Background_GetName(int index);
int Background_Count();
// The BGND chunk reader (body, size, image base).
bool Background_Load(const uint8_t* body, uint32_t size, uint8_t* base);
void Background_Init();
void Background_InitTextures();
void Background_FreeAll();
// Adds a background made at run time; its index.
int Background_Add(std::unique_ptr<CBackground> background, const std::string& name);
