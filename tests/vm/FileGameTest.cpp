// Files, ini files, JSON and CSV as a game's data file reaches them: short
// games of built-in calls built by the databuild tool and run by the
// shipped runner, in a save area of the test's own.

#include "support/AsmText.h"
#include "support/AssemblyGame.h"
#include "support/CallScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const char kIni[] = "top=1\n[a]\nx = 1 ; comment\ny=\"q;uoted\" more words\nz=\n[b]\nw=2\nlast=";

class FileGame : public ::testing::Test {
protected:
    assemblygame::Run RunStatements(std::vector<std::string> statements) {
        return callscript::RunStatements(dir.Path(), std::move(statements));
    }

    assemblygame::GameDirectory dir{"file-game"};
};

TEST_F(FileGame, TextIniJsonNamesAndCsvAsAGameMeetsThem) {
    std::filesystem::create_directories(dir.Path() / "save" / "BytecodeGame");
    std::ofstream(dir.Path() / "save" / "BytecodeGame" / "in.txt", std::ios::binary) << "abc\r\ndef";
    std::ofstream(dir.Path() / "save" / "BytecodeGame" / "a.ini", std::ios::binary) << kIni;
    std::ofstream(dir.Path() / "save" / "BytecodeGame" / "c.csv", std::ios::binary)
        << "a,b,c\n1,\"x,\"\"y\"\n";
    const assemblygame::Run run = RunStatements({
        "f = file_text_open_read(\"in.txt\")",
        "show file_text_read_string(f)",
        "show file_text_eoln(f)",
        "show string_length(file_text_readln(f))",
        "show file_text_read_string(f)",
        "show file_text_eof(f)",
        "show string_length(file_text_readln(f))",
        "file_text_close(f)",
        "ini_open(\"a.ini\")",
        "show ini_read_string(\"a\", \"x\", \"d\")",
        "show ini_read_string(\"a\", \"y\", \"d\")",
        "show ini_read_string(\"a\", \"z\", \"d\")",
        "show ini_read_string(\"b\", \"last\", \"d\")",
        "show ini_read_string(\"\", \"top\", \"d\")",
        "show ini_read_string(\"a\", \"missing\", 2.5)",
        "show ini_close()",
        "show ini_close()",
        "m = json_decode(\"word\")",
        "show ds_map_find_value(m, \"default\")",
        "m = json_decode(\"[1,2]\")",
        "show ds_map_is_list(m, \"default\")",
        "m = json_decode(5)",
        "show ds_map_find_value(m, \"default\")",
        "m = json_decode(\"{ bad }\")",
        "show ds_map_find_value(m, \"default\")",
        "e = ds_map_create()",
        "ds_map_add(e, \"r\", 5)",
        "show json_encode(e)",
        "show json_stringify(9007199254740993l)",
        "show typeof(json_parse(json_stringify(9007199254740993l)))",
        "show json_stringify(100l)",
        "show filename_change_ext(\"a.txt\", \".png\")",
        "show filename_change_ext(\"a.txt\", \"png\")",
        "show filename_change_ext(\"a\", \"png\")",
        "show filename_ext(\"dir.d/file\")",
        "show parameter_string(parameter_count())",
        "g = load_csv(\"c.csv\")",
        "show ds_grid_width(g)",
        "show ds_grid_height(g)",
        "show ds_grid_get(g, 1, 1)",
        "show typeof(ds_grid_get(g, 0, 1))",
        "show ds_grid_get(g, 2, 1)",
        "show http_get(\"ftp://example.com/\")",
        "show http_post_string(\"example.com\", \"b\")",
        "show http_get_file(\"file:///etc/passwd\", \"f.txt\")",
        "show http_request(\"ws://example.com/\", \"GET\", -1, \"\")",
        "show http_get_request_crossorigin()",
        "show http_set_request_crossorigin(\"use-credentials\")",
    });
    assemblygame::ExpectOrderlyEnd(run, false);
    // abc, CR LF, def: the line end is read as one line of two characters.
    assemblygame::ExpectLines(run, {"abc", "1", "2", "def", "1", "0"});
    // z= ends its line: dropped; last= ends the text: the empty value. Keys
    // before the first section are not read; ini_close gives the text as
    // written, sections and keys newest first (the console shows its line
    // ends as line feeds).
    assemblygame::ExpectLines(run, {"q;uoted", "d", "", "d", "2.50", "[b]", "last=\"\"", "w=\"2\"", "[a]",
                                    "y=\"q;uoted\"", "x=\"1\"", "", ""});
    assemblygame::ExpectLines(run, {"word", "1", "5.00", "{ bad }", "{ \"r\": 5.0 }",
                                    "\"@i64@20000000000001$i64$\"", "int64", "100", "a.png", "apng", "a.png",
                                    ".d/file", ""});
    // The file's last line feed makes a third row; cell (2, 1) keeps its 0.
    assemblygame::ExpectLines(run, {"3", "3", "x,\"y", "string", "0", "-1", "-1", "-1", "-1", "", "undefined", "end"});
    // Nothing was written: the ini was read only.
    EXPECT_EQ(childprogram::ReadText(dir.Path() / "save" / "BytecodeGame" / "a.ini"), kIni);
}

// The null json_parse reads is a null pointer value: written out again it
// is null, in json_stringify and in json_encode alike, so a reply passed
// on keeps its nulls. A pointer that is not null is written as its address.
TEST_F(FileGame, ParsedNullsAreWrittenAsNullAndOtherPointersAsTheirAddress) {
    const assemblygame::Run run = RunStatements({
        "show json_stringify(json_parse(\"[1, null]\"))",
        "show json_stringify(json_parse(json_stringify(json_parse(\"[null]\"))))",
        "show json_stringify(builtin.pointer_null)",
        "m = ds_map_create()",
        "ds_map_add(m, \"a\", array_get(json_parse(\"[null]\"), 0))",
        "show json_encode(m)",
        "show json_stringify(ptr(305419896))",
    });
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(
        run, {"[ 1.0, null ]", "[ null ]", "null", "{ \"a\": null }", "\"0000000012345678\"", "end"});
}

// A map key's text may come from the game's own toString, which can destroy
// the map being written (here, or the map it is nested in): json_encode
// writes the entries the map held when it was called, and the game goes on
// with the map gone.
TEST_F(FileGame, JsonEncodeOfAMapDestroyedByItsKeysToString) {
    const struct {
        const char* name;
        std::vector<std::string> fill;
        std::vector<std::string> read; // from the text read back as map d
        std::vector<std::string> lines;
    } cases[] = {
        {"the map itself",
         {"ds_map_add(global.m, s, 1)", "ds_map_add(global.m, \"after\", 2)"},
         {"show ds_map_size(d)", "show ds_map_find_value(d, \"K\")", "show ds_map_find_value(d, \"after\")"},
         {"2", "1", "2"}},
        {"the map holding it",
         {"inner = ds_map_create()", "ds_map_add(inner, s, 1)", "ds_map_add(inner, \"b\", 4)",
          "ds_map_add_map(global.m, \"in\", inner)", "ds_map_add(global.m, \"z\", 3)"},
         {"show ds_map_size(d)", "show ds_map_find_value(d, \"z\")", "i = ds_map_find_value(d, \"in\")",
          "show ds_map_size(i)", "show ds_map_find_value(i, \"K\")", "show ds_map_find_value(i, \"b\")"},
         {"2", "3", "2", "1", "4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> statements = {"global.m = ds_map_create()", "s = json_parse(\"{}\")",
                                               "variable_struct_set(s, \"toString\", method(-1i, 100000))"};
        statements.insert(statements.end(), c.fill.begin(), c.fill.end());
        statements.insert(statements.end(), {"t = json_encode(global.m)", "show \"encoded\"",
                                             "show ds_exists(global.m, 1)", "d = json_decode(t)"});
        statements.insert(statements.end(), c.read.begin(), c.read.end());
        statements.push_back("show \"end\"");
        assemblygame::Program program;
        program.main = callscript::Assemble(statements);
        program.scripts = {{"key_text", callscript::Statements({"ds_map_destroy(global.m)"}) +
                                            "    push.s \"K\"\n    conv.s.v\n    ret.v\n"}};
        const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program);
        assemblygame::ExpectOrderlyEnd(run, false);
        std::vector<std::string> lines = {"encoded", "0"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        lines.push_back("end");
        assemblygame::ExpectLines(run, lines);
    }
}

// A save to a path the sandbox refuses says the refusal once, where the
// path was resolved, and then names the file it could not write; the game
// goes on.
TEST_F(FileGame, ASaveToARefusedPathSaysTheRefusalOnceAndNamesTheFile) {
    const std::string folder = "/nonexistent-" + std::to_string(::getpid());
    const struct {
        const char* saver;
        std::string call; // with FILE for the path
    } cases[] = {
        {"buffer_save", "buffer_save(b, FILE)"},
        {"buffer_save_ext", "buffer_save_ext(b, FILE, 0, 4)"},
        {"ds_map_secure_save", "ds_map_secure_save(ds_map_create(), FILE)"},
        {"game_save", "game_save(FILE)"},
    };
    std::vector<std::string> statements = {"b = buffer_create(4, 1, 1)"};
    for (const auto& c : cases) {
        std::string call = c.call;
        call.replace(call.find("FILE"), 4, "\"" + folder + "/" + c.saver + ".bin\"");
        statements.push_back(call);
        statements.push_back(std::string("show \"after ") + c.saver + "\"");
    }
    const assemblygame::Run run = RunStatements(statements);
    assemblygame::ExpectOrderlyEnd(run, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saver);
        const std::string file = folder + "/" + c.saver + ".bin";
        const std::string refusal = "Error! not allowing file operation with filename '" + file + "'.";
        EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), refusal), 1) << run.output;
        assemblygame::ExpectLines(run, {refusal, std::string(c.saver) + ": unable to write file " + file,
                                        std::string("after ") + c.saver});
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// A grid is as wide as the first line and as tall as the file has lines, so
// a line of commas and then line feeds would ask for the square of the file's
// length: such a file answers -1 and the game goes on, while a file that
// holds its cells loads at any size.
TEST_F(FileGame, CsvFilesAskingForAGridOutOfProportionAreRefused) {
    const std::filesystem::path save = dir.Path() / "save" / "BytecodeGame";
    std::filesystem::create_directories(save);
    auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(save / name, std::ios::binary) << bytes;
    };
    auto commasThenLineFeeds = [](size_t n) { return std::string(n, ',') + std::string(n, '\n'); };
    // 1501 x 1501 cells from 3 KB; 12001 x 12001, past every container's
    // limit, from 24 KB; 11586 x 11586, past the limit, from 8.4 MB.
    write("square.csv", commasThenLineFeeds(1500));
    write("limit.csv", commasThenLineFeeds(12000));
    std::string full(11585, ',');
    for (int line = 1; line < 11586; ++line)
        full += "\n" + std::string(725, 'x');
    write("full.csv", full);
    // 2048 x 1024 cells from 133 KB: above the cells any file may have, and
    // in proportion to its bytes.
    std::string dense(2047, ',');
    for (int line = 1; line < 1024; ++line)
        dense += "\n" + std::string(127, 'x');
    write("dense.csv", dense);

    const assemblygame::Run run = RunStatements({
        "show load_csv(\"square.csv\")",
        "show load_csv(\"limit.csv\")",
        "show load_csv(\"full.csv\")",
        "g = load_csv(\"dense.csv\")",
        "show g",
        "show ds_grid_width(g)",
        "show ds_grid_height(g)",
        "show ds_grid_get(g, 0, 1023)",
    });
    assemblygame::ExpectOrderlyEnd(run, false);
    auto refused = [](const char* name, int side, size_t bytes) {
        return "load_csv: " + std::string(name) + " would make a grid of " + std::to_string(side) + " x " +
               std::to_string(side) + " cells from " + std::to_string(bytes) + " bytes; not loaded";
    };
    assemblygame::ExpectLines(run,
                              {refused("square.csv", 1501, 3000), "-1", refused("limit.csv", 12001, 24000),
                               "-1", refused("full.csv", 11586, full.size()), "-1", "0", "2048", "1024",
                               std::string(127, 'x'), "end"});
}

// Writing text and binary files, then renaming, copying, deleting and
// finding them, as a game does: nothing reaches the disk before the close,
// line feeds become carriage return + line feed, shipped files are never
// changed.
TEST_F(FileGame, WritingFilesAndTheFileSystemBuiltins) {
    namespace fs = std::filesystem;
    const fs::path save = dir.Path() / "save" / "BytecodeGame";
    fs::create_directories(save / "dir.f");
    auto write = [](const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    };
    write(dir.Path() / "shipped.txt", "ship");
    write(dir.Path() / "bom.txt", "\xEF\xBB\xBFhi");
    write(dir.Path() / "a.f", "bundle");
    write(dir.Path() / "b.f", "bundle");
    write(save / "a.f", "saved");
    write(save / "ro.f", "saved");
    fs::permissions(save / "ro.f", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const assemblygame::Run run = RunStatements({
        "f = file_text_open_write(\"out.txt\")",
        "file_text_write_string(f, \"a\\nb\")",
        "file_text_write_string(f, string_insert(chr(13), \"x\\ny\", 2))",
        "file_text_write_string(f, \"\\nz\")",
        "file_text_write_real(f, 1.5)",
        "file_text_writeln(f)",
        "show file_exists(\"out.txt\")",
        "file_text_close(f)",
        "show file_exists(\"out.txt\")",
        "n = file_text_open_write(\"num.txt\")",
        "file_text_write_real(n, 1.5)",
        "file_text_write_real(n, 25)",
        "file_text_close(n)",
        "n = file_text_open_read(\"num.txt\")",
        "show file_text_read_real(n)",
        "show file_text_read_real(n)",
        "file_text_close(n)",
        "p = file_text_open_append(\"shipped.txt\")",
        "file_text_write_string(p, \"+\")",
        "file_text_close(p)",
        "p = file_text_open_read(\"shipped.txt\")",
        "show file_text_read_string(p)",
        "file_text_close(p)",
        "t = file_text_open_read(\"bom.txt\")",
        "show file_text_read_string(t)",
        "file_text_close(t)",
        "t = file_bin_open(\"bom.txt\", 0)",
        "show file_bin_read_byte(t)",
        "file_bin_close(t)",
        "b = file_bin_open(\"bin.dat\", 1)",
        "file_bin_write_byte(b, 300)",
        "file_bin_write_byte(b, 7)",
        "show file_bin_position(b)",
        "show file_bin_size(b)",
        "show file_exists(\"bin.dat\")",
        "file_bin_seek(b, -3)",
        "show file_bin_position(b)",
        "file_bin_close(b)",
        "b = file_bin_open(\"bin.dat\", 0)",
        "file_bin_write_byte(b, 9)",
        "show file_bin_read_byte(b)",
        "file_bin_close(b)",
        "b = file_bin_open(\"bin2.dat\", 1)",
        "file_bin_write_byte(b, 44)",
        "file_bin_write_byte(b, 7)",
        "file_bin_close(b)",
        "b = file_bin_open(\"bin2.dat\", 2)",
        "file_bin_seek(b, 1)",
        "file_bin_write_byte(b, 8)",
        "file_bin_seek(b, 4)",
        "file_bin_write_byte(b, 1)",
        "show file_bin_size(b)",
        "file_bin_close(b)",
        "b = file_bin_open(\"rw.dat\", 1)",
        "file_bin_write_byte(b, 5)",
        "file_bin_rewrite(b)",
        "show file_bin_size(b)",
        "file_bin_write_byte(b, 6)",
        "file_bin_close(b)",
        "show file_rename(\"out.txt\", \"moved.txt\")",
        "show file_exists(\"out.txt\")",
        "show file_rename(\"bom.txt\", \"bom2.txt\")",
        "show file_delete(\"bom.txt\")",
        "show file_delete(\"num.txt\")",
        "show file_copy(\"bom.txt\", \"deep/er/copy.txt\")",
        "show file_copy(\"missing.txt\", \"x.txt\")",
        "show directory_create(\"d1/d2/d3\")",
        "show directory_exists(\"d1/d2\")",
        "show file_find_first(\"*.f\", 0)",
        "show file_find_next()",
        "show file_find_next()",
        "show file_find_next()",
        "file_find_close()",
        "show file_find_first(\"*.f\", 16)",
        "show file_find_next()",
        "show file_find_next()",
        "show file_find_next()",
        "show file_find_first(\"*.f\", 1)",
        "show file_find_next()",
        "file_find_close()",
        "show file_attributes(\"ro.f\", 0)",
        "show filename_path(\"a.f\")",
        "ini_open(\"w.ini\")",
        "ini_write_real(\"s\", \"r\", 1.5)",
        "ini_write_string(\"SYSTEM_COMMAND\", \"INI_FILE_FLUSH\", \"NOW\")",
        "show file_exists(\"w.ini\")",
        "ini_write_string(\"s\", \"k\", \"v\")",
        "show ini_read_string(\"s\", \"r\", \"\")",
        "show ini_section_exists(\"SYSTEM_COMMAND\")",
        "ini_close()",
    });
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(
        run, {"0",   "1",   "1.50", "25", "ship+",     "hi", "239",      "2", "2",
              "0",   "0",   "44",   "5",  "0",         "1",  "0",        "undefined",
              "0",   "1",   "0",    "Unable to open source file missing.txt", "-1", "1", "1",
              "a.f", "ro.f", "b.f", "",   "a.f",       "dir.f", "ro.f",  "b.f", "ro.f",
              "",    "33",  save.string() + "/", "1", "1.500000", "0", "end"});
    EXPECT_EQ(childprogram::ReadText(save / "moved.txt"), "a\r\nbx\r\ny\r\nz1.5 \r\n");
    EXPECT_FALSE(fs::exists(save / "num.txt"));
    EXPECT_EQ(childprogram::ReadText(save / "shipped.txt"), "ship+");
    EXPECT_EQ(childprogram::ReadText(dir.Path() / "shipped.txt"), "ship");
    EXPECT_EQ(childprogram::ReadText(dir.Path() / "bom.txt"), "\xEF\xBB\xBFhi");
    EXPECT_FALSE(fs::exists(save / "bom2.txt"));
    EXPECT_EQ(childprogram::ReadText(save / "deep" / "er" / "copy.txt"), "\xEF\xBB\xBFhi");
    EXPECT_EQ(childprogram::ReadText(save / "bin.dat"), std::string("\x2C\x07", 2));
    EXPECT_EQ(childprogram::ReadText(save / "bin2.dat"), std::string("\x2C\x08\x00\x00\x01", 5));
    EXPECT_EQ(childprogram::ReadText(save / "rw.dat"), "\x06");
    EXPECT_TRUE(fs::is_directory(save / "d1" / "d2" / "d3"));
    // Newest first, every value quoted, lines ended by carriage return + line feed.
    EXPECT_EQ(childprogram::ReadText(save / "w.ini"), "[s]\r\nk=\"v\"\r\nr=\"1.500000\"\r\n");
}

// A game whose options turn the sandbox off writes where it names: a text
// file and a saved game outside the game's folder (a path inside it is
// taken to the save area) and the save area land in folders made for them,
// and read back.
TEST_F(FileGame, WithTheSandboxOffFilesAreWrittenInFoldersMadeForThem) {
    namespace fs = std::filesystem;
    const fs::path outside = dir.Path().string() + "-outside";
    struct Removed {
        fs::path path;
        ~Removed() { fs::remove_all(path); }
    } removed{outside};
    const std::string text = (outside / "a" / "b.txt").string();
    const std::string saved = (outside / "c" / "d.sav").string();
    assemblygame::RunOptions options;
    options.chunks = R"({"id": "OPTN", "flags": 268435456},)";
    const assemblygame::Run run = callscript::RunStatements(dir.Path(),
                                                            {"f = file_text_open_write(\"" + text + "\")",
                                                             "file_text_write_string(f, \"hi\")",
                                                             "file_text_close(f)",
                                                             "g = file_text_open_read(\"" + text + "\")",
                                                             "show file_text_read_string(g)",
                                                             "file_text_close(g)",
                                                             "game_save(\"" + saved + "\")",
                                                             "show file_exists(\"" + saved + "\")"},
                                                            options);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"hi", "1", "end"});
    EXPECT_EQ(childprogram::ReadText(text), "hi") << run.output;
    EXPECT_TRUE(fs::is_regular_file(saved)) << run.output;
}

// Search masks know '*' and '?' only: brackets are characters of a name.
TEST_F(FileGame, SearchMasksTakeBracketsAsPlainCharacters) {
    namespace fs = std::filesystem;
    const fs::path save = dir.Path() / "save" / "BytecodeGame";
    fs::create_directories(save);
    for (const char* name : {"a1.txt", "a[1].txt", "ab.dat"})
        std::ofstream(save / name) << "x";
    const assemblygame::Run run = RunStatements({
        "show file_find_first(\"a[1].txt\", 0)",
        "show file_find_next()",
        "file_find_close()",
        "show file_find_first(\"a[!1].dat\", 0)",
        "file_find_close()",
        "show file_find_first(\"?[1]*\", 0)",
        "file_find_close()",
        "show file_find_first(\"a?.t?t\", 0)",
        "show file_find_next()",
        "file_find_close()",
        "show file_find_first(\"*.dat*\", 0)",
        "file_find_close()",
    });
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"a[1].txt", "", "", "a[1].txt", "a1.txt", "", "ab.dat", "end"});
}

TEST_F(FileGame, ALargeObjectOfSimilarKeysParsesInTimeAlongItsText) {
    // 16,384 members, 1.5 MB: keys "k" and the index padded to 83 digits,
    // which differ only in their last bytes. Their slots once clustered, and
    // parsing this text took some 14 s of this build's processor time.
    std::string text = "{";
    std::string last;
    for (int i = 0; i < 16384; ++i) {
        const std::string digits = std::to_string(i);
        last = "k" + std::string(83 - digits.size(), '0') + digits;
        text += (i ? ",\"" : "\"") + last + "\":" + digits;
    }
    text += "}";
    std::filesystem::create_directories(dir.Path() / "save" / "BytecodeGame");
    std::ofstream(dir.Path() / "save" / "BytecodeGame" / "large.json", std::ios::binary) << text;
    const assemblygame::Run run = RunStatements({
        "f = file_text_open_read(\"large.json\")",
        "s = file_text_read_string(f)",
        "file_text_close(f)",
        "o = json_parse(s)",
        "show variable_struct_names_count(o)",
        "show variable_struct_get(o, \"" + last + "\")",
    });
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"16384", "16383", "end"});
    // The whole run, start-up included, with room for a slow machine.
    EXPECT_LT(run.cpuSeconds, 5.0) << run.output;
}

// A parsed reply cannot use up the variable-name table. A text of 450,001
// new member names parses; once it is dropped and collected, another of
// 450,000 more is refused as a parse error the game catches, and the game's
// own code still makes a name. Before, that second parse ended the game at
// the table's limit (a catch got "Unable to add variable", the game's next
// new name failed the same way). And an error met once the game's own code
// has filled the table still shows its text: its struct's member names are
// made at start-up, where the report was empty.
TEST_F(FileGame, AParsedReplyCannotUseUpTheNameTableAndAFullTableStillShowsErrors) {
    using namespace asmtext;
    const std::filesystem::path area = dir.Path() / "save" / "BytecodeGame";
    std::filesystem::create_directories(area);
    auto object = [&](const char* file, const std::string& prefix, int count) {
        std::string text = "{";
        for (int i = 0; i < count; ++i)
            text += (i ? ",\"" : "\"") + prefix + std::to_string(i) + "\":" + std::to_string(i % 10);
        std::ofstream(area / file, std::ios::binary) << text << "}";
    };
    object("first.json", "a", 450001);
    object("second.json", "b", 450000);
    auto readText = [](const char* file, const char* into) {
        return Call("file_text_open_read", {Text(file)}) + "    pop.v.v self.f\n" +
               Call("file_text_read_string", {"    push.v self.f\n"}) + "    pop.v.v self." + into + "\n" +
               Discard(Call("file_text_close", {"    push.v self.f\n"}));
    };
    auto show = [](const std::string& value) { return Discard(Call("show_debug_message", {value})); };
    const std::string parseFirst =
        readText("first.json", "a") + Call("json_parse", {"    push.v self.a\n"}) + "    pop.v.v self.o\n" +
        show(Call("variable_struct_names_count", {"    push.v self.o\n"}));
    struct Case {
        const char* name;
        std::string code;
        std::vector<std::string> lines;
    };
    const std::string refused = "JSON parse error: the text's members need more new variable names than the ";
    const Case cases[] = {
        {"a second reply",
         parseFirst + "    push.i.e 0\n    conv.i.v\n    pop.v.v self.o\n" + Discard(Call("gc_collect")) +
             readText("second.json", "b") +
             "    push.i.e -1\n    conv.i.v\n    push.i.e @caught\n    conv.i.v\n    call.i @@try_hook@@ 2\n"
             "    popz.v\n" +
             Discard(Call("json_parse", {"    push.v self.b\n"})) + show(Text("parsed")) +
             "    call.i @@try_unhook@@ 0\n    popz.v\n    b after\ncaught:\n    pop.v.v local.e\n"
             "    call.i @@try_unhook@@ 0\n    popz.v\n"
             "    push.v local.e\n    push.i.e -9\n    push.v stack.message\n"
             "    call.i show_debug_message 1\n    popz.v\n    call.i @@finish_catch@@ 0\n    popz.v\nafter:\n" +
             Call("json_parse", {Text("{}")}) + "    pop.v.v self.s\n" +
             Discard(Call("variable_struct_set", {"    push.v self.s\n", Text("fresh_name"), Real("5")})) +
             show(Call("variable_struct_get", {"    push.v self.s\n", Text("fresh_name")})) +
             // Uncaught, the refusal is the report's text.
             Discard(Call("json_parse", {"    push.v self.b\n"})) + show(Text("not reached")),
         {"450001", refused, "5"}},
        {"the game's own names",
         parseFirst + Call("json_parse", {Text("{}")}) + "    pop.v.v self.s\n" +
             "    push.i.e 0\n    conv.i.v\n    pop.v.v self.i\nmore:\n" +
             Discard(Call("variable_struct_set", {"    push.v self.s\n",
                                                  Join(Text("n"), Call("string", {"    push.v self.i\n"})),
                                                  "    push.v self.i\n"})) +
             "    push.v self.i\n    push.i.e 1\n    conv.i.v\n    add.v.v\n    pop.v.v self.i\n    b more\n",
         {"450001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        assemblygame::Program program;
        program.main = c.code + "    exit.i\n";
        const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program);
        // Each game ends at the error nothing caught, with its text shown.
        assemblygame::ExpectOrderlyEnd(run, true);
        for (const std::string& line : c.lines) {
            bool shown = false;
            for (const std::string& output : run.lines)
                shown = shown || output.rfind(line, 0) == 0;
            EXPECT_TRUE(shown) << line << "\n" << run.output.substr(0, 6000);
        }
        const std::string reported = c.lines.size() > 1 ? refused : "Unable to add variable n";
        const size_t report = run.output.find("ERROR in");
        ASSERT_NE(report, std::string::npos) << run.output.substr(0, 6000);
        EXPECT_NE(run.output.find(reported, report), std::string::npos) << run.output.substr(report, 3000);
        EXPECT_EQ(run.output.find("not reached"), std::string::npos);
        EXPECT_EQ(run.output.find("parsed\n"), std::string::npos);
    }
}

} // namespace
