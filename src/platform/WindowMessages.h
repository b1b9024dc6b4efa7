#pragma once
// Window messages: what the window system's events become for the main
// window's procedure (numbers and key codes as the game's built-ins know
// them), and the translation of the system's events and key codes. The
// only implementation of the translation sees the window system's library.

#include <cstdint>

union SDL_Event;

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
// lParam of the kWmActivate of a focus loss: 0 when another program took
// the focus, this when one of the runner's own dialogs did.
constexpr int64_t kActivateByOwnDialog = 1;
// lParam bits of key messages.
constexpr int64_t kKeyExtended = int64_t(1) << 24;
constexpr int64_t kKeyRepeat = int64_t(1) << 30;

// x and y packed into the low and high 16 bits of a message parameter.
int64_t Window_PackPoint(int x, int y);
int Window_LowWord(int64_t v);
int Window_HighWord(int64_t v);

// Messages for one event, at most max of them; the count written.
int Window_TranslateEvent(const SDL_Event& event, WindowMessage* out, int max);
// Reads one character of typed text at *cursor (before end) and moves past
// it; 0 ends the text. The text's encoding is the runtime's, so the runtime
// installs it.
using WindowTextDecoder = uint32_t (*)(const char** cursor, const char* end);
void Window_SetTextDecoder(WindowTextDecoder decode);
// Takes the window system's next event and writes its messages (at most
// max, 32 holds any event); false when no event was waiting.
bool Window_NextEventMessages(WindowMessage* out, int max, int* count);

// The runner's own modal dialogs (message, question and error boxes, zenity's
// windows) take the focus from the game window while they are up. Each is
// shown between these two calls; the focus losses it causes are marked in
// the event queue so that they do not count as the player leaving for
// another program. Nested calls count as one.
void Window_OwnDialogOpened();
void Window_OwnDialogClosed();

// The virtual-key code of a key (scancode), 0 for none.
int Window_VirtualKey(int scancode);
// The number of key codes of the keyboard state.
int WindowKeys_Count();
// The key of a sided code (left/right Shift, Control, Alt), 0 for others.
int WindowKeys_SidedScancode(int vk);
// Whether Num Lock is on.
bool WindowKeys_NumLock();
