// The interface's calls and their error codes: sources, buffers, listener,
// contexts and the device-level strings.
#include "audio/AudioTestSupport.h"

#include "core/memory/MemoryManager.h"

#include <cfloat>
#include <cmath>
#include <functional>

namespace audiotest {
namespace {

using namespace kxal;

// Adds a short constant signal to the shared mixer fixture. With every sample at 1000, a rendered
// block shows at once whether a source sounded (1000 when played direct) or stayed silent (0).
class MixerInterfaceTest : public MixerTest {
protected:
    std::vector<int16_t> samples = std::vector<int16_t>(480, 1000);
    // Each call makes a new buffer from the same 480 samples: 960 bytes, which last 10 ms at 48000
    // Hz.
    ALuint MonoBuffer() { return Buffer(AL_FORMAT_MONO16, samples.data(), samples.size() * 2, 48000); }
};

// Only one code is pending at a time: the second failure overwrites the first, and reading the
// code clears it.
TEST_F(MixerInterfaceTest, LastErrorKeepsTheLatestCodeUntilRead) {
    ALuint s = Source();
    alSourcef(s, AL_PITCH, -1.0f); // AL_INVALID_VALUE
    alSourcef(s, 0x7777, 1.0f);    // AL_INVALID_ENUM
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(MixerInterfaceTest, PitchZeroIsRaisedAndNegativeRefused) {
    ALuint s = Source();
    alSourcef(s, AL_PITCH, 0.0f);
    float v = 0;
    alGetSourcef(s, AL_PITCH, &v);
    EXPECT_FLOAT_EQ(v, 0.001f);
    // A refused value leaves the stored one alone, so the pitch still reads the 0.001 that zero
    // was raised to.
    alSourcef(s, AL_PITCH, -0.5f);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alGetSourcef(s, AL_PITCH, &v);
    EXPECT_FLOAT_EQ(v, 0.001f);
}

// Each row sets the good value before the bad one, so the read at the end shows that a refusal
// kept the earlier setting. The good values often sit on the limit itself, such as 360 for the
// inner cone angle, to show that the bounds are inclusive. NAN is in the table because every
// ordered comparison with it is false, so a plain "below zero" test would let it through.
TEST_F(MixerInterfaceTest, FloatParametersRefuseValuesOutsideTheirRange) {
    struct Case {
        ALenum param;
        float bad;
        float good;
    };
    const Case cases[] = {
        {AL_CONE_INNER_ANGLE, 361.0f, 360.0f},
        {AL_CONE_OUTER_ANGLE, -1.0f, 0.0f},
        {AL_GAIN, -0.1f, 4.0f},
        {AL_MIN_GAIN, 1.5f, 1.0f},
        {AL_MAX_GAIN, -0.5f, 0.0f},
        {AL_REFERENCE_DISTANCE, -2.0f, 2.0f},
        {AL_ROLLOFF_FACTOR, NAN, 0.5f},
        {AL_CONE_OUTER_GAIN, 1.01f, 0.25f},
        {AL_MAX_DISTANCE, -1.0f, 100.0f},
        {AL_DOPPLER_FACTOR, 2.0f, 0.5f},
    };
    ALuint s = Source();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        alSourcef(s, c.param, c.good);
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        alSourcef(s, c.param, c.bad);
        EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
        if (c.param == AL_GAIN) continue; // reads the applied gain
        // Starts outside every parameter's range, so a getter that wrote nothing could not pass.
        float v = -99;
        alGetSourcef(s, c.param, &v);
        EXPECT_FLOAT_EQ(v, c.good);
    }
}

TEST_F(MixerInterfaceTest, GainReadsTheAppliedGainUntilMixed) {
    ALuint s = Source(MonoBuffer());
    alSourcePlay(s);
    alSourcef(s, AL_GAIN, 0.5f);
    float v = 0;
    alGetSourcef(s, AL_GAIN, &v);
    EXPECT_FLOAT_EQ(v, 1.0f);
    // Mixing a block is what turns the gain that was set into the applied one. Sixteen frames out
    // of 480 leave the source playing.
    Render16(16);
    alGetSourcef(s, AL_GAIN, &v);
    EXPECT_FLOAT_EQ(v, 0.5f);
}

TEST_F(MixerInterfaceTest, BufferParameterReadsOneOrZeroNeverAnId) {
    ALuint first = MonoBuffer();
    ALuint second = MonoBuffer();
    // Id 0 means no buffer, so the second id is at least 2. Reading 1 below therefore cannot be
    // the id itself.
    ASSERT_EQ(second, first + 1);
    ALuint s = Source(second);
    EXPECT_EQ(Geti(s, AL_BUFFER), 1);
    alSourcei(s, AL_BUFFER, 0);
    EXPECT_EQ(Geti(s, AL_BUFFER), 0);
    // A source without a buffer still enters the playing state, and that state is what makes the
    // attach below fail.
    alSourcePlay(s);
    alSourcei(s, AL_BUFFER, static_cast<ALint>(first)); // only when stopped or initial
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
}

// Deleting a source retires its id but does not reset it. The next generation returns the same id,
// still playing and with its buffer attached, so code that generates a source must set everything
// it depends on.
TEST_F(MixerInterfaceTest, RecycledSourceKeepsItsOldSettings) {
    ALuint b = MonoBuffer();
    ALuint s = Source(b);
    alSourcef(s, AL_GAIN, 0.25f);
    alSource3f(s, AL_POSITION, 1, 2, 3);
    alSourcePlay(s);
    alDeleteSources(1, &s);
    EXPECT_EQ(Geti(s, AL_SOURCE_STATE), -12345);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    ALuint again = 0;
    alGenSources(1, &again);
    EXPECT_EQ(again, s);
    EXPECT_EQ(State(again), AL_PLAYING);
    EXPECT_EQ(Geti(again, AL_BUFFER), 1);
    // With the recycled id in use again, the next source gets a new id and starts in the initial
    // state.
    ALuint fresh = Source();
    EXPECT_EQ(fresh, s + 1);
    EXPECT_EQ(State(fresh), AL_INITIAL);
}

// Unqueueing is all or nothing. Nothing has played at first, so asking for one buffer fails and
// both stay queued; after the stop both count as processed and come back in the order they were
// queued.
TEST_F(MixerInterfaceTest, UnqueueingMoreThanProcessedFailsAndRemovesNone) {
    ALuint ids[2] = {MonoBuffer(), MonoBuffer()};
    ALuint s = Source();
    alSourceQueueBuffers(s, 2, ids);
    EXPECT_EQ(Geti(s, AL_BUFFERS_QUEUED), 2);
    ALuint out[2] = {};
    alSourceUnqueueBuffers(s, 1, out);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(Geti(s, AL_BUFFERS_QUEUED), 2);
    alSourceStop(s); // counts every queued buffer as processed
    alSourceUnqueueBuffers(s, 2, out);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(out[0], ids[0]);
    EXPECT_EQ(out[1], ids[1]);
    EXPECT_EQ(Geti(s, AL_BUFFERS_QUEUED), 0);
    EXPECT_EQ(Geti(s, AL_BUFFER), 0);
}

TEST_F(MixerInterfaceTest, PlayedOutQueueStaysPlayingSilentlyUntilRefilled) {
    ALuint b = MonoBuffer();
    ALuint s = Source();
    alSourceQueueBuffers(s, 1, &b);
    alSourcei(s, AL_SOURCE_DIRECT, 1);
    alSourcePlay(s);
    // The queue holds 480 frames, so a block of 1024 runs past its end and stops the source.
    Render16(1024);
    EXPECT_EQ(State(s), AL_STOPPED);
    // The only queued buffer is already processed, so this play has nothing to read. The source
    // reports playing and mixes zeros instead of stopping again.
    alSourcePlay(s);
    EXPECT_EQ(State(s), AL_PLAYING);
    std::vector<int16_t> out = Render16(256);
    for (int16_t v : out)
        ASSERT_EQ(v, 0);
    EXPECT_EQ(State(s), AL_PLAYING);
    ALuint done = 0;
    // Taking the buffer out and queueing it again makes it unplayed. The source never left the
    // playing state, so it sounds in the next block without another play call.
    alSourceUnqueueBuffers(s, 1, &done);
    alSourceQueueBuffers(s, 1, &done);
    out = Render16(16);
    EXPECT_EQ(out[0], 1000);
}

// Sizes must be whole frames: 6 bytes is one and a half 16-bit stereo frames, and 8 bytes is half
// a stereo double frame but exactly one mono double frame. The rate's upper limit is inclusive,
// with 384000 accepted and 384001 refused.
TEST_F(MixerInterfaceTest, BufferDataFormatAndSizeErrors) {
    ALuint b = 0;
    alGenBuffers(1, &b);
    const char bytes[8] = {};
    struct Case {
        ALenum format;
        int size;
        int frequency;
        ALenum error;
    };
    const Case cases[] = {
        {AL_FORMAT_STEREO16, 6, 48000, AL_INVALID_VALUE},
        {0x1203, 8, 48000, AL_INVALID_ENUM},
        {AL_FORMAT_QUAD16, 8, 48000, AL_INVALID_ENUM},
        {AL_FORMAT_MONO16, 0, 48000, AL_INVALID_VALUE},
        {AL_FORMAT_MONO8, 8, 0, AL_INVALID_VALUE},
        {AL_FORMAT_MONO8, 8, 384001, AL_INVALID_VALUE},
        {AL_FORMAT_MONO8, 8, 384000, AL_NO_ERROR},
        {AL_FORMAT_STEREO_DOUBLE_EXT, 8, 1, AL_INVALID_VALUE},
        {AL_FORMAT_MONO_DOUBLE_EXT, 8, 1, AL_NO_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        alBufferData(b, c.format, bytes, c.size, c.frequency);
        EXPECT_EQ(alGetError(), c.error);
    }
    ALint v = 0;
    // All rows fill the same buffer, so these reads describe the last one, which was accepted: one
    // 64-bit mono sample at 1 Hz. A new row after it would change the expected values.
    alGetBufferi(b, AL_BITS, &v);
    EXPECT_EQ(v, 64);
    alGetBufferi(b, AL_CHANNELS, &v);
    EXPECT_EQ(v, 1);
    alGetBufferi(b, AL_SIZE, &v);
    EXPECT_EQ(v, 8);
    alGetBufferi(b, AL_FREQUENCY, &v);
    EXPECT_EQ(v, 1);
}

// Setters, deletes and the buffer label and ownership pass over an id that
// names nothing; the getters and the play-state and queue calls refuse it.
TEST_F(MixerInterfaceTest, UnknownIdsAreRefusedByGettersAndPassedOverBySetters) {
    const ALuint missing = 77;
    float f = 0;
    ALint i = 0;
    ALuint out = 0;
    struct Call {
        const char* name;
        std::function<void()> call;
        ALenum error;
    };
    // The unqueue row asks for zero buffers and is still refused, so the id is checked even when
    // there is nothing to move.
    const std::vector<Call> calls = {
        {"play", [&] { alSourcePlay(missing); }, AL_INVALID_NAME},
        {"pause", [&] { alSourcePause(missing); }, AL_INVALID_NAME},
        {"stop", [&] { alSourceStop(missing); }, AL_INVALID_NAME},
        {"sourcef", [&] { alSourcef(missing, AL_GAIN, 1.0f); }, AL_NO_ERROR},
        {"source3f", [&] { alSource3f(missing, AL_POSITION, 0, 0, 0); }, AL_NO_ERROR},
        {"sourcei", [&] { alSourcei(missing, AL_LOOPING, 1); }, AL_NO_ERROR},
        {"getf", [&] { alGetSourcef(missing, AL_GAIN, &f); }, AL_INVALID_NAME},
        {"geti", [&] { alGetSourcei(missing, AL_LOOPING, &i); }, AL_INVALID_NAME},
        {"mask", [&] { alSourceListenerMask(missing, 1); }, AL_INVALID_NAME},
        {"queue", [&] { alSourceQueueBuffers(missing, 1, &missing); }, AL_INVALID_NAME},
        {"unqueue", [&] { alSourceUnqueueBuffers(missing, 0, &out); }, AL_INVALID_NAME},
        {"delete source", [&] { alDeleteSources(1, &missing); }, AL_NO_ERROR},
        {"buffer data", [&] { alBufferData(missing, AL_FORMAT_MONO8, "x", 1, 8000); }, AL_INVALID_NAME},
        {"get buffer", [&] { alGetBufferi(missing, AL_SIZE, &i); }, AL_INVALID_NAME},
        {"delete buffer", [&] { alDeleteBuffers(1, &missing); }, AL_NO_ERROR},
        {"name", [&] { alBufferName(missing, "x"); }, AL_NO_ERROR},
        {"owns", [&] { alBufferOwnsData(missing); }, AL_NO_ERROR},
    };
    ALuint s = Source();
    for (const Call& c : calls) {
        // Drops any code left by the row before, so each row is judged by its own call alone.
        alGetError();
        c.call();
        EXPECT_EQ(alGetError(), c.error) << c.name;
    }
    // A queue skips the unknown id and takes the rest.
    const ALuint known = MonoBuffer();
    // The unknown id comes first, to show that skipping it does not end the walk through the list.
    const ALuint both[] = {missing, known};
    alSourceQueueBuffers(s, 2, both);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    ALint queued = 0;
    alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 1);
    alGetSourcei(s, AL_BUFFER, &i);
    EXPECT_EQ(i, 1);
    // An unknown buffer id leaves the source with none.
    alSourcei(s, AL_BUFFER, static_cast<ALint>(missing));
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    alGetSourcei(s, AL_BUFFER, &i);
    EXPECT_EQ(i, 0);
    EXPECT_FALSE(alIsBuffer(missing));
    EXPECT_FALSE(alIsBuffer(0));
}

// Id 99 names no source either, so both checks would fail. AL_INVALID_VALUE rather than
// AL_INVALID_NAME shows which one runs first.
TEST_F(MixerInterfaceTest, NullOutputIsCheckedBeforeTheId) {
    alGetSourcef(99, AL_GAIN, nullptr);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alGetSourcei(99, AL_LOOPING, nullptr);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
}

// A buffer counts as held both when it is a source's current buffer and when it waits in a queue.
// Either hold blocks deleting it and replacing its data.
TEST_F(MixerInterfaceTest, HeldBuffersCannotBeDeletedRefilledOrQueuedTwice) {
    ALuint current = MonoBuffer();
    ALuint queued = MonoBuffer();
    ALuint a = Source(current);
    ALuint q = Source();
    alSourceQueueBuffers(q, 1, &queued);
    for (ALuint b : {current, queued}) {
        alDeleteBuffers(1, &b);
        EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
        EXPECT_TRUE(alIsBuffer(b));
        // Four bytes are two whole 16-bit frames, so size and format are valid and only the hold
        // can cause the refusal.
        alBufferData(b, AL_FORMAT_MONO16, samples.data(), 4, 48000);
        EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    }
    ALuint other = Source();
    alSourceQueueBuffers(other, 1, &queued);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    ALuint twice[2] = {current, current};
    // A refused queue call takes none of its list, as the count of 0 shows.
    alSourceQueueBuffers(other, 2, twice);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(Geti(other, AL_BUFFERS_QUEUED), 0);
    // Once detached they go.
    alSourcei(a, AL_BUFFER, 0);
    // Stopping marks the queued buffer as processed; without that the unqueue would fail and the
    // buffer would stay held.
    alSourceStop(q);
    ALuint back = 0;
    alSourceUnqueueBuffers(q, 1, &back);
    ALuint both[2] = {current, queued};
    alDeleteBuffers(2, both);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_FALSE(alIsBuffer(current));
}

// A deleted source keeps its settings for its next use but no longer holds its buffer against
// deletion. Deleting the buffer has to clear it from that source as well, or the recycled source
// would read samples that are gone.
TEST_F(MixerInterfaceTest, BufferDeletedUnderADeletedSourceLeavesItWithout) {
    ALuint b = MonoBuffer();
    ALuint s = Source(b);
    alDeleteSources(1, &s);
    alDeleteBuffers(1, &b);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    ALuint again = Source();
    EXPECT_EQ(again, s);
    EXPECT_EQ(Geti(again, AL_BUFFER), 0);
    alSourcePlay(again);
    Render16(64); // nothing left to read
}

TEST_F(MixerInterfaceTest, OwnedDataIsFreedWithItsBuffer) {
    void* data = MM_ALLOC(64, true);
    ALuint b = Buffer(AL_FORMAT_MONO16, data, 64, 22050);
    // From here the buffer is responsible for the memory, so the test must not free it itself.
    alBufferOwnsData(b);
    ALuint s = Source(b);
    // An address inside the block counts too, not just its start; this one is 10 bytes into the
    // 64.
    EXPECT_TRUE(ALC_SampleMemoryInUse(static_cast<char*>(data) + 10));
#ifndef NDEBUG
    EXPECT_FALSE(ALC_FreeSampleMemory(data));
#endif
    alSourcei(s, AL_BUFFER, 0);
    // Use follows the source's hold, not the buffer's existence: the buffer still has this data,
    // yet once detached it no longer counts as in use.
    EXPECT_FALSE(ALC_SampleMemoryInUse(data));
    alDeleteBuffers(1, &b); // frees data; the leak checker would say otherwise
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(MixerInterfaceTest, OffsetsAndStateReads) {
    std::vector<int16_t> second(44100, 0);
    ALuint s = Source(Buffer(AL_FORMAT_MONO16, second.data(), second.size() * 2, 44100));
    // The buffer lasts one second at 44100 Hz, so half a second is sample 22050. The offset is
    // kept while the source is initial and becomes readable once it is paused.
    alSourcef(s, AL_SEC_OFFSET, 0.5f);
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 0); // reads 0 unless playing or paused
    alSourcePause(s);
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 22050);
    float sec = 0;
    alGetSourcef(s, AL_SEC_OFFSET, &sec);
    EXPECT_FLOAT_EQ(sec, 0.5f);
    alSourcePlay(s); // from paused: the position stays
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 22050);
    // Stopping discards the position, so this play starts at 0, unlike the play from paused above.
    alSourceStop(s);
    alSourcePlay(s);
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 0);
    EXPECT_EQ(Geti(s, AL_SOURCE_TYPE), AL_UNDETERMINED);
    EXPECT_EQ(Geti(s, AL_MAX_DISTANCE), INT32_MAX); // FLT_MAX saturates
    EXPECT_EQ(Geti(s, AL_DISTANCE_MODEL), AL_INVERSE_DISTANCE_CLAMPED);
    EXPECT_EQ(Geti(s, AL_CONE_INNER_ANGLE), 360);
    ALuint empty = Source();
    alSourcef(empty, AL_SEC_OFFSET, 1.0f); // no buffer to give seconds a rate
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alSourcei(s, AL_LOOPING, 2);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alSourcei(s, 0x1234, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    // Gain is a known parameter but takes one value, so the three-value setter refuses it as an
    // unknown enum, not as a bad value.
    alSource3f(s, AL_GAIN, 0, 0, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
}

TEST_F(MixerInterfaceTest, ListenerAndDistanceModelChecks) {
    alListenerf(AL_GAIN, -1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alListenerf(AL_POSITION, 1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    alListener3f(AL_DIRECTION, 0, 0, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    // The first three numbers are the forward vector and the last three the up vector, so at[2] is
    // the 1 in third place.
    const float orientation[6] = {0, 0, 1, 0, 1, 0};
    alListenerfv(AL_ORIENTATION, orientation);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(context->listener.at[2], 1.0f);
    alDistanceModel(0xD007);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alDistanceModel(AL_NONE);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(MixerInterfaceTest, WithoutAContextCallsDoNothing) {
    alcMakeContextCurrent(nullptr);
    ALuint id = 0;
    alGenSources(1, &id);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(alGetError(), AL_NO_ERROR); // generation without a context is quiet
    // Unlike generation, a play call without a context does report an error.
    alSourcePlay(1);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alSetListenerMask(4);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_FALSE(alIsBuffer(1));
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
}

TEST_F(MixerInterfaceTest, PcmBuffersByChannelsAndBits) {
    EXPECT_NE(alCreateBufferFromPCM(samples.data(), 8, 2, 16, 22050.0f), 0u);
    EXPECT_NE(alCreateBufferFromPCM(samples.data(), 3, 1, 8, 8000.0f), 0u);
    EXPECT_EQ(alCreateBufferFromPCM(samples.data(), 8, 1, 24, 22050.0f), 0u);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    // 5e9 is above 2147483647, so the rate does not fit a 32-bit integer and has to be refused
    // before it is converted.
    EXPECT_EQ(alCreateBufferFromPCM(samples.data(), 8, 1, 16, 5e9f), 0u);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    // An error left pending by another call neither fails a good buffer nor
    // is lost by it.
    alSourcef(Source(), AL_PITCH, -1.0f);
    // The call must judge success by its own steps, not by whatever code is pending, and must
    // leave that code for the next read.
    EXPECT_NE(alCreateBufferFromPCM(samples.data(), 8, 1, 16, 22050.0f), 0u);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
}

TEST_F(MixerInterfaceTest, DeviceStrings) {
    EXPECT_EQ(alcGetString(nullptr, ALC_DEVICE_SPECIFIER), nullptr);
    EXPECT_STREQ(alcGetString(device, ALC_DEVICE_SPECIFIER), "KXOpenAL Device");
    EXPECT_EQ(alcGetString(device, ALC_CAPTURE_DEVICE_SPECIFIER), nullptr);
    EXPECT_EQ(alcGetString(device, 0x999), nullptr);
    ALint v = 5;
    // An unsupported parameter leaves the output as it was, so v keeps its 5.
    alcGetIntegerv(device, 0x311, 1, &v);
    EXPECT_EQ(v, 5);
    // The log prints parameters in decimal and in call order: 2457 is 0x999 from the string query
    // and 785 is 0x311. Four queries go unanswered but only three lines appear, so one of them
    // returns null silently.
    EXPECT_STREQ(debugLog.Text(),
                 "KXOpenAl alcGetString currently does not support getting the name of a device\n"
                 "KXOpenAl alcGetIntegerv currently does not support parameter 2457\n"
                 "KXOpenAl alcGetIntegerv currently does not support parameter 785\n");
}

TEST_F(MixerInterfaceTest, DestroyingTheCurrentContextLeavesNoneCurrent) {
    ALuint b = MonoBuffer();
    Source(b);
    alcDestroyContext(context);
    context = nullptr;
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    // Rendering with no current context leaves the caller's block as it was instead of filling it
    // with silence, so the 7 survives.
    std::vector<int16_t> block(8, 7);
    offline->Render(block.data(), 4);
    EXPECT_EQ(block[0], 7);
}

} // namespace
} // namespace audiotest
