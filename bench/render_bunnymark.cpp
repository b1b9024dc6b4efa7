// Sprites per frame through the texture drawing routines, the batch and the
// OpenGL device on Mesa's llvmpipe, against the same quads drawn by bare GL
// (one upload and one draw per frame). 32 x 32 blended sprites from one
// texture page at 1280 x 720; each frame's time is split into the CPU part
// (drawing calls and batch submission) and the GPU part (glFinish). Sprites
// draw into a 1280 x 720 application surface, which is then drawn onto the
// screen target, as the frame pipeline does; pacing is off (no present).
// Variants: a texture per sprite (16 pages taken in turn, so
// no two neighbours share one), a blend change every 100 sprites.

#include "GlReferenceProgram.h"
#include "RatioReporter.h"

#include "core/base/Timing.h"
#include "platform/gpu/GlDevice.h"
#include "render/gpu/Display.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/Matrix.h"
#include "render/gpu/RenderStates.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"
#include "render/gpu/Viewport.h"
#include "render/surface/Surfaces.h"
#include "render/texture/TextureDraw.h"
#include "render/texture/TextureTable.h"

#include <epoxy/gl.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kBunnyWidth = 1280, kBunnyHeight = 720, kBunnySize = 32;

using BunnyClock = std::chrono::steady_clock;

double Bunny_Ms(BunnyClock::time_point from, BunnyClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

bool Bunny_StartGl() {
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    GR_SetMessageSink([](const char*) {});
    GR_SetDeviceFactory([] { return gpu::GlDevice_Create(nullptr, kBunnyWidth, kBunnyHeight); });
    return GR_D3D_Init(kBunnyWidth, kBunnyHeight, 0) && GR_Device() && std::strcmp(GR_Device()->Name(), "opengl") == 0;
}

// Where sprite i is in frame f: bouncing across the screen on a fixed path.
void Bunny_Position(int i, int frame, float* x, float* y) {
    const float span = float(kBunnyWidth - kBunnySize), height = float(kBunnyHeight - kBunnySize);
    const float px = std::fmod(float(i * 37 % 1249) + float(frame) * (1.0f + float(i % 7)), 2.0f * span);
    const float py = std::fmod(float(i * 91 % 691) + float(frame) * (1.0f + float(i % 5)), 2.0f * height);
    *x = px < span ? px : 2.0f * span - px;
    *y = py < height ? py : 2.0f * height - py;
}

std::vector<uint32_t> Bunny_Page(int size) {
    std::vector<uint32_t> pixels(size_t(size) * size);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = 0x80000000u | uint32_t(i * 2654435761u) >> 8;
    return pixels;
}

// Sprites a benchmark draws: its argument, or a tenth of it in a smoke run
// (one frame of 50,000 on llvmpipe is costly, and no figure is judged).
int Bunny_Count(const benchmark::State& state) {
    const int sprites = int(state.range(0));
    return bench::BenchUnit_Smoke() ? sprites / 10 : sprites;
}

enum BunnyVariant { kBunnyOnePage, kBunnyTexturePerSprite, kBunnyBlendEvery100 };

void Bunny_Run(benchmark::State& state, BunnyVariant variant) {
    if (!Bunny_StartGl()) {
        state.SkipWithError("no OpenGL device (llvmpipe)");
        return;
    }
    const int count = Bunny_Count(state);
    render::Texture_ClearTable();
    const std::vector<uint32_t> pixels = Bunny_Page(256);
    // One page, or (a texture per sprite) pages taken in turn so that no two
    // neighbours share a texture.
    std::vector<TexturePageEntry> entries;
    const int pages = variant == kBunnyTexturePerSprite ? 16 : 1;
    for (int p = 0; p < pages; p++) {
        const int id = render::Texture_CreateFromData(256, 256, pixels.data(), pixels.size() * 4);
        if (id < 0) {
            state.SkipWithError("the texture page was not made");
            Graphics_Shutdown();
            return;
        }
        entries.push_back(TexturePageEntry{32, 64, kBunnySize, kBunnySize, 0, 0, kBunnySize, kBunnySize, kBunnySize,
                                           kBunnySize, int16_t(id)});
    }
    GR_SetViewport(0, 0, kBunnyWidth, kBunnyHeight);
    const int surface = Surface_Create(kBunnyWidth, kBunnyHeight, -1);
    if (surface < 0) {
        state.SkipWithError("the application surface was not made");
        render::Texture_FreeAll();
        Graphics_Shutdown();
        return;
    }
    double cpu = 0, gpu = 0;
    int frame = 0;
    for (auto _ : state) {
        const auto start = BunnyClock::now();
        Start_Frame();
        if (!Surface_SetTarget(0, surface)) {
            state.SkipWithError("the application surface is no target");
            break;
        }
        GR_Clear(0xFF202020u, 1.0f, 0, 3);
        for (int i = 0; i < count; i++) {
            if (variant == kBunnyBlendEvery100 && i % 100 == 0) Graphics_SetBlendMode((i / 100) % 2);
            float x, y;
            Bunny_Position(i, frame, &x, &y);
            if (!render::Texture_DrawPageEntryExt(&entries[size_t(i % pages)], 0, 0, x, y, 1, 1, 0, 0xFFFFFF, 0.8f)) {
                state.SkipWithError("a sprite was refused");
                break;
            }
        }
        Surface_PopTarget();
        Graphics_SetDefaultView(0, 0, float(kBunnyWidth), float(kBunnyHeight), 0);
        Graphics_SetBlendMode(0);
        Surface_Draw(surface, 0, 0);
        VertexBuilder_Submit();
        const auto submitted = BunnyClock::now();
        glFinish();
        const auto finished = BunnyClock::now();
        Graphics_EndScene();
        cpu += Bunny_Ms(start, submitted);
        gpu += Bunny_Ms(submitted, finished);
        frame++;
    }
    if (Graphics_SceneOpen()) Graphics_EndScene();
    while (Surface_StackDepth() > 0) Surface_PopTarget();
    Graphics_SetBlendMode(0);
    state.counters["cpu_ms"] = benchmark::Counter(cpu / std::max(frame, 1));
    state.counters["gpu_ms"] = benchmark::Counter(gpu / std::max(frame, 1));
    Surface_Free(surface, true);
    render::Texture_FreeAll();
    Graphics_Shutdown();
}

void BM_Bunnymark(benchmark::State& state) {
    Bunny_Run(state, kBunnyOnePage);
}

void BM_BunnymarkTexturePerSprite(benchmark::State& state) {
    Bunny_Run(state, kBunnyTexturePerSprite);
}

void BM_BunnymarkBlendEvery100(benchmark::State& state) {
    Bunny_Run(state, kBunnyBlendEvery100);
}

using BunnyVertex = GlReferenceVertex;

// The same quads with nothing between them and GL: a CPU array filled,
// uploaded once and drawn once per frame into a 1280 x 720 target.
void BM_BareGlQuads(benchmark::State& state) {
    if (!Bunny_StartGl()) {
        state.SkipWithError("no OpenGL device (llvmpipe)");
        return;
    }
    const int count = Bunny_Count(state);
    const GLuint program = GlReference_SpriteProgram();
    if (!program) {
        state.SkipWithError("the reference shaders did not build");
        Graphics_Shutdown();
        return;
    }
    GLuint target = 0, fbo = 0, page = 0, vao = 0, vbo = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kBunnyWidth, kBunnyHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    const std::vector<uint32_t> pixels = Bunny_Page(256);
    page = GlReference_Page(256, 256, pixels.data());
    GlReference_SpriteArrays(&vao, &vbo);
    glUseProgram(program);
    glViewport(0, 0, kBunnyWidth, kBunnyHeight);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    std::vector<BunnyVertex> quads(size_t(count) * 6);
    const float u0 = 32.0f / 256, v0 = 64.0f / 256, u1 = 64.0f / 256, v1 = 96.0f / 256;
    double cpu = 0, gpu = 0;
    int frame = 0;
    for (auto _ : state) {
        const auto start = BunnyClock::now();
        glClearColor(0.125f, 0.125f, 0.125f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        for (int i = 0; i < count; i++) {
            float x, y;
            Bunny_Position(i, frame, &x, &y);
            const float r = x + kBunnySize, b = y + kBunnySize;
            BunnyVertex* q = &quads[size_t(i) * 6];
            q[0] = {u0, v0, 0xCCFFFFFFu, x, y, 0};
            q[1] = {u1, v0, 0xCCFFFFFFu, r, y, 0};
            q[2] = {u1, v1, 0xCCFFFFFFu, r, b, 0};
            q[3] = q[2];
            q[4] = {u0, v1, 0xCCFFFFFFu, x, b, 0};
            q[5] = q[0];
        }
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(quads.size() * sizeof(BunnyVertex)), quads.data(), GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(quads.size()));
        const auto submitted = BunnyClock::now();
        glFinish();
        const auto finished = BunnyClock::now();
        cpu += Bunny_Ms(start, submitted);
        gpu += Bunny_Ms(submitted, finished);
        frame++;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu / std::max(frame, 1));
    state.counters["gpu_ms"] = benchmark::Counter(gpu / std::max(frame, 1));
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteTextures(1, &page);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &target);
    glDeleteProgram(program);
    Graphics_Shutdown();
}

// Frames per size. llvmpipe fills every pixel on the CPU, so 600 frames of
// 50,000 sprites would take most of an hour; fewer frames are measured per
// size unless BUNNYMARK_FRAMES asks for a number (600 for the full run).
int Bunny_Frames(int sprites) {
    if (const char* frames = std::getenv("BUNNYMARK_FRAMES"))
        if (std::atoi(frames) > 0) return std::atoi(frames);
    return sprites <= 2000 ? 120 : sprites <= 10000 ? 40 : 12;
}

std::string Bunny_Name(const char* benchmark, int sprites) {
    return std::string(benchmark) + "/" + std::to_string(sprites) + "/iterations:" +
           std::to_string(Bunny_Frames(sprites));
}

void Bunny_Register() {
    for (int sprites : {2000, 10000, 50000}) {
        bench::Register("BM_Bunnymark", BM_Bunnymark)
            ->Arg(sprites)
            ->Iterations(Bunny_Frames(sprites))
            ->Unit(benchmark::kMillisecond);
        bench::Register("BM_BareGlQuads", BM_BareGlQuads)
            ->Arg(sprites)
            ->Iterations(Bunny_Frames(sprites))
            ->Unit(benchmark::kMillisecond);
    }
    bench::Register("BM_BunnymarkTexturePerSprite", BM_BunnymarkTexturePerSprite)
        ->Arg(10000)
        ->Iterations(Bunny_Frames(10000))
        ->Unit(benchmark::kMillisecond);
    bench::Register("BM_BunnymarkBlendEvery100", BM_BunnymarkBlendEvery100)
        ->Arg(10000)
        ->Iterations(Bunny_Frames(10000))
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    Timing_Init();
    Bunny_Register();
    // Goal at 10,000 sprites: at most 1.25 x the bare GL frame time, i.e. a
    // speed-up of at least 1 / 1.25.
    return bench::RunWithRatios(
        argc, argv,
        {{"2,000 sprites vs bare GL", Bunny_Name("BM_Bunnymark", 2000), Bunny_Name("BM_BareGlQuads", 2000), 0},
         {"10,000 sprites vs bare GL", Bunny_Name("BM_Bunnymark", 10000), Bunny_Name("BM_BareGlQuads", 10000),
          1 / 1.25},
         {"50,000 sprites vs bare GL", Bunny_Name("BM_Bunnymark", 50000), Bunny_Name("BM_BareGlQuads", 50000), 0},
         {"10,000, a texture per sprite, vs bare GL", Bunny_Name("BM_BunnymarkTexturePerSprite", 10000),
          Bunny_Name("BM_BareGlQuads", 10000), 0},
         {"10,000, blend change every 100, vs bare GL", Bunny_Name("BM_BunnymarkBlendEvery100", 10000),
          Bunny_Name("BM_BareGlQuads", 10000), 0}});
}
