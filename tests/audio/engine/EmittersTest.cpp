// Emitters, the listener and the falloff models.
#include "audio/engine/EngineTestSupport.h"

#include "data/containers/DsNative.h"

namespace enginetest {
namespace {

using namespace databuilder;
using kxal::Audio_State;

// Sound 0 has a pitch of its own, so the pitch of a source here is that value times the emitter's.
class Emitters : public EngineFixture {
protected:
    void SetUp() override {
        // The engine has to be running before sounds are loaded into it.
        EngineFixture::SetUp();
        // Sound 0 lasts two seconds and keeps playing through the few frames of a test. Sound 1
        // has 480 samples, less than the 800 of one frame, so it ends within the first.
        LoadWavs({FlatWav(48000 * 2), FlatWav(480)});
        Audio_GetSound(0)->pitch = 1.5f;
    }
    // Each failure has its own number: -999 for no such map, -997 for a missing key, -998 for a
    // value that is not a real.
    static double MapReal(int map, const char* key) {
        // Held to the end, because the map and the node found in it are used through bare
        // pointers.
        DsLockScope lock;
        CDS_Map* m = DS_FindMap(map);
        if (!m) return -999;
        RValue k;
        RValue_SetString(&k, key);
        DsMapNode* n = m->Find(&k);
        // Freed right after the lookup, ahead of the returns, so no path leaks the key.
        k.Free();
        if (!n) return -997;
        return n->value.Kind() == RValueKind::Real ? n->value.real : -998;
    }
};

TEST_F(Emitters, AFreedEmitterRefusesPlaysAndItsSlotComesBackReset) {
    const int a = Audio_EmitterCreate();
    const int b = Audio_EmitterCreate();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    // The table has 8 slots after two creations, so its size is not the number of emitters; the
    // count below gives that.
    EXPECT_EQ(Audio_State().emitters.size(), 8u);
    EXPECT_EQ(Audio_GetEmitterCount(), 2);
    // Values unlike the defaults, so that the reset is visible when the slot is reused.
    Audio_EmitterSetGain(a, 0.3f);
    Audio_EmitterSetPosition(a, 1, 2, 3);
    const int voice = Audio_PlaySound(a, 0, 1, 1.0f);
    ASSERT_TRUE(Audio_IsPlaying(voice));
    Audio_EmitterFree(a);
    EXPECT_FALSE(Audio_EmitterExists(a));
    // Its voices were soft-stopped.
    EXPECT_EQ(Voice(voice)->stopCountdown, 1);
    EXPECT_EQ(Audio_PlaySound(a, 0, 1, 1.0f), -1);
    EXPECT_NE(Log().find("Audio_PlaySound Attempting to play sound on inactive emitter 0\n"), std::string::npos);
    // One below the table, the first index past its 8 slots, and one far outside.
    for (int bad : {-1, 8, 1000})
        EXPECT_EQ(Audio_PlaySound(bad, 0, 1, 1.0f), -1) << bad;
    EXPECT_EQ(Audio_EmitterCreate(), a);
    EXPECT_EQ(Audio_EmitterGetGain(a), 1.0f);
    float position[3];
    Audio_EmitterGetPosition(a, position);
    EXPECT_EQ(position[0], 0.0f);
    EXPECT_TRUE(Audio_EmitterExists(a));
    // Getters of an invalid id.
    EXPECT_EQ(Audio_EmitterGetGain(50), 0.0f);
    EXPECT_EQ(Audio_EmitterGetPitch(50), 1.0f);
    EXPECT_EQ(Audio_EmitterGetListenerMask(50), 1);
}

TEST_F(Emitters, VoicesTakeTheEmittersValuesAndFollowItEachFrame) {
    const int e = Audio_EmitterCreate();
    Audio_EmitterSetGain(e, 0.5f);
    Audio_EmitterSetPitch(e, 2.0f);
    Audio_EmitterFalloff(e, 10, 200, 3);
    Audio_EmitterSetPosition(e, 4, 5, 6);
    Audio_EmitterSetListenerMask(e, 2);
    const int voice = Audio_PlaySound(e, 0, 1, 1.0f);
    EXPECT_EQ(SourceGain(voice), 0.5f);
    // The sound's 1.5 times the emitter's 2.0.
    EXPECT_EQ(SourceFloat(voice, kxal::AL_PITCH), 3.0f);
    EXPECT_EQ(SourceFloat(voice, kxal::AL_MAX_DISTANCE), 200.0f);
    EXPECT_EQ(SourceFloat(voice, kxal::AL_REFERENCE_DISTANCE), 10.0f);
    EXPECT_EQ(Audio_SoundGetListenerMask(voice), 2);
    EXPECT_EQ(Source(voice)->position[1], 5.0f);
    Audio_EmitterSetPosition(e, -7, 0, 1);
    Audio_EmitterSetVelocity(e, 1, 1, 1);
    // Setting the position changes only the emitter; the source keeps the old one until the tick
    // copies it over.
    EXPECT_EQ(Source(voice)->position[0], 4.0f);
    Frame();
    EXPECT_EQ(Source(voice)->position[0], -7.0f);
    EXPECT_EQ(Source(voice)->velocity[2], 1.0f);
    // Gain follows at the next frame; pitch at once; a negative pitch is ignored.
    Audio_EmitterSetGain(e, 0.25f);
    Audio_EmitterSetPitch(e, -1.0f);
    EXPECT_EQ(SourceFloat(voice, kxal::AL_PITCH), 3.0f);
    Audio_EmitterSetPitch(e, 2.0f / 3.0f);
    // 1.5 times two thirds is 1, compared with a tolerance because two thirds has no exact float.
    EXPECT_FLOAT_EQ(SourceFloat(voice, kxal::AL_PITCH), 1.0f);
    Frame();
    EXPECT_EQ(SourceGain(voice), 0.25f);
    // Falloff reaches playing voices at once.
    Audio_EmitterFalloff(e, 1, 2, 0.5f);
    EXPECT_EQ(SourceFloat(voice, kxal::AL_MAX_DISTANCE), 2.0f);
}

TEST_F(Emitters, AnEndedVoiceLeavesItsEmitterAtTheNextFrame) {
    const int e = Audio_EmitterCreate();
    const int voice = Audio_PlaySound(e, 1, 0, 1.0f);
    kxal::CAudioVoice* v = Voice(voice);
    ASSERT_EQ(v->emitter, Audio_State().emitters[size_t(e)].get());
    Frame(); // mixes 800 samples: the 480-sample sound ends
    // Still attached: Frame() ticks first and mixes afterwards, so the sound ended after this
    // frame's tick had run.
    EXPECT_EQ(v->emitter, Audio_State().emitters[size_t(e)].get());
    Frame(); // the tick finds it stopped
    EXPECT_EQ(v->emitter, nullptr);
    EXPECT_FALSE(v->active);
    // The link is cut on both sides, the voice's pointer and the emitter's slot.
    EXPECT_EQ(Audio_State().emitters[size_t(e)]->voices[0], nullptr);
}

TEST_F(Emitters, TheListenerIsIndexZeroOnly) {
    EXPECT_EQ(Audio_GetListenerCount(), 1);
    EXPECT_EQ(Audio_ListenerGetData(1), -1);
    EXPECT_EQ(Audio_ListenerGetInfo(1), -1);
    Audio_ListenerSetPosition(1, 9, 9, 9);
    Audio_ListenerSetPosition(0, 1, 2, 3);
    Audio_ListenerSetOrientation(0, 0, 0, -1, 0, -1, 0);
    const int data = Audio_ListenerGetData(0);
    EXPECT_EQ(MapReal(data, "x"), 1.0);
    EXPECT_EQ(MapReal(data, "z"), 3.0);
    EXPECT_EQ(MapReal(data, "lookat_z"), -1.0);
    EXPECT_EQ(MapReal(data, "up_y"), -1.0);
    EXPECT_EQ(MapReal(data, "vx"), 0.0);
    const int info = Audio_ListenerGetInfo(0);
    EXPECT_EQ(MapReal(info, "mask"), 1.0);
    EXPECT_EQ(MapReal(info, "index"), 0.0);
    // Handed to the mixer at the next frame.
    Frame();
    EXPECT_EQ(kxal::alcGetCurrentContext()->listener.position[1], 2.0f);
    EXPECT_EQ(kxal::alcGetCurrentContext()->listener.at[2], -1.0f);
    // A negative gain is held at 0.
    Audio_SetMasterGain(0, -2.0f);
    EXPECT_EQ(Audio_GetMasterGain(0), 0.0f);
    Audio_SetMasterGain(0, 0.5f);
    // No frame is needed here: the gain reaches the mixer at once, unlike position and
    // orientation.
    EXPECT_EQ(kxal::alcGetCurrentContext()->listener.gain, 0.5f);
    EXPECT_EQ(Audio_GetMasterGain(1), 0.0f);
    // Pushed only while a context is current: without one the tick has no
    // error to report.
    kxal::ALCcontext* context = kxal::alcGetCurrentContext();
    kxal::alcMakeContextCurrent(nullptr);
    const size_t mark = LogMark();
    Frame();
    // Put back before the checks, since TearDown still has to shut the engine down.
    kxal::alcMakeContextCurrent(context);
    // Leaving out the first letter matches both "Error" and "error".
    EXPECT_EQ(LogSince(mark).find("rror"), std::string::npos) << LogSince(mark);
}

TEST_F(Emitters, FalloffModelsMapToTheMixersAndAnUnknownOneGivesMinusOne) {
    // Model 0 stays 0, and the others are 0xD000 plus the model: 3 gives 0xD003.
    const int expected[] = {0, 0xD001, 0xD002, 0xD003, 0xD004, 0xD005, 0xD006};
    for (int model = 0; model <= 6; ++model) {
        Audio_SetFalloffModel(model);
        EXPECT_EQ(Audio_GetFalloffModel(), expected[model]);
        EXPECT_EQ(kxal::alcGetCurrentContext()->distanceModel, expected[model]);
    }
    const size_t mark = LogMark();
    // The unknown model is logged but still takes effect: each sound played from here on gets -1
    // as its distance model.
    Audio_SetFalloffModel(7);
    EXPECT_EQ(LogSince(mark), "Attempting to set audio falloff to unknown model\n");
    const int at = Audio_PlaySoundAt(0, 1, 1, 1, 1, 100, 1, 0, 1.0f);
    EXPECT_NE(LogSince(mark).find("Audio falloff is an unknown model\n"), std::string::npos);
    // A real answer from the source, as SourceInt starts from -12345 and would return that if
    // nothing were written.
    EXPECT_EQ(SourceInt(at, kxal::AL_DISTANCE_MODEL), -1);
    // The emitter path gives the same -1 as playing at a position.
    const int onEmitter = Audio_PlaySound(Audio_EmitterCreate(), 0, 0, 1.0f);
    EXPECT_EQ(SourceInt(onEmitter, kxal::AL_DISTANCE_MODEL), -1);
}

} // namespace
} // namespace enginetest
