/*
 * Keeps runtime-owned objects reachable through one global container object that the collector
 * walks. The functions that add, hold and remove work on that container and, apart from the
 * physics tear-down in ObjectContainer_Remove, do nothing until ObjectContainer_SetGlobal has set
 * one.
 */
#include "core/object/ObjectContainer.h"

#include "core/gc/GarbageCollector.h"
#include "core/services/Instance.h"

namespace {

GCObjectContainer* s_container = nullptr;

} // namespace

GCObjectContainer::GCObjectContainer() : KXObjectBase(Instance_VariableCount(), RValueKind::Unset) {
    objects.InitObjectSet(8);
    objectKind = kObjectKindContainer;
    GC_RegisterObject(this);
}

// Clears the global before the delete, so later adds and removes find no container instead of
// freed memory.
void GCObjectContainer::Free(bool keepMap) {
    KXObjectBase::Free(keepMap);
    if (s_container == this) s_container = nullptr;
    delete this;
}

void GCObjectContainer::FreeDeferred(bool keepMap, GCDeferredFreeList* deferred) {
    FreeContents(keepMap, deferred);
    delete this;
}

GCObjectContainer* ObjectContainer_Global() {
    return s_container;
}

void ObjectContainer_SetGlobal(GCObjectContainer* container) {
    s_container = container;
}

void ObjectContainer_Add(KXObjectBase* object) {
    if (!s_container || !object) return;
    s_container->objects.Insert(object, object);
    GC_WriteBarrier(s_container, object);
}

void ObjectContainer_Hold(ObjectContainerHolder holder, KXObjectBase* object) {
    if (!s_container) return;
    s_container->held[holder] = object;
    if (object) GC_WriteBarrier(s_container, object);
}

void ObjectContainer_Remove(KXObjectBase* object) {
    if (!object) return;
    // Done before the container test, so an instance loses its physics object even when no
    // container exists.
    if (object->objectKind == kObjectKindInstance)
        Instance_DestroyPhysicsObject(static_cast<CInstance*>(object));
    if (!s_container) return;
    s_container->objects.EraseAt(s_container->objects.FindIndex(object));
    s_container->objects.ShrinkForContainerSet();
}
