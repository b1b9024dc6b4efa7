// Sound records from the SOND, AGRP and AUDO chunks: kinds, empty slots,
// groups, the id spaces, refused chunks, Ogg sounds decoded at load.
#include "audio/engine/EngineTestSupport.h"

#include "audio/mixer/ALInternal.h"
#include "core/base/DataFileError.h"

namespace enginetest {
namespace {

using namespace databuilder;
using kxal::Audio_State;

// Writes small data files in memory and checks the CSound records, mixer buffers and log lines
// that come of them. ReadChunks stops at the records, with no length and no mixer buffer yet;
// LoadSounds goes on to attach the audio bytes and fill mixer buffers. Sounds go by their index in
// SOND, and their audioIndex picks the entry in AUDO. The Ogg tests then follow a sound decoded at
// load or kept compressed, and the start-up test covers an error code left pending before the
// engine starts.
class SoundChunks : public EngineFixture {};

SoundFields Named(const char* name) {
    SoundFields s;
    s.name = name;
    return s;
}

TEST_F(SoundChunks, KindWordsSetHowEachSoundPlays) {
    struct Case {
        uint32_t kind;
        bool streamed, compressed, decompress;
    };
    // The kinds sit at both sides of each change: 1, 99 and 100 stream, 101 is plain again, 102
    // stays compressed without streaming, 103 is decoded at load, and 104 and the larger numbers
    // fall back to plain.
    const Case cases[] = {
        {0, false, false, false},  {1, true, true, false},    {99, true, true, false},
        {100, true, true, false},  {101, false, false, false}, {102, false, true, false},
        {103, false, false, true}, {104, false, false, false}, {5000, false, false, false},
        {0xFFFFFFFFu, false, false, false},
    };
    DataFileBuilder file;
    std::vector<SoundFields> sounds;
    for (const Case& c : cases) {
        SoundFields s;
        s.name = "k" + std::to_string(c.kind);
        s.kind = c.kind;
        sounds.push_back(s);
    }
    AddSounds(file, sounds);
    ReadChunks(file);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const kxal::CSound* sound = Audio_GetSound(int(i));
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->streamed, cases[i].streamed) << cases[i].kind;
        EXPECT_EQ(sound->compressed, cases[i].compressed) << cases[i].kind;
        EXPECT_EQ(sound->decompressOnLoad, cases[i].decompress) << cases[i].kind;
        // The type follows streaming alone: kind 102 is compressed, yet answers 0.
        EXPECT_EQ(Audio_GetType(int(i)), cases[i].streamed ? 1 : 0) << cases[i].kind;
        EXPECT_EQ(sound->length, -1.0f);
        EXPECT_EQ(sound->mixerBuffer, 0);
    }
}

TEST_F(SoundChunks, RecordFieldsAndAnEmptySlot) {
    DataFileBuilder file;
    SoundFields a;
    a.name = "boom";
    a.fileName = "boom.wav";
    a.volume = 0.25f;
    a.pitch = 3.0f; // never read: every sound starts at pitch 1
    SoundFields gap;
    gap.empty = true;
    SoundFields b = a;
    b.name = "boom"; // a second of the same name: the last one is found
    // The empty slot keeps its place: the gap is id 1, b is id 2, and the count is 3.
    AddSounds(file, {a, gap, b});
    ReadChunks(file);
    const kxal::CSound* sound = Audio_GetSound(0);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->fileName, "boom.wav");
    EXPECT_EQ(sound->gain, 0.25f);
    EXPECT_EQ(sound->pitch, 1.0f);
    EXPECT_EQ(Audio_GetSound(1), nullptr);
    EXPECT_STREQ(Audio_GetName(1), "<undefined>");
    EXPECT_EQ(Audio_GetSoundName(1), nullptr);
    EXPECT_FALSE(Audio_SoundExists(1));
    EXPECT_TRUE(Audio_SoundExists(0));
    EXPECT_STREQ(Audio_GetName(0), "boom");
    EXPECT_EQ(Audio_FindSoundByName("boom"), 2);
    EXPECT_EQ(Audio_FindSoundByName("bo"), -1);
    EXPECT_EQ(Audio_GetSoundCount(), 3);
}

TEST_F(SoundChunks, IdSpacesAndRangeTests) {
    LoadWavs({FlatWav(100), FlatWav(100)});
    // One past the assets and anything up to the buffer sounds is nothing.
    for (int id : {2, 3, 99999, -1, 100000, 200000, 300000, 400000})
        EXPECT_EQ(Audio_GetSound(id), nullptr) << id;
    // Queues take ids 200000 to 299999 and streams 300000 to 399999, so 300000 is already a
    // stream.
    EXPECT_TRUE(Audio_IsQueue(200000));
    EXPECT_TRUE(Audio_IsQueue(299999));
    EXPECT_FALSE(Audio_IsQueue(300000));
    EXPECT_FALSE(Audio_IsQueue(199999));
    EXPECT_TRUE(Audio_IsStream(300000));
    EXPECT_TRUE(Audio_IsStream(399999));
    EXPECT_FALSE(Audio_IsStream(400000));
    // The range tests answer without a record; buffer sounds never exist.
    EXPECT_TRUE(Audio_SoundExists(200005));
    EXPECT_TRUE(Audio_SoundExists(300007));
    const int buffer = Buffer_Create(100, buffer_fixed, 1);
    Buffer_Get(buffer)->usedSize = 100;
    const int bufferSound = Audio_CreateBufferSound(buffer, 4, 1000, 0, 0, 0);
    ASSERT_EQ(bufferSound, 100000);
    EXPECT_NE(Audio_GetSound(bufferSound), nullptr);
    EXPECT_FALSE(Audio_SoundExists(bufferSound));
}

TEST_F(SoundChunks, WithoutAudioGroupsEverySoundIsOfGroupZero) {
    DataFileBuilder file;
    SoundFields s;
    s.name = "far";
    // The file gets no AGRP chunk, so the 3 given here is dropped for 0 and the sound loads like
    // any other.
    s.group = 3;
    AddSounds(file, {s});
    AddAudio(file, {{FlatWav(480), false}});
    LoadSounds(file);
    const kxal::CSound* sound = Audio_GetSound(0);
    EXPECT_EQ(sound->group, 0);
    EXPECT_NE(sound->data, nullptr);
    EXPECT_GT(sound->mixerBuffer, 0);
}

TEST_F(SoundChunks, AGroupNotLoadedKeepsItsSoundsSilent) {
    DataFileBuilder file;
    SoundFields near, far;
    near.name = "near";
    far.name = "far";
    // Both sounds have an audio entry in the file, so the missing data of the second comes from
    // its group alone.
    far.group = 1;
    far.audioIndex = 1;
    AddSounds(file, {near, far});
    AddAudioGroups(file, {"audiogroup_default", "music"});
    AddAudio(file, {{FlatWav(480), false}, {FlatWav(480), false}});
    LoadSounds(file);
    EXPECT_EQ(Audio_State().groups.size(), 2u);
    EXPECT_EQ(Audio_State().groups[1].name, "music");
    EXPECT_NE(Audio_GetSound(0)->data, nullptr);
    EXPECT_EQ(Audio_GetSound(1)->data, nullptr);
    // A group that is not loaded refuses the play with -1, unlike a missing audio entry, which
    // still gives a voice id.
    EXPECT_EQ(Audio_PlaySimpleSound(1, 1, 0), -1);
    EXPECT_NE(Log().find("far: Audio Group 1 is not loaded\n"), std::string::npos);
    EXPECT_GT(Audio_PlaySimpleSound(0, 1, 0), kAudioVoiceBase);
}

TEST_F(SoundChunks, DamagedChunksAreRefused) {
    struct Case {
        const char* what;
        std::function<void(DataFileBuilder&)> build;
    };
    // The last count, 0x40000000, times 4 bytes an offset is 2^32, which is 0 in 32 bits: a size
    // test done in 32-bit arithmetic would let it pass.
    const Case cases[] = {
        {"sound count beyond the chunk",
         [](DataFileBuilder& f) { f.Chunk("SOND").U32(1000); }},
        {"sound record cut by the chunk end",
         [](DataFileBuilder& f) {
             Blob& b = f.Chunk("SOND");
             b.U32(1);
             b.Ref("short");
             b.Label("short");
             b.U32(0);
         }},
        {"audio entry longer than its chunk",
         [](DataFileBuilder& f) {
             AddSounds(f, {Named("s")});
             Blob& b = f.Chunk("AUDO");
             b.U32(1);
             b.Ref("entry");
             b.Label("entry");
             b.U32(5000);
             b.U32(0);
         }},
        {"audio entry offset before its chunk",
         [](DataFileBuilder& f) {
             AddSounds(f, {Named("s")});
             Blob& b = f.Chunk("AUDO");
             b.U32(1);
             // The offset is written as a bare 8 instead of through Ref, so it points near the
             // file's start, ahead of the chunk.
             b.U32(8);
         }},
        {"audio entry count beyond the chunk", [](DataFileBuilder& f) { f.Chunk("AUDO").U32(0x40000000); }},
    };
    for (const Case& c : cases) {
        DataFileBuilder file;
        c.build(file);
        try {
            ReadChunks(file);
            ADD_FAILURE() << c.what << ": not refused";
        } catch (const DataFileError& error) {
            // rfind with position 0 finds the text just at the start, so this tests the prefix and
            // leaves the rest of the message free.
            EXPECT_EQ(std::string(error.what()).rfind("corrupt data file: ", 0), 0u) << c.what << ": " << error.what();
        }
    }
}

TEST_F(SoundChunks, AnAudioEntryMissingLeavesTheSoundWithoutData) {
    DataFileBuilder file;
    AddSounds(file, {Named("quiet")});
    AddAudio(file, {{{}, true}});
    LoadSounds(file);
    EXPECT_EQ(Audio_GetSound(0)->data, nullptr);
    // It plays nothing: a voice id, but never playing.
    const int voice = Audio_PlaySimpleSound(0, 1, 0);
    EXPECT_GT(voice, kAudioVoiceBase);
    EXPECT_FALSE(Audio_IsPlaying(voice));
}

TEST_F(SoundChunks, AnAudioIndexPastTheEntriesSilencesOnlyItsSound) {
    DataFileBuilder file;
    SoundFields lost = Named("lost");
    // The file has one audio entry, index 0, so 7 is past the end and must not disturb the sound
    // beside it.
    lost.audioIndex = 7;
    SoundFields negative = Named("negative");
    negative.audioIndex = 0xFFFFFFFFu; // -1 as the loader reads it
    AddSounds(file, {lost, Named("kept"), negative});
    AddAudio(file, {{FlatWav(10), false}});
    LoadSounds(file);
    EXPECT_EQ(Audio_GetSound(0)->data, nullptr);
    EXPECT_EQ(Audio_GetSound(2)->data, nullptr);
    EXPECT_NE(Audio_GetSound(1)->data, nullptr);
    EXPECT_GT(Audio_GetSound(1)->mixerBuffer, 0);
    const int voice = Audio_PlaySimpleSound(0, 1, 0);
    EXPECT_FALSE(Audio_IsPlaying(voice));
}

TEST_F(SoundChunks, ABrokenWavKeepsNoMixerBuffer) {
    std::vector<uint8_t> bad = FlatWav(100);
    // Bytes 8 to 11 of a RIFF file name its form, WAVE for a WAV; the rest of the header stays as
    // it was.
    std::memcpy(bad.data() + 8, "WAVX", 4);
    LoadWavs({bad});
    EXPECT_EQ(Audio_GetSound(0)->mixerBuffer, 0);
    EXPECT_EQ(Audio_SoundLength(0), -1.0f);
}

TEST_F(SoundChunks, WavLengthIsAskedOnceThenStored) {
    LoadWavs({FlatWav(24000)});
    // 24000 samples at 48 kHz are 0.5 s.
    EXPECT_FLOAT_EQ(Audio_SoundLength(0), 0.5f);
    // The stored value answers even when the mixer no longer knows the buffer.
    const kxal::ALuint buffer = kxal::ALuint(Audio_GetSound(0)->mixerBuffer);
    kxal::alDeleteBuffers(1, &buffer);
    EXPECT_FLOAT_EQ(Audio_SoundLength(0), 0.5f);
    // The number names a deleted buffer, so it is taken out of the record before the clean-up.
    Audio_GetSound(0)->mixerBuffer = -1;
}

class OggSounds : public EngineFixture {
protected:
    // Kind 103 has the stream decoded at load and 102 keeps it compressed. The file name matters
    // because the log lines name it.
    void LoadOgg(const std::vector<uint8_t>& ogg, uint32_t kind = 103) {
        DataFileBuilder file;
        SoundFields s;
        s.name = "tone";
        s.fileName = "tone.ogg";
        s.kind = kind;
        AddSounds(file, {s});
        AddAudio(file, {{ogg, false}});
        LoadSounds(file);
    }
};

TEST_F(OggSounds, DecodedWholeAtLoadIntoAMixerBuffer) {
    const std::vector<uint8_t> ogg = MakeOgg(2, 22050, SineSamples(2, 22050, 11025, 441.0, 0.5));
    ASSERT_FALSE(ogg.empty());
    LoadOgg(ogg);
    const kxal::CSound* sound = Audio_GetSound(0);
    ASSERT_GT(sound->mixerBuffer, 0);
    kxal::ALint size = 0, channels = 0, rate = 0;
    kxal::alGetBufferi(kxal::ALuint(sound->mixerBuffer), kxal::AL_SIZE, &size);
    kxal::alGetBufferi(kxal::ALuint(sound->mixerBuffer), kxal::AL_CHANNELS, &channels);
    kxal::alGetBufferi(kxal::ALuint(sound->mixerBuffer), kxal::AL_FREQUENCY, &rate);
    // 11025 frames of two 16-bit channels are 44100 bytes, and at 22050 a second they last 0.5 s.
    EXPECT_EQ(size, 11025 * 4);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 22050);
    EXPECT_NE(Log().find("Decoding ogg tone.ogg ...\n"), std::string::npos);
    // No such line means the decoded size matched the one the stream claims.
    EXPECT_EQ(Log().find("unexpected"), std::string::npos);
    EXPECT_FLOAT_EQ(Audio_SoundLength(0), 0.5f);
}

TEST_F(OggSounds, AShortStreamGivesAShorterBuffer) {
    std::vector<uint8_t> ogg = MakeOgg(1, 44100, SineSamples(1, 44100, 4 * 44100, 1000.0, 0.5));
    ASSERT_GT(ogg.size(), 2000u);
    // The last page claims a second more than the stream holds.
    size_t last = 0;
    // Each match replaces the one before, so last ends on the start of the final page.
    for (size_t i = 0; i + 4 <= ogg.size(); ++i)
        if (std::memcmp(ogg.data() + i, "OggS", 4) == 0) last = i;
    std::vector<uint8_t> cut = ogg;
    uint64_t granule = 0;
    // The granule position, 8 bytes little-endian at offset 6 of an Ogg page, gives the stream's
    // end in samples; memcpy takes it in the machine's own byte order.
    std::memcpy(&granule, cut.data() + last + 6, 8);
    granule += 44100;
    std::memcpy(cut.data() + last + 6, &granule, 8);
    // The checksum at offset 22 is computed with its own four bytes zeroed. Without a matching one
    // the page would be dropped, and its longer claim with it.
    std::memset(cut.data() + last + 22, 0, 4);
    // Ogg's CRC-32 takes the highest bit first, starts at 0 and has no final inversion, so the
    // usual zip routine would give another value.
    uint32_t crc = 0;
    for (size_t i = last; i < cut.size(); ++i) {
        crc ^= uint32_t(cut[i]) << 24;
        for (int b = 0; b < 8; ++b)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    std::memcpy(cut.data() + last + 22, &crc, 4);
    LoadOgg(cut);
    const kxal::CSound* sound = Audio_GetSound(0);
    ASSERT_GT(sound->mixerBuffer, 0) << Log();
    kxal::ALint size = 0;
    kxal::alGetBufferi(kxal::ALuint(sound->mixerBuffer), kxal::AL_SIZE, &size);
    // The stream claims 176400 + 44100 = 220500 samples of 2 bytes, 441000 bytes, while the 4 s
    // that were encoded make 352800.
    EXPECT_LT(size, 441000);
    EXPECT_GT(size, 0);
    EXPECT_NE(Log().find("Ogg unexpected decompressed size: " + std::to_string(size) + " (expected: 441000)\n"),
              std::string::npos)
        << Log();
}

TEST_F(OggSounds, BytesThatAreNotOggFailToOpen) {
    LoadOgg(FlatWav(100));
    EXPECT_EQ(Audio_GetSound(0)->mixerBuffer, 0);
    EXPECT_NE(Log().find("opening ogg stream for tone.ogg\n"), std::string::npos) << Log();
}

TEST_F(OggSounds, KeptCompressedSoundsRecordTheirBytesAndPlayThroughTheStreamingChannels) {
    const std::vector<uint8_t> ogg = MakeOgg(1, 22050, SineSamples(1, 22050, 2205, 441.0, 0.5));
    LoadOgg(ogg, 102);
    const kxal::CSound* sound = Audio_GetSound(0);
    EXPECT_EQ(sound->compressedLength, int32_t(ogg.size()));
    ASSERT_NE(sound->compressedBytes, nullptr);
    EXPECT_EQ(std::memcmp(sound->compressedBytes, ogg.data(), ogg.size()), 0);
    EXPECT_LE(sound->mixerBuffer, 0);
    const int voice = Audio_PlaySimpleSound(0, 1, 0);
    EXPECT_TRUE(Audio_IsPlaying(voice));
    // The voice is streamed although the sound's own streamed flag is false for kind 102.
    EXPECT_TRUE(Voice(voice)->streamed);
}

// The audio start-up reports an error code left pending when it opens the
// default device, once, on the mixer's debug console. Opening a device
// takes up any code itself, so one stays pending only when the default
// device was open already (no game can leave one there: the check is of
// the start-up itself).
class AudioStartUp : public EngineFixture {
protected:
    // The base set-up is left out, as the device must be open and its error code pending before
    // Start runs.
    void SetUp() override {}
    void TearDown() override {
        EngineFixture::TearDown();
        kxal::AL_CloseDefaultDevice();
        kxal::OfflineAudio_Uninstall();
    }
};

TEST_F(AudioStartUp, AnErrorPendingAtTheDevicesOpeningIsReportedOnce) {
    for (const bool pending : {true, false}) {
        SCOPED_TRACE(pending);
        kxal::OfflineAudio_Install(kxal::OfflineAudioConfig{});
        ASSERT_TRUE(kxal::AL_OpenDefaultDevice());
        if (pending) kxal::AL_SetError(kxal::AL_INVALID_VALUE);
        Start(kxal::OfflineAudioConfig{});
        const std::string log = Log();
        // AL_INVALID_VALUE is 0xa003, which is 40963 in decimal.
        const size_t at = log.find("AL Error : 0000a003(40963)\n");
        if (pending) {
            ASSERT_NE(at, std::string::npos) << log;
            EXPECT_EQ(log.find("AL Error", at + 1), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("AL Error"), std::string::npos) << log;
        }
        EXPECT_EQ(kxal::alGetError(), kxal::AL_NO_ERROR);
        // Torn down by hand so that the next round starts anew. The framework calls TearDown once
        // more after the last round, so it must bear a second call.
        TearDown();
    }
}

} // namespace
} // namespace enginetest
