// The platform-service family as a game's data file reaches it: short games
// built by the databuild tool and run by the shipped runner, what they print
// and what they leave in the save area checked.
#include "vm/support/CallScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/utsname.h>

namespace {

namespace platformgamefs = std::filesystem;

class PlatformGame : public ::testing::Test {
protected:
    platformgamefs::path SaveArea() const { return dir.Path() / "save" / "BytecodeGame"; }
    platformgamefs::path CacheFile() const { return SaveArea() / "playerachievementcache.dat"; }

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

} // namespace
