// The room and motion order as a game's data file meets it through the
// shipped runner: room errors a game catches, the next and previous room
// at the ends of an order that repeats a room, the end-of-path event before
// the step's move, activation by id across rooms, and the instances
// room_instance_add stores; the instances an object's iteration gives after
// changes in the step, the end of the instance ids, a parent index naming
// no object, and the other object's name in a collision's error report.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The statements when variable equals value (label names the skip).
std::string When(const std::string& variable, int value, const std::vector<std::string>& statements,
                 const std::string& label) {
    return "    push.v " + variable + "\n    push.i.e " + std::to_string(value) +
           "\n    conv.i.v\n    set.v.v eq\n    bf " + label + "\n" + callscript::Statements(statements) + label + ":\n";
}

// variable + 1 stored back.
std::string Increment(const std::string& variable) {
    return "    push.v " + variable + "\n    push.i.e 1\n    conv.i.v\n    add.v.v\n    pop.v.v " + variable +
           "\n";
}

// The statements in a try block whose catch shows the error's message.
std::string Caught(const std::vector<std::string>& statements, const std::string& label) {
    return "    push.i.e -1\n    conv.i.v\n    push.i.e @catch_" + label +
           "\n    conv.i.v\n    call.i @@try_hook@@ 2\n    popz.v\n" + callscript::Statements(statements) +
           "    call.i @@try_unhook@@ 0\n    popz.v\n    b done_" + label + "\ncatch_" + label +
           ":\n    pop.v.v local.e\n    push.v local.e\n    push.i.e -9\n    push.v stack.message\n"
           "    call.i show_debug_message 1\n    popz.v\ndone_" +
           label + ":\n";
}

struct CodeEntry {
    std::string name, assembly; // the assembly without its exit
};

// A game of these code entries (entry i is index i), the objects' and the
// rooms' JSON, the room order and chunks put before the objects.
std::string Manifest(const assemblygame::GameDirectory& dir, const std::vector<CodeEntry>& code,
                     const std::string& objects, const std::string& rooms, const std::string& order,
                     const std::string& chunks = "") {
    std::string entries;
    for (size_t i = 0; i < code.size(); ++i) {
        const std::string file = "code" + std::to_string(i) + ".asm";
        std::ofstream(dir.Path() / file) << code[i].assembly << "    exit.i\n";
        entries += std::string(i ? ",\n     " : "") + R"({"name": ")" + code[i].name + R"(", "assembly": ")" +
                   file + R"("})";
    }
    return R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "ordergame", "configName": "Default",
   "projectName": "OrderGame", "displayName": "Order Game", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": 0, "gameId": 9, "roomOrder": )" +
           order + R"(, "gameSpeed": 30},
  {"id": "SCPT", "scripts": []},
  {"id": "CODE", "layout": "new", "entries": [)" +
           entries + R"(]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
)" + chunks +
           R"(  {"id": "OBJT", "objects": [)" + objects + R"(]},
  {"id": "ROOM", "rooms": [)" +
           rooms + R"(]},
  {"id": "STRG"}
]})";
}

// A room of this name holding the instances given as JSON.
std::string Room(const std::string& name, const std::string& instances, bool persistent = false) {
    return R"({"name": ")" + name + R"(", "width": 64, "height": 64, "persistent": )" +
           (persistent ? "true" : "false") + R"(, "instances": [)" + instances + "]}";
}

std::vector<std::string> Following(const assemblygame::Run& run, const std::string& marker, size_t count) {
    std::vector<std::string> out;
    const auto at = std::find(run.lines.begin(), run.lines.end(), marker);
    for (auto it = at == run.lines.end() ? at : at + 1; it != run.lines.end() && out.size() < count; ++it)
        out.push_back(*it);
    return out;
}

// The line after each line equal to marker.
std::vector<std::string> AfterEach(const assemblygame::Run& run, const std::string& marker) {
    std::vector<std::string> out;
    for (size_t i = 0; i + 1 < run.lines.size(); ++i)
        if (run.lines[i] == marker) out.push_back(run.lines[i + 1]);
    return out;
}

// obj_main alone in its room with these create, end-of-path and end step
// events, and a path from x 10 to x 110 (path 0).
void WorldOrderPathGame(const assemblygame::GameDirectory& dir, const std::string& create, const std::string& ended,
                   const std::string& endStep) {
    assemblygame::Build(
        dir.Path(),
        Manifest(dir,
                 {{"qvl_Object_obj_main_Create_0", create},
                  {"qvl_Object_obj_main_Other_8", ended},
                  {"qvl_Object_obj_main_Step_2", endStep}},
                 R"({"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0},
                    {"type": 7, "subtype": 8, "code": 1}, {"type": 3, "subtype": 2, "code": 2}]})",
                 Room("rm_only", R"({"x": 0, "y": 0, "object": 0, "id": 100001})"), "[0]",
                 R"(  {"id": "PATH", "paths": [{"name": "pth_line", "points": [[10, 0], [110, 0]]}]},
)"));
}

class WorldOrderGame : public ::testing::Test {
protected:
    assemblygame::GameDirectory dir{"world-order-game"};
};

// Each room error in a try block of the only room's create event: the
// catch shows the report and the game goes on (its steps run, in the same
// room). Outside a try block the report ends the game before any step.
TEST_F(WorldOrderGame, ACaughtRoomErrorLetsTheGameGoOn) {
    struct Case {
        const char* statement;
        const char* report;
        bool caught;
    };
    const Case cases[] = {
        {"room_goto_next()", "Moving to next room after the last room.", true},
        {"room_goto_previous()", "Moving to previous room before the first room.", true},
        {"room_goto(99)", "Unexisting room number: 99", true},
        {"builtin.room = 99", "Unexisting room number: 99", true},
        {"room_goto(99)", "Unexisting room number: 99", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.statement) + (c.caught ? " caught" : " uncaught"));
        const std::string create = c.caught ? Caught({c.statement}, "e") + callscript::Statements({"show \"after\""})
                                            : callscript::Statements({c.statement, "show \"after\""});
        const std::string step = callscript::Statements({"show \"step\"", "show builtin.room"});
        assemblygame::Build(
            dir.Path(),
            Manifest(dir, {{"qvl_Object_obj_main_Create_0", create}, {"qvl_Object_obj_main_Step_0", step}},
                     R"({"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0},
                                        {"type": 3, "subtype": 0, "code": 1}]})",
                     Room("rm_only", R"({"x": 0, "y": 0, "object": 0, "id": 100001})"), "[0]"));
        const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=3"});
        if (c.caught) {
            assemblygame::ExpectOrderlyEnd(run, false);
            assemblygame::ExpectLines(run, {c.report, "after"});
            EXPECT_EQ(AfterEach(run, "step"), (std::vector<std::string>{"0", "0", "0"})) << run.output;
        } else {
            assemblygame::ExpectOrderlyEnd(run, true);
            EXPECT_NE(run.output.find(c.report), std::string::npos) << run.output;
            EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "after"), 0) << run.output;
            EXPECT_EQ(AfterEach(run, "step"), std::vector<std::string>{}) << run.output;
        }
    }
}

// A caught error leaves a room change asked for earlier in place: the game
// moves on to room 1 (before its first frame, as the first room's start
// asked for it), not to the missing room and not out.
TEST_F(WorldOrderGame, ACaughtRoomErrorKeepsAnEarlierRequest) {
    const std::string create = callscript::Statements({"room_goto(1)"}) + Caught({"room_goto(99)"}, "e");
    const std::string start = callscript::Statements({"show \"room start\"", "show builtin.room"});
    assemblygame::Build(
        dir.Path(),
        Manifest(dir, {{"qvl_Object_obj_main_Create_0", create}, {"qvl_Object_obj_main_Other_4", start}},
                 R"({"name": "obj_main", "persistent": true, "events": [
                                    {"type": 0, "subtype": 0, "code": 0}, {"type": 7, "subtype": 4, "code": 1}]})",
                 Room("rm_a", R"({"x": 0, "y": 0, "object": 0, "id": 100001})") + ", " + Room("rm_b", ""),
                 "[0, 1]"));
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=3"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"Unexisting room number: 99", "room start", "1"});
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "room start"), 1) << run.output;
}

// The order [0, 1, 3, 0] names room 0 first and last: it has neither a next
// nor a previous room, while rooms inside the order have both, and a room
// the order does not hold (2) has none.
TEST_F(WorldOrderGame, NextAndPreviousAtTheEndsOfAnOrderThatRepeatsARoom) {
    const std::string create = callscript::Statements({
        "show \"order\"",
        "show room_next(0)",
        "show room_previous(0)",
        "show room_next(1)",
        "show room_previous(1)",
        "show room_next(3)",
        "show room_previous(3)",
        "show room_next(2)",
        "show room_previous(2)",
        "show builtin.room_first",
        "show builtin.room_last",
        "show \"end\"",
    });
    assemblygame::Build(dir.Path(),
                        Manifest(dir, {{"qvl_Object_obj_main_Create_0", create}},
                                 R"({"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0}]})",
                                 Room("rm_0", R"({"x": 0, "y": 0, "object": 0, "id": 100001})") + ", " +
                                     Room("rm_1", "") + ", " + Room("rm_2", "") + ", " + Room("rm_3", ""),
                                 "[0, 1, 3, 0]"));
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=1"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"order", "-1", "-1", "3", "0", "0", "1", "-1", "-1", "0", "0", "end"});
}

// A path from x 10 to x 110 followed at 50 pixels a step ends in the second
// step; its end-of-path event sets hspeed 7, which the same step's move
// already takes: End Step sees 60, then 117, then 124.
TEST_F(WorldOrderGame, TheEndOfPathEventComesBeforeTheStepsMove) {
    const std::string create = callscript::Statements({"path_start(0, 50, 0, 1)"});
    const std::string ended = callscript::Statements({"show \"path end\"", "show builtin.x", "builtin.hspeed = 7"});
    const std::string endStep = callscript::Statements({"show \"end step\"", "show builtin.x"});
    WorldOrderPathGame(dir, create, ended, endStep);
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=3"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run,
                              {"end step", "60", "path end", "110", "end step", "117", "end step", "124"});
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "path end"), 1) << run.output;
}

// A path position or speed written as NaN: the position counts as 0 and
// the speed as none, so the instance neither raises its end-of-path event
// every step nor stands at a position that is no number.
TEST_F(WorldOrderGame, APathPositionOrSpeedOfNaNNeverEndsThePathEveryStep) {
    const struct {
        const char* name;
        std::vector<std::string> writes;
        int ends; // end-of-path events in eight steps
    } cases[] = {
        {"position", {"builtin.path_position = builtin.NaN", "builtin.path_positionprevious = builtin.NaN"}, 1},
        {"speed", {"builtin.path_speed = builtin.NaN"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> start = {"path_start(0, 25, 0, 1)"};
        start.insert(start.end(), c.writes.begin(), c.writes.end());
        const std::string ended = callscript::Statements({"show \"path end\""});
        const std::string endStep = callscript::Statements({"show \"end step\"", "show builtin.path_position"});
        WorldOrderPathGame(dir, callscript::Statements(start), ended, endStep);
        const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=8"});
        assemblygame::ExpectOrderlyEnd(run, false);
        EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "path end"), c.ends) << run.output;
        for (const std::string& position : AfterEach(run, "end step"))
            EXPECT_NE(position, "NaN") << run.output;
    }
}

// obj_sleeper (100002) is deactivated in the persistent room rm_a, which
// the game then leaves. Activating it by id from rm_b reaches no instance
// of the running room and changes nothing; back in rm_a it is still
// deactivated, and activating it there brings it back whole: counted,
// found and stepped.
TEST_F(WorldOrderGame, AnInstanceOfAnotherRoomIsNotActivatedFromHere) {
    const std::string create = callscript::Statements({"n = 0"});
    const std::string step =
        Increment("self.n") +
        When("self.n", 1, {"instance_deactivate_object(100002)", "room_goto(1)"}, "s1") +
        When("self.n", 2,
             {"instance_activate_object(100002)", "show \"in rm_b\"", "show instance_exists(100002)",
              "room_goto(0)"},
             "s2") +
        When("self.n", 3,
             {"show \"back\"", "show instance_exists(100002)", "show instance_number(1)",
              "instance_activate_object(100002)"},
             "s3") +
        When("self.n", 4, {"show \"activated\"", "show instance_exists(100002)", "show instance_number(1)"},
             "s4");
    const std::string sleeper = callscript::Statements({"show \"sleeper step\""});
    assemblygame::Build(dir.Path(), Manifest(dir,
                                             {{"qvl_Object_obj_ctl_Create_0", create},
                                              {"qvl_Object_obj_ctl_Step_0", step},
                                              {"qvl_Object_obj_sleeper_Step_0", sleeper}},
                                             R"({"name": "obj_ctl", "persistent": true, "events": [
                                    {"type": 0, "subtype": 0, "code": 0}, {"type": 3, "subtype": 0, "code": 1}]},
                                    {"name": "obj_sleeper", "events": [{"type": 3, "subtype": 0, "code": 2}]})",
                                             Room("rm_a",
                                                  R"({"x": 0, "y": 0, "object": 0, "id": 100001},
                                         {"x": 0, "y": 0, "object": 1, "id": 100002})",
                                                  true) +
                                                 ", " + Room("rm_b", ""),
                                             "[0, 1]"));
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=5"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"in rm_b", "0", "back", "0", "0", "activated", "1", "1", "sleeper step"});
    EXPECT_EQ(Following(run, "activated", 4),
              (std::vector<std::string>{"1", "1", "sleeper step", "sleeper step"}))
        << run.output;
}

// Code entry 0 is the creation code of rm_a's instance. An instance that
// room_instance_add stores in rm_b runs no creation code when rm_b builds
// it: entry 0 runs once, for 100001 only, and the added one its create
// event.
TEST_F(WorldOrderGame, AnAddedInstanceRunsNoCreationCode) {
    const std::string code0 = callscript::Statements({"show \"entry 0\"", "show builtin.id"});
    const std::string create = callscript::Statements({"added = room_instance_add(1, 5, 5, 1)", "room_goto(1)"});
    const std::string other = callscript::Statements({"show \"other create\"", "show builtin.x"});
    assemblygame::Build(dir.Path(),
                        Manifest(dir,
                                 {{"qvl_RoomCC_rm_a_0", code0},
                                  {"qvl_Object_obj_main_Create_0", create},
                                  {"qvl_Object_obj_other_Create_0", other}},
                                 R"({"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 1}]},
                                    {"name": "obj_other", "events": [{"type": 0, "subtype": 0, "code": 2}]})",
                                 Room("rm_a", R"({"x": 0, "y": 0, "object": 0, "id": 100001, "code": 0})") +
                                     ", " + Room("rm_b", ""),
                                 "[0, 1]"));
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=3"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"entry 0", "100001"});
    assemblygame::ExpectLines(run, {"other create", "5"});
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "entry 0"), 1) << run.output;
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "other create"), 1) << run.output;
}

// A run of the built game in dir that ends by itself or, with signalAfter
// given, is sent SIGTERM once that line was printed; status -1 when it was
// still running at the bound (then killed).
assemblygame::Run RunBounded(const assemblygame::GameDirectory& dir, const std::vector<std::string>& environment,
                      const std::string& signalAfter = "") {
    // A walk without end grows without end: the sanitizer ends it first.
    std::vector<std::string> env = environment;
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "hard_rss_limit_mb=1000");
    const std::filesystem::path output = dir.Path() / "runner.txt";
    childprogram::Child child({RUNNER_PROGRAM, "-game", (dir.Path() / "data.win").string()},
                              assemblygame::Environment(dir.Path(), env), output.string());
    assemblygame::Run run;
    if (!child.Started()) return run;
    auto now = std::chrono::steady_clock::now;
    auto waitFor = [&](std::chrono::seconds bound, auto done) {
        const auto deadline = now() + bound;
        while (now() < deadline && !child.Ended() && !done())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    if (!signalAfter.empty()) {
        waitFor(std::chrono::seconds(30), [&] {
            const std::vector<std::string> lines = assemblygame::Lines(childprogram::ReadText(output));
            return std::find(lines.begin(), lines.end(), signalAfter) != lines.end();
        });
        child.Signal(SIGTERM);
    }
    waitFor(std::chrono::seconds(30), [] { return false; });
    if (child.Ended()) run.status = *child.Ended();
    run.output = childprogram::ReadText(output).substr(0, size_t(1) << 20);
    run.lines = assemblygame::Lines(run.output);
    return run;
}

// obj_a's room-end event makes two copies of its instance, which have the
// same event and join the list behind 100002: the walk runs it for 100001
// (4 of obj_a after it) and 100002 (6) only, and the game goes on to rm_b.
// Under RUNNER_FRAMES the run ends by itself; with no control at all,
// SIGTERM sent once rm_b was entered ends it.
TEST_F(WorldOrderGame, InstancesMadeByRoomEndGetNoRoomEndOfTheirOwn) {
    const std::string roomEnd = callscript::Statements(
        {"show \"room end\"", "show builtin.id", "instance_copy(0)", "instance_copy(0)", "show instance_number(0)"});
    const std::string step = callscript::Statements({"room_goto(1)"});
    const std::string entered = callscript::Statements({"show \"in rm_b\""});
    assemblygame::Build(dir.Path(), Manifest(dir,
                                             {{"qvl_Object_obj_a_Other_5", roomEnd},
                                              {"qvl_Object_obj_a_Step_0", step},
                                              {"qvl_Object_obj_b_Create_0", entered}},
                                             R"({"name": "obj_a", "events": [
                                    {"type": 7, "subtype": 5, "code": 0}, {"type": 3, "subtype": 0, "code": 1}]},
                                    {"name": "obj_b", "events": [{"type": 0, "subtype": 0, "code": 2}]})",
                                             Room("rm_a", R"({"x": 0, "y": 0, "object": 0, "id": 100001},
                                         {"x": 0, "y": 0, "object": 0, "id": 100002})") +
                                                 ", " + Room("rm_b", R"({"x": 0, "y": 0, "object": 1, "id": 100003})"),
                                             "[0, 1]"));
    struct Case {
        const char* name;
        std::vector<std::string> environment;
        const char* signalAfter;
    };
    const Case cases[] = {
        {"RUNNER_FRAMES", {"RUNNER_FRAMES=3"}, ""},
        {"SIGTERM", {}, "in rm_b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const assemblygame::Run run = RunBounded(dir, c.environment, c.signalAfter);
        ASSERT_NE(run.status, -1) << "the run did not end\n" << run.output.substr(0, 4000);
        ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status) << "\n"
                                           << run.output.substr(0, 4000);
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output.substr(0, 4000);
        assemblygame::ExpectNoSanitizerReport(run.output);
        EXPECT_EQ(Following(run, "room end", 6),
                  (std::vector<std::string>{"100001", "4", "room end", "100002", "6", "in rm_b"}))
            << run.output.substr(0, 4000);
        EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "room end"), 2) << run.output.substr(0, 4000);
        EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "in rm_b"), 1) << run.output.substr(0, 4000);
        if (*c.signalAfter) {
            EXPECT_NE(run.output.find("SIGTERM received: the game ends as if its window closed"), std::string::npos)
                << run.output;
        }
    }
}

// rm_a's create queries over all instances before moving on to rm_b, where
// obj_mover (100010, no events but its step) moves 20 pixels right each step
// and obj_checker at x 60 asks after it: the mover is met in the third step
// only, by every form of the query, whether rm_a was kept (persistent) or
// not.
TEST_F(WorldOrderGame, QueriesAfterAKeptRoomSeeWhereInstancesAreNow) {
    const std::string first = callscript::Statements({"show place_meeting(0, 0, -3)", "room_goto(1)"});
    const std::string move = "    push.v builtin.x\n    push.i.e 20\n    conv.i.v\n    add.v.v\n    pop.v.v builtin.x\n";
    const std::string check = callscript::Statements(
        {"show \"checker\"", "show place_meeting(builtin.x, builtin.y, -3)",
         "show instance_place(builtin.x, builtin.y, -3)", "show place_meeting(builtin.x, builtin.y, 1)"});
    std::string pixels;
    for (int i = 0; i < 16; ++i)
        pixels += std::string(i ? ", " : "") + "4294967295";
    const std::string sprite =
        R"(  {"id": "TPAG", "entries": [{"sourceX": 0, "sourceY": 0, "sourceWidth": 4, "sourceHeight": 4, "page": 0}]},
  {"id": "TXTR", "pages": [{"flags": 1, "raw": {"width": 4, "height": 4, "pixels": [)" +
        pixels + R"(]}}]},
  {"id": "SPRT", "newMode": true, "sprites": [{"name": "spr_box", "width": 4, "height": 4, "bbox": [0, 0, 3, 3],
     "collisionKind": 1, "frames": [0]}]},
)";
    for (const bool persistent : {true, false}) {
        SCOPED_TRACE(persistent ? "rm_a persistent" : "rm_a not persistent");
        assemblygame::Build(
            dir.Path(),
            Manifest(dir,
                     {{"qvl_Object_obj_first_Create_0", first},
                      {"qvl_Object_obj_mover_Step_0", move},
                      {"qvl_Object_obj_checker_Step_0", check}},
                     R"({"name": "obj_first", "events": [{"type": 0, "subtype": 0, "code": 0}]},
                        {"name": "obj_mover", "sprite": 0, "depth": 10, "events": [{"type": 3, "subtype": 0, "code": 1}]},
                        {"name": "obj_checker", "sprite": 0, "events": [{"type": 3, "subtype": 0, "code": 2}]})",
                     Room("rm_a", R"({"x": 0, "y": 0, "object": 0, "id": 100001})", persistent) + ", " +
                         Room("rm_b", R"({"x": 0, "y": 0, "object": 1, "id": 100010},
                                         {"x": 60, "y": 0, "object": 2, "id": 100011})"),
                     "[0, 1]", sprite));
        const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=5"});
        assemblygame::ExpectOrderlyEnd(run, false);
        std::vector<std::string> seen;
        for (size_t i = 0; i + 3 < run.lines.size(); ++i)
            if (run.lines[i] == "checker")
                seen.push_back(run.lines[i + 1] + " " + run.lines[i + 2] + " " + run.lines[i + 3]);
        EXPECT_EQ(seen, (std::vector<std::string>{"0 -4 0", "0 -4 0", "1 100010 1", "0 -4 0", "0 -4 0"}))
            << run.output;
    }
}

// An error nothing catches, raised in rm_b after the kept room rm_a was
// left (or, as a control, a room that was not kept): the game ends with
// status 1 and the report, and under the sanitizers nothing of the kept
// room is reported lost.
TEST_F(WorldOrderGame, AnUncaughtErrorAfterAKeptRoomEndsWithStatusOne) {
    const std::string go = callscript::Statements({"room_goto(1)"});
    const std::string fail = callscript::Statements({"show \"in rm_b\"", "show self.never_set"});
    for (const bool persistent : {true, false}) {
        SCOPED_TRACE(persistent ? "rm_a persistent" : "rm_a not persistent");
        assemblygame::Build(dir.Path(),
                            Manifest(dir,
                                     {{"qvl_Object_obj_go_Step_0", go}, {"qvl_Object_obj_fail_Step_0", fail}},
                                     R"({"name": "obj_go", "events": [{"type": 3, "subtype": 0, "code": 0}]},
                                        {"name": "obj_fail", "events": [{"type": 3, "subtype": 0, "code": 1}]})",
                                     Room("rm_a", R"({"x": 0, "y": 0, "object": 0, "id": 100001})", persistent) +
                                         ", " + Room("rm_b", R"({"x": 0, "y": 0, "object": 1, "id": 100002})"),
                                     "[0, 1]"));
        const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=4"});
        ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status) << "\n" << run.output;
        EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
        assemblygame::ExpectNoSanitizerReport(run.output);
        EXPECT_NE(run.output.find("in rm_b"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("never_set"), std::string::npos) << run.output;
    }
}

} // namespace

namespace {

// The statements run by each instance of the value variable names (a with
// block).
std::string WorldOrder_With(const std::string& variable, const std::vector<std::string>& statements,
                            const std::string& label) {
    return "    push.v " + variable + "\n    push.i.e -9\n    pushenv wend_" + label + "\nwbody_" + label +
           ":\n" + callscript::Statements(statements) + "    popenv wbody_" + label + "\nwend_" + label +
           ":\n";
}

} // namespace

namespace {

// Objects 1 obj_a, 2 obj_b and 3 obj_c (a child of obj_a), one instance of
// each (100002, 100003 and 100004). In one step some are changed into
// obj_a; instance_find over obj_a then gives each instance once and noone
// after the last: an instance still listed under its old object (a child of
// obj_a, or obj_a itself when changed away and back) is not given again
// from the changes waiting for the step's end, and an instance that is new
// to obj_a is not lost behind it.
TEST_F(WorldOrderGame, EachInstanceIsFoundOnceAfterChangesInTheStep) {
    struct Case {
        const char* what;
        std::string changes;
        std::set<std::string> found;
    };
    const Case cases[] = {
        {"a child and another object into the parent",
         WorldOrder_With("self.c", {"instance_change(1, 0)"}, "c") +
             WorldOrder_With("self.b", {"instance_change(1, 0)"}, "b"),
         {"100002", "100003", "100004"}},
        {"away and back in one step",
         WorldOrder_With("self.a", {"instance_change(2, 0)", "instance_change(1, 0)"}, "a"),
         {"100002", "100004"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> finds = {"show \"found\"", "show instance_number(1)"};
        for (int i = 0; i <= 3; ++i)
            finds.push_back("show instance_find(1, " + std::to_string(i) + ")");
        const std::string create = callscript::Statements({"a = 100002", "b = 100003", "c = 100004"}) +
                                   c.changes + callscript::Statements(finds);
        assemblygame::Build(dir.Path(),
                            Manifest(dir, {{"qvl_Object_obj_ctl_Create_0", create}},
                                     R"({"name": "obj_ctl", "events": [{"type": 0, "subtype": 0, "code": 0}]},
                                        {"name": "obj_a"}, {"name": "obj_b"}, {"name": "obj_c", "parent": 1})",
                                     Room("rm_only", R"({"x": 0, "y": 0, "object": 1, "id": 100002},
                                         {"x": 0, "y": 0, "object": 2, "id": 100003},
                                         {"x": 0, "y": 0, "object": 3, "id": 100004},
                                         {"x": 0, "y": 0, "object": 0, "id": 100001})"),
                                     "[0]"));
        const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=1"});
        assemblygame::ExpectOrderlyEnd(run, false);
        const std::vector<std::string> lines = Following(run, "found", 5);
        ASSERT_EQ(lines.size(), 5u) << run.output;
        EXPECT_EQ(lines[0], std::to_string(c.found.size())) << run.output;
        std::vector<std::string> ids(lines.begin() + 1, lines.begin() + 1 + long(c.found.size()));
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), c.found) << run.output;
        for (size_t i = 1 + c.found.size(); i < lines.size(); ++i)
            EXPECT_EQ(lines[i], "-4") << "instance_find(1, " << i - 1 << ")\n" << run.output;
    }
}

} // namespace

namespace {

// The room places its only instance at the largest id, so the counter of
// new ids starts there: each way of making an instance reports that the
// ids are used up, as an error the game catches, and makes none (a wrapped
// id would be negative, a keyword as a target).
TEST_F(WorldOrderGame, NoInstanceIsMadePastTheLargestId) {
    const char* const report = "Cannot create an instance: every instance id up to 2147483647 is taken";
    const std::string create =
        Caught({"show instance_create_depth(0, 0, 0, 0)"}, "depth") +
        Caught({"show instance_copy(0)"}, "copy") + Caught({"show room_instance_add(0, 0, 0, 0)"}, "add") +
        callscript::Statements({"show \"after\"", "show instance_number(0)", "show builtin.id"});
    assemblygame::Build(
        dir.Path(), Manifest(dir, {{"qvl_Object_obj_main_Create_0", create}},
                             R"({"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0}]})",
                             Room("rm_only", R"({"x": 0, "y": 0, "object": 0, "id": 2147483647})"), "[0]"));
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=1"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {report, report, report, "after", "1", "2147483647"});
}

} // namespace

namespace {

// obj_x (1) names parent 50, which no object is when the game loads: it has
// no parent. Object 50 made later by object_add (after the internal object
// 2 and objects 3 to 49) does not become one: it is no ancestor of obj_x and
// lists none of obj_x's instances, made before or after it.
TEST_F(WorldOrderGame, AParentIndexNamingNoObjectIsNoParent) {
    std::vector<std::string> statements = {"show \"before\"", "show object_is_ancestor(1, 50)",
                                           "show instance_number(50)"};
    for (int i = 3; i <= 50; ++i)
        statements.push_back("o = object_add()");
    for (const char* s : {"show \"added\"", "show o", "n = instance_create_depth(0, 0, 0, 1)",
                          "show instance_number(50)", "show instance_number(1)", "instance_destroy(n)",
                          "show instance_number(50)", "show instance_number(1)"})
        statements.push_back(s);
    assemblygame::Build(dir.Path(),
                        Manifest(dir, {{"qvl_Object_obj_main_Create_0", callscript::Statements(statements)}},
                                 R"({"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0}]},
                                    {"name": "obj_x", "parent": 50})",
                                 Room("rm_only", R"({"x": 0, "y": 0, "object": 1, "id": 100002},
                                                    {"x": 0, "y": 0, "object": 0, "id": 100001})"),
                                 "[0]"));
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=1"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"before", "0", "0", "added", "50", "0", "2", "0", "1"});
}

} // namespace

namespace {

// An error in a collision event names the other object in the report's
// header; a name of 304 characters is given whole.
TEST_F(WorldOrderGame, AnErrorReportNamesTheOtherObjectOfACollisionWhole) {
    const std::string name = "obj_" + std::string(296, 'x') + "_END";
    assemblygame::Build(
        dir.Path(),
        Manifest(dir, {{"qvl_Object_obj_main_Collision_1", callscript::Statements({"room_goto(99)"})}},
                 R"({"name": "obj_main", "sprite": 0, "events": [{"type": 4, "subtype": 1, "code": 0}]},
                    {"name": ")" +
                     name + R"(", "sprite": 0})",
                 Room("rm_only", R"({"x": 0, "y": 0, "object": 0, "id": 100001},
                                    {"x": 0, "y": 0, "object": 1, "id": 100002})"),
                 "[0]", assemblygame::kSpriteAndTileset));
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=2"});
    assemblygame::ExpectOrderlyEnd(run, true);
    EXPECT_NE(run.output.find("of  Step Event" + name + "\nfor object obj_main:"), std::string::npos)
        << run.output;
}

} // namespace
