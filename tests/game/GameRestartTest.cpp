// What a game's start and a restart set back: the GPU state stack, the draw
// colour, the cursor and the texture filtering, whatever the game's code
// left behind.

#include "GameHarness.h"
#include "assets/options/Options.h"
#include "render/gpu/RenderStates.h"
#include "shell/MainLoop.h"

#include <gtest/gtest.h>

namespace {

using gameharness::GameHarness;

struct DrawSettings {
    double colour = -1, cursor = -9, cullMode = -1, texFilter = -1, interpolation = -1;
    int depth = -1;
};

DrawSettings ReadSettings(CInstance* self) {
    DrawSettings s;
    s.colour = GameHarness::CallNumber("draw_get_colour", self, {});
    s.cursor = GameHarness::CallNumber("window_get_cursor", self, {});
    s.cullMode = GameHarness::CallNumber("gpu_get_cullmode", self, {});
    s.texFilter = GameHarness::CallNumber("gpu_get_texfilter", self, {});
    s.interpolation = RenderStates().interpolation[0] ? 1 : 0;
    s.depth = RenderStates().StackDepth();
    return s;
}

// Changes everything the start and the restart look after; the cull mode
// is saved by a push first, so the stack has something of the game's own.
void Scribble(CInstance* self, double startFilter) {
    GameHarness::Call("gpu_set_cullmode", self, {GameHarness::Real(1)});
    GameHarness::Call("gpu_push_state", self, {});
    GameHarness::Call("gpu_set_cullmode", self, {GameHarness::Real(2)});
    GameHarness::Call("gpu_set_texfilter", self, {GameHarness::Real(startFilter != 0 ? 0 : 1)});
    GameHarness::Call("gpu_push_state", self, {});
    GameHarness::Call("draw_set_colour", self, {GameHarness::Real(0x0000FF)});
    GameHarness::Call("window_set_cursor", self, {GameHarness::Real(-1)});
    RenderStates().interpolation[0] = !RenderStates().interpolation[0];
}

TEST(GameRestart, TheStateStackComesBackToItsTopEntryAndTheDrawSettingsToTheStart) {
    GameHarness game;
    game.frames = 20;
    int frame = 0;
    DrawSettings start, scribbled, restarted;
    game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
        ++frame;
        if (frame == 1) {
            start = ReadSettings(self);
            Scribble(self, start.texFilter);
            scribbled = ReadSettings(self);
            GameHarness::Call("game_restart", self, {});
        } else if (frame == 2) {
            restarted = ReadSettings(self);
            GameHarness::Call("game_end", self, {});
        }
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    ASSERT_EQ(frame, 2);
    // The preparation pushed the base entry (runs earlier in this process
    // may have left theirs below it).
    EXPECT_GE(start.depth, 1);
    EXPECT_EQ(scribbled.depth, start.depth + 2);
    ASSERT_NE(scribbled.cullMode, 1.0);
    ASSERT_NE(scribbled.texFilter, start.texFilter);
    ASSERT_EQ(scribbled.cursor, -1.0);
    // The restart pops one entry and pushes it again: the states are those
    // of the top entry (saved by the game's last push), and the depth is what
    // the game left, never one more or one less.
    EXPECT_EQ(restarted.depth, scribbled.depth);
    EXPECT_EQ(restarted.cullMode, 2.0);
    EXPECT_EQ(restarted.texFilter, scribbled.texFilter);
    EXPECT_EQ(restarted.colour, start.colour);
    EXPECT_EQ(restarted.cursor, 0.0);
    // The game end's render defaults turn interpolation back on.
    EXPECT_EQ(restarted.interpolation, 1.0);
    EXPECT_EQ(game.Console().find("drop below bottom"), std::string::npos) << game.Console();
}

TEST(GameRestart, ABalancedGameIsBackAtTheBaseStatesAfterARestart) {
    GameHarness game;
    game.frames = 20;
    int frame = 0;
    DrawSettings start, restarted;
    game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
        ++frame;
        if (frame == 1) {
            start = ReadSettings(self);
            GameHarness::Call("gpu_push_state", self, {});
            GameHarness::Call("gpu_set_cullmode", self, {GameHarness::Real(2)});
            GameHarness::Call("gpu_pop_state", self, {});
            GameHarness::Call("gpu_set_cullmode", self, {GameHarness::Real(1)});
            GameHarness::Call("game_restart", self, {});
        } else if (frame == 2) {
            restarted = ReadSettings(self);
            GameHarness::Call("game_end", self, {});
        }
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    ASSERT_EQ(frame, 2);
    EXPECT_EQ(restarted.depth, start.depth);
    EXPECT_EQ(restarted.cullMode, start.cullMode);
    EXPECT_EQ(restarted.texFilter, start.texFilter);
}

TEST(GameRestart, TheRunStateResetGivesTheGamesColourCursorAndInterpolation) {
    GameHarness game;
    game.frames = 20;
    int frame = 0;
    DrawSettings reset;
    game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
        if (++frame != 1) return;
        Scribble(self, 0);
        Run_ResetRunState();
        reset = ReadSettings(self);
        GameHarness::Call("game_end", self, {});
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    ASSERT_EQ(frame, 1);
    EXPECT_EQ(reset.colour, double(Options_DrawColour() & 0xFFFFFFu));
    // Driftling shows the cursor and turns interpolation off in its header.
    EXPECT_EQ(reset.cursor, 0.0);
    EXPECT_EQ(reset.interpolation, 0.0);
    EXPECT_EQ(reset.texFilter, 0.0);
}

} // namespace
