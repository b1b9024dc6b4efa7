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
#include "shell/services/ShellHooks.h"
#include "world/input/InputPasses.h"
#include "world/input/InputState.h"
#include "world/step/ObjectLists.h"
#include "world/step/WorldStep.h"

#include <SDL2/SDL.h>

#include <cmath>

namespace {

WindowInfo s_window;

// Scancode to virtual-key code; right-hand and navigation keys carry the
// extended bit as on the system the key codes come from.
struct WindowKeyRow {
    SDL_Scancode scancode;
    uint8_t vk;
    bool extended;
};

const WindowKeyRow kWindowKeyRows[] = {
    {SDL_SCANCODE_BACKSPACE, 0x08, false},  {SDL_SCANCODE_TAB, 0x09, false},
    {SDL_SCANCODE_RETURN, 0x0D, false},     {SDL_SCANCODE_KP_ENTER, 0x0D, true},
    {SDL_SCANCODE_LSHIFT, 0x10, false},     {SDL_SCANCODE_RSHIFT, 0x10, false},
    {SDL_SCANCODE_LCTRL, 0x11, false},      {SDL_SCANCODE_RCTRL, 0x11, true},
    {SDL_SCANCODE_LALT, 0x12, false},       {SDL_SCANCODE_RALT, 0x12, true},
    {SDL_SCANCODE_PAUSE, 0x13, false},      {SDL_SCANCODE_CAPSLOCK, 0x14, false},
    {SDL_SCANCODE_ESCAPE, 0x1B, false},     {SDL_SCANCODE_SPACE, 0x20, false},
    {SDL_SCANCODE_PAGEUP, 0x21, true},      {SDL_SCANCODE_PAGEDOWN, 0x22, true},
    {SDL_SCANCODE_END, 0x23, true},         {SDL_SCANCODE_HOME, 0x24, true},
    {SDL_SCANCODE_LEFT, 0x25, true},        {SDL_SCANCODE_UP, 0x26, true},
    {SDL_SCANCODE_RIGHT, 0x27, true},       {SDL_SCANCODE_DOWN, 0x28, true},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C, true}, {SDL_SCANCODE_INSERT, 0x2D, true},
    {SDL_SCANCODE_DELETE, 0x2E, true},      {SDL_SCANCODE_LGUI, 0x5B, true},
    {SDL_SCANCODE_RGUI, 0x5C, true},        {SDL_SCANCODE_APPLICATION, 0x5D, true},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A, false}, {SDL_SCANCODE_KP_PLUS, 0x6B, false},
    {SDL_SCANCODE_KP_MINUS, 0x6D, false},   {SDL_SCANCODE_KP_PERIOD, 0x6E, false},
    {SDL_SCANCODE_KP_DIVIDE, 0x6F, true},   {SDL_SCANCODE_NUMLOCKCLEAR, 0x90, true},
    {SDL_SCANCODE_SCROLLLOCK, 0x91, false}, {SDL_SCANCODE_SEMICOLON, 0xBA, false},
    {SDL_SCANCODE_EQUALS, 0xBB, false},     {SDL_SCANCODE_COMMA, 0xBC, false},
    {SDL_SCANCODE_MINUS, 0xBD, false},      {SDL_SCANCODE_PERIOD, 0xBE, false},
    {SDL_SCANCODE_SLASH, 0xBF, false},      {SDL_SCANCODE_GRAVE, 0xC0, false},
    {SDL_SCANCODE_LEFTBRACKET, 0xDB, false}, {SDL_SCANCODE_BACKSLASH, 0xDC, false},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD, false}, {SDL_SCANCODE_APOSTROPHE, 0xDE, false},
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2, false},
};

struct WindowKeyTable {
    uint8_t vk[SDL_NUM_SCANCODES] = {};
    bool extended[SDL_NUM_SCANCODES] = {};
    WindowKeyTable() {
        for (int i = 0; i < 26; ++i) vk[SDL_SCANCODE_A + i] = uint8_t('A' + i);
        for (int i = 0; i < 9; ++i) vk[SDL_SCANCODE_1 + i] = uint8_t('1' + i);
        vk[SDL_SCANCODE_0] = '0';
        for (int i = 0; i < 12; ++i) vk[SDL_SCANCODE_F1 + i] = uint8_t(0x70 + i);
        for (int i = 0; i < 12; ++i) vk[SDL_SCANCODE_F13 + i] = uint8_t(0x7C + i);
        for (int i = 0; i < 9; ++i) vk[SDL_SCANCODE_KP_1 + i] = uint8_t(0x61 + i);
        vk[SDL_SCANCODE_KP_0] = 0x60;
        for (const WindowKeyRow& row : kWindowKeyRows) {
            vk[row.scancode] = row.vk;
            extended[row.scancode] = row.extended;
        }
    }
};

const WindowKeyTable& Window_KeyTable() {
    static const WindowKeyTable table;
    return table;
}

int64_t Window_PackPoint(int x, int y) {
    return int64_t(uint32_t(uint16_t(int16_t(x))) | uint32_t(uint16_t(int16_t(y))) << 16);
}
int Window_LowWord(int64_t v) {
    return int16_t(uint16_t(uint64_t(v) & 0xFFFF));
}
int Window_HighWord(int64_t v) {
    return int16_t(uint16_t((uint64_t(v) >> 16) & 0xFFFF));
}

// Both the generic key and its left or right code.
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
    if (++s_window.captureCount == 1) platform::WindowSystem_Get().CaptureMouse(true);
    IO_StageMouseDown(button, Window_LowWord(lParam), Window_HighWord(lParam));
}

void Window_MouseUp(uint32_t message, int64_t lParam) {
    const int button = (message == kWmLButtonUp || message == kWmNcLButtonUp)   ? 1
                       : (message == kWmRButtonUp || message == kWmNcRButtonUp) ? 2
                                                                                : 3;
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

WindowInfo& Window_Info() {
    return s_window;
}

int Window_VirtualKey(int scancode) {
    return scancode > 0 && scancode < SDL_NUM_SCANCODES ? Window_KeyTable().vk[scancode] : 0;
}

void Window_Create(int width, int height) {
    Window_CreateWithFlags(width, height, Game_Header().infoFlags);
}

void Window_CreateWithFlags(int width, int height, uint32_t flags) {
    platform::WindowSystem& ws = platform::WindowSystem_Get();
    const bool started = ws.Start();
    if (!started || !ws.HasDisplay()) g_LogConsole->Output("No display: running without a window\n");
    const bool keepAspect = (flags & kHeaderKeepAspect) != 0;
    const bool borderless = (flags & kHeaderBorderless) != 0;
    int sw = 0, sh = 0;
    ws.DesktopSize(&sw, &sh);
    int w = width, h = height;
    if (w > sw) {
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
    desc.x = (outerLeft + sw - outerRight) / 2;
    desc.y = (outerTop + sh - outerBottom) / 2;
    desc.width = w;
    desc.height = h;
    desc.borderless = borderless;
    desc.resizable = s_window.resizable;
    desc.fullscreen = s_window.fullscreen;
    g_StartupConsole->Output("RegisterClassEx\n");
    g_StartupConsole->Output("CreateWindowEx\n");
    if (!started || !ws.Open(desc)) {
        g_StartupConsole->Output("Failed to create mainwindow\n");
        return;
    }
    s_window.exists = true;
    Window_SetCaption(Game_Header().displayName.c_str());
    s_window.showCursor = (flags & kHeaderShowCursor) != 0;
    s_window.cursorCode = s_window.showCursor ? 0 : -1;
    s_window.cursorEntry = s_window.showCursor ? 0 : 1;
    ws.SetCursor(s_window.cursorEntry);
}

void Window_Destroy() {
    platform::WindowSystem& ws = platform::WindowSystem_Get();
    ws.Close();
    s_window.exists = false;
}

void Window_BringToFront() {
    platform::WindowSystem_Get().Raise();
}

void Window_PostQuit() {
    s_window.quitPosted = true;
}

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
        if (s_window.inSizeMove || s_window.fullscreen) return 0;
        if (wParam != kSizeRestored && wParam != kSizeMaximized) return 0;
        s_window.sizeChanged = true;
        if (pacing.displayResetCountdown <= 0) {
            const int w = Window_LowWord(lParam) & 0xFFFF, h = Window_HighWord(lParam) & 0xFFFF;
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
    case kWmNcActivate:
        if (wParam == 1 && !s_window.focus) s_window.focus = true;
        return 0;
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
        const int delta = Window_HighWord(int64_t(wParam));
        if (delta > 0) IO_StageWheelUp();
        if (delta < 0) IO_StageWheelDown();
        return delta == 0 ? 1 : 0;
    }
    case kWmEnterSizeMove:
        s_window.inSizeMove = true;
        return 0;
    case kWmExitSizeMove:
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
        // The legacy joysticks' presence; gamepads rescan with their layer.
        if (ObjectLists_AnyJoystickEvent()) Joystick_Detect();
        return 0;
    default:
        return 0;
    }
}

int Window_TranslateEvent(const SDL_Event& event, WindowMessage* out, int max) {
    int n = 0;
    auto emit = [&](uint32_t message, uint64_t wParam, int64_t lParam) {
        if (n < max) out[n++] = WindowMessage{message, wParam, lParam};
    };
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const SDL_Scancode code = event.key.keysym.scancode;
        const int vk = Window_VirtualKey(code);
        if (vk == 0) break;
        const bool down = event.type == SDL_KEYDOWN;
        const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0 || vk == kVkMenu;
        int64_t lParam = Window_KeyTable().extended[code] ? kKeyExtended : 0;
        if (down && event.key.repeat) lParam |= kKeyRepeat;
        if (down) {
            emit(alt ? kWmSysKeyDown : kWmKeyDown, uint64_t(vk), lParam);
            if (alt && vk == kVkReturn) emit(kWmSysCommand, kScKeyMenu, 13);
            // Text input carries no control characters: these come as keys.
            if (!alt && (vk == kVkBack || vk == kVkTab || vk == kVkReturn || vk == kVkEscape))
                emit(kWmChar, uint64_t(vk == kVkBack ? 8 : vk == kVkTab ? 9 : vk == kVkReturn ? 13 : 27), 0);
        } else {
            emit(alt ? kWmSysKeyUp : kWmKeyUp, uint64_t(vk), lParam);
        }
        break;
    }
    case SDL_TEXTINPUT: {
        const char* p = event.text.text;
        const char* end = p + sizeof event.text.text;
        while (p < end && *p) {
            const int length = UTF8_SequenceLength(static_cast<unsigned char>(*p));
            if (p + length > end) break;
            const uint32_t c = UTF8_GetChar(&p);
            if (c == 0) break;
            emit(kWmChar, c, 0);
        }
        break;
    }
    case SDL_MOUSEMOTION:
        emit(kWmMouseMove, 0, Window_PackPoint(event.motion.x, event.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        uint32_t message = 0;
        switch (event.button.button) {
        case SDL_BUTTON_LEFT:
            message = down ? kWmLButtonDown : kWmLButtonUp;
            break;
        case SDL_BUTTON_RIGHT:
            message = down ? kWmRButtonDown : kWmRButtonUp;
            break;
        case SDL_BUTTON_MIDDLE:
            message = down ? kWmMButtonDown : kWmMButtonUp;
            break;
        default:
            break;
        }
        if (message) emit(message, 0, Window_PackPoint(event.button.x, event.button.y));
        break;
    }
    case SDL_MOUSEWHEEL: {
        int y = event.wheel.y;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        if (y != 0) emit(kWmMouseWheel, uint64_t(uint16_t(int16_t(y > 0 ? 120 : -120))) << 16, 0);
        break;
    }
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            emit(kWmSize, kSizeRestored, Window_PackPoint(event.window.data1, event.window.data2));
            break;
        case SDL_WINDOWEVENT_MAXIMIZED: {
            int w = 0, h = 0;
            platform::WindowSystem_Get().ClientSize(&w, &h);
            emit(kWmSize, kSizeMaximized, Window_PackPoint(w, h));
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            emit(kWmSetFocus, 0, 0);
            emit(kWmActivateApp, 1, 0);
            emit(kWmActivate, 1, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            emit(kWmKillFocus, 0, 0);
            emit(kWmActivateApp, 0, 0);
            emit(kWmActivate, 0, 0);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            emit(kWmClose, 0, 0);
            break;
        default:
            break;
        }
        break;
    case SDL_QUIT:
        emit(kWmClose, 0, 0);
        break;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        emit(kWmDeviceChange, 0, 0);
        break;
    default:
        break;
    }
    return n;
}

bool Window_PumpMessages() {
    platform::WindowSystem& ws = platform::WindowSystem_Get();
    SDL_Event event;
    WindowMessage messages[8];
    // SDL_TEXTINPUT holds at most 31 bytes: 31 characters at most.
    WindowMessage text[32];
    while (ws.PollEvent(&event)) {
        WindowMessage* list = event.type == SDL_TEXTINPUT ? text : messages;
        const int max = event.type == SDL_TEXTINPUT ? 32 : 8;
        const int count = Window_TranslateEvent(event, list, max);
        for (int i = 0; i < count; ++i) Window_Proc(list[i].message, list[i].wParam, list[i].lParam);
    }
    IO_CopyPointerSlots();
    const bool quit = s_window.quitPosted;
    s_window.quitPosted = false;
    return quit;
}
