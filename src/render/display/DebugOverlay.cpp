/*
 * Times each frame through the shell's frame hooks, reads the presses that open and work an
 * on-screen panel, and draws the panel, the frame rate and the timing bars over the scene. The
 * frame-start hook resets the markers in DebugTiming; the frame-end hook runs DebugOverlay_Draw,
 * which closes them, takes input, measures the rate and draws. Drawing happens between
 * Overlay_BeginDraw and Overlay_EndDraw, which set up window-pixel matrices and the font texture
 * that DebugOverlay_DrawText needs, then put the earlier state back. What appears is decided by
 * flags held in the shell, which presses and start-up options change.
 */
#include "render/display/DebugOverlay.h"

#include "assets/header/GameHeader.h"
#include "assets/options/Options.h"
#include "assets/options/OptionsIni.h"
#include "core/base/Timing.h"
#include "data/misc/MiscServices.h"
#include "render/display/DebugTiming.h"
#include "render/display/DisplayModes.h"
#include "render/display/VirtualButtonDraw.h"
#include "render/font/BuiltinFont.h"
#include "render/gpu/Matrix.h"
#include "render/gpu/RenderStates.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"
#include "render/texture/TextureTable.h"
#include "shell/CommandLine.h"
#include "shell/MainLoop.h"
#include "shell/WindowGeometry.h"
#include "shell/services/DebugOverlayServices.h"
#include "shell/services/ShellHooks.h"
#include "world/input/InputState.h"
#include "world/objects/Objects.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"
#include "world/run/RunState.h"
#include "world/step/WorldStep.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Buffer size of the Print routines; vsnprintf cuts longer text at 2047 bytes and still ends it
// with a null.
constexpr int kOverlayTextBytes = 2048;
// The font image's size in texels, which turns cell positions into texture coordinates: a cell at
// x 64 starts at u 0.25.
constexpr int kOverlayFontWidth = 256;
constexpr int kOverlayFontHeight = 128;

// Sixteen bytes, the stride passed to VertexBuilder_AllocVerts for rectangles, bars and ticks. A
// change to the fields needs the same change to that stride.
struct OverlayUntexturedVertex {
    float x, y, z;
    uint32_t colour;
};
// Twenty-four bytes, the stride DebugOverlay_DrawText reserves with. The position comes last here,
// not first as in the untextured vertex.
struct OverlayTexturedVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

uint32_t g_overlayFrameCounter = 0;
// Measured in one DebugOverlay_Draw and printed in the next, so the text runs a frame behind.
float g_overlayPreviousFps = 0.0f;
// Set by Overlay_BeginDraw and cleared by Overlay_EndDraw, so text has its font only between the
// two.
GR_Texture* g_overlayFontTexture = nullptr;
// How many taps of the current sequence have matched so far.
int g_overlayTapIndex = 0;

// The sequence the index counts in, told apart by address.
const DebugOverlayTap* g_overlayTapSequence = nullptr;

// Seven taps down the left edge open the panel; eight along the top show
// the switches.
constexpr DebugOverlayTap kOverlayOpenTaps[] = {{0, 0, 1}, {0, 9, 1}, {0, 0, 1}, {0, 9, 1},
                                               {0, 0, 1}, {0, 9, 1}, {0, 0, 1}};
// Alternates between the top left and top right corners. With tolerance 1, an x of 9 accepts
// columns 8 and 9, as presses outside the grid are refused first.
constexpr DebugOverlayTap kOverlaySwitchTaps[] = {{0, 0, 1}, {9, 0, 1}, {0, 0, 1}, {9, 0, 1},
                                                 {0, 0, 1}, {9, 0, 1}, {0, 0, 1}, {9, 0, 1}};

// ARGB to the vertex colour word (red in the low byte).
uint32_t Overlay_Vertex(uint32_t argb) {
    // Alpha and green stay in place while red and blue swap: 0xFF000080 becomes 0xFF800000.
    return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

// The next UTF-8 code point of text (at most end); advances p. Bytes that
// make no character count as one code point above the font's range.
uint32_t Overlay_NextCodePoint(const char*& p, const char* end) {
    // The first byte is read without a check, so callers must make sure that p is before end.
    const unsigned char lead = static_cast<unsigned char>(*p++);
    if (lead < 0x80) return lead;
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    // Keeps the lead byte's payload bits: the mask is 0x1F, 0x0F or 0x07 for one, two or three
    // following bytes. For C3 A9 this gives 3, and the loop makes it 3 * 64 + 0x29 = 0xE9.
    uint32_t code = lead & (0x3Fu >> extra);
    // A continuation byte with no lead before it.
    if (extra == 0) return 0xFFFD;
    while (extra-- > 0) {
        // The byte that breaks the sequence is not consumed, so the next call reads it as a
        // character of its own.
        if (p >= end || (static_cast<unsigned char>(*p) & 0xC0) != 0x80) return 0xFFFD;
        code = (code << 6) | (static_cast<unsigned char>(*p++) & 0x3Fu);
    }
    return code;
}

// The end of the first count characters of text (all of it when count is
// negative); a character is a code point, however many bytes it takes.
const char* Overlay_End(const char* text, int count) {
    const char* end = text + std::strlen(text);
    if (count < 0) return end;
    const char* p = text;
    for (int i = 0; i < count && p < end; ++i)
        Overlay_NextCodePoint(p, end);
    return p;
}

// Falls back to the display size when the window area is empty. The result can still be zero, so
// callers that divide by it check first.
void Overlay_WindowArea(int* width, int* height) {
    Display_GetWindowArea(width, height);
    if (*width <= 0 || *height <= 0) GR_DisplaySize(width, height);
}

// The window's current width, or the window area's width while the window reports none.
int Overlay_ClientWidth() {
    const int width = Window_GetCurrentWidth();
    if (width > 0) return width;
    int w = 0, h = 0;
    Overlay_WindowArea(&w, &h);
    return w;
}
int Overlay_ClientHeight() {
    const int height = Window_GetCurrentHeight();
    if (height > 0) return height;
    int w = 0, h = 0;
    Overlay_WindowArea(&w, &h);
    return h;
}

// The target frame period in µs, which the timing bars' width stands for.
double Overlay_FrameBudget() {
    const int64_t fps = Run_Pacing().targetFps;
    // A target of zero or less counts as 60, which gives 16666.7 µs and keeps the divisor above
    // zero.
    return 1000000.0 / double(fps > 0 ? fps : 60);
}

// Turns a mouse press into flag changes: with the panel open it works the CLOSE button and the
// switches, otherwise it feeds the opening tap sequence. Each press has one effect at most.
void Overlay_HandleInput() {
    int& flags = Shell_DebugOverlayFlags();
    int w = 0, h = 0;
    Overlay_WindowArea(&w, &h);
    const int wc = Overlay_ClientWidth();
    const int hc = Overlay_ClientHeight();
    float rw = float(w), rh = float(h);
    // The size a press is scaled to: the first view's when views are on and it is visible, else
    // the room's, else the window area's. With a 400 wide view in an 800 wide area, a raw x of 200
    // becomes 100.
    if (const RoomModel* room = Room_Current()) {
        rw = float(room->width);
        rh = float(room->height);
        if (room->viewsEnabled && room->views[0].visible) {
            rw = room->views[0].viewWidth;
            rh = room->views[0].viewHeight;
        }
    }
    // These sizes are divisors below.
    if (w <= 0 || h <= 0 || wc <= 0 || hc <= 0) return;
    if (!IO_MousePressed(1, 0)) return;
    const float px = rw * float(Platform_MouseRawX(0)) / float(w);
    const float py = rh * float(Platform_MouseRawY(0)) / float(h);
    const int cellX = int(10.0f * px / float(wc));
    const int cellY = int(10.0f * py / float(hc));

    if (flags & kDebugOverlayTitle) {
        // Covers the CLOSE text, which Overlay_DrawMenu prints at wc - 80, 80; move the two
        // together. The switches are cleared as well, so a reopened panel starts without them.
        if (px > float(wc - 80) && px < float(wc - 16) && py >= 81 && py <= 95) {
            flags &= ~(kDebugOverlayTitle | kDebugOverlaySwitches);
            return;
        }
        // The two areas lie over the texts printed at 10, 10 and 10, 30. Once the switches show,
        // other presses on the panel do nothing, and the tap sequence is no longer fed.
        if (flags & kDebugOverlaySwitches) {
            if (px >= 11 && px <= 73 && py >= 11 && py <= 25)
                flags ^= kDebugOverlayFrameRate;
            else if (px > 10 && px < 74 && py > 30 && py < 46)
                flags ^= kDebugOverlayAudio;
            return;
        }
        if (DebugOverlay_Tap(kOverlaySwitchTaps, 8, cellX, cellY)) flags |= kDebugOverlaySwitches;
        return;
    }
    if (DebugOverlay_Tap(kOverlayOpenTaps, 7, cellX, cellY)) flags |= kDebugOverlayTitle;
}

// What Overlay_BeginDraw changes and Overlay_EndDraw puts back; states[i] holds the value of
// kOverlaySavedStates[i].
struct OverlaySaved {
    int32_t states[4];
    Matrix view, projection;
};
// Turned off while the overlay draws, so that depth, culling, fog and lighting left by the scene
// cannot affect it. The loops over the saved values count to 4 and must follow this array's size.
constexpr int kOverlaySavedStates[4] = {RS_ZTestEnable, RS_CullMode, RS_FogEnable, RS_Lighting};

// Needs a matching Overlay_EndDraw with the same saved record, as it pushes the render state.
void Overlay_BeginDraw(OverlaySaved* saved) {
    RenderStateManager& states = RenderStates();
    states.PushState();
    for (int i = 0; i < 4; ++i) saved->states[i] = states.GetRenderState(kOverlaySavedStates[i]);
    GR_GetMatrix(MATRIX_VIEW, &saved->view);
    GR_GetMatrix(MATRIX_PROJECTION, &saved->projection);
    int w = 0, h = 0;
    Overlay_WindowArea(&w, &h);
    // An empty area counts as one pixel, because the view translation divides by these.
    const float fw = float(w > 0 ? w : 1), fh = float(h > 0 ? h : 1);
    Matrix projection, view;
    // The negative height makes y grow downwards. The translation moves the window's centre to the
    // origin, so 0, 0 lands at the top left, and its z of 16000 puts the overlay's small depths
    // well inside the 1 to 32000 range.
    Matrix_BuildOrtho(&projection, fw, -fh, 1.0f, 32000.0f);
    Matrix_SetTranslation(&view, -fw / 2.0f - 1.0f / fw, -fh / 2.0f + 1.0f / fh, 16000.0f);
    GR_SetMatrix(MATRIX_PROJECTION, projection);
    GR_SetMatrix(MATRIX_VIEW, view);
    for (int state : kOverlaySavedStates) states.SetRenderState(state, 0);
    states.SetRenderState(RS_BlendEnable, 1);
    // The states have to reach the device before the first overlay vertices are drawn.
    states.ApplyDirty();
    const int id = BuiltinFont_DebugTexture();
    g_overlayFontTexture = id >= 0 ? render::Texture_GetTexture(id) : nullptr;
}

void Overlay_EndDraw(const OverlaySaved& saved) {
    // Overlay vertices may still wait in the batch; they must be drawn before the states and
    // matrices they rely on are replaced.
    VertexBuilder_Submit();
    g_overlayFontTexture = nullptr;
    RenderStateManager& states = RenderStates();
    for (int i = 0; i < 4; ++i) states.SetRenderState(kOverlaySavedStates[i], saved.states[i]);
    states.SetRenderState(RS_BlendEnable, 1);
    GR_SetMatrix(MATRIX_VIEW, saved.view);
    GR_SetMatrix(MATRIX_PROJECTION, saved.projection);
    states.PopState();
}

// Writes two triangles, six vertices in all, so the two corners on the shared diagonal appear
// twice.
void Overlay_Quad(OverlayUntexturedVertex* v, float x0, float y0, float x1, float y1, float z, uint32_t colour) {
    v[0] = {x0, y0, z, colour};
    v[1] = {x1, y0, z, colour};
    v[2] = {x1, y1, z, colour};
    v[3] = {x1, y1, z, colour};
    v[4] = {x0, y1, z, colour};
    v[5] = {x0, y0, z, colour};
}

void Overlay_DrawTimingBars() {
    const int count = DebugTiming_Count();
    const int wc = Overlay_ClientWidth();
    // Pixels per µs. For an 800 wide window at 60 fps this is 0.048, so a marker of 5000 µs is 240
    // pixels long, and one that overruns the budget goes past the right edge.
    const float scale = float(wc) / float(Overlay_FrameBudget());
    // One quad for the white background and one for each marker.
    auto* bars =
        static_cast<OverlayUntexturedVertex*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, nullptr, 16, 6 * (count + 1)));
    if (bars) {
        Overlay_Quad(bars, 0.0f, 10.0f, float(wc), 20.0f, 0.5f, 0xFFFFFFFFu);
        const int64_t frameStart = DebugTiming_FrameStart();
        for (int i = 0; i < count; ++i) {
            const DebugTimingMarker& m = DebugTiming_Marker(i);
            // A marker that was never closed has end 0 and is drawn with no width.
            const int64_t end = m.end != 0 ? m.end : m.start;
            Overlay_Quad(bars + 6 * (i + 1), float(m.start - frameStart) * scale, 10.0f,
                         float(end - frameStart) * scale, 20.0f, 0.5f, Overlay_Vertex(m.colour));
        }
    }
    // Five ticks at quarters of the budget. The integer division drops the remainder: a width of
    // 802 puts the last tick at 800.
    const int quarter = wc / 4;
    auto* ticks = static_cast<OverlayUntexturedVertex*>(VertexBuilder_AllocVerts(PR_LINELIST, nullptr, 16, 10));
    if (!ticks) return;
    for (int i = 0; i < 5; ++i) {
        const float x = float(quarter * i);
        ticks[2 * i] = {x, 8.0f, 0.5f, 0xFFFFFFFFu};
        ticks[2 * i + 1] = {x, 20.0f, 0.5f, 0xFFFFFFFFu};
    }
}

float Overlay_PrintV(float x, float y, uint32_t colour, const char* format, va_list args) {
    char text[kOverlayTextBytes];
    std::vsnprintf(text, sizeof text, format, args);
    return DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, text, -1);
}

// Must run between Overlay_BeginDraw and Overlay_EndDraw. The positions of CLOSE and the switches
// are matched by the hit areas in Overlay_HandleInput.
void Overlay_DrawMenu(int flags) {
    const int wc = Overlay_ClientWidth();
    DebugOverlay_DrawRect(0.0f, 0.0f, float(wc), 100.0f, 0xC0000000u);
    DebugOverlay_PrintCentred(40.0f, float(wc), 0xFFFFFFFFu, "Nimb Games Runner v%d.%d(%d)[%s]%c", 1, 0, 999,
                              "r32908", Object_DebugMarker() ? '*' : ' ');
    // The header's game file name and the version the options' constants give.
    if (const GameHeader& header = Game_Header(); header.read) {
        const GameOptionsRecord& options = Game_Options();
        DebugOverlay_PrintCentred(54.0f, float(wc), 0xFFFFFFFFu, "Game : %s v%d.%d", header.gameFileName.c_str(),
                                  options.versionMajor, options.versionMinor);
    }
    DebugOverlay_Print(float(wc - 80), 80.0f, 0xFFFFFFFFu, "CLOSE");
    if (flags & kDebugOverlaySwitches) {
        DebugOverlay_Print(10.0f, 10.0f, 0xFFFFFFFFu, "%s", (flags & kDebugOverlayFrameRate) ? "FPS : ON" : "FPS : OFF");
        DebugOverlay_Print(10.0f, 30.0f, 0xFFFFFFFFu, "%s", (flags & kDebugOverlayAudio) ? "AUDIO : ON" : "AUDIO : OFF");
    }
}

// The hooks pass the name first and DebugTiming_Begin takes the colour first.
void Overlay_MarkerBegin(const char* name, uint32_t colour) {
    DebugTiming_Begin(colour, name);
}

// The hooks found at install, which the overlay's own hooks go on calling.
void (*g_overlayPreviousStartFrame)() = nullptr;
void (*g_overlayPreviousEndFrame)(bool) = nullptr;

void Overlay_StartFrame() {
    // The earlier hook runs before the reset, so its time is not counted in the frame.
    if (g_overlayPreviousStartFrame) g_overlayPreviousStartFrame();
    DebugTiming_Reset();
}

void Overlay_EndFrame(bool drawn) {
    // Draws before the earlier hook ends the frame, and does so whether or not the scene was
    // drawn.
    DebugOverlay_Draw();
    if (g_overlayPreviousEndFrame) g_overlayPreviousEndFrame(drawn);
}

} // namespace

// Follows one sequence at a time in the shared tap state. A press outside the 10 x 10 grid is
// ignored and keeps the progress made, while a wrong cell inside it loses all progress.
bool DebugOverlay_Tap(const DebugOverlayTap* sequence, int length, int cellX, int cellY) {
    if (cellX < 0 || cellX > 9 || cellY < 0 || cellY > 9) return false;
    // A different sequence starts from its first tap, which also keeps the index within the new
    // sequence's length.
    if (g_overlayTapSequence != sequence) {
        g_overlayTapSequence = sequence;
        g_overlayTapIndex = 0;
    }
    const DebugOverlayTap& expected = sequence[g_overlayTapIndex];
    if (std::abs(cellX - expected.x) <= expected.tolerance && std::abs(cellY - expected.y) <= expected.tolerance) {
        if (++g_overlayTapIndex == length) {
            g_overlayTapIndex = 0;
            return true;
        }
        return false;
    }
    // The wrong tap is not tried as a new first tap; the sequence has to begin with the next
    // press.
    g_overlayTapIndex = 0;
    return false;
}

void DebugOverlay_Draw() {
    // Markers are closed first so that the overlay's own work stays out of "Total" when no other
    // marker was left open.
    DebugTiming_CloseFrame();
    Overlay_HandleInput();
    // Copied after the input is handled, so a press changes what this same frame shows.
    const int flags = Shell_DebugOverlayFlags();
    // The switches flag is left out because the switches are drawn only as part of the title
    // panel.
    const bool drawing = (flags & (kDebugOverlayTitle | kDebugOverlayFrameRate | kDebugOverlayAudio |
                                   kDebugOverlayAudioGroups)) != 0;
    OverlaySaved saved{};
    if (drawing) Overlay_BeginDraw(&saved);

    // The "Total" marker spans the frame; one still open (markers left open
    // inside it) is measured to now.
    const float shownFps = g_overlayPreviousFps;
    if (DebugTiming_Count() > 0) {
        const DebugTimingMarker& total = DebugTiming_Marker(0);
        const int64_t end = total.end != 0 ? total.end : Timing_Time();
        const int64_t length = end - total.start;
        // A frame of 20000 µs gives 50. A length of zero or less gives 0 in place of a division by
        // zero.
        g_overlayPreviousFps = length > 0 ? float(1000000.0 / double(length)) : 0.0f;
        Run_State().fpsReal = g_overlayPreviousFps;
    }
    ++g_overlayFrameCounter;

    if (flags & kDebugOverlayFrameRate) {
        const ShellHooks& hooks = Shell_Hooks();
        // No bars while the debugger has the game paused; the text line still appears.
        if (!(hooks.debuggerPaused && hooks.debuggerPaused())) Overlay_DrawTimingBars();
        DebugOverlay_PrintOutlined(0.0f, 0.0f, 0xFF000000u, 0xFFFFFFFFu, "%dfps\t\t(%d)(%d)", int(shownFps),
                                   DebugTiming_TextureChanges(), DebugTiming_BatchCount());
    }
    if (flags & kDebugOverlayTitle) Overlay_DrawMenu(flags);
    // Panels drawn by other areas, run here so that they share the overlay's matrices and font.
    const DebugOverlayPanels& panels = DebugOverlay_Panels();
    if ((flags & kDebugOverlayAudio) && panels.voices) panels.voices();
    if ((flags & kDebugOverlayAudioGroups) && panels.syncGroup) panels.syncGroup();
    if (drawing) Overlay_EndDraw(saved);
    // From here a marker begun without the frame-start hook resets the timing by itself.
    DebugTiming_ClearResetFlag();
}

// The shell's overlay flags and the installed hooks are left as they are.
void DebugOverlay_ResetState() {
    g_overlayFrameCounter = 0;
    g_overlayPreviousFps = 0.0f;
    g_overlayTapSequence = nullptr;
    g_overlayTapIndex = 0;
}

// Goes up once for each DebugOverlay_Draw, even when no flag is set.
uint32_t DebugOverlay_FrameCounter() {
    return g_overlayFrameCounter;
}

// Four corners of a triangle strip, left side then right. Nothing is drawn when the batch gives no
// room.
void DebugOverlay_DrawRect(float x, float y, float w, float h, uint32_t colour) {
    auto* v = static_cast<OverlayUntexturedVertex*>(VertexBuilder_AllocVerts(PR_TRIANGLESTRIP, nullptr, 16, 4));
    if (!v) return;
    const uint32_t c = Overlay_Vertex(colour);
    v[0] = {x, y + h, 0.0f, c};
    v[1] = {x, y, 0.0f, c};
    v[2] = {x + w, y + h, 0.0f, c};
    v[3] = {x + w, y, 0.0f, c};
}

// Returns how far the pen moved from x. The pen starts on a whole pixel to keep the glyphs sharp,
// and y is the top of the line.
float DebugOverlay_DrawText(float x, float y, float xscale, float yscale, uint32_t colour, const char* text,
                            int count) {
    if (!text) return 0.0f;
    const char* end = Overlay_End(text, count);
    float pen = std::trunc(x);
    const uint32_t c = Overlay_Vertex(colour);
    // In pieces the batch can hold, each reserved whole and the unused rest
    // given back.
    constexpr int kPiece = VertexBuilder_MaxVerts() / 6 - 1;
    for (const char* p = text; p < end;) {
        // A character takes at least one byte and makes at most one quad, so the byte count is a
        // sufficient reserve. For "a b" that is 18 vertices, of which the space's 6 are returned.
        const int reserve = int(end - p < kPiece ? end - p : kPiece);
        const char* pieceEnd = p + reserve;
        auto* v = static_cast<OverlayTexturedVertex*>(
            VertexBuilder_AllocVerts(PR_TRIANGLELIST, g_overlayFontTexture, 24, 6 * reserve));
        if (!v) return pen - x;
        int used = 0;
        while (p < pieceEnd) {
            // Reads up to end, not pieceEnd, so a character that straddles two pieces is decoded
            // whole and the next piece starts after it.
            const uint32_t code = Overlay_NextCodePoint(p, end);
            if (code == '\t') {
                // Tab stops are 64 pixels apart, counted from the window's left edge and not from
                // x: a pen at 70 moves to 128, and so does one at exactly 64.
                pen = std::floor(pen / 64.0f) * 64.0f + 64.0f;
                continue;
            }
            BuiltinFontCell cell{};
            // Outside the font's characters nothing is drawn or advanced.
            if (code < uint32_t(BuiltinFont_DebugFirst()) || code > uint32_t(BuiltinFont_DebugLast()) ||
                !BuiltinFont_Cell(code, &cell))
                continue;
            const float advance = float(cell.width) * xscale;
            // A space moves the pen but needs no quad.
            if (code != ' ') {
                const float x0 = pen, y0 = y, x1 = pen + advance, y1 = y + float(cell.height) * yscale;
                const float u0 = float(cell.x) / kOverlayFontWidth, v0 = float(cell.y) / kOverlayFontHeight;
                const float u1 = float(cell.x + cell.width) / kOverlayFontWidth;
                const float v1 = float(cell.y + cell.height) / kOverlayFontHeight;
                OverlayTexturedVertex* q = v + 6 * used++;
                q[0] = {u0, v0, c, x0, y0, 0.7f};
                q[1] = {u1, v0, c, x1, y0, 0.7f};
                q[2] = {u1, v1, c, x1, y1, 0.7f};
                q[3] = {u1, v1, c, x1, y1, 0.7f};
                q[4] = {u0, v1, c, x0, y1, 0.7f};
                q[5] = {u0, v0, c, x0, y0, 0.7f};
            }
            pen += advance;
        }
        // Spaces, tabs and skipped characters left their vertices unwritten; these must go back
        // before the batch is drawn.
        if (used < reserve) VertexBuilder_Unreserve(6 * (reserve - used));
    }
    return pen - x;
}

float DebugOverlay_Print(float x, float y, uint32_t colour, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const float width = Overlay_PrintV(x, y, colour, format, args);
    va_end(args);
    return width;
}

// Centres one line between 0 and width: a text of 100 in a width of 800 gives 701 / 2, cut to 350.
// Text wider than that starts left of 0.
float DebugOverlay_PrintCentred(float y, float width, uint32_t colour, const char* format, ...) {
    char text[kOverlayTextBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const float x = std::trunc((width + 1.0f - float(DebugOverlay_TextWidth(text, -1))) / 2.0f);
    return DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, text, -1);
}

// Draws the text four times, one pixel off on each diagonal, and then once on top. With the depth
// test off, the order alone keeps the outline behind. The 2 added to the width stands for the
// outline's pixel on either side.
float DebugOverlay_PrintOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...) {
    char text[kOverlayTextBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DebugOverlay_DrawText(x - 1.0f, y - 1.0f, 1.0f, 1.0f, outline, text, -1);
    DebugOverlay_DrawText(x + 1.0f, y - 1.0f, 1.0f, 1.0f, outline, text, -1);
    DebugOverlay_DrawText(x - 1.0f, y + 1.0f, 1.0f, 1.0f, outline, text, -1);
    DebugOverlay_DrawText(x + 1.0f, y + 1.0f, 1.0f, 1.0f, outline, text, -1);
    return DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, text, -1) + 2.0f;
}

// Adds up the unscaled cell widths and passes over characters outside the font, as
// DebugOverlay_DrawText does.
int DebugOverlay_TextWidth(const char* text, int count) {
    if (!text) return 0;
    const char* end = Overlay_End(text, count);
    int width = 0;
    for (const char* p = text; p < end;) {
        const uint32_t code = Overlay_NextCodePoint(p, end);
        BuiltinFontCell cell{};
        if (code >= uint32_t(BuiltinFont_DebugFirst()) && code <= uint32_t(BuiltinFont_DebugLast()) &&
            BuiltinFont_Cell(code, &cell))
            width += cell.width;
    }
    return width;
}

// Not for use inside another begin and end pair: Overlay_EndDraw clears the font texture, and the
// outer drawing would lose its text.
void DebugOverlay_DrawWith(void (*draw)(int width, int height)) {
    if (!draw) return;
    OverlaySaved saved;
    Overlay_BeginDraw(&saved);
    int w = 0, h = 0;
    Overlay_WindowArea(&w, &h);
    draw(w, h);
    Overlay_EndDraw(saved);
}

void DebugOverlay_TakeOptions() {
    // "-debug", "-audiodebug" and the options file's "Debug" key.
    Shell_DebugOverlayFlags() |= Shell_Options().overlayFlags;
    // Flags are only added here, so this cannot switch off what the command line asked for.
    if (Options_IniSettings().debug) Shell_DebugOverlayFlags() |= kDebugOverlayFrameRate;
}

void DebugOverlay_Install() {
    // Static because its address is handed over and must outlive this call.
    static const DebugOverlayServices kServices = {
        [](float x, float y, uint32_t outline, uint32_t colour, const char* text) {
            // The text goes through "%s" so that a percent sign in it is not taken as a format.
            return DebugOverlay_PrintOutlined(x, y, outline, colour, "%s", text ? text : "");
        },
        DebugOverlay_DrawRect, DebugOverlay_TextWidth, BuiltinFont_LineHeight};
    DebugOverlay_SetServices(&kServices);
    // Works on a copy of the present hooks, so those not named here are kept when it is set again.
    ShellHooks hooks = Shell_Hooks();
    // A repeated install must not save the overlay's own hook as the earlier one, or the hook
    // would call itself without end.
    if (hooks.startFrame != Overlay_StartFrame) {
        g_overlayPreviousStartFrame = hooks.startFrame;
        hooks.startFrame = Overlay_StartFrame;
    }
    if (hooks.endFrame != Overlay_EndFrame) {
        g_overlayPreviousEndFrame = hooks.endFrame;
        hooks.endFrame = Overlay_EndFrame;
    }
    hooks.drawVirtualButtons = IO_DrawVirtualButtons;
    hooks.timingMarkerBegin = Overlay_MarkerBegin;
    hooks.timingMarkerEnd = DebugTiming_End;
    Shell_SetHooks(hooks);
    StepHooks step = WorldStep_Hooks();
    step.markerBegin = Overlay_MarkerBegin;
    step.markerEnd = DebugTiming_End;
    WorldStep_SetHooks(step);
}
