/*
 * Implements a mixer backend without sound hardware, where audio is produced only when a caller
 * asks for a block. Installing stores a configuration and registers the backend, whose functions
 * then build output and capture devices from that configuration. Rendering mixes into a buffer
 * and, while a WAV file is open, also records the block as 16-bit samples. One mutex guards the
 * configuration and the pointers to the latest devices, which the device destructors clear.
 */
#include "audio/device/offline/OfflineAudioDevice.h"

#include "audio/mixer/ALInternal.h"
#include "audio/mixer/ALu.h"

#include <cstring>
#include <mutex>

namespace kxal {

namespace {

// The two device pointers do not own anything; they only let callers find the device created last.
struct OfflineAudio_State {
    std::mutex lock;
    OfflineAudioConfig config;
    ALCbackend backend{};
    ALCdevice_offline* lastOutput = nullptr;
    ALCdevice_capture_offline* lastCapture = nullptr;
};
// The static lives until program exit, which keeps the backend address given to ALC_SetBackend
// valid.
OfflineAudio_State& OfflineAudio_Get() {
    static OfflineAudio_State state;
    return state;
}

ALCdevice_struct* OfflineAudio_CreateOutput(void*) {
    OfflineAudio_State& s = OfflineAudio_Get();
    std::lock_guard<std::mutex> lock(s.lock);
    s.lastOutput = new ALCdevice_offline(s.config);
    return s.lastOutput;
}

std::vector<std::string> OfflineAudio_ListCapture(void*) {
    OfflineAudio_State& s = OfflineAudio_Get();
    std::lock_guard<std::mutex> lock(s.lock);
    return s.config.captureNames;
}

ALCdevice_struct* OfflineAudio_OpenCapture(int, const char*, void*) {
    OfflineAudio_State& s = OfflineAudio_Get();
    std::lock_guard<std::mutex> lock(s.lock);
    s.lastCapture = new ALCdevice_capture_offline(s.config.captureFormat);
    return s.lastCapture;
}

} // namespace

ALCdevice_offline::~ALCdevice_offline() {
    m_wav.Close();
    OfflineAudio_State& s = OfflineAudio_Get();
    std::lock_guard<std::mutex> lock(s.lock);
    // A newer device may have taken the slot already, and its pointer must stay.
    if (s.lastOutput == this) s.lastOutput = nullptr;
}

void ALCdevice_offline::OpenPlayback(const char*) {
    // Checked before any field is set, so a refused open leaves the device's format as it was.
    if (m_config.failOutput || AL_FormatBytes(m_config.format) == 0 || m_config.frequency < 1)
        return AL_SetError(AL_INVALID_VALUE);
    format = m_config.format;
    frequency = m_config.frequency;
    outputChannels = AL_FormatChannels(format);
}

void ALCdevice_offline::Render(void* output, int frames) {
    if (!output || frames <= 0) return;
    ALCdevice_MixBlock(this, output, frames);
    if (!m_wav.IsOpen()) return;
    const size_t count = static_cast<size_t>(frames) * outputChannels;
    m_wavBlock.resize(count);
    // Two-byte samples are copied as they are; other formats are read as float and converted one
    // by one.
    if (AL_FormatBytes(format) == 2) {
        std::memcpy(m_wavBlock.data(), output, count * 2);
    } else {
        const auto* in = static_cast<const float*>(output);
        for (size_t i = 0; i < count; ++i)
            m_wavBlock[i] = ALu_ToSample16(in[i]);
    }
    m_wav.Write(m_wavBlock.data(), static_cast<size_t>(frames));
}

// The returned reference is to a member buffer that the next call overwrites. For 512 frames of
// float stereo it holds 512 * 2 * 4 = 4096 bytes; zero or negative counts give an empty block.
const std::vector<uint8_t>& ALCdevice_offline::Render(int frames) {
    const size_t bytes =
        static_cast<size_t>(frames > 0 ? frames : 0) * outputChannels * AL_FormatBytes(format);
    // Zeroed first because the mix leaves the block untouched when no context is current.
    m_block.assign(bytes, 0);
    Render(m_block.data(), frames);
    return m_block;
}

ALCdevice_capture_offline::~ALCdevice_capture_offline() {
    OfflineAudio_State& s = OfflineAudio_Get();
    std::lock_guard<std::mutex> lock(s.lock);
    if (s.lastCapture == this) s.lastCapture = nullptr;
}

bool ALCdevice_offline::StartWav(const std::string& path) {
    // Takes the channels and rate that OpenPlayback set, so the device must be opened first.
    return m_wav.Open(path, outputChannels, frequency);
}

bool ALCdevice_offline::StopWav() {
    return m_wav.Close();
}

void OfflineAudio_Install(const OfflineAudioConfig& config) {
    OfflineAudio_State& s = OfflineAudio_Get();
    {
        std::lock_guard<std::mutex> lock(s.lock);
        s.config = config;
        s.backend = ALCbackend{"offline", &OfflineAudio_CreateOutput, &OfflineAudio_ListCapture,
                               &OfflineAudio_OpenCapture, nullptr};
        s.lastCapture = nullptr;
    }
    // Called after the lock is released: the backend functions take the same non-recursive mutex
    // and would deadlock if run from here under it.
    ALC_SetBackend(&s.backend);
}

void OfflineAudio_Uninstall() {
    ALC_SetBackend(nullptr);
}

// The lock covers just the pointer read, so the caller must not use the device after it is
// destroyed.
ALCdevice_offline* OfflineAudio_LastOutput() {
    OfflineAudio_State& s = OfflineAudio_Get();
    std::lock_guard<std::mutex> lock(s.lock);
    return s.lastOutput;
}

ALCdevice_capture_offline* OfflineAudio_LastCapture() {
    OfflineAudio_State& s = OfflineAudio_Get();
    std::lock_guard<std::mutex> lock(s.lock);
    return s.lastCapture;
}

} // namespace kxal
