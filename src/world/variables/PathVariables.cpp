// Path and timeline settings of self. Reads before the record exists answer
// its "none" values; writes make the record first.
#include "world/instance/InstanceModel.h"
#include "world/instance/InstanceMotion.h"
#include "world/variables/BuiltinVariableFamilies.h"
#include "world/variables/FamilySupport.h"

namespace {

// Gives scripts the path and timeline settings of self, most of which sit in a separate record
// that an instance may not have yet. ReadRecord takes a field from that record, or the caller's
// "none" value when there is no record, and never creates one. StoreRecord obtains the record
// through Instance_PathTimeline and writes the field. Path setters use the instance's motion
// functions instead, while timeline_running and timeline_loop are flags on the instance and need
// no record.
template <typename T>
bool ReadRecord(KXObjectBase* self, RValue* out, double none, T InstancePathTimelineState::*field) {
    CInstance* instance = Variable_SelfInstance(self);
    if (!instance) return false;
    const InstancePathTimelineState* record = instance->pathTimeline;
    // The field is widened to double whatever its type, so one template serves both index and real
    // settings.
    Variable_SetReal(out, record ? double(record->*field) : none);
    return true;
}

// T is deduced from the value as well as from the field, so both must have exactly the same type:
// a setter has to pick a conversion rule that returns the field's own type. The value is converted
// by the caller, before the instance is looked up.
template <typename T>
bool StoreRecord(KXObjectBase* self, T value, T InstancePathTimelineState::*field, const char* name) {
    CInstance* instance = Variable_SetterInstance(self, name);
    if (!instance) return false;
    // If no record can be had the write is dropped, yet the setter still reports success.
    if (InstancePathTimelineState* record = Instance_PathTimeline(instance)) record->*field = value;
    return true;
}

} // namespace

bool GV_PathIndex(KXObjectBase* self, int, RValue* out) {
    // With no record the index reads as -1, whereas the other path settings read as 0.
    return ReadRecord(self, out, -1.0, &InstancePathTimelineState::pathIndex);
}

bool GV_PathPosition(KXObjectBase* self, int, RValue* out) {
    return ReadRecord(self, out, 0.0, &InstancePathTimelineState::pathPosition);
}

bool SV_PathPosition(KXObjectBase* self, int, RValue* value) {
    // Passes through Instance_SetPathPosition and not StoreRecord, so the motion code decides how
    // a new position is applied.
    return Variable_ApplySingle<Instance_SetPathPosition>(self, value, "path_position");
}

bool GV_PathPositionprevious(KXObjectBase* self, int, RValue* out) {
    return ReadRecord(self, out, 0.0, &InstancePathTimelineState::pathPositionPrevious);
}

bool SV_PathPositionprevious(KXObjectBase* self, int, RValue* value) {
    return Variable_ApplySingle<Instance_SetPathPositionPrevious>(self, value, "path_positionprevious");
}

bool GV_PathSpeed(KXObjectBase* self, int, RValue* out) {
    return ReadRecord(self, out, 0.0, &InstancePathTimelineState::pathSpeed);
}

bool SV_PathSpeed(KXObjectBase* self, int, RValue* value) {
    return Variable_ApplySingle<Instance_SetPathSpeed>(self, value, "path_speed");
}

bool GV_PathScale(KXObjectBase* self, int, RValue* out) {
    // Without a record the scale reads as 0 and not 1, so a script cannot take this answer as a
    // usable factor before a path exists.
    return ReadRecord(self, out, 0.0, &InstancePathTimelineState::pathScale);
}

bool SV_PathScale(KXObjectBase* self, int, RValue* value) {
    return Variable_ApplySingle<Instance_SetPathScale>(self, value, "path_scale");
}

bool GV_PathOrientation(KXObjectBase* self, int, RValue* out) {
    return ReadRecord(self, out, 0.0, &InstancePathTimelineState::pathOrientation);
}

bool SV_PathOrientation(KXObjectBase* self, int, RValue* value) {
    return Variable_ApplySingle<Instance_SetPathOrientation>(self, value, "path_orientation");
}

bool GV_PathEndaction(KXObjectBase* self, int, RValue* out) {
    return ReadRecord(self, out, 0.0, &InstancePathTimelineState::pathEndAction);
}

bool SV_PathEndaction(KXObjectBase* self, int, RValue* value) {
    CInstance* instance = Variable_SetterInstance(self, "path_endaction");
    if (!instance) return false;
    // The end action is a whole number, so it takes a rounding rule and calls the motion function
    // directly where the other path setters go through Variable_ApplySingle.
    Instance_SetPathEndAction(instance, Variable_RuleSingleNearest(value));
    return true;
}

bool GV_TimelineIndex(KXObjectBase* self, int, RValue* out) {
    // All three timeline settings kept in the record, position and speed included, read as -1
    // without one.
    return ReadRecord(self, out, -1.0, &InstancePathTimelineState::timelineIndex);
}

bool SV_TimelineIndex(KXObjectBase* self, int, RValue* value) {
    // Only the index is stored: position, speed and the running flag stay as they are, so a script
    // sets those separately.
    return StoreRecord(self, Variable_RuleSingleNearest(value), &InstancePathTimelineState::timelineIndex,
                       "timeline_index");
}

bool GV_TimelinePosition(KXObjectBase* self, int, RValue* out) {
    return ReadRecord(self, out, -1.0, &InstancePathTimelineState::timelinePosition);
}

bool SV_TimelinePosition(KXObjectBase* self, int, RValue* value) {
    // The position is stored as written, with no check against the timeline's length.
    return StoreRecord(self, Variable_RuleSingle(value), &InstancePathTimelineState::timelinePosition,
                       "timeline_position");
}

bool GV_TimelineSpeed(KXObjectBase* self, int, RValue* out) {
    // A speed of -1 can therefore mean two things: no record yet, or a timeline set to that speed.
    return ReadRecord(self, out, -1.0, &InstancePathTimelineState::timelineSpeed);
}

bool SV_TimelineSpeed(KXObjectBase* self, int, RValue* value) {
    return StoreRecord(self, Variable_RuleSingle(value), &InstancePathTimelineState::timelineSpeed,
                       "timeline_speed");
}

bool GV_TimelineRunning(KXObjectBase* self, int, RValue* out) {
    // Read from the instance's flags, so it has a proper answer even before any record exists.
    return Variable_ReadFlag(self, kInstanceFlagTimelineRunning, out);
}

bool SV_TimelineRunning(KXObjectBase* self, int, RValue* value) {
    // Changes the flag alone and does not touch the index or position in the record.
    return Variable_WriteFlag<Variable_RuleFlagAtLeast1>(self, kInstanceFlagTimelineRunning, value,
                                                         "timeline_running");
}

bool GV_TimelineLoop(KXObjectBase* self, int, RValue* out) {
    return Variable_ReadFlag(self, kInstanceFlagTimelineLoops, out);
}

bool SV_TimelineLoop(KXObjectBase* self, int, RValue* value) {
    // Kept as a flag like timeline_running, so looping can be chosen before a timeline is set.
    return Variable_WriteFlag<Variable_RuleFlagAtLeast1>(self, kInstanceFlagTimelineLoops, value,
                                                         "timeline_loop");
}
