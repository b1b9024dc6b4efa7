#pragma once
// The instance commands: creating, changing, destroying, finding and
// counting the running room's instances, and the collision, place and
// position queries over a target (-3 all, an id from 100000, or an object
// index with its descendants). The built-ins convert arguments and results;
// these do the work and report the errors.

#include "core/services/Instance.h"

#include <cstdint>
#include <vector>

// -1 and -2 as self's and other's ids when those are instances; any other
// target as it is.
int Instance_ResolveSelfOther(int target, KXObjectBase* self, KXObjectBase* other);

// Collected matches of a list query, in the order the walk met them.
using InstanceHits = std::vector<CInstance*>;

// Creation: null when nothing was made. owner is the sequence instance that
// creates it (none from scripts).
CInstance* Instance_CreateDepth(int objectIndex, float x, float y, int depth, KXObjectBase* owner);
CInstance* Instance_CreateLayer(int objectIndex, float x, float y, int layerId, KXObjectBase* owner);
CInstance* Instance_CreateLayerNamed(int objectIndex, float x, float y, const char* layerName,
                                     KXObjectBase* owner);

void Instance_Change(KXObjectBase* self, int objectIndex, bool perform);
void Instance_PositionChange(float x, float y, int objectIndex, bool perform);
void Instance_Destroy(KXObjectBase* instance);
void Instance_PositionDestroy(float x, float y);
CInstance* Instance_Nearest(float x, float y, int target);
CInstance* Instance_Furthest(float x, float y, int target);
int Instance_Number(int target);

// Shape queries. With hits the matches are appended and the answer is
// null; without, the first match is answered.
CInstance* Collision_PointQuery(KXObjectBase* self, float x, float y, int target, bool precise, bool notme,
                                InstanceHits* hits);
CInstance* Collision_RectangleQuery(KXObjectBase* self, float x1, float y1, float x2, float y2, int target,
                                    bool precise, bool notme, InstanceHits* hits);
CInstance* Collision_EllipseQuery(KXObjectBase* self, float x1, float y1, float x2, float y2, int target,
                                  bool precise, bool notme, InstanceHits* hits);
CInstance* Collision_LineQuery(KXObjectBase* self, float x1, float y1, float x2, float y2, int target,
                               bool precise, bool notme, InstanceHits* hits);

// The calling instance placed at (x, y) against other instances; it stands
// where it stood afterwards.
CInstance* Instance_Place(KXObjectBase* self, float x, float y, int target, InstanceHits* hits);
bool Instance_PlaceEmpty(KXObjectBase* self, float x, float y, int target);
bool Instance_PlaceFree(KXObjectBase* self, float x, float y);
bool Instance_PlaceMeeting(KXObjectBase* self, float x, float y, int target);
// How many place tests (place_empty, place_free, place_meeting and the moves
// and steps made of them) were asked so far; a diagnostic count.
uint64_t Instance_PlaceTestCount();

// Instances that contain the point by the precise test.
CInstance* Instance_Position(float x, float y, int target, InstanceHits* hits);
bool Instance_PositionMeeting(float x, float y, int target);
// position_meeting's tree-aware form: -1 and -2 become self's and other's
// ids; a tree search tests the point truncated to integers.
bool Collision_PositionMeetingDirect(KXObjectBase* self, KXObjectBase* other, float x, float y, int target);
