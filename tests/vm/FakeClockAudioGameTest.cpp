// Under RUNNER_FAKE_CLOCK the steps run without waiting and the game's clock
// moves one frame per step; sounds must keep that clock too, or a game that
// waits for a sound to end waits on the real clock while its steps race. A
// game built by the databuild tool plays a one-second sound at 30 steps a
// second and prints, each step, whether it plays and where it is; run by the
// shipped runner without a display, with and without the offline render of
// RUNNER_AUDIO_WAV, it must end after 30 steps of the fake clock.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"

#include "AudioChunks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kFakeClockAudioRate = 48000;
constexpr int kFakeClockStepsPerSecond = 30;

void FakeClockAudio_Build(const std::filesystem::path& dir) {
    const std::vector<uint8_t> wav = databuilder::MakeWav16(
        1, kFakeClockAudioRate, std::vector<int16_t>(size_t(kFakeClockAudioRate), int16_t(3000)));
    std::ofstream(dir / "a.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    std::ofstream(dir / "create.asm") << callscript::Assemble({"v = audio_play_sound(0, 1, 0)"});
    std::ofstream(dir / "step.asm") << callscript::Assemble(
        {"show \"step\"", "show audio_is_playing(v)", "show audio_sound_get_track_position(v)"});
    assemblygame::Build(dir, R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "fakeclock", "configName": "Default",
   "projectName": "FakeClockAudio", "displayName": "Fake Clock Audio", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": 0, "gameId": 9, "roomOrder": [0], "gameSpeed": 30},
  {"id": "OPTN", "flags": 4},
  {"id": "SOND", "sounds": [{"name": "snd_second", "fileName": "a.wav", "audioIndex": 0}]},
  {"id": "AUDO", "entries": [{"file": "a.wav"}]},
  {"id": "CODE", "layout": "new", "entries": [
     {"name": "qvl_Object_obj_main_Create_0", "assembly": "create.asm"},
     {"name": "qvl_Object_obj_main_Step_0", "assembly": "step.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "OBJT", "objects": [{"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0},
     {"type": 3, "subtype": 0, "code": 1}]}]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 64, "height": 64, "speed": 30, "instances": [
     {"x": 0, "y": 0, "object": 0, "id": 100001}]}]},
  {"id": "STRG"}
]})");
}

TEST(FakeClockAudioGame, ASoundEndsAndMovesByTheFakeClock) {
    assemblygame::GameDirectory dir("fake-clock-audio");
    FakeClockAudio_Build(dir.Path());
    for (const bool rendered : {false, true}) {
        SCOPED_TRACE(rendered ? "with RUNNER_AUDIO_WAV" : "on the sound device");
        std::vector<std::string> environment = {"RUNNER_FAKE_CLOCK=1", "RUNNER_FRAMES=60"};
        if (rendered) environment.push_back("RUNNER_AUDIO_WAV=" + (dir.Path() / "out.wav").string());
        const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, environment);
        assemblygame::ExpectOrderlyEnd(run, false);
        // Each step: whether it plays and its position in seconds.
        std::vector<int> playing;
        std::vector<double> position;
        for (size_t i = 0; i + 2 < run.lines.size(); ++i) {
            if (run.lines[i] != "step") continue;
            playing.push_back(std::atoi(run.lines[i + 1].c_str()));
            position.push_back(std::atof(run.lines[i + 2].c_str()));
        }
        ASSERT_EQ(playing.size(), 60u) << run.output;
        // One second of sound is 30 steps of the clock: it plays through the
        // 29th step at least, and has ended by the 32nd.
        for (int step = 1; step <= 29; ++step)
            EXPECT_EQ(playing[size_t(step - 1)], 1) << "step " << step << "\n" << run.output;
        for (int step = 32; step <= 60; ++step)
            EXPECT_EQ(playing[size_t(step - 1)], 0) << "step " << step << "\n" << run.output;
        // Its place moves by a step's time each step (a step either way for
        // where the mix block falls).
        for (int step = 2; step <= 28; ++step)
            EXPECT_NEAR(position[size_t(step - 1)], double(step) / kFakeClockStepsPerSecond,
                        1.5 / kFakeClockStepsPerSecond)
                << "step " << step << "\n" << run.output;
    }
}

} // namespace
