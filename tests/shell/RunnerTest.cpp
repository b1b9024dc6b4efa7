#include "shell/Runner.h"

#include "core/base/Console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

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

TEST(RunnerStartup, BannerCarriesTheVersion) {
    CaptureConsole capture;
    Runner_PrintBanner();
    EXPECT_EQ(g_captured, "\n***************************************\n"
                          "*     Nimb Games Runner v1.0(999)[r32908]    *\n"
                          "***************************************\t \n");
}

TEST(RunnerStartup, NoGameFileIsReportedAndFails) {
    CaptureConsole capture;
    auto dir = std::filesystem::temp_directory_path() / "runner_no_game";
    std::filesystem::create_directories(dir);
    std::string program = (dir / "runner").string();
    char arg0[256];
    std::snprintf(arg0, sizeof arg0, "%s", program.c_str());
    char* argv[] = {arg0, nullptr};
    EXPECT_EQ(Runner_Main(1, argv), 1);
    EXPECT_NE(g_captured.find("No game file found"), std::string::npos);
}

TEST(RunnerStartup, GameFileBesideTheProgramOrFromTheOption) {
    auto dir = std::filesystem::temp_directory_path() / "runner_with_game";
    std::filesystem::create_directories(dir);
    std::string data = (dir / "data.win").string();
    std::FILE* f = std::fopen(data.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("FORM", f);
    std::fclose(f);

    char arg0[] = "/nonexistent/runner";
    char* plain[] = {arg0};
    EXPECT_EQ(Runner_FindGameFile(1, plain, (dir / "runner").string()), data);

    char game[] = "-game";
    char missing[] = "/nonexistent/other.win";
    char* withMissing[] = {arg0, game, missing};
    EXPECT_EQ(Runner_FindGameFile(3, withMissing, (dir / "runner").string()), "");

    std::string path = data;
    char* withOption[] = {arg0, game, path.data()};
    EXPECT_EQ(Runner_FindGameFile(3, withOption, "/nonexistent/runner"), data);
    std::filesystem::remove_all(dir);
}

} // namespace
