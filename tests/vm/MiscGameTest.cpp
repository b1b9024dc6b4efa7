// The miscellaneous, date and variable built-ins as a game's data file
// reaches them: short games of built-in calls built by the databuild tool
// and run by the shipped runner, what they print checked line by line.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class MiscGame : public ::testing::Test {
protected:
    assemblygame::Run RunStatements(std::vector<std::string> statements) {
        return callscript::RunStatements(dir.Path(), std::move(statements));
    }

    assemblygame::GameDirectory dir{"misc-game"};
};

TEST_F(MiscGame, DatesInUtcCountDaysFrom1899AndKeepTheirDefaultsBefore1970) {
    const assemblygame::Run run = RunStatements({
        "date_set_timezone(1)",
        // Half a second past midnight, 1 January 1970.
        "show string_format(date_create_datetime(1970, 1, 1, 0, 0, 0), 0, 12)",
        // 31 February normalises to 3 March.
        "d = date_inc_month(date_create_datetime(2023, 1, 31, 0, 0, 0), 1)",
        "show date_get_month(d)",
        "show date_get_day(d)",
        "show date_get_week(date_create_datetime(2023, 1, 6, 0, 0, 0))",
        "show date_get_week(date_create_datetime(2023, 1, 7, 0, 0, 0))",
        "show date_get_hour_of_year(date_create_datetime(2023, 1, 1, 5, 30, 0))",
        "show date_get_day_of_year(date_create_datetime(2023, 1, 1, 5, 30, 0))",
        "show date_valid_datetime(1969, 12, 31, 0, 0, 0)",
        "show date_valid_datetime(2000, 2, 29, 23, 59, 59)",
        "show date_valid_datetime(1900, 2, 29, 0, 0, 0)",
        "date_set_timezone(2)",
        "show date_get_timezone()",
        // Day 100 lies in 1900: nothing to break down.
        "show date_get_year(100)",
        "show date_days_in_year(100)",
        "show date_get_day_of_year(100)",
        "show date_datetime_string(100)",
        "show date_compare_date(1.9, 1.2)",
        "show date_compare_time(1.25, 2.5)",
        "date_set_timezone(0)",
        "show date_get_timezone()",
    });
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"25569.000005787038", "3", "3", "0", "1", "5", "1", "0", "1", "0", "1",
                                    "-1", "365", "0", "invalid time", "0", "-1", "0", "end"});
}

TEST_F(MiscGame, SpeedAlarmsCountsAndVariablesByName) {
    const assemblygame::Run run = RunStatements({
        // Microseconds per frame: 1000000 / 30 frames per second.
        "game_set_speed(30, 1)",
        "show game_get_speed(1)",
        "show string_format(game_get_speed(0), 0, 4)",
        "game_set_speed(0, 0)",
        "show game_get_speed(0)",
        "variable_global_set(\"gv\", 5)",
        "show variable_global_get(\"gv\")",
        "show variable_global_exists(\"gv\")",
        "show variable_global_exists(\"nothing_here\")",
        "show variable_global_get(\"x\")",
        "show variable_global_get(\"nothing_here\")",
        "show alarm_get(12)",
        "alarm_set(2, 7)",
        "show alarm_get(2)",
        "s = @@NewObject@@(\"a\", 2, \"b\", 3)",
        "show variable_struct_set_post(s, \"a\", 5)",
        "show variable_struct_get(s, \"a\")",
        "show variable_struct_set_pre(s, \"a\", 6)",
        "show variable_struct_names_count(s)",
        "variable_struct_remove(s, \"a\")",
        "show variable_struct_names_count(s)",
        "show variable_struct_get_names(s)",
        "show variable_struct_exists(s, \"a\")",
        "show variable_instance_names_count(-50)",
        // A bytecode game's built-in calls are frames of the call stack.
        "show debug_get_callstack()",
        "show debug_get_callstack(0)",
        // On the log console, whose lines may come before or after the
        // debug console's.
        "l = ds_list_create()",
        "debug_event(\"ResourceCountsPlease\")",
    });
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"30.00", "33333.3333", "0", "5", "1", "0", "undefined", "undefined", "-1",
                                    "7", "2", "5", "6", "2", "1", "[ \"b\" ]", "0", "-1",
                                    "[ \"debug_get_callstack\",0 ]", "[ 0 ]"});
    assemblygame::ExpectLines(run,
                              {"Resource Counts", "DS Lists: 1", "DS Maps: 0", "DS Queues: 0", "DS Grids: 0",
                               "DS Priority: 0", "DS Stacks: 0", "MP Grids: 0", "Instances: 6"});
}

// GIFs left open when the game ends are freed with their buffers; a
// frame too small to quantise is a runtime error.
TEST_F(MiscGame, GifsRecordSaveOnceAndAreFreedAtTheEnd) {
    const assemblygame::Run run = RunStatements({
        // Red gives the fixed palette's index 7 x 32: byte 11 of the file.
        "g = gif_open(64, 64, 255)",
        "b = gif_save_buffer(g)",
        "show buffer_peek(b, 11, 1)",
        "show gif_save(g, \"x.gif\")",
        "s = surface_create(16, 16)",
        "h = gif_open(16, 16)",
        "show gif_add_surface(h, s, 5, 0, 0, 0)",
        "show gif_add_surface(h, 99, 5)",
        "show gif_add_surface(77, s, 5)",
        "show gif_save(h, \"y.gif\")",
        "show gif_save(h, \"y.gif\")",
        "show file_exists(\"y.gif\")",
        "k = gif_open(16, 16)",
        "gif_add_surface(k, s, 5, 0, 0, 1)",
    });
    assemblygame::ExpectOrderlyEnd(run, true);
    assemblygame::ExpectLines(run, {"224", "-1", "0", "-1", "-1", "0", "-1", "1"});
    EXPECT_NE(run.output.find("Gif too small"), std::string::npos) << run.output;
    // Ended without the error: the open GIF is freed with the rest.
    const assemblygame::Run ended =
        RunStatements({"k = gif_open(16, 16)", "gif_add_surface(k, surface_create(16, 16), 5, 0, 0, 0)"});
    assemblygame::ExpectOrderlyEnd(ended, false);
}

TEST_F(MiscGame, MisuseRaisesItsOwnMessage) {
    struct MiscError {
        const char* statement;
        const char* message;
    };
    const MiscError cases[] = {
        {"external_define(\"lib\", \"f\", 0, 0, 5, 0, 0, 1, 0, 0)",
         "DLL functions with more than 4 arguments cannot have string arguments"},
        {"external_define(\"lib\", \"f\", 0, 0)", "Wrong number of arguments to external_define()"},
        {"external_define(\"lib\", \"f\", 0, 0, 2, 0)", "Wrong number of arguments to external_define()"},
        {"external_define(\"lib\", \"f\", 0, 0, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)",
         "DLL functions can have at most 16 arguments"},
        {"extension_get_string(\"ext\")", "extension_get_string() - should be passed two parameters"},
        {"game_set_speed(-1, 0)", "game_set_speed() - game time can't run backwards"},
        {"date_create_datetime(1969, 12, 31, 0, 0, 0)",
         "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect"},
    };
    for (const MiscError& c : cases) {
        SCOPED_TRACE(c.statement);
        const assemblygame::Run run = RunStatements({"date_set_timezone(1)", c.statement});
        assemblygame::ExpectOrderlyEnd(run, true);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("\nend\n"), std::string::npos) << run.output;
    }
}

} // namespace
