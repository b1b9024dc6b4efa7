// The link step and the check that the compiled module fits the data file.

#include "assets/support/FullFile.h"
#include "assets/support/LoaderTestSupport.h"

#include "core/code/VariableRegistry.h"

namespace loadertest {
namespace {

// Builds a compiled module by hand and loads it together with a data file, checking that the link
// step binds names to ids and that a module which does not fit is refused. Body serves as the code
// of both functions and only hands back its result pointer. The Link fixture owns the name tables,
// the link writes ids into them, and the tests read them there afterwards. Tests of a mismatch
// change the descriptor or a table after SetUp and before Load.
RValue* Body(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    return result;
}

CallStackFrame* g_head = nullptr;

// The module that matches BuildFullFile: two code entries, one global "hp"
// first, then the built-in "x" and a name nobody defines.
class Link : public LoaderFixture {
protected:
    // The descriptor points into the fixture's own arrays. Google Test makes a new fixture object
    // for each test, so ids written by one link never reach the next test's tables.
    void SetUp() override {
        LoaderFixture::SetUp();
        module.callStackHead = &g_head;
        module.functions = functions;
        module.functionCount = 2;
        module.globalVariableCount = 1;
        module.instanceVariableCount = 2;
        module.variableNames = variables;
        module.variableNameCount = 4;
        module.functionNames = functionNames;
        module.functionNameCount = 3;
    }

    CompiledNameRecord records[2] = {{"qvl_Script_scr_one", 100000}, {"qvl_Object_obj_a_Create_0", 100001}};
    CompiledFunctionEntry functions[2] = {{"qvl_Script_scr_one", Body, &records[0]},
                                          {"qvl_Object_obj_a_Create_0", Body, &records[1]}};
    // The first two names carry preset ids, which the test expects unchanged. The -1 entries are
    // the ones the link must fill in.
    CompiledNameRecord variables[4] = {{"hp", 100000}, {"speed", 100001}, {"x", -1}, {"fresh", -1}};
    // The presets are 0, so the -1 expected for "nothing_here" shows that the link writes a miss
    // and does not leave the entry alone.
    CompiledNameRecord functionNames[3] = {{"scr_one", 0}, {"debug_get_callstack", 0}, {"nothing_here", 0}};
    CompiledModuleDescriptor module;
};

TEST_F(Link, BindsEveryNameTable) {
    DataFileBuilder file;
    BuildFullFile(file);
    ASSERT_TRUE(Load(file, &module)) << DataFile_LastError();
    int builtin = -1;
    ASSERT_TRUE(Code_Function_Find("debug_get_callstack", &builtin));
    // The one global comes first and gets 100000, and the first instance name follows with 100001.
    EXPECT_EQ(variables[0].id, 100000);
    EXPECT_EQ(variables[1].id, 100001);
    EXPECT_EQ(variables[2].id, Variable_BuiltIn_Find("x"));
    // Appended after the module's own names (and the global object's member).
    EXPECT_GT(variables[3].id, 100001);
    EXPECT_STREQ(Code_Variable_GetName(nullptr, 0, variables[3].id), "fresh");
    EXPECT_EQ(functionNames[0].id, 100000); // the script of SCPT
    EXPECT_EQ(functionNames[1].id, builtin);
    EXPECT_EQ(functionNames[2].id, -1);
    EXPECT_EQ(records[0].id, 100000); // resolves to script 0
    EXPECT_EQ(records[1].id, 100001); // no such function: the preset stays
    EXPECT_TRUE(DataFile_State().linked);
    // Two names find no function, "nothing_here" and the one in records[1], but the count is only
    // 1.
    EXPECT_EQ(DataFile_State().link.unresolvedFunctions, 1);
}

TEST_F(Link, ASecondLinkGivesTheSameIds) {
    DataFileBuilder file;
    BuildFullFile(file);
    ASSERT_TRUE(Load(file, &module));
    std::vector<int> first;
    for (const auto& r : variables)
        first.push_back(r.id);
    for (const auto& r : functionNames)
        first.push_back(r.id);
    // The second load meets tables that already hold the first link's ids instead of the presets.
    // The ids must come out the same, including the one appended for "fresh".
    ASSERT_TRUE(LoadAgain());
    std::vector<int> second;
    for (const auto& r : variables)
        second.push_back(r.id);
    for (const auto& r : functionNames)
        second.push_back(r.id);
    EXPECT_EQ(first, second);
}

TEST_F(Link, AModuleWithZeroCountsLinksAFileWithoutCode) {
    CompiledNameRecord names[2] = {{"x", -1}, {"lonely", -1}};
    CompiledNameRecord calls[1] = {{"debug_get_callstack", 0}};
    // The function table and the function and variable counts keep the descriptor's defaults, as
    // the file has neither code entries nor variables to match.
    CompiledModuleDescriptor empty;
    empty.callStackHead = &g_head;
    empty.variableNames = names;
    empty.variableNameCount = 2;
    empty.functionNames = calls;
    empty.functionNameCount = 1;
    DataFileBuilder file;
    AddHeader(file, Header());
    ASSERT_TRUE(Load(file, &empty)) << DataFile_LastError();
    EXPECT_EQ(names[0].id, Variable_BuiltIn_Find("x"));
    // "lonely" is no built-in and no file declares it, so it gets a new id in the range from
    // 100000 up.
    EXPECT_GE(names[1].id, 100000);
    EXPECT_STREQ(Code_Variable_GetName(nullptr, 0, names[1].id), "lonely");
    EXPECT_GE(calls[0].id, 0);
}

TEST_F(Link, ACountMismatchRefusesTheLoad) {
    // Only the count changes and the table still holds two functions, so the refusal must come
    // from comparing 1 with the file's two code entries.
    module.functionCount = 1;
    DataFileBuilder file;
    BuildFullFile(file);
    EXPECT_FALSE(Load(file, &module));
    EXPECT_TRUE(DataFile_Refused());
    EXPECT_EQ(DataFile_LastError(),
              "the compiled module does not match the data file: the compiled module has 1 "
              "functions but the data file has 2 code entries");
}

TEST_F(Link, ANameMismatchRefusesTheLoadNamingBoth) {
    // The count still fits, so this gets past the count check. Names are compared position by
    // position, and position 1 is the one that differs.
    functions[1].name = "qvl_Object_obj_b_Create_0";
    DataFileBuilder file;
    BuildFullFile(file);
    EXPECT_FALSE(Load(file, &module));
    EXPECT_NE(
        DataFile_LastError().find("compiled function 1 is \"qvl_Object_obj_b_Create_0\" but code entry 1 is "
                                  "\"qvl_Object_obj_a_Create_0\""),
        std::string::npos)
        << DataFile_LastError();
}

TEST_F(Link, TheGlobalInitialisationListReachesTheScripts) {
    DataFileBuilder file;
    BuildFullFile(file);
    ASSERT_TRUE(Load(file, &module));
    // This is an ASSERT because the next line reads element 0 of the list.
    ASSERT_EQ(GameData_Info().globalInitCount, 1);
    EXPECT_EQ(GameData_Info().globalInitCode[0], 1);
    EXPECT_TRUE(GameData_Info().compiledMode);
    EXPECT_TRUE(GameData_Info().hasCodeEntries);
    EXPECT_EQ(Script_Count(), 1);
}

} // namespace
} // namespace loadertest
