// A file written piece by piece replaces its target only once committed:
// until then the old file is whole, and whatever ends the writing early
// leaves no temporary file behind.
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace rfs = std::filesystem;

class ReplacingFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = rfs::temp_directory_path() / ("replacing-" + std::string(info->name()) + "-" +
                                              std::to_string(::getpid()));
        rfs::remove_all(m_dir);
        rfs::create_directories(m_dir);
        target = (m_dir / "data.bin").string();
        std::ofstream(target) << "old";
    }
    void TearDown() override { rfs::remove_all(m_dir); }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : rfs::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        return names;
    }

    rfs::path m_dir;
    std::string target;
};

TEST_F(ReplacingFileTest, PiecesReplaceTheTargetOnlyOnceCommitted) {
    platform::ReplacingFile file;
    ASSERT_TRUE(file.Open(target.c_str()));
    for (const char* piece : {"new ", "body ", "in pieces"}) {
        ASSERT_TRUE(file.Write(piece, std::char_traits<char>::length(piece)));
        EXPECT_EQ(Read(target), "old");
    }
    ASSERT_TRUE(file.Commit());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Read(target), "new body in pieces");
    EXPECT_EQ(Entries(), std::vector<std::string>{"data.bin"});
}

TEST_F(ReplacingFileTest, WritingEndedEarlyKeepsTheOldFileAndLeavesNothingBehind) {
    {
        platform::ReplacingFile file;
        ASSERT_TRUE(file.Open(target.c_str()));
        ASSERT_TRUE(file.Write("abandoned", 9));
        file.Abandon();
        EXPECT_FALSE(file.IsOpen());
        EXPECT_FALSE(file.Commit());
    }
    {
        platform::ReplacingFile file; // its owner ends before committing
        ASSERT_TRUE(file.Open(target.c_str()));
        ASSERT_TRUE(file.Write("dropped", 7));
    }
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Entries(), std::vector<std::string>{"data.bin"});
    // Nowhere to write: refused at once.
    platform::ReplacingFile file;
    EXPECT_FALSE(file.Open((m_dir / "missing" / "data.bin").string().c_str()));
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_FALSE(file.Open(""));
}

// A long download into a file may overlap a save of the same file: the save
// takes the temporary files of ended writers away, never a running one's.
TEST_F(ReplacingFileTest, ASaveMeanwhileLeavesARunningWritersTemporaryFileAlone) {
    platform::ReplacingFile file;
    ASSERT_TRUE(file.Open(target.c_str()));
    ASSERT_TRUE(file.Write("streamed", 8));
    ASSERT_TRUE(platform::WriteFileReplacing(target.c_str(), "saved", 5));
    EXPECT_EQ(Read(target), "saved");
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Read(target), "streamed");
    EXPECT_EQ(Entries(), std::vector<std::string>{"data.bin"});
}

} // namespace
