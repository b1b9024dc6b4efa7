/*
 * Records surfaces into GIFs through the runner's routines and decodes the results with giflib, so
 * headers, extension blocks, palettes and pixels are judged by an independent reader. A recording
 * is opened, takes frames one by one and is then saved to a buffer or file, which empties its
 * entry. Frames use either a fixed 256-colour palette or a learnt one; for the learnt kind a
 * second quantiser in this file computes the expected colours and indexes. Recordings, buffers and
 * test surfaces are global state, which the fixture clears around the tests.
 */
#include "data/misc/GifRecording.h"

#include "data/file/FileTestSupport.h"
#include "data/misc/MiscTestSupport.h"

#include "data/buffer/Buffer.h"
#include "data/buffer/BufferTable.h"
#include "support/MemorySurfaces.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using misctest::Invoke;
using misctest::R;
using misctest::Raised;

namespace {

// A decoded GIF; giflib's record is closed with the holder.
struct Decoded {
    // The unique_ptr calls this only for a record that was opened, and the null argument tells
    // giflib that the error code is not wanted.
    struct Closer {
        void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
    };
    std::unique_ptr<GifFileType, Closer> gif;
    std::vector<uint8_t> bytes;
    // Offset of the next unread byte, which ReadMemory advances and which never passes the end of
    // bytes.
    size_t at = 0;
};

// The read callback giflib calls for input, with the holder reached through UserData. At the end
// of the bytes it copies what is left and returns the short count, which giflib treats as a failed
// read.
int ReadMemory(GifFileType* gif, GifByteType* out, int n) {
    auto* d = static_cast<Decoded*>(gif->UserData);
    const size_t take = std::min(static_cast<size_t>(n), d->bytes.size() - d->at);
    std::memcpy(out, d->bytes.data() + d->at, take);
    d->at += take;
    return static_cast<int>(take);
}

// Opens and fully reads a GIF held in memory. The holder lives on the heap because giflib keeps
// its address, which must stay the same when the result is returned. Failures are recorded but do
// not stop the caller, so callers assert that gif is set before they use it.
std::unique_ptr<Decoded> Decode(std::vector<uint8_t> bytes) {
    auto d = std::make_unique<Decoded>();
    // The bytes must be in place first, since opening already reads the header through the
    // callback.
    d->bytes = std::move(bytes);
    int error = 0;
    d->gif.reset(DGifOpen(d.get(), ReadMemory, &error));
    EXPECT_NE(d->gif, nullptr) << GifErrorString(error);
    if (d->gif) {
        // Slurping reads all images with their extension blocks, which fills SavedImages and
        // ImageCount.
        EXPECT_EQ(DGifSlurp(d->gif.get()), GIF_OK) << GifErrorString(d->gif->Error);
    }
    return d;
}

// Red in bits 0-7, green 8-15, blue 16-23.
uint32_t Colour(int r, int g, int b) {
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | 0xFF000000u;
}

// Looks up one pixel through the image's own colour map, so that map must exist. The raster is
// stored row by row, and width must be the width of the frame, not that of the source surface.
GifColorType PixelColour(const SavedImage& image, int width, int x, int y) {
    const int index = image.RasterBits[y * width + x];
    return image.ImageDesc.ColorMap->Colors[index];
}

class GifRecording : public filetest::FileWorld {
protected:
    void SetUp() override {
        FileWorld::SetUp();
        TestRender_Reset();
    }
    // A recording keeps its data in an entry of the buffer table, so recordings are released
    // before the table is emptied.
    void TearDown() override {
        Gif_FreeAll();
        Buffer_FreeAll();
        TestRender_Reset();
        FileWorld::TearDown();
    }
    // Returns just the real part of the result, so it suits routines that answer with a number or
    // an id.
    static double Num(BuiltinRoutine routine, std::vector<RValue> args) {
        RValue r = Invoke(routine, "gif_test", std::move(args));
        return r.real;
    }
    // A surface of w x h pixels filled by colour(x, y).
    template <class F> static int Surface(int w, int h, F colour) {
        int id = TestRender_AddSurface(w, h);
        auto& pixels = TestRender_SurfacePixels(id);
        // Pixels are visited row by row from the left. A colour function that carries state, such
        // as a random seed, depends on this order.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels[size_t(y) * w + x] = colour(x, y);
        return id;
    }
    // Copies the used part of the buffer, not its whole allocation, so the bytes outlive a later
    // clearing of the table. A bad id records a failure and gives no bytes.
    static std::vector<uint8_t> BufferBytes(int id) {
        IBuffer* buffer = Buffer_Get(id);
        EXPECT_NE(buffer, nullptr);
        if (!buffer) return {};
        return std::vector<uint8_t>(buffer->data, buffer->data + buffer->usedSize);
    }
};

TEST_F(GifRecording, BackgroundIsTheFixedPaletteIndexOfTheColour) {
    // The colour has red in its low byte, so 0x0000FF is pure red. In the fixed palette full red
    // is level 7 of 8 and each red level spans 32 indexes, which gives 224.
    int id = static_cast<int>(Num(F_GifOpen, {R(64), R(64), R(0x0000FF)}));
    ASSERT_GE(id, 0);
    int surface = Surface(8, 8, [](int, int) { return Colour(0, 0, 0); });
    EXPECT_EQ(Num(F_GifAddSurface, {R(id), R(surface), R(5), R(0), R(0), R(0)}), 0);
    int buffer = static_cast<int>(Num(F_GifSaveBuffer, {R(id)}));
    auto d = Decode(BufferBytes(buffer));
    ASSERT_TRUE(d->gif);
    EXPECT_EQ(d->gif->SBackGroundColor, 7 * 32);
    // Outside the 8 x 8 surface the frame keeps the background index.
    EXPECT_EQ(d->gif->SavedImages[0].RasterBits[63 * 64 + 63], 224);
    EXPECT_EQ(d->gif->SavedImages[0].RasterBits[0], 0);
}

TEST_F(GifRecording, FramesCarryLoopAndDelayBlocksAndTheirColours) {
    int id = static_cast<int>(Num(F_GifOpen, {R(32), R(24)}));
    int red = Surface(32, 24, [](int x, int) { return x < 16 ? Colour(255, 0, 0) : Colour(0, 0, 255); });
    // This surface is larger than the 32 x 24 recording, so the frame takes a part of it and drops
    // the rest.
    int green =
        Surface(40, 30, [](int, int y) { return y < 12 ? Colour(0, 255, 0) : Colour(255, 255, 255); });
    EXPECT_EQ(Num(F_GifAddSurface, {R(id), R(red), R(7), R(0), R(0), R(0)}), 0);
    EXPECT_EQ(Num(F_GifAddSurface, {R(id), R(green), R(12), R(0), R(0), R(0)}), 0);
    EXPECT_EQ(Num(F_GifAddSurface, {R(id), R(green), R(3), R(0), R(10), R(2)}), 0); // learnt palette
    int buffer = static_cast<int>(Num(F_GifSaveBuffer, {R(id)}));
    ASSERT_GE(buffer, 0);
    auto d = Decode(BufferBytes(buffer));
    ASSERT_TRUE(d->gif);
    GifFileType* gif = d->gif.get();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d->bytes.data()), 6), "GIF89a");
    EXPECT_EQ(gif->SWidth, 32);
    EXPECT_EQ(gif->SHeight, 24);
    ASSERT_EQ(gif->ImageCount, 3);
    const int delays[] = {7, 12, 3};
    for (int i = 0; i < 3; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        ASSERT_EQ(image.ExtensionBlockCount, 3) << i; // application, its sub-block, graphics control
        EXPECT_EQ(image.ExtensionBlocks[0].Function, APPLICATION_EXT_FUNC_CODE);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(image.ExtensionBlocks[0].Bytes), 11), "NETSCAPE2.0");
        EXPECT_EQ(image.ExtensionBlocks[1].Function, CONTINUE_EXT_FUNC_CODE);
        ASSERT_EQ(image.ExtensionBlocks[1].ByteCount, 3);
        // The sub-block is the number 1 followed by a 16-bit loop count, low byte first. A count
        // of 0 means repeat without end.
        EXPECT_EQ(image.ExtensionBlocks[1].Bytes[0], 1);
        EXPECT_EQ(image.ExtensionBlocks[1].Bytes[1], 0);
        EXPECT_EQ(image.ExtensionBlocks[1].Bytes[2], 0);
        EXPECT_EQ(image.ExtensionBlocks[2].Function, GRAPHICS_EXT_FUNC_CODE);
        GraphicsControlBlock control;
        ASSERT_EQ(
            DGifExtensionToGCB(image.ExtensionBlocks[2].ByteCount, image.ExtensionBlocks[2].Bytes, &control),
            GIF_OK);
        EXPECT_EQ(control.DelayTime, delays[i]);
        EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR);
        ASSERT_NE(image.ImageDesc.ColorMap, nullptr);
        EXPECT_EQ(image.ImageDesc.ColorMap->ColorCount, 256);
    }
    // Fixed palette: (floor((7 + 0.5) * 255 / 8), ...) for full channels.
    GifColorType left = PixelColour(gif->SavedImages[0], 32, 3, 3);
    EXPECT_EQ(left.Red, 239);
    EXPECT_EQ(left.Green, 15);
    // Blue has four levels instead of eight, so its lowest level gives (0 + 0.5) * 255 / 4 = 31
    // and its highest 3.5 * 255 / 4 = 223, both cut to whole numbers.
    EXPECT_EQ(left.Blue, 31);
    GifColorType right = PixelColour(gif->SavedImages[0], 32, 20, 3);
    EXPECT_EQ(right.Red, 15);
    EXPECT_EQ(right.Blue, 223);
    GifColorType bottom = PixelColour(gif->SavedImages[1], 32, 0, 20);
    EXPECT_EQ(bottom.Red, 239);
    EXPECT_EQ(bottom.Green, 239);
    EXPECT_EQ(bottom.Blue, 223);
    // The learnt palette holds the exact colours: rows from 10 down are offset
    // by 10, so frame row 1 shows surface row 11 (green) and row 2 row 12 (white).
    GifColorType learntGreen = PixelColour(gif->SavedImages[2], 32, 5, 1);
    EXPECT_EQ(learntGreen.Red, 0);
    EXPECT_EQ(learntGreen.Green, 255);
    EXPECT_EQ(learntGreen.Blue, 0);
    GifColorType learntWhite = PixelColour(gif->SavedImages[2], 32, 5, 2);
    EXPECT_EQ(learntWhite.Red, 255);
    EXPECT_EQ(learntWhite.Green, 255);
    EXPECT_EQ(learntWhite.Blue, 255);
}

// The learnt palette written out step by step from the quantiser's own
// description (three fixed entries, float network, a contest with
// frequencies and biases, neighbours moved by a falling rate, a search
// from the green index), apart from the recorder's quantiser: a frame's
// colour map and raster are compared with it.
class GifTestQuantiser {
public:
    // The order is fixed: Learn leaves fractional colours, Unbias rounds them into the palette,
    // and BuildIndex sorts a copy of that palette for Search.
    GifTestQuantiser(const std::vector<uint32_t>& pixels, int sample) {
        Learn(pixels, sample);
        Unbias();
        BuildIndex();
    }
    // Red, green, blue of network position p.
    void ColourOf(int p, int* r, int* g, int* b) const {
        *r = m_colours[size_t(p)][2];
        *g = m_colours[size_t(p)][1];
        *b = m_colours[size_t(p)][0];
    }
    // Finds the entry with the least sum of channel differences. Entries are sorted by green, so
    // the search starts near the wanted green and walks up with i and down with j. Once the green
    // difference alone reaches the best sum, nothing further that way can win and the direction is
    // closed. The comparisons are strict, so of equally near entries the first one met is kept.
    int Search(int b, int g, int r) const {
        // The largest possible sum is 3 * 255 = 765, so 1000 lets the first entry examined be
        // taken and -1 is never returned.
        int bestd = 1000, best = -1;
        int i = m_greenIndex[size_t(g)], j = i - 1;
        while (i < 256 || j >= 0) {
            if (i < 256) {
                const std::array<int, 4>& e = m_sorted[size_t(i)];
                // This is negative only when g lies above the greatest green in the palette; such
                // an entry passes the test and the absolute value below corrects its distance.
                int dist = e[1] - g;
                if (dist >= bestd) {
                    i = 256;
                } else {
                    ++i;
                    dist = std::abs(dist) + std::abs(e[0] - b);
                    if (dist < bestd) {
                        dist += std::abs(e[2] - r);
                        if (dist < bestd) bestd = dist, best = e[3];
                    }
                }
            }
            if (j >= 0) {
                const std::array<int, 4>& e = m_sorted[size_t(j)];
                int dist = g - e[1];
                if (dist >= bestd) {
                    j = -1;
                } else {
                    --j;
                    dist = std::abs(dist) + std::abs(e[0] - b);
                    if (dist < bestd) {
                        dist += std::abs(e[2] - r);
                        if (dist < bestd) bestd = dist, best = e[3];
                    }
                }
            }
        }
        return best;
    }

private:
    // Moves entry k towards the colour by the fraction a: 1 lands on the colour, 0.5 goes half the
    // way.
    void Move(int k, double a, const double colour[3]) {
        for (int c = 0; c < 3; ++c)
            m_net[size_t(k)][c] -= (m_net[size_t(k)][c] - colour[c]) * a;
    }

    // Trains the network on every s-th pixel's worth of samples. Positions 0 to 2 are reserved and
    // never move; the other 253 start as an even grey ramp and are pulled towards the samples,
    // with a rate and a radius that shrink as training goes on.
    void Learn(const std::vector<uint32_t>& pixels, int s) {
        const int n = int(pixels.size());
        m_net[0] = {0, 0, 0};
        m_net[1] = {255, 255, 255};
        for (int i = 3; i < 256; ++i) {
            const double grey = (i - 3) * 255.0 / 253.0;
            m_net[size_t(i)] = {grey, grey, grey};
        }
        m_frequency.fill(1.0 / 256.0);
        m_bias.fill(0.0);
        const int samples = n / s;
        // The rate and radius fall after each delta samples, about a hundred times in all. With
        // 1200 pixels and s = 30 there are 40 samples, so delta is 1 and they fall after every
        // sample.
        const int delta = std::max(samples / 100, 1);
        int alpha = 1024;
        int biasedRadius = 2048;
        // The radius is kept in units of 1/64 so that it can shrink in small steps; 2048 starts it
        // at 32 positions.
        int radius = biasedRadius >> 6;
        if (radius <= 1) radius = 0;
        // The step is a prime that does not divide the pixel count, unless the count is a multiple
        // of all four. Such a step visits every pixel before it repeats one. For 1200 pixels it is
        // 499.
        const int step = n % 499 ? 499 : n % 491 ? 491 : n % 487 ? 487 : 503;
        int position = 0;
        for (int i = 0; i < samples; ++i) {
            const uint32_t w = pixels[size_t(position)];
            const double colour[3] = {double((w >> 16) & 255), double((w >> 8) & 255), double(w & 255)};
            // The first sample becomes the third reserved entry, before the match below, so that
            // sample itself never trains the network.
            if (i == 0) m_net[2] = {colour[0], colour[1], colour[2]};
            int j = -1;
            // A sample equal to a reserved colour is represented already. It skips the contest
            // too, which would otherwise change frequencies and biases.
            for (int k = 0; k < 3 && j < 0; ++k)
                if (m_net[size_t(k)][0] == colour[0] && m_net[size_t(k)][1] == colour[1] &&
                    m_net[size_t(k)][2] == colour[2])
                    j = k;
            if (j < 0) j = Contest(colour);
            if (j >= 3) {
                const double a = alpha / 1024.0;
                Move(j, a, colour);
                if (radius > 0) Neighbours(j, radius, a, colour);
            }
            position += step;
            // A loop rather than one subtraction, because in a small picture the step can exceed
            // the pixel count several times over.
            while (position >= n)
                position -= n;
            if ((i + 1) % delta == 0) {
                // Whole-number division sets the pace: 2048 loses 68 and becomes 1980, which is
                // radius 30. Below 2 the radius becomes 0 and neighbours are left alone. For s =
                // 30 the rate's divisor is 30 + 29 / 3 = 39, so 1024 becomes 998.
                biasedRadius -= biasedRadius / 30;
                radius = biasedRadius >> 6;
                if (radius < 2) radius = 0;
                alpha -= alpha / (30 + (s - 1) / 3);
            }
        }
    }

    // Picks the entry to train for a colour. The plainly nearest entry gains frequency and loses
    // bias, but the returned one is nearest after its bias is subtracted. Entries that seldom win
    // build up bias until they are chosen, which spreads the palette over the picture.
    int Contest(const double colour[3]) {
        double bestd = 3.4028234663852886e38, bestBiasd = bestd;
        int bestPosition = -1, bestBiasPosition = -1;
        for (int i = 3; i < 256; ++i) {
            const std::array<double, 3>& e = m_net[size_t(i)];
            const double dist =
                std::fabs(e[0] - colour[0]) + std::fabs(e[1] - colour[1]) + std::fabs(e[2] - colour[2]);
            if (dist < bestd) bestd = dist, bestPosition = i;
            const double biasd = dist - m_bias[size_t(i)];
            if (biasd < bestBiasd) bestBiasd = biasd, bestBiasPosition = i;
            // The decay comes after the comparisons for this entry, so the changed bias first
            // counts in the next contest.
            m_frequency[size_t(i)] -= m_frequency[size_t(i)] / 1024.0;
            m_bias[size_t(i)] += 1.0 * m_frequency[size_t(i)];
        }
        m_frequency[size_t(bestPosition)] += 1.0 / 1024.0;
        m_bias[size_t(bestPosition)] -= 1.0;
        return bestBiasPosition;
    }

    void Neighbours(int j, int r, double a, const double colour[3]) {
        // Both bounds are exclusive. With low at least 2 and high at most 256, the moved positions
        // stay within 3 to 255 and the reserved entries are left as they are.
        const int low = std::max(j - r, 2), high = std::min(j + r, 256);
        int k1 = j + 1, k2 = j - 1, q = 0;
        while (k1 < high || k2 > low) {
            // The pull weakens with the square of the distance: the direct neighbours get the full
            // a, and with r = 32 the pair at q = 16 gets 0.75 of it.
            const double f = a * double(r * r - q * q) / double(r * r);
            ++q;
            if (k1 < high) Move(k1, f, colour);
            if (k2 > low) Move(k2, f, colour);
            ++k1;
            --k2;
        }
    }

    void Unbias() {
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c)
                m_colours[size_t(i)][c] = std::clamp(int(m_net[size_t(i)][c] + 0.5), 0, 255);
    }

    void BuildIndex() {
        // The fourth number keeps the entry's network position, which sorting would lose and
        // Search has to return.
        for (int i = 0; i < 256; ++i)
            m_sorted[size_t(i)] = {m_colours[size_t(i)][0], m_colours[size_t(i)][1], m_colours[size_t(i)][2],
                                   i};
        int previous = 0, start = 0;
        for (int i = 0; i < 256; ++i) {
            // The exact selection sort matters: another method could order entries of equal green
            // differently and so change which one Search meets first on a tie.
            int smallest = i;
            for (int j = i + 1; j < 256; ++j)
                if (m_sorted[size_t(j)][1] < m_sorted[size_t(smallest)][1]) smallest = j;
            std::swap(m_sorted[size_t(i)], m_sorted[size_t(smallest)]);
            const int green = m_sorted[size_t(i)][1];
            if (green != previous) {
                // A green in use points to the middle of its run, and unused greens below the next
                // one point to that next run. With green 10 at 0 to 4 and green 14 from 5, index
                // 10 holds (0 + 5) >> 1 = 2 and 11 to 13 hold 5.
                m_greenIndex[size_t(previous)] = (start + i) >> 1;
                for (int v = previous + 1; v < green; ++v)
                    m_greenIndex[size_t(v)] = i;
                previous = green;
                start = i;
            }
        }
        // The last run has no successor to close it, so it is closed here; greens above it start
        // from the last entry.
        m_greenIndex[size_t(previous)] = (start + 255) >> 1;
        for (int v = previous + 1; v < 256; ++v)
            m_greenIndex[size_t(v)] = 255;
    }

    // Working colours as fractions, blue first, so that small pulls add up before Unbias rounds
    // them.
    std::array<std::array<double, 3>, 256> m_net{};
    std::array<double, 256> m_frequency{};
    std::array<double, 256> m_bias{};
    std::array<std::array<int, 3>, 256> m_colours{};
    std::array<std::array<int, 4>, 256> m_sorted{};
    std::array<int, 256> m_greenIndex{};
};

// Each quantisation's sample factor (1: 30, 2: 10, 3: 1, another value 10)
// learns the palette the description gives, on a picture of many colours,
// and every cell takes the entry the search gives its colour.
TEST_F(GifRecording, ALearntPaletteIsTheQuantisersForEverySampleFactor) {
    constexpr int kWidth = 40, kHeight = 30;
    std::vector<uint32_t> words;
    // A fixed seed makes the picture the same on every run.
    uint32_t seed = 12345;
    const int surface = Surface(kWidth, kHeight, [&](int x, int y) {
        seed = seed * 1103515245u + 12345u;
        // Bands of gradients with noise, and a few pure colours.
        const int r = (x * 6 + int((seed >> 16) & 15)) & 255;
        const int g = (y * 8 + int((seed >> 20) & 31)) & 255;
        const int b = ((x + y) * 3 + int((seed >> 24) & 7)) & 255;
        // Pure black and white equal the reserved entries 0 and 1. Pixel 0 is black as well, so
        // entry 2 repeats entry 0 and the choice between equal colours is compared too.
        const uint32_t c = (x % 13 == 0)   ? Colour(0, 0, 0)
                           : (y % 11 == 0) ? Colour(255, 255, 255)
                                           : Colour(r, g, b);
        // Keeps the pixels in raster order, so words[i] later matches RasterBits[i].
        words.push_back(c);
        return c;
    });
    const struct {
        int quantisation;
        int sample;
    } cases[] = {{1, 30}, {2, 10}, {3, 1}, {7, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quantisation);
        const int id = static_cast<int>(Num(F_GifOpen, {R(kWidth), R(kHeight)}));
        ASSERT_EQ(Num(F_GifAddSurface, {R(id), R(surface), R(2), R(0), R(0), R(c.quantisation)}), 0);
        const int buffer = static_cast<int>(Num(F_GifSaveBuffer, {R(id)}));
        auto d = Decode(BufferBytes(buffer));
        ASSERT_TRUE(d->gif);
        ASSERT_EQ(d->gif->ImageCount, 1);
        const SavedImage& image = d->gif->SavedImages[0];
        ASSERT_NE(image.ImageDesc.ColorMap, nullptr);
        const GifTestQuantiser expected(words, c.sample);
        int mismatched = 0;
        for (int p = 0; p < 256; ++p) {
            int r = 0, g = 0, b = 0;
            expected.ColourOf(p, &r, &g, &b);
            const GifColorType got = image.ImageDesc.ColorMap->Colors[p];
            if (got.Red == r && got.Green == g && got.Blue == b) continue;
            ADD_FAILURE() << "entry " << p << " is " << int(got.Red) << "," << int(got.Green) << ","
                          << int(got.Blue) << ", not " << r << "," << g << "," << b;
            // Both loops share this count and stop after the ninth mismatch, so a wrong palette
            // does not flood the log.
            if (++mismatched > 8) break;
        }
        for (size_t i = 0; i < words.size() && mismatched <= 8; ++i) {
            const uint32_t w = words[i];
            const int want = expected.Search(int((w >> 16) & 255), int((w >> 8) & 255), int(w & 255));
            if (image.RasterBits[i] != want) {
                ADD_FAILURE() << "cell " << i << " takes " << int(image.RasterBits[i]) << ", not " << want;
                ++mismatched;
            }
        }
        Buffer_FreeAll();
    }
}

TEST_F(GifRecording, SavingWritesTheFileOnceAndEmptiesTheEntry) {
    int id = static_cast<int>(Num(F_GifOpen, {R(16), R(16)}));
    int surface = Surface(16, 16, [](int x, int y) { return Colour(x * 16, y * 16, 128); });
    Num(F_GifAddSurface, {R(id), R(surface), R(4), R(0), R(0), R(0)});
    RValue name;
    RValue_MakeUndefined(&name);
    RValue_MakeString(&name, "clip.gif");
    EXPECT_EQ(Num(F_GifSave, {R(id), name}), 0);
    // The first save emptied the entry, so the same id is now unknown. The name is used for both
    // calls and freed after them.
    EXPECT_EQ(Num(F_GifSave, {R(id), name}), -1);
    name.Free();
    std::string bytes = ReadFile(save + "/clip.gif");
    auto d = Decode(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(d->gif);
    EXPECT_EQ(d->gif->ImageCount, 1);
    GifColorType c = PixelColour(d->gif->SavedImages[0], 16, 15, 0);
    EXPECT_EQ(c.Red, 239); // 240 / 32 = 7
    EXPECT_EQ(c.Green, 15);
    EXPECT_EQ(c.Blue, 159); // 128 / 64 = 2
    // Saving to a file also releases the buffer that held the recording.
    EXPECT_EQ(Buffer_CountLive(), 0);
}

TEST_F(GifRecording, ErrorsAndBadIds) {
    EXPECT_EQ(Raised(F_GifOpen, "gif_open", {R(10)}), "gif_open: must specify dimensions for gif");
    int id = static_cast<int>(Num(F_GifOpen, {R(16), R(16)}));
    int surface = Surface(16, 16, [](int, int) { return Colour(1, 2, 3); });
    // A learnt palette is refused for 16 x 16 pixels, while the next call records the same surface
    // with the fixed palette.
    EXPECT_EQ(Raised(F_GifAddSurface, "gif_add_surface", {R(id), R(surface), R(1), R(0), R(0), R(1)}),
              "Gif too small");
    EXPECT_EQ(Num(F_GifAddSurface, {R(id), R(surface), R(1), R(0), R(0), R(0)}), 0);
    EXPECT_EQ(Num(F_GifAddSurface, {R(id), R(999), R(1)}), -1);
    EXPECT_EQ(Num(F_GifAddSurface, {R(id + 5), R(surface), R(1)}), -1);
    EXPECT_EQ(Num(F_GifSaveBuffer, {R(-1)}), -1);
}

TEST_F(GifRecording, HeldFramesHaveAMemoryLimit) {
    // Pins a departure: the message "gif_add_surface: the recording would hold more than" is the runner's own.
    Gif_SetMaxHeldBytes(3 * (64 * 64 + 1024)); // three frames with their bookkeeping
    int id = static_cast<int>(Num(F_GifOpen, {R(64), R(64)}));
    int surface = Surface(64, 64, [](int, int) { return Colour(9, 9, 9); });
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Num(F_GifAddSurface, {R(id), R(surface), R(1), R(0), R(0), R(0)}), 0);
    const std::string refused =
        Raised(F_GifAddSurface, "gif_add_surface", {R(id), R(surface), R(1), R(0), R(0), R(0)});
    // The limit is global, so it is put back before the checks, one of which can leave the test
    // early.
    Gif_SetMaxHeldBytes(kGifMaxHeldBytes);
    EXPECT_EQ(refused.rfind("gif_add_surface: the recording would hold more than", 0), 0u) << refused;
    // The refused frame leaves the recording usable, and saving it gives the three frames accepted
    // before.
    int buffer = static_cast<int>(Num(F_GifSaveBuffer, {R(id)}));
    auto d = Decode(BufferBytes(buffer));
    ASSERT_TRUE(d->gif);
    EXPECT_EQ(d->gif->ImageCount, 3);
}

TEST_F(GifRecording, AWriteFailureInsideGiflibIsReportedAfterIt) {
    // Pins a departure: the message "gif_save: the GIF could not be written (" is the runner's own.
    int id = static_cast<int>(Num(F_GifOpen, {R(16), R(16)}));
    int surface = Surface(16, 16, [](int, int) { return Colour(200, 0, 0); });
    Num(F_GifAddSurface, {R(id), R(surface), R(1), R(0), R(0), R(0)});
    ASSERT_EQ(Buffer_CountLive(), 1);
    Buffer_FreeAll(); // the recording's buffer disappears under it
    EXPECT_EQ(Raised(F_GifSaveBuffer, "gif_save_buffer", {R(id)}),
              "gif_save: the GIF could not be written (the recording's buffer is gone)");
    EXPECT_EQ(Num(F_GifSaveBuffer, {R(id)}), -1) << "the entry was emptied";
}

TEST_F(GifRecording, AnUnreadableSurfaceIsAnErrorNotABlackFrame) {
    // Pins a departure: the message "gif_add_surface: the pixels of surface" is the runner's own.
    int id = static_cast<int>(Num(F_GifOpen, {R(16), R(16)}));
    // A surface without pixels makes the read fail, and the error must name the surface's id.
    int empty = TestRender_AddSurface(0, 0);
    EXPECT_EQ(Raised(F_GifAddSurface, "gif_add_surface", {R(id), R(empty), R(1)}),
              "gif_add_surface: the pixels of surface " + std::to_string(empty) + " could not be read");
    int surface = Surface(16, 16, [](int, int) { return Colour(255, 255, 255); });
    EXPECT_EQ(Num(F_GifAddSurface, {R(id), R(surface), R(1), R(0), R(0), R(0)}), 0);
    int buffer = static_cast<int>(Num(F_GifSaveBuffer, {R(id)}));
    auto d = Decode(BufferBytes(buffer));
    ASSERT_TRUE(d->gif);
    EXPECT_EQ(d->gif->ImageCount, 1) << "the failed read added no frame";
}

TEST_F(GifRecording, IdsReuseTheLowestEmptyEntry) {
    EXPECT_EQ(Num(F_GifOpen, {R(4), R(4)}), 0);
    EXPECT_EQ(Num(F_GifOpen, {R(4), R(4)}), 1);
    EXPECT_EQ(Num(F_GifOpen, {R(4), R(4)}), 2);
    // Saving empties entry 1 even though no frame was added. The next open takes that gap, and the
    // one after it extends the table to 3.
    int buffer = static_cast<int>(Num(F_GifSaveBuffer, {R(1)}));
    EXPECT_GE(buffer, 0);
    EXPECT_EQ(Num(F_GifOpen, {R(4), R(4)}), 1);
    EXPECT_EQ(Num(F_GifOpen, {R(4), R(4)}), 3);
}

TEST(GifPalette, FixedPaletteEntriesAndIndexes) {
    uint8_t r, g, b;
    Gif_FixedPaletteColour(0, &r, &g, &b);
    EXPECT_EQ(r, 15);
    EXPECT_EQ(g, 15);
    EXPECT_EQ(b, 31);
    Gif_FixedPaletteColour(255, &r, &g, &b);
    EXPECT_EQ(r, 239);
    EXPECT_EQ(g, 239);
    EXPECT_EQ(b, 223);
    // The index is 32 * (red / 32) + 4 * (green / 32) + blue / 64 in whole numbers. The last case
    // sits on the level edges: 31 gives 0, 32 gives 1 and 63 gives 0, so the index is 4.
    EXPECT_EQ(Gif_FixedPaletteIndex(255, 0, 0), 224);
    EXPECT_EQ(Gif_FixedPaletteIndex(0, 255, 0), 28);
    EXPECT_EQ(Gif_FixedPaletteIndex(0, 0, 255), 3);
    EXPECT_EQ(Gif_FixedPaletteIndex(31, 32, 63), 4);
}

} // namespace
