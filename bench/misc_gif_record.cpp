// GIF recording: milliseconds to record one 640 x 480 frame from a surface
// with the fixed palette and with NeuQuant at sample factors 1, 10 and 30,
// against giflib's own median-cut quantiser (GifQuantizeBuffer) on the same
// frame. Every 50 frames the recording is written out and a new one opened
// (not timed), so memory stays bounded.

#include "../tests/support/MemorySurfaces.h"
#include "RatioReporter.h"
#include "data/buffer/BufferTable.h"
#include "data/misc/GifRecording.h"

#include <gif_lib.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

RValue Gif_Real(double x) {
    RValue v;
    v.real = x;
    v.flags = 0;
    v.kind = static_cast<uint32_t>(RValueKind::Real);
    return v;
}

// A frame like a game's: gradients, a few flat shapes and some noise.
std::vector<uint32_t> Frame() {
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    std::mt19937 rng(7);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint32_t r = x * 255 / kWidth, g = y * 255 / kHeight, b = (x + y) % 256;
            if ((x / 80 + y / 60) % 5 == 0) r = 200, g = 40, b = 60;
            r = (r + rng() % 8) & 0xFF;
            pixels[size_t(y) * kWidth + x] = r | g << 8 | b << 16 | 0xFF000000u;
        }
    return pixels;
}

int Surface() {
    static int surface = -1;
    if (surface < 0) {
        surface = TestRender_AddSurface(kWidth, kHeight);
        TestRender_SurfacePixels(surface) = Frame();
    }
    return surface;
}

int Open() {
    RValue args[2] = {Gif_Real(kWidth), Gif_Real(kHeight)};
    RValue result;
    F_GifOpen(&result, nullptr, nullptr, 2, args);
    return int(result.real);
}

void Close(int id) {
    RValue args[1] = {Gif_Real(id)};
    RValue result;
    F_GifSaveBuffer(&result, nullptr, nullptr, 1, args);
    Buffer_Delete(int(result.real));
}

// quantisation: 0 fixed palette, 1 sample 30, 2 sample 10, 3 sample 1.
void BM_GifAddSurface(benchmark::State& state) {
    const int surface = Surface();
    int id = Open();
    int frames = 0;
    RValue args[6] = {Gif_Real(id), Gif_Real(surface), Gif_Real(3),
                      Gif_Real(0),  Gif_Real(0),       Gif_Real(double(state.range(0)))};
    for (auto _ : state) {
        RValue result;
        F_GifAddSurface(&result, nullptr, nullptr, 6, args);
        benchmark::DoNotOptimize(result.real);
        if (++frames == 50) {
            state.PauseTiming();
            Close(id);
            id = Open();
            args[0] = Gif_Real(id);
            frames = 0;
            state.ResumeTiming();
        }
    }
    Close(id);
}

void BM_GiflibQuantize(benchmark::State& state) {
    const std::vector<uint32_t> pixels = Frame();
    std::vector<GifByteType> r(pixels.size()), g(pixels.size()), b(pixels.size()), out(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        r[i] = pixels[i] & 0xFF;
        g[i] = (pixels[i] >> 8) & 0xFF;
        b[i] = (pixels[i] >> 16) & 0xFF;
    }
    GifColorType map[256];
    for (auto _ : state) {
        int size = 256;
        GifQuantizeBuffer(kWidth, kHeight, &size, r.data(), g.data(), b.data(), out.data(), map);
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_GifAddSurface)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GiflibQuantize)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv,
        {{"fixed palette vs giflib median cut", "BM_GifAddSurface/0", "BM_GiflibQuantize"},
         {"NeuQuant sample 30 vs giflib median cut", "BM_GifAddSurface/1", "BM_GiflibQuantize"},
         {"NeuQuant sample 10 vs giflib median cut", "BM_GifAddSurface/2", "BM_GiflibQuantize"},
         {"NeuQuant sample 1 vs giflib median cut", "BM_GifAddSurface/3", "BM_GiflibQuantize"}});
}
