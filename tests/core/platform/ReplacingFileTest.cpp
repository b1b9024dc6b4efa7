// A file written piece by piece replaces its target only once committed:
// until then the old file is whole, and whatever ends the writing early
// leaves no temporary file behind.
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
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

// In a batch the sweep lists a folder once, by path or through the folder
// opened; a name written later in the batch still has its stale temporary
// files of that listing removed (the writer here: an ended process), and a
// batch inside a batch shares the outer listing. A file left after the
// listing waits for a write after the batch.
TEST_F(ReplacingFileTest, ABatchOfWritesListsEachFolderOnce) {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string stale = ".tmp-" + std::to_string(child) + "-0";
    std::ofstream(m_dir / ("b5.bin" + stale)) << "partial";
    platform::ReplaceOptions confined;
    const std::string root = m_dir.string();
    confined.beneath = root.c_str();
    const uint64_t before = platform::ReplaceSweepListings();
    {
        platform::ReplaceSweepBatch batch;
        for (int i = 0; i < 10; ++i) {
            const std::string name = (m_dir / ("a" + std::to_string(i) + ".bin")).string();
            ASSERT_TRUE(platform::WriteFileReplacing(name.c_str(), "a", 1));
        }
        EXPECT_EQ(platform::ReplaceSweepListings() - before, 1u);
        std::ofstream(m_dir / ("a9.bin" + stale)) << "partial";
        {
            platform::ReplaceSweepBatch inner;
            for (int i = 0; i < 10; ++i) {
                const std::string name = (m_dir / ("b" + std::to_string(i) + ".bin")).string();
                ASSERT_TRUE(platform::WriteFileReplacing(name.c_str(), "b", 1, confined));
            }
            const std::string again = (m_dir / "a9.bin").string();
            ASSERT_TRUE(platform::WriteFileReplacing(again.c_str(), "A", 1));
        }
        EXPECT_EQ(platform::ReplaceSweepListings() - before, 2u);
        EXPECT_FALSE(rfs::exists(m_dir / ("b5.bin" + stale)));
        EXPECT_TRUE(rfs::exists(m_dir / ("a9.bin" + stale)));
    }
    const std::string after = (m_dir / "a9.bin").string();
    ASSERT_TRUE(platform::WriteFileReplacing(after.c_str(), "9", 1));
    EXPECT_EQ(platform::ReplaceSweepListings() - before, 3u);
    EXPECT_FALSE(rfs::exists(m_dir / ("a9.bin" + stale)));
    EXPECT_EQ(Read(after), "9");
    EXPECT_EQ(Entries().size(), 21u);
}

// A write confined to a folder makes the missing folders below it and never
// leaves it through a link, with openat2 and with the walk one component at a
// time that stands in for it; a link that stays inside is taken by both,
// whether its target is relative or names the folder absolutely.
TEST_F(ReplacingFileTest, AConfinedWriteNeverLeavesItsFolderThroughALink) {
    const rfs::path area = m_dir / "area";
    const rfs::path outside = m_dir / "outside";
    rfs::create_directories(area / "real");
    rfs::create_directories(outside);
    rfs::create_directory_symlink(outside, area / "out");
    rfs::create_directory_symlink("real", area / "in");
    rfs::create_directory_symlink(area / "real", area / "abs");
    struct Case {
        const char* path; // below the area
        bool componentWalk;
        bool written;
    };
    const Case cases[] = {
        {"real/a.bin", false, true},     {"new/deeper/b.bin", false, true}, {"out/c.bin", false, false},
        {"out/sub/d.bin", false, false}, {"in/e.bin", false, true},         {"real/f.bin", true, true},
        {"new2/g.bin", true, true},      {"out/h.bin", true, false},        {"in/i.bin", true, true},
        {"abs/j.bin", false, true},      {"abs/k.bin", true, true},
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

// Reads, removals, renames and folders made below a folder act within it:
// through a link that stays inside (relative, or naming the folder
// absolutely) as through the folder itself, never through one that leads
// out, with openat2 and with the walk that stands in for it. The last
// component of a removal or rename is the entry itself, a link there never
// followed.
TEST_F(ReplacingFileTest, ActsBelowAFolderNeverLeaveItThroughALink) {
    const rfs::path area = m_dir / "area";
    const rfs::path outside = m_dir / "outside";
    const std::string root = area.string();
    enum Act { kRead, kRemove, kRenameFrom, kRenameInto, kRemoveTree, kMakeFolders };
    struct Case {
        Act act;
        const char* via; // the folder acted in, below the area
        bool done;
    };
    std::vector<Case> cases;
    for (Act act : {kRead, kRemove, kRenameFrom, kRenameInto, kRemoveTree, kMakeFolders}) {
        for (const char* via : {"real", "rel", "abs"})
            cases.push_back({act, via, true});
        for (const char* via : {"out", "up", "real/out"})
            cases.push_back({act, via, false});
    }
    for (bool componentWalk : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(componentWalk ? "walk " : "openat2 ") + std::to_string(int(c.act)) + " " +
                         c.via);
            rfs::remove_all(area);
            rfs::remove_all(outside);
            for (const rfs::path& folder : {area / "real", outside}) {
                rfs::create_directories(folder / "tree" / "sub");
                std::ofstream(folder / "file") << (folder == outside ? "outside" : "inside");
                std::ofstream(folder / "tree" / "sub" / "leaf") << "leaf";
            }
            std::ofstream(area / "top") << "top";
            rfs::create_directory_symlink("real", area / "rel");
            rfs::create_directory_symlink(area / "real", area / "abs");
            rfs::create_directory_symlink(outside, area / "out");
            rfs::create_directory_symlink("../outside", area / "up");
            rfs::create_directory_symlink(outside, area / "real" / "out");
            platform::SetComponentWalkForTests(componentWalk);
            const std::string in = std::string(c.via) + "/";
            bool done = false;
            switch (c.act) {
            case kRead:
                if (std::FILE* file = platform::OpenFileBeneath(root.c_str(), (in + "file").c_str())) {
                    char text[16] = {};
                    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, file), 6u);
                    EXPECT_STREQ(text, "inside");
                    std::fclose(file);
                    done = true;
                }
                break;
            case kRemove:
                done = platform::RemoveFileBeneath(root.c_str(), (in + "file").c_str());
                EXPECT_EQ(rfs::exists(area / "real" / "file"), !done);
                break;
            case kRenameFrom:
                done = platform::RenameBeneath(root.c_str(), (in + "file").c_str(), root.c_str(), "moved");
                EXPECT_EQ(rfs::exists(area / "moved"), done);
                break;
            case kRenameInto:
                done = platform::RenameBeneath(root.c_str(), "top", root.c_str(), (in + "landed").c_str());
                EXPECT_EQ(Read((area / "real" / "landed").string()), done ? "top" : "");
                break;
            case kRemoveTree:
                done = platform::RemoveTreeBeneath(root.c_str(), (in + "tree").c_str());
                EXPECT_EQ(rfs::exists(area / "real" / "tree"), !done);
                break;
            case kMakeFolders:
                done = platform::MakeFoldersBeneath(root.c_str(), (in + "made/deeper").c_str());
                EXPECT_EQ(rfs::is_directory(area / "real" / "made" / "deeper"), done);
                break;
            }
            EXPECT_EQ(done, c.done);
            // Outside, everything as it was.
            std::vector<std::string> there;
            for (const auto& entry : rfs::recursive_directory_iterator(outside))
                there.push_back(rfs::relative(entry.path(), outside).string());
            std::sort(there.begin(), there.end());
            EXPECT_EQ(there, (std::vector<std::string>{"file", "tree", "tree/sub", "tree/sub/leaf"}));
            EXPECT_EQ(Read((outside / "file").string()), "outside");
        }
    }
    platform::SetComponentWalkForTests(false);
}

// The entry a removal or rename names is never followed: a link there is
// removed or renamed itself, and a rename never replaces what is there.
TEST_F(ReplacingFileTest, RemovalsAndRenamesActOnTheEntryNamedNeverOverAnother) {
    const rfs::path area = m_dir / "area";
    const std::string root = area.string();
    rfs::create_directories(area / "folder");
    std::ofstream(area / "folder" / "kept") << "kept";
    std::ofstream(area / "a") << "a";
    std::ofstream(area / "b") << "b";
    rfs::create_directory_symlink("folder", area / "link");
    for (bool componentWalk : {false, true}) {
        SCOPED_TRACE(componentWalk);
        platform::SetComponentWalkForTests(componentWalk);
        EXPECT_FALSE(platform::RemoveTreeBeneath(root.c_str(), "link"));
        EXPECT_FALSE(platform::RemoveFileBeneath(root.c_str(), "folder"));
        EXPECT_FALSE(platform::RenameBeneath(root.c_str(), "a", root.c_str(), "b"));
        EXPECT_EQ(Read((area / "a").string()), "a");
        EXPECT_EQ(Read((area / "b").string()), "b");
        EXPECT_FALSE(platform::RemoveFileBeneath(root.c_str(), ""));
        EXPECT_FALSE(platform::RemoveTreeBeneath(root.c_str(), ".."));
    }
    // Only a regular file is read: a folder, or a pipe no one writes to,
    // answers none at once.
    ASSERT_EQ(mkfifo((area / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(platform::OpenFileBeneath(root.c_str(), "pipe"), nullptr);
    EXPECT_EQ(platform::OpenFileBeneath(root.c_str(), "folder"), nullptr);
    EXPECT_TRUE(platform::RenameBeneath(root.c_str(), "link", root.c_str(), "renamed"));
    EXPECT_TRUE(rfs::is_symlink(area / "renamed"));
    EXPECT_TRUE(platform::RemoveFileBeneath(root.c_str(), "renamed"));
    EXPECT_EQ(Read((area / "folder" / "kept").string()), "kept");
    platform::SetComponentWalkForTests(false);
}

// A tree far deeper than the folders a removal holds open at once goes
// whole; so do files at every level.
TEST_F(ReplacingFileTest, ATreeOfAnyDepthIsRemovedWhole) {
    const rfs::path area = m_dir / "area";
    rfs::path level = area / "deep";
    for (int i = 0; i < 300; ++i) {
        rfs::create_directories(level);
        std::ofstream(level / "f") << i;
        if (i % 7 == 0) rfs::create_directory_symlink(m_dir, level / "back");
        level /= "d";
    }
    EXPECT_TRUE(platform::RemoveTreeBeneath(area.string().c_str(), "deep"));
    EXPECT_TRUE(rfs::is_empty(area));
    EXPECT_EQ(Read(target), "old");
}

// A walk that made folders and then found its way out of the folder leaves
// none of them behind.
TEST_F(ReplacingFileTest, FoldersMadeByARefusedWalkAreRemovedAgain) {
    const rfs::path area = m_dir / "area";
    rfs::create_directories(area);
    rfs::create_directory_symlink("n1/n2/../../../outside", area / "escape");
    for (bool componentWalk : {false, true}) {
        SCOPED_TRACE(componentWalk);
        platform::SetComponentWalkForTests(componentWalk);
        EXPECT_FALSE(platform::MakeFoldersBeneath(area.string().c_str(), "escape/x"));
        platform::ReplaceOptions options;
        const std::string root = area.string();
        options.beneath = root.c_str();
        EXPECT_FALSE(platform::WriteFileReplacing((area / "escape" / "y.bin").string().c_str(), "y", 1, options));
        EXPECT_FALSE(rfs::exists(area / "n1"));
        EXPECT_FALSE(rfs::exists(m_dir / "outside"));
    }
    platform::SetComponentWalkForTests(false);
}

} // namespace
