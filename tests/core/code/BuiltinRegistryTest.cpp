/*
 * Native routines are registered in a table, and the tests read that table back by name, by index
 * and by accepted argument count. A registration appends an entry, and its position from 0 is the
 * number that a lookup by name gives; the expected numbers therefore rely on each test starting
 * with an empty table. One test also loads scripts, whose ids are looked up ahead of the table.
 * The remaining cases cover growth, replacement, refusal of long names and freeing, mostly at the
 * edges where an index or a length just stops being valid.
 */
#include "core/support/RegistryTestSupport.h"

#include "core/code/BuiltinRegistry.h"
#include "core/code/CallStack.h"

#include <climits>
#include <cstring>
#include <iterator>
#include <string>

// The folder's test files compile as one unit: this file's helpers and
// using-directives stay in a namespace of its own.
namespace builtin_registry_cases {

using namespace regtest;

namespace {

// The bodies are empty because the tests compare only the addresses: which of the three an entry
// holds tells which registration or replacement reached it.
void First(RValue*, CInstance*, CInstance*, int, RValue*) {}
void Second(RValue*, CInstance*, CInstance*, int, RValue*) {}
void Third(RValue*, CInstance*, CInstance*, int, RValue*) {}

// Fills the one full function entry of the fixture's module; the lookups here need its name and
// never its effect.
RValue* ScriptBody(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    return result;
}

// Adds to the base fixture a module with one compiled function and a changeable list of extra
// functions. The module holds raw pointers into this object, so both arrays have to live as long
// as the module is set.
class BuiltinRegistry : public RegistryFixture {
protected:
    // Scripts made from the module's extra functions alone (an empty chunk).
    void LoadScripts(std::initializer_list<const char*> names) {
        extras.clear();
        for (const char* name : names)
            extras.push_back({name, 0, 0});
        // The descriptor is filled after the last push_back, since growing the vector may move its
        // storage and leave extraFunctions pointing at the old block.
        module.functions = functions;
        module.functionCount = 1;
        module.extraFunctions = extras.data();
        module.extraFunctionCount = int(extras.size());
        // The module has to be set before the load, because the empty chunk brings no scripts
        // itself and the names come from the module's extra functions.
        CoreBootstrap_SetModule(&module);
        DataImage image;
        ASSERT_TRUE(Load(Chunk({}), image));
    }

    CompiledFunctionEntry functions[1] = {{"qvl_Script_body", ScriptBody, nullptr}};
    std::vector<CompiledExtraFunction> extras;
    CompiledModuleDescriptor module;
};

TEST_F(BuiltinRegistry, TableGrowsBy500AndKeepsEveryEntry) {
    // Keeps the names for the comparison afterwards, so each entry's text is checked against a
    // string the table does not own.
    std::vector<std::string> names;
    for (int i = 0; i <= 500; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%d", i);
        names.emplace_back(name);
    }
    // The count i % 7 - 1 runs from -1 to 5 (i = 0 gives -1, i = 6 gives 5), and the routine
    // alternates, so an entry moved to the wrong place would show up in the checks below.
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE(Builtin_RegisterRow({names[i].c_str(), i % 2 ? First : Second, i % 7 - 1}));
    // Exactly 500 rows fill the first block without growing it; row 501 is what takes the capacity
    // to 1000.
    EXPECT_EQ(Builtin_Capacity(), 500);
    ASSERT_TRUE(Builtin_RegisterRow({names[500].c_str(), Third, 2}));
    EXPECT_EQ(Builtin_Capacity(), 1000);
    ASSERT_EQ(Builtin_Count(), 501);
    for (int i = 0; i <= 500; ++i) {
        const BuiltinFunction* entry = Builtin_Get(i);
        ASSERT_NE(entry, nullptr);
        // One side is a std::string, so this compares the text and not the addresses.
        EXPECT_EQ(entry->name, names[i]);
        EXPECT_EQ(entry->argumentCount, i == 500 ? 2 : i % 7 - 1);
        EXPECT_EQ(entry->function, i == 500 ? Third : (i % 2 ? First : Second));
        EXPECT_EQ(entry->reserved, -1);
    }
    int number = -1;
    EXPECT_TRUE(Code_Function_Find("f500", &number));
    EXPECT_EQ(number, 500);
}

// Names may repeat in the table. Replacement and lookup both stop at the lowest index, so the
// second namesake at index 2 keeps its own routine and its count of 5.
TEST_F(BuiltinRegistry, ReplaceChangesOnlyTheFirstOfTwoNamesakesAndKeepsItsCount) {
    ASSERT_TRUE(Builtin_RegisterRow({"vertex_position", First, 3}));
    ASSERT_TRUE(Builtin_RegisterRow({"vertex_colour", First, 3}));
    ASSERT_TRUE(Builtin_RegisterRow({"vertex_position", Second, 5}));
    Code_Function_Replace("vertex_position", Third);
    EXPECT_EQ(Builtin_Get(0)->function, Third);
    // Still 3 from the row: replacement swaps the routine alone.
    EXPECT_EQ(Builtin_Get(0)->argumentCount, 3);
    EXPECT_EQ(Builtin_Get(1)->function, First);
    EXPECT_EQ(Builtin_Get(2)->function, Second);
    EXPECT_EQ(Builtin_Get(2)->argumentCount, 5);
    int number = -1;
    EXPECT_TRUE(Code_Function_Find("vertex_position", &number));
    EXPECT_EQ(number, 0);

    Code_Function_Replace("vertex_normal", Second); // no such entry: nothing changes
    EXPECT_EQ(Builtin_Get(0)->function, Third);
    EXPECT_EQ(Builtin_Get(1)->function, First);
    EXPECT_EQ(Builtin_Count(), 3);
}

TEST_F(BuiltinRegistry, FindOfAnEmptyMissingOrUnknownNameIsFalseWithMinusOne) {
    ASSERT_TRUE(Builtin_RegisterRow({"abs", First, 1}));
    // The last three are near misses of "abs": a prefix, a trailing space and another case. They
    // show that the whole name has to match exactly.
    const char* names[] = {"", nullptr, "ab", "abs ", "ABS"};
    for (const char* name : names) {
        // Starts at a value that is neither -1 nor a valid index here, which proves that a failed
        // lookup writes -1 itself.
        int number = 42;
        EXPECT_FALSE(Code_Function_Find(name, &number)) << (name ? name : "<null>");
        EXPECT_EQ(number, -1) << (name ? name : "<null>");
    }
}

TEST_F(BuiltinRegistry, GetArgumentsOutsideTheTableLeavesTheOutputsUntouched) {
    ASSERT_TRUE(Builtin_RegisterRow({"abs", First, 1}));
    ASSERT_TRUE(Builtin_RegisterRow({"sign", Second, 1}));
    // With two entries, 2 is the first index past the end and -1 the last before the start; the
    // two extremes would expose index arithmetic that overflows.
    for (int index : {2, -1, INT_MAX, INT_MIN}) {
        const char* name = "untouched";
        BuiltinRoutine function = Third;
        int count = 99;
        Code_Function_GetArguments(index, &name, &function, &count);
        EXPECT_STREQ(name, "untouched") << index;
        EXPECT_EQ(function, Third) << index;
        EXPECT_EQ(count, 99) << index;
    }
    const char* name = nullptr;
    BuiltinRoutine function = nullptr;
    int count = 0;
    Code_Function_GetArguments(1, &name, &function, &count);
    // Both sides are char pointers, so this compares addresses: the caller gets a pointer into the
    // entry and not a copy of the text.
    EXPECT_EQ(name, Builtin_Get(1)->name); // the entry's own name field
    EXPECT_EQ(function, Second);
    EXPECT_EQ(count, 1);
}

TEST_F(BuiltinRegistry, IndexAccessIsRangeChecked) {
    ASSERT_TRUE(Builtin_RegisterRow({"abs", First, 1}));
    EXPECT_NE(Builtin_Get(0), nullptr);
    // The limit is the count and not the capacity: one entry is registered, so index 1 is refused
    // although the block has room for 500.
    EXPECT_EQ(Builtin_Get(1), nullptr);
    EXPECT_EQ(Builtin_Get(-1), nullptr);
    EXPECT_EQ(Builtin_Get(INT_MIN), nullptr);
}

TEST_F(BuiltinRegistry, AScriptShadowsABuiltinOfTheSameName) {
    ASSERT_TRUE(Builtin_RegisterRow({"array_length", First, 1}));
    ASSERT_TRUE(Builtin_RegisterRow({"helper", Second, 0}));
    ASSERT_TRUE(Builtin_RegisterRow({"max", Third, -1}));
    // Script ids are 100000 plus the position in this list: "qvl_Script_helper" at 0 gives 100000
    // and "array_length" at 1 gives 100001. The built-ins above took 0, 1 and 2, so the number
    // alone tells which kind was found.
    LoadScripts({"qvl_Script_helper", "array_length", "other"});
    int number = -1;
    ASSERT_TRUE(Code_Function_Find("array_length", &number));
    EXPECT_EQ(number, 100001);
    // Both forms of a script name give the script's id, before the built-in.
    ASSERT_TRUE(Code_Function_Find("helper", &number));
    EXPECT_EQ(number, 100000);
    ASSERT_TRUE(Code_Function_Find("qvl_Script_helper", &number));
    EXPECT_EQ(number, 100000);
    // No script and no extension function has it: the built-in.
    ASSERT_TRUE(Code_Function_Find("max", &number));
    EXPECT_EQ(number, 2);
}

TEST_F(BuiltinRegistry, ANameTooLongForTheEntryIsRefusedNotCut) {
    // Taken from the field itself, so the test follows if its size changes. A name of field - 1
    // characters just fits, as the last byte is for the terminating null.
    constexpr size_t field = sizeof(BuiltinFunction{}.name);
    const std::string longest(field - 1, 'a');
    const std::string tooLong(field, 'b');
    EXPECT_TRUE(Builtin_RegisterRow({longest.c_str(), First, 0}));
    EXPECT_FALSE(Builtin_RegisterRow({tooLong.c_str(), Second, 0}));
    EXPECT_FALSE(Builtin_RegisterRow({nullptr, Second, 0}));
    EXPECT_EQ(Builtin_Count(), 1);
    EXPECT_EQ(Builtin_Get(0)->name, longest);
    // The refusal is logged with the full name, so the row at fault can be found from the log.
    EXPECT_NE(Console().log.find(tooLong), std::string::npos);
    int number = -1;
    // Looks for the name as it would read if cut to the field; finding it would mean that a
    // shortened entry had been stored.
    EXPECT_FALSE(Code_Function_Find(tooLong.substr(0, field - 1).c_str(), &number));
}

// The longest name a listed built-in has (64 characters) fits the entry.
TEST_F(BuiltinRegistry, TheLongestListedNameRegisters) {
    const char* name = "switch_irsensor_moment_config_set_preprocess_intensity_threshold";
    // Guards the literal above against a typing slip; with its terminating null the name needs 65
    // bytes.
    ASSERT_EQ(std::strlen(name), 64u);
    EXPECT_TRUE(Builtin_RegisterRow({name, First, 2}));
    int number = -1;
    EXPECT_TRUE(Code_Function_Find(name, &number));
    EXPECT_EQ(number, 0);
    EXPECT_EQ(Console().log.find("too long"), std::string::npos);
}

TEST_F(BuiltinRegistry, FreeEmptiesTheTable) {
    ASSERT_TRUE(Builtin_RegisterRow({"abs", First, 1}));
    Code_Function_Free();
    EXPECT_EQ(Builtin_Count(), 0);
    // The block itself is given up and not just the count, which is why the capacity goes back to
    // 0 and then to 500 on the next registration.
    EXPECT_EQ(Builtin_Capacity(), 0);
    EXPECT_EQ(Builtin_Get(0), nullptr);
    int number = 0;
    EXPECT_FALSE(Code_Function_Find("abs", &number));
    // Registration starts again from nothing.
    ASSERT_TRUE(Builtin_RegisterRow({"sign", Second, 1}));
    EXPECT_EQ(Builtin_Capacity(), 500);
    EXPECT_STREQ(Builtin_Get(0)->name, "sign");
}

TEST_F(BuiltinRegistry, RowsRegisterInTableOrderWithTheCountsTheyAccept) {
    const BuiltinRow rows[] = {
        {"exact", First, 2},
        {"any", Second, -1},
        {"optional", Third, 2, 1},
        {"more", First, -1, 2, 3},
        {"at_least", Second, 1, 1, kAnyArgumentCount},
        {"none_or_one", Third, 1, 0, 1},
    };
    // How a row becomes a range: a plain count of 2 gives 2..2 and -1 gives 0 to any number. A
    // fourth value sets the minimum and leaves the count as the maximum, so 2, 1 gives 1..2. A
    // fifth value sets the maximum, so -1, 2, 3 gives 2..3.
    const struct {
        int minimum;
        int maximum;
    } accepted[] = {{2, 2}, {0, kAnyArgumentCount}, {1, 2}, {2, 3}, {1, kAnyArgumentCount}, {0, 1}};
    Builtin_Register(rows);
    ASSERT_EQ(Builtin_Count(), int(std::size(rows)));
    for (int i = 0; i < Builtin_Count(); ++i) {
        const BuiltinFunction* entry = Builtin_Get(i);
        EXPECT_STREQ(entry->name, rows[i].name);
        EXPECT_EQ(entry->function, rows[i].function) << rows[i].name;
        // The registered count stays what the row gives.
        EXPECT_EQ(entry->argumentCount, rows[i].argumentCount) << rows[i].name;
        EXPECT_EQ(entry->reserved, -1) << rows[i].name;
        // Neither end is ever expected to be -9, so an output left unwritten fails the checks
        // below.
        BuiltinArgumentRange range{-9, -9};
        ASSERT_TRUE(Builtin_AcceptedArguments(i, &range));
        EXPECT_EQ(range.minimum, accepted[i].minimum) << rows[i].name;
        EXPECT_EQ(range.maximum, accepted[i].maximum) << rows[i].name;
    }
    // A replaced function keeps the row's counts.
    Code_Function_Replace("optional", Second);
    BuiltinArgumentRange range{-9, -9};
    ASSERT_TRUE(Builtin_AcceptedArguments(2, &range));
    EXPECT_EQ(range.minimum, 1);
    EXPECT_EQ(range.maximum, 2);
    // The number of rows is the first index past the table, so there is no range to give.
    EXPECT_FALSE(Builtin_AcceptedArguments(int(std::size(rows)), &range));
}

// Both ends belong to the range. kAnyArgumentCount lifts only the upper limit: 0..any takes 65535,
// while 2..any still refuses 1.
TEST_F(BuiltinRegistry, AnAcceptedRangeTakesItsEndsAndNothingOutside) {
    const struct {
        BuiltinArgumentRange range;
        int count;
        bool accepted;
    } cases[] = {
        {{2, 2}, 2, true},  {{2, 2}, 1, false}, {{2, 2}, 3, false},
        {{1, 3}, 1, true},  {{1, 3}, 3, true},  {{1, 3}, 0, false}, {{1, 3}, 4, false},
        {{0, kAnyArgumentCount}, 0, true}, {{0, kAnyArgumentCount}, 65535, true},
        {{2, kAnyArgumentCount}, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.range.Accepts(c.count), c.accepted)
            << c.range.minimum << ".." << c.range.maximum << " with " << c.count;
}

// Covers rows that give a count and nothing more: 2 becomes 2..2, and -1 becomes 0 to any number.
TEST_F(BuiltinRegistry, CodeFunctionAddAcceptsTheRegisteredCountOnly) {
    ASSERT_TRUE(Builtin_RegisterRow({"two", First, 2}));
    ASSERT_TRUE(Builtin_RegisterRow({"some", First, -1}));
    BuiltinArgumentRange range{};
    ASSERT_TRUE(Builtin_AcceptedArguments(0, &range));
    EXPECT_EQ(range.minimum, 2);
    EXPECT_EQ(range.maximum, 2);
    ASSERT_TRUE(Builtin_AcceptedArguments(1, &range));
    EXPECT_EQ(range.minimum, 0);
    EXPECT_EQ(range.maximum, kAnyArgumentCount);
}

} // namespace

} // namespace builtin_registry_cases
