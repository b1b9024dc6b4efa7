#include "render/display/DebugTiming.h"

#include "core/base/Timing.h"
#include "render/gpu/VertexBuilder.h"

namespace {

DebugTimingMarker g_markers[kDebugTimingMarkers];
int g_markerCount = 0;
int g_openStack[kDebugTimingMarkers];
int g_depth = 0;
int64_t g_frameStart = 0;
bool g_wasReset = false;
int g_textureChanges = 0;
uint32_t g_drawCallsAtReset = 0;

} // namespace

void DebugTiming_Reset() {
    g_markerCount = 0;
    g_depth = 0;
    g_wasReset = true;
    g_frameStart = Timing_Time();
    g_textureChanges = 0;
    g_drawCallsAtReset = VertexBuilder_DrawCalls();
    DebugTiming_Begin(0xFF000080u, "Total");
}

void DebugTiming_Begin(uint32_t colour, const char* name) {
    if (!g_wasReset) DebugTiming_Reset();
    if (g_markerCount >= kDebugTimingMarkers) return;
    const int index = g_markerCount++;
    g_openStack[g_depth++] = index;
    DebugTimingMarker& marker = g_markers[index];
    marker.start = Timing_Time();
    marker.end = 0;
    marker.colour = colour;
    marker.name = name;
}

void DebugTiming_End() {
    if (g_depth <= 0) return;
    g_markers[g_openStack[--g_depth]].end = Timing_Time();
}

void DebugTiming_CloseFrame() {
    if (!g_wasReset) DebugTiming_Reset();
    if (g_depth > 0) DebugTiming_End();
    g_depth = 0;
}

int DebugTiming_Count() {
    return g_markerCount;
}
const DebugTimingMarker& DebugTiming_Marker(int index) {
    return g_markers[index];
}
int DebugTiming_Depth() {
    return g_depth;
}
int64_t DebugTiming_FrameStart() {
    return g_frameStart;
}
bool DebugTiming_WasReset() {
    return g_wasReset;
}
void DebugTiming_ClearResetFlag() {
    g_wasReset = false;
}
int DebugTiming_TextureChanges() {
    return g_textureChanges;
}
void DebugTiming_CountTextureChange() {
    ++g_textureChanges;
}
int DebugTiming_BatchCount() {
    return int(VertexBuilder_DrawCalls() - g_drawCallsAtReset);
}
