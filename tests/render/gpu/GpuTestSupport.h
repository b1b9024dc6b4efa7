/*
 * Runs the renderer on a device with no real graphics behind it and records what it does: device
 * calls, drawn batches, message texts and console output. SetUp puts the device factory, the
 * message sink and the consoles in place before GR_D3D_Init, so start-up already goes through
 * them, then clears the call log so that a test counts from zero. TearDown closes what a test left
 * open, frees the listed textures before the shutdown, and puts the saved consoles back.
 */
#pragma once
// Test fixture: the renderer started on a null device of 640 x 480, with
// failure reports and debug-console lines collected.

#include "core/base/Console.h"
#include "core/memory/MemoryManager.h"
#include "platform/gpu/NullDevice.h"
#include "render/gpu/Display.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/Matrix.h"
#include "render/gpu/RenderStates.h"
#include "render/gpu/StateCache.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"
#include "render/gpu/Viewport.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

struct GpuTestConsole : tagIConsole {
    std::string text;
    void OutputV(const char* format, va_list args) override {
        // Text past 2047 characters is cut; vsnprintf still ends it with a null.
        char buffer[2048];
        std::vsnprintf(buffer, sizeof buffer, format, args);
        text += buffer;
    }
};

// Static, so that the captureless sink lambda can reach it. It outlives a test, which is why SetUp
// clears it.
inline std::vector<std::string>& GpuTest_Messages() {
    static std::vector<std::string> messages;
    return messages;
}

inline std::vector<BatchObservation>& GpuTest_Batches() {
    static std::vector<BatchObservation> batches;
    return batches;
}

class GpuNullTest : public ::testing::Test {
protected:
    void SetUp() override {
        stats = std::make_shared<gpu::NullDeviceStats>();
        // A member cannot be captured by itself, so the lambda takes a local copy.
        auto shared = stats;
        GR_SetDeviceFactory([shared] { return std::make_unique<gpu::NullDevice>(shared, 640, 480); });
        GpuTest_Messages().clear();
        GpuTest_Batches().clear();
        GR_SetMessageSink([](const char* text) { GpuTest_Messages().push_back(text); });
        savedDebug = g_DebugConsole;
        savedLog = g_LogConsole;
        g_DebugConsole = &debug;
        g_LogConsole = &log;
        GR_Vsync() = VsyncState{};
        GR_ResetLights();
        Graphics_Set3DFlag(false);
        ASSERT_TRUE(GR_D3D_Init(640, 480, 0));
        ASSERT_NE(Device(), nullptr);
        VertexBuilder_SetObserver([](const BatchObservation& b, void*) { GpuTest_Batches().push_back(b); }, nullptr);
        Device()->ClearCalls();
        VertexBuilder_ResetDrawCalls();
    }
    void TearDown() override {
        if (Graphics_SceneOpen()) Graphics_EndScene();
        VertexBuilder_SetObserver(nullptr, nullptr);
        while (GR_RenderTargetTop() > 0) GR_PopRenderTargets();
        // Forgetting comes first: a texture that is still the current target is refused by
        // GR_Texture_Free and stays listed, which would keep this loop going for ever.
        while (GR_Texture* texture = GR_Texture_ListHead()) {
            GR_ForgetRenderTarget(texture);
            GR_Texture_Free(texture);
        }
        Graphics_Shutdown();
        GR_SetMessageSink(nullptr);
        GR_SetDeviceFactory(nullptr);
        GR_SetCapture(nullptr);
        g_DebugConsole = savedDebug;
        g_LogConsole = savedLog;
    }
    gpu::NullDevice* Device() { return static_cast<gpu::NullDevice*>(GR_Device()); }

    std::shared_ptr<gpu::NullDeviceStats> stats;
    GpuTestConsole debug, log;
    tagIConsole* savedDebug = nullptr;
    tagIConsole* savedLog = nullptr;
};

// One quad of the 24-byte layout as two triangles.
struct GpuTestVertex24 {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
inline void GpuTest_Quad(GR_Texture* texture, float x, float y, float w, float h, uint32_t colour = 0xFFFFFFFFu) {
    // The 24 bytes are two floats, a 32-bit colour and three floats: 8 + 4 + 12.
    auto* v = static_cast<GpuTestVertex24*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, texture, 24, 6));
    ASSERT_NE(v, nullptr);
    v[0] = {0, 0, colour, x, y, 0};
    v[1] = {1, 0, colour, x + w, y, 0};
    v[2] = {1, 1, colour, x + w, y + h, 0};
    v[3] = v[2];
    v[4] = {0, 1, colour, x, y + h, 0};
    v[5] = v[0];
}
