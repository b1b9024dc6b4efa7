// Sound endpoints over SDL's audio devices. Each endpoint holds the audio
// subsystem for its life.
#include "platform/AudioEndpoint.h"

#include <SDL.h>
#include <sys/stat.h>

namespace platform {

namespace {

// Without a sound card, ALSA prints its own error lines while SDL probes it:
// it is left out then (a sound server, when one runs, still answers). A
// driver the user names is kept.
int SdlAudio_InitSubsystem() {
    struct stat status;
    if (!SDL_GetHint(SDL_HINT_AUDIODRIVER) && stat("/dev/snd", &status) != 0)
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "pipewire,pulseaudio");
    return SDL_InitSubSystem(SDL_INIT_AUDIO);
}

class SdlAudioEndpoint final : public AudioEndpoint {
public:
    ~SdlAudioEndpoint() override {
        if (m_device) SDL_CloseAudioDevice(m_device); // waits for a running callback
        if (m_initialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    bool Init() { return m_initialised = SdlAudio_InitSubsystem() == 0; }
    // Opens with the allowed changes; false when SDL refuses.
    bool Open(const char* name, bool capture, const SDL_AudioSpec& want, int allowed) {
        SDL_AudioSpec have;
        if (m_device) SDL_CloseAudioDevice(m_device);
        m_device = SDL_OpenAudioDevice(name, capture ? 1 : 0, &want, &have, allowed);
        if (!m_device) return false;
        m_layout = {have.channels, int(SDL_AUDIO_BITSIZE(have.format)), bool(SDL_AUDIO_ISFLOAT(have.format)),
                    bool(SDL_AUDIO_ISSIGNED(have.format)), have.freq};
        return true;
    }
    void SetPaused(bool paused) override {
        if (m_device) SDL_PauseAudioDevice(m_device, paused ? 1 : 0);
    }
    const AudioLayout& Layout() const override { return m_layout; }

private:
    SDL_AudioDeviceID m_device = 0;
    bool m_initialised = false;
    AudioLayout m_layout;
};

SDL_AudioSpec SdlAudio_Want(int rate, int channels, int samples, AudioBlockCallback callback, void* user) {
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = uint8_t(channels);
    want.samples = uint16_t(samples);
    want.callback = callback;
    want.userdata = user;
    return want;
}

} // namespace

std::unique_ptr<AudioEndpoint> AudioEndpoint_OpenOutput(int rate, int channels, int samples, bool allowChannels,
                                                        AudioBlockCallback callback, void* user) {
    auto endpoint = std::make_unique<SdlAudioEndpoint>();
    if (!endpoint->Init()) return nullptr;
    const int allowed = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | (allowChannels ? SDL_AUDIO_ALLOW_CHANNELS_CHANGE : 0);
    if (!endpoint->Open(nullptr, false, SdlAudio_Want(rate, channels, samples, callback, user), allowed))
        return nullptr;
    return endpoint;
}

std::unique_ptr<AudioEndpoint> AudioEndpoint_OpenCapture(const char* name, int rate, int samples,
                                                         AudioBlockCallback callback, void* user,
                                                         std::string* error) {
    auto endpoint = std::make_unique<SdlAudioEndpoint>();
    if (!endpoint->Init()) return nullptr;
    // No changes allowed: SDL converts the endpoint to float mono.
    if (!endpoint->Open(name, true, SdlAudio_Want(rate, 1, samples, callback, user), 0)) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    return endpoint;
}

std::vector<std::string> AudioEndpoint_CaptureNames() {
    std::vector<std::string> names;
    if (SdlAudio_InitSubsystem() != 0) return names;
    const int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 1)) names.emplace_back(name);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return names;
}

} // namespace platform
