#pragma once
// KXObjectBase: the base of every garbage-collected script object (structs,
// the global object, instances, arrays, method values, weak references, the
// keep-alive container and the collectors' proxies of runtime resources).
// Marking and freeing as steps of a collection live in GarbageCollector.*.

#include "core/base/OpenHashMap.h"
#include "core/value/RValue.h"

#include <cstddef>
#include <cstdint>

class KXObjectBase;
class CWeakRef;
struct GCDeferredFreeList;

// Variable id -> slot taken from the value pool.
using VariableMap = OpenHashMap<int32_t, RValue*>;

// The object library's property hooks.
using GetOwnPropertyHook = void (*)(KXObjectBase* object, RValue* result, const char* name);
// 1 done, 0 refused, 2 refused with the throw flag set (the caller throws).
using DefineOwnPropertyHook = int (*)(KXObjectBase* object, const char* name, RValue* descriptor,
                                      bool throwFlag);
using DeletePropertyHook = void (*)(KXObjectBase* object, RValue* result, const char* name, bool strict);

// A native function in the form compiled code has: (self, other, result,
// argument count, array of argument pointers) -> result. Compiled scripts,
// events, function literals and property getters and setters all take it.
using CompiledFunction = RValue* (*)(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
                                     RValue** args);

enum ObjectKind : int {
    kObjectKindStruct = 0, // plain struct, also the global object
    kObjectKindInstance = 1,
    kObjectKindAccessorPair = 2,
    kObjectKindScriptRef = 3,
    kObjectKindNativeProperty = 4,
    kObjectKindArray = 5,
    kObjectKindWeakRef = 6,
    kObjectKindContainer = 7, // GCObjectContainer and the collector proxies
    // 8 to 20: sequence and animation classes
};
constexpr int kObjectKindCacheCount = 21;

// KXObjectBase::flags
constexpr int kObjectFlagExtensible = 1;
constexpr int kObjectFlagDisposeCalled = 2;
// A locals object a function holds as its outer scope: it outlives its
// frame, only the collector frees it, and its own outer scope (secondLink)
// lives as long as it does.
constexpr int kObjectFlagCaptured = 4;
constexpr int kObjectFlagClassNameSet = 8; // SetClassNameOnce has named the object
constexpr int kObjectFlagQueued = 16;      // in the collector's gray queue

// The abstract root: deleting destructor and the slot lookup for writing.
class CInstanceBase {
public:
    virtual ~CInstanceBase() = default;
    virtual RValue* GetSlotRefForWrite(int id) = 0;
};

class KXObjectBase : public CInstanceBase {
public:
    KXObjectBase(int fixedSlotCount, RValueKind defaultSlotKind);
    ~KXObjectBase() override;
    KXObjectBase(const KXObjectBase&) = delete;
    KXObjectBase& operator=(const KXObjectBase&) = delete;

    // Object records come from the memory manager like every runtime structure.
    static void* operator new(size_t size);
    static void operator delete(void* pointer);

    // Own map; else a new own slot, a copy of the direct prototype's value
    // when the prototype holds the id (the element write of a variable only
    // the prototype holds starts from that value).
    RValue* GetSlotRefForWrite(int id) override;
    // Marks the object and queues its children; false when skipped.
    virtual bool Mark(uint32_t* markBits, int bitCount);
    // PreFree, then FreeContents (main thread).
    virtual void Free(bool keepMap);
    // FreeContents with a deferred list (collector thread).
    virtual void FreeDeferred(bool keepMap, GCDeferredFreeList* deferred);
    // Clears the target of every weak reference to the object, frees the list.
    virtual void PreFree();

    // Named variables: no-ops on an object that is not extensible.
    void AddString(const char* name, const char* text, uint32_t propertyFlags);
    void AddRValue(const char* name, const RValue* value, uint32_t propertyFlags);
    void AddReal(const char* name, double value, uint32_t propertyFlags);
    void AddObject(const char* name, KXObjectBase* object, uint32_t propertyFlags);
    void AddPointer(const char* name, void* pointer, uint32_t propertyFlags);
    void AddBool(const char* name, bool value, uint32_t propertyFlags);
    void AddNativeProperty(const char* name, bool isStatic, CompiledFunction getter, int argument,
                           uint32_t propertyFlags);

    // Slot access by variable id.
    RValue* FindOrAllocSlot(int id);
    RValue* FindSlot(int id);
    RValue* GetOrAllocSlot(int id);
    RValue* GetSlot(int id);
    RValue* FindOrAllocSlotByName(const char* name);
    RValue* FindSlotByName(const char* name);
    bool HasVariable(const char* name);
    bool IsExtensible() const { return (flags & kObjectFlagExtensible) != 0; }

    // The prototype field as constructors of compiled code read and write it;
    // SetPrototype records no write barrier (the caller's object is new).
    KXObjectBase* GetPrototype() const { return prototype; }
    void SetPrototype(KXObjectBase* object) { prototype = object; }
    // Names the object's class unless a constructor has named it already
    // (flags bit 8): the most derived constructor runs first and its name
    // stays when it calls its parent's. Nothing for none.
    static void SetClassNameOnce(KXObjectBase* object, const char* name) {
        if (!object || (object->flags & kObjectFlagClassNameSet)) return;
        object->className = name;
        object->flags |= kObjectFlagClassNameSet;
    }
    void CreateVariableMap();
    // A new object's map made with room for count variables, so filling it
    // never rehashes; nothing when the object has a map already.
    void ReserveVariables(int count);
    void CopyVariablesFrom(KXObjectBase* source);

    // Weak references that point at this object. False, nothing listed, when
    // the list cannot grow: the reference must then not point here, as
    // nothing would clear it when this object is freed.
    bool AddWeakRef(CWeakRef* weakRef);
    void RemoveWeakRef(CWeakRef* weakRef);

    // Releases fixed slots and variables (deferring string and array releases
    // to the list when one is given), the owned blocks and the prototype link.
    void FreeContents(bool keepMap, GCDeferredFreeList* deferred);

    RValue* fixedSlots = nullptr;      // indexed directly by variable id
    KXObjectBase* cacheLink = nullptr; // free cache / collector hand-back lists
    void* secondLink = nullptr;        // cleared whenever cacheLink is set
    KXObjectBase* prototype = nullptr;
    void* ownedBlock1 = nullptr; // memory-manager blocks, freed with the contents
    void* ownedBlock2 = nullptr;
    const char* className = nullptr; // not owned
    GetOwnPropertyHook getOwnProperty = nullptr;
    DeletePropertyHook deleteProperty = nullptr;
    DefineOwnPropertyHook defineOwnProperty = nullptr;
    VariableMap* variables = nullptr;
    CWeakRef** weakRefs = nullptr;
    int weakCount = 0;
    int fixedSlotCount = 0;
    int flags = kObjectFlagExtensible;
    int fixedSlotCapacity = 0;
    int printStamp = 0;
    int markEpoch = 0;
    int generation = 0;
    int creationEpoch = 0;
    int tableIndex = -1; // in GCObjectTable
    int objectKind = kObjectKindStruct;
    RValueKind defaultSlotKind = RValueKind::Unset;
    int mapWord = 0;
    // Bit g set: the object is in generation g's remembered set (kept by
    // GCGeneration so a dead object leaves only the sets that hold it).
    uint8_t rememberedIn = 0;
};

// Takes a freed object of that kind from its cache, else constructs a plain
// KXObjectBase; registers it with the collector.
KXObjectBase* KXObjectBase_Alloc(int fixedSlotCount, RValueKind defaultSlotKind, int objectKind,
                                 bool makeFixedBlock);
// Kinds 0, 2, 3 and 4: plain objects whose freed records are kept for reuse.
bool KXObjectBase_IsCachedKind(int objectKind);
// Pushes a disposed object of a cached kind on its kind's free cache; deletes
// any other.
void KXObjectBase_PushFreeCache(KXObjectBase* object);
// The head of a kind's free cache (tests, the collector's hand-back).
KXObjectBase*& KXObjectBase_FreeCacheHead(int objectKind);
// Deletes every object of all 21 caches (shutdown).
void KXObjectBase_FreeCache();

// The native "toString" of class prototypes: "{ name : value, ... }".
void KXObjectBase_StructToString(KXObjectBase* object, RValue* result);

// One native property of a class prototype.
struct KXObjectMethodEntry {
    const char* name;
    CompiledFunction getter;
    int argument;
};

// Makes object an extensible instance of className with the default property
// hooks. The class prototype is built once into *holder (when holder is given
// and empty): a struct of class prototypeClassName with "toString" (the
// struct-to-text operation) and the table's native properties, kept alive by
// the keep-alive container. The object's prototype becomes *holder.
void KXObjectBase_InitPrototype(KXObjectBase* object, KXObjectBase** holder, const char* className,
                                const char* prototypeClassName, const KXObjectMethodEntry* methods,
                                int methodCount);
