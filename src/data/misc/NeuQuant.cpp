/*
 * Trains a small self-organising network on a spread of the picture's pixels and turns it into a
 * searchable 256-colour palette. Learn resets the network, then for each sampled pixel lets
 * Contest pick an entry and pulls that entry and its neighbours towards the pixel, with strength
 * and reach shrinking as it goes. Unbias then rounds the network into integer rows and BuildIndex
 * sorts them by green. Search and the colour getters depend on those sorted rows, so Learn must
 * succeed before they are used.
 */
#include "data/misc/NeuQuant.h"

#include "core/error/RuntimeError.h"

#include <cmath>

namespace {

constexpr int kSpecials = 3;
constexpr int kMaxPosition = NeuQuant::kNetSize - 1;
constexpr int kCycles = 100;
constexpr int kRadiusBiasShift = 6;
// The radius carries six fractional bits so it can shrink slowly: 2048 stands for 32, and one
// decrease of 2048 / 30 = 68 leaves 1980, which reads as 30.
constexpr int kInitialBiasedRadius = 32 << kRadiusBiasShift;
constexpr int kRadiusDecrease = 30;
constexpr int kInitialAlpha = 1 << 10;
constexpr double kGamma = 1024.0;
constexpr double kBeta = 1.0 / 1024.0;
constexpr double kBetaGamma = kBeta * kGamma;
constexpr double kHuge = 3.4028234663852886e38;

} // namespace

// Resets every entry, frequency and bias, so one object can learn again without traces of an
// earlier picture. Entry 2 is only a placeholder until Learn stores the first pixel in it.
void NeuQuant::Setup() {
    for (int c = 0; c < 3; ++c) {
        m_network[0][c] = 0.0;
        m_network[1][c] = 255.0;
        m_network[2][c] = 0.0;
    }
    for (int i = kSpecials; i < kNetSize; ++i) {
        const double grey = (i - kSpecials) * 255.0 / (kNetSize - kSpecials);
        for (int c = 0; c < 3; ++c)
            m_network[i][c] = grey;
    }
    for (int i = 0; i < kNetSize; ++i) {
        m_frequency[i] = 1.0 / kNetSize;
        m_bias[i] = 0.0;
    }
}

// Finds two winners among the trainable entries: the nearest, which pays a bias penalty, and the
// nearest after bias, which is returned for training. Entries that seldom win gather bias and so
// get their turn, which keeps a few entries from absorbing every pixel.
int NeuQuant::Contest(double b, double g, double r) {
    double bestDistance = kHuge;
    double bestBiasDistance = kHuge;
    int best = -1;
    int bestBias = -1;
    for (int i = kSpecials; i < kNetSize; ++i) {
        const double* n = m_network[i];
        const double distance = std::fabs(n[0] - b) + std::fabs(n[1] - g) + std::fabs(n[2] - r);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
        const double biased = distance - m_bias[i];
        if (biased < bestBiasDistance) {
            bestBiasDistance = biased;
            bestBias = i;
        }
        m_frequency[i] -= kBeta * m_frequency[i];
        m_bias[i] += kBetaGamma * m_frequency[i];
    }
    m_frequency[best] += kBeta;
    m_bias[best] -= kBetaGamma;
    return bestBias;
}

void NeuQuant::AlterSingle(double a, int j, double b, double g, double r) {
    double* n = m_network[j];
    n[0] -= (n[0] - b) * a;
    n[1] -= (n[1] - g) * a;
    n[2] -= (n[2] - r) * a;
}

// Moves the entries on both sides of j, more weakly with distance: with radius 32 the first pair
// gets the full a, the seventeenth (q = 16) 0.75 of it.
void NeuQuant::AlterNeighbours(double a, int radius, int j, double b, double g, double r) {
    // Both limits are exclusive. A low of at least 2 keeps the special entries fixed: for j = 5
    // and radius 32, the entries moved are 4 and 3 below, 6 to 36 above.
    const int low = j - radius < kSpecials - 1 ? kSpecials - 1 : j - radius;
    const int high = j + radius > kNetSize ? kNetSize : j + radius;
    const double r2 = static_cast<double>(radius) * radius;
    int up = j + 1;
    int down = j - 1;
    int q = 0;
    while (up < high || down > low) {
        const double f = a * (r2 - static_cast<double>(q) * q) / r2;
        ++q;
        if (up < high) AlterSingle(f, up++, b, g, r);
        if (down > low) AlterSingle(f, down--, b, g, r);
    }
}

bool NeuQuant::Learn(const uint32_t* pixels, int count, int sampleFactor) {
    if (sampleFactor < 1 || sampleFactor > 30) {
        Error_Report("Sample must be 1..30");
        return false;
    }
    if (!pixels || count < kSmallestPicture) {
        Error_Report("Gif too small");
        return false;
    }
    Setup();
    const int samples = count / sampleFactor;
    int delta = samples / kCycles;
    // Fewer than 100 samples would give a zero delta, and i % delta below would divide by zero.
    if (delta == 0) delta = 1;
    const int alphaDecrease = 30 + (sampleFactor - 1) / 3;
    int alpha = kInitialAlpha;
    int biasedRadius = kInitialBiasedRadius;
    int radius = biasedRadius >> kRadiusBiasShift;
    if (radius <= 1) radius = 0;
    int step = 499;
    // A prime step that does not divide the count visits no pixel twice before covering them all.
    // For 998 pixels 499 divides the count, so 491 is taken.
    if (count % 499 == 0) step = count % 491 != 0 ? 491 : (count % 487 != 0 ? 487 : 503);

    int position = 0;
    for (int i = 0; i < samples;) {
        const uint32_t p = pixels[position];
        const double b = (p >> 16) & 0xFF;
        const double g = (p >> 8) & 0xFF;
        const double r = p & 0xFF;
        if (i == 0) {
            m_network[2][0] = b;
            m_network[2][1] = g;
            m_network[2][2] = r;
        }
        int j = -1;
        for (int k = 0; k < kSpecials; ++k) {
            if (m_network[k][0] == b && m_network[k][1] == g && m_network[k][2] == r) {
                j = k;
                break;
            }
        }
        // A pixel equal to a special entry trains nothing, since that colour is already in the
        // palette exactly.
        if (j < 0) j = Contest(b, g, r);
        if (j >= kSpecials) {
            const double a = static_cast<double>(alpha) / kInitialAlpha;
            AlterSingle(a, j, b, g, r);
            if (radius > 0) AlterNeighbours(a, radius, j, b, g, r);
        }
        position += step;
        while (position >= count)
            position -= count;
        ++i;
        if (i % delta == 0) {
            biasedRadius -= biasedRadius / kRadiusDecrease;
            radius = biasedRadius >> kRadiusBiasShift;
            if (radius <= 1) radius = 0;
            alpha -= alpha / alphaDecrease;
        }
    }
    Unbias();
    BuildIndex();
    return true;
}

void NeuQuant::Unbias() {
    for (int i = 0; i < kNetSize; ++i) {
        for (int c = 0; c < 3; ++c) {
            int v = static_cast<int>(m_network[i][c] + 0.5);
            m_inet[i][c] = v < 0 ? 0 : (v > 255 ? 255 : v);
        }
        // Remembers the network position, because the sort in BuildIndex moves the rows.
        m_inet[i][3] = i;
    }
}

// Selection-sorts the rows by green and records for each green value where Search should start.
void NeuQuant::BuildIndex() {
    int previous = 0;
    int start = 0;
    for (int i = 0; i < kNetSize; ++i) {
        int smallest = i;
        int smallValue = m_inet[i][1];
        for (int j = i + 1; j < kNetSize; ++j) {
            if (m_inet[j][1] < smallValue) {
                smallest = j;
                smallValue = m_inet[j][1];
            }
        }
        if (smallest != i) {
            for (int c = 0; c < 4; ++c) {
                const int t = m_inet[i][c];
                m_inet[i][c] = m_inet[smallest][c];
                m_inet[smallest][c] = t;
            }
        }
        if (smallValue != previous) {
            // A green in use points to the middle of its run, a skipped one to the next run's
            // first row. If green 40 fills rows 10 to 13 and row 14 has 43, then 40 maps to 12,
            // and 41 and 42 to 14.
            m_greenIndex[previous] = (start + i) >> 1;
            for (int j = previous + 1; j < smallValue; ++j)
                m_greenIndex[j] = i;
            previous = smallValue;
            start = i;
        }
    }
    m_greenIndex[previous] = (start + kMaxPosition) >> 1;
    for (int j = previous + 1; j < kNetSize; ++j)
        m_greenIndex[j] = kMaxPosition;
    for (int i = 0; i < kNetSize; ++i)
        m_sortedAt[m_inet[i][3]] = i;
}

// Walks outwards from the green's starting row in both directions, comparing summed channel
// differences. As rows are sorted by green, a side ends once its green difference alone reaches
// the best distance.
int NeuQuant::Search(int blue, int green, int red) const {
    // Above the largest possible distance between byte colours, 3 * 255 = 765, so the first row
    // examined is accepted.
    int bestDistance = 1000;
    int best = -1;
    int up = m_greenIndex[green & 0xFF];
    int down = up - 1;
    while (up < kNetSize || down >= 0) {
        if (up < kNetSize) {
            const int* p = m_inet[up];
            int distance = p[1] - green;
            if (distance >= bestDistance) {
                up = kNetSize;
            } else {
                ++up;
                if (distance < 0) distance = -distance;
                distance += std::abs(p[0] - blue);
                if (distance < bestDistance) {
                    distance += std::abs(p[2] - red);
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = p[3];
                    }
                }
            }
        }
        if (down >= 0) {
            const int* p = m_inet[down];
            int distance = green - p[1];
            if (distance >= bestDistance) {
                down = -1;
            } else {
                --down;
                if (distance < 0) distance = -distance;
                distance += std::abs(p[0] - blue);
                if (distance < bestDistance) {
                    distance += std::abs(p[2] - red);
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = p[3];
                    }
                }
            }
        }
    }
    return best < 0 ? 0 : best;
}
