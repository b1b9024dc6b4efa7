#pragma once
// The game's audio engine over the mixer: sound records and their id
// spaces, the SOND/AGRP/AUDO chunks, voices and playback, emitters, the
// listener and falloff, the per-frame tick, buffer sounds, play queues and
// recorders. Main thread only; every mixer call takes the mixer's lock.
//
// Ids: 0..n-1 sound assets, 100000+i buffer sounds, 200000+i play queues,
// 300000+i streams, 400000 and above voices.

#include <cstdint>

namespace kxal {
struct CSound;
struct CAudioVoice;
struct CAudioEmitter;
} // namespace kxal

constexpr int kAudioBufferSoundBase = 100000;
constexpr int kAudioQueueBase = 200000;
constexpr int kAudioStreamBase = 300000;
constexpr int kAudioBufferSoundLimit = kAudioQueueBase - kAudioBufferSoundBase;
constexpr int kAudioVoiceBase = 400000;

// Engine flags: "-noaudio" and the data file's audio option.
void Audio_SetNoAudio(bool noAudio);
bool Audio_NoAudio();
void Audio_SetEnabled(bool enabled);
// 1 when the audio-enabled flag is set.
int Audio_System();

// Chunk readers (body, size, file base); a damaged chunk is refused with
// "corrupt data file: ...".
bool Audio_Load(const uint8_t* body, uint32_t size, uint8_t* base);
bool AudioGroup_Load(const uint8_t* body, uint32_t size, uint8_t* base);
bool Audio_LoadWAVs(const uint8_t* body, uint32_t size, uint8_t* base);
// Audio_WAVs for one group's AUDO body inside the file [base, base + baseSize).
void Audio_WAVs(const uint8_t* body, uint32_t size, const uint8_t* base, uint64_t baseSize, int group);

// Audio groups: group 0 lives in the data file; group g > 0 in
// "audiogroup<g>.dat" beside the game, loaded on request on a thread.
void AudioGroup_FillSoundLists();
bool AudioGroup_LoadGroup(int group);
bool AudioGroup_Unload(int group);
int AudioGroup_GetProgress(int group);
const char* AudioGroup_GetName(int group);
void AudioGroup_StopAll(int group);
void AudioGroup_SetGain(int group, float gain, int milliseconds);
// Per-frame: completes unloads and notices finished loads (event 72).
void AudioGroup_Update();

// Start-up (opens the device and context, makes the sources) and the
// preparation of group 0's sounds: the loader's preparation steps.
bool Audio_Init();
bool Audio_PrepareSounds();
// Stops everything, frees every record, closes the device (end of a run).
void Audio_Shutdown();
// Frees the sound tables (before a new load and at exit).
void SoundArray_Free();

int Audio_CheckError(const char* label);

// Lookups.
kxal::CSound* Audio_GetSound(int id);
bool Audio_IsQueue(int id);
bool Audio_IsStream(int id);
const char* Audio_GetName(int id);
int Audio_FindSoundByName(const char* name);
int Audio_GetSoundCount();
const char* Audio_GetSoundName(int index);
bool Audio_SoundExists(int id);
int Audio_GetType(int id);
float Audio_SoundLength(int id);

// Voices and playback.
kxal::CAudioVoice* Audio_AllocVoice(int soundId, float priority);
bool Audio_StartVoice(kxal::CSound* sound, kxal::CAudioVoice* voice);
void Audio_StopVoice(kxal::CAudioVoice* voice, bool immediate);
void Audio_VoiceRelease(kxal::CAudioVoice* voice);
kxal::CAudioVoice* Audio_FindVoice(int voiceId);
kxal::CAudioVoice* Audio_FindVoiceOfSound(int soundId);
int Audio_PlaySimpleSound(int soundId, float priority, int loop);
int Audio_PlaySoundAt(int soundId, float x, float y, float z, float reference, float maximum, float factor,
                      int loop, float priority);
int Audio_PlaySound(int emitter, int soundId, int loop, float priority);
void Audio_StopSound(int id);
void Audio_PauseSound(int id);
void Audio_ResumeSound(int id);
bool Audio_IsPlaying(int id);
bool Audio_IsPaused(int id);
void Audio_StopAll(bool immediate);
void Audio_PauseAll();
void Audio_ResumeAll();
void Audio_SoundGain(int id, float gain, int milliseconds);
void Audio_VoiceSetGain(kxal::CAudioVoice* voice, float gain, int milliseconds);
void Audio_SoundPitch(int id, float pitch);
float Audio_SoundGetGain(int id);
float Audio_SoundGetPitch(int id);
float Audio_GetTrackPos(int id);
void Audio_SetTrackPosition(int id, float seconds);
int Audio_GetListenerMask();
void Audio_SetListenerMask(int mask);
int Audio_SoundGetListenerMask(int voiceId);
void Audio_SoundSetListenerMask(int voiceId, int mask);
int Audio_EmitterGetListenerMask(int emitter);
void Audio_EmitterSetListenerMask(int emitter, int mask);
void Audio_SetChannelNum(int count);
// The number of mixer sources (the voice limit).
int Audio_GetChannelNum();

// Emitters, listener, falloff.
int Audio_EmitterCreate();
void Audio_EmitterFree(int id);
bool Audio_EmitterExists(int id);
void Audio_EmitterSetPosition(int id, float x, float y, float z);
void Audio_EmitterSetVelocity(int id, float x, float y, float z);
void Audio_EmitterFalloff(int id, float reference, float maximum, float factor);
void Audio_EmitterSetGain(int id, float gain);
void Audio_EmitterSetPitch(int id, float pitch);
float Audio_EmitterGetGain(int id);
float Audio_EmitterGetPitch(int id);
void Audio_EmitterGetPosition(int id, float out[3]);
void Audio_EmitterGetVelocity(int id, float out[3]);
int Audio_GetEmitterCount();
void Audio_ListenerSetPosition(int index, float x, float y, float z);
void Audio_ListenerSetVelocity(int index, float x, float y, float z);
void Audio_ListenerSetOrientation(int index, float lx, float ly, float lz, float ux, float uy, float uz);
int Audio_ListenerGetData(int index);
int Audio_ListenerGetInfo(int index);
int Audio_GetListenerCount();
void Audio_SetMasterGain(int index, float gain);
float Audio_GetMasterGain(int index);
void Audio_SetFalloffModel(int model);
int Audio_GetFalloffModel();

// Streams (files played through the streaming channels) and sync groups.
int Audio_CreateStream(const char* fileName);
int Audio_DestroyStream(int streamId);
int Audio_CreateSyncGroup(bool looping);
void Audio_DestroySyncGroup(int group);
int Audio_PlayInSyncGroup(int group, int soundId);
void Audio_StartSyncGroup(int group);
void Audio_StopSyncGroup(int group);
void Audio_PauseSyncGroup(int group);
void Audio_ResumeSyncGroup(int group);
bool Audio_SyncGroupIsPlaying(int group);
float Audio_SyncGroupGetTrackPos(int group);

// The two developer displays: switches (they replace the overlay's flag
// word) and their drawing, called by the overlay for its bits 16 and 32.
void Audio_Debug(bool on);
void Audio_SyncGroupDebug(int group);
void Audio_DrawDebug();
void Audio_DrawSyncDebug();

// The frame's work, buffer sounds, queues, recorders.
void Audio_Tick();
int Audio_CreateBufferSound(int bufferId, int format, int rate, int offset, int length, int channels);
int Audio_FreeBufferSound(int id);
int Audio_CreatePlayQueue(int format, int rate, int channels);
int Audio_QueueSound(int queueId, int bufferId, int offset, int length);
int Audio_FreePlayQueue(int queueId);
void Audio_ServiceQueue(kxal::CAudioVoice* voice, int queueId, bool shutdown);
int Audio_GetRecorderCount();
int Audio_GetRecorderInfo(int device);
int Audio_StartRecording(int device);
int Audio_StopRecording(int recorder);
