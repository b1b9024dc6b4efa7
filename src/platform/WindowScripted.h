/*
 * Keeps the window's state in plain public fields: a test writes the inputs, such as the desktop
 * size, focus and keys, and the overrides return those fields or store their arguments in others
 * for the test to read back. Events go another way: pushed ones wait in a private queue until
 * PollEvent takes them, while PumpEvents just counts. Close clears only the open flag, so position
 * and size stay readable afterwards.
 */
#pragma once
// A window system without video: the test sets the desktop and frame
// metrics, queues events and holds keys; every window call is recorded.

#include "platform/WindowSystem.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

// Key flags of KeyboardState: one per SDL scancode.
constexpr int kWindowScancodeCount = 512;

class WindowScripted final : public WindowSystem {
public:
    WindowScripted();
    ~WindowScripted() override;

    int desktopWidth = 1024, desktopHeight = 768;
    WindowFrameMetrics metrics{};
    bool focus = true;
    bool startFails = false;
    int globalMouseX = 0, globalMouseY = 0;

    // What the runner asked of the window.
    bool open = false;
    WindowDesc desc{};
    std::string caption;
    int clientWidth = 0, clientHeight = 0;
    int x = 0, y = 0;
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    bool fullscreen = false;
    int cursor = 0;
    bool captured = false;
    // Starts at -1 so that a warp to client point 0, 0 can be told from no warp.
    int warpX = -1, warpY = -1;
    int pumps = 0;
    std::string clipboard;
    // In call order, but only open, close, move and raise are logged; other setters show just in
    // their fields.
    std::vector<std::string> calls;

    // Indexed by scancode. KeyboardState hands out this very array, so a key set later shows
    // through a pointer fetched earlier.
    uint8_t keys[kWindowScancodeCount] = {};
    uint16_t mods = 0; // SDL's KMOD_ bits

    bool Start() override { return !startFails; }
    void Stop() override {}
    bool HasDisplay() const override { return false; }
    void DesktopSize(int* w, int* h) override {
        *w = desktopWidth;
        *h = desktopHeight;
    }
    double dpiX = 96.0, dpiY = 96.0;
    double Dpi(bool vertical) override { return vertical ? dpiY : dpiX; }
    WindowFrameMetrics FrameMetrics() override { return metrics; }
    int ColourDepth() override { return 32; }
    std::vector<WindowRect> displays;
    std::vector<WindowRect> DisplayRects() override {
        // With no displays listed, one rectangle spans the desktop: by default 0, 0 to 1024, 768.
        return displays.empty() ? std::vector<WindowRect>{{0, 0, desktopWidth, desktopHeight}} : displays;
    }
    bool Open(const WindowDesc& d) override;
    void Close() override;
    bool IsOpen() const override { return open; }
    void SetCaption(const char* utf8) override;
    void ClientSize(int* w, int* h) override {
        *w = clientWidth;
        *h = clientHeight;
    }
    void SetClientSize(int w, int h) override;
    void Position(int* px, int* py) override {
        *px = x;
        *py = y;
    }
    // The caption sits below the top frame: at x 100, y 50 with frameWidth 4 and captionHeight 20,
    // the client area starts at 104, 74.
    void ClientOrigin(int* px, int* py) override {
        *px = x + metrics.frameWidth;
        *py = y + metrics.frameWidth + metrics.captionHeight;
    }
    void SetPosition(int px, int py) override;
    void SetMinimumSize(int w, int h) override {
        minWidth = w;
        minHeight = h;
    }
    void SetMaximumSize(int w, int h) override {
        maxWidth = w;
        maxHeight = h;
    }
    void SetFullscreen(bool on) override { fullscreen = on; }
    bool minimized = false;
    void SetMinimized(bool on) override { minimized = on; }
    void Raise() override { calls.push_back("raise"); }
    void SetCursor(int entry) override { cursor = entry; }
    bool HasFocus() override { return focus; }
    void PumpEvents() override { ++pumps; }
    // Events come out in the order they were pushed.
    bool PollEvent(SDL_Event* event) override;
    bool PushEvent(const SDL_Event& event) override;
    const uint8_t* KeyboardState() override { return keys; }
    uint16_t ModState() override { return mods; }
    void CaptureMouse(bool on) override { captured = on; }
    void WarpMouse(int wx, int wy) override {
        warpX = wx;
        warpY = wy;
    }
    void GlobalMouse(int* gx, int* gy) override {
        *gx = globalMouseX;
        *gy = globalMouseY;
    }
    // An empty string counts as no text, so setting null or "" empties the clipboard.
    bool HasClipboardText() override { return !clipboard.empty(); }
    std::string ClipboardText() override { return clipboard; }
    bool SetClipboardText(const char* utf8) override {
        clipboard = utf8 ? utf8 : "";
        return true;
    }
    SDL_Window* NativeHandle() override { return nullptr; }

private:
    // The queue holds SDL's event type, which only the .cpp sees.
    struct EventQueue;
    std::unique_ptr<EventQueue> m_events;
};

} // namespace platform
