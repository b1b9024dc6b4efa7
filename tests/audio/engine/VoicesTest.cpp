// Voices: allocation and stealing, the three plays and what each gives the
// mixer, soft and immediate stops, pause, gain, fades, pitch, positions,
// masks and re-sizing the pool.
#include "audio/engine/EngineTestSupport.h"
#include "audio/mixer/ALu.h"

namespace enginetest {
namespace {

using namespace databuilder;
using kxal::Audio_State;
using kxal::CAudioVoice;

// Plays the three sounds loaded in SetUp and compares the voice record with the mixer source
// behind it and with the rendered samples. A play takes a slot in the voice pool and returns a
// rising voice id; stop, pause, pitch and gain accept that id or a sound id, and a sound id
// reaches its voices together. Frame advances the engine and renders 800 sample frames, while the
// fade tests move the clock by hand and call Audio_Tick. Stops are soft, spread over two frames,
// or immediate.
class Voices : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // 0: a long mono WAV, 1: a 0.1 s one, 2: a sound kept compressed.
        DataFileBuilder file;
        SoundFields longOne, shortOne, streamed;
        longOne.name = "hum";
        shortOne.name = "blip";
        shortOne.audioIndex = 1;
        streamed.name = "music";
        streamed.kind = 102;
        streamed.audioIndex = 2;
        AddSounds(file, {longOne, shortOne, streamed});
        // Four seconds, long enough that a jump to 1.5 s still lands inside the sound.
        AddAudio(file, {{FlatWav(48000 * 4), false},
                        {FlatWav(4800), false},
                        {MakeOgg(1, 22050, SineSamples(1, 22050, 2205, 441.0, 0.5)), false}});
        LoadSounds(file);
    }
};

TEST_F(Voices, ThePoolOf128StealsTheLowestPriorityBelowTheNewOne) {
    std::vector<int> ids;
    for (int i = 0; i < 128; ++i)
        ids.push_back(Audio_PlaySimpleSound(0, 1.0f, 1));
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE(Audio_IsPlaying(ids[size_t(i)])) << i;
    EXPECT_EQ(Audio_State().voices.size(), 128u);
    // An equal priority steals nothing: 1.0 against 1.0 gives -1.
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1.0f, 1), -1);
    // Raise one later voice's priority: the earliest of the lowest goes.
    Voice(ids[0])->priority = 1.5f;
    // Slot 0 now holds 1.5, so slot 1 is the first of the remaining 1.0s and gives way to 2.0.
    const int newcomer = Audio_PlaySimpleSound(0, 2.0f, 1);
    ASSERT_GT(newcomer, ids.back());
    EXPECT_FALSE(Audio_IsPlaying(ids[1]));
    EXPECT_TRUE(Audio_IsPlaying(ids[0]));
    EXPECT_TRUE(Audio_IsPlaying(newcomer));
    EXPECT_EQ(Voice(newcomer)->sourceIndex, 1);
    // A soft-stopped voice is the first to be stolen, whatever its slot.
    Audio_StopSound(ids[100]);
    // 0.5 would lose against the 1.0 of the playing voices; it wins because the soft stop dropped
    // that voice to -1e9.
    const int next = Audio_PlaySimpleSound(0, 0.5f, 1);
    ASSERT_NE(next, -1);
    EXPECT_EQ(Voice(next)->sourceIndex, 100);
}

TEST_F(Voices, StreamingAndPlainVoicesStealOnlyAsAllowed) {
    // Four sources; slot voices are dressed by hand as each case needs.
    Audio_SetChannelNum(4);
    ASSERT_EQ(Audio_GetChannelNum(), 4);
    for (int i = 0; i < 4; ++i)
        Audio_PlaySimpleSound(0, 1.0f, 1);
    ASSERT_EQ(Audio_State().voices.size(), 4u);
    struct Case {
        const char* what;
        bool streamed[4];
        bool finished[4];
        int newSound; // 0 plain, 2 streaming
        float priority;
        int expectedSlot; // -1: no voice
    };
    // Every slot is dressed with priority 1.0, so 2.0 can win a steal and 0.5 can get just a slot
    // that needs none. An empty list leaves all four finished flags false.
    const Case cases[] = {
        {"plain over plain", {false, false, false, false}, {}, 0, 2.0f, 0},
        {"plain never takes a streamed voice", {true, true, true, true}, {}, 0, 2.0f, -1},
        {"plain skips streamed slots", {true, true, false, true}, {}, 0, 2.0f, 2},
        {"streaming over plain", {false, false, false, false}, {}, 2, 2.0f, 0},
        {"streaming over streamed", {true, true, true, true}, {}, 2, 2.0f, 0},
        {"streaming takes a finished streamed voice without a steal",
         {true, true, true, true},
         {false, false, true, false},
         2,
         0.5f,
         2},
        {"a finished streamed voice is not for a plain sound", {true, true, true, true}, {false, false, true, false},
         0, 0.5f, -1},
    };
    for (const Case& c : cases) {
        // The slots are set again for each case, so no steal carries over into the next one.
        for (int i = 0; i < 4; ++i) {
            CAudioVoice* v = Audio_State().voices[size_t(i)].get();
            v->active = true;
            v->stopCountdown = 0;
            v->priority = 1.0f;
            v->streamed = c.streamed[i];
            v->finished = c.finished[i];
            v->soundId = 0;
        }
        CAudioVoice* got = Audio_AllocVoice(c.newSound, c.priority);
        if (c.expectedSlot < 0)
            EXPECT_EQ(got, nullptr) << c.what;
        else
            EXPECT_EQ(got, Audio_State().voices[size_t(c.expectedSlot)].get()) << c.what;
    }
    // The voices play the plain sound 0, so the flags set by hand come off again before the
    // clean-up.
    for (auto& v : Audio_State().voices)
        v->streamed = false;
}

TEST_F(Voices, ASoftStopSilencesAtOnceAndStopsTwoFramesLater) {
    const int id = Audio_PlaySimpleSound(0, 1.0f, 1);
    Frame();
    EXPECT_EQ(SourceGain(id), 1.0f);
    Audio_StopSound(id);
    EXPECT_EQ(SourceGain(id), 0.0f);
    EXPECT_FALSE(Audio_IsPlaying(id));
    EXPECT_EQ(Voice(id)->priority, -1e9f);
    // A second stop changes nothing.
    Audio_StopSound(id);
    // The count stays at 1, so repeated stops neither restart nor hurry the end.
    EXPECT_EQ(Voice(id)->stopCountdown, 1);
    // The countdown runs 1 at the stop, 2 after the first frame, and the second frame stops the
    // source. Until then the source keeps playing at gain 0.
    Frame();
    EXPECT_EQ(Voice(id)->stopCountdown, 2);
    EXPECT_EQ(SourceInt(id, kxal::AL_SOURCE_STATE), kxal::AL_PLAYING);
    const std::vector<int16_t> silent = Frame();
    EXPECT_FALSE(Voice(id)->active);
    EXPECT_EQ(SourceInt(id, kxal::AL_SOURCE_STATE), kxal::AL_STOPPED);
    for (int16_t s : silent)
        ASSERT_EQ(s, 0);
}

// The hum's 1000 from a plain play: at the listener, both speakers get the
// ambient 1/sqrt(2) of it.
constexpr int16_t kVoicesCentredHum = 707;

// An immediate stop (a steal, the game's end) reads stopped at once; the
// mixer still fades the sound out over its next few milliseconds.
TEST_F(Voices, AVoiceStoppedAtOnceReadsStoppedAtOnceWhileItsSoundFadesOut) {
    const int id = Audio_PlaySimpleSound(0, 1.0f, 1);
    Frame();
    ASSERT_EQ(Frame().back(), kVoicesCentredHum);
    Audio_StopAll(true);
    EXPECT_FALSE(Audio_IsPlaying(id));
    EXPECT_FALSE(Voice(id)->active);
    EXPECT_EQ(SourceInt(id, kxal::AL_SOURCE_STATE), kxal::AL_STOPPED);
    // The fade length is asked of the mixer rather than written out, and 100 frames more show the
    // silence behind it.
    const int fade = kxal::ALu_FadeFrames(offline);
    const std::vector<int16_t> out = Render(fade + 100);
    // Index 2 * i is the left side of stereo frame i. One step below 707 is allowed, as the fade
    // may already begin here.
    EXPECT_GE(out[0], kVoicesCentredHum - 1);
    for (int i = 1; i < fade; ++i)
        ASSERT_LE(out[2 * i], out[2 * (i - 1)]) << i;
    EXPECT_LE(out[2 * (fade - 1)], 1);
    for (int i = fade; i < fade + 100; ++i)
        ASSERT_EQ(out[2 * i], 0) << i;
}

// A voice put part-way into its sound before it is first mixed (as a
// sequence's sound key does) fades in; a play from the start does not.
TEST_F(Voices, AVoiceStartedAtATrackPositionFadesInAndOneFromItsStartDoesNot) {
    const int fade = kxal::ALu_FadeFrames(offline);
    for (const float position : {0.0f, 1.5f}) {
        SCOPED_TRACE(position);
        const int id = Audio_PlaySimpleSound(0, 1.0f, 1);
        if (position > 0) Audio_SetTrackPosition(id, position);
        const std::vector<int16_t> out = Frame();
        if (position == 0) {
            for (size_t i = 0; i < out.size(); i += 2)
                ASSERT_EQ(out[i], kVoicesCentredHum) << i / 2;
        } else {
            EXPECT_LE(out[0], 1);
            for (int i = 1; i < fade; ++i)
                ASSERT_GE(out[2 * i], out[2 * (i - 1)]) << i;
            // The fade covers sample frames 0 to fade - 1, and index 2 * fade is the left side of
            // the first one at full level.
            for (size_t i = size_t(2 * fade); i < out.size(); i += 2)
                ASSERT_EQ(out[i], kVoicesCentredHum) << i / 2;
        }
        // One frame adds 800 / 48000, about 0.0167 s, so a start at 1.5 s reads about 1.5167; the
        // fade does not hold the position back.
        EXPECT_NEAR(Audio_GetTrackPos(id), position + 800 / 48000.0f, 1e-4);
        Audio_StopAll(true);
        // Lets the fade-out run to its end, or it would mix into the first samples of the next
        // round.
        Render(fade);
    }
}

TEST_F(Voices, IsPlayingFlipsWhenTheSoundEnds) {
    // 4800 samples at 48 kHz: 0.1 s, six frames of 800 samples.
    const int id = Audio_PlaySimpleSound(1, 1.0f, 0);
    int frames = 0;
    while (Audio_IsPlaying(id) && frames < 20) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(frames, 6);
    EXPECT_FALSE(Audio_IsPlaying(1));
    // The ended voice is found free by the next play.
    const int again = Audio_PlaySimpleSound(1, 1.0f, 0);
    EXPECT_EQ(Voice(again), Audio_State().voices[0].get());
}

TEST_F(Voices, WhatEachPlayHandsTheMixer) {
    // The model set here reaches the positional play as AL_LINEAR_DISTANCE_CLAMPED, while the
    // plain play keeps its own inverse clamped model and sits relative to the listener.
    Audio_SetFalloffModel(4);
    const int plain = Audio_PlaySimpleSound(0, 1.0f, 1);
    EXPECT_EQ(SourceInt(plain, kxal::AL_SOURCE_RELATIVE), 1);
    EXPECT_EQ(SourceFloat(plain, kxal::AL_MAX_DISTANCE), 100000.0f);
    EXPECT_EQ(SourceInt(plain, kxal::AL_LOOPING), 1);
    EXPECT_EQ(SourceInt(plain, kxal::AL_DISTANCE_MODEL), kxal::AL_INVERSE_DISTANCE_CLAMPED);
    const int at = Audio_PlaySoundAt(0, 10, 20, 30, 5, 500, 2, 0, 1.0f);
    EXPECT_EQ(SourceInt(at, kxal::AL_SOURCE_RELATIVE), 0);
    EXPECT_EQ(SourceFloat(at, kxal::AL_MAX_DISTANCE), 500.0f);
    EXPECT_EQ(SourceFloat(at, kxal::AL_REFERENCE_DISTANCE), 5.0f);
    EXPECT_EQ(SourceFloat(at, kxal::AL_ROLLOFF_FACTOR), 2.0f);
    EXPECT_EQ(SourceInt(at, kxal::AL_DISTANCE_MODEL), kxal::AL_LINEAR_DISTANCE_CLAMPED);
    EXPECT_EQ(SourceInt(at, kxal::AL_LOOPING), 0);
    float position[3] = {};
    kxal::MixerSource* source =
        kxal::ALC_FindSource(kxal::alcGetCurrentContext(), kxal::Audio_SourceOf(Voice(at)));
    ASSERT_NE(source, nullptr);
    std::memcpy(position, source->position, sizeof(position));
    EXPECT_EQ(position[0], 10.0f);
    EXPECT_EQ(position[2], 30.0f);
    // Looping: plain from 1, the others above 0.
    EXPECT_EQ(SourceInt(Audio_PlaySimpleSound(0, 1.0f, 2), kxal::AL_LOOPING), 1);
    EXPECT_EQ(SourceInt(Audio_PlaySoundAt(0, 0, 0, 0, 1, 1, 1, 1, 1.0f), kxal::AL_LOOPING), 1);
}

TEST_F(Voices, MissingSoundsAndDisabledAudioAnswerAsEachPlayDoes) {
    struct Case {
        const char* what;
        std::function<int()> play;
        int missing;
    };
    const Case cases[] = {
        {"plain", [] { return Audio_PlaySimpleSound(77, 1.0f, 0); }, 0},
        {"at", [] { return Audio_PlaySoundAt(77, 0, 0, 0, 1, 1, 1, 0, 1.0f); }, 0},
        {"on emitter", [] { return Audio_PlaySound(Audio_EmitterCreate(), 77, 0, 1.0f); }, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.play(), c.missing) << c.what;
        EXPECT_NE(Log().find("Error: no sound exists for soundid 77\n"), std::string::npos) << c.what;
    }
    // Disabled audio answers -1 where a missing sound answered 0, so callers can tell the two
    // apart.
    Audio_SetEnabled(false);
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1.0f, 0), -1);
    EXPECT_EQ(Audio_PlaySoundAt(0, 0, 0, 0, 1, 1, 1, 0, 1.0f), -1);
    EXPECT_EQ(Audio_PlaySound(0, 0, 0, 1.0f), -1);
    Audio_SetEnabled(true);
}

TEST_F(Voices, PauseAndResumeByVoiceAndBySound) {
    const int a = Audio_PlaySimpleSound(0, 1.0f, 1);
    const int b = Audio_PlaySimpleSound(0, 1.0f, 1);
    Audio_PauseSound(a);
    EXPECT_TRUE(Audio_IsPaused(a));
    EXPECT_FALSE(Audio_IsPaused(b));
    // Asked by sound id, one paused voice is enough for true, though b still plays.
    EXPECT_TRUE(Audio_IsPaused(0));
    EXPECT_TRUE(Audio_IsPlaying(a)); // paused still counts as playing
    Audio_PauseSound(0);
    EXPECT_TRUE(Audio_IsPaused(b));
    Audio_ResumeAll();
    EXPECT_FALSE(Audio_IsPaused(0));
    EXPECT_EQ(SourceInt(a, kxal::AL_SOURCE_STATE), kxal::AL_PLAYING);
}

TEST_F(Voices, PitchIsClampedTo0_0039And256) {
    const int id = Audio_PlaySimpleSound(0, 1.0f, 1);
    const struct {
        float given, kept;
    } cases[] = {{0.0f, 0.0039f}, {-3.0f, 0.0039f}, {1000.0f, 256.0f}, {1.5f, 1.5f}, {256.0f, 256.0f}};
    for (const auto& c : cases) {
        // The source takes the pitch set last, not a product: in the third round the voice still
        // holds 0.0039 from before, yet the sound's 256 arrives whole.
        Audio_SoundPitch(0, c.given);
        EXPECT_EQ(Audio_SoundGetPitch(0), c.kept) << c.given;
        EXPECT_EQ(SourceFloat(id, kxal::AL_PITCH), c.kept) << c.given;
        Audio_SoundPitch(id, c.given);
        EXPECT_EQ(Audio_SoundGetPitch(id), c.kept) << c.given;
    }
}

TEST_F(Voices, GainAtOnceAndFadedOverTime) {
    const int id = Audio_PlaySimpleSound(0, 1.0f, 1);
    Audio_SoundGain(0, 0.5f, 0);
    EXPECT_EQ(SourceGain(id), 0.5f);
    Audio_SoundGain(id, 0.5f, 0);
    // Sound and voice gain multiply: 0.5 * 0.5 = 0.25.
    EXPECT_EQ(SourceGain(id), 0.25f);
    // A sound fade from 0.5 to 1.0 over 1000 ms, in ticks.
    Audio_SoundGain(0, 1.0f, 1000);
    // The clock counts microseconds, so this is half of 1000 ms: 0.5 + (1.0 - 0.5) * 0.5 = 0.75,
    // times the voice's own 0.5 at the source.
    clock.now += 500000;
    Audio_Tick();
    EXPECT_FLOAT_EQ(Audio_SoundGetGain(0), 0.75f);
    EXPECT_FLOAT_EQ(SourceGain(id), 0.75f * 0.5f);
    clock.now += 500000;
    Audio_Tick(); // at the end time itself: the ratio is 1
    EXPECT_FLOAT_EQ(Audio_SoundGetGain(0), 1.0f);
    // One microsecond past the end the fade is over, and an end time of 0 marks that none is
    // running.
    clock.now += 1;
    Audio_Tick();
    EXPECT_EQ(Audio_SoundGetGain(0), 1.0f);
    EXPECT_EQ(Audio_GetSound(0)->fadeEndTime, 0u);
    // A negative gain is 0.
    Audio_SoundGain(id, -2.0f, 0);
    EXPECT_EQ(Audio_SoundGetGain(id), 0.0f);
}

TEST_F(Voices, AVoiceFadesOnItsOwnAndAZeroTimeFadeAppliesAtOnce) {
    const int a = Audio_PlaySimpleSound(0, 1.0f, 1);
    const int b = Audio_PlaySimpleSound(0, 1.0f, 1);
    Audio_SoundGain(a, 0.0f, 200);
    EXPECT_EQ(Audio_SoundGetGain(a), 1.0f); // nothing moves before a tick
    // 50 of 200 ms is a quarter of the way from 1 to 0, which leaves 0.75. Voice b plays the same
    // sound and keeps its gain.
    clock.now += 50000;
    Audio_Tick();
    EXPECT_FLOAT_EQ(Audio_SoundGetGain(a), 0.75f);
    EXPECT_FLOAT_EQ(SourceGain(a), 0.75f);
    EXPECT_EQ(SourceGain(b), 1.0f);
    // A new gain without a time ends the fade there and then.
    Audio_SoundGain(a, 0.4f, 0);
    EXPECT_EQ(Voice(a)->fadeEndTime, 0u);
    EXPECT_FLOAT_EQ(SourceGain(a), 0.4f);
    clock.now += 500000;
    Audio_Tick();
    EXPECT_FLOAT_EQ(Audio_SoundGetGain(a), 0.4f);
    // Stopping a sound by its id soft-stops every voice of it once.
    Audio_StopSound(0);
    EXPECT_EQ(Voice(a)->stopCountdown, 1);
    EXPECT_EQ(Voice(b)->stopCountdown, 1);
    Audio_StopAll(true);
    EXPECT_FALSE(Voice(a)->active);
    EXPECT_FALSE(Voice(b)->active);
}

TEST_F(Voices, TrackPositionOnlyWithinTheSound) {
    Audio_SetTrackPosition(1, 0.05f);
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(1), 0.05f);
    Audio_SetTrackPosition(1, 0.1f); // the length itself is past the end
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(1), 0.05f);
    // A refused position leaves the old one in place and is not clamped to the end.
    Audio_SetTrackPosition(1, 5.0f);
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(1), 0.05f);
    const int id = Audio_PlaySimpleSound(1, 1.0f, 0);
    // The position kept on the sound is where a new voice starts: 0.05 s * 48000 = 2400.
    EXPECT_EQ(Source(id)->playFrames, 2400u);
    const size_t mark = LogMark();
    Audio_SetTrackPosition(200000, 1.0f);
    EXPECT_EQ(LogSince(mark), "Error: audio_sound_set_track_position not supported on sound queues.\n");
}

TEST_F(Voices, ChannelCountsRoundUpByTheirRemainder) {
    // The remainder by 4 is added to the count: 3 + 3 = 6, 5 + 1 = 6, 6 + 2 = 8. For 1 that gives
    // 2, and the least made is 4.
    const struct {
        int asked, made;
    } cases[] = {{3, 6}, {2, 4}, {1, 4}, {5, 6}, {6, 8}, {8, 8}, {128, 128}};
    for (const auto& c : cases) {
        Audio_SetChannelNum(c.asked);
        EXPECT_EQ(Audio_GetChannelNum(), c.made) << c.asked;
        EXPECT_EQ(Audio_State().voiceLimit, c.made) << c.asked;
    }
    const size_t mark = LogMark();
    // The loop ended on 128, so asking for it again changes nothing and logs nothing. The line for
    // 3 names the count made, 6.
    Audio_SetChannelNum(128);
    EXPECT_EQ(LogSince(mark), "");
    Audio_SetChannelNum(3);
    EXPECT_EQ(LogSince(mark), "Audio setting channel count to 6\n");
}

TEST_F(Voices, ResizingThePoolStopsEveryVoice) {
    const int id = Audio_PlaySimpleSound(0, 1.0f, 1);
    const int emitter = Audio_EmitterCreate();
    const int onEmitter = Audio_PlaySound(emitter, 0, 1, 1.0f);
    ASSERT_TRUE(Audio_IsPlaying(onEmitter));
    Audio_SetChannelNum(16);
    EXPECT_FALSE(Audio_IsPlaying(id));
    EXPECT_FALSE(Audio_IsPlaying(onEmitter));
    EXPECT_TRUE(Audio_State().voices.empty());
    // The pool owned the voices, so the emitter's pointers must be nulled with it or they would
    // dangle.
    for (kxal::CAudioVoice* v : Audio_State().emitters[size_t(emitter)]->voices)
        EXPECT_EQ(v, nullptr);
    // Ids go on rising across the new pool, so an old id does not name a new voice.
    EXPECT_GT(Audio_PlaySound(emitter, 0, 1, 1.0f), onEmitter);
}

TEST_F(Voices, VoiceIdsRiseAndWrapBackIntoTheirSpace) {
    const int a = Audio_PlaySimpleSound(0, 1.0f, 0);
    const int b = Audio_PlaySimpleSound(0, 1.0f, 0);
    EXPECT_EQ(a, kAudioVoiceBase + 1);
    EXPECT_EQ(b, a + 1);
    // INT32_MAX is still given out. The next id starts again at the base plus one, as a plain
    // increment would overflow.
    Audio_State().nextVoiceId = INT32_MAX;
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1.0f, 0), INT32_MAX);
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1.0f, 0), kAudioVoiceBase + 1);
}

TEST_F(Voices, ListenerMasksGoToNewVoicesAndToTheSource) {
    // The listener's mask is what a new voice starts with; changing the voice's own mask later
    // writes it through to the source.
    Audio_SetListenerMask(6);
    const int id = Audio_PlaySimpleSound(0, 1.0f, 1);
    EXPECT_EQ(Audio_SoundGetListenerMask(id), 6);
    Audio_SoundSetListenerMask(id, 3);
    EXPECT_EQ(Audio_SoundGetListenerMask(id), 3);
    kxal::MixerSource* source =
        kxal::ALC_FindSource(kxal::alcGetCurrentContext(), kxal::Audio_SourceOf(Voice(id)));
    EXPECT_EQ(source->listenerMask, 3u);
    // Id 123 names no sound or voice, and the answer is then 1.
    EXPECT_EQ(Audio_SoundGetListenerMask(123), 1);
}

TEST_F(Voices, NoAudioMakesEveryOperationNeutral) {
    Audio_Shutdown();
    Audio_SetNoAudio(true);
    Audio_Init();
    EXPECT_EQ(Audio_System(), 0);
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1.0f, 0), -1);
    EXPECT_FALSE(Audio_SoundExists(0));
    EXPECT_EQ(Audio_GetType(0), -1);
    EXPECT_EQ(Audio_EmitterCreate(), -1);
    EXPECT_EQ(kxal::alcGetCurrentContext(), nullptr);
    // A tick must bear having no mixer context.
    Audio_Tick();
    // Cleared so that later tests start with audio.
    Audio_SetNoAudio(false);
}

} // namespace
} // namespace enginetest
