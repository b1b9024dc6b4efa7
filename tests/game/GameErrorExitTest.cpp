// An error that nothing catches ends the game with exit code 1 from wherever
// it was raised (a step, the GUI pass), and the process gets there cleanly:
// the room's layers, paths and pools are torn down without touching memory
// that is already gone.

#include "GameHarness.h"
#include "GameTestRecorders.h"
#include "module/GameFunctions.h"

#include "core/error/RuntimeError.h"
#include "data/services/AsyncLoad.h"
#include "support/SecureRandomOutage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

using gameharness::GameHarness;

struct ErrorExitOutcome {
    int status = -1;
    std::string output;
    bool leftItsFolder = false; // the child's game folder outlived it
};

// Runs the game (with these options) in a child process whose probe behind
// `function` runs `fault` on its first call; gives the child's exit status
// and what it wrote to its standard output and error.
ErrorExitOutcome ErrorExit_Run(const char* function, const GameHarness::Probe& fault,
                               const std::vector<std::string>& options = {}) {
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
        bool faulted = false;
        game.Hang(function, [&](CInstance* self) {
            if (faulted) return;
            faulted = true;
            fault(self);
        });
        game.Run(options);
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
        const ErrorExitOutcome outcome =
            ErrorExit_Run(function, [](CInstance*) { Error_Report("deliberate failure for the exit test"); });
        ASSERT_TRUE(WIFEXITED(outcome.status)) << "ended by signal " << WTERMSIG(outcome.status) << "\n"
                                               << outcome.output;
        EXPECT_EQ(WEXITSTATUS(outcome.status), 1) << outcome.output;
        EXPECT_EQ(outcome.output.find("Sanitizer"), std::string::npos) << outcome.output;
        EXPECT_EQ(outcome.output.find("corrupted"), std::string::npos) << outcome.output;
        EXPECT_FALSE(outcome.leftItsFolder) << "the game's own folder outlived the process";
    }
}

// A random string longer than the library's bound ends the game with the
// library's message at once, where the loop would hold the frame for hours
// (infinity for ever).
TEST(GameErrorExit, ARandomStringPastItsBoundEndsTheGameAtOnce) {
    for (double length : {1048577.0, 1e9, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(length);
        const ErrorExitOutcome outcome =
            ErrorExit_Run("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
                RValue argument;
                RValue_MakeReal(&argument, length);
                RValue* args[] = {&argument};
                RValue result;
                RValue_MakeUndefined(&result);
                qvl_Script_qv48_string_random(self, self, &result, 1, args);
                gameharness::Release(result);
            });
        ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.output;
        EXPECT_EQ(WEXITSTATUS(outcome.status), 1) << outcome.output;
        EXPECT_NE(outcome.output.find("qv48.net-oauth2-qvs2: a random string of "), std::string::npos)
            << outcome.output;
    }
}

// The login library's guards end the game with their message, all under
// the library's one tag, and nothing after a guard runs (in debug mode its
// progress lines would show).
TEST(GameErrorExit, TheLoginLibrarysGuardsEndTheGame) {
    struct Case {
        const char* message;
        double state;
        CompiledFunction script;
        int argc;
        const char* notAfter; // nullptr: the script logs nothing
        int before;           // times the line shows from the game's own start
        void (*prepare)(CInstance*);
    };
    const Case cases[] = {
        {"qv48.net-oauth2-qvs2: The Client ID and Client Secret arguments must be filled", 0,
         qvl_Script_qv48_oauth2_init, 0, "OAuth2 functionality initialized.", 1, nullptr},
        {"qv48.net-oauth2-qvs2: Cannot refresh access token right now", 4,
         qvl_Script_qv48_oauth2_refresh_access_token, 0, "Refreshing access token", 0, nullptr},
        {"qv48.net-oauth2-qvs2: Cannot exchange authorization code at this time", 3,
         qvl_Script_qv48_oauth2_exchange_auth_code, 0, "Exchanging authorization code", 0, nullptr},
        {"qv48.net-oauth2-qvs2: Requests ds_map doesn't exist.", 2, qvl_Script_qv48_oauth2_http, 0,
         "HTTP request is not of OAuth2 variant.", 0,
         [](CInstance* self) {
             // A reply as the HTTP event delivers it (made first: a new map
             // could take the freed map's id).
             const double reply = GameHarness::CallNumber("ds_map_create", self, {});
             GameHarness::Call("ds_map_set", self,
                               {GameHarness::Real(reply), GameHarness::Text("id"), GameHarness::Real(1)});
             AsyncLoad_Set(int(reply));
             GameHarness::Call("ds_map_destroy", self, {GameHarness::Global("qv48_oauth2_requests")});
         }},
        {"qv48.net-oauth2-qvs2: the system's random source failed", 1, qvl_Script_qv48_nonce, 0, nullptr, 0,
         [](CInstance*) { static SecureRandomOutage outage; }},
    };
    const std::string debugData =
        (std::filesystem::path(DRIFTLING_DATA_FILE).parent_path() / "data-debug.win").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ErrorExitOutcome outcome = ErrorExit_Run(
            "qvl_Object_obj_titlescreen_Step_0",
            [&](CInstance* self) {
                GameHarness::Call("variable_global_set", self,
                                  {GameHarness::Text("qv48_oauth2_state"), GameHarness::Real(c.state)});
                if (c.prepare) c.prepare(self);
                RValue result;
                RValue_MakeUndefined(&result);
                c.script(self, self, &result, c.argc, nullptr);
                gameharness::Release(result);
            },
            {"-game", debugData});
        ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.output;
        EXPECT_EQ(WEXITSTATUS(outcome.status), 1) << outcome.output;
        EXPECT_NE(outcome.output.find(c.message), std::string::npos) << outcome.output;
        if (!c.notAfter) continue;
        int shown = 0;
        for (size_t at = outcome.output.find(c.notAfter); at != std::string::npos;
             at = outcome.output.find(c.notAfter, at + 1))
            ++shown;
        EXPECT_EQ(shown, c.before) << outcome.output;
    }
}

} // namespace
