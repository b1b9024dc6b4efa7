// A skeleton instance's animation-update (other 58) and animation events
// (other 59) run inside the pose update that raised them. A game that
// changes the instance's sprite or object there, or deletes the sprite,
// drops the very state and skeleton data the update goes on using; the
// shipped runner must finish the update on them and free them afterwards.

#include "assets/image/TestImages.h"
#include "support/AssemblyGame.h"
#include "support/CallScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A skeleton of two bones with a body region, an arm region and a square
// collision shape, playing "wave" (1 s, looping at 30 frames a second) whose
// event "step" comes at 0.1 s; on one white 16 x 16 page. "long" is one
// whose animation lasts 2 s.
void WriteSkeleton(const std::filesystem::path& dir) {
    std::ofstream(dir / "hero.json") << R"({
      "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 10, "length": 8}],
      "slots": [{"name": "body", "bone": "root", "attachment": "body"},
                {"name": "arm", "bone": "arm", "attachment": "arm"},
                {"name": "hit", "bone": "root", "attachment": "hit"}],
      "skins": [{"name": "default", "attachments": {
                  "body": {"body": {"width": 8, "height": 8}},
                  "arm": {"arm": {"x": 4, "width": 8, "height": 8}},
                  "hit": {"hit": {"type": "boundingbox", "vertexCount": 4,
                                  "vertices": [-8, -8, 8, -8, 8, 8, -8, 8]}}}}],
      "events": {"step": {"int": 3}},
      "animations": {
        "wave": {"bones": {"arm": {"rotate": [{"time": 0, "value": 0}, {"time": 1, "value": 90}]}},
                 "events": [{"time": 0.1, "name": "step"}]}}})";
    const char* atlas =
        "hero.png\nsize: 16, 16\nbody\n  xy: 0, 0\n  size: 8, 8\narm\n  xy: 8, 0\n  size: 8, 8\n";
    std::ofstream(dir / "hero.atlas") << atlas;
    // The same skeleton whose animation lasts 2 s: 60 frames, not 30.
    std::ofstream(dir / "long.atlas") << atlas;
    std::ofstream(dir / "long.json") << R"({
      "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 10, "length": 8}],
      "slots": [{"name": "body", "bone": "root", "attachment": "body"},
                {"name": "hit", "bone": "root", "attachment": "hit"}],
      "skins": [{"name": "default", "attachments": {
                  "body": {"body": {"width": 8, "height": 8}},
                  "hit": {"hit": {"type": "boundingbox", "vertexCount": 4,
                                  "vertices": [-8, -8, 8, -8, 8, 8, -8, 8]}}}}],
      "animations": {"wave": {"bones": {"arm": {"rotate": [{"time": 0, "value": 0}, {"time": 2, "value": 90}]}}}}})";
    const testimages::Bytes page = testimages::MakeRgbaPng(16, 16, testimages::Bytes(16 * 16 * 4, 255));
    std::ofstream(dir / "hero.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(page.data()), long(page.size()));
}

class SkeletonEventsGame : public ::testing::Test {
protected:
    assemblygame::GameDirectory dir{"skeleton-events-game"};
};

// obj_main (sprite 0) and obj_peer (sprite 0, no events) share a skeleton
// sprite; sprite 1 is the same skeleton again and the sprite of obj_alt, a
// child of obj_main (so its events go on). Each
// step sets obj_main's sprite back to 0 (a fresh state of sprite 0 where it
// exists) and asks a point query of both objects, which poses their
// collision shapes; the draw poses obj_main's again. Each case does one
// destructive thing from inside an event of the pose update.
TEST_F(SkeletonEventsGame, WhatAnAnimationEventDropsOutlivesThePoseUpdate) {
    struct Case {
        int subtype; // 58 animation update, 59 animation event
        const char* statement;
    };
    const Case cases[] = {
        {58, "builtin.sprite_index = 1"},
        {59, "builtin.sprite_index = 1"},
        {58, "sprite_delete(builtin.sprite_index)"},
        {59, "sprite_delete(builtin.sprite_index)"},
        {58, "instance_change(2, 0)"},
        // A sprite replaced leaves the instance's state to be made again,
        // which its next box query does (reading the image index, rescaled
        // to the new animation's length).
        {58, "sprite_replace(builtin.sprite_index, \"./long.json\", 0, 0, 0, 0, 0)"},
        {59, "sprite_replace(builtin.sprite_index, \"./hero.json\", 0, 0, 0, 0, 0)"},
    };
    WriteSkeleton(dir.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.subtype) + ": " + c.statement);
        const std::string marker = "event " + std::to_string(c.subtype);
        const std::vector<std::pair<std::string, std::string>> code = {
            {"qvl_Object_obj_main_Create_0", callscript::Statements({"skeleton_animation_set(\"wave\")"})},
            {"qvl_Object_obj_main_Step_0",
             callscript::Statements({"show \"step\"", "builtin.sprite_index = 0", "show collision_point(0, 0, 0, 1, 0)",
                   "show collision_point(0, 0, 1, 1, 0)"})},
            {"qvl_Object_obj_main_Other_" + std::to_string(c.subtype),
             callscript::Statements({"show \"" + marker + "\"", c.statement})},
        };
        std::string entries;
        for (size_t i = 0; i < code.size(); ++i) {
            const std::string file = "code" + std::to_string(i) + ".asm";
            std::ofstream(dir.Path() / file) << code[i].second << "    exit.i\n";
            entries += std::string(i ? ", " : "") + R"({"name": ")" + code[i].first + R"(", "assembly": ")" +
                       file + R"("})";
        }
        assemblygame::Build(dir.Path(), R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "skelgame", "configName": "Default",
   "projectName": "SkelGame", "displayName": "Skel Game", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": 0, "gameId": 9, "roomOrder": [0], "gameSpeed": 30},
  {"id": "SCPT", "scripts": []},
  {"id": "CODE", "layout": "new", "entries": [)" +
                                            entries +
                                            R"(]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "SPRT", "newMode": true, "sprites": [
     {"name": "spr_hero", "width": 16, "height": 16,
      "skeleton": {"json": "hero.json", "atlas": "hero.atlas", "pages": ["hero.png"]}},
     {"name": "spr_again", "width": 16, "height": 16,
      "skeleton": {"json": "hero.json", "atlas": "hero.atlas", "pages": ["hero.png"]}}]},
  {"id": "OBJT", "objects": [
     {"name": "obj_main", "sprite": 0, "events": [{"type": 0, "subtype": 0, "code": 0},
        {"type": 3, "subtype": 0, "code": 1}, {"type": 7, "subtype": )" +
                                            std::to_string(c.subtype) + R"(, "code": 2}]},
     {"name": "obj_peer", "sprite": 0},
     {"name": "obj_alt", "sprite": 1, "parent": 0}]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 64, "height": 64, "instances": [
     {"x": 8, "y": 8, "object": 0, "id": 100001}, {"x": 4, "y": 4, "object": 1, "id": 100002}]}]},
  {"id": "STRG"}
]})");
        const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=8"});
        assemblygame::ExpectOrderlyEnd(run, false);
        EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), marker), run.lines.end()) << run.output;
        EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "step"), 8) << run.output;
    }
}

// A precise skeleton meets precise masked boxes whose image index no frame
// number holds (NaN, huge, infinite): each box's mask frame is frame 0, as
// for every other frame number of that kind, and each meeting is seen.
TEST_F(SkeletonEventsGame, APreciseMeetingWithAnImageIndexNoFrameHoldsUsesFrameZero) {
    WriteSkeleton(dir.Path());
    const char* const values[] = {"nan", "1e30", "-inf"};
    std::vector<std::pair<std::string, std::string>> code = {
        {"qvl_Object_obj_main_Step_0",
         callscript::Statements({"show place_meeting(builtin.x, builtin.y, 1)",
                                 "show place_meeting(builtin.x, builtin.y, 2)",
                                 "show place_meeting(builtin.x, builtin.y, 3)"})}};
    std::string objects, instances;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "obj_box" + std::to_string(i);
        code.push_back({"qvl_Object_" + name + "_Create_0",
                        std::string("    push.d ") + values[i] + "\n    conv.d.v\n    pop.v.v builtin.image_index\n"});
        objects += R"(, {"name": ")" + name + R"(", "sprite": 1, "events": [{"type": 0, "subtype": 0, "code": )" +
                   std::to_string(i + 1) + "}]}";
        instances += R"(, {"x": 30, "y": 30, "object": )" + std::to_string(i + 1) + R"(, "id": )" +
                     std::to_string(100002 + i) + "}";
    }
    std::string entries;
    for (size_t i = 0; i < code.size(); ++i) {
        const std::string file = "code" + std::to_string(i) + ".asm";
        std::ofstream(dir.Path() / file) << code[i].second << "    exit.i\n";
        entries += std::string(i ? ", " : "") + R"({"name": ")" + code[i].first + R"(", "assembly": ")" + file +
                   R"("})";
    }
    std::string pixels;
    for (int i = 0; i < 16; ++i) pixels += std::string(i ? ", " : "") + "4294967295";
    assemblygame::Build(dir.Path(), R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "skelgame", "configName": "Default",
   "projectName": "SkelGame", "displayName": "Skel Game", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": 0, "gameId": 9, "roomOrder": [0], "gameSpeed": 30},
  {"id": "SCPT", "scripts": []},
  {"id": "CODE", "layout": "new", "entries": [)" + entries + R"(]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "TPAG", "entries": [{"sourceX": 0, "sourceY": 0, "sourceWidth": 4, "sourceHeight": 4, "page": 0}]},
  {"id": "TXTR", "pages": [{"flags": 1, "raw": {"width": 4, "height": 4, "pixels": [)" + pixels + R"(]}}]},
  {"id": "SPRT", "newMode": true, "sprites": [
     {"name": "spr_hero", "width": 16, "height": 16, "collisionKind": 1,
      "skeleton": {"json": "hero.json", "atlas": "hero.atlas", "pages": ["hero.png"]}},
     {"name": "spr_box", "width": 4, "height": 4, "bbox": [0, 0, 3, 3], "collisionKind": 1, "frames": [0],
      "maskCount": 1, "maskBytes": [240, 240, 240, 240]}]},
  {"id": "OBJT", "objects": [
     {"name": "obj_main", "sprite": 0, "events": [{"type": 3, "subtype": 0, "code": 0}]})" + objects + R"(]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 64, "height": 64, "instances": [
     {"x": 32, "y": 32, "object": 0, "id": 100001})" + instances + R"(]}]},
  {"id": "STRG"}
]})");
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=3"});
    assemblygame::ExpectOrderlyEnd(run, false);
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "1"), 9) << run.output;
}

// A skeleton's animations are its file's, in the file's order: the first
// one listed is the one an instance starts on, and the list gives them as
// written ("wave" 1 s, "walk", "run" 2 s; not sorted by name).
TEST_F(SkeletonEventsGame, AnimationsKeepTheOrderOfTheirFile) {
    WriteSkeleton(dir.Path());
    std::ofstream(dir.Path() / "order.atlas")
        << "hero.png\nsize: 16, 16\nbody\n  xy: 0, 0\n  size: 8, 8\n";
    std::ofstream(dir.Path() / "order.json") << R"({
      "bones": [{"name": "root"}],
      "slots": [{"name": "body", "bone": "root", "attachment": "body"}],
      "skins": [{"name": "default", "attachments": {"body": {"body": {"width": 8, "height": 8}}}}],
      "animations": {
        "wave": {"bones": {"root": {"rotate": [{"time": 0, "value": 0}, {"time": 1, "value": 90}]}}},
        "walk": {"bones": {"root": {"rotate": [{"time": 0, "value": 0}, {"time": 1.5, "value": 90}]}}},
        "run": {"bones": {"root": {"rotate": [{"time": 0, "value": 0}, {"time": 2, "value": 90}]}}}}})";
    std::ofstream(dir.Path() / "create.asm")
        << callscript::Statements({"show skeleton_animation_get()", "show builtin.image_number",
                                   "l = ds_list_create()", "skeleton_animation_list(0, l)",
                                   "show ds_list_find_value(l, 0)", "show ds_list_find_value(l, 1)",
                                   "show ds_list_find_value(l, 2)"})
        << "    exit.i\n";
    assemblygame::Build(dir.Path(), R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "skelgame", "configName": "Default",
   "projectName": "SkelGame", "displayName": "Skel Game", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": 0, "gameId": 9, "roomOrder": [0], "gameSpeed": 30},
  {"id": "SCPT", "scripts": []},
  {"id": "CODE", "layout": "new", "entries": [{"name": "qvl_Object_obj_main_Create_0", "assembly": "create.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "SPRT", "newMode": true, "sprites": [
     {"name": "spr_order", "width": 16, "height": 16,
      "skeleton": {"json": "order.json", "atlas": "order.atlas", "pages": ["hero.png"]}}]},
  {"id": "OBJT", "objects": [
     {"name": "obj_main", "sprite": 0, "events": [{"type": 0, "subtype": 0, "code": 0}]}]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 64, "height": 64, "instances": [
     {"x": 8, "y": 8, "object": 0, "id": 100001}]}]},
  {"id": "STRG"}
]})");
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=1"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"wave", "30", "wave", "walk", "run"});
}

// skeleton_animation_set_frame with a frame that is no number sets frame 0,
// and the animation goes on from there step by step.
TEST_F(SkeletonEventsGame, AFrameThatIsNoNumberSetsFrameZeroAndTheAnimationPlaysOn) {
    WriteSkeleton(dir.Path());
    for (const char* bad : {"nan", "inf", "-inf"}) {
        SCOPED_TRACE(bad);
        std::ofstream(dir.Path() / "create.asm")
            << "    push.d " << bad << "\n    conv.d.v\n    pop.v.v self.bad\n"
            << callscript::Statements({"skeleton_animation_set(\"wave\")", "skeleton_animation_set_frame(0, bad)",
                                       "show skeleton_animation_get_frame(0)"})
            << "    exit.i\n";
        std::ofstream(dir.Path() / "step.asm")
            << callscript::Statements({"show skeleton_animation_get_frame(0)"}) << "    exit.i\n";
        assemblygame::Build(dir.Path(), R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "skelgame", "configName": "Default",
   "projectName": "SkelGame", "displayName": "Skel Game", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": 0, "gameId": 9, "roomOrder": [0], "gameSpeed": 30},
  {"id": "SCPT", "scripts": []},
  {"id": "CODE", "layout": "new", "entries": [{"name": "qvl_Object_obj_main_Create_0", "assembly": "create.asm"},
     {"name": "qvl_Object_obj_main_Step_0", "assembly": "step.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "SPRT", "newMode": true, "sprites": [
     {"name": "spr_hero", "width": 16, "height": 16,
      "skeleton": {"json": "hero.json", "atlas": "hero.atlas", "pages": ["hero.png"]}}]},
  {"id": "OBJT", "objects": [
     {"name": "obj_main", "sprite": 0, "events": [{"type": 0, "subtype": 0, "code": 0},
        {"type": 3, "subtype": 0, "code": 1}]}]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 64, "height": 64, "instances": [
     {"x": 8, "y": 8, "object": 0, "id": 100001}]}]},
  {"id": "STRG"}
]})");
        const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=3"});
        assemblygame::ExpectOrderlyEnd(run, false);
        // Frame 0 as set; each step's event shows the frame before that
        // step's advance of one frame (the game's own rate).
        std::vector<std::string> frames;
        for (const std::string& line : run.lines)
            if (!line.empty() && line.find_first_not_of("0123456789.-naif") == std::string::npos)
                frames.push_back(line);
        EXPECT_EQ(frames, (std::vector<std::string>{"0", "0", "1", "2"})) << run.output;
    }
}

// A skeleton sprite playing at its own rate (30 frames a second in a game
// of 45 steps a second) is posed at the image index wrapped by its own
// frame count: index 50, set in a step, of a 30-frame animation is frame
// 20, 30 in the game's frames, once it is drawn or asked where its slots
// are.
TEST_F(SkeletonEventsGame, AnImageIndexPastTheEndWrapsAtTheSpritesOwnRate) {
    WriteSkeleton(dir.Path());
    for (const char* query : {"draw", "slots"}) {
        SCOPED_TRACE(query);
        const bool draw = std::string(query) == "draw";
        std::ofstream(dir.Path() / "create.asm")
            << callscript::Statements(
                   {"skeleton_animation_set(\"wave\")", "builtin.image_speed = 0", "l = ds_list_create()"})
            << "    exit.i\n";
        std::ofstream(dir.Path() / "step.asm")
            << callscript::Statements(
                   draw ? std::vector<std::string>{"show skeleton_animation_get_frame(0)", "builtin.image_index = 50"}
                        : std::vector<std::string>{"show skeleton_animation_get_frame(0)", "builtin.image_index = 50",
                                                   "skeleton_find_slot(0, 0, l)"})
            << "    exit.i\n";
        assemblygame::Build(dir.Path(), std::string(R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "skelgame", "configName": "Default",
   "projectName": "SkelGame", "displayName": "Skel Game", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": 0, "gameId": 9, "roomOrder": [0], "gameSpeed": 45},
  {"id": "SCPT", "scripts": []},
  {"id": "CODE", "layout": "new", "entries": [{"name": "qvl_Object_obj_main_Create_0", "assembly": "create.asm"},
     {"name": "qvl_Object_obj_main_Step_0", "assembly": "step.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "SPRT", "newMode": true, "sprites": [
     {"name": "spr_hero", "width": 16, "height": 16, "speed": 30, "speedType": 0,
      "skeleton": {"json": "hero.json", "atlas": "hero.atlas", "pages": ["hero.png"]}}]},
  {"id": "OBJT", "objects": [
     {"name": "obj_main", "sprite": 0, )") + (draw ? "" : R"("visible": false, )") +
                                            R"("events": [{"type": 0, "subtype": 0, "code": 0},
        {"type": 3, "subtype": 0, "code": 1}]}]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 64, "height": 64, "instances": [
     {"x": 8, "y": 8, "object": 0, "id": 100001}]}]},
  {"id": "STRG"}
]})");
        const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=3"});
        assemblygame::ExpectOrderlyEnd(run, false);
        std::vector<std::string> frames;
        for (const std::string& line : run.lines)
            if (!line.empty() && line.find_first_not_of("0123456789.-") == std::string::npos) frames.push_back(line);
        ASSERT_EQ(frames.size(), 3u) << run.output;
        EXPECT_EQ(frames[1], "30") << run.output;
        EXPECT_EQ(frames[2], "30") << run.output;
    }
}

} // namespace
