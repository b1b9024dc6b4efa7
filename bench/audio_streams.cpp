// 128 looping 44.1 kHz stereo streams decoded for 10 s of audio each by the
// four stream managers (their rounds run here, between mixed blocks of the
// offline device, so only the streaming work is timed) against a bare
// libvorbisfile loop decoding the same 128 streams on one thread. Both are
// timed in process CPU time; the goal is at most 1.1 times the reference.
#include "audio/device/offline/OfflineAudioDevice.h"
#include "audio/engine/AudioEngine.h"
#include "audio/engine/AudioInternal.h"
#include "audio/mixer/ALInternal.h"
#include "audio/ogg/OggStreaming.h"
#include "core/base/Console.h"
#include "core/base/Timing.h"

#include "OggMemoryReader.h"
#include "RatioReporter.h"
#include "AudioChunks.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

DummyConsole g_AudioStreams_quiet;
constexpr int kAudioStreams_Count = 128;
constexpr int kAudioStreams_Seconds = 10;

// Seconds of audio each stream decodes: a smoke run decodes three, which
// still loops the two-second stream and checks that every stream kept up.
int AudioStreams_Seconds() {
    return bench::BenchUnit_Smoke() ? 3 : kAudioStreams_Seconds;
}

double AudioStreams_CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

const std::vector<uint8_t>& AudioStreams_Ogg() {
    static const std::vector<uint8_t> stream = [] {
        const int rate = 44100, frames = 2 * rate;
        std::vector<float> samples(size_t(frames) * 2);
        const double pi = 3.14159265358979323846;
        for (int f = 0; f < frames; ++f) {
            const double t = double(f) / rate;
            samples[size_t(f) * 2] = float(0.3 * std::sin(2 * pi * (220.0 + 100.0 * t) * t));
            samples[size_t(f) * 2 + 1] = float(0.3 * std::sin(2 * pi * 330 * t) + 0.1 * std::sin(2 * pi * 990 * t));
        }
        return databuilder::MakeOgg(2, rate, samples, 0.4f);
    }();
    return stream;
}

void BM_StreamsBareLoop(benchmark::State& state) {
    const std::vector<uint8_t>& stream = AudioStreams_Ogg();
    if (stream.empty()) return state.SkipWithError("the encoder made no stream");
    const int64_t wanted = int64_t(44100) * AudioStreams_Seconds() * 4;
    std::vector<char> block(16384);
    for (auto _ : state) {
        const double start = AudioStreams_CpuSeconds();
        std::vector<OggMemoryReader> readers(kAudioStreams_Count, {stream.data(), stream.size(), 0});
        std::vector<OggVorbis_File> files(kAudioStreams_Count);
        const ov_callbacks callbacks = OggMemoryReader_Callbacks();
        for (int i = 0; i < kAudioStreams_Count; ++i)
            if (ov_open_callbacks(&readers[size_t(i)], &files[size_t(i)], nullptr, 0, callbacks) != 0)
                return state.SkipWithError("the stream does not open");
        // Round robin, one block per stream at a time, as the managers go.
        std::vector<int64_t> decoded(kAudioStreams_Count, 0);
        bool more = true;
        while (more) {
            more = false;
            for (int i = 0; i < kAudioStreams_Count; ++i) {
                int64_t& done = decoded[size_t(i)];
                if (done >= wanted) continue;
                int filled = 0;
                while (filled < 16384) {
                    int section = 0;
                    const long got = ov_read(&files[size_t(i)], block.data() + filled, 16384 - filled, 0, 2, 1, &section);
                    if (got < 0) return state.SkipWithError("decode error");
                    if (got == 0) {
                        ov_raw_seek(&files[size_t(i)], 0);
                        continue;
                    }
                    filled += int(got);
                }
                done += filled;
                more = more || done < wanted;
            }
        }
        for (OggVorbis_File& f : files)
            ov_clear(&f);
        state.SetIterationTime(AudioStreams_CpuSeconds() - start);
        benchmark::DoNotOptimize(decoded.data());
    }
}

void BM_StreamsManagers(benchmark::State& state) {
    const std::vector<uint8_t>& stream = AudioStreams_Ogg();
    if (stream.empty()) return state.SkipWithError("the encoder made no stream");
    g_LogConsole = &g_AudioStreams_quiet;
    g_DebugConsole = &g_AudioStreams_quiet;
    kxal::ALC_SetConsoles(&g_AudioStreams_quiet, &g_AudioStreams_quiet);
    kxal::OggStreaming_SetManualRounds(true);
    Timing_Init();
    kxal::OfflineAudioConfig config;
    config.frequency = 44100;
    kxal::OfflineAudio_Install(config);
    Audio_SetNoAudio(false);
    Audio_SetEnabled(true);
    Audio_Init();
    kxal::ALCdevice_offline* device = kxal::OfflineAudio_LastOutput();
    if (!device || kxal::Audio_State().sources.size() < size_t(kAudioStreams_Count))
        return state.SkipWithError("no offline device with 128 sources");
    kxal::AudioEngineState& s = kxal::Audio_State();
    auto sound = std::make_unique<kxal::CSound>();
    sound->fileName = "bench.ogg";
    sound->compressed = true;
    sound->compressedBytes = stream.data();
    sound->compressedLength = int32_t(stream.size());
    s.sounds.push_back(std::move(sound));
    s.soundNames.push_back("bench");
    s.soundNamePresent.push_back(true);
    int64_t blocks = 0;
    for (auto _ : state) {
        double cpu = 0;
        double start = AudioStreams_CpuSeconds();
        for (int i = 0; i < kAudioStreams_Count; ++i)
            if (Audio_PlaySimpleSound(0, 1.0f, 1) < 0) return state.SkipWithError("a stream did not start");
        kxal::OggStreaming_PumpRounds();
        cpu += AudioStreams_CpuSeconds() - start;
        // The seconds of output in 20 ms blocks; the rounds after each are timed.
        for (int b = 0; b < AudioStreams_Seconds() * 50; ++b) {
            device->Render(882);
            start = AudioStreams_CpuSeconds();
            kxal::OggStreaming_PumpRounds();
            cpu += AudioStreams_CpuSeconds() - start;
        }
        for (auto& m : kxal::OggAudio().managers)
            for (int c = 0; c < m->ChannelCount(); ++c)
                blocks += m->Channel(c)->blocksPlayed.load();
        start = AudioStreams_CpuSeconds();
        Audio_StopAll(true);
        kxal::OggStreaming_PumpRounds();
        Audio_Tick();
        cpu += AudioStreams_CpuSeconds() - start;
        state.SetIterationTime(cpu);
    }
    // Every stream kept up: about 10.8 blocks of 4096 frames each a second
    // (108 in 10 s).
    if (blocks < int64_t(kAudioStreams_Count) * 10 * AudioStreams_Seconds() * int64_t(state.iterations()))
        state.SkipWithError("the streams fell behind");
    state.counters["blocks"] = double(blocks);
    Audio_Shutdown();
    kxal::OggStreaming_SetManualRounds(false);
}

BENCHMARK(BM_StreamsBareLoop)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamsManagers)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Speed-up = reference CPU time / ours; at most 1.1 times the reference's CPU time.
    return bench::RunWithRatios(argc, argv,
                                {{"128 streams x 10 s, CPU time", "BM_StreamsManagers/iterations:3/manual_time",
                                  "BM_StreamsBareLoop/iterations:3/manual_time", 1.0 / 1.1}});
}
