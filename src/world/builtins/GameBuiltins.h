#pragma once
// The game group of built-ins: collision and geometry queries, instance
// creation, lookup, destruction and activation, with the motion and room
// control built-ins (GameMotionBuiltins.h) registered in one fixed order.

#include "core/value/RValue.h"
#include "world/instance/InstanceCommands.h"

#include <cstdint>

class CDS_List;
class CInstance;
class KXObjectBase;

// Registers the 99 built-ins of the group; their order fixes their indexes.
void Function_Game_Init();
// The number of built-ins Function_Game_Init registers.
constexpr int kGameBuiltinCount = 99;

// Truth values of the group are the reals 1 and 0.
inline void GameBuiltin_SetTruth(RValue* result, bool value) {
    RValue_MakeReal(result, value ? 1.0 : 0.0);
}

// Collision, place and position queries and the geometry tests.
void F_PlaceFree(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PlaceEmpty(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PlaceMeeting(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PlaceSnapped(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DistanceToPoint(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DistanceToObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CollisionPoint(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CollisionPointList(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CollisionRectangle(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CollisionRectangleList(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CollisionCircle(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CollisionCircleList(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CollisionEllipse(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CollisionEllipseList(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CollisionLine(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CollisionLineList(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstancePosition(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstancePositionList(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstancePlace(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstancePlaceList(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PositionEmpty(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PositionMeeting(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PointInRectangle(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PointInTriangle(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PointInCircle(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RectangleInRectangle(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RectangleInTriangle(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RectangleInCircle(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Instance built-ins.
void F_InstanceFind(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceNumber(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceNearest(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceFurthest(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceCreateDepth(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceCreateLayer(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceCopy(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceChange(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceDestroy(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PositionDestroy(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PositionChange(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceIdGet(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceDeactivateAll(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceDeactivateObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceDeactivateRegion(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceActivateAll(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceActivateObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceActivateRegion(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Direct entries compiled code calls with plain arguments (and
// Collision_PositionMeetingDirect, InstanceCommands.h).
int Instance_ExistsDirect(KXObjectBase* self, KXObjectBase* other, int target);

// Bounding-box gap between two instances, 1000000 when a is missing, is b,
// or is destroyed or deactivated.
float Instance_BBoxDistance(CInstance* a, CInstance* b);

// Appends the hits' ids to the ds_list, nearest to (x, y) first when
// ordered (equal distances keep the order they were found in).
void Collision_FillResultList(const InstanceHits& hits, CDS_List* list, float x, float y, bool ordered);
