/*
 * Brings the renderer up on a 160 x 120 GL device before a test, takes it down afterwards, and
 * offers helpers that queue coloured or textured quads. SetUp installs the message sink and the
 * device factory ahead of GR_D3D_Init, then opens the frame in which the test draws. Vertices
 * gather in VertexBuilder and ReadScreen does not submit them, so VertexBuilder_Submit has to come
 * before a read-back.
 */
#pragma once
// Fixture: the renderer on the OpenGL device, headless (SDL's offscreen
// driver, else EGL without a surface) on Mesa's software rasteriser.

#include "core/base/Console.h"
#include "core/memory/MemoryManager.h"
#include "platform/gpu/GlDevice.h"
#include "render/gpu/Display.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/Matrix.h"
#include "render/gpu/RenderStates.h"
#include "render/gpu/StateCache.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"
#include "render/gpu/Viewport.h"

// Test programs are linked as the benchmarks' bare-GL references link theirs.
#include "../../../bench/GlReferenceProgram.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// GL tests draw with Mesa's software rasteriser in an offscreen window, on
// any machine.
inline void GlTest_UseSoftwareDrivers() {
    // The last argument 1 overwrites a value already in the environment, so a developer's own
    // settings cannot pick another driver.
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
}

// A static inside an inline function is one object for the whole program, so the sink lambda in
// SetUp reaches it without a capture.
inline std::vector<std::string>& GlTest_Messages() {
    static std::vector<std::string> messages;
    return messages;
}

class GlDeviceTest : public ::testing::Test {
public:
    static constexpr int kWidth = 160, kHeight = 120;

protected:
    void SetUp() override {
        GlTest_UseSoftwareDrivers();
        GlTest_Messages().clear();
        GR_SetMessageSink([](const char* text) { GlTest_Messages().push_back(text); });
        GR_SetDeviceFactory([] { return gpu::GlDevice_Create(nullptr, kWidth, kHeight); });
        GR_Vsync() = VsyncState{};
        GR_ResetLights();
        Graphics_Set3DFlag(false);
        ASSERT_TRUE(GR_D3D_Init(kWidth, kHeight, 0));
        // GoogleTest still runs TearDown after a skip, and a derived SetUp carries on once this
        // one returns, so it has to ask IsSkipped itself.
        if (!GR_Device()) GTEST_SKIP() << "no OpenGL 3.3 core context on this machine";
        ASSERT_TRUE(Start_Frame());
    }
    void TearDown() override {
        if (Graphics_SceneOpen()) Graphics_EndScene();
        while (GR_RenderTargetTop() > 0) GR_PopRenderTargets();
        // The head is fetched afresh on each pass, so the loop relies on GR_Texture_Free taking
        // the texture off the list.
        while (GR_Texture* texture = GR_Texture_ListHead()) {
            GR_ForgetRenderTarget(texture);
            GR_Texture_Free(texture);
        }
        Graphics_Shutdown();
        GR_SetMessageSink(nullptr);
        GR_SetDeviceFactory(nullptr);
    }
    // The whole screen target, row by row.
    std::vector<uint32_t> ReadScreen() {
        std::vector<uint32_t> pixels;
        uint32_t* block = GR_ReadScreenRegion(0, 0, kWidth, kHeight);
        if (!block) return pixels;
        pixels.assign(block, block + kWidth * kHeight);
        MemoryManager::Free(block);
        return pixels;
    }
};

// Texture coordinates, colour and position make 8 + 4 + 12 = 24 bytes, the stride passed to
// VertexBuilder_AllocVerts.
struct GlTestVertex24 {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
struct GlTestVertex16 {
    float x, y, z;
    uint32_t colour;
};

inline void GlTest_Quad(GR_Texture* texture, float x, float y, float w, float h, uint32_t colour, float u0 = 0,
                        float v0 = 0, float u1 = 1, float v1 = 1) {
    auto* v = static_cast<GlTestVertex24*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, texture, 24, 6));
    if (!v) return;
    v[0] = {u0, v0, colour, x, y, 0};
    v[1] = {u1, v0, colour, x + w, y, 0};
    v[2] = {u1, v1, colour, x + w, y + h, 0};
    // The second triangle runs bottom right, bottom left, top left, and shares the diagonal with
    // the first.
    v[3] = v[2];
    v[4] = {u0, v1, colour, x, y + h, 0};
    v[5] = v[0];
}

inline void GlTest_Rect(float x, float y, float w, float h, uint32_t colour) {
    auto* v = static_cast<GlTestVertex16*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, nullptr, 16, 6));
    if (!v) return;
    v[0] = {x, y, 0, colour};
    v[1] = {x + w, y, 0, colour};
    v[2] = {x + w, y + h, 0, colour};
    v[3] = v[2];
    v[4] = {x, y + h, 0, colour};
    v[5] = v[0];
}
