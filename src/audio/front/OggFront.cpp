// The Ogg front: routes streamed voices to their channels (voice slot v to
// channel v div 4 of manager v mod 4), cleans up after ended channels and
// destroyed streams once per frame, and owns the engine's streams and sync
// groups.
#include "audio/ogg/OggStreaming.h"

#include "data/file/LoadSave.h"

#include <algorithm>
#include <cmath>

namespace kxal {

namespace {

// Requests for a voice slot go through ManagerForSlot to one channel of an OggStreamManager;
// requests with a group id go to an OggSyncGroup instead. Init builds the managers, but each is
// started by the first request that needs it. Starting and stopping are requests to a channel, and
// the voice itself is given back later, when Update finds the channel inactive. Destroyed streams
// follow the same pattern: they are only marked at first, and Update frees them once no manager
// channel or group uses them. The channels' active flags and sound pointers are read under the
// lock of their manager or group.
constexpr int kFrontManagers = 4;

// A slot outside the source table, or a failed query, reports AL_INITIAL, so callers treat it as
// neither playing nor paused.
ALint Front_SourceState(int voiceSlot) {
    const AudioEngineState& s = Audio_State();
    if (voiceSlot < 0 || size_t(voiceSlot) >= s.sources.size()) return AL_INITIAL;
    ALint state = AL_INITIAL;
    alGetSourcei(s.sources[size_t(voiceSlot)], AL_SOURCE_STATE, &state);
    return state;
}

// The read-side path of a streamed sound's file, when that file exists.
void Front_ResolvePath(CSound* sound) {
    // Resolves at most once. If the file is missing the path stays empty, which PlaySound and
    // ReadStreamInfo take as failure.
    if (!sound->streamed || !sound->resolvedPath.empty()) return;
    if (!LoadSave_BundleFileExists(sound->fileName.c_str())) return;
    sound->resolvedPath = LoadSave_BundlePath(sound->fileName.c_str());
}

} // namespace

COggAudio& OggAudio() {
    static COggAudio front;
    return front;
}

void COggAudio::Init(int count, int sources) {
    // Clears any earlier managers first, as the loop below appends to the list.
    Shutdown();
    managerCount = std::max(count, 1);
    // Rounds down so that every manager gets the same number of channels: 30 sources on 4 managers
    // give 28, leaving slots 28 and 29 without one. Negative counts become zero.
    channelTotal = std::max(sources, 0) - std::max(sources, 0) % managerCount;
    for (int m = 0; m < managerCount; ++m)
        managers.push_back(std::make_unique<OggStreamManager>());
}

// With 4 managers, slot 9 is channel 2 of manager 1. The channel is written only once the slot has
// passed the range test, so callers must test the returned pointer before using it.
OggStreamManager* COggAudio::ManagerForSlot(int voiceSlot, int* channel, bool create) {
    if (managerCount <= 0 || voiceSlot < 0 || voiceSlot >= channelTotal) return nullptr;
    OggStreamManager* manager = managers[size_t(voiceSlot % managerCount)].get();
    *channel = voiceSlot / managerCount;
    // With create set, a manager that is not running is started here; without it the caller gets
    // null, which suits calls that have nothing to do on an idle manager.
    if (!manager->Running() && create) {
        if (!manager->Create(voiceSlot % managerCount, managerCount, channelTotal / managerCount)) return nullptr;
    }
    return manager->Running() ? manager : nullptr;
}

int COggAudio::PlaySound(int voiceSlot, CSound* sound, bool looping, float offset, int mask, int syncGroup) {
    if (!sound) return -1;
    // Streamed sounds must have their path resolved before this call. Other sounds pass without
    // one.
    if (sound->streamed && sound->resolvedPath.empty()) {
        Audio_Log("COggAudio::PlaySound- could not find audio file for sound %s\n", sound->fileName.c_str());
        return -1;
    }
    if (offset < 0.0f) offset = 0.0f;
    if (syncGroup == -1) {
        if (voiceSlot < 0 || voiceSlot >= channelTotal) {
            // Slots from the channel total up (a voice count that is not a
            // multiple of the manager count) have no channel.
            Audio_Log("COggAudio::PlaySound- voice %d has no streaming channel\n", voiceSlot);
            return -1;
        }
        int channel = 0;
        OggStreamManager* manager = ManagerForSlot(voiceSlot, &channel, true);
        if (!manager) return voiceSlot / managerCount;
        manager->Play(channel, sound, looping, offset, mask);
        return channel;
    }
    OggSyncGroup* group = SyncGroup(syncGroup);
    if (!group) return 0;
    int index = 0;
    // The group picks the channel and writes its number to index; the voice slot plays no part on
    // this path.
    group->AddSound(&index, sound, looping, offset, mask);
    return index;
}

void COggAudio::StopVoice(int voiceSlot) {
    int channel = 0;
    if (OggStreamManager* manager = ManagerForSlot(voiceSlot, &channel, true)) manager->Stop(channel);
}

// Pausing acts at one of two levels. A playing source is paused directly; one that has not started
// yet has no sound to hold, so its channel is marked paused instead.
void COggAudio::PauseVoice(int voiceSlot) {
    const ALint state = Front_SourceState(voiceSlot);
    if (state == AL_PLAYING) {
        alSourcePause(Audio_State().sources[size_t(voiceSlot)]);
        return;
    }
    if (state == AL_PAUSED) return;
    int channel = 0;
    if (OggStreamManager* manager = ManagerForSlot(voiceSlot, &channel, true)) manager->SetPaused(channel, true);
}

// Mirrors PauseVoice: a paused source is restarted directly, otherwise the channel's pause mark is
// cleared. It does not start a manager, since an idle one has no mark to clear.
void COggAudio::ResumeVoice(int voiceSlot) {
    const ALint state = Front_SourceState(voiceSlot);
    if (state == AL_PAUSED) {
        alSourcePlay(Audio_State().sources[size_t(voiceSlot)]);
        return;
    }
    if (state == AL_PLAYING) return;
    int channel = 0;
    if (OggStreamManager* manager = ManagerForSlot(voiceSlot, &channel, false)) manager->SetPaused(channel, false);
}

void COggAudio::SeekVoice(int voiceSlot, float seconds) {
    int channel = 0;
    if (OggStreamManager* manager = ManagerForSlot(voiceSlot, &channel, true)) manager->Seek(channel, seconds);
}

// A manager channel follows from the slot by arithmetic, but a group's channels must be searched
// for a matching voiceIndex. Null means no running manager, no such group or no match.
SOggChannel* COggAudio::FindChannel(int voiceSlot, int syncGroup) {
    if (syncGroup == -1) {
        int channel = 0;
        OggStreamManager* manager = ManagerForSlot(voiceSlot, &channel, false);
        return manager ? manager->Channel(channel) : nullptr;
    }
    OggSyncGroup* group = SyncGroup(syncGroup);
    if (!group) return nullptr;
    for (int i = 0; i < group->Capacity(); ++i)
        if (group->Channel(i)->voiceIndex == voiceSlot) return group->Channel(i);
    return nullptr;
}

void COggAudio::Update() {
    AudioEngineState& s = Audio_State();
    for (size_t m = 0; m < managers.size(); ++m) {
        OggStreamManager* manager = managers[m].get();
        if (!manager->Running()) continue;
        manager->FlushErrors();
        for (int c = 0; c < manager->ChannelCount(); ++c) {
            SOggChannel* channel = manager->Channel(c);
            const int slot = channel->voiceIndex;
            // By ManagerForSlot's mapping, slots rise with the channel number, so the first one
            // past the voice table ends the scan of this manager.
            if (slot < 0 || size_t(slot) >= s.voices.size()) break;
            CAudioVoice* voice = s.voices[size_t(slot)].get();
            if (!voice || !voice->active || !voice->streamed) continue;
            bool busy = false;
            {
                // The lock covers only the flag, and is dropped before Audio_VoiceRelease runs.
                std::lock_guard<AudioRankedMutex> hold(manager->lock);
                busy = channel->active;
            }
            if (!busy) Audio_VoiceRelease(voice);
        }
    }
    for (size_t i = s.streams.size(); i-- > 0;) {
        CSound* stream = s.streams[i].get();
        if (!stream || !stream->destroyed) continue;
        bool playing = false;
        for (auto& manager : managers) {
            if (!manager->Running()) continue;
            std::lock_guard<AudioRankedMutex> hold(manager->lock);
            for (int c = 0; c < manager->ChannelCount() && !playing; ++c) {
                const SOggChannel* channel = manager->Channel(c);
                // The pending sound counts as well as the current one, because a channel may have
                // been given a stream it has not switched to yet.
                playing = channel->active && (channel->currentSound == stream || channel->pendingSound == stream);
            }
        }
        for (auto& group : syncGroups)
            if (!playing && group && group->PlaysSound(stream)) playing = true;
        if (playing) continue;
        // The release needs the object, so it comes before the reset. Emptying the slot instead of
        // erasing it keeps the other streams' ids valid and lets Audio_CreateStream reuse it.
        Audio_ReleaseSound(stream);
        s.streams[i].reset();
    }
    // Destroying a group empties its slot without shrinking the list, so the index stays good
    // during the loop.
    for (size_t g = 0; g < syncGroups.size(); ++g) {
        if (!syncGroups[g]) continue;
        if (syncGroups[g]->FlushErrors()) Audio_DestroySyncGroup(int(g));
    }
}

void COggAudio::Shutdown() {
    // Each manager is shut down before its object is destroyed by the clear.
    for (auto& manager : managers)
        manager->Shutdown();
    managers.clear();
    managerCount = 0;
    for (auto& group : syncGroups)
        group.reset();
}

OggSyncGroup* COggAudio::SyncGroup(int id) {
    if (id < 0 || size_t(id) >= syncGroups.size()) return nullptr;
    return syncGroups[size_t(id)].get();
}

// Takes the lowest free slot as the id. When all are taken the list grows by 8: with 8 groups in
// use the new one gets id 8 and the list holds 16 slots.
int COggAudio::CreateSyncGroup(bool loop) {
    auto group = std::make_unique<OggSyncGroup>(loop);
    size_t slot = 0;
    while (slot < syncGroups.size() && syncGroups[slot])
        ++slot;
    if (slot == syncGroups.size()) syncGroups.resize(syncGroups.size() + 8);
    OggSyncGroup* made = group.get();
    syncGroups[slot] = std::move(group);
    // A high-water mark, not a count of live groups: creating ids 0 to 2 gives 3, and reusing id 0
    // later leaves it at 3.
    syncUsed = std::max(syncUsed, int(slot) + 1);
    // The group gets as many channels as one manager has, for example 28 / 4 = 7, or none while
    // there are no managers. The raw pointer is used because ownership has already moved into the
    // list.
    made->Create(int(slot), managerCount > 0 ? channelTotal / managerCount : 0);
    return int(slot);
}

bool COggAudio::ReadStreamInfo(CSound* sound) {
    if (!sound) return false;
    if (sound->streamed && sound->resolvedPath.empty()) {
        Front_ResolvePath(sound);
        if (sound->resolvedPath.empty()) {
            Audio_Log("can't find file for %s at %s\n", sound->fileName.c_str(),
                      LoadSave_BundlePath(sound->fileName.c_str()).c_str());
            return false;
        }
    }
    // A temporary channel does the reading, so no playing channel's decoder is moved. It must be
    // closed again before returning.
    SOggChannel channel;
    channel.currentSound = sound;
    if (channel.OpenStream(false) != 0) return false;
    const vorbis_info* info = ov_info(&channel.decoder, -1);
    const ogg_int64_t total = ov_pcm_total(&channel.decoder, -1);
    const int rate = info ? int(info->rate) : 0;
    // ov_pcm_total counts samples per channel, so the channel count does not enter: 441000 at
    // 44100 hz is 10 seconds. An unseekable stream returns OV_EINVAL and gets length 0, which
    // OggFront_TrackPosition takes as unknown.
    sound->length = total == OV_EINVAL || rate <= 0 ? 0.0f : float(total) / float(rate);
    sound->sampleRate = rate;
    sound->channels = info ? info->channels : 1;
    sound->totalSamples = total > 0 ? uint64_t(total) : 0;
    channel.CloseDecoder();
    return true;
}

void OggStreaming_PumpRounds() {
    COggAudio& front = OggAudio();
    // Runs one round of each running manager and then of each running group, on the calling
    // thread.
    for (auto& manager : front.managers)
        if (manager->Running()) manager->RunRound();
    for (auto& group : front.syncGroups)
        if (group && group->Running()) {
            if (group->RunRound() == OggSyncGroup::Round::Quit) {
                // A failed group's thread would end here.
            }
        }
}

// The engine's side of the front.
void OggFront_CreateChannels(int sources, int threads) {
    // The order of the arguments is swapped: threads becomes the number of managers, sources the
    // channel total before rounding.
    OggAudio().Init(threads, sources);
}

void OggFront_Shutdown() {
    OggAudio().Shutdown();
}

int OggFront_Play(CSound* sound, CAudioVoice* voice, bool looping, float startPosition, int listenerMask,
                  int syncGroup) {
    if (!voice) return -1;
    return OggAudio().PlaySound(voice->sourceIndex, sound, looping, startPosition, listenerMask, syncGroup);
}

void OggFront_Stop(CAudioVoice* voice) {
    if (!voice) return;
    COggAudio& front = OggAudio();
    int channel = 0;
    // A voice without a working channel has nothing to wait for.
    if (front.managerCount <= 0 || voice->sourceIndex >= front.channelTotal) {
        Audio_VoiceRelease(voice);
        return;
    }
    // The voice is not released here. Update does that once the channel is no longer active.
    front.StopVoice(voice->sourceIndex);
    (void)channel;
}

void OggFront_Pause(CAudioVoice* voice) {
    if (voice) OggAudio().PauseVoice(voice->sourceIndex);
}

void OggFront_Resume(CAudioVoice* voice) {
    if (voice) OggAudio().ResumeVoice(voice->sourceIndex);
}

void OggFront_Seek(CAudioVoice* voice, float seconds) {
    if (voice) OggAudio().SeekVoice(voice->sourceIndex, seconds);
}

void OggFront_Update() {
    OggAudio().Update();
}

float OggFront_TrackPosition(CAudioVoice* voice, CSound* sound) {
    if (!voice || !sound || voice->finished) return 0.0f;
    // The sample rate is the divisor below, so it is read from the file if still unknown; if that
    // fails the position is 0.
    if (sound->sampleRate < 1) COggAudio::ReadStreamInfo(sound);
    const ALuint source = Audio_SourceOf(voice);
    ALint offset = 0, processed = 0;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    Audio_CheckError("Audio_GetTrackPos");
    SOggChannel* channel = OggAudio().FindChannel(voice->sourceIndex, -1);
    // A channel found here also proves that managerCount is above zero and the slot is in range,
    // which the manager lookup further down relies on.
    if (!channel || sound->sampleRate < 1) return 0.0f;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    alGetError();
    // Blocks already counted by the channel plus those the source has finished but still holds in
    // its queue.
    const int64_t done = int64_t(channel->blocksPlayed.load()) + processed;
    // Frames in one block of 16-bit samples: the block size is divided by 2 for mono and by 4 for
    // stereo.
    const int64_t perBuffer = kOggBlockBytes / (std::max(sound->channels, 1) * 2);
    float start = 0.0f;
    {
        OggStreamManager* manager = OggAudio().managers[size_t(voice->sourceIndex % OggAudio().managerCount)].get();
        std::lock_guard<AudioRankedMutex> hold(manager->lock);
        start = channel->seekTime;
    }
    // Frames played since the last start or seek, turned into seconds, plus the time playback
    // started from. Ten blocks of 4096 frames and an offset of 1000 at 44100 hz give about 0.95,
    // so a start of 5 gives 5.95.
    float position = float(double(perBuffer * done + offset) / double(sound->sampleRate)) + start;
    // A looping voice wraps, so 130 seconds into a 60 second sound reads 10; any other is held at
    // the end. An unknown length leaves the position as it is.
    if (sound->length > 0.0f && position > sound->length)
        position = voice->looping ? std::fmod(position, sound->length) : sound->length;
    return position;
}

bool OggFront_ReadStreamInfo(CSound* sound) {
    return COggAudio::ReadStreamInfo(sound);
}

} // namespace kxal

using namespace kxal;

int Audio_CreateStream(const char* fileName) {
    if (!fileName) fileName = "";
    std::string path;
    // A save file wins over a bundled file of the same name.
    if (LoadSave_SaveFileExists(fileName))
        path = LoadSave_SavePath(fileName);
    else if (LoadSave_BundleFileExists(fileName))
        path = LoadSave_BundlePath(fileName);
    if (path.empty()) {
        Audio_Log("audio_create_stream : could not file file '%s'\n", fileName);
        return -1;
    }
    AudioEngineState& s = Audio_State();
    size_t slot = 0;
    // Reuses the first empty slot, so the id of a freed stream can come back for a new one. The id
    // is kAudioStreamBase plus the slot.
    while (slot < s.streams.size() && s.streams[slot])
        ++slot;
    if (slot == s.streams.size()) s.streams.emplace_back();
    auto stream = std::make_unique<CSound>();
    stream->streamed = true;
    stream->compressed = true;
    stream->fileName = path;
    // Set at once, so that PlaySound accepts the stream without another lookup. Length stays 0
    // until ReadStreamInfo opens the file.
    stream->resolvedPath = path;
    stream->mixerBuffer = 0;
    stream->length = 0.0f;
    stream->channels = 1;
    s.streams[slot] = std::move(stream);
    const int id = kAudioStreamBase + int(slot);
    Audio_Log("create stream %d\n", id);
    return id;
}

int Audio_DestroyStream(int streamId) {
    if (!Audio_IsStream(streamId)) {
        Audio_Log("audio_destroy_stream : Invalid stream id: %d\n", streamId);
        return -1;
    }
    AudioEngineState& s = Audio_State();
    const size_t slot = size_t(streamId - kAudioStreamBase);
    // A stream already destroyed keeps its slot until no channel plays it.
    if (slot >= s.streams.size() || !s.streams[slot]) return -1;
    // Voices playing this stream are stopped before it is marked. The object stays alive because a
    // channel may still hold its pointer; Update frees it.
    for (auto& v : s.voices)
        if (v && v->active && v->soundId == streamId) Audio_StopVoice(v.get(), true);
    s.streams[slot]->destroyed = true;
    return 1;
}

int Audio_CreateSyncGroup(bool looping) {
    const int id = OggAudio().CreateSyncGroup(looping);
    Audio_CheckError("Audio_CreateSyncGroup");
    return id;
}

void Audio_DestroySyncGroup(int group) {
    COggAudio& front = OggAudio();
    if (!front.SyncGroup(group)) return;
    // Shut down before the object is destroyed; the emptied slot can then be handed out by
    // CreateSyncGroup.
    front.syncGroups[size_t(group)]->Shutdown();
    front.syncGroups[size_t(group)].reset();
}

int Audio_PlayInSyncGroup(int group, int soundId) {
    if (Audio_Off()) return -1;
    CSound* sound = Audio_GetSound(soundId);
    if (!sound) {
        Audio_Log("Error: no sound exists for soundid %d\n", soundId);
        return -1;
    }
    if (!sound->PlaysStreamed()) {
        Audio_Log("Error: cannot play uncompressed sounds in a sync group\n");
        return -1;
    }
    if (!AudioGroup_IsLoaded(sound->group)) {
        Audio_Log("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId), sound->group);
        return -1;
    }
    // Must come before PlaySound, which refuses a streamed sound whose path is empty.
    Front_ResolvePath(sound);
    // The voice slot is -1 because a group's sound has no voice of its own. The sound itself is
    // not looped; looping was chosen when the group was created.
    return OggAudio().PlaySound(-1, sound, false, 0.0f, 1, group);
}

void Audio_StartSyncGroup(int group) {
    if (OggSyncGroup* g = OggAudio().SyncGroup(group)) g->Play();
}

void Audio_StopSyncGroup(int group) {
    if (OggSyncGroup* g = OggAudio().SyncGroup(group)) g->Stop();
}

void Audio_PauseSyncGroup(int group) {
    if (OggSyncGroup* g = OggAudio().SyncGroup(group)) g->Pause();
}

void Audio_ResumeSyncGroup(int group) {
    if (OggSyncGroup* g = OggAudio().SyncGroup(group)) g->Resume();
}

bool Audio_SyncGroupIsPlaying(int group) {
    if (Audio_Off()) return false;
    OggSyncGroup* g = OggAudio().SyncGroup(group);
    return g && g->Playing();
}

// Returns -1 for a missing group, which sets it apart from a group still at position 0.
float Audio_SyncGroupGetTrackPos(int group) {
    OggSyncGroup* g = OggAudio().SyncGroup(group);
    if (!g) return -1.0f;
    int rate = 44100;
    CSound* first = nullptr;
    {
        // The lock covers only the pointer copy, so opening the file for its rate happens outside
        // it.
        std::lock_guard<AudioRankedMutex> hold(g->lock);
        if (g->Capacity() > 0) first = g->Channel(0)->pendingSound;
    }
    if (first) {
        if (first->sampleRate < 1) COggAudio::ReadStreamInfo(first);
        if (first->sampleRate >= 1) rate = first->sampleRate;
    }
    // The first channel's rate applies to the whole group, or 44100 when it has no sound or no
    // readable rate: 88200 frames then give 2 seconds.
    return float(double(g->PlayedFrames()) / double(rate));
}
