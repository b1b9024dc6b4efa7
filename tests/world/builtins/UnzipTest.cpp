// Extracting zip archives built in the test with libzip: folders, empty
// entries, and entries that try to leave the destination.

#include "data/file/FileTestSupport.h"
#include "support/ZipArchives.h"

#include "data/file/FileSystemBuiltins.h"
#include "world/builtins/Unzip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using ziparchives::Entry;
using ziparchives::WriteZip;

// Fixture for calling Command_Unzip on archives written under game, with extraction going below
// save. The budget, the entry limit, the unzip hook and the two environment variables belong to
// the process and outlast a test, so each test may set what it needs and TearDown puts all of them
// back.
class Unzip : public filetest::FileWorld {
protected:
    void TearDown() override {
        File_SetUnzipHook(nullptr);
        // Zero takes away a value set in code, which would otherwise go before the environment in
        // the tests that follow.
        Unzip_SetBudget(0);
        Unzip_SetEntryLimit(0);
        unsetenv("RUNNER_UNZIP_BUDGET_MB");
        unsetenv("RUNNER_UNZIP_MAX_ENTRIES");
        FileWorld::TearDown();
    }
};

TEST_F(Unzip, FilesAndFoldersLandBelowTheDestination) {
    // The binary entry is built with an explicit length of 3, because a plain C string would end
    // at its leading zero byte and come out empty.
    WriteZip(game + "/pack.zip", {{"a.txt", "alpha"},
                                  {"dir/", "", true},
                                  {"dir/sub/b.txt", "bee"},
                                  {"empty.txt", ""},
                                  {"Dir2/C.bin", std::string("\0\1\2", 3)},
                                  {"win\\path\\d.txt", "dee"},
                                  {"./e/./f.txt", "eff"}});
    // The result counts entries of the archive, not files written: the folder entry and the
    // unwritten empty.txt are both among the 7. A capacity of 0 with a null array asks for no list
    // of names.
    EXPECT_EQ(Command_Unzip((game + "/pack.zip").c_str(), (save + "/out").c_str(), 0, nullptr, 0), 7);
    EXPECT_EQ(ReadFile(save + "/out/a.txt"), "alpha");
    EXPECT_EQ(ReadFile(save + "/out/win/path/d.txt"), "dee");
    EXPECT_EQ(ReadFile(save + "/out/e/f.txt"), "eff");
    EXPECT_EQ(ReadFile(save + "/out/dir/sub/b.txt"), "bee");
    EXPECT_EQ(ReadFile(save + "/out/Dir2/C.bin"), std::string("\0\1\2", 3));
    EXPECT_FALSE(Exists(save + "/out/empty.txt")); // size 0 is not written
    // Leaving out an empty entry is not reported, unlike an entry passed over for its name.
    EXPECT_EQ(filetest::CapturedLog(), "");
}

// Each entry passed over is named on the log. A ':' other than a drive
// letter's is part of a file name, and an entry stored as a symbolic link is
// a file holding the link's text.
TEST_F(Unzip, EntriesThatWouldLeaveTheDestinationArePassedOverAndNamed) {
    // The third field of an entry marks a folder and the fourth a symbolic link, so "link" is
    // stored as a link whose text is /etc/passwd.
    WriteZip(game + "/evil.zip", {{"../x", "up"},
                                  {"/abs.txt", "absolute"},
                                  {"dir/../../y", "up twice"},
                                  {"..\\z", "backslash"},
                                  {"C:/w", "drive"},
                                  {"link", "/etc/passwd", false, true},
                                  {"ok/..name", "kept"},
                                  {"save:1.txt", "colon"}});
    // All 8 entries count here although five of them are passed over, so a caller can't tell from
    // the result that something was left out; the log has to say it.
    EXPECT_EQ(Command_Unzip((game + "/evil.zip").c_str(), (save + "/out").c_str(), 0, nullptr, 0), 8);
    // From save/out the name "../x" would land at save/x, and "dir/../../y" goes down one folder
    // and up two, to save/y.
    EXPECT_FALSE(Exists(save + "/x"));
    EXPECT_FALSE(Exists(save + "/y"));
    // An absolute name is neither followed to the root nor shortened to a relative one, so both
    // places have to stay empty.
    EXPECT_FALSE(Exists(save + "/out/abs.txt"));
    EXPECT_FALSE(Exists("/abs.txt"));
    EXPECT_FALSE(Exists(save + "/out/C:"));
    // Looked at before the content, since reading through a real link would give the text of the
    // file it points to.
    EXPECT_FALSE(std::filesystem::is_symlink(save + "/out/link"));
    EXPECT_EQ(ReadFile(save + "/out/link"), "/etc/passwd");
    EXPECT_EQ(ReadFile(save + "/out/ok/..name"), "kept"); // only a whole ".." part climbs
    EXPECT_EQ(ReadFile(save + "/out/save:1.txt"), "colon");
    // Walking the whole save area also catches an entry that landed somewhere unexpected, such as
    // "..\\z", which has no check of its own above. Directory iteration has no fixed order, hence
    // the sort before comparing.
    std::vector<std::string> inSave;
    for (const auto& e : std::filesystem::recursive_directory_iterator(save))
        if (e.is_regular_file()) inSave.push_back(e.path().string());
    std::sort(inSave.begin(), inSave.end());
    EXPECT_EQ(inSave, (std::vector<std::string>{save + "/out/link", save + "/out/ok/..name",
                                                save + "/out/save:1.txt"}));
    std::string told;
    // The names appear in archive order and as stored, with the backslash of "..\\z" unchanged.
    for (const char* name : {"../x", "/abs.txt", "dir/../../y", "..\\z", "C:/w"})
        told += "UNZIP: " + std::string(name) + " not extracted: its name leads out of the folder\n";
    EXPECT_EQ(filetest::CapturedLog(), told);
}

// Links already in the destination: a folder link leading out of the save
// area takes no entry there, and a file link is replaced, never written
// through.
TEST_F(Unzip, LinksInTheDestinationLeadNothingOut) {
    const std::string outside = game + "/outside";
    std::filesystem::create_directories(outside);
    WriteFile(outside + "/kept.txt", "kept");
    std::filesystem::create_directories(save + "/out");
    // With this link in place, save/out/away/x.txt looks like a path below the destination but
    // resolves to outside/x.txt.
    std::filesystem::create_directory_symlink(outside, save + "/out/away");
    std::filesystem::create_symlink(outside + "/kept.txt", save + "/out/kept.txt");
    WriteZip(game + "/pack.zip",
             {{"away/x.txt", "x"}, {"away/deeper/y.txt", "y"}, {"kept.txt", "new"}, {"fine/z.txt", "z"}});
    // The two entries below away are written nowhere and still count, which makes 4.
    EXPECT_EQ(Command_Unzip((game + "/pack.zip").c_str(), (save + "/out").c_str(), 0, nullptr, 0), 4);
    EXPECT_FALSE(Exists(outside + "/x.txt"));
    EXPECT_FALSE(Exists(outside + "/deeper"));
    // The old text shows that "new" was not written through the link; the next two checks show
    // that an ordinary file took the link's place.
    EXPECT_EQ(ReadFile(outside + "/kept.txt"), "kept");
    EXPECT_FALSE(std::filesystem::is_symlink(save + "/out/kept.txt"));
    EXPECT_EQ(ReadFile(save + "/out/kept.txt"), "new");
    EXPECT_EQ(ReadFile(save + "/out/fine/z.txt"), "z");
}

// More entries than the limit: nothing is written, and the line names the
// archive as shown and the limit.
TEST_F(Unzip, AnArchiveOfMoreEntriesThanTheLimitIsRefusedWhole) {
    // Five entries, and the folder "dir/" and the empty "d" count towards the limit like the
    // others: a limit of 5 lets the archive through and 4 refuses it.
    WriteZip(game + "/pack.zip", {{"a", "1"}, {"b", "2"}, {"dir/", "", true}, {"dir/c", "3"}, {"d", ""}});
    struct Case {
        uint64_t set;        // 0: from the environment
        const char* setting; // RUNNER_UNZIP_MAX_ENTRIES, or null
        const char* shown;   // null: the archive's path
        int result;
        std::string log;
    } cases[] = {
        {5, nullptr, nullptr, 5, ""},
        {4, nullptr, "pack.zip", 0,
         "UNZIP: pack.zip holds 5 entries, more than the limit of 4; nothing extracted\n"},
        {1, nullptr, nullptr, 0,
         "UNZIP: " + game + "/pack.zip holds 5 entries, more than the limit of 1; nothing extracted\n"},
        {0, "4", "pack.zip", 0,
         "UNZIP: pack.zip holds 5 entries, more than the limit of 4; nothing extracted\n"},
        {0, "5", "pack.zip", 5, ""},
        {0, nullptr, "pack.zip", 5, ""}, // the default
        {0, "0", "pack.zip", 5,
         "RUNNER_UNZIP_MAX_ENTRIES=0 is not a whole number of entries from 1 to 16777216; the default "
         "applies\n"},
    };
    for (const Case& c : cases) {
        // Output left by an accepted case would make a refused one look as if it had written
        // files.
        std::filesystem::remove_all(save + "/out");
        filetest::CapturedLog().clear();
        // Zero hands the decision to RUNNER_UNZIP_MAX_ENTRIES, and to the default when that is
        // unset or not usable.
        Unzip_SetEntryLimit(c.set);
        if (c.setting)
            setenv("RUNNER_UNZIP_MAX_ENTRIES", c.setting, 1);
        else
            unsetenv("RUNNER_UNZIP_MAX_ENTRIES");
        // The last argument replaces the archive's path in the message; with null the log carries
        // the full path, as in the case with limit 1.
        EXPECT_EQ(
            Command_Unzip((game + "/pack.zip").c_str(), (save + "/out").c_str(), 0, nullptr, 0, c.shown),
            c.result)
            << c.set << " " << (c.setting ? c.setting : "unset");
        EXPECT_EQ(Exists(save + "/out/dir/c"), c.result != 0) << c.set;
        EXPECT_EQ(filetest::CapturedLog(), c.log) << c.set;
    }
}

TEST_F(Unzip, UnreadableArchivesExtractNothing) {
    // The text begins with the signature of a zip entry but has no directory of entries behind it,
    // so opening it fails just as for the missing file, and with the same message.
    WriteFile(game + "/broken.zip", "PK\3\4 not really an archive");
    for (const std::string& path : {game + "/missing.zip", game + "/broken.zip"}) {
        filetest::CapturedLog().clear();
        EXPECT_EQ(Command_Unzip(path.c_str(), (save + "/out").c_str(), 0, nullptr, 0), 0);
        EXPECT_EQ(filetest::CapturedLog(), "Unable to open " + path + " for decompression\n");
    }
    // A failed open comes before any folder is made, so not even the destination exists.
    EXPECT_FALSE(Exists(save + "/out"));
}

TEST_F(Unzip, NamesAreListedUpToTheCapacityAndCutToTheSlot) {
    WriteZip(game + "/pack.zip", {{"a.txt", "1"}, {"a-very-long-entry-name.txt", "2"}, {"c.txt", "3"}});
    char names[2][16];
    // The filler makes a missing terminator visible: without one, the comparison of "dst/a.txt"
    // would run on into '#' characters.
    std::memset(names, '#', sizeof names);
    // There is room for 2 names of 16 bytes. The third name is dropped, yet the result is still 3,
    // so a caller can compare it with its capacity to see that the list is incomplete.
    EXPECT_EQ(Command_Unzip((game + "/pack.zip").c_str(), "dst", 2, &names[0][0], 16), 3);
    EXPECT_STREQ(names[0], "dst/a.txt");
    EXPECT_STREQ(names[1], "dst/a-very-long"); // 15 characters and the end
}

TEST_F(Unzip, TheBuiltinExtractsIntoTheSaveArea) {
    // Has to come before the call to F_ZipUnzip; TearDown clears the unzip hook again.
    Unzip_Install();
    WriteZip(game + "/pack.zip", {{"f/g.txt", "gee"}, {"../h", "no"}});
    RValue args[2];
    RValue_MakeUndefined(&args[0]);
    RValue_MakeUndefined(&args[1]);
    RValue_SetString(&args[0], "pack.zip");
    RValue_SetString(&args[1], "target");
    RValue result;
    RValue_MakeUndefined(&result);
    // Both paths are relative: the archive is found in the game folder, while "target" is made in
    // the save area.
    F_ZipUnzip(&result, nullptr, nullptr, 2, args);
    args[0].Free();
    args[1].Free();
    // The kind is settled first, because the real field has a meaning only for a real value.
    ASSERT_EQ(result.Kind(), RValueKind::Real);
    // The builtin passes on the same count, so "../h" is included although it is not extracted.
    EXPECT_EQ(result.real, 2.0);
    EXPECT_EQ(ReadFile(save + "/target/f/g.txt"), "gee");
    EXPECT_FALSE(Exists(save + "/h"));
}

// Sizes the archive declares are weighed before anything is written: past
// the budget nothing is extracted at all.
TEST_F(Unzip, AnArchiveThatWouldWriteMoreThanTheBudgetIsRefusedWhole) {
    // The entries that count add up to 100 + 200 + 300 = 600 bytes. A budget of exactly 600 is
    // enough and 599 is not.
    WriteZip(game + "/pack.zip", {{"a.bin", std::string(100, 'a')},
                                  {"dir/b.bin", std::string(200, 'b')},
                                  {"c.bin", std::string(300, 'c')},
                                  // Passed over, so not counted.
                                  {"../up.bin", std::string(5000, 'u')},
                                  {"empty.bin", ""}});
    struct Case {
        uint64_t budget;
        int result;
    } cases[] = {{600, 5}, {599, 0}, {1, 0}, {1u << 20, 5}};
    for (const Case& c : cases) {
        std::filesystem::remove_all(save + "/out");
        filetest::CapturedLog().clear();
        Unzip_SetBudget(c.budget);
        EXPECT_EQ(Command_Unzip((game + "/pack.zip").c_str(), (save + "/out").c_str(), 0, nullptr, 0),
                  c.result)
            << c.budget;
        // An accepted archive still reports the entry it passed over. A refused one logs the
        // budget line alone, so ../up.bin is not mentioned there.
        if (c.result) {
            EXPECT_EQ(ReadFile(save + "/out/c.bin"), std::string(300, 'c')) << c.budget;
            EXPECT_EQ(filetest::CapturedLog(),
                      "UNZIP: ../up.bin not extracted: its name leads out of the folder\n")
                << c.budget;
        } else {
            EXPECT_FALSE(Exists(save + "/out")) << c.budget;
            EXPECT_EQ(filetest::CapturedLog(), "UNZIP: " + game + "/pack.zip would write more than the " +
                                                   "extraction budget of " + std::to_string(c.budget) +
                                                   " bytes; nothing extracted\n")
                << c.budget;
        }
    }
}

TEST_F(Unzip, ABombOfZerosIsRefusedUnderTheEnvironmentBudget) {
    // Three entries of 2 MiB of zeros: a few kilobytes of archive.
    const std::string zeros(size_t(2) << 20, '\0');
    WriteZip(game + "/bomb.zip", {{"z1", zeros}, {"z2", zeros}, {"z3", zeros}});
    // Guards the premise of the test: the archive itself is far below the budget, so a refusal can
    // come only from the sizes its entries unpack to.
    ASSERT_LT(std::filesystem::file_size(game + "/bomb.zip"), 100000u);
    // 5 MiB is 5242880 bytes and the entries need 6291456. The second call succeeds with 6, an
    // exact fit, which also shows that the variable is read again for each call.
    setenv("RUNNER_UNZIP_BUDGET_MB", "5", 1);
    EXPECT_EQ(Command_Unzip((game + "/bomb.zip").c_str(), (save + "/out").c_str(), 0, nullptr, 0), 0);
    EXPECT_FALSE(Exists(save + "/out"));
    setenv("RUNNER_UNZIP_BUDGET_MB", "6", 1);
    EXPECT_EQ(Command_Unzip((game + "/bomb.zip").c_str(), (save + "/out").c_str(), 0, nullptr, 0), 3);
    EXPECT_EQ(std::filesystem::file_size(save + "/out/z3"), zeros.size());
}

TEST_F(Unzip, TheBudgetSettingIsWholeMebibytesOrTheDefault) {
    // Usable values run from 1 to 1048576 MiB, the latter being 2 to the power of 40 bytes. The
    // expected budgets are widened to 64 bits before the shift, since 4096 shifted by 20 no longer
    // fits in 32.
    struct Case {
        const char* value; // null: unset
        uint64_t budget;
        bool logged;
    } cases[] = {
        {nullptr, kUnzipDefaultBudget, false}, {"1", uint64_t(1) << 20, false},
        {"4096", uint64_t(4096) << 20, false}, {"1048576", uint64_t(1) << 40, false},
        {"0", kUnzipDefaultBudget, true},      {"-5", kUnzipDefaultBudget, true},
        {"12abc", kUnzipDefaultBudget, true},  {"1048577", kUnzipDefaultBudget, true},
        {"", kUnzipDefaultBudget, true},       {"99999999999999999999999", kUnzipDefaultBudget, true},
    };
    for (const Case& c : cases) {
        filetest::CapturedLog().clear();
        if (c.value)
            setenv("RUNNER_UNZIP_BUDGET_MB", c.value, 1);
        else
            unsetenv("RUNNER_UNZIP_BUDGET_MB");
        EXPECT_EQ(Unzip_Budget(), c.budget) << (c.value ? c.value : "unset");
        EXPECT_EQ(!filetest::CapturedLog().empty(), c.logged) << (c.value ? c.value : "unset");
    }
    // A budget set in code goes before the environment.
    setenv("RUNNER_UNZIP_BUDGET_MB", "1", 1);
    // A budget set in code is in bytes, not mebibytes: 12345 is taken as it stands and wins over
    // the 1048576 of the variable.
    Unzip_SetBudget(12345);
    EXPECT_EQ(Unzip_Budget(), 12345u);
}

} // namespace
