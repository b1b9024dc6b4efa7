/*
 * Packs and unpacks colour words, converts them to and from hue, saturation and value, and blends
 * two of them. Corner colours are built as a plain set and a set carrying corner ids, and a switch
 * picks which one is handed out. White is cached with its last alpha, so repeated white quads skip
 * the rebuild; other colours are worked out on each call. Float channels are clamped before they
 * become bytes, except in the blend, which keeps the low 8 bits.
 */
#include "render/draw/Colour.h"

#include <cmath>

namespace {

bool s_colourCornerIds = false;
// The cached alpha and the two cached sets belong together: the starting words are opaque white,
// matching alpha 1. Changing one without the others would hand out stale colours.
float s_colourCachedAlpha = 1.0f;
uint32_t s_colourCachedPlain[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
uint32_t s_colourCachedIds[4] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};

void Colour_FillCorners(uint32_t w, uint32_t plain[4], uint32_t ids[4]) {
    for (int i = 0; i < 4; ++i)
        plain[i] = w;
    // Clears the lowest bit of red and blue, then numbers the corners 0 to 3 in them: red's bit
    // counts 1, blue's 2. White 0xFFFFFFFF gives 0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE and
    // 0xFFFFFFFF.
    const uint32_t c = w & ~0x10001u;
    ids[0] = c;
    ids[1] = c + 1;
    ids[2] = c + 0x10000;
    ids[3] = w | 0x10001;
}

// A channel byte from a 0..1 value: +0.5 and truncation, clamped.
uint8_t Colour_ChannelByte(float channel) {
    const float scaled = channel * 255.0f + 0.5f;
    // Written as a negated test so that NaN also ends as 0 and never reaches the integer
    // conversion.
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return uint8_t(int(scaled));
}

float Colour_Clamp255(float v) {
    if (!(v >= 0.0f)) return 0.0f;
    return v >= 255.0f ? 255.0f : v;
}

} // namespace

uint32_t Colour_FromRGB(int red, int green, int blue) {
    return uint32_t(red & 0xFF) | uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF) << 16;
}

// The limits are tested before the conversion, which is undefined for values an int cannot hold.
// An alpha of 0.5 gives 127.5 and so 127.
uint32_t Colour_AlphaByteTruncated(float alpha) {
    const float v = alpha * 255.0f;
    if (v >= 255.0f) return 255;
    if (!(v > 0.0f)) return 0; // NaN included
    return uint32_t(int(v));
}

// Differs from the truncating form on fractions: 0.5 gives 127.5, which rounds to 128.
uint32_t Colour_AlphaByteRounded(float alpha) {
    const float v = alpha * 255.0f;
    if (v >= 255.0f) return 255;
    if (!(v > 0.0f)) return 0;
    return uint32_t(std::nearbyint(v));
}

uint32_t Colour_WithAlpha(uint32_t colour, float alpha) {
    return (colour & 0xFFFFFFu) | Colour_AlphaByteTruncated(alpha) << 24;
}

// The top byte of the given colour is ignored; alpha alone sets it.
void Colour_CornerColours(uint32_t colour, float alpha, uint32_t out[4]) {
    if ((colour & 0xFFFFFFu) == 0xFFFFFFu) {
        // Compared with the alpha the cache was built from, not the last one asked for, so a slow
        // fade still refreshes once the steps add up to more than 0.0001.
        if (std::fabs(alpha - s_colourCachedAlpha) > 0.0001f) {
            s_colourCachedAlpha = alpha;
            Colour_FillCorners(Colour_WithAlpha(colour, alpha), s_colourCachedPlain, s_colourCachedIds);
        }
        const uint32_t* set = s_colourCornerIds ? s_colourCachedIds : s_colourCachedPlain;
        for (int i = 0; i < 4; ++i)
            out[i] = set[i];
        return;
    }
    uint32_t plain[4], ids[4];
    Colour_FillCorners(Colour_WithAlpha(colour, alpha), plain, ids);
    for (int i = 0; i < 4; ++i)
        out[i] = s_colourCornerIds ? ids[i] : plain[i];
}

void Colour_SetCornerIdEnabled(bool on) {
    s_colourCornerIds = on;
}

bool Colour_CornerIdEnabled() {
    return s_colourCornerIds;
}

// Restores alpha and both sets together; the corner-id switch is left as it is.
void Colour_ResetCornerCache() {
    s_colourCachedAlpha = 1.0f;
    Colour_FillCorners(0xFFFFFFFFu, s_colourCachedPlain, s_colourCachedIds);
}

void Colour_SetRGBTriple(RGBTriple* triple, uint8_t red, uint8_t green, uint8_t blue) {
    triple->red = red;
    triple->green = green;
    triple->blue = blue;
}

// The top byte stays 0, so the caller has to add alpha.
uint32_t Colour_FromRGBTriple(const RGBTriple& triple) {
    return uint32_t(triple.blue) * 65536u + uint32_t(triple.green) * 256u + uint32_t(triple.red);
}

// The narrowing casts each keep one byte, so the alpha on top is dropped.
HSVTriple Colour_ToHSV(uint32_t colour) {
    RGBTriple triple;
    Colour_SetRGBTriple(&triple, uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16));
    return Colour_RGBTripleToHSV(triple);
}

HSVTriple Colour_RGBTripleToHSV(const RGBTriple& triple) {
    const float r = float(triple.red) / 255.0f, g = float(triple.green) / 255.0f, b = float(triple.blue) / 255.0f;
    const float max = std::fmax(r, std::fmax(g, b));
    const float min = std::fmin(r, std::fmin(g, b));
    const float d = max - min;
    const float v = max;
    const float s = max == 0.0f ? 0.0f : d / max;
    float h = 0.0f;
    // Saturation 0 means all channels are equal and d is 0; skipping the block avoids dividing by
    // it and leaves hue 0 for greys.
    if (s != 0.0f) {
        if (r == max)
            h = (g - b) * 60.0f / d;
        else if (g == max)
            h = (b - r) * 60.0f / d + 120.0f;
        else
            h = (r - g) * 60.0f / d + 240.0f;
        // Red as the largest channel with more blue than green gives a negative angle: magenta
        // (255, 0, 255) gives -60, becomes 300 and is stored as 212.5.
        if (h < 0.0f) h += 360.0f;
    }
    HSVTriple out;
    out.value = Colour_Clamp255(v * 255.0f);
    out.saturation = Colour_Clamp255(s * 255.0f);
    out.hue = Colour_Clamp255(h * 255.0f / 360.0f);
    return out;
}

void Colour_SetHSVTriple(HSVTriple* triple, float hue, float saturation, float value) {
    triple->hue = Colour_Clamp255(hue);
    triple->saturation = Colour_Clamp255(saturation);
    triple->value = Colour_Clamp255(value);
}

RGBTriple Colour_HSVToRGBTriple(const HSVTriple& hsv) {
    float h = hsv.hue * 360.0f / 255.0f;
    // Hue 255 is the full circle, the same as 0; without this it would land in sector 6.
    if (h == 360.0f) h = 0.0f;
    const float s = hsv.saturation / 255.0f, v = hsv.value / 255.0f;
    float r = v, g = v, b = v;
    if (s != 0.0f) {
        h = h / 60.0f;
        // Hue is clamped by its setter; a wild one lands in the last sector.
        const int i = std::fabs(h) < 8.0f ? int(h) : 5;
        // f is the position within a 60 degree sector; p is the low channel, q the falling one and
        // t the rising one. Hue 42.5 is 60 degrees: sector 1 with f = 0, so at full saturation and
        // value r = q = 1, g = 1, b = 0, which is yellow.
        const float f = h - float(i);
        const float p = v * (1.0f - s), q = v * (1.0f - s * f), t = v * (1.0f - s * (1.0f - f));
        switch (i) {
        case 0: r = v, g = t, b = p; break;
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        default: r = v, g = p, b = q; break;
        }
    }
    RGBTriple out;
    Colour_SetRGBTriple(&out, Colour_ChannelByte(r), Colour_ChannelByte(g), Colour_ChannelByte(b));
    return out;
}

uint32_t Colour_FromHSV(const HSVTriple& hsv) {
    return Colour_FromRGBTriple(Colour_HSVToRGBTriple(hsv));
}

// Amount 0 gives a and 1 gives b, channel by channel; alpha is not blended and the result's top
// byte is 0. Halfway between 255 and 0 is 127.5, rounded to 128.
uint32_t Colour_Merge(uint32_t a, uint32_t b, float amount) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const float ca = float((a >> shift) & 0xFF), cb = float((b >> shift) & 0xFF);
        const float m = std::nearbyint(ca * (1.0f - amount) + cb * amount);
        // Only the low 8 bits are kept; an amount far outside 0..1 must not
        // overflow the integer conversion.
        const int64_t whole = std::fabs(m) < 9.0e18f ? int64_t(m) : 0;
        out |= (uint32_t(uint64_t(whole)) & 0xFF) << shift;
    }
    return out;
}
