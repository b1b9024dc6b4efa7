// Buffers: records over the caller's sample memory, their data and queries.
#include "audio/mixer/ALInternal.h"

#include "core/base/Console.h"
#include "core/memory/MemoryManager.h"

namespace kxal {

namespace {

using ALBuffer_Guard = ALC_LockGuard;

// Highest rate alBufferData accepts, in frames per second.
constexpr int32_t kALBufferMaxFrequency = 384000;

// Counts holds by deleted sources too, which makes it stricter than ALBuffer_HeldByLiveSource: a
// buffer that only a deleted source keeps can be deleted but not refilled.
bool ALBuffer_IsHeld(const MixerBuffer* b) {
    return b->currentHolds > 0 || b->queuedIn != nullptr;
}

// currentHolds does not tell which sources hold the buffer, so the list of live sources is
// searched when the count is above zero.
bool ALBuffer_HeldByLiveSource(const MixerBuffer* b, ALCcontext* c) {
    if (b->queuedIn && !b->queuedIn->deleted) return true;
    if (b->currentHolds == 0) return false;
    for (MixerSource* s = c->sourceHead; s; s = s->next)
        if (s->currentBuffer == b) return true;
    return false;
}

// Deleted sources keep their buffers for when they are handed out again;
// a buffer deleted under them is taken out of them first.
void ALBuffer_DetachFromDeletedSources(MixerBuffer* b, ALCcontext* c) {
    for (MixerSource* s = c->freeSources; s; s = s->nextFree) {
        if (s->currentBuffer == b) ALC_SetCurrentBuffer(s, nullptr);
        if (b->queuedIn == s) {
            // Takes the buffer out of the doubly linked queue; a missing neighbour means it was
            // the head or the tail, and the source's own pointer moves instead.
            if (b->queuePrev)
                b->queuePrev->queueNext = b->queueNext;
            else
                s->queueHead = b->queueNext;
            if (b->queueNext)
                b->queueNext->queuePrev = b->queuePrev;
            else
                s->queueTail = b->queuePrev;
            b->queueNext = b->queuePrev = nullptr;
            b->queuedIn = nullptr;
            --s->buffersQueued;
            // Processed buffers are a part of the queued ones. With 3 queued and 3 processed,
            // removing one leaves 2 queued, and processed must drop to 2 as well.
            if (s->buffersProcessed > s->buffersQueued) s->buffersProcessed = s->buffersQueued;
        }
    }
}

} // namespace

void alGenBuffers(ALsizei count, ALuint* ids) {
    ALBuffer_Guard lock(ALC_Lock());
    ALCcontext* c = ALC_Current();
    if (!c) return AL_SetError(AL_INVALID_VALUE);
    if (count < 0 || (count > 0 && !ids)) return AL_SetError(AL_INVALID_VALUE);
    for (ALsizei i = 0; i < count; ++i) {
        MixerBuffer* b = new MixerBuffer();
        // Ids count upward and are not reused. The id has to equal the position push_back gives
        // the buffer in buffersById, since alDeleteBuffers uses it as the index.
        b->id = c->nextBufferId++;
        b->prev = c->bufferTail;
        if (c->bufferTail)
            c->bufferTail->next = b;
        else
            c->bufferHead = b;
        c->bufferTail = b;
        c->buffersById.push_back(b);
        ids[i] = b->id;
    }
}

void alDeleteBuffers(ALsizei count, const ALuint* ids) {
    ALBuffer_Guard lock(ALC_Lock());
    ALCcontext* c = ALC_Current();
    if (!c) return AL_SetError(AL_INVALID_VALUE);
    if (count < 0 || (count > 0 && !ids)) return AL_SetError(AL_INVALID_VALUE);
    // All or nothing: a source still playing from one of them keeps all.
    for (ALsizei i = 0; i < count; ++i) {
        if (ids[i] == 0) continue;
        MixerBuffer* b = ALC_FindBuffer(c, ids[i]);
        if (!b) continue; // an id that names no buffer is passed over
        // This pass changes nothing, so a refusal here leaves every buffer in the list as it was.
        if (ALBuffer_HeldByLiveSource(b, c)) return AL_SetError(AL_INVALID_VALUE);
    }
    for (ALsizei i = 0; i < count; ++i) {
        MixerBuffer* b = ALC_FindBuffer(c, ids[i]);
        if (!b) continue; // 0, or listed twice
        // Must come before the delete below, or a deleted source would keep a dangling pointer and
        // bring it back when it is handed out again.
        ALBuffer_DetachFromDeletedSources(b, c);
        if (b->prev)
            b->prev->next = b->next;
        else
            c->bufferHead = b->next;
        if (b->next)
            b->next->prev = b->prev;
        else
            c->bufferTail = b->prev;
        // The slot is emptied and not erased, which would shift the later buffers away from their
        // ids.
        c->buffersById[b->id] = nullptr;
        // Bit 0 is set by alBufferOwnsData; without it the samples belong to the caller and are
        // left alone.
        if ((b->flags & 1u) && b->data) MemoryManager::Free(const_cast<void*>(b->data));
        delete b;
    }
}

// All checks come before the first write, so a refused call leaves the buffer's earlier data in
// place. The samples are not copied and must outlive the buffer's use of them.
void alBufferData(ALuint id, ALenum format, const void* data, ALsizei size, ALsizei frequency) {
    ALBuffer_Guard lock(ALC_Lock());
    ALCcontext* c = ALC_Current();
    if (!c) return AL_SetError(AL_INVALID_VALUE);
    MixerBuffer* b = ALC_FindBuffer(c, id);
    if (!b) return AL_SetError(AL_INVALID_NAME);
    if (size < 1) return AL_SetError(AL_INVALID_VALUE);
    if (!((format >= AL_FORMAT_MONO8 && format <= AL_FORMAT_STEREO16) ||
          (format >= AL_FORMAT_MONO_FLOAT32 && format <= AL_FORMAT_STEREO_DOUBLE_EXT)))
        return AL_SetError(AL_INVALID_ENUM);
    // Bytes of one sample for every channel. Stereo 16-bit gives 2 * 2 = 4, so 4410 bytes are
    // refused (remainder 2) while 4412 bytes make 1103 frames.
    const int frameSize = AL_FormatChannels(format) * AL_FormatBytes(format);
    if (size % frameSize != 0) return AL_SetError(AL_INVALID_VALUE);
    // A rate of 0 would divide the offsets, a huge one overflow the step.
    if (frequency < 1 || frequency > kALBufferMaxFrequency) return AL_SetError(AL_INVALID_VALUE);
    if (!data) return AL_SetError(AL_INVALID_VALUE);
    // Refilling memory a source is reading would pull it from under the mix.
    if (ALBuffer_IsHeld(b)) return AL_SetError(AL_INVALID_VALUE);
    b->data = data;
    b->size = static_cast<uint32_t>(size);
    b->format = format;
    b->frequency = frequency;
    b->frameSize = frameSize;
    b->frameCount = static_cast<uint32_t>(size / frameSize);
}

// The parameter is checked before the pointer and the id, so an unknown parameter reports
// AL_INVALID_ENUM even when the id is wrong too. On an error value is not written.
void alGetBufferi(ALuint id, ALenum param, ALint* value) {
    ALBuffer_Guard lock(ALC_Lock());
    if (param != AL_FREQUENCY && param != AL_BITS && param != AL_CHANNELS && param != AL_SIZE)
        return AL_SetError(AL_INVALID_ENUM);
    if (!value) return AL_SetError(AL_INVALID_VALUE);
    MixerBuffer* b = ALC_FindBuffer(ALC_Current(), id);
    if (!b) return AL_SetError(AL_INVALID_NAME);
    switch (param) {
    case AL_FREQUENCY:
        *value = b->frequency;
        return;
    case AL_BITS:
        *value = AL_FormatBytes(b->format) * 8;
        return;
    case AL_CHANNELS:
        *value = AL_FormatChannels(b->format);
        return;
    default:
        *value = static_cast<ALint>(b->size);
        return;
    }
}

bool alIsBuffer(ALuint id) {
    ALBuffer_Guard lock(ALC_Lock());
    return ALC_FindBuffer(ALC_Current(), id) != nullptr;
}

// Null text clears the label. An id that names no buffer is ignored without setting an error.
void alBufferName(ALuint id, const char* text) {
    ALBuffer_Guard lock(ALC_Lock());
    MixerBuffer* b = ALC_FindBuffer(ALC_Current(), id);
    if (!b) return;
    b->label = text ? text : "";
}

// Hands the sample memory to the buffer: alDeleteBuffers then frees it through the MemoryManager,
// so it must have been allocated there and the caller must not free it too.
void alBufferOwnsData(ALuint id) {
    ALBuffer_Guard lock(ALC_Lock());
    MixerBuffer* b = ALC_FindBuffer(ALC_Current(), id);
    if (!b) return;
    b->flags |= 1u;
}

ALuint alCreateBufferFromPCM(const void* data, ALsizei size, int channels, int bits, float frequency) {
    ALBuffer_Guard lock(ALC_Lock());
    // An error left pending by an earlier call must not fail this one; it
    // stays pending when this call succeeds.
    const ALenum earlier = alGetError();
    ALuint id = 0;
    // The interface calls made from here take the lock again, so it has to allow re-entry by the
    // same thread.
    alGenBuffers(1, &id);
    if (id == 0) return 0;
    // Stays 0 for other combinations of channels and bits, which alBufferData refuses as a format
    // it does not know.
    ALenum format = 0;
    if (channels == 1 && bits == 8)
        format = AL_FORMAT_MONO8;
    else if (channels == 1 && bits == 16)
        format = AL_FORMAT_MONO16;
    else if (channels == 2 && bits == 8)
        format = AL_FORMAT_STEREO8;
    else if (channels == 2 && bits == 16)
        format = AL_FORMAT_STEREO16;
    // Out-of-range rates are refused by alBufferData; saturate so the
    // conversion itself stays defined.
    ALsizei rate = 0;
    // As a float the constant rounds up to 2147483648, and the next float below it, 2147483520,
    // still fits the integer. A negative or NaN frequency fails both tests and leaves the rate at
    // 0, which is refused.
    if (frequency >= 2147483647.0f)
        rate = 2147483647;
    else if (frequency > 0.0f)
        rate = static_cast<ALsizei>(frequency);
    alBufferData(id, format, data, size, rate);
    // Reading the word clears it, so the error is set again for the caller to find.
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        AL_SetError(error);
        return 0;
    }
    if (earlier != AL_NO_ERROR) AL_SetError(earlier);
    return id;
}

bool ALC_SampleMemoryInUse(const void* p) {
    ALBuffer_Guard lock(ALC_Lock());
    ALCcontext* c = ALC_Current();
    if (!c || !p) return false;
    const auto* bytes = static_cast<const unsigned char*>(p);
    for (MixerBuffer* b = c->bufferHead; b; b = b->next) {
        if (!b->data || !ALBuffer_IsHeld(b)) continue;
        const auto* start = static_cast<const unsigned char*>(b->data);
        // Any address inside the samples matches, not just the start: a buffer of 100 bytes covers
        // offsets 0 to 99.
        if (bytes >= start && bytes < start + b->size) return true;
    }
    return false;
}

// With NDEBUG defined the check is compiled out, so callers must make sure themselves that no
// source still uses the memory. Null frees nothing and answers true.
bool ALC_FreeSampleMemory(void* p) {
#ifndef NDEBUG
    if (ALC_SampleMemoryInUse(p)) {
        ALC_DebugConsole()->Output("KXOpenAl refusing to free sample memory a playing buffer uses\n");
        return false;
    }
#endif
    if (p) MemoryManager::Free(p);
    return true;
}

} // namespace kxal
