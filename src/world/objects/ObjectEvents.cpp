// Event maps of objects: lookups, the copying of inherited handlers and the
// extension of collision handlers to the other object's descendants.
#include "world/objects/Objects.h"

#include "core/base/CString.h"
#include "core/memory/MemoryManager.h"
#include "core/services/EventContext.h"

#include <vector>

namespace {

// The nearest ancestor by index that names an object; a walk of the chain
// stops after the limit, so even an unchecked cycle cannot hang it.
CObject* ParentByIndex(const CObject* object) {
    return object->parentIndex >= 0 ? Object_FindByIndex(object->parentIndex) : nullptr;
}

int EventType(uint64_t key) {
    return int(uint32_t(key >> 32));
}
int EventSubtype(uint64_t key) {
    return int(uint32_t(key));
}

} // namespace

CEvent* CObject::FindEvent(int type, int subtype) const {
    return events.Find(Event_Key(type, subtype), nullptr);
}

CEvent* CObject::FindOwnEvent(int type, int subtype) const {
    CEvent* event = FindEvent(type, subtype);
    return event && event->owner == index ? event : nullptr;
}

bool CObject::HasEvent(int type, int subtype) const {
    return events.Contains(Event_Key(type, subtype));
}

bool CObject::InheritsFrom(int ancestor) const {
    const CObject* object = this;
    for (int guard = 0; guard < kObjectParentLimit; ++guard) {
        if (object->parentIndex < 0) return false;
        // A parent index that names no object is no parent.
        object = Object_FindByIndex(object->parentIndex);
        if (!object) return false;
        if (object->index == ancestor) return true;
    }
    return false;
}

void CObject::InheritEvents() {
    if (parentIndex < 0) return;
    int guard = 0;
    for (CObject* ancestor = ParentByIndex(this); ancestor && ancestor != this && guard < kObjectParentLimit;
         ancestor = ParentByIndex(ancestor), ++guard) {
        int cursor = 0;
        while (EventMap::Entry* entry = ancestor->events.NextEntry(&cursor))
            if (!events.Contains(entry->key)) events.Insert(entry->key, entry->value);
    }
}

void CObject::RemoveInheritedEvents() {
    for (int slot = 0; slot < events.Capacity();) {
        const EventMap::Entry& entry = events.EntryAt(slot);
        // A removal shifts the next entry into this slot: look at it again.
        if (entry.hash > 0 && entry.value && entry.value->owner != index)
            events.EraseAt(slot);
        else
            ++slot;
    }
}

void CObject::AddDescendantCollisionEvents(CEvent* event, CObject* other, int type) {
    // Depth first in slot order, each child before its own children, with an
    // explicit stack: the children maps come from data and may be deep.
    struct Frame {
        CObject* node;
        int cursor;
    };
    std::vector<Frame> stack{{other, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        ChildMap::Entry* child = top.node->children.NextEntry(&top.cursor);
        if (!child) {
            stack.pop_back();
            continue;
        }
        const uint64_t key = Event_Key(type, child->key);
        if (events.Contains(key)) continue; // an own or earlier handler keeps its subtree
        events.Insert(key, event);
        if (stack.size() < size_t(kObjectParentLimit)) stack.push_back({child->value, 0});
    }
}

void CObject::InheritCollisionEvents() {
    // Ancestors first, iteratively: a deep chain must not exhaust the stack.
    std::vector<CObject*> chain;
    for (CObject* object = this; object && !(object->flags & kObjectFlagCollisionsExtended) &&
                                 chain.size() < size_t(kObjectParentLimit);
         object = object->parent)
        chain.push_back(object);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        CObject* object = *it;
        if (object->flags & kObjectFlagCollisionsExtended) continue;
        std::vector<std::pair<CEvent*, CObject*>> pairs;
        int cursor = 0;
        while (EventMap::Entry* entry = object->events.NextEntry(&cursor)) {
            if (EventType(entry->key) != kEventCollision) continue;
            CObject* other = Object_FindByIndex(EventSubtype(entry->key));
            if (other && other->children.Count() > 0) pairs.emplace_back(entry->value, other);
        }
        for (auto& [event, other] : pairs)
            object->AddDescendantCollisionEvents(event, other, kEventCollision);
        if (CObject* parent = object->parent) {
            cursor = 0;
            while (EventMap::Entry* entry = parent->events.NextEntry(&cursor)) {
                if (EventType(entry->key) != kEventCollision) continue;
                if (!Object_FindByIndex(EventSubtype(entry->key))) continue;
                if (!object->events.Contains(entry->key)) object->events.Insert(entry->key, entry->value);
            }
        }
        object->flags |= kObjectFlagCollisionsExtended;
    }
}

void CObject::MarkTracked() {
    std::vector<CObject*> pending{this};
    int guard = 0;
    while (!pending.empty() && guard++ < kObjectParentLimit) {
        CObject* object = pending.back();
        pending.pop_back();
        if (object->flags & (kObjectFlagCollides | kObjectFlagTracked)) continue;
        object->flags |= kObjectFlagTracked;
        int cursor = 0;
        while (ChildMap::Entry* child = object->children.NextEntry(&cursor))
            pending.push_back(child->value);
    }
}

void CObject::Clear() {
    spriteIndex = -1;
    flags = kObjectFlagsDefault;
    depth = 0;
    parent = nullptr;
    parentIndex = -1;
    maskIndex = -1;
    MemoryManager::Free(name);
    name = nullptr;
    ClearInstances();
    // Handlers belong to the registry's pool; inherited entries share them.
    events.Clear();
}

void CObject::SetName(const char* text) {
    MemoryManager::Free(name);
    name = text && *text ? String_Dup(text) : nullptr;
}
