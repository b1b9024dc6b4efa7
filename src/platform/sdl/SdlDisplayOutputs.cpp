#include "platform/DisplayOutputs.h"

#include <SDL2/SDL.h>

namespace platform {

namespace {

class SdlDisplayOutputs final : public DisplayOutputs {
public:
    bool CurrentMode(DisplayMode* mode) override {
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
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
