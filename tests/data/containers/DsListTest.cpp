/*
 * Drives the ds_list_* script functions by name through the fixture's Call, Num and Raised, then
 * checks both what they return and what is left in the list. NewList builds a list of reals and
 * Items reads one back straight from the CDS_List, so a test can compare whole contents in one
 * step. Lists travel as numeric ids, as a script would hold them. Several tests turn on ownership:
 * an item can carry a mark saying that its number is the id of a container this list owns, and
 * clear, copy and destroy act on that mark.
 */
#include "DsTestSupport.h"

#include "core/base/Random.h"
#include "data/containers/DsList.h"

#include <algorithm>
#include <cmath>

using namespace dstest;

namespace {

class DsListTest : public DsFixture {
protected:
    double NewList(std::initializer_list<double> items) {
        const double id = Num("ds_list_create", {});
        for (double x : items)
            Call("ds_list_add", {R(id), R(x)});
        return id;
    }
    std::vector<double> Items(double id) {
        std::vector<double> out;
        CDS_List* list = DS_FindList(int(id));
        // Takes the real member without looking at the kind, so the result is meaningful for lists
        // of reals. The id must name a live list, because the pointer is used at once.
        for (int i = 0; i < list->count; ++i)
            out.push_back(list->items[i].real);
        return out;
    }
};

TEST_F(DsListTest, InsertAtCountAppendsBeyondDoesNothing) {
    const double l = NewList({1, 2});
    // Position 2 equals the count, so 3 is appended. Position 4 is then past the count of 3 and -1
    // is before the start, so neither 9 is stored. Position 0 shifts the rest up.
    Call("ds_list_insert", {R(l), R(2), R(3)});
    Call("ds_list_insert", {R(l), R(4), R(9)});
    Call("ds_list_insert", {R(l), R(-1), R(9)});
    Call("ds_list_insert", {R(l), R(0), R(0)});
    EXPECT_EQ(Items(l), (std::vector<double>{0, 1, 2, 3}));
}

TEST_F(DsListTest, SetBeyondTheEndOfANewListFillsWithZero) {
    const double l = Num("ds_list_create", {});
    Call("ds_list_set", {R(l), R(5), S("five")});
    EXPECT_EQ(Num("ds_list_size", {R(l)}), 6);
    for (int i = 0; i < 5; ++i) {
        RValue v = Call("ds_list_find_value", {R(l), R(i)});
        // Compares the whole kind word rather than Kind(), so a filler item with a stray mark bit
        // would fail too.
        EXPECT_EQ(v.kind, uint32_t(RValueKind::Real));
        EXPECT_EQ(v.real, 0.0);
    }
    EXPECT_EQ(Text(Call("ds_list_find_value", {R(l), R(5)})), "five");
}

TEST_F(DsListTest, SlotVacatedByDeleteReadsUndefinedAfterAnEnlargingSet) {
    const double l = NewList({1, 2, 3});
    // The delete drops the count to 2 but slot 2 has been used before. Setting position 3 brings
    // that slot back into the list, and it must read as undefined, not as the zero that fills a
    // new list.
    Call("ds_list_delete", {R(l), R(2)});
    Call("ds_list_set", {R(l), R(3), R(4)});
    EXPECT_EQ(Call("ds_list_find_value", {R(l), R(2)}).Kind(), RValueKind::Undefined);
}

TEST_F(DsListTest, NegativeSetPrintsButSetPostRaises) {
    const double l = NewList({1});
    // Plain set reports a negative index as debug text and leaves the list alone, while the post
    // and pre forms raise an error for the same mistake.
    Call("ds_list_set", {R(l), R(-1), R(7)});
    EXPECT_EQ(Captured().debug, "LIST 0 index is negative (-1)\n");
    EXPECT_EQ(Items(l), (std::vector<double>{1}));
    EXPECT_EQ(Raised("ds_list_set_post", {R(l), R(-1), R(7)}), "DS_LIST index is negative (-1)\n");
    EXPECT_EQ(Raised("ds_list_set_pre", {R(l), R(-3), R(7)}), "DS_LIST index is negative (-3)\n");
}

TEST_F(DsListTest, SetPostReturnsTheOldItemAndSetPreTheNew) {
    const double l = NewList({1, 2});
    EXPECT_EQ(Num("ds_list_set_post", {R(l), R(1), R(5)}), 2);
    EXPECT_EQ(Num("ds_list_set_pre", {R(l), R(0), R(6)}), 6);
    EXPECT_EQ(Items(l), (std::vector<double>{6, 5}));
}

TEST_F(DsListTest, FindIndexUsesThePrecision) {
    const double l = NewList({0.25, 0.5});
    // The search tolerance lies between the two offsets: 1e-9 away from 0.5 still matches index 1,
    // 1e-7 away does not.
    EXPECT_EQ(Num("ds_list_find_index", {R(l), R(0.5 + 1e-9)}), 1);
    EXPECT_EQ(Num("ds_list_find_index", {R(l), R(0.5 + 1e-7)}), -1);
    EXPECT_EQ(Num("ds_list_find_index", {R(l), I32(0)}), -1);
}

TEST_F(DsListTest, MarksAreReportedButNotReturned) {
    const double l = NewList({3, 4});
    EXPECT_EQ(Num("ds_list_mark_as_list", {R(l), R(9)}), -1);
    // The mark is set without map 3 having to exist. The returned value has the plain Real kind,
    // so callers don't see the mark bit.
    RValue marked = Call("ds_list_mark_as_map", {R(l), R(0)});
    EXPECT_EQ(marked.kind, uint32_t(RValueKind::Real));
    EXPECT_EQ(marked.real, 3);
    RValue found = Call("ds_list_find_value", {R(l), R(0)});
    EXPECT_EQ(found.kind, uint32_t(RValueKind::Real));
    RValue isMap = Call("ds_list_is_map", {R(l), R(0)});
    EXPECT_EQ(isMap.Kind(), RValueKind::Bool);
    EXPECT_EQ(isMap.real, 1.0);
    EXPECT_EQ(Call("ds_list_is_list", {R(l), R(0)}).real, 0.0);
    // Index 2 is one past the last item, and the answer is undefined rather than false.
    EXPECT_EQ(Call("ds_list_is_map", {R(l), R(2)}).Kind(), RValueKind::Undefined);
    // Clearing does not try to destroy map 3, which does not exist.
    Call("ds_list_clear", {R(l)});
    EXPECT_EQ(Num("ds_list_size", {R(l)}), 0);
}

TEST_F(DsListTest, SetPostHandsOutTheStoredKindWord) {
    const double l = NewList({3});
    Call("ds_list_mark_as_list", {R(l), R(0)});
    RValue old = Call("ds_list_set_post", {R(l), R(0), R(1)});
    // Unlike find_value, set_post passes the old item out with its mark still in the kind word.
    EXPECT_EQ(old.kind, uint32_t(RValueKind::Real) | kDsMarkNestedList);
    // Strips the mark from the last value the fixture holds, leaving an ordinary Real.
    m_values.back().kind &= kRValueKindMask;
}

TEST_F(DsListTest, CapacityGrowsBy16ThenByAnEighth) {
    const double l = Num("ds_list_create", {});
    CDS_List* list = DS_FindList(int(l));
    std::vector<int> seen;
    for (int i = 0; i < 200; ++i) {
        // Adds through the object itself, so the capacity can be read after each item; a value is
        // recorded when it differs from the last one seen.
        list->Add(&m_values.emplace_back(R(i)));
        if (seen.empty() || seen.back() != list->capacity) seen.push_back(list->capacity);
    }
    // Each step adds the larger of 16 and an eighth of the capacity, rounded down. At 144 the
    // eighth is 18, giving 162, then 162 + 20 = 182 and 182 + 22 = 204.
    EXPECT_EQ(seen, (std::vector<int>{16, 32, 48, 64, 80, 96, 112, 128, 144, 162, 182, 204}));
}

TEST_F(DsListTest, SortOrdersBothWays) {
    const double l = NewList({3, -1, 2.5, 0, 2.5, 10});
    // A second argument of 1 sorts upwards and 0 downwards. The repeated 2.5 must survive both.
    Call("ds_list_sort", {R(l), R(1)});
    EXPECT_EQ(Items(l), (std::vector<double>{-1, 0, 2.5, 2.5, 3, 10}));
    Call("ds_list_sort", {R(l), R(0)});
    EXPECT_EQ(Items(l), (std::vector<double>{10, 3, 2.5, 2.5, 0, -1}));
}

TEST_F(DsListTest, SortOfStringsIsByteOrder) {
    const double l = Num("ds_list_create", {});
    for (const char* t : {"pear", "Apple", "apple", "b"})
        Call("ds_list_add", {R(l), S(t)});
    Call("ds_list_sort", {R(l), R(1)});
    std::vector<std::string> got;
    for (int i = 0; i < 4; ++i)
        got.push_back(Text(Call("ds_list_find_value", {R(l), R(i)})));
    EXPECT_EQ(got, (std::vector<std::string>{"Apple", "apple", "b", "pear"}));
}

TEST_F(DsListTest, SortWithUnorderableItemsKeepsEveryItem) {
    const double l = Num("ds_list_create", {});
    // NaN and undefined have no natural place among the numbers, so the test expects no particular
    // order, just the same items afterwards: 34 NaN, 33 undefined and the 33 reals 2, 5, ... 98.
    for (int i = 0; i < 100; ++i) {
        if (i % 3 == 0)
            Call("ds_list_add", {R(l), R(std::nan(""))});
        else if (i % 3 == 1)
            Call("ds_list_add", {R(l), Undef()});
        else
            Call("ds_list_add", {R(l), R(i)});
    }
    Call("ds_list_sort", {R(l), R(1)});
    CDS_List* list = DS_FindList(int(l));
    ASSERT_EQ(list->count, 100);
    int undefinedCount = 0, nanCount = 0;
    double sum = 0;
    for (int i = 0; i < 100; ++i) {
        // The kind is tested first, because the real member of an undefined item is not a number
        // to classify.
        if (list->items[i].Kind() == RValueKind::Undefined)
            ++undefinedCount;
        else if (std::isnan(list->items[i].real))
            ++nanCount;
        else
            sum += list->items[i].real;
    }
    EXPECT_EQ(undefinedCount, 33);
    EXPECT_EQ(nanCount, 34);
    double expected = 0;
    for (int i = 2; i < 100; i += 3)
        expected += i;
    // The sum is 1650. Whole numbers this small add exactly in a double, so the total does not
    // depend on the sorted order.
    EXPECT_EQ(sum, expected);
}

TEST_F(DsListTest, ShuffleDrawsTwiceForEachOfEightStepsPerItem) {
    const double l = NewList({1, 2, 3, 4, 5, 6, 7});
    Random_SetSeed(1234);
    Call("ds_list_shuffle", {R(l)});
    // The next number drawn shows how far the generator has moved. Replaying the seed with 7 * 8 *
    // 2 = 112 draws must reach the same point, so a shuffle that draws more or fewer numbers would
    // alter later random results.
    const uint32_t after = Random_Next();
    Random_SetSeed(1234);
    for (int i = 0; i < 7 * 8 * 2; ++i)
        Random_Next();
    EXPECT_EQ(after, Random_Next());
    std::vector<double> items = Items(l);
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(DsListTest, AddWithTheIdAloneRaises) {
    const double l = Num("ds_list_create", {});
    EXPECT_EQ(Raised("ds_list_add", {R(l)}), kDsNoSuchIndex);
    Call("ds_list_add", {R(l), R(1), S("two"), R(3)});
    EXPECT_EQ(Num("ds_list_size", {R(l)}), 3);
    EXPECT_EQ(Text(Call("ds_list_find_value", {R(l), R(1)})), "two");
}

TEST_F(DsListTest, CopyLeavesOneOwnerPerNestedContainer) {
    const double a = Num("ds_list_create", {});
    const double nested = Num("ds_list_create", {});
    Call("ds_list_add", {R(a), R(nested), S("text")});
    Call("ds_list_mark_as_list", {R(a), R(0)});
    const double b = Num("ds_list_create", {});
    const double old = Num("ds_list_create", {});
    Call("ds_list_add", {R(b), R(old)});
    Call("ds_list_mark_as_list", {R(b), R(0)});

    Call("ds_list_copy", {R(b), R(a)});
    // b's old nested list went with its old items.
    EXPECT_EQ(Num("ds_exists", {R(old), R(2)}), 0);
    EXPECT_EQ(Num("ds_list_size", {R(b)}), 2);
    EXPECT_EQ(Num("ds_list_find_value", {R(b), R(0)}), nested);
    // The copy holds the same number without the mark, so a remains the owner and b merely refers
    // to the list.
    EXPECT_EQ(Call("ds_list_is_list", {R(b), R(0)}).real, 0.0);
    EXPECT_EQ(Text(Call("ds_list_find_value", {R(b), R(1)})), "text");

    Call("ds_list_destroy", {R(a)});
    EXPECT_EQ(Num("ds_exists", {R(nested), R(2)}), 0);
    // The nested id is handed to a new list; destroying the copy leaves it alone.
    EXPECT_EQ(Num("ds_list_create", {}), a);
    EXPECT_EQ(Num("ds_list_create", {}), nested);
    Call("ds_list_destroy", {R(b)});
    EXPECT_EQ(Num("ds_exists", {R(nested), R(2)}), 1);
}

TEST_F(DsListTest, CopyIntoAListThatOwnsTheSource) {
    const double a = Num("ds_list_create", {});
    const double b = Num("ds_list_create", {});
    Call("ds_list_add", {R(b), S("kept")});
    Call("ds_list_add", {R(a), R(b)});
    Call("ds_list_mark_as_list", {R(a), R(0)});
    // Emptying a destroys whatever it owns, and here that includes the source. The source must
    // outlive the copy and its text must arrive intact.
    Call("ds_list_copy", {R(a), R(b)});
    EXPECT_EQ(Num("ds_exists", {R(b), R(2)}), 1);
    EXPECT_EQ(Text(Call("ds_list_find_value", {R(a), R(0)})), "kept");
}

TEST_F(DsListTest, CopyOntoItselfChangesNothing) {
    const double a = NewList({1, 2});
    Call("ds_list_copy", {R(a), R(a)});
    EXPECT_EQ(Items(a), (std::vector<double>{1, 2}));
}

TEST_F(DsListTest, ReplaceAndDeleteIgnorePositionsOutside) {
    const double l = NewList({1, 2, 3});
    // Position 3 equals the count. Set would enlarge the list here, but replace ignores it.
    Call("ds_list_replace", {R(l), R(3), R(9)});
    Call("ds_list_delete", {R(l), R(-1)});
    Call("ds_list_replace", {R(l), R(1), R(7)});
    Call("ds_list_delete", {R(l), R(0)});
    EXPECT_EQ(Items(l), (std::vector<double>{7, 3}));
    EXPECT_EQ(Num("ds_list_empty", {R(l)}), 0);
    Call("ds_list_clear", {R(l)});
    EXPECT_EQ(Num("ds_list_empty", {R(l)}), 1);
}

} // namespace
