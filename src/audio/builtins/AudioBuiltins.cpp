// The audio built-ins: each reads its arguments, calls the engine and
// stores the answer. With "-noaudio" they return at once and leave the
// result as passed, except the four that work without a device.
#include "audio/builtins/AudioBuiltins.h"

#include "audio/engine/AudioEngine.h"
#include "audio/engine/AudioInternal.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/value/RValue.h"
#include "data/containers/DsNative.h"
#include "world/async/AsyncEvents.h"

namespace {

using AudioBuiltins_Fn = void (*)(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

constexpr int kAudioBuiltins_SystemEvent = 75;

bool AudioBuiltins_Skip() {
    return Audio_NoAudio();
}

void AudioBuiltins_Real(RValue* result, double value) {
    RValue_MakeReal(result, value);
}

// Only the kind becomes real; the value stays what the caller passed.
void AudioBuiltins_KindReal(RValue* result) {
    result->kind = static_cast<uint32_t>(RValueKind::Real);
}

void AudioBuiltins_String(RValue* result, const char* text) {
    RValue_MakeString(result, text ? text : "");
}

int AudioBuiltins_Int(RValue* args, int argc, int index) {
    return Arg_GetInt32(args, argc, index);
}

float AudioBuiltins_ArgReal(RValue* args, int argc, int index) {
    return float(Arg_GetReal(args, argc, index));
}

float AudioBuiltins_Float(RValue* args, int argc, int index) {
    return Arg_GetFloat(args, argc, index);
}

#define AUDIO_BUILTIN(name) void name(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
#define AUDIO_SKIP()                                                                                             \
    if (AudioBuiltins_Skip()) return
#define AUDIO_UNUSED() (void)result, (void)argc, (void)args

AUDIO_BUILTIN(F_MciCommand) {
    (void)Arg_GetString(args, argc, 0);
    // No media control interface on this platform: its reply is empty.
    AudioBuiltins_String(result, "");
}
AUDIO_BUILTIN(F_ListenerPosition) {
    AUDIO_SKIP();
    Audio_ListenerSetPosition(0, AudioBuiltins_ArgReal(args, argc, 0), AudioBuiltins_ArgReal(args, argc, 1),
                              AudioBuiltins_ArgReal(args, argc, 2));
    (void)result;
}
AUDIO_BUILTIN(F_ListenerVelocity) {
    AUDIO_SKIP();
    Audio_ListenerSetVelocity(0, AudioBuiltins_ArgReal(args, argc, 0), AudioBuiltins_ArgReal(args, argc, 1),
                              AudioBuiltins_ArgReal(args, argc, 2));
    (void)result;
}
AUDIO_BUILTIN(F_ListenerOrientation) {
    AUDIO_SKIP();
    float v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = AudioBuiltins_ArgReal(args, argc, i);
    Audio_ListenerSetOrientation(0, v[0], v[1], v[2], v[3], v[4], v[5]);
    (void)result;
}
AUDIO_BUILTIN(F_EmitterPosition) {
    AUDIO_SKIP();
    Audio_EmitterSetPosition(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_ArgReal(args, argc, 1),
                             AudioBuiltins_ArgReal(args, argc, 2), AudioBuiltins_ArgReal(args, argc, 3));
    (void)result;
}
AUDIO_BUILTIN(F_EmitterVelocity) {
    AUDIO_SKIP();
    Audio_EmitterSetVelocity(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_ArgReal(args, argc, 1),
                             AudioBuiltins_ArgReal(args, argc, 2), AudioBuiltins_ArgReal(args, argc, 3));
    (void)result;
}
AUDIO_BUILTIN(F_System) {
    AUDIO_SKIP();
    AUDIO_UNUSED();
    AudioBuiltins_Real(result, Audio_System());
}
AUDIO_BUILTIN(F_EmitterCreate) {
    AUDIO_SKIP();
    AUDIO_UNUSED();
    AudioBuiltins_Real(result, Audio_EmitterCreate());
}
AUDIO_BUILTIN(F_EmitterFree) {
    AUDIO_SKIP();
    Audio_EmitterFree(AudioBuiltins_Int(args, argc, 0));
    (void)result;
}
AUDIO_BUILTIN(F_PlaySound) {
    AUDIO_SKIP();
    const int sound = AudioBuiltins_Int(args, argc, 0);
    const float priority = AudioBuiltins_ArgReal(args, argc, 1);
    const int loop = AudioBuiltins_Int(args, argc, 2);
    AudioBuiltins_Real(result, Audio_PlaySimpleSound(sound, priority, loop));
}
AUDIO_BUILTIN(F_PlaySoundOn) {
    AUDIO_SKIP();
    const int emitter = AudioBuiltins_Int(args, argc, 0);
    const int sound = AudioBuiltins_Int(args, argc, 1);
    const int loop = AudioBuiltins_Int(args, argc, 2);
    const float priority = AudioBuiltins_ArgReal(args, argc, 3);
    AudioBuiltins_Real(result, Audio_PlaySound(emitter, sound, loop, priority));
}
AUDIO_BUILTIN(F_PlaySoundAt) {
    AUDIO_SKIP();
    const int sound = AudioBuiltins_Int(args, argc, 0);
    float v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = AudioBuiltins_ArgReal(args, argc, 1 + i);
    const int loop = AudioBuiltins_Int(args, argc, 7);
    const float priority = AudioBuiltins_ArgReal(args, argc, 8);
    AudioBuiltins_Real(result, Audio_PlaySoundAt(sound, v[0], v[1], v[2], v[3], v[4], v[5], loop, priority));
}
AUDIO_BUILTIN(F_FalloffSetModel) {
    AUDIO_SKIP();
    Audio_SetFalloffModel(AudioBuiltins_Int(args, argc, 0));
    (void)result;
}
AUDIO_BUILTIN(F_StopSound) {
    AUDIO_SKIP();
    Audio_StopSound(AudioBuiltins_Int(args, argc, 0));
    (void)result;
}
AUDIO_BUILTIN(F_PauseSound) {
    AUDIO_SKIP();
    Audio_PauseSound(AudioBuiltins_Int(args, argc, 0));
    (void)result;
}
AUDIO_BUILTIN(F_ResumeSound) {
    AUDIO_SKIP();
    Audio_ResumeSound(AudioBuiltins_Int(args, argc, 0));
    (void)result;
}
AUDIO_BUILTIN(F_PauseAll) {
    AUDIO_SKIP();
    AUDIO_UNUSED();
    Audio_PauseAll();
}
AUDIO_BUILTIN(F_ResumeAll) {
    AUDIO_SKIP();
    AUDIO_UNUSED();
    Audio_ResumeAll();
}
AUDIO_BUILTIN(F_IsPlaying) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_IsPlaying(AudioBuiltins_Int(args, argc, 0)) ? 1 : 0);
}
AUDIO_BUILTIN(F_IsPaused) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_IsPaused(AudioBuiltins_Int(args, argc, 0)) ? 1 : 0);
}
AUDIO_BUILTIN(F_Exists) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_SoundExists(AudioBuiltins_Int(args, argc, 0)) ? 1 : 0);
}
AUDIO_BUILTIN(F_SystemIsAvailable) {
    AUDIO_UNUSED();
    AudioBuiltins_Real(result, 1);
}
AUDIO_BUILTIN(F_SoundIsPlayable) {
    AudioBuiltins_Real(result, Audio_SoundExists(AudioBuiltins_Int(args, argc, 0)) ? 1 : 0);
}
AUDIO_BUILTIN(F_MasterGain) {
    AUDIO_SKIP();
    Audio_SetMasterGain(0, AudioBuiltins_ArgReal(args, argc, 0));
    (void)result;
}
AUDIO_BUILTIN(F_EmitterExists) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_EmitterExists(AudioBuiltins_Int(args, argc, 0)) ? 1 : 0);
}
AUDIO_BUILTIN(F_GetType) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_GetType(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_EmitterGain) {
    AUDIO_SKIP();
    Audio_EmitterSetGain(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_ArgReal(args, argc, 1));
    (void)result;
}
AUDIO_BUILTIN(F_EmitterPitch) {
    AUDIO_SKIP();
    Audio_EmitterSetPitch(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_ArgReal(args, argc, 1));
    (void)result;
}
AUDIO_BUILTIN(F_EmitterFalloff) {
    AUDIO_SKIP();
    Audio_EmitterFalloff(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_ArgReal(args, argc, 1),
                         AudioBuiltins_ArgReal(args, argc, 2), AudioBuiltins_ArgReal(args, argc, 3));
    (void)result;
}
AUDIO_BUILTIN(F_ChannelNum) {
    AUDIO_SKIP();
    Audio_SetChannelNum(AudioBuiltins_Int(args, argc, 0));
    (void)result;
}

// The music built-ins exist only as names.
#define AUDIO_DEPRECATED(fn, text)                                                                               \
    AUDIO_BUILTIN(fn) {                                                                                          \
        AUDIO_SKIP();                                                                                            \
        AUDIO_UNUSED();                                                                                          \
        kxal::Audio_Log(text " :: deprecated function\n");                                                             \
    }
AUDIO_DEPRECATED(F_PlayMusic, "audio_play_music")
AUDIO_DEPRECATED(F_StopMusic, "audio_stop_music")
AUDIO_DEPRECATED(F_PauseMusic, "audio_pause_music")
AUDIO_DEPRECATED(F_ResumeMusic, "audio_resume_music")
AUDIO_DEPRECATED(F_MusicGain, "audio_music_gain")
AUDIO_BUILTIN(F_MusicIsPlaying) {
    AUDIO_SKIP();
    AUDIO_UNUSED();
    kxal::Audio_Log("audio_music_is_playing :: deprecated function\n");
    AudioBuiltins_Real(result, 0);
}

AUDIO_BUILTIN(F_SoundGain) {
    AUDIO_SKIP();
    Audio_SoundGain(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_Float(args, argc, 1),
                    AudioBuiltins_Int(args, argc, 2));
    (void)result;
}
AUDIO_BUILTIN(F_SoundPitch) {
    AUDIO_SKIP();
    Audio_SoundPitch(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_Float(args, argc, 1));
    (void)result;
}
AUDIO_BUILTIN(F_StopAll) {
    AUDIO_SKIP();
    AUDIO_UNUSED();
    Audio_StopAll(false);
}
AUDIO_BUILTIN(F_SoundLength) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_SoundLength(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_EmitterGetGain) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_EmitterGetGain(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_EmitterGetPitch) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_EmitterGetPitch(AudioBuiltins_Int(args, argc, 0)));
}

void AudioBuiltins_EmitterVector(RValue* result, int argc, RValue* args, bool velocity, int axis) {
    float v[3] = {0, 0, 0};
    if (velocity)
        Audio_EmitterGetVelocity(AudioBuiltins_Int(args, argc, 0), v);
    else
        Audio_EmitterGetPosition(AudioBuiltins_Int(args, argc, 0), v);
    AudioBuiltins_Real(result, v[axis]);
}
#define AUDIO_EMITTER_AXIS(fn, velocity, axis)                                                                   \
    AUDIO_BUILTIN(fn) {                                                                                          \
        AUDIO_SKIP();                                                                                            \
        AudioBuiltins_EmitterVector(result, argc, args, velocity, axis);                                         \
    }
AUDIO_EMITTER_AXIS(F_EmitterGetX, false, 0)
AUDIO_EMITTER_AXIS(F_EmitterGetY, false, 1)
AUDIO_EMITTER_AXIS(F_EmitterGetZ, false, 2)
AUDIO_EMITTER_AXIS(F_EmitterGetVx, true, 0)
AUDIO_EMITTER_AXIS(F_EmitterGetVy, true, 1)
AUDIO_EMITTER_AXIS(F_EmitterGetVz, true, 2)

AUDIO_BUILTIN(F_ListenerSetPosition) {
    AUDIO_SKIP();
    Audio_ListenerSetPosition(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_ArgReal(args, argc, 1),
                              AudioBuiltins_ArgReal(args, argc, 2), AudioBuiltins_ArgReal(args, argc, 3));
    (void)result;
}
AUDIO_BUILTIN(F_ListenerSetVelocity) {
    AUDIO_SKIP();
    Audio_ListenerSetVelocity(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_ArgReal(args, argc, 1),
                              AudioBuiltins_ArgReal(args, argc, 2), AudioBuiltins_ArgReal(args, argc, 3));
    (void)result;
}
AUDIO_BUILTIN(F_ListenerSetOrientation) {
    AUDIO_SKIP();
    float v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = AudioBuiltins_ArgReal(args, argc, 1 + i);
    Audio_ListenerSetOrientation(AudioBuiltins_Int(args, argc, 0), v[0], v[1], v[2], v[3], v[4], v[5]);
    (void)result;
}
AUDIO_BUILTIN(F_ListenerGetData) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_ListenerGetData(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_SetMasterGain) {
    AUDIO_SKIP();
    Audio_SetMasterGain(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_ArgReal(args, argc, 1));
    (void)result;
}
AUDIO_BUILTIN(F_GetMasterGain) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_GetMasterGain(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_SoundGetGain) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_SoundGetGain(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_SoundGetPitch) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_SoundGetPitch(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_GetName) {
    AUDIO_SKIP();
    AudioBuiltins_String(result, Audio_GetName(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_SoundSetTrackPosition) {
    AUDIO_SKIP();
    Audio_SetTrackPosition(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_Float(args, argc, 1));
    (void)result;
}
AUDIO_BUILTIN(F_SoundGetTrackPosition) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_GetTrackPos(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_GroupLoad) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, AudioGroup_LoadGroup(AudioBuiltins_Int(args, argc, 0)) ? 1 : 0);
}
AUDIO_BUILTIN(F_GroupUnload) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, AudioGroup_Unload(AudioBuiltins_Int(args, argc, 0)) ? 1 : 0);
}
AUDIO_BUILTIN(F_GroupIsLoaded) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, kxal::AudioGroup_IsLoaded(AudioBuiltins_Int(args, argc, 0)) ? 1 : 0);
}
AUDIO_BUILTIN(F_GroupLoadProgress) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, AudioGroup_GetProgress(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_GroupName) {
    AUDIO_SKIP();
    AudioBuiltins_String(result, AudioGroup_GetName(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_GroupStopAll) {
    AUDIO_SKIP();
    AudioGroup_StopAll(AudioBuiltins_Int(args, argc, 0));
    (void)result;
}
AUDIO_BUILTIN(F_GroupSetGain) {
    AUDIO_SKIP();
    AudioGroup_SetGain(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_Float(args, argc, 1),
                       AudioBuiltins_Int(args, argc, 2));
    (void)result;
}
AUDIO_BUILTIN(F_CreateBufferSound) {
    AUDIO_SKIP();
    int v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = AudioBuiltins_Int(args, argc, i);
    AudioBuiltins_Real(result, Audio_CreateBufferSound(v[0], v[1], v[2], v[3], v[4], v[5]));
}
AUDIO_BUILTIN(F_FreeBufferSound) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_FreeBufferSound(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_CreatePlayQueue) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_CreatePlayQueue(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_Int(args, argc, 1),
                                                     AudioBuiltins_Int(args, argc, 2)));
}
AUDIO_BUILTIN(F_FreePlayQueue) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_FreePlayQueue(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_QueueSound) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_QueueSound(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_Int(args, argc, 1),
                                                AudioBuiltins_Int(args, argc, 2), AudioBuiltins_Int(args, argc, 3)));
}
AUDIO_BUILTIN(F_StartRecording) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_StartRecording(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_StopRecording) {
    AudioBuiltins_Real(result, Audio_StopRecording(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_GetRecorderCount) {
    AUDIO_SKIP();
    AUDIO_UNUSED();
    AudioBuiltins_Real(result, Audio_GetRecorderCount());
}
AUDIO_BUILTIN(F_GetRecorderInfo) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_GetRecorderInfo(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_SoundGetListenerMask) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_SoundGetListenerMask(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_SoundSetListenerMask) {
    AUDIO_SKIP();
    Audio_SoundSetListenerMask(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_Int(args, argc, 1));
    (void)result;
}
AUDIO_BUILTIN(F_EmitterGetListenerMask) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_EmitterGetListenerMask(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_EmitterSetListenerMask) {
    AUDIO_SKIP();
    Audio_EmitterSetListenerMask(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_Int(args, argc, 1));
    (void)result;
}
AUDIO_BUILTIN(F_GetListenerMask) {
    AUDIO_SKIP();
    AUDIO_UNUSED();
    AudioBuiltins_Real(result, Audio_GetListenerMask());
}
AUDIO_BUILTIN(F_SetListenerMask) {
    AUDIO_SKIP();
    Audio_SetListenerMask(AudioBuiltins_Int(args, argc, 0));
    (void)result;
}
AUDIO_BUILTIN(F_GetListenerInfo) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_ListenerGetInfo(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_GetListenerCount) {
    AUDIO_SKIP();
    AUDIO_UNUSED();
    AudioBuiltins_Real(result, Audio_GetListenerCount());
}
AUDIO_BUILTIN(F_CreateSyncGroup) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_CreateSyncGroup(AudioBuiltins_Int(args, argc, 0) > 0));
}
AUDIO_BUILTIN(F_DestroySyncGroup) {
    AUDIO_SKIP();
    Audio_DestroySyncGroup(AudioBuiltins_Int(args, argc, 0));
    AudioBuiltins_KindReal(result);
}
AUDIO_BUILTIN(F_PlayInSyncGroup) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result,
                       Audio_PlayInSyncGroup(AudioBuiltins_Int(args, argc, 0), AudioBuiltins_Int(args, argc, 1)));
}
#define AUDIO_SYNC_REQUEST(fn, op)                                                                               \
    AUDIO_BUILTIN(fn) {                                                                                          \
        AUDIO_SKIP();                                                                                            \
        op(AudioBuiltins_Int(args, argc, 0));                                                                    \
        AudioBuiltins_KindReal(result);                                                                          \
    }
AUDIO_SYNC_REQUEST(F_StartSyncGroup, Audio_StartSyncGroup)
AUDIO_SYNC_REQUEST(F_PauseSyncGroup, Audio_PauseSyncGroup)
AUDIO_SYNC_REQUEST(F_ResumeSyncGroup, Audio_ResumeSyncGroup)
AUDIO_SYNC_REQUEST(F_StopSyncGroup, Audio_StopSyncGroup)
AUDIO_SYNC_REQUEST(F_SyncGroupDebug, Audio_SyncGroupDebug)
AUDIO_BUILTIN(F_SyncGroupGetTrackPos) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_SyncGroupGetTrackPos(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_SyncGroupIsPlaying) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_SyncGroupIsPlaying(AudioBuiltins_Int(args, argc, 0)) ? 1 : 0);
}
AUDIO_BUILTIN(F_CreateStream) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_CreateStream(Arg_GetString(args, argc, 0)));
}
AUDIO_BUILTIN(F_DestroyStream) {
    AUDIO_SKIP();
    AudioBuiltins_Real(result, Audio_DestroyStream(AudioBuiltins_Int(args, argc, 0)));
}
AUDIO_BUILTIN(F_Debug) {
    AUDIO_SKIP();
    Audio_Debug(AudioBuiltins_Int(args, argc, 0) > 0);
    AudioBuiltins_KindReal(result);
}

struct AudioBuiltins_Entry {
    AudioBuiltinRow row;
    AudioBuiltins_Fn function;
};

const AudioBuiltins_Entry kAudioBuiltins_Table[] = {
    {{"MCI_command", 1}, F_MciCommand},
    {{"audio_listener_position", 3}, F_ListenerPosition},
    {{"audio_listener_velocity", 3}, F_ListenerVelocity},
    {{"audio_listener_orientation", 6}, F_ListenerOrientation},
    {{"audio_emitter_position", 4}, F_EmitterPosition},
    {{"audio_emitter_velocity", 4}, F_EmitterVelocity},
    {{"audio_system", 0}, F_System},
    {{"audio_emitter_create", 0}, F_EmitterCreate},
    {{"audio_emitter_free", 1}, F_EmitterFree},
    {{"audio_play_sound", 3}, F_PlaySound},
    {{"audio_play_sound_on", 4}, F_PlaySoundOn},
    {{"audio_play_sound_at", 9}, F_PlaySoundAt},
    {{"audio_falloff_set_model", 1}, F_FalloffSetModel},
    {{"audio_stop_sound", 1}, F_StopSound},
    {{"audio_pause_sound", 1}, F_PauseSound},
    {{"audio_resume_sound", 1}, F_ResumeSound},
    {{"audio_pause_all", 0}, F_PauseAll},
    {{"audio_resume_all", 0}, F_ResumeAll},
    {{"audio_is_playing", 1}, F_IsPlaying},
    {{"audio_is_paused", 1}, F_IsPaused},
    {{"audio_exists", 1}, F_Exists},
    {{"audio_system_is_available", 0}, F_SystemIsAvailable},
    {{"audio_sound_is_playable", 1}, F_SoundIsPlayable},
    {{"audio_master_gain", 1}, F_MasterGain},
    {{"audio_emitter_exists", 1}, F_EmitterExists},
    {{"audio_get_type", 1}, F_GetType},
    {{"audio_emitter_gain", 2}, F_EmitterGain},
    {{"audio_emitter_pitch", 2}, F_EmitterPitch},
    {{"audio_emitter_falloff", 4}, F_EmitterFalloff},
    {{"audio_channel_num", 1}, F_ChannelNum},
    {{"audio_play_music", 2}, F_PlayMusic},
    {{"audio_stop_music", 0}, F_StopMusic},
    {{"audio_pause_music", 0}, F_PauseMusic},
    {{"audio_resume_music", 0}, F_ResumeMusic},
    {{"audio_music_is_playing", 0}, F_MusicIsPlaying},
    {{"audio_music_gain", 2}, F_MusicGain},
    {{"audio_sound_gain", 3}, F_SoundGain},
    {{"audio_sound_pitch", 2}, F_SoundPitch},
    {{"audio_stop_all", 0}, F_StopAll},
    {{"audio_sound_length", 1}, F_SoundLength},
    {{"audio_emitter_get_gain", 1}, F_EmitterGetGain},
    {{"audio_emitter_get_pitch", 1}, F_EmitterGetPitch},
    {{"audio_emitter_get_x", 1}, F_EmitterGetX},
    {{"audio_emitter_get_y", 1}, F_EmitterGetY},
    {{"audio_emitter_get_z", 1}, F_EmitterGetZ},
    {{"audio_emitter_get_vx", 1}, F_EmitterGetVx},
    {{"audio_emitter_get_vy", 1}, F_EmitterGetVy},
    {{"audio_emitter_get_vz", 1}, F_EmitterGetVz},
    {{"audio_listener_set_position", 4}, F_ListenerSetPosition},
    {{"audio_listener_set_velocity", 4}, F_ListenerSetVelocity},
    {{"audio_listener_set_orientation", 7}, F_ListenerSetOrientation},
    {{"audio_listener_get_data", 1}, F_ListenerGetData},
    {{"audio_set_master_gain", 2}, F_SetMasterGain},
    {{"audio_get_master_gain", 1}, F_GetMasterGain},
    {{"audio_sound_get_gain", 1}, F_SoundGetGain},
    {{"audio_sound_get_pitch", 1}, F_SoundGetPitch},
    {{"audio_get_name", 1}, F_GetName},
    {{"audio_sound_set_track_position", 2}, F_SoundSetTrackPosition},
    {{"audio_sound_get_track_position", 1}, F_SoundGetTrackPosition},
    {{"audio_group_load", 1}, F_GroupLoad},
    {{"audio_group_unload", 1}, F_GroupUnload},
    {{"audio_group_is_loaded", 1}, F_GroupIsLoaded},
    {{"audio_group_load_progress", 1}, F_GroupLoadProgress},
    {{"audio_group_name", 1}, F_GroupName},
    {{"audio_group_stop_all", 1}, F_GroupStopAll},
    {{"audio_group_set_gain", 3}, F_GroupSetGain},
    {{"audio_create_buffer_sound", 6}, F_CreateBufferSound},
    {{"audio_free_buffer_sound", 1}, F_FreeBufferSound},
    {{"audio_create_play_queue", 3}, F_CreatePlayQueue},
    {{"audio_free_play_queue", 1}, F_FreePlayQueue},
    {{"audio_queue_sound", 4}, F_QueueSound},
    {{"audio_start_recording", 1}, F_StartRecording},
    {{"audio_stop_recording", 1}, F_StopRecording},
    {{"audio_get_recorder_count", 0}, F_GetRecorderCount},
    {{"audio_get_recorder_info", 1}, F_GetRecorderInfo},
    {{"audio_sound_get_listener_mask", 1}, F_SoundGetListenerMask},
    {{"audio_sound_set_listener_mask", 2}, F_SoundSetListenerMask},
    {{"audio_emitter_get_listener_mask", 1}, F_EmitterGetListenerMask},
    {{"audio_emitter_set_listener_mask", 2}, F_EmitterSetListenerMask},
    {{"audio_get_listener_mask", 0}, F_GetListenerMask},
    {{"audio_set_listener_mask", 1}, F_SetListenerMask},
    {{"audio_get_listener_info", 1}, F_GetListenerInfo},
    {{"audio_get_listener_count", 0}, F_GetListenerCount},
    {{"audio_create_sync_group", 1}, F_CreateSyncGroup},
    {{"audio_destroy_sync_group", 1}, F_DestroySyncGroup},
    {{"audio_play_in_sync_group", 4}, F_PlayInSyncGroup},
    {{"audio_start_sync_group", 1}, F_StartSyncGroup},
    {{"audio_pause_sync_group", 1}, F_PauseSyncGroup},
    {{"audio_resume_sync_group", 1}, F_ResumeSyncGroup},
    {{"audio_stop_sync_group", 1}, F_StopSyncGroup},
    {{"audio_sync_group_get_track_pos", 1}, F_SyncGroupGetTrackPos},
    {{"audio_sync_group_debug", 1}, F_SyncGroupDebug},
    {{"audio_sync_group_is_playing", 1}, F_SyncGroupIsPlaying},
    {{"audio_create_stream", 1}, F_CreateStream},
    {{"audio_destroy_stream", 1}, F_DestroyStream},
    {{"audio_debug", 1}, F_Debug},
};

constexpr int kAudioBuiltins_Count = int(sizeof kAudioBuiltins_Table / sizeof kAudioBuiltins_Table[0]);
static_assert(kAudioBuiltins_Count == 96);

} // namespace

void Audio_RegisterFunctions() {
    for (const AudioBuiltins_Entry& entry : kAudioBuiltins_Table)
        Code_Function_Add(entry.row.name, entry.function, entry.row.argumentCount, true);
}

void Audio_PostSystemStatus() {
    const DsMapPair pairs[] = {{"event_type", 0, "audio_system_status"}, {"status", 0, "available"}};
    Async_QueueEvent(DS_CreateMapFromPairs(2, pairs), kAudioBuiltins_SystemEvent);
}
