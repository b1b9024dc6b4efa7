/*
 * Keeps an instance in step with its object, sprite, collision tree and room lists. Once the hooks
 * are installed, constructing an instance binds it to its object, which supplies mask, depth,
 * flags and sprite. The setters write a field and then mark the collision box dirty, which also
 * notifies the collision tree. An object change takes two steps: Instance_ChangeObject swaps the
 * object at once and queues the instance, and Instance_RelinkAfterChange later moves it between
 * the object lists and sorts it again by depth. The hooks must be in place before instances are
 * made, or construction skips this binding.
 */
#include "world/instance/InstanceModel.h"

#include "assets/header/GameHeader.h"
#include "core/gc/GarbageCollector.h"
#include "platform/Skeleton.h"
#include "world/collision/Collision.h"
#include "world/instance/InstanceActivation.h"
#include "world/instance/InstanceGeometry.h"
#include "world/instance/InstanceTargets.h"
#include "world/objects/Objects.h"
#include "world/room/RoomRun.h"
#include "world/services/CollisionEvents.h"
#include "world/services/CollisionSprites.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

// Both flags are raised together by Instance_SetDeactivated, and handed out by reference so that
// the room's list upkeep can lower them.
bool s_activeListDirty = false;
bool s_inactiveListDirty = false;
// Starts with null entries, which Instance_SetImageIndex takes to mean that no sprite has a frame
// track.
SpriteFrameTrackHooks s_frameTrackHooks{};

void SetFlag(CInstance* instance, uint32_t flag, bool on) {
    if (on)
        instance->instanceFlags |= flag;
    else
        instance->instanceFlags &= ~flag;
}

// The model's share of ReleaseResources: the skeleton state goes with the
// memberships.
void ReleaseModel(CInstance* instance) {
    Instance_FreeSkeletonState(instance);
}

// The instance owns its path and timeline record, so it is deleted here. The owning sequence is
// only referred to, so its pointer is cleared and the sequence itself is left alone.
void DestroyModel(CInstance* instance) {
    delete instance->pathTimeline;
    instance->pathTimeline = nullptr;
    instance->owningSequence = nullptr;
}

void RemoveFromPendingLists(CInstance* instance) {
    Run_RemoveFromPendingLists(instance);
    // Repeats until Remove finds nothing, so an instance entered more than once leaves no entry
    // behind.
    while (Run_PendingDepthList().Remove(instance)) {
    }
    // A freed instance left on a pending list would be used after the free.
    assert(!Run_PendingChangeList().Contains(instance) && !Run_PendingActivationList().Contains(instance) &&
           !Run_PendingDepthList().Contains(instance));
}

// Gives the collector a reference it would not find among the instance's variables; the result is
// null for an instance with no owning sequence.
KXObjectBase* OwningSequence(CInstance* instance) {
    return instance->owningSequence;
}

// Solid, visible and persistent from the object; a non-solid instance of an
// object the tree does not need leaves the tree.
void TakeObjectFlags(CInstance* instance, const CObject& object) {
    if (object.flags & kObjectFlagSolid) {
        instance->instanceFlags |= kInstanceFlagSolid;
        Instance_MarkBoxDirty(instance);
    } else {
        instance->instanceFlags &= ~kInstanceFlagSolid;
        // The tree keeps a non-solid instance if every instance is being marked, or if its object
        // has the collides or tracked flag. Taking such an instance out would hide it from tests
        // that still need it.
        if (!Collision_AllInstancesMark() && !(object.flags & (kObjectFlagCollides | kObjectFlagTracked)))
            Collision_RemoveFromTree(instance);
    }
    SetFlag(instance, kInstanceFlagVisible, (object.flags & kObjectFlagVisible) != 0);
    SetFlag(instance, kInstanceFlagPersistent, (object.flags & kObjectFlagPersistent) != 0);
}

} // namespace

// The object itself is handled first, then each parent in turn. The walk ends at a null parent, at
// an object that is its own parent, or after kObjectParentLimit steps, so a longer parent cycle
// such as A to B to A cannot loop forever. Parents must still be those in force when the instance
// joined, or entries stay behind in the old ancestors' lists.
void Instance_LeaveObjectLists(CInstance* instance, CObject* object) {
    int guard = 0;
    // The parent pointers, as the instance joined the lists.
    for (CObject* walk = object; walk && guard < kObjectParentLimit; ++guard) {
        walk->RemoveInstance(instance);
        if (walk->parent == walk) break;
        walk = walk->parent;
    }
}

List<CInstance>& Run_PendingDepthList() {
    // A local static is built on first call, so the list is ready even if another file's static
    // initialiser asks for it.
    static List<CInstance> list;
    return list;
}

bool& Room_ActiveListDirty() {
    return s_activeListDirty;
}

bool& Room_InactiveListDirty() {
    return s_inactiveListDirty;
}

void InstanceModel_Install() {
    // Static because the core is given its address, which has to stay valid after this function
    // returns.
    static const InstanceModelHooks model = {Instance_Bind, ReleaseModel, DestroyModel};
    Instance_SetModelHooks(&model);
    // The resource hooks are edited in place: these two entries are replaced and the others keep
    // what they held.
    InstanceResourceHooks& hooks = Instance_ResourceHooks();
    hooks.removeFromPendingLists = RemoveFromPendingLists;
    hooks.removeFromCollisionTree = Collision_RemoveFromTree;
    GC_SetInstanceExtraObjectHook(OwningSequence);
    WithTargets_Install();
}

void InstanceModel_Uninstall() {
    Instance_SetModelHooks(nullptr);
    Instance_RestoreDefaultResourceHooks();
    GC_SetInstanceExtraObjectHook(nullptr);
    WithTargets_Uninstall();
}

// --- Room list ----------------------------------------------------------------

void CInstanceList::InsertByDepth(CInstance* instance) {
    // The instance must not be in a list already, since its links are overwritten and the count
    // rises regardless. Searching starts at the tail, so an instance that belongs at the end is
    // placed at once.
    ++count;
    const float depth = instance->depth;
    if (!head) {
        head = tail = instance;
        instance->nextActive = instance->prevActive = nullptr;
    } else {
        // Stops at the last node whose sorted depth is not above the new one. With depths 0, 10,
        // 10, 20 and a new 10, the walk passes 20, stops at the second 10 and links in after it,
        // which keeps equal depths in insertion order.
        CInstance* at = tail;
        // An unordered comparison (NaN) is false and the walk goes on.
        while (at && !(depth >= at->sortedDepth))
            at = at->prevActive;
        // Nothing sorts at or before the new depth, so the instance becomes the head. A NaN depth
        // ends here too, as no comparison with it succeeds.
        if (!at) {
            instance->prevActive = nullptr;
            instance->nextActive = head;
            head->prevActive = instance;
            head = instance;
        } else {
            instance->prevActive = at;
            instance->nextActive = at->nextActive;
            if (at->nextActive)
                at->nextActive->prevActive = instance;
            else
                tail = instance;
            at->nextActive = instance;
        }
    }
    // The depth used for sorting is stored apart from the live one, so a later write to depth does
    // not upset the order. The instance moves only when it is removed and inserted again.
    instance->sortedDepth = depth;
}

// Membership is judged by the links alone: no previous node and not the head means the instance is
// in no list, and the call does nothing. One with a previous node is taken to be in this list, so
// callers must not pass a member of another list.
void CInstanceList::Remove(CInstance* instance) {
    if (!instance) return;
    if (instance->prevActive)
        instance->prevActive->nextActive = instance->nextActive;
    else if (head == instance)
        head = instance->nextActive;
    else
        return; // not in this list
    if (instance->nextActive)
        instance->nextActive->prevActive = instance->prevActive;
    else
        tail = instance->prevActive;
    // Cleared links are what make a second Remove of the same instance harmless.
    instance->nextActive = instance->prevActive = nullptr;
    --count;
}

// --- Construction and binding -----------------------------------------------

void Instance_Bind(CInstance* instance) {
    instance->creationStamp = EventPass_CurrentStamp();
    // The links point back at their instance, so code that holds just a link can reach the
    // instance.
    instance->checkLink.owner = instance;
    instance->treeLink.owner = instance;
    // The core constructor has bound the object pointer by index; the model
    // binds it again with its defaults (without joining lists: the caller
    // decides).
    instance->object = nullptr;
    // With the object pointer null, the call has no old lists to leave, and false keeps the
    // instance out of the new ones.
    Instance_SetObjectIndex(instance, instance->objectIndex, false);
}

// Construction binds the object without joining its lists, so joining is done here, and only if
// the index named a real object. The position fields are written directly, since binding to an
// object has already marked the box dirty.
CInstance* Instance_Create(float x, float y, int id, int objectIndex, bool joinObjectLists) {
    auto* instance = new CInstance(objectIndex, id);
    if (joinObjectLists && instance->object) Object_AddInstance(instance);
    instance->x = instance->xstart = instance->xprevious = x;
    instance->y = instance->ystart = instance->yprevious = y;
    return instance;
}

void Instance_SetObjectIndex(CInstance* instance, int objectIndex, bool joinObjectLists) {
    // Must come before the pointer is cleared, as the old object is where the walk through the
    // lists begins.
    Instance_LeaveObjectLists(instance, instance->object);
    instance->object = nullptr;
    // The stored index becomes 0 for -1, while the lookup below still uses the index as passed.
    instance->objectIndex = objectIndex == -1 ? 0 : objectIndex;
    CObject* object = Object_FindByIndex(objectIndex);
    // For an unknown index the instance is left with no object and keeps its mask, depth, flags
    // and sprite.
    if (!object) return;
    instance->object = object;
    if (joinObjectLists) Object_AddInstance(instance);
    instance->maskIndex = object->maskIndex;
    instance->depth = float(object->depth);
    TakeObjectFlags(instance, *object);
    Instance_SetSpriteIndex(instance, object->spriteIndex);
    // Needed even after setting the sprite, because that call returns early when the sprite is
    // unchanged although the mask may be new.
    Instance_MarkBoxDirty(instance);
}

// Takes the new object's mask, flags and sprite at once but leaves the object lists alone, so code
// walking those lists is not disturbed. Instance_RelinkAfterChange finishes the move.
void Instance_ChangeObject(CInstance* instance, int objectIndex) {
    Run_PendingChangeList().AddUnique(instance);
    instance->instanceFlags |= kInstanceFlagObjectChangePending;
    // Records just the first old object. After changes from A to B to C before relinking, the
    // instance is still in A's lists, so A must be the one remembered.
    if (!instance->previousObject) instance->previousObject = instance->object;
    instance->objectIndex = objectIndex;
    instance->object = Object_FindByIndex(objectIndex);
    // An unknown index leaves the instance queued with a null object, and its sprite, mask and
    // body stay as they were.
    if (!instance->object) return;
    const CObject& object = *instance->object;
    const bool newMode = Game_Header().newMode;
    instance->maskIndex = object.maskIndex;
    if (!newMode) instance->depth = float(object.depth);
    TakeObjectFlags(instance, object);
    Instance_SetSpriteIndex(instance, object.spriteIndex);
    // The depth field has changed but the room list still sorts by the stored depth, so the
    // instance is queued for re-sorting. In the new mode the depth is kept and no entry is needed.
    if (!newMode) Run_PendingDepthList().AddUnique(instance);
    // The old object's body goes; a physics object gets one of its own.
    Instance_DestroyPhysicsObject(instance);
    // Comes after the sprite is set, because a body cannot be made without one. With no current
    // room there is no world to put it in, and none is made.
    if (object.usesPhysics)
        if (RoomModel* room = Room_Current()) Instance_CreatePhysicsBody(instance, room->physicsWorld);
    Instance_MarkBoxDirty(instance);
}

void Instance_RelinkAfterChange(CInstance* instance, CInstanceList* activeList) {
    if (instance->previousObject) Instance_LeaveObjectLists(instance, instance->previousObject);
    instance->previousObject = nullptr;
    Object_AddInstance(instance);
    // Removing and inserting refreshes the sorted depth. A deactivated instance is passed over, as
    // it does not belong in the active list.
    if (activeList && !(instance->instanceFlags & kInstanceFlagDeactivated)) {
        activeList->Remove(instance);
        activeList->InsertByDepth(instance);
    }
}

// Writes the fields directly instead of through the setters, so side effects such as resetting the
// image index for a new sprite do not alter the copied values. The old object lists are left
// first, while the object pointer still names them.
void Instance_CopyFrom(CInstance* instance, const CInstance* other, bool joinObjectLists) {
    Instance_LeaveObjectLists(instance, instance->object);
    instance->object = nullptr;
    // A negative count means none is known, so the next Instance_GetImageIndex records the count
    // without rescaling the copied image index.
    instance->cachedFrameCount = -1.0f;
    instance->id = other->id;
    instance->spriteIndex = other->spriteIndex;
    instance->sequenceFramePosition = other->sequenceFramePosition;
    instance->sequenceSpeedFactor = other->sequenceSpeedFactor;
    instance->sequenceHeadDirection = other->sequenceHeadDirection;
    instance->imageIndex = other->imageIndex;
    instance->imageSpeed = other->imageSpeed;
    instance->imageXScale = other->imageXScale;
    instance->imageYScale = other->imageYScale;
    instance->imageAngle = other->imageAngle;
    instance->imageAlpha = other->imageAlpha;
    instance->imageBlend = other->imageBlend;
    instance->maskIndex = other->maskIndex;
    instance->depth = other->depth;
    instance->x = other->x;
    instance->y = other->y;
    instance->xstart = other->xstart;
    instance->ystart = other->ystart;
    instance->xprevious = other->xprevious;
    instance->yprevious = other->yprevious;
    instance->direction = other->direction;
    instance->speed = other->speed;
    instance->friction = other->friction;
    instance->gravityDirection = other->gravityDirection;
    instance->gravity = other->gravity;
    instance->hspeed = other->hspeed;
    instance->vspeed = other->vspeed;
    instance->objectIndex = other->objectIndex;
    instance->object = other->object;
    if (other->instanceFlags & kInstanceFlagBoxDirty)
        Instance_MarkBoxDirty(instance);
    else
        instance->instanceFlags &= ~kInstanceFlagBoxDirty;
    instance->bboxLeft = other->bboxLeft;
    instance->bboxTop = other->bboxTop;
    instance->bboxRight = other->bboxRight;
    instance->bboxBottom = other->bboxBottom;
    // The skeleton state is not shared: the old one is freed, a new one is made for the sprite
    // index copied above, and the pose is then copied into it.
    Instance_FreeSkeletonState(instance);
    if (auto* from = static_cast<CSkeletonInstance*>(other->skeletonState))
        if (CSkeletonInstance* state = Skeleton_InstanceState(instance)) state->CopyFrom(from);
    if (joinObjectLists && instance->object) Object_AddInstance(instance);
    for (int i = 0; i < kInstanceAlarmCount; ++i)
        instance->alarms[i] = other->alarms[i];
    // Strings and arrays are shared with their counts raised; objects are
    // shared and reported to the collector's write barrier.
    if (other->variables) {
        // The cast is needed because the copy takes a non-const source.
        instance->CopyVariablesFrom(const_cast<CInstance*>(other));
        int cursor = 0;
        int32_t key = 0;
        while (auto* entry = instance->variables ? instance->variables->NextEntry(&cursor, &key) : nullptr)
            if (entry->value && entry->value->Kind() == RValueKind::Object && entry->value->obj)
                GC_WriteBarrier(instance, entry->value->obj);
    }
    // The transient bits (tree membership, destruction marks, pending-list
    // marks, sequence bits) describe the other instance's memberships, not
    // this one's: the copy enters the tree like a new instance.
    constexpr uint32_t kTransient = kInstanceFlagInTree | kInstanceFlagDestroyed | kInstanceFlagDestroying |
                                    kInstanceFlagObjectChangePending | kInstanceFlagInactiveList |
                                    kInstanceFlagBySequence | kInstanceFlagInSequence;
    // Takes the other's lasting bits and keeps this instance's own tree bit. If the other has
    // 0x8030 (in tree, solid, visible) and this one is not in the tree, the result is 0x30; if
    // this one is in the tree, it is 0x8030. Copying the tree bit would claim a membership the
    // copy does not have.
    instance->instanceFlags = int(uint32_t(other->instanceFlags) & ~kTransient) |
                              (uint32_t(instance->instanceFlags) & kInstanceFlagInTree);
    if (other->pathTimeline) {
        InstancePathTimelineState* mine = Instance_PathTimeline(instance);
        const InstancePathTimelineState& theirs = *other->pathTimeline;
        mine->pathIndex = theirs.pathIndex;
        // Keeps the position within 0 to 1: 1.25 becomes 1, -0.5 becomes 0, and NaN becomes 0
        // because fmax returns its other argument.
        mine->pathPosition = std::fmin(std::fmax(theirs.pathPosition, 0.0f), 1.0f);
        mine->pathSpeed = theirs.pathSpeed;
        mine->pathScale = theirs.pathScale;
        mine->pathOrientation = theirs.pathOrientation;
        mine->pathEndAction = theirs.pathEndAction;
        mine->pathPositionPrevious = theirs.pathPositionPrevious;
        mine->timelineIndex = theirs.timelineIndex;
        mine->timelinePreviousPosition = theirs.timelinePreviousPosition;
        mine->timelinePosition = theirs.timelinePosition;
        mine->timelineSpeed = theirs.timelineSpeed;
    }
    instance->creationCode = other->creationCode;
    instance->preCreationCode = other->preCreationCode;
    instance->layer = other->layer;
}

void Instance_Detach(CInstance* instance) {
    RemoveFromPendingLists(instance);
    Collision_RemoveFromTree(instance);
    // The lists are found through the object pointer, so it is forgotten only after this.
    Instance_LeaveObjectLists(instance, instance->object);
    instance->object = nullptr;
}

// --- Setters -------------------------------------------------------------------

void Instance_MarkBoxDirty(CInstance* instance) {
    instance->instanceFlags |= kInstanceFlagBoxDirty;
    Collision_MarkDirty(instance);
}

void Instance_SetPosition(CInstance* instance, float x, float y) {
    // An instance with a skeleton goes on even when it has not moved, since its box comes from the
    // pose, which can change while the position stays the same.
    if (x == instance->x && y == instance->y && !instance->skeletonState) return;
    instance->x = x;
    instance->y = y;
    Instance_MarkBoxDirty(instance);
}

void Instance_SetImageAngle(CInstance* instance, float angle) {
    if (angle == instance->imageAngle) return;
    instance->imageAngle = angle;
    // Reads the value just stored, so it has to follow the assignment; the two scale setters below
    // keep the same order.
    Instance_UpdateSimpleDrawFlag(instance);
    Instance_MarkBoxDirty(instance);
}

void Instance_SetImageXScale(CInstance* instance, float scale) {
    if (scale == instance->imageXScale) return;
    instance->imageXScale = scale;
    Instance_UpdateSimpleDrawFlag(instance);
    Instance_MarkBoxDirty(instance);
}

void Instance_SetImageYScale(CInstance* instance, float scale) {
    if (scale == instance->imageYScale) return;
    instance->imageYScale = scale;
    Instance_UpdateSimpleDrawFlag(instance);
    Instance_MarkBoxDirty(instance);
}

void Instance_SetMaskIndex(CInstance* instance, int maskIndex) {
    if (maskIndex == instance->maskIndex) return;
    instance->maskIndex = maskIndex;
    Instance_MarkBoxDirty(instance);
}

void Instance_SetSpriteIndex(CInstance* instance, int spriteIndex) {
    if (spriteIndex == instance->spriteIndex) return;
    // The old sprite's frame count must not be used to rescale the index for the new one.
    instance->cachedFrameCount = -1.0f;
    instance->spriteIndex = spriteIndex;
    const auto sprite = CollisionSprite_Get(spriteIndex);
    const int frames = sprite ? sprite->frameCount : 0;
    if (sprite) {
        // A new sprite gets a new skeleton state (none for other sprites).
        Instance_FreeSkeletonState(instance);
        // Called for its effect of making the state; the returned pointer is not needed. The
        // sprite index has to be stored by now.
        Skeleton_InstanceState(instance);
    }
    // Compared whole, as a float: an index past the int range (or NaN)
    // starts again at 0 as any other past the last frame.
    if (!(std::trunc(instance->imageIndex) < float(frames))) Instance_SetImageIndex(instance, 0.0f);
    Instance_MarkBoxDirty(instance);
}

void Instance_SetSpriteFrameTrackHooks(const SpriteFrameTrackHooks& hooks) {
    s_frameTrackHooks = hooks;
}

void Instance_SetImageIndex(CInstance* instance, float value) {
    const int count = s_frameTrackHooks.keyCount && s_frameTrackHooks.key && CollisionSprite_Get(instance->spriteIndex)
                          ? s_frameTrackHooks.keyCount(instance->spriteIndex)
                          : 0;
    // Wraps the value into the track, also from below. With 4 keys, -1.25 becomes 2.75, which is
    // key 2 and three quarters of the way through it; if that key starts at 2 and lasts 2, the
    // sequence position is 3.5. The image index itself is still stored as -1.25.
    if (count > 0) {
        const double n = count;
        const double wrapped = std::fmod(std::fmod(double(value), n) + n, n);
        const int key = std::clamp(int(wrapped), 0, count - 1);
        float time = 0, length = 0;
        s_frameTrackHooks.key(instance->spriteIndex, key, &time, &length);
        instance->sequenceFramePosition = float(double(time) + (wrapped - key) * double(length));
    }
    instance->imageIndex = value;
}

void Instance_SetDeactivated(CInstance* instance, bool on) {
    const bool was = (instance->instanceFlags & kInstanceFlagDeactivated) != 0;
    // Coming back, the instance is reported to the collision tree so that its entry is brought up
    // to date.
    if (!on && was) Collision_MarkDirty(instance);
    SetFlag(instance, kInstanceFlagDeactivated, on);
    // A real change moves the instance from one room list to the other, so both need upkeep and
    // the cached activation results no longer hold. Setting the same state again costs nothing.
    if (on != was) {
        s_activeListDirty = true;
        s_inactiveListDirty = true;
        Instance_MarkActivationCachesStale();
    }
}

// The flag is derived from five fields by exact comparison. Code that writes the blend or alpha
// directly has to call this afterwards, or the flag goes stale.
void Instance_UpdateSimpleDrawFlag(CInstance* instance) {
    SetFlag(instance, kInstanceFlagSimpleDraw,
            instance->imageXScale == 1.0f && instance->imageYScale == 1.0f && instance->imageAngle == 0.0f &&
                instance->imageBlend == 0xFFFFFF && instance->imageAlpha == 1.0f);
}

// Instances without a path or timeline carry just a null pointer. The record belongs to the
// instance and lasts until DestroyModel deletes it.
InstancePathTimelineState* Instance_PathTimeline(CInstance* instance) {
    if (!instance->pathTimeline) instance->pathTimeline = new InstancePathTimelineState();
    return instance->pathTimeline;
}

float Instance_GetImageNumber(const CInstance* instance) {
    const auto sprite = CollisionSprite_Get(instance->spriteIndex);
    if (!sprite) return 0.0f;
    // The cast is needed because asking for the state may create or replace it. A skeleton's count
    // comes from its animation, not from the sprite's frames.
    if (CSkeletonInstance* state = Skeleton_InstanceState(const_cast<CInstance*>(instance)))
        return state->GetAnimationFrameCount(instance->spriteIndex, 0);
    return float(sprite->frameCount);
}

void Instance_FreeSkeletonState(CInstance* instance) {
    // The instance lets go at once; the state itself may still be posing.
    Skeleton_FreeState(static_cast<CSkeletonInstance*>(instance->skeletonState));
    instance->skeletonState = nullptr;
}

void Instance_DeleteAll() {
    Hash<CInstance>& table = Instance_Table();
    for (int bucket = 0; bucket < table.BucketCount(); ++bucket)
        while (HashNode<CInstance>* node = table.First(bucket)) {
            CInstance* instance = node->value;
            table.Delete(node->key);
            delete instance;
        }
    table.Clear(1);
}

float Instance_GetImageIndex(const KXObjectBase* object) {
    if (!object || object->objectKind != kObjectKindInstance) return 0.0f;
    auto* instance = const_cast<CInstance*>(static_cast<const CInstance*>(object));
    // Without a skeleton the stored index is the answer and nothing is written; past this point
    // the getter may change the instance.
    if (!instance->skeletonState) return instance->imageIndex;
    // A changed animation length rescales the image index and the pose's frame.
    const float n = Instance_GetImageNumber(instance);
    // Read after the count, which makes a new state for a sprite whose data
    // changed (freeing the one before).
    auto* state = static_cast<CSkeletonInstance*>(instance->skeletonState);
    if (n > 0) {
        const float c = instance->cachedFrameCount;
        // Keeps the same relative place in the animation. Going from 20 frames to 10, an image
        // index of 15 becomes 7.5 and a last frame of 15 becomes 7. A cached count of -1 skips
        // this, so the first call only records the count.
        if (c > 0 && !(c == n)) {
            instance->imageIndex *= n / c;
            if (state) state->SetLastFrame(std::trunc(state->GetLastFrame() * (n / c)));
        }
        instance->cachedFrameCount = n;
    }
    return instance->imageIndex;
}
