// The player's random draws: the run has one generator, so which built-in
// draws and in what order decides every later draw. Each case seeds the
// generator, replays the draws in the order the events make them, seeds it
// again, fires the event and compares what it made with the replay.

#include "PlayerFrameTest.h"
#include "PlayerStepTest.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace playerstep {
namespace {

// Compares two lists of numbers made from the same seed, one by calling the built-in draws
// directly and one by firing the player's event. A DrawCase holds setup, replay and fire, and the
// run calls them in that order for each seed within one step of the game. Setup leaves the
// player's place and the older instances in shared locals, from which fire tells what the event
// made. The pairs are kept as Seen entries and compared after the run. The last test checks the
// sound call of the typing text in a similar run.
constexpr int kDrawsProjectile = 2;
constexpr int kDrawsItem = 12;
constexpr int kDrawsSleep = 17;
constexpr int kDrawsHeal = 19;
constexpr int kDrawsBlood = 22;

// args must hold one or two numbers: an empty list has no values[0] to read, and a third number
// would be dropped.
double Draws_Call(CInstance* self, const char* name, std::initializer_list<double> args) {
    std::vector<RValue> values;
    for (double a : args)
        values.push_back(GameHarness::Real(a));
    if (values.size() == 1) return GameHarness::CallNumber(name, self, {values[0]});
    return GameHarness::CallNumber(name, self, {values[0], values[1]});
}

// Called with the same seed before the replay and before the event, so both begin at the same
// point of the sequence.
void Draws_Seed(CInstance* self, int seed) {
    GameHarness::Call("random_set_seed", self, {GameHarness::Real(seed)});
}

// A coconut's flight replayed: irandom(360) whole degrees at speed 12.
void Draws_Coconut(CInstance* self, std::vector<double>& out) {
    // One draw per coconut, since lengthdir_x and lengthdir_y only compute. irandom(360) includes
    // both ends, so 0 and 360 can both come up.
    const double d = Draws_Call(self, "irandom", {360});
    out.push_back(Draws_Call(self, "lengthdir_x", {12, d}));
    out.push_back(Draws_Call(self, "lengthdir_y", {12, d}));
}

// Velocities of the instances made since before.
std::vector<double> Draws_Flights(CInstance* self, int object, const std::vector<CInstance*>& before) {
    const std::vector<CInstance*> made = PlayerStep_New(self, object, before);
    // The count goes first, so a missing or extra instance shows at once. The pairs follow in the
    // order PlayerStep_New gives, which must be the order of creation to match the replay.
    std::vector<double> out{double(made.size())};
    for (CInstance* m : made) {
        out.push_back(PlayerStep_Get(m, "hsp"));
        out.push_back(PlayerStep_Get(m, "vsp"));
    }
    return out;
}

// Offsets from the player of the instances made since before.
std::vector<double> Draws_Places(CInstance* self, int object, const std::vector<CInstance*>& before,
                                 double px, double py) {
    const std::vector<CInstance*> made = PlayerStep_New(self, object, before);
    std::vector<double> out{double(made.size())};
    for (CInstance* m : made) {
        // px and py are the place noted in setup, because the event itself may move the player.
        out.push_back(PlayerStep_Get(m, "x") - px);
        out.push_back(PlayerStep_Get(m, "y") - py);
    }
    return out;
}

// The lists of replay and fire must have the same layout, since they are compared element by
// element. The cases that make instances put the count first; the shake case gives just its two
// jolts.
struct DrawCase {
    const char* name;
    // Seeds run from 1 up to this number. A rare outcome needs many: the sleep case takes 300.
    int seeds;
    // Puts the player where the event draws.
    std::function<void(CInstance*)> setup;
    // The draws in their order, from the seed set just before.
    std::function<std::vector<double>(CInstance*)> replay;
    // Fires the event and reads what it made.
    std::function<std::vector<double>(CInstance*)> fire;
};

TEST(GamePlayerStepDraws, EachEventDrawsItsNumbersInTheirOrder) {
    std::vector<CInstance*> before;
    double px = 0, py = 0;
    const auto step = [](CInstance* self) { PlayerStep_Fire(qvl_Object_obj_Player_Step_0, self); };
    const auto beginStep = [](CInstance* self) { PlayerStep_Fire(qvl_Object_obj_Player_Step_1, self); };
    // Switches off what else could draw in the same step: due timers, the shake and projectiles
    // touching the player. A stray draw would shift the numbers after it.
    const auto quiet = [&](CInstance* self) {
        PlayerStep_Quiet(self);
        // The left button is held during all cases, so the selected slot must be empty or the step
        // would use its item. Only the heal case fills it again.
        PlayerStep_SetSlot(self, 2, nullptr);
        PlayerStep_Set(self, game::kVar_select, 2);
        PlayerStep_Set(self, game::kVar_lasttick, 2);
        PlayerStep_Set(self, game::kVar_raft_timer, 0);
        PlayerStep_Set(self, game::kVar_coconut_timer, 0);
        PlayerStep_Set(self, game::kVar_shake_screen_timer, 0);
        PlayerStep_Set(self, game::kVar_damage_cooldown, 0);
        PlayerStep_Set(self, game::kVar_player_health, 50);
        PlayerStep_DestroyAll(self, kDrawsProjectile);
        px = PlayerStep_Get(self, "x");
        py = PlayerStep_Get(self, "y");
    };
    const DrawCase cases[] = {
        {"a timed coconut flies at a whole number of degrees", 12,
         [&](CInstance* self) {
             quiet(self);
             PlayerStep_Set(self, game::kVar_coconut_timer, 600);
             PlayerStep_Set(self, game::kVar_cocodelay, 0);
             before = PlayerStep_All(self, kDrawsItem);
         },
         [&](CInstance* self) {
             std::vector<double> out{1};
             Draws_Coconut(self, out);
             return out;
         },
         [&](CInstance* self) {
             step(self);
             return Draws_Flights(self, kDrawsItem, before);
         }},
        {"the three coconuts of a run after a death", 12,
         [&](CInstance* self) {
             quiet(self);
             game::SetGlobalReal(game::kVar_Deaths, 1);
             PlayerStep_Set(self, game::kVar_cocospawned, 0);
             before = PlayerStep_All(self, kDrawsItem);
         },
         [&](CInstance* self) {
             std::vector<double> out{3};
             for (int n = 0; n < 3; ++n)
                 Draws_Coconut(self, out);
             return out;
         },
         [&](CInstance* self) {
             step(self);
             // Deaths is a global that quiet does not reset. Left at 1 it could set off the three
             // coconuts in later cases.
             game::SetGlobalReal(game::kVar_Deaths, 0);
             return Draws_Flights(self, kDrawsItem, before);
         }},
        {"the three coconuts of the third tutorial line", 12,
         [&](CInstance* self) {
             quiet(self);
             PlayerStep_Set(self, game::kVar_lore, 2);
             PlayerStep_Set(self, game::kVar_wait, 1);
             PlayerStep_Set(self, game::kVar_text_progress, 0);
             before = PlayerStep_All(self, kDrawsItem);
         },
         [&](CInstance* self) {
             std::vector<double> out{3};
             for (int n = 0; n < 3; ++n)
                 Draws_Coconut(self, out);
             return out;
         },
         [&](CInstance* self) {
             // These coconuts belong to the begin step, so this case fires that event and not the
             // step.
             beginStep(self);
             return Draws_Flights(self, kDrawsItem, before);
         }},
        {"blood: the count, then per drop its spin, then a real direction", 12,
         [&](CInstance* self) {
             quiet(self);
             CInstance* weapon = PlayerStep_Create(self, px, py, "Instances_1", kDrawsProjectile);
             if (!weapon) return;
             PlayerStep_Set(weapon, game::kVar_evil, 1);
             PlayerStep_Set(weapon, game::kVar_projectile_damage, 1);
             PlayerStep_Set(weapon, game::kVar_pierce, 1);
             PlayerStep_Set(weapon, game::kVar_move_speed, 0);
             before = PlayerStep_All(self, kDrawsBlood);
         },
         [&](CInstance* self) {
             // The number of drops is the first draw, and it decides how many draws follow.
             const double n = Draws_Call(self, "irandom_range", {5, 10});
             std::vector<double> out{n};
             for (int i = 0; i < int(n); ++i) {
                 // The result is dropped, but the call moves the generator on by the draw a new
                 // drop makes. Without it each direction would come from the wrong number.
                 Draws_Call(self, "random_range", {1, 8}); // the drop's own create
                 // A real direction, unlike the whole degrees of a coconut, so random and not
                 // irandom has to be called.
                 const double d = Draws_Call(self, "random", {360});
                 out.push_back(Draws_Call(self, "lengthdir_x", {18, d}));
                 out.push_back(Draws_Call(self, "lengthdir_y", {18, d}));
             }
             return out;
         },
         [&](CInstance* self) {
             step(self);
             return Draws_Flights(self, kDrawsBlood, before);
         }},
        {"heal: the count, then per sparkle x before y", 12,
         [&](CInstance* self) {
             quiet(self);
             PlayerStep_Set(self, game::kVar_player_health, 5);
             // The button held by the run eats this coconut when the step is fired, which makes
             // the sparkles.
             PlayerStep_SetSlot(self, 2, "coconut");
             before = PlayerStep_All(self, kDrawsHeal);
         },
         [&](CInstance* self) {
             const double n = Draws_Call(self, "irandom_range", {5, 10});
             std::vector<double> out{n};
             for (int i = 0; i < int(n); ++i) {
                 out.push_back(Draws_Call(self, "irandom_range", {-64, 64}));
                 out.push_back(Draws_Call(self, "irandom_range", {0, 128}));
                 // The sparkle's own create.
                 Draws_Call(self, "random_range", {0.1, 0.2});
                 Draws_Call(self, "random_range", {0.5, 2});
                 Draws_Call(self, "irandom_range", {50, 200});
                 const double wait = Draws_Call(self, "irandom_range", {0, 60});
                 // choose draws a number of its own, so it has to be replayed although its result
                 // is not used.
                 Draws_Call(self, "choose", {0, wait});
             }
             return out;
         },
         [&](CInstance* self) {
             step(self);
             return Draws_Places(self, kDrawsHeal, before, px, py);
         }},
        {"sleep mark when irandom(20) gives 1, its x offset before its rise", 300,
         [&](CInstance* self) {
             quiet(self);
             PlayerStep_SetText(self, game::kVar_state, "sleeping");
             PlayerStep_Set(self, game::kVar_lore, 0);
             before = PlayerStep_All(self, kDrawsSleep);
         },
         [&](CInstance* self) {
             // irandom(20) has 21 outcomes, so a mark comes for about one seed in 21, some 14 of
             // the 300. Otherwise no further draw is made, and {0} stands for no new instance.
             if (Draws_Call(self, "irandom", {20}) != 1) return std::vector<double>{0};
             const double o = Draws_Call(self, "irandom_range", {-64, 64});
             // The bounds run from high to low as part of the replayed call; swapping them could
             // turn the same draw into another number.
             const double r = Draws_Call(self, "random_range", {64, 0});
             // An instance keeps its place in single precision.
             return std::vector<double>{1, o, double(float(py - r)) - py};
         },
         [&](CInstance* self) {
             beginStep(self);
             return Draws_Places(self, kDrawsSleep, before, px, py);
         }},
        {"the shake jolts x by the first draw, y by the second", 12, [&](CInstance* self) { quiet(self); },
         [&](CInstance* self) {
             // Draws from 0 to 20 become a jolt from -10 to 10.
             const double jx = Draws_Call(self, "irandom", {20}) - 10;
             return std::vector<double>{jx, Draws_Call(self, "irandom", {20}) - 10};
         },
         [&](CInstance* self) {
             // The same step with and without the shake: the follow and the
             // mouse pull scale the jolt by 0.9 * 0.95.
             const double camx = PlayerStep_Get(self, "camx"), camy = PlayerStep_Get(self, "camy");
             PlayerStep_Set(self, game::kVar_shake_screen_timer, 0);
             // The still step comes after the seeding, so it must make no draw itself, or the
             // jolts below would come from later numbers.
             step(self);
             const double stillX = PlayerStep_Get(self, "camx"), stillY = PlayerStep_Get(self, "camy");
             // Putting the camera back lets both steps start from the same place, so that only the
             // jolt sets their results apart.
             PlayerStep_Set(self, game::kVar_camx, camx);
             PlayerStep_Set(self, game::kVar_camy, camy);
             PlayerStep_Set(self, game::kVar_shake_screen_timer, 1);
             step(self);
             // A jolt of 4 moves the camera by 4 * 0.855 = 3.42, and dividing gives 4 again.
             // Rounding removes the floating-point remainder so that the exact comparison can
             // hold.
             return std::vector<double>{std::round((PlayerStep_Get(self, "camx") - stillX) / 0.855),
                                        std::round((PlayerStep_Get(self, "camy") - stillY) / 0.855)};
         }},
    };
    struct Seen {
        std::string name;
        int seed;
        std::vector<double> want, got;
    };
    std::vector<Seen> seen;
    GameHarness game;
    PlayerRun run;
    run.step = [&](CInstance* self, int k) {
        PlayerStep_Set(self, game::kVar_raft_timer, 0);
        // The heal is a click: the button goes down for the second step.
        if (k == 1) game.Button(1, true);
        if (k < 2) return true;
        for (const DrawCase& c : cases)
            for (int seed = 1; seed <= c.seeds; ++seed) {
                c.setup(self);
                Draws_Seed(self, seed);
                // The replay goes first because it only moves the generator, while the event
                // changes the player.
                std::vector<double> want = c.replay(self);
                Draws_Seed(self, seed);
                std::vector<double> got = c.fire(self);
                seen.push_back({c.name, seed, std::move(want), std::move(got)});
                // Coconuts would otherwise pile up over the seeds: the three coconut cases alone
                // throw 12 + 36 + 36 = 84.
                PlayerStep_DestroyAll(self, kDrawsItem);
            }
        game.Button(1, false);
        return false;
    };
    PlayerStep_Run(game, run);
    size_t expected = 0;
    for (const DrawCase& c : cases)
        expected += size_t(c.seeds);
    // Six cases of 12 seeds and one of 300 make 372 entries. A run that ended before reaching the
    // cases would leave none to compare and must not pass.
    ASSERT_EQ(seen.size(), expected);
    int marks = 0, quietSeeds = 0;
    for (const Seen& s : seen) {
        SCOPED_TRACE(testing::Message() << s.name << ", seed " << s.seed);
        ASSERT_FALSE(s.want.empty());
        // Compared exactly, without a tolerance, so the replay has to repeat the event's
        // arithmetic as well as its draws.
        EXPECT_EQ(s.got, s.want);
        // Matches names that begin with "sleep". The count in want[0] then picks the counter to
        // raise, 1 for a mark and 0 for none.
        if (s.name.rfind("sleep", 0) == 0) (s.want[0] == 1 ? marks : quietSeeds) += 1;
    }
    // Both outcomes of the sleep draw were met.
    EXPECT_GT(marks, 0);
    EXPECT_GT(quietSeeds, 0);
}

// The typing blip goes out at priority 0, without a loop.
TEST(GamePlayerStepDraws, TheTypingBlipPlaysAtPriorityZero) {
    std::vector<std::vector<double>> blips;
    GameHarness game;
    PlayerRun run;
    run.step = [&](CInstance* self, int k) {
        PlayerStep_Set(self, game::kVar_raft_timer, 0);
        if (k < 2) return true;
        PlayerStep_Quiet(self);
        PlayerStep_Set(self, game::kVar_lore, 3);
        PlayerStep_SetText(self, game::kVar_text_string, "ab");
        PlayerStep_SetText(self, game::kVar_text_current, "");
        PlayerStep_Set(self, game::kVar_text_progress, 1);
        // With progress at 1 and nothing typed yet, this makes the next letter due, so the single
        // step below types "a".
        PlayerStep_Set(self, game::kVar_text_subtimer, 2);
        // Recording starts right before the event, which keeps sounds of the earlier steps out of
        // the list.
        playerframetest::RecordDrawing();
        PlayerStep_Fire(qvl_Object_obj_Player_Step_0, self);
        for (const playerframetest::DrawCall& call : playerframetest::DrawCalls())
            if (call.name == "audio_play_sound") blips.push_back(call.args);
        EXPECT_EQ(PlayerStep_Text(self, "text_current"), "a");
        return false;
    };
    PlayerStep_Run(game, run);
    // One call only: sound 9, priority 0, loop 0. The list also stays empty, and the test fails,
    // if the run never reached the step above.
    EXPECT_EQ(blips, (std::vector<std::vector<double>>{{9, 0, 0}}));
}

} // namespace
} // namespace playerstep
