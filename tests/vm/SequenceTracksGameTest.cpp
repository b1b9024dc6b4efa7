// Sequences played by the shipped runner, in games built by the databuild
// tool: a sprite's own sequence driving its instance's image (the frames
// track, the messages it crosses, an image_index a script writes), and a
// sequence on a layer whose instance track is moved, coloured and turned by
// its parameter tracks, beside a clip mask and a nested sequence, with
// tracks and evaluation nodes changed through their properties meanwhile.

#include "assets/image/ImageDecode.h"
#include "support/AssemblyGame.h"
#include "support/CallScript.h"
#include "support/CapturedFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// object.property = expression, as compiled code writes a property: the
// object's own accessor runs.
std::string SequenceTracks_Set(const std::string& object, const std::string& property,
                               const std::string& expression) {
    return callscript::Statements({"tseq_value = " + expression}) +
           "    push.v self.tseq_value\n    push.v self." + object + "\n    push.i.e -9\n    pop.v.v stack." +
           property + "\n";
}

// show object.property, read as compiled code reads it.
std::string SequenceTracks_Show(const std::string& object, const std::string& property) {
    return "    push.v self." + object + "\n    push.i.e -9\n    push.v stack." + property +
           "\n    call.i show_debug_message 1\n    popz.v\n";
}

// The lines a draw event prints: its tag, then the colour write mask, depth
// write, alpha test switch, reference and function in force.
std::vector<std::string> SequenceTracks_DrawStates(const std::string& tag) {
    std::vector<std::string> statements = {"show \"" + tag + "\"", "g = gpu_get_state()"};
    for (const char* key :
         {"colorwriteenable", "zwriteenable", "alphatestenable", "alphatestref", "alphatestfunc"})
        statements.push_back(std::string("show ds_map_find_value(g, \"") + key + "\")");
    return statements;
}

// The lines, one after the other, somewhere in what the run printed.
void SequenceTracks_Expect(const assemblygame::Run& run, const std::vector<std::string>& lines) {
    const bool found =
        std::search(run.lines.begin(), run.lines.end(), lines.begin(), lines.end()) != run.lines.end();
    EXPECT_TRUE(found) << ::testing::PrintToString(lines) << "\n" << run.output;
}

struct SequenceTracks_Event {
    std::string object; // its name, obj_...
    int type, subtype;
    std::string code; // assembly, ended by exit
};

// The name a code entry gives an event of this type.
const char* SequenceTracks_EventKind(int type) {
    switch (type) {
    case 0:
        return "Create";
    case 2:
        return "Alarm";
    case 3:
        return "Step";
    case 7:
        return "Other";
    case 8:
        return "Draw";
    default:
        ADD_FAILURE() << "no name for event type " << type;
        return "";
    }
}

// A one-room game (64 x 64, obj_main's instance 100001 on layer 13, layer
// 14 empty) of these chunks before the code, events and objects in order;
// the first object shows the sprite given (-1 none).
void SequenceTracks_Build(const std::filesystem::path& dir, const std::string& chunks,
                          const std::vector<std::string>& objects,
                          const std::vector<SequenceTracks_Event>& events, int mainSprite = -1) {
    std::string entries, objectList;
    for (size_t i = 0; i < events.size(); ++i) {
        const SequenceTracks_Event& e = events[i];
        const char* kind = SequenceTracks_EventKind(e.type);
        const std::string file = "event" + std::to_string(i) + ".asm";
        std::ofstream(dir / file) << e.code;
        entries += std::string(i ? ",\n     " : "") + R"({"name": "qvl_Object_)" + e.object + "_" + kind +
                   "_" + std::to_string(e.subtype) + R"(", "assembly": ")" + file + R"("})";
    }
    for (size_t o = 0; o < objects.size(); ++o) {
        std::string list;
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].object == objects[o])
                list += std::string(list.empty() ? "" : ", ") + R"({"type": )" +
                        std::to_string(events[i].type) + R"(, "subtype": )" +
                        std::to_string(events[i].subtype) + R"(, "code": )" + std::to_string(i) + "}";
        objectList += std::string(o ? ",\n    " : "") + R"({"name": ")" + objects[o] + R"(", "sprite": )" +
                      std::to_string(o == 0 ? mainSprite : -1) + R"(, "events": [)" + list + "]}";
    }
    assemblygame::Build(dir, assemblygame::ManifestHead() + chunks + R"(
  {"id": "CODE", "layout": "new", "entries": [)" +
                                 entries + R"(]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "OBJT", "objects": [)" + objectList +
                                 R"(]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 64, "height": 64,
     "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}],
     "layers": [{"name": "Ctl", "id": 13, "type": 2, "depth": -100, "instances": [100001]},
                {"name": "S", "id": 14, "type": 2, "depth": 0, "instances": []}]}]},
  {"id": "STRG"}
]})");
}

class SequenceTracksGame : public ::testing::Test {
protected:
    assemblygame::Run RunFrames(int frames) {
        return assemblygame::RunData(dir.Path(), {},
                                     {"RUNNER_FRAMES=" + std::to_string(frames), "RUNNER_FAKE_CLOCK=1"});
    }

    assemblygame::GameDirectory dir{"sequence-tracks-game"};
};

// obj_main shows spr_anim (4 images), whose own sequence plays one frame a
// game frame, looping over 8: image 0 at 0 (length 4) and image 2 at 4
// (length 4), so between the two the image index runs linearly (x / 2)
// and past the last it grows by one over the key's length (2 + (x - 4) / 4).
// Its messages of length 0 are crossed in the step that leaves their
// frame. Step 3's alarm writes image_index 3: the next step jumps the head
// to 4 + 0.5 x 4 = 6 (3 / 4 of the images is key 1 and half of it), which
// crosses no message ("five" at 5 is skipped), then plays on to 7 (2.75).
// Step 5 wraps from 8 to 0: the animation ends and the messages at 7 reach
// the broadcast event with the instance's id. Before the steps: curves made
// and destroyed by script (an emptied slot is the next one taken), and the
// nine-slice switch of a second sprite written as a bool (above 0.5, or
// the text "true"); while it is on, step 6's draw_sprite_part is refused.
TEST_F(SequenceTracksGame, ASpritesOwnSequenceDrivesItsInstancesImage) {
    const std::string create =
        callscript::Statements({"alarm_set(0, 3)", "alarm_set(1, 6)", "c = animcurve_create()",
                             "show animcurve_exists(0)", "d = animcurve_create()", "animcurve_destroy(c)",
                             "show animcurve_exists(c)", "show animcurve_exists(0)",
                             "show animcurve_exists(d)", "e = animcurve_create()", "show animcurve_exists(0)",
                             "show animcurve_exists(e)", "n = sprite_get_nineslice(1)"}) +
        SequenceTracks_Show("n", "enabled") + SequenceTracks_Set("n", "enabled", "0.5") +
        SequenceTracks_Show("n", "enabled") +
        callscript::Statements({"draw_sprite_part(1, 0, 0, 0, 2, 2, 0, 0)", "show \"drawn\""}) +
        SequenceTracks_Set("n", "enabled", "0.500001") +
        callscript::Statements({"m = sprite_get_nineslice(1)"}) + SequenceTracks_Show("m", "enabled") +
        SequenceTracks_Set("n", "enabled", "0") + SequenceTracks_Show("m", "enabled") +
        SequenceTracks_Set("n", "enabled", "\"true\"") + SequenceTracks_Show("m", "enabled") + "    exit.i\n";
    SequenceTracks_Build(
        dir.Path(), R"(
  {"id": "TPAG", "entries": [{"page": 0, "sourceWidth": 4, "sourceHeight": 4}]},
  {"id": "TXTR", "pages": [{"raw": {"width": 4, "height": 4, "pixels": [1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4,
                                                                        5, 6, 7, 8]}}]},
  {"id": "SPRT", "newMode": true, "sprites": [
    {"name": "spr_anim", "width": 4, "height": 4, "bbox": [0, 0, 3, 3], "version": 3, "kind": 0, "speed": 1,
     "speedType": 1, "frames": [0, 0, 0, 0],
     "sequence": {"name": "spr_anim", "loopMode": 1, "speed": 1, "speedType": 1, "length": 8,
       "tracks": [{"type": 13, "name": "frames", "keyframes": [
         {"position": 0, "length": 4, "keys": [{"channel": 0, "ints": [0]}]},
         {"position": 4, "length": 4, "keys": [{"channel": 0, "ints": [2]}]}]}],
       "messages": [{"position": 2, "texts": ["two"]}, {"position": 5, "texts": ["five"]},
                    {"position": 7, "texts": ["seven", "again"]}]}},
    {"name": "spr_plain", "width": 4, "height": 4, "bbox": [0, 0, 3, 3], "frames": [0]}]},)",
        {"obj_main"},
        {{"obj_main", 0, 0, create},
         {"obj_main", 3, 0, callscript::Assemble({"show builtin.image_index"})},
         {"obj_main", 2, 0, callscript::Assemble({"show \"set\"", "builtin.image_index = 3"})},
         {"obj_main", 7, 7, callscript::Assemble({"show \"animation end\""})},
         {"obj_main", 7, 76,
          callscript::Assemble({"show ds_map_find_value(builtin.event_data, \"event_type\")",
                                "show ds_map_find_value(builtin.event_data, \"message\")",
                                "show ds_map_find_value(builtin.event_data, \"element_id\")"})},
         {"obj_main", 2, 1,
          callscript::Assemble({"show \"refused next\"", "draw_sprite_part(1, 0, 0, 0, 2, 2, 0, 0)",
                                "show \"not refused\""})}},
        0);
    const assemblygame::Run run = RunFrames(7);
    assemblygame::ExpectOrderlyEnd(run, true);
    // Curves, then the nine-slice switch.
    SequenceTracks_Expect(run, {"1", "0", "0", "1", "1", "1", "0", "0", "drawn", "1", "0", "1"});
    SequenceTracks_Expect(run, {"0.50", "1", "set", "3", "sprite event", "two", "100001", "2.75",
                                "animation end", "0", "sprite event", "seven", "100001", "sprite event",
                                "again", "100001", "refused next"});
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "five"), 0) << run.output;
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "animation end"), 1) << run.output;
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "not refused"), 0) << run.output;
    EXPECT_NE(
        run.output.find("This function can't be used to draw sprites that have nine-slice drawing enabled"),
        std::string::npos)
        << run.output;
}

// seq_main, placed at (10, 20) on layer 14, plays one frame a step. Its
// tracks list runs opposite to the file: obj_actor's instance track, a clip
// mask, then a sequence track. The actor's position track takes x from
// curve 0 stretched over its key's 10 frames ((0, 0), (5, 1), (10, 11):
// 0.2 a frame at first) and y from a plain key (7), both offset by the
// element; its colour track (0x80FF4020, alpha first) gives image_blend
// 0xFF4020 and image_alpha 128 / 255; a third real track, named "spin",
// drives nothing until renamed. Step 2 disables the position track (the
// actor stays), step 3 enables it again and names the third track
// "Rotation" (case does not matter; "position " with a space is no
// parameter), so the actor turns by 45. Step 4 writes the actor node's
// position (3, 4), scales (2, 1), rotation 90 and x origin 1, and reads the
// matrix they rebuild: T(-1, 0) S(2, 1) Rz(90) T(3, 4).
// Draw events print the states in force: outside the clip mask those of a
// fresh start; in the mask's passes (before and after the subject) no colour
// or depth is written and the alpha test keeps pixels above 0; the subject
// draws with the states from before. The nested sequence's key covers
// frames 0 to 2, so its instance draws in steps 1 and 2 only.
TEST_F(SequenceTracksGame, ALayerSequencesTracksMoveDrawAndChangeTheirInstances) {
    const std::string create =
        callscript::Statements(
            {"e = layer_sequence_create(14, 10, 20, 0)",
             "alarm_set(0, 2)",
             "alarm_set(1, 3)",
             "alarm_set(2, 4)",
             "s = sequence_get(0)",
             "show array_length(variable_struct_get(s, \"tracks\"))",
             "t = array_get(variable_struct_get(s, \"tracks\"), 0)",
             "show variable_struct_get(t, \"name\")",
             "sub = variable_struct_get(t, \"tracks\")",
             "show array_length(sub)",
             "pos = array_get(sub, 0)",
             "blend = array_get(sub, 1)",
             "spin = array_get(sub, 2)",
             "show variable_struct_get(pos, \"name\")",
             "show variable_struct_get(blend, \"name\")",
             "show variable_struct_get(spin, \"name\")",
             "k = array_get(variable_struct_get(blend, \"keyframes\"), 0)",
             "c = variable_struct_get(array_get(variable_struct_get(k, \"channels\"), 0), \"colour\")",
             "show string_format(array_get(c, 0), 1, 6)",
             "show string_format(array_get(c, 1), 1, 6)",
             "show string_format(array_get(c, 2), 1, 6)",
             "show string_format(array_get(c, 3), 1, 6)"}) +
        SequenceTracks_Show("spin", "subType") + "    exit.i\n";
    const std::string disable =
        SequenceTracks_Set("pos", "enabled", "0") + SequenceTracks_Show("pos", "enabled") + "    exit.i\n";
    const std::string rename =
        SequenceTracks_Set("pos", "enabled", "1") + SequenceTracks_Set("spin", "name", "\"Rotation\"") +
        SequenceTracks_Show("spin", "subType") + SequenceTracks_Set("spin", "name", "\"position \"") +
        SequenceTracks_Show("spin", "subType") + SequenceTracks_Set("spin", "name", "\"ROTATION\"") +
        SequenceTracks_Show("spin", "subType") + "    exit.i\n";
    std::vector<std::string> readMatrix = {"mx = variable_struct_get(nd, \"matrix\")"};
    for (const char* entry : {"0", "1", "4", "5", "12", "13"})
        readMatrix.push_back(std::string("show string_format(abs(array_get(mx, ") + entry + ")), 1, 2)");
    const std::string node =
        callscript::Statements({"i = layer_sequence_get_instance(e)",
                             "nd = array_get(variable_struct_get(i, \"activeTracks\"), 0)"}) +
        SequenceTracks_Set("nd", "posx", "3") + SequenceTracks_Set("nd", "posy", "4") +
        SequenceTracks_Set("nd", "scalex", "2") + SequenceTracks_Set("nd", "scaley", "1") +
        SequenceTracks_Set("nd", "rotation", "90") + SequenceTracks_Set("nd", "xorigin", "1") +
        callscript::Statements(readMatrix) + "    exit.i\n";
    const auto instanceTrack = [](int object, const std::string& name) {
        return R"({"type": 14, "name": ")" + name +
               R"(", "keyframes": [{"position": 0, "length": 20, "keys": [
                   {"channel": 0, "ints": [)" +
               std::to_string(object) + "]}]}]";
    };
    SequenceTracks_Build(
        dir.Path(),
        R"(
  {"id": "ACRV", "curves": [{"name": "ramp", "channels": [{"name": "x", "type": 0,
                                                           "points": [[0, 0], [0.5, 1], [1, 11]]}]}]},
  {"id": "SEQN", "sequences": [
    {"name": "seq_main", "length": 20, "loopMode": 0, "speed": 1, "speedType": 1, "tracks": [
      {"type": 7, "name": "inner", "keyframes": [{"position": 0, "length": 3, "keys": [{"channel": 0, "ints": [1]}]}]},
      {"type": 8, "name": "clip", "tracks": [
        {"type": 10, "name": "subject", "tracks": [)" +
            instanceTrack(3, "obj_subject") + R"(}]},
        {"type": 9, "name": "mask", "tracks": [)" +
            instanceTrack(2, "obj_mask") + R"(}]}]},
      )" + instanceTrack(1, "obj_actor") +
            R"(, "tracks": [
        {"type": 3, "name": "spin", "keyframes": [{"position": 0, "length": 20, "keys": [
          {"channel": 0, "value": 45}]}]},
        {"type": 4, "name": "image_blend", "parameter": 20, "keyframes": [{"position": 0, "length": 20, "keys": [
          {"channel": 0, "colour": 2164211744}]}]},
        {"type": 3, "name": "position", "parameter": 14, "keyframes": [{"position": 0, "length": 10, "keys": [
          {"channel": 0, "curve": 0}, {"channel": 1, "value": 7}]}]}]}]},
    {"name": "seq_inner", "length": 10, "loopMode": 1, "speed": 1, "speedType": 1, "tracks": [
      )" + instanceTrack(4, "obj_nested") +
            R"(}]}]},)",
        {"obj_main", "obj_actor", "obj_mask", "obj_subject", "obj_nested"},
        {{"obj_main", 0, 0, create},
         {"obj_main", 2, 0, disable},
         {"obj_main", 2, 1, rename},
         {"obj_main", 2, 2, node},
         {"obj_actor", 3, 0,
          callscript::Assemble({"show \"actor\"", "show builtin.x", "show builtin.y",
                                "show string_format(builtin.image_angle, 1, 2)", "show builtin.image_blend",
                                "show string_format(builtin.image_alpha, 1, 6)"})},
         {"obj_actor", 8, 0, callscript::Assemble(SequenceTracks_DrawStates("before"))},
         {"obj_mask", 8, 0, callscript::Assemble(SequenceTracks_DrawStates("mask"))},
         {"obj_subject", 8, 0, callscript::Assemble(SequenceTracks_DrawStates("subject"))},
         {"obj_nested", 8, 0, callscript::Assemble(SequenceTracks_DrawStates("nested"))}});
    const assemblygame::Run run = RunFrames(4);
    assemblygame::ExpectOrderlyEnd(run, false);
    // The tracks as listed, the colour key's channels, the third track's
    // parameter.
    SequenceTracks_Expect(run, {"3", "obj_actor", "3", "position", "image_blend", "spin", "0.501961",
                                "0.125490", "0.250980", "1.000000", "0"});
    const std::vector<std::string> fresh = {"15", "1", "0", "0", "5"};
    const std::vector<std::string> masking = {"0", "0", "1", "0", "5"};
    auto drawn = [&](const std::vector<std::pair<std::string, std::vector<std::string>>>& draws) {
        std::vector<std::string> lines;
        for (const auto& [tag, states] : draws) {
            lines.push_back(tag);
            lines.insert(lines.end(), states.begin(), states.end());
        }
        return lines;
    };
    const std::vector<std::string> clip =
        drawn({{"before", fresh}, {"mask", masking}, {"subject", fresh}, {"mask", masking}});
    std::vector<std::string> step1 = {"actor", "10.20", "27", "0.00", "16728096", "0.501961"};
    step1.insert(step1.end(), clip.begin(), clip.end());
    for (const std::string& line : drawn({{"nested", fresh}}))
        step1.push_back(line);
    SequenceTracks_Expect(run, step1);
    SequenceTracks_Expect(run, {"0", "actor", "10.20", "27", "0.00"});
    SequenceTracks_Expect(run, {"8", "0", "8", "actor", "10.60", "27", "45.00", "16728096"});
    std::vector<std::string> step4 = {"0.00",  "2.00",  "1.00", "0.00",  "3.00",     "6.00",
                                      "actor", "10.80", "27",   "45.00", "16728096", "0.501961"};
    step4.insert(step4.end(), clip.begin(), clip.end());
    SequenceTracks_Expect(run, step4);
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "nested"), 2) << run.output;
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "subject"), 4) << run.output;
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "mask"), 8) << run.output;
}

// Drawn by OpenGL: seq_main at (32, 32) turned by 90 degrees lists a clip
// mask, a graphic track and obj_after's instance track. The mask's instance
// draws the left half (x 0 to 31) and the subject's the whole room in red:
// red shows only where the mask drew. The graphic track's 8 x 4 blue bar
// turns about the element's position, (x, y) going to (32 + y, 32 - x):
// x 32 to 35, y 24 to 31, where unturned it would lie at x 32 to 39, y 32
// to 35. obj_after's green strip (y 48 to 63) after the clip mask covers
// both halves: the stencil test ends with the mask.
TEST_F(SequenceTracksGame, ADrawnSequenceClipsItsSubjectAndTurnsWithItsElement) {
    const auto instanceTrack = [](int object, const std::string& name) {
        return R"({"type": 14, "name": ")" + name +
               R"(", "keyframes": [{"position": 0, "length": 20, "keys": [
                   {"channel": 0, "ints": [)" +
               std::to_string(object) + "]}]}]}";
    };
    std::string blue;
    for (int i = 0; i < 32; ++i)
        blue += std::string(i ? ", " : "") + std::to_string(0xFFFF0000u);
    SequenceTracks_Build(
        dir.Path(),
        R"(
  {"id": "TPAG", "entries": [{"page": 0, "sourceWidth": 8, "sourceHeight": 4}]},
  {"id": "TXTR", "pages": [{"raw": {"width": 8, "height": 4, "pixels": [)" +
            blue + R"(]}}]},
  {"id": "SPRT", "newMode": true, "sprites": [{"name": "spr_bar", "width": 8, "height": 4, "bbox": [0, 0, 7, 3],
                                               "frames": [0]}]},
  {"id": "SEQN", "sequences": [
    {"name": "seq_main", "length": 20, "loopMode": 0, "speed": 1, "speedType": 1, "tracks": [
      )" + instanceTrack(3, "obj_after") +
            R"(,
      {"type": 1, "name": "bar", "keyframes": [{"position": 0, "length": 20, "keys": [{"channel": 0, "ints": [0]}]}]},
      {"type": 8, "name": "clip", "tracks": [
        {"type": 10, "name": "subject", "tracks": [)" +
            instanceTrack(2, "obj_subject") + R"(]},
        {"type": 9, "name": "mask", "tracks": [)" +
            instanceTrack(1, "obj_mask") + R"(]}]}]}]},)",
        {"obj_main", "obj_mask", "obj_subject", "obj_after"},
        {{"obj_main", 0, 0,
          callscript::Assemble({"e = layer_sequence_create(14, 32, 32, 0)", "layer_sequence_angle(e, 90)"})},
         {"obj_mask", 8, 0,
          callscript::Assemble({"draw_set_colour(16777215)", "draw_rectangle(0, 0, 31, 63, 0)"})},
         {"obj_subject", 8, 0,
          callscript::Assemble({"draw_set_colour(255)", "draw_rectangle(0, 0, 63, 63, 0)"})},
         {"obj_after", 8, 0,
          callscript::Assemble({"draw_set_colour(65280)", "draw_rectangle(0, 48, 63, 63, 0)"})}});
    const auto frames = dir.Path() / "frames";
    const assemblygame::Run run = assemblygame::RunData(
        dir.Path(), {},
        assemblygame::GlEnvironment({"RUNNER_FRAMES=2", "RUNNER_CAPTURE=" + frames.string() + ":1"}));
    if (!std::filesystem::exists(frames / "frame-00001.png") &&
        run.output.find("OpenGL") != std::string::npos)
        GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    SCOPED_TRACE(run.output);
    capturedframe::ExpectPixels(capturedframe::Read(frames / "frame-00001.png"), 64, 64,
                                {{0, 0, 0x0000FF}, {31, 20, 0x0000FF}, {10, 40, 0x0000FF}, {32, 10, 0},
                                 {50, 40, 0}, {32, 24, 0xFF0000}, {35, 31, 0xFF0000}, {36, 28, 0},
                                 {38, 33, 0}, {33, 32, 0}, {10, 56, 0x00FF00}, {50, 56, 0x00FF00}});
}

} // namespace

namespace {

// The statements in a try block whose catch shows the error's message.
std::string SequenceTracks_Caught(const std::string& call, const std::string& label) {
    return "    push.i.e -1\n    conv.i.v\n    push.i.e @catch_" + label +
           "\n    conv.i.v\n    call.i @@try_hook@@ 2\n    popz.v\n" + callscript::Statements({call}) +
           "    call.i @@try_unhook@@ 0\n    popz.v\n    b done_" + label + "\ncatch_" + label +
           ":\n    pop.v.v local.e\n    push.v local.e\n    push.i.e -9\n    push.v stack.message\n"
           "    call.i show_debug_message 1\n    popz.v\ndone_" +
           label + ":\n";
}

// The code when self.n equals value.
std::string SequenceTracks_When(int value, const std::string& code, const std::string& label) {
    return "    push.v self.n\n    push.i.e " + std::to_string(value) +
           "\n    conv.i.v\n    set.v.v eq\n    bf " + label + "\n" + code + label + ":\n";
}

// Two elements play a sequence whose instance track makes an obj_sub each.
// In step 2 the second element's instance is told to put object 5 (none)
// in place of obj_sub; the next override makes that replacement and raises,
// and the game catches it. The first element is then moved to x 30: its
// obj_sub (the first made) still follows it two steps on.
TEST_F(SequenceTracksGame, ACaughtOverrideErrorLeavesTheOtherSequencesDriving) {
    const std::string chunks = R"(
  {"id": "SEQN", "sequences": [{"name": "seq", "length": 10, "tracks": [
     {"type": 14, "name": "i1", "keyframes": [{"position": 0, "length": 10, "keys": [
        {"channel": 0, "ints": [1]}]}]}]}]},)";
    const std::string create = callscript::Statements({"e = layer_sequence_create(14, 0, 0, 0)",
                                                       "e2 = layer_sequence_create(14, 0, 0, 0)",
                                                       "s2 = layer_sequence_get_instance(e2)", "n = 0"}) +
                               "    exit.i\n";
    const std::string step =
        "    push.v self.n\n    push.i.e 1\n    conv.i.v\n    add.v.v\n    pop.v.v self.n\n" +
        SequenceTracks_When(
            2,
            SequenceTracks_Caught("show sequence_instance_override_object(s2, 1, 5)", "a") +
                SequenceTracks_Caught("sequence_instance_override_object(s2, 99, 100001)", "b") +
                callscript::Statements({"layer_sequence_x(e, 30)"}),
            "two") +
        SequenceTracks_When(
            4,
            callscript::Statements({"show \"x\"", "show variable_instance_get(instance_find(1, 0), \"x\")"}),
            "four") +
        "    exit.i\n";
    SequenceTracks_Build(dir.Path(), chunks, {"obj_main", "obj_sub"},
                         {{"obj_main", 0, 0, create}, {"obj_main", 3, 0, step}});
    const assemblygame::Run run = RunFrames(5);
    assemblygame::ExpectOrderlyEnd(run, false);
    SequenceTracks_Expect(run, {"-1", "Creating instance for non-existing object: 5"});
    SequenceTracks_Expect(run, {"x", "30"});
}

} // namespace

namespace {

// A sequence of a real track owning three curves (registered after the two
// of the curves chunk: ids 2, 3 and 4) and a sprite-frames track. The real
// track's keys: one embedded naming 3, one embedded naming 7 (no curve of
// the track's), one naming the registered curve 1. A keyframe's map gives
// the curve the key names: the track's own for an embedded key, else the
// registered one. A sprite-frames track's keyframes give no map, though its
// key is there.
TEST_F(SequenceTracksGame, KeyframeMapsNameTheCurveAndOnlyTheKeyedTrackTypes) {
    const std::string curve = R"({"name": "c", "channels": [{"name": "x", "points": [[0, 0], [1, 1]]}]})";
    const std::string chunks = R"(
  {"id": "ACRV", "curves": [)" +
                               curve + ", " + curve + R"(]},
  {"id": "SEQN", "sequences": [{"name": "seq", "length": 10, "tracks": [
     {"type": 3, "name": "real", "parameter": 1, "ownedCurves": [)" +
                               curve + ", " + curve + ", " + curve + R"(], "keyframes": [
        {"position": 0, "length": 2, "keys": [{"channel": 0, "value": 9, "curve": 3, "embedded": )" +
                               curve + R"(}]},
        {"position": 2, "length": 2, "keys": [{"channel": 0, "value": 9, "curve": 7, "embedded": )" +
                               curve + R"(}]},
        {"position": 4, "length": 2, "keys": [{"channel": 0, "value": 9, "curve": 1}]}]},
     {"type": 13, "name": "frames", "keyframes": [{"position": 0, "length": 5, "keys": [
        {"channel": 0, "ints": [2]}]}]}]}]},)";
    std::vector<std::string> statements = {"tr = sequence_get_tracks(0)", "real = array_get(tr, 1)",
                                           "frames = array_get(tr, 0)", "show sequence_track_get_name(real)",
                                           "show sequence_track_get_name(frames)"};
    for (int k = 0; k < 3; ++k)
        statements.push_back("show ds_map_find_value(sequence_track_get_keyframe(real, " + std::to_string(k) +
                             "), \"curve_index\")");
    statements.push_back("show sequence_track_get_numkeyframes(frames)");
    statements.push_back("show sequence_track_get_keyframe(frames, 0)");
    statements.push_back("show \"end\"");
    SequenceTracks_Build(dir.Path(), chunks, {"obj_main"},
                         {{"obj_main", 0, 0, callscript::Statements(statements) + "    exit.i\n"}});
    const assemblygame::Run run = RunFrames(1);
    assemblygame::ExpectOrderlyEnd(run, false);
    SequenceTracks_Expect(run, {"real", "frames", "3", "-1", "1", "1", "-1", "end"});
}

} // namespace

namespace {

// A key or keyframe of one track type written where another type's are kept
// is refused with the write's error, before anything reads it as the wrong
// class: a graphic key in a real track's keyframe, a real key in a message
// keyframe, a graphic keyframe among the message keyframes.
TEST_F(SequenceTracksGame, KeysAndKeyframesOfAnotherTrackTypeAreRefused) {
    const std::string chunks = R"(
  {"id": "SEQN", "sequences": [{"name": "seq", "length": 60, "loopMode": 1, "tracks": [
     {"type": 3, "name": "real", "parameter": 1, "keyframes": [
        {"position": 0, "length": 60, "keys": [{"channel": 0, "value": 5}]}]}],
     "messages": [{"position": 1.5, "texts": ["m"]}]}]},)";
    // variable = object.property, read as compiled code reads it.
    const auto read = [](const std::string& variable, const std::string& object, const std::string& property) {
        return "    push.v self." + object + "\n    push.i.e -9\n    push.v stack." + property + "\n    pop.v.v self." +
               variable + "\n";
    };
    const std::string made =
        callscript::Statements({"s = sequence_get(0)"}) + read("trs", "s", "tracks") +
        callscript::Statements({"real = array_get(trs, 0)"}) + read("rks", "real", "keyframes") + read("mks", "s", "messageEventKeyframes") +
        callscript::Statements({"rk = array_get(rks, 0)", "mk = array_get(mks, 0)"});
    const struct {
        const char* what;
        std::string write;
        const char* error;
    } cases[] = {
        {"a graphic key in a real keyframe",
         SequenceTracks_Set("rk", "channels", "array_create(1i, sequence_keyframedata_new(1i))"),
         "Entry 0 in array passed to channels property is not an keyframe channel"},
        {"a real key in a message keyframe",
         SequenceTracks_Set("mk", "channels", "array_create(1i, sequence_keyframedata_new(3i))"),
         "Entry 0 in array passed to channels property is not an keyframe channel"},
        {"a graphic keyframe among the messages",
         SequenceTracks_Set("s", "messageEventKeyframes", "array_create(1i, sequence_keyframe_new(1i))"),
         "Invalid value found in keyframe array passed to keyframes property"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SequenceTracks_Build(
            dir.Path(), chunks, {"obj_main"},
            {{"obj_main", 0, 0,
              made + c.write +
                  callscript::Statements({"show \"written\"", "e = layer_sequence_create(14, 0, 0, 0)"}) +
                  "    exit.i\n"}});
        const assemblygame::Run run = RunFrames(4);
        assemblygame::ExpectOrderlyEnd(run, true);
        EXPECT_NE(run.output.find(c.error), std::string::npos) << run.output;
        EXPECT_EQ(std::find(run.lines.begin(), run.lines.end(), "written"), run.lines.end()) << run.output;
    }
}

} // namespace

namespace {

// A "tracks" write whose tracks would hold one another is refused: group P
// holds group A, which holds an instance track. Listing P with its own
// sub-track A, or giving A (moved to the top) P as its sub-track, would
// make a track its own sub-track, whose walk never ends. Moving A alone to
// the top is fine.
TEST_F(SequenceTracksGame, TracksWritesThatWouldNestATrackInItselfAreRefused) {
    const std::string chunks = R"(
  {"id": "SEQN", "sequences": [{"name": "seq", "length": 60, "loopMode": 1, "tracks": [
     {"type": 11, "name": "P", "tracks": [{"type": 11, "name": "A", "tracks": [
        {"type": 14, "name": "inst", "keyframes": [{"position": 0, "length": 60,
           "keys": [{"channel": 0, "ints": [1]}]}]}]}]}]}]},)";
    const auto read = [](const std::string& variable, const std::string& object, const std::string& property) {
        return "    push.v self." + object + "\n    push.i.e -9\n    push.v stack." + property + "\n    pop.v.v self." +
               variable + "\n";
    };
    const std::string made = callscript::Statements({"s = sequence_get(0)"}) + read("top", "s", "tracks") +
                             callscript::Statements({"p = array_get(top, 0)"}) + read("subs", "p", "tracks") +
                             callscript::Statements({"a = array_get(subs, 0)"});
    const struct {
        const char* what;
        std::string writes;
        bool refused;
    } cases[] = {
        {"P beside its own A", SequenceTracks_Set("s", "tracks", "array_create(2i, p)") +
                                   callscript::Statements({"array_set(tseq_value, 1i, a)"}) +
                                   "    push.v self.tseq_value\n    push.v self.s\n    push.i.e -9\n"
                                   "    pop.v.v stack.tracks\n",
         true},
        {"A at the top, then P under A",
         SequenceTracks_Set("s", "tracks", "array_create(1i, a)") +
             SequenceTracks_Set("a", "tracks", "array_create(1i, p)"),
         true},
        {"A alone at the top", SequenceTracks_Set("s", "tracks", "array_create(1i, a)"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SequenceTracks_Build(
            dir.Path(), chunks, {"obj_main", "obj_actor"},
            {{"obj_main", 0, 0,
              made + c.writes +
                  callscript::Statements({"show \"written\"", "e = layer_sequence_create(14, 0, 0, 0)"}) +
                  "    exit.i\n"},
             {"obj_main", 3, 0, callscript::Statements({"show instance_number(1)"}) + "    exit.i\n"}});
        const assemblygame::Run run = RunFrames(3);
        assemblygame::ExpectOrderlyEnd(run, c.refused);
        if (c.refused) {
            EXPECT_NE(run.output.find("in array passed to tracks property is not a track"), std::string::npos)
                << run.output;
        } else {
            // One instance track, one instance.
            SequenceTracks_Expect(run, {"written"});
            SequenceTracks_Expect(run, {"1", "1", "1"});
        }
    }
}

// The variable built-ins reach a native class's properties as member access
// does: a write by name goes through the property's setter (the curve is
// sampled anew, the sequence's length changes) and makes no own member that
// would hide the property from later member writes; a read by name is the
// getter's value.
TEST_F(SequenceTracksGame, VariableBuiltinsWriteNativePropertiesThroughTheirSetters) {
    const auto read = [](const std::string& variable, const std::string& object, const std::string& property) {
        return "    push.v self." + object + "\n    push.i.e -9\n    push.v stack." + property + "\n    pop.v.v self." +
               variable + "\n";
    };
    const std::string create =
        callscript::Statements({"c = animcurve_get_channel(0, 0)", "pts = variable_struct_get(c, \"points\")",
                                "p = array_get(pts, 1i)", "show variable_struct_get(p, \"value\")",
                                "variable_struct_set(p, \"value\", 20)", "show variable_struct_names_count(p)",
                                "show animcurve_channel_evaluate(c, 0.5)"}) +
        SequenceTracks_Show("p", "value") + SequenceTracks_Set("p", "value", "40") +
        callscript::Statements({"show animcurve_channel_evaluate(c, 0.5)",
                                "show variable_struct_set_post(p, \"value\", 60)",
                                "show animcurve_channel_evaluate(c, 0.5)",
                                "show variable_struct_set_pre(p, \"value\", 80)",
                                "show animcurve_channel_evaluate(c, 0.5)", "show variable_struct_names_count(p)",
                                "variable_instance_set(p, \"posx\", 2)", "show animcurve_channel_evaluate(c, 1)",
                                "show \"sequence\"", "s = sequence_create()", "n = variable_struct_names_count(s)",
                                "variable_struct_set(s, \"length\", 99)", "show sequence_get_length(s)",
                                "show variable_struct_get(s, \"length\")"}) +
        SequenceTracks_Set("s", "length", "42") + read("len", "s", "length") +
        callscript::Statements({"show len", "show sequence_get_length(s)", "show variable_struct_get(s, \"length\")",
                                "show variable_struct_names_count(s)", "show n", "show \"end\""}) +
        "    exit.i\n";
    SequenceTracks_Build(dir.Path(), R"(
  {"id": "ACRV", "curves": [{"name": "lin", "channels": [{"name": "x", "type": 0, "points": [[0, 0], [1, 10]]}]}]},)",
                         {"obj_main"}, {{"obj_main", 0, 0, create}});
    const assemblygame::Run run = RunFrames(1);
    assemblygame::ExpectOrderlyEnd(run, false);
    SequenceTracks_Expect(run, {"10", "0", "10", "20", "20", "40", "30", "80", "40", "0", "40", "sequence", "99",
                                "99", "42", "42", "42"});
    // The sequence's own member count is what it was made with.
    ASSERT_GE(run.lines.size(), 3u) << run.output;
    const auto end = std::find(run.lines.begin(), run.lines.end(), "end");
    ASSERT_NE(end, run.lines.end()) << run.output;
    EXPECT_EQ(*(end - 1), *(end - 2)) << run.output;
}

} // namespace
