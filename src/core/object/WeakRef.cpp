#include "core/object/WeakRef.h"

#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/PropertyObject.h"
#include "core/services/ObjectLibrary.h"

#include <cstdint>

namespace {
CWeakRef* g_firstWeakRef = nullptr;
} // namespace

CWeakRef* WeakRef_First() {
    return g_firstWeakRef;
}

CWeakRef::CWeakRef() : KXObjectBase(0, RValueKind::Unset) {
    registryNext = g_firstWeakRef;
    if (g_firstWeakRef) g_firstWeakRef->registryPrev = this;
    g_firstWeakRef = this;
    objectKind = kObjectKindWeakRef;
    GC_RegisterObject(this);
    RValue self;
    self.kind = static_cast<uint32_t>(RValueKind::Object);
    self.flags = 0;
    self.obj = this;
    JS_InitObjectPrototype(&self);
    className = "WeakRef";
    AddObject("ref", Property_Create(this, CWeakRef_GetRef, nullptr), 0);
}

// Normally PreFree has already left the list; a reference deleted directly
// must not stay listed on a live target.
CWeakRef::~CWeakRef() {
    SetTarget(nullptr);
    if (registryPrev)
        registryPrev->registryNext = registryNext;
    else if (g_firstWeakRef == this)
        g_firstWeakRef = registryNext;
    if (registryNext) registryNext->registryPrev = registryPrev;
}

void CWeakRef::PreFree() {
    KXObjectBase::PreFree();
    SetTarget(nullptr);
}

void CWeakRef::SetTarget(KXObjectBase* object) {
    if (target && target != object) target->RemoveWeakRef(this);
    target = object;
}

namespace {

// An index argument as the property dispatch passes it (an Int64 holding the
// index sign-extended; other number kinds accepted too).
int64_t IndexArgument(const RValue* value) {
    switch (value->Kind()) {
    case RValueKind::Int64:
        return value->i64;
    case RValueKind::Int32:
        return value->i32;
    case RValueKind::Real:
        return static_cast<int64_t>(value->real);
    default:
        return INT32_MIN;
    }
}

} // namespace

RValue* CWeakRef_GetRef(KXObjectBase* self, KXObjectBase* /*other*/, RValue* result, int argc,
                        RValue** args) {
    bool noIndex = true;
    if (argc >= 1 && args && args[0] && static_cast<int32_t>(IndexArgument(args[0])) != INT32_MIN)
        noIndex = false;
    if (argc >= 2 && args && args[1] && IndexArgument(args[1]) != -1) noIndex = false;
    if (!noIndex) {
        Error_Report("trying to index a property which is not an array");
        return result;
    }
    KXObjectBase* target = nullptr;
    if (self && self->objectKind == kObjectKindWeakRef) target = static_cast<CWeakRef*>(self)->target;
    result->flags = 0;
    if (target) {
        result->kind = static_cast<uint32_t>(RValueKind::Object);
        result->obj = target;
    } else {
        result->kind = static_cast<uint32_t>(RValueKind::Pointer);
        result->ptr = nullptr;
    }
    return result;
}

CWeakRef* WeakRef_Create(KXObjectBase* target) {
    auto* ref = new CWeakRef();
    // Pointed only once listed: a reference the target cannot list reads as
    // gone rather than outliving the target.
    if (target && target->AddWeakRef(ref)) ref->SetTarget(target);
    return ref;
}
