// The data-file builder: pooled strings, labels, pointer lists, faults and
// positions aligned from the start of the file.

#include "ChunkHelpers.h"
#include "DataFileBuilder.h"
#include "SequenceWriter.h"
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

// A chunk of 28 to 31 bytes in front: a word aligned in the file lands on a
// multiple of 4 whatever the chunk before left, the padding is zeros, the
// size words count it, and references and labels follow the padded layout.
TEST(Builder, AnAlignedPositionIsAMultipleOfFourFromTheFileStart) {
    for (size_t before = 28; before < 32; ++before) {
        SCOPED_TRACE(before);
        DataFileBuilder file;
        file.RawChunk("ODDS", std::vector<uint8_t>(before, 0xAB));
        Blob& body = file.Chunk("ALGN");
        body.U8(0x11);
        body.AlignInFile(4);
        body.Label("after");
        body.U32(0);
        body.Ref("after");
        body.SetU32(1, 0xC0FFEE); // a position counted before the padding
        file.Chunk("REFS").Ref("after");

        const std::vector<uint8_t> bytes = file.Build();
        const size_t start = BodyOffset(bytes, "ALGN");
        const uint32_t after = U32At(bytes, BodyOffset(bytes, "REFS"));
        EXPECT_EQ(after % 4, 0u);
        EXPECT_EQ(U32At(bytes, after), 0xC0FFEEu);
        EXPECT_EQ(U32At(bytes, after + 4), after);
        // 0x11, then zeros up to the word.
        EXPECT_EQ(bytes[start], 0x11);
        const size_t padding = after - (start + 1);
        EXPECT_EQ(padding, (4 - (start + 1) % 4) % 4);
        for (size_t i = 0; i < padding; ++i)
            EXPECT_EQ(bytes[start + 1 + i], 0) << i;
        EXPECT_EQ(U32At(bytes, start - 4), 1 + padding + 8);
        EXPECT_EQ(U32At(bytes, 4), bytes.size() - 8);
    }
}

TEST(Builder, ALabelBeforeAnAlignmentStaysBeforeItsPadding) {
    DataFileBuilder file;
    file.RawChunk("ODDS", {1, 2, 3});
    Blob& body = file.Chunk("ALGN");
    body.Label("here");
    body.AlignInFile(4);
    body.Label("there");
    body.U32(7);
    file.Chunk("REFS").Ref("here");
    file.Chunk("REFT").Ref("there");
    const std::vector<uint8_t> bytes = file.Build();
    // FORM 8, ODDS 8 + 3, the ALGN header 8: its body starts at 27.
    EXPECT_EQ(U32At(bytes, BodyOffset(bytes, "REFS")), 27u);
    EXPECT_EQ(U32At(bytes, BodyOffset(bytes, "REFT")), 28u);
}

// A sequence after chunks of any length (a texture page list of one entry
// is 30 bytes): the key block of its track (after a 72-byte head: the
// record's 36 bytes, the track count and the track's 32) starts on a
// multiple of 4 from the file start, as the reader looks for it, and holds
// the keyframes written.
TEST(Builder, ASequencesKeyBlockStartsOnAWordOfTheFileInAnyChunkOrder) {
    const struct {
        size_t entries; // texture page entries in front
        size_t raw;     // then a chunk of this many bytes
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {0, 29}, {0, 31}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entries << " entries, " << c.raw << " bytes");
        DataFileBuilder file;
        if (c.entries) databuilder::AddTexturePageEntries(file, std::vector<databuilder::PageEntryFields>(c.entries));
        if (c.raw) file.RawChunk("ODDS", std::vector<uint8_t>(c.raw, 0xAB));
        databuilder::SequenceTrackFields track;
        track.type = 3;
        track.interpolation = 0;
        databuilder::SequenceKeyframeFields keyframe;
        keyframe.position = 10;
        keyframe.length = 2;
        databuilder::SequenceKeyFields key;
        key.value = 0.75f;
        keyframe.keys.push_back(key);
        track.keyframes = {keyframe, keyframe};
        databuilder::SequenceFields sequence;
        sequence.tracks.push_back(track);
        databuilder::AddSequences(file, {sequence});

        const std::vector<uint8_t> bytes = file.Build();
        if (c.entries) {
            EXPECT_EQ(U32At(bytes, BodyOffset(bytes, "TPAG") - 4), 4 + 26 * c.entries);
        }
        const uint32_t record = U32At(bytes, BodyOffset(bytes, "SEQN") + 8);
        const size_t block = (record + 72 + 3) & ~size_t(3);
        for (size_t at = record + 72; at < block; ++at)
            EXPECT_EQ(bytes[at], 0) << at;
        EXPECT_EQ(U32At(bytes, block), 0u);     // interpolation
        EXPECT_EQ(U32At(bytes, block + 4), 2u); // keyframes
        float position = 0, value = 0;
        std::memcpy(&position, bytes.data() + block + 8, 4);
        std::memcpy(&value, bytes.data() + block + 8 + 20 + 4, 4);
        EXPECT_EQ(position, 10.0f);
        EXPECT_EQ(value, 0.75f);
    }
}

} // namespace
} // namespace loadertest
