// The title room: the experience flags in the ini file, the scroll to the
// menu, the flash, the menu rows picked by the pointer, and the bobbing
// figure.

#include "GameHarness.h"
#include "RaftTestSupport.h"
#include "core/value/ValueConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using gameharness::GameHarness;

std::filesystem::path TitleTest_IniPath(const GameHarness& game) {
    return game.SaveArea() / "Driftling" / "playerexperience.ini";
}

std::string TitleTest_ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

double TitleTest_Var(CInstance* self, const char* name) {
    return GameHarness::Number(GameHarness::Variable(self, name));
}

std::string TitleTest_Label(CInstance* self, int row) {
    RValue text = GameHarness::Variable(self, "text");
    std::string label = "<none>";
    if (text.Kind() == RValueKind::Array) {
        RValue* element = text.ArrayElement(row);
        if (element && element->Kind() == RValueKind::String) label = RValue_GetCString(element);
    }
    gameharness::Release(text);
    return label;
}

struct TitleIniCase {
    const char* name;
    const char* before; // nullptr: no file
    double title, start;
    const char* startAfter; // the "start" line the file holds afterwards
};

TEST(GameTitleScreen, ExperienceFlagsAreLoadedAndTheFirstLaunchIsMarked) {
    const TitleIniCase cases[] = {
        {"no file", nullptr, 0, 0, "start=\"1.000000\""},
        {"start 0", "[a]\nstart=\"0.000000\"\n", 0, 0, "start=\"1.000000\""},
        {"start 1", "[a]\nstart=\"1.000000\"\n", 0, 1, "start=\"1.000000\""},
        {"title 1", "[a]\ntitle=\"1.000000\"\nstart=\"1.000000\"\n", 1, 1, "start=\"1.000000\""},
        // A later launch writes nothing: the file keeps its own spelling.
        {"start 1 unquoted", "[a]\nstart=1\n", 0, 1, "start=1\n"},
    };
    for (const TitleIniCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameHarness game;
        game.frames = 3;
        if (c.before) {
            std::filesystem::create_directories(TitleTest_IniPath(game).parent_path());
            std::ofstream(TitleTest_IniPath(game)) << c.before;
        }
        double title = -1, start = -1, volume = -1, deaths = -1;
        game.Hang("qvl_Object_obj_titlescreen_Create_0", [&](CInstance*) {
            title = GameHarness::Number(GameHarness::Global("title"));
            start = GameHarness::Number(GameHarness::Global("start"));
            volume = GameHarness::Number(GameHarness::Global("music_volume"));
            deaths = GameHarness::Number(GameHarness::Global("Deaths"));
        });
        EXPECT_EQ(game.Run(), 0) << game.Console();
        EXPECT_EQ(title, c.title);
        // The running game still counts as the first launch.
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(volume, 1.0);
        EXPECT_EQ(deaths, 0.0);
        const std::string after = TitleTest_ReadFile(TitleTest_IniPath(game));
        EXPECT_NE(after.find("[a]"), std::string::npos) << after;
        EXPECT_NE(after.find(c.startAfter), std::string::npos) << after;
        if (c.title == 1) {
            EXPECT_NE(after.find("title=\"1.000000\""), std::string::npos) << after;
        }
    }
}

// Steps of the title screen, with what each one left behind.
struct TitleStepTrace {
    std::vector<double> vsp, flash, girlAlpha;
};

TEST(GameTitleScreen, ScrollArrivesOnThe989thStepAndFlashesOnce) {
    GameHarness game;
    game.frames = 1045;
    TitleStepTrace trace;
    game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
        trace.vsp.push_back(TitleTest_Var(self, "vsp"));
        trace.flash.push_back(TitleTest_Var(self, "finalflash"));
    });
    game.Hang("qvl_Object_obj_titlegirl_Step_0", [&](CInstance* self) {
        trace.girlAlpha.push_back(TitleTest_Var(self, "image_alpha"));
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    ASSERT_GE(trace.vsp.size(), 1040u);
    EXPECT_EQ(trace.vsp[0], 0.5);
    EXPECT_LT(trace.vsp[987], 2160.0);
    EXPECT_EQ(trace.vsp[988], 2160.0);
    EXPECT_EQ(trace.flash[987], -1.0);
    EXPECT_NEAR(trace.flash[988], 0.98, 1e-12);
    EXPECT_GT(trace.flash[988 + 48], 0.0);
    EXPECT_LE(trace.flash[988 + 49], 0.0);
    EXPECT_LE(trace.flash.back(), 0.0);
    EXPECT_EQ(trace.vsp.back(), 2160.0);
    // The figure stays hidden until the title screen's step of arrival.
    ASSERT_GE(trace.girlAlpha.size(), 1000u);
    EXPECT_EQ(trace.girlAlpha[980], 0.0);
    EXPECT_EQ(trace.girlAlpha[995], 1.0);
}

TEST(GameTitleScreen, SpaceSkipsTheScrollInTheStepItIsDown) {
    GameHarness game;
    game.frames = 8;
    TitleStepTrace trace;
    game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
        trace.vsp.push_back(TitleTest_Var(self, "vsp"));
        trace.flash.push_back(TitleTest_Var(self, "finalflash"));
        if (trace.vsp.size() == 2) game.Key(SDL_SCANCODE_SPACE, true);
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    ASSERT_GE(trace.vsp.size(), 4u);
    EXPECT_EQ(trace.vsp[1], 0.5 + (0.5 / 400 + 0.5));
    EXPECT_EQ(trace.vsp[2], 2160.0);
    EXPECT_NEAR(trace.flash[2], 0.98, 1e-12);
    EXPECT_NEAR(trace.flash[3], 0.96, 1e-12);
}

// A press on a menu row after arrival: the pointer sits at window y, which
// the view shows at 1:1.
struct TitleMenuRun {
    std::vector<double> volumes;
    std::vector<std::string> labels;
    std::vector<double> optsel;
    double roomAfterPlay = -1;
    double musicPlayingAfterPlay = -1;
    int authorizeCalls = 0;
};

TitleMenuRun TitleTest_PressRows(const std::vector<int>& pointerYs, int frames) {
    GameHarness game;
    game.frames = frames;
    TitleMenuRun run;
    int step = 0;
    game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
        ++step;
        if (step == 1) game.Key(SDL_SCANCODE_SPACE, true);
        // Every four steps: move, press, record, release.
        const int k = (step - 4) / 4, phase = (step - 4) % 4;
        if (step < 4 || k >= int(pointerYs.size())) return;
        if (phase == 0) {
            game.Pointer(300, pointerYs[size_t(k)]);
        } else if (phase == 1) {
            game.Button(1, true);
        } else if (phase == 2) {
            run.optsel.push_back(TitleTest_Var(self, "optsel"));
            run.volumes.push_back(GameHarness::Number(GameHarness::Global("music_volume")));
            run.labels.push_back(TitleTest_Label(self, 2));
            game.Button(1, false);
        }
    });
    game.Hang("qvl_Script_qv48_oauth2_authorize", [&](CInstance*) { ++run.authorizeCalls; });
    game.Hang("qvl_Object_obj_Player_Step_0", [&](CInstance* self) {
        if (run.roomAfterPlay >= 0) return;
        run.roomAfterPlay = GameHarness::Number(GameHarness::Variable(self, "room"));
        run.musicPlayingAfterPlay = GameHarness::CallNumber("audio_is_playing", self, {GameHarness::Real(0)});
        GameHarness::Call("game_end", self, {});
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    return run;
}

TEST(GameTitleScreen, MusicRowTogglesTheGainAndItsLabel) {
    // 450 and 650 are below the third row; 420 is in it.
    const TitleMenuRun run = TitleTest_PressRows({450, 650, 420}, 40);
    ASSERT_EQ(run.volumes.size(), 3u);
    EXPECT_EQ(run.optsel, (std::vector<double>{2, 2, 2}));
    EXPECT_EQ(run.volumes, (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(run.labels, (std::vector<std::string>{"Music: OFF", "Music: ON", "Music: OFF"}));
    EXPECT_EQ(run.roomAfterPlay, -1.0);
    EXPECT_EQ(run.authorizeCalls, 0);
}

TEST(GameTitleScreen, RowsFollowThePointerAndPlayEntersThePlayRoom) {
    // 350 is the login row (its press starts the sign-in, which changes no
    // menu state; the menu does not guard a second press); 20 lies above the
    // first row and counts as "Play".
    const TitleMenuRun run = TitleTest_PressRows({350, 350, 20}, 60);
    ASSERT_GE(run.optsel.size(), 2u);
    EXPECT_EQ(run.optsel[0], 1.0);
    EXPECT_EQ(run.optsel[1], 1.0);
    EXPECT_EQ(run.authorizeCalls, 2);
    EXPECT_EQ(run.volumes[0], 1.0);
    EXPECT_EQ(run.labels[0], "Music: ON");
    EXPECT_EQ(run.roomAfterPlay, 1.0);
    EXPECT_EQ(run.musicPlayingAfterPlay, 0.0);
}

// One step of an input recording, byte by byte at the record's offsets.
struct TitleTest_RecordStep {
    bool spaceDown = false, spacePressed = false;
    bool leftDown = false, leftPressed = false, leftReleased = false;
    int mouseX = 0, mouseY = 0;
};

void TitleTest_PutI32(std::string& record, size_t at, int32_t value) {
    for (int i = 0; i < 4; ++i)
        record[at + size_t(i)] = char(uint32_t(value) >> (8 * i) & 0xFF);
}

std::string TitleTest_Record(const std::vector<TitleTest_RecordStep>& steps) {
    std::string file;
    for (const TitleTest_RecordStep& s : steps) {
        std::string r(5086, '\0');
        r[4112 + 32] = char(s.spaceDown);    // key down
        r[4624 + 32] = char(s.spacePressed); // key pressed
        r[4960] = char(s.leftDown);          // mouse down, device 0, button 1
        r[4990] = char(s.leftReleased);
        r[5020] = char(s.leftPressed);
        TitleTest_PutI32(r, 5078, s.mouseX); // window mouse position
        TitleTest_PutI32(r, 5082, s.mouseY);
        file += r;
    }
    return file;
}

// A recorded click lands where the recording says, not where the live
// pointer is: the click on the music row toggles the music.
TEST(GameTitleScreen, APlayedBackClickOnTheMusicRowTogglesTheMusic) {
    GameHarness game;
    game.frames = 12;
    std::vector<TitleTest_RecordStep> steps(10);
    steps[1].spaceDown = steps[1].spacePressed = true; // skips the scroll
    for (size_t i = 4; i < steps.size(); ++i) {
        steps[i].mouseX = 300;
        steps[i].mouseY = 450; // the third row
    }
    steps[5].leftDown = steps[5].leftPressed = true;
    steps[6].leftReleased = true;
    const std::filesystem::path record = game.SaveArea().parent_path() / "music-click.rec";
    std::ofstream(record, std::ios::binary) << TitleTest_Record(steps);
    game.Pointer(20, 20); // the live pointer sits on the "Play" row
    double volume = -1;
    std::string label;
    int titleSteps = 0;
    game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
        ++titleSteps;
        volume = GameHarness::Number(GameHarness::Global("music_volume"));
        label = TitleTest_Label(self, 2);
    });
    EXPECT_EQ(game.Run({"-playback", record.string()}), 0) << game.Console();
    EXPECT_EQ(volume, 0.0);
    EXPECT_EQ(label, "Music: OFF");
    EXPECT_GE(titleSteps, 10) << "the click chose Play and left the title";
}

TEST(GameTitleScreen, PressDuringTheScrollDoesNothing) {
    GameHarness game;
    game.frames = 12;
    int step = 0;
    double volume = -1, optsel = -1;
    game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
        ++step;
        if (step == 2) {
            game.Pointer(300, 450);
            game.Button(1, true);
        }
        if (step == 4) {
            volume = GameHarness::Number(GameHarness::Global("music_volume"));
            optsel = TitleTest_Var(self, "optsel");
        }
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    EXPECT_EQ(volume, 1.0);
    EXPECT_EQ(optsel, 0.0);
}

TEST(GameTitleScreen, AHeldButtonActsOnlyInTheStepItWasPressed) {
    GameHarness game;
    game.frames = 16;
    int step = 0;
    std::vector<double> volumes;
    game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance*) {
        ++step;
        if (step == 1) game.Key(SDL_SCANCODE_SPACE, true);
        if (step == 3) game.Pointer(300, 450); // the music row
        if (step == 4) game.Button(1, true);   // and held from then on
        if (step >= 5) volumes.push_back(GameHarness::Number(GameHarness::Global("music_volume")));
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    ASSERT_GE(volumes.size(), 8u);
    for (double v : volumes)
        EXPECT_EQ(v, 0.0);
}

// A menu text that is no array, or too short, a missing title figure: the
// runtime's own errors, raised at the statement that meets them.
TEST(GameTitleScreen, BadMenuStateIsReportedAtItsLine) {
    struct ErrorCase {
        const char* name;
        std::function<void(CInstance* title)> spoil;
        rafttest::EventBody event;
        const char* message;
        const char* frame;
    };
    const auto setText = [](CInstance* title, RValue value) {
        game::SetSelf(title, game::kVar_text, &value);
        value.Free();
    };
    const auto labels = [&](size_t n) {
        return [&, n](CInstance* title) {
            std::vector<RValue> items;
            for (size_t i = 0; i < n; ++i)
                items.push_back(GameHarness::Text("row"));
            setText(title, rafttest::NewArray(title, items));
            for (RValue& v : items)
                v.Free();
        };
    };
    const ErrorCase cases[] = {
        {"drawn text no array", [&](CInstance* t) { setText(t, GameHarness::Real(5)); },
         qvl_Object_obj_titlescreen_Draw_64, "trying to index variable that is not an array",
         "qvl_Object_obj_titlescreen_Draw_64 (line 5)"},
        {"drawn text of one row", labels(1), qvl_Object_obj_titlescreen_Draw_64,
         "index out of bounds request 1 maximum size is 1", "qvl_Object_obj_titlescreen_Draw_64 (line 5)"},
        {"music row text no array", [&](CInstance* t) { setText(t, GameHarness::Real(5)); },
         qvl_Object_obj_titlescreen_Step_0, "trying to index variable that is not an array",
         "qvl_Object_obj_titlescreen_Step_0 (line 9)"},
        {"music row text of two rows", labels(2), qvl_Object_obj_titlescreen_Step_0,
         "index out of bounds request 2 maximum size is 2", "qvl_Object_obj_titlescreen_Step_0 (line 9)"},
        {"no title figure", [](CInstance* t) { GameHarness::Call("instance_destroy", t, {GameHarness::Real(3)}); },
         qvl_Object_obj_titlescreen_Step_0, "Unable to find any instance for object index '3' name 'obj_titlegirl'",
         "qvl_Object_obj_titlescreen_Step_0 (line 5)"},
    };
    GameHarness game;
    game.frames = 12;
    int step = 0;
    std::vector<rafttest::RaisedError> errors;
    game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
        ++step;
        if (step == 1) game.Key(SDL_SCANCODE_SPACE, true);
        if (step == 3) game.Pointer(300, 450); // the music row
        if (step == 4) game.Button(1, true);
        if (step != 5) return;
        // The press of this step is still in force for each event fired here.
        for (const ErrorCase& c : cases)
            errors.push_back(rafttest::ErrorOf(self, [&] {
                c.spoil(self);
                rafttest::Fire(c.event, self, self);
            }));
        // With no figure left the next step would fail again.
        labels(3)(self);
        GameHarness::Call("game_end", self, {});
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    ASSERT_EQ(errors.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_NE(errors[i].message.find(cases[i].message), std::string::npos) << errors[i].message;
        EXPECT_EQ(errors[i].frame, cases[i].frame);
    }
}

TEST(GameTitleFigure, BobsAroundWhereItWasPlaced) {
    GameHarness game;
    game.frames = 455;
    std::vector<double> offsets;
    double basey = 0;
    game.Hang("qvl_Object_obj_titlegirl_Create_0", [&](CInstance* self) {
        basey = TitleTest_Var(self, "y");
        EXPECT_EQ(TitleTest_Var(self, "basey"), basey);
        EXPECT_EQ(TitleTest_Var(self, "image_alpha"), 0.0);
    });
    // No title screen in the room: the figure is never shown, though the
    // space bar that would end the scroll is held from the start.
    game.Hang("qvl_Object_obj_titlescreen_Create_0", [](CInstance* self) {
        GameHarness::Call("instance_destroy", self, {});
    });
    double shown = 0;
    game.Hang("qvl_Object_obj_titlegirl_Step_0", [&](CInstance* self) {
        if (offsets.empty()) game.Key(SDL_SCANCODE_SPACE, true);
        offsets.push_back(TitleTest_Var(self, "y") - basey);
        shown = std::max(shown, TitleTest_Var(self, "image_alpha"));
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    EXPECT_EQ(shown, 0.0);
    ASSERT_GE(offsets.size(), 450u);
    // y is held in single precision: a few ten-thousandths at the room's heights.
    EXPECT_NEAR(offsets[0], 0.8377427292996653, 5e-4);
    EXPECT_NEAR(offsets[149], 80.0, 5e-4);
    // sin of the accumulated phase falls below the epsilon and counts as 0.
    EXPECT_EQ(offsets[299], 0.0);
    EXPECT_NEAR(offsets[449], -80.0, 5e-4);
}

} // namespace
