// The per-frame audio work, buffer sounds over script buffers, play queues
// that report each finished buffer, and recorders polled every frame.
#include "audio/engine/AudioInternal.h"

#include "audio/device/offline/OfflineAudioDevice.h"
#include "audio/ogg/OggStreaming.h"
#include "core/base/Timing.h"
#include "core/error/RuntimeError.h"
#include "data/buffer/BufferTable.h"
#include "data/containers/DsNative.h"
#include "world/async/AsyncEvents.h"

#include <algorithm>
#include <cstring>

using namespace kxal;

namespace {

constexpr int kTick_EventRecording = 73;
constexpr int kTick_EventPlayback = 74;

// Script-buffer blocks that buffer sounds play from. While any sound holds
// a block the buffer does not own it, so a resize or delete leaves it be;
// the last sound to go hands it back, or frees it when the buffer moved on.
struct TickSharedBlock {
    void* block;
    // Counts live buffer sounds and queued leftovers alike.
    int holders;
};

// Never destroyed: the audio exit handler frees the buffer sounds left at
// the end of a game, after the statics made since its registration are gone.
std::vector<TickSharedBlock>& Tick_SharedBlocks() {
    static auto* blocks = new std::vector<TickSharedBlock>();
    return *blocks;
}

// The first sound takes the block over from its buffer, and further sounds on the same block just
// raise the count. The list has to be searched before ownsBlock is tested, because the first hold
// has already cleared that flag and a second sound would be turned away. A null result means there
// is nothing to drop later.
void* Tick_HoldBlock(IBuffer* buffer) {
    if (!buffer->rawBlock) return nullptr;
    for (TickSharedBlock& held : Tick_SharedBlocks()) {
        if (held.block == buffer->rawBlock) {
            ++held.holders;
            return held.block;
        }
    }
    // Memory the buffer only wraps belongs to someone else.
    if (!buffer->ownsBlock) return nullptr;
    buffer->ownsBlock = false;
    Tick_SharedBlocks().push_back({buffer->rawBlock, 1});
    return buffer->rawBlock;
}

// Undoes one Tick_HoldBlock. With two sounds on a block, the first drop takes holders from 2 to 1
// and returns, and the second reaches 0 and settles who owns the memory. The buffer is looked up
// by id again because it may have been deleted or given another block in the meantime.
void Tick_DropBlock(void* block, int bufferId) {
    auto& blocks = Tick_SharedBlocks();
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].block != block) continue;
        if (--blocks[i].holders > 0) return;
        blocks.erase(blocks.begin() + std::ptrdiff_t(i));
        IBuffer* buffer = Buffer_Get(bufferId);
        if (buffer && buffer->rawBlock == block)
            buffer->ownsBlock = true;
        else
            ALC_FreeSampleMemory(block);
        return;
    }
}

// Mixer buffers of buffer sounds freed while a queue still held them: the
// mixer refuses to delete a queued buffer, so each waits here with the
// block it plays from until the queue lets it go.
struct TickQueuedLeftover {
    ALuint mixerBuffer;
    // Null when the sound held no block, as with memory its buffer only wraps.
    void* block;
    int bufferId;
};

std::vector<TickQueuedLeftover>& Tick_QueuedLeftovers() {
    static auto* leftovers = new std::vector<TickQueuedLeftover>();
    return *leftovers;
}

// A buffer just taken off a queue that no buffer sound owns any more: once
// the mixer lets it go, so does the block under it.
void Tick_ReleaseLeftover(ALuint mixerBuffer) {
    auto& leftovers = Tick_QueuedLeftovers();
    for (size_t i = 0; i < leftovers.size(); ++i) {
        if (leftovers[i].mixerBuffer != mixerBuffer) continue;
        alDeleteBuffers(1, &mixerBuffer);
        alGetError();
        // If the mixer still knows the buffer, the delete was refused. The entry then stays in the
        // list for a later attempt, since freeing the block now would pull the samples from under
        // the mixer.
        if (alIsBuffer(mixerBuffer)) return;
        // Copied because the erase below destroys the entry.
        const TickQueuedLeftover left = leftovers[i];
        leftovers.erase(leftovers.begin() + std::ptrdiff_t(i));
        if (left.block) Tick_DropBlock(left.block, left.bufferId);
        return;
    }
}

// Moves a gain along a straight line between two times; an endTime of 0, or one that is negative
// when read as signed, means no fade is running. From 1.0 to 0.0 between 2000000 and 4000000, the
// time 2500000 gives a ratio of 0.25 and a gain of 0.75. Once now is past the end, the gain is set
// exactly to the target and endTime to 0, so later calls leave it alone.
void Tick_Fade(float* gain, float startGain, float targetGain, uint64_t startTime, uint64_t* endTime,
               int64_t now) {
    if (*endTime == 0 || int64_t(*endTime) < 0) return;
    const uint64_t t = uint64_t(now);
    if (t > *endTime) {
        *gain = targetGain;
        *endTime = 0;
        return;
    }
    const uint64_t span = *endTime - startTime;
    // A fade without duration jumps to its target instead of dividing by zero.
    const double ratio = span == 0 ? 1.0 : double(int64_t(t - startTime)) / double(span);
    *gain = startGain + (targetGain - startGain) * float(ratio);
}

void Tick_PostPlayback(int queueId, int bufferId, bool shutdown) {
    // Tested before the map is built, so no map is created without an event to carry it.
    if (Audio_State().shuttingDown) return;
    const DsMapPair pairs[] = {{"queue_id", double(queueId), nullptr},
                               {"buffer_id", double(bufferId), nullptr},
                               {"queue_shutdown", shutdown ? 1.0 : 0.0, nullptr}};
    Async_QueueEvent(DS_CreateMapFromPairs(3, pairs), kTick_EventPlayback);
}

// The queue's own voice, when it still plays the queue.
CAudioVoice* Tick_QueueVoice(CSound* queue, int queueId) {
    // A voice can be given to another sound later, so the remembered pointer counts only while
    // soundId still names this queue. Otherwise it is forgotten, and Audio_QueueSound takes a
    // fresh voice.
    CAudioVoice* voice = queue->queueVoice;
    if (voice && voice->soundId == queueId) return voice;
    queue->queueVoice = nullptr;
    return nullptr;
}

// Renders the frames the clock says are due and does nothing unless Sound_OpenDevice switched to
// rendering by the clock. After a long gap between ticks the loop catches up in several blocks.
void Tick_RenderByClock() {
    AudioEngineState& s = Audio_State();
    if (!s.renderByClock) return;
    ALCdevice_offline* device = OfflineAudio_LastOutput();
    if (!device) return;
    // The time is in microseconds. At 44100 Hz, 1016000 gives 44100 for the whole second and 16000
    // * 44100 / 1000000 = 705 for the rest, so 44805 frames are due. Handling whole seconds apart
    // keeps the products small.
    const int64_t elapsed = Timing_Time() - s.renderStart;
    if (elapsed <= 0) return;
    // Frames due by now, from the start: rounding never drifts.
    const int64_t due = elapsed / 1000000 * device->frequency + elapsed % 1000000 * device->frequency / 1000000;
    int64_t missing = due - s.framesRendered;
    while (missing > 0) {
        // No block outlasts a stream's queued data (16 ms, as the streaming
        // threads' rounds): each is fed just before it is mixed.
        const int64_t round = std::max(1, device->frequency * kOggRoundMs / 1000);
        // At 44100 Hz a 16 ms round is 705 frames, so 1500 missing frames go out as blocks of 705,
        // 705 and 90.
        const int block = int(std::min(missing, round));
        OggStreaming_PumpRounds();
        device->Render(block);
        s.framesRendered += block;
        missing -= block;
    }
}

} // namespace

// Takes the finished buffers off the voice's source, frees the buffer sound or leftover behind
// each one and posts an event for it. Audio_Tick calls it for each queue, and Audio_FreePlayQueue
// calls it with shutdown set. A null voice is accepted, which covers queues that have nothing to
// play yet.
void Audio_ServiceQueue(CAudioVoice* voice, int queueId, bool shutdown) {
    if (!voice) return;
    const ALuint source = Audio_SourceOf(voice);
    if (!source) return;
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    AudioEngineState& s = Audio_State();
    for (ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source, 1, &buffer);
        // Nothing came off the queue, so the error is cleared and the loop gives up, whatever the
        // processed count said.
        if (buffer == 0) {
            alGetError();
            break;
        }
        int noted = -1;
        bool owned = false;
        for (size_t slot = 0; slot < s.bufferSounds.size(); ++slot) {
            CSound* sound = s.bufferSounds[slot].get();
            if (sound && sound->mixerBuffer == int32_t(buffer)) {
                // Read now, because Audio_FreeBufferSound destroys the sound two lines on.
                noted = sound->sourceBufferId;
                owned = true;
                // This has to follow the unqueue: the mixer would refuse to delete a buffer that
                // is still queued.
                Audio_FreeBufferSound(kAudioBufferSoundBase + int(slot));
                break;
            }
        }
        // The buffer sound was freed earlier, while its data was still waiting to be played.
        if (!owned) Tick_ReleaseLeftover(buffer);
        if (Audio_IsQueue(voice->soundId)) Tick_PostPlayback(queueId, noted, shutdown);
    }
}

// Runs once per frame. Groups, listener and streaming are brought up to date first, then fades,
// voices, emitters, recorders and queues. Fades and voice updates share the one tickTime read at
// the top, so they agree on the moment.
void Audio_Tick() {
    // Comes before the Audio_Off test, so output driven by the clock keeps advancing even when the
    // rest of the tick is skipped.
    Tick_RenderByClock();
    AudioEngineState& s = Audio_State();
    if (Audio_Off()) return;
    s.tickTime = Timing_Time();
    ALC_SetTickTime(s.tickTime);
    AudioGroup_Update();
    const CAudioListener* l = s.listener.get();
    if (l && alcGetCurrentContext()) {
        alListener3f(AL_POSITION, l->position[0], l->position[1], l->position[2]);
        // Asked after each call because alGetError keeps just one error; a single check at the end
        // could not tell which setting failed.
        if (const ALenum error = alGetError()) Audio_Log("Error setting listener position %d\n", error);
        alListener3f(AL_VELOCITY, l->velocity[0], l->velocity[1], l->velocity[2]);
        if (const ALenum error = alGetError()) Audio_Log("Error setting listener velocity %d\n", error);
        const float orientation[6] = {l->lookAt[0], l->lookAt[1], l->lookAt[2], l->up[0], l->up[1], l->up[2]};
        alListenerfv(AL_ORIENTATION, orientation);
        if (const ALenum error = alGetError()) Audio_Log("Error setting listener orientation %d\n", error);
    }
    Audio_CheckError("Audio_Tick Start");
    OggFront_Update();

    // Sound gains are moved before the voice loop, which multiplies them into the source gains of
    // this same tick.
    for (auto* table : {&s.sounds, &s.bufferSounds, &s.queues})
        for (auto& sound : *table)
            if (sound)
                Tick_Fade(&sound->gain, sound->fadeStartGain, sound->fadeTargetGain, sound->fadeStartTime,
                          &sound->fadeEndTime, s.tickTime);

    for (size_t i = 0; i < s.voices.size(); ++i) {
        CAudioVoice* v = s.voices[i].get();
        if (!v || !v->active) continue;
        // A voice with a countdown is on its way out and gets no fade or gain update. The count
        // goes up by one each tick: from 1 to 2, then to 3, where the voice is stopped, and on the
        // tick after that back to 0.
        if (v->stopCountdown != 0) {
            if (v->stopCountdown + 1 == 3) {
                v->stopCountdown = 3;
                Audio_StopVoice(v, true);
            } else if (v->stopCountdown + 1 > 3) {
                v->stopCountdown = 0;
            } else {
                ++v->stopCountdown;
            }
            continue;
        }
        Tick_Fade(&v->gain, v->fadeStartGain, v->fadeTargetGain, v->fadeStartTime, &v->fadeEndTime, s.tickTime);
        if (const ALuint source = Audio_SourceOf(v)) {
            const CSound* sound = Audio_GetSound(v->soundId);
            // The three gains multiply: a voice at 0.5, a sound at 0.8 and an emitter at 0.5 give
            // 0.2. A missing sound or emitter counts as 1.
            alSourcef(source, AL_GAIN,
                      v->gain * (sound ? sound->gain : 1.0f) * (v->emitter ? v->emitter->gain : 1.0f));
        }
    }

    for (auto& e : s.emitters) {
        if (!e || !e->active) continue;
        // A reference, so setting slot to null below empties the emitter's own entry.
        for (auto& slot : e->voices) {
            CAudioVoice* v = slot;
            if (!v) continue;
            const CSound* sound = v->active ? Audio_GetSound(v->soundId) : nullptr;
            // Starts as neither playing nor paused, so an inactive voice or one whose sound is
            // gone falls through to the release branch.
            ALint state = AL_INITIAL;
            if (sound && !sound->PlaysStreamed()) alGetSourcei(Audio_SourceOf(v), AL_SOURCE_STATE, &state);
            // A streamed sound keeps its place whatever its source reports, while other sounds
            // must be playing or paused. The remaining voices are cut loose from the emitter.
            if (sound && (sound->PlaysStreamed() || state == AL_PLAYING || state == AL_PAUSED)) {
                const ALuint source = Audio_SourceOf(v);
                alSource3f(source, AL_POSITION, e->position[0], e->position[1], e->position[2]);
                alSource3f(source, AL_VELOCITY, e->velocity[0], e->velocity[1], e->velocity[2]);
                if (alGetError() != AL_NO_ERROR) Audio_Log("Error updating emitter\n");
            } else {
                v->active = false;
                v->stopCountdown = 0;
                v->finished = false;
                v->emitter = nullptr;
                slot = nullptr;
            }
        }
    }

    for (size_t r = 0; r < s.recorders.size(); ++r) {
        AudioRecorder* recorder = s.recorders[r].get();
        if (!recorder || !recorder->recording) continue;
        ALint n = 0;
        alcGetIntegerv(recorder->device, ALC_CAPTURE_SAMPLES, 1, &n);
        // Waits for more than a tenth of a second of sound, which at 16000 Hz means more than 1600
        // samples. Smaller amounts stay in the capture device and are picked up on a later tick.
        if (!(float(n) / float(recorder->sampleRate) > 0.1f)) continue;
        // Each sample is mono and 16 bits wide, so n samples need n * 2 bytes.
        const int bufferId = Buffer_Create(n * 2, 3, 0);
        IBuffer* buffer = Buffer_Get(bufferId);
        if (!buffer || !buffer->data) continue;
        // Bounded by the buffer's real size, which counts bytes, while the capture call counts
        // samples.
        alcCaptureSamples(recorder->device, buffer->data, std::min(n, buffer->size / 2));
        buffer->usedSize = std::min(n * 2, buffer->size);
        const DsMapPair pairs[] = {{"buffer_id", double(bufferId), nullptr},
                                   {"channel_index", double(r), nullptr},
                                   {"data_len", double(n) * 2, nullptr}};
        Async_QueueEventWithBuffer(DS_CreateMapFromPairs(3, pairs), bufferId, kTick_EventRecording);
    }

    for (size_t q = 0; q < s.queues.size(); ++q) {
        if (!s.queues[q]) continue;
        const int id = kAudioQueueBase + int(q);
        // A queue without a voice passes null here, and the call returns at once.
        Audio_ServiceQueue(Audio_FindVoiceOfSound(id), id, false);
    }
    Audio_CheckError("Audio_Tick End");
}

// Makes a sound that plays from a region of a script buffer and returns its id, or -1. The checks
// come first, then a slot is taken and the mixer buffer filled. The hold on the block and the
// reference on the buffer are taken last, so the failure paths have only the slot and the mixer
// buffer to undo.
int Audio_CreateBufferSound(int bufferId, int format, int rate, int offset, int length, int channels) {
    if (format != 1 && format != 4) {
        Error_Report("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)");
        return -1;
    }
    IBuffer* buffer = Buffer_Get(bufferId);
    if (!buffer) {
        Audio_Log("audio_create_buffer_sound: Invalid buffer id: %d\n", bufferId);
        return -1;
    }
    if (buffer->usedSize <= 0) {
        Audio_Log("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", bufferId);
        return -1;
    }
    rate = std::clamp(rate, 1000, 48000);
    if (channels < 0 || channels > 2) {
        Error_Report("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d");
        return -1;
    }
    if (offset < 0) offset = 0;
    // Added in 64 bits, so a large offset and length cannot wrap around and pass the test.
    if (int64_t(offset) + length > buffer->usedSize) {
        Audio_Log("audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d",
                  offset, length);
        return -1;
    }
    // A length of 0 asks for all the data from the offset on.
    if (length == 0) length = buffer->usedSize - offset;
    AudioEngineState& s = Audio_State();
    // No slot below bufferSoundFree is empty, so the search can start there. The min covers a
    // table that SoundArray_Free has cleared while the mark still held an old, higher value.
    size_t slot = std::min(s.bufferSoundFree, s.bufferSounds.size());
    while (slot < s.bufferSounds.size() && s.bufferSounds[slot])
        ++slot;
    s.bufferSoundFree = slot;
    // The id space ends where the queues' begins.
    if (slot >= size_t(kAudioBufferSoundLimit)) {
        Audio_Log("audio_create_buffer_sound: too many buffer sounds (%d)\n", kAudioBufferSoundLimit);
        return -1;
    }
    // Grows by 16 slots at a time; the new ones are null and count as free.
    if (slot == s.bufferSounds.size()) s.bufferSounds.resize(s.bufferSounds.size() + 16);
    s.bufferSounds[slot] = std::make_unique<CSound>();
    CSound* sound = s.bufferSounds[slot].get();
    ALuint mixerBuffer = 0;
    alGenBuffers(1, &mixerBuffer);
    if (Audio_CheckError("Audio_CreateBufferSound(1)") != AL_NO_ERROR) {
        Audio_ReleaseSound(sound);
        s.bufferSounds[slot].reset();
        return -1;
    }
    sound->mixerBuffer = int32_t(mixerBuffer);
    // Format 1 holds 8-bit samples and 4 holds 16-bit ones. A channels value of 1 selects stereo,
    // while 0 and 2 both give mono.
    ALenum alFormat = format == 1 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    if (channels == 1) alFormat = format == 1 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
    alBufferData(mixerBuffer, alFormat, buffer->data + offset, length, rate);
    if (Audio_CheckError("Audio_CreateBufferSound(2)") != AL_NO_ERROR) {
        Audio_ReleaseSound(sound);
        s.bufferSounds[slot].reset();
        Audio_Log("audio_create_buffer_sound: can't create buffer from this data - please check the parameters");
        return -1;
    }
    sound->channels = channels == 1 ? 2 : 1;
    const int bytesPerSample = format == 1 ? 1 : 2;
    // 88200 bytes of 16-bit stereo are 88200 / (2 * 2) = 22050 samples, which is 1 second at 22050
    // Hz.
    sound->length = float(length / (sound->channels * bytesPerSample)) / float(rate);
    sound->sourceBufferId = bufferId;
    sound->heldBlock = Tick_HoldBlock(buffer);
    // Given back in Audio_FreeBufferSound.
    ++buffer->referenceCount;
    return kAudioBufferSoundBase + int(slot);
}

// Returns 1 when a sound was freed and 0 for an id without one. Voices playing it are stopped
// first, because the mixer would not delete a buffer still attached to a source. The block is
// dropped at once if the mixer buffer is gone, and otherwise handed to the leftovers.
int Audio_FreeBufferSound(int id) {
    AudioEngineState& s = Audio_State();
    const int64_t slot = int64_t(id) - kAudioBufferSoundBase;
    if (slot < 0 || slot >= int64_t(s.bufferSounds.size()) || !s.bufferSounds[size_t(slot)]) return 0;
    for (auto& v : s.voices)
        if (v && v->soundId == id) Audio_StopVoice(v.get(), true);
    CSound* sound = s.bufferSounds[size_t(slot)].get();
    // The script buffer may already have been deleted, and then there is no count to lower.
    if (IBuffer* buffer = Buffer_Get(sound->sourceBufferId)) {
        if (--buffer->referenceCount < 0) Audio_Log("Decrementing buffer ref count to less than zero\n");
    }
    // Saved because Audio_ReleaseSound overwrites the field with -1.
    const int32_t mixerBuffer = sound->mixerBuffer;
    Audio_ReleaseSound(sound);
    // A mixer buffer still queued somewhere keeps its samples alive until
    // its queue has played it.
    const bool gone = mixerBuffer <= 0 || !alIsBuffer(ALuint(mixerBuffer));
    if (!gone)
        Tick_QueuedLeftovers().push_back({ALuint(mixerBuffer), sound->heldBlock, sound->sourceBufferId});
    else if (sound->heldBlock)
        Tick_DropBlock(sound->heldBlock, sound->sourceBufferId);
    s.bufferSounds[size_t(slot)].reset();
    // Keeps the mark at or below the lowest free slot: freeing slot 3 while it stands at 7 moves
    // it to 3.
    s.bufferSoundFree = std::min(s.bufferSoundFree, size_t(slot));
    return 1;
}

// Sets up a queue record in the first free slot and returns its id, or -1. The record just keeps
// the format, the rate held within 1000 to 48000, and the channel setting, which Audio_QueueSound
// applies to each piece of data. No voice is taken until the first piece arrives.
int Audio_CreatePlayQueue(int format, int rate, int channels) {
    if (channels < 0 || channels > 2) {
        Error_Report("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d");
        return -1;
    }
    if (rate < 1000) rate = 1000;
    if (format != 1 && format != 4) {
        Error_Report("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)");
        return -1;
    }
    AudioEngineState& s = Audio_State();
    size_t slot = 0;
    while (slot < s.queues.size() && s.queues[slot])
        ++slot;
    // The id space holds 100000 queues.
    if (slot >= 100000) return -1;
    if (slot == s.queues.size()) s.queues.emplace_back();
    s.queues[slot] = std::make_unique<CSound>();
    CSound* queue = s.queues[slot].get();
    // A queue has no mixer buffer of its own; each queued piece brings one.
    queue->mixerBuffer = -1;
    queue->channels = 1;
    queue->length = 0;
    queue->sampleRate = std::min(rate, 48000);
    queue->queueFormat = format;
    queue->queueChannels = channels;
    queue->isQueue = true;
    const int id = kAudioQueueBase + int(slot);
    Audio_Log("create queue %d\n", id);
    return id;
}

// Wraps a region of a script buffer as a buffer sound and appends it to the queue's source. The
// first call takes a voice and later calls reuse it while it still belongs to the queue. The
// result is the voice id, or -1. The buffer sound is freed by Audio_ServiceQueue once it has
// played.
int Audio_QueueSound(int queueId, int bufferId, int offset, int length) {
    AudioEngineState& s = Audio_State();
    if (Audio_Off()) return -1;
    const int64_t slot = int64_t(queueId) - kAudioQueueBase;
    CSound* queue = slot >= 0 && slot < int64_t(s.queues.size()) ? s.queues[size_t(slot)].get() : nullptr;
    if (!queue) {
        Audio_Log("audio_queue_buffer_sound : Invalid queue id: %d\n", queueId);
        return -1;
    }
    const int soundId = Audio_CreateBufferSound(bufferId, queue->queueFormat, queue->sampleRate, offset, length,
                                                queue->queueChannels);
    CSound* sound = Audio_GetSound(soundId);
    if (!sound) {
        Audio_Log("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", soundId);
        return -1;
    }
    CAudioVoice* voice = Tick_QueueVoice(queue, queueId);
    if (!voice) {
        voice = Audio_AllocVoice(queueId, 10.0f);
        if (!voice) {
            // No voice to queue on: the sound would never be reported.
            Audio_FreeBufferSound(soundId);
            return -1;
        }
        // A new id for each newly taken voice, so ids handed out for its earlier use no longer
        // match.
        voice->voiceId = Audio_NextVoiceId();
        voice->soundId = queueId;
        voice->gain = 1.0f;
        voice->fadeEndTime = 0;
        voice->listenerMask = s.defaultListenerMask;
        voice->looping = false;
        voice->priority = 10.0f;
        const ALuint source = Audio_SourceOf(voice);
        alSourcef(source, AL_MAX_DISTANCE, 100000.0f);
        alSourcef(source, AL_GAIN, queue->gain);
        alSourcef(source, AL_PITCH, queue->pitch);
        // Relative to the listener and placed at its origin, so the queue sounds the same wherever
        // the listener goes.
        alSourcei(source, AL_SOURCE_RELATIVE, 1);
        alSource3f(source, AL_POSITION, 0, 0, 0);
        alSource3f(source, AL_VELOCITY, 0, 0, 0);
        alSourcei(source, AL_DISTANCE_MODEL, 0);
        queue->queueVoice = voice;
    }
    if (sound->mixerBuffer > 0) {
        const ALuint source = Audio_SourceOf(voice);
        const ALuint buffer = ALuint(sound->mixerBuffer);
        alSourceQueueBuffers(source, 1, &buffer);
        if (alGetError() != AL_NO_ERROR) Audio_Log("audio_queue_buffer_sound : OpenAL Error queueing buffer\n");
        // Looping has to stay off: a looping source does not mark its buffers as processed, and
        // Audio_ServiceQueue would find nothing to report.
        alSourcei(source, AL_LOOPING, 0);
    }
    if (alGetError() != AL_NO_ERROR) Audio_Log("audio_queue_buffer_sound : OpenAL Error playing queued sound\n");
    return voice->voiceId;
}

// Returns 1 when a queue was freed and 0 for an unknown id. Stopping the source marks all its
// queued buffers as processed, so the service call after it takes each one off and reports it with
// the shutdown flag. The voice is stopped last, because that call still needs its source and sound
// id.
int Audio_FreePlayQueue(int queueId) {
    AudioEngineState& s = Audio_State();
    const int64_t slot = int64_t(queueId) - kAudioQueueBase;
    if (slot < 0 || slot >= int64_t(s.queues.size()) || !s.queues[size_t(slot)]) return 0;
    CSound* queue = s.queues[size_t(slot)].get();
    if (CAudioVoice* voice = Tick_QueueVoice(queue, queueId)) {
        alSourceStop(Audio_SourceOf(voice));
        Audio_ServiceQueue(voice, queueId, true);
        Audio_StopVoice(voice, true);
    }
    Audio_ReleaseSound(queue);
    s.queues[size_t(slot)].reset();
    return 1;
}

// Refreshes the list of capture devices as well as counting it. Audio_GetRecorderInfo and
// Audio_StartRecording index that stored list, so their device numbers refer to the latest call
// here and find nothing before the first one.
int Audio_GetRecorderCount() {
    AudioEngineState& s = Audio_State();
    s.captureDevices.clear();
    const char* names = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    // The names follow one another, each ending in a zero byte, and an empty name closes the list.
    while (names && *names) {
        s.captureDevices.emplace_back(names);
        names += std::strlen(names) + 1;
    }
    return int(s.captureDevices.size());
}

int Audio_GetRecorderInfo(int device) {
    const AudioEngineState& s = Audio_State();
    const int count = int(s.captureDevices.size());
    if (device >= 0 && device < count) {
        // These values describe what Audio_StartRecording opens: format 4 is 16-bit samples, taken
        // at 16000 Hz in mono.
        const DsMapPair pairs[] = {{"name", 0, s.captureDevices[size_t(device)].c_str()},
                                   {"index", double(device), nullptr},
                                   {"data_format", 4, nullptr},
                                   {"sample_rate", 16000, nullptr},
                                   {"channels", 0, nullptr}};
        return DS_CreateMapFromPairs(5, pairs);
    }
    if (device == count)
        Audio_Log("audio_get_recorder_info: device %d no longer attached\n", device);
    else
        Audio_Log("audio_get_recorder_info: device %d not available\n", device);
    return -1;
}

// Returns the recorder's slot, or -1. The slot can differ from the device number and is the value
// Audio_StopRecording expects and recording events carry as channel_index.
int Audio_StartRecording(int device) {
    AudioEngineState& s = Audio_State();
    const int count = int(s.captureDevices.size());
    if (device < 0 || device > count) {
        Audio_Log("audio_start_recording: device %d out of range\n", device);
        return -1;
    }
    if (device == count) {
        Audio_Log("audio_start_recording: device %d not available\n", device);
        return -1;
    }
    const std::string& name = s.captureDevices[size_t(device)];
    // Matched by name, since a device's number may change when the list is refreshed.
    AudioRecorder* recorder = nullptr;
    for (auto& r : s.recorders)
        if (r && r->deviceName == name) recorder = r.get();
    if (recorder && recorder->recording) {
        Audio_Log("audio_start_recording: device %d already recording\n", device);
        return -1;
    }
    if (!recorder) {
        size_t slot = 0;
        while (slot < s.recorders.size() && s.recorders[slot])
            ++slot;
        if (slot == s.recorders.size()) s.recorders.emplace_back();
        // The capture buffer holds 32000 samples, or 2 seconds at 16000 Hz, which leaves room for
        // slow frames between the reads in Audio_Tick.
        ALCdevice* capture = alcCaptureOpenDevice(name.c_str(), 16000, AL_FORMAT_MONO16, 32000);
        Audio_CheckError("alcCaptureOpenDevice");
        if (!capture) {
            s.recorders[slot].reset();
            Audio_Log("audio_start_recording : Unable to open recording device '%s'\n", name.c_str());
            return -1;
        }
        s.recorders[slot] = std::make_unique<AudioRecorder>();
        recorder = s.recorders[slot].get();
        recorder->device = capture;
        recorder->sampleRate = 16000;
        recorder->format = AL_FORMAT_MONO16;
        recorder->deviceName = name;
    }
    alcCaptureStart(recorder->device);
    Audio_CheckError("alcCaptureStart");
    recorder->recording = true;
    for (size_t r = 0; r < s.recorders.size(); ++r)
        if (s.recorders[r].get() == recorder) return int(r);
    Audio_Log("audio_start_recording: error finding recording device\n");
    return -1;
}

// Closes the device and empties the slot, which a later start may reuse. Samples not yet collected
// by Audio_Tick are lost. Returns 0, or -1 when the id names no running recorder.
int Audio_StopRecording(int recorderId) {
    AudioEngineState& s = Audio_State();
    AudioRecorder* recorder = recorderId >= 0 && size_t(recorderId) < s.recorders.size()
                                  ? s.recorders[size_t(recorderId)].get()
                                  : nullptr;
    if (!recorder || !recorder->recording) {
        Audio_Log("audio_stop_recording : recorder %d is not currently recording\n", recorderId);
        return -1;
    }
    alcCaptureStop(recorder->device);
    alcCaptureCloseDevice(recorder->device);
    s.recorders[size_t(recorderId)].reset();
    return 0;
}
