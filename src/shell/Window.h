#pragma once
// The main window: created to fit the screen, fed by the window system's
// events, which a translator turns into the window messages that
// Window_Proc handles (keys and mouse into the input's staging state, size
// changes into the display reset countdown, focus, quit).

#include <SDL2/SDL_events.h>

#include <cstdint>

// The message numbers Window_Proc understands.
enum WindowMessageId : uint32_t {
    kWmDestroy = 0x0002,
    kWmSize = 0x0005,
    kWmActivate = 0x0006,
    kWmSetFocus = 0x0007,
    kWmKillFocus = 0x0008,
    kWmClose = 0x0010,
    kWmQuit = 0x0012,
    kWmActivateApp = 0x001C,
    kWmSetCursor = 0x0020,
    kWmGetMinMaxInfo = 0x0024,
    kWmNcActivate = 0x0086,
    kWmNcLButtonUp = 0x00A2,
    kWmNcRButtonUp = 0x00A5,
    kWmNcMButtonUp = 0x00A8,
    kWmKeyDown = 0x0100,
    kWmKeyUp = 0x0101,
    kWmChar = 0x0102,
    kWmSysKeyDown = 0x0104,
    kWmSysKeyUp = 0x0105,
    kWmSysCommand = 0x0112,
    kWmMouseMove = 0x0200,
    kWmLButtonDown = 0x0201,
    kWmLButtonUp = 0x0202,
    kWmRButtonDown = 0x0204,
    kWmRButtonUp = 0x0205,
    kWmMButtonDown = 0x0207,
    kWmMButtonUp = 0x0208,
    kWmMouseWheel = 0x020A,
    kWmDeviceChange = 0x0219,
    kWmEnterSizeMove = 0x0231,
    kWmExitSizeMove = 0x0232,
};
constexpr uint32_t kSizeRestored = 0;
constexpr uint32_t kSizeMaximized = 2;
constexpr uint32_t kScKeyMenu = 0xF100;
constexpr int kHitClient = 1;

// Virtual-key codes the window procedure treats specially.
constexpr int kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0D, kVkShift = 0x10, kVkControl = 0x11,
              kVkMenu = 0x12, kVkEscape = 0x1B, kVkF4 = 0x73, kVkNumLock = 0x90, kVkLShift = 0xA0,
              kVkRShift = 0xA1, kVkLControl = 0xA2, kVkRControl = 0xA3, kVkLMenu = 0xA4, kVkRMenu = 0xA5;

struct WindowMessage {
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
};
// lParam bits of key messages.
constexpr int64_t kKeyExtended = int64_t(1) << 24;
constexpr int64_t kKeyRepeat = int64_t(1) << 30;

// What the window keeps.
struct WindowInfo {
    bool exists = false;
    int width = 0, height = 0;           // client size as created
    int outerWidth = 0, outerHeight = 0; // with the frame
    bool borderless = false, resizable = false;
    bool fullscreen = false;
    bool focus = true;
    bool inSizeMove = false;
    bool sizeChanged = false;
    int pendingWidth = 0, pendingHeight = 0;
    int mouseX = 0, mouseY = 0;
    int cursorCode = 0; // 0 default, -1 none
    int cursorEntry = 0;
    bool showCursor = true;
    int captureCount = 0;
    bool quitPosted = false;
    bool allowFullscreenToggle = true;
    int deviceChanges = 0;
    // Limits of the client area, 0 for none.
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
};
WindowInfo& Window_Info();

// Sizes, centres and opens the window for the game's size and header flags
// (full screen 0x1, keep aspect 0x10, show cursor 0x20, resizable 0x40,
// borderless 0x4000).
void Window_Create(int width, int height);
void Window_CreateWithFlags(int width, int height, uint32_t flags);
void Window_Destroy();
void Window_BringToFront();

intptr_t Window_Proc(uint32_t message, uint64_t wParam, int64_t lParam);
// The messages one event makes (at most max); their count.
int Window_TranslateEvent(const SDL_Event& event, WindowMessage* out, int max);
// The virtual-key code of a scancode (0 for none).
int Window_VirtualKey(int scancode);
// Every queued event through Window_Proc; true when a quit came.
bool Window_PumpMessages();
void Window_PostQuit();

// Installs the window, the input update and the interaction built-ins into
// the shell's and the step's hooks.
void Window_Install();
