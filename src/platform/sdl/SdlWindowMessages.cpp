// Window messages from SDL events, and SDL's key codes.
#include "platform/WindowMessages.h"

#include "platform/WindowSystem.h"

#include <SDL2/SDL.h>

namespace {

// Scancode to virtual-key code; right-hand and navigation keys carry the
// extended bit as on the system the key codes come from.
struct WindowKeyRow {
    SDL_Scancode scancode;
    uint8_t vk;
    bool extended;
};

// Holds only the keys that do not run in sequence; WindowKeyTable fills in the others. Scancodes
// may share a code: both Enter keys give 0x0D and differ in the extended flag, while the two Shift
// keys are alike in both columns.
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

// The rows spread out for direct lookup by scancode. A code of 0 marks a key without a virtual
// key, which Window_TranslateEvent drops.
struct WindowKeyTable {
    uint8_t vk[SDL_NUM_SCANCODES] = {};
    bool extended[SDL_NUM_SCANCODES] = {};
    WindowKeyTable() {
        for (int i = 0; i < 26; ++i) vk[SDL_SCANCODE_A + i] = uint8_t('A' + i);
        for (int i = 0; i < 9; ++i) vk[SDL_SCANCODE_1 + i] = uint8_t('1' + i);
        // SDL places 0 after 9, while the key codes place it before 1, so it cannot be part of the
        // run above. The keypad digits have the same split.
        vk[SDL_SCANCODE_0] = '0';
        for (int i = 0; i < 12; ++i) vk[SDL_SCANCODE_F1 + i] = uint8_t(0x70 + i);
        // A run of its own because SDL's scancodes for F13 and up do not follow F12, though the
        // key codes do: 0x7B, then 0x7C.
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

WindowTextDecoder s_textDecoder = nullptr;

// The queue marks around an own dialog: two event types of SDL's user range,
// asked for when the first dialog opens (0 until then).
uint32_t s_ownDialogMark = 0;
// Dialogs may nest: only the first to open and the last to close queue marks.
int s_ownDialogsOpen = 0;
// Opening marks translated whose closing mark has not come yet.
int s_ownDialogSpans = 0;
// Whether the opening mark reached the queue. Without one, no closing mark is sent, so the spans
// stay balanced.
bool s_openingMarked = false;
// The closing mark could not be queued: the span ends when the game
// window has the focus again.
bool s_closingMarkLost = false;

// Goes through the current window system, so the mark lands in the queue that
// Window_NextEventMessages polls.
bool Window_PushMark(uint32_t type) {
    SDL_Event mark{};
    mark.type = type;
    return platform::WindowSystem_Get().PushEvent(mark);
}

} // namespace

// The focus events a dialog causes may be translated only after it has closed. Marks queued before
// and after them let Window_TranslateEvent still tell whose they were. Each call needs a matching
// Window_OwnDialogClosed.
void Window_OwnDialogOpened() {
    if (s_ownDialogsOpen++ > 0) return;
    if (s_ownDialogMark == 0) {
        const uint32_t first = SDL_RegisterEvents(2);
        // With no event types left the dialog goes unmarked; the open count alone then identifies
        // a focus loss translated while it is up.
        if (first == uint32_t(-1)) return;
        s_ownDialogMark = first;
    }
    platform::WindowSystem& ws = platform::WindowSystem_Get();
    // What came before the dialog stays ahead of the mark.
    ws.PumpEvents();
    s_openingMarked = Window_PushMark(s_ownDialogMark);
}

void Window_OwnDialogClosed() {
    // A close without an open is ignored, which keeps the count from going below 0.
    if (s_ownDialogsOpen == 0 || --s_ownDialogsOpen > 0) return;
    if (!s_openingMarked) return;
    s_openingMarked = false;
    // What came while the dialog was up goes ahead of the closing mark.
    platform::WindowSystem_Get().PumpEvents();
    if (!Window_PushMark(s_ownDialogMark + 1)) s_closingMarkLost = true;
}

void Window_SetTextDecoder(WindowTextDecoder decode) {
    s_textDecoder = decode;
}

// x goes into the low word and y into the high word, each as 16 signed bits: (-1, 2) packs to
// 0x0002FFFF. The unsigned steps keep the sign of x from spilling into y. Values beyond 16 bits
// are cut.
int64_t Window_PackPoint(int x, int y) {
    return int64_t(uint32_t(uint16_t(int16_t(x))) | uint32_t(uint16_t(int16_t(y))) << 16);
}
// The cast through int16_t brings the sign back, so a low word of 0xFFFF reads as -1.
int Window_LowWord(int64_t v) {
    return int16_t(uint16_t(uint64_t(v) & 0xFFFF));
}
int Window_HighWord(int64_t v) {
    return int16_t(uint16_t((uint64_t(v) >> 16) & 0xFFFF));
}

// Both the generic key and its left or right code.
int Window_VirtualKey(int scancode) {
    // The range is checked before the table is indexed; a scancode outside it gives 0, the same as
    // a key without a code.
    return scancode > 0 && scancode < SDL_NUM_SCANCODES ? Window_KeyTable().vk[scancode] : 0;
}

int WindowKeys_Count() {
    return SDL_NUM_SCANCODES;
}

// The key table cannot answer this, since it gives the left and right keys one shared code. Any
// other key gives 0, which is SDL's unknown scancode.
int WindowKeys_SidedScancode(int vk) {
    switch (vk) {
    case kVkLShift:
        return SDL_SCANCODE_LSHIFT;
    case kVkRShift:
        return SDL_SCANCODE_RSHIFT;
    case kVkLControl:
        return SDL_SCANCODE_LCTRL;
    case kVkRControl:
        return SDL_SCANCODE_RCTRL;
    case kVkLMenu:
        return SDL_SCANCODE_LALT;
    case kVkRMenu:
        return SDL_SCANCODE_RALT;
    default:
        return 0;
    }
}

bool WindowKeys_NumLock() {
    platform::WindowSystem& ws = platform::WindowSystem_Get();
    // On only while the lock is on and its own key is not held.
    const uint8_t* keys = ws.KeyboardState();
    if (keys && keys[SDL_SCANCODE_NUMLOCKCLEAR]) return false;
    return (ws.ModState() & KMOD_NUM) != 0;
}

// Turns one event into zero or more messages and returns how many were written. Messages beyond
// max are dropped, and a focus change needs room for four. Marks and focus events change the
// dialog state, so each event should pass through once, in queue order.
int Window_TranslateEvent(const SDL_Event& event, WindowMessage* out, int max) {
    int n = 0;
    auto emit = [&](uint32_t message, uint64_t wParam, int64_t lParam) {
        if (n < max) out[n++] = WindowMessage{message, wParam, lParam};
    };
    if (s_ownDialogMark != 0 && event.type == s_ownDialogMark) {
        ++s_ownDialogSpans;
        return 0;
    }
    if (s_ownDialogMark != 0 && event.type == s_ownDialogMark + 1) {
        // The span may already have been reset by a focus gain, so the count is kept from going
        // negative.
        if (s_ownDialogSpans > 0) --s_ownDialogSpans;
        return 0;
    }
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const SDL_Scancode code = event.key.keysym.scancode;
        const int vk = Window_VirtualKey(code);
        if (vk == 0) break;
        const bool down = event.type == SDL_KEYDOWN;
        // The Alt key counts as its own modifier: when it is released SDL may already have cleared
        // the modifier bit, and the key up must still go out as a system key.
        const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0 || vk == kVkMenu;
        int64_t lParam = Window_KeyTable().extended[code] ? kKeyExtended : 0;
        if (down && event.key.repeat) lParam |= kKeyRepeat;
        if (down) {
            emit(alt ? kWmSysKeyDown : kWmKeyDown, uint64_t(vk), lParam);
            // Alt+Enter also sends the system command, with Enter's character 13 as its parameter.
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
        // The text ends at its terminator or at the end of the fixed array. A decoder gets the
        // address of p and has to advance it, or the loop would not end; a result of 0 stops the
        // rest of the text.
        while (p < end && *p) {
            // Without a decoder each byte is a character.
            const uint32_t c = s_textDecoder ? s_textDecoder(&p, end) : static_cast<unsigned char>(*p++);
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
        // Each event counts as one notch of 120, however far the wheel moved. The value sits
        // signed in the high word: -120 becomes 0xFF88, so wParam is 0xFF880000.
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
            // SDL's maximized event carries no size, so the window is asked for it.
            platform::WindowSystem_Get().ClientSize(&w, &h);
            emit(kWmSize, kSizeMaximized, Window_PackPoint(w, h));
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            // Without its closing mark a span would stay open and later focus losses would be put
            // down to a dialog. Focus returning with no dialog open shows that it is over.
            if (s_closingMarkLost && s_ownDialogsOpen == 0) {
                s_closingMarkLost = false;
                s_ownDialogSpans = 0;
            }
            emit(kWmNcActivate, 1, 0);
            emit(kWmSetFocus, 0, 0);
            emit(kWmActivateApp, 1, 0);
            emit(kWmActivate, 1, 0);
            break;
        // The open count covers events translated while the dialog is up, the span count those
        // read from the queue after it has closed.
        case SDL_WINDOWEVENT_FOCUS_LOST: {
            // Lost to a dialog of the runner's own: still this program.
            const bool ownDialog = s_ownDialogsOpen > 0 || s_ownDialogSpans > 0;
            emit(kWmNcActivate, 0, 0);
            emit(kWmKillFocus, 0, 0);
            emit(kWmActivateApp, 0, 0);
            emit(kWmActivate, 0, ownDialog ? kActivateByOwnDialog : 0);
            break;
        }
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
    // One controller can raise both a joystick and a controller event, so a single plug may give
    // more than one message.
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


// False means the queue had no event. True with a count of 0 is normal for events without
// messages, so a caller draining the queue must go by the return value.
bool Window_NextEventMessages(WindowMessage* out, int max, int* count) {
    SDL_Event event;
    if (!platform::WindowSystem_Get().PollEvent(&event)) return false;
    *count = Window_TranslateEvent(event, out, max);
    return true;
}
