/*
 * Creates the main window, keeps its state in one shared record and translates window messages
 * into staged input, focus, size and quit changes. The pump drains the window system's events
 * first, then the simulated keys, and passes both through the same message handler. Handlers do
 * little at once: a new size is stored as pending with a countdown, and a quit is a flag that the
 * pump returns and clears. Creating a window resets the record, so anything set in it earlier is
 * lost.
 */
#include "shell/Window.h"

#include "assets/header/GameHeader.h"
#include "assets/options/Options.h"
#include "core/base/Console.h"
#include "platform/WindowSystem.h"
#include "script/text/UTF8.h"
#include "shell/CommandLine.h"
#include "shell/Interaction.h"
#include "shell/MainLoop.h"
#include "shell/WindowGeometry.h"
#include "shell/gamepad/GamepadBackends.h"
#include "shell/services/RenderControls.h"
#include "shell/services/ShellHooks.h"
#include "world/input/InputPasses.h"
#include "world/input/InputState.h"
#include "world/step/ObjectLists.h"
#include "world/step/WorldStep.h"


#include <cmath>
#include <vector>

namespace {

WindowInfo s_window;

// Simulated keys waiting for the next pump; kept apart from the window
// system's queue, which a run without a display never starts.
std::vector<WindowMessage> s_postedKeys;

// Stages the generic code and the sided one together, so a game that asks for either sees the key.
// The extended bit alone chooses the right side.
void Window_KeyWithSide(int vk, int64_t lParam, bool down) {
    const bool right = (lParam & kKeyExtended) != 0;
    const int side = vk == kVkMenu ? (right ? kVkRMenu : kVkLMenu) : (right ? kVkRControl : kVkLControl);
    const bool repeat = (lParam & kKeyRepeat) != 0;
    if (down) {
        IO_StageKeyDown(vk, repeat);
        IO_StageKeyDown(side, repeat);
    } else {
        IO_StageKeyUp(vk);
        IO_StageKeyUp(side);
    }
}

void Window_MouseDown(uint32_t message, int64_t lParam) {
    const int button = message == kWmLButtonDown ? 1 : message == kWmRButtonDown ? 2 : 3;
    // Capture starts with the first button held and ends with the last, so a drag with two buttons
    // keeps the mouse until both are up.
    if (++s_window.captureCount == 1) platform::WindowSystem_Get().CaptureMouse(true);
    IO_StageMouseDown(button, Window_LowWord(lParam), Window_HighWord(lParam));
}

void Window_MouseUp(uint32_t message, int64_t lParam) {
    const int button = (message == kWmLButtonUp || message == kWmNcLButtonUp)   ? 1
                       : (message == kWmRButtonUp || message == kWmNcRButtonUp) ? 2
                                                                                : 3;
    // A release whose press was never seen would take the count below zero and spoil the next
    // capture, hence the reset to 0.
    if (--s_window.captureCount <= 0) {
        s_window.captureCount = 0;
        platform::WindowSystem_Get().CaptureMouse(false);
    }
    IO_StageMouseUp(button, Window_LowWord(lParam), Window_HighWord(lParam));
}

void Window_SetPending(int width, int height) {
    s_window.pendingWidth = width;
    s_window.pendingHeight = height;
}

} // namespace

// The reference stays valid when a window is created again, since the record is overwritten in
// place.
WindowInfo& Window_Info() {
    return s_window;
}

void Window_Create(int width, int height) {
    Window_CreateWithFlags(width, height, Game_Header().infoFlags);
}

// Fits the client area to the desktop, width first, then height less frame and caption. With
// keepAspect, 2560 by 1440 on a 1920 by 1080 desktop first becomes 1920 by 1080; a frame of 8 and
// a caption of 23 leave 1041 rows, so the result is 1850 by 1041. Without keepAspect only the side
// that is too large shrinks.
void Window_CreateWithFlags(int width, int height, uint32_t flags) {
    DInput_CreateDevicePool();
    platform::WindowSystem& ws = platform::WindowSystem_Get();
    const bool started = ws.Start();
    if (!started || !ws.HasDisplay()) g_LogConsole->Output("No display: running without a window\n");
    const bool keepAspect = (flags & kHeaderKeepAspect) != 0;
    const bool borderless = (flags & kHeaderBorderless) != 0;
    int sw = 0, sh = 0;
    ws.DesktopSize(&sw, &sh);
    int w = width, h = height;
    if (w > sw) {
        // The other side must be scaled before this one is overwritten, as the ratio needs the old
        // value.
        if (keepAspect && w > 0) h = int(double(sw) / double(w) * double(h));
        w = sw;
    }
    const platform::WindowFrameMetrics metrics = ws.FrameMetrics();
    int available = sh;
    if (!borderless) available -= 2 * metrics.frameWidth + metrics.captionHeight;
    if (h > available) {
        if (keepAspect && h > 0) w = int(double(available) / double(h) * double(w));
        h = available;
    }
    s_window = WindowInfo{};
    // The size is recorded before the window is opened, so a run without a display still has one
    // to report.
    s_window.width = w;
    s_window.height = h;
    s_window.borderless = borderless;
    s_window.resizable = (flags & kHeaderResizable) != 0;
    s_window.fullscreen = (flags & kHeaderFullScreen) != 0;
    const int frame = borderless ? 0 : metrics.frameWidth;
    const int caption = borderless ? 0 : metrics.captionHeight;
    const int left = (sw - w) / 2, top = (sh - h) / 2;
    g_StartupConsole->Output("AdjustWindowRectEx\n");
    const int outerLeft = left - frame, outerTop = top - frame - caption;
    const int outerRight = left + w + frame, outerBottom = top + h + frame;
    s_window.outerWidth = outerRight - outerLeft;
    s_window.outerHeight = outerBottom - outerTop;
    platform::WindowDesc desc;
    // Equals the desktop width less the outer width, halved: 800 wide with a frame of 8 on 1920
    // gives (1920 - 816) / 2 = 552.
    desc.x = (outerLeft + sw - outerRight) / 2;
    desc.y = (outerTop + sh - outerBottom) / 2;
    desc.width = w;
    desc.height = h;
    desc.borderless = borderless;
    desc.resizable = s_window.resizable;
    desc.fullscreen = s_window.fullscreen;
    // With no hook installed the window is opened for GL.
    desc.gl = !Shell_Hooks().windowNeedsGl || Shell_Hooks().windowNeedsGl();
    g_StartupConsole->Output("RegisterClassEx\n");
    g_StartupConsole->Output("CreateWindowEx\n");
    // On failure exists stays false, and the caption, cursor and DInput_Init steps are skipped.
    if (!started || !ws.Open(desc)) {
        g_DebugConsole->Output("Failed to create mainwindow\n");
        return;
    }
    s_window.exists = true;
    Window_SetCaption(Game_Header().displayName.c_str());
    s_window.showCursor = (flags & kHeaderShowCursor) != 0;
    s_window.cursorCode = s_window.showCursor ? 0 : -1;
    s_window.cursorEntry = s_window.showCursor ? 0 : 1;
    ws.SetCursor(s_window.cursorEntry);
    DInput_Init();
}

void Window_Destroy() {
    platform::WindowSystem& ws = platform::WindowSystem_Get();
    ws.Close();
    s_window.exists = false;
    // Messages of a closed window are never delivered.
    s_postedKeys.clear();
}

void Window_BringToFront() {
    platform::WindowSystem_Get().Raise();
}

// Key messages carry the generic Shift, Control and Alt codes; the right
// Control and Alt keys have the extended bit.
void Window_PostKey(int key, bool down) {
    int vk = key & 0xFF;
    int64_t lParam = 0;
    switch (vk) {
    case kVkLShift:
    case kVkRShift:
        vk = kVkShift;
        break;
    case kVkRControl:
        lParam = kKeyExtended;
        [[fallthrough]];
    case kVkLControl:
        vk = kVkControl;
        break;
    case kVkRMenu:
        lParam = kKeyExtended;
        [[fallthrough]];
    case kVkLMenu:
        vk = kVkMenu;
        break;
    default:
        break;
    }
    const bool alt = vk == kVkMenu;
    // Only Alt itself uses the system messages. A simulated F4 is sent as a plain key even after a
    // simulated Alt, so the pair does not close the window.
    const uint32_t message = down ? (alt ? kWmSysKeyDown : kWmKeyDown) : (alt ? kWmSysKeyUp : kWmKeyUp);
    s_postedKeys.push_back(WindowMessage{message, uint64_t(vk), lParam});
}

// Nothing ends here; the pump hands the flag to its caller when it finishes.
void Window_PostQuit() {
    s_window.quitPosted = true;
}

// Returns 0 except in two cases: 1 when the cursor over the client area was set, and 1 for a wheel
// message with no movement.
intptr_t Window_Proc(uint32_t message, uint64_t wParam, int64_t lParam) {
    platform::WindowSystem& ws = platform::WindowSystem_Get();
    FramePacing& pacing = Run_Pacing();
    switch (message) {
    case kWmDestroy:
        Window_PostQuit();
        return 0;
    case kWmClose:
        Window_PostQuit();
        return 0;
    case kWmSize:
        // Sizes during a drag of the border are ignored, since the end of the drag reads the final
        // one; full-screen sizes are not taken as window sizes.
        if (s_window.inSizeMove || s_window.fullscreen) return 0;
        if (wParam != kSizeRestored && wParam != kSizeMaximized) return 0;
        s_window.sizeChanged = true;
        // While a countdown runs, a further size message sets sizeChanged but leaves the pending
        // size and the countdown alone.
        if (pacing.displayResetCountdown <= 0) {
            const int w = Window_LowWord(lParam) & 0xFFFF, h = Window_HighWord(lParam) & 0xFFFF;
            // A size with an empty side is stored as -1 by -1 instead of as a real size.
            if (w == 0 || h == 0)
                Window_SetPending(-1, -1);
            else
                Window_SetPending(w, h);
            pacing.displayResetCountdown = 10;
        }
        return 0;
    case kWmActivate: {
        const bool inactive = (wParam & 0xFFFF) == 0;
        if (inactive && lParam == 0) PlatformServices_RequestPause();
        // A full-screen game gets out of the way while another program has
        // the focus.
        if (s_window.fullscreen) ws.SetMinimized(inactive);
        return 0;
    }
    case kWmSetFocus:
        s_window.focus = true;
        return 0;
    case kWmKillFocus:
        s_window.focus = false;
        return 0;
    case kWmActivateApp:
        // Keys and buttons held during the switch may be released in another program, which sends
        // no release here; clearing them keeps them from sticking.
        IO_ClearKeyboard();
        IO_ClearMouse(0);
        s_window.focus = wParam != 0;
        return 0;
    case kWmSetCursor:
        if ((lParam & 0xFFFF) == kHitClient) {
            ws.SetCursor(s_window.showCursor ? s_window.cursorEntry : platform::kWindowCursorNone);
            return 1;
        }
        return 0;
    case kWmGetMinMaxInfo:
        // The limits are of the client area; SDL applies them to it directly.
        ws.SetMinimumSize(s_window.minWidth, s_window.minHeight);
        ws.SetMaximumSize(s_window.maxWidth, s_window.maxHeight);
        return 0;
    case kWmNcActivate: {
        if (wParam == 1 && !s_window.focus) s_window.focus = true;
        // Full screen asked for but lost (another program took the display).
        const RenderControls& render = Render_Controls();
        // The check needs the renderer's entry; without it full screen is taken to be in effect.
        if (Window_IsFullscreen() && render.fullscreenInEffect && !render.fullscreenInEffect()) {
            g_LogConsole->Output("Trying to reset display as we're not in fullscreen\n");
            Run_Pacing().displayResetCountdown = 10;
        }
        return 0;
    }
    case kWmKeyDown:
    case kWmSysKeyDown: {
        const int vk = int(wParam & 0xFF);
        if (message == kWmSysKeyDown && vk == kVkF4) {
            // Alt+F4 closes the window, as the system's own handling does.
            Window_PostQuit();
            return 0;
        }
        if (vk == kVkMenu || vk == kVkControl)
            Window_KeyWithSide(vk, lParam, true);
        else
            IO_StageKeyDown(vk, (lParam & kKeyRepeat) != 0);
        return 0;
    }
    case kWmKeyUp:
    case kWmSysKeyUp: {
        const int vk = int(wParam & 0xFF);
        if (vk == kVkMenu || vk == kVkControl)
            Window_KeyWithSide(vk, lParam, false);
        else
            IO_StageKeyUp(vk);
        return 0;
    }
    case kWmChar:
        IO_StageChar(int(wParam));
        return 0;
    case kWmSysCommand:
        // The low four bits of the command are masked off before the comparison. Character 13 is
        // Enter, so this is Alt+Enter, and both the window's permission and the game's option must
        // allow it.
        if ((wParam & 0xFFF0) == kScKeyMenu && lParam == 13 && s_window.allowFullscreenToggle &&
            Game_Options().altEnter)
            Window_SetFullscreen(!Window_IsFullscreen());
        return 0;
    case kWmMouseMove:
        s_window.mouseX = Window_LowWord(lParam);
        s_window.mouseY = Window_HighWord(lParam);
        IO_StageMouseMove(s_window.mouseX, s_window.mouseY);
        return 0;
    case kWmLButtonDown:
    case kWmRButtonDown:
    case kWmMButtonDown:
        Window_MouseDown(message, lParam);
        return 0;
    case kWmLButtonUp:
    case kWmRButtonUp:
    case kWmMButtonUp:
    case kWmNcLButtonUp:
    case kWmNcRButtonUp:
    case kWmNcMButtonUp:
        Window_MouseUp(message, lParam);
        return 0;
    case kWmMouseWheel: {
        // Only the sign counts: a message with a delta of 360 stages one wheel step, the same as
        // 120.
        const int delta = Window_HighWord(int64_t(wParam));
        if (delta > 0) IO_StageWheelUp();
        if (delta < 0) IO_StageWheelDown();
        return delta == 0 ? 1 : 0;
    }
    case kWmEnterSizeMove:
        s_window.inSizeMove = true;
        return 0;
    case kWmExitSizeMove:
        // An end without a matching start changes nothing. Otherwise the final size is read from
        // the window, kept to at least 1 by 1, and the countdown restarts even if one was running.
        if (s_window.inSizeMove) {
            s_window.inSizeMove = false;
            s_window.sizeChanged = true;
            int w = 0, h = 0;
            ws.ClientSize(&w, &h);
            Window_SetPending(w < 1 ? 1 : w, h < 1 ? 1 : h);
            pacing.displayResetCountdown = 10;
        }
        return 0;
    case kWmDeviceChange:
        ++s_window.deviceChanges;
        // Joysticks are detected again only when some object has a joystick event; the XInput
        // rescan runs on every device change.
        if (ObjectLists_AnyJoystickEvent()) Joystick_Detect();
        XInput_Rescan();
        if (!Shell_Options().noDirectInput) DInput_Rescan();
        return 0;
    default:
        return 0;
    }
}

namespace {

// Typed text is UTF-8; a character cut by the end of the event ends it.
uint32_t Window_DecodeText(const char** cursor, const char* end) {
    // Reads the first byte before any check, so the cursor must be short of the end. A three-byte
    // character with two bytes left gives 0 and the cursor stays where it is.
    const int length = UTF8_SequenceLength(static_cast<unsigned char>(**cursor));
    if (*cursor + length > end) return 0;
    return UTF8_GetChar(cursor);
}

} // namespace

bool Window_PumpMessages() {
    // Set before the first event is fetched, so that typed text finds its decoder.
    Window_SetTextDecoder(Window_DecodeText);
    // One event gives at most 32 messages (a text event of 31 characters).
    WindowMessage messages[32];
    int count = 0;
    while (Window_NextEventMessages(messages, 32, &count))
        for (int i = 0; i < count; ++i) Window_Proc(messages[i].message, messages[i].wParam, messages[i].lParam);
    // Taken out first: a handler may post again.
    const std::vector<WindowMessage> posted = std::move(s_postedKeys);
    s_postedKeys.clear();
    // Keys posted by a handler in this loop go into the emptied queue and wait for the next pump,
    // so the loop cannot feed itself.
    for (const WindowMessage& m : posted) Window_Proc(m.message, m.wParam, m.lParam);
    // Comes after both loops, so that everything this pump staged is in place before the copy.
    IO_CopyPointerSlots();
    // Read and cleared together: a close and a destroy in the same pump are reported as one quit,
    // and the next pump starts without it.
    const bool quit = s_window.quitPosted;
    s_window.quitPosted = false;
    return quit;
}
