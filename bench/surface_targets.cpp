// Surface targets and rectangles through the built-ins, on the OpenGL device
// over Mesa's llvmpipe.
// - 1,000 surface_set_target / surface_reset_target pairs per frame (each
//   target gets one rectangle so the switch is real work), against the same
//   number of bare framebuffer binds, each with one drawn quad.
// - 10,000 filled draw_rectangle calls per frame against the bunnymark's
//   10,000 sprite quads of the same size through the texture drawing routine.
// Each frame ends with glFinish so the GPU side is in the time.

#include "GlReferenceProgram.h"
#include "RatioReporter.h"

#include "core/base/Timing.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CallScopes.h"
#include "core/value/RValue.h"
#include "platform/gpu/GlDevice.h"
#include "render/builtins/GraphicsRegistration.h"
#include "render/draw/DrawState.h"
#include "render/gpu/Display.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"
#include "render/gpu/Viewport.h"
#include "render/surface/Surfaces.h"
#include "render/texture/GpuRenderServices.h"
#include "render/texture/TextureDraw.h"
#include "render/texture/TextureTable.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kTargetsWidth = 1280, kTargetsHeight = 720;
// Rectangles and sprites share the side length and the count, so that both benchmarks cover the
// same number of pixels.
constexpr int kTargetsPairs = 1000, kTargetsRectangles = 10000, kTargetsSide = 32;
constexpr int kTargetsFrames = 30;

bool Targets_StartGl() {
    // The final 0 keeps a value already set in the environment, so a caller can choose another
    // driver. Both variables must be set before the device is created.
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    GR_SetMessageSink([](const char*) {});
    // The factory has to be in place before GR_D3D_Init, after which GR_Device() is tested. The
    // name check turns down any device other than OpenGL, since the benchmarks also make bare GL
    // calls.
    GR_SetDeviceFactory([] { return gpu::GlDevice_Create(nullptr, kTargetsWidth, kTargetsHeight); });
    if (!GR_D3D_Init(kTargetsWidth, kTargetsHeight, 0) || !GR_Device() ||
        std::strcmp(GR_Device()->Name(), "opengl") != 0)
        return false;
    render::Texture_ClearTable();
    GpuRenderServices_Install();
    Surface_Install();
    Graphics_ResetDrawState();
    // The function table is emptied first because each benchmark starts the system anew and
    // registers the same built-ins again.
    Code_Function_Free();
    GraphicsBuiltins_RegisterPrimitives();
    GraphicsBuiltins_RegisterSurfaces();
    return true;
}

void Targets_Stop() {
    // A scene or target left over from a loop that stopped early is closed first, so that no
    // surface is freed while it is still a target. The device goes last, after the surfaces and
    // textures that live on it.
    if (Graphics_SceneOpen()) Graphics_EndScene();
    while (Surface_StackDepth() > 0) Surface_PopTarget();
    Surface_FreeAll();
    render::Texture_FreeAll();
    RenderServices_Install(nullptr);
    Code_Function_Free();
    Graphics_Shutdown();
}

// A built-in found by name, called with real arguments as game code calls it.
struct TargetsCall {
    BuiltinFunction* entry = nullptr;
    explicit TargetsCall(const char* name) {
        // An unknown name leaves entry null. The call operator uses entry without a test, so
        // callers check it once before their loop.
        int number = -1;
        if (Code_Function_Find(name, &number)) entry = Builtin_Get(number);
    }
    double operator()(std::vector<RValue>& args) const {
        RValue result{};
        RValue_MakeUndefined(&result);
        CurrentBuiltinScope scope(entry);
        entry->function(&result, nullptr, nullptr, int(args.size()), args.data());
        // The number is read before the result is released. A result that is not a real becomes
        // -1, which cannot be mistaken for the 1 that the target benchmark expects.
        const double real = result.Kind() == RValueKind::Real ? result.real : -1.0;
        result.Free();
        return real;
    }
};

// The arguments are all reals and own no memory, so nobody has to free them.
std::vector<RValue> Targets_Args(std::initializer_list<double> values) {
    std::vector<RValue> out;
    for (double v : values) {
        RValue a{};
        RValue_MakeReal(&a, v);
        out.push_back(a);
    }
    return out;
}

// Spreads the quads in a fixed pattern that shifts with each frame, the same for rectangles and
// sprites. The remainders, by 1248 and 688, keep a 32-pixel quad on the screen: i = 100 in frame 2
// gives x = 3706 % 1248 = 1210 and y = 9110 % 688 = 166.
void Targets_Place(int i, int frame, float* x, float* y) {
    *x = float((i * 37 + frame * 3) % (kTargetsWidth - kTargetsSide));
    *y = float((i * 91 + frame * 5) % (kTargetsHeight - kTargetsSide));
}

void BM_SurfaceTargetPairs(benchmark::State& state) {
    if (!Targets_StartGl()) {
        state.SkipWithError("no OpenGL device (llvmpipe)");
        return;
    }
    const TargetsCall set("surface_set_target"), reset("surface_reset_target"), rect("draw_rectangle");
    // The surface has the same 256 x 256 size as the texture behind the reference's framebuffer.
    const int surface = Surface_Create(256, 256, -1);
    if (!set.entry || !reset.entry || !rect.entry || surface < 0) {
        state.SkipWithError("the surface or the built-ins are missing");
        Targets_Stop();
        return;
    }
    std::vector<RValue> setArgs = Targets_Args({double(surface)}), none;
    std::vector<RValue> rectArgs = Targets_Args({4, 4, 36, 36, 0});
    for (auto _ : state) {
        Start_Frame();
        for (int i = 0; i < kTargetsPairs; ++i) {
            // The break leaves only the loop over pairs, so the frame is still submitted and its
            // scene closed.
            if (set(setArgs) != 1.0) {
                state.SkipWithError("surface_set_target refused");
                break;
            }
            rect(rectArgs);
            reset(none);
        }
        // The batched vertices must reach OpenGL before glFinish, or the wait would not cover the
        // last of them.
        VertexBuilder_Submit();
        glFinish();
        Graphics_EndScene();
    }
    Targets_Stop();
}

// The reference: a framebuffer bound, one quad drawn into it, the default
// framebuffer bound back, kTargetsPairs times a frame.
void BM_BareFboBinds(benchmark::State& state) {
    // The reference starts the same device although it bypasses the renderer, so that both sides
    // run on the same kind of context.
    if (!Targets_StartGl()) {
        state.SkipWithError("no OpenGL device (llvmpipe)");
        return;
    }
    // The shader maps pixels of the 256-wide target to clip space: 4 becomes 4 / 128 - 1 =
    // -0.96875 and 36 becomes -0.71875. The quad can thus use the corner numbers passed to
    // draw_rectangle in the other benchmark.
    const char* vertexSource = "#version 330 core\nlayout(location = 0) in vec2 position;\n"
                               "void main() { gl_Position = vec4(position / 128.0 - 1.0, 0.0, 1.0); }\n";
    const char* pixelSource = "#version 330 core\nout vec4 result;\nvoid main() { result = vec4(1.0); }\n";
    const GLuint program = GlReference_Program(vertexSource, pixelSource);
    if (!program) {
        state.SkipWithError("the reference shaders did not build");
        Targets_Stop();
        return;
    }
    GLuint target = 0, fbo = 0, vao = 0, vbo = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    // The null pointer allocates the texture's storage without uploading any pixels.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // A core profile needs a bound vertex array before attributes are set. glVertexAttribPointer
    // then records the buffer bound at that moment, so the vertex buffer must be bound before it.
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    glEnableVertexAttribArray(0);
    glUseProgram(program);
    const float quad[12] = {4, 4, 36, 4, 36, 36, 36, 36, 4, 36, 4, 4};
    for (auto _ : state) {
        for (int i = 0; i < kTargetsPairs; ++i) {
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            // The viewport is not part of the framebuffer object, so it has to be set again after
            // each bind, in both directions.
            glViewport(0, 0, 256, 256);
            // The vertices are uploaded anew for each pair, so the reference also pays for getting
            // its geometry to the driver.
            glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
            glDrawArrays(GL_TRIANGLES, 0, 6);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glViewport(0, 0, kTargetsWidth, kTargetsHeight);
        }
        glFinish();
    }
    // The GL objects are deleted while the device still exists, so this comes before Targets_Stop.
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &target);
    glDeleteProgram(program);
    Targets_Stop();
}

void BM_DrawRectangles(benchmark::State& state) {
    if (!Targets_StartGl()) {
        state.SkipWithError("no OpenGL device (llvmpipe)");
        return;
    }
    const TargetsCall rect("draw_rectangle");
    if (!rect.entry) {
        state.SkipWithError("draw_rectangle is missing");
        Targets_Stop();
        return;
    }
    GR_SetViewport(0, 0, kTargetsWidth, kTargetsHeight);
    // The same opacity is passed to the sprite routine, so both benchmarks blend alike.
    Graphics_SetAlpha(0.8f);
    std::vector<RValue> args = Targets_Args({0, 0, 0, 0, 0});
    int frame = 0;
    for (auto _ : state) {
        Start_Frame();
        GR_Clear(0xFF202020u, 1.0f, 0, 3);
        for (int i = 0; i < kTargetsRectangles; ++i) {
            float x, y;
            Targets_Place(i, frame, &x, &y);
            args[0].real = x, args[1].real = y;
            // The far corner is the last pixel covered, hence the - 1: x = 100 gives 131, a span
            // of 32 pixels. The fifth argument stays 0 for a filled rectangle.
            args[2].real = x + kTargetsSide - 1, args[3].real = y + kTargetsSide - 1;
            rect(args);
        }
        VertexBuilder_Submit();
        glFinish();
        Graphics_EndScene();
        ++frame;
    }
    Targets_Stop();
}

// The bunnymark's quads: 32 x 32 sprites from one page entry, blended.
void BM_SpriteQuads(benchmark::State& state) {
    if (!Targets_StartGl()) {
        state.SkipWithError("no OpenGL device (llvmpipe)");
        return;
    }
    std::vector<uint32_t> pixels(256 * 256);
    // The cast cuts the product to 32 bits before the shift, which leaves the top byte free for
    // the fixed 0x80. Pixel 1 becomes 0x80000000 | 0x009E3779 = 0x809E3779, so the page is varied
    // but the same in each run.
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = 0x80000000u | uint32_t(i * 2654435761u) >> 8;
    const int id = render::Texture_CreateFromData(256, 256, pixels.data(), pixels.size() * 4);
    if (id < 0) {
        state.SkipWithError("the texture page was not made");
        Targets_Stop();
        return;
    }
    TexturePageEntry entry{32, 64, kTargetsSide, kTargetsSide, 0, 0, kTargetsSide, kTargetsSide, kTargetsSide,
                           kTargetsSide, int16_t(id)};
    GR_SetViewport(0, 0, kTargetsWidth, kTargetsHeight);
    int frame = 0;
    for (auto _ : state) {
        Start_Frame();
        GR_Clear(0xFF202020u, 1.0f, 0, 3);
        for (int i = 0; i < kTargetsRectangles; ++i) {
            float x, y;
            Targets_Place(i, frame, &x, &y);
            if (!render::Texture_DrawPageEntryExt(&entry, 0, 0, x, y, 1, 1, 0, 0xFFFFFF, 0.8f)) {
                state.SkipWithError("a sprite was refused");
                break;
            }
        }
        VertexBuilder_Submit();
        glFinish();
        Graphics_EndScene();
        ++frame;
    }
    Targets_Stop();
}

// The benchmark library adds the fixed iteration count to the reported name, so the ratio rows
// must ask for "BM_SpriteQuads/iterations:30" and not the bare name.
std::string Targets_Name(const char* name) {
    return std::string(name) + "/iterations:" + std::to_string(kTargetsFrames);
}

} // namespace

int main(int argc, char** argv) {
    Timing_Init();
    struct TargetsBench {
        const char* name;
        void (*function)(benchmark::State&);
    };
    const TargetsBench benches[] = {{"BM_SurfaceTargetPairs", BM_SurfaceTargetPairs},
                                    {"BM_BareFboBinds", BM_BareFboBinds},
                                    {"BM_DrawRectangles", BM_DrawRectangles},
                                    {"BM_SpriteQuads", BM_SpriteQuads}};
    // Registration has to come before RunWithRatios, and the names here must match those passed to
    // Targets_Name below.
    for (const TargetsBench& b : benches)
        bench::Register(b.name, b.function)->Iterations(kTargetsFrames)->Unit(benchmark::kMillisecond);
    // Goals: at most 1.5 x the reference's frame time, a speed-up of 1 / 1.5.
    return bench::RunWithRatios(argc, argv,
                                {{"1,000 target pairs vs bare FBO binds", Targets_Name("BM_SurfaceTargetPairs"),
                                  Targets_Name("BM_BareFboBinds"), 1 / 1.5},
                                 {"10,000 draw_rectangle vs sprite quads", Targets_Name("BM_DrawRectangles"),
                                  Targets_Name("BM_SpriteQuads"), 1 / 1.5}});
}
