// The leaderboards library needs the login library: the shipped program on a
// data file whose login init script goes by another name stops at the
// leaderboards' init with the library's message, unless the data file is a
// debug one.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string LeaderboardInit_Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The data file with its one script name "qv48_oauth2_init" (a length-prefixed
// string) renamed in place, so nothing of the game has that name.
std::string LeaderboardInit_WithoutLoginInit(std::string data) {
    const std::string name("\x10\0\0\0qv48_oauth2_init\0", 21);
    const size_t at = data.find(name);
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) return data;
    EXPECT_EQ(data.find(name, at + 1), std::string::npos) << "the name is there twice";
    data.replace(at + 4 + 12, 4, "none");
    return data;
}

struct LeaderboardInit_Outcome {
    int status = -1;
    std::string output;
};

// Runs the shipped program on `data` for a few fake-clock frames, with no
// window system, no sound device and a save area of its own in `dir`.
LeaderboardInit_Outcome LeaderboardInit_Run(const fs::path& dir, const fs::path& data) {
    LeaderboardInit_Outcome outcome;
    const fs::path program = fs::path(DRIFTLING_DATA_FILE).parent_path() / "driftling";
    const fs::path log = dir / "output.txt";
    fs::create_directories(dir / "save");
    std::vector<std::string> env = {"RUNNER_FAKE_CLOCK=1", "RUNNER_FRAMES=5", "SDL_AUDIODRIVER=dummy",
                                    "RUNNER_GPU=null", "XDG_DATA_HOME=" + (dir / "save").string()};
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const char* drop : {"RUNNER_FAKE_CLOCK", "RUNNER_FRAMES", "SDL_AUDIODRIVER", "RUNNER_GPU",
                                 "XDG_DATA_HOME", "SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"})
            replaced = replaced || key == drop;
        if (!replaced) env.push_back(entry);
    }
    std::vector<std::string> words = {program.string(), "-game", data.string()};
    std::vector<char*> argv, envp;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << program << ": " << std::strerror(spawned);
    if (spawned != 0) return outcome;
    waitpid(pid, &outcome.status, 0);
    outcome.output = LeaderboardInit_Read(log);
    return outcome;
}

TEST(GameLeaderboardInit, WithoutTheLoginLibraryOnlyADebugRunGoesOn) {
    const char* const kRequired = "qv48-leaderboards-qvs2: OAuth2 Library is required.";
    const char* const kReady = "qv48: Leaderboards functionality initialized.";
    struct Case {
        const char* name;
        const char* file; // beside the shipped data file
        bool withoutLogin;
        int exitCode;
        bool required; // the message ends the game
        bool ready;    // the init went on to its end (logged in debug runs only)
    };
    const Case cases[] = {
        {"shipped", "data.win", false, 0, false, false},
        {"shipped, debug", "data-debug.win", false, 0, false, true},
        {"no login init", "data.win", true, 1, true, false},
        {"no login init, debug", "data-debug.win", true, 0, false, true},
    };
    const fs::path shipped = fs::path(DRIFTLING_DATA_FILE).parent_path();
    const fs::path root = fs::temp_directory_path() / ("leaderboard-init-" + std::to_string(getpid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = root / c.file / (c.withoutLogin ? "without" : "with");
        fs::create_directories(dir);
        const std::string bytes = LeaderboardInit_Read(shipped / c.file);
        std::ofstream(dir / "data.win", std::ios::binary)
            << (c.withoutLogin ? LeaderboardInit_WithoutLoginInit(bytes) : bytes);
        fs::copy_file(shipped / "jamsite.ini", dir / "jamsite.ini", fs::copy_options::overwrite_existing);
        const LeaderboardInit_Outcome outcome = LeaderboardInit_Run(dir, dir / "data.win");
        ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.output;
        EXPECT_EQ(WEXITSTATUS(outcome.status), c.exitCode) << outcome.output;
        EXPECT_EQ(outcome.output.find(kRequired) != std::string::npos, c.required) << outcome.output;
        EXPECT_EQ(outcome.output.find(kReady) != std::string::npos, c.ready) << outcome.output;
        EXPECT_EQ(outcome.output.find("Sanitizer"), std::string::npos) << outcome.output;
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

} // namespace
