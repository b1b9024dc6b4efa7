/*
 * Checks the bounds-checked reader of data file chunks on a small file built in memory. Offsets
 * are positions in the whole file, not in the chunk, and a read that leaves the chunk throws a
 * DataFileError naming the field, chunk and offset. Numbers must lie inside the chunk, whereas
 * texts may lie anywhere in the file. Reads either name their offset or go on from the cursor's
 * own position, which each sequential read advances.
 */
#include "core/base/DataCursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kCursorTestChunk = ChunkId("TEST");

// The refusal a read throws, or "" when it reads.
template <class Read> std::string DataCursorTest_Refusal(Read read) {
    // Only DataFileError is turned into text; an exception of another type passes through and
    // fails the test.
    try {
        read();
    } catch (const DataFileError& e) {
        return e.what();
    }
    return "";
}

// A 24-byte file whose chunk is bytes 8 to 20: words 1, 2, 3 at 8, 12, 16;
// the text "hi" at 20.
std::vector<uint8_t> DataCursorTest_File() {
    // The zero fill also supplies the NUL that ends "hi" at byte 22.
    std::vector<uint8_t> file(24, 0);
    for (uint32_t i = 0; i < 3; ++i) Data_WriteLE32(file.data() + 8 + i * 4, i + 1);
    file[20] = 'h';
    file[21] = 'i';
    return file;
}

TEST(DataCursor, ReadsInsideTheChunkAndRefusesWithChunkAndOffset) {
    const std::vector<uint8_t> bytes = DataCursorTest_File();
    const DataView file{bytes.data(), bytes.size()};
    // The chunk view is bytes 8 up to 20, and the final 8 tells the cursor where that view starts
    // in the file. The %s in the message receives the name given with each read.
    const DataCursor chunk(file.Sub(8, 12), file, kCursorTestChunk, "the %s runs past its chunk", 8);
    struct Case {
        uint64_t offset;
        uint64_t length;
        const char* refusal; // "" reads
    } const cases[] = {
        {8, 4, ""},
        {16, 4, ""},
        {20, 0, ""}, // the end itself, empty
        {17, 4, "corrupt data file: the field runs past its chunk (chunk TEST, offset 17)"},
        {4, 4, "corrupt data file: the field runs past its chunk (chunk TEST, offset 4)"},
        {20, 1, "corrupt data file: the field runs past its chunk (chunk TEST, offset 20)"},
        {~uint64_t(0) - 1, 4, "corrupt data file: the field runs past its chunk (chunk TEST, offset 18446744073709551614)"},
    };
    // The case near the top of the 64-bit range guards against overflow: that offset plus 4 wraps
    // round to 2, so a plain comparison of the sum with the chunk's end would accept it.
    for (const Case& c : cases)
        EXPECT_EQ(DataCursorTest_Refusal([&] { chunk.Need(c.offset, c.length, "field"); }), c.refusal) << c.offset;
    EXPECT_EQ(chunk.U32At(12, "word"), 2u);
    EXPECT_EQ(chunk.Left(12), 8u);
    EXPECT_EQ(chunk.Left(20), 0u);
    // An offset before the chunk has nothing left, just like one at its end.
    EXPECT_EQ(chunk.Left(2), 0u);
}

TEST(DataCursor, SequentialReadsMoveOnAndTextsLieInTheTextView) {
    std::vector<uint8_t> bytes = DataCursorTest_File();
    const DataView file{bytes.data(), bytes.size()};
    DataCursor cursor(file.Sub(8, 12), file, kCursorTestChunk, "%s lies outside the chunk", 8);
    // Sequential reading starts at the chunk's position in the file, so two 4-byte reads bring it
    // to 16.
    cursor.at = 8;
    EXPECT_EQ(cursor.U32("first"), 1u);
    EXPECT_EQ(cursor.I32("second"), 2);
    EXPECT_EQ(cursor.at, 16u);
    EXPECT_EQ(cursor.U32("third"), 3u);
    // The third read ended at 20, the chunk's end, and the refusal names that position although
    // the file itself goes on to 24.
    EXPECT_EQ(DataCursorTest_Refusal([&] { cursor.U32("fourth"); }),
              "corrupt data file: fourth lies outside the chunk (chunk TEST, offset 20)");
    // A reference to the text outside the chunk is fine: texts are the file's.
    EXPECT_STREQ(cursor.TextOf(20, 8, "%s's text lies outside the file", "name"), "hi");
    // A text offset of 0 means there is no text and gives null, not a refusal.
    EXPECT_EQ(cursor.TextOf(0, 8, "%s's text lies outside the file", "name"), nullptr);
    // Byte 24 is just past the file. The refusal reports 12, the second argument, rather than the
    // bad text offset.
    EXPECT_EQ(DataCursorTest_Refusal([&] { cursor.TextOf(24, 12, "%s's text lies outside the file", "name"); }),
              "corrupt data file: name's text lies outside the file (chunk TEST, offset 12)");
    // A text not ended inside the file.
    bytes[22] = 'x';
    // Both zero bytes after "hi" are now overwritten, and the view sees it because it points into
    // the same vector. The text thus reaches the file's end without a NUL and must be refused.
    bytes[23] = 'y';
    EXPECT_EQ(DataCursorTest_Refusal([&] { cursor.TextOf(20, 16, "%s's text lies outside the file", "name"); }),
              "corrupt data file: name's text lies outside the file (chunk TEST, offset 16)");
}

} // namespace
