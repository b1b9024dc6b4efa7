#include "SpriteSupport.h"

#include "assets/sprite/NineSlice.h"
#include "assets/sprite/SpriteDrawInstance.h"
#include "core/code/VariableSlot.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GCObjectTable.h"
#include "core/gc/GarbageCollector.h"

#include <cmath>

namespace {

using namespace spritetest;

// Four 4 x 4 frames side by side on the page: frame f at source x 4 f.
const std::vector<PageEntryFields> kFourFrames = {Frame(4, 4, 0), Frame(4, 4, 4), Frame(4, 4, 8),
                                                  Frame(4, 4, 12)};

template <class Backend>
class SpriteDrawingOn : public SpriteFixtureOn<Backend> {
protected:
    CSprite* LoadOne(SpriteFields s, const std::vector<PageEntryFields>& entries = kFourFrames) {
        if (!this->LoadSprites({s}, true, entries)) {
            ADD_FAILURE() << DataFile_LastError();
            return nullptr;
        }
        this->backend.Clear();
        return Sprite_Get(0);
    }
    static SpriteFields FourFrames() {
        SpriteFields s;
        s.name = "walker";
        s.width = s.height = 4;
        s.originX = 1;
        s.originY = 2;
        s.frames = {0, 1, 2, 3};
        return s;
    }
    // The frame of the last draw, from its entry's source x.
    int LastFrame() {
        const int x = this->backend.LastSourceX();
        return x < 0 ? -1 : x / 4;
    }
};

class SpriteDrawing : public SpriteDrawingOn<RecordingBackend> {
protected:
    RecordingRenderer& renderer = backend.renderer;
};

// Tests whose facts both back ends show: how many images, which frame.
template <class Backend>
class SpriteDrawingOnBackends : public SpriteDrawingOn<Backend> {};
TYPED_TEST_SUITE(SpriteDrawingOnBackends, RenderBackendTypes);

// The quad's corners (top-left, top-right, bottom-right, bottom-left) as the
// real back end wrote them: vertices 0, 1, 2 and 4 of its six.
void SpriteDrawing_ExpectCorners(const std::vector<TriangleVertex>& v, const float x[4], const float y[4]) {
    ASSERT_EQ(v.size(), 6u);
    const int at[4] = {0, 1, 2, 4};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(v[size_t(at[i])].x, x[i], 1e-4) << i;
        EXPECT_NEAR(v[size_t(at[i])].y, y[i], 1e-4) << i;
    }
}

TYPED_TEST(SpriteDrawingOnBackends, ExtendedDrawsFloorAndInstancesTruncate) {
    CSprite* s = this->LoadOne(TestFixture::FourFrames());
    ASSERT_NE(s, nullptr);
    s->DrawExt(-0.5f, 50, 60, 2.0f, 3.0f, 90.0f, 0x00FF00, 0.5f);
    ASSERT_EQ(this->backend.Drawn(), 1u);
    EXPECT_EQ(this->LastFrame(), 3); // floor(-0.5) = -1: the last frame
    if constexpr (TypeParam::kRecording) {
        const DrawRecord& d = this->backend.renderer.Draws()[0];
        EXPECT_EQ(d.kind, DrawKind::Ext);
        EXPECT_FLOAT_EQ(d.originX, 1.0f);
        EXPECT_FLOAT_EQ(d.originY, 2.0f);
        EXPECT_FLOAT_EQ(d.x, 50.0f);
        EXPECT_FLOAT_EQ(d.xscale, 2.0f);
        EXPECT_FLOAT_EQ(d.yscale, 3.0f);
        EXPECT_FLOAT_EQ(d.angle, 90.0f * 3.1415927f / 180.0f);
        EXPECT_EQ(d.colours[0], 0x00FF00u);
        EXPECT_FLOAT_EQ(d.alpha, 0.5f);
    } else {
        // The 4 x 4 frame from (-2, -6) to (6, 6) around the origin, turned a
        // quarter counter-clockwise about (50, 60).
        const float x[4] = {44, 44, 56, 56}, y[4] = {62, 54, 54, 62};
        SpriteDrawing_ExpectCorners(this->backend.Vertices(), x, y);
        EXPECT_EQ(this->backend.Vertices()[0].colour, 0x7F00FF00u);
        EXPECT_EQ(this->backend.Vertices()[0].u, 0.75f);
        EXPECT_EQ(this->backend.Vertices()[2].v, 0.25f);
    }

    SpriteDrawInstance instance;
    instance.imageIndex = -0.5f; // truncates to 0
    instance.x = 20;
    s->DrawInstance(instance);
    EXPECT_EQ(this->LastFrame(), 0);
    instance.imageIndex = 5.7f;
    s->DrawInstance(instance);
    EXPECT_EQ(this->LastFrame(), 1);
    s->DrawExt(5.7f, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(this->LastFrame(), 1);
}

TEST_F(SpriteDrawing, PlainDrawsPlaceTheOriginAtThePosition) {
    CSprite* s = LoadOne(FourFrames());
    ASSERT_NE(s, nullptr);
    renderer.SetDrawAlpha(0.25f);
    s->Draw(-1, 30, 40);
    ASSERT_EQ(renderer.Draws().size(), 1u);
    const DrawRecord& d = renderer.Draws()[0];
    EXPECT_EQ(d.kind, DrawKind::Draw);
    EXPECT_EQ(LastFrame(), 3);
    EXPECT_FLOAT_EQ(d.x, 29.0f);
    EXPECT_FLOAT_EQ(d.y, 38.0f);
    EXPECT_FLOAT_EQ(d.alpha, 0.25f);
    SpriteDrawInstance instance;
    instance.imageIndex = 2.9f;
    instance.x = 10;
    instance.y = 10;
    s->DrawInstanceSimple(instance);
    EXPECT_EQ(renderer.Draws().back().kind, DrawKind::Draw);
    EXPECT_EQ(LastFrame(), 2);
    EXPECT_FLOAT_EQ(renderer.Draws().back().x, 9.0f);
}

TEST_F(SpriteDrawing, CullingStopsOnePixelPastTheRadius) {
    SpriteFields tall;
    tall.width = 10;
    tall.height = 20;
    tall.frames = {0};
    CSprite* s = LoadOne(tall);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->CullRadius(), 23);
    ViewCullState view;
    view.left = 0, view.top = 0, view.right = 100, view.bottom = 100;
    renderer.SetCullState(view);
    const struct {
        const char* name;
        float x;
        bool suspended, perspective, mode3D;
        size_t plain, ext;
    } cases[] = {
        {"at the edge", 123, false, false, false, 1, 1},
        {"one past", 124, false, false, false, 0, 0},
        {"one past, culling suspended", 124, true, false, false, 1, 1},
        {"one past, perspective camera", 124, false, true, false, 1, 1},
        {"one past, 3D mode (extended only)", 124, false, false, true, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewCullState v = view;
        v.cullingSuspended = c.suspended;
        v.perspectiveCamera = c.perspective;
        v.mode3D = c.mode3D;
        renderer.SetCullState(v);
        renderer.ClearDraws();
        s->Draw(0, c.x, 50);
        EXPECT_EQ(renderer.Draws().size(), c.plain);
        renderer.ClearDraws();
        s->DrawExt(0, c.x, 50, 1, 1, 0, 0xFFFFFF, 1);
        EXPECT_EQ(renderer.Draws().size(), c.ext);
    }
    // The extended radius grows with the larger scale's magnitude.
    renderer.SetCullState(view);
    renderer.ClearDraws();
    s->DrawExt(0, 146, 50, -2, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(renderer.Draws().size(), 1u);
}

// The real back end culls against the room area of the current view.
TYPED_TEST(SpriteDrawingOnBackends, SpritesOnePixelPastTheRadiusAreCulled) {
    SpriteFields tall;
    tall.width = 10;
    tall.height = 20;
    tall.frames = {0};
    CSprite* s = this->LoadOne(tall);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->CullRadius(), 23);
    if constexpr (TypeParam::kRecording) {
        ViewCullState view;
        view.left = 0, view.top = 0, view.right = 100, view.bottom = 100;
        this->backend.renderer.SetCullState(view);
    } else {
        Graphics_SetViewAreaRect(1, 1, 99, 99, 0); // whole pixels 0, 0, 100, 100
    }
    s->Draw(0, 123, 50);
    EXPECT_EQ(this->backend.Drawn(), 1u);
    this->backend.Clear();
    s->Draw(0, 124, 50);
    s->Draw(0, 50, -24);
    EXPECT_EQ(this->backend.Drawn(), 0u);
}

TEST_F(SpriteDrawing, GeneralDrawsCullByThePartsRealExtent) {
    SpriteFields s16;
    s16.width = s16.height = 16;
    s16.frames = {0};
    CSprite* s = LoadOne(s16, {Frame(16, 16)});
    ASSERT_NE(s, nullptr);
    ViewCullState view;
    view.left = 0, view.top = 0, view.right = 100, view.bottom = 100;
    renderer.SetCullState(view);
    // The part's real extent decides: each side scaled by its own scale, a
    // negative one reaching back across (x, y).
    const struct {
        const char* what;
        float left, width, height, x, y, xscale, yscale, angle;
        size_t drawn;
    } cases[] = {
        {"mirrored both ways just right of the view", 0, 16, 16, 110, 50, -1, -1, 0, 1},
        {"mirrored both ways far right", 0, 16, 16, 300, 50, -1, -1, 0, 0},
        // 6 x 4 at x scale -10 covers x 134 down to 74: 26 columns in view.
        {"mirrored in x only, reaching back in", 2, 6, 4, 134, 20, -10, 1, 0, 1},
        {"mirrored in y only, reaching back in", 0, 4, 6, 20, 134, 1, -10, 0, 1},
        {"mirrored in x only, wholly right", 2, 6, 4, 200, 20, -10, 1, 0, 0},
        // Unmirrored 6 wide at x -50 scaled 10 would have reached in.
        {"a plain part left of the view", 0, 6, 4, -70, 20, 10, 1, 0, 0},
        {"a plain part reaching in from the left", 0, 6, 4, -50, 20, 10, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        renderer.ClearDraws();
        s->DrawGeneral(0, c.left, 0, c.width, c.height, c.x, c.y, c.xscale, c.yscale, c.angle, 1, 2, 3, 4, 1);
        ASSERT_EQ(renderer.Draws().size(), c.drawn);
        if (c.drawn) {
            EXPECT_EQ(renderer.Draws()[0].kind, DrawKind::General);
            EXPECT_EQ(renderer.Draws()[0].colours[3], 4u);
        }
    }
}

TYPED_TEST(SpriteDrawingOnBackends, StretchingIgnoresTheOrigin) {
    SpriteFields s16;
    s16.width = s16.height = 16;
    s16.originX = s16.originY = 8;
    s16.frames = {0};
    CSprite* s = this->LoadOne(s16, {Frame(16, 16)});
    ASSERT_NE(s, nullptr);
    s->DrawStretched(0, 5, 6, 32, 8, 0xFFFFFF, 1);
    ASSERT_EQ(this->backend.Drawn(), 1u);
    if constexpr (TypeParam::kRecording) {
        const DrawRecord& d = this->backend.renderer.Draws()[0];
        EXPECT_EQ(d.kind, DrawKind::Ext);
        EXPECT_FLOAT_EQ(d.originX, 0.0f);
        EXPECT_FLOAT_EQ(d.originY, 0.0f);
        EXPECT_FLOAT_EQ(d.xscale, 2.0f);
        EXPECT_FLOAT_EQ(d.yscale, 0.5f);
    } else {
        const float x[4] = {5, 37, 37, 5}, y[4] = {6, 6, 14, 14};
        SpriteDrawing_ExpectCorners(this->backend.Vertices(), x, y);
        EXPECT_EQ(this->backend.Vertices()[2].u, 1.0f);
    }
    this->backend.Clear();
    s->DrawStretched(0, 5, 6, 0, 8, 0xFFFFFF, 1);
    EXPECT_EQ(this->backend.Drawn(), 0u);
}

TYPED_TEST(SpriteDrawingOnBackends, SequencesRefuseNegativeFramesExceptForInstances) {
    SpriteFields s = TestFixture::FourFrames();
    s.versioned = true;
    s.version = 2;
    s.sequence = SpriteSequenceFields{0, 0};
    CSprite* sprite = this->LoadOne(s);
    ASSERT_NE(sprite, nullptr);
    sprite->Draw(-1, 10, 10);
    sprite->DrawExt(-1.0f, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(this->backend.Drawn(), 0u);
    SpriteDrawInstance instance;
    instance.imageIndex = -1.0f;
    sprite->DrawInstance(instance);
    ASSERT_EQ(this->backend.Drawn(), 1u);
    EXPECT_EQ(this->LastFrame(), 3);
}

TEST_F(SpriteDrawing, PartsPosAndTiles) {
    CSprite* s = LoadOne(FourFrames());
    ASSERT_NE(s, nullptr);
    s->DrawPart(1, 1, 1, 2, 2, 7, 8, 1, 1, 0xFF, 1);
    ASSERT_EQ(renderer.Draws().size(), 1u);
    EXPECT_EQ(renderer.Draws()[0].kind, DrawKind::Part);
    EXPECT_EQ(LastFrame(), 1);
    s->DrawPos(2, 0, 0, 10, 0, 10, 10, 0, 10, 0xFFFFFF, 1);
    ASSERT_EQ(renderer.Draws().size(), 2u);
    EXPECT_EQ(renderer.Draws()[1].kind, DrawKind::Pos);
    EXPECT_FLOAT_EQ(renderer.Draws()[1].corners[4], 10.0f);
    s->DrawTiled(0, 0, 0, 1, 1, true, false, 0, 0, 100, 100, 0xFFFFFF, 1);
    ASSERT_EQ(renderer.Draws().size(), 3u);
    EXPECT_EQ(renderer.Draws()[2].kind, DrawKind::Tiled);
    EXPECT_TRUE(renderer.Draws()[2].tileX);
    EXPECT_FALSE(renderer.Draws()[2].tileY);
}

TYPED_TEST(SpriteDrawingOnBackends, AFrameWithoutATextureIsLoggedAndSkipped) {
    SpriteFields s = TestFixture::FourFrames();
    s.frames = {0, std::nullopt};
    CSprite* sprite = this->LoadOne(s);
    ASSERT_NE(sprite, nullptr);
    sprite->Draw(1, 0, 0);
    EXPECT_EQ(this->backend.Drawn(), 0u);
    EXPECT_NE(Log().find("Error attempting to draw sprite walker\n"), std::string::npos);
    sprite->Draw(0, 0, 0);
    EXPECT_EQ(this->backend.Drawn(), 1u);
}

class NineSliceDrawing : public SpriteDrawing {
protected:
    CSprite* LoadNine(const NineSliceFields& n) {
        SpriteFields s;
        s.name = "panel";
        s.width = s.height = 16;
        s.frames = {0};
        s.versioned = true;
        s.version = 3;
        s.nineSlice = n;
        return LoadOne(s, {Frame(16, 16)});
    }
    static NineSliceFields Insets(int32_t v) {
        NineSliceFields n;
        n.left = n.top = n.right = n.bottom = v;
        n.enabled = true;
        return n;
    }
    // The distinct x positions of a triangle list, sorted.
    static std::vector<float> Columns(const DrawRecord& d) {
        std::vector<float> xs;
        for (const TriangleVertex& v : d.vertices)
            xs.push_back(v.x);
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
        return xs;
    }
};

TEST_F(NineSliceDrawing, StretchedBordersKeepTheirSize) {
    CSprite* s = LoadNine(Insets(4));
    ASSERT_NE(s, nullptr);
    s->DrawStretched(0, 100, 0, 32, 32, 0xFFFFFF, 1);
    ASSERT_EQ(renderer.Draws().size(), 1u);
    const DrawRecord& d = renderer.Draws()[0];
    EXPECT_EQ(d.kind, DrawKind::Triangles);
    ASSERT_EQ(d.vertices.size(), 54u);
    EXPECT_EQ(Columns(d), (std::vector<float>{100, 104, 128, 132}));
    // Texture columns stay at the source grid: 0, 4, 12, 16 of 16.
    std::vector<float> us;
    for (const TriangleVertex& v : d.vertices)
        us.push_back(v.u);
    std::sort(us.begin(), us.end());
    us.erase(std::unique(us.begin(), us.end()), us.end());
    EXPECT_EQ(us, (std::vector<float>{0.0f, 0.25f, 0.75f, 1.0f}));
    EXPECT_EQ(d.vertices[0].colour, 0xFFFFFFFFu);
}

TEST_F(NineSliceDrawing, TiledCentresRepeatMirrorOrPlaceOneCopyCutAtTheCellsEdge) {
    // Insets 4 of 16: the centre's source is columns 4 to 12 (u 0.25 to
    // 0.75). The centre cell is the fifth, after four stretched cells of one
    // quad each, so its first tile starts at vertex 24.
    struct Case {
        int32_t mode;
        float size;
        size_t vertex;  // a tile's first vertex (its top-left corner)
        float x, u;     // where it lies and what it samples
        float right;    // the rightmost x of the centre's first tile
    };
    const Case cases[] = {
        // One copy at the cell's top-left, cut at its edge: 4 of 8 columns.
        {3, 12, 24, 4, 0.25f, 8},
        // Repeats of 8 columns from the cell's left.
        {1, 40, 30, 12, 0.25f, 12},
        // Every odd column mirrored: it starts from the source's right.
        {2, 40, 30, 12, 0.75f, 12},
        // A mirrored column cut short (4 of 8) keeps the source's right end:
        // it starts at column 12, not at the column 8 of the left end.
        {2, 20, 30, 12, 0.75f, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        NineSliceFields n = Insets(4);
        n.modes[4] = c.mode;
        renderer.ClearDraws();
        CSprite* s = LoadNine(n);
        ASSERT_NE(s, nullptr);
        s->DrawStretched(0, 0, 0, c.size, c.size, 0xFFFFFF, 1);
        ASSERT_EQ(renderer.Draws().size(), 1u);
        const std::vector<TriangleVertex>& v = renderer.Draws()[0].vertices;
        ASSERT_GT(v.size(), c.vertex + 5);
        EXPECT_EQ(v[c.vertex].x, c.x);
        EXPECT_EQ(v[c.vertex].u, c.u);
        float right = 0;
        for (size_t i = 24; i < 30; ++i)
            right = std::max(right, v[i].x);
        EXPECT_EQ(right, c.right);
    }
}

TEST_F(NineSliceDrawing, TargetsSmallerThanTheBordersGrowToThem) {
    CSprite* s = LoadNine(Insets(4));
    ASSERT_NE(s, nullptr);
    s->DrawStretched(0, 0, 0, 2, 2, 0xFFFFFF, 1);
    ASSERT_EQ(renderer.Draws().size(), 1u);
    EXPECT_EQ(Columns(renderer.Draws()[0]), (std::vector<float>{0, 4, 8}));
}

TEST_F(NineSliceDrawing, OtherDrawsAreRefused) {
    CSprite* s = LoadNine(Insets(4));
    ASSERT_NE(s, nullptr);
    EXPECT_THROW(s->DrawPart(0, 0, 0, 4, 4, 0, 0, 1, 1, 0xFFFFFF, 1), KXQVLException);
    EXPECT_THROW(s->DrawGeneral(0, 0, 0, 4, 4, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1), KXQVLException);
    EXPECT_TRUE(renderer.Draws().empty());
}

TEST_F(NineSliceDrawing, LoadedSettingsAreTheSpritesCollectedObject) {
    CSprite* s = LoadNine(Insets(4));
    ASSERT_NE(s, nullptr);
    CNineSliceData* nine = s->NineSlice();
    ASSERT_NE(nine, nullptr);
    EXPECT_EQ(nine->objectKind, 20);
    EXPECT_STREQ(nine->className, "NineSlice");
    ASSERT_NE(s->GCProxy(), nullptr);
    GC_CollectAll();
    GC_CollectAll();
    ASSERT_EQ(s->NineSlice(), nine);
    ASSERT_EQ(g_GCObjectTable.At(nine->tableIndex), nine);
    // A property write reaches the drawing: wider left inset, same draw.
    RValue left;
    left.flags = 0;
    left.kind = static_cast<uint32_t>(RValueKind::Real);
    left.real = 6;
    NineSlice_SetLeft(nine, &left, kVariableNoIndex);
    s->DrawStretched(0, 100, 0, 32, 32, 0xFFFFFF, 1);
    ASSERT_EQ(renderer.Draws().size(), 1u);
    EXPECT_EQ(Columns(renderer.Draws()[0]), (std::vector<float>{100, 106, 128, 132}));
}

TEST_F(NineSliceDrawing, TiledGeometryIsBuiltOncePerKey) {
    NineSliceFields n = Insets(4);
    n.modes[4] = 1; // centre repeats
    CSprite* s = LoadNine(n);
    ASSERT_NE(s, nullptr);
    CNineSliceData* nine = s->NineSlice();
    s->DrawStretched(0, 0, 0, 40, 40, 0xFFFFFF, 1);
    s->DrawStretched(0, 0, 0, 40, 40, 0xFFFFFF, 1);
    EXPECT_EQ(nine->cache.builds, 1);
    ASSERT_EQ(renderer.Draws().size(), 2u);
    // 8 stretched cells, and a 32 x 32 centre of 8 x 8 tiles: 4 x 4 tiles.
    EXPECT_EQ(renderer.Draws()[0].vertices.size(), size_t(8 + 16) * 6);
    nine->enabled = true; // the flag does not dirty the cache
    s->DrawStretched(0, 0, 0, 40, 40, 0xFFFFFF, 1);
    EXPECT_EQ(nine->cache.builds, 1);
    nine->SetInset(0, 2);
    s->DrawStretched(0, 0, 0, 40, 40, 0xFFFFFF, 1);
    EXPECT_EQ(nine->cache.builds, 2);
    s->DrawStretched(0, 0, 0, 48, 40, 0xFFFFFF, 1);
    EXPECT_EQ(nine->cache.builds, 3);
    // Hidden centre: only the eight border cells.
    nine->SetTileMode(4, 4);
    renderer.ClearDraws();
    s->DrawStretched(0, 0, 0, 48, 40, 0xFFFFFF, 1);
    EXPECT_EQ(renderer.Draws()[0].vertices.size(), size_t(8) * 6);
}

} // namespace
