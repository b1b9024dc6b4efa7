// The instance built-ins: creation, copies, change of object, destruction,
// lookup, counting and activation.
#include "world/builtins/GameBuiltins.h"

#include "assets/header/GameHeader.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/WithIterator.h"
#include "core/services/EventContext.h"
#include "core/value/ValueConversion.h"
#include "world/events/EventDispatch.h"
#include "world/instance/InstanceActivation.h"
#include "world/instance/InstanceModel.h"
#include "world/room/RoomRegistry.h"
#include "world/room/RoomRun.h"
#include "world/variables/BuiltinVariableFamilies.h"

namespace {

// The id answered when there is no instance. F_InstanceCreateDepth and F_InstanceCopy answer -1
// instead, so the two failure values must not be mixed up.
constexpr double kInstanceNoone = -4.0;

// Gives a number whatever the script-object flag says, unlike SetInstanceResult; the nearest and
// furthest lookups rely on this.
void SetInstanceId(RValue* result, const CInstance* instance) {
    RValue_MakeReal(result, instance ? double(instance->id) : kInstanceNoone);
}

// The instance itself as an object value under the script-object flag, else
// its id (failure when none).
void SetInstanceResult(RValue* result, CInstance* instance, double failure) {
    // With the flag on, failure plays no part: a null instance becomes an Object value with a null
    // obj.
    if (Header_ScriptObjects()) {
        result->kind = static_cast<uint32_t>(RValueKind::Object);
        result->flags = 0;
        result->obj = instance;
        return;
    }
    RValue_MakeReal(result, instance ? double(instance->id) : failure);
}

// The index is checked against argc first, so an argument that was not passed is never read.
bool IsString(const RValue* args, int argc, int index) {
    return index < argc && args[index].Kind() == RValueKind::String;
}

} // namespace

void F_InstanceCreateDepth(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0);
    const float y = Arg_GetFloat(args, argc, 1);
    const int depth = Arg_GetInt32(args, argc, 2);
    const int object = Arg_GetInt32(args, argc, 3);
    SetInstanceResult(result, Instance_CreateDepth(object, x, y, depth, nullptr), -1.0);
}

// The layer is argument 2 and the object argument 3. A string layer is looked up by name and
// anything else is converted to an integer layer id.
void F_InstanceCreateLayer(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0);
    const float y = Arg_GetFloat(args, argc, 1);
    const int object = Arg_GetInt32(args, argc, 3);
    CInstance* made = IsString(args, argc, 2)
                          ? Instance_CreateLayerNamed(object, x, y, Arg_GetString(args, argc, 2), nullptr)
                          : Instance_CreateLayer(object, x, y, Arg_GetInt32(args, argc, 2), nullptr);
    SetInstanceResult(result, made, kInstanceNoone);
}

void F_InstanceCopy(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    const bool perform = Arg_GetBool(args, argc, 0);
    RoomModel* room = Room_Current();
    CInstance* source = Instance_FromObject(self);
    if (!room || !source) {
        RValue_MakeReal(result, -1.0);
        return;
    }
    // The copy's id comes from the rooms' counter, as every other new
    // instance's does: ids from any other count would meet live ones.
    const int id = Room_NewInstanceId();
    // Checked before anything is created, so a failed id leaves no half-made instance behind.
    if (id < 0) {
        RValue_MakeReal(result, -1.0);
        return;
    }
    CInstance* copy = Instance_Create(source->x, source->y, id, source->objectIndex, false);
    Instance_CopyFrom(copy, source, true);
    // Must follow Instance_CopyFrom, which could bring the source's flag along, and precede
    // adoption, so that the room receives a copy not marked as being on a layer.
    copy->instanceFlags &= ~int(kInstanceFlagOnLayer);
    // Written again after the copy so that the new id holds whatever was copied, and before the
    // room adopts the instance.
    copy->id = id;
    Room_AdoptInstance(room, copy);
    // The events run only once the room holds the copy, pre-create before create. Without perform
    // neither runs and the created flag is not set here.
    if (perform) {
        PerformEventCatch(copy, copy, kEventPreCreate, 0);
        PerformEventCatch(copy, copy, kEventCreate, 0);
        copy->instanceFlags |= int(kInstanceFlagCreated);
    }
    // The answer is the plain id, even under the script-object flag.
    RValue_MakeReal(result, double(id));
}

// The second argument is the perform flag, handed on to Instance_Change; result is left untouched.
void F_InstanceChange(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    const int object = Arg_GetInt32(args, argc, 0);
    Instance_Change(self, object, Arg_GetBool(args, argc, 1));
}

void F_InstanceDestroy(RValue*, CInstance* self, CInstance* other, int argc, RValue* args) {
    // A call without arguments destroys the caller (-1 stands for self) with execute on, so it
    // equals passing -1 and true.
    const int target = argc >= 1 ? Arg_GetInt32(args, argc, 0) : -1;
    const bool execute = argc >= 2 ? Arg_GetBool(args, argc, 1) : true;
    Instance_DestroyByTarget(self, other, target, execute);
}

// Target -1 is self and -2 is other, each giving 1 when live and 0 otherwise. Any other target
// gives the count from Instance_Number, so the answer can exceed 1 and is more than a truth value.
int Instance_ExistsDirect(KXObjectBase* self, KXObjectBase* other, int target) {
    if (target == -1 || target == -2)
        return Instance_IsLive(Instance_FromObject(target == -1 ? self : other)) ? 1 : 0;
    return Instance_Number(target);
}

void F_InstanceExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    GameBuiltin_SetTruth(result, Instance_ExistsByTarget(self, other, Arg_GetInt32(args, argc, 0)));
}

void F_InstanceFind(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    const int target = Arg_GetInt32(args, argc, 0);
    const int n = Arg_GetInt32(args, argc, 1);
    CInstance* found = nullptr;
    // Starts at -1 so that the first live instance becomes number 0. Instances that are not live
    // are skipped without being counted: with n = 1, the second live one is found. A negative n
    // matches nothing and gives noone.
    int counter = -1;
    for (CWithIterator it(target, self, other, false); it.Current(); it.Next()) {
        CInstance* i = Instance_FromObject(it.Current());
        if (!Instance_IsLive(i)) continue;
        if (++counter == n) {
            found = i;
            break;
        }
    }
    SetInstanceResult(result, found, kInstanceNoone);
}

// Shares Instance_ExistsDirect, so a target of -1 or -2 counts as one or zero instances.
void F_InstanceNumber(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    RValue_MakeReal(result, double(Instance_ExistsDirect(self, other, Arg_GetInt32(args, argc, 0))));
}

void F_InstanceNearest(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0);
    const float y = Arg_GetFloat(args, argc, 1);
    // Always a number: the id of the instance found, or -4 when there is none.
    SetInstanceId(result, Instance_Nearest(x, y, Arg_GetInt32(args, argc, 2)));
}

void F_InstanceFurthest(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0);
    const float y = Arg_GetFloat(args, argc, 1);
    SetInstanceId(result, Instance_Furthest(x, y, Arg_GetInt32(args, argc, 2)));
}

// The instance_id variable's getter answers it.
void F_InstanceIdGet(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    GV_InstanceId(self, Arg_GetInt32(args, argc, 0), result);
}

void F_PositionDestroy(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0);
    Instance_PositionDestroy(x, Arg_GetFloat(args, argc, 1));
}

// The first three arguments are read into locals because C++ leaves the evaluation order of call
// arguments open; this way they are converted from left to right.
void F_PositionChange(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0);
    const float y = Arg_GetFloat(args, argc, 1);
    const int object = Arg_GetInt32(args, argc, 2);
    Instance_PositionChange(x, y, object, Arg_GetBool(args, argc, 3));
}

void F_InstanceDeactivateAll(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    Instance_DeactivateAll(self, Arg_GetBool(args, argc, 0));
}

// Both self and other go along because the target is resolved relative to them.
void F_InstanceDeactivateObject(RValue*, CInstance* self, CInstance* other, int argc, RValue* args) {
    Instance_DeactivateObject(self, other, Arg_GetInt32(args, argc, 0));
}

// Arguments 0 to 3 are the region, 4 the inside flag and 5 a further flag passed on last. Self is
// handed over too, which region activation does not do.
void F_InstanceDeactivateRegion(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    float a[4];
    for (int i = 0; i < 4; ++i)
        a[i] = Arg_GetFloat(args, argc, i);
    const bool inside = Arg_GetBool(args, argc, 4);
    Instance_DeactivateRegion(self, a[0], a[1], a[2], a[3], inside, Arg_GetBool(args, argc, 5));
}

// Ignores its arguments and the calling instance.
void F_InstanceActivateAll(RValue*, CInstance*, CInstance*, int, RValue*) {
    Instance_ActivateAll();
}

void F_InstanceActivateObject(RValue*, CInstance* self, CInstance* other, int argc, RValue* args) {
    Instance_ActivateByTarget(self, other, Arg_GetInt32(args, argc, 0));
}

// Reads five arguments, one fewer than the deactivating counterpart: the region and one boolean.
void F_InstanceActivateRegion(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    float a[4];
    for (int i = 0; i < 4; ++i)
        a[i] = Arg_GetFloat(args, argc, i);
    Instance_ActivateRegion(a[0], a[1], a[2], a[3], Arg_GetBool(args, argc, 4));
}
