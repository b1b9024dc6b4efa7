#pragma once
// Property objects: native accessors through which the runtime exposes its
// own fields as script variables. Kind 4, three fixed Pointer slots: owner
// (null: bound to whatever object accesses it), getter, setter (null: read
// only), both in the compiled-function form.

#include "core/object/KXObjectBase.h"

constexpr int kPropertySlotOwner = 0;
constexpr int kPropertySlotGetter = 1;
constexpr int kPropertySlotSetter = 2;

KXObjectBase* Property_Create(KXObjectBase* owner, CompiledFunction getter, CompiledFunction setter);

// Readers of the three slots (null for an object that is not a property).
KXObjectBase* Property_Owner(const KXObjectBase* property);
CompiledFunction Property_Getter(const KXObjectBase* property);
CompiledFunction Property_Setter(const KXObjectBase* property);

// Adds an accessor property (no owner: it works on whatever object reads it
// through the prototype) to a class prototype under the variable id of name.
void Property_AddAccessor(KXObjectBase* prototype, const char* name, CompiledFunction getter,
                          CompiledFunction setter);
// The array index an accessor was called with: the getter's argument 0, the
// setter's argument 1 (past the count); kVariableNoIndex for whole access.
int Property_IndexArgument(int argc, RValue** args, int position);

// A class prototype kept by a subsystem. The prototype lives in the
// collector's world: after a shutdown or a collection without a keep-alive
// container it may be gone, which its table slot tells without touching
// freed memory; the holder is then emptied so the next object rebuilds it.
struct ClassPrototypeHolder {
    KXObjectBase* prototype = nullptr;
    int tableIndex = -1;
};
void ClassPrototype_ForgetDead(ClassPrototypeHolder* holder, const char* prototypeClassName);

struct NativeAccessor {
    const char* name;
    CompiledFunction getter;
    CompiledFunction setter; // null: read-only
};
// The class set-up of a native script class: object gets the class name,
// the default hooks and the holder's prototype, which the first object of
// the class builds (KXObjectBase_InitPrototype, then the accessors in table
// order).
void ClassPrototype_Init(KXObjectBase* object, ClassPrototypeHolder* holder, const char* className,
                         const char* prototypeClassName, const NativeAccessor* accessors, int count);
