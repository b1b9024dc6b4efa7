#pragma once
// The NeuQuant neural-net colour quantiser (floating-point form with three
// special entries: black, white and the first sampled pixel): learns a
// 256-colour palette from pixel words (red in bits 0-7, green 8-15, blue
// 16-23) and maps colours to palette positions.

#include <cstdint>

class NeuQuant {
public:
    static constexpr int kNetSize = 256;
    static constexpr int kSmallestPicture = 503;

    // Learns from count pixels with sample factor 1 (best) to 30 (fastest).
    // False with a reported error for a factor outside that range or fewer
    // than kSmallestPicture pixels.
    bool Learn(const uint32_t* pixels, int count, int sampleFactor);
    // Red, green and blue of network position p, after learning.
    uint8_t Red(int p) const { return static_cast<uint8_t>(m_inet[Position(p)][2]); }
    uint8_t Green(int p) const { return static_cast<uint8_t>(m_inet[Position(p)][1]); }
    uint8_t Blue(int p) const { return static_cast<uint8_t>(m_inet[Position(p)][0]); }
    // The network position nearest the colour.
    int Search(int blue, int green, int red) const;

private:
    void Setup();
    int Contest(double b, double g, double r);
    void AlterSingle(double a, int j, double b, double g, double r);
    void AlterNeighbours(double a, int radius, int j, double b, double g, double r);
    void Unbias();
    void BuildIndex();
    int Position(int p) const { return m_sortedAt[p]; }

    double m_network[kNetSize][3] = {}; // blue, green, red
    double m_frequency[kNetSize] = {};
    double m_bias[kNetSize] = {};
    int m_inet[kNetSize][4] = {};  // blue, green, red, network position; sorted by green
    int m_sortedAt[kNetSize] = {}; // network position -> row of m_inet
    int m_greenIndex[kNetSize] = {};
};
