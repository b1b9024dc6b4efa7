// Sync groups: sounds decoded in lock-step, each at the group position
// modulo its own length, mixed onto the group's own source.
#include "audio/streaming/StreamingTestSupport.h"

namespace streamtest {
namespace {

using namespace databuilder;

// Each test loads its own sounds through LoadLoops and then drives a group through the Audio_
// calls. Front().SyncGroup gives the group object behind the number, so decoder positions can be
// read directly.
class SyncGroups : public StreamingFixture {
protected:
    // Sounds 0..2: Oggs in memory of the given frame counts; sound 3 a WAV.
    void LoadLoops(const std::vector<int>& lengths) {
        DataFileBuilder file;
        std::vector<SoundFields> sounds;
        std::vector<AudioEntry> entries;
        for (size_t i = 0; i < lengths.size(); ++i) {
            SoundFields s;
            s.name = "layer" + std::to_string(i);
            s.fileName = s.name + ".ogg";
            s.kind = 102;
            // The index points into entries, so a sound and its audio must be pushed in the same
            // order.
            s.audioIndex = uint32_t(i);
            sounds.push_back(s);
            entries.push_back({Tone(lengths[i], 220.0 * double(i + 1)), false});
        }
        SoundFields wav;
        wav.name = "click";
        // The WAV takes the entry after the last Ogg, so its sound id is the number of lengths
        // given: 3 after three loops, but 1 when a test loads a single loop.
        wav.audioIndex = uint32_t(lengths.size());
        sounds.push_back(wav);
        entries.push_back({FlatWav(480), false});
        AddSounds(file, sounds);
        AddAudio(file, entries);
        LoadSounds(file);
    }
};

TEST_F(SyncGroups, EachLoopFollowsTheGroupClockModuloItsLength) {
    const std::vector<int> lengths = {10000, 15000, 23000};
    LoadLoops(lengths);
    const int group = Audio_CreateSyncGroup(true);
    EXPECT_EQ(group, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Audio_PlayInSyncGroup(group, i), i);
    // Adding sounds does not start the clock; the group plays only once it is started.
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(group));
    Audio_StartSyncGroup(group);
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(group));
    kxal::OggSyncGroup* g = Front().SyncGroup(group);
    int checked = 0;
    for (int f = 0; f < 90; ++f) {
        StreamFrame();
        for (int c = 0; c < 3; ++c) {
            kxal::SOggChannel* channel = g->Channel(c);
            ASSERT_EQ(channel->syncLength.load(), lengths[size_t(c)]);
            // The decoder's own frame position is the evidence. After two blocks the group stands
            // at 16384, so the three decoders must stand at 6384, 1384 and 16384.
            ASSERT_EQ(ov_pcm_tell(&channel->decoder), g->GroupPosition() % lengths[size_t(c)])
                << "channel " << c << " frame " << f;
        }
        ++checked;
    }
    // Mono blocks are 8192 frames; 1.5 s at 22.05 kHz crosses several.
    EXPECT_GE(g->GroupPosition(), 4 * 8192);
    EXPECT_EQ(g->FailCount(), 0); // never ran dry
    // Ninety frames are about 1.5 s of sound, so the position in seconds must fall between 1 and
    // 2.
    const float position = Audio_SyncGroupGetTrackPos(group);
    EXPECT_GT(position, 1.0f);
    EXPECT_LT(position, 2.0f);
    EXPECT_EQ(checked, 90);
}

TEST_F(SyncGroups, ASilentSoundMadeAudibleJoinsAtTheGroupClock) {
    const std::vector<int> lengths = {10000, 15000};
    LoadLoops(lengths);
    // Sound 1 starts silent, so it is not decoded while the clock runs on.
    Audio_SoundGain(1, 0.0f, 0);
    const int group = Audio_CreateSyncGroup(true);
    Audio_PlayInSyncGroup(group, 0);
    Audio_PlayInSyncGroup(group, 1);
    Audio_StartSyncGroup(group);
    kxal::OggSyncGroup* g = Front().SyncGroup(group);
    kxal::SOggChannel* silent = g->Channel(1);
    for (int f = 0; f < 30; ++f)
        StreamFrame();
    // Its decoder stayed where it was opened while the group moved on.
    ASSERT_GE(g->GroupPosition(), 3 * 8192);
    ASSERT_EQ(ov_pcm_tell(&silent->decoder), 0);
    Audio_SoundGain(1, 1.0f, 0);
    // From its first block decoded again it sits at the clock modulo its
    // length, as the sound that never fell silent does.
    const int64_t silentUntil = g->GroupPosition();
    int checked = 0;
    for (int f = 0; f < 30; ++f) {
        StreamFrame();
        if (g->GroupPosition() == silentUntil) continue; // no block decoded since
        ++checked;
        // At 40960 frames, for example, the loops must stand at 960 and 10960. A sound that
        // resumed from where it fell silent would miss this.
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(ov_pcm_tell(&g->Channel(c)->decoder), g->GroupPosition() % lengths[size_t(c)])
                << "channel " << c << " frame " << f;
    }
    // Guards against the skip above passing the test without enough comparisons.
    EXPECT_GE(checked, 10);
}

TEST_F(SyncGroups, RefusalsAndEmptyGroups) {
    LoadLoops({4000});
    const int group = Audio_CreateSyncGroup(false);
    // The mark is taken anew before each refused call, so that LogSince returns that call's
    // message alone.
    size_t mark = LogMark();
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 1), -1);
    EXPECT_EQ(LogSince(mark), "Error: cannot play uncompressed sounds in a sync group\n");
    mark = LogMark();
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 9), -1);
    EXPECT_EQ(LogSince(mark), "Error: no sound exists for soundid 9\n");
    // A missing group gives 0, not the -1 of a refused sound, so the result alone does not show
    // that a sound was added.
    EXPECT_EQ(Audio_PlayInSyncGroup(7, 0), 0); // no such group
    // Starting a group without sounds leaves it stopped at position 0, whereas a group that does
    // not exist reports -1.
    Audio_StartSyncGroup(group);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(group));
    EXPECT_FLOAT_EQ(Audio_SyncGroupGetTrackPos(group), 0.0f);
    EXPECT_FLOAT_EQ(Audio_SyncGroupGetTrackPos(5), -1.0f);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(5));
}

TEST_F(SyncGroups, OneSoundOverCapacityIsRefusedButCounted) {
    LoadLoops({4000});
    const int group = Audio_CreateSyncGroup(true);
    kxal::OggSyncGroup* g = Front().SyncGroup(group);
    ASSERT_EQ(g->Capacity(), 32);
    // The same sound may be added repeatedly; each addition takes a channel of its own and returns
    // that channel's index.
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(Audio_PlayInSyncGroup(group, 0), i);
    const size_t mark = LogMark();
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 0), 32);
    EXPECT_EQ(LogSince(mark), "Too many sounds added to sync group, not adding this one.\n");
    // The refused sound still raises the count, so ChannelsInUse tells how many were asked for and
    // can exceed Capacity.
    EXPECT_EQ(g->ChannelsInUse(), 33);
    EXPECT_EQ(g->Capacity(), 32);
}

TEST_F(SyncGroups, SecondPlayWhilePlayingIsIgnoredAndDestroyFreesTheSlot) {
    LoadLoops({30000});
    const int group = Audio_CreateSyncGroup(true);
    Audio_PlayInSyncGroup(group, 0);
    Audio_StartSyncGroup(group);
    StreamFrame();
    StreamFrame();
    // The frames before this second start let the first one take effect, and those after it let
    // the repeated request be handled and logged.
    Audio_StartSyncGroup(group);
    StreamFrame();
    StreamFrame();
    EXPECT_NE(Log().find("(0): OggSyncThread already playing, ignoring new play request\n"), std::string::npos);
    Audio_StopSyncGroup(group);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(group));
    Audio_DestroySyncGroup(group);
    EXPECT_EQ(Front().SyncGroup(group), nullptr);
    // Destroying the group empties its slot but does not lower syncUsed, so that field is no count
    // of live groups. The next creation takes the empty slot and returns the same number.
    EXPECT_EQ(Front().syncUsed, 1);
    EXPECT_EQ(Audio_CreateSyncGroup(false), group);
}

TEST_F(SyncGroups, AGroupWhoseStreamCannotOpenFailsAndIsRemoved) {
    LoadLoops({4000});
    // The length is cut after loading but before the group starts, so the failure comes from
    // opening the stream and not from loading the sound.
    Audio_GetSound(0)->compressedLength = 3; // no Ogg header fits in 3 bytes
    const int group = Audio_CreateSyncGroup(true);
    Audio_PlayInSyncGroup(group, 0);
    Audio_StartSyncGroup(group);
    // The failure shows only after the streaming rounds and a frame have run. The group is then
    // gone without any call to Audio_DestroySyncGroup.
    kxal::OggStreaming_PumpRounds();
    Frame();
    EXPECT_NE(Log().find("(0): failed to open stream file!"), std::string::npos);
    EXPECT_EQ(Front().SyncGroup(group), nullptr);
}

} // namespace
} // namespace streamtest
