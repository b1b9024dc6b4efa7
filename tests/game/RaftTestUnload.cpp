// A landing raft unloads its whole cluster: each raft's cargo with the raider
// values the raft gives it, an island piece on its snapped corner, and the
// raft gone; and the raft's drawing: itself, then its cargo picture.

#include "RaftTestSupport.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <tuple>

namespace {

using rafttest::GameHarness;

// Object indices in the game's own numbering, as Create and All take them.
constexpr int kUnloadRaft = 21;
constexpr int kUnloadIsland = 9;
// The raiders a raft may release (gold is counted apart).
constexpr int kUnloadKinds[] = {1, 4, 10, 15};
// The hit points spear maidens are made with here, whatever the raiders'
// own create gives them.
constexpr double kUnloadMaidenHp = 5;
// Not checked: whatever the released raider's own create gave it.
constexpr double kUnloadAny = -99;

// One released raider as read back from the game. Ordering looks at object and position only, so
// lists of expected raiders must be written in that order, and two raiders of one kind on one spot
// count as equal when sorting.
struct UnloadMade {
    int object;
    double x, y, hp, speed, method, loot;
    bool operator<(const UnloadMade& o) const {
        return std::tie(object, x, y) < std::tie(o.object, o.x, o.y);
    }
};

// Reads a variable that may not be set on every kind of raider. Anything that is not a number
// comes back as -99, the same value as kUnloadAny.
double UnloadTest_Or(CInstance* self, const char* name) {
    RValue v = GameHarness::Variable(self, name);
    const bool number = RValueKind_IsNumber(v.Kind());
    gameharness::Release(v);
    return number ? rafttest::Get(self, name) : -99;
}

// Collects the raiders of all listed kinds and sorts them, so results can be compared entry by
// entry whatever order the raft made them in.
std::vector<UnloadMade> UnloadTest_Released(CInstance* self) {
    std::vector<UnloadMade> made;
    for (int object : kUnloadKinds)
        for (CInstance* i : rafttest::All(self, object)) {
            // All also returns children of an object, so without this test a child whose own kind
            // is listed would be counted twice.
            if (rafttest::ObjectIndex(i) != object) continue; // children are listed under their own index
            made.push_back({object, rafttest::Get(i, "x"), rafttest::Get(i, "y"), UnloadTest_Or(i, "hp"),
                            UnloadTest_Or(i, "enemy_speed"), UnloadTest_Or(i, "attack_method"),
                            UnloadTest_Or(i, "loot")});
        }
    std::sort(made.begin(), made.end());
    return made;
}

// A multiset, because a landed raft leaves two identical pieces on its cell and a plain set would
// merge them into one.
std::multiset<std::tuple<double, double, double, double>> UnloadTest_Pieces(CInstance* self) {
    std::multiset<std::tuple<double, double, double, double>> pieces;
    for (CInstance* p : rafttest::All(self, kUnloadIsland))
        pieces.insert({rafttest::Get(p, "x"), rafttest::Get(p, "y"), rafttest::Get(p, "sprite_index"),
                       rafttest::Get(p, "image_index")});
    return pieces;
}

// Runs the game; setup(player) places rafts in the first play-room step and
// names the landing rafts; check(raft) runs right after the last of their
// landing steps, before anything they released has had a step of its own.
void UnloadTest_Run(GameHarness& game, const std::function<std::vector<double>(CInstance*)>& setup,
                    const std::function<void(CInstance*)>& check) {
    std::set<double> landers;
    bool checked = false;
    // Fixes the maidens' hit points while they are being created. The raft adds its wave bonus
    // afterwards, so a bonus of 2 shows as 7.
    game.Hang("qvl_Object_obj_SpearMaiden_Create_0",
              [](CInstance* self) { rafttest::Set(self, game::kVar_hp, kUnloadMaidenHp); });
    game.Hang("qvl_Object_obj_raft_Step_0", [&](CInstance* self) {
        // Rafts that were not named as landers erase nothing and are passed over. Each named one
        // is struck off at its first step, and only the one that empties the set goes on to the
        // check.
        if (checked || !landers.erase(self->id) || !landers.empty()) return;
        checked = true;
        check(self);
        // Ends the run from inside the hook, which is why the player callback below keeps
        // returning true and the run is told not to expect it to finish.
        GameHarness::Call("game_end", self, {});
    });
    rafttest::Run(
        game, 20,
        [&](CInstance* self, int k) {
            if (k == 1) {
                // This sets the wave to 0 and comes before setup, so a test that wants another
                // wave sets it within its own setup.
                rafttest::InstallRaidGlobals(self);
                for (double id : setup(self))
                    landers.insert(id);
            }
            return true;
        },
        false);
    // Without this a raft that never took its step would skip the whole check unnoticed.
    EXPECT_TRUE(checked) << "the landings never came";
}

// Places a raft and then overwrites what its own create chose, so cargo, cluster and state are
// exactly those given. Speed 0 keeps it on the spot, which lets expected positions be worked out
// from x and y. The tests use state 0 for a raft afloat and 1 for one that lands.
CInstance* UnloadTest_Raft(CInstance* self, double x, double y, double cargo, double cluster, double state = 0,
                           double frame = 0) {
    CInstance* raft = rafttest::Create(self, x, y, "Rafts", kUnloadRaft);
    rafttest::Set(raft, game::kVar_cargo, cargo);
    rafttest::Set(raft, game::kVar_cluster_id, cluster);
    rafttest::Set(raft, game::kVar_state, state);
    rafttest::Set(raft, game::kVar_myspeed, 0);
    rafttest::Set(raft, game::kVar_dir, 1);
    rafttest::Set(raft, game::kVar_image_index, frame);
    return raft;
}

// Puts three rafts in cluster 5 and one in cluster 6, lands just one of the three, and checks that
// the other two unload where they are while the outsider is left alone.
TEST(GameRaftUnload, OneLandedRaftReleasesItsWholeClusterOnly) {
    GameHarness game;
    std::vector<UnloadMade> made;
    std::multiset<std::tuple<double, double, double, double>> pieces;
    std::map<std::string, bool> alive;
    double strangerMyspeed = -1, strangerState = -1, afloatObj = -1, afloatPiece = -2;
    CInstance* afloat = nullptr;
    CInstance* stranger = nullptr;
    double landerId = -1, goldRaftId = -1;
    UnloadTest_Run(
        game,
        [&](CInstance* self) {
            // Must follow the raid globals, which have just set the wave to 0.
            game::SetGlobalReal(game::kVar_Wave, 1);
            CInstance* lander = UnloadTest_Raft(self, 2048, 2048, 1, 5, 1, 1);
            // Afloat, off the grid: their pieces snap to the nearest corner.
            CInstance* gold = UnloadTest_Raft(self, 300, 140, 2, 5);
            // The cluster number is off by 0.000001 and must still count as 5 within the epsilon.
            afloat = UnloadTest_Raft(self, 1000, 500, 3, 5.000001, 0, 1);
            stranger = UnloadTest_Raft(self, 3072, 1024, 1, 6);
            // A speed other than 0 makes it visible if the landing touched this raft.
            rafttest::Set(stranger, game::kVar_myspeed, 8);
            // The ids are copied out because lander and gold are local to this setup, while the
            // check needs them to ask whether the rafts still exist.
            landerId = lander->id;
            goldRaftId = gold->id;
            // Only the lander is waited for, so everything the check sees comes from the step of
            // that one raft.
            return std::vector<double>{double(lander->id)};
        },
        [&](CInstance* lander) {
            made = UnloadTest_Released(lander);
            pieces = UnloadTest_Pieces(lander);
            alive["lander"] = rafttest::Exists(lander, landerId);
            alive["gold raft"] = rafttest::Exists(lander, goldRaftId);
            alive["three maidens raft"] = rafttest::Exists(lander, afloat->id);
            alive["stranger"] = rafttest::Exists(lander, stranger->id);
            afloatObj = rafttest::InstanceIn(afloat, "obj");
            // Finds the piece by its snapped corner. The two ids start at -1 and -2, so a missing
            // obj and a missing piece cannot pass as equal.
            for (CInstance* p : rafttest::All(lander, kUnloadIsland))
                if (rafttest::Get(p, "x") == 1024 && rafttest::Get(p, "y") == 512) afloatPiece = p->id;
            strangerMyspeed = rafttest::Get(stranger, "myspeed");
            strangerState = rafttest::Get(stranger, "state");
        });
    // A spear maiden of cargo 1 keeps her hit points at wave 1 (floor(0.5) is
    // 0); gold; three maidens, the second and third not where the raft drew
    // them; nothing else is set on the maidens of cargo 3.
    const std::vector<UnloadMade> expected = {
        {1, 1128, 692, kUnloadMaidenHp, kUnloadAny, kUnloadAny, kUnloadAny},  {1, 1192, 564, kUnloadMaidenHp, kUnloadAny, kUnloadAny, kUnloadAny},
        {1, 1192, 692, kUnloadMaidenHp, kUnloadAny, kUnloadAny, kUnloadAny},  {1, 2176, 2176, kUnloadMaidenHp, kUnloadAny, kUnloadAny, kUnloadAny},
    };
    // The raft at (1000, 500) gives maidens at + (128, 192), + (192, 64) and + (192, 192), and the
    // lander one at 2048 + 128. The gold raft adds no entry here.
    ASSERT_EQ(made.size(), expected.size());
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(made[i].object, expected[i].object);
        EXPECT_EQ(made[i].x, expected[i].x);
        EXPECT_EQ(made[i].y, expected[i].y);
        EXPECT_EQ(made[i].hp, expected[i].hp);
    }
    // The lander's two pieces on its own cell show its frame; the others
    // snap (300, 140) to (256, 256) and (1000, 500) to (1024, 512).
    const std::multiset<std::tuple<double, double, double, double>> expectedPieces = {
        {2048, 2048, 13, 1}, {2048, 2048, 13, 1}, {256, 256, 13, 0}, {1024, 512, 13, 1}};
    // Snapping rounds to the nearest multiple of 256: 300 / 256 is about 1.17 and gives 256, 140 /
    // 256 is about 0.55 and also gives 256. Each piece carries the frame of its own raft, 0 for
    // the gold one and 1 for the others.
    EXPECT_EQ(pieces, expectedPieces);
    EXPECT_FALSE(alive["lander"]);
    EXPECT_FALSE(alive["gold raft"]);
    EXPECT_FALSE(alive["three maidens raft"]);
    EXPECT_TRUE(alive["stranger"]);
    EXPECT_EQ(afloatObj, afloatPiece) << "a raft's obj ends on its piece";
    EXPECT_EQ(strangerState, 0.0);
    EXPECT_EQ(strangerMyspeed, 8.0);
}

TEST(GameRaftUnload, EachCargoReleasesItsRowWithTheWavesHitPoints) {
    struct CargoCase {
        double cargo;
        // Written in the sorted order of UnloadMade, by object, x and y, because the results are
        // compared index by index.
        std::vector<UnloadMade> made; // relative to the raft
        // Where its spear maidens stand, relative to the raft, in the order
        // they were made (by instance id); checked where given.
        std::vector<std::pair<double, double>> maidensInOrder = {};
    };
    // At wave 5: maiden +2, house 35 + 10, fire mage 10 + 5.
    const CargoCase cases[] = {
        {0, {}},
        {1, {{1, 128, 128, kUnloadMaidenHp + 2, kUnloadAny, kUnloadAny, kUnloadAny}}},
        {2, {}}, // gold, counted apart
        {3,
         {{1, 128, 192, kUnloadMaidenHp, kUnloadAny, kUnloadAny, kUnloadAny},
          {1, 192, 64, kUnloadMaidenHp, kUnloadAny, kUnloadAny, kUnloadAny},
          {1, 192, 192, kUnloadMaidenHp, kUnloadAny, kUnloadAny, kUnloadAny}},
         {{192, 192}, {192, 64}, {128, 192}}},
        {4, {{15, 128, 128, 3, 0, 0, 1}}},
        {5, {{4, 128, 128, 45, 0, 2, 2}}},
        {6, {{10, 128, 128, 15, 2, 3, 3}}},
        {7, {{10, 128, 128, 15, 2, 3, 3}}},
        {8, {}},
        {3.5, {}},
        {6.000001, {{10, 128, 128, 15, 2, 3, 3}}},
    };
    GameHarness game;
    std::vector<std::vector<UnloadMade>> byRaft(std::size(cases));
    std::vector<std::vector<std::pair<double, double>>> maidensByRaft(std::size(cases));
    std::vector<int> golds(std::size(cases)), pieces(std::size(cases));
    std::vector<UnloadMade> strays;
    // Rafts stand 1024 apart, so their 256-wide cells never overlap, and on multiples of 256, so
    // snapping does not move their pieces.
    auto origin = [](size_t i) { return std::pair<double, double>{1024.0 * double(i), 1024.0}; };
    UnloadTest_Run(
        game,
        [&](CInstance* self) {
            // A maiden from cargo 1 gains half the wave rounded down, floor(2.5) = 2, while the
            // three maidens of cargo 3 gain nothing.
            game::SetGlobalReal(game::kVar_Wave, 5);
            std::vector<double> ids;
            // Each raft has a cluster of its own, from 10 upwards, so none unloads another, and
            // all of them are landers, so the check waits for the last.
            for (size_t i = 0; i < std::size(cases); ++i)
                ids.push_back(
                    UnloadTest_Raft(self, origin(i).first, origin(i).second, cases[i].cargo, 10 + double(i), 1)->id);
            return ids;
        },
        [&](CInstance* raft) {
            // Gives the index of the raft whose cell contains a point, edges included, or -1 when
            // none does. The point (2176, 1152) belongs to raft 2, whose corner is (2048, 1024).
            auto owner = [&](double x, double y) -> int {
                for (size_t i = 0; i < std::size(cases); ++i)
                    if (x >= origin(i).first && x <= origin(i).first + 256 && y >= origin(i).second &&
                        y <= origin(i).second + 256)
                        return int(i);
                return -1;
            };
            // Taken by value, since the position is rewritten relative to its raft. The shift is
            // the same for all raiders of one raft, so they stay in sorted order.
            for (UnloadMade m : UnloadTest_Released(raft)) {
                const int i = owner(m.x, m.y);
                if (i < 0) {
                    // Raiders outside every cell are kept rather than dropped, so that a misplaced
                    // one fails the test.
                    strays.push_back(m);
                    continue;
                }
                m.x -= origin(size_t(i)).first;
                m.y -= origin(size_t(i)).second;
                byRaft[size_t(i)].push_back(m);
            }
            std::vector<CInstance*> maidens;
            for (CInstance* m : rafttest::All(raft, 1))
                if (rafttest::ObjectIndex(m) == 1) maidens.push_back(m);
            // Sorting by id recovers the order of creation, which the sort by position in
            // UnloadTest_Released has lost.
            std::sort(maidens.begin(), maidens.end(),
                      [](const CInstance* a, const CInstance* b) { return a->id < b->id; });
            for (CInstance* m : maidens) {
                const double x = rafttest::Get(m, "x"), y = rafttest::Get(m, "y");
                const int i = owner(x, y);
                if (i >= 0)
                    maidensByRaft[size_t(i)].push_back({x - origin(size_t(i)).first, y - origin(size_t(i)).second});
            }
            for (CInstance* g : rafttest::All(raft, 6)) {
                // Gold lies 128 in from the corner on both axes, so taking 128 off leads back to
                // its raft's origin; the x is then compared exactly.
                const int i = owner(rafttest::Get(g, "x") - 128, rafttest::Get(g, "y") - 128);
                if (i >= 0 && rafttest::Get(g, "x") == origin(size_t(i)).first + 128) ++golds[size_t(i)];
            }
            for (CInstance* p : rafttest::All(raft, kUnloadIsland)) {
                const int i = owner(rafttest::Get(p, "x"), rafttest::Get(p, "y"));
                if (i >= 0) ++pieces[size_t(i)];
            }
        });
    EXPECT_TRUE(strays.empty());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].cargo);
        const auto& got = byRaft[i];
        const auto& want = cases[i].made;
        // Stops on a size mismatch, because the loop below reads both lists with one index.
        ASSERT_EQ(got.size(), want.size());
        for (size_t j = 0; j < got.size(); ++j) {
            EXPECT_EQ(got[j].object, want[j].object);
            EXPECT_EQ(got[j].x, want[j].x);
            EXPECT_EQ(got[j].y, want[j].y);
            EXPECT_EQ(got[j].hp, want[j].hp);
            // The maidens keep what their own create gives them.
            if (want[j].speed != kUnloadAny) {
                EXPECT_EQ(got[j].speed, want[j].speed);
            }
            if (want[j].method != kUnloadAny) {
                EXPECT_EQ(got[j].method, want[j].method);
            }
            if (want[j].loot != kUnloadAny) {
                EXPECT_EQ(got[j].loot, want[j].loot);
            }
        }
        if (!cases[i].maidensInOrder.empty()) {
            EXPECT_EQ(maidensByRaft[i], cases[i].maidensInOrder);
        }
        EXPECT_EQ(golds[i], cases[i].cargo == 2 ? 1 : 0);
        // Its own piece and the cluster pass's, whatever it carried.
        EXPECT_EQ(pieces[i], 2);
    }
}

// The raft's drawing, seen through recording stand-ins for draw_self and
// draw_sprite.
struct UnloadDraw {
    // One recorded drawing call. Equality leaves out the raft, because the calls are already
    // grouped by raft when compared, and expected entries simply put 0 there.
    double raft;
    std::string what;
    double sprite, frame, x, y;
    bool operator==(const UnloadDraw& o) const {
        return what == o.what && sprite == o.sprite && frame == o.frame && x == o.x && y == o.y;
    }
};
// Kept at file level because the recorders are plain functions that cannot capture a test's
// locals.
std::vector<UnloadDraw> g_unloadDraws;
// Filled in when an Intercept is made, so that the recorders can pass each call on to the real
// built-in.
BuiltinRoutine g_unloadRealSelf = nullptr, g_unloadRealSprite = nullptr;

void UnloadDraw_Self(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    // draw_self takes no sprite or position, so -1 stands in for sprite and frame and the position
    // is the instance's own.
    g_unloadDraws.push_back({double(self->id), "self", -1, -1, rafttest::Get(self, "x"), rafttest::Get(self, "y")});
    g_unloadRealSelf(result, self, other, argc, args);
}
void UnloadDraw_Sprite(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    // The arguments are sprite, frame, x and y. A call with fewer is not recorded but is still
    // passed on.
    if (argc >= 4)
        g_unloadDraws.push_back({double(self->id), "sprite", RValue_ToReal(&args[0]), RValue_ToReal(&args[1]),
                                 RValue_ToReal(&args[2]), RValue_ToReal(&args[3])});
    g_unloadRealSprite(result, self, other, argc, args);
}

// Checks which pictures each cargo draws, in what order and where. Comparing whole lists also
// catches an extra call or a raft drawn after its cargo.
TEST(GameRaftDraw, DrawsItselfThenTheCargoPictureAtFixedOffsets) {
    struct DrawCase {
        double cargo;
        std::vector<std::tuple<double, double, double>> figures; // sprite, dx, dy
    };
    const DrawCase cases[] = {
        {0, {}},
        {1, {{2, 128, 128}}},
        {2, {{20, 128, 128}}},
        {3, {{2, 192, 192}, {2, 64, 192}, {2, 128, 64}}},
        {4, {{34, 128, 128}}},
        {5, {{16, 128, 128}}},
        {6, {{39, 128, 128}}},
        {7, {{39, 128, 128}}},
        {8, {}},
        {3.5, {}},
        {3.000001, {{2, 192, 192}, {2, 64, 192}, {2, 128, 64}}},
    };
    GameHarness game;
    std::vector<double> ids;
    double styledId = -1;
    std::map<double, std::vector<UnloadDraw>> drawn;
    // The list is shared at file level, so whatever an earlier test left in it is dropped first.
    g_unloadDraws.clear();
    // Left empty until the first play-room step, so the redirection is in place only from the
    // moment the rafts are set up.
    std::unique_ptr<rafttest::Intercept> self, sprite;
    game.Hang("qvl_Object_obj_raft_Draw_0", [&](CInstance* raft) {
        // Takes all that was recorded since the previous raft's drawing and keeps only the first
        // drawing of each raft. Clearing the list every time stops one raft's calls from running
        // into the next one's.
        if (!drawn.count(raft->id)) drawn[raft->id] = g_unloadDraws;
        g_unloadDraws.clear();
    });
    rafttest::Run(game, 20, [&](CInstance* p, int k) {
        if (k == 1) {
            self = std::make_unique<rafttest::Intercept>(game::kFn_draw_self, "draw_self", "raft_test_draw_self",
                                                         UnloadDraw_Self, &g_unloadRealSelf);
            sprite = std::make_unique<rafttest::Intercept>(game::kFn_draw_sprite, "draw_sprite",
                                                           "raft_test_draw_sprite", UnloadDraw_Sprite,
                                                           &g_unloadRealSprite);
            rafttest::InstallRaidGlobals(p);
            // State 2 is neither the afloat nor the landing state used above, and the rafts have
            // to stay where they are placed until they have been drawn.
            for (size_t i = 0; i < std::size(cases); ++i)
                ids.push_back(UnloadTest_Raft(p, 4096 + 100 * double(i), 3800, cases[i].cargo, 1, 2)->id);
            // Scale, turn, fade and frame reach the raft, not its picture.
            CInstance* styled = UnloadTest_Raft(p, 4200, 4000, 1, 1, 2, 1);
            GameHarness::Call("variable_instance_set", styled,
                              {rafttest::Real(styled->id), GameHarness::Text("image_xscale"), rafttest::Real(2)});
            rafttest::Set(styled, game::kVar_image_angle, 90);
            rafttest::Set(styled, game::kVar_image_alpha, 0.5);
            styledId = styled->id;
            return true;
        }
        // Going on to the third step leaves frames in between for the rafts to be drawn.
        return k < 3;
    });
    // Puts the real functions back before the results are compared; the recorded calls have
    // already been copied into drawn.
    self.reset();
    sprite.reset();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].cargo);
        // Must repeat the placement used in the setup above.
        const double x = 4096 + 100 * double(i), y = 3800;
        std::vector<UnloadDraw> want = {{0, "self", -1, -1, x, y}};
        for (const auto& [s, dx, dy] : cases[i].figures)
            want.push_back({0, "sprite", s, 0, x + dx, y + dy});
        // A raft that was never drawn has an empty list here and fails, since each expected list
        // holds at least the raft itself.
        EXPECT_EQ(drawn[ids[i]], want);
    }
    // The raft shows frame 1 and is turned, faded and stretched, yet its picture is still frame 0
    // at the plain offset of 128.
    const std::vector<UnloadDraw> styledWant = {{0, "self", -1, -1, 4200, 4000},
                                                {0, "sprite", 2, 0, 4200 + 128, 4000 + 128}};
    EXPECT_EQ(drawn[styledId], styledWant);
}

} // namespace
