/*
 * Converts points between window pixels, view ports and room coordinates, and carries out the
 * operations on the main window. The per-frame state is a table of view port records plus one
 * DisplayGeometry; the mappings read both, so they answer for whatever was last stored there. A
 * window point loses the letterbox offset, is scaled to the game surface and then to port units,
 * and from there goes through either a camera matrix or the view rectangle into the room. Size and
 * full screen changes don't rebuild the display at once: they start a countdown in the run pacing
 * and leave the reset to that. A mapping that can't divide gives up and generally leaves the
 * caller's outputs as they were, so callers set them beforehand.
 */
#include "shell/WindowGeometry.h"

#include "core/services/ShellServices.h"
#include "core/value/NumberConversion.h"
#include "platform/WindowSystem.h"
#include "shell/MainLoop.h"
#include "shell/Window.h"
#include "world/camera/Camera.h"
#include "world/input/InputState.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"

#include <algorithm>
#include <cmath>

namespace {

// Slots are reused, and a slot counts only while its active flag is set.
ViewPortRecord s_viewPorts[kViewPortRecords];
DisplayGeometry s_displayGeometry;
int s_cursorValue = 0;
std::string s_windowCaption;
// Kept with the alpha byte forced to FF; Window_GetColour strips it again.
uint32_t s_windowColour = 0xFF000000u;
// The last valid size passed to Window_SetSize, kept even when full screen stops it from being
// applied.
int s_requestedWidth = 0, s_requestedHeight = 0;
int s_windowedWidth = 0, s_windowedHeight = 0;
// Zero until Window_SetCurrentSize stores a positive size; the getters fall back to the created
// size until then.
int s_currentWidth = 0, s_currentHeight = 0;

constexpr double kGeometryPi = 3.14159265358979323846;

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
double Geometry_Nearest(double v) {
    return std::nearbyint(v);
}

struct GeometrySizes {
    int backW, backH, displayW, displayH, surfaceW, surfaceH;
};

// Each size that isn't set falls back to the one before it: back buffer to client size, display to
// back buffer, surface to display. With nothing set and an 800 x 600 client area, all three are
// 800 x 600. The order of the assignments matters, since each reads the previous result.
GeometrySizes Geometry_Sizes() {
    int cw = 0, ch = 0;
    platform::WindowSystem_Get().ClientSize(&cw, &ch);
    GeometrySizes s;
    s.backW = s_displayGeometry.backBufferWidth > 0 ? s_displayGeometry.backBufferWidth : cw;
    s.backH = s_displayGeometry.backBufferHeight > 0 ? s_displayGeometry.backBufferHeight : ch;
    s.displayW = s_displayGeometry.displayWidth > 0 ? s_displayGeometry.displayWidth : s.backW;
    s.displayH = s_displayGeometry.displayHeight > 0 ? s_displayGeometry.displayHeight : s.backH;
    s.surfaceW = s_displayGeometry.surfaceWidth > 0 ? s_displayGeometry.surfaceWidth : s.displayW;
    s.surfaceH = s_displayGeometry.surfaceHeight > 0 ? s_displayGeometry.surfaceHeight : s.displayH;
    return s;
}

// Window point to port point; false (outputs unchanged) when a divisor is 0.
bool Geometry_PortPoint(int x, int y, double* px, double* py) {
    const GeometrySizes s = Geometry_Sizes();
    int left = 0, top = 0, right = 0, bottom = 0;
    Display_GetLetterboxRect(&left, &top, &right, &bottom);
    // The bars are the same on both sides, so the picture is the display size less twice the
    // offset. With a 1920 wide display, left 240 and a 320 wide surface, dw is 1440 and x = 960
    // becomes 720 * 320 / 1440 = 160 at port scale 1.
    const double dw = double(s.displayW) - 2.0 * left, dh = double(s.displayH) - 2.0 * top;
    if (dw == 0.0 || dh == 0.0 || s_displayGeometry.portScaleX == 0.0f || s_displayGeometry.portScaleY == 0.0f) return false;
    *px = std::trunc(double(x - left) * s.surfaceW / dw / s_displayGeometry.portScaleX);
    *py = std::trunc(double(y - top) * s.surfaceH / dh / s_displayGeometry.portScaleY);
    return true;
}

// Bounds are tested before the table is read, so any index may be passed in.
bool Geometry_ValidRecord(int index) {
    return index >= 0 && index < kViewPortRecords && s_viewPorts[index].active;
}

// Decides which views can be hit by a window point. Records above 7 are never hit, though they can
// still be mapped by index, and a view that draws to a surface of its own is left out because it
// isn't placed directly in the window.
bool Geometry_Candidate(int index) {
    if (!Geometry_ValidRecord(index) || index > 7) return false;
    RoomModel* room = Room_Current();
    if (!room) return false;
    const RoomView& view = room->views[index];
    return view.visible && view.surface == -1;
}

// Whether the point is accepted for a candidate; the room point in *rx, *ry.
bool Geometry_Accepts(int index, int x, int y, int* rx, int* ry) {
    const ViewPortRecord& r = s_viewPorts[index];
    // Converted before the test and kept even on rejection: Window_PointToRoom falls back on the
    // room point of a rejected view.
    Window_ViewPointToRoom(index, x, y, rx, ry);
    if (s_displayGeometry.cameras) {
        double px = 0, py = 0;
        if (!Geometry_PortPoint(x, y, &px, &py)) return false;
        // With cameras the test is made in port units, as a camera need not show the record's view
        // rectangle. The far edges are excluded, so for ports at 0 and 320, each 320 wide, x = 320
        // belongs to the second alone.
        return r.portX <= px && px < r.portX + r.portWidth && r.portY <= py && py < r.portY + r.portHeight;
    }
    // Without cameras the test is made in the room, against the view rectangle as it is before
    // rotation.
    return r.viewX <= *rx && *rx < r.viewX + r.viewWidth && r.viewY <= *ry && *ry < r.viewY + r.viewHeight;
}

} // namespace

DisplayGeometry& Display_Geometry() {
    return s_displayGeometry;
}

// Drops every record and marks the surface as in use, which Display_GetLetterboxRect needs before
// it will keep the aspect.
void Window_InitViewPorts() {
    s_displayGeometry.surfaceInUse = true;
    for (ViewPortRecord& r : s_viewPorts) r = ViewPortRecord{};
}

void Window_SetViewPort(int index, float portX, float portY, float portWidth, float portHeight, float viewX,
                        float viewY, float viewWidth, float viewHeight, float angle, int surface, int camera) {
    if (index < 0 || index >= kViewPortRecords) return;
    // The record lists the view before the port, the reverse of the parameters. All eight are
    // floats, so a swapped pair would compile without complaint.
    s_viewPorts[index] =
        ViewPortRecord{true, viewX, viewY, viewWidth, viewHeight, portX, portY, portWidth, portHeight, angle,
                       surface, camera};
}

// Clears the flag alone; the old numbers stay but Geometry_ValidRecord hides them.
void Window_ClearViewPort(int index) {
    if (index >= 0 && index < kViewPortRecords) s_viewPorts[index].active = false;
}

// Gives the area of the back buffer that the picture covers: the whole buffer, or a centred part
// with the surface's proportions when the aspect is kept.
void Display_GetLetterboxRect(int* left, int* top, int* right, int* bottom) {
    const GeometrySizes s = Geometry_Sizes();
    *left = *top = 0;
    *right = s.backW;
    *bottom = s.backH;
    if (!s_displayGeometry.keepAspect || !s_displayGeometry.surfaceInUse) return;
    if (s.surfaceW <= 0 || s.surfaceH <= 0) return;
    const double a = double(s.surfaceW) / double(s.surfaceH);
    const double W = s.backW, H = s.backH;
    // The buffer is taller than the picture's shape, so the bars go above and below. A 1000 x 1000
    // buffer with a 320 x 160 surface gives h = 500, top 250 and bottom 750.
    if (H > W / a) {
        const double h = double(s.surfaceH) / double(s.surfaceW) * W;
        *top = int(std::trunc((H - h) * 0.5));
        *right = s.backW;
        *bottom = int(std::trunc(*top + h));
    } else {
        // Bars at the sides: a 1920 x 1080 buffer with a 320 x 240 surface gives w = 1440, left
        // 240 and right 1680.
        const double w = H * a;
        *left = int(std::trunc((W - w) * 0.5));
        *right = int(std::trunc(*left + w));
        *bottom = s.backH;
    }
}

// Maps through one record whether or not the point lies inside its port. An inactive record, an
// empty port or a zero divisor leaves *roomX and *roomY untouched.
void Window_ViewPointToRoom(int index, int x, int y, int* roomX, int* roomY) {
    if (!Geometry_ValidRecord(index)) return;
    const ViewPortRecord& r = s_viewPorts[index];
    if (r.portWidth == 0.0f || r.portHeight == 0.0f) return;
    double px = 0, py = 0;
    if (!Geometry_PortPoint(x, y, &px, &py)) return;
    // Geometry_PortPoint yields whole numbers, so the port's origin is cut to a whole number as
    // well before it is taken off.
    px -= std::trunc(double(r.portX));
    py -= std::trunc(double(r.portY));
    if (s_displayGeometry.cameras) {
        CCamera* camera = Camera_Get(r.camera);
        // Without a camera the result is the pixel offset within the port.
        if (!camera) {
            *roomX = Double_ToInt32Truncated(px);
            *roomY = Double_ToInt32Truncated(py);
            return;
        }
        // The inverse matrix is read straight from the camera's field, so it has to be rebuilt
        // first if the camera has changed.
        if (camera->IsDirty()) camera->BuildMatrices();
        const float* m = camera->inverseViewProjection;
        // Port pixels become the range -1 to 1: in a 320 wide port, 0 gives -1 and 160 gives 0.
        // The matrix is laid out for row vectors, which puts the translation in elements 12 and
        // 13.
        const double nx = px / r.portWidth * 2.0 - 1.0, ny = py / r.portHeight * 2.0 - 1.0;
        *roomX = Double_ToInt32Truncated(std::trunc(m[0] * nx + m[4] * ny + m[12] + 0.5));
        *roomY = Double_ToInt32Truncated(std::trunc(m[1] * nx + m[5] * ny + m[13] + 0.5));
        return;
    }
    // Port to view scale: pixel 160 of a 320 wide port on a 640 wide view is 320 units into the
    // view.
    const double sx = px * r.viewWidth / r.portWidth, sy = py * r.viewHeight / r.portHeight;
    if (std::fabs(r.angle) < 0.0001) {
        *roomX = Double_ToInt32Truncated(Geometry_Nearest(r.viewX + sx));
        *roomY = Double_ToInt32Truncated(Geometry_Nearest(r.viewY + sy));
        return;
    }
    // Rotation is about the view's centre, with the angle in degrees negated. At 90 degrees a
    // point 10 right of the centre lands 10 below it in the room; Window_RoomToViewPoint turns
    // with the opposite sign to undo this.
    const double a = -double(r.angle) * kGeometryPi / 180.0;
    const double hw = r.viewWidth / 2.0, hh = r.viewHeight / 2.0, dx = sx - hw, dy = sy - hh;
    *roomX = Double_ToInt32Truncated(Geometry_Nearest(r.viewX + hw + std::cos(a) * dx + std::sin(a) * dy));
    *roomY = Double_ToInt32Truncated(Geometry_Nearest(r.viewY + hh - std::sin(a) * dx + std::cos(a) * dy));
}

// The reverse mapping, ending in port units: neither the letterbox offset nor the port scale is
// applied. The rounded room point is stored first and remains the answer when the record or its
// camera can't be used.
void Window_RoomToViewPoint(int index, float roomX, float roomY, int* x, int* y) {
    *x = Double_ToInt32Truncated(Geometry_Nearest(roomX));
    *y = Double_ToInt32Truncated(Geometry_Nearest(roomY));
    if (!Geometry_ValidRecord(index)) return;
    const ViewPortRecord& r = s_viewPorts[index];
    if (r.viewWidth == 0.0f || r.viewHeight == 0.0f) return;
    if (s_displayGeometry.cameras) {
        CCamera* camera = Camera_Get(r.camera);
        if (!camera) return;
        float m[16];
        camera->GetViewProjMat(m);
        // The perspective divisor, which can't be divided by when zero.
        const double w = m[3] * roomX + m[7] * roomY + m[15];
        if (w == 0.0) return;
        const double X = (m[0] * roomX + m[4] * roomY + m[12]) / w;
        const double Y = (m[1] * roomX + m[5] * roomY + m[13]) / w;
        *x = Double_ToInt32Truncated(std::trunc((X * 0.5 + 0.5) * r.portWidth + r.portX));
        *y = Double_ToInt32Truncated(std::trunc((Y * 0.5 + 0.5) * r.portHeight + r.portY));
        return;
    }
    const double sx = (roomX - r.viewX) * r.portWidth / r.viewWidth;
    const double sy = (roomY - r.viewY) * r.portHeight / r.viewHeight;
    if (std::fabs(r.angle) < 0.01) {
        *x = Double_ToInt32Truncated(Geometry_Nearest(r.portX + sx));
        *y = Double_ToInt32Truncated(Geometry_Nearest(r.portY + sy));
        return;
    }
    const double a = double(r.angle) * kGeometryPi / 180.0;
    const double hw = r.portWidth / 2.0, hh = r.portHeight / 2.0, dx = sx - hw, dy = sy - hh;
    *x = Double_ToInt32Truncated(Geometry_Nearest(r.portX + hw + std::cos(a) * dx + std::sin(a) * dy));
    *y = Double_ToInt32Truncated(Geometry_Nearest(r.portY + hh - std::sin(a) * dx + std::cos(a) * dy));
}

// Resolves a window point to the room in three stages: the highest numbered candidate view that
// accepts it, else a candidate that rejected it, else a plain stretch of the room over the
// picture. The outputs are also read as starting values, so they must be initialised.
void Window_PointToRoom(int x, int y, int* roomX, int* roomY) {
    RoomModel* room = Room_Current();
    if (room) {
        int last = -1, lastX = 0, lastY = 0;
        for (int i = kViewPortRecords - 1; i >= 0; --i) {
            if (!Geometry_Candidate(i)) continue;
            int rx = *roomX, ry = *roomY;
            const bool accepted = Geometry_Accepts(i, x, y, &rx, &ry);
            if (accepted) {
                *roomX = rx;
                *roomY = ry;
                return;
            }
            // The loop runs downwards and overwrites these each time, so the lowest numbered
            // candidate is what remains. Points outside every view, such as on the bars, are thus
            // still mapped, beyond that view's edges.
            last = i;
            lastX = rx;
            lastY = ry;
        }
        if (last >= 0) {
            *roomX = lastX;
            *roomY = lastY;
            return;
        }
    }
    const GeometrySizes s = Geometry_Sizes();
    int left = 0, top = 0, right = 0, bottom = 0;
    Display_GetLetterboxRect(&left, &top, &right, &bottom);
    const double dw = double(s.displayW) - 2.0 * left, dh = double(s.displayH) - 2.0 * top;
    // Without a room the scale stays 1 and the result is window pixels from the picture's corner.
    // With one, a 640 wide room on a 1440 wide picture maps an offset of 720 to 320.
    double sx = 1.0, sy = 1.0;
    if (room) {
        if (dw == 0.0 || dh == 0.0) return;
        sx = room->width / dw;
        sy = room->height / dh;
    }
    *roomX = int(std::trunc((x - left) * sx));
    *roomY = int(std::trunc((y - top) * sy));
}

// Uses the same order and test as Window_PointToRoom, so the two agree on the view, but here a
// point that no view accepts gives -1.
int Window_FindViewAt(int x, int y) {
    if (!Room_Current()) return -1;
    for (int i = kViewPortRecords - 1; i >= 0; --i) {
        if (!Geometry_Candidate(i)) continue;
        int rx = 0, ry = 0;
        if (Geometry_Accepts(i, x, y, &rx, &ry)) return i;
    }
    return -1;
}

void Window_GetDeviceMousePos(int* x, int* y, int device) {
    *x = Window_GetDeviceMouseX(device);
    *y = Window_GetDeviceMouseY(device);
}

int Window_GetMouseX() {
    return Platform_MouseRawX(0);
}
int Window_GetMouseY() {
    return Platform_MouseRawY(0);
}

// Takes any active record, visible in the room or not. The result is 0 for an inactive one and
// also when the mapping gives up, so 0 doesn't prove a position.
int Window_ViewMouseGetX(int view) {
    if (!Geometry_ValidRecord(view)) return 0;
    int x = 0, y = 0;
    Window_ViewPointToRoom(view, Platform_MouseRawX(0), Platform_MouseRawY(0), &x, &y);
    return x;
}

int Window_ViewMouseGetY(int view) {
    if (!Geometry_ValidRecord(view)) return 0;
    int x = 0, y = 0;
    Window_ViewPointToRoom(view, Platform_MouseRawX(0), Platform_MouseRawY(0), &x, &y);
    return y;
}

// Applies the 2D part of a row vector matrix; with the identity the point comes back unchanged.
void GUI_TransformPoint(float x, float y, float* guiX, float* guiY) {
    const float* m = s_displayGeometry.windowToGui;
    *guiX = m[0] * x + m[4] * y + m[12];
    *guiY = m[1] * x + m[5] * y + m[13];
}

int Window_GetVisibleRects(int x1, int y1, int x2, int y2, std::vector<double>* out) {
    const std::vector<platform::WindowRect> rects = platform::WindowSystem_Get().DisplayRects();
    // Filled with zeros first, so an output that the rectangle misses keeps 0s in its first four
    // slots.
    out->assign(rects.size() * 8, 0.0);
    for (size_t k = 0; k < rects.size(); ++k) {
        const platform::WindowRect& r = rects[k];
        double* slot = out->data() + k * 8;
        slot[4] = r.left;
        slot[5] = r.top;
        slot[6] = r.right;
        slot[7] = r.bottom;
        // The comparisons are strict, so merely touching an edge is no overlap. A rectangle from x
        // 1800 to 2000 over outputs 0 to 1920 and 1920 to 3840 gives 1800 to 1920 and 1920 to
        // 2000.
        if (x2 > r.left && x1 < r.right && y2 > r.top && y1 < r.bottom) {
            slot[0] = std::max(r.left, x1);
            slot[1] = std::max(r.top, y1);
            slot[2] = std::min(r.right, x2);
            slot[3] = std::min(r.bottom, y2);
        }
    }
    return int(rects.size());
}

bool Window_IsFullscreen() {
    return Window_Info().fullscreen;
}

void Window_SetFullscreen(bool on) {
    WindowInfo& info = Window_Info();
    // Asking for the present state again must not restart the reset countdown.
    if (info.fullscreen == on) return;
    if (on) {
        const GeometrySizes s = Geometry_Sizes();
        s_windowedWidth = s.backW;
        s_windowedHeight = s.backH;
    }
    info.fullscreen = on;
    // The deferred display reset switches the window: on and off again
    // before it leaves the window as it was.
    Run_Pacing().displayResetCountdown = 10;
}

int Window_GetClientWidth() {
    int w = 0, h = 0;
    platform::WindowSystem_Get().ClientSize(&w, &h);
    return w;
}
int Window_GetClientHeight() {
    int w = 0, h = 0;
    platform::WindowSystem_Get().ClientSize(&w, &h);
    return h;
}
int Window_GetX() {
    int x = 0, y = 0;
    platform::WindowSystem_Get().ClientOrigin(&x, &y);
    return x;
}
int Window_GetY() {
    int x = 0, y = 0;
    platform::WindowSystem_Get().ClientOrigin(&x, &y);
    return y;
}
int Window_GetCurrentWidth() {
    return s_currentWidth > 0 ? s_currentWidth : Window_Info().width;
}
int Window_GetCurrentHeight() {
    return s_currentHeight > 0 ? s_currentHeight : Window_Info().height;
}
void Window_SetCurrentSize(int width, int height) {
    s_currentWidth = width;
    s_currentHeight = height;
}

// Takes the position wanted for the client area and works back to the frame's corner; ignored in
// full screen.
void Window_SetPosition(int x, int y) {
    if (Window_IsFullscreen()) return;
    platform::WindowSystem& ws = platform::WindowSystem_Get();
    const platform::WindowFrameMetrics m = ws.FrameMetrics();
    const WindowInfo& info = Window_Info();
    const int caption = info.borderless ? 0 : m.captionHeight;
    // The frame's extra width is split between two sides, and one side's share also serves as the
    // top border. Outer width 816 and width 800 give 8; with a caption of 30, a client position of
    // (100, 100) puts the frame at (92, 62).
    const int border = (info.outerWidth - info.width) / 2;
    ws.SetPosition(x - border, y - border - caption);
}

void Window_SetSize(int width, int height) {
    if (width < 1 || height < 1) return;
    s_requestedWidth = width;
    s_requestedHeight = height;
    if (Window_IsFullscreen()) return;
    if (Window_GetClientWidth() == width && Window_GetClientHeight() == height) return;
    int& countdown = Run_Pacing().displayResetCountdown;
    // Starts the countdown or raises it to 10, but leaves a 1 or anything above 10 alone: 0 and 5
    // become 10, while 1 and 30 stay.
    if (countdown <= 10 && countdown != 1) countdown = 10;
    // The size message this resize causes arrives with the countdown already
    // running and is dropped, so the size the reset applies is recorded here.
    WindowInfo& info = Window_Info();
    info.sizeChanged = true;
    info.pendingWidth = width;
    info.pendingHeight = height;
    platform::WindowSystem_Get().SetClientSize(width, height);
}

// In full screen the position is ignored, while the size is still recorded as requested.
void Window_SetRectangle(int x, int y, int width, int height) {
    Window_SetPosition(x, y);
    Window_SetSize(width, height);
}

void Window_Center() {
    if (Window_IsFullscreen()) return;
    platform::WindowSystem& ws = platform::WindowSystem_Get();
    int sw = 0, sh = 0;
    ws.DesktopSize(&sw, &sh);
    const WindowInfo& info = Window_Info();
    // Centres the frame rather than the client area, hence the outer sizes.
    ws.SetPosition((sw - info.outerWidth) / 2, (sh - info.outerHeight) / 2);
}

void Window_SetMousePosition(int x, int y) {
    platform::WindowSystem& ws = platform::WindowSystem_Get();
    // Without the focus the pointer is left where it is.
    if (!Window_Info().focus) return;
    ws.WarpMouse(x, y);
}

// The four limit setters store the value first and then call Window_Proc directly, so the handler
// runs at once with the new limit instead of at the next pump.
void Window_SetMinWidth(int value) {
    Window_Info().minWidth = value;
    Window_Proc(kWmGetMinMaxInfo, 0, 0);
}
void Window_SetMinHeight(int value) {
    Window_Info().minHeight = value;
    Window_Proc(kWmGetMinMaxInfo, 0, 0);
}
void Window_SetMaxWidth(int value) {
    Window_Info().maxWidth = value;
    Window_Proc(kWmGetMinMaxInfo, 0, 0);
}
void Window_SetMaxHeight(int value) {
    Window_Info().maxHeight = value;
    Window_Proc(kWmGetMinMaxInfo, 0, 0);
}

void Window_SetColour(uint32_t colour) {
    // Any alpha passed in is replaced: 0x12345678 is kept as 0xFF345678 and read back as 0x345678.
    s_windowColour = (colour & 0xFFFFFFu) | 0xFF000000u;
}
uint32_t Window_GetColour() {
    return s_windowColour & 0xFFFFFFu;
}

void Window_SetCaption(const char* text) {
    // A null text counts as an empty caption, as a std::string can't be built from null.
    s_windowCaption = text ? text : "";
    platform::WindowSystem_Get().SetCaption(s_windowCaption.c_str());
    // Message boxes carry the window's caption as their title.
    Platform_SetMessageCaption(s_windowCaption.c_str());
}
// The pointer is into the stored string, so it holds only until the next Window_SetCaption.
const char* Window_GetCaption() {
    return s_windowCaption.c_str();
}

// Several values share an entry, such as -13 to -18 on 11. Positive values and those below -22
// select none.
int Window_CursorEntry(int value) {
    switch (value) {
    case 0:
    case -2:
        return 0;
    case -1:
    case -5:
        return 1;
    case -3:
        return 2;
    case -4:
        return 3;
    case -6:
        return 4;
    case -7:
        return 5;
    case -8:
        return 6;
    case -9:
        return 7;
    case -10:
        return 8;
    case -11:
        return 9;
    case -12:
    case -21:
        return 10;
    case -13:
    case -14:
    case -15:
    case -16:
    case -17:
    case -18:
        return 11;
    case -19:
        return 12;
    case -20:
        return 13;
    case -22:
        return 14;
    default:
        return -1;
    }
}

// The value is remembered before any check, so Window_GetCursor returns it even when it selects no
// entry or the cursor is hidden. In those cases the window's own cursor entry stays as it was.
void Window_SetCursor(int value) {
    s_cursorValue = value;
    const int entry = Window_CursorEntry(value);
    if (entry < 0) return;
    WindowInfo& info = Window_Info();
    if (!info.showCursor) return;
    info.cursorEntry = entry;
    platform::WindowSystem_Get().SetCursor(entry);
}

int Window_GetCursor() {
    return s_cursorValue;
}

// Both are 0 until Window_SetSize has been given a valid size.
void Window_GetRequestedSize(int* width, int* height) {
    *width = s_requestedWidth;
    *height = s_requestedHeight;
}
