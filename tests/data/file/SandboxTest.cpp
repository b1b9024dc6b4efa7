/*
 * Checks how a path given by the game becomes a real one, and when it is refused. The PathText
 * tests cover the text work alone: normalising a path and telling whether it lies inside a folder.
 * The Sandbox tests lay out a game folder, a save area and an outside folder on disk, then ask
 * LoadSave_BundlePath for the read side and LoadSave_SavePath for the write side, where empty text
 * means refusal. Allow lists, temporary locations and the sandbox flag widen what is accepted, and
 * links that lead elsewhere narrow it. Later tests save, read and delete real files, some with a
 * hook that interrupts a save.
 */
#include "data/file/AllowList.h"
#include "data/file/FileSupport.h"
#include "data/file/FileTestSupport.h"
#include "data/file/LoadSave.h"
#include "data/file/PathText.h"

#include "core/memory/MemoryManager.h"
#include "platform/FileSystem.h"

#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using filetest::CapturedLog;

TEST(PathText, NormalisesSeparatorsDotsAndClimbs) {
    // The base is used just for relative paths, and a leading backslash counts as absolute. With
    // base "/g/h", "a/../../x" enters a, leaves it, leaves h and ends at "/g/x". Climbing past the
    // root stays at the root, and "..." is an ordinary name.
    struct Case {
        const char* path;
        const char* base;
        const char* expected;
    } cases[] = {
        {"levels\\a.txt", "/g", "/g/levels/a.txt"},
        {"a//b/./c/", "/g", "/g/a/b/c"},
        {"a/../../x", "/g/h", "/g/x"},
        {"../../../../x", "/g", "/x"},
        {"..\\..", "/", "/"},
        {"/abs/./p", "/g", "/abs/p"},
        {"\\abs\\p", "/g", "/abs/p"},
        {"", "/g/", "/g"},
        {"...", "/g", "/g/..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Path_Normalise(c.path, c.base), c.expected) << c.path;
}

TEST(PathText, InsideRespectsSeparatorBoundaries) {
    // Receives what follows the folder, without a leading slash, whether or not the folder was
    // given with a trailing one.
    std::string_view rest;
    EXPECT_TRUE(Path_IsInside("/save/a", "/save", &rest));
    EXPECT_EQ(rest, "a");
    EXPECT_TRUE(Path_IsInside("/save/a", "/save/", &rest));
    EXPECT_EQ(rest, "a");
    // A folder counts as inside itself, with nothing left over, even when just one side has the
    // trailing slash.
    EXPECT_TRUE(Path_IsInside("/save", "/save/", &rest));
    EXPECT_EQ(rest, "");
    // "/save2" begins with the same letters, but the next character is no separator. A plain
    // prefix comparison would accept it.
    EXPECT_FALSE(Path_IsInside("/save2", "/save"));
    EXPECT_FALSE(Path_IsInside("/save2/a", "/save/"));
    EXPECT_FALSE(Path_IsInside("/sav", "/save"));
    // An empty folder name contains nothing, while the root in the next check contains any
    // absolute path.
    EXPECT_FALSE(Path_IsInside("/a", ""));
    EXPECT_TRUE(Path_IsInside("/a/b", "/", &rest));
    EXPECT_EQ(rest, "a/b");
}

class Sandbox : public filetest::FileWorld {
protected:
    // "$G", "$S", "$R" stand for the game folder, the save area and the root.
    std::string Expand(const char* pattern) {
        std::string text(pattern);
        for (auto [mark, value] :
             {std::pair<const char*, std::string>{"$G", game}, {"$S", save}, {"$R", root}}) {
            // Repeats until the mark is gone, which ends only because no value contains its own
            // mark. The 2 is the length of a mark.
            for (size_t at; (at = text.find(mark)) != std::string::npos;)
                text.replace(at, 2, value);
        }
        return text;
    }
};

TEST_F(Sandbox, ResolvesEachKindOfPathOnBothSides) {
    std::filesystem::create_directories(root + "/work");
    std::filesystem::create_directories(save);
    // Given with a trailing slash. A path below this directory is taken as relative to it, so
    // "$R/work/w.txt" is treated as "w.txt" on both sides.
    Runner_SetWorkingDirectory((root + "/work/").c_str());
    // Reads go to the game folder and writes to the save area, so an absolute path in the game
    // folder is still written to the save area, and one in the save area is refused for reading
    // here. With the sandbox off, "../outside/x.txt" is followed from the game folder and gives
    // the same place on both sides.
    struct Case {
        const char* label;
        bool sandboxOff;
        const char* path;  // $-marks expanded
        const char* read;  // expected read side, "" refused
        const char* write; // expected write side
    } cases[] = {
        {"relative with backslash", false, "levels\\a.txt", "$G/levels/a.txt", "$S/levels/a.txt"},
        {"dot-dot inside", false, "levels/../a.txt", "$G/a.txt", "$S/a.txt"},
        {"dot-dot out of the game", false, "../outside/x.txt", "", ""},
        {"dot-dot out, sandbox off", true, "../outside/x.txt", "$R/outside/x.txt", "$R/outside/x.txt"},
        {"many dot-dots", false, "../../../../../etc/passwd", "", ""},
        {"backslash dot-dots", false, "sub\\..\\..\\outside\\x", "", ""},
        {"absolute in the save area", false, "$S/b.sav", "", "$S/b.sav"},
        {"absolute in the game folder", false, "$G/c.txt", "$G/c.txt", "$S/c.txt"},
        {"absolute elsewhere", false, "$R/outside/d.txt", "", ""},
        {"absolute elsewhere, sandbox off", true, "$R/outside/d.txt", "$R/outside/d.txt", "$R/outside/d.txt"},
        {"sibling of the save area", false, "$S2/x", "", ""},
        {"sibling of the game folder", false, "$G2/x", "", ""},
        {"working directory", false, "$R/work/w.txt", "$G/w.txt", "$S/w.txt"},
        {"the game folder itself", false, "$G", "$G", "$S"},
        {"temporary area", false, "$R/tmp/t", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Set for each row, on or off, so that a row with the sandbox off does not affect the next
        // one.
        GameOptions_Flags = c.sandboxOff ? kGameOptionSandboxOff : 0;
        const std::string path = Expand(c.path);
        EXPECT_EQ(LoadSave_BundlePath(path.c_str()), Expand(c.read));
        EXPECT_EQ(LoadSave_SavePath(path.c_str()), Expand(c.write));
    }
}

TEST_F(Sandbox, SaveAreaPathStaysWhenTheCurrentDirectoryHoldsTheSaveArea) {
    // From this directory the save area can be reached by a relative path, the case the next
    // checks are about.
    std::filesystem::current_path(root);
    EXPECT_EQ(LoadSave_SavePath((save + "/x.sav").c_str()), save + "/x.sav");
    // Seen from the current directory this names a file in the save area, so it is not placed a
    // second time below it as "xdg/TestGame/xdg/TestGame/x.sav".
    EXPECT_EQ(LoadSave_SavePath("xdg/TestGame/x.sav"), save + "/x.sav");
    EXPECT_EQ(LoadSave_SavePath("x.sav"), save + "/x.sav");
    // This one names the game folder from the current directory, yet gets no such treatment: it
    // stays a plain relative path below the save area.
    EXPECT_EQ(LoadSave_SavePath("game/x.sav"), save + "/game/x.sav");
}

TEST_F(Sandbox, RefusedWritePathIsLoggedWithItsFullPath) {
    EXPECT_EQ(LoadSave_SavePath("../outside/x.txt"), "");
    // The message shows the path after the climb has been worked out, not the text the game passed
    // in.
    EXPECT_EQ(CapturedLog(), "Error! not allowing file operation with filename '" + outside + "/x.txt'.\n");
}

TEST_F(Sandbox, NullAndEmptyPathsGiveMinusOneAndEmptyText) {
    // Filled beforehand, so that the empty text seen later proves the call wrote to the buffer
    // even when it refused.
    char out[64] = "junk";
    EXPECT_EQ(LoadSave_GetBundlePath(out, sizeof out, nullptr), -1);
    EXPECT_STREQ(out, "");
    std::strcpy(out, "junk");
    EXPECT_EQ(LoadSave_GetSavePath(out, sizeof out, nullptr), -1);
    EXPECT_STREQ(out, "");
    std::strcpy(out, "junk");
    EXPECT_EQ(LoadSave_GetSavePath(out, sizeof out, ""), -1);
    EXPECT_STREQ(out, "");
    // The empty path on the read side names the current directory.
    EXPECT_EQ(LoadSave_GetBundlePath(out, sizeof out, ""), 0);
}

TEST_F(Sandbox, ResultTooLongForTheBufferIsRefusedNotCut) {
    char out[16] = "junk";
    // The call gives 0 although the path did not fit, so a caller has to look for empty text too.
    // A shortened path would name a different file.
    EXPECT_EQ(LoadSave_GetSavePath(out, sizeof out, "a-rather-long-name.txt"), 0);
    EXPECT_STREQ(out, "");
    char big[2048];
    EXPECT_EQ(LoadSave_GetSavePath(big, sizeof big, "a.txt"), 0);
    EXPECT_EQ(std::string(big), save + "/a.txt");
}

TEST_F(Sandbox, WriteAllowListGrantsExactPathsCaseSensitively) {
    const std::string picked = outside + "/Picked.txt";
    // The last argument picks the kind of entry: false grants this one path, true grants what lies
    // below it.
    LoadSave_AddAllowed(g_WriteAllowList, picked.c_str(), false);
    // Drops anything logged while adding the entry, so the search for a warning sees the lookup
    // alone.
    CapturedLog().clear();
    EXPECT_EQ(LoadSave_SavePath(picked.c_str()), picked);
    EXPECT_EQ(CapturedLog().find("Warning"), std::string::npos);
    EXPECT_EQ(LoadSave_SavePath((outside + "/picked.txt").c_str()), "");
    EXPECT_EQ(LoadSave_SavePath((outside + "/Picked.txt2").c_str()), "");
    // Written with backslashes and a detour, it is still the same path.
    EXPECT_EQ(LoadSave_SavePath((outside + "\\sub\\..\\Picked.txt").c_str()), picked);
}

TEST_F(Sandbox, AllowedPathInsideTheGameFolderIsStillRedirectedWithAWarning) {
    const std::string picked = game + "/mine.txt";
    LoadSave_AddAllowed(g_WriteAllowList, picked.c_str(), false);
    CapturedLog().clear();
    // The game folder rule wins over the list: being allowed does not make a shipped file
    // writable, and the result is the same as without the entry.
    EXPECT_EQ(LoadSave_SavePath(picked.c_str()), save + "/mine.txt");
    EXPECT_EQ(CapturedLog(), "Warning! Save location - redirected to: '" + save + "/mine.txt'\n");
}

TEST_F(Sandbox, ReadAllowListGrantsPickedFiles) {
    const std::string picked = outside + "/open.txt";
    EXPECT_EQ(LoadSave_BundlePath(picked.c_str()), "");
    LoadSave_AddAllowed(g_ReadAllowList, picked.c_str(), false);
    EXPECT_EQ(LoadSave_BundlePath(picked.c_str()), picked);
    // The two lists are separate, so permission to read a picked file gives none to write it.
    EXPECT_EQ(LoadSave_SavePath(picked.c_str()), "");
}

TEST_F(Sandbox, PrefixEntriesRespectSeparatorBoundaries) {
    const std::string own = Support_GameTempDirectory();
    // The entry lies in the game's own temporary folder, one of the places where a prefix entry
    // counts.
    LoadSave_AddAllowed(g_WriteAllowList, (own + "/dir").c_str(), true);
    EXPECT_EQ(LoadSave_SavePath((own + "/dir/a/b").c_str()), own + "/dir/a/b");
    EXPECT_EQ(LoadSave_SavePath((own + "/dir2/a").c_str()), "");
    // The text starts with the granted folder, but the ".." is worked out first and leaves
    // "/escape" beside it.
    EXPECT_EQ(LoadSave_SavePath((own + "/dir/../escape").c_str()), "");
    // A prefix entry outside the save area and the game's temporary folder
    // grants nothing, however it got on the list.
    LoadSave_AddAllowed(g_WriteAllowList, outside.c_str(), true);
    EXPECT_EQ(LoadSave_SavePath((outside + "/a").c_str()), "");
}

// The game's own temporary folder: one per game and user under TMPDIR.
std::string SandboxTest_GameTemp(const std::string& temp) {
    // For user id 1000 this gives a folder named "runner-1000-TestGame", so two users sharing a
    // temporary folder do not meet. The name is built here apart from the code under test, to have
    // something to compare with.
    return temp + "/runner-" + std::to_string(geteuid()) + "-TestGame";
}

TEST_F(Sandbox, TempLocationsMustLieInTheSaveAreaOrTheGamesTemporaryFolder) {
    // Asking for the folder also creates it, which the checks below rely on.
    const std::string own = Support_GameTempDirectory();
    ASSERT_EQ(own, SandboxTest_GameTemp(temp));
    struct stat st {};
    // lstat looks at the entry itself; stat would follow a link and report the folder behind it.
    // Mode 0700 leaves access to the owner alone.
    ASSERT_EQ(lstat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The refused rows include near misses: the shared temporary folder that holds the game's own,
    // a sibling whose name merely begins the same, and paths that start inside an accepted folder
    // and climb out of it.
    const struct {
        std::string path;
        bool granted;
    } cases[] = {
        {own + "/group", true},
        {own, true},
        {save + "/slots", true},
        {temp, false},
        {temp + "/group", false},
        {outside, false},
        {own + "2/x", false},
        {own + "/../outside", false},
        {save + "/../other", false},
    };
    for (const auto& c : cases) {
        CapturedLog().clear();
        EXPECT_EQ(LoadSave_AddTempLocation(c.path.c_str()), c.granted) << c.path;
        // The path is quoted as it was passed in, with any ".." still in it.
        const std::string refusal = "Error! not allowing temprloc '" + c.path +
                                    "' outside the save area and the game's temporary folder.\n";
        EXPECT_EQ(CapturedLog(), c.granted ? "" : refusal) << c.path;
    }
    EXPECT_EQ(LoadSave_SavePath((own + "/group/a.bin").c_str()), own + "/group/a.bin");
    // Refused grants open nothing, for writers or for the readers that try
    // the save area first.
    WriteFile(temp + "/other-program.txt", "theirs");
    EXPECT_EQ(LoadSave_SavePath((temp + "/other-program.txt").c_str()), "");
    EXPECT_FALSE(LoadSave_SaveFileExists((temp + "/other-program.txt").c_str()));
    EXPECT_EQ(LoadSave_ExistingPath((temp + "/other-program.txt").c_str()), "");
    EXPECT_EQ(LoadSave_SavePath((outside + "/a").c_str()), "");
}

TEST_F(Sandbox, TempLocationThroughALinkOutsideIsRefused) {
    const std::string own = Support_GameTempDirectory();
    // By its text the path lies in the game's temporary folder; just following the link shows that
    // it leads outside.
    std::filesystem::create_directory_symlink(outside, own + "/sneaky");
    EXPECT_FALSE(LoadSave_AddTempLocation((own + "/sneaky").c_str()));
    EXPECT_EQ(LoadSave_SavePath((own + "/sneaky/x").c_str()), "");
}

// A granted folder later swapped for a link to elsewhere grants nothing there.
TEST_F(Sandbox, AGrantedFolderSwappedForALinkGrantsNothingOutside) {
    const std::string own = Support_GameTempDirectory();
    std::filesystem::create_directories(own + "/group");
    // Granted while it is a real folder. The entry stays on the list after the swap, so the
    // refusal below shows that links are checked on use and not only when access is given.
    ASSERT_TRUE(LoadSave_AddTempLocation((own + "/group").c_str()));
    std::filesystem::remove(own + "/group");
    std::filesystem::create_directory_symlink(outside, own + "/group");
    EXPECT_EQ(LoadSave_SavePath((own + "/group/x").c_str()), "");
    // The same swap one level up: now the game's temporary folder is itself the link, and the
    // entry below it must not open the target.
    std::filesystem::remove_all(own);
    std::filesystem::create_directory_symlink(outside, own);
    EXPECT_EQ(LoadSave_SavePath((own + "/group/x").c_str()), "");
}

// A folder of that name that is a link, or not a folder, is never taken.
TEST_F(Sandbox, TheGamesTemporaryFolderMustBeARealFolderOfOurs) {
    const std::string own = SandboxTest_GameTemp(temp);
    // The two things that may already stand under the folder's name: a link to another folder, and
    // a plain file.
    const std::function<void()> plants[] = {
        [&] { std::filesystem::create_directory_symlink(outside, own); },
        [&] { WriteFile(own, "a file"); },
    };
    // Tells the round that should log the message from the one that should stay silent.
    bool first = true;
    for (const auto& plant : plants) {
        // Removes a link itself and not what it points to, so the outside folder survives for
        // later steps.
        std::filesystem::remove_all(own);
        plant();
        CapturedLog().clear();
        EXPECT_EQ(Support_GameTempDirectory(), "");
        EXPECT_FALSE(LoadSave_AddTempLocation(own.c_str()));
        EXPECT_FALSE(LoadSave_AddTempLocation((own + "/x").c_str()));
        // Said once, not at every path the game tries.
        const std::string said =
            "Error! the game's temporary folder '" + own + "' cannot be made or is not this user's own.\n";
        EXPECT_EQ(CapturedLog().find(said) != std::string::npos, first) << CapturedLog();
        first = false;
        // temp_directory then names the temporary folder itself.
        char* text = Support_GetGameTempDirectory();
        // Where Support_GameTempDirectory gives empty text, this call falls back to a usable
        // folder. The text belongs to the caller, who frees it.
        EXPECT_STREQ(text, temp.c_str());
        MemoryManager::Free(text);
    }
    // Ours but open to others: closed again and used.
    std::filesystem::remove_all(own);
    ASSERT_EQ(mkdir(own.c_str(), 0777), 0);
    // mkdir's mode is reduced by the umask, so chmod is needed to make the folder really open to
    // others.
    ASSERT_EQ(chmod(own.c_str(), 0777), 0);
    EXPECT_EQ(Support_GameTempDirectory(), own);
    struct stat st {};
    ASSERT_EQ(stat(own.c_str(), &st), 0);
    // The existing folder was kept and its mode tightened from 0777 to 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Sandbox, LinksLeadingOutOfTheSaveAreaAreRefused) {
    std::filesystem::create_directories(save);
    std::filesystem::create_directory_symlink(outside, save + "/escape");
    // The target does not exist, so nothing can be found by opening it, yet creating a file
    // through this link would put it outside.
    std::filesystem::create_symlink(outside + "/new.txt", save + "/dangling");
    std::filesystem::create_directories(save + "/real");
    // A link that stays within the save area is accepted, and the result keeps the link's name
    // instead of its target.
    std::filesystem::create_directory_symlink(save + "/real", save + "/inner");
    EXPECT_EQ(LoadSave_SavePath("escape/x.txt"), "");
    EXPECT_EQ(LoadSave_SavePath("dangling"), "");
    EXPECT_EQ(LoadSave_SavePath("inner/x.txt"), save + "/inner/x.txt");
    // The writer has to refuse as well as the path lookup; the two checks after it confirm that
    // nothing appeared at the far end.
    EXPECT_FALSE(LoadSave_WriteSaveFile("escape/x.txt", "x", 1));
    EXPECT_FALSE(LoadSave_WriteSaveFile("dangling", "x", 1));
    EXPECT_FALSE(Exists(outside + "/x.txt"));
    EXPECT_FALSE(Exists(outside + "/new.txt"));
    // With the sandbox off the game asked for no protection.
    GameOptions_Flags = kGameOptionSandboxOff;
    EXPECT_EQ(LoadSave_SavePath("escape/x.txt"), save + "/escape/x.txt");
}

TEST_F(Sandbox, LinksLeadingOutOfTheGameFolderAreRefusedOnTheReadSide) {
    WriteFile(outside + "/secret.txt", "secret");
    std::filesystem::create_directory_symlink(outside, game + "/escape");
    EXPECT_EQ(LoadSave_BundlePath("escape/secret.txt"), "");
    // Starts at an impossible size, so the 0 below shows that a failed read resets it.
    size_t size = 99;
    EXPECT_EQ(LoadSave_ReadBundleFile("escape/secret.txt", &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(Sandbox, SavedFileHidesTheShippedOneForReadersTryingTheSaveAreaFirst) {
    WriteFile(game + "/levels/a.txt", "shipped");
    // Each check looks on its own side only: a shipped file does not count as saved.
    EXPECT_FALSE(LoadSave_SaveFileExists("levels\\a.txt"));
    EXPECT_TRUE(LoadSave_BundleFileExists("levels\\a.txt"));
    // The backslash path also needs its levels folder made in the save area before the file can be
    // written.
    ASSERT_TRUE(LoadSave_WriteSaveFile("levels\\a.txt", "saved", 5));
    EXPECT_TRUE(LoadSave_SaveFileExists("levels/a.txt"));
    size_t size = 0;
    char* text = LoadSave_ReadSaveFile("levels/a.txt", &size);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, size), "saved");
    // The block is one byte longer than the size reported, so text can be used as a C string.
    EXPECT_EQ(text[size], '\0');
    MemoryManager::Free(text);
    EXPECT_EQ(ReadFile(game + "/levels/a.txt"), "shipped");
}

TEST_F(Sandbox, WholeFileReadEndsWithAZeroAndFoldersAreNoFiles) {
    WriteFile(game + "/bin.dat", std::string("a\0b", 3));
    size_t size = 0;
    char* block = LoadSave_ReadBundleFile("bin.dat", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 3u);
    // Four bytes are compared for a size of 3: the data with its inner zero, then the zero that
    // the reader adds.
    EXPECT_EQ(std::string(block, 4), std::string("a\0b\0", 4));
    MemoryManager::Free(block);
    std::filesystem::create_directories(game + "/folder");
    EXPECT_EQ(LoadSave_ReadBundleFile("folder", &size), nullptr);
    EXPECT_FALSE(LoadSave_BundleFileExists("folder"));
    EXPECT_EQ(LoadSave_ReadWholeFile(nullptr, &size), nullptr);
}

TEST_F(Sandbox, DeleteRemovesOnlySavedFiles) {
    WriteFile(game + "/shipped.txt", "s");
    // Deleting looks in the save area alone, so a file that is only shipped counts as not there.
    EXPECT_FALSE(LoadSave_DeleteSaveFile("shipped.txt"));
    EXPECT_TRUE(Exists(game + "/shipped.txt"));
    ASSERT_TRUE(LoadSave_WriteSaveFile("mine.txt", "m", 1));
    EXPECT_TRUE(LoadSave_DeleteSaveFile("mine.txt"));
    EXPECT_FALSE(Exists(save + "/mine.txt"));
    // Deleting again reports failure, as the file is already gone.
    EXPECT_FALSE(LoadSave_DeleteSaveFile("mine.txt"));
}

// A false result stands for a process that ends after writing the new contents and before renaming
// them into place.
bool StopBeforeRename(const char*) {
    return false;
}

TEST_F(Sandbox, SaveInterruptedBetweenWriteAndRenameLeavesTheOldFileWhole) {
    ASSERT_TRUE(LoadSave_WriteSaveFile("slot.sav", "old contents", 12));
    platform::SetReplaceInterruptHook(StopBeforeRename);
    // The new contents go to a temporary file first, so a save that stops here reports failure and
    // leaves the old file untouched.
    EXPECT_FALSE(LoadSave_WriteSaveFile("slot.sav", "new", 3));
    platform::SetReplaceInterruptHook(nullptr);
    EXPECT_EQ(ReadFile(save + "/slot.sav"), "old contents");
    // The next save completes and replaces it.
    ASSERT_TRUE(LoadSave_WriteSaveFile("slot.sav", "new", 3));
    EXPECT_EQ(ReadFile(save + "/slot.sav"), "new");
}

// The process id of a process that has ended.
pid_t SandboxTest_EndedProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

TEST_F(Sandbox, TheNextSaveRemovesTemporaryFilesOfInterruptedSaves) {
    ASSERT_TRUE(LoadSave_WriteSaveFile("slot.sav", "old contents", 12));
    platform::SetReplaceInterruptHook(StopBeforeRename);
    EXPECT_FALSE(LoadSave_WriteSaveFile("slot.sav", "lost", 4)); // ours, left as a crash leaves it
    platform::SetReplaceInterruptHook(nullptr);
    const std::string dead = std::to_string(SandboxTest_EndedProcess());
    // The parent is a process that is still running and is not this one.
    const std::string live = std::to_string(getppid());
    // A leftover is named after its target, then ".tmp-", the writer's process id, "-" and a
    // number. It is removed when that full pattern fits the file being saved and the process has
    // ended; "-2x" fails because the number has to run to the end of the name.
    const struct {
        std::string name;
        bool removed;
    } files[] = {
        {"slot.sav.tmp-" + dead + "-0", true},
        {"slot.sav.tmp-" + dead + "-17", true},
        {"slot.sav.tmp-" + live + "-3", false},  // its writer may still finish
        {"other.sav.tmp-" + dead + "-0", false}, // another file's: its own next save
        {"slot.sav.tmp-" + dead, false},         // not a name the writer makes
        {"slot.sav.tmp-x-1", false},
        {"slot.sav.tmp-" + dead + "-2x", false},
    };
    for (const auto& f : files)
        WriteFile(save + "/" + f.name, "partial");
    // rfind with position 0 tests for a prefix. Exactly one file is expected, the one left by the
    // interrupted save above.
    int ours = 0;
    for (const auto& entry : std::filesystem::directory_iterator(save))
        ours += entry.path().filename().string().rfind("slot.sav.tmp-" + std::to_string(getpid()) + "-", 0) == 0;
    EXPECT_EQ(ours, 1);
    EXPECT_EQ(ReadFile(save + "/slot.sav"), "old contents");

    ASSERT_TRUE(LoadSave_WriteSaveFile("slot.sav", "new", 3));
    EXPECT_EQ(ReadFile(save + "/slot.sav"), "new");
    for (const auto& f : files)
        EXPECT_EQ(Exists(save + "/" + f.name), !f.removed) << f.name;
    // This process is still alive, but its own abandoned file is removed too, and the save just
    // made leaves none behind.
    for (const auto& entry : std::filesystem::directory_iterator(save))
        EXPECT_NE(entry.path().filename().string().rfind("slot.sav.tmp-" + std::to_string(getpid()) + "-", 0), 0u)
            << entry.path();
}

TEST_F(Sandbox, SavesGetTheUsualPermissionsAndLeaveNoTemporaryFile) {
    // Fixed so that the result does not depend on who runs the test: 0666 without the bits of 022
    // gives 0644, the mode expected below.
    const mode_t previous = umask(022);
    ASSERT_TRUE(LoadSave_WriteSaveFile("perm.sav", "x", 1));
    umask(previous);
    const auto mode = std::filesystem::status(save + "/perm.sav").permissions();
    using std::filesystem::perms;
    EXPECT_EQ(mode, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(save)) {
        (void)entry;
        ++entries;
    }
    // Only perm.sav itself may remain in the folder.
    EXPECT_EQ(entries, 1);
}

TEST_F(Sandbox, SaveAreaIsTheUsersDataFolderPlusASafeGameName) {
    filetest::EnvSave home("HOME");
    // Each slash and the colon become an underscore, giving ".._My_Game_". The dots may stay,
    // because in a longer name they no longer mean the parent folder.
    GameData_Info().gameName = "../My:Game/";
    Platform_ResetSavePrePend();
    EXPECT_EQ(std::string(Platform_GetSavePrePend()), root + "/xdg/.._My_Game_/");
    EXPECT_EQ(CapturedLog(), "SavePrePend = " + root + "/xdg/.._My_Game_/\n");
    // Without this variable the location falls back to .local/share below HOME.
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", (root + "/home").c_str(), 1);
    // Here the dots are the whole name and would mean the parent folder, so the result is a single
    // underscore.
    GameData_Info().gameName = "..";
    // Needed again after the name and environment change, so that the location is worked out anew.
    Platform_ResetSavePrePend();
    EXPECT_EQ(std::string(Platform_GetSavePrePend()), root + "/home/.local/share/_/");
}

} // namespace
