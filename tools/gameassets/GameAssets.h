#pragma once
// Driftling's placeholder assets, made by code at build time: sprite frames
// painted from a few shapes, sounds synthesised from a few voices. Nothing
// is read from disk and nothing depends on the time or the machine, so two
// builds give the same bytes.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace gameassets {

// 32-bit pixels, bytes R, G, B, A in memory order; rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // width * height * 4
};

// A rectangle of pixels, x0 and y0 included, x1 and y1 not.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// How a sprite looks. Shapes: "cell", "disc", "ring", "box", "figure",
// "tree", "blade", "diamond", "island", "logo", "raft", "bar", "spark",
// "shore", "coconut", "coin", "person", "maiden", "mage", "heavy",
// "captain", "palm", "hut", "chest", "spear", "katana", "plank", "book",
// "flask", "fireball", "title".
struct Paint {
    std::string shape;
    uint32_t colour = 0xFFFFFF; // 0xRRGGBB
    uint32_t accent = 0x000000;
    // "shore": the walkable ground, in the image's pixels; everything within
    // them is drawn as ground, the beach and foam lie around their union.
    std::vector<PixelRect> cells;
    // "logo": the lettering's coverage in alpha, the image's size.
    Image lettering;
};

// Frame `frame` of `frames` of a width x height sprite. Throws
// std::invalid_argument for an unknown shape or a size outside 1..4096.
Image PaintFrame(const Paint& paint, int width, int height, int frame, int frames);

// A PNG file of the image (8-bit RGBA, fixed compression settings).
std::vector<uint8_t> EncodePng(const Image& image);

// The project's own pixel font: 95 glyphs (ASCII 32 to 126) drawn on a
// 5 x 7 grid, enlarged by a whole scale, white with coverage in alpha. Each
// glyph has a clear pixel around it (text drawing samples one beyond).
struct PixelGlyph {
    uint16_t character = 0;
    int x = 0, y = 0, width = 0, height = 0; // in the image
    int advance = 0, offset = 0;
};
struct PixelFont {
    Image image;
    std::vector<PixelGlyph> glyphs;
    int lineHeight = 0;
};
// Throws std::invalid_argument for a scale outside 1..8.
PixelFont DrawPixelFont(int scale);

// How a sound is made. Voices: "tone" (a sine that fades), "noise" (a
// filtered noise burst), "sweep" (a sine gliding from frequency to
// endFrequency), "tune" (the notes in turn, each a fading tone).
struct SoundRecipe {
    std::string voice;
    double seconds = 0.5;
    double frequency = 440.0;
    double endFrequency = 440.0;
    double gain = 0.5;
    std::vector<double> notes; // "tune": frequencies, 0 a rest
    uint32_t seed = 1;         // "noise"
};

constexpr int kSoundRate = 22050;

// Mono 16-bit samples at kSoundRate: exactly round(seconds * rate) of them.
// Throws std::invalid_argument for an unknown voice or a length outside
// (0, 600] seconds.
std::vector<int16_t> Synthesise(const SoundRecipe& recipe);

} // namespace gameassets
