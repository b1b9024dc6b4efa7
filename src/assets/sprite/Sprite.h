#pragma once
// CSprite: a run of frames of one size with an origin, a bounding box,
// optional collision masks and a playback speed. Bitmap sprites draw from
// texture page entries of the data file or from bitmaps made at run time;
// vector and skeleton sprites keep their own frame data.

#include "assets/image/Bitmap32.h"
#include "assets/image/ImageBudget.h"
#include "assets/sprite/SpriteTexture.h"
#include "assets/texture/TexturePageEntry.h"
#include "core/base/DataFileView.h"
#include "platform/Skeleton.h"

#include <cstdint>
#include <memory>
#include <vector>

enum SpriteKind : int32_t { kSpriteBitmap = 0, kSpriteVector = 1, kSpriteSkeleton = 2 };

// Frame size limit: a record or image beyond it is refused before any
// allocation sized by it.
constexpr int32_t kSpriteMaxSide = 16384;
constexpr int32_t kSpriteSkeletonFrames = 0x7fffffff;

// One frame's collision mask: width x height bytes in rows, 1 solid.
struct SpriteMask {
    int32_t size = 0;
    std::vector<uint8_t> bytes;
};

struct SpriteRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

class CNineSliceData;
class Sprite_GCProxy;
struct SpriteSequence;
struct SpriteDrawInstance;
struct VectorData;

// Options of a sprite loaded from an image file or downloaded data.
struct SpriteLoadOptions {
    int32_t frames = 1;
    bool precise = false;
    bool removeBackground = false;
    bool smooth = false;
    int32_t originX = 0;
    int32_t originY = 0;
    bool noRemoval = true; // remove background is off
};

// An image value (floored or truncated by the caller) as a frame number;
// values that fit no frame number (NaN, infinities, beyond 9e15) give 0.
int64_t Sprite_FrameNumber(double value);

class CSprite {
public:
    CSprite();
    virtual ~CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    // Reads one SPRT record at a file offset of the data image; every part
    // of the record must lie inside chunk (file offsets [chunkStart,
    // chunkEnd)). Refuses a bad record with DataFileError.
    bool LoadFromChunk(uint32_t recordOffset, uint64_t chunkStart, uint64_t chunkEnd);
    void Free();

    // Frame lookup: the index wrapped by the frame count (-1 is the last
    // frame); -1 when the sprite has no frames.
    int WrapFrame(int64_t index) const;
    SpriteTexture GetTexture(int frame) const;
    // A copy of frame's bitmap (kind 0 with bitmaps only), else none.
    std::unique_ptr<CBitmap32> GetBitmap(int frame) const;
    // None for an index outside the frames.
    SpriteRect GetFrameBoundingBox(int frame) const;
    void FreeTextures();

    // Masks and bounding box.
    void DecodeStoredMasks();
    void BuildDefaultMasks();
    void SetCollisionMask(bool separate, int32_t mode, SpriteRect rect, int32_t kind, uint32_t tolerance);
    void BuildVectorMasks(const uint8_t* const* blocks, const int32_t* lengths, int32_t count);
    void ComputeBoundingBox();
    void FreeMasks();
    void ComputeCullRadius();

    // Precise collision (angles in degrees).
    uint8_t CollisionPoint(int frame, const SpriteRect& box, int x, int y, float xscale, float yscale,
                           float angle, float px, float py);
    bool CollisionRectangle(int frame, const SpriteRect& box, int x, int y, float xscale, float yscale,
                            float angle, SpriteRect rect);
    bool CollisionEllipse(int frame, const SpriteRect& box, int x, int y, float xscale, float yscale,
                          float angle, SpriteRect rect);
    bool CollisionLine(int frame, const SpriteRect& box, int x, int y, float xscale, float yscale,
                       float angle, int x1, int y1, int x2, int y2);
    bool PreciseCollision(int frameA, const SpriteRect& boxA, int xA, int yA, float xscaleA, float yscaleA,
                          float angleA, CSprite* b, int frameB, const SpriteRect& boxB, int xB, int yB,
                          float xscaleB, float yscaleB, float angleB);

    // Drawing (angles in degrees; colour -1 is white).
    void Draw(int frame, float x, float y);
    void DrawExt(float image, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                 float alpha);
    void DrawGeneral(int frame, float left, float top, float width, float height, float x, float y,
                     float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                     uint32_t c4, float alpha);
    void DrawPart(int frame, float left, float top, float width, float height, float x, float y, float xscale,
                  float yscale, uint32_t colour, float alpha);
    void DrawPos(int frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 uint32_t colour, float alpha);
    void DrawStretched(int frame, float x, float y, float width, float height, uint32_t colour, float alpha);
    void DrawTiled(int frame, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                   float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                   float alpha);
    void DrawInstance(const SpriteDrawInstance& instance);
    void DrawInstanceSimple(const SpriteDrawInstance& instance);
    // A skeleton sprite drawn for an instance (true: handled, drawn or not).
    bool DrawInstanceSkeleton(const SpriteDrawInstance& instance, bool simple);

    // Frames from bitmaps.
    void CreateFromBitmap(const CBitmap32& image, bool precise, bool transparent, bool smooth, bool preload,
                          int32_t originX, int32_t originY, bool keepAlpha);
    void AddFrameFromBitmap(const CBitmap32& image, bool transparent, bool smooth, bool keepAlpha);
    void Merge(const CSprite& source);
    void Assign(const CSprite& source);
    bool RebuildBitmapsFromTextures();
    void CreateTextures();
    void CreateTexturePageEntries();
    // Drops an entry array that belongs to the data file.
    void ReleaseSharedEntries();

    // Frames from image files and data. An image loaded from a file or
    // data takes its share of the run-time image budget (ImageBudget.h)
    // before it is decoded and holds it until the sprite is reset; name is
    // what refusals and decode failures are reported under.
    bool LoadFromFile(const char* fileName, const SpriteLoadOptions& options);
    bool LoadFromImageData(const uint8_t* data, size_t length, const SpriteLoadOptions& options,
                           const char* name);
    // The image becomes a strip of frames; the single frame keeps its pixels.
    bool LoadFromPixels(CBitmap32 image, const SpriteLoadOptions& options, ImageBudgetTicket ticket = {});
    void LoadStrip(CBitmap32 image, bool removeBackground, bool smooth, int32_t frames, bool noRemoval);

    // Vector frames: reads vector data of length bytes with the origin;
    // false (error says why) for data that is missing or corrupt.
    bool LoadVector(const uint8_t* data, size_t length, int32_t originX, int32_t originY, const char** error);
    void FreeVectorData();
    // A vector sprite file read from the save area or else the game's folder.
    bool LoadVectorFile(const char* fileName, int32_t originX, int32_t originY);
    const VectorData* Vector() const { return m_vector.get(); }
    // Draws vector frame (angle in degrees, colour 0xBBGGRR).
    void DrawVector(int frame, float originX, float originY, float x, float y, float xscale, float yscale,
                    float angle, uint32_t colour, float alpha);
    void DrawVectorTiled(int frame, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                         float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                         float alpha);

    // Nine-slice and script-visible settings.
    void SetNineSlice(CNineSliceData* nineSlice);
    CNineSliceData* NineSlice() const { return m_nineSlice; }
    // The collector's proxy (collection on and a nine-slice object set), else none.
    const Sprite_GCProxy* GCProxy() const { return m_gcProxy; }
    // The proxy is being freed while the sprite still names it.
    void ForgetCollectedNineSlice(const Sprite_GCProxy* proxy);
    void SetBoundingBox(SpriteRect rect);
    void SetBoundingBoxMode(int32_t mode);
    void SetAlphaFromSprite(const CSprite& source);

    // Fields.
    int32_t Kind() const { return m_kind; }
    int32_t FrameCount() const { return m_frameCount; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t OriginX() const { return m_originX; }
    int32_t OriginY() const { return m_originY; }
    void SetOrigin(int32_t x, int32_t y) { m_originX = x, m_originY = y; }
    int32_t CullRadius() const { return m_cullRadius; }
    const SpriteRect& BoundingBox() const { return m_bbox; }
    int32_t BoundingBoxMode() const { return m_bboxMode; }
    float PlaybackSpeed() const { return m_playbackSpeed; }
    void SetPlaybackSpeed(float speed) { m_playbackSpeed = speed; }
    int32_t SpeedType() const { return m_speedType; }
    void SetSpeedType(int32_t type) { m_speedType = type; }
    bool Precise() const { return m_precise; }
    void SetPrecise(bool precise) { m_precise = precise; }
    bool RotatedCollision() const { return m_rotatedCollision; }
    bool Transparent() const { return m_transparent; }
    bool Smooth() const { return m_smooth; }
    bool Preload() const { return m_preload; }
    bool SeparateMasks() const { return m_separateMasks; }
    bool MasksBuilt() const { return m_masksBuilt; }
    int32_t MaskCount() const { return int32_t(m_masks.size()); }
    const SpriteMask* Mask(int i) const { return i >= 0 && i < MaskCount() ? &m_masks[size_t(i)] : nullptr; }
    int32_t StoredMaskCount() const { return m_storedMaskCount; }
    bool HasEntries() const { return m_hasEntries; }
    bool OwnsEntries() const { return m_ownsEntries; }
    TexturePageEntry* Entry(int frame) const;
    int32_t BitmapCount() const { return int32_t(m_bitmaps.size()); }
    const CBitmap32* Bitmap(int i) const;
    int TextureId(int i) const {
        return i >= 0 && size_t(i) < m_textures.size() ? m_textures[size_t(i)] : -1;
    }
    const SpriteSequence* Sequence() const { return m_sequence.get(); }
    SpriteSequence* Sequence() { return m_sequence.get(); }
    CSkeletonSprite* Skeleton() const { return m_skeleton.get(); }
    int32_t VectorFormat() const { return m_vectorFormat; }
    const char* Name() const { return m_name ? m_name : ""; }
    void SetName(const char* name) { m_name = name; }
    int32_t Index() const { return m_index; }
    void SetIndex(int32_t index) { m_index = index; }

private:
    friend class SpriteTestAccess;
    void ReadBitmapFrames(uint64_t at, uint64_t chunkStart, uint64_t chunkEnd, bool newMode);
    void ReadSkeleton(uint64_t at, uint64_t chunkStart, uint64_t chunkEnd);
    void DropEntries();
    void BuildFrameMask(const SpriteMask* earlier, SpriteMask& mask, const CBitmap32* bitmap, int32_t kind,
                        uint32_t tolerance) const;
    int MaskIndex(int frame) const;
    bool Culled(float cx, float cy, float radius, bool test3D) const;
    bool DrawFrame(int frame, float x, float y);
    bool DrawFrameExt(int frame, float originX, float originY, float x, float y, float xscale, float yscale,
                      float angle, uint32_t colour, float alpha);
    bool RefuseNineSlice() const;
    bool NineSliceEnabled() const;
    void ReportDrawFailure(bool drawn) const;
    // The shared tails of the plain and the scaled draws once the frame is chosen.
    void DrawPlainFrame(int frame, float x, float y);
    void DrawScaledFrame(int frame, float x, float y, float xscale, float yscale, float angle,
                         uint32_t colour, float alpha);
    void ReleaseGCProxy();

    std::vector<SpriteMask> m_masks;
    std::vector<std::unique_ptr<CBitmap32>> m_bitmaps;
    ImageBudgetTicket m_imageTicket; // the share of the image loaded into the frames
    std::vector<int> m_textures;
    std::vector<TexturePageEntry*> m_entries;
    std::vector<std::unique_ptr<TexturePageEntry>> m_ownedEntries;
    bool m_hasEntries = false;
    std::unique_ptr<CSkeletonSprite, SkeletonSpriteRelease> m_skeleton;
    const uint8_t* m_storedMasks = nullptr; // in the data image
    const char* m_name = nullptr;           // the registry's
    std::unique_ptr<SpriteSequence> m_sequence;
    std::unique_ptr<VectorData> m_vector;
    CNineSliceData* m_nineSlice = nullptr;
    Sprite_GCProxy* m_gcProxy = nullptr;
    int32_t m_vectorFormat = 0;
    int32_t m_bboxMode = 0;
    SpriteRect m_bbox;
    int32_t m_frameCount = 0;
    int32_t m_width = 1;
    int32_t m_height = 1;
    int32_t m_originX = 0;
    int32_t m_originY = 0;
    int32_t m_cullRadius = 0;
    int32_t m_index = 0;
    int32_t m_storedMaskCount = 0;
    // The size the stored masks were packed at: the record's.
    int32_t m_storedMaskWidth = 0;
    int32_t m_storedMaskHeight = 0;
    float m_playbackSpeed = 30.0f;
    int32_t m_speedType = 0;
    int32_t m_kind = kSpriteBitmap;
    bool m_vectorFromFile = false;
    bool m_precise = true;
    bool m_rotatedCollision = false;
    bool m_masksBuilt = false;
    bool m_transparent = true;
    bool m_smooth = false;
    bool m_preload = true;
    bool m_separateMasks = true;
    bool m_ownsEntries = false;
};

// Frame selection shared by every lookup: index modulo count, made
// non-negative; -1 for a count of 0 or less.
int Sprite_WrapIndex(int64_t index, int32_t count);
// Truncation toward zero that saturates (NaN gives 0).
int32_t Sprite_FloatToInt(double value);
