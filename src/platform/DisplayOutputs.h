#pragma once
// The display outputs as the system reports them: the current mode of the
// first output (size, refresh rate, bits per pixel). Back ends: SDL's display
// list (sdl/SdlDisplayOutputs.cpp) and DisplayOutputsFake for tests.

namespace platform {

struct DisplayMode {
    int width = 0;
    int height = 0;
    int refreshRate = 0;
    int bitsPerPixel = 0;
};

class DisplayOutputs {
public:
    virtual ~DisplayOutputs() = default;
    // False when the mode cannot be read (no video system).
    virtual bool CurrentMode(DisplayMode* mode) = 0;
};

// The installed back end, else SDL's.
DisplayOutputs& DisplayOutputs_Get();
// Installs a back end (not owned); null puts SDL's back.
void DisplayOutputs_Set(DisplayOutputs* outputs);
DisplayOutputs& DisplayOutputs_Sdl();

class DisplayOutputsFake final : public DisplayOutputs {
public:
    DisplayMode mode{1920, 1080, 60, 32};
    bool readable = true;
    bool CurrentMode(DisplayMode* out) override {
        if (!readable) return false;
        *out = mode;
        return true;
    }
};

} // namespace platform
