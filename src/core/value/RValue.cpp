#include "core/value/RValue.h"

#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"
#include "core/value/RefCountedString.h"

#include <cstring>

static void CopyPayloadBytes(RValue* destination, const RValue* source, size_t count) {
    std::memcpy(static_cast<void*>(destination), static_cast<const void*>(source), count);
}

RValue* RValue_InitUnset(RValue* value) {
    value->i64 = 0;
    value->flags = 0;
    value->kind = static_cast<uint32_t>(RValueKind::Unset);
    return value;
}

void RValue::CopyFrom(const RValue* source) {
    kind = source->kind;
    flags = source->flags & ~kRValueFlagOwnedPointer;
    switch (Kind()) {
    case RValueKind::Real:
    case RValueKind::Undefined:
    case RValueKind::Int64:
    case RValueKind::Bool:
    case RValueKind::Pointer:
    case RValueKind::Iterator:
        CopyPayloadBytes(this, source, 8);
        break;
    case RValueKind::Int32:
        // Only the low word means anything; the destination keeps its high word.
        CopyPayloadBytes(this, source, 4);
        break;
    case RValueKind::String:
        str = source->str;
        if (str) str->AddRef();
        break;
    case RValueKind::Array:
        array = source->array;
        if (array) {
            array->IncRef();
            array->SetOwnerIfUnset();
            GC_WriteBarrierArray(GC_BarrierContainer(), array);
        }
        break;
    case RValueKind::Object:
        obj = source->obj;
        if (obj) {
            GC_WriteBarrier(GC_BarrierContainer(), obj);
        }
        break;
    default:
        // Vec3, Vec4, Matrix, Accessor, Null, Unset and unknown kinds carry no payload.
        break;
    }
}

void RValue::Free() {
    switch (Kind()) {
    case RValueKind::String: {
        RefCountedString* record = str;
        str = nullptr;
        RefCountedString_Free(record);
        break;
    }
    case RValueKind::Array:
        // The collector, not this count, ends the array's life; the count only
        // drives copy-on-write.
        if (array) {
            array->DecRef();
            array->SetOwnerIfUnset();
            array = nullptr;
        }
        break;
    case RValueKind::Pointer:
        if ((flags & kRValueFlagOwnedPointer) && owned) {
            RValueOwnedObject* object = owned;
            owned = nullptr;
            delete object;
        }
        break;
    default:
        break;
    }
}

void RValue::Clear() {
    Free();
    flags = 0;
    kind = static_cast<uint32_t>(RValueKind::Undefined);
    i64 = 0;
}

RValue* RValue::Assign(const RValue* source) {
    if (this == source) return this;
    // Releasing this value must not disturb the source: keep its bytes, and
    // when this value owns an object (whose destruction may release the
    // source's string) hold the string across the release.
    RValue saved;
    std::memcpy(static_cast<void*>(&saved), static_cast<const void*>(source), sizeof(RValue));
    RefCountedString* pinned = nullptr;
    if (saved.Kind() == RValueKind::String && saved.str && Kind() == RValueKind::Pointer &&
        (flags & kRValueFlagOwnedPointer) && owned) {
        pinned = saved.str;
        pinned->AddRef();
    }
    Free();
    CopyFrom(&saved);
    if (pinned) pinned->Release();
    return this;
}

RValue* RValue::AssignCString(const char* text) {
    // The copy is made first: text may live in what the release frees.
    RefCountedString* record = RefCountedString_Create(text);
    Free();
    flags = 0;
    kind = static_cast<uint32_t>(RValueKind::String);
    str = record;
    return this;
}

void RValue_SetString(RValue* value, const char* text) {
    value->AssignCString(text);
}

RValue* RValue_MakeString(RValue* value, const char* text) {
    value->kind = static_cast<uint32_t>(RValueKind::String);
    value->str = RefCountedString_Create(text);
    return value;
}

RValue* RValue_AssignReal(RValue* value, double x) {
    value->Free();
    return RValue_MakeReal(value, x);
}
