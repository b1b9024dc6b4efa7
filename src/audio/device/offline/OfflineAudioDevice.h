#pragma once
// The offline back end: an output device that mixes only when asked to
// render N frames (no thread, so tests and headless recordings control time
// exactly), optionally written to a 16-bit WAV file, and capture devices
// fed from a script of packets.

#include "audio/device/WavWriter.h"
#include "audio/mixer/ALCdevice.h"
#include "audio/mixer/CaptureDevice.h"

#include <string>
#include <vector>

namespace kxal {

struct OfflineAudioConfig {
    ALenum format = AL_FORMAT_STEREO16;
    int frequency = 48000;
    // The output open fails (as a missing sound card would).
    bool failOutput = false;
    // Capture endpoints by name and the format their packets come in.
    std::vector<std::string> captureNames;
    CaptureFormat captureFormat{1, 32, kCaptureRate};
};

class ALCdevice_offline final : public ALCdevice_struct {
public:
    explicit ALCdevice_offline(const OfflineAudioConfig& config) : m_config(config) {}
    ~ALCdevice_offline() override;

    void OpenPlayback(const char* name) override;

    // Mixes and advances frames frames into output (device format, frames x
    // channels samples). Also appended to the WAV file when one is open.
    void Render(void* output, int frames);
    // Renders into an internal block and returns it.
    const std::vector<uint8_t>& Render(int frames);

    // Every rendered block from now on also goes to a 16-bit WAV file.
    bool StartWav(const std::string& path);
    bool StopWav();

private:
    OfflineAudioConfig m_config;
    std::vector<uint8_t> m_block;
    std::vector<int16_t> m_wavBlock;
    WavWriter m_wav;
};

class ALCdevice_capture_offline final : public ALCdevice_capture {
public:
    explicit ALCdevice_capture_offline(const CaptureFormat& format) { SetFormat(format); }
    ~ALCdevice_capture_offline() override;

    // One packet as the endpoint would deliver it.
    void Feed(const void* data, size_t bytes, uint32_t frames, bool silent = false) {
        DeliverPacket(data, bytes, frames, silent);
    }
};

// Makes alcOpenDevice and the capture calls use offline devices with this
// configuration (copied); OfflineAudio_Uninstall returns to the default.
void OfflineAudio_Install(const OfflineAudioConfig& config);
void OfflineAudio_Uninstall();
// The last device opened through the offline back end, or null.
ALCdevice_offline* OfflineAudio_LastOutput();
ALCdevice_capture_offline* OfflineAudio_LastCapture();

} // namespace kxal
