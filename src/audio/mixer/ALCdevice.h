#pragma once
// ALCdevice_struct: where mixed sound leaves the library or recorded sound
// enters it. One abstract class with the fourteen device operations; the
// back ends (null, SDL, offline) derive from it and the library reaches
// them only through these operations and the back-end table below.

#include "audio/mixer/AL.h"

#include "core/base/Thread.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kxal {

constexpr int kMixerVirtualChannels = 9;
constexpr int kPanningPositions = 512;

class ALCdevice_struct {
public:
    ALCdevice_struct() = default;
    virtual ~ALCdevice_struct() = default;
    ALCdevice_struct(const ALCdevice_struct&) = delete;
    ALCdevice_struct& operator=(const ALCdevice_struct&) = delete;

    virtual void OpenPlayback(const char* /*name*/) {}
    virtual void StopDevice() {}
    virtual void StartDevice() {}
    virtual void StartMixerThread() {}
    virtual void StopMixerThread() {}
    virtual void Reserved1() {}
    virtual void Reserved2() {}
    virtual void OpenCapture(int /*frequency*/, int /*samples*/) {}
    virtual void CloseCapture() {}
    virtual void StartCapture() {}
    virtual void StopCapture() {}
    virtual void CaptureSamples(void* /*buffer*/, int /*samples*/) {}
    virtual int AvailableSamples() { return 0; }

    ALenum format = AL_FORMAT_STEREO16;
    int frequency = 48000;
    int updateSize = 1600;
    int numUpdates = 1;
    uint32_t listenerMask = 1;
    int outputChannels = 2;
    int outputOrder[kMixerVirtualChannels] = {};
    float panningTable[kPanningPositions][kMixerVirtualChannels] = {};
    CThread thread;

protected:
    // A mixing thread or callback that stops for good says so once.
    void ReportOutputEnded(const char* why);

private:
    std::atomic<bool> m_endReported{false};
};

// Mixes one block into output and advances the sources by it, holding the
// library lock across both: what every output back end calls per block.
void ALCdevice_MixBlock(ALCdevice_struct* device, void* output, int frames);

// The output that keeps time with the clock and discards the samples; used
// when no sound device can be opened.
class ALCdevice_null final : public ALCdevice_struct {
public:
    ALCdevice_null() = default;
    ~ALCdevice_null() override;
    void StartMixerThread() override;
    void StopMixerThread() override;

private:
    static int ThreadMain(CThread* thread);
    void* m_block = nullptr;
};

// Which back end alcOpenDevice and the capture calls use. The SDL one is the
// default; tests and headless runs install the offline one.
struct ALCbackend {
    const char* name;
    // A new, unopened output device (alcOpenDevice runs its steps).
    ALCdevice_struct* (*createOutput)(void* user);
    // Names of the capture endpoints, in the order openCapture indexes them.
    std::vector<std::string> (*listCapture)(void* user);
    // An opened capture device for the endpoint at index, or null.
    ALCdevice_struct* (*openCapture)(int index, const char* name, void* user);
    void* user;
};
void ALC_SetBackend(const ALCbackend* backend);
const ALCbackend& ALC_Backend();
const ALCbackend& ALC_SdlBackend();

// The mixer format of a device sample layout: float by channel count, then
// 16 and 8 bits; a non-float layout of another depth mixes as float stereo.
ALenum ALC_FormatFromSampleSpec(bool isFloat, int bitsPerSample, int channels);

// Capture endpoint listing and opening through the back end, with the name
// area of 1024 bytes (names one after another, ended by an empty name).
const char* ALC_EnumerateCaptureDevices();
ALCdevice_struct* ALC_OpenCaptureDevice(const char* name);

} // namespace kxal
