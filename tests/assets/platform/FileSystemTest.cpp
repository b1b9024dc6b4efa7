// The platform side of reading the game file and of the user data folder.

#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Checks how the platform layer picks the user data folder, measures and reads whole files, and
// names the running program, against the real environment and file system. A test that changes the
// environment first holds one guard per variable; the guard's destructor puts back the saved
// value, or unsets a variable that did not exist.
struct EnvironmentVariable {
    explicit EnvironmentVariable(const char* name) : name(name) {
        if (const char* v = std::getenv(name)) saved = v, had = true;
    }
    ~EnvironmentVariable() {
        if (had)
            ::setenv(name, saved.c_str(), 1);
        else
            ::unsetenv(name);
    }
    const char* name;
    std::string saved;
    bool had = false;
};

TEST(SaveArea, UserDataFolderIsTheDataHomeOrTheHomesLocalShare) {
    EnvironmentVariable xdg("XDG_DATA_HOME");
    EnvironmentVariable home("HOME");
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(platform::UserDataDirectory(), "/data/home");
    ::setenv("XDG_DATA_HOME", "", 1);
    ::setenv("HOME", "/home/player", 1);
    // An empty XDG_DATA_HOME counts as unset, so the folder is built from HOME.
    EXPECT_EQ(platform::UserDataDirectory(), "/home/player/.local/share");
    ::setenv("XDG_DATA_HOME", "relative/data", 1); // only an absolute path counts
    EXPECT_EQ(platform::UserDataDirectory(), "/home/player/.local/share");
}

TEST(WholeFileRead, ReadsExactlyTheMeasuredLength) {
    const fs::path path = fs::temp_directory_path() / ("whole_file_" + std::to_string(::getpid()));
    // The temporary stream closes at the end of this statement, so all ten bytes are on disk
    // before they are measured.
    std::ofstream(path, std::ios::binary) << "0123456789";
    ASSERT_EQ(platform::RegularFileLength(path.c_str()), 10);
    // Sixteen bytes leave room for the 11-byte request below.
    std::vector<char> buffer(16, '#');
    EXPECT_TRUE(platform::ReadFileInto(path.c_str(), buffer.data(), 10));
    EXPECT_EQ(std::string(buffer.data(), 10), "0123456789");
    // A file that changed size since it was measured is refused.
    EXPECT_FALSE(platform::ReadFileInto(path.c_str(), buffer.data(), 9));
    EXPECT_FALSE(platform::ReadFileInto(path.c_str(), buffer.data(), 11));
    fs::remove(path);
    EXPECT_EQ(platform::RegularFileLength(path.c_str()), -1);
    EXPECT_FALSE(platform::IsRegularFile(fs::temp_directory_path().c_str()));
}

TEST(ExecutablePath, NamesTheRunningProgram) {
    const std::string path = platform::ExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(platform::IsRegularFile(path.c_str()));
    // Depends on the test binary's name; renaming that target breaks this check.
    EXPECT_NE(path.find("assets_tests"), std::string::npos);
}

} // namespace
