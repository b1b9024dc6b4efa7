// An error that nothing catches ends the game with exit code 1 from wherever
// it was raised (a step, the GUI pass), and the process gets there cleanly:
// the room's layers, paths and pools are torn down without touching memory
// that is already gone.

#include "GameHarness.h"

#include "core/error/RuntimeError.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using gameharness::GameHarness;

struct ErrorExitOutcome {
    int status = -1;
    std::string output;
    bool leftItsFolder = false; // the child's game folder outlived it
};

// Runs the game in a child process whose probe behind `function` raises a
// runtime error on its first call; gives the child's exit status and what it
// wrote to its standard output and error.
ErrorExitOutcome ErrorExit_Run(const char* function) {
    char path[] = "/tmp/game-error-exit-XXXXXX";
    const int fd = ::mkstemp(path);
    ErrorExitOutcome outcome;
    if (fd < 0) return outcome;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        GameHarness game;
        game.frames = 30;
        game.Hang(function, [](CInstance*) { Error_Report("deliberate failure for the exit test"); });
        game.Run();
        // The error must have ended the process before the run came back.
        std::_Exit(77);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    outcome.status = status;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        (std::string("driftling_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
         std::to_string(child));
    std::error_code ignored;
    outcome.leftItsFolder = std::filesystem::exists(folder, ignored);
    std::filesystem::remove_all(folder, ignored);
    ::lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        outcome.output.append(buffer, size_t(n));
    ::close(fd);
    ::unlink(path);
    return outcome;
}

TEST(GameErrorExit, AnUncaughtErrorEndsTheGameWithCodeOneAndNothingElse) {
    for (const char* function : {"qvl_Object_obj_titlescreen_Step_0", "qvl_Object_obj_titlescreen_Draw_64"}) {
        SCOPED_TRACE(function);
        const ErrorExitOutcome outcome = ErrorExit_Run(function);
        ASSERT_TRUE(WIFEXITED(outcome.status)) << "ended by signal " << WTERMSIG(outcome.status) << "\n"
                                               << outcome.output;
        EXPECT_EQ(WEXITSTATUS(outcome.status), 1) << outcome.output;
        EXPECT_EQ(outcome.output.find("Sanitizer"), std::string::npos) << outcome.output;
        EXPECT_EQ(outcome.output.find("corrupted"), std::string::npos) << outcome.output;
        EXPECT_FALSE(outcome.leftItsFolder) << "the game's own folder outlived the process";
    }
}

} // namespace
