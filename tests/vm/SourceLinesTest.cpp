// Debug information: offset → position pairs, positions → lines (with
// "#line " directives), line texts, and code indexes with and without a
// record in the debug-symbol file.

#include "support/Words.h"

#include "vm/DebugInfo.h"
#include "vm/VMBuffer.h"

#include "assets/debug/DebugSymbols.h"
#include "DataFileBuilder.h"
#include "DebugSymbolWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A pair {bytecode offset 0, position}.
std::vector<uint8_t> Pair(uint32_t position) {
    return Words({0, position});
}

int LineAt(const char* text, uint32_t position, std::string* file = nullptr) {
    const std::vector<uint8_t> pair = Pair(position);
    return Source_GetLineNumber(pair.data(), text, file);
}

TEST(SourceLines, PlainTextCountsItsLines) {
    const char* text = "a = 1;\nb = 2;\nc = 3;";
    EXPECT_EQ(LineAt(text, 0), 1);
    EXPECT_EQ(LineAt(text, 6), 1); // the line feed belongs to its line
    EXPECT_EQ(LineAt(text, 7), 2);
    EXPECT_EQ(LineAt(text, 19), 3); // the last line, through the sentinel
    EXPECT_EQ(LineAt(text, 20), -1); // the text's length
    EXPECT_EQ(Source_GetLineNumber(nullptr, text, nullptr), -1);
    // A stray lead byte does not swallow the line feed after it.
    EXPECT_EQ(LineAt("\xE0\nx", 2), 2);
}

TEST(SourceLines, LineDirectivesRenumberAndNameTheirFile) {
    // Lines 1 and 2, then the directive's own line is 40 and the next 41.
    const char* text = "one\ntwo\n#line scripts/player.txt 40\nthree\nfour";
    std::string file;
    EXPECT_EQ(LineAt(text, 4, &file), 2);
    EXPECT_EQ(file, "");
    EXPECT_EQ(LineAt(text, 8, &file), 40);
    EXPECT_EQ(file, "scripts/player.txt");
    file.clear();
    EXPECT_EQ(LineAt(text, 40, &file), 41);
    EXPECT_EQ(file, "scripts/player.txt");
    // A directive that does not follow a line feed is text.
    EXPECT_EQ(LineAt("#line x 9\nnext", 11), 2);
}

TEST(SourceLines, ATextChangedAtItsAddressGetsNewLines) {
    SourceLineCache_Clear();
    char text[] = "a\nb\nc";
    EXPECT_EQ(LineAt(text, 4), 3);
    text[1] = 'x';
    text[3] = 'y'; // one line now
    EXPECT_EQ(LineAt(text, 4), 1);
    EXPECT_EQ(SourceLineCache_Count(), 1);
    SourceLineCache_Clear();
    EXPECT_EQ(SourceLineCache_Count(), 0);
}

TEST(SourceLines, TableEndsWithTheSentinel) {
    SourceLines lines;
    lines.Build("x\n#line f 10\ny\n");
    EXPECT_EQ(lines.lineCount, 4);
    EXPECT_EQ(lines.textLength, 15);
    ASSERT_EQ(lines.lines.size(), 5u);
    EXPECT_EQ(lines.lines.back().start, 15);
    EXPECT_EQ(lines.lines.back().line, 12);
    EXPECT_EQ(lines.lines.back().file, -1);
}

TEST(SourceLines, LineTextIsTheWholeLineCutAtWholeCodePoints) {
    const char* text = "first\nsecond line\nthird";
    EXPECT_EQ(Source_GetLineText(Pair(9).data(), text), "second line");
    EXPECT_EQ(Source_GetLineText(Pair(999).data(), text), "third"); // clamped to the last point
    EXPECT_EQ(Source_GetLineText(nullptr, text), "<unknown source line>");
    // 200 two-byte letters: cut to 127 letters (254 bytes), never half of one.
    std::string wide;
    for (int i = 0; i < 200; ++i)
        wide += "\xC3\xA9";
    const std::string cut = Source_GetLineText(Pair(3).data(), wide.c_str());
    EXPECT_EQ(cut.size(), 254u);
    EXPECT_EQ(cut.substr(0, 2), "\xC3\xA9");
}

TEST(SourceLines, LineTextAndLineNumberAgreeOnEveryBytePosition) {
    // Two- and three-byte letters before and inside the lines.
    const std::string text = "\xC3\xA7\xC3\xA0 \xC3\xA9t\xC3\xA9\nsecond \xE2\x82\xAC\n\nfourth";
    const std::vector<std::string> lines = {"\xC3\xA7\xC3\xA0 \xC3\xA9t\xC3\xA9", "second \xE2\x82\xAC", "",
                                            "fourth"};
    for (uint32_t at = 0; at < text.size(); ++at) {
        SCOPED_TRACE(at);
        const int line = LineAt(text.c_str(), at);
        ASSERT_GE(line, 1);
        ASSERT_LE(line, 4);
        EXPECT_EQ(Source_GetLineText(Pair(at).data(), text.c_str()), lines[size_t(line - 1)]);
    }
}

TEST(SourceLines, FindEntryTakesTheLastPairNotAbove) {
    const std::vector<uint8_t> words = Words({8, 100, 16, 200, 40, 300});
    VMBuffer info(words.data(), int32_t(words.size()), 0, 0);
    EXPECT_EQ(DebugInfo_FindEntry(&info, 4), nullptr); // before the first pair
    EXPECT_EQ(DebugInfo_FindEntry(&info, 8), words.data());
    EXPECT_EQ(DebugInfo_FindEntry(&info, 39), words.data() + 8);
    EXPECT_EQ(DebugInfo_FindEntry(&info, 4000), words.data() + 16);
    EXPECT_EQ(DebugInfo_FindEntry(nullptr, 8), nullptr);
}

TEST(SourceLines, CodeIndexesFindTheirRecordsInTheDebugFile) {
    std::vector<databuilder::DebugCodeFields> codes(3);
    codes[0].source = "a\nb\n";
    codes[0].pairs = {{0, 0}, {12, 2}};
    codes[2].source = "c\n";
    codes[2].pairs = {{0, 0}};
    std::vector<uint8_t> file = databuilder::BuildDebugSymbols(codes);
    ASSERT_TRUE(Debug_LoadSymbols(file.data(), file.size()));
    std::unique_ptr<VMBuffer> first(Code_GetDebugInfo(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size, 16);
    const uint8_t* pair = DebugInfo_FindEntry(first.get(), 20);
    EXPECT_EQ(Source_GetLineNumber(pair, Code_GetSourceText(0), nullptr), 2);
    EXPECT_EQ(Code_GetDebugInfo(1), nullptr); // no record
    EXPECT_EQ(Code_GetDebugInfo(3), nullptr); // past the list
    EXPECT_EQ(Code_GetDebugInfo(-1), nullptr);
    std::unique_ptr<VMBuffer> third(Code_GetDebugInfo(2));
    ASSERT_NE(third, nullptr);
    EXPECT_STREQ(Code_GetSourceText(2), "c\n");
    EXPECT_EQ(Code_GetSourceText(1), nullptr);
    Debug_ForgetSymbols();
}

// A code index whose entry names a record past the offset list has none,
// though the word after the list looks like a record's offset.
TEST(SourceLines, ADebugIndexPastTheOffsetListHasNoRecord) {
    databuilder::DataFileBuilder file;
    databuilder::Blob& dbgi = file.Chunk("DBGI");
    dbgi.U32(2);
    dbgi.U32(1); // code 0: entry 1 of a list of 1
    dbgi.U32(0); // code 1: entry 0
    dbgi.U32(1);
    dbgi.Ref("pairs");
    dbgi.Ref("pairs"); // not an entry of the list
    dbgi.Label("pairs");
    dbgi.U32(2);
    dbgi.U32(0);
    dbgi.U32(0);
    databuilder::Blob& scpt = file.Chunk("SCPT");
    scpt.U32(2);
    scpt.Ref("source");
    scpt.Ref("source");
    scpt.Label("source");
    scpt.Ref("text");
    scpt.Label("text");
    scpt.Text("x\n");
    std::vector<uint8_t> bytes = file.Build();
    ASSERT_TRUE(Debug_LoadSymbols(bytes.data(), bytes.size()));
    const uint8_t* words = nullptr;
    uint32_t count = 0;
    EXPECT_FALSE(Debug_CodeRecord(0, &words, &count));
    std::unique_ptr<VMBuffer> first(Code_GetDebugInfo(0));
    EXPECT_EQ(first, nullptr);
    ASSERT_TRUE(Debug_CodeRecord(1, &words, &count));
    EXPECT_EQ(count, 2u);
    std::unique_ptr<VMBuffer> second(Code_GetDebugInfo(1));
    EXPECT_NE(second, nullptr);
    Debug_ForgetSymbols();
}

// Records the container reader finds anywhere in the file are not read as
// line tables unless they lie inside DBGI (pairs) and SCPT (texts).
TEST(SourceLines, TablesOutsideTheirChunksAreNotRead) {
    databuilder::DataFileBuilder file;
    databuilder::Blob& dbgi = file.Chunk("DBGI");
    dbgi.U32(1);
    dbgi.U32(0);
    dbgi.U32(1);
    dbgi.Ref("pairs");
    databuilder::Blob& scpt = file.Chunk("SCPT");
    scpt.U32(1);
    scpt.Ref("source");
    databuilder::Blob& other = file.Chunk("DATA");
    other.Label("pairs");
    other.U32(2);
    other.U32(0);
    other.U32(0);
    other.Label("source");
    other.Ref("text");
    other.Label("text");
    other.Text("x\n");
    std::vector<uint8_t> bytes = file.Build();
    ASSERT_TRUE(Debug_LoadSymbols(bytes.data(), bytes.size()));
    const uint8_t* words = nullptr;
    uint32_t count = 0;
    EXPECT_TRUE(Debug_CodeRecord(0, &words, &count));
    EXPECT_EQ(Code_GetDebugInfo(0), nullptr);
    EXPECT_NE(Debug_SourceText(0), nullptr);
    EXPECT_EQ(Code_GetSourceText(0), nullptr);
    Debug_ForgetSymbols();
}

} // namespace
