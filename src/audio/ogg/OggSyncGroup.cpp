// Sync groups: sounds decoded in lock-step by one thread ("Ogg Sync
// Thread"), each at the group position modulo its own length, mixed into
// one 16-bit stream on a mixer source of the group's own.
#include "audio/ogg/OggStreaming.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <pthread.h>

namespace kxal {

namespace {
// Has to hold two halves of kOggBlockBytes after up to 127 bytes are lost to alignment. 32895 -
// 127 = 32768, so a block may be at most 16384 bytes; a larger kOggBlockBytes needs a larger area
// here.
constexpr size_t kSyncMixAreaBytes = 32895;
}

// Gives false when the mix area or the thread can't be had, and a failed thread start undoes
// everything made before it. A negative capacity counts as zero channels.
bool OggSyncGroup::Create(int groupIndex, int capacity) {
    m_errorText.clear();
    m_errorFlag = false;
    m_failed = m_quit = false;
    m_index = groupIndex;
    m_mixArea = static_cast<uint8_t*>(std::calloc(1, kSyncMixAreaBytes));
    if (!m_mixArea) {
        Audio_Log("Error creating sync group %d: no memory for its mix area\n", groupIndex);
        return false;
    }
    {
        // Rounds up to a multiple of 128: an area at 0x1001 gives (0x1001 + 0x7F) & ~0x7F =
        // 0x1080. m_mixArea keeps the unrounded address, the one std::free needs.
        const uintptr_t aligned = (reinterpret_cast<uintptr_t>(m_mixArea) + 127) & ~uintptr_t(127);
        m_half[0] = reinterpret_cast<int16_t*>(aligned);
        m_half[1] = reinterpret_cast<int16_t*>(aligned + kOggBlockBytes);
    }
    alGenSources(1, &m_source);
    // Silent until RunRound has filled and queued both buffers for a play request; it then raises
    // the gain to 1.
    alSourcef(m_source, AL_GAIN, 0.0f);
    alSourcei(m_source, AL_DISTANCE_MODEL, 0);
    alSourcei(m_source, AL_SOURCE_DIRECT, 1);
    alGenBuffers(2, m_buffers);
    alGetError();
    m_currentHalf = 0;
    m_channels.clear();
    for (int i = 0; i < std::max(capacity, 0); ++i) {
        auto channel = std::make_unique<SOggChannel>();
        channel->SetUp(0, -1, this, false);
        m_channels.push_back(std::move(channel));
    }
    // Set before the thread starts, as ThreadMain clears it on its way out. With manual rounds no
    // thread is made and the flag stays set, which is how Shutdown knows that it has to run
    // AfterLoop itself.
    m_running.store(true, std::memory_order_release);
    if (OggStreaming_ManualRounds()) return true;
    try {
        m_thread = std::thread(&OggSyncGroup::ThreadMain, this);
    } catch (const std::system_error& error) {
        Audio_Log("Error %d creating ogg thread\n", error.code().value());
        m_running.store(false, std::memory_order_release);
        alDeleteBuffers(2, m_buffers);
        alDeleteSources(1, &m_source);
        alGetError();
        // Source, channels and mix area end up zero, empty and null, the state in which Shutdown
        // returns at once, so a failed Create needs no further cleanup.
        m_source = 0;
        m_channels.clear();
        std::free(m_mixArea);
        m_mixArea = nullptr;
        return false;
    }
    return true;
}

// Puts the sound on the next unused channel; nothing is heard until Play. The index is written
// even when the group is full: with a capacity of 4 the fifth call writes 4 and gives false, so
// check the result before using the index.
bool OggSyncGroup::AddSound(int* index, CSound* sound, bool loop, float seekSeconds, int mask) {
    *index = m_inUse;
    ++m_inUse;
    if (m_inUse > Capacity()) {
        Audio_Log("Too many sounds added to sync group, not adding this one.\n");
        return false;
    }
    SOggChannel* channel = Channel(*index);
    std::lock_guard<AudioRankedMutex> hold(lock);
    channel->command = uint8_t(OGG_CMD_PLAY | (loop ? OGG_CMD_LOOP : 0));
    channel->seekTime = OggChannel_SeekSeconds(seekSeconds);
    if (channel->seekTime > 0.0f) channel->command |= OGG_CMD_SEEK;
    // The sync thread copies this to currentSound at its next round, under the same lock. Decoding
    // then works on currentSound, so a sound set here doesn't change under a round in progress.
    channel->pendingSound = sound;
    channel->active = true;
    channel->blocksPlayed = 0;
    channel->listenerMask = mask;
    return true;
}

// Only leaves a request for the next round; the caller does no decoding and no source calls.
// Playing() gives true from here on, before the source has started. A group with no sounds ignores
// the call.
void OggSyncGroup::Play() {
    std::lock_guard<AudioRankedMutex> hold(lock);
    if (m_inUse <= 0) return;
    m_playRequest = true;
    m_playing = true;
}

void OggSyncGroup::Stop() {
    std::lock_guard<AudioRankedMutex> hold(lock);
    m_stopRequest = true;
    m_playing = false;
}

void OggSyncGroup::Pause() {
    std::lock_guard<AudioRankedMutex> hold(lock);
    m_pauseRequest = true;
}

void OggSyncGroup::Resume() {
    std::lock_guard<AudioRankedMutex> hold(lock);
    m_resumeRequest = true;
}

bool OggSyncGroup::Playing() {
    std::lock_guard<AudioRankedMutex> hold(lock);
    return m_playing;
}

// The result turns true after RunRound failed to open a stream, and from then on the next round
// ends the thread.
bool OggSyncGroup::FlushErrors() {
    FlushErrorText(m_index);
    std::lock_guard<AudioRankedMutex> hold(lock);
    return m_failed;
}

// Looks at the pending sound as well as the current one, since between AddSound and the next round
// a sound is known only as pending.
bool OggSyncGroup::PlaysSound(const CSound* sound) {
    std::lock_guard<AudioRankedMutex> hold(lock);
    for (auto& channel : m_channels)
        if (channel->active && (channel->currentSound == sound || channel->pendingSound == sound)) return true;
    return false;
}

void OggSyncGroup::ClearHalves() {
    if (m_half[0]) std::memset(m_half[0], 0, kOggBlockBytes);
    if (m_half[1]) std::memset(m_half[1], 0, kOggBlockBytes);
}

// Adds a block onto the current half, so that half has to be zeroed before the first channel of a
// block. The gain moves in a straight line: 4 samples from 0 to 1 are scaled by 0, 0.25, 0.5 and
// 0.75, and the next block starts at 1. Sums are clamped: 30000 + 10000 becomes 32767 instead of
// wrapping to a negative sample.
void OggSyncGroup::MixBlock(const int16_t* samples, int bytes, float from, float to) {
    int16_t* out = m_half[m_currentHalf];
    const int count = bytes / 2;
    for (int k = 0; k < count; ++k) {
        const float ramp = (float(k) / float(count)) * (to - from) + from;
        int value = int(ramp * float(samples[k]) + float(out[k]));
        out[k] = int16_t(std::clamp(value, -32767, 32767));
    }
}

// Gives the bytes decoded, or 0 when the channel had nothing more, which callers take as its end.
// channel->gain holds the gain reached by the last mixed block, so a changed sound gain is spread
// over one whole block and doesn't click.
int OggSyncGroup::DecodeAndMix(SOggChannel* channel, bool loop) {
    const int filled = channel->DecodeIntoHalf(loop);
    if (filled <= 0) return 0;
    const float target = channel->currentSound ? channel->currentSound->gain : 0.0f;
    MixBlock(reinterpret_cast<const int16_t*>(channel->half[channel->currentHalf]), filled, channel->gain, target);
    channel->gain = target;
    channel->currentHalf ^= 1;
    return filled;
}

// Opens channels 0 to n - 1 and mixes the first block of each audible one into the current half.
// It stops at the first stream that fails; those already opened are closed by AfterLoop once the
// failed flag ends the thread.
bool OggSyncGroup::OpenStreams(int n) {
    for (int i = 0; i < n && i < Capacity(); ++i) {
        SOggChannel* channel = Channel(i);
        // Starting at the sound's own gain makes the first block's ramp flat, so the sound doesn't
        // fade in.
        channel->gain = channel->currentSound ? channel->currentSound->gain : 0.0f;
        if (channel->OpenStream(false) != 0) {
            ReportError("failed to open stream file!");
            return false;
        }
        channel->state = OGG_LOOPING;
        const vorbis_info* info = ov_info(&channel->decoder, -1);
        channel->infoChannels = info ? info->channels : 1;
        channel->infoRate = info ? int32_t(info->rate) : 44100;
        channel->blocksPlayed = 0;
        const ogg_int64_t total = ov_pcm_total(&channel->decoder, -1);
        // A stream of unknown length gets INT64_MAX, so the modulo in Refill leaves the group
        // position as it is.
        channel->syncLength = total > 0 ? total : INT64_MAX;
        channel->currentHalf = 0;
        // A silent sound stays open but isn't decoded. Refill seeks it to the group position when
        // its gain rises, so it joins in step with the others.
        if (channel->currentSound->gain < 0.01f) continue;
        if (DecodeAndMix(channel, m_loop) == 0) {
            channel->CloseDecoder();
            channel->state = OGG_IDLE;
            channel->blocksPlayed = 0;
            channel->ClearActive();
        }
    }
    return true;
}

// Mixes one block of every audible channel into the current half, starting at m_groupPosition. The
// caller zeroes the half first and moves the position on afterwards.
void OggSyncGroup::Refill(int n) {
    const int64_t position = m_groupPosition.load(std::memory_order_relaxed);
    for (int i = 0; i < n && i < Capacity(); ++i) {
        SOggChannel* channel = Channel(i);
        const int64_t length = channel->syncLength.load();
        // Shorter sounds repeat within the group: at position 250000 a sound of 100000 frames is
        // read from frame 50000.
        const int64_t target = length > 0 ? position % length : 0;
        const float soundGain = channel->currentSound ? channel->currentSound->gain : 0.0f;
        // Both gains have to be low. A sound just turned down to 0 still gets one block that ramps
        // from its old gain, and is skipped from the next block on.
        if (channel->gain < 0.01f && soundGain < 0.01f) continue;
        bool active = false;
        {
            // Held only for reading the flag, so callers on other threads don't wait for a decode.
            std::lock_guard<AudioRankedMutex> hold(lock);
            active = channel->active;
        }
        if (!active || !channel->decoderOpen) continue;
        ++channel->blocksPlayed;
        // Seeks only when the decoder isn't where the group is, for example after blocks skipped
        // while the sound was silent.
        if (ov_pcm_tell(&channel->decoder) != target) ov_pcm_seek(&channel->decoder, target);
        if (DecodeAndMix(channel, m_loop) == 0) channel->state = OGG_ENDING;
        if (channel->state == OGG_ENDING) {
            channel->CloseDecoder();
            channel->state = OGG_IDLE;
            channel->blocksPlayed = 0;
            channel->ClearActive();
        }
    }
}

// Does one pass of the thread's work: takes the requests, starts or stops the source, refills
// played blocks, then pauses or resumes. Quit ends the loop, Again asks for another round without
// a wait, and Sleep waits out the round time.
OggSyncGroup::Round OggSyncGroup::RunRound() {
    bool failed = false, quit = false, play = false, stop = false, pause = false, resume = false;
    int pendingCount = 0; // 1 + the highest channel with a pending sound
    {
        std::lock_guard<AudioRankedMutex> hold(lock);
        failed = m_failed;
        quit = m_quit;
        play = m_playRequest;
        stop = m_stopRequest;
        pause = m_pauseRequest;
        resume = m_resumeRequest;
        // Cleared under the lock that copied them, so each request is acted on once and one made
        // during this round waits for the next.
        m_playRequest = m_stopRequest = m_pauseRequest = m_resumeRequest = false;
        for (size_t i = 0; i < m_channels.size(); ++i) {
            SOggChannel* channel = m_channels[i].get();
            channel->currentSound = channel->pendingSound;
            channel->command = 0;
            channel->seekPosition = int32_t(channel->seekTime * 1000.0f);
            if (channel->pendingSound) pendingCount = int(i) + 1;
        }
    }
    if (failed || quit) return Round::Quit;
    ALint state = AL_INITIAL;
    // Read once, before play or stop touch the source; the refill, pause and resume steps below
    // all judge by this earlier state.
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    const int frames = m_blockFrames.load(std::memory_order_relaxed);
    if (play) {
        if (state == AL_PLAYING) {
            ReportError("OggSyncThread already playing, ignoring new play request\n");
            return Round::Again;
        }
        ClearHalves();
        m_groupPosition.store(0, std::memory_order_relaxed);
        // The sequence is odd while the count changes and even again afterwards, which lets
        // PlayedFrames detect a reading taken in between without a lock.
        m_unqueueSequence.fetch_add(1, std::memory_order_acq_rel);
        m_unqueuedFrames.store(0, std::memory_order_release);
        m_unqueueSequence.fetch_add(1, std::memory_order_acq_rel);
        const int n = pendingCount;
        m_served = n;
        m_currentHalf = 0;
        if (!OpenStreams(n)) {
            std::lock_guard<AudioRankedMutex> hold(lock);
            m_failed = true;
            return Round::Again;
        }
        // The first channel sets format and rate for the whole stream. MixBlock adds samples one
        // to one without converting, so the sounds of a group need to share both.
        const SOggChannel* first = Channel(0);
        const int channels = std::max(first->infoChannels, 1);
        // A frame is one 16-bit sample per channel: 16384 bytes would be 8192 mono or 4096 stereo
        // frames.
        const int blockFrames = kOggBlockBytes / (2 * channels);
        m_blockFrames.store(blockFrames, std::memory_order_relaxed);
        m_format = channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
        m_rate = first->infoRate;
        alBufferData(m_buffers[0], m_format, m_half[0], kOggBlockBytes, m_rate);
        m_currentHalf = 1;
        // OpenStreams mixed the block at position 0 into the first half. The position moves on
        // before Refill, so the second half starts one block later; after the second step it
        // points to the first block not yet decoded.
        m_groupPosition.fetch_add(blockFrames, std::memory_order_relaxed);
        Refill(n);
        alBufferData(m_buffers[1], m_format, m_half[1], kOggBlockBytes, m_rate);
        m_groupPosition.fetch_add(blockFrames, std::memory_order_relaxed);
        alSourceQueueBuffers(m_source, 2, m_buffers);
        alSourcePlay(m_source);
        alSourcef(m_source, AL_GAIN, 1.0f);
        m_currentHalf = 0;
    }
    if (stop) {
        // OpenAL lets go only of processed buffers, and stopping the source marks all queued ones
        // as processed.
        alSourceStop(m_source);
        ALint queued = 0;
        alGetSourcei(m_source, AL_BUFFERS_QUEUED, &queued);
        for (ALint i = 0; i < queued; ++i) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(m_source, 1, &buffer);
        }
        // Tells later rounds that the source is stopped on purpose, so the refill step doesn't
        // start it again.
        m_served = 0;
    }
    if (state == AL_PLAYING || (state == AL_STOPPED && m_served > 0)) {
        const int blockFrames = m_blockFrames.load(std::memory_order_relaxed);
        ALint processed = 0;
        alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
        for (ALint i = 0; i < processed; ++i) {
            ALuint buffer = 0;
            // Taking the buffer off and counting its frames form one step for PlayedFrames.
            // Otherwise it could see the buffer gone from the queue but not yet counted, and
            // report a position one block too early.
            m_unqueueSequence.fetch_add(1, std::memory_order_acq_rel);
            alSourceUnqueueBuffers(m_source, 1, &buffer);
            if (buffer != 0) m_unqueuedFrames.fetch_add(blockFrames, std::memory_order_acq_rel);
            m_unqueueSequence.fetch_add(1, std::memory_order_acq_rel);
            if (buffer == 0) break;
            // Stored only after Refill, which reads m_groupPosition as the start of the block it
            // is mixing.
            const int64_t end = m_groupPosition.load(std::memory_order_relaxed) + blockFrames;
            std::memset(m_half[m_currentHalf], 0, kOggBlockBytes);
            Refill(m_served);
            // alBufferData copies the samples, so this half can be cleared and mixed again while
            // the buffer is still queued.
            alBufferData(buffer, m_format, m_half[m_currentHalf], kOggBlockBytes, m_rate);
            m_currentHalf ^= 1;
            m_groupPosition.store(end, std::memory_order_relaxed);
            alSourceQueueBuffers(m_source, 1, &buffer);
        }
        if (state == AL_STOPPED) {
            alSourcePlay(m_source);
            m_failCount.fetch_add(1, std::memory_order_relaxed);
        }
    }
    (void)frames;
    if (pause && state == AL_PLAYING) alSourcePause(m_source);
    if (resume && state == AL_PAUSED) alSourcePlay(m_source);
    alGetError();
    return Round::Sleep;
}

// Counts from the last play request, which sets the unqueued frames to 0. If no attempt gets a
// steady reading, the last one is returned as it is.
int64_t OggSyncGroup::PlayedFrames() const {
    int64_t played = 0;
    // The mixer may move to the next block, and the sync thread unqueue one,
    // between the reads: read again until nothing moved (a few tries at
    // most, as either takes microseconds).
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const uint32_t before = m_unqueueSequence.load(std::memory_order_acquire);
        ALint processed = 0, offset = 0, processedAfter = 0;
        alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
        alGetSourcei(m_source, AL_SAMPLE_OFFSET, &offset);
        alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processedAfter);
        const int64_t unqueued = m_unqueuedFrames.load(std::memory_order_acquire);
        const uint32_t after = m_unqueueSequence.load(std::memory_order_acquire);
        played = unqueued + int64_t(processed) * BlockFrames() + offset;
        // An unchanged sequence means no buffer was unqueued in between, an even one that none was
        // being unqueued at the start, and equal processed counts that the mixer didn't finish a
        // block between the queries.
        if (before == after && (before & 1) == 0 && processed == processedAfter) break;
        std::this_thread::yield();
    }
    alGetError();
    return played;
}

void OggSyncGroup::AfterLoop() {
    alSourceStop(m_source);
    ALint queued = 0;
    alGetSourcei(m_source, AL_BUFFERS_QUEUED, &queued);
    // A buffer still queued on a source can't be deleted, so the queue has to be empty before
    // Shutdown deletes the buffers.
    for (ALint i = 0; i < queued; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_source, 1, &buffer);
    }
    alGetError();
    for (auto& channel : m_channels) {
        if (channel->state == OGG_IDLE) continue;
        channel->CloseDecoder();
        channel->state = OGG_IDLE;
        channel->blocksPlayed = 0;
        channel->ClearActive();
    }
}

void OggSyncGroup::ThreadMain() {
    pthread_setname_np(pthread_self(), "Ogg Sync Thread");
    using Clock = std::chrono::steady_clock;
    for (;;) {
        const Clock::time_point t0 = Clock::now();
        const Round round = RunRound();
        if (round == Round::Quit) break;
        if (round == Round::Again) continue;
        // The wait is what the round left over: after 3 ms of work it sleeps kOggRoundMs - 3, and
        // a round that overran is followed by the next at once.
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        if (spent < kOggRoundMs) std::this_thread::sleep_for(std::chrono::milliseconds(kOggRoundMs - spent));
    }
    AfterLoop();
    // The front notices the end of the thread through the failed flag.
    m_running.store(false, std::memory_order_release);
}

// May be called again, or after a failed Create: with source, channels and mix area gone it
// returns at once.
void OggSyncGroup::Shutdown() {
    if (!m_source && m_channels.empty() && !m_mixArea) return;
    {
        // Released before the join, because RunRound needs this lock to see the quit flag.
        std::lock_guard<AudioRankedMutex> hold(lock);
        m_quit = true;
    }
    if (m_thread.joinable())
        m_thread.join();
    else if (m_running.load(std::memory_order_acquire))
        AfterLoop();
    m_running.store(false, std::memory_order_release);
    FlushErrorText(m_index);
    // The channels' decoders go before the buffers that point into the mix area.
    alDeleteBuffers(2, m_buffers);
    if (m_source) alDeleteSources(1, &m_source);
    alGetError();
    m_source = 0;
    m_buffers[0] = m_buffers[1] = 0;
    m_channels.clear();
    std::free(m_mixArea);
    m_mixArea = nullptr;
    m_half[0] = m_half[1] = nullptr;
}

} // namespace kxal
