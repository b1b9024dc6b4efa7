#include "core/object/KXObjectBase.h"
#include "core/gc/BarrierOwnerScope.h"

#include "core/code/VariableRegistry.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/object/Array.h"
#include "core/object/ObjectContainer.h"
#include "core/object/PropertyObject.h"
#include "core/object/ScriptRef.h"
#include "core/object/WeakRef.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/ObjectLibrary.h"
#include "core/value/ValueText.h"

#include <climits>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr int kVariableMapCapacity = 8;

KXObjectBase* s_freeCache[kObjectKindCacheCount];

VariableMap* NewVariableMap(int capacity = kVariableMapCapacity) {
    void* block = MemoryManager::Alloc(sizeof(VariableMap), __FILE__, __LINE__, true);
    if (!block) return nullptr;
    auto* map = new (block) VariableMap();
    map->Init(capacity);
    return map;
}

void DeleteVariableMap(VariableMap* map) {
    if (!map) return;
    map->~VariableMap();
    MemoryManager::Free(map);
}

// Values whose release must happen on the main thread.
bool HoldsSharedPayload(const RValue* value) {
    switch (value->Kind()) {
    case RValueKind::String:
        return value->str != nullptr;
    case RValueKind::Array:
        return value->array != nullptr;
    case RValueKind::Pointer:
        return (value->flags & kRValueFlagOwnedPointer) && value->owned;
    default:
        return false;
    }
}

void ResetToUndefined(RValue* slot) {
    slot->Clear(); // undefined, flags 0
}

void FreePoolSlot(RValue* slot) {
    ResetToUndefined(slot);
    RValuePool_Free(slot);
}

// Gives every slot of the map back to the pool, then the map itself.
void DeleteVariableMapAndSlots(VariableMap*& map) {
    if (!map) return;
    int cursor = 0;
    while (auto* entry = map->NextEntry(&cursor))
        if (entry->value) FreePoolSlot(entry->value);
    DeleteVariableMap(map);
    map = nullptr;
}

// A pool slot holding the default kind, a zero payload and flags 0.
RValue* NewPoolSlot(RValueKind kind) {
    RValue* slot = RValuePool_Alloc();
    if (!slot) return nullptr;
    slot->i64 = 0;
    slot->flags = 0;
    slot->kind = static_cast<uint32_t>(kind);
    return slot;
}

// A cleared fixed block of count slots whose kinds are the default kind
// (left as cleared, i.e. Real 0, when the default kind is undefined).
void InitFixedSlots(RValue* slots, int count, RValueKind defaultKind) {
    std::memset(static_cast<void*>(slots), 0, sizeof(RValue) * size_t(count));
    if (defaultKind == RValueKind::Undefined) return;
    for (int i = 0; i < count; ++i)
        slots[i].kind = static_cast<uint32_t>(defaultKind);
}

// Makes the object's fixed block hold at least count slots; the new part is
// initialised like a new block. False when no memory.
bool GrowFixedBlock(KXObjectBase* object, int count) {
    if (object->fixedSlots && object->fixedSlotCapacity >= count) return true;
    void* grown =
        MemoryManager::ReAlloc(object->fixedSlots, sizeof(RValue) * size_t(count), __FILE__, __LINE__);
    if (!grown) return false;
    auto* slots = static_cast<RValue*>(grown);
    int old = object->fixedSlots ? object->fixedSlotCapacity : 0;
    InitFixedSlots(slots + old, count - old, object->defaultSlotKind);
    object->fixedSlots = slots;
    object->fixedSlotCapacity = count;
    return true;
}

} // namespace

void* KXObjectBase::operator new(size_t size) {
    void* block = MemoryManager::Alloc(size, __FILE__, __LINE__, true);
    if (!block) throw std::bad_alloc();
    return block;
}

void KXObjectBase::operator delete(void* pointer) {
    MemoryManager::Free(pointer);
}

KXObjectBase::KXObjectBase(int fixedSlotCount_, RValueKind defaultSlotKind_)
    : fixedSlotCount(fixedSlotCount_), fixedSlotCapacity(fixedSlotCount_), creationEpoch(GC_CurrentEpoch()),
      defaultSlotKind(defaultSlotKind_) {}

KXObjectBase::~KXObjectBase() {
    DeleteVariableMapAndSlots(variables);
    if (fixedSlots) {
        for (int i = 0; i < fixedSlotCapacity; ++i)
            ResetToUndefined(&fixedSlots[i]);
        MemoryManager::Free(fixedSlots);
        fixedSlots = nullptr;
    }
    MemoryManager::Free(weakRefs);
    weakRefs = nullptr;
    weakCount = 0;
    prototype = nullptr;
    MemoryManager::Free(ownedBlock1);
    MemoryManager::Free(ownedBlock2);
    ownedBlock1 = ownedBlock2 = nullptr;
}

// --- Slot lookups -----------------------------------------------------------

RValue* KXObjectBase::GetSlotRefForWrite(int id) {
    if (RValue* own = FindSlot(id)) return own;
    RValue* inherited = (prototype && prototype->variables) ? prototype->FindSlot(id) : nullptr;
    RValue* slot = FindOrAllocSlot(id);
    if (slot && inherited) {
        BarrierOwnerScope owner(this);
        slot->CopyFrom(inherited);
    }
    return slot;
}

RValue* KXObjectBase::FindOrAllocSlot(int id) {
    if (!variables) CreateVariableMap();
    if (!variables) return nullptr;
    int index = variables->FindIndex(id);
    if (index >= 0) return variables->EntryAt(index).value;
    RValue* slot = NewPoolSlot(defaultSlotKind);
    if (!slot) return nullptr;
    if (!variables->Insert(id, slot)) {
        RValuePool_Free(slot);
        return nullptr;
    }
    return slot;
}

RValue* KXObjectBase::FindSlot(int id) {
    if (!variables) return nullptr;
    return variables->Find(id, nullptr);
}

// Ids outside the fixed block go to the map rather than past the block's end.
RValue* KXObjectBase::GetOrAllocSlot(int id) {
    if (fixedSlots && id >= 0 && id < fixedSlotCount) return &fixedSlots[id];
    return FindOrAllocSlot(id);
}

RValue* KXObjectBase::GetSlot(int id) {
    if (fixedSlots && id >= 0 && id < fixedSlotCount) return &fixedSlots[id];
    return FindSlot(id);
}

RValue* KXObjectBase::FindOrAllocSlotByName(const char* name) {
    int id = Code_Variable_FindAlloc(this, name);
    if (id < 0) return nullptr;
    return GetOrAllocSlot(id);
}

RValue* KXObjectBase::FindSlotByName(const char* name) {
    int id = Code_Variable_Lookup(this, name);
    if (id < 0) return nullptr;
    if (fixedSlots && id < fixedSlotCount) return &fixedSlots[id];
    return FindOrAllocSlot(id);
}

bool KXObjectBase::HasVariable(const char* name) {
    if (!variables) return false;
    int id = Code_Variable_Lookup(this, name);
    if (id < 0) return false;
    RValue* slot = FindSlot(id);
    return slot && slot->Kind() != RValueKind::Unset;
}

void KXObjectBase::CreateVariableMap() {
    VariableMap* map = NewVariableMap();
    if (!map) return;
    if (variables) {
        // A second map would orphan the first one's slots: keep the first.
        DeleteVariableMap(map);
        return;
    }
    variables = map;
    mapWord = 0;
}

void KXObjectBase::ReserveVariables(int count) {
    if (variables) return;
    int capacity = kVariableMapCapacity;
    // The map grows once its count passes (int)(capacity * 0.6f).
    while (static_cast<int>(static_cast<float>(capacity) * 0.6f) < count && capacity < (1 << 24))
        capacity *= 2;
    variables = NewVariableMap(capacity);
    mapWord = 0;
}

void KXObjectBase::CopyVariablesFrom(KXObjectBase* source) {
    if (!source || source == this || !source->variables) return;
    // The old map's slots go back to the pool instead of leaking.
    DeleteVariableMapAndSlots(variables);
    CreateVariableMap();
    if (!variables) return;
    int cursor = 0;
    int32_t key = 0;
    while (auto* entry = source->variables->NextEntry(&cursor, &key)) {
        RValue* slot = NewPoolSlot(RValueKind::Undefined);
        if (!slot) return;
        slot->CopyFrom(entry->value);
        if (!variables->Insert(key, slot)) {
            FreePoolSlot(slot);
            return;
        }
    }
}

// --- Named variables --------------------------------------------------------

namespace {

// The slot a named variable goes to; null when the object takes no new
// properties or the name has no id.
RValue* PrepareNamedSlot(KXObjectBase* object, const char* name) {
    if (!object->IsExtensible()) return nullptr;
    int id = Code_Variable_FindAlloc(object, name);
    if (id < 0) return nullptr;
    return object->GetOrAllocSlot(id);
}

} // namespace

void KXObjectBase::AddString(const char* name, const char* text, uint32_t propertyFlags) {
    RValue* slot = PrepareNamedSlot(this, name);
    if (!slot) return;
    slot->AssignCString(text);
    slot->flags = propertyFlags;
}

void KXObjectBase::AddRValue(const char* name, const RValue* value, uint32_t propertyFlags) {
    RValue* slot = PrepareNamedSlot(this, name);
    if (!slot) return;
    {
        BarrierOwnerScope owner(this);
        slot->Assign(value);
    }
    slot->flags = propertyFlags;
}

void KXObjectBase::AddReal(const char* name, double value, uint32_t propertyFlags) {
    RValue* slot = PrepareNamedSlot(this, name);
    if (!slot) return;
    slot->Free();
    slot->kind = static_cast<uint32_t>(RValueKind::Real);
    slot->real = value;
    slot->flags = propertyFlags;
}

void KXObjectBase::AddObject(const char* name, KXObjectBase* object, uint32_t propertyFlags) {
    RValue* slot = PrepareNamedSlot(this, name);
    if (!slot) return;
    slot->Free();
    slot->kind = static_cast<uint32_t>(RValueKind::Object);
    slot->obj = object;
    slot->flags = propertyFlags;
    GC_WriteBarrier(this, object);
}

void KXObjectBase::AddPointer(const char* name, void* pointer, uint32_t propertyFlags) {
    RValue* slot = PrepareNamedSlot(this, name);
    if (!slot) return;
    slot->Free();
    slot->kind = static_cast<uint32_t>(RValueKind::Pointer);
    slot->ptr = pointer;
    slot->flags = propertyFlags;
}

void KXObjectBase::AddBool(const char* name, bool value, uint32_t propertyFlags) {
    RValue* slot = PrepareNamedSlot(this, name);
    if (!slot) return;
    slot->Free();
    slot->kind = static_cast<uint32_t>(RValueKind::Bool);
    slot->real = value ? 1.0 : 0.0;
    slot->flags = propertyFlags;
}

// The argument is carried for the callers' tables; the property object has
// no place for it.
void KXObjectBase::AddNativeProperty(const char* name, bool isStatic, CompiledFunction getter,
                                     int /*argument*/, uint32_t propertyFlags) {
    if (!IsExtensible()) return;
    int id = Variable_BuiltIn_Find(name);
    if (id < 0) id = Code_Variable_FindAlloc(this, name);
    if (id < 0) return;
    KXObjectBase* property = Property_Create(isStatic ? nullptr : this, getter, nullptr);
    RValue* slot = GetOrAllocSlot(id);
    if (!slot) return;
    slot->Free();
    slot->kind = static_cast<uint32_t>(RValueKind::Object);
    slot->obj = property;
    slot->flags = propertyFlags;
    GC_WriteBarrier(this, property);
}

// --- Weak list --------------------------------------------------------------

bool KXObjectBase::AddWeakRef(CWeakRef* weakRef) {
    if (!weakRef || weakCount == INT_MAX) return false;
    void* grown =
        MemoryManager::ReAlloc(weakRefs, sizeof(CWeakRef*) * (size_t(weakCount) + 1), __FILE__, __LINE__);
    if (!grown) return false; // the memory manager reported it
    weakRefs = static_cast<CWeakRef**>(grown);
    weakRefs[weakCount++] = weakRef;
    return true;
}

void KXObjectBase::RemoveWeakRef(CWeakRef* weakRef) {
    for (int i = 0; i < weakCount; ++i) {
        if (weakRefs[i] != weakRef) continue;
        weakRefs[i] = weakRefs[weakCount - 1];
        weakRefs[--weakCount] = nullptr;
        return;
    }
}

// --- Freeing ----------------------------------------------------------------

void KXObjectBase::Free(bool keepMap) {
    PreFree();
    FreeContents(keepMap, nullptr);
}

void KXObjectBase::FreeDeferred(bool keepMap, GCDeferredFreeList* deferred) {
    FreeContents(keepMap, deferred);
}

void KXObjectBase::FreeContents(bool keepMap, GCDeferredFreeList* deferred) {
    if (fixedSlots) {
        for (int i = 0; i < fixedSlotCapacity; ++i) {
            RValue* slot = &fixedSlots[i];
            if (deferred && HoldsSharedPayload(slot)) {
                // The block goes now: the main thread releases a copy.
                deferred->AddValue(slot);
                RValue_InitUnset(slot);
            } else {
                ResetToUndefined(slot);
            }
        }
        MemoryManager::Free(fixedSlots);
        fixedSlots = nullptr;
        fixedSlotCapacity = 0;
        fixedSlotCount = 0;
    }
    if (variables) {
        auto dispose = [deferred](RValue* slot) {
            if (!slot) return;
            if (deferred) {
                // The pool and every shared payload belong to the main thread.
                if (HoldsSharedPayload(slot))
                    deferred->Add(slot, true);
                else
                    deferred->AddFreeSlot(slot);
                return;
            }
            FreePoolSlot(slot);
        };
        int cursor = 0;
        if (keepMap) {
            int32_t key;
            RValue* slot;
            while (variables->TakeNextEntry(&cursor, &key, &slot))
                dispose(slot);
        } else {
            while (auto* entry = variables->NextEntry(&cursor))
                dispose(entry->value);
        }
        if (!keepMap || variables->Capacity() > kVariableMapCapacity) {
            DeleteVariableMap(variables);
            variables = nullptr;
        }
    }
    MemoryManager::Free(ownedBlock1);
    MemoryManager::Free(ownedBlock2);
    ownedBlock1 = ownedBlock2 = nullptr;
    prototype = nullptr;
}

void KXObjectBase::PreFree() {
    for (int i = 0; i < weakCount; ++i)
        if (weakRefs[i]) weakRefs[i]->target = nullptr;
    MemoryManager::Free(weakRefs);
    weakRefs = nullptr;
    weakCount = 0;
}

// --- Allocation and the free cache ------------------------------------------

namespace {

// Everything a reused object carried is set back as a constructor would.
void ReinitialiseForReuse(KXObjectBase* object, int fixedSlotCount, RValueKind defaultSlotKind,
                          int objectKind) {
    object->cacheLink = nullptr;
    object->secondLink = nullptr;
    object->prototype = nullptr;
    MemoryManager::Free(object->ownedBlock1);
    MemoryManager::Free(object->ownedBlock2);
    object->ownedBlock1 = object->ownedBlock2 = nullptr;
    object->className = nullptr;
    object->getOwnProperty = nullptr;
    object->deleteProperty = nullptr;
    object->defineOwnProperty = nullptr;
    if (object->variables && object->variables->Count() > 0) {
        int cursor = 0;
        int32_t key;
        RValue* slot;
        while (object->variables->TakeNextEntry(&cursor, &key, &slot))
            FreePoolSlot(slot);
    }
    object->PreFree(); // a listed weak reference must not outlive the reuse
    object->flags = kObjectFlagExtensible;
    object->printStamp = 0;
    object->markEpoch = 0;
    object->generation = 0;
    object->creationEpoch = GC_CurrentEpoch();
    object->tableIndex = -1;
    object->objectKind = objectKind;
    object->defaultSlotKind = defaultSlotKind;
    object->mapWord = 0;
    object->rememberedIn = 0;
    object->fixedSlotCount = fixedSlotCount;
    if (object->fixedSlots) {
        for (int i = 0; i < object->fixedSlotCapacity; ++i)
            ResetToUndefined(&object->fixedSlots[i]);
        InitFixedSlots(object->fixedSlots, object->fixedSlotCapacity, defaultSlotKind);
    } else {
        object->fixedSlotCapacity = fixedSlotCount;
    }
    if (objectKind == kObjectKindScriptRef) static_cast<CScriptRef*>(object)->ResetFunctionFields();
}

// A reused record's map and then the map's entries are read right after it
// is taken: a miss each, one waiting for the other. Taking one record fetches
// the next ones' in stages, each a record nearer the head than the stage
// before, so the head's lines are in the cache when it is taken. Inlined by
// force: as a call of its own it reads as free of effects and is dropped.
[[gnu::always_inline]] inline void PrefetchFreeCache(const KXObjectBase* head) {
    if (!head) return;
    if (const VariableMap* map = head->variables; map && map->Capacity() > 0) {
        const char* entries = reinterpret_cast<const char*>(map->Entries());
        __builtin_prefetch(entries);
        __builtin_prefetch(entries + 64);
    }
    const KXObjectBase* second = head->cacheLink;
    if (!second) return;
    if (second->variables) __builtin_prefetch(second->variables);
    if (const KXObjectBase* third = second->cacheLink) {
        __builtin_prefetch(third);
        __builtin_prefetch(reinterpret_cast<const char*>(third) + 64);
    }
}

} // namespace

bool KXObjectBase_IsCachedKind(int objectKind) {
    return objectKind == kObjectKindStruct || objectKind == kObjectKindAccessorPair ||
           objectKind == kObjectKindScriptRef || objectKind == kObjectKindNativeProperty;
}

KXObjectBase* KXObjectBase_Alloc(int fixedSlotCount, RValueKind defaultSlotKind, int objectKind,
                                 bool makeFixedBlock) {
    if (fixedSlotCount < 0) fixedSlotCount = 0;
    // Kinds with their own classes (instances, arrays, weak references,
    // containers) cannot be made as plain objects.
    if (objectKind < 0 || objectKind >= kObjectKindCacheCount || objectKind == kObjectKindInstance ||
        objectKind == kObjectKindArray || objectKind == kObjectKindWeakRef ||
        objectKind == kObjectKindContainer)
        objectKind = kObjectKindStruct;

    KXObjectBase* object = nullptr;
    if (KXObjectBase_IsCachedKind(objectKind) && s_freeCache[objectKind]) {
        object = s_freeCache[objectKind];
        s_freeCache[objectKind] = object->cacheLink;
        PrefetchFreeCache(object->cacheLink);
        ReinitialiseForReuse(object, fixedSlotCount, defaultSlotKind, objectKind);
        // A kept block must cover the count; a missing one is made when asked.
        if (object->fixedSlots || (makeFixedBlock && fixedSlotCount > 0))
            GrowFixedBlock(object, fixedSlotCount);
    } else {
        if (objectKind == kObjectKindScriptRef)
            object = new CScriptRef(fixedSlotCount, defaultSlotKind);
        else
            object = new KXObjectBase(fixedSlotCount, defaultSlotKind);
        object->objectKind = objectKind;
        if (makeFixedBlock && fixedSlotCount > 0) {
            object->fixedSlotCapacity = 0;
            GrowFixedBlock(object, fixedSlotCount);
        }
    }
    // A subclass constructor has registered its object already.
    if (object->tableIndex < 0) GC_RegisterObject(object);
    return object;
}

void KXObjectBase_PushFreeCache(KXObjectBase* object) {
    if (!object) return;
    if (!KXObjectBase_IsCachedKind(object->objectKind)) {
        delete object;
        return;
    }
    object->cacheLink = s_freeCache[object->objectKind];
    object->secondLink = nullptr;
    s_freeCache[object->objectKind] = object;
}

KXObjectBase*& KXObjectBase_FreeCacheHead(int objectKind) {
    static KXObjectBase* s_invalidKind = nullptr;
    if (objectKind < 0 || objectKind >= kObjectKindCacheCount) {
        s_invalidKind = nullptr;
        return s_invalidKind;
    }
    return s_freeCache[objectKind];
}

void KXObjectBase_FreeCache() {
    for (auto& head : s_freeCache) {
        while (head) {
            KXObjectBase* next = head->cacheLink;
            delete head;
            head = next;
        }
    }
}

// --- Class prototypes -------------------------------------------------------

namespace {

void StructToStringCallback(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    KXObjectBase_StructToString(self, result);
}

} // namespace

void KXObjectBase_InitPrototype(KXObjectBase* object, KXObjectBase** holder, const char* className,
                                const char* prototypeClassName, const KXObjectMethodEntry* methods,
                                int methodCount) {
    if (!object) return;
    object->flags |= kObjectFlagExtensible;
    object->className = className;
    object->getOwnProperty = JS_Object_GetOwnProperty;
    object->deleteProperty = JS_Object_Delete;
    object->defineOwnProperty = JS_Object_DefineOwnProperty;
    if (!holder) return;
    if (!*holder) {
        KXObjectBase* proto = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
        BarrierOwnerScope owner(proto);
        proto->className = prototypeClassName;
        CScriptRef* toString = JS_NewBuiltinFunction(StructToStringCallback, 0, false);
        proto->AddObject("toString", toString, 6);
        proto->getOwnProperty = JS_Object_GetOwnProperty;
        for (int i = 0; methods && i < methodCount; ++i)
            proto->AddNativeProperty(methods[i].name, true, methods[i].getter, methods[i].argument, 0);
        ObjectContainer_Add(proto);
        *holder = proto;
    }
    object->prototype = *holder;
    GC_WriteBarrier(object, *holder);
}

// --- Struct to text ---------------------------------------------------------

namespace {

// Frees its block on every way out, a throwing toString included.
struct TextOut {
    TextOut() = default;
    ~TextOut() { MemoryManager::Free(base); }
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;
    void Append(const char* text) { ValueText_Append(base, position, capacity, text); }

    char* base = nullptr;
    char* position = nullptr;
    size_t capacity = 0;
};

// One object's variables; first carries across the prototypes. A member that
// is being printed (the object, a prototype, a struct enclosing them) is
// flagged by the text form.
void AppendVariables(TextOut& out, KXObjectBase* holder, bool& first) {
    if (!holder->variables) return;
    int cursor = 0;
    int32_t id = 0;
    while (auto* entry = holder->variables->NextEntry(&cursor, &id)) {
        const RValue* value = entry->value;
        if (!value || value->Kind() == RValueKind::Unset) continue;
        if (!first) out.Append(", ");
        first = false;
        const char* name = Code_Variable_GetName(holder, -1, id);
        out.Append(name ? name : "<unknown variable>");
        out.Append(" : ");
        if (value->Kind() == RValueKind::Undefined)
            out.Append("undefined");
        else
            RValue_AppendText(out.base, out.position, out.capacity, value);
    }
}

// The prototypes take the object's stamp while it prints; their own stamps
// come back after, however the print ends.
class PrototypeStamps {
public:
    PrototypeStamps() = default;
    ~PrototypeStamps() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            it->first->printStamp = it->second;
    }
    PrototypeStamps(const PrototypeStamps&) = delete;
    PrototypeStamps& operator=(const PrototypeStamps&) = delete;
    void Take(KXObjectBase* proto, int stamp) {
        m_saved.emplace_back(proto, proto->printStamp);
        proto->printStamp = stamp;
    }

private:
    std::vector<std::pair<KXObjectBase*, int>> m_saved;
};

} // namespace

void KXObjectBase_StructToString(KXObjectBase* object, RValue* result) {
    TextOut out;
    out.Append("{ ");
    if (object) {
        // A print of its own when called directly, so that only the structs
        // being printed count as recursive, never one merely nested.
        ValueTextPrintScope printing(object);
        PrototypeStamps protoStamps;
        bool first = true;
        AppendVariables(out, object, first);
        // A cycle in the chain would never end: stop at the first repeat.
        int guard = 0;
        for (KXObjectBase* proto = object->prototype; proto && proto != object && guard < 100000;
             proto = proto->prototype, ++guard) {
            protoStamps.Take(proto, object->printStamp);
            out.Append(", ");
            AppendVariables(out, proto, first);
        }
    }
    out.Append(" }");
    result->AssignCString(out.base ? out.base : "");
}
