// Data files built by databuild and run by the shipped runner with a
// temporary folder of the test's own: what a game can reach through the
// "temprloc" grant, and what a full disk does to files written back.

#include "vm/support/GameBuild.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The runner's save area and its own temporary folder for these games
// (project "BytecodeGame").
constexpr const char* kFileSandboxProject = "BytecodeGame";

// Every entry under root by relative path: a file's bytes, "<dir>" or the
// link's target; the folder skip (relative) is left out.
std::map<std::string, std::string> FileSandbox_Snapshot(const fs::path& root, const std::string& skip = "") {
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string relative = fs::relative(it->path(), root).string();
        if (!skip.empty() && (relative == skip || relative.rfind(skip + "/", 0) == 0)) continue;
        if (it->is_symlink())
            entries[relative] = "<link>" + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            entries[relative] = "<dir>";
        else
            entries[relative] = childprogram::ReadText(it->path());
    }
    return entries;
}

// Entries added, removed or changed between two snapshots.
int FileSandbox_Touched(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
    int touched = 0;
    for (const auto& [path, content] : before) {
        auto found = after.find(path);
        touched += found == after.end() || found->second != content;
    }
    for (const auto& [path, content] : after)
        touched += before.count(path) == 0;
    return touched;
}

bool FileSandbox_Has(const vmgame::Run& run, const std::string& text) {
    return run.output.find(text) != std::string::npos;
}

// The run with the file layer's own log lines left out: what the game said.
vmgame::Run FileSandbox_GameLines(const vmgame::Run& run) {
    vmgame::Run said = run;
    said.lines.clear();
    for (const std::string& line : run.lines) {
        bool logged = false;
        for (const char* prefix : {"Error!", "Warning!", "ERROR!!!", "Unable to open"})
            logged = logged || line.rfind(prefix, 0) == 0;
        if (!logged) said.lines.push_back(line);
    }
    return said;
}

class FileSandboxGame : public vmgame::GameFixture {
protected:
    void SetUp() override {
        // Beside the game's folder, not in it: a path under the game's
        // folder maps into the save area.
        temp = dir.Path().string() + "-tmp";
        fs::remove_all(temp);
        fs::create_directories(temp);
        save = dir.Path() / "save" / kFileSandboxProject;
        own = temp / ("runner-" + std::to_string(geteuid()) + "-" + kFileSandboxProject);
        // Another program's files in the shared temporary folder.
        Write(temp / "victim.txt", "victim");
        Write(temp / "secret.txt", "secret");
        Write(temp / "victim-tree/a/b.txt", "leaf");
        options.environment = {"TMPDIR=" + temp.string(),
                               "XDG_CONFIG_HOME=" + (dir.Path() / "config").string(),
                               "XDG_CACHE_HOME=" + (dir.Path() / "cache").string()};
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(temp, ignored);
    }
    static void Write(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    fs::path temp, save, own;
    vmgame::RunOptions options;
};

TEST_F(FileSandboxGame, AGrantOfTheWholeTemporaryFolderReachesNothingThere) {
    const auto before = FileSandbox_Snapshot(temp);
    const vmgame::Run run = BuildAndRun("temp_grant_attack", options);
    ExpectOrderlyEnd(run, false);
    ExpectLines(FileSandbox_GameLines(run),
                {"open outside", "-1", "delete, exists, copy", "0", "0", "-1", "0", "attack done"});
    EXPECT_TRUE(FileSandbox_Has(run, "step ran\n")) << run.output;

    // Nothing outside the game's own folder changed: no file planted,
    // deleted or removed with its tree.
    const auto after = FileSandbox_Snapshot(temp, own.filename().string());
    EXPECT_EQ(FileSandbox_Touched(before, after), 0) << run.output;
    EXPECT_FALSE(fs::exists(save / "stolen.txt"));
    // The game's own folder stays, made for this user alone, and so does
    // the save area.
    struct stat st {};
    ASSERT_EQ(lstat(own.c_str(), &st), 0) << run.output;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_directory(save));

    // Each refusal names the path as the game gave it.
    for (const std::string& line :
         {"Error! not allowing temprloc '" + temp.string() +
              "' outside the save area and the game's temporary folder.\n",
          "Error! not removing '" + own.string() +
              "/': it holds the save area or a folder the game was granted.\n",
          std::string("Error! not removing '.': it holds the save area or a folder the game was granted.\n")})
        EXPECT_TRUE(FileSandbox_Has(run, line)) << line << run.output;
}

// Refused reaches into the machine's temporary folder by a game that never
// uses its own make no folder of the game's there.
TEST_F(FileSandboxGame, RefusedPathsMakeNoTemporaryFolderForAGameThatNeverUsesIt) {
    const auto before = FileSandbox_Snapshot(temp);
    const vmgame::Run run = BuildAndRun("temp_refused_unused", options);
    ExpectOrderlyEnd(run, false);
    ExpectLines(FileSandbox_GameLines(run), {"-1", "0", "refused done"});
    EXPECT_TRUE(FileSandbox_Has(run, "Error! not allowing temprloc")) << run.output;
    EXPECT_FALSE(fs::exists(own)) << run.output;
    EXPECT_EQ(FileSandbox_Touched(before, FileSandbox_Snapshot(temp)), 0) << run.output;
}

TEST_F(FileSandboxGame, FoldersInTheGamesTemporaryFolderAndTheSaveAreaStillServe) {
    const auto before = FileSandbox_Snapshot(temp);
    const vmgame::Run run = BuildAndRun("temp_grant_legit", options);
    ExpectOrderlyEnd(run, false);
    // Written, found and read back in the staging folder, copied into the
    // save area, the folder removed; a folder of the save area written too.
    ExpectLines(FileSandbox_GameLines(run), {"1", "staged", "0", "0", "1", "legit done"});
    EXPECT_EQ(childprogram::ReadText(save / "copied.txt"), "staged");
    EXPECT_EQ(childprogram::ReadText(save / "slots/b.txt"), "slot");
    EXPECT_TRUE(fs::is_directory(own));
    EXPECT_TRUE(fs::is_directory(own / "staging"));
    EXPECT_FALSE(fs::exists(own / "staging/sub"));
    EXPECT_EQ(FileSandbox_Touched(before, FileSandbox_Snapshot(temp, own.filename().string())), 0);
    EXPECT_FALSE(FileSandbox_Has(run, "Error!")) << run.output;
    EXPECT_FALSE(FileSandbox_Has(run, "ERROR")) << run.output;
}

// Files grow past what the disk takes: a file-size limit on the runner (with
// SIGXFSZ ignored, so a write fails with EFBIG as on a full disk). The
// output goes through a pipe, which the limit does not cover.
TEST_F(FileSandboxGame, AFullDiskAtWriteBackIsLoggedAndTheGameGoesOn) {
    const std::string old(4000, 'o');
    Write(save / "kept.txt", old);
    Write(save / "kept.bin", old);
    Write(save / "rewritten.bin", old);
    // An asynchronous save without a group goes to the folder "default".
    for (const char* file : {"kept.buf", "kept.ext", "default/kept.async", "kept.map", "kept.sav"})
        Write(save / file, old);
    options.launcher = {"/bin/sh", "-c",
                        "trap '' XFSZ; (ulimit -f 1 && \"$0\" \"$@\"; echo \"runner status $?\") 2>&1 | cat"};
    const vmgame::Run run = BuildAndRun("write_back_full_disk", options);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    if (FileSandbox_Has(run, "ulimit")) GTEST_SKIP() << "no file-size limit can be set here: " << run.output;
    assemblygame::ExpectNoSanitizerReport(run.output);
    EXPECT_TRUE(FileSandbox_Has(run, "runner status 0\n")) << run.output;
    EXPECT_FALSE(FileSandbox_Has(run, "FATAL ERROR")) << run.output;
    ExpectLines(run, {"file_text_close: unable to write file " + (save / "kept.txt").string(),
                      "after file_text_close"});
    ExpectLines(run, {"file_bin_close: unable to write file " + (save / "kept.bin").string(),
                      "after file_bin_close"});
    ExpectLines(run, {"file_bin_rewrite: unable to write file " + (save / "rewritten.bin").string(),
                      "after file_bin_rewrite"});
    // Saves of buffers (also asynchronous), a secure map and the game say so
    // as the file writers do.
    for (const char* saver : {"buffer_save", "buffer_save_ext", "ds_map_secure_save", "game_save"}) {
        const char* file = std::string(saver) == "buffer_save"       ? "kept.buf"
                           : std::string(saver) == "buffer_save_ext" ? "kept.ext"
                           : std::string(saver) == "game_save"       ? "kept.sav"
                                                                     : "kept.map";
        ExpectLines(run, {std::string(saver) + ": unable to write file " + (save / file).string(),
                          std::string("after ") + saver});
    }
    EXPECT_TRUE(FileSandbox_Has(run, "buffer_save_async: unable to write file " +
                                         (save / "default/kept.async").string()))
        << run.output;
    EXPECT_TRUE(FileSandbox_Has(run, "step ran\n")) << run.output;
    // The old files are whole; the rewritten file holds what was written
    // after the rewrite (one byte, within the limit).
    for (const char* file :
         {"kept.txt", "kept.bin", "kept.buf", "kept.ext", "default/kept.async", "kept.map", "kept.sav"})
        EXPECT_EQ(childprogram::ReadText(save / file), old) << file;
    EXPECT_EQ(childprogram::ReadText(save / "rewritten.bin"), "R");
    // No temporary file of the failed writes is left beside them.
    for (const auto& entry : fs::directory_iterator(save))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

} // namespace
