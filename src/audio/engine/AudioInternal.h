#pragma once
// The engine's records and shared state, for the engine's files and tests.

#include "audio/engine/AudioEngine.h"
#include "audio/mixer/AL.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kxal {

struct CSound {
    std::string fileName;
    float gain = 1.0f;
    float pitch = 1.0f;
    const uint8_t* data = nullptr; // AUDO entry: u32 length, then the bytes
    uint32_t dataLength = 0;       // the entry's checked byte count
    int32_t sourceBufferId = -1;
    int32_t audioIndex = 0;
    int32_t mixerBuffer = -1;
    float fadeStartGain = 0.0f;
    float fadeTargetGain = 0.0f;
    uint64_t fadeStartTime = 0;
    uint64_t fadeEndTime = 0;
    bool streamed = false;
    bool compressed = false;
    bool decompressOnLoad = false;
    bool destroyed = false;
    const uint8_t* compressedBytes = nullptr;
    int32_t compressedLength = 0;
    std::string resolvedPath;
    float length = 0.0f;
    int32_t sampleRate = 0;
    int32_t channels = 1;
    uint64_t totalSamples = 0;
    float startPosition = 0.0f;
    int32_t group = 0;
    int32_t queueFormat = 0;
    int32_t queueChannels = 0;
    CAudioVoice* queueVoice = nullptr;
    bool isQueue = false;
    // Buffer sounds: the script buffer's block the samples lie in, shared
    // with the buffer so a resize or delete never frees it under the mixer.
    void* heldBlock = nullptr;

    bool PlaysStreamed() const { return streamed || compressed; }
};

struct CAudioVoice {
    bool looping = false;
    bool active = false;
    int32_t stopCountdown = 0;
    bool streamed = false;
    bool finished = false;
    int32_t sourceIndex = -1;
    int32_t voiceId = 0;
    int32_t soundId = -1;
    float priority = 1.0f;
    float pitch = 1.0f;
    float gain = 1.0f;
    int32_t syncGroup = -1;
    int32_t listenerMask = 1;
    float fadeStartGain = 0.0f;
    float fadeTargetGain = 0.0f;
    uint64_t fadeStartTime = 0;
    uint64_t fadeEndTime = 0;
    CAudioEmitter* emitter = nullptr;
};

struct CAudioEmitter {
    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    bool active = false; // made active by Audio_EmitterCreate
    float falloffReference = 100.0f;
    float falloffMaximum = 100000.0f;
    float falloffFactor = 1.0f;
    float gain = 1.0f;
    float pitch = 1.0f;
    int32_t listenerMask = 1;
    std::vector<CAudioVoice*> voices;

    void AddVoice(CAudioVoice* voice);
    void RemoveVoice(CAudioVoice* voice);
    void Reset();
};

struct CAudioListener {
    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float lookAt[3] = {0, 0, 1};
    float up[3] = {0, 1, 0};
    float gain = 1.0f;
};

// The load thread of one audio group, shared by the group's record so the
// record stays copyable; made at the first load and reused.
struct AudioGroupLoader;

enum AudioGroupState : int32_t { kGroupUnloaded = 0, kGroupLoading = 1, kGroupLoaded = 2, kGroupUnloading = 3 };

struct CAudioGroup {
    int32_t state = kGroupUnloaded;
    int32_t id = 0;
    int32_t soundCount = 0;
    int32_t listed = 0;
    int32_t prepared = 0;  // written by the load thread; read after it is joined
    uint8_t* file = nullptr; // the group file while loading or loaded
    size_t fileSize = 0;
    std::string name;
    std::shared_ptr<AudioGroupLoader> loader;
    std::vector<CSound*> sounds;
};

struct AudioRecorder {
    int32_t sampleRate = 16000;
    int32_t format = AL_FORMAT_MONO16;
    std::string deviceName;
    bool recording = false;
    ALCdevice* device = nullptr;
};

struct AudioEngineState {
    bool noAudio = false;
    bool enabled = false;
    bool initialised = false;
    bool ownsDevice = false;
    // Process exit: records go without posting events no one will read.
    bool shuttingDown = false;
    std::vector<std::unique_ptr<CSound>> sounds;
    std::vector<std::string> soundNames;
    std::vector<bool> soundNamePresent;
    std::vector<std::unique_ptr<CSound>> bufferSounds;
    // No buffer sound slot below this one is free: a new one searches from here.
    size_t bufferSoundFree = 0;
    std::vector<std::unique_ptr<CSound>> queues;
    std::vector<std::unique_ptr<CSound>> streams;
    std::vector<CAudioGroup> groups;
    std::vector<ALuint> sources;
    int voiceLimit = 0;
    std::vector<std::unique_ptr<CAudioVoice>> voices;
    int32_t nextVoiceId = kAudioVoiceBase + 1;
    int32_t defaultListenerMask = 1;
    std::vector<std::unique_ptr<CAudioEmitter>> emitters;
    std::unique_ptr<CAudioListener> listener;
    int falloffModel = 0;
    std::vector<std::unique_ptr<AudioRecorder>> recorders;
    std::vector<std::string> captureDevices;
    int64_t tickTime = 0;
    // The offline output of RUNNER_AUDIO_WAV: frames rendered so far and
    // the clock they were counted from.
    bool renderByClock = false;
    int64_t renderStart = 0;
    int64_t framesRendered = 0;
};

AudioEngineState& Audio_State();
// Disabled by "-noaudio" or by the data file's option.
inline bool Audio_Off() {
    const AudioEngineState& s = Audio_State();
    return s.noAudio || !s.enabled;
}
ALuint Audio_SourceOf(const CAudioVoice* voice);
// The next voice id; wraps back to one above the voice base before the
// counter could leave the voice space.
int32_t Audio_NextVoiceId();
// Whether a sound's group can play: group 0, or a group in state loaded.
bool AudioGroup_IsLoaded(int group);
// Joins every group's load thread and frees the group files (before the
// sound tables go).
void AudioGroup_FreeAll();
// Takes a group file's contents (a memory-manager block, freed on
// refusal): checks it, binds the group's sounds and starts the load
// thread. name is the file's name for the messages.
bool AudioGroup_AttachFile(int group, uint8_t* bytes, size_t size, const char* name);
// Whether group g's load thread is still preparing its sounds.
bool AudioGroup_LoadThreadRunning(int group);
// While set on a thread, Audio_Log appends there instead of writing to the
// console (a load thread's lines reach the console from the main thread).
void Audio_SetThreadLog(std::string* capture);
// The mixer value of a falloff model, or -1 for an unknown one (no message).
int Audio_FalloffToMixer(int model);
// Releases a record's mixer buffer and the buffer block it holds.
void Audio_ReleaseSound(CSound* sound);
// The voice table and emitters forgotten (pool re-size, shutdown).
void Audio_DestroyVoices();

// Makes count mixer sources: the voice limit and the streaming channels.
void Audio_CreateSources(int count);
// Turns one sound's data into a playable form (group g's preparation).
void CSound_Prepare(CSound* sound, int group);

// Console of the engine's messages (the debug console).
void Audio_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Streaming front (the streaming channels): plays, stops and updates the
// voices whose sounds play through the streaming channels.
void OggFront_CreateChannels(int sources, int threads);
void OggFront_Shutdown();
// -1 when the sound cannot be played; else the channel index.
int OggFront_Play(CSound* sound, CAudioVoice* voice, bool looping, float startPosition, int listenerMask,
                  int syncGroup);
void OggFront_Stop(CAudioVoice* voice);
void OggFront_Pause(CAudioVoice* voice);
void OggFront_Resume(CAudioVoice* voice);
void OggFront_Seek(CAudioVoice* voice, float seconds);
void OggFront_Update();
// A streamed voice's position in seconds from its channel (0 without one).
float OggFront_TrackPosition(CAudioVoice* voice, CSound* sound);
// Reads a streamed or compressed sound's header (length, rate, channels,
// total samples); false when it cannot.
bool OggFront_ReadStreamInfo(CSound* sound);

} // namespace kxal
