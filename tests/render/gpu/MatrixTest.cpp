/*
 * Checks the matrix maths and the view state built on it: first the functions that fill, multiply
 * and invert a Matrix, then the current matrices behind GR_SetMatrix and GR_GetMatrix, and last
 * the view area and bounds. Matrices are stored row by row and points multiply from the left, so
 * translation sits in m[12] to m[14] and a chain reads world, view, projection. The current
 * matrices and 3D flags are shared state, so tests that move the world or switch the flags set
 * them again at the end.
 */
#include "GpuTestSupport.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace {

class MatrixMath : public GpuNullTest {};

// Counts up in storage order, so row r, column c holds start + 4r + c. Small whole numbers keep
// the float products exact, which lets the multiply test use EXPECT_EQ.
Matrix MatrixTest_Sequence(float start) {
    Matrix m;
    for (int i = 0; i < 16; i++) m.m[i] = start + float(i);
    return m;
}

TEST_F(MatrixMath, MultiplyIsRowByColumnAndSafeWhenAliased) {
    Matrix a = MatrixTest_Sequence(1), b = MatrixTest_Sequence(-3);
    Matrix out;
    Matrix_Multiply(&out, a, b);
    // Row 0 of a is 1..4, column 0 of b is -3, 1, 5, 9.
    EXPECT_EQ(out.m[0], 1 * -3 + 2 * 1 + 3 * 5 + 4 * 9);
    EXPECT_EQ(out.m[4 * 3 + 2], 13 * -1 + 14 * 3 + 15 * 7 + 16 * 11);
    Matrix aliased = a;
    // The output is also the left operand, so writing results straight into it would spoil row
    // values still to be read.
    Matrix_Multiply(&aliased, aliased, b);
    for (int i = 0; i < 16; i++) EXPECT_EQ(aliased.m[i], out.m[i]) << i;
}

TEST_F(MatrixMath, InvertRoundTripAndSingular) {
    Matrix t, r, m;
    Matrix_SetTranslation(&t, 10, -20, 5);
    Matrix_BuildRotationZ(&r, 30);
    Matrix_Multiply(&m, r, t);
    Matrix inverse = m;
    ASSERT_TRUE(Matrix_Invert(&inverse));
    Matrix product;
    Matrix_Multiply(&product, m, inverse);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(product.m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5f) << i;

    Matrix singular = MatrixTest_Sequence(1);
    // Elements 4 to 7 are row 1, and a row of zeros makes the determinant zero. The inversion
    // works in place, so on failure it must leave its input as it was.
    for (int j = 0; j < 4; j++) singular.m[4 + j] = 0.0f;
    Matrix before = singular;
    EXPECT_FALSE(Matrix_Invert(&singular));
    for (int i = 0; i < 16; i++) EXPECT_EQ(singular.m[i], before.m[i]);
}

TEST_F(MatrixMath, BuildersExactValues) {
    Matrix m;
    // Depth 1 maps to 0 and 32000 to 1: the scale is 1 / (32000 - 1), the offset 1 / (1 - 32000).
    // The negative height carries through to m[5] and flips y.
    Matrix_BuildOrtho(&m, 640, -480, 1, 32000);
    EXPECT_EQ(m.m[0], 2.0f / 640.0f);
    EXPECT_EQ(m.m[5], 2.0f / -480.0f);
    EXPECT_EQ(m.m[10], 1.0f / 31999.0f);
    EXPECT_EQ(m.m[14], 1.0f / -31999.0f);
    EXPECT_EQ(m.m[15], 1.0f);
    EXPECT_EQ(m.m[12], 0.0f);
    // Width and height are measured at the near plane, so m[0] is 2 * 1 / 2 and m[5] is 2 * 1 / 4.
    // The 1 in m[11] copies view depth into w for the later divide.
    Matrix_BuildPerspective(&m, 2, 4, 1, 11);
    EXPECT_EQ(m.m[0], 1.0f);
    EXPECT_EQ(m.m[5], 0.5f);
    EXPECT_EQ(m.m[10], 11.0f / 10.0f);
    EXPECT_EQ(m.m[11], 1.0f);
    EXPECT_EQ(m.m[14], -11.0f / 10.0f);
    EXPECT_EQ(m.m[15], 0.0f);
    Matrix_BuildRotationZ(&m, 90);
    EXPECT_NEAR(m.m[1], -1.0f, 1e-7f);
    EXPECT_NEAR(m.m[4], 1.0f, 1e-7f);
    // Degenerate projections give the identity.
    const float degenerate[][4] = {{0, 1, 1, 2}, {1, 0, 1, 2}, {1, 1, 5, 5}};
    for (const auto& d : degenerate) {
        Matrix_BuildOrtho(&m, d[0], d[1], d[2], d[3]);
        for (int i = 0; i < 16; i++) EXPECT_EQ(m.m[i], i % 5 == 0 ? 1.0f : 0.0f);
        Matrix_BuildPerspective(&m, d[0], d[1], d[2], d[3]);
        for (int i = 0; i < 16; i++) EXPECT_EQ(m.m[i], i % 5 == 0 ? 1.0f : 0.0f);
    }
    Matrix_BuildPerspectiveFov(&m, 0, 1, 1, 2);
    EXPECT_EQ(m.m[11], 0.0f);
}

TEST_F(MatrixMath, DefaultViewMapsRoomCornersToClip) {
    Graphics_SetDefaultView(0, 0, 640, 480, 0);
    Matrix wvp;
    GR_GetMatrix(MATRIX_WORLD_VIEW_PROJECTION, &wvp);
    const struct {
        float x, y, cx, cy;
    } cases[] = {{0, 0, -1, 1}, {640, 480, 1, -1}, {320, 240, 0, 0}, {640, 0, 1, 1}};
    for (const auto& c : cases) {
        float in[3] = {c.x, c.y, 0}, out[4];
        Matrix_TransformPoint(wvp, in, out);
        EXPECT_NEAR(out[0] / out[3], c.cx, 1e-5f);
        EXPECT_NEAR(out[1] / out[3], c.cy, 1e-5f);
        // The room plane z = 0 lies at view depth 16000: over a range of 1 to 32000 that gives
        // (16000 - 1) / 31999, about 0.5.
        EXPECT_NEAR(out[2] / out[3], 15999.0f / 31999.0f, 1e-4f);
    }
    EXPECT_TRUE(Graphics_ProjectionInfo().orthographic);
    EXPECT_EQ(Graphics_DefaultViewArea().width, 640.0f);
}

TEST_F(MatrixMath, DefaultViewAngleTurnsUp) {
    Graphics_SetDefaultView(0, 0, 100, 100, 90);
    Matrix view;
    GR_GetMatrix(MATRIX_VIEW, &view);
    // The view's y axis (column 1) is the up vector in room coordinates.
    EXPECT_NEAR(view.m[1], -1.0f, 1e-6f);
    EXPECT_NEAR(view.m[5], 0.0f, 1e-6f);
}

// Views are kept once built; each input must still give its own matrices,
// the same whether built afresh or taken again.
TEST_F(MatrixMath, DefaultViewsRevisitedGiveTheirOwnMatrices) {
    // Cases 1 and 2 differ from case 0 in the flags alone; the other five each change one of
    // angle, x, y, w and h. A kept view looked up without one of these inputs would hand back
    // another case's matrices.
    const struct {
        float x, y, w, h, angle;
        bool flag3D, perspective;
    } cases[] = {{0, 0, 640, 480, 0, false, false},  {0, 0, 640, 480, 0, true, true},
                 {0, 0, 640, 480, 0, true, false},   {0, 0, 640, 480, 90, false, false},
                 {10, 0, 640, 480, 0, false, false}, {0, 10, 640, 480, 0, false, false},
                 {0, 0, 320, 480, 0, false, false},  {0, 0, 640, 240, 0, false, false}};
    constexpr size_t kCount = std::size(cases);
    Matrix views[kCount], projections[kCount];
    bool orthographic[kCount] = {};
    for (int pass = 0; pass < 2; pass++)
        for (size_t i = 0; i < kCount; i++) {
            SCOPED_TRACE(testing::Message() << "pass " << pass << ", case " << i);
            Graphics_Set3DFlag(cases[i].flag3D);
            RenderStates().flag3D = cases[i].perspective;
            Graphics_SetDefaultView(cases[i].x, cases[i].y, cases[i].w, cases[i].h, cases[i].angle);
            Matrix view, projection;
            GR_GetMatrix(MATRIX_VIEW, &view);
            GR_GetMatrix(MATRIX_PROJECTION, &projection);
            if (pass == 0) {
                views[i] = view, projections[i] = projection;
                orthographic[i] = Graphics_ProjectionInfo().orthographic;
                continue;
            }
            EXPECT_EQ(std::memcmp(&view, &views[i], sizeof view), 0);
            EXPECT_EQ(std::memcmp(&projection, &projections[i], sizeof projection), 0);
            EXPECT_EQ(Graphics_ProjectionInfo().orthographic, orthographic[i]);
            EXPECT_EQ(orthographic[i], !cases[i].perspective);
        }
    // The second pass alone would accept a wrong matrix returned both times, so every pair of
    // cases must also differ in view or projection.
    for (size_t i = 0; i < kCount; i++)
        for (size_t j = i + 1; j < kCount; j++)
            EXPECT_TRUE(std::memcmp(&views[i], &views[j], sizeof(Matrix)) != 0 ||
                        std::memcmp(&projections[i], &projections[j], sizeof(Matrix)) != 0)
                << "cases " << i << " and " << j;
    Graphics_Set3DFlag(false);
    RenderStates().flag3D = true;
}

TEST_F(MatrixMath, SetMatrixDerivesTheRest) {
    Graphics_SetDefaultView(0, 0, 640, 480, 0);
    Matrix world, view, projection, expectedWv, expectedWvp, got;
    Matrix_SetTranslation(&world, 5, 6, 7);
    GR_SetMatrix(MATRIX_WORLD, world);
    GR_GetMatrix(MATRIX_VIEW, &view);
    GR_GetMatrix(MATRIX_PROJECTION, &projection);
    // The grouping matters: world * (view * projection) could round differently and break the
    // exact comparison below.
    Matrix_Multiply(&expectedWv, world, view);
    Matrix_Multiply(&expectedWvp, expectedWv, projection);
    GR_GetMatrix(MATRIX_WORLD_VIEW, &got);
    for (int i = 0; i < 16; i++) EXPECT_EQ(got.m[i], expectedWv.m[i]);
    GR_GetMatrix(MATRIX_WORLD_VIEW_PROJECTION, &got);
    for (int i = 0; i < 16; i++) EXPECT_EQ(got.m[i], expectedWvp.m[i]);
    // Writing a derived index is overwritten by the recomputation.
    Matrix junk = MatrixTest_Sequence(100);
    GR_SetMatrix(MATRIX_WORLD_VIEW, junk);
    GR_GetMatrix(MATRIX_WORLD_VIEW, &got);
    for (int i = 0; i < 16; i++) EXPECT_EQ(got.m[i], expectedWv.m[i]);
    EXPECT_TRUE(StateCache().Dirty() & kStateCacheMatrixBit);
    Matrix identity;
    Matrix_SetIdentity(&identity);
    GR_SetMatrix(MATRIX_WORLD, identity);
}

TEST_F(MatrixMath, SettingAMatrixFlushesTheBatch) {
    // The quad waits in the batch, so nothing is drawn yet. It was queued under the old matrices,
    // so setting one has to draw it first.
    GpuTest_Quad(nullptr, 0, 0, 10, 10);
    EXPECT_EQ(VertexBuilder_DrawCalls(), 0u);
    Matrix identity;
    Matrix_SetIdentity(&identity);
    GR_SetMatrix(MATRIX_WORLD, identity);
    EXPECT_EQ(VertexBuilder_DrawCalls(), 1u);
}

class ViewBoundsCases : public GpuNullTest {};

// An unturned area is widened by 0.999 and then loses its fraction: 10.5 gives 9.501, so 9, and
// 110.5 gives 111.499, so 111. An angle of 0.0005 counts as none. Turned areas are not widened: at
// 45 degrees the half extent is 70.71 around centre 50, so -20.71 becomes -20 and 120.71 becomes
// 120.
TEST_F(ViewBoundsCases, AreaRounding) {
    const struct {
        float x, y, w, h, angle;
        ViewRect expected;
    } cases[] = {
        {10.5f, 20.5f, 100, 50, 0, {9, 19, 111, 71}},
        {10.5f, 20.5f, 100, 50, 0.0005f, {9, 19, 111, 71}},
        {0, 0, 100, 50, 180, {0, 0, 100, 50}},
        {0, 0, 100, 100, 45, {-20, -20, 120, 120}},
    };
    for (const auto& c : cases) {
        Graphics_SetViewAreaRect(c.x, c.y, c.w, c.h, c.angle);
        const ViewRect& r = Graphics_ViewArea();
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

TEST_F(ViewBoundsCases, BoundsThroughInverseWorld) {
    Graphics_SetViewAreaRect(0, 0, 100, 50, 0);
    Matrix world;
    Matrix_SetTranslation(&world, 10, 20, 0);
    GR_SetMatrix(MATRIX_WORLD, world);
    // Takes the area through the inverse of the world, which here subtracts (10, 20): left is 0 -
    // 10 and right 100 - 10. The bounds are read only after this call.
    Graphics_UpdateViewBounds();
    // The area is (0, 0, 100, 50): -0.999 truncates towards zero.
    EXPECT_EQ(Graphics_ViewBounds().left, -10);
    EXPECT_EQ(Graphics_ViewBounds().top, -20);
    EXPECT_EQ(Graphics_ViewBounds().right, 90);
    EXPECT_EQ(Graphics_ViewBounds().bottom, 30);
    // A singular world collapses the bounds to its translation.
    Matrix zero{};
    zero.m[12] = 7, zero.m[13] = 8;
    GR_SetMatrix(MATRIX_WORLD, zero);
    Graphics_UpdateViewBounds();
    EXPECT_EQ(Graphics_ViewBounds().left, 7);
    EXPECT_EQ(Graphics_ViewBounds().right, 7);
    EXPECT_EQ(Graphics_ViewBounds().top, 8);
    EXPECT_EQ(Graphics_ViewBounds().bottom, 8);
    Matrix identity;
    Matrix_SetIdentity(&identity);
    GR_SetMatrix(MATRIX_WORLD, identity);
}

} // namespace
