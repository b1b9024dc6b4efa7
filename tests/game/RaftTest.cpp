// Rafts from creation to landing: the cargo drawn by wave, the movement table
// and speed, the frame by direction, the one-sided corner test, the landing a
// step after the ground is found and the speed it leaves later rafts. The
// tests place the rafts and ground they need in the play room and set the
// globals a fresh player would.

#include "RaftTestSupport.h"

#include <cmath>
#include <map>
#include <set>

namespace {

using rafttest::GameHarness;

// The tests pass these object indices to Create and All, and the same numbers also work with
// instance_number. They have to agree with the game's own object numbering, or a test would place
// or count a different object without any compile error.
constexpr int kRaftTestRaft = 21;
constexpr int kRaftTestWalkable = 0;
constexpr int kRaftTestIsland = 9;
constexpr int kRaftTestBlap = 7;

// To count draws without looking inside the generator, the test seeds it, takes two numbers, seeds
// it again, creates a raft and takes one more. If that last number equals the second of the pair,
// the creation used up exactly the first, which must also be the cargo column.
TEST(GameRaftCreate, CargoComesFromTheWaveRowWithOneDraw) {
    struct WaveCase {
        double wave;
        int row;
    };
    // Clamped to 0..10, then truncated.
    const WaveCase cases[] = {{0, 0}, {1, 1}, {2.9, 2}, {-1, 0}, {10, 10}, {11, 10}, {250, 10}};
    GameHarness game;
    struct Seen {
        double cargo, column, afterDraw, nextDraw;
    };
    // The outer index follows the wave cases and the inner one the seeds 1 to 25. Only plain
    // numbers are kept, because the rafts are destroyed long before the checks run.
    std::vector<std::vector<Seen>> seen;
    rafttest::Run(game, 30, [&](CInstance* self, int) {
        rafttest::InstallRaidGlobals(self);
        for (const WaveCase& c : cases) {
            // The wave is set before the inner loop because the raft reads it while it is being
            // created, so changing it afterwards would have no effect on the cargo.
            game::SetGlobalReal(game::kVar_Wave, c.wave);
            std::vector<Seen> row;
            for (int seed = 1; seed <= 25; ++seed) {
                GameHarness::Call("random_set_seed", self, {rafttest::Real(seed)});
                // irandom includes its upper bound, so the column runs from 0 to 9 and every cargo
                // row needs ten entries.
                const double column = GameHarness::CallNumber("irandom", self, {rafttest::Real(9)});
                const double next = GameHarness::CallNumber("irandom", self, {rafttest::Real(9)});
                GameHarness::Call("random_set_seed", self, {rafttest::Real(seed)});
                CInstance* raft = rafttest::Create(self, 512, 512, "Rafts", kRaftTestRaft);
                const double after = GameHarness::CallNumber("irandom", self, {rafttest::Real(9)});
                row.push_back({rafttest::Get(raft, "cargo"), column, after, next});
                // The cargo has been copied by now, so the raft can go. Otherwise 175 of them, 7
                // waves by 25 seeds, would pile up on one spot.
                GameHarness::Call("instance_destroy", raft, {});
            }
            seen.push_back(row);
        }
        return false;
    });
    // This has to stop the test rather than just note a failure, since the loop below indexes the
    // vector by case and would read past its end after a run that was cut short.
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].wave);
        std::set<double> columns;
        for (const Seen& s : seen[i]) {
            columns.insert(s.column);
            EXPECT_EQ(s.cargo, rafttest::kCargoRows[cases[i].row][int(s.column)]) << "column " << s.column;
            // The creation took exactly one draw of the shared generator.
            EXPECT_EQ(s.afterDraw, s.nextDraw);
        }
        // Guards the test itself: if the seeds all gave the same column, the cargo comparison
        // would pass while checking one entry of each row.
        EXPECT_GE(columns.size(), 5u) << "the seeds should reach several columns";
    }
}

// Two rafts are made in the same step, so their tables can be compared while both exist. The 8
// handed to the globals is the value expected back as the raft's speed.
TEST(GameRaftCreate, SetupHoldsItsDefaultsAndItsOwnMovementTable) {
    GameHarness game;
    std::vector<double> first, second;
    bool distinct = false;
    // None of the expected values is -1, so a run whose body did not execute fails the checks
    // instead of passing on leftovers.
    double speed = -1, imageSpeed = -1, state = -1, dir = -1, obj = -1, cluster = -1, alarm = -1;
    rafttest::Run(game, 30, [&](CInstance* self, int) {
        rafttest::InstallRaidGlobals(self, 0, 8);
        CInstance* a = rafttest::Create(self, 512, 512, "Rafts", kRaftTestRaft);
        CInstance* b = rafttest::Create(self, 1024, 512, "Rafts", kRaftTestRaft);
        first = rafttest::Elements(a, game::kVar_movetable);
        second = rafttest::Elements(b, game::kVar_movetable);
        RValue ta = GameHarness::Variable(a, "movetable"), tb = GameHarness::Variable(b, "movetable");
        // The contents are equal by design, so only the array pointers can show whether the two
        // rafts share a table. The kind is tested first because the array member has a meaning
        // only for an array value.
        distinct = ta.Kind() == RValueKind::Array && tb.Kind() == RValueKind::Array && ta.array != tb.array;
        // Both values are held until the pointers have been compared and released only then, so
        // neither array can be freed and its address reused in between.
        gameharness::Release(ta);
        gameharness::Release(tb);
        speed = rafttest::Get(a, "myspeed");
        imageSpeed = rafttest::Get(a, "image_speed");
        state = rafttest::Get(a, "state");
        dir = rafttest::Get(a, "dir");
        obj = rafttest::Get(a, "obj");
        cluster = rafttest::Get(a, "cluster_id");
        alarm = GameHarness::CallNumber("alarm_get", a, {rafttest::Real(0)});
        return false;
    });
    // The entries are x and y pairs picked by direction: direction d uses elements 2d and 2d + 1.
    // So 0 is (4, 0), right; 1 is (0, 4), down; 2 is (-4, 0), left; and 3 is (0, -4), up.
    const std::vector<double> table = {4, 0, 0, 4, -4, 0, 0, -4};
    EXPECT_EQ(first, table);
    EXPECT_EQ(second, table);
    EXPECT_TRUE(distinct) << "each raft gets its own array";
    EXPECT_EQ(speed, 8.0);
    EXPECT_EQ(imageSpeed, 0.0);
    EXPECT_EQ(state, 0.0);
    EXPECT_EQ(dir, 0.0);
    EXPECT_EQ(obj, 0.0);
    EXPECT_EQ(cluster, 0.0);
    // An alarm of 1 runs out in the next step, which gives the creator the rest of this step to
    // set the direction before the frame is chosen from it.
    EXPECT_EQ(alarm, 1.0);
}

// The frame is read three times: right after creation, in step 2 when the alarm has run, and in
// step 5 after two rafts were disturbed. Horizontal directions end on frame 1 and vertical ones on
// frame 0.
TEST(GameRaftCreate, FrameFollowsTheDirectionOnceFromTheAlarm) {
    struct DirCase {
        const char* name;
        bool set;
        double dir;
        double frame; // from the step after creation
    };
    // The order matters, because the body later changes the first two rafts by index and relies on
    // them having frames 1 and 0. The raft whose direction is never set keeps the 0 from its
    // creation and so counts as heading right.
    const DirCase cases[] = {
        {"right", true, 0, 1}, {"down", true, 1, 0}, {"left", true, 2, 1},
        {"up", true, 3, 0},    {"never set", false, 0, 1}, {"left within the epsilon", true, 2.000001, 1},
    };
    GameHarness game;
    std::vector<CInstance*> rafts;
    std::vector<double> atCreation, afterAlarm, later;
    double reArmed = -1;
    rafttest::Run(game, 30, [&](CInstance* self, int k) {
        if (k == 1) {
            rafttest::InstallRaidGlobals(self);
            for (size_t i = 0; i < std::size(cases); ++i) {
                CInstance* raft = rafttest::Create(self, 512 + 512 * double(i), 512, "Rafts", kRaftTestRaft);
                // With speed 0 the rafts stay where they were made, so none of them sails off to
                // some ground and lands before the last reading.
                rafttest::Set(raft, game::kVar_myspeed, 0);
                if (cases[i].set) rafttest::Set(raft, game::kVar_dir, cases[i].dir);
                atCreation.push_back(rafttest::Get(raft, "image_index"));
                rafts.push_back(raft);
            }
            return true;
        }
        if (k == 2) {
            for (CInstance* raft : rafts)
                afterAlarm.push_back(rafttest::Get(raft, "image_index"));
            // Neither a new direction nor a reset frame brings the alarm back.
            rafttest::Set(rafts[1], game::kVar_dir, 0);
            // A second run of the alarm would show on both: raft 0 still heads right and would
            // return to frame 1, and raft 1 has just been turned right and would leave frame 0 for
            // 1. The later check wants 0 for each.
            rafttest::Set(rafts[0], game::kVar_image_index, 0);
            return true;
        }
        if (k < 5) return true;
        for (CInstance* raft : rafts)
            later.push_back(rafttest::Get(raft, "image_index"));
        // alarm_get gives -1 for an alarm that is not running.
        reArmed = GameHarness::CallNumber("alarm_get", rafts[0], {rafttest::Real(0)});
        return false;
    });
    ASSERT_EQ(afterAlarm.size(), std::size(cases));
    ASSERT_EQ(later.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(atCreation[i], 0.0);
        EXPECT_EQ(afterAlarm[i], cases[i].frame);
    }
    EXPECT_EQ(later[0], 0.0);
    EXPECT_EQ(later[1], 0.0);
    EXPECT_EQ(reArmed, -1.0);
}

TEST(GameRaftStep, CornerTestIsOneSidedOnTheStoredPosition) {
    // Positions are kept in single precision: 256 ± 0.000005 are stored as
    // 256 itself, so the neighbours of 256 are the nearest floats.
    struct CornerCase {
        const char* name;
        double x, y;
        bool lands;
    };
    // Near 256 the next float is about 0.00003 above and 0.000015 below, and neither passes. Near
    // 0 a float can hold an offset as small as 0.000005, which passes on both sides, while 0.00002
    // is already too much. The rows lie 1024 apart so that no raft meets another one's ground.
    const CornerCase cases[] = {
        {"on the corner", 256, 1024, true},
        {"negative corner", -256, 2048, true},
        {"just above zero", 0.000005, 3072, true},
        {"just below zero", -0.000005, 4096, true},
        {"next float above 256", std::nextafter(256.0f, 512.0f), 5120, false},
        {"next float below 256", std::nextafter(256.0f, 0.0f), 6144, false},
        {"above by more than the epsilon", 0.00002, 7168, false},
        {"y off the grid", 512, 8192 + 4, false},
    };
    GameHarness game;
    std::map<double, double> stateById;
    std::vector<double> ids;
    game.Hang("qvl_Object_obj_raft_Step_0", [&](CInstance* self) {
        // Only the state after a raft's first step is kept. The key is the id and not the pointer,
        // since a raft that finds ground is destroyed a step later, before the results are
        // compared.
        if (!stateById.count(self->id)) stateById[self->id] = rafttest::Get(self, "state");
    });
    rafttest::Run(game, 30, [&](CInstance* self, int k) {
        if (k == 1) {
            rafttest::InstallRaidGlobals(self);
            for (const CornerCase& c : cases) {
                CInstance* raft = rafttest::Create(self, c.x, c.y, "Rafts", kRaftTestRaft);
                // The raft moves before it tests for a corner, so any speed would carry it off the
                // position under test. The ground probe uses the plain table step, which is why
                // ground 4 pixels away is still found at speed 0.
                rafttest::Set(raft, game::kVar_myspeed, 0);
                rafttest::Set(raft, game::kVar_cargo, 0);
                ids.push_back(raft->id);
                // Ground one unscaled step ahead.
                rafttest::Create(self, c.x + 4, c.y, "Instances_1", kRaftTestWalkable);
            }
            return true;
        }
        return k < 3;
    });
    ASSERT_EQ(ids.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Without this check the map's operator[] would insert a 0 for a raft that never stepped,
        // and the cases that expect no landing would pass by accident.
        ASSERT_TRUE(stateById.count(ids[i]));
        EXPECT_EQ(stateById[ids[i]], cases[i].lands ? 1.0 : 0.0);
    }
}

TEST(GameRaftStep, SailsByItsSpeedAndLandsTheStepAfterFindingGround) {
    GameHarness game;
    struct Track {
        // One entry per step event, so index s belongs to step s + 1. Both vectors grow together.
        std::vector<double> x, state;
    };
    struct Landing {
        size_t piecesOnCell = 0;
        std::vector<double> ring; // x, y, alpha, pow of each ring
        double plier = -1;
    };
    std::map<double, Track> tracks;
    std::map<double, Landing> landings;
    double near = -1, far = -1;
    bool nearGone = false;
    game.Hang("qvl_Object_obj_raft_Step_0", [&](CInstance* self) {
        Track& t = tracks[self->id];
        // The hook sees the raft after its event has run. A state of 1 recorded in the step before
        // therefore means that this event was the landing, and its pieces, ring and new speed can
        // be read now.
        const bool landing = !t.state.empty() && t.state.back() == 1;
        t.x.push_back(rafttest::Get(self, "x"));
        t.state.push_back(rafttest::Get(self, "state"));
        if (!landing) return;
        Landing& l = landings[self->id];
        for (CInstance* piece : rafttest::All(self, kRaftTestIsland))
            if (rafttest::Get(piece, "x") == rafttest::Get(self, "x") && rafttest::Get(piece, "y") == rafttest::Get(self, "y")) ++l.piecesOnCell;
        for (CInstance* ring : rafttest::All(self, kRaftTestBlap))
            l.ring.insert(l.ring.end(),
                          {rafttest::Get(ring, "x"), rafttest::Get(ring, "y"), rafttest::Get(ring, "alpha"), rafttest::Get(ring, "pow")});
        l.plier = GameHarness::Number(GameHarness::Global("move_te_plier"));
    });
    rafttest::Run(game, 40, [&](CInstance* self, int k) {
        if (k == 1) {
            rafttest::InstallRaidGlobals(self, 0, 8);
            // Ground at 512 is met from the corner at 256, one 4-pixel probe away.
            CInstance* a = rafttest::Create(self, 0, 0, "Rafts", kRaftTestRaft);
            rafttest::Set(a, game::kVar_cargo, 0);
            // Different cluster numbers keep the cluster pass of the first landing away from the
            // second raft, which must sail on for eight more steps. Both would otherwise keep the
            // default 0.
            rafttest::Set(a, game::kVar_cluster_id, 1);
            // The id is kept because the raft is destroyed during the run, while its track and its
            // absence are looked up afterwards.
            near = a->id;
            rafttest::Create(self, 512, 0, "Instances_1", kRaftTestWalkable);
            // Ground 28 pixels further is missed at 256 (only a full move would
            // reach it) and met from the corner at 512.
            CInstance* b = rafttest::Create(self, 0, 1024, "Rafts", kRaftTestRaft);
            rafttest::Set(b, game::kVar_cargo, 0);
            rafttest::Set(b, game::kVar_cluster_id, 2);
            far = b->id;
            rafttest::Create(self, 540, 1024, "Instances_1", kRaftTestWalkable);
            return true;
        }
        if (k == 12) nearGone = !rafttest::Exists(self, near);
        return k < 20;
    });
    const Track& a = tracks[near];
    ASSERT_EQ(a.x.size(), 9u) << "destroyed in its landing step, the 9th";
    // 32 pixels a step; the test at 256 succeeds in the 8th step and the
    // raft lands in the 9th without moving.
    for (size_t s = 0; s < 8; ++s)
        EXPECT_EQ(a.x[s], 32.0 * double(s + 1)) << "step " << s + 1;
    EXPECT_EQ(a.state[6], 0.0);
    EXPECT_EQ(a.state[7], 1.0);
    EXPECT_EQ(a.x[8], 256.0);
    EXPECT_TRUE(nearGone);
    const Track& b = tracks[far];
    // 512 pixels at 32 a step take 16 steps, and the landing is the 17th. This also shows that the
    // first landing, in step 9, did not slow a raft already under way: at half speed the second
    // 256 pixels alone would take 16 steps.
    ASSERT_EQ(b.x.size(), 17u);
    EXPECT_EQ(b.state[7], 0.0) << "no ground 4 pixels past 256";
    EXPECT_EQ(b.state[15], 1.0) << "ground 4 pixels past 512";
    EXPECT_EQ(b.x[16], 512.0);

    // Each landing leaves two pieces on its cell (its own and the cluster
    // pass's), throws a ring at its position plus 128 with alpha 4 and pow 3,
    // and halves the speed of later rafts down to 2.
    ASSERT_TRUE(landings.count(near));
    const Landing& first = landings[near];
    EXPECT_EQ(first.piecesOnCell, 2u);
    EXPECT_EQ(first.ring, (std::vector<double>{384, 128, 4, 3}));
    EXPECT_EQ(first.plier, 4.0);
    ASSERT_TRUE(landings.count(far));
    const Landing& second = landings[far];
    EXPECT_EQ(second.piecesOnCell, 2u);
    ASSERT_EQ(second.ring.size(), 8u);
    // The first ring still exists when the second raft lands, so the list holds two rings of four
    // values and the new one starts at offset 4. Its position is 512 + 128 = 640 and 1024 + 128 =
    // 1152.
    EXPECT_EQ(std::vector<double>(second.ring.begin() + 4, second.ring.end()),
              (std::vector<double>{640, 1152, 4, 3}));
    EXPECT_EQ(second.plier, 2.0);
}

TEST(GameRaftStep, LandingSlowsOnlyLaterRafts) {
    struct PlierCase {
        double plier, wave, after;
    };
    // Halved, floored at 2; 1 once the wave is above 1 (not at 1 itself).
    const PlierCase cases[] = {{8, 0, 4}, {3, 0, 2}, {2, 0, 2}, {4, 2, 1}, {8, 1, 4}, {8, 1.000001, 4}, {16, 0, 8}};
    GameHarness game;
    std::vector<double> after;
    double witnessSpeed = -1, laterSpeed = -1;
    CInstance* witness = nullptr;
    rafttest::Run(game, 40, [&](CInstance* self, int k) {
        // Each case takes three steps: its lander is made in phase 0 and has landed by the next
        // phase 0, where the result is read. At k = 4, i becomes 1, so the result of case 0 is
        // collected just before case 1 is set up.
        const int i = (k - 1) / 3, phase = (k - 1) % 3;
        if (k == 1) {
            rafttest::InstallRaidGlobals(self, 0, 8);
            witness = rafttest::Create(self, 0, 9216, "Rafts", kRaftTestRaft);
            rafttest::Set(witness, game::kVar_dir, 3); // away from everything
        }
        // This must come before the speed is overwritten for the next case, and also before the
        // stop below: at k = 22 the index is 7, one past the last case, and that step exists just
        // to collect the final result.
        if (phase == 0 && i > 0) after.push_back(GameHarness::Number(GameHarness::Global("move_te_plier")));
        // At this point the first landing has turned 8 into 4 and the next case has not yet
        // written its 3, so a raft created here must get 4.
        if (i == 1 && phase == 0) {
            witnessSpeed = rafttest::Get(witness, "myspeed");
            laterSpeed = rafttest::Get(rafttest::Create(self, 0, 8704, "Rafts", kRaftTestRaft), "myspeed");
        }
        if (i >= int(std::size(cases))) return false;
        if (phase != 0) return true;
        game::SetGlobalReal(game::kVar_move_te_plier, cases[i].plier);
        game::SetGlobalReal(game::kVar_Wave, cases[i].wave);
        CInstance* lander = rafttest::Create(self, 1024 * double(i), 6144, "Rafts", kRaftTestRaft);
        // Starting in the landing state skips the voyage and the search for ground, so the raft
        // lands in its next step. Its own cluster number keeps the witness, which has 0, out of
        // the cluster pass.
        rafttest::Set(lander, game::kVar_state, 1);
        rafttest::Set(lander, game::kVar_cargo, 0);
        rafttest::Set(lander, game::kVar_cluster_id, 100 + i);
        return true;
    });
    ASSERT_EQ(after.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(after[i], cases[i].after) << "plier " << cases[i].plier << " wave " << cases[i].wave;
    // A raft at sea keeps the speed it was made with; the next one takes 4.
    EXPECT_EQ(witnessSpeed, 8.0);
    EXPECT_EQ(laterSpeed, 4.0);
}

// Each raft starts with x at 0 and is looked at again in step 4. A state that matches neither 0
// nor 1 must neither move the raft nor raise an error.
TEST(GameRaftStep, StateOutsideBothCasesLeavesTheRaftInert) {
    struct StateCase {
        const char* name;
        double state, dir;
        bool moves, movesDown;
    };
    // dir -0.25: x reads element trunc(-0.5) = 0 and y element trunc(0.5) =
    // 0 as well, the whole index truncated, so it heads right and down.
    const StateCase cases[] = {{"0 within the epsilon", 0.000001, 0, true, false},
                               {"two", 2, 0, false, false},
                               {"minus one", -1, 0, false, false},
                               {"direction just below 0", 0, -0.25, true, true}};
    GameHarness game;
    std::vector<CInstance*> rafts;
    std::vector<double> moved, movedDown;
    rafttest::Run(game, 30, [&](CInstance* self, int k) {
        if (k == 1) {
            rafttest::InstallRaidGlobals(self);
            for (size_t i = 0; i < std::size(cases); ++i) {
                CInstance* raft = rafttest::Create(self, 0, 1024 * double(i + 1), "Rafts", kRaftTestRaft);
                rafttest::Set(raft, game::kVar_state, cases[i].state);
                rafttest::Set(raft, game::kVar_dir, cases[i].dir);
                rafts.push_back(raft);
            }
            return true;
        }
        if (k < 4) return true;
        for (size_t i = 0; i < rafts.size(); ++i) {
            moved.push_back(rafttest::Get(rafts[i], "x"));
            // The start height is taken away again because each raft has its own row, which leaves
            // just the distance sailed downwards.
            movedDown.push_back(rafttest::Get(rafts[i], "y") - 1024 * double(i + 1));
        }
        return false;
    });
    ASSERT_EQ(moved.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Only whether the raft moved is compared and not how far, so the test does not depend on
        // the default speed of the globals.
        EXPECT_EQ(moved[i] > 0, cases[i].moves) << cases[i].name;
        EXPECT_EQ(movedDown[i] > 0, cases[i].movesDown) << cases[i].name;
    }
}

} // namespace
