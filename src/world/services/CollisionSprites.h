#pragma once
// What the collision code reads of a sprite: frames, collision box, origin,
// the precise and rotated-collision flags, and the per-pixel mask tests.
// Answered from the sprite registry; the mask tests are the sprite's own.

#include <optional>

struct CollisionSpriteInfo {
    int frameCount = 0;
    int bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    int originX = 0, originY = 0;
    bool precise = false;
    bool rotatedCollision = false;
};

// The sprite's collision data, none when the index names no sprite.
std::optional<CollisionSpriteInfo> CollisionSprite_Get(int spriteIndex);

// Placement of a sprite frame: image index, instance box, rounded position,
// scales and angle.
struct SpritePlacement {
    float imageIndex;
    int bboxLeft, bboxTop, bboxRight, bboxBottom;
    int x, y;
    float xscale, yscale, angle;
};

// False when the index names no sprite.
bool CollisionSprite_PrecisePoint(int spriteIndex, const SpritePlacement& at, int px, int py);
bool CollisionSprite_PreciseRectangle(int spriteIndex, const SpritePlacement& at, int left, int top,
                                      int right, int bottom);
bool CollisionSprite_PreciseEllipse(int spriteIndex, const SpritePlacement& at, int left, int top, int right,
                                    int bottom);
bool CollisionSprite_PreciseLine(int spriteIndex, const SpritePlacement& at, int x1, int y1, int x2, int y2);
bool CollisionSprite_PreciseInstances(int spriteA, const SpritePlacement& a, int spriteB,
                                      const SpritePlacement& b);
