/*
 * Checks the two-way link between a weak reference and its target. The reference holds a raw
 * target pointer, and the target holds weakRefs and weakCount, the list through which freeing it
 * sets the pointers of its listed references to null. WeakRef_Create sets up both sides. Reads go
 * through the getter of the property object in the slot "ref", as ReadRef does. Objects are freed
 * by hand here, so a test disposes of each one once, and of a reference through DisposeRef, which
 * frees its property object too.
 */
#include "core/support/ObjectTestSupport.h"

#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "core/object/PropertyObject.h"
#include "core/object/WeakRef.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace objtest;

namespace {

RValue Int64(int64_t v) {
    RValue value;
    value.kind = static_cast<uint32_t>(RValueKind::Int64);
    value.flags = 0;
    value.i64 = v;
    return value;
}

// Reads "ref" the way the slot dispatch calls a property getter: owner as
// self and other, one argument holding the index (no index: INT32_MIN).
RValue ReadRef(CWeakRef* ref, int64_t index = INT32_MIN) {
    RValue* slot = ref->FindSlotByName("ref");
    RValue out;
    // An Unset result means that no getter was found or that it wrote nothing. The indexed read
    // test relies on this to tell an untouched result from the null Pointer a dead target gives.
    RValue_InitUnset(&out);
    if (!slot || slot->Kind() != RValueKind::Object) return out;
    CompiledFunction getter = Property_Getter(slot->obj);
    if (!getter) return out;
    RValue argument = Int64(index);
    RValue* args[] = {&argument};
    KXObjectBase* owner = Property_Owner(slot->obj);
    getter(owner, owner, &out, 1, args);
    return out;
}

void DisposeRef(CWeakRef* ref) {
    RValue* slot = ref->FindSlotByName("ref");
    // The property pointer is taken before ref is freed, since the slot is reached through ref.
    // Freeing the reference does not free the property object, so it gets its own DisposeNow.
    KXObjectBase* property = slot && slot->Kind() == RValueKind::Object ? slot->obj : nullptr;
    DisposeNow(ref);
    if (property) DisposeNow(property);
}

} // namespace

TEST(WeakRefObject, NewReferenceIsAnOrdinaryObjectWithAReadOnlyRefProperty) {
    auto* ref = new CWeakRef();
    EXPECT_EQ(ref->objectKind, kObjectKindWeakRef);
    EXPECT_STREQ(ref->className, "WeakRef");
    EXPECT_TRUE(ref->IsExtensible());
    EXPECT_GE(ref->tableIndex, 0);
    EXPECT_EQ(ref->target, nullptr);
    RValue* slot = ref->FindSlotByName("ref");
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot->Kind(), RValueKind::Object);
    EXPECT_EQ(slot->flags, 0u);
    EXPECT_EQ(slot->obj->objectKind, kObjectKindNativeProperty);
    EXPECT_EQ(Property_Owner(slot->obj), ref);
    EXPECT_EQ(Property_Getter(slot->obj), CWeakRef_GetRef);
    // Read-only shows as a missing setter; the slot's own flags stay 0.
    EXPECT_EQ(Property_Setter(slot->obj), nullptr);
    DisposeRef(ref);
}

TEST(WeakRefObject, RefReadsTheTargetWhileItLivesAndANullPointerAfterItIsFreed) {
    KXObjectBase* target = NewStruct();
    CWeakRef* ref = WeakRef_Create(target);
    EXPECT_EQ(target->weakCount, 1);
    RValue live = ReadRef(ref);
    ASSERT_EQ(live.Kind(), RValueKind::Object);
    EXPECT_EQ(live.obj, target);

    DisposeNow(target);
    EXPECT_EQ(ref->target, nullptr);
    RValue gone = ReadRef(ref);
    // A dead target reads as kind Pointer holding null, not as an Object with a null obj, so code
    // that checks the kind first never meets an Object without an object.
    EXPECT_EQ(gone.Kind(), RValueKind::Pointer);
    EXPECT_EQ(gone.ptr, nullptr);
    DisposeRef(ref);
}

std::string g_weakListFailure;
void RecordWeakListFailure(const char* text, int) {
    // The assignment copies the text, so it can be checked after the handler has returned. Because
    // the handler returns, WeakRef_Create carries on after the refusal and still gives back a
    // reference.
    g_weakListFailure = text;
}

TEST(WeakRefObject, AReferenceItsTargetCannotListReadsAsGone) {
    KXObjectBase* target = NewStruct();
    CWeakRef* listed = WeakRef_Create(target);
    ASSERT_EQ(target->weakCount, 1);
    // A list that claims 2^29 entries asks for 4 GiB more, which the memory
    // manager refuses; the one real entry is all that is read.
    const auto saved = MemoryManager::GetFailureHandler();
    MemoryManager::SetFailureHandler(RecordWeakListFailure);
    g_weakListFailure.clear();
    target->weakCount = 1 << 29;
    CWeakRef* refused = WeakRef_Create(target);
    // The true count has to be back before the target is freed, or the clearing would run far past
    // the single real entry.
    target->weakCount = 1;
    MemoryManager::SetFailureHandler(saved);
    EXPECT_NE(g_weakListFailure.find("Memory allocation failed"), std::string::npos);
    // A reference that is not listed would never be cleared, so keeping the target here would
    // leave a dangling pointer once the target is freed.
    EXPECT_EQ(refused->target, nullptr);
    RValue read = ReadRef(refused);
    EXPECT_EQ(read.Kind(), RValueKind::Pointer);
    EXPECT_EQ(read.ptr, nullptr);
    DisposeNow(target);
    EXPECT_EQ(listed->target, nullptr);
    DisposeRef(listed);
    DisposeRef(refused);
}

TEST(WeakRefObject, TwoReferencesAreBothClearedWhenTheTargetIsFreed) {
    KXObjectBase* target = NewStruct();
    CWeakRef* first = WeakRef_Create(target);
    CWeakRef* second = WeakRef_Create(target);
    ASSERT_EQ(target->weakCount, 2);
    // Both references are still alive here, as the clearing writes to each listed one.
    DisposeNow(target);
    EXPECT_EQ(first->target, nullptr);
    EXPECT_EQ(second->target, nullptr);
    DisposeRef(first);
    DisposeRef(second);
}

TEST(WeakRefObject, RemovingOneReferenceLeavesTheOtherListed) {
    KXObjectBase* target = NewStruct();
    CWeakRef* first = WeakRef_Create(target);
    CWeakRef* second = WeakRef_Create(target);
    CWeakRef* third = WeakRef_Create(target);
    // The list goes from [first, second, third] to [third, second]. Order is not kept, so an index
    // into weakRefs does not stay valid across a removal.
    target->RemoveWeakRef(first);
    ASSERT_EQ(target->weakCount, 2);
    // The last entry moves into the hole.
    EXPECT_EQ(target->weakRefs[0], third);
    EXPECT_EQ(target->weakRefs[1], second);
    target->RemoveWeakRef(first); // absent: nothing happens
    EXPECT_EQ(target->weakCount, 2);
    DisposeNow(target);
    EXPECT_EQ(second->target, nullptr);
    EXPECT_EQ(third->target, nullptr);
    EXPECT_EQ(first->target, target); // it was no longer listed
    // RemoveWeakRef changes only the target's list and leaves first->target as it was, so the
    // pointer now dangles; the check above compares it without following it. It is set to null
    // because freeing a reference takes it off its target's list, which would reach into the freed
    // target.
    first->target = nullptr;
    DisposeRef(first);
    DisposeRef(second);
    DisposeRef(third);
}

TEST(WeakRefObject, RetargetingLeavesTheOldTargetsList) {
    KXObjectBase* oldTarget = NewStruct();
    KXObjectBase* newTarget = NewStruct();
    CWeakRef* ref = WeakRef_Create(oldTarget);
    // SetTarget takes the reference off the old target's list. After AddWeakRef the new target
    // lists it exactly once, and that entry is what clears the pointer when newTarget is freed.
    ref->SetTarget(newTarget);
    newTarget->AddWeakRef(ref);
    EXPECT_EQ(oldTarget->weakCount, 0);
    EXPECT_EQ(newTarget->weakCount, 1);
    ref->SetTarget(newTarget); // same target: stays listed
    EXPECT_EQ(newTarget->weakCount, 1);
    // Had the old entry stayed, this would set ref->target to null although the new target lives.
    DisposeNow(oldTarget);
    EXPECT_EQ(ref->target, newTarget);
    DisposeNow(newTarget);
    DisposeRef(ref);
}

TEST(WeakRefObject, FreedReferenceLeavesItsTargetsList) {
    KXObjectBase* target = NewStruct();
    CWeakRef* ref = WeakRef_Create(target);
    CWeakRef* kept = WeakRef_Create(target);
    DisposeRef(ref);
    ASSERT_EQ(target->weakCount, 1);
    EXPECT_EQ(target->weakRefs[0], kept);
    DisposeNow(target); // must not touch the freed reference
    EXPECT_EQ(kept->target, nullptr);
    DisposeRef(kept);
}

TEST(WeakRefObject, IndexedReadReportsAndLeavesTheResultAlone) {
    KXObjectBase* target = NewStruct();
    CWeakRef* ref = WeakRef_Create(target);
    // INT32_MIN stands for no index, so any other value counts as indexing; even 0, tried next, is
    // refused.
    EXPECT_THROW(ReadRef(ref, 3), KXQVLException);
    try {
        ReadRef(ref, 0);
        ADD_FAILURE() << "index 0 was accepted";
    } catch (const KXQVLException& e) {
        EXPECT_STREQ(e.Message(), "trying to index a property which is not an array");
    }
    // While errors are suppressed, the same failure sets Error_Pending instead of throwing, and
    // the getter returns normally without writing a result. Both flags are global and are reset
    // below so that later tests start clean.
    Error_Suppressed = true;
    Error_Pending = false;
    RValue out = ReadRef(ref, 1);
    EXPECT_TRUE(Error_Pending);
    EXPECT_EQ(out.Kind(), RValueKind::Unset);
    Error_Suppressed = false;
    Error_Pending = false;
    DisposeNow(target);
    DisposeRef(ref);
}

TEST(WeakRefObject, WeakListGrowsOneEntryPerAddition) {
    KXObjectBase* target = NewStruct();
    CWeakRef* refs[5];
    for (int i = 0; i < 5; ++i) {
        refs[i] = WeakRef_Create(target);
        ASSERT_EQ(target->weakCount, i + 1);
        // The block may be larger than needed but never smaller: with 8-byte pointers the fifth
        // addition needs at least 40 bytes. The loop below then shows that growing kept the
        // earlier entries in order.
        EXPECT_GE(MemoryManager::BlockCapacity(target->weakRefs), sizeof(CWeakRef*) * size_t(i + 1));
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(target->weakRefs[i], refs[i]);
    DisposeNow(target);
    for (CWeakRef* ref : refs)
        DisposeRef(ref);
}
