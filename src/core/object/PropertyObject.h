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
