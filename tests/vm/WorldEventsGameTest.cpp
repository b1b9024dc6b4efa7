// The world's events as a game's data file reaches them: objects with
// parents, alarms, a timeline, the outside-room and boundary events,
// collision events extended to descendants and solid instances put back,
// an asynchronous save's event, the room's instance order after a depth
// change, the "-output" and "-debugoutput" files, the keyboard and mouse
// events of a played-back input recording and the nesting limit, in one game
// built by the databuild tool and run by the shipped runner; what its
// handlers print is checked line by line.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"
#include "world/input/InputState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace worldevents {

std::string Show(const std::string& text) {
    return "    push.s \"" + text + "\"\n    conv.s.v\n    call.i show_debug_message 1\n    popz.v\n";
}

std::string ShowValue(const std::string& variable) {
    return "    push.v " + variable + "\n    call.i show_debug_message 1\n    popz.v\n";
}

std::string SetAlarm(int alarm, int value) {
    return "    push.i " + std::to_string(value) + "\n    conv.i.v\n    push.i.e " + std::to_string(alarm) +
           "\n    pop.v.v builtin.alarm[]\n";
}

std::string Set(const std::string& variable, int value) {
    return "    push.i " + std::to_string(value) + "\n    conv.i.v\n    pop.v.v " + variable + "\n";
}

std::string AddOne(const std::string& variable) {
    return "    push.v " + variable + "\n    push.i.e 1\n    conv.i.v\n    add.v.v\n    pop.v.v " + variable +
           "\n";
}

std::string ShowAlarm(int alarm) {
    return "    push.i.e " + std::to_string(alarm) +
           "\n    push.v builtin.alarm[]\n    call.i show_debug_message 1\n    popz.v\n";
}

// The lines that start with the prefix, in order.
std::vector<std::string> Prefixed(const assemblygame::Run& run, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : run.lines)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

size_t CountOf(const assemblygame::Run& run, const std::string& line) {
    return size_t(std::count(run.lines.begin(), run.lines.end(), line));
}

// The count lines after each line equal to marker, one after the other.
std::vector<std::string> Following(const assemblygame::Run& run, const std::string& marker, size_t count) {
    std::vector<std::string> out;
    for (size_t i = 0; i < run.lines.size(); ++i)
        if (run.lines[i] == marker)
            for (size_t k = 1; k <= count && i + k < run.lines.size(); ++k)
                out.push_back(run.lines[i + k]);
    return out;
}

class WorldEventsGame : public ::testing::Test {
protected:
    assemblygame::GameDirectory dir{"world-events-game"};
};

// obj_c's step is its parent's, whose event_inherited runs the grandparent's;
// its create is the grandparent's. obj_timer's alarm 0 is set to 6 and fires
// in the sixth step; alarm 1 has no handler and is never counted down, alarm
// 2 counts from 0 to -1 without firing. Its timeline has moments at 0 and 2.
// The alarm handler then raises its own user event until the nesting limit
// refuses the 33rd run, which ends the game with the event's name.
TEST_F(WorldEventsGame, InheritanceAlarmsTimelinesEdgesCollisionsInputAndNestingLimit) {
    const std::vector<std::pair<std::string, std::string>> code = {
        {"qvl_Object_obj_g_Create_0", Show("G create") + ShowValue("builtin.event_object")},
        {"qvl_Object_obj_g_Step_0", Show("G step") + ShowValue("builtin.event_object")},
        {"qvl_Object_obj_p_Step_0",
         Show("P step") + ShowValue("builtin.event_object") + "    call.i event_inherited 0\n    popz.v\n"},
        {"qvl_Object_obj_timer_Create_0",
         SetAlarm(0, 6) + SetAlarm(1, 0) + SetAlarm(2, 0) + Set("self.n", 0) + Set("self.d", 0) +
             Set("builtin.timeline_index", 0) + Set("builtin.timeline_speed", 1) +
             Set("builtin.timeline_running", 1)},
        {"qvl_Object_obj_timer_Step_0", AddOne("self.n")},
        {"qvl_Object_obj_timer_Alarm_0", Show("alarm 0") + ShowValue("self.n") + ShowAlarm(1) + ShowAlarm(2) +
                                             "    push.i.e 0\n    conv.i.v\n    call.i event_user 1\n"
                                             "    popz.v\n"},
        {"qvl_Object_obj_timer_Alarm_2", Show("alarm 2")},
        {"qvl_Object_obj_timer_Other_10", AddOne("self.d") + ShowValue("self.d") +
                                              "    push.i.e 0\n    conv.i.v\n    call.i event_user 1\n"
                                              "    popz.v\n"},
        {"qvl_Timeline_tl_moments_0", Show("moment") + ShowValue("builtin.event_type") +
                                          ShowValue("builtin.event_number") +
                                          ShowValue("builtin.event_object")},
        {"qvl_Object_obj_mover_Create_0", Set("builtin.hspeed", 1)},
        {"qvl_Object_obj_mover_Other_0",
         Show("mover outside") + ShowValue("builtin.x") + Set("builtin.x", 62)},
        {"qvl_Object_obj_edge_Other_0", Show("edge outside")},
        {"qvl_Object_obj_edge_Other_1", Show("edge intersect")},
        {"qvl_Object_obj_keys_Mouse_12", Show("ms any pressed")},
        {"qvl_Object_obj_keys_Keyboard_65", Show("kb key A")},
        {"qvl_Object_obj_keys_KeyPress_65", Show("kb press A")},
        {"qvl_Object_obj_keys_KeyRelease_65", Show("kb release A")},
        {"qvl_Object_obj_keys_Keyboard_1", Show("kb key any")},
        {"qvl_Object_obj_keys_KeyPress_1", Show("kb press any")},
        {"qvl_Object_obj_keys_KeyRelease_1", Show("kb release any")},
        {"qvl_Object_obj_keys_Keyboard_0", Show("kb no key")},
        {"qvl_Object_obj_keys_KeyPress_0", Show("kb no press")},
        {"qvl_Object_obj_keys_KeyRelease_0", Show("kb no release")},
        {"qvl_Object_obj_keys_Mouse_13", Show("ms any released")},
        {"qvl_Object_obj_keys_Mouse_50", Show("ms glob left")},
        {"qvl_Object_obj_keys_Mouse_53", Show("ms glob left pressed")},
        {"qvl_Object_obj_keys_Mouse_56", Show("ms glob left released")},
        {"qvl_Object_obj_keys_Mouse_60", Show("ms wheel up")},
        {"qvl_Object_obj_keys_Mouse_61", Show("ms wheel down")},
        {"qvl_Object_obj_keys_Mouse_3", Show("ms no button")},
        {"qvl_Object_obj_a_Collision_obj_b",
         Show("hit") + ShowValue("builtin.event_number") + ShowValue("builtin.event_object")},
        {"qvl_Object_obj_solid_Create_0", Set("builtin.hspeed", 1)},
        {"qvl_Object_obj_solid_Collision_obj_wall", Show("solid hit") + ShowValue("builtin.x")},
        {"qvl_Object_obj_solid_Step_2", Show("solid end") + ShowValue("builtin.x")},
        {"qvl_Object_obj_async_Create_0",
         "    push.i.e 1\n    conv.i.v\n    push.i.e 1\n    conv.i.v\n    push.i.e 4\n    conv.i.v\n"
         "    call.i buffer_create 3\n    pop.v.v self.b\n"
         "    push.i.e 4\n    conv.i.v\n    push.i.e 0\n    conv.i.v\n    push.s \"saved.bin\"\n    "
         "conv.s.v\n"
         "    push.v self.b\n    call.i buffer_save_async 4\n    popz.v\n"},
        {"qvl_Object_obj_async_Other_72", Show("async") + ShowValue("builtin.async_load")},
        {"qvl_Object_obj_async_Step_2", Show("async after") + ShowValue("builtin.async_load")},
        {"qvl_Object_obj_deep_Create_0", Set("builtin.depth", 10) + Show("deep 100%")},
        {"qvl_Object_obj_flat_Step_0", Show("depth order") +
                                           "    push.i 11\n    conv.i.v\n    push.i -3\n    conv.i.v\n"
                                           "    call.i instance_find 2\n    call.i show_debug_message 1\n"
                                           "    popz.v\n"},
    };
    std::string entries;
    for (size_t i = 0; i < code.size(); ++i) {
        const std::string file = "code" + std::to_string(i) + ".asm";
        std::ofstream(dir.Path() / file) << code[i].second << "    exit.i\n";
        entries += std::string(i ? ", " : "") + R"({"name": ")" + code[i].first + R"(", "assembly": ")" +
                   file + R"("})";
    }
    std::string pixels;
    for (int i = 0; i < 16; ++i)
        pixels += std::string(i ? ", " : "") + "4294967295";
    assemblygame::Build(dir.Path(), R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "worldgame", "configName": "Default",
   "projectName": "WorldGame", "displayName": "World Game", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": 0, "gameId": 9, "roomOrder": [0], "gameSpeed": 30},
  {"id": "SCPT", "scripts": []},
  {"id": "CODE", "layout": "new", "entries": [)" +
                                        entries +
                                        R"(]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "TPAG", "entries": [{"sourceX": 0, "sourceY": 0, "sourceWidth": 4, "sourceHeight": 4, "page": 0}]},
  {"id": "TXTR", "pages": [{"flags": 1, "raw": {"width": 4, "height": 4, "pixels": [)" +
                                        pixels + R"(]}}]},
  {"id": "SPRT", "newMode": true, "sprites": [{"name": "spr_box", "width": 4, "height": 4, "bbox": [0, 0, 3, 3],
     "collisionKind": 1, "frames": [0]}]},
  {"id": "TMLN", "timelines": [{"name": "tl_moments", "moments": [{"time": 0, "code": 8}, {"time": 2, "code": 8}]}]},
  {"id": "OBJT", "objects": [
     {"name": "obj_g", "events": [{"type": 0, "subtype": 0, "code": 0}, {"type": 3, "subtype": 0, "code": 1}]},
     {"name": "obj_p", "parent": 0, "events": [{"type": 3, "subtype": 0, "code": 2}]},
     {"name": "obj_c", "parent": 1},
     {"name": "obj_timer", "events": [{"type": 0, "subtype": 0, "code": 3}, {"type": 3, "subtype": 0, "code": 4},
        {"type": 2, "subtype": 0, "code": 5}, {"type": 2, "subtype": 2, "code": 6},
        {"type": 7, "subtype": 10, "code": 7}]},
     {"name": "obj_mover", "events": [{"type": 0, "subtype": 0, "code": 9}, {"type": 7, "subtype": 0, "code": 10}]},
     {"name": "obj_edge", "events": [{"type": 7, "subtype": 0, "code": 11}, {"type": 7, "subtype": 1, "code": 12}]},
     {"name": "obj_keys", "events": [{"type": 6, "subtype": 12, "code": 13}, {"type": 5, "subtype": 65, "code": 14},
        {"type": 9, "subtype": 65, "code": 15}, {"type": 10, "subtype": 65, "code": 16},
        {"type": 5, "subtype": 1, "code": 17}, {"type": 9, "subtype": 1, "code": 18},
        {"type": 10, "subtype": 1, "code": 19}, {"type": 5, "subtype": 0, "code": 20},
        {"type": 9, "subtype": 0, "code": 21}, {"type": 10, "subtype": 0, "code": 22},
        {"type": 6, "subtype": 13, "code": 23}, {"type": 6, "subtype": 50, "code": 24},
        {"type": 6, "subtype": 53, "code": 25}, {"type": 6, "subtype": 56, "code": 26},
        {"type": 6, "subtype": 60, "code": 27}, {"type": 6, "subtype": 61, "code": 28},
        {"type": 6, "subtype": 3, "code": 29}]},
     {"name": "obj_a", "sprite": 0, "events": [{"type": 4, "subtype": 8, "code": 30}]},
     {"name": "obj_b"}, {"name": "obj_bc", "parent": 8, "sprite": 0}, {"name": "obj_bcc", "parent": 9, "sprite": 0},
     {"name": "obj_solid", "sprite": 0, "solid": true, "events": [{"type": 0, "subtype": 0, "code": 31},
        {"type": 4, "subtype": 12, "code": 32}, {"type": 3, "subtype": 2, "code": 33}]},
     {"name": "obj_wall", "sprite": 0},
     {"name": "obj_async", "events": [{"type": 0, "subtype": 0, "code": 34}, {"type": 7, "subtype": 72, "code": 35},
        {"type": 3, "subtype": 2, "code": 36}]},
     {"name": "obj_deep", "events": [{"type": 0, "subtype": 0, "code": 37}]},
     {"name": "obj_flat", "events": [{"type": 3, "subtype": 0, "code": 38}]}]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 64, "height": 64, "instances": [
     {"x": 10, "y": 10, "object": 2, "id": 100001}, {"x": 10, "y": 10, "object": 3, "id": 100002},
     {"x": 63, "y": 10, "object": 4, "id": 100003}, {"x": 70, "y": 10, "object": 5, "id": 100004},
     {"x": 10, "y": 10, "object": 6, "id": 100005}, {"x": 10, "y": 40, "object": 7, "id": 100006},
     {"x": 12, "y": 40, "object": 9, "id": 100007}, {"x": 10, "y": 42, "object": 10, "id": 100008},
     {"x": 20, "y": 50, "object": 11, "id": 100009}, {"x": 25, "y": 50, "object": 12, "id": 100010},
     {"x": 10, "y": 10, "object": 13, "id": 100011}, {"x": 30, "y": 30, "object": 14, "id": 100012},
     {"x": 30, "y": 30, "object": 15, "id": 100013}]}]},
  {"id": "STRG"}
]})");
    // The input of each step, played back from a recording: the A key and
    // the left button pressed in the first, held in the second and let go
    // in the third, the wheel turned in the third and the fifth.
    std::vector<IOState> steps(6);
    steps[0].keyDown[65] = steps[0].keyPressed[65] = 1;
    steps[0].mouseDown[0] = steps[0].mousePressed[0] = 1;
    steps[1].keyDown[65] = 1;
    steps[1].mouseDown[0] = 1;
    steps[2].keyReleased[65] = 1;
    steps[2].mouseReleased[0] = 1;
    steps[2].wheelUp[0] = 1;
    steps[4].wheelDown[0] = 1;
    {
        std::ofstream input(dir.Path() / "input.rec", std::ios::binary);
        for (const IOState& state : steps) {
            std::vector<uint8_t> record(kInputRecordSize);
            IO_EncodeRecord(state, record.data());
            input.write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
        }
    }
    const std::filesystem::path output = dir.Path() / "output.txt", debugOutput = dir.Path() / "debug-output.txt";
    const assemblygame::Run run =
        assemblygame::RunData(dir.Path(),
                              {"-playback", (dir.Path() / "input.rec").string(), "-output", output.string(),
                               "-debugoutput", debugOutput.string()},
                              {"RUNNER_FRAMES=20"});
    assemblygame::ExpectOrderlyEnd(run, true);
    // Create from the grandparent; the step from the parent, then through
    // event_inherited the grandparent's, each naming its own object.
    assemblygame::ExpectLines(run, {"G create", "0"});
    assemblygame::ExpectLines(run, {"P step", "1", "G step", "0"});
    // Each moment with event_type, event_number and event_object; alarm 0
    // in the sixth step, after five steps.
    EXPECT_EQ(Following(run, "moment", 3), (std::vector<std::string>{"100000", "0", "0", "100000", "2", "0"}))
        << run.output;
    std::vector<std::string> nested = {"alarm 0", "5", "0", "-1"};
    // The alarm event is the first of the 32 nested runs the limit allows.
    for (int level = 1; level <= 31; ++level)
        nested.push_back(std::to_string(level));
    assemblygame::ExpectLines(run, nested);
    EXPECT_EQ(CountOf(run, "32"), 0u) << run.output;
    EXPECT_EQ(CountOf(run, "alarm 2"), 0u) << run.output;
    EXPECT_NE(
        run.output.find("PerformEvent recursion depth failure - check for infinite loops, check objects for "
                        "parenting"),
        std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("of Other Event: User Defined 0\nfor object obj_timer:"), std::string::npos)
        << run.output;
    // Five steps ran their other events: the edge object outside the room
    // from the start leaves it once and crosses its boundary every step; the
    // mover leaves at x 65, is put back and leaves again.
    EXPECT_EQ(CountOf(run, "edge outside"), 1u) << run.output;
    EXPECT_EQ(CountOf(run, "edge intersect"), 5u) << run.output;
    EXPECT_EQ(CountOf(run, "mover outside"), 2u) << run.output;
    EXPECT_EQ(CountOf(run, "65"), 2u) << run.output;
    // obj_a's handler for obj_b answers collisions with its child and
    // grandchild, once per pair and step, with the other's object index as
    // the event number and obj_a as the event's object.
    std::vector<std::string> hits = Following(run, "hit", 2);
    std::vector<std::string> expectedHits;
    for (int step = 1; step <= 5; ++step)
        for (const char* child : {"9", "10"})
            expectedHits.insert(expectedHits.end(), {child, "7"});
    std::vector<std::pair<std::string, std::string>> pairs, expectedPairs;
    for (size_t i = 0; i + 1 < hits.size(); i += 2)
        pairs.emplace_back(hits[i], hits[i + 1]);
    for (size_t i = 0; i + 1 < expectedHits.size(); i += 2)
        expectedPairs.emplace_back(expectedHits[i], expectedHits[i + 1]);
    std::sort(pairs.begin(), pairs.end());
    std::sort(expectedPairs.begin(), expectedPairs.end());
    EXPECT_EQ(pairs, expectedPairs) << run.output;
    // The solid instance moving right by 1 reaches the wall in the second
    // step: both go back, the event sees it there, then it moves on and,
    // still touching, goes back again; so every step after.
    EXPECT_EQ(Following(run, "solid end", 1), (std::vector<std::string>{"21", "21", "21", "21", "21"}))
        << run.output;
    EXPECT_EQ(Following(run, "solid hit", 1), (std::vector<std::string>{"21", "21", "21", "21"}))
        << run.output;
    // The saved buffer's event once, with its map in async_load, which is
    // -1 again after the delivery.
    const std::vector<std::string> async = Following(run, "async", 1);
    ASSERT_EQ(async.size(), 1u) << run.output;
    EXPECT_NE(async[0], "-1") << run.output;
    EXPECT_EQ(Following(run, "async after", 1), (std::vector<std::string>(5, "-1"))) << run.output;
    // A depth set in a create event moves the instance to another layer
    // only: in format 2 the room's instance order stays, and the twelfth
    // instance of all is still obj_deep's.
    EXPECT_EQ(Following(run, "depth order", 1), (std::vector<std::string>(5, "100012"))) << run.output;
    // "-output" takes what the game shows, '%' and all; "-debugoutput" the
    // runner's own texts and the start-up steps, which are otherwise dropped.
    const std::string shown = childprogram::ReadText(output), logged = childprogram::ReadText(debugOutput);
    const struct {
        const std::string* file;
        const char* text;
        bool held;
    } files[] = {
        {&shown, "G create\n", true},          {&shown, "deep 100%\n", true},
        {&shown, "Entering main loop.\n", true}, {&shown, "Create Window\n", false},
        {&logged, "Create Window\n", true},    {&logged, "Setting scheduler resolution to 1\n", true},
        {&logged, "G create\n", false},
    };
    for (const auto& f : files)
        EXPECT_EQ(f.file->find(f.text) != std::string::npos, f.held)
            << (f.file == &shown ? "-output: " : "-debugoutput: ") << f.text << *f.file;
    EXPECT_NE(run.output.find("Create Window\n"), std::string::npos) << run.output;
    // The keyboard events of the five keyboard passes: the A key held and
    // pressed, held, released, then no key at all.
    EXPECT_EQ(
        Prefixed(run, "kb "),
        (std::vector<std::string>{"kb key A", "kb press A", "kb key any", "kb press any", "kb no release",
                                  "kb key A", "kb key any", "kb no press", "kb no release", "kb release A",
                                  "kb no key", "kb no press", "kb release any", "kb no key", "kb no press",
                                  "kb no release", "kb no key", "kb no press", "kb no release"}))
        << run.output;
    // The global mouse events; in new mode the held button's events come
    // after the pressed ones. The no-button event needs the mouse over the
    // instance, which has no sprite.
    EXPECT_EQ(Prefixed(run, "ms "),
              (std::vector<std::string>{"ms any pressed", "ms glob left pressed", "ms glob left",
                                        "ms glob left", "ms any released", "ms glob left released",
                                        "ms wheel up", "ms wheel down"}))
        << run.output;
}

// A struct as self (a with block over it) has no alarms and no events: the
// alarm built-ins answer -1 and store nothing, the event built-ins run
// nothing, and a physics built-in finds no body. Each case is a game of its
// own that makes two structs one after the other, so that reading past the
// first lands in the second, and ends orderly; the rows run on the instance
// show the same calls reach their events.
TEST_F(WorldEventsGame, AStructAsSelfHasNoAlarmsEventsOrBody) {
    struct Case {
        const char* name;
        bool onStruct; // in a with block over s1, else on the instance
        std::vector<std::string> calls;
        std::vector<std::string> expected; // the lines the case prints
    };
    std::vector<std::string> allAlarms;
    for (int n = 0; n < 12; ++n)
        allAlarms.push_back("alarm_set(" + std::to_string(n) + ", 77)");
    allAlarms.push_back("show alarm_get(3)");
    const Case cases[] = {
        {"alarm_get", true, {"show alarm_get(0)", "show alarm_get(11)"}, {"-1", "-1"}},
        {"alarm_set", true, allAlarms, {"-1"}},
        {"alarm_set on the instance", false, {"alarm_set(3, 77)", "show alarm_get(3)"}, {"77"}},
        {"event_perform", true, {"event_perform(3, 0)", "event_perform(7, 10)"}, {}},
        {"event_user", true, {"event_user(0)"}, {}},
        {"event_user on the instance", false, {"event_user(0)"}, {"user event"}},
        {"event_perform_object", true, {"event_perform_object(0, 7, 10)"}, {}},
        // The child's event 7/11 runs event_inherited in a with block over s1.
        {"event_inherited", false, {"event_perform_object(1, 7, 11)"}, {"child event"}},
        {"physics_draw_debug", true, {"physics_world_create(0.1)", "physics_draw_debug()", "show \"drawn\""},
         {"drawn"}},
    };
    const std::string child = Show("child event") +
                              "    push.v self.s1\n    pushenv object done\nbody:\n"
                              "    call.i event_inherited 0\n    popz.v\n    popenv body\ndone:\n    exit.i\n";
    for (const Case& c : cases) {
        std::string main;
        for (const char* s : {"s1 = @@NewObject@@()", "s2 = @@NewObject@@(\"k\", 1)"})
            main += callscript::Compiler(s).Statement();
        main += Show("case");
        if (c.onStruct) main += "    push.v self.s1\n    pushenv object block_end\nblock:\n";
        for (const std::string& call : c.calls)
            main += callscript::Compiler(call).Statement();
        if (c.onStruct) main += "    popenv block\nblock_end:\n";
        // The struct after the first is as it was made.
        main += callscript::Compiler("show json_stringify(s2)").Statement() + "    exit.i\n";
        const std::vector<std::pair<std::string, std::string>> code = {
            {"qvl_Object_obj_main_Create_0", main},
            {"qvl_Object_obj_main_Step_0", Show("step event") + "    exit.i\n"},
            {"qvl_Object_obj_main_Other_10", Show("user event") + "    exit.i\n"},
            {"qvl_Object_obj_main_Other_11", Show("parent event") + "    exit.i\n"},
            {"qvl_Object_obj_child_Other_11", child},
        };
        std::string entries;
        for (size_t i = 0; i < code.size(); ++i) {
            const std::string file = "code" + std::to_string(i) + ".asm";
            std::ofstream(dir.Path() / file) << code[i].second;
            entries += std::string(i ? ", " : "") + R"({"name": ")" + code[i].first + R"(", "assembly": ")" +
                       file + R"("})";
        }
        assemblygame::Build(dir.Path(), assemblygame::ManifestHead() + R"(
  {"id": "SCPT", "scripts": []},
  {"id": "CODE", "layout": "new", "entries": [)" + entries +
                                            R"(]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "OBJT", "objects": [
     {"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0}, {"type": 3, "subtype": 0, "code": 1},
        {"type": 7, "subtype": 10, "code": 2}, {"type": 7, "subtype": 11, "code": 3}]},
     {"name": "obj_child", "parent": 0, "events": [{"type": 7, "subtype": 11, "code": 4}]}]},
)" + assemblygame::MainRoom());
        const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=1"});
        SCOPED_TRACE(c.name);
        assemblygame::ExpectOrderlyEnd(run, false);
        std::vector<std::string> expected = c.expected;
        expected.push_back("{ \"k\": 1.0 }");
        EXPECT_EQ(Following(run, "case", expected.size()), expected) << run.output;
        EXPECT_EQ(CountOf(run, "parent event"), 0u) << run.output;
    }
}

// A room change asked for by a draw event leaves the rest of that step to
// run: the persistent room's background still scrolls once on the way out.
// obj_main prints background_x[0] in its step and leaves from its draw event;
// room 1's instance sends the game straight back.
TEST_F(WorldEventsGame, ARoomLeftFromADrawEventStillScrollsThatStep) {
    std::ofstream(dir.Path() / "step.asm") << "    push.i.e 0\n    push.v builtin.background_x[]\n"
                                              "    call.i show_debug_message 1\n    popz.v\n    exit.i\n";
    std::ofstream(dir.Path() / "draw.asm") << Show("draw") + "    push.i 1\n    conv.i.v\n    call.i room_goto 1\n"
                                                             "    popz.v\n    exit.i\n";
    std::ofstream(dir.Path() / "two.asm") << Show("room 1 step") + "    push.i 0\n    conv.i.v\n"
                                                                   "    call.i room_goto 1\n    popz.v\n    exit.i\n";
    std::string head = assemblygame::ManifestHead();
    const std::string order = "\"roomOrder\": [0]";
    ASSERT_NE(head.find(order), std::string::npos);
    head.replace(head.find(order), order.size(), "\"roomOrder\": [0, 1]");
    assemblygame::Build(dir.Path(), head + R"(
  {"id": "SCPT", "scripts": []},
  {"id": "CODE", "layout": "new", "entries": [{"name": "qvl_Object_obj_main_Step_0", "assembly": "step.asm"},
     {"name": "qvl_Object_obj_main_Draw_0", "assembly": "draw.asm"},
     {"name": "qvl_Object_obj_two_Step_0", "assembly": "two.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "OBJT", "objects": [{"name": "obj_main", "visible": true, "events": [{"type": 3, "subtype": 0, "code": 0},
                                                                           {"type": 8, "subtype": 0, "code": 1}]},
                             {"name": "obj_two", "events": [{"type": 3, "subtype": 0, "code": 2}]}]},
  {"id": "ROOM", "rooms": [{"name": "rm_zero", "width": 64, "height": 64, "persistent": true,
                            "backgrounds": [{"visible": false, "index": -1, "hspeed": 1}],
                            "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]},
                           {"name": "rm_one", "width": 64, "height": 64,
                            "instances": [{"x": 0, "y": 0, "object": 1, "id": 100002}]}]},
  {"id": "STRG"}
]})");
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=8"});
    assemblygame::ExpectOrderlyEnd(run, false);
    const std::vector<std::string> visits = {"0", "draw", "room 1 step", "1", "draw", "room 1 step", "2", "draw"};
    EXPECT_NE(std::search(run.lines.begin(), run.lines.end(), visits.begin(), visits.end()), run.lines.end())
        << run.output;
}

} // namespace worldevents
