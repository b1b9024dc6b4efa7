// Audio groups: the AGRP records, the group files "audiogroup<g>.dat" read
// whole on the main thread, the load thread that prepares a group's sounds,
// and the per-frame update that finishes loads (event 72) and unloads.
#include "audio/engine/AudioInternal.h"

#include "assets/datafile/DataImage.h"
#include "assets/datafile/RecordList.h"
#include "audio/mixer/LockOrder.h"
#include "core/base/Console.h"
#include "core/base/DataFileError.h"
#include "core/memory/MemoryManager.h"
#include "data/containers/DsNative.h"
#include "data/file/LoadSave.h"
#include "world/async/AsyncEvents.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include <pthread.h>

namespace kxal {

// What one group's load shares between the main thread and its load thread. AudioGroup_AttachFile
// resets it and starts the thread, Group_PrepareSounds fills in progress and log, and
// AudioGroup_Update joins the thread and prints the log once running reads false. The group keeps
// the object afterwards, so a later load of the same group reuses it.
struct AudioGroupLoader {
    std::thread thread;
    // Set before the thread starts, cleared by the thread as its last act.
    std::atomic<bool> running{false};
    // Guards progress, which the main thread may poll in the middle of a load. The log needs no
    // lock, because the two threads use it in turn with the join in between.
    AudioRankedMutex termMutex{"TermMutex", AudioLockRank::Leaf};
    int32_t progress = 0;  // under termMutex
    std::string log;       // the thread's console lines, read after the join

    // May be called at any time from the main thread: a thread that was never started, or was
    // joined before, is not joinable and the call returns at once.
    void Join() {
        if (thread.joinable()) thread.join();
    }
};

} // namespace kxal

using namespace kxal;

namespace {

constexpr uint32_t kGroupChunkAGRP = ChunkId("AGRP");
constexpr uint32_t kGroupChunkAUDO = ChunkId("AUDO");
constexpr int kGroupAsyncLoaded = 72;
// Group_SetState indexes this with the state value and no range check, so the order must match the
// kGroup state constants.
const char* const kGroupStateNames[] = {"Unloaded", "Loading...", "Loaded", "Unloading..."};

DummyConsole g_Group_progressConsole;

// Gives null for an id outside the list. Group 0 is returned like the others, so callers that must
// refuse it test g themselves. The pointer goes stale when AudioGroup_Load replaces the list.
CAudioGroup* Group_Record(int g) {
    AudioEngineState& s = Audio_State();
    if (g < 0 || size_t(g) >= s.groups.size()) return nullptr;
    return &s.groups[size_t(g)];
}

void Group_SetState(CAudioGroup* group, int32_t state) {
    group->state = state;
    Audio_Log("Audio group %d -> %s\n", group->id, kGroupStateNames[state]);
}

// Sounds point into this memory, so Group_ForgetData has to run first. Clearing the pointer makes
// a second call do nothing.
void Group_FreeFile(CAudioGroup* group) {
    if (group->file) MemoryManager::Free(group->file);
    group->file = nullptr;
    group->fileSize = 0;
}

// The sounds of the group let go of the file and of their mixer buffers,
// so nothing reads the file once it is freed.
void Group_ForgetData(CAudioGroup* group) {
    for (auto& owned : Audio_State().sounds) {
        CSound* sound = owned.get();
        if (!sound || sound->group != group->id) continue;
        // Values of 0 and -1 name no buffer, and alIsBuffer rules out an id the mixer no longer
        // knows.
        if (sound->mixerBuffer > 0 && alIsBuffer(ALuint(sound->mixerBuffer))) {
            const ALuint id = ALuint(sound->mixerBuffer);
            alDeleteBuffers(1, &id);
        }
        // The error word is shared by the whole library. Reading it here keeps an error from the
        // delete from being taken for a later caller's own.
        alGetError();
        sound->mixerBuffer = -1;
        sound->data = nullptr;
        sound->dataLength = 0;
        sound->compressedBytes = nullptr;
        sound->compressedLength = 0;
    }
}

// The load thread's body: prepares the group's sounds in id order.
void Group_PrepareSounds(AudioGroupLoader* loader, int g, int soundCount, bool ownThread) {
    // "Audio group load thread", cut to the 15 characters a name may have.
    if (ownThread) pthread_setname_np(pthread_self(), "Audio group loa");
    Audio_SetThreadLog(&loader->log);
    int prepared = 0;
    std::vector<CSound*> sounds;
    for (auto& owned : Audio_State().sounds)
        if (owned && owned->group == g) sounds.push_back(owned.get());
    for (CSound* sound : sounds) {
        CSound_Prepare(sound, g);
        ++prepared;
        // Locked after the prepare call, so a progress query waits for one assignment and not for
        // a whole sound. With 8 sounds the third gives 3 * 100 / 8 = 37 and the last gives 100.
        std::lock_guard<AudioRankedMutex> lock(loader->termMutex);
        loader->progress = soundCount > 0 ? prepared * 100 / soundCount : 100;
    }
    Audio_SetThreadLog(nullptr);
    // The release store pairs with the acquire loads on the main thread: whoever reads false also
    // sees the prepared sounds and the finished log.
    loader->running.store(false, std::memory_order_release);
}

// A voice carries a sound id and no group, so the match goes through its sound. AudioGroup_Update
// keeps an unloading group's file for as long as this answers true.
bool Group_VoicePlaysGroup(int g) {
    for (auto& v : Audio_State().voices) {
        if (!v || !v->active) continue;
        const CSound* sound = Audio_GetSound(v->soundId);
        if (sound && sound->group == g) return true;
    }
    return false;
}

} // namespace

bool AudioGroup_Load(const uint8_t* body, uint32_t size, uint8_t*) {
    g_Group_progressConsole.Output("AudioGroup_Load()\n");
    const DataView chunk{body, size};
    const DataView file = DataFile_ImageView();
    // Offset of the chunk within the data file's image, or 0 when there is no image or the body
    // lies before it.
    const uint64_t at = file.base && body >= file.base ? uint64_t(body - file.base) : 0;
    const uint32_t count = RecordList_Count(chunk, at, kGroupChunkAGRP, "audio group");
    std::vector<CAudioGroup> groups(count);
    for (uint32_t i = 0; i < count; ++i)
        groups[i].id = int32_t(i);
    RecordList_ForEach(chunk, at, kGroupChunkAGRP, "audio group", 4,
                       [&](const NamedRecord& r) { groups[r.index].name = r.name; });
    // The old groups are emptied while their records still exist, since those records hold the
    // threads to join and the files to free. The new list was built aside and takes their place
    // afterwards.
    AudioGroup_FreeAll();
    Audio_State().groups = std::move(groups);
    return true;
}

// Works in two passes, first counting each group's sounds and then listing them. The lists are
// reset at the start, so it can be run again; a sound whose group id is out of range lands in no
// list.
void AudioGroup_FillSoundLists() {
    AudioEngineState& s = Audio_State();
    if (s.groups.empty()) return;
    for (CAudioGroup& group : s.groups) {
        group.soundCount = 0;
        group.listed = 0;
        group.sounds.clear();
    }
    for (auto& sound : s.sounds)
        if (sound && sound->group >= 0 && size_t(sound->group) < s.groups.size())
            ++s.groups[size_t(sound->group)].soundCount;
    for (auto& sound : s.sounds) {
        if (!sound || sound->group < 0 || size_t(sound->group) >= s.groups.size()) continue;
        CAudioGroup& group = s.groups[size_t(sound->group)];
        // Reserved once, at the group's first sound, with the count from the first pass, so the
        // list never has to grow while it is filled.
        if (group.sounds.empty()) group.sounds.reserve(size_t(group.soundCount));
        if (group.listed < group.soundCount) {
            group.sounds.push_back(sound.get());
            ++group.listed;
        }
    }
}

namespace kxal {

bool AudioGroup_IsLoaded(int g) {
    // Group 0 counts as loaded even when there are no group records; it never takes part in
    // loading or unloading here.
    if (g == 0) return true;
    const CAudioGroup* group = Group_Record(g);
    return group && group->state == kGroupLoaded;
}

bool AudioGroup_LoadThreadRunning(int g) {
    const CAudioGroup* group = Group_Record(g);
    return group && group->loader && group->loader->running.load(std::memory_order_acquire);
}

void AudioGroup_FreeAll() {
    for (CAudioGroup& group : Audio_State().groups) {
        // The load thread may still be reading the file, so it is joined before the sounds let go
        // and the memory is freed.
        if (group.loader) group.loader->Join();
        if (group.file) Group_ForgetData(&group);
        Group_FreeFile(&group);
        group.state = kGroupUnloaded;
    }
}

} // namespace kxal

// True means the load has begun. AudioGroup_IsLoaded follows only after a later AudioGroup_Update
// has seen the preparation end. Group 0, a group without sounds and a group in any state but
// unloaded are refused.
bool AudioGroup_LoadGroup(int g) {
    CAudioGroup* group = Group_Record(g);
    if (g == 0 || !group || group->soundCount == 0) return false;
    if (group->state != kGroupUnloaded) return false;
    char name[128];
    std::snprintf(name, sizeof name, "audiogroup%d.dat", g);
    size_t size = 0;
    char* bytes = LoadSave_ReadBundleFile(name, &size);
    if (!bytes) {
        Audio_Log("Failed to load %s\n", name);
        return false;
    }
    return kxal::AudioGroup_AttachFile(g, reinterpret_cast<uint8_t*>(bytes), size, name);
}

// Takes over bytes whatever the answer: kept in group->file on true, freed on false. The caller
// must not touch them afterwards.
bool kxal::AudioGroup_AttachFile(int g, uint8_t* bytes, size_t size, const char* name) {
    CAudioGroup* group = Group_Record(g);
    if (g == 0 || !group || group->state != kGroupUnloaded) {
        MemoryManager::Free(bytes);
        return false;
    }
    const DataView file{bytes, size};
    uint32_t chunkId = 0, chunkSize = 0;
    // The chunk id sits at offset 8, its size at 12 and its body from 16 on; a chunk of 100 bytes
    // therefore needs a file of at least 116.
    bool good = file.U32(8, &chunkId) && file.U32(12, &chunkSize) && chunkId == kGroupChunkAUDO &&
                chunkSize != 0 && file.Contains(16, chunkSize);
    if (good) {
        // The entries are checked before any sound points into the file.
        try {
            Audio_WAVs(file.base + 16, chunkSize, file.base, size, g);
        } catch (const DataFileError&) {
            good = false;
        }
    }
    if (!good) {
        Audio_Log("Format error loading %s\n", name);
        MemoryManager::Free(bytes);
        return false;
    }
    group->file = bytes;
    group->fileSize = size;
    Group_SetState(group, kGroupLoading);
    group->prepared = 0;
    if (!group->loader) group->loader = std::make_shared<AudioGroupLoader>();
    AudioGroupLoader* loader = group->loader.get();
    // Assigning to a std::thread that is still joinable ends the program, so an earlier one is
    // joined first.
    loader->Join();
    {
        std::lock_guard<AudioRankedMutex> lock(loader->termMutex);
        loader->progress = 0;
    }
    loader->log.clear();
    // Set after the start, it could overwrite the false of a quick thread, and AudioGroup_Update
    // would wait for ever.
    loader->running.store(true, std::memory_order_release);
    const int soundCount = group->soundCount;
    try {
        loader->thread = std::thread(Group_PrepareSounds, loader, g, soundCount, true);
    } catch (const std::system_error& error) {
        // Without a thread the sounds are prepared here, so the load still completes.
        Audio_Log("Error %d creating audio group load thread\n", error.code().value());
        // Blocks until every sound is prepared and leaves running false, so the next
        // AudioGroup_Update finishes the load as usual. The false argument keeps the calling
        // thread's own name.
        Group_PrepareSounds(loader, g, soundCount, false);
    }
    return true;
}

// Only starts the unload: voices are told to stop here, and AudioGroup_Update frees the file once
// none of them plays the group. A group that is still loading is refused.
bool AudioGroup_Unload(int g) {
    CAudioGroup* group = Group_Record(g);
    if (g == 0 || !group || group->state != kGroupLoaded) return false;
    Group_SetState(group, kGroupUnloading);
    AudioGroup_StopAll(g);
    return true;
}

// Can reach 100 while the group is still in its loading state, because that state ends in
// AudioGroup_Update.
int AudioGroup_GetProgress(int g) {
    if (g == 0) return 100;
    CAudioGroup* group = Group_Record(g);
    if (!group) return 0;
    if (group->state == kGroupLoaded) return 100;
    if (group->state == kGroupLoading) {
        if (!group->loader) return 0;
        std::lock_guard<AudioRankedMutex> lock(group->loader->termMutex);
        return group->loader->progress;
    }
    return 0;
}

const char* AudioGroup_GetName(int g) {
    const CAudioGroup* group = Group_Record(g);
    return group ? group->name.c_str() : "<undefined>";
}

void AudioGroup_StopAll(int g) {
    if (Audio_Off()) return;
    for (auto& v : Audio_State().voices) {
        if (!v || !v->active) continue;
        const CSound* sound = Audio_GetSound(v->soundId);
        if (sound && sound->group == g) Audio_StopVoice(v.get(), false);
    }
}

void AudioGroup_SetGain(int g, float gain, int milliseconds) {
    AudioEngineState& s = Audio_State();
    for (size_t i = 0; i < s.sounds.size(); ++i)
        if (s.sounds[i] && s.sounds[i]->group == g) Audio_SoundGain(int(i), gain, milliseconds);
}

void AudioGroup_Update() {
    AudioEngineState& s = Audio_State();
    for (size_t g = 1; g < s.groups.size(); ++g) {
        CAudioGroup* group = &s.groups[g];
        if (group->state == kGroupUnloading) {
            if (Group_VoicePlaysGroup(int(g))) continue;
            Group_ForgetData(group);
            Group_FreeFile(group);
            Group_SetState(group, kGroupUnloaded);
        } else if (group->state == kGroupLoading) {
            AudioGroupLoader* loader = group->loader.get();
            if (!loader || loader->running.load(std::memory_order_acquire)) continue;
            // The flag is cleared just before the thread returns, so the join waits out its last
            // instructions and the log then has one user.
            loader->Join();
            if (!loader->log.empty()) Audio_Log("%s", loader->log.c_str());
            loader->log.clear();
            group->prepared = group->soundCount;
            // The state changes before the event is queued, so whoever handles the event finds the
            // group loaded.
            Group_SetState(group, kGroupLoaded);
            const DsMapPair pairs[] = {{"type", 0, "audiogroup_load"}, {"group_id", double(g), nullptr}};
            Async_QueueEvent(DS_CreateMapFromPairs(2, pairs), kGroupAsyncLoaded);
        }
    }
}
