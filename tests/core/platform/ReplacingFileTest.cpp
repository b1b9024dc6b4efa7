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

// A write confined to a folder makes the missing folders below it and never
// leaves it through a link, with openat2 and with the walk one component at a
// time that stands in for it; a link that stays inside is taken only by the
// first.
TEST_F(ReplacingFileTest, AConfinedWriteNeverLeavesItsFolderThroughALink) {
    const rfs::path area = m_dir / "area";
    const rfs::path outside = m_dir / "outside";
    rfs::create_directories(area / "real");
    rfs::create_directories(outside);
    rfs::create_directory_symlink(outside, area / "out");
    rfs::create_directory_symlink("real", area / "in");
    struct Case {
        const char* path; // below the area
        bool componentWalk;
        bool written;
    };
    const Case cases[] = {
        {"real/a.bin", false, true},     {"new/deeper/b.bin", false, true}, {"out/c.bin", false, false},
        {"out/sub/d.bin", false, false}, {"in/e.bin", false, true},         {"real/f.bin", true, true},
        {"new2/g.bin", true, true},      {"out/h.bin", true, false},        {"in/i.bin", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        platform::SetComponentWalkForTests(c.componentWalk);
        platform::ReplaceOptions options;
        const std::string root = area.string();
        options.beneath = root.c_str();
        const std::string path = (area / c.path).string();
        EXPECT_EQ(platform::WriteFileReplacing(path.c_str(), "x", 1, options), c.written);
        EXPECT_EQ(Read(path) == "x", c.written);
        EXPECT_TRUE(rfs::is_empty(outside));
    }
    platform::SetComponentWalkForTests(false);
    // A path not below the folder named is refused.
    platform::ReplaceOptions options;
    const std::string root = area.string();
    options.beneath = root.c_str();
    EXPECT_FALSE(platform::WriteFileReplacing((outside / "j.bin").string().c_str(), "x", 1, options));
    EXPECT_TRUE(platform::MakeFoldersBeneath(root.c_str(), "k/l"));
    EXPECT_TRUE(rfs::is_directory(area / "k" / "l"));
    EXPECT_FALSE(platform::MakeFoldersBeneath(root.c_str(), "out/m"));
    EXPECT_TRUE(rfs::is_empty(outside));
}

} // namespace
