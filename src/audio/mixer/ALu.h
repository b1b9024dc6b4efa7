#pragma once
// The mixing core: turns the current context's playing sources into one
// output block for a device and then advances them by it; prepares each
// device's speaker panning.

#include "audio/mixer/ALInternal.h"

#include <cstdint>

namespace kxal {

enum MixerChannel {
    FRONT_LEFT = 0,
    FRONT_RIGHT = 1,
    FRONT_CENTER = 2,
    LFE = 3,
    BACK_LEFT = 4,
    BACK_RIGHT = 5,
    BACK_CENTER = 6,
    SIDE_LEFT = 7,
    SIDE_RIGHT = 8,
};

// A mixed value as a 16-bit sample: scaled by 32768, clamped to the 16-bit
// range, truncated toward zero (NaN is silence).
inline int16_t ALu_ToSample16(float v) {
    float s = v * 32768.0f;
    if (s > 32767.0f)
        s = 32767.0f;
    else if (s < -32768.0f)
        s = -32768.0f;
    else if (!(s == s))
        s = 0.0f;
    return static_cast<int16_t>(s);
}

// One block in the device's sample format; no current context leaves the
// output untouched. Holds the library lock for its whole run.
void ALu_Mix(ALCdevice_struct* device, void* output, int frames);
// Moves every playing source on by the block just mixed.
void ALu_Advance(ALCdevice_struct* device, int frames);
MixParams ALu_CalcSourceParams(const MixerSource* source, const ALCcontext* context,
                               const ALCdevice_struct* device, float gain);
void ALu_InitPanning(ALCdevice_struct* device);

using ALu_Resampler = int (*)(float* out, int frames, const MixerBuffer* buffer, const MixerSource* source,
                              const ALCdevice_struct* device);
int ALu_ResampleMono8(float*, int, const MixerBuffer*, const MixerSource*, const ALCdevice_struct*);
int ALu_ResampleMono16(float*, int, const MixerBuffer*, const MixerSource*, const ALCdevice_struct*);
int ALu_ResampleMonoFloat(float*, int, const MixerBuffer*, const MixerSource*, const ALCdevice_struct*);
int ALu_ResampleStereo8(float*, int, const MixerBuffer*, const MixerSource*, const ALCdevice_struct*);
int ALu_ResampleStereo16(float*, int, const MixerBuffer*, const MixerSource*, const ALCdevice_struct*);
int ALu_ResampleStereoFloat(float*, int, const MixerBuffer*, const MixerSource*, const ALCdevice_struct*);
// Indexed by channels x 5 + bytes per sample; null where no format mixes.
extern const ALu_Resampler ALu_ResamplerTable[15];

// The fixed-point step per output frame: whole frames are 16384.
int ALu_Step(const MixerSource* source, const MixerBuffer* buffer, const ALCdevice_struct* device);

void ALu_MixChannels(int sourceChannels, const float* input, int outputChannels, float* output,
                     float* currentGains, const float* targetGains, int rampLength, int count);
float ALu_StereoRouting(int outputChannels, int sourceChannel, int outputChannel);
float ALu_LUTPosToAngle(int position);

// The click guards' fade: its length in frames at the device's rate, and the
// gain of frame k (0-based) of a rising fade of that length, strictly between
// 0 and 1 and eased at both ends (a falling fade reads it backwards).
int ALu_FadeFrames(const ALCdevice_struct* device);
float ALu_FadeGain(int k, int length);
// Called under the library lock just before an audible playing source stops
// or pauses: renders its next frames, fading out, into the source's tail,
// which the next blocks add to the mix. A source not yet mixed since its
// start, silent or not heard on the device leaves no tail.
void ALu_KeepTail(MixerSource* source, const ALCcontext* context);

// A ring of speakers: virtual channel and angle (radians), n entries.
struct ALu_SpeakerRing {
    int count = 0;
    int channel[kMixerVirtualChannels] = {};
    float angle[kMixerVirtualChannels] = {};
};
// Applies a "name=angle, ..." layout to the ring and sorts it by angle.
void ALu_SetSpeakerLayout(const char* key, const char* layout, ALu_SpeakerRing& ring);

} // namespace kxal
