#pragma once
// Timing markers: named, coloured spans of the frame (up to 1024 a frame)
// that bracket its phases; the debug overlay draws them as bars. Times are
// microseconds of the runner clock.

#include <cstdint>

constexpr int kDebugTimingMarkers = 1024;

struct DebugTimingMarker {
    int64_t start = 0;
    int64_t end = 0; // 0 while open
    uint32_t colour = 0; // ARGB
    const char* name = nullptr;
};

// Starts a frame's markers: none, the counters 0, the "Total" marker open.
void DebugTiming_Reset();
// Opens a marker (resets first when this frame has not been reset; the
// 1025th marker of a frame is dropped).
void DebugTiming_Begin(uint32_t colour, const char* name);
// Closes the innermost open marker; nothing when none is open.
void DebugTiming_End();
// Closes the innermost open marker and forgets the rest of the open stack
// (the overlay at the frame's end).
void DebugTiming_CloseFrame();

int DebugTiming_Count();
const DebugTimingMarker& DebugTiming_Marker(int index);
int DebugTiming_Depth();
int64_t DebugTiming_FrameStart();
bool DebugTiming_WasReset();
void DebugTiming_ClearResetFlag();
// The frame's texture changes and batch submissions shown by the overlay.
int DebugTiming_TextureChanges();
void DebugTiming_CountTextureChange();
int DebugTiming_BatchCount();
