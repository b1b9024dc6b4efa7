// Voices: allocation over the fixed source pool, the three ways to play,
// starting, stopping (soft and immediate), pause and resume, gain, pitch,
// fades, track positions, listener masks and re-sizing the pool.
#include "audio/engine/AudioInternal.h"

#include "core/base/Timing.h"
#include "data/file/LoadSave.h"

#include <algorithm>

namespace kxal {

// Maps a voice to its mixer source through an index into the source pool. The result is 0 for a
// null voice or an index outside the pool, so callers test for 0 before they touch the mixer. The
// bounds test also covers the moment in Audio_SetChannelNum when the sources are gone but the
// voices still exist.
ALuint Audio_SourceOf(const CAudioVoice* voice) {
    const AudioEngineState& s = Audio_State();
    if (!voice || voice->sourceIndex < 0 || size_t(voice->sourceIndex) >= s.sources.size()) return 0;
    return s.sources[size_t(voice->sourceIndex)];
}

// Emitters and queues hold raw pointers to voices that the pool owns. Both are cleared first,
// because clearing the pool frees the voices and would leave those pointers dangling.
void Audio_DestroyVoices() {
    AudioEngineState& s = Audio_State();
    for (auto& voice : s.voices)
        if (voice && voice->emitter) voice->emitter->RemoveVoice(voice.get());
    for (auto& queue : s.queues)
        if (queue) queue->queueVoice = nullptr;
    s.voices.clear();
}

} // namespace kxal

using namespace kxal;

namespace {

// A voice without a source reports AL_INITIAL, which Audio_AllocVoice reads as free and
// Voice_IsPlaying as not playing.
ALint Voice_State(const CAudioVoice* voice) {
    const ALuint source = Audio_SourceOf(voice);
    ALint state = AL_INITIAL;
    if (source) alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

ALint Voice_Queued(const CAudioVoice* voice) {
    const ALuint source = Audio_SourceOf(voice);
    ALint queued = 0;
    if (source) alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    return queued;
}

float Voice_EmitterGain(const CAudioVoice* voice) {
    return voice->emitter ? voice->emitter->gain : 1.0f;
}

// A paused voice still counts as playing. For a streamed sound the active flag alone decides,
// whatever state the source is in.
bool Voice_IsPlaying(const CAudioVoice* voice) {
    if (!voice->active) return false;
    const CSound* sound = Audio_GetSound(voice->soundId);
    if (!sound) return false;
    if (sound->PlaysStreamed()) return true;
    const ALint state = Voice_State(voice);
    return state == AL_PLAYING || state == AL_PAUSED;
}

bool Voice_IsPaused(const CAudioVoice* voice) {
    return voice->active && Voice_State(voice) == AL_PAUSED;
}

// Matches idle and stopping voices too, unlike Audio_FindVoice, so the caller has to check the
// state itself.
CAudioVoice* Voice_ById(int voiceId) {
    for (auto& v : Audio_State().voices)
        if (v && v->voiceId == voiceId) return v.get();
    return nullptr;
}

// Turns a duration in milliseconds into an absolute end time in microseconds: 250 ms gives now +
// 250000. Widening to 64 bits before the multiplication matters, since 3000000 ms times 1000 no
// longer fits a 32-bit int.
uint64_t Voice_FadeEnd(int milliseconds) {
    const int64_t end = Timing_Time() + int64_t(milliseconds) * 1000;
    // An end time of 0 means that no fade is running, so a computed end at or below zero becomes 1
    // instead.
    return end > 0 ? uint64_t(end) : 1;
}

void Voice_Pause(CAudioVoice* voice) {
    if (!voice->active) return;
    if (voice->streamed) {
        OggFront_Pause(voice);
        return;
    }
    if (Voice_State(voice) != AL_PLAYING) return;
    alSourcePause(Audio_SourceOf(voice));
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) Audio_Log("Error pausing sound %d error code %d\n", voice->soundId, error);
}

void Voice_Resume(CAudioVoice* voice) {
    if (!voice->active) return;
    if (voice->streamed) {
        OggFront_Resume(voice);
        return;
    }
    // Only a paused source may go on. alSourcePlay on a stopped one would start it again from the
    // beginning.
    if (Voice_State(voice) != AL_PAUSED) return;
    // This call names no source, so the voice's own mask has to be set right before the play, as
    // in Audio_StartVoice.
    alSetListenerMask(ALuint(voice->listenerMask));
    alSourcePlay(Audio_SourceOf(voice));
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) Audio_Log("Error resuming sound %d error code %d\n", voice->soundId, error);
}

// What every play does to its voice before the mixer parameters.
void Voice_Setup(CAudioVoice* voice, int soundId, float priority, bool looping) {
    // Each play takes a new id, so an id kept from an earlier play no longer matches once the
    // voice is reused.
    voice->voiceId = Audio_NextVoiceId();
    voice->soundId = soundId;
    voice->gain = 1.0f;
    // Drops a fade left over from the sound that used this voice before.
    voice->fadeEndTime = 0;
    voice->priority = priority;
    voice->looping = looping;
}

// The format needs exactly one integer conversion, which receives the error code. alGetError also
// clears the error, so a call made before the setup keeps older errors from being blamed on the
// steps that follow.
void Voice_LogError(const char* format) {
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) Audio_Log(format, error);
}

void Voice_LogErrorPlain(const char* text) {
    if (alGetError() != AL_NO_ERROR) Audio_Log("%s", text);
}

} // namespace

// Looks for a voice in order of cost: the queue's own voice, then a free or ended one, then a new
// one while the pool is below its limit, and last a less important one that is cut off. Null means
// that audio is missing or that nothing may be displaced.
CAudioVoice* Audio_AllocVoice(int soundId, float priority) {
    AudioEngineState& s = Audio_State();
    if (s.noAudio) return nullptr;
    const CSound* wanted = Audio_GetSound(soundId);
    const bool streaming = wanted && wanted->PlaysStreamed();
    // A queue goes back to the voice that already carries its id, since its buffers sit on that
    // voice's source.
    if (Audio_IsQueue(soundId))
        if (CAudioVoice* own = Audio_FindVoiceOfSound(soundId)) return own;
    const size_t n = s.voices.size();
    for (size_t i = 0; i < n; ++i) {
        CAudioVoice* v = s.voices[i].get();
        // Buffers still waiting on a queue's source keep the voice reserved, even when it is not
        // active.
        if (Audio_IsQueue(v->soundId) && Voice_Queued(v) > 0) continue;
        if (!v->active) return v;
        if (!v->streamed) {
            const ALint state = Voice_State(v);
            // The sound has run out by itself. A paused source is neither stopped nor initial, so
            // it keeps its voice.
            if (state == AL_STOPPED || state == AL_INITIAL) {
                // Releasing first takes the voice off its old emitter and queue before the next
                // sound moves in.
                Audio_VoiceRelease(v);
                return v;
            }
        } else if (v->finished && v->stopCountdown == 0 && streaming) {
            // An ended streamed voice is handed on only to another streamed sound, and must leave
            // its old emitter before that.
            if (v->emitter) v->emitter->RemoveVoice(v);
            return v;
        }
    }
    // The pool fills on demand. The new voice's index equals its position in the list, so each
    // voice has a source of its own: with 5 voices present, the next one takes source 5.
    if (int(n) < s.voiceLimit) {
        auto voice = std::make_unique<CAudioVoice>();
        voice->sourceIndex = int32_t(n);
        voice->listenerMask = s.defaultListenerMask;
        s.voices.push_back(std::move(voice));
        return s.voices.back().get();
    }
    CAudioVoice* victim = nullptr;
    for (size_t i = 0; i < n; ++i) {
        CAudioVoice* v = s.voices[i].get();
        // A streamed voice is given up only for another streamed sound.
        if (v->streamed && !streaming) continue;
        // Picks the lowest priority strictly below the requested one, and the first voice on a
        // tie. With voices at 5, 3 and 3, a request at 4 takes the first 3, while a request at 3
        // finds none and fails.
        if (v->priority < priority && (!victim || v->priority < victim->priority)) victim = v;
    }
    if (!victim) return nullptr;
    // The stop must be immediate, because the caller sets up the same source next; a soft stop
    // would leave the voice active.
    Audio_StopVoice(victim, true);
    return victim;
}

// Expects a voice from Audio_AllocVoice whose id, mask and mixer parameters are already set.
// Queues, streamed sounds and sounds with a mixer buffer each start their own way; a sound that
// fits none of them does not start. The voice becomes active only after a successful start, and
// otherwise leaves its emitter.
bool Audio_StartVoice(CSound* sound, CAudioVoice* voice) {
    AudioEngineState& s = Audio_State();
    if (s.noAudio || !sound || !voice) return false;
    bool started = false;
    const ALuint source = Audio_SourceOf(voice);
    // A queue's buffers are attached to the source beforehand, so playing it is enough.
    if (sound->isQueue) {
        alSourcePlay(source);
        started = true;
    } else if (sound->PlaysStreamed()) {
        // The bundle path is looked up on the first play and then kept on the sound. If the file
        // is not in the bundle the path stays empty, and the next play looks again.
        if (sound->streamed && sound->resolvedPath.empty()) {
            char path[4096];
            if (LoadSave_GetBundlePath(path, sizeof(path), sound->fileName.c_str()) >= 0 &&
                LoadSave_BundleFileExists(sound->fileName.c_str()))
                sound->resolvedPath = path;
        }
        started = OggFront_Play(sound, voice, voice->looping, sound->startPosition, voice->listenerMask, -1) != -1;
    } else if (sound->mixerBuffer > 0) {
        alSourcei(source, AL_BUFFER, sound->mixerBuffer);
        alBufferName(ALuint(sound->mixerBuffer), sound->fileName.c_str());
        Voice_LogErrorPlain("Error setting sample buffer\n");
        alSourcei(source, AL_LOOPING, voice->looping ? 1 : 0);
        alSetListenerMask(ALuint(voice->listenerMask));
        alSourcePlay(source);
        // The mixer starts a played source from its beginning, so the
        // start offset goes in once it plays.
        if (sound->startPosition > 0.0f) {
            alSourcef(source, AL_SEC_OFFSET, sound->startPosition);
            Audio_CheckError("set track position offset failed");
        }
        started = true;
    }
    if (started) {
        // Clears the mark that an immediate stop may have left on a reused voice.
        voice->finished = false;
        voice->streamed = sound->PlaysStreamed();
        voice->active = true;
    } else if (voice->emitter) {
        voice->emitter->RemoveVoice(voice);
    }
    return started;
}

// An immediate stop silences the source now; a soft stop mutes the voice and marks it as stopping,
// but leaves it active.
void Audio_StopVoice(CAudioVoice* voice, bool immediate) {
    if (Audio_State().noAudio || !voice) return;
    // A queue's voice may be inactive and still hold buffers, so it passes this test and can be
    // stopped.
    if (!voice->active && !Audio_IsQueue(voice->soundId)) return;
    if (immediate) {
        voice->finished = true;
        // Streamed voices end here through OggFront_Stop, without the Audio_VoiceRelease call that
        // the others get below.
        if (voice->streamed) {
            OggFront_Stop(voice);
            return;
        }
        alSourceStop(Audio_SourceOf(voice));
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR) Audio_Log("Error stopping sound %d error code %d\n", voice->soundId, error);
        Audio_VoiceRelease(voice);
        return;
    }
    // A second soft stop changes nothing.
    if (voice->stopCountdown != 0) return;
    voice->stopCountdown = 1;
    voice->gain = 0.0f;
    // The very low priority makes a stopping voice the first choice when Audio_AllocVoice needs a
    // victim.
    voice->priority = -1e9f;
    if (const ALuint source = Audio_SourceOf(voice)) alSourcef(source, AL_GAIN, 0.0f);
}

// Makes a voice idle again. The order matters at the end: the queue is serviced while its buffers
// are still on the source, because setting AL_BUFFER to 0 empties the source's buffer queue.
void Audio_VoiceRelease(CAudioVoice* voice) {
    if (!voice) return;
    voice->active = false;
    voice->stopCountdown = 0;
    voice->finished = false;
    if (voice->emitter) voice->emitter->RemoveVoice(voice);
    Audio_ServiceQueue(voice, voice->soundId, true);
    if (const ALuint source = Audio_SourceOf(voice)) alSourcei(source, AL_BUFFER, 0);
}

// Stopping voices are left out, so a voice id counts as gone for callers as soon as a soft stop
// begins.
CAudioVoice* Audio_FindVoice(int voiceId) {
    for (auto& v : Audio_State().voices)
        if (v && v->active && v->stopCountdown == 0 && v->voiceId == voiceId) return v.get();
    return nullptr;
}

// Does not ask for an active voice, so a queue finds its voice again while nothing is playing.
CAudioVoice* Audio_FindVoiceOfSound(int soundId) {
    for (auto& v : Audio_State().voices)
        if (v && v->stopCountdown == 0 && v->soundId == soundId) return v.get();
    return nullptr;
}

// Plays without a position in the world. Returns the voice id, 0 for an unknown sound, or -1 when
// audio is off, the group is not loaded or no voice can be had.
int Audio_PlaySimpleSound(int soundId, float priority, int loop) {
    AudioEngineState& s = Audio_State();
    if (Audio_Off()) return -1;
    CSound* sound = Audio_GetSound(soundId);
    if (!sound) {
        Audio_Log("Error: no sound exists for soundid %d\n", soundId);
        return 0;
    }
    if (!AudioGroup_IsLoaded(sound->group)) {
        Audio_Log("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId), sound->group);
        return -1;
    }
    CAudioVoice* voice = Audio_AllocVoice(soundId, priority);
    if (!voice) return -1;
    // Audio_AllocVoice may return the voice a queue is already playing on; setting it up again
    // would give the running playback a new id.
    if (sound->isQueue && Voice_State(voice) == AL_PLAYING) return -1;
    Voice_LogError("Error before playing sample %d\n");
    Voice_Setup(voice, soundId, priority, loop >= 1);
    voice->listenerMask = s.defaultListenerMask;
    const ALuint source = Audio_SourceOf(voice);
    // A relative source at position zero sits on the listener, so moving the listener does not
    // change how it sounds.
    alSourcei(source, AL_SOURCE_RELATIVE, 1);
    alSourcef(source, AL_MAX_DISTANCE, 100000.0f);
    alSourcef(source, AL_GAIN, sound->gain);
    alSourcef(source, AL_PITCH, sound->pitch);
    alSource3f(source, AL_POSITION, 0, 0, 0);
    alSource3f(source, AL_VELOCITY, 0, 0, 0);
    Audio_StartVoice(sound, voice);
    Voice_LogError("Error playing simple sound %d\n");
    return voice->voiceId;
}

// Plays at a fixed point with its own falloff and no emitter. Returns the voice id, 0 for an
// unknown sound or unloaded group, or -1 when audio is off or no voice can be had.
int Audio_PlaySoundAt(int soundId, float x, float y, float z, float reference, float maximum, float factor,
                      int loop, float priority) {
    AudioEngineState& s = Audio_State();
    if (Audio_Off()) return -1;
    CSound* sound = Audio_GetSound(soundId);
    if (!sound) {
        Audio_Log("Error: no sound exists for soundid %d\n", soundId);
        return 0;
    }
    if (!AudioGroup_IsLoaded(sound->group)) {
        Audio_Log("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId), sound->group);
        return 0;
    }
    CAudioVoice* voice = Audio_AllocVoice(soundId, priority);
    if (!voice) return -1;
    Voice_LogErrorPlain("Error prior to playing sample\n");
    Voice_Setup(voice, soundId, priority, loop > 0);
    voice->listenerMask = s.defaultListenerMask;
    const ALuint source = Audio_SourceOf(voice);
    alSourcei(source, AL_SOURCE_RELATIVE, 0);
    alSourcef(source, AL_GAIN, sound->gain);
    alSourcef(source, AL_PITCH, sound->pitch);
    Voice_LogErrorPlain("Error setting sample buffer\n");
    alSourcef(source, AL_MAX_DISTANCE, maximum);
    alSourcei(source, AL_DISTANCE_MODEL, Audio_GetFalloffModel());
    Voice_LogErrorPlain("Error playing sample\n");
    alSourcef(source, AL_REFERENCE_DISTANCE, reference);
    alSourcef(source, AL_ROLLOFF_FACTOR, factor);
    alSource3f(source, AL_POSITION, x, y, z);
    alSource3f(source, AL_VELOCITY, 0, 0, 0);
    Voice_LogErrorPlain("Error updating sample position\n");
    Audio_StartVoice(sound, voice);
    return voice->voiceId;
}

// Plays on an emitter, which supplies falloff, position, velocity and factors for gain and pitch.
// A bad or inactive emitter gives -1, an unknown sound or unloaded group 0.
int Audio_PlaySound(int emitterId, int soundId, int loop, float priority) {
    AudioEngineState& s = Audio_State();
    if (Audio_Off()) return -1;
    if (emitterId < 0 || size_t(emitterId) >= s.emitters.size()) return -1;
    CAudioEmitter* emitter = s.emitters[size_t(emitterId)].get();
    if (!emitter || !emitter->active) {
        Audio_Log("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", emitterId);
        return -1;
    }
    Voice_LogError("Error prior to playing sample 2 %d\n");
    CSound* sound = Audio_GetSound(soundId);
    if (!sound) {
        Audio_Log("Error: no sound exists for soundid %d\n", soundId);
        return 0;
    }
    if (!AudioGroup_IsLoaded(sound->group)) {
        Audio_Log("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId), sound->group);
        return 0;
    }
    CAudioVoice* voice = Audio_AllocVoice(soundId, priority);
    if (!voice) return -1;
    Voice_LogError("Error prior to playing sample %d\n");
    Voice_Setup(voice, soundId, priority, loop > 0);
    // Done before the start, since Audio_StartVoice takes the voice off its emitter again if the
    // start fails.
    emitter->AddVoice(voice);
    const ALuint source = Audio_SourceOf(voice);
    alSourcei(source, AL_SOURCE_RELATIVE, 0);
    alSourcef(source, AL_MAX_DISTANCE, emitter->falloffMaximum);
    alSourcei(source, AL_DISTANCE_MODEL, Audio_GetFalloffModel());
    alSourcef(source, AL_REFERENCE_DISTANCE, emitter->falloffReference);
    alSourcef(source, AL_ROLLOFF_FACTOR, emitter->falloffFactor);
    // The voice's own gain is left out because Voice_Setup has just set it to 1. A sound at 0.5 on
    // an emitter at 0.8 starts at 0.4.
    alSourcef(source, AL_GAIN, sound->gain * emitter->gain);
    alSourcef(source, AL_PITCH, sound->pitch * emitter->pitch);
    alSource3f(source, AL_POSITION, emitter->position[0], emitter->position[1], emitter->position[2]);
    alSource3f(source, AL_VELOCITY, emitter->velocity[0], emitter->velocity[1], emitter->velocity[2]);
    Audio_StartVoice(sound, voice);
    Voice_LogError("Error playing sample %d\n");
    return voice->voiceId;
}

// Ids from kAudioVoiceBase up name one playing voice, lower ones a sound and so every voice
// playing it. The other calls that take such an id split it the same way.
void Audio_StopSound(int id) {
    if (Audio_Off()) return;
    if (id >= kAudioVoiceBase) {
        if (CAudioVoice* voice = Audio_FindVoice(id)) Audio_StopVoice(voice, false);
        return;
    }
    for (auto& v : Audio_State().voices)
        if (v->soundId == id && !v->finished) Audio_StopVoice(v.get(), false);
}

void Audio_PauseSound(int id) {
    if (Audio_Off()) return;
    if (id >= kAudioVoiceBase) {
        if (CAudioVoice* voice = Audio_FindVoice(id)) Voice_Pause(voice);
        return;
    }
    for (auto& v : Audio_State().voices)
        if (v->active && v->soundId == id) Voice_Pause(v.get());
}

void Audio_ResumeSound(int id) {
    if (Audio_Off()) return;
    if (id >= kAudioVoiceBase) {
        if (CAudioVoice* voice = Audio_FindVoice(id)) Voice_Resume(voice);
        return;
    }
    for (auto& v : Audio_State().voices)
        if (v->active && v->soundId == id) Voice_Resume(v.get());
}

// For a sound id, one voice that is playing or paused is enough; voices in a soft stop do not
// count.
bool Audio_IsPlaying(int id) {
    if (Audio_Off()) return false;
    if (id >= kAudioVoiceBase) {
        const CAudioVoice* voice = Voice_ById(id);
        return voice && voice->stopCountdown == 0 && Voice_IsPlaying(voice);
    }
    for (auto& v : Audio_State().voices)
        if (v->soundId == id && v->stopCountdown == 0 && Voice_IsPlaying(v.get())) return true;
    return false;
}

bool Audio_IsPaused(int id) {
    if (Audio_Off()) return false;
    if (id >= kAudioVoiceBase) {
        const CAudioVoice* voice = Audio_FindVoice(id);
        return voice && Voice_IsPaused(voice);
    }
    for (auto& v : Audio_State().voices)
        if (v->soundId == id && Voice_IsPaused(v.get())) return true;
    return false;
}

void Audio_StopAll(bool immediate) {
    if (Audio_State().noAudio) return;
    for (auto& v : Audio_State().voices)
        Audio_StopVoice(v.get(), immediate);
}

void Audio_PauseAll() {
    if (Audio_Off()) return;
    for (auto& v : Audio_State().voices)
        Voice_Pause(v.get());
}

// Nothing records who paused a voice, so this also wakes voices that were paused one by one.
void Audio_ResumeAll() {
    if (Audio_Off()) return;
    for (auto& v : Audio_State().voices)
        Voice_Resume(v.get());
}

// With a duration this only records the fade, and the source keeps its gain for now; a duration of
// 0 applies the gain at once. A null voice is accepted, so Audio_SoundGain can pass on a failed
// lookup.
void Audio_VoiceSetGain(CAudioVoice* voice, float gain, int milliseconds) {
    if (!voice || Audio_Off()) return;
    if (!(gain >= 0.0f)) gain = 0.0f; // NaN too: the mixer refuses it on every update
    if (milliseconds != 0) {
        voice->fadeStartGain = voice->gain;
        voice->fadeTargetGain = gain;
        voice->fadeStartTime = uint64_t(Timing_Time());
        voice->fadeEndTime = Voice_FadeEnd(milliseconds);
        return;
    }
    // An unchanged gain is skipped only when no fade runs. Otherwise the call must go on, since it
    // also cancels the fade.
    if (gain == voice->gain && voice->fadeEndTime == 0) return;
    voice->gain = gain;
    voice->fadeEndTime = 0;
    const ALuint source = Audio_SourceOf(voice);
    // A stopping voice has been muted, and writing a gain to its source would make it audible
    // again.
    if (voice->active && voice->stopCountdown == 0 && source) {
        const CSound* sound = Audio_GetSound(voice->soundId);
        // The source gets the product of sound, voice and emitter gain, for example 0.5 * 0.8 *
        // 0.5 = 0.2.
        alSourcef(source, AL_GAIN, (sound ? sound->gain : 1.0f) * gain * Voice_EmitterGain(voice));
    }
}

void Audio_SoundGain(int id, float gain, int milliseconds) {
    if (Audio_Off()) return;
    if (!(gain >= 0.0f)) gain = 0.0f; // NaN too: the mixer refuses it on every update
    if (id >= kAudioVoiceBase) {
        Audio_VoiceSetGain(Audio_FindVoice(id), gain, milliseconds);
        return;
    }
    CSound* sound = Audio_GetSound(id);
    if (!sound) return;
    if (milliseconds != 0) {
        // This fade belongs to the sound, apart from any fade on its voices; the two have separate
        // fields.
        sound->fadeStartGain = sound->gain;
        sound->fadeTargetGain = gain;
        sound->fadeStartTime = uint64_t(Timing_Time());
        sound->fadeEndTime = Voice_FadeEnd(milliseconds);
        return;
    }
    if (gain == sound->gain && sound->fadeEndTime == 0) return;
    sound->gain = gain;
    sound->fadeEndTime = 0;
    // Each voice keeps its own gain and emitter factor, so the new sound gain is multiplied into
    // every playing voice separately.
    for (auto& v : Audio_State().voices) {
        const ALuint source = Audio_SourceOf(v.get());
        if (v->soundId == id && v->active && v->stopCountdown == 0 && source)
            alSourcef(source, AL_GAIN, v->gain * gain * Voice_EmitterGain(v.get()));
    }
}

void Audio_SoundPitch(int id, float pitch) {
    if (Audio_Off()) return;
    // The lower bound is about 1/256, so the range spans eight octaves down and eight up.
    pitch = std::clamp(pitch, 0.0039f, 256.0f);
    // NaN fails both comparisons in the clamp and comes through unchanged. It is also the only
    // value unequal to itself, which this test uses.
    if (!(pitch == pitch)) pitch = 1.0f;
    if (id < kAudioVoiceBase) {
        CSound* sound = Audio_GetSound(id);
        if (!sound) return;
        sound->pitch = pitch;
        for (auto& v : Audio_State().voices) {
            const ALuint source = Audio_SourceOf(v.get());
            if (v->soundId == id && v->active && v->stopCountdown == 0 && source)
                alSourcef(source, AL_PITCH, pitch * (v->emitter ? v->emitter->pitch : 1.0f));
        }
        return;
    }
    CAudioVoice* voice = Audio_FindVoice(id);
    if (!voice) return;
    voice->pitch = pitch;
    if (const ALuint source = Audio_SourceOf(voice)) alSourcef(source, AL_PITCH, pitch);
}

float Audio_SoundGetGain(int id) {
    if (Audio_Off()) return 0.0f;
    if (id >= kAudioVoiceBase) {
        const CAudioVoice* voice = Audio_FindVoice(id);
        return voice ? voice->gain : 0.0f;
    }
    const CSound* sound = Audio_GetSound(id);
    return sound ? sound->gain : 0.0f;
}

float Audio_SoundGetPitch(int id) {
    if (Audio_Off()) return 1.0f;
    if (id >= kAudioVoiceBase) {
        const CAudioVoice* voice = Audio_FindVoice(id);
        return voice ? voice->pitch : 1.0f;
    }
    const CSound* sound = Audio_GetSound(id);
    return sound ? sound->pitch : 1.0f;
}

// A voice or queue id gives the live position. A plain sound id gives the stored offset where its
// next play will start, and an unknown id gives 0.
float Audio_GetTrackPos(int id) {
    if (Audio_Off()) return 0.0f;
    CAudioVoice* voice = nullptr;
    if (id >= kAudioVoiceBase) {
        voice = Audio_FindVoice(id);
    } else if (Audio_IsQueue(id)) {
        voice = Audio_FindVoiceOfSound(id);
    } else if (id >= 0) {
        const CSound* sound = Audio_GetSound(id);
        return sound ? sound->startPosition : 0.0f;
    }
    if (!voice) return 0.0f;
    const CSound* sound = Audio_GetSound(voice->soundId);
    if (!sound) return 0.0f;
    if (!sound->PlaysStreamed()) {
        float seconds = 0.0f;
        alGetSourcef(Audio_SourceOf(voice), AL_SEC_OFFSET, &seconds);
        return seconds;
    }
    return OggFront_TrackPosition(voice, const_cast<CSound*>(sound));
}

// For a sound id this sets where later plays begin and leaves running voices alone; for a voice id
// it moves the playback itself.
void Audio_SetTrackPosition(int id, float seconds) {
    if (Audio_Off()) return;
    if (!(seconds >= 0.0f)) seconds = 0.0f; // NaN as a negative position
    if (id < kAudioVoiceBase) {
        if (Audio_IsQueue(id)) {
            Audio_Log("Error: audio_sound_set_track_position not supported on sound queues.\n");
            return;
        }
        if (id < 0) return;
        CSound* sound = Audio_GetSound(id);
        if (!sound) return;
        // A position at or past the end is ignored and the old one stays: for a 10 second sound
        // 9.5 is taken, 10 is not.
        if (seconds >= 0.0f && seconds < Audio_SoundLength(id)) sound->startPosition = seconds;
        return;
    }
    CAudioVoice* voice = Audio_FindVoice(id);
    if (!voice) return;
    if (voice->streamed) {
        OggFront_Seek(voice, seconds);
        return;
    }
    if (Voice_IsPlaying(voice)) {
        alSourcef(Audio_SourceOf(voice), AL_SEC_OFFSET, seconds);
        Audio_CheckError("Set track position failed");
    }
}

int Audio_GetListenerMask() {
    return Audio_State().defaultListenerMask;
}

// Affects later plays that copy the default; voices already playing keep the mask they have.
void Audio_SetListenerMask(int mask) {
    Audio_State().defaultListenerMask = mask;
}

int Audio_SoundGetListenerMask(int voiceId) {
    const CAudioVoice* voice = Audio_FindVoice(voiceId);
    return voice ? voice->listenerMask : 1;
}

// The mask is stored as well as sent to the source, because Voice_Resume sets it again from the
// voice.
void Audio_SoundSetListenerMask(int voiceId, int mask) {
    CAudioVoice* voice = Audio_FindVoice(voiceId);
    if (!voice) return;
    voice->listenerMask = mask;
    if (const ALuint source = Audio_SourceOf(voice)) alSourceListenerMask(source, ALuint(mask));
}

int Audio_EmitterGetListenerMask(int emitterId) {
    const AudioEngineState& s = Audio_State();
    if (emitterId < 0 || size_t(emitterId) >= s.emitters.size() || !s.emitters[size_t(emitterId)]) return 1;
    return s.emitters[size_t(emitterId)]->listenerMask;
}

// Only stores the mask on the emitter; no source is touched here.
void Audio_EmitterSetListenerMask(int emitterId, int mask) {
    AudioEngineState& s = Audio_State();
    if (emitterId < 0 || size_t(emitterId) >= s.emitters.size() || !s.emitters[size_t(emitterId)]) return;
    s.emitters[size_t(emitterId)]->listenerMask = mask;
}

// Re-sizing rebuilds the whole pool, so every sound stops and all voice ids become invalid. An
// unchanged size returns early and leaves playback alone.
void Audio_SetChannelNum(int count) {
    AudioEngineState& s = Audio_State();
    if (Audio_Off()) return;
    // Far more sources than any device mixes would only cost memory.
    count = std::clamp(count, 2, 4096);
    count += count % 4;
    if (size_t(count) == s.sources.size()) return;
    Audio_Log("Audio setting channel count to %d\n", count);
    // Comes first because stopping and releasing a voice still makes mixer calls on its source.
    Audio_StopAll(true);
    // The stream side is shut down before the sources it may be playing on are deleted.
    OggFront_Shutdown();
    for (ALuint source : s.sources)
        alSourcei(source, AL_BUFFER, 0);
    if (!s.sources.empty()) alDeleteSources(ALsizei(s.sources.size()), s.sources.data());
    // Discards errors from the teardown so that later checks do not report them.
    alGetError();
    s.sources.clear();
    // The old voices hold indices into the deleted pool, so they go before new sources are
    // created.
    Audio_DestroyVoices();
    Audio_CreateSources(count);
}

// Counts sources, not voices; the voice list may be shorter because it grows on demand.
int Audio_GetChannelNum() {
    return int(Audio_State().sources.size());
}
