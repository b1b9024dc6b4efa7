// One begin step of 100 raiders pursuing the player over Driftling's island
// (contact probes, attack ranges, hit probe, knock-back, a fresh path
// planned on the 40 x 40 grid and started) against the same built-in calls
// made by a plain loop that holds the raiders' numbers in arrays (the work
// the step asks of the runtime, without the compiled code's variables,
// argument lists and results), and against the 100 bare mp_grid_path calls
// alone; all timed in the same game run. The goal judges the step against
// the plain loop: what compiled code adds over the built-ins it calls. The
// game runs in-process on the fake clock; the title room is skipped; the
// player's own events are replaced by the set-up and the timing.

#include "GameBenchRun.h"
#include "RatioReporter.h"

#include "assets/path/Path.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CompiledCalls.h"
#include "core/services/Instance.h"
#include "module/GameFunctions.h"
#include "module/GameModule.h"
#include "support/GameNumbers.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using RaidClock = std::chrono::steady_clock;

constexpr int kRaidRaiders = 100;
constexpr int kRaidWarmSteps = 3;   // real frames of pursuit before timing
constexpr int kRaidTimedSteps = 200; // timed rounds per game run
constexpr double kRaidPlayerX = 4736, kRaidPlayerY = 4069;

struct RaidSpot {
    double x, y;
};

int g_raidSteps = 0;
bool g_raidDone = false, g_raidFailed = false;
double g_raidStepNs = 0, g_raidBareNs = 0, g_raidLoopNs = 0;
std::vector<CInstance*> g_raiders;
std::vector<RaidSpot> g_raidSpots;
std::array<CompiledFunctionEntry, game::kGameFunctionCount> g_raidTable;

RValue RaidBench_Builtin(KXObjectBase* self, const char* name, std::vector<RValue> args) {
    RValue result = game::Undefined();
    int index = -1;
    if (!Code_Function_Find(name, &index)) {
        g_raidFailed = true;
        return result;
    }
    std::vector<RValue*> pointers;
    for (RValue& v : args)
        pointers.push_back(&v);
    Builtin_CallByIndex(self, self, &result, int(pointers.size()), index, pointers.data());
    for (RValue& v : args)
        v.Free();
    return result;
}

double RaidBench_Number(KXObjectBase* self, const char* name, std::vector<RValue> args) {
    RValue r = RaidBench_Builtin(self, name, std::move(args));
    const double d = game::ToReal(r);
    r.Free();
    return d;
}

// Spots on the island at least 150 pixels from the player, apart enough
// that no two raiders touch.
std::vector<RaidSpot> RaidBench_Spots() {
    std::vector<RaidSpot> spots;
    for (double y = 3630; y <= 4560 && int(spots.size()) < kRaidRaiders; y += 78)
        for (double x = 4130; x <= 5330 && int(spots.size()) < kRaidRaiders; x += 64)
            if (std::hypot(x - kRaidPlayerX, y - kRaidPlayerY) > 150) spots.push_back({x, y});
    return spots;
}

// What the player's create does for the raiders: the blocked grid the land
// markers free, and the globals they read.
void RaidBench_Grid(KXObjectBase* player) {
    const double grid = RaidBench_Number(player, "mp_grid_create",
                                         {game::Num(0), game::Num(0), game::Num(40), game::Num(40), game::Num(256),
                                          game::Num(256)});
    RValue r = RaidBench_Builtin(player, "mp_grid_add_rectangle",
                                 {game::Num(grid), game::Num(0), game::Num(0), game::Num(10000), game::Num(10000)});
    r.Free();
    game::SetGlobalReal(game::kVar_grid, grid);
    game::SetGlobalReal(game::kVar_spear_drop_rate, 100);
    game::SetGlobalReal(game::kVar_End, 0);
    game::SetSelfReal(player, game::kVar_die, 0);
}

void RaidBench_Place(KXObjectBase* player) {
    game::SetSelfReal(player, game::kVar_x, kRaidPlayerX);
    game::SetSelfReal(player, game::kVar_y, kRaidPlayerY);
    g_raidSpots = RaidBench_Spots();
    if (int(g_raidSpots.size()) < kRaidRaiders) {
        g_raidFailed = true;
        return;
    }
    g_raiders.clear();
    for (const RaidSpot& s : g_raidSpots) {
        RValue made = RaidBench_Builtin(player, "instance_create_layer",
                                        {game::Num(s.x), game::Num(s.y), game::Str("Instances_1"), game::Num(1)});
        if (made.Kind() != RValueKind::Object) {
            g_raidFailed = true;
            made.Free();
            return;
        }
        g_raiders.push_back(static_cast<CInstance*>(made.obj));
        made.Free();
    }
}

void RaidBench_Reset() {
    for (size_t i = 0; i < g_raiders.size(); ++i) {
        game::SetSelfReal(g_raiders[i], game::kVar_x, g_raidSpots[i].x);
        game::SetSelfReal(g_raiders[i], game::kVar_y, g_raidSpots[i].y);
    }
}

// The built-ins of the pursuit step, by table number.
struct RaidCalls {
    int pathEnd = -1, instancePlace = -1, distanceToObject = -1, lerp = -1, pointDirection = -1, lengthdirX = -1,
        lengthdirY = -1, pathAdd = -1, mpGridPath = -1, pathStart = -1;
};

bool RaidBench_FindCalls(RaidCalls* c) {
    return Code_Function_Find("path_end", &c->pathEnd) && Code_Function_Find("instance_place", &c->instancePlace) &&
           Code_Function_Find("distance_to_object", &c->distanceToObject) && Code_Function_Find("lerp", &c->lerp) &&
           Code_Function_Find("point_direction", &c->pointDirection) &&
           Code_Function_Find("lengthdir_x", &c->lengthdirX) && Code_Function_Find("lengthdir_y", &c->lengthdirY) &&
           Code_Function_Find("path_add", &c->pathAdd) && Code_Function_Find("mp_grid_path", &c->mpGridPath) &&
           Code_Function_Find("path_start", &c->pathStart);
}

// The raiders' numbers as a plain loop holds them.
struct RaidLoopState {
    std::vector<double> x, y, damageColour, stab, path;
};

// One pursuit step of every raider as a plain loop makes it: the same
// built-in calls with the same arguments in the same order as the compiled
// step makes them for a raider that is pursuing (no neighbour touching it,
// the player beyond reach, no weapon on it, not hurt), the numbers kept in
// arrays. Its paths are its own; the old one goes as the step's does.
// Returns the searches that found no path.
int RaidBench_PlainLoop(const RaidCalls& c, RaidLoopState* s, double grid) {
    RValue args[7], result;
    RValue* pointers[7];
    for (int i = 0; i < 7; ++i)
        pointers[i] = &args[i];
    RValue_MakeUndefined(&result);
    auto call = [&](CInstance* self, int f, std::initializer_list<double> values) {
        int n = 0;
        for (double d : values)
            RValue_MakeReal(&args[n++], d);
        result.Free();
        RValue_MakeUndefined(&result);
        Builtin_CallByIndex(self, self, &result, n, f, pointers);
        // Only the results the step reads are numbers; the rest are unset.
        return result.Kind() == RValueKind::Undefined ? 0.0 : RValue_ToReal(&result);
    };
    int failures = 0;
    for (size_t i = 0; i < g_raiders.size(); ++i) {
        CInstance* r = g_raiders[i];
        call(r, c.pathEnd, {});
        const double near = call(r, c.instancePlace, {s->x[i], s->y[i], 18});
        const double house = call(r, c.instancePlace, {s->x[i], s->y[i], 4});
        const double reach = call(r, c.distanceToObject, {23});
        const double weapon = call(r, c.instancePlace, {s->x[i], s->y[i], 2});
        if (near > 0 || house > 0 || reach < 40 || weapon > 0) ++failures; // not a pursuit step
        s->damageColour[i] = call(r, c.lerp, {s->damageColour[i], 255, 0.1});
        const double hurt = call(r, c.pointDirection, {kRaidPlayerX, kRaidPlayerY, s->x[i], s->y[i]});
        s->x[i] += call(r, c.lengthdirX, {s->stab[i], hurt});
        s->y[i] += call(r, c.lengthdirY, {s->stab[i], hurt});
        s->stab[i] *= 0.8;
        if (s->path[i] >= 0 && Path_Exists(int(s->path[i]))) Path_Delete(int(s->path[i]));
        s->path[i] = call(r, c.pathAdd, {});
        if (call(r, c.mpGridPath, {grid, s->path[i], s->x[i], s->y[i], kRaidPlayerX, kRaidPlayerY, 1}) > 0.5)
            call(r, c.pathStart, {s->path[i], 4, 3, 0});
        else
            ++failures;
    }
    result.Free();
    return failures;
}

// A smoke run times a few rounds: its figures judge nothing, and every
// round still checks that each raider pursued and found its path.
int RaidBench_TimedSteps() {
    return bench::BenchUnit_Smoke() ? 4 : kRaidTimedSteps;
}

double RaidBench_Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Times RaidBench_TimedSteps() rounds, each one begin step of every raider, the
// same built-in calls in a plain loop and then the bare grid searches the
// same raiders make, taking the median round of each (the three alternate,
// so a busy machine slows all alike).
void RaidBench_Time(KXObjectBase* player) {
    RaidBench_Reset();
    int mpGridPath = -1;
    RaidCalls calls;
    if (!Code_Function_Find("mp_grid_path", &mpGridPath) || !RaidBench_FindCalls(&calls)) {
        g_raidFailed = true;
        return;
    }
    RaidLoopState loop;
    for (size_t i = 0; i < g_raiders.size(); ++i) {
        loop.x.push_back(game::SelfReal(g_raiders[i], game::kVar_x));
        loop.y.push_back(game::SelfReal(g_raiders[i], game::kVar_y));
        loop.damageColour.push_back(game::SelfReal(g_raiders[i], game::kVar_damage_color));
        loop.stab.push_back(game::SelfReal(g_raiders[i], game::kVar_stabvel));
        loop.path.push_back(-1);
    }
    const double grid = game::GlobalReal(game::kVar_grid);
    const double path = RaidBench_Number(player, "path_add", {});
    RValue args[7];
    RValue* pointers[7];
    for (int i = 0; i < 7; ++i)
        pointers[i] = &args[i];
    RValue_MakeReal(&args[0], game::GlobalReal(game::kVar_grid));
    RValue_MakeReal(&args[1], path);
    RValue_MakeReal(&args[4], kRaidPlayerX);
    RValue_MakeReal(&args[5], kRaidPlayerY);
    RValue_MakeReal(&args[6], 1);
    RValue result = game::Undefined(), found = game::Undefined();
    std::vector<double> stepNs, bareNs, loopNs;
    int failures = 0;
    for (int round = 0; round < RaidBench_TimedSteps(); ++round) {
        const auto from = RaidClock::now();
        for (CInstance* r : g_raiders)
            qvl_Object_obj_EnemyParent_Step_1(r, r, &result, 0, nullptr);
        const auto stepped = RaidClock::now();
        failures += RaidBench_PlainLoop(calls, &loop, grid);
        const auto mid = RaidClock::now();
        for (const RaidSpot& s : g_raidSpots) {
            RValue_MakeReal(&args[2], s.x);
            RValue_MakeReal(&args[3], s.y);
            Builtin_CallByIndex(player, player, &found, 7, mpGridPath, pointers);
            failures += game::ToReal(found) > 0.5 ? 0 : 1;
        }
        const auto to = RaidClock::now();
        stepNs.push_back(std::chrono::duration<double, std::nano>(stepped - from).count());
        loopNs.push_back(std::chrono::duration<double, std::nano>(mid - stepped).count());
        bareNs.push_back(std::chrono::duration<double, std::nano>(to - mid).count());
    }
    result.Free();
    found.Free();
    for (double p : loop.path)
        if (p >= 0 && Path_Exists(int(p))) Path_Delete(int(p));
    // Every timed step must have been a pursuit step that found its path.
    for (CInstance* r : g_raiders)
        if ((r->instanceFlags & kInstanceFlagDestroyed) || game::SelfReal(r, game::kVar_attacking) > 0.5 ||
            game::SelfReal(r, game::kVar_offland_timer) > 0)
            failures++;
    if (failures) g_raidFailed = true;
    g_raidStepNs = RaidBench_Median(stepNs);
    g_raidBareNs = RaidBench_Median(bareNs);
    g_raidLoopNs = RaidBench_Median(loopNs);
}

RValue* RaidBench_TitleStep(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    game::CallDrop(self, self, game::kFn_room_goto, {1});
    return result;
}

RValue* RaidBench_PlayerCreate(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    RaidBench_Grid(self);
    return result;
}

// The player's other events stay out of the way.
RValue* RaidBench_Nothing(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    return result;
}

RValue* RaidBench_PlayerStep(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    ++g_raidSteps;
    game::SetSelfReal(self, game::kVar_x, kRaidPlayerX);
    game::SetSelfReal(self, game::kVar_y, kRaidPlayerY);
    if (g_raidSteps == 1) RaidBench_Place(self);
    if (g_raidSteps == 1 + kRaidWarmSteps && !g_raidFailed) {
        RaidBench_Time(self);
        g_raidDone = !g_raidFailed;
    }
    if (g_raidSteps >= 1 + kRaidWarmSteps) {
        RValue r = RaidBench_Builtin(self, "game_end", {});
        r.Free();
    }
    return result;
}

void RaidBench_Fill(LinkDescriptor* d) {
    game::FillModule(d);
    for (int i = 0; i < game::kGameFunctionCount; ++i) {
        g_raidTable[size_t(i)] = d->module.functions[i];
        const char* name = g_raidTable[size_t(i)].name;
        if (std::strcmp(name, "qvl_Object_obj_titlescreen_Step_0") == 0)
            g_raidTable[size_t(i)].function = RaidBench_TitleStep;
        else if (std::strcmp(name, "qvl_Object_obj_Player_Step_0") == 0)
            g_raidTable[size_t(i)].function = RaidBench_PlayerStep;
        else if (std::strcmp(name, "qvl_Object_obj_Player_Create_0") == 0)
            g_raidTable[size_t(i)].function = RaidBench_PlayerCreate;
        else if (std::strncmp(name, "qvl_Object_obj_Player_", 22) == 0 &&
                 std::strcmp(name, "qvl_Object_obj_Player_PreCreate_0") != 0)
            g_raidTable[size_t(i)].function = RaidBench_Nothing;
    }
    d->module.functions = g_raidTable.data();
}

// One game run; false when the raid could not be set up or timed.
bool RaidBench_RunGame() {
    g_raidSteps = 0;
    g_raidDone = g_raidFailed = false;
    const int code = GameBench_Run(DRIFTLING_DATA_FILE, RaidBench_Fill);
    g_raiders.clear();
    return code == 0 && g_raidDone;
}

enum class RaidFigure { kStep, kPlainLoop, kBare };

void BM_RaidStep(benchmark::State& state, RaidFigure figure) {
    if (!std::filesystem::exists(DRIFTLING_DATA_FILE)) {
        state.SkipWithError("no Driftling data file (build driftling_data)");
        return;
    }
    for (auto _ : state) {
        if (!RaidBench_RunGame()) {
            state.SkipWithError("the raid was not set up or not every raider pursued");
            return;
        }
        state.SetIterationTime((figure == RaidFigure::kBare        ? g_raidBareNs
                                : figure == RaidFigure::kPlainLoop ? g_raidLoopNs
                                                                   : g_raidStepNs) *
                               1e-9);
    }
}

void BM_RaidersBeginStep(benchmark::State& state) {
    BM_RaidStep(state, RaidFigure::kStep);
}
void BM_RaidPlainLoop(benchmark::State& state) {
    BM_RaidStep(state, RaidFigure::kPlainLoop);
}
void BM_BareGridPaths(benchmark::State& state) {
    BM_RaidStep(state, RaidFigure::kBare);
}
BENCHMARK(BM_RaidersBeginStep)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaidPlainLoop)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareGridPaths)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    GameBench_Headless(200, "game_raid_step_bench");
    // Goal: the raiders' step costs at most 1.5 times the same built-in
    // calls made by a plain loop (reported as loop / step >= 1 / 1.5). The
    // bare searches are the part of either that is the grid search alone.
    return bench::RunWithRatios(
        argc, argv,
        {{"100 raiders' begin step vs the same calls in a plain loop", "BM_RaidersBeginStep/iterations:5/manual_time",
          "BM_RaidPlainLoop/iterations:5/manual_time", 1.0 / 1.5},
         {"100 raiders' begin step vs bare searches", "BM_RaidersBeginStep/iterations:5/manual_time",
          "BM_BareGridPaths/iterations:5/manual_time", 0},
         {"plain loop of the same calls vs bare searches", "BM_RaidPlainLoop/iterations:5/manual_time",
          "BM_BareGridPaths/iterations:5/manual_time", 0}});
}
