// Script built-ins: calling built-ins and scripts by number, argument
// blocks of script_execute_ext, script names, and asset look-up by name.
#include "assets/background/Background.h"
#include "assets/builtins/ResourceBuiltins.h"
#include "assets/builtins/ResourceTestSupport.h"
#include "assets/header/GameHeader.h"
#include "assets/path/Path.h"
#include "assets/timeline/TimeLine.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CompiledCalls.h"
#include "core/code/ScriptRegistry.h"
#include "core/support/RegistryTestSupport.h"

#include <gtest/gtest.h>

using restest::Invoke;
using restest::Raised;
using restest::S;

namespace {

// Arguments the last compiled script got.
std::vector<double> g_passed;

// The argument slots a script sees through the current argument globals
// during the last call of Sum.
std::vector<double> g_published;

// Sums its real arguments.
RValue* Sum(KXObjectBase*, KXObjectBase*, RValue* result, int argc, RValue** args) {
    // Both records are cleared first, so they describe the latest call and not a sum of several.
    g_passed.clear();
    g_published.clear();
    // The global count and array are read as a pair, apart from argc and args, so a test can tell
    // when the two views of the arguments disagree. A null array ends the loop before any slot is
    // read.
    for (int i = 0; i < Script_ArgumentCount && Script_ArgumentArray; ++i)
        g_published.push_back(Script_ArgumentArray[i].real);
    double sum = 0;
    for (int i = 0; i < argc; ++i) {
        g_passed.push_back(args[i]->real);
        sum += args[i]->real;
    }
    *result = regtest::Real(sum);
    return result;
}

// Answers a string, so the result transfer is seen with a counted value.
RValue* Greet(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    RValue_MakeUndefined(result);
    RValue_SetString(result, "hello");
    return result;
}

// A one-argument built-in: twice its argument.
void F_TestDouble(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // The count is checked before args[0] is read; -1 marks a call without arguments.
    RValue_AssignReal(result, argc > 0 ? 2 * args[0].real : -1);
}

// A built-in that answers how many arguments it got.
void F_TestCount(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    RValue_AssignReal(result, argc);
}

// Sets up two compiled scripts and two built-ins, which the tests reach by number. Built-ins are
// numbered from 0 in order of registration: test_double is 0 and test_count is 1. Script ids start
// at 100000, so Sum is 100000 and Greet is 100001. Paths, time lines and backgrounds are emptied
// on both sides of a test because the name look-up searches these shared tables.
class ScriptBuiltins : public regtest::RegistryFixture {
protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        Path_FreeAll();
        TimeLine_FreeAll();
        Background_FreeAll();
        g_passed.clear();
        // The module is made known before the chunk is loaded and the scripts are prepared, so the
        // compiled functions are there to be matched with the script names. The count must equal
        // the length of the functions array.
        module.functions = functions;
        module.functionCount = 2;
        CoreBootstrap_SetModule(&module);
        // 0 "qvl_Script_sum", 1 "greet".
        const std::vector<uint8_t> chunk =
            regtest::Chunk({image.Script("qvl_Script_sum", 0), image.Script("greet", 1)});
        ASSERT_TRUE(regtest::Load(chunk, image));
        ASSERT_TRUE(Script_Prepare());
        // The last field is the argument count: test_double takes one, and -1 lets test_count take
        // any number, which the tests use with none and with two.
        ASSERT_TRUE(Builtin_RegisterRow({"test_double", F_TestDouble, 1}));
        ASSERT_TRUE(Builtin_RegisterRow({"test_count", F_TestCount, -1}));
    }
    void TearDown() override {
        Background_FreeAll();
        Path_FreeAll();
        TimeLine_FreeAll();
        RegistryFixture::TearDown();
    }

    double Number(BuiltinRoutine routine, const char* name, std::vector<RValue> args) {
        RValue r = Invoke(routine, name, std::move(args));
        // -12345 stands for a result that is not a real; no test expects it, so a wrong kind fails
        // the comparison. The value is read before the result is released.
        const double x = r.Kind() == RValueKind::Real ? r.real : -12345.0;
        r.Free();
        return x;
    }
    std::string Text(BuiltinRoutine routine, const char* name, std::vector<RValue> args) {
        RValue r = Invoke(routine, name, std::move(args));
        // The name has to be qualified, because inside this class Text means the method itself.
        // The text is copied out before the result is freed.
        std::string text = restest::Text(r);
        r.Free();
        return text;
    }

    // The second function carries the full compiled name while the chunk calls its script just
    // "greet". The two must still be joined, which the call of id 100001 shows by answering
    // "hello".
    CompiledFunctionEntry functions[2] = {{"qvl_Script_sum", Sum, nullptr},
                                          {"qvl_Script_greet", Greet, nullptr}};
    CompiledModuleDescriptor module;
    regtest::DataImage image;
};

RValue Array(std::initializer_list<double> values) {
    RValue v;
    RValue_MakeUndefined(&v);
    RefDynamicArrayOfRValue* array = RefArray_Create();
    v.kind = uint32_t(RValueKind::Array);
    v.array = array;
    // The slots must exist before the loop writes to them, so the array is grown to its full size
    // first.
    array->Grow(int64_t(values.size()));
    int i = 0;
    for (double x : values)
        RValue_AssignReal(&array->items[i++], x);
    return v;
}

TEST_F(ScriptBuiltins, ExecuteCallsABuiltinByIndexWithTheRemainingArguments) {
    // The first argument picks the routine and is not passed on: {0, 3} doubles 3 to 6, {1, 3, 4}
    // counts 2 arguments, and {1} counts none.
    EXPECT_EQ(Number(F_ScriptExecute, "script_execute", {restest::R(0), restest::R(3)}), 6);
    EXPECT_EQ(Number(F_ScriptExecute, "script_execute", {restest::R(1), restest::R(3), restest::R(4)}), 2);
    EXPECT_EQ(Number(F_ScriptExecute, "script_execute", {restest::R(1)}), 0);
}

TEST_F(ScriptBuiltins, ExecuteRunsAScriptByIdAndTakesItsResult) {
    // 100000 is script 0, so Sum gets 1, 2 and 4 and answers 7. The id itself must not appear in
    // g_passed.
    EXPECT_EQ(Number(F_ScriptExecute, "script_execute",
                     {restest::R(100000), restest::R(1), restest::R(2), restest::R(4)}),
              7);
    EXPECT_EQ(g_passed, (std::vector<double>{1, 2, 4}));
    EXPECT_EQ(Text(F_ScriptExecute, "script_execute", {restest::R(100001)}), "hello");
}

TEST_F(ScriptBuiltins, TheCalledScriptSeesItsOwnArgumentsAndTheCallersComeBack) {
    // The caller's slots are longer than its count, so a mismatched pair
    // shows as wrong values rather than as a read past the caller's array.
    RValue callerSlots[3];
    // The slots hold 97, 98 and 99, values that no call here passes, so a caller's slot seen by
    // the script is easy to recognise.
    for (int i = 0; i < 3; ++i)
        RValue_MakeReal(&callerSlots[i], 97 + i);
    RValue* const savedArray = Script_ArgumentArray;
    const int savedCount = Script_ArgumentCount;
    // Stands in for a running caller with one argument. If the call replaced the array but not the
    // count, the script would see just {1}; if it replaced the count but not the array, it would
    // see {97, 98, 99}.
    Script_ArgumentArray = callerSlots;
    Script_ArgumentCount = 1;
    EXPECT_EQ(Number(F_ScriptExecute, "script_execute",
                     {restest::R(100000), restest::R(1), restest::R(2), restest::R(4)}),
              7);
    EXPECT_EQ(g_published, (std::vector<double>{1, 2, 4}));
    // The same pointer has to come back, not merely equal values, since the caller goes on reading
    // its arguments through it.
    EXPECT_EQ(Script_ArgumentArray, callerSlots);
    EXPECT_EQ(Script_ArgumentCount, 1);
    RValue array = Array({10, 20, 30});
    // Offset 1 skips the 10, so the script sums 20 and 30 to 50 and must see two published slots,
    // not the three of the whole array.
    EXPECT_EQ(Number(F_ScriptExecuteExt, "script_execute_ext", {restest::R(100000), array, restest::R(1)}),
              50);
    EXPECT_EQ(g_published, (std::vector<double>{20, 30}));
    EXPECT_EQ(Script_ArgumentArray, callerSlots);
    EXPECT_EQ(Script_ArgumentCount, 1);
    // callerSlots ends with this test, so the globals must not go on pointing at it.
    Script_ArgumentArray = savedArray;
    Script_ArgumentCount = savedCount;
}

TEST_F(ScriptBuiltins, NumbersThatNameNeitherABuiltinNorAScriptRaise) {
    // The numbers sit at the edges of both ranges: 2 follows the last built-in, 99998 and 99999
    // lie just below the script ids, and 100002 follows the last script. The two 32-bit limits
    // cover the id arithmetic, where taking 100000 from the smallest int would overflow.
    for (double number : {99999.0, 2.0, -1.0, 100002.0, 99998.0, -2147483648.0, 2147483647.0})
        EXPECT_EQ(Raised(F_ScriptExecute, "script_execute", {restest::R(number)}),
                  "Trying to execute non-existing script.")
            << number;
    EXPECT_EQ(Raised(F_ScriptExecuteExt, "script_execute_ext", {restest::R(100005)}),
              "Trying to execute non-existing script.");
}

TEST_F(ScriptBuiltins, ExecuteExtPassesTheSelectedPartOfTheArray) {
    struct Case {
        const char* name;
        std::vector<RValue> extra; // after the array
        std::vector<double> passed;
    };
    // The extra arguments are an offset and then a count. Without a count the rest of the array is
    // passed. An offset equal to the length, 3, is allowed and passes nothing, and a count of 9
    // from offset 1 is cut to the two elements left.
    const std::vector<Case> cases = {
        {"whole", {}, {10, 20, 30}},
        {"offset 1", {restest::R(1)}, {20, 30}},
        {"offset 3", {restest::R(3)}, {}},
        {"offset 0 count 2", {restest::R(0), restest::R(2)}, {10, 20}},
        {"count past the end", {restest::R(1), restest::R(9)}, {20, 30}},
        // Pins a departure: a negative count passes nothing, not a negative
        // argument count.
        {"negative count", {restest::R(1), restest::R(-4)}, {}},
    };
    for (const Case& c : cases) {
        RValue array = Array({10, 20, 30});
        std::vector<RValue> args = {restest::R(100000), array};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // The marker makes the empty cases mean something: if the script did not run at all,
        // g_passed would still hold -1 and the comparison with an empty list would fail.
        g_passed = {-1};
        const double sum = Number(F_ScriptExecuteExt, "script_execute_ext", args);
        EXPECT_EQ(g_passed, c.passed) << c.name;
        // The sum is worked out from the expected list, so it checks that the script's result came
        // back as well as its arguments.
        double expected = 0;
        for (double x : c.passed)
            expected += x;
        EXPECT_EQ(sum, expected) << c.name;
        // The caller's array is left as it was.
        EXPECT_EQ(restest::Reals(array), (std::vector<double>{10, 20, 30})) << c.name;
    }
}

TEST_F(ScriptBuiltins, ExecuteExtRefusesAnOffsetOutsideTheArray) {
    // The message gives the range 0..3 for three elements, both ends included, so 4 and -1 are the
    // nearest offsets outside it.
    for (double offset : {4.0, -1.0}) {
        RValue array = Array({1, 2, 3});
        const std::string message =
            Raised(F_ScriptExecuteExt, "script_execute_ext", {restest::R(100000), array, restest::R(offset)});
        const std::string expected = offset < 0 ? "array base offset -1 is out of range 0..3"
                                                : "array base offset 4 is out of range 0..3";
        EXPECT_EQ(message, expected);
    }
}

TEST_F(ScriptBuiltins, ExecuteExtCallsBuiltinsAndTakesAMissingArrayAsNoArguments) {
    RValue array = Array({5, 6});
    // test_count shows the number of arguments directly: 2 for the array, 0 when the second
    // argument is a number, and 0 when it is absent.
    EXPECT_EQ(Number(F_ScriptExecuteExt, "script_execute_ext", {restest::R(1), array}), 2);
    EXPECT_EQ(Number(F_ScriptExecuteExt, "script_execute_ext", {restest::R(1), restest::R(8)}), 0);
    EXPECT_EQ(Number(F_ScriptExecuteExt, "script_execute_ext", {restest::R(1)}), 0);
}

TEST_F(ScriptBuiltins, NamesOfScriptsBuiltinsAndOtherNumbers) {
    // The stored name "qvl_Script_sum" is answered without its prefix. Numbers from 100000 up that
    // match no script give "<undefined>", while lower ones that match no built-in give
    // "<unknown>".
    EXPECT_EQ(Text(F_ScriptGetName, "script_get_name", {restest::R(100000)}), "sum");
    EXPECT_EQ(Text(F_ScriptGetName, "script_get_name", {restest::R(100001)}), "greet");
    EXPECT_EQ(Text(F_ScriptGetName, "script_get_name", {restest::R(100007)}), "<undefined>");
    EXPECT_EQ(Text(F_ScriptGetName, "script_get_name", {restest::R(0)}), "test_double");
    EXPECT_EQ(Text(F_ScriptGetName, "script_get_name", {restest::R(-1)}), "<unknown>");
    EXPECT_EQ(Text(F_ScriptGetName, "script_get_name", {restest::R(50)}), "<unknown>");
}

TEST_F(ScriptBuiltins, ScriptExistsAgreesForIndexAndId) {
    // The range takes in one number below the two scripts and two above, so both forms must agree
    // on missing scripts too. For this query a plain 1 means script 1, whereas script_execute
    // takes 1 as a built-in.
    for (int n = -1; n <= 3; ++n)
        EXPECT_EQ(Number(F_ScriptExists, "script_exists", {restest::R(n)}),
                  Number(F_ScriptExists, "script_exists", {restest::R(100000 + n)}))
            << n;
    EXPECT_EQ(Number(F_ScriptExists, "script_exists", {restest::R(1)}), 1);
    EXPECT_EQ(Number(F_ScriptExists, "script_exists", {restest::R(2)}), 0);
}

TEST_F(ScriptBuiltins, AssetLookupGivesScriptIdsAndPlainIndexes) {
    ASSERT_EQ(Path_Add(), 0);
    ASSERT_EQ(Path_Add(), 1);
    ASSERT_EQ(TimeLine_Add(), 0);
    ASSERT_EQ(Background_Add(std::make_unique<CBackground>(), "tiles"), 0);
    // The background shares both its name and its index with path 1, so the index alone could not
    // show which was found; the type 4 against 5 does.
    ASSERT_EQ(Background_Add(std::make_unique<CBackground>(), "__newpath1"), 1);
    struct Case {
        const char* name;
        double index;
        double type;
    };
    // "greet" is stored bare and found by its compiled name too; the prefix
    // twice, or alone, names nothing.
    const Case cases[] = {
        {"sum", 100000, 6},
        {"greet", 100001, 6},
        {"qvl_Script_sum", 100000, 6},
        {"qvl_Script_greet", 100001, 6},
        {"qvl_Script_qvl_Script_sum", -1, -1},
        {"qvl_Script_", -1, -1},
        {"__newpath1", 1, 4}, // a background comes before a path
        {"__newpath0", 0, 5},
        {"__newtimeline0", 0, 8},
        {"nothing", -1, -1},
        {"tiles", 0, 4},
        {"Sum", -1, -1},
        {"", -1, -1},
    };
    for (const Case& c : cases) {
        // Index and type are asked for separately and must describe the same asset. Scripts answer
        // with their id, 100000 and up, the other assets with their plain index.
        EXPECT_EQ(Number(F_AssetGetIndex, "asset_get_index", {S(c.name)}), c.index) << c.name;
        EXPECT_EQ(Number(F_AssetGetType, "asset_get_type", {S(c.name)}), c.type) << c.name;
    }
}

TEST_F(ScriptBuiltins, MethodValuesAreCalledWithScriptObjectsAndNamedByTheirScript) {
    RValue method;
    RValue_InitUnset(&method);
    Method_Create(&method, Sum, nullptr);
    ASSERT_EQ(method.Kind(), RValueKind::Object);
    // The method value is built from the function Sum alone, and the name is found through it,
    // again without the prefix.
    EXPECT_EQ(Text(F_ScriptGetName, "script_get_name", {method}), "sum");

    const uint32_t savedFlags = Game_Header().infoFlags;
    // The flag belongs to the shared game header, so it is set for the call and put back at the
    // end of the test.
    Game_Header().infoFlags |= kHeaderScriptObjects;
    RValue array = Array({4, 5, 6});
    g_passed.clear();
    // The method takes the place of the script id and the offset still applies: 5 and 6 are passed
    // and give 11.
    EXPECT_EQ(Number(F_ScriptExecuteExt, "script_execute_ext", {method, array, restest::R(1)}), 11);
    EXPECT_EQ(g_passed, (std::vector<double>{5, 6}));
    Game_Header().infoFlags = savedFlags;
}

TEST_F(ScriptBuiltins, NoArgumentsAtAllIsAnArgumentErrorNotARead) {
    const uint32_t savedFlags = Game_Header().infoFlags;
    Game_Header().infoFlags |= kHeaderScriptObjects;
    // The argument vector is empty, so even the first argument must be checked before it is used.
    // The test looks for part of the message and accepts any text around it.
    for (BuiltinRoutine routine : {F_ScriptExecute, F_ScriptExecuteExt}) {
        const std::string message = Raised(routine, "script_execute_ext", {});
        EXPECT_NE(message.find("argument 1 incorrect type"), std::string::npos) << message;
    }
    Game_Header().infoFlags = savedFlags;
}

} // namespace
