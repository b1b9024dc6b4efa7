// Until the debug overlay brings its font, the audio displays' rectangles
// go through the render seam and their text is measured but not drawn.
#include "audio/front/AudioDebugCanvas.h"

#include "assets/services/RenderServices.h"

#include <cstring>

namespace {

// Gives AudioDebug_Canvas() something to return while no other canvas is set, with fixed measures
// of 8 by 16 so that the displays can still lay out their columns.
class AudioDebugDefaultCanvas final : public AudioDebugCanvas {
public:
    void PrintOutlined(float, float, uint32_t, uint32_t, const char*) override {}
    void DrawRect(float x, float y, float width, float height, uint32_t colour) override {
        // Forces full alpha, since the displays' colours carry none.
        const uint32_t c = 0xFF000000u | (colour & 0xFFFFFFu);
        // Two triangles that share the diagonal from the top left to the bottom right corner.
        const TriangleVertex v[6] = {{0, 0, c, x, y, 0},         {0, 0, c, x + width, y, 0},
                                     {0, 0, c, x + width, y + height, 0}, {0, 0, c, x, y, 0},
                                     {0, 0, c, x + width, y + height, 0}, {0, 0, c, x, y + height, 0}};
        Render_Services().DrawColouredTriangles(v, 6);
    }
    int TextWidth(const char* text, int maxLength) override {
        const size_t n = text ? std::strlen(text) : 0;
        // A negative maxLength means the whole string: "MMM" with 3 or -1 gives 24, with 2 gives
        // 16.
        return 8 * int(maxLength >= 0 && size_t(maxLength) < n ? size_t(maxLength) : n);
    }
    int LineHeight() override { return 16; }
};

AudioDebugCanvas* g_AudioDebug_canvas = nullptr;

} // namespace

void AudioDebug_SetCanvas(AudioDebugCanvas* canvas) {
    // The pointer is stored without ownership, so the canvas must outlive its use here.
    g_AudioDebug_canvas = canvas;
}

AudioDebugCanvas& AudioDebug_Canvas() {
    static AudioDebugDefaultCanvas fallback;
    return g_AudioDebug_canvas ? *g_AudioDebug_canvas : fallback;
}
