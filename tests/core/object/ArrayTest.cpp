/*
 * Tests the reference-counted array behind script array values: its creation and destruction,
 * growth on write, cloning, and the errors raised by misuse. The fixture saves the globals that
 * the array code reads (the current owner, the error flags and the collector's global object),
 * sets known values, and puts the old ones back. A test builds an array, wraps it in a value, and
 * hands both to the fixture, which frees values before arrays. Stores go through
 * RefArray_SetElement and element access through ArrayElement. A refused access throws, or with
 * Error_Suppressed set raises Error_Pending and carries on; a negative store only fills
 * ArrayIndexErrorRecord.
 */
#include "core/object/Array.h"

#include "core/support/ObjectTestSupport.h"

#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/object/KXObjectBase.h"
#include "core/value/RValue.h"
#include "core/value/RefCountedString.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using objtest::Real;

// The returned value holds the string's one reference. Tests hand it to Keep, so a count of 1
// later means that only the test still holds the string.
RValue StringValue(const char* text) {
    RValue v;
    v.flags = 0;
    RValue_MakeString(&v, text);
    return v;
}

// Takes over a reference the array already has and does not raise the count: an array with
// refcount 1 still has 1 after wrapping. A further counted holder has to be made with CopyFrom.
RValue ArrayValue(RefDynamicArrayOfRValue* array) {
    RValue v;
    v.array = array;
    v.flags = 0;
    v.kind = static_cast<uint32_t>(RValueKind::Array);
    return v;
}

// The integer view of the payload is compared as well, because real == 0.0 alone would also accept
// -0.0, whose bits are not all zero.
bool IsRealZero(const RValue& v) {
    return v.Kind() == RValueKind::Real && v.real == 0.0 && v.flags == 0 && v.i64 == 0;
}

// The text a report carried, whichever form the exception's value takes.
std::string ReportedText(const KXQVLException& e) {
    const RValue& v = e.value;
    if (v.Kind() == RValueKind::String && v.str) return v.str->Text();
    if (v.Kind() == RValueKind::Object && v.obj) {
        // Both tests on the slot are needed: the lookup gives null for a name nobody registered,
        // but for a registered name the object lacks it gives a slot of the default kind, which
        // holds no string.
        RValue* message = v.obj->FindSlotByName("message");
        if (message && message->Kind() == RValueKind::String && message->str) return message->str->Text();
    }
    // Returned in place of a null text, so that a substring expectation fails with readable
    // output.
    return "<no text>";
}

// Arrays made by a test are deleted at its end; values the test keeps are
// released first. The collector is not asked: these tests own their arrays.
class ArrayFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedOwner = ArrayOwner;
        m_savedSuppressed = Error_Suppressed;
        m_savedPending = Error_Pending;
        m_savedGlobal = GC_GlobalObject();
        // A global object is made only when none is installed. A non-null m_global later tells
        // TearDown that this fixture put it there and has to take it away.
        if (!m_savedGlobal) {
            m_global = new RefDynamicArrayOfRValue(); // any collected object names the holder
            GC_SetGlobalObject(m_global);
        }
        // Zero means no owner, so a test that cares about ownership sets its own number and can
        // tell it from the starting state.
        ArrayOwner = 0;
        Error_Suppressed = false;
        Error_Pending = false;
        // Cleared for each test, so that a failure recorded by an earlier one cannot satisfy a
        // check here.
        ArrayIndexErrorRecord = {0, 0, 0, 0, -1};
    }

    void TearDown() override {
        // Values go first because freeing one that holds an array lowers that array's count, which
        // must still be readable. The array objects themselves have to survive this step, since
        // the loops below walk them.
        for (RValue* v : m_values)
            v->Free();
        // Array elements referencing tracked arrays are dropped without a
        // count change: the arrays they name die here anyway.
        for (RefDynamicArrayOfRValue* a : m_arrays)
            for (int i = 0; i < a->length; ++i)
                if (a->items[i].Kind() == RValueKind::Array) RValue_InitUnset(&a->items[i]);
        // A second loop, begun only after each array has had its array elements unset: the
        // destructor releases elements, and an element could otherwise name an array deleted a
        // moment earlier.
        for (RefDynamicArrayOfRValue* a : m_arrays)
            delete a;
        // The global pointer is put back before the delete, so the collector is never left naming
        // a deleted object. The saved pointer is null in this branch.
        if (m_global) {
            GC_SetGlobalObject(m_savedGlobal);
            delete m_global;
        }
        ArrayOwner = m_savedOwner;
        Error_Suppressed = m_savedSuppressed;
        Error_Pending = m_savedPending;
    }

    // A value released at the end of the test.
    RValue* Keep(RValue value) {
        // Each value gets its own heap cell, so the pointer handed to the test stays good when
        // later calls make the vectors grow. Keep takes over the reference the value carries; it
        // adds none.
        m_storage.push_back(std::make_unique<RValue>(value));
        m_values.push_back(m_storage.back().get());
        return m_values.back();
    }
    RefDynamicArrayOfRValue* Track(RefDynamicArrayOfRValue* array) {
        // An array may be offered twice, first by MakeArray and then by ArrayOf. A second entry
        // would make TearDown delete it twice. Null is passed through without being recorded.
        for (RefDynamicArrayOfRValue* a : m_arrays)
            if (a == array) return array;
        if (array) m_arrays.push_back(array);
        return array;
    }
    // An array of reals with the given refcount and owner.
    RefDynamicArrayOfRValue* MakeArray(std::vector<double> reals, int refcount, int64_t owner) {
        RefDynamicArrayOfRValue* a = Track(RefArray_Create());
        // A new array has length 0, so growing by the list's size makes exactly those elements
        // writable. An empty list asks for Grow(0), which has to succeed too.
        EXPECT_TRUE(a->Grow(static_cast<int64_t>(reals.size())));
        for (size_t i = 0; i < reals.size(); ++i)
            a->items[i] = Real(reals[i]);
        // Set by hand after the elements are in place. A test can thus start from any state, such
        // as refcount 3 with owner 4, without making real holders.
        a->refcount = refcount;
        a->owner = owner;
        return a;
    }
    // Tracks whatever array the value holds now.
    RefDynamicArrayOfRValue* ArrayOf(const RValue* v) {
        // EXPECT does not end the function, so the kind is tested again below before the payload
        // is read as an array pointer.
        EXPECT_EQ(v->Kind(), RValueKind::Array);
        return Track(v->Kind() == RValueKind::Array ? v->array : nullptr);
    }

private:
    // Owns the cells that m_values points to; both vectors grow together in Keep.
    std::vector<std::unique_ptr<RValue>> m_storage;
    std::vector<RValue*> m_values;
    // Holds each array once; TearDown deletes every entry, so an array the test deletes itself
    // must not be put in here.
    std::vector<RefDynamicArrayOfRValue*> m_arrays;
    RefDynamicArrayOfRValue* m_global = nullptr;
    KXObjectBase* m_savedGlobal = nullptr;
    int64_t m_savedOwner = 0;
    bool m_savedSuppressed = false;
    bool m_savedPending = false;
};

// --- The object ------------------------------------------------------------

using ArrayObject = ArrayFixture;

TEST_F(ArrayObject, CreateGivesAnEmptyRegisteredArrayOfKind5WithOneReference) {
    // A non-zero current owner shows that creation does not take it: the owner stays 0 until a
    // later access or store assigns one.
    ArrayOwner = 77;
    RefDynamicArrayOfRValue* a = Track(RefArray_Create());
    EXPECT_EQ(a->objectKind, 5);
    EXPECT_EQ(a->refcount, 1);
    EXPECT_EQ(a->owner, 0);
    EXPECT_EQ(a->length, 0);
    EXPECT_EQ(a->items, nullptr);
    EXPECT_EQ(a->arrayFlags, 0u);
    EXPECT_EQ(a->arrayPrintStamp, 0);
    // Being registered means having an index in the collector's table; an unregistered object has
    // a negative one.
    EXPECT_GE(a->tableIndex, 0);
}

// Both inner values start with one reference, rise to 2 when copied into the outer array, and must
// be back at 1 after the delete.
TEST_F(ArrayObject, DestructorReleasesEveryElement) {
    RValue* s = Keep(StringValue("kept"));
    RefDynamicArrayOfRValue* inner = MakeArray({1}, 1, 5);
    // Not tracked, because this test deletes the array itself.
    RefDynamicArrayOfRValue* outer = RefArray_Create();
    ASSERT_TRUE(outer->Grow(2));
    outer->items[0].CopyFrom(s);
    // Keep receives the reference MakeArray created, and CopyFrom adds the second one for the
    // outer array.
    outer->items[1].CopyFrom(Keep(ArrayValue(inner)));
    ASSERT_EQ(s->str->RefCount(), 2);
    ASSERT_EQ(inner->refcount, 2);
    delete outer;
    EXPECT_EQ(s->str->RefCount(), 1);
    EXPECT_EQ(inner->refcount, 1);
}

TEST_F(ArrayObject, ElementsAnArrayGrowsIntoAreRealZeroEvenOverDirtyMemory) {
    // Eight elements guarantee a block with room for at least eight, so growing from 2 to 6 below
    // needs no new block. The old sevens at 2 to 5 must then be cleared by Grow itself.
    RefDynamicArrayOfRValue* a = MakeArray({7, 7, 7, 7, 7, 7, 7, 7}, 1, 0);
    // A truncation that leaves stale elements in the block, as a built-in
    // shortening the array would.
    a->length = 2;
    ASSERT_TRUE(a->Grow(6));
    EXPECT_EQ(a->items[1].real, 7.0);
    for (int i = 2; i < 6; ++i)
        EXPECT_TRUE(IsRealZero(a->items[i])) << i;

    // A block put in by other code, uncleared: its capacity is asked of the
    // manager and the bytes past the length are cleared on growth.
    RefDynamicArrayOfRValue* b = Track(RefArray_Create());
    // Room for 20 elements: Grow(10) fits and must keep the block, while Grow(300) does not fit
    // and must move to a larger one.
    constexpr size_t kBytes = 20 * sizeof(RValue);
    b->items = static_cast<RValue*>(MemoryManager::Alloc(kBytes, __FILE__, __LINE__, false));
    ASSERT_NE(b->items, nullptr);
    // The fill pattern makes a slot that Grow forgot to clear fail the zero check, whatever the
    // allocator handed out.
    std::memset(static_cast<void*>(b->items), 0xAB, kBytes);
    b->items[0] = Real(1);
    b->items[1] = Real(2);
    b->length = 2;
    RValue* block = b->items;
    ASSERT_TRUE(b->Grow(10));
    // The same address shows that Grow found the spare room in a block it had not allocated
    // itself.
    EXPECT_EQ(b->items, block);
    for (int i = 2; i < 10; ++i)
        EXPECT_TRUE(IsRealZero(b->items[i])) << i;
    ASSERT_TRUE(b->Grow(300));
    // Elements below the old length have to be carried over to the larger block.
    EXPECT_EQ(b->items[1].real, 2.0);
    for (int i = 2; i < 300; ++i)
        ASSERT_TRUE(IsRealZero(b->items[i])) << i;
}

// Reports its destruction through a counter that belongs to the test and has to outlive the
// object. The test can then tell a postponed deletion (0) from a completed one (1).
struct CountedObject : RValueOwnedObject {
    explicit CountedObject(int* deletions) : deletions(deletions) {}
    ~CountedObject() override { ++*deletions; }
    int* deletions;
};

TEST_F(ArrayObject, FreeOnTheCollectorThreadLeavesEveryReleaseToTheMainThread) {
    RValue* text = Keep(StringValue("deferred"));
    RefDynamicArrayOfRValue* inner = MakeArray({1}, 1, 3);
    int deletions = 0;
    RefDynamicArrayOfRValue* a = RefArray_Create();
    // Index 0 and the untouched index 4 hold plain numbers and need no release. Indexes 1 to 3
    // hold a string, an array and an owned object, which do.
    ASSERT_TRUE(a->Grow(5));
    a->items[0] = Real(1);
    a->items[1].CopyFrom(text);
    a->items[2].CopyFrom(Keep(ArrayValue(inner)));
    a->items[3].owned = new CountedObject(&deletions);
    // The flag makes the value the owner of the object: with it, freeing the value deletes the
    // object. The next test leaves it off, and the pointer is then not listed.
    a->items[3].flags = kRValueFlagOwnedPointer;
    a->items[3].kind = static_cast<uint32_t>(RValueKind::Pointer);
    // Read before the call so that the listed slots can be compared with the array's own elements.
    RValue* elements = a->items;

    GCDeferredFreeList list;
    a->FreeDeferred(false, &list);
    // Nothing released yet; the array waits with its block for the main thread.
    EXPECT_EQ(a->length, 0);
    EXPECT_EQ(text->str->RefCount(), 2);
    EXPECT_EQ(inner->refcount, 2);
    EXPECT_EQ(deletions, 0);
    // One entry each for the string, the inner array and the owned object; the two numbers are
    // left out.
    ASSERT_EQ(list.count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list.slots[i], &elements[i + 1]);
        EXPECT_EQ(list.releaseFlags[i], 0);
    }
    ASSERT_EQ(list.arrayCount, 1);
    EXPECT_EQ(list.arrays[0], a);

    // What the main thread does with the list: release each slot, then delete
    // the arrays.
    for (int i = list.count - 1; i >= 0; --i) {
        // The slot is unset after its release, so that it no longer names a value whose reference
        // has been given back.
        list.slots[i]->Free();
        RValue_InitUnset(list.slots[i]);
    }
    // The listed slots point into this array's block, so the array may go only after the last slot
    // has been released.
    delete list.arrays[0];
    EXPECT_EQ(text->str->RefCount(), 1);
    EXPECT_EQ(inner->refcount, 1);
    EXPECT_EQ(deletions, 1);
    // The list is a local one here, and its three buffers came from the memory manager, so the
    // test frees them by hand.
    MemoryManager::Free(list.slots);
    MemoryManager::Free(list.releaseFlags);
    MemoryManager::Free(list.arrays);
}

// The collector passes over runs of numbers at once: what it hands on must
// still be exactly the strings wherever they sit in a run, in order, and no
// pointer the array does not own.
TEST_F(ArrayObject, FreeOnTheCollectorThreadFindsEveryStringAmongNumbers) {
    struct Case {
        int length;
        std::vector<int> strings;
        int unownedPointer; // -1: none
    };
    // Strings sit at the first index, at the last one, and on both sides of index 8, in arrays
    // from 1 to 40 long. Two cases hold no string and must give an empty list.
    const std::vector<Case> cases = {
        {1, {0}, -1},     {7, {6}, -1},          {8, {}, 7},   {9, {8}, -1}, {9, {7, 8}, 0},
        {16, {0, 15}, 8}, {20, {3, 16, 19}, 17}, {40, {}, -1},
    };
    RValue* text = Keep(StringValue("among"));
    for (const Case& c : cases) {
        RefDynamicArrayOfRValue* a = RefArray_Create();
        ASSERT_TRUE(a->Grow(c.length));
        for (int i = 0; i < c.length; ++i)
            a->items[i] = Real(i);
        for (int i : c.strings)
            a->items[i].CopyFrom(text);
        // Flags 0 leave out the ownership mark, so the pointer must not be listed. With length 20,
        // strings at 3, 16 and 19 and a pointer at 17, the list holds three slots and skips 17.
        if (c.unownedPointer >= 0) {
            a->items[c.unownedPointer].ptr = a;
            a->items[c.unownedPointer].flags = 0;
            a->items[c.unownedPointer].kind = static_cast<uint32_t>(RValueKind::Pointer);
        }
        RValue* elements = a->items;
        GCDeferredFreeList list;
        a->FreeDeferred(false, &list);
        ASSERT_EQ(list.count, int(c.strings.size())) << c.length;
        for (size_t k = 0; k < c.strings.size(); ++k)
            EXPECT_EQ(list.slots[k], &elements[c.strings[k]]) << c.length << " " << k;
        for (int i = list.count - 1; i >= 0; --i) {
            list.slots[i]->Free();
            RValue_InitUnset(list.slots[i]);
        }
        // The number of arrays is taken from the list and not assumed, because the cases include
        // arrays that have nothing to release.
        for (int i = 0; i < list.arrayCount; ++i)
            delete list.arrays[i];
        // Each case must return every reference it took. The one with strings at 0 and 15 raises
        // the count to 3 and has to bring it back to 1 before the next case starts.
        EXPECT_EQ(text->str->RefCount(), 1) << c.length;
        MemoryManager::Free(list.slots);
        MemoryManager::Free(list.releaseFlags);
        MemoryManager::Free(list.arrays);
    }
}

TEST_F(ArrayObject, FreeWithoutAListDeletesTheArrayAndItsElements) {
    RValue* text = Keep(StringValue("gone"));
    // With no list to postpone to, FreeDeferred must act like Free: the string falls from 2
    // references to 1 before the call returns. The array is gone afterwards, so it is not tracked.
    for (bool deferredPath : {false, true}) {
        RefDynamicArrayOfRValue* a = RefArray_Create();
        ASSERT_TRUE(a->Grow(1));
        a->items[0].CopyFrom(text);
        ASSERT_EQ(text->str->RefCount(), 2);
        if (deferredPath)
            a->FreeDeferred(false, nullptr);
        else
            a->Free(false);
        EXPECT_EQ(text->str->RefCount(), 1) << deferredPath;
    }
}

// --- Writing grows the array -----------------------------------------------

using ArrayWrite = ArrayFixture;

// The length becomes index + 1, so 5 gives 6, and the skipped indexes 0 to 4 are filled with
// zeros.
TEST_F(ArrayWrite, WritingElement5OfAnEmptyArrayGivesLength6WithRealZeros) {
    RValue* v = Keep(ArrayValue(RefArray_Create()));
    RefDynamicArrayOfRValue* a = ArrayOf(v);
    RValue nine = Real(9);
    RefArray_SetElement(v, &nine, nullptr, 5);
    // The store grows the array object in place; the value must not be switched to another array,
    // or other holders would miss the write.
    ASSERT_EQ(v->array, a);
    ASSERT_EQ(a->length, 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(IsRealZero(a->items[i])) << i;
    EXPECT_EQ(a->items[5].real, 9.0);
}

TEST_F(ArrayWrite, UpwardFillKeepsTheLengthAtIndexPlusOne) {
    RValue* v = Keep(ArrayValue(RefArray_Create()));
    RefDynamicArrayOfRValue* a = ArrayOf(v);
    for (int i = 0; i < 1000; ++i) {
        RValue x = Real(i * 2.0);
        RefArray_SetElement(v, &x, nullptr, i);
        // Checked after every store: spare room that growth may reserve must not show up in the
        // length.
        ASSERT_EQ(a->length, i + 1);
    }
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(a->items[i].real, i * 2.0) << i;
}

// The source may be a pointer into the array being written, so growth can pull it away before it
// is read. The string case also checks that the copy is counted.
TEST_F(ArrayWrite, StoringAnElementIntoAHigherIndexOfTheSameArrayCopiesTheRightElement) {
    RValue* v = Keep(ArrayValue(MakeArray({10, 20, 30}, 1, 0)));
    RefDynamicArrayOfRValue* a = ArrayOf(v);
    RValue* text = Keep(StringValue("moved"));
    a->items[2].CopyFrom(text);
    // Index 500 moves the block: the source element must be read from the
    // new block, not the freed one.
    RefArray_SetElement(v, &a->items[1], nullptr, 500);
    ASSERT_EQ(a->length, 501);
    EXPECT_EQ(a->items[500].Kind(), RValueKind::Real);
    EXPECT_EQ(a->items[500].real, 20.0);
    RefArray_SetElement(v, &a->items[2], nullptr, 5000);
    ASSERT_EQ(a->items[5000].Kind(), RValueKind::String);
    EXPECT_EQ(a->items[5000].str, text->str);
    // Three holders: the kept value, index 2 and the new index 5000.
    EXPECT_EQ(text->str->RefCount(), 3);
    EXPECT_EQ(a->items[1].real, 20.0);
}

// The first string's count goes 1, 2, 1 as it is stored and then replaced, while the second rises
// to 2.
TEST_F(ArrayWrite, StoreReleasesTheOldElementAndCountsTheNewOne) {
    RValue* v = Keep(ArrayValue(MakeArray({0}, 1, 0)));
    RefDynamicArrayOfRValue* a = ArrayOf(v);
    RValue* first = Keep(StringValue("first"));
    RValue* second = Keep(StringValue("second"));
    RefArray_SetElement(v, first, nullptr, 0);
    EXPECT_EQ(first->str->RefCount(), 2);
    RefArray_SetElement(v, second, nullptr, 0);
    EXPECT_EQ(first->str->RefCount(), 1);
    EXPECT_EQ(second->str->RefCount(), 2);
    // Old and new element are the same slot, so a release without a matching count, or the
    // reverse, would show as 1 or 3.
    RefArray_SetElement(v, &a->items[0], nullptr, 0); // itself: nothing changes
    EXPECT_EQ(second->str->RefCount(), 2);
    EXPECT_STREQ(a->items[0].str->Text(), "second");
}

TEST_F(ArrayWrite, NegativeStoreRecordsTheFailureAndStoresNothing) {
    RValue* v = Keep(ArrayValue(MakeArray({1, 2, 3, 4}, 1, 0)));
    RefDynamicArrayOfRValue* a = ArrayOf(v);
    RValue x = Real(99);
    // A negative index does not throw here; the store returns normally and leaves the details in
    // the record. ArrayElement(-1), by contrast, reports an error.
    RefArray_SetElement(v, &x, nullptr, -3);
    EXPECT_EQ(ArrayIndexErrorRecord.failed, 1);
    EXPECT_EQ(ArrayIndexErrorRecord.index, -3);
    EXPECT_EQ(ArrayIndexErrorRecord.secondIndex, 0);
    EXPECT_EQ(ArrayIndexErrorRecord.length, 4);
    EXPECT_EQ(ArrayIndexErrorRecord.secondLength, -1);
    EXPECT_EQ(a->length, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(a->items[i].real, i + 1.0);
}

// --- Clone -----------------------------------------------------------------

using ArrayClone = ArrayFixture;

TEST_F(ArrayClone, CloneCountsElementsGivesUnownedInnerArraysTheOwnerAndDropsTheSource) {
    // A null source gives a null clone, so callers may pass one on unchecked.
    EXPECT_EQ(RefArray_Clone(nullptr, 1), nullptr);
    RefDynamicArrayOfRValue* inner = MakeArray({1}, 1, 0);
    RefDynamicArrayOfRValue* source = MakeArray({1, 2, 3}, 3, 4);
    // Assigned without counting, so the inner array's single reference is the source's own. The
    // clone's copy of the element then makes it 2.
    source->items[2] = ArrayValue(inner);
    // The current owner, 66, differs from the owner passed in, 55. The clone itself must take the
    // argument, and the unowned inner array the current one.
    ArrayOwner = 66;
    RefDynamicArrayOfRValue* clone = Track(RefArray_Clone(source, 55));
    // Cloning uses up one of the caller's references to the source: 3 becomes 2.
    EXPECT_EQ(source->refcount, 2);
    EXPECT_EQ(clone->refcount, 1);
    EXPECT_EQ(clone->owner, 55);
    ASSERT_EQ(clone->length, 3);
    EXPECT_EQ(clone->items[1].real, 2.0);
    EXPECT_EQ(clone->items[2].array, inner);
    EXPECT_EQ(inner->refcount, 2);
    EXPECT_EQ(inner->owner, 66);
    EXPECT_EQ(clone->objectKind, 5);

    RefDynamicArrayOfRValue* empty = MakeArray({}, 2, 4);
    RefDynamicArrayOfRValue* emptyClone = Track(RefArray_Clone(empty, 9));
    EXPECT_EQ(emptyClone->length, 0);
    // An empty source gives a clone without a block, yet one source reference is still dropped.
    EXPECT_EQ(emptyClone->items, nullptr);
    EXPECT_EQ(empty->refcount, 1);
}

// --- Errors ------------------------------------------------------------------

using ArrayErrors = ArrayFixture;

// One misuse, run by two tests: with errors thrown, and with errors suppressed. Only the second
// looks at the returned slot and at resultIsTheValue.
struct ErrorCase {
    const char* name;
    const char* message;
    // Runs the failing access on a fresh fixture value; returns its result.
    RValue* (*run)(RValue* value, RefDynamicArrayOfRValue* array);
    bool immutable;
    bool resultIsTheValue; // else a scratch undefined slot
};

const ErrorCase kErrorCases[] = {
    {"store to immutable", "Unable to write to immutable array",
     [](RValue* v, RefDynamicArrayOfRValue* a) {
         RValue x = Real(42);
         RefArray_SetElement(v, &x, nullptr, 1);
         // The store returns nothing, so the case hands back the element it aimed at. That slot
         // lies inside the array, which is why the scratch-slot checks skip this case by name.
         return &a->items[1];
     },
     true, false},
    {"index past the end", "index out of bounds request 7 maximum size is 3",
     [](RValue* v, RefDynamicArrayOfRValue*) { return v->ArrayElement(7); }, false, false},
    {"negative index", "index out of bounds request -1 maximum size is 3",
     [](RValue* v, RefDynamicArrayOfRValue*) { return v->ArrayElement(-1); }, false, false},
    {"index into a real", "trying to index variable that is not an array",
     [](RValue*, RefDynamicArrayOfRValue*) {
         // Static, because its address could be returned and must not dangle once the lambda has
         // ended.
         static RValue real;
         real = Real(3);
         RValue* result = real.ArrayElement(0);
         return result == &real ? static_cast<RValue*>(nullptr) : result;
     },
     false, true},
};

TEST_F(ArrayErrors, EachMisuseIsReportedWithItsMessage) {
    for (const ErrorCase& c : kErrorCases) {
        SCOPED_TRACE(c.name);
        RefDynamicArrayOfRValue* a = MakeArray({1, 2, 3}, 1, 0);
        if (c.immutable) a->arrayFlags |= kArrayFlagImmutable;
        RValue* v = Keep(ArrayValue(a));
        try {
            // Suppression is off here, so reaching the next line means that no error was thrown.
            c.run(v, a);
            ADD_FAILURE() << "no report";
        } catch (const KXQVLException& e) {
            EXPECT_THAT(ReportedText(e), ::testing::HasSubstr(c.message));
        }
        EXPECT_EQ(a->length, 3);
        EXPECT_EQ(a->items[1].real, 2.0);
    }
}

TEST_F(ArrayErrors, UnderSuppressionTheAccessGoesOnWithAScratchSlotOrTheValue) {
    Error_Suppressed = true;
    for (const ErrorCase& c : kErrorCases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that the flag checked below was raised by this access and not
        // by the one before.
        Error_Pending = false;
        RefDynamicArrayOfRValue* a = MakeArray({1, 2, 3}, 1, 0);
        if (c.immutable) a->arrayFlags |= kArrayFlagImmutable;
        RValue* v = Keep(ArrayValue(a));
        RValue* result = c.run(v, a);
        EXPECT_TRUE(Error_Pending);
        EXPECT_EQ(a->length, 3);
        EXPECT_EQ(a->items[1].real, 2.0); // an immutable array keeps its contents
        if (c.resultIsTheValue) {
            EXPECT_EQ(result, nullptr); // the case maps "the value itself" to null
        } else if (std::string(c.name) != "store to immutable") {
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->Kind(), RValueKind::Undefined);
            // The scratch slot is not part of any array.
            EXPECT_FALSE(result >= a->items && result < a->items + a->length);
            *result = Real(1); // writing through it is harmless
        }
    }
}

TEST_F(ArrayErrors, LengthBeyondTheCapIsReportedAndLeavesTheArrayAlone) {
    struct Case {
        const char* name;
        int index;
    };
    // An index equal to the cap needs one element more than the cap allows. For INT_MAX the needed
    // length, index + 1, no longer fits an int, so it must not wrap around and pass as small.
    const Case cases[] = {{"element store at the cap", kArrayMaxLength}, {"element store at INT_MAX", INT_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool suppressed : {false, true}) {
            Error_Suppressed = suppressed;
            Error_Pending = false;
            RValue* v = Keep(ArrayValue(MakeArray({1, 2}, 1, 0)));
            RefDynamicArrayOfRValue* a = ArrayOf(v);
            RValue x = Real(3);
            try {
                RefArray_SetElement(v, &x, nullptr, c.index);
                // Reached only when nothing was thrown, which is right in the suppressed round
                // alone; the handler below checks the opposite.
                EXPECT_TRUE(suppressed) << "no report";
                EXPECT_TRUE(Error_Pending);
            } catch (const KXQVLException& e) {
                EXPECT_FALSE(suppressed);
                EXPECT_THAT(ReportedText(e), ::testing::HasSubstr("Array length too large"));
            }
            EXPECT_EQ(a->length, 2);
        }
    }
    Error_Suppressed = false;
}

TEST_F(ArrayErrors, ALoweredCapRefusesGrowthPastItAndAllowsItUpToIt) {
    // Pins a departure: the message "elements requested, the limit is" is the runner's own.
    struct CapRestore {
        // Reads the cap when the guard is declared, before the test lowers it. The destructor
        // restores it even when a failed check or an exception leaves the test early.
        int32_t saved = Array_LengthCap();
        ~CapRestore() { Array_LengthCap() = saved; }
    } restore;
    Array_LengthCap() = 8;
    RValue* v = Keep(ArrayValue(MakeArray({1, 2}, 1, 0)));
    RefDynamicArrayOfRValue* a = ArrayOf(v);
    RValue x = Real(3);
    RefArray_SetElement(v, &x, nullptr, 7); // the eighth element: at the cap
    EXPECT_EQ(a->length, 8);
    EXPECT_EQ(a->items[7].real, 3.0);
    try {
        RefArray_SetElement(v, &x, nullptr, 8);
        ADD_FAILURE() << "no report";
    } catch (const KXQVLException& e) {
        // Index 8 needs 9 elements, one more than the cap of 8; the message names the count asked
        // for, not the index.
        EXPECT_THAT(ReportedText(e), ::testing::HasSubstr("9 elements requested, the limit is 8"));
    }
    EXPECT_EQ(a->length, 8);
}

TEST_F(ArrayErrors, ElementAccessOfCompiledCodeReturnsTheElementInBounds) {
    RValue* v = Keep(ArrayValue(MakeArray({3, 4, 5}, 1, 0)));
    // The result is the address of the element in the array's block, not a copy, so writing
    // through it changes the array.
    EXPECT_EQ(v->ArrayElement(0), &v->array->items[0]);
    EXPECT_EQ(v->ArrayElement(2)->real, 5.0);
}

// An array reached by element access with no owner yet takes the running
// code's, even when the index is refused; an owned array keeps its owner.
TEST_F(ArrayErrors, ElementAccessOfCompiledCodeGivesAnUnownedArrayTheCurrentOwner) {
    const struct {
        const char* label;
        int64_t owner;
        int index;
        int64_t ownerAfter;
    } cases[] = {
        {"unowned, in bounds", 0, 1, 41},
        {"unowned, index refused", 0, 9, 41},
        {"owned by another", 17, 1, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RefDynamicArrayOfRValue* a = MakeArray({3, 4, 5}, 1, c.owner);
        RValue* v = Keep(ArrayValue(a));
        ArrayOwner = 41;
        // Switched on just around the call, so that the refused index 9 returns instead of
        // throwing and the owner can still be checked.
        Error_Suppressed = true;
        v->ArrayElement(c.index);
        Error_Suppressed = false;
        // The refused row expects 41 as well, so the owner has to be set whether or not the index
        // passes the bounds check.
        EXPECT_EQ(a->owner, c.ownerAfter);
    }
}

} // namespace
