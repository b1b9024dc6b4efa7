// The decoder wrapper over bytes in memory: header values, reads, the whole
// decode, and inputs that are no stream at all.
#include "audio/engine/OggDecoder.h"

#include "AudioChunks.h"
#include "core/memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

namespace {

// Holds Ogg_DecodeWhole and OggDecoder to byte ranges in memory. Ranges that are no stream must
// give a negative openError and null samples, and a decoder that stays closed. Good streams come
// from MakeOgg over SineSamples, so their channels, rate and frame count are known before
// decoding.
TEST(OggDecoderTest, NothingAndNonsenseDoNotOpen) {
    // No bytes at all once read through a null block (found by fuzzing).
    const uint8_t junk[] = {'O', 'g', 'g', 'S', 0, 2, 1};
    const struct {
        const void* bytes;
        size_t length;
    } cases[] = {{nullptr, 0}, {junk, 0}, {junk, sizeof(junk)}};
    for (const auto& c : cases) {
        kxal::OggWholeDecode whole = kxal::Ogg_DecodeWhole(c.bytes, c.length);
        EXPECT_LT(whole.openError, 0);
        EXPECT_EQ(whole.samples, nullptr);
        kxal::OggDecoder decoder;
        EXPECT_NE(decoder.OpenMemory(c.bytes, c.length), 0);
        EXPECT_FALSE(decoder.IsOpen());
        // A decoder that did not open refuses the read itself.
        EXPECT_EQ(decoder.Read(nullptr, 0), OV_EINVAL);
    }
}

TEST(OggDecoderTest, HeaderValuesAndReadsOfAMemoryStream) {
    const std::vector<uint8_t> ogg =
        databuilder::MakeOgg(1, 8000, databuilder::SineSamples(1, 8000, 16000, 200.0, 0.5));
    kxal::OggDecoder decoder;
    ASSERT_EQ(decoder.OpenMemory(ogg.data(), ogg.size()), 0);
    EXPECT_EQ(decoder.Channels(), 1);
    EXPECT_EQ(decoder.SampleRate(), 8000);
    EXPECT_EQ(decoder.PcmTotal(), 16000);
    int16_t block[64];
    // A read may give less than the 128 bytes asked for, so the result is held to a range and not
    // to one number.
    const long got = decoder.Read(block, sizeof(block));
    ASSERT_GT(got, 0);
    ASSERT_LE(got, long(sizeof(block)));
}

TEST(OggDecoderTest, WholeDecodeOfStereoGivesEveryFrame) {
    const std::vector<uint8_t> ogg =
        databuilder::MakeOgg(2, 11025, databuilder::SineSamples(2, 11025, 5000, 300.0, 0.5));
    kxal::OggWholeDecode whole = kxal::Ogg_DecodeWhole(ogg.data(), ogg.size());
    ASSERT_EQ(whole.openError, 0);
    EXPECT_EQ(whole.channels, 2);
    EXPECT_EQ(whole.rate, 11025);
    // A stereo frame of 16-bit samples takes 4 bytes, so 5000 frames are 20000 bytes.
    EXPECT_EQ(whole.expectedBytes, 5000 * 4);
    EXPECT_EQ(whole.decodedBytes, 5000 * 4);
    EXPECT_EQ(whole.readError, 0);
    // The decoded block is the caller's to free.
    MemoryManager::Free(whole.samples);
}

} // namespace
