/*
 * Draws each visible virtual button as two white triangles. IO_DrawVirtualButtons hands the quad
 * builder to the debug overlay as a callback, which supplies the back-buffer size. Positions are
 * scaled from GUI units into the letterboxed part of that buffer.
 */
#include "render/display/VirtualButtonDraw.h"

#include "render/display/DebugOverlay.h"
#include "render/gpu/VertexBuilder.h"
#include "render/gui/GuiTransform.h"
#include "shell/WindowGeometry.h"
#include "world/save/VirtualButtons.h"

#include <cstdint>

namespace {

struct ButtonVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
// The vertex builder is given 24 as the stride, so the struct must keep exactly that size.
static_assert(sizeof(ButtonVertex) == 24);

constexpr uint32_t kButtonColour = 0xFFFFFFFFu;
constexpr float kButtonDepth = 0.5f;

// Counts over the same capped range and with the same flag test as the drawing loop; the vertex
// allocation depends on the two agreeing.
int VirtualButtonDraw_Visible() {
    const int count = VirtualButton_Count() < kVirtualButtonCapacity ? VirtualButton_Count() : kVirtualButtonCapacity;
    int visible = 0;
    for (int i = 0; i < count; ++i)
        if (VirtualButton_Table()[i].flags & kVirtualButtonVisible) ++visible;
    return visible;
}

void VirtualButtonDraw_Quads(int backW, int backH) {
    const int visible = VirtualButtonDraw_Visible();
    const GUISettings& gui = GUI_Settings();
    // An unset GUI size falls back to the back buffer's. The test below then keeps the divisions
    // by width and height away from 0.
    const float guiW = float(gui.width > 0 ? gui.width : backW);
    const float guiH = float(gui.height > 0 ? gui.height : backH);
    if (guiW <= 0.0f || guiH <= 0.0f) return;
    int left = 0, top = 0, right = 0, bottom = 0;
    Display_GetLetterboxRect(&left, &top, &right, &bottom);
    const float ox = float(left), oy = float(top);
    // Room for six vertices per counted button. If the loop below accepted a button the count had
    // left out, it would write past the end.
    auto* v = static_cast<ButtonVertex*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, nullptr, 24, 6 * visible));
    if (!v) return;
    const int count = VirtualButton_Count() < kVirtualButtonCapacity ? VirtualButton_Count() : kVirtualButtonCapacity;
    for (int i = 0; i < count; ++i) {
        const VirtualButton& b = VirtualButton_Table()[i];
        if (!(b.flags & kVirtualButtonVisible)) continue;
        // Assumes equal bars on both sides, so only left and top are used. With a 640 wide GUI, a
        // 1920 wide buffer and a left bar of 240, x = 320 gives 0.5 * 1440 + 240 = 960, the
        // middle.
        const float l = float(b.x) / guiW * (float(backW) - 2.0f * ox) + ox;
        const float r = float(b.right) / guiW * (float(backW) - 2.0f * ox) + ox;
        const float t = float(b.y) / guiH * (float(backH) - 2.0f * oy) + oy;
        const float btm = float(b.bottom) / guiH * (float(backH) - 2.0f * oy) + oy;
        const float corners[6][2] = {{l, t}, {r, t}, {r, btm}, {r, btm}, {l, btm}, {l, t}};
        for (const auto& c : corners) *v++ = {0.0f, 0.0f, kButtonColour, c[0], c[1], kButtonDepth};
    }
}

} // namespace

void IO_DrawVirtualButtons() {
    // Skips the overlay pass, and an allocation of 0 vertices, when nothing is visible.
    if (VirtualButtonDraw_Visible() == 0) return;
    DebugOverlay_DrawWith(VirtualButtonDraw_Quads);
}
