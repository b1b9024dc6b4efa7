// Sources: creation and recycling, play state, buffer queues, parameters.
#include "audio/mixer/ALInternal.h"
#include "audio/mixer/ALu.h"

#include <climits>
#include <cmath>

namespace kxal {

namespace {

using ALSource_Guard = ALC_LockGuard;

// Truncation toward zero that saturates instead of overflowing (the default
// maximum distance is the largest float); NaN reads 0.
ALint ALSource_TruncToInt(float v) {
    // NaN is the only value that differs from itself.
    if (!(v == v)) return 0;
    // As a float this limit rounds up to 2147483648, the first value that does not fit. The
    // largest float below it, 2147483520, still converts.
    if (v >= 2147483647.0f) return INT_MAX;
    if (v <= -2147483648.0f) return INT_MIN;
    return static_cast<ALint>(v);
}

// Turns an offset into a frame count: 100.9 becomes 100, negative values and NaN become 0, and
// large ones stop at UINT32_MAX. A double holds that limit exactly, so the comparison does not
// round.
uint32_t ALSource_TruncToFrames(double v) {
    if (!(v >= 0.0)) return 0;
    if (v >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

// The current context and the source with that id, raising the error
// that fits when either is missing.
MixerSource* ALSource_Lookup(ALuint id) {
    // The caller must hold ALC_Lock for as long as it uses the returned record.
    ALCcontext* c = ALC_Current();
    if (!c) {
        AL_SetError(AL_INVALID_VALUE);
        return nullptr;
    }
    MixerSource* s = ALC_FindSource(c, id);
    if (!s) AL_SetError(AL_INVALID_NAME);
    return s;
}

// The setters pass over an id that names no source without an error.
MixerSource* ALSource_LookupForSet(ALuint id) {
    ALCcontext* c = ALC_Current();
    if (!c) {
        AL_SetError(AL_INVALID_VALUE);
        return nullptr;
    }
    return ALC_FindSource(c, id);
}

// New sources go to the tail, so the list runs in the order they were generated or recycled.
void ALSource_Append(ALCcontext* c, MixerSource* s) {
    s->next = nullptr;
    s->prev = c->sourceTail;
    if (c->sourceTail)
        c->sourceTail->next = s;
    else
        c->sourceHead = s;
    c->sourceTail = s;
}

// A missing neighbour means the source stands at that end, so the head or tail moves instead.
// Removing the only source leaves both null. The source must be in the list, or the head and tail
// would be overwritten.
void ALSource_Unlink(ALCcontext* c, MixerSource* s) {
    if (s->prev)
        s->prev->next = s->next;
    else
        c->sourceHead = s->next;
    if (s->next)
        s->next->prev = s->prev;
    else
        c->sourceTail = s->prev;
    s->next = s->prev = nullptr;
}

// Both ends are included, so positive infinity passes when hi is infinite.
bool ALSource_InRange(float v, float lo, float hi) {
    return v >= lo && v <= hi; // false for NaN
}

// The states in which a play position has meaning; the getters report an offset of 0 in the
// others.
bool ALSource_IsPlayingOrPaused(const MixerSource* s) {
    return s->state == AL_PLAYING || s->state == AL_PAUSED;
}

} // namespace

void alGenSources(ALsizei count, ALuint* ids) {
    ALSource_Guard lock(ALC_Lock());
    ALCcontext* c = ALC_Current();
    if (!c) return;
    if (count < 0 || (count > 0 && !ids)) return AL_SetError(AL_INVALID_VALUE);
    for (ALsizei i = 0; i < count; ++i) {
        // The free list hands back the most recently deleted record first.
        MixerSource* s = c->freeSources;
        if (s) {
            // Recycled records keep their id and every old setting.
            c->freeSources = s->nextFree;
            s->nextFree = nullptr;
            s->deleted = false;
        } else {
            s = new MixerSource();
            // The id has to equal the index push_back is about to fill, since ALC_FindSource uses
            // it as the index. That holds because slot 0 is filled at creation and records never
            // leave the table.
            s->id = c->nextSourceId++;
            c->sourcesById.push_back(s);
        }
        ALSource_Append(c, s);
        ids[i] = s->id;
    }
}

void alDeleteSources(ALsizei count, const ALuint* ids) {
    ALSource_Guard lock(ALC_Lock());
    ALCcontext* c = ALC_Current();
    if (!c) return AL_SetError(AL_INVALID_VALUE);
    if (count < 0 || (count > 0 && !ids)) return AL_SetError(AL_INVALID_VALUE);
    for (ALsizei i = 0; i < count; ++i) {
        MixerSource* s = ALC_FindSource(c, ids[i]);
        // Ids that name no source are passed over without an error. An id given twice is skipped
        // the second time because deleted is already set; otherwise the record would enter the
        // free list twice and link to itself.
        if (!s) continue;
        ALSource_Unlink(c, s);
        // Drops what is left of a fade, so a recycled source does not begin with the end of an old
        // sound.
        s->tailFrames = s->tailRead = 0;
        s->fadeInRequested = false;
        // The record stays allocated and in the id table; only this flag hides it from lookups
        // until alGenSources takes it again.
        s->deleted = true;
        s->nextFree = c->freeSources;
        c->freeSources = s;
    }
}

void alSourcePlay(ALuint id) {
    ALSource_Guard lock(ALC_Lock());
    MixerSource* s = ALSource_Lookup(id);
    if (!s) return;
    // Kept before the state is overwritten, because the position below depends on it.
    const ALint previous = s->state;
    s->state = AL_PLAYING;
    s->listenerMask = ALC_Current()->listenerMask;
    s->playTime = ALC_TickTime();
    s->justStarted = true;
    s->firstBlockFrames = 0;
    // Only a paused source resumes where it was. One paused at frame 4800 goes on from there,
    // while one still playing at frame 4800 starts over at 0.
    if (previous != AL_PAUSED) {
        s->playFrames = 0;
        s->playFraction = 0;
    }
}

void alSourcePause(ALuint id) {
    ALSource_Guard lock(ALC_Lock());
    MixerSource* s = ALSource_Lookup(id);
    if (!s) return;
    // Called before the state changes, so the tail is taken while the source still counts as
    // playing. The play position is left alone for alSourcePlay to resume from.
    ALu_KeepTail(s, ALC_Current());
    s->state = AL_PAUSED;
}

void alSourceStop(ALuint id) {
    ALSource_Guard lock(ALC_Lock());
    MixerSource* s = ALSource_Lookup(id);
    if (!s) return;
    // Heard to the end of a short fade, though stopped from now on.
    ALu_KeepTail(s, ALC_Current());
    s->state = AL_STOPPED;
    // Everything queued now counts as processed, so the whole queue can be unqueued: with 4
    // buffers queued and 1 processed, the count goes to 4.
    s->buffersProcessed = s->buffersQueued;
}

void alSourceQueueBuffers(ALuint id, ALsizei count, const ALuint* bufferIds) {
    ALSource_Guard lock(ALC_Lock());
    MixerSource* s = ALSource_Lookup(id);
    if (!s) return;
    if (count < 0 || (count > 0 && !bufferIds)) return AL_SetError(AL_INVALID_VALUE);
    ALCcontext* c = ALC_Current();
    // Checked whole before anything is queued: a buffer is its own queue
    // node, so one already standing in a queue (or twice in this list)
    // would have its links overwritten.
    for (ALsizei i = 0; i < count; ++i) {
        if (bufferIds[i] == 0) continue;
        MixerBuffer* b = ALC_FindBuffer(c, bufferIds[i]);
        if (!b) continue; // skipped, as an id of 0 is
        // This covers the source's own queue as well as any other. The buffer must be unqueued
        // first, which clears queuedIn.
        if (b->queuedIn) return AL_SetError(AL_INVALID_VALUE);
        // Each id is compared with those before it: in 5, 7, 5 the third entry matches the first,
        // and the call ends with nothing queued.
        for (ALsizei j = 0; j < i; ++j)
            if (bufferIds[j] == bufferIds[i]) return AL_SetError(AL_INVALID_VALUE);
    }
    // The lock has been held since the check, so the ids resolve to the same buffers and this pass
    // cannot fail halfway.
    for (ALsizei i = 0; i < count; ++i) {
        MixerBuffer* b = bufferIds[i] == 0 ? nullptr : ALC_FindBuffer(c, bufferIds[i]);
        if (!b) continue;
        b->queueNext = nullptr;
        b->queuePrev = s->queueTail;
        if (s->queueTail)
            s->queueTail->queueNext = b;
        else
            s->queueHead = b;
        s->queueTail = b;
        // This mark is what makes the check above refuse the buffer until it is unqueued.
        b->queuedIn = s;
        ++s->buffersQueued;
    }
    // A source that already has a current buffer keeps it. Otherwise it takes the head of the
    // queue, which may be a buffer queued by an earlier call.
    if (!s->currentBuffer) ALC_SetCurrentBuffer(s, s->queueHead);
}

void alSourceUnqueueBuffers(ALuint id, ALsizei count, ALuint* bufferIds) {
    ALSource_Guard lock(ALC_Lock());
    MixerSource* s = ALSource_Lookup(id);
    if (!s) return;
    if (count < 0 || (count > 0 && !bufferIds)) return AL_SetError(AL_INVALID_VALUE);
    // All or nothing: asking for 3 when 2 are processed raises the error and removes none.
    if (s->buffersProcessed < count) return AL_SetError(AL_INVALID_VALUE);
    for (ALsizei i = 0; i < count; ++i) {
        // Buffers leave from the head, so the ids come back in the order they were queued.
        MixerBuffer* b = s->queueHead;
        if (!b) break; // counts stay within the queue; this is only a guard
        bufferIds[i] = b->id;
        s->queueHead = b->queueNext;
        if (s->queueHead)
            s->queueHead->queuePrev = nullptr;
        else
            s->queueTail = nullptr;
        b->queueNext = b->queuePrev = nullptr;
        b->queuedIn = nullptr;
        // Gives up the source's hold; a buffer still counted as held could not be freed or
        // refilled.
        if (s->currentBuffer == b) ALC_SetCurrentBuffer(s, nullptr);
        --s->buffersQueued;
        // Both counts fall together, because a removed buffer was queued and processed: 4 and 2
        // become 2 and 0 after taking two.
        --s->buffersProcessed;
    }
}

void alSourcef(ALuint id, ALenum param, ALfloat value) {
    ALSource_Guard lock(ALC_Lock());
    MixerSource* s = ALSource_LookupForSet(id);
    if (!s) return;
    constexpr float kInf = INFINITY;
    // The cases only choose a field and its limits, so one range check and one store serve them
    // all. The slot stays null for the offsets, which need converting first.
    float* slot = nullptr;
    float lo = 0.0f, hi = kInf;
    switch (param) {
    case AL_CONE_INNER_ANGLE:
        slot = &s->coneInnerAngle;
        hi = 360.0f;
        break;
    case AL_CONE_OUTER_ANGLE:
        slot = &s->coneOuterAngle;
        hi = 360.0f;
        break;
    case AL_PITCH:
        slot = &s->pitch;
        break;
    case AL_GAIN:
        slot = &s->gain;
        break;
    case AL_MIN_GAIN:
        slot = &s->minGain;
        hi = 1.0f;
        break;
    case AL_MAX_GAIN:
        slot = &s->maxGain;
        hi = 1.0f;
        break;
    case AL_REFERENCE_DISTANCE:
        slot = &s->referenceDistance;
        break;
    case AL_ROLLOFF_FACTOR:
        slot = &s->rolloffFactor;
        break;
    case AL_CONE_OUTER_GAIN:
        slot = &s->coneOuterGain;
        hi = 1.0f;
        break;
    case AL_MAX_DISTANCE:
        slot = &s->maxDistance;
        break;
    case AL_DOPPLER_FACTOR:
        slot = &s->dopplerFactor;
        hi = 1.0f;
        break;
    case AL_SEC_OFFSET:
    case AL_SAMPLE_OFFSET:
    case AL_BYTE_OFFSET:
        break;
    default:
        return AL_SetError(AL_INVALID_ENUM);
    }
    // Negative values and NaN are refused for every parameter, offsets included, before anything
    // is stored.
    if (!ALSource_InRange(value, lo, hi)) return AL_SetError(AL_INVALID_VALUE);
    // A pitch of 0 is accepted but stored as 0.001, so the pitch set here is never zero.
    if (param == AL_PITCH) value = value < 0.001f ? 0.001f : value;
    if (slot) {
        *slot = value;
        return;
    }
    if (param == AL_SEC_OFFSET) {
        // Seconds mean nothing without a buffer to give them a rate.
        if (!s->currentBuffer) return AL_SetError(AL_INVALID_VALUE);
        // The buffer's rate turns seconds into frames: 1.5 seconds at 44100 Hz is frame 66150.
        s->playFrames = ALSource_TruncToFrames(
            static_cast<double>(static_cast<float>(s->currentBuffer->frequency) * value));
    } else if (param == AL_SAMPLE_OFFSET) {
        s->playFrames = ALSource_TruncToFrames(value);
    }
}

void alSource3f(ALuint id, ALenum param, ALfloat x, ALfloat y, ALfloat z) {
    ALSource_Guard lock(ALC_Lock());
    MixerSource* s = ALSource_LookupForSet(id);
    if (!s) return;
    float* v = nullptr;
    if (param == AL_POSITION)
        v = s->position;
    else if (param == AL_DIRECTION)
        v = s->direction;
    else if (param == AL_VELOCITY)
        v = s->velocity;
    else
        return AL_SetError(AL_INVALID_ENUM);
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

void alSourcei(ALuint id, ALenum param, ALint value) {
    ALSource_Guard lock(ALC_Lock());
    MixerSource* s = ALSource_LookupForSet(id);
    if (!s) return;
    switch (param) {
    case AL_SOURCE_RELATIVE:
    case AL_LOOPING:
        // Only 0 and 1 are valid here, unlike AL_SOURCE_DIRECT below, where any nonzero value
        // means true.
        if (value != 0 && value != 1) return AL_SetError(AL_INVALID_VALUE);
        (param == AL_LOOPING ? s->looping : s->relative) = value != 0;
        return;
    case AL_BUFFER: {
        // The buffer may be replaced only while the source is stopped or has not been started; a
        // playing or paused source still has a position in its current one.
        if (s->state != AL_STOPPED && s->state != AL_INITIAL) return AL_SetError(AL_INVALID_VALUE);
        // 0 or an id that names no buffer leaves the source without one.
        MixerBuffer* b = value != 0 ? ALC_FindBuffer(ALC_Current(), static_cast<ALuint>(value)) : nullptr;
        ALC_SetCurrentBuffer(s, b);
        // The old position belonged to the previous buffer, so the new one begins at its first
        // frame.
        s->playFrames = 0;
        s->playFraction = 0;
        if (!b) s->buffersProcessed = 0;
        return;
    }
    case AL_DISTANCE_MODEL:
        s->distanceModel = value;
        return;
    case AL_SOURCE_DIRECT:
        s->direct = value != 0;
        return;
    default:
        return AL_SetError(AL_INVALID_ENUM);
    }
}

void alGetSourcef(ALuint id, ALenum param, ALfloat* value) {
    ALSource_Guard lock(ALC_Lock());
    // Tested before the source is looked up, so a null pointer with an unknown id reports
    // AL_INVALID_VALUE. Unlike the setters, the getters also raise AL_INVALID_NAME for an unknown
    // id.
    if (!value) return AL_SetError(AL_INVALID_VALUE);
    MixerSource* s = ALSource_Lookup(id);
    if (!s) return;
    const bool live = ALSource_IsPlayingOrPaused(s);
    switch (param) {
    case AL_CONE_INNER_ANGLE:
        *value = s->coneInnerAngle;
        return;
    case AL_CONE_OUTER_ANGLE:
        *value = s->coneOuterAngle;
        return;
    case AL_PITCH:
        *value = s->pitch;
        return;
    case AL_MIN_GAIN:
        *value = s->minGain;
        return;
    case AL_MAX_GAIN:
        *value = s->maxGain;
        return;
    case AL_REFERENCE_DISTANCE:
        *value = s->referenceDistance;
        return;
    case AL_ROLLOFF_FACTOR:
        *value = s->rolloffFactor;
        return;
    case AL_CONE_OUTER_GAIN:
        *value = s->coneOuterGain;
        return;
    case AL_MAX_DISTANCE:
        *value = s->maxDistance;
        return;
    // Reads appliedGain, a separate field that alSourcef does not write, so a gain just set need
    // not read back at once.
    case AL_GAIN:
        *value = s->appliedGain;
        return;
    // Frame 66150 of a 44100 Hz buffer reads as 1.5 seconds. The rate test keeps a buffer without
    // a frequency from causing a division by zero.
    case AL_SEC_OFFSET:
        *value = (live && s->currentBuffer && s->currentBuffer->frequency > 0)
                     ? static_cast<float>(s->playFrames) / static_cast<float>(s->currentBuffer->frequency)
                     : 0.0f;
        return;
    case AL_SAMPLE_OFFSET:
        *value = live ? static_cast<float>(s->playFrames) : 0.0f;
        return;
    case AL_BYTE_OFFSET:
        *value = 0.0f;
        return;
    case AL_DOPPLER_FACTOR:
        *value = s->dopplerFactor;
        return;
    default:
        return AL_SetError(AL_INVALID_ENUM);
    }
}

void alGetSourcei(ALuint id, ALenum param, ALint* value) {
    ALSource_Guard lock(ALC_Lock());
    if (!value) return AL_SetError(AL_INVALID_VALUE);
    MixerSource* s = ALSource_Lookup(id);
    if (!s) return;
    const bool live = ALSource_IsPlayingOrPaused(s);
    switch (param) {
    case AL_SOURCE_RELATIVE:
        *value = s->relative ? 1 : 0;
        return;
    case AL_CONE_INNER_ANGLE:
        *value = ALSource_TruncToInt(s->coneInnerAngle);
        return;
    case AL_CONE_OUTER_ANGLE:
        *value = ALSource_TruncToInt(s->coneOuterAngle);
        return;
    case AL_LOOPING:
        *value = s->looping ? 1 : 0;
        return;
    case AL_BUFFER:
        *value = s->currentBuffer ? 1 : 0;
        return;
    case AL_SOURCE_STATE:
        *value = s->state;
        return;
    case AL_BUFFERS_QUEUED:
        *value = s->buffersQueued;
        return;
    case AL_BUFFERS_PROCESSED:
        *value = s->buffersProcessed;
        return;
    case AL_REFERENCE_DISTANCE:
        *value = ALSource_TruncToInt(s->referenceDistance);
        return;
    case AL_ROLLOFF_FACTOR:
        *value = ALSource_TruncToInt(s->rolloffFactor);
        return;
    // The default distance is the largest float, which reads as INT_MAX here.
    case AL_MAX_DISTANCE:
        *value = ALSource_TruncToInt(s->maxDistance);
        return;
    // Whole seconds only: the 1.5 seconds that alGetSourcef would report reads as 1.
    case AL_SEC_OFFSET: {
        float seconds = 0.0f;
        if (live && s->currentBuffer && s->currentBuffer->frequency > 0)
            seconds = static_cast<float>(s->playFrames) / static_cast<float>(s->currentBuffer->frequency);
        *value = ALSource_TruncToInt(seconds);
        return;
    }
    case AL_SAMPLE_OFFSET:
        *value = live ? static_cast<ALint>(s->playFrames) : 0;
        return;
    case AL_BYTE_OFFSET:
        *value = 0;
        return;
    case AL_SOURCE_TYPE:
        *value = s->sourceType;
        return;
    // The factor is kept between 0 and 1, so after truncation it reads 0 unless it is exactly 1.
    case AL_DOPPLER_FACTOR:
        *value = ALSource_TruncToInt(s->dopplerFactor);
        return;
    case AL_DISTANCE_MODEL:
        *value = s->distanceModel;
        return;
    default:
        return AL_SetError(AL_INVALID_ENUM);
    }
}

void ALC_FadeInNextStart(ALuint id) {
    ALSource_Guard lock(ALC_Lock());
    ALCcontext* c = ALC_Current();
    // Only leaves a request on the source; nothing already playing is changed. Deleting the source
    // withdraws it.
    if (MixerSource* s = c ? ALC_FindSource(c, id) : nullptr) s->fadeInRequested = true;
}

// Replaces the mask copied at the last start, and the next alSourcePlay overwrites it with the
// context's. To give a source its own mask, call this after starting it.
void alSourceListenerMask(ALuint id, ALuint mask) {
    ALSource_Guard lock(ALC_Lock());
    if (MixerSource* s = ALSource_Lookup(id)) s->listenerMask = mask;
}

} // namespace kxal
