// Audio keys of a playing sequence on the offline device: a voice starts
// at the head's offset into its key, keeps playing while the head moves on,
// restarts from the key's far end when the direction flips, and stops once
// the head leaves the key.
#include "audio/engine/EngineTestSupport.h"

#include "core/services/ShellServices.h"
#include "layers/LayerStore.h"
#include "render/sequencemodel/SequenceModel.h"
#include "sequences/SequencePlayback.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"
#include "world/services/Layers.h"

namespace {

class SequenceAudio : public enginetest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        LoadWavs({FlatWav(48000 * 4)});
        Layers_Install();
        SequencePlayback_Install();
        Room_SetCurrent(&room);
        // Two frames a step: a sequence of 30 frames a second in a 15 fps game.
        GameSpeedTimer::SetFPS(15);
        sequence = CSequenceManager::NewSequence();
        sequence->length = 60;
        sequence->loopMode = 0;
        sequence->playbackSpeed = 30;
        CSequenceBaseTrack* track = SequenceTrack_New(kTrackAudio);
        auto* key = new CAudioTrackKey();
        key->channel = 0;
        key->soundIndex = 0;
        key->playbackMode = 1;
        KeyChannelMap keys{1};
        keys.Insert(0, key);
        track->store->InsertKeyframe(10, 30, false, false, &keys);
        sequence->PushTrack(track);
        CLayer* layer = Layer_Create(&room, 0, "Assets");
        std::unique_ptr<CLayerElement> e = Layer_NewElement(kElementSequence);
        e->sequenceIndex = sequence->id;
        const int id = Layer_AddElement(&room, layer, std::move(e), true);
        instance = CSequenceManager::GetInstance(Layer_FindElement(&room, id, nullptr)->sequenceInstance);
    }
    void TearDown() override {
        Room_SetCurrent(nullptr);
        Layer_ReleaseStore(&room);
        Sequence_FreeAll();
        EngineFixture::TearDown();
    }
    int PlayingVoice() const {
        for (const auto& [path, entry] : instance->voices)
            return entry.voice >= 0 && Audio_IsPlaying(entry.voice) ? entry.voice : -1;
        return -1;
    }
    RoomModel room;
    CSequence* sequence = nullptr;
    CSequenceInstance* instance = nullptr;
};

TEST_F(SequenceAudio, AKeyStartsAtItsOffsetAndRestartsWhenTheHeadTurns) {
    ASSERT_NE(instance, nullptr);
    instance->headPosition = 9;
    CSequenceManager::Update(&room); // 9 -> 11
    ASSERT_EQ(instance->voices.size(), 1u);
    const int first = PlayingVoice();
    ASSERT_GE(first, 0);
    // One frame into the key, at 30 frames a second.
    EXPECT_NEAR(Audio_GetTrackPos(first), 1.0 / 30, 1e-3);

    CSequenceManager::Update(&room); // 11 -> 13
    EXPECT_EQ(PlayingVoice(), first);

    instance->headDirection = -1;
    CSequenceManager::Update(&room); // 13 -> 11, backwards
    const int turned = PlayingVoice();
    ASSERT_GE(turned, 0);
    EXPECT_NE(turned, first);
    EXPECT_FALSE(Audio_IsPlaying(first));
    // From the key's far end: 10 + 30 - 1 - 11 frames.
    EXPECT_NEAR(Audio_GetTrackPos(turned), 28.0 / 30, 1e-3);

    instance->headPosition = 45; // out of the key
    instance->headDirection = 1;
    CSequenceManager::Update(&room);
    EXPECT_EQ(PlayingVoice(), -1);
    EXPECT_FALSE(Audio_IsPlaying(turned));
}

TEST_F(SequenceAudio, AFreedInstanceStopsItsVoices) {
    instance->headPosition = 12;
    CSequenceManager::Update(&room);
    const int voice = PlayingVoice();
    ASSERT_GE(voice, 0);
    SequenceInstance_ReleaseAudio(instance);
    EXPECT_FALSE(Audio_IsPlaying(voice));
    EXPECT_TRUE(instance->voices.empty());
}

} // namespace
