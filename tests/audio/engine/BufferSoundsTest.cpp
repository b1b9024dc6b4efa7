// Buffer sounds over script buffers, play queues and their events, and
// recorders polled by the tick.
#include "audio/engine/EngineTestSupport.h"

#include "core/error/RuntimeError.h"

namespace enginetest {
namespace {

using kxal::Audio_State;

// The ids the cases expect come from slots: slot n of the buffer sounds has id 100000 + n, and the
// first play queue has 200000.
class BufferSounds : public EngineFixture {
protected:
    // A buffer whose used bytes are bytes long, filled with a ramp.
    static int NewBuffer(int bytes) {
        const int id = Buffer_Create(bytes, buffer_grow, 1);
        IBuffer* b = Buffer_Get(id);
        // The ramp wraps at 256: byte 37 is 259 - 256 = 3.
        for (int i = 0; i < bytes; ++i)
            b->data[i] = uint8_t(i * 7);
        // Set by hand because the loop writes straight into the block. Offsets and lengths are
        // checked against this count, so a buffer left at 0 would be refused as empty.
        b->usedSize = bytes;
        return id;
    }
    // The sound must exist, as its pointer is used unchecked. The -1 start shows up when the query
    // writes nothing.
    static kxal::ALint BufferInt(int soundId, kxal::ALenum param) {
        kxal::ALint v = -1;
        kxal::alGetBufferi(kxal::ALuint(Audio_GetSound(soundId)->mixerBuffer), param, &v);
        return v;
    }
};

TEST_F(BufferSounds, RateAndLengthFromTheBytes) {
    const int buffer = NewBuffer(1000);
    // The rate of 500 is raised to 1000. The 1000 bytes are 500 samples of 16 bits, which last 0.5
    // seconds at the raised rate, not the 1 second the requested one would give.
    const int mono = Audio_CreateBufferSound(buffer, 4, 500, 0, 0, 0);
    ASSERT_EQ(mono, 100000);
    EXPECT_EQ(BufferInt(mono, kxal::AL_FREQUENCY), 1000);
    EXPECT_FLOAT_EQ(Audio_GetSound(mono)->length, 0.5f);
    EXPECT_EQ(Audio_GetSound(mono)->channels, 1);
    // Two channels halve the frames to 250, hence 0.25 seconds.
    const int stereo = Audio_CreateBufferSound(buffer, 4, 500, 0, 0, 1);
    EXPECT_EQ(stereo, 100001);
    EXPECT_FLOAT_EQ(Audio_GetSound(stereo)->length, 0.25f);
    EXPECT_EQ(BufferInt(stereo, kxal::AL_CHANNELS), 2);
    // Channel layout 2 still makes a mono mixer buffer, and the rate is cut to 48000.
    const int spatial = Audio_CreateBufferSound(buffer, 1, 90000, 0, 0, 2);
    EXPECT_EQ(BufferInt(spatial, kxal::AL_CHANNELS), 1);
    EXPECT_EQ(BufferInt(spatial, kxal::AL_FREQUENCY), 48000);
    // Each of the three sounds holds one reference to the buffer.
    EXPECT_EQ(Buffer_Get(buffer)->referenceCount, 3);
    // The samples are the buffer's own bytes, not a copy.
    kxal::MixerBuffer* mixer =
        kxal::ALC_FindBuffer(kxal::alcGetCurrentContext(), kxal::ALuint(Audio_GetSound(mono)->mixerBuffer));
    EXPECT_EQ(mixer->data, Buffer_Get(buffer)->data);
    EXPECT_EQ(Audio_FreeBufferSound(mono), 1);
    EXPECT_EQ(Audio_FreeBufferSound(mono), 0);
    // Only the first free gave a reference back; the refused second one left the count alone.
    EXPECT_EQ(Buffer_Get(buffer)->referenceCount, 2);
    // The freed slot is the next one taken.
    EXPECT_EQ(Audio_CreateBufferSound(buffer, 4, 500, 0, 0, 0), 100000);
}

TEST_F(BufferSounds, TheIdSpaceEndsWhereTheQueuesBegin) {
    const int buffer = NewBuffer(100);
    // Made before the sounds, so that id 200000 is already taken when they reach the end of their
    // range.
    const int queue = Audio_CreatePlayQueue(1, 8000, 0);
    ASSERT_EQ(queue, 200000);
    int last = -1;
    // All the sounds share one small buffer, which keeps 100000 of them cheap. The assert ends the
    // test at the first id out of step.
    for (int i = 0; i < 100000; ++i) {
        last = Audio_CreateBufferSound(buffer, 1, 8000, 0, 0, 0);
        ASSERT_EQ(last, 100000 + i);
    }
    EXPECT_EQ(last, 199999);
    // The next would take the queue's id: refused, and the queue is still
    // the one that id finds.
    const size_t mark = LogMark();
    EXPECT_EQ(Audio_CreateBufferSound(buffer, 1, 8000, 0, 0, 0), -1);
    EXPECT_EQ(LogSince(mark), "audio_create_buffer_sound: too many buffer sounds (100000)\n");
    ASSERT_NE(Audio_GetSound(queue), nullptr);
    EXPECT_TRUE(Audio_GetSound(queue)->isQueue);
    // A queue's id is not accepted here, so the queue cannot be freed as a buffer sound.
    EXPECT_EQ(Audio_FreeBufferSound(queue), 0);
    // A freed slot is taken again, the lowest first.
    EXPECT_EQ(Audio_FreeBufferSound(150000), 1);
    EXPECT_EQ(Audio_FreeBufferSound(120000), 1);
    EXPECT_EQ(Audio_CreateBufferSound(buffer, 1, 8000, 0, 0, 0), 120000);
    EXPECT_EQ(Audio_CreateBufferSound(buffer, 1, 8000, 0, 0, 0), 150000);
    EXPECT_EQ(Audio_CreateBufferSound(buffer, 1, 8000, 0, 0, 0), -1);
    // All slots are full again, with one reference each. The two refused calls took none.
    EXPECT_EQ(Buffer_Get(buffer)->referenceCount, 100000);
}

TEST_F(BufferSounds, OffsetsAndLengthsAreCheckedAgainstTheUsedBytes) {
    const int buffer = NewBuffer(1000);
    struct Case {
        int offset, length;
        int size; // -1: refused
    };
    // A length of 0 means the rest of the used bytes: from offset 100 that is 900. A negative
    // offset counts as 0, so -50 gives the full 1000. Offset 100 with length 901 would end at
    // 1001, one byte too far, and offset 1000 leaves nothing for a length of 2.
    const Case cases[] = {{100, 0, 900}, {100, 900, 900}, {-50, 0, 1000}, {0, 1000, 1000}, {100, 901, -1},
                          {1000, 2, -1}};
    for (const Case& c : cases) {
        // Marked anew for each case, so the exact comparison sees only what this call logged.
        const size_t mark = LogMark();
        const int id = Audio_CreateBufferSound(buffer, 1, 8000, c.offset, c.length, 0);
        if (c.size < 0) {
            EXPECT_EQ(id, -1) << c.offset << "," << c.length;
            // This message ends without a newline, unlike the others in this test.
            EXPECT_EQ(LogSince(mark), "audio_create_buffer_sound: not enough data in buffer to create sound with "
                                      "offset " + std::to_string(c.offset) + " length " + std::to_string(c.length));
        } else {
            ASSERT_GE(id, 100000) << c.offset << "," << c.length;
            EXPECT_EQ(BufferInt(id, kxal::AL_SIZE), c.size) << c.offset << "," << c.length;
            Audio_FreeBufferSound(id);
        }
    }
    size_t mark = LogMark();
    EXPECT_EQ(Audio_CreateBufferSound(99, 1, 8000, 0, 0, 0), -1);
    EXPECT_EQ(LogSince(mark), "audio_create_buffer_sound: Invalid buffer id: 99\n");
    // Ten bytes are allocated but none are used: emptiness goes by usedSize, not by the size of
    // the block.
    const int empty = Buffer_Create(10, buffer_fixed, 1);
    mark = LogMark();
    EXPECT_EQ(Audio_CreateBufferSound(empty, 1, 8000, 0, 0, 0), -1);
    EXPECT_EQ(LogSince(mark), "audio_create_buffer_sound: not queueing data, buffer " + std::to_string(empty) +
                                  " is empty\n");
}

TEST_F(BufferSounds, FormatAndChannelMistakesAreRuntimeErrors) {
    const int buffer = NewBuffer(100);
    // Each case has one wrong argument, a format of 2 or 5 or a channel layout of 3 or -1, so the
    // text shows which check fired. std::function lets lambdas with and without captures share the
    // table.
    const struct {
        std::function<int()> call;
        const char* text;
    } cases[] = {
        {[&] { return Audio_CreateBufferSound(buffer, 2, 8000, 0, 0, 0); },
         "audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)"},
        {[&] { return Audio_CreateBufferSound(buffer, 1, 8000, 0, 0, 3); },
         "audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d"},
        {[] { return Audio_CreatePlayQueue(5, 8000, 0); },
         "audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)"},
        {[] { return Audio_CreatePlayQueue(1, 8000, -1); },
         "audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d"},
    };
    for (const auto& c : cases) {
        try {
            // Must throw; the failure after it is reached only when the call returns.
            c.call();
            ADD_FAILURE() << c.text << ": no error";
        } catch (const KXQVLException& error) {
            // Searched rather than compared, so text around the expected part is allowed.
            EXPECT_NE(std::string(error.Message()).find(c.text), std::string::npos) << error.Message();
        }
    }
    // The arguments are checked before a slot is made, so the refused calls leave the table empty.
    EXPECT_EQ(Audio_State().bufferSounds.size(), 0u);
}

TEST_F(BufferSounds, TheSoundKeepsItsSamplesThroughAResizeAndADelete) {
    const int buffer = NewBuffer(4800);
    IBuffer* b = Buffer_Get(buffer);
    // A separate copy of the ramp, since b->data points to another block after the resize.
    std::vector<uint8_t> original(b->data, b->data + 4800);
    const int sound = Audio_CreateBufferSound(buffer, 1, 48000, 0, 0, 0);
    const int voice = Audio_PlaySimpleSound(sound, 1.0f, 1);
    ASSERT_TRUE(Audio_IsPlaying(voice));
    // Taken from the mixer's side before the resize. It is the block the voice reads, and the
    // later checks follow this address rather than the buffer's.
    const void* samples = Source(voice)->currentBuffer->data;
    b->Resize(64);
    // The resize has to move the buffer to a new block, because the old one is still in use by the
    // sound.
    EXPECT_NE(static_cast<const void*>(b->data), samples);
    // The mixer still reads the old block (AddressSanitizer would object).
    Render(4800);
    EXPECT_EQ(std::memcmp(samples, original.data(), original.size()), 0);
    // Deleting the buffer leaves it too; the sound frees it when it goes.
    b->referenceCount = 0;
    // The sound still exists here although the count was set to 0 by hand, so the block must
    // outlive the buffer that made it.
    Buffer_Delete(buffer);
    Render(4800);
    // Freeing works without the buffer, which is already gone by now.
    EXPECT_EQ(Audio_FreeBufferSound(sound), 1);
}

TEST_F(BufferSounds, TheBufferGetsItsBlockBackWhenTheLastSoundGoes) {
    const int buffer = NewBuffer(400);
    const int a = Audio_CreateBufferSound(buffer, 1, 8000, 0, 0, 0);
    // Starts 200 bytes into the same block, so two sounds depend on one allocation.
    const int b = Audio_CreateBufferSound(buffer, 1, 8000, 200, 0, 0);
    // While a sound uses the block the buffer does not own it; ownership returns with the last
    // free, not the first.
    EXPECT_FALSE(Buffer_Get(buffer)->ownsBlock);
    Audio_FreeBufferSound(a);
    EXPECT_FALSE(Buffer_Get(buffer)->ownsBlock);
    Audio_FreeBufferSound(b);
    EXPECT_TRUE(Buffer_Get(buffer)->ownsBlock);
    EXPECT_EQ(Buffer_Get(buffer)->referenceCount, 0);
}

// Adds only a suite name; NewBuffer and the rest come from the base.
class PlayQueues : public BufferSounds {};

TEST_F(PlayQueues, FinishedBuffersAreReportedInOrderThenTheRestAtShutdown) {
    const int queue = Audio_CreatePlayQueue(4, 48000, 0);
    EXPECT_EQ(queue, 200000);
    EXPECT_NE(Log().find("create queue 200000\n"), std::string::npos);
    const int first = NewBuffer(1600), second = NewBuffer(1600), third = NewBuffer(1600);
    // The first queued buffer creates the queue's voice, and the second joins the same one.
    const int voice = Audio_QueueSound(queue, first, 0, 0);
    ASSERT_GT(voice, kAudioVoiceBase);
    EXPECT_EQ(Audio_QueueSound(queue, second, 0, 0), voice);
    EXPECT_FALSE(Audio_IsPlaying(queue)); // queuing does not start it
    // Playing gives the queue a new, higher voice id than the one queuing returned.
    const int playing = Audio_PlaySimpleSound(queue, 1.0f, 0);
    EXPECT_GT(playing, voice);
    EXPECT_TRUE(Audio_IsPlaying(queue));
    // A second play of the playing queue is refused.
    EXPECT_EQ(Audio_PlaySimpleSound(queue, 1.0f, 0), -1);
    // 800 + 800 samples mixed: both buffers done; the next tick reports them.
    Render(1600);
    // Each buffer is 1600 bytes, 800 samples of 16 bits. Frame() ticks before it mixes, so its
    // tick sees both buffers finished by the Render above.
    Frame();
    const std::vector<QueuedEvent> events = Events();
    ASSERT_EQ(events.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(events[i].subtype, 74);
        EXPECT_EQ(events[i].reals.at("queue_id"), 200000);
        EXPECT_EQ(events[i].reals.at("queue_shutdown"), 0);
    }
    EXPECT_EQ(events[0].reals.at("buffer_id"), first);
    EXPECT_EQ(events[1].reals.at("buffer_id"), second);
    // Reporting a buffer also lets go of it: its reference is returned and the sound slot made for
    // it is emptied.
    EXPECT_EQ(Buffer_Get(first)->referenceCount, 0);
    EXPECT_TRUE(Audio_State().bufferSounds[0] == nullptr && Audio_State().bufferSounds[1] == nullptr);
    // Clears the two events already checked, so that the next Events() holds only what the
    // shutdown adds.
    AsyncRequests_FreeAll();
    // One more, freed before it plays: one event with the shutdown flag.
    Audio_QueueSound(queue, third, 0, 0);
    // Nothing is rendered between queuing and this call, so the third buffer is still waiting when
    // the queue goes.
    EXPECT_EQ(Audio_FreePlayQueue(queue), 1);
    EXPECT_EQ(Audio_FreePlayQueue(queue), 0);
    const std::vector<QueuedEvent> last = Events();
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].reals.at("buffer_id"), third);
    EXPECT_EQ(last[0].reals.at("queue_shutdown"), 1);
    EXPECT_EQ(Audio_GetSound(queue), nullptr);
}

TEST_F(PlayQueues, BadQueuesAndRatesAreRefusedOrClamped) {
    size_t mark = LogMark();
    EXPECT_EQ(Audio_QueueSound(200003, NewBuffer(10), 0, 0), -1);
    EXPECT_EQ(LogSince(mark), "audio_queue_buffer_sound : Invalid queue id: 200003\n");
    const int queue = Audio_CreatePlayQueue(1, 10, 1);
    // Rates are held between 1000 and 48000: 10 is raised and 96000 is cut.
    EXPECT_EQ(Audio_GetSound(queue)->sampleRate, 1000);
    EXPECT_EQ(Audio_GetSound(Audio_CreatePlayQueue(1, 96000, 1))->sampleRate, 48000);
    mark = LogMark();
    EXPECT_EQ(Audio_QueueSound(queue, 77, 0, 0), -1);
    // The failed sound's id, -1, is what gets reported, not the buffer number 77.
    EXPECT_NE(LogSince(mark).find("audio_queue_buffer_sound : Invalid buffer sound id: -1\n"), std::string::npos);
}

class Recorders : public EngineFixture {
protected:
    // Does not call the base SetUp, which would start the engine with a default configuration;
    // Start must run once, with this one.
    void SetUp() override {
        kxal::OfflineAudioConfig config;
        config.captureNames = {"Desk microphone", "Headset"};
        // With 16000 mono samples a second, a tenth of a second is 1600 samples, the limit the
        // block test works around.
        config.captureFormat = {1, 16, 16000};
        Start(config);
    }
    void Feed(size_t samples) {
        std::vector<int16_t> packet(samples, 321);
        // Needs a recording under way, since the capture device is used unchecked. A mono sample
        // is 2 bytes, so samples and frames are the same number.
        kxal::OfflineAudio_LastCapture()->Feed(packet.data(), packet.size() * 2, uint32_t(samples));
    }
};

TEST_F(Recorders, BlocksOfMoreThanATenthOfASecondArriveAsBuffers) {
    EXPECT_EQ(Audio_GetRecorderCount(), 2);
    // The argument is a device number, while the result counts recorders: the second device gets
    // recorder 0.
    const int recorder = Audio_StartRecording(1);
    ASSERT_EQ(recorder, 0);
    EXPECT_EQ(Audio_StartRecording(1), -1);
    EXPECT_NE(Log().find("audio_start_recording: device 1 already recording\n"), std::string::npos);
    // Exactly a tenth of a second, which is not yet enough, so the tick queues nothing.
    Feed(1600);
    Frame();
    EXPECT_TRUE(Events().empty());
    // One more sample passes the limit. The event carries all 1601, including those held back at
    // the last tick: 3202 bytes.
    Feed(1);
    Frame();
    const std::vector<QueuedEvent> events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].subtype, 73);
    EXPECT_EQ(events[0].reals.at("data_len"), 3202);
    EXPECT_EQ(events[0].reals.at("channel_index"), 0);
    IBuffer* block = Buffer_Get(events[0].bufferId);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->usedSize, 3202);
    // Index 1600 is the last sample, the one fed separately.
    EXPECT_EQ(reinterpret_cast<const int16_t*>(block->data)[1600], 321);
    EXPECT_EQ(Audio_StopRecording(recorder), 0);
    EXPECT_EQ(Audio_StopRecording(recorder), -1);
    EXPECT_NE(Log().find("audio_stop_recording : recorder 0 is not currently recording\n"), std::string::npos);
}

TEST_F(Recorders, DeviceNumbersOutsideTheListAreRefused) {
    Audio_GetRecorderCount();
    struct Case {
        int device;
        const char* info;
        const char* start;
    };
    // Device 2 is one past the two listed and gets messages of its own; 3 and -1 fall outside the
    // range altogether.
    const Case cases[] = {
        {2, "audio_get_recorder_info: device 2 no longer attached\n", "audio_start_recording: device 2 not available\n"},
        {3, "audio_get_recorder_info: device 3 not available\n", "audio_start_recording: device 3 out of range\n"},
        {-1, "audio_get_recorder_info: device -1 not available\n", "audio_start_recording: device -1 out of range\n"},
    };
    for (const Case& c : cases) {
        size_t mark = LogMark();
        EXPECT_EQ(Audio_GetRecorderInfo(c.device), -1);
        EXPECT_EQ(LogSince(mark), c.info);
        // Marked again so that the start message is compared without the info message before it.
        mark = LogMark();
        EXPECT_EQ(Audio_StartRecording(c.device), -1);
        EXPECT_EQ(LogSince(mark), c.start);
    }
    EXPECT_GE(Audio_GetRecorderInfo(0), 0);
}

} // namespace
} // namespace enginetest
