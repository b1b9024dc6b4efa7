#pragma once
// The instance model: flags, the path/timeline record, the depth-sorted room
// list, binding an instance to its object, the setters with their side
// effects, copying and object change. The core declares CInstance and its
// fields; the world installs the model into the core's hooks
// (InstanceModel_Install) before any instance is made.

#include "core/services/Instance.h"

#include <cstdint>

// CInstance::instanceFlags beyond the core's destroyed and deactivated.
constexpr uint32_t kInstanceFlagCreated = 0x4;
constexpr uint32_t kInstanceFlagBoxDirty = 0x8;
constexpr uint32_t kInstanceFlagVisible = 0x10;
constexpr uint32_t kInstanceFlagSolid = 0x20;
constexpr uint32_t kInstanceFlagDestroying = 0x80;
constexpr uint32_t kInstanceFlagCarriedOver = 0x100;
constexpr uint32_t kInstanceFlagPreciseBox = 0x200;
constexpr uint32_t kInstanceFlagOnLayer = 0x400;
constexpr uint32_t kInstanceFlagTimelineRunning = 0x800;
constexpr uint32_t kInstanceFlagTimelineLoops = 0x1000;
constexpr uint32_t kInstanceFlagOutsideRoom = 0x2000;
constexpr uint32_t kInstanceFlagSimpleDraw = 0x4000;
constexpr uint32_t kInstanceFlagInTree = 0x8000;
constexpr uint32_t kInstanceFlagBySequence = 0x10000;
constexpr uint32_t kInstanceFlagInSequence = 0x20000;
constexpr uint32_t kInstanceFlagObjectChangePending = 0x40000;
constexpr uint32_t kInstanceFlagInactiveList = 0x80000;

struct InstancePathTimelineState {
    int pathIndex = -1;
    float pathPosition = 0.0f;
    float pathPositionPrevious = 0.0f;
    float pathSpeed = 0.0f;
    float pathScale = 0.0f;
    float pathOrientation = 0.0f;
    int pathEndAction = 0;
    float pathXStart = 0.0f, pathYStart = 0.0f;
    int timelineIndex = -1;
    float timelinePreviousPosition = 0.0f;
    float timelinePosition = 0.0f;
    float timelineSpeed = 1.0f;
};

// Puts the model into the core's instance hooks and the collector's mark of
// the owning sequence. Called by the runner's start-up and by tests.
void InstanceModel_Install();
// Puts the core's minimal bodies back.
void InstanceModel_Uninstall();

// The room's doubly linked instance list through nextActive / prevActive.
struct CInstanceList {
    CInstance* head = nullptr;
    CInstance* tail = nullptr;
    int count = 0;

    // Ascending sorted depth from head to tail; equal depths keep insertion
    // order.
    void InsertByDepth(CInstance* instance);
    void Remove(CInstance* instance);
};

// Builds the model part of a new instance (the core constructor calls it
// through the bind hook): defaults, creation stamp and the object binding.
void Instance_Bind(CInstance* instance);
// Makes an instance at (x, y) of the object; joins the object's lists when
// asked. id < 0 takes the next id.
CInstance* Instance_Create(float x, float y, int id, int objectIndex, bool joinObjectLists);

void Instance_SetObjectIndex(CInstance* instance, int objectIndex, bool joinObjectLists);
void Instance_ChangeObject(CInstance* instance, int objectIndex);
void Instance_RelinkAfterChange(CInstance* instance, CInstanceList* activeList);
void Instance_CopyFrom(CInstance* instance, const CInstance* other, bool joinObjectLists);
// Takes the instance off the lists of object and its ancestors.
void Instance_LeaveObjectLists(CInstance* instance, CObject* object);
// Out of the pending lists, the collision tree and its lists and the
// object's lists; forgets the object.
void Instance_Detach(CInstance* instance);

// Deletes every instance of the id table and empties it (shutdown).
void Instance_DeleteAll();
// image_index; 0 for an object that is not an instance. An instance with a
// skeleton state is first rescaled when its animation's frame count changed.
float Instance_GetImageIndex(const KXObjectBase* object);
void Instance_FreeSkeletonState(CInstance* instance);

// The box is computed again when next needed; the collision tree hears of it.
void Instance_MarkBoxDirty(CInstance* instance);
void Instance_SetPosition(CInstance* instance, float x, float y);
void Instance_SetImageAngle(CInstance* instance, float angle);
void Instance_SetImageXScale(CInstance* instance, float scale);
void Instance_SetImageYScale(CInstance* instance, float scale);
void Instance_SetMaskIndex(CInstance* instance, int maskIndex);
void Instance_SetSpriteIndex(CInstance* instance, int spriteIndex);
// image_index stored as given; for a sprite whose frames come from a
// sequence the sequence frame position follows it.
void Instance_SetImageIndex(CInstance* instance, float value);

// What the instance model reads of a sprite whose frames come from its
// sequence's sprite-frames track; the sequences area fills it at start-up.
// Until then (or for a null entry) no sprite has such a track.
struct SpriteFrameTrackHooks {
    // The track's keyframe count; 0 when the sprite has no such track.
    int (*keyCount)(int spriteIndex);
    // Time and length of keyframe key (0 <= key < keyCount).
    void (*key)(int spriteIndex, int key, float* time, float* length);
};
void Instance_SetSpriteFrameTrackHooks(const SpriteFrameTrackHooks& hooks);
void Instance_SetDeactivated(CInstance* instance, bool on);
void Instance_UpdateSimpleDrawFlag(CInstance* instance);
// The record, made on first use.
InstancePathTimelineState* Instance_PathTimeline(CInstance* instance);
// Frame count of the instance's sprite, 0 when none.
float Instance_GetImageNumber(const CInstance* instance);

// The pending depth-change list (the object-change and activation lists are
// the core's Run_PendingChangeList / Run_PendingActivationList).
List<CInstance>& Run_PendingDepthList();
// Raised by SetDeactivated; the room's list upkeep lowers them.
bool& Room_ActiveListDirty();
bool& Room_InactiveListDirty();
