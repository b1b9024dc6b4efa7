// Files, ini files, JSON and CSV as a game's data file reaches them: short
// games of built-in calls built by the databuild tool and run by the
// shipped runner, in a save area of the test's own.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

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
    assemblygame::ExpectLines(run, {"3", "3", "x,\"y", "string", "0", "-1", "end"});
    // Nothing was written: the ini was read only.
    EXPECT_EQ(childprogram::ReadText(dir.Path() / "save" / "BytecodeGame" / "a.ini"), kIni);
}

} // namespace
