// RIFF/WAVE images into buffers, and the 16-bit writer read back through
// the same reader.
#include "audio/AudioTestSupport.h"

#include "audio/device/WavWriter.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace audiotest {
namespace {

using namespace kxal;

// A little builder of WAV images chunk by chunk.
struct WavImage {
    // Grows only by appending, so the order of the builder calls fixes each offset: Riff() fills
    // bytes 0 to 11 and a plain Fmt() the next 24.
    std::vector<uint8_t> bytes;
    // Copies exactly four characters and leaves out the terminator, so t must have at least four.
    WavImage& Tag(const char* t) {
        bytes.insert(bytes.end(), t, t + 4);
        return *this;
    }
    // Low byte first, as RIFF stores numbers: 22050 is 0x5622 and goes in as 22 56 00 00.
    WavImage& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    // Keeps the low 16 bits of v and drops the rest.
    WavImage& U16(uint32_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    WavImage& Raw(std::initializer_list<uint8_t> b) {
        bytes.insert(bytes.end(), b);
        return *this;
    }
    // The RIFF size stays 0, so the images that load also show that the reader does not depend on
    // it.
    WavImage& Riff() { return Tag("RIFF").U32(0).Tag("WAVE"); }
    // Derives the byte rate and frame size from the other values: 2 channels of 16 bits at 22050
    // give 88200 and 4. A length above 16 is filled up with zero bytes; one below 16 would still
    // write all 16.
    WavImage& Fmt(int channels, int rate, int bits, uint32_t length = 16, int tag = 1) {
        Tag("fmt ").U32(length).U16(tag).U16(channels).U32(rate).U32(rate * channels * bits / 8);
        U16(channels * bits / 8).U16(bits);
        for (uint32_t i = 16; i < length; ++i)
            bytes.push_back(0);
        return *this;
    }
};

class WavTest : public MixerTest {
protected:
    ALuint Read(const WavImage& w) {
        return alCreateBufferFromWAV(w.bytes.data(), static_cast<ALsizei>(w.bytes.size()));
    }
    // Starts at -1, which no expected value equals, so a query that writes nothing fails the
    // comparison.
    ALint Get(ALuint b, ALenum p) {
        ALint v = -1;
        alGetBufferi(b, p, &v);
        return v;
    }
};

TEST_F(WavTest, ReadsPcmOfEveryMixableLayout) {
    struct Case {
        int channels, bits;
    };
    for (Case c : {Case{1, 8}, Case{1, 16}, Case{2, 8}, Case{2, 16}}) {
        // Packs the case into one number: stereo 16-bit shows as 216.
        SCOPED_TRACE(c.channels * 100 + c.bits);
        WavImage w;
        // Eight bytes are whole frames in each layout: 8, 4, 4 and 2 frames.
        w.Riff().Fmt(c.channels, 22050, c.bits).Tag("data").U32(8).Raw({1, 2, 3, 4, 5, 6, 7, 8});
        ALuint b = Read(w);
        ASSERT_NE(b, 0u);
        EXPECT_EQ(Get(b, AL_CHANNELS), c.channels);
        EXPECT_EQ(Get(b, AL_BITS), c.bits);
        EXPECT_EQ(Get(b, AL_FREQUENCY), 22050);
        EXPECT_EQ(Get(b, AL_SIZE), 8);
    }
}

TEST_F(WavTest, ChunkOrderPaddingAndRefusals) {
    struct Case {
        const char* name;
        WavImage image;
        bool ok;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"data before fmt", WavImage().Riff().Tag("data").U32(2).Raw({0, 0}).Fmt(1, 8000, 16), false});
    cases.push_back({"24-bit", WavImage().Riff().Fmt(1, 8000, 24).Tag("data").U32(3).Raw({0, 0, 0}), false});
    // The final 3 replaces the default format tag 1; the rest of the image is well formed.
    cases.push_back(
        {"not PCM", WavImage().Riff().Fmt(1, 8000, 16, 16, 3).Tag("data").U32(2).Raw({0, 0}), false});
    // Built by hand because Fmt() cannot go below 16 bytes. The fields add up to 2 + 2 + 4 + 4 + 2
    // = 14, leaving out the bits per sample.
    cases.push_back(
        {"short fmt",
         WavImage().Riff().Tag("fmt ").U32(14).U16(1).U16(1).U32(8000).U32(0).U16(2).Tag("data").U32(2).Raw(
             {0, 0}),
         false});
    cases.push_back({"no data", WavImage().Riff().Fmt(1, 8000, 16), false});
    cases.push_back({"not RIFF", WavImage().Tag("RIFX").U32(0).Tag("WAVE"), false});
    cases.push_back({"not WAVE", WavImage().Tag("RIFF").U32(0).Tag("AVI "), false});
    cases.push_back(
        {"fmt longer than the image", WavImage().Riff().Fmt(1, 8000, 16).Tag("fmt ").U32(100), false});
    // Chunks start on even offsets, so the 3 bytes of LIST are followed by a pad byte its size
    // does not count. A reader that ignored the pad would look for the next tag one byte early and
    // miss the fmt chunk.
    cases.push_back({"odd chunk padded",
                     WavImage()
                         .Riff()
                         .Tag("LIST")
                         .U32(3)
                         .Raw({1, 2, 3, 0})
                         .Fmt(1, 8000, 16)
                         .Tag("data")
                         .U32(2)
                         .Raw({0, 0}),
                     true});
    cases.push_back(
        {"extended fmt", WavImage().Riff().Fmt(2, 8000, 16, 18).Tag("data").U32(4).Raw({0, 0, 0, 0}), true});
    cases.push_back({"rate 0", WavImage().Riff().Fmt(1, 0, 16).Tag("data").U32(2).Raw({0, 0}), false});
    cases.push_back({"empty data", WavImage().Riff().Fmt(1, 8000, 16).Tag("data").U32(0), false});
    for (const Case& c : cases) {
        if (c.ok)
            EXPECT_NE(Read(c.image), 0u) << c.name;
        else
            EXPECT_EQ(Read(c.image), 0u) << c.name;
    }
    EXPECT_EQ(alCreateBufferFromWAV("RIF", 3), 0u);
    EXPECT_EQ(alCreateBufferFromWAV(nullptr, 100), 0u);
}

TEST_F(WavTest, DataChunkLongerThanTheImageIsCutToTheWholeFramesPresent) {
    WavImage w;
    // Nine bytes are present of the 1000 declared. A frame is 4 bytes, so two whole frames remain,
    // 8 bytes, and the ninth byte is dropped.
    w.Riff().Fmt(2, 8000, 16).Tag("data").U32(1000).Raw({1, 2, 3, 4, 5, 6, 7, 8, 9});
    ALuint b = Read(w);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(Get(b, AL_SIZE), 8);
}

TEST_F(WavTest, BufferRefersToTheSamplesInsideTheImage) {
    WavImage w;
    w.Riff().Fmt(1, 48000, 16).Tag("data").U32(8).U16(1000).U16(1000).U16(1000).U16(1000);
    ALuint b = Read(w);
    ASSERT_NE(b, 0u);
    EXPECT_TRUE(ALC_SampleMemoryInUse(nullptr) == false);
    ALuint s = Source(b);
    // The samples start at 12 + 24 + 8 = 44: the RIFF header, the fmt chunk and the head of the
    // data chunk. Because the buffer points there, w has to outlive the source.
    EXPECT_TRUE(ALC_SampleMemoryInUse(w.bytes.data() + 44));
    EXPECT_FALSE(ALC_SampleMemoryInUse(w.bytes.data()));
    alSourcei(s, AL_SOURCE_DIRECT, 1);
    alSourcePlay(s);
    std::vector<int16_t> out = Render16(2);
    EXPECT_EQ(out[0], 1000);
}

TEST_F(WavTest, OfflineRenderingWritesA16BitFileTheReaderLoads) {
    // mkstemp writes the final name over the X's, so this must be a writable array. Only the name
    // is needed, hence the close.
    char path[] = "/tmp/audio-wav-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    OfflineAudioConfig config;
    config.format = AL_FORMAT_STEREO_FLOAT32;
    Open(config);
    std::vector<float> dc(4800, 0.25f);
    ALuint s = Source(Buffer(AL_FORMAT_MONO_FLOAT32, dc.data(), dc.size() * 4, 48000));
    alSourcei(s, AL_SOURCE_DIRECT, 1);
    alSourcePlay(s);
    ASSERT_TRUE(offline->StartWav(path));
    // Two blocks of different size must join up in the file as 300 + 100 = 400 frames.
    RenderFloat(300);
    RenderFloat(100);
    ASSERT_TRUE(offline->StopWav());

    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path);
    // 400 stereo frames of two 16-bit samples are 1600 bytes after the 44 of the header.
    ASSERT_EQ(file.size(), 44u + 400 * 4);
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 44), WavWriter::Header(2, 48000, 1600));
    ALuint b = alCreateBufferFromWAV(file.data(), static_cast<ALsizei>(file.size()));
    ASSERT_NE(b, 0u);
    ALint v = 0;
    alGetBufferi(b, AL_CHANNELS, &v);
    EXPECT_EQ(v, 2);
    alGetBufferi(b, AL_SIZE, &v);
    EXPECT_EQ(v, 1600);
    int16_t first = 0;
    std::memcpy(&first, file.data() + 44, 2);
    // 0.25 of 32768 is 8192: the device mixes floats, and the file holds them scaled to 16 bits.
    EXPECT_EQ(first, 8192);
}

TEST_F(WavTest, WriterRefusesAPathItCannotCreate) {
    WavWriter w;
    EXPECT_FALSE(w.Open("/nonexistent-dir/x.wav", 2, 48000));
    // A failed Open leaves the writer closed, and a Write after it returns false.
    EXPECT_FALSE(w.IsOpen());
    const int16_t s[2] = {0, 0};
    EXPECT_FALSE(w.Write(s, 1));
}

} // namespace
} // namespace audiotest
