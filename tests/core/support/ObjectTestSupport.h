#pragma once
// Helpers of the script-object tests: values, names and a main-thread
// disposal that does not need a collection.

#include "core/code/VariableRegistry.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/object/KXObjectBase.h"
#include "core/value/RValue.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueText.h"

#include <string>

namespace objtest {

inline int Id(const char* name) {
    return Code_Variable_FindAlloc(nullptr, name);
}

inline RValue Real(double v) {
    RValue value;
    value.kind = static_cast<uint32_t>(RValueKind::Real);
    value.flags = 0;
    value.real = v;
    return value;
}

inline RValue Object(KXObjectBase* object) {
    RValue value;
    value.kind = static_cast<uint32_t>(RValueKind::Object);
    value.flags = 0;
    value.obj = object;
    return value;
}

// A string value the caller releases with Free.
inline RValue String(const char* text) {
    RValue value;
    RValue_InitUnset(&value);
    RValue_MakeString(&value, text);
    value.flags = 0;
    return value;
}

inline KXObjectBase* NewStruct() {
    return KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
}

// The object's struct-to-text result.
inline std::string StructText(KXObjectBase* object) {
    RValue result;
    RValue_InitUnset(&result);
    result.kind = static_cast<uint32_t>(RValueKind::Undefined);
    KXObjectBase_StructToString(object, &result);
    std::string text =
        result.Kind() == RValueKind::String && result.str ? result.str->Text() : "<not a string>";
    result.Free();
    return text;
}

// The runtime text form of a value.
inline std::string ValueText(const RValue* value) {
    char* base = nullptr;
    char* position = nullptr;
    size_t capacity = 0;
    RValue_AppendText(base, position, capacity, value);
    std::string text = base ? base : "";
    MemoryManager::Free(base);
    return text;
}

// Disposes an object on the main thread as the collector would for a dead
// object: index released, weak references cleared, contents released, the
// record deleted (plain objects are deleted here rather than cached).
inline void DisposeNow(KXObjectBase* object) {
    if (object->tableIndex >= 0) GC_ReleaseIndex(object);
    const int kind = object->objectKind;
    const bool deletesItself =
        kind == kObjectKindInstance || kind == kObjectKindContainer || kind == kObjectKindArray;
    object->Free(false);
    if (!deletesItself) delete object;
}

} // namespace objtest
