// The raster gate in front of a device: closed, it keeps clears, draws,
// resolves and presents from the device while resources, uploads and state
// still reach it; a frame drawn after it opens again is the frame a device
// that saw every frame draws.
#include "platform/gpu/NullDevice.h"
#include "platform/gpu/RasterGate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct GateRig {
    gpu::NullDevice* inner = nullptr;
    std::unique_ptr<gpu::RasterGate> gate;
    GateRig() {
        auto device = std::make_unique<gpu::NullDevice>(nullptr, 8, 8);
        inner = device.get();
        gate = std::make_unique<gpu::RasterGate>(std::move(device));
    }
};

// One frame as the renderer makes it: a texture's upload, state, a clear of
// the back buffer in the frame's own colour, a draw and the present.
void GateFrame(gpu::Device& device, gpu::Handle texture, int frame) {
    const uint32_t texel = 0xFF000000u | uint32_t(frame);
    device.UpdateTexture(texture, 0, 0, 0, 1, 1, &texel, 4);
    device.SetTexture(0, texture);
    device.SetViewport(0, 0, 8, 8);
    const float colour[4] = {float(frame % 5) / 4.0f, 0.5f, 0.25f, 1.0f};
    device.ClearColour(gpu::kNone, colour);
    device.ClearDepthStencil(gpu::kNone, 1.0f, 0);
    device.Draw(gpu::Topology::Triangles, 1, 1, 1, 24, 0, 6);
    device.Present(0);
}

gpu::Handle GateTexture(gpu::Device& device) {
    gpu::TextureDesc desc;
    desc.width = desc.height = 1;
    gpu::Handle texture = gpu::kNone;
    EXPECT_EQ(device.CreateTexture(desc, &texture), gpu::kOk);
    return texture;
}

TEST(RasterGate, ClosedItKeepsOnlyTheRasterWorkFromTheDevice) {
    struct Case {
        bool open;
        size_t clears, draws, presents;
    };
    for (const Case& c : {Case{true, 1, 1, 1}, Case{false, 0, 0, 0}}) {
        SCOPED_TRACE(c.open ? "open" : "closed");
        GateRig rig;
        const gpu::Handle texture = GateTexture(*rig.gate);
        rig.gate->SetOpen(c.open);
        rig.inner->ClearCalls();
        GateFrame(*rig.gate, texture, 3);
        EXPECT_EQ(rig.inner->Count("ClearColour"), c.clears);
        EXPECT_EQ(rig.inner->Count("ClearDepthStencil"), c.clears);
        EXPECT_EQ(rig.inner->Count("Draw"), c.draws);
        EXPECT_EQ(rig.inner->Count("Present"), c.presents);
        // The upload and the state reach the device either way.
        EXPECT_EQ(rig.inner->Count("UpdateTexture"), 1u);
        EXPECT_EQ(rig.inner->Count("SetTexture"), 1u);
        EXPECT_EQ(rig.inner->Count("SetViewport"), 1u);
        const std::vector<uint8_t>* bytes = rig.inner->TextureBytes(texture);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ((*bytes)[0], 3);
        gpu::Handle resolved = GateTexture(*rig.gate);
        rig.gate->ResolveTexture(texture, resolved);
        EXPECT_EQ(rig.inner->Count("ResolveTexture"), c.draws);
    }
}

TEST(RasterGate, AFrameDrawnAfterClosedFramesMatchesAWholeRun) {
    GateRig rig;
    gpu::NullDevice whole(nullptr, 8, 8);
    const gpu::Handle gated = GateTexture(*rig.gate);
    const gpu::Handle every = GateTexture(whole);
    for (int frame = 0; frame < 12; ++frame) {
        rig.gate->SetOpen(frame >= 10);
        GateFrame(*rig.gate, gated, frame);
        GateFrame(whole, every, frame);
    }
    EXPECT_EQ(*rig.inner->TextureBytes(gpu::kNone), *whole.TextureBytes(gpu::kNone));
    EXPECT_EQ(*rig.inner->TextureBytes(gated), *whole.TextureBytes(every));
    // Closed frames skipped their clears: the gate did hold them back.
    EXPECT_EQ(rig.inner->Count("ClearColour"), 2u);
    EXPECT_EQ(std::string(rig.gate->Name()), whole.Name());
}

} // namespace
