#pragma once
// The window system: one top-level window, its events, the keyboard and
// mouse as the system sees them, the cursor and the clipboard. Events are
// SDL events in both back ends so that one translator serves them:
// src/platform/sdl/SdlWindowSystem.cpp (SDL2 video; a real window on a
// desktop, the "offscreen" driver elsewhere) and WindowScripted (no SDL
// video at all: a test scripts the metrics and queues the events). Only
// the files that read or make events see SDL's headers; the rest of the
// runner sees the two types named here.

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;
union SDL_Event;

namespace platform {

struct WindowDesc {
    int x = 0, y = 0;         // outer top-left corner in screen pixels
    int width = 0, height = 0; // client size
    bool borderless = false;
    bool resizable = false;
    bool fullscreen = false;
    // GL-capable, for a GPU device that draws into it. A window nothing
    // draws into skips loading the GL driver, which costs more than the rest
    // of a short run's start.
    bool gl = true;
};

// Sizes of the decoration around the client area: the caption bar's height
// and the sizing frame's thickness on each side.
struct WindowFrameMetrics {
    int captionHeight = 0;
    int frameWidth = 0;
};

struct WindowRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Cursor shapes, indexed as the runner's cursor table (0..15).
constexpr int kWindowCursorCount = 16;

// The desktop reported without a display: room for a 1280 x 720 or
// 1920 x 1080 game window.
constexpr int kHeadlessDesktopWidth = 1920, kHeadlessDesktopHeight = 1080;
constexpr int kHeadlessRefreshRate = 60;
constexpr int kWindowCursorNone = 1;

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Starts the video system; false when no window can be made at all.
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    // True when windows are shown to a person (not the offscreen driver).
    virtual bool HasDisplay() const = 0;

    // Without a display: 1920 x 1080, or RUNNER_SCREEN ("<width>x<height>").
    virtual void DesktopSize(int* width, int* height) = 0;
    // Dots per inch of the display the window is on (96 when unknown).
    virtual double Dpi(bool vertical) = 0;
    virtual WindowFrameMetrics FrameMetrics() = 0;
    virtual int ColourDepth() = 0;
    // The desktop rectangle of every display output.
    virtual std::vector<WindowRect> DisplayRects() = 0;

    virtual bool Open(const WindowDesc& desc) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    virtual void SetCaption(const char* utf8) = 0;
    virtual void ClientSize(int* width, int* height) = 0;
    virtual void SetClientSize(int width, int height) = 0;
    // Outer top-left corner and the client area's top-left in screen pixels.
    virtual void Position(int* x, int* y) = 0;
    virtual void ClientOrigin(int* x, int* y) = 0;
    virtual void SetPosition(int x, int y) = 0;
    // 0 for no limit on a side.
    virtual void SetMinimumSize(int width, int height) = 0;
    virtual void SetMaximumSize(int width, int height) = 0;
    virtual void SetFullscreen(bool on) = 0;
    virtual void SetMinimized(bool minimized) = 0;
    virtual void Raise() = 0;

    // Table entry 0..15; kWindowCursorNone and 15 hide the cursor.
    virtual void SetCursor(int entry) = 0;
    virtual bool HasFocus() = 0;

    virtual void PumpEvents() = 0;
    virtual bool PollEvent(SDL_Event* event) = 0;
    virtual bool PushEvent(const SDL_Event& event) = 0;
    // SDL_NUM_SCANCODES flags, 1 while the key is down.
    virtual const uint8_t* KeyboardState() = 0;
    // The modifier keys and locks in force, as SDL's KMOD_ bits.
    virtual uint16_t ModState() = 0;

    virtual void CaptureMouse(bool on) = 0;
    // Moves the cursor to a client point.
    virtual void WarpMouse(int x, int y) = 0;
    // The cursor in screen pixels.
    virtual void GlobalMouse(int* x, int* y) = 0;

    virtual bool HasClipboardText() = 0;
    virtual std::string ClipboardText() = 0;
    virtual bool SetClipboardText(const char* utf8) = 0;

    // The SDL window (null without one): the GPU device draws into it.
    virtual SDL_Window* NativeHandle() = 0;
};

// The system in use: the SDL back end unless another was installed.
WindowSystem& WindowSystem_Get();
// Installs a back end (not owned); null puts the SDL back end back.
void WindowSystem_Set(WindowSystem* system);
SDL_Window* WindowSystem_NativeHandle();

// The SDL back end itself (one per process).
WindowSystem& WindowSystem_Sdl();

} // namespace platform
