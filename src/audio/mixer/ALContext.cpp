// The library-wide state (lock, last error, current context, consoles), the
// context and its listener, and the helpers the other interface files share.
#include "audio/mixer/ALInternal.h"

#include "core/base/Console.h"
#include "core/memory/MemoryManager.h"

#include <cmath>

namespace kxal {

namespace {

// The error is one slot for the whole library, not one per context or thread, so a newer error
// overwrites one nobody has read. It is atomic because alGetError takes it without holding the
// library lock.
std::atomic<ALenum> g_ALContext_lastError{AL_NO_ERROR};
// Stored only under ALC_Lock, by alcMakeContextCurrent and alcDestroyContext. It is atomic so that
// alcGetCurrentContext can look at it without the lock.
std::atomic<ALCcontext*> g_ALContext_current{nullptr};
std::atomic<int64_t> g_ALContext_tickTime{0};
std::atomic<tagIConsole*> g_ALContext_debugConsole{nullptr};
std::atomic<tagIConsole*> g_ALContext_releaseConsole{nullptr};

// Sources are freed through the id table and not through the linked list, because a deleted source
// leaves the list but keeps its slot. Slot 0 holds null, which delete ignores. The caller holds
// ALC_Lock.
void ALContext_FreeRecords(ALCcontext* context) {
    for (MixerSource* s : context->sourcesById)
        delete s;
    for (MixerBuffer* b = context->bufferHead; b;) {
        MixerBuffer* next = b->next;
        // Bit 0 marks data the record owns. Data without that bit belongs to someone else and must
        // not be freed here.
        if ((b->flags & 1u) && b->data) MemoryManager::Free(const_cast<void*>(b->data));
        delete b;
        b = next;
    }
}

} // namespace

// Interface functions call each other with the lock held, so it has to be re-entrant: alListenerfv
// takes it and then calls alListener3f, which takes it again.
AudioRankedRecursiveMutex& ALC_Lock() {
    // Never destroyed: the mixing thread takes it until the audio exit
    // handler stops that thread, which may run after static destructors.
    static AudioRankedRecursiveMutex* const lock = new AudioRankedRecursiveMutex("ALC", AudioLockRank::Mixer);
    return *lock;
}

// The acquire load pairs with the release stores, so a thread that sees a context also sees the
// fields filled in before it became current.
ALCcontext* ALC_Current() {
    return g_ALContext_current.load(std::memory_order_acquire);
}

// Returns void so that a void interface function can record the error and leave in one statement.
void AL_SetError(ALenum code) {
    g_ALContext_lastError.store(code, std::memory_order_relaxed);
}

// Reading and clearing are one atomic exchange, so an error stored by another thread in between
// cannot be wiped unread.
ALenum alGetError() {
    return g_ALContext_lastError.exchange(AL_NO_ERROR, std::memory_order_relaxed);
}

tagIConsole* ALC_DebugConsole() {
    // Loaded once, so the pointer tested is the pointer returned even if ALC_SetConsoles runs
    // meanwhile.
    tagIConsole* c = g_ALContext_debugConsole.load(std::memory_order_acquire);
    return c ? c : g_DebugConsole;
}

tagIConsole* ALC_ReleaseConsole() {
    // Shown in every build: standard output and the "-output" file.
    static TConsole releaseConsole(0);
    tagIConsole* c = g_ALContext_releaseConsole.load(std::memory_order_acquire);
    return c ? c : &releaseConsole;
}

// Null brings back the default console for that output. The pointers are only borrowed, so reset
// them before a redirected console is destroyed.
void ALC_SetConsoles(tagIConsole* debug, tagIConsole* release) {
    g_ALContext_debugConsole.store(debug, std::memory_order_release);
    g_ALContext_releaseConsole.store(release, std::memory_order_release);
}

// alSourcePlay stamps a source's playTime from this value, so sources started between two calls
// share the same time.
void ALC_SetTickTime(int64_t microseconds) {
    g_ALContext_tickTime.store(microseconds, std::memory_order_release);
}

int64_t ALC_TickTime() {
    return g_ALContext_tickTime.load(std::memory_order_acquire);
}

// Multiplied by AL_FormatBytes this gives the frame size: AL_FORMAT_51CHN16 has 6 channels of 2
// bytes, 12 bytes a frame. An unknown format yields 0, so check before dividing by it.
int AL_FormatChannels(ALenum format) {
    switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_MONO16:
    case AL_FORMAT_MONO_FLOAT32:
    case AL_FORMAT_MONO_DOUBLE_EXT:
        return 1;
    case AL_FORMAT_STEREO8:
    case AL_FORMAT_STEREO16:
    case AL_FORMAT_STEREO_FLOAT32:
    case AL_FORMAT_STEREO_DOUBLE_EXT:
        return 2;
    case AL_FORMAT_QUAD8:
    case AL_FORMAT_QUAD16:
    case AL_FORMAT_QUAD32:
    case AL_FORMAT_QUAD8_LOKI:
    case AL_FORMAT_QUAD16_LOKI:
        return 4;
    case AL_FORMAT_51CHN8:
    case AL_FORMAT_51CHN16:
    case AL_FORMAT_51CHN32:
        return 6;
    case AL_FORMAT_61CHN8:
    case AL_FORMAT_61CHN16:
    case AL_FORMAT_61CHN32:
        return 7;
    case AL_FORMAT_71CHN8:
    case AL_FORMAT_71CHN16:
    case AL_FORMAT_71CHN32:
        return 8;
    default:
        return 0;
    }
}

// The size of one channel's sample, not of a whole frame; 0 for an unknown format.
int AL_FormatBytes(ALenum format) {
    switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_STEREO8:
    case AL_FORMAT_QUAD8:
    case AL_FORMAT_51CHN8:
    case AL_FORMAT_61CHN8:
    case AL_FORMAT_71CHN8:
    case AL_FORMAT_QUAD8_LOKI:
        return 1;
    case AL_FORMAT_MONO16:
    case AL_FORMAT_STEREO16:
    case AL_FORMAT_QUAD16:
    case AL_FORMAT_51CHN16:
    case AL_FORMAT_61CHN16:
    case AL_FORMAT_71CHN16:
    case AL_FORMAT_QUAD16_LOKI:
        return 2;
    case AL_FORMAT_QUAD32:
    case AL_FORMAT_51CHN32:
    case AL_FORMAT_61CHN32:
    case AL_FORMAT_71CHN32:
    case AL_FORMAT_MONO_FLOAT32:
    case AL_FORMAT_STEREO_FLOAT32:
        return 4;
    case AL_FORMAT_MONO_DOUBLE_EXT:
    case AL_FORMAT_STEREO_DOUBLE_EXT:
        return 8;
    default:
        return 0;
    }
}

// The id is the index into the table. A deleted source is still in its slot until it is recycled,
// hence the flag test. Hold ALC_Lock, since alGenSources can reallocate the table.
MixerSource* ALC_FindSource(ALCcontext* context, ALuint id) {
    if (!context || id == 0 || id >= context->sourcesById.size()) return nullptr;
    MixerSource* s = context->sourcesById[id];
    return (s && !s->deleted) ? s : nullptr;
}

MixerBuffer* ALC_FindBuffer(ALCcontext* context, ALuint id) {
    if (!context || id == 0 || id >= context->buffersById.size()) return nullptr;
    return context->buffersById[id];
}

// Every change of currentBuffer has to come through here, or the hold counts drift from the truth.
// Moving a source from a buffer with one hold to an unheld one leaves them at 0 and 1; a null
// buffer only releases the old hold.
void ALC_SetCurrentBuffer(MixerSource* source, MixerBuffer* buffer) {
    if (source->currentBuffer == buffer) return;
    if (source->currentBuffer) --source->currentBuffer->currentHolds;
    source->currentBuffer = buffer;
    if (buffer) ++buffer->currentHolds;
}

// ---- contexts -------------------------------------------------------------

ALCcontext* alcCreateContext(ALCdevice* device, const ALint* /*attributes*/) {
    ALCcontext* context = new ALCcontext();
    context->device = device;
    // Fills slot 0, so that the first id, 1, lands at index 1 and id 0 can mean none.
    context->sourcesById.push_back(nullptr);
    context->buffersById.push_back(nullptr);
    return context;
}

void alcDestroyContext(ALCcontext* context) {
    if (!context) return;
    // Waits until a block being mixed is finished, so no device thread is still reading the
    // records freed below.
    ALC_LockGuard lock(ALC_Lock());
    // A destroyed context is never left current for a device thread to mix.
    if (g_ALContext_current.load(std::memory_order_relaxed) == context)
        g_ALContext_current.store(nullptr, std::memory_order_release);
    ALContext_FreeRecords(context);
    delete context;
}

// Null is accepted and leaves no context current.
bool alcMakeContextCurrent(ALCcontext* context) {
    ALC_LockGuard lock(ALC_Lock());
    g_ALContext_current.store(context, std::memory_order_release);
    return true;
}

ALCcontext* alcGetCurrentContext() {
    return ALC_Current();
}

// ---- listener -------------------------------------------------------------

void alListener3f(ALenum param, ALfloat x, ALfloat y, ALfloat z) {
    ALC_LockGuard lock(ALC_Lock());
    ALCcontext* c = ALC_Current();
    if (!c) return AL_SetError(AL_INVALID_VALUE);
    // The target is settled before anything is written, so an unknown parameter leaves the
    // listener as it was.
    float* target = nullptr;
    if (param == AL_POSITION)
        target = c->listener.position;
    else if (param == AL_VELOCITY)
        target = c->listener.velocity;
    else
        return AL_SetError(AL_INVALID_ENUM);
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

void alListenerf(ALenum param, ALfloat value) {
    ALC_LockGuard lock(ALC_Lock());
    ALCcontext* c = ALC_Current();
    if (!c) return AL_SetError(AL_INVALID_VALUE);
    if (param != AL_GAIN) return AL_SetError(AL_INVALID_ENUM);
    // Written as a negation so that NaN is refused too. There is no upper limit: 2.0 is accepted.
    if (!(value >= 0.0f)) return AL_SetError(AL_INVALID_VALUE);
    c->listener.gain = value;
}

void alListenerfv(ALenum param, const ALfloat* values) {
    ALC_LockGuard lock(ALC_Lock());
    ALCcontext* c = ALC_Current();
    if (!c) return AL_SetError(AL_INVALID_VALUE);
    if (param != AL_POSITION && param != AL_VELOCITY && param != AL_GAIN && param != AL_ORIENTATION)
        return AL_SetError(AL_INVALID_ENUM);
    if (!values) return AL_SetError(AL_INVALID_VALUE);
    if (param == AL_GAIN) return alListenerf(AL_GAIN, values[0]);
    if (param != AL_ORIENTATION) return alListener3f(param, values[0], values[1], values[2]);
    // Six floats, first the forward vector and then the up vector: 0, 0, -1, 0, 1, 0 gives the
    // default orientation.
    for (int i = 0; i < 3; ++i) {
        c->listener.at[i] = values[i];
        c->listener.up[i] = values[3 + i];
    }
}

void alDistanceModel(ALenum model) {
    ALC_LockGuard lock(ALC_Lock());
    ALCcontext* c = ALC_Current();
    if (!c) return AL_SetError(AL_INVALID_VALUE);
    // The distance models have consecutive values, so a range test covers them; AL_NONE lies
    // outside the range and is tested apart.
    if (model != AL_NONE && (model < AL_INVERSE_DISTANCE || model > AL_EXPONENT_DISTANCE_CLAMPED))
        return AL_SetError(AL_INVALID_VALUE);
    c->distanceModel = model;
}

// alSourcePlay copies this mask into the source, so sources already playing keep the one they
// started with.
void alSetListenerMask(ALuint mask) {
    ALC_LockGuard lock(ALC_Lock());
    if (ALCcontext* c = ALC_Current()) c->listenerMask = mask;
}

// ---- configuration and start-up -------------------------------------------

const char* AL_GetConfigValue(const char* /*block*/, const char* /*key*/, const char* def) {
    return def;
}

namespace {
// done is set only once both pointers are in place, so a failed opening leaves nothing for
// AL_CloseDefaultDevice to do.
struct ALContext_DefaultDevice {
    bool done = false;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
};
ALContext_DefaultDevice g_ALContext_default;
} // namespace

// False also means the default device was already open, not only that opening failed.
bool AL_OpenDefaultDevice() {
    if (g_ALContext_default.done) return false;
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) return false;
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (!context) {
        alcCloseDevice(device);
        return false;
    }
    alcMakeContextCurrent(context);
    g_ALContext_default.device = device;
    g_ALContext_default.context = context;
    g_ALContext_default.done = true;
    return true;
}

void AL_CloseDefaultDevice() {
    if (!g_ALContext_default.done) return;
    // The device stops mixing before its context goes.
    alcCloseDevice(g_ALContext_default.device);
    alcDestroyContext(g_ALContext_default.context);
    // Clearing done lets AL_OpenDefaultDevice open a fresh pair later.
    g_ALContext_default = ALContext_DefaultDevice();
}

// Taking the error through alGetError clears it, so it is printed once. A code of 0xA003 prints as
// 0000a003(40963).
void AL_ReportError() {
    const ALenum code = alGetError();
    if (code != AL_NO_ERROR) ALC_DebugConsole()->Output("AL Error : %08x(%d)\n", code, code);
}

} // namespace kxal
