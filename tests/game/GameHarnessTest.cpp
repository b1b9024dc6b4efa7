// The harness itself: input fed through the scripted window reaches the
// game's built-ins in the next frame, and probes see every call.

#include "GameHarness.h"
#include "support/GameSupport.h"

#include <gtest/gtest.h>

namespace {

using gameharness::GameHarness;

TEST(GameHarnessInput, KeysButtonsAndThePointerReachTheGame) {
    GameHarness game;
    game.frames = 10;
    int frame = 0;
    struct Seen {
        double space = -1, left = -1, mouseX = -1, spaceAfter = -1;
    } seen;
    game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
        ++frame;
        if (frame == 1) {
            // On the menu's music row: a press on "Play" would leave the room.
            game.Pointer(100, 450);
            game.Key(SDL_SCANCODE_SPACE, true);
            game.Button(1, true);
        } else if (frame == 2) {
            seen.space = GameHarness::CallNumber("keyboard_check", self, {GameHarness::Real(32)});
            seen.left = GameHarness::CallNumber("mouse_check_button", self, {GameHarness::Real(1)});
            seen.mouseX = GameHarness::Number(GameHarness::Variable(self, "mouse_x"));
            game.Key(SDL_SCANCODE_SPACE, false);
        } else if (frame == 3) {
            seen.spaceAfter = GameHarness::CallNumber("keyboard_check", self, {GameHarness::Real(32)});
            GameHarness::Call("game_end", self, {});
        }
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    EXPECT_EQ(frame, 3);
    EXPECT_EQ(seen.space, 1.0);
    EXPECT_EQ(seen.left, 1.0);
    // The title room's width and its view's are the window's: x maps 1:1.
    // (y waits for the draw pipeline's view ports: until then the whole
    // 2880-high room is mapped onto the window.)
    EXPECT_EQ(seen.mouseX, 100.0);
    EXPECT_EQ(seen.spaceAfter, 0.0);
}

} // namespace

namespace {

// The support layer: a global written through a variable-name record reads
// back by its name and through the record.
TEST(GameSupport, GlobalsByRecordAreTheRunnersGlobals) {
    GameHarness game;
    game.frames = 5;
    bool done = false;
    game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
        if (done) return;
        done = true;
        game::SetGlobalReal(game::kVar_loggedin, 7.5);
        EXPECT_EQ(GameHarness::Number(GameHarness::Global("loggedin")), 7.5);
        RValue read;
        RValue_MakeUndefined(&read);
        game::GetGlobal(game::kVar_loggedin, &read);
        EXPECT_EQ(GameHarness::Number(read), 7.5);
        GameHarness::Call("game_end", self, {});
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    EXPECT_TRUE(done);
}

} // namespace
