/*
 * Checks CSV loading from file to grid, the line and field counters beneath it, and the conversion
 * of hash signs to line breaks. The fixture writes bytes into the game folder, runs the load
 * routine and gets a grid id, which Cells turns into rows of text. Expected rows are compared
 * whole, so they pin the grid's size as well as its contents.
 */
#include "data/misc/CsvLoad.h"
#include "data/misc/TextSupport.h"

#include "data/file/FileTestSupport.h"
#include "data/misc/MiscTestSupport.h"

#include "data/containers/DsCore.h"
#include "data/containers/DsGrid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;
// Stands for a cell that the loader never wrote, which keeps it apart from a cell holding an empty
// string.
constexpr const char* kInitial = "<initial>";

class CsvLoad : public filetest::FileWorld {
protected:
    void TearDown() override {
        DS_FreeAll();
        FileWorld::TearDown();
    }
    // load_csv of a file in the game's folder holding bytes.
    int Load(const std::string& bytes, const char* name = "data.csv") {
        // The file goes to the game folder under the same relative name that the routine receives,
        // so the lookup itself is part of what runs.
        WriteFile(game + "/" + name, bytes);
        RValue arg;
        RValue_MakeUndefined(&arg);
        RValue_MakeString(&arg, name);
        RValue r = misctest::Invoke(F_LoadCsv, "load_csv", {arg});
        arg.Free();
        return static_cast<int>(r.real);
    }
    // Every cell as text; cells that are not strings as kInitial.
    static Rows Cells(int id) {
        Rows rows;
        CDS_Grid* grid = DS_FindGrid(id);
        // An id without a grid, such as the -1 of a failed load, gives no rows at all.
        if (!grid) return rows;
        for (int y = 0; y < grid->height; ++y) {
            rows.emplace_back();
            for (int x = 0; x < grid->width; ++x) {
                RValue* cell = grid->Cell(x, y);
                rows.back().push_back(cell->Kind() == RValueKind::String ? misctest::Text(*cell) : kInitial);
            }
        }
        return rows;
    }
};

TEST_F(CsvLoad, ShortLineLeavesInitialCellsAndNumbersStayStrings) {
    int id = Load("a,b,c\n1,2");
    EXPECT_EQ(Cells(id), (Rows{{"a", "b", "c"}, {"1", "2", kInitial}}));
}

// A field that opens with a quote runs to its closing quote and may hold commas. Elsewhere quotes
// pair up along the line: the first of a pair is dropped and the second is kept, while commas
// between them still split. So a"b,c"d becomes ab and c"d. The width comes from the first line,
// and lines are cut before quotes are looked at.
TEST_F(CsvLoad, QuotingCases) {
    struct {
        const char* name;
        const char* text;
        Rows cells;
    } cases[] = {
        {"comma and doubled quote", "\"a,\"\"b\"\"\",x", {{"a,\"b\"", "x"}}},
        {"quoted at end of line", "x,\"y,z\"", {{"x", "y,z"}}},
        {"empty quoted field", "\"\",b", {{"", "b"}}},
        {"quote inside unquoted field pairs", "ab\"\"c,d", {{"ab\"c", "d"}}},
        {"pairing runs over the whole line", "a\"b,c\"d", {{"ab", "c\"d"}}},
        {"quote not at field start is a pair member", "x\"y\"", {{"xy\""}}},
        {"unterminated quote keeps the rest", "\"abc,def", {{"abc,def"}}},
        {"empty fields", ",,", {{"", "", ""}}},
        {"fields past the first line's width are dropped", "a\nb,c,d", {{"a"}, {"b"}}},
        {"embedded line break splits the record", "\"a\nb\",c", {{"a"}, {"b"}}},
    };
    for (auto& c : cases) {
        DS_FreeAll();
        EXPECT_EQ(Cells(Load(c.text)), c.cells) << c.name;
    }
}

// Rows are counted and filled by different rules. In "a\n\nb" three lines are counted, but the
// blank one is skipped when filling, so b lands in row 1 and row 2 keeps its initial cell. A final
// line feed instead leaves an empty line that is found, so its cell holds an empty string.
TEST_F(CsvLoad, LineEnds) {
    struct {
        const char* name;
        const char* text;
        Rows cells;
    } cases[] = {
        {"carriage return + line feed", "a\r\nb\r\n", {{"a"}, {"b"}}},
        {"bare carriage returns with blank lines", "a\r\r\rb", {{"a"}, {"b"}}},
        {"ending in a bare line feed gives an empty last row", "a\nb\n", {{"a"}, {"b"}, {""}}},
        {"an enclosed empty line adds a row left as created", "a\n\nb", {{"a"}, {"b"}, {kInitial}}},
    };
    for (auto& c : cases) {
        DS_FreeAll();
        EXPECT_EQ(Cells(Load(c.text)), c.cells) << c.name;
    }
}

TEST_F(CsvLoad, MissingOrEmptyFilesGiveMinusOne) {
    EXPECT_EQ(Load(""), -1);
    // Only line ends: the text's empty end is the one line found.
    EXPECT_EQ(Cells(Load("\n\n\r\n")), (Rows{{""}, {kInitial}, {kInitial}}));
    RValue arg;
    RValue_MakeUndefined(&arg);
    RValue_MakeString(&arg, "absent.csv");
    RValue r = misctest::Invoke(F_LoadCsv, "load_csv", {arg});
    arg.Free();
    EXPECT_EQ(r.real, -1);
}

TEST_F(CsvLoad, NonStringArgumentIsAnError) {
    EXPECT_EQ(misctest::Raised(F_LoadCsv, "load_csv", {misctest::R(3)}),
              "load_csv - parameter should be a filename");
}

// Both folders hold the same name with different contents, so the single cell tells which file was
// opened.
TEST_F(CsvLoad, SaveAreaFileWinsOverTheGameFolder) {
    WriteFile(game + "/pick.csv", "game");
    std::filesystem::create_directories(save);
    WriteFile(save + "/pick.csv", "saved");
    RValue arg;
    RValue_MakeUndefined(&arg);
    RValue_MakeString(&arg, "pick.csv");
    RValue r = misctest::Invoke(F_LoadCsv, "load_csv", {arg});
    arg.Free();
    EXPECT_EQ(Cells(static_cast<int>(r.real)), (Rows{{"saved"}}));
}

TEST(CsvText, CountsLinesAndFields) {
    struct {
        const char* text;
        int lines;
    } lines[] = {{"", 0}, {"a", 1}, {"a\n", 2}, {"a\r\n", 1}, {"a\r\r\nb", 2}, {"\n\n", 3}, {"a\rb\r", 2}};
    for (auto& c : lines)
        EXPECT_EQ(CSV_CountLines(c.text), c.lines) << c.text;
    EXPECT_EQ(CSV_CountFields(""), 1);
    EXPECT_EQ(CSV_CountFields("a,\"b,c\",d"), 3);
    // The quote does not open its field, so the comma after it still separates and the count is 3.
    EXPECT_EQ(CSV_CountFields("a,b\"c,d"), 3);
    EXPECT_EQ(CSV_SplitLines(nullptr, 3), nullptr);
    char text[] = "x";
    EXPECT_EQ(CSV_SplitLines(text, 0), nullptr);
}

// The conversion edits the buffer in place and returns a count of characters, not bytes: an
// e-acute, a hash and a euro sign count 3 from six bytes. Only the backslash directly before a
// hash is consumed, and a multibyte sequence cut off at the end is dropped.
TEST(TextSupport, HashBecomesLineBreakUnlessEscaped) {
    struct {
        const char* in;
        const char* out;
        int count;
    } cases[] = {{"a#b", "a\nb", 3},  {"a\\#b", "a#b", 3},
                 {"#", "\n", 1},      {"\xc3\xa9#\xe2\x82\xac", "\xc3\xa9\n\xe2\x82\xac", 3},
                 {"\\\\#", "\\#", 2}, {"", "", 0},
                 {"\xc3\xa9\\#x", "\xc3\xa9#x", 3}, {"ab\xc3", "ab", 2}};
    for (auto& c : cases) {
        std::string buffer = c.in;
        EXPECT_EQ(Support_ConvertHashNewlines(buffer.data()), c.count) << c.in;
        EXPECT_STREQ(buffer.c_str(), c.out) << c.in;
    }
    EXPECT_EQ(Support_ConvertHashNewlines(nullptr), 0);
    // In this mode the text stays as it is but is still counted. The flag is global, so it is
    // cleared again at the end.
    Support_StringMode = true;
    std::string kept = "a#b";
    EXPECT_EQ(Support_ConvertHashNewlines(kept.data()), 3);
    EXPECT_EQ(kept, "a#b");
    Support_StringMode = false;
}

} // namespace
