// Sound records, their tables and id spaces, the three audio chunks, the
// engine's start-up and the preparation of each sound for the mixer.
#include "audio/engine/AudioInternal.h"
#include "audio/engine/OggDecoder.h"

#include "assets/datafile/DataImage.h"
#include "assets/datafile/RecordList.h"
#include "audio/device/offline/OfflineAudioDevice.h"
#include "audio/ogg/OggStreaming.h"
#include "core/base/Console.h"
#include "core/base/DataFileError.h"
#include "core/base/Timing.h"
#include "core/memory/MemoryManager.h"
#include "shell/MainLoop.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kxal {

namespace {

constexpr uint32_t kSoundChunkSOND = ChunkId("SOND");
constexpr uint32_t kSoundChunkAUDO = ChunkId("AUDO");
// The last word read from a record starts at 32 and ends at 36.
constexpr uint64_t kSoundRecordSize = 36;

DummyConsole g_Sound_progressConsole;

// Kinds 1 to 100 are streamed and compressed, 102 is compressed without streaming, and 103 is
// decoded in full when the sound is prepared. Any other value leaves the three flags false, which
// Sound_Prepare treats as WAV data. The word is read as signed, so 0xFFFFFFFF is -1 and belongs to
// that last case.
void Sound_SetKind(CSound* sound, uint32_t kindWord) {
    const int32_t kind = static_cast<int32_t>(kindWord);
    sound->streamed = kind >= 1 && kind <= 100;
    sound->compressed = (kind >= 1 && kind <= 100) || kind == 102;
    sound->decompressOnLoad = kind == 103;
}

} // namespace

// Built on the first call, so it is ready even for code that runs during static initialisation.
AudioEngineState& Audio_State() {
    static AudioEngineState state;
    return state;
}

namespace {
// One pointer per thread, so a capture takes in the lines of its own thread and no others.
thread_local std::string* t_Sound_logCapture = nullptr;
}

// The string is borrowed: it has to stay alive until the same thread sets another one or null.
void Audio_SetThreadLog(std::string* capture) {
    t_Sound_logCapture = capture;
}

// A capture takes precedence over the console, and a captured message is cut at 4095 characters.
// With neither a capture nor a console the message is dropped.
void Audio_Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (t_Sound_logCapture) {
        char line[4096];
        std::vsnprintf(line, sizeof line, format, args);
        t_Sound_logCapture->append(line);
    } else if (g_DebugConsole) {
        g_DebugConsole->OutputV(format, args);
    }
    va_end(args);
}

// After INT32_MAX the counter goes back to kAudioVoiceBase + 1 instead of overflowing, so the ids
// stay in the range that lookups such as Audio_GetName treat as voices.
int32_t Audio_NextVoiceId() {
    AudioEngineState& s = Audio_State();
    const int32_t id = s.nextVoiceId;
    s.nextVoiceId = id == INT32_MAX ? kAudioVoiceBase + 1 : id + 1;
    return id;
}

// Empties the record but leaves the CSound itself to its table. The mixer refuses to delete a
// buffer that is still queued; that error is cleared here, and Audio_FreeBufferSound checks for
// itself whether the buffer is gone. Setting mixerBuffer to -1 makes a second call harmless.
void Audio_ReleaseSound(CSound* sound) {
    if (!sound) return;
    if (sound->mixerBuffer > 0 && alIsBuffer(ALuint(sound->mixerBuffer))) {
        const ALuint id = ALuint(sound->mixerBuffer);
        alDeleteBuffers(1, &id);
        alGetError();
    }
    sound->mixerBuffer = -1;
    sound->fileName.clear();
    sound->resolvedPath.clear();
}

} // namespace kxal

using namespace kxal;

void Audio_SetNoAudio(bool noAudio) {
    Audio_State().noAudio = noAudio;
}

bool Audio_NoAudio() {
    return Audio_State().noAudio;
}

void Audio_SetEnabled(bool enabled) {
    Audio_State().enabled = enabled;
}

int Audio_System() {
    return Audio_State().enabled ? 1 : 0;
}

// alGetError returns the stored error and clears it, so the code may stem from any AL call since
// the last check and not just from the step the label names.
int Audio_CheckError(const char* label) {
    const ALenum code = alGetError();
    if (code != AL_NO_ERROR) {
        if (label)
            Audio_Log("OpenAL error: %d (%s)\n", code, label);
        else
            Audio_Log("OpenAL error: %d\n", code);
    }
    return code;
}

// Fills three tables that share the record number as index, and replaces the live ones after all
// records are read. An index without a record keeps a null sound and a false presence flag, so
// later code has to test for both.
bool Audio_Load(const uint8_t* body, uint32_t size, uint8_t*) {
    g_Sound_progressConsole.Output("Audio_Load()\n");
    const DataView chunk{body, size};
    const DataView file = DataFile_ImageView();
    // The chunk's position within the file image, or 0 when there is no image or the body lies
    // before it.
    const uint64_t at = file.base && body >= file.base ? uint64_t(body - file.base) : 0;
    const uint32_t count = RecordList_Count(chunk, at, kSoundChunkSOND, "sound");
    std::vector<std::unique_ptr<CSound>> sounds(count);
    std::vector<std::string> names(count);
    std::vector<bool> present(count, false);
    RecordList_ForEach(chunk, at, kSoundChunkSOND, "sound", kSoundRecordSize, [&](const NamedRecord& r) {
        uint32_t kind = 0, fileNameAt = 0, volumeBits = 0, group = 0, audioIndex = 0;
        r.record.U32(4, &kind);
        r.record.U32(12, &fileNameAt);
        r.record.U32(20, &volumeBits);
        r.record.U32(28, &group);
        r.record.U32(32, &audioIndex);
        const char* fileName = nullptr;
        // An offset of 0 stands for no file name; the sound then gets an empty one.
        if (fileNameAt != 0 && !file.Text(fileNameAt, &fileName))
            DataFile_Refuse(kSoundChunkSOND, r.offset, "sound %u's file name lies outside the file", r.index);
        auto sound = std::make_unique<CSound>();
        sound->fileName = fileName ? fileName : "";
        // The word holds the bits of a float, so it is copied and not converted: 0x3F800000
        // becomes 1.0.
        std::memcpy(&sound->gain, &volumeBits, 4);
        sound->pitch = 1.0f;
        sound->group = static_cast<int32_t>(group);
        sound->audioIndex = static_cast<int32_t>(audioIndex);
        Sound_SetKind(sound.get(), kind);
        sound->mixerBuffer = 0;
        // A negative length means not yet known; Audio_SoundLength works it out when first asked.
        sound->length = -1.0f;
        sounds[r.index] = std::move(sound);
        names[r.index] = r.name;
        present[r.index] = true;
    });
    AudioEngineState& s = Audio_State();
    // The old records hold the ids of their mixer buffers, so the buffers are deleted before the
    // table is overwritten.
    for (auto& old : s.sounds)
        Audio_ReleaseSound(old.get());
    s.sounds = std::move(sounds);
    s.soundNames = std::move(names);
    s.soundNamePresent = std::move(present);
    return true;
}

// Points the sounds of one group at their entries in the chunk. The chunk starts with a count and
// that many offsets, each leading to a length word followed by the data. Nothing is copied, so the
// chunk's bytes have to stay in place for as long as the sounds use them.
void Audio_WAVs(const uint8_t* body, uint32_t size, const uint8_t* base, uint64_t baseSize, int key) {
    g_Sound_progressConsole.Output("Audio_WAVs()\n");
    const DataView chunk{body, size};
    const uint64_t at = base && body >= base && uint64_t(body - base) <= baseSize ? uint64_t(body - base) : 0;
    uint32_t count = 0;
    if (!chunk.U32(0, &count) || !chunk.Contains(4, uint64_t(count) * 4))
        DataFile_Refuse(kSoundChunkAUDO, at, "audio entry count %u does not fit its chunk", count);
    // Every entry is checked before any sound points at one.
    std::vector<const uint8_t*> entries(count, nullptr);
    std::vector<uint32_t> lengths(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        chunk.U32(4 + uint64_t(i) * 4, &offset);
        // An offset of 0 is an empty entry, whose pointer stays null and whose length stays 0.
        if (offset == 0) continue;
        uint32_t length = 0;
        // Offsets count from base, so at is taken off to get a place in the chunk. With the chunk
        // at 5000, offset 5400 reads its length at 400 and the data from 404 on has to fit.
        // Testing offset < at first keeps the unsigned subtraction from wrapping around.
        if (offset < at || !chunk.U32(offset - at, &length) || !chunk.Contains(offset - at + 4, length))
            DataFile_Refuse(kSoundChunkAUDO, offset, "audio entry %u lies outside its chunk", i);
        entries[i] = body + (offset - at);
        lengths[i] = length;
    }
    AudioEngineState& s = Audio_State();
    for (size_t i = 0; i < s.sounds.size(); ++i) {
        CSound* sound = s.sounds[i].get();
        if (!sound) continue;
        // With no groups loaded, each sound counts as group 0 whatever its record says.
        if (s.groups.empty()) sound->group = 0;
        if (sound->group != key) continue;
        // A sound naming no entry stays silent, as one whose entry is empty;
        // the rest of the file plays.
        if (sound->audioIndex < 0 || uint32_t(sound->audioIndex) >= count) {
            Audio_Log("Audio_WAVs: sound %zu names audio entry %d of %u and stays silent\n", i,
                      sound->audioIndex, count);
            sound->data = nullptr;
            sound->dataLength = 0;
            continue;
        }
        // This points at the length word, not at the data behind it; Sound_Prepare steps over
        // those four bytes.
        sound->data = entries[size_t(sound->audioIndex)];
        sound->dataLength = lengths[size_t(sound->audioIndex)];
    }
}

bool Audio_LoadWAVs(const uint8_t* body, uint32_t size, uint8_t*) {
    Audio_WAVs(body, size, DataFile_Image(), DataFile_ImageLength(), 0);
    return true;
}

namespace {

// Returns the id of a new mixer buffer, or 0 on failure. A stream that breaks off midway is logged
// and still used up to the break. On success the sample block is not freed here, because
// Sound_Prepare hands it to the mixer with alBufferOwnsData.
int Sound_DecompressOgg(CSound* sound) {
    if (!sound->compressedBytes || sound->compressedLength <= 0) return 0;
    Audio_Log("Decoding ogg %s ...\n", sound->fileName.c_str());
    OggWholeDecode decoded = Ogg_DecodeWhole(sound->compressedBytes, size_t(sound->compressedLength));
    if (decoded.openError != 0) {
        Audio_Log("Error %d opening ogg stream for %s\n", decoded.openError, sound->fileName.c_str());
        return 0;
    }
    // Also reached when the stream gives no positive length, as Ogg_DecodeWhole then returns
    // without a block.
    if (decoded.allocationFailed || !decoded.samples) {
        Audio_Log("ERROR: failed to allocate buffer of %d bytes for sound %s\n", int(decoded.expectedBytes),
                  sound->fileName.c_str());
        return 0;
    }
    if (decoded.readError < 0) Audio_Log("ov_read error: %d\n", int(decoded.readError));
    if (decoded.decodedBytes != decoded.expectedBytes)
        Audio_Log("Ogg unexpected decompressed size: %d (expected: %d)\n", int(decoded.decodedBytes),
                  int(decoded.expectedBytes));
    const ALenum format = decoded.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, format, decoded.samples, ALsizei(decoded.decodedBytes), decoded.rate);
    if (Audio_CheckError("DecompressOgg: alBufferData") != AL_NO_ERROR || buffer == 0) {
        // The block is not the mixer's: it goes now, with the empty buffer.
        if (buffer) alDeleteBuffers(1, &buffer);
        // Clears whatever the delete left behind, so that the next check does not report it under
        // a wrong label.
        alGetError();
        MemoryManager::Free(decoded.samples);
        return 0;
    }
    return int(buffer);
}

// Acts on the flags from Sound_SetKind. A streamed sound just has its resolved path cleared, kind
// 103 is decoded into a mixer buffer now, other compressed sounds record where their bytes lie,
// and the rest are read as WAV. The streamed test has to come before the compressed one, since
// streamed sounds carry both flags.
void Sound_Prepare(CSound* sound, int group) {
    AudioEngineState& s = Audio_State();
    if (s.noAudio || !sound->data) return;
    if (s.groups.empty())
        sound->group = 0;
    else if (sound->group != group)
        return;
    if (sound->streamed) {
        sound->resolvedPath.clear();
        return;
    }
    // Steps over the length word, which dataLength does not count.
    const uint8_t* bytes = sound->data + 4;
    const uint32_t length = sound->dataLength;
    if (sound->decompressOnLoad) {
        sound->compressedBytes = bytes;
        sound->compressedLength = int32_t(length > INT32_MAX ? INT32_MAX : length);
        sound->mixerBuffer = Sound_DecompressOgg(sound);
        if (sound->mixerBuffer > 0) alBufferOwnsData(ALuint(sound->mixerBuffer));
    } else if (sound->compressed) {
        sound->compressedBytes = bytes;
        sound->compressedLength = int32_t(length > INT32_MAX ? INT32_MAX : length);
    } else {
        const ALuint buffer = alCreateBufferFromWAV(bytes, ALsizei(length > INT32_MAX ? INT32_MAX : length));
        const ALenum error = alGetError();
        sound->mixerBuffer = error == AL_NO_ERROR && buffer != 0 ? int32_t(buffer) : 0;
        if (sound->mixerBuffer > 0) alBufferName(buffer, sound->fileName.c_str());
    }
}

void Sound_CreateSources(int count) {
    AudioEngineState& s = Audio_State();
    s.voiceLimit = count;
    // The list is zeroed first, so a failed alGenSources leaves zeros and no stale ids.
    s.sources.assign(size_t(count), 0);
    alGenSources(count, s.sources.data());
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) Audio_Log("Error creating audio sources %d\n", error);
    // As many streaming channels as sources; SoundArray_Free rebuilds them with the same count.
    OggFront_CreateChannels(count, 4);
    Audio_CheckError("Audio_CreateSources");
}

// RUNNER_AUDIO_WAV=<file>: the offline device renders each frame's share of
// samples by the runtime clock and writes them to the file. Under the fake
// clock it renders so without a file: a sound card would play on the real
// clock while the steps race, and a game waiting for a sound to end would
// wait on it for good.
bool Sound_OpenDevice() {
    AudioEngineState& s = Audio_State();
    const char* wav = std::getenv("RUNNER_AUDIO_WAV");
    const bool toFile = wav && *wav;
    const bool offline = toFile || MainLoop_FakeClockAsked();
    // Has to be installed before the open call below, which may then land on it.
    if (offline) OfflineAudio_Install(OfflineAudioConfig{});
    const bool opened = AL_OpenDefaultDevice();
    // Whatever the opening left behind is reported once, opened or not.
    AL_ReportError();
    // A context that already exists counts as success, but ownsDevice stays false, so
    // Audio_Shutdown will not close a device that was not opened here.
    if (!opened) return alcGetCurrentContext() != nullptr;
    s.ownsDevice = true;
    if (offline) {
        if (ALCdevice_offline* device = OfflineAudio_LastOutput()) {
            if (toFile && !device->StartWav(wav)) Audio_Log("Could not write audio to %s\n", wav);
            s.renderByClock = true;
            // The streams are fed between the rendered blocks, on this
            // thread: threads racing the clock would run them dry at random.
            OggStreaming_SetManualRounds(true);
        }
    }
    return true;
}

} // namespace

namespace kxal {
void Audio_CreateSources(int count) {
    Sound_CreateSources(count);
}
void CSound_Prepare(CSound* sound, int group) {
    Sound_Prepare(sound, group);
}
} // namespace kxal

// May run more than once. The device part runs once until Audio_Shutdown, and the source and
// listener part is skipped while sources exist. It returns true on each path, so a missing device
// does not stop the caller.
bool Audio_Init() {
    AudioEngineState& s = Audio_State();
    if (s.noAudio) {
        s.enabled = false;
        return true;
    }
    // A later pass of the restart loop keeps the device; its game may be
    // the first with audio switched on.
    if (!s.initialised) {
        Sound_OpenDevice();
        s.initialised = true;
        // Tick_RenderByClock measures from this moment and compares with framesRendered, so the
        // two have to be reset together.
        s.renderStart = Timing_Time();
        s.framesRendered = 0;
    }
    if (!s.enabled || !s.sources.empty()) return true;
    if (!s.listener) s.listener = std::make_unique<CAudioListener>();
    Sound_CreateSources(128);
    alDistanceModel(AL_INVERSE_DISTANCE);
    *s.listener = CAudioListener{};
    alListener3f(AL_POSITION, 0, 0, 0);
    alListener3f(AL_VELOCITY, 0, 0, 0);
    // Two vectors, facing and then up: the listener looks along +z with +y upwards.
    const float orientation[6] = {0, 0, 1, 0, 1, 0};
    alListenerfv(AL_ORIENTATION, orientation);
    alListenerf(AL_GAIN, 1.0f);
    Audio_CheckError("Audio_Init");
    return true;
}

bool Audio_PrepareSounds() {
    AudioEngineState& s = Audio_State();
    if (s.noAudio || !s.enabled) return true;
    for (auto& sound : s.sounds)
        if (sound) Sound_Prepare(sound.get(), 0);
    // The lists are filled after the loop because Sound_Prepare may still move a sound to group 0.
    AudioGroup_FillSoundLists();
    return true;
}

void SoundArray_Free() {
    AudioEngineState& s = Audio_State();
    AudioGroup_FreeAll();
    // No streaming channel may keep reading a sound about to go: the
    // channels start over and their voices are let go.
    if (!s.sources.empty()) {
        OggFront_Shutdown();
        OggFront_CreateChannels(int(s.sources.size()), 4);
        for (auto& v : s.voices)
            if (v && v->active && v->streamed) Audio_VoiceRelease(v.get());
    }
    // Buffer sounds go before the queues. One that is still queued cannot be deleted yet and waits
    // as a leftover, which freeing its queue then unqueues and releases. That needs live voices
    // and sources, which is why Audio_Shutdown destroys those after this call.
    for (auto* table : {&s.sounds, &s.bufferSounds, &s.queues, &s.streams}) {
        for (size_t i = 0; i < table->size(); ++i) {
            // Buffer sounds and queues have their own routines because they hold more than a mixer
            // buffer: a reference on a script buffer and its block, or a voice with queued data.
            // Empty slots end up in Audio_ReleaseSound, which ignores null.
            if (table == &s.bufferSounds && (*table)[i])
                Audio_FreeBufferSound(kAudioBufferSoundBase + int(i));
            else if (table == &s.queues && (*table)[i])
                Audio_FreePlayQueue(kAudioQueueBase + int(i));
            else
                Audio_ReleaseSound((*table)[i].get());
        }
        table->clear();
    }
    s.soundNames.clear();
    s.soundNamePresent.clear();
    s.groups.clear();
}

// Tears things down in order of dependence: voices, recorders, streaming, sounds, sources and
// finally the device, since deleting buffers and sources needs its context. The state is then
// reset so that Audio_Init can start again, while noAudio and enabled keep their values.
void Audio_Shutdown() {
    AudioEngineState& s = Audio_State();
    if (s.initialised && !s.noAudio) {
        for (auto& voice : s.voices)
            if (voice && voice->active) Audio_StopVoice(voice.get(), true);
    }
    for (size_t r = 0; r < s.recorders.size(); ++r)
        if (s.recorders[r]) Audio_StopRecording(int(r));
    s.recorders.clear();
    // The streaming threads stop before the sounds they read go.
    OggFront_Shutdown();
    SoundArray_Free();
    Audio_DestroyVoices();
    if (!s.sources.empty()) {
        alDeleteSources(ALsizei(s.sources.size()), s.sources.data());
        alGetError();
    }
    s.sources.clear();
    s.voiceLimit = 0;
    s.emitters.clear();
    s.listener.reset();
    if (s.ownsDevice) {
        if (s.renderByClock) {
            // The recording is ended while the device still exists.
            if (ALCdevice_offline* device = OfflineAudio_LastOutput()) device->StopWav();
            OggStreaming_SetManualRounds(false);
        }
        AL_CloseDefaultDevice();
        OfflineAudio_Uninstall();
    }
    s.ownsDevice = false;
    s.renderByClock = false;
    s.initialised = false;
    s.falloffModel = 0;
    s.defaultListenerMask = 1;
    s.nextVoiceId = kAudioVoiceBase + 1;
    s.captureDevices.clear();
}

// Finds the table by id range: loaded sounds from 0, then buffer sounds, queues and streams, each
// from its own base. An empty slot or an id outside the tables gives nullptr. The pointer is
// borrowed and ends with the table entry.
CSound* Audio_GetSound(int id) {
    AudioEngineState& s = Audio_State();
    if (id >= 0 && size_t(id) <= s.sounds.size()) return size_t(id) < s.sounds.size() ? s.sounds[size_t(id)].get() : nullptr;
    // Subtracting in 64 bits keeps a very negative id from overflowing.
    const int64_t b = int64_t(id) - kAudioBufferSoundBase;
    if (b >= 0 && b < int64_t(s.bufferSounds.size())) return s.bufferSounds[size_t(b)].get();
    const int64_t q = int64_t(id) - kAudioQueueBase;
    if (q >= 0 && q < int64_t(s.queues.size())) return s.queues[size_t(q)].get();
    const int64_t st = int64_t(id) - kAudioStreamBase;
    if (st >= 0 && st < int64_t(s.streams.size())) {
        CSound* stream = s.streams[size_t(st)].get();
        // A stream marked destroyed still fills its slot but is hidden from callers.
        return stream && !stream->destroyed ? stream : nullptr;
    }
    return nullptr;
}

// Tests the range and not whether the queue exists. The 100000 ids match the limit in
// Audio_CreatePlayQueue.
bool Audio_IsQueue(int id) {
    const int64_t q = int64_t(id) - kAudioQueueBase;
    return q >= 0 && q <= 99999;
}

bool Audio_IsStream(int id) {
    return id >= kAudioStreamBase && id < kAudioVoiceBase;
}

// A voice id is first turned into the id of the sound it plays. The returned text belongs to the
// name table, so it lasts until Audio_Load replaces that table or SoundArray_Free clears it.
const char* Audio_GetName(int id) {
    AudioEngineState& s = Audio_State();
    if (!s.enabled) return "<undefined>";
    if (id >= kAudioVoiceBase) {
        CAudioVoice* voice = nullptr;
        for (auto& v : s.voices)
            if (v && v->voiceId == id) voice = v.get();
        id = voice ? voice->soundId : -1;
    }
    if (id >= 0 && size_t(id) < s.soundNames.size() && s.soundNamePresent[size_t(id)])
        return s.soundNames[size_t(id)].c_str();
    return "<undefined>";
}

// The loop runs to the end, so of several sounds with the same name the last one is returned.
int Audio_FindSoundByName(const char* name) {
    const AudioEngineState& s = Audio_State();
    if (!name) return -1;
    int found = -1;
    for (size_t i = 0; i < s.soundNames.size(); ++i)
        if (s.soundNamePresent[i] && s.soundNames[i] == name) found = int(i);
    return found;
}

// Counts slots, including those without a record; for these Audio_GetSoundName returns nullptr.
int Audio_GetSoundCount() {
    return int(Audio_State().soundNames.size());
}

const char* Audio_GetSoundName(int index) {
    const AudioEngineState& s = Audio_State();
    if (index < 0 || size_t(index) >= s.soundNames.size() || !s.soundNamePresent[size_t(index)]) return nullptr;
    return s.soundNames[size_t(index)].c_str();
}

// A voice id exists only while its voice is playing or paused.
bool Audio_SoundExists(int id) {
    AudioEngineState& s = Audio_State();
    if (s.noAudio) return false;
    if (id >= kAudioVoiceBase) {
        for (auto& v : s.voices)
            if (v && v->voiceId == id) return Audio_IsPlaying(id) || Audio_IsPaused(id);
        return false;
    }
    // Decided by range alone, so a freed stream or queue id also gives true.
    if (Audio_IsStream(id) || Audio_IsQueue(id)) return true;
    return id >= 0 && size_t(id) < s.sounds.size() && s.sounds[size_t(id)] != nullptr;
}

int Audio_GetType(int id) {
    if (Audio_State().noAudio) return -1;
    const CSound* sound = Audio_GetSound(id);
    if (!sound) return -1;
    return sound->streamed ? 1 : 0;
}

// Length in seconds, or -1 when audio is off, the id is unknown or the buffer cannot be queried.
// The result is kept in the sound, so the work is done once. A voice id gives the length of the
// sound it plays.
float Audio_SoundLength(int id) {
    AudioEngineState& s = Audio_State();
    if (Audio_Off()) return -1.0f;
    CSound* sound = nullptr;
    if (id >= kAudioVoiceBase) {
        for (auto& v : s.voices)
            if (v && v->voiceId == id) sound = Audio_GetSound(v->soundId);
    } else {
        sound = Audio_GetSound(id);
    }
    if (!sound) return -1.0f;
    // Written as a negation so that NaN counts as unknown too, along with 0 and the -1 set by
    // Audio_Load.
    if (!(sound->length > 0.0f)) {
        if (sound->PlaysStreamed()) {
            OggFront_ReadStreamInfo(sound);
        } else if (sound->mixerBuffer > 0) {
            ALint size = 0, bits = 0, channels = 0, frequency = 0;
            const ALuint b = ALuint(sound->mixerBuffer);
            alGetBufferi(b, AL_SIZE, &size);
            alGetBufferi(b, AL_BITS, &bits);
            alGetBufferi(b, AL_CHANNELS, &channels);
            alGetBufferi(b, AL_FREQUENCY, &frequency);
            // Besides errors, this rules out the values that would make the divisions below divide
            // by zero, such as bits / 8 with fewer than 8 bits.
            if (alGetError() != AL_NO_ERROR || channels <= 0 || bits < 8 || frequency <= 0) return -1.0f;
            // 176400 bytes in 2 channels of 16 bits make 176400 / 2 / 2 = 44100 samples, which is
            // 1 second at 44100 Hz.
            const int samples = size / channels / (bits / 8);
            sound->length = float(samples) / float(frequency);
        }
    }
    return sound->length;
}
