// Whole decode of a 10 s 44.1 kHz stereo Ogg Vorbis sound through the
// engine's preparation (the sound decoded at load into a mixer buffer)
// against a bare ov_open_callbacks / ov_read loop over the same bytes into
// a block of the same size. The stream is encoded here at quality 0.4.
#include "AudioChunks.h"
#include "audio/device/offline/OfflineAudioDevice.h"
#include "audio/engine/AudioEngine.h"
#include "audio/engine/AudioInternal.h"
#include "audio/mixer/ALInternal.h"
#include "core/base/Console.h"
#include "core/base/Timing.h"

#include "OggMemoryReader.h"
#include "RatioReporter.h"

#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Times two ways of turning the same encoded bytes into 16-bit PCM. AudioOgg_Stream encodes the
// sound once and both benchmarks share it. BM_OggBareLoop calls libvorbisfile directly, while
// BM_OggPrepare starts the audio engine on an offline device and passes a sound entry to
// CSound_Prepare. Both finish by checking the decoded length, so a decode that stops early fails
// instead of looking fast. This console has static lifetime because global pointers are set to it.
DummyConsole g_AudioOgg_quiet;

const std::vector<uint8_t>& AudioOgg_Stream() {
    // Encoded on the first call only, which both benchmarks make before their timed loops.
    static const std::vector<uint8_t> stream = [] {
        // A chord with a slow sweep, so the encoder has real work.
        const int rate = 44100, frames = 10 * rate;
        std::vector<float> samples(size_t(frames) * 2);
        const double pi = 3.14159265358979323846;
        for (int f = 0; f < frames; ++f) {
            const double t = double(f) / rate;
            // The phase is 220t + 200t² cycles, so the pitch heard is its slope, 220 + 400t: it
            // climbs from 220 Hz to 4,220 Hz over the ten seconds.
            const double sweep = 220.0 + 200.0 * t;
            samples[size_t(f) * 2] = float(0.3 * std::sin(2 * pi * sweep * t) + 0.1 * std::sin(2 * pi * 660 * t));
            samples[size_t(f) * 2 + 1] = float(0.3 * std::sin(2 * pi * 330 * t) + 0.1 * std::sin(2 * pi * 990 * t));
        }
        return databuilder::MakeOgg(2, rate, samples, 0.4f);
    }();
    return stream;
}

void BM_OggBareLoop(benchmark::State& state) {
    const std::vector<uint8_t>& stream = AudioOgg_Stream();
    if (stream.empty()) return state.SkipWithError("the encoder made no stream");
    int64_t decoded = 0;
    for (auto _ : state) {
        OggMemoryReader reader{stream.data(), stream.size(), 0};
        OggVorbis_File file;
        const ov_callbacks callbacks = OggMemoryReader_Callbacks();
        if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0)
            return state.SkipWithError("the stream does not open");
        // ov_pcm_total counts frames; two channels of two bytes make 4 bytes each, so 441,000
        // frames need 1,764,000 bytes.
        const int64_t bytes = ov_pcm_total(&file, -1) * 4;
        std::vector<char> block(static_cast<size_t>(bytes));
        int64_t done = 0;
        int section = 0;
        while (done < bytes) {
            // ov_read may return far less than it was offered, hence the loop. The last figures
            // ask for little-endian, two-byte, signed samples.
            const long got = ov_read(&file, block.data() + done, int(std::min<int64_t>(bytes - done, 1 << 20)), 0,
                                     2, 1, &section);
            // Zero is the end of the stream and a negative value an error. Either way the length
            // check after the timed loop sees the shortfall.
            if (got <= 0) break;
            done += got;
        }
        ov_clear(&file);
        benchmark::DoNotOptimize(block.data());
        decoded = done;
    }
    if (decoded != 441000 * 4) state.SkipWithError("the bare loop decoded a wrong length");
}

void BM_OggPrepare(benchmark::State& state) {
    const std::vector<uint8_t>& stream = AudioOgg_Stream();
    if (stream.empty()) return state.SkipWithError("the encoder made no stream");
    g_DebugConsole = &g_AudioOgg_quiet;
    kxal::ALC_SetConsoles(&g_AudioOgg_quiet, &g_AudioOgg_quiet);
    Timing_Init();
    // The offline device is installed before Audio_Init, so that the engine starts on it.
    kxal::OfflineAudio_Install(kxal::OfflineAudioConfig{});
    Audio_SetEnabled(true);
    Audio_Init();
    // The AUDO entry: its length, then the bytes.
    std::vector<uint8_t> entry(4 + stream.size());
    const uint32_t length = uint32_t(stream.size());
    std::memcpy(entry.data(), &length, 4);
    std::memcpy(entry.data() + 4, stream.data(), stream.size());
    kxal::CSound sound;
    sound.fileName = "bench.ogg";
    sound.decompressOnLoad = true;
    // The data pointer includes the four length bytes, but dataLength doesn't count them. The
    // entry has to outlive every pass.
    sound.data = entry.data();
    sound.dataLength = length;
    int64_t size = 0;
    for (auto _ : state) {
        // Cleared first, so a positive value after the call must come from this pass.
        sound.mixerBuffer = 0;
        kxal::CSound_Prepare(&sound, 0);
        if (sound.mixerBuffer <= 0) return state.SkipWithError("the preparation made no mixer buffer");
        // Reading the size and releasing the sound aren't timed, whereas the bare loop's ov_clear
        // is.
        state.PauseTiming();
        kxal::ALint bytes = 0;
        kxal::alGetBufferi(kxal::ALuint(sound.mixerBuffer), kxal::AL_SIZE, &bytes);
        size = bytes;
        kxal::Audio_ReleaseSound(&sound);
        sound.fileName = "bench.ogg";
        state.ResumeTiming();
    }
    Audio_Shutdown();
    if (size != 441000 * 4) state.SkipWithError("the preparation decoded a wrong length");
}

BENCHMARK(BM_OggBareLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OggPrepare)->Unit(benchmark::kMillisecond);

} // namespace

// The floor is a speed-up, reference time over ours: if the bare loop takes 100 ms, ours may take
// up to 110 ms.
int main(int argc, char** argv) {
    // Ours may take at most 1.1 times the bare loop's time.
    return bench::RunWithRatios(argc, argv, {{"ogg whole decode 10 s stereo", "BM_OggPrepare", "BM_OggBareLoop", 1 / 1.1}});
}
