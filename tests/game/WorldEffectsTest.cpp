// The short-lived effects of the play room: sparks and blood slide and fade,
// sleep and heal marks rise and end after their life, the ring grows and
// goes. Each effect is placed from the player's step and watched through
// probes behind its own step.

#include "GameHarness.h"
#include "GameTestRecorders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/value/ValueConversion.h"
#include "module/GameFunctions.h"
#include "support/GameNumbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using gameharness::GameHarness;

// Runs the game into the play room; place(player) runs in the player's first
// step there, and the game ends after `steps` more player steps.
void EffectsTest_Run(GameHarness& game, int steps, const std::function<void(CInstance*)>& place) {
    game.frames = steps + 40;
    game.seed = 11;
    int k = 0;
    GameTest_LeaveTitle(game);
    game.Hang("qvl_Object_obj_Player_Step_0", [&](CInstance* self) {
        ++k;
        if (k == 1) place(self);
        if (k == steps + 1) GameHarness::Call("game_end", self, {});
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    EXPECT_EQ(k, steps + 1) << "the play room's steps ran out";
    EXPECT_EQ(game.Console().find("ERROR"), std::string::npos) << game.Console();
}

CInstance* EffectsTest_Create(CInstance* self, double x, double y, int object) {
    return GameTest_Create(self, x, y, "Particles", object);
}

double EffectsTest_Get(CInstance* self, const char* name) {
    return GameTest_Get(self, name);
}

// What a probe saw after each step of one instance.
struct EffectsTest_Track {
    std::vector<double> x, y, alpha, angle;
};

TEST(GameWorldEffects, SparksAndBloodSlideToRestAndFade) {
    const struct {
        const char* step;
        int object;
    } kinds[] = {{"qvl_Object_obj_part_spark_Step_0", 16}, {"qvl_Object_obj_part_blood_Step_0", 22}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.step);
        GameHarness game;
        std::map<CInstance*, EffectsTest_Track> tracks;
        std::map<CInstance*, double> rotsp;
        CInstance* launched = nullptr;
        game.Hang(kind.step, [&](CInstance* self) {
            EffectsTest_Track& t = tracks[self];
            t.x.push_back(EffectsTest_Get(self, "x"));
            t.y.push_back(EffectsTest_Get(self, "y"));
            t.alpha.push_back(EffectsTest_Get(self, "image_alpha"));
            t.angle.push_back(EffectsTest_Get(self, "image_angle"));
        });
        EffectsTest_Run(game, 160, [&](CInstance* player) {
            launched = EffectsTest_Create(player, 1000, 1000, kind.object);
            game::SetSelfReal(launched, game::kVar_hsp, 18);
            for (int i = 0; i < 12; ++i) {
                CInstance* p = EffectsTest_Create(player, 2000 + 10 * i, 1000, kind.object);
                rotsp[p] = EffectsTest_Get(p, "rotsp");
                EXPECT_EQ(EffectsTest_Get(p, "image_alpha"), 1.0);
                EXPECT_EQ(EffectsTest_Get(p, "hsp"), 0.0);
            }
        });
        ASSERT_GE(tracks[launched].x.size(), 150u);
        const EffectsTest_Track& l = tracks[launched];
        EXPECT_NEAR(l.x[0] - 1000, 16.2, 1e-3);
        EXPECT_NEAR(l.x[1] - 1000, 30.78, 1e-3);
        for (double x : l.x)
            EXPECT_LE(x - 1000, 162.0 + 1e-3);
        EXPECT_NEAR(l.x.back() - 1000, 162.0, 0.05);
        for (const auto& [p, spin] : rotsp) {
            const EffectsTest_Track& t = tracks[p];
            ASSERT_GE(t.alpha.size(), 100u);
            EXPECT_GE(spin, 1.0);
            EXPECT_LT(spin, 8.0);
            // Unlaunched: it stays put, spins by its own fixed rate, fades.
            EXPECT_EQ(t.y.back(), 1000.0);
            EXPECT_NEAR(t.angle[99], 100 * spin, 1e-2);
            size_t faded = 0;
            while (faded < t.alpha.size() && t.alpha[faded] > 0)
                ++faded;
            EXPECT_GE(faded + 1, 25u);
            EXPECT_LE(faded + 1, 100u);
            // Faded, it is still there and still stepping.
            EXPECT_EQ(t.alpha.size(), l.alpha.size());
        }
    }
}

TEST(GameWorldEffects, SleepMarksLiveTheirLifeAndRise) {
    GameHarness game;
    std::map<CInstance*, EffectsTest_Track> tracks;
    std::map<CInstance*, double> life, ysp, startY, pace;
    game.Hang("qvl_Object_obj_part_sleep_Step_0", [&](CInstance* self) {
        // The sleeping player lets marks of its own rise now and then.
        if (!life.count(self)) return;
        tracks[self].x.push_back(EffectsTest_Get(self, "x"));
        tracks[self].y.push_back(EffectsTest_Get(self, "y"));
        tracks[self].alpha.push_back(EffectsTest_Get(self, "image_alpha"));
        tracks[self].angle.push_back(EffectsTest_Get(self, "wave")); // its sway phase
    });
    EffectsTest_Run(game, 230, [&](CInstance* player) {
        for (double l : {50.0, 200.0, -1.0}) {
            CInstance* p = EffectsTest_Create(player, 1000, 1000, 17);
            EXPECT_EQ(EffectsTest_Get(p, "image_alpha"), 0.0);
            if (l > 0) game::SetSelfReal(p, game::kVar_life, l);
            life[p] = EffectsTest_Get(p, "life");
            ysp[p] = EffectsTest_Get(p, "ysp");
            pace[p] = EffectsTest_Get(p, "wave_pace");
            startY[p] = 1000;
        }
    });
    ASSERT_EQ(tracks.size(), 3u);
    for (auto& [p, t] : tracks) {
        SCOPED_TRACE(life[p]);
        EXPECT_GE(life[p], 50.0);
        EXPECT_LE(life[p], 200.0);
        EXPECT_EQ(double(t.y.size()), life[p]);
        // The destroying step still rises.
        EXPECT_NEAR(startY[p] - t.y.back(), life[p] * ysp[p], 0.05);
        EXPECT_NEAR(t.angle.back(), life[p] * pace[p], 1e-9);
        for (double x : t.x)
            EXPECT_EQ(x, 1000.0);
        EXPECT_GT(t.alpha.front(), 0.015);
        EXPECT_LT(std::fabs(t.alpha.back()), 1e-6);
    }
}

// The sleep marks' drawings, seen through a stand-in draw_sprite_ext that
// records its arguments with what the drawing instance held at that moment,
// and passes the call on.
struct EffectsDraw_Sprite {
    CInstance* self;
    std::vector<double> args;
    double x, y, wave, alpha; // the instance's own, as the draw event saw them
};
std::vector<EffectsDraw_Sprite> g_effectsSprites;
std::set<CInstance*> g_effectsMarks; // whose drawings are recorded
BuiltinRoutine g_effectsRealSprite = nullptr;

void EffectsDraw_RecordSprite(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (g_effectsMarks.count(self)) {
        EffectsDraw_Sprite drawn{self,
                                 {},
                                 EffectsTest_Get(self, "x"),
                                 EffectsTest_Get(self, "y"),
                                 EffectsTest_Get(self, "wave"),
                                 EffectsTest_Get(self, "image_alpha")};
        for (int i = 0; i < argc; ++i)
            drawn.args.push_back(RValue_ToReal(&args[i]));
        g_effectsSprites.push_back(drawn);
    }
    g_effectsRealSprite(result, self, other, argc, args);
}

// Each draw of a sleep mark is sprite 37, frame 0, unscaled, unturned and
// untinted, with the mark's alpha, at its y and at x + sin(wave) * 10: never
// more than 10 pixels to either side, and over a long life the full 10.
TEST(GameWorldEffects, SleepMarksSwayWhereTheyAreDrawn) {
    GameHarness game;
    g_effectsSprites.clear();
    g_effectsMarks.clear();
    std::vector<CInstance*> marks;
    EffectsTest_Run(game, 210, [&](CInstance* player) {
        GameTest_Intercept(game::kFn_draw_sprite_ext, "draw_sprite_ext", "effects_test_draw_sprite_ext",
                           EffectsDraw_RecordSprite, &g_effectsRealSprite);
        for (double l : {60.0, 200.0}) {
            CInstance* p = EffectsTest_Create(player, 1000.5, 900, 17);
            game::SetSelfReal(p, game::kVar_life, l);
            marks.push_back(p);
            g_effectsMarks.insert(p);
        }
    });
    for (CInstance* mark : marks) {
        std::vector<const EffectsDraw_Sprite*> mine;
        for (const EffectsDraw_Sprite& d : g_effectsSprites)
            if (d.self == mark) mine.push_back(&d);
        const double life = mark == marks[0] ? 60 : 200;
        SCOPED_TRACE(life);
        // Drawn once in the frame it was made (before its first step) and
        // after each step but the destroying one.
        ASSERT_EQ(double(mine.size()), life);
        EXPECT_EQ(mine.front()->alpha, 0.0) << "seen before its first step";
        double widest = 0;
        for (size_t i = 0; i < mine.size(); ++i) {
            const EffectsDraw_Sprite& d = *mine[i];
            SCOPED_TRACE(i);
            ASSERT_EQ(d.args.size(), 9u);
            EXPECT_EQ(d.args[0], 37.0);
            EXPECT_EQ(d.args[1], 0.0);
            EXPECT_NEAR(d.args[2], d.x + std::sin(d.wave) * 10, 1e-9);
            EXPECT_LE(std::fabs(d.args[2] - d.x), 10.0);
            EXPECT_EQ(d.x, 1000.5);
            EXPECT_EQ(d.args[3], d.y);
            EXPECT_EQ(d.args[4], 1.0);
            EXPECT_EQ(d.args[5], 1.0);
            EXPECT_EQ(d.args[6], 0.0);
            EXPECT_EQ(d.args[7], double(0xFFFFFF));
            EXPECT_EQ(d.args[8], d.alpha);
            widest = std::max(widest, std::fabs(d.args[2] - d.x));
        }
        if (life == 200) {
            EXPECT_GT(widest, 9.9);
        }
    }
}

TEST(GameWorldEffects, HealMarksWaitTheirDelayFirst) {
    const double delays[] = {0, 1, 60};
    const size_t firstFade[] = {1, 1, 60};
    GameHarness game;
    std::map<CInstance*, EffectsTest_Track> tracks;
    std::vector<CInstance*> made;
    game.Hang("qvl_Object_obj_part_heal_Step_0", [&](CInstance* self) {
        tracks[self].y.push_back(EffectsTest_Get(self, "y"));
        tracks[self].alpha.push_back(EffectsTest_Get(self, "image_alpha"));
    });
    EffectsTest_Run(game, 130, [&](CInstance* player) {
        for (double d : delays) {
            CInstance* p = EffectsTest_Create(player, 1000, 1000, 19);
            const double drawn = EffectsTest_Get(p, "delay");
            EXPECT_GE(drawn, 0.0);
            EXPECT_LE(drawn, 60.0);
            game::SetSelfReal(p, game::kVar_delay, d);
            game::SetSelfReal(p, game::kVar_life, 50);
            made.push_back(p);
        }
    });
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(delays[i]);
        const EffectsTest_Track& t = tracks[made[i]];
        size_t first = 0;
        while (first < t.alpha.size() && t.alpha[first] == 0)
            ++first;
        EXPECT_EQ(first + 1, firstFade[i]);
        // While waiting it neither moves nor shows.
        for (size_t s = 0; s + 1 < firstFade[i]; ++s)
            EXPECT_EQ(t.y[s], 1000.0);
        // It lives max(d, 1) + life - 1 steps.
        EXPECT_EQ(t.alpha.size(), firstFade[i] + 50 - 1);
    }
}

// The ring's discs, seen through a stand-in draw_circle that records the
// centre and radius and passes the call on.
struct EffectsDraw_Circle {
    double x, y, radius;
    bool outline;
    double alpha; // the draw alpha the circle is drawn with
};
std::vector<EffectsDraw_Circle> g_effectsCircles;
BuiltinRoutine g_effectsRealCircle = nullptr;

void EffectsDraw_Record(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc >= 4) {
        int id = -1, count = 0;
        const char* name = nullptr;
        BuiltinRoutine getAlpha = nullptr;
        RValue alpha = game::Undefined();
        if (Code_Function_Find("draw_get_alpha", &id)) {
            Code_Function_GetArguments(id, &name, &getAlpha, &count);
            getAlpha(&alpha, self, other, 0, nullptr);
        }
        g_effectsCircles.push_back({RValue_ToReal(&args[0]), RValue_ToReal(&args[1]), RValue_ToReal(&args[2]),
                                    RValue_ToBool(&args[3]), RValue_ToReal(&alpha)});
        alpha.Free();
    }
    g_effectsRealCircle(result, self, other, argc, args);
}

void EffectsDraw_HookCircle() {
    int id = -1, mine = -1, count = 0;
    const char* name = nullptr;
    ASSERT_TRUE(Code_Function_Find("draw_circle", &id));
    Code_Function_GetArguments(id, &name, &g_effectsRealCircle, &count);
    if (!Code_Function_Find("effects_test_draw_circle", &mine)) {
        ASSERT_TRUE(Builtin_RegisterRow({"effects_test_draw_circle", EffectsDraw_Record, count}));
        ASSERT_TRUE(Code_Function_Find("effects_test_draw_circle", &mine));
    }
    game::FunctionNames()[game::kFn_draw_circle].id = mine;
}

// A landing's ring (alpha 4, pow 3) lives 800 steps, but is drawn as thin
// outlines that are faint from the start and gone long before it is wide:
// no white sheet over the ground for seconds.
TEST(GameWorldEffects, LandingRingIsAThinBriefOutline) {
    GameHarness game;
    g_effectsCircles.clear();
    std::vector<std::vector<EffectsDraw_Circle>> byFrame;
    CInstance* ring = nullptr;
    game.Hang("qvl_Object_obj_blap_Draw_0", [&](CInstance* self) {
        if (self != ring) return;
        std::vector<EffectsDraw_Circle> mine;
        for (const EffectsDraw_Circle& c : g_effectsCircles)
            if (c.x == 1000 && c.y == 1000) mine.push_back(c);
        byFrame.push_back(mine);
        g_effectsCircles.clear();
    });
    EffectsTest_Run(game, 200, [&](CInstance* player) {
        EffectsDraw_HookCircle();
        ring = EffectsTest_Create(player, 1000, 1000, 7);
        game::SetSelfReal(ring, game::kVar_alpha, EffectsTest_Get(ring, "alpha") + 2);
        game::SetSelfReal(ring, game::kVar_pow, 3);
    });
    ASSERT_GE(byFrame.size(), 200u);
    for (size_t frame = 0; frame < byFrame.size(); ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(byFrame[frame].size(), 10u);
        for (const EffectsDraw_Circle& c : byFrame[frame]) {
            EXPECT_TRUE(c.outline) << "a filled disc";
            EXPECT_LE(c.alpha, 0.3);
            // Two seconds in, nothing of it shows any more.
            if (frame >= 120) {
                EXPECT_EQ(c.alpha, 0.0);
            }
        }
    }
    // It is seen at first.
    EXPECT_GT(byFrame[0][0].alpha, 0.2);
    EXPECT_GT(byFrame[30][0].alpha, 0.1);
}

TEST(GameWorldEffects, RingDiscsFollowTheirWidths) {
    GameHarness game;
    g_effectsCircles.clear();
    std::vector<double> widths;
    std::vector<std::vector<double>> radiiByStep; // radii drawn after each player step
    CInstance* ring = nullptr;
    game.Hang("qvl_Object_obj_blap_Draw_0", [&](CInstance* self) {
        if (self != ring) return;
        std::vector<double> radii;
        for (const EffectsDraw_Circle& c : g_effectsCircles)
            if (c.x == 1000 && c.y == 1000) radii.push_back(c.radius);
        radiiByStep.push_back(radii);
        g_effectsCircles.clear();
    });
    EffectsTest_Run(game, 3, [&](CInstance* player) {
        EffectsDraw_HookCircle();
        ring = EffectsTest_Create(player, 1000, 1000, 7);
        for (int i = 0; i < 10; ++i) {
            RValue w = game::Undefined();
            game::GetSelfAt(ring, game::kVar_width, i, &w);
            widths.push_back(game::ToReal(w));
            w.Free();
        }
    });
    ASSERT_GE(radiiByStep.size(), 2u);
    ASSERT_EQ(widths.size(), 10u);
    // Each drawn frame shows ten discs of radius width[i] * pow + 1, with pow
    // 0.05 more after every step of the ring; the frame it is created in
    // comes before its first step, so its discs have radius 1.
    for (size_t frame = 0; frame < radiiByStep.size(); ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(radiiByStep[frame].size(), 10u);
        const double pow = 0.05 * double(frame);
        for (size_t i = 0; i < 10; ++i)
            EXPECT_NEAR(radiiByStep[frame][i], widths[i] * pow + 1, 1e-9);
    }
}

TEST(GameWorldEffects, RingGrowsAndGoesAfter400Steps) {
    GameHarness game;
    std::map<CInstance*, int> steps;
    std::map<CInstance*, std::vector<double>> widths;
    CInstance* plain = nullptr;
    CInstance* raft = nullptr;
    double powAfterFirst = -1;
    game.Hang("qvl_Object_obj_blap_Step_0", [&](CInstance* self) {
        if (++steps[self] == 1 && self == plain) powAfterFirst = EffectsTest_Get(self, "pow");
    });
    EffectsTest_Run(game, 820, [&](CInstance* player) {
        plain = EffectsTest_Create(player, 1000, 1000, 7);
        raft = EffectsTest_Create(player, 1128, 1128, 7);
        // What the raft does to its ring: stronger, larger, twice as long.
        game::SetSelfReal(raft, game::kVar_alpha, EffectsTest_Get(raft, "alpha") + 2);
        game::SetSelfReal(raft, game::kVar_pow, 3);
        for (CInstance* ring : {plain, raft})
            for (int i = 0; i < 10; ++i) {
                RValue w = game::Undefined();
                game::GetSelfAt(ring, game::kVar_width, i, &w);
                widths[ring].push_back(game::ToReal(w));
                w.Free();
            }
    });
    EXPECT_EQ(steps[plain], 400);
    EXPECT_EQ(steps[raft], 800);
    EXPECT_NEAR(powAfterFirst, 0.05, 1e-12);
    for (auto& [ring, w] : widths) {
        ASSERT_EQ(w.size(), 10u);
        for (double f : w) {
            EXPECT_EQ(f, std::floor(f));
            EXPECT_GE(f, 1.0);
            EXPECT_LE(f, 10.0);
        }
    }
}

} // namespace
