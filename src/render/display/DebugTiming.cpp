/*
 * Records when named stretches of a frame start and end, for the overlay's bars and frame rate.
 * DebugTiming_Reset starts a frame and opens "Total" as marker 0; Begin and End calls then nest
 * inside it through a stack of marker indexes, until DebugTiming_CloseFrame. A flag tells whether
 * the frame has been reset, so a marker begun without a frame start still gets one.
 */
#include "render/display/DebugTiming.h"

#include "core/base/Timing.h"
#include "render/gpu/VertexBuilder.h"

namespace {

DebugTimingMarker g_timingMarkers[kDebugTimingMarkers];
int g_timingMarkerCount = 0;
// Indexes of the open markers, innermost last. Each push uses up a new marker, so the depth cannot
// exceed the array.
int g_timingOpenStack[kDebugTimingMarkers];
int g_timingDepth = 0;
int64_t g_timingFrameStart = 0;
bool g_timingWasReset = false;
int g_timingTextureChanges = 0;
uint32_t g_timingDrawCallsAtReset = 0;

} // namespace

void DebugTiming_Reset() {
    g_timingMarkerCount = 0;
    g_timingDepth = 0;
    // Must be set before the DebugTiming_Begin below, which would otherwise call back here without
    // end.
    g_timingWasReset = true;
    g_timingFrameStart = Timing_Time();
    g_timingTextureChanges = 0;
    g_timingDrawCallsAtReset = VertexBuilder_DrawCalls();
    DebugTiming_Begin(0xFF000080u, "Total");
}

void DebugTiming_Begin(uint32_t colour, const char* name) {
    if (!g_timingWasReset) DebugTiming_Reset();
    // When the array is full, further markers are dropped until the next reset.
    if (g_timingMarkerCount >= kDebugTimingMarkers) return;
    const int index = g_timingMarkerCount++;
    g_timingOpenStack[g_timingDepth++] = index;
    DebugTimingMarker& marker = g_timingMarkers[index];
    marker.start = Timing_Time();
    marker.end = 0;
    marker.colour = colour;
    marker.name = name;
}

void DebugTiming_End() {
    if (g_timingDepth <= 0) return;
    g_timingMarkers[g_timingOpenStack[--g_timingDepth]].end = Timing_Time();
}

void DebugTiming_CloseFrame() {
    if (!g_timingWasReset) DebugTiming_Reset();
    // Closes the innermost marker only. If others were open, they keep end 0, which readers must
    // allow for.
    if (g_timingDepth > 0) DebugTiming_End();
    g_timingDepth = 0;
}

int DebugTiming_Count() {
    return g_timingMarkerCount;
}
const DebugTimingMarker& DebugTiming_Marker(int index) {
    return g_timingMarkers[index];
}
int DebugTiming_Depth() {
    return g_timingDepth;
}
int64_t DebugTiming_FrameStart() {
    return g_timingFrameStart;
}
bool DebugTiming_WasReset() {
    return g_timingWasReset;
}
void DebugTiming_ClearResetFlag() {
    g_timingWasReset = false;
}
int DebugTiming_TextureChanges() {
    return g_timingTextureChanges;
}
void DebugTiming_CountTextureChange() {
    ++g_timingTextureChanges;
}
int DebugTiming_BatchCount() {
    // Draw calls since the reset: 1200 then and 1215 now give 15.
    return int(VertexBuilder_DrawCalls() - g_timingDrawCallsAtReset);
}
