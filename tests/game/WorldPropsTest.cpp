// The play room's props, pickups and effects, driven from the player's step:
// the tests jump to room 1 at once, place what they need and read it back.
// (Until the player has its own code, the tests set its variables.)

#include "GameHarness.h"
#include "GameTestRecorders.h"
#include "core/value/ValueConversion.h"
#include "module/GameFunctions.h"
#include "support/GameNumbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using gameharness::GameHarness;

// Runs the game into the play room; step(player, k) runs in the player's
// k-th step there (k from 1) until it returns false or the frames run out.
void WorldTest_Run(GameHarness& game, int frames, const std::function<bool(CInstance*, int)>& step) {
    GameTest_PlayRoom(game, frames, 7, step);
}

// Writes take a variable's index, one of the kVar_ constants, while GameTest_Get reads by name, so
// the tests refer to one variable in both ways: kVar_game_score is written here and read back as
// "game_score".
void WorldTest_Set(CInstance* self, int v, double value) {
    game::SetSelfReal(self, v, value);
}

// The id is read through the pointer, so the pointer must still be readable when this is called,
// also for an instance the game has already removed. The runtime's numeric answer counts as true
// above 0.5.
bool WorldTest_Exists(CInstance* self, CInstance* instance) {
    return GameHarness::CallNumber("instance_exists", self, {GameHarness::Real(instance->id)}) > 0.5;
}

using EventBody = RValue* (*)(KXObjectBase*, KXObjectBase*, RValue*, int, RValue**);
// Runs an event body directly, so no real overlap of the two instances is needed. self is the
// instance that owns the event and other the one it meets. The body has finished when this
// returns, so a test can read its effects on the next line of the same step.
void WorldTest_Fire(EventBody body, CInstance* self, CInstance* other) {
    RValue result;
    RValue_MakeUndefined(&result);
    body(self, other, &result, 0, nullptr);
    result.Free();
}

// Asks for the count once and then for each index below it, so nothing may be created or destroyed
// in between. Results that are not object values are dropped, which can make the list shorter than
// the count.
std::vector<CInstance*> WorldTest_All(CInstance* self, int object) {
    std::vector<CInstance*> all;
    const int n = int(GameHarness::CallNumber("instance_number", self, {GameHarness::Real(object)}));
    for (int i = 0; i < n; ++i) {
        RValue found = GameHarness::CallBuiltin("instance_find", self, {GameHarness::Real(object), GameHarness::Real(i)});
        CInstance* instance = nullptr;
        if (found.Kind() == RValueKind::Object) instance = static_cast<CInstance*>(found.obj);
        if (RValueKind_IsNumber(found.Kind()) && RValue_ToReal(&found) >= 100000)
            instance = nullptr; // an id without an object value is not used here
        // The instance pointer is taken out of the value before the value is released.
        gameharness::Release(found);
        if (instance) all.push_back(instance);
    }
    return all;
}

// Blocks a whole grid, places markers in the player's first step and reads the grid in the second.
// Since every cell starts blocked, a free one shows where a marker's position was mapped.
TEST(GameWorldProps, MarkersFreeTheCellTheirPositionMapsTo) {
    // h is the column and v the row expected to be free. 384 / 256 = 1.5 gives column 2 but row 1;
    // 640 / 256 = 2.5 gives 2 for both; 128 / 256 = 0.5 gives 0 for both.
    struct Cell {
        double x, y;
        int h, v;
    };
    // Columns round to the nearest (halves to even), rows truncate.
    const Cell cells[] = {{384, 384, 2, 1}, {640, 640, 2, 2}, {128, 128, 0, 0}};
    GameHarness game;
    double grid = -1;
    std::vector<double> freed, neighbours;
    double farEdge = 0, beforeFarEdge = 0;
    WorldTest_Run(game, 60, [&](CInstance* self, int k) {
        if (k == 1) {
            grid = GameHarness::CallNumber("mp_grid_create", self,
                                           {GameHarness::Real(0), GameHarness::Real(0), GameHarness::Real(40),
                                            GameHarness::Real(40), GameHarness::Real(256), GameHarness::Real(256)});
            // 40 cells of 256 pixels end at pixel 10239, so the rectangle covers the grid to its
            // last row and column.
            GameHarness::Call("mp_grid_add_rectangle", self,
                              {GameHarness::Real(grid), GameHarness::Real(0), GameHarness::Real(0),
                               GameHarness::Real(10239), GameHarness::Real(10239)});
            // The markers are handed no grid when they are created, so the global has to name this
            // one first.
            game::SetGlobalReal(game::kVar_grid, grid);
            // Taken before the marker at x 10112 exists, to be compared with the same cell one
            // step later.
            beforeFarEdge = GameHarness::CallNumber(
                "mp_grid_get_cell", self, {GameHarness::Real(grid), GameHarness::Real(39), GameHarness::Real(0)});
            for (const Cell& c : cells)
                GameTest_Create(self, c.x, c.y, "Instances_1", 0);
            GameTest_Create(self, 10112, 0, "Instances_1", 0);
            return true;
        }
        auto cell = [&](double h, double v) {
            return GameHarness::CallNumber("mp_grid_get_cell", self,
                                           {GameHarness::Real(grid), GameHarness::Real(h), GameHarness::Real(v)});
        };
        for (const Cell& c : cells)
            freed.push_back(cell(c.h, c.v));
        // Away from the room's own markers, nothing else is free.
        for (int h = 0; h < 8; ++h)
            for (int v = 0; v < 8; ++v)
                if (cell(h, v) == 0) neighbours.push_back(h * 100 + v);
        farEdge = cell(39, 0);
        return false;
    });
    ASSERT_EQ(freed.size(), 3u);
    EXPECT_NE(beforeFarEdge, 0.0);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(freed[i], 0.0) << "cell " << i;
    // Free cells as h * 100 + v: (0, 0), (2, 1), (2, 2) and no other.
    EXPECT_EQ(neighbours, (std::vector<double>{0, 201, 202}));
    // 10112 / 256 = 39.5 rounds to 40, outside the grid: nothing is freed.
    EXPECT_EQ(farEdge, beforeFarEdge);
}

// Each step first reads the depths that came from the positions set one step earlier, then sets
// the next pair. Step 1 only creates and places, steps 2 to 5 read, which gives four readings for
// four offsets.
TEST(GameWorldProps, TreeAndCaptainSortTheirDepthAgainstThePlayer) {
    // Positions near 1 are exact in single precision: 2^-17 lies within the
    // epsilon, 2^-16 beyond it.
    const double offsets[] = {0, std::ldexp(1.0, -17), std::ldexp(1.0, -16), -1};
    // Only the third offset, 2^-16 below the player, lowers the depth, by 2 for both objects.
    // Level, within the epsilon or above the player, they keep the higher depth and so are drawn
    // further back.
    const double treeDepth[] = {101, 101, 99, 101};
    const double captainDepth[] = {100, 100, 98, 100};
    GameHarness game;
    std::vector<double> trees, captains;
    CInstance* tree = nullptr;
    CInstance* captain = nullptr;
    double captainFirstDepth = 0;
    WorldTest_Run(game, 60, [&](CInstance* self, int k) {
        if (k == 1) {
            tree = GameTest_Create(self, 100, 1, "Instances_1", 8);
            captain = GameTest_Create(self, 200, 1, "Instances_1", 11);
            // Read straight after creation, before the captain has taken a step: this is its
            // starting depth, not yet the sorted one.
            captainFirstDepth = GameTest_Get(captain, "depth");
        } else {
            trees.push_back(GameTest_Get(tree, "depth"));
            captains.push_back(GameTest_Get(captain, "depth"));
        }
        const int i = k - 1;
        // At k = 5 the last reading is in and i would index past the offsets, so the run ends
        // here.
        if (i >= 4) return false;
        // The player's y is set anew in each step, so the difference to the tree and the captain
        // is exactly the offset, whatever the player's own step did to it.
        WorldTest_Set(self, game::kVar_y, 1);
        WorldTest_Set(tree, game::kVar_y, 1 + offsets[i]);
        WorldTest_Set(captain, game::kVar_y, 1 + offsets[i]);
        return true;
    });
    EXPECT_EQ(captainFirstDepth, -5.0);
    ASSERT_EQ(trees.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(trees[i], treeDepth[i]) << "offset " << offsets[i];
        EXPECT_EQ(captains[i], captainDepth[i]) << "offset " << offsets[i];
    }
}

// Everything happens in the first player step: by then the title global and the file must already
// carry the mark. The file's text is kept in memory because the file itself is deleted for the
// second half of the test.
TEST(GameWorldProps, FirstCaptainMarksTheTitleOnce) {
    GameHarness game;
    double title = -1;
    std::string written;
    WorldTest_Run(game, 30, [&](CInstance* self, int) {
        title = GameHarness::Number(GameHarness::Global("title"));
        // If the file is absent the text stays empty, and the searches after the run then fail.
        std::ifstream in(game.SaveArea() / "Driftling" / "playerexperience.ini");
        std::stringstream text;
        text << in.rdbuf();
        written = text.str();
        // A second captain finds the mark set and leaves the file alone.
        std::filesystem::remove(game.SaveArea() / "Driftling" / "playerexperience.ini");
        // With the file just deleted, a write by this captain would bring it back, and the check
        // after the run would find it.
        GameTest_Create(self, 300, 300, "Instances_1", 11);
        return false;
    });
    EXPECT_EQ(title, 1.0);
    // The title screen's first-launch mark and the captain's.
    EXPECT_NE(written.find("start=\"1.000000\""), std::string::npos) << written;
    EXPECT_NE(written.find("title=\"1.000000\""), std::string::npos) << written;
    EXPECT_FALSE(std::filesystem::exists(game.SaveArea() / "Driftling" / "playerexperience.ini"));
}

// Fires the gold's collision by hand and reads all results in the same step, before the sparks
// have taken a step of their own. They are therefore still at the gold's place with their launch
// speeds.
TEST(GameWorldPickups, GoldRaisesTheScoreAndBurstsIntoSparks) {
    GameHarness game;
    double score = -1;
    size_t sparksBefore = 0;
    std::vector<CInstance*> sparks;
    struct Launch {
        double x, y, speed2;
    };
    std::vector<Launch> launches;
    bool goneAfter = false;
    double chimeBefore = -1, chimeAfter = -1;
    WorldTest_Run(game, 30, [&](CInstance* self, int) {
        WorldTest_Set(self, game::kVar_game_score, 4);
        // Must be zero, or sparks from elsewhere would be counted among the gold's.
        sparksBefore = WorldTest_All(self, 16).size();
        CInstance* gold = GameTest_Create(self, 640, 480, "Instances_1", 6);
        // Asked before and after the collision, so that a sound already playing cannot pass for
        // the one the gold starts.
        chimeBefore = GameHarness::CallNumber("audio_is_playing", self, {GameHarness::Real(7)});
        WorldTest_Fire(qvl_Object_obj_gold_Collision_obj_Player, gold, self);
        chimeAfter = GameHarness::CallNumber("audio_is_playing", self, {GameHarness::Real(7)});
        score = GameTest_Get(self, "game_score");
        goneAfter = !WorldTest_Exists(self, gold);
        for (CInstance* spark : WorldTest_All(self, 16)) {
            const double h = GameTest_Get(spark, "hsp"), v = GameTest_Get(spark, "vsp");
            launches.push_back({GameTest_Get(spark, "x"), GameTest_Get(spark, "y"), h * h + v * v});
        }
        return false;
    });
    EXPECT_EQ(score, 5.0);
    EXPECT_EQ(chimeBefore, 0.0);
    EXPECT_EQ(chimeAfter, 1.0);
    EXPECT_TRUE(goneAfter);
    EXPECT_EQ(sparksBefore, 0u);
    EXPECT_GE(launches.size(), 5u);
    EXPECT_LE(launches.size(), 10u);
    for (const Launch& l : launches) {
        EXPECT_EQ(l.x, 640.0);
        EXPECT_EQ(l.y, 480.0);
        // 324 is 18 * 18: the direction of a spark is left open, but its launch speed must be 18.
        EXPECT_NEAR(l.speed2, 324.0, 0.01);
    }
}

// All cases run in one player step on the same player, so each one sets the whole inventory and
// silences the grab sound before its item is offered. Results are gathered first and compared
// after the run.
TEST(GameWorldPickups, ItemFillsTheLowestFreeSlotOnly) {
    struct SlotCase {
        const char* name;
        std::vector<const char*> before; // nullptr: free (-1)
        int filled;                      // 0: none
    };
    const SlotCase cases[] = {
        {"all free", {nullptr, nullptr, nullptr, nullptr, nullptr}, 1},
        {"second slot taken", {nullptr, "spear", nullptr, nullptr, nullptr}, 1},
        {"first slot taken", {"spear", nullptr, nullptr, nullptr, nullptr}, 2},
        {"only the last free", {"spear", "plank", "book", "katana", nullptr}, 5},
        {"full", {"spear", "plank", "book", "katana", "fullheal"}, 0},
    };
    GameHarness game;
    std::vector<std::vector<std::string>> after;
    std::vector<bool> itemLeft, grabbed;
    bool takenOnceFreed = false;
    WorldTest_Run(game, 30, [&](CInstance* self, int) {
        // Slots are numbered from 1, so before[0] belongs to inventory index 1. Index 0 is no slot
        // of the test and just gets a 0. A taken slot holds a string, a free one the number -1.
        auto setSlots = [&](const std::vector<const char*>& slots) {
            RValue zero = game::Num(0);
            game::SetSelfAt(self, game::kVar_inventory, 0, &zero);
            for (size_t i = 0; i < slots.size(); ++i) {
                RValue v = slots[i] ? game::Str(slots[i]) : game::Num(-1);
                game::SetSelfAt(self, game::kVar_inventory, int(i + 1), &v);
                v.Free();
            }
        };
        auto readSlots = [&]() {
            std::vector<std::string> slots;
            for (int i = 1; i <= 5; ++i) {
                RValue v = game::Undefined();
                game::GetSelfAt(self, game::kVar_inventory, i, &v);
                // Any value that is not a string is reported as "-1", so this tells free from
                // taken but not -1 from another number.
                slots.push_back(v.Kind() == RValueKind::String ? RValue_GetCString(&v) : "-1");
                v.Free();
            }
            return slots;
        };
        for (const SlotCase& c : cases) {
            setSlots(c.before);
            CInstance* item = GameTest_Create(self, 900, 900, "Items", 12);
            RValue kind = game::Str("katana");
            game::SetSelf(item, game::kVar_item, &kind);
            kind.Free();
            // Without this, the sound of the previous case's grab could still be playing and count
            // for this one.
            GameHarness::Call("audio_stop_sound", self, {GameHarness::Real(8)});
            WorldTest_Fire(qvl_Object_obj_item_Collision_obj_Player, item, self);
            grabbed.push_back(GameHarness::CallNumber("audio_is_playing", self, {GameHarness::Real(8)}) > 0.5);
            after.push_back(readSlots());
            itemLeft.push_back(WorldTest_Exists(self, item));
            // The full inventory must leave the item in place. Slot 3 is then freed and the same
            // item offered again: it has to land there, at index 2 of the list read back, and be
            // gone.
            if (c.filled == 0) {
                // Offered again once a slot frees.
                RValue freeSlot = game::Num(-1);
                game::SetSelfAt(self, game::kVar_inventory, 3, &freeSlot);
                WorldTest_Fire(qvl_Object_obj_item_Collision_obj_Player, item, self);
                takenOnceFreed = readSlots()[2] == "katana" && !WorldTest_Exists(self, item);
            }
        }
        return false;
    });
    ASSERT_EQ(after.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        for (int s = 1; s <= 5; ++s) {
            const char* was = cases[i].before[size_t(s - 1)];
            // Slots other than the filled one must be unchanged. In "only the last free" slot 4
            // already holds a katana and slot 5 must take a second one: carrying the same kind
            // does not stop a pickup.
            const std::string expected = s == cases[i].filled ? "katana" : (was ? was : "-1");
            EXPECT_EQ(after[i][size_t(s - 1)], expected) << "slot " << s;
        }
        EXPECT_EQ(itemLeft[i], cases[i].filled == 0);
        // The grab sounds only when the item is taken.
        EXPECT_EQ(grabbed[i], cases[i].filled != 0);
    }
    EXPECT_TRUE(takenOnceFreed);
}

// A new item holds every variable its create event gives it, drowning
// among them: code reading an item's variables finds each one set.
TEST(GameWorldPickups, ANewItemHoldsItsCreateValues) {
    GameHarness game;
    std::string kind;
    std::vector<double> exists, values;
    const char* const names[] = {"despawn", "timer", "hsp", "vsp", "drowning"};
    WorldTest_Run(game, 10, [&](CInstance* self, int) {
        CInstance* item = GameTest_Create(self, 1000, 1000, "Items", 12);
        // Ending here leaves the lists empty, so the size check after the run reports the failed
        // creation.
        if (!item) return false;
        RValue text = GameHarness::Variable(item, "item");
        if (text.Kind() == RValueKind::String) kind = RValue_GetCString(&text);
        gameharness::Release(text);
        for (const char* name : names) {
            // Four of the five expected values are 0, so whether the variable is set at all is
            // asked separately from its value.
            exists.push_back(GameHarness::CallNumber("variable_instance_exists", self,
                                                     {GameHarness::Real(item->id), GameHarness::Text(name)}));
            values.push_back(GameTest_Get(item, name));
        }
        return false;
    });
    EXPECT_EQ(kind, "coconut");
    ASSERT_EQ(values.size(), std::size(names));
    const double expected[] = {1, 0, 0, 0, 0};
    for (size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(exists[i], 1.0);
        EXPECT_EQ(values[i], expected[i]);
    }
}

// Follows one sliding item through its whole life, next to a second one whose despawn is 0. The
// second must outlast the first and stay fully visible, which ties both the blinking and the
// removal to despawn.
TEST(GameWorldPickups, ItemSlidesToRestThenBlinksAndGoes) {
    GameHarness game;
    CInstance* item = nullptr;
    CInstance* kept = nullptr;
    struct Seen {
        double x, alpha, timer;
    };
    std::vector<Seen> seen; // after each of the item's steps
    double keptAlpha = -1;
    bool itemThere = true, keptThere = false;
    game.Hang("qvl_Object_obj_item_Step_0", [&](CInstance* self) {
        // The probe is called for every item that steps, so the kept one has to be filtered out.
        // Until step 1 item is null and nothing is recorded.
        if (self == item)
            seen.push_back({GameTest_Get(self, "x"), GameTest_Get(self, "image_alpha"), GameTest_Get(self, "timer")});
    });
    WorldTest_Run(game, 470, [&](CInstance* self, int k) {
        if (k == 1) {
            item = GameTest_Create(self, 1000, 1000, "Items", 12);
            WorldTest_Set(item, game::kVar_hsp, 12);
            kept = GameTest_Create(self, 2000, 1000, "Items", 12);
            WorldTest_Set(kept, game::kVar_despawn, 0);
            return true;
        }
        // The item's last step is its 401st, so by step 430 it must be gone.
        if (k < 430) return true;
        keptAlpha = GameTest_Get(kept, "image_alpha");
        itemThere = WorldTest_Exists(self, item);
        keptThere = WorldTest_Exists(self, kept);
        return false;
    });
    ASSERT_EQ(seen.size(), 401u);
    // The timer rises by one per step from 1, so seen[n - 1] is the state at timer n. The checks
    // below rely on this.
    for (size_t j = 0; j < seen.size(); ++j)
        ASSERT_EQ(seen[j].timer, double(j + 1));
    // The item moves by its full speed first and then loses a tenth of it: 12, then 12 * 0.9 =
    // 10.8, then 9.72. The sum tends to 12 / (1 - 0.9) = 120, which is where it must rest by step
    // 400.
    EXPECT_NEAR(seen[0].x - 1000, 12.0, 1e-3);
    EXPECT_NEAR(seen[1].x - seen[0].x, 10.8, 1e-3);
    EXPECT_NEAR(seen[2].x - seen[1].x, 9.72, 1e-3);
    EXPECT_NEAR(seen[399].x - 1000, 120.0, 1e-2);
    // Up to timer 300 the item is solid; after that it is hidden at 301 and shown again at 302.
    EXPECT_EQ(seen[299].alpha, 1.0); // timer 300
    EXPECT_EQ(seen[300].alpha, 0.0); // 301
    EXPECT_EQ(seen[301].alpha, 1.0); // 302
    EXPECT_FALSE(itemThere);
    EXPECT_TRUE(keptThere);
    EXPECT_EQ(keptAlpha, 1.0);
}

} // namespace
