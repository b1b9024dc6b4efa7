// The sprite and surface drawing built-ins,
// over sprites of a data file drawn into the recording renderer.
#include "SpriteSupport.h"
#include "render/BuiltinRows.h"

#include "assets/builtins/ResourceTestSupport.h"
#include "core/code/BuiltinRegistry.h"
#include "core/services/Instance.h"
#include "platform/Skeleton.h"
#include "render/builtins/GraphicsRegistration.h"
#include "render/builtins/SpriteDrawBuiltins.h"
#include "render/builtins/SurfaceBuiltins.h"
#include "render/draw/DrawPrimitives.h"
#include "world/room/RoomRun.h"

#include <string>
#include <utility>

namespace {

using namespace spritetest;
using restest::R;

std::vector<std::pair<std::string, int>> SprBi_Rows() {
    return BuiltinRows_Of(GraphicsBuiltins_RegisterSpriteDraw);
}

TEST(SpriteDrawBuiltinRows, AreNamedAndCountedInOrder) {
    const std::vector<std::pair<std::string, int>> expected = {
        {"draw_sprite", 4},           {"draw_sprite_ext", 9},
        {"draw_sprite_general", 16},  {"draw_sprite_part", 8},
        {"draw_sprite_part_ext", 12}, {"draw_sprite_stretched", 6},
        {"draw_sprite_stretched_ext", 8}, {"draw_sprite_tiled", 4},
        {"draw_sprite_tiled_ext", 8}, {"draw_sprite_pos", 11},
        {"draw_self", 0},             {"draw_surface", 3},
        {"draw_surface_ext", 8},      {"draw_surface_general", 15},
        {"draw_surface_part", 7},     {"draw_surface_part_ext", 11},
        {"draw_surface_stretched", 5}, {"draw_surface_stretched_ext", 7},
        {"draw_surface_tiled", 3},    {"draw_surface_tiled_ext", 7},
    };
    EXPECT_EQ(SprBi_Rows(), expected);
}

// 0 a bitmap sprite of four frames (frame f at page x 4 f), 1 a vector
// sprite, 2 a skeleton sprite.
class SpriteDrawBuiltins : public SpriteFixture {
protected:
    void SetUp() override {
        SpriteFixture::SetUp();
        SpriteFields bitmap;
        bitmap.width = bitmap.height = 4;
        bitmap.frames = {0, 1, 2, 3};
        SpriteFields vector;
        vector.versioned = true;
        vector.kind = 1;
        vector.vectorEntries = {0, 1};
        vector.vectorWords = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        SpriteFields skeleton;
        skeleton.versioned = true;
        skeleton.kind = 2;
        skeleton.skeleton.textures = {{1, 2, 3}};
        ASSERT_TRUE(LoadSprites({bitmap, vector, skeleton}, true,
                                {Frame(4, 4, 0), Frame(4, 4, 4), Frame(4, 4, 8), Frame(4, 4, 12)}))
            << DataFile_LastError();
        Code_Function_Free();
        GraphicsBuiltins_RegisterSpriteDraw();
        backend.Clear();
    }
    void TearDown() override {
        Room_SetCurrent(nullptr);
        Code_Function_Free();
        SpriteFixture::TearDown();
    }
    static BuiltinRoutine Routine(const char* name) {
        int number = -1;
        EXPECT_TRUE(Code_Function_Find(name, &number)) << name;
        BuiltinRoutine routine = nullptr;
        Code_Function_GetArguments(number, nullptr, &routine, nullptr);
        return routine;
    }
    // Runs the built-in as self; the message it raised, "" when none.
    static std::string Run(const char* name, std::vector<RValue> args, CInstance* self = nullptr) {
        try {
            RValue r = misctest::Invoke(Routine(name), name, std::move(args), self);
            r.Free();
        } catch (const KXQVLException& e) {
            return e.Message();
        }
        return "";
    }
    // Source x of the last draw over 4: the frame drawn, -1 for none.
    int LastFrame() const {
        const int x = backend.LastSourceX();
        return x < 0 ? -1 : x / 4;
    }
    static std::vector<RValue> Reals(std::initializer_list<double> values) {
        std::vector<RValue> out;
        for (double v : values) out.push_back(R(v));
        return out;
    }
};

TEST_F(SpriteDrawBuiltins, NegativeSubimageFollowsTheInstanceButPosCountsFromTheEnd) {
    CInstance self(-1);
    self.imageIndex = 2.7f;
    const struct {
        const char* name;
        std::vector<RValue> args;
        int frame;
    } cases[] = {
        {"draw_sprite", Reals({0, -1, 10, 10}), 2},
        {"draw_sprite", Reals({0, 5, 10, 10}), 1}, // wrapped by the frame count
        {"draw_sprite_ext", Reals({0, -1, 10, 10, 1, 1, 0, 0xFFFFFF, 1}), 2},
        {"draw_sprite_stretched", Reals({0, -1, 0, 0, 8, 8}), 2},
        {"draw_sprite_part", Reals({0, -3, 0, 0, 2, 2, 5, 5}), 2},
        {"draw_sprite_pos", Reals({0, -1, 0, 0, 4, 0, 4, 4, 0, 4, 1}), 3},
        {"draw_sprite_pos", Reals({0, 1, 0, 0, 4, 0, 4, 4, 0, 4, 1}), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.Clear();
        EXPECT_EQ(Run(c.name, c.args, &self), "");
        EXPECT_EQ(backend.Drawn(), 1u);
        EXPECT_EQ(LastFrame(), c.frame);
    }
}

TEST_F(SpriteDrawBuiltins, VectorSkeletonAndMissingSpritesAreRefusedBeforeDrawing) {
    const struct {
        const char* name;
        int argc;
    } rows[] = {{"draw_sprite_general", 16}, {"draw_sprite_part", 8}, {"draw_sprite_part_ext", 12},
                {"draw_sprite_pos", 11}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<RValue> args(size_t(row.argc), R(1));
        args[0] = R(1);
        EXPECT_EQ(Run(row.name, args), std::string(row.name) + ": not supported for vector sprites");
        args[0] = R(2);
        EXPECT_EQ(Run(row.name, args), std::string(row.name) + ": not supported for skeleton based sprites");
        args[0] = R(9);
        EXPECT_EQ(Run(row.name, args), "Trying to draw non-existing sprite.");
        EXPECT_EQ(backend.Drawn(), 0u);
    }
    EXPECT_EQ(Run("draw_sprite", Reals({-1, 0, 0, 0})), "Trying to draw non-existing sprite.");
    EXPECT_EQ(Run("draw_sprite_stretched_ext", Reals({3, 0, 0, 0, 1, 1, 0, 1})), "Trying to draw non-existing sprite.");
    EXPECT_EQ(backend.Drawn(), 0u);
}

TEST_F(SpriteDrawBuiltins, TiledDrawingNeedsARunningRoomAndCoversIt) {
    // Outside a room nothing is read: not even a missing sprite is an error.
    EXPECT_EQ(Run("draw_sprite_tiled", Reals({99, 0, 0, 0})), "");
    EXPECT_EQ(Run("draw_surface_tiled", Reals({99, 0, 0})), "");
    EXPECT_EQ(backend.Drawn(), 0u);
    RoomModel room;
    room.width = 300;
    room.height = 200;
    Room_SetCurrent(&room);
    EXPECT_EQ(Run("draw_sprite_tiled", Reals({99, 0, 0, 0})), "Trying to draw non-existing sprite.");
    EXPECT_EQ(Run("draw_sprite_tiled_ext", Reals({0, 1, 3, 4, 2, 2, 0x00FF00, 0.5})), "");
    ASSERT_EQ(renderer.Draws().size(), 1u);
    const DrawRecord& d = renderer.Draws().back();
    EXPECT_TRUE(d.tileX);
    EXPECT_TRUE(d.tileY);
    EXPECT_EQ(d.xscale, 2.0f);
    EXPECT_FLOAT_EQ(d.alpha, 0.5f);
    EXPECT_EQ(LastFrame(), 1);
    Room_SetCurrent(nullptr);
}

TEST_F(SpriteDrawBuiltins, AnImageIndexJustBelowAFrameAndAColourWithHighBits) {
    CInstance self(-1);
    self.imageIndex = 3.9f;
    EXPECT_EQ(Run("draw_sprite", Reals({0, -1, 5, 6}), &self), "");
    EXPECT_EQ(LastFrame(), 3);
    // The bits above the colour's low 24 take no part, not even as alpha.
    EXPECT_EQ(Run("draw_sprite_ext", Reals({0, 1, 5, 6, 2, 3, 0, double(0xAB00FF00u), 0.25}), &self), "");
    ASSERT_FALSE(renderer.Draws().empty());
    EXPECT_EQ(renderer.Draws().back().colours[0] & 0xFFFFFFu, 0x00FF00u);
    EXPECT_FLOAT_EQ(renderer.Draws().back().alpha, 0.25f);
    EXPECT_EQ(LastFrame(), 1);
}

TEST_F(SpriteDrawBuiltins, DrawSelfUsesTheInstanceImage) {
    CInstance self(-1);
    self.spriteIndex = 0;
    self.imageIndex = 2.5f;
    self.x = 40;
    self.y = 50;
    self.imageXScale = 2;
    self.imageAngle = 90;
    self.imageBlend = 0x0000FF;
    self.imageAlpha = 0.5f;
    EXPECT_EQ(Run("draw_self", {}, &self), "");
    ASSERT_EQ(backend.Drawn(), 1u);
    const DrawRecord& d = renderer.Draws().back();
    EXPECT_EQ(LastFrame(), 2);
    EXPECT_EQ(d.x, 40.0f);
    EXPECT_EQ(d.y, 50.0f);
    EXPECT_EQ(d.xscale, 2.0f);
    EXPECT_FLOAT_EQ(d.alpha, 0.5f);
    EXPECT_EQ(Skeleton_CurrentInstance, nullptr); // cleared after the draw
    self.spriteIndex = 17;
    EXPECT_EQ(Run("draw_self", {}, &self), "Trying to draw non-existing sprite.");
    EXPECT_EQ(Skeleton_CurrentInstance, nullptr);
}

// Texture values and coordinates of sprite frames on the real texture
// table: a 16 x 16 page holding a trimmed frame and three plain ones.
class SpriteTextureBuiltins : public SpriteFixtureOn<GpuBackend> {
protected:
    void SetUp() override {
        SpriteFixtureOn<GpuBackend>::SetUp();
        PageEntryFields trimmed;
        // Scaled on the page: 2 pixels wide there, 3 placed in the frame.
        trimmed.sourceX = 4, trimmed.sourceY = 2, trimmed.sourceWidth = 2, trimmed.sourceHeight = 2;
        trimmed.targetX = 1, trimmed.targetY = 1, trimmed.targetWidth = 3, trimmed.targetHeight = 2;
        trimmed.frameWidth = 6, trimmed.frameHeight = 4;
        SpriteFields bitmap;
        bitmap.width = 6;
        bitmap.height = 4;
        bitmap.frames = {0, 1, 2};
        SpriteFields skeleton;
        skeleton.versioned = true;
        skeleton.kind = 2;
        skeleton.skeleton.textures = {{1, 2, 3}};
        ASSERT_TRUE(LoadSprites({bitmap, skeleton}, true, {trimmed, Frame(4, 4, 8), Frame(4, 4, 12)}))
            << DataFile_LastError();
        Code_Function_Free();
        GraphicsBuiltins_RegisterSurfaces();
    }
    void TearDown() override {
        Code_Function_Free();
        SpriteFixtureOn<GpuBackend>::TearDown();
    }
    static RValue Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr) {
        int number = -1;
        EXPECT_TRUE(Code_Function_Find(name, &number)) << name;
        BuiltinRoutine routine = nullptr;
        Code_Function_GetArguments(number, nullptr, &routine, nullptr);
        return misctest::Invoke(routine, name, std::move(args), self);
    }
    static BuiltinRoutine Routine(const char* name) {
        int number = -1;
        EXPECT_TRUE(Code_Function_Find(name, &number)) << name;
        BuiltinRoutine routine = nullptr;
        Code_Function_GetArguments(number, nullptr, &routine, nullptr);
        return routine;
    }
    static std::vector<double> UVs(const char* name, std::vector<RValue> args, CInstance* self = nullptr) {
        RValue r = Call(name, std::move(args), self);
        std::vector<double> out = restest::Reals(r);
        r.Free();
        return out;
    }
};

TEST_F(SpriteTextureBuiltins, UVsOfPageEntriesAndTheirFrames) {
    // Frame 0 is trimmed: placed at (1, 1) inside its 6 x 4 frame.
    // The right u spans the placed width; the x scale is the page's width
    // over the frame's.
    const std::vector<double> trimmed = {4.0 / 16, 2.0 / 16, 7.0 / 16, 4.0 / 16, 1, 1, 2.0 / 6, 0.5};
    const std::vector<double> frame1 = {8.0 / 16, 0, 12.0 / 16, 4.0 / 16, 0, 0, 1, 1};
    CInstance self(-1);
    self.imageIndex = 0.0f;
    EXPECT_EQ(UVs("sprite_get_uvs", {R(0), R(-1)}, &self), trimmed);
    EXPECT_EQ(UVs("sprite_get_uvs", {R(0), R(7)}, &self), frame1); // 7 wraps to 1 of 3
    EXPECT_EQ(UVs("sprite_get_uvs", {R(0), R(-2)}), trimmed);     // floor of image_index 0
    self.imageIndex = 1.6f;
    EXPECT_EQ(UVs("sprite_get_uvs", {R(0), R(-1)}, &self), frame1);

    // The texture value of a frame is its page entry, whose UVs are the same.
    RValue texture = Call("sprite_get_texture", {R(0), R(1)});
    ASSERT_EQ(texture.Kind(), RValueKind::Pointer);
    EXPECT_EQ(texture.ptr, Sprite_Get(0)->Entry(1));
    EXPECT_EQ(UVs("texture_get_uvs", {texture}), frame1);
    EXPECT_EQ(restest::Num(Routine("texture_get_width"), {texture}), 1.0);

    EXPECT_EQ(misctest::Raised(Routine("sprite_get_uvs"), "sprite_get_uvs", {R(1), R(0)}),
              "sprite_get_uvs: not supported for vector sprites");
    EXPECT_EQ(misctest::Raised(Routine("sprite_get_texture"), "sprite_get_texture", {R(1), R(0)}),
              "sprite_get_texture: not supported for skeleton based sprites");
    EXPECT_EQ(misctest::Raised(Routine("sprite_get_texture"), "sprite_get_texture", {R(5), R(0)}),
              "Trying to get texture from non-existing sprite.");
    EXPECT_EQ(misctest::Raised(Routine("font_get_uvs"), "font_get_uvs", {R(3), R(0)}),
              "trying to get texture from non-existing font");
}

// A free-form primitive given a frame's page entry maps its 0..1 texture
// coordinates as that frame's UVs span the page: (placed width * u +
// source x) / page width, likewise v.
TEST_F(SpriteTextureBuiltins, PrimitivesGivenAPageEntryMapTheirCoordinatesOntoThePage) {
    const TexturePageEntry* entry = Sprite_Get(0)->Entry(0);
    ASSERT_TRUE(Graphics_PrimitiveBegin(PR_TRIANGLELIST, reinterpret_cast<intptr_t>(entry)));
    // Two triangles, as the observer of the batch reads whole quads.
    for (int k = 0; k < 2; ++k) {
        Graphics_PrimitiveVertexTexture(0, 0, 0, 0);
        Graphics_PrimitiveVertexTexture(1, 0, 1, 0);
        Graphics_PrimitiveVertexTextureColour(0, 1, 0.5f, 1, 0xFFFFFF, 1);
    }
    backend.Clear();
    Graphics_PrimitiveEnd();
    const std::vector<TriangleVertex>& v = backend.Vertices();
    ASSERT_EQ(v.size(), 6u);
    const float expected[3][2] = {{4.0f / 16, 2.0f / 16}, {7.0f / 16, 2.0f / 16}, {5.5f / 16, 4.0f / 16}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(v[size_t(i)].u, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(v[size_t(i)].v, expected[i][1]) << i;
    }
}

} // namespace
