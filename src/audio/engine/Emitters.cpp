// Emitters (voices that play in space together), the single listener and
// the falloff model with its mapping to the mixer's distance models.
#include "audio/engine/AudioInternal.h"

#include "data/containers/DsNative.h"

namespace kxal {

// The voice takes the emitter's listener mask in place of its own. The list holds plain pointers
// and reuses the first slot that is empty or whose voice is inactive. The displaced voice is not
// told, so its emitter pointer may still name this emitter; RemoveVoice and Reset allow for that.
void CAudioEmitter::AddVoice(CAudioVoice* voice) {
    voice->emitter = this;
    voice->listenerMask = listenerMask;
    for (auto& slot : voices) {
        if (!slot || !slot->active) {
            slot = voice;
            return;
        }
    }
    voices.push_back(voice);
}

// Slots are nulled, not erased, so the list keeps its length and a loop over it stays valid if a
// voice leaves on the way.
void CAudioEmitter::RemoveVoice(CAudioVoice* voice) {
    for (auto& slot : voices) {
        if (slot == voice) {
            voice->emitter = nullptr;
            slot = nullptr;
        }
    }
    // A voice whose slot was already handed on still leaves the emitter.
    if (voice->emitter == this) voice->emitter = nullptr;
}

// Only voices that still point here are detached, since a listed voice may have moved to another
// emitter. The assignment also clears active, so Audio_EmitterCreate sets the flag after calling
// this.
void CAudioEmitter::Reset() {
    for (CAudioVoice* voice : voices)
        if (voice && voice->emitter == this) voice->emitter = nullptr;
    *this = CAudioEmitter{};
    // The assignment put the mask back to 1, so the engine's default has to be applied after it.
    listenerMask = Audio_State().defaultListenerMask;
}

// The model number is the table index, so the order of the entries matters: 3 gives
// AL_LINEAR_DISTANCE, 7 gives -1. AL_NONE is 0 and a valid answer, which is why callers test for a
// negative value.
int Audio_FalloffToMixer(int model) {
    static constexpr int kEmitter_MixerModels[] = {AL_NONE,
                                                   AL_INVERSE_DISTANCE,
                                                   AL_INVERSE_DISTANCE_CLAMPED,
                                                   AL_LINEAR_DISTANCE,
                                                   AL_LINEAR_DISTANCE_CLAMPED,
                                                   AL_EXPONENT_DISTANCE,
                                                   AL_EXPONENT_DISTANCE_CLAMPED};
    return model >= 0 && model <= 6 ? kEmitter_MixerModels[model] : -1;
}

} // namespace kxal

using namespace kxal;

namespace {

// Null for an id out of range or a slot never filled. A freed emitter is still returned, because
// its record stays; whoever cares must look at active.
CAudioEmitter* Emitter_Get(int id) {
    AudioEngineState& s = Audio_State();
    if (id < 0 || size_t(id) >= s.emitters.size()) return nullptr;
    return s.emitters[size_t(id)].get();
}

// A voice with a stop countdown running does not count as live, nor does one without a mixer
// source.
bool Emitter_VoiceLive(const CAudioVoice* voice) {
    return voice && voice->active && voice->stopCountdown == 0 && Audio_SourceOf(voice) != 0;
}

} // namespace

// Ids are slot indices, so a freed id is handed out again, lowest first. When all slots are in use
// the table grows by 8: with 8 active emitters the new one gets id 8, and slots 9 to 15 stay null
// until a later call fills them.
int Audio_EmitterCreate() {
    AudioEngineState& s = Audio_State();
    if (Audio_Off()) return -1;
    for (size_t i = 0; i < s.emitters.size(); ++i) {
        if (!s.emitters[i]) s.emitters[i] = std::make_unique<CAudioEmitter>();
        CAudioEmitter* e = s.emitters[i].get();
        if (!e->active) {
            e->Reset();
            e->active = true;
            return int(i);
        }
    }
    const size_t n = s.emitters.size();
    s.emitters.resize(n + 8);
    s.emitters[n] = std::make_unique<CAudioEmitter>();
    s.emitters[n]->Reset();
    s.emitters[n]->active = true;
    return int(n);
}

// The record is kept and only marked inactive, so emitter pointers held by voices stay valid. Its
// voice list stays too, until Reset clears it when the slot is reused.
void Audio_EmitterFree(int id) {
    if (Audio_Off()) return;
    CAudioEmitter* e = Emitter_Get(id);
    if (!e) return;
    for (CAudioVoice* voice : e->voices)
        if (Emitter_VoiceLive(voice)) Audio_StopSound(voice->voiceId);
    e->active = false;
}

bool Audio_EmitterExists(int id) {
    if (Audio_State().noAudio) return false;
    const CAudioEmitter* e = Emitter_Get(id);
    return e && e->active;
}

// Only the record changes here; no mixer call is made, unlike in the falloff and pitch setters.
// The same goes for the velocity.
void Audio_EmitterSetPosition(int id, float x, float y, float z) {
    if (Audio_Off()) return;
    if (CAudioEmitter* e = Emitter_Get(id)) {
        e->position[0] = x;
        e->position[1] = y;
        e->position[2] = z;
    }
}

void Audio_EmitterSetVelocity(int id, float x, float y, float z) {
    if (Audio_Off()) return;
    if (CAudioEmitter* e = Emitter_Get(id)) {
        e->velocity[0] = x;
        e->velocity[1] = y;
        e->velocity[2] = z;
    }
}

// The values are stored and also sent at once to the sources of voices that are playing now.
void Audio_EmitterFalloff(int id, float reference, float maximum, float factor) {
    if (Audio_Off()) return;
    CAudioEmitter* e = Emitter_Get(id);
    if (!e) return;
    e->falloffReference = reference;
    e->falloffMaximum = maximum;
    e->falloffFactor = factor;
    for (CAudioVoice* voice : e->voices) {
        if (!voice || !voice->active || !Audio_IsPlaying(voice->voiceId)) continue;
        const ALuint source = Audio_SourceOf(voice);
        alSourcef(source, AL_MAX_DISTANCE, maximum);
        alSourcef(source, AL_REFERENCE_DISTANCE, reference);
        alSourcef(source, AL_ROLLOFF_FACTOR, factor);
        // alGetError clears the error it returns, so asking once per voice keeps one voice's
        // failure from being reported again for the next.
        if (alGetError() != AL_NO_ERROR) Audio_Log("Error updating emitter\n");
    }
}

void Audio_EmitterSetGain(int id, float gain) {
    // Written as a negated comparison so that NaN is refused along with negative gains; zero is
    // accepted. The pitch setter does the same.
    if (Audio_Off() || !(gain >= 0.0f)) return;
    if (CAudioEmitter* e = Emitter_Get(id)) e->gain = gain;
}

void Audio_EmitterSetPitch(int id, float pitch) {
    if (Audio_Off() || !(pitch >= 0.0f)) return;
    CAudioEmitter* e = Emitter_Get(id);
    if (!e) return;
    e->pitch = pitch;
    for (CAudioVoice* voice : e->voices) {
        if (!Emitter_VoiceLive(voice)) continue;
        const CSound* sound = Audio_GetSound(voice->soundId);
        // The source gets the product of both pitches: a sound at 1.5 on an emitter at 2.0 plays
        // at 3.0.
        if (sound) alSourcef(Audio_SourceOf(voice), AL_PITCH, sound->pitch * pitch);
    }
}

float Audio_EmitterGetGain(int id) {
    const CAudioEmitter* e = Audio_Off() ? nullptr : Emitter_Get(id);
    return e ? e->gain : 0.0f;
}

// Without an emitter the answer is the neutral pitch 1, whereas the gain getter answers 0.
float Audio_EmitterGetPitch(int id) {
    const CAudioEmitter* e = Audio_Off() ? nullptr : Emitter_Get(id);
    return e ? e->pitch : 1.0f;
}

// out is filled in every case, with zeros when audio is off or the emitter is unknown, so callers
// need not clear it first.
void Audio_EmitterGetPosition(int id, float out[3]) {
    const CAudioEmitter* e = Audio_Off() ? nullptr : Emitter_Get(id);
    for (int i = 0; i < 3; ++i)
        out[i] = e ? e->position[i] : 0.0f;
}

void Audio_EmitterGetVelocity(int id, float out[3]) {
    const CAudioEmitter* e = Audio_Off() ? nullptr : Emitter_Get(id);
    for (int i = 0; i < 3; ++i)
        out[i] = e ? e->velocity[i] : 0.0f;
}

// Counts records, not active emitters: after three creations and one free the result is still 3.
int Audio_GetEmitterCount() {
    int count = 0;
    for (const auto& e : Audio_State().emitters)
        count += e ? 1 : 0;
    return count;
}

// Index 0 is the only listener; any other index, audio being off or a listener not yet made leaves
// everything unchanged. The other listener setters keep the same rule.
void Audio_ListenerSetPosition(int index, float x, float y, float z) {
    CAudioListener* l = Audio_Off() || index != 0 ? nullptr : Audio_State().listener.get();
    if (!l) return;
    l->position[0] = x;
    l->position[1] = y;
    l->position[2] = z;
}

void Audio_ListenerSetVelocity(int index, float x, float y, float z) {
    CAudioListener* l = Audio_Off() || index != 0 ? nullptr : Audio_State().listener.get();
    if (!l) return;
    l->velocity[0] = x;
    l->velocity[1] = y;
    l->velocity[2] = z;
}

void Audio_ListenerSetOrientation(int index, float lx, float ly, float lz, float ux, float uy, float uz) {
    CAudioListener* l = Audio_Off() || index != 0 ? nullptr : Audio_State().listener.get();
    if (!l) return;
    l->lookAt[0] = lx;
    l->lookAt[1] = ly;
    l->lookAt[2] = lz;
    l->up[0] = ux;
    l->up[1] = uy;
    l->up[2] = uz;
}

// Returns the new map's id, or -1 without a listener. The last field of a pair carries text and is
// null for a number.
int Audio_ListenerGetData(int index) {
    const CAudioListener* l = Audio_Off() || index != 0 ? nullptr : Audio_State().listener.get();
    if (!l) return -1;
    const DsMapPair pairs[] = {
        {"x", l->position[0], nullptr},       {"y", l->position[1], nullptr},
        {"z", l->position[2], nullptr},       {"vx", l->velocity[0], nullptr},
        {"vy", l->velocity[1], nullptr},      {"vz", l->velocity[2], nullptr},
        {"lookat_x", l->lookAt[0], nullptr},  {"lookat_y", l->lookAt[1], nullptr},
        {"lookat_z", l->lookAt[2], nullptr},  {"up_x", l->up[0], nullptr},
        {"up_y", l->up[1], nullptr},          {"up_z", l->up[2], nullptr},
    };
    return DS_CreateMapFromPairs(int(sizeof(pairs) / sizeof(pairs[0])), pairs);
}

int Audio_ListenerGetInfo(int index) {
    if (Audio_Off() || index != 0) return -1;
    const DsMapPair pairs[] = {{"name", 0, "default"}, {"mask", 1, nullptr}, {"index", 0, nullptr}};
    // The count is written by hand here and must change with the rows above.
    return DS_CreateMapFromPairs(3, pairs);
}

int Audio_GetListenerCount() {
    return 1;
}

void Audio_SetMasterGain(int index, float gain) {
    CAudioListener* l = Audio_Off() || index != 0 ? nullptr : Audio_State().listener.get();
    if (!l) return;
    // Negative gains and NaN both fail the comparison and become 0, so the stored value and the
    // mixer's agree.
    l->gain = gain > 0.0f ? gain : 0.0f;
    alListenerf(AL_GAIN, l->gain);
}

float Audio_GetMasterGain(int index) {
    const CAudioListener* l = Audio_Off() || index != 0 ? nullptr : Audio_State().listener.get();
    return l ? l->gain : 0.0f;
}

// The number is stored before it is checked. An unknown one, such as 9, is logged and leaves the
// mixer on its previous model.
void Audio_SetFalloffModel(int model) {
    if (Audio_State().noAudio) return;
    Audio_State().falloffModel = model;
    const int mixer = Audio_FalloffToMixer(model);
    if (mixer >= 0)
        alDistanceModel(mixer);
    else
        Audio_Log("Attempting to set audio falloff to unknown model\n");
}

// The result is the mixer's constant, not the 0 to 6 number Audio_SetFalloffModel takes: model 1
// comes back as AL_INVERSE_DISTANCE. An unknown stored model gives -1.
int Audio_GetFalloffModel() {
    const int mixer = Audio_FalloffToMixer(Audio_State().falloffModel);
    if (mixer < 0) Audio_Log("Audio falloff is an unknown model\n");
    return mixer;
}
