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
