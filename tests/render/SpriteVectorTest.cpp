#include "SpriteSupport.h"

#include "assets/sprite/VectorData.h"
#include "core/services/ShellServices.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <bit>

namespace {

using namespace spritetest;

struct VectorOptions {
    uint32_t triangleIndex = 2;
    uint32_t characterIndex = 0;
    uint32_t subshapes = 1;
    std::vector<uint8_t> maskBlock;                                // none: no masks
    std::vector<std::pair<uint32_t, uint32_t>> objects = {{1, 0}}; // frame 0: (depth, clip depth)
};

// Version 8: a shape (solid and gradient fill, one line colour, one
// triangle of fill and of line) and a bitmap character; two frames over
// 0..200 x 0..400 shape units (10 x 20 pixels).
std::vector<uint32_t> VectorWords(const VectorOptions& o = {}) {
    Words d;
    d.U(0x80000000u).U(8);
    d.U(2);
    d.U(1).U(10).U(0).U(0).U(0).U(0).U(o.subshapes);
    d.U(2).U(1).U(1);
    d.U(1).U(0xFF00FF00u);
    d.U(2).U(0).U(uint32_t(-1)).Matrix(1, 1).U(0).U(2).U(0).U(0xFF000000u).U(255).U(0xFFFFFFFFu);
    d.U(0xFF0000FFu);
    d.U(0).U(0).U(0).U(3).U(0).U(1).U(3).U(1).U(0).U(0).U(0).U(0);
    d.F(0).F(0).F(100).F(0).F(0).F(100);
    d.U(0).U(1).U(o.triangleIndex);
    d.F(0).F(0).F(10).F(0).F(0).F(10);
    d.U(0).U(1).U(2);
    d.U(2).U(20).U(3).U(4).U(4).U(0);
    const uint32_t masks = o.maskBlock.empty() ? 0 : 1;
    d.U(0).U(2).F(0).F(200).F(0).F(400).U(masks).U(3).U(2);
    d.U(uint32_t(o.objects.size())).F(0).F(100).F(0).F(100);
    for (const auto& [depth, clip] : o.objects) {
        d.U(1).U(o.characterIndex).U(depth).U(clip).U(256).U(256).U(256).U(256).U(0).U(0).U(0).U(0);
        d.F(0).F(1).F(2).F(3).Matrix(1, 1).U(0);
    }
    d.U(0).F(0).F(40).F(0).F(60);
    if (masks) {
        d.U(uint32_t(o.maskBlock.size()));
        std::vector<uint8_t> padded = o.maskBlock;
        padded.resize((padded.size() + 3) & ~size_t(3));
        for (size_t i = 0; i < padded.size(); i += 4)
            d.U(uint32_t(padded[i]) | uint32_t(padded[i + 1]) << 8 | uint32_t(padded[i + 2]) << 16 |
                uint32_t(padded[i + 3]) << 24);
    }
    return d.w;
}

SpriteFields VectorSprite(const VectorOptions& o = {}) {
    SpriteFields s;
    s.name = "vec";
    s.versioned = true;
    s.kind = 1;
    s.width = 50;
    s.height = 60;
    s.bboxLeft = 1, s.bboxTop = 2, s.bboxRight = 3, s.bboxBottom = 4;
    s.originX = 5;
    s.originY = 6;
    s.vectorEntries = {0};
    s.vectorWords = VectorWords(o);
    return s;
}

class VectorSprites : public SpriteFixture {};

TEST_F(VectorSprites, RecordsReadTheirCharactersAndTimeline) {
    ASSERT_TRUE(LoadSprites({VectorSprite()})) << DataFile_LastError();
    const CSprite* s = Sprite_Get(0);
    EXPECT_EQ(s->Kind(), kSpriteVector);
    EXPECT_EQ(s->FrameCount(), 2);
    EXPECT_EQ(s->Width(), 10);
    EXPECT_EQ(s->Height(), 20);
    // Not precise: the record's box and origin stay.
    EXPECT_EQ(s->BoundingBox().right, 3);
    EXPECT_EQ(s->OriginX(), 5);
    const VectorData* v = s->Vector();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->version, 8);
    ASSERT_EQ(v->characters.size(), 2u);
    const VectorSubshape& shape = v->characters[0].subshapes[0];
    EXPECT_EQ(shape.fills[0]->colour, 0xFF00FF00u);
    EXPECT_EQ(shape.geometry[0].fillTriangles, (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(v->characters[1].entryIndex, 0);
    ASSERT_EQ(v->timeline.frames.size(), 2u);
    EXPECT_FLOAT_EQ(v->timeline.frames[0].objects[0].bounds[1], 0.05f);
    // The gradient got its 256 x 1 texture.
    int32_t w = 0, h = 0;
    ASSERT_TRUE(renderer.TextureSize(shape.fills[1]->gradientTexture, &w, &h));
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 1);
    // Frame bounds in pixels; out of range gives an empty box.
    const SpriteRect f1 = s->GetFrameBoundingBox(1);
    EXPECT_EQ(f1.right, 2);
    EXPECT_EQ(f1.bottom, 3);
    EXPECT_EQ(s->GetFrameBoundingBox(2).right, 0);
    EXPECT_EQ(s->GetTexture(0).kind, SpriteTexture::Kind::None);
}

TEST_F(VectorSprites, PreciseRecordsTakeTheTimelineBoxAndTheirMasks) {
    VectorOptions o;
    o.maskBlock = {0x81, 0x02, 0x80}; // 2 solid, 3 empty, 1 solid
    SpriteFields f = VectorSprite(o);
    f.collisionKind = 1;
    ASSERT_TRUE(LoadSprites({f})) << DataFile_LastError();
    const CSprite* s = Sprite_Get(0);
    EXPECT_EQ(s->Width(), 3);
    EXPECT_EQ(s->Height(), 2);
    EXPECT_EQ(s->BoundingBox().right, 10);
    EXPECT_EQ(s->BoundingBox().bottom, 20);
    EXPECT_EQ(s->OriginX(), 5);
    ASSERT_TRUE(s->MasksBuilt());
    EXPECT_EQ(s->Mask(0)->bytes, (std::vector<uint8_t>{1, 1, 0, 0, 0, 1}));
    // Farthest box corner from (5, 6): (10, 20) or (0, 20): sqrt(25 + 196) = 14.87.
    EXPECT_EQ(s->CullRadius(), 14);
}

TEST_F(VectorSprites, GradientColoursBlendInIntegers) {
    VectorFill g;
    g.kind = VectorFill::Gradient;
    g.records = {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}};
    EXPECT_EQ(Vector_GradientColour(g, 128), 0xFE7F7F7Fu); // t = 128 of 256
    EXPECT_EQ(Vector_GradientColour(g, -5), 0xFF000000u);
    EXPECT_EQ(Vector_GradientColour(g, 999), 0xFFFFFFFFu);
    g.records = {{100, 0x11u}, {200, 0x22u}};
    EXPECT_EQ(Vector_GradientColour(g, 50), 0x11u);
    EXPECT_EQ(Vector_GradientColour(VectorFill{}, 3), 0u);
}

TEST_F(VectorSprites, CorruptVectorDataIsRefused) {
    const struct {
        const char* name;
        VectorOptions options;
    } cases[] = {
        {"triangle index past its points", {3, 0, 1, {}}},
        {"object names no character", {2, 7, 1, {}}},
        {"subshape count past the data", {2, 0, 0x10000000, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(LoadSprites({VectorSprite(c.options)}));
        EXPECT_NE(DataFile_LastError().find("vector"), std::string::npos) << DataFile_LastError();
    }
    // Cut short: the words end inside the timeline.
    SpriteFields cut = VectorSprite();
    cut.vectorWords.resize(cut.vectorWords.size() - 20);
    EXPECT_FALSE(LoadSprites({cut}));
}

TEST_F(VectorSprites, FramesBecomeColouredTrianglesThroughTheSpriteMatrix) {
    ASSERT_TRUE(LoadSprites({VectorSprite()})) << DataFile_LastError();
    CSprite* s = Sprite_Get(0);
    renderer.ClearDraws();
    s->Draw(0, 100, 50); // origin (5, 6)
    ASSERT_EQ(renderer.Draws().size(), 1u);
    const DrawRecord& d = renderer.Draws()[0];
    ASSERT_EQ(d.kind, DrawKind::ColouredTriangles);
    ASSERT_EQ(d.vertices.size(), 6u); // the fill triangle, then the line triangle
    // Shape point (100, 0) is 5 pixels right of shape (0, 0), which sits at -origin.
    EXPECT_FLOAT_EQ(d.vertices[0].x, 95.0f);
    EXPECT_FLOAT_EQ(d.vertices[0].y, 44.0f);
    EXPECT_FLOAT_EQ(d.vertices[1].x, 100.0f);
    EXPECT_FLOAT_EQ(d.vertices[2].y, 49.0f);
    // Green fill and blue line through white at alpha 1: 255 x 255 >> 8 = 254.
    EXPECT_EQ(d.vertices[0].colour, 0xFE00FE00u);
    EXPECT_EQ(d.vertices[3].colour, 0xFEFE0000u);
    // Doubled and turned a quarter counter-clockwise: (100, 0) is (0, -6)
    // from the origin, twice that is (0, -12), turned it points left.
    renderer.ClearDraws();
    s->DrawExt(0, 0, 0, 2, 2, 90, 0xFFFFFF, 1);
    const TriangleVertex& v = renderer.Draws()[0].vertices[1];
    EXPECT_NEAR(v.x, -12.0f, 1e-4);
    EXPECT_NEAR(v.y, 0.0f, 1e-4);
}

TEST_F(VectorSprites, ClipLayersMaskTheObjectsUpToTheirDepth) {
    VectorOptions o;
    o.objects = {{1, 5}, {3, 0}, {6, 0}};
    ASSERT_TRUE(LoadSprites({VectorSprite(o)})) << DataFile_LastError();
    renderer.ClearDraws();
    Sprite_Get(0)->Draw(0, 0, 0);
    std::vector<DrawKind> kinds;
    for (const DrawRecord& d : renderer.Draws())
        kinds.push_back(d.kind);
    using K = DrawKind;
    ASSERT_EQ(kinds, (std::vector<K>{K::Stencil, K::ColouredTriangles, K::Stencil, K::ColouredTriangles,
                                     K::Stencil, K::ColouredTriangles, K::Stencil, K::Stencil,
                                     K::ColouredTriangles, K::Stencil}));
    const auto& d = renderer.Draws();
    // The clip writes only the stencil, counting up.
    EXPECT_TRUE(d[1].stencil.enable);
    EXPECT_EQ(d[1].stencil.passOperation, 7);
    EXPECT_FALSE(d[1].stencil.colourWrite);
    // Depth 3 is drawn where the stencil equals 1.
    EXPECT_EQ(d[3].stencil.function, 3);
    EXPECT_EQ(d[3].stencil.reference, 1);
    EXPECT_TRUE(d[3].stencil.colourWrite);
    // Depth 6 closes the clip (drawn again counting down) and is drawn unmasked.
    EXPECT_EQ(d[5].stencil.passOperation, 8);
    EXPECT_FALSE(d[8].stencil.enable);
    // The state is restored at the end.
    EXPECT_TRUE(renderer.Stencil() == StencilState{});
}

TEST_F(VectorSprites, TilingOneAxisDrawsOneRow) {
    ASSERT_TRUE(LoadSprites({VectorSprite()})) << DataFile_LastError();
    renderer.ClearDraws();
    // 10 pixels wide: an area 30 wide takes ceil(30 / 10) + 1 columns.
    Sprite_Get(0)->DrawTiled(0, 3, 7, 1, 1, true, false, 0, 0, 30, 30, 0xFFFFFF, 1);
    ASSERT_EQ(renderer.Draws().size(), 4u);
    for (const DrawRecord& d : renderer.Draws())
        EXPECT_FLOAT_EQ(d.vertices[1].y, 7.0f - 6.0f); // every tile at y
}

TEST_F(VectorSprites, VectorFilesAreAddedAsVectorSprites) {
    char pattern[] = "/tmp/runner-vector-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::string previousData = Platform_GetDataDirectory();
    std::filesystem::current_path(dir);
    Platform_SetDataDirectory((dir + "/").c_str());
    VectorOptions o;
    o.maskBlock = {0x85};
    const std::vector<uint32_t> words = VectorWords(o);
    std::ofstream("shape.KXS", std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), std::streamsize(words.size() * 4));
    std::ofstream("cut.kxs", std::ios::binary).write(reinterpret_cast<const char*>(words.data()), 40);
    const int index = Sprite_Add("shape.KXS", 1, false, false, false, true, 2, 3);
    const int cut = Sprite_Add("cut.kxs", 1, false, false, false, true, 0, 0);
    std::filesystem::current_path(previous);
    Platform_SetDataDirectory(previousData.c_str());
    std::filesystem::remove_all(dir);
    ASSERT_EQ(index, 0);
    const CSprite* s = Sprite_Get(index);
    EXPECT_EQ(s->Kind(), kSpriteVector);
    EXPECT_EQ(s->FrameCount(), 2);
    // Not from a record: masks make it precise, and the box and origin come from the file.
    EXPECT_TRUE(s->Precise());
    EXPECT_EQ(s->BoundingBox().right, 10);
    EXPECT_EQ(s->OriginX(), 2);
    EXPECT_EQ(s->BoundingBoxMode(), 0);
    EXPECT_EQ(cut, -1);
    EXPECT_EQ(Sprite_Count(), 1);
}

} // namespace
