// The debug-symbol file beside a game: where its chunks lie, the look-ups
// the code objects and the debugger make, and files that are passed over.

#include "assets/debug/DebugSymbols.h"
#include "DataFileBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using databuilder::Blob;
using databuilder::DataFileBuilder;

// DBGI {2 entries -> records 1 and 0 of a list of 2}, SCPT {2 records}, INST
// {1 room}; the records and texts lie in a chunk of their own after them.
std::vector<uint8_t> SoundDebugFile(DataFileBuilder& file) {
    Blob& dbgi = file.Chunk("DBGI");
    dbgi.U32(2);
    dbgi.U32(1);
    dbgi.U32(0);
    dbgi.U32(2);
    dbgi.Ref("rec.a");
    dbgi.Ref("rec.b");
    Blob& scpt = file.Chunk("SCPT");
    scpt.U32(2);
    scpt.Ref("src.0");
    scpt.U32(0); // entry 1 has no source
    Blob& inst = file.Chunk("INST");
    inst.U32(1);
    inst.Ref("room.0");
    Blob& data = file.Chunk("DATA");
    data.Label("rec.a");
    data.U32(2);
    data.U32(0x11111111);
    data.U32(0x22222222);
    data.Label("rec.b");
    data.U32(1);
    data.U32(0x33333333);
    data.Label("src.0");
    data.Ref("text.src");
    data.Label("room.0");
    data.Ref("text.room");
    data.Label("text.src");
    data.Text("x = 1;");
    data.Label("text.room");
    data.Text("room setup");
    return file.Build();
}

class DebugSymbolsTest : public ::testing::Test {
protected:
    void TearDown() override { Debug_ForgetSymbols(); }
};

TEST_F(DebugSymbolsTest, ASoundFileAnswersRecordsSourcesAndRoomTexts) {
    DataFileBuilder file;
    const std::vector<uint8_t> bytes = SoundDebugFile(file);
    ASSERT_TRUE(Debug_LoadSymbols(bytes.data(), bytes.size()));
    const uint8_t* words = nullptr;
    uint32_t count = 0;
    // Entry 0 names list slot 1 (rec.b), entry 1 slot 0 (rec.a).
    ASSERT_TRUE(Debug_CodeRecord(0, &words, &count));
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(words[0], 0x33);
    ASSERT_TRUE(Debug_CodeRecord(1, &words, &count));
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(words[4], 0x22);
    EXPECT_FALSE(Debug_CodeRecord(2, &words, &count));
    EXPECT_STREQ(Debug_SourceText(0), "x = 1;");
    EXPECT_EQ(Debug_SourceText(1), nullptr);
    EXPECT_EQ(Debug_SourceText(2), nullptr);
    EXPECT_EQ(Debug_RoomCount(), 1u);
    EXPECT_STREQ(Debug_RoomText(0), "room setup");
    EXPECT_EQ(Debug_RoomText(1), nullptr);
}

TEST_F(DebugSymbolsTest, UnsoundFilesAreNotReadAndKeepNothing) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks;
        bool sizeWordWrong;
    } cases[] = {
        {"DBGI first list past the chunk", {{"DBGI", {9, 0, 0, 0, 0, 0, 0, 0}}}, false},
        {"DBGI second list past the chunk", {{"DBGI", {1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0}}}, false},
        {"DBGI without its second count", {{"DBGI", {0, 0, 0, 0}}}, false},
        {"SCPT count past the chunk", {{"SCPT", {2, 0, 0, 0, 0, 0, 0, 0}}}, false},
        {"INST without a count", {{"INST", {1, 0}}}, false},
        {"size word not the length", {{"SCPT", {0, 0, 0, 0}}}, true},
    };
    for (const Case& c : cases) {
        DataFileBuilder file;
        for (const auto& [id, body] : c.chunks)
            file.RawChunk(id, body);
        if (c.sizeWordWrong) file.faults().sizeWord = 1000;
        const std::vector<uint8_t> bytes = file.Build();
        EXPECT_FALSE(Debug_LoadSymbols(bytes.data(), bytes.size())) << c.label;
        EXPECT_EQ(Debug_Symbols().image, nullptr) << c.label;
        EXPECT_EQ(Debug_RoomCount(), 0u) << c.label;
    }
}

TEST_F(DebugSymbolsTest, LookUpsThatLeaveTheFileFindNothing) {
    DataFileBuilder file;
    std::vector<uint8_t> bytes = SoundDebugFile(file);
    // Offsets of the DATA chunk's records, from the file: rec.b is the list's second slot.
    auto wordAt = [&](size_t at) {
        uint32_t w = 0;
        std::memcpy(&w, bytes.data() + at, 4);
        return w;
    };
    auto putAt = [&](size_t at, uint32_t w) { std::memcpy(bytes.data() + at, &w, 4); };
    const size_t dbgiBody = 8 + 8;
    const uint32_t recB = wordAt(dbgiBody + 4 * 5);
    const size_t scptBody = dbgiBody + 24 + 8;
    const uint32_t src0 = wordAt(scptBody + 4);
    putAt(recB, 0x40000000u);            // a word count far past the end
    putAt(src0, uint32_t(bytes.size())); // a text offset at the very end
    // The room text is the file's last byte, with no terminator after it.
    const size_t instBody = scptBody + 12 + 8;
    putAt(wordAt(instBody + 4), uint32_t(bytes.size() - 1));
    bytes.back() = 'x';
    ASSERT_TRUE(Debug_LoadSymbols(bytes.data(), bytes.size()));
    const uint8_t* words = nullptr;
    uint32_t count = 0;
    EXPECT_FALSE(Debug_CodeRecord(0, &words, &count));
    EXPECT_TRUE(Debug_CodeRecord(1, &words, &count));
    EXPECT_EQ(Debug_SourceText(0), nullptr);
    EXPECT_EQ(Debug_RoomText(0), nullptr);
}

} // namespace
