// The built-in variables as a game's data file reaches them through the
// shipped runner: the accessors and routing the runner installs at start-up,
// not a table a unit test builds. Each program ends on a refused write.

#include "support/GameBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using BuiltinVariableGame = vmgame::GameFixture;

TEST_F(BuiltinVariableGame, VariablesConvertRouteAndRefuseAsTheTableSays) {
    struct Case {
        const char* program;
        std::vector<std::string> lines;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"builtin_vars",
         {
             // direction = -90, 450, 720
             "270",
             "90",
             "0",
             // speed = 4 at direction 0: hspeed, vspeed
             "4",
             "0",
             // direction = 90: hspeed, vspeed
             "0",
             "-4",
             // x = 0.1 is kept in single precision: x * 1e10
             "1000000014.90",
             // visible = 0.5 rounds to 0; -1 sets it
             "0",
             "1",
             // alarm[12] is alarm[0]; alarm[3] = 2.9 stores 2
             "9",
             "2",
             // no sequence drives the instance
             "undefined",
             // score = 2.5, 3.5 round halves to even; health keeps 0.4
             "2",
             "4",
             "0.40",
             // transition_kind = 3 says on the log that it is set to 0;
             // transition_steps ignores writes; room_persistent = 1 sets the
             // flag and 0.5 clears it
             "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn "
             "SV_TransitionKind() .",
             "0",
             "0",
             "1",
             "0",
             // view_xport[8] = 10.5 and [-1] = 11.5 both reach view 0
             "10",
             "12",
             // font_texture_page_size before and after 2048.7
             "1024",
             "2048",
             // webgl_enabled; display_aa, the sum of the sample counts the
             // device supports (2 and 4 on the headless device); async_load
             // outside an asynchronous event
             "1",
             "6",
             "-1",
             // error_occurred = 0.5 sets the flag
             "1",
         },
         "unable to set built in variable fps"},
        {"builtin_path_phy",
         {
             // path_index, timeline_index, timeline_speed without a record
             "-1",
             "-1",
             "-1",
             // after path_speed = 2: timeline_speed, path_scale, timeline_position
             "1",
             "0",
             "0",
             // path_position = 1.5, -0.2
             "1",
             "0",
             // timeline_index = 2.5, 3.5
             "2",
             "4",
             // timeline_index, then path_endaction = 2.50000001, 3.49999999:
             // single precision makes them 2.5 and 3.5 before the rounding
             "2",
             "4",
             "2",
             "4",
             // timeline_running = 1, 0.5, 0.6
             "1",
             "0",
             "1",
             // phy_rotation, phy_speed without a body
             "undefined",
             "undefined",
         },
         "Can not set any physics properties as physics has not been in this room."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const Run run = BuildAndRun(c.program);
        ExpectLines(run, c.lines);
        EXPECT_NE(run.output.find(c.error), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("not reached"), std::string::npos) << run.output;
        ExpectOrderlyEnd(run, true);
    }
}

// A background of 24 x 12: width and height differ, so a swapped pair or a
// reader that always answers 0 shows.
TEST_F(BuiltinVariableGame, BackgroundSlotsReadTheSizeOfTheBackgroundTheyName) {
    std::string pixels;
    for (int i = 0; i < 24 * 12; ++i)
        pixels += i ? ", 1" : "1";
    vmgame::RunOptions options;
    options.chunks = R"({"id": "TPAG", "entries": [{"page": 0, "sourceWidth": 24, "sourceHeight": 12}]},
  {"id": "TXTR", "pages": [{"raw": {"width": 24, "height": 12, "pixels": [)" +
                     pixels + R"(]}}]},
  {"id": "BGND", "backgrounds": [{"name": "bg", "pageEntry": 0}]},)";
    const Run run = BuildAndRun("builtin_backgrounds", options);
    ExpectLines(run, {
                         // slot 2 names bg
                         "24",
                         "12",
                         // slot 9 is slot 0, which names none
                         "0",
                         "0",
                         // slot 0 names bg: read at 9 and at -3
                         "24",
                         "12",
                         // slot 1 names background 5, which is none
                         "0",
                         "0",
                     });
    EXPECT_NE(run.output.find("unable to set built in variable background_width"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("not reached"), std::string::npos) << run.output;
    ExpectOrderlyEnd(run, true);
}

TEST_F(BuiltinVariableGame, ARoomThatDoesNotExistLetsTheGameGoOnWhenTheErrorIsCaught) {
    const Run run = BuildAndRun("builtin_room_caught");
    ExpectLines(run, {"Unexisting room number: 99", "after"});
    // Both frames step the same room.
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "step"), 2) << run.output;
    ExpectOrderlyEnd(run, false);
}

} // namespace
