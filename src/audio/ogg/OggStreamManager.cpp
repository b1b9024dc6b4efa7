// The stream managers: a thread ("OggThread") per group of voice channels
// taking the front's commands every 16 ms and keeping the channels fed.
#include "audio/ogg/OggStreaming.h"

#include <chrono>

#include <pthread.h>

namespace kxal {

// Gives each channel the mixer source of voice base + i * stride: base 0, stride 4 and count 3
// take voices 0, 4 and 8, which needs at least 9 sources. The sum is made in 64 bits so that large
// arguments cannot overflow past the check.
bool OggStreamManager::Create(int base, int stride, int count) {
    const AudioEngineState& s = Audio_State();
    if (count < 1 || int64_t(base) + int64_t(stride) * (count - 1) >= int64_t(s.sources.size())) return false;
    m_errorText.clear();
    m_errorFlag = false;
    m_quit = false;
    m_baseVoice = base;
    m_channels.clear();
    for (int i = 0; i < count; ++i) {
        auto channel = std::make_unique<SOggChannel>();
        const int voice = base + i * stride;
        channel->SetUp(s.sources[size_t(voice)], voice, this, true);
        m_channels.push_back(std::move(channel));
    }
    m_snapshots.assign(size_t(count), 0);
    // Set before the thread starts, because Shutdown returns at once while it is false and would
    // then not join.
    m_running.store(true, std::memory_order_release);
    if (OggStreaming_ManualRounds()) return true;
    try {
        m_thread = std::thread(&OggStreamManager::ThreadMain, this);
    } catch (const std::system_error& error) {
        Audio_Log("Error %d creating ogg thread\n", error.code().value());
        m_running.store(false, std::memory_order_release);
        // Destroying the channels also deletes the mixer buffers that SetUp made.
        m_channels.clear();
        m_snapshots.clear();
        return false;
    }
    return true;
}

// Only leaves a request; the stream is opened and decoded in the next RunRound. The command is
// assigned, not added to, so a stop or an older play still waiting is replaced.
void OggStreamManager::Play(int c, CSound* sound, bool loop, float seekSeconds, int mask) {
    SOggChannel* channel = Channel(c);
    if (!channel) return;
    std::lock_guard<AudioRankedMutex> hold(lock);
    channel->command = uint8_t(OGG_CMD_PLAY | (loop ? OGG_CMD_LOOP : 0));
    channel->seekTime = OggChannel_SeekSeconds(seekSeconds);
    if (channel->seekTime > 0.0f) channel->command |= OGG_CMD_SEEK;
    channel->pendingSound = sound;
    channel->active = true;
    channel->blocksPlayed = 0;
    channel->listenerMask = mask;
    const char* label = sound ? sound->fileName.c_str() : "";
    alBufferName(channel->buffers[0], label);
    alBufferName(channel->buffers[1], label);
}

void OggStreamManager::SetPaused(int c, bool paused) {
    SOggChannel* channel = Channel(c);
    if (!channel) return;
    std::lock_guard<AudioRankedMutex> hold(lock);
    // Matters just while a play is still waiting. Once a round has taken it the command is 0, and
    // the call changes nothing here.
    if (!(channel->command & OGG_CMD_PLAY)) return;
    if (paused)
        channel->command |= OGG_CMD_PAUSED;
    else
        channel->command &= uint8_t(~OGG_CMD_PAUSED);
}

void OggStreamManager::Seek(int c, float seconds) {
    SOggChannel* channel = Channel(c);
    if (!channel) return;
    std::lock_guard<AudioRankedMutex> hold(lock);
    // Added to a play still waiting, this becomes its start position; otherwise the running stream
    // is moved.
    channel->command |= OGG_CMD_SEEK;
    channel->seekTime = OggChannel_SeekSeconds(seconds);
}

void OggStreamManager::Stop(int c) {
    SOggChannel* channel = Channel(c);
    if (!channel) return;
    std::lock_guard<AudioRankedMutex> hold(lock);
    channel->command = OGG_CMD_STOP;
}

// Works in two steps: the requests of all channels are copied and cleared under the lock, then
// carried out without it. Decoding thus never blocks the front, and Start, Stop and ClearActive
// can take the lock themselves.
bool OggStreamManager::RunRound() {
    bool quit = false;
    {
        std::lock_guard<AudioRankedMutex> hold(lock);
        quit = m_quit;
        for (size_t i = 0; i < m_channels.size(); ++i) {
            SOggChannel* channel = m_channels[i].get();
            m_snapshots[i] = channel->command;
            // Taken in the same hold as the command, so a play is never paired with the sound of
            // another request.
            channel->currentSound = channel->pendingSound;
            channel->command = 0;
            // 1.5 seconds become 1500. The limit set by OggChannel_SeekSeconds keeps the product
            // within an int32.
            channel->seekPosition = int32_t(channel->seekTime * 1000.0f);
        }
    }
    // Commands taken in the same round as the quit are dropped; AfterLoop stops the channels.
    if (quit) return false;
    for (size_t i = 0; i < m_channels.size(); ++i) {
        SOggChannel* channel = m_channels[i].get();
        const uint8_t command = m_snapshots[i];
        if (command == 0 && channel->state == OGG_IDLE) continue;
        // A play also stops whatever the channel was doing, as Start expects no buffers left in
        // the queue.
        if ((command & OGG_CMD_PLAY) || command == OGG_CMD_STOP) {
            channel->Stop();
            if (command == OGG_CMD_STOP) channel->ClearActive();
        }
        if (command & OGG_CMD_PLAY) {
            channel->Start((command & OGG_CMD_LOOP) != 0, (command & OGG_CMD_SEEK) ? channel->seekPosition : 0);
            // Paused before the thread took the play: it starts paused.
            if ((command & OGG_CMD_PAUSED) && channel->state != OGG_IDLE) alSourcePause(channel->source);
        }
        else if (command & OGG_CMD_SEEK)
            channel->Seek(channel->seekPosition);
        // Tested again, since the steps above may have ended the channel or just started it.
        // Ending channels are served too, or they would never become idle.
        if (channel->state != OGG_IDLE) channel->Service(channel->state == OGG_LOOPING);
    }
    return true;
}

void OggStreamManager::AfterLoop() {
    for (auto& channel : m_channels) {
        if (channel->state == OGG_IDLE) continue;
        channel->Stop();
        channel->ClearActive();
    }
}

void OggStreamManager::ThreadMain() {
    pthread_setname_np(pthread_self(), "OggThread");
    using Clock = std::chrono::steady_clock;
    for (;;) {
        const Clock::time_point t0 = Clock::now();
        if (!RunRound()) break;
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        // A round that took 5 ms sleeps 11; one of 16 ms or more is followed at once by the next.
        if (spent < kOggRoundMs) std::this_thread::sleep_for(std::chrono::milliseconds(kOggRoundMs - spent));
    }
    AfterLoop();
}

// Does nothing unless Create succeeded, and nothing on a second call, so the destructor can always
// call it.
void OggStreamManager::Shutdown() {
    if (!m_running.load(std::memory_order_acquire)) return;
    {
        // The hold ends before the join: RunRound needs this lock to see the quit, and joining
        // with it held would never return.
        std::lock_guard<AudioRankedMutex> hold(lock);
        m_quit = true;
    }
    if (m_thread.joinable())
        m_thread.join();
    else
        AfterLoop();
    // Only after the join, because the thread uses the channels until AfterLoop has finished. With
    // manual rounds there is no thread, and AfterLoop has run right here instead.
    m_channels.clear();
    m_snapshots.clear();
    m_running.store(false, std::memory_order_release);
}

} // namespace kxal
