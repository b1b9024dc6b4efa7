#pragma once
// The seam between the debug overlay (drawn by the renderer) and the areas
// that put panels on it (audio): the overlay's drawing routines, which it
// installs, and the panels the overlay calls for its flag bits 16 and 32.

#include <cstdint>

struct DebugOverlayServices {
    // Colours ARGB; texts in the overlay's built-in font.
    float (*printOutlined)(float x, float y, uint32_t outline, uint32_t colour, const char* text);
    void (*drawRect)(float x, float y, float width, float height, uint32_t colour);
    int (*textWidth)(const char* text, int count);
    int (*lineHeight)();
};
// Null until the overlay installs its routines.
const DebugOverlayServices* DebugOverlay_Services();
void DebugOverlay_SetServices(const DebugOverlayServices* services);

// The audio displays: the voices (flag 16) and the sync group (flag 32).
struct DebugOverlayPanels {
    void (*voices)() = nullptr;
    void (*syncGroup)() = nullptr;
};
const DebugOverlayPanels& DebugOverlay_Panels();
void DebugOverlay_SetPanels(const DebugOverlayPanels& panels);
