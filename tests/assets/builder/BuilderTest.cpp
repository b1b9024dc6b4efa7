// The data-file builder: pooled strings, labels, pointer lists and faults.

#include "DataFileBuilder.h"
#include "assets/support/FullFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace loadertest {
namespace {

using databuilder::Blob;
using databuilder::DataFileBuilder;

std::string TextAt(const std::vector<uint8_t>& bytes, uint32_t offset) {
    return std::string(reinterpret_cast<const char*>(bytes.data() + offset));
}

TEST(Builder, EqualTextsShareOnePooledString) {
    DataFileBuilder file;
    Blob& a = file.Chunk("AAAA");
    a.String("hello");
    a.String("world");
    a.String("hello");
    const std::vector<uint8_t> bytes = file.Build();
    const size_t body = BodyOffset(bytes, "AAAA");
    const uint32_t first = U32At(bytes, body), second = U32At(bytes, body + 4),
                   third = U32At(bytes, body + 8);
    EXPECT_EQ(first, third);
    EXPECT_NE(first, second);
    EXPECT_EQ(TextAt(bytes, first), "hello");
    EXPECT_EQ(TextAt(bytes, second), "world");
    // The pool: {count, offsets} with records {length, text}.
    const size_t strings = BodyOffset(bytes, "STRG");
    EXPECT_EQ(U32At(bytes, strings), 2u);
    EXPECT_EQ(U32At(bytes, first - 4), 5u);
}

TEST(Builder, ReferencesResolveToFileOffsetsAcrossChunks) {
    DataFileBuilder file;
    Blob& a = file.Chunk("AAAA");
    a.Ref("target", 2);
    Blob& b = file.Chunk("BBBB");
    b.U32(0x11111111);
    b.Label("target");
    b.U32(0x22222222);
    const std::vector<uint8_t> bytes = file.Build();
    // FORM(8) + AAAA header(8) + 4 + BBBB header(8) + 4.
    EXPECT_EQ(U32At(bytes, 16), 32u + 2u);
    EXPECT_EQ(U32At(bytes, 4), bytes.size() - 8);
}

TEST(Builder, AnUndefinedLabelIsAnError) {
    DataFileBuilder file;
    file.Chunk("AAAA").Ref("nowhere");
    EXPECT_THROW(file.Build(), std::runtime_error);
}

TEST(Builder, APointerListKeepsEmptySlotsAsZero) {
    DataFileBuilder file;
    file.PointerListChunk(
        "LIST", 3, [](size_t i, Blob& b) { b.U32(uint32_t(0xA0 + i)); }, [](size_t i) { return i == 1; });
    const std::vector<uint8_t> bytes = file.Build();
    const size_t body = BodyOffset(bytes, "LIST");
    EXPECT_EQ(U32At(bytes, body), 3u);
    EXPECT_EQ(U32At(bytes, U32At(bytes, body + 4)), 0xA0u);
    EXPECT_EQ(U32At(bytes, body + 8), 0u);
    EXPECT_EQ(U32At(bytes, U32At(bytes, body + 12)), 0xA2u);
}

TEST(Builder, FaultsChangeOnlyWhatTheyName) {
    DataFileBuilder file;
    file.RawChunk("AAAA", {1, 2, 3, 4});
    file.RawChunk("BBBB", {5, 6});
    const std::vector<uint8_t> sound = file.Build();
    file.faults().sizeWord = 7;
    file.faults().chunkSize[1] = 99;
    file.faults().overwrite.push_back({16, {0xEE}});
    std::vector<uint8_t> broken = file.Build();
    EXPECT_EQ(U32At(broken, 4), 7u);
    EXPECT_EQ(U32At(broken, 24), 99u);
    EXPECT_EQ(broken[16], 0xEE);
    broken[16] = sound[16];
    PutU32(broken, 4, U32At(sound, 4));
    PutU32(broken, 24, U32At(sound, 24));
    EXPECT_EQ(broken, sound);
    file.faults().truncateTo = 10;
    EXPECT_EQ(file.Build().size(), 10u);
}

TEST(Builder, HeaderRoomOrderLiesWhereTheFormatPutsIt) {
    const std::pair<uint8_t, size_t> cases[] = {{6, 36},   {9, 100},  {10, 104}, {11, 112},
                                                {12, 120}, {13, 124}, {16, 128}};
    for (auto [version, at] : cases) {
        DataFileBuilder file;
        databuilder::HeaderFields h;
        h.bytecodeVersion = version;
        h.roomOrder = {7};
        databuilder::AddHeader(file, h);
        const std::vector<uint8_t> bytes = file.Build();
        EXPECT_EQ(U32At(bytes, 16 + at), 1u) << int(version);
        EXPECT_EQ(U32At(bytes, 16 + at + 4), 7u) << int(version);
    }
}

} // namespace
} // namespace loadertest
