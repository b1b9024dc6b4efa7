// The engine inside the runner: its chunk readers and preparation steps,
// sounds by name, the frame's tick, the game end and "-noaudio".
#include "audio/engine/EngineTestSupport.h"

#include "assets/datafile/ChunkReaders.h"
#include "assets/datafile/DataFileLoader.h"
#include "assets/options/Options.h"
#include "assets/services/AssetNames.h"
#include "audio/AudioInstall.h"
#include "data/misc/MiscServices.h"
#include "shell/CommandLine.h"
#include "shell/services/ShellHooks.h"
#include "support/RoomRunListeners.h"
#include "world/room/RoomRun.h"

#include <string>

#include <unistd.h>

namespace enginetest {
namespace {

using namespace databuilder;

class AudioInstalled : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Audio_Install();
    }
    void TearDown() override {
        DataFile_ResetChunkReaders();
        for (int s = 0; s < int(PrepareStep::Count); ++s)
            DataFile_SetPrepareStep(PrepareStep(s), nullptr);
        AssetKind_SetLookup(kAssetSound, nullptr);
        Shell_ResetHooks();
        RoomRun_SetHooks(RoomRunHooks{});
        Resource_SetCounter(ResourceKind::AudioEmitters, nullptr);
        Shell_ResetOptions();
        Game_Options().audioEnabled = false;
        EngineFixture::TearDown();
    }
    void ReadThroughTheLoadersReaders(DataFileBuilder& file) {
        image = file.Build();
        DataFile_SetImage(image.data(), image.size());
        for (const DataChunk& chunk : DataFile_WalkChunks(image.data(), image.size()))
            DataFile_RunChunkReader(chunk.id, image.data() + chunk.bodyOffset, chunk.size, image.data());
    }
    // The game end's listener goes again with the fixture.
    SavedRoomRunListeners listeners;
};

TEST_F(AudioInstalled, ReadersNamesTickAndGameEnd) {
    DataFileBuilder file;
    SoundFields s;
    s.name = "snd_bell";
    AddSounds(file, {s});
    AddAudio(file, {{FlatWav(48000), false}});
    ReadThroughTheLoadersReaders(file);
    Audio_PrepareSounds();
    int type = -1;
    EXPECT_EQ(Asset_FindByName("snd_bell", &type), 0);
    EXPECT_EQ(type, kAssetSound);
    EXPECT_STREQ(Asset_GetName(0, kAssetSound), "snd_bell");
    EXPECT_EQ(Shell_Hooks().audioTick, &Audio_Tick);
    // Emitter records count for the resource listing, active or not.
    const int emitter = Audio_EmitterCreate();
    Audio_EmitterCreate();
    Audio_EmitterFree(emitter);
    EXPECT_EQ(Resource_Count(ResourceKind::AudioEmitters), 2);
    const int voice = Audio_PlaySimpleSound(0, 1.0f, 1);
    ASSERT_TRUE(Audio_IsPlaying(voice));
    RoomRun_Notify(RoomRunEvent::GameEnded);
    EXPECT_FALSE(Audio_IsPlaying(voice));
    EXPECT_FALSE(Voice(voice)->active);
}

TEST_F(AudioInstalled, NoAudioOpensNothingAndTheOptionFlagDisablesPlays) {
    Audio_Shutdown();
    kxal::OfflineAudio_Install(kxal::OfflineAudioConfig{});
    Shell_Options().audio = false;
    Game_Options().audioEnabled = true;
    ASSERT_TRUE(PrepareGame());
    EXPECT_TRUE(Audio_NoAudio());
    EXPECT_EQ(Audio_System(), 0);
    EXPECT_EQ(kxal::alcGetCurrentContext(), nullptr);
    // The data file's option off: the device opens, nothing plays.
    Audio_Shutdown();
    kxal::OfflineAudio_Install(kxal::OfflineAudioConfig{});
    Shell_Options().audio = true;
    Game_Options().audioEnabled = false;
    ASSERT_TRUE(PrepareGame());
    EXPECT_FALSE(Audio_NoAudio());
    EXPECT_NE(kxal::alcGetCurrentContext(), nullptr);
    EXPECT_EQ(Audio_GetChannelNum(), 0);
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1.0f, 0), -1);
    // The next game of the restart loop has audio on: same device, sources now.
    kxal::ALCcontext* context = kxal::alcGetCurrentContext();
    Game_Options().audioEnabled = true;
    ASSERT_TRUE(PrepareGame());
    EXPECT_EQ(kxal::alcGetCurrentContext(), context);
    EXPECT_EQ(Audio_GetChannelNum(), 128);
    Audio_SetNoAudio(false);
}

} // namespace
} // namespace enginetest

namespace enginetest {
namespace {

class AudioToWav : public EngineFixture {
protected:
    void SetUp() override {}
};

TEST_F(AudioToWav, EachFrameRendersItsShareOfTheClockIntoTheFile) {
    // Per process: another run of the tests on the machine writes its own.
    const std::string path = ::testing::TempDir() + "audio_to_wav_test_" + std::to_string(::getpid()) + ".wav";
    setenv("RUNNER_AUDIO_WAV", path.c_str(), 1);
    Start(kxal::OfflineAudioConfig{});
    unsetenv("RUNNER_AUDIO_WAV");
    LoadWavs({FlatWav(48000, 12000)});
    Audio_PlaySimpleSound(0, 1.0f, 1);
    // 45 frames at 30 a second, then a third of a frame: 1.5 s + 11111 us.
    for (int f = 0; f < 45; ++f) {
        clock.now += 33333;
        Audio_Tick();
    }
    clock.now += 11126;
    Audio_Tick();
    Audio_Shutdown();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::vector<uint8_t> bytes(1 << 20);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    std::remove(path.c_str());
    size_t at = 0;
    while (at + 8 <= bytes.size() && std::memcmp(bytes.data() + at, "data", 4) != 0)
        ++at;
    ASSERT_LT(at + 8, bytes.size());
    uint32_t dataBytes = 0;
    std::memcpy(&dataBytes, bytes.data() + at + 4, 4);
    // 45 x 33333 + 11126 = 1511111 us: 72533 frames of 48 kHz stereo 16-bit.
    EXPECT_EQ(dataBytes, 72533u * 4);
    EXPECT_EQ(bytes.size(), at + 8 + dataBytes);
    // The looping sound is in it, centred: not silence.
    int16_t late = 0;
    std::memcpy(&late, bytes.data() + at + 8 + 4 * 48000, 2);
    EXPECT_GT(late, 8000);
}

} // namespace
} // namespace enginetest
