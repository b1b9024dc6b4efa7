#pragma once
// GCObjectContainer: the one keep-alive container. Runtime-owned objects
// (static structs, class prototypes, proxies of runtime resources, room
// objects) stay alive while they are in its set, which its mark walks.

#include "core/object/KXObjectBase.h"

using ObjectSet = OpenHashMap<KXObjectBase*, KXObjectBase*>;

class GCObjectContainer : public KXObjectBase {
public:
    GCObjectContainer();
    ~GCObjectContainer() override = default;

    bool Mark(uint32_t* markBits, int bitCount) override; // GCMark.cpp
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCDeferredFreeList* deferred) override;

    ObjectSet objects;
    // Objects held apart from the set, one per holder (ObjectContainer_Hold).
    KXObjectBase* held[2] = {};
};

// The container the loader stored on the global object; none before loading
// and after GC_FreeAll.
GCObjectContainer* ObjectContainer_Global();
void ObjectContainer_SetGlobal(GCObjectContainer* container);

// Keeps the object alive (write barrier included); nothing without a container.
void ObjectContainer_Add(KXObjectBase* object);
// Lets the object go; an instance first destroys its physics object. The set
// shrinks when it became sparse, never below 8 entries.
void ObjectContainer_Remove(KXObjectBase* object);

// Holders whose object is kept apart from the set: the set holds an object
// once, so one of them letting its object go would end the hold a runtime
// resource keeps on it too (a sequence instance thrown and caught).
enum ObjectContainerHolder { kHeldExceptionValue, kHeldExceptionHandler };
// Keeps the object alive for that holder (write barrier included), in place
// of what it held; null lets go. Nothing without a container.
void ObjectContainer_Hold(ObjectContainerHolder holder, KXObjectBase* object);
