// Layers, rooms, objects and saves as a game's data file reaches them: small
// games built by the databuild tool and run by the shipped runner, what they
// print checked line by line.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"
#include "support/CapturedFrame.h"

#include "assets/image/ImageDecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

namespace layerworld {

// The runner on dir/data.win for the given frames, killed when it has not
// ended within the deadline (a hang in one frame outlasts any frame limit).
assemblygame::Run RunWithDeadline(const std::filesystem::path& dir, int frames, int seconds = 60) {
    const std::vector<std::string> argv = {RUNNER_PROGRAM, "-game", (dir / "data.win").string()};
    childprogram::Child child(argv,
                              assemblygame::Environment(dir, {"RUNNER_FRAMES=" + std::to_string(frames)}),
                              (dir / "runner.txt").string());
    assemblygame::Run run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!child.Ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    run.status = child.Ended() ? *child.Ended() : -1;
    run.output = childprogram::ReadText(dir / "runner.txt");
    run.lines = assemblygame::Lines(run.output);
    return run;
}

// Code entries (name, assembly) and the rest of a game's manifest: the
// objects and the rooms with their instances and layers.
// chunks: manifest chunks put before the code (each followed by a comma).
std::string Manifest(const std::filesystem::path& dir,
                     const std::vector<std::pair<std::string, std::string>>& code, const std::string& objects,
                     const std::string& rooms, const std::string& chunks = "") {
    std::string entries;
    for (size_t i = 0; i < code.size(); ++i) {
        const std::string file = "code" + std::to_string(i) + ".asm";
        std::ofstream(dir / file) << code[i].second;
        entries += std::string(i ? ", " : "") + R"({"name": ")" + code[i].first + R"(", "assembly": ")" +
                   file + R"("})";
    }
    return assemblygame::ManifestHead() + chunks + R"(
  {"id": "CODE", "layout": "new", "entries": [)" +
           entries + R"(]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "OBJT", "objects": [)" +
           objects + R"(]},
  {"id": "ROOM", "rooms": [)" +
           rooms + R"(]},
  {"id": "STRG"}
]})";
}

class LayerWorldGame : public ::testing::Test {
protected:
    assemblygame::GameDirectory dir{"layer-world-game"};
};

// A Draw event that creates an instance of its own object on its own layer:
// the walk of the layer's elements goes on from the drawn element's
// successor, so each instance is drawn once a frame and one made in a walk
// is first drawn in the next frame (1, then 2, then 4 instances drawn).
TEST_F(LayerWorldGame, DrawEventCreatingAnInstanceOnItsLayerDrawsEachOnce) {
    assemblygame::Build(
        dir.Path(),
        Manifest(dir.Path(),
                 {{"qvl_Object_obj_main_Create_0", callscript::Assemble({"show \"start\""})},
                  {"qvl_Object_obj_maker_Draw_0",
                   callscript::Assemble({"show instance_number(1)", "instance_create_depth(0, 0, 0, 1)"})}},
                 R"({"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0}]},
                    {"name": "obj_maker", "events": [{"type": 8, "subtype": 0, "code": 1}]})",
                 R"({"name": "rm_only", "width": 64, "height": 64, "instances": [
                      {"x": 0, "y": 0, "object": 0, "id": 100001}, {"x": 0, "y": 0, "object": 1, "id": 100002}],
                    "layers": [{"name": "Instances", "id": 13, "type": 2, "depth": 0,
                                "instances": [100001, 100002]}]})"));
    const assemblygame::Run run = RunWithDeadline(dir.Path(), 3);
    assemblygame::ExpectOrderlyEnd(run, false);
    std::vector<std::string> counts;
    for (const std::string& line : run.lines)
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            counts.push_back(line);
    EXPECT_EQ(counts, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"})) << run.output;
}

// A Draw event that destroys its instance and makes another in its place:
// the new element (which may take the destroyed one's record) is not met
// in the walk that made it, so two instances draw twice a frame.
TEST_F(LayerWorldGame, DrawEventReplacingItsInstanceDrawsEachOnce) {
    assemblygame::Build(dir.Path(),
                        Manifest(dir.Path(),
                                 {{"qvl_Object_obj_main_Create_0", callscript::Assemble({"show \"start\""})},
                                  {"qvl_Object_obj_maker_Draw_0",
                                   callscript::Assemble({"show \"drawn\"", "instance_destroy()",
                                                         "instance_create_depth(0, 0, 0, 1)"})}},
                                 R"({"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0}]},
                    {"name": "obj_maker", "events": [{"type": 8, "subtype": 0, "code": 1}]})",
                                 R"({"name": "rm_only", "width": 64, "height": 64, "instances": [
                      {"x": 0, "y": 0, "object": 0, "id": 100001}, {"x": 0, "y": 0, "object": 1, "id": 100002},
                      {"x": 0, "y": 0, "object": 1, "id": 100003}],
                    "layers": [{"name": "Instances", "id": 13, "type": 2, "depth": 0,
                                "instances": [100001, 100002, 100003]}]})"));
    const assemblygame::Run run = RunWithDeadline(dir.Path(), 3);
    assemblygame::ExpectOrderlyEnd(run, false);
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "drawn"), 6) << run.output;
}

// Destroying a layer, or its instances, while a destroy event puts a new
// instance on that layer (a respawn): the call destroys what the layer held
// when it began and ends. The newcomer lives on and is drawn: on the layer
// when only its instances went, else on a layer the system makes at its depth.
TEST_F(LayerWorldGame, DestroyingALayerEndsWhenDestroyEventsRespawnOnIt) {
    const struct {
        const char* call;
        const char* layerLeft; // layer_exists afterwards
    } cases[] = {{"layer_destroy", "0"}, {"layer_destroy_instances", "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        assemblygame::Build(
            dir.Path(),
            Manifest(dir.Path(),
                     {{"qvl_Object_obj_ctl_Step_0",
                       callscript::Assemble({std::string(c.call) + "(\"A\")", "show \"after\"",
                                             "show instance_number(1)", "show layer_exists(\"A\")",
                                             "r = instance_find(1, 0)",
                                             "show variable_instance_get(r, \"depth\")"})},
                      {"qvl_Object_obj_spawn_Destroy_0",
                       callscript::Assemble({"show \"destroyed\"", "instance_create_layer(0, 0, \"A\", 1)"})},
                      {"qvl_Object_obj_spawn_Draw_0", callscript::Assemble({"show \"drawn\""})}},
                     R"({"name": "obj_ctl", "events": [{"type": 3, "subtype": 0, "code": 0}]},
                        {"name": "obj_spawn", "events": [{"type": 1, "subtype": 0, "code": 1},
                                                         {"type": 8, "subtype": 0, "code": 2}]})",
                     R"({"name": "rm_only", "width": 64, "height": 64, "instances": [
                          {"x": 0, "y": 0, "object": 0, "id": 100001}, {"x": 0, "y": 0, "object": 1, "id": 100002}],
                        "layers": [{"name": "Ctl", "id": 13, "type": 2, "depth": -100, "instances": [100001]},
                                   {"name": "A", "id": 14, "type": 2, "depth": 7, "instances": [100002]}]})"));
        const assemblygame::Run run = RunWithDeadline(dir.Path(), 1, 30);
        assemblygame::ExpectOrderlyEnd(run, false);
        assemblygame::ExpectLines(run, {"destroyed", "after", "1", c.layerLeft, "7", "drawn"});
        EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "destroyed"), 1) << run.output;
    }
}

// layer_add_instance onto the layer the instance is on changes nothing, also
// when that is a layer the system made for the instance's depth and it is
// alone there: the layer stays, the instance stays on it and is drawn, and a
// layer made afterwards starts empty (destroying it leaves the instance).
TEST_F(LayerWorldGame, AddingAnInstanceToItsOwnLayerChangesNothing) {
    // The room's only layer is 13: the one made for depth 50 is 14.
    const std::vector<std::string> move = {"i = instance_create_depth(0, 0, 50, 1)", "show layer_get_depth(14)",
                                           "layer_add_instance(14, i)", "show layer_exists(14)",
                                           "show layer_has_instance(14, i)"};
    const struct {
        std::vector<std::string> then;
        std::vector<std::string> lines;
    } cases[] = {
        {{}, {"50", "1", "1"}},
        {{"n = layer_create(7, \"fresh\")", "show array_length(layer_get_all_elements(n))", "layer_destroy(n)",
          "show instance_exists(i)"},
         {"50", "1", "1", "0", "1"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> create = move;
        create.insert(create.end(), c.then.begin(), c.then.end());
        create.push_back("show \"end\"");
        assemblygame::Build(
            dir.Path(),
            Manifest(dir.Path(),
                     {{"qvl_Object_obj_main_Create_0", callscript::Assemble(create)},
                      {"qvl_Object_obj_d_Draw_0", callscript::Assemble({"show \"drawn\""})}},
                     R"({"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0}]},
                        {"name": "obj_d", "events": [{"type": 8, "subtype": 0, "code": 1}]})",
                     R"({"name": "rm_only", "width": 64, "height": 64, "instances": [
                          {"x": 0, "y": 0, "object": 0, "id": 100001}],
                        "layers": [{"name": "Ctl", "id": 13, "type": 2, "depth": 0, "instances": [100001]}]})"));
        const assemblygame::Run run = RunWithDeadline(dir.Path(), 1);
        assemblygame::ExpectOrderlyEnd(run, false);
        std::vector<std::string> lines = c.lines;
        lines.push_back("end");
        assemblygame::ExpectLines(run, lines);
        EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "drawn"), 1) << run.output;
    }
}

// An instance listed by two layers of a room ends on the one later in the
// layer order (by depth, whatever the file's order), and only there.
TEST_F(LayerWorldGame, AnInstanceListedByTwoLayersEndsOnTheLaterOne) {
    const struct {
        int depthOfA1; // A1 (id 14) comes first in the file; A2 (id 15) is at 40
        std::vector<std::string> lines;
    } cases[] = {
        {12, {"-1", "1", "0", "1"}},
        {50, {"1", "-1", "1", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depthOfA1);
        assemblygame::Build(
            dir.Path(),
            Manifest(dir.Path(),
                     {{"qvl_Object_obj_main_Step_0",
                       callscript::Assemble({"show \"start\"", "show layer_has_instance(14, 100002)",
                                             "show layer_has_instance(15, 100002)",
                                             "show array_length(layer_get_all_elements(14))",
                                             "show array_length(layer_get_all_elements(15))", "show \"end\""})}},
                     R"({"name": "obj_main", "events": [{"type": 3, "subtype": 0, "code": 0}]},
                        {"name": "obj_x"})",
                     R"({"name": "rm_only", "width": 64, "height": 64, "instances": [
                          {"x": 0, "y": 0, "object": 0, "id": 100001}, {"x": 0, "y": 0, "object": 1, "id": 100002}],
                        "layers": [{"name": "Ctl", "id": 13, "type": 2, "depth": -100, "instances": [100001]},
                                   {"name": "A1", "id": 14, "type": 2, "depth": )" +
                         std::to_string(c.depthOfA1) + R"(, "instances": [100002]},
                                   {"name": "A2", "id": 15, "type": 2, "depth": 40, "instances": [100002]}]})"));
        const assemblygame::Run run = RunWithDeadline(dir.Path(), 1);
        assemblygame::ExpectOrderlyEnd(run, false);
        std::vector<std::string> lines = {"start"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        lines.push_back("end");
        assemblygame::ExpectLines(run, lines);
    }
}

// Layers made at run time never take an id a data-file layer holds: they
// count on from the largest data-file id below 0x3FFFFFFF and step over the
// ones at or above it, so every layer of the room stays reachable by id.
// A layer repeating the id of one before it in the file gets a new id.
TEST_F(LayerWorldGame, RunTimeLayerIdsStepOverTheDataFileIds) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, long long>> layers; // the first holds obj_main
        long long probe;                                       // a data-file id looked up after
        std::vector<std::string> lines;
    } cases[] = {
        {"small ids beside a huge one",
         {{"Five", 5}, {"Huge", 1073741824}},
         5,
         {"6", "7", "8", "9", "10", "11", "Five", "[ 5,6,7,8,9,10,11,1073741824 ]"}},
        {"huge ids in a row",
         {{"Low", 1073741822}, {"Edge", 1073741823}, {"Above", 1073741824}, {"Far", 1073741826}},
         1073741823,
         {"1073741825", "1073741827", "1073741828", "1073741829", "1073741830", "1073741831", "Edge",
          "[ 1073741822,1073741823,1073741824,1073741825,1073741826,1073741827,1073741828,1073741829,"
          "1073741830,1073741831 ]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string layers;
        for (size_t i = 0; i < c.layers.size(); ++i)
            layers += std::string(i ? ", " : "") + R"({"name": ")" + c.layers[i].first + R"(", "id": )" +
                      std::to_string(c.layers[i].second) + R"(, "type": 2, "depth": )" + std::to_string(i) +
                      R"(, "instances": [)" + (i ? "" : "100001") + "]}";
        std::vector<std::string> statements;
        for (int i = 0; i < 6; ++i)
            statements.push_back("show layer_create(100)");
        statements.push_back("show layer_get_name(" + std::to_string(c.probe) + ")");
        statements.push_back("a = layer_get_all()");
        statements.push_back("array_sort(a, 1i)");
        statements.push_back("show a");
        statements.push_back("show \"end\"");
        assemblygame::Build(dir.Path(),
                            Manifest(dir.Path(), {{"qvl_Object_obj_main_Create_0", callscript::Assemble(statements)}},
                                     R"({"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0}]})",
                                     R"({"name": "rm_only", "width": 64, "height": 64, "instances": [
                                          {"x": 0, "y": 0, "object": 0, "id": 100001}], "layers": [)" +
                                         layers + "]}"));
        const assemblygame::Run run = RunWithDeadline(dir.Path(), 1);
        assemblygame::ExpectOrderlyEnd(run, false);
        std::vector<std::string> lines = c.lines;
        lines.push_back("end");
        assemblygame::ExpectLines(run, lines);
    }
    assemblygame::Build(dir.Path(),
                        Manifest(dir.Path(),
                                 {{"qvl_Object_obj_main_Create_0",
                                   callscript::Assemble({"a = layer_get_all()", "array_sort(a, 1i)", "show a",
                                                         "show layer_get_name(20)", "show layer_get_name(21)",
                                                         "layer_destroy(20)", "layer_destroy(21)",
                                                         "show layer_exists(\"First\")",
                                                         "show layer_exists(\"Second\")", "show layer_create(0)",
                                                         "show \"end\""})}},
                                 R"({"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0}]})",
                                 R"({"name": "rm_only", "width": 64, "height": 64, "instances": [
                                      {"x": 0, "y": 0, "object": 0, "id": 100001}], "layers": [
                                      {"name": "Ctl", "id": 10, "type": 2, "depth": 0, "instances": [100001]},
                                      {"name": "First", "id": 20, "type": 2, "depth": 1, "instances": []},
                                      {"name": "Second", "id": 20, "type": 2, "depth": 2, "instances": []}]})"));
    const assemblygame::Run run = RunWithDeadline(dir.Path(), 1);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"[ 10,20,21 ]", "First", "Second", "0", "0", "22", "end"});
    EXPECT_NE(run.output.find("Room layer \"Second\" repeats layer id 20: it gets id 21"), std::string::npos)
        << run.output;
}

// A game of one room whose obj_main (100001, on layer 13) plays sequence 0
// on layer 14 as element a, the sequence's clean-up event (scr_clean)
// printing "clean", its elementID, then running the further statements, and
// whose step event prints "a", a, then runs the call.
void BuildSequenceCleanUpGame(const std::filesystem::path& dir, const std::vector<std::string>& cleanUp,
                              const std::string& call) {
    // s.event_clean_up = method(undefined, scr_clean), script 0 being 100000.
    const std::string create = callscript::Statements({"s = sequence_get(0)"}) +
                               "    push.d 100000\n    conv.d.v\n    push.v builtin.undefined\n"
                               "    call.i method 2\n    push.v self.s\n    push.i.e -9\n"
                               "    pop.v.v stack.event_clean_up\n" +
                               callscript::Assemble({"a = layer_sequence_create(14, 0, 0, 0)"});
    std::vector<std::string> clean = {"show \"clean\"", "show elementID"};
    clean.insert(clean.end(), cleanUp.begin(), cleanUp.end());
    assemblygame::Build(
        dir, Manifest(dir,
                      {{"qvl_Object_obj_main_Create_0", create},
                       {"qvl_Script_scr_clean", callscript::Assemble(clean)},
                       {"qvl_Object_obj_main_Step_0", callscript::Assemble({"show \"a\"", "show a", call})}},
                      R"({"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0},
                                                         {"type": 3, "subtype": 0, "code": 2}]})",
                      R"({"name": "rm_only", "width": 64, "height": 64, "instances": [
                           {"x": 0, "y": 0, "object": 0, "id": 100001}],
                         "layers": [{"name": "Ctl", "id": 13, "type": 2, "depth": -100, "instances": [100001]},
                                    {"name": "S", "id": 14, "type": 2, "depth": 0, "instances": []}]})",
                      R"(
  {"id": "SCPT", "scripts": [{"name": "scr_clean", "code": 1}]},
  {"id": "SEQN", "sequences": [{"name": "seq", "length": 30, "loopMode": 1, "speed": 1, "speedType": 1}]},)"));
}

// A sequence's clean-up event, run when its element is destroyed or its
// room ends, reads elementID as the id of the element that played it.
TEST_F(LayerWorldGame, ASequenceCleanUpEventKnowsItsElement) {
    for (const char* call : {"layer_sequence_destroy(a)", "room_restart()"}) {
        SCOPED_TRACE(call);
        BuildSequenceCleanUpGame(dir.Path(), {}, call);
        const assemblygame::Run run = RunWithDeadline(dir.Path(), 2);
        assemblygame::ExpectOrderlyEnd(run, false);
        const auto marker = std::find(run.lines.begin(), run.lines.end(), "a");
        ASSERT_LT(marker + 1, run.lines.end()) << run.output;
        const std::string element = marker[1];
        EXPECT_NE(element, "-1") << run.output;
        const auto clean = std::find(marker, run.lines.end(), "clean");
        ASSERT_LT(clean + 1, run.lines.end()) << run.output;
        EXPECT_EQ(clean[1], element) << run.output;
    }
}

// A clean-up event run as the room ends, or as the game destroys its
// element, may destroy the sequences' layer or its own element: the room
// still ends in order, each sequence cleaned up once.
TEST_F(LayerWorldGame, ASequenceCleanUpEventMayChangeTheLayersAsTheRoomEnds) {
    const struct {
        const char* cleanUp;
        const char* step;
        bool roomRestarts; // a sequence a room run, else the one destroyed at the first step
    } cases[] = {
        {"layer_destroy(14)", "room_restart()", true},
        {"layer_sequence_destroy(elementID)", "room_restart()", true},
        {"layer_destroy(14)", "layer_sequence_destroy(a)", false},
        {"layer_sequence_destroy(elementID)", "layer_sequence_destroy(a)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cleanUp) + " / " + c.step);
        BuildSequenceCleanUpGame(dir.Path(), {c.cleanUp}, c.step);
        const assemblygame::Run run = RunWithDeadline(dir.Path(), 2);
        assemblygame::ExpectOrderlyEnd(run, false);
        // Each run of the room (one a step, and the last, ended with the game)
        // cleans its one element up once.
        const long runs = c.roomRestarts ? std::count(run.lines.begin(), run.lines.end(), "a") + 1 : 1;
        EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "clean"), runs) << run.output;
    }
}

// game_load queues the file for the start of the next step: the rest of the
// step runs (obj_other's Step, the Draw event), a save made after it holds
// no pending room code (-1 at byte 12, not a code that would reload on every
// load), and the load brings back the saved variables and the draw-event
// switch saved off. A room_goto after it changes the room at the frame's
// end, and the load then brings back the saved room.
TEST_F(LayerWorldGame, GameLoadIsQueuedForTheNextStep) {
    // ds_list 0 counts the steps (a load leaves data structures alone).
    auto onStep = [](int n, const std::string& label, const std::string& code) {
        return "    push.i.e 0\n    conv.i.v\n    call.i ds_list_size 1\n    push.i.e " + std::to_string(n) +
               "\n    conv.i.v\n    set.v.v eq\n    bf " + label + "\n" + code + label + ":\n";
    };
    const std::string step =
        callscript::Statements({"ds_list_add(0, 1)"}) +
        onStep(1, "notfirst",
               callscript::Statements({"game_load(\"off.sav\")", "game_save(\"same.sav\")",
                           "b = buffer_load(\"same.sav\")", "show buffer_peek(b, 12, 6)"})) +
        onStep(2, "notsecond", callscript::Statements({"game_load(\"off.sav\")", "room_goto(1)"})) +
        callscript::Assemble({"show t"});
    assemblygame::Build(
        dir.Path(),
        Manifest(
            dir.Path(),
            {{"qvl_Object_obj_main_Create_0",
              callscript::Assemble({"ds_list_create()", "draw_enable_drawevent(0)", "t = \"saved\"",
                                    "game_save(\"off.sav\")", "draw_enable_drawevent(1)", "t = \"live\""})},
             {"qvl_Object_obj_main_Step_0", step},
             {"qvl_Object_obj_main_Draw_0", callscript::Assemble({"show \"drawn\""})},
             {"qvl_Object_obj_other_Step_0", callscript::Assemble({"show \"other\""})},
             {"qvl_Object_obj_mark_Create_0", callscript::Assemble({"show \"entered two\""})}},
            R"({"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0},
                      {"type": 3, "subtype": 0, "code": 1}, {"type": 8, "subtype": 0, "code": 2}]},
                    {"name": "obj_other", "events": [{"type": 3, "subtype": 0, "code": 3}]},
                    {"name": "obj_mark", "events": [{"type": 0, "subtype": 0, "code": 4}]})",
            R"({"name": "rm_one", "width": 64, "height": 64, "instances": [
                      {"x": 0, "y": 0, "object": 0, "id": 100001}, {"x": 0, "y": 0, "object": 1, "id": 100002}]},
                    {"name": "rm_two", "width": 64, "height": 64, "instances": [
                      {"x": 0, "y": 0, "object": 2, "id": 100003}]})"));
    const assemblygame::Run run = RunWithDeadline(dir.Path(), 4);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(
        run, {"-1", "live", "other", "drawn", "saved", "entered two", "saved", "other", "saved", "other"});
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "drawn"), 1) << run.output;
}

// Layers of one depth are drawn from the last to come to it: B after A in
// the room, so B first; C lowered onto their depth by layer_depth goes
// before them in the list (drawn last), D raised onto it after them (drawn
// first).
TEST_F(LayerWorldGame, LayersOfOneDepthDrawTheLastArrivalFirst) {
    std::vector<std::pair<std::string, std::string>> code = {
        {"qvl_Object_obj_main_Create_0", callscript::Assemble({"layer_depth(12, 0)", "layer_depth(13, 0)"})}};
    std::string objects = R"({"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0}]})";
    std::string instances = R"({"x": 0, "y": 0, "object": 0, "id": 100001})";
    const char* names[] = {"A", "B", "C", "D"};
    for (int i = 0; i < 4; ++i) {
        const std::string n = names[i];
        code.push_back({"qvl_Object_obj_" + n + "_Draw_0", callscript::Assemble({"show \"" + n + "\""})});
        objects += R"(, {"name": "obj_)" + n + R"(", "events": [{"type": 8, "subtype": 0, "code": )" +
                   std::to_string(i + 1) + "}]}";
        instances += R"(, {"x": 0, "y": 0, "object": )" + std::to_string(i + 1) + R"(, "id": )" +
                     std::to_string(100002 + i) + "}";
    }
    assemblygame::Build(
        dir.Path(), Manifest(dir.Path(), code, objects,
                             R"({"name": "rm_only", "width": 64, "height": 64, "instances": [)" + instances +
                                 R"(], "layers": [
                      {"name": "M", "id": 9, "type": 2, "depth": 100, "instances": [100001]},
                      {"name": "A", "id": 10, "type": 2, "depth": 0, "instances": [100002]},
                      {"name": "B", "id": 11, "type": 2, "depth": 0, "instances": [100003]},
                      {"name": "C", "id": 12, "type": 2, "depth": 5, "instances": [100004]},
                      {"name": "D", "id": 13, "type": 2, "depth": -5, "instances": [100005]}]})"));
    const assemblygame::Run run = RunWithDeadline(dir.Path(), 1);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"D", "B", "A", "C"});
}

// One create event's statements in a game of one room holding obj_main,
// with the given chunks and further objects (after obj_main, index 1 on).
assemblygame::Run RunCreate(const std::filesystem::path& dir, const std::vector<std::string>& statements,
                            const std::string& chunks = "", const std::string& moreObjects = "",
                            int mainSprite = -1) {
    std::vector<std::string> all = statements;
    all.push_back("show \"end\"");
    assemblygame::Build(dir,
                        Manifest(dir, {{"qvl_Object_obj_main_Create_0", callscript::Assemble(all)}},
                                 R"({"name": "obj_main", "sprite": )" + std::to_string(mainSprite) +
                                     R"(, "events": [{"type": 0, "subtype": 0, "code": 0}]})" + moreObjects,
                                 R"({"name": "rm_only", "width": 64, "height": 64, "instances": [
                                           {"x": 0, "y": 0, "object": 0, "id": 100001}]})",
                                 chunks));
    return RunWithDeadline(dir, 2);
}

// Parents changed at run time and deleted: the parents' lists of children
// follow every change, so deleting parent and child in either order touches
// no freed object, and a child of a deleted object has no parent left.
TEST_F(LayerWorldGame, ObjectDeleteAfterParentChanges) {
    const assemblygame::Run run =
        RunCreate(dir.Path(),
                  {// obj_b (2) is obj_a's (1) child in the data file, then let go.
                   "object_set_parent(2, -1)", "show object_delete(2)", "show object_delete(1)",
                   // obj_g (3) is obj_p's (4) child in the data file.
                   "show object_is_ancestor(3, 4)", "show object_delete(4)", "show object_is_ancestor(3, 4)",
                   "show object_get_parent(3)", "show object_delete(3)",
                   // Made at run time.
                   "ga = object_add()", "pa = object_add()", "object_set_parent(ga, pa)",
                   "show object_is_ancestor(ga, pa)", "show object_delete(pa)", "show object_get_parent(ga)",
                   "show object_delete(ga)"},
                  "",
                  R"(, {"name": "obj_a"}, {"name": "obj_b", "parent": 1}, {"name": "obj_g", "parent": 4},
            {"name": "obj_p"})");
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"1", "1", "1", "1", "0", "-1", "1", "1", "1", "-1", "1", "end"});
}

// sprite_collision_mask gives instances already showing the sprite its new
// box at once (a sprite whose frames are its own: one read from the data
// file keeps its stored masks).
TEST_F(LayerWorldGame, CollisionMaskRefreshesTheInstancesShowingTheSprite) {
    const assemblygame::Run run =
        RunCreate(dir.Path(),
                  {"s = sprite_duplicate(0)", "builtin.sprite_index = s", "show builtin.bbox_right",
                   "sprite_collision_mask(s, 0, 2, 1, 1, 1, 1, 1, 0)", "show builtin.bbox_left",
                   "show builtin.bbox_right"},
                  assemblygame::kSpriteAndTileset, "", 0);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"3", "1", "1", "end"});
}

// A position that is not a number is under no cell of a tilemap: nothing is
// written, cell (0, 0) included.
TEST_F(LayerWorldGame, ANaNPixelPositionIsUnderNoCell) {
    const assemblygame::Run run =
        RunCreate(dir.Path(),
                  {"l = layer_create(0)", "m = layer_tilemap_create(l, 0, 0, 0, 3, 2)", "n = real(\"nan\")",
                   "show tilemap_set_at_pixel(m, 2, n, n)", "show tilemap_get(m, 0, 0)",
                   "show tilemap_get_at_pixel(m, n, 0)", "show tilemap_set_at_pixel(m, 2, 20, 20)",
                   "show tilemap_get(m, 1, 1)"},
                  assemblygame::kSpriteAndTileset);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"0", "0", "-1", "1", "2", "end"});
}

// Layers scroll by their speeds in a game of the new format only: in an
// older one the room upkeep leaves them where they are.
TEST_F(LayerWorldGame, LayersScrollInNewFormatGamesOnly) {
    for (const int major : {2, 1}) {
        SCOPED_TRACE(major);
        std::string manifest = Manifest(
            dir.Path(), {{"qvl_Object_obj_main_Step_0", callscript::Assemble({"show layer_get_x(10)"})}},
            R"({"name": "obj_main", "events": [{"type": 3, "subtype": 0, "code": 0}]})",
            R"({"name": "rm_only", "width": 64, "height": 64, "instances": [
                          {"x": 0, "y": 0, "object": 0, "id": 100001}], "layers": [
                          {"name": "Moving", "id": 10, "type": 2, "depth": 0, "hspeed": 3,
                           "instances": [100001]}]})");
        const std::string from = "\"majorVersion\": 2";
        manifest.replace(manifest.find(from), from.size(), "\"majorVersion\": " + std::to_string(major));
        assemblygame::Build(dir.Path(), manifest);
        const assemblygame::Run run = RunWithDeadline(dir.Path(), 3);
        assemblygame::ExpectOrderlyEnd(run, false);
        std::vector<std::string> xs;
        for (const std::string& line : run.lines)
            if (!line.empty() && line.find_first_not_of("0123456789.-") == std::string::npos)
                xs.push_back(line);
        ASSERT_EQ(xs.size(), 3u) << run.output;
        if (major == 2)
            EXPECT_EQ(xs, (std::vector<std::string>{"3", "6", "9"})) << run.output;
        else
            EXPECT_EQ(xs, (std::vector<std::string>{"0", "0", "0"})) << run.output;
    }
}

// An image index past the int range starts again at frame 0 when the sprite
// changes, as any index past the last frame does.
TEST_F(LayerWorldGame, AnImageIndexPastTheIntRangeResetsWithTheSprite) {
    const assemblygame::Run run =
        RunCreate(dir.Path(),
                  {"builtin.image_index = 3e9", "builtin.sprite_index = -1", "show builtin.image_index",
                   "builtin.sprite_index = 0", "builtin.image_index = 1e10", "builtin.sprite_index = -1",
                   "show builtin.image_index", "builtin.image_index = 0.5", "builtin.sprite_index = 0",
                   "show builtin.image_index"},
                  assemblygame::kSpriteAndTileset, "", 0);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"0", "0", "0.50", "end"});
}

// move_random of an instance far outside the int range keeps its range
// where the instance is (no wrap to -2^31).
TEST_F(LayerWorldGame, MoveRandomFarOutsideTheIntRange) {
    const assemblygame::Run run =
        RunCreate(dir.Path(), {"builtin.x = 1e10", "move_random(1, 1)", "show sign(builtin.x)"},
                  assemblygame::kSpriteAndTileset, "", 0);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"1", "end"});
}

// A tilemap's animation frame advances each step by 1000000 / frame time /
// game speed and wraps at the tileset's frames per tile; a frame time of 0
// leaves it still.
TEST_F(LayerWorldGame, TilemapAnimationAdvancesByTheFrameTimeAndWraps) {
    const struct {
        int64_t frameTime;
        std::vector<std::string> frames;
    } cases[] = {
        // 1000000 / 62500 / 30 = 0.5333 a step, wrapping at 2.
        {62500, {"0.53", "1.07", "1.60", "0.13"}},
        {0, {"0", "0", "0", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frameTime);
        const std::string chunks = R"(
  {"id": "TPAG", "entries": [{"page": 0, "sourceWidth": 4, "sourceHeight": 4}]},
  {"id": "TXTR", "pages": [{"raw": {"width": 4, "height": 4, "pixels": [1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4,
                                                                        5, 6, 7, 8]}}]},
  {"id": "BGND", "backgrounds": [{"name": "ts", "pageEntry": 0, "tilesetFormat": 2, "tileWidth": 2,
                                  "tileHeight": 2, "columns": 2, "framesPerTile": 2, "tileCount": 2,
                                  "frameTime": )" + std::to_string(c.frameTime) +
                                   R"(, "tiles": [0, 0, 1, 2]}]},)";
        assemblygame::Build(
            dir.Path(),
            Manifest(dir.Path(),
                     {{"qvl_Object_obj_main_Create_0",
                       callscript::Assemble({"l = layer_create(0)", "m = layer_tilemap_create(l, 0, 0, 0, 2, 2)",
                                             "tilemap_set(m, 1, 0, 0)"})},
                      {"qvl_Object_obj_main_Step_0", callscript::Assemble({"show tilemap_get_frame(m)"})}},
                     R"({"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0},
                                                        {"type": 3, "subtype": 0, "code": 1}]})",
                     R"({"name": "rm_only", "width": 64, "height": 64, "instances": [
                          {"x": 0, "y": 0, "object": 0, "id": 100001}]})",
                     chunks));
        const assemblygame::Run run = RunWithDeadline(dir.Path(), 4);
        assemblygame::ExpectOrderlyEnd(run, false);
        std::vector<std::string> frames;
        for (const std::string& line : run.lines)
            if (!line.empty() && line.find_first_not_of("0123456789.-") == std::string::npos)
                frames.push_back(line);
        EXPECT_EQ(frames, c.frames) << run.output;
    }
}

// A tileset whose image lies away from its page's origin, with a border
// round each tile: every cell is read from the image's place on the page,
// the step between columns and rows being only tile and borders. The page
// holds red = 4 x page x and green = 8 x page y, so a drawn pixel names the
// page pixel it came from. A view far outside the int range draws no tile
// and ends in order.
class TilesetPageGame : public LayerWorldGame {
protected:
    // The captured second frame of a game whose room draws tiles 1, 2, 3 in
    // a row from (0, 0) and whose create event runs the statements; empty
    // when there is no OpenGL here.
    DecodedImage DrawTiles(const std::vector<std::string>& create, const std::string& roomFields) {
        std::string pixels;
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                pixels += std::string(x || y ? ", " : "") +
                          std::to_string(0xFF800000u | (y * 8) << 8 | (x * 4));
        // Image at page (8, 4), 20 x 12: two columns and two rows of 8 x 4
        // tiles with a border of 1.
        const std::string chunks = R"(
  {"id": "TPAG", "entries": [{"page": 0, "sourceX": 8, "sourceY": 4, "sourceWidth": 20, "sourceHeight": 12}]},
  {"id": "TXTR", "pages": [{"raw": {"width": 64, "height": 32, "pixels": [)" +
                                   pixels + R"(]}}]},
  {"id": "BGND", "backgrounds": [{"name": "ts", "pageEntry": 0, "tilesetFormat": 2, "tileWidth": 8,
                                  "tileHeight": 4, "borderX": 1, "borderY": 1, "columns": 2, "framesPerTile": 1,
                                  "tileCount": 4, "tiles": [0, 1, 2, 3]}]},)";
        std::vector<std::string> statements = create;
        statements.push_back("show \"drawn\"");
        assemblygame::Build(
            dir.Path(),
            Manifest(dir.Path(), {{"qvl_Object_obj_main_Create_0", callscript::Assemble(statements)}},
                     R"({"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0}]})",
                     R"({"name": "rm_only", "width": 64, "height": 64, )" + roomFields + R"("instances": [
                          {"x": 0, "y": 0, "object": 0, "id": 100001}],
                        "layers": [{"name": "Tiles", "id": 10, "type": 4, "depth": 100, "tileset": 0,
                                    "width": 3, "height": 1, "cells": [1, 2, 3]},
                                   {"name": "Instances", "id": 13, "type": 2, "depth": 0,
                                    "instances": [100001]}]})",
                     chunks));
        const auto frames = dir.Path() / "frames";
        const assemblygame::Run run = assemblygame::RunData(
            dir.Path(), {},
            assemblygame::GlEnvironment({"RUNNER_FRAMES=3", "RUNNER_CAPTURE=" + frames.string() + ":2"}));
        if (!std::filesystem::exists(frames / "frame-00002.png") && run.output.find("OpenGL") != std::string::npos)
            return {};
        assemblygame::ExpectOrderlyEnd(run, false);
        assemblygame::ExpectLines(run, {"drawn"});
        const std::string png = childprogram::ReadText(frames / "frame-00002.png");
        DecodedImage image = PNG_Decode(reinterpret_cast<const uint8_t*>(png.data()), png.size(), false);
        EXPECT_EQ(image.width, 64) << run.output;
        EXPECT_EQ(image.height, 64) << run.output;
        return image;
    }

    static uint32_t Rgb(const DecodedImage& image, int x, int y) {
        const uint8_t* at = image.pixels.get() + (size_t(y) * 64 + size_t(x)) * 4;
        return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16;
    }
};

TEST_F(TilesetPageGame, CellsAreReadFromTheImagesPlaceOnThePage) {
    const DecodedImage image = DrawTiles({}, "");
    if (!image.pixels) GTEST_SKIP() << "no OpenGL context here";
    ASSERT_EQ(image.width, 64);
    // Tile n lies in cell (n % 2, n / 2) of the image: its pixel (3, 2) is
    // page (8 + 10 * column + 1 + 3, 4 + 6 * row + 1 + 2).
    struct Probe {
        int screenX;
        int pageX, pageY;
    };
    const Probe probes[] = {{3, 22, 7}, {11, 12, 13}, {19, 22, 13}};
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.screenX);
        EXPECT_EQ(Rgb(image, p.screenX, 2), 0x800000u | uint32_t(p.pageY * 8) << 8 | uint32_t(p.pageX * 4));
    }
    // Nothing past the three tiles.
    EXPECT_EQ(Rgb(image, 30, 2), 0u);
}

// Each drawn cell word is the cell ANDed with the tilemap's own mask and the
// game-wide one: cells 1, 2, 3 under the masks give the tiles listed, 0 for
// a cell whose index the masks clear.
TEST_F(TilesetPageGame, CellsAreDrawnThroughTheTilemapAndGlobalMasks) {
    struct Case {
        const char* name;
        std::vector<std::string> create;
        int tiles[3];
    };
    const std::string map = "t = layer_tilemap_get_id(\"Tiles\")";
    const Case cases[] = {
        {"global only", {"tilemap_set_global_mask(2)"}, {0, 2, 2}},
        {"tilemap only", {map, "tilemap_set_mask(t, 1)"}, {1, 0, 1}},
        {"both", {map, "tilemap_set_mask(t, 3)", "tilemap_set_global_mask(1)"}, {1, 0, 1}},
        {"disjoint", {map, "tilemap_set_mask(t, 1)", "tilemap_set_global_mask(2)"}, {0, 0, 0}},
    };
    // Pixel (3, 2) of tile n is page (8 + 10 * (n % 2) + 4, 4 + 6 * (n / 2) + 3).
    const auto expected = [](int tile) -> uint32_t {
        if (tile == 0) return 0;
        const uint32_t pageX = uint32_t(12 + 10 * (tile % 2)), pageY = uint32_t(7 + 6 * (tile / 2));
        return 0x800000u | (pageY * 8) << 8 | (pageX * 4);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedImage image = DrawTiles(c.create, "");
        if (!image.pixels) GTEST_SKIP() << "no OpenGL context here";
        ASSERT_EQ(image.width, 64);
        for (int cell = 0; cell < 3; ++cell)
            EXPECT_EQ(Rgb(image, 3 + 8 * cell, 2), expected(c.tiles[cell])) << "cell " << cell;
    }
}

TEST_F(TilesetPageGame, AViewFarOutsideTheIntRangeDrawsNoTile) {
    struct Case {
        const char* name;
        const char* x;
    };
    const Case cases[] = {{"huge", "real(\"1e30\")"}, {"minus huge", "real(\"-1e30\")"}, {"nan", "real(\"nan\")"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedImage image =
            DrawTiles({std::string("camera_set_view_pos(view_get_camera(0), ") + c.x + ", 0)"},
                      R"("flags": 1, "views": [{"visible": true, "view": [0, 0, 64, 64], "port": [0, 0, 64, 64]}], )");
        if (!image.pixels) GTEST_SKIP() << "no OpenGL context here";
        ASSERT_EQ(image.width, 64);
        EXPECT_EQ(Rgb(image, 3, 2), 0u);
    }
}

// instance_copy of an instance of the "Instances" layer, the copy then moved
// to x 40: the copy joins its source's layer and is drawn there, beside the
// original, in the captured frame (4 x 4 white boxes on the room's colour).
TEST_F(LayerWorldGame, AnInstanceCopyIsDrawnOnItsSourcesLayer) {
    std::string pixels;
    for (int i = 0; i < 16; ++i)
        pixels += std::string(i ? ", " : "") + "4294967295";
    const std::string chunks = R"(
  {"id": "TPAG", "entries": [{"page": 0, "sourceWidth": 4, "sourceHeight": 4}]},
  {"id": "TXTR", "pages": [{"raw": {"width": 4, "height": 4, "pixels": [)" +
                               pixels + R"(]}}]},
  {"id": "SPRT", "newMode": true, "sprites": [{"name": "spr", "width": 4, "height": 4, "bbox": [0, 0, 3, 3],
                                               "frames": [0]}]},)";
    assemblygame::Build(
        dir.Path(),
        Manifest(dir.Path(),
                 {{"qvl_Object_obj_main_Create_0",
                   callscript::Assemble({"c = instance_copy(0)", "variable_instance_set(c, \"x\", 40)",
                                         "show \"copied\"", "show instance_number(0)"})}},
                 R"({"name": "obj_main", "sprite": 0, "events": [{"type": 0, "subtype": 0, "code": 0}]})",
                 R"({"name": "rm_only", "width": 64, "height": 64, "colour": 0, "instances": [
                      {"x": 0, "y": 0, "object": 0, "id": 100001}],
                    "layers": [{"name": "Instances", "id": 7, "type": 2, "depth": 0, "instances": [100001]}]})",
                 chunks));
    const auto frames = dir.Path() / "frames";
    const assemblygame::Run run = assemblygame::RunData(
        dir.Path(), {}, assemblygame::GlEnvironment({"RUNNER_FRAMES=3", "RUNNER_CAPTURE=" + frames.string() + ":2"}));
    if (assemblygame::NoGlContext(run, "copied")) GTEST_SKIP() << "no OpenGL context here";
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"copied", "2"});
    capturedframe::ExpectPixels(capturedframe::Read(frames / "frame-00002.png"), 64, 64,
                                {{1, 1, 0xFFFFFFu}, {41, 1, 0xFFFFFFu}, {20, 1, 0u}, {41, 10, 0u}});
}

// A particle system's depth change waits for the step's end; a layer given
// to it afterwards in the step, a clear (back to its place at depth 0), or a
// destroy (the next system takes the id) must drop that move, or the system
// leaves its named layer at the step's end. A depth given after the layer
// still moves it.
TEST_F(LayerWorldGame, APendingParticleDepthGivesWayToALaterLayer) {
    const struct {
        const char* what;
        std::vector<std::string> create;
        const char* layer; // its layer's name and depth in the steps after
        const char* depth;
    } cases[] = {
        {"depth then layer",
         {"a = part_system_create()", "part_system_depth(a, 10)", "part_system_layer(a, \"Named\")"},
         "Named",
         "300"},
        {"depth then destroy, the id taken again",
         {"d = part_system_create()", "part_system_depth(d, 10)", "part_system_destroy(d)",
          "a = part_system_create_layer(\"Named\", 0)"},
         "Named",
         "300"},
        {"depth then clear",
         {"a = part_system_create_layer(\"Zero\", 0)", "part_system_depth(a, 10)", "part_system_clear(a)"},
         "Zero",
         "0"},
        {"layer then depth", {"a = part_system_create()", "part_system_layer(a, \"Named\")",
                              "part_system_depth(a, 10)"}, "", "10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> create = c.create;
        create.push_back("show \"made\"");
        assemblygame::Build(
            dir.Path(),
            Manifest(dir.Path(),
                     {{"qvl_Object_obj_main_Create_0", callscript::Assemble(create)},
                      {"qvl_Object_obj_main_Step_0",
                       callscript::Assemble({"show layer_get_name(part_system_get_layer(a))",
                                             "show layer_get_depth(part_system_get_layer(a))"})}},
                     R"({"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0},
                                                        {"type": 3, "subtype": 0, "code": 1}]})",
                     R"({"name": "rm_only", "width": 64, "height": 64, "instances": [
                          {"x": 0, "y": 0, "object": 0, "id": 100001}],
                        "layers": [{"name": "Named", "id": 11, "type": 2, "depth": 300},
                                   {"name": "Zero", "id": 12, "type": 2, "depth": 0},
                                   {"name": "Instances", "id": 13, "type": 2, "depth": -10,
                                    "instances": [100001]}]})"));
        const assemblygame::Run run = RunWithDeadline(dir.Path(), 3);
        assemblygame::ExpectOrderlyEnd(run, false);
        assemblygame::ExpectLines(run, {"made"});
        // The first step runs after the create event's step end.
        assemblygame::ExpectLines(run, {"Entering main loop.", "**********************************.", c.layer,
                                        c.depth, c.layer, c.depth, c.layer, c.depth});
    }
}

} // namespace layerworld
