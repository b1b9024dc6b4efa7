/*
 * Calls the file, directory, filename, parameter, environment and unzip built-ins directly as C++
 * functions and checks what they return against what is on disk. Most tests put files in the game
 * folder, the save area or a folder outside both, run a routine through Call, Call1 or Call2, then
 * compare the result, the folders and sometimes the captured log. The fixture owns the results, so
 * a returned reference stays usable until the test ends. The last two tests do without the
 * fixture: one feeds edge inputs to the directory tree helper, the other compares the registered
 * built-ins with a table by position.
 */
#include "data/file/FileSystemBuiltins.h"
#include "data/file/AllowList.h"
#include "data/file/CrossOriginBuiltins.h"
#include "data/file/FileBuiltins.h"
#include "data/file/FileSupport.h"
#include "data/file/FileTestSupport.h"

#include "core/code/BuiltinRegistry.h"

#include <cstring>
#include <memory>

namespace {

using filetest::Args;
using filetest::CallInto;
using filetest::Result;
using Routine = void (*)(RValue*, CInstance*, CInstance*, int, RValue*);

// Extends FileWorld with call helpers and with cleanup of the two pieces of global state these
// tests touch: the unzip hook and the find list.
class FileSystem : public filetest::FileWorld {
protected:
    // The hook and the find list outlive the fixture object, so a leftover would reach the next
    // test. The base version has to be called explicitly, because it restores the folders and
    // settings that SetUp changed.
    void TearDown() override {
        File_SetUnzipHook(nullptr);
        FindList_Clear(g_FindList);
        FileWorld::TearDown();
    }
    // Each Result sits behind its own pointer, so growing the vector moves only pointers and
    // earlier references stay valid. Result can be neither copied nor moved, so it could not be
    // stored in a growing vector directly.
    Result& Call(Routine routine, Args& args) {
        results.emplace_back(std::make_unique<Result>());
        CallInto(*results.back(), routine, args);
        return *results.back();
    }
    Result& Call1(Routine routine, const std::string& a) {
        Args args;
        args.Str(a.c_str());
        return Call(routine, args);
    }
    Result& Call2(Routine routine, const std::string& a, const std::string& b) {
        Args args;
        args.Str(a.c_str()).Str(b.c_str());
        return Call(routine, args);
    }
    // Runs a whole search: first, next until an empty name comes back, then close. A mask without
    // matches skips the loop body but still closes, so no search is left open for the next
    // FindAll.
    std::vector<std::string> FindAll(const char* mask, double attributes) {
        Args args;
        args.Str(mask).Num(attributes);
        std::vector<std::string> names;
        for (std::string name = Call(F_FileFindFirst, args).Text(); !name.empty();) {
            names.push_back(name);
            Args none;
            name = Call(F_FileFindNext, none).Text();
        }
        Args none;
        Call(F_FileFindClose, none);
        return names;
    }
    // Keeps the values of all calls alive until the fixture is destroyed.
    std::vector<std::unique_ptr<Result>> results;
};

// Reading looks in both folders, while deleting reaches only the save area: the same relative name
// can exist and still be refused by delete.
TEST_F(FileSystem, ExistsSeesShippedAndSavedFilesButDeleteOnlySavedOnes) {
    WriteFile(game + "/shipped.txt", "s");
    WriteFile(save + "/saved.txt", "s");
    EXPECT_EQ(Call1(F_FileExists, "shipped.txt").Real(), 1);
    EXPECT_EQ(Call1(F_FileExists, "saved.txt").Real(), 1);
    EXPECT_EQ(Call1(F_FileExists, "none.txt").Real(), 0);
    // A directory does not count as a file, even though the path exists.
    std::filesystem::create_directories(save + "/folder");
    EXPECT_EQ(Call1(F_FileExists, "folder").Real(), 0);
    EXPECT_EQ(Call1(F_FileDelete, "shipped.txt").Real(), 0);
    EXPECT_TRUE(Exists(game + "/shipped.txt"));
    EXPECT_EQ(Call1(F_FileDelete, "saved.txt").Real(), 1);
    EXPECT_FALSE(Exists(save + "/saved.txt"));
    // Seen from the current directory, which is the game folder, this path leads to the victim
    // file, so a delete that used the path as given would remove it.
    WriteFile(outside + "/victim.txt", "v");
    EXPECT_EQ(Call1(F_FileDelete, "../outside/victim.txt").Real(), 0);
    EXPECT_TRUE(Exists(outside + "/victim.txt"));
}

TEST_F(FileSystem, RenameWorksInTheSaveAreaOnlyAndNeverReplaces) {
    WriteFile(game + "/shipped.txt", "s");
    // A source found only in the game folder leaves the result undefined, whereas the refusals
    // further down return 0. Scripts can therefore see two different kinds of failure.
    EXPECT_TRUE(Call2(F_FileRename, "shipped.txt", "moved.txt").IsUndefined());
    EXPECT_TRUE(Exists(game + "/shipped.txt"));
    EXPECT_FALSE(Exists(save + "/moved.txt"));

    WriteFile(save + "/a.txt", "a");
    WriteFile(save + "/b.txt", "b");
    // An existing target blocks the rename, and both files must keep their bytes. The same source
    // then moves to the free name c.txt and returns 1.
    EXPECT_EQ(Call2(F_FileRename, "a.txt", "b.txt").Real(), 0);
    EXPECT_EQ(ReadFile(save + "/a.txt"), "a");
    EXPECT_EQ(ReadFile(save + "/b.txt"), "b");
    EXPECT_EQ(Call2(F_FileRename, "a.txt", "c.txt").Real(), 1);
    EXPECT_EQ(ReadFile(save + "/c.txt"), "a");
    EXPECT_FALSE(Exists(save + "/a.txt"));
    // The save area is root/xdg/TestGame, so two steps up from it is root and the target would be
    // root/outside/c.txt.
    EXPECT_EQ(Call2(F_FileRename, "c.txt", "../../outside/c.txt").Real(), 0);
    EXPECT_FALSE(Exists(outside + "/c.txt"));
}

// Copy reports 0 for success and -1 for failure, unlike exists, delete and rename, where 1 means
// success.
TEST_F(FileSystem, CopyTakesTheSavedFileFirstAndWritesIntoTheSaveArea) {
    WriteFile(game + "/src.txt", "shipped");
    // The folder copies does not exist yet, so the copy has to create it. The later copies to the
    // same name show that, unlike rename, copy replaces its target.
    EXPECT_EQ(Call2(F_FileCopy, "src.txt", "copies/dst.txt").Real(), 0);
    EXPECT_EQ(ReadFile(save + "/copies/dst.txt"), "shipped");
    WriteFile(save + "/src.txt", "saved");
    EXPECT_EQ(Call2(F_FileCopy, "src.txt", "copies/dst.txt").Real(), 0);
    EXPECT_EQ(ReadFile(save + "/copies/dst.txt"), "saved");
    // Source and target are the same saved file here. Truncating the target before reading the
    // source would leave it empty, so the content is checked as well as the return value.
    EXPECT_EQ(Call2(F_FileCopy, "src.txt", "src.txt").Real(), 0);
    EXPECT_EQ(ReadFile(save + "/src.txt"), "saved");

    filetest::CapturedLog().clear();
    EXPECT_EQ(Call2(F_FileCopy, "missing.txt", "x.txt").Real(), -1);
    EXPECT_EQ(filetest::CapturedLog(), "Unable to open source file missing.txt\n");
    // Cleared again so that the message of the previous failure cannot satisfy the search below.
    // The search accepts other log lines around the expected one.
    filetest::CapturedLog().clear();
    EXPECT_EQ(Call2(F_FileCopy, "src.txt", "/etc/x.txt").Real(), -1);
    EXPECT_NE(filetest::CapturedLog().find("Unable to open destination file /etc/x.txt\n"),
              std::string::npos);
}

TEST_F(FileSystem, DirectoriesAreCreatedAndDestroyedInTheSaveArea) {
    // Both separators are accepted in one path, and missing parents are created: a, then a/b, then
    // a/b/c.
    EXPECT_EQ(Call1(F_DirectoryCreate, "a\\b/c").Real(), 1);
    EXPECT_TRUE(std::filesystem::is_directory(save + "/a/b/c"));
    EXPECT_EQ(Call1(F_DirectoryExists, "a/b").Real(), 1);
    std::filesystem::create_directories(game + "/shipped_dir");
    EXPECT_EQ(Call1(F_DirectoryExists, "shipped_dir").Real(), 1);
    EXPECT_EQ(Call1(F_DirectoryExists, "nope").Real(), 0);
    // From root/xdg/TestGame this climbs to root/escape, which must not appear.
    EXPECT_EQ(Call1(F_DirectoryCreate, "../../escape").Real(), 0);
    EXPECT_FALSE(Exists(root + "/escape"));

    WriteFile(save + "/a/b/file.txt", "x");
    WriteFile(outside + "/keep.txt", "k");
    // The link points out of the save area. Destroying the tree has to remove the link itself and
    // not follow it, or keep.txt would be lost with it.
    std::filesystem::create_directory_symlink(outside, save + "/a/b/link");
    // A read-only file inside the tree must not stop the removal.
    std::filesystem::permissions(save + "/a/b/file.txt", std::filesystem::perms::owner_read);
    EXPECT_TRUE(Call1(F_DirectoryDestroy, "a").IsUndefined());
    EXPECT_FALSE(Exists(save + "/a"));
    EXPECT_EQ(ReadFile(outside + "/keep.txt"), "k");
}

// No call removes the save area, the game's temporary folder or a granted
// folder, nor a folder holding one; what lies inside them can go.
TEST_F(FileSystem, DestroyNeverRemovesTheSaveAreaOrAGrantedRoot) {
    // The assertion matters for the paths built below: with an empty name, own + "/staging" would
    // become /staging at the root of the file system.
    const std::string own = Support_GameTempDirectory();
    ASSERT_FALSE(own.empty());
    // Grants one folder inside the save area and one outside it, so both positions of a granted
    // root are covered.
    ASSERT_TRUE(LoadSave_AddTempLocation((save + "/slots").c_str()));
    ASSERT_TRUE(LoadSave_AddTempLocation(own.c_str()));
    for (const std::string& d : {save + "/slots/s1", own + "/staging", save + "/other"})
        WriteFile(d + "/f.txt", "x");
    // Each row gives one spelling of a protected folder and a file below it that must survive. The
    // spellings vary between relative, absolute, trailing slash and trailing dot, so a plain
    // comparison of strings would not catch them all.
    const struct {
        std::string name;
        std::string kept;
    } refused[] = {
        {".", save + "/other/f.txt"},
        {save, save + "/other/f.txt"},
        {save + "/", save + "/other/f.txt"},
        {"slots", save + "/slots/s1/f.txt"},
        {save + "/slots/", save + "/slots/s1/f.txt"},
        {own, own + "/staging/f.txt"},
        {own + "/.", own + "/staging/f.txt"},
    };
    for (const auto& c : refused) {
        filetest::CapturedLog().clear();
        EXPECT_TRUE(Call1(F_DirectoryDestroy, c.name).IsUndefined());
        EXPECT_TRUE(Exists(c.kept)) << c.name;
        // The message quotes the name just as the caller passed it, not the resolved path. The log
        // is cleared for each row, so a match belongs to that row.
        EXPECT_NE(
            filetest::CapturedLog().find("Error! not removing '" + c.name +
                                         "': it holds the save area or a folder the game was granted.\n"),
            std::string::npos)
            << filetest::CapturedLog();
    }
    // Inside the roots, folders go as before.
    Call1(F_DirectoryDestroy, "slots/s1");
    // The protection covers the roots, not their contents: slots/s1 goes while slots stays, and
    // staging goes while the temporary folder stays.
    Call1(F_DirectoryDestroy, own + "/staging");
    Call1(F_DirectoryDestroy, "other");
    for (const std::string& gone : {save + "/slots/s1", own + "/staging", save + "/other"})
        EXPECT_FALSE(Exists(gone)) << gone;
    EXPECT_TRUE(Exists(save + "/slots"));
    EXPECT_TRUE(Exists(own));
}

// The save area supplies a.txt and b.txt. The game folder then adds c.txt, its own a.txt being
// dropped as a duplicate, and d.dat fails the mask.
TEST_F(FileSystem, FindListsTheSaveAreaThenTheGameFolderEachNameOnce) {
    WriteFile(save + "/b.txt", "");
    WriteFile(save + "/a.txt", "");
    WriteFile(game + "/a.txt", "");
    WriteFile(game + "/c.txt", "");
    WriteFile(game + "/d.dat", "");
    // A directory whose name fits the mask shows that the attributes, not the name, decide whether
    // it is listed.
    std::filesystem::create_directories(game + "/dir.txt");
    EXPECT_EQ(FindAll("*.txt", 0), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    // The directory flag widens the result: ordinary files are still listed beside dir.txt.
    EXPECT_EQ(FindAll("*.txt", fa_directory),
              (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "dir.txt"}));
    std::filesystem::permissions(game + "/c.txt", std::filesystem::perms::owner_read);
    // The read-only flag narrows the result instead: a.txt and b.txt fit the mask but are
    // writable, so only c.txt remains.
    EXPECT_EQ(FindAll("*.txt", fa_readonly), (std::vector<std::string>{"c.txt"}));
    EXPECT_EQ(FindAll("?.dat", 0), (std::vector<std::string>{"d.dat"}));
    EXPECT_EQ(FindAll("*.none", 0), (std::vector<std::string>{}));
    EXPECT_EQ(FindAll("../outside/*", 0), (std::vector<std::string>{}));
    Args none;
    // Asking for the next name after a close gives the same empty text that marks the end of a
    // search.
    EXPECT_EQ(Call(F_FileFindNext, none).Text(), "");
}

// The shipped file is read-only, so two flags are combined. Once a writable file of the same name
// is saved, it hides the shipped one and only fa_archive is left. A missing file gives 0, which is
// no flag at all.
TEST_F(FileSystem, AttributesComeFromTheSaveAreaFirst) {
    WriteFile(game + "/f.txt", "");
    std::filesystem::permissions(game + "/f.txt", std::filesystem::perms::owner_read);
    Args shipped;
    shipped.Str("f.txt").Num(0);
    EXPECT_EQ(Call(F_FileAttributes, shipped).Real(), fa_readonly | fa_archive);
    WriteFile(save + "/f.txt", "");
    Args saved;
    saved.Str("f.txt").Num(0);
    EXPECT_EQ(Call(F_FileAttributes, saved).Real(), fa_archive);
    std::filesystem::create_directories(save + "/d");
    Args dir;
    dir.Str("d").Num(0);
    EXPECT_EQ(Call(F_FileAttributes, dir).Real(), fa_directory);
    Args missing;
    missing.Str("missing").Num(0);
    EXPECT_EQ(Call(F_FileAttributes, missing).Real(), 0);
}

// The extension runs from the last dot of the whole path, even when that dot belongs to a folder:
// "dir.v2/file" gives ".v2/file". The path form keeps its trailing separator and the dir form
// drops it, except that "/c.txt" still gives "/". The bare name nowhere.txt must not exist in the
// save area, since a saved file would change the answer.
TEST_F(FileSystem, FilenamePieces) {
    struct Case {
        Routine routine;
        const char* path;
        const char* expected;
    } cases[] = {
        {F_FilenameName, "a\\b/c.txt", "c.txt"},
        {F_FilenameName, "c.txt", "c.txt"},
        {F_FilenameExt, "a\\b/c.txt", ".txt"},
        {F_FilenameExt, "dir.v2/file", ".v2/file"},
        {F_FilenameExt, "plain", ""},
        {F_FilenameDrive, "C:\\x", "C:"},
        {F_FilenameDrive, "/x", ""},
        {F_FilenamePath, "a\\b\\c.txt", "a\\b\\"},
        {F_FilenamePath, "a/b/c.txt", "a/b/"},
        {F_FilenamePath, "nowhere.txt", ""},
        {F_FilenameDir, "a\\b\\c.txt", "a\\b"},
        {F_FilenameDir, "/c.txt", "/"},
        {F_FilenameDir, "nowhere.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Call1(c.routine, c.path).Text(), c.expected);
    }
}

TEST_F(FileSystem, FilenamePathOfABareSavedNameIsTheSaveArea) {
    WriteFile(save + "/here.txt", "");
    EXPECT_EQ(Call1(F_FilenamePath, "here.txt").Text(), save + "/");
    EXPECT_EQ(Call1(F_FilenameDir, "here.txt").Text(), save);
}

// Everything from the last dot is replaced by the new text as given, so "a.txt" with "png" becomes
// "apng". A dot is added only when the path has none and the new extension is not empty: "a" with
// "png" gives "a.png". A dot in a folder counts too, which cuts "d.v/f" down to "d.x".
TEST_F(FileSystem, FilenameChangeExt) {
    struct Case {
        const char* path;
        const char* ext;
        const char* expected;
    } cases[] = {
        {"a.txt", ".png", "a.png"}, {"a.txt", "png", "apng"}, {"a", "png", "a.png"},
        {"a", ".png", "a.png"},     {"a", "", "a"},           {"d.v/f", ".x", "d.x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call2(F_FilenameChangeExt, c.path, c.ext).Text(), c.expected) << c.path << " " << c.ext;
}

// The count includes the program name at index 0, so three values have the valid indexes 0 to 2,
// and both 3 and -1 give empty text.
TEST_F(FileSystem, ParametersAndEnvironment) {
    char a[] = "runner", b[] = "-game", c[] = "x.win";
    char* values[] = {a, b, c};
    Runner_SetParameters(3, values);
    Args none;
    EXPECT_EQ(Call(F_ParameterCount, none).Real(), 3);
    struct Case {
        double index;
        const char* expected;
    } cases[] = {{0, "runner"}, {2, "x.win"}, {3, ""}, {-1, ""}};
    for (const Case& c : cases) {
        Args index;
        index.Num(c.index);
        EXPECT_EQ(Call(F_ParameterString, index).Text(), c.expected);
    }
    // The values are local arrays, so the list is emptied before they go out of scope and later
    // tests start without parameters.
    Runner_SetParameters(0, nullptr);
    setenv("RUNNER_FILE_TEST_VAR", "value", 1);
    EXPECT_EQ(Call1(F_EnvironmentGetVariable, "RUNNER_FILE_TEST_VAR").Text(), "value");
    unsetenv("RUNNER_FILE_TEST_VAR");
    EXPECT_EQ(Call1(F_EnvironmentGetVariable, "RUNNER_FILE_TEST_VAR").Text(), "");
}

// Holds copies of the strings, because the pointers given to the hook need not stay valid after it
// returns.
struct UnzipCall {
    std::string archive, target, shown;
};
// The hook is a plain function and carries no context, so its record has to be global. The test
// clears it before use.
std::vector<UnzipCall> g_unzipCalls;
// Stands in for the extractor. The value 4 differs from the 0 of a refused call, which shows that
// the built-in passes the hook's result on.
int RecordUnzip(const char* archive, const char* target, const char* shown) {
    g_unzipCalls.push_back({archive, target, shown});
    return 4;
}

TEST_F(FileSystem, UnzipGetsResolvedPathsAndARefusedTargetExtractsNothing) {
    filetest::CapturedLog().clear();
    EXPECT_EQ(Call2(F_ZipUnzip, "pack.zip", "out").Real(), 0);
    EXPECT_EQ(filetest::CapturedLog(), "Unable to open pack.zip for decompression\n");
    g_unzipCalls.clear();
    File_SetUnzipHook(RecordUnzip);
    // The content need not be a real archive, since the hook never opens it; the file only has to
    // exist.
    WriteFile(game + "/pack.zip", "PK");
    EXPECT_EQ(Call2(F_ZipUnzip, "pack.zip", "out").Real(), 4);
    ASSERT_EQ(g_unzipCalls.size(), 1u);
    // The archive resolves to the game folder, where it was found, and the target to the save
    // area. The third argument stays as the script wrote it, for use in messages.
    EXPECT_EQ(g_unzipCalls[0].archive, game + "/pack.zip");
    EXPECT_EQ(g_unzipCalls[0].target, save + "/out");
    EXPECT_EQ(g_unzipCalls[0].shown, "pack.zip");
    filetest::CapturedLog().clear();
    EXPECT_EQ(Call2(F_ZipUnzip, "pack.zip", "/elsewhere/x").Real(), 0);
    // The count is still 1, so the refusal happened before the hook was reached.
    EXPECT_EQ(g_unzipCalls.size(), 1u);
    EXPECT_NE(filetest::CapturedLog().find(
                  "UNZIP: pack.zip not extracted: the folder '/elsewhere/x' is not in the save area\n"),
              std::string::npos)
        << filetest::CapturedLog();
}

TEST_F(FileSystem, CrossOriginBuiltinsAnswerEmptyAndIgnore) {
    Args none;
    EXPECT_EQ(Call(F_HttpGetRequestCrossorigin, none).Text(), "");
    Args setting;
    setting.Str("use-credentials");
    EXPECT_TRUE(Call(F_HttpSetRequestCrossorigin, setting).IsUndefined());
}

TEST(FileSupport, DirectoryTreeNeedsASeparator) {
    EXPECT_FALSE(Support_CreateDirectoryTree(nullptr));
    EXPECT_FALSE(Support_CreateDirectoryTree(""));
    EXPECT_FALSE(Support_CreateDirectoryTree("no-separator-here"));
    // The root folder contains a separator and already exists, so there is nothing to create and
    // the call succeeds.
    EXPECT_TRUE(Support_CreateDirectoryTree("/"));
}

TEST(FileBuiltins, RegistersTheSixtyFourNamesInOrderWithTheirArgumentCounts) {
    // Rows are matched by position, so a new built-in needs its row at the place where it is
    // registered, and the two counts of 64 below have to change with it.
    const struct {
        const char* name;
        int count;
    } expected[] = {
        {"file_bin_open", 2},
        {"file_bin_rewrite", 1},
        {"file_bin_close", 1},
        {"file_bin_position", 1},
        {"file_bin_size", 1},
        {"file_bin_seek", 2},
        {"file_bin_read_byte", 1},
        {"file_bin_write_byte", 2},
        {"file_text_open_from_string", 1},
        {"file_text_open_read", 1},
        {"file_text_open_write", 1},
        {"file_text_open_append", 1},
        {"file_text_close", 1},
        {"file_text_read_string", 1},
        {"file_text_read_real", 1},
        {"file_text_readln", 1},
        {"file_text_eof", 1},
        {"file_text_eoln", 1},
        {"file_text_write_string", 2},
        {"file_text_write_real", 2},
        {"file_text_writeln", 1},
        {"file_exists", 1},
        {"file_delete", 1},
        {"file_rename", 2},
        {"file_copy", 2},
        {"directory_exists", 1},
        {"directory_create", 1},
        {"directory_destroy", 1},
        {"file_find_first", 2},
        {"file_find_next", 0},
        {"file_find_close", 0},
        {"file_attributes", 2},
        {"filename_name", 1},
        {"filename_path", 1},
        {"filename_dir", 1},
        {"filename_drive", 1},
        {"filename_ext", 1},
        {"filename_change_ext", 2},
        {"parameter_count", 0},
        {"parameter_string", 1},
        {"environment_get_variable", 1},
        {"ini_open_from_string", 1},
        {"ini_open", 1},
        {"ini_close", 0},
        {"ini_read_string", 3},
        {"ini_read_real", 3},
        {"ini_write_string", 3},
        {"ini_write_real", 3},
        {"ini_key_exists", 2},
        {"ini_section_exists", 1},
        {"ini_key_delete", 2},
        {"ini_section_delete", 1},
        {"http_post_string", 2},
        {"http_get", 1},
        {"http_get_file", 2},
        {"http_request", 4},
        {"http_get_request_crossorigin", 0},
        {"http_set_request_crossorigin", 1},
        {"json_encode", 1},
        {"json_decode", 1},
        {"json_stringify", 1},
        {"json_parse", 1},
        {"zip_unzip", 2},
        {"load_csv", 1},
    };
    // Other built-ins may already be registered in this process, so rows are compared from this
    // offset on, not from 0.
    const int before = Builtin_Count();
    InitFileFunctions();
    // Fatal on purpose: with a different count, the loop below would pair entries with the wrong
    // rows or ask for entries that do not exist.
    ASSERT_EQ(Builtin_Count() - before, 64);
    for (int i = 0; i < 64; ++i) {
        const BuiltinFunction* entry = Builtin_Get(before + i);
        EXPECT_STREQ(entry->name, expected[i].name);
        EXPECT_EQ(entry->argumentCount, expected[i].count) << expected[i].name;
        EXPECT_NE(entry->function, nullptr);
    }
}

} // namespace
