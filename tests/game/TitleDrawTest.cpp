// The title screen's GUI drawing, seen through stand-in built-ins that record
// each rectangle, text and sprite with the draw colour and alpha in force,
// then pass the call on.

#include "GameHarness.h"
#include "GameTestRecorders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/value/ValueConversion.h"
#include "module/GameFunctions.h"
#include "support/GameNumbers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using gameharness::GameHarness;

// One recorded call. For a text or sprite, x and y are its position; for a rectangle they are the
// third and fourth arguments, the second corner. `text` stays empty except for text calls.
struct TitleDraw_Call {
    std::string what; // "rect", "text", "sprite"
    double x, y, colour, alpha;
    std::string text;
};
std::vector<TitleDraw_Call> g_titleDraws;
BuiltinRoutine g_titleRealRect = nullptr, g_titleRealText = nullptr, g_titleRealSprite = nullptr;

// Reads colour and alpha at the moment of the call, so it must run before the real routine is
// called.
void TitleDraw_Record(const char* what, CInstance* self, double x, double y, std::string text = "") {
    g_titleDraws.push_back({what, x, y, GameTest_Query("draw_get_colour", self, -1),
                            GameTest_Query("draw_get_alpha", self, -1), std::move(text)});
}

// A missing corner is recorded as -1, so even a short call leaves an entry.
void TitleDraw_Rect(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    TitleDraw_Record("rect", self, argc > 2 ? RValue_ToReal(&args[2]) : -1, argc > 3 ? RValue_ToReal(&args[3]) : -1);
    g_titleRealRect(result, self, other, argc, args);
}
// Calls with fewer than three arguments are passed on unrecorded; a text argument that is not a
// string is recorded as "".
void TitleDraw_Text(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc >= 3)
        TitleDraw_Record("text", self, RValue_ToReal(&args[0]), RValue_ToReal(&args[1]),
                         args[2].Kind() == RValueKind::String ? RValue_GetCString(&args[2]) : "");
    g_titleRealText(result, self, other, argc, args);
}
void TitleDraw_Sprite(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    // The position is in arguments 2 and 3, so fewer than four leave nothing to record.
    if (argc >= 4) TitleDraw_Record("sprite", self, RValue_ToReal(&args[2]), RValue_ToReal(&args[3]));
    g_titleRealSprite(result, self, other, argc, args);
}

// Draw events of the title screen: which step's drawing each call is in.
std::vector<std::vector<TitleDraw_Call>> TitleDraw_Frames(GameHarness& game, int spaceAt, int frames,
                                                          bool zeroTimer) {
    // The list is global, so draws left by an earlier test are dropped first.
    g_titleDraws.clear();
    std::vector<std::vector<TitleDraw_Call>> byFrame;
    int step = 0;
    game.frames = frames;
    game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
        ++step;
        if (step == 1) {
            GameTest_Intercept(game::kFn_draw_rectangle, "draw_rectangle", "title_test_rect", TitleDraw_Rect,
                                &g_titleRealRect);
            GameTest_Intercept(game::kFn_draw_text, "draw_text", "title_test_text", TitleDraw_Text,
                                &g_titleRealText);
            GameTest_Intercept(game::kFn_draw_sprite, "draw_sprite", "title_test_sprite", TitleDraw_Sprite,
                                &g_titleRealSprite);
        }
        if (step == spaceAt) game.Key(SDL_SCANCODE_SPACE, true);
        // Written on every step, so whatever is drawn from the timer starts from the same value in
        // each frame.
        if (zeroTimer) game::SetSelfReal(self, game::kVar_timer, 0);
    });
    // Cuts the list once per draw event: each entry holds the draws recorded since the previous
    // cut.
    game.Hang("qvl_Object_obj_titlescreen_Draw_64", [&](CInstance*) {
        byFrame.push_back(g_titleDraws);
        g_titleDraws.clear();
    });
    // EXPECT, because ASSERT needs a function returning void; after a failed run the frames
    // gathered so far are still returned.
    EXPECT_EQ(game.Run(), 0) << game.Console();
    return byFrame;
}

TEST(GameTitleScreen, DrawsOnlyTheCoverAndFlashWhileScrolling) {
    GameHarness game;
    // With 4 frames, step 1000 is never reached, so Space is never pressed.
    const auto frames = TitleDraw_Frames(game, 1000, 4, false);
    ASSERT_GE(frames.size(), 2u);
    const auto& first = frames[0];
    ASSERT_EQ(first.size(), 2u);
    // Black cover at 0.99 (one step has already lowered it), the flash
    // clamped to nothing; both over the whole GUI. (The draw alpha is kept
    // in 255ths.)
    EXPECT_EQ(first[0].what, "rect");
    EXPECT_EQ(first[0].colour, 0.0);
    // In 255ths, 0.99 is 252.45; kept as 252 it reads back as about 0.988, within the tolerance of
    // one 255th.
    EXPECT_NEAR(first[0].alpha, 0.99, 1.0 / 255);
    // The far corner of the rectangle; the near one is not recorded.
    EXPECT_EQ(first[0].x, 1280.0);
    EXPECT_EQ(first[0].y, 720.0);
    EXPECT_EQ(first[1].colour, double(0xffffff));
    EXPECT_EQ(first[1].alpha, 0.0);
}

TEST(GameTitleScreen, MenuRowsEchoTheRowUnderThePointerAndTheLogoBobs) {
    GameHarness game;
    game.Pointer(300, 20); // above the first row: "Play"
    // Space goes down in step 2; the fifth recorded frame is the one examined.
    const auto frames = TitleDraw_Frames(game, 2, 8, true);
    ASSERT_GE(frames.size(), 5u);
    const auto& menu = frames[4];
    // cover, flash, grey, grey, black "Play", black, black, logo
    ASSERT_EQ(menu.size(), 8u);
    // The row under the pointer is drawn three times: grey 10 lower, grey 10 to the right, then
    // black at its own place. The sprite's colour is just the draw colour still in force, the
    // black of the last text.
    const struct {
        const char* what;
        double x, y, colour;
        const char* text;
    } expected[] = {
        {"text", 50, 210, 0x808080, "Play"},       {"text", 60, 200, 0x808080, "Play"},
        {"text", 50, 200, 0, "Play"},              {"text", 50, 300, 0, "QV48 Login"},
        {"text", 50, 400, 0, "Music: ON"},         {"sprite", 640, 162, 0, ""},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        // Skips the cover and the flash; with six expected entries the last index is 7, inside the
        // eight asserted above.
        const TitleDraw_Call& c = menu[i + 2];
        EXPECT_EQ(c.what, expected[i].what);
        EXPECT_EQ(c.x, expected[i].x);
        EXPECT_EQ(c.y, expected[i].y);
        EXPECT_EQ(c.colour, expected[i].colour);
        EXPECT_EQ(c.alpha, 1.0);
        if (c.what == "text") {
            EXPECT_EQ(c.text, expected[i].text);
        }
    }
}

} // namespace
