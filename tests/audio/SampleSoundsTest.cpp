// The sample game's generated sounds open and close at silence: a sound
// that starts or stops mid-waveform clicks.

#include "SampleSounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

int SampleSounds_Peak(const std::vector<int16_t>& pcm) {
    int peak = 0;
    for (int16_t s : pcm) peak = std::max(peak, std::abs(int(s)));
    return peak;
}

// The largest step between neighbours among the count samples from first.
int SampleSounds_LargestStep(const std::vector<int16_t>& pcm, size_t first, size_t count) {
    int largest = 0;
    for (size_t i = first + 1; i < first + count && i < pcm.size(); ++i)
        largest = std::max(largest, std::abs(int(pcm[i]) - int(pcm[i - 1])));
    return largest;
}

TEST(SampleSounds, EverySoundStartsAndEndsAtSilenceWithoutAJump) {
    const std::vector<databuilder::SampleSound> sounds = databuilder::SampleSounds();
    ASSERT_EQ(sounds.size(), 3u);
    for (const databuilder::SampleSound& sound : sounds) {
        SCOPED_TRACE(sound.file);
        const std::vector<int16_t> pcm = databuilder::SampleSound_Pcm16(sound);
        ASSERT_GT(pcm.size(), size_t(sound.rate / 10));
        EXPECT_LE(std::abs(int(pcm.front())), 1);
        EXPECT_LE(std::abs(int(pcm.back())), 1);
        // Over the first and last millisecond no step is more than a tenth
        // of the sound's peak: the waveform grows out of silence.
        const int peak = SampleSounds_Peak(pcm);
        ASSERT_GT(peak, 1000) << "the sound is audible";
        const size_t edge = size_t(sound.rate / 1000);
        EXPECT_LE(SampleSounds_LargestStep(pcm, 0, edge), peak / 10);
        EXPECT_LE(SampleSounds_LargestStep(pcm, pcm.size() - edge, edge), peak / 10);
    }
}

TEST(SampleSounds, FadeEndsSilencesBothEndsAndKeepsTheMiddle) {
    const struct {
        const char* name;
        size_t size;
    } cases[] = {{"empty", 0}, {"one sample", 1}, {"two samples", 2}, {"shorter than two ramps", 150}, {"long", 4000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> pcm(c.size, 0.5f);
        databuilder::FadeEnds(pcm, 22050);
        ASSERT_EQ(pcm.size(), c.size);
        if (c.size == 0) continue;
        EXPECT_EQ(pcm.front(), 0.0f);
        EXPECT_EQ(pcm.back(), 0.0f);
        for (size_t i = 1; i < pcm.size() / 2; ++i) EXPECT_GE(pcm[i], pcm[i - 1]) << "rises at " << i;
        if (c.size == 4000) {
            EXPECT_EQ(pcm[2000], 0.5f) << "the middle is untouched";
        }
    }
}

} // namespace
