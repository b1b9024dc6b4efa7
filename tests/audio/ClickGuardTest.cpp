// The mixer's click guards: a source first heard part-way through its sound
// fades in, a source stopped or paused while audible fades out over the next
// frames though it reads stopped at once, and everything else starts and
// stops exactly as before. A click is a step from or to silence: the tests
// bound the first and last frames of each fade and its largest step.
#include "audio/AudioTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace audiotest {
namespace {

using namespace kxal;

constexpr int16_t kClickGuardLevel = 32767;
// A fade spread over its whole length steps at most pi/2 / length of the
// level per frame; a jump, or a fade of a few frames, steps far more.
int ClickGuard_StepBound(int fade) {
    return kClickGuardLevel * 2 / fade;
}

int ClickGuard_LargestStep(const std::vector<int16_t>& out, int first, int end) {
    int largest = 0;
    for (int i = first + 1; i < end; ++i)
        largest = std::max(largest, std::abs(out[2 * i] - out[2 * (i - 1)]));
    return largest;
}

class ClickGuardTest : public MixerTest {
protected:
    void SetUp() override {
        MixerTest::SetUp();
        level.assign(48000, kClickGuardLevel);
        fade = ALu_FadeFrames(offline);
    }
    ALuint LevelSource() {
        ALuint s = Source(Buffer(AL_FORMAT_MONO16, level.data(), level.size() * 2, 48000));
        alSourcei(s, AL_SOURCE_DIRECT, 1);
        return s;
    }
    // Renders frames in blocks of the given size, left channel and right.
    std::vector<int16_t> RenderIn(int frames, int block) {
        std::vector<int16_t> out;
        for (int done = 0; done < frames; done += block) {
            const std::vector<int16_t> part = Render16(std::min(block, frames - done));
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    }

    std::vector<int16_t> level;
    int fade = 0;
};

TEST_F(ClickGuardTest, TheFadeLastsAFewMillisecondsAndRisesStrictlyInsideZeroToOne) {
    EXPECT_EQ(fade, 240); // 5 ms at 48 kHz
    float previous = 0.0f;
    for (int k = 0; k < fade; ++k) {
        const float g = ALu_FadeGain(k, fade);
        ASSERT_GT(g, previous) << k;
        ASSERT_LT(g, 1.0f) << k;
        previous = g;
    }
    // Eased at both ends: the first and last gains are within 1e-4 of 0 and 1.
    EXPECT_LT(ALu_FadeGain(0, fade), 1e-4f);
    EXPECT_GT(ALu_FadeGain(fade - 1, fade), 1.0f - 1e-4f);
}

TEST_F(ClickGuardTest, ASourceFirstHeardPartWayFadesInAndOneFromItsStartDoesNot) {
    struct Case {
        const char* name;
        std::function<void(ALuint)> start;
        int block; // frames per rendered block
        bool fades;
        int position; // the play position at the first block
    };
    const Case cases[] = {
        {"from its start", [](ALuint s) { alSourcePlay(s); }, 1024, false, 0},
        {"at a sample offset",
         [](ALuint s) {
             alSourcePlay(s);
             alSourcef(s, AL_SAMPLE_OFFSET, 1000.0f);
         },
         1024, true, 1000},
        {"at a seconds offset, as a sequence's sound key starts it",
         [](ALuint s) {
             alSourcePlay(s);
             alSourcef(s, AL_SEC_OFFSET, 0.25f);
         },
         1024, true, 12000},
        {"at an offset, in blocks shorter than the fade",
         [](ALuint s) {
             alSourcePlay(s);
             alSourcef(s, AL_SAMPLE_OFFSET, 1000.0f);
         },
         50, true, 1000},
        {"resumed after a pause",
         [this](ALuint s) {
             alSourcePlay(s);
             Render16(700);
             alSourcePause(s);
             Render16(fade); // the pause's own fade-out
             alSourcePlay(s);
         },
         1024, true, 700},
        {"from its start, asked to fade in as a stream refilled mid-sound is",
         [](ALuint s) {
             ALC_FadeInNextStart(s);
             alSourcePlay(s);
         },
         1024, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ALuint s = LevelSource();
        c.start(s);
        const int frames = fade + 300;
        const std::vector<int16_t> out = RenderIn(frames, c.block);
        if (!c.fades) {
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ(out[2 * i], kClickGuardLevel) << i;
        } else {
            EXPECT_LE(out[0], 4) << "starts out of silence";
            for (int i = 1; i < fade; ++i)
                ASSERT_GE(out[2 * i], out[2 * (i - 1)]) << "rises at " << i;
            EXPECT_LE(ClickGuard_LargestStep(out, 0, fade), ClickGuard_StepBound(fade));
            for (int i = fade; i < frames; ++i)
                ASSERT_EQ(out[2 * i], kClickGuardLevel) << "full level after the fade, " << i;
        }
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ(out[2 * i], out[2 * i + 1]) << i;
        // The fade takes nothing from the sound's timing.
        EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), c.position + frames);
        StopAndDrain(s);
    }
}

TEST_F(ClickGuardTest, AnAudibleSourceStoppedReadsStoppedAtOnceAndFadesToSilence) {
    struct Case {
        const char* name;
        std::function<void(ALuint)> stop;
        ALint state;
    };
    const Case cases[] = {
        {"stopped", [](ALuint s) { alSourceStop(s); }, AL_STOPPED},
        {"paused", [](ALuint s) { alSourcePause(s); }, AL_PAUSED},
        {"stopped and its buffer taken off, as a released voice",
         [](ALuint s) {
             alSourceStop(s);
             alSourcei(s, AL_BUFFER, 0);
         },
         AL_STOPPED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ALuint s = LevelSource();
        alSourcePlay(s);
        const std::vector<int16_t> before = Render16(100);
        ASSERT_EQ(before[198], kClickGuardLevel);
        c.stop(s);
        EXPECT_EQ(State(s), c.state);
        const int frames = fade + 64;
        const std::vector<int16_t> out = RenderIn(frames, 100);
        EXPECT_GE(out[0], kClickGuardLevel - 4) << "goes on from where it was";
        for (int i = 1; i < frames; ++i)
            ASSERT_LE(out[2 * i], out[2 * (i - 1)]) << "falls at " << i;
        EXPECT_LE(out[2 * (fade - 1)], 4) << "ends into silence";
        EXPECT_LE(ClickGuard_LargestStep(out, 0, fade), ClickGuard_StepBound(fade));
        for (int i = fade; i < frames; ++i)
            ASSERT_EQ(out[2 * i], 0) << "silent after the fade, " << i;
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ(out[2 * i], out[2 * i + 1]) << i;
        EXPECT_EQ(State(s), c.state);
    }
}

TEST_F(ClickGuardTest, AFadingOutSourceMayPlayAgainAtOnceUnderItsTail) {
    const ALuint s = LevelSource();
    alSourcePlay(s);
    Render16(100);
    alSourceStop(s);
    // The source goes straight on with another sound, as a reused voice does.
    std::vector<int16_t> quiet(4800, 8192);
    alSourcei(s, AL_BUFFER,
              static_cast<ALint>(Buffer(AL_FORMAT_MONO16, quiet.data(), quiet.size() * 2, 48000)));
    alSourcef(s, AL_GAIN, 0.5f);
    alSourcePlay(s);
    const std::vector<int16_t> out = Render16(fade + 16);
    EXPECT_EQ(State(s), AL_PLAYING);
    // The old sound at full gain and the new one at half: 32767 is the clamp.
    EXPECT_EQ(out[0], kClickGuardLevel);
    EXPECT_GT(out[2 * (fade / 2)], 4096 + kClickGuardLevel / 3);
    for (int i = fade; i < fade + 16; ++i)
        ASSERT_EQ(out[2 * i], 4096) << "the new sound alone, " << i;
}

TEST_F(ClickGuardTest, ASourceStoppedWhileSilentJustStops) {
    std::vector<int16_t> brief(100, kClickGuardLevel);
    struct Case {
        const char* name;
        std::function<void(ALuint)> before;
    };
    const Case cases[] = {
        {"at gain 0",
         [this](ALuint s) {
             alSourcePlay(s);
             Render16(100);
             alSourcef(s, AL_GAIN, 0.0f);
             Render16(100); // ramps down over this block
         }},
        {"before any block mixed it", [](ALuint s) { alSourcePlay(s); }},
        {"heard by no listener",
         [this](ALuint s) {
             alSetListenerMask(2);
             alSourcePlay(s);
             alSetListenerMask(1);
             Render16(100);
         }},
        {"after a pause has faded it",
         [this](ALuint s) {
             alSourcePlay(s);
             Render16(100);
             alSourcePause(s);
             Render16(fade);
         }},
        {"after its sound ended by itself",
         [this, &brief](ALuint s) {
             alSourcei(s, AL_BUFFER,
                       static_cast<ALint>(Buffer(AL_FORMAT_MONO16, brief.data(), brief.size() * 2, 48000)));
             alSourcePlay(s);
             Render16(200);
             ASSERT_EQ(State(s), AL_STOPPED);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ALuint s = LevelSource();
        c.before(s);
        alSourceStop(s);
        EXPECT_EQ(State(s), AL_STOPPED);
        const std::vector<int16_t> out = Render16(fade + 16);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0) << "sample " << i;
    }
}

TEST_F(ClickGuardTest, ADeletedSourceTakesItsTailWithIt) {
    const ALuint s = LevelSource();
    alSourcePlay(s);
    Render16(100);
    alSourceStop(s);
    alDeleteSources(1, &s);
    const std::vector<int16_t> out = Render16(fade);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << "sample " << i;
}

} // namespace
} // namespace audiotest
