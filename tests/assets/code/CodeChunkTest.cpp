// Reference chains of the function and variable chunks, the old opcode
// numbering, and the variable chunk's special sizes.

#include "assets/code/CodeChunks.h"
#include "assets/support/FullFile.h"
#include "assets/support/LoaderTestSupport.h"
#include "core/code/VariableRegistry.h"

namespace loadertest {
namespace {

using CodeChunks = LoaderFixture;

// Code entry 0 of a new-layout file starts its bytecode right after the
// code chunk's list: the file offset of byte b of entry 0's bytecode.
size_t BytecodeAt(const std::vector<uint8_t>& bytes, size_t entries, size_t b) {
    // The body starts with a 4-byte count and one 4-byte pointer per entry. With one entry, byte 8
    // of the bytecode is therefore at body + 4 + 4 + 8.
    return BodyOffset(bytes, "CODE") + 4 + 4 * entries + b;
}

TEST_F(CodeChunks, AFunctionChainPatchesEveryOccurrenceAtItsDistance) {
    DataFileBuilder file;
    AddHeader(file, Header());
    AddScripts(file, {{"scr_target", 0}});
    // The filler is a pattern no patch would write, so a stray write next to the chain shows. 32
    // words make 128 bytes, enough for the occurrence at byte 64.
    AddCode(file, {true, {{"qvl_Script_scr_target", std::vector<uint32_t>(32, 0xAAAAAAAA)}}});
    // Distances 16 and 40.
    AddFunctions(file, {true, {{std::string("scr_target"), {{0, 8}, {0, 24}, {0, 64}}}}, {}});
    ASSERT_TRUE(Load(file)) << DataFile_LastError();
    // In the new layout a function occurrence names the patched word itself: bytes 8, 24 and 64,
    // which are first, first + 16 and first + 56. The value 100000 is the id of script 0.
    const size_t first = BytecodeAt(image, 1, 8);
    for (size_t at : {first, first + 16, first + 56})
        EXPECT_EQ(U32At(image, at), 100000u) << at - first;
    // Words around the chain are untouched.
    EXPECT_EQ(U32At(image, first + 4), 0xAAAAAAAAu);
    EXPECT_EQ(U32At(image, first + 20), 0xAAAAAAAAu);
}

TEST_F(CodeChunks, AnOldLayoutFunctionChainPatchesTheWordAfterEachOccurrence) {
    DataFileBuilder file;
    AddHeader(file, Header(14));
    AddCode(file, {false, {{"qvl_Script_a", std::vector<uint32_t>(16, 0)}}});
    AddFunctions(file, {false, {{std::string("debug_get_callstack"), {{0, 0}, {0, 32}}}}, {}});
    ASSERT_TRUE(Load(file)) << DataFile_LastError();
    // The built-in's id is looked up after the load instead of being written here, since it
    // depends on the built-in table.
    int id = -1;
    ASSERT_TRUE(Code_Function_Find("debug_get_callstack", &id));
    // Old layout: name and length, then the bytecode.
    const size_t bytecode = BodyOffset(image, "CODE") + 8 + 8;
    // Here an occurrence names the instruction and the id goes into the word after it, so bytes 0
    // and 32 patch bytes 4 and 36. The instruction word itself must keep its 0.
    EXPECT_EQ(U32At(image, bytecode + 4), uint32_t(id));
    EXPECT_EQ(U32At(image, bytecode + 36), uint32_t(id));
    EXPECT_EQ(U32At(image, bytecode), 0u);
}

TEST_F(CodeChunks, AVariableChainKeepsTheTopBitsOfEachWord) {
    DataFileBuilder file;
    AddHeader(file, Header());
    std::vector<uint32_t> words(16, 0);
    // Bit 27 belongs to the chain's distance, so only bits 28-31 survive it.
    words[3] = 0xF0000000u;
    // Word 9 is byte 36, the word after the occurrence at byte 32. Unlike function chains of the
    // new layout, variable chains patch the following word.
    words[9] = 0xA0000000u;
    AddCode(file, {true, {{"qvl_Script_a", words}}});
    VariablesFields vars;
    vars.globals = 0;
    vars.instances = 4;
    // The record's own number, 3, gives the id 100000 + 3, which is merged below the four kept
    // bits.
    vars.variables = {{std::string("hp"), -1, 3, {{0, 8}, {0, 32}}}};
    AddVariables(file, vars);
    ASSERT_TRUE(Load(file)) << DataFile_LastError();
    EXPECT_EQ(U32At(image, BytecodeAt(image, 1, 12)), 0xF0000000u | 100003u);
    EXPECT_EQ(U32At(image, BytecodeAt(image, 1, 36)), 0xA0000000u | 100003u);
}

TEST_F(CodeChunks, AnOldLayoutVariableChainCarriesItsDistanceInTwentyNineBits) {
    DataFileBuilder file;
    AddHeader(file, Header(14));
    std::vector<uint32_t> words(16, 0);
    // Words 1 and 5 are bytes 4 and 20, the words after the occurrences at 0 and 16. With 29 bits
    // used for the distance, only bits 29 to 31 are kept, and the two presets differ there.
    words[1] = 0xE0000000u;
    words[5] = 0xC0000000u;
    AddCode(file, {false, {{"qvl_Script_a", words}}});
    VariablesFields vars;
    vars.newLayout = false;
    // Three 12-byte records: a chunk below 32 bytes would not be read.
    vars.variables = {{std::string("x"), 0, 0, {}},
                      {std::string("speed"), 0, 0, {{0, 0}, {0, 16}}},
                      {std::string("z"), 0, 0, {}}};
    AddVariables(file, vars);
    ASSERT_TRUE(Load(file)) << DataFile_LastError();
    const size_t bytecode = BodyOffset(image, "CODE") + 8 + 8;
    // The id is asked for by name, as the records give no number of their own to expect. If the
    // load had registered "speed" under another id, the patched words would not match.
    const uint32_t id = uint32_t(Code_Variable_FindAllocLegacy("speed"));
    EXPECT_GE(id, 100000u);
    EXPECT_EQ(U32At(image, bytecode + 4), 0xE0000000u | id);
    EXPECT_EQ(U32At(image, bytecode + 20), 0xC0000000u | id);
}

TEST_F(CodeChunks, ScriptObjectsRegisterArgumentsAtItsFixedIndex) {
    DataFileBuilder file;
    HeaderFields header = Header();
    header.infoFlags = kHeaderScriptObjects;
    AddHeader(file, header);
    AddCode(file, {true, {{"qvl_Script_a", std::vector<uint32_t>(4, 0)}}});
    VariablesFields vars;
    vars.instances = 2;
    // "arguments" does not take a place in the ordinary numbering: "hp" still gets 100000, the
    // first id.
    vars.variables = {{std::string("arguments"), -6, -6, {}}, {std::string("hp"), -1, 0, {}}};
    AddVariables(file, vars);
    image = file.Build();
    // Only the first pass runs here, which is enough to register the variables.
    ASSERT_TRUE(LoadGameHeader(image.data(), image.size()));
    EXPECT_EQ(Code_Variable_Find("arguments"), 100000 + 10000000);
    EXPECT_EQ(Code_Variable_Find("hp"), 100000);
}

TEST_F(CodeChunks, AnUnknownFunctionNameEndsTheLoadWithARuntimeError) {
    DataFileBuilder file;
    AddHeader(file, Header());
    AddCode(file, {true, {{"qvl_Script_a", std::vector<uint32_t>(4, 0)}}});
    AddFunctions(file, {true, {{std::string("no_such_function"), {{0, 0}}}}, {}});
    std::string message;
    // This failure leaves Load as an exception, not as a false result. If nothing is thrown,
    // message stays empty and the comparison below fails.
    try {
        Load(file);
    } catch (const KXQVLException& error) {
        message = error.Message();
    }
    EXPECT_EQ(message, "Error on load\nUnable to find function no_such_function\n");
}

TEST_F(CodeChunks, AVariableChunkOf28BytesEmptiesTheVariableTables) {
    DataFileBuilder file;
    AddHeader(file, Header());
    // Three words and 16 zero bytes make 28, the size that is treated specially. The words are not
    // zero, so the zero counts below cannot have been read from them.
    Blob& vari = file.Chunk("VARI");
    vari.U32(5);
    vari.U32(5);
    vari.U32(5);
    vari.Zeros(16);
    ASSERT_EQ(vari.Size(), 28u);
    // The counts start at 3 so that the zeros checked below must come from reading the chunk, not
    // from a fresh state.
    CoreBootstrap_SetVariableCounts(3, 3);
    image = file.Build();
    ASSERT_TRUE(LoadGameHeader(image.data(), image.size()));
    EXPECT_EQ(Code_Variable_NameCapacity(), 0);
    EXPECT_EQ(Code_Variable_GlobalNameCount(), 0);
    EXPECT_EQ(CoreBootstrap_GlobalVariableCount(), 0);
}

TEST_F(CodeChunks, NewLayoutVariableRecordsStopAtANameOfZero) {
    DataFileBuilder file;
    AddHeader(file, Header());
    AddCode(file, {true, {{"qvl_Script_a", std::vector<uint32_t>(4, 0)}}});
    VariablesFields vars;
    vars.instances = 8;
    // The missing name is written as zero and ends the reading, so "after" stays unknown although
    // its record is complete.
    vars.variables = {
        {std::string("first"), -1, 0, {}}, {std::nullopt, -1, 1, {}}, {std::string("after"), -1, 2, {}}};
    AddVariables(file, vars);
    ASSERT_TRUE(Load(file));
    // The first pass's registrations: the compiled module is absent, so the
    // second pass's binding leaves the tables as VARI made them.
    EXPECT_EQ(Code_Variable_Find("first"), 100000);
    EXPECT_EQ(Code_Variable_Find("after"), -1);
}

// New-layout entries point at their bytecode; every length, start and
// shared-start word that leaves the code chunk refuses the file before any
// reader follows it.
TEST_F(CodeChunks, ANewLayoutEntryWhoseBytecodeLeavesTheChunkIsRefused) {
    DataFileBuilder file;
    AddHeader(file, Header());
    AddCode(file,
            {true,
             {{"qvl_Script_a", std::vector<uint32_t>(4, 0)}, {"qvl_Script_b", std::vector<uint32_t>(2, 0)}}});
    const std::vector<uint8_t> sound = file.Build();
    const size_t code = BodyOffset(sound, "CODE");
    // The word just before a chunk's body holds its size, so body plus size is the first offset
    // outside it.
    const size_t chunkEnd = code + U32At(sound, code - 4);
    // The first word after the count is entry 0's pointer, an offset from the start of the file.
    const size_t entry = U32At(sound, code + 4); // entry 0
    const size_t bytecode = BytecodeAt(sound, 2, 0);
    // Field 4 is the length, 12 the start relative to that field, and 16 the shared start. For the
    // early start, entry + 12 plus the value gives code - 4, four bytes before the body. Entry 0
    // has four words, so a shared start of 16 equals its length and passes, while 20 is refused. A
    // length may reach the chunk's end exactly but not pass it by one byte.
    struct Case {
        const char* label;
        size_t field; // offset inside the entry
        uint32_t value;
        bool refused;
    } cases[] = {
        {"length 0xFFFFFFFF", 4, 0xFFFFFFFFu, true},
        {"length one byte past the chunk", 4, uint32_t(chunkEnd - bytecode + 1), true},
        {"length up to the chunk's end", 4, uint32_t(chunkEnd - bytecode), false},
        {"start before the chunk", 12, uint32_t(-int32_t(entry + 12 - code + 4)), true},
        {"start far past the file", 12, 0x7FFFFFF0u, true},
        {"shared start past the length", 16, 20, true},
        {"shared start at the length", 16, 16, false},
    };
    for (const Case& c : cases) {
        // Each case starts from the sound bytes again, so one damaged word never adds to another.
        image = sound;
        PutU32(image, entry + c.field, c.value);
        const bool loaded = LoadImage();
        if (!c.refused) {
            EXPECT_TRUE(loaded) << c.label << ": " << DataFile_LastError();
            continue;
        }
        EXPECT_FALSE(loaded) << c.label;
        EXPECT_TRUE(DataFile_Refused()) << c.label;
        // Searching backwards from position 0 can only match at the start, so this checks the
        // prefix of the message.
        EXPECT_EQ(DataFile_LastError().rfind("corrupt data file: ", 0), 0u)
            << c.label << ": " << DataFile_LastError();
        // The reported offset is that of the entry, whichever of its fields is wrong.
        EXPECT_NE(DataFile_LastError().find("(chunk CODE, offset " + std::to_string(entry) + ")"),
                  std::string::npos)
            << c.label << ": " << DataFile_LastError();
    }
}

TEST_F(CodeChunks, OldLayoutBytecodeIsLeftAsRead) {
    DataFileBuilder file;
    AddHeader(file, Header(14));
    // An instruction with an 8-byte operand (type 0), then a plain one: the
    // interpreter renumbers a copy when it prepares the code, once.
    AddCode(file, {false, {{"qvl_Script_a", {0x41000000u, 0x13000000u, 0x13000000u, 0x13000000u}}}});
    ASSERT_TRUE(Load(file));
    const size_t bytecode = BodyOffset(image, "CODE") + 8 + 8;
    // Words 1 and 2 are the operand and word 3 is the plain instruction, all with the same value.
    // Renumbering in place, or taking the operand for code, would change one of these words.
    EXPECT_EQ(U32At(image, bytecode), 0x41000000u);
    EXPECT_EQ(U32At(image, bytecode + 4), 0x13000000u);
    EXPECT_EQ(U32At(image, bytecode + 8), 0x13000000u);
    EXPECT_EQ(U32At(image, bytecode + 12), 0x13000000u);
}

} // namespace
} // namespace loadertest
