/*
 * Forwards clears, draws, resolves and presents to the inner device while the gate is open, and
 * drops them while it is closed.
 */
#include "platform/gpu/RasterGate.h"

namespace gpu {

void RasterGate::ResolveTexture(Handle multisampled, Handle target) {
    if (m_open) m_inner->ResolveTexture(multisampled, target);
}

void RasterGate::ClearColour(Handle target, const float rgba[4]) {
    if (m_open) m_inner->ClearColour(target, rgba);
}

void RasterGate::ClearDepthStencil(Handle target, float depth, uint8_t stencil) {
    if (m_open) m_inner->ClearDepthStencil(target, depth, stencil);
}

void RasterGate::Draw(Topology topology, Handle program, Handle layout, Handle buffer, uint32_t stride,
                      uint32_t offset, uint32_t count) {
    if (m_open) m_inner->Draw(topology, program, layout, buffer, stride, offset, count);
}

// A dropped present still reports kOk, so a caller that checks the result goes on as if the frame
// had been shown.
int32_t RasterGate::Present(int syncInterval) {
    return m_open ? m_inner->Present(syncInterval) : kOk;
}

} // namespace gpu
