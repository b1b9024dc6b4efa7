/*
 * Checks the pointer and record arrays by changing their length or filling positions, then
 * comparing length, count, data pointer and elements. The pointer arrays differ in ownership: one
 * kind frees its elements, one leaves them to the caller, and one frees only blocks the memory
 * manager knows. Frees are observed through the manager's live heap block count, so those tests
 * compare it with a figure read earlier. The growable tests keep two numbers apart: the length is
 * the positions available, the count is the positions in use, which may include nulls.
 */
#include "core/memory/cARRAY.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Blocks above 512 bytes come from the heap path, whose live blocks the memory
// manager counts, so frees can be observed.
constexpr size_t kHeapBlock = 1000;

void* NewBlock() {
    return MemoryManager::Alloc(kHeapBlock, __FILE__, __LINE__, true);
}

TEST(CArrayClass, SetLengthZeroFreesEveryElement) {
    cARRAY_CLASS<void> array;
    ASSERT_TRUE(array.SetLength(4));
    // Read before the blocks are made, so the assertion of three more proves that they are counted
    // before their release is tested.
    const uint64_t before = MemoryManager::HeapBlockCount();
    void* blocks[3] = {NewBlock(), NewBlock(), NewBlock()};
    array[0] = blocks[0];
    array[1] = blocks[1];
    array[3] = blocks[2]; // element 2 stays null
    ASSERT_EQ(MemoryManager::HeapBlockCount(), before + 3);
    ASSERT_TRUE(array.SetLength(0));
    EXPECT_EQ(MemoryManager::HeapBlockCount(), before);
    for (void* b : blocks)
        EXPECT_FALSE(MemoryManager::IsAllocated(b));
    EXPECT_EQ(array.Length(), 0);
    EXPECT_EQ(array.Data(), nullptr);
}

TEST(CArrayClass, DestructorFreesTheElements) {
    // The inner scope ends the array's life before the count is read again, so only the destructor
    // can have freed the two blocks.
    const uint64_t before = MemoryManager::HeapBlockCount();
    {
        cARRAY_CLASS<void> array;
        array.SetLength(2);
        array[0] = NewBlock();
        array[1] = NewBlock();
    }
    EXPECT_EQ(MemoryManager::HeapBlockCount(), before);
}

TEST(CArrayClass, GrowingKeepsElementsAndClearsNewOnes) {
    // The elements are addresses of local variables, which an array that frees its elements must
    // not hold.
    cARRAY_CLASS_NO_DELETE<int> array;
    int a = 1, b = 2, stale = 3;
    array.SetLength(3);
    array[0] = &a;
    array[1] = &b;
    array[2] = &stale;
    // The pointer at position 2 may still lie in the kept block after this. Growing to 8 must
    // therefore clear positions 1 to 7, not just those past the old block's end.
    array.SetLength(1); // the block does not shrink
    array.SetLength(8);
    EXPECT_EQ(array.Length(), 8);
    EXPECT_EQ(array[0], &a);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(array[i], nullptr) << i;
}

TEST(CArrayClass, NegativeLengthIsRefused) {
    cARRAY_CLASS<void> array;
    array.SetLength(2);
    // A refused length returns false and leaves the array as it was, still at length 2.
    EXPECT_FALSE(array.SetLength(-1));
    EXPECT_EQ(array.Length(), 2);
}

TEST(CArrayNoDelete, SetLengthZeroLeavesElementsAlive) {
    cARRAY_CLASS_NO_DELETE<void> array;
    array.SetLength(2);
    void* blocks[2] = {NewBlock(), NewBlock()};
    array[0] = blocks[0];
    array[1] = blocks[1];
    array.SetLength(0);
    EXPECT_EQ(array.Length(), 0);
    // The array has let go of the pointers without freeing them, so the test still owns both
    // blocks and must free them itself.
    for (void* b : blocks) {
        EXPECT_TRUE(MemoryManager::IsAllocated(b));
        MemoryManager::Free(b);
    }
}

TEST(CArrayMemory, SetLengthZeroFreesOnlyManagerBlocks) {
    // The first pass empties the array through SetLength(0) and the second through Clear(), and
    // both must have the same effect.
    for (int viaClear = 0; viaClear < 2; ++viaClear) {
        cARRAY_MEMORY<void> array;
        array.SetLength(3);
        static char staticText[] = "static";
        void* managed = NewBlock();
        void* foreign = std::malloc(32);
        array[0] = managed;
        array[1] = foreign;
        array[2] = staticText;
        // Read after the managed block was made, so freeing exactly that one gives one less. The
        // malloc block and the static text must not change the figure.
        const uint64_t before = MemoryManager::HeapBlockCount();
        if (viaClear)
            array.Clear();
        else
            array.SetLength(0);
        EXPECT_EQ(MemoryManager::HeapBlockCount(), before - 1);
        EXPECT_FALSE(MemoryManager::IsAllocated(managed));
        EXPECT_EQ(array.Length(), 0);
        EXPECT_EQ(array.Data(), nullptr);
        std::free(foreign); // still ours: a double free would be caught by the sanitizer build
    }
}

TEST(CArrayStructure, RecordsSurviveGrowthAndNewOnesAreZero) {
    struct Record {
        int a;
        double b;
    };
    cARRAY_STRUCTURE<Record> array;
    array.SetLength(2);
    array[0] = {1, 1.5};
    array[1] = {2, 2.5};
    // Growing from 2 to 100 records must carry the old values over and zero the rest, of which
    // record 99 is the last.
    array.SetLength(100);
    EXPECT_EQ(array[0].a, 1);
    EXPECT_EQ(array[1].b, 2.5);
    EXPECT_EQ(array[99].a, 0);
    EXPECT_EQ(array[99].b, 0.0);
    array.SetLength(0);
    EXPECT_EQ(array.Data(), nullptr);
}

// {length 8, count 8, step 8}, every element set except the null ones given.
void FillEight(cARRAY_CLASS_GROWABLE<int>& array, int* items, int nullAt) {
    // A nullAt of -1 matches no position and fills all eight. A failed ASSERT in this helper
    // returns only from the helper, so the calling test goes on.
    ASSERT_TRUE(array.SetCapacity(8));
    for (int i = 0; i < 8; ++i)
        array.SetAt(i, i == nullAt ? nullptr : &items[i]);
    ASSERT_EQ(array.Count(), 8);
}

TEST(CArrayGrowable, AddToFreeSlotFillsTheFirstNullWithoutGrowing) {
    int items[8] = {}, extra = 0;
    cARRAY_CLASS_GROWABLE<int> array(8);
    FillEight(array, items, 3);
    // Position 3 already lies below the count of 8, so filling it changes neither the count nor
    // the length.
    EXPECT_EQ(array.AddToFreeSlot(&extra), 3);
    EXPECT_EQ(array.Length(), 8);
    EXPECT_EQ(array.Count(), 8);
    EXPECT_EQ(array[3], &extra);
}

TEST(CArrayGrowable, AddToFreeSlotGrowsByTheStepWhenFull) {
    int items[8] = {}, extra = 0;
    cARRAY_CLASS_GROWABLE<int> array(8);
    FillEight(array, items, -1);
    // With no null below the count, the item goes to position 8. One step takes the length from 8
    // to 16, the count becomes 9, and positions 9 to 15 stay null.
    EXPECT_EQ(array.AddToFreeSlot(&extra), 8);
    EXPECT_EQ(array.Length(), 16);
    EXPECT_EQ(array.Count(), 9);
    EXPECT_EQ(array[8], &extra);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(array[i], &items[i]);
    for (int i = 9; i < 16; ++i)
        EXPECT_EQ(array[i], nullptr);
}

TEST(CArrayGrowable, StepZeroRefusesToAddWhenFull) {
    int items[8] = {}, extra = 0;
    cARRAY_CLASS_GROWABLE<int> array(0);
    FillEight(array, items, -1);
    // A step of zero leaves no way to grow, so the add reports -1 and both length and count stay
    // at 8.
    EXPECT_EQ(array.AddToFreeSlot(&extra), -1);
    EXPECT_EQ(array.Length(), 8);
    EXPECT_EQ(array.Count(), 8);
}

TEST(CArrayGrowable, EmptyArrayGrowsFromNothing) {
    int a = 0, b = 0;
    cARRAY_CLASS_GROWABLE<int> array(8);
    // No capacity was set beforehand: the first add takes the length from 0 to 8, and the second
    // finds room at position 1.
    EXPECT_EQ(array.AddToFreeSlot(&a), 0);
    EXPECT_EQ(array.AddToFreeSlot(&b), 1);
    EXPECT_EQ(array.Length(), 8);
    EXPECT_EQ(array.Count(), 2);
}

TEST(CArrayGrowable, SetCapacityKeepsCountAndZeroEmpties) {
    int items[8] = {};
    cARRAY_CLASS_GROWABLE<int> array(8);
    FillEight(array, items, -1);
    // Only the length changes here, as added empty positions do not count as used.
    ASSERT_TRUE(array.SetCapacity(24));
    EXPECT_EQ(array.Length(), 24);
    EXPECT_EQ(array.Count(), 8);
    EXPECT_EQ(array[7], &items[7]);
    ASSERT_TRUE(array.SetCapacity(4)); // positions past the new length leave the array
    EXPECT_EQ(array.Count(), 4);
    EXPECT_EQ(array.Get(4), nullptr);
    ASSERT_TRUE(array.SetCapacity(0));
    EXPECT_EQ(array.Length(), 0);
    EXPECT_EQ(array.Count(), 0);
    EXPECT_EQ(array.Data(), nullptr);
    EXPECT_FALSE(array.SetCapacity(-2));
}

TEST(CArrayGrowable, LengthDependsOnTheCountReachedNotOnTheWayThere) {
    // Names placed at fixed positions first, or added one by one from a
    // short start: the same count leaves the same length.
    static int item = 0;
    // The three length checks below leave one possible value per count: 3 gives 8, then 22, 23 and
    // 24 give 24, and 70 gives 72. Growth must therefore round up to a multiple of the step, since
    // adding 8 to the starting lengths 1 and 2 would give 9 and 10.
    for (const int count : {3, 22, 23, 24, 70}) {
        SCOPED_TRACE(count);
        cARRAY_CLASS_GROWABLE<int> placed(8), added(8);
        ASSERT_TRUE(placed.SetCapacity(1));
        for (int p = 0; p < std::min(count, 22); ++p) {
            // SetAt refuses a position outside the length, so room for p + 1 positions has to be
            // reserved first.
            ASSERT_TRUE(placed.Reserve(p + 1));
            ASSERT_TRUE(placed.SetAt(p, &item));
        }
        while (placed.Count() < count)
            ASSERT_GE(placed.AddToFreeSlot(&item), 0);
        ASSERT_TRUE(added.SetCapacity(2));
        while (added.Count() < count)
            ASSERT_GE(added.AddToFreeSlot(&item), 0);
        EXPECT_EQ(placed.Length(), added.Length());
        EXPECT_EQ(placed.Length() % 8, 0);
        EXPECT_GE(placed.Length(), count);
        EXPECT_LT(placed.Length(), count + 8);
    }
}

// AddToFreeSlot remembers which positions are filled so as not to search
// them again: against a plain model (the first null below the count, else
// the count), random adds, emptying stores, writes through operator[] and
// shrinking must leave every add at the model's position.
TEST(CArrayGrowable, AddsFollowTheFirstNullRuleWhateverEmptiedAPosition) {
    static int items[4] = {};
    // Fixed seeds make a failing run repeatable, and the trace names the seed that failed.
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        cARRAY_CLASS_GROWABLE<int> array(4);
        std::vector<int*> model; // the positions below the count
        for (int step = 0; step < 3000; ++step) {
            // Half of the draws add an item. A draw of 5 to 8 on an empty array matches no branch
            // that acts, so the step changes nothing.
            const unsigned op = rng() % 10;
            const int count = int(model.size());
            if (op < 5) {
                // About one add in eight stores a null. It still takes up a position, and that
                // position is then open to a later add.
                int* item = rng() % 8 == 0 ? nullptr : &items[rng() % 4];
                const auto first = std::find(model.begin(), model.end(), nullptr);
                // When no null is found, the search ends at model.end() and this equals the count.
                // It must be computed before push_back, which can invalidate the iterator.
                const int expected = int(first - model.begin());
                if (first == model.end())
                    model.push_back(item);
                else
                    *first = item;
                ASSERT_EQ(array.AddToFreeSlot(item), expected) << "step " << step;
            } else if (op < 7 && count > 0) {
                const int p = int(rng() % unsigned(count));
                model[size_t(p)] = nullptr;
                ASSERT_TRUE(array.SetAt(p, nullptr));
            } else if (op < 8 && count > 0) {
                const int p = int(rng() % unsigned(count));
                model[size_t(p)] = nullptr;
                // Here the null is written through what operator[] returns, not passed to a
                // method, yet the next add must still find the position empty.
                array[p] = nullptr;
            } else if (op < 9 && count > 0) {
                const int p = int(rng() % unsigned(count));
                // This may fill the very null the next add would have used, so that add has to
                // move on to a later one.
                model[size_t(p)] = &items[0];
                ASSERT_TRUE(array.SetAt(p, &items[0]));
            } else if (count > 2 && rng() % 4 == 0) {
                // Halving cuts off the upper positions, for example from 9 to 4, so nothing
                // remembered about them may influence later adds.
                const int n = count / 2;
                model.resize(size_t(n));
                ASSERT_TRUE(array.SetCapacity(n));
            }
            // Emptying a position, even the last one, does not lower the count; in this loop only
            // shrinking does.
            ASSERT_EQ(array.Count(), int(model.size()));
        }
        for (int p = 0; p < array.Count(); ++p)
            EXPECT_EQ(array.Get(p), model[size_t(p)]) << p;
    }
}

TEST(CArrayGrowable, ReserveNeverShrinksAndStepZeroReservesExactly) {
    static int item = 0;
    cARRAY_CLASS_GROWABLE<int> stepped(8);
    ASSERT_TRUE(stepped.SetCapacity(20));
    stepped.SetAt(19, &item);
    // A request below the current length succeeds without doing anything, so the item at position
    // 19 survives.
    EXPECT_TRUE(stepped.Reserve(5));
    EXPECT_EQ(stepped.Length(), 20);
    EXPECT_EQ(stepped.Get(19), &item);
    // SetCapacity took 20 exactly, though it is no multiple of 8. Reserve rounds 21 up to 24
    // rather than adding a step to 20, which would give 28.
    EXPECT_TRUE(stepped.Reserve(21));
    EXPECT_EQ(stepped.Length(), 24);
    EXPECT_EQ(stepped.Get(19), &item);
    EXPECT_EQ(stepped[23], nullptr);
    cARRAY_CLASS_GROWABLE<int> exact(0);
    EXPECT_TRUE(exact.Reserve(13));
    EXPECT_EQ(exact.Length(), 13);
}

TEST(CArrayGrowable, SetAtOutsideTheLengthIsRefused) {
    int a = 0;
    cARRAY_CLASS_GROWABLE<int> array(8);
    array.SetCapacity(8);
    // Valid positions are 0 to 7, so 8 is the first one past the end. A refused store must not
    // raise the count either.
    EXPECT_FALSE(array.SetAt(8, &a));
    EXPECT_FALSE(array.SetAt(-1, &a));
    EXPECT_EQ(array.Count(), 0);
}

} // namespace
