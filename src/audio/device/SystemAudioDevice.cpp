// The system's sound endpoints as mixer devices: output through a block
// callback that mixes each block the endpoint asks for, and capture endpoints
// that deliver their packets to the capture base.
#include "audio/mixer/ALCdevice.h"
#include "audio/mixer/ALInternal.h"
#include "audio/mixer/CaptureDevice.h"
#include "core/base/Console.h"
#include "platform/AudioEndpoint.h"

#include <cstring>
#include <memory>

namespace kxal {

namespace {

// The mixer format of the layout the system granted; 0 when it cannot be
// mixed straight into the device's buffer.
ALenum SystemAudio_FormatOf(const platform::AudioLayout& layout) {
    switch (layout.channels) {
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
    if (layout.isFloat && layout.bits != 32) return 0;
    if (!layout.isFloat && layout.bits != 16) return 0; // 8-bit output is never written
    if (!layout.isFloat && !layout.isSigned) return 0;
    return ALC_FormatFromSampleSpec(layout.isFloat, layout.bits, layout.channels);
}

class ALCdevice_system final : public ALCdevice_struct {
public:
    ~ALCdevice_system() override { m_endpoint.reset(); }

    void OpenPlayback(const char* /*name*/) override {
        m_endpoint = platform::AudioEndpoint_OpenOutput(48000, 2, 1024, true, &ALCdevice_system::Callback, this);
        if (m_endpoint && SystemAudio_FormatOf(m_endpoint->Layout()) == 0) {
            // A layout we cannot mix into: let the system convert from float stereo.
            m_endpoint.reset();
            m_endpoint =
                platform::AudioEndpoint_OpenOutput(48000, 2, 1024, false, &ALCdevice_system::Callback, this);
        }
        if (!m_endpoint) return AL_SetError(AL_INVALID_VALUE);
        const platform::AudioLayout& have = m_endpoint->Layout();
        if (SystemAudio_FormatOf(have) == 0 || have.rate <= 0) return AL_SetError(AL_INVALID_VALUE);
        format = SystemAudio_FormatOf(have);
        frequency = have.rate;
        numUpdates = 1;
        outputChannels = have.channels;
        m_frameBytes = have.channels * (have.bits / 8);
    }

    void StartMixerThread() override {
        if (m_endpoint) m_endpoint->SetPaused(false);
    }

    void StopMixerThread() override {
        if (m_endpoint) m_endpoint->SetPaused(true);
    }

private:
    static void Callback(void* user, uint8_t* stream, int len) {
        auto* device = static_cast<ALCdevice_system*>(user);
        // With no current context the mix leaves the block as it is.
        std::memset(stream, 0, static_cast<size_t>(len));
        if (device->m_frameBytes > 0) ALCdevice_MixBlock(device, stream, len / device->m_frameBytes);
    }

    std::unique_ptr<platform::AudioEndpoint> m_endpoint;
    int m_frameBytes = 0;
};

class ALCdevice_capture_system final : public ALCdevice_capture {
public:
    explicit ALCdevice_capture_system(const char* name) : m_name(name ? name : "") {}
    ~ALCdevice_capture_system() override { CloseCapture(); }

    void OpenCapture(int rate, int samples) override {
        (void)samples; // the ring buffer is two seconds whatever is asked
        std::string error;
        m_endpoint = platform::AudioEndpoint_OpenCapture(m_name.c_str(), rate, 512,
                                                         &ALCdevice_capture_system::Callback, this, &error);
        if (!m_endpoint) {
            if (!error.empty())
                ALC_DebugConsole()->Output("KXOpenAl could not open capture device %s: %s\n", m_name.c_str(),
                                           error.c_str());
            return;
        }
        const platform::AudioLayout& have = m_endpoint->Layout();
        SetFormat({have.channels, have.bits, have.rate});
        m_endpoint->SetPaused(false);
    }

    void CloseCapture() override { m_endpoint.reset(); }

    bool IsOpen() const { return m_endpoint != nullptr; }

private:
    static void Callback(void* user, uint8_t* stream, int len) {
        auto* device = static_cast<ALCdevice_capture_system*>(user);
        const CaptureFormat f = device->Format();
        const int frameBytes = f.channels * (f.bitsPerSample / 8);
        if (frameBytes <= 0 || len <= 0) return;
        device->DeliverPacket(stream, static_cast<size_t>(len), static_cast<uint32_t>(len / frameBytes),
                              false);
    }

    std::string m_name;
    std::unique_ptr<platform::AudioEndpoint> m_endpoint;
};

ALCdevice_struct* SystemAudio_CreateOutput(void*) {
    return new ALCdevice_system();
}

std::vector<std::string> SystemAudio_ListCapture(void*) {
    return platform::AudioEndpoint_CaptureNames();
}

ALCdevice_struct* SystemAudio_OpenCapture(int /*index*/, const char* name, void*) {
    auto* device = new ALCdevice_capture_system(name);
    device->OpenCapture(kCaptureRate, 32000);
    if (!device->IsOpen()) {
        delete device;
        return nullptr;
    }
    return device;
}

} // namespace

const ALCbackend& ALC_SdlBackend() {
    static const ALCbackend backend{"sdl", &SystemAudio_CreateOutput, &SystemAudio_ListCapture,
                                    &SystemAudio_OpenCapture, nullptr};
    return backend;
}

} // namespace kxal
