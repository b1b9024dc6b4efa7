// Timing markers and the debug overlay on the fake display and clock: the
// frame's markers, the frame counter and fps_real, and the overlay's text
// and rectangles as they reach the batch.

#include "render/display/DisplayTestSupport.h"

#include "core/base/Timing.h"
#include "data/misc/MiscServices.h"
#include "render/display/DebugOverlay.h"
#include "render/display/DebugTiming.h"
#include "render/font/BuiltinFont.h"
#include "shell/services/DebugOverlayServices.h"
#include "assets/services/RenderServices.h"
#include "render/texture/GpuRenderServices.h"
#include "render/texture/TextureTable.h"
#include "world/input/InputState.h"
#include "world/objects/Objects.h"
#include "assets/header/GameHeader.h"
#include "assets/options/Options.h"
#include "ChunkHelpers.h"
#include "DataFileBuilder.h"
#include "core/base/DataFileView.h"
#include "world/run/RunState.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the frame's timing markers and the debug overlay on a clock that moves when a test adds to
// it, then reads the drawing back as batches of raw vertices. A typical test resets the markers,
// moves the clock, calls DebugOverlay_Draw and sorts the batches by stride, texture and kind. Text
// vertices are 24 bytes and rectangle and line vertices 16, and the two structs here mirror those
// layouts field by field. The overlay flags, markers, panels, input, header, options and object
// registry are process-wide, so tests that change them also put them back or clear them.
struct OverlayTestVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
// Twelve bytes of position and a four-byte colour. Field order and size must match what the
// overlay submits, because the bytes are copied in without conversion.
struct OverlayTestPlainVertex {
    float x, y, z;
    uint32_t colour;
};

// Sets up the fake display, a hand-moved clock in microseconds and an empty texture table. The
// platform struct is installed by address, so it is a member and is uninstalled before the fixture
// goes away.
class DebugOverlayTest : public DisplayFakeTest {
protected:
    void SetUp() override {
        DisplayFakeTest::SetUp();
        render::Texture_ClearTable();
        // Goes together with clearing the table: a remembered font texture id would otherwise name
        // an entry that no longer exists.
        BuiltinFont_ForgetDebugTexture();
        // The first callback reads `now` through the user pointer, and the second answers a wait
        // by adding the requested time to it. Waits therefore finish at once and take exactly the
        // time asked for.
        clock = {[](void* user) { return *static_cast<int64_t*>(user); },
                 [](int64_t us, void* user) { *static_cast<int64_t*>(user) += us; }, &now};
        Timing_SetPlatformForTest(&clock);
        // Read after the fake clock is in place. Marker times are on this runner clock, which need
        // not equal the platform's 5000000, so tests compare with t0 plus an offset.
        t0 = Timing_Time();
        GpuRenderServices_Install();
        savedFlags = Shell_DebugOverlayFlags();
        Shell_DebugOverlayFlags() = 0;
        Run_Pacing().targetFps = 50; // a 20 ms budget
    }
    void TearDown() override {
        Shell_DebugOverlayFlags() = savedFlags;
        Timing_SetPlatformForTest(nullptr);
        // Textures are freed while the render services are still installed, and the base fixture
        // is torn down last.
        render::Texture_FreeAll();
        RenderServices_Install(nullptr);
        BuiltinFont_ForgetDebugTexture();
        DisplayFakeTest::TearDown();
    }
    // The batches since the last call, submitted first.
    std::vector<BatchObservation> Drawn() {
        // Vertices can still be waiting in the builder, and without this submit the last ones
        // would be missing. The list is copied and then cleared, so a bare Drawn() call also
        // serves to throw away what earlier steps drew.
        VertexBuilder_Submit();
        std::vector<BatchObservation> drawn = GpuTest_Batches();
        GpuTest_Batches().clear();
        return drawn;
    }
    // The caller has to pick the type that fits the batch's stride. Copying avoids reading the
    // byte buffer through a misaligned pointer, and bytes that do not fill a whole vertex are
    // dropped by the division.
    template <typename Vertex> static std::vector<Vertex> Vertices(const BatchObservation& b) {
        std::vector<Vertex> out(b.bytes.size() / sizeof(Vertex));
        if (!out.empty()) std::memcpy(out.data(), b.bytes.data(), out.size() * sizeof(Vertex));
        return out;
    }
    // Expected widths are taken from the font's own table, so the tests hold if a glyph's width
    // changes. The cast keeps a signed char from turning into a huge index.
    static int Width(char c) {
        BuiltinFontCell cell{};
        EXPECT_TRUE(BuiltinFont_Cell(uint8_t(c), &cell));
        return cell.width;
    }

    int64_t now = 5000000;
    int64_t t0 = 0; // the runner clock when the test began
    TimingPlatform clock{};
    int savedFlags = 0;
};

TEST_F(DebugOverlayTest, MarkersNestAndAnEarlyReturnLeavesOnlyTheInnermostClosed) {
    DebugTiming_Reset();
    // The clock steps put the events at t0 + 100 (Update begins), + 300 (Inner begins), + 600
    // (Inner ends) and + 1000 (the overlay draws).
    now += 100;
    DebugTiming_Begin(0xFF0000FFu, "Update");
    now += 200;
    DebugTiming_Begin(0xFF00FF00u, "Inner");
    now += 300;
    DebugTiming_End();
    now += 400;
    // The step returned early: "Update" is still open.
    ASSERT_EQ(DebugTiming_Depth(), 2);
    // Drawing ends the frame and closes one marker, the innermost still open. Here that is Update,
    // which gets the end time t0 + 1000.
    DebugOverlay_Draw();
    ASSERT_EQ(DebugTiming_Count(), 3);
    const DebugTimingMarker& total = DebugTiming_Marker(0);
    const DebugTimingMarker& update = DebugTiming_Marker(1);
    const DebugTimingMarker& inner = DebugTiming_Marker(2);
    EXPECT_STREQ(total.name, "Total");
    EXPECT_EQ(total.colour, 0xFF000080u);
    EXPECT_EQ(total.start, t0);
    EXPECT_EQ(total.end, 0) << "only the innermost open marker is closed";
    EXPECT_EQ(update.start, t0 + 100);
    EXPECT_EQ(update.end, t0 + 1000);
    EXPECT_EQ(inner.start, t0 + 300);
    EXPECT_EQ(inner.end, t0 + 600);
    // The depth drops to 0 although Total was never closed, so a marker left open cannot carry its
    // nesting into the next frame.
    EXPECT_EQ(DebugTiming_Depth(), 0);
    // Pins a departure: "Total" is still open, so the frame is measured to
    // the overlay: 1000 µs.
    EXPECT_FLOAT_EQ(Run_State().fpsReal, 1000.0f);
}

TEST_F(DebugOverlayTest, UnbalancedEndsAndThe1025thMarkerChangeNothing) {
    DebugTiming_Reset();
    // The reset has opened Total, so this first call has something to close. The later ones arrive
    // at depth 0 and must not take it below zero.
    DebugTiming_End();
    DebugTiming_End();
    EXPECT_EQ(DebugTiming_Depth(), 0);
    DebugTiming_End();
    // Starts at 1 because Total already fills slot 0, so the loop ends with the table exactly
    // full.
    for (int i = 1; i < kDebugTimingMarkers; ++i) DebugTiming_Begin(0xFFFFFFFFu, "m");
    EXPECT_EQ(DebugTiming_Count(), kDebugTimingMarkers);
    DebugTiming_Begin(0xFFFFFFFFu, "dropped");
    EXPECT_EQ(DebugTiming_Count(), kDebugTimingMarkers);
    // The last slot still holds "m": a marker that does not fit is dropped and does not overwrite
    // the final entry.
    EXPECT_STREQ(DebugTiming_Marker(kDebugTimingMarkers - 1).name, "m");
}

TEST_F(DebugOverlayTest, AMarkerBeforeTheFramesResetStartsTheFrame) {
    DebugOverlay_Draw(); // ends a frame: the next marker resets first
    now += 50;
    // The first marker after a finished frame performs the reset itself: it puts Total in slot 0
    // and then records TimingWait in slot 1. Time spent before the frame's normal reset is
    // therefore still counted.
    DebugTiming_Begin(0xFF804040u, "TimingWait");
    EXPECT_TRUE(DebugTiming_WasReset());
    ASSERT_EQ(DebugTiming_Count(), 2);
    EXPECT_STREQ(DebugTiming_Marker(0).name, "Total");
    EXPECT_STREQ(DebugTiming_Marker(1).name, "TimingWait");
    // The frame starts when the marker arrives, 50 µs after the last draw, and not at the draw
    // itself.
    EXPECT_EQ(DebugTiming_FrameStart(), t0 + 50);
}

TEST_F(DebugOverlayTest, WithTheOverlayOffFramesAreCountedAndFpsRealMovesButNothingIsDrawn) {
    const uint32_t frames = DebugOverlay_FrameCounter();
    // In microseconds, giving 50, 25 and 100 frames per second. Each result depends on its own
    // frame alone, so an average over earlier frames would fail at the second length.
    const int64_t lengths[] = {20000, 40000, 10000};
    for (int64_t length : lengths) {
        DebugTiming_Reset();
        now += length;
        DebugOverlay_Draw();
        EXPECT_FLOAT_EQ(Run_State().fpsReal, float(1000000.0 / double(length)));
    }
    // Compared with the count read at the start, because the counter runs on from earlier tests.
    EXPECT_EQ(DebugOverlay_FrameCounter(), frames + 3);
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(DebugOverlayTest, TextDrawsQuadsAtDepthSevenTenthsAndTabsToMultiplesOf64) {
    Shell_DebugOverlayFlags() = 0;
    const int fontId = BuiltinFont_DebugTexture();
    GR_Texture* font = render::Texture_GetTexture(fontId);
    ASSERT_NE(font, nullptr);
    // Discards whatever creating the font texture drew, so the batches examined below come from
    // the overlay.
    Drawn();
    // Drawn through the overlay's own draw so that the font is bound.
    Shell_DebugOverlayFlags() = kDebugOverlayFrameRate;
    DebugTiming_Reset();
    now += 20000;
    DebugOverlay_Draw();
    const std::vector<BatchObservation> frame = Drawn();
    // The frame-rate line: four outline copies, then the text in white:
    // "0fps" (the previous frame's rate; none yet), two tabs, the counts.
    std::vector<OverlayTestVertex> text;
    for (const BatchObservation& b : frame)
        if (b.texture == font && b.stride == 24)
            for (const OverlayTestVertex& v : Vertices<OverlayTestVertex>(b)) text.push_back(v);
    ASSERT_FALSE(text.empty());
    // The last copy (white) starts at x = 0; its first glyph spans one advance.
    const OverlayTestVertex* white = nullptr;
    // Takes the first white vertex. The outline copies have another colour, so this one belongs to
    // the text proper. The pointer goes into the vector, which must not grow from here on.
    for (const OverlayTestVertex& v : text)
        if (v.colour == 0xFFFFFFFFu && !white) white = &v;
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white->x, 0.0f);
    EXPECT_EQ(white->y, 0.0f);
    EXPECT_EQ(white->z, 0.7f);
    // After the two tabs the pen stands at 128: the first bracket of the counts.
    bool bracketAt128 = false;
    // Each tab moves the pen to the next multiple of 64: from the end of "0fps" to 64, then from
    // there to 128.
    for (const OverlayTestVertex& v : text) bracketAt128 |= v.colour == 0xFFFFFFFFu && v.x == 128.0f;
    EXPECT_TRUE(bracketAt128);
}

// Pins a departure: a control character or one past 136 is skipped without
// moving the pen (the font's glyph table has no width for it).
TEST_F(DebugOverlayTest, DrawTextSkipsCharactersOutsideTheFontAndReturnsTheAdvance) {
    // The expected width is the pen's travel from x, not its final position, and quads counts the
    // glyphs drawn. From 10.75 the pen starts at 10, so the result is 10 + width - 10.75, which is
    // the glyph's width less 0.75. From 70 a tab adds 58 to reach 128.
    const struct {
        const char* name;
        const char* text;
        float x;
        int quads;
        float width;
    } cases[] = {
        {"plain", "ab", 0.0f, 2, float(Width('a') + Width('b'))},
        {"a space advances without a quad", "a b", 0.0f, 2, float(Width('a') + Width(' ') + Width('b'))},
        {"a tab goes to the next multiple of 64", "a\tb", 0.0f, 2, float(64 + Width('b'))},
        {"a tab from 70 goes to 128", "\tb", 70.0f, 1, float(128 - 70 + Width('b'))},
        {"controls and characters past 136 are skipped", "a\x01\xC3\xA9\xE2\x82\xACz", 0.0f, 2,
         float(Width('a') + Width('z'))},
        {"a broken sequence is skipped", "a\xC3", 0.0f, 1, float(Width('a'))},
        {"the pen starts at the whole part of x", "a", 10.75f, 1, float(Width('a')) - 0.75f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Drawn();
        // A count of -1 means the whole string, up to its terminator.
        const float width = DebugOverlay_DrawText(c.x, 5.0f, 1.0f, 1.0f, 0xFF102030u, c.text, -1);
        EXPECT_FLOAT_EQ(width, c.width);
        size_t vertices = 0;
        for (const BatchObservation& b : Drawn()) {
            vertices += b.vertexCount;
            for (const OverlayTestVertex& v : Vertices<OverlayTestVertex>(b)) {
                // Red and blue trade places on the way to the vertex: 0x10 and 0x30 in 0xFF102030
                // come out as 0xFF302010, while alpha and green stay where they are.
                EXPECT_EQ(v.colour, 0xFF302010u) << "ARGB becomes the vertex colour word";
                EXPECT_EQ(v.z, 0.7f);
            }
        }
        // A glyph is two separate triangles, so six vertices. A space or a skipped character adds
        // none.
        EXPECT_EQ(vertices, size_t(6 * c.quads));
    }
    // The measuring function must skip the same characters as the drawing one: the three-byte
    // character adds nothing, the space after it adds its advance.
    EXPECT_EQ(DebugOverlay_TextWidth("a\xE2\x82\xAC b", -1), Width('a') + Width(' ') + Width('b'));
    EXPECT_EQ(DebugOverlay_TextWidth("abc", 2), Width('a') + Width('b'));
}

// A count is of characters, not bytes: a character of several bytes counts
// once, and one cut short by the count is not half drawn.
TEST_F(DebugOverlayTest, CountsAreOfCharactersNotBytes) {
    // Kept as separate strings because a hex escape takes in all the hex digits that follow.
    // Written in one literal, the "ab" after the last escape would become part of it.
    const std::string eAcute = "\xC3\xA9", euro = "\xE2\x82\xAC";
    // In the first row a count of 2 covers the accented letter and 'a', so one quad is drawn;
    // counting bytes would stop before 'a'. In the second, 4 covers the sign, 'a', the sign and
    // 'b'. A count past the end stops at the terminator, and 0 draws nothing, unlike -1.
    const struct {
        std::string text;
        int count;
        int quads;
        float width;
    } cases[] = {
        {eAcute + "ab", 2, 1, float(Width('a'))},
        {euro + "a" + euro + "bc", 4, 2, float(Width('a') + Width('b'))},
        {"ab", 5, 2, float(Width('a') + Width('b'))},
        {"ab", 0, 0, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Drawn();
        EXPECT_FLOAT_EQ(DebugOverlay_DrawText(0.0f, 5.0f, 1.0f, 1.0f, 0xFFFFFFFFu, c.text.c_str(), c.count),
                        c.width);
        size_t vertices = 0;
        for (const BatchObservation& b : Drawn())
            vertices += b.vertexCount;
        EXPECT_EQ(vertices, size_t(6 * c.quads));
        // Drawing from a whole x and measuring must agree, as callers may measure text first in
        // order to place it.
        EXPECT_EQ(DebugOverlay_TextWidth(c.text.c_str(), c.count), int(c.width));
    }
}

TEST_F(DebugOverlayTest, RectanglesAreUntexturedStripsAtDepthZero) {
    Drawn();
    // Position (2, 3) and size 10 x 20 give x from 2 to 12 and y from 3 to 23. With red and blue
    // both 0, the colour word is the same before and after the channel swap.
    DebugOverlay_DrawRect(2.0f, 3.0f, 10.0f, 20.0f, 0xC0000000u);
    const std::vector<BatchObservation> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].kind, PR_TRIANGLESTRIP);
    EXPECT_EQ(drawn[0].texture, nullptr);
    const std::vector<OverlayTestPlainVertex> v = Vertices<OverlayTestPlainVertex>(drawn[0]);
    ASSERT_EQ(v.size(), 4u);
    // Strip order is bottom-left, top-left, bottom-right, top-right. Any other order would leave
    // the two triangles covering a different shape.
    const float expected[4][2] = {{2, 23}, {2, 3}, {12, 23}, {12, 3}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[size_t(i)].x, expected[i][0]);
        EXPECT_EQ(v[size_t(i)].y, expected[i][1]);
        EXPECT_EQ(v[size_t(i)].z, 0.0f);
        EXPECT_EQ(v[size_t(i)].colour, 0xC0000000u);
    }
}

TEST_F(DebugOverlayTest, TimingBarsScaleTheMarkersToTheWindowWidth) {
    // The 20000 µs budget spans the window's 640 pixels, so a time t is drawn at t * 640 / 20000:
    // 5000 µs falls at 160 and 10000 µs at 320.
    Window_SetCurrentSize(640, 480);
    Shell_DebugOverlayFlags() = kDebugOverlayFrameRate;
    DebugTiming_Reset();
    now += 5000; // a quarter of the 20 ms budget
    DebugTiming_Begin(0xFFFF0000u, "Update");
    now += 5000;
    DebugTiming_End();
    Drawn();
    DebugOverlay_Draw();
    // Put back before the first fatal check, so a failure there cannot leave the window at 640 x
    // 480.
    Window_SetCurrentSize(0, 0);
    const OverlayTestPlainVertex* updateBar = nullptr;
    std::vector<OverlayTestPlainVertex> bars, ticks;
    // Bars and tick marks share the 16-byte vertex, so the primitive kind tells them apart: line
    // lists are ticks, the rest are bars.
    for (const BatchObservation& b : Drawn()) {
        if (b.stride != 16) continue;
        for (const OverlayTestPlainVertex& v : Vertices<OverlayTestPlainVertex>(b))
            (b.kind == PR_LINELIST ? ticks : bars).push_back(v);
    }
    // Bars: the whole frame, "Total" and "Update".
    ASSERT_EQ(bars.size(), 18u);
    EXPECT_EQ(bars[0].x, 0.0f);
    EXPECT_EQ(bars[1].x, 640.0f);
    EXPECT_EQ(bars[0].y, 10.0f);
    EXPECT_EQ(bars[2].y, 20.0f);
    EXPECT_EQ(bars[0].z, 0.5f);
    // Each bar takes six vertices, so the third one, Update, begins at index 12. Its first two
    // vertices are the left and right ends of one edge.
    updateBar = &bars[12];
    EXPECT_FLOAT_EQ(updateBar->x, 160.0f);
    EXPECT_FLOAT_EQ(bars[13].x, 320.0f);
    EXPECT_EQ(updateBar->colour, 0xFF0000FFu) << "red ARGB as the colour word";
    // Five lines of two points each, at x = 0, 160, 320, 480 and 640: one per quarter of the
    // budget, or every 5 ms. They start at y = 8, two pixels above the bars.
    ASSERT_EQ(ticks.size(), 10u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ticks[size_t(2 * i)].x, float(160 * i));
        EXPECT_EQ(ticks[size_t(2 * i)].y, 8.0f);
        EXPECT_EQ(ticks[size_t(2 * i + 1)].y, 20.0f);
    }
}

TEST_F(DebugOverlayTest, OtherAreasPanelsDrawOnlyUnderTheirFlagsWithTheOverlaysRoutines) {
    // Static so that the panel lambdas can count without capturing; a lambda with captures would
    // not convert to a plain function pointer. The line below zeroes them again in case the test
    // is repeated in one process.
    static int s_overlayTestVoices = 0, s_overlayTestGroups = 0;
    s_overlayTestVoices = s_overlayTestGroups = 0;
    DebugOverlayPanels panels;
    panels.voices = [] { ++s_overlayTestVoices; };
    panels.syncGroup = [] {
        ++s_overlayTestGroups;
        // A panel draws through the seam while the overlay's state is set.
        const DebugOverlayServices* overlay = DebugOverlay_Services();
        // Inside the lambda a fatal check returns from the lambda alone, which is enough to keep
        // the null pointer from being used below.
        ASSERT_NE(overlay, nullptr);
        overlay->drawRect(0, 0, 4, 4, 0xFF00FF00u);
        EXPECT_EQ(overlay->textWidth("ab", -1), DebugOverlay_TextWidth("ab", -1));
        EXPECT_EQ(overlay->lineHeight(), BuiltinFont_LineHeight());
    };
    DebugOverlay_SetPanels(panels);
    // Publishes the overlay's routines, which the sync group panel fetches through
    // DebugOverlay_Services while it is being drawn.
    DebugOverlay_Install();
    const struct {
        int flags, voices, groups;
    } cases[] = {{0, 0, 0}, {kDebugOverlayAudio, 1, 0}, {kDebugOverlayAudioGroups, 0, 1},
                 {kDebugOverlayAudio | kDebugOverlayAudioGroups, 1, 1}};
    for (const auto& c : cases) {
        s_overlayTestVoices = s_overlayTestGroups = 0;
        Shell_DebugOverlayFlags() = c.flags;
        DebugOverlay_Draw();
        EXPECT_EQ(s_overlayTestVoices, c.voices) << c.flags;
        EXPECT_EQ(s_overlayTestGroups, c.groups) << c.flags;
    }
    // Panels and services are both global. Left in place, a later test with an audio flag set
    // would still run this test's lambdas.
    DebugOverlay_SetPanels(DebugOverlayPanels{});
    DebugOverlay_SetServices(nullptr);
    Shell_DebugOverlayFlags() = 0;
}

// The presses pin the edges. CLOSE takes x = 561 but not 560 in a 640-wide window, and y = 95
// still counts. The FPS switch answers at both (11, 25) and (73, 11), opposite corners of its
// area. The last row presses inside that same area with the switches hidden, and nothing changes.
TEST_F(DebugOverlayTest, TitlePanelPressesCloseItOrToggleTheSwitches) {
    const struct {
        const char* name;
        int flags;
        int x, y;
        int after;
    } cases[] = {
        {"CLOSE hides the panel and its switches", kDebugOverlayTitle | kDebugOverlaySwitches, 640 - 50, 88, 0},
        {"CLOSE's bottom edge", kDebugOverlayTitle, 640 - 79, 95, 0},
        {"just left of CLOSE", kDebugOverlayTitle, 640 - 80, 88, kDebugOverlayTitle},
        {"the FPS switch", kDebugOverlayTitle | kDebugOverlaySwitches, 11, 25,
         kDebugOverlayTitle | kDebugOverlaySwitches | kDebugOverlayFrameRate},
        {"the FPS switch off again", kDebugOverlayTitle | kDebugOverlaySwitches | kDebugOverlayFrameRate, 73, 11,
         kDebugOverlayTitle | kDebugOverlaySwitches},
        {"the AUDIO switch", kDebugOverlayTitle | kDebugOverlaySwitches, 40, 38,
         kDebugOverlayTitle | kDebugOverlaySwitches | kDebugOverlayAudio},
        {"switches hidden: nothing toggles", kDebugOverlayTitle, 40, 18, kDebugOverlayTitle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Input starts afresh for each case. A button still held from the case before would not
        // count as newly pressed.
        IO_ResetState();
        IO_Update(); // the first update takes the window's state over
        IO_StageMouseMove(c.x, c.y);
        IO_StageMouseDown(1, c.x, c.y);
        // Staged events take effect at the next update, so this second one turns the move and the
        // press into this frame's input. The check below makes sure the overlay really has a press
        // to react to.
        IO_Update();
        ASSERT_TRUE(IO_MousePressed(1, 0));
        Shell_DebugOverlayFlags() = c.flags;
        DebugOverlay_Draw();
        EXPECT_EQ(Shell_DebugOverlayFlags(), c.after);
    }
    IO_ResetState();
}

TEST(DebugOverlayTaps, SequencesAdvanceWithinTheirToleranceAndRestartOtherwise) {
    // Each entry is a grid column, a row and the distance by which a press may miss. The arrays
    // are const, so progress is kept by the function between calls and the order of the calls
    // below matters.
    const DebugOverlayTap sequence[] = {{0, 0, 0}, {9, 9, 1}, {5, 5, 0}};
    const DebugOverlayTap other[] = {{1, 1, 0}};
    EXPECT_TRUE(DebugOverlay_Tap(other, 1, 1, 1)) << "a one-tap sequence";
    EXPECT_FALSE(DebugOverlay_Tap(sequence, 3, 0, 0));
    EXPECT_FALSE(DebugOverlay_Tap(sequence, 3, 8, 8)) << "within the tolerance of 1";
    EXPECT_TRUE(DebugOverlay_Tap(sequence, 3, 5, 5));
    // A wrong press restarts; a press outside the grid is ignored.
    EXPECT_FALSE(DebugOverlay_Tap(sequence, 3, 0, 0));
    EXPECT_FALSE(DebugOverlay_Tap(sequence, 3, 10, 3));
    // A press inside the grid but far from the expected (9, 9) sends the sequence back to its
    // first tap. The two presses that follow would have completed it, yet do not.
    EXPECT_FALSE(DebugOverlay_Tap(sequence, 3, 3, 3));
    EXPECT_FALSE(DebugOverlay_Tap(sequence, 3, 9, 9));
    EXPECT_FALSE(DebugOverlay_Tap(sequence, 3, 5, 5)) << "the wrong press restarted the sequence";
    // Runs the whole sequence once more, showing that the failed attempt left nothing behind that
    // blocks a new one.
    EXPECT_FALSE(DebugOverlay_Tap(sequence, 3, 0, 0));
    EXPECT_FALSE(DebugOverlay_Tap(sequence, 3, 9, 9));
    EXPECT_TRUE(DebugOverlay_Tap(sequence, 3, 5, 5));
}

} // namespace

namespace {

// The frame-rate line's texture-change count: each change of a stage's
// texture this frame, from zero at the frame's reset.
TEST_F(DebugOverlayTest, TextureChangesAreCountedPerFrame) {
    GR_Texture* a = GR_Texture_Create(4, 4, 1, 0, 6);
    GR_Texture* b = GR_Texture_Create(4, 4, 1, 0, 6);
    DebugTiming_Reset();
    EXPECT_EQ(DebugTiming_TextureChanges(), 0);
    // Stage 0 goes from nothing to a, then to b, and stage 1 to a, which makes three. Binding a to
    // a second stage counts although a has been bound before, because the comparison is per stage.
    GR_BindTexture(0, a, false);
    GR_BindTexture(0, a, false); // already bound: no change
    GR_BindTexture(0, b, false);
    GR_BindTexture(1, a, false);
    EXPECT_EQ(DebugTiming_TextureChanges(), 3);
    DebugTiming_Reset();
    EXPECT_EQ(DebugTiming_TextureChanges(), 0);
    // Unbinding waits until the last count has been read, and leaves neither stage holding one of
    // these textures.
    GR_BindTexture(0, nullptr, true);
    GR_BindTexture(1, nullptr, true);
}

} // namespace

namespace {

// Loads the OBJT chunk of a built file straight into the object registry.
void Overlay_LoadObjects(const databuilder::ObjectsFields& objects) {
    // The file goes through the real builder and loader, so the records have their true binary
    // layout. A fatal check in this helper ends the helper but not the calling test.
    databuilder::DataFileBuilder file;
    databuilder::AddObjects(file, objects);
    const std::vector<uint8_t> bytes = file.Build();
    // FORM, its size, then chunks of {tag, size, body}.
    for (size_t at = 8; at + 8 <= bytes.size();) {
        // The size follows the four-byte tag and covers the body alone, so the body starts at 8
        // and the next chunk at 8 + size.
        const uint32_t size = Data_ReadLE32(bytes.data() + at + 4);
        if (std::memcmp(bytes.data() + at, "OBJT", 4) == 0) {
            ASSERT_TRUE(Object_LoadChunk(bytes.data() + at + 8, size, DataView{bytes.data(), bytes.size()},
                                         objects.bytecodeVersion));
            return;
        }
        at += 8 + size;
    }
    FAIL() << "the built file has no OBJT chunk";
}

// The title line ends with '*' when an object record of the data file has
// the top bit of its sprite word set, else with a space (drawn as no quad).
TEST_F(DebugOverlayTest, TheTitleLineMarksAFileWhoseObjectRecordsCarryTheTopBit) {
    const int fontId = BuiltinFont_DebugTexture();
    GR_Texture* font = render::Texture_GetTexture(fontId);
    ASSERT_NE(font, nullptr);
    BuiltinFontCell star{};
    ASSERT_TRUE(BuiltinFont_Cell(uint8_t('*'), &star));
    // 0xFFFFFFFF, for no sprite, also has its top bit set but must not be marked, so testing the
    // bit alone is not enough. 0x80000003 is sprite 3 with the bit added.
    const struct {
        const char* name;
        uint32_t sprite;
        bool marked;
    } cases[] = {
        {"plain sprite word", 3u, false},
        {"no sprite", 0xFFFFFFFFu, false},
        {"top bit set", 0x80000003u, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        databuilder::ObjectsFields objects;
        databuilder::ObjectFields plain, probe;
        plain.name = "plain";
        probe.name = "probe";
        probe.sprite = c.sprite;
        // The record under test comes second, so a check that looked at the first object alone
        // would miss it.
        objects.objects = {plain, probe};
        // Empties the registry first, so a marked record cannot linger from one case into the
        // next.
        Object_FreeAll();
        Overlay_LoadObjects(objects);
        Drawn();
        Shell_DebugOverlayFlags() = kDebugOverlayTitle;
        DebugTiming_Reset();
        now += 20000;
        DebugOverlay_Draw();
        int stars = 0, titleGlyphs = 0;
        for (const BatchObservation& b : Drawn()) {
            if (b.texture != font || b.stride != 24) continue;
            const std::vector<OverlayTestVertex> quads = Vertices<OverlayTestVertex>(b);
            for (size_t q = 0; q + 6 <= quads.size(); q += 6) {
                float top = quads[q].y, u = quads[q].u, v = quads[q].v;
                // Taking the smallest y, u and v of the six vertices gives the quad's top edge and
                // the corner of its font cell, whatever order the corners were written in.
                for (size_t k = q; k < q + 6; ++k) {
                    top = std::min(top, quads[k].y);
                    u = std::min(u, quads[k].u);
                    v = std::min(v, quads[k].v);
                }
                // Keeps the title line, whose quads start at y = 40, and of that the white copy,
                // so outline copies cannot count the same star several times.
                if (top != 40.0f || quads[q].colour != 0xFFFFFFFFu) continue;
                ++titleGlyphs;
                // A glyph is recognised by its place in the 256 x 128 font texture. Dividing by
                // powers of two is exact in a float, so == is dependable here. The comparison adds
                // 1 for a star and 0 otherwise.
                stars += u == float(star.x) / 256.0f && v == float(star.y) / 128.0f;
            }
        }
        // Without this, a title that was not drawn at all would pass the cases that expect no
        // star.
        EXPECT_GT(titleGlyphs, 0);
        EXPECT_EQ(stars, c.marked ? 1 : 0);
    }
    Object_FreeAll();
    Shell_DebugOverlayFlags() = 0;
}

// The game line names the header's game file name and the version the
// options' constants give, not the display name or the format number (pins
// a departure: the header holds one version number, the major one).
TEST_F(DebugOverlayTest, TheGameLineShowsTheGameFileNameAndTheOptionsVersion) {
    const int fontId = BuiltinFont_DebugTexture();
    GR_Texture* font = render::Texture_GetTexture(fontId);
    ASSERT_NE(font, nullptr);
    // Header and options are saved whole, by value, since the test changes several fields of each.
    const GameHeader savedHeader = Game_Header();
    const GameOptionsRecord savedOptions = Game_Options();
    GameHeader& header = Game_Header();
    header.read = true;
    // Each wrong source has its own value: the display name differs from the file name, and the
    // header's major version 2 differs from the options' 3.17. A line built from the wrong field
    // cannot match.
    header.gameFileName = "bcgame";
    header.displayName = "Bytecode Game";
    header.hasDisplayName = true;
    header.majorVersion = 2;
    Game_Options().versionMajor = 3;
    Game_Options().versionMinor = 17;
    Drawn();
    Shell_DebugOverlayFlags() = kDebugOverlayTitle;
    DebugTiming_Reset();
    now += 20000;
    DebugOverlay_Draw();
    // Each glyph of the line, left to right, by its cell in the font.
    std::vector<std::pair<float, std::pair<float, float>>> glyphs;
    for (const BatchObservation& b : Drawn()) {
        if (b.texture != font || b.stride != 24) continue;
        const std::vector<OverlayTestVertex> quads = Vertices<OverlayTestVertex>(b);
        for (size_t q = 0; q + 6 <= quads.size(); q += 6) {
            float top = quads[q].y, left = quads[q].x, u = quads[q].u, v = quads[q].v;
            for (size_t k = q; k < q + 6; ++k) {
                top = std::min(top, quads[k].y);
                left = std::min(left, quads[k].x);
                u = std::min(u, quads[k].u);
                v = std::min(v, quads[k].v);
            }
            // The game line's quads start at y = 54. The left edge is stored first because it is
            // what the sort below goes by.
            if (top == 54.0f) glyphs.push_back({left, {u, v}});
        }
    }
    // Orders the glyphs by left edge, so the comparison does not depend on how the text was split
    // into batches.
    std::sort(glyphs.begin(), glyphs.end());
    std::vector<std::pair<float, float>> cells, expected;
    for (const auto& g : glyphs) cells.push_back(g.second);
    for (const char c : std::string("Game : bcgame v3.17")) {
        // Spaces move the pen without a quad, so they have no entry among the drawn glyphs.
        if (c == ' ') continue;
        BuiltinFontCell cell{};
        ASSERT_TRUE(BuiltinFont_Cell(uint8_t(c), &cell));
        expected.push_back({float(cell.x) / 256.0f, float(cell.y) / 128.0f});
    }
    // Comparing font cells in reading order amounts to comparing the text itself, and a missing,
    // extra or doubled glyph also makes the lists differ.
    EXPECT_EQ(cells, expected);
    Game_Header() = savedHeader;
    Game_Options() = savedOptions;
    Shell_DebugOverlayFlags() = 0;
}

} // namespace
