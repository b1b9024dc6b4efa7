// One streaming channel: its decoder over a file or over bytes in memory,
// the two decode halves and mixer buffers, and the start, service, seek
// and stop the service threads run.
#include "audio/ogg/OggStreaming.h"

#include "audio/mixer/ALInternal.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kxal {

namespace {

std::atomic<bool> g_OggChannel_manual{false};

ALenum OggChannel_Format(int channels) {
    return channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
}

} // namespace

void OggStreaming_SetManualRounds(bool manual) {
    g_OggChannel_manual.store(manual);
}

bool OggStreaming_ManualRounds() {
    return g_OggChannel_manual.load();
}

// Formats on the stack before locking, so the lock is held just for the append. A message is cut
// to 255 characters, and once the text is full further ones add nothing but still set the flag.
// Callers must not hold the lock already.
void OggErrorSink::ReportError(const char* format, ...) {
    char message[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::lock_guard<AudioRankedMutex> hold(lock);
    const size_t room = m_errorText.size() < 2047 ? 2047 - m_errorText.size() : 0;
    m_errorText.append(message, std::min(room, std::strlen(message)));
    m_errorFlag = true;
}

// Swaps the text out under the lock and logs it after letting go, so the streaming thread never
// waits for the console.
void OggErrorSink::FlushErrorText(int number) {
    std::string text;
    {
        std::lock_guard<AudioRankedMutex> hold(lock);
        if (!m_errorFlag) return;
        text.swap(m_errorText);
        m_errorFlag = false;
    }
    Audio_Log("(%d): %s", number, text.c_str());
}

size_t OggMem_Read(void* destination, size_t size, size_t count, void* source) {
    auto* channel = static_cast<SOggChannel*>(source);
    const CSound* sound = channel->currentSound;
    if (!sound || !sound->compressedBytes || size == 0) return 0;
    // A negative length counts as empty, and the position is compared before subtracting so that
    // left cannot wrap. With length 100, position 90 and 8 items of 4 bytes asked for, left is 10,
    // so 2 items are copied and the position becomes 98.
    const uint32_t length = uint32_t(std::max(sound->compressedLength, 0));
    const size_t left = channel->memPosition < length ? length - channel->memPosition : 0;
    // Whole items only: the decoder asks in bytes (size 1), so this is n bytes.
    const size_t items = std::min(left / size, count);
    const size_t n = items * size;
    std::memcpy(destination, sound->compressedBytes + channel->memPosition, n);
    channel->memPosition += uint32_t(n);
    return items;
}

int OggMem_Seek(void* source, ogg_int64_t offset, int whence) {
    auto* channel = static_cast<SOggChannel*>(source);
    const CSound* sound = channel->currentSound;
    const int64_t size = sound && sound->compressedBytes ? std::max(sound->compressedLength, 0) : 0;
    int64_t position = 0;
    switch (whence) {
    case 0:
        position = offset;
        break;
    case 1:
        position = int64_t(channel->memPosition) + offset;
        break;
    case 2:
        position = size + offset;
        break;
    default:
        return -1;
    }
    // A position before the data is refused; one past it stops at the end.
    if (position < 0) return -1;
    if (position > size) {
        // The caller still gets an error here, although the position has moved to the end.
        channel->memPosition = uint32_t(size);
        return -1;
    }
    channel->memPosition = uint32_t(position);
    return 0;
}

// The bytes belong to the sound and not to the decoder, so closing has nothing to free.
int OggMem_Close(void*) {
    return 0;
}

long OggMem_Tell(void* source) {
    return long(static_cast<SOggChannel*>(source)->memPosition);
}

bool Ogg_OpenFile(const char* path, SOggChannel* channel, OggErrorSink* manager) {
    std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) {
        if (manager) manager->ReportError("Could not open Ogg file %s\n", path ? path : "");
        return false;
    }
    const int result = ov_open(file, &channel->decoder, nullptr, 0);
    if (result != 0) {
        // After a failed ov_open the file still belongs to the caller; after a successful one
        // ov_clear closes it, so it must not be closed anywhere else.
        std::fclose(file);
        if (manager) manager->ReportError("ov_open error %d\n", result);
        return false;
    }
    channel->decoderOpen = true;
    return true;
}

void SOggChannel::SetUp(ALuint sourceId, int32_t voice, OggErrorSink* errors, bool makeBuffers) {
    source = sourceId;
    voiceIndex = voice;
    owner = errors;
    if (makeBuffers) {
        Audio_CheckError("SOggChannel before alGenBuffers");
        alGenBuffers(2, buffers);
        Audio_CheckError("SOggChannel alGenBuffers");
        buffersCreated = true;
    }
    // One allocation holds both halves, and half[0] is its start. If it fails both halves stay
    // null, DecodeIntoHalf returns 0 and the channel goes idle on its first fill.
    decodeArea = static_cast<uint8_t*>(std::calloc(2, kOggBlockBytes));
    half[0] = decodeArea;
    half[1] = decodeArea ? decodeArea + kOggBlockBytes : nullptr;
}

// Can run more than once, as the destructor calls it too: the flags are cleared and the pointers
// nulled after each step.
void SOggChannel::Release() {
    if (buffersCreated) {
        alDeleteBuffers(2, buffers);
        alGetError();
        buffersCreated = false;
    }
    std::free(decodeArea);
    decodeArea = nullptr;
    half[0] = half[1] = nullptr;
    CloseDecoder();
}

void SOggChannel::CloseDecoder() {
    if (decoderOpen) ov_clear(&decoder);
    decoderOpen = false;
}

// Closes the previous decoder first, because opening overwrites its struct and would lose what it
// holds. A file that cannot be opened gives OV_EINVAL whatever the cause; the precise code goes to
// the error text alone.
int SOggChannel::OpenStream(bool reportErrors) {
    CloseDecoder();
    CSound* sound = currentSound;
    if (!sound) return OV_EINVAL;
    if (sound->streamed) {
        const char* path = sound->resolvedPath.empty() ? nullptr : sound->resolvedPath.c_str();
        return Ogg_OpenFile(path, this, reportErrors ? owner : nullptr) ? 0 : OV_EINVAL;
    }
    // Opening reads through the callbacks at once, so the position must be at the start before the
    // call.
    memPosition = 0;
    const ov_callbacks callbacks = {OggMem_Read, OggMem_Seek, OggMem_Close, OggMem_Tell};
    const int result = ov_open_callbacks(this, &decoder, nullptr, 0, callbacks);
    decoderOpen = result == 0;
    if (result != 0 && reportErrors && owner) owner->ReportError("ov_open_callbacks error %d\n", result);
    return result;
}

// Calls ov_read until the half is full, since one call usually returns far less than asked for. A
// result below a full block means the stream ended or a rewind failed; -1 means a decode error,
// and what was decoded before it in this block is given up.
int SOggChannel::DecodeIntoHalf(bool loop) {
    uint8_t* target = half[currentHalf];
    if (!target || !decoderOpen) return 0;
    int filled = 0;
    bool rewound = false;
    while (filled < kOggBlockBytes) {
        int section = 0;
        // The arguments after the size ask for little-endian, 16-bit, signed samples, which is
        // what the mixer formats used here expect.
        const long got = ov_read(&decoder, reinterpret_cast<char*>(target + filled), kOggBlockBytes - filled, 0, 2,
                                 1, &section);
        if (got < 0) {
            if (owner) owner->ReportError("ov_read error: %d\n", int(got));
            // FillBuffer returns early on an error, so the half is switched here; each fill thus
            // switches exactly once.
            currentHalf ^= 1;
            return -1;
        }
        if (got == 0) {
            // A stream with no samples at all would rewind for ever.
            if (!loop || (rewound && filled == 0)) break;
            // Looping happens inside the block: if the stream ends after 6000 bytes, the remaining
            // 10384 are filled from its beginning, so no gap is heard.
            const int error = ov_raw_seek(&decoder, 0);
            if (error != 0) {
                if (owner) owner->ReportError("ov_raw_seek error %d\n", error);
                break;
            }
            rewound = true;
            continue;
        }
        rewound = false;
        filled += int(got);
    }
    return filled;
}

// Decodes one block and hands it to the given buffer. It returns 0 for both end and error, which
// callers treat alike as nothing more to queue. As the halves alternate from 0, buffers[0] goes
// with half[0] and buffers[1] with half[1] while the buffers come back in order.
int SOggChannel::FillBuffer(ALuint buffer, bool loop) {
    const int filled = DecodeIntoHalf(loop);
    if (filled < 0) return 0;
    if (filled > 0)
        alBufferData(buffer, OggChannel_Format(infoChannels), half[currentHalf], filled, infoRate);
    currentHalf ^= 1;
    return filled;
}

// Takes the owner's lock, so it must not be called while that lock is held; RunRound lets go of it
// before working on the channels.
void SOggChannel::ClearActive() {
    if (!owner) {
        active = false;
        return;
    }
    std::lock_guard<AudioRankedMutex> hold(owner->lock);
    active = false;
}

// Opens the stream, primes both buffers and plays. If the stream does not open or the first block
// is empty, the channel ends idle and inactive.
void SOggChannel::Start(bool loop, int32_t startMs) {
    if (OpenStream(true) != 0) {
        state = OGG_IDLE;
        ClearActive();
        return;
    }
    state = loop ? OGG_LOOPING : OGG_PLAYING;
    const vorbis_info* info = ov_info(&decoder, -1);
    infoChannels = info ? info->channels : 1;
    infoRate = info ? int32_t(info->rate) : 44100;
    blocksPlayed = 0;
    alSourcei(source, AL_BUFFER, 0);
    if (const ALenum e = alGetError(); e != AL_NO_ERROR && owner) owner->ReportError("AL Error %x detaching buffer", e);
    alSourcei(source, AL_LOOPING, 0);
    if (const ALenum e = alGetError(); e != AL_NO_ERROR && owner)
        owner->ReportError("AL Error %x set looping to false", e);
    // This has to come before the first fill, or the sound would begin with a block from its
    // start.
    if (startMs > 0) ov_time_seek(&decoder, double(startMs) / 1000.0);
    currentHalf = 0;
    if (FillBuffer(buffers[0], loop) == 0) {
        Stop();
        ClearActive();
        return;
    }
    const int second = FillBuffer(buffers[1], loop);
    // A sound shorter than one block fills just the first buffer: 10000 bytes give 10000 and then
    // 0, so one buffer is queued. Service finds the end once that buffer has played.
    alSourceQueueBuffers(source, second > 0 ? 2 : 1, buffers);
    int32_t mask = 1;
    if (owner) {
        // Read before the mixer's lock is taken, since the owner's lock may not be acquired while
        // that one is held.
        std::lock_guard<AudioRankedMutex> hold(owner->lock);
        mask = listenerMask;
    }
    // The mask and the play under one hold of the mixer's lock, so no other
    // thread's mask slips in between.
    ALC_LockGuard mixer(ALC_Lock());
    // From a start position the first buffer begins mid-sound.
    if (startMs > 0) ALC_FadeInNextStart(source);
    alSetListenerMask(ALuint(mask));
    alSourcePlay(source);
}

// Runs once per round: takes back the finished buffers, refills and requeues them, then looks at
// whether the source has stopped. In OGG_ENDING nothing is refilled, but what is still queued
// plays out before the channel goes idle.
void SOggChannel::Service(bool loop) {
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source, 1, &buffer);
        if (buffer == 0) {
            alGetError();
            break;
        }
        ++blocksPlayed;
        // Still unqueued and counted above, so blocksPlayed includes the last blocks.
        if (state == OGG_ENDING) continue;
        if (FillBuffer(buffer, loop) == 0)
            state = OGG_ENDING;
        else
            alSourceQueueBuffers(source, 1, &buffer);
    }
    ALint sourceState = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &sourceState);
    // AL_PAUSED does not match, so a paused source is not started again by accident.
    if (sourceState == AL_STOPPED) {
        if (state == OGG_ENDING) {
            Stop();
            ClearActive();
        } else {
            // Ran dry: the refilled buffers go on mid-sound.
            ALC_FadeInNextStart(source);
            alSourcePlay(source);
        }
    }
}

// Empties the queue, moves the decoder and primes both buffers as Start does, but keeps the stream
// open. An idle channel has no decoder to move and is left alone.
void SOggChannel::Seek(int32_t milliseconds) {
    if (state == OGG_IDLE) return;
    ALint before = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &before);
    // Stopping marks all queued buffers as processed; without it those not yet played could not be
    // unqueued.
    alSourceStop(source);
    ALint queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    for (ALint i = 0; i < queued; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source, 1, &buffer);
    }
    alGetError();
    blocksPlayed = 0;
    ov_time_seek(&decoder, double(milliseconds) / 1000.0);
    // The decoder has data again: an ending channel must go on refilling.
    if (state == OGG_ENDING) state = OGG_PLAYING;
    currentHalf = 0;
    const bool loop = state == OGG_LOOPING;
    if (FillBuffer(buffers[0], loop) == 0) {
        Stop();
        ClearActive();
        return;
    }
    const int second = FillBuffer(buffers[1], loop);
    alSourceQueueBuffers(source, second > 0 ? 2 : 1, buffers);
    ALC_FadeInNextStart(source);
    alSourcePlay(source);
    alSourcef(source, AL_SAMPLE_OFFSET, 0);
    // The source had to be played to take up the new blocks, so a pause from before the seek is
    // put back last.
    if (before == AL_PAUSED) alSourcePause(source);
}

// Leaves active alone on purpose: when a new play replaces a running sound, RunRound stops the old
// stream while active already stands for the new one. Callers that really end the channel call
// ClearActive afterwards.
void SOggChannel::Stop() {
    if (state == OGG_IDLE) return;
    // Channels of a sync group have source 0 and so no queue of their own.
    if (source) {
        alSourceStop(source);
        ALint queued = 0;
        alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
        for (ALint i = 0; i < queued; ++i) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(source, 1, &buffer);
        }
        alGetError();
    }
    CloseDecoder();
    state = OGG_IDLE;
    blocksPlayed = 0;
}

} // namespace kxal
