// Visible virtual buttons drawn over the frame on the null device: one white
// triangle list, two triangles a button, in window pixels scaled from the
// GUI size; hidden and free records draw nothing.
#include "render/display/DisplayTestSupport.h"

#include "render/display/VirtualButtonDraw.h"
#include "render/gui/GuiTransform.h"
#include "world/save/VirtualButtons.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The test copies raw batch bytes into this struct, so its 24 bytes and field order must stay
// those of the vertex the drawing writes.
struct ButtonTestVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

class VirtualButtonDraw : public DisplayFakeTest {
protected:
    void SetUp() override {
        DisplayFakeTest::SetUp();
        savedGui = GUI_Settings();
        VirtualButton_CreateTable();
    }
    void TearDown() override {
        VirtualButton_FreeTable();
        GUI_Settings() = savedGui;
        DisplayFakeTest::TearDown();
    }
    static void Add(int16_t flags, int x, int y, int w, int h) {
        const int i = IO_FindFreeVirtualButton();
        // A failed assertion leaves only this helper; the calling test goes on without the button.
        ASSERT_GE(i, 0);
        VirtualButton& b = VirtualButton_Table()[i];
        b.flags = flags;
        // Right and bottom lie one past the last pixel: x 10 with width 30 gives 40.
        b.x = x, b.y = y, b.width = w, b.height = h, b.right = x + w, b.bottom = y + h;
    }
    // The triangle lists drawn by one call.
    static std::vector<BatchObservation> Draw() {
        // Flushes whatever was staged before, so the clear below removes it and the capture holds
        // this call's output alone.
        VertexBuilder_Submit();
        GpuTest_Batches().clear();
        IO_DrawVirtualButtons();
        // A batch is observed only once it is submitted, and the buttons may still be staged here.
        VertexBuilder_Submit();
        std::vector<BatchObservation> lists;
        for (const BatchObservation& b : GpuTest_Batches())
            if (b.kind == PR_TRIANGLELIST && b.vertexCount > 0) lists.push_back(b);
        GpuTest_Batches().clear();
        return lists;
    }
    GUISettings savedGui;
};

TEST_F(VirtualButtonDraw, VisibleButtonsAreWhiteQuadsScaledFromTheGuiToTheWindow) {
    constexpr int16_t kShown = kVirtualButtonInUse | kVirtualButtonVisible;
    struct Case {
        int guiWidth, guiHeight; // <= 0: the GUI is the window
        float scaleX, scaleY;
    };
    // The scale is window size over GUI size, each axis on its own: a 1280 x 240 GUI on the 640 x
    // 480 window halves x and doubles y.
    const Case cases[] = {{-1, -1, 1.0f, 1.0f}, {320, 240, 2.0f, 2.0f}, {1280, 240, 0.5f, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guiWidth);
        // Empties the records of the previous case, which would otherwise add their quads to this
        // one.
        IO_ClearVirtualButtons();
        GUI_Settings().width = c.guiWidth;
        GUI_Settings().height = c.guiHeight;
        Add(kShown, 10, 20, 30, 40);
        Add(kVirtualButtonInUse, 100, 100, 50, 50); // in use, hidden
        Add(kShown, 200, 150, 16, 8);
        const std::vector<BatchObservation> lists = Draw();
        // Both visible buttons share one list: 2 buttons of 6 vertices make the 12 checked below.
        ASSERT_EQ(lists.size(), 1u);
        std::vector<ButtonTestVertex> v(lists[0].bytes.size() / sizeof(ButtonTestVertex));
        ASSERT_EQ(v.size(), 12u);
        std::memcpy(v.data(), lists[0].bytes.data(), v.size() * sizeof(ButtonTestVertex));
        // Left, top, right and bottom in GUI units. At scale 2 the first button spans 20 to 80
        // across and 40 to 120 down.
        const float rects[2][4] = {{10, 20, 40, 60}, {200, 150, 216, 158}};
        for (int q = 0; q < 2; ++q) {
            float l = 1e9f, t = 1e9f, r = -1e9f, btm = -1e9f;
            for (int k = 0; k < 6; ++k) {
                const ButtonTestVertex& p = v[size_t(q * 6 + k)];
                EXPECT_EQ(p.colour, 0xFFFFFFFFu);
                l = std::min(l, p.x), r = std::max(r, p.x);
                t = std::min(t, p.y), btm = std::max(btm, p.y);
            }
            EXPECT_FLOAT_EQ(l, rects[q][0] * c.scaleX);
            EXPECT_FLOAT_EQ(t, rects[q][1] * c.scaleY);
            EXPECT_FLOAT_EQ(r, rects[q][2] * c.scaleX);
            EXPECT_FLOAT_EQ(btm, rects[q][3] * c.scaleY);
        }
    }
}

TEST_F(VirtualButtonDraw, NothingIsDrawnWithoutAVisibleButtonOrATable) {
    Add(kVirtualButtonInUse, 0, 0, 64, 64);
    EXPECT_TRUE(Draw().empty());
    // TearDown frees the table again after this, so a second free has to be harmless.
    VirtualButton_FreeTable();
    EXPECT_TRUE(Draw().empty());
}

} // namespace
