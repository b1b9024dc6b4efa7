/*
 * Restores one instance from a saved record by reading fields in a fixed order straight into the
 * live instance. Nothing in the record names a field, so the order of the reads is the format:
 * moving, adding or dropping one shifts everything after it. Identity and flags come first, then
 * image, motion, bounding box, alarms, an optional path and timeline block, the layer and the
 * variables. The first failing read ends the work.
 */
#include "world/instance/InstanceStream.h"

#include "world/instance/InstanceModel.h"

namespace {

// Reads n consecutive f32 fields.
bool ReadFloats(InstanceStreamReader& stream, float* const* fields, int n) {
    for (int k = 0; k < n; ++k)
        if (!stream.ReadF32(fields[k])) return false;
    return true;
}

} // namespace

bool Instance_ReadFromStream(CInstance* i, InstanceStreamReader& stream, bool joinObjectLists) {
    int32_t id, objectIndex, s;
    uint32_t flags;
    // All three are read before the instance is touched, so a failure here leaves it as it was.
    if (!stream.ReadS32(&id) || !stream.ReadU32(&flags) || !stream.ReadS32(&objectIndex)) return false;
    i->id = id;
    // The layer bit keeps its value; so does tree membership, which tells
    // where this instance is, not where the saved one was.
    constexpr uint32_t kKept = kInstanceFlagOnLayer | kInstanceFlagInTree;
    i->instanceFlags = int((flags & ~kKept) | (uint32_t(i->instanceFlags) & kKept));
    // A record saved as deactivated stays out of the object lists even when the caller asks to
    // join.
    Instance_SetObjectIndex(i, objectIndex, joinObjectLists && !(flags & kInstanceFlagDeactivated));
    i->cachedFrameCount = -1.0f;
    if (!stream.ReadS32(&s)) return false;
    i->spriteIndex = s;
    float* const image[] = {&i->imageIndex, &i->imageXScale, &i->imageYScale, &i->imageAngle, &i->imageAlpha};
    // In the stream imageSpeed sits between imageIndex and the scales, so the array is read from
    // its second entry on.
    if (!stream.ReadF32(&i->imageIndex) || !stream.ReadF32(&i->imageSpeed) ||
        !ReadFloats(stream, image + 1, 4) || !stream.ReadU32(&i->imageBlend) ||
        !stream.ReadS32(&i->maskIndex) || !stream.ReadF32(&i->depth))
        return false;
    float* const motion[] = {&i->x,         &i->y,         &i->xstart, &i->ystart,   &i->xprevious,
                             &i->yprevious, &i->direction, &i->speed,  &i->friction, &i->gravityDirection,
                             &i->gravity,   &i->hspeed,    &i->vspeed};
    if (!ReadFloats(stream, motion, 13)) return false;
    if (!stream.ReadS32(&i->bboxLeft) || !stream.ReadS32(&i->bboxRight) || !stream.ReadS32(&i->bboxTop) ||
        !stream.ReadS32(&i->bboxBottom) || !stream.ReadS32(&s))
        return false;
    // This separate integer decides persistence and overrides the bit that came in with the saved
    // flags.
    if (s > 0)
        i->instanceFlags |= kInstanceFlagPersistent;
    else
        i->instanceFlags &= ~kInstanceFlagPersistent;
    for (int& alarm : i->alarms)
        if (!stream.ReadS32(&alarm)) return false;
    if (!stream.ReadS32(&s)) return false;
    // Only 1 announces the path and timeline block; after any other value the layer follows at
    // once.
    if (s == 1) {
        InstancePathTimelineState* p = Instance_PathTimeline(i);
        float* const pathFloats[] = {&p->pathPosition, &p->pathPositionPrevious, &p->pathSpeed, &p->pathScale,
                                     &p->pathOrientation};
        float* const starts[] = {&p->pathXStart, &p->pathYStart};
        float* const timeline[] = {&p->timelinePreviousPosition, &p->timelinePosition, &p->timelineSpeed};
        if (!stream.ReadS32(&p->pathIndex) || !ReadFloats(stream, pathFloats, 5) ||
            !stream.ReadS32(&p->pathEndAction) || !ReadFloats(stream, starts, 2) ||
            !stream.ReadS32(&p->timelineIndex) || !ReadFloats(stream, timeline, 3))
            return false;
    }
    int32_t count;
    if (!stream.ReadS32(&i->layer) || !stream.ReadS32(&count)) return false;
    if (count < 0) return false;
    for (int32_t k = 0; k < count; ++k) {
        int32_t variable;
        if (!stream.ReadS32(&variable) || variable < 0) return false;
        RValue value;
        RValue_InitUnset(&value);
        if (!stream.ReadValue(&value)) return false;
        // The value has already been read, so a variable without a slot is dropped and the next
        // pair still lines up.
        RValue* slot = i->GetOrAllocSlot(variable);
        if (slot) slot->Assign(&value);
        value.Free();
    }
    return true;
}
