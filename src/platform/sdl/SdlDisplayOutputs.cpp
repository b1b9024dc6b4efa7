#include "platform/DisplayOutputs.h"

#include "platform/WindowSystem.h"

#include <SDL2/SDL.h>

namespace platform {

namespace {

class SdlDisplayOutputs final : public DisplayOutputs {
public:
    bool CurrentMode(DisplayMode* mode) override {
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
        // The offscreen driver's own mode (1024 x 768 at 0 Hz) is not the
        // desktop the window system reports: answer that desktop.
        WindowSystem& ws = WindowSystem_Get();
        if (!ws.HasDisplay()) {
            ws.DesktopSize(&mode->width, &mode->height);
            mode->refreshRate = kHeadlessRefreshRate;
            mode->bitsPerPixel = ws.ColourDepth();
            return true;
        }
        SDL_DisplayMode current{};
        if (SDL_GetCurrentDisplayMode(0, &current) != 0) return false;
        mode->width = current.w;
        mode->height = current.h;
        mode->refreshRate = current.refresh_rate;
        // A 24-bit colour format still takes four bytes a pixel.
        mode->bitsPerPixel = SDL_BYTESPERPIXEL(current.format) * 8;
        return true;
    }
};

DisplayOutputs* g_displayOutputs = nullptr;

} // namespace

DisplayOutputs& DisplayOutputs_Sdl() {
    static SdlDisplayOutputs outputs;
    return outputs;
}

DisplayOutputs& DisplayOutputs_Get() {
    return g_displayOutputs ? *g_displayOutputs : DisplayOutputs_Sdl();
}

void DisplayOutputs_Set(DisplayOutputs* outputs) {
    g_displayOutputs = outputs;
}

} // namespace platform
