#include "SpriteSupport.h"

#include "assets/sprite/VectorData.h"

#include <bit>

namespace {

using namespace spritetest;

struct Words {
    std::vector<uint32_t> w;
    Words& U(uint32_t v) {
        w.push_back(v);
        return *this;
    }
    Words& F(float v) { return U(std::bit_cast<uint32_t>(v)); }
    Words& Matrix() { return F(1).F(0).F(0).F(0).F(1).F(0).U(0).U(0); }
};

struct VectorOptions {
    uint32_t triangleIndex = 2;
    uint32_t characterIndex = 0;
    uint32_t subshapes = 1;
    std::vector<uint8_t> maskBlock; // none: no masks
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
    d.U(2).U(0).U(uint32_t(-1)).Matrix().U(0).U(2).U(0).U(0xFF000000u).U(255).U(0xFFFFFFFFu);
    d.U(0xFF0000FFu);
    d.U(0).U(0).U(0).U(3).U(0).U(1).U(3).U(1).U(0).U(0).U(0).U(0);
    d.F(0).F(0).F(100).F(0).F(0).F(100);
    d.U(0).U(1).U(o.triangleIndex);
    d.F(0).F(0).F(10).F(0).F(0).F(10);
    d.U(0).U(1).U(2);
    d.U(2).U(20).U(3).U(4).U(4).U(0);
    const uint32_t masks = o.maskBlock.empty() ? 0 : 1;
    d.U(0).U(2).F(0).F(200).F(0).F(400).U(masks).U(3).U(2);
    d.U(1).F(0).F(100).F(0).F(100);
    d.U(1).U(o.characterIndex).U(1).U(0).U(256).U(256).U(256).U(256).U(0).U(0).U(0).U(0);
    d.F(0).F(1).F(2).F(3).Matrix().U(0);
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

} // namespace
