// PATH chunks through the loader: records become paths as stored, empty
// slots stay empty, and hostile chunks are refused without a partial load.

#include "assets/datafile/ChunkReaders.h"
#include "assets/path/Path.h"
#include "assets/support/LoaderTestSupport.h"

namespace loadertest {
namespace {

using PathLoad = LoaderFixture;

// Also the sound starting record for the hostile cases, which change its point count alone. At
// precision 1 each corner becomes a single curve point 12.5 inside the square, so the path is a
// square of side 75 and 300 long.
PathFields Square() {
    PathFields s;
    s.name = "square";
    s.kind = 1;
    s.closed = true;
    s.precision = 1;
    s.points = {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}, {0, 100, 100}};
    return s;
}

TEST_F(PathLoad, RecordsBecomePathsAsStored) {
    DataFileBuilder file;
    AddHeader(file, Header());
    PathFields line;
    line.name = "line";
    line.points = {{0, 0, 50}, {10, 0, 150}};
    PathFields gap;
    // An empty slot keeps its index: line, gap, square and odd are 0 to 3, so the count is 4 while
    // 3 paths exist.
    gap.empty = true;
    PathFields odd;
    odd.name = "odd";
    odd.kind = 5; // kept as stored
    odd.precision = 11;
    AddPaths(file, {line, gap, Square(), odd});
    file.StringChunk();
    ASSERT_TRUE(Load(file)) << DataFile_LastError();

    ASSERT_EQ(Path_Count(), 4);
    EXPECT_EQ(Path_CountExisting(), 3);
    EXPECT_FALSE(Path_Exists(1));
    EXPECT_STREQ(Path_GetName(0), "line");
    EXPECT_STREQ(Path_GetName(1), "<undefined>");
    EXPECT_EQ(Path_Find("square"), 2);
    const CPath* l = Path_Get(0);
    EXPECT_FALSE(l->GetClosed());
    EXPECT_EQ(l->GetLength(), 10.0f);
    // Halfway between the speeds 50 and 150.
    EXPECT_FLOAT_EQ(l->GetSpeed(0.5), 100.0f);
    const CPath* s = Path_Get(2);
    EXPECT_EQ(s->GetKind(), kPathSmooth);
    // One curve point for each of the four corners, and the first repeated to close the path.
    EXPECT_EQ(s->GetComputedCount(), 5);
    EXPECT_FLOAT_EQ(s->GetLength(), 300.0f);
    // SetKind would turn an unknown kind such as 2 into straight; the loader keeps the number.
    EXPECT_EQ(Path_Get(3)->GetKind(), 5);
    EXPECT_EQ(Path_Get(3)->GetPrecision(), 8); // held to the subdivision limit
    EXPECT_EQ(Path_Get(3)->GetCount(), 0);

    // Run-time paths follow the loaded ones; a second load replaces them all.
    EXPECT_EQ(Path_Add(), 4);
    ASSERT_TRUE(LoadAgain());
    EXPECT_EQ(Path_Count(), 4);
    FreeGameData();
    EXPECT_EQ(Path_Count(), 0);
}

// write makes just the PATH chunk; the test puts the header before it and the strings after it.
// message need only be a part of the error.
struct Hostile {
    const char* name;
    std::function<void(DataFileBuilder&)> write;
    const char* message;
};

TEST_F(PathLoad, HostileChunksAreRefusedCleanly) {
    const std::vector<Hostile> cases = {
        {"count past the chunk",
         [](DataFileBuilder& f) {
             // Claims 255 records where the chunk has room for a single offset.
             f.RawChunk("PATH", {0xFF, 0, 0, 0, 0, 0, 0, 0});
         },
         "the path count is larger than the chunk"},
        {"count near 2^32",
         [](DataFileBuilder& f) {
             // The count word and its offsets would take 4 + 4 * 0xFFFFFFFF bytes, which wraps to
             // 0 in 32 bits and would seem to fit.
             f.RawChunk("PATH", {0xFF, 0xFF, 0xFF, 0xFF});
         },
         "the path count is larger than the chunk"},
        {"record outside the chunk",
         [](DataFileBuilder& f) {
             f.RawChunk("PATH", {1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF});
         },
         "record lies outside its chunk"},
        {"record before the chunk",
         [](DataFileBuilder& f) {
             // Offsets count from the start of the file, so 8 points in front of this chunk
             // although it is inside the file.
             f.RawChunk("PATH", {1, 0, 0, 0, 8, 0, 0, 0});
         },
         "record lies outside its chunk"},
        {"record cut by the chunk end",
         [](DataFileBuilder& f) {
             // The record has 8 bytes here, while its fixed part takes a name word and 16 bytes
             // more, as the last case writes it.
             Blob& b = f.Chunk("PATH");
             b.U32(1);
             b.Ref("cut");
             b.Label("cut");
             b.U32(0);
             b.U32(0);
         },
         "record lies outside its chunk"},
        {"points past the chunk",
         [](DataFileBuilder& f) {
             PathFields s = Square();
             // One more than the four points written, the smallest excess there can be.
             s.countOverride = 5;
             AddPaths(f, {s});
         },
         "points run past its chunk"},
        {"huge point count",
         [](DataFileBuilder& f) {
             PathFields s = Square();
             s.countOverride = 0xFFFFFFFF;
             AddPaths(f, {s});
         },
         "points run past its chunk"},
        {"name outside the file",
         [](DataFileBuilder& f) {
             Blob& b = f.Chunk("PATH");
             b.U32(1);
             b.Ref("record");
             b.Label("record");
             b.U32(0x7FFFFFF0);
             b.Zeros(16);
         },
         "name lies outside the file"},
    };
    for (const Hostile& c : cases) {
        Path_FreeAll();
        // Puts a run-time path in the registry, so the refused load meets one that is in use.
        Path_Add();
        DataFileBuilder file;
        AddHeader(file, Header());
        c.write(file);
        file.StringChunk();
        EXPECT_FALSE(Load(file)) << c.name;
        EXPECT_TRUE(DataFile_Refused()) << c.name;
        EXPECT_NE(DataFile_LastError().find(c.message), std::string::npos)
            << c.name << ": " << DataFile_LastError();
        FreeGameData();
    }
}

} // namespace
} // namespace loadertest
