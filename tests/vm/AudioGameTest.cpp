// The audio built-ins as a game's data file reaches them: a game built by
// the databuild tool with a WAV sound asset and an empty sound slot, run by
// the shipped runner on the offline device (RUNNER_AUDIO_WAV), what it
// prints checked line by line and the samples of the rendered file measured.
// The game ends with its buffer sound still made, which the engine frees
// at exit.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"
#include "support/RenderedWav.h"

#include "AudioChunks.h"
#include "assets/image/ImageDecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kAudioGameRate = 48000;

// Builds a one-room game of the create-event statements (and, when given,
// the step event's and asynchronous events') with the sound asset 0, 1 s of 6000 at 48000 Hz, an
// empty sound slot 1 and sound 2 of audio group 1 ("music", the same samples
// in audiogroup1.dat beside the data file), in a window of the given size.
struct AudioGame_Event {
    int subtype; // of the asynchronous events (7)
    std::vector<std::string> statements;
};

void AudioGame_Build(const std::filesystem::path& dir, const std::vector<std::string>& create,
                     const std::vector<AudioGame_Event>& async, int width, int height,
                     const std::vector<std::string>& step = {}) {
    const std::vector<uint8_t> wav = databuilder::MakeWav16(
        1, kAudioGameRate, std::vector<int16_t>(size_t(kAudioGameRate), int16_t(6000)));
    std::ofstream(dir / "a.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    std::ofstream(dir / "main.asm") << callscript::Assemble(create);
    std::string entries = R"({"name": "qvl_Object_obj_main_Create_0", "assembly": "main.asm"})";
    std::string events = R"({"type": 0, "subtype": 0, "code": 0})";
    for (size_t i = 0; i < async.size(); ++i) {
        const std::string name = "Other_" + std::to_string(async[i].subtype);
        std::ofstream(dir / (name + ".asm")) << callscript::Assemble(async[i].statements);
        entries += R"(, {"name": "qvl_Object_obj_main_)" + name + R"(", "assembly": ")" + name + R"(.asm"})";
        events += R"(, {"type": 7, "subtype": )" + std::to_string(async[i].subtype) + R"(, "code": )" +
                  std::to_string(i + 1) + "}";
    }
    if (!step.empty()) {
        std::ofstream(dir / "Step_0.asm") << callscript::Assemble(step);
        entries += R"(, {"name": "qvl_Object_obj_main_Step_0", "assembly": "Step_0.asm"})";
        events += R"(, {"type": 3, "subtype": 0, "code": )" + std::to_string(async.size() + 1) + "}";
    }
    const std::string w = std::to_string(width), h = std::to_string(height);
    assemblygame::Build(dir, R"({"audioGroups": [{"group": 1, "entries": [{"file": "a.wav"}]}], "chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "bcgame", "configName": "Default",
   "projectName": "BytecodeGame", "displayName": "Bytecode Game", "majorVersion": 2, "windowWidth": )" +
                                 w + R"(, "windowHeight": )" + h +
                                 R"(, "infoFlags": 0, "gameId": 9, "roomOrder": [0],
   "gameSpeed": 30},
  {"id": "OPTN", "flags": 4},
  {"id": "SOND", "sounds": [{"name": "snd_flat", "fileName": "a.wav", "audioIndex": 0}, {"empty": true},
                            {"name": "snd_grouped", "fileName": "a.wav", "group": 1, "audioIndex": 0}]},
  {"id": "AGRP", "groups": ["audiogroup_default", "music"]},
  {"id": "AUDO", "entries": [{"file": "a.wav"}]},
  {"id": "SCPT", "scripts": []},
  {"id": "CODE", "layout": "new", "entries": [)" +
                                 entries + R"(]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "OBJT", "objects": [{"name": "obj_main", "events": [)" +
                                 events + R"(]}]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": )" +
                                 w + R"(, "height": )" + h + R"(, "instances": [
     {"x": 0, "y": 0, "object": 0, "id": 100001}]}]},
  {"id": "STRG"}
]})");
}

// The sound asset 0 (1 s of 6000) and a buffer sound over a script buffer
// (0.5 s of 3000) start together in the create event; the async system
// event at start-up reports the audio system.
TEST(AudioGame, AssetsAndBufferSoundsReachTheRenderAndTheBuiltinsAnswer) {
    assemblygame::GameDirectory dir("audio-game");
    AudioGame_Build(dir.Path(),
                    {
                        "show audio_system()",
                        "show audio_get_name(0)",
                        // The empty slot has no record and no name.
                        "show audio_get_name(1)",
                        "show audio_exists(1)",
                        // The queue range answers by its range alone.
                        "show audio_exists(200007)",
                        "show audio_get_type(0)",
                        "show audio_sound_length(0)",
                        "show audio_group_load(0)",
                        "show audio_group_is_loaded(0)",
                        "show audio_group_load_progress(0)",
                        "show audio_listener_get_data(1)",
                        "show audio_get_listener_count()",
                        // Two arguments, as scripts pass them: a WAV cannot join a group.
                        "show audio_play_in_sync_group(audio_create_sync_group(0), 0)",
                        "audio_falloff_set_model(7)",
                        // 0.5 s of 16-bit samples of 3000.
                        "b = buffer_create(48000, 0, 2)",
                        "buffer_fill(b, 0, 4, 3000, 48000)",
                        "s = audio_create_buffer_sound(b, 4, 48000, 0, 0, 0)",
                        "show s",
                        "show audio_sound_length(s)",
                        "show audio_exists(s)",
                        "show audio_is_playing(audio_play_sound(0, 1, 0))",
                        "show audio_is_playing(audio_play_sound(s, 1, 0))",
                        // Not playable before its group has loaded.
                        "show audio_play_sound(2, 1, 0)",
                        "show audio_group_load(1)",
                        "show \"end\"",
                    },
                    {{75,
                      {"show ds_map_find_value(builtin.async_load, \"event_type\")",
                       "show ds_map_find_value(builtin.async_load, \"status\")"}},
                     {72,
                      {"show ds_map_find_value(builtin.async_load, \"type\")",
                       "show ds_map_find_value(builtin.async_load, \"group_id\")", "show audio_group_name(1)",
                       "show audio_group_is_loaded(1)",
                       // Playable now; stopped at once, so silent in the render.
                       "v = audio_play_sound(2, 1, 0)", "show audio_is_playing(v)", "audio_stop_sound(v)"}}},
                    64, 64);
    const std::filesystem::path rendered = dir.Path() / "out.wav";
    const assemblygame::Run run =
        assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=12", "RUNNER_AUDIO_WAV=" + rendered.string()});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"1",
                                    "snd_flat",
                                    "<undefined>",
                                    "0",
                                    "1",
                                    "0",
                                    "1",
                                    "0",
                                    "1",
                                    "100",
                                    "-1",
                                    "1",
                                    "Error: cannot play uncompressed sounds in a sync group",
                                    "-1",
                                    "Attempting to set audio falloff to unknown model",
                                    "100000",
                                    "0.50",
                                    "0",
                                    "1",
                                    "1",
                                    "snd_grouped: Audio Group 1 is not loaded",
                                    "-1",
                                    "Audio group 1 -> Loading...",
                                    "1",
                                    "end"});
    assemblygame::ExpectLines(run, {"audio_system_status", "available"});
    assemblygame::ExpectLines(run, {"audiogroup_load", "1", "music", "1", "1"});
    EXPECT_NE(run.output.find("Audio group 1 -> Loaded\n"), std::string::npos) << run.output;

    // Both sounds sound at the listener, each panned to the centre: their
    // sum times 1/sqrt(2) on both channels for as long as the game runs after
    // its first step (at least 0.2 s of its 0.4 s by the clock), and nothing
    // louder: the group's sound was stopped before it was heard.
    int channels = 0;
    const std::vector<int16_t> samples = renderedwav::Samples(rendered, &channels);
    ASSERT_EQ(channels, 2);
    const double expected = (6000.0 + 3000.0) * 0.70710678;
    size_t steady = 0, longest = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_LE(std::abs(samples[i]), expected + 3.0) << "sample " << i;
        steady = std::abs(samples[i] - expected) <= 3.0 ? steady + 1 : 0;
        longest = std::max(longest, steady);
    }
    EXPECT_GE(longest, size_t(kAudioGameRate) * 2 / 5) << "of " << samples.size() << " samples";
}

// A buffer sound freed while its mixer buffer still waits on a play queue,
// and its script buffer deleted, each step with a new 4 MB buffer: the
// queue lets the mixer buffer go when it is freed or has played it, and
// then the buffer's memory goes too. The control frees the queue before
// the buffer and never frees the sound itself, so nothing is left over;
// the runner's peak memory stays within a few megabytes of the control's.
TEST(AudioGame, BufferSoundsFreedWhileQueuedGiveTheirMemoryBack) {
    struct Case {
        const char* name;
        std::vector<std::string> create, step;
        size_t playbackEvents; // at least
    };
    const std::vector<std::string> fill = {"b = buffer_create(4000000, 0, 1)",
                                           "buffer_fill(b, 0, 4, 1000, 4000000)"};
    auto steps = [&](std::vector<std::string> rest) {
        std::vector<std::string> all = fill;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    const std::vector<Case> cases = {
        {"control: the queue freed, then the buffer",
         {},
         steps({"q = audio_create_play_queue(4, 8000, 0)", "audio_queue_sound(q, b, 0, 0)",
                "audio_free_play_queue(q)", "buffer_delete(b)"}),
         20},
        {"freed, the buffer deleted, then the queue freed",
         {},
         steps({"q = audio_create_play_queue(4, 8000, 0)", "audio_queue_sound(q, b, 0, 0)",
                "audio_free_buffer_sound(100000)", "buffer_delete(b)", "audio_free_play_queue(q)"}),
         20},
        // 100 bytes at 8000 Hz last 6 ms: the next frame's tick finds each
        // one played and takes it off the queue.
        {"freed, the buffer deleted, the queue playing it to its end",
         {"q = audio_create_play_queue(4, 8000, 0)"},
         steps({"audio_queue_sound(q, b, 0, 100)", "audio_free_buffer_sound(100000)", "buffer_delete(b)",
                "audio_play_sound(q, 1, 0)"}),
         10},
    };
    const std::vector<AudioGame_Event> async = {
        {74, {"show \"playback\"", "show ds_map_find_value(builtin.async_load, \"buffer_id\")"}}};
    // Freed blocks are given back at once, so the peak counts only what is kept.
    const char* inherited = std::getenv("ASAN_OPTIONS");
    const std::string asan =
        "ASAN_OPTIONS=" + std::string(inherited && *inherited ? std::string(inherited) + ":" : "") +
        "quarantine_size_mb=0";
    long controlKilobytes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        assemblygame::GameDirectory dir("audio-game");
        AudioGame_Build(dir.Path(), c.create, async, 64, 64, c.step);
        const assemblygame::Run run = assemblygame::RunData(
            dir.Path(), {},
            {"RUNNER_FRAMES=40", "RUNNER_AUDIO_WAV=" + (dir.Path() / "out.wav").string(), asan});
        assemblygame::ExpectOrderlyEnd(run, false);
        const size_t events = size_t(std::count(run.lines.begin(), run.lines.end(), "playback"));
        EXPECT_GE(events, c.playbackEvents) << run.output;
        if (controlKilobytes == 0) {
            controlKilobytes = run.peakKilobytes;
            continue;
        }
        // A sound gone before its buffer was played is reported without one.
        auto at = std::find(run.lines.begin(), run.lines.end(), "playback");
        ASSERT_NE(at, run.lines.end());
        ASSERT_NE(at + 1, run.lines.end());
        EXPECT_EQ(at[1], "-1") << run.output;
        EXPECT_LT(run.peakKilobytes - controlKilobytes, 24 * 1024)
            << "control " << controlKilobytes << " KiB, this run " << run.peakKilobytes << " KiB";
    }
}

// A voice whose gain on an output comes to 0.001 or less adds nothing there:
// a buffer sound of a constant sample at the listener, panned to the centre
// (x 1/sqrt(2)), with a sound gain of 0.0014 (0.00099 an output) renders
// silence, and with 0.0015 (0.00106) its level, on each way a voice is
// mixed: 16-bit samples straight to the stereo output, 8-bit samples
// through the constant-gain table, and a voice started part way, whose
// first block fades in through the general channel mix.
TEST(AudioGame, GainsOfAThousandthOrLessAddNothingOnEveryMixPath) {
    struct Case {
        const char* name;
        std::vector<std::string> make; // leaves the sound in s
        double amplitude;              // one sample, as a 16-bit value
        bool partWay;
    };
    const std::vector<Case> cases = {
        {"16-bit",
         {"b = buffer_create(96000, 0, 1)", "buffer_fill(b, 0, 4, 30000, 96000)",
          "s = audio_create_buffer_sound(b, 4, 48000, 0, 0, 0)"},
         30000,
         false},
        {"8-bit",
         {"b = buffer_create(48000, 0, 1)", "buffer_fill(b, 0, 1, 248, 48000)",
          "s = audio_create_buffer_sound(b, 1, 48000, 0, 0, 0)"},
         (248 - 128) / 128.0 * 32768,
         false},
        {"16-bit, started part way",
         {"b = buffer_create(96000, 0, 1)", "buffer_fill(b, 0, 4, 30000, 96000)",
          "s = audio_create_buffer_sound(b, 4, 48000, 0, 0, 0)"},
         30000,
         true},
    };
    for (const Case& c : cases) {
        for (const double gain : {0.0014, 0.0015}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(gain));
            std::vector<std::string> create = c.make;
            create.push_back("audio_sound_gain(s, " + std::to_string(gain) + ", 0)");
            create.push_back("v = audio_play_sound(s, 1, 0)");
            if (c.partWay) create.push_back("audio_sound_set_track_position(v, 0.25)");
            create.push_back("show audio_is_playing(v)");
            assemblygame::GameDirectory dir("audio-game");
            AudioGame_Build(dir.Path(), create, {}, 64, 64);
            const std::filesystem::path rendered = dir.Path() / "out.wav";
            const assemblygame::Run run = assemblygame::RunData(
                dir.Path(), {}, {"RUNNER_FRAMES=10", "RUNNER_AUDIO_WAV=" + rendered.string()});
            assemblygame::ExpectOrderlyEnd(run, false);
            assemblygame::ExpectLines(run, {"1"});
            int channels = 0;
            const std::vector<int16_t> samples = renderedwav::Samples(rendered, &channels);
            ASSERT_EQ(channels, 2);
            ASSERT_GE(samples.size(), size_t(kAudioGameRate) / 5 * 2);
            const double expected = c.amplitude * gain * 0.70710678;
            size_t level = 0, louder = 0;
            for (const int16_t sample : samples) {
                level += std::abs(sample - expected) <= 1.0;
                louder += std::abs(sample) > expected + 1.0;
            }
            EXPECT_EQ(louder, 0u);
            if (gain * 0.70710678 <= 0.001)
                EXPECT_EQ(std::count(samples.begin(), samples.end(), int16_t(0)), long(samples.size()));
            else
                EXPECT_GE(level, samples.size() / 2) << "of " << samples.size() << " samples";
        }
    }
}

// audio_debug draws on the debug overlay the runner installs: drawn on
// llvmpipe and captured, the frame holds its three lines from y = 100 (the
// title, "Active Sources" and the one playing source, in white) and nothing
// above them, since the overlay's other panels were switched off.
TEST(AudioGame, TheAudioDisplayDrawsItsLinesInTheCapturedFrame) {
    assemblygame::GameDirectory dir("audio-game");
    AudioGame_Build(dir.Path(), {"audio_play_sound(0, 1, 1)", "audio_debug(1)", "show \"end\""}, {}, 256,
                    160);
    const assemblygame::Run run = assemblygame::RunData(
        dir.Path(), {},
        assemblygame::GlEnvironment(
            {"RUNNER_FRAMES=3", "RUNNER_CAPTURE=" + (dir.Path() / "cap").string() + ":1"}));
    if (assemblygame::NoGlContext(run)) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    const std::string png = childprogram::ReadText(dir.Path() / "cap" / "frame-00001.png");
    const DecodedImage image = PNG_Decode(reinterpret_cast<const uint8_t*>(png.data()), png.size(), false);
    ASSERT_TRUE(image) << run.output;
    ASSERT_EQ(image.width, 256);
    // Rows holding a white pixel, gathered into bands of adjacent rows.
    std::vector<std::pair<int, int>> bands;
    for (int y = 0; y < image.height; ++y) {
        bool white = false;
        for (int x = 0; x < image.width && !white; ++x) {
            const uint8_t* p = image.pixels.get() + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
            white = p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
        if (!white) continue;
        if (!bands.empty() && bands.back().second == y - 1)
            bands.back().second = y;
        else
            bands.emplace_back(y, y);
    }
    ASSERT_EQ(bands.size(), 3u) << run.output;
    EXPECT_GE(bands.front().first, 100);
    EXPECT_LT(bands.front().first, 104);
}

} // namespace
