/*
 * Computes instances' bounding boxes and tests instances against points, rectangles, ellipses,
 * lines and each other. Each test first refreshes the box, then rejects by it, then by the rotated
 * rectangle where the sprite asks for it, and last goes to the skeleton or the sprite mask if a
 * precise answer is wanted. Boxes are stored as whole pixels with right and bottom inclusive, so
 * comparisons add one to those edges. The rotated tests work on four corners taken straight from
 * position, scale and angle, and look for an axis on which the two shapes' projections do not
 * overlap. Order matters: mask placement reads the stored box, so the refresh must come first.
 */
#include "world/instance/InstanceGeometry.h"

#include "core/profiler/Profiler.h"
#include "platform/Skeleton.h"
#include "world/collision/Collision.h"
#include "world/instance/InstanceModel.h"
#include "world/services/CollisionSprites.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

constexpr float kPi = 3.1415927f;

// Nearest with halves to even (the default rounding mode); values beyond
// int range are clamped and NaN gives 0 rather than an undefined cast.
int Round(float value) {
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The upper limit below is the
    // largest float under 2 to the 31st, since INT_MAX itself has no exact float and would round
    // up past the int range.
    float r = std::nearbyint(value);
    if (!(r == r)) return 0;
    if (r >= 2147483520.0f) return INT_MAX;
    if (r <= -2147483648.0f) return INT_MIN;
    return int(r);
}

// Drops the fraction towards zero, so -3.7 gives -3, with the same limits and NaN answer as Round.
int Trunc(float value) {
    if (!(value == value)) return 0;
    if (value >= 2147483520.0f) return INT_MAX;
    if (value <= -2147483648.0f) return INT_MIN;
    return int(value);
}

// Box arithmetic runs in 64 bits: sprite boxes and origins come from the data
// file and positions may be huge, so an edge past int range is clamped.
int BoxGeometry_Clamp(int64_t value) {
    return int(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// A sprite without frames has no mask to test, so the collision tests treat it like a missing
// sprite and answer no hit.
bool HasFrames(const std::optional<CollisionSpriteInfo>& sprite) {
    return sprite && sprite->frameCount > 0;
}

// A mask of 0 or more replaces the drawn sprite for collisions; a negative one means the sprite
// itself is used.
int CollisionSpriteIndex(const CInstance* instance) {
    return instance->maskIndex >= 0 ? instance->maskIndex : instance->spriteIndex;
}

// Copies the box as it stands, so the box must have been refreshed before. The position is rounded
// here, while skeleton poses keep the fractions.
SpritePlacement Placement(const CInstance* instance) {
    return SpritePlacement{instance->imageIndex, instance->bboxLeft,    instance->bboxTop,
                           instance->bboxRight,  instance->bboxBottom,  Round(instance->x),
                           Round(instance->y),   instance->imageXScale, instance->imageYScale,
                           instance->imageAngle};
}

CSkeletonInstance* SkeletonState(const CInstance* instance) {
    return static_cast<CSkeletonInstance*>(instance->skeletonState);
}

SkeletonPose SkeletonPoseOf(const CInstance* instance) {
    SkeletonPose pose;
    pose.frame = Instance_GetImageIndex(instance);
    pose.x = instance->x;
    pose.y = instance->y;
    pose.xscale = instance->imageXScale;
    pose.yscale = instance->imageYScale;
    pose.angle = instance->imageAngle;
    return pose;
}

// An instance's skeleton state and the pose to test it at. The pose is read
// first: reading the image index makes a new state for a sprite whose data
// changed, freeing the one read before.
struct PosedSkeleton {
    CSkeletonInstance* state = nullptr;
    SkeletonPose pose;
};
PosedSkeleton PosedSkeletonOf(CInstance* instance) {
    PosedSkeleton posed;
    // Without a skeleton the state stays null, which callers use as the test for falling back to
    // sprite masks.
    if (!instance->skeletonState) return posed;
    posed.pose = SkeletonPoseOf(instance);
    posed.state = SkeletonState(instance);
    return posed;
}

bool PreciseBox(const CInstance* instance) {
    return (instance->instanceFlags & kInstanceFlagPreciseBox) != 0;
}

// Box rejection shared by the rectangle, ellipse and line tests.
bool OutsideBox(const CInstance* i, float x1, float y1, float x2, float y2) {
    // The far edges cover their whole pixel: with bboxRight 9, a shape starting at 9.5 is kept and
    // one starting at 10 is rejected. Adding the one after the conversion to float avoids int
    // overflow at INT_MAX. A destroyed instance counts as outside everything.
    return std::min(x1, x2) >= float(i->bboxRight) + 1 || std::max(x1, x2) < float(i->bboxLeft) ||
           std::min(y1, y2) >= float(i->bboxBottom) + 1 || std::max(y1, y2) < float(i->bboxTop) ||
           (i->instanceFlags & kInstanceFlagDestroyed);
}

// Gives the interval the four corners cover on the axis. The corners are doubles but the products
// are taken in float, so the comparisons made on these intervals have float precision.
void Project(const CornerQuad& q, const double axis[2], float& lo, float& hi) {
    const float ax = float(axis[0]), ay = float(axis[1]);
    lo = hi = float(q.c[0].x) * ax + float(q.c[0].y) * ay;
    for (int i = 1; i < 4; ++i) {
        float d = float(q.c[i].x) * ax + float(q.c[i].y) * ay;
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
}

CornerQuad RectQuad(float x1, float y1, float x2, float y2) {
    // The corners go round the rectangle, so neighbours in the array share an edge;
    // Collision_QuadAxes relies on that.
    return CornerQuad{{{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}};
}

} // namespace

std::optional<CollisionSpriteInfo> Instance_CollisionSprite(const CInstance* instance) {
    return CollisionSprite_Get(CollisionSpriteIndex(instance));
}

// Rebuilds the box from the collision sprite, position, scale and angle, sets the precise flag to
// match the sprite and clears the dirty flag. The skeleton's own box is handled in
// Instance_TakeSkeletonBox.
void Instance_ComputeBoundingBox(CInstance* instance, bool updateTree) {
    const ProfileScope profile(kSectionComputeBoundingBox);
    // The old box has to be saved before any field changes, because the tree update at the end is
    // given it along with the instance.
    InstanceTree::Rect old{{instance->bboxLeft, instance->bboxTop},
                           {instance->bboxRight, instance->bboxBottom}};
    const auto s = Instance_CollisionSprite(instance);
    const float x = instance->x, y = instance->y;
    if (!s) {
        instance->instanceFlags &= ~kInstanceFlagPreciseBox;
        // Without a sprite the box is the single pixel at the truncated position, with left equal
        // to right and top equal to bottom.
        instance->bboxLeft = instance->bboxRight = Trunc(x);
        instance->bboxTop = instance->bboxBottom = Trunc(y);
    } else {
        const float xscale = instance->imageXScale, yscale = instance->imageYScale;
        const int64_t l = s->bboxLeft, t = s->bboxTop, r = s->bboxRight, b = s->bboxBottom;
        const int64_t ox = s->originX, oy = s->originY;
        if (instance->imageAngle == 0.0f) {
            // Right is measured from the already rounded left, so the width does not vary with the
            // fraction of x. A sprite box 0 to 15 with origin 8 at x 100 gives left 92 and right
            // 108, stored as 92 to 107. At scale -1 the edges come out as 108 and 92, and the swap
            // yields the same box.
            int64_t left = Round(float(l - ox) * xscale + x);
            int64_t right = Round(float(r - l + 1) * xscale + float(left));
            if (right < left) std::swap(left, right);
            int64_t top = Round(float(t - oy) * yscale + y);
            int64_t bottom = Round(float(b - t + 1) * yscale + float(top));
            if (bottom < top) std::swap(top, bottom);
            instance->bboxLeft = BoxGeometry_Clamp(left);
            instance->bboxRight = BoxGeometry_Clamp(right - 1);
            instance->bboxTop = BoxGeometry_Clamp(top);
            instance->bboxBottom = BoxGeometry_Clamp(bottom - 1);
        } else {
            // Edges relative to the origin, the far one plus one so that the last pixel is covered
            // in full. Scaling may reverse them, which the min and max below allow for.
            const float x0 = float(std::min(l, r) - ox) * xscale;
            const float x1 = float(std::max(l, r) - ox + 1) * xscale;
            const float y0 = float(std::min(t, b) - oy) * yscale;
            const float y1 = float(std::max(t, b) - oy + 1) * yscale;
            const float radians = instance->imageAngle * kPi / 180.0f;
            const float c = float(std::cos(double(radians)));
            const float sn = float(std::sin(double(radians)));
            // A turned corner lies at c * x + sn * y across and c * y - sn * x down, so each
            // extreme is the sum or difference of the extremes of its two terms, and the four
            // corners need not be built. A 16 by 4 box with origin 0 at (100, 100) turned 90
            // degrees spans 100 to 103 across and 84 to 99 down.
            instance->bboxLeft = Round(x + std::min(c * x0, c * x1) + std::min(sn * y0, sn * y1));
            instance->bboxRight = BoxGeometry_Clamp(
                int64_t(Round(x + std::max(c * x0, c * x1) + std::max(sn * y0, sn * y1))) - 1);
            instance->bboxTop = Round(y + std::min(c * y0, c * y1) - std::max(sn * x0, sn * x1));
            instance->bboxBottom = BoxGeometry_Clamp(
                int64_t(Round(y + std::max(c * y0, c * y1) - std::min(sn * x0, sn * x1))) - 1);
        }
        if (s->precise)
            instance->instanceFlags |= kInstanceFlagPreciseBox;
        else
            instance->instanceFlags &= ~kInstanceFlagPreciseBox;
    }
    instance->instanceFlags &= ~kInstanceFlagBoxDirty;
    if (updateTree) Collision_UpdateTreeEntry(instance, old);
}

// Takes the box from the skeleton at its present pose. False means there is no skeleton or it gave
// no box, and then the instance's box and flags are left as they were.
bool Instance_TakeSkeletonBox(CInstance* instance) {
    const PosedSkeleton posed = PosedSkeletonOf(instance);
    if (!posed.state) return false;
    // Makes this instance the current one for the skeleton code while the box is asked for; the
    // scope must outlive the GetBoundingBox call.
    const SkeletonCurrentInstanceScope scope(instance);
    int box[4];
    if (!posed.state->GetBoundingBox(box, posed.pose)) return false;
    instance->bboxLeft = box[0];
    instance->bboxTop = box[1];
    instance->bboxRight = box[2];
    instance->bboxBottom = box[3];
    // Clearing the dirty flag keeps Instance_RefreshBoundingBox from replacing this box with the
    // sprite's.
    instance->instanceFlags &= ~kInstanceFlagBoxDirty;
    instance->instanceFlags |= kInstanceFlagPreciseBox;
    return true;
}

void Instance_RefreshBoundingBox(CInstance* instance) {
    // The skeleton is asked on each refresh, dirty or not. If it gives no box and the flag is
    // clear, the stored box stands.
    Instance_TakeSkeletonBox(instance);
    if (instance->instanceFlags & kInstanceFlagBoxDirty) Instance_ComputeBoundingBox(instance, true);
}

// Runs the cheap rejections first. Rounding the point waits until the mask test, so the box and
// rotated tests see its fractions.
bool Instance_CollisionPoint(CInstance* i, float px, float py, bool precise) {
    Instance_RefreshBoundingBox(i);
    if (px >= float(i->bboxRight) + 1 || px < float(i->bboxLeft) || py >= float(i->bboxBottom) + 1 ||
        py < float(i->bboxTop) || (i->instanceFlags & kInstanceFlagDestroyed))
        return false;
    const auto s = Instance_CollisionSprite(i);
    if (!HasFrames(s)) return false;
    if (s->rotatedCollision && !Instance_RotatedBoxPoint(i, px, py)) return false;
    // The sprite's own precise setting decides here; the rectangle, ellipse and line tests read
    // the instance's flag instead, which a skeleton box also sets.
    if (!precise || !s->precise) return true;
    if (const PosedSkeleton posed = PosedSkeletonOf(i); posed.state)
        return posed.state->CollisionPoint(posed.pose, px, py);
    return CollisionSprite_PrecisePoint(CollisionSpriteIndex(i), Placement(i), Round(px), Round(py));
}

bool Instance_CollisionRectangle(CInstance* i, float x1, float y1, float x2, float y2, bool precise) {
    Instance_RefreshBoundingBox(i);
    if (OutsideBox(i, x1, y1, x2, y2)) return false;
    const auto s = Instance_CollisionSprite(i);
    if (!HasFrames(s)) return false;
    if (s->rotatedCollision && !Instance_RotatedBoxRectangle(i, x1, y1, x2, y2)) return false;
    if (!precise || !PreciseBox(i)) return true;
    if (const PosedSkeleton posed = PosedSkeletonOf(i); posed.state)
        return posed.state->CollisionRectangle(posed.pose, x1, y1, x2, y2);
    // The corners are sorted before rounding, so callers may give the rectangle from any pair of
    // opposite corners.
    return CollisionSprite_PreciseRectangle(CollisionSpriteIndex(i), Placement(i), Round(std::min(x1, x2)),
                                            Round(std::min(y1, y2)), Round(std::max(x1, x2)),
                                            Round(std::max(y1, y2)));
}

bool Instance_CollisionEllipse(CInstance* i, float x1, float y1, float x2, float y2, bool precise) {
    Instance_RefreshBoundingBox(i);
    if (OutsideBox(i, x1, y1, x2, y2)) return false;
    // An ellipse that rounds to no width or no height is tested as a rectangle, since it has no
    // radius along that axis.
    if (Round(x1) == Round(x2) || Round(y1) == Round(y2))
        return Instance_CollisionRectangle(i, x1, y1, x2, y2, precise);
    const int el = Round(std::min(x1, x2)), et = Round(std::min(y1, y2));
    const int er = Round(std::max(x1, x2)), eb = Round(std::max(y1, y2));
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    const bool outsideX = cx < float(i->bboxLeft) || cx > float(i->bboxRight);
    const bool outsideY = cy < float(i->bboxTop) || cy > float(i->bboxBottom);
    // With the centre beyond the box both across and down, the closest part of the box is a
    // corner, so no corner inside means no contact. For an ellipse from (0, 0) to (100, 100) and a
    // box starting at (90, 90), that corner scores 0.8 * 0.8 twice, 1.28 in all, and is outside
    // although the bounding boxes overlap.
    if (outsideX && outsideY && !Collision_PointInEllipse(el, et, er, eb, i->bboxLeft, i->bboxTop) &&
        !Collision_PointInEllipse(el, et, er, eb, i->bboxLeft, i->bboxBottom) &&
        !Collision_PointInEllipse(el, et, er, eb, i->bboxRight, i->bboxTop) &&
        !Collision_PointInEllipse(el, et, er, eb, i->bboxRight, i->bboxBottom))
        return false;
    const auto s = Instance_CollisionSprite(i);
    if (!HasFrames(s)) return false;
    if (s->rotatedCollision && !Instance_RotatedBoxEllipse(i, x1, y1, x2, y2)) return false;
    if (!precise || !PreciseBox(i)) return true;
    if (const PosedSkeleton posed = PosedSkeletonOf(i); posed.state)
        return posed.state->CollisionEllipse(posed.pose, el, et, er, eb);
    return CollisionSprite_PreciseEllipse(CollisionSpriteIndex(i), Placement(i), el, et, er, eb);
}

bool Instance_CollisionLine(CInstance* i, float x1, float y1, float x2, float y2, bool precise) {
    Instance_RefreshBoundingBox(i);
    if (OutsideBox(i, x1, y1, x2, y2)) return false;
    // The ends are swapped as pairs so the line runs left to right; the clipping below depends on
    // x1 being the smaller.
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const float left = float(i->bboxLeft), right1 = float(i->bboxRight) + 1;
    // Cuts the line at the box's left edge and moves y along the slope. From (0, 0) to (9, 19)
    // with left at 5, k is 20 / 10 = 2 and the line now starts at (5, 10).
    if (x1 < left) {
        const float k = (y2 - y1 + 1) / (x2 - x1 + 1);
        y1 += k * (left - x1);
        x1 = left;
    }
    // The slope is worked out again because the left cut may have moved the first end.
    if (right1 < x2) {
        const float k = (y2 - y1 + 1) / (x2 - x1 + 1);
        y2 += k * (right1 - x2);
        x2 = right1;
    }
    const float top = float(i->bboxTop), bottom1 = float(i->bboxBottom) + 1;
    // Second rejection, on the clipped ends: a slanting line can overlap the box's extent in both
    // directions and still pass above or below it. The tests that follow all get the clipped line.
    if ((y1 < top && y2 < top) || (y1 >= bottom1 && y2 >= bottom1)) return false;
    const auto s = Instance_CollisionSprite(i);
    if (!HasFrames(s)) return false;
    if (s->rotatedCollision && !Instance_RotatedBoxLine(i, x1, y1, x2, y2)) return false;
    if (!precise || !PreciseBox(i)) return true;
    if (const PosedSkeleton posed = PosedSkeletonOf(i); posed.state)
        return posed.state->CollisionLine(posed.pose, x1, y1, x2, y2);
    return CollisionSprite_PreciseLine(CollisionSpriteIndex(i), Placement(i), Round(x1), Round(y1), Round(x2),
                                       Round(y2));
}

// Tests a skeleton, self, against another instance with either a skeleton or a sprite mask. Both
// boxes are refreshed here, whatever the caller asked for.
bool Collision_Skeleton(CInstance* self, CInstance* other, bool precise) {
    Instance_RefreshBoundingBox(self);
    Instance_RefreshBoundingBox(other);
    // Inclusive pixel boxes: 0 to 9 and 10 to 19 are apart, 0 to 9 and 9 to 19 share a column. The
    // 64-bit sum keeps an edge at INT_MAX from overflowing.
    if (!(other->bboxLeft < int64_t(self->bboxRight) + 1 && other->bboxRight >= self->bboxLeft &&
          other->bboxTop < int64_t(self->bboxBottom) + 1 && other->bboxBottom >= self->bboxTop))
        return false;
    // Collision_Instance passes a self without a mask, so its spriteIndex is its collision sprite;
    // the other instance may have a mask and goes through the usual choice.
    const auto a = CollisionSprite_Get(self->spriteIndex);
    const auto b = Instance_CollisionSprite(other);
    if (!HasFrames(b)) return false;
    if (!precise || !((a && a->precise) || b->precise)) return true;
    // The poses before the states, as PosedSkeletonOf reads them.
    const SkeletonPose selfPose = SkeletonPoseOf(self), otherPose = SkeletonPoseOf(other);
    CSkeletonInstance* state = SkeletonState(self);
    if (!state) return false;
    if (CSkeletonInstance* theirs = SkeletonState(other))
        return state->CollisionSkeleton(selfPose, theirs, otherPose);
    // The pixels common to both boxes, inclusive at each side, bound the area of the mask test.
    const int overlap[4] = {std::max(self->bboxLeft, other->bboxLeft), std::max(self->bboxTop, other->bboxTop),
                            std::min(self->bboxRight, other->bboxRight),
                            std::min(self->bboxBottom, other->bboxBottom)};
    return state->CollisionSpriteMask(selfPose, CollisionSpriteIndex(other), overlap, otherPose);
}

// An instance never collides with itself or with a destroyed one. Skeletons are handled first,
// then boxes, rotated rectangles and masks, each step run only when the one before found no
// separation.
bool Collision_Instance(CInstance* self, CInstance* other, bool precise, bool updateBoxes) {
    const ProfileScope profile(kSectionCollisionInstance);
    if (self == other || (self->instanceFlags & kInstanceFlagDestroyed) ||
        (other->instanceFlags & kInstanceFlagDestroyed))
        return false;
    // A collision mask takes the place of the skeleton, so the skeleton path needs a negative
    // maskIndex. In the second case the arguments are exchanged, because the first one must be the
    // skeleton.
    if (SkeletonState(self) && self->maskIndex < 0) return Collision_Skeleton(self, other, precise);
    if (SkeletonState(other) && other->maskIndex < 0) return Collision_Skeleton(other, self, precise);
    // A caller passing false must have refreshed both boxes itself, as the comparison and the mask
    // placements use the stored values.
    if (updateBoxes) {
        Instance_RefreshBoundingBox(other);
        Instance_RefreshBoundingBox(self);
    }
    if (!(other->bboxLeft < int64_t(self->bboxRight) + 1 && other->bboxRight >= self->bboxLeft &&
          other->bboxTop < int64_t(self->bboxBottom) + 1 && other->bboxBottom >= self->bboxTop))
        return false;
    const auto a = Instance_CollisionSprite(self);
    const auto b = Instance_CollisionSprite(other);
    if (!HasFrames(a) || !HasFrames(b)) return false;
    const bool anyPrecise = precise && (a->precise || b->precise);
    // Precise pairs go through the rotated rectangles even when neither sprite asks for them, so
    // pairs that are apart skip the mask comparison.
    if ((a->rotatedCollision || b->rotatedCollision || anyPrecise) &&
        !Instance_RotatedBoxesOverlap(self, other))
        return false;
    if (!anyPrecise) return true;
    return CollisionSprite_PreciseInstances(CollisionSpriteIndex(self), Placement(self),
                                            CollisionSpriteIndex(other), Placement(other));
}

// --- Rotated rectangles ------------------------------------------------------

CornerQuad Instance_GetRotatedCorners(const CInstance* instance) {
    // Every caller has checked; a missing sprite is a point.
    const CollisionSpriteInfo s = Instance_CollisionSprite(instance).value_or(CollisionSpriteInfo{});
    const float xscale = instance->imageXScale, yscale = instance->imageYScale;
    const int64_t ox = s.originX, oy = s.originY;
    // The same edges as in the rotated bounding box, the far one plus one, but kept unrounded for
    // the axis tests.
    const double x0 = float(std::min<int64_t>(s.bboxLeft, s.bboxRight) - ox) * xscale;
    const double x1 = float(std::max<int64_t>(s.bboxLeft, s.bboxRight) - ox + 1) * xscale;
    const double y0 = float(std::min<int64_t>(s.bboxTop, s.bboxBottom) - oy) * yscale;
    const double y1 = float(std::max<int64_t>(s.bboxTop, s.bboxBottom) - oy + 1) * yscale;
    // The angle is negated because y grows downwards while image angles turn counter-clockwise.
    const double radians = double(-instance->imageAngle * kPi / 180.0f);
    const double c = std::cos(radians), sn = std::sin(radians);
    // All corners are shifted back by half a pixel: an unrotated box 0 to 15 with origin 0 at x
    // 100 runs from 99.5 to 115.5. Points and shapes tested against them are not shifted.
    const double px = double(instance->x) - 0.5, py = double(instance->y) - 0.5;
    return CornerQuad{{{px + c * x0 - sn * y0, py + c * y0 + sn * x0},
                       {px + c * x1 - sn * y0, py + c * y0 + sn * x1},
                       {px + c * x1 - sn * y1, py + c * y1 + sn * x1},
                       {px + c * x0 - sn * y1, py + c * y1 + sn * x0}}};
}

// Gives the unit normals of two neighbouring edges. Opposite edges are parallel, so these two
// serve for the whole quad.
void Collision_QuadAxes(const CornerQuad& q, double axes[2][2]) {
    for (int i = 0; i < 2; ++i) {
        const double ex = q.c[i + 1].x - q.c[i].x, ey = q.c[i + 1].y - q.c[i].y;
        const double n = std::sqrt(ex * ex + ey * ey);
        // A collapsed edge (zero scale, a zero-width rectangle) gives no
        // direction: an axis of zeros, which the overlap tests pass over.
        axes[i][0] = n > 0 ? -ey / n : 0.0;
        axes[i][1] = n > 0 ? ex / n : 0.0;
    }
}

namespace {

// Everything projects to 0 on it, which would read as touching and so as
// apart; it separates nothing, and the other axes decide.
bool NoAxis(const double axis[2]) {
    return axis[0] == 0 && axis[1] == 0;
}

} // namespace

// Two convex shapes are apart if their projections are apart on some edge normal, so one
// separating axis settles it and overlap needs every usable axis to agree.
bool Collision_RotatedRectsOverlap(const CornerQuad& a, const CornerQuad& b) {
    double axes[4][2];
    Collision_QuadAxes(a, axes);
    Collision_QuadAxes(b, axes + 2);
    for (auto& axis : axes) {
        if (NoAxis(axis)) continue;
        float aLo, aHi, bLo, bHi;
        Project(a, axis, aLo, aHi);
        Project(b, axis, bLo, bHi);
        // Touching counts as apart: intervals 0 to 10 and 10 to 20 do not overlap.
        if (aHi <= bLo || bHi <= aLo) return false;
    }
    return true;
}

// The point must lie strictly inside on both axes, so one on the border is out. A collapsed quad
// holds no point: on its axis of zeros the test becomes 0 < 0 and fails.
bool Collision_RotatedRectPoint(const CornerQuad& a, Corner p) {
    double axes[2][2];
    Collision_QuadAxes(a, axes);
    for (auto& axis : axes) {
        float lo, hi;
        Project(a, axis, lo, hi);
        const float d = float(p.x) * float(axis[0]) + float(p.y) * float(axis[1]);
        if (!(lo < d && d < hi)) return false;
    }
    return true;
}

bool Collision_RotatedRectLine(const CornerQuad& a, Corner p0, Corner p1) {
    const double dx = p1.x - p0.x, dy = p1.y - p0.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    // A segment of no length has no normal: it is a point.
    if (!(length > 0)) return Collision_RotatedRectPoint(a, p0);
    double axes[2][2];
    Collision_QuadAxes(a, axes);
    // The segment is written as a flat quad so that Project can take it; repeating the ends does
    // not alter the interval.
    CornerQuad segment{{p0, p1, p1, p0}};
    for (auto& axis : axes) {
        if (NoAxis(axis)) continue;
        float aLo, aHi, sLo, sHi;
        Project(a, axis, aLo, aHi);
        Project(segment, axis, sLo, sHi);
        if (aHi <= sLo || sHi <= aLo) return false;
    }
    // The segment's own normal is the third axis. Both ends fall on one value there, give or take
    // rounding, so it is enough that this value lies strictly within the quad's interval.
    const double normal[2] = {-dy / length, dx / length};
    float aLo, aHi, sLo, sHi;
    Project(a, normal, aLo, aHi);
    Project(segment, normal, sLo, sHi);
    return aLo < sLo && sLo < aHi;
}

// Squeezes x by ry / rx so that the ellipse becomes a circle of radius ry, then compares the
// circle with the quad on the quad's edge normals. With rx 20 and ry 10, k is 0.5, and a centre at
// x 40 and a corner at x 60 move to 20 and 30.
bool Collision_RotatedRectEllipse(const CornerQuad& a, Corner centre, double rx, double ry) {
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    // A radius of zero or NaN would spoil the division below, so the ellipse is then reduced to
    // its centre.
    if (!(rx > 0) || !(ry > 0)) return Collision_RotatedRectPoint(a, centre);
    const double k = ry / rx;
    CornerQuad scaled = a;
    for (Corner& corner : scaled.c)
        corner.x *= k;
    centre.x *= k;
    double axes[2][2];
    // The axes come from the scaled corners, since scaling x alone changes the directions of
    // slanted edges. Opposite edges stay parallel, so two axes still serve.
    Collision_QuadAxes(scaled, axes);
    for (auto& axis : axes) {
        float lo, hi;
        Project(scaled, axis, lo, hi);
        const float c = float(centre.x) * float(axis[0]) + float(centre.y) * float(axis[1]);
        const float r = float(ry);
        // An axis of zeros needs no skipping here: everything projects to 0, and a positive radius
        // keeps both comparisons false.
        if (hi <= c - r || c + r <= lo) return false;
    }
    return true;
}

namespace {

// One axis of the ellipse test: the point's offset from the centre over the
// radius, both integer halves truncated as the box corners are. A span of one
// pixel has no integer radius; it takes the real half rather than dividing
// by zero, and a span of none holds only its own column.
bool EllipseAxis(int lo, int hi, int p, double* out) {
    // The subtraction is done in 64 bits because hi - lo may exceed an int. For 0 to 9 the radius
    // and the centre are both 4, so p 0 gives -1 and p 9 gives 1.25. For 4 to 5 the radius
    // truncates to 0 and the real half 0.5 is used, giving -1 and 1.
    const int64_t radius = (int64_t(hi) - lo) / 2;
    if (radius != 0) {
        *out = double(p - (int64_t(lo) + hi) / 2) / double(radius);
        return true;
    }
    if (hi == lo) {
        *out = 0;
        return p == lo;
    }
    *out = (double(p) - (double(lo) + double(hi)) / 2) / ((double(hi) - double(lo)) / 2);
    return true;
}

} // namespace

bool Collision_PointInEllipse(int left, int top, int right, int bottom, int x, int y) {
    double u, v;
    // An axis without extent rejects the point unless it lies on that very column or row, where it
    // adds 0 to the sum.
    if (!EllipseAxis(left, right, x, &u) || !EllipseAxis(top, bottom, y, &v)) return false;
    // The border belongs to the ellipse, unlike in the rotated tests, where touching is apart.
    return u * u + v * v <= 1;
}

bool Instance_RotatedBoxesOverlap(const CInstance* a, const CInstance* b) {
    return Collision_RotatedRectsOverlap(Instance_GetRotatedCorners(a), Instance_GetRotatedCorners(b));
}

bool Instance_RotatedBoxRectangle(const CInstance* i, float x1, float y1, float x2, float y2) {
    return Collision_RotatedRectsOverlap(Instance_GetRotatedCorners(i), RectQuad(x1, y1, x2, y2));
}

bool Instance_RotatedBoxEllipse(const CInstance* i, float x1, float y1, float x2, float y2) {
    // Centre and half sizes are computed in double, and the absolute values let the ellipse be
    // given from any pair of opposite corners.
    return Collision_RotatedRectEllipse(
        Instance_GetRotatedCorners(i), Corner{(x1 + x2) / 2.0, (y1 + y2) / 2.0},
        std::fabs(double(x1) - double(x2)) / 2, std::fabs(double(y2) - double(y1)) / 2);
}

bool Instance_RotatedBoxLine(const CInstance* i, float x1, float y1, float x2, float y2) {
    return Collision_RotatedRectLine(Instance_GetRotatedCorners(i), Corner{x1, y1}, Corner{x2, y2});
}

bool Instance_RotatedBoxPoint(const CInstance* i, float x, float y) {
    return Collision_RotatedRectPoint(Instance_GetRotatedCorners(i), Corner{x, y});
}
