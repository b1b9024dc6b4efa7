/*
 * Exercises what the data structure built-ins have in common: how ids are given out and reused,
 * who releases nested containers, which errors bad ids raise and in what order the functions are
 * registered. Built-ins are called by name through the fixture's helpers, with ids passed as plain
 * numbers. Each kind has its own table, so list 0 and map 0 can both exist, and several tests
 * count on their first container getting id 0. Ownership arises only where an entry is added or
 * marked as a list or map, and destroying a container follows those marks.
 */
#include "DsTestSupport.h"

#include "core/code/BuiltinRegistry.h"
#include "data/containers/DsList.h"
#include "data/containers/DsMap.h"
#include "data/services/AsyncLoad.h"

using namespace dstest;

namespace {

class DsCore : public DsFixture {};

TEST_F(DsCore, LowestFreeIdIsReusedFirst) {
    EXPECT_EQ(Num("ds_list_create", {}), 0);
    EXPECT_EQ(Num("ds_list_create", {}), 1);
    EXPECT_EQ(Num("ds_list_create", {}), 2);
    Call("ds_list_destroy", {R(1)});
    EXPECT_EQ(Num("ds_list_create", {}), 1);
    EXPECT_EQ(Num("ds_list_create", {}), 3);
    // Freed out of order, the ids still come back lowest first.
    Call("ds_list_destroy", {R(2)});
    // 2 was freed before 0, so a table that returned ids in the order they were freed would answer
    // 2 next; 0 is expected.
    Call("ds_list_destroy", {R(0)});
    EXPECT_EQ(Num("ds_list_create", {}), 0);
    EXPECT_EQ(Num("ds_list_create", {}), 2);
    // 0 to 3 are all live again, so a new id has to be opened.
    EXPECT_EQ(Num("ds_list_create", {}), 4);
    // And stay so past many table growths.
    for (int id = 5; id < 300; ++id)
        ASSERT_EQ(Num("ds_list_create", {}), id);
    // With 0 to 299 live, 150 is the only gap: it is filled first, and the next list gets 300.
    Call("ds_list_destroy", {R(150)});
    EXPECT_EQ(Num("ds_list_create", {}), 150);
    EXPECT_EQ(Num("ds_list_create", {}), 300);
}

TEST_F(DsCore, ExistsAnswersForEveryKindAndNeverRaises) {
    for (int i = 0; i < 3; ++i)
        Call("ds_list_create", {});
    Call("ds_map_create", {});
    struct Row {
        // The lists are 0 to 2 and the only map is 0. Kind 1 asks for a map and 2 for a list, so
        // id 0 exists under both while id 1 exists only as a list. Kinds 0, 7 and -1 name no table
        // and must answer 0 rather than raise.
        double id, kind, expected;
    } rows[] = {
        {0, 2, 1}, {2, 2, 1}, {3, 2, 0}, {5, 2, 0}, {-1, 2, 0}, {0, 1, 1},
        {1, 1, 0}, {0, 3, 0}, {0, 0, 0}, {0, 7, 0}, {0, -1, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Num("ds_exists", {R(r.id), R(r.kind)}), r.expected) << r.id << " kind " << r.kind;
    // The freed id lies between two live ones, so being below the table's count is not enough to
    // exist.
    Call("ds_list_destroy", {R(1)});
    EXPECT_EQ(Num("ds_exists", {R(1), R(2)}), 0);
}

TEST_F(DsCore, PrecisionIsTheAbsoluteValue) {
    Call("ds_set_precision", {R(-0.5)});
    EXPECT_EQ(g_DsPrecision, 0.5);
    Call("ds_set_precision", {R(0)});
    EXPECT_EQ(g_DsPrecision, 0.0);
}

TEST_F(DsCore, ListSearchUsesPrecisionButMapLookupNeedsTheSameHash) {
    Call("ds_set_precision", {R(0.1)});
    const double list = Num("ds_list_create", {});
    Call("ds_list_add", {R(list), R(1)});
    // 1.05 is within 0.1 of the stored 1, and the list compares element by element, so it is found
    // at position 0.
    EXPECT_EQ(Num("ds_list_find_index", {R(list), R(1.05)}), 0);
    const double map = Num("ds_map_create", {});
    Call("ds_map_add", {R(map), R(1), S("one")});
    // The map looks the key up by its hash first. 1.05 hashes differently from 1, so the precision
    // never gets a chance to match them.
    EXPECT_EQ(Num("ds_map_exists", {R(map), R(1.05)}), 0);
    EXPECT_EQ(Num("ds_map_exists", {R(map), R(1)}), 1);
}

TEST_F(DsCore, MapDestroysTheListItOwns) {
    const double map = Num("ds_map_create", {});
    const double list = Num("ds_list_create", {});
    // Adding through ds_map_add_list records that the number is a list the map owns; the same id
    // added as a plain number would not be followed on destroy.
    Call("ds_map_add_list", {R(map), S("items"), R(list)});
    Call("ds_map_destroy", {R(map)});
    EXPECT_EQ(Num("ds_exists", {R(list), R(2)}), 0);
    EXPECT_EQ(Num("ds_exists", {R(map), R(1)}), 0);
}

TEST_F(DsCore, SameMarkedMapTwiceIsDestroyedOnce) {
    const double list = Num("ds_list_create", {});
    const double map = Num("ds_map_create", {});
    Call("ds_map_add", {R(map), S("k"), S("v")});
    // Both positions hold the same id, and each is marked separately below. When the second mark
    // is reached the map is already gone, which must neither raise nor release it again.
    Call("ds_list_add", {R(list), R(map), R(map)});
    Call("ds_list_mark_as_map", {R(list), R(0)});
    Call("ds_list_mark_as_map", {R(list), R(1)});
    Call("ds_list_destroy", {R(list)});
    EXPECT_EQ(Num("ds_exists", {R(map), R(1)}), 0);
}

TEST_F(DsCore, MapHoldingItselfIsReleasedOnce) {
    const double map = Num("ds_map_create", {});
    Call("ds_map_add", {R(map), S("text"), S("some text")});
    // The map becomes its own child, so releasing it comes back to the map while it is still being
    // destroyed.
    EXPECT_EQ(Num("ds_map_add_map", {R(map), S("self"), R(map)}), 1);
    Call("ds_map_destroy", {R(map)});
    EXPECT_EQ(Num("ds_exists", {R(map), R(1)}), 0);
    // The id is free and handed out again.
    EXPECT_EQ(Num("ds_map_create", {}), map);
}

TEST_F(DsCore, ClearingAMapThatHoldsItselfKeepsTheMap) {
    const double map = Num("ds_map_create", {});
    Call("ds_map_add_map", {R(map), S("self"), R(map)});
    // Clearing releases what the entries own, but here that is the map being cleared, which has to
    // survive with no entries left.
    Call("ds_map_clear", {R(map)});
    EXPECT_EQ(Num("ds_exists", {R(map), R(1)}), 1);
    EXPECT_EQ(Num("ds_map_size", {R(map)}), 0);
}

TEST_F(DsCore, CyclesThroughSeveralContainersAreReleasedOnce) {
    // map a -> list b -> map c -> map a, and c -> list b again.
    const double a = Num("ds_map_create", {});
    const double b = Num("ds_list_create", {});
    const double c = Num("ds_map_create", {});
    Call("ds_map_add_list", {R(a), S("b"), R(b)});
    // A list element is a plain number until it is marked, so adding c and marking position 0 are
    // both needed for b to own it.
    Call("ds_list_add", {R(b), R(c)});
    Call("ds_list_mark_as_map", {R(b), R(0)});
    Call("ds_map_add_map", {R(c), S("a"), R(a)});
    Call("ds_map_add_list", {R(c), S("b"), R(b)});
    // From a the release goes to b, then to c, whose entries lead back to a and b, both already
    // being released. Each must be recognised there, or it would be freed twice.
    Call("ds_map_destroy", {R(a)});
    EXPECT_EQ(Num("ds_exists", {R(a), R(1)}), 0);
    EXPECT_EQ(Num("ds_exists", {R(b), R(2)}), 0);
    EXPECT_EQ(Num("ds_exists", {R(c), R(1)}), 0);
}

TEST_F(DsCore, ListMarkedIntoAMapMarkedIntoTheList) {
    const double list = Num("ds_list_create", {});
    const double map = Num("ds_map_create", {});
    Call("ds_map_add_list", {R(map), S("l"), R(list)});
    Call("ds_list_add", {R(list), R(map)});
    Call("ds_list_mark_as_map", {R(list), R(0)});
    // Starts from the list this time, so the way back to a container under release runs from a map
    // entry to a list.
    Call("ds_list_destroy", {R(list)});
    EXPECT_EQ(Num("ds_exists", {R(list), R(2)}), 0);
    EXPECT_EQ(Num("ds_exists", {R(map), R(1)}), 0);
}

TEST_F(DsCore, BadIdsRaiseTheContainerError) {
    const char* names[] = {"ds_list_size",  "ds_map_size",      "ds_grid_width",    "ds_stack_size",
                           "ds_queue_size", "ds_priority_size", "ds_stack_destroy", "ds_grid_destroy"};
    // No container has been created, so 42 is out of range for each kind. Raised gives back the
    // error text, and an empty string when nothing was raised.
    for (const char* name : names)
        EXPECT_EQ(Raised(name, {R(42)}), kDsNoSuchIndex) << name;
}

TEST_F(DsCore, DestroyOfAFreeListOrMapBelowTheCountIsSilent) {
    Call("ds_list_create", {});
    Call("ds_map_create", {});
    Call("ds_list_destroy", {R(0)});
    Call("ds_map_destroy", {R(0)});
    EXPECT_EQ(Raised("ds_list_destroy", {R(0)}), "");
    EXPECT_EQ(Raised("ds_map_destroy", {R(0)}), "");
    // The count is the extent of the table, not the number of live lists: it still covers the
    // freed id 0, which is why that destroy is silent. The count itself is the first id outside.
    EXPECT_EQ(Raised("ds_list_destroy", {R(DS_Table(kDsKindList).count)}), kDsNoSuchIndex);
    EXPECT_EQ(Raised("ds_map_destroy", {R(-1)}), kDsNoSuchIndex);
}

TEST_F(DsCore, RegistrationOrderFollowsTheFamilies) {
    int first = -1;
    // Offsets are taken from the first function of the family, so built-ins registered ahead of it
    // don't disturb the table, while one inserted in the middle shifts every row after it.
    ASSERT_TRUE(Code_Function_Find("ds_set_precision", &first));
    struct Row {
        int offset;
        const char* name;
        // -1 stands for a variable number of arguments: ds_list_add is called with one value or
        // with several.
        int argumentCount;
    } rows[] = {
        {0, "ds_set_precision", 1},
        {1, "ds_exists", 2},
        {2, "ds_stack_create", 0},
        {12, "ds_stack_read", 2},
        {13, "ds_queue_create", 0},
        {24, "ds_queue_read", 2},
        {25, "ds_list_create", 0},
        {31, "ds_list_add", -1},
        {47, "ds_list_set_pre", 3},
        {48, "ds_map_create", 0},
        {72, "ds_map_keys_to_array", -1},
        {75, "ds_map_read", 2},
        {76, "ds_map_secure_save", 2},
        {77, "ds_map_secure_load", 1},
        {78, "ds_map_secure_save_buffer", 2},
        {79, "ds_map_secure_load_buffer", 1},
        {80, "ds_priority_create", 0},
        {95, "ds_priority_read", 2},
        {96, "ds_grid_create", 2},
        {135, "ds_grid_read", 2},
    };
    for (const Row& r : rows) {
        const BuiltinFunction* entry = Builtin_Get(first + r.offset);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->name, r.name) << r.offset;
        EXPECT_EQ(entry->argumentCount, r.argumentCount) << r.name;
    }
}

TEST_F(DsCore, FreeAllEmptiesEveryTableAndResetsAsyncLoad) {
    Call("ds_map_create", {});
    Call("ds_list_create", {});
    Call("ds_stack_create", {});
    Call("ds_queue_create", {});
    Call("ds_grid_create", {R(2), R(2)});
    Call("ds_priority_create", {});
    // Any value other than -1 would do; it makes the reset visible in the last check.
    AsyncLoad_Set(5);
    DS_FreeAll();
    // Kinds 1 to 6 match the six containers created above, one of each.
    for (int kind = 1; kind <= 6; ++kind)
        EXPECT_EQ(DS_LiveCount(kind), 0) << kind;
    EXPECT_EQ(AsyncLoad_Get(), -1);
}

} // namespace
