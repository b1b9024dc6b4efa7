/*
 * Converts each recorded packet to 16-bit samples and stores them in the device's ring, which
 * CaptureSamples reads. DeliverPacket decides whether a packet counts as silence; the converter
 * then fills m_area piece by piece and passes each piece to Sink, which writes it to the ring. The
 * area is reused for the next piece, so a sink must take its samples before it returns.
 */
#include "audio/mixer/CaptureDevice.h"

#include "audio/mixer/ALInternal.h"
#include "core/base/Console.h"

#include <cstring>

namespace kxal {

namespace {

// Truncation toward zero, clamped: recorded floats beyond full scale (or
// NaN) must not overflow the 16-bit sample.
int16_t CaptureDevice_ToSample(float v) {
    // Only NaN differs from itself. It would slip past both clamps below, and casting it to an
    // integer is undefined.
    if (!(v == v)) return 0;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<int16_t>(v);
}

} // namespace

long long Capture_ConvertPacket(const void* data, size_t dataBytes, uint32_t frames,
                                const CaptureFormat& format, bool silent, int16_t* area, size_t areaSamples,
                                CaptureSink sink, void* user) {
    if (frames == 0 || areaSamples == 0) return 0;
    const int channels = format.channels;
    const int bits = format.bitsPerSample;
    if (channels == 1 && bits == 16) {
        // A packet holding fewer whole samples than announced is cut short. Silent packets never
        // read data, so their length stands.
        if (!silent && dataBytes / 2 < frames) frames = static_cast<uint32_t>(dataBytes / 2);
        const auto* in = static_cast<const uint8_t*>(data);
        size_t done = 0;
        while (done < frames) {
            const size_t n = (frames - done) < areaSamples ? (frames - done) : areaSamples;
            if (silent)
                std::memset(area, 0, n * 2);
            else
                std::memcpy(area, in + done * 2, n * 2);
            sink(area, n, user);
            done += n;
        }
        return static_cast<long long>(done);
    }
    if ((channels != 1 && channels != 2) || bits != 32) return -1;
    if (!silent && dataBytes / (4u * channels) < frames)
        frames = static_cast<uint32_t>(dataBytes / (4u * channels));
    if (frames == 0) return 0;
    // Input frames per output sample in 14-bit fixed point: 48000 Hz gives 3 x 16384 = 49152, so
    // every third frame is taken. The upper limit below keeps fraction + step within 32 bits.
    const float stepF = static_cast<float>(format.frequency) / 16000.0f * 16384.0f;
    // A rate below one input frame per 16384 outputs would never advance.
    if (!(stepF >= 1.0f) || stepF > 1073741824.0f) return 0;
    const uint32_t step = static_cast<uint32_t>(stepF);
    const float* in = static_cast<const float*>(data);
    uint64_t position = 0;
    uint32_t fraction = 0;
    size_t n = 0;
    long long total = 0;
    for (;;) {
        float v = 0.0f;
        if (!silent) {
            if (channels == 1)
                v = in[position] * 32767.0f;
            else
                v = (in[position * 2 + 1] * 32767.0f + in[position * 2] * 32767.0f) * 0.5f;
        }
        area[n++] = CaptureDevice_ToSample(v);
        ++total;
        fraction += step;
        // Whole frames move into position and the remainder stays below 16384; frames in between
        // are skipped, not interpolated.
        position += fraction >> 14;
        fraction &= 0x3FFF;
        // Leaving before the flush check keeps n at 1 or more, so the final sink call never gets
        // an empty piece.
        if (position >= frames) break;
        if (n == areaSamples) {
            sink(area, n, user);
            n = 0;
        }
    }
    sink(area, n, user);
    return total;
}

void ALCdevice_capture::CaptureSamples(void* buffer, int samples) {
    if (!buffer || samples <= 0) return;
    m_ring.Read(buffer, static_cast<uint32_t>(samples) * 2);
}

void ALCdevice_capture::Sink(const int16_t* samples, size_t count, void* user) {
    static_cast<ALCdevice_capture*>(user)->m_ring.Write(samples, static_cast<uint32_t>(count * 2));
}

void ALCdevice_capture::DeliverPacket(const void* data, size_t dataBytes, uint32_t frames, bool silent) {
    // Null data must count as silence, because the converter reads through the pointer otherwise.
    const bool zeros = silent || !Recording() || !data;
    const long long n = Capture_ConvertPacket(data, dataBytes, frames, m_format, zeros, m_area,
                                              kCaptureAreaSamples, &ALCdevice_capture::Sink, this);
    if (n < 0)
        ALC_DebugConsole()->Output("Unhandled input format : %d channels, %d bits per sample\n",
                                   m_format.channels, m_format.bitsPerSample);
}

} // namespace kxal
