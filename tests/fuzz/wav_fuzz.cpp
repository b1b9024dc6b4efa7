// WAV images of unknown origin: the reader stays inside the image, and the
// buffer it makes (or the raw bytes handed to alBufferData) plays one
// offline block at a pitch and loop mode taken from the input without a
// sample read outside the image.
#include "audio/device/offline/OfflineAudioDevice.h"
#include "audio/mixer/AL.h"
#include "audio/mixer/ALInternal.h"
#include "core/base/Console.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct WavFuzz_Mixer {
    WavFuzz_Mixer() {
        kxal::ALC_SetConsoles(&quiet, &quiet);
        kxal::OfflineAudio_Install(kxal::OfflineAudioConfig{});
        device = kxal::alcOpenDevice(nullptr);
        offline = kxal::OfflineAudio_LastOutput();
        kxal::alcMakeContextCurrent(kxal::alcCreateContext(device, nullptr));
    }
    DummyConsole quiet;
    kxal::ALCdevice* device = nullptr;
    kxal::ALCdevice_offline* offline = nullptr;
};

void WavFuzz_Play(WavFuzz_Mixer& mixer, kxal::ALuint buffer, uint8_t control) {
    using namespace kxal;
    ALuint source = 0;
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(source, AL_LOOPING, control & 1);
    alSourcef(source, AL_PITCH, static_cast<float>(1 + (control >> 1)) * 0.75f);
    alSource3f(source, AL_POSITION, static_cast<float>(control & 7) - 3.0f, 0.0f, -1.0f);
    alSourcePlay(source);
    mixer.offline->Render(256);
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    alDeleteSources(1, &source);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kxal;
    static WavFuzz_Mixer mixer;
    // An exact-size copy, so any read past the image is caught.
    std::vector<uint8_t> image(data, data + size);
    const uint8_t control = size ? data[size - 1] : 0;
    const ALuint wav = alCreateBufferFromWAV(image.data(), static_cast<ALsizei>(image.size()));
    if (wav) WavFuzz_Play(mixer, wav, control);

    static const ALenum kFormats[] = {AL_FORMAT_MONO8,    AL_FORMAT_MONO16,       AL_FORMAT_STEREO8,
                                      AL_FORMAT_STEREO16, AL_FORMAT_MONO_FLOAT32, AL_FORMAT_STEREO_FLOAT32};
    ALuint raw = 0;
    alGenBuffers(1, &raw);
    alBufferData(raw, kFormats[control % 6], image.data(), static_cast<ALsizei>(image.size()),
                 1 + static_cast<ALsizei>(control) * 1500);
    if (alGetError() == AL_NO_ERROR) WavFuzz_Play(mixer, raw, control);

    // Both in one queue: a block may cross from one layout into another.
    if (wav && alIsBuffer(raw) && (control & 0x40)) {
        ALuint source = 0;
        alGenSources(1, &source);
        const ALuint queue[2] = {wav, raw};
        alSourceQueueBuffers(source, 2, queue);
        alSourcef(source, AL_PITCH, static_cast<float>(1 + (control & 0x3F)));
        alSourcePlay(source);
        mixer.offline->Render(256);
        alSourceStop(source);
        ALuint back[2];
        alSourceUnqueueBuffers(source, 2, back);
        alDeleteSources(1, &source);
    }

    ALuint both[2] = {wav, raw};
    alDeleteBuffers(2, both);
    if (alGetError() != AL_NO_ERROR) std::abort(); // nothing holds them any more
    return 0;
}
