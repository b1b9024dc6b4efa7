/*
 * Loads a sprite from its SPRT record in the data file image, answers frame, texture and bounds
 * lookups, and tears the sprite down again. LoadFromChunk resets the object through Free, decodes
 * a fixed head and any extended fields, then passes the file position on to ReadBitmapFrames,
 * LoadVector or ReadSkeleton by kind. Positions are file offsets and are tested against the chunk
 * before raw pointers are formed from them. m_hasEntries decides whether lookups use texture page
 * entries or the sprite's own textures and bitmaps. The nine-slice object belongs to the sprite or
 * to the collector, so Free, SetNineSlice and the proxy functions must agree on who frees it.
 */
#include "assets/sprite/Sprite.h"

#include "assets/datafile/ChunkTable.h"
#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "assets/header/GameHeader.h"
#include "assets/services/RenderServices.h"
#include "assets/sprite/NineSlice.h"
#include "assets/sprite/SpriteSequence.h"
#include "assets/sprite/VectorData.h"
#include "assets/texture/TexturePages.h"
#include "core/base/Console.h"
#include "core/base/DataCursor.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/ObjectContainer.h"
#include "platform/Skeleton.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr uint32_t kSPRT = ChunkId("SPRT");
// Fifteen 32-bit words, the w[0] to w[14] that LoadFromChunk decodes.
constexpr uint64_t kHeadSize = 60;

// Every read of a record stays inside its chunk; texts lie in the file.
DataCursor SpriteChunk(uint64_t start, uint64_t end) {
    const DataView file = DataFile_ImageView();
    // The view begins at the chunk, and the start is passed along as well, so callers give file
    // offsets and not chunk-relative ones.
    return DataCursor(file.Sub(start, end - start), file, kSPRT, "the sprite's %s runs past its chunk", start);
}

// A bitmap sprite's box lies inside its frame; collisions do arithmetic on
// it, so a hostile one is refused at load rather than clamped later.
void SpriteRecord_CheckBoxInsideFrame(const SpriteRect& box, int32_t width, int32_t height, uint64_t at) {
    // Box edges are inclusive: a frame 32 wide accepts 0 to 31. Holding the limit at 0 lets a
    // frame of size 0 still pass with an all-zero box.
    const int32_t lastX = std::max(width - 1, 0), lastY = std::max(height - 1, 0);
    const auto inside = [](int32_t v, int32_t last) { return v >= 0 && v <= last; };
    if (!inside(box.left, lastX) || !inside(box.right, lastX) || !inside(box.top, lastY) ||
        !inside(box.bottom, lastY))
        DataFile_Refuse(kSPRT, at, "the sprite's bounding box %d, %d, %d, %d lies outside its %d x %d frame",
                        box.left, box.top, box.right, box.bottom, width, height);
}

} // namespace

int32_t Sprite_FloatToInt(double value) {
    // Casting a double outside the int32 range is undefined, so both ends are cut off first. The
    // negated test also catches NaN, for which every ordered comparison is false. 3e9 gives
    // 2147483647, and -2.9 gives -2.
    if (!(value > -2147483648.0)) return value != value ? 0 : INT32_MIN;
    if (value >= 2147483647.0) return INT32_MAX;
    return int32_t(value);
}

int Sprite_WrapIndex(int64_t index, int32_t count) {
    if (count <= 0) return -1;
    // The remainder takes the sign of the index, so one addition is enough: with count 4, index -1
    // leaves -1 and becomes 3, while -8 leaves 0 and stays.
    int64_t r = index % count;
    if (r < 0) r += count;
    return int(r);
}

CSprite::CSprite() = default;

CSprite::~CSprite() {
    Free();
}

// Puts the sprite back to an empty bitmap sprite, ready to be loaded or built again. The name and
// index are cleared too, so a caller that needs them saves them first, as CreateFromBitmap does.
void CSprite::Free() {
    FreeVectorData();
    m_vectorFormat = 0;
    m_skeleton.reset();
    DropEntries();
    m_bitmaps.clear();
    m_imageTicket.Release();
    m_sequence.reset();
    ReleaseGCProxy();
    // With collection on the collector frees the object once nothing holds it.
    if (!GC_IsEnabled()) delete m_nineSlice;
    m_nineSlice = nullptr;
    // FreeTextures walks the ids in m_textures, so the list may be cleared only afterwards;
    // otherwise the textures would leak.
    FreeTextures();
    m_textures.clear();
    m_frameCount = 0;
    m_bbox = SpriteRect{};
    m_width = m_height = 1;
    m_originX = m_originY = 0;
    m_bboxMode = 0;
    m_transparent = true;
    m_smooth = false;
    m_preload = true;
    m_precise = true;
    m_masksBuilt = false;
    FreeMasks();
    m_name = nullptr;
    m_index = 0;
    m_kind = kSpriteBitmap;
}

// Serves both sorts of entry array: entries made at run time are destroyed through m_ownedEntries,
// while for the data file's entries only the pointers go.
void CSprite::DropEntries() {
    m_ownedEntries.clear();
    m_ownsEntries = false;
    m_entries.clear();
    m_hasEntries = false;
}

// A bad head, frame list or vector block is refused, but a bad skeleton only leaves the sprite
// without skeleton data and still returns true. Free runs first, so the former contents are gone
// even when the record is refused.
bool CSprite::LoadFromChunk(uint32_t recordOffset, uint64_t chunkStart, uint64_t chunkEnd) {
    Free();
    const DataCursor r = SpriteChunk(chunkStart, chunkEnd);
    r.Need(recordOffset, kHeadSize, "record");
    uint32_t w[15];
    for (int i = 0; i < 15; ++i)
        w[i] = r.U32At(recordOffset + uint64_t(i) * 4, "record");
    const char* recordName = nullptr;
    // Offset 0 means no name, and an unreadable text is no error: Name() then gives an empty
    // string. Only the pointer is kept, so the text must outlive the sprite.
    if (w[0] != 0 && r.Texts().Text(w[0], &recordName)) m_name = recordName;
    const int32_t width = int32_t(w[1]), height = int32_t(w[2]);
    if (width < 0 || width > kSpriteMaxSide || height < 0 || height > kSpriteMaxSide)
        DataFile_Refuse(kSPRT, recordOffset, "the sprite's size %d x %d is out of range", width, height);
    m_width = width;
    m_height = height;
    // The record holds left, right, bottom, top, but SpriteRect is left, top, right, bottom; hence
    // word 6 in second place.
    m_bbox = SpriteRect{int32_t(w[3]), int32_t(w[6]), int32_t(w[4]), int32_t(w[5])};
    m_transparent = w[7] != 0;
    m_smooth = w[8] != 0;
    m_preload = w[9] != 0;
    m_bboxMode = int32_t(w[10]);
    // Word 11 drives two flags: 1 sets precise, 2 sets rotated collision, and other values set
    // neither.
    m_precise = w[11] == 1;
    m_rotatedCollision = w[11] == 2;
    m_originX = int32_t(w[12]);
    m_originY = int32_t(w[13]);
    m_frameCount = int32_t(w[14]);

    const bool newMode = Game_Header().newMode;
    uint64_t at = recordOffset + kHeadSize;
    uint32_t sequenceOffset = 0, nineSliceOffset = 0;
    // A count of 0xFFFFFFFF marks the extended layout, where version and kind follow the head. Any
    // other value is the real frame count of a plain bitmap record, whose frame list starts right
    // after the head.
    if (w[14] == 0xFFFFFFFFu) {
        const uint32_t version = r.U32At(at, "version");
        m_kind = int32_t(r.U32At(at + 4, "kind"));
        at += 8;
        if (newMode) {
            // F32 reads through the view of the whole file, so the chunk limit has to be enforced
            // here.
            r.Need(at, 8, "playback speed");
            DataFile_ImageView().F32(at, &m_playbackSpeed);
            m_speedType = int32_t(r.U32At(at + 4, "speed type"));
            at += 8;
            // Later versions append offsets, and each one read moves the position on. In new mode
            // the data of the kind starts 16 bytes after the head for version 1, 20 for version 2
            // and 24 for version 3.
            if (version >= 2) {
                sequenceOffset = r.U32At(at, "sequence offset");
                at += 4;
            }
            if (version >= 3) {
                nineSliceOffset = r.U32At(at, "nine-slice offset");
                at += 4;
            }
        }
        // Replaces the marker -1; in new mode the 0 tells ReadBitmapFrames to read the count
        // itself.
        m_frameCount = 0;
    } else {
        m_kind = kSpriteBitmap;
        if (m_frameCount < 0) DataFile_Refuse(kSPRT, recordOffset, "the sprite's frame count is negative");
    }

    if (m_kind == kSpriteBitmap) {
        SpriteRecord_CheckBoxInsideFrame(m_bbox, m_width, m_height, recordOffset + 12);
        ReadBitmapFrames(at, chunkStart, chunkEnd, newMode);
    } else if (m_kind == kSpriteVector) {
        DropEntries();
        m_vectorFormat = int32_t(r.U32At(at, "vector format"));
        at += 4;
        if (m_vectorFormat >= 8) {
            // From format 8 on, a count and that many entry offsets precede the vector data. The
            // whole list is checked before the loop, so an oversized count is refused before
            // m_entries grows.
            const uint32_t count = r.U32At(at, "vector texture count");
            r.Need(at + 4, uint64_t(count) * 4, "vector texture list");
            for (uint32_t i = 0; i < count; ++i)
                m_entries.push_back(TexturePage_EntryAt(r.U32At(at + 4 + uint64_t(i) * 4, "entry"), kSPRT));
            at += 4 + uint64_t(count) * 4;
        }
        m_vectorFromFile = true;
        const char* error = "";
        if (!LoadVector(DataFile_Image() + at, size_t(chunkEnd - std::min(at, chunkEnd)), m_originX,
                        m_originY, &error))
            DataFile_Refuse(kSPRT, at, "the sprite's vector data is refused: %s", error);
    } else if (m_kind == kSpriteSkeleton) {
        DropEntries();
        ReadSkeleton(at, chunkStart, chunkEnd);
    }

    if (!newMode) return true;
    if (sequenceOffset != 0) {
        r.Need(sequenceOffset, 4 + 36, "sequence");
        auto sequence = std::make_unique<SpriteSequence>();
        SpriteSequence_Read(r.Texts(), uint64_t(sequenceOffset) + 4, sequence.get());
        if (sequence->read) {
            // The origin of a sequence that was read replaces the one from the record head.
            m_originX = Sprite_FloatToInt(sequence->originX);
            m_originY = Sprite_FloatToInt(sequence->originY);
        }
        m_sequence = std::move(sequence);
    }
    if (nineSliceOffset != 0) {
        uint32_t v[10];
        // All ten words are read before the object is created, so a refused read leaves no object
        // behind.
        for (int i = 0; i < 10; ++i)
            v[i] = r.U32At(nineSliceOffset + uint64_t(i) * 4, "nine-slice");
        auto* nine = new CNineSliceData;
        nine->left = int32_t(v[0]);
        nine->top = int32_t(v[1]);
        nine->right = int32_t(v[2]);
        nine->bottom = int32_t(v[3]);
        nine->enabled = v[4] != 0;
        for (int i = 0; i < 5; ++i)
            nine->tileModes[i] = int32_t(v[5 + i]);
        SetNineSlice(nine);
    }
    return true;
}

void CSprite::ReadBitmapFrames(uint64_t at, uint64_t chunkStart, uint64_t chunkEnd, bool newMode) {
    const DataCursor r = SpriteChunk(chunkStart, chunkEnd);
    // In new mode a count still at 0 means that the count stands in front of the list; otherwise
    // the list starts at once.
    if (newMode && m_frameCount == 0) {
        const uint32_t count = r.U32At(at, "frame count");
        if (count > 0x7FFFFFFF) DataFile_Refuse(kSPRT, at, "the sprite's frame count is out of range");
        m_frameCount = int32_t(count);
        at += 4;
    }
    // Checked before the resize, so the allocation is bounded by the size of the chunk.
    r.Need(at, uint64_t(m_frameCount) * 4, "frame list");
    m_entries.resize(size_t(m_frameCount));
    // m_ownsEntries stays false, which marks the entries as the data file's; CreateTextures and
    // CreateTexturePageEntries build nothing for such a sprite.
    m_hasEntries = true;
    for (int32_t i = 0; i < m_frameCount; ++i)
        m_entries[size_t(i)] = TexturePage_EntryAt(r.U32At(at + uint64_t(i) * 4, "frame list"), kSPRT);
    at += uint64_t(m_frameCount) * 4;
    const uint32_t masks = r.U32At(at, "mask count");
    at += 4;
    if (masks > 0) {
        // At least one byte per mask, so a count cannot outgrow its chunk.
        const uint64_t maskBytes = uint64_t(m_height) * uint64_t((m_width + 7) / 8);
        // The product cannot wrap: at the largest frame size a mask is 2^25 bytes, and the count
        // is below 2^32.
        if (uint64_t(masks) * std::max<uint64_t>(maskBytes, 1) > chunkEnd - std::min(at, chunkEnd))
            DataFile_Refuse(kSPRT, at, "the sprite's %u masks run past its chunk", masks);
        if (masks > 0x7FFFFFFF) DataFile_Refuse(kSPRT, at, "the sprite's mask count is out of range");
        m_storedMaskCount = int32_t(masks);
        // Nothing is copied, so the data image must stay in memory as long as the stored masks are
        // used.
        m_storedMasks = DataFile_Image() + at;
        m_storedMaskWidth = m_width;
        m_storedMaskHeight = m_height;
        // One mask for each frame counts as separate; 8 frames with 1 mask do not.
        m_separateMasks = int32_t(masks) == m_frameCount;
    }
    ComputeCullRadius();
}

void CSprite::ReadSkeleton(uint64_t at, uint64_t chunkStart, uint64_t chunkEnd) {
    // The record is checked against its chunk here; a bad one leaves the
    // sprite without skeleton data, reported like a skeleton that fails to load.
    const DataView file = DataFile_ImageView();
    const uint8_t* image = DataFile_Image();
    // Comparing the length with what is left of the chunk avoids a sum that could wrap, and the
    // offset tests come first so that the subtraction cannot.
    const auto fits = [&](uint64_t offset, uint64_t length) {
        return offset >= chunkStart && offset <= chunkEnd && length <= chunkEnd - offset;
    };
    const auto u32 = [&](uint64_t offset, uint32_t* v) { return fits(offset, 4) && file.U32(offset, v); };
    uint32_t version = 0, jsonLength = 0, atlasLength = 0;
    std::vector<SkeletonTextureBlock> textures;
    const uint8_t* json = nullptr;
    const uint8_t* atlas = nullptr;
    const char* fault = nullptr;
    if (!u32(at, &version) || !u32(at + 4, &jsonLength) || !u32(at + 8, &atlasLength)) {
        fault = "the skeleton header runs past its chunk";
    } else if (version <= 1) {
        // Up to version 1 there is a single texture: length, width and height, then the JSON,
        // atlas and texture bytes back to back. Their lengths are added in 64 bits so that the sum
        // cannot wrap.
        SkeletonTextureBlock t;
        at += 12;
        if (!u32(at, &t.length) || !u32(at + 4, &t.width) || !u32(at + 8, &t.height) ||
            !fits(at + 12, uint64_t(jsonLength) + atlasLength + t.length)) {
            fault = "the skeleton data runs past its chunk";
        } else {
            json = image + at + 12;
            atlas = json + jsonLength;
            t.data = atlas + atlasLength;
            textures.push_back(t);
        }
    } else if (version == 2) {
        // Version 2 has a page count, the JSON and atlas, then the pages. Each page starts with
        // width, height, length, whereas the single texture above has its length first.
        uint32_t count = 0;
        at += 12;
        if (!u32(at, &count) || !fits(at + 4, uint64_t(jsonLength) + atlasLength)) {
            fault = "the skeleton data runs past its chunk";
        } else {
            json = image + at + 4;
            atlas = json + jsonLength;
            at += 4 + uint64_t(jsonLength) + atlasLength;
            // Each page takes at least 12 bytes, which bounds the count.
            if (!fits(at, uint64_t(count) * 12)) fault = "the skeleton page count runs past its chunk";
            for (uint32_t i = 0; i < count && !fault; ++i) {
                SkeletonTextureBlock t;
                if (!u32(at, &t.width) || !u32(at + 4, &t.height) || !u32(at + 8, &t.length) ||
                    !fits(at + 12, t.length)) {
                    fault = "a skeleton page runs past its chunk";
                    break;
                }
                t.data = image + at + 12;
                at += 12 + uint64_t(t.length);
                textures.push_back(t);
            }
        }
    } else {
        fault = "unknown skeleton record version";
    }
    CSkeletonSprite* data = nullptr;
    if (!fault) {
        data = Skeleton_Create(json, jsonLength, atlas, atlasLength, textures.data(), int(textures.size()));
    } else {
        Skeleton_SetLastError(fault);
    }
    // Set whether or not the skeleton loads. The count is 0x7FFFFFFF, so WrapFrame leaves ordinary
    // non-negative indices unchanged.
    m_frameCount = kSpriteSkeletonFrames;
    if (data) {
        m_skeleton.reset(data);
        return;
    }
    char message[1024];
    // The message quotes the last error, so it is built before it replaces that error.
    std::snprintf(message, sizeof message, "Spine Error Detected: %s - %s\n", Name(), Skeleton_LastError());
    Skeleton_SetLastError(message);
    const std::string bar(77, '!');
    for (int i = 0; i < 2; ++i)
        g_DebugConsole->Output("%s\n", bar.c_str());
    g_DebugConsole->Output("%s", message);
    for (int i = 0; i < 2; ++i)
        g_DebugConsole->Output("%s\n", bar.c_str());
}

int CSprite::WrapFrame(int64_t index) const {
    return Sprite_WrapIndex(index, m_frameCount);
}

TexturePageEntry* CSprite::Entry(int frame) const {
    return frame >= 0 && size_t(frame) < m_entries.size() ? m_entries[size_t(frame)] : nullptr;
}

const CBitmap32* CSprite::Bitmap(int i) const {
    return i >= 0 && size_t(i) < m_bitmaps.size() ? m_bitmaps[size_t(i)].get() : nullptr;
}

// Wraps the index, unlike GetBitmap and GetFrameBoundingBox, which return nothing for one outside
// the frames: with 4 frames, 5 means frame 1 here. Entries come before texture ids, since a sprite
// with its own bitmaps normally has both.
SpriteTexture CSprite::GetTexture(int frame) const {
    if (m_kind == kSpriteVector || m_frameCount <= 0) return SpriteTexture::None();
    const int f = WrapFrame(frame);
    if (m_hasEntries) return SpriteTexture::FromEntry(Entry(f));
    return SpriteTexture::FromId(TextureId(f));
}

std::unique_ptr<CBitmap32> CSprite::GetBitmap(int frame) const {
    if (frame < 0 || frame >= m_frameCount || m_kind != kSpriteBitmap) return nullptr;
    const CBitmap32* bitmap = Bitmap(frame);
    if (!bitmap) return nullptr;
    return std::make_unique<CBitmap32>(*bitmap);
}

SpriteRect CSprite::GetFrameBoundingBox(int frame) const {
    if (frame < 0 || frame >= m_frameCount) return {};
    if (m_kind == kSpriteVector) {
        if (!m_vector || size_t(frame) >= m_vector->timeline.frames.size()) return {};
        const float* b = m_vector->timeline.frames[size_t(frame)].bounds;
        // Vector bounds are stored as left, right, top, bottom, so the middle two change places.
        return SpriteRect{Sprite_FloatToInt(b[0]), Sprite_FloatToInt(b[2]), Sprite_FloatToInt(b[1]),
                          Sprite_FloatToInt(b[3])};
    }
    if (m_hasEntries) {
        const TexturePageEntry* e = Entry(frame);
        if (!e) return {};
        // The box is where the source region sits in the frame. Target 4 with width 10 gives 4 to
        // 14, one past the last pixel.
        return SpriteRect{e->targetX, e->targetY, e->targetX + e->sourceWidth, e->targetY + e->sourceHeight};
    }
    const CBitmap32* bitmap = Bitmap(frame);
    if (!bitmap) return {};
    const OpaqueBounds b = bitmap->GetOpaqueBounds();
    return SpriteRect{b.left, b.top, b.right, b.bottom};
}

// Ids are set to -1 after freeing, so a second call frees nothing twice.
void CSprite::FreeTextures() {
    for (int& id : m_textures) {
        if (id >= 0) Texture_Free(id);
        id = -1;
    }
}

// The radius is the distance from the origin to the farthest corner, rounded up: a 32 x 32 sprite
// gets 23 with origin 16, 16 and 46 with origin 0, 0.
void CSprite::ComputeCullRadius() {
    int32_t largest = 0;
    // Far-off origins (hostile records) saturate instead of overflowing.
    for (int64_t dx : {int64_t(m_originX), int64_t(m_width) - m_originX})
        for (int64_t dy : {int64_t(m_originY), int64_t(m_height) - m_originY}) {
            const float fx = float(dx), fy = float(dy);
            const int32_t r = Sprite_FloatToInt(std::ceil(std::sqrt(fx * fx + fy * fy)));
            if (r > largest) largest = r;
        }
    m_cullRadius = largest;
}

// Takes over the object; null removes it. With collection off the former object is deleted, unless
// the same one is set again. With collection on nothing is deleted here, and the write barrier
// tells the collector that the proxy refers to the new object.
void CSprite::SetNineSlice(CNineSliceData* nineSlice) {
    if (!GC_IsEnabled() && m_nineSlice && m_nineSlice != nineSlice) delete m_nineSlice;
    m_nineSlice = nineSlice;
    if (!GC_IsEnabled()) return;
    if (nineSlice) {
        if (!m_gcProxy) m_gcProxy = new Sprite_GCProxy(this);
        GC_WriteBarrier(m_gcProxy, nineSlice);
    } else {
        ReleaseGCProxy();
    }
}

void CSprite::ReleaseGCProxy() {
    if (!m_gcProxy) return;
    // The link back is cut before the proxy is handed off, so it cannot lead to a sprite that is
    // gone.
    m_gcProxy->sprite = nullptr;
    ObjectContainer_Remove(m_gcProxy);
    m_gcProxy = nullptr;
}

void CSprite::ForgetCollectedNineSlice(const Sprite_GCProxy* proxy) {
    // Notice from a proxy that is no longer the current one must not clear the present nine-slice.
    // The object itself is not deleted here, as it belongs to the collector.
    if (m_gcProxy != proxy) return;
    m_gcProxy = nullptr;
    m_nineSlice = nullptr;
}
