// Archives of many entries, files too large for a buffer, and the lines that
// refuse them, as a game's data file reaches them: games built by the
// databuild tool and run by the shipped runner, each with a save area and a
// temporary folder of its own. Step times are measured by the game around
// the one call that makes up its step; memory is the runner's peak resident
// set.

#include "support/AsmText.h"
#include "support/GameBuild.h"
#include "support/ZipArchives.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdio.h>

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

// Paths the system cannot take are refused by file_text_open_write before
// any folder is made, each said in words that name the fault: a path past
// 4095 bytes (2,100 and 200,000 folder levels) and a name past 255 bytes;
// so is a path whose folder cannot be made (a file in the way). A
// 2,100-level path once answered a handle, left nested folders behind and
// failed only at the close; 200,000 levels held the step 94 s under the
// sanitizers (5.4 s in a release build), now 0.08 s. The longest name and
// the longest path are written.
TEST_F(HostileFilesGame, PathsTooLongOrTooDeepAreRefusedBeforeAnyFolderIsMade) {
    using namespace asmtext;
    const fs::path area = dir.Path() / kSaveFolder;
    const std::string save = area.string();
    // The relative path whose save-area path is exactly that long.
    auto pathOfLength = [&](size_t length) {
        std::string relative;
        const size_t want = length - save.size() - 1;
        while (relative.size() + 201 < want)
            relative += std::string(200, 'p') + "/";
        return relative + std::string(want - relative.size(), 'q');
    };
    auto repeated = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    const std::string tooLong = " is too long: a path holds at most 4095 bytes.";
    struct Case {
        const char* name;
        std::string path; // pushed as assembly
        std::string line; // the refusal said, "" when written
    };
    const std::string name257(257, 'n');
    const std::string path4096 = pathOfLength(4096);
    const std::string longest = pathOfLength(4095);
    const Case cases[] = {
        {"2,100 levels", Call("string_repeat", {Text("ab/"), Real("2100")}),
         "Error! the path '" + repeated("ab/", 100) + "...'" + tooLong},
        {"200,000 levels", Call("string_repeat", {Text("a/"), Real("200000")}),
         "Error! the path '" + repeated("a/", 150) + "...'" + tooLong},
        {"a path of 4096 bytes", Text(path4096), "Error! the path '" + path4096.substr(0, 300) + "...'" + tooLong},
        {"a name of 257 bytes", Text(name257),
         "Error! the file name '" + name257 + "' is too long: a name holds at most 255 bytes."},
        {"a file in the way", Text("blocker/deeper/f.txt"), "ERROR!!! :: Failed to open file: blocker/deeper/f.txt"},
        {"a name of 255 bytes", Text(std::string(255, 'm')), ""},
        {"a path of 4095 bytes", Text(longest), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(area);
        fs::create_directories(area);
        // A file where the path needs a folder.
        std::ofstream(area / "blocker") << "kept";
        const std::string code =
            "    call.i get_timer 0\n    pop.v.v global.t\n" + Call("file_text_open_write", {c.path}) +
            "    pop.v.v global.f\n    call.i get_timer 0\n    push.v global.t\n    sub.v.v\n"
            "    pop.v.v global.t\n" +
            Discard(Call("show_debug_message", {Text("handle")})) +
            Discard(Call("show_debug_message", {"    push.v global.f\n"})) +
            Discard(Call("show_debug_message", {Text("took")})) +
            Discard(Call("show_debug_message", {"    push.v global.t\n"})) +
            "    push.v global.f\n    push.i.e 0\n    conv.i.v\n    set.v.v lt\n    bt closed\n" +
            Discard(Call("file_text_write_string", {"    push.v global.f\n", Text("x")})) +
            Discard(Call("file_text_close", {"    push.v global.f\n"})) + "closed:\n";
        const vmgame::Run run = RunProgram(code);
        EXPECT_LT(TookMicroseconds(run), 1e6);
        const bool refused = !c.line.empty();
        vmgame::ExpectLines(run, {"handle", refused ? "-1" : "1"});
        if (refused) {
            vmgame::ExpectLines(run, {c.line});
            EXPECT_EQ(run.output.find("not allowing"), std::string::npos) << run.output;
            EXPECT_EQ(run.output.find("unable to write"), std::string::npos) << run.output;
            std::vector<std::string> there;
            for (const auto& entry : fs::recursive_directory_iterator(area))
                there.push_back(fs::relative(entry.path(), area).string());
            EXPECT_EQ(there, std::vector<std::string>{"blocker"});
            EXPECT_EQ(childprogram::ReadText(area / "blocker"), "kept");
        } else {
            EXPECT_EQ(run.output.find("Error!"), std::string::npos) << run.output;
            const std::string written = save + "/" + (c.path == Text(longest) ? longest : std::string(255, 'm'));
            EXPECT_EQ(childprogram::ReadText(written), "x");
        }
    }
}

// Runs the runner with openat2 answering "no such call", as an old kernel or
// a sandbox filtering it does, after checking that the filter holds.
constexpr const char* kWithoutOpenat2 =
    "import ctypes, os, struct, sys\n"
    "libc = ctypes.CDLL(None, use_errno=True)\n"
    "code = struct.pack('HBBI', 0x20, 0, 0, 0) + struct.pack('HBBI', 0x15, 0, 1, 437)\n"
    "code += struct.pack('HBBI', 0x06, 0, 0, 0x50000 | 38) + struct.pack('HBBI', 0x06, 0, 0, 0x7fff0000)\n"
    "filt = ctypes.create_string_buffer(code)\n"
    "prog = struct.pack('HxxxxxxQ', 4, ctypes.addressof(filt))\n"
    "assert libc.prctl(38, 1, 0, 0, 0) == 0\n"
    "assert libc.prctl(22, 2, ctypes.c_char_p(prog), 0, 0) == 0\n"
    "how = ctypes.create_string_buffer(24)\n"
    "if libc.syscall(437, -100, b'.', how, 24) == -1 and ctypes.get_errno() == 38:\n"
    "    print('openat2 filtered', flush=True)\n"
    "os.execv(sys.argv[1], sys.argv[1:])\n";

// A folder of the save area is swapped for a link to a folder outside, over
// and over, while the game deletes, renames (out of the folder and into it),
// removes trees, makes folders, copies from it and reads it every way it
// can: nothing outside is touched, and nothing read comes from there. With
// openat2 and with the walk that stands in for it where the kernel lacks it.
// Before, in runs of 6 s the outside file was deleted, moved and copied, its
// tree removed and its text read (figures printed).
TEST_F(HostileFilesGame, FoldersSwappedForLinksDuringRemovalsRenamesAndReadsLeadNothingOutside) {
    using namespace asmtext;
    const fs::path area = dir.Path() / kSaveFolder;
    const fs::path swapped = area / "swap";
    const fs::path outside = dir.Path() / "outside";
    const std::string secret = "SECRET-OUTSIDE";
    // What lies outside is named as the game's own files are.
    auto fill = [&](const fs::path& folder, const std::string& text) {
        fs::create_directories(folder / "t");
        for (const char* name : {"d.txt", "r.txt", "s.txt", "t/f.txt"})
            std::ofstream(folder / name) << text;
        std::ofstream(folder / "s.ini") << "[a]\nb=" << text << "\n";
    };
    int label = 0;
    auto countIf = [&label](const std::string& value, const std::string& equal, const std::string& counter) {
        const std::string skip = "skip" + std::to_string(label++);
        return value + equal + "    set.v.v eq\n    bf " + skip + "\n    push.v " + counter +
               "\n    push.i.e 1\n    conv.i.v\n    add.v.v\n    pop.v.v " + counter + "\n" + skip + ":\n";
    };
    // A file refused while the folder is swapped answers -1: nothing is
    // written to it or read from it then (the text read is "").
    auto ifOpened = [&label](const std::string& code) {
        const std::string skip = "closed" + std::to_string(label++);
        return "    push.v global.f\n    push.i.e 0\n    conv.i.v\n    set.v.v ge\n    bf " + skip + "\n" + code +
               skip + ":\n";
    };
    auto writeText = [&](const std::string& path, const std::string& text) {
        return Call("file_text_open_write", {Text(path)}) + "    pop.v.v global.f\n" +
               ifOpened(Discard(Call("file_text_write_string", {"    push.v global.f\n", Text(text)})) +
                        Discard(Call("file_text_close", {"    push.v global.f\n"})));
    };
    auto readLine = [&](const std::string& path) {
        return Text("") + "    pop.v.v global.line\n" + Call("file_text_open_read", {Text(path)}) +
               "    pop.v.v global.f\n" +
               ifOpened(Call("file_text_read_string", {"    push.v global.f\n"}) + "    pop.v.v global.line\n" +
                        Discard(Call("file_text_close", {"    push.v global.f\n"}))) +
               "    push.v global.line\n";
    };
    std::string iteration =
        // Removal, and renames out of the folder and into it.
        writeText("swap/d.txt", "inside") + countIf(Call("file_delete", {Text("swap/d.txt")}), Real("1"), "global.done") +
        writeText("swap/r.txt", "inside") +
        countIf(Call("file_rename", {Text("swap/r.txt"), Text("moved.txt")}), Real("1"), "global.done") +
        Discard(Call("file_delete", {Text("moved.txt")})) + writeText("m.txt", "inside") +
        countIf(Call("file_rename", {Text("m.txt"), Text("swap/m.txt")}), Real("1"), "global.done") +
        Discard(Call("file_delete", {Text("swap/m.txt")})) + Discard(Call("file_delete", {Text("m.txt")})) +
        // A tree made and removed, a folder made.
        Discard(Call("directory_create", {Text("swap/t")})) + writeText("swap/t/f.txt", "inside") +
        Discard(Call("directory_destroy", {Text("swap/t")})) +
        Discard(Call("directory_create", {Text("swap/made")})) +
        // Copied from, and read as a buffer, a text file and an ini file.
        Discard(Call("file_copy", {Text("swap/s.txt"), Text("c.txt")})) +
        countIf(readLine("c.txt"), Text(secret), "global.leaks") + Discard(Call("file_delete", {Text("c.txt")})) +
        Call("buffer_load", {Text("swap/s.txt")}) + "    pop.v.v global.b\n" +
        "    push.v global.b\n    push.i.e 0\n    conv.i.v\n    set.v.v ge\n    bf noBuffer\n" +
        countIf(Call("buffer_get_size", {"    push.v global.b\n"}), Real(std::to_string(secret.size())),
                "global.leaks") +
        Discard(Call("buffer_delete", {"    push.v global.b\n"})) + "noBuffer:\n" +
        countIf(readLine("swap/s.txt"), Text(secret), "global.leaks") +
        Discard(Call("ini_open", {Text("swap/s.ini")})) +
        countIf(Call("ini_read_string", {Text("a"), Text("b"), Text("")}), Text(secret), "global.leaks") +
        Discard(Call("ini_close"));
    const std::string code = "    push.i.e 0\n    conv.i.v\n    pop.v.v global.leaks\n"
                             "    push.i.e 0\n    conv.i.v\n    pop.v.v global.done\n"
                             "    call.i get_timer 0\n    pop.v.v global.start\n"
                             "again:\n" +
                             iteration +
                             "    call.i get_timer 0\n    push.v global.start\n    sub.v.v\n" + Real("6000000") +
                             "    set.v.v lt\n    bt again\n" +
                             Discard(Call("show_debug_message", {Join(Text("leaks "), Call("string", {"    push.v global.leaks\n"}))})) +
                             Discard(Call("show_debug_message", {Join(Text("done "), Call("string", {"    push.v global.done\n"}))}));
    struct Case {
        const char* name;
        bool withoutOpenat2;
    };
    for (const Case c : {Case{"openat2", false}, Case{"the walk", true}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(area);
        fs::remove_all(outside);
        fill(swapped, "inside");
        fill(outside, secret);
        const auto snapshot = [&] {
            std::map<std::string, std::string> entries;
            for (const auto& entry : fs::recursive_directory_iterator(outside))
                entries[fs::relative(entry.path(), outside).string()] =
                    entry.is_directory() ? "<dir>" : childprogram::ReadText(entry.path());
            return entries;
        };
        const auto before = snapshot();
        const fs::path link = swapped.string() + ".link";
        fs::create_directory_symlink(outside, link);
        std::atomic<bool> stop{false};
        std::atomic<int> swaps{0};
        // Exchanged atomically: the folder is always there, as itself or as
        // the link.
        std::thread swapper([&] {
            while (!stop) {
                if (renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) != 0) continue;
                std::this_thread::yield();
                renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
                ++swaps;
                std::this_thread::yield();
            }
        });
        vmgame::Program program;
        program.main = code + "    exit.i\n";
        vmgame::RunOptions options;
        options.globals = 1;
        options.environment = {"TMPDIR=" + (dir.Path() / "tmp").string()};
        if (c.withoutOpenat2) options.launcher = {RUNNER_TEST_PYTHON, "-c", kWithoutOpenat2};
        const vmgame::Run run = vmgame::BuildAndRun(dir.Path(), program, options);
        stop = true;
        swapper.join();
        vmgame::ExpectOrderlyEnd(run, false);
        if (c.withoutOpenat2) {
            EXPECT_NE(run.output.find("openat2 filtered\n"), std::string::npos) << run.output;
        }
        const auto after = snapshot();
        std::string touchedNames;
        int touched = 0;
        for (const auto& [path, content] : before)
            if (after.count(path) == 0 || after.at(path) != content) {
                ++touched;
                touchedNames += " " + path + (after.count(path) ? " (changed)" : " (gone)");
            }
        for (const auto& [path, content] : after)
            if (before.count(path) == 0) {
                ++touched;
                touchedNames += " " + path + " (added)";
            }
        int leaks = -1, done = -1;
        for (const std::string& line : run.lines) {
            std::sscanf(line.c_str(), "leaks %d", &leaks);
            std::sscanf(line.c_str(), "done %d", &done);
        }
        std::printf("[ figures  ] %s: %d swaps, %d acts done, %d outside entries touched, %d reads from outside\n",
                    c.name, int(swaps), done, touched, leaks);
        EXPECT_EQ(touched, 0) << touchedNames;
        EXPECT_EQ(leaks, 0) << run.output;
        // The acts were made, not all refused (fewer on a busy machine).
        EXPECT_GT(done, 10) << run.output;
        // The swapping thread ran all through (on two busy cores it made
        // some hundreds of swaps where a quiet machine makes millions).
        EXPECT_GT(swaps, 100);
    }
}

// A link inside the save area is followed while it stays there, whether its
// target is relative or an absolute path naming the area, and one that
// leads out never is: saves, reads and deletes through it alike, with
// openat2 and without it. Before, a save through an absolute link failed
// ("unable to write") even with openat2, and without it through any link.
TEST_F(HostileFilesGame, LinksInsideTheSaveAreaAreFollowedAndLinksLeadingOutNever) {
    using namespace asmtext;
    const fs::path area = dir.Path() / kSaveFolder;
    const fs::path outside = dir.Path() / "outside";
    struct Link {
        const char* name;
        fs::path target;
        bool inside;
    };
    const Link links[] = {
        {"relative", "real", true},
        {"absolute", area / "real", true},
        {"out", outside, false},
        {"up", "../../outside", false},
    };
    std::string code;
    for (const Link& link : links) {
        const std::string file = std::string(link.name) + "/saved.txt";
        code += Call("file_text_open_write", {Text(file)}) + "    pop.v.v global.f\n" +
                "    push.v global.f\n    push.i.e 0\n    conv.i.v\n    set.v.v lt\n    bt skip" + link.name + "\n" +
                Discard(Call("file_text_write_string", {"    push.v global.f\n", Text(link.name)})) +
                Discard(Call("file_text_close", {"    push.v global.f\n"})) + "skip" + link.name + ":\n" +
                Discard(Call("show_debug_message", {Join(Text(std::string(link.name) + " exists "),
                                                         Call("string", {Call("file_exists", {Text(file)})}))})) +
                Discard(Call("show_debug_message", {Join(Text(std::string(link.name) + " deleted "),
                                                         Call("string", {Call("file_delete", {Text(std::string(link.name) + "/old-" + link.name + ".txt")})}))}));
    }
    for (bool withoutOpenat2 : {false, true}) {
        SCOPED_TRACE(withoutOpenat2 ? "without openat2" : "openat2");
        fs::remove_all(area);
        fs::remove_all(outside);
        fs::create_directories(area / "real");
        fs::create_directories(outside);
        for (const Link& link : links) {
            fs::create_directory_symlink(link.target, area / link.name);
            // Each link its own file: two of them lead to the same folder.
            std::ofstream(area / link.name / ("old-" + std::string(link.name) + ".txt")) << "old";
        }
        vmgame::Program program;
        program.main = code + "    exit.i\n";
        vmgame::RunOptions options;
        options.globals = 1;
        options.environment = {"TMPDIR=" + (dir.Path() / "tmp").string()};
        if (withoutOpenat2) options.launcher = {RUNNER_TEST_PYTHON, "-c", kWithoutOpenat2};
        const vmgame::Run run = vmgame::BuildAndRun(dir.Path(), program, options);
        vmgame::ExpectOrderlyEnd(run, false);
        for (const Link& link : links) {
            SCOPED_TRACE(link.name);
            const std::string yes = link.inside ? "1" : "0";
            vmgame::ExpectLines(run, {std::string(link.name) + " exists " + yes});
            vmgame::ExpectLines(run, {std::string(link.name) + " deleted " + yes});
        }
        EXPECT_EQ(childprogram::ReadText(area / "real" / "saved.txt"), "absolute");
        EXPECT_EQ(run.output.find("unable to write file " + (area / "absolute" / "saved.txt").string()),
                  std::string::npos)
            << run.output;
        // Outside, the old files stay and nothing was saved.
        EXPECT_EQ(childprogram::ReadText(outside / "old-out.txt"), "old");
        EXPECT_EQ(childprogram::ReadText(outside / "old-up.txt"), "old");
        EXPECT_FALSE(fs::exists(outside / "saved.txt"));
    }
}

} // namespace
