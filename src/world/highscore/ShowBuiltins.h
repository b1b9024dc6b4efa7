#pragma once
// The splash, show and info built-ins. On this platform nothing is shown:
// the show back ends report success at once, and the splash settings are
// kept but read by nothing.

#include <string>

struct SplashSettings {
    bool main = true;
    bool border = true;
    bool top = true;
    bool interrupt = true;
    bool cursor = true;
    bool adapt = true;
    bool stopKey = true;
    bool stopMouse = true;
    double scale = -1.0;
    int width = 640;
    int height = 480;
    bool fullscreen = false;
    int colour = 0;
    bool hasCaption = false;
    std::string caption;
};
SplashSettings& Splash_Settings();

// Back ends of the show and splash built-ins: false when the file cannot be
// shown. Here they show nothing and succeed.
bool Splash_ShowImage();
bool Splash_ShowVideo();
bool Splash_ShowText();

// The splash setters, splash_show_*, show_image, show_video, show_text, the
// highscore built-ins, show_info and load_info: splash, show, highscore and
// info, the order the interaction family registers them in.
void Show_RegisterFunctions();
