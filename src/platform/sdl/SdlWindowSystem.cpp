// The SDL2 window system. Without SDL_VIDEODRIVER, DISPLAY or
// WAYLAND_DISPLAY (or when video fails to start) it runs on the "offscreen"
// driver, so a headless machine runs the same frames as a desktop.

#include "platform/WindowSystem.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define SDLWINDOW_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC defines the macro tested first, while Clang answers through __has_feature. That test needs
// an #if of its own, because a compiler without the feature check could not parse it on the same
// line.
#define SDLWINDOW_LEAK_CHECKS 1
#endif
#endif
#ifdef SDLWINDOW_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {

namespace {

// The GL driver SDL loads for a window keeps allocations it never frees;
// they are the driver's, so the leak checker is told to ignore them.
struct SdlWindow_DriverAllocations {
#ifdef SDLWINDOW_LEAK_CHECKS
    // Disabling and enabling must pair up; tying them to a scope does that on every return path
    // and allows nesting.
    SdlWindow_DriverAllocations() { __lsan_disable(); }
    ~SdlWindow_DriverAllocations() { __lsan_enable(); }
#endif
};

// Start picks the driver and Open makes the single window; Close and Stop undo them in reverse. On
// a headless driver the same calls work, with the desktop size and full screen supplied here in
// place of the driver's. Methods that need SDL or the window check for it and otherwise do nothing
// or give a neutral answer.
class SdlWindowSystem final : public WindowSystem {
public:
    bool Start() override;
    void Stop() override;
    bool HasDisplay() const override { return m_started && !m_offscreen; }
    void DesktopSize(int* width, int* height) override;
    double Dpi(bool vertical) override;
    WindowFrameMetrics FrameMetrics() override;
    int ColourDepth() override { return 32; }
    std::vector<WindowRect> DisplayRects() override {
        std::vector<WindowRect> rects;
        // Built from DesktopSize so that the display list and the desktop size agree on a headless
        // machine.
        if (m_started && m_offscreen) {
            int w = 0, h = 0;
            DesktopSize(&w, &h);
            return {WindowRect{0, 0, w, h}};
        }
        const int count = m_started ? SDL_GetNumVideoDisplays() : 0;
        for (int i = 0; i < count; ++i) {
            SDL_Rect r{};
            // A rectangle holds edges, not a size: a 1920 x 1080 display placed at x = 1920 gives
            // 1920, 0, 3840, 1080. A display whose bounds cannot be read is skipped, so a place in
            // the list need not be SDL's display index.
            if (SDL_GetDisplayBounds(i, &r) == 0) rects.push_back(WindowRect{r.x, r.y, r.x + r.w, r.y + r.h});
        }
        return rects;
    }
    bool Open(const WindowDesc& desc) override;
    void Close() override;
    bool IsOpen() const override { return m_window != nullptr; }
    void SetCaption(const char* utf8) override {
        if (m_window) SDL_SetWindowTitle(m_window, utf8 ? utf8 : "");
    }
    void ClientSize(int* width, int* height) override {
        *width = *height = 0;
        if (m_window) SDL_GetWindowSize(m_window, width, height);
    }
    void SetClientSize(int width, int height) override {
        if (m_window) SDL_SetWindowSize(m_window, width, height);
    }
    void Position(int* x, int* y) override;
    void ClientOrigin(int* x, int* y) override {
        *x = *y = 0;
        if (m_window) SDL_GetWindowPosition(m_window, x, y);
    }
    void SetPosition(int x, int y) override;
    void SetMinimumSize(int width, int height) override {
        if (m_window) SDL_SetWindowMinimumSize(m_window, width > 0 ? width : 0, height > 0 ? height : 0);
    }
    void SetMaximumSize(int width, int height) override {
        // SDL takes 0 as "no limit" only for both sides together.
        if (m_window)
            SDL_SetWindowMaximumSize(m_window, width > 0 ? width : 16384, height > 0 ? height : 16384);
    }
    void SetFullscreen(bool on) override {
        if (!m_window) return;
        if (!m_offscreen) {
            SDL_SetWindowFullscreen(m_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
            return;
        }
        // The offscreen driver's full screen is its own 1024 x 768 mode: the
        // window takes the desktop reported instead, and its size comes back.
        if (on == m_offscreenFullscreen) return;
        m_offscreenFullscreen = on;
        int w = 0, h = 0;
        if (on) {
            // The windowed size is stored before the resize below. A repeated request has already
            // returned above; otherwise it would store the full-screen size over it.
            SDL_GetWindowSize(m_window, &m_offscreenWindowedWidth, &m_offscreenWindowedHeight);
            DesktopSize(&w, &h);
        } else {
            w = m_offscreenWindowedWidth;
            h = m_offscreenWindowedHeight;
        }
        if (w > 0 && h > 0) SDL_SetWindowSize(m_window, w, h);
    }
    void SetMinimized(bool minimized) override {
        if (!m_window) return;
        if (minimized)
            SDL_MinimizeWindow(m_window);
        else
            SDL_RestoreWindow(m_window);
    }
    void Raise() override {
        if (m_window) {
            SDL_ShowWindow(m_window);
            SDL_RaiseWindow(m_window);
        }
    }
    void SetCursor(int entry) override;
    bool HasFocus() override {
        return m_window && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    }
    void PumpEvents() override {
        if (m_started) SDL_PumpEvents();
    }
    bool PollEvent(SDL_Event* event) override { return m_started && SDL_PollEvent(event) == 1; }
    bool PushEvent(const SDL_Event& event) override {
        // SDL takes a non-const event and stamps the time into it, so the caller's event is
        // copied. An event dropped by a filter counts as not pushed, the same as an error.
        SDL_Event copy = event;
        return m_started && SDL_PushEvent(&copy) == 1;
    }
    const uint8_t* KeyboardState() override {
        // An array of zeros lets callers index by scancode even before Start.
        if (!m_started) return m_noKeys;
        return SDL_GetKeyboardState(nullptr);
    }
    uint16_t ModState() override { return uint16_t(m_started ? SDL_GetModState() : KMOD_NONE); }
    void CaptureMouse(bool on) override {
        // A driver without capture says so once; asking again per click
        // only formats the same error.
        if (m_window && !m_noCapture && SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE) != 0) m_noCapture = true;
    }
    void WarpMouse(int x, int y) override {
        if (m_window) SDL_WarpMouseInWindow(m_window, x, y);
    }
    void GlobalMouse(int* x, int* y) override {
        *x = *y = 0;
        if (m_started) SDL_GetGlobalMouseState(x, y);
    }
    bool HasClipboardText() override { return m_started && SDL_HasClipboardText() == SDL_TRUE; }
    std::string ClipboardText() override;
    bool SetClipboardText(const char* utf8) override {
        return m_started && SDL_SetClipboardText(utf8 ? utf8 : "") == 0;
    }
    SDL_Window* NativeHandle() override { return m_window; }

private:
    bool m_started = false;
    bool m_offscreen = false;
    bool m_offscreenFullscreen = false;
    int m_offscreenWindowedWidth = 0, m_offscreenWindowedHeight = 0;
    bool m_noCapture = false;
    SDL_Window* m_window = nullptr;
    // Indexed by cursor entry; null where the system had no such shape.
    SDL_Cursor* m_cursors[kWindowCursorCount] = {};
    uint8_t m_noKeys[SDL_NUM_SCANCODES] = {};
};

// With null, SDL chooses by its own rules and SDL_VIDEODRIVER. A name is set at override priority,
// which wins over that variable. The hints come before the subsystem starts because the driver is
// picked there.
bool SdlWindowSystem_TryVideo(const char* driver) {
    // The object needs a name: it has to live until the return to cover the start, and an unnamed
    // one would end at once.
    [[maybe_unused]] const SdlWindow_DriverAllocations allocations;
    if (driver) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
    // Window units are pixels: no high-DPI scaling.
    SDL_SetHint(SDL_HINT_VIDEO_HIGHDPI_DISABLED, "1");
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

bool SdlWindowSystem::Start() {
    if (m_started) return true;
    // Mesa's EGL warns on stderr for every driver it fails to load; when no
    // context can be made the runner says so in one line itself. A level the
    // user set is kept.
    setenv("EGL_LOG_LEVEL", "fatal", 0);
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool desktop = (x11 && *x11) || (wayland && *wayland);
    bool ok = false;
    // Empty variables count as unset. With neither a chosen driver nor a desktop, SDL's own choice
    // is not tried and the offscreen driver is taken directly.
    if ((chosen && *chosen) || desktop) ok = SdlWindowSystem_TryVideo(nullptr);
    if (ok) {
        const char* driver = SDL_GetCurrentVideoDriver();
        // A user can choose either driver by name, and neither has a screen, so both are handled
        // as offscreen.
        m_offscreen = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    } else {
        ok = SdlWindowSystem_TryVideo("offscreen");
        m_offscreen = true;
    }
    m_started = ok;
    if (!ok) return false;
    // SDL sends text events only while text input is on, and typed characters come from those
    // events.
    SDL_StartTextInput();
    // The place in this list is the entry number SetCursor receives, so the order must not change.
    static const SDL_SystemCursor kShapes[kWindowCursorCount] = {
        SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_ARROW,     SDL_SYSTEM_CURSOR_CROSSHAIR,
        SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_SIZENESW,  SDL_SYSTEM_CURSOR_SIZENS,
        SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZEWE,    SDL_SYSTEM_CURSOR_ARROW,
        SDL_SYSTEM_CURSOR_WAIT,     SDL_SYSTEM_CURSOR_HAND,      SDL_SYSTEM_CURSOR_NO,
        SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_SIZEALL,
        SDL_SYSTEM_CURSOR_ARROW};
    for (int i = 0; i < kWindowCursorCount; ++i) m_cursors[i] = SDL_CreateSystemCursor(kShapes[i]);
    return true;
}

// The window and the cursors go before the video subsystem that made them. Everything released is
// set to null or false, so a second call does nothing and Start can run again.
void SdlWindowSystem::Stop() {
    Close();
    for (SDL_Cursor*& cursor : m_cursors) {
        if (cursor) SDL_FreeCursor(cursor);
        cursor = nullptr;
    }
    if (m_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    m_started = false;
}

// Asks RUNNER_SCREEN first, then a real desktop, then falls back to the headless size. "1280x720"
// is taken as given; "1280" alone or "0x720" is passed over as if unset.
void SdlWindowSystem::DesktopSize(int* width, int* height) {
    if (const char* screen = std::getenv("RUNNER_SCREEN")) {
        int w = 0, h = 0;
        if (std::sscanf(screen, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
            *width = w;
            *height = h;
            return;
        }
    }
    SDL_DisplayMode mode{};
    // The offscreen driver's own desktop (1024 x 768) would squeeze a
    // 1280-wide game window.
    if (m_started && !m_offscreen && SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
        *width = mode.w;
        *height = mode.h;
        return;
    }
    *width = kHeadlessDesktopWidth;
    *height = kHeadlessDesktopHeight;
}

double SdlWindowSystem::Dpi(bool vertical) {
    if (!m_started || m_offscreen) return 96.0;
    // The display under the window counts, or the first one while no window is open. SDL reports
    // failure as a negative index, which also falls back to the first.
    const int display = m_window ? SDL_GetWindowDisplayIndex(m_window) : 0;
    float h = 0, v = 0;
    if (SDL_GetDisplayDPI(display < 0 ? 0 : display, nullptr, &h, &v) != 0) return 96.0;
    const float value = vertical ? v : h;
    // A driver may succeed without knowing the density, so a value of 0 becomes 96 too.
    return value > 0 ? double(value) : 96.0;
}

WindowFrameMetrics SdlWindowSystem::FrameMetrics() {
    WindowFrameMetrics metrics;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (m_window && SDL_GetWindowBordersSize(m_window, &top, &left, &bottom, &right) == 0) {
        metrics.frameWidth = left;
        // SDL's top border covers frame and caption together, so the side border is taken off as
        // the frame's share: top 31 and left 1 give a caption of 30. Without border sizes the
        // metrics keep their initial values.
        metrics.captionHeight = top > left ? top - left : 0;
    }
    return metrics;
}

bool SdlWindowSystem::Open(const WindowDesc& desc) {
    // An open window is kept and reported as success, with the new description ignored; Close has
    // to come first to apply another one.
    if (!m_started || m_window) return m_window != nullptr;
    Uint32 flags = 0;
    if (desc.borderless) flags |= SDL_WINDOW_BORDERLESS;
    if (desc.resizable) flags |= SDL_WINDOW_RESIZABLE;
    int w = desc.width > 0 ? desc.width : 1;
    int h = desc.height > 0 ? desc.height : 1;
    // Offscreen full screen is just a window of desktop size. The windowed size is noted here so
    // that SetFullscreen(false) can bring it back.
    m_offscreenFullscreen = m_offscreen && desc.fullscreen;
    if (m_offscreenFullscreen) {
        m_offscreenWindowedWidth = w;
        m_offscreenWindowedHeight = h;
        DesktopSize(&w, &h);
    } else if (desc.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    // GL-capable for the GPU device; without GL (no EGL offscreen) a plain
    // window still carries input.
    [[maybe_unused]] const SdlWindow_DriverAllocations driver;
    // The GPU device draws frames straight into the window's buffer, which
    // then needs alpha, depth and stencil of its own.
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    // SDL reads these attributes while creating an OpenGL window, so they must be set before the
    // call below.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    if (desc.gl) m_window = SDL_CreateWindow("", desc.x, desc.y, w, h, flags | SDL_WINDOW_OPENGL);
    // Reached both when GL was not asked for and when the GL window could not be made.
    if (!m_window) m_window = SDL_CreateWindow("", desc.x, desc.y, w, h, flags);
    return m_window != nullptr;
}

void SdlWindowSystem::Close() {
    if (m_window) SDL_DestroyWindow(m_window);
    m_window = nullptr;
}

// Gives the corner of the outer frame, where ClientOrigin gives that of the content: content at
// (100, 130) with a left border of 1 and a top border of 30 gives (99, 100). If the borders are
// unknown both are the same.
void SdlWindowSystem::Position(int* x, int* y) {
    *x = *y = 0;
    if (!m_window) return;
    SDL_GetWindowPosition(m_window, x, y);
    int top = 0, left = 0;
    if (SDL_GetWindowBordersSize(m_window, &top, &left, nullptr, nullptr) == 0) {
        *x -= left;
        *y -= top;
    }
}

// Adds the borders that Position takes off, so a place read there and set here leaves the window
// where it was.
void SdlWindowSystem::SetPosition(int x, int y) {
    if (!m_window) return;
    int top = 0, left = 0;
    if (SDL_GetWindowBordersSize(m_window, &top, &left, nullptr, nullptr) != 0) top = left = 0;
    SDL_SetWindowPosition(m_window, x + left, y + top);
}

void SdlWindowSystem::SetCursor(int entry) {
    if (!m_started) return;
    // This check also guards the array index below. Entry 15 hides the cursor although a shape is
    // loaded for it.
    if (entry < 0 || entry >= kWindowCursorCount || entry == kWindowCursorNone || entry == 15) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    // If the shape could not be made, the previous one stays and is shown.
    if (m_cursors[entry]) SDL_SetCursor(m_cursors[entry]);
    SDL_ShowCursor(SDL_ENABLE);
}

std::string SdlWindowSystem::ClipboardText() {
    if (!m_started) return {};
    char* text = SDL_GetClipboardText();
    std::string result = text ? text : "";
    // SDL allocated the text, so it is released with SDL_free once copied.
    SDL_free(text);
    return result;
}

WindowSystem* s_windowSystem = nullptr;

} // namespace

WindowSystem& WindowSystem_Sdl() {
    static SdlWindowSystem system;
    return system;
}

// Looked up on every call, so a replacement takes effect at once for callers that do not keep the
// reference.
WindowSystem& WindowSystem_Get() {
    return s_windowSystem ? *s_windowSystem : WindowSystem_Sdl();
}

// Only the pointer is kept, so the object must outlive its use here. Null brings back the SDL
// system.
void WindowSystem_Set(WindowSystem* system) {
    s_windowSystem = system;
}

SDL_Window* WindowSystem_NativeHandle() {
    return WindowSystem_Get().NativeHandle();
}

} // namespace platform
