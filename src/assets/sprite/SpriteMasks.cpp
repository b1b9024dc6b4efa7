// Collision masks and the bounding box of a sprite.
#include "assets/sprite/Sprite.h"
#include "assets/sprite/VectorData.h"

#include <algorithm>
#include <cmath>

// Clearing m_masksBuilt along with the list is what lets DecodeStoredMasks run again, since it
// returns at once while the flag is set.
void CSprite::FreeMasks() {
    m_masks.clear();
    m_masksBuilt = false;
}

// Unpacks the record's one-bit masks into one byte per pixel, once. It does nothing if masks are
// already built, so masks made by the other builders are kept until FreeMasks.
void CSprite::DecodeStoredMasks() {
    if (m_masksBuilt || m_storedMaskCount <= 0 || !m_storedMasks) return;
    // The record's masks belong to the record's frames: once the sprite has
    // frames of its own (a replace, an assign from another sprite) they
    // would be read at a size they were not packed at.
    if (!m_hasEntries || m_ownsEntries || m_width != m_storedMaskWidth || m_height != m_storedMaskHeight)
        return;
    // One mask per frame means the masks differ by frame. With any other count, the frames have no
    // one-to-one match in m_masks.
    m_separateMasks = m_storedMaskCount == m_frameCount;
    const size_t w = size_t(std::max(m_width, 0)), h = size_t(std::max(m_height, 0));
    // Rows are padded to whole bytes and the highest bit is the leftmost pixel. A row 10 pixels
    // wide takes (10 + 7) / 8 = 2 bytes, and x = 9 is read from byte 1, bit 6. The masks lie back
    // to back, so p runs on from one mask to the next.
    const size_t rowBytes = (w + 7) / 8;
    const uint8_t* p = m_storedMasks;
    m_masks.assign(size_t(m_storedMaskCount), SpriteMask{});
    for (SpriteMask& mask : m_masks) {
        mask.size = int32_t(w * h);
        mask.bytes.assign(w * h, 0);
        for (size_t y = 0; y < h; ++y, p += rowBytes)
            for (size_t x = 0; x < w; ++x)
                mask.bytes[y * w + x] = (p[x >> 3] >> (7 - (x & 7))) & 1;
    }
    m_masksBuilt = true;
}

// Makes one mask per frame from the bitmaps, solid wherever alpha is not 0. Old masks go first, so
// a sprite that fails the tests below ends with none. A sprite drawing from the record's own
// entries stops here with m_masksBuilt false, which leaves its masks to DecodeStoredMasks.
void CSprite::BuildDefaultMasks() {
    FreeMasks();
    if (!m_precise || !m_transparent || m_frameCount <= 0 || m_kind != kSpriteBitmap) return;
    if (m_hasEntries && !m_ownsEntries) return;
    const size_t w = size_t(std::max(m_width, 0)), h = size_t(std::max(m_height, 0));
    m_masks.assign(size_t(m_frameCount), SpriteMask{});
    for (int32_t f = 0; f < m_frameCount; ++f) {
        SpriteMask& mask = m_masks[size_t(f)];
        mask.size = int32_t(w * h);
        mask.bytes.assign(w * h, 0);
        const CBitmap32* bitmap = Bitmap(f);
        // A frame without a usable bitmap keeps an all-clear mask, so m_masks still has one
        // element for each frame.
        if (!bitmap || !bitmap->IsValid()) continue;
        const size_t bw = size_t(bitmap->GetWidth()), bh = size_t(bitmap->GetHeight());
        for (size_t y = 0; y < h && y < bh; ++y)
            for (size_t x = 0; x < w && x < bw; ++x)
                mask.bytes[y * w + x] = (bitmap->Pixel(int32_t(x), int32_t(y)) >> 24) != 0;
    }
    m_masksBuilt = true;
}

// Fills one mask that the caller has already sized to width times height. Kind 0 takes the shape
// from the pixels; kinds 1, 2 and 3 draw a rectangle, an ellipse or a diamond inside m_bbox, so
// the box must be settled before this runs. Any other kind sets no pixel of its own.
void CSprite::BuildFrameMask(const SpriteMask* earlier, SpriteMask& mask, const CBitmap32* bitmap,
                             int32_t kind, uint32_t tolerance) const {
    const int32_t w = m_width, h = m_height;
    std::fill(mask.bytes.begin(), mask.bytes.end(), 0);
    if (kind == 0) {
        if (bitmap && bitmap->IsValid())
            for (int32_t y = 0; y < h && y < bitmap->GetHeight(); ++y)
                for (int32_t x = 0; x < w && x < bitmap->GetWidth(); ++x)
                    mask.bytes[size_t(y) * size_t(w) + size_t(x)] =
                        (bitmap->Pixel(x, y) & 0xFF000000u) > tolerance;
    } else {
        const SpriteRect b = m_bbox;
        // The sums are 64-bit so that large box edges cannot overflow. The added half pixel keeps
        // the edge pixels inside: for left 0 and right 8, cx is 4 and rx is 4.5, so x = 0 gives 4
        // / 4.5 = 0.89, still below 1.
        const int64_t cx = (int64_t(b.left) + b.right) / 2, cy = (int64_t(b.top) + b.bottom) / 2;
        const float rx = float(cx - b.left) + 0.5f, ry = float(cy - b.top) + 0.5f;
        for (int32_t y = std::max(b.top, 0); y <= b.bottom && y < h; ++y)
            for (int32_t x = std::max(b.left, 0); x <= b.right && x < w; ++x) {
                bool solid = false;
                if (kind == 1) {
                    solid = true;
                } else if (kind == 2 && rx > 0 && ry > 0) {
                    const float dx = float(x - cx) / rx, dy = float(y - cy) / ry;
                    solid = dx * dx + dy * dy < 1.0f;
                } else if (kind == 3 && rx > 0 && ry > 0) {
                    solid = std::fabs(float(y - cy) / ry) + std::fabs(float(x - cx) / rx) < 1.0f;
                }
                if (solid) mask.bytes[size_t(y) * size_t(w) + size_t(x)] = 1;
            }
    }
    // Solid pixels of the earlier mask are added to this one and none are removed.
    if (earlier)
        for (size_t i = 0; i < mask.bytes.size() && i < earlier->bytes.size(); ++i)
            if (earlier->bytes[i]) mask.bytes[i] = 1;
}

// Rebuilds the masks of a bitmap sprite in two steps: mode chooses m_bbox, then kind chooses the
// shape drawn for each frame. A mode outside 0 to 2 keeps the present box. The old masks are
// dropped even when the sprite draws from the record's entries and nothing new is built.
void CSprite::SetCollisionMask(bool separate, int32_t mode, SpriteRect rect, int32_t kind,
                               uint32_t tolerance) {
    if (m_kind != kSpriteBitmap) return;
    FreeMasks();
    if (m_hasEntries && !m_ownsEntries) return;
    const size_t w = size_t(std::max(m_width, 0)), h = size_t(std::max(m_height, 0));
    m_masks.assign(size_t(std::max(m_frameCount, 0)), SpriteMask{});
    for (SpriteMask& mask : m_masks) {
        mask.size = int32_t(w * h);
        mask.bytes.assign(w * h, 0);
    }
    if (mode == 0) {
        // The box starts inside out, so the first pixel that passes sets all four sides, and maxX
        // still at -1 means that none did.
        int32_t minX = m_width, minY = m_height, maxX = -1, maxY = -1;
        for (int32_t f = 0; f < m_frameCount; ++f) {
            const CBitmap32* bitmap = Bitmap(f);
            if (!bitmap || !bitmap->IsValid()) continue;
            int32_t fminX = bitmap->GetWidth(), fminY = bitmap->GetHeight(), fmaxX = -1, fmaxY = -1;
            for (int32_t y = 0; y < bitmap->GetHeight(); ++y)
                for (int32_t x = 0; x < bitmap->GetWidth(); ++x) {
                    const uint32_t p = bitmap->Pixel(x, y);
                    // Tolerance is compared with alpha still in the top byte. A tolerance of
                    // 0x80000000 accepts alpha 129 and up.
                    if ((p & 0xFF000000u) > tolerance) {
                        minX = std::min(minX, x), maxX = std::max(maxX, x);
                        minY = std::min(minY, y), maxY = std::max(maxY, y);
                    }
                    // The per-frame bounds ignore tolerance: they trim what is drawn, so a faint
                    // pixel must stay inside them even when it does not collide.
                    if (p & 0xFF000000u) {
                        fminX = std::min(fminX, x), fmaxX = std::max(fmaxX, x);
                        fminY = std::min(fminY, y), fmaxY = std::max(fmaxY, y);
                    }
                }
            // Only entries the sprite owns are trimmed; others are left untouched.
            TexturePageEntry* e = m_ownsEntries ? Entry(f) : nullptr;
            if (!e) continue;
            // A fully clear frame has no bounds to trim to, so it gets a 1 by 1 target.
            if (fmaxX < 0) {
                e->targetX = e->targetY = 0;
                e->targetWidth = e->targetHeight = 1;
                continue;
            }
            e->sourceX = e->targetX = uint16_t(fminX);
            e->sourceY = e->targetY = uint16_t(fminY);
            e->sourceWidth = e->targetWidth = uint16_t(fmaxX - fminX + 1);
            e->sourceHeight = e->targetHeight = uint16_t(fmaxY - fminY + 1);
        }
        m_bbox = maxX < 0 ? SpriteRect{} : SpriteRect{minX, minY, maxX, maxY};
    } else if (mode == 1) {
        m_bbox = SpriteRect{0, 0, m_width - 1, m_height - 1};
    } else if (mode == 2) {
        // The outer max wins, so the result is never negative, even for a sprite of width 0. At
        // width 32, a right edge of 40 becomes 31 and a left edge of -5 becomes 0.
        auto clamp = [](int32_t v, int32_t hi) { return std::max(0, std::min(v, hi)); };
        m_bbox = SpriteRect{clamp(rect.left, m_width - 1), clamp(rect.top, m_height - 1),
                            clamp(rect.right, m_width - 1), clamp(rect.bottom, m_height - 1)};
    }
    for (int32_t f = 0; f < m_frameCount; ++f) {
        // Unless masks are separate, later frames also take in the solid pixels of frame 0. The
        // loop has to go upwards so that mask 0 is finished first.
        const SpriteMask* earlier = !separate && f > 0 ? &m_masks[0] : nullptr;
        BuildFrameMask(earlier, m_masks[size_t(f)], Bitmap(f), kind, tolerance);
    }
    m_masksBuilt = true;
}

// Expands run-length data into one mask per block. The top bit of a byte is the pixel value and
// the low seven bits are the run length less one: 0x83 gives 4 solid pixels, 0x05 gives 6 clear
// ones. Runs cross row ends, the last is cut at the mask's end, and short data leaves the rest
// clear.
void CSprite::BuildVectorMasks(const uint8_t* const* blocks, const int32_t* lengths, int32_t count) {
    FreeMasks();
    if (!m_precise || count <= 0) return;
    const size_t size = size_t(std::max(m_width, 0)) * size_t(std::max(m_height, 0));
    m_masks.assign(size_t(count), SpriteMask{});
    for (int32_t i = 0; i < count; ++i) {
        SpriteMask& mask = m_masks[size_t(i)];
        mask.size = int32_t(size);
        mask.bytes.assign(size, 0);
        size_t at = 0;
        for (int32_t b = 0; b < lengths[i] && at < size; ++b) {
            const uint8_t run = blocks[i][b];
            const size_t n = std::min(size_t(run & 127) + 1, size - at);
            std::fill_n(mask.bytes.begin() + ptrdiff_t(at), n, uint8_t(run >> 7));
            at += n;
        }
    }
    m_masksBuilt = true;
}

// Mode 2 keeps the box set by hand, mode 1 takes the whole frame, and mode 0 joins the opaque
// bounds of the bitmaps. The cull radius is refreshed in all modes. A vector sprite takes its
// timeline's extents in mode 1 as well as mode 0.
void CSprite::ComputeBoundingBox() {
    ComputeCullRadius();
    if (m_bboxMode == 2) return;
    if (!m_transparent || m_bboxMode == 1) m_bbox = SpriteRect{0, 0, m_width - 1, m_height - 1};
    if (m_frameCount <= 0) {
        m_bbox = SpriteRect{};
        return;
    }
    if (m_kind == kSpriteVector) {
        if (m_vector) {
            const VectorTimeline& t = m_vector->timeline;
            m_bbox = SpriteRect{Sprite_FloatToInt(t.minX), Sprite_FloatToInt(t.minY),
                                Sprite_FloatToInt(t.maxX), Sprite_FloatToInt(t.maxY)};
        }
        return;
    }
    if (m_bboxMode != 0) return;
    if (m_bitmaps.empty() && !RebuildBitmapsFromTextures()) return;
    if (m_bitmaps.empty()) return;
    // Starts inside out, so that the first valid bitmap sets every side.
    SpriteRect box{m_width - 1, m_height - 1, 0, 0};
    for (const auto& bitmap : m_bitmaps) {
        if (!bitmap || !bitmap->IsValid()) continue;
        const OpaqueBounds b = bitmap->GetOpaqueBounds();
        box.left = std::min(box.left, b.left);
        box.top = std::min(box.top, b.top);
        box.right = std::max(box.right, b.right);
        box.bottom = std::max(box.bottom, b.bottom);
    }
    m_bbox = box;
}

void CSprite::SetBoundingBox(SpriteRect rect) {
    if (m_bboxMode == 2) m_bbox = rect;
}

// The unsigned cast turns negative modes into large numbers, so one test rejects both ends.
// Changing to mode 2 keeps the current box as the starting point for SetBoundingBox.
void CSprite::SetBoundingBoxMode(int32_t mode) {
    if (uint32_t(mode) > 2 || mode == m_bboxMode) return;
    m_bboxMode = mode;
    ComputeBoundingBox();
}
