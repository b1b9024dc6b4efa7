// The raiders in the play room: the test jumps there at once, places its
// raiders (and sets the player's variables itself, since the player's own
// events are written elsewhere), and watches them through probes behind the
// raiders' begin step, their draw and the player's step. Stand-in built-ins
// record the sounds and sprites drawn and can script irandom's answers for
// one raider.

#include "GameHarness.h"
#include "GameTestRecorders.h"
#include "assets/path/Path.h"
#include "core/code/BuiltinRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/services/Instance.h"
#include "core/value/ValueConversion.h"
#include "module/GameFunctions.h"
#include "support/GameNumbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using gameharness::GameHarness;

constexpr double kRaiderTestPlayerX = 4736, kRaiderTestPlayerY = 4069;
constexpr int kRaiderTestMaiden = 1, kRaiderTestProjectile = 2, kRaiderTestHouse = 4, kRaiderTestHeavy = 5,
              kRaiderTestGold = 6, kRaiderTestBlap = 7, kRaiderTestMage = 10, kRaiderTestItem = 12,
              kRaiderTestChest = 15, kRaiderTestBlood = 22, kRaiderTestWalkable = 0;

// --- Stand-in built-ins ------------------------------------------------------

struct RaiderSpy_Call {
    int self;
    std::vector<double> args;
};
std::vector<RaiderSpy_Call> g_raiderSprites, g_raiderSounds;
std::map<int, std::deque<double>> g_raiderRolls; // scripted irandom answers by instance id
BuiltinRoutine g_raiderRealSpriteExt = nullptr, g_raiderRealSound = nullptr, g_raiderRealIrandom = nullptr;

RaiderSpy_Call RaiderSpy_Take(CInstance* self, int argc, RValue* args) {
    RaiderSpy_Call call{self ? self->id : -1, {}};
    for (int i = 0; i < argc; ++i)
        call.args.push_back(RValue_ToReal(&args[i]));
    return call;
}

void RaiderSpy_SpriteExt(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    g_raiderSprites.push_back(RaiderSpy_Take(self, argc, args));
    g_raiderRealSpriteExt(result, self, other, argc, args);
}

void RaiderSpy_Sound(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    g_raiderSounds.push_back(RaiderSpy_Take(self, argc, args));
    g_raiderRealSound(result, self, other, argc, args);
}

void RaiderSpy_Irandom(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    auto it = self ? g_raiderRolls.find(self->id) : g_raiderRolls.end();
    if (it == g_raiderRolls.end() || it->second.empty()) {
        g_raiderRealIrandom(result, self, other, argc, args);
        return;
    }
    result->Free();
    RValue_MakeReal(result, it->second.front());
    it->second.pop_front();
}

// Sounds one instance played.
std::vector<double> RaiderSpy_SoundsOf(int id) {
    std::vector<double> sounds;
    for (const RaiderSpy_Call& c : g_raiderSounds)
        if (c.self == id && !c.args.empty()) sounds.push_back(c.args[0]);
    return sounds;
}

// --- The scene ----------------------------------------------------------------

struct RaiderScene {
    int steps = 10;
    // In the player's first step in the play room, after the grid and the
    // player are set up.
    std::function<void(CInstance* player)> place;
    // In the player's later steps; step counts the raiders' begin steps so far.
    std::function<void(CInstance* player, int step)> playerStep;
    // After each raider's begin step (step from 1) and after its draw in the
    // same frame.
    std::function<void(CInstance* raider, int step)> afterBegin;
    std::function<void(CInstance* raider, int step)> afterDraw;
    bool pinPlayer = true;
};

double RaiderTest_Get(CInstance* self, const char* name) {
    return GameTest_Get(self, name);
}

bool RaiderTest_Destroyed(const CInstance* self) {
    return (self->instanceFlags & kInstanceFlagDestroyed) != 0;
}

double RaiderTest_Count(CInstance* self, int object) {
    return GameHarness::CallNumber("instance_number", self, {GameHarness::Real(object)});
}

CInstance* RaiderTest_Create(CInstance* self, double x, double y, int object, const char* layer = "Instances_1") {
    return GameTest_Create(self, x, y, layer, object);
}

// A raider that stays put: no pursuit, no attack of its own.
CInstance* RaiderTest_Still(CInstance* self, double x, double y, int object) {
    CInstance* raider = RaiderTest_Create(self, x, y, object);
    game::SetSelfReal(raider, game::kVar_enemy_speed, 0);
    game::SetSelfReal(raider, game::kVar_attack_method, 0);
    return raider;
}

double RaiderTest_Gap(CInstance* raider) {
    return GameHarness::CallNumber("distance_to_object", raider, {GameHarness::Real(23)});
}

// Moves the raider along x (side -1: left of the player, 1: right) until its
// bounding box is `gap` pixels from the player's.
void RaiderTest_PlaceAtGap(CInstance* raider, double side, double gap) {
    game::SetSelfReal(raider, game::kVar_x, kRaiderTestPlayerX + side * (gap + 200));
    game::SetSelfReal(raider, game::kVar_y, kRaiderTestPlayerY);
    for (int tries = 0; tries < 3; ++tries) {
        const double d = RaiderTest_Gap(raider);
        if (d == gap) return;
        game::SetSelfReal(raider, game::kVar_x, game::SelfReal(raider, game::kVar_x) + side * (gap - d));
    }
    EXPECT_EQ(RaiderTest_Gap(raider), gap);
}

void RaiderTest_PinPlayer(CInstance* player) {
    game::SetSelfReal(player, game::kVar_x, kRaiderTestPlayerX);
    game::SetSelfReal(player, game::kVar_y, kRaiderTestPlayerY);
}

// A fresh grid as the player makes it, with the island's twenty cells free.
void RaiderTest_Grid(CInstance* player) {
    const double grid =
        GameHarness::CallNumber("mp_grid_create", player,
                                {GameHarness::Real(0), GameHarness::Real(0), GameHarness::Real(40),
                                 GameHarness::Real(40), GameHarness::Real(256), GameHarness::Real(256)});
    GameHarness::Call("mp_grid_add_rectangle", player,
                      {GameHarness::Real(grid), GameHarness::Real(0), GameHarness::Real(0), GameHarness::Real(10000),
                       GameHarness::Real(10000)});
    for (int c = 16; c <= 20; ++c)
        for (int r = 14; r <= 17; ++r)
            GameHarness::Call("mp_grid_clear_cell", player,
                              {GameHarness::Real(grid), GameHarness::Real(c), GameHarness::Real(r)});
    game::SetGlobalReal(game::kVar_grid, grid);
}

void RaiderTest_Run(GameHarness& game, RaiderScene& scene) {
    game.frames = scene.steps + 41;
    game.seed = 5;
    g_raiderSprites.clear();
    g_raiderSounds.clear();
    g_raiderRolls.clear();
    int k = 0;
    GameTest_LeaveTitle(game);
    game.Hang("qvl_Object_obj_Player_Step_0", [&](CInstance* self) {
        ++k;
        if (k > scene.steps + 2) return;
        if (scene.pinPlayer) RaiderTest_PinPlayer(self);
        if (k == 1) {
            GameTest_Intercept(game::kFn_draw_sprite_ext, "draw_sprite_ext", "raider_test_sprite_ext",
                                RaiderSpy_SpriteExt, &g_raiderRealSpriteExt);
            GameTest_Intercept(game::kFn_audio_play_sound, "audio_play_sound", "raider_test_sound", RaiderSpy_Sound,
                                &g_raiderRealSound);
            GameTest_Intercept(game::kFn_irandom, "irandom", "raider_test_irandom", RaiderSpy_Irandom,
                                &g_raiderRealIrandom);
            RaiderTest_Grid(self);
            game::SetGlobalReal(game::kVar_spear_drop_rate, 100);
            game::SetGlobalReal(game::kVar_End, 0);
            game::SetSelfReal(self, game::kVar_die, 0);
            if (scene.place) scene.place(self);
        } else if (scene.playerStep && k <= scene.steps + 1) {
            scene.playerStep(self, k - 1);
        }
        // One frame more, so the last begin step's frame is drawn.
        if (k == scene.steps + 2) GameHarness::Call("game_end", self, {});
    });
    game.Hang("qvl_Object_obj_EnemyParent_Step_1", [&](CInstance* self) {
        if (k >= 1 && k <= scene.steps && scene.afterBegin) scene.afterBegin(self, k);
    });
    // A frame's draw comes after that frame's player step: the draw after
    // begin step s sees k = s + 1.
    game.Hang("qvl_Object_obj_EnemyParent_Draw_0", [&](CInstance* self) {
        if (k >= 2 && k <= scene.steps + 1 && scene.afterDraw) scene.afterDraw(self, k - 1);
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    EXPECT_GE(k, scene.steps + 2) << "the play room's steps ran out";
    EXPECT_EQ(game.Console().find("ERROR"), std::string::npos) << game.Console();
}

// A still weapon at (x, y) as the player's side makes it.
CInstance* RaiderTest_PlaceWeapon(CInstance* player, double x, double y, double evil, double damage, double pierce) {
    CInstance* w = RaiderTest_Create(player, x, y, kRaiderTestProjectile);
    game::SetSelfReal(w, game::kVar_evil, evil);
    game::SetSelfReal(w, game::kVar_move_speed, 0);
    game::SetSelfReal(w, game::kVar_projectile_damage, damage);
    game::SetSelfReal(w, game::kVar_pierce, pierce);
    game::SetSelfReal(w, game::kVar_sprite_index, 26);
    game::SetSelfReal(w, game::kVar_timer, -100000); // outlives the test
    return w;
}

// What one raider looked like after each of its begin steps (or draws).
struct RaiderTest_Snap {
    double x, y, hp, die, alpha, attackTimer, attacking, attackAngle, cram, recover, stabvel, damage, offland,
        hurtAngle;
    bool destroyed;
};

RaiderTest_Snap RaiderTest_Take(CInstance* r) {
    return {RaiderTest_Get(r, "x"),           RaiderTest_Get(r, "y"),
            RaiderTest_Get(r, "hp"),          RaiderTest_Get(r, "die"),
            RaiderTest_Get(r, "image_alpha"), RaiderTest_Get(r, "attack_timer"),
            RaiderTest_Get(r, "attacking"),   RaiderTest_Get(r, "attack_angle"),
            RaiderTest_Get(r, "cram_vel"),    RaiderTest_Get(r, "recover_timer"),
            RaiderTest_Get(r, "stabvel"),     RaiderTest_Get(r, "damage_color"),
            RaiderTest_Get(r, "offland_timer"), RaiderTest_Get(r, "hurt_angle"),
            RaiderTest_Destroyed(r)};
}

// --- Base -----------------------------------------------------------------------

TEST(GameRaiderBase, NewRaidersHoldTheSixteenDefaultsAndTheMaidenHerWalk) {
    const struct {
        const char* name;
        double value;
    } defaults[] = {{"hp", 3},           {"stabvel", 0},      {"recover_timer", 0}, {"hurt_angle", 0},
                    {"die", 0},          {"obj", 0},          {"bobj", 0},          {"enemy_speed", 4},
                    {"offland_timer", 0}, {"cram_vel", 0},    {"attack_timer", 0},  {"attack_method", 1},
                    {"attack_angle", 0}, {"attacking", 0},    {"loot", 0},          {"damage_color", 255}};
    GameHarness game;
    RaiderScene scene;
    scene.steps = 1;
    scene.place = [&](CInstance* player) {
        for (int object : {kRaiderTestMaiden, kRaiderTestMage, kRaiderTestHeavy, kRaiderTestHouse, kRaiderTestChest}) {
            SCOPED_TRACE(object);
            CInstance* r = RaiderTest_Create(player, 4300, 3700, object);
            for (const auto& d : defaults)
                EXPECT_EQ(RaiderTest_Get(r, d.name), d.value) << d.name;
            // Only the maiden walks.
            const bool maiden = object == kRaiderTestMaiden;
            for (const auto& [name, value] : {std::pair{"squash", 1.0}, {"step", 0.0}, {"step_delay", 20.0}}) {
                RValue v = GameHarness::Variable(r, name);
                if (maiden)
                    EXPECT_EQ(game::ToReal(v), value) << name;
                else
                    EXPECT_EQ(v.Kind(), RValueKind::Undefined) << name;
                gameharness::Release(v);
            }
        }
    };
    RaiderTest_Run(game, scene);
}

TEST(GameRaiderBase, DrawTintsRedByDamageColourWithTheImageVariables) {
    const struct {
        double damage, index, xscale, yscale, angle, alpha;
        double colour, frame;
    } rows[] = {
        {255, 0, 1, 1, 0, 1, 0xFFFFFF, 0},     {50, 0, 1, 1, 0, 1, 0x3232FF, 0},
        {254.9, 2.7, 1, 1, 0, 1, 0xFEFEFF, 2}, {50, 1, -1, 0.75, -30, 0.5, 0x3232FF, 1},
    };
    GameHarness game;
    RaiderScene scene;
    scene.steps = 3;
    std::map<int, size_t> rowOf;
    scene.place = [&](CInstance* player) {
        for (size_t i = 0; i < std::size(rows); ++i)
            rowOf[RaiderTest_Still(player, 4200 + 200 * double(i), 3700, kRaiderTestHeavy)->id] = i;
    };
    // Set after the begin step has eased the flash, so the draw sees them.
    scene.afterBegin = [&](CInstance* r, int) {
        const auto& row = rows[rowOf.at(r->id)];
        game::SetSelfReal(r, game::kVar_damage_color, row.damage);
        game::SetSelfReal(r, game::kVar_image_index, row.index);
        game::SetSelfReal(r, game::kVar_image_xscale, row.xscale);
        game::SetSelfReal(r, game::kVar_image_yscale, row.yscale);
        game::SetSelfReal(r, game::kVar_image_angle, row.angle);
        game::SetSelfReal(r, game::kVar_image_alpha, row.alpha);
    };
    RaiderTest_Run(game, scene);
    std::map<int, RaiderSpy_Call> last;
    for (const RaiderSpy_Call& c : g_raiderSprites)
        if (rowOf.count(c.self)) last[c.self] = c;
    ASSERT_EQ(last.size(), std::size(rows));
    for (const auto& [id, i] : rowOf) {
        SCOPED_TRACE(i);
        const auto& row = rows[i];
        const std::vector<double>& a = last[id].args;
        ASSERT_EQ(a.size(), 9u);
        EXPECT_EQ(a[0], 24.0); // the heavy's own sprite, spr_heavy
        EXPECT_EQ(a[1], row.frame);
        EXPECT_EQ(a[2], 4200 + 200 * double(i));
        EXPECT_EQ(a[3], 3700.0);
        EXPECT_EQ(a[4], row.xscale);
        EXPECT_EQ(a[5], row.yscale);
        EXPECT_EQ(a[6], row.angle);
        EXPECT_EQ(a[7], row.colour);
        EXPECT_EQ(a[8], row.alpha);
    }
}

// --- Begin step: contact and crowding --------------------------------------------

TEST(GameRaiderBeginStep, CrowdingPushesZeroOneTwoUpToEightAwayFromTheOther) {
    GameHarness game;
    RaiderScene scene;
    scene.steps = 16;
    int pushed = -1, anchor = -1, housed = -1, summoner = -1;
    std::map<int, std::vector<RaiderTest_Snap>> seen;
    scene.place = [&](CInstance* player) {
        // A still summoner (never pushed) and a raider on exactly its spot.
        CInstance* a = RaiderTest_Still(player, 4300, 3700, kRaiderTestMaiden);
        game::SetSelfReal(a, game::kVar_attack_method, 2);
        game::SetSelfReal(a, game::kVar_attack_timer, -100000); // no summoning here
        anchor = a->id;
        pushed = RaiderTest_Still(player, 4300, 3700, kRaiderTestMaiden)->id;
        // Touching a raider and a house: never pushed.
        CInstance* h = RaiderTest_Still(player, 4300, 4450, kRaiderTestHouse);
        game::SetSelfReal(h, game::kVar_attack_method, 2);
        game::SetSelfReal(h, game::kVar_attack_timer, -100000);
        housed = RaiderTest_Still(player, 4310, 4450, kRaiderTestMaiden)->id;
        // A summoner touching a raider: not pushed either.
        CInstance* s = RaiderTest_Still(player, 5200, 3700, kRaiderTestMaiden);
        game::SetSelfReal(s, game::kVar_attack_method, 2);
        game::SetSelfReal(s, game::kVar_attack_timer, -100000);
        summoner = s->id;
        RaiderTest_Still(player, 5200, 3700, kRaiderTestMaiden);
    };
    scene.afterBegin = [&](CInstance* r, int) { seen[r->id].push_back(RaiderTest_Take(r)); };
    RaiderTest_Run(game, scene);

    const auto& p = seen[pushed];
    ASSERT_EQ(p.size(), 16u);
    std::vector<double> pushes;
    double before = 4300;
    for (const RaiderTest_Snap& s : p) {
        pushes.push_back(s.x - before);
        before = s.x;
        EXPECT_EQ(s.y, 3700.0); // equal points: along +x only
    }
    for (int i = 0; i <= 8; ++i)
        EXPECT_EQ(pushes[size_t(i)], double(i)) << "step " << i + 1;
    // Capped at 8 while still touching, then contact ends and the count drops to 0.
    size_t end = 9;
    while (end < pushes.size() && pushes[end] == 8)
        ++end;
    ASSERT_LT(end, pushes.size()) << "never separated";
    EXPECT_EQ(pushes[end], 0.0);
    EXPECT_EQ(p[end].cram, 0.0);
    EXPECT_EQ(p[end - 1].cram, 8.0);
    for (size_t i = end; i < pushes.size(); ++i)
        EXPECT_EQ(pushes[i], 0.0);
    for (int id : {anchor, housed, summoner}) {
        SCOPED_TRACE(id);
        ASSERT_FALSE(seen[id].empty());
        for (const RaiderTest_Snap& s : seen[id]) {
            EXPECT_EQ(s.cram, 0.0);
            EXPECT_EQ(s.x, seen[id].front().x);
        }
    }
}

TEST(GameRaiderBeginStep, DeadPlayerHoldsAttacksAndRecoveryEndsTheStep) {
    GameHarness game;
    RaiderScene scene;
    scene.steps = 40;
    int near = -1, soaking = -1;
    std::map<int, std::vector<RaiderTest_Snap>> seen;
    scene.place = [&](CInstance* player) {
        game::SetSelfReal(player, game::kVar_die, 1);
        CInstance* m = RaiderTest_Create(player, 0, 0, kRaiderTestMaiden);
        game::SetSelfReal(m, game::kVar_enemy_speed, 0);
        RaiderTest_PlaceAtGap(m, -1, 10);
        near = m->id;
        // In the water, recovering: neither pursuit nor drowning until done.
        CInstance* w = RaiderTest_Create(player, 3000, 3000, kRaiderTestMaiden);
        game::SetSelfReal(w, game::kVar_recover_timer, 5);
        soaking = w->id;
    };
    scene.playerStep = [&](CInstance* player, int) { game::SetSelfReal(player, game::kVar_die, 1); };
    scene.afterBegin = [&](CInstance* r, int) { seen[r->id].push_back(RaiderTest_Take(r)); };
    RaiderTest_Run(game, scene);

    ASSERT_EQ(seen[near].size(), 40u);
    for (const RaiderTest_Snap& s : seen[near]) {
        EXPECT_EQ(s.attackTimer, 1.0); // cleared, then counted once
        EXPECT_EQ(s.attacking, 1.0);
    }
    EXPECT_TRUE(RaiderSpy_SoundsOf(near).empty());

    const auto& w = seen[soaking];
    ASSERT_EQ(w.size(), 16u);
    const double recover[] = {4, 3, 2, 1, 0, 0};
    const double offland[] = {0, 0, 0, 0, 0, 1};
    for (size_t i = 0; i < std::size(recover); ++i) {
        EXPECT_EQ(w[i].recover, recover[i]) << i;
        EXPECT_EQ(w[i].offland, offland[i]) << i;
    }
    EXPECT_TRUE(w.back().destroyed);
    EXPECT_EQ(w.back().offland, 11.0);
}

// A raider destroyed by its fade in the dying phase still takes the rest of
// that begin step: one in the water makes its splash and counts a step off
// land, one recovering on land counts its recovery down, in the very step
// it is destroyed.
TEST(GameRaiderBeginStep, DestroyedRaiderStillRunsTheLastPhaseOfItsStep) {
    GameHarness game;
    RaiderScene scene;
    scene.steps = 3;
    int drowner = -1, recovering = -1;
    double blapsBefore = -1, blapsAfter = -1;
    std::map<int, std::vector<RaiderTest_Snap>> seen;
    scene.place = [&](CInstance* player) {
        // Faded to almost nothing: gone in its first begin step.
        auto dying = [&](double x, double y) {
            CInstance* r = RaiderTest_Still(player, x, y, kRaiderTestMaiden);
            game::SetSelfReal(r, game::kVar_hp, 0);
            game::SetSelfReal(r, game::kVar_image_alpha, 0.01);
            game::SetSelfReal(r, game::kVar_loot, 4);
            return r;
        };
        drowner = dying(3000, 3000)->id;
        CInstance* r = dying(4300, 3700);
        game::SetSelfReal(r, game::kVar_recover_timer, 5);
        recovering = r->id;
        blapsBefore = RaiderTest_Count(player, kRaiderTestBlap);
    };
    scene.afterBegin = [&](CInstance* r, int) {
        seen[r->id].push_back(RaiderTest_Take(r));
        if (r->id == drowner) blapsAfter = RaiderTest_Count(r, kRaiderTestBlap);
    };
    RaiderTest_Run(game, scene);
    ASSERT_EQ(seen[drowner].size(), 1u);
    EXPECT_TRUE(seen[drowner][0].destroyed);
    EXPECT_EQ(seen[drowner][0].offland, 1.0);
    EXPECT_EQ(blapsAfter - blapsBefore, 1.0);
    ASSERT_EQ(seen[recovering].size(), 1u);
    EXPECT_TRUE(seen[recovering][0].destroyed);
    EXPECT_EQ(seen[recovering][0].recover, 4.0);
}

// The runtime error one begin step of the raider raises, called directly:
// its message and the innermost frame of its stack ("" for both when none).
struct RaiderError_Raised {
    std::string message, frame;
};

RaiderError_Raised RaiderError_Of(CInstance* raider,
                                  CompiledFunction event = qvl_Object_obj_EnemyParent_Step_1) {
    RaiderError_Raised raised;
    RValue result = game::Undefined();
    try {
        event(raider, raider, &result, 0, nullptr);
    } catch (const KXQVLException& e) {
        raised.message = e.Message();
        RValue value = game::Undefined();
        value.Assign(&e.value);
        RValue trace = GameHarness::CallBuiltin("variable_struct_get", raider,
                                                {value, GameHarness::Text("stacktrace")});
        if (trace.Kind() == RValueKind::Array) {
            RValue copy = game::Undefined();
            copy.Assign(&trace);
            raised.frame = GameHarness::CallText("array_get", raider, {copy, GameHarness::Real(0)});
        }
        gameharness::Release(trace);
    }
    result.Free();
    return raised;
}

TEST(GameRaiderBeginStep, BadValuesAreReportedAtTheirLine) {
    // set(raider, weapon) spoils the case's value; the weapon lies under the
    // raider, one of the player's.
    struct RaiderError_Case {
        const char* name;
        std::function<void(CInstance*, CInstance*)> set;
        const char* message; // contained in the error's message
        const char* frame;   // "" for no error
        // The event called, and the raider's kind.
        CompiledFunction event = qvl_Object_obj_EnemyParent_Step_1;
        int object = kRaiderTestHeavy;
    };
    auto text = [](int v, const char* t) {
        return [v, t](CInstance* r, CInstance*) {
            RValue value = game::Str(t);
            game::SetSelf(r, v, &value);
            value.Free();
        };
    };
    const RaiderError_Case cases[] = {
        {"no player", [](CInstance*, CInstance*) {}, "Unable to find any instance for object index '23'",
         "qvl_Object_obj_EnemyParent_Step_1 (line 1)"},
        {"crowding speed as words", text(game::kVar_cram_vel, "fast"), "fast",
         "qvl_Object_obj_EnemyParent_Step_1 (line 10)"},
        {"weapon damage as words",
         [](CInstance*, CInstance* w) {
             RValue value = game::Str("sharp");
             game::SetSelf(w, game::kVar_projectile_damage, &value);
             value.Free();
         },
         "sharp", "qvl_Object_obj_EnemyParent_Step_1 (line 142)"},
        {"hit points as words",
         [text](CInstance* r, CInstance* w) {
             text(game::kVar_hp, "lots")(r, w);
             game::SetSelfReal(w, game::kVar_evil, 1); // no hit, or the hit's subtraction fails first
         },
         "lots", "qvl_Object_obj_EnemyParent_Step_1 (line 155)"},
        {"loot as words drops nothing", text(game::kVar_loot, "gold"), "", ""},
        // Without a player the kinds' steps take the walking pose and fail
        // reading the player's x.
        {"no player for the maiden's pose", [](CInstance*, CInstance*) {},
         "Unable to find any instance for object index '23'", "qvl_Object_obj_SpearMaiden_Step_0 (line 12)",
         qvl_Object_obj_SpearMaiden_Step_0, kRaiderTestMaiden},
        {"no player for the fire mage's pose", [](CInstance*, CInstance*) {},
         "Unable to find any instance for object index '23'", "qvl_Object_obj_firemage_Step_0 (line 11)",
         qvl_Object_obj_firemage_Step_0, kRaiderTestMage},
        // The draw goes through the draw_sprite_ext built-in of the registry,
        // whose report this is (see docs/deviations.md).
        {"drawn with a sprite that names none",
         [](CInstance* r, CInstance*) { game::SetSelfReal(r, game::kVar_sprite_index, 999); },
         "Trying to draw non-existing sprite.", "qvl_Object_obj_EnemyParent_Draw_0 (line 1)",
         qvl_Object_obj_EnemyParent_Draw_0},
        // Last: the layer stays gone. A drowning step fails at its splash,
        // before it counts.
        {"no splash layer",
         [](CInstance* r, CInstance*) {
             GameHarness::Call("layer_destroy", r, {GameHarness::Text("Bloop")});
             game::SetSelfReal(r, game::kVar_x, 3000);
             game::SetSelfReal(r, game::kVar_y, 3000);
         },
         "specified layer \"Bloop\" does not exist", "qvl_Object_obj_EnemyParent_Step_1 (line 236)"},
        // Last: the room keeps no blood layer for the cases after it.
        {"no blood layer",
         [](CInstance* r, CInstance*) {
             GameHarness::Call("layer_destroy", r, {GameHarness::Text("Particles")});
         },
         "\"Particles\" does not exist", "qvl_Object_obj_EnemyParent_Step_1 (line 130)"},
    };
    GameHarness game;
    RaiderScene scene;
    scene.steps = 2;
    std::vector<RaiderError_Raised> raised;
    double lootDrops = -1, unsplashedCount = -1;
    scene.place = [&](CInstance* player) {
        for (const RaiderError_Case& c : cases) {
            SCOPED_TRACE(c.name);
            CInstance* r = RaiderTest_Still(player, 4300, 3700, c.object);
            CInstance* w = RaiderTest_PlaceWeapon(player, 4300, 3700, 0, 1, 99);
            // A touching raider, so the crowding push runs.
            CInstance* other = RaiderTest_Still(player, 4310, 3700, kRaiderTestHeavy);
            c.set(r, w);
            const bool noPlayer = std::string(c.name).rfind("no player", 0) == 0;
            const bool loot = std::string(c.name) == "loot as words drops nothing";
            if (loot) game::SetSelfReal(r, game::kVar_hp, 0);
            if (loot) game::SetSelfReal(r, game::kVar_image_alpha, 0.01);
            if (noPlayer) GameHarness::Call("instance_deactivate_object", player, {GameHarness::Real(23)});
            const double items =
                RaiderTest_Count(player, kRaiderTestItem) + RaiderTest_Count(player, kRaiderTestGold);
            raised.push_back(RaiderError_Of(r, c.event));
            if (std::string(c.name) == "no splash layer")
                unsplashedCount = RaiderTest_Get(r, "offland_timer");
            if (loot)
                lootDrops = RaiderTest_Count(player, kRaiderTestItem) + RaiderTest_Count(player, kRaiderTestGold) - items;
            if (noPlayer) GameHarness::Call("instance_activate_object", player, {GameHarness::Real(23)});
            // Out of the game before they step with their spoilt values.
            for (CInstance* gone : {r, w, other})
                if (!RaiderTest_Destroyed(gone)) GameHarness::Call("instance_destroy", gone, {});
        }
    };
    RaiderTest_Run(game, scene);
    ASSERT_EQ(raised.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(raised[i].frame, cases[i].frame);
        EXPECT_NE(raised[i].message.find(cases[i].message), std::string::npos) << raised[i].message;
    }
    EXPECT_EQ(lootDrops, 0.0);
    EXPECT_EQ(unsplashedCount, 0.0);
}

// --- Attacks ------------------------------------------------------------------------

struct RaiderTest_Weapon {
    double sprite, alpha, angle, moveAngle, speed, damage, pierce, timer, evil;
};

// The weapon the raider's obj names: the begin step's own probe for
// weapons finds the one it has just made at its feet.
RaiderTest_Weapon RaiderTest_WeaponOf(CInstance* raider) {
    RValue obj = GameHarness::Variable(raider, "obj");
    CInstance* p = obj.Kind() == RValueKind::Object ? static_cast<CInstance*>(obj.obj)
                                                    : Instance_FindById(int(RValue_ToReal(&obj)));
    gameharness::Release(obj);
    RaiderTest_Weapon w{};
    EXPECT_NE(p, nullptr);
    if (!p) return w;
    EXPECT_EQ(p->objectIndex, kRaiderTestProjectile);
    w = {RaiderTest_Get(p, "sprite_index"), RaiderTest_Get(p, "image_alpha"), RaiderTest_Get(p, "image_angle"),
         RaiderTest_Get(p, "move_angle"),   RaiderTest_Get(p, "move_speed"),  RaiderTest_Get(p, "projectile_damage"),
         RaiderTest_Get(p, "pierce"),       RaiderTest_Get(p, "timer"),       RaiderTest_Get(p, "evil")};
    return w;
}

TEST(GameRaiderAttacks, MeleeInsideFortyStrikesEveryThirtyOneSteps) {
    GameHarness game;
    RaiderScene scene;
    scene.steps = 44;
    int in = -1, out = -1, chest = -1;
    std::map<int, std::vector<RaiderTest_Snap>> seen;
    std::map<int, std::map<int, RaiderTest_Weapon>> weapons; // by step
    CInstance* inRaider = nullptr;
    scene.place = [&](CInstance* player) {
        // Heavies: no pose of their own changes the box the gap is measured on.
        inRaider = RaiderTest_Create(player, 0, 0, kRaiderTestHeavy);
        game::SetSelfReal(inRaider, game::kVar_enemy_speed, 0);
        RaiderTest_PlaceAtGap(inRaider, -1, 39);
        in = inRaider->id;
        CInstance* o = RaiderTest_Create(player, 0, 0, kRaiderTestHeavy);
        game::SetSelfReal(o, game::kVar_enemy_speed, 0);
        RaiderTest_PlaceAtGap(o, 1, 40);
        out = o->id;
        // The chest is marked attacking but never strikes.
        CInstance* c = RaiderTest_Still(player, kRaiderTestPlayerX, kRaiderTestPlayerY + 60, kRaiderTestChest);
        chest = c->id;
    };
    scene.afterBegin = [&](CInstance* r, int step) {
        seen[r->id].push_back(RaiderTest_Take(r));
        if (r->id == in && step == 31) weapons[r->id][step] = RaiderTest_WeaponOf(r);
        // Out of range for one step after the first strike, then back.
        if (r->id == in && step == 33) game::SetSelfReal(r, game::kVar_x, game::SelfReal(r, game::kVar_x) - 100);
        if (r->id == in && step == 34) game::SetSelfReal(r, game::kVar_x, game::SelfReal(r, game::kVar_x) + 100);
    };
    RaiderTest_Run(game, scene);

    const auto& s = seen[in];
    ASSERT_EQ(s.size(), 44u);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(s[size_t(i)].attackTimer, double(i + 1)) << i;
    EXPECT_EQ(s[30].attackTimer, 0.0);
    EXPECT_EQ(s[31].attackTimer, 1.0);
    EXPECT_EQ(s[32].attackTimer, 2.0);
    // Step 34 was out of range: the count starts again.
    EXPECT_EQ(s[33].attackTimer, 0.0);
    EXPECT_EQ(s[33].attacking, 0.0);
    EXPECT_EQ(s[34].attackTimer, 1.0);
    EXPECT_EQ(s[43].attackTimer, 10.0);
    ASSERT_EQ(weapons[in].size(), 1u);
    const RaiderTest_Weapon w = weapons[in].at(31);
    EXPECT_EQ(w.sprite, 26);
    EXPECT_EQ(w.alpha, 1);
    EXPECT_NEAR(w.angle, s[30].attackAngle - 45, 1e-4);
    EXPECT_EQ(w.moveAngle, s[30].attackAngle);
    EXPECT_EQ(w.speed, 25);
    EXPECT_EQ(w.damage, 1);
    EXPECT_EQ(w.pierce, 1);
    EXPECT_EQ(w.timer, 496);
    EXPECT_EQ(w.evil, 1);
    EXPECT_NEAR(s[30].attackAngle, 0, 1e-4); // the player is due east
    EXPECT_EQ(RaiderSpy_SoundsOf(in), std::vector<double>{8});

    for (const RaiderTest_Snap& o : seen[out]) {
        EXPECT_EQ(o.attacking, 0.0);
        EXPECT_EQ(o.attackTimer, 0.0);
    }
    for (const RaiderTest_Snap& c : seen[chest]) {
        EXPECT_EQ(c.attacking, 1.0);
        EXPECT_EQ(c.attackTimer, 0.0);
    }
    EXPECT_TRUE(RaiderSpy_SoundsOf(chest).empty());
}

TEST(GameRaiderAttacks, RangedShotInsideEightHundredAndSummonsWhateverTheDistance) {
    GameHarness game;
    RaiderScene scene;
    scene.steps = 302;
    int shooter = -1, beyond = -1, summoner = -1;
    std::map<int, std::vector<RaiderTest_Snap>> seen;
    RaiderTest_Weapon shot{};
    double maidensBefore = 0, maidensAfter = 0;
    std::vector<double> summonedHp;
    scene.place = [&](CInstance* player) {
        // Heavies again: one box for the whole run.
        CInstance* a = RaiderTest_Create(player, 0, 0, kRaiderTestHeavy);
        game::SetSelfReal(a, game::kVar_attack_method, 3);
        RaiderTest_PlaceAtGap(a, 1, 500);
        shooter = a->id;
        // 800 out, on a land marker of its own off the island's edge.
        RaiderTest_Create(player, 3840, 3840, kRaiderTestWalkable);
        CInstance* b = RaiderTest_Create(player, 0, 0, kRaiderTestHeavy);
        game::SetSelfReal(b, game::kVar_attack_method, 3);
        game::SetSelfReal(b, game::kVar_enemy_speed, 0);
        RaiderTest_PlaceAtGap(b, -1, 800);
        beyond = b->id;
        CInstance* h = RaiderTest_Still(player, 4300, 4450, kRaiderTestHouse);
        game::SetSelfReal(h, game::kVar_attack_method, 2);
        game::SetSelfReal(h, game::kVar_attack_timer, 900); // due in the 301st step as well
        summoner = h->id;
    };
    scene.afterBegin = [&](CInstance* r, int step) {
        seen[r->id].push_back(RaiderTest_Take(r));
        if (r->id == shooter && step == 301) shot = RaiderTest_WeaponOf(r);
        if (r->id == summoner && step == 300) maidensBefore = RaiderTest_Count(r, kRaiderTestMaiden);
        if (r->id == summoner && step == 301) {
            maidensAfter = RaiderTest_Count(r, kRaiderTestMaiden);
            for (int i = 0; i < int(maidensAfter); ++i) {
                RValue found = GameHarness::CallBuiltin(
                    "instance_find", r, {GameHarness::Real(kRaiderTestMaiden), GameHarness::Real(i)});
                CInstance* m = Instance_FindById(int(RValue_ToReal(&found)));
                gameharness::Release(found);
                if (m && RaiderTest_Get(m, "x") == 4300 && RaiderTest_Get(m, "y") == 4450) {
                    summonedHp.push_back(RaiderTest_Get(m, "hp"));
                    EXPECT_EQ(RaiderTest_Get(m, "enemy_speed"), 4.0); // the rest as created
                }
            }
        }
    };
    RaiderTest_Run(game, scene);

    const auto& a = seen[shooter];
    ASSERT_EQ(a.size(), 302u);
    for (size_t i = 0; i < 300; ++i) {
        EXPECT_EQ(a[i].attackTimer, double(i + 1)) << i;
        EXPECT_EQ(a[i].attacking, 1.0);
    }
    EXPECT_EQ(a[300].attackTimer, 0.0);
    EXPECT_EQ(a[301].attackTimer, 1.0);
    EXPECT_NEAR(a[300].attackAngle, 180, 1e-4); // the player is due west
    EXPECT_EQ(shot.sprite, 30);
    EXPECT_EQ(shot.alpha, 1);
    EXPECT_EQ(shot.angle, 0); // left as created
    EXPECT_EQ(shot.moveAngle, a[300].attackAngle);
    EXPECT_EQ(shot.speed, 12);
    EXPECT_EQ(shot.damage, 2);
    EXPECT_EQ(shot.pierce, 1);
    EXPECT_EQ(shot.timer, 0);
    EXPECT_EQ(shot.evil, 1);
    EXPECT_EQ(RaiderSpy_SoundsOf(shooter), std::vector<double>{6});

    for (const RaiderTest_Snap& b : seen[beyond]) {
        EXPECT_EQ(b.attacking, 0.0);
        EXPECT_EQ(b.attackTimer, 0.0);
    }
    EXPECT_TRUE(RaiderSpy_SoundsOf(beyond).empty());

    const auto& h = seen[summoner];
    ASSERT_EQ(h.size(), 302u);
    EXPECT_EQ(h[299].attackTimer, 1200.0);
    EXPECT_EQ(h[300].attackTimer, 0.0);
    EXPECT_EQ(h[301].attackTimer, 1.0);
    EXPECT_EQ(maidensAfter, maidensBefore + 1);
    EXPECT_EQ(summonedHp, std::vector<double>{6});
}

// --- Hits and knock-back -------------------------------------------------------------

TEST(GameRaiderHits, PlayerWeaponsHurtOnceInSixtyStepsAndPushAwayFromThePlayer) {
    GameHarness game;
    RaiderScene scene;
    scene.steps = 62;
    // hit: west of the player, held in place each step so the still weapon
    // stays on it; friendly: only a raider's weapon touches it; pair: two
    // raiders under one weapon with one pierce left; house and sprite34.
    // onPlayer: on the player's very spot; overkill: 3 hp under a weapon of
    // damage 10, dying with a book; turning: south of the player, who then
    // walks to its east; twice: under two of the player's weapons at once.
    int hit = -1, friendly = -1, pairA = -1, pairB = -1, house = -1, sprite34 = -1, onPlayer = -1,
        overkill = -1, turning = -1, twice = -1;
    CInstance *twiceA = nullptr, *twiceB = nullptr;
    double twiceHp = 0, twicePierceA = 0, twicePierceB = 0;
    CInstance *weapon = nullptr, *friendlyWeapon = nullptr, *pairWeapon = nullptr;
    double houseX = 0;
    std::map<int, std::vector<RaiderTest_Snap>> seen;
    double bookX = -1, bookY = -1, bookObject = -1;
    std::map<int, double> bloodOf;
    std::vector<double> pairPierce;
    double weaponPierce = -1, friendlyPierce = -1;
    double blood = 0;
    scene.place = [&](CInstance* player) {
        hit = RaiderTest_Still(player, 4400, kRaiderTestPlayerY, kRaiderTestMaiden)->id;
        weapon = RaiderTest_PlaceWeapon(player, 4400, kRaiderTestPlayerY, 0, 1, 99);
        friendly = RaiderTest_Still(player, 4200, 3700, kRaiderTestMaiden)->id;
        friendlyWeapon = RaiderTest_PlaceWeapon(player, 4200, 3700, 1, 1, 1);
        pairA = RaiderTest_Still(player, 4600, 3700, kRaiderTestMaiden)->id;
        pairB = RaiderTest_Still(player, 4600, 3700, kRaiderTestMaiden)->id;
        pairWeapon = RaiderTest_PlaceWeapon(player, 4600, 3700, 0, 1, 1);
        CInstance* h = RaiderTest_Still(player, 5200, 4450, kRaiderTestHouse);
        game::SetSelfReal(h, game::kVar_attack_method, 2);
        game::SetSelfReal(h, game::kVar_attack_timer, -100000);
        house = h->id;
        houseX = 5200;
        RaiderTest_PlaceWeapon(player, 5200, 4450, 0, 2, 99);
        // A house left with the default method: no blood (its sprite), but pushed.
        sprite34 = RaiderTest_Still(player, 4300, 4450, kRaiderTestHouse)->id;
        game::SetSelfReal(Instance_FindById(sprite34), game::kVar_attack_method, 1);
        // Drawn with sprite 34, the chest, which bleeds no blood.
        game::SetSelfReal(Instance_FindById(sprite34), game::kVar_sprite_index, 34);
        RaiderTest_PlaceWeapon(player, 4300, 4450, 0, 1, 99);
        onPlayer = RaiderTest_Still(player, kRaiderTestPlayerX, kRaiderTestPlayerY, kRaiderTestMaiden)->id;
        RaiderTest_PlaceWeapon(player, kRaiderTestPlayerX, kRaiderTestPlayerY, 0, 1, 99);
        CInstance* o = RaiderTest_Still(player, 5000, 3700, kRaiderTestMaiden);
        game::SetSelfReal(o, game::kVar_loot, 3);
        overkill = o->id;
        RaiderTest_PlaceWeapon(player, 5000, 3700, 0, 10, 99);
        turning = RaiderTest_Still(player, kRaiderTestPlayerX, 4400, kRaiderTestMaiden)->id;
        RaiderTest_PlaceWeapon(player, kRaiderTestPlayerX, 4400, 0, 1, 99);
        twice = RaiderTest_Still(player, 4800, 3700, kRaiderTestMaiden)->id;
        twiceA = RaiderTest_PlaceWeapon(player, 4800, 3700, 0, 1, 5);
        twiceB = RaiderTest_PlaceWeapon(player, 4800, 3700, 0, 2, 7);
        blood = RaiderTest_Count(player, kRaiderTestBlood);
    };
    // From the fifth step on the player stands due east of the turning raider.
    scene.playerStep = [&](CInstance* player, int step) {
        if (step < 4) return;
        CInstance* t = Instance_FindById(turning);
        game::SetSelfReal(player, game::kVar_x, RaiderTest_Get(t, "x") + 300);
        game::SetSelfReal(player, game::kVar_y, RaiderTest_Get(t, "y"));
    };
    scene.afterBegin = [&](CInstance* r, int step) {
        seen[r->id].push_back(RaiderTest_Take(r));
        const double now = RaiderTest_Count(r, kRaiderTestBlood);
        bloodOf[r->id] += now - blood;
        blood = now;
        // (The weapon ends in its own step once its pierce is spent.)
        if (step == 1 && (r->id == pairA || r->id == pairB))
            pairPierce.push_back(RaiderTest_Get(pairWeapon, "pierce"));
        if (step == 1 && r->id == twice) {
            twiceHp = RaiderTest_Get(r, "hp");
            twicePierceA = RaiderTest_Get(twiceA, "pierce");
            twicePierceB = RaiderTest_Get(twiceB, "pierce");
        }
        if (step == 62 && r->id == hit) {
            weaponPierce = RaiderTest_Get(weapon, "pierce");
            friendlyPierce = RaiderTest_Get(friendlyWeapon, "pierce");
        }
        if (r->id == overkill && RaiderTest_Destroyed(r)) {
            RValue obj = GameHarness::Variable(r, "obj");
            if (obj.Kind() == RValueKind::Object) {
                auto* drop = static_cast<CInstance*>(obj.obj);
                bookObject = drop->objectIndex;
                bookX = RaiderTest_Get(drop, "x");
                bookY = RaiderTest_Get(drop, "y");
            }
            gameharness::Release(obj);
        }
        if (r->id == hit) {
            // Back onto the weapon for the next step.
            game::SetSelfReal(r, game::kVar_x, 4400);
            game::SetSelfReal(r, game::kVar_y, kRaiderTestPlayerY);
        }
    };
    RaiderTest_Run(game, scene);

    const auto& h = seen[hit];
    ASSERT_EQ(h.size(), 62u);
    // Hit in step 1 and again in step 61, not between.
    for (size_t i = 0; i < 60; ++i)
        EXPECT_EQ(h[i].hp, 2.0) << i;
    EXPECT_EQ(h[60].hp, 1.0);
    EXPECT_EQ(h[0].recover, 59.0);
    EXPECT_EQ(h[59].recover, 0.0);
    EXPECT_EQ(h[60].recover, 59.0);
    EXPECT_EQ(h[0].damage, 50.0);
    EXPECT_NEAR(h[1].damage, 70.5, 1e-9);
    EXPECT_NEAR(h[2].damage, 88.95, 1e-9);
    // Knock-back straight west, away from the player: 15, 12, 9.6, 7.68.
    const double pushes[] = {15, 12, 9.6, 7.68};
    for (size_t i = 0; i < std::size(pushes); ++i) {
        EXPECT_NEAR(h[i].x - 4400, -pushes[i], 1e-3) << i;
        EXPECT_NEAR(h[i].y, kRaiderTestPlayerY, 1e-3) << i;
        EXPECT_NEAR(h[i].hurtAngle, 180, 1e-4);
    }
    EXPECT_EQ(RaiderSpy_SoundsOf(hit), (std::vector<double>{4, 4}));
    EXPECT_EQ(weaponPierce, 97.0);
    EXPECT_GE(bloodOf[hit], 10.0);
    EXPECT_LE(bloodOf[hit], 20.0);

    for (const RaiderTest_Snap& s : seen[friendly]) {
        EXPECT_EQ(s.hp, 3.0);
        EXPECT_EQ(s.recover, 0.0);
        EXPECT_EQ(s.damage, 255.0);
    }
    EXPECT_EQ(friendlyPierce, 1.0);
    for (double sound : RaiderSpy_SoundsOf(friendly))
        EXPECT_NE(sound, 4.0); // (its footfalls play 5)
    EXPECT_EQ(bloodOf[friendly], 0.0);

    // One pierce, two raiders hurt in the same pass.
    ASSERT_GE(pairPierce.size(), 2u);
    EXPECT_EQ(pairPierce[0], 0.0);
    EXPECT_EQ(pairPierce[1], -1.0);
    EXPECT_EQ(seen[pairA].front().hp, 2.0);
    EXPECT_EQ(seen[pairB].front().hp, 2.0);

    const auto& hs = seen[house];
    ASSERT_FALSE(hs.empty());
    EXPECT_EQ(hs.front().hp, 1.0);
    EXPECT_EQ(hs.front().damage, 50.0);
    EXPECT_EQ(hs.front().recover, 59.0);
    for (const RaiderTest_Snap& s : hs)
        EXPECT_EQ(s.x, houseX);
    EXPECT_EQ(bloodOf[house], 0.0);
    EXPECT_EQ(RaiderSpy_SoundsOf(house).front(), 4.0);

    const auto& s34 = seen[sprite34];
    ASSERT_FALSE(s34.empty());
    EXPECT_EQ(s34.front().hp, 2.0);
    EXPECT_EQ(bloodOf[sprite34], 0.0);
    EXPECT_LT(s34.front().x, 4300.0 - 10); // pushed west, away from the player

    // Equal points give direction 0: pushed to the right.
    const auto& op = seen[onPlayer];
    ASSERT_FALSE(op.empty());
    EXPECT_EQ(op.front().hurtAngle, 0.0);
    EXPECT_NEAR(op.front().x, kRaiderTestPlayerX + 15, 1e-3);
    EXPECT_NEAR(op.front().y, kRaiderTestPlayerY, 1e-3);

    // Damage beyond the hit points left; the killing step is the first of
    // the 21 dying steps, and the book lands where the last push left it.
    const auto& ok = seen[overkill];
    ASSERT_EQ(ok.size(), 21u);
    EXPECT_EQ(ok.front().hp, -7.0);
    EXPECT_EQ(ok.front().die, 1.0);
    EXPECT_FALSE(ok[19].destroyed);
    EXPECT_TRUE(ok[20].destroyed);
    EXPECT_TRUE(ok[20].x != ok[19].x || ok[20].y != ok[19].y); // still pushed in its last step
    EXPECT_EQ(bookObject, kRaiderTestItem);
    EXPECT_EQ(bookX, ok[20].x);
    EXPECT_EQ(bookY, ok[20].y);

    // South of the player for four steps, then pushed west once the player
    // stands to its east: 15 × 0.8^4 in the fifth step.
    const auto& t = seen[turning];
    ASSERT_GE(t.size(), 5u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(t[i].hurtAngle, 270, 1e-4) << i;
        EXPECT_NEAR(t[i].x, kRaiderTestPlayerX, 1e-3) << i;
    }
    EXPECT_NEAR(t[3].y - 4400, 15 + 12 + 9.6 + 7.68, 1e-3);
    EXPECT_NEAR(t[4].hurtAngle, 180, 1e-4);
    EXPECT_NEAR(t[4].x - t[3].x, -15 * std::pow(0.8, 4), 1e-3);
    EXPECT_NEAR(t[4].y, t[3].y, 1e-3);

    // Of two weapons at once, one hits: its damage and its pierce only.
    const bool byA = twiceHp == 2 && twicePierceA == 4 && twicePierceB == 7;
    const bool byB = twiceHp == 1 && twicePierceA == 5 && twicePierceB == 6;
    EXPECT_TRUE(byA || byB) << twiceHp << " " << twicePierceA << " " << twicePierceB;
}

// --- Death and loot ----------------------------------------------------------------

TEST(GameRaiderHits, DyingBelowOneHitPointFadesForTwentyOneSteps) {
    // The last row starts with 1 hit point and is killed in step 1 by one of
    // the player's weapons at its feet: its fade starts in the hit step, and
    // its plank lies where the knock-back has taken it in its last step. From
    // step 2 on the player stands due south of it, so the push turns north.
    const double hps[] = {1, 0.999995, 0.5, 0, -7, 1};
    const bool dying[] = {false, false, true, true, true, true};
    const size_t killed = std::size(hps) - 1;
    GameHarness game;
    RaiderScene scene;
    scene.steps = 22;
    std::map<int, size_t> rowOf;
    std::map<int, std::vector<RaiderTest_Snap>> seen;
    int killedId = -1;
    struct {
        int object = -1;
        std::string item;
        double x = 0, y = 0;
    } plank;
    scene.place = [&](CInstance* player) {
        for (size_t i = 0; i < std::size(hps); ++i) {
            const double x = 4200 + 150 * double(i);
            CInstance* r = RaiderTest_Still(player, x, 3700, kRaiderTestMaiden);
            game::SetSelfReal(r, game::kVar_hp, hps[i]);
            // No drop to sort out, but for the killed row's plank.
            game::SetSelfReal(r, game::kVar_loot, i == killed ? 2 : 4);
            if (i == killed) {
                RaiderTest_PlaceWeapon(player, x, 3700, 0, 1, 99);
                killedId = r->id;
            }
            rowOf[r->id] = i;
        }
    };
    scene.playerStep = [&](CInstance* player, int) {
        const auto& k = seen[killedId];
        if (k.empty()) return;
        game::SetSelfReal(player, game::kVar_x, k[0].x);
        game::SetSelfReal(player, game::kVar_y, k[0].y + 300);
    };
    scene.afterBegin = [&](CInstance* r, int) {
        seen[r->id].push_back(RaiderTest_Take(r));
        if (r->id != killedId || !RaiderTest_Destroyed(r)) return;
        RValue obj = GameHarness::Variable(r, "obj");
        if (obj.Kind() == RValueKind::Object) {
            auto* drop = static_cast<CInstance*>(obj.obj);
            plank.object = drop->objectIndex;
            RValue kind = GameHarness::Variable(drop, "item");
            if (kind.Kind() == RValueKind::String) plank.item = RValue_GetCString(&kind);
            gameharness::Release(kind);
            plank.x = RaiderTest_Get(drop, "x");
            plank.y = RaiderTest_Get(drop, "y");
        }
        gameharness::Release(obj);
    };
    RaiderTest_Run(game, scene);
    for (const auto& [id, i] : rowOf) {
        SCOPED_TRACE(hps[i]);
        const auto& s = seen[id];
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(s.front().die, dying[i] ? 1.0 : 0.0);
        if (!dying[i]) {
            EXPECT_EQ(s.size(), 22u);
            EXPECT_EQ(s.back().alpha, 1.0);
            continue;
        }
        ASSERT_EQ(s.size(), 21u);
        EXPECT_NEAR(s[0].alpha, 0.95, 1e-6);
        EXPECT_FALSE(s[19].destroyed);
        EXPECT_TRUE(s[20].destroyed);
    }
    const auto& k = seen[killedId];
    ASSERT_EQ(k.size(), 21u);
    EXPECT_EQ(k[0].hp, 0.0);
    EXPECT_NEAR(k[1].hurtAngle, 90, 1e-4);
    EXPECT_NEAR(k[1].x, k[0].x, 1e-3);
    EXPECT_NEAR(k[1].y, k[0].y - 12, 1e-3);
    EXPECT_NEAR(k[2].y, k[1].y - 9.6, 1e-3);
    EXPECT_EQ(plank.object, kRaiderTestItem);
    EXPECT_EQ(plank.item, "plank");
    // Still pushed in the last step (15 x 0.8^20 pixels), the drop after it.
    EXPECT_GT(std::hypot(k[20].x - k[19].x, k[20].y - k[19].y), 0.1);
    EXPECT_EQ(plank.x, k[20].x);
    EXPECT_EQ(plank.y, k[20].y);
}

TEST(GameRaiderHits, LootFollowsTheLootValueAndSpearsGrowRarer) {
    // roll: what irandom answers in the raider's last step (-1: not asked).
    const struct {
        double loot, rate, roll;
        int object; // -1: nothing
        const char* item;
        double sprite, rateAfter;
    } rows[] = {
        {0, 100, 99, kRaiderTestItem, "spear", 26, 95},   {0, 100, 100, kRaiderTestGold, "", 0, 100},
        {0, 95, 0, kRaiderTestItem, "spear", 26, 50},     {0, 25, 24, kRaiderTestItem, "spear", 26, 20},
        {0, 20, 19, kRaiderTestItem, "spear", 26, 20},    {0, 20, 20, kRaiderTestGold, "", 0, 20},
        {1, 100, 0, kRaiderTestItem, "katana", 6, 100},   {1, 100, 1, kRaiderTestItem, "fullheal", 10, 100},
        {1, 100, 2, kRaiderTestItem, "book", 9, 100},     {2, 100, -1, kRaiderTestItem, "plank", 3, 100},
        {3, 100, -1, kRaiderTestItem, "book", 9, 100},    {4, 100, -1, -1, "", 0, 100},
        {-1, 100, -1, -1, "", 0, 100},
    };
    constexpr int kStagger = 2;
    GameHarness game;
    RaiderScene scene;
    scene.steps = kStagger * int(std::size(rows)) + 24;
    std::vector<int> ids;
    struct Seen {
        int object = -2;
        std::string item;
        double sprite = -1, rate = -1, items = 0, golds = 0;
    };
    std::map<int, Seen> seen;
    double items = 0, golds = 0;
    scene.place = [&](CInstance* player) {
        for (size_t i = 0; i < std::size(rows); ++i) {
            CInstance* r = RaiderTest_Still(player, 4150 + 80 * double(i % 13), i < 13 ? 3700 : 4450, kRaiderTestHeavy);
            game::SetSelfReal(r, game::kVar_loot, rows[i].loot);
            ids.push_back(r->id);
        }
        items = RaiderTest_Count(player, kRaiderTestItem);
        golds = RaiderTest_Count(player, kRaiderTestGold);
    };
    // Row i starts dying in begin step kStagger * i + 2 and drops in its
    // 21st dying step, each row after the one before has dropped.
    scene.playerStep = [&](CInstance* player, int step) {
        for (size_t i = 0; i < std::size(rows); ++i) {
            if (step == kStagger * int(i) + 1) game::SetSelfReal(Instance_FindById(ids[i]), game::kVar_hp, 0);
            if (step == kStagger * int(i) + 21) {
                game::SetGlobalReal(game::kVar_spear_drop_rate, rows[i].rate);
                if (rows[i].roll >= 0) g_raiderRolls[ids[i]] = {rows[i].roll};
            }
        }
        (void)player;
    };
    scene.afterBegin = [&](CInstance* r, int) {
        if (!RaiderTest_Destroyed(r)) return;
        Seen& s = seen[r->id];
        s.rate = GameHarness::Number(GameHarness::Global("spear_drop_rate"));
        s.items = RaiderTest_Count(r, kRaiderTestItem) - items;
        s.golds = RaiderTest_Count(r, kRaiderTestGold) - golds;
        items += s.items;
        golds += s.golds;
        RValue obj = GameHarness::Variable(r, "obj");
        if (obj.Kind() == RValueKind::Object) {
            auto* drop = static_cast<CInstance*>(obj.obj);
            s.object = drop->objectIndex;
            RValue kind = GameHarness::Variable(drop, "item");
            if (kind.Kind() == RValueKind::String) s.item = RValue_GetCString(&kind);
            gameharness::Release(kind);
            s.sprite = RaiderTest_Get(drop, "sprite_index");
        }
        gameharness::Release(obj);
    };
    RaiderTest_Run(game, scene);
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        const auto& row = rows[i];
        ASSERT_TRUE(seen.count(ids[i])) << "never destroyed";
        const Seen& s = seen[ids[i]];
        EXPECT_EQ(s.rate, row.rateAfter);
        EXPECT_EQ(s.items, row.object == kRaiderTestItem ? 1 : 0);
        EXPECT_EQ(s.golds, row.object == kRaiderTestGold ? 1 : 0);
        if (row.object == kRaiderTestItem) {
            EXPECT_EQ(s.object, kRaiderTestItem);
            EXPECT_EQ(s.item, row.item);
            EXPECT_EQ(s.sprite, row.sprite);
        }
        if (row.roll >= 0) {
            EXPECT_TRUE(g_raiderRolls[ids[i]].empty()) << "the roll was not asked";
        }
    }
}

// --- Pursuit and drowning ---------------------------------------------------------

TEST(GameRaiderPursuit, DrowningStepsAddUpToTheEleventh) {
    // Off land with the grid blocked under it, or pursuing a player that
    // stands where no path leads: a splash and a count every step.
    GameHarness game;
    RaiderScene scene;
    scene.steps = 14;
    int water = -1, soakedBefore = -1, landed = -1, stillWater = -1, backward = -1;
    std::map<int, std::vector<RaiderTest_Snap>> seen;
    std::map<int, std::vector<double>> paths;
    std::map<int, double> splashes;
    double blaps = 0;
    scene.place = [&](CInstance* player) {
        water = RaiderTest_Create(player, 3000, 3000, kRaiderTestMaiden)->id;
        CInstance* s = RaiderTest_Create(player, 3000, 5000, kRaiderTestMaiden);
        game::SetSelfReal(s, game::kVar_offland_timer, 6);
        soakedBefore = s->id;
        // Not pursuing and on land: nothing.
        landed = RaiderTest_Still(player, 4300, 3700, kRaiderTestMaiden)->id;
        // Not pursuing (no speed, or a negative one) and in the water: the
        // land test drowns them without ever making a path.
        stillWater = RaiderTest_Still(player, 3000, 7000, kRaiderTestMaiden)->id;
        CInstance* b = RaiderTest_Create(player, 7000, 3000, kRaiderTestMaiden);
        game::SetSelfReal(b, game::kVar_enemy_speed, -1);
        backward = b->id;
        blaps = RaiderTest_Count(player, kRaiderTestBlap);
    };
    scene.afterBegin = [&](CInstance* r, int) {
        seen[r->id].push_back(RaiderTest_Take(r));
        paths[r->id].push_back(RaiderTest_Get(r, "path"));
        const double now = RaiderTest_Count(r, kRaiderTestBlap);
        splashes[r->id] += now - blaps;
        blaps = now;
    };
    RaiderTest_Run(game, scene);
    const auto& w = seen[water];
    ASSERT_EQ(w.size(), 11u);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(w[i].offland, double(i + 1));
        EXPECT_FALSE(w[i].destroyed);
    }
    EXPECT_TRUE(w[10].destroyed);
    EXPECT_EQ(splashes[water], 11.0);
    ASSERT_EQ(seen[soakedBefore].size(), 5u);
    EXPECT_TRUE(seen[soakedBefore].back().destroyed);
    EXPECT_EQ(splashes[soakedBefore], 5.0);
    EXPECT_EQ(seen[landed].size(), 14u);
    EXPECT_EQ(seen[landed].back().offland, 0.0);
    EXPECT_EQ(splashes[landed], 0.0);
    // A pursuit step makes a new, higher path also when no way is found.
    const auto& p = paths[water];
    ASSERT_EQ(p.size(), 11u);
    EXPECT_FALSE(std::isnan(p[0]));
    for (size_t i = 1; i < p.size(); ++i)
        EXPECT_GT(p[i], p[i - 1]) << i;
    for (int id : {stillWater, backward}) {
        SCOPED_TRACE(id == stillWater ? "speed 0" : "speed -1");
        ASSERT_EQ(seen[id].size(), 11u);
        EXPECT_EQ(seen[id][9].offland, 10.0);
        EXPECT_FALSE(seen[id][9].destroyed);
        EXPECT_TRUE(seen[id][10].destroyed);
        EXPECT_EQ(splashes[id], 11.0);
        for (double path : paths[id])
            EXPECT_TRUE(std::isnan(path)) << "a raider that does not pursue made a path";
    }
}

TEST(GameRaiderPursuit, PlayerBeyondTheLandDrownsAPursuerOnLand) {
    const struct {
        double x, y;
    } spots[] = {{3500, 4069}, {-100, 4069}, {4736, 10300}};
    for (const auto& spot : spots) {
        SCOPED_TRACE(spot.x + spot.y);
        GameHarness game;
        RaiderScene scene;
        scene.steps = 12;
        scene.pinPlayer = false;
        int pursuer = -1;
        std::vector<RaiderTest_Snap> seen;
        auto movePlayer = [&](CInstance* player) {
            game::SetSelfReal(player, game::kVar_x, spot.x);
            game::SetSelfReal(player, game::kVar_y, spot.y);
        };
        scene.place = [&](CInstance* player) {
            movePlayer(player);
            pursuer = RaiderTest_Create(player, 4300, 3700, kRaiderTestMaiden)->id;
        };
        scene.playerStep = [&](CInstance* player, int) { movePlayer(player); };
        scene.afterBegin = [&](CInstance* r, int) {
            if (r->id == pursuer) seen.push_back(RaiderTest_Take(r));
        };
        RaiderTest_Run(game, scene);
        ASSERT_EQ(seen.size(), 11u);
        EXPECT_EQ(seen[9].offland, 10.0);
        EXPECT_TRUE(seen[10].destroyed);
        EXPECT_EQ(seen[0].x, 4300.0); // it never moved
    }
}

TEST(GameRaiderPursuit, PursuersFollowAFreshPathEachStepAndShortPathsEndOnThePlayer) {
    GameHarness game;
    RaiderScene scene;
    scene.steps = 400;
    int walker = -1, overshoot = -1;
    std::vector<double> walkerX, walkerY, overshootX;
    int pathsAt10 = -1, pathsAtEnd = -1;
    scene.place = [&](CInstance* player) {
        walker = RaiderTest_Create(player, 4300, 4069, kRaiderTestHeavy)->id;
        // Same cell as the player, 100 to its left: the path is (start,
        // goal), 100 long. The runner's path motion stops the position at
        // the end before reversing, so 150 pixels of speed end on the goal.
        CInstance* o = RaiderTest_Create(player, kRaiderTestPlayerX - 100, kRaiderTestPlayerY, kRaiderTestHeavy);
        game::SetSelfReal(o, game::kVar_enemy_speed, 150);
        overshoot = o->id;
        for (int i = 0; i < 5; ++i)
            RaiderTest_Create(player, 4150, 3650 + 200 * i, kRaiderTestHeavy);
    };
    scene.afterBegin = [&](CInstance* r, int step) {
        if (step <= 3 && r->id == walker) {
            walkerX.push_back(RaiderTest_Get(r, "x"));
            walkerY.push_back(RaiderTest_Get(r, "y"));
        }
        if (step > 3 && r->id != overshoot) {
            // Held far from the player: a new path every step, never an attack.
            game::SetSelfReal(r, game::kVar_x, 4150);
        }
        if (step > 1 && r->id == overshoot) {
            game::SetSelfReal(r, game::kVar_x, kRaiderTestPlayerX - 100);
            game::SetSelfReal(r, game::kVar_y, kRaiderTestPlayerY);
        }
    };
    scene.afterDraw = [&](CInstance* r, int step) {
        if (step == 1 && r->id == overshoot) overshootX.push_back(RaiderTest_Get(r, "x"));
    };
    scene.playerStep = [&](CInstance*, int step) {
        if (step == 10) pathsAt10 = Path_CountExisting();
        if (step == 399) pathsAtEnd = Path_CountExisting();
    };
    RaiderTest_Run(game, scene);
    // The first leg heads for the centre of a cell of column 17, next toward
    // the player, enemy_speed 4 per step.
    ASSERT_EQ(walkerX.size(), 3u);
    for (size_t i = 1; i < walkerX.size(); ++i) {
        const double moved = std::hypot(walkerX[i] - walkerX[i - 1], walkerY[i] - walkerY[i - 1]);
        EXPECT_NEAR(moved, 4, 1e-3);
        EXPECT_GT(walkerX[i], walkerX[i - 1]);
    }
    ASSERT_EQ(overshootX.size(), 1u);
    EXPECT_NEAR(overshootX[0], kRaiderTestPlayerX, 1e-3);
    EXPECT_GT(pathsAt10, 0);
    EXPECT_EQ(pathsAtEnd, pathsAt10);
}

// --- Kinds -------------------------------------------------------------------------

struct RaiderTest_Pose {
    double sprite, xscale, yscale, angle, squash, step, delay;
};

RaiderTest_Pose RaiderTest_PoseOf(CInstance* r) {
    return {RaiderTest_Get(r, "sprite_index"), RaiderTest_Get(r, "image_xscale"), RaiderTest_Get(r, "image_yscale"),
            RaiderTest_Get(r, "image_angle"),  RaiderTest_Get(r, "squash"),       RaiderTest_Get(r, "step"),
            RaiderTest_Get(r, "step_delay")};
}

TEST(GameRaiderKinds, PosesFollowAttackRecoveryAndThePlayersSide) {
    // attack and recover: what the begin step is made to leave for the
    // kind's step; side: -1 left of the player, 1 right, 0 level with it.
    const struct {
        int object;
        double gap, side, attack, recover;
        double sprite, xscale;
    } rows[] = {
        {kRaiderTestMaiden, 99, -1, 5, 0, 19, -1},  // attack pose keeps the last facing (set below)
        {kRaiderTestMaiden, 100, -1, 5, 0, 15, 1},  // too far: walking, player to the right
        {kRaiderTestMaiden, 200, 1, 0, 0, 15, -1},  // walking, player to the left
        {kRaiderTestMaiden, 200, 1, 0, 3, 14, -1},  // recovering, player to the left
        {kRaiderTestMaiden, 200, -1, 0, 3, 14, 1},  // recovering, player to the right
        {kRaiderTestMaiden, 200, 0, 0, 0, 15, 1},   // level with the player
        {kRaiderTestMage, 99, -1, 5, 0, 38, -1},
        {kRaiderTestMage, 100, 1, 5, 0, 41, -1},
        {kRaiderTestMage, 200, -1, 0, 3, 27, 1},
        {kRaiderTestMage, 200, 1, 0, 3, 27, -1},
        {kRaiderTestHeavy, 99, -1, 5, 3, 24, -1},   // keeps whatever it was given: its own sprite
    };
    GameHarness game;
    RaiderScene scene;
    scene.steps = 2;
    std::map<int, size_t> rowOf;
    std::map<int, std::pair<double, double>> spot;
    std::map<int, RaiderTest_Pose> after;
    scene.place = [&](CInstance* player) {
        for (size_t i = 0; i < std::size(rows); ++i) {
            const auto& row = rows[i];
            CInstance* r = RaiderTest_Still(player, 0, 0, row.object);
            // Facing and tilt first: they shape the box the gap is measured on.
            game::SetSelfReal(r, game::kVar_image_xscale, -1);
            game::SetSelfReal(r, game::kVar_image_angle, -30);
            if (row.side == 0) {
                game::SetSelfReal(r, game::kVar_x, kRaiderTestPlayerX);
                game::SetSelfReal(r, game::kVar_y, kRaiderTestPlayerY - 300);
            } else {
                RaiderTest_PlaceAtGap(r, row.side, row.gap);
            }
            spot[r->id] = {RaiderTest_Get(r, "x"), RaiderTest_Get(r, "y")};
            rowOf[r->id] = i;
        }
    };
    scene.afterBegin = [&](CInstance* r, int) {
        const auto& row = rows[rowOf.at(r->id)];
        // Rows on one spot crowd each other: back to the spot before the pose.
        game::SetSelfReal(r, game::kVar_x, spot[r->id].first);
        game::SetSelfReal(r, game::kVar_y, spot[r->id].second);
        game::SetSelfReal(r, game::kVar_attack_timer, row.attack);
        game::SetSelfReal(r, game::kVar_recover_timer, row.recover);
    };
    // The draw comes after the kind's step.
    scene.afterDraw = [&](CInstance* r, int step) {
        if (step == 1) after[r->id] = RaiderTest_PoseOf(r);
    };
    RaiderTest_Run(game, scene);
    for (const auto& [id, i] : rowOf) {
        SCOPED_TRACE(i);
        const auto& row = rows[i];
        ASSERT_TRUE(after.count(id));
        EXPECT_EQ(after[id].sprite, row.sprite);
        EXPECT_EQ(after[id].xscale, row.xscale);
        const bool attackPose = row.attack != 0 && row.gap < 100 && row.object != kRaiderTestHeavy;
        EXPECT_EQ(after[id].angle, row.object == kRaiderTestHeavy ? -30 : attackPose ? 0 : -30);
    }
}

TEST(GameRaiderKinds, MaidenFootfallsSquashTiltAndStepOnlyNearTheSound) {
    GameHarness game;
    RaiderScene scene;
    scene.steps = 42;
    int near = -1, far = -1, edge = -1;
    std::map<int, std::vector<RaiderTest_Pose>> poses;
    // A walking maiden 639 and 640 pixels out, measured as the footfall
    // measures them: walking sprite, facing the player, upright. Each stands
    // on a land marker of its own beyond the island's edge.
    auto walkerAt = [](CInstance* player, double side, double gap) {
        CInstance* m = RaiderTest_Still(player, 0, 0, kRaiderTestMaiden);
        game::SetSelfReal(m, game::kVar_sprite_index, 15);
        game::SetSelfReal(m, game::kVar_image_xscale, -side);
        RaiderTest_PlaceAtGap(m, side, gap);
        return m;
    };
    scene.place = [&](CInstance* player) {
        near = RaiderTest_Still(player, 4300, 3700, kRaiderTestMaiden)->id;
        RaiderTest_Create(player, 3840, 3840, kRaiderTestWalkable);
        RaiderTest_Create(player, 5376, 3840, kRaiderTestWalkable);
        far = walkerAt(player, -1, 640)->id;
        edge = walkerAt(player, 1, 639)->id;
    };
    std::map<int, std::vector<double>> firstFootfallSounds;
    scene.afterDraw = [&](CInstance* r, int step) {
        poses[r->id].push_back(RaiderTest_PoseOf(r));
        if (step == 20) firstFootfallSounds[r->id] = RaiderSpy_SoundsOf(r->id);
    };
    RaiderTest_Run(game, scene);
    for (int id : {near, far, edge}) {
        SCOPED_TRACE(id == near ? "near" : id == far ? "640 out" : "639 out");
        const auto& p = poses[id];
        ASSERT_EQ(p.size(), 42u);
        for (size_t i = 0; i < 19; ++i) {
            EXPECT_EQ(p[i].delay, 19.0 - double(i));
            EXPECT_EQ(p[i].step, 0.0);
            EXPECT_EQ(p[i].yscale, 1.0);
        }
        // The 20th walking step is the first footfall.
        EXPECT_EQ(p[19].delay, 20.0);
        EXPECT_EQ(p[19].step, 1.0);
        EXPECT_EQ(p[19].angle, -30.0);
        EXPECT_NEAR(p[19].squash, 0.7, 1e-9);
        const double yscales[] = {0.7, 0.74, 0.776, 0.8084};
        for (size_t i = 0; i < std::size(yscales); ++i)
            EXPECT_NEAR(p[20 + i].yscale, yscales[i], 1e-6);
        EXPECT_LT(p[33].yscale, 1.0);
        EXPECT_EQ(p[34].yscale, 1.0); // the 15th step after the footfall
        // The next footfall sets it upright.
        EXPECT_EQ(p[39].step, 0.0);
        EXPECT_EQ(p[39].angle, 0.0);
        EXPECT_EQ(p[39].sprite, 15.0);
    }
    EXPECT_EQ(RaiderSpy_SoundsOf(near), (std::vector<double>{5, 5}));
    // (At the second footfall the tilt has widened the box: only the first
    // is measured upright.)
    EXPECT_EQ(firstFootfallSounds[edge], std::vector<double>{5});
    EXPECT_TRUE(firstFootfallSounds[far].empty());
}

} // namespace
