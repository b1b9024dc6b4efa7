// More families of built-ins that no other game of the tests calls, each a
// game of built-in calls built by the databuild tool and run by the shipped
// runner: what it printed is checked line by line, and where a family makes
// sound the rendered samples are measured too.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"
#include "support/RenderedWav.h"
#include "support/TableGame.h"

#include "AudioChunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace {

class BuiltinTableGame2 : public ::testing::Test {
protected:
    void Check(const std::vector<tablegame::Case>& cases,
               const std::function<void(const assemblygame::Run&)>& then = {}) {
        tablegame::Check(dir.Path(), cases, then);
    }

    assemblygame::GameDirectory dir{"table-game2"};
};

// Statements that make buffer sound s<name> over buffer b<name>: 16-bit
// mono samples at 48000 Hz, all of one value.
std::vector<std::string>
TableGame2_BufferSounds(const std::vector<std::tuple<std::string, int, int>>& sounds) {
    std::vector<std::string> out;
    for (const auto& [name, bytes, value] : sounds) {
        const std::string b = "b" + name;
        out.push_back(b + " = buffer_create(" + std::to_string(bytes) + ", 0, 2)");
        out.push_back("buffer_fill(" + b + ", 0, 4, " + std::to_string(value) + ", " + std::to_string(bytes) +
                      ")");
        out.push_back("s" + name + " = audio_create_buffer_sound(" + b + ", 4, 48000, 0, 0, 0)");
    }
    return out;
}

// A mono voice at the listener is heard at this share on either side.
constexpr double kTableGame2Pan = 0.70710678;

// Samples counted from the first one heard, from .. to, at one level.
struct TableGame2_Span {
    size_t from, to;
    double level; // before the pan
};

// The rendered left channel holds the spans (each within 3, but for the 8
// samples next to its ends), reaches past the last, and nothing in it is
// louder than the loudest. The index of the first sample heard.
size_t TableGame2_ExpectSpans(const std::filesystem::path& wav, const std::vector<TableGame2_Span>& spans,
                              double loudest) {
    const std::vector<int> left = renderedwav::StereoLeft(wav);
    const auto heard = std::find_if(left.begin(), left.end(), [](int v) { return v != 0; });
    EXPECT_NE(heard, left.end()) << "nothing heard";
    if (heard == left.end()) return 0;
    const size_t f = size_t(heard - left.begin());
    EXPECT_GT(left.size(), f + spans.back().to) << "rendered too short to judge";
    for (const TableGame2_Span& span : spans) {
        SCOPED_TRACE(span.from);
        for (size_t i = f + span.from + 8; i + 8 < f + span.to && i < left.size(); ++i)
            if (std::abs(left[i] - span.level * kTableGame2Pan) > 3) {
                ADD_FAILURE() << "sample " << i - f << " after the start is " << left[i] << ", not "
                              << span.level * kTableGame2Pan;
                break;
            }
    }
    for (size_t i = 0; i < left.size(); ++i)
        if (std::abs(left[i]) > loudest * kTableGame2Pan + 3) {
            ADD_FAILURE() << "sample " << i << " is " << left[i];
            break;
        }
    return f;
}

// Positions along an open, then closed, path of (0, 0) speed 100, (30, 0)
// speed 50 and (30, 40) speed 100: straight, its length is 70 (120 closed)
// and positions interpolate the segment the distance falls in. Smooth with
// precision 0 it keeps only its end points (length 50); with precision 1
// the one curve point (26.25, 5) joins them. A second path is mirrored,
// flipped, turned by 90 degrees, rescaled and shifted about the centre of
// its points' box, then edited point by point.
TEST_F(BuiltinTableGame2, PathsBuiltEditedAndReadAlongTheirLength) {
    Check({{"paths",
            {"p = path_add()",
             "show p",
             "show path_get_name(p)",
             "show path_get_kind(p)",
             "show path_get_closed(p)",
             "show path_get_precision(p)",
             "path_add_point(p, 0, 0, 100)",
             "path_add_point(p, 30, 0, 50)",
             "path_add_point(p, 30, 40, 100)",
             "path_set_closed(p, 0)",
             "show path_get_closed(p)",
             "show path_get_length(p)",
             "show path_get_x(p, 0.5)",
             "show path_get_y(p, 0.5)",
             "show path_get_speed(p, 0.5)",
             "show string_format(path_get_x(p, 0.25), 1, 2)",
             "show string_format(path_get_speed(p, 0.25), 1, 2)",
             "show path_get_y(p, 2)",
             "show path_get_x(p, -1)",
             "path_set_closed(p, 1)",
             "show path_get_closed(p)",
             "show path_get_length(p)",
             "show string_format(path_get_x(p, 0.75), 1, 2)",
             "show string_format(path_get_y(p, 0.75), 1, 2)",
             "show path_get_x(p, 1)",
             "path_set_kind(p, 1)",
             "show path_get_kind(p)",
             "path_set_closed(p, 0)",
             "path_set_precision(p, 0)",
             "show path_get_length(p)",
             "path_set_precision(p, 1)",
             "show string_format(path_get_length(p), 1, 3)",
             "path_set_precision(p, 20)",
             "show path_get_precision(p)",
             "path_set_precision(p, -3)",
             "show path_get_precision(p)",
             "path_set_kind(p, 2)",
             "show path_get_kind(p)",
             "r = path_add()",
             "path_add_point(r, 0, 0, 100)",
             "path_add_point(r, 10, 0, 100)",
             "path_add_point(r, 10, 20, 100)",
             "path_mirror(r)",
             "show path_get_point_x(r, 0)",
             "show path_get_point_x(r, 1)",
             "path_flip(r)",
             "show path_get_point_y(r, 0)",
             "show path_get_point_y(r, 2)",
             "path_rotate(r, 90)",
             "show string_format(path_get_point_x(r, 0), 1, 2)",
             "show string_format(path_get_point_y(r, 0), 1, 2)",
             "show string_format(path_get_point_x(r, 2), 1, 2)",
             "show string_format(path_get_point_y(r, 2), 1, 2)",
             "path_rescale(r, 2, 0.5)",
             "show string_format(path_get_point_x(r, 0), 1, 2)",
             "show string_format(path_get_point_y(r, 0), 1, 2)",
             "show string_format(path_get_point_x(r, 2), 1, 2)",
             "path_shift(r, 1, -2)",
             "show string_format(path_get_point_y(r, 0), 1, 2)",
             "path_reverse(r)",
             "show string_format(path_get_point_x(r, 0), 1, 2)",
             "show string_format(path_get_point_y(r, 0), 1, 2)",
             "path_insert_point(r, 1, 7, 8, 50)",
             "show path_get_number(r)",
             "show path_get_point_speed(r, 1)",
             "path_change_point(r, 1, 1, 2, 25)",
             "path_change_point(r, 9, 5, 5, 5)",
             "show path_get_point_y(r, 1)",
             "show path_get_number(r)",
             "path_delete_point(r, 0)",
             "path_delete_point(r, 7)",
             "show path_get_number(r)",
             "show path_get_point_x(r, 0)",
             "show path_get_point_x(r, 5)",
             "show path_get_point_speed(r, 5)",
             "path_set_kind(r, 1)",
             "d = path_duplicate(r)",
             "show d",
             "show path_get_name(d)",
             "show path_get_number(d)",
             "show path_get_kind(d)",
             "path_assign(p, r)",
             "show path_get_number(p)",
             "show path_get_point_speed(p, 0)",
             "show path_get_kind(p)",
             "show path_get_closed(p)",
             "path_clear_points(r)",
             "show path_get_number(r)",
             "show path_get_length(r)",
             "show path_get_x(r, 0.5)",
             "show path_get_number(d)",
             "show path_delete(d)",
             "show path_exists(d)",
             "show path_get_x(d, 0.5)",
             "show path_get_kind(d)",
             "show path_get_closed(d)",
             "show path_get_name(d)"},
            {"0",     "__newpath0", "0",     "1",          "4",     "0",     "70",    "30",    "5",
             "56.25", "17.50",      "70.83", "40",         "0",     "1",     "120",   "18.00", "24.00",
             "0",     "1",          "50",    "61.922",     "8",     "0",     "0",     "10",    "0",
             "20",    "0",          "15.00", "5.00",       "-5.00", "15.00", "25.00", "7.50",  "-15.00",
             "5.50",  "-14.00",     "10.50", "4",          "50",    "2",     "4",     "3",     "1",
             "0",     "1",          "2",     "__newpath2", "3",     "1",     "3",     "25",    "1",
             "1",     "0",          "0",     "0",          "3",     "1",     "0",     "-1",    "-1",
             "0",     "<undefined>"}}});
}

// A path drawn as a line strip of one vertex every 4 pixels of its length,
// at fractions i / (vertex count): open, the strip stops a step short of
// the end (10 vertices for (0.5, 10.5)-(40.5, 10.5), the last at 36.5);
// closed (length 80), 21 vertices run out to 38.6 and back. Not absolute, the
// path is shifted to start at the given point.
TEST_F(BuiltinTableGame2, PathsDrawnAsLineStrips) {
    Check({{"path strips",
            {"p = path_add()",
             "path_set_closed(p, 0)",
             "path_add_point(p, 0.5, 10.5, 100)",
             "path_add_point(p, 40.5, 10.5, 100)",
             "s = surface_create(64, 64)",
             "surface_set_target(s)",
             "draw_clear(0)",
             "draw_set_colour(255)",
             "draw_path(p, 0, 0, 1)",
             "draw_path(p, 10.5, 30.5, 0)",
             "path_set_closed(p, 1)",
             "draw_set_colour(65280)",
             "draw_path(p, 0.5, 50.5, 0)",
             "surface_reset_target()",
             "show surface_getpixel(s, 20, 10)",
             "show surface_getpixel(s, 34, 10)",
             "show surface_getpixel(s, 37, 10)",
             "show surface_getpixel(s, 5, 30)",
             "show surface_getpixel(s, 30, 30)",
             "show surface_getpixel(s, 49, 30)",
             "show surface_getpixel(s, 37, 50)",
             "show surface_getpixel(s, 40, 50)",
             "show surface_getpixel(s, 20, 20)"},
            {"255", "255", "0", "0", "255", "0", "65280", "0", "0"},
            {},
            {},
            true}});
}

// Instances put on a new layer one after the other: the active instance
// latest added heads the layer's elements. Deactivated in the create event,
// an instance's element goes behind the others once the step's lists are
// updated; activated again, it returns to the head at the next update.
TEST_F(BuiltinTableGame2, DeactivatedInstancesSitBehindTheirLayersOtherElements) {
    tablegame::Case c{"activation",
                     {"a = layer_create(10, \"crowd\")", "layer_add_instance(a, 100001)",
                      "layer_add_instance(a, 100002)",
                      "show layer_instance_get_instance(array_get(layer_get_all_elements(a), 0))",
                      "instance_deactivate_object(100002)"},
                     {"100002"}};
    c.step = {"show \"step\"", "show layer_instance_get_instance(array_get(layer_get_all_elements(a), 0))",
              "show layer_instance_get_instance(array_get(layer_get_all_elements(a), 1))",
              "instance_activate_object(100002)"};
    c.stepLines = {"step", "100001", "100002", "step", "100002", "100001"};
    Check({c});
}

// Layers of the next room, made while the first runs (the target room set
// to it): an instance id put on one layer and then on another moves its
// record there, and when the next room starts, its instance of that id is
// bound to that layer and takes its depth.
TEST_F(BuiltinTableGame2, InstancesPlacedOnTheLayersOfARoomNotYetRunning) {
    std::ofstream(dir.Path() / "main.asm") << callscript::Assemble(
        {"layer_set_target_room(1)", "a = layer_create(50, \"first\")", "b = layer_create(60, \"second\")",
         "layer_add_instance(a, 100002)", "show \"placed\"", "show array_length(layer_get_all_elements(a))",
         "layer_add_instance(b, 100002)", "show array_length(layer_get_all_elements(a))",
         "show array_length(layer_get_all_elements(b))",
         "show layer_instance_get_instance(array_get(layer_get_all_elements(b), 0))",
         "layer_reset_target_room()", "room_goto(1)"});
    std::ofstream(dir.Path() / "other.asm")
        << callscript::Assemble({"show \"step\"", "show layer_has_instance(layer_get_id(\"second\"), 100002)",
                                 "show variable_instance_get(100002, \"depth\")"});
    assemblygame::Build(dir.Path(), R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "bcgame", "configName": "Default",
   "projectName": "BytecodeGame", "displayName": "Bytecode Game", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": 0, "gameId": 9, "roomOrder": [0, 1], "gameSpeed": 30},
  {"id": "SCPT", "scripts": []},
  {"id": "CODE", "layout": "new", "entries": [{"name": "qvl_Object_obj_main_Create_0", "assembly": "main.asm"},
     {"name": "qvl_Object_obj_other_Step_0", "assembly": "other.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "OBJT", "objects": [{"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0}]},
                             {"name": "obj_other", "events": [{"type": 3, "subtype": 0, "code": 1}]}]},
  {"id": "ROOM", "rooms": [{"name": "rm_a", "width": 64, "height": 64, "instances": [
                              {"x": 0, "y": 0, "object": 0, "id": 100001}]},
                           {"name": "rm_b", "width": 64, "height": 64, "instances": [
                              {"x": 0, "y": 0, "object": 1, "id": 100002}]}]},
  {"id": "STRG"}
]})");
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=4"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"placed", "1", "0", "1", "100002"});
    assemblygame::ExpectLines(run, {"step", "1", "60"});
}

// Five buffer sounds of constant 16-bit samples at 48000 Hz, all started in
// the same step, mixed at the listener (each mono voice at half power on
// either side): 0.2 s of 4000 at sound gain 0.5, 0.2 s of 8000 at pitch 2
// (so 0.1 s), 0.5 s of 1000 from 0.2 s on at voice gain 0.5 (so 0.3 s), and
// two that are heard not at all: one stopped (silent at once) and one left
// paused. The render steps down every 0.1 s: 10500, 2500 and 500 before the
// pan, nothing louder anywhere.
TEST_F(BuiltinTableGame2, BufferSoundsHeardWithGainPitchPositionStopAndPause) {
    std::vector<std::string> statements = {"audio_channel_num(3)", "audio_music_gain(0, 0)",
                                           "audio_pause_music()", "audio_resume_music()"};
    const std::vector<std::string> made = TableGame2_BufferSounds({{"1", 19200, 4000},
                                                                   {"2", 19200, 8000},
                                                                   {"3", 48000, 1000},
                                                                   {"4", 19200, 12000},
                                                                   {"5", 19200, 9000},
                                                                   {"6", 1000, 0}});
    statements.insert(statements.end(), made.begin(), made.end());
    const std::vector<std::string> rest = {
        "show audio_sound_get_gain(s1)", "audio_sound_gain(s1, 0.5, 0)", "show audio_sound_get_gain(s1)",
        "show audio_sound_get_pitch(s2)", "audio_sound_pitch(s2, 2)", "show audio_sound_get_pitch(s2)",
        "audio_sound_pitch(s6, 0)", "show string_format(audio_sound_get_pitch(s6), 1, 4)",
        "audio_sound_pitch(s6, 1000)", "show audio_sound_get_pitch(s6)",
        "audio_sound_set_track_position(s3, 0.2)", "show audio_sound_get_track_position(s3)",
        // At or past the sound's length: left as it was.
        "audio_sound_set_track_position(s3, 0.6)", "show audio_sound_get_track_position(s3)",
        "v1 = audio_play_sound(s1, 1, 0)", "v2 = audio_play_sound(s2, 1, 0)",
        "v3 = audio_play_sound(s3, 1, 0)", "show v1", "show audio_sound_get_track_position(v3)",
        "audio_sound_gain(v3, 0.5, 0)", "show audio_sound_get_gain(v3)", "show audio_sound_get_gain(s3)",
        "show audio_sound_get_pitch(v2)", "audio_pause_all()", "show audio_is_paused(v1)",
        "show audio_is_paused(s2)", "audio_resume_all()", "show audio_is_paused(v1)",
        "v4 = audio_play_sound(s4, 1, 0)", "audio_stop_sound(v4)", "show audio_is_playing(v4)",
        "v5 = audio_play_sound(s5, 1, 0)", "show v5", "audio_pause_sound(v5)", "show audio_is_paused(v5)",
        "audio_resume_sound(v5)", "show audio_is_paused(v5)", "audio_pause_sound(s5)",
        "show audio_is_paused(v5)", "show audio_is_playing(v5)",
        // A mask that shares the device's bit: still heard.
        "audio_sound_set_listener_mask(v1, 3)", "show audio_sound_get_listener_mask(v1)",
        "e = audio_emitter_create()", "audio_emitter_set_listener_mask(e, 5)",
        "show audio_emitter_get_listener_mask(e)", "audio_listener_set_position(0, 1, 2, 3)",
        "audio_listener_set_velocity(0, 4, 5, 6)", "audio_listener_set_orientation(0, 0, 0, 1, 0, -1, 0)",
        "m = audio_listener_get_data(0)", "show ds_map_find_value(m, \"y\")",
        "show ds_map_find_value(m, \"vz\")", "show ds_map_find_value(m, \"lookat_z\")",
        "show ds_map_find_value(m, \"up_y\")", "audio_listener_position(7, 8, 9)",
        "audio_listener_velocity(1, 1, 1)", "audio_listener_orientation(0, 0, -1, 0, 1, 0)",
        "m = audio_listener_get_data(0)", "show ds_map_find_value(m, \"x\")",
        "show ds_map_find_value(m, \"vx\")", "show ds_map_find_value(m, \"lookat_z\")",
        "i = audio_get_listener_info(0)", "show ds_map_find_value(i, \"name\")",
        "show ds_map_find_value(i, \"mask\")", "show ds_map_find_value(i, \"index\")",
        "show audio_get_listener_info(1)", "q = audio_create_play_queue(4, 48000, 0)", "show q",
        "show audio_free_play_queue(q)", "show audio_free_play_queue(q)",
        // The freed slot is taken again.
        "q = audio_create_play_queue(4, 48000, 0)", "show audio_queue_sound(q, b6, 0, 0)",
        "show audio_free_play_queue(q)", "show audio_free_buffer_sound(s6)",
        "show audio_free_buffer_sound(s6)"};
    statements.insert(statements.end(), rest.begin(), rest.end());
    Check({{"sound on",
            statements,
            {"Audio setting channel count to 6",
             "audio_music_gain :: deprecated function",
             "audio_pause_music :: deprecated function",
             "audio_resume_music :: deprecated function",
             "1",
             "0.50",
             "1",
             "2",
             "0.0039",
             "256",
             "0.20",
             "0.20",
             "400001",
             "0.20",
             "0.50",
             "1",
             "1",
             "1",
             "1",
             "0",
             "0",
             "400005",
             "1",
             "0",
             "1",
             "1",
             "3",
             "5",
             "2",
             "6",
             "1",
             "-1",
             "7",
             "1",
             "-1",
             "default",
             "1",
             "0",
             "-1",
             "create queue 200000",
             "200000",
             "1",
             "0",
             "create queue 200000",
             "400006",
             "1",
             "1",
             "0"},
            {"RUNNER_FRAMES=20", "RUNNER_AUDIO_WAV={dir}/mix.wav"},
            // Audio on.
            "  {\"id\": \"OPTN\", \"flags\": 4},\n"}},
          [this](const assemblygame::Run&) {
              // The sound that starts part-way through fades in over 5 ms
              // (240 samples), a listed departure: at first only the other two.
              const size_t f = TableGame2_ExpectSpans(
                  dir.Path() / "mix.wav",
                  {{240, 4800, 10500}, {4800, 9600, 2500}, {9600, 14400, 500}, {14400, 14880, 0}}, 10500);
              EXPECT_NEAR(renderedwav::StereoLeft(dir.Path() / "mix.wav").at(f), 10000 * kTableGame2Pan, 3);
          });
}

// Voices in space at the listener (the falloff model is none at start, so
// nothing is attenuated): 0.2 s of 4000 on an emitter of gain 0.5 and
// pitch 2 is heard as 2000 for 0.1 s, 0.3 s of 1000 played at the
// listener's position as it is; a voice on an emitter that is then freed
// is stopped, and not heard.
TEST_F(BuiltinTableGame2, SoundsOnEmittersAndAtPositionsHeardThroughTheirGainAndPitch) {
    std::vector<std::string> statements =
        TableGame2_BufferSounds({{"1", 19200, 4000}, {"2", 28800, 1000}, {"3", 19200, 8000}});
    const std::vector<std::string> rest = {"e = audio_emitter_create()",
                                           "audio_emitter_gain(e, 0.5)",
                                           "audio_emitter_pitch(e, 2)",
                                           "v = audio_play_sound_on(e, s1, 0, 1)",
                                           "show v",
                                           "show audio_is_playing(v)",
                                           "a = audio_play_sound_at(s2, 0, 0, 0, 100, 1000, 1, 0, 1)",
                                           "show a",
                                           "show audio_is_playing(a)",
                                           "f = audio_emitter_create()",
                                           "w = audio_play_sound_on(f, s3, 0, 1)",
                                           "audio_emitter_free(f)",
                                           "show audio_is_playing(w)",
                                           "show audio_is_playing(v)",
                                           "show audio_play_sound_on(f, s3, 0, 1)"};
    statements.insert(statements.end(), rest.begin(), rest.end());
    Check({{"sounds in space",
            statements,
            {"400001", "1", "400002", "1", "0", "1",
             "Audio_PlaySound Attempting to play sound on inactive emitter 1", "-1"},
            {"RUNNER_FRAMES=20", "RUNNER_AUDIO_WAV={dir}/mix.wav"},
            "  {\"id\": \"OPTN\", \"flags\": 4},\n"}},
          [this](const assemblygame::Run&) {
              TableGame2_ExpectSpans(dir.Path() / "mix.wav",
                                     {{0, 4800, 3000}, {4800, 14400, 1000}, {14400, 14880, 0}}, 3000);
          });
}

// A stream of an Ogg file beside the game: 0.25 s of a 1000 Hz sine of
// amplitude 0.5 at 48000 Hz, played at sound gain 0.5, is heard for its
// length at a quarter of full scale before the pan. Sync groups answer as
// the engine says for an empty group and one holding the stream, and the
// recorders refuse device numbers past the last (the tests' audio driver has
// no capture device, so the count is 0).
TEST_F(BuiltinTableGame2, StreamsSyncGroupsAndRecorders) {
    const std::vector<uint8_t> ogg =
        databuilder::MakeOgg(1, 48000, databuilder::SineSamples(1, 48000, 12000, 1000, 0.5));
    ASSERT_FALSE(ogg.empty());
    std::ofstream(dir.Path() / "tone.ogg", std::ios::binary)
        .write(reinterpret_cast<const char*>(ogg.data()), std::streamsize(ogg.size()));
    Check({{"streams",
            {"show audio_create_stream(\"none.ogg\")",
             "t = audio_create_stream(\"tone.ogg\")",
             "show t",
             "show audio_get_type(t)",
             "audio_sound_gain(t, 0.5, 0)",
             "v = audio_play_sound(t, 1, 0)",
             "show audio_is_playing(v)",
             "g = audio_create_sync_group(0)",
             "show g",
             "audio_start_sync_group(g)",
             "show audio_sync_group_is_playing(g)",
             "show audio_sync_group_get_track_pos(g)",
             "show audio_sync_group_get_track_pos(7)",
             "h = audio_create_sync_group(1)",
             "show h",
             "show audio_play_in_sync_group(h, t)",
             "show audio_play_in_sync_group(9, t)",
             "audio_start_sync_group(h)",
             "show audio_sync_group_is_playing(h)",
             "audio_pause_sync_group(h)",
             "audio_resume_sync_group(h)",
             "audio_stop_sync_group(h)",
             "show audio_sync_group_is_playing(h)",
             "audio_sync_group_debug(h)",
             "audio_sync_group_debug(-1)",
             "audio_destroy_sync_group(h)",
             "audio_destroy_sync_group(g)",
             "show audio_sync_group_is_playing(h)",
             "show audio_create_sync_group(0)",
             "n = audio_get_recorder_count()",
             "show n",
             "show audio_get_recorder_info(n)",
             "show audio_start_recording(n)",
             "show audio_stop_recording(5)",
             "u = audio_create_stream(\"tone.ogg\")",
             "show audio_destroy_stream(u)",
             "show audio_destroy_stream(12)"},
            {"audio_create_stream : could not file file 'none.ogg'",
             "-1",
             "create stream 300000",
             "300000",
             "1",
             "1",
             "0",
             "0",
             "0",
             "-1",
             "1",
             "0",
             "0",
             "1",
             "0",
             "0",
             "0",
             "0",
             "audio_get_recorder_info: device 0 no longer attached",
             "-1",
             "audio_start_recording: device 0 not available",
             "-1",
             "audio_stop_recording : recorder 5 is not currently recording",
             "-1",
             "create stream 300001",
             "1",
             "audio_destroy_stream : Invalid stream id: 12",
             "-1"},
            {"RUNNER_FRAMES=20", "RUNNER_AUDIO_WAV={dir}/mix.wav"},
            "  {\"id\": \"OPTN\", \"flags\": 4},\n"}},
          [this](const assemblygame::Run& run) {
              const std::vector<int> left = renderedwav::StereoLeft(dir.Path() / "mix.wav");
              const auto loud = [](int v) { return std::abs(v) > 200; };
              const auto first = std::find_if(left.begin(), left.end(), loud);
              ASSERT_NE(first, left.end()) << run.output;
              const auto last = std::find_if(left.rbegin(), left.rend(), loud).base();
              EXPECT_NEAR(double(last - first), 12000, 240);
              // A sine's mean square is half its peak's square; measured away
              // from the ends.
              ASSERT_GT(last - first, 2400);
              double sum = 0;
              for (auto i = first + 1200; i < last - 1200; ++i)
                  sum += double(*i) * double(*i);
              const double rms = std::sqrt(sum / double(last - first - 2400));
              const double expected = 0.25 * 32767 * kTableGame2Pan / std::sqrt(2.0);
              EXPECT_NEAR(rms, expected, 0.03 * expected);
          });
}

// Two sound assets of the default group (0.2 s of 4000 and of 2000 at
// 48000 Hz): the group's voices are stopped together, its gain is set on
// every sound of it, and the sound played afterwards is heard at that gain;
// neither the default group nor an unloaded one unloads.
TEST_F(BuiltinTableGame2, AudioGroupsStopAndRegainTheirSounds) {
    for (const auto& [file, value] :
         std::vector<std::pair<const char*, int16_t>>{{"a.wav", 4000}, {"b.wav", 2000}}) {
        const std::vector<uint8_t> wav = databuilder::MakeWav16(1, 48000, std::vector<int16_t>(9600, value));
        std::ofstream(dir.Path() / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    }
    Check({{"audio groups",
            {"b = audio_play_sound(1, 1, 0)", "audio_group_stop_all(0)", "show audio_is_playing(b)",
             "audio_group_set_gain(0, 0.5, 0)", "show audio_sound_get_gain(0)",
             "show audio_sound_get_gain(1)", "a = audio_play_sound(0, 1, 0)", "show audio_is_playing(a)",
             "show audio_group_unload(0)", "show audio_group_unload(1)", "show audio_group_unload(5)"},
            {"0", "0.50", "0.50", "1", "0", "0", "0"},
            {"RUNNER_FRAMES=20", "RUNNER_AUDIO_WAV={dir}/mix.wav"},
            R"(  {"id": "OPTN", "flags": 4},
  {"id": "SOND", "sounds": [{"name": "snd_a", "fileName": "a.wav", "audioIndex": 0},
                            {"name": "snd_b", "fileName": "b.wav", "audioIndex": 1}]},
  {"id": "AGRP", "groups": ["audiogroup_default", "music"]},
  {"id": "AUDO", "entries": [{"file": "a.wav"}, {"file": "b.wav"}]},
)"}},
          [this](const assemblygame::Run&) {
              TableGame2_ExpectSpans(dir.Path() / "mix.wav", {{0, 9600, 2000}, {9600, 10080, 0}}, 2000);
          });
}

// Everything stopped in the step it started: nothing is heard at all.
TEST_F(BuiltinTableGame2, SoundsStoppedAllAtOnceAreNotHeard) {
    std::vector<std::string> statements = TableGame2_BufferSounds({{"1", 19200, 4000}, {"2", 19200, 1000}});
    const std::vector<std::string> rest = {"v = audio_play_sound(s1, 1, 0)", "w = audio_play_sound(s2, 1, 1)",
                                           "audio_stop_all()", "show audio_is_playing(v)",
                                           "show audio_is_playing(w)"};
    statements.insert(statements.end(), rest.begin(), rest.end());
    Check({{"all stopped",
            statements,
            {"0", "0"},
            {"RUNNER_FRAMES=8", "RUNNER_AUDIO_WAV={dir}/mix.wav"},
            "  {\"id\": \"OPTN\", \"flags\": 4},\n"}},
          [this](const assemblygame::Run&) {
              const std::vector<int> left = renderedwav::StereoLeft(dir.Path() / "mix.wav");
              EXPECT_GT(left.size(), size_t(4800));
              EXPECT_EQ(std::count(left.begin(), left.end(), 0), long(left.size()));
          });
}

// A vertex of (x, y) given to a vertex buffer of position and colour.
std::vector<std::string> TableGame2_Vertex(const std::string& buffer, const std::string& position, int x,
                                           int y, const std::string& colour) {
    return {position + "(" + buffer + ", " + std::to_string(x) + ", " + std::to_string(y) + ")",
            "vertex_argb(" + buffer + ", " + colour + ")"};
}

// The same vertex as bytes of a binary buffer: two f32 (type 8), a u32 (5).
std::vector<std::string> TableGame2_VertexBytes(const std::string& buffer, int x, int y,
                                                const std::string& colour) {
    return {"buffer_write(" + buffer + ", 8, " + std::to_string(x) + ")",
            "buffer_write(" + buffer + ", 8, " + std::to_string(y) + ")",
            "buffer_write(" + buffer + ", 5, " + colour + ")"};
}

// Four quarters of a 64 x 64 surface drawn from vertex buffers as triangle
// lists: red from position and colour writers, green from custom elements
// written by vertex_float2 and drawn frozen, blue from a binary buffer's
// bytes, and of the bottom right quarter only the second triangle of a
// binary buffer (its lower right half, yellow), taken from byte 36 on.
// Colour words hold red in their low byte; surface_getpixel answers the
// colour without alpha.
TEST_F(BuiltinTableGame2, VertexBuffersWrittenFrozenAndMadeFromBytesDrawTheirTriangles) {
    const std::string red = "4278190335", green = "4278255360", blue = "4294901760", yellow = "4278255615",
                      white = "4294967295";
    std::vector<std::string> statements = {"vertex_format_begin()",
                                           "vertex_format_add_position()",
                                           "vertex_format_add_custom(5, 2)",
                                           "f = vertex_format_end()",
                                           "show f",
                                           "v = vertex_create_buffer_ext(10)",
                                           "show vertex_get_buffer_size(v)",
                                           "vertex_begin(v, f)"};
    auto add = [&](const std::vector<std::string>& more) {
        statements.insert(statements.end(), more.begin(), more.end());
    };
    // Two triangles over the box (x0, y0)-(x0 + 32, y0 + 32).
    auto quad = [&](auto vertex, int x0, int y0) {
        for (const auto& [x, y] :
             std::vector<std::pair<int, int>>{{0, 0}, {32, 0}, {0, 32}, {32, 0}, {32, 32}, {0, 32}})
            add(vertex(x0 + x, y0 + y));
    };
    quad([&](int x, int y) { return TableGame2_Vertex("v", "vertex_position", x, y, red); }, 0, 0);
    // vertex_float4 written before the two elements declared ahead of it: a
    // warning for each.
    const char* kOutOfOrder =
        "warning - vertex_float4 - vertex buffer is being filled out of order, should be "
        "filled in same order as format declaration";
    add({"vertex_end(v)", "show vertex_get_number(v)", "vertex_format_begin()",
         "vertex_format_add_custom(2, 1)", "vertex_format_add_custom(5, 2)", "g = vertex_format_end()",
         "show g", "u = vertex_create_buffer_ext(10)", "vertex_begin(u, g)"});
    quad([&](int x, int y) { return TableGame2_Vertex("u", "vertex_float2", x, y, green); }, 32, 0);
    add({"vertex_end(u)", "vertex_freeze(u)", "show vertex_get_buffer_size(u)",
         // Custom elements of each type matched by type: the vertex counts
         // once all four are written. Usages 5 and 6 count as texture
         // coordinates.
         "vertex_format_begin()", "vertex_format_add_custom(1, 5)", "vertex_format_add_custom(3, 3)",
         "vertex_format_add_custom(4, 6)", "vertex_format_add_custom(6, 7)", "h = vertex_format_end()",
         "n = vertex_create_buffer()", "vertex_begin(n, h)", "vertex_float4(n, 1, 2, 3, 4)",
         "vertex_float1(n, 5)", "vertex_float3(n, 6, 7, 8)", "show vertex_get_number(n)",
         "vertex_ubyte4(n, 1, 2, 3, 260)", "show vertex_get_number(n)", "vertex_end(n)",
         "vertex_format_delete(h)", "b = buffer_create(72, 0, 1)"});
    quad([&](int x, int y) { return TableGame2_VertexBytes("b", x, y, blue); }, 0, 32);
    add({"w = vertex_create_buffer_from_buffer(b, f)", "show vertex_get_number(w)",
         "show vertex_get_buffer_size(w)", "c = buffer_create(72, 0, 1)"});
    for (const auto& [x, y, colour] : std::vector<std::tuple<int, int, std::string>>{{32, 32, white},
                                                                                     {64, 32, white},
                                                                                     {32, 64, white},
                                                                                     {64, 32, yellow},
                                                                                     {64, 64, yellow},
                                                                                     {32, 64, yellow}})
        add(TableGame2_VertexBytes("c", x, y, colour));
    add({"x = vertex_create_buffer_from_buffer_ext(c, f, 36, 3)", "show vertex_get_number(x)",
         "show vertex_get_buffer_size(x)", "s = surface_create(64, 64)", "surface_set_target(s)",
         "draw_clear(0)", "vertex_submit(v, 4, -1)", "vertex_submit(u, 4, -1)", "vertex_submit(w, 4, -1)",
         "vertex_submit(x, 4, -1)", "surface_reset_target()", "show surface_getpixel(s, 8, 8)",
         "show surface_getpixel(s, 40, 8)", "show surface_getpixel(s, 8, 40)",
         "show surface_getpixel(s, 60, 60)", "show surface_getpixel(s, 36, 36)",
         // A freed slot is the next buffer's.
         "show v", "vertex_delete_buffer(v)", "z = vertex_create_buffer()", "show z",
         "show vertex_get_buffer_size(z)"});
    Check({{"vertex buffers",
            statements,
            {"16777216", "256",      "6",     "16777217", "256", kOutOfOrder, kOutOfOrder,
             "0",        "1",        "6",     "256",      "3",   "36",        "255",
             "65280",    "16711680", "65535", "0",        "0",   "0",         "32768"},
            {},
            {},
            true}});
}

// A sequence made at run time (the first, so index 0), named, given a
// length and a loop mode, and played by an element of a new layer: the
// element's place, scale and angle read back as set; the head position is
// held within 0 and the length, the head direction is only ever 1 or -1,
// and pausing, playing and the instance list follow the element.
TEST_F(BuiltinTableGame2, SequencesMadeAtRunTimeAndPlayedByALayerElement) {
    Check({{"sequences",
            {"q = sequence_create()",
             "show sequence_exists(q)",
             "sequence_name(q, \"seq_a\")",
             "show sequence_get_name(q)",
             "sequence_loopmode(q, 2)",
             "show sequence_get_loopmode(q)",
             "sequence_length(q, 30)",
             "show array_length(sequence_get_tracks(q))",
             "show array_length(sequence_get_objects(q))",
             "t = sequence_track_new(3)",
             "show sequence_track_get_name(t)",
             "show sequence_track_get_numkeyframes(t)",
             "show array_length(sequence_track_get_animcurves(t))",
             "show sequence_exists(0)",
             "show sequence_exists(9)",
             "k = sequence_keyframe_new(3)",
             "show typeof(k)",
             "d = sequence_keyframedata_new(3)",
             "show typeof(d)",
             "l = layer_create(0, \"seqs\")",
             "e = layer_sequence_create(l, 10, 20, q)",
             "show layer_sequence_exists(l, e)",
             "show layer_sequence_get_x(e)",
             "show layer_sequence_get_y(e)",
             "layer_sequence_y(e, 5)",
             "show layer_sequence_get_y(e)",
             "layer_sequence_angle(e, 30)",
             "show layer_sequence_get_angle(e)",
             "layer_sequence_xscale(e, 2)",
             "show layer_sequence_get_xscale(e)",
             "layer_sequence_yscale(e, 0.5)",
             "show layer_sequence_get_yscale(e)",
             "show layer_sequence_get_length(e)",
             "layer_sequence_headpos(e, 50)",
             "show layer_sequence_get_headpos(e)",
             "layer_sequence_headpos(e, -4)",
             "show layer_sequence_get_headpos(e)",
             "show layer_sequence_get_headdir(e)",
             "layer_sequence_headdir(e, -3)",
             "show layer_sequence_get_headdir(e)",
             "layer_sequence_headdir(e, 0)",
             "show layer_sequence_get_headdir(e)",
             "layer_sequence_speedscale(e, 2)",
             "show layer_sequence_get_speedscale(e)",
             "show layer_sequence_is_paused(e)",
             "layer_sequence_pause(e)",
             "show layer_sequence_is_paused(e)",
             "layer_sequence_play(e)",
             "show layer_sequence_is_paused(e)",
             "show layer_sequence_is_finished(e)",
             "show sequence_get_name(layer_sequence_get_sequence(e))",
             "i = layer_sequence_get_instance(e)",
             "sequence_instance_override_object(i, 0, 100001)",
             "show sequence_instance_exists(0)",
             "show sequence_instance_exists(5)",
             "layer_sequence_destroy(e)",
             "show layer_sequence_exists(l, e)",
             "show sequence_instance_exists(0)",
             "show layer_sequence_get_headdir(e)",
             "show layer_sequence_get_x(e)"},
            {"1",  "seq_a", "2", "0",  "0",     "",     "0",  "0",  "1", "0", "struct", "struct", "1",
             "10", "20",    "5", "30", "2",     "0.50", "30", "30", "0", "1", "-1",     "-1",     "2",
             "0",  "1",     "0", "0",  "seq_a", "1",    "0",  "0",  "0", "1", "-1"}}});
}

} // namespace

// Physics particles of a world of 0.1 metres a pixel without gravity, each
// far from the others. Flags are replaced, by index or by category; a
// particle's data written to a buffer leaves its seek where it was, and an
// index past the last writes nothing. Particles deleted by index, circle,
// box and polygon are gone after the world's step, leaving the two outside
// those regions. A joined group's slot is freed and the group it joined
// holds both groups' particles.
TEST_F(BuiltinTableGame2, PhysicsParticlesFlaggedDeletedAndGrouped) {
    const std::vector<std::string> create = {
        "physics_world_create(0.1)", "physics_world_gravity(0, 0)", "physics_particle_set_radius(1)",
        "physics_particle_create(0, 10, 10, 0, 0, 255, 1, 1)",
        "physics_particle_create(0, 50, 10, 0, 0, 255, 1, 2)",
        "physics_particle_create(0, 10, 50, 0, 0, 255, 1, 1)",
        "physics_particle_create(0, 50, 50, 0, 0, 255, 1, 3)",
        "physics_particle_create(0, 30, 30, 0, 0, 255, 1, 3)",
        "physics_particle_create(0, 100, 100, 0, 0, 255, 1, 0)", "show physics_particle_count()",
        "b = buffer_create(16, 0, 1)", "buffer_fill(b, 0, 5, 77, 16)", "physics_particle_set_flags(1, 32)",
        "physics_particle_set_category_flags(1, 64)", "physics_particle_set_category_flags(3, 4)",
        "physics_particle_set_category_flags(3, 32)", "show physics_particle_get_data_particle(1, b, 1)",
        "show buffer_peek(b, 0, 5)", "show buffer_tell(b)", "physics_particle_get_data_particle(0, b, 1)",
        "show buffer_peek(b, 0, 5)", "physics_particle_get_data_particle(2, b, 1)",
        "show buffer_peek(b, 0, 5)", "physics_particle_get_data_particle(4, b, 17)",
        "show buffer_peek(b, 0, 5)", "show buffer_peek(b, 4, 6)", "buffer_poke(b, 0, 5, 99)",
        "physics_particle_get_data_particle(6, b, 1)", "show buffer_peek(b, 0, 5)",
        // Away from the single particles.
        "physics_particle_group_begin(0, 0, 300, 300, 0, 0, 0, 0, 255, 1, 1, 9)",
        "physics_particle_group_circle(20, 0)", "g = physics_particle_group_end()", "show g",
        "show physics_particle_get_group_flags(g)", "physics_particle_set_group_flags(g, 4)",
        "show physics_particle_get_group_flags(g)", "show physics_particle_get_group_flags(7)",
        "physics_particle_group_begin(0, 0, 400, 300, 0, 0, 0, 0, 255, 1, 1, 8)",
        "physics_particle_group_polygon(0)", "physics_particle_group_add_point(-20, -20, 0)",
        "physics_particle_group_add_point(20, -20, 0)", "physics_particle_group_add_point(20, 20, 0)",
        "physics_particle_group_add_point(-20, 20, 0)", "h = physics_particle_group_end()", "show h",
        "show physics_particle_group_count(g)", "show physics_particle_group_count(h)",
        "physics_particle_group_get_data(h, b, 16)", "show buffer_peek(b, 0, 6)", "show buffer_tell(b)",
        "physics_particle_group_join(g, h)", "show physics_particle_group_count(g)",
        "show physics_particle_group_count(h)", "show physics_particle_get_group_flags(h)",
        "physics_particle_delete(5)", "physics_particle_delete_region_circle(10, 10, 5)",
        "physics_particle_delete_region_box(50, 10, 5, 5)", "l = ds_list_create()", "ds_list_add(l, 0)",
        "ds_list_add(l, 40)", "ds_list_add(l, 20)", "ds_list_add(l, 40)", "ds_list_add(l, 20)",
        "ds_list_add(l, 60)", "ds_list_add(l, 0)", "ds_list_add(l, 60)",
        "physics_particle_delete_region_poly(l)"};
    assemblygame::Program program;
    std::vector<std::string> statements = {"show \"begin\""};
    statements.insert(statements.end(), create.begin(), create.end());
    program.main = callscript::Assemble(statements);
    program.step = callscript::Assemble({"show \"step\"", "show physics_particle_count()",
                                         "physics_particle_get_data_particle(0, b, 2)",
                                         "show buffer_peek(b, 0, 8)", "show buffer_peek(b, 4, 8)"});
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program);
    assemblygame::ExpectOrderlyEnd(run, false);
    // Flags: 32 by index, 64 on both of category 1, 4 then 32 on category
    // 3, whose particle reads its flags then its category; index 6, past
    // the last, leaves the 99. Then the first group's index, flags and
    // slot 7's, the second group's index.
    assemblygame::ExpectLines(
        run, {"begin", "6", "-1", "32", "0", "64", "64", "32", "3", "99", "0", "0", "4", "0", "1"});
    auto at = std::find(run.lines.begin(), run.lines.end(), "begin");
    ASSERT_GT(run.lines.end() - at, 22) << run.output;
    at += 15;
    // The groups' counts; the second's category read back with the seek
    // unmoved; joined, the first holds both, the second's slot is free.
    const int first = std::stoi(at[0]), second = std::stoi(at[1]);
    EXPECT_GT(first, 0);
    EXPECT_GT(second, 0);
    EXPECT_EQ(at[2], "8");
    EXPECT_EQ(at[3], "0");
    EXPECT_EQ(std::stoi(at[4]), first + second);
    EXPECT_EQ(at[5], "0");
    EXPECT_EQ(at[6], "0");
    // The second step comes after at least one world step: the four singles
    // deleted are gone, leaving (50, 50) first and (30, 30).
    std::vector<size_t> steps;
    for (size_t i = 0; i < run.lines.size(); ++i)
        if (run.lines[i] == "step") steps.push_back(i);
    ASSERT_EQ(steps.size(), 2u) << run.output;
    ASSERT_LT(steps[1] + 3, run.lines.size()) << run.output;
    EXPECT_EQ(std::stoi(run.lines[steps[1] + 1]), 2 + first + second) << run.output;
    EXPECT_EQ(run.lines[steps[1] + 2], "50") << run.output;
    EXPECT_EQ(run.lines[steps[1] + 3], "50") << run.output;
}

// obj_main (100006) given a box of half size 4.5 and a mass of 5 with an
// inertia of 1, in a world of 0.1 metres a pixel without gravity; the
// fixtures share a negative group, so nothing collides. A force of 10 to
// the right at its centre, a local force of 5 upwards and a torque of 2
// act over the one world step of 1/30 s a game step at 30 steps a second:
// the speeds after it are 10 / 5 / 30 metres a second (20 / 30 pixels),
// -5 / 5 / 30 (-10 / 30 pixels) and 2 / 1 / 30 radians a second. An edge
// on 100003 and a clockwise triangle on 100004, both static, overlap the
// box placed across them and not beside them. The world's debug drawing
// fills static shapes in (0.5, 0.9, 0.5), kinematic ones in (0.5, 0.5,
// 0.9) and awake dynamic ones in (0.9, 0.7, 0.7), each channel times 256;
// a body's own debug drawing outlines its box in the drawing colour,
// its lines a pixel right and down as every line is.
TEST_F(BuiltinTableGame2, PhysicsForcesShapesAndDebugDrawing) {
    tablegame::Case c{"forces",
                     {"physics_world_create(0.1)",
                      "physics_world_gravity(0, 0)",
                      "f = physics_fixture_create()",
                      "physics_fixture_set_box_shape(f, 4.5, 4.5)",
                      "physics_fixture_set_density(f, 1)",
                      "physics_fixture_set_collision_group(f, -1)",
                      "physics_fixture_bind(f, -1)",
                      "physics_mass_properties(5, 0, 0, 1)",
                      "physics_apply_force(0, 0, 10, 0)",
                      "physics_apply_local_force(0, 0, 0, -5)",
                      "physics_apply_torque(2)",
                      "k = physics_fixture_create()",
                      "physics_fixture_set_circle_shape(k, 3)",
                      "physics_fixture_set_kinematic(k)",
                      "physics_fixture_set_collision_group(k, -1)",
                      "physics_fixture_bind_ext(k, 100001, 40, 40)",
                      "show variable_instance_get(100001, \"phy_kinematic\")",
                      "show variable_instance_get(100001, \"phy_dynamic\")",
                      "physics_fixture_set_density(k, 0.5)",
                      "physics_fixture_bind_ext(k, 100002, 40, 10)",
                      "show variable_instance_get(100002, \"phy_kinematic\")",
                      "show variable_instance_get(100002, \"phy_dynamic\")",
                      "e = physics_fixture_create()",
                      "physics_fixture_set_edge_shape(e, -10, 0, 10, 0)",
                      "physics_fixture_set_collision_group(e, -1)",
                      "physics_fixture_bind(e, 100003)",
                      "p = physics_fixture_create()",
                      "physics_fixture_set_polygon_shape(p)",
                      "physics_fixture_add_point(p, 0, 0)",
                      "physics_fixture_add_point(p, 20, 0)",
                      "physics_fixture_add_point(p, 20, 20)",
                      "physics_fixture_set_collision_group(p, -1)",
                      "physics_fixture_bind(p, 100004)",
                      "show physics_test_overlap(0, 2, 0, 100003)",
                      "show physics_test_overlap(0, 6, 0, 100003)",
                      "show physics_test_overlap(15, 5, 0, 100004)",
                      "show physics_test_overlap(5, 15, 0, 100004)",
                      "s = surface_create(64, 64)",
                      "surface_set_target(s)",
                      "draw_clear(0)",
                      "physics_world_draw_debug(1)",
                      "surface_reset_target()",
                      "show surface_getpixel(s, 15, 5)",
                      "show surface_getpixel(s, 5, 15)",
                      "show surface_getpixel(s, 1, 3)",
                      "show surface_getpixel(s, 40, 40)",
                      "show surface_getpixel(s, 40, 10)",
                      "surface_set_target(s)",
                      "draw_clear(0)",
                      "draw_set_colour(255)",
                      "physics_draw_debug()",
                      "surface_reset_target()",
                      "show surface_getpixel(s, 5, 2)",
                      "show surface_getpixel(s, 2, 5)",
                      "show surface_getpixel(s, 2, 2)",
                      "show surface_getpixel(s, 15, 5)"},
                     {"1", "0", "0", "1", "1", "0", "1", "0",
                      // 128 | 230 << 8 | 128 << 16, nothing, 230 | 179 << 8 | 179 << 16,
                      // 128 | 128 << 8 | 230 << 16, the dynamic circle.
                      std::to_string(128 | 230 << 8 | 128 << 16), "0",
                      std::to_string(230 | 179 << 8 | 179 << 16), std::to_string(128 | 128 << 8 | 230 << 16),
                      std::to_string(230 | 179 << 8 | 179 << 16), "255", "255", "0", "0"},
                     {},
                     {},
                     true};
    c.step = {"show \"step\"", "show variable_instance_get(-1, \"phy_linear_velocity_x\")",
              "show variable_instance_get(-1, \"phy_linear_velocity_y\")",
              "show variable_instance_get(-1, \"phy_angular_velocity\")"};
    Check({c}, [](const assemblygame::Run& run) {
        std::vector<size_t> steps;
        for (size_t i = 0; i < run.lines.size(); ++i)
            if (run.lines[i] == "step") steps.push_back(i);
        ASSERT_EQ(steps.size(), 2u) << run.output;
        ASSERT_LT(steps[1] + 3, run.lines.size()) << run.output;
        const double expected[] = {20.0 / 30.0, -10.0 / 30.0, 2.0 / 30.0 * 180.0 / M_PI};
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(std::stod(run.lines[steps[1] + 1 + i]), expected[i], 0.006) << i << "\n"
                                                                                    << run.output;
    });
}

// Primitives, surfaces and textured primitives on a 64 x 64 surface; the
// source is 4 x 4, its two left columns white. Lines, thick lines, arrows
// and buttons are a pixel right and down; surfaces and free vertices are
// not. A button's upper-left half is white, its lower-right half grey, its
// middle (2 pixels in) the drawing colour. Tiles cover the running room
// from the given position on, a scale widening each tile.
TEST_F(BuiltinTableGame2, LinesArrowsButtonsAndSurfacesDrawnWhereTheirCoordinatesSay) {
    Check({{"drawn",
            {"src = surface_create(4, 4)", "surface_set_target(src)", "draw_clear(0)",
             "draw_set_colour(16777215)", "draw_rectangle(0, 0, 1, 3, 0)", "surface_reset_target()",
             "s = surface_create(64, 64)", "surface_set_target(s)", "draw_clear(0)", "draw_set_colour(65280)",
             "draw_line(9.5, 0.5, 9.5, 10.5)", "draw_line_width(20, 10, 36, 10, 4)",
             "draw_arrow(40, 2, 60, 2, 6)", "draw_set_colour(255)", "draw_button(10, 50, 30, 60, 1)",
             "draw_surface_stretched_ext(src, 0, 20, 8, 8, 16777215, 1)",
             "draw_surface_part_ext(src, 0, 0, 2, 4, 40, 40, 2, 2, 16777215, 1)",
             "draw_surface_general(src, 0, 0, 2, 4, 50, 40, 3, 1, 0, 16777215, 16777215, 16777215, 16777215, "
             "1)",
             "draw_set_colour(16777215)", "draw_primitive_begin_texture(4, surface_get_texture(src))",
             "draw_vertex_texture(12, 30, 0, 0)", "draw_vertex_texture(28, 30, 1, 0)",
             "draw_vertex_texture(28, 46, 1, 1)", "draw_vertex_texture(12, 30, 0, 0)",
             "draw_vertex_texture(28, 46, 1, 1)", "draw_vertex_texture(12, 46, 0, 1)", "draw_primitive_end()",
             "draw_primitive_begin_texture(4, surface_get_texture(src))",
             "draw_vertex_texture_colour(36, 20, 0, 0, 255, 1)",
             "draw_vertex_texture_colour(52, 20, 1, 0, 255, 1)",
             "draw_vertex_texture_colour(52, 36, 1, 1, 255, 1)",
             "draw_vertex_texture_color(36, 20, 0, 0, 255, 1)",
             "draw_vertex_texture_color(52, 36, 1, 1, 255, 1)",
             "draw_vertex_texture_color(36, 36, 0, 1, 255, 1)", "draw_primitive_end()",
             "surface_reset_target()",
             // The line at column 10, not 9 or 11.
             "show surface_getpixel(s, 10, 5)", "show surface_getpixel(s, 9, 5)",
             "show surface_getpixel(s, 11, 5)",
             // The thick line from y 9 to 13.
             "show surface_getpixel(s, 30, 10)", "show surface_getpixel(s, 30, 12)",
             "show surface_getpixel(s, 30, 8)", "show surface_getpixel(s, 30, 14)",
             // The arrow's head from (55, 1), (55, 5) to (61, 3).
             "show surface_getpixel(s, 56, 3)", "show surface_getpixel(s, 56, 6)",
             // The button's halves and middle.
             "show surface_getpixel(s, 13, 51)", "show surface_getpixel(s, 29, 59)",
             "show surface_getpixel(s, 20, 55)", "show surface_getpixel(s, 1, 24)",
             "show surface_getpixel(s, 6, 24)", "show surface_getpixel(s, 41, 41)",
             "show surface_getpixel(s, 45, 41)", "show surface_getpixel(s, 55, 41)",
             "show surface_getpixel(s, 57, 41)", "show surface_getpixel(s, 14, 38)",
             "show surface_getpixel(s, 26, 38)", "show surface_getpixel(s, 38, 28)",
             "show surface_getpixel(s, 50, 28)", "surface_set_target(s)", "draw_clear(0)",
             "draw_surface_tiled(src, 2, 2)", "surface_reset_target()", "show surface_getpixel(s, 2, 0)",
             "show surface_getpixel(s, 3, 9)", "show surface_getpixel(s, 4, 0)",
             "show surface_getpixel(s, 0, 5)", "show surface_getpixel(s, 62, 63)", "surface_set_target(s)",
             "draw_clear(0)", "draw_surface_tiled_ext(src, 0, 0, 2, 1, 255, 1)", "surface_reset_target()",
             "show surface_getpixel(s, 3, 0)", "show surface_getpixel(s, 4, 0)",
             "show surface_getpixel(s, 8, 63)", "show surface_getpixel(s, 63, 63)"},
            {"65280",    "0",        "0",        "65280", "65280",    "0",   "0",        "65280",
             "0",        "16777215", "8421504",  "255",   "16777215", "0",   "16777215", "0",
             "16777215", "0",        "16777215", "0",     "255",      "0",   "16777215", "16777215",
             "0",        "0",        "16777215", "255",   "0",        "255", "0"},
            {},
            {},
            true}});
}

// Without a display the window is the data file's 64 x 64 client area and
// no mouse has moved: the window's mouse reads 0, through a view or not. A
// size below 1 is ignored; a placement puts the client area's corner where
// it says. The limits are only stored, and the calls whose effect needs a
// desktop (the display's mouse and modes, a new size) are only made.
TEST_F(BuiltinTableGame2, WindowAndDisplayGettersWithoutADisplay) {
    Check({{"window",
            {"show display_get_orientation()",
             "show window_get_width()",
             "show window_get_height()",
             "window_set_size(0, 10)",
             "show window_get_width()",
             "show window_get_height()",
             "window_set_min_width(10)",
             "window_set_min_height(10)",
             "window_set_max_width(100)",
             "window_set_max_height(100)",
             "window_center()",
             "window_set_position(5, 6)",
             "show window_get_x()",
             "show window_get_y()",
             "window_set_rectangle(1, 2, 0, 0)",
             "show window_get_x()",
             "show window_get_y()",
             "show window_mouse_get_x()",
             "show window_mouse_get_y()",
             "show window_view_mouse_get_x(0)",
             "show window_view_mouse_get_y(0)",
             "show window_views_mouse_get_x()",
             "show window_views_mouse_get_y()",
             "window_mouse_set(7, 9)",
             "r = window_get_visible_rects(0, 0, 10, 10)",
             "d = display_mouse_get_x()",
             "d = display_mouse_get_y()",
             "display_mouse_set(3, 4)",
             "d = display_set_all(64, 64, 60, 32)",
             "display_set_frequency(60)",
             "display_set_colordepth(32)",
             "display_set_sleep_margin(1)",
             "window_set_size(80, 48)"},
            {"0", "64", "64", "64", "64", "5", "6", "1", "2", "0", "0", "0", "0", "0", "0"}}});
}

// The name lists of a sprite that is not a skeleton end the game with an
// error (the first two with their own texts) before the next statement; the
// blend-mode switch answers -1 and reads back as set.
TEST_F(BuiltinTableGame2, SkeletonNameListsOfASpriteThatIsNotASkeleton) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"skeleton_animation_list", "skeleton_animation_list: Sprite is not a Skeleton"},
        {"skeleton_skin_list", "skeleton_skin_list: Sprite is not a Skeleton"},
        {"skeleton_bone_list", ""},
        {"skeleton_slot_list", ""},
        {"skeleton_slot_data", ""}};
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        assemblygame::Program program;
        program.main = callscript::Assemble({"show draw_enable_skeleton_blendmodes(1)",
                                             "show draw_get_enable_skeleton_blendmodes()",
                                             "l = ds_list_create()", name + "(0, l)", "show \"after\""});
        const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program);
        assemblygame::ExpectOrderlyEnd(run, true);
        assemblygame::ExpectLines(run, {"-1", "1"});
        EXPECT_EQ(std::find(run.lines.begin(), run.lines.end(), "after"), run.lines.end()) << run.output;
        if (!message.empty()) {
            EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
        }
    }
}

// Text in the default font at (4, 2): each transformed or extended form at
// a scale of 1, no angle, the default separation and width, lights the
// pixels the plain form lights, as much, in its own colours when it takes
// them (all four corners green here) and in the drawing colour (red) when
// not; the glyphs' edges are partly covered.
TEST_F(BuiltinTableGame2, TextInItsTransformedAndExtendedFormsDrawnAsThePlainText) {
    const std::string green = "65280, 65280, 65280, 65280, 1";
    const std::vector<std::pair<std::string, int>> forms = {
        {"draw_text(4, 2, \"Ab\")", 255},
        {"draw_text_transformed(4, 2, \"Ab\", 1, 1, 0)", 255},
        {"draw_text_ext_transformed(4, 2, \"Ab\", -1, -1, 1, 1, 0)", 255},
        {"draw_text_transformed_colour(4, 2, \"Ab\", 1, 1, 0, " + green + ")", 65280},
        {"draw_text_transformed_color(4, 2, \"Ab\", 1, 1, 0, " + green + ")", 65280},
        {"draw_text_ext_transformed_colour(4, 2, \"Ab\", -1, -1, 1, 1, 0, " + green + ")", 65280},
        {"draw_text_ext_transformed_color(4, 2, \"Ab\", -1, -1, 1, 1, 0, " + green + ")", 65280},
        {"draw_text_ext_colour(4, 2, \"Ab\", -1, -1, " + green + ")", 65280},
        {"draw_text_ext_color(4, 2, \"Ab\", -1, -1, " + green + ")", 65280}};
    constexpr int kWide = 28, kHigh = 20;
    std::vector<std::string> statements = {"show \"begin\"", "s = surface_create(32, 32)"};
    for (const auto& form : forms) {
        statements.insert(statements.end(), {"surface_set_target(s)", "draw_clear(0)", "draw_set_colour(255)",
                                             form.first, "surface_reset_target()", "show \"form\""});
        for (int y = 0; y < kHigh; ++y)
            for (int x = 0; x < kWide; ++x)
                statements.push_back("show surface_getpixel(s, " + std::to_string(x) + ", " +
                                     std::to_string(y) + ")");
    }
    assemblygame::Program program;
    program.main = callscript::Assemble(statements);
    assemblygame::RunOptions options;
    options.environment = assemblygame::GlEnvironment();
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
    if (assemblygame::NoGlContext(run)) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    std::vector<std::vector<std::string>> grids;
    for (size_t i = 0; i < run.lines.size(); ++i) {
        if (run.lines[i] != "form") continue;
        ASSERT_LE(i + 1 + kWide * kHigh, run.lines.size()) << run.output;
        grids.emplace_back(run.lines.begin() + long(i) + 1, run.lines.begin() + long(i) + 1 + kWide * kHigh);
    }
    ASSERT_EQ(grids.size(), forms.size()) << run.output;
    const size_t lit = size_t(std::count(grids[0].begin(), grids[0].end(), "255"));
    EXPECT_GT(lit, 4u) << run.output;
    for (size_t f = 1; f < forms.size(); ++f) {
        SCOPED_TRACE(forms[f].first);
        for (size_t p = 0; p < grids[0].size(); ++p)
            EXPECT_EQ(grids[f][p],
                      std::to_string(std::stoi(grids[0][p]) << (forms[f].second == 65280 ? 8 : 0)))
                << "pixel " << p % kWide << ", " << p / kWide;
    }
}
