// draw_highscore as it reaches the batch: ten rows a whole step apart,
// downwards or upwards, drawn in the built-in font.

#include "render/display/DisplayTestSupport.h"

#include "assets/header/GameHeader.h"
#include "assets/services/RenderServices.h"
#include "render/draw/DrawState.h"
#include "render/font/FontInstall.h"
#include "render/font/FontRegistry.h"
#include "render/font/Text.h"
#include "render/texture/GpuRenderServices.h"
#include "render/texture/TextureTable.h"
#include "support/RoomRunListeners.h"
#include "world/highscore/Highscore.h"
#include "world/room/RoomRun.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace {

struct HighscoreDrawVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

class HighscoreDrawTest : public DisplayFakeTest {
protected:
    void SetUp() override {
        DisplayFakeTest::SetUp();
        m_shell = Shell_Hooks();
        render::Texture_ClearTable();
        GpuRenderServices_Install();
        Font_Install();
        Font_Init();
        m_newMode = Game_Header().newMode;
        Game_Header().newMode = true;
        Text_ResetState();
        Highscore_Init();
        Graphics_SetColour(0xFFFFFF);
        Graphics_SetAlpha(1.0f);
    }
    void TearDown() override {
        Highscore_Clear();
        Text_Shutdown();
        Font_Init();
        Highscore_SetTextDrawer(nullptr);
        render::Texture_FreeAll();
        RenderServices_Install(nullptr);
        Game_Header().newMode = m_newMode;
        Shell_SetHooks(m_shell);
        DisplayFakeTest::TearDown();
    }
    // The top of the quads drawn, by band of the given height (a row's
    // glyphs start a few pixels off its y).
    std::map<int, float> RowTops(float band) {
        VertexBuilder_Submit();
        std::map<int, float> tops;
        for (const BatchObservation& b : GpuTest_Batches()) {
            if (b.stride != 24) continue;
            std::vector<HighscoreDrawVertex> v(b.bytes.size() / sizeof(HighscoreDrawVertex));
            if (!v.empty()) std::memcpy(v.data(), b.bytes.data(), v.size() * sizeof(HighscoreDrawVertex));
            // Quads of six vertices; each counts by its top, in the band
            // nearest to it.
            for (size_t q = 0; q + 6 <= v.size(); q += 6) {
                float top = v[q].y;
                for (size_t i = q; i < q + 6; ++i) top = std::min(top, v[i].y);
                const int key = int(std::lround(top / band));
                auto at = tops.find(key);
                if (at == tops.end() || top < at->second) tops[key] = top;
            }
        }
        GpuTest_Batches().clear();
        return tops;
    }
    void Draw(double x1, double y1, double x2, double y2) {
        GpuTest_Batches().clear();
        RValue args[4];
        const double corners[4] = {x1, y1, x2, y2};
        for (int i = 0; i < 4; ++i) RValue_MakeReal(&args[i], corners[i]);
        RValue result;
        RValue_MakeUndefined(&result);
        F_DrawHighscore(&result, nullptr, nullptr, 4, args);
    }

    // The leftmost and rightmost x of every vertex drawn since the last
    // clear.
    std::pair<float, float> HorizontalEdges() {
        VertexBuilder_Submit();
        float left = 1e9f, right = -1e9f;
        for (const BatchObservation& b : GpuTest_Batches()) {
            if (b.stride != 24) continue;
            std::vector<HighscoreDrawVertex> v(b.bytes.size() / sizeof(HighscoreDrawVertex));
            if (!v.empty()) std::memcpy(v.data(), b.bytes.data(), v.size() * sizeof(HighscoreDrawVertex));
            for (const HighscoreDrawVertex& vertex : v) {
                left = std::min(left, vertex.x);
                right = std::max(right, vertex.x);
            }
        }
        GpuTest_Batches().clear();
        return {left, right};
    }

private:
    ShellHooks m_shell{};
    // What the installs add to the room change is taken out again.
    SavedRoomRunListeners m_listeners;
    bool m_newMode = false;
};

TEST_F(HighscoreDrawTest, TenRowsAWholeStepApartDownwardsAndUpwards) {
    Highscore_Add("Ada", 900);
    const struct {
        const char* name;
        double y1, y2;
        float first, step;
    } cases[] = {
        // (1005 - 0) / 10 truncates to 100.
        {"downwards", 0, 1005, 0, 100},
        // (-5 - 1000) / 10 truncates toward zero: -100.
        {"upwards", 1000, -5, 1000, -100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Draw(10, c.y1, 300, c.y2);
        const std::map<int, float> tops = RowTops(100.0f);
        ASSERT_EQ(tops.size(), 10u);
        // Every row's glyphs start the same distance below the row's y.
        const float offset = tops.begin()->second - float(tops.begin()->first) * 100.0f;
        EXPECT_LT(std::fabs(offset), 20.0f);
        int row = 0;
        for (const auto& [band, top] : tops) {
            const float rowY = c.step > 0 ? c.first + c.step * float(row) : c.first + c.step * float(9 - row);
            EXPECT_FLOAT_EQ(top, rowY + offset) << "band " << band;
            ++row;
        }
    }
}

// The corners are read as whole numbers: names start at x1 and scores end
// at x2 with the fractions dropped.
TEST_F(HighscoreDrawTest, FractionalCornersDrawAtTheirWholePixels) {
    Highscore_Add("Ada", 900);
    auto edges = [&](double x1, double x2) {
        Draw(x1, 0, x2, 100);
        return HorizontalEdges();
    };
    const auto whole = edges(10, 300);
    ASSERT_LT(whole.first, whole.second);
    EXPECT_EQ(edges(10.75, 300.5), whole);
}

// Names and scores are drawn with the current horizontal alignment: a name
// aligned right ends at x1 and a score aligned right ends one score width
// before x2. Every row is "<nobody>" with a score of 0 after a clear.
TEST_F(HighscoreDrawTest, NamesAndScoresFollowTheCurrentAlignment) {
    char name[] = "<nobody>";
    char score[] = "0";
    const float nameWidth = float(Text_StringWidth(name, -1));
    const float scoreWidth = float(Text_StringWidth(score, -1));
    ASSERT_GT(nameWidth, 0.0f);
    ASSERT_GT(scoreWidth, 0.0f);
    Text_SetHAlign(0);
    Draw(200, 0, 600, 100);
    const auto left = HorizontalEdges();
    ASSERT_LT(left.first, left.second);
    const struct {
        int align;
        float share; // of a text's width it moves to the left
    } cases[] = {{1, 0.5f}, {2, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.align);
        Text_SetHAlign(c.align);
        Draw(200, 0, 600, 100);
        const auto edges = HorizontalEdges();
        EXPECT_NEAR(edges.first, left.first - nameWidth * c.share, 1.0f);
        EXPECT_NEAR(edges.second, left.second - scoreWidth * c.share, 1.0f);
        EXPECT_EQ(Text_GetHAlign(), c.align) << "the drawing leaves the alignment as it was";
    }
    Text_SetHAlign(0);
}

} // namespace
