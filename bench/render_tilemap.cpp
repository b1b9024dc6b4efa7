// A tilemap of a 10240 x 10240 room (640 x 640 cells of 16 x 16) seen
// through a 1280 x 720 view that scrolls every frame, on Mesa's llvmpipe:
// the layer drawing's cell culling and quads through the batch and the
// OpenGL device, against bare GL drawing the same visible tiles (the
// vertices built on the CPU, one upload and one draw per frame).

#include "GlReferenceProgram.h"
#include "RatioReporter.h"

#include "ChunkHelpers.h"
#include "DataFileBuilder.h"
#include "assets/background/Background.h"
#include "assets/datafile/DataImage.h"
#include "assets/header/GameHeader.h"
#include "assets/image/Bitmap32.h"
#include "core/base/DataFileView.h"
#include "layers/LayerStore.h"
#include "layers/draw/LayerDrawing.h"
#include "platform/gpu/GlDevice.h"
#include "render/gpu/Display.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/Matrix.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"
#include "render/gpu/Viewport.h"
#include "render/texture/GpuRenderServices.h"
#include "render/texture/TextureTable.h"

#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The sizes depend on each other: 640 cells of 16 pixels make the 10240 pixel room, and 8 columns
// of 16 pixel tiles make a 128 pixel wide page, which 64 tiles fill in 8 rows. The literal 128s
// below and the 640 and 360 in the vertex shader have to follow any change here.
constexpr int kTilemapBench_Cells = 640;
constexpr int kTilemapBench_Tile = 16;
constexpr int kTilemapBench_Columns = 8;
constexpr int kTilemapBench_Tiles = 64;
constexpr int kTilemapBench_ViewW = 1280, kTilemapBench_ViewH = 720;

// The layout is repeated by hand in the attribute pointers of BM_BareTilemap: uv at byte 0, colour
// at 8, position at 12, 24 bytes in all. Reordering a field means changing those offsets too.
struct TilemapBenchVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

// The image is handed to the data file code as a raw pointer, so it is kept here, in a world that
// outlives TilemapBench_Finish, and must not be resized after the build.
struct TilemapBenchWorld {
    std::vector<uint8_t> image;
    CLayerElement tilemap;
    int texture = -1;
};

bool TilemapBench_StartGl() {
    // The last argument of 0 leaves a variable that is already set alone, so another driver can be
    // chosen from the environment.
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    GR_SetMessageSink([](const char*) {});
    GR_SetDeviceFactory(
        [] { return gpu::GlDevice_Create(nullptr, kTilemapBench_ViewW, kTilemapBench_ViewH); });
    // The null test has to come before Name() is called. Any device but the OpenGL one counts as a
    // failure, since the comparison with bare GL would mean nothing on it.
    return GR_D3D_Init(kTilemapBench_ViewW, kTilemapBench_ViewH, 0) && GR_Device() &&
           std::strcmp(GR_Device()->Name(), "opengl") == 0;
}

// The tileset (background 0) with its 128 x 128 page, and the cells.
bool TilemapBench_Build(TilemapBenchWorld* world) {
    GpuRenderServices_Install();
    databuilder::DataFileBuilder file;
    databuilder::BackgroundFields b;
    b.name = "ts";
    b.tilesetFormat = 2;
    b.tileWidth = b.tileHeight = kTilemapBench_Tile;
    b.columns = kTilemapBench_Columns;
    b.framesPerTile = 1;
    b.tileCount = kTilemapBench_Tiles;
    // One frame per tile makes this an identity table: entry i is tile i.
    for (uint32_t i = 0; i < kTilemapBench_Tiles; ++i) b.tiles.push_back(i);
    databuilder::AddBackgrounds(file, {b});
    world->image = file.Build();
    // Tileset fields are read from data of the new format.
    Game_Header().newMode = true;
    Background_Init();
    DataFile_SetImage(world->image.data(), world->image.size());
    // The chunk's length is read from byte 12 and its contents start at byte 16, which holds only
    // while the backgrounds are the first chunk in the built image.
    if (!Background_Load(world->image.data() + 16, Data_ReadLE32(world->image.data() + 12), world->image.data()))
        return false;
    CBackground* tileset = Background_Get(0);
    if (!tileset) return false;
    std::vector<uint32_t> pixels(128 * 128);
    // The product is cut to 32 bits and the top byte forced to 0xFF, giving opaque noise: pixel 0
    // is 0xFF000000, pixel 1 is 0xFF3779B1.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 2654435761u) | 0xFF000000u;
    tileset->SetBitmap(std::make_unique<CBitmap32>(CBitmap32::FromPixels(pixels.data(), 128, 128)));
    tileset->CreateTexture();
    world->texture = tileset->TextureId();
    if (!render::Texture_Exists(world->texture)) return false;
    CLayerElement& map = world->tilemap;
    map.type = kElementTilemap;
    map.tilesetIndex = 0;
    map.width = map.height = kTilemapBench_Cells;
    map.cells.resize(size_t(kTilemapBench_Cells) * kTilemapBench_Cells);
    uint32_t seed = 12345;
    for (uint32_t& cell : map.cells) {
        // A fixed seed gives both benchmarks, and every run, the same map. Unsigned overflow
        // wraps, which the generator relies on.
        seed = seed * 1664525u + 1013904223u;
        // Tile indices run from 1 to 63 and are never 0, so the bare loop can draw each cell
        // without testing for an empty one. The first cell has seed 87628868, hence 1 + 342300 %
        // 63 = 22, and its bit 20 is set, so it is also mirrored.
        cell = 1 + (seed >> 8) % (kTilemapBench_Tiles - 1);
        if (seed & 0x100000) cell |= 1u << 28;
    }
    Layer_GlobalTilemapMask() = 0xFFFFFFFFu;
    return true;
}

// Graphics goes last, so that backgrounds and textures are let go while the device still exists.
void TilemapBench_Finish() {
    Background_FreeAll();
    render::Texture_FreeAll();
    Graphics_Shutdown();
}

// Where the view is in frame n: a diagonal sweep over the room.
void TilemapBench_View(int frame, int* x, int* y) {
    *x = (frame * 7) % (kTilemapBench_Cells * kTilemapBench_Tile - kTilemapBench_ViewW);
    *y = (frame * 5) % (kTilemapBench_Cells * kTilemapBench_Tile - kTilemapBench_ViewH);
}

void BM_TilemapLayer(benchmark::State& state) {
    TilemapBenchWorld world;
    if (!TilemapBench_StartGl()) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    if (!TilemapBench_Build(&world)) {
        state.SkipWithError("the tileset could not be made");
        TilemapBench_Finish();
        return;
    }
    int frame = 0;
    // One frame bracket around the run: its begin and end (the blit to the
    // window) are not part of drawing the layer.
    Start_Frame();
    for (auto _ : state) {
        int x = 0, y = 0;
        // The remainder keeps the whole view inside the room: x stays in 0 to 8959 and y in 0 to
        // 9519. They wrap at different frames, x after 1280 and y after 1904.
        TilemapBench_View(frame++, &x, &y);
        Graphics_SetDefaultView(float(x), float(y), kTilemapBench_ViewW, kTilemapBench_ViewH, 0);
        const uint32_t before = VertexBuilder_DrawCalls();
        Layer_DrawTilemap(ViewRect{x, y, x + kTilemapBench_ViewW, y + kTilemapBench_ViewH}, nullptr,
                          &world.tilemap, 0, 0, 0);
        // Quads may still sit in the batch, so they are submitted first; glFinish then waits for
        // the rasteriser. Without the wait an iteration could end with its drawing still queued.
        VertexBuilder_Submit();
        glFinish();
        benchmark::DoNotOptimize(VertexBuilder_DrawCalls() - before);
        // The frame bracket is outside the loop, so the vertex builder's own end of frame is
        // called here for each iteration.
        VertexBuilder_EndFrame();
    }
    Graphics_EndScene();
    TilemapBench_Finish();
}
BENCHMARK(BM_TilemapLayer)->Unit(benchmark::kMillisecond);

// Room pixels become clip coordinates by way of half the view size, with y turned over: 640 pixels
// right of the origin gives 640 / 640 - 1 = 0, the middle, and 720 below it gives 720 / -360 + 1 =
// -1, the bottom edge.
const char* const kTilemapBench_VertexShader = R"(#version 330 core
layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 colour;
layout(location = 2) in vec3 position;
uniform vec2 origin;
out vec2 v_uv;
out vec4 v_colour;
void main() {
    v_uv = uv;
    v_colour = colour;
    vec2 p = (position.xy - origin) / vec2(640.0, -360.0) + vec2(-1.0, 1.0);
    gl_Position = vec4(p, 0.0, 1.0);
})";

const char* const kTilemapBench_PixelShader = R"(#version 330 core
in vec2 v_uv;
in vec4 v_colour;
uniform sampler2D page;
out vec4 colour;
void main() { colour = texture(page, v_uv) * v_colour; })";

GLuint TilemapBench_Program() {
    return GlReference_Program(kTilemapBench_VertexShader, kTilemapBench_PixelShader);
}

// Runs the same start and build as the layer benchmark, for the context and the cells, then sets
// all the GL state it depends on itself and draws into its own framebuffer.
void BM_BareTilemap(benchmark::State& state) {
    TilemapBenchWorld world;
    if (!TilemapBench_StartGl()) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    if (!TilemapBench_Build(&world)) {
        state.SkipWithError("the tileset could not be made");
        TilemapBench_Finish();
        return;
    }
    GLuint program = TilemapBench_Program();
    if (!program) {
        state.SkipWithError("the reference shaders did not link");
        TilemapBench_Finish();
        return;
    }
    // The same page, uploaded once.
    std::vector<uint32_t> pixels(128 * 128);
    // Repeats the formula in TilemapBench_Build; the two must stay the same for both sides to
    // sample equal texels.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 2654435761u) | 0xFF000000u;
    GLuint texture = 0, vao = 0, vbo = 0, fbo = 0, target = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 128, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // The default minifying filter wants mipmaps, and with only level 0 uploaded the texture would
    // be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTilemapBench_ViewW, kTilemapBench_ViewH, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glViewport(0, 0, kTilemapBench_ViewW, kTilemapBench_ViewH);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // The texels are opaque, so blending does not change the picture, but its cost per pixel is
    // kept in the measurement.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glGenVertexArrays(1, &vao);
    // The vertex array records the attribute setup, and each attribute pointer captures the buffer
    // bound at that moment, so both binds come before the pointers.
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    const GLsizei stride = sizeof(TilemapBenchVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(1);
    // Normalised bytes: 255 reaches the shader as 1.0, so white vertices leave the texel
    // unchanged.
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(8));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(12));
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    // The render target was the last texture bound; without this bind the shader would sample the
    // image it is drawing into.
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(glGetUniformLocation(program, "page"), 0);
    const GLint origin = glGetUniformLocation(program, "origin");
    std::vector<TilemapBenchVertex> vertices;
    const float us = 1.0f / kTilemapBench_Columns, vs = float(kTilemapBench_Tile) / 128.0f;
    int frame = 0;
    for (auto _ : state) {
        int x = 0, y = 0;
        TilemapBench_View(frame++, &x, &y);
        // Clearing keeps the capacity, so after the first frame the vector no longer allocates.
        vertices.clear();
        // The end is exclusive and takes in the partly visible last column. The range is 81
        // columns by 46 rows at every scroll position, 3726 tiles or 22356 vertices; when x is a
        // multiple of 16 the last column lies just outside the view.
        const int c0 = x / kTilemapBench_Tile, c1 = std::min(kTilemapBench_Cells, (x + kTilemapBench_ViewW) / kTilemapBench_Tile + 1);
        const int r0 = y / kTilemapBench_Tile, r1 = std::min(kTilemapBench_Cells, (y + kTilemapBench_ViewH) / kTilemapBench_Tile + 1);
        for (int r = r0; r < r1; ++r)
            for (int c = c0; c < c1; ++c) {
                const uint32_t word = world.tilemap.cells[size_t(r) * kTilemapBench_Cells + size_t(c)];
                // The low 19 bits are the tile index. Tile 22 is column 6, row 2 of the page, so u
                // runs from 0.75 to 0.875 and v from 0.25 to 0.375.
                const uint32_t n = word & 0x7FFFF;
                float u0 = float(n % kTilemapBench_Columns) * us, u1 = u0 + us;
                const float v0 = float(n / kTilemapBench_Columns) * vs, v1 = v0 + vs;
                // Bit 28 mirrors the tile left to right; swapping the u values does it without
                // moving the corners.
                if (word & (1u << 28)) std::swap(u0, u1);
                const float x0 = float(c * kTilemapBench_Tile), y0 = float(r * kTilemapBench_Tile);
                const float x1 = x0 + kTilemapBench_Tile, y1 = y0 + kTilemapBench_Tile;
                const TilemapBenchVertex tl{u0, v0, 0xFFFFFFFFu, x0, y0, 0}, tr{u1, v0, 0xFFFFFFFFu, x1, y0, 0};
                const TilemapBenchVertex bl{u0, v1, 0xFFFFFFFFu, x0, y1, 0}, br{u1, v1, 0xFFFFFFFFu, x1, y1, 0};
                // Two triangles sharing the bl to tr diagonal. Face culling is off, so their
                // winding does not matter.
                vertices.insert(vertices.end(), {tl, tr, bl, bl, tr, br});
            }
        glUniform2f(origin, float(x), float(y));
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(TilemapBenchVertex)), vertices.data(),
                     GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size()));
        glFinish();
    }
    // The GL names belong to the context, so they are deleted before TilemapBench_Finish shuts
    // graphics down.
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &target);
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
    TilemapBench_Finish();
}
BENCHMARK(BM_BareTilemap)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The layer path may cost at most a quarter more than bare GL.
    return bench::RunWithRatios(
        argc, argv, {{"10240^2 tilemap at 1280x720 vs bare GL", "BM_TilemapLayer", "BM_BareTilemap", 1 / 1.25}});
}
