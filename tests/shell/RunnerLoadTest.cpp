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
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

// Holds all console text since the last clear. The sink appends piece by piece, so a message that
// arrives in parts is still found by a search of the whole string.
std::string g_log;
void Capture(const tagIConsole*, const char* text, void*) {
    g_log += text;
}

CallStackFrame* g_head = nullptr;
// Gives the linked function an address to point at; handing back the result slot untouched means
// that running it would change nothing.
RValue* Body(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    return result;
}
// The name has to equal the code entry that Build writes. The mismatch test breaks this pairing by
// writing qvl_Script_other to the data file instead.
CompiledNameRecord g_record = {"qvl_Script_main", 100000};
CompiledFunctionEntry g_functions[] = {{"qvl_Script_main", Body, &g_record}};
CompiledNameRecord g_names[] = {{"hp", 100000}};

// The descriptor receives pointers to namespace-scope tables, so they outlive the run. The counts
// are written by hand and must be raised together with g_functions and g_names.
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
        // The counts are process-wide state, so they go back to zero here and the next test does
        // not start with this module's numbers.
        CoreBootstrap_SetVariableCounts(0, 0);
        std::filesystem::remove(path);
    }
    int Run(databuilder::DataFileBuilder& file) {
        EXPECT_TRUE(file.WriteFile(path));
        return RunWritten();
    }
    // Takes an image that is already built, so a test can work out offsets from exactly the bytes
    // the runner will read.
    int Run(const std::vector<uint8_t>& bytes) {
        // The stream is a temporary that ends with this statement, which flushes and closes the
        // file before RunWritten has it opened.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        return RunWritten();
    }
    // Runner_Main takes mutable argument strings, hence the local char arrays; path.data() points
    // into the fixture's own string, which lives until the test ends.
    int RunWritten() {
        char program[] = "runner";
        char game[] = "-game";
        char headless[] = "-headless";
        char* argv[] = {program, game, path.data(), headless};
        Runner_InstallFloors(); // as Runner_InstallAreas does first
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
    // The 1 is the functionCount set in Fill, and the quoted title above is the displayName set in
    // Build.
    EXPECT_NE(g_log.find("Linked 1 compiled functions"), std::string::npos) << g_log;
}

TEST_F(RunnerLoad, ACorruptFileEndsWithStatusOne) {
    databuilder::DataFileBuilder file;
    Build(file);
    // Makes the first chunk claim 100000 bytes, far more than this small file holds, while the
    // rest of the file stays as in the matching case.
    file.faults().chunkSize[0] = 100000;
    EXPECT_EQ(Run(file), 1);
    EXPECT_NE(g_log.find("corrupt data file: "), std::string::npos) << g_log;
}

// Chunks the core reads for the loader refuse in the loader's words, naming
// the chunk and the file offset of the damaged word.
TEST_F(RunnerLoad, ADamagedScriptChunkOrLocalNameListEndsWithStatusOne) {
    struct Case {
        const char* label;
        const char* chunk;
        std::vector<uint32_t> body;
        size_t damagedWord; // in the body
        const char* problem;
    } cases[] = {
        {"script record outside the file", "SCPT", {1, 0xFFFFFF00u}, 1, "script record outside the data"},
        // No functions, then one local-name entry whose code name lies past the end.
        {"local list name outside the file", "FUNC", {0, 1, 0, 0xFFFFFFF0u}, 3, "code name outside the data"},
    };
    for (const Case& c : cases) {
        databuilder::DataFileBuilder file;
        databuilder::HeaderFields header;
        databuilder::AddHeader(file, header);
        databuilder::AddCode(file, {true, {{"qvl_Script_main", std::vector<uint32_t>(4, 0)}}});
        std::vector<uint8_t> body;
        // Each word is stored with its lowest byte first: 0xFFFFFF00 becomes the bytes 00 FF FF
        // FF.
        for (uint32_t w : c.body)
            for (int i = 0; i < 4; ++i)
                body.push_back(uint8_t(w >> (8 * i)));
        file.RawChunk(c.chunk, body);
        const std::vector<uint8_t> bytes = file.Build();
        // Chunk bodies follow their 8-byte headers after the 8-byte FORM header.
        size_t at = 8;
        // Walks from chunk header to chunk header, adding 8 plus the little-endian size each time,
        // until the tag matches or fewer than 8 bytes remain. The top size byte is widened before
        // its shift so that it cannot run into an int's sign bit.
        while (at + 8 <= bytes.size() &&
               std::string(bytes.begin() + long(at), bytes.begin() + long(at) + 4) != c.chunk)
            at +=
                8 + (bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | size_t(bytes[at + 7]) << 24);
        // A walk that found no such chunk ends here, because the offset computed next would mean
        // nothing.
        ASSERT_LT(at + 8, bytes.size()) << c.label;
        // Skips the chunk header and the words before the damaged one: word 1 of SCPT lies at +
        // 12, word 3 of FUNC at + 20.
        const size_t damaged = at + 8 + 4 * c.damagedWord;
        // Without this, text from the previous case could satisfy the searches below.
        g_log.clear();
        EXPECT_EQ(Run(bytes), 1) << c.label;
        const std::string expected = std::string("corrupt data file: ");
        EXPECT_NE(g_log.find(expected), std::string::npos) << c.label << ": " << g_log;
        EXPECT_NE(g_log.find(c.problem), std::string::npos) << c.label << ": " << g_log;
        EXPECT_NE(g_log.find("(chunk " + std::string(c.chunk) + ", offset " + std::to_string(damaged) + ")"),
                  std::string::npos)
            << c.label << ": " << g_log;
    }
}

TEST_F(RunnerLoad, AModuleThatDoesNotMatchEndsWithStatusOne) {
    databuilder::DataFileBuilder file;
    databuilder::AddHeader(file, databuilder::HeaderFields());
    // The file is well formed, but its one code entry has a name that g_functions lacks, so the
    // refusal comes from matching the module and not from reading chunks.
    databuilder::AddCode(file, {true, {{"qvl_Script_other", std::vector<uint32_t>(4, 0)}}});
    EXPECT_EQ(Run(file), 1);
    EXPECT_NE(g_log.find("the compiled module does not match the data file"), std::string::npos) << g_log;
}

} // namespace
