// The mixer against OpenAL Soft's loopback device: the same looping voices
// (mono and stereo 16-bit at 22.05 and 44.1 kHz, each with its own gain,
// pitch and position) mixed to 48 kHz stereo 16-bit in 1,024-frame blocks,
// ten seconds of sound per iteration. OpenAL Soft renders with its linear
// resampler and HRTF off. Our blocks also count their heap allocations.
#include "audio/device/offline/OfflineAudioDevice.h"
#include "audio/mixer/AL.h"

#include "AllocationCount.h"
#include "RatioReporter.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Builds one list of looping voices and renders it through two mixers, so that the reported ratio
// compares the same sound. AudioMix_Voices makes the samples and settings; each benchmark uploads
// them into its own buffers and sources, renders one block untimed, then times AudioMix_Blocks()
// blocks per iteration. With the second argument set, AudioMix_Orbit gives both mixers the same
// new positions before each block. Calls written kxal:: go to our mixer and plain al and alc calls
// to OpenAL Soft, so the prefix alone tells the two set-ups apart. main pairs the results by
// benchmark name.
constexpr int kAudioMixRate = 48000;
constexpr int kAudioMixBlock = 1024;
// Rounds up to whole blocks: (480,000 + 1,023) / 1,024 gives 469 blocks, which is 480,256 frames,
// slightly over ten seconds.
constexpr int kAudioMixBlocks = (10 * kAudioMixRate + kAudioMixBlock - 1) / kAudioMixBlock;

// Blocks mixed per iteration: ten seconds, or one in a smoke run (the faster
// voices still wrap round their loops, and no figure is judged).
int AudioMix_Blocks() {
    // The smoke figure rounds up in the same way, to 47 blocks or 48,128 frames.
    return bench::BenchUnit_Smoke() ? (kAudioMixRate + kAudioMixBlock - 1) / kAudioMixBlock : kAudioMixBlocks;
}

struct AudioMixVoice {
    bool stereo;
    int rate;
    float gain, pitch, x, z;
    // Stereo samples are interleaved, left then right, so the size is frames times channels.
    std::vector<int16_t> samples;
};

// Voices made the same way for both mixers: one second of a tone with a
// little noise each, so no two are alike.
std::vector<AudioMixVoice> AudioMix_Voices(int count) {
    std::vector<AudioMixVoice> voices;
    // The noise state carries on from one voice to the next and starts from a fixed seed. A list
    // of 32 voices is therefore exactly the first 32 of a list of 128, and both benchmarks get
    // identical samples.
    uint32_t noise = 12345;
    for (int i = 0; i < count; ++i) {
        AudioMixVoice v;
        v.stereo = (i % 2) == 1;
        // Together with the line above this cycles through four formats: voice 0 is mono and 1
        // stereo at 22,050 Hz, voice 2 mono and 3 stereo at 44,100 Hz, then voice 4 starts again.
        v.rate = (i / 2) % 2 ? 44100 : 22050;
        v.gain = 0.2f + 0.005f * static_cast<float>(i);
        v.pitch = 0.8f + 0.003f * static_cast<float>(i);
        const float angle = static_cast<float>(i) * 0.37f;
        v.x = 3.0f * std::cos(angle);
        v.z = 3.0f * std::sin(angle);
        const int channels = v.stereo ? 2 : 1;
        v.samples.resize(static_cast<size_t>(v.rate) * channels);
        // A whole number of hertz over exactly one second ends on a whole cycle, so the tone joins
        // up where the loop wraps. Voice 127 reaches 999 Hz.
        const double hz = 110.0 + 7.0 * i;
        for (size_t k = 0; k < v.samples.size(); ++k) {
            noise = noise * 1664525u + 1013904223u;
            // The integer division turns a sample index into a frame index: in stereo, samples 6
            // and 7 both belong to frame 3. Both channels get the same tone and differ only in
            // their noise.
            const double t = static_cast<double>(k / channels) / v.rate;
            // The top byte of the noise gives -128 to 127, so a sample stays within about 3,128 of
            // zero and the cast to 16 bits can't overflow.
            v.samples[k] = static_cast<int16_t>(3000.0 * std::sin(6.283185307 * hz * t) +
                                                static_cast<double>(static_cast<int>(noise >> 24) - 128));
        }
        voices.push_back(std::move(v));
    }
    return voices;
}

// Voices that move every block (range 1 = 1) ramp their gains in every
// block; still ones (0) mix at constant gains.
void AudioMix_Orbit(const AudioMixVoice& v, int block, float& x, float& z) {
    // Recovers the voice's starting angle from its position and adds 0.01 radians per block, on
    // the same circle of radius 3. Block 0 gives the starting position, and block 468 is 4.68
    // radians further on. The result depends only on the block number, so every iteration repeats
    // the same path.
    const float a = std::atan2(v.z, v.x) + 0.01f * static_cast<float>(block);
    x = 3.0f * std::cos(a);
    z = 3.0f * std::sin(a);
}

void BM_MixOurs(benchmark::State& state) {
    const std::vector<AudioMixVoice> voices = AudioMix_Voices(static_cast<int>(state.range(0)));
    const bool moving = state.range(1) != 0;
    std::vector<kxal::ALuint> ids;
    kxal::OfflineAudioConfig config;
    config.format = 0x1103; // 16-bit stereo
    config.frequency = kAudioMixRate;
    // The offline configuration goes in before the device is opened, and OfflineAudio_LastOutput
    // is asked only afterwards, because it is the handle that Render is called on below.
    kxal::OfflineAudio_Install(config);
    kxal::ALCdevice* device = kxal::alcOpenDevice(nullptr);
    kxal::ALCdevice_offline* offline = kxal::OfflineAudio_LastOutput();
    kxal::ALCcontext* context = kxal::alcCreateContext(device, nullptr);
    kxal::alcMakeContextCurrent(context);
    if (!offline) {
        state.SkipWithError("the offline device did not open");
        return;
    }
    for (const AudioMixVoice& v : voices) {
        kxal::ALuint buffer = 0, source = 0;
        kxal::alGenBuffers(1, &buffer);
        kxal::alBufferData(buffer, v.stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, v.samples.data(),
                           static_cast<kxal::ALsizei>(v.samples.size() * 2), v.rate);
        kxal::alGenSources(1, &source);
        kxal::alSourcei(source, AL_BUFFER, static_cast<kxal::ALint>(buffer));
        kxal::alSourcei(source, AL_LOOPING, 1);
        kxal::alSourcef(source, AL_GAIN, v.gain);
        kxal::alSourcef(source, AL_PITCH, v.pitch);
        kxal::alSource3f(source, AL_POSITION, v.x, 0.0f, v.z);
        kxal::alSourcePlay(source);
        ids.push_back(source);
    }
    // Checked once after all the voices are set up, so a failure doesn't tell which voice caused
    // it.
    if (kxal::alGetError() != 0) {
        state.SkipWithError("the mixer refused the voices");
        return;
    }
    std::vector<int16_t> block(kAudioMixBlock * 2);
    offline->Render(block.data(), kAudioMixBlock); // grows the mixer's areas once
    long long allocations = 0, blocks = 0;
    for (auto _ : state) {
        // The count is read just before and just after the block loop, so allocations made by the
        // set-up, the first render and the benchmark library stay out of allocs_per_block. The
        // position changes of moving voices are inside it.
        const long long before = static_cast<long long>(bench::AllocationCount());
        for (int b = 0; b < AudioMix_Blocks(); ++b) {
            if (moving) {
                for (size_t i = 0; i < voices.size(); ++i) {
                    float x, z;
                    AudioMix_Orbit(voices[i], b, x, z);
                    kxal::alSource3f(ids[i], AL_POSITION, x, 0.0f, z);
                }
            }
            offline->Render(block.data(), kAudioMixBlock);
        }
        allocations += static_cast<long long>(bench::AllocationCount()) - before;
        blocks += AudioMix_Blocks();
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["allocs_per_block"] = static_cast<double>(allocations) / static_cast<double>(blocks);
    kxal::alcCloseDevice(device);
    kxal::alcDestroyContext(context);
    kxal::OfflineAudio_Uninstall();
}

void BM_MixOpenAL(benchmark::State& state) {
    const std::vector<AudioMixVoice> voices = AudioMix_Voices(static_cast<int>(state.range(0)));
    const bool moving = state.range(1) != 0;
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!device) {
        state.SkipWithError("OpenAL Soft's loopback device did not open");
        return;
    }
    // Key and value pairs ended by a zero. Channels, sample type and rate match the output of our
    // device, and 256 sources of each kind leaves ample room for the largest run, which has 64
    // mono and 64 stereo voices.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_SHORT_SOFT,
                                 ALC_FREQUENCY,
                                 kAudioMixRate,
                                 ALC_HRTF_SOFT,
                                 ALC_FALSE,
                                 ALC_MONO_SOURCES,
                                 256,
                                 ALC_STEREO_SOURCES,
                                 256,
                                 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (!context || !alcMakeContextCurrent(context)) {
        state.SkipWithError("OpenAL Soft's loopback context did not open");
        alcCloseDevice(device);
        return;
    }
    // The resampler is chosen by index, so its index is looked up by name. -1 means that no name
    // matched, and the benchmark then stops instead of timing a different resampler.
    ALint linear = -1;
    const ALint resamplers = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
    for (ALint i = 0; i < resamplers; ++i) {
        const ALchar* name = alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, i);
        if (name && std::strcmp(name, "Linear") == 0) linear = i;
    }
    if (linear < 0) {
        state.SkipWithError("OpenAL Soft has no linear resampler");
        return;
    }
    std::vector<ALuint> sources, buffers;
    for (const AudioMixVoice& v : voices) {
        ALuint buffer = 0, source = 0;
        alGenBuffers(1, &buffer);
        alBufferData(buffer, v.stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, v.samples.data(),
                     static_cast<ALsizei>(v.samples.size() * 2), v.rate);
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(source, AL_LOOPING, AL_TRUE);
        alSourcei(source, AL_SOURCE_RESAMPLER_SOFT, linear);
        alSourcef(source, AL_GAIN, v.gain);
        alSourcef(source, AL_PITCH, v.pitch);
        alSource3f(source, AL_POSITION, v.x, 0.0f, v.z);
        alSourcePlay(source);
        sources.push_back(source);
        buffers.push_back(buffer);
    }
    // OpenAL keeps the first error until it is read, so this one check covers every call in the
    // loop above.
    if (alGetError() != AL_NO_ERROR) {
        state.SkipWithError("OpenAL Soft refused the voices");
        return;
    }
    std::vector<int16_t> block(kAudioMixBlock * 2);
    // One block outside the timing, as in BM_MixOurs, so both mixers enter the timed loop at the
    // same point in the voices.
    alcRenderSamplesSOFT(device, block.data(), kAudioMixBlock);
    for (auto _ : state) {
        for (int b = 0; b < AudioMix_Blocks(); ++b) {
            if (moving) {
                for (size_t i = 0; i < voices.size(); ++i) {
                    float x, z;
                    AudioMix_Orbit(voices[i], b, x, z);
                    alSource3f(sources[i], AL_POSITION, x, 0.0f, z);
                }
            }
            alcRenderSamplesSOFT(device, block.data(), kAudioMixBlock);
        }
        benchmark::DoNotOptimize(block.data());
    }
    // The order matters: a buffer still attached to a source can't be deleted, so the sources go
    // first. The context is then released before it is destroyed, and the device is closed last,
    // once it has no context.
    alSourceStopv(static_cast<ALsizei>(sources.size()), sources.data());
    alDeleteSources(static_cast<ALsizei>(sources.size()), sources.data());
    alDeleteBuffers(static_cast<ALsizei>(buffers.size()), buffers.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

// The arguments are the voice count and whether the voices move. They become part of the name, as
// in BM_MixOurs/128/1, which main must spell the same way.
BENCHMARK(BM_MixOurs)->Args({1, 0})->Args({32, 0})->Args({128, 0})->Args({128, 1});
BENCHMARK(BM_MixOpenAL)->Args({1, 0})->Args({32, 0})->Args({128, 0})->Args({128, 1});

} // namespace

int main(int argc, char** argv) {
    bench::CountAllocations();
    // Each entry holds a label, our benchmark, the reference and the lowest speed-up wanted. Only
    // 128 still voices have to match OpenAL Soft; a floor of 0.0 just reports the ratio.
    return bench::RunWithRatios(
        argc, argv,
        {{"mix 128 voices vs OpenAL Soft", "BM_MixOurs/128/0", "BM_MixOpenAL/128/0", 1.0},
         {"mix 32 voices vs OpenAL Soft", "BM_MixOurs/32/0", "BM_MixOpenAL/32/0", 0.0},
         {"mix 1 voice vs OpenAL Soft", "BM_MixOurs/1/0", "BM_MixOpenAL/1/0", 0.0},
         {"mix 128 moving voices vs OpenAL Soft", "BM_MixOurs/128/1", "BM_MixOpenAL/128/1", 0.0}});
}
