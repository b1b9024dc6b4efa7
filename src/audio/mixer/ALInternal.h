#pragma once
// The library's records and shared state, for the interface files and the
// mixing core only.

#include "audio/mixer/AL.h"
#include "audio/mixer/ALCdevice.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#include "audio/mixer/LockOrder.h"
#include <string>
#include <vector>

struct tagIConsole;

namespace kxal {

struct MixerSource;

struct MixerBuffer {
    MixerBuffer* next = nullptr;
    MixerBuffer* prev = nullptr;
    MixerBuffer* queueNext = nullptr;
    MixerBuffer* queuePrev = nullptr;
    const void* data = nullptr;
    uint32_t size = 0;
    ALenum format = 0;
    int32_t frequency = 0;
    int32_t frameSize = 0;
    uint32_t frameCount = 0;
    uint32_t flags = 0; // bit 0: owns data
    ALuint id = 0;
    std::string label = "test";
    // The source whose queue holds this buffer, and how many sources hold it
    // as their current buffer: a held buffer is never freed or refilled.
    MixerSource* queuedIn = nullptr;
    int currentHolds = 0;
};

struct MixerListener {
    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float up[3] = {0, 1, 0};
    float at[3] = {0, 0, -1};
    float gain = 1.0f;
};

struct MixParams {
    float gains[kMixerVirtualChannels] = {};
    float pitchFactor = 1.0f;
};

struct MixerSource {
    MixerSource* next = nullptr;
    MixerSource* prev = nullptr;
    MixerBuffer* queueHead = nullptr;
    MixerBuffer* queueTail = nullptr;
    int32_t buffersQueued = 0;
    int32_t buffersProcessed = 0;
    uint32_t listenerMask = 1;
    ALuint id = 0;
    ALint state = AL_INITIAL;
    bool justStarted = false;
    bool direct = false;
    MixParams current;
    int64_t playTime = 0;
    int32_t firstBlockFrames = 0;
    float pitch = 1.0f;
    float appliedGain = 1.0f;
    float gain = 1.0f;
    float coneOuterGain = 0.0f;
    float minGain = 0.0f;
    float maxGain = 1.0f;
    float coneInnerAngle = 360.0f;
    float coneOuterAngle = 360.0f;
    float referenceDistance = 1.0f;
    float maxDistance = 3.402823466e+38f;
    float rolloffFactor = 1.0f;
    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float direction[3] = {0, 0, 0};
    bool relative = false;
    bool looping = false;
    ALenum distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    uint32_t playFrames = 0;
    uint32_t playFraction = 0;
    float dopplerFactor = 1.0f;
    MixerBuffer* currentBuffer = nullptr;
    ALint sourceType = AL_UNDETERMINED;
    float blockPitchFactor = 1.0f;
    bool deleted = false; // on the free list
    MixerSource* nextFree = nullptr;
    // Click guards. A start part-way through a sound fades in over its first
    // frames; a stop or pause while audible leaves a short faded tail, mixed
    // into the next blocks while the source itself is already stopped.
    bool fadeInRequested = false;
    int32_t fadeInLeft = 0;
    std::vector<float> tail; // frames x tailChannels
    int32_t tailChannels = 0;
    int32_t tailFrames = 0;
    int32_t tailRead = 0;
};

struct ALCcontext {
    ALenum distanceModel = 0;
    MixerListener listener;
    float dopplerFactor = 1.0f;
    float dopplerVelocity = 1.0f;
    float speedOfSound = 343.3f;
    uint32_t listenerMask = 1;
    MixerSource* sourceHead = nullptr;
    MixerSource* sourceTail = nullptr;
    ALuint nextSourceId = 1;
    MixerSource* freeSources = nullptr;
    MixerBuffer* bufferHead = nullptr;
    MixerBuffer* bufferTail = nullptr;
    ALuint nextBufferId = 1;
    ALCdevice_struct* device = nullptr;
    // Id lookups (index = id); sources stay in theirs for life.
    std::vector<MixerSource*> sourcesById;
    std::vector<MixerBuffer*> buffersById;
};

// "ALC": one re-entrant lock for the library. Every interface operation and
// each mixed block hold it, and so does switching or destroying the current
// context, so a device thread never mixes a context being torn down.
AudioRankedRecursiveMutex& ALC_Lock();
using ALC_LockGuard = std::lock_guard<AudioRankedRecursiveMutex>;

// Only read or written under ALC_Lock, except for the unlocked peek of
// alcGetCurrentContext.
ALCcontext* ALC_Current();

void AL_SetError(ALenum code);

// Where the library's messages go: the debug console, and the release
// console for the one message shown in every build. Tests redirect both.
tagIConsole* ALC_DebugConsole();
tagIConsole* ALC_ReleaseConsole();
void ALC_SetConsoles(tagIConsole* debug, tagIConsole* release);

// The source or buffer with that id in the context, or null; deleted
// sources are not found.
MixerSource* ALC_FindSource(ALCcontext* context, ALuint id);
MixerBuffer* ALC_FindBuffer(ALCcontext* context, ALuint id);

// Changes a source's current buffer, keeping the buffers' hold counts.
void ALC_SetCurrentBuffer(MixerSource* source, MixerBuffer* buffer);

// The next start of the source fades in, as a start part-way through a
// sound does: for streams whose buffers begin mid-sound (a seek, a refill
// after running dry). Unknown ids do nothing.
void ALC_FadeInNextStart(ALuint id);

} // namespace kxal
