/*
 * Checks drawn shapes by reading back the vertices they put into batches on the test device. For
 * the table of shapes, each one is drawn alone; Batches then flushes the vertex builder, reduces
 * the captured bytes to positions and colours and empties the capture, and ExpectBatches compares
 * the result with the expected list. Other tests cover ellipses, rounded rectangles, draw state,
 * clears and free-form primitives, some of them straight from the captured bytes. Colour, alpha
 * and circle precision are global state that outlives a draw call, and the fixture sets the first
 * two before each test.
 */
#include "render/texture/TextureTestSupport.h"

#include "core/error/RuntimeError.h"
#include "render/draw/DrawPrimitives.h"

#include <functional>

namespace {

// A vertex as the shape wrote it, whatever its layout.
struct ShapeVertex {
    // Depth and texture coordinates are left out; Batches checks the depth itself while it still
    // has the full vertex.
    float x, y;
    uint32_t colour;
};

// One submitted batch with its vertices as written: a fan's triangles are
// folded back into the fan.
struct ShapeBatch {
    int kind;
    // Bytes per vertex, which tells the layouts apart: 16 for position and colour, 24 when texture
    // coordinates are there too.
    uint32_t stride;
    std::vector<ShapeVertex> v;
};

// The alpha byte sits above the 24-bit colour: 0.5 * 255 = 127.5 is cut to 127, or 0x7F, over
// 0x123456.
constexpr uint32_t kC = 0x7F123456u; // the draw colour at alpha 0.5

class Shapes : public TextureGpuTest {
protected:
    void SetUp() override {
        TextureGpuTest::SetUp();
        Graphics_SetColour(0x123456);
        Graphics_SetAlpha(0.5f);
    }
    // One entry per shape: a batch of several fans is split back into the
    // fans it was given.
    std::vector<ShapeBatch> Batches() {
        // Shapes are only staged when drawn; without this flush the last of them would be absent
        // from the capture.
        VertexBuilder_Submit();
        std::vector<ShapeBatch> out;
        for (const BatchObservation& b : GpuTest_Batches()) {
            std::vector<ShapeVertex> all;
            for (size_t at = 0; at + b.stride <= b.bytes.size(); at += b.stride) {
                if (b.stride == 16) {
                    ColourVertex c;
                    std::memcpy(&c, b.bytes.data() + at, 16);
                    all.push_back({c.x, c.y, c.colour});
                } else {
                    TriangleVertex t;
                    std::memcpy(&t, b.bytes.data() + at, 24);
                    all.push_back({t.x, t.y, t.colour});
                    EXPECT_EQ(t.z, Draw_Depth);
                }
            }
            // Holds for untextured shapes only, so a test that draws with a texture must read the
            // captured batches itself.
            EXPECT_EQ(b.texture, GR_WhiteTexture());
            if (b.kind != PR_TRIANGLEFAN) {
                out.push_back({b.kind, b.stride, all});
                continue;
            }
            // Each fan of c vertices was drawn as the triangles (0, i, i + 1).
            size_t at = 0;
            for (int c : b.fanSizes) {
                // A fan of fewer than three vertices has no triangle and left nothing in the
                // bytes, so there is nothing to step over.
                if (c < 3) continue;
                ShapeBatch batch{b.kind, b.stride, {}};
                // A fan of c vertices gives c - 2 triangles of three: 5 vertices were drawn as 9.
                const size_t drawn = size_t(3 * c - 6);
                // Checked before indexing, since fan sizes that disagree with the bytes would read
                // past the end of the vector.
                if (at + drawn > all.size()) {
                    ADD_FAILURE() << "fans larger than the vertices drawn";
                    break;
                }
                // The first triangle supplies the centre and the first rim vertex. After that the
                // third vertex of each triangle is new: for a fan of 5, entries 2, 5 and 8
                // complete the five.
                batch.v = {all[at], all[at + 1]};
                for (size_t k = 2; k < drawn; k += 3) batch.v.push_back(all[at + k]);
                at += drawn;
                out.push_back(batch);
            }
            // Vertices left over here would belong to no fan.
            EXPECT_EQ(at, all.size());
        }
        // Emptied so that the next call returns only the shapes drawn after this one.
        GpuTest_Batches().clear();
        return out;
    }
    static void ExpectBatches(const std::vector<ShapeBatch>& got, const std::vector<ShapeBatch>& want) {
        // The size checks are fatal because the loops index both lists by the same position. They
        // leave only this helper, so the remaining cases of a calling test still run.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].kind, want[i].kind);
            EXPECT_EQ(got[i].stride, want[i].stride);
            ASSERT_EQ(got[i].v.size(), want[i].v.size());
            for (size_t k = 0; k < got[i].v.size(); ++k) {
                SCOPED_TRACE(k);
                // The tolerance absorbs float rounding but stays well below the 0.01 nudge of
                // rectangle edges, so a lost nudge still fails.
                EXPECT_NEAR(got[i].v[k].x, want[i].v[k].x, 1e-4);
                EXPECT_NEAR(got[i].v[k].y, want[i].v[k].y, 1e-4);
                EXPECT_EQ(got[i].v[k].colour, want[i].v[k].colour);
            }
        }
    }
};

TEST_F(Shapes, EachShapeWritesItsVertices) {
    // White and mid grey at the fixture's alpha, for the lit and shaded sides of a button.
    const uint32_t w = 0x7FFFFFFFu, g = 0x7F808080u;
    // A far edge of 20 moves out by 1 to cover its last pixel, and by another 0.01 because it is
    // whole; 20.5 becomes just 21.5. The 1 is added before the edges are sorted: x from 20 to 10
    // becomes 20 and 11, drawn from 11 to 20.01.
    const float r = 21.01f, b = 21.01f;
    // Lines, arrows and triangles are shifted by 1 on both axes. An arrow from 0 to 10 with a head
    // of 4 ends at x 11, its head starts 4 back at 7, and the head reaches 4 / 3 to each side of y
    // 1, giving 2.3333 and -0.3333. A head longer than the line is cut to the line's length: 10
    // becomes 3, with 1 to each side.
    const struct {
        const char* name;
        std::function<void()> draw;
        // In submission order, as later batches cover earlier ones. An empty list means the shape
        // must draw nothing at all. For the health bar at 25, the colour is halfway from min to
        // mid because mid stands at 50, and filling from the right starts it at 100 - 25 = 75.
        std::vector<ShapeBatch> want;
    } cases[] = {
        {"point", [] { Graphics_DrawPoint(5, 6); }, {{1, 16, {{6, 7, kC}}}}},
        {"point in a colour", [] { Graphics_DrawPointColour(5, 6, 0xFF00FF); }, {{1, 16, {{6, 7, 0x7FFF00FFu}}}}},
        {"line", [] { Graphics_DrawLine(0, 0, 10, 0); }, {{2, 16, {{1, 1, kC}, {11, 1, kC}}}}},
        {"line in colours", [] { Graphics_DrawLineColour(0, 0, 10, 0, 1, 2); },
         {{2, 16, {{1, 1, 0x7F000001u}, {11, 1, 0x7F000002u}}}}},
        {"thick line", [] { Graphics_DrawLineWidth(0, 0, 10, 0, 4); },
         {{6, 16, {{1, 3, kC}, {11, 3, kC}, {11, -1, kC}, {1, -1, kC}}}}},
        {"thick line in colours", [] { Graphics_DrawLineWidthColour(0, 0, 0, 10, 2, 1, 2); },
         {{6, 16, {{0, 1, 0x7F000001u}, {0, 11, 0x7F000002u}, {2, 11, 0x7F000002u}, {2, 1, 0x7F000001u}}}}},
        {"thick line of no length", [] { Graphics_DrawLineWidth(3, 3, 3, 3, 4); }, {}},
        {"arrow", [] { Graphics_DrawArrow(0, 0, 10, 0, 4); },
         {{2, 16, {{1, 1, kC}, {11, 1, kC}}}, {4, 24, {{7, 2.3333333f, kC}, {11, 1, kC}, {7, -0.3333333f, kC}}}}},
        {"arrow shorter than its head", [] { Graphics_DrawArrow(0, 0, 3, 0, 10); },
         {{2, 16, {{1, 1, kC}, {4, 1, kC}}}, {4, 24, {{1, 2, kC}, {4, 1, kC}, {1, 0, kC}}}}},
        {"arrow of no length", [] { Graphics_DrawArrow(2, 2, 2, 2, 10); }, {}},
        {"rectangle: whole edges nudged",
         [] { Graphics_DrawRectangle(10, 10, 20, 20, false); },
         {{6, 24, {{10, 10, kC}, {r, 10, kC}, {r, b, kC}, {10, b, kC}, {10, 10, kC}}}}},
        {"rectangle: a half edge is not nudged",
         [] { Graphics_DrawRectangle(10.5f, 10, 20.5f, 20, false); },
         {{6, 24, {{10.5f, 10, kC}, {21.5f, 10, kC}, {21.5f, b, kC}, {10.5f, b, kC}, {10.5f, 10, kC}}}}},
        {"rectangle given right to left",
         [] { Graphics_DrawRectangle(20, 10, 10, 20, false); },
         {{6, 24, {{11, 10, kC}, {20.01f, 10, kC}, {20.01f, b, kC}, {11, b, kC}, {11, 10, kC}}}}},
        {"rectangle outline lights its corners",
         [] { Graphics_DrawRectangle(0, 0, 4, 4, true); },
         {{3, 24, {{0, 0, kC}, {5.01f, 0, kC}, {5.01f, 5.01f, kC}, {0, 5.01f, kC}, {0, 0, kC}}},
          {1, 24, {{0, 0, kC}, {5.01f, 0, kC}, {5.01f, 5.01f, kC}, {0, 5.01f, kC}}}}},
        {"gradient corners",
         [] { Graphics_DrawRectangleGradient(0, 0, 1, 1, 1, 2, 3, 4, false); },
         {{6, 24,
           {{0, 0, 0x7F000001u}, {2.01f, 0, 0x7F000002u}, {2.01f, 2.01f, 0x7F000003u}, {0, 2.01f, 0x7F000004u},
            {0, 0, 0x7F000001u}}}}},
        {"triangle", [] { Graphics_DrawTriangle(0, 0, 10, 0, 0, 10, false); },
         {{4, 24, {{1, 1, kC}, {11, 1, kC}, {1, 11, kC}}}}},
        {"triangle outline", [] { Graphics_DrawTriangle(0, 0, 10, 0, 0, 10, true); },
         {{3, 24, {{1, 1, kC}, {11, 1, kC}, {1, 11, kC}, {1, 1, kC}}}}},
        {"triangle in colours", [] { Graphics_DrawTriangleColour(0, 0, 10, 0, 0, 10, 1, 2, 3, false); },
         {{4, 24, {{1, 1, 0x7F000001u}, {11, 1, 0x7F000002u}, {1, 11, 0x7F000003u}}}}},
        {"button: raised",
         [] { Graphics_DrawButton(0, 0, 10, 10, 1.0); },
         {{4, 24, {{1, 1, w}, {11, 1, w}, {1, 11, w}, {1, 11, g}, {11, 1, g}, {11, 11, g}}},
          {6, 24, {{2, 2, kC}, {9.01f, 2, kC}, {9.01f, 9.01f, kC}, {2, 9.01f, kC}, {2, 2, kC}}}}},
        {"button: anything but 1 is pressed",
         [] { Graphics_DrawButton(0, 0, 10, 10, 2.0); },
         {{4, 24, {{1, 1, g}, {11, 1, g}, {1, 11, g}, {1, 11, w}, {11, 1, w}, {11, 11, w}}},
          {6, 24, {{2, 2, kC}, {9.01f, 2, kC}, {9.01f, 9.01f, kC}, {2, 9.01f, kC}, {2, 2, kC}}}}},
        {"health bar over 100 is full in the max colour, direction 7 from the left",
         [] { Graphics_DrawHealthbar(0, 0, 100, 10, 150, 0x111111, 0x0000FF, 0x00FF00, 0xFF0000, 7, true, false); },
         {{6, 24,
           {{0, 0, 0x7F111111u}, {101.01f, 0, 0x7F111111u}, {101.01f, 11.01f, 0x7F111111u},
            {0, 11.01f, 0x7F111111u}, {0, 0, 0x7F111111u}}},
          {6, 24,
           {{0, 0, 0x7FFF0000u}, {101.01f, 0, 0x7FFF0000u}, {101.01f, 11.01f, 0x7FFF0000u},
            {0, 11.01f, 0x7FFF0000u}, {0, 0, 0x7FFF0000u}}}}},
        {"health bar at 0 draws its back and border only",
         [] { Graphics_DrawHealthbar(0, 0, 10, 10, 0, 0x111111, 1, 2, 3, 0, true, true); },
         {{6, 24,
           {{0, 0, 0x7F111111u}, {11.01f, 0, 0x7F111111u}, {11.01f, 11.01f, 0x7F111111u},
            {0, 11.01f, 0x7F111111u}, {0, 0, 0x7F111111u}}},
          {3, 24,
           {{0, 0, 0x7F000000u}, {11.01f, 0, 0x7F000000u}, {11.01f, 11.01f, 0x7F000000u},
            {0, 11.01f, 0x7F000000u}, {0, 0, 0x7F000000u}}},
          {1, 24,
           {{0, 0, 0x7F000000u}, {11.01f, 0, 0x7F000000u}, {11.01f, 11.01f, 0x7F000000u},
            {0, 11.01f, 0x7F000000u}}}}},
        {"health bar at 25 from the right, min to mid at half",
         [] { Graphics_DrawHealthbar(0, 0, 100, 10, 25, 0, 0x0000FF, 0x00FF00, 0xFF0000, 1, false, false); },
         {{6, 24,
           {{75, 0, 0x7F008080u}, {101.01f, 0, 0x7F008080u}, {101.01f, 11.01f, 0x7F008080u},
            {75, 11.01f, 0x7F008080u}, {75, 0, 0x7F008080u}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.draw();
        ExpectBatches(Batches(), c.want);
    }
}

TEST_F(Shapes, EllipsesReadTheCircleTables) {
    Graphics_DrawCircle(10, 10, 5, true);
    std::vector<ShapeBatch> got = Batches();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, 3);
    // One vertex for each of 24 steps, plus the first repeated to close the line.
    ASSERT_EQ(got[0].v.size(), 25u);
    // Centre (11, 11) after the offset; from the rightmost point clockwise.
    EXPECT_NEAR(got[0].v[0].x, 16, 1e-5);
    EXPECT_NEAR(got[0].v[0].y, 11, 1e-5);
    // Six of 24 steps are a quarter turn. Y grows downwards, so this point lies a radius of 5
    // below the centre.
    EXPECT_NEAR(got[0].v[6].x, 11, 1e-5);
    EXPECT_NEAR(got[0].v[6].y, 16, 1e-5);
    EXPECT_NEAR(got[0].v[24].x, 16, 1e-5);

    Graphics_DrawEllipseColour(0, 0, 20, 10, 0x0000FF, 0x00FF00, false);
    got = Batches();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, 4);
    // A filled ellipse is a list of separate triangles, 24 of 3 vertices, and each starts again at
    // the centre.
    ASSERT_EQ(got[0].v.size(), 72u);
    EXPECT_EQ(got[0].v[0].colour, 0x7F0000FFu);
    // The middle of the box 0 to 20 by 0 to 10 is (10, 5), moved by the offset of 1 to (11, 6).
    // The half width of 10 then puts the rightmost point at 21.
    EXPECT_NEAR(got[0].v[0].x, 11, 1e-5);
    EXPECT_NEAR(got[0].v[0].y, 6, 1e-5);
    EXPECT_EQ(got[0].v[1].colour, 0x7F00FF00u);
    EXPECT_NEAR(got[0].v[1].x, 21, 1e-5);
    // The last triangle ends where the first began, so the ellipse has no gap.
    EXPECT_NEAR(got[0].v[71].x, 21, 1e-4);
}

TEST_F(Shapes, RoundedRectanglesJoinFourArcs) {
    Graphics_SetCirclePrecision(4);
    Graphics_DrawRoundRect(0, 0, 10, 10, 4, 4, false);
    std::vector<ShapeBatch> got = Batches();
    // Centre, ring, then the first ring point again. The box runs from 1 to 11.01, so its centre
    // is 6.005, and the corner size of 4 is a diameter: the arcs begin 2 in from the edges, at 3
    // and 9.01. At precision 4 each arc is just its two end points.
    const std::vector<ShapeVertex> ring = {
        {6.005f, 6.005f, kC}, {11.01f, 9.01f, kC}, {9.01f, 11.01f, kC}, {3, 11.01f, kC}, {1, 9.01f, kC},
        {1, 3, kC},           {3, 1, kC},          {9.01f, 1, kC},      {11.01f, 3, kC}, {11.01f, 9.01f, kC}};
    ExpectBatches(got, {{6, 24, ring}});
    // The outline has no centre: it starts on the ring.
    Graphics_DrawRoundRect(0, 0, 10, 10, 4, 4, true);
    std::vector<ShapeVertex> outline = ring;
    // The first ring point replaces the centre and so appears twice in a row, keeping the vertex
    // count the same as for the filled shape.
    outline[0] = ring[1];
    ExpectBatches(Batches(), {{3, 24, outline}});
    // Each corner takes a quarter of the steps plus one end point, and the centre and closing
    // point add two: for 24 that is 4 * 7 + 2 = 30.
    const struct {
        int precision;
        size_t vertices;
    } counts[] = {{24, 30}, {4, 10}, {64, 70}};
    for (const auto& c : counts) {
        Graphics_SetCirclePrecision(c.precision);
        Graphics_DrawRoundRectColour(0, 0, 50, 20, 8, 8, 1, 2, false);
        got = Batches();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].v.size(), c.vertices) << c.precision;
        // The first colour belongs to the centre and the second to the ring.
        EXPECT_EQ(got[0].v[0].colour, 0x7F000001u);
        EXPECT_EQ(got[0].v[1].colour, 0x7F000002u);
    }
}

TEST(DrawState, PrecisionAlphaAndColour) {
    // This test has no fixture, so it resets the global draw state itself, here and again at the
    // end.
    Graphics_ResetDrawState();
    const struct {
        int given, kept;
    } precisions[] = {{1, 4}, {30, 28}, {64, 64}, {100, 64}, {-5, 4}, {63, 60}};
    for (const auto& p : precisions) {
        Graphics_SetCirclePrecision(p.given);
        EXPECT_EQ(Graphics_GetCirclePrecision(), p.kept) << p.given;
    }
    Graphics_SetCirclePrecision(24);
    // The tables hold one full turn in 24 steps: entry 0 is angle zero, where the cosine is 1, and
    // entry 6 is a quarter turn, where the sine is 1.
    EXPECT_EQ(Draw_CircleCos[0], 1.0f);
    EXPECT_EQ(Draw_CircleSin[6], 1.0f);
    EXPECT_EQ(Graphics_GetColour(), 0xFF000000u);
    Graphics_SetAlpha(0.5f);
    EXPECT_EQ(Draw_Alpha, 127);
    // The top byte of a given colour is ignored: 0xAB is dropped and the alpha set before, 0x7F,
    // stays.
    Graphics_SetColour(0xAB0000FF);
    EXPECT_EQ(Graphics_GetColour(), 0x7F0000FFu);
    // Alpha is kept as a byte, so 0.5 reads back as 127 / 255, about 0.498.
    EXPECT_FLOAT_EQ(Graphics_GetAlpha(), 127.0f / 255.0f);
    // Alpha outside 0 to 1 is clamped before it becomes a byte; 2.0 gives 255 and -1.0 gives 0,
    // and the colour below it is unchanged.
    Graphics_SetAlpha(2.0f);
    EXPECT_EQ(Graphics_GetColour(), 0xFF0000FFu);
    Graphics_SetAlpha(-1.0f);
    EXPECT_EQ(Graphics_GetColour(), 0x000000FFu);
    Graphics_ResetDrawState();
}

TEST_F(Shapes, ClearsFlushFirstAndClampAlpha) {
    Graphics_DrawPoint(0, 0);
    // The point must still be staged here, or the test would not show that the clear flushes it.
    // Submitted after the clear, it would appear on top of it.
    ASSERT_EQ(VertexBuilder_PendingCount(), 1);
    Graphics_DrawClearAlpha(0x0000FF, 2.0f);
    EXPECT_EQ(VertexBuilder_PendingCount(), 0);
    EXPECT_EQ(GpuTest_Batches().size(), 1u);
    bool cleared = false;
    for (const gpu::NullCall& call : Device()->Calls())
        if (call.op == "ClearColour") {
            cleared = true;
            // Colours carry red in the lowest byte, so 0x0000FF clears to full red.
            EXPECT_EQ(call.args[1], 255); // red
            EXPECT_EQ(call.args[4], 255); // alpha byte of 2.0
        }
    EXPECT_TRUE(cleared);
}

TEST_F(Shapes, FreeFormPrimitivesStageAndDrawOnEnd) {
    const int texture = MakeTexture(4, 4);
    ASSERT_TRUE(Graphics_PrimitiveBegin(PR_TRIANGLELIST, texture));
    Graphics_PrimitiveVertex(1, 2);
    Graphics_PrimitiveVertexColour(3, 4, 0x00FF00, 0.5f);
    Graphics_PrimitiveVertexTexture(5, 6, 0.25f, 0.75f);
    Graphics_PrimitiveEnd();
    VertexBuilder_Submit();
    ASSERT_EQ(GpuTest_Batches().size(), 1u);
    const BatchObservation& batch = GpuTest_Batches()[0];
    EXPECT_EQ(batch.texture, render::Texture_GetTexture(texture));
    TriangleVertex v[3];
    // The copy below reads exactly three vertices, so the size is settled first.
    ASSERT_EQ(batch.bytes.size(), sizeof v);
    std::memcpy(v, batch.bytes.data(), sizeof v);
    EXPECT_EQ(v[0].x, 1.0f); // no offset
    // A vertex given without colour takes the current draw colour and alpha.
    EXPECT_EQ(v[0].colour, kC);
    EXPECT_EQ(v[1].colour, 0x7F00FF00u);
    EXPECT_EQ(v[2].u, 0.25f);
    EXPECT_EQ(v[2].v, 0.75f);
    // An end without a begin draws the same again.
    GpuTest_Batches().clear();
    Graphics_PrimitiveEnd();
    VertexBuilder_Submit();
    EXPECT_EQ(GpuTest_Batches().size(), 1u);

    // The drawn count is taken after fans are split into triangles, so a fan of 5 counts 9, while
    // a strip of 3 stays 3. Too few vertices for one primitive, or an unknown kind, draw nothing.
    const struct {
        const char* name;
        int kind, vertices;
        size_t drawn;
    } cases[] = {
        {"two vertices of a triangle list", PR_TRIANGLELIST, 2, 0},
        {"one line vertex", PR_LINELIST, 1, 0},
        {"a strip of three", PR_TRIANGLESTRIP, 3, 3},
        {"a fan of five", PR_TRIANGLEFAN, 5, 9},
        {"a point", PR_POINTLIST, 1, 1},
        {"an unknown kind", 7, 6, 0},
        {"past the staging room", PR_POINTLIST, 1200, 1001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GpuTest_Batches().clear();
        // Here -1 stands for no texture.
        ASSERT_TRUE(Graphics_PrimitiveBegin(c.kind, -1));
        for (int i = 0; i < c.vertices; ++i)
            Graphics_PrimitiveVertex(float(i), 0);
        // Vertices past the staging room are dropped without an error: of 1200 only 1001 are kept
        // and drawn. The count covers staged vertices even when the kind is unknown and nothing
        // will be drawn.
        EXPECT_EQ(Graphics_PrimitiveCount(), std::min(c.vertices, 1001));
        Graphics_PrimitiveEnd();
        VertexBuilder_Submit();
        size_t drawn = 0;
        for (const BatchObservation& b : GpuTest_Batches())
            drawn += b.bytes.size() / 24;
        EXPECT_EQ(drawn, c.drawn);
    }
}

TEST_F(Shapes, PrimitivesRefuseUnknownTextures) {
    // Neither a texture in use, nor -1, nor a known page entry.
    for (intptr_t value : {intptr_t(5), intptr_t(0x4000), intptr_t(0x12345678), intptr_t(-2)}) {
        SCOPED_TRACE(value);
        EXPECT_THROW(Graphics_PrimitiveBegin(PR_TRIANGLELIST, value), KXQVLException);
    }
    // A valid address is not enough: Draw_Alpha is a real object, but not a page entry, so it must
    // be turned down.
    EXPECT_FALSE(Graphics_IsPageEntryAddress(reinterpret_cast<intptr_t>(&Draw_Alpha)));
}

} // namespace
