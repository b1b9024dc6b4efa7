// Animation curves and keyframe stores as playback uses them.
//
// Channel evaluation: one million animcurvechannel_evaluate calls (through
// the built-in, as game code makes them) on a Bezier and on a Catmull-Rom
// channel, against evaluating the same sampled polyline in a plain loop
// (bisection and interpolation over two float arrays). Goal: the built-in
// costs at most 1.5 times the plain loop.
//
// Keyframe look-up: the keyframe covering a head position in a store of
// 10,000 keyframes, against a bisection over a plain array of their frames.

#include "RatioReporter.h"
#include "assets/builtins/ResourceBuiltins.h"
#include "core/gc/GarbageCollector.h"
#include "render/sequence/SequenceModel.h"
#include "sequences/AnimCurveBuiltins.h"

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int kCalls = 1000000;
constexpr int kKeyframes = 10000;

// Channel of the given type through eight points of a wave.
CAnimCurveChannel* MakeChannel(int type) {
    auto* channel = new CAnimCurveChannel();
    channel->type = type;
    channel->iterations = 16;
    for (int i = 0; i < 8; ++i) {
        auto* point = new CCurvePoint();
        point->posx = float(i) / 7.0f;
        point->value = (i % 2) ? 10.0f : -4.0f;
        point->outX = 0.05f;
        point->inX = -0.05f;
        channel->points.push_back(point);
    }
    channel->Resample();
    return channel;
}

std::vector<float> Positions() {
    std::vector<float> x(4096);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (float& v : x)
        v = unit(rng);
    return x;
}

void BM_ChannelEvaluateBuiltin(benchmark::State& state) {
    AnimCurveBuiltins_Install();
    CAnimCurveChannel* channel = MakeChannel(int(state.range(0)));
    const std::vector<float> x = Positions();
    RValue args[2];
    args[0].flags = 0;
    args[0].kind = static_cast<uint32_t>(RValueKind::Object);
    args[0].obj = channel;
    RValue result;
    RValue_MakeReal(&result, 0);
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kCalls; ++i) {
            RValue_MakeReal(&args[1], x[size_t(i) & 4095]);
            F_AnimcurveChannelEvaluate(&result, nullptr, nullptr, 2, args);
            sum += result.real;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// The channel's own evaluation without the built-in around it.
void BM_ChannelEvaluateDirect(benchmark::State& state) {
    CAnimCurveChannel* channel = MakeChannel(int(state.range(0)));
    const std::vector<float> x = Positions();
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kCalls; ++i)
            sum += channel->Evaluate(x[size_t(i) & 4095]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_PolylinePlainLoop(benchmark::State& state) {
    CAnimCurveChannel* channel = MakeChannel(int(state.range(0)));
    std::vector<float> xs, ys;
    for (int i = 0; i < channel->sampleCount; ++i) {
        xs.push_back(channel->samples[size_t(i)].x);
        ys.push_back(channel->samples[size_t(i)].y);
    }
    const std::vector<float> x = Positions();
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kCalls; ++i) {
            const float at = x[size_t(i) & 4095];
            size_t k = size_t(std::upper_bound(xs.begin(), xs.end(), at) - xs.begin());
            k = k == 0 ? 0 : std::min(k - 1, xs.size() - 2);
            const float width = xs[k + 1] - xs[k];
            sum += width == 0 ? ys[k] : ys[k] + (at - xs[k]) / width * (ys[k + 1] - ys[k]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

std::vector<float> Heads() {
    std::vector<float> heads(4096);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> span(0.0f, float(kKeyframes) * 2);
    for (float& h : heads)
        h = span(rng);
    return heads;
}

void BM_StoreFindKeyframe(benchmark::State& state) {
    auto* store = new CKeyFrameStore<CGraphicTrackKey*>();
    for (int i = 0; i < kKeyframes; ++i) {
        KeyChannelMap keys{1};
        auto* key = new CGraphicTrackKey();
        key->channel = 0;
        keys.Insert(0, key);
        store->InsertKeyframe(float(i) * 2, 1.5f, false, false, &keys);
    }
    const std::vector<float> heads = Heads();
    for (auto _ : state) {
        int64_t sum = 0;
        for (float head : heads)
            sum += store->FindKeyframeIndex(head, float(kKeyframes) * 2);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(heads.size()));
}

void BM_PlainFramesBisect(benchmark::State& state) {
    std::vector<float> frames;
    for (int i = 0; i < kKeyframes; ++i)
        frames.push_back(float(i) * 2);
    const std::vector<float> heads = Heads();
    for (auto _ : state) {
        int64_t sum = 0;
        for (float head : heads) {
            const auto it = std::upper_bound(frames.begin(), frames.end(), head);
            const int k = int(it - frames.begin()) - 1;
            sum += k >= 0 && head < frames[size_t(k)] + 1.5f ? k : -1;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(heads.size()));
}

BENCHMARK(BM_ChannelEvaluateBuiltin)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelEvaluateDirect)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolylinePlainLoop)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreFindKeyframe)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainFramesBisect)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // A goal of 0.67: the built-in may take up to 1.5 times the plain loop.
    return bench::RunWithRatios(
        argc, argv,
        {{"evaluate Bezier (1M calls)", "BM_ChannelEvaluateBuiltin/2", "BM_PolylinePlainLoop/2", 1 / 1.5},
         {"evaluate Catmull-Rom (1M calls)", "BM_ChannelEvaluateBuiltin/1", "BM_PolylinePlainLoop/1", 1 / 1.5},
         {"Bezier, no built-in around it", "BM_ChannelEvaluateDirect/2", "BM_PolylinePlainLoop/2", 0},
         {"covering keyframe of 10,000", "BM_StoreFindKeyframe", "BM_PlainFramesBisect", 0}});
}
