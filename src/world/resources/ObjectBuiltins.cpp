// The object built-ins: flags, sprite, mask and parent of object
// definitions, and objects made and deleted at run time.
#include "world/resources/ResourceFunctions.h"

#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "core/services/Instance.h"
#include "core/value/RValue.h"
#include "world/objects/Objects.h"
#include "world/step/ObjectLists.h"

namespace {

// Highest parent index for which F_ObjectSetParent stores the parent pointer itself; the index is
// stored whatever its size.
constexpr int kParentRecordLimit = 999999;

// Null when the argument names no object, so callers test the pointer before they use it.
CObject* ObjectArg(RValue* args, int argc, int index = 0) {
    return Object_FindByIndex(Arg_GetInt32(args, argc, index));
}

// Shared body of the getters: resolves argument 0, then answers what read takes from the record,
// or missing when there is no such object. The result is therefore assigned on both paths, and
// read never sees a null object.
template <class Read> void ObjectQuery(RValue* result, RValue* args, int argc, double missing, Read read) {
    const CObject* object = ObjectArg(args, argc);
    RValue_AssignReal(result, object ? read(*object) : missing);
}

// Argument 1 chooses between setting and clearing, and only the bits in flag change. With flags 5
// and flag 4, off gives 5 & ~4 = 1 and on leaves 5. An unknown object is skipped without an error.
void SetFlag(RValue* args, int argc, uint32_t flag) {
    const bool on = Arg_GetBool(args, argc, 1);
    CObject* object = ObjectArg(args, argc);
    if (!object) return;
    object->flags = on ? object->flags | flag : object->flags & ~flag;
}

} // namespace

void F_ObjectExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(result, Object_Exists(Arg_GetInt32(args, argc, 0)) ? 1.0 : 0.0);
}

void F_ObjectGetName(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    result->AssignCString(Object_GetName(Arg_GetInt32(args, argc, 0)));
}

void F_ObjectGetSprite(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ObjectQuery(result, args, argc, -1.0, [](const CObject& o) { return double(o.spriteIndex); });
}

void F_ObjectGetMask(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ObjectQuery(result, args, argc, -1.0, [](const CObject& o) { return double(o.maskIndex); });
}

// An object without a parent holds -1 once F_ObjectSetParent has detached it, so that answer is
// the same as the one for an unknown object.
void F_ObjectGetParent(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ObjectQuery(result, args, argc, -1.0, [](const CObject& o) { return double(o.parentIndex); });
}

void F_ObjectGetSolid(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ObjectQuery(result, args, argc, 0.0,
                [](const CObject& o) { return (o.flags & kObjectFlagSolid) ? 1.0 : 0.0; });
}

void F_ObjectGetVisible(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ObjectQuery(result, args, argc, 0.0,
                [](const CObject& o) { return (o.flags & kObjectFlagVisible) ? 1.0 : 0.0; });
}

void F_ObjectGetPersistent(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ObjectQuery(result, args, argc, 0.0,
                [](const CObject& o) { return (o.flags & kObjectFlagPersistent) ? 1.0 : 0.0; });
}

// Physics is read from a field of its own, not from the flags word that the three getters above
// test.
void F_ObjectGetPhysics(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ObjectQuery(result, args, argc, 0.0, [](const CObject& o) { return o.usesPhysics ? 1.0 : 0.0; });
}

// Argument 0 is the object asked about and argument 1 the supposed ancestor; swapping them asks
// the reverse question.
void F_ObjectIsAncestor(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int ancestor = Arg_GetInt32(args, argc, 1);
    ObjectQuery(result, args, argc, 0.0,
                [ancestor](const CObject& o) { return o.InheritsFrom(ancestor) ? 1.0 : 0.0; });
}

// Changes the object's record only: the index is stored as given, and no instance is visited here.
void F_ObjectSetSprite(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int sprite = Arg_GetInt32(args, argc, 1);
    if (CObject* object = ObjectArg(args, argc)) object->spriteIndex = sprite;
}

void F_ObjectSetMask(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int mask = Arg_GetInt32(args, argc, 1);
    if (CObject* object = ObjectArg(args, argc)) object->maskIndex = mask;
}

void F_ObjectSetSolid(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    SetFlag(args, argc, kObjectFlagSolid);
}

void F_ObjectSetVisible(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    SetFlag(args, argc, kObjectFlagVisible);
}

void F_ObjectSetPersistent(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    SetFlag(args, argc, kObjectFlagPersistent);
}

// Moves an object under another parent, or under none for a negative index. The checks come before
// the first change, so a refused call leaves the events, the links and the instance lists as they
// were.
void F_ObjectSetParent(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int index = Arg_GetInt32(args, argc, 0);
    const int parentIndex = Arg_GetInt32(args, argc, 1);
    // Naming the object as its own parent is ignored without an error, even when no such object
    // exists.
    if (index == parentIndex) return;
    CObject* object = Object_FindByIndex(index);
    if (!object) return;
    if (parentIndex < 0) {
        object->RemoveInheritedEvents();
        // The old parent is found through the object's parent index, so leaving the ancestors'
        // lists and unlinking must both come before that index is overwritten.
        Object_LeaveAncestorLists(object);
        Object_UnlinkFromParent(object);
        object->parentIndex = -1;
        object->parent = nullptr;
        object->InheritEvents();
        return;
    }
    CObject* parent = Object_FindByIndex(parentIndex);
    if (!parent) {
        Error_Report("Setting a non-existing parent.");
        return;
    }
    // The new parent must not descend from the object. If object 2 has parent 1, giving 1 the
    // parent 2 finds that 2 inherits from 1 and is refused; otherwise walks up the parents would
    // never end.
    if (parent->InheritsFrom(index)) {
        Error_Report("Creating a cycle in the parent relation.");
        return;
    }
    // The old parent's events come off before the new parent's are taken on, so that the object
    // doesn't keep handlers from a chain it has left.
    object->RemoveInheritedEvents();
    Object_LeaveAncestorLists(object);
    Object_UnlinkFromParent(object);
    // Set between unlinking and linking, since both find the parent by this index: the first needs
    // the old value, the second the new one.
    object->parentIndex = parentIndex;
    if (parentIndex <= kParentRecordLimit) object->parent = parent;
    Object_LinkToParent(object);
    // Joining needs the new chain in place, because the ancestors that receive the instances are
    // those reached from the new parent.
    Object_JoinAncestorLists(object);
    // The lists are built from the events the object has once it inherited
    // them: built before, they left its new events unraised.
    object->InheritEvents();
    ObjectLists_Rebuild();
}

void F_ObjectAdd(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignReal(result, Object_Add());
}

// Answers 1 when the object was deleted and 0 when Object_Delete refuses, as it does while
// instances of the object exist. For an unknown index an error is reported and the result isn't
// assigned here.
void F_ObjectDelete(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int index = Arg_GetInt32(args, argc, 0);
    if (!Object_Exists(index)) {
        Error_Report("Trying to delete non-existing object.");
        return;
    }
    const bool deleted = Object_Delete(index);
    // The event lists and the heirs' events no longer hold the object.
    if (deleted) ObjectLists_Rebuild();
    RValue_AssignReal(result, deleted ? 1.0 : 0.0);
}

void F_ObjectEventClear(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int type = Arg_GetInt32(args, argc, 1);
    const int subtype = Arg_GetInt32(args, argc, 2);
    const CObject* object = ObjectArg(args, argc);
    // Clearing an event leaves its handler as it was; only the lists are
    // built again.
    if (object && object->FindOwnEvent(type, subtype)) ObjectLists_Rebuild();
}

// Reads none of its arguments and changes no object; a call leaves just a line in the log.
void F_ObjectEventAdd(RValue*, CInstance*, CInstance*, int, RValue*) {
    g_LogConsole->Output("object_event_add :: deprecated function\n");
}
