// Archives of many entries, files too large for a buffer, and the lines that
// refuse them, as a game's data file reaches them: games built by the
// databuild tool and run by the shipped runner, each with a save area and a
// temporary folder of its own. Step times are measured by the game around
// the one call that makes up its step; memory is the runner's peak resident
// set.

#include "support/GameBuild.h"
#include "support/ZipArchives.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The project name of the shared game builder's header names the save area.
constexpr const char* kSaveFolder = "save/BytecodeGame";

std::string PushStrings(const std::vector<std::string>& arguments) {
    std::string code;
    // The first argument is pushed last.
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it)
        code += "    push.s \"" + *it + "\"\n    conv.s.v\n";
    return code;
}

std::string ShowText(const std::string& text) {
    return PushStrings({text}) + "    call.i show_debug_message 1\n    popz.v\n";
}

// Calls the built-in with string arguments and shows what it answers.
std::string CallAndShow(const std::string& builtin, const std::vector<std::string>& arguments) {
    return PushStrings(arguments) + "    call.i " + builtin + " " + std::to_string(arguments.size()) +
           "\n    call.i show_debug_message 1\n    popz.v\n";
}

// The same, then "took" and the microseconds the call took (global 0).
std::string TimedCallAndShow(const std::string& builtin, const std::vector<std::string>& arguments) {
    return "    call.i get_timer 0\n    pop.v.v global.t\n" + CallAndShow(builtin, arguments) +
           "    call.i get_timer 0\n    push.v global.t\n    sub.v.v\n    pop.v.v global.t\n" + ShowText("took") +
           "    push.v global.t\n" + "    call.i show_debug_message 1\n    popz.v\n";
}

class HostileFilesGame : public vmgame::GameFixture {
protected:
    void SetUp() override {
        fs::create_directories(dir.Path() / kSaveFolder);
        fs::create_directories(dir.Path() / "tmp");
    }
    fs::path Saved(const std::string& name) const { return dir.Path() / kSaveFolder / name; }

    // Runs the program as the create event, with a temporary folder of the
    // run's own and the extra settings.
    vmgame::Run RunProgram(const std::string& code, std::vector<std::string> settings = {}) {
        vmgame::Program program;
        program.main = code + "    exit.i\n";
        vmgame::RunOptions options;
        options.globals = 1;
        settings.push_back("TMPDIR=" + (dir.Path() / "tmp").string());
        options.environment = settings;
        vmgame::Run run = vmgame::BuildAndRun(dir.Path(), program, options);
        ExpectOrderlyEnd(run, false);
        return run;
    }

    // The microseconds shown after "took"; -1 when there are none.
    static double TookMicroseconds(const vmgame::Run& run) {
        for (size_t i = 0; i + 1 < run.lines.size(); ++i) {
            if (run.lines[i] != "took") continue;
            char* end = nullptr;
            const double took = std::strtod(run.lines[i + 1].c_str(), &end);
            if (end && *end == '\0' && end != run.lines[i + 1].c_str()) return took;
        }
        ADD_FAILURE() << "no time shown\n" << run.output;
        return -1;
    }

    static bool Shows(const vmgame::Run& run, const std::string& line) {
        for (const std::string& shown : run.lines)
            if (shown == line) return true;
        return false;
    }
};

// An archive of count one-byte entries e00000.txt ... holding 'a' + i % 26,
// written by python3's zipfile (libzip takes seconds per thousand entries).
void WriteOneByteEntries(const fs::path& archive, int count) {
    const std::string script = "import sys, zipfile\n"
                               "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                               "    for i in range(int(sys.argv[2])):\n"
                               "        z.writestr('e%05d.txt' % i, chr(97 + i % 26))\n";
    const int status = childprogram::RunToEnd(
        {RUNNER_TEST_PYTHON, "-c", script, archive.string(), std::to_string(count)},
        childprogram::QuietEnvironment(archive.parent_path()), archive.string() + ".txt");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << childprogram::ReadText(archive.string() + ".txt");
    fs::remove(archive.string() + ".txt");
}

// 20,000 one-byte entries in one folder: every one is written, no temporary
// file is left, and the step stays short. Each entry once listed the whole
// folder and flushed its file to the disk: under the sanitizers 1,000
// entries took 11.8 s and 4,000 nearly a minute. Now 20,000 take 4 to 22 s
// there, as busy as the machine is, and about 7 s of processor time for the
// whole run (a listing per entry would cost minutes of it).
TEST_F(HostileFilesGame, AnArchiveOfManySmallEntriesUnpacksInAShortStep) {
    constexpr int kEntries = 20000;
    WriteOneByteEntries(Saved("many.zip"), kEntries);
    const vmgame::Run run = RunProgram(TimedCallAndShow("zip_unzip", {"many.zip", "out"}));
    vmgame::ExpectLines(run, {std::to_string(kEntries), "took"});
    EXPECT_LT(TookMicroseconds(run), 60e6) << run.output;
    EXPECT_LT(run.cpuSeconds, 25.0);
    int files = 0;
    bool wellFormed = true;
    for (const fs::directory_entry& entry : fs::directory_iterator(Saved("out"))) {
        ++files;
        const std::string name = entry.path().filename().string();
        const int i = std::atoi(name.c_str() + 1);
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (name.size() != 10 || bytes != std::string(1, char('a' + i % 26))) wellFormed = false;
    }
    EXPECT_EQ(files, kEntries);
    EXPECT_TRUE(wellFormed);
}

// Past the entry limit nothing is written, and the line names the archive as
// the game gave it and the limit; at the limit the archive unpacks.
TEST_F(HostileFilesGame, AnArchiveOfMoreEntriesThanTheLimitIsRefused) {
    WriteOneByteEntries(Saved("pack.zip"), 101);
    struct Case {
        const char* limit;
        std::string result;
        bool refused;
    } cases[] = {{"100", "0", true}, {"101", "101", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        fs::remove_all(Saved("out"));
        const vmgame::Run run = RunProgram(CallAndShow("zip_unzip", {"pack.zip", "out"}),
                                           {std::string("RUNNER_UNZIP_MAX_ENTRIES=") + c.limit});
        EXPECT_TRUE(Shows(run, c.result)) << run.output;
        EXPECT_EQ(
            Shows(run, "UNZIP: pack.zip holds 101 entries, more than the limit of 100; nothing extracted"),
            c.refused)
            << run.output;
        EXPECT_EQ(fs::exists(Saved("out/e00100.txt")), !c.refused);
    }
}

// A file of 512 MiB (sparse: it costs no disk) is held once: the run's peak
// memory passes that of a run loading one byte by at most about its size,
// not by twice its size as when a copy was kept beside the file's block.
TEST_F(HostileFilesGame, BufferLoadHoldsTheFileOnce) {
    constexpr uintmax_t kSize = uintmax_t(512) << 20;
    std::ofstream(Saved("small.bin"), std::ios::binary) << 'x';
    std::ofstream(Saved("big.bin"), std::ios::binary).close();
    fs::resize_file(Saved("big.bin"), kSize);
    const std::string code =
        "    push.s \"%s\"\n    conv.s.v\n    call.i buffer_load 1\n    pop.v.v global.t\n"
        "    push.v global.t\n    call.i buffer_get_size 1\n"
        "    call.i show_debug_message 1\n    popz.v\n";
    auto load = [&](const std::string& name) {
        std::string program = code;
        program.replace(program.find("%s"), 2, name);
        return RunProgram(program);
    };
    const vmgame::Run small = load("small.bin");
    EXPECT_TRUE(Shows(small, "1")) << small.output;
    const vmgame::Run big = load("big.bin");
    EXPECT_TRUE(Shows(big, std::to_string(kSize))) << big.output;
    const double sizeKiB = double(kSize >> 10);
    EXPECT_GT(double(big.peakKilobytes), sizeKiB);
    // Start-up memory freed before the load makes the small run's peak vary
    // by some 100 MiB; a second copy would add the whole size again.
    EXPECT_LT(double(big.peakKilobytes - small.peakKilobytes), 1.3 * sizeKiB)
        << big.peakKilobytes << " " << small.peakKilobytes;
}

// What the game is told when it reaches past what the runner will do: each
// line names the path as the game gave it, and the limit where one was passed.
TEST_F(HostileFilesGame, RefusalsNameWhatTheGameGaveAndTheLimit) {
    ziparchives::WriteZip(Saved("pack.zip").string(), {{"a.txt", "a"}});
    std::ofstream(Saved("huge.bin"), std::ios::binary).close();
    fs::resize_file(Saved("huge.bin"), uintmax_t(3) << 30);
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    struct Case {
        std::string code;
        std::vector<std::string> lines;
    } cases[] = {
        {CallAndShow("zip_unzip", {"/nowhere/pack.zip", "out"}),
         {"Unable to open /nowhere/pack.zip for decompression", "0"}},
        {CallAndShow("zip_unzip", {"missing.zip", "out"}),
         {"Unable to open missing.zip for decompression", "0"}},
        {CallAndShow("zip_unzip", {"pack.zip", "/nowhere/out"}),
         {"UNZIP: pack.zip not extracted: the folder '/nowhere/out' is not in the save area", "0"}},
        {CallAndShow("buffer_load", {"huge.bin"}),
         {"ERROR!!! :: File huge.bin is too large for buffer_load(): 3221225472 bytes, a buffer holds at "
          "most "
          "2147483647",
          "-1"}},
        {CallAndShow("buffer_load", {"/nowhere/x.bin"}),
         {"ERROR!!! :: Failed to open file: /nowhere/x.bin for buffer_load()", "-1"}},
        {CallAndShow("json_decode", {deep}),
         {"json_decode: the text nests containers more than 32 levels deep", "-1"}},
    };
    std::string code;
    for (const Case& c : cases)
        code += c.code;
    const vmgame::Run run = RunProgram(code);
    for (const Case& c : cases)
        vmgame::ExpectLines(run, c.lines);
    EXPECT_FALSE(fs::exists(Saved("out")));
    EXPECT_LT(run.peakKilobytes, 1L << 20) << "the 3 GiB file was read";
}

// Entries whose paths pass 1023 characters are never written (cut, a path
// would name another file): each is a failed write, told as one, and the
// answer is the number of entries, as for any write that fails.
TEST_F(HostileFilesGame, EntriesWithPathsTooLongAreFailedWritesEachTold) {
    const std::string script = "import sys, zipfile\n"
                               "deep = '/'.join(['d' * 199] * 10)\n"
                               "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                               "    for i in range(3):\n"
                               "        z.writestr(deep + '/e%d.txt' % i, 'x')\n";
    const fs::path archive = Saved("deep.zip");
    const int status = childprogram::RunToEnd({RUNNER_TEST_PYTHON, "-c", script, archive.string()},
                                              childprogram::QuietEnvironment(archive.parent_path()),
                                              archive.string() + ".txt");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << childprogram::ReadText(archive.string() + ".txt");
    fs::remove(archive.string() + ".txt");
    const vmgame::Run run = RunProgram(CallAndShow("zip_unzip", {"deep.zip", "out"}));
    size_t told = 0;
    const std::string line = "UNZIP: Failed to write compressed file entry :o";
    // The line ends without a line break: the answer shown follows the last.
    EXPECT_NE(run.output.find(line + "3\n"), std::string::npos) << run.output;
    for (size_t at = run.output.find(line); at != std::string::npos; at = run.output.find(line, at + 1))
        ++told;
    EXPECT_EQ(told, 3u) << run.output;
    EXPECT_FALSE(fs::exists(Saved("out/" + std::string(199, 'd')))) << run.output;
}

// Entries a folder of the save area can hold are written whatever their
// names hold: a ':' inside a name, a name that differs from another only in
// case (each keeps its own bytes), an entry stored as a symbolic link (a
// file of the link's text, never a link) and one of 257 MiB, streamed to
// its file (the run's peak memory grows far less than the entry). An entry
// whose name leads out of the folder is passed over and named on the log.
TEST_F(HostileFilesGame, ZipEntriesAreWrittenOrNamedOnTheLog) {
    constexpr uintmax_t kBig = (uintmax_t(257) << 20) + 4;
    const fs::path big = dir.Path() / "big.bin";
    std::ofstream(big, std::ios::binary).close();
    fs::resize_file(big, kBig - 4);
    std::ofstream(big, std::ios::binary | std::ios::app) << "tail";
    const std::string script = "import sys, zipfile\n"
                               "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                               "    z.writestr('save:1.txt', 'colon')\n"
                               "    link = zipfile.ZipInfo('lnk')\n"
                               "    link.create_system = 3\n"
                               "    link.external_attr = 0o120777 << 16\n"
                               "    z.writestr(link, 'target.txt')\n"
                               "    z.writestr('../up.txt', 'up')\n"
                               "    z.writestr('Save.txt', 'upper')\n"
                               "    z.writestr('save.txt', 'lower')\n"
                               "    z.write(sys.argv[2], 'big.bin')\n";
    const fs::path archive = Saved("pack.zip");
    const int status =
        childprogram::RunToEnd({RUNNER_TEST_PYTHON, "-c", script, archive.string(), big.string()},
                               childprogram::QuietEnvironment(dir.Path()), dir.Path() / "zip.txt");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << childprogram::ReadText(dir.Path() / "zip.txt");
    fs::remove(big);
    ziparchives::WriteZip(Saved("small.zip").string(), {{"a.txt", "a"}});
    const vmgame::Run small = RunProgram(CallAndShow("zip_unzip", {"small.zip", "little"}));
    EXPECT_TRUE(Shows(small, "1")) << small.output;

    const vmgame::Run run = RunProgram(CallAndShow("zip_unzip", {"pack.zip", "out"}));
    vmgame::ExpectLines(run, {"UNZIP: ../up.txt not extracted: its name leads out of the folder", "6"});
    const auto text = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(text(Saved("out/save:1.txt")), "colon");
    EXPECT_FALSE(fs::is_symlink(Saved("out/lnk")));
    EXPECT_EQ(text(Saved("out/lnk")), "target.txt");
    EXPECT_EQ(text(Saved("out/Save.txt")), "upper");
    EXPECT_EQ(text(Saved("out/save.txt")), "lower");
    EXPECT_FALSE(fs::exists(Saved("up.txt")));
    EXPECT_FALSE(fs::exists(dir.Path() / kSaveFolder / ".." / "up.txt"));
    ASSERT_TRUE(fs::exists(Saved("out/big.bin")));
    EXPECT_EQ(fs::file_size(Saved("out/big.bin")), kBig);
    {
        std::ifstream in(Saved("out/big.bin"), std::ios::binary);
        in.seekg(std::streamoff(kBig - 8));
        char last[8] = {};
        in.read(last, 8);
        EXPECT_EQ(std::string(last, 8), std::string("\0\0\0\0tail", 8));
    }
    fs::remove(Saved("out/big.bin"));
    // Held whole, the entry would add its 257 MiB to the run's peak.
    EXPECT_LT(run.peakKilobytes - small.peakKilobytes, 64L << 10)
        << run.peakKilobytes << " " << small.peakKilobytes;
}

} // namespace
