#pragma once
// What the script views of the sequence model share: the accessor
// trampolines (getter: the index as argument 0; setter: the value, then the
// index past the count), whole-or-indexed access, object results and the
// array snapshots of member lists.

#include "core/code/VariableSlot.h"
#include "core/object/PropertyObject.h"
#include "core/value/RValue.h"

#include <string>
#include <vector>

class IKeyframeStore;

namespace seqview {

// True for whole access; an index reports "trying to index a property which
// is not an array".
bool WholeAccess(int index);

// The object value of object; the real -1 for none.
void ReturnObject(RValue* result, KXObjectBase* object);
// The object of a value when it is an object value of that kind, else null.
KXObjectBase* ObjectOfKind(const RValue* value, int kind);

// Whole access: a new array of the members (object values) in order; with
// an index, that member or "trying to access index %d from an array with %d
// elements".
void ReturnMembers(RValue* result, const std::vector<KXObjectBase*>& members, int index);

// Whole access: a new array of the reals.
void ReturnReals(RValue* result, const double* values, int count);

// A whole write of a keyframe list: every element a keyframe (else the
// message and no change), then the store holds exactly them in array order.
void WriteKeyframes(IKeyframeStore* store, const RValue* value);

// The elements of an array value; false (nothing to write) for anything
// that is not an array value holding an array.
bool ArrayElements(const RValue* value, const RValue** items, int* count);
// An array value of length above 0 without element storage.
bool ArrayWithoutStorage(const RValue* value);

// The value's text as any value is printed.
std::string ValueText(const RValue* value);

// A script class: its names, its accessor rows and the prototype its first
// object builds.
struct ViewClass {
    int id;
    const char* className;
    const char* prototypeName;
    const NativeAccessor* accessors;
    int count;
    ClassPrototypeHolder holder;
};
template <class Id, size_t N>
ViewClass MakeViewClass(Id id, const char* name, const char* prototype, const NativeAccessor (&rows)[N]) {
    return {int(id), name, prototype, rows, int(N), {}};
}
// Gives the object its class of the table; false when no row has that id.
template <size_t N> bool BindViewClass(ViewClass (&table)[N], KXObjectBase* object, int id) {
    for (ViewClass& c : table)
        if (c.id == id) {
            ClassPrototype_Init(object, &c.holder, c.className, c.prototypeName, c.accessors, c.count);
            return true;
        }
    return false;
}

template <class T> using Getter = void (*)(T* object, RValue* result, int index);
template <class T> using Setter = void (*)(T* object, const RValue* value, int index);

template <class T, Getter<T> get>
RValue* GetAccess(KXObjectBase* self, KXObjectBase*, RValue* result, int argc, RValue** args) {
    auto* object = dynamic_cast<T*>(self);
    if (object && result) get(object, result, argc >= 1 ? Property_IndexArgument(argc, args, 0) : kVariableNoIndex);
    return result;
}

template <class T, Setter<T> set>
RValue* SetAccess(KXObjectBase* self, KXObjectBase*, RValue* result, int argc, RValue** args) {
    auto* object = dynamic_cast<T*>(self);
    if (object && argc >= 1 && args && args[0]) set(object, args[0], Property_IndexArgument(argc, args, 1));
    return result;
}

// Plain numeric fields read whole as reals.
template <class T, class F, F T::*field> void GetNumber(T* object, RValue* result, int index) {
    if (WholeAccess(index)) RValue_AssignReal(result, double(object->*field));
}

} // namespace seqview

// Accessor rows of the class tables.
#define SEQVIEW_RW(name, T, get, set) {name, seqview::GetAccess<T, get>, seqview::SetAccess<T, set>}
#define SEQVIEW_RO(name, T, get) {name, seqview::GetAccess<T, get>, nullptr}
#define SEQVIEW_NUMBER(T, F, field) seqview::GetNumber<T, F, &T::field>

// Installs the class set-ups of every script class of the model.
void SequenceScriptViews_Install();
// The set-ups of the keyframe side (stores, keyframes, keys).
void KeyframeScriptViews_Bind(KXObjectBase* object, int scriptClass);
// The set-ups of curves, channels and points; false for another class.
bool CurveScriptViews_Bind(KXObjectBase* object, int scriptClass);
