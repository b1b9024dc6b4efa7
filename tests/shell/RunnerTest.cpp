#include "shell/Runner.h"
#include "shell/services/ShellHooks.h"

#include "core/base/Console.h"
#include "core/base/Thread.h"
#include "core/code/BuiltinRegistry.h"
#include "data/containers/DsGrid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// The folder's test files compile as one unit: this file's helpers and
// using-directives stay in a namespace of its own.
namespace runner_cases {

namespace {

std::string g_captured;
void Capture(const tagIConsole*, const char* text, void*) {
    g_captured += text;
}

struct CaptureConsole {
    CaptureConsole() {
        g_captured.clear();
        Console_SetSink(Capture, nullptr);
    }
    ~CaptureConsole() { Console_SetSink(nullptr, nullptr); }
};

// Runs the runner in this process on the game file at path.
int RunGame(const std::string& path) {
    char arg0[] = "runner";
    char game[] = "-game";
    std::string file = path;
    char* argv[] = {arg0, game, file.data()};
    Runner_InstallFloors(); // as Runner_InstallAreas does first
    return Runner_Main(3, argv);
}

TEST(RunnerStartup, BannerCarriesTheVersionInABoxThatLinesUp) {
    CaptureConsole capture;
    Runner_PrintBanner();
    EXPECT_EQ(g_captured, "\n**********************************************\n"
                          "*     Nimb Games Runner v1.0(999)[r32908]    *\n"
                          "**********************************************\n");
    // Every line of the box has the width of the text it frames.
    std::vector<std::string> lines;
    for (size_t start = 1, end; (end = g_captured.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(g_captured.substr(start, end - start));
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.size(), lines[1].size()) << line;
        EXPECT_EQ(line.front(), '*') << line;
        EXPECT_EQ(line.back(), '*') << line;
    }
    EXPECT_EQ(lines[0].find_first_not_of('*'), std::string::npos);
    EXPECT_EQ(lines[2], lines[0]);
}

TEST(RunnerStartup, TheCoreBuiltinsAreOneRunInTheirFixedOrder) {
    InitQVLFunctions(2); // once per process: a later call changes nothing
    int first = -1;
    ASSERT_TRUE(Code_Function_Find("is_bool", &first));
    const struct {
        int offset;
        const char* name;
    } pinned[] = {{22, "array_length"},  {43, "@@array_set_owner@@"}, {44, "random"},
                  {94, "string_format"}, {121, "point_distance"},     {137, "weak_ref_any_alive"}};
    for (const auto& p : pinned) {
        ASSERT_NE(Builtin_Get(first + p.offset), nullptr) << p.name;
        EXPECT_STREQ(Builtin_Get(first + p.offset)->name, p.name);
    }
}

TEST(RunnerStartup, NoGameFileIsReportedAndFails) {
    CaptureConsole capture;
    auto dir = std::filesystem::temp_directory_path() / "runner_no_game";
    std::filesystem::create_directories(dir);
    std::string program = (dir / "runner").string();
    char arg0[256];
    std::snprintf(arg0, sizeof arg0, "%s", program.c_str());
    char* argv[] = {arg0, nullptr};
    Runner_InstallFloors(); // as Runner_InstallAreas does first
    EXPECT_EQ(Runner_Main(1, argv), 1);
    EXPECT_NE(g_captured.find("No game file found"), std::string::npos);
}

TEST(RunnerStartup, AGameFileThatDoesNotExistIsReportedAndFails) {
    CaptureConsole capture;
    EXPECT_EQ(RunGame("/nonexistent/other.win"), 1);
    EXPECT_NE(g_captured.find("/nonexistent/other.win"), std::string::npos) << g_captured;
}

// Start-up marks the main thread in the runtime's thread slot before it
// looks for a game; a worker thread of the runtime reads null there.
TEST(RunnerStartup, StartingMarksTheMainThreadInTheRuntimesSlot) {
    CaptureConsole capture;
    EXPECT_EQ(RunGame("/nonexistent/marked.win"), 1);
    ASSERT_NE(Thread_RuntimeTlsSlot(), kThreadInvalidTlsSlot);
    EXPECT_EQ(Thread_GetTlsValue(Thread_RuntimeTlsSlot()), reinterpret_cast<void*>(1));
    void* seen = reinterpret_cast<void*>(2);
    CThread worker;
    ASSERT_TRUE(worker.Start(
        [](CThread* self) {
            *static_cast<void**>(self->UserValue()) = Thread_GetTlsValue(Thread_RuntimeTlsSlot());
            return 0;
        },
        &seen, "worker", CThread::kPriorityNormal));
    worker.Join();
    EXPECT_EQ(seen, nullptr);
}

} // namespace

namespace {

bool g_vertexWritersChecked = true;
void RunnerTest_SelectWriters(bool checked) {
    g_vertexWritersChecked = checked;
}

TEST(RunnerStartup, ReleaseModeTakesTheUncheckedGridAndVertexWriters) {
    ShellHooks hooks{};
    hooks.selectVertexWriters = RunnerTest_SelectWriters;
    Shell_SetHooks(hooks);
    for (bool checks : {false, true}) {
        SCOPED_TRACE(checks);
        Runner_SetReleaseMode(checks);
        EXPECT_EQ(Runner_ReleaseMode(), !checks);
        EXPECT_EQ(g_DsGridChecks, checks);
        EXPECT_EQ(g_vertexWritersChecked, checks);
    }
    Shell_ResetHooks();
}

} // namespace

} // namespace runner_cases
