// The audio displays draw on the debug overlay through its seam: its
// outlined text, filled rectangles and font measures; its flag bits 16 and
// 32 call them.
#include "audio/front/AudioDebugOverlay.h"

#include "audio/engine/AudioEngine.h"
#include "audio/front/AudioDebugCanvas.h"
#include "shell/services/DebugOverlayServices.h"

#include <cstring>

namespace {

// 0xBBGGRR to the overlay's ARGB, opaque.
uint32_t AudioDebugOverlay_Argb(uint32_t bgr) {
    // Swaps the red and blue bytes and leaves green in place: 0x4040FF becomes 0xFFFF4040.
    return 0xFF000000u | ((bgr & 0xFFu) << 16) | (bgr & 0xFF00u) | ((bgr >> 16) & 0xFFu);
}

// Asks for the overlay services on every call instead of keeping the pointer, so the overlay may
// be set after this canvas is installed. Without services, drawing does nothing and the measures
// fall back to fixed sizes.
class AudioDebugOverlayCanvas final : public AudioDebugCanvas {
public:
    void PrintOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* text) override {
        if (const DebugOverlayServices* overlay = DebugOverlay_Services())
            overlay->printOutlined(x, y, AudioDebugOverlay_Argb(outline), AudioDebugOverlay_Argb(colour), text);
    }
    void DrawRect(float x, float y, float width, float height, uint32_t colour) override {
        if (const DebugOverlayServices* overlay = DebugOverlay_Services())
            overlay->drawRect(x, y, width, height, AudioDebugOverlay_Argb(colour));
    }
    int TextWidth(const char* text, int maxLength) override {
        if (const DebugOverlayServices* overlay = DebugOverlay_Services()) return overlay->textWidth(text, maxLength);
        const size_t n = text ? std::strlen(text) : 0;
        // The shorter of the string and a non-negative maxLength, at 8 pixels a character; a null
        // text measures 0.
        return 8 * int(maxLength >= 0 && size_t(maxLength) < n ? size_t(maxLength) : n);
    }
    int LineHeight() override {
        const DebugOverlayServices* overlay = DebugOverlay_Services();
        return overlay ? overlay->lineHeight() : 16;
    }
};

} // namespace

void AudioDebug_InstallOverlay() {
    // Static because AudioDebug_SetCanvas keeps the address after this function returns. A second
    // call installs the same object again.
    static AudioDebugOverlayCanvas canvas;
    AudioDebug_SetCanvas(&canvas);
    // Both panels are handed over together, and each draws through the canvas set just above.
    DebugOverlayPanels panels;
    panels.voices = Audio_DrawDebug;
    panels.syncGroup = Audio_DrawSyncDebug;
    DebugOverlay_SetPanels(panels);
}
