// The renderer's CPU paths against their bare equivalents: writing a quad
// through the batch (on the null device, so only the CPU work counts) vs a
// memcpy of the same bytes; render-state sets, half of them redundant, vs
// plain stores; and on Mesa's llvmpipe a 2048 x 2048 upload with mip levels
// and a 1280 x 720 read-back vs the bare GL calls.

#include "RatioReporter.h"

#include "core/base/Timing.h"
#include "core/memory/MemoryManager.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/NullDevice.h"
#include "render/gpu/Display.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/RenderStates.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"
#include "render/gpu/Viewport.h"

#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Times renderer paths in pairs, each beside a bare loop doing comparable work, and main hands the
// pairs over by name for their ratios. The device is process-wide, so a benchmark that starts one
// shuts it down after its loop, which lets the next start the null or the OpenGL kind afresh. The
// bare GL benchmarks start the renderer's device too, but only for its context, and then call GL
// directly. The two state loops start no device. Both quad loops write this 24-byte vertex, six to
// a quad, so 144 bytes each.
struct BenchVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

// The message sink and the device factory are installed before GR_D3D_Init, so that start-up is
// silent and uses them.
bool BenchRender_StartNull() {
    GR_SetMessageSink([](const char*) {});
    GR_SetDeviceFactory([] { return std::make_unique<gpu::NullDevice>(nullptr, 640, 480); });
    return GR_D3D_Init(640, 480, 0) && GR_Device();
}

// The last argument of setenv is 0, so a driver already chosen in the environment wins over
// llvmpipe. The device name is checked as well, so a start that ends on another kind of device
// counts as a failure and the caller skips instead of timing it. The factory captures the size by
// value because it outlives this call.
bool BenchRender_StartGl(int width, int height) {
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    GR_SetMessageSink([](const char*) {});
    GR_SetDeviceFactory([=] { return gpu::GlDevice_Create(nullptr, width, height); });
    return GR_D3D_Init(width, height, 0) && GR_Device() && std::strcmp(GR_Device()->Name(), "opengl") == 0;
}

void BM_AllocVertsQuad(benchmark::State& state) {
    if (!BenchRender_StartNull()) {
        state.SkipWithError("null device did not start");
        return;
    }
    GR_Texture* page = GR_Texture_Create(256, 256, 0, 0, 6);
    float x = 0;
    int quads = 0;
    // The counter is tested before the quad is written, so the first flush comes after 1999 quads
    // and later ones after 2000 each.
    for (auto _ : state) {
        // A frame of 2000 sprites, then the next frame.
        if (++quads == 2000) {
            quads = 0;
            VertexBuilder_Submit();
            VertexBuilder_EndFrame();
            // The cast holds only because BenchRender_StartNull installed a factory that makes a
            // NullDevice.
            static_cast<gpu::NullDevice*>(GR_Device())->ClearCalls();
        }
        // 24 is the size of BenchVertex and must change with it; 6 is the vertex count of two
        // triangles sharing the diagonal from v[0] to v[2].
        auto* v = static_cast<BenchVertex*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, page, 24, 6));
        v[0] = {0, 0, 0xFFFFFFFFu, x, 0, 0};
        v[1] = {1, 0, 0xFFFFFFFFu, x + 16, 0, 0};
        v[2] = {1, 1, 0xFFFFFFFFu, x + 16, 16, 0};
        v[3] = v[2];
        v[4] = {0, 1, 0xFFFFFFFFu, x, 16, 0};
        v[5] = v[0];
        x += 1.0f;
        benchmark::DoNotOptimize(v);
    }
    VertexBuilder_Submit();
    VertexBuilder_EndFrame();
    GR_Texture_Free(page);
    Graphics_Shutdown();
}
BENCHMARK(BM_AllocVertsQuad);

void BM_MemcpyQuad(benchmark::State& state) {
    std::vector<uint8_t> array(1 << 16);
    size_t at = 0;
    float x = 0;
    for (auto _ : state) {
        BenchVertex quad[6];
        quad[0] = {0, 0, 0xFFFFFFFFu, x, 0, 0};
        quad[1] = {1, 0, 0xFFFFFFFFu, x + 16, 0, 0};
        quad[2] = {1, 1, 0xFFFFFFFFu, x + 16, 16, 0};
        quad[3] = quad[2];
        quad[4] = {0, 1, 0xFFFFFFFFu, x, 16, 0};
        quad[5] = quad[0];
        // Wraps before a quad would run past the end: 455 quads fill 65520 of the 65536 bytes, and
        // the next starts again at 0.
        if (at + sizeof quad > array.size()) at = 0;
        std::memcpy(array.data() + at, quad, sizeof quad);
        at += sizeof quad;
        x += 1.0f;
        benchmark::DoNotOptimize(array.data());
    }
}
BENCHMARK(BM_MemcpyQuad);

constexpr int kBenchStateBlock = 1000;

void BM_RenderStateSets(benchmark::State& state) {
    RenderStateManager& rs = RenderStates();
    // The state manager is shared by the whole process, so defaults are set first to start from
    // known values.
    rs.SetDefaults();
    rs.SetSink({nullptr, nullptr});
    int32_t value = 0;
    for (auto _ : state) {
        // Every other set repeats the value the state already has.
        for (int i = 0; i < kBenchStateBlock; i++) {
            // i >> 1 gives both sets of a pair the same state, and the remainder keeps the index
            // in 1 to 35: i = 69 sets state 35, i = 70 state 1 again. A block is 500 pairs, so
            // states 1 to 10 get one pair more than the rest.
            rs.SetRenderState(1 + (i >> 1) % 35, (i & 1) ? value : value + 1);
            value += i & 1;
        }
        benchmark::DoNotOptimize(rs.AnyDirty());
    }
    // An iteration is a whole block, so the item count makes the reported rate one per set, not
    // per thousand.
    state.SetItemsProcessed(state.iterations() * kBenchStateBlock);
}
BENCHMARK(BM_RenderStateSets);

void BM_PlainStores(benchmark::State& state) {
    // Indices run from 1 to 35, as in the loop above, so 36 entries are needed and entry 0 stays
    // unused.
    int32_t table[36] = {};
    int32_t value = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBenchStateBlock; i++) {
            table[1 + (i >> 1) % 35] = (i & 1) ? value : value + 1;
            value += i & 1;
        }
        benchmark::DoNotOptimize(table);
        // Makes the compiler treat the table as read here, so a block's stores cannot be dropped
        // because the next block overwrites them.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBenchStateBlock);
}
BENCHMARK(BM_PlainStores);

constexpr int kBenchUploadSize = 2048;

// The multiplier is odd, so the low 24 bits differ for all 4194304 pixels of a 2048 image, while
// the top byte is forced to 0xFF. Pixel 0 is 0xFF000000 and pixel 1 is 0xFF3779B1.
std::vector<uint32_t> BenchRender_Image(int size) {
    std::vector<uint32_t> pixels(size_t(size) * size);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint32_t(i * 2654435761u) | 0xFF000000u;
    return pixels;
}

void BM_UploadWithMips(benchmark::State& state) {
    if (!BenchRender_StartGl(64, 64)) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    std::vector<uint32_t> pixels = BenchRender_Image(kBenchUploadSize);
    for (auto _ : state) {
        GR_Texture* texture = GR_Texture_CreateFromPixels(pixels.data(), kBenchUploadSize, kBenchUploadSize, nullptr);
        GR_Texture_Prepare(texture, false, 1);
        // GL may put work off, so this waits until the upload and its mip levels are done and
        // their cost falls within this iteration.
        glFinish();
        // An upload without mip levels would be cheaper and not comparable with the bare loop, so
        // it is reported as an error. The check must come before the texture is freed.
        if (!texture->gpu || !(texture->gpu->flags & kGpuHasMips)) state.SkipWithError("upload made no mip levels");
        GR_Texture_Free(texture);
    }
    Graphics_Shutdown();
}
BENCHMARK(BM_UploadWithMips)->Unit(benchmark::kMillisecond);

void BM_BareUploadWithMips(benchmark::State& state) {
    if (!BenchRender_StartGl(64, 64)) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    std::vector<uint32_t> pixels = BenchRender_Image(kBenchUploadSize);
    for (auto _ : state) {
        // What a texture with a CPU copy costs without the renderer: the
        // copy, the upload and the driver's mip generation.
        std::vector<uint32_t> copy(pixels);
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kBenchUploadSize, kBenchUploadSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     copy.data());
        glGenerateMipmap(GL_TEXTURE_2D);
        glFinish();
        glDeleteTextures(1, &name);
    }
    Graphics_Shutdown();
}
BENCHMARK(BM_BareUploadWithMips)->Unit(benchmark::kMillisecond);

void BM_ReadBack720p(benchmark::State& state) {
    if (!BenchRender_StartGl(1280, 720)) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    // The frame stays open across the whole loop and is closed after it, also when a failed read
    // breaks out.
    Start_Frame();
    GR_Clear(0xFF336699u, 1.0f, 0, 1);
    for (auto _ : state) {
        uint32_t* block = GR_ReadScreenRegion(0, 0, 1280, 720);
        if (!block) {
            state.SkipWithError("read-back gave nothing");
            break;
        }
        benchmark::DoNotOptimize(block[1280 * 720 - 1]);
        // Each read returns a block that the caller must free, so its release is timed too; the
        // bare loop reuses one vector.
        MemoryManager::Free(block);
    }
    Graphics_EndScene();
    Graphics_Shutdown();
}
BENCHMARK(BM_ReadBack720p)->Unit(benchmark::kMillisecond);

void BM_BareReadBack720p(benchmark::State& state) {
    if (!BenchRender_StartGl(1280, 720)) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    GLuint texture = 0, fbo = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1280, 720, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // glClear is clipped by the scissor box, so a test left on could leave part of the target
    // uncleared.
    glDisable(GL_SCISSOR_TEST);
    // These are 0x33, 0x66 and 0x99 out of 255, the channel values the renderer's benchmark clears
    // to.
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<uint32_t> out(size_t(1280) * 720);
    for (auto _ : state) {
        // Reading into client memory returns only once the pixels are there, so no glFinish is
        // needed.
        glReadPixels(0, 0, 1280, 720, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &texture);
    Graphics_Shutdown();
}
BENCHMARK(BM_BareReadBack720p)->Unit(benchmark::kMillisecond);

} // namespace

// Each pair names the renderer's benchmark first and the bare one second, and the names must match
// the registered functions exactly. With a goal of 1 / 1.2, about 0.83, a bare time of 10 ms
// allows the renderer 12 ms.
int main(int argc, char** argv) {
    Timing_Init();
    // Goals: a quad under 30 ns (printed below); GL paths within 1.2x of
    // bare GL, i.e. a speed-up of at least 1 / 1.2.
    return bench::RunWithRatios(
        argc, argv,
        {{"quad through AllocVerts vs memcpy", "BM_AllocVertsQuad", "BM_MemcpyQuad", 0},
         {"state sets (half redundant) vs stores", "BM_RenderStateSets", "BM_PlainStores", 0},
         {"2048^2 upload with mips vs bare GL", "BM_UploadWithMips", "BM_BareUploadWithMips", 1 / 1.2},
         {"1280x720 read-back vs bare glReadPixels", "BM_ReadBack720p", "BM_BareReadBack720p", 1 / 1.2}});
}
