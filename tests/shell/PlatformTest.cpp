// The process services of the entry: the timer resolution with its sleep
// margin, files unpacked from '@' names at start-up, and the crash file's
// name.

#include "shell/Platform.h"

#include "core/base/Console.h"
#include "core/services/ShellServices.h"
#include "shell/CommandLine.h"
#include "shell/services/ShellHooks.h"
#include "world/builtins/GameControlServices.h"
#include "world/run/RunState.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

// Drives the process services through their public calls and checks what they leave behind: option
// values, console text, files on disk, exit status and run state. Much of that state belongs to
// the whole process, so tests set it before acting and put sinks, hooks, options or the working
// directory back afterwards. File tests work under the system's temporary folder, with the process
// id in the path so that parallel runs do not collide.
std::string g_platformLog;
void Platform_Capture(const tagIConsole*, const char* text, void*) {
    g_platformLog += text;
}

TEST(SchedulerResolution, APeriodLowersTheSleepMarginAndEndingItRestoresIt) {
    Platform_Install();
    Console_SetSink(Platform_Capture, nullptr);
    g_platformLog.clear();
    // A starting margin above the first period makes both the drop and the restore visible: 10
    // falls to 4, then returns to 10.
    Runner_Options().sleepMarginMs = 10;
    const struct {
        int request;
        int active;
        int margin;
    } steps[] = {
        {4, 4, 4},          // the margin drops to the period
        {5000, 1000, 10},   // capped at the maximum; the margin is restored first
        {-3, -1, 10},       // below 1: none is active afterwards
        {0, -1, 10},
        {1, 1, 1},
    };
    // The rows depend on their order, since each request first ends the period the row before it
    // left. Request 5000 ends period 4, which puts the margin back to 10, and 1000 is not below
    // 10, so the margin stays.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.request);
        Scheduler_SetResolution(s.request); // through the world's control built-ins
        EXPECT_EQ(Scheduler_GetResolution(), s.active);
        EXPECT_EQ(Runner_Options().sleepMarginMs, s.margin);
    }
    Platform_EndSchedulerResolution();
    EXPECT_EQ(Scheduler_GetResolution(), -1);
    EXPECT_EQ(Runner_Options().sleepMarginMs, 10);
    Console_SetSink(nullptr, nullptr);
    // Requests below 1 log no "Setting" line. The -3 row ends the period of 1000, and the 0 row
    // finds none active and logs nothing.
    EXPECT_EQ(g_platformLog, "Setting scheduler resolution to 4\n"
                             "Unsetting previous scheduler resolution of 4\n"
                             "Setting scheduler resolution to 1000\n"
                             "Unsetting previous scheduler resolution of 1000\n"
                             "Setting scheduler resolution to 1\n"
                             "Unsetting previous scheduler resolution of 1\n");
}

class UnpackAtFiles : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = std::filesystem::current_path();
        m_dir = std::filesystem::temp_directory_path() /
                ("unpack_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                 std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        // The tests use bare relative names and Platform_UnpackAtFiles takes no folder, so the
        // working directory must be the scratch folder.
        std::filesystem::current_path(m_dir);
    }
    void TearDown() override {
        // Step out before deleting, or the process would be left in a removed directory.
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_dir);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call looks for it.
    static void Write(const std::string& name, const std::string& text) { std::ofstream(name) << text; }
    // A missing file reads as an empty string, so comparing with non-empty text also proves that
    // the file exists.
    static std::string Read(const std::string& name) {
        std::ifstream in(name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path m_previous;
    std::filesystem::path m_dir;
};

TEST_F(UnpackAtFiles, NamesWithAtSignsBecomeFoldersAndTheRestStay) {
    Write("first@second@last.txt", "deep");
    Write("one@two", "shallow");
    Write("plain.txt", "stays");
    Write(".hidden@x", "hidden");
    Write("empty@@part", "refused");
    Write("dots@..@x", "refused");
    Write("dot@.@x", "refused");
    Write("trailing@", "refused");
    Write("taken@file", "new");
    // The target must exist before unpacking, so that "taken@file" meets a file already at
    // taken/file.
    std::filesystem::create_directory("taken");
    Write("taken/file", "old");
    Platform_UnpackAtFiles();
    EXPECT_EQ(Read("first/second/last.txt"), "deep");
    // The file is moved, not copied: its old name is gone.
    EXPECT_FALSE(std::filesystem::exists("first@second@last.txt"));
    EXPECT_EQ(Read("one/two"), "shallow");
    EXPECT_EQ(Read("plain.txt"), "stays");
    for (const char* kept : {".hidden@x", "empty@@part", "dots@..@x", "dot@.@x", "trailing@", "taken@file"})
        EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
    EXPECT_EQ(Read("taken/file"), "old"); // an existing file is never replaced
    // Taken literally, "dots@..@x" would be dots/../x, which lands at x in the working directory.
    EXPECT_FALSE(std::filesystem::exists("x"));
}

TEST_F(UnpackAtFiles, AbsoluteAndOverlongNamesAreLeftAlone) {
    const std::string absolute = (m_dir / "a@b").string();
    // The file really exists, so the refusal comes from the path being absolute and not from a
    // missing source.
    Write(absolute, "x");
    EXPECT_FALSE(Platform_UnpackAtPath(absolute.c_str()));
    EXPECT_FALSE(Platform_UnpackAtPath(std::string(3000, 'a').append("@b").c_str()));
    EXPECT_FALSE(Platform_UnpackAtPath(nullptr));
    EXPECT_FALSE(Platform_UnpackAtPath("no-at-sign"));
    EXPECT_TRUE(std::filesystem::exists(absolute));
}

TEST(CrashFile, TheNameJoinsFolderAndIdWithOneSeparator) {
    EXPECT_EQ(Platform_CrashFileName("/tmp/dumps", "id"), "/tmp/dumps/id.dmp");
    EXPECT_EQ(Platform_CrashFileName("/tmp/dumps/", "id"), "/tmp/dumps/id.dmp");
    // A trailing backslash counts as a separator too, so no slash is added after it.
    EXPECT_EQ(Platform_CrashFileName("C:\\dumps\\", "id"), "C:\\dumps\\id.dmp");
}

TEST(CrashFile, AFatalSignalPrintsTheCrashTextsWritesTheFileAndExitsWithOne) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("crash_" + std::to_string(::getpid()));
    // The statement runs in a child process, so the signal and the installed handler do not touch
    // the test runner.
    EXPECT_EXIT(
        {
            Platform_InstallCrashHandler(dir.string());
            std::raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(1), "");
    bool found = false;
    // The id in the name is not known here, so any .dmp file counts. The test does not create the
    // folder itself, and the iterator throws if it is absent.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        found = found || entry.path().extension() == ".dmp";
    EXPECT_TRUE(found);
    std::filesystem::remove_all(dir);
}

} // namespace

namespace {

int g_pumps = 0;
bool PlatformTest_PumpQuits() {
    ++g_pumps;
    // True reports a quit to Platform_ProcessMessages.
    return true;
}

TEST(MessagePump, OnlyTheMainThreadPumpsAndAQuitStopsTheFrameLoop) {
    Platform_Install();
    ShellHooks hooks{};
    hooks.pumpWindowMessages = PlatformTest_PumpQuits;
    Shell_SetHooks(hooks);
    g_pumps = 0;
    Run_State().running = true;
    Run_State().quitReceived = false;
    std::thread other([] { Platform_ProcessMessages(); });
    // Joining first lets the plain counter be read without a race.
    other.join();
    EXPECT_EQ(g_pumps, 0);
    EXPECT_TRUE(Run_State().running);
    Platform_ProcessMessages();
    EXPECT_EQ(g_pumps, 1);
    // The hook's true result clears running and sets quitReceived.
    EXPECT_FALSE(Run_State().running);
    EXPECT_TRUE(Run_State().quitReceived);
    Shell_ResetHooks();
    Run_State().quitReceived = false;
}

} // namespace

namespace {

TEST(WindowsOptions, TheSectionsKeysActUnlessTheirOptionWasGiven) {
    const struct {
        const char* label;
        const char* line;
        const char* ini;
        VertexBufferMethod method;
        bool manualVsync;
        int sleepMargin;
    } cases[] = {
        {"every key read", "r", "[Windows]\nVertexBufferMethod=2\nAlternateSyncMethod=1\nSleepMargin=4\n",
         VertexBufferMethod::None, true, 4},
        {"method 1 is multiple buffers; a margin below 1 is 0", "r",
         "[Windows]\nVertexBufferMethod=1\nSleepMargin=-3\n", VertexBufferMethod::Multiple, false, 0},
        {"an unknown method changes nothing", "r", "[Windows]\nVertexBufferMethod=7\n", VertexBufferMethod::Single,
         false, 10},
        {"the command line wins", "r -novb -manualvsync -sleepmargin 6",
         "[Windows]\nVertexBufferMethod=1\nAlternateSyncMethod=0\nSleepMargin=4\n", VertexBufferMethod::None, true,
         6},
        {"other sections are not read", "r", "[DEFAULT]\nSleepMargin=3\nAlternateSyncMethod=1\n",
         VertexBufferMethod::Single, false, 10},
    };
    const std::string path =
        (std::filesystem::temp_directory_path() / ("options_" + std::to_string(::getpid()) + ".ini")).string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Reset and parsing come before the file, because a key yields to an option already given:
        // with "-sleepmargin 6", SleepMargin=4 leaves 6. They also undo the previous row, as the
        // margin of 0 in the second row is 10 again in the third.
        Shell_ResetOptions();
        Runner_ParseCommandLine(c.line);
        std::ofstream(path) << c.ini;
        // Reading succeeds even when no key applies, as with the [DEFAULT] row; a missing file
        // gives false, checked after the loop.
        ASSERT_TRUE(Platform_ReadWindowsOptionsFile(path));
        EXPECT_EQ(Shell_Options().vertexBufferMethod, c.method);
        EXPECT_EQ(Shell_Options().manualVsync, c.manualVsync);
        EXPECT_EQ(Runner_Options().sleepMarginMs, c.sleepMargin);
    }
    std::filesystem::remove(path);
    EXPECT_FALSE(Platform_ReadWindowsOptionsFile(path));
    Shell_ResetOptions();
    CommandLine_Release();
}

} // namespace
