// Every deliberate fault the builder can make is refused with a message that
// names the chunk and the offset, before anything outside the file's block
// could be read or written.

#include "assets/support/FullFile.h"
#include "assets/support/LoaderTestSupport.h"

#include <functional>

namespace loadertest {
namespace {

// Builds a data file with one deliberate fault per table row, loads it and checks the wording of
// the refusal. A fault comes in by one of two ways: build sets the builder's fault switches or
// lays out a bad chunk, while patch overwrites words in the finished bytes of a full file. The
// test builds first and patches second, since offsets are known only once the file is laid out.
// Two further tests cover files that must load: the untouched full file and one with different
// magic bytes.
struct Fault {
    const char* name;
    const char* chunk; // expected in the message; "" for the container
    const char* what;  // expected in the message
    std::function<void(DataFileBuilder&)> build;
    std::function<void(std::vector<uint8_t>&)> patch;
};

void Full(DataFileBuilder& file) {
    BuildFullFile(file);
}

// The full file with the word at (body of chunk id) + delta replaced.
std::function<void(std::vector<uint8_t>&)> Poke(const char (&id)[5], size_t delta, uint32_t value) {
    std::string name(id, 4);
    return [name, delta, value](std::vector<uint8_t>& bytes) {
        char key[5] = {name[0], name[1], name[2], name[3], 0};
        const size_t at = BodyOffset(bytes, reinterpret_cast<const char(&)[5]>(key));
        // Offset 0 is taken to mean that the chunk was not found. The assertion returns from this
        // lambda alone, which is enough to skip the write below.
        ASSERT_NE(at, 0u) << name;
        PutU32(bytes, at + delta, value);
    };
}

const Fault kFaults[] = {
    {"SizeWordTooLarge", "", "does not match the file length",
     [](DataFileBuilder& f) {
         Full(f);
         // The size word counts the bytes after the 8-byte file header, so the right value is the
         // length minus 8 and this is one too many. Building here only measures the file; the test
         // builds it again with the fault set.
         f.faults().sizeWord = uint32_t(f.Build().size() - 8 + 1);
     },
     nullptr},
    {"SizeWordTooSmall", "", "does not match the file length",
     [](DataFileBuilder& f) {
         Full(f);
         f.faults().sizeWord = uint32_t(f.Build().size() - 8 - 4);
     },
     nullptr},
    {"TruncatedFileHeader", "", "shorter than its 8-byte header",
     [](DataFileBuilder& f) {
         Full(f);
         f.faults().truncateTo = 6;
     },
     nullptr},
    {"TruncatedFileWithMatchingSizeWord", "GEN8", "runs past the end",
     [](DataFileBuilder& f) {
         AddHeader(f, Header());
         f.faults().truncateTo = 40;
         // 40 - 8 = 32 makes the size word agree with the cut length, so the container passes and
         // the fault is found in GEN8, whose body starts at 16 and has only 24 bytes left.
         f.faults().sizeWord = 32;
     },
     nullptr},
    {"ChunkHeaderCutByTheEnd", "", "cut short",
     [](DataFileBuilder& f) {
         AddHeader(f, Header());
         f.StringChunk();
         f.Chunk("ZZZZ");
         // Cutting 4 bytes leaves the empty last chunk its id but not its size. The file's size
         // word is matched to the new length, so that this cut is what gets refused.
         const size_t length = f.Build().size() - 4;
         f.faults().truncateTo = length;
         f.faults().sizeWord = uint32_t(length - 8);
     },
     nullptr},
    {"ChunkPastTheEnd", "SHDR", "runs past the end of the file",
     [](DataFileBuilder& f) {
         AddHeader(f, Header());
         f.RawChunk("SHDR", {1, 2, 3, 4});
         // Index 1 is the second chunk added, SHDR, which holds 4 bytes but now claims 4000.
         f.faults().chunkSize[1] = 4000;
     },
     nullptr},
    {"HeaderTooShortForItsVersion", "GEN8", "needs",
     [](DataFileBuilder& f) {
         Blob& b = f.Chunk("GEN8");
         b.U8(0);
         b.U8(17);
         // 1 + 1 + 58 gives a body of 60 bytes, while version 17 keeps its room order count at
         // byte 128.
         b.Zeros(58);
     },
     nullptr},
    {"HeaderTextOutsideTheFile", "GEN8", "outside the file", Full, Poke("GEN8", 40, 0xFFFFFF00u)},
    {"RoomOrderLargerThanTheHeader", "GEN8", "room order", Full, Poke("GEN8", 128, 100000)},
    {"OptionsConstantCountTooLarge", "OPTN", "constants do not fit", Full, Poke("OPTN", 60, 0x10000000)},
    {"OptionsConstantOutsideTheFile", "OPTN", "outside the file", Full, Poke("OPTN", 64, 0x7FFFFFFF)},
    {"CodeCountLargerThanTheChunk", "CODE", "larger than the chunk", Full, Poke("CODE", 0, 0x40000000)},
    {"CodeEntryOutsideTheCodeChunk", "CODE", "outside the code chunk", Full, Poke("CODE", 4, 8)},
    {"CodeEntryOffsetOutsideTheFile", "CODE", "outside the code chunk", Full, Poke("CODE", 4, 0xFFFFFFF0u)},
    {"VariableNameOutsideTheFile", "VARI", "outside the file", Full, Poke("VARI", 12, 0xFFFFFFF0u)},
    {"VariableChainStartsOutsideTheCodeChunk", "VARI", "leaves the code chunk", Full, Poke("VARI", 28, 12)},
    {"VariableChainRunsPastTheEnd", "VARI", "leaves the code chunk", Full, Poke("VARI", 28, 0xFFFFFFFCu)},
    {"OccurrenceCountLargerThanTheCodeChunk", "VARI", "more than the code chunk holds", Full,
     Poke("VARI", 24, 0xFFFFFFFFu)},
    {"FunctionCountLargerThanTheChunk", "FUNC", "larger than the chunk", Full, Poke("FUNC", 0, 0x20000000)},
    {"FunctionChainStartsOutsideTheCodeChunk", "FUNC", "leaves the code chunk", Full, Poke("FUNC", 12, 8)},
    {"FunctionChainWithZeroStart", "FUNC", "leaves the code chunk", Full, Poke("FUNC", 12, 0)},
    {"FunctionChainLeavesThroughItsDistance", "FUNC", "leaves the code chunk", Full,
     // Two occurrences: the first word's distance points far away.
     [](std::vector<uint8_t>& bytes) {
         const size_t func = BodyOffset(bytes, "FUNC");
         PutU32(bytes, func + 8, 2);
         // The word at func + 12 is the file offset of the first occurrence. With the count raised
         // to 2, the loader has to follow the distance stored there to reach the second.
         const uint32_t first = U32At(bytes, func + 12);
         PutU32(bytes, first, 0x00100000);
     }},
    {"GlobalInitCountTooLarge", "GLOB", "larger than the chunk", Full, Poke("GLOB", 0, 1000)},
    {"StringCountTooLarge", "STRG", "larger than the chunk", Full, Poke("STRG", 0, 0x3FFFFFFF)},
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}

class Refusal : public LoaderFixture, public ::testing::WithParamInterface<Fault> {};

TEST_P(Refusal, RefusesWithTheChunkAndOffset) {
    const Fault& fault = GetParam();
    DataFileBuilder file;
    fault.build(file);
    image = file.Build();
    if (fault.patch) fault.patch(image);
    EXPECT_FALSE(LoadImage());
    EXPECT_TRUE(DataFile_Refused());
    const std::string& message = DataFile_LastError();
    EXPECT_EQ(message.rfind("corrupt data file: ", 0), 0u) << message;
    EXPECT_NE(message.find(fault.what), std::string::npos) << message;
    EXPECT_NE(message.find("offset "), std::string::npos) << message;
    if (*fault.chunk) {
        EXPECT_NE(message.find(std::string("chunk ") + fault.chunk), std::string::npos) << message;
    } else {
        EXPECT_EQ(message.find("(chunk "), std::string::npos)
            << "a fault of the container names no chunk: " << message;
    }
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Faults, Refusal, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoaderFixture, TheUntouchedFullFileLoads) {
    DataFileBuilder file;
    BuildFullFile(file);
    EXPECT_TRUE(Load(file));
    EXPECT_FALSE(DataFile_Refused());
    EXPECT_EQ(DataFile_LastError(), "");
}

TEST_F(LoaderFixture, AFileOfTheWrongMagicButSoundSizesStillWalks) {
    DataFileBuilder file;
    AddHeader(file, Header());
    image = file.Build();
    // Only the four magic bytes change; the size word after them stays right, and that is enough
    // for the walk over the chunks.
    std::memcpy(image.data(), "ABCD", 4);
    EXPECT_TRUE(LoadImage());
}

} // namespace
} // namespace loadertest
