// The platform-service family as a game's data file reaches it: short games
// built by the databuild tool and run by the shipped runner, what they print
// and what they leave in the save area checked.
#include "vm/support/CallScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/utsname.h>

namespace {

namespace platformgamefs = std::filesystem;

class PlatformGame : public ::testing::Test {
protected:
    platformgamefs::path SaveArea() const { return dir.Path() / "save" / "BytecodeGame"; }
    platformgamefs::path CacheFile() const { return SaveArea() / "playerachievementcache.dat"; }

    // A stand-in system opener first on PATH that appends its argument to
    // the file opened.
    assemblygame::RunOptions RecordingOpener(const platformgamefs::path& opened) const {
        const platformgamefs::path bin = dir.Path() / "bin";
        platformgamefs::create_directories(bin);
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
        platformgamefs::permissions(bin / "xdg-open", platformgamefs::perms::owner_all);
        const char* path = std::getenv("PATH");
        assemblygame::RunOptions options;
        options.environment = {"PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin")};
        return options;
    }

    assemblygame::GameDirectory dir{"platform-game"};
};

// One cache entry: type, the name and its zero, the value (little-endian).
std::string PlatformGame_Entry(uint32_t type, const std::string& name, uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += char((type >> (8 * i)) & 0xFF);
    bytes += name;
    bytes += '\0';
    for (int i = 0; i < 4; ++i)
        bytes += char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// The start-up restores the game's achievement cache and the shutdown writes
// it back: a queue takes 2049 entries at most, so those past them are gone
// from the file after a run, as is an entry cut short at its end.
TEST_F(PlatformGame, AchievementCacheIsRestoredAtStartUpAndWrittenBackAtShutdown) {
    constexpr int kKept = 2049;
    std::string file;
    for (int i = 0; i < kKept; ++i)
        file += PlatformGame_Entry(1 + uint32_t(i % 3), "n", uint32_t(i));
    for (int i = 0; i < 3; ++i)
        file += PlatformGame_Entry(1, "late", 9);
    platformgamefs::create_directories(SaveArea());
    std::ofstream(CacheFile(), std::ios::binary) << file;
    const assemblygame::Run run = callscript::RunStatements(dir.Path(), {"show achievement_available()"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"0", "end"});
    EXPECT_EQ(childprogram::ReadText(CacheFile()), file.substr(0, size_t(kKept) * 10));

    // A last entry without its value bytes is dropped; the whole ones stay.
    const std::string two = PlatformGame_Entry(1, "a", 5) + PlatformGame_Entry(2, "bc", 0x3FC00000u);
    std::ofstream(CacheFile(), std::ios::binary | std::ios::trunc)
        << two + PlatformGame_Entry(3, "cut", 1).substr(0, 7);
    assemblygame::ExpectOrderlyEnd(assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=2"}), false);
    EXPECT_EQ(childprogram::ReadText(CacheFile()), two);
}

// A planted cache file is not held whole: names up to 1024 bytes are kept,
// and a longer one ends the restore there, the entries before it written
// back. A run with such a file of 48 MiB takes about the memory of a run
// without one.
TEST_F(PlatformGame, AnOversizedAchievementCacheIsCutNotHeld) {
    platformgamefs::create_directories(SaveArea());
    const assemblygame::Run without = callscript::RunStatements(dir.Path(), {"show 1"});
    assemblygame::ExpectOrderlyEnd(without, false);

    const std::string kept = PlatformGame_Entry(1, "a", 5) + PlatformGame_Entry(2, std::string(1024, 'k'), 7);
    std::ofstream(CacheFile(), std::ios::binary)
        << kept + PlatformGame_Entry(1, std::string(1025, 'l'), 1) + PlatformGame_Entry(3, "b", 2);
    assemblygame::Run run = callscript::RunStatements(dir.Path(), {"show 1"});
    assemblygame::ExpectOrderlyEnd(run, false);
    EXPECT_EQ(childprogram::ReadText(CacheFile()), kept);
    EXPECT_NE(run.output.find("a name longer than 1024 bytes"), std::string::npos) << run.output;

    {
        // Written a piece at a time: the runner starts as a copy of this
        // process, whose memory would count as the runner's.
        std::ofstream out(CacheFile(), std::ios::binary | std::ios::trunc);
        out << kept << PlatformGame_Entry(1, "", 1).substr(0, 4);
        const std::string piece(size_t(1) << 20, 'h');
        for (int i = 0; i < 48; ++i) out << piece;
        out << '\0' << std::string(4, '\1') << PlatformGame_Entry(3, "b", 2);
    }
    run = callscript::RunStatements(dir.Path(), {"show 1"});
    assemblygame::ExpectOrderlyEnd(run, false);
    EXPECT_EQ(childprogram::ReadText(CacheFile()), kept);
    EXPECT_LT(run.peakKilobytes, without.peakKilobytes + 24 * 1024) << without.peakKilobytes;
}

// The built-ins of other platforms read nothing they are given: called
// with their own count or any other, each answers -1 and the game runs on.
TEST_F(PlatformGame, OtherPlatformsBuiltinsAnswerMinusOneWithAnyArguments) {
    const std::vector<std::string> calls = {
        "psn_tick()",           "psn_tick(5)",
        "xboxone_get_user_count(1, 2)", "switch_mask_profanity()",
        "switch_mask_profanity(\"x\", 2, 3)", "switch_controller_vibrate_hd()",
        "xboxone_fire_event(1, 2, 3)",
    };
    std::vector<std::string> statements;
    for (const std::string& call : calls)
        statements.push_back("show " + call);
    const assemblygame::Run run = callscript::RunStatements(dir.Path(), statements);
    assemblygame::ExpectOrderlyEnd(run, false);
    std::vector<std::string> expected(calls.size(), "-1");
    expected.push_back("end");
    assemblygame::ExpectLines(run, expected);
}

// The operating-system variables: os_version is the kernel's major x 65536
// + minor; os_type is os_linux, os_device and os_browser -1.
TEST_F(PlatformGame, OperatingSystemVariablesAnswerFromTheFirstCreateEvent) {
    utsname name{};
    ASSERT_EQ(uname(&name), 0);
    int major = 0, minor = 0;
    ASSERT_EQ(std::sscanf(name.release, "%d.%d", &major, &minor), 2) << name.release;
    const assemblygame::Run run =
        callscript::RunStatements(dir.Path(), {"show builtin.os_version", "show builtin.os_type",
                                               "show builtin.os_device", "show builtin.os_browser"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {std::to_string(major * 65536 + minor), "6", "-1", "-1"});
}

// browser_width and browser_height are the window's client size from the
// first create event on, before any frame was drawn, and follow the window
// when the game sets its size.
TEST_F(PlatformGame, BrowserSizeIsTheWindowSizeFromTheFirstCreateEvent) {
    const assemblygame::Run run = callscript::RunStatements(
        dir.Path(), {"show builtin.browser_width", "show builtin.browser_height", "show window_get_width()",
                     "show window_get_height()", "window_set_size(80, 48)", "show window_get_width()",
                     "show builtin.browser_width", "show builtin.browser_height"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"64", "64", "64", "64", "80", "80", "48", "end"});
}

// A message box is titled with the window's caption: the game's display
// name once the window is open, then what the game sets. The run's dialog
// host prints each box as "caption: text".
TEST_F(PlatformGame, MessageBoxesCarryTheWindowCaption) {
    const assemblygame::Run run = callscript::RunStatements(
        dir.Path(), {"show_message(\"hello\")", "window_set_caption(\"Other title\")", "show_message(\"again\")"});
    assemblygame::ExpectOrderlyEnd(run, false);
    for (const char* line : {"Bytecode Game: hello", "Other title: again"})
        EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), line), run.lines.end()) << line << "\n" << run.output;
}

// One virtual-button record of a saved game: two s16 and ten s32.
constexpr size_t kPlatformGameButtonBytes = 2 * 2 + 10 * 4;

// The virtual-key handles run to the table's count, which a loaded saved
// game sets: after loading a save whose section holds two records, handle 3
// is refused and the record behind it left alone.
TEST_F(PlatformGame, VirtualKeyHandlesRunToTheCountOfALoadedSave) {
    const assemblygame::Run saved = callscript::RunStatements(dir.Path(), {"game_save(\"keys.sav\")"});
    assemblygame::ExpectOrderlyEnd(saved, false);
    // The buttons' section ends the saved game: s32 852, s32 count, records.
    const platformgamefs::path file = SaveArea() / "keys.sav";
    std::string bytes = childprogram::ReadText(file);
    const size_t at = bytes.size() - 8 - 128 * kPlatformGameButtonBytes;
    ASSERT_LT(at, bytes.size());
    const auto word = [&](size_t offset) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | uint8_t(bytes[offset + size_t(i)]);
        return v;
    };
    ASSERT_EQ(word(at), 852u);
    ASSERT_EQ(word(at + 4), 128u);
    bytes[at + 4] = 2;
    bytes.resize(at + 8 + 2 * kPlatformGameButtonBytes);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

    assemblygame::Program program;
    program.main = callscript::Assemble({"game_load(\"keys.sav\")"});
        program.step = callscript::Assemble({"show \"loaded\"", "show virtual_key_add(0, 0, 8, 8, 65)",
                                         "show virtual_key_add(0, 0, 8, 8, 66)",
                                         "show virtual_key_add(0, 0, 8, 8, 67)", "virtual_key_show(2)",
                                         "show \"two\"", "virtual_key_show(3)", "show \"three\""});
    assemblygame::RunOptions options;
    options.environment = {"RUNNER_FRAMES=1"};
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
    // The error is a fatal one: the run ends with it.
    assemblygame::ExpectOrderlyEnd(run, true);
    assemblygame::ExpectLines(run, {"loaded", "1", "2", "-1", "two"});
    EXPECT_NE(run.output.find("Illegal virtual key handle\nat qvl_Object_obj_main_Step_0"), std::string::npos)
        << run.output;
    EXPECT_EQ(std::find(run.lines.begin(), run.lines.end(), "three"), run.lines.end()) << run.output;
}

// Buttons whose edges lie past the integer range are added (their sums
// wrap, as the options file's do) and the game goes on.
TEST_F(PlatformGame, VirtualKeysAtTheEdgesOfTheIntegerRangeAreAdded) {
    const assemblygame::Run run = callscript::RunStatements(
        dir.Path(), {"show virtual_key_add(2147483647i, 0, 10, 10, 65)",
                     "show virtual_key_add(-2147483648l, 0, -1, 10, 66)", "virtual_key_show(1)", "show \"after\""});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"1", "2", "after"});
}

// The cloud built-ins take the id the next asynchronous request receives
// without using it up, and hand the work to a back end that has no cloud
// service here: no Cloud event ever comes.
TEST_F(PlatformGame, CloudBuiltinsAnswerTheNextRequestIdAndRaiseNoEvent) {
    std::ofstream(dir.Path() / "note.txt") << "saved";
    // A request that takes id 0 first: the cloud built-ins answer 1.
    const assemblygame::Run run = callscript::RunStatements(
        dir.Path(),
        {"show http_get(\"http://127.0.0.1:9/\")", "show cloud_synchronise()", "show cloud_synchronise()",
         "show cloud_string_save(\"text\", 1)", "show cloud_string_save(2, \"description\")",
         "show cloud_file_save(\"note.txt\", \"d\")", "show cloud_file_save(\"missing.txt\", \"d\")"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(
        run, {"0", "1", "1", "1", "1", "1", "ERROR!!! :: Failed to open file: missing.txt", "0", "end"});
    EXPECT_EQ(run.output.find("CloudFuncAsync"), std::string::npos) << run.output;
}

// A file URL is refused however its slashes are written: the runner turns
// backslashes into slashes before the opener (a recording stand-in first on
// PATH) sees the text, so "file:\\etc" is "file:/etc" to it.
TEST_F(PlatformGame, FileUrlsAreRefusedWhateverTheirSlashes) {
    const platformgamefs::path opened = dir.Path() / "opened.txt";
    const assemblygame::RunOptions options = RecordingOpener(opened);
    for (const char* call : {"url_open(\"file:\\\\etc\\\\passwd\")", "url_open(\"FiLe:\\\\/etc/shadow\")",
                             "url_open_ext(\"file:etc/hosts\", \"_blank\")"}) {
        SCOPED_TRACE(call);
        const assemblygame::Run run = callscript::RunStatements(dir.Path(), {std::string("show ") + call}, options);
        assemblygame::ExpectOrderlyEnd(run, true);
        EXPECT_NE(run.output.find("file URI protocol not support."), std::string::npos) << run.output;
        EXPECT_EQ(std::find(run.lines.begin(), run.lines.end(), "end"), run.lines.end()) << run.output;
    }
    EXPECT_FALSE(platformgamefs::exists(opened)) << childprogram::ReadText(opened);
}

// The opener's longer forms take any count: extra arguments are not read,
// and a call with none loads and raises the catchable count error when run
// (a refusal at load would stop the whole game, run or not).
TEST_F(PlatformGame, UrlOpenFormsLoadWithAnyArgumentCount) {
    const platformgamefs::path opened = dir.Path() / "opened.txt";
    const assemblygame::RunOptions options = RecordingOpener(opened);
    assemblygame::Run run = callscript::RunStatements(
        dir.Path(),
        {"show url_open_full(\"http://four.example/\", \"_blank\", \"\", 1)",
         "show url_open_ext(\"http://three.example/\", \"_blank\", 2)"},
        options);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"0", "0", "end"});
    std::vector<std::string> lines;
    for (int i = 0; i < 100 && lines.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lines = assemblygame::Lines(childprogram::ReadText(opened));
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"http://four.example/", "http://three.example/"}));

    for (const char* name : {"url_open_ext", "url_open_full", "Nimb_OpenURL_ext", "Nimb_OpenURL_full"}) {
        SCOPED_TRACE(name);
        run = callscript::RunStatements(dir.Path(), {"show \"before\"", std::string("show ") + name + "()"});
        assemblygame::ExpectOrderlyEnd(run, true);
        EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "before"), run.lines.end()) << run.output;
        EXPECT_NE(run.output.find("Illegal argument count"), std::string::npos) << run.output;
    }
}

} // namespace
