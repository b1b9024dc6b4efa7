// A manifest's CODE entry given as an assembly file: its words land in CODE,
// the functions, variables and strings it names get their FUNC and VARI
// chains and STRG index, and its source lines the debug-symbol file.

#include "Manifest.h"

#include "assets/datafile/ChunkTable.h"
#include "assets/debug/DebugSymbols.h"
#include "core/base/DataFileView.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

struct BuiltFile {
    std::vector<uint8_t> image;
    std::vector<DataChunk> chunks;
    const DataChunk& Chunk(const char (&id)[5]) const {
        for (const DataChunk& c : chunks)
            if (c.id == ChunkId(id)) return c;
        throw std::runtime_error(std::string("no chunk ") + id);
    }
    uint32_t Word(uint64_t at) const { return Data_ReadLE32(image.data() + at); }
};

// variables: the VARI chunk's entries as JSON text.
BuiltFile BuildWith(const std::string& assembly, const std::string& variables = "[]") {
    // A folder of this process's own: shards and other checkouts run these
    // tests at the same time.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vm_assembly_manifest." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "entry.asm") << assembly;
    const std::string manifest = R"({"chunks": [
        {"id": "CODE", "entries": [{"name": "qvl_Script_entry", "assembly": "entry.asm"}]},
        {"id": "VARI", "globals": 0, "instances": 0, "variables": )" + variables + R"(},
        {"id": "FUNC", "functions": []},
        {"id": "STRG"}]})";
    databuilder::DataFileBuilder file;
    databuild::AddManifestText(file, manifest, dir.string() + "/");
    BuiltFile built;
    built.image = file.Build();
    EXPECT_TRUE(DataFile_TryWalkChunks(built.image.data(), built.image.size(), &built.chunks));
    return built;
}

const char* kProgram = ".locals 1\n"
                       ";> global.x = f(\"a\");\n"
                       "    push.s \"a\"\n"    // 0
                       "    conv.s.v\n"        // 8
                       "    call.i f 1\n"      // 12
                       "    pop.v.v global.x\n" // 20
                       ";> popz(y);\n"
                       "    push.v self.y\n"   // 28
                       "    popz.v\n"          // 36
                       "    call.i f 0\n"      // 40
                       "    popz.v\n";

TEST(AssemblyManifest, CodeWordsChainsAndStringIndexes) {
    const BuiltFile f = BuildWith(kProgram);
    const DataChunk& code = f.Chunk("CODE");
    // New layout: the bytecode block first, right after the entry list.
    const uint64_t bytecode = code.bodyOffset + 8;
    EXPECT_EQ(f.Word(bytecode + 12) >> 24, 0xD9u);

    // FUNC: one record for f whose chain runs through both call operands.
    const DataChunk& func = f.Chunk("FUNC");
    ASSERT_EQ(f.Word(func.bodyOffset), 1u);
    EXPECT_EQ(f.Word(func.bodyOffset + 8), 2u);
    const uint32_t first = f.Word(func.bodyOffset + 12);
    EXPECT_EQ(first, bytecode + 16);
    EXPECT_EQ(int32_t(f.Word(first)), 28); // distance to the second operand

    // VARI: x gets global index 0, y instance index 0, each chained from
    // its instruction; the counts cover them.
    const DataChunk& vari = f.Chunk("VARI");
    EXPECT_EQ(f.Word(vari.bodyOffset), 1u);
    EXPECT_EQ(f.Word(vari.bodyOffset + 4), 1u);
    const uint64_t x = vari.bodyOffset + 12, y = x + 20;
    EXPECT_EQ(int32_t(f.Word(x + 4)), -5);
    EXPECT_EQ(f.Word(x + 8), 0u);
    EXPECT_EQ(f.Word(x + 16), bytecode + 20);
    EXPECT_EQ(int32_t(f.Word(y + 4)), -1);
    EXPECT_EQ(f.Word(y + 16), bytecode + 28);

    // The push.s operand is the STRG index of "a".
    const DataChunk& strg = f.Chunk("STRG");
    const uint32_t index = f.Word(bytecode + 4);
    ASSERT_LT(index, f.Word(strg.bodyOffset));
    const uint32_t record = f.Word(strg.bodyOffset + 4 + 4 * uint64_t(index));
    EXPECT_STREQ(reinterpret_cast<const char*>(f.image.data() + record + 4), "a");
}

TEST(AssemblyManifest, ListedVariablesKeepTheirIndexAndNewOnesFollow) {
    const BuiltFile f = BuildWith(kProgram, R"([{"name": "x", "scope": -5, "index": 3}])");
    const DataChunk& vari = f.Chunk("VARI");
    EXPECT_EQ(f.Word(vari.bodyOffset), 4u); // globals cover index 3
    EXPECT_EQ(f.Word(vari.bodyOffset + 12 + 8), 3u);
    EXPECT_EQ(f.Word(vari.bodyOffset + 12 + 12), 1u); // x has its occurrence
}

TEST(AssemblyManifest, SourceLinesMakeTheDebugSymbolFile) {
    BuildWith(kProgram);
    std::vector<uint8_t> symbols = databuild::ManifestDebugSymbols();
    ASSERT_TRUE(Debug_LoadSymbols(symbols.data(), symbols.size()));
    EXPECT_STREQ(Debug_SourceText(0), "global.x = f(\"a\");\npopz(y);\n");
    const uint8_t* words = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(Debug_CodeRecord(0, &words, &count));
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(Data_ReadLE32(words + 8), 28u); // the second line starts at byte 28
    EXPECT_EQ(Data_ReadLE32(words + 12), 19u);
    Debug_ForgetSymbols();
}

TEST(AssemblyManifest, FaultsNameTheFileAndLine) {
    try {
        BuildWith("exit.i\npush.q 1\n");
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("entry.asm:2: unknown instruction push.q"), std::string::npos)
            << e.what();
    }
}

} // namespace
