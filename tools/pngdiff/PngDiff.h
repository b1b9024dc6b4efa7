#pragma once
// Compares two RGBA8 images the way golden frames are judged: they match
// when no channel differs by more than maxChannel and at most maxShare of
// the pixels differ at all (software rasterisers of different versions
// round a few edge pixels differently).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

struct PngDiffResult {
    bool sameSize = false;
    int maxChannelDifference = 0;
    size_t pixelsDiffering = 0;
    size_t pixels = 0;
    bool Passes(int maxChannel = 2, double maxShare = 0.001) const {
        return sameSize && maxChannelDifference <= maxChannel &&
               double(pixelsDiffering) <= maxShare * double(pixels);
    }
};

inline PngDiffResult PngDiff_Compare(const uint8_t* a, int aw, int ah, const uint8_t* b, int bw, int bh) {
    PngDiffResult r;
    r.sameSize = aw == bw && ah == bh && aw > 0 && ah > 0;
    if (!r.sameSize) return r;
    r.pixels = size_t(aw) * size_t(ah);
    for (size_t i = 0; i < r.pixels; i++) {
        int worst = 0;
        for (int c = 0; c < 4; c++) {
            int d = std::abs(int(a[i * 4 + c]) - int(b[i * 4 + c]));
            if (d > worst) worst = d;
        }
        if (worst > 0) r.pixelsDiffering++;
        if (worst > r.maxChannelDifference) r.maxChannelDifference = worst;
    }
    return r;
}
