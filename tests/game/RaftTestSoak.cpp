// A long soak of raids: ten thousand steps of waves landing and raiders
// chasing, striking and summoning, with the player kept alive, must run
// without a runtime error while the paths and surfaces the game holds stay
// bounded.

#include "RaftTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

using rafttest::GameHarness;

constexpr int kSoakSteps = 10000;
constexpr int kSoakRaiderParent = 18;

struct SoakSample {
    int step;
    int raiders, paths, surfaces;
};

int Soak_CountExisting(CInstance* self, const char* test, int upTo) {
    int n = 0;
    for (int i = 0; i <= upTo; ++i)
        if (GameHarness::CallNumber(test, self, {rafttest::Real(i)}) > 0.5) ++n;
    return n;
}

TEST(GameLongRaids, TenThousandStepsOfRaidsStayBounded) {
    GameHarness game;
    game.frames = kSoakSteps + 200;
    game.seed = 3;
    game.recordDeviceCalls = false;
    const std::filesystem::path dir = game.SaveArea() / "Driftling";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "playerexperience.ini") << "[a]\nstart=\"1.000000\"\ntitle=\"1.000000\"\n";
    std::vector<SoakSample> samples;
    int steps = 0, landings = 0, highestPath = -1, mostRaiders = 0;
    double lastWave = 0;
    bool left = false;
    game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
        if (left) return;
        left = true;
        GameHarness::Call("room_goto", self, {rafttest::Real(1)});
    });
    game.Hang("qvl_Object_obj_raft_Step_0", [&](CInstance* self) {
        if (!rafttest::Exists(self, self->id)) ++landings;
    });
    game.Hang("qvl_Object_obj_Player_Step_0", [&](CInstance* self) {
        ++steps;
        // Raiders keep striking; the player never falls.
        rafttest::Set(self, game::kVar_player_health, 10);
        if (steps % 500 == 0) {
            const std::vector<CInstance*> raiders = rafttest::All(self, kSoakRaiderParent);
            for (CInstance* r : raiders) {
                RValue p = GameHarness::Variable(r, "path");
                if (RValueKind_IsNumber(p.Kind())) highestPath = std::max(highestPath, int(RValue_ToReal(&p)));
                gameharness::Release(p);
            }
            mostRaiders = std::max(mostRaiders, int(raiders.size()));
            // Paths are looked for well past the highest a raider holds.
            samples.push_back({steps, int(raiders.size()), Soak_CountExisting(self, "path_exists", highestPath + 256),
                               Soak_CountExisting(self, "surface_exists", 64)});
        }
        lastWave = GameHarness::Number(GameHarness::Global("Wave"));
        if (steps == kSoakSteps) GameHarness::Call("game_end", self, {});
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    EXPECT_EQ(game.Console().find("ERROR"), std::string::npos) << game.Console();
    ASSERT_EQ(steps, kSoakSteps);
    EXPECT_GE(lastWave, 5.0) << "the waves grew";
    EXPECT_GE(landings, 20);
    EXPECT_GT(mostRaiders, 0);
    ASSERT_FALSE(samples.empty());
    for (const SoakSample& s : samples) {
        SCOPED_TRACE("step " + std::to_string(s.step));
        // At most one path per raider (each superseded path is deleted), and
        // the wave layer's surface alone.
        EXPECT_LE(s.paths, s.raiders + 1);
        EXPECT_LE(s.surfaces, 2);
    }
}

} // namespace
