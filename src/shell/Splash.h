#pragma once
// The splash shown while a game loads: whether there is one, where its
// picture sits in the window, and the five frames that show it.

// Part of the window the picture covers, as fractions 0..1: the picture
// keeps its aspect; a wider one gets bands above and below, a narrower one
// at the sides.
struct SplashRect {
    float x0, y0, x1, y1;
};
SplashRect Splash_Letterbox(float windowWidth, float windowHeight, float pictureWidth, float pictureHeight);

// A built-in splash (bit 0x10000 of the header's info flags, read before
// the splash shows) or "splash.png" in the game's bundle.
bool Platform_HasSplash();
// Whether the header asks for the built-in splash picture.
bool Splash_IsBuiltin();

// Unless headless, five frames of the splash through the graphics area's
// entries (none when it installed no splash drawing); every frame after the
// first of the process holds the picture half a second.
void Runner_Splash();
// Splash frames drawn in this process.
int Splash_FramesDrawn();
