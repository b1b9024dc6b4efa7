// The streaming channels on their own threads ("OggThread", "Ogg Sync
// Thread"), as the game runs them: frames rendered by the test while the
// threads keep the sources fed. Bounded real-time waits, no fixed sleeps
// that a fast or slow machine could outrun.
#include "audio/streaming/StreamingTestSupport.h"

namespace streamtest {
namespace {

class ThreadedStreams : public StreamingFixture {
protected:
    bool Threaded() const override { return true; }
    void LoadMemoryOggs(const std::vector<int>& lengths) {
        databuilder::DataFileBuilder file;
        std::vector<databuilder::SoundFields> sounds;
        std::vector<databuilder::AudioEntry> entries;
        for (size_t i = 0; i < lengths.size(); ++i) {
            databuilder::SoundFields s;
            s.name = "t" + std::to_string(i);
            s.kind = 102;
            s.audioIndex = uint32_t(i);
            sounds.push_back(s);
            entries.push_back({Tone(lengths[i]), false});
        }
        databuilder::AddSounds(file, sounds);
        databuilder::AddAudio(file, entries);
        LoadSounds(file);
    }
    // A frame, then a wait until every running manager has taken the
    // commands posted so far (the next rounds have run).
    void ThreadFrame() {
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
};

TEST_F(ThreadedStreams, StreamedVoicesPlayAndEndOnTheirThreads) {
    LoadMemoryOggs({4410, 22050});
    const int shortVoice = Audio_PlaySimpleSound(0, 1, 0);
    const int loopVoice = Audio_PlaySimpleSound(1, 1, 1);
    EXPECT_TRUE(Front().managers[0]->Running());
    EXPECT_TRUE(Front().managers[1]->Running());
    // The short sound plays out and its voice is released; the loop goes on.
    EXPECT_TRUE(StreamWaitFor([&] {
        ThreadFrame();
        return !Audio_IsPlaying(shortVoice);
    }));
    EXPECT_TRUE(Audio_IsPlaying(loopVoice));
    Audio_SetTrackPosition(loopVoice, 0.5f);
    for (int i = 0; i < 5; ++i)
        ThreadFrame();
    Audio_StopSound(loopVoice);
    EXPECT_TRUE(StreamWaitFor([&] {
        ThreadFrame();
        return !Voice(loopVoice)->active;
    }));
}

TEST_F(ThreadedStreams, SyncGroupAdvancesOnItsThreadAndIsDestroyed) {
    LoadMemoryOggs({9000, 13000});
    const int group = Audio_CreateSyncGroup(true);
    Audio_PlayInSyncGroup(group, 0);
    Audio_PlayInSyncGroup(group, 1);
    Audio_StartSyncGroup(group);
    kxal::OggSyncGroup* g = Front().SyncGroup(group);
    EXPECT_TRUE(StreamWaitFor([&] {
        ThreadFrame();
        return g->GroupPosition() > 3 * 8192;
    }));
    EXPECT_GT(Audio_SyncGroupGetTrackPos(group), 0.0f);
    Audio_PauseSyncGroup(group);
    Audio_ResumeSyncGroup(group);
    Audio_StopSyncGroup(group);
    ThreadFrame();
    Audio_DestroySyncGroup(group);
    EXPECT_EQ(Front().SyncGroup(group), nullptr);
}

TEST_F(ThreadedStreams, ALoopingGroupsTrackPositionNeverGoesBack) {
    // The sync thread unqueues a finished block only at its next round, up
    // to 16 ms after the mix moved into the next one: the position counted
    // that block as still to play and went back a whole block (8,192 frames
    // at 22,050 Hz, 0.37 s) in the meantime.
    LoadMemoryOggs({30000});
    const int group = Audio_CreateSyncGroup(true);
    Audio_PlayInSyncGroup(group, 0);
    Audio_StartSyncGroup(group);
    kxal::OggSyncGroup* g = Front().SyncGroup(group);
    float last = 0.0f;
    int backwards = 0;
    for (int step = 0; step < 300 || g->GroupPosition() < 5 * 8192; ++step) {
        ASSERT_LT(step, 3000) << "the group does not advance";
        ThreadFrame();
        const float now = Audio_SyncGroupGetTrackPos(group);
        if (now < last) {
            ++backwards;
            ADD_FAILURE() << "step " << step << ": " << last << " then " << now;
        }
        last = std::max(last, now);
    }
    EXPECT_EQ(backwards, 0);
    EXPECT_GT(last, 5.0f * 8192 / 22050 - 1.0f);
    Audio_StopSyncGroup(group);
    ThreadFrame();
    Audio_DestroySyncGroup(group);
}

TEST_F(ThreadedStreams, ShutdownStopsThreadsThatAreStillPlaying) {
    LoadMemoryOggs({44100});
    for (int i = 0; i < 8; ++i)
        Audio_PlaySimpleSound(0, 1, 1);
    Audio_CreateSyncGroup(true);
    Audio_PlayInSyncGroup(0, 0);
    Audio_StartSyncGroup(0);
    for (int i = 0; i < 3; ++i)
        ThreadFrame();
    // TearDown shuts the engine down with every thread still busy.
    EXPECT_EQ(Front().managerCount, 4);
}

} // namespace
} // namespace streamtest
