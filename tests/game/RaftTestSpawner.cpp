// The player's raft wave spawner, run on a stand-in instance that holds the
// spawner's variables (the player's own step runs its copy on the player):
// the 301-step beat, the order of its random draws, and the formations it
// lays out around a piece of ground for each direction.

#include "RaftTestSupport.h"
#include "objects/PlayerSpawner.h"

#include <map>
#include <set>
#include <string>

namespace {

using rafttest::GameHarness;

// These are object indices as rafttest::Create and rafttest::All take them, so they have to follow
// the game's own object numbering.
constexpr int kSpawnerTestRaft = 21;
constexpr int kSpawnerTestWalkable = 0;
constexpr int kSpawnerTestHolder = 13; // scenery without behaviour

// The formations, row by row over the 3 x 3 cells.
const char* const kSpawnerRows[8] = {"000010000", "000111000", "010010010", "000011011",
                                     "111101111", "011010110", "001001111", "010111010"};
// Offsets are stored as x, y pairs, so cell n of a row sits at entries 2n and 2n + 1. Cell 4, the
// centre, is at 0, 0 and its neighbours are 256 away.
const double kSpawnerCell[18] = {-256, -256, 0, -256, 256, -256, -256, 0, 0, 0, 256, 0, -256, 256, 0, 256, 256, 256};
// Also x, y pairs, one for each direction: 0 is far left, 1 far up, 2 far right and 3 far down.
// Direction 2, for instance, reads entries 4 and 5 and adds 10240 to x and nothing to y.
const double kSpawnerSide[8] = {-10240, 0, 0, -10240, 10240, 0, 0, 10240};

// Takes over the array passed in: its reference is freed here once the variable is set, so callers
// hand over a fresh array and must not free it again.
void SpawnerTest_SetArray(CInstance* holder, int v, RValue value) {
    game::SetSelf(holder, v, &value);
    value.Free();
}

// A holder of the spawner's variables as the player's create sets them.
CInstance* SpawnerTest_Holder(CInstance* self) {
    CInstance* h = rafttest::Create(self, 100, 100, "Instances_1", kSpawnerTestHolder);
    // The cluster index starts at 0 and the tests expect 1 after the first launch, so the first
    // wave's rafts are looked up as cluster 1.
    for (int v : {game::kVar_raft_timer, game::kVar_raft_direction, game::kVar_raft_choice,
                  game::kVar_raft_cluster_spawn_index})
        rafttest::Set(h, v, 0);
    // Launches need lore 7; a test that wants the spawner held back lowers it afterwards.
    rafttest::Set(h, game::kVar_lore, 7);
    SpawnerTest_SetArray(h, game::kVar_raft_dir_spawn_offsets,
                         rafttest::NewArray(self, std::vector<double>(std::begin(kSpawnerSide), std::end(kSpawnerSide))));
    SpawnerTest_SetArray(h, game::kVar_raft_offsets,
                         rafttest::NewArray(self, std::vector<double>(std::begin(kSpawnerCell), std::end(kSpawnerCell))));
    std::vector<RValue> rows;
    for (const char* row : kSpawnerRows) {
        std::vector<double> cells;
        for (int i = 0; i < 9; ++i)
            cells.push_back(row[i] == '1' ? 1 : 0);
        rows.push_back(rafttest::NewArray(self, cells));
    }
    SpawnerTest_SetArray(h, game::kVar_raft_arrangements, rafttest::NewArray(self, rows));
    // The row references are dropped only after the outer array has been built from them and
    // stored on the holder.
    for (RValue& r : rows)
        r.Free();
    return h;
}

// Advances the spawner by exactly one step. It is called directly with the holder as self, so the
// holder's timer moves only when a test calls this.
void SpawnerTest_Step(CInstance* holder) {
    RValue result = game::Undefined();
    CompiledFrame frame("spawner_test", holder, &result);
    game::Player_RaftWaveSpawner(frame, holder);
}

struct SpawnerRaft {
    double id, x, y, dir, cluster;
};

// The rafts of one cluster, destroyed once read so the next wave starts clean.
std::vector<SpawnerRaft> SpawnerTest_Cluster(CInstance* self, double cluster, bool destroy = true) {
    std::vector<SpawnerRaft> rafts;
    // All gathers its list before the loop starts, so destroying rafts on the way does not shift
    // the indices the search relies on.
    for (CInstance* r : rafttest::All(self, kSpawnerTestRaft)) {
        if (rafttest::Get(r, "cluster_id") != cluster) continue;
        rafts.push_back({double(r->id), rafttest::Get(r, "x"), rafttest::Get(r, "y"), rafttest::Get(r, "dir"),
                         rafttest::Get(r, "cluster_id")});
        // Destruction comes after the values were copied out, because the returned records must
        // outlive the instances.
        if (destroy) GameHarness::Call("instance_destroy", r, {});
    }
    return rafts;
}

TEST(GameRaftSpawner, LaunchesOnTheStepAfterThreeHundredAndOnlyAtLoreSeven) {
    GameHarness game;
    // The counts start at values that fail the checks below, so a callback that never ran cannot
    // pass.
    size_t before300 = 99, at301 = 0, whileLore6 = 99, onLore7 = 0;
    double timerAt300 = -1, timerAfter = -1, index = -1, timerLore6 = -1, timerAfterLore7 = -1;
    rafttest::Run(game, 20, [&](CInstance* self, int) {
        rafttest::InstallRaidGlobals(self);
        CInstance* h = SpawnerTest_Holder(self);
        // The timer reaches 300 here without a launch; the single step after it is the one that
        // must launch and put the timer back to 0.
        for (int s = 0; s < 300; ++s)
            SpawnerTest_Step(h);
        timerAt300 = rafttest::Get(h, "raft_timer");
        before300 = SpawnerTest_Cluster(self, 1).size();
        SpawnerTest_Step(h);
        timerAfter = rafttest::Get(h, "raft_timer");
        index = rafttest::Get(h, "raft_cluster_spawn_index");
        at301 = SpawnerTest_Cluster(self, 1).size();
        // Held back by the opening: the timer runs on, and the wave comes at
        // once when the opening ends.
        rafttest::Set(h, game::kVar_lore, 6);
        // Far more steps than a beat needs: the timer climbs from 0 to 1000 without a cap or a
        // reset, and no cluster 2 appears.
        for (int s = 0; s < 1000; ++s)
            SpawnerTest_Step(h);
        timerLore6 = rafttest::Get(h, "raft_timer");
        whileLore6 = SpawnerTest_Cluster(self, 2).size();
        rafttest::Set(h, game::kVar_lore, 7);
        // One step is enough, since the timer is already past 300. It launches a single wave, not
        // one for each beat missed.
        SpawnerTest_Step(h);
        timerAfterLore7 = rafttest::Get(h, "raft_timer");
        onLore7 = SpawnerTest_Cluster(self, 2).size();
        return false;
    });
    EXPECT_EQ(timerAt300, 300.0);
    EXPECT_EQ(before300, 0u);
    EXPECT_EQ(timerAfter, 0.0);
    EXPECT_EQ(index, 1.0);
    EXPECT_EQ(at301, 1u); // wave 0: the single centre raft
    EXPECT_EQ(timerLore6, 1000.0);
    EXPECT_EQ(whileLore6, 0u);
    EXPECT_EQ(timerAfterLore7, 0.0);
    EXPECT_EQ(onLore7, 1u);
}

// The arrangement and direction a wave must take, drawn in the spawner's
// order from the same seed; returns the anchor's index among the grounds.
struct SpawnerExpect {
    double dir, choice, anchor;
};
// Repeats the spawner's draws one for one. irandom(n) gives a whole number from 0 to n inclusive,
// and each call moves the shared random stream, so the number and order of calls matter as much as
// their ranges. Wave 10 takes three draws, while wave 4 takes five to seven, depending on the
// rerolls.
SpawnerExpect SpawnerTest_Replay(CInstance* self, double wave, double grounds) {
    auto draw = [&](double n) { return GameHarness::CallNumber("irandom", self, {rafttest::Real(n)}); };
    SpawnerExpect e;
    e.dir = draw(3);
    e.choice = draw(7);
    // The wave test has to come first: from wave 10 on the short circuit skips draw(4) altogether,
    // and an extra draw would shift the anchor.
    if (wave < 10 && draw(4) == 4) e.choice = draw(7);
    // Below wave 5 a second chance of one in six redraws from the first four formations only.
    if (wave < 5 && draw(5) == 5) e.choice = draw(3);
    // Overrides the choice after the draws rather than instead of them, so waves 0 and 1 still use
    // up the same numbers before the anchor is drawn.
    if (wave < 2) e.choice = 0;
    e.anchor = draw(grounds - 1);
    return e;
}

TEST(GameRaftSpawner, FormationsFollowTheDrawsAroundAGroundAnchorForEachDirection) {
    // Values on both sides of the limits in the draws: 1 and 2, 4 and 5, 9 and 10.
    const double waves[] = {0, 1, 2, 4, 5, 9, 10, 11};
    constexpr int kSeeds = 150;
    GameHarness game;
    struct Launch {
        double wave;
        SpawnerExpect want;
        double dir, choice, i, objId, index;
        double anchorX, anchorY, anchorSeen;
        std::vector<SpawnerRaft> rafts;
    };
    std::vector<Launch> launches;
    double grounds = 0;
    rafttest::Run(game, 20, [&](CInstance* self, int) {
        rafttest::InstallRaidGlobals(self);
        CInstance* h = SpawnerTest_Holder(self);
        grounds = GameHarness::CallNumber("instance_number", self, {rafttest::Real(kSpawnerTestWalkable)});
        double cluster = 0;
        for (double wave : waves)
            for (int seed = 1; seed <= kSeeds; ++seed) {
                game::SetGlobalReal(game::kVar_Wave, wave);
                // The seed is set twice, once for the replay and again before the spawner's step,
                // so both read the same stream from its start.
                GameHarness::Call("random_set_seed", self, {rafttest::Real(seed)});
                Launch l{};
                l.wave = wave;
                l.want = SpawnerTest_Replay(self, wave, grounds);
                GameHarness::Call("random_set_seed", self, {rafttest::Real(seed)});
                // At 300 the very next step launches, which saves running a whole beat for each of
                // the 1,200 launches.
                rafttest::Set(h, game::kVar_raft_timer, 300);
                SpawnerTest_Step(h);
                l.dir = rafttest::Get(h, "raft_direction");
                l.choice = rafttest::Get(h, "raft_choice");
                l.i = rafttest::Get(h, "i");
                l.objId = rafttest::InstanceIn(h, "obj");
                l.index = rafttest::Get(h, "raft_cluster_spawn_index");
                // Holds the id found in spobj for now; once the expected ground is known it
                // becomes 1 for a match and 0 otherwise.
                l.anchorSeen = rafttest::InstanceIn(h, "spobj");
                RValue found = GameHarness::CallBuiltin(
                    "instance_find", self, {rafttest::Real(kSpawnerTestWalkable), rafttest::Real(l.want.anchor)});
                CInstance* anchor = found.Kind() == RValueKind::Object ? static_cast<CInstance*>(found.obj) : nullptr;
                gameharness::Release(found);
                if (anchor) {
                    l.anchorX = rafttest::Get(anchor, "x");
                    l.anchorY = rafttest::Get(anchor, "y");
                    l.anchorSeen = l.anchorSeen == anchor->id ? 1 : 0;
                }
                // The cluster number goes up by one per launch and is not reset between waves,
                // just as the holder's index runs on. Reading the rafts also clears them away.
                l.rafts = SpawnerTest_Cluster(self, ++cluster);
                launches.push_back(l);
            }
        return false;
    });
    // With a single ground the anchor draw could only give 0, and a wrong pick would go unnoticed.
    ASSERT_GE(grounds, 2.0);
    ASSERT_EQ(launches.size(), std::size(waves) * kSeeds);
    std::set<std::pair<int, int>> combos;
    std::map<double, std::set<double>> choicesByWave;
    double cluster = 0;
    for (const Launch& l : launches) {
        SCOPED_TRACE("wave " + std::to_string(l.wave) + " launch " + std::to_string(int(cluster + 1)));
        ++cluster;
        // The direction and formation index the tables below, so a mismatch stops the test here.
        ASSERT_EQ(l.dir, l.want.dir);
        ASSERT_EQ(l.choice, l.want.choice);
        EXPECT_EQ(l.anchorSeen, 1.0) << "the anchor is the ground the draw names";
        EXPECT_EQ(l.index, cluster);
        EXPECT_EQ(l.i, 9.0);
        const int d = int(l.dir), c = int(l.choice);
        combos.insert({d, c});
        choicesByWave[l.wave].insert(l.choice);
        // Multisets ignore the order of creation but still show two rafts on the same spot.
        std::multiset<std::pair<double, double>> want, got;
        int last = -1;
        for (int cell = 0; cell < 9; ++cell)
            if (kSpawnerRows[c][cell] == '1') {
                // Position is anchor plus cell plus side: in direction 2, cell 0 lies at anchor x
                // - 256 + 10240 and anchor y - 256.
                want.insert({l.anchorX + kSpawnerCell[2 * cell] + kSpawnerSide[2 * d],
                             l.anchorY + kSpawnerCell[2 * cell + 1] + kSpawnerSide[2 * d + 1]});
                last = cell;
            }
        double lastId = -1;
        for (const SpawnerRaft& r : l.rafts) {
            got.insert({r.x, r.y});
            EXPECT_EQ(r.dir, l.dir);
            EXPECT_EQ(r.cluster, cluster);
            // Recognises the last cell's raft by its position, since the order of the list says
            // nothing certain about which cell made it.
            if (r.x == l.anchorX + kSpawnerCell[2 * last] + kSpawnerSide[2 * d] &&
                r.y == l.anchorY + kSpawnerCell[2 * last + 1] + kSpawnerSide[2 * d + 1])
                lastId = r.id;
        }
        EXPECT_EQ(got, want);
        EXPECT_EQ(l.objId, lastId) << "obj holds the raft of the highest occupied cell";
    }
    // Waves 0 and 1 send the single centre raft only; from wave 5 every
    // formation comes, and over all waves every formation in every direction.
    EXPECT_EQ(choicesByWave[0], (std::set<double>{0}));
    EXPECT_EQ(choicesByWave[1], (std::set<double>{0}));
    EXPECT_EQ(choicesByWave[10].size(), 8u);
    // Four directions times eight formations.
    EXPECT_EQ(combos.size(), 32u);
}

// In the player's own step the spawner comes after the movement keys and the
// hits (both leave i and obj behind) and never looks at whether the player is
// dying or still asleep.
TEST(GameRaftSpawner, ThePlayersStepLaunchesAfterItsKeysAndHitsWhateverItsState) {
    struct StateCase {
        const char* name;
        double die;
        const char* state;
    };
    const StateCase cases[] = {
        {"awake", 0, "active"},
        {"dying", 1, "active"},
        {"asleep", 0, "sleeping"},
    };
    struct Seen {
        double timer, index, i, objIndex, clusterOfObj;
        size_t rafts;
    };
    std::vector<Seen> seen;
    GameHarness game;
    // Odd steps prepare a case and even steps read it: k = 1, 3 and 5 set up cases 0, 1 and 2, and
    // k = 7 ends the run.
    rafttest::Run(game, 40, [&](CInstance* self, int k) {
        if (k % 2 == 0) {
            // The step after the setup: what the launch left.
            const double index = rafttest::Get(self, "raft_cluster_spawn_index");
            // Only an object value counts as a raft; a plain number such as noone leaves the
            // pointer null and shows up as -1.
            RValue obj = GameHarness::Variable(self, "obj");
            CInstance* raft = obj.Kind() == RValueKind::Object ? static_cast<CInstance*>(obj.obj) : nullptr;
            gameharness::Release(obj);
            // Braced values are evaluated left to right, so the raft's object and cluster are read
            // before the last entry destroys it.
            seen.push_back({rafttest::Get(self, "raft_timer"), index, rafttest::Get(self, "i"),
                            raft ? rafttest::ObjectIndex(raft) : -1, raft ? rafttest::Get(raft, "cluster_id") : -1,
                            SpawnerTest_Cluster(self, index).size()});
            // Clears the dying flag and the timer so that one case does not leak into the next.
            rafttest::Set(self, game::kVar_die, 0);
            rafttest::Set(self, game::kVar_raft_timer, 0);
            return true;
        }
        // Set up after an odd step; the next step launches.
        const size_t n = size_t(k) / 2;
        if (n >= std::size(cases)) return false;
        {
            const StateCase& c = cases[n];
            // Sets the wave back to 0 for each case, which fixes the launch at one centre raft.
            rafttest::InstallRaidGlobals(self);
            GameHarness::Call("audio_stop_sound", self, {rafttest::Real(10)});
            rafttest::Set(self, game::kVar_lore, 7);
            rafttest::Set(self, game::kVar_player_health, 10);
            rafttest::Set(self, game::kVar_die, c.die);
            RValue state = game::Str(c.state);
            game::SetSelf(self, game::kVar_state, &state);
            state.Free();
            // A value the cell loop cannot end on, so the 9 read later must come from the step in
            // between.
            rafttest::Set(self, game::kVar_i, -1);
            rafttest::Set(self, game::kVar_raft_timer, 300);
        }
        return true;
    });
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t n = 0; n < seen.size(); ++n) {
        SCOPED_TRACE(cases[n].name);
        EXPECT_EQ(seen[n].timer, 0.0) << "a wave was launched";
        // The player's index carries over from case to case, so the nth launch has cluster n.
        EXPECT_EQ(seen[n].index, double(n + 1));
        EXPECT_EQ(seen[n].rafts, 1u) << "wave 0: the single centre raft";
        EXPECT_EQ(seen[n].i, 9.0) << "the cell loop ran after the key loop";
        EXPECT_EQ(seen[n].objIndex, 21.0) << "obj holds the raft, not the hits' noone";
        EXPECT_EQ(seen[n].clusterOfObj, double(n + 1));
    }
}

// Swaps in a made-up formation to show that a cell is tested for being non-zero, not for being 1.
TEST(GameRaftSpawner, AnyNonZeroCellGetsARaft) {
    GameHarness game;
    std::set<std::pair<double, double>> got;
    double anchorX = 0, anchorY = 0, dir = -1;
    rafttest::Run(game, 20, [&](CInstance* self, int) {
        // Wave 0 forces formation 0, so a table with one row is enough whatever the draws give.
        rafttest::InstallRaidGlobals(self, 0);
        CInstance* h = SpawnerTest_Holder(self);
        // Row 0: -1 and 2 hold rafts, 0.000001 is 0 within the epsilon.
        std::vector<RValue> rows;
        rows.push_back(rafttest::NewArray(self, std::vector<double>{-1, 0.000001, 0, 0, 1, 0, 0, 0, 2}));
        SpawnerTest_SetArray(h, game::kVar_raft_arrangements, rafttest::NewArray(self, rows));
        rows[0].Free();
        rafttest::Set(h, game::kVar_raft_timer, 300);
        SpawnerTest_Step(h);
        dir = rafttest::Get(h, "raft_direction");
        RValue anchor = GameHarness::Variable(h, "spobj");
        if (anchor.Kind() == RValueKind::Object) {
            anchorX = rafttest::Get(static_cast<CInstance*>(anchor.obj), "x");
            anchorY = rafttest::Get(static_cast<CInstance*>(anchor.obj), "y");
        }
        gameharness::Release(anchor);
        // Taking away the anchor and the side offset leaves the bare cell offset, so the direction
        // drawn does not matter.
        for (const SpawnerRaft& r : SpawnerTest_Cluster(self, 1))
            got.insert({r.x - anchorX - kSpawnerSide[2 * int(dir)], r.y - anchorY - kSpawnerSide[2 * int(dir) + 1]});
        return false;
    });
    // Cells 0, 4 and 8 hold rafts; cell 1, with its 0.000001, stays empty.
    EXPECT_EQ(got, (std::set<std::pair<double, double>>{{-256, -256}, {0, 0}, {256, 256}}));
}

} // namespace
