/*
 * Drives the highscore table through its free functions and compares names, scores, the changed
 * flag, saved bytes and laid-out lines with values worked out by hand. FileImage builds file
 * contents without using the code under test, so reading and writing are each checked against an
 * independent picture of the format. The table is state shared by the tests, so the fixture
 * initialises it before a test and clears it afterwards. Disk tests go through hiscore.dat in the
 * save directory, and ranks run from 1 to 10.
 */
#include "data/file/FileTestSupport.h"

#include "core/code/BuiltinRegistry.h"
#include "data/file/LoadSave.h"
#include "world/highscore/Highscore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using filetest::Args;
using filetest::CallInto;
using filetest::Result;

// A file image built by hand, byte by byte.
struct FileImage {
    std::string bytes = "HISC";
    // Reserves bytes 4 to 7, right after the magic, for the length. Done() fills them in once the
    // size is known.
    FileImage() { U32(0); }
    FileImage& U32(uint32_t v) {
        // Lowest byte first, whatever the byte order of the host: 300 is 0x12C and becomes 2C 01
        // 00 00.
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
        return *this;
    }
    FileImage& Entry(const std::string& name, int32_t score) {
        U32(static_cast<uint32_t>(name.size()));
        bytes += name;
        // The outer % 4 turns a padding of 4 into 0 when the size is already a multiple of four: 5
        // bytes give 3, 8 bytes give 0. The filler value matters, because a saved file is compared
        // byte for byte with such an image.
        bytes.append((4 - name.size() % 4) % 4, '\xF0');
        return U32(static_cast<uint32_t>(score));
    }
    // Writes the real length into the header.
    std::string Done() {
        // Patches a copy, so the image itself keeps its zero length and can still grow. The length
        // counts the header as well: an image without entries records 8.
        std::string out = bytes;
        const uint32_t n = static_cast<uint32_t>(out.size());
        for (int i = 0; i < 4; ++i)
            out[4 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
        return out;
    }
};

bool ReadText(const std::string& bytes) {
    // Passes the size explicitly because the images contain zero bytes, which would end a C string
    // early.
    return Highscore_ReadBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

class HighscoreTest : public filetest::FileWorld {
protected:
    void SetUp() override {
        FileWorld::SetUp();
        Highscore_Init();
        Highscore_LoadFile("no-such-file.dat"); // clears the changed flag
    }
    void TearDown() override {
        Highscore_Clear();
        FileWorld::TearDown();
    }
    std::string SavedFile() { return ReadFile(save + "/hiscore.dat"); }
    void ExpectTable(const std::vector<std::pair<std::string, int>>& rows) {
        // The loop below indexes ten rows, so a wrong count must stop here. A failed ASSERT leaves
        // this helper, not the test that called it.
        ASSERT_EQ(rows.size(), 10u);
        for (int i = 0; i < 10; ++i) {
            // Ranks start at 1 while the expected rows start at 0.
            EXPECT_EQ(std::string(Highscore_GetName(i + 1)), rows[size_t(i)].first) << "rank " << i + 1;
            EXPECT_EQ(Highscore_GetValue(i + 1), rows[size_t(i)].second) << "rank " << i + 1;
        }
    }
};

TEST_F(HighscoreTest, FreshTableTakesATopScoreAndRefusesZero) {
    Highscore_Add("Ann", 100);
    EXPECT_TRUE(Highscore_Changed());
    std::vector<std::pair<std::string, int>> rows(10, {"<nobody>", 0});
    rows[0] = {"Ann", 100};
    ExpectTable(rows);
    // A score of 0 ties with the nine empty rows and would go behind them, past rank 10, so the
    // table stays as it was.
    Highscore_Add("Bob", 0);
    ExpectTable(rows);
}

TEST_F(HighscoreTest, EqualScoreGoesAfterTheOthersAndTheLastFallsOff) {
    const int scores[] = {100, 50, 50, 10, 9, 8, 7, 6, 5, 4};
    const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    // The scores come in falling order and all lie above 0, so each lands behind the previous one
    // and the ten together push out all the empty rows.
    for (int i = 0; i < 10; ++i)
        Highscore_Add(names[i], scores[i]);
    // Goes behind both existing 50s to rank 4. The rows from "d" down move one rank, and "j" with
    // 4 drops out.
    Highscore_Add("new", 50);
    ExpectTable({{"a", 100},
                 {"b", 50},
                 {"c", 50},
                 {"new", 50},
                 {"d", 10},
                 {"e", 9},
                 {"f", 8},
                 {"g", 7},
                 {"h", 6},
                 {"i", 5}});
    Highscore_Add("last", 5); // equal to the tenth: placed after it, off the table
    EXPECT_EQ(std::string(Highscore_GetName(10)), "i");
    // Ties with "h" at 6 and goes behind it to rank 10, which pushes out "i" with 5.
    Highscore_Add("bottom", 6);
    EXPECT_EQ(std::string(Highscore_GetName(10)), "bottom");
    EXPECT_EQ(std::string(Highscore_GetName(9)), "h");
}

TEST_F(HighscoreTest, IndexOutsideTheTableGivesEmptyAndZero) {
    Highscore_Add("x", 7);
    // 0 and 11 are the nearest indices outside the valid ranks 1 to 10.
    for (int index : {0, -1, 11, 1000}) {
        EXPECT_STREQ(Highscore_GetName(index), "") << index;
        EXPECT_EQ(Highscore_GetValue(index), 0) << index;
    }
}

TEST_F(HighscoreTest, WrittenFileHasPaddedNamesAndItsLength) {
    Highscore_Add("Alice", 300);   // 5 bytes: 3 bytes padding
    Highscore_Add("Benjamin", -2); // 8 bytes: none; below the zeros, so never placed
    Highscore_Add("Benjamin", 200);
    Highscore_WriteFile("hiscore.dat");
    EXPECT_FALSE(Highscore_Changed());
    FileImage expected;
    expected.Entry("Alice", 300).Entry("Benjamin", 200);
    // Empty rows are written too, with their placeholder name, so a file from this table holds ten
    // entries however few scores were added.
    for (int i = 0; i < 8; ++i)
        expected.Entry("<nobody>", 0);
    EXPECT_EQ(SavedFile(), expected.Done());
}

TEST_F(HighscoreTest, TenUnnamedEntriesMakeAn88ByteFile) {
    FileImage image;
    // An empty name takes no bytes and no padding, so an entry is 4 + 4 bytes and the file 8 + 10
    // * 8 = 88. The scores rise from 0 to 9, so finding 9 at rank 10 shows that loading keeps the
    // file's order and does not sort.
    for (int i = 0; i < 10; ++i)
        image.U32(0).U32(static_cast<uint32_t>(i));
    const std::string bytes = image.Done();
    ASSERT_EQ(bytes.size(), 88u);
    WriteFile(save + "/hiscore.dat", bytes);
    Highscore_Load();
    EXPECT_STREQ(Highscore_GetName(1), "");
    EXPECT_EQ(Highscore_GetValue(10), 9);
    Highscore_WriteFile("hiscore.dat");
    EXPECT_EQ(SavedFile(), bytes);
}

TEST_F(HighscoreTest, SaveWritesOnlyAfterAnAdd) {
    const std::string before = FileImage().Entry("keep", 1).Done();
    WriteFile(save + "/hiscore.dat", before);
    Highscore_Load();
    // Clearing alters the table without setting the changed flag, so the save that follows must
    // leave the one-entry file as it is.
    Highscore_Clear();
    Highscore_Save();
    EXPECT_EQ(SavedFile(), before);
    Highscore_Add("Zed", 5);
    Highscore_Save();
    EXPECT_FALSE(Highscore_Changed());
    EXPECT_NE(SavedFile(), before);
    // Loading the written file gives the table back.
    Highscore_Clear();
    Highscore_Load();
    EXPECT_STREQ(Highscore_GetName(1), "Zed");
    EXPECT_EQ(Highscore_GetValue(1), 5);
    EXPECT_STREQ(Highscore_GetName(2), "<nobody>");
}

// One file content with the expected return value and the number of leading ranks it fills. A file
// can be accepted and still be cut short: the entries before the damage count.
struct DamagedCase {
    const char* what;
    std::string bytes;
    bool accepted;
    int namesLoaded; // entries taken from the file; the rest keep "<nobody>"
};

TEST_F(HighscoreTest, DamagedFilesAreRefusedOrReadUpToTheDamage) {
    std::string goodTen;
    {
        FileImage f;
        for (int i = 0; i < 10; ++i)
            f.Entry("p", 1);
        goodTen = f.Done();
    }
    std::string wrongMagic = goodTen;
    wrongMagic[0] = 'X';
    std::string longerThanFile = goodTen;
    // Changing the low byte is enough here: ten entries of 12 bytes plus the header make 128, and
    // 129 still fits in one byte.
    longerThanFile[4] = static_cast<char>(goodTen.size() + 1);
    FileImage tooLong;
    // 257 is one above the limit. The 300 bytes after it make sure that the limit stops the
    // reading, not the end of the file.
    tooLong.Entry("p", 1).Entry("p", 1).U32(257).bytes.append(300, 'x');
    FileImage pastEnd;
    pastEnd.Entry("p", 1).U32(200).bytes += "abc";
    FileImage noScore;
    // The third name is complete with its padding but has no score behind it, so the entry must be
    // dropped whole and two remain.
    noScore.Entry("p", 1).Entry("p", 1).U32(1).bytes += "p\xF0\xF0\xF0";
    const std::vector<DamagedCase> cases = {
        {"empty", "", false, 0},
        {"short header", "HIS", false, 0},
        {"wrong magic", wrongMagic, false, 0},
        {"recorded length beyond the file", longerThanFile, false, 0},
        {"name above 256 bytes", tooLong.Done(), true, 2},
        {"name running past the file", pastEnd.Done(), true, 1},
        {"score missing", noScore.Done(), true, 2},
        {"header only", FileImage().Done(), true, 0},
        {"whole file", goodTen, true, 10},
    };
    for (const DamagedCase& c : cases) {
        // Entries from the previous case would otherwise remain in the ranks a refused or
        // shortened file does not fill.
        Highscore_Clear();
        EXPECT_EQ(ReadText(c.bytes), c.accepted) << c.what;
        for (int i = 1; i <= 10; ++i) {
            const bool loaded = i <= c.namesLoaded;
            EXPECT_STREQ(Highscore_GetName(i), loaded ? "p" : "<nobody>") << c.what << " rank " << i;
            EXPECT_EQ(Highscore_GetValue(i), loaded ? 1 : 0) << c.what << " rank " << i;
        }
    }
}

TEST_F(HighscoreTest, DamagedFileOnDiskIsLoggedAndLeavesTheTable) {
    Highscore_Add("mine", 3);
    WriteFile(save + "/hiscore.dat", "JUNKJUNKJUNK");
    Highscore_Load();
    // The add had set the flag; even a refused load resets it, while the table keeps its row.
    EXPECT_FALSE(Highscore_Changed());
    EXPECT_STREQ(Highscore_GetName(1), "mine");
    EXPECT_NE(filetest::CapturedLog().find("hiscore.dat is damaged"), std::string::npos);
}

TEST_F(HighscoreTest, TheHighscoreGroupLoadsTheTableAndRegistersNoBuiltin) {
    Highscore_Add("kept", 9);
    Highscore_WriteFile("hiscore.dat");
    // With the table emptied, "kept" can come back only from the file, which shows that
    // registering loads it.
    Highscore_Clear();
    const int before = Builtin_Count();
    Highscore_RegisterFunctions();
    EXPECT_EQ(Builtin_Count(), before) << "the built-ins belong to the interaction family";
    EXPECT_STREQ(Highscore_GetName(1), "kept");
    EXPECT_EQ(Highscore_GetValue(1), 9);
}

TEST_F(HighscoreTest, BuiltinsAreRegisteredInOrderAndWork) {
    const int before = Builtin_Count();
    Highscore_RegisterBuiltins();
    const struct {
        const char* name;
        int count;
    } expected[] = {{"highscore_clear", 0},
                    {"highscore_add", 2},
                    {"highscore_value", 1},
                    {"highscore_name", 1},
                    {"draw_highscore", 4}};
    ASSERT_EQ(Builtin_Count() - before, 5);
    // The new rows are appended, so they start at the count taken before registration.
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(Builtin_Get(before + i)->name, expected[i].name);
        EXPECT_EQ(Builtin_Get(before + i)->argumentCount, expected[i].count);
    }

    Args add;
    // The fraction is cut off: 42.7 is stored as 42, where rounding would give 43.
    add.Str("Kim").Num(42.7);
    Result r1;
    CallInto(r1, F_HighscoreAdd, add);
    Args one;
    one.Num(1);
    Result name;
    CallInto(name, F_HighscoreName, one);
    EXPECT_EQ(name.Text(), "Kim");
    Result value;
    CallInto(value, F_HighscoreValue, one);
    EXPECT_EQ(value.Real(), 42.0);
    Args none;
    Result cleared;
    CallInto(cleared, F_HighscoreClear, none);
    Result after;
    CallInto(after, F_HighscoreName, one);
    EXPECT_EQ(after.Text(), "<nobody>");
}

TEST_F(HighscoreTest, DrawnTableLinesStepByIntegerDivision) {
    Highscore_Add("Top", 1234);
    // The arguments are left, top, right and bottom. Each rank yields two lines, the name at an
    // even index and the score right after it.
    const std::vector<HighscoreLine> lines = Highscore_Layout(10, 20, 200, 125);
    ASSERT_EQ(lines.size(), 20u);
    // (125 - 20) / 10 = 10 in integer division, not 10.5.
    for (int i = 0; i < 10; ++i) {
        const HighscoreLine& left = lines[size_t(2 * i)];
        const HighscoreLine& right = lines[size_t(2 * i + 1)];
        EXPECT_EQ(left.x, 10.0f);
        EXPECT_FALSE(left.alignRight);
        EXPECT_EQ(right.x, 200.0f);
        EXPECT_TRUE(right.alignRight);
        EXPECT_EQ(left.y, 20.0f + 10.0f * float(i));
        EXPECT_EQ(right.y, left.y);
    }
    EXPECT_EQ(lines[0].text, "Top");
    EXPECT_EQ(lines[1].text, "1234");
    EXPECT_EQ(lines[2].text, "<nobody>");
    EXPECT_EQ(lines[3].text, "0");
}

TEST_F(HighscoreTest, DrawnTableStaysDefinedForHugeCoordinates) {
    const float huge = 1e30f;
    // Coordinates beyond the int range are clamped to its ends. The distance between them,
    // 4294967295, does not fit in 32 bits, so the step has to be worked out in a wider type.
    const std::vector<HighscoreLine> lines = Highscore_Layout(0, -huge, 100, huge);
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[0].y, -2147483648.0f);
    // The whole int range split in ten steps.
    EXPECT_EQ(lines[2].y, static_cast<float>(-1717986919)); // INT32_MIN + 4294967295 / 10
}

} // namespace
