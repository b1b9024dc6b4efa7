#pragma once
// Capture: the conversion of recorded packets to 16-bit mono at 16000 Hz
// and the device base every capture back end shares (ring buffer,
// recording flag, packet delivery).

#include "audio/mixer/ALCdevice.h"
#include "audio/mixer/RingBuffer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kxal {

constexpr int kCaptureRate = 16000;
constexpr size_t kCaptureAreaSamples = 2048;

struct CaptureFormat {
    int channels;
    int bitsPerSample;
    int frequency;
};

using CaptureSink = void (*)(const int16_t* samples, size_t count, void* user);

// Converts one packet of frames (dataBytes bounds what is read) to 16-bit
// mono at 16000 Hz, handing the result to sink in pieces of at most
// areaSamples, so a packet of any length converts whole. Silent packets
// convert as zeros. Handles 16-bit mono (as it is, at its own rate) and
// 32-bit float mono or stereo (resampled, stereo averaged). Returns the
// samples produced, or -1 for any other format.
long long Capture_ConvertPacket(const void* data, size_t dataBytes, uint32_t frames,
                                const CaptureFormat& format, bool silent, int16_t* area, size_t areaSamples,
                                CaptureSink sink, void* user);

class ALCdevice_capture : public ALCdevice_struct {
public:
    // Two seconds of 16-bit samples at 16000 Hz.
    static constexpr uint32_t kRingBytes = 64000;

    ALCdevice_capture() : m_ring(kRingBytes) {}

    void StartCapture() override { m_recording.store(true, std::memory_order_release); }
    void StopCapture() override { m_recording.store(false, std::memory_order_release); }
    void CaptureSamples(void* buffer, int samples) override;
    int AvailableSamples() override { return static_cast<int>(m_ring.Available() / 2); }

    bool Recording() const { return m_recording.load(std::memory_order_acquire); }
    RingBuffer& Ring() { return m_ring; }
    CaptureFormat Format() const { return m_format; }

protected:
    // One packet from the endpoint, in the format set by SetFormat; stored as
    // zeros while not recording (the endpoint runs from the open on).
    void DeliverPacket(const void* data, size_t dataBytes, uint32_t frames, bool silent);
    void SetFormat(const CaptureFormat& format) { m_format = format; }

private:
    static void Sink(const int16_t* samples, size_t count, void* user);

    RingBuffer m_ring;
    std::atomic<bool> m_recording{false};
    CaptureFormat m_format{1, 32, kCaptureRate};
    int16_t m_area[kCaptureAreaSamples] = {};
};

} // namespace kxal
