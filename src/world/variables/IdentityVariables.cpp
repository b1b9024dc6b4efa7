// Flags, depth, layer, sequence membership and the bounding box of self.
#include "world/collision/Collision.h"
#include "world/instance/InstanceGeometry.h"
#include "world/instance/InstanceModel.h"
#include "world/services/Layers.h"
#include "world/variables/BuiltinVariableFamilies.h"
#include "world/variables/FamilySupport.h"

namespace {

// The edge after a pending recomputation of the box.
bool ReadEdge(KXObjectBase* self, int CInstance::*edge, RValue* out) {
    // Without an instance behind self the read fails, and out is left untouched.
    CInstance* instance = Variable_SelfInstance(self);
    if (!instance) return false;
    // The box is worked out lazily: a change such as SV_Solid only sets the dirty flag. The
    // refresh must come before the edge is read, or the script would see the box from before that
    // change.
    if (Variable_HasFlag(instance, kInstanceFlagBoxDirty)) Instance_RefreshBoundingBox(instance);
    Variable_SetReal(out, instance->*edge);
    return true;
}

} // namespace

bool GV_InCollisionTree(KXObjectBase* self, int, RValue* out) {
    return Variable_ReadFlag(self, kInstanceFlagInTree, out);
}

bool GV_Solid(KXObjectBase* self, int, RValue* out) {
    return Variable_ReadFlag(self, kInstanceFlagSolid, out);
}

bool SV_Solid(KXObjectBase* self, int, RValue* value) {
    CInstance* instance = Variable_SetterInstance(self, "solid");
    if (!instance) return false;
    if (Variable_RuleFlagNonZero(value)) {
        // The box is marked dirty along with the solid flag, so the next edge read recomputes it.
        // Collision_MarkDirty then tells the collision side that this instance changed.
        Variable_SetFlag(instance, kInstanceFlagSolid | kInstanceFlagBoxDirty, true);
        Collision_MarkDirty(instance);
        return true;
    }
    Variable_SetFlag(instance, kInstanceFlagSolid, false);
    // Instances that collide or are tracked stay in the tree for their events.
    const uint32_t objectFlags = instance->object ? instance->object->flags : 0;
    // The instance leaves the tree only if the all-instances mark is off and its object neither
    // collides nor is tracked. An instance without an object has flags 0 here, so only the mark
    // can keep it in.
    if (!Collision_AllInstancesMark() && !(objectFlags & (kObjectFlagCollides | kObjectFlagTracked)))
        Collision_RemoveInstance(instance);
    return true;
}

bool GV_Visible(KXObjectBase* self, int, RValue* out) {
    return Variable_ReadFlag(self, kInstanceFlagVisible, out);
}

bool SV_Visible(KXObjectBase* self, int, RValue* value) {
    return Variable_WriteFlag<Variable_RuleFlagNonZero>(self, kInstanceFlagVisible, value, "visible");
}

bool GV_Persistent(KXObjectBase* self, int, RValue* out) {
    return Variable_ReadFlag(self, uint32_t(kInstanceFlagPersistent), out);
}

bool SV_Persistent(KXObjectBase* self, int, RValue* value) {
    return Variable_WriteFlag<Variable_RuleFlagNonZero>(self, uint32_t(kInstanceFlagPersistent), value,
                                                        "persistent");
}

bool GV_Depth(KXObjectBase* self, int, RValue* out) {
    CInstance* instance = Variable_SelfInstance(self);
    if (!instance) return false;
    Variable_SetReal(out, double(instance->depth));
    return true;
}

bool SV_Depth(KXObjectBase* self, int, RValue* value) {
    CInstance* instance = Variable_SetterInstance(self, "depth");
    if (!instance) return false;
    // Converted to single precision before the comparison, as the field is compared in that form:
    // writing 0.1 twice is seen as no change, while a double 0.1 would differ from the stored
    // value each time and queue the instance again.
    const float depth = Variable_RuleSingle(value);
    if (depth == instance->depth) return true;
    instance->depth = depth;
    // Re-sorted by the step, so passes of this step still meet it at its old place.
    Run_PendingDepthList().AddUnique(instance);
    return true;
}

bool GV_Layer(KXObjectBase* self, int, RValue* out) {
    CInstance* instance = Variable_SelfInstance(self);
    if (!instance) return false;
    // The answer stays -1 unless the instance is flagged as on a layer, the current room has that
    // layer, and the layer is not a dynamic one. On an ordinary layer 5 it reads 5; if layer 5 is
    // dynamic it reads -1.
    double layer = -1.0;
    // Filled in by Layer_RoomHasLayer, so the test of dynamic has to stay to the right of that
    // call in the condition.
    bool dynamic = false;
    if (Variable_HasFlag(instance, kInstanceFlagOnLayer) &&
        Layer_RoomHasLayer(Room_Current(), instance->layer, &dynamic) && !dynamic)
        layer = instance->layer;
    Variable_SetReal(out, layer);
    return true;
}

bool SV_Layer(KXObjectBase* self, int, RValue* value) {
    CInstance* instance = Variable_SetterInstance(self, "layer");
    if (!instance) return false;
    const int layer = Variable_RuleTruncate(value);
    RoomModel* room = Room_Current();
    // Taken off first, while instance->layer still holds the old id.
    Layer_RemoveInstance(room, instance);
    // The id is kept even when the current room has no such layer. The add below is then skipped,
    // and GV_Layer answers -1 because its own room check fails.
    instance->layer = layer;
    if (Layer_RoomHasLayer(room, layer, nullptr)) Layer_AddInstanceToLayer(room, layer, instance);
    return true;
}

bool GV_InSequence(KXObjectBase* self, int, RValue* out) {
    return Variable_ReadFlag(self, kInstanceFlagInSequence, out);
}

bool GV_SequenceInstance(KXObjectBase* self, int, RValue* out) {
    CInstance* instance = Variable_SelfInstance(self);
    if (!instance) return false;
    // An instance that no sequence owns reads as undefined, which still counts as a successful
    // read.
    if (!instance->owningSequence) {
        RValue_MakeUndefined(out);
        return true;
    }
    // Builds the object value by hand: it points at the owning sequence itself and not at a copy.
    // All three fields are needed, since the kind tells readers how to take the pointer.
    out->obj = instance->owningSequence;
    out->flags = 0;
    out->kind = static_cast<uint32_t>(RValueKind::Object);
    return true;
}

bool GV_BboxLeft(KXObjectBase* self, int, RValue* out) {
    return ReadEdge(self, &CInstance::bboxLeft, out);
}

bool GV_BboxRight(KXObjectBase* self, int, RValue* out) {
    return ReadEdge(self, &CInstance::bboxRight, out);
}

bool GV_BboxTop(KXObjectBase* self, int, RValue* out) {
    return ReadEdge(self, &CInstance::bboxTop, out);
}

bool GV_BboxBottom(KXObjectBase* self, int, RValue* out) {
    return ReadEdge(self, &CInstance::bboxBottom, out);
}
