#pragma once
// The main window: created to fit the screen, fed by the window system's
// events, which a translator turns into the window messages that
// Window_Proc handles (keys and mouse into the input's staging state, size
// changes into the display reset countdown, focus, quit).

#include "platform/WindowMessages.h"

#include <cstdint>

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
// Every queued event through Window_Proc; true when a quit came.
bool Window_PumpMessages();
// A key (virtual-key code, low 8 bits) going down or up as if typed: its
// message reaches Window_Proc at the next pump, with or without a window
// system behind the window.
void Window_PostKey(int key, bool down);
void Window_PostQuit();
