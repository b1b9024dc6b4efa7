// The splash, show and info built-ins: their rows, the settings they keep,
// the input they clear and the console lines they write.

#include "data/file/FileTestSupport.h"

#include "core/code/BuiltinRegistry.h"
#include "world/highscore/Highscore.h"
#include "world/highscore/ShowBuiltins.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Registers the built-ins anew for each test and remembers the range of rows this added, so
// lookups by name ignore rows that were there before. The splash settings are shared state and are
// put back to their defaults before and after a test.
class ShowBuiltinsTest : public filetest::FileWorld {
protected:
    void SetUp() override {
        FileWorld::SetUp();
        Splash_Settings() = SplashSettings{};
        m_first = Builtin_Count();
        Show_RegisterFunctions();
        m_count = Builtin_Count() - m_first;
    }
    void TearDown() override {
        Splash_Settings() = SplashSettings{};
        FileWorld::TearDown();
    }
    BuiltinRoutine Routine(const char* name) {
        for (int i = m_first; i < m_first + m_count; ++i)
            if (std::string(Builtin_Get(i)->name) == name) return Builtin_Get(i)->function;
        // Records a failure and returns null, which Call() checks, so a missing name fails the
        // test without a jump through a null pointer.
        ADD_FAILURE() << name << " is not registered";
        return nullptr;
    }
    void Call(filetest::Result& result, const char* name, filetest::Args& args) {
        // Calls the routine directly with null for both pointers between the result and the
        // argument count. The registered argument count plays no part on this path.
        if (BuiltinRoutine routine = Routine(name)) routine(&result.value, nullptr, nullptr, args.Count(), args.Data());
    }
    int m_first = 0;
    int m_count = 0;
};

TEST_F(ShowBuiltinsTest, RowsAreRegisteredInOrder) {
    const struct {
        const char* name;
        int count;
    } expected[] = {
        {"splash_set_caption", 1}, {"splash_set_fullscreen", 1}, {"splash_set_border", 1},
        {"splash_set_size", 2},    {"splash_set_adapt", 1},      {"splash_set_top", 1},
        {"splash_set_color", 1},   {"splash_set_main", 1},       {"splash_set_scale", 1},
        {"splash_set_cursor", 1},  {"splash_set_interrupt", 1},  {"splash_set_stop_key", 1},
        {"splash_set_stop_mouse", 1}, {"splash_show_video", 2},  {"splash_show_image", 2},
        {"splash_show_text", 2},   {"show_image", 3},            {"show_video", 3},
        {"show_text", 4},          {"highscore_clear", 0},       {"highscore_add", 2},
        {"highscore_value", 1},    {"highscore_name", 1},        {"draw_highscore", 4},
        {"show_info", 0},          {"load_info", 1},
    };
    // The loop runs to m_count and indexes expected[], so a differing count must end the test
    // before it can read past the array.
    ASSERT_EQ(m_count, int(std::size(expected)));
    for (int i = 0; i < m_count; ++i) {
        EXPECT_STREQ(Builtin_Get(m_first + i)->name, expected[i].name);
        EXPECT_EQ(Builtin_Get(m_first + i)->argumentCount, expected[i].count) << expected[i].name;
    }
}

TEST_F(ShowBuiltinsTest, SplashSettersKeepTheirValues) {
    const SplashSettings start;
    // Checks the defaults first, since the later checks on border, top, stopKey and main mean
    // something only if these began as true.
    EXPECT_TRUE(start.main && start.border && start.top && start.interrupt && start.cursor && start.adapt &&
                start.stopKey && start.stopMouse);
    EXPECT_EQ(start.scale, -1.0);
    EXPECT_EQ(start.width, 640);
    EXPECT_EQ(start.height, 480);
    EXPECT_FALSE(start.fullscreen);

    // One result serves all the setter calls, as their return values are not checked.
    filetest::Result none;
    filetest::Args caption;
    caption.Str("Loading");
    Call(none, "splash_set_caption", caption);
    filetest::Args size;
    // 200.9 is kept as 200: the fraction is dropped, not rounded.
    size.Num(320).Num(200.9);
    Call(none, "splash_set_size", size);
    filetest::Args scale;
    scale.Num(1.5);
    Call(none, "splash_set_scale", scale);
    filetest::Args colour;
    colour.Num(0x00FF00);
    Call(none, "splash_set_color", colour);
    filetest::Args off;
    off.Num(0);
    for (const char* name : {"splash_set_border", "splash_set_top", "splash_set_stop_key", "splash_set_main"})
        Call(none, name, off);
    const SplashSettings& kept = Splash_Settings();
    EXPECT_EQ(kept.caption, "Loading");
    EXPECT_EQ(kept.width, 320);
    EXPECT_EQ(kept.height, 200);
    EXPECT_EQ(kept.scale, 1.5);
    EXPECT_EQ(kept.colour, 0x00FF00);
    EXPECT_FALSE(kept.border);
    EXPECT_FALSE(kept.top);
    EXPECT_FALSE(kept.stopKey);
    EXPECT_FALSE(kept.main);
    EXPECT_TRUE(kept.stopMouse) << "untouched settings stay";
}

TEST_F(ShowBuiltinsTest, ShowBuiltinsShowNothingRaiseNothingAndClearInput) {
    const struct {
        const char* name;
        int arguments; // after the file name
        bool checksColour;
    } cases[] = {
        {"show_image", 2, false}, {"show_video", 2, false}, {"show_text", 3, true},
        {"splash_show_image", 1, false}, {"splash_show_video", 1, false}, {"splash_show_text", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Splash_Settings() = SplashSettings{};
        // The counter runs on across the cases, so each call is measured against the value just
        // before it.
        const int clears = errtest::Rec().inputClears;
        filetest::Args args;
        args.Str("no such file.png").Num(1);
        // The third argument is the colour for show_text, where 255 is looked for below; the other
        // show_* calls just get a 1 there. Splash calls end after two arguments.
        if (c.arguments >= 2) args.Num(c.checksColour ? 255 : 1);
        if (c.arguments >= 3) args.Num(10);
        filetest::Result result;
        Call(result, c.name, args);
        EXPECT_TRUE(result.IsUndefined());
        EXPECT_EQ(errtest::Rec().inputClears, clears + 1);
        EXPECT_TRUE(errtest::Rec().dialogTexts.empty()) << "no error was raised";
        // Searching backwards from position 0 tests for a prefix. "splash_show_image" also
        // contains "show_", but not at the start, so it gives false.
        const bool show = std::string(c.name).rfind("show_", 0) == 0;
        EXPECT_EQ(Splash_Settings().fullscreen, show) << "the full-screen argument is kept by show_*";
        // A show_* call turns main off, while a splash_show_* call leaves the defaults set at the
        // top of the loop: main on and full screen off.
        EXPECT_EQ(Splash_Settings().main, !show);
        if (c.checksColour) {
            EXPECT_EQ(Splash_Settings().colour, 255);
        }
    }
}

TEST_F(ShowBuiltinsTest, InfoBuiltinsWriteTheirLineOncePerCall) {
    filetest::Args none;
    filetest::Result loaded;
    Call(loaded, "load_info", none);
    EXPECT_EQ(loaded.Real(), 0.0);
    filetest::Result again;
    Call(again, "load_info", none);
    filetest::Result shown;
    // Taken after both load_info calls, so the increase of one belongs to show_info alone.
    const int clears = errtest::Rec().inputClears;
    Call(shown, "show_info", none);
    EXPECT_EQ(errtest::Rec().inputClears, clears + 1);
    const std::string& log = filetest::CapturedLog();
    // Compares the whole log, which fixes the order and the number of lines as well as their text:
    // two loads and one show give three lines.
    EXPECT_EQ(log, "load_info(str) not supported\nload_info(str) not supported\nshow_info(str) not supported\n");
}

TEST(HighscoreRows, StepUpwardsWhenTheBottomIsAboveTheTop) {
    // -105 / 10 gives a step of -10, so the last row sits at 100 - 90 = 10. Rounding down would
    // make the step -11 and put that row at 1.
    const std::vector<HighscoreLine> lines = Highscore_Layout(0, 100, 50, -5);
    ASSERT_EQ(lines.size(), 20u);
    // (-5 - 100) / 10 truncates toward zero: -10.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(lines[size_t(2 * i)].y, 100.0f - 10.0f * float(i)) << "row " << i;
}

} // namespace
