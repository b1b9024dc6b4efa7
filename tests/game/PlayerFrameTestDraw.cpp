// The player's draw (its sprite and the held item) and GUI draw (dialogue
// box, health bar, death screen, slots, score, veil), seen through the
// recorder in front of the drawing built-ins. Each step the test sets the
// player's variables after its step event; the same step's drawing shows them.

#include "PlayerFrameTest.h"
#include "objects/PlayerScore.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace playerframetest {

namespace {

// One step's drawing, filled in two parts by the hooks in DrawTest_Frames: the draw event's hook
// sets body, colourAfterBody, x and y, and the GUI draw's hook sets the rest. Splitting the calls
// this way lets a test index straight into one event's own sequence, such as gui[0].
struct DrawFrame {
    std::vector<DrawCall> body, gui; // the player's own calls of its draw and GUI draw
    double colourAfterBody = -1;
    // The draw state read back once the GUI draw is over. The -1 start values match none of the
    // values the tests expect, so a frame whose GUI hook did not run cannot pass by accident.
    double colourAfter = -1, alphaAfter = -1, fontAfter = -1, halignAfter = -1, valignAfter = -1;
    // The player's position at the moment of drawing. The player is free to stand anywhere, so the
    // held item is checked as an offset from this point and not at fixed coordinates.
    double x = 0, y = 0;
    const char* deathLine = nullptr; // the score line the leaderboard side gave for the frame
};

// Takes the recorder's calls made so far, keeps those issued by this instance whose names begin
// with "draw_", in call order, and empties the record.
std::vector<DrawCall> DrawTest_Own(CInstance* self) {
    std::vector<DrawCall> own;
    for (const DrawCall& call : DrawCalls())
        if (call.self == self && call.name.rfind("draw_", 0) == 0) own.push_back(call);
    // The whole record goes, other instances' calls included. Without this the GUI draw's list
    // would begin with the calls already returned for the draw event.
    DrawCalls().clear();
    return own;
}

// set(player, k) prepares the k-th step's drawing and says whether to go on;
// the frames drawn after each of those steps come back.
std::vector<DrawFrame> DrawTest_Frames(GameHarness& game, const std::function<bool(CInstance*, int)>& set,
                                       const std::function<void(CInstance*)>& first = nullptr,
                                       const std::vector<std::string>& options = {}) {
    std::vector<DrawFrame> frames;
    // True from the moment a step has prepared a frame until the GUI draw has collected it. It
    // ties each step to one frame and keeps the hooks off the frames vector while that is still
    // empty.
    bool pending = false;
    game.Hang("qvl_Object_obj_Player_Draw_0", [&](CInstance* p) {
        // Drawing that happens before the first prepared step belongs to no frame, and
        // frames.back() would have no element to give.
        if (!pending) return;
        frames.back().body = DrawTest_Own(p);
        frames.back().colourAfterBody = DrawState(p, "draw_get_colour");
        frames.back().x = GetReal(p, "x");
        frames.back().y = GetReal(p, "y");
    });
    game.Hang("qvl_Object_obj_Player_Draw_64", [&](CInstance* p) {
        if (!pending) return;
        // Cleared here and not in the draw event's hook, because the GUI draw is the second half
        // of the frame. The next step may then go on.
        pending = false;
        DrawFrame& f = frames.back();
        f.gui = DrawTest_Own(p);
        f.colourAfter = DrawState(p, "draw_get_colour");
        f.alphaAfter = DrawState(p, "draw_get_alpha");
        f.fontAfter = DrawState(p, "draw_get_font");
        f.halignAfter = DrawState(p, "draw_get_halign");
        f.valignAfter = DrawState(p, "draw_get_valign");
        f.deathLine = game::PlayerScore_DeathLine(p);
    });
    bool going = true;
    PlayRoom(game, 120,
        [&](CInstance* p) {
            // The recorder has to be installed from inside the run, since the link step at its
            // start would undo an earlier call. The player's create event comes before the first
            // step, so no prepared frame is missed.
            RecordDrawing();
            // Sound 10 holds the dialogue box back while it plays, so it is stopped before the
            // first frame for all tests.
            GameHarness::Call("audio_stop_sound", p, {GameHarness::Real(10)});
            if (first) first(p);
        },
        [&](CInstance* p, int k) {
            // When set returns false its frame still has to be drawn, so the run ends one step
            // later: a set that stops at k = 3 gives three frames and a fourth step that only ends
            // the game. A frame still pending here was not drawn in full, and that ends the run
            // too.
            if (!going || pending) return false; // the last step's frame is drawn
            // Drops whatever was recorded since the last GUI draw, so the new frame starts from an
            // empty record.
            DrawCalls().clear();
            going = set(p, k);
            frames.emplace_back();
            pending = true;
            return true;
        },
        options);
    // A frame whose GUI draw never came is only partly filled. Dropping it makes the tests' check
    // of the frame count fail, which is clearer than comparisons against default values.
    if (!frames.empty() && pending) frames.pop_back();
    return frames;
}

// The dialogue's state: a line at stage 1, the opening sound over.
void DrawTest_Dialogue(CInstance* p, const char* typed) {
    // Stage 1 is a stage at which the box is shown. Tests that want the box out of the way set
    // lore to 7 instead.
    SetReal(p, game::kVar_lore, 1);
    SetText(p, game::kVar_text_current, typed);
    GameHarness::Call("audio_stop_sound", p, {GameHarness::Real(10)});
}

// Picks out the calls of one built-in and keeps their order, so an index into the result is the
// n-th such call of the frame.
std::vector<DrawCall> DrawTest_Named(const std::vector<DrawCall>& calls, const std::string& name) {
    std::vector<DrawCall> named;
    for (const DrawCall& c : calls)
        if (c.name == name) named.push_back(c);
    return named;
}

// Draw colours carry blue in the high byte and red in the low one, so pure red is 255 and the grey
// is 128 in each of the three bytes.
constexpr double kGrey = 8421504, kWhite = 16777215, kRed = 255;

TEST(GamePlayerFrameGui, TheDialoguePointerFindsTheCaptainOnScreen) {
    // captain in the room, view corner, bob -> the pointer's third corner.
    const struct {
        // The third corner is the captain's room position less the view corner: 1000 - 400 and 800
        // - 300 give (600, 500), and the second row gives (900, 300). The bob moves the box and
        // the pointer's first two corners but not this one.
        double captainX, captainY, camx, camy, bob;
    } rows[] = {{1000, 800, 400, 300, 0}, {5000, 4000, 4100, 3700, -7}};
    GameHarness game;
    CInstance* captain = nullptr;
    const auto frames = DrawTest_Frames(game, [&](CInstance* p, int k) {
        // Looked up once, on the first step, and reused for the later rows. The lookup needs the
        // room's instances, so it cannot be done before the run.
        if (!captain) captain = Find(p, kCaptainObject, 0);
        const auto& row = rows[size_t(k - 1)];
        DrawTest_Dialogue(p, "Hello! My name");
        SetReal(captain, game::kVar_x, row.captainX);
        SetReal(captain, game::kVar_y, row.captainY);
        SetReal(p, game::kVar_camx, row.camx);
        SetReal(p, game::kVar_camy, row.camy);
        SetReal(p, game::kVar_textsin, row.bob);
        // False on the last row, so there is one frame per row and frames[i] belongs to rows[i].
        // The other table tests step through their rows the same way.
        return k < int(std::size(rows));
    });
    ASSERT_EQ(frames.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        const auto& row = rows[i];
        const auto& gui = frames[i].gui;
        ASSERT_GE(gui.size(), 4u);
        EXPECT_EQ(gui[0].name, "draw_triangle");
        EXPECT_EQ(gui[0].args, (std::vector<double>{640, 128 + row.bob, 890, row.bob + 10, row.captainX - row.camx,
                                                    row.captainY - row.camy, 0}));
        EXPECT_EQ(gui[0].colour, kGrey);
        EXPECT_EQ(gui[0].alpha, 1.0);
        EXPECT_EQ(gui[1].name, "draw_roundrect_ext");
        EXPECT_EQ(gui[1].args, (std::vector<double>{384, row.bob, 896, row.bob + 128, 50, 50, 0}));
        EXPECT_EQ(gui[1].colour, kGrey);
        // Shadow, then the line, in the dialogue font.
        EXPECT_EQ(gui[2].name, "draw_text");
        // The shadow lies two pixels right of and below the line's own print at (400, bob + 20),
        // and has to come first so that the line covers it.
        EXPECT_EQ(gui[2].args[0], 402.0);
        EXPECT_EQ(gui[2].args[1], row.bob + 22);
        EXPECT_EQ(gui[2].text, "Hello! My name");
        EXPECT_EQ(gui[2].colour, 0.0);
        // The tolerance is one step of an 8-bit alpha. A half falls between 127/255 and 128/255,
        // and either one passes.
        EXPECT_NEAR(gui[2].alpha, 0.5, 1.0 / 255);
        EXPECT_EQ(gui[2].font, 3.0);
        EXPECT_EQ(gui[3].name, "draw_text");
        EXPECT_EQ(gui[3].args[0], 400.0);
        EXPECT_EQ(gui[3].args[1], row.bob + 20);
        EXPECT_EQ(gui[3].text, "Hello! My name");
        EXPECT_EQ(gui[3].colour, kWhite);
        EXPECT_EQ(gui[3].alpha, 1.0);
        EXPECT_EQ(gui[3].halign, 0.0);
        EXPECT_EQ(gui[3].valign, 0.0);
    }
    ASSERT_NE(captain, nullptr);
}

TEST(GamePlayerFrameGui, NoDialogueBoxAtStageSevenOrWhileTheOpeningSoundPlays) {
    GameHarness game;
    const auto frames = DrawTest_Frames(game, [&](CInstance* p, int k) {
        DrawTest_Dialogue(p, "Hello");
        if (k == 2) SetReal(p, game::kVar_lore, 7);
        // The helper above stops sound 10 on each step, so it must be started after that call.
        // This step is also back at stage 1, which leaves the sound as the only reason for the box
        // to be missing.
        if (k == 3)
            GameHarness::Call("audio_play_sound", p, {GameHarness::Real(10), GameHarness::Real(1), GameHarness::Real(0)});
        return k < 3;
    });
    ASSERT_EQ(frames.size(), 3u);
    // With the box gone, the first GUI call is the health bar's dark background, also a rounded
    // rectangle. That is why the triangle is counted separately below.
    const char* expectedFirst[] = {"draw_triangle", "draw_roundrect_ext", "draw_roundrect_ext"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(frames[i].gui.empty());
        EXPECT_EQ(frames[i].gui[0].name, expectedFirst[i]);
        // Nine texts are the line and its shadow, five slot numbers and two prints of the score.
        // Without the box seven are left.
        EXPECT_EQ(DrawTest_Named(frames[i].gui, "draw_triangle").size(), i == 0 ? 1u : 0u);
        // Only the slot numbers and the score remain as text.
        EXPECT_EQ(DrawTest_Named(frames[i].gui, "draw_text").size(), i == 0 ? 9u : 7u);
    }
    // The rest of the HUD is the same.
    EXPECT_EQ(frames[1].gui.size(), frames[0].gui.size() - 4);
    EXPECT_EQ(frames[2].gui.size(), frames[1].gui.size());
}

TEST(GamePlayerFrameGui, WithoutAudioTheOpeningSoundHoldsNoDialogueBoxBack) {
    GameHarness game;
    const auto frames = DrawTest_Frames(
        game,
        [&](CInstance* p, int) {
            SetReal(p, game::kVar_lore, 1);
            SetText(p, game::kVar_text_current, "Hello");
            // The same request holds the box back in the test above. With audio switched off it
            // must not, or the dialogue would never show for a player without sound.
            GameHarness::Call("audio_play_sound", p, {GameHarness::Real(10), GameHarness::Real(1), GameHarness::Real(0)});
            return false;
        },
        nullptr, {"-noaudio"});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(DrawTest_Named(frames[0].gui, "draw_triangle").size(), 1u);
    const auto texts = DrawTest_Named(frames[0].gui, "draw_text");
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const DrawCall& c) { return c.text == "Hello"; }));
}

TEST(GamePlayerFrameGui, HealthBarFollowsTheEasedHealthUnclamped) {
    // player_health, lerp_health, player_max_health -> the red bar's right edge (none: -1).
    const struct {
        // The bar is 400 wide from 440, so its right edge is 440 + 400 * lerp / max: 5 of 10 gives
        // 640, 12 of 10 runs past the background to 920, and -5 of 10 falls left of the start at
        // 240. Whether it is drawn at all depends on player_health and not on the eased value, and
        // 0.000005 counts as zero there.
        double health, lerp, max, right;
    } rows[] = {
        {2, 5, 10, 640},   {10, 10, 10, 840}, {2, 12, 10, 920}, {2, -5, 10, 240},
        {5, 5, 20, 540},   {0, 5, 10, -1},    {-1, 5, 10, -1},  {0.000005, 5, 10, -1},
    };
    GameHarness game;
    const auto frames = DrawTest_Frames(game, [&](CInstance* p, int k) {
        const auto& row = rows[size_t(k - 1)];
        SetReal(p, game::kVar_lore, 7);
        SetReal(p, game::kVar_player_health, row.health);
        SetReal(p, game::kVar_lerp_health, row.lerp);
        SetReal(p, game::kVar_player_max_health, row.max);
        return k < int(std::size(rows));
    });
    ASSERT_EQ(frames.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(testing::Message() << "health " << rows[i].health << " lerp " << rows[i].lerp);
        const auto bars = DrawTest_Named(frames[i].gui, "draw_roundrect_ext");
        // The dark background is drawn in each row. Only the red bar on top of it goes away when
        // the health is used up.
        ASSERT_EQ(bars.size(), rows[i].right < 0 ? 1u : 2u);
        EXPECT_EQ(bars[0].args, (std::vector<double>{440, 560, 840, 600, 20, 20, 0}));
        EXPECT_EQ(bars[0].colour, 0.0);
        EXPECT_NEAR(bars[0].alpha, 0.5, 1.0 / 255);
        if (rows[i].right >= 0) {
            EXPECT_EQ(bars[1].args, (std::vector<double>{440, 560, rows[i].right, 600, 20, 20, 0}));
            EXPECT_EQ(bars[1].colour, kRed);
            EXPECT_EQ(bars[1].alpha, 1.0);
        }
    }
}

TEST(GamePlayerFrameGui, SlotsShowNumbersIconsAndTheSelection) {
    // select -> the slot with the white disc (0: none). (The held item of
    // select 6 lies past the inventory: the draw event reports it unless the
    // player is dead.)
    const struct {
        double select;
        int selected;
        // A select of 2.000001 still means slot 2, as comparisons allow for a tiny difference,
        // while 2.5 matches no slot and must not be rounded to one.
        double health;
    } rows[] = {{2, 2, 2}, {2.000001, 2, 2}, {5, 5, 2}, {2.5, 0, 2}, {0, 0, 2}, {6, 0, 0}};
    // Slot contents -> icon sprite (-1: none).
    const std::vector<const char*> slots = {"coconut", nullptr, "katana", "Spear", "book"};
    // The empty slot has no icon, and neither has "Spear": item names are matched with their case,
    // so the capital letter makes it an unknown item.
    const double icons[] = {40, -1, 6, -1, 9};
    GameHarness game;
    const auto frames = DrawTest_Frames(game, [&](CInstance* p, int k) {
        SetReal(p, game::kVar_lore, 7);
        SetInventory(p, slots);
        SetReal(p, game::kVar_select, rows[size_t(k - 1)].select);
        SetReal(p, game::kVar_player_health, rows[size_t(k - 1)].health);
        SetReal(p, game::kVar_game_score, 12);
        return k < int(std::size(rows));
    });
    ASSERT_EQ(frames.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(testing::Message() << "select " << rows[i].select);
        std::vector<DrawCall> expected;
        for (int n = 1; n <= 5; ++n) {
            // The slots are centred at 440, 540, 640, 740 and 840.
            const double cx = 340 + 100 * n;
            // The alignment of the slot before stays until the number is drawn.
            const double align = n == 1 ? 0 : 1;
            expected.push_back({"draw_circle", nullptr, {cx, 650, 40, 0}, "", kGrey, 0.5, 1, align, align});
            expected.push_back({"draw_circle", nullptr, {cx, 650, 40, 0}, "", 0, 0.5, 1, align, align});
            // NAN marks an argument that the comparison below skips. The third argument of
            // draw_text is the printed value, which is checked through the text field instead.
            expected.push_back({"draw_text", nullptr, {cx, 650, NAN}, std::to_string(n), 0, 0.5, 1, 1, 1});
            // The selection's disc comes after the number and before the icon. It is opaque, so an
            // icon drawn earlier would be hidden by it.
            if (n == rows[i].selected)
                expected.push_back({"draw_circle", nullptr, {cx, 650, 40, 0}, "", kWhite, 1, 1, 1, 1});
            if (icons[n - 1] >= 0)
                expected.push_back({"draw_sprite", nullptr, {icons[n - 1], 0, cx, 650}, "", kWhite, 1, 1, 1, 1});
        }
        // The score's cup and its two prints.
        expected.push_back({"draw_sprite", nullptr, {20, 0, 1250, 33}, "", kWhite, 1, 1, 0, 0});
        // The score is printed twice, right-aligned: grey first, then black five pixels further
        // right and down, so the black print lies on top.
        expected.push_back({"draw_text", nullptr, {1225, -10, NAN}, "12", kGrey, 1, 1, 2, 0});
        expected.push_back({"draw_text", nullptr, {1230, -5, NAN}, "12", 0, 1, 1, 2, 0});
        std::vector<DrawCall> hud;
        bool started = false;
        for (const DrawCall& c : frames[i].gui) {
            // Comparison starts at the first disc, which leaves out the health bar drawn ahead of
            // it. Rectangles are left out as well, because the veils have tests of their own.
            started = started || c.name == "draw_circle";
            if (started && c.name != "draw_rectangle") hud.push_back(c);
        }
        ASSERT_EQ(hud.size(), expected.size());
        for (size_t j = 0; j < hud.size(); ++j) {
            SCOPED_TRACE(j);
            EXPECT_EQ(hud[j].name, expected[j].name);
            ASSERT_EQ(hud[j].args.size(), expected[j].args.size());
            for (size_t a = 0; a < hud[j].args.size(); ++a) {
                if (!std::isnan(expected[j].args[a])) {
                    EXPECT_EQ(hud[j].args[a], expected[j].args[a]) << "argument " << a;
                }
            }
            EXPECT_EQ(hud[j].text, expected[j].text);
            EXPECT_EQ(hud[j].colour, expected[j].colour);
            EXPECT_NEAR(hud[j].alpha, expected[j].alpha, 1.0 / 255);
            EXPECT_EQ(hud[j].font, expected[j].font);
            EXPECT_EQ(hud[j].halign, expected[j].halign);
            EXPECT_EQ(hud[j].valign, expected[j].valign);
        }
        // Black, opaque, font 1, left and top: what the next frame inherits.
        EXPECT_EQ(frames[i].colourAfter, 0.0);
        EXPECT_EQ(frames[i].alphaAfter, 1.0);
        EXPECT_EQ(frames[i].fontAfter, 1.0);
        EXPECT_EQ(frames[i].halignAfter, 0.0);
        EXPECT_EQ(frames[i].valignAfter, 0.0);
    }
}

TEST(GamePlayerFrameGui, DeathScreenTextsWithAndWithoutTheLogin) {
    const bool logins[] = {false, true};
    for (bool loggedin : logins) {
        SCOPED_TRACE(testing::Message() << "loggedin " << loggedin);
        GameHarness game;
        std::vector<double> deaths, timers;
        const auto frames = DrawTest_Frames(game, [&](CInstance* p, int k) {
            SetReal(p, game::kVar_lore, 7);
            game::SetGlobalReal(game::kVar_loggedin, loggedin ? 1 : 0);
            // The death values are set only once. On the later steps the test reads what the game
            // itself has made of them.
            if (k == 1) {
                SetReal(p, game::kVar_die, 1);
                SetReal(p, game::kVar_death, 1);
                SetReal(p, game::kVar_death_timer, 0);
            } else {
                // Read after the next step event, so these are the values left by the drawing
                // before: index 0 holds the result of the first frame's update and index 1 that of
                // the second.
                deaths.push_back(GetReal(p, "death"));
                timers.push_back(GetReal(p, "death_timer"));
            }
            return k < 3;
        });
        ASSERT_EQ(frames.size(), 3u);
        // The red veil at death + death_timer before the frame's update.
        const auto veils = DrawTest_Named(frames[0].gui, "draw_rectangle");
        // The red veil of the death screen comes first and the black opening veil second.
        ASSERT_EQ(veils.size(), 2u);
        EXPECT_EQ(veils[0].args, (std::vector<double>{0, 0, 1280, 720, 0}));
        EXPECT_EQ(veils[0].colour, kRed);
        EXPECT_EQ(veils[0].alpha, 1.0);
        // After one update the sum is 0.99 + 0.001 = 0.991: death loses 0.01 in a frame while
        // death_timer gains 0.001.
        EXPECT_NEAR(DrawTest_Named(frames[1].gui, "draw_rectangle")[0].alpha, 0.991, 1.0 / 255);
        EXPECT_NEAR(deaths[0], 0.99, 1e-12);
        EXPECT_NEAR(timers[0], 0.001, 1e-12);
        EXPECT_NEAR(deaths[1], 0.98, 1e-12);
        EXPECT_NEAR(timers[1], 0.002, 1e-12);
        std::vector<DrawCall> texts;
        for (const DrawCall& c : DrawTest_Named(frames[0].gui, "draw_text"))
            if (c.args[0] == 640 && c.args[1] < 650) texts.push_back(c);
        // The score line is the leaderboard side's, and there is none without the login.
        std::vector<std::string> expected = {"YOU'VE DIED", "Press R to restart. Press ESC to exit"};
        EXPECT_EQ(frames[0].deathLine != nullptr, loggedin);
        // The score line belongs between the title and the restart hint, which gives three texts
        // with the login and two without.
        if (frames[0].deathLine) expected.insert(expected.begin() + 1, frames[0].deathLine);
        ASSERT_EQ(texts.size(), expected.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(expected[i]);
            EXPECT_EQ(texts[i].text, expected[i]);
            EXPECT_EQ(texts[i].colour, i == 0 ? kRed : kWhite);
            EXPECT_EQ(texts[i].font, i == 0 ? 2.0 : 1.0);
            EXPECT_EQ(texts[i].halign, 1.0);
            // death_timer 0.001 after its update, times 100.
            EXPECT_NEAR(texts[i].alpha, 0.1, 1.0 / 255);
        }
        EXPECT_EQ(texts.front().args[1], 250.0);
        EXPECT_EQ(texts.back().args[1], 500.0);
        if (texts.size() == 3) {
            EXPECT_EQ(texts[1].args[1], 400.0);
        }
    }
}

TEST(GamePlayerFrameGui, TheBlackVeilFadesTwoThousandthsPerFrame) {
    const double starts[] = {1, 0.5, 0.001, -0.3};
    GameHarness game;
    std::vector<double> after;
    const auto frames = DrawTest_Frames(game, [&](CInstance* p, int k) {
        // Step k reads what the frame of step k - 1 left, before the next start value overwrites
        // it.
        if (k > 1) after.push_back(GetReal(p, "stranded_alpha"));
        SetReal(p, game::kVar_lore, 7);
        if (k <= int(std::size(starts))) SetReal(p, game::kVar_stranded_alpha, starts[k - 1]);
        // One step more than there are start values, since the last fade can only be read on the
        // step that follows it.
        return k <= int(std::size(starts));
    });
    // A full set of readings also means that the frames indexed below were drawn, because a step
    // goes on only when the frame before it is complete.
    ASSERT_EQ(after.size(), std::size(starts));
    for (size_t i = 0; i < std::size(starts); ++i) {
        SCOPED_TRACE(starts[i]);
        EXPECT_NEAR(after[i], starts[i] - 0.002, 1e-12) << "no floor";
        // Drawn every frame, faded out (the last two) too, at the clamped alpha.
        ASSERT_FALSE(frames[i].gui.empty());
        // The veil must be the last GUI call, so that it covers the whole HUD.
        const DrawCall& veil = frames[i].gui.back();
        EXPECT_EQ(veil.name, "draw_rectangle");
        EXPECT_EQ(veil.args, (std::vector<double>{0, 0, 1280, 720, 0}));
        EXPECT_EQ(veil.colour, 0.0);
        // The fade is applied before drawing: a start of 1 is drawn at 0.998, and 0.001 has
        // already passed zero and is drawn at 0.
        EXPECT_NEAR(veil.alpha, std::max(starts[i] - 0.002, 0.0), 1.0 / 255);
    }
}

TEST(GamePlayerFrameDraw, HeldItemFollowsTheAimOrSitsAtHalfSize) {
    // slot 3 content, jab, aim, health -> sprite, offset, scale, rotation (sprite -1: nothing held drawn).
    const struct {
        const char* item;
        // The coconut, the full heal and the book ignore jab and aim and sit on the player at half
        // size. The weapons are pushed out by the jab along the aim and turned to aim - 45: the
        // plank with jab 80 and aim 90 lands at (0, -80), since y grows downwards, with rotation
        // 45. At a health of zero, below it or as close as 0.000005, no item is drawn.
        double jab, aim, health, sprite, dx, dy, scale, rotation;
    } rows[] = {
        {"coconut", 30, 45, 2, 5, 0, 0, 0.5, 0},   {"fullheal", 30, 45, 2, 10, 0, 0, 0.5, 0},
        {"book", 0, 0, 2, 9, 0, 0, 0.5, 0},        {"spear", 0, 30, 2, 26, 0, 0, 1, -15},
        {"katana", 60, 0, 2, 6, 60, 0, 1, -45},    {"plank", 80, 90, 2, 3, 0, -80, 1, 45},
        {"Spear", 0, 0, 2, -1, 0, 0, 0, 0},        {nullptr, 0, 0, 2, -1, 0, 0, 0, 0},
        {"coconut", 0, 0, 0, -1, 0, 0, 0, 0},      {"katana", 0, 0, 0.000005, -1, 0, 0, 0, 0},
        {"coconut", 0, 0, -3, -1, 0, 0, 0, 0},
    };
    GameHarness game;
    const auto frames = DrawTest_Frames(game, [&](CInstance* p, int k) {
        const auto& row = rows[size_t(k - 1)];
        SetReal(p, game::kVar_lore, 7);
        // The item goes into slot 3 with the other slots empty, and select points at the same
        // slot, so a wrong index would find nothing to draw.
        SetInventory(p, {nullptr, nullptr, row.item, nullptr, nullptr});
        SetReal(p, game::kVar_select, 3);
        SetReal(p, game::kVar_attack_jab, row.jab);
        SetReal(p, game::kVar_aim_angle, row.aim);
        SetReal(p, game::kVar_player_health, row.health);
        // A draw colour the event must replace.
        GameHarness::Call("draw_set_colour", p, {GameHarness::Real(kRed)});
        return k < int(std::size(rows));
    });
    ASSERT_EQ(frames.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(testing::Message() << (row.item ? row.item : "-1") << " health " << row.health);
        const auto& body = frames[i].body;
        ASSERT_FALSE(body.empty());
        EXPECT_EQ(body[0].name, "draw_self");
        EXPECT_EQ(body[0].colour, kWhite);
        // The player's sprite is drawn in each row, dead or alive. A second call is there only
        // when an item is held.
        ASSERT_EQ(body.size(), row.sprite < 0 ? 1u : 2u);
        if (row.sprite >= 0) {
            EXPECT_EQ(body[1].name, "draw_sprite_ext");
            EXPECT_EQ(body[1].args, (std::vector<double>{row.sprite, 0, frames[i].x + row.dx, frames[i].y + row.dy,
                                                         row.scale, row.scale, row.rotation, kWhite, 1}));
        }
        EXPECT_EQ(frames[i].colourAfterBody, kWhite);
    }
}

} // namespace

} // namespace playerframetest
