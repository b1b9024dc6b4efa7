// A whole game through the runner with 13 WAV sounds in group 0: its
// compiled step code plays one more sound every 8 steps, halves each
// sound's gain 20 steps after its start and stops it 20 steps later, and
// asks audio_is_playing of every voice each step. Rendered offline by the
// clock into a WAV file: each stretch of it holds the analytic sum of the
// sounding voices, and every voice stops playing on the step it is stopped.
#include "shell/Runner.h"

#include "AudioChunks.h"
#include "ChunkHelpers.h"
#include "DataFileBuilder.h"
#include "audio/AudioInstall.h"
#include "audio/engine/AudioEngine.h"
#include "core/base/Console.h"
#include "core/code/BuiltinFunction.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CoreBootstrap.h"
#include "core/services/Instance.h"
#include "core/services/ShellServices.h"
#include "core/value/HeldValue.h"
#include "world/variables/BuiltinVariableTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kGameSounds = 13;
constexpr int kGameSteps = 120;
constexpr int kGameRate = 48000;
constexpr int kGameFps = 60;
// The options flag that switches the game's audio on.
constexpr uint32_t kGameOptionAudio = 1u << 2;

int g_gameStep = 0;
std::vector<double> g_gameVoices;
// playing[step][sound]: audio_is_playing of the sound's voice at the end of the step.
std::vector<std::vector<int>> g_gamePlaying;
bool g_gameNoAudio = false;
std::vector<double> g_gameResults; // every built-in's result with -noaudio

double GameCall(CInstance* self, const char* builtin, std::vector<double> args, double passed = -77) {
    int id = -1;
    if (!Code_Function_Find(builtin, &id)) return -1000;
    BuiltinRoutine routine = nullptr;
    Code_Function_GetArguments(id, nullptr, &routine, nullptr);
    std::vector<RValue> values(args.size());
    for (size_t i = 0; i < args.size(); ++i)
        RValue_MakeReal(&values[i], args[i]);
    HeldValue result;
    RValue_MakeReal(&result.value, passed);
    routine(&result.value, self, self, int(values.size()), values.data());
    if (g_gameNoAudio) g_gameResults.push_back(result.value.real);
    return result.value.real;
}

RValue* GameStep(KXObjectBase* object, KXObjectBase*, RValue* result, int, RValue**) {
    auto* self = static_cast<CInstance*>(object);
    const int s = g_gameStep++;
    for (int k = 0; k < kGameSounds; ++k) {
        if (s == 8 * k) g_gameVoices[size_t(k)] = GameCall(self, "audio_play_sound", {double(k), 1, 0});
        if (s == 8 * k + 20) GameCall(self, "audio_sound_gain", {g_gameVoices[size_t(k)], 0.5, 0});
        if (s == 8 * k + 40) GameCall(self, "audio_stop_sound", {g_gameVoices[size_t(k)]});
    }
    std::vector<int> playing(kGameSounds, 0);
    for (int k = 0; k < kGameSounds; ++k)
        if (s >= 8 * k) playing[size_t(k)] = int(GameCall(self, "audio_is_playing", {g_gameVoices[size_t(k)]}));
    g_gamePlaying.push_back(playing);
    return result;
}

CallStackFrame* g_gameHead = nullptr;
CompiledFunctionEntry g_gameFunctions[] = {{"qvl_Object_obj_player_Step_0", GameStep, nullptr}};

void GameFill(LinkDescriptor* d) {
    d->module.callStackHead = &g_gameHead;
    d->module.functions = g_gameFunctions;
    d->module.functionCount = 1;
}

// The mixed value of the sum of the sounding voices: a voice at the
// listener is panned to the centre of the stereo output.
double GameExpected(int step) {
    double sum = 0;
    for (int k = 0; k < kGameSounds; ++k) {
        if (step < 8 * k || step >= 8 * k + 40) continue;
        sum += 100.0 * (k + 1) * (step >= 8 * k + 20 ? 0.5 : 1.0);
    }
    return sum * 0.70710678;
}

// Whether a step is next to a change (its ramp may spill into the stretch).
bool GameChangeNear(int step) {
    for (int k = 0; k < kGameSounds; ++k)
        for (int at : {8 * k, 8 * k + 20, 8 * k + 40})
            if (step >= at - 1 && step <= at + 1) return true;
    return false;
}

class ThirteenSoundsGame : public ::testing::Test {
protected:
    void SetUp() override {
        g_gameStep = 0;
        g_gameVoices.assign(kGameSounds, -1);
        g_gamePlaying.clear();
        g_gameResults.clear();
        m_dir = std::filesystem::temp_directory_path() /
                ("audio-game-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
        setenv("RUNNER_FAKE_CLOCK", "1", 1);
        setenv("RUNNER_FRAMES", std::to_string(kGameSteps).c_str(), 1);
        Platform_ResetSavePrePend();
        Audio_Install();
    }
    void TearDown() override {
        unsetenv("RUNNER_FAKE_CLOCK");
        unsetenv("RUNNER_FRAMES");
        unsetenv("RUNNER_AUDIO_WAV");
        g_gameNoAudio = false;
        Variable_BuiltIn_Free();
        CoreBootstrap_SetVariableCounts(0, 0);
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    int Run(bool noAudio) {
        databuilder::DataFileBuilder file;
        databuilder::HeaderFields header;
        header.displayName = "Thirteen Sounds";
        header.gameFileName = "thirteen";
        header.roomOrder = {0};
        header.lastInstanceId = 100001;
        header.gameSpeed = float(kGameFps);
        databuilder::AddHeader(file, header);
        databuilder::OptionsFields options;
        options.flags = kGameOptionAudio;
        databuilder::AddOptions(file, options);
        databuilder::RoomFields room;
        room.name = "rm_sounds";
        room.speed = kGameFps;
        databuilder::AddStepObjectInRoom(file, g_gameFunctions[0].name, "obj_player", room, 0, 0);
        std::vector<databuilder::SoundFields> sounds;
        std::vector<databuilder::AudioEntry> entries;
        for (int k = 0; k < kGameSounds; ++k) {
            databuilder::SoundFields s;
            s.name = "snd" + std::to_string(k);
            s.fileName = s.name + ".wav";
            s.audioIndex = uint32_t(k);
            sounds.push_back(s);
            // 3 s of one value each: longer than any voice plays here.
            entries.push_back({databuilder::MakeWav16(1, kGameRate,
                                                      std::vector<int16_t>(size_t(kGameRate) * 3, int16_t(100 * (k + 1)))),
                               false});
        }
        databuilder::AddSounds(file, sounds);
        databuilder::AddAudio(file, entries);
        const std::string path = (m_dir / "game.win").string();
        EXPECT_TRUE(file.WriteFile(path));
        g_gameNoAudio = noAudio;
        std::string game = path;
        char program[] = "runner";
        char gameOption[] = "-game";
        char noAudioOption[] = "-noaudio";
        char* argv[] = {program, gameOption, game.data(), noAudioOption};
        Runner_InstallFloors(); // as Runner_InstallAreas does first
        const int status = Runner_Main(noAudio ? 4 : 3, argv, GameFill);
        // The offline device finishes its file when the engine shuts down.
        Audio_Shutdown();
        return status;
    }

    std::filesystem::path m_dir;
};

TEST_F(ThirteenSoundsGame, TheRecordingHoldsTheSumsAndVoicesStopOnTheirStep) {
    const std::string wav = (m_dir / "out.wav").string();
    setenv("RUNNER_AUDIO_WAV", wav.c_str(), 1);
    Run(false);
    ASSERT_EQ(g_gamePlaying.size(), size_t(kGameSteps));
    for (int s = 0; s < kGameSteps; ++s)
        for (int k = 0; k < kGameSounds; ++k) {
            const int expected = s >= 8 * k && s < 8 * k + 40 ? 1 : 0;
            ASSERT_EQ(g_gamePlaying[size_t(s)][size_t(k)], expected) << "sound " << k << " step " << s;
        }

    std::ifstream in(wav, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44u);
    std::vector<int16_t> samples((bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    const size_t perStep = size_t(kGameRate / kGameFps) * 2; // stereo
    ASSERT_GE(samples.size(), perStep * (kGameSteps - 2));
    // The recording runs a fixed number of steps behind the game: the one
    // delay under which every steady stretch matches its sum.
    int delay = -1;
    for (int d = 0; d <= 3 && delay < 0; ++d) {
        bool all = true;
        for (int s = 0; s + d < kGameSteps - 1 && all; ++s) {
            if (GameChangeNear(s)) continue;
            const size_t at = size_t(s + d) * perStep;
            for (size_t i = at + perStep / 4; i < at + perStep * 3 / 4 && all; ++i)
                all = std::abs(samples[i] - GameExpected(s)) <= 1.0 + GameExpected(s) * 0.002;
        }
        if (all) delay = d;
    }
    ASSERT_GE(delay, 0) << "no stretch alignment matches the sums";
    // Checked stretches: every sound's own start shows up where it should.
    int checked = 0;
    for (int s = 0; s + delay < kGameSteps - 1; ++s)
        if (!GameChangeNear(s)) ++checked;
    EXPECT_GT(checked, 30);
    // After the game ended every voice stopped: silence within one block.
    const size_t end = size_t(kGameSteps + delay + 1) * perStep;
    for (size_t i = end; i < samples.size(); ++i)
        ASSERT_EQ(samples[i], 0) << "sample " << i;
}

TEST_F(ThirteenSoundsGame, WithoutAudioEveryResultStaysAsPassed) {
    Run(true);
    ASSERT_EQ(g_gamePlaying.size(), size_t(kGameSteps));
    ASSERT_FALSE(g_gameResults.empty());
    for (double r : g_gameResults)
        ASSERT_EQ(r, -77.0);
}

} // namespace
