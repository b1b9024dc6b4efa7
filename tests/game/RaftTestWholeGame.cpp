// The whole game played through by a fixed input script, on a later launch:
// the title's menu, the play room, raft waves landing and raiders coming
// ashore, a death, R to start again, a second death, R and Escape to end.
// The script is the one tests/game/scripts/raid_game.json plays back.

#include "RaftTestSupport.h"

#include <filesystem>
#include <fstream>

namespace {

using rafttest::GameHarness;

// The experience file of a player who has seen the opening before.
void WholeGame_LaterLaunch(GameHarness& game) {
    const std::filesystem::path dir = game.SaveArea() / "Driftling";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "playerexperience.ini") << "[a]\nstart=\"1.000000\"\ntitle=\"1.000000\"\n";
}

// The input of step n (from 1), as the playback script holds it: Space in
// steps 5-14 brings the title's menu, a click on its top row in steps 30-31
// starts play, R is held from step 41 on (each death restarts at once) with
// the pointer in the corner, and Escape joins it from step 2201 (the next
// death ends the game).
void WholeGame_Input(GameHarness& game, int n) {
    if (n == 5) game.Key(SDL_SCANCODE_SPACE, true);
    if (n == 15) game.Key(SDL_SCANCODE_SPACE, false);
    if (n == 30) {
        game.Pointer(640, 100);
        game.Button(1, true);
    }
    if (n == 32) game.Button(1, false);
    if (n == 41) {
        game.Key(SDL_SCANCODE_R, true);
        game.Pointer(1270, 710);
    }
    if (n == 2201) game.Key(SDL_SCANCODE_ESCAPE, true);
}

TEST(GameLongWholeGame, RaidsLandThePlayerDiesTwiceAndEscapeEndsTheGame) {
    GameHarness game;
    game.frames = 6000;
    game.seed = 1;
    game.recordDeviceCalls = false;
    WholeGame_LaterLaunch(game);
    int steps = 0;
    std::vector<double> deaths; // each new value of Deaths, in order
    std::vector<int> deathSteps;
    int landings = 0, firstLanding = -1, raidersAtFirstDeath = -1;
    // The title's step and the player's: one of them runs in every step.
    auto tick = [&] {
        ++steps;
        WholeGame_Input(game, steps + 1); // taken at the next step's input update
    };
    game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance*) { tick(); });
    game.Hang("qvl_Object_obj_Player_Step_0", [&](CInstance* self) {
        tick();
        const double d = GameHarness::Number(GameHarness::Global("Deaths"));
        if (deaths.empty() || deaths.back() != d) {
            deaths.push_back(d);
            deathSteps.push_back(steps);
            if (d == 1)
                raidersAtFirstDeath =
                    int(GameHarness::CallNumber("instance_number", self, {rafttest::Real(18)}));
        }
    });
    game.Hang("qvl_Object_obj_raft_Step_0", [&](CInstance* self) {
        if (rafttest::Exists(self, self->id)) return;
        ++landings;
        if (firstLanding < 0) firstLanding = steps;
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    EXPECT_EQ(game.Console().find("ERROR"), std::string::npos) << game.Console();
    // Deaths is 0 from the title, 1 after the first death, 2 after the
    // second; the game ended itself long before the frames ran out.
    EXPECT_EQ(deaths, (std::vector<double>{0, 1, 2}));
    EXPECT_LT(steps, game.frames - 100);
    EXPECT_GE(landings, 2);
    EXPECT_GT(firstLanding, 0);
    EXPECT_GT(raidersAtFirstDeath, 0) << "raiders came ashore";
    if (deathSteps.size() == 3) {
        EXPECT_LT(firstLanding, deathSteps[1]);
        EXPECT_LT(deathSteps[1], 2201) << "the first death must come before Escape is held";
    }
}

} // namespace
