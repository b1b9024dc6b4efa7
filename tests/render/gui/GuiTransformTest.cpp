// The GUI transform: scales, offsets and the GUI rectangle for the window
// sizes of the usual cases, window pixels mapped back to GUI coordinates,
// the apply on the renderer, and the drawing helpers.

#include "render/gpu/GpuTestSupport.h"

#include "render/gui/GuiTransform.h"
#include "shell/WindowGeometry.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace {

// A window pixel through the inverse's 2D part.
void GuiTest_ToGui(const Matrix& inverse, float x, float y, float* gx, float* gy) {
    *gx = inverse.m[0] * x + inverse.m[4] * y + inverse.m[12];
    *gy = inverse.m[1] * x + inverse.m[5] * y + inverse.m[13];
}

struct GuiCase {
    const char* name;
    GUISettings settings;
    GUIDisplaySizes sizes;
    float sx, sy, ox, oy;
    int rect[4];
    // A window pixel and the GUI point it shows.
    float windowX, windowY, guiX, guiY;
};

GUISettings GuiTest_Size(int w, int h) {
    GUISettings s;
    s.width = w;
    s.height = h;
    return s;
}

GUISettings GuiTest_Maximise(float sx, float sy, float ox = kGUIOffsetUnset, float oy = kGUIOffsetUnset) {
    GUISettings s;
    s.maximise = true;
    s.scaleX = sx;
    s.scaleY = sy;
    s.offsetX = ox;
    s.offsetY = oy;
    return s;
}

// An 800 x 600 application surface letterboxed into a 1000 x 600 window.
constexpr GUIDisplaySizes kGuiLetterboxed{1000, 600, 800, 600, 100, 0, 900, 600};
// No application surface: a 1000 x 600 window shown whole.
constexpr GUIDisplaySizes kGuiNoSurface{1000, 600, 0, 0, 0, 0, 1000, 600};

TEST(GuiTransform, ScalesOffsetsAndTheWindowRectangle) {
    const GuiCase cases[] = {
        {"Letterboxed", GUISettings{}, kGuiLetterboxed, 1, 1, -400, -300, {-100, 0, 900, 600}, 100, 0, 0, 0},
        {"GuiSizeHalf", GuiTest_Size(400, 300), kGuiLetterboxed, 2, 2, -400, -300, {-50, 0, 450, 300}, 900, 600,
         400, 300},
        // A size of 0 or below is no size: the surface's is used.
        {"ZeroSizeIsUnset", GuiTest_Size(0, -5), kGuiLetterboxed, 1, 1, -400, -300, {-100, 0, 900, 600}, 100, 0,
         0, 0},
        {"NoSurfaceUsesTheBackBuffer", GUISettings{}, kGuiNoSurface, 1, 1, -500, -300, {0, 0, 1000, 600}, 250, 60,
         250, 60},
        // Maximise: the window's top-left pixel is GUI (0, 0) for even sizes.
        {"Maximise", GuiTest_Maximise(2, 2), kGuiLetterboxed, 2, 2, -500, -300, {0, 0, 500, 300}, 0, 0, 0, 0},
        {"MaximiseOffset", GuiTest_Maximise(1, 0.5f, 10, 20), kGuiNoSurface, 1, 0.5f, -490, -280,
         {-10, -40, 990, 1160}, 10, 20, 0, 0},
    };
    for (const GuiCase& c : cases) {
        GUIMatrices g;
        Graphics_BuildGUIMatrices(c.settings, c.sizes, &g);
        EXPECT_FLOAT_EQ(g.scaleX, c.sx) << c.name;
        EXPECT_FLOAT_EQ(g.scaleY, c.sy) << c.name;
        EXPECT_FLOAT_EQ(g.offsetX, c.ox) << c.name;
        EXPECT_FLOAT_EQ(g.offsetY, c.oy) << c.name;
        int rect[4];
        GUI_WindowRect(g, c.sizes.backBufferWidth, c.sizes.backBufferHeight, rect);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(rect[k], c.rect[k]) << c.name << " edge " << k;
        float gx = 0, gy = 0;
        GuiTest_ToGui(g.inverse, c.windowX, c.windowY, &gx, &gy);
        EXPECT_NEAR(gx, c.guiX, 1e-4) << c.name;
        EXPECT_NEAR(gy, c.guiY, 1e-4) << c.name;
        // The forward matrix takes that GUI point to view space, where the
        // window's centre is 0.
        const float p[3] = {c.guiX, c.guiY, 0};
        float v[4];
        Matrix_TransformPoint(g.matrix, p, v);
        EXPECT_NEAR(v[0], c.windowX - c.sizes.backBufferWidth * 0.5f, 1e-3) << c.name;
        EXPECT_NEAR(v[1], c.windowY - c.sizes.backBufferHeight * 0.5f, 1e-3) << c.name;
        EXPECT_EQ(v[2], 16000.0f) << c.name;
    }
}

class GuiApply : public GpuNullTest {
protected:
    void SetUp() override {
        GpuNullTest::SetUp();
        m_geometry = Display_Geometry();
        m_settings = GUI_Settings();
    }
    void TearDown() override {
        Display_Geometry() = m_geometry;
        GUI_Settings() = m_settings;
        GpuNullTest::TearDown();
    }
    DisplayGeometry m_geometry;
    GUISettings m_settings;
};

TEST_F(GuiApply, SetsTheViewMatrixTheViewAreaAndTheWindowToGuiMapping) {
    DisplayGeometry& d = Display_Geometry();
    d.backBufferWidth = 1000;
    d.backBufferHeight = 600;
    d.displayWidth = 1000;
    d.displayHeight = 600;
    d.surfaceWidth = 800;
    d.surfaceHeight = 600;
    d.surfaceInUse = true;
    d.keepAspect = true;
    GUI_Settings() = GuiTest_Size(400, 300);
    Graphics_ApplyGUITransform();
    Matrix view;
    GR_GetMatrix(MATRIX_VIEW, &view);
    const float expected[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -400, -300, 16000, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(view.m[i], expected[i]) << i;
    const ViewRect& area = Graphics_ViewArea();
    EXPECT_EQ(area.left, -50);
    EXPECT_EQ(area.top, 0);
    EXPECT_EQ(area.right, 450);
    EXPECT_EQ(area.bottom, 300);
    float gx = 0, gy = 0;
    GUI_TransformPoint(500, 300, &gx, &gy); // the window's centre
    EXPECT_FLOAT_EQ(gx, 200.0f);
    EXPECT_FLOAT_EQ(gy, 150.0f);
    // The window-to-GUI mapping keeps the inverse.
    EXPECT_EQ(Display_Geometry().windowToGui[0], 0.5f);
}

TEST(GuiTransform, AZeroMaximiseScaleGivesTheWholeIntegerRangeNotACrash) {
    GUIMatrices g;
    Graphics_BuildGUIMatrices(GuiTest_Maximise(0, 2), kGuiNoSurface, &g);
    g.offsetX += 10; // and a left edge of -10 / 0
    int rect[4];
    GUI_WindowRect(g, kGuiNoSurface.backBufferWidth, kGuiNoSurface.backBufferHeight, rect);
    EXPECT_EQ(rect[0], INT32_MIN);
    EXPECT_EQ(rect[2], INT32_MAX);
    EXPECT_EQ(rect[1], 0);
    EXPECT_EQ(rect[3], 300);
}

TEST(GuiHelpers, TheTransformMatrix) {
    Matrix m;
    Matrix_BuildTransform(&m, 5, -6, 7, 0, 0, 0, 1, 1, 1);
    Matrix translation;
    Matrix_SetTranslation(&translation, 5, -6, 7);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m.m[i], translation.m[i]) << i;
    // A quarter turn about z takes the x axis to the y axis; the output's
    // y carries the y scale.
    Matrix_BuildTransform(&m, 0, 0, 0, 0, 0, float(M_PI / 2), 2, 3, 4);
    const float axis[3] = {1, 0, 0};
    float out[4];
    Matrix_TransformPoint(m, axis, out);
    EXPECT_NEAR(out[0], 0.0f, 1e-6);
    EXPECT_NEAR(out[1], 3.0f, 1e-6);
    EXPECT_NEAR(out[2], 0.0f, 1e-6);
    // A quarter turn about x takes y to z.
    Matrix_BuildTransform(&m, 0, 0, 0, float(M_PI / 2), 0, 0, 1, 1, 4);
    const float yAxis[3] = {0, 1, 0};
    Matrix_TransformPoint(m, yAxis, out);
    EXPECT_NEAR(out[1], 0.0f, 1e-6);
    EXPECT_NEAR(out[2], 4.0f, 1e-6);
}

} // namespace
