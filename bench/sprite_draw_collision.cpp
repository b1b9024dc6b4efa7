// Sprite drawing and precise collision.
// Draws: 10,000 extended draws of a 32 x 32 sprite into the recording back
// end, half of them outside the view (culled), against recording the 5,000
// visible draws straight through the seam: the ratio is what frame choice,
// culling and the hand-off cost on top of the recording itself.
// Collision: one precise test of two 32 x 32 sprites whose boxes overlap
// fully and whose masks never meet (the second is empty, so the whole
// overlap is scanned), on the
// unscaled, scaled and rotated paths, against a plain scan of the same two
// byte masks.

#include "RatioReporter.h"

#include "assets/services/RenderServices.h"
#include "assets/sprite/Sprite.h"
#include "render/recording/RecordingRenderer.h"

#include <vector>

namespace {

constexpr int kDraws = 10000;
constexpr int kSide = 32;

CBitmap32 Checker(int parity) {
    std::vector<uint32_t> pixels(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            pixels[size_t(y * kSide + x)] = ((x + y) % 2 == parity) ? 0xFF0000FFu : 0u;
    return CBitmap32::FromPixels(pixels.data(), kSide, kSide);
}

struct DrawWorld {
    ScopedRecordingRenderer render;
    CSprite sprite;
    DrawWorld() {
        sprite.CreateFromBitmap(Checker(0), false, false, false, true, 16, 16, true);
        ViewCullState view;
        view.left = 0, view.top = 0, view.right = 1023, view.bottom = 767;
        render.renderer.SetCullState(view);
    }
};

void BM_SpriteDrawExt(benchmark::State& state) {
    DrawWorld world;
    for (auto _ : state) {
        world.render.renderer.ClearDraws();
        for (int i = 0; i < kDraws; ++i) {
            // Even draws inside the view, odd ones far to its right.
            const float x = (i & 1) ? 5000.0f + float(i) : float(i % 1000);
            world.sprite.DrawExt(float(i), x, float(i % 700), 1.5f, 1.5f, 30.0f, 0xFFFFFF, 1.0f);
        }
        benchmark::DoNotOptimize(world.render.renderer.Draws().size());
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}

void BM_SeamRecordOnly(benchmark::State& state) {
    DrawWorld world;
    TexturePageEntry* entry = world.sprite.Entry(0);
    for (auto _ : state) {
        world.render.renderer.ClearDraws();
        for (int i = 0; i < kDraws; i += 2)
            Texture_DrawPageEntryExt(entry, 16.0f, 16.0f, float(i % 1000), float(i % 700), 1.5f, 1.5f,
                                     30.0f * 3.1415927f / 180.0f, 0xFFFFFF, 1.0f);
        benchmark::DoNotOptimize(world.render.renderer.Draws().size());
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}

struct CollisionWorld {
    ScopedRecordingRenderer render;
    CSprite a, b;
    CollisionWorld() {
        // b is empty: no pixel is solid in both, on every path.
        a.CreateFromBitmap(Checker(0), true, true, false, false, 0, 0, true);
        b.CreateFromBitmap(Checker(2), true, true, false, false, 0, 0, true);
    }
};

const SpriteRect kBox{100, 100, 100 + kSide - 1, 100 + kSide - 1};

void PreciseOnPath(benchmark::State& state, float scale, float angle) {
    CollisionWorld w;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            w.a.PreciseCollision(0, kBox, 100, 100, scale, scale, angle, &w.b, 0, kBox, 100, 100, 1, 1, 0));
}

void BM_PreciseUnscaled(benchmark::State& state) {
    PreciseOnPath(state, 1.0f, 0.0f);
}
void BM_PreciseScaled(benchmark::State& state) {
    PreciseOnPath(state, 2.0f, 0.0f);
}
void BM_PreciseRotated(benchmark::State& state) {
    PreciseOnPath(state, 1.0f, 0.001f);
}

// The same overlap as two byte masks read directly.
void BM_PlainMaskScan(benchmark::State& state) {
    CollisionWorld w;
    const std::vector<uint8_t>& ma = w.a.Mask(0)->bytes;
    const std::vector<uint8_t>& mb = w.b.Mask(0)->bytes;
    for (auto _ : state) {
        bool hit = false;
        for (int i = 0; i < kSide && !hit; ++i)
            for (int j = 0; j < kSide; ++j)
                if (ma[size_t(j * kSide + i)] && mb[size_t(j * kSide + i)]) {
                    hit = true;
                    break;
                }
        benchmark::DoNotOptimize(hit);
    }
}

BENCHMARK(BM_SpriteDrawExt);
BENCHMARK(BM_SeamRecordOnly);
BENCHMARK(BM_PreciseUnscaled);
BENCHMARK(BM_PreciseScaled);
BENCHMARK(BM_PreciseRotated);
BENCHMARK(BM_PlainMaskScan);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv,
        {{"10000 extended draws, half culled, vs recording the 5000 visible", "BM_SpriteDrawExt",
          "BM_SeamRecordOnly", 0.0},
         {"precise collision, unscaled path, vs plain mask scan", "BM_PreciseUnscaled", "BM_PlainMaskScan",
          0.0},
         {"precise collision, scaled path, vs plain mask scan", "BM_PreciseScaled", "BM_PlainMaskScan", 0.0},
         {"precise collision, rotated path, vs plain mask scan", "BM_PreciseRotated", "BM_PlainMaskScan",
          0.0}});
}
