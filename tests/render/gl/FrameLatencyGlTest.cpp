// How far the OpenGL device lets the CPU run ahead of the rasteriser. With
// llvmpipe's own threads and no swap that blocks (offscreen, headless), each
// frame went into a queue that never stopped growing, every one of them in
// fresh memory; Present now waits once three frames are queued.

#include "platform/gpu/GlDevice.h"
#include "GlTestSupport.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kLatencyWidth = 1280, kLatencyHeight = 720;
constexpr int kLatencyFrames = 12;
constexpr int kLatencyMostQueued = 3;

// A full-screen triangle whose fragments take a while, blended, so that
// rasterising a frame takes far longer than submitting it.
GLuint FrameLatency_SlowProgram() {
    const char* vertex = "#version 330 core\n"
                         "void main() {\n"
                         "    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
                         "    gl_Position = vec4(p, 0.0, 1.0);\n"
                         "}\n";
    const char* pixel = "#version 330 core\n"
                        "out vec4 colour;\n"
                        "void main() {\n"
                        "    vec4 c = vec4(gl_FragCoord.xy / 1024.0, 0.25, 0.5);\n"
                        "    for (int i = 0; i < 24; i++) c = fract(c * 1.37 + 0.11);\n"
                        "    colour = c;\n"
                        "}\n";
    return GlReference_Program(vertex, pixel);
}

// Runs in a process of its own, with the rasteriser's threads on (the tests
// otherwise run it on the calling thread, where nothing is ever queued).
// Exits 0 when after each Present every frame three or more back was done.
[[noreturn]] void FrameLatency_Run() {
    setenv("LP_NUM_THREADS", "2", 1);
    GlTest_UseSoftwareDrivers();
    std::unique_ptr<gpu::Device> device = gpu::GlDevice_Create(nullptr, kLatencyWidth, kLatencyHeight);
    if (!device) {
        std::fprintf(stderr, "no OpenGL 3.3 core context on this machine\n");
        std::exit(0);
    }
    const GLuint program = FrameLatency_SlowProgram();
    if (!program) {
        std::fprintf(stderr, "the slow program did not link\n");
        std::exit(1);
    }
    GLsync done[kLatencyFrames] = {};
    int failures = 0;
    for (int frame = 0; frame < kLatencyFrames; frame++) {
        glDisable(GL_SCISSOR_TEST);
        glViewport(0, 0, kLatencyWidth, kLatencyHeight);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(program);
        for (int draw = 0; draw < 8; draw++) glDrawArrays(GL_TRIANGLES, 0, 3);
        glUseProgram(0);
        glDisable(GL_BLEND);
        glEnable(GL_SCISSOR_TEST);
        done[frame] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        device->Present(0);
        const int finished = frame - kLatencyMostQueued;
        if (finished < 0) continue;
        GLint status = GL_UNSIGNALED;
        glGetSynciv(done[finished], GL_SYNC_STATUS, 1, nullptr, &status);
        if (status != GL_SIGNALED) {
            std::fprintf(stderr, "frame %d was still queued after frame %d was presented\n", finished, frame);
            failures++;
        }
    }
    glFinish();
    for (GLsync fence : done) glDeleteSync(fence);
    glDeleteProgram(program);
    const GLenum error = glGetError();
    device.reset();
    if (error != GL_NO_ERROR) std::fprintf(stderr, "GL error 0x%x\n", unsigned(error));
    std::exit(failures == 0 && error == GL_NO_ERROR ? 0 : 1);
}

} // namespace

TEST(FrameLatencyGl, PresentWaitsUntilAtMostThreeFramesAreQueued) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FrameLatency_Run(), ::testing::ExitedWithCode(0), "");
}
