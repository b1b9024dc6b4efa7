#pragma once
// The debug overlay drawn over every frame when its flags ask: the frame
// rate line and the timing bars of the frame's markers, the title panel with
// its CLOSE button and option switches. It draws with its own small text
// routines over the runner's built-in font image, in window pixels from the
// top left. It also counts the frames and gives fps_real its value.

#include <cstdint>

// Overlay flags (Shell_DebugOverlayFlags).
constexpr int kDebugOverlayTitle = 0x1;
constexpr int kDebugOverlayFrameRate = 0x2;
constexpr int kDebugOverlaySwitches = 0x8;
constexpr int kDebugOverlayAudio = 0x10;
constexpr int kDebugOverlayAudioGroups = 0x20;

// Every frame at the end of its scene, whatever the flags.
void DebugOverlay_Draw();
uint32_t DebugOverlay_FrameCounter();
// The frame counter, the rate shown and the tap state back to their start.
void DebugOverlay_ResetState();

// Colours are ARGB. Texts draw up to count bytes (or their end).
void DebugOverlay_DrawRect(float x, float y, float w, float h, uint32_t colour);
float DebugOverlay_DrawText(float x, float y, float xscale, float yscale, uint32_t colour, const char* text,
                            int count);
float DebugOverlay_Print(float x, float y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
float DebugOverlay_PrintCentred(float y, float width, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
float DebugOverlay_PrintOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
int DebugOverlay_TextWidth(const char* text, int count);
// Runs draw between the overlay's begin and end (its saved render state and
// its projection over the window area, whose size draw is given).
void DebugOverlay_DrawWith(void (*draw)(int width, int height));

// The title panel's tap sequences: cells of a 10 x 10 grid over the window
// with a tolerance; a completed sequence starts again.
struct DebugOverlayTap {
    int x, y, tolerance;
};
// Feeds one press at a cell; true when it completes the sequence.
bool DebugOverlay_Tap(const DebugOverlayTap* sequence, int length, int cellX, int cellY);

// Marker and frame hooks of the shell and the step, and the overlay's
// drawing routines for the panels of other areas (DebugOverlayServices.h);
// after the renderer's install (Render_Install calls it).
void DebugOverlay_Install();
// The panels the command line and the options file ask for, once both are
// read (the display built-ins' registration).
void DebugOverlay_TakeOptions();
