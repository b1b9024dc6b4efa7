#pragma once
// CWeakRef: a reference that does not keep its target alive. The target
// lists its weak references and clears them when it is freed, so "ref" then
// reads as a null pointer.

#include "core/object/KXObjectBase.h"

class CWeakRef : public KXObjectBase {
public:
    CWeakRef();
    ~CWeakRef() override;

    // Clears the references to this object, then leaves the target's list.
    void PreFree() override;

    // Leaves the old target's list when the target changes; the caller adds
    // the reference to the new target's list (KXObjectBase::AddWeakRef).
    void SetTarget(KXObjectBase* object);

    KXObjectBase* target = nullptr;
    // Every weak reference alive, for the collector (main thread only).
    CWeakRef* registryPrev = nullptr;
    CWeakRef* registryNext = nullptr;
};

// The first weak reference alive; the rest follow through registryNext.
CWeakRef* WeakRef_First();

// The "ref" getter: the target as an object value, a null pointer once the
// target is gone; any index is an error.
RValue* CWeakRef_GetRef(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc, RValue** args);

// A new weak reference to target, listed on it (null target: none).
CWeakRef* WeakRef_Create(KXObjectBase* target);
