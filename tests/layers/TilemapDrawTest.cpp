// Tilemap cells as vertices of the batch: the view's cell range, the texture
// rectangle of each tile, the mirror, flip and rotate bits, and indexes the
// tileset does not have.

#include "layers/draw/LayerDrawing.h"

#include "render/gpu/GpuTestSupport.h"

#include "ChunkHelpers.h"
#include "DataFileBuilder.h"
#include "assets/background/Background.h"
#include "assets/datafile/DataImage.h"
#include "assets/header/GameHeader.h"
#include "assets/image/Bitmap32.h"
#include "assets/services/RenderServices.h"
#include "core/base/DataFileView.h"
#include "layers/LayerStore.h"
#include "render/texture/GpuRenderServices.h"
#include "render/texture/TextureTable.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace {

struct TilemapTestUV {
    float u, v;
};

class TilemapDrawTest : public GpuNullTest {
protected:
    void SetUp() override {
        GpuNullTest::SetUp();
        GpuRenderServices_Install();
        // Four 16 x 16 tiles side by side on a 64 x 16 image.
        databuilder::DataFileBuilder file;
        databuilder::BackgroundFields b;
        b.name = "ts";
        b.tilesetFormat = 2;
        b.tileWidth = 16, b.tileHeight = 16, b.columns = 4, b.framesPerTile = 1, b.tileCount = 4;
        b.tiles = {0, 1, 2, 3};
        databuilder::AddBackgrounds(file, {b});
        m_image = file.Build();
        const uint32_t size = Data_ReadLE32(m_image.data() + 12);
        // Tileset fields are read from data of the new format.
        m_savedNewMode = Game_Header().newMode;
        Game_Header().newMode = true;
        Background_Init();
        DataFile_SetImage(m_image.data(), m_image.size());
        ASSERT_TRUE(Background_Load(m_image.data() + 16, size, m_image.data()));
        CBackground* tileset = Background_Get(0);
        ASSERT_NE(tileset, nullptr);
        std::vector<uint32_t> pixels(64 * 16, 0xFFFFFFFFu);
        tileset->SetBitmap(std::make_unique<CBitmap32>(CBitmap32::FromPixels(pixels.data(), 64, 16)));
        tileset->CreateTexture();
        ASSERT_TRUE(render::Texture_Exists(tileset->TextureId()));
        m_tilemap.type = kElementTilemap;
        m_tilemap.tilesetIndex = 0;
        Layer_GlobalTilemapMask() = 0xFFFFFFFFu;
    }
    void TearDown() override {
        Background_FreeAll();
        render::Texture_FreeAll();
        RenderServices_Install(nullptr);
        Game_Header().newMode = m_savedNewMode;
        GpuNullTest::TearDown();
    }
    void Cells(int width, int height, std::vector<uint32_t> cells) {
        m_tilemap.width = width, m_tilemap.height = height;
        cells.resize(size_t(width) * size_t(height), 0);
        m_tilemap.cells = std::move(cells);
    }
    // Every vertex drawn so far.
    static std::vector<GpuTestVertex24> Vertices() {
        VertexBuilder_Submit();
        std::vector<GpuTestVertex24> out;
        for (const BatchObservation& batch : GpuTest_Batches()) {
            if (batch.stride != 24) continue;
            const size_t count = batch.bytes.size() / sizeof(GpuTestVertex24);
            const auto* v = reinterpret_cast<const GpuTestVertex24*>(batch.bytes.data());
            out.insert(out.end(), v, v + count);
        }
        return out;
    }

    std::vector<uint8_t> m_image;
    CLayerElement m_tilemap;
    bool m_savedNewMode = false;
};

TEST_F(TilemapDrawTest, CornerCoordinatesFollowTheMirrorFlipAndRotateBits) {
    constexpr uint32_t kMirror = 1u << 28, kFlip = 1u << 29, kRotate = 1u << 30;
    struct Case {
        uint32_t word;
        TilemapTestUV tl, tr, bl, br;
    };
    // Tile 1 covers u 0.25..0.5 and v 0..1.
    const Case cases[] = {
        {1, {0.25f, 0}, {0.5f, 0}, {0.25f, 1}, {0.5f, 1}},
        {1 | kMirror, {0.5f, 0}, {0.25f, 0}, {0.5f, 1}, {0.25f, 1}},
        {1 | kFlip, {0.25f, 1}, {0.5f, 1}, {0.25f, 0}, {0.5f, 0}},
        {1 | kRotate, {0.25f, 1}, {0.25f, 0}, {0.5f, 1}, {0.5f, 0}},
        {3 | kMirror | kFlip, {1, 1}, {0.75f, 1}, {1, 0}, {0.75f, 0}},
    };
    for (const Case& c : cases) {
        GpuTest_Batches().clear();
        Cells(1, 1, {c.word});
        Layer_DrawTilemap(ViewRect{0, 0, 64, 64}, nullptr, &m_tilemap, 10, 20, 5);
        const std::vector<GpuTestVertex24> v = Vertices();
        ASSERT_EQ(v.size(), 6u) << std::hex << c.word;
        // Triangles (top-left, top-right, bottom-left), (bottom-left, top-right, bottom-right).
        const TilemapTestUV want[6] = {c.tl, c.tr, c.bl, c.bl, c.tr, c.br};
        const float xs[6] = {10, 26, 10, 10, 26, 26}, ys[6] = {20, 20, 36, 36, 20, 36};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(v[size_t(i)].u, want[i].u) << std::hex << c.word << " vertex " << i;
            EXPECT_EQ(v[size_t(i)].v, want[i].v) << std::hex << c.word << " vertex " << i;
            EXPECT_EQ(v[size_t(i)].x, xs[i]);
            EXPECT_EQ(v[size_t(i)].y, ys[i]);
            EXPECT_EQ(v[size_t(i)].z, 5.0f);
            EXPECT_EQ(v[size_t(i)].colour, 0xFFFFFFFFu);
        }
    }
}

TEST_F(TilemapDrawTest, EmptyAndUnknownIndexesDrawNothing) {
    // 0 is empty; 4 and beyond are past the tileset's four tiles; the mask
    // of the element applies before the index is taken.
    Cells(4, 1, {0, 4, 0x7FFFF, 2});
    Layer_DrawTilemap(ViewRect{0, 0, 640, 480}, nullptr, &m_tilemap, 0, 0, 0);
    std::vector<GpuTestVertex24> v = Vertices();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].x, 48.0f);
    EXPECT_EQ(v[0].u, 0.5f);
    GpuTest_Batches().clear();
    m_tilemap.lastWord = 0x7FFFFFFCu; // masks tile 2 away
    Layer_DrawTilemap(ViewRect{0, 0, 640, 480}, nullptr, &m_tilemap, 0, 0, 0);
    EXPECT_TRUE(Vertices().empty());
}

TEST_F(TilemapDrawTest, OnlyCellsUnderTheViewAreDrawn) {
    Cells(100, 100, std::vector<uint32_t>(10000, 1));
    // Columns (16 - 0) / 16 = 1 up to (40 - 0 + 16) / 16 = 3, rows 0 up to 2.
    Layer_DrawTilemap(ViewRect{16, 0, 40, 20}, nullptr, &m_tilemap, 0, 0, 0);
    std::vector<GpuTestVertex24> v = Vertices();
    ASSERT_EQ(v.size(), 2u * 2u * 6u);
    EXPECT_EQ(v.front().x, 16.0f);
    EXPECT_EQ(v.back().x, 48.0f);
    EXPECT_EQ(v.back().y, 32.0f);
    // A view wholly outside draws nothing; a huge map fills reservations
    // bounded by the batch.
    GpuTest_Batches().clear();
    Layer_DrawTilemap(ViewRect{-500, -500, -100, -100}, nullptr, &m_tilemap, 0, 0, 0);
    EXPECT_TRUE(Vertices().empty());
    Layer_DrawTilemap(ViewRect{0, 0, 1600, 1600}, nullptr, &m_tilemap, 0, 0, 0);
    v = Vertices();
    EXPECT_EQ(v.size(), 10000u * 6u);
    for (const BatchObservation& batch : GpuTest_Batches())
        EXPECT_LE(batch.vertexCount, uint32_t(VertexBuilder_MaxVerts()));
}

// The tileset's page entry made trimmed: stored at half size on its page.
void TilemapTest_Trim(CBackground* tileset) {
    tileset->CreatePageEntry();
    TexturePageEntry* entry = tileset->PageEntry();
    entry->frameWidth = 128, entry->frameHeight = 32;
}

// The top-left corner of each quad (six vertices) drawn.
std::vector<std::pair<float, float>> TilemapTest_Corners(const std::vector<GpuTestVertex24>& v) {
    std::vector<std::pair<float, float>> corners;
    for (size_t q = 0; q + 6 <= v.size(); q += 6) {
        float x = v[q].x, y = v[q].y;
        for (size_t i = q; i < q + 6; ++i)
            x = std::min(x, v[i].x), y = std::min(y, v[i].y);
        corners.emplace_back(x, y);
    }
    return corners;
}

// A trimmed page cannot go into the batch by cell; its cells are still
// culled to the view (with a cell to spare on each side), and each cell
// under the view is drawn over its own cell.
TEST_F(TilemapDrawTest, TrimmedPageCellsAreCulledToTheView) {
    TilemapTest_Trim(Background_Get(0));
    Cells(100, 100, std::vector<uint32_t>(10000, 1));
    Layer_DrawTilemap(ViewRect{16, 0, 40, 20}, nullptr, &m_tilemap, 0, 0, 0);
    const std::vector<std::pair<float, float>> corners = TilemapTest_Corners(Vertices());
    EXPECT_LE(corners.size(), 5u * 4u);
    for (float x : {16.0f, 32.0f})
        for (float y : {0.0f, 16.0f})
            EXPECT_NE(std::find(corners.begin(), corners.end(), std::make_pair(x, y)), corners.end())
                << x << "," << y;
    for (const auto& [x, y] : corners) {
        EXPECT_LT(x, 40.0f + 2 * 16);
        EXPECT_LT(y, 20.0f + 2 * 16);
    }
    // A view far from the map draws nothing of it.
    GpuTest_Batches().clear();
    Layer_DrawTilemap(ViewRect{-5000, -5000, -4000, -4000}, nullptr, &m_tilemap, 0, 0, 0);
    EXPECT_TRUE(Vertices().empty());
}

// draw_tile on a trimmed page draws the word with its own bits: the global
// tilemap mask is not applied (mirrored tile 3 stays mirrored tile 3).
TEST_F(TilemapDrawTest, TrimmedSingleTileIgnoresTheGlobalMask) {
    constexpr uint32_t kMirror = 1u << 28;
    TilemapTest_Trim(Background_Get(0));
    auto draw = [](uint32_t word, uint32_t globalMask) {
        Layer_GlobalTilemapMask() = globalMask;
        GpuTest_Batches().clear();
        Tilemap_DrawTile(&Graphics_ViewArea(), Background_Get(0), word, 0, 3, 4, 1);
        return Vertices();
    };
    const std::vector<GpuTestVertex24> masked = draw(3 | kMirror, 0x6FFFFFFEu);
    const std::vector<GpuTestVertex24> whole = draw(3 | kMirror, 0xFFFFFFFFu);
    const std::vector<GpuTestVertex24> other = draw(2, 0xFFFFFFFFu);
    Layer_GlobalTilemapMask() = 0xFFFFFFFFu;
    ASSERT_EQ(masked.size(), 6u);
    ASSERT_EQ(whole.size(), 6u);
    ASSERT_EQ(other.size(), 6u);
    auto same = [](const std::vector<GpuTestVertex24>& a, const std::vector<GpuTestVertex24>& b) {
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].u != b[i].u || a[i].v != b[i].v || a[i].x != b[i].x || a[i].y != b[i].y) return false;
        return true;
    };
    EXPECT_TRUE(same(masked, whole));
    EXPECT_FALSE(same(masked, other));
    // Mirrored: the left edge takes the greater u.
    auto leftU = [](const std::vector<GpuTestVertex24>& v) {
        return std::min_element(v.begin(), v.end(), [](auto& a, auto& b) { return a.x < b.x; })->u;
    };
    auto rightU = [](const std::vector<GpuTestVertex24>& v) {
        return std::max_element(v.begin(), v.end(), [](auto& a, auto& b) { return a.x < b.x; })->u;
    };
    EXPECT_GT(leftU(whole), rightU(whole));
    EXPECT_LT(leftU(other), rightU(other));
}

TEST_F(TilemapDrawTest, SingleTileWrapsItsFrame) {
    Tilemap_DrawTile(&Graphics_ViewArea(), Background_Get(0), 2, 7, 3, 4, 1);
    std::vector<GpuTestVertex24> v = Vertices();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].x, 3.0f);
    EXPECT_EQ(v[0].u, 0.5f);
    GpuTest_Batches().clear();
    Tilemap_DrawTile(nullptr, Background_Get(0), 2, 0, 3, 4, 1);
    Tilemap_DrawTile(&Graphics_ViewArea(), Background_Get(0), 9, 0, 3, 4, 1);
    EXPECT_TRUE(Vertices().empty());
}

} // namespace
