// The mixing core against analytic fixtures: every expected sample comes
// from the signal put in and the interpolation and panning rules, never from
// running the mixer a second time.
#include "audio/AudioTestSupport.h"

#include <algorithm>
#include <cmath>

namespace audiotest {
namespace {

using namespace kxal;

// Cosine and sine of 45 degrees, the gain of each of two speakers sharing a sound equally: 2 x
// 0.7071 squared is 1, so the summed power equals that of one speaker at full gain.
constexpr float kC45 = 0.70710678f;

// Each test builds a signal in memory, plays it, renders blocks by hand and compares every sample
// with a value computed from the signal. Tests that skip OpenFormat rely on the default device,
// which they read as interleaved 16-bit stereo at 48 kHz. Most positions are checked in 14-bit
// fixed point: the high part is the source frame, the low 14 bits the fraction toward the next
// one.
class MixCoreTest : public MixerTest {
protected:
    // Changes only the sample format and leaves the other configuration fields at their defaults.
    // Table-driven tests call it once per case, so sources and buffers must be created after it,
    // not before.
    void OpenFormat(ALenum format) {
        OfflineAudioConfig config;
        config.format = format;
        Open(config);
    }
};

// A data file's sounds are mixed in place, wherever their bytes lie: DC at
// an aligned and at an odd address reaches both channels from the first frame.
TEST_F(MixCoreTest, DcMonoSixteenBitReachesBothChannelsExactlyFromTheFirstFrame) {
    for (const size_t offset : {size_t(0), size_t(1)}) {
        SCOPED_TRACE(offset ? "odd address" : "aligned");
        // The extra byte for the odd case keeps 4800 whole frames behind the offset, so both
        // passes play the same length.
        std::vector<uint8_t> bytes(4800 * 2 + offset, 0);
        for (size_t i = 0; i < 4800; ++i) {
            bytes[offset + 2 * i] = 0x00; // 16384, little-endian
            bytes[offset + 2 * i + 1] = 0x40;
        }
        // Buffer and device both run at 48000, so each output frame lands exactly on a source
        // frame and the comparison can demand equality. Only 1024 of the 4800 frames are rendered,
        // which keeps the end of the sound out of the test.
        ALuint s = Source(Buffer(AL_FORMAT_MONO16, bytes.data() + offset, 4800 * 2, 48000));
        alSourcei(s, AL_SOURCE_DIRECT, 1);
        alSourcePlay(s);
        std::vector<int16_t> out = Render16(1024);
        ASSERT_EQ(out.size(), 2048u);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], 16384) << "sample " << i;
        // 3776 frames are still unplayed here; a source left running would add its 16384 to the
        // next pass.
        StopAndDrain(s);
    }
}

TEST_F(MixCoreTest, RampAt44100OnA48000DeviceFollowsTheInterpolatedLine) {
    // 1024 output frames use about 941 source frames, so 2000 leave room to spare, and the highest
    // value, 4 x 1999 = 7996, fits in 16 bits.
    std::vector<int16_t> ramp(2000);
    for (size_t k = 0; k < ramp.size(); ++k)
        ramp[k] = static_cast<int16_t>(4 * k);
    ALuint s = Source(Buffer(AL_FORMAT_MONO16, ramp.data(), ramp.size() * 2, 44100));
    alSourcei(s, AL_SOURCE_DIRECT, 1);
    alSourcePlay(s);
    std::vector<int16_t> out = Render16(1024);
    // trunc(44100 / 48000 x 16384) = 15052 per output frame.
    for (int i = 0; i < 1024; ++i) {
        // Linear interpolation of a straight line gives the line itself. Frame 16 sits at 16 x
        // 15052 / 16384 = 14.699 source frames and expects 58.797. The tolerance of 1 covers
        // conversion to a whole 16-bit value.
        const double expected = 4.0 * i * 15052.0 / 16384.0;
        ASSERT_NEAR(out[2 * i], expected, 1.0) << "frame " << i;
        ASSERT_EQ(out[2 * i], out[2 * i + 1]);
    }
    // The position after the block is 940.75 frames; the reported offset drops the fraction and
    // gives 940.
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), (1024 * 15052) >> 14);
}

TEST_F(MixCoreTest, ImpulseSpreadsAsOneMinusFractionAndFraction) {
    OpenFormat(AL_FORMAT_STEREO_FLOAT32);
    // A single nonzero sample exposes the two interpolation weights separately, since every other
    // neighbour contributes nothing. 256 output frames end near source frame 235, well inside the
    // 400.
    std::vector<int16_t> pulse(400, 0);
    const int at = 37;
    pulse[at] = 32767;
    ALuint s = Source(Buffer(AL_FORMAT_MONO16, pulse.data(), pulse.size() * 2, 44100));
    alSourcei(s, AL_SOURCE_DIRECT, 1);
    alSourcePlay(s);
    std::vector<float> out = RenderFloat(256);
    // 16-bit samples are scaled by 1/32768, so the largest positive value falls just short of 1.0.
    const double full = 32767.0 / 32768.0;
    int touched = 0;
    for (int i = 0; i < 256; ++i) {
        // Worked through: output frame 40 is at 36.748, so the impulse is the following sample and
        // weighs 0.748; frame 41 is at 37.667, so it is the current sample and weighs 1 - 0.667 =
        // 0.333. Frames 39 and 42 miss it.
        const long long total = 15052LL * i;
        const long long p = total >> 14;
        const double f = static_cast<double>(total & 0x3FFF) / 16384.0;
        double expected = 0.0;
        if (p == at)
            expected = (1.0 - f) * full;
        else if (p + 1 == at)
            expected = f * full;
        if (expected != 0.0) ++touched;
        ASSERT_NEAR(out[2 * i], expected, 1e-6) << "frame " << i;
    }
    // Confirms that the loop really expected sound twice; with no nonzero expectation, a silent
    // output would pass.
    EXPECT_EQ(touched, 2);
}

TEST_F(MixCoreTest, ShortLoopsOfEveryLayoutFollowTheInterpolatedLineAcrossBlocks) {
    OpenFormat(AL_FORMAT_STEREO_FLOAT32);
    // 37 source frames last only about 40 output frames, so the 418 frames rendered below cross
    // the loop seam many times and at varying fractions.
    const int count = 37;
    // Left rises, right falls; mono uses the left.
    auto left = [](uint64_t k) { return static_cast<int16_t>(900 * k - 16000); };
    // The argument is unsigned, so the subtraction wraps once 700 * k exceeds 15000; the cast
    // keeps the low 16 bits and restores the negative value, as k = 22 gives -400. The left
    // channel depends on the same for its negative start.
    auto right = [](uint64_t k) { return static_cast<int16_t>(15000 - 700 * k); };
    std::vector<int16_t> mono, stereo;
    for (int k = 0; k < count; ++k) {
        mono.push_back(left(k));
        stereo.push_back(left(k));
        stereo.push_back(right(k));
    }
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        ALuint s = channels == 1
                       ? Source(Buffer(AL_FORMAT_MONO16, mono.data(), mono.size() * 2, 44100))
                       : Source(Buffer(AL_FORMAT_STEREO16, stereo.data(), stereo.size() * 2, 44100));
        alSourcei(s, AL_SOURCE_DIRECT, 1);
        alSourcei(s, AL_LOOPING, 1);
        alSourcePlay(s);
        // Counts on through all blocks, so an error in the position carried from one block to the
        // next shows up as a mismatch.
        uint64_t frame = 0;
        // The sizes differ so that block edges fall at unrelated places in the loop; the 3-frame
        // block is much shorter than one pass, the 101 and 250 ones hold several seams.
        for (int block : {101, 64, 3, 250}) {
            std::vector<float> out = RenderFloat(block);
            for (int i = 0; i < block; ++i, ++frame) {
                const uint64_t total = frame * 15052;
                // Wrapping whole frames after the shift leaves the fraction alone, because the
                // loop is a whole number of frames long. Output frame 40 gives p = 36 and t =
                // 0.748, so it mixes about 25% of the last sample, 16400, with 75% of the first,
                // -16000.
                const uint64_t p = (total >> 14) % count;
                const float t = static_cast<float>(total & 0x3FFF) / 16384.0f;
                // The last frame leads into the first, at a block's start too.
                const uint64_t next = p + 1 < count ? p + 1 : 0;
                const float l = (1 - t) * (left(p) / 32768.0f) + t * (left(next) / 32768.0f);
                const float r = (1 - t) * (right(p) / 32768.0f) + t * (right(next) / 32768.0f);
                ASSERT_NEAR(out[2 * i], l, 1e-6) << "frame " << frame;
                ASSERT_NEAR(out[2 * i + 1], channels == 1 ? l : r, 1e-6) << "frame " << frame;
            }
        }
        StopAndDrain(s);
        frame = 0;
    }
}

// A ramp played as one looping buffer or as queued buffers of one layout
// must come out as the ramp itself resampled: the frame after a buffer's
// last is the loop start or the next buffer's first, whether the boundary
// falls on a block's first frame or inside a block.
struct SeamCase {
    const char* name;
    // A looping case attaches its one buffer through AL_BUFFER and uses no queue, so it must list
    // a single length.
    bool looping;
    std::vector<int> lengths; // frames of each buffer, queued in order
};

TEST_F(MixCoreTest, LoopSeamsAndQueueBoundariesInterpolateLikeTheWholeRamp) {
    OpenFormat(AL_FORMAT_STEREO_FLOAT32);
    constexpr uint64_t kStep = 15052; // 44100 on 48000
    const SeamCase cases[] = {
        {"looping buffer", true, {61}},
        {"two queued buffers", false, {61, 90}},
        {"three queued buffers", false, {45, 45, 70}},
    };
    for (const SeamCase& c : cases) {
        SCOPED_TRACE(c.name);
        int total = 0;
        for (int n : c.lengths)
            total += n;
        // Sample k of the whole stream (taken modulo the loop).
        const auto sample = [&](uint64_t k) {
            // The index wraps only for a loop. A queued stream has no sample past its total, so
            // the frame limit below must keep p + 1 inside it.
            const int i = static_cast<int>(c.looping ? k % static_cast<uint64_t>(total) : k);
            return static_cast<int16_t>(200 * i - 16000);
        };
        std::vector<std::vector<int16_t>> parts;
        std::vector<ALuint> ids;
        // at is the position in the whole stream where the buffer begins, so the ramp runs on
        // unbroken: with lengths 61 and 90 the second buffer opens at sample 61, which is -3800.
        for (int at = 0; const int n : c.lengths) {
            std::vector<int16_t> part;
            for (int k = 0; k < n; ++k)
                part.push_back(sample(static_cast<uint64_t>(at + k)));
            at += n;
            // Moving a vector keeps its heap storage, and so does the growth of parts, so the data
            // pointers given to Buffer stay valid for the rest of the case.
            parts.push_back(std::move(part));
            ids.push_back(Buffer(AL_FORMAT_MONO16, parts.back().data(), parts.back().size() * 2, 44100));
        }
        // Created without a buffer, because OpenAL refuses to queue onto a source that already
        // holds a static one.
        ALuint s = Source();
        if (c.looping) {
            alSourcei(s, AL_BUFFER, static_cast<ALint>(ids[0]));
            alSourcei(s, AL_LOOPING, 1);
        } else {
            alSourceQueueBuffers(s, static_cast<ALsizei>(ids.size()), ids.data());
        }
        alSourcei(s, AL_SOURCE_DIRECT, 1);
        alSourcePlay(s);
        // The first block ends just as the first buffer's last frame is
        // reached, so the next block starts on it; later boundaries fall
        // inside blocks of 23 frames.
        const uint64_t last = static_cast<uint64_t>(c.lengths[0] - 1);
        // Rounds up to the first output frame at or past the last source frame. For 61 frames, 60
        // x 16384 / 15052 = 65.3 gives 66, and output frame 66 lies at 60.634. As the step is
        // under one source frame, it cannot jump past that frame.
        const int first = static_cast<int>(((last << 14) + kStep - 1) / kStep);
        // Stop before the stream's last frame: there the sound ends.
        const int frames = static_cast<int>((static_cast<uint64_t>(total - 1) << 14) / kStep) - 1;
        // The loop runs for about four passes to meet its seam repeatedly. For one 61-frame loop,
        // frames is 64 and the limit 256.
        const int limit = c.looping ? 4 * frames : frames;
        int blockStarts = 0;
        uint64_t frame = 0;
        for (int block = first; frame < static_cast<uint64_t>(limit); block = 23) {
            // Trims the last block to the limit, so a queued stream is never rendered into its
            // end.
            block = std::min<int>(block, limit - static_cast<int>(frame));
            const std::vector<float> out = RenderFloat(block);
            for (int i = 0; i < block; ++i, ++frame) {
                const uint64_t position = frame * kStep;
                const uint64_t p = position >> 14;
                const double t = static_cast<double>(position & 0x3FFF) / 16384.0;
                // Reads both neighbours from the whole stream, without regard to buffers. At
                // 60.634 in the two-buffer case, sample 60 is the first buffer's last and sample
                // 61 the second buffer's first.
                const double expected = ((1 - t) * sample(p) + t * sample(p + 1)) / 32768.0;
                ASSERT_NEAR(out[2 * i], expected, 1e-6) << "frame " << frame;
                ASSERT_EQ(out[2 * i], out[2 * i + 1]) << "frame " << frame;
                const uint64_t inBuffer = c.looping ? p % static_cast<uint64_t>(total) : p;
                // Counts the blocks that open on the first buffer's last frame, where the second
                // neighbour already lies beyond that buffer.
                if (i == 0 && inBuffer == last) ++blockStarts;
            }
        }
        // Keeps the block arithmetic honest: if a changed length or step moved the boundary, the
        // samples could still match without this edge ever being tried.
        EXPECT_GE(blockStarts, 1) << "no block started on a buffer's last frame";
        StopAndDrain(s);
    }
}

// One source position in the horizontal plane, with the listener at the origin facing -z and +x to
// the right. The length of gains also states how many output channels the format must have.
struct PanCase {
    const char* name;
    ALenum format;
    float x, z;
    std::vector<float> gains;
};

TEST_F(MixCoreTest, MonoSourcePansByTheSpeakerRing) {
    // The squares add up to 1 (0.854 + 0.146), so a pair of speakers with these gains keeps the
    // full power, as the 45-degree pairs do.
    const float c22 = 0.92387953f, s22 = 0.38268343f; // cos and sin of 22.5 degrees
    const std::vector<PanCase> cases = {
        {"stereo ahead", AL_FORMAT_STEREO_FLOAT32, 0, -1, {kC45, kC45}},
        {"stereo right", AL_FORMAT_STEREO_FLOAT32, 1, 0, {0, 1}},
        {"stereo left", AL_FORMAT_STEREO_FLOAT32, -1, 0, {1, 0}},
        {"stereo behind", AL_FORMAT_STEREO_FLOAT32, 0, 1, {kC45, kC45}},
        {"quad ahead", AL_FORMAT_QUAD32, 0, -1, {kC45, kC45, 0, 0}},
        {"quad right", AL_FORMAT_QUAD32, 1, 0, {0, kC45, 0, kC45}},
        {"quad left", AL_FORMAT_QUAD32, -1, 0, {kC45, 0, kC45, 0}},
        {"quad behind", AL_FORMAT_QUAD32, 0, 1, {0, 0, kC45, kC45}},
        // 5.1: FL FR FC LFE BL BR; the LFE always takes the full gain.
        {"5.1 ahead", AL_FORMAT_51CHN32, 0, -1, {0, 0, 1, 1, 0, 0}},
        {"5.1 right", AL_FORMAT_51CHN32, 1, 0, {0, s22, 0, 1, 0, c22}},
        {"5.1 left", AL_FORMAT_51CHN32, -1, 0, {s22, 0, 0, 1, c22, 0}},
        {"5.1 behind", AL_FORMAT_51CHN32, 0, 1, {0, 0, 0, 1, kC45, kC45}},
    };
    std::vector<float> one(4800, 1.0f);
    for (const PanCase& c : cases) {
        SCOPED_TRACE(c.name);
        OpenFormat(c.format);
        // The source is left non-direct so that its position pans it. Each position is at distance
        // 1, OpenAL's default reference distance, so attenuation does not alter the expected
        // gains.
        ALuint s = Source(Buffer(AL_FORMAT_MONO_FLOAT32, one.data(), one.size() * 4, 48000));
        alSource3f(s, AL_POSITION, c.x, 0, c.z);
        alSourcePlay(s);
        std::vector<float> out = RenderFloat(16);
        // The last of the 16 frames is compared, across all channels. Since the input is a
        // constant 1.0, each output sample is the channel's gain itself.
        const size_t ch = c.gains.size();
        ASSERT_EQ(out.size(), 16 * ch);
        for (size_t j = 0; j < ch; ++j)
            EXPECT_NEAR(out[ch * 15 + j], c.gains[j], 1e-6) << "channel " << j;
    }
}

TEST_F(MixCoreTest, StereoSourceRoutesByOutputChannelCount) {
    // Mono output, the front centre and the LFE get the average, (0.25 + 0.5) / 2 = 0.375; the
    // remaining pairs repeat left and right at full level.
    const std::vector<std::pair<ALenum, std::vector<float>>> cases = {
        {AL_FORMAT_MONO_FLOAT32, {0.375f}},
        {AL_FORMAT_STEREO_FLOAT32, {0.25f, 0.5f}},
        {AL_FORMAT_QUAD32, {0.25f, 0.5f, 0.25f, 0.5f}},
        {AL_FORMAT_51CHN32, {0.25f, 0.5f, 0.375f, 0.375f, 0.25f, 0.5f}},
        {AL_FORMAT_71CHN32, {0.25f, 0.5f, 0.375f, 0.375f, 0.25f, 0.5f, 0.25f, 0.5f}},
    };
    std::vector<float> lr;
    for (int i = 0; i < 1000; ++i) {
        lr.push_back(0.25f);
        lr.push_back(0.5f);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second.size());
        OpenFormat(c.first);
        ALuint s = Source(Buffer(AL_FORMAT_STEREO_FLOAT32, lr.data(), lr.size() * 4, 48000));
        alSourcei(s, AL_SOURCE_DIRECT, 1);
        alSourcePlay(s);
        std::vector<float> out = RenderFloat(8);
        for (size_t j = 0; j < c.second.size(); ++j)
            EXPECT_FLOAT_EQ(out[j], c.second[j]) << "channel " << j;
    }
}

TEST_F(MixCoreTest, SourceStartedBetweenBlocksBeginsAtItsTickTime) {
    std::vector<int16_t> dc(48000, 16384);
    ALuint s = Source(Buffer(AL_FORMAT_MONO16, dc.data(), dc.size() * 2, 48000));
    alSourcei(s, AL_SOURCE_DIRECT, 1);
    clock.now += 5000;
    Render16(1024); // sets the previous mix time
    // Must be read after the first render and before the tick time is set, because the start delay
    // is measured from that mix.
    const int64_t mixedAt = Timing_Time();
    // Has to precede alSourcePlay, which takes its start time from the tick. In microseconds,
    // 10000 x 48000 / 1000000 = 480 silent frames.
    ALC_SetTickTime(mixedAt + 10000); // 10 ms later: 480 frames at 48 kHz
    alSourcePlay(s);
    std::vector<int16_t> out = Render16(1024);
    for (int i = 0; i < 480; ++i)
        ASSERT_EQ(out[2 * i], 0) << i;
    for (int i = 480; i < 1024; ++i)
        ASSERT_EQ(out[2 * i], 16384) << i;
    // The silent lead-in does not consume source frames: only the 544 audible ones count.
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 1024 - 480);
}

TEST_F(MixCoreTest, LoopingBufferWrapsWithoutAGap) {
    std::vector<int16_t> saw(100);
    for (int k = 0; k < 100; ++k)
        saw[k] = static_cast<int16_t>(k * 100);
    ALuint s = Source(Buffer(AL_FORMAT_MONO16, saw.data(), saw.size() * 2, 48000));
    alSourcei(s, AL_SOURCE_DIRECT, 1);
    alSourcei(s, AL_LOOPING, 1);
    alSourcePlay(s);
    int frame = 0;
    // The first two blocks end at frame 300, exactly on a loop boundary, while the wraps at 100
    // and 200 fall inside blocks. The total of 377 leaves the offset at 77.
    for (int block : {150, 150, 77}) {
        std::vector<int16_t> out = Render16(block);
        for (int i = 0; i < block; ++i, ++frame)
            ASSERT_EQ(out[2 * i], saw[frame % 100]) << "frame " << frame;
    }
    EXPECT_EQ(State(s), AL_PLAYING);
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), frame % 100);
}

TEST_F(MixCoreTest, QueueMovesOnCountsProcessedAndStopsAfterTheLast) {
    std::vector<std::vector<int16_t>> parts = {
        std::vector<int16_t>(100, 1000), std::vector<int16_t>(100, 2000), std::vector<int16_t>(100, 3000)};
    ALuint ids[3];
    for (int i = 0; i < 3; ++i)
        ids[i] = Buffer(AL_FORMAT_MONO16, parts[i].data(), 200, 48000);
    ALuint s = Source();
    alSourceQueueBuffers(s, 3, ids);
    alSourcei(s, AL_SOURCE_DIRECT, 1);
    alSourcePlay(s);
    // 250 frames use up two buffers and half of the third, so two count as processed while the
    // source still plays.
    std::vector<int16_t> out = Render16(250);
    for (int i = 0; i < 250; ++i)
        ASSERT_EQ(out[2 * i], 1000 * (1 + i / 100)) << i;
    EXPECT_EQ(Geti(s, AL_BUFFERS_PROCESSED), 2);
    out = Render16(100);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(out[2 * i], 3000) << i;
    for (int i = 50; i < 100; ++i)
        ASSERT_EQ(out[2 * i], 0) << i;
    EXPECT_EQ(State(s), AL_STOPPED);
    // A finished queue reports no current buffer, unlike a static source, which keeps its buffer
    // after stopping. The queued names remain until they are unqueued below.
    EXPECT_EQ(Geti(s, AL_BUFFER), 0);
    EXPECT_EQ(Geti(s, AL_BUFFERS_PROCESSED), 3);
    ALuint back[3] = {};
    alSourceUnqueueBuffers(s, 3, back);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(back[0], ids[0]);
    EXPECT_EQ(back[2], ids[2]);
}

TEST_F(MixCoreTest, QueuedBufferOfAnotherLayoutIsNotReadWithTheFirstOnesFrameSize) {
    OpenFormat(AL_FORMAT_STEREO_FLOAT32);
    // A frame here takes 8 bytes against 1 in the second buffer. Reading that one with the first's
    // frame size would take 80 bytes from an array of 10.
    const std::vector<float> wide(2 * 10, 0.5f);     // 10 stereo float frames
    // 8-bit samples are unsigned with silence at 128, so 192 gives (192 - 128) / 128 = 0.5, the
    // same level as the first buffer.
    const std::vector<uint8_t> narrow(10, 128 + 64); // 10 mono 8-bit frames: 0.5
    ALuint ids[2] = {Buffer(AL_FORMAT_STEREO_FLOAT32, wide.data(), wide.size() * 4, 48000),
                     Buffer(AL_FORMAT_MONO8, narrow.data(), narrow.size(), 48000)};
    ALuint s = Source();
    alSourceQueueBuffers(s, 2, ids);
    alSourcei(s, AL_SOURCE_DIRECT, 1);
    alSourcePlay(s);
    std::vector<float> out = RenderFloat(16);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(out[2 * i], 0.5f) << i;
    for (int i = 10; i < 16; ++i)
        ASSERT_EQ(out[2 * i], 0.0f) << i; // the rest of this block is quiet
    EXPECT_EQ(Geti(s, AL_BUFFERS_PROCESSED), 1);
    out = RenderFloat(4); // the next block reads it as what it is
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 0.5f);
}

TEST_F(MixCoreTest, SingleBufferEndsStoppedAtZeroKeepingItsBuffer) {
    std::vector<int16_t> dc(300, 5000);
    ALuint s = Source(Buffer(AL_FORMAT_MONO16, dc.data(), dc.size() * 2, 48000));
    alSourcePlay(s);
    Render16(512);
    EXPECT_EQ(State(s), AL_STOPPED);
    EXPECT_EQ(Geti(s, AL_BUFFER), 1);
    // Playing a stopped source starts it from the beginning, so the offset is 0 before anything is
    // rendered and exactly 100 after 100 frames.
    alSourcePlay(s);
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 0);
    Render16(100);
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 100);
}

TEST_F(MixCoreTest, SixteenBitOutputClampsAndFloatOutputPassesThrough) {
    // Scaled by 32768, 2.0 and 1.0 both exceed the 16-bit maximum and become 32767, -1.5 becomes
    // -32768, and 0.5 is the in-range value 16384. Even output indices pick the left channel of
    // each frame.
    const std::vector<float> loud = {2.0f, -1.5f, 0.5f, 1.0f};
    for (ALenum format : {AL_FORMAT_STEREO16, AL_FORMAT_STEREO_FLOAT32}) {
        OpenFormat(format);
        ALuint s = Source(Buffer(AL_FORMAT_MONO_FLOAT32, loud.data(), loud.size() * 4, 48000));
        alSourcei(s, AL_SOURCE_DIRECT, 1);
        alSourcePlay(s);
        if (format == AL_FORMAT_STEREO16) {
            std::vector<int16_t> out = Render16(4);
            EXPECT_EQ(out[0], 32767);
            EXPECT_EQ(out[2], -32768);
            EXPECT_EQ(out[4], 16384);
            EXPECT_EQ(out[6], 32767);
        } else {
            std::vector<float> out = RenderFloat(4);
            EXPECT_EQ(out[0], 2.0f);
            EXPECT_EQ(out[2], -1.5f);
            EXPECT_EQ(out[4], 0.5f);
        }
    }
}

TEST_F(MixCoreTest, WithoutACurrentContextTheBlockIsUntouchedAndNothingMoves) {
    std::vector<int16_t> dc(4800, 1000);
    ALuint s = Source(Buffer(AL_FORMAT_MONO16, dc.data(), dc.size() * 2, 48000));
    alSourcePlay(s);
    alcMakeContextCurrent(nullptr);
    // Filled with a nonzero pattern so that a block overwritten with silence is told apart from
    // one left alone. Render is called directly to keep that pattern in the block.
    std::vector<int16_t> block(2 * 64, 0x5555);
    offline->Render(block.data(), 64);
    for (int16_t v : block)
        ASSERT_EQ(v, 0x5555);
    // The context must be current again before the source can be queried.
    alcMakeContextCurrent(context);
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 0);
}

TEST_F(MixCoreTest, DirectSourceGetsEqualGainsAndNoDopplerWhereverItIs) {
    OpenFormat(AL_FORMAT_QUAD32);
    std::vector<float> one(4800, 1.0f);
    ALuint s = Source(Buffer(AL_FORMAT_MONO_FLOAT32, one.data(), one.size() * 4, 48000));
    alSourcei(s, AL_SOURCE_DIRECT, 1);
    alSourcei(s, AL_SOURCE_RELATIVE, 1);
    // The distance is about 0.56. Position and velocity would both affect an ordinary source; here
    // each of the four channels must carry the full 1.0 and 100 output frames must use exactly 100
    // source frames.
    alSource3f(s, AL_POSITION, 0.5f, 0, 0.25f); // inside the reference distance
    alSource3f(s, AL_VELOCITY, 0, 0, -200.0f);
    alSourcePlay(s);
    std::vector<float> out = RenderFloat(100);
    for (int j = 0; j < 4; ++j)
        EXPECT_FLOAT_EQ(out[4 * 99 + j], 1.0f);
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 100);
}

TEST_F(MixCoreTest, DopplerFactorZeroLeavesOnlyThePitch) {
    std::vector<int16_t> dc(48000, 100);
    for (float doppler : {0.0f, 1.0f}) {
        SCOPED_TRACE(doppler);
        ALuint s = Source(Buffer(AL_FORMAT_MONO16, dc.data(), dc.size() * 2, 48000));
        alSourcei(s, AL_SOURCE_RELATIVE, 1);
        alSource3f(s, AL_POSITION, 0, 0, -10.0f);
        // The source sits at -z and moves toward +z, so Doppler raises its pitch and it uses more
        // than one source frame per output frame. The test checks the direction of the change, not
        // its size.
        alSource3f(s, AL_VELOCITY, 0, 0, 100.0f); // approaching the listener
        alSourcef(s, AL_DOPPLER_FACTOR, doppler);
        alSourcePlay(s);
        Render16(1000);
        if (doppler == 0.0f)
            EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 1000);
        else
            EXPECT_GT(Geti(s, AL_SAMPLE_OFFSET), 1000);
        StopAndDrain(s);
    }
}

TEST_F(MixCoreTest, EqualConeAnglesCountTheEdgeAsInside) {
    OpenFormat(AL_FORMAT_STEREO_FLOAT32);
    std::vector<float> one(4800, 1.0f);
    ALuint s = Source(Buffer(AL_FORMAT_MONO_FLOAT32, one.data(), one.size() * 4, 48000));
    alSourcei(s, AL_SOURCE_RELATIVE, 1);
    alSource3f(s, AL_POSITION, 0, 0, -1.0f);
    alSource3f(s, AL_DIRECTION, 1.0f, 0, 0); // at right angles to the listener
    // The direction is perpendicular to the line to the listener, so their dot product is 0.
    // Taking acos(0) through float arithmetic gives the edge the rounding of such a computed
    // angle, not that of a literal 90.
    const float edge = std::acos(0.0f) * 180.0f / 3.1415927f;
    alSourcef(s, AL_CONE_INNER_ANGLE, edge);
    alSourcef(s, AL_CONE_OUTER_ANGLE, edge);
    // With no gain outside the cone, treating the edge as outside would give silence. Equal angles
    // also leave a transition of zero width, which cannot be interpolated across.
    alSourcef(s, AL_CONE_OUTER_GAIN, 0.0f);
    alSourcePlay(s);
    std::vector<float> out = RenderFloat(4);
    EXPECT_NEAR(out[6], kC45, 1e-6);
    EXPECT_NEAR(out[7], kC45, 1e-6);
}

TEST_F(MixCoreTest, OneFrameBufferAtPitch256StaysInsideItsSamples) {
    const int16_t one[1] = {12000};
    for (int looping : {1, 0}) {
        SCOPED_TRACE(looping);
        ALuint s = Source(Buffer(AL_FORMAT_MONO16, one, 2, 48000));
        alSourcei(s, AL_SOURCE_DIRECT, 1);
        alSourcei(s, AL_LOOPING, looping);
        // Each output frame advances 256 source frames through a buffer of one. Looping brings
        // every position back to frame 0, whose next neighbour is itself, so the output stays
        // constant; without looping, the second output frame is already past the end.
        alSourcef(s, AL_PITCH, 256.0f);
        alSourcePlay(s);
        std::vector<int16_t> out = Render16(1024);
        EXPECT_EQ(out[0], 12000);
        if (looping) {
            for (int i = 0; i < 1024; ++i)
                ASSERT_EQ(out[2 * i], 12000) << i;
            EXPECT_EQ(State(s), AL_PLAYING);
        } else {
            EXPECT_EQ(out[2], 0);
            EXPECT_EQ(State(s), AL_STOPPED);
        }
        StopAndDrain(s);
    }
}

TEST_F(MixCoreTest, LargeStepTimesABlockIsAdvancedIn64Bits) {
    std::vector<int16_t> dc(1000, 1);
    ALuint s = Source(Buffer(AL_FORMAT_MONO16, dc.data(), dc.size() * 2, 48000));
    alSourcei(s, AL_LOOPING, 1);
    alSourcef(s, AL_PITCH, 256.0f); // step 2^22: 1024 of them make 2^32
    alSourcePlay(s);
    Render16(1024);
    // 2^32 >> 14 is 262144 frames, and modulo 1000 that is 144. In 32 bits the product would wrap
    // to 0 and the offset would not move.
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), static_cast<int>((1ull << 32 >> 14) % 1000));
}

TEST_F(MixCoreTest, OffsetPastTheEndIsPlacedInsideTheBuffer) {
    std::vector<int16_t> saw(100);
    for (int k = 0; k < 100; ++k)
        saw[k] = static_cast<int16_t>(k);
    ALuint s = Source(Buffer(AL_FORMAT_MONO16, saw.data(), saw.size() * 2, 48000));
    alSourcei(s, AL_SOURCE_DIRECT, 1);
    alSourcei(s, AL_LOOPING, 1);
    alSourcePlay(s);
    // Set while playing, the offset is taken modulo the buffer's length. 1e9 is exact as a float
    // (1953125 x 512), so the integer remainder below is computed from the same number.
    alSourcef(s, AL_SAMPLE_OFFSET, 1e9f);
    std::vector<int16_t> out = Render16(4);
    const int start = static_cast<int>(1000000000u % 100u);
    EXPECT_EQ(out[0], saw[start]);
}

TEST_F(MixCoreTest, FormatWithoutAResamplerIsLoggedSkippedAndStillEnds) {
    // 480 frames run out within the 512-frame block, so the source must reach its end although no
    // sample of it is mixed.
    std::vector<double> samples(480, 0.5);
    ALuint s = Source(Buffer(AL_FORMAT_MONO_DOUBLE_EXT, samples.data(), samples.size() * 8, 48000));
    alSourcePlay(s);
    std::vector<int16_t> out = Render16(512);
    for (int16_t v : out)
        ASSERT_EQ(v, 0);
    EXPECT_STREQ(debugLog.Text(), "no mixing function for 1 source channels 8 source bytes\n");
    EXPECT_EQ(State(s), AL_STOPPED);
}

TEST_F(MixCoreTest, GainChangeRampsAcrossTheNextBlock) {
    OpenFormat(AL_FORMAT_STEREO_FLOAT32);
    std::vector<float> one(48000, 1.0f);
    std::vector<int16_t> half(48000, 16384);
    std::vector<int16_t> pairs;
    for (int i = 0; i < 48000; ++i) {
        pairs.push_back(16384);
        pairs.push_back(-8192);
    }
    // The same gain changes run through three layouts. left and right are the constant levels at
    // gain 1, so each expected sample is the level times the ramp.
    struct Case {
        const char* name;
        ALenum format;
        const void* data;
        size_t bytes;
        float left, right; // the samples' values
    };
    const Case cases[] = {
        {"mono float", AL_FORMAT_MONO_FLOAT32, one.data(), one.size() * 4, 1.0f, 1.0f},
        {"mono 16-bit", AL_FORMAT_MONO16, half.data(), half.size() * 2, 0.5f, 0.5f},
        {"stereo 16-bit", AL_FORMAT_STEREO16, pairs.data(), pairs.size() * 2, 0.5f, -0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ALuint s = Source(Buffer(c.format, c.data, c.bytes, 48000));
        alSourcei(s, AL_SOURCE_DIRECT, 1);
        alSourcePlay(s);
        // Settles the source at gain 1; the ramp below starts from the gain used in the previous
        // block.
        RenderFloat(100);
        alSourcef(s, AL_GAIN, 0.0f);
        std::vector<float> out = RenderFloat(100);
        // From 1 toward 0 in 100 equal steps: frame k has 1 - k/100.
        for (int k = 0; k < 100; ++k) {
            // For the 16-bit mono case, frame 25 expects 0.5 x 0.75 = 0.375. The target 0 is not
            // reached inside the block, only from the first frame of the next.
            ASSERT_NEAR(out[2 * k], c.left * (1.0f - k / 100.0f), 1e-5) << k;
            ASSERT_NEAR(out[2 * k + 1], c.right * (1.0f - k / 100.0f), 1e-5) << k;
        }
        out = RenderFloat(10);
        for (float v : out)
            ASSERT_EQ(v, 0.0f);
        alSourcef(s, AL_GAIN, 0.5f); // and back up, over a block the bulk path splits unevenly
        out = RenderFloat(37);
        for (int k = 0; k < 37; ++k)
            ASSERT_NEAR(out[2 * k], c.left * 0.5f * k / 37.0f, 1e-5) << k;
        out = RenderFloat(8);
        EXPECT_FLOAT_EQ(out[14], c.left * 0.5f);
        EXPECT_FLOAT_EQ(out[15], c.right * 0.5f);
        StopAndDrain(s);
    }
}

TEST_F(MixCoreTest, ListenerMaskKeepsSourcesOutOfTheMixButAdvancing) {
    std::vector<int16_t> dc(4800, 1000);
    ALuint s = Source(Buffer(AL_FORMAT_MONO16, dc.data(), dc.size() * 2, 48000));
    alSourcei(s, AL_SOURCE_DIRECT, 1);
    // Masks 2 and 1 share no bit, so the source is silent, yet its offset must move on by 64. The
    // later mask 3 includes bit 1 and makes it audible.
    alSetListenerMask(2); // taken by the next play; the device listens to 1
    alSourcePlay(s);
    std::vector<int16_t> out = Render16(64);
    for (int16_t v : out)
        ASSERT_EQ(v, 0);
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 64);
    alSourceListenerMask(s, 3);
    // First heard 64 frames in, part-way through: it fades in, then holds.
    const int fade = ALu_FadeFrames(offline);
    out = Render16(fade + 64);
    EXPECT_LT(out[0], 10);
    for (int i = fade; i < fade + 64; ++i)
        ASSERT_EQ(out[2 * i], 1000) << i;
}

TEST_F(MixCoreTest, DistanceModelsAttenuate) {
    OpenFormat(AL_FORMAT_MONO_FLOAT32);
    std::vector<float> one(4800, 1.0f);
    // expected is the model's own result, before gain limits. Inverse at 4 gives 1 / (1 + 3) =
    // 0.25; the clamped models cut 40 and 100 down to 10, hence 0.1; linear at 5.5 gives 1 - 4.5 /
    // 9 = 0.5, and at 19 it gives 1 - 18 / 9 = -1.
    struct Case {
        ALenum model;
        float distance;
        float expected;
    };
    // ref 1, rolloff 1, max 10; the mono ring puts everything in front.
    const Case cases[] = {
        {AL_INVERSE_DISTANCE_CLAMPED, 4.0f, 0.25f},   {AL_INVERSE_DISTANCE_CLAMPED, 40.0f, 0.1f},
        {AL_INVERSE_DISTANCE, 40.0f, 0.025f},         {AL_LINEAR_DISTANCE_CLAMPED, 5.5f, 0.5f},
        {AL_LINEAR_DISTANCE, 19.0f, -1.0f},           {AL_EXPONENT_DISTANCE, 4.0f, 0.25f},
        {AL_EXPONENT_DISTANCE_CLAMPED, 100.0f, 0.1f}, {AL_NONE, 50.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        ALuint s = Source(Buffer(AL_FORMAT_MONO_FLOAT32, one.data(), one.size() * 4, 48000));
        alSourcei(s, AL_DISTANCE_MODEL, c.model);
        alSourcef(s, AL_MAX_DISTANCE, 10.0f);
        alSourcef(s, AL_DOPPLER_FACTOR, 0.0f);
        alSource3f(s, AL_POSITION, 0, 0, -c.distance);
        alSourcePlay(s);
        std::vector<float> out = RenderFloat(2);
        // The linear model is not limited below 0; the minimum gain 0 is.
        EXPECT_NEAR(out[1], c.expected < 0 ? 0.0f : c.expected, 1e-6);
        StopAndDrain(s);
    }
}

} // namespace
} // namespace audiotest
