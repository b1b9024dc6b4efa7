// Paths drawn as line strips through the render seam: the vertex count from
// the length, the fractions of the vertices, the offset and the draw state.

#include "assets/path/Path.h"
#include "render/recording/RecordingRenderer.h"

#include <gtest/gtest.h>

namespace {

// A closed path also runs back to its start, so its second point is put at half the length: for 40
// that is 20 out and 20 back.
CPath Line(float length, bool closed) {
    CPath path;
    path.SetClosed(closed);
    path.AddPoint(0, 0, 100);
    path.AddPoint(closed ? length / 2 : length, 0, 100);
    return path;
}

TEST(PathDraw, OpenAndClosedPathsOfLengthFortyDrawTenAndElevenVertices) {
    ScopedRecordingRenderer render;
    render.renderer.SetDrawColour(0xFF123456);
    render.renderer.SetDrawDepth(-7.0f);
    Line(40, false).Draw(0, 0, true);
    Line(40, true).Draw(0, 0, true);
    const auto& strips = render.renderer.LineStrips();
    ASSERT_EQ(strips.size(), 2u);
    // Length 40 gives 40 / 4 = 10 vertices. They sit at fractions 0 to 9 tenths, so the last is at
    // 36 and the end point 40 is not reached.
    ASSERT_EQ(strips[0].size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_FLOAT_EQ(strips[0][i].x, 4.0f * float(i)) << i; // fraction i / 10
        EXPECT_EQ(strips[0][i].colour, 0xFF123456u);
        EXPECT_EQ(strips[0][i].depth, -7.0f);
    }
    ASSERT_EQ(strips[1].size(), 11u);
    // Fraction 10 / 11 of the way round: back towards the start.
    EXPECT_NEAR(strips[1][10].x, 40.0f / 11.0f, 1e-4);
    // Vertex 5 is 200 / 11 = 18.2 along, still before the turn at 20. Vertex 6 is 240 / 11 = 21.8
    // along, already on the way back, so its x is 40 - 21.8 = 18.2 as well.
    EXPECT_NEAR(strips[1][5].x, 200.0f / 11.0f, 1e-4);
    EXPECT_NEAR(strips[1][6].x, 40.0f - 240.0f / 11.0f, 1e-4);
    EXPECT_NEAR(strips[1][1].x, 40.0f / 11.0f, 1e-4);
}

TEST(PathDraw, SegmentCountRoundsHalvesToEvenAndZeroDrawsNothing) {
    struct Case {
        float length;
        size_t vertices;
    };
    // The count is length / 4 rounded: 2.5 gives 2, 3.5 gives 4, 1.5 gives 2, 0.5 gives 0 and 2.1
    // / 4 = 0.525 gives 1.
    for (const Case& c : {Case{10, 2}, Case{14, 4}, Case{6, 2}, Case{1.9f, 0}, Case{2, 0}, Case{2.1f, 1}}) {
        ScopedRecordingRenderer render;
        Line(c.length, false).Draw(0, 0, true);
        const auto& strips = render.renderer.LineStrips();
        if (c.vertices == 0) {
            EXPECT_TRUE(strips.empty()) << c.length;
        } else {
            ASSERT_EQ(strips.size(), 1u) << c.length;
            EXPECT_EQ(strips[0].size(), c.vertices) << c.length;
        }
    }
}

TEST(PathDraw, RelativeDrawingStartsThePathAtTheGivenPoint) {
    ScopedRecordingRenderer render;
    CPath path;
    path.SetClosed(false);
    path.AddPoint(30, 40, 100);
    path.AddPoint(30, 80, 100);
    // With false the first point (30, 40) is moved onto (100, 50); with true the offset is added
    // to the points as they are, giving (130, 90).
    path.Draw(100, 50, false);
    path.Draw(100, 50, true);
    const auto& strips = render.renderer.LineStrips();
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[0][0].x, 100.0f);
    EXPECT_EQ(strips[0][0].y, 50.0f);
    EXPECT_EQ(strips[0][9].y, 50.0f + 36.0f);
    EXPECT_EQ(strips[1][0].x, 130.0f);
    EXPECT_EQ(strips[1][0].y, 90.0f);
}

} // namespace
