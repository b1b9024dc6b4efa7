// Buffers as a game's data file reaches them: short games of built-in
// calls built by the databuild tool and run by the shipped runner.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

class BufferGame : public ::testing::Test {
protected:
    assemblygame::Run RunStatements(std::vector<std::string> statements) {
        return callscript::RunStatements(dir.Path(), std::move(statements));
    }

    assemblygame::GameDirectory dir{"buffer-game"};
};

TEST_F(BufferGame, AlignmentGrowthWrapSeekAndTheReadersDefaults) {
    const assemblygame::Run run = RunStatements({
        "a = buffer_create(8, 1, 4)",
        "show a",
        "buffer_write(a, 1, 255)",
        "buffer_write(a, 5, 7)",
        "show buffer_tell(a)",
        "show buffer_peek(a, 1, 1)",
        "f = buffer_create(4, 0, 1)",
        "buffer_seek(f, 0, 1)",
        "show buffer_write(f, 5, 1)",
        "show buffer_tell(f)",
        "w = buffer_create(6, 2, 4)",
        "buffer_write(w, 5, 1)",
        "buffer_write(w, 5, 2)",
        "show buffer_tell(w)",
        "g = buffer_create(0, 1, 1)",
        "buffer_write(g, 5, 1)",
        "show buffer_get_size(g)",
        "buffer_write(g, 5, 1)",
        "show buffer_get_size(g)",
        "s = buffer_create(16, 1, 1)",
        "show buffer_write(s, 11, \"ab\")",
        "show buffer_tell(s)",
        "buffer_write(s, 13, \"ab\")",
        "show buffer_tell(s)",
        "u = buffer_create(4, 0, 1)",
        "buffer_poke(u, 0, 5, 4294967295)",
        "show typeof(buffer_peek(u, 0, 5))",
        "show buffer_peek(u, 0, 5)",
        "show buffer_peek(u, 0, 6)",
        "t = buffer_create(10, 0, 1)",
        "show buffer_seek(t, 2, 3)",
        "show buffer_seek(t, 2, 20)",
        "show buffer_seek(t, 0, -5)",
        "q = buffer_create(4, 3, 1)",
        "show buffer_write(q, 5, 1)",
        "buffer_seek(q, 0, 10)",
        "show buffer_read(q, 1)",
        "k = buffer_create(4, 1, 512)",
        "show buffer_get_alignment(k)",
        "show buffer_exists(ds_list_find_value(ds_list_create(), 0))",
        "show buffer_exists(array_create(1))",
        "show buffer_get_type(\"x\")",
        "show buffer_read(u, 99)",
        "show buffer_base64_decode(\"\")",
        "show buffer_sizeof(5)",
        "show buffer_sizeof(11)",
        "z = buffer_create(0, 2, 1)",
        "show buffer_write(z, 1, 1)",
        "c = buffer_compress(a, 0, 8)",
        "d = buffer_decompress(c)",
        "show buffer_get_size(d)",
        "show buffer_get_type(d)",
        "show buffer_get_alignment(d)",
        "show buffer_peek(d, 4, 5)",
        // Digests and base64 of the bytes abc.
        "t = buffer_create(3, 0, 1)",
        "buffer_write(t, 13, \"abc\")",
        "show buffer_md5(t, 0, 3)",
        "show buffer_sha1(t, 0, -1)",
        "show buffer_base64_encode(t, 0, 3)",
        "show buffer_get_size(buffer_base64_decode(\"YWJj\"))",
    });
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run,
                              {"0",     "8",          "0",  "-2", "1", "2",  "4",  "8", "0", "3", "5",
                               "int64", "4294967295", "-1", "7",  "0", "0",  "-4", "0", "1", "0", "0",
                               "-1",    "0",          "-1", "4",  "0", "-2", "8",  "1", "4", "7",
                               "900150983cd24fb0d6963f7d28e17f72"});
    assemblygame::ExpectLines(run, {"900150983cd24fb0d6963f7d28e17f72",
                                    "a9993e364706816aba3e25717850c26c9cd0d89d", "YWJj", "3", "end"});
}

// Bytes the game sees one at a time.
std::vector<std::string> PeekBytes(const std::string& buffer, int count) {
    std::vector<std::string> statements;
    for (int i = 0; i < count; ++i)
        statements.push_back("show buffer_peek(" + buffer + ", " + std::to_string(i) + ", 1)");
    return statements;
}

// A text that leaves the alphabet decodes up to that character and no
// further; a fill of a wrap buffer walks its whole range round the block;
// an empty text goes into an empty loaded file's buffer.
TEST_F(BufferGame, DecodingFillingAndEmptyTextsKeepToTheirBytes) {
    std::ofstream(dir.Path() / "empty.bin", std::ios::binary).flush();
    std::vector<std::string> statements;
    for (const char* text : {"QUJD-REVG", "QUJD=REVG", "QUJD_REVG", "QU JD"}) {
        statements.push_back(std::string("d = buffer_base64_decode(\"") + text + "\")");
        statements.push_back("show buffer_get_size(d)");
        statements.push_back("show buffer_base64_encode(d, 0, -1)");
    }
    struct FillCase {
        int size, alignment, type;
        const char* value;
        const char* count;
    };
    // u16 0x0201 round a 5-byte block lands one byte further each round.
    const FillCase fills[] = {
        {6, 4, 5, "287454020", "12"},                                   // 0x11223344
        {5, 1, 3, "513", "10"},         {5, 1, 3, "513", "1000000000"}, // rounds skipped, not walked
        {5, 1, 3, "513", "1000000001"},                                 // the last byte too few for an image
        {7, 2, 3, "513", "999999999"},
    };
    for (const FillCase& f : fills) {
        statements.push_back("w = buffer_create(" + std::to_string(f.size) + ", 2, " +
                             std::to_string(f.alignment) + ")");
        statements.push_back("buffer_fill(w, 0, " + std::to_string(f.type) + ", " + f.value + ", " + f.count +
                             ")");
        const std::vector<std::string> bytes = PeekBytes("w", f.size);
        statements.insert(statements.end(), bytes.begin(), bytes.end());
    }
    statements.insert(statements.end(), {
                                            "e = buffer_load(\"empty.bin\")",
                                            "show buffer_get_size(e)",
                                            "buffer_poke(e, 0, 13, \"\")",
                                            "show buffer_write(e, 13, \"\")",
                                            "show buffer_get_size(e)",
                                            // A half-float tie rounds away from zero: 1 + 2^-11 is 0x3C01.
                                            "h = buffer_create(2, 0, 1)",
                                            "buffer_poke(h, 0, 7, 1.00048828125)",
                                            "show buffer_peek(h, 0, 3)",
                                        });
    const assemblygame::Run run = RunStatements(statements);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"3", "QUJD", "3", "QUJD", "3", "QUJD", "1",     "QQ==", "34", "17", "0",
                                    "0", "0",    "0", "2",    "1", "2",    "1",     "2",    "2",  "1",  "2",
                                    "1", "2",    "0", "1",    "2", "1",    "2",     "2",    "0",  "1",  "2",
                                    "0", "2",    "1", "0",    "0", "0",    "15361", "end"});
}

// Saves and loads queued by a game are done by the runner's request pump in
// a later frame: the step shows the loaded byte once it is there.
TEST_F(BufferGame, AsyncSavesAndLoadsCompleteInALaterFrame) {
    std::ofstream(dir.Path() / "in.bin", std::ios::binary) << "\xD9";
    assemblygame::Program program;
    program.main = callscript::Assemble({
        "b = buffer_create(4, 1, 1)",
        "buffer_write(b, 6, 258)",
        "buffer_save_async(b, \"s.bin\", 0, 4)",
        "buffer_async_group_begin(\"grp\")",
        "show buffer_save_async(b, \"g1.bin\", 1, 2)",
        "buffer_save_async(b, \"g2.bin\", 0, 1)",
        "buffer_async_group_end()",
        "l = buffer_create(2, 0, 1)",
        "buffer_load_async(l, \"in.bin\", 0, -1)",
        "show \"queued\"",
    });
    program.step = callscript::Assemble({"show buffer_peek(l, 0, 1)"});
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"-1", "queued"});
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "217"), run.lines.end()) << run.output;
    const std::filesystem::path save = dir.Path() / "save" / "BytecodeGame";
    EXPECT_EQ(childprogram::ReadText(save / "default" / "s.bin"), std::string("\x02\x01\x00\x00", 4));
    EXPECT_EQ(childprogram::ReadText(save / "grp" / "g1.bin"), std::string("\x01\x00", 2));
    EXPECT_EQ(childprogram::ReadText(save / "grp" / "g2.bin"), "\x02");
}

// An asynchronous save keeps to the bytes of its range that lie inside the
// buffer ("ABCD"); a load of one file logs no file check, a group of two
// logs each file and the counts.
TEST_F(BufferGame, AsyncSavesKeepToTheirRangeAndSingleLoadsCheckNoFiles) {
    struct Range {
        int offset, size;
        const char* saved;
    };
    const Range ranges[] = {
        {-2, 3, "A"}, {-1, 5, "ABCD"}, {2, 5, "CD"}, {0, 4, "ABCD"}, {1, 2, "BC"},
        {-5, 3, ""},  {4, 2, ""},      {1, -1, ""},  {-2, 2, ""},
    };
    for (const char* name : {"one.bin", "two.bin", "three.bin"})
        std::ofstream(dir.Path() / name, std::ios::binary) << "xy";
    std::vector<std::string> statements = {"b = buffer_create(4, 0, 1)", "buffer_write(b, 5, 1145258561)"};
    for (size_t i = 0; i < std::size(ranges); ++i)
        statements.push_back("buffer_save_async(b, \"r" + std::to_string(i) + ".bin\", " +
                             std::to_string(ranges[i].offset) + ", " + std::to_string(ranges[i].size) + ")");
    statements.insert(statements.end(), {
                                            "l = buffer_create(8, 1, 1)",
                                            "buffer_load_async(l, \"one.bin\", 0, -1)",
                                            "buffer_async_group_begin(\"pair\")",
                                            "buffer_load_async(l, \"two.bin\", 2, -1)",
                                            "buffer_load_async(l, \"three.bin\", 4, -1)",
                                            "buffer_async_group_end()",
                                        });
    assemblygame::Program program;
    program.main = callscript::Assemble(statements);
    program.step = callscript::Assemble({"show buffer_peek(l, 4, 1)"});
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program);
    assemblygame::ExpectOrderlyEnd(run, false);
    const std::filesystem::path save = dir.Path() / "save" / "BytecodeGame" / "default";
    for (size_t i = 0; i < std::size(ranges); ++i)
        EXPECT_EQ(childprogram::ReadText(save / ("r" + std::to_string(i) + ".bin")), ranges[i].saved)
            << ranges[i].offset << ", " << ranges[i].size << "\n"
            << run.output;
    // The group's second file arrived ('x').
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "120"), run.lines.end()) << run.output;
    std::vector<std::string> checks;
    for (const std::string& line : run.lines)
        if (line.rfind("LOAD:", 0) == 0) checks.push_back(line);
    EXPECT_EQ(checks, (std::vector<std::string>{"LOAD: checking file three.bin", "LOAD: checking file two.bin",
                                                "LOAD: numFiles 2, numBundleFiles 2"}))
        << run.output;
}

// A load without a group takes default/name before the plain name, and at
// each name the save area before the game's own folder: each file here is
// one byte saying where it lies, and each name is in two places.
TEST_F(BufferGame, AsyncLoadsTakeDefaultFirstThenThePlainName) {
    const std::filesystem::path save = dir.Path() / "save" / "BytecodeGame";
    const struct {
        const char* name;
        std::vector<std::pair<std::filesystem::path, char>> files;
        char loaded;
    } cases[] = {
        {"a.bin", {{save / "default", 'A'}, {save, 'C'}}, 'A'},
        {"b.bin", {{dir.Path() / "default", 'B'}, {save, 'C'}}, 'B'},
        {"c.bin", {{save / "default", 'A'}, {dir.Path() / "default", 'B'}}, 'A'},
        {"d.bin", {{dir.Path() / "default", 'B'}, {dir.Path(), 'D'}}, 'B'},
        {"e.bin", {{save, 'C'}, {dir.Path(), 'D'}}, 'C'},
    };
    std::vector<std::string> statements, shown = {"show \"loads\""};
    std::vector<std::string> expected = {"loads"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        for (const auto& [folder, byte] : cases[i].files) {
            std::filesystem::create_directories(folder);
            std::ofstream(folder / cases[i].name, std::ios::binary) << byte;
        }
        const std::string buffer = "l" + std::to_string(i);
        statements.push_back(buffer + " = buffer_create(1, 0, 1)");
        statements.push_back("buffer_load_async(" + buffer + ", \"" + cases[i].name + "\", 0, -1)");
        shown.push_back("show buffer_peek(" + buffer + ", 0, 1)");
        expected.push_back(std::to_string(int(cases[i].loaded)));
    }
    assemblygame::Program program;
    program.main = callscript::Assemble(statements);
    program.step = callscript::Assemble(shown);
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program);
    assemblygame::ExpectOrderlyEnd(run, false);
    // The last step's look, after the loads' event.
    const auto last = std::find(run.lines.rbegin(), run.lines.rend(), "loads");
    ASSERT_NE(last, run.lines.rend()) << run.output;
    const auto first = last.base() - 1;
    ASSERT_GE(run.lines.end() - first, long(expected.size())) << run.output;
    EXPECT_EQ(std::vector<std::string>(first, first + long(expected.size())), expected) << run.output;
}

// Many asynchronous saves in one step still sweep the temporary files that
// interrupted saves of their names left (here by an ended process), and
// leave alone those of a writer still running and of names not saved.
TEST_F(BufferGame, ManyAsyncSavesInOneStepSweepTheirOwnStaleTemporaryFiles) {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string dead = std::to_string(child), live = std::to_string(getpid());
    const std::filesystem::path folder = dir.Path() / "save" / "BytecodeGame" / "default";
    std::filesystem::create_directories(folder);
    const struct {
        std::string name;
        bool removed;
    } left[] = {
        {"s3.bin.tmp-" + dead + "-0", true},
        {"s39.bin.tmp-" + dead + "-7", true},
        {"s3.bin.tmp-" + live + "-1", false},
        {"kept.bin.tmp-" + dead + "-0", false},
    };
    for (const auto& f : left)
        std::ofstream(folder / f.name) << "partial";
    std::vector<std::string> statements = {"b = buffer_create(4, 0, 1)", "buffer_write(b, 5, 1145258561)"};
    for (int i = 0; i < 40; ++i)
        statements.push_back("buffer_save_async(b, \"s" + std::to_string(i) + ".bin\", 0, 4)");
    assemblygame::Program program;
    program.main = callscript::Assemble(statements);
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program);
    assemblygame::ExpectOrderlyEnd(run, false);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(childprogram::ReadText(folder / ("s" + std::to_string(i) + ".bin")), "ABCD") << i;
    for (const auto& f : left)
        EXPECT_EQ(std::filesystem::exists(folder / f.name), !f.removed) << f.name;
}

// Vertex buffers and surfaces as the runner installs them: three vertices
// of two floats, a 2 x 2 surface.
const std::vector<std::string> kVerticesAndSurface = {
    "vertex_format_begin()",
    "vertex_format_add_position()",
    "fm = vertex_format_end()",
    "v = vertex_create_buffer()",
    "vertex_begin(v, fm)",
    "vertex_position(v, 1, 2)",
    "vertex_position(v, 3, 4)",
    "vertex_position(v, 5, 6)",
    "vertex_end(v)",
    "s = surface_create(2, 2)",
};

TEST_F(BufferGame, VertexBuffersAndSurfacesCopyIntoBuffers) {
    std::vector<std::string> statements = kVerticesAndSurface;
    statements.insert(statements.end(), {
        "b = buffer_create_from_vertex_buffer(v, 1, 1)",
        "show buffer_get_size(b)",
        "show buffer_peek(b, 8, 8)",
        "show buffer_get_type(b)",
        // The run is cut at the last vertex.
        "e = buffer_create_from_vertex_buffer_ext(v, 0, 4, 1, 5)",
        "show buffer_get_size(e)",
        "show buffer_peek(e, 0, 8)",
        "show buffer_get_alignment(e)",
        // A grow buffer grows to the end of the copy, a wrap buffer wraps,
        // a fixed buffer takes what fits.
        "g = buffer_create(0, 1, 1)",
        "buffer_copy_from_vertex_buffer(v, 2, 1, g, 4)",
        "show buffer_get_size(g)",
        "show buffer_peek(g, 8, 8)",
        "w = buffer_create(8, 2, 1)",
        "buffer_copy_from_vertex_buffer(v, 0, 2, w, 4)",
        "show buffer_peek(w, 0, 8)",
        "show buffer_peek(w, 4, 8)",
        "f = buffer_create(4, 0, 1)",
        "buffer_copy_from_vertex_buffer(v, 0, 3, f, 0)",
        "show buffer_peek(f, 0, 8)",
        // Rows are appended from the offset; a row that does not fit in a
        // fixed buffer is dropped. (The null device these runs draw on keeps
        // no pixels: what the rows hold is the renderer's tests' to check.)
        "p = buffer_create(12, 0, 1)",
        "buffer_get_surface(p, s, 0)",
        "show buffer_tell(p)",
        // A grow buffer grows to twice its size or to the row's end.
        "r = buffer_create(4, 1, 1)",
        "buffer_get_surface(r, s, 2)",
        "show buffer_tell(r)",
        "show buffer_get_size(r)",
    });
    const assemblygame::Run run = RunStatements(statements);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run,
                              {"24", "3", "1", "16", "3", "4", "12", "6", "4", "3", "1", "8", "18", "20", "end"});
}

TEST_F(BufferGame, MisuseRaisesItsOwnMessage) {
    struct BufferError {
        const char* statement;
        const char* message;
    };
    const BufferError cases[] = {
        {"buffer_create(4, 1, 0)", "buffer_create: Illegal alignment size 0"},
        {"buffer_create(4, 1, 1025)", "buffer_create: Illegal alignment size 1025"},
        {"buffer_create(4, 5, 1)", "Unknown buffer type, should be one of buffer_fixed, buffer_grow, "
                                   "buffer_wrap, buffer_fast, buffer_vbuffer"},
        {"buffer_create(-1, 1, 1)", "buffer_create: Illegal size -1"},
        {"buffer_get_size(55)", "Illegal Buffer Index 55"},
        {"buffer_read(buffer_create(4, 0, 1), 12)",
         "Attempting to read from outside the buffer, returning 0"},
        // A wrap buffer without bytes refuses the read and does not hang.
        {"buffer_read(buffer_create(0, 2, 1), 1)", "Attempting to read from outside the buffer, returning 0"},
        {"buffer_copy(0, 0, 1, 0, 0)", "Source and Destination buffers can't be the same"},
        {"buffer_compress(77, 0, 1)", "Error in buffer_compress(): Illegal Buffer Index"},
        {"buffer_decompress(77)", "Illegal Buffer Index 77"},
    };
    for (const BufferError& c : cases) {
        SCOPED_TRACE(c.statement);
        const assemblygame::Run run =
            RunStatements({"b = buffer_create(1, 1, 1)", std::string("show ") + c.statement});
        assemblygame::ExpectOrderlyEnd(run, true);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("\nend\n"), std::string::npos) << run.output;
    }
    // What the renderer's vertex buffers and surfaces tell the buffer code.
    struct DrawnError {
        const char* setup;
        const char* statement;
        const char* message;
    };
    const DrawnError drawn[] = {
        {"e = vertex_create_buffer()", "buffer_create_from_vertex_buffer(e, 1, 1)",
         "buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer."},
        {"vertex_freeze(v)", "buffer_copy_from_vertex_buffer(v, 0, 1, buffer_create(1, 1, 1), 0)",
         "buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer."},
        {"b = buffer_create(1, 1, 1)", "buffer_get_surface(b, 5, 0)", "surface does not exist 5"},
    };
    for (const DrawnError& c : drawn) {
        SCOPED_TRACE(c.statement);
        std::vector<std::string> statements = kVerticesAndSurface;
        statements.push_back(c.setup);
        statements.push_back(std::string("show ") + c.statement);
        const assemblygame::Run run = RunStatements(statements);
        assemblygame::ExpectOrderlyEnd(run, true);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("\nend\n"), std::string::npos) << run.output;
    }
}

} // namespace
