// A long soak of raids: waves landing and raiders chasing, striking and
// summoning, with the player kept alive, must run without a runtime error
// while the paths and surfaces the game holds stay bounded. Ten thousand
// steps in all, as four runs of 2,500 that start at waves 0, 2, 4 and 6 (the
// wave timer raises each by one more), so no single test runs for minutes
// and the later waves' cargo and raiders are reached too.

#include "RaftTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

using rafttest::GameHarness;

constexpr int kSoakSteps = 2500;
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

void Soak_FromWave(int fromWave) {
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
        // The opening set the wave to 0 at the player's creation.
        if (++steps == 1) game::SetGlobalReal(game::kVar_Wave, fromWave);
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
    EXPECT_GE(lastWave, fromWave + 1.0) << "the waves grew";
    EXPECT_GE(landings, 1) << "a raft landed";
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

TEST(GameLongRaids, FromWave0) { Soak_FromWave(0); }
TEST(GameLongRaids, FromWave2) { Soak_FromWave(2); }
TEST(GameLongRaids, FromWave4) { Soak_FromWave(4); }
TEST(GameLongRaids, FromWave6) { Soak_FromWave(6); }

} // namespace
