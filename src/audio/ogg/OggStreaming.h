#pragma once
// Streamed Ogg Vorbis channels: sounds decoded while they play, from their
// own file or from compressed bytes in memory, into two alternating mixer
// buffers per channel. Stream managers ("OggThread") serve the voices'
// channels; sync groups ("Ogg Sync Thread") decode their sounds in
// lock-step and mix them into one source of their own.
//
// Locks: each manager and group has one "OggMutex" guarding the channels'
// command fields, the requests and the error text; it may be held while
// the mixer's "ALC" is taken, never the other way round.

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "audio/engine/AudioInternal.h"
#include "audio/mixer/LockOrder.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kxal {

constexpr int kOggBlockBytes = 16384;
constexpr int kOggRoundMs = 16;

enum OggChannelState : int32_t { OGG_IDLE = 0, OGG_PLAYING = 1, OGG_LOOPING = 2, OGG_ENDING = 3 };

enum OggCommand : uint8_t {
    OGG_CMD_PLAY = 0x01,
    OGG_CMD_LOOP = 0x02,
    OGG_CMD_PAUSED = 0x04,
    OGG_CMD_STOP = 0x08,
    OGG_CMD_SEEK = 0x10,
};

// Tests run the streaming rounds themselves: managers and groups then start
// no thread, and OggStreaming_PumpRounds runs one round of each.
void OggStreaming_SetManualRounds(bool manual);
bool OggStreaming_ManualRounds();

// What a manager and a sync group share: the lock and the error text the
// threads append to and the front flushes.
class OggErrorSink {
public:
    OggErrorSink() = default;
    OggErrorSink(const OggErrorSink&) = delete;
    OggErrorSink& operator=(const OggErrorSink&) = delete;
    void ReportError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // "(%d): " with number and the text, to the debug console; cleared.
    void FlushErrorText(int number);
    AudioRankedMutex lock{"OggMutex", AudioLockRank::Ogg};

protected:
    std::string m_errorText; // under lock, at most 2047 characters
    bool m_errorFlag = false;
};

// A seek or start offset as a channel keeps it: NaN and negative seconds
// are 0, and more than 2147483 s is held there, so the thread's whole
// milliseconds stay an int32.
constexpr float kOggMaxSeekSeconds = 2147483.0f;
inline float OggChannel_SeekSeconds(float seconds) {
    if (!(seconds > 0.0f)) return 0.0f;
    return seconds < kOggMaxSeekSeconds ? seconds : kOggMaxSeekSeconds;
}

struct SOggChannel {
    OggVorbis_File decoder{};
    bool decoderOpen = false;
    int32_t infoChannels = 0;
    int32_t infoRate = 0;
    uint8_t* decodeArea = nullptr; // 2 x 16384 bytes
    uint8_t* half[2] = {nullptr, nullptr};
    int32_t currentHalf = 0;
    ALuint buffers[2] = {0, 0};
    ALuint source = 0; // 0 in a sync group
    int32_t voiceIndex = -1;
    CSound* currentSound = nullptr;
    uint32_t memPosition = 0;
    std::atomic<int32_t> state{OGG_IDLE};
    bool buffersCreated = false;
    // Guarded by the owner's lock.
    bool active = false;
    uint8_t command = 0;
    CSound* pendingSound = nullptr;
    int32_t listenerMask = 1;
    std::atomic<int32_t> blocksPlayed{0};
    int32_t seekPosition = 0; // milliseconds, taken by the thread
    float seekTime = 0.0f;    // stored through OggChannel_SeekSeconds only
    float gain = 1.0f;
    std::atomic<int64_t> syncLength{INT64_MAX}; // read by the sync display
    OggErrorSink* owner = nullptr;

    SOggChannel() = default;
    SOggChannel(const SOggChannel&) = delete;
    SOggChannel& operator=(const SOggChannel&) = delete;
    ~SOggChannel() { Release(); }

    // Buffers and decode area; source 0 for a sync group's channel.
    void SetUp(ALuint sourceId, int32_t voice, OggErrorSink* errors, bool makeBuffers);
    void Release();
    // Opens the current sound's stream (memory or file); 0 or the error.
    int OpenStream(bool reportErrors);
    void CloseDecoder();
    int FillBuffer(ALuint buffer, bool loop);
    // Decodes up to one block into the current half; the byte count.
    int DecodeIntoHalf(bool loop);
    void Start(bool loop, int32_t startMs);
    void Service(bool loop);
    void Seek(int32_t milliseconds);
    void Stop();
    void ClearActive();
};

// Callbacks over a sound held in memory; the data source is the channel.
size_t OggMem_Read(void* destination, size_t size, size_t count, void* channel);
int OggMem_Seek(void* channel, ogg_int64_t offset, int whence);
int OggMem_Close(void* channel);
long OggMem_Tell(void* channel);
// Opens a file stream into the channel's decoder; reports to manager when given.
bool Ogg_OpenFile(const char* path, SOggChannel* channel, OggErrorSink* manager);

class OggStreamManager : public OggErrorSink {
public:
    ~OggStreamManager() { Shutdown(); }
    bool Create(int base, int stride, int count);
    void Play(int channel, CSound* sound, bool loop, float seekSeconds, int mask);
    void SetPaused(int channel, bool paused);
    void Seek(int channel, float seconds);
    void Stop(int channel);
    void FlushErrors() { FlushErrorText(m_baseVoice); }
    void Shutdown();
    bool Running() const { return m_running.load(std::memory_order_acquire); }
    int ChannelCount() const { return int(m_channels.size()); }
    SOggChannel* Channel(int i) { return i >= 0 && i < ChannelCount() ? m_channels[size_t(i)].get() : nullptr; }
    // One round of the thread; false once a quit was taken.
    bool RunRound();

private:
    void ThreadMain();
    void AfterLoop();
    std::vector<std::unique_ptr<SOggChannel>> m_channels;
    std::vector<uint8_t> m_snapshots;
    int m_baseVoice = 0;
    bool m_quit = false; // under lock
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};

class OggSyncGroup : public OggErrorSink {
public:
    explicit OggSyncGroup(bool loop) : m_loop(loop) {}
    ~OggSyncGroup() { Shutdown(); }
    bool Create(int groupIndex, int capacity);
    // index in/out with auto-index; false when the group is full.
    bool AddSound(int* index, CSound* sound, bool loop, float seekSeconds, int mask);
    void Play();
    void Stop();
    void Pause();
    void Resume();
    // Flushes the error text; answers whether the group has failed.
    bool FlushErrors();
    void Shutdown();
    bool Running() const { return m_running.load(std::memory_order_acquire); }
    bool Playing();
    int ChannelsInUse() const { return m_inUse; }
    int Capacity() const { return int(m_channels.size()); }
    int FailCount() const { return m_failCount.load(std::memory_order_relaxed); }
    int64_t GroupPosition() const { return m_groupPosition.load(std::memory_order_relaxed); }
    // Frames the group's source has played since the group started: the
    // blocks unqueued whole, those finished but still queued, and the
    // offset into the current one, read as one consistent snapshot.
    int64_t PlayedFrames() const;
    int BlockFrames() const { return m_blockFrames.load(std::memory_order_relaxed); }
    ALuint Source() const { return m_source; }
    SOggChannel* Channel(int i) { return i >= 0 && i < Capacity() ? m_channels[size_t(i)].get() : nullptr; }
    // Whether a channel of the group plays sound (under the group's lock).
    bool PlaysSound(const CSound* sound);
    enum class Round { Sleep, Again, Quit };
    Round RunRound();

private:
    void ThreadMain();
    void AfterLoop();
    bool OpenStreams(int n);
    void Refill(int n);
    int DecodeAndMix(SOggChannel* channel, bool loop);
    void MixBlock(const int16_t* samples, int bytes, float from, float to);
    void ClearHalves();

    std::vector<std::unique_ptr<SOggChannel>> m_channels;
    int m_inUse = 0;
    int m_index = 0;
    bool m_loop = false;
    // Requests and flags, under lock.
    bool m_failed = false;
    bool m_quit = false;
    bool m_stopRequest = false, m_playRequest = false, m_pauseRequest = false, m_resumeRequest = false;
    bool m_playing = false;
    std::atomic<bool> m_running{false};
    // Frames of the blocks unqueued since the group started; odd while the
    // sync thread unqueues, so a reader never sees a block counted twice or
    // not at all.
    std::atomic<int64_t> m_unqueuedFrames{0};
    std::atomic<uint32_t> m_unqueueSequence{0};
    std::atomic<int64_t> m_groupPosition{0};
    std::atomic<int32_t> m_failCount{0};
    std::atomic<int32_t> m_blockFrames{4096};
    // The thread's own.
    int m_served = 0;
    ALenum m_format = AL_FORMAT_STEREO16;
    int32_t m_rate = 44100;
    uint8_t* m_mixArea = nullptr;
    int16_t* m_half[2] = {nullptr, nullptr};
    int32_t m_currentHalf = 0;
    ALuint m_buffers[2] = {0, 0};
    ALuint m_source = 0;
    std::thread m_thread;
};

// The front: the stream managers and sync groups of the engine.
struct COggAudio {
    std::vector<std::unique_ptr<OggStreamManager>> managers;
    int managerCount = 0;
    int channelTotal = 0;
    std::vector<std::unique_ptr<OggSyncGroup>> syncGroups; // room for 8, grown by 8
    int syncUsed = 0;
    int debugSyncGroup = -1;

    void Init(int count, int sources);
    int PlaySound(int voiceSlot, CSound* sound, bool looping, float offset, int mask, int syncGroup);
    void StopVoice(int voiceSlot);
    void PauseVoice(int voiceSlot);
    void ResumeVoice(int voiceSlot);
    void SeekVoice(int voiceSlot, float seconds);
    SOggChannel* FindChannel(int voiceSlot, int syncGroup);
    void Update();
    void Shutdown();
    int CreateSyncGroup(bool loop);
    void SetDebugSyncGroup(int id) { debugSyncGroup = id; }
    static bool ReadStreamInfo(CSound* sound);
    OggSyncGroup* SyncGroup(int id);

private:
    OggStreamManager* ManagerForSlot(int voiceSlot, int* channel, bool create);
};

COggAudio& OggAudio();
// One round of every running manager and sync group (manual rounds).
void OggStreaming_PumpRounds();

} // namespace kxal
