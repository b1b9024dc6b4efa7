// The player's begin step (wake-up and the captain's tutorial), its debug key
// and its end step (the music after the opening sound), with the player's
// variables set by the tests and the begin step fired directly where the
// count of begin steps matters.

#include "PlayerFrameTest.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <utility>

namespace playerframetest {

namespace {

// The built-ins the recorder stands in front of.
constexpr const char* kRecorded[] = {"draw_triangle", "draw_roundrect_ext", "draw_text",  "draw_circle",
                                     "draw_sprite",   "draw_sprite_ext",    "draw_rectangle", "draw_self",
                                     "audio_play_sound"};
constexpr int kRecordedCount = int(std::size(kRecorded));
BuiltinRoutine g_recordedReal[kRecordedCount] = {};
std::vector<DrawCall> g_drawCalls;

double Recorder_Query(const char* name, CInstance* self) {
    return GameTest_Query(name, self, NAN);
}

template <int I>
void Recorder_Routine(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    DrawCall call{kRecorded[I], self, {}, "", Recorder_Query("draw_get_colour", self), Recorder_Query("draw_get_alpha", self),
                  Recorder_Query("draw_get_font", self), Recorder_Query("draw_get_halign", self),
                  Recorder_Query("draw_get_valign", self)};
    for (int i = 0; i < argc; ++i) {
        const RValueKind kind = args[i].Kind();
        call.args.push_back(kind == RValueKind::Real || kind == RValueKind::Bool ? RValue_ToReal(&args[i]) : NAN);
        if (kind == RValueKind::String) call.text = RValue_GetCString(&args[i]);
    }
    if (call.name == "draw_text" && argc >= 3 && args[2].Kind() == RValueKind::Real) {
        std::ostringstream text;
        text << RValue_ToReal(&args[2]);
        call.text = text.str();
    }
    g_drawCalls.push_back(std::move(call));
    g_recordedReal[I](result, self, other, argc, args);
}

template <size_t... I>
constexpr std::array<BuiltinRoutine, sizeof...(I)> Recorder_Routines(std::index_sequence<I...>) {
    return {Recorder_Routine<int(I)>...};
}
constexpr auto kRecorderRoutines = Recorder_Routines(std::make_index_sequence<kRecordedCount>());

} // namespace

std::vector<DrawCall>& DrawCalls() {
    return g_drawCalls;
}

void RecordDrawing() {
    const int records[] = {game::kFn_draw_triangle, game::kFn_draw_roundrect_ext, game::kFn_draw_text,
                           game::kFn_draw_circle,   game::kFn_draw_sprite,        game::kFn_draw_sprite_ext,
                           game::kFn_draw_rectangle, game::kFn_draw_self,         game::kFn_audio_play_sound};
    static_assert(std::size(records) == kRecordedCount);
    for (int i = 0; i < kRecordedCount; ++i) {
        const std::string as = std::string("playerframe_recorded_") + kRecorded[i];
        ASSERT_TRUE(GameTest_Intercept(records[i], kRecorded[i], as.c_str(), kRecorderRoutines[size_t(i)],
                                       &g_recordedReal[i]));
    }
    g_drawCalls.clear();
}

double DrawState(CInstance* self, const char* getter) {
    return Recorder_Query(getter, self);
}

namespace {

const char* const kFrameLines[] = {
    "Hello! My name is Captain Marrow, and I died here so that you don't have to!",
    "You must be Driftling... You just kinda, showed up here.",
    "You look beaten up... Why not eat some coconuts with the left mouse button?",
    "Poggers! You can also throw items with the right mouse button for self defence.",
    "Speaking of which, Tide-Reavers come here pretty often. If you want to survive, be ready.",
    "Once you disarm someone, feel free to take their weapon...",
};

// A fully typed line at the given stage, its hold not begun.
void Frame_TypedLine(CInstance* p, double lore, const char* line) {
    SetReal(p, game::kVar_lore, lore);
    SetText(p, game::kVar_text_string, line);
    SetReal(p, game::kVar_text_progress, double(std::string(line).size()) + 1);
    SetReal(p, game::kVar_wait, 0);
}

TEST(GamePlayerFrameTutorial, WakesOnlyWhenMovingAndChoosesTheTutorialByDeaths) {
    const struct {
        double xvel, yvel, deaths;
        const char* state;
        double lore, canthrow;
        const char* line;
    } rows[] = {
        {0, 0, 0, "sleeping", 0, 0, kWakeLine},
        {0.000005, -0.000005, 0, "sleeping", 0, 0, kWakeLine}, // within the epsilon of 0
        {0, 3, 0, "active", 1, 0, kFrameLines[0]},
        {-10, 0, 0, "active", 1, 0, kFrameLines[0]},
        {9, 0, 1, "active", 7, 1, ""},
    };
    GameHarness game;
    PlayRoom(game, 30, nullptr, [&](CInstance* p, int) {
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << "xvel " << row.xvel << " yvel " << row.yvel << " Deaths " << row.deaths);
            FirstValues(p);
            SetText(p, game::kVar_text_current, "Hey");
            SetReal(p, game::kVar_text_progress, 4);
            SetReal(p, game::kVar_sprite_index, 42);
            SetReal(p, game::kVar_xvel, row.xvel);
            SetReal(p, game::kVar_yvel, row.yvel);
            game::SetGlobalReal(game::kVar_Deaths, row.deaths);
            const double marks = Count(p, kSleepObject);
            Fire(qvl_Object_obj_Player_Step_1, p);
            EXPECT_EQ(GetText(p, "state"), row.state);
            EXPECT_EQ(GetReal(p, "lore"), row.lore);
            EXPECT_EQ(GetReal(p, "canthrow"), row.canthrow);
            EXPECT_EQ(GetText(p, "text_string"), row.line);
            EXPECT_EQ(GetReal(p, "wait"), 0.0);
            const bool woke = std::string(row.state) == "active";
            // The typing starts over only with a new line.
            EXPECT_EQ(GetText(p, "text_current"), woke ? "" : "Hey");
            EXPECT_EQ(GetReal(p, "text_progress"), woke ? 1.0 : 4.0);
            EXPECT_EQ(GetReal(p, "sprite_index"), woke ? 35.0 : 42.0);
            if (woke) {
                EXPECT_EQ(Count(p, kSleepObject), marks) << "no sleep mark on the step of the wake-up";
            }
        }
        // An active player that moves changes nothing.
        SetReal(p, game::kVar_lore, 2);
        SetReal(p, game::kVar_xvel, 5);
        Fire(qvl_Object_obj_Player_Step_1, p);
        EXPECT_EQ(GetReal(p, "lore"), 2.0);
        game::SetGlobalReal(game::kVar_Deaths, 0);
        return false;
    });
}

TEST(GamePlayerFrameTutorial, AFullyTypedLineIsHeldFor180BeginSteps) {
    // Stage -> next stage, its line, and wait after the change.
    const struct {
        double stage, next;
        const char* line;
    } rows[] = {
        {1, 2, kFrameLines[1]},
        {2, 3, kFrameLines[2]},
        {4, 5, kFrameLines[4]},
        {5, 6, kFrameLines[5]},
        {6, 7, kFrameLines[5]}, // the last line stays
    };
    GameHarness game;
    PlayRoom(game, 30, nullptr, [&](CInstance* p, int) {
        SetText(p, game::kVar_state, "active");
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << "stage " << row.stage);
            Frame_TypedLine(p, row.stage, kFrameLines[int(row.stage) - 1]);
            SetText(p, game::kVar_text_current, "typed");
            for (int i = 0; i < 179; ++i)
                Fire(qvl_Object_obj_Player_Step_1, p);
            EXPECT_EQ(GetReal(p, "lore"), row.stage) << "ended before the 180th begin step";
            Fire(qvl_Object_obj_Player_Step_1, p);
            EXPECT_EQ(GetReal(p, "lore"), row.next) << "not ended in the 180th begin step";
            EXPECT_EQ(GetText(p, "text_string"), row.line);
            if (row.next == 7) {
                // Nothing starts over and the hold stays where it ended.
                EXPECT_NEAR(GetReal(p, "wait"), 1.0, 1e-5);
                EXPECT_EQ(GetText(p, "text_current"), "typed");
                for (int i = 0; i < 200; ++i)
                    Fire(qvl_Object_obj_Player_Step_1, p);
                EXPECT_EQ(GetReal(p, "lore"), 7.0);
                EXPECT_EQ(GetText(p, "text_string"), row.line);
            } else {
                EXPECT_EQ(GetReal(p, "wait"), 0.0);
                EXPECT_EQ(GetText(p, "text_current"), "");
                EXPECT_EQ(GetReal(p, "text_progress"), 1.0);
                EXPECT_EQ(GetReal(p, "text_subtimer"), 0.0);
                EXPECT_EQ(GetReal(p, "text_linechars"), 0.0);
            }
        }
        // A line still being typed is not held: its last character missing.
        Frame_TypedLine(p, 1, kFrameLines[0]);
        SetReal(p, game::kVar_text_progress, double(std::string(kFrameLines[0]).size()));
        for (int i = 0; i < 400; ++i)
            Fire(qvl_Object_obj_Player_Step_1, p);
        EXPECT_EQ(GetReal(p, "lore"), 1.0);
        EXPECT_EQ(GetReal(p, "wait"), 0.0);
        return false;
    });
}

TEST(GamePlayerFrameTutorial, StageThreeEndsOnlyAtHealthEight) {
    // Health at the begin step -> whether stage 3 ends there.
    const struct {
        double health;
        bool ends;
    } rows[] = {{2, false}, {7.99, false}, {8.000005, true}, {8, true}, {8.0001, false}, {10, false}};
    GameHarness game;
    PlayRoom(game, 30, nullptr, [&](CInstance* p, int) {
        SetText(p, game::kVar_state, "active");
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << "health " << row.health);
            // A line shown far longer than the hold does not end stage 3.
            Frame_TypedLine(p, 3, kFrameLines[2]);
            SetReal(p, game::kVar_canthrow, 0);
            SetReal(p, game::kVar_player_health, row.health);
            SetReal(p, game::kVar_wait, 0.5);
            for (int i = 0; i < (row.ends ? 1 : 300); ++i)
                Fire(qvl_Object_obj_Player_Step_1, p);
            EXPECT_EQ(GetReal(p, "lore"), row.ends ? 4.0 : 3.0);
            EXPECT_EQ(GetReal(p, "canthrow"), row.ends ? 1.0 : 0.0);
            EXPECT_EQ(GetReal(p, "wait"), row.ends ? 0.0 : 0.5);
            EXPECT_EQ(GetText(p, "text_string"), row.ends ? kFrameLines[3] : kFrameLines[2]);
        }
        return false;
    });
}

TEST(GamePlayerFrameTutorial, EnteringStageThreeDropsThreeCoconutsFromTheTree) {
    GameHarness game;
    PlayRoom(game, 30, nullptr, [&](CInstance* p, int) {
        CInstance* tree = Find(p, kTreeObject, 0);
        EXPECT_NE(tree, nullptr);
        if (!tree) return false;
        const double treeX = GetReal(tree, "x"), treeY = GetReal(tree, "y");
        SetText(p, game::kVar_state, "active");
        const double before = Count(p, kItemObject);
        // Stages that end by the hold drop nothing.
        for (double stage : {1.0, 4.0, 5.0, 6.0}) {
            Frame_TypedLine(p, stage, "x");
            for (int i = 0; i < 180; ++i)
                Fire(qvl_Object_obj_Player_Step_1, p);
            EXPECT_EQ(Count(p, kItemObject), before) << "stage " << stage;
        }
        Frame_TypedLine(p, 2, "x");
        for (int i = 0; i < 180; ++i)
            Fire(qvl_Object_obj_Player_Step_1, p);
        EXPECT_EQ(GetReal(p, "lore"), 3.0);
        EXPECT_EQ(Count(p, kItemObject), before + 3);
        std::vector<double> speeds;
        for (int n = 0; n < int(Count(p, kItemObject)); ++n) {
            CInstance* item = Find(p, kItemObject, n);
            if (!item || GetReal(item, "despawn") != 0.0) continue;
            EXPECT_EQ(GetReal(item, "x"), treeX);
            EXPECT_EQ(GetReal(item, "y"), treeY);
            EXPECT_EQ(GetText(item, "item"), "coconut");
            const double hsp = GetReal(item, "hsp"), vsp = GetReal(item, "vsp");
            // Single-precision components of a length of 12.
            EXPECT_NEAR(std::hypot(hsp, vsp), 12.0, 1e-5);
            EXPECT_EQ(hsp, double(float(hsp)));
            speeds.push_back(hsp);
        }
        EXPECT_EQ(speeds.size(), 3u) << "each coconut is told to stay";
        // The item layer holds them.
        CInstance* first = Find(p, kItemObject, 0);
        if (first) {
            EXPECT_EQ(GameHarness::CallText("layer_get_name", p, {GameHarness::Variable(first, "layer")}), "Items");
        }
        return false;
    });
}

// The run's own events meet the state spoilt after the first step event.
void Frame_RunSpoilt(const std::function<void(CInstance*)>& spoil) {
    GameHarness game;
    game.frames = 20;
    game.seed = 3;
    int k = 0;
    GameTest_LeaveTitle(game);
    game.Hang("qvl_Object_obj_Player_Create_0", [](CInstance* self) { FirstValues(self); });
    game.Hang("qvl_Object_obj_Player_Step_0", [&](CInstance* self) {
        if (++k == 1) spoil(self);
    });
    game.Run();
}

TEST(GamePlayerFrameTutorial, ABadStateIsReportedAtTheEventLineThatMeetsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        std::function<void(CInstance*)> spoil;
        const char* report;
    } rows[] = {
        {"no tree when the coconuts drop",
         [](CInstance* p) {
             for (CInstance* tree = Find(p, kTreeObject, 0); tree; tree = Find(p, kTreeObject, 0))
                 GameHarness::Call("instance_destroy", tree, {});
             SetText(p, game::kVar_state, "active");
             Frame_TypedLine(p, 2, "x");
             SetReal(p, game::kVar_wait, 1 - 0.00555555555555556);
         },
         "Unable to find any instance for object index '8' name 'obj_Tree'.*"
         "qvl_Object_obj_Player_Step_1 \\(line 26\\)"},
        {"a text in the hold",
         [](CInstance* p) {
             SetText(p, game::kVar_state, "active");
             Frame_TypedLine(p, 1, "x");
             SetText(p, game::kVar_wait, "soon");
         },
         "unable to add a number to string.*qvl_Object_obj_Player_Step_1 \\(line 18\\)"},
        {"no captain for the dialogue box's pointer",
         [](CInstance* p) {
             for (CInstance* captain = Find(p, kCaptainObject, 0); captain; captain = Find(p, kCaptainObject, 0))
                 GameHarness::Call("instance_destroy", captain, {});
             SetReal(p, game::kVar_lore, 1);
             GameHarness::Call("audio_stop_sound", p, {GameHarness::Real(10)});
         },
         "Unable to find any instance for object index '11' name 'obj_marrow'.*"
         "qvl_Object_obj_Player_Draw_64 \\(line 3\\)"},
        {"a music switch that is no number",
         [](CInstance* p) {
             SetReal(p, game::kVar_lore, 7);
             RValue loud = game::Str("loud");
             game::SetGlobal(game::kVar_music_volume, &loud);
             loud.Free();
             GameHarness::Call("audio_stop_sound", p, {GameHarness::Real(10)});
         },
         "unable to convert string \"loud\" to bool.*qvl_Object_obj_Player_Step_2 \\(line 5\\)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EXIT(Frame_RunSpoilt(row.spoil), ::testing::ExitedWithCode(1), row.report);
    }
}

TEST(GamePlayerFrameTutorial, SleepMarksRiseNearTheSleepingPlayerOnly) {
    GameHarness game;
    PlayRoom(game, 30, nullptr, [&](CInstance* p, int) {
        const double x = GetReal(p, "x"), y = GetReal(p, "y");
        std::vector<CInstance*> seen;
        auto fresh = [&]() {
            std::vector<CInstance*> made;
            for (int n = 0; n < int(Count(p, kSleepObject)); ++n) {
                CInstance* mark = Find(p, kSleepObject, n);
                if (mark && std::find(seen.begin(), seen.end(), mark) == seen.end()) {
                    made.push_back(mark);
                    seen.push_back(mark);
                }
            }
            return made;
        };
        fresh();
        int made = 0;
        for (int i = 0; i < 1050; ++i) {
            Fire(qvl_Object_obj_Player_Step_1, p);
            for (CInstance* mark : fresh()) {
                ++made;
                // The mark's own create event does not move it.
                const double dx = GetReal(mark, "x") - x, dy = y - GetReal(mark, "y");
                EXPECT_LE(std::fabs(dx), 64.0);
                EXPECT_EQ(dx, std::floor(dx));
                EXPECT_GE(dy, 0.0);
                EXPECT_LE(dy, 64.0);
            }
        }
        // One chance in 21 per begin step: about 50 in 1050.
        EXPECT_GT(made, 25);
        EXPECT_LT(made, 80);
        SetText(p, game::kVar_state, "active");
        for (int i = 0; i < 300; ++i)
            Fire(qvl_Object_obj_Player_Step_1, p);
        EXPECT_TRUE(fresh().empty()) << "no sleep mark while awake";
        return false;
    });
}

// F2 through the keyboard pass: pressed during step k, seen by the begin
// step of step k + 1.
TEST(GamePlayerFrameDebugKey, F2EndsTheLineBeingTypedInDebugModeOnly) {
    const std::string debugData =
        (std::filesystem::path(DRIFTLING_DATA_FILE).parent_path() / "data-debug.win").string();
    const struct {
        bool debug;
        double lore;
        bool typed;     // the line fully typed when the begin step sees the press
        double loreAfter, waitAfter;
    } rows[] = {
        {false, 1, false, 1, 0},
        {true, 1, false, 2, 0},   // the line being typed ends
        {true, 5, false, 6, 0},
        // Past 1 by more than the epsilon, and the hold only grows: the stage never ends.
        {true, 1, true, 1, 1 + 0.00555555555555556},
        {true, 3, false, 3, 1},   // stage 3 waits for the health
        {true, 7, false, 7, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "debug " << row.debug << " lore " << row.lore << " typed " << row.typed);
        GameHarness game;
        double debugMode = -1, waitAtPress = -1;
        std::vector<double> lore, wait;
        auto setLine = [&](CInstance* p) {
            SetText(p, game::kVar_state, "active");
            SetReal(p, game::kVar_lore, row.lore);
            SetText(p, game::kVar_text_string, kFrameLines[0]);
            SetReal(p, game::kVar_text_progress, row.typed ? double(std::string(kFrameLines[0]).size()) + 1 : 2);
        };
        PlayRoom(game, 60,
            [&](CInstance* p) {
                setLine(p);
                SetReal(p, game::kVar_wait, 0);
            },
            [&](CInstance* p, int k) {
                if (k == 2) {
                    debugMode = GetReal(p, "debug_mode");
                    game.Key(SDL_SCANCODE_F2, true);
                }
                if (k == 3) {
                    waitAtPress = GetReal(p, "wait");
                    game.Key(SDL_SCANCODE_F2, false);
                }
                if (k >= 3) {
                    lore.push_back(GetReal(p, "lore"));
                    wait.push_back(GetReal(p, "wait"));
                }
                // Whatever the step event types, the line stays as set.
                if (k <= 3) setLine(p);
                return k < 8;
            },
            row.debug ? std::vector<std::string>{"-game", debugData} : std::vector<std::string>{});
        EXPECT_EQ(debugMode, row.debug ? 1.0 : 0.0);
        EXPECT_EQ(waitAtPress, row.debug ? 1.0 : 0.0) << "the press sets wait in its own step";
        ASSERT_GE(lore.size(), 2u);
        EXPECT_EQ(lore[0], row.lore) << "the step of the press";
        EXPECT_EQ(lore[1], row.loreAfter) << "the next begin step";
        EXPECT_NEAR(wait[1], row.waitAfter, 1e-12);
        EXPECT_EQ(lore.back(), row.loreAfter) << "and no later one";
    }
}

TEST(GamePlayerFrameDebugKey, TwoPressesLeaveTheHoldAtOneAndASleeperSkipsTheFirstLine) {
    const std::string debugData =
        (std::filesystem::path(DRIFTLING_DATA_FILE).parent_path() / "data-debug.win").string();
    GameHarness game;
    std::vector<double> waits;
    double loreAfterWake = -1;
    std::string lineAfterWake;
    PlayRoom(game, 200, nullptr,
        [&](CInstance* p, int k) {
            // Keep the sleeper still, whatever the step event does.
            if (k < 12) {
                SetReal(p, game::kVar_xvel, 0);
                SetReal(p, game::kVar_yvel, 0);
            }
            if (k == 2 || k == 6) game.Key(SDL_SCANCODE_F2, true);
            if (k == 4 || k == 8) game.Key(SDL_SCANCODE_F2, false);
            if (k == 4 || k == 10) waits.push_back(GetReal(p, "wait"));
            if (k == 11) SetReal(p, game::kVar_xvel, 10);
            if (k == 12) {
                loreAfterWake = GetReal(p, "lore");
                lineAfterWake = GetText(p, "text_string");
                return false;
            }
            return true;
        },
        {"-game", debugData});
    EXPECT_EQ(waits, (std::vector<double>{1, 1}));
    // The wake-up begins stage 1 and the hold that F2 left ends it at once.
    EXPECT_EQ(loreAfterWake, 2.0);
    EXPECT_EQ(lineAfterWake, kFrameLines[1]);
}

// The player has no parent: its pre-create runs, does nothing and comes first.
TEST(GamePlayerFrameDebugKey, ThePreCreateEventRunsBeforeTheCreateEvent) {
    GameHarness game;
    std::vector<std::string> order;
    game.Hang("qvl_Object_obj_Player_PreCreate_0", [&](CInstance*) { order.push_back("pre-create"); });
    PlayRoom(game, 30, [&](CInstance*) { order.push_back("create"); }, [](CInstance*, int k) { return k < 2; });
    EXPECT_EQ(order, (std::vector<std::string>{"pre-create", "create"}));
}

// The end step's four lines of one step, read back from the console.
std::vector<std::string> Frame_LastLines(const std::string& console, size_t n) {
    std::vector<std::string> lines;
    std::istringstream in(console);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    if (lines.size() > n) lines.erase(lines.begin(), lines.end() - long(n));
    return lines;
}

TEST(GamePlayerFrameMusic, TheTrackStartsOnceTheOpeningSoundHasEnded) {
    GameHarness game;
    int endSteps = 0, firstQuiet = -1, plays = 0;
    bool startedThen = false;
    std::vector<std::string> whilePlaying, afterwards;
    game.Hang("qvl_Object_obj_Player_Step_2", [&](CInstance* p) {
        ++endSteps;
        const bool opening = Playing(p, 10), music = Playing(p, 12);
        for (const DrawCall& call : DrawCalls())
            if (call.name == "audio_play_sound" && !call.args.empty() && call.args[0] == 12) {
                ++plays;
                EXPECT_EQ(call.args, (std::vector<double>{12, 1, 1}));
            }
        DrawCalls().clear();
        if (opening) {
            EXPECT_FALSE(music) << "the track waits for the opening sound";
            if (whilePlaying.empty()) whilePlaying = Frame_LastLines(game.Console(), 4);
        } else if (firstQuiet < 0) {
            firstQuiet = endSteps;
            startedThen = music;
            afterwards = Frame_LastLines(game.Console(), 4);
        }
    });
    PlayRoom(game, 120,
        [&](CInstance* p) {
            RecordDrawing();
            if (!Playing(p, 10))
                GameHarness::Call("audio_play_sound", p,
                                  {GameHarness::Real(10), GameHarness::Real(1), GameHarness::Real(0)});
        },
        [&](CInstance* p, int k) {
            SetReal(p, game::kVar_lore, 7);
            // The opening sound ends here (its own end is a few seconds away).
            if (k == 20) GameHarness::Call("audio_stop_sound", p, {GameHarness::Real(10)});
            return firstQuiet < 0 || endSteps < firstQuiet + 10;
        });
    EXPECT_EQ(firstQuiet, 20);
    EXPECT_TRUE(startedThen) << "the track starts in the first end step after the opening sound";
    EXPECT_EQ(plays, 1) << "one voice while the track plays";
    EXPECT_EQ(whilePlaying, (std::vector<std::string>{"7", "1", "0", "1"}));
    // The lines are written before the track starts in that step.
    EXPECT_EQ(afterwards, (std::vector<std::string>{"7", "1", "1", "1"}));
}

TEST(GamePlayerFrameMusic, StageAndMusicSwitchDecide) {
    // lore and music_volume -> whether the track starts (the opening sound stopped).
    const struct {
        double lore, volume;
        bool starts;
        const char* volumeLine;
    } rows[] = {
        {7, 1, true, "1"},         {7.000005, 1, true, "1"}, {7.0001, 1, false, "1"},
        {6, 1, false, "1"},        {7, 0, false, "0"},       {7, 0.5, false, "0.50"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "lore " << row.lore << " music_volume " << row.volume);
        GameHarness game;
        bool started = false;
        std::vector<std::string> lines;
        std::vector<long> written; // console lines after each end step
        game.Hang("qvl_Object_obj_Player_Step_2", [&](CInstance* p) {
            started = started || Playing(p, 12);
            lines = Frame_LastLines(game.Console(), 4);
            written.push_back(long(std::count(game.Console().begin(), game.Console().end(), '\n')));
        });
        PlayRoom(game, 60,
            [&](CInstance* p) { GameHarness::Call("audio_stop_sound", p, {GameHarness::Real(10)}); },
            [&](CInstance* p, int k) {
                SetReal(p, game::kVar_lore, row.lore);
                game::SetGlobalReal(game::kVar_music_volume, row.volume);
                GameHarness::Call("audio_stop_sound", p, {GameHarness::Real(10)});
                return k < 10;
            });
        EXPECT_EQ(started, row.starts);
        // Four lines in every end step, whether or not the track starts.
        ASSERT_GE(written.size(), 5u);
        for (size_t i = 1; i < written.size(); ++i)
            EXPECT_EQ(written[i] - written[i - 1], 4) << "end step " << i + 1;
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[2], "1");
        EXPECT_EQ(lines[3], row.volumeLine);
    }
}

TEST(GamePlayerFrameMusic, WithoutAudioTheTrackIsAskedForAtEveryEndStep) {
    GameHarness game;
    int endSteps = 0;
    std::vector<int> plays;
    std::vector<std::vector<std::string>> lines;
    game.Hang("qvl_Object_obj_Player_Step_2", [&](CInstance*) {
        ++endSteps;
        int n = 0;
        for (const DrawCall& call : DrawCalls())
            if (call.name == "audio_play_sound" && call.args == std::vector<double>{12, 1, 1}) ++n;
        DrawCalls().clear();
        plays.push_back(n);
        lines.push_back(Frame_LastLines(game.Console(), 4));
    });
    PlayRoom(
        game, 60, [&](CInstance*) { RecordDrawing(); },
        [&](CInstance* p, int k) {
            SetReal(p, game::kVar_lore, 7);
            return k < 6;
        },
        {"-noaudio"});
    ASSERT_GE(plays.size(), 4u);
    for (size_t i = 0; i < plays.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "end step " << i);
        EXPECT_EQ(plays[i], 1) << "no voice plays, so every end step asks again";
        EXPECT_EQ(lines[i], (std::vector<std::string>{"7", "1", "1", "1"}));
    }
}

TEST(GamePlayerFrameMusic, AStoppedTrackStartsAgain) {
    GameHarness game;
    std::vector<bool> playing;
    game.Hang("qvl_Object_obj_Player_Step_2", [&](CInstance* p) { playing.push_back(Playing(p, 12)); });
    PlayRoom(game, 60,
        [&](CInstance* p) { GameHarness::Call("audio_stop_sound", p, {GameHarness::Real(10)}); },
        [&](CInstance* p, int k) {
            SetReal(p, game::kVar_lore, 7);
            GameHarness::Call("audio_stop_sound", p, {GameHarness::Real(10)});
            // Stopped in the step event: back in the same step's end step.
            if (k == 5) GameHarness::Call("audio_stop_sound", p, {GameHarness::Real(12)});
            return k < 8;
        });
    // game_end leaves the last step without its end step.
    ASSERT_EQ(playing.size(), 7u);
    for (size_t i = 0; i < playing.size(); ++i)
        EXPECT_TRUE(playing[i]) << "end step " << i + 1;
}

} // namespace

} // namespace playerframetest
