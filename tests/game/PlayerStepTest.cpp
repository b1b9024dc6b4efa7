// The player's create event and the first blocks of its step: the three
// starts, the tables, the blocked grid and the camera; health easing, the
// coconuts after a restart, the wave timer and the movement keys.

#include "PlayerStepTest.h"

#include <cmath>
#include <optional>

namespace playerstep {
namespace {

// One run serves all the cases: the probe after the player's first step writes the two globals,
// fires the create event again on the same player and copies what it left behind. The comparison
// waits until the game has ended, which works because Seen holds plain numbers and strings and no
// runtime values.
TEST(GamePlayerStepCreate, TheThreeStartsDifferOnlyInTheirOwnValues) {
    struct StartCase {
        const char* name;
        std::optional<double> start; // unset: the global was never written
        double deaths;
        const char* state;
        double lore, health, canthrow;
        bool wakeUpLine;
    };
    // The near-miss rows pin how the globals are compared. A start of 1.000001 counts as 1 and
    // gives health 10, while 1.1 does not and gives health 2. In the same way 0.000001 deaths
    // count as none, so the wake-up line is still spoken. An unset start acts like 0.
    const StartCase cases[] = {
        {"first launch", 0, 0, "sleeping", 0, 2, 0, true},
        {"first launch after a death", 0, 1, "sleeping", 0, 2, 0, false},
        {"later launch", 1, 0, "active", 7, 10, 1, true},
        {"later launch after deaths", 1, 3, "active", 7, 10, 1, false},
        {"start within the epsilon of 1", 1.000001, 0, "active", 7, 10, 1, true},
        {"start 1.1", 1.1, 0, "sleeping", 0, 2, 0, true},
        {"start never set", std::nullopt, 0, "sleeping", 0, 2, 0, true},
        {"deaths a hair above 0", 0, 0.000001, "sleeping", 0, 2, 0, true},
    };
    struct Seen {
        std::string state, line, typed;
        double lore, health, lerp, max, canthrow;
    };
    std::vector<Seen> seen;
    GameHarness game;
    PlayerRun run;
    run.step = [&](CInstance* self, int) {
        for (const StartCase& c : cases) {
            if (c.start) {
                game::SetGlobalReal(game::kVar_start, *c.start);
            } else {
                // Earlier cases in this loop have already written the global, so undefined has to
                // be stored over it to stand for a start that was never set.
                RValue unset = game::Undefined();
                game::SetGlobal(game::kVar_start, &unset);
            }
            game::SetGlobalReal(game::kVar_Deaths, c.deaths);
            // Stale text goes in first, so the later check for an empty text_current shows that
            // the create clears it and not just that it was empty anyway.
            PlayerStep_SetText(self, game::kVar_text_current, "left over");
            PlayerStep_Fire(qvl_Object_obj_Player_Create_0, self);
            seen.push_back({PlayerStep_Text(self, "state"), PlayerStep_Text(self, "text_string"),
                            PlayerStep_Text(self, "text_current"), PlayerStep_Get(self, "lore"),
                            PlayerStep_Get(self, "player_health"), PlayerStep_Get(self, "lerp_health"),
                            PlayerStep_Get(self, "player_max_health"), PlayerStep_Get(self, "canthrow")});
        }
        // The last case leaves a tiny fraction in Deaths; back at 0, the rest of the run sees no
        // death.
        game::SetGlobalReal(game::kVar_Deaths, 0);
        // Returning false after the first step makes PlayerStep_Run end the game, so the cases are
        // gone through once.
        return false;
    };
    PlayerStep_Run(game, run);
    // Fatal on a mismatch, because the loop below uses one index for both seen and cases.
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        const StartCase& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(seen[i].state, c.state);
        EXPECT_EQ(seen[i].lore, c.lore);
        EXPECT_EQ(seen[i].health, c.health);
        // The displayed health starts level with the real one, at 2 or at 10, so the bar has
        // nothing to ease at the start. The maximum below is 10 even when the player begins with
        // 2.
        EXPECT_EQ(seen[i].lerp, c.health);
        EXPECT_EQ(seen[i].max, 10.0);
        EXPECT_EQ(seen[i].canthrow, c.canthrow);
        EXPECT_EQ(seen[i].line, c.wakeUpLine ? "Hey buddy are you okay? ...You can wake up with WASD, you know." : "");
        EXPECT_EQ(seen[i].typed, "");
    }
}

// The created probe reads everything right after the create event, before the player's first step
// can change it, and copies it into locals that are compared after the run. Array values are
// released as soon as their numbers are copied out.
TEST(GamePlayerStepCreate, InventoryGridCameraAndTablesAreSetUp) {
    std::vector<double> inventoryHead;
    std::vector<std::string> slots;
    // The -1 here and in the numbers below is a value the checks reject, so a probe that did not
    // run cannot pass for a create that left zeros.
    int blocked = -1;
    double viewX = 0, viewY = 0, camx = 0, camy = 0, x = 0, y = 0;
    std::vector<double> inputs, speeds, dirOffsets, offsets;
    std::vector<std::vector<double>> cargo, arrangements;
    double wave = -1, end = -1, spear = -1, plier = -1, wavetimer = -1, gridGlobal = -1;
    std::string layerBegin;
    GameHarness game;
    PlayerRun run;
    run.title = [](CInstance*) {
        // Left over from an earlier run: the create resets them.
        game::SetGlobalReal(game::kVar_Wave, 4);
        game::SetGlobalReal(game::kVar_End, 1);
    };
    run.created = [&](CInstance* self) {
        // The inventory is read in two ways: as a plain array with its element 0, and through
        // PlayerStep_Slots, which starts at index 1. Element 0 is therefore expected to hold 0,
        // while the five slots after it hold -1 for empty.
        RValue inventory = GameHarness::Variable(self, "inventory");
        inventoryHead = PlayerStep_Numbers(inventory);
        gameharness::Release(inventory);
        slots = PlayerStep_Slots(self);
        gridGlobal = PlayerStep_GlobalNumber("grid");
        blocked = 0;
        // mp_grid_get_cell gives 0 for a free cell, so anything else counts as blocked. The loops
        // visit 40 by 40 cells, and the 1600 expected below means that not one of them is free
        // straight after the create.
        for (int h = 0; h < 40; ++h)
            for (int v = 0; v < 40; ++v)
                if (GameHarness::CallNumber("mp_grid_get_cell", self,
                                            {GameHarness::Real(gridGlobal), GameHarness::Real(h), GameHarness::Real(v)}) != 0)
                    ++blocked;
        RValue camera = GameHarness::CallBuiltin("view_get_camera", self, {GameHarness::Real(0)});
        const double cam = GameHarness::Number(camera);
        viewX = GameHarness::CallNumber("camera_get_view_x", self, {GameHarness::Real(cam)});
        viewY = GameHarness::CallNumber("camera_get_view_y", self, {GameHarness::Real(cam)});
        camx = PlayerStep_Get(self, "camx");
        camy = PlayerStep_Get(self, "camy");
        x = PlayerStep_Get(self, "x");
        y = PlayerStep_Get(self, "y");
        inputs = PlayerStep_Array(self, "inputs");
        speeds = PlayerStep_Array(self, "input_speeds");
        dirOffsets = PlayerStep_Array(self, "raft_dir_spawn_offsets");
        offsets = PlayerStep_Array(self, "raft_offsets");
        RValue table = GameHarness::Global("cargo_random_table");
        cargo = PlayerStep_Rows(table);
        gameharness::Release(table);
        RValue formations = GameHarness::Variable(self, "raft_arrangements");
        arrangements = PlayerStep_Rows(formations);
        gameharness::Release(formations);
        wave = PlayerStep_GlobalNumber("Wave");
        end = PlayerStep_GlobalNumber("End");
        spear = PlayerStep_GlobalNumber("spear_drop_rate");
        plier = PlayerStep_GlobalNumber("move_te_plier");
        wavetimer = PlayerStep_Get(self, "wavetimer");
        const double layer = GameHarness::CallNumber("layer_get_id", self, {GameHarness::Text("Assets_1")});
        // The number is kept as text with six decimals, which is why the check compares it with
        // "-1.000000" and not with "-1".
        layerBegin = std::to_string(GameHarness::CallNumber("layer_get_script_begin", self, {GameHarness::Real(layer)}));
    };
    // Nothing is left to look at once the create has been read, so the first step ends the run. A
    // step probe is still needed, since PlayerStep_Run calls it without testing for an empty one.
    run.step = [](CInstance*, int) { return false; };
    PlayerStep_Run(game, run);
    EXPECT_EQ(inventoryHead, (std::vector<double>{0, -1, -1, -1, -1, -1}));
    EXPECT_EQ(slots, (std::vector<std::string>{"-1", "-1", "-1", "-1", "-1"}));
    EXPECT_EQ(blocked, 1600);
    EXPECT_EQ(x, 4736.0);
    EXPECT_EQ(y, 4069.0);
    // The view is 1280 by 720, so taking off half of each side centres it on the player: 4736 -
    // 640 = 4096 and 4069 - 360 = 3709. The create must leave camx and camy equal to the view's
    // position, as the step eases onward from them.
    EXPECT_EQ(viewX, x - 640);
    EXPECT_EQ(viewY, y - 360);
    EXPECT_EQ(camx, viewX);
    EXPECT_EQ(camy, viewY);
    EXPECT_EQ(inputs, (std::vector<double>{65, 68, 87, 83}));
    // Read as x, y pairs in the order of the keys above: A adds (-10, 0), D (10, 0), W (0, -10)
    // and S (0, 10). The two arrays must keep the same order, or a key would push the wrong way.
    EXPECT_EQ(speeds, (std::vector<double>{-10, 0, 10, 0, 0, -10, 0, 10}));
    // Four x, y pairs, one for each direction along an axis: left, up, right and down, each 10240
    // away.
    EXPECT_EQ(dirOffsets, (std::vector<double>{-10240, 0, 0, -10240, 10240, 0, 0, 10240}));
    // Nine x, y pairs that walk a 3 by 3 grid row by row with a spacing of 256, from (-256, -256)
    // through the centre (0, 0) to (256, 256). The nine flags of a formation follow the same
    // count.
    EXPECT_EQ(offsets, (std::vector<double>{-256, -256, 0, -256, 256, -256, -256, 0, 0, 0, 256, 0, -256, 256, 0, 256,
                                            256, 256}));
    // Must hold before rows 0, 5 and 10 are indexed. Those three are compared number by number;
    // the rows between them are covered by the row count alone.
    ASSERT_EQ(cargo.size(), 11u);
    EXPECT_EQ(cargo[0], std::vector<double>(10, 1.0));
    EXPECT_EQ(cargo[5], (std::vector<double>{6, 1, 0, 2, 1, 3, 0, 0, 3, 3}));
    EXPECT_EQ(cargo[10], (std::vector<double>{3, 3, 5, 5, 6, 6, 6, 7, 7, 7}));
    ASSERT_EQ(arrangements.size(), 8u);
    // Rafts per formation, and the ring of eight around an empty centre.
    const double rafts[] = {1, 3, 3, 4, 8, 5, 5, 5};
    // The flags are 0 or 1, so their sum is the number of rafts. Formation 6, for example, adds up
    // to 5.
    for (size_t i = 0; i < 8; ++i) {
        ASSERT_EQ(arrangements[i].size(), 9u);
        double n = 0;
        for (double f : arrangements[i])
            n += f;
        EXPECT_EQ(n, rafts[i]) << "formation " << i;
    }
    EXPECT_EQ(arrangements[4], (std::vector<double>{1, 1, 1, 1, 0, 1, 1, 1, 1}));
    // Equal sums can hide different shapes, so this one is spelled out. Laid over the 3 by 3
    // offsets, it fills the right column and the bottom row.
    EXPECT_EQ(arrangements[6], (std::vector<double>{0, 0, 1, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(wave, 0.0);
    EXPECT_EQ(end, 0.0);
    EXPECT_EQ(spear, 100.0);
    EXPECT_EQ(plier, 8.0);
    EXPECT_EQ(wavetimer, 0.0);
    EXPECT_GE(gridGlobal, 0.0);
    EXPECT_NE(layerBegin, "-1.000000") << "the wave layer's begin script is hung";
}

// Each step closes a tenth of the gap between lerp_health and player_health. Step 1 sets 2 against
// 10, steps 2 to 41 give forty readings, and step 42 reads the single step taken while dying.
// Because the probe runs after the step, the reading at step 2 is the first eased value: 2 + 0.8 =
// 2.8.
TEST(GamePlayerStepTimers, DisplayedHealthEasesATenthOfTheWayInEveryState) {
    std::vector<double> eased;
    double dying = 0;
    GameHarness game;
    PlayerRun run;
    run.step = [&](CInstance* self, int k) {
        if (k == 1) {
            PlayerStep_Quiet(self);
            PlayerStep_Set(self, game::kVar_lerp_health, 2);
            PlayerStep_Set(self, game::kVar_player_health, 10);
            return true;
        }
        if (k <= 41) {
            // The reading comes before the values are overwritten at step 41, so the fortieth
            // sample still belongs to the first series.
            eased.push_back(PlayerStep_Get(self, "lerp_health"));
            if (k == 41) {
                // A dead player's bar keeps easing.
                PlayerStep_Set(self, game::kVar_die, 1);
                PlayerStep_Set(self, game::kVar_lerp_health, 10);
                PlayerStep_Set(self, game::kVar_player_health, 0);
            }
            return true;
        }
        dying = PlayerStep_Get(self, "lerp_health");
        return false;
    };
    PlayerStep_Run(game, run);
    ASSERT_EQ(eased.size(), 40u);
    EXPECT_NEAR(eased[0], 2.8, 1e-12);
    EXPECT_NEAR(eased[1], 3.52, 1e-12);
    // The gap starts at 8 and keeps 0.9 of itself per step, so after n steps the value is 10 - 8 *
    // 0.9^n. The tolerance is wider than above because forty roundings have added up.
    EXPECT_NEAR(eased[39], 10 - 8 * std::pow(0.9, 40), 1e-9); // about 9.88
    // From 10 toward 0 a tenth of the gap is 1, hence 9 after one step with die set.
    EXPECT_NEAR(dying, 9.0, 1e-12);
}

// Deaths is set in the title room so that it is already 1 when the player is created and takes its
// first step. All three coconuts must be there after that step, and the four later counts show
// that no more follow.
TEST(GamePlayerStepTimers, ARunAfterADeathThrowsThreeLastingCoconutsOnce) {
    struct Coconut {
        double x, y, speed2, despawn;
    };
    std::vector<Coconut> first;
    std::vector<int> later;
    GameHarness game;
    PlayerRun run;
    run.title = [](CInstance*) { game::SetGlobalReal(game::kVar_Deaths, 1); };
    run.step = [&](CInstance* self, int k) {
        // Written again after every step, to keep the raft waves from starting while the coconuts
        // are counted.
        PlayerStep_Set(self, game::kVar_raft_timer, 0);
        if (k == 1) {
            for (CInstance* item : PlayerStep_All(self, 12)) {
                // Only the squared speed is compared, since the direction of a throw is not fixed:
                // 144 is a speed of 12 whatever way it flies.
                const double h = PlayerStep_Get(item, "hsp"), v = PlayerStep_Get(item, "vsp");
                first.push_back({PlayerStep_Get(item, "x"), PlayerStep_Get(item, "y"), h * h + v * v,
                                 PlayerStep_Get(item, "despawn")});
            }
        } else {
            later.push_back(PlayerStep_Count(self, 12));
        }
        return k < 5;
    };
    PlayerStep_Run(game, run);
    ASSERT_EQ(first.size(), 3u);
    for (const Coconut& c : first) {
        EXPECT_EQ(c.x, 4480.0); // the tree
        EXPECT_EQ(c.y, 3900.0);
        EXPECT_NEAR(c.speed2, 144.0, 1e-3);
        // Zero marks a coconut that stays. The ones the tree drops on its timer carry 1 here
        // instead.
        EXPECT_EQ(c.despawn, 0.0);
    }
    EXPECT_EQ(later, (std::vector<int>{3, 3, 3, 3}));
}

TEST(GamePlayerStepTimers, NoRestartCoconutsWithoutADeathWhateverTheFlag) {
    std::vector<int> counts;
    GameHarness game;
    PlayerRun run;
    run.step = [&](CInstance* self, int k) {
        // The count is taken before the flag is cleared, so the first one shows the flag as the
        // game left it and the next three show steps that began with it at 0.
        counts.push_back(PlayerStep_Count(self, 12));
        // The flag says nothing was thrown yet; without a death none are.
        PlayerStep_Set(self, game::kVar_cocospawned, 0);
        return k < 4;
    };
    PlayerStep_Run(game, run);
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 0, 0}));
}

// The timer is raised first and compared afterwards, and it must exceed 1800: from 1799 it reaches
// 1800 and nothing happens, from 1800 it reaches 1801, the wave rises and the timer returns to 0.
// Stage 3 stops only the counting. The comparison still runs, so a timer of 1801 raises the wave
// even then.
TEST(GamePlayerStepTimers, WaveRisesWhenTheTimerPasses1800) {
    struct WaveCase {
        const char* name;
        double lore, timerBefore, timerAfter, waveRise;
    };
    const WaveCase cases[] = {
        {"counts once the opening is over", 7, 0, 1, 0},
        {"1800 is not past", 7, 1799, 1800, 0},
        {"the 1801st step raises the wave", 7, 1800, 0, 1},
        {"held during the opening", 3, 1800, 1800, 0},
        {"a timer already past rises during the opening", 3, 1801, 0, 1},
        {"stage 7 within the epsilon counts", 7.000001, 5, 6, 0},
    };
    std::vector<PlayerPhase> phases;
    // Shared by reference between a phase's setup and check, while each closure keeps its own copy
    // of the case. Setup of one phase runs before its check and before the next phase's setup, so
    // a single variable is enough.
    double waveBefore = 0;
    for (const WaveCase& c : cases)
        phases.push_back({c.name, {}, {},
                          [&, c](CInstance* self) {
                              PlayerStep_Quiet(self);
                              // Has to follow PlayerStep_Quiet, which itself sets lore to 7 and
                              // would undo the case's stage.
                              PlayerStep_Set(self, game::kVar_lore, c.lore);
                              PlayerStep_Set(self, game::kVar_wavetimer, c.timerBefore);
                              waveBefore = PlayerStep_GlobalNumber("Wave");
                          },
                          [&, c](CInstance* self) {
                              EXPECT_EQ(PlayerStep_Get(self, "wavetimer"), c.timerAfter);
                              // Compared as a difference because the phases share one game and
                              // Wave keeps what earlier cases added.
                              EXPECT_EQ(PlayerStep_GlobalNumber("Wave") - waveBefore, c.waveRise);
                          }});
    GameHarness game;
    PlayerStep_RunPhases(game, phases);
}

// The timer goes up by one and must then exceed 600 + cocodelay; a drop resets it to 0 and adds 20
// to the delay. With a delay of 20, 619 becomes 620 and waits, while 620 becomes 621 and drops.
// Unlike the wave timer, this one keeps counting during the opening, so 901 is far past the limit
// when stage 7 comes and a coconut falls in that very step.
TEST(GamePlayerStepTimers, TheTreeDropsCoconutsAtAGrowingInterval) {
    struct CoconutCase {
        const char* name;
        double lore, timerBefore, delayBefore;
        bool drops;
        double timerAfter, delayAfter;
    };
    // The n-th coconut comes 601 + 20 (n - 1) steps after the one before.
    const CoconutCase cases[] = {
        {"600 steps are not enough", 7, 599, 0, false, 600, 0},
        {"the 601st step drops the first", 7, 600, 0, true, 0, 20},
        {"the second waits 621 steps", 7, 619, 20, false, 620, 20},
        {"the 621st step drops the second", 7, 620, 20, true, 0, 40},
        {"the 641st step drops the third", 7, 640, 40, true, 0, 60},
        {"the opening holds them", 3, 900, 0, false, 901, 0},
        {"the step stage 7 comes drops one at once", 7, 901, 0, true, 0, 20},
    };
    std::vector<PlayerPhase> phases;
    std::vector<CInstance*> before;
    for (const CoconutCase& c : cases)
        phases.push_back({c.name, {}, {},
                          [&, c](CInstance* self) {
                              PlayerStep_Quiet(self);
                              PlayerStep_Set(self, game::kVar_lore, c.lore);
                              PlayerStep_Set(self, game::kVar_coconut_timer, c.timerBefore);
                              PlayerStep_Set(self, game::kVar_cocodelay, c.delayBefore);
                              // Coconuts of earlier phases may still lie about, so the ones
                              // present now are noted and the check looks only at those the next
                              // step makes.
                              before = PlayerStep_All(self, 12);
                          },
                          [&, c](CInstance* self) {
                              EXPECT_EQ(PlayerStep_Get(self, "coconut_timer"), c.timerAfter);
                              EXPECT_EQ(PlayerStep_Get(self, "cocodelay"), c.delayAfter);
                              const std::vector<CInstance*> made = PlayerStep_New(self, 12, before);
                              // In this void closure a failed assertion returns at once, which
                              // keeps made[0] below from being read when nothing was dropped.
                              ASSERT_EQ(made.size(), c.drops ? 1u : 0u);
                              if (!c.drops) return;
                              const double h = PlayerStep_Get(made[0], "hsp"), v = PlayerStep_Get(made[0], "vsp");
                              EXPECT_NEAR(h * h + v * v, 144.0, 1e-3);
                              EXPECT_EQ(PlayerStep_Get(made[0], "x"), 4480.0); // the tree
                              EXPECT_EQ(PlayerStep_Get(made[0], "y"), 3900.0);
                              // A timed coconut blinks away unless picked up.
                              EXPECT_EQ(PlayerStep_Get(made[0], "despawn"), 1.0);
                              EXPECT_EQ(PlayerStep_Text(made[0], "item"), "coconut");
                          }});
    GameHarness game;
    PlayerStep_RunPhases(game, phases);
}

// Each held key adds its pair from input_speeds to the velocity and 2 to move_speed, then all
// three are damped by 0.9. W alone gives -10 * 0.9 = -9 and 2 * 0.9 = 1.8. A with D cancels the
// velocity but still gives 4 * 0.9 = 3.6. Keys are ignored while dying, and also while asleep with
// the opening still playing; either sleep or the opening on its own does not hold the player.
TEST(GamePlayerStepTimers, HeldKeysGatherVelocityUnlessHeldStill) {
    struct KeyCase {
        const char* name;
        std::vector<SDL_Scancode> keys;
        const char* state;
        bool openingPlays;
        double die;
        // After the step's damping by 0.9.
        double xvel, yvel, speed;
    };
    const KeyCase cases[] = {
        {"A and D cancel but both count", {SDL_SCANCODE_A, SDL_SCANCODE_D}, "active", false, 0, 0, 0, 3.6},
        {"W alone", {SDL_SCANCODE_W}, "active", false, 0, 0, -9, 1.8},
        {"S and A", {SDL_SCANCODE_S, SDL_SCANCODE_A}, "active", false, 0, -9, 9, 3.6},
        {"all four", {SDL_SCANCODE_A, SDL_SCANCODE_D, SDL_SCANCODE_W, SDL_SCANCODE_S}, "active", false, 0, 0, 0, 7.2},
        {"asleep while the opening plays", {SDL_SCANCODE_W}, "sleeping", true, 0, 0, 0, 0},
        {"awake while the opening plays", {SDL_SCANCODE_D}, "active", true, 0, 9, 0, 1.8},
        {"asleep once the opening ended", {SDL_SCANCODE_D}, "sleeping", false, 0, 9, 0, 1.8},
        {"dying", {SDL_SCANCODE_W}, "active", false, 1, 0, 0, 0},
        {"dying while asleep", {SDL_SCANCODE_W}, "sleeping", false, 1, 0, 0, 0},
    };
    std::vector<PlayerPhase> phases;
    for (const KeyCase& c : cases)
        phases.push_back({c.name, c.keys, {},
                          [c](CInstance* self) {
                              PlayerStep_Quiet(self);
                              // State and sound are set after PlayerStep_Quiet, which makes the
                              // player active and stops sound 10. The same call in the next
                              // phase's setup ends a sound started here.
                              PlayerStep_SetText(self, game::kVar_state, c.state);
                              PlayerStep_Set(self, game::kVar_die, c.die);
                              // A value the key loop cannot leave behind, since it ends at 4. A 9
                              // found afterwards means the loop was skipped, which zero velocity
                              // alone would not prove: A and D together give zero as well.
                              PlayerStep_Set(self, game::kVar_i, 9);
                              if (c.openingPlays)
                                  GameHarness::Call("audio_play_sound", self,
                                                    {GameHarness::Real(10), GameHarness::Real(1), GameHarness::Real(0)});
                          },
                          [c](CInstance* self) {
                              EXPECT_NEAR(PlayerStep_Get(self, "xvel"), c.xvel, 1e-12);
                              EXPECT_NEAR(PlayerStep_Get(self, "yvel"), c.yvel, 1e-12);
                              EXPECT_NEAR(PlayerStep_Get(self, "move_speed"), c.speed, 1e-12);
                              // The key loop's counter is the player's own and
                              // stays behind at 4 when the loop ran.
                              const bool ran = c.die == 0 && !(c.openingPlays && std::string(c.state) == "sleeping");
                              EXPECT_EQ(PlayerStep_Get(self, "i"), ran ? 4.0 : 9.0);
                          }});
    GameHarness game;
    PlayerStep_RunPhases(game, phases);
}

// The order shows in the first case: 12 * 0.9 = 10.8 is cut to 10, whereas cutting first would end
// at 9. Velocities are held between -10 and 10, but move_speed may fall to -30, so a knock-back of
// -30 becomes -27 and stays, and -40 becomes -36 and is held at -30. The heading of (12, -5) is
// 22.62 degrees; taken from the damped and limited (10, -4.5) it would be about 24.2.
TEST(GamePlayerStepMotion, DampingComesBeforeTheLimits) {
    struct DampCase {
        const char* name;
        double xvel, yvel, speed, jab;
        double xvelAfter, yvelAfter, speedAfter, jabAfter, angle;
    };
    const DampCase cases[] = {
        {"12 becomes 10.8, then 10", 12, -5, 12, 60, 10, -4.5, 10, 54, 22.619865},
        {"a knock-back of -30 keeps -27", -12, 12, -30, 0, -10, 10, -27, 0, 225},
        {"-40 is held at -30", 0, 0, -40, 9, 0, 0, -30, 8.1, 0},
    };
    std::vector<PlayerPhase> phases;
    for (const DampCase& c : cases)
        phases.push_back({c.name, {}, {},
                          [c](CInstance* self) {
                              PlayerStep_Quiet(self);
                              // The same inland spot for each case, so movement from the case
                              // before does not carry over.
                              PlayerStep_Set(self, game::kVar_x, 4700);
                              PlayerStep_Set(self, game::kVar_y, 4000);
                              PlayerStep_Set(self, game::kVar_xvel, c.xvel);
                              PlayerStep_Set(self, game::kVar_yvel, c.yvel);
                              PlayerStep_Set(self, game::kVar_move_speed, c.speed);
                              PlayerStep_Set(self, game::kVar_attack_jab, c.jab);
                          },
                          [c](CInstance* self) {
                              EXPECT_NEAR(PlayerStep_Get(self, "xvel"), c.xvelAfter, 1e-12);
                              EXPECT_NEAR(PlayerStep_Get(self, "yvel"), c.yvelAfter, 1e-12);
                              EXPECT_NEAR(PlayerStep_Get(self, "move_speed"), c.speedAfter, 1e-12);
                              EXPECT_NEAR(PlayerStep_Get(self, "attack_jab"), c.jabAfter, 1e-12);
                              // The heading is taken before the damping.
                              EXPECT_NEAR(PlayerStep_Get(self, "move_angle"), c.angle, 1e-4);
                          }});
    GameHarness game;
    PlayerStep_RunPhases(game, phases);
}

// The damped speed is split along the heading, and each axis is then tested on its own at twice
// its distance. From x 5365 a diagonal step covers 6.36: one step ends at 5371.4, still on the
// markers, but two end at 5377.7, beyond 5376, so x stays put. On y, 4597 + 12.73 = 4609.7 passes
// 4608 in the same way. A blocked axis does not stop the other one.
TEST(GamePlayerStepMotion, EachAxisMovesOnlyWhereGroundLiesTwoStepsAhead) {
    // The ground markers cover x 4096 to 5376 and y 3584 to 4608.
    constexpr double kDiagonal = 6.3639610306789; // 9 px at 45 degrees
    struct MoveCase {
        const char* name;
        double x, y, xvel, yvel, speed;
        double dx, dy;
    };
    const MoveCase cases[] = {
        {"inland, both axes move", 4700, 4000, 10, 10, 10, kDiagonal, kDiagonal},
        {"the coast two steps ahead on x stops x only", 5365, 4000, 10, 10, 10, 0, kDiagonal},
        {"the coast two steps ahead on y stops y only", 4700, 4597, 10, 10, 10, kDiagonal, 0},
        {"the corner stops both", 5365, 4597, 10, 10, 10, 0, 0},
        {"away from the coast moves again", 5365, 4597, -10, -10, 10, -kDiagonal, -kDiagonal},
        {"a knock-back pushes against the heading", 4700, 4000, 10, 0, -30, -27, 0},
        {"no velocity: the speed runs along +x", 4700, 4000, 0, 0, 5, 4.5, 0},
        {"straight up leaves x alone", 4700, 4000, 0, -10, 10, 0, -9},
    };
    std::vector<PlayerPhase> phases;
    for (const MoveCase& c : cases)
        phases.push_back({c.name, {}, {},
                          [c](CInstance* self) {
                              PlayerStep_Quiet(self);
                              PlayerStep_Set(self, game::kVar_x, c.x);
                              PlayerStep_Set(self, game::kVar_y, c.y);
                              PlayerStep_Set(self, game::kVar_xvel, c.xvel);
                              PlayerStep_Set(self, game::kVar_yvel, c.yvel);
                              PlayerStep_Set(self, game::kVar_move_speed, c.speed);
                          },
                          [c](CInstance* self) {
                              EXPECT_NEAR(PlayerStep_Get(self, "x") - c.x, c.dx, 1e-3);
                              EXPECT_NEAR(PlayerStep_Get(self, "y") - c.y, c.dy, 1e-3);
                          }});
    GameHarness game;
    PlayerStep_RunPhases(game, phases);
}

// The angle is measured from (x, y + aim_y_offset) to the mouse, counter-clockwise with 0 to the
// right. In the last case the player stands 80 below the mouse and the offset lowers the aim point
// by 20 more, so the mouse is 100 right of it and 100 above: 45 degrees. With the mouse exactly on
// the point the angle is 0.
TEST(GamePlayerStepMotion, TheAimRunsFromTheAimPointToTheMouse) {
    struct AimCase {
        const char* name;
        double dx, dy;    // the mouse from the player's position
        double yOffset;   // aim_y_offset
        double angle;
    };
    const AimCase cases[] = {
        {"the mouse on the aim point", 0, 0, 0, 0},
        {"the mouse on the raised aim point", 0, -20, -20, 0},
        {"right", 100, 0, 0, 0},
        {"up, y growing downward", 0, -100, 0, 90},
        {"left", -100, 0, 0, 180},
        {"down", 0, 100, 0, 270},
        {"up and right", 100, -100, 0, 45},
        {"the offset moves the point, not the player", 100, -80, 20, 45},
    };
    // Before the room's first frame is drawn the mouse is not yet mapped
    // through the view: one step passes first.
    std::vector<PlayerPhase> phases = {{"first frame", {}, {}, nullptr, nullptr}};
    for (const AimCase& c : cases)
        phases.push_back({c.name, {}, {},
                          [c](CInstance* self) {
                              PlayerStep_Quiet(self);
                              // The mouse stays put and the view is already
                              // where the next step reads it from.
                              const double mx = PlayerStep_Get(self, "mouse_x");
                              const double my = PlayerStep_Get(self, "mouse_y");
                              // The player is moved and not the mouse: placed at the mouse minus
                              // the wanted distance, it sees the mouse at exactly (dx, dy).
                              PlayerStep_Set(self, game::kVar_x, mx - c.dx);
                              PlayerStep_Set(self, game::kVar_y, my - c.dy);
                              PlayerStep_Set(self, game::kVar_aim_y_offset, c.yOffset);
                              // No case expects 123, so an angle the step failed to write cannot
                              // pass.
                              PlayerStep_Set(self, game::kVar_aim_angle, 123);
                          },
                          [c](CInstance* self) {
                              EXPECT_NEAR(PlayerStep_Get(self, "aim_angle"), c.angle, 1e-4);
                          }});
    GameHarness game;
    PlayerStep_RunPhases(game, phases);
}

// The camera block's three parts from what the step saw: returns the
// target of the follow-with-look-ahead, given the camera before and after
// and the mouse (the pull toward it is 0.05, the follow 0.1).
double Motion_FollowTarget(double before, double after, double mouse) {
    // Undoes the two eases, the last one first. With before 4096, target 4196 and the mouse at
    // 4736, the follow gives 4106 and the pull 0.95 * 4106 + 0.05 * 4096 = 4105.5; here 4105.5
    // leads back to 4106 and then to 4196. The 640 is half the view's width, so this serves x
    // only, and it holds only in steps without shake.
    const double followed = (after - 0.05 * (mouse - 640)) / 0.95;
    return (followed - 0.9 * before) / 0.1;
}

// Position and size of the first cameras (ids 0 to 7, made or not).
std::vector<double> Motion_CameraPlaces(CInstance* self) {
    std::vector<double> places;
    // Three numbers per id in a fixed order, so two lists can be compared as a whole. Asking for
    // ids that were not made as well lets a camera that appears in between show up as a
    // difference.
    for (int id = 0; id < 8; ++id)
        for (const char* get : {"camera_get_view_x", "camera_get_view_y", "camera_get_view_width"})
            places.push_back(GameHarness::CallNumber(get, self, {GameHarness::Real(id)}));
    return places;
}

// One run passes through several stages: steps 2 to 14 watch the shake run out, step 15 a negative
// timer, 16 and 17 the player at rest, 19 to 23 the walk, and step 23 also a view without a
// camera. A second probe, on Step_1, records camx and the mouse before each step's camera block,
// so the motion can be worked out from before and after.
TEST(GamePlayerStepMotion, CameraShakesTenStepsAndLeadsTheMovement) {
    struct Seen {
        double camxBefore, camyBefore, mouseX, mouseY;
    };
    Seen seen{};
    std::vector<double> timers, jolts;
    std::vector<double> leads, still;
    double viewW = 0, viewH = 0, viewX = 0, camx = 0, leftAtMinus3 = 0;
    double cam = -1, detachedX = 0, camxDetached = 0;
    std::vector<double> camerasBefore, camerasAfter;
    // Set after step 22 and read by the Step_1 probe, which then takes the camera places once, for
    // comparison after step 23.
    bool detached = false;
    GameHarness game;
    game.Hang("qvl_Object_obj_Player_Step_1", [&](CInstance* self) {
        seen = {PlayerStep_Get(self, "camx"), PlayerStep_Get(self, "camy"), PlayerStep_Get(self, "mouse_x"),
                PlayerStep_Get(self, "mouse_y")};
        // Taken after the frame drawn without a view camera, just before
        // the step: drawing places the runner's own default camera.
        if (detached && camerasBefore.empty()) camerasBefore = Motion_CameraPlaces(self);
    });
    PlayerRun run;
    run.frames = 100;
    run.step = [&](CInstance* self, int k) {
        PlayerStep_Set(self, game::kVar_raft_timer, 0);
        if (k == 1) {
            PlayerStep_Quiet(self);
            PlayerStep_Set(self, game::kVar_shake_screen_timer, 10);
            return true;
        }
        const double x = PlayerStep_Get(self, "x"), xmove = PlayerStep_Get(self, "xmove");
        if (k <= 14) {
            timers.push_back(PlayerStep_Get(self, "shake_screen_timer"));
            // The jolt: how far the camera stands from where the follow and
            // the pull alone put it, in units of one shake pixel (which both
            // eases then scale by 0.9 * 0.95).
            const double follow = seen.camxBefore + (x - 640 + xmove * 12 - seen.camxBefore) * 0.1;
            const double pulled = follow + (seen.mouseX - 640 - follow) * 0.05;
            // A jolt enters before both eases, so 2 pixels of shake move the camera by only 2 *
            // 0.855 = 1.71; dividing gives the 2 back.
            jolts.push_back((PlayerStep_Get(self, "camx") - pulled) / (0.9 * 0.95));
            if (k == 14) PlayerStep_Set(self, game::kVar_shake_screen_timer, -3);
            return true;
        }
        if (k == 15) {
            leftAtMinus3 = PlayerStep_Get(self, "shake_screen_timer");
            return true;
        }
        // Standing still, then walking right at 10 px per step (12 before
        // the damping, held at 10 by the limit).
        const double target = Motion_FollowTarget(seen.camxBefore, PlayerStep_Get(self, "camx"), seen.mouseX);
        // Step 18, the first with the speed set, goes into neither list.
        if (k <= 17) still.push_back(target - (x - 640));
        else if (k > 18) leads.push_back(target - (x - 640));
        if (k >= 17) {
            // Renewed after each step because damping and limit change it: 12 becomes 10.8 and
            // then 10, but 10 left alone would become 9 next time. Zero velocity makes the heading
            // 0, so the walk runs along +x. With xmove at 10, the look-ahead of 12 steps is the
            // 120 expected below.
            PlayerStep_Set(self, game::kVar_move_speed, 12);
            PlayerStep_Set(self, game::kVar_xvel, 0);
            PlayerStep_Set(self, game::kVar_yvel, 0);
        }
        if (k < 22) return true;
        if (k == 22) {
            // The id is kept now because view 0 can no longer name this camera once it is
            // detached, and its position is still needed after the next step.
            cam = GameHarness::Number(GameHarness::CallBuiltin("view_get_camera", self, {GameHarness::Real(0)}));
            viewW = GameHarness::CallNumber("camera_get_view_width", self, {GameHarness::Real(cam)});
            viewH = GameHarness::CallNumber("camera_get_view_height", self, {GameHarness::Real(cam)});
            viewX = GameHarness::CallNumber("camera_get_view_x", self, {GameHarness::Real(cam)});
            camx = PlayerStep_Get(self, "camx");
            // Take view 0's camera away: the next step must move no camera
            // (the detached one included) and raise nothing.
            GameHarness::Call("view_set_camera", self, {GameHarness::Real(0), GameHarness::Real(-1)});
            detached = true;
            return true;
        }
        detachedX = GameHarness::CallNumber("camera_get_view_x", self, {GameHarness::Real(cam)});
        camerasAfter = Motion_CameraPlaces(self);
        camxDetached = PlayerStep_Get(self, "camx");
        return false;
    };
    PlayerStep_Run(game, run);
    // The first reading comes after one countdown, so 10 shows as 9, and the timer stops at 0. The
    // ten jolts up to index 9 belong to steps that began with time left; from index 10 on there
    // must be none.
    EXPECT_EQ(timers, (std::vector<double>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0}));
    ASSERT_EQ(jolts.size(), 13u);
    bool moved = false;
    for (size_t i = 0; i < jolts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(jolts[i], std::round(jolts[i]), 1e-6) << "a whole number of pixels";
        if (i >= 10) {
            EXPECT_NEAR(jolts[i], 0, 1e-9) << "no shake once the timer ran out";
        }
        moved = moved || std::fabs(jolts[i]) > 0.5;
    }
    // Zero is a whole number too, so the rounding check alone would accept a camera that did not
    // shake at all.
    EXPECT_TRUE(moved);
    // The countdown acts only on a timer above 0, so a negative one is left as it is.
    EXPECT_EQ(leftAtMinus3, -3.0);
    for (double s : still)
        EXPECT_NEAR(s, 0, 1e-6);
    // The loop below would pass without a single check if no walking step had been recorded.
    ASSERT_FALSE(leads.empty());
    for (double lead : leads)
        EXPECT_NEAR(lead, 120, 1e-6);
    EXPECT_EQ(viewW, 1280.0);
    EXPECT_EQ(viewH, 720.0);
    EXPECT_NEAR(viewX, camx, 1e-3);
    // Without a camera on view 0 the step still eases camx and moves no
    // camera, the one view 0 no longer has included.
    EXPECT_NE(camxDetached, camx);
    EXPECT_EQ(detachedX, viewX);
    EXPECT_EQ(camerasAfter, camerasBefore);
}

} // namespace
} // namespace playerstep
