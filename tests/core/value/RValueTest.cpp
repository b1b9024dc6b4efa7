/*
 * Checks how a value takes on, shares and gives up its payload, depending on its kind. Small
 * helpers build values from raw bits, arrays, strings or owned objects, and the array and raw-bit
 * helpers count no reference, so a test sets the counts it starts from. The tests then run
 * CopyFrom, Assign, AssignCString, Free or Clear and read back payload bits, kind, flags and
 * reference counts. Strings and owned objects are given back by explicit Free calls. The last
 * group repeats the main cases with extra bits set in the kind word.
 */
#include "core/value/RValue.h"

#include "core/object/KXObjectBase.h"

#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"
#include "core/value/RefCountedString.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The kind field is a raw 32-bit word that may also hold marks in its top byte, so tests store and
// compare it as a number, while Kind() gives the kind without the marks.
constexpr uint32_t KindWord(RValueKind kind) {
    return static_cast<uint32_t>(kind);
}

// Reads the first 8 bytes of the value, whatever its kind, so it relies on the payload standing at
// offset 0. memcpy avoids reading a union member other than the one last written.
uint64_t PayloadBits(const RValue& v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

void SetPayloadBits(RValue& v, uint64_t bits) {
    std::memcpy(static_cast<void*>(&v), &bits, sizeof bits);
}

// Sets the bits before flags and kind and touches no reference count. A String or Array built this
// way from a live pointer would be one holder more than the count says.
RValue MakeValue(RValueKind kind, uint64_t bits, uint32_t flags = 0) {
    RValue v;
    SetPayloadBits(v, bits);
    v.flags = flags;
    v.kind = KindWord(kind);
    return v;
}

// Does not raise array->refcount. Callers set the count themselves so that it includes this value.
RValue MakeArrayValue(RefDynamicArrayOfRValue* array) {
    RValue v;
    v.array = array;
    v.flags = 0;
    v.kind = KindWord(RValueKind::Array);
    return v;
}

// A string value holding the only reference of a new record.
RValue MakeStringValue(const char* text) {
    RValue v;
    // RValue_MakeString keeps the flags it finds, so they need a known value first.
    v.flags = 0;
    RValue_MakeString(&v, text);
    return v;
}

// The counter lives outside the object, so a test can still read it after the object is deleted.
struct CountedObject : RValueOwnedObject {
    explicit CountedObject(int* deletions) : deletions(deletions) {}
    ~CountedObject() override { ++*deletions; }
    int* deletions;
};

// Hands the object over to the value: with the owned flag set, Free deletes it. The flag belongs
// to this one value and does not travel to copies.
RValue MakeOwnedPointer(RValueOwnedObject* object) {
    RValue v;
    v.owned = object;
    v.flags = kRValueFlagOwnedPointer;
    v.kind = KindWord(RValueKind::Pointer);
    return v;
}

// ArrayOwner is a global that copies and releases of arrays read. Saving and restoring it keeps an
// owner set by one test from reaching the next.
class ValueArrayOwner : public ::testing::Test {
protected:
    void SetUp() override { m_saved = ArrayOwner; }
    void TearDown() override { ArrayOwner = m_saved; }
    int64_t m_saved = 0;
};

TEST(ValueInit, InitUnsetZeroesPayloadAndFlags) {
    // Payload and flags both start nonzero, so a field that was left alone would show.
    RValue v = MakeValue(RValueKind::Real, 0x4045000000000000ull, 7);
    EXPECT_EQ(RValue_InitUnset(&v), &v);
    EXPECT_EQ(PayloadBits(v), 0u);
    EXPECT_EQ(v.flags, 0u);
    // Unset fills the low 24 bits and leaves bits 24 to 31 clear, so a fresh value carries no
    // container mark.
    EXPECT_EQ(v.kind, 0xffffffu);
    EXPECT_EQ(v.Kind(), RValueKind::Unset);
}

// Kinds whose 8 payload bytes travel whole.
class ValueCopyWholePayload : public ::testing::TestWithParam<RValueKind> {};

TEST_P(ValueCopyWholePayload, CopiesAllEightBytesKindAndAttributes) {
    // The two halves differ and the top bit is set, so a copy of only 32 bits, or one with sign
    // extension, would give other bits.
    const uint64_t bits = 0x8123456789abcdefull;
    RValue source = MakeValue(GetParam(), bits, kRValueFlagEnumerable | kRValueFlagWritable);
    RValue destination = MakeValue(RValueKind::Real, 0);
    destination.CopyFrom(&source);
    EXPECT_EQ(PayloadBits(destination), bits);
    EXPECT_EQ(destination.kind, KindWord(GetParam()));
    EXPECT_EQ(destination.flags, kRValueFlagEnumerable | kRValueFlagWritable);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ValueCopyWholePayload,
                         ::testing::Values(RValueKind::Real, RValueKind::Undefined, RValueKind::Int64,
                                           RValueKind::Bool, RValueKind::Pointer, RValueKind::Iterator));

// Kinds that carry no payload: the destination's bytes stay as they were.
class ValueCopyNoPayload : public ::testing::TestWithParam<RValueKind> {};

// The source payload is all ones and the destination has eight different bytes, so even one copied
// byte would show. Kind and flags still come from the source.
TEST_P(ValueCopyNoPayload, LeavesDestinationPayloadBytes) {
    const uint64_t before = 0x0102030405060708ull;
    RValue source = MakeValue(GetParam(), 0xffffffffffffffffull, kRValueFlagConfigurable);
    RValue destination = MakeValue(RValueKind::Int64, before);
    destination.CopyFrom(&source);
    EXPECT_EQ(PayloadBits(destination), before);
    EXPECT_EQ(destination.Kind(), GetParam());
    EXPECT_EQ(destination.flags, kRValueFlagConfigurable);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ValueCopyNoPayload,
                         ::testing::Values(RValueKind::Vec3, RValueKind::Vec4, RValueKind::Matrix,
                                           RValueKind::Accessor, RValueKind::Null, RValueKind::Unset));

// An Int32 copy writes only the low four bytes. The slot goes from 0x1122334455667788 to
// 0x11223344fffffffb, and the source's high word 0xaaaaaaaa stays behind. Code that reads all 8
// bytes after such a copy sees a mixed number.
TEST(ValueCopy, Int32OverInt64KeepsTheHighWord) {
    RValue slot = MakeValue(RValueKind::Int64, 0x1122334455667788ull);
    RValue source = MakeValue(RValueKind::Int32, 0xaaaaaaaafffffffbull); // -5 in the low word
    slot.CopyFrom(&source);
    EXPECT_EQ(slot.Kind(), RValueKind::Int32);
    EXPECT_EQ(slot.i32, -5);
    EXPECT_EQ(PayloadBits(slot) >> 32, 0x11223344u);
}

TEST(ValueCopy, Int32AssignedOverInt64KeepsTheHighWord) {
    RValue slot = MakeValue(RValueKind::Int64, 0x1122334455667788ull);
    RValue source = MakeValue(RValueKind::Int32, 7);
    // Assign has the same partial write as CopyFrom: releasing the old Int64 does not clear its
    // high word.
    slot.Assign(&source);
    EXPECT_EQ(slot.i32, 7);
    EXPECT_EQ(PayloadBits(slot) >> 32, 0x11223344u);
}

// The count goes 1, 2, 1 while both values point at one record. Free also nulls the pointer of the
// value it releases, and the final a.Free() gives up the last reference.
TEST(ValueCopy, StringSharesTheRecordAndCountsIt) {
    RValue a = MakeStringValue("shared");
    RValue b = MakeValue(RValueKind::Undefined, 0);
    b.CopyFrom(&a);
    EXPECT_EQ(b.str, a.str);
    EXPECT_EQ(a.str->RefCount(), 2);
    b.Free();
    EXPECT_EQ(b.str, nullptr);
    EXPECT_EQ(a.str->RefCount(), 1);
    a.Free();
}

TEST(ValueCopy, ObjectCopiesThePointerWithARootOnTheStack) {
    KXObjectBase container(0, RValueKind::Unset);
    KXObjectBase object(0, RValueKind::Unset);
    // The root is on the stack while CopyFrom runs, and it is popped before the local container
    // goes out of scope.
    GC_PushRoot(&container);
    RValue source = MakeValue(RValueKind::Object, 0);
    source.obj = &object;
    RValue destination = MakeValue(RValueKind::Real, 0);
    destination.CopyFrom(&source);
    GC_PopRoots(1);
    EXPECT_EQ(destination.obj, source.obj);
    EXPECT_EQ(destination.Kind(), RValueKind::Object);
}

TEST_F(ValueArrayOwner, ArrayCopyCountsAndGivesAnUnownedArrayTheCurrentOwner) {
    // Both halves of the owner are nonzero, so a 32-bit store would fail the check. The zeroed
    // array has owner 0, which counts as unowned; the copy fills it in and raises the count from 1
    // to 2.
    ArrayOwner = 0x1234567800000001ll;
    RefDynamicArrayOfRValue array{};
    array.refcount = 1;
    RValue source = MakeArrayValue(&array);
    RValue destination = MakeValue(RValueKind::Real, 0);
    destination.CopyFrom(&source);
    EXPECT_EQ(destination.array, &array);
    EXPECT_EQ(array.refcount, 2);
    EXPECT_EQ(array.owner, 0x1234567800000001ll);
}

TEST_F(ValueArrayOwner, ArrayCopyKeepsAnExistingOwner) {
    // The current owner 99 differs from the array's 42, so an overwrite would be seen. Only an
    // owner of 0 is replaced.
    ArrayOwner = 99;
    RefDynamicArrayOfRValue array{};
    array.refcount = 1;
    array.owner = 42;
    RValue source = MakeArrayValue(&array);
    RValue destination = MakeValue(RValueKind::Real, 0);
    destination.CopyFrom(&source);
    EXPECT_EQ(array.owner, 42);
}

// The null pointer after the release pins a listed departure.
TEST_F(ValueArrayOwner, ArrayFreeDropsOneCountAndGivesAnOwner) {
    ArrayOwner = 7;
    RefDynamicArrayOfRValue array{};
    // Two counts leave one after the release, so the local array is not torn down by it.
    array.refcount = 2;
    RValue v = MakeArrayValue(&array);
    v.Free();
    EXPECT_EQ(array.refcount, 1);
    EXPECT_EQ(array.owner, 7);
    EXPECT_EQ(v.array, nullptr);
    v.Free(); // a second release finds nothing to drop
    EXPECT_EQ(array.refcount, 1);
}

TEST(ValueCopy, NullArrayAndNullStringCopyAsNull) {
    RValue nullArray = MakeArrayValue(nullptr);
    RValue nullString = MakeValue(RValueKind::String, 0);
    // The destinations start with payload 5, so a null result proves that the null was written and
    // not merely left there.
    RValue d1 = MakeValue(RValueKind::Real, 5), d2 = MakeValue(RValueKind::Real, 5);
    d1.CopyFrom(&nullArray);
    d2.CopyFrom(&nullString);
    EXPECT_EQ(d1.array, nullptr);
    EXPECT_EQ(d2.str, nullptr);
}

TEST(ValueFree, StringWithNullRecordDoesNothing) {
    RValue v = MakeValue(RValueKind::String, 0, kRValueFlagWritable);
    // Free acts on the payload and leaves kind and flags as they are. Clear is the call that
    // resets them.
    v.Free();
    EXPECT_EQ(v.str, nullptr);
    EXPECT_EQ(v.Kind(), RValueKind::String);
    EXPECT_EQ(v.flags, kRValueFlagWritable);
}

// Kind Pointer alone gives no ownership; without the flag the value just carries an address. The
// object here is a local, so a delete would hit memory that did not come from new.
TEST(ValueFree, PointerWithoutOwnedFlagIsNeverDeleted) {
    int deletions = 0;
    CountedObject object(&deletions);
    RValue v = MakeValue(RValueKind::Pointer, 0);
    v.ptr = static_cast<RValueOwnedObject*>(&object);
    v.Free();
    v.Clear();
    EXPECT_EQ(deletions, 0);
}

TEST(ValueFree, ClearReleasesAndLeavesUndefined) {
    RValue keeper = MakeStringValue("text");
    RValue v = MakeValue(RValueKind::Undefined, 0);
    v.CopyFrom(&keeper);
    v.flags = kRValueFlagEnumerable;
    // Clear drops the reference as Free does, here from 2 to 1, and then also zeroes payload and
    // flags and sets the kind to Undefined.
    v.Clear();
    EXPECT_EQ(keeper.str->RefCount(), 1);
    EXPECT_EQ(v.Kind(), RValueKind::Undefined);
    EXPECT_EQ(v.flags, 0u);
    EXPECT_EQ(PayloadBits(v), 0u);
    keeper.Free();
}

// Pins a listed departure: copies drop the owned flag, and a released owner
// keeps a null pointer.
TEST(ValueOwnedPointer, DeletedExactlyOnceAcrossCopies) {
    int deletions = 0;
    RValue original = MakeOwnedPointer(new CountedObject(&deletions));
    RValue copy1 = MakeValue(RValueKind::Undefined, 0), copy2 = MakeValue(RValueKind::Undefined, 0);
    copy1.CopyFrom(&original);
    copy2.Assign(&copy1);
    // The copies keep the address without owning it, so they must not be followed once
    // original.Free() has deleted the object.
    EXPECT_EQ(copy1.ptr, original.ptr);
    EXPECT_EQ(copy1.flags & kRValueFlagOwnedPointer, 0u);
    EXPECT_EQ(copy2.flags & kRValueFlagOwnedPointer, 0u);
    copy1.Free();
    copy2.Free();
    EXPECT_EQ(deletions, 0);
    original.Free();
    EXPECT_EQ(deletions, 1);
    original.Free(); // the pointer is gone, so a second release deletes nothing
    EXPECT_EQ(deletions, 1);
}

TEST(ValueAssignCString, OverOwnedPointerDeletesTheObjectOnce) {
    int deletions = 0;
    RValue v = MakeOwnedPointer(new CountedObject(&deletions));
    // The old object is deleted and the flags are reset. A leftover owned flag would describe an
    // object that is gone, and the later v.Free() must release just the string.
    v.AssignCString("after");
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(v.Kind(), RValueKind::String);
    EXPECT_EQ(v.flags, 0u);
    EXPECT_STREQ(v.str->Text(), "after");
    v.Free();
    EXPECT_EQ(deletions, 1);
}

TEST(ValueAssignCString, OverArrayDropsOneCount) {
    RefDynamicArrayOfRValue array{};
    array.refcount = 3;
    array.owner = 1;
    RValue v = MakeArrayValue(&array);
    // The array's count goes from 3 to 2 here. The later v.Free() releases the new string and
    // leaves the array at 2, as the value no longer refers to it.
    v.AssignCString("x");
    EXPECT_EQ(array.refcount, 2);
    EXPECT_EQ(v.Kind(), RValueKind::String);
    v.Free();
    EXPECT_EQ(array.refcount, 2);
}

TEST(ValueAssignCString, TextFromTheValuesOwnRecordSurvives) {
    RValue v = MakeStringValue("own text");
    // The argument points into memory held by the value's single reference, so the text has to be
    // copied before the old record is released.
    v.AssignCString(v.str->RawText()); // the old record dies with this assignment
    EXPECT_STREQ(v.str->Text(), "own text");
    EXPECT_EQ(v.str->RefCount(), 1);
    v.Free();
}

// Null text still gives a record, not a null str. RawText() shows the null, while Text() turns it
// into an empty string that can be read directly.
TEST(ValueAssignCString, NullTextGivesAnEmptyRecord) {
    RValue v = MakeValue(RValueKind::Real, 0, kRValueFlagEnumerable);
    RValue_SetString(&v, nullptr);
    ASSERT_NE(v.str, nullptr);
    EXPECT_EQ(v.str->RawText(), nullptr);
    EXPECT_EQ(v.str->Length(), 0);
    EXPECT_STREQ(v.str->Text(), "");
    EXPECT_EQ(v.flags, 0u);
    v.Free();
}

// Each part has its own hazard: releasing first would end a string or array with count 1, or
// delete the owned object, and the copy rule would strip the owned flag.
TEST(ValueAssign, SelfAssignmentChangesNothing) {
    RValue s = MakeStringValue("self");
    s.flags = kRValueFlagWritable;
    s.Assign(&s);
    EXPECT_EQ(s.str->RefCount(), 1);
    EXPECT_EQ(s.flags, kRValueFlagWritable);
    EXPECT_STREQ(s.str->Text(), "self");
    s.Free();

    RefDynamicArrayOfRValue array{};
    array.refcount = 1;
    RValue a = MakeArrayValue(&array);
    a.Assign(&a);
    EXPECT_EQ(array.refcount, 1);
    EXPECT_EQ(a.array, &array);

    int deletions = 0;
    RValue p = MakeOwnedPointer(new CountedObject(&deletions));
    p.Assign(&p);
    EXPECT_EQ(deletions, 0);
    EXPECT_NE(p.flags & kRValueFlagOwnedPointer, 0u);
    p.Free();
    EXPECT_EQ(deletions, 1);
}

// Here two different values share one array, so comparing value addresses is not enough. The gain
// and the loss of one count must cancel out, leaving 2.
TEST(ValueAssign, SameArrayOverItselfKeepsTheCount) {
    RefDynamicArrayOfRValue array{};
    array.refcount = 1;
    RValue a = MakeArrayValue(&array);
    RValue b = MakeValue(RValueKind::Undefined, 0);
    b.CopyFrom(&a);
    ASSERT_EQ(array.refcount, 2);
    b.Assign(&a);
    EXPECT_EQ(array.refcount, 2);
    EXPECT_EQ(b.array, &array);
}

TEST(ValueAssign, ReplacesAStringWithAnother) {
    RValue a = MakeStringValue("a");
    RValue b = MakeStringValue("b");
    RefCountedString* oldB = b.str;
    // This third holder keeps the old record alive, so its count can be read after b lets go of
    // it: 1, then 2, then 1 again.
    RValue keepOldB = MakeValue(RValueKind::Undefined, 0);
    keepOldB.CopyFrom(&b);
    b.Assign(&a);
    EXPECT_EQ(b.str, a.str);
    EXPECT_EQ(a.str->RefCount(), 2);
    EXPECT_EQ(oldB->RefCount(), 1);
    a.Free();
    b.Free();
    keepOldB.Free();
}

// An owned object whose only member holds the last reference of a string.
struct ObjectHoldingValue : RValueOwnedObject {
    explicit ObjectHoldingValue(const char* text) { member = MakeStringValue(text); }
    // Giving up the member's reference here is what makes the string die with its holder, unless
    // someone else took a reference first.
    ~ObjectHoldingValue() override { member.Free(); }
    RValue member;
};

// The source value lies inside the object that the assignment deletes. The string must gain v's
// reference before the delete: its count goes 1, 2, then back to 1 when the holder's destructor
// frees the member. Afterwards holder is dangling.
TEST(ValueAssign, SourceInsideTheReleasedObjectSurvives) {
    auto* holder = new ObjectHoldingValue("inner");
    RValue v = MakeOwnedPointer(holder);
    v.Assign(&holder->member); // deleting the holder releases the source's string
    EXPECT_EQ(v.Kind(), RValueKind::String);
    EXPECT_STREQ(v.str->Text(), "inner");
    EXPECT_EQ(v.str->RefCount(), 1);
    v.Free();
}

// RValue_MakeString is for values whose payload means nothing yet. It releases nothing, as
// following the garbage payload would crash, so calling it on a live string would lose that
// reference. Unlike AssignCString, it also keeps the flags.
TEST(ValueStringRecord, MakeStringIgnoresTheOldPayloadAndKeepsFlags) {
    RValue v = MakeValue(RValueKind::String, 0xdeadbeefull, kRValueFlagConfigurable); // garbage payload
    RValue_MakeString(&v, "made");
    EXPECT_EQ(v.Kind(), RValueKind::String);
    EXPECT_EQ(v.flags, kRValueFlagConfigurable);
    EXPECT_STREQ(v.str->Text(), "made");
    EXPECT_EQ(v.str->RefCount(), 1);
    v.Free();
}

// Container marks in bits 24..31 do not change what a value is.
class ValueHighKindBits : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ValueHighKindBits, StringBehavesAsItsLowKind) {
    RValue a = MakeStringValue("marked");
    a.kind |= GetParam();
    EXPECT_EQ(a.Kind(), RValueKind::String);
    RValue b = MakeValue(RValueKind::Undefined, 0);
    b.CopyFrom(&a);
    // The mark is copied along with the kind, although it plays no part in choosing how the
    // payload is copied or released.
    EXPECT_EQ(b.kind, a.kind);
    EXPECT_EQ(b.str, a.str);
    EXPECT_EQ(a.str->RefCount(), 2);
    b.Free();
    EXPECT_EQ(b.str, nullptr);
    EXPECT_EQ(a.str->RefCount(), 1);
    a.Free();
}

TEST_P(ValueHighKindBits, ArrayBehavesAsItsLowKind) {
    RefDynamicArrayOfRValue array{};
    array.refcount = 1;
    RValue a = MakeArrayValue(&array);
    a.kind |= GetParam();
    RValue b = MakeValue(RValueKind::Undefined, 0);
    b.CopyFrom(&a);
    EXPECT_EQ(array.refcount, 2);
    b.Free();
    // The value a still accounts for this last count. It is not freed because the array is a
    // local.
    EXPECT_EQ(array.refcount, 1);
}

TEST_P(ValueHighKindBits, Int32AndOwnedPointerBehaveAsTheirLowKinds) {
    RValue slot = MakeValue(RValueKind::Int64, 0x1122334455667788ull);
    RValue i = MakeValue(RValueKind::Int32, 0x99999999000000ffull);
    i.kind |= GetParam();
    slot.CopyFrom(&i);
    // The low word 0x000000ff comes from the source and the high word 0x11223344 stays from the
    // slot, just as for an unmarked Int32.
    EXPECT_EQ(PayloadBits(slot), 0x11223344000000ffull);

    int deletions = 0;
    RValue p = MakeOwnedPointer(new CountedObject(&deletions));
    p.kind |= GetParam();
    p.AssignCString("gone");
    EXPECT_EQ(deletions, 1);
    p.Free();
}

// If the raw kind word chose the copy, a marked Vec3 would match no known kind and might be copied
// whole, replacing 0x55 with all ones.
TEST_P(ValueHighKindBits, NoPayloadKindStaysWithoutPayload) {
    RValue source = MakeValue(RValueKind::Vec3, 0xffffffffffffffffull);
    source.kind |= GetParam();
    RValue destination = MakeValue(RValueKind::Real, 0x55);
    destination.CopyFrom(&source);
    EXPECT_EQ(PayloadBits(destination), 0x55u);
}

// The marks are bit 31 alone, bit 30 alone, and all of bits 24 to 31 together.
INSTANTIATE_TEST_SUITE_P(Marks, ValueHighKindBits, ::testing::Values(0x80000000u, 0x40000000u, 0xff000000u));

} // namespace
