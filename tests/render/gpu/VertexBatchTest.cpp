/*
 * Checks how the vertex builder gathers requests into batches and what finally reaches the null
 * device. A test asks for vertices, writes them into the returned memory and submits; it then
 * reads the recorded Draw calls, or the batch observations kept by the test support, which show
 * the bytes, states and texture of each batch. Pending vertices are drawn when a later request
 * cannot join them or on submit, so a state set between two requests splits them. The later tests
 * cover buffer growth and reuse and the choice of shader program, which a Draw call carries in the
 * upper half of an argument.
 */
#include "GpuTestSupport.h"

#include <cstring>

namespace {

// Gives the tests a short view of the recorded calls; tests that need one case at a time clear the
// calls first.
class VertexBatch : public GpuNullTest {
protected:
    // Draws reaching the device, in order: (topology, vertex count).
    std::vector<std::pair<int64_t, int64_t>> Draws() {
        std::vector<std::pair<int64_t, int64_t>> draws;
        for (const gpu::NullCall& call : Device()->Calls())
            if (call.op == "Draw") draws.emplace_back(call.args[0], call.args[1]);
        return draws;
    }
};

// Written straight into batch memory requested with a stride of 16, so its size must stay 16 bytes
// with the colour at byte 12.
struct BatchVertex16 {
    float x, y, z;
    uint32_t colour;
};

TEST_F(VertexBatch, TwoSpritesOfOneTextureAreOneDraw) {
    GR_Texture* page = GR_Texture_Create(64, 64, 0, 0, 6);
    GpuTest_Quad(page, 0, 0, 10, 10);
    GpuTest_Quad(page, 20, 0, 10, 10);
    VertexBuilder_Submit();
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].first, int64_t(gpu::Topology::Triangles));
    // A quad is two triangles, so two quads make 12 vertices.
    EXPECT_EQ(draws[0].second, 12);
    ASSERT_EQ(GpuTest_Batches().size(), 1u);
    const BatchObservation& seen = GpuTest_Batches()[0];
    EXPECT_EQ(seen.texture, page);
    EXPECT_EQ(seen.stride, 24u);
    EXPECT_EQ(seen.bytes.size(), 12u * 24u);
    // The second quad begins at vertex 6, byte 6 * 24 = 144, and its first vertex must still have
    // the x of 20 it was given.
    GpuTestVertex24 second;
    std::memcpy(&second, seen.bytes.data() + 6 * 24, sizeof second);
    EXPECT_EQ(second.x, 20.0f);
    EXPECT_EQ(Device()->BoundTexture(0), page->gpu->texture);
}

TEST_F(VertexBatch, SplitsOnTextureStateAndStrips) {
    GR_Texture* a = GR_Texture_Create(8, 8, 0, 0, 6);
    GR_Texture* b = GR_Texture_Create(8, 8, 0, 0, 6);
    GpuTest_Quad(a, 0, 0, 1, 1);
    GpuTest_Quad(b, 0, 0, 1, 1);
    // The quad of b is still pending here. It must be drawn with the old cull mode, and the next
    // quad of the same texture needs a batch of its own.
    RenderStates().SetRenderState(RS_CullMode, 2);
    GpuTest_Quad(b, 0, 0, 1, 1);
    // The two strips share texture, layout and states, yet stay apart: joined, they would gain a
    // line from the end of one to the start of the next.
    for (int i = 0; i < 2; i++) {
        auto* line = static_cast<BatchVertex16*>(VertexBuilder_AllocVerts(PR_LINESTRIP, b, 16, 3));
        ASSERT_NE(line, nullptr);
        for (int j = 0; j < 3; j++) line[j] = {float(j), 0, 0, 0xFF0000FFu};
    }
    VertexBuilder_Submit();
    auto draws = Draws();
    // One draw for a, two for b on either side of the cull change, and one for each strip.
    ASSERT_EQ(draws.size(), 5u);
    EXPECT_EQ(draws[3].first, int64_t(gpu::Topology::LineStrip));
    EXPECT_EQ(draws[3].second, 3);
    EXPECT_EQ(draws[4].second, 3);
    EXPECT_EQ(GpuTest_Batches()[2].states.cullMode, 2);
    // The batch pending when the cull mode changed still carries the earlier value.
    EXPECT_EQ(GpuTest_Batches()[1].states.cullMode, 0);
}

TEST_F(VertexBatch, FansBecomeTriangleLists) {
    // A fan of n vertices gives n - 2 triangles, so 5 vertices are drawn as 9. Fewer than 3
    // vertices make no triangle and must not cause a draw.
    const struct {
        int vertices;
        int64_t drawn;
    } cases[] = {{5, 9}, {3, 3}, {2, 0}, {1, 0}, {0, 0}};
    for (const auto& c : cases) {
        Device()->ClearCalls();
        // The observations pile up over the loop, so they are cleared together with the calls to
        // keep index 0 for the current case.
        GpuTest_Batches().clear();
        auto* fan = static_cast<BatchVertex16*>(VertexBuilder_AllocVerts(PR_TRIANGLEFAN, nullptr, 16, c.vertices));
        // Even a request for 0 vertices returns memory; null is kept for requests that are
        // refused.
        ASSERT_NE(fan, nullptr);
        for (int i = 0; i < c.vertices; i++) fan[i] = {float(i), float(i * 10), 0, uint32_t(i)};
        VertexBuilder_Submit();
        auto draws = Draws();
        if (c.drawn == 0) {
            EXPECT_TRUE(draws.empty()) << c.vertices;
            continue;
        }
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].first, int64_t(gpu::Topology::Triangles));
        EXPECT_EQ(draws[0].second, c.drawn);
        const BatchObservation& seen = GpuTest_Batches().at(0);
        // Triangles (0, i, i + 1): the vertices' colours name them.
        for (int64_t t = 0; t < c.drawn / 3; t++)
            for (int k = 0; k < 3; k++) {
                BatchVertex16 v;
                std::memcpy(&v, seen.bytes.data() + (t * 3 + k) * 16, sizeof v);
                // In triangle t, corner 0 is the centre of the fan and corners 1 and 2 are t + 1
                // and t + 2... for k that is t + k with the first triangle t = 0 reading 0, 1, 2.
                EXPECT_EQ(v.colour, k == 0 ? 0u : uint32_t(t + k));
            }
    }
}

TEST_F(VertexBatch, FansOfOneTextureShareADrawEachWithItsOwnTriangles) {
    GR_Texture* other = GR_Texture_Create(8, 8, 0, 0, 6);
    // Fans of 4, 5, 2 and 3 vertices, then one of another texture; a vertex's
    // colour is fan * 100 + its place in the fan.
    const struct {
        int vertices;
        GR_Texture* texture;
    } fans[] = {{4, nullptr}, {5, nullptr}, {2, nullptr}, {3, nullptr}, {4, other}};
    for (int f = 0; f < 5; f++) {
        auto* fan = static_cast<BatchVertex16*>(
            VertexBuilder_AllocVerts(PR_TRIANGLEFAN, fans[f].texture, 16, fans[f].vertices));
        ASSERT_NE(fan, nullptr);
        // A colour such as 103 names vertex 3 of fan 1, so the merged bytes show which fan each
        // corner came from.
        for (int i = 0; i < fans[f].vertices; i++) fan[i] = {float(i), float(f), 0, uint32_t(f * 100 + i)};
    }
    VertexBuilder_Submit();
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    // Fans of 4, 5, 2 and 3 vertices give 2, 3, 0 and 1 triangles, 18 vertices in all.
    EXPECT_EQ(draws[0].second, 6 + 9 + 0 + 3);
    EXPECT_EQ(draws[1].second, 6);
    ASSERT_EQ(GpuTest_Batches().size(), 2u);
    const BatchObservation& merged = GpuTest_Batches()[0];
    EXPECT_EQ(merged.kind, PR_TRIANGLEFAN);
    // The fan of 2 is still listed although it adds nothing to the draw.
    EXPECT_EQ(merged.fanSizes, (std::vector<int>{4, 5, 2, 3}));
    std::vector<uint32_t> colours;
    for (size_t at = 0; at + 16 <= merged.bytes.size(); at += 16) {
        BatchVertex16 v;
        std::memcpy(&v, merged.bytes.data() + at, sizeof v);
        colours.push_back(v.colour);
    }
    // No triangle joins two fans.
    EXPECT_EQ(colours, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 100, 101, 102, 100, 102, 103, 100, 103, 104, 300,
                                              301, 302}));
    EXPECT_EQ(GpuTest_Batches()[1].texture, other);
}

TEST_F(VertexBatch, UnreserveDropsTheFansItTakesBack) {
    for (int f = 0; f < 2; f++) {
        auto* fan = static_cast<BatchVertex16*>(VertexBuilder_AllocVerts(PR_TRIANGLEFAN, nullptr, 16, 4));
        ASSERT_NE(fan, nullptr);
        for (int i = 0; i < 4; i++) fan[i] = {0, 0, 0, uint32_t(f * 100 + i)};
    }
    // Takes back as many vertices as the second fan holds, so its entry in the fan sizes must go
    // too.
    VertexBuilder_Unreserve(4);
    VertexBuilder_Submit();
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    // The remaining fan of 4 gives 2 triangles; a stale size for the second fan would add
    // triangles over vertices that were given back.
    EXPECT_EQ(draws[0].second, 6);
    ASSERT_EQ(GpuTest_Batches().size(), 1u);
    EXPECT_EQ(GpuTest_Batches()[0].fanSizes, (std::vector<int>{4}));
}

TEST_F(VertexBatch, GrowthKeepsFlushedBatchAndRequest) {
    // A single vertex first, so the array exists for this stride before its capacity is read.
    ASSERT_NE(VertexBuilder_AllocVerts(PR_TRIANGLELIST, nullptr, 24, 1), nullptr);
    // Fill the array to its capacity, then ask for 30 more.
    int capacity = int(VertexBuilder_ArrayBytes() / 24);
    // With the vertex already pending this fills the array exactly and does not yet force a flush.
    ASSERT_NE(VertexBuilder_AllocVerts(PR_TRIANGLELIST, nullptr, 24, capacity - 1), nullptr);
    size_t bytesBefore = VertexBuilder_ArrayBytes();
    ASSERT_NE(VertexBuilder_AllocVerts(PR_TRIANGLELIST, nullptr, 24, 30), nullptr);
    // The 30 do not fit, so the full batch is drawn first and the request starts a new one by
    // itself.
    EXPECT_EQ(VertexBuilder_DrawCalls(), 1u);
    EXPECT_EQ(VertexBuilder_PendingCount(), 30);
    size_t expected = bytesBefore;
    // The array grows for what would have held both batches, rounded up to a power of two, as long
    // as that stays within the vertex limit. With 4096 bytes, for example, the capacity is 170, so
    // 200 vertices need 4800 bytes and the size becomes 8192.
    if (capacity + 30 <= VertexBuilder_MaxVerts()) {
        size_t needed = size_t(capacity + 30) * 24;
        expected = 1;
        while (expected < needed) expected <<= 1;
    }
    EXPECT_EQ(VertexBuilder_ArrayBytes(), expected);
}

TEST_F(VertexBatch, NoGrowthPastTheVertexLimit) {
    // A batch past 0x4000 vertices leaves no hint: the array holds the request alone.
    ASSERT_NE(VertexBuilder_AllocVerts(PR_POINTLIST, nullptr, 16, VertexBuilder_MaxVerts()), nullptr);
    // One vertex more than the limit forces the largest possible batch out, and the capacity is
    // then read from what remains.
    ASSERT_NE(VertexBuilder_AllocVerts(PR_POINTLIST, nullptr, 16, 1), nullptr);
    size_t bytes = VertexBuilder_ArrayBytes();
    int capacity = int(bytes / 16);
    // Fills what is left, counting the vertex already pending, so the next request cannot fit.
    ASSERT_NE(VertexBuilder_AllocVerts(PR_POINTLIST, nullptr, 16, capacity - VertexBuilder_PendingCount()), nullptr);
    ASSERT_NE(VertexBuilder_AllocVerts(PR_POINTLIST, nullptr, 16, 10), nullptr);
    // The full batch was flushed, but the array keeps its size instead of growing.
    EXPECT_EQ(VertexBuilder_ArrayBytes(), bytes);
    EXPECT_EQ(VertexBuilder_PendingCount(), 10);
}

TEST_F(VertexBatch, UnknownFormatIdGivesNull) {
    EXPECT_EQ(VertexBuilder_AllocVerts(PR_TRIANGLELIST, nullptr, kVertexFormatIdBit | 7, 3), nullptr);
    // The message prints the whole format value, the id bit together with the 7.
    EXPECT_NE(debug.text.find("Invalid vertex format: 0x1000007\n"), std::string::npos);
    // A negative count is refused with null as well.
    EXPECT_EQ(VertexBuilder_AllocVerts(PR_TRIANGLELIST, nullptr, 24, -1), nullptr);
    VertexBuilder_Submit();
    // Refused requests must leave nothing pending for the submit to draw.
    EXPECT_TRUE(Draws().empty());
}

TEST_F(VertexBatch, ShaderPairFollowsStrideAndLighting) {
    const struct {
        uint32_t stride;
        bool lighting;
    } cases[] = {{16, false}, {24, false}, {36, false}, {36, true}};
    std::vector<int64_t> programs;
    for (const auto& c : cases) {
        Device()->ClearCalls();
        // The layout is the same in the last two cases, so lighting alone has to change their
        // program.
        Graphics_SetLighting(c.lighting);
        VertexBuilder_Submit();
        ASSERT_NE(VertexBuilder_AllocVerts(PR_TRIANGLELIST, nullptr, c.stride, 3), nullptr);
        VertexBuilder_Submit();
        auto draws = Device()->Calls();
        // The upper 32 bits of this argument hold the program handle, hence the shift.
        for (const gpu::NullCall& call : draws)
            if (call.op == "Draw") programs.push_back(call.args[5] >> 32);
    }
    // One program per case, so the indices below match the rows above.
    ASSERT_EQ(programs.size(), 4u);
    EXPECT_NE(programs[0], programs[1]);
    EXPECT_NE(programs[2], programs[3]);
    EXPECT_NE(programs[1], programs[2]);
    Graphics_SetLighting(false);
}

TEST_F(VertexBatch, RingReusesBuffersOnlyAfterTheirFrame) {
    // Each flush of 0x90000 / 24 vertices fills a buffer.
    // Start-up may already have drawn (its clear), in an earlier frame.
    VertexBuilder_EndFrame();
    // Buffers may already exist from start-up, so the later count is compared with this one.
    const int before = VertexBuilder_DynamicBufferCount();
    // Just enough vertices to fill a buffer of the smallest size, so the next flush cannot share
    // it.
    const int whole = int(VertexBuilder_MinBufferBytes() / 24);
    for (int i = 0; i < 3; i++) {
        // All three flushes fall in one frame, so none may overwrite a buffer that an earlier one
        // used.
        ASSERT_NE(VertexBuilder_AllocVerts(PR_POINTLIST, nullptr, 24, whole), nullptr);
        VertexBuilder_Submit();
    }
    const int after = VertexBuilder_DynamicBufferCount();
    // Buffers of earlier frames are taken first, then new ones are made.
    EXPECT_EQ(after, std::max(before, 3));
    VertexBuilder_EndFrame();
    ASSERT_NE(VertexBuilder_AllocVerts(PR_POINTLIST, nullptr, 24, whole), nullptr);
    VertexBuilder_Submit();
    // After the frame ends its buffers are free again, so a fourth flush makes no new one.
    EXPECT_EQ(VertexBuilder_DynamicBufferCount(), after);
    size_t discards = 0;
    for (const gpu::NullCall& call : Device()->Calls())
        if (call.op == "MapBuffer" && call.args[1]) discards++;
    // Each of the four flushes starts at the beginning of a buffer, which is mapped with discard.
    EXPECT_EQ(discards, 4u);
}

TEST_F(VertexBatch, UnreserveDropsUnwrittenVertices) {
    ASSERT_NE(VertexBuilder_AllocVerts(PR_TRIANGLELIST, nullptr, 16, 6), nullptr);
    // Half of the 6 vertices go back before the submit, so 3 are drawn.
    VertexBuilder_Unreserve(3);
    VertexBuilder_Submit();
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].second, 3);
}

// Each batch binds its own texture, and a built-in pair leaves out its
// texture fetch exactly while stage 0 samples the white texture: switching
// back to a real texture must bring back the textured program.
TEST_F(VertexBatch, UntexturedVariantFollowsWhatStageZeroSamples) {
    GR_Texture* page = GR_Texture_Create(8, 8, 0, 0, 6);
    GR_Texture* white = GR_WhiteTexture();
    ASSERT_NE(white, nullptr);
    // The order of the rows matters: page and white alternate, so a choice left over from the row
    // before would show up as the wrong program.
    const struct {
        const char* name;
        GR_Texture* texture;
        uint32_t stride;
        bool alphaTest;
        int pair;
        // The colour layout never expects this, even with the white texture, since its program has
        // no untextured variant.
        bool untextured;
    } steps[] = {
        {"page", page, 24, false, PAIR_TEXTURED, false},
        {"white", white, 24, false, PAIR_TEXTURED, true},
        {"page after white", page, 24, false, PAIR_TEXTURED, false},
        {"no texture binds white", nullptr, 24, false, PAIR_TEXTURED, true},
        {"white, alpha test", white, 24, true, PAIR_TEXTURED, true},
        {"page, alpha test", page, 24, true, PAIR_TEXTURED, false},
        {"full layout, white", white, 36, false, PAIR_FULL, true},
        {"full layout, page", page, 36, false, PAIR_FULL, false},
        {"colour layout, page", page, 16, false, PAIR_COLOUR, false},
        {"colour layout, white", white, 16, false, PAIR_COLOUR, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        RenderStates().SetRenderState(RS_AlphaTestEnable, step.alphaTest ? 1 : 0);
        // Sends out anything pending before the calls are cleared, so the draw found below belongs
        // to this row.
        VertexBuilder_Submit();
        Device()->ClearCalls();
        auto* v = static_cast<uint8_t*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, step.texture, step.stride, 3));
        ASSERT_NE(v, nullptr);
        // A colour of its own in each vertex, which keeps the colour interpolated.
        for (int i = 0; i < 3; i++) std::memset(v + size_t(i) * step.stride, 0x40 * (i + 1), step.stride);
        VertexBuilder_Submit();
        std::vector<int64_t> programs;
        for (const gpu::NullCall& call : Device()->Calls())
            if (call.op == "Draw") programs.push_back(call.args[5] >> 32);
        ASSERT_EQ(programs.size(), 1u);
        // The second argument is true without the alpha test, so the test and the missing texture
        // fetch are chosen independently of each other.
        const gpu::Handle expected = VertexBuilder_BuiltinVariant(step.pair, !step.alphaTest, step.untextured);
        ASSERT_NE(expected, 0u);
        EXPECT_EQ(programs[0], int64_t(expected));
        // A request without a texture binds the white one, so it must behave just like asking for
        // white.
        GR_Texture* bound = step.texture ? step.texture : white;
        ASSERT_NE(bound->gpu, nullptr);
        EXPECT_EQ(Device()->BoundTexture(0), bound->gpu->texture);
        EXPECT_EQ(GR_StageSamplesWhite(0), bound == white);
    }
    RenderStates().SetRenderState(RS_AlphaTestEnable, 0);
    // The variants are programs of their own.
    for (int pair : {PAIR_FULL, PAIR_LIT, PAIR_TEXTURED}) {
        EXPECT_NE(VertexBuilder_BuiltinVariant(pair, true, true), VertexBuilder_BuiltinVariant(pair, true, false));
        EXPECT_NE(VertexBuilder_BuiltinVariant(pair, false, true), VertexBuilder_BuiltinVariant(pair, false, false));
    }
    // 0 means there is no such variant for this pair.
    EXPECT_EQ(VertexBuilder_BuiltinVariant(PAIR_COLOUR, true, true), 0u);
}

// A batch whose vertices all hold one colour takes the flat variant of its
// untextured program; a second colour anywhere in it, a real texture or
// lighting (which gives each vertex its own colour) keeps the interpolating
// one. The colour sits at a different place in each layout.
TEST_F(VertexBatch, FlatVariantOnlyForOneColourUntexturedBatches) {
    GR_Texture* page = GR_Texture_Create(8, 8, 0, 0, 6);
    GR_Texture* white = GR_WhiteTexture();
    ASSERT_NE(white, nullptr);
    const struct {
        const char* name;
        uint32_t stride;
        GR_Texture* texture;
        bool lighting;
        // With -1 no vertex index matches, so all six keep the common colour.
        int odd;        // a vertex given another colour; -1 for none
        uint32_t other; // that colour
        int pair;
        bool untextured, flat;
    } cases[] = {
        {"colour layout, one colour", 16, nullptr, false, -1, 0, PAIR_COLOUR, false, true},
        {"colour layout, last vertex differs", 16, nullptr, false, 5, 0xFF0000FEu, PAIR_COLOUR, false, false},
        {"colour layout, alpha differs", 16, nullptr, false, 2, 0xFE0000FFu, PAIR_COLOUR, false, false},
        {"textured layout, white", 24, white, false, -1, 0, PAIR_TEXTURED, true, true},
        {"textured layout, white, second vertex differs", 24, white, false, 1, 0xFF00FF00u, PAIR_TEXTURED,
         true, false},
        {"textured layout, page", 24, page, false, -1, 0, PAIR_TEXTURED, false, false},
        {"full layout, white", 36, white, false, -1, 0, PAIR_FULL, true, true},
        {"full layout, white, first vertex differs", 36, white, false, 0, 0x00000000u, PAIR_FULL, true,
         false},
        {"lit layout, white", 36, white, true, -1, 0, PAIR_LIT, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Graphics_SetLighting(c.lighting);
        VertexBuilder_Submit();
        Device()->ClearCalls();
        auto* v = static_cast<uint8_t*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, c.texture, c.stride, 6));
        ASSERT_NE(v, nullptr);
        // The colour offset depends on the layout: 12, 8 or 24 bytes for strides of 16, 24 and 36.
        const size_t colourAt = c.stride == 16 ? 12 : c.stride == 24 ? 8 : 24;
        for (int i = 0; i < 6; i++) {
            uint8_t* vertex = v + size_t(i) * c.stride;
            std::memset(vertex, 0, c.stride);
            // Positions differ from vertex to vertex, so the batch counts as flat by its colours
            // alone and not by comparing whole vertices.
            const float position[2] = {float(i * 3), float(i % 2 * 5)};
            std::memcpy(vertex + (c.stride == 24 ? 12 : 0), position, sizeof position);
            // A single vertex may differ, and in one row by its alpha alone, so all vertices and
            // all four colour bytes have to be compared.
            const uint32_t colour = i == c.odd ? c.other : 0xFF0000FFu;
            std::memcpy(vertex + colourAt, &colour, 4);
        }
        VertexBuilder_Submit();
        std::vector<int64_t> programs;
        for (const gpu::NullCall& call : Device()->Calls())
            if (call.op == "Draw") programs.push_back(call.args[5] >> 32);
        ASSERT_EQ(programs.size(), 1u);
        // The true stands for no alpha test, which none of these rows switches on.
        const gpu::Handle expected = VertexBuilder_BuiltinVariant(c.pair, true, c.untextured, c.flat);
        ASSERT_NE(expected, 0u);
        EXPECT_EQ(programs[0], int64_t(expected));
    }
    Graphics_SetLighting(false);
    // Flat variants are programs of their own, and only with the colour
    // pixel shader of a pair that passes its colour through.
    EXPECT_NE(VertexBuilder_BuiltinVariant(PAIR_COLOUR, true, false, true),
              VertexBuilder_BuiltinVariant(PAIR_COLOUR, true, false, false));
    EXPECT_NE(VertexBuilder_BuiltinVariant(PAIR_TEXTURED, false, true, true),
              VertexBuilder_BuiltinVariant(PAIR_TEXTURED, false, true, false));
    // A pair that still fetches its texture has no flat variant, and neither does the lit pair
    // below, so both give 0.
    EXPECT_EQ(VertexBuilder_BuiltinVariant(PAIR_TEXTURED, true, false, true), 0u);
    EXPECT_EQ(VertexBuilder_BuiltinVariant(PAIR_LIT, true, true, true), 0u);
}

// A white copy that is gone (or was never bound on this device) is no
// reason to leave the fetch out; a program of game code is never replaced.
TEST_F(VertexBatch, UntexturedVariantNeedsTheLiveWhiteCopyAndABuiltinProgram) {
    GR_Texture* white = GR_WhiteTexture();
    ASSERT_NE(white, nullptr);
    GpuTest_Quad(white, 0, 0, 4, 4);
    VertexBuilder_Submit();
    // The quad has bound the white copy to stage 0, so the later false can only come from
    // releasing it.
    ASSERT_TRUE(GR_StageSamplesWhite(0));
    GR_Texture_ReleaseGPU(white);
    EXPECT_FALSE(GR_StageSamplesWhite(0));
    // Stage 8 is past the stages that exist, so the answer is false.
    EXPECT_FALSE(GR_StageSamplesWhite(8));
    // Its next use makes a new copy and binds that.
    GpuTest_Quad(white, 0, 0, 4, 4);
    VertexBuilder_Submit();
    EXPECT_TRUE(GR_StageSamplesWhite(0));

    // Static, so the lambda below can use it without a capture.
    static gpu::Handle s_ownProgram = 0;
    ASSERT_GE(Device()->CreateProgram("", "", &s_ownProgram), 0);
    VertexBuilder_SetProgramHook([](uint32_t, gpu::Handle* program, gpu::Handle*) { *program = s_ownProgram; });
    Device()->ClearCalls();
    // A white quad would get the untextured program if the hook were not set, which makes it the
    // case that could wrongly replace the hook's choice.
    GpuTest_Quad(white, 0, 0, 4, 4);
    VertexBuilder_Submit();
    // Removed right after the submit, so later draws do not ask for a program that is released at
    // the end of this test.
    VertexBuilder_SetProgramHook(nullptr);
    std::vector<int64_t> programs;
    for (const gpu::NullCall& call : Device()->Calls())
        if (call.op == "Draw") programs.push_back(call.args[5] >> 32);
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(programs[0], int64_t(s_ownProgram));
    // The test made this program, so it is the one to release it.
    Device()->ReleaseProgram(s_ownProgram);
}

} // namespace
