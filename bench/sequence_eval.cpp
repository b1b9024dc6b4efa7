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
//
// Playback: 200 sequence elements of a room, each playing a sequence of 8
// tracks (position, rotation and colour animated between two keys), advanced,
// evaluated and applied by one sequence update per step, against
// interpolating the same values from flat key arrays and composing the same
// matrices in a plain loop. Goal: the update costs at most twice the plain
// loop.

#include "RatioReporter.h"
#include "assets/builtins/ResourceBuiltins.h"
#include "core/code/BuiltinRegistry.h"
#include "core/gc/GarbageCollector.h"
#include "render/sequencemodel/SequenceModel.h"
#include "core/services/ShellServices.h"
#include "layers/LayerStore.h"
#include "layers/LayersInstall.h"
#include "sequences/SequencePlayback.h"
#include "sequences/SequenceRows.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"
#include "world/services/Layers.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kSequenceCalls = 1000000;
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
    // The row as a game has it: registered with its default body, then
    // given the sequence area's.
    int row = -1;
    if (!Code_Function_Find("animcurve_channel_evaluate", &row)) {
        Builtin_RegisterRow({"animcurve_channel_evaluate", F_AnimcurveChannelEvaluate, 2});
        Code_Function_Find("animcurve_channel_evaluate", &row);
    }
    SequenceRows_Prepare();
    BuiltinRoutine evaluate = nullptr;
    Code_Function_GetArguments(row, nullptr, &evaluate, nullptr);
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
        for (int i = 0; i < kSequenceCalls; ++i) {
            RValue_MakeReal(&args[1], x[size_t(i) & 4095]);
            evaluate(&result, nullptr, nullptr, 2, args);
            sum += result.real;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSequenceCalls);
}

// The channel's own evaluation without the built-in around it.
void BM_ChannelEvaluateDirect(benchmark::State& state) {
    CAnimCurveChannel* channel = MakeChannel(int(state.range(0)));
    const std::vector<float> x = Positions();
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kSequenceCalls; ++i)
            sum += channel->Evaluate(x[size_t(i) & 4095]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSequenceCalls);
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
        for (int i = 0; i < kSequenceCalls; ++i) {
            const float at = x[size_t(i) & 4095];
            size_t k = size_t(std::upper_bound(xs.begin(), xs.end(), at) - xs.begin());
            k = k == 0 ? 0 : std::min(k - 1, xs.size() - 2);
            const float width = xs[k + 1] - xs[k];
            sum += width == 0 ? ys[k] : ys[k] + (at - xs[k]) / width * (ys[k + 1] - ys[k]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSequenceCalls);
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

constexpr int kSequenceElements = 200;
constexpr int kTracksPerSequence = 8;
constexpr int kStepsPerIteration = 60;

// A real parameter track of the parameter, moving from `from` to `to`
// between frames 0 and 60.
CSequenceRealTrack* Animated(int parameter, std::vector<float> from, std::vector<float> to) {
    auto* track = static_cast<CSequenceRealTrack*>(SequenceTrack_New(kTrackReal));
    track->builtinParameter = parameter;
    track->interpolation = 1;
    for (auto [frame, values] : {std::pair{0.0f, from}, std::pair{60.0f, to}}) {
        KeyChannelMap keys{1};
        for (size_t c = 0; c < values.size(); ++c) {
            auto* key = new CRealTrackKey();
            key->channel = int(c);
            key->value = values[c];
            keys.Insert(key->channel, key);
        }
        track->store->InsertKeyframe(frame, 1, false, false, &keys);
    }
    return track;
}

CSequenceColorTrack* Tinted() {
    auto* track = static_cast<CSequenceColorTrack*>(SequenceTrack_New(kTrackColour));
    track->builtinParameter = 10;
    track->interpolation = 1;
    for (auto [frame, colour] : {std::pair{0.0f, 0xFFFFFFFFu}, std::pair{60.0f, 0x80204080u}}) {
        KeyChannelMap keys{1};
        auto* key = new CColorTrackKey();
        key->channel = 0;
        key->colour = colour;
        keys.Insert(0, key);
        track->store->InsertKeyframe(frame, 1, false, false, &keys);
    }
    return track;
}

// The reference's keys: track t of every sequence moves from (t, 0) to
// (4t, 2t), turns from 0 to 90 degrees and fades from white to the colour
// below between frames 0 and 60, laid out flat as a plain loop keeps them.
struct PlainKeys {
    float frames[2] = {0, 60};
    std::vector<float> x, y, rotation, colour; // 2 per track (4 x 2 for colour)
};
PlainKeys MakePlainKeys() {
    PlainKeys keys;
    const float to[4] = {128 / 255.0f, 64 / 255.0f, 32 / 255.0f, 128 / 255.0f};
    for (int t = 0; t < kTracksPerSequence; ++t) {
        keys.x.insert(keys.x.end(), {float(t), float(t) * 4});
        keys.y.insert(keys.y.end(), {0, float(t) * 2});
        keys.rotation.insert(keys.rotation.end(), {0, 90});
        for (int c = 0; c < 4; ++c)
            keys.colour.insert(keys.colour.end(), {1, to[c]});
    }
    return keys;
}

// The value of a two-key channel at head, held outside the keys.
float PlainLerp(const float frames[2], const float* values, float head) {
    if (head <= frames[0]) return values[0];
    if (head >= frames[1]) return values[1];
    const float g = (head - frames[0]) / (frames[1] - frames[0]);
    return (1 - g) * values[0] + g * values[1];
}

struct PlainTrack {
    float x, y, rotation, colour[4];
};

struct PlaybackRoom {
    PlaybackRoom() {
        Layers_Install();
        SequencePlayback_Install();
        Room_SetCurrent(&room);
        GameSpeedTimer::SetFPS(60);
        CLayer* layer = Layer_Create(&room, 0, "Assets");
        for (int e = 0; e < kSequenceElements; ++e) {
            CSequence* sequence = CSequenceManager::NewSequence();
            sequence->length = 60;
            sequence->loopMode = 1;
            sequence->playbackSpeedType = 1;
            sequence->playbackSpeed = 1;
            for (int t = 0; t < kTracksPerSequence; ++t) {
                CSequenceBaseTrack* group = SequenceTrack_New(kTrackGroup);
                group->PushSubTrack(Tinted());
                group->PushSubTrack(Animated(8, {0}, {90}));
                group->PushSubTrack(Animated(14, {float(t), 0}, {float(t) * 4, float(t) * 2}));
                sequence->PushTrack(group);
            }
            std::unique_ptr<CLayerElement> element = Layer_NewElement(kElementSequence);
            element->sequenceIndex = sequence->id;
            element->x = float(e);
            Layer_AddElement(&room, layer, std::move(element), true);
        }
    }
    ~PlaybackRoom() {
        Room_SetCurrent(nullptr);
        Layer_ReleaseStore(&room);
        Sequence_FreeAll();
    }
    RoomModel room;
};

void BM_SequenceUpdate(benchmark::State& state) {
    PlaybackRoom playback;
    for (auto _ : state)
        for (int step = 0; step < kStepsPerIteration; ++step)
            CSequenceManager::Update(&playback.room);
    state.SetItemsProcessed(state.iterations() * kStepsPerIteration * kSequenceElements);
}

// The same update walking the track objects instead of each sequence's
// flat plan (what the plans save).
void BM_SequenceUpdateWalk(benchmark::State& state) {
    PlaybackRoom playback;
    SequencePlayback_SetFlatEvaluation(false);
    for (auto _ : state)
        for (int step = 0; step < kStepsPerIteration; ++step)
            CSequenceManager::Update(&playback.room);
    SequencePlayback_SetFlatEvaluation(true);
    state.SetItemsProcessed(state.iterations() * kStepsPerIteration * kSequenceElements);
}

// The same values from flat key arrays and the same matrices (each track's
// transform built as playback builds it, then placed by the element's).
void BM_PlainPlaybackLoop(benchmark::State& state) {
    const PlainKeys keys = MakePlainKeys();
    std::vector<float> heads(kSequenceElements, 0.0f);
    std::vector<Matrix> nodes(size_t(kSequenceElements) * kTracksPerSequence);
    std::vector<PlainTrack> values(nodes.size());
    for (auto _ : state)
        for (int step = 0; step < kStepsPerIteration; ++step)
            for (int e = 0; e < kSequenceElements; ++e) {
                float& head = heads[size_t(e)];
                head = std::fmod(head + 1, 60.0f);
                Matrix element;
                Matrix_SetIdentity(&element);
                Matrix_BuildTrackTransform(&element, float(e), 0, 1, 1, 0, 0, 0);
                for (int t = 0; t < kTracksPerSequence; ++t) {
                    const size_t at = size_t(e) * kTracksPerSequence + size_t(t);
                    PlainTrack& v = values[at];
                    v.x = PlainLerp(keys.frames, &keys.x[size_t(t) * 2], head);
                    v.y = PlainLerp(keys.frames, &keys.y[size_t(t) * 2], head);
                    v.rotation = PlainLerp(keys.frames, &keys.rotation[size_t(t) * 2], head);
                    for (int c = 0; c < 4; ++c)
                        v.colour[c] = PlainLerp(keys.frames, &keys.colour[(size_t(t) * 4 + size_t(c)) * 2], head);
                    Matrix local;
                    Matrix_SetIdentity(&local);
                    Matrix_BuildTrackTransform(&local, v.x, v.y, 1, 1, v.rotation, 0, 0);
                    Matrix_Multiply(&nodes[at], local, element);
                }
                benchmark::DoNotOptimize(nodes.data());
                benchmark::DoNotOptimize(values.data());
            }
    state.SetItemsProcessed(state.iterations() * kStepsPerIteration * kSequenceElements);
}

BENCHMARK(BM_SequenceUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPlaybackLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequenceUpdateWalk)->Unit(benchmark::kMillisecond);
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
         {"covering keyframe of 10,000", "BM_StoreFindKeyframe", "BM_PlainFramesBisect", 0},
         {"200 sequences of 8 tracks, per step", "BM_SequenceUpdate", "BM_PlainPlaybackLoop", 1 / 2.0},
         {"the same walking the track objects", "BM_SequenceUpdateWalk", "BM_PlainPlaybackLoop", 0}});
}
