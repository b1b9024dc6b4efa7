// The SDL2 back end: output through an audio device callback that mixes
// each block the device asks for, and capture endpoints that deliver their
// packets to the capture base. The only file that sees SDL.
#include "audio/mixer/ALCdevice.h"
#include "audio/mixer/ALInternal.h"
#include "audio/mixer/CaptureDevice.h"
#include "core/base/Console.h"

#include <SDL.h>

#include <cstring>

namespace kxal {

namespace {

// SDL counts initialisations of the subsystem, so each success here must be paired with one
// SDL_QuitSubSystem. Both device classes remember the debt in m_initialised.
bool SdlAudio_InitSubsystem() {
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

// The mixer format of the layout SDL granted; 0 when it cannot be mixed
// straight into the device's buffer.
ALenum SdlAudio_FormatOf(const SDL_AudioSpec& spec) {
    // Layouts of 3 or 5 channels, among others, give 0, which makes OpenPlayback fall back to
    // stereo.
    switch (spec.channels) {
    case 1:
    case 2:
    case 4:
    case 6:
    case 7:
    case 8:
        break;
    default:
        return 0;
    }
    // Only 32-bit float and signed 16-bit get through: AUDIO_S32 stops at the size test and
    // AUDIO_U16 at the sign test.
    const bool isFloat = SDL_AUDIO_ISFLOAT(spec.format);
    const int bits = SDL_AUDIO_BITSIZE(spec.format);
    if (isFloat && bits != 32) return 0;
    if (!isFloat && bits != 16) return 0; // 8-bit output is never written
    if (!isFloat && !SDL_AUDIO_ISSIGNED(spec.format)) return 0;
    return ALC_FormatFromSampleSpec(isFloat, bits, spec.channels);
}

class ALCdevice_sdl final : public ALCdevice_struct {
public:
    // The device closes before the subsystem quits and while the members still exist, because the
    // callback works through a raw pointer to this object.
    ~ALCdevice_sdl() override {
        if (m_device) SDL_CloseAudioDevice(m_device); // waits for a running callback
        if (m_initialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    // SDL opens a device paused, so the callback cannot run until StartMixerThread. That lets the
    // format, rate and frame size be filled in after the open without a lock. A failure is
    // reported through AL_SetError, and whatever was acquired by then is left to the destructor.
    void OpenPlayback(const char* /*name*/) override {
        m_initialised = SdlAudio_InitSubsystem();
        if (!m_initialised) return AL_SetError(AL_INVALID_VALUE);
        SDL_AudioSpec want;
        SDL_zero(want);
        want.freq = 48000;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &ALCdevice_sdl::Callback;
        want.userdata = this;
        SDL_AudioSpec have;
        // The sample format may not change, so the samples stay float, while rate and channel
        // count may follow the hardware and spare SDL a conversion.
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                       SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (m_device && SdlAudio_FormatOf(have) == 0) {
            // A layout we cannot mix into: let SDL convert from float stereo.
            SDL_CloseAudioDevice(m_device);
            // With channel changes now refused, have.channels is 2, but the rate may still differ
            // from 48000.
            m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        }
        // m_device is tested first because have describes a device only after a successful open.
        if (!m_device || SdlAudio_FormatOf(have) == 0 || have.freq <= 0) return AL_SetError(AL_INVALID_VALUE);
        format = SdlAudio_FormatOf(have);
        frequency = have.freq;
        numUpdates = 1;
        outputChannels = have.channels;
        // Float stereo gives 2 * (32 / 8) = 8 bytes a frame, so a callback of 8192 bytes asks for
        // 1024 frames.
        m_frameBytes = have.channels * (SDL_AUDIO_BITSIZE(have.format) / 8);
    }

    // No thread is made here: unpausing lets SDL's own audio thread start calling Callback.
    // Stopping only pauses, so the device stays open and can be started again.
    void StartMixerThread() override {
        if (m_device) SDL_PauseAudioDevice(m_device, 0);
    }

    void StopMixerThread() override {
        if (m_device) SDL_PauseAudioDevice(m_device, 1);
    }

private:
    static void Callback(void* user, Uint8* stream, int len) {
        auto* device = static_cast<ALCdevice_sdl*>(user);
        // With no current context the mix leaves the block as it is.
        std::memset(stream, 0, static_cast<size_t>(len));
        if (device->m_frameBytes > 0) ALCdevice_MixBlock(device, stream, len / device->m_frameBytes);
    }

    SDL_AudioDeviceID m_device = 0;
    bool m_initialised = false;
    int m_frameBytes = 0;
};

class ALCdevice_capture_sdl final : public ALCdevice_capture {
public:
    explicit ALCdevice_capture_sdl(const char* name) : m_name(name ? name : "") {}
    // Closing here stops the callback before the name and the base it delivers to are destroyed.
    ~ALCdevice_capture_sdl() override { CloseCapture(); }

    // Nothing is returned on failure; m_device stays 0 and the caller asks IsOpen.
    void OpenCapture(int rate, int samples) override {
        m_initialised = SdlAudio_InitSubsystem();
        if (!m_initialised) return;
        SDL_AudioSpec want;
        SDL_zero(want);
        want.freq = rate;
        want.format = AUDIO_F32SYS;
        want.channels = 1;
        want.samples = 512;
        want.callback = &ALCdevice_capture_sdl::Callback;
        want.userdata = this;
        (void)samples; // the ring buffer is two seconds whatever is asked
        SDL_AudioSpec have;
        // No changes allowed: SDL converts the endpoint to float mono.
        m_device = SDL_OpenAudioDevice(m_name.c_str(), 1, &want, &have, 0);
        if (!m_device) {
            ALC_DebugConsole()->Output("KXOpenAl could not open capture device %s: %s\n", m_name.c_str(),
                                       SDL_GetError());
            return;
        }
        // The format must be set before unpausing, since Callback reads it on SDL's thread to size
        // the first packet.
        SetFormat({have.channels, static_cast<int>(SDL_AUDIO_BITSIZE(have.format)), have.freq});
        SDL_PauseAudioDevice(m_device, 0);
    }

    // Both fields are reset, so a second call, such as the destructor's after an explicit close,
    // does nothing and the subsystem is quit only once.
    void CloseCapture() override {
        if (m_device) SDL_CloseAudioDevice(m_device);
        m_device = 0;
        if (m_initialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_initialised = false;
    }

    bool IsOpen() const { return m_device != 0; }

private:
    static void Callback(void* user, Uint8* stream, int len) {
        auto* device = static_cast<ALCdevice_capture_sdl*>(user);
        const CaptureFormat f = device->Format();
        // Float mono gives 1 * (32 / 8) = 4 bytes, so 2048 bytes are 512 frames. The test below
        // also keeps the division from dividing by zero.
        const int frameBytes = f.channels * (f.bitsPerSample / 8);
        if (frameBytes <= 0 || len <= 0) return;
        device->DeliverPacket(stream, static_cast<size_t>(len), static_cast<uint32_t>(len / frameBytes),
                              false);
    }

    std::string m_name;
    SDL_AudioDeviceID m_device = 0;
    bool m_initialised = false;
};

ALCdevice_struct* SdlAudio_CreateOutput(void*) {
    return new ALCdevice_sdl();
}

// The subsystem is held only for the query; thanks to SDL's counting, a device that is already
// open keeps its own hold. The names are copied before the quit, as SDL owns the strings.
std::vector<std::string> SdlAudio_ListCapture(void*) {
    std::vector<std::string> names;
    if (!SdlAudio_InitSubsystem()) return names;
    // SDL may answer -1 when it cannot tell the number of devices; the loop then runs zero times.
    const int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 1);
        if (name) names.emplace_back(name);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return names;
}

// The endpoint is chosen by name and the index is ignored. On failure the delete runs
// CloseCapture, which also gives back the subsystem if that much had succeeded.
ALCdevice_struct* SdlAudio_OpenCapture(int /*index*/, const char* name, void*) {
    auto* device = new ALCdevice_capture_sdl(name);
    device->OpenCapture(kCaptureRate, 32000);
    if (!device->IsOpen()) {
        delete device;
        return nullptr;
    }
    return device;
}

} // namespace

const ALCbackend& ALC_SdlBackend() {
    static const ALCbackend backend{"sdl", &SdlAudio_CreateOutput, &SdlAudio_ListCapture,
                                    &SdlAudio_OpenCapture, nullptr};
    return backend;
}

} // namespace kxal
