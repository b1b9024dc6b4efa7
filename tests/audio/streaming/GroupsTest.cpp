// Audio groups: group 0 in the data file, other groups loaded from their
// own files on a thread, completed by the frame update with event 72, and
// unloaded once none of their sounds plays.
#include "audio/streaming/StreamingTestSupport.h"

namespace streamtest {
namespace {

using namespace databuilder;

// Exercises the life of an audio group from load to unload, using a game whose four sounds are
// split between the data file and one group file. A load goes through three stages:
// AudioGroup_LoadGroup checks the file and starts a thread, FinishLoad waits for that thread, and
// the next Frame marks the group loaded and posts the event. Unloading is spread over frames too,
// since voices may still use the data. The tests read the engine's group state directly to see the
// steps between.
class AudioGroups : public StreamingFixture {
protected:
    // Sounds 0 and 1 in group 0 (in the data file), sounds 2 and 3 in
    // group 1 (in audiogroup1.dat): flat WAVs of distinct values.
    void LoadGroupedGame(bool writeGroupFile = true) {
        DataFileBuilder file;
        std::vector<SoundFields> sounds;
        for (int i = 0; i < 4; ++i) {
            SoundFields s;
            s.name = "snd" + std::to_string(i);
            s.fileName = s.name + ".wav";
            s.group = i < 2 ? 0 : 1;
            // The audio index counts within the sound's own group: sound 2 is entry 0 of group 1
            // and sound 3 is entry 1.
            s.audioIndex = uint32_t(i % 2);
            sounds.push_back(s);
        }
        AddSounds(file, sounds);
        AddAudioGroups(file, {"audiogroup_default", "music"});
        // Just group 0's two WAVs go into the data file; the values 1000 to 4000 tell the four
        // sounds apart.
        AddAudio(file, {{FlatWav(4800, 1000), false}, {FlatWav(4800, 2000), false}});
        LoadSounds(file);
        // Passing false leaves the group file out, for tests that need it absent or write their
        // own bytes.
        if (writeGroupFile) {
            ASSERT_TRUE(WriteAudioGroupFile(game, 1, {{FlatWav(48000, 3000), false}, {FlatWav(4800, 4000), false}}));
        }
    }
    // Waits for the load thread, then runs the frame that completes the load.
    void FinishLoad(int g) {
        // Checks that a loader exists first, since without one the wait below could succeed at
        // once and prove nothing.
        ASSERT_TRUE(kxal::Audio_State().groups[size_t(g)].loader);
        // The end of the thread does not complete the load. Callers run Frame() themselves
        // afterwards, which lets them look at the state in between.
        ASSERT_TRUE(StreamWaitFor([&] { return !kxal::AudioGroup_LoadThreadRunning(g); }));
    }
    // Counts over the whole pending list, which keeps events of earlier loads, so a second load in
    // the same test gives 2.
    static int Count72(const std::vector<StreamEvent>& events) {
        int n = 0;
        for (const StreamEvent& e : events)
            if (e.subtype == 72) ++n;
        return n;
    }
};

TEST_F(AudioGroups, GroupZeroIsAlwaysLoadedAndCannotBeLoaded) {
    LoadGroupedGame();
    EXPECT_TRUE(kxal::AudioGroup_IsLoaded(0));
    EXPECT_EQ(AudioGroup_GetProgress(0), 100);
    EXPECT_FALSE(AudioGroup_LoadGroup(0));
    EXPECT_FALSE(AudioGroup_Unload(0));
    EXPECT_STREQ(AudioGroup_GetName(1), "music");
    // Indices beyond the group table answer with a placeholder name and a progress of 0 rather
    // than failing.
    EXPECT_STREQ(AudioGroup_GetName(2), "<undefined>");
    EXPECT_EQ(AudioGroup_GetProgress(5), 0);
    // The group knows its sounds as soon as the data file is read, before its own file is loaded.
    EXPECT_EQ(kxal::Audio_State().groups[1].soundCount, 2);
    ASSERT_EQ(kxal::Audio_State().groups[1].sounds.size(), 2u);
    EXPECT_EQ(kxal::Audio_State().groups[1].sounds[0], Audio_GetSound(2));
}

TEST_F(AudioGroups, LoadRunsOnItsThreadAndTheNextFramePostsTheEvent) {
    LoadGroupedGame();
    // Playing from an unloaded group is refused with -1 and a log line, and takes no voice.
    EXPECT_EQ(Audio_PlaySimpleSound(2, 1, 0), -1);
    EXPECT_NE(Log().find("snd2: Audio Group 1 is not loaded\n"), std::string::npos);
    ASSERT_TRUE(AudioGroup_LoadGroup(1));
    EXPECT_NE(Log().find("Audio group 1 -> Loading...\n"), std::string::npos);
    EXPECT_FALSE(AudioGroup_LoadGroup(1)); // already loading
    EXPECT_FALSE(kxal::AudioGroup_IsLoaded(1));
    FinishLoad(1);
    // Progress already reads 100 here although the event is still missing: the thread is done, but
    // the frame that completes the load has not run.
    EXPECT_EQ(AudioGroup_GetProgress(1), 100);
    EXPECT_EQ(Count72(AsyncEvents()), 0);
    Frame();
    EXPECT_TRUE(kxal::AudioGroup_IsLoaded(1));
    EXPECT_NE(Log().find("Audio group 1 -> Loaded\n"), std::string::npos);
    const std::vector<StreamEvent> events = AsyncEvents();
    ASSERT_EQ(Count72(events), 1);
    EXPECT_EQ(events.back().texts.at("type"), "audiogroup_load");
    EXPECT_EQ(events.back().reals.at("group_id"), 1.0);
    // The group's sounds now play from the group file.
    const int voice = Audio_PlaySimpleSound(3, 1, 0);
    EXPECT_TRUE(Audio_IsPlaying(voice));
    const std::vector<int16_t> mixed = Frame();
    // A flat WAV has no zero crossings, so a single nonzero sample shows that the sound is heard.
    EXPECT_NE(mixed[400], 0);
}

TEST_F(AudioGroups, DamagedOrMissingFilesLeaveTheGroupUnloaded) {
    LoadGroupedGame(false);
    // A missing file is refused at once and has its own message, different from the format error
    // of the cases below.
    EXPECT_FALSE(AudioGroup_LoadGroup(1));
    EXPECT_NE(Log().find("Failed to load audiogroup1.dat\n"), std::string::npos);
    // Each case damages one thing in a copy of this valid file. The offsets used are the chunk tag
    // at 8, the chunk size at 12, the entry count at 16 and the first entry's offset at 20.
    std::vector<uint8_t> good = MakeAudioGroupFile({{FlatWav(480), false}, {FlatWav(480), false}});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    std::vector<uint8_t> magic = good;
    std::memcpy(magic.data() + 8, "AUDX", 4);
    cases.push_back({"magic", magic});
    std::vector<uint8_t> zero = good;
    std::memset(zero.data() + 12, 0, 4);
    cases.push_back({"zero chunk size", zero});
    std::vector<uint8_t> entry = good;
    entry[20] = 0xF0; // the first entry's offset points far outside
    entry[21] = 0xFF;
    cases.push_back({"entry outside", entry});
    // Fourteen bytes end in the middle of the chunk size, which takes bytes 12 to 15.
    cases.push_back({"cut short", std::vector<uint8_t>(good.begin(), good.begin() + 14)});
    std::vector<uint8_t> count = good;
    count[16] = 0xFF; // far more entries than fit
    count[17] = 0xFF;
    cases.push_back({"count", count});
    for (const Case& c : cases) {
        WriteBytes(game + "/audiogroup1.dat", c.bytes);
        // The mark limits the comparison to this case's output; the message is the same for each
        // case, so searching the whole log would match an earlier one.
        const size_t mark = LogMark();
        EXPECT_FALSE(AudioGroup_LoadGroup(1)) << c.what;
        EXPECT_EQ(LogSince(mark), "Format error loading audiogroup1.dat\n") << c.what;
        // The state must fall back to unloaded, or the next case would be refused as already
        // loading before its file was looked at.
        EXPECT_EQ(kxal::Audio_State().groups[1].state, kxal::kGroupUnloaded) << c.what;
        EXPECT_EQ(Audio_GetSound(2)->data, nullptr) << c.what;
    }
    Frame();
    // A refused load posts no event, even after a frame has run.
    EXPECT_EQ(Count72(AsyncEvents()), 0);
}

TEST_F(AudioGroups, GroupGainFadesOnlyItsOwnSounds) {
    LoadGroupedGame();
    // The fade starts at once on the sounds of group 1, visible as a nonzero end time, while group
    // 0 keeps 0.
    AudioGroup_SetGain(1, 0.25f, 100);
    EXPECT_NE(Audio_GetSound(2)->fadeEndTime, 0u);
    EXPECT_NE(Audio_GetSound(3)->fadeEndTime, 0u);
    EXPECT_EQ(Audio_GetSound(0)->fadeEndTime, 0u);
    // Eight frames of 1/60 s are about 133 ms, past the end of the 100 ms fade.
    for (int i = 0; i < 8; ++i)
        Frame();
    EXPECT_FLOAT_EQ(Audio_GetSound(2)->gain, 0.25f);
    EXPECT_FLOAT_EQ(Audio_GetSound(3)->gain, 0.25f);
    EXPECT_FLOAT_EQ(Audio_GetSound(0)->gain, 1.0f);
    EXPECT_FLOAT_EQ(Audio_GetSound(1)->gain, 1.0f);
    // A time of 0 sets the gain immediately, so no frame is needed before the checks.
    AudioGroup_SetGain(0, 0.5f, 0);
    EXPECT_FLOAT_EQ(Audio_GetSound(0)->gain, 0.5f);
    EXPECT_FLOAT_EQ(Audio_GetSound(2)->gain, 0.25f);
}

TEST_F(AudioGroups, UnloadWaitsForItsVoicesAndThenFreesTheFile) {
    LoadGroupedGame();
    ASSERT_TRUE(AudioGroup_LoadGroup(1));
    FinishLoad(1);
    Frame();
    const int voice = Audio_PlaySimpleSound(2, 1, 1);
    // A looping voice of group 0 runs alongside to show that the unload stops the voices of its
    // own group alone.
    const int other = Audio_PlaySimpleSound(0, 1, 1);
    ASSERT_TRUE(Audio_IsPlaying(voice));
    ASSERT_TRUE(AudioGroup_Unload(1));
    // A second unload is refused while the first is still pending.
    EXPECT_FALSE(AudioGroup_Unload(1));
    EXPECT_FALSE(AudioGroup_LoadGroup(1)); // refused while unloading
    EXPECT_FALSE(Audio_IsPlaying(voice));  // soft-stopped
    EXPECT_TRUE(Audio_IsPlaying(other));
    int frames = 0;
    // The limit of 10 frames turns an unload that never finishes into a failed check instead of a
    // hang.
    while (kxal::Audio_State().groups[1].state != kxal::kGroupUnloaded && frames < 10) {
        Frame();
        ++frames;
    }
    // The file must outlive the voices that read from it, so the unload may not finish within the
    // first frame.
    EXPECT_GE(frames, 2);
    EXPECT_EQ(kxal::Audio_State().groups[1].state, kxal::kGroupUnloaded);
    EXPECT_EQ(kxal::Audio_State().groups[1].file, nullptr);
    // The sounds forget the freed file; their queries answer as without data.
    EXPECT_EQ(Audio_GetSound(2)->data, nullptr);
    EXPECT_EQ(Audio_GetSound(2)->mixerBuffer, -1);
    EXPECT_LE(Audio_SoundLength(3), 0.0f);
    EXPECT_TRUE(Audio_IsPlaying(other));
    // Loaded again: a second event.
    ASSERT_TRUE(AudioGroup_LoadGroup(1));
    FinishLoad(1);
    Frame();
    // The event of the first load is still in the list, hence 2.
    EXPECT_EQ(Count72(AsyncEvents()), 2);
    EXPECT_TRUE(kxal::AudioGroup_IsLoaded(1));
}

} // namespace
} // namespace streamtest
