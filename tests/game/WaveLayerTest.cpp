// The wave layer on the play room's "Assets_1": its begin script captures the
// layer into the surface in `wavesurf` in the main draw pass only, its end
// script leaves the render-target stack as it found it, a vanished capture
// surface is made anew, and setting the layer up again frees the old one.

#include "GameHarness.h"
#include "GameTestRecorders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/VariableAccess.h"
#include "core/services/BuiltinVariables.h"
#include "core/value/ValueConversion.h"
#include "module/GameFunctions.h"
#include "support/GameNumbers.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using gameharness::GameHarness;

double WaveTest_Surface() {
    return GameHarness::Number(GameHarness::Global("wavesurf"));
}

void WaveTest_Initialize(CInstance* self, RValue layer) {
    RValue result = game::Undefined();
    RValue* args[] = {&layer};
    qvl_Script_InitializeWaveLayer(self, self, &result, 1, args);
    result.Free();
    layer.Free();
}

// The play room with the wave layer set up from the player's first step (as
// the player's create will); each call of the two layer scripts is seen.
struct WaveRun {
    struct Call {
        bool start;
        double type, number, target, wavesurf;
    };
    std::vector<Call> calls;
    std::function<void(CInstance*, int)> step;
};

void WaveTest_Run(GameHarness& game, WaveRun& run, int steps) {
    game.frames = steps + 40;
    int k = 0;
    GameTest_LeaveTitle(game);
    auto seen = [&](bool start) {
        return [&run, start](CInstance* self) {
            run.calls.push_back({start, GameHarness::Number(GameHarness::Variable(self, "event_type")),
                                 GameHarness::Number(GameHarness::Variable(self, "event_number")),
                                 GameHarness::CallNumber("surface_get_target", self, {}), WaveTest_Surface()});
        };
    };
    game.Hang("qvl_Script_WaveLayerStart", seen(true));
    game.Hang("qvl_Script_WaveLayerEnd", seen(false));
    game.Hang("qvl_Object_obj_Player_Step_0", [&](CInstance* self) {
        ++k;
        if (k == 1) {
            const double layer = GameHarness::CallNumber("layer_get_id", self, {GameHarness::Text("Assets_1")});
            WaveTest_Initialize(self, game::Num(layer));
        }
        if (run.step) run.step(self, k);
        if (k == steps + 1) GameHarness::Call("game_end", self, {});
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    EXPECT_EQ(k, steps + 1) << "the play room's steps ran out";
    EXPECT_EQ(game.Console().find("ERROR"), std::string::npos) << game.Console();
}

TEST(GameWaveLayer, CapturesOnlyInTheMainPassAndBalancesTheTargets) {
    GameHarness game;
    WaveRun run;
    WaveTest_Run(game, run, 3);
    int mainStarts = 0, otherCalls = 0;
    double untouched = -2;
    for (size_t i = 0; i < run.calls.size(); ++i) {
        const WaveRun::Call& c = run.calls[i];
        const bool main = c.type == 8 && c.number == 0;
        if (!main) {
            // Other passes return at once: the target is whatever the pass had.
            ++otherCalls;
            continue;
        }
        if (c.start) {
            ++mainStarts;
            // The layer draws into the capture surface.
            EXPECT_EQ(c.target, c.wavesurf) << "call " << i;
            ASSERT_LT(i + 1, run.calls.size());
            EXPECT_FALSE(run.calls[i + 1].start);
        } else {
            // Back on the target the pass began with.
            if (untouched == -2) untouched = c.target;
            EXPECT_EQ(c.target, untouched) << "call " << i;
            EXPECT_NE(c.target, c.wavesurf);
        }
    }
    EXPECT_GE(mainStarts, 2);
    EXPECT_GT(otherCalls, 0);
    // Non-main passes never changed the target either: the start and end
    // calls of one pass see the same one.
    for (size_t i = 0; i + 1 < run.calls.size(); ++i) {
        const WaveRun::Call& a = run.calls[i];
        const WaveRun::Call& b = run.calls[i + 1];
        if (a.start && !b.start && !(a.type == 8 && a.number == 0)) {
            EXPECT_EQ(a.target, b.target) << "call " << i;
        }
    }
}

TEST(GameWaveLayer, AVanishedCaptureSurfaceIsMadeAnew) {
    GameHarness game;
    WaveRun run;
    double freed = -1, remade = -1, exists = 0;
    run.step = [&](CInstance* self, int k) {
        if (k == 2) {
            freed = WaveTest_Surface();
            GameHarness::Call("surface_free", self, {GameHarness::Real(freed)});
        } else if (k == 3) {
            remade = WaveTest_Surface();
            exists = GameHarness::CallNumber("surface_exists", self, {GameHarness::Real(remade)});
        }
    };
    WaveTest_Run(game, run, 3);
    EXPECT_GE(freed, 0.0);
    EXPECT_NE(remade, freed);
    EXPECT_EQ(exists, 1.0);
}

TEST(GameWaveLayer, SettingUpAgainFreesTheOldSurface) {
    GameHarness game;
    WaveRun run;
    std::vector<double> surfaces;
    std::vector<double> alive;
    run.step = [&](CInstance* self, int k) {
        if (k != 2) return;
        const double layer = GameHarness::CallNumber("layer_get_id", self, {GameHarness::Text("Assets_1")});
        surfaces.push_back(WaveTest_Surface());
        for (int i = 0; i < 5; ++i) {
            WaveTest_Initialize(self, game::Num(layer));
            surfaces.push_back(WaveTest_Surface());
        }
        for (double s : surfaces)
            alive.push_back(GameHarness::CallNumber("surface_exists", self, {GameHarness::Real(s)}));
    };
    WaveTest_Run(game, run, 2);
    ASSERT_EQ(alive.size(), 6u);
    // Only the newest one is left.
    EXPECT_EQ(alive, (std::vector<double>{0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(std::set<double>(surfaces.begin(), surfaces.end()).size() >= 2, true);
}

TEST(GameWaveLayer, ALayerThatIsNotThereStillGetsASurface) {
    GameHarness game;
    WaveRun run;
    double before = -1, after = -1, exists = 0;
    run.step = [&](CInstance* self, int k) {
        if (k != 2) return;
        before = WaveTest_Surface();
        WaveTest_Initialize(self, game::Num(987654));
        after = WaveTest_Surface();
        exists = GameHarness::CallNumber("surface_exists", self, {GameHarness::Real(after)});
    };
    WaveTest_Run(game, run, 2);
    EXPECT_NE(after, before);
    EXPECT_EQ(exists, 1.0);
}

// The wave scripts' surface draws and their uniform, seen through stand-in
// built-ins that record what they are given and pass it on.
struct WaveTest_Draw {
    double shader, surface, x, y;
};
std::vector<WaveTest_Draw> g_waveDraws;
std::vector<std::pair<double, double>> g_waveUniforms; // value, get_timer
BuiltinRoutine g_waveRealDrawSurface = nullptr, g_waveRealUniform = nullptr;

void WaveTest_DrawSurface(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc >= 3)
        g_waveDraws.push_back({GameTest_Query("shader_current", self, -1), RValue_ToReal(&args[0]),
                               RValue_ToReal(&args[1]), RValue_ToReal(&args[2])});
    g_waveRealDrawSurface(result, self, other, argc, args);
}

void WaveTest_Uniform(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc >= 2) g_waveUniforms.push_back({RValue_ToReal(&args[1]), GameTest_Query("get_timer", self, -1)});
    g_waveRealUniform(result, self, other, argc, args);
}

void WaveTest_InterceptDraws() {
    GameTest_Intercept(game::kFn_draw_surface, "draw_surface", "wave_test_draw_surface", WaveTest_DrawSurface,
                       &g_waveRealDrawSurface);
    GameTest_Intercept(game::kFn_shader_set_uniform_f, "shader_set_uniform_f", "wave_test_uniform",
                       WaveTest_Uniform, &g_waveRealUniform);
}

// The play room's own layer holds nothing: the capture is only cleared, so
// none of the copies, the wave pass or the capture's draw is made, and the
// target stack is still balanced (the run reports no error).
TEST(GameWaveLayer, AnEmptyLayerMakesNoSurfacePasses) {
    GameHarness game;
    WaveRun run;
    g_waveDraws.clear();
    g_waveUniforms.clear();
    double elements = -1;
    run.step = [&](CInstance* self, int k) {
        if (k == 1) WaveTest_InterceptDraws();
        if (k == 2) {
            const double layer = GameHarness::CallNumber("layer_get_id", self, {GameHarness::Text("Assets_1")});
            RValue all = GameHarness::CallBuiltin("layer_get_all_elements", self, {GameHarness::Real(layer)});
            elements = GameHarness::CallNumber("array_length", self, {all});
        }
    };
    WaveTest_Run(game, run, 3);
    EXPECT_EQ(elements, 0.0);
    int mainEnds = 0;
    for (const WaveRun::Call& c : run.calls)
        if (!c.start && c.type == 8 && c.number == 0) ++mainEnds;
    EXPECT_GE(mainEnds, 2);
    EXPECT_TRUE(g_waveDraws.empty());
    EXPECT_TRUE(g_waveUniforms.empty());
}

// Something on a layer for the capture to hold: the island art at the
// layer's origin.
void WaveTest_PutArtOn(CInstance* self, double layer) {
    const double sprite =
        GameHarness::CallNumber("asset_get_index", self, {GameHarness::Text("spr_island_art")});
    GameHarness::Call(
        "layer_sprite_create", self,
        {GameHarness::Real(layer), GameHarness::Real(0), GameHarness::Real(0), GameHarness::Real(sprite)});
}

void WaveTest_PutArtOnTheLayer(CInstance* self) {
    WaveTest_PutArtOn(self, GameHarness::CallNumber("layer_get_id", self, {GameHarness::Text("Assets_1")}));
}

TEST(GameWaveLayer, CopiesGoThroughShadersTwoThenOneAndTheResultLandsAtTheIsland) {
    GameHarness game;
    WaveRun run;
    g_waveDraws.clear();
    g_waveUniforms.clear();
    size_t before = 0;
    run.step = [&](CInstance* self, int k) {
        if (k == 1) {
            WaveTest_InterceptDraws();
            WaveTest_PutArtOnTheLayer(self);
        }
        if (k == 2) before = g_waveDraws.size();
    };
    WaveTest_Run(game, run, 3);
    // One main pass: ten surface draws.
    ASSERT_GE(g_waveDraws.size(), before + 10);
    const WaveTest_Draw* pass = &g_waveDraws[before];
    const double shifts[4][2] = {{11, 11}, {-11, -11}, {-11, 11}, {11, -11}};
    for (int set = 0; set < 2; ++set)
        for (int i = 0; i < 4; ++i) {
            const WaveTest_Draw& d = pass[set * 4 + i];
            SCOPED_TRACE(set * 4 + i);
            EXPECT_EQ(d.shader, set == 0 ? 2.0 : 1.0);
            EXPECT_EQ(d.x, shifts[i][0]);
            EXPECT_EQ(d.y, shifts[i][1]);
        }
    const double wavesurf = pass[0].surface;
    // The copies of the capture, then the copies' surface through shader 0
    // at the island, then the capture itself without a shader.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(pass[i].surface, wavesurf);
    EXPECT_EQ(pass[8].shader, 0.0);
    EXPECT_NE(pass[8].surface, wavesurf);
    EXPECT_EQ(pass[8].x, 4096.0);
    EXPECT_EQ(pass[8].y, 3709.0);
    EXPECT_EQ(pass[9].shader, -1.0);
    EXPECT_EQ(pass[9].surface, wavesurf);
    EXPECT_EQ(pass[9].x, 4096.0);
    EXPECT_EQ(pass[9].y, 3709.0);
    // "time" runs at 0.35 per second of get_timer.
    ASSERT_FALSE(g_waveUniforms.empty());
    for (const auto& [value, timer] : g_waveUniforms) {
        EXPECT_GT(timer, 0.0);
        EXPECT_NEAR(value, timer / 1e6 * 0.35, 1e-9);
    }
}

} // namespace

namespace {

// Sets element `index` of a built-in array variable of self.
void WaveTest_SetBuiltin(CInstance* self, const char* name, int index, double value) {
    RValue v = GameHarness::Real(value);
    Variable_SetValueOnObject(self, Variable_BuiltIn_Find(name), index, &v);
    v.Free();
}

} // namespace

// Two views: each view's main pass captures the layer and draws its own
// result, through a temporary surface made and freed within that pass.
TEST(GameWaveLayer, EachViewCapturesAndDrawsItsOwnPass) {
    GameHarness game;
    WaveRun run;
    g_waveDraws.clear();
    g_waveUniforms.clear();
    size_t drawsBefore = 0, drawsAfter = 0, callsBefore = 0, callsAfter = 0;
    std::vector<double> temporaryAlive;
    run.step = [&](CInstance* self, int k) {
        if (k == 1) {
            WaveTest_InterceptDraws();
            WaveTest_PutArtOnTheLayer(self);
            RValue camera = game::Undefined();
            Variable_GetValueFromObject(self, Variable_BuiltIn_Find("view_camera"), 0, &camera, false, false);
            WaveTest_SetBuiltin(self, "view_camera", 1, game::ToReal(camera));
            camera.Free();
            WaveTest_SetBuiltin(self, "view_visible", 1, 1);
        }
        if (k == 2) {
            drawsBefore = g_waveDraws.size();
            callsBefore = run.calls.size();
        }
        if (k == 3) {
            drawsAfter = g_waveDraws.size();
            callsAfter = run.calls.size();
            for (size_t i = drawsBefore; i < drawsAfter; ++i)
                if (g_waveDraws[i].shader == 0)
                    temporaryAlive.push_back(GameHarness::CallNumber(
                        "surface_exists", self, {GameHarness::Real(g_waveDraws[i].surface)}));
        }
    };
    WaveTest_Run(game, run, 3);
    // One frame: ten surface draws in each of the two views' main passes.
    EXPECT_EQ(drawsAfter - drawsBefore, 20u);
    int mainStarts = 0, mainEnds = 0;
    for (size_t i = callsBefore; i < callsAfter; ++i) {
        const WaveRun::Call& c = run.calls[i];
        if (c.type == 8 && c.number == 0) ++(c.start ? mainStarts : mainEnds);
    }
    EXPECT_EQ(mainStarts, 2);
    EXPECT_EQ(mainEnds, 2);
    // The result drawn through shader 0 once per view, from a surface that is
    // gone again by the next step.
    EXPECT_EQ(temporaryAlive, (std::vector<double>{0, 0}));
    for (size_t view = 0; view < 2 && drawsBefore + 10 * view + 9 < drawsAfter; ++view) {
        const WaveTest_Draw& result = g_waveDraws[drawsBefore + 10 * view + 8];
        EXPECT_EQ(result.shader, 0.0) << "view " << view;
        EXPECT_EQ(result.x, 4096.0);
        EXPECT_EQ(result.y, 3709.0);
    }
}

// The scripts hung on a second layer as well: each layer's end script judges
// its own layer, so an empty one adds no passes and hides nothing of the
// other's picture, whichever of the two was set up last.
TEST(GameWaveLayer, EachLayerIsJudgedByWhatItHolds) {
    struct Case {
        const char* name;
        bool artOnFirst, artOnSecond;
        size_t draws; // surface draws in one frame
    };
    const Case cases[] = {
        {"first holds art, second empty", true, false, 10},
        {"first empty, second holds art", false, true, 10},
        {"both hold art", true, true, 20},
        {"both empty", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameHarness game;
        WaveRun run;
        g_waveDraws.clear();
        g_waveUniforms.clear();
        size_t before = 0, after = 0;
        run.step = [&](CInstance* self, int k) {
            if (k == 1) {
                WaveTest_InterceptDraws();
                if (c.artOnFirst) WaveTest_PutArtOnTheLayer(self);
                const double second = GameHarness::CallNumber(
                    "layer_create", self, {GameHarness::Real(-50), GameHarness::Text("SecondWave")});
                if (c.artOnSecond) WaveTest_PutArtOn(self, second);
                WaveTest_Initialize(self, game::Num(second));
            }
            if (k == 2) before = g_waveDraws.size();
            if (k == 3) after = g_waveDraws.size();
        };
        WaveTest_Run(game, run, 3);
        EXPECT_EQ(after - before, c.draws);
    }
}
