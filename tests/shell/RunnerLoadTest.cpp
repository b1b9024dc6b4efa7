// The runner entry loads, links and prepares a built data file with the
// program's own module, and refuses a corrupt one with status 1.

#include "shell/Runner.h"

#include "ChunkHelpers.h"
#include "DataFileBuilder.h"
#include "core/base/Console.h"
#include "core/code/CoreBootstrap.h"
#include "core/services/BuiltinVariables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

std::string g_log;
void Capture(const tagIConsole*, const char* text, void*) {
    g_log += text;
}

CallStackFrame* g_head = nullptr;
RValue* Body(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    return result;
}
CompiledNameRecord g_record = {"qvl_Script_main", 100000};
CompiledFunctionEntry g_functions[] = {{"qvl_Script_main", Body, &g_record}};
CompiledNameRecord g_names[] = {{"hp", 100000}};

void Fill(LinkDescriptor* d) {
    d->module.callStackHead = &g_head;
    d->module.functions = g_functions;
    d->module.functionCount = 1;
    d->module.instanceVariableCount = 1;
    d->module.variableNames = g_names;
    d->module.variableNameCount = 1;
}

class RunnerLoad : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        Console_SetSink(Capture, nullptr);
        Variable_BuiltIn_Init();
        // Tests of this suite may run at once in separate processes.
        path = (std::filesystem::temp_directory_path() /
                (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                 std::to_string(::getpid()) + ".win"))
                   .string();
    }
    void TearDown() override {
        Console_SetSink(nullptr, nullptr);
        Variable_BuiltIn_Free();
        CoreBootstrap_SetVariableCounts(0, 0);
        std::filesystem::remove(path);
    }
    int Run(databuilder::DataFileBuilder& file) {
        EXPECT_TRUE(file.WriteFile(path));
        char program[] = "runner";
        char game[] = "-game";
        char headless[] = "-headless";
        char* argv[] = {program, game, path.data(), headless};
        return Runner_Main(4, argv, Fill);
    }
    void Build(databuilder::DataFileBuilder& file) {
        databuilder::HeaderFields header;
        header.displayName = "Loaded Game";
        databuilder::AddHeader(file, header);
        databuilder::AddScripts(file, {{"main", 0}});
        databuilder::AddCode(file, {true, {{"qvl_Script_main", std::vector<uint32_t>(4, 0)}}});
    }
    std::string path;
};

TEST_F(RunnerLoad, AMatchingFileLoadsAndIsSummarised) {
    databuilder::DataFileBuilder file;
    Build(file);
    EXPECT_EQ(Run(file), 0) << g_log;
    EXPECT_NE(g_log.find("Loaded \"Loaded Game\""), std::string::npos) << g_log;
    EXPECT_NE(g_log.find("Linked 1 compiled functions"), std::string::npos) << g_log;
}

TEST_F(RunnerLoad, ACorruptFileEndsWithStatusOne) {
    databuilder::DataFileBuilder file;
    Build(file);
    file.faults().chunkSize[0] = 100000;
    EXPECT_EQ(Run(file), 1);
    EXPECT_NE(g_log.find("corrupt data file: "), std::string::npos) << g_log;
}

TEST_F(RunnerLoad, AModuleThatDoesNotMatchEndsWithStatusOne) {
    databuilder::DataFileBuilder file;
    databuilder::AddHeader(file, databuilder::HeaderFields());
    databuilder::AddCode(file, {true, {{"qvl_Script_other", std::vector<uint32_t>(4, 0)}}});
    EXPECT_EQ(Run(file), 1);
    EXPECT_NE(g_log.find("the compiled module does not match the data file"), std::string::npos) << g_log;
}

} // namespace
