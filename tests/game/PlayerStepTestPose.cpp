// The player's dialogue typing, walk animation, hurt display and death.

#include "PlayerStepTest.h"

#include <cmath>
#include <string>

namespace playerstep {
namespace {

// A line typed from its start; each step's typed text and blip are kept.
struct TypedLine {
    // Both lists grow together, one entry per step, so index i holds what step i + 1 of the line
    // left behind.
    std::vector<std::string> typed;
    std::vector<bool> blips;
    double linechars = -1;
};

// Types line from the start of a line; fast makes every step a typing tick.
void Pose_Type(CInstance* self, const char* line, double lore) {
    PlayerStep_Quiet(self);
    // In the cases below a lore of 0 gives typing with blips and a lore of 7 gives the same typing
    // in silence.
    PlayerStep_Set(self, game::kVar_lore, lore);
    PlayerStep_SetText(self, game::kVar_text_string, line);
    // The typed text and its three counters are reset together; a leftover from an earlier line in
    // the same run would shift the first letter or the place of the break. Note that progress
    // starts at 1 while the other two start at 0.
    PlayerStep_SetText(self, game::kVar_text_current, "");
    PlayerStep_Set(self, game::kVar_text_progress, 1);
    PlayerStep_Set(self, game::kVar_text_linechars, 0);
    PlayerStep_Set(self, game::kVar_text_subtimer, 0);
    // Sound 9 is the blip. One still playing from before would be read as a blip of this line's
    // first step.
    PlayerStep_Stop(self, 9);
}

TEST(GamePlayerStepTyping, ACharacterEveryThirdStepWithABlipForAllButSpaces) {
    TypedLine line;
    GameHarness game;
    PlayerRun run;
    run.step = [&](CInstance* self, int k) {
        // Written again in every step, not just at set-up, so the run goes on from 0 whatever
        // changed it since.
        PlayerStep_Set(self, game::kVar_raft_timer, 0);
        if (k == 1) {
            Pose_Type(self, "ab cd", 0);
            return true;
        }
        // Reading starts at k = 2, the first step after the set-up, so k = 4 records the third
        // step of the line, where "a" appears.
        line.typed.push_back(PlayerStep_Text(self, "text_current"));
        line.blips.push_back(PlayerStep_Playing(self, 9));
        // Stopped as soon as it is read, or a blip that outlasts its step would be counted again
        // in the next one.
        PlayerStep_Stop(self, 9);
        // Records are taken for k = 2 to 18, which gives the 17 entries compared below.
        return k < 18;
    };
    PlayerStep_Run(game, run);
    // The ninth entry, "ab ", shows that a space takes a full tick of three steps like a letter,
    // although no blip marks it. The last two entries show that nothing is added past the end of
    // the line.
    const std::vector<std::string> typed = {"",   "",   "a",  "a",     "a",     "ab",    "ab",    "ab", "ab ",
                                            "ab ", "ab ", "ab c", "ab c", "ab c", "ab cd", "ab cd", "ab cd"};
    EXPECT_EQ(line.typed, typed);
    std::vector<int> blipSteps;
    for (size_t i = 0; i < line.blips.size(); ++i)
        if (line.blips[i]) blipSteps.push_back(int(i) + 1);
    // Typed at steps 3, 6, 9, 12 and 15 of the line; the space is silent.
    EXPECT_EQ(blipSteps, (std::vector<int>{3, 6, 12, 15}));
}

// Types seven lines one after another in one game. A break keeps its space and puts a newline
// after it, so the typed text is longer than the line by one character per break.
TEST(GamePlayerStepTyping, LinesBreakAtTheFirstSpacePast25Characters) {
    const std::string a24(24, 'a'), a25(25, 'a'), a30(30, 'a'), a20(20, 'a');
    struct BreakCase {
        const char* name;
        std::string line;
        double lore;
        std::string typed;
        // Counts the characters that are not spaces, including a newline or tab in the line
        // itself: 20 + 1 + 4 + 1 = 26 for the newline case. The newline put in by a break adds
        // none.
        int blips;
    };
    // The count goes by position in the line. With 24 letters the first space is the 25th
    // character and does not break; "b" is the 26th and the next space, the 27th, does. In the
    // newline case 20 + 1 + 4 characters come first, so the space after "bbbb" is the 26th: the
    // line's own newline did not restart the count.
    const BreakCase cases[] = {
        {"a space as the 26th character breaks", a25 + " b c", 0, a25 + " \nb c", 27},
        {"a space as the 25th waits for the next", a24 + " b c", 0, a24 + " b \nc", 26},
        {"a long word is never broken", a30 + " x", 0, a30 + " \nx", 31},
        {"a newline in the line counts on and blips", a20 + "\n" + "bbbb c", 0, a20 + "\nbbbb \nc", 26},
        {"a tab is no place to break", a25 + "\tb", 0, a25 + "\tb", 27},
        {"typed silently once the opening is over", a25 + " b c", 7, a25 + " \nb c", 0},
        {"an empty line types nothing", "", 0, "", 0},
    };
    std::vector<std::string> typed;
    std::vector<int> blips;
    size_t index = 0;
    int left = 0;
    GameHarness game;
    PlayerRun run;
    // A case takes its length plus 3 steps, and one more step ends the run: 172 + 21 + 1 = 194 for
    // these lines. Longer or further cases need this limit checked again.
    run.frames = 300;
    run.step = [&](CInstance* self, int) {
        PlayerStep_Set(self, game::kVar_raft_timer, 0);
        if (left == 0) {
            // A case's text is collected when the next one is about to be set up. This has to come
            // before the end check below, or the last case would never be recorded.
            if (index > 0) typed.push_back(PlayerStep_Text(self, "text_current"));
            if (index == std::size(cases)) return false;
            const BreakCase& c = cases[index++];
            Pose_Type(self, c.line.c_str(), c.lore);
            blips.push_back(0);
            // One step per character would do; the two extra steps give a line time to show if it
            // types on past its end.
            left = int(c.line.size()) + 2;
        } else {
            // Adds 1 when the blip sounds and 0 when not. The stop that follows keeps one blip
            // from being counted twice.
            blips.back() += PlayerStep_Playing(self, 9);
            PlayerStep_Stop(self, 9);
            --left;
        }
        // Every step a tick: only the breaking is under test here.
        PlayerStep_Set(self, game::kVar_text_subtimer, 2);
        return true;
    };
    PlayerStep_Run(game, run);
    // Must hold before the loop, which uses one index for the typed texts, the blip counts and the
    // cases.
    ASSERT_EQ(typed.size(), std::size(cases));
    for (size_t i = 0; i < typed.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(typed[i], cases[i].typed);
        EXPECT_EQ(blips[i], cases[i].blips);
    }
}

// The opening sound is sound 10. While it plays the subtimer still counts but no character is
// typed, so the wait for the first letter is already over when the sound stops.
TEST(GamePlayerStepTyping, TheOpeningSoundHoldsTheTypingButNotItsTimer) {
    std::vector<std::string> typed;
    std::vector<double> timers;
    GameHarness game;
    PlayerRun run;
    run.step = [&](CInstance* self, int k) {
        PlayerStep_Set(self, game::kVar_raft_timer, 0);
        if (k == 1) {
            Pose_Type(self, "xyz", 0);
            GameHarness::Call("audio_play_sound", self,
                              {GameHarness::Real(10), GameHarness::Real(1), GameHarness::Real(0)});
            return true;
        }
        typed.push_back(PlayerStep_Text(self, "text_current"));
        timers.push_back(PlayerStep_Get(self, "text_subtimer"));
        // Stopped after the fifth record is taken, so the sixth step of the line is the first one
        // without the sound.
        if (k == 6) PlayerStep_Stop(self, 10);
        return k < 8;
    };
    PlayerStep_Run(game, run);
    // Held for five steps while the timer runs on; the first step after the
    // sound types at once.
    EXPECT_EQ(typed, (std::vector<std::string>{"", "", "", "", "", "x", "x"}));
    // The sixth step raises the timer from 5 to 6, types "x" and sets it to 0. So a tick comes at
    // 3 or more, not at exactly 3, and clears the timer rather than taking 3 off; otherwise the
    // sixth entry would be 3.
    EXPECT_EQ(timers, (std::vector<double>{1, 2, 3, 4, 5, 0, 1}));
}

TEST(GamePlayerStepTyping, WithoutAudioTheOpeningHoldsNothing) {
    // Without audio the opening sound never counts as playing: the wake-up
    // line is typed from the first steps and the keys move a sleeper.
    std::vector<std::string> typed;
    double yvel = 0;
    std::string state;
    GameHarness game;
    PlayerRun run;
    run.options = {"-noaudio"};
    run.step = [&](CInstance* self, int k) {
        PlayerStep_Set(self, game::kVar_raft_timer, 0);
        // There is no set-up step here: the player's own first line is typed as it was created,
        // and recording starts at k = 1. "H" therefore shows at k = 3 and "He" three steps later.
        typed.push_back(PlayerStep_Text(self, "text_current"));
        if (k == 6) {
            // Read before W goes down, so it shows the player still asleep when the key takes
            // effect. Moving can wake the player, so a later reading would not prove that.
            state = PlayerStep_Text(self, "state");
            game.Key(SDL_SCANCODE_W, true);
        }
        if (k == 7) yvel = PlayerStep_Get(self, "yvel");
        return k < 7;
    };
    PlayerStep_Run(game, run);
    EXPECT_EQ(state, "sleeping");
    EXPECT_EQ(typed, (std::vector<std::string>{"", "", "H", "H", "H", "He", "He"}));
    EXPECT_EQ(yvel, -9.0);
}

// The sine is taken before its timer moves on by 0.1: a timer of 0 gives 0 in the first step, then
// 7 * sin(0.1), about 0.7. Advancing the timer first would shift the whole series by one step.
TEST(GamePlayerStepTyping, TheTextBobsOnASine) {
    std::vector<double> bob;
    GameHarness game;
    PlayerRun run;
    run.step = [&](CInstance* self, int k) {
        if (k == 1) PlayerStep_Set(self, game::kVar_sintimer, 0);
        else bob.push_back(PlayerStep_Get(self, "textsin"));
        return k < 4;
    };
    PlayerStep_Run(game, run);
    ASSERT_EQ(bob.size(), 3u);
    EXPECT_EQ(bob[0], 0.0);
    EXPECT_NEAR(bob[1], 7 * std::sin(0.1), 1e-12);
    EXPECT_NEAR(bob[2], 7 * std::sin(0.2), 1e-12);
}

TEST(GamePlayerStepPose, WalkingStandingAndFacing) {
    struct PoseCase {
        const char* name;
        const char* state;
        // The values written before the step. Walking or standing goes by speed and not by
        // velocity: 10 to the side with a speed of -5 still gives the standing sprite.
        double xvel, yvel, speed, stepDelay, step, squash;
        // After the step.
        double sprite, xscale, angle, stepDelayAfter, stepAfter, squashAfter, yscale;
        bool footstep;
    };
    // Sprite 35 is standing and 42 walking. A footstep comes when the delay goes from 1 to 0: the
    // delay is set to 20, step flips between 0 and 1, and squash drops to 0.7. A delay of -3 just
    // becomes -4, as the test is for exactly 0. The angle goes by step as it was before the flip:
    // 1 gives 0 although step then ends as 0. Asleep, the delay stands still but squash eases on.
    const PoseCase cases[] = {
        {"standing still", "active", 0, 0, 0.2, 7, 0, 1, 35, -1, 0, 7, 0, 1, 1, false},
        {"a knock-back counts as standing", "active", 10, 0, -5, 7, 0, 1, 35, -1, 0, 7, 0, 1, 1, false},
        {"walking left", "active", -10, 0, 5, 7, 0, 1, 42, -1, -30, 6, 0, 1, 1, false},
        {"walking right", "active", 10, 0, 5, 7, 0, 1, 42, 1, -30, 6, 0, 1, 1, false},
        {"walking straight up faces right", "active", 0, -10, 5, 7, 0, 1, 42, 1, -30, 6, 0, 1, 1, false},
        {"a footstep", "active", 10, 0, 5, 1, 0, 1, 42, 1, -30, 20, 1, 0.7, 1, true},
        {"the next footstep tilts back", "active", 10, 0, 5, 1, 1, 1, 42, 1, 0, 20, 0, 0.7, 1, true},
        {"a delay past 0 never steps again", "active", 10, 0, 5, -3, 0, 1, 42, 1, -30, -4, 0, 1, 1, false},
        {"squash eases back toward 1", "active", 0, 0, 0, 7, 0, 0.7, 35, -1, 0, 7, 0, 0.74, 0.7, false},
        // (Still, or the begin step would wake the player.)
        {"asleep nothing is posed", "sleeping", 0, 0, 5, 1, 0, 0.7, 7, -1, -30, 1, 0, 0.74, 0.7, false},
    };
    // The phases run after this loop, one after another in the same game, so each one writes its
    // full starting state and holds its own copy of its case.
    std::vector<PlayerPhase> phases;
    for (const PoseCase& c : cases)
        phases.push_back({c.name, {}, {},
                          [c](CInstance* self) {
                              PlayerStep_Quiet(self);
                              // Sound 5 is the footstep. One left playing by the phase before
                              // would pass for a footstep of this phase.
                              PlayerStep_Stop(self, 5);
                              PlayerStep_SetText(self, game::kVar_state, c.state);
                              // Back to one spot for each phase, so movement from earlier phases
                              // does not add up.
                              PlayerStep_Set(self, game::kVar_x, 4700);
                              PlayerStep_Set(self, game::kVar_y, 4000);
                              PlayerStep_Set(self, game::kVar_xvel, c.xvel);
                              PlayerStep_Set(self, game::kVar_yvel, c.yvel);
                              PlayerStep_Set(self, game::kVar_move_speed, c.speed);
                              PlayerStep_Set(self, game::kVar_step_delay, c.stepDelay);
                              PlayerStep_Set(self, game::kVar_step, c.step);
                              PlayerStep_Set(self, game::kVar_squash, c.squash);
                              PlayerStep_Set(self, game::kVar_pain, 0);
                              // What the pose leaves alone keeps these.
                              PlayerStep_Set(self, game::kVar_sprite_index, 7);
                              PlayerStep_Set(self, game::kVar_image_xscale, -1);
                              PlayerStep_Set(self, game::kVar_image_angle, -30);
                          },
                          [c](CInstance* self) {
                              EXPECT_EQ(PlayerStep_Get(self, "sprite_index"), c.sprite);
                              EXPECT_EQ(PlayerStep_Get(self, "image_xscale"), c.xscale);
                              EXPECT_EQ(PlayerStep_Get(self, "image_angle"), c.angle);
                              EXPECT_EQ(PlayerStep_Get(self, "step_delay"), c.stepDelayAfter);
                              EXPECT_EQ(PlayerStep_Get(self, "step"), c.stepAfter);
                              EXPECT_NEAR(PlayerStep_Get(self, "squash"), c.squashAfter, 1e-12);
                              // The scale shows the squash from before the step.
                              EXPECT_NEAR(PlayerStep_Get(self, "image_yscale"), c.yscale, 1e-6);
                              EXPECT_EQ(PlayerStep_Playing(self, 5), c.footstep);
                          }});
    GameHarness game;
    PlayerStep_RunPhases(game, phases);
}

// The hurt frame is the pain left before the step takes 1 off: pain 3 shows frames 3, 2 and 1 of
// sprite 32, and with pain at 0 the standing sprite 35 returns.
TEST(GamePlayerStepPose, HurtFramesCountDownOverThePose) {
    std::vector<double> sprites, frames;
    GameHarness game;
    PlayerRun run;
    run.step = [&](CInstance* self, int k) {
        PlayerStep_Set(self, game::kVar_raft_timer, 0);
        if (k == 1) {
            PlayerStep_Quiet(self);
            PlayerStep_Set(self, game::kVar_pain, 3);
            return true;
        }
        sprites.push_back(PlayerStep_Get(self, "sprite_index"));
        frames.push_back(PlayerStep_Get(self, "image_index"));
        return k < 6;
    };
    PlayerStep_Run(game, run);
    EXPECT_EQ(sprites, (std::vector<double>{32, 32, 32, 35, 35}));
    ASSERT_EQ(frames.size(), 5u);
    // The last two entries belong to the standing sprite and its own animation, so their frames
    // are not checked.
    EXPECT_EQ(frames[0], 3.0);
    EXPECT_EQ(frames[1], 2.0);
    EXPECT_EQ(frames[2], 1.0);
}

TEST(GamePlayerStepDeath, HealthBelowOneKillsOnceAndTheDeadFade) {
    std::vector<double> die, deaths, alpha;
    double endBefore = -1, endAfter = -1, frame = -1, sprite = -1;
    int projectilesBefore = -1, projectilesAfter = -1;
    GameHarness game;
    PlayerRun run;
    run.frames = 60;
    run.step = [&](CInstance* self, int k) {
        PlayerStep_Set(self, game::kVar_raft_timer, 0);
        switch (k) {
        case 1:
            PlayerStep_Quiet(self);
            // Exactly 1 is still alive: die is read as 0 one step later. The 0.5 set after that
            // reading is what kills.
            PlayerStep_Set(self, game::kVar_player_health, 1);
            return true;
        case 2:
            die.push_back(PlayerStep_Get(self, "die"));
            endBefore = PlayerStep_GlobalNumber("End");
            PlayerStep_Create(self, 4200, 3700, "Instances_1", 2);
            projectilesBefore = PlayerStep_Count(self, 2);
            PlayerStep_Set(self, game::kVar_player_health, 0.5);
            // Low enough for the fade to run out within the recorded steps: four steps of 0.01
            // take 0.035 to -0.005.
            PlayerStep_Set(self, game::kVar_image_alpha, 0.035);
            return true;
        default:
            break;
        }
        die.push_back(PlayerStep_Get(self, "die"));
        deaths.push_back(PlayerStep_GlobalNumber("Deaths"));
        alpha.push_back(PlayerStep_Get(self, "image_alpha"));
        if (k == 3) endAfter = PlayerStep_GlobalNumber("End");
        // Looked at one step later than End itself. A projectile ends in its own step event once
        // End is set, and that event may run before the player's in the same frame.
        if (k == 4) projectilesAfter = PlayerStep_Count(self, 2);
        // Changing health after the death counts nothing again.
        PlayerStep_Set(self, game::kVar_player_health, k % 2 ? 5 : 0);
        frame = PlayerStep_Get(self, "image_index");
        sprite = PlayerStep_Get(self, "sprite_index");
        return k < 10;
    };
    PlayerStep_Run(game, run);
    // Starts with the reading at k = 2, before the death, and so has one entry more than deaths
    // and alpha, which start at k = 3.
    EXPECT_EQ(die, (std::vector<double>{0, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(deaths, std::vector<double>(8, 1.0));
    EXPECT_EQ(endBefore, 0.0);
    EXPECT_EQ(endAfter, 1.0);
    EXPECT_EQ(projectilesBefore, 1);
    EXPECT_EQ(projectilesAfter, 0);
    ASSERT_EQ(alpha.size(), 8u);
    // The death comes after the hurt display of its step: the fade starts in
    // the next, 0.01 per step while above 0, then stays where it fell.
    const double fade[] = {0.035, 0.025, 0.015, 0.005, -0.005};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(alpha[i], fade[i], 1e-6) << i;
    EXPECT_EQ(alpha[7], alpha[4]);
    // A dead player keeps the hurt sprite 32 but at frame 0, whereas the hurt display counts its
    // frames down to 1.
    EXPECT_EQ(frame, 0.0);
    EXPECT_EQ(sprite, 32.0);
}

TEST(GamePlayerStepDeath, DeathScreenKeysRestartLeaveOrEnd) {
    struct KeyCase {
        const char* name;
        std::vector<SDL_Scancode> keys;
        double health, pain;
        bool fallsLater; // health drops below 1 only after the keys went down
        // What follows: the room starts again (a new player), or the game
        // ends, or nothing.
        bool newPlayer, ended;
        double deaths;
    };
    // R works in the very step of the death, while space needs pain or die from before that step:
    // with health 0.5 and no pain it does nothing. When R and Escape are down together the game
    // ends and no new player is made.
    const KeyCase cases[] = {
        {"R held in the step of the death restarts", {SDL_SCANCODE_R}, 0.5, 0, false, true, false, 1},
        {"R held since before the death restarts", {SDL_SCANCODE_R}, 5, 0, true, true, false, 1},
        {"R and Escape: the game ends", {SDL_SCANCODE_R, SDL_SCANCODE_ESCAPE}, 0, 0, false, false, true, 1},
        {"Escape ends the game", {SDL_SCANCODE_ESCAPE}, 0, 0, false, false, true, 1},
        {"R while alive does nothing", {SDL_SCANCODE_R}, 5, 0, false, false, false, 0},
        {"space while hurt leaves for the game room", {SDL_SCANCODE_SPACE}, 5, 10, false, true, false, 0},
        {"space while dead leaves too", {SDL_SCANCODE_SPACE}, 0, 0, false, true, false, 1},
        {"space in the step of the death is too early", {SDL_SCANCODE_SPACE}, 0.5, 0, false, false, false, 1},
        {"space while well does nothing", {SDL_SCANCODE_SPACE}, 5, 0, false, false, false, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A game of its own for each case, since a case may restart the room, end the game or
        // leave Deaths changed.
        GameHarness game;
        CInstance* first = nullptr;
        int creates = 0, steps = 0, stepsAfterKeys = 0;
        double deaths = -1;
        // A mark for "not read yet". It must differ from the empty text, which is the very result
        // expected after a restart.
        std::string lineAfter = "<none>";
        int coconutsAfter = -1;
        PlayerRun run;
        run.frames = 30;
        run.mayEndItself = c.ended;
        run.created = [&](CInstance*) { ++creates; };
        run.step = [&](CInstance* self, int k) {
            ++steps;
            if (k == 1) {
                // Kept to tell the players apart: after a restart the step is called with another
                // instance.
                first = self;
                PlayerStep_Quiet(self);
                PlayerStep_Set(self, game::kVar_player_health, c.health);
                PlayerStep_Set(self, game::kVar_pain, c.pain);
                // Health 0: dead since an earlier step (and counted then).
                if (c.health == 0) {
                    PlayerStep_Set(self, game::kVar_die, 1);
                    game::SetGlobalReal(game::kVar_Deaths, 1);
                }
                for (SDL_Scancode key : c.keys)
                    game.Key(key, true);
                return true;
            }
            if (k == 2 && c.fallsLater) PlayerStep_Set(self, game::kVar_player_health, 0.5);
            // When health falls at k = 2, the keys stay down one step longer, so that they are
            // still held in the step that notices the death.
            const int released = c.fallsLater ? 3 : 2;
            if (k == released) {
                deaths = PlayerStep_GlobalNumber("Deaths");
                for (SDL_Scancode key : c.keys)
                    game.Key(key, false);
            }
            ++stepsAfterKeys;
            // Taken once, from the first step seen of the new player, before its line or its
            // coconuts can change much.
            if (self != first && lineAfter == "<none>") {
                lineAfter = PlayerStep_Text(self, "text_string");
                coconutsAfter = PlayerStep_Count(self, 12);
            }
            return k < 5;
        };
        PlayerStep_Run(game, run);
        EXPECT_EQ(creates, c.newPlayer ? 2 : 1);
        if (c.ended) {
            // The step of the keys was the last.
            EXPECT_EQ(steps, 2);
        } else {
            EXPECT_EQ(deaths, c.deaths);
        }
        // Leaving while hurt also makes a new player, but with no death counted, so these two
        // results are not expected there.
        if (c.newPlayer && c.deaths > 0) {
            // The new run knows of the death: no wake-up line, three coconuts.
            EXPECT_EQ(lineAfter, "");
            EXPECT_EQ(coconutsAfter, 3);
        }
    }
}

} // namespace
} // namespace playerstep
