// Data files from manifests: typed chunks from their fields, others from a
// file or hex digits, errors naming the chunk.

#include "Manifest.h"
#include "assets/datafile/ChunkReaders.h"
#include "assets/path/Path.h"
#include "assets/support/LoaderTestSupport.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace loadertest {
namespace {

using Manifest = LoaderFixture;

TEST_F(Manifest, TypedAndRawChunksMakeALoadableFile) {
    // Per process: another run of the tests on the machine removes its own.
    const auto dir =
        std::filesystem::temp_directory_path() / ("databuild_manifest_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    { std::ofstream(dir / "body.bin", std::ios::binary) << "abc"; }
    // Mixes chunks described by fields with two raw ones, SHDR from a file and SOND from hex
    // digits. The null path and the point without a speed are there for the checks below.
    const std::string manifest = R"({"chunks": [
        {"id": "GEN8", "bytecodeVersion": 16, "projectName": "Made", "gameSpeed": 50, "roomOrder": [2, 1]},
        {"id": "OPTN", "flags": 4, "constants": [["K", "v"]]},
        {"id": "SHDR", "file": "body.bin"},
        {"id": "SOND", "hex": "0102"},
        {"id": "PATH", "paths": [null, {"name": "p", "closed": true, "points": [[0, 0], [3, 4, 50]]}]},
        {"id": "STRG"}]})";
    DataFileBuilder file;
    // The base directory ends in a slash because it is put straight in front of the file name.
    databuild::AddManifestText(file, manifest, dir.string() + "/");
    ASSERT_TRUE(Load(file)) << DataFile_LastError();
    EXPECT_EQ(Game_Header().projectName, "Made");
    EXPECT_EQ(Game_Header().gameSpeed, 50.0);
    EXPECT_EQ(Header_RoomOrder(0), 2);
    EXPECT_TRUE(Game_Options().audioEnabled);
    EXPECT_EQ(Game_Options().constantNames, std::vector<std::string>{"K"});
    const uint8_t* body = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(DataFile_KeptChunk(ChunkId("SHDR"), &body, &size));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body), size), "abc");
    ASSERT_TRUE(DataFile_KeptChunk(ChunkId("SOND"), &body, &size));
    EXPECT_EQ(size, 2u);
    // The null entry keeps its place in the list, so index 0 is empty and "p" gets index 1.
    EXPECT_FALSE(Path_Exists(0));
    EXPECT_EQ(Path_Find("p"), 1);
    // The points are 5 apart, and the closed path adds the way back: 5 + 5 = 10.
    EXPECT_EQ(Path_Get(1)->GetLength(), 10.0f);
    // Position 0.25 of length 10 is 2.5, halfway to the second point. The first point gives no
    // speed and counts as 100, so the result is midway between 100 and 50.
    EXPECT_EQ(Path_Get(1)->GetSpeed(0.25), 75.0f);
    std::filesystem::remove_all(dir);
}

TEST_F(Manifest, ErrorsNameTheChunk) {
    DataFileBuilder file;
    try {
        databuild::AddManifestText(
            file, R"({"chunks": [{"id": "SHDR", "file": "missing.bin"}]})",
            "/nonexistent/");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        // Finding the text at position 0 makes this a prefix check, leaving the rest of the
        // message free.
        EXPECT_EQ(std::string(error.what()).rfind("chunk SHDR: cannot read /nonexistent/missing.bin", 0), 0u)
            << error.what();
    }
    // Three hex digits cannot form whole bytes, so the manifest must be refused.
    EXPECT_THROW(databuild::AddManifestText(
                     file, R"({"chunks": [{"id": "SOND", "hex": "123"}]})", ""),
                 std::runtime_error);
}

} // namespace
} // namespace loadertest
