// The collision code's view of the sprite registry.
#include "world/services/CollisionSprites.h"

#include "assets/sprite/SpriteRegistry.h"

namespace {

// This is the placed instance's box, not the sprite's own box that CollisionSprite_Get reports.
SpriteRect BoxOf(const SpritePlacement& at) {
    return SpriteRect{at.bboxLeft, at.bboxTop, at.bboxRight, at.bboxBottom};
}

// The image index picks the mask; the sprite wraps it by its mask count.
int FrameOf(const SpritePlacement& at) {
    return Sprite_FloatToInt(double(at.imageIndex));
}

} // namespace

// Copies the fields out, so the caller keeps no pointer into the registry and must ask again to
// see later changes to the sprite. The box and origin are the sprite's own values, with no
// position, scale or angle applied.
std::optional<CollisionSpriteInfo> CollisionSprite_Get(int spriteIndex) {
    const CSprite* s = Sprite_Get(spriteIndex);
    if (!s) return std::nullopt;
    CollisionSpriteInfo info;
    info.frameCount = s->FrameCount();
    const SpriteRect& box = s->BoundingBox();
    info.bboxLeft = box.left;
    info.bboxTop = box.top;
    info.bboxRight = box.right;
    info.bboxBottom = box.bottom;
    info.originX = s->OriginX();
    info.originY = s->OriginY();
    info.precise = s->Precise();
    info.rotatedCollision = s->RotatedCollision();
    return info;
}

// Like the other mask tests below, this looks up the sprite and passes the placement on, and a
// missing sprite counts as no hit. The precise flag is not consulted here; the caller gets it from
// CollisionSprite_Get.
bool CollisionSprite_PrecisePoint(int spriteIndex, const SpritePlacement& at, int px, int py) {
    CSprite* s = Sprite_Get(spriteIndex);
    return s && s->CollisionPoint(FrameOf(at), BoxOf(at), at.x, at.y, at.xscale, at.yscale, at.angle,
                                  float(px), float(py)) != 0;
}

bool CollisionSprite_PreciseRectangle(int spriteIndex, const SpritePlacement& at, int left, int top,
                                      int right, int bottom) {
    CSprite* s = Sprite_Get(spriteIndex);
    // The null check comes first, so the placement is converted only when there is a sprite to
    // test.
    return s && s->CollisionRectangle(FrameOf(at), BoxOf(at), at.x, at.y, at.xscale, at.yscale, at.angle,
                                      SpriteRect{left, top, right, bottom});
}

bool CollisionSprite_PreciseEllipse(int spriteIndex, const SpritePlacement& at, int left, int top, int right,
                                    int bottom) {
    CSprite* s = Sprite_Get(spriteIndex);
    // The four edges describe the rectangle that encloses the ellipse.
    return s && s->CollisionEllipse(FrameOf(at), BoxOf(at), at.x, at.y, at.xscale, at.yscale, at.angle,
                                    SpriteRect{left, top, right, bottom});
}

bool CollisionSprite_PreciseLine(int spriteIndex, const SpritePlacement& at, int x1, int y1, int x2, int y2) {
    CSprite* s = Sprite_Get(spriteIndex);
    // The end points go through in the given order, without sorting them into a box.
    return s && s->CollisionLine(FrameOf(at), BoxOf(at), at.x, at.y, at.xscale, at.yscale, at.angle, x1, y1,
                                 x2, y2);
}

// The test runs on the first sprite, with the second and its placement as arguments; if either is
// missing the answer is false. Both indices may name the same sprite, as when two instances share
// one, because frame, box, position, scales and angle are passed separately for each side.
bool CollisionSprite_PreciseInstances(int spriteA, const SpritePlacement& a, int spriteB,
                                      const SpritePlacement& b) {
    CSprite* sa = Sprite_Get(spriteA);
    CSprite* sb = Sprite_Get(spriteB);
    return sa && sb &&
           sa->PreciseCollision(FrameOf(a), BoxOf(a), a.x, a.y, a.xscale, a.yscale, a.angle, sb, FrameOf(b),
                                BoxOf(b), b.x, b.y, b.xscale, b.yscale, b.angle);
}
