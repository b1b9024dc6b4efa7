// Skeleton sprites of built data files on the GPU back end of a null
// device: loading the record's forms, drawing into the vertex batch (blend
// modes, colours, clipping), attachments made from sprite frames and the
// page textures' lifetime.
#include "SkeletonSpriteFixture.h"

#include "ShaderWriter.h"
#include "assets/datafile/ChunkReaders.h"
#include "core/services/ShellServices.h"
#include "core/value/ValueConversion.h"
#include "data/containers/DsList.h"
#include "data/containers/DsNative.h"
#include "render/SpriteSupport.h"
#include "render/gpu/RenderStates.h"
#include "render/shader/ShaderPrograms.h"
#include "render/shader/Shaders.h"
#include "skeleton/SkeletonInstall.h"
#include "world/room/RoomRun.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

using namespace skelglue;
using namespace spritetest;

// Tests build a data file in memory from record fields, load it, fetch the skeleton sprite by
// index and compare what it submits for drawing with expected numbers. An observer on the vertex
// builder copies each submitted batch, with its texture, render states and vertices, into one of
// these structs, and the tests read that list after a draw. Vertices reach the observer on a
// submit, so a draw is bracketed by two of them: one to push out older work, one to push out its
// own. The skeleton runtime, the blend mode switch, the frame rate, the draw depth and the current
// shader are global, so tests and teardown put them back for whatever runs next.
struct SkeletonDraw_Batch {
    GR_Texture* texture;
    StateCacheValues states;
    std::vector<TriangleVertex> vertices;
};

// Installs the skeleton runtime and the batch observer around each test, and holds the helpers
// that write records, find the loaded sprite and collect what a draw submits.
class SkeletonSprites : public SpriteFixtureOn<GpuBackend> {
protected:
    // The base set-up goes first, and the runtime is installed before a test loads a file, because
    // a skeleton record loaded without the runtime leaves its sprite without a skeleton.
    void SetUp() override {
        SpriteFixtureOn<GpuBackend>::SetUp();
        Skeleton_Install();
        VertexBuilder_SetObserver(
            [](const BatchObservation& b, void* user) {
                // The observer captures nothing, so the list arrives through the user pointer,
                // which is the address of the test object's own member.
                auto* batches = static_cast<std::vector<SkeletonDraw_Batch>*>(user);
                SkeletonDraw_Batch batch{b.texture, b.states, {}};
                // The byte count is turned into whole vertices, and the copy below takes its size
                // from the vector, so it can't read past the observed bytes. Copying also keeps
                // the batch usable after the callback has returned.
                batch.vertices.resize(b.bytes.size() / sizeof(TriangleVertex));
                std::memcpy(batch.vertices.data(), b.bytes.data(),
                            batch.vertices.size() * sizeof(TriangleVertex));
                batches->push_back(std::move(batch));
            },
            &batches);
    }
    // The observer goes first, since it holds a pointer into this object, which is destroyed after
    // the test. The base teardown comes last, once the skeleton globals are back to their plain
    // state.
    void TearDown() override {
        VertexBuilder_SetObserver(nullptr, nullptr);
        // Reset here and not in the test that turns it on, so that it is also cleared when that
        // test stops early at a failed assertion.
        Skeleton_BlendModes = false;
        SkeletonRuntime_Install({});
        SpriteFixtureOn<GpuBackend>::TearDown();
    }

    // The texts are handed over in plain form; the record's scramble field, which one test turns
    // off, decides how they are stored. The single page is the 16 x 16 PNG that the atlas
    // describes.
    static SpriteFields SkeletonRecord(uint32_t version, const std::string& json = SkeletonJson()) {
        SpriteFields s;
        s.name = "hero";
        s.versioned = true;
        s.kind = 2;
        s.skeleton.version = version;
        s.skeleton.json = json;
        s.skeleton.atlas = kSkeletonAtlas;
        s.skeleton.textures = {SkeletonPagePng()};
        return s;
    }
    // The frame number is an index into the page entries the file is loaded with, so 1 picks the
    // second entry.
    static SpriteFields Bitmap(const char* name, int frame) {
        SpriteFields s;
        s.name = name;
        s.width = s.height = 4;
        s.frames = {size_t(frame)};
        return s;
    }
    // Answers null both for an index without a sprite and for a sprite whose skeleton failed to
    // load, so callers assert on the result before using it.
    SkeletonSprite* Loaded(int index) {
        CSprite* sprite = Sprite_Get(index);
        return sprite ? static_cast<SkeletonSprite*>(sprite->Skeleton()) : nullptr;
    }
    // Draws the sprite's first animation at (x, y) and returns the batches.
    std::vector<SkeletonDraw_Batch> DrawAt(SkeletonSprite* sprite, float x, float y,
                                           uint32_t colour = 0xFFFFFF, float alpha = 1,
                                           SkeletonInstance* state = nullptr) {
        // Vertices still waiting from earlier work are pushed out before the list is cleared;
        // otherwise they would show up in the first batch of this draw.
        VertexBuilder_Submit();
        batches.clear();
        if (state) {
            // A given state is posed at frame 0 and drawn by its skeleton, which keeps its slot
            // colours and attachments. Without one, the sprite draws by itself, with no animation
            // or skin named.
            state->UpdatePose(PoseAt(0, x, y), nullptr, -1);
            sprite->DrawSkeleton(*state->GetSkeleton(), colour, alpha);
        } else {
            sprite->DrawAnimation(nullptr, nullptr, 0, x, y, 1, 1, 0, colour, alpha, nullptr);
        }
        // Hands the last open batch to the observer. The list is returned by value, so a test can
        // keep one draw's batches while it makes another draw.
        VertexBuilder_Submit();
        return batches;
    }

    std::vector<SkeletonDraw_Batch> batches;
};

TEST_F(SkeletonSprites, EveryRecordVersionLoadsWithItsPageTexture) {
    for (uint32_t version : {0u, 1u, 2u}) {
        SCOPED_TRACE(version);
        ASSERT_TRUE(LoadSprites({SkeletonRecord(version)})) << DataFile_LastError();
        SkeletonSprite* sprite = Loaded(0);
        ASSERT_TRUE(sprite) << Skeleton_LastError();
        EXPECT_TRUE(sprite->IsLoaded());
        EXPECT_EQ(Sprite_Get(0)->FrameCount(), kSpriteSkeletonFrames);
        ASSERT_EQ(sprite->GetPageCount(), 1);
        const int texture = sprite->GetPageTexture(0);
        EXPECT_TRUE(Texture_Exists(texture));
        EXPECT_EQ(sprite->GetPageTexture(3), texture) << "pages past the last answer the first";
        EXPECT_EQ(sprite->GetAtlas()->pages[0].width, 16);
        // Frees the sprites, after which the sprite pointer must not be used. The texture is
        // checked through the id copied out earlier, which stays a plain number.
        Sprite_Init();
        EXPECT_FALSE(Texture_Exists(texture)) << "freeing the sprite frees its page";
    }
}

// Compares the stored frame count, which is a fixed marker for skeleton sprites, with the count
// worked out from the animation's length and a rate.
TEST_F(SkeletonSprites, WrappingCountsTheFramesOfTheAnimationAFreshStatePlays) {
    struct Case {
        const char* name;
        bool newMode;
        uint32_t speedType;
        int frames; // of "sway", 1 s long
    };
    // As "sway" lasts 1 s, the expected count equals the rate in use. The candidates 30, 12 and 50
    // all differ, so a count taken from the wrong source can't pass. In the last row the record's
    // own speed of 12 plays no part.
    const Case cases[] = {
        {"outside layer mode: 30 a second without a room", false, 0, 30},
        {"layer mode: the sprite's playback speed", true, 0, 12},
        {"layer mode counting game frames: the game speed", true, 1, 50},
    };
    const double savedFps = GameSpeedTimer::GetFPS();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpriteFields s = SkeletonRecord(2);
        s.speed = 12;
        s.speedType = c.speedType;
        ASSERT_TRUE(LoadSprites({s}, c.newMode)) << DataFile_LastError();
        ASSERT_TRUE(Loaded(0)) << Skeleton_LastError();
        GameSpeedTimer::SetFPS(50); // the file's header set its own
        EXPECT_EQ(Sprite_Get(0)->FrameCount(), kSpriteSkeletonFrames) << "the stored count stays";
        EXPECT_EQ(Sprite_GetFrameCount(0), c.frames);
        Sprite_Init();
    }
    GameSpeedTimer::SetFPS(savedFps);
    // With the runtime taken out, the record still loads as a sprite but has no animation to
    // measure, and its count falls back to 1.
    SkeletonRuntime_Install({});
    ASSERT_TRUE(LoadSprites({SkeletonRecord(2)})) << DataFile_LastError();
    EXPECT_EQ(Sprite_GetFrameCount(0), 1) << "a skeleton sprite without its data";
}

// A skeleton that can't be loaded doesn't fail the data file: the load succeeds, the sprite keeps
// its skeleton kind, and only its skeleton pointer is null.
TEST_F(SkeletonSprites, BadRecordsLeaveTheSpriteNotLoaded) {
    struct Case {
        const char* name;
        std::function<void(SpriteFields&)> change;
        bool installed;
        const char* reason;
    };
    const Case cases[] = {
        {"texts stored unscrambled", [](SpriteFields& s) { s.skeleton.scramble = false; }, true, ""},
        {"a JSON the runtime refuses", [](SpriteFields& s) { s.skeleton.json = "{\"bones\": 3}"; }, true, ""},
        {"an unknown version", [](SpriteFields& s) { s.skeleton.version = 3; }, true, "version"},
        {"no skeleton runtime", [](SpriteFields&) {}, false, "not available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The runtime has to be gone before the file is loaded, since the skeleton is made during
        // the load.
        if (!c.installed) SkeletonRuntime_Install({});
        SpriteFields s = SkeletonRecord(2);
        c.change(s);
        ASSERT_TRUE(LoadSprites({s, Bitmap("hat", 0)})) << DataFile_LastError();
        EXPECT_EQ(Sprite_Get(0)->Skeleton(), nullptr);
        EXPECT_EQ(Sprite_Get(0)->Kind(), kSpriteSkeleton);
        const std::string error = Skeleton_LastError();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. It requires the message to name the sprite that failed.
        EXPECT_EQ(error.rfind("Spine Error Detected: hero - ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        Sprite_Init();
        // Puts the runtime back after each case, so a case that ran without it doesn't affect one
        // added after it.
        Skeleton_Install();
    }
}

TEST_F(SkeletonSprites, ATextLengthPastTheChunkLoadsTheFileWithoutTheSkeleton) {
    DataFileBuilder file;
    AddHeader(file, ModeHeader(true));
    SpritesFields fields;
    fields.sprites = {SkeletonRecord(1)};
    Blob& body = AddSprites(file, fields);
    // The sum, 88, is the offset of the length field inside this chunk for a version 1 record, so
    // it must follow any change to what is written before that field. The new value is still
    // positive as a signed 32-bit number, but adding 16 to it would overflow one, which makes it a
    // hard test for a bounds check.
    body.SetU32(8 + 60 + 8 + 8 + 4, 0x7FFFFFF0u); // the JSON length
    file.StringChunk();
    ASSERT_TRUE(Load(file)) << DataFile_LastError();
    EXPECT_EQ(Sprite_Get(0)->Skeleton(), nullptr);
    EXPECT_NE(std::string(Skeleton_LastError()).find("past its chunk"), std::string::npos);
}

TEST_F(SkeletonSprites, VertexColoursMixDrawColourAlphaAndSlot) {
    ASSERT_TRUE(LoadSprites({SkeletonRecord(2)}));
    SkeletonSprite* sprite = Loaded(0);
    ASSERT_TRUE(sprite);
    const auto drawn = DrawAt(sprite, 100, 50, 0x0000FF, 0.5f);
    // Two region slots, one batch: no tint uniform without a shader.
    ASSERT_EQ(drawn.size(), 1u);
    // The body and the arm are quads of two triangles, 6 vertices each, so 12 together. The
    // bounding box slot adds none.
    ASSERT_EQ(drawn[0].vertices.size(), 12u);
    EXPECT_EQ(drawn[0].texture, render::Texture_GetTexture(sprite->GetPageTexture(0)));
    // Alpha 0.5 becomes 127, or 0x7F, since 0.5 x 255 = 127.5 loses its fraction; it goes in the
    // top byte above the draw colour 0x0000FF.
    for (const TriangleVertex& v : drawn[0].vertices)
        EXPECT_EQ(v.colour, 0x7F0000FFu);
    // The body's 8 x 8 quad is centred on the position.
    float minX = 1e9f, maxX = -1e9f;
    // The body comes first in the draw order, so its quad is the first six vertices. It is 8 wide
    // around x = 100, hence 96 to 104.
    for (size_t i = 0; i < 6; ++i) {
        minX = std::min(minX, drawn[0].vertices[i].x);
        maxX = std::max(maxX, drawn[0].vertices[i].x);
    }
    EXPECT_FLOAT_EQ(minX, 96);
    EXPECT_FLOAT_EQ(maxX, 104);

    // Only the arm is tinted here, so vertex 0, of the body, must stay opaque white, while vertex
    // 6, the arm's first, takes the slot's green and half alpha.
    SkeletonInstance state(sprite);
    state.SetSlotColour("arm", 0x00FF00);
    state.SetSlotAlpha("arm", 0.5f);
    const auto tinted = DrawAt(sprite, 0, 0, 0xFFFFFF, 1, &state);
    ASSERT_EQ(tinted.size(), 1u);
    EXPECT_EQ(tinted[0].vertices[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(tinted[0].vertices[6].colour, 0x7F00FF00u);
}

// A dark red slot first, then the body and arm without a dark colour.
std::string SkeletonDraw_ShadedJson() {
    // The extra slot text ends with a comma because it goes before the existing slots, and the
    // extra attachment text starts with one because it goes after them. The new slot's attachment
    // is called "body" and so uses that atlas region; being on the same page, it can share a batch
    // with the other two.
    return SkeletonJson(R"({"name": "shade", "bone": "root", "attachment": "body", "dark": "FF0000"},)",
                        R"(, "shade": {"body": {"width": 8, "height": 8}})");
}

// One flush for the shade's colour (nothing batched yet), one for the body's;
// the arm shares the body's values and its batch. Without the uniform all
// three slots share one batch.
const std::vector<size_t> kSkeletonDraw_TintedBatches = {6, 12}, kSkeletonDraw_UntintedBatches = {18};

// Adds shaders to the loaded file and reads back what a draw wrote into their constant buffers.
class SkeletonTintSprites : public SkeletonSprites {
protected:
    // Loads the shaded skeleton with one shader per uniform name, each with
    // that one 4-float uniform in its vertex stage.
    void LoadWithShaders(const std::vector<const char*>& uniforms) {
        DataFileBuilder file;
        AddHeader(file, ModeHeader(true));
        AddTexturePageEntries(file, {Frame(4, 4)});
        TexturesFields pages;
        pages.newMode = true;
        pages.pages = {{0, 0, RawPage(16, 16, PagePixels()), {}}};
        AddTextures(file, pages);
        SpritesFields sprites;
        sprites.newMode = true;
        sprites.sprites = {SkeletonRecord(2, SkeletonDraw_ShadedJson())};
        AddSprites(file, sprites);
        std::vector<databuilder::ShaderEntry> shaders;
        for (const char* uniform : uniforms) {
            databuilder::ShaderBlobSpec vertex;
            // Four floats of 4 bytes fill the 16-byte buffer exactly, so the uniform's value is
            // the buffer's whole content, which is what FirstUniform reads. The shader code itself
            // does nothing; the tests look only at the buffer and the batches.
            vertex.buffers.push_back({"VSCB0", 0, 16});
            vertex.uniforms.push_back({uniform, 0, 0, 16, 1, 4, 1, 0});
            vertex.code = "void main() {}\n";
            databuilder::ShaderBlobSpec pixel;
            pixel.code = "void main() {}\n";
            databuilder::ShaderEntry shader;
            shader.name = std::string("with ") + uniform;
            shader.type = 2;
            shader.vertexBlob = databuilder::EncodeShaderBlob(vertex);
            shader.pixelBlob = databuilder::EncodeShaderBlob(pixel);
            shaders.push_back(std::move(shader));
        }
        AddShaders(file, shaders);
        file.StringChunk();
        ASSERT_TRUE(Load(file)) << DataFile_LastError();
        // The shaders are made from the chunk that the file load kept, in a separate step, so the
        // file has to be loaded first.
        const uint8_t* body = nullptr;
        uint32_t size = 0;
        ASSERT_TRUE(DataFile_KeptChunk(ChunkId("SHDR"), &body, &size));
        ASSERT_TRUE(Shader_Load(body, size, image.data()));
        ASSERT_TRUE(Loaded(0));
    }
    // The batch sizes of a draw at half alpha with the current shader.
    std::vector<size_t> DrawnBatchSizes() {
        // Sizes come in submission order. The half alpha gives the tint uniform a fourth value,
        // 0.5, that a buffer left at zero can't match.
        std::vector<size_t> sizes;
        for (const SkeletonDraw_Batch& b : DrawAt(Loaded(0), 0, 0, 0xFFFFFF, 0.5f))
            sizes.push_back(b.vertices.size());
        return sizes;
    }
    // The first four floats of the shader's first constant buffer.
    static std::vector<float> FirstUniform(const CShader* shader) {
        GR_ShaderProgram* program = GR_ShaderGetProgram(shader->program);
        // A missing program, no buffers or a buffer under 16 bytes gives an empty list, which
        // fails a comparison with four floats and avoids reading past the buffer.
        if (!program || program->buffers.empty() || program->buffers[0].cpu.size() < 16) return {};
        float values[4];
        std::memcpy(values, program->buffers[0].cpu.data(), sizeof values);
        return std::vector<float>(values, values + 4);
    }
    // The current shader is dropped before the shaders are freed, so none of them is still
    // selected when its record goes.
    void TearDown() override {
        Shader_Reset();
        Shader_FreeAll();
        SkeletonSprites::TearDown();
    }
};

TEST_F(SkeletonTintSprites, TheTintUniformFlushesOnlyWhenTheShaderHasItAndItsValueChanges) {
    struct Case {
        const char* uniform;
        std::vector<size_t> batchVertices;
        std::vector<float> sent; // the last slot's dark colour and alpha, when sent
    };
    // With the tint uniform, the buffer ends up holding the arm's values, no dark colour and alpha
    // 0.5, as the arm is drawn last. A shader whose uniform has another name must be left
    // untouched, so its buffer stays at zero.
    const Case cases[] = {
        {"qv_SpineTintBlackColour", kSkeletonDraw_TintedBatches, {0, 0, 0, 0.5f}},
        {"other", kSkeletonDraw_UntintedBatches, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uniform);
        LoadWithShaders({c.uniform});
        Shader_Set(0);
        EXPECT_EQ(DrawnBatchSizes(), c.batchVertices);
        EXPECT_EQ(FirstUniform(Shader_Get(0)), c.sent);
        Shader_Reset();
        Shader_FreeAll();
        Sprite_Init();
    }
}

// Guards against remembering a uniform lookup by the shader record's address alone: the address
// stays the same here while the shader behind it changes.
TEST_F(SkeletonTintSprites, AShaderMadeWhereAFreedOneWasLooksItsTintUniformUpAfresh) {
    LoadWithShaders({"other", "qv_SpineTintBlackColour"});
    CShader* first = Shader_Get(0);
    Shader_Set(0);
    // This draw matters beyond its check, because it makes the drawing code look at the first
    // shader and find no tint uniform. A result kept from here would make the later draw come out
    // as one batch of 18.
    ASSERT_EQ(DrawnBatchSizes(), kSkeletonDraw_UntintedBatches) << "the first shader has no tint uniform";
    // The record at the first shader's address now holds the second shader,
    // as when a freed record's memory goes to the next one made.
    Shader_Reset();
    *first = *Shader_Get(1);
    // The record was copied member by member, so both records would point at the same attribute
    // array. Clearing the copy's pointer and count leaves the array to the second record alone
    // when the shaders are freed.
    first->attributes = nullptr;
    first->attributeCount = 0;
    Shader_Set(0);
    // Confirms that the address is the one used for the first draw; without that the test would
    // not cover a reused record.
    ASSERT_EQ(Shader_Current(), first);
    EXPECT_EQ(DrawnBatchSizes(), kSkeletonDraw_TintedBatches);
    EXPECT_EQ(FirstUniform(first), (std::vector<float>{0, 0, 0, 0.5f}));

    // Freed and loaded again: wherever the records land, the tint is sent.
    Shader_Reset();
    Shader_FreeAll();
    Sprite_Init();
    LoadWithShaders({"qv_SpineTintBlackColour"});
    Shader_Set(0);
    EXPECT_EQ(DrawnBatchSizes(), kSkeletonDraw_TintedBatches);
    EXPECT_EQ(FirstUniform(Shader_Get(0)), (std::vector<float>{0, 0, 0, 0.5f}));
}

TEST_F(SkeletonSprites, BlendModesSetPerSlotOnlyWhenEnabledAndAreRestored) {
    ASSERT_TRUE(LoadSprites({SkeletonRecord(2)}));
    SkeletonSprite* sprite = Loaded(0);
    ASSERT_TRUE(sprite);
    // Taken before any drawing, as the value that both the plain draw and the state after the
    // blended draw must show.
    const int32_t before = RenderStates().GetRenderState(RS_DestBlend);
    const auto off = DrawAt(sprite, 0, 0);
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0].states.destBlend, before);

    Skeleton_BlendModes = true;
    const auto on = DrawAt(sprite, 0, 0);
    // The arm keeps source blend 5 but changes the destination from 6 to 2, so the body's batch
    // has to end before the arm's begins. Each batch carries the states it was drawn with, so the
    // difference stays visible after the global state has been put back.
    ASSERT_EQ(on.size(), 2u) << "the additive arm draws apart from the body";
    EXPECT_EQ(on[0].states.srcBlend, 5);
    EXPECT_EQ(on[0].states.destBlend, 6);
    EXPECT_EQ(on[1].states.srcBlend, 5);
    EXPECT_EQ(on[1].states.destBlend, 2);
    EXPECT_EQ(on[1].states.destBlendAlpha, 2);
    EXPECT_EQ(RenderStates().GetRenderState(RS_DestBlend), before);
}

// Every vertex of a drawn region: its corner of the triangles (0, 1, 2),
// (2, 3, 0) where the runtime puts it, the corner's uv, the packed colour and
// the draw depth, for bones turned, scaled and mirrored.
TEST_F(SkeletonSprites, RegionVerticesTakeTheirCornersUvsColourAndDepth) {
    ASSERT_TRUE(LoadSprites({SkeletonRecord(2)}));
    SkeletonSprite* sprite = Loaded(0);
    ASSERT_TRUE(sprite);
    struct Case {
        const char* name;
        float frame, xscale, yscale, angle;
    };
    // Rotation, uneven scale and a negative x scale each move the corners differently, so a
    // swapped corner or a uv paired with the wrong position shows in at least one case.
    const Case cases[] = {
        {"upright", 0, 1, 1, 0},
        {"turned mid-sway", 7, 1, 1, 33},
        {"scaled and mirrored", 12, -1.5f, 0.75f, -120},
    };
    const float savedDepth = Render_Services().DrawDepth();
    // The value is exact in binary, so the depth can be compared without a tolerance. The depth is
    // global and is restored at the end.
    Graphics_SetDrawDepth(-7.25f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkeletonInstance state(sprite);
        SkeletonPose pose = PoseAt(c.frame, 40, 30);
        pose.xscale = c.xscale, pose.yscale = c.yscale, pose.angle = c.angle;
        VertexBuilder_Submit();
        batches.clear();
        state.UpdatePose(pose, nullptr, -1);
        sprite->DrawSkeleton(*state.GetSkeleton(), 0x0000FF, 0.5f);
        VertexBuilder_Submit();
        ASSERT_EQ(batches.size(), 1u);
        const std::vector<TriangleVertex>& drawn = batches[0].vertices;
        // Read after the draw without posing again, so the corners computed below come from the
        // same bone transforms that the drawn vertices used. That is why the positions are
        // compared exactly.
        const skeleton::Skeleton& sk = *state.GetSkeleton();
        size_t at = 0;
        for (const skeleton::Slot* slot : sk.drawOrder) {
            // The bounding box slot is in the draw order too, but it has no triangles and must not
            // advance the vertex position.
            if (!slot->attachment || slot->attachment->type != skeleton::AttachmentType::Region) continue;
            const auto& region = *static_cast<const skeleton::RegionAttachment*>(slot->attachment);
            float corners[8];
            region.ComputeWorldVertices(*slot->bone, corners, 0, 2);
            // Four corners become six vertices, with corners 0 and 2 used twice. Positions and uvs
            // are stored as x, y pairs, so corner 3 is at elements 6 and 7.
            for (int k : {0, 1, 2, 2, 3, 0}) {
                SCOPED_TRACE(slot->data->name + " vertex " + std::to_string(at));
                ASSERT_LT(at, drawn.size());
                const TriangleVertex& v = drawn[at++];
                EXPECT_EQ(v.x, corners[2 * k]);
                EXPECT_EQ(v.y, corners[2 * k + 1]);
                EXPECT_EQ(v.u, region.uvs[2 * k]);
                EXPECT_EQ(v.v, region.uvs[2 * k + 1]);
                EXPECT_EQ(v.colour, 0x7F0000FFu);
                EXPECT_EQ(v.z, -7.25f);
            }
        }
        // Checks that nothing was drawn beyond the expected vertices; the loop alone would not
        // notice extra ones.
        EXPECT_EQ(at, drawn.size());
        EXPECT_EQ(at, 12u) << "the body and the arm";
    }
    Graphics_SetDrawDepth(savedDepth);
}

// What a pose wraps at is kept from pose to pose: every way track 0 can
// change under it (and the rate and the skin) draws the triangles a fresh
// state changed the same way draws.
TEST_F(SkeletonSprites, DrawnTrianglesFollowTrackZeroTheRateAndTheSkin) {
    ASSERT_TRUE(LoadSprites({SkeletonRecord(2)}));
    SkeletonSprite* sprite = Loaded(0);
    ASSERT_TRUE(sprite);
    const double savedFps = GameSpeedTimer::GetFPS();
    const auto wave = [](SkeletonInstance& s) { return s.Data()->FindAnimation("wave"); };
    struct Case {
        const char* name;
        void (*change)(SkeletonInstance& s, const skeleton::Animation* wave);
    };
    // Each change is applied to a state that has already been posed and to a new one. "wave"
    // differs from "sway" in both length and angles, "blue" shrinks the body from 8 x 8 to 4 x 4,
    // and the rate change alters how many frames an animation lasts.
    const Case cases[] = {
        {"the state sets track 0 itself",
         [](SkeletonInstance& s, const skeleton::Animation* w) { s.State()->SetAnimation(0, w, true); }},
        {"set by name", [](SkeletonInstance& s, const skeleton::Animation*) { s.SetAnimation("wave"); }},
        {"set on track 0 by name",
         [](SkeletonInstance& s, const skeleton::Animation*) { s.SetAnimationOnTrack("wave", 0); }},
        {"cleared, then the state sets track 0",
         [](SkeletonInstance& s, const skeleton::Animation* w) {
             s.ClearTrack(0);
             s.State()->SetAnimation(0, w, true);
         }},
        {"the frame rate doubles",
         [](SkeletonInstance&, const skeleton::Animation*) { GameSpeedTimer::SetFPS(60); }},
        {"another skin", [](SkeletonInstance& s, const skeleton::Animation*) { s.SetSkin("blue"); }},
    };
    // Back to the start of whatever plays, the last pose's frame forgotten.
    const auto rewind = [](SkeletonInstance& s) {
        // One state has been posed at frame 10 and the other never, so both are taken back to the
        // same start. Any difference left between them then comes from something kept from the
        // earlier pose.
        s.SetAnimationFrame(0, 0);
        s.SetLastFrame(0);
    };
    const auto drawAt = [&](SkeletonInstance& s, float frame) {
        VertexBuilder_Submit();
        batches.clear();
        s.UpdatePose(PoseAt(frame, 20, 10), nullptr, -1);
        sprite->DrawSkeleton(*s.GetSkeleton(), 0xFFFFFF, 1);
        VertexBuilder_Submit();
        std::vector<TriangleVertex> all;
        // Joins the batches, so the comparison covers the triangles and not how they were split
        // up.
        for (const SkeletonDraw_Batch& b : batches)
            all.insert(all.end(), b.vertices.begin(), b.vertices.end());
        return all;
    };
    const auto same = [](const std::vector<TriangleVertex>& a, const std::vector<TriangleVertex>& b) {
        // Sizes are compared first so that the byte comparison stays within both lists. Comparing
        // bytes demands identical positions, uvs, colours and depths, with no tolerance.
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, because one of the cases leaves the rate at 60.
        GameSpeedTimer::SetFPS(30);
        SkeletonInstance unchanged(sprite);
        // At 30 frames a second "sway" is 30 frames long and "wave" 45, so frame 35 is past the
        // end of one and inside the other. Wrapping at the wrong length therefore lands on a
        // different pose.
        const std::vector<TriangleVertex> before = drawAt(unchanged, 35);
        SkeletonInstance posed(sprite);
        // The result is not needed; this pose lets the state keep whatever it keeps while "sway"
        // is still on track 0.
        drawAt(posed, 10);
        c.change(posed, wave(posed));
        rewind(posed);
        SkeletonInstance fresh(sprite);
        c.change(fresh, wave(fresh));
        rewind(fresh);
        const std::vector<TriangleVertex> expected = drawAt(fresh, 35);
        const std::vector<TriangleVertex> drawn = drawAt(posed, 35);
        ASSERT_EQ(drawn.size(), 12u);
        EXPECT_TRUE(same(drawn, expected));
        // Without this check, a change that had no visible effect would let the comparison above
        // pass without proving anything.
        EXPECT_FALSE(same(before, expected)) << "the change shows in the triangles";
    }
    GameSpeedTimer::SetFPS(savedFps);
}

TEST_F(SkeletonSprites, ClippingCoversTheSlotsUpToTheEndSlot) {
    // The clip is a right triangle with legs of 8, area 32, over a body quad of area 64. It starts
    // in the first slot and ends with the body, so the arm is outside its reach.
    const std::string json = SkeletonJson(
        R"({"name": "clip", "bone": "root", "attachment": "clip"},)",
        R"(, "clip": {"clip": {"type": "clipping", "end": "body", "vertexCount": 3, "vertices": [-4,-4, 4,-4, -4,4]}})");
    ASSERT_TRUE(LoadSprites({SkeletonRecord(2, json)}));
    SkeletonSprite* sprite = Loaded(0);
    ASSERT_TRUE(sprite);
    const auto drawn = DrawAt(sprite, 0, 0);
    ASSERT_EQ(drawn.size(), 1u);
    // The body (left half of the page) is cut to the clip's triangle, half
    // its quad; the arm after the end slot draws whole.
    double bodyArea = 0, armArea = 0;
    const std::vector<TriangleVertex>& v = drawn[0].vertices;
    ASSERT_EQ(v.size() % 3, 0u);
    // Areas are added up because the number of triangles that clipping leaves is not part of the
    // rule being tested. The absolute value makes the sum independent of winding.
    for (size_t t = 0; t < v.size(); t += 3) {
        const double area = std::fabs((v[t + 1].x - v[t].x) * (v[t + 2].y - v[t].y) -
                                      (v[t + 2].x - v[t].x) * (v[t + 1].y - v[t].y)) /
                            2;
        // The body's region spans u from 0 to 0.5 and the arm's from 0.5 to 1, so a triangle's
        // mean u tells which of the two it belongs to.
        const float centreU = (v[t].u + v[t + 1].u + v[t + 2].u) / 3;
        (centreU < 0.5f ? bodyArea : armArea) += area;
    }
    EXPECT_NEAR(bodyArea, 32, 1e-3);
    EXPECT_NEAR(armArea, 64, 1e-3);
}

TEST_F(SkeletonSprites, AttachmentsFromSpriteFramesKeepTheSpritesTextures) {
    std::vector<PageEntryFields> entries = {Frame(4, 4), Frame(4, 4, 4)};
    // A 2 x 2 piece of image placed inside a 4 x 4 frame, so the stored image is smaller than the
    // frame it stands for.
    PageEntryFields cropped = Frame(2, 2, 8);
    cropped.frameWidth = cropped.frameHeight = 4;
    cropped.targetX = 1;
    entries.push_back(cropped);
    ASSERT_TRUE(LoadSprites({SkeletonRecord(2), Bitmap("hat", 1), Bitmap("crop", 2)}, true, entries));
    SkeletonSprite* sprite = Loaded(0);
    ASSERT_TRUE(sprite);
    const int hatTexture = Sprite_Get(1)->Entry(0)->texture;
    {
        // The block ends the lives of both states before the textures are checked, so whatever
        // they free on destruction has been freed by then.
        SkeletonInstance state(sprite);
        ASSERT_TRUE(state.CreateAttachmentFromSprite("hat", 1, 0, 2, 2, 1, 1, 0, 0xFFFFFF, 1));
        EXPECT_EQ(Log().find("cropped"), std::string::npos);
        EXPECT_TRUE(state.FindAttachment("arm", "hat"));
        state.SetAttachment("arm", "hat");
        EXPECT_STREQ(state.GetAttachmentName("arm"), "hat");
        const auto drawn = DrawAt(sprite, 0, 0, 0xFFFFFF, 1, &state);
        // The body is still on the skeleton's page and the arm is now on the page of "hat", and a
        // change of texture needs a new batch.
        ASSERT_EQ(drawn.size(), 2u);
        EXPECT_EQ(drawn[1].texture, render::Texture_GetTexture(hatTexture));
        // Frame 0 of "hat" starts 4 pixels into the 16-pixel page.
        float minU = 1;
        for (const TriangleVertex& v : drawn[1].vertices)
            minU = std::min(minU, v.u);
        EXPECT_FLOAT_EQ(minU, 0.25f);

        // A cropped frame is accepted with a warning, while a skeleton sprite is refused with an
        // error and adds nothing. The count below is therefore 2 after three calls.
        ASSERT_TRUE(state.CreateAttachmentFromSprite("crop", 2, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
        EXPECT_NE(Log().find("WARNING: Sprite 'crop' is cropped"), std::string::npos) << Log();
        EXPECT_FALSE(state.CreateAttachmentFromSprite("self", 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
        EXPECT_NE(Log().find("ERROR: Sprite 'hero' is not valid for use as an attachment"),
                  std::string::npos);
        EXPECT_EQ(state.CreatedCount(), 2u);

        SkeletonInstance copy(sprite);
        // The copy takes over the created attachments as well as the choice of "hat" for the arm,
        // which exists only because it was created at run time.
        copy.CopyFrom(&state);
        EXPECT_EQ(copy.CreatedCount(), 2u);
        EXPECT_STREQ(copy.GetAttachmentName("arm"), "hat");
    }
    EXPECT_TRUE(Texture_Exists(hatTexture)) << "an attachment's atlas frees no sprite texture";
    EXPECT_TRUE(Texture_Exists(sprite->GetPageTexture(0)));
}

TEST_F(SkeletonSprites, ListsNameTheDataInOrder) {
    ASSERT_TRUE(LoadSprites({SkeletonRecord(2)}));
    SkeletonSprite* sprite = Loaded(0);
    ASSERT_TRUE(sprite);
    const int list = DS_CreateList();
    // Takes the list call as a member pointer, so one helper serves all four. The list is cleared
    // first, so the joined text holds the names from a single call.
    const auto names = [&](void (SkeletonSprite::*call)(int)) {
        DS_ListClear(list);
        (sprite->*call)(list);
        std::string joined;
        CDS_List* l = DS_GetList(list);
        for (int i = 0; i < l->count; ++i)
            joined += std::string(i ? "," : "") + RValue_GetCString(&l->items[i]);
        return joined;
    };
    EXPECT_EQ(names(&SkeletonSprite::ListAnimations), "sway,wave");
    EXPECT_EQ(names(&SkeletonSprite::ListSkins), "default,blue");
    EXPECT_EQ(names(&SkeletonSprite::ListBones), "root,arm");
    EXPECT_EQ(names(&SkeletonSprite::ListSlots), "body,arm,hit");
    DS_ListDestroyById(list);
}

} // namespace
