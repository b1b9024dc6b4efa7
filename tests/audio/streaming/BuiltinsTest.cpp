// The audio built-ins: the pinned table, "-noaudio", the start-up event,
// the display switches and a game driving 13 sounds through the built-ins
// for 120 frames.
#include "audio/streaming/StreamingTestSupport.h"

#include "audio/builtins/AudioBuiltins.h"
#include "core/code/BuiltinRegistry.h"
#include "data/misc/MiscServices.h"

namespace streamtest {
namespace {

using namespace databuilder;

// The registered names and argument counts, in order, as the script
// interface publishes them.
const char* const kBuiltinsExpected[] = {
    "MCI_command 1", "audio_listener_position 3", "audio_listener_velocity 3", "audio_listener_orientation 6",
    "audio_emitter_position 4", "audio_emitter_velocity 4", "audio_system 0", "audio_emitter_create 0",
    "audio_emitter_free 1", "audio_play_sound 3", "audio_play_sound_on 4", "audio_play_sound_at 9",
    "audio_falloff_set_model 1", "audio_stop_sound 1", "audio_pause_sound 1", "audio_resume_sound 1",
    "audio_pause_all 0", "audio_resume_all 0", "audio_is_playing 1", "audio_is_paused 1", "audio_exists 1",
    "audio_system_is_available 0", "audio_sound_is_playable 1", "audio_master_gain 1", "audio_emitter_exists 1",
    "audio_get_type 1", "audio_emitter_gain 2", "audio_emitter_pitch 2", "audio_emitter_falloff 4",
    "audio_channel_num 1", "audio_play_music 2", "audio_stop_music 0", "audio_pause_music 0",
    "audio_resume_music 0", "audio_music_is_playing 0", "audio_music_gain 2", "audio_sound_gain 3",
    "audio_sound_pitch 2", "audio_stop_all 0", "audio_sound_length 1", "audio_emitter_get_gain 1",
    "audio_emitter_get_pitch 1", "audio_emitter_get_x 1", "audio_emitter_get_y 1", "audio_emitter_get_z 1",
    "audio_emitter_get_vx 1", "audio_emitter_get_vy 1", "audio_emitter_get_vz 1", "audio_listener_set_position 4",
    "audio_listener_set_velocity 4", "audio_listener_set_orientation 7", "audio_listener_get_data 1",
    "audio_set_master_gain 2", "audio_get_master_gain 1", "audio_sound_get_gain 1", "audio_sound_get_pitch 1",
    "audio_get_name 1", "audio_sound_set_track_position 2", "audio_sound_get_track_position 1",
    "audio_group_load 1", "audio_group_unload 1", "audio_group_is_loaded 1", "audio_group_load_progress 1",
    "audio_group_name 1", "audio_group_stop_all 1", "audio_group_set_gain 3", "audio_create_buffer_sound 6",
    "audio_free_buffer_sound 1", "audio_create_play_queue 3", "audio_free_play_queue 1", "audio_queue_sound 4",
    "audio_start_recording 1", "audio_stop_recording 1", "audio_get_recorder_count 0",
    "audio_get_recorder_info 1", "audio_sound_get_listener_mask 1", "audio_sound_set_listener_mask 2",
    "audio_emitter_get_listener_mask 1", "audio_emitter_set_listener_mask 2", "audio_get_listener_mask 0",
    "audio_set_listener_mask 1", "audio_get_listener_info 1", "audio_get_listener_count 0",
    "audio_create_sync_group 1", "audio_destroy_sync_group 1", "audio_play_in_sync_group 4",
    "audio_start_sync_group 1", "audio_pause_sync_group 1", "audio_resume_sync_group 1",
    "audio_stop_sync_group 1", "audio_sync_group_get_track_pos 1", "audio_sync_group_debug 1",
    "audio_sync_group_is_playing 1", "audio_create_stream 1", "audio_destroy_stream 1", "audio_debug 1",
};

class AudioBuiltinCalls : public StreamingFixture {
protected:
    void SetUp() override {
        StreamingFixture::SetUp();
        if (!Code_Function_Find("audio_debug", &m_probe)) Audio_RegisterFunctions();
    }
    // Calls a registered built-in by name as compiled code does.
    RValue Call(const char* name, std::vector<RValue> args, RValue result = RValue{}) {
        int index = -1;
        EXPECT_TRUE(Code_Function_Find(name, &index)) << name;
        BuiltinFunction* entry = Builtin_Get(index);
        if (!entry) return result;
        entry->function(&result, nullptr, nullptr, int(args.size()), args.data());
        return result;
    }
    static RValue Real(double v) {
        RValue r;
        RValue_MakeReal(&r, v);
        return r;
    }

private:
    int m_probe = -1;
};

TEST(AudioBuiltinTable, NamesCountsAndOrderArePinned) {
    const int before = Builtin_Count();
    Audio_RegisterFunctions();
    ASSERT_EQ(Builtin_Count() - before, int(std::size(kBuiltinsExpected)));
    ASSERT_EQ(std::size(kBuiltinsExpected), 96u);
    for (int i = 0; i < 96; ++i) {
        const char* name = nullptr;
        int count = -1;
        Code_Function_GetArguments(before + i, &name, nullptr, &count);
        EXPECT_EQ(std::string(name) + " " + std::to_string(count), kBuiltinsExpected[i]) << i;
    }
}

TEST_F(AudioBuiltinCalls, NoAudioLeavesResultsAsPassedExceptTheFourThatWorkWithout) {
    LoadWavs({FlatWav(4800)});
    Audio_SetNoAudio(true);
    const RValue played = Call("audio_play_sound", {Real(0), Real(1), Real(0)}, Real(77));
    EXPECT_EQ(played.real, 77.0);
    EXPECT_EQ(Call("audio_is_playing", {Real(0)}, Real(-5)).real, -5.0);
    EXPECT_EQ(Call("audio_system_is_available", {}, Real(-5)).real, 1.0);
    EXPECT_EQ(Call("audio_sound_is_playable", {Real(0)}, Real(-5)).real, 0.0);
    EXPECT_EQ(Call("audio_stop_recording", {Real(3)}, Real(-5)).real, -1.0);
    RValue reply = Call("MCI_command", {Real(1)});
    EXPECT_EQ(reply.Kind(), RValueKind::String);
    EXPECT_STREQ(reply.str->Text(), "");
    reply.Free();
    Audio_PostSystemStatus();
    const std::vector<StreamEvent> events = AsyncEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].subtype, 75);
    EXPECT_EQ(events[0].texts.at("event_type"), "audio_system_status");
    EXPECT_EQ(events[0].texts.at("status"), "available");
    Audio_SetNoAudio(false);
}

TEST_F(AudioBuiltinCalls, DisplaySwitchesReplaceTheOverlayWord) {
    struct Case {
        const char* name;
        double argument;
        int before;
        int after;
    } cases[] = {
        {"audio_debug", 1, 1 | 2 | 8, 16}, {"audio_debug", 0, 16, 0},           {"audio_debug", 0.4, 3, 0},
        {"audio_sync_group_debug", 2, 3, 32}, {"audio_sync_group_debug", -1, 32, 0},
    };
    const int saved = Shell_DebugOverlayFlags();
    for (const Case& c : cases) {
        Shell_DebugOverlayFlags() = c.before;
        const RValue r = Call(c.name, {Real(c.argument)}, Real(9));
        EXPECT_EQ(Shell_DebugOverlayFlags(), c.after) << c.name << " " << c.argument;
        EXPECT_EQ(r.Kind(), RValueKind::Real);
        EXPECT_EQ(r.real, 9.0); // the value stays as passed
    }
    EXPECT_EQ(Front().debugSyncGroup, -1);
    Shell_DebugOverlayFlags() = saved;
}

TEST_F(AudioBuiltinCalls, MusicNamesOnlyLogAndAnswerNothing) {
    const size_t mark = LogMark();
    EXPECT_EQ(Call("audio_music_is_playing", {}, Real(4)).real, 0.0);
    EXPECT_EQ(Call("audio_play_music", {Real(1), Real(2)}, Real(4)).real, 4.0);
    EXPECT_EQ(LogSince(mark),
              "audio_music_is_playing :: deprecated function\naudio_play_music :: deprecated function\n");
}

// A game of 13 WAV sounds in group 0, each a flat stretch of its own value:
// every 8 frames one more starts; sound k is stopped at frame 8k + 40 and
// its gain halved at frame 8k + 20, all through the built-ins.
TEST_F(AudioBuiltinCalls, ThirteenSoundsOverOneHundredTwentyFrames) {
    std::vector<std::vector<uint8_t>> wavs;
    for (int k = 0; k < 13; ++k)
        wavs.push_back(FlatWav(48000 * 2, int16_t(100 * (k + 1))));
    LoadWavs(wavs);
    std::vector<int> voices(13, -1);
    std::vector<int> stopFrame(13, -1);
    for (int frame = 0; frame < 120; ++frame) {
        for (int k = 0; k < 13; ++k) {
            if (frame == 8 * k) voices[size_t(k)] = int(Call("audio_play_sound", {Real(k), Real(1), Real(0)}).real);
            if (frame == 8 * k + 20) Call("audio_sound_gain", {Real(voices[size_t(k)]), Real(0.5), Real(0)});
            if (frame == 8 * k + 40) {
                Call("audio_stop_sound", {Real(voices[size_t(k)])});
                stopFrame[size_t(k)] = frame;
            }
        }
        const std::vector<int16_t> mixed = Frame();
        // Expected: the sum of every sounding voice's value at its gain (the
        // first frame of a voice and of a change may ramp: look at the end).
        double expected = 0;
        for (int k = 0; k < 13; ++k) {
            if (voices[size_t(k)] < 0 || frame < 8 * k) continue;
            if (stopFrame[size_t(k)] >= 0) continue; // stopped: silent within the block
            const double gain = frame >= 8 * k + 20 ? 0.5 : 1.0;
            expected += 100.0 * (k + 1) * gain;
        }
        // A voice at the listener is panned to the centre: its value times
        // the centre gain on the device's one channel.
        expected *= 0.70710678;
        // A frame without a change in it or the frame before is flat at the
        // sum throughout; one with a change (its gain ramp) ends there.
        bool changed = false;
        for (int k = 0; k < 13; ++k)
            for (int at : {8 * k, 8 * k + 20, 8 * k + 40})
                changed = changed || frame == at || frame == at + 1;
        for (size_t i = changed ? mixed.size() - 2 : 0; i < mixed.size(); ++i)
            ASSERT_NEAR(mixed[i], expected, 1.0 + expected * 0.002) << "frame " << frame << " sample " << i;
        for (int k = 0; k < 13; ++k) {
            if (voices[size_t(k)] < 0) continue;
            const double playing = Call("audio_is_playing", {Real(voices[size_t(k)])}).real;
            const bool shouldPlay = frame >= 8 * k && stopFrame[size_t(k)] < 0;
            ASSERT_EQ(playing, shouldPlay ? 1.0 : 0.0) << "sound " << k << " frame " << frame;
        }
    }
}

// The same calls with "-noaudio": every result stays as the caller passed it.
TEST_F(AudioBuiltinCalls, WithoutAudioTheGameSeesItsOwnResults) {
    LoadWavs({FlatWav(4800, 500)});
    Audio_SetNoAudio(true);
    for (int frame = 0; frame < 10; ++frame) {
        EXPECT_EQ(Call("audio_play_sound", {Real(0), Real(1), Real(0)}, Real(-7)).real, -7.0);
        EXPECT_EQ(Call("audio_sound_gain", {Real(400001), Real(0.5), Real(0)}, Real(-7)).real, -7.0);
        EXPECT_EQ(Call("audio_is_playing", {Real(400001)}, Real(-7)).real, -7.0);
        EXPECT_EQ(Call("audio_stop_sound", {Real(400001)}, Real(-7)).real, -7.0);
    }
    EXPECT_TRUE(kxal::Audio_State().voices.empty() || !kxal::Audio_State().voices[0]->active);
    Audio_SetNoAudio(false);
}

} // namespace
} // namespace streamtest
