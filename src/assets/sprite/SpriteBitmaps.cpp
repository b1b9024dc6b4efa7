// Sprites whose frames are bitmaps of their own: made from images, extended,
// merged, copied, or read back from texture pages; every change ends with
// textures, owned page entries, bounding box and default masks.
#include "assets/image/Bitmap.h"
#include "assets/services/RenderServices.h"
#include "assets/sprite/NineSlice.h"
#include "assets/sprite/Sprite.h"
#include "core/error/RuntimeError.h"

namespace {

// The frame bitmap of an image: its own alpha, or opaque with the
// background removed and edges smoothed on request.
std::unique_ptr<CBitmap32> FrameBitmap(const CBitmap32& image, bool transparent, bool smooth,
                                       bool keepAlpha) {
    if (keepAlpha) return std::make_unique<CBitmap32>(image);
    std::unique_ptr<TBitmap> bitmap = image.ToBitmap();
    // An image that cannot be converted gives an empty bitmap and not null, so callers may use the
    // result untested, as AddFrameFromBitmap does when it resizes it.
    if (!bitmap) return std::make_unique<CBitmap32>();
    return std::make_unique<CBitmap32>(CBitmap32::FromBitmap(*bitmap, transparent, smooth));
}

} // namespace

// Frees the old textures first, so it can be called again after each change to the bitmaps. Frames
// without a bitmap keep the id -1.
void CSprite::CreateTextures() {
    FreeTextures();
    // The data file's entries already name their texture, so such a sprite gets none of its own.
    if (m_hasEntries && !m_ownsEntries) return;
    m_textures.assign(size_t(std::max(m_frameCount, 0)), -1);
    for (size_t i = 0; i < m_textures.size() && i < m_bitmaps.size(); ++i) {
        m_textures[i] = Texture_CreateFromBitmap(m_bitmaps[i].get());
        if (m_textures[i] >= 0 && m_preload) Texture_Preload(m_textures[i]);
    }
}

// Has to run after CreateTextures, because each entry stores the texture id of its frame; entries
// built earlier would name a freed texture.
void CSprite::CreateTexturePageEntries() {
    if (m_hasEntries && !m_ownsEntries) return;
    DropEntries();
    for (size_t i = 0; i < m_bitmaps.size(); ++i) {
        auto entry = std::make_unique<TexturePageEntry>();
        const CBitmap32* bitmap = m_bitmaps[i].get();
        const uint16_t w = uint16_t(bitmap ? bitmap->GetWidth() : 0);
        const uint16_t h = uint16_t(bitmap ? bitmap->GetHeight() : 0);
        // Source, target and frame sizes are equal because a bitmap of its own fills the whole
        // frame. A missing bitmap gives a 0 x 0 entry, which keeps entry and frame numbers in
        // step.
        entry->sourceWidth = entry->targetWidth = entry->frameWidth = w;
        entry->sourceHeight = entry->targetHeight = entry->frameHeight = h;
        entry->texture = int16_t(TextureId(int(i)));
        // The plain pointer is taken before the move, which leaves entry null. It stays valid when
        // the vectors grow, since the entry itself does not move.
        m_entries.push_back(entry.get());
        m_ownedEntries.push_back(std::move(entry));
    }
    m_hasEntries = true;
    m_ownsEntries = true;
}

void CSprite::ReleaseSharedEntries() {
    // While shared entries are present, CreateTextures and CreateTexturePageEntries return early,
    // so they must be dropped before the sprite can get its own.
    if (m_hasEntries && !m_ownsEntries) DropEntries();
}

void CSprite::CreateFromBitmap(const CBitmap32& image, bool precise, bool transparent, bool smooth,
                               bool preload, int32_t originX, int32_t originY, bool keepAlpha) {
    // Free clears the name and index, so both are carried across it. The image must not be one of
    // this sprite's own bitmaps, because Free destroys those before it is read.
    const char* name = m_name;
    const int32_t index = m_index;
    Free();
    m_name = name;
    m_index = index;
    m_frameCount = 1;
    m_width = image.GetWidth();
    m_height = image.GetHeight();
    m_transparent = transparent;
    m_smooth = smooth;
    m_preload = preload;
    m_precise = precise;
    m_bboxMode = 0;
    m_originX = originX;
    m_originY = originY;
    m_bitmaps.push_back(FrameBitmap(image, transparent, smooth, keepAlpha));
    CreateTextures();
    CreateTexturePageEntries();
    ComputeBoundingBox();
    BuildDefaultMasks();
}

void CSprite::AddFrameFromBitmap(const CBitmap32& image, bool transparent, bool smooth, bool keepAlpha) {
    // The first frame fixes the size of the sprite, and later ones are resized to it: a 64 x 64
    // image added to a 32 x 32 sprite becomes 32 x 32.
    if (m_frameCount <= 0) {
        m_width = image.GetWidth();
        m_height = image.GetHeight();
    }
    ++m_frameCount;
    m_bitmaps.resize(size_t(m_frameCount));
    m_bitmaps.back() = FrameBitmap(image, transparent, smooth, keepAlpha);
    // Drops shared entries as well; with them in place the two creation calls below would build
    // nothing.
    DropEntries();
    m_bitmaps.back()->Resize(m_width, m_height);
    CreateTextures();
    CreateTexturePageEntries();
    ComputeBoundingBox();
    BuildDefaultMasks();
}

void CSprite::Merge(const CSprite& source) {
    if (m_frameCount <= 0) {
        m_width = source.m_width;
        m_height = source.m_height;
    }
    // A sprite without bitmaps of its own (data-file frames, or none at all)
    // cannot take or give frames; an empty destination keeps the size taken.
    if (m_bitmaps.empty()) {
        Error_Report("sprite_merge() requires the destination sprite to have been duplicated");
        return;
    }
    if (source.m_bitmaps.empty()) {
        Error_Report("sprite_merge() requires the source sprite to have been duplicated");
        return;
    }
    const size_t own = size_t(std::max(m_frameCount, 0));
    // Copied first: the source may be this sprite.
    std::vector<std::unique_ptr<CBitmap32>> copies;
    for (const auto& bitmap : source.m_bitmaps)
        copies.push_back(std::make_unique<CBitmap32>(bitmap ? *bitmap : CBitmap32()));
    // Brings the list to the frame count, so the copies start right behind the own frames: 3 own
    // and 2 added give 5, and a sprite of 3 merged with itself gives 6.
    m_bitmaps.resize(own);
    for (auto& copy : copies) {
        copy->Resize(m_width, m_height);
        m_bitmaps.push_back(std::move(copy));
    }
    m_frameCount = int32_t(m_bitmaps.size());
    CreateTextures();
    CreateTexturePageEntries();
    ComputeBoundingBox();
    BuildDefaultMasks();
}

// Leaves the sprite untouched when the source is a vector or skeleton sprite or the sprite itself;
// the self test must come before Free, which would wipe the source. The name and index end up
// cleared, and the sequence is not copied.
void CSprite::Assign(const CSprite& source) {
    if (source.m_kind != kSpriteBitmap || &source == this) return;
    Free();
    m_width = source.m_width;
    m_height = source.m_height;
    m_bbox = source.m_bbox;
    m_transparent = source.m_transparent;
    m_smooth = source.m_smooth;
    m_preload = source.m_preload;
    m_bboxMode = source.m_bboxMode;
    m_precise = source.m_precise;
    m_originX = source.m_originX;
    m_originY = source.m_originY;
    m_frameCount = source.m_frameCount;
    m_cullRadius = source.m_cullRadius;
    // Entries of the data file can be shared by pointer, along with the stored masks. Entries
    // owned by the source would dangle once it is freed, so for those new ones are built further
    // down.
    if (source.m_hasEntries && !source.m_ownsEntries) {
        m_entries = source.m_entries;
        m_hasEntries = true;
        m_storedMasks = source.m_storedMasks;
        m_storedMaskCount = source.m_storedMaskCount;
        m_storedMaskWidth = source.m_storedMaskWidth;
        m_storedMaskHeight = source.m_storedMaskHeight;
    }
    for (const auto& bitmap : source.m_bitmaps)
        m_bitmaps.push_back(std::make_unique<CBitmap32>(bitmap ? *bitmap : CBitmap32()));
    CreateTextures();
    if (!source.m_hasEntries || source.m_ownsEntries) CreateTexturePageEntries();
    BuildDefaultMasks();
    if (source.m_nineSlice) {
        // Each sprite needs its own object: with collection off every sprite deletes its
        // nine-slice, and a shared one would be deleted twice.
        auto* nine = new CNineSliceData;
        nine->left = source.m_nineSlice->left;
        nine->top = source.m_nineSlice->top;
        nine->right = source.m_nineSlice->right;
        nine->bottom = source.m_nineSlice->bottom;
        nine->enabled = source.m_nineSlice->enabled;
        for (int i = 0; i < 5; ++i)
            nine->tileModes[i] = source.m_nineSlice->tileModes[i];
        SetNineSlice(nine);
    }
}

// Reads the pixels of each frame back from its texture page. The old bitmaps are dropped at the
// start, so after false the list holds only the frames before the failure. Entries and textures
// are left as they are.
bool CSprite::RebuildBitmapsFromTextures() {
    if (m_kind != kSpriteBitmap) return false;
    m_bitmaps.clear();
    m_bitmaps.reserve(size_t(std::max(m_frameCount, 0)));
    for (int32_t f = 0; f < m_frameCount; ++f) {
        const TexturePageEntry* e = Entry(f);
        if (!e) return false;
        std::vector<uint32_t> pixels;
        if (!GR_Texture_GrabRegion(e->texture, e->sourceX, e->sourceY, e->sourceWidth, e->sourceHeight,
                                   &pixels))
            return false;
        // A page may hold the frame at a fraction of its size; a source
        // width of 0 cannot be read back at all.
        const int k = e->sourceWidth ? std::max(e->targetWidth / e->sourceWidth, 1) : 1;
        // A target 64 wide held as a source 32 wide gives k = 2, so a frame 128 wide is rebuilt 64
        // wide and the target offsets are halved too. The factor comes from the widths and serves
        // both axes.
        const int32_t width = e->frameWidth / k, height = e->frameHeight / k;
        if (width <= 0 || height <= 0) return false;
        // Starts as zeros, so the margin around the placed region stays blank.
        std::vector<uint32_t> frame(size_t(width) * size_t(height), 0);
        const int32_t left = e->targetX / k, top = e->targetY / k;
        for (int32_t row = 0; row < e->sourceHeight; ++row) {
            // Parts of the region that reach past the frame are cut off, as writing them would
            // leave the buffer or spill into the next row.
            if (top + row >= height) break;
            for (int32_t col = 0; col < e->sourceWidth; ++col) {
                if (left + col >= width) break;
                frame[size_t(top + row) * size_t(width) + size_t(left + col)] =
                    pixels[size_t(row) * e->sourceWidth + size_t(col)];
            }
        }
        m_bitmaps.push_back(std::make_unique<CBitmap32>(CBitmap32::FromPixels(frame.data(), width, height)));
    }
    return true;
}

void CSprite::SetAlphaFromSprite(const CSprite& source) {
    // Also protects the remainder by the source's frame count below from a division by zero.
    if (source.m_frameCount <= 0) return;
    if (m_hasEntries && !m_ownsEntries) {
        Error_Report(
            "sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
        return;
    }
    if (source.m_hasEntries && !source.m_ownsEntries) {
        Error_Report("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated");
        return;
    }
    for (int32_t i = 0; i < m_frameCount && size_t(i) < m_bitmaps.size(); ++i) {
        // A source with fewer frames is repeated: with 3 source frames, frame 5 takes its alpha
        // from frame 2.
        const CBitmap32* from = source.Bitmap(i % source.m_frameCount);
        if (m_bitmaps[size_t(i)] && from) m_bitmaps[size_t(i)]->SetAlphaFromBitmap(*from);
    }
    // The textures were made from the former pixels, so they are made again, and the entries after
    // them to pick up the new ids.
    CreateTextures();
    CreateTexturePageEntries();
}
