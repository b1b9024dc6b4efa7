// Bounds of a posed skeleton and the collision tests against its bounding
// polygons: point, line, rectangle, ellipse, another skeleton and another
// sprite's precise mask.
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "skeleton/SkeletonSprites.h"

#include <algorithm>
#include <cmath>

namespace skeleton_glue {

namespace {

// Answers bounds and collision questions about a skeleton instance from its bounding polygons. The
// collision tests and GetBoundingBox first call UpdatePose, then read the m_skeleton and m_bounds
// it leaves behind, so each question also changes the instance's pose. Points and lines are asked
// of the bounds directly, rectangles and other skeletons are broken into segments, and ellipses
// and sprite masks go pixel by pixel through ScanBox. GetMinMax and GetBoundsShape take no pose:
// they refresh the bounds from the bones as they stand.
constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;

// Truncation of a value that may lie outside int's range.
int ToInt(float v) {
    // The negated comparison also catches NaN, which becomes 0. The limits are 2^31 - 128, the
    // largest float below 2^31, and its negative, so the cast below never sees a value int can't
    // hold.
    if (!(v > -2147483520.0f)) return v != v ? 0 : -2147483520;
    return v < 2147483520.0f ? int(v) : 2147483520;
}

} // namespace

// False leaves box untouched. The half added before truncation rounds a positive edge to the
// nearest pixel: 10.6 becomes 11.1 and then 11.
bool SkeletonInstance::GetBoundingBox(int box[4], const SkeletonPose& pose) {
    const SkeletonWorkScope work;
    if (!m_bounds || m_bounds->Count() == 0) return false;
    UpdatePose(pose, Skeleton_CurrentInstance, -1);
    box[0] = ToInt(m_bounds->minX + 0.5f);
    box[1] = ToInt(m_bounds->minY + 0.5f);
    box[2] = ToInt(m_bounds->maxX + 0.5f);
    box[3] = ToInt(m_bounds->maxY + 0.5f);
    return true;
}

bool SkeletonInstance::GetMinMax(float minMax[4]) {
    if (!m_bounds || !m_skeleton || m_bounds->Count() == 0) return false;
    // The order matters: the axis direction is set before the world transform is worked out, and
    // the bounds are then taken from that transform.
    m_skeleton->yDown = true;
    m_skeleton->UpdateWorldTransform();
    m_bounds->Update(*m_skeleton, true);
    minMax[0] = m_bounds->minX;
    minMax[1] = m_bounds->minY;
    minMax[2] = m_bounds->maxX;
    minMax[3] = m_bounds->maxY;
    return true;
}

int SkeletonInstance::GetBoundsCount() {
    return m_bounds ? m_bounds->Count() : 0;
}

bool SkeletonInstance::GetBoundsShape(int index, std::string* name, std::vector<float>* points) {
    if (!m_bounds || !m_skeleton || index < 0 || index >= m_bounds->Count()) return false;
    m_skeleton->yDown = true;
    m_skeleton->UpdateWorldTransform();
    m_bounds->Update(*m_skeleton, true);
    // The count is read again after the update, so both lists are indexed within the size they
    // have now.
    if (index >= m_bounds->Count()) return false;
    *name = m_bounds->boxes[size_t(index)]->name;
    *points = m_bounds->polygons[size_t(index)];
    return true;
}

bool SkeletonInstance::CollisionPoint(const SkeletonPose& pose, float px, float py) {
    const SkeletonWorkScope work;
    UpdatePose(pose, nullptr, -1);
    // The null checks come after the pose update, so an instance without a skeleton or bounds
    // simply reports no hit.
    return m_skeleton && m_bounds && m_bounds->ContainsPoint(px, py);
}

bool SkeletonInstance::CollisionLine(const SkeletonPose& pose, float x1, float y1, float x2, float y2) {
    const SkeletonWorkScope work;
    UpdatePose(pose, nullptr, -1);
    return m_skeleton && m_bounds && m_bounds->IntersectsSegment(x1, y1, x2, y2);
}

bool SkeletonInstance::CollisionRectangle(const SkeletonPose& pose, float x1, float y1, float x2, float y2) {
    const SkeletonWorkScope work;
    UpdatePose(pose, nullptr, -1);
    if (!m_skeleton || !m_bounds) return false;
    // One diagonal and then the four sides; the first segment to meet a polygon settles it.
    const float segments[5][4] = {
        {x1, y1, x2, y2}, {x1, y1, x2, y1}, {x2, y1, x2, y2}, {x2, y2, x1, y2}, {x1, y2, x1, y1}};
    for (const auto& s : segments)
        if (m_bounds->IntersectsSegment(s[0], s[1], s[2], s[3])) return true;
    return false;
}

// Calls test for the whole pixels shared by the skeleton's bounds and the given box, both edges
// included, and stops at the first true. The caller must have updated the pose and checked
// m_skeleton and m_bounds, which are used here unchecked. Boxes that don't overlap leave a loop
// empty and give false.
template <typename Test>
bool SkeletonInstance::ScanBox(const SkeletonPose& pose, int left, int top, int right, int bottom,
                               Test&& test) {
    const skeleton::SkeletonBounds& b = *m_bounds;
    const int i0 = std::max(ToInt(b.minX), left), i1 = std::min(ToInt(b.maxX), right);
    const int j0 = std::max(ToInt(b.minY), top), j1 = std::min(ToInt(b.maxY), bottom);
    const float sx = m_skeleton->x, sy = m_skeleton->y;
    const bool plain = pose.xscale == 1 && pose.yscale == 1 && std::fabs(pose.angle) < 0.0001f;
    const float c = std::cos(-pose.angle * kDegToRad), s = std::sin(-pose.angle * kDegToRad);
    const float width = b.maxX - b.minX, height = b.maxY - b.minY;
    for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j) {
            float u, v;
            if (plain) {
                // With pose.x and sx at 100 and minX at 90, the box starts at 100 - 10 - 0.5 =
                // 89.5, truncated to 89, so pixel 95 has u = 6.
                u = float(i - ToInt(pose.x - (sx - b.minX) - 0.5f));
                v = float(j - ToInt(pose.y - (sy - b.minY) - 0.5f));
            } else {
                const float dx = float(i) - pose.x, dy = float(j) - pose.y;
                u = std::floor((dx * c - dy * s) / pose.xscale + (sx - b.minX));
                v = std::floor((dx * s + dy * c) / pose.yscale + (sy - b.minY));
            }
            if (u < 0 || u >= width || v < 0 || v >= height) continue;
            if (test(i, j)) return true;
        }
    return false;
}

bool SkeletonInstance::CollisionEllipse(const SkeletonPose& pose, int left, int top, int right, int bottom) {
    const SkeletonWorkScope work;
    UpdatePose(pose, nullptr, -1);
    if (!m_skeleton || !m_bounds) return false;
    const int cx = (left + right) / 2, cy = (top + bottom) / 2;
    const int rx = (right - left) / 2, ry = (bottom - top) / 2;
    return ScanBox(pose, left, top, right, bottom, [&](int i, int j) {
        // A radius of 0 would divide by zero. Instead the centre column gives 0 and any other
        // gives 2, whose square already exceeds 1: left 10 and right 11 give cx = 10 and rx = 0,
        // so just column 10 can hit.
        const float dx = rx != 0 ? float(i - cx) / float(rx) : (i == cx ? 0.0f : 2.0f);
        const float dy = ry != 0 ? float(j - cy) / float(ry) : (j == cy ? 0.0f : 2.0f);
        return dx * dx + dy * dy <= 1 && m_bounds->ContainsPoint(float(i), float(j));
    });
}

bool SkeletonInstance::CollisionSkeleton(const SkeletonPose& pose, CSkeletonInstance* otherState,
                                         const SkeletonPose& otherPose) {
    const SkeletonWorkScope work;
    auto* other = static_cast<SkeletonInstance*>(otherState);
    UpdatePose(pose, nullptr, -1);
    if (!other) return false;
    other->UpdatePose(otherPose, nullptr, -1);
    if (!m_skeleton || !m_bounds || !other->m_bounds) return false;
    for (const std::vector<float>& polygon : other->m_bounds->polygons) {
        const size_t n = polygon.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            // Wraps the last vertex to the first to close the polygon; with no vertices the loop
            // never gets to this division.
            const size_t j = (i + 1) % n;
            if (m_bounds->IntersectsSegment(polygon[2 * i], polygon[2 * i + 1], polygon[2 * j],
                                            polygon[2 * j + 1]))
                return true;
        }
    }
    return false;
}

bool SkeletonInstance::CollisionSpriteMask(const SkeletonPose& pose, int spriteIndex, const int rect[4],
                                           const SkeletonPose& o) {
    const SkeletonWorkScope work;
    UpdatePose(pose, nullptr, -1);
    CSprite* sprite = spriteIndex >= 0 && Sprite_Exists(spriteIndex) ? Sprite_Get(spriteIndex) : nullptr;
    if (!sprite || sprite->FrameCount() <= 0 || !m_skeleton || !m_bounds) return false;
    // Stored masks are decoded on first need, before the count and the mask pointer are read.
    if (!sprite->MasksBuilt()) sprite->DecodeStoredMasks();
    const int masks = sprite->MaskCount();
    // The double remainder brings negative frames into range: with 4 masks, frame -1 gives -1,
    // then 3.
    const SpriteMask* mask =
        masks > 0 ? sprite->Mask(int(((Sprite_FrameNumber(std::floor(o.frame)) % masks) + masks) % masks)) : nullptr;
    const float c = std::cos(-o.angle * kDegToRad), s = std::sin(-o.angle * kDegToRad);
    const int width = sprite->Width(), height = sprite->Height();
    return ScanBox(pose, rect[0], rect[1], rect[2], rect[3], [&](int i, int j) {
        const float dx = float(i) - o.x, dy = float(j) - o.y;
        const int mx = ToInt((dx * c - dy * s) / o.xscale + float(sprite->OriginX()));
        const int my = ToInt((dx * s + dy * c) / o.yscale + float(sprite->OriginY()));
        if (mx < 0 || my < 0 || mx >= width || my >= height) return false;
        // Mask bytes lie row by row: at width 16, pixel (3, 2) is byte 35. When the sprite isn't
        // precise, or its mask is missing or too short, its whole width by height rectangle counts
        // as solid.
        if (mask && sprite->Precise() && mask->bytes.size() >= size_t(width) * size_t(height) &&
            mask->bytes[size_t(my) * size_t(width) + size_t(mx)] == 0)
            return false;
        return m_bounds->ContainsPoint(float(i), float(j)) != nullptr;
    });
}

} // namespace skeleton_glue
