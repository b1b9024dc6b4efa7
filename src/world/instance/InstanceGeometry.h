#pragma once
// Instance collision geometry: the integer bounding box, the tests of an
// instance against a point, rectangle, ellipse, line and another instance,
// and the rotated-rectangle tests behind them.

#include "core/services/Instance.h"
#include "world/services/CollisionSprites.h"

class CPhysicsWorld;

struct Corner {
    double x, y;
};
// Corners of the collision box after rotation: left-top, right-top,
// right-bottom, left-bottom.
struct CornerQuad {
    Corner c[4];
};

// The sprite collisions use: mask_index when 0 or more, else sprite_index.
std::optional<CollisionSpriteInfo> Instance_CollisionSprite(const CInstance* instance);

void Instance_ComputeBoundingBox(CInstance* instance, bool updateTree);
// Recomputes the box when it is out of date.
void Instance_RefreshBoundingBox(CInstance* instance);
// An instance with a skeleton state takes the box of its pose's collision
// shapes; false when it has none (the box is then left as it was).
bool Instance_TakeSkeletonBox(CInstance* instance);
// Self has a skeleton state: its collision shapes against other's skeleton
// or other's collision sprite.
bool Collision_Skeleton(CInstance* self, CInstance* other, bool precise);

bool Instance_CollisionPoint(CInstance* instance, float x, float y, bool precise);
bool Instance_CollisionRectangle(CInstance* instance, float x1, float y1, float x2, float y2, bool precise);
bool Instance_CollisionEllipse(CInstance* instance, float x1, float y1, float x2, float y2, bool precise);
bool Instance_CollisionLine(CInstance* instance, float x1, float y1, float x2, float y2, bool precise);
bool Collision_Instance(CInstance* self, CInstance* other, bool precise, bool updateBoxes);

CornerQuad Instance_GetRotatedCorners(const CInstance* instance);
bool Instance_RotatedBoxesOverlap(const CInstance* a, const CInstance* b);
bool Instance_RotatedBoxRectangle(const CInstance* instance, float x1, float y1, float x2, float y2);
bool Instance_RotatedBoxEllipse(const CInstance* instance, float x1, float y1, float x2, float y2);
bool Instance_RotatedBoxLine(const CInstance* instance, float x1, float y1, float x2, float y2);
bool Instance_RotatedBoxPoint(const CInstance* instance, float x, float y);

// Shape tests on corner quadrilaterals.
void Collision_QuadAxes(const CornerQuad& quad, double axes[2][2]);
bool Collision_RotatedRectsOverlap(const CornerQuad& a, const CornerQuad& b);
bool Collision_RotatedRectEllipse(const CornerQuad& a, Corner centre, double rx, double ry);
bool Collision_RotatedRectLine(const CornerQuad& a, Corner p0, Corner p1);
bool Collision_RotatedRectPoint(const CornerQuad& a, Corner p);
bool Collision_PointInEllipse(int left, int top, int right, int bottom, int x, int y);

// Makes the instance's body in the room's physics world from its object's
// physics settings (nothing without physics, a sprite or a world).
void Instance_CreatePhysicsBody(CInstance* instance, CPhysicsWorld* world);
// Destroys the instance's body (when it has one) and makes it again.
void Instance_RebuildPhysicsBody(CInstance* instance, CPhysicsWorld* world);
