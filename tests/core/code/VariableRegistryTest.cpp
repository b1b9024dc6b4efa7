/*
 * Checks with GoogleTest how variable names turn into integer ids and back. In the layout most
 * tests use, an id below 100000 is an index into the built-in table, 100000 plus a position names
 * an entry of the name list, and records of scope -6 that match no known name get ids from 1000000
 * up. A name goes in through an add or find-alloc call, and the tests then look it up by name, by
 * id and by list size. The registry, the built-in table, the error flags and the running-locals
 * hook are state shared between tests, so the fixture resets them around each one. The last group
 * loads the local-variable lists from byte images built by hand and damages them on purpose.
 */
#include "core/code/VariableRegistry.h"

#include "core/base/DataFileError.h"
#include "core/error/RuntimeError.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/VMServices.h"
#include "core/value/RefCountedString.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The folder's test files compile as one unit: this file's helpers and
// using-directives stay in a namespace of its own.
namespace variable_registry_cases {

namespace {

// Stands in as a getter where a test needs only a name and its index in the built-in table; its
// result plays no part there.
bool ReadsNothing(KXObjectBase*, int, RValue*) {
    return false;
}

// Every test starts from an empty registry and an empty built-in table.
class VariableRegistry : public ::testing::Test {
protected:
    // The built-in table is set up again as well as the registry, since lookups by id and scope -6
    // records consult both. The 8 is the starting capacity of the name list, which the capacity
    // checks below rely on.
    void SetUp() override {
        Variable_BuiltIn_Init();
        Code_Variable_SetLegacyLayout(false);
        Code_Variable_Init(0, 8, 0);
    }
    // A failed ASSERT leaves a test early but still reaches this point, so flags, layout and hook
    // set in a test body cannot leak into the next test.
    void TearDown() override {
        Code_Variable_SetLegacyLayout(false);
        VM_SetRunningLocalsHook(nullptr);
        Error_Suppressed = false;
        Error_Pending = false;
    }
    // Building a std::string needs a non-null pointer, so this relies on GetName answering unknown
    // ids with a placeholder text instead of null.
    static std::string Name(int id) { return Code_Variable_GetName(nullptr, 0, id); }
};

// The id is 100000 plus the record's index, here 100000 + 3. The count is 4 after a single record
// because it is the highest used position plus one, with empty positions 0 to 2 included.
TEST_F(VariableRegistry, GlobalRecordGetsScriptIdAndNamesItself) {
    EXPECT_EQ(Code_Variable_AddEntry("score", kVariableScopeGlobal, 3), 100003);
    EXPECT_EQ(Name(100003), "score");
    EXPECT_EQ(Code_Variable_Find("score"), 100003);
    EXPECT_EQ(Code_Variable_Lookup(nullptr, "score"), 100003);
    EXPECT_EQ(Code_Variable_NameCount(), 4);
}

// Positions 0 to 39 fill a list sized for exactly 40, so the next new name has no gap to take. It
// goes to position 40, giving id 100040, and the capacity steps from 40 to 48.
TEST_F(VariableRegistry, FindAllocAfterFortyNamesAppendsAndGrowsByEight) {
    Code_Variable_Init(0, 40, 0);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(Code_Variable_AddEntry(("v" + std::to_string(i)).c_str(), kVariableScopeInstance, i),
                  100000 + i);
    EXPECT_EQ(Code_Variable_NameCapacity(), 40);
    EXPECT_EQ(Code_Variable_FindAlloc(nullptr, "fresh"), 100040);
    EXPECT_EQ(Code_Variable_NameCapacity(), 48);
    EXPECT_EQ(Code_Variable_NameCount(), 41);
    EXPECT_EQ(Name(100040), "fresh");
    // Known names are not registered again.
    EXPECT_EQ(Code_Variable_FindAlloc(nullptr, "fresh"), 100040);
    EXPECT_EQ(Code_Variable_FindAlloc(nullptr, "v7"), 100007);
    EXPECT_EQ(Code_Variable_NameCount(), 41);
}

// Positions 0 and 2 are taken, so "b" fills the gap at 1. With no gap left, "d" is appended at 3.
TEST_F(VariableRegistry, FindAllocTakesTheFirstEmptyPosition) {
    Code_Variable_AddEntry("a", kVariableScopeInstance, 0);
    Code_Variable_AddEntry("c", kVariableScopeInstance, 2);
    EXPECT_EQ(Code_Variable_FindAlloc(nullptr, "b"), 100001);
    EXPECT_EQ(Code_Variable_FindAlloc(nullptr, "d"), 100003);
    EXPECT_EQ(Name(100001), "b");
}

// FindAlloc does not stop at the built-in table: "x" is built-in index 0 and still receives script
// id 100000. Both ids then give the same name, so a caller that wants the built-in has to ask that
// table first.
TEST_F(VariableRegistry, FindAllocRegistersABuiltinNameAsScriptVariable) {
    Variable_BuiltIn_Add("x", ReadsNothing, nullptr, false);
    ASSERT_EQ(Variable_BuiltIn_Find("x"), 0);
    const int id = Code_Variable_FindAlloc(nullptr, "x");
    EXPECT_EQ(id, 100000);
    EXPECT_EQ(Code_Variable_Find("x"), id);
    EXPECT_EQ(Name(id), "x");
    EXPECT_EQ(Name(0), "x"); // the built-in keeps its own id
}

// 99999 is the last id under the script range, so it is read as a built-in index and falls outside
// the table. Id 0 becomes valid as soon as one built-in has been added.
TEST_F(VariableRegistry, IdsBelowTheScriptRangeNameBuiltins) {
    EXPECT_EQ(Name(99999), "<unknown built-in variable>");
    EXPECT_EQ(Name(-1), "<unknown built-in variable>");
    Variable_BuiltIn_Add("room", ReadsNothing, nullptr, false);
    EXPECT_EQ(Name(0), "room");
}

// Index 30 lies past the starting capacity of 8, yet the record is found both by name and by its
// id 1000000 + 30.
TEST_F(VariableRegistry, Scope6NameIsFoundByTheSearchOfHashValues) {
    EXPECT_EQ(Code_Variable_AddEntry("ghost", kVariableScopeBuiltinOrUnknown, 30), 1000030);
    EXPECT_EQ(Code_Variable_Find("ghost"), 1000030);
    EXPECT_EQ(Name(1000030), "ghost");
}

// Every case passes index 2, so the results differ only by where the name is already known. Only
// "other", known nowhere, has its index turned into an id.
TEST_F(VariableRegistry, Scope6ResolvesKnownNamesFirst) {
    Code_Variable_AddGlobal("g0");
    Code_Variable_AddGlobal("g1");
    Code_Variable_AddEntry("known", kVariableScopeInstance, 5);
    Variable_BuiltIn_Add("room", ReadsNothing, nullptr, false);
    Variable_BuiltIn_Add("score", ReadsNothing, nullptr, false);
    struct Case {
        const char* name;
        int expected;
    } cases[] = {
        {"g1", 1},          // position in the global name list, as the loader gives it
        {"known", 100005},  // the hash's id
        {"score", 1},       // the built-in index
        {"other", 1000002}, // new: 1000000 + index
    };
    for (const Case& c : cases)
        EXPECT_EQ(Code_Variable_AddEntry(c.name, kVariableScopeBuiltinOrUnknown, 2), c.expected) << c.name;
}

// Position 2 belongs to "kept", so "late" is known by id 1000002 alone and the name behind 100002
// stays the same. Without this rule a scope -6 record could rename a variable that was already
// handed out.
TEST_F(VariableRegistry, Scope6NeverReplacesANameAtItsPosition) {
    ASSERT_EQ(Code_Variable_AddEntry("kept", kVariableScopeInstance, 2), 100002);
    EXPECT_EQ(Code_Variable_AddEntry("late", kVariableScopeBuiltinOrUnknown, 2), 1000002);
    EXPECT_EQ(Name(100002), "kept");
    EXPECT_EQ(Code_Variable_Find("kept"), 100002);
    EXPECT_EQ(Name(1000002), "late");
    // A free position is claimed as the data file asks, the id staying 1000000 + index.
    EXPECT_EQ(Code_Variable_AddEntry("free", kVariableScopeBuiltinOrUnknown, 4), 1000004);
    EXPECT_EQ(Name(1000004), "free");
    // Claiming position 4 for "free" raises the count to 5; "late" added nothing to it.
    EXPECT_EQ(Code_Variable_NameCount(), 5);
}

// A fresh id is one past the highest handed out so far, not the lowest gap. After 1000005 is taken
// by "explicit2", "far" gets 1000006 although 1000003 and 1000004 are unused. The order of the
// cases therefore matters, since each expected id depends on the rows before it.
TEST_F(VariableRegistry, Scope6WithoutAUsableIndexGetsAFreshId) {
    struct Case {
        const char* name;
        int index;
        int expected;
    } cases[] = {
        {"arguments", -6, 1000000},    // the format's marker index names no position
        {"other", -6, 1000001},        // a second one does not share the id
        {"explicit", 1, 1000002},      // 1000001 is taken by "other"
        {"explicit2", 5, 1000005},     // free: the record's own index
        {"far", INT_MAX - 5, 1000006}, // beyond every id that fits
        {"next", -1, 1000007},
    };
    for (const Case& c : cases) {
        // The name is read back at once, which shows that an id replaced by a fresh one is also
        // the id the name is stored under.
        EXPECT_EQ(Code_Variable_AddEntry(c.name, kVariableScopeBuiltinOrUnknown, c.index), c.expected)
            << c.name;
        EXPECT_EQ(Name(c.expected), c.name);
    }
    // Only the free, in-range index claimed a position of the list.
    EXPECT_EQ(Code_Variable_NameCount(), 6);
    // A claimed position answers under the script id too, so "explicit2" is reachable through both
    // 1000005 and 100005.
    EXPECT_EQ(Name(100005), "explicit2");
}

// With one record at position 5, the ids cover an empty position inside the list (100000, 100004),
// the first one past its end (100006), unused ids of the scope -6 range and the largest int. The
// pointer is tested before the text because callers may use the name without a null check.
TEST_F(VariableRegistry, UnknownPositionsNameThemselvesUnknown) {
    Code_Variable_AddEntry("late", kVariableScopeInstance, 5);
    ASSERT_EQ(Code_Variable_NameCount(), 6);
    for (int id : {100000, 100004, 100006, 100500, 1000000, 5000000, INT_MAX}) {
        const char* name = Code_Variable_GetName(nullptr, 0, id);
        ASSERT_NE(name, nullptr) << id;
        EXPECT_STREQ(name, "<unknown variable>") << id;
    }
}

// A bad index gives -1 and leaves the name unknown. The upper bound is exact: index kVariableMaxId
// - 100000 lands on kVariableMaxId and is accepted, while one more is refused. INT_MAX checks that
// adding 100000 does not overflow into an id that looks valid.
TEST_F(VariableRegistry, DataFileIndexesAreBoundsChecked) {
    struct Case {
        const char* name;
        int scope;
        int index;
        int expected;
    } cases[] = {
        {"neg_instance", kVariableScopeInstance, -1, -1},
        {"neg_global", kVariableScopeGlobal, INT_MIN, -1},
        {"neg_static", kVariableScopeStatic, -7, -1},
        {"neg_local", -7, -2, -1},
        {"huge_instance", kVariableScopeInstance, INT_MAX, -1},
        {"too_far", kVariableScopeGlobal, kVariableMaxId - 99999, -1},
        {"last_fitting", kVariableScopeGlobal, kVariableMaxId - 100000, kVariableMaxId},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Code_Variable_AddEntry(c.name, c.scope, c.index), c.expected) << c.name;
        // For "last_fitting" the lookup succeeds although the count below stays 0, because an id
        // that far out is kept by id alone.
        EXPECT_EQ(Code_Variable_Find(c.name), c.expected) << c.name;
    }
    // Refused and far records leave the list as it was.
    EXPECT_EQ(Code_Variable_NameCount(), 0);
    EXPECT_EQ(Code_Variable_NameCapacity(), 8);
}

// The id is 100000 + 10000000. Growing the list to reach that position would cost ten million
// mostly empty entries, so the capacity stays at 8.
TEST_F(VariableRegistry, FarIndexIsKnownByIdWithoutGrowingTheList) {
    // The debug build's "arguments" record.
    EXPECT_EQ(Code_Variable_AddEntry("arguments", kVariableScopeInstance, 10000000), 10100000);
    EXPECT_EQ(Name(10100000), "arguments");
    EXPECT_EQ(Code_Variable_NameCapacity(), 8);
}

// Unlike a far index, 20 is near enough for the list to grow to hold it. The 20 empty positions
// before it stay available, which is why the next run-time name gets position 0.
TEST_F(VariableRegistry, IndexPastTheSizedListGrowsIt) {
    EXPECT_EQ(Code_Variable_AddEntry("beyond", kVariableScopeInstance, 20), 100020);
    EXPECT_EQ(Code_Variable_NameCount(), 21);
    EXPECT_EQ(Name(100020), "beyond");
    // A later run-time name may not take the same id.
    EXPECT_EQ(Code_Variable_FindAlloc(nullptr, "next"), 100000);
}

TEST_F(VariableRegistry, NameListFullIsReportedNotDropped) {
    // Pins a departure: ids made from positions stay below the scope -6
    // range, so the name past the last position is refused, and said so.
    // One error first, so the names of an error's struct are known (as in a
    // running game) before the list fills.
    try {
        Error_Report("first");
    } catch (const KXQVLException&) {
    }
    // Filling starts at the current count, so each new name is expected at position i. The last
    // one gets 999999, one below the first scope -6 id.
    const int before = Code_Variable_NameCount();
    char name[32];
    for (int i = before; i < kVariableMaxPosition; ++i) {
        std::snprintf(name, sizeof name, "n%d", i);
        ASSERT_EQ(Code_Variable_FindAlloc(nullptr, name), kVariableIdScriptBase + i);
    }
    // While errors are suppressed the failure comes back as -1 with Error_Pending set. Both flags
    // are cleared again so that the second call takes the throwing path.
    Error_Suppressed = true;
    EXPECT_EQ(Code_Variable_FindAlloc(nullptr, "oneTooMany"), -1);
    EXPECT_TRUE(Error_Pending);
    Error_Suppressed = false;
    Error_Pending = false;
    try {
        Code_Variable_FindAlloc(nullptr, "oneTooMany");
        ADD_FAILURE() << "no error raised";
    } catch (const KXQVLException& e) {
        EXPECT_STREQ(e.Message(), "Unable to add variable oneTooMany: a game holds at most 900000 variable names");
    }
    // Known names still answer.
    EXPECT_EQ(Code_Variable_FindAlloc(nullptr, "n800000"), kVariableIdScriptBase + 800000);
    // The refused name must not stay in the name lookup either, or a later search would return an
    // id that names nothing.
    EXPECT_EQ(Code_Variable_Find("oneTooMany"), -1);
}

// The runtime's own names (an error's members) are known by id alone: they
// take no position of the list, so a game that fills it still has them, and
// later records of scope -6 get ids past theirs.
TEST_F(VariableRegistry, ANameKnownByIdAloneTakesNoPosition) {
    Code_Variable_AddEntry("score", kVariableScopeInstance, 0);
    const int count = Code_Variable_NameCount();
    const int id = Code_Variable_AddKnown("essential");
    EXPECT_GE(id, kVariableIdScope6Base);
    EXPECT_EQ(Code_Variable_NameCount(), count);
    EXPECT_EQ(Code_Variable_AddKnown("essential"), id);
    EXPECT_EQ(Code_Variable_FindAlloc(nullptr, "essential"), id);
    EXPECT_STREQ(Code_Variable_GetName(nullptr, 0, id), "essential");
    EXPECT_EQ(Code_Variable_AddKnown("score"), kVariableIdScriptBase);
    const int second = Code_Variable_AddKnown("second");
    EXPECT_EQ(second, id + 1);
    EXPECT_EQ(Code_Variable_AddEntry("record", kVariableScopeBuiltinOrUnknown, -6), second + 1);
    EXPECT_EQ(Code_Variable_NameCount(), count);
}

// A scope with no list of its own, here -7, still gets 100000 + index as its id, but neither the
// name lookup nor the list changes. A negative index is refused for it as well, as the "neg_local"
// case shows.
TEST_F(VariableRegistry, OtherScopesGiveAnIdButRecordNothing) {
    EXPECT_EQ(Code_Variable_AddEntry("local", -7, 4), 100004);
    EXPECT_EQ(Code_Variable_Find("local"), -1);
    EXPECT_EQ(Code_Variable_NameCount(), 0);
}

// Only the lookup by name moves to the newer id. Position 1 keeps its text, so an id given out
// earlier can still be turned into a name.
TEST_F(VariableRegistry, ALaterRecordOfTheSameNameReplacesItsId) {
    Code_Variable_AddEntry("v", kVariableScopeInstance, 1);
    Code_Variable_AddEntry("v", kVariableScopeGlobal, 3);
    EXPECT_EQ(Code_Variable_Find("v"), 100003);
    EXPECT_EQ(Name(100001), "v");
    EXPECT_EQ(Name(100003), "v");
}

// A null name gives -1 from each of these calls, and the count at the end shows that none of them
// used up a position.
TEST_F(VariableRegistry, NullNamesAreRefused) {
    EXPECT_EQ(Code_Variable_AddEntry(nullptr, kVariableScopeInstance, 0), -1);
    EXPECT_EQ(Code_Variable_FindAlloc(nullptr, nullptr), -1);
    EXPECT_EQ(Code_Variable_Find(nullptr), -1);
    EXPECT_EQ(Code_Variable_FindGlobal(nullptr), -1);
    EXPECT_EQ(Code_Variable_FindAllocLegacy(nullptr), -1);
    EXPECT_EQ(Code_Variable_NameCount(), 0);
}

// Adding does not look for duplicates: the second "g" gets its own position 2, while a search
// stops at the first match, position 0. Case and length both count, so "H" and "gg" miss.
TEST_F(VariableRegistry, GlobalListFindsExactFirstMatch) {
    EXPECT_EQ(Code_Variable_FindGlobal("g"), -1); // empty list
    EXPECT_EQ(Code_Variable_AddGlobal("g"), 0);
    EXPECT_EQ(Code_Variable_AddGlobal("h"), 1);
    EXPECT_EQ(Code_Variable_AddGlobal("g"), 2);
    EXPECT_EQ(Code_Variable_FindGlobal("g"), 0);
    EXPECT_EQ(Code_Variable_FindGlobal("h"), 1);
    EXPECT_EQ(Code_Variable_FindGlobal("H"), -1);
    EXPECT_EQ(Code_Variable_FindGlobal("gg"), -1);
}

// The legacy list has no count checked here, so its emptiness shows indirectly: "fresh" gets
// 100000, the first id. The name count is read after that call and is still 0, because legacy
// names live in a separate list.
TEST_F(VariableRegistry, InitEmptiesEveryList) {
    Code_Variable_AddEntry("old", kVariableScopeInstance, 0);
    Code_Variable_AddGlobal("oldGlobal");
    Code_Variable_FindAllocLegacy("oldLegacy");
    Code_Variable_Init(3, 16, 0);
    EXPECT_EQ(Code_Variable_Find("old"), -1);
    EXPECT_EQ(Code_Variable_FindGlobal("oldGlobal"), -1);
    EXPECT_EQ(Code_Variable_FindAllocLegacy("fresh"), 100000);
    EXPECT_EQ(Code_Variable_NameCount(), 0);
    EXPECT_EQ(Code_Variable_NameCapacity(), 16);
    EXPECT_EQ(Name(100000), "<unknown variable>");
}

// FindAllocLegacy asks the built-in table first, so "x" gives index 0, where FindAlloc would
// register a script variable. Script ids only resolve to legacy names once the legacy layout is
// switched on.
TEST_F(VariableRegistry, LegacyLayoutAppendsAndNamesFromItsOwnList) {
    Variable_BuiltIn_Add("x", ReadsNothing, nullptr, false);
    EXPECT_EQ(Code_Variable_FindAllocLegacy("a"), 100000);
    EXPECT_EQ(Code_Variable_FindAllocLegacy("b"), 100001);
    EXPECT_EQ(Code_Variable_FindAllocLegacy("a"), 100000);
    EXPECT_EQ(Code_Variable_FindAllocLegacy("x"), 0);
    EXPECT_EQ(Code_Variable_Find("a"), -1); // the name hash is not involved
    Code_Variable_SetLegacyLayout(true);
    EXPECT_EQ(Name(100001), "b");
    EXPECT_EQ(Name(100002), "<unknown variable>");
    EXPECT_EQ(Name(0), "x");
}

// With the legacy layout on, FindAlloc, Find and Lookup all work on the legacy list. If run-time
// names came from the other list, "left" would also start at 100000 and clash with "score".
TEST_F(VariableRegistry, LegacyLayoutHandsOutRuntimeNamesFromTheOneList) {
    Code_Variable_SetLegacyLayout(true);
    // Taken after the switch to the legacy layout, since changing the layout moves the generation.
    // Adding names must not move it, so ids cached by callers stay usable as the list grows.
    const int generation = Code_Variable_Generation();
    // The game's variables, then names the runtime gives struct members and
    // native properties: each keeps its own id and name.
    EXPECT_EQ(Code_Variable_FindAllocLegacy("score"), 100000);
    EXPECT_EQ(Code_Variable_FindAllocLegacy("lives"), 100001);
    const int left = Code_Variable_FindAlloc(nullptr, "left");
    const int enabled = Code_Variable_FindAlloc(nullptr, "enabled");
    EXPECT_EQ(left, 100002);
    EXPECT_EQ(enabled, 100003);
    EXPECT_EQ(Name(left), "left");
    EXPECT_EQ(Name(enabled), "enabled");
    EXPECT_EQ(Code_Variable_Find("enabled"), enabled);
    EXPECT_EQ(Code_Variable_Lookup(nullptr, "score"), 100000);
    EXPECT_EQ(Code_Variable_Find("missing"), -1);
    EXPECT_EQ(Code_Variable_Generation(), generation);
    Code_Variable_SetLegacyLayout(false);
    EXPECT_NE(Code_Variable_Generation(), generation) << "cached ids of the other layout are stale";
}

const char* const kRunningLocals[] = {"i", "j", "score"};

// Plays the part of a running script with three locals. The count has to match the length of
// kRunningLocals, since the search trusts it.
bool BytecodeRuns(VMRunningLocals* out) {
    out->names = kRunningLocals;
    out->count = 3;
    return true;
}

// A running local's id is 100000 plus its place in the locals array, so "j" gives 100001. Kind 2
// searches only those locals, kinds 0 and 1 do not look at them, and kind 4 tries them after the
// hash. That is why "score" is 100000 for kind 4 but 100002 for kind 2.
TEST_F(VariableRegistry, FindByScopeSearchesBuiltinsHashThenRunningLocals) {
    Variable_BuiltIn_Add("room", ReadsNothing, nullptr, false);
    Code_Variable_AddEntry("score", kVariableScopeGlobal, 0);
    struct Case {
        const char* name;
        int kind;
        int expected;
    } withoutBytecode[] = {
        {"room", 3, 0},   {"score", 4, 100000}, {"score", 1, 100000}, {"score", 0, 100000},
        {"score", 2, -1}, {"j", 4, -1},         {"j", 2, -1},
    };
    for (const Case& c : withoutBytecode)
        EXPECT_EQ(Code_Variable_FindByScope(c.name, c.kind), c.expected) << c.name << " kind " << c.kind;

    // The first table ran without a hook to show that locals are simply not found when no bytecode
    // runs.
    VM_SetRunningLocalsHook(BytecodeRuns);
    Case withBytecode[] = {
        {"j", 4, 100001},     {"j", 2, 100001},     {"j", 1, -1},
        {"j", 0, -1},         {"score", 2, 100002}, // locals only: the hash is not asked for kind 2
        {"score", 4, 100000}, {"nope", 4, -1},
    };
    for (const Case& c : withBytecode)
        EXPECT_EQ(Code_Variable_FindByScope(c.name, c.kind), c.expected) << c.name << " kind " << c.kind;
}

// --- The built-in variable table --------------------------------------------

bool ReadsSeven(KXObjectBase*, int, RValue* out) {
    out->kind = static_cast<uint32_t>(RValueKind::Real);
    out->real = 7.0;
    return true;
}
bool WritesAnything(KXObjectBase*, int, RValue*) {
    return true;
}

// The two entries pass a flag that contradicts their setter, so the result shows which of the two
// decides.
TEST_F(VariableRegistry, BuiltinCanSetFollowsTheSetterNotTheFlag) {
    Variable_BuiltIn_Add("writable", ReadsSeven, WritesAnything, false);
    Variable_BuiltIn_Add("readonly", ReadsSeven, nullptr, true);
    EXPECT_TRUE(Variable_BuiltIn_Entry(0)->canSet);
    EXPECT_FALSE(Variable_BuiltIn_Entry(1)->canSet);
    EXPECT_EQ(Variable_BuiltIn_Entry(2), nullptr);
}

// Adding a name again appends an entry and moves the lookup to it. The older entry stays readable
// by index, so an index given out before remains valid.
TEST_F(VariableRegistry, BuiltinSameNameTwiceKeepsBothEntriesAndFindsTheSecond) {
    Variable_BuiltIn_Add("twice", ReadsSeven, nullptr, false);
    Variable_BuiltIn_Add("other", ReadsSeven, nullptr, false);
    Variable_BuiltIn_Add("twice", ReadsSeven, nullptr, false);
    EXPECT_EQ(Variable_BuiltIn_Count(), 3);
    EXPECT_EQ(Variable_BuiltIn_Find("twice"), 2);
    EXPECT_EQ(Variable_BuiltIn_Name(0), std::string("twice"));
    EXPECT_EQ(Variable_BuiltIn_Find("missing"), -1);
}

// The entry after the last slot is dropped without an error, so its name stays unknown while b499,
// in the last slot, is still found.
TEST_F(VariableRegistry, BuiltinTableHoldsFiveHundredEntries) {
    for (int i = 0; i < kBuiltinVariableMax; ++i)
        Variable_BuiltIn_Add(("b" + std::to_string(i)).c_str(), ReadsSeven, nullptr, false);
    Variable_BuiltIn_Add("dropped", ReadsSeven, nullptr, false);
    EXPECT_EQ(Variable_BuiltIn_Count(), 500);
    EXPECT_EQ(Variable_BuiltIn_Find("dropped"), -1);
    EXPECT_EQ(Variable_BuiltIn_Find("b499"), 499);
}

TEST_F(VariableRegistry, BuiltinNameOutsideTheTableIsUnknown) {
    Variable_BuiltIn_Add("only", ReadsSeven, nullptr, false);
    for (int index : {-1, 1, 9999, INT_MIN})
        EXPECT_STREQ(Variable_BuiltIn_Name(index), "<unknown built-in variable>") << index;
    EXPECT_STREQ(Variable_BuiltIn_Name(0), "only");
}

// The kind is set to Real before each failing call, so reading Unset afterwards proves that Get
// itself cleared the result and did not just leave it alone.
TEST_F(VariableRegistry, BuiltinGetCallsTheGetterOnlyForAnEntry) {
    Variable_BuiltIn_Add("seven", ReadsSeven, nullptr, false);
    RValue out;
    out.kind = static_cast<uint32_t>(RValueKind::Real);
    ASSERT_TRUE(Variable_BuiltIn_Get(nullptr, 0, int(0x80000000u), &out));
    EXPECT_EQ(out.Kind(), RValueKind::Real);
    EXPECT_EQ(out.real, 7.0);
    for (int index : {1, 10000, -1}) {
        out.kind = static_cast<uint32_t>(RValueKind::Real);
        EXPECT_FALSE(Variable_BuiltIn_Get(nullptr, index, 0, &out)) << index;
        EXPECT_EQ(out.Kind(), RValueKind::Unset) << index;
    }
}

// The threshold is 2 because "x" and "y" were added before the group began, so "room" at index 2
// is the first global. BeginGlobalGroup therefore has to be called between the two sets of
// additions.
TEST_F(VariableRegistry, BuiltinGlobalThresholdIsTheCountWhenGlobalsBegin) {
    Variable_BuiltIn_Add("x", ReadsSeven, nullptr, false);
    Variable_BuiltIn_Add("y", ReadsSeven, nullptr, false);
    Variable_BuiltIn_BeginGlobalGroup();
    Variable_BuiltIn_Add("room", ReadsSeven, nullptr, false);
    EXPECT_EQ(Variable_BuiltIn_GlobalThreshold(), 2);
    Variable_BuiltIn_Free();
    EXPECT_EQ(Variable_BuiltIn_Count(), 0);
    EXPECT_EQ(Variable_BuiltIn_Find("room"), -1);
}

// --- Local-variable lists of the data file ----------------------------------

// A data image: text at known offsets, and a list built over it.
class VariableRegistryLocals : public VariableRegistry {
protected:
    // Returns where the text starts, which is what list entries store as a name offset. The
    // terminator is copied too, since the loader needs it to find the end of a name.
    uint32_t AddText(const char* text) {
        const auto offset = static_cast<uint32_t>(image.size());
        image.insert(image.end(), text, text + std::strlen(text) + 1);
        return offset;
    }
    // Writes the lowest byte first, the byte order the loader reads, whatever the host's own order
    // is.
    static void Word(std::vector<uint8_t>& out, uint32_t w) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    }
    // Two entries: "qvl_Script_a" with {"i", "j"}, "qvl_Script_b" with none.
    std::vector<uint8_t> ValidList() {
        image.assign(4, 0xEE); // the data file's header bytes
        const uint32_t a = AddText("qvl_Script_a"), b = AddText("qvl_Script_b");
        const uint32_t i = AddText("i"), j = AddText("j");
        std::vector<uint8_t> list;
        Word(list, 2);
        Word(list, 2);
        Word(list, a);
        Word(list, 0);
        Word(list, i);
        Word(list, 1);
        Word(list, j);
        Word(list, 0);
        Word(list, b);
        return list;
    }
    // The size is passed apart from the vector so that a test can claim fewer bytes than the
    // vector holds.
    bool Load(const std::vector<uint8_t>& list, size_t size) {
        return Code_Variable_LoadLocals(list.data(), size, image.data(), image.size());
    }
    // The refusal a load throws, or "" when it threw none.
    std::string LoadRefusal(const std::vector<uint8_t>& list, size_t size) {
        try {
            Load(list, size);
        } catch (const DataFileError& e) {
            return e.what();
        }
        return "";
    }
    std::vector<uint8_t> image;
};

TEST_F(VariableRegistryLocals, ValidListIsCopiedPerCodeEntry) {
    const std::vector<uint8_t> list = ValidList();
    ASSERT_TRUE(Load(list, list.size()));
    EXPECT_EQ(Code_Variable_LocalsEntryCount(), 2);
    const char* const* names = nullptr;
    int count = -1;
    ASSERT_TRUE(Code_Variable_FindLocals("qvl_Script_a", &names, &count));
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(names[0], "i");
    EXPECT_STREQ(names[1], "j");
    // 4 + 26 is 30, the offset of "i" in the image. A different address shows that the table owns
    // copies, so the image may be released after loading.
    EXPECT_NE(static_cast<const void*>(names[0]), static_cast<const void*>(image.data() + 4 + 26));
    ASSERT_TRUE(Code_Variable_FindLocals("qvl_Script_b", &names, &count));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(Code_Variable_FindLocals("qvl_Script_c", &names, &count));
}

// Each prefix of the 36 byte list has to fail, from 0 to 35 bytes. The entry count stays 2
// throughout, so a load replaces the table only once the whole list has been accepted.
TEST_F(VariableRegistryLocals, EveryTruncationIsRefusedAndKeepsThePreviousTable) {
    const std::vector<uint8_t> list = ValidList();
    ASSERT_TRUE(Load(list, list.size()));
    for (size_t cut = 0; cut < list.size(); ++cut) {
        std::vector<uint8_t> shortList(list.begin(), list.begin() + long(cut));
        // Searching backwards from position 0 tests for a prefix. An empty string, meaning nothing
        // was thrown, fails this check as well.
        EXPECT_EQ(LoadRefusal(shortList, cut).rfind("corrupt data file: local variable list: ", 0), 0u)
            << "cut at " << cut;
        EXPECT_EQ(Code_Variable_LocalsEntryCount(), 2) << "cut at " << cut;
    }
    EXPECT_TRUE(Code_Variable_FindLocals("qvl_Script_a", nullptr, nullptr));
}

// 0x20000000 locals of 8 bytes make exactly 2^32, which would wrap to 0 in 32 bits and pass a
// careless size check. With a count of 3, the second entry's two words are read as a third local,
// so the next header is looked for at offset 36, the end of the list.
TEST_F(VariableRegistryLocals, HostileCountsAndOffsetsAreRefused) {
    // The list lies apart from the image here, so offsets count from the list.
    struct Case {
        const char* what;
        size_t word; // which word of the valid list to overwrite
        uint32_t value;
        const char* message;
        const char* where;
    } cases[] = {
        {"entry count", 0, 0xFFFFFFFFu, "entry count larger than the list", "(chunk FUNC, offset 0)"},
        {"local count", 1, 0x20000000u, "local count larger than the list", "(chunk FUNC, offset 4)"},
        {"local count by one", 1, 3, "entry header cut short", "(chunk FUNC, offset 36)"},
        {"code name offset", 2, 0xFFFFFFF0u, "code name outside the data", "(chunk FUNC, offset 8)"},
        {"local name offset", 4, 1u << 20, "local name outside the data", "(chunk FUNC, offset 16)"},
        {"second entry name", 8, 0x7FFFFFFFu, "code name outside the data", "(chunk FUNC, offset 32)"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> list = ValidList();
        for (int i = 0; i < 4; ++i)
            list[c.word * 4 + size_t(i)] = uint8_t(c.value >> (8 * i));
        const std::string refusal = LoadRefusal(list, list.size());
        EXPECT_NE(refusal.find(c.message), std::string::npos) << c.what << ": " << refusal;
        EXPECT_NE(refusal.find(c.where), std::string::npos) << c.what << ": " << refusal;
        EXPECT_EQ(Code_Variable_LocalsEntryCount(), 0) << c.what;
    }
}

TEST_F(VariableRegistryLocals, ARefusalInsideTheDataNamesTheFileOffset) {
    std::vector<uint8_t> list = ValidList();
    // Only the lowest and highest bytes change, turning offset 30 into 0x7F0000F0, far outside the
    // image.
    list[16] = 0xF0; // the first local's name offset
    list[19] = 0x7F;
    // The list now starts at offset 34 of the image, so the message has to say 34 + 16 = 50, the
    // position in the file and not the one in the list.
    const size_t listAt = image.size();
    image.insert(image.end(), list.begin(), list.end());
    std::string refusal;
    try {
        Code_Variable_LoadLocals(image.data() + listAt, list.size(), image.data(), image.size());
    } catch (const DataFileError& e) {
        refusal = e.what();
    }
    EXPECT_NE(refusal.find("(chunk FUNC, offset " + std::to_string(listAt + 16) + ")"), std::string::npos)
        << refusal;
}

// The name still starts inside the data, at offset 32 of 33 bytes, so checking the start alone
// would let it through. The loader has to find a terminator before the end.
TEST_F(VariableRegistryLocals, NameRunningToTheEndOfTheDataIsRefused) {
    std::vector<uint8_t> list = ValidList();
    image.pop_back(); // "j" loses its terminator at the end of the data
    EXPECT_NE(LoadRefusal(list, list.size()).find("local name outside the data"), std::string::npos);
}

// Suppression turns a reported run-time error into a pending flag, but a damaged list throws
// DataFileError regardless and leaves that flag unset. Missing list or image data is refused in
// the same way.
TEST_F(VariableRegistryLocals, SuppressedErrorsDoNotLetADamagedListThrough) {
    std::vector<uint8_t> list = ValidList();
    Error_Suppressed = true;
    EXPECT_THROW(Load(list, 6), DataFileError);
    EXPECT_THROW(Code_Variable_LoadLocals(nullptr, 0, image.data(), image.size()), DataFileError);
    EXPECT_THROW(Code_Variable_LoadLocals(list.data(), list.size(), nullptr, 0), DataFileError);
    EXPECT_FALSE(Error_Pending);
    EXPECT_EQ(Code_Variable_LocalsEntryCount(), 0);
}

} // namespace

} // namespace variable_registry_cases
