// Driftling's play room on llvmpipe at 1280 x 720: a frame with the wave
// layer (the "Assets_1" layer captured into a surface and drawn back as
// eight shader copies and the capture) against the same frame with the
// layer drawn plainly (no begin and end scripts). The room's own layer holds
// nothing, and an empty layer makes no copies, so both runs put the island's
// art on it where the capture holds it. The game runs in-process on the fake
// clock; the title room is skipped; each iteration times the play room's
// frames between two of the player's steps.

#include "GameBenchRun.h"
#include "RatioReporter.h"

#include "core/code/BuiltinRegistry.h"
#include "core/code/CompiledCalls.h"
#include "module/GameFunctions.h"
#include "module/GameModule.h"
#include "support/GameNumbers.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using WaveClock = std::chrono::steady_clock;

constexpr int kWaveWarmFrames = 5; // play-room frames before timing starts
constexpr int kWaveTimedFrames = 60;

// A smoke run times a few frames: its figures judge nothing.
int WaveBench_WarmFrames() {
    return bench::BenchUnit_Smoke() ? 2 : kWaveWarmFrames;
}
int WaveBench_TimedFrames() {
    return bench::BenchUnit_Smoke() ? 4 : kWaveTimedFrames;
}

bool g_waveOn = false;
int g_wavePlayerSteps = 0;
WaveClock::time_point g_waveFrom, g_waveTo;
std::array<CompiledFunctionEntry, game::kGameFunctionCount> g_waveTable;

RValue* WaveBench_TitleStep(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    game::CallDrop(self, self, game::kFn_room_goto, {1});
    return result;
}

// The number the built-in of that name gives for the given arguments, which
// it releases; -1 when there is no such built-in.
double WaveBench_Call(KXObjectBase* self, const char* name, std::initializer_list<RValue> args) {
    int index = -1;
    if (!Code_Function_Find(name, &index)) return -1;
    std::vector<RValue> values(args);
    std::vector<RValue*> pointers;
    for (RValue& v : values) pointers.push_back(&v);
    RValue out = game::Undefined();
    Builtin_CallByIndex(self, self, &out, int(pointers.size()), index, pointers.data());
    const double number = RValueKind_IsNumber(out.Kind()) ? game::ToReal(out) : -1;
    out.Free();
    for (RValue& v : values) v.Free();
    return number;
}

// The player's own create, which hangs the wave layer on "Assets_1" (and makes
// the path grid the ground markers free cells of); the plain variant takes
// the layer's scripts off again, so the same room draws without the wave.
// Both put the island's art on the layer first.
RValue* WaveBench_PlayerCreate(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc, RValue** args) {
    qvl_Object_obj_Player_Create_0(self, other, result, argc, args);
    RValue layer = game::Invoke(self, other, game::kFn_layer_get_id, {game::Str("Assets_1")});
    const double sprite = WaveBench_Call(self, "asset_get_index", {game::Str("spr_island_art")});
    WaveBench_Call(self, "layer_sprite_create",
                   {game::Num(game::ToReal(layer)), game::Num(0), game::Num(0), game::Num(sprite)});
    if (g_waveOn) {
        layer.Free();
        return result;
    }
    for (int f : {game::kFn_layer_script_begin, game::kFn_layer_script_end}) {
        RValue copy = game::Undefined();
        copy.CopyFrom(&layer);
        RValue ignored = game::Invoke(self, other, f, {copy, game::Num(-1)});
        ignored.Free();
    }
    layer.Free();
    return result;
}

// Times the frames between the warm-up and the end, then ends the game.
RValue* WaveBench_PlayerStep(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    ++g_wavePlayerSteps;
    if (g_wavePlayerSteps == WaveBench_WarmFrames()) g_waveFrom = WaveClock::now();
    if (g_wavePlayerSteps == WaveBench_WarmFrames() + WaveBench_TimedFrames()) {
        g_waveTo = WaveClock::now();
        int gameEnd = -1;
        if (Code_Function_Find("game_end", &gameEnd)) {
            RValue ignored = game::Undefined();
            Builtin_CallByIndex(self, self, &ignored, 0, gameEnd, nullptr);
            ignored.Free();
        }
    }
    return result;
}

void WaveBench_Fill(LinkDescriptor* d) {
    game::FillModule(d);
    for (int i = 0; i < game::kGameFunctionCount; ++i) {
        g_waveTable[size_t(i)] = d->module.functions[i];
        const char* name = g_waveTable[size_t(i)].name;
        if (std::strcmp(name, "qvl_Object_obj_titlescreen_Step_0") == 0)
            g_waveTable[size_t(i)].function = WaveBench_TitleStep;
        else if (std::strcmp(name, "qvl_Object_obj_Player_Create_0") == 0)
            g_waveTable[size_t(i)].function = WaveBench_PlayerCreate;
        else if (std::strcmp(name, "qvl_Object_obj_Player_Step_0") == 0)
            g_waveTable[size_t(i)].function = WaveBench_PlayerStep;
    }
    d->module.functions = g_waveTable.data();
}

// One game run; false when the play room's frames were not all drawn.
bool WaveBench_RunGame(double* ms) {
    g_wavePlayerSteps = 0;
    const int code = GameBench_Run(DRIFTLING_DATA_FILE, WaveBench_Fill);
    if (code != 0 || g_wavePlayerSteps < WaveBench_WarmFrames() + WaveBench_TimedFrames()) return false;
    *ms = std::chrono::duration<double, std::milli>(g_waveTo - g_waveFrom).count();
    return true;
}

void BM_PlayRoomFrame(benchmark::State& state, bool wave) {
    if (!std::filesystem::exists(DRIFTLING_DATA_FILE)) {
        state.SkipWithError("no Driftling data file (build driftling_data)");
        return;
    }
    g_waveOn = wave;
    for (auto _ : state) {
        double ms = 0;
        if (!WaveBench_RunGame(&ms)) {
            state.SkipWithError("the play room did not run its frames (no OpenGL device?)");
            return;
        }
        state.SetIterationTime(ms / 1000.0 / WaveBench_TimedFrames());
    }
}

void BM_WaveLayerFrame(benchmark::State& state) {
    BM_PlayRoomFrame(state, true);
}
void BM_PlainLayerFrame(benchmark::State& state) {
    BM_PlayRoomFrame(state, false);
}
BENCHMARK(BM_WaveLayerFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLayerFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // A window on llvmpipe without a display; a save area and audio of its own.
    GameBench_Headless(400, "game_wave_layer_bench");
    // Goal: the wave layer's frame costs at most 4 times the plain one
    // (reported as plain / wave >= 0.25).
    return bench::RunWithRatios(argc, argv,
                                {{"play room frame: wave layer vs plain", "BM_WaveLayerFrame/iterations:5/manual_time",
                                  "BM_PlainLayerFrame/iterations:5/manual_time", 0.25}});
}
