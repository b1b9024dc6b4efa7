// The thrown weapon: its defaults, its flight and spin, and the three ways it
// ends (lifetime, pierce used up, the game over), each in its own next step.

#include "RaftTestSupport.h"
#include "world/room/RoomRun.h"

#include <cmath>
#include <map>
#include <memory>

namespace {

using rafttest::GameHarness;

// The object index used both to create weapons and to search for them.
constexpr int kProjectileObject = 2;

// The three lists grow together with steps: entry s holds the state after step s + 1.
struct ProjectileLife {
    int steps = 0;                 // step events it had
    std::vector<double> x, y, angle; // after each
};

// Counts every weapon's step events by id.
void ProjectileTest_Track(GameHarness& game, std::map<double, ProjectileLife>& lives) {
    game.Hang("qvl_Object_obj_projectile_Step_0", [&lives](CInstance* self) {
        // Keyed by id, not by pointer, so the record can still be read when the weapon is gone.
        // The first step of a weapon makes its entry. The map is held by reference and must stay
        // alive while weapons step.
        ProjectileLife& l = lives[self->id];
        ++l.steps;
        l.x.push_back(rafttest::Get(self, "x"));
        l.y.push_back(rafttest::Get(self, "y"));
        l.angle.push_back(rafttest::Get(self, "image_angle"));
    });
}

CInstance* ProjectileTest_Make(CInstance* self, double x, double y) {
    return rafttest::Create(self, x, y, "Instances_1", kProjectileObject);
}

TEST(GameProjectile, NewWeaponHoldsTheDefaults) {
    GameHarness game;
    std::vector<double> got;
    rafttest::Run(game, 20, [&](CInstance* self, int) {
        rafttest::InstallRaidGlobals(self);
        CInstance* w = ProjectileTest_Make(self, 1000, 1000);
        for (const char* name : {"evil", "move_angle", "move_speed", "projectile_damage", "timer", "spin", "pierce"})
            got.push_back(rafttest::Get(w, name));
        // The run ends in the call that made the weapon, so the values were read before it had a
        // step of its own; a single step would already have raised timer to 1.
        return false;
    });
    // The values stand in the order of the names above. Pierce has to start at 1, because a weapon
    // with less than that ends in its first step.
    EXPECT_EQ(got, (std::vector<double>{0, 0, 0, 0, 0, 0, 1}));
}

TEST(GameProjectile, EndsWhenItsTimerPassesFiveHundred) {
    struct LifeCase {
        const char* name;
        double timer, pierce, end;
        int steps; // step events before it is gone
    };
    // A step adds 1 to the timer and ends the weapon once it is above 500: from 494 the seventh
    // step reaches 501, and from 499 the first step reaches 500 and is survived. Pierce ends it
    // when below 1 by more than a small tolerance: 0.999995 is short by 0.000005 and flies on,
    // 0.99998 is short by 0.00002 and ends at once.
    const LifeCase cases[] = {
        {"all defaults", 0, 1, 0, 501},
        {"short strike", 494, 1, 0, 7},
        {"raider strike", 496, 1, 0, 5},
        {"exactly 500 survives a step", 499, 1, 0, 2},
        {"already at 500", 500, 1, 0, 1},
        {"pierce 0 flies one more step", 0, 0, 0, 1},
        {"pierce 1 left keeps flying", 496, 1, 0, 5},
        {"pierce within the epsilon of 1", 496, 0.999995, 0, 5},
        {"pierce below by more", 496, 0.99998, 0, 1},
        {"two ends at once, destroyed once", 500, 0, 0, 1},
        {"three ends at once, destroyed once", 500, 0, 1, 1},
    };
    // The step event is fired directly, as many times as it takes, all in one
    // frame: what ends the weapon is the event's own doing. Each destroy that
    // takes place queues the weapon for removal: once, however many of its
    // tests end it in that step.
    GameHarness game;
    std::vector<int> steps, destroys;
    rafttest::Run(game, 20, [&](CInstance* self, int) {
        rafttest::InstallRaidGlobals(self);
        for (const LifeCase& c : cases) {
            // Set for each case before its weapon is made, since the value would otherwise carry
            // over from the case before.
            game::SetGlobalReal(game::kVar_End, c.end);
            CInstance* w = ProjectileTest_Make(self, 600, 600);
            rafttest::Set(w, game::kVar_timer, c.timer);
            rafttest::Set(w, game::kVar_pierce, c.pierce);
            // Weapons of earlier cases are still queued in this same frame, so the difference is
            // compared and not the count itself.
            const int pendingBefore = Room_PendingDestroyCount();
            int n = 0;
            // The limit lies above the longest case, 501 steps, so a weapon that never ends fails
            // the comparison instead of hanging the test.
            while (n < 600 && rafttest::Exists(self, w->id)) {
                rafttest::Fire(qvl_Object_obj_projectile_Step_0, w, w);
                ++n;
            }
            steps.push_back(n);
            destroys.push_back(Room_PendingDestroyCount() - pendingBefore);
        }
        // The last case left End at 1; the game goes back to not being over before the run closes.
        game::SetGlobalReal(game::kVar_End, 0);
        return false;
    });
    ASSERT_EQ(steps.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(steps[i], cases[i].steps) << cases[i].name;
        EXPECT_EQ(destroys[i], 1) << cases[i].name;
    }
}

TEST(GameProjectile, GameOverEndsEveryWeaponInItsNextStep) {
    GameHarness game;
    std::map<double, ProjectileLife> lives;
    std::vector<double> ids;
    std::vector<bool> gone;
    ProjectileTest_Track(game, lives);
    rafttest::Run(game, 30, [&](CInstance* self, int k) {
        if (k == 1) {
            rafttest::InstallRaidGlobals(self);
            // With timers of at most 400 and pierces of at least 1, neither of the other two ends
            // can come within these few steps, so a weapon that is gone was ended by End.
            const double timers[] = {0, 200, 400};
            const double pierces[] = {1, 99, 5};
            for (int i = 0; i < 3; ++i) {
                CInstance* w = ProjectileTest_Make(self, 700 + 100 * i, 700);
                rafttest::Set(w, game::kVar_timer, timers[i]);
                rafttest::Set(w, game::kVar_pierce, pierces[i]);
                ids.push_back(w->id);
            }
            return true;
        }
        if (k == 4) {
            // Within the epsilon of 1 counts as over.
            game::SetGlobalReal(game::kVar_End, 1.000001);
            return true;
        }
        // Waits past the step after End was set, so each weapon has had its own step event by the
        // time it is looked for.
        if (k < 7) return true;
        for (double id : ids)
            gone.push_back(!rafttest::Exists(self, id));
        return false;
    });
    ASSERT_EQ(gone.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(gone[i]);
        // Three steps before the end was set (its own step may come before or
        // after the player's in that frame), then exactly one.
        EXPECT_GE(lives[ids[i]].steps, 3);
        EXPECT_LE(lives[ids[i]].steps, 4);
    }
    // All three saw the end in the same frame.
    EXPECT_EQ(lives[ids[0]].steps, lives[ids[1]].steps);
    EXPECT_EQ(lives[ids[1]].steps, lives[ids[2]].steps);
}

TEST(GameProjectile, FliesAlongItsAngleAndSpinsOnlyWhenTrue) {
    struct FlightCase {
        const char* name;
        double speed, angle, spin;
        double turn; // image_angle change per step
    };
    // The turn is a fixed 15 degrees per step or nothing. Spin counts as true above one half: 0.5
    // does not turn the weapon, 0.6 does, and by the full 15 rather than a share of it.
    const FlightCase cases[] = {
        {"right", 10, 0, 0, 0},       {"up the screen", 25, 90, 1, 15}, {"down-left", 12, 225, 0.5, 0},
        {"spin just true", 6, 30, 0.6, 15}, {"standing", 0, 45, 0, 0},
    };
    constexpr double kStartX = 2000, kStartY = 2000;
    GameHarness game;
    std::map<double, ProjectileLife> lives;
    std::vector<double> ids;
    ProjectileTest_Track(game, lives);
    rafttest::Run(game, 20, [&](CInstance* self, int k) {
        if (k == 1) {
            rafttest::InstallRaidGlobals(self);
            for (size_t i = 0; i < std::size(cases); ++i) {
                // A row of its own for each case, 1000 apart; the expected y below adds the same
                // offset.
                CInstance* w = ProjectileTest_Make(self, kStartX, kStartY + 1000 * double(i));
                rafttest::Set(w, game::kVar_move_speed, cases[i].speed);
                rafttest::Set(w, game::kVar_move_angle, cases[i].angle);
                rafttest::Set(w, game::kVar_spin, cases[i].spin);
                // Starts at 10 and not 0, which shows that the turn is added to the angle already
                // there and that a weapon without spin keeps it, whatever its move_angle.
                rafttest::Set(w, game::kVar_image_angle, 10);
                ids.push_back(w->id);
            }
            return true;
        }
        return k < 6;
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const ProjectileLife& l = lives[ids[i]];
        // The loop below reads entries 0 to 3, so four recorded steps must exist first.
        ASSERT_GE(l.steps, 4);
        const double rad = cases[i].angle * M_PI / 180;
        for (int s = 0; s < 4; ++s) {
            const double n = s + 1;
            // y grows downwards; positions are kept in single precision.
            EXPECT_NEAR(l.x[size_t(s)], kStartX + n * cases[i].speed * std::cos(rad), 1e-2);
            // Minus, because an angle of 90 points up the screen, where y is smaller. The second
            // case starts at y = 3000 with speed 25: after four steps it is at 2900 and its
            // image_angle is 10 + 4 * 15 = 70.
            EXPECT_NEAR(l.y[size_t(s)], kStartY + 1000 * double(i) - n * cases[i].speed * std::sin(rad), 1e-2);
            EXPECT_EQ(l.angle[size_t(s)], 10 + n * cases[i].turn);
        }
    }
}

// Kept outside the test because the replacement below is a plain function and cannot capture
// locals. The counts would last from one run to the next, so the test clears them first.
std::map<double, int> g_projectileSelfDraws;
BuiltinRoutine g_projectileRealDrawSelf = nullptr;

// Counts the draw under the weapon's id, then passes the call on unchanged, so the weapon is still
// really drawn.
void ProjectileTest_DrawSelf(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    ++g_projectileSelfDraws[self->id];
    g_projectileRealDrawSelf(result, self, other, argc, args);
}

TEST(GameProjectile, InvisibleWeaponIsStillDrawnAndStillFound) {
    GameHarness game;
    double hidden = -1, shown = -1, found = -1;
    int hiddenEvents = 0;
    g_projectileSelfDraws.clear();
    std::unique_ptr<rafttest::Intercept> intercept;
    game.Hang("qvl_Object_obj_projectile_Draw_0", [&](CInstance* self) {
        if (self->id == hidden) ++hiddenEvents;
    });
    rafttest::Run(game, 20, [&](CInstance* self, int k) {
        if (k == 1) {
            // Put in place before the two weapons are made, so that none of their draws goes
            // uncounted.
            intercept = std::make_unique<rafttest::Intercept>(game::kFn_draw_self, "draw_self",
                                                              "projectile_test_draw_self", ProjectileTest_DrawSelf,
                                                              &g_projectileRealDrawSelf);
            rafttest::InstallRaidGlobals(self);
            CInstance* a = ProjectileTest_Make(self, 4500, 3900);
            rafttest::Set(a, game::kVar_image_alpha, 0);
            hidden = a->id;
            shown = ProjectileTest_Make(self, 4700, 3900)->id;
            return true;
        }
        // The weapon has its default speed of 0 and is still where it was made. The visible one
        // stands 200 to the right, so a hit here has to be the hidden one.
        if (k == 2)
            found = GameHarness::CallNumber("instance_position", self,
                                            {rafttest::Real(4500), rafttest::Real(3900), rafttest::Real(kProjectileObject)});
        return k < 4;
    });
    intercept.reset();
    // Without this the two comparisons below would also pass if nothing had been drawn, as 0 equal
    // to 0.
    EXPECT_GE(hiddenEvents, 2);
    // Once per draw event, whatever its alpha.
    EXPECT_EQ(g_projectileSelfDraws[hidden], hiddenEvents);
    // Both weapons were made in the same call, so they have had the same number of draw events.
    EXPECT_EQ(g_projectileSelfDraws[shown], hiddenEvents);
    EXPECT_EQ(found, hidden);
}

TEST(GameProjectile, BadValuesAreReportedAtTheirLine) {
    struct BadCase {
        const char* name;
        int variable;
        // A function and not a ready value, because the array is made with an instance of the
        // running game, which does not exist yet when the table is built.
        std::function<RValue(CInstance*)> value;
        const char* message; // contained in the error's message
        const char* frame;   // "" for no error
        rafttest::EventBody event = qvl_Object_obj_projectile_Step_0;
    };
    const BadCase cases[] = {
        {"speed as words", game::kVar_move_speed, [](CInstance*) { return game::Str("fast"); }, "fast",
         "qvl_Object_obj_projectile_Step_0 (line 5)"},
        {"spin as words", game::kVar_spin, [](CInstance*) { return game::Str("maybe"); }, "maybe",
         "qvl_Object_obj_projectile_Step_0 (line 8)"},
        {"timer as an array", game::kVar_timer,
         [](CInstance* p) { return rafttest::NewArray(p, std::vector<double>{1}); }, "++",
         "qvl_Object_obj_projectile_Step_0 (line 12)"},
        {"timer as a number text", game::kVar_timer, [](CInstance*) { return game::Str("41"); }, "", ""},
        {"drawn with a sprite that names none", game::kVar_sprite_index, [](CInstance*) { return game::Num(999); },
         "Trying to draw non-existing sprite.", "qvl_Object_obj_projectile_Draw_0 (line 4)",
         qvl_Object_obj_projectile_Draw_0},
    };
    GameHarness game;
    std::vector<rafttest::RaisedError> errors;
    double textTimerAfter = -1;
    rafttest::Run(game, 20, [&](CInstance* self, int) {
        rafttest::InstallRaidGlobals(self);
        for (const BadCase& c : cases) {
            CInstance* w = ProjectileTest_Make(self, 900, 900);
            RValue v = c.value(self);
            game::SetSelf(w, c.variable, &v);
            v.Free();
            // One entry per case even when nothing is raised, which keeps errors lined up with the
            // cases.
            errors.push_back(
                rafttest::ErrorOf(self, [&] { rafttest::Fire(c.event, w, w); }));
            // An empty frame marks the case without an error. Its timer has to be read here,
            // before the weapon is destroyed.
            if (c.frame[0] == 0) textTimerAfter = rafttest::Get(w, "timer");
            // Out of the game before it is drawn or steps with its spoilt value.
            GameHarness::Call("instance_destroy", w, {});
        }
        return false;
    });
    ASSERT_EQ(errors.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // For the case without an error this is the check that counts, since an empty message is
        // found in any text.
        EXPECT_EQ(errors[i].frame, cases[i].frame);
        EXPECT_NE(errors[i].message.find(cases[i].message), std::string::npos) << errors[i].message;
    }
    // A number text counts up as the number it reads as.
    EXPECT_EQ(textTimerAfter, 42.0);
}

} // namespace
