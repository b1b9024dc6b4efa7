// The room's own per-step upkeep: backgrounds scroll, tiles keep drawing
// order, tiles are appended with fresh ids.

#include "assets/header/GameHeader.h"
#include "world/room/RoomRegistry.h"
#include "world/room/RoomRun.h"
#include "world/services/Layers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Two steps add each speed twice. Background 0 goes to 0 + 2 * 2.5 = 5 and 0 - 2 * 1 = -2; hidden
// background 3 goes to 10 - 2 * 4 = 2 and 0 + 2 * 0.5 = 1. These numbers are exact in binary
// floats, so plain equality holds.
TEST(RoomUpkeep, EveryBackgroundScrollsVisibleOrNot) {
    RoomModel room;
    room.backgrounds[0].visible = true;
    room.backgrounds[0].hspeed = 2.5f;
    room.backgrounds[0].vspeed = -1.0f;
    room.backgrounds[3].visible = false;
    room.backgrounds[3].x = 10.0f;
    room.backgrounds[3].hspeed = -4.0f;
    room.backgrounds[3].vspeed = 0.5f;
    Room_ScrollBackgrounds(&room);
    Room_ScrollBackgrounds(&room);
    EXPECT_EQ(room.backgrounds[0].x, 5.0f);
    EXPECT_EQ(room.backgrounds[0].y, -2.0f);
    EXPECT_EQ(room.backgrounds[3].x, 2.0f);
    EXPECT_EQ(room.backgrounds[3].y, 1.0f);
    EXPECT_EQ(room.backgrounds[1].x, 0.0f);
}

struct SortCase {
    const char* name;
    std::vector<float> depths;
    std::vector<int> idsAfter; // tile i has id i
};

class TileSort : public ::testing::TestWithParam<SortCase> {};

// Ids are given in insertion order, so the id list after the sort shows where each tile went, ties
// included: depths 10, 20, 20, 5 give 1, 2, 0, 3, with the first 20 still before the second.
TEST_P(TileSort, TilesEndDeepestFirstWithEqualDepthsInTheirOrder) {
    RoomModel room;
    const SortCase& c = GetParam();
    for (size_t i = 0; i < c.depths.size(); ++i) {
        RoomTile tile;
        tile.depth = c.depths[i];
        tile.id = int(i);
        room.tiles.push_back(tile);
    }
    Room_SortTiles(&room);
    std::vector<int> ids;
    for (const RoomTile& t : room.tiles)
        ids.push_back(t.id);
    EXPECT_EQ(ids, c.idsAfter);
}

INSTANTIATE_TEST_SUITE_P(Depths, TileSort,
                         ::testing::Values(SortCase{"Mixed", {10, 20, 20, 5}, {1, 2, 0, 3}},
                                           SortCase{"AlreadyOrdered", {30, 20, 20, 5}, {0, 1, 2, 3}},
                                           SortCase{"Reversed", {1, 2, 3}, {2, 1, 0}},
                                           SortCase{"AllEqual", {4, 4, 4}, {0, 1, 2}},
                                           SortCase{"Empty", {}, {}},
                                           SortCase{"Negative", {-5, 0, -10}, {1, 0, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The counting hook is a lambda without captures, so it reaches its counter through this function.
int& RoomUpkeep_LayerUpdates() {
    static int updates = 0;
    return updates;
}

// The room's layers are stepped (the layer store's hook) in a game of the
// new format only; LayerWorldGame.LayersScrollInNewFormatGamesOnly runs it
// in the runner.
TEST(RoomUpkeep, LayersDoNothingOutsideNewMode) {
    const LayerHooks saved = Layer_Hooks();
    // Starting from a copy of the saved hooks keeps the others as they were; updateLayers alone is
    // replaced.
    LayerHooks counting = saved;
    counting.updateLayers = [](RoomModel*, double) { ++RoomUpkeep_LayerUpdates(); };
    Layer_SetHooks(&counting);
    const bool savedMode = Game_Header().newMode;
    RoomModel room;
    for (const bool newMode : {false, true}) {
        Game_Header().newMode = newMode;
        RoomUpkeep_LayerUpdates() = 0;
        Room_UpdateLayers(&room);
        EXPECT_EQ(RoomUpkeep_LayerUpdates(), newMode ? 1 : 0) << newMode;
    }
    // The loop ended with newMode true, so a count that stays at 1 shows that the null room, not
    // the mode, kept the hook from running.
    Room_UpdateLayers(nullptr);
    EXPECT_EQ(RoomUpkeep_LayerUpdates(), 1);
    Game_Header().newMode = savedMode;
    Layer_SetHooks(&saved);
}

} // namespace
