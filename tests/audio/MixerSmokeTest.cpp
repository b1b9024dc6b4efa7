/*
 * Plays a constant 16-bit mono signal through a direct source and expects exactly the same value
 * in every sample of the rendered stereo block.
 */
#include "audio/AudioTestSupport.h"
namespace audiotest {
namespace {
TEST_F(MixerTest, DcMonoSixteenBitReachesBothChannelsExactly) {
    std::vector<int16_t> dc(4800, 16384);
    kxal::ALuint b = Buffer(kxal::AL_FORMAT_MONO16, dc.data(), dc.size() * 2, 48000);
    kxal::ALuint s = Source(b);
    kxal::alSourcei(s, kxal::AL_SOURCE_DIRECT, 1);
    kxal::alSourcePlay(s);
    std::vector<int16_t> out = Render16(1024);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 16384) << i;
}
} // namespace
} // namespace audiotest
