// Streamed channels through the front: routing of voice slots, memory
// callbacks, loops without gaps, ends that release their voices, restarts,
// seeks while paused, and streams made from files.
#include "audio/streaming/StreamingTestSupport.h"

namespace streamtest {
namespace {

using namespace databuilder;

// Follows streamed sounds from the play call to the mixer source and back to release. Playing
// reserves a voice slot and hands a request to that slot's channel; a streaming round then opens
// the data, decodes and queues blocks, and starts the source. The fixture runs these rounds on the
// test's own thread, so a test can look at the state before and after one. The later tests use the
// same helpers for streams opened from files.
class StreamedVoices : public StreamingFixture {
protected:
    // Sound 0: an Ogg kept in memory (kind 102) of the given frames.
    void LoadMemoryOgg(const std::vector<uint8_t>& ogg) {
        DataFileBuilder file;
        SoundFields s;
        s.name = "music";
        s.fileName = "music.ogg";
        s.kind = 102;
        AddSounds(file, {s});
        AddAudio(file, {{ogg, false}});
        LoadSounds(file);
    }
    static int Peak(const std::vector<int16_t>& samples, size_t from, size_t to) {
        int peak = 0;
        // The range is half open and is clipped to the data; widening to int before abs keeps
        // -32768 representable.
        for (size_t i = from; i < to && i < samples.size(); ++i)
            peak = std::max(peak, std::abs(int(samples[i])));
        return peak;
    }
};

TEST_F(StreamedVoices, MemoryCallbacksSeekAndReadWithinTheData) {
    kxal::CSound sound;
    const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    sound.compressedBytes = bytes;
    sound.compressedLength = 10;
    kxal::SOggChannel channel;
    // The channel is set up by hand with only what the callbacks need: a sound of 10 bytes and a
    // read position.
    channel.currentSound = &sound;
    struct Case {
        uint32_t start;
        int64_t offset;
        int whence;
        int result;
        // Rows give start, offset, whence, result and final position, with whence 0, 1 and 2
        // counting from the start, the current position and the end. So {3, -2, 2} ends at 10 - 2
        // = 8, and position 10 itself is valid. Going past the end returns -1 and stops at 10;
        // going before the start, or an unknown whence, returns -1 and leaves 3.
        uint32_t position;
    } cases[] = {
        {3, 4, 0, 0, 4},   {3, 4, 1, 0, 7},  {3, 0, 2, 0, 10},  {3, -2, 2, 0, 8}, {3, 11, 0, -1, 10},
        {3, 8, 1, -1, 10}, {3, -1, 0, -1, 3}, {3, -4, 1, -1, 3}, {3, 1, 3, -1, 3}, {3, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        channel.memPosition = c.start;
        EXPECT_EQ(kxal::OggMem_Seek(&channel, c.offset, c.whence), c.result) << c.offset << " " << c.whence;
        EXPECT_EQ(kxal::OggMem_Tell(&channel), long(c.position)) << c.offset << " " << c.whence;
    }
    uint8_t out[16] = {};
    channel.memPosition = 7;
    // Only bytes 7, 8 and 9 remain of the 16 asked for. The next read returns 0, which the decoder
    // takes as the end of the data.
    EXPECT_EQ(kxal::OggMem_Read(out, 1, 16, &channel), 3u);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[2], 9);
    EXPECT_EQ(kxal::OggMem_Read(out, 1, 16, &channel), 0u);
    EXPECT_EQ(kxal::OggMem_Close(&channel), 0);
}

TEST_F(StreamedVoices, VoiceSlotSixPlaysOnChannelOneOfManagerTwo) {
    LoadMemoryOgg(Tone(22050));
    std::vector<int> voices;
    for (int i = 0; i < 7; ++i)
        voices.push_back(Audio_PlaySimpleSound(0, 1, 1));
    // Index 6 is the seventh voice played, so its slot is 6 when slots are filled from 0.
    kxal::CAudioVoice* sixth = Voice(voices[6]);
    ASSERT_EQ(sixth->sourceIndex, 6);
    kxal::SOggChannel* channel = Front().FindChannel(6, -1);
    ASSERT_NE(channel, nullptr);
    // The numbers fit slots dealt in turn to four managers: 6 % 4 = 2 is the manager and 6 / 4 = 1
    // the channel.
    EXPECT_EQ(channel, Front().managers[2]->Channel(1));
    EXPECT_EQ(channel->voiceIndex, 6);
    EXPECT_EQ(channel->source, kxal::Audio_State().sources[6]);
    EXPECT_EQ(Front().managers[2]->ChannelCount(), 32);
    StreamFrame();
    EXPECT_EQ(channel->state.load(), kxal::OGG_LOOPING);
    EXPECT_EQ(SourceInt(voices[6], kxal::AL_SOURCE_STATE), kxal::AL_PLAYING);
}

TEST_F(StreamedVoices, LoopingStreamRewindsWithoutAGap) {
    // 0.1 s of tone, looped over 1 s of frames.
    LoadMemoryOgg(Tone(2205, 441.0));
    const int voice = Audio_PlaySimpleSound(0, 1, 1);
    // An extra round before the first frame queues buffers, so that the first mix already has
    // data.
    kxal::OggStreaming_PumpRounds();
    std::vector<int16_t> all;
    // Sixty frames of 800 samples make 1 s at 48 kHz, so the 0.1 s tone passes its end about ten
    // times, and the windows checked below cover those seams.
    for (int f = 0; f < 60; ++f) {
        const std::vector<int16_t> frame = StreamFrame();
        all.insert(all.end(), frame.begin(), frame.end());
    }
    EXPECT_TRUE(Audio_IsPlaying(voice));
    // Every 5 ms window after the first frame holds tone (no silent seam).
    for (size_t at = 800; at + 240 <= all.size(); at += 240)
        ASSERT_GT(Peak(all, at, at + 240), 3000) << "silence at sample " << at;
}

TEST_F(StreamedVoices, NonLoopingStreamEndsAndItsVoiceIsReleased) {
    LoadMemoryOgg(Tone(4410));
    const int voice = Audio_PlaySimpleSound(0, 1, 0);
    kxal::CAudioVoice* v = Voice(voice);
    kxal::OggStreaming_PumpRounds();
    int frames = 0;
    // The limit of 120 frames, 2 s, ends the loop if the voice is never released.
    while (Audio_IsPlaying(voice) && frames < 120) {
        StreamFrame();
        ++frames;
    }
    // 0.2 s of sound plays out over at least 12 frames, then the channel
    // goes idle and the next update lets the voice go.
    EXPECT_GE(frames, 12);
    EXPECT_LT(frames, 120);
    EXPECT_FALSE(v->active);
    // The channel is looked up by the released voice's slot, which is still readable after the
    // voice has become inactive.
    EXPECT_EQ(Front().FindChannel(v->sourceIndex, -1)->state.load(), kxal::OGG_IDLE);
}

TEST_F(StreamedVoices, PlayOnAPlayingChannelStartsTheNewSoundFromItsBeginning) {
    LoadMemoryOgg(Tone(22050));
    const int voice = Audio_PlaySimpleSound(0, 1, 1);
    kxal::CAudioVoice* v = Voice(voice);
    // Thirty frames play 0.5 s, or 11025 sample frames, so the first block of 8192 has finished
    // and the counter is above 0.
    for (int i = 0; i < 30; ++i)
        StreamFrame();
    kxal::SOggChannel* channel = Front().FindChannel(v->sourceIndex, -1);
    ASSERT_GT(channel->blocksPlayed.load(), 0);
    const int64_t before = ov_pcm_tell(&channel->decoder);
    // Calls the front directly, so the same channel gets a second play without the first being
    // stopped.
    Front().PlaySound(v->sourceIndex, Audio_GetSound(0), true, 0.0f, 1, -1);
    kxal::OggStreaming_PumpRounds();
    // Started again: two blocks decoded from the start (8192 frames each).
    EXPECT_EQ(channel->blocksPlayed.load(), 0);
    // Two blocks are 16384, below the sound's 22050, so the remainder leaves the number unchanged.
    EXPECT_EQ(ov_pcm_tell(&channel->decoder), 2 * 8192 % 22050);
    EXPECT_NE(ov_pcm_tell(&channel->decoder), before);
    EXPECT_EQ(SourceInt(voice, kxal::AL_SOURCE_STATE), kxal::AL_PLAYING);
}

TEST_F(StreamedVoices, SeekWhilePausedStaysPaused) {
    // Four seconds of sound, so that the seek target plus two blocks, 33075 + 16384 = 49459, stays
    // clear of the loop point.
    LoadMemoryOgg(Tone(88200));
    const int voice = Audio_PlaySimpleSound(0, 1, 1);
    StreamFrame();
    StreamFrame();
    Audio_PauseSound(voice);
    EXPECT_EQ(SourceInt(voice, kxal::AL_SOURCE_STATE), kxal::AL_PAUSED);
    Audio_SetTrackPosition(voice, 1.5f);
    // The round carries out the seek by decoding from the new position; it must refill the queue
    // without starting the source.
    StreamFrame();
    EXPECT_EQ(SourceInt(voice, kxal::AL_SOURCE_STATE), kxal::AL_PAUSED);
    kxal::SOggChannel* channel = Front().FindChannel(Voice(voice)->sourceIndex, -1);
    // 1.5 s in, then two blocks decoded.
    EXPECT_EQ(ov_pcm_tell(&channel->decoder), 33075 + 2 * 8192);
    EXPECT_TRUE(Audio_IsPaused(voice));
    Audio_ResumeSound(voice);
    // No round is needed here, because the source had already started before it was paused.
    EXPECT_EQ(SourceInt(voice, kxal::AL_SOURCE_STATE), kxal::AL_PLAYING);
}

TEST_F(StreamedVoices, APauseBeforeTheThreadStartsThePlayStartsItPaused) {
    LoadMemoryOgg(Tone(22050));
    const int voice = Audio_PlaySimpleSound(0, 1, 1);
    // The pause has to be remembered with the pending play, since the source is started later, by
    // the round in StreamFrame.
    Audio_PauseSound(voice); // the source has not started yet
    StreamFrame();
    EXPECT_EQ(SourceInt(voice, kxal::AL_SOURCE_STATE), kxal::AL_PAUSED);
    EXPECT_TRUE(Audio_IsPaused(voice));
    Audio_ResumeSound(voice);
    // This resume is checked after another frame, unlike the one in the seek test.
    StreamFrame();
    EXPECT_EQ(SourceInt(voice, kxal::AL_SOURCE_STATE), kxal::AL_PLAYING);
}

TEST_F(StreamedVoices, TrackPositionFollowsWhatHasPlayedAndWrapsWhenLooping) {
    LoadMemoryOgg(Tone(22050)); // 1 s
    const int voice = Audio_PlaySimpleSound(0, 1, 1);
    kxal::OggStreaming_PumpRounds();
    for (int f = 1; f <= 90; ++f) {
        StreamFrame();
        // Checks every quarter second. The 90 frames last 1.5 s, so the later checks come after
        // the wrap at frame 60.
        if (f % 15 != 0) continue;
        // f frames of 1/60 s have played; a looping voice wraps at 1 s.
        const float played = std::fmod(float(f) / 60.0f, 1.0f);
        const float position = Audio_GetTrackPos(voice);
        EXPECT_GE(position, 0.0f);
        EXPECT_LT(position, 1.0f);
        // Distance on the loop, so 0.9999 and 0 are neighbours.
        const float apart = std::fabs(position - played);
        // At frame 60 the expected value is 0 while the position may read 0.9999; the distance the
        // other way round is then 0.0001. The tolerance is a little more than one frame of 0.0167
        // s.
        EXPECT_LT(std::min(apart, 1.0f - apart), 0.02f) << "frame " << f << " position " << position;
    }
    Audio_StopSound(voice);
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(voice), 0.0f); // no longer found
}

TEST_F(StreamedVoices, OddVoiceCountsLeaveTheLastSlotsWithoutAChannel) {
    // Pins a departure: the message "COggAudio::PlaySound- voice" is the runner's own.
    LoadMemoryOgg(Tone(22050));
    Audio_SetChannelNum(5); // rounded up to 6 sources: channels for slots 0..3
    ASSERT_EQ(Audio_GetChannelNum(), 6);
    EXPECT_EQ(Front().channelTotal, 4);
    // These four plays loop and keep slots 0 to 3 busy, so the next one is given slot 4.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Audio_IsPlaying(Audio_PlaySimpleSound(0, 1, 1)));
    const size_t mark = LogMark();
    const int fifth = Audio_PlaySimpleSound(0, 1, 1);
    // The play is dropped and logged rather than moved to another slot, and its handle reports not
    // playing.
    EXPECT_FALSE(Audio_IsPlaying(fifth));
    EXPECT_EQ(LogSince(mark), "COggAudio::PlaySound- voice 4 has no streaming channel\n");
}

class Streams : public StreamedVoices {};

// Both files named both.ogg have the same content, so the resolved path is what shows which one
// was chosen.
TEST_F(Streams, LookedUpInTheSaveAreaFirstThenBesideTheGame) {
    const std::vector<uint8_t> ogg = Tone(4410);
    WriteBytes(game + "/both.ogg", ogg);
    WriteBytes(save + "/both.ogg", ogg);
    WriteBytes(game + "/game.ogg", ogg);
    const int both = Audio_CreateStream("both.ogg");
    const int gameOnly = Audio_CreateStream("game.ogg");
    // Handles count up from 300000 by slot, so the first two streams get 300000 and 300001.
    EXPECT_EQ(both, 300000);
    EXPECT_EQ(gameOnly, 300001);
    EXPECT_EQ(std::filesystem::path(Audio_GetSound(both)->resolvedPath), std::filesystem::path(save + "/both.ogg"));
    EXPECT_EQ(std::filesystem::path(Audio_GetSound(gameOnly)->resolvedPath),
              std::filesystem::path(game + "/game.ogg"));
    EXPECT_EQ(Audio_GetType(both), 1);
    const size_t mark = LogMark();
    EXPECT_EQ(Audio_CreateStream("nowhere.ogg"), -1);
    EXPECT_EQ(LogSince(mark), "audio_create_stream : could not file file 'nowhere.ogg'\n");
    EXPECT_NEAR(Audio_SoundLength(gameOnly), 0.2f, 1e-4);
}

TEST_F(Streams, DestroyingAPlayingStreamStopsItsVoicesAndFreesItLater) {
    WriteBytes(game + "/long.ogg", Tone(44100));
    const int stream = Audio_CreateStream("long.ogg");
    const int voice = Audio_PlaySimpleSound(stream, 1, 1);
    StreamFrame();
    ASSERT_TRUE(Audio_IsPlaying(voice));
    // Destroying only marks a stream that is in use: it can no longer be fetched as a sound, but
    // its slot stays taken while the channel may still read from it.
    EXPECT_EQ(Audio_DestroyStream(stream), 1);
    // Its slot still holds it: destroyed again, until it is freed.
    EXPECT_EQ(Audio_DestroyStream(stream), 1);
    // Returns -1 because 12 is not a stream handle.
    EXPECT_EQ(Audio_DestroyStream(12), -1);
    EXPECT_EQ(Audio_GetSound(stream), nullptr);
    EXPECT_TRUE(Audio_SoundExists(stream));
    EXPECT_FALSE(Audio_IsPlaying(voice));
    ASSERT_NE(kxal::Audio_State().streams[0], nullptr);
    // These frames let the channel stop and the engine release the voice, after which the slot is
    // emptied.
    for (int i = 0; i < 3; ++i)
        StreamFrame();
    EXPECT_EQ(kxal::Audio_State().streams[0], nullptr);
    EXPECT_EQ(Audio_DestroyStream(stream), -1);
    // The slot is taken again by the next stream.
    EXPECT_EQ(Audio_CreateStream("long.ogg"), stream);
}

TEST_F(Streams, SoundsStreamedFromTheirOwnFileFindItBesideTheGame) {
    databuilder::DataFileBuilder file;
    databuilder::SoundFields here, gone;
    here.name = "here";
    here.fileName = "here.ogg";
    here.kind = 100;
    gone.name = "gone";
    gone.fileName = "gone.ogg";
    gone.kind = 1;
    gone.audioIndex = 1;
    databuilder::AddSounds(file, {here, gone});
    // Both audio entries are empty, so the sound must come from the file beside the game.
    databuilder::AddAudio(file, {{{}, true}, {{}, true}});
    LoadSounds(file);
    // Written after the sounds are loaded, which shows that the file is looked for on use and not
    // while the data file is read.
    WriteBytes(game + "/here.ogg", Tone(4410));
    EXPECT_NEAR(Audio_SoundLength(0), 0.2f, 1e-4);
    EXPECT_EQ(Audio_GetSound(0)->sampleRate, 22050);
    EXPECT_EQ(Audio_GetType(0), 1);
    const int voice = Audio_PlaySimpleSound(0, 1, 1);
    StreamFrame();
    EXPECT_EQ(SourceInt(voice, kxal::AL_SOURCE_STATE), kxal::AL_PLAYING);

    size_t mark = LogMark();
    Audio_SoundLength(1);
    // Searching backwards from position 0 tests for a prefix; the path that follows depends on the
    // temporary folder.
    EXPECT_EQ(LogSince(mark).rfind("can't find file for gone.ogg at ", 0), 0u) << LogSince(mark);
    mark = LogMark();
    const int refused = Audio_PlaySimpleSound(1, 1, 0);
    EXPECT_FALSE(Audio_IsPlaying(refused));
    // The missing file is noticed in the play call itself, so the message is there without a
    // frame.
    EXPECT_EQ(LogSince(mark), "COggAudio::PlaySound- could not find audio file for sound gone.ogg\n");
}

TEST_F(Streams, AMissingStreamFileIsReportedByTheThread) {
    WriteBytes(game + "/gone.ogg", Tone(4410));
    const int stream = Audio_CreateStream("gone.ogg");
    // Removed after the stream was created, so the lookup has succeeded and the failure comes when
    // the round opens the file.
    std::filesystem::remove(game + "/gone.ogg");
    const int voice = Audio_PlaySimpleSound(stream, 1, 0);
    StreamFrame();
    // The first frame's round meets the error; the second gives the engine an update in which to
    // release the voice.
    StreamFrame();
    EXPECT_FALSE(Audio_IsPlaying(voice));
    EXPECT_NE(Log().find("): Could not open Ogg file "), std::string::npos);
}

} // namespace
} // namespace streamtest
