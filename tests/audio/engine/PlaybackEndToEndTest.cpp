// A data file of WAV sounds of every layout and rate and one Ogg decoded at
// load, played one after another over 60 frames on a float device: the WAV
// stretches hold their stored values, the Ogg keeps its tone, and each
// sound stops playing on the frame its length says.
#include "audio/engine/EngineTestSupport.h"

namespace enginetest {
namespace {

using namespace databuilder;

class PlaybackEndToEnd : public EngineFixture {
protected:
    void SetUp() override {
        kxal::OfflineAudioConfig config;
        config.format = kxal::AL_FORMAT_STEREO_FLOAT32;
        Start(config);
    }
};

struct E2eWav {
    const char* what;
    int channels, bits, rate;
    int left, right; // stored sample values (u8 as stored bytes)
};

float E2e_Value(const E2eWav& w, int stored) {
    return w.bits == 8 ? (float(stored) - 128.0f) / 128.0f : float(stored) / 32768.0f;
}

TEST_F(PlaybackEndToEnd, WavStretchesHoldTheirValuesAndTheOggKeepsItsTone) {
    // 0.15 s each: 9 frames of 800 samples at 60 frames a second.
    const E2eWav wavs[] = {
        {"s16 mono 44.1 kHz", 1, 16, 44100, 8000, 8000},
        {"u8 mono 22.05 kHz", 1, 8, 22050, 200, 200},
        {"s16 stereo 22.05 kHz", 2, 16, 22050, 6000, -3000},
        {"u8 stereo 44.1 kHz", 2, 8, 44100, 64, 192},
    };
    DataFileBuilder file;
    std::vector<SoundFields> sounds;
    std::vector<AudioEntry> entries;
    for (size_t i = 0; i < std::size(wavs); ++i) {
        const E2eWav& w = wavs[i];
        const int frames = w.rate * 15 / 100;
        std::vector<uint8_t> bytes;
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < w.channels; ++c) {
                const int v = c == 0 ? w.left : w.right;
                if (w.bits == 8) {
                    bytes.push_back(uint8_t(v));
                } else {
                    bytes.push_back(uint8_t(v & 0xFF));
                    bytes.push_back(uint8_t((v >> 8) & 0xFF));
                }
            }
        SoundFields s;
        s.name = w.what;
        s.audioIndex = uint32_t(i);
        sounds.push_back(s);
        entries.push_back({MakeWav(w.channels, w.bits, w.rate, bytes), false});
    }
    // 0.4 s of a 440 Hz tone at half scale, stereo 44.1 kHz.
    SoundFields ogg;
    ogg.name = "tone";
    ogg.kind = 103;
    ogg.audioIndex = uint32_t(entries.size());
    sounds.push_back(ogg);
    entries.push_back({MakeOgg(2, 44100, SineSamples(2, 44100, 17640, 440.0, 0.5)), false});
    AddSounds(file, sounds);
    AddAudio(file, entries);
    LoadSounds(file);

    for (size_t i = 0; i < std::size(wavs); ++i) {
        const E2eWav& w = wavs[i];
        const int voice = Audio_PlaySimpleSound(int(i), 1.0f, 0);
        std::vector<std::vector<float>> frames;
        int played = 0;
        while (Audio_IsPlaying(voice) && played < 30) {
            frames.push_back(FrameFloat());
            ++played;
        }
        // The resampler steps by rate / 48000 in 14-bit fixed point: the
        // sound lasts its sample count over that step, in output frames.
        const int64_t stored = int64_t(w.rate) * 15 / 100;
        const int64_t step = int64_t(w.rate) * 16384 / 48000;
        const int64_t outFrames = (stored * 16384 + step - 1) / step;
        EXPECT_EQ(played, int((outFrames + 799) / 800)) << w.what;
        // Whole frames inside the sound (the first frame's ramp is left
        // out). A voice at the listener is panned to the centre: every
        // stored value reaches each side times the centre gain.
        const float left = E2e_Value(w, w.left), right = E2e_Value(w, w.right);
        const float centre = 0.70710678f;
        for (size_t f = 1; f + 1 < frames.size(); ++f) {
            for (size_t k = 0; k < frames[f].size(); k += 2) {
                ASSERT_EQ(frames[f][k], frames[1][0]) << w.what << " frame " << f << " sample " << k;
                ASSERT_EQ(frames[f][k + 1], frames[1][1]) << w.what << " frame " << f << " sample " << k;
            }
        }
        ASSERT_GT(frames.size(), 2u);
        EXPECT_NEAR(frames[1][0], left * centre, 1e-6) << w.what;
        EXPECT_NEAR(frames[1][1], right * centre, 1e-6) << w.what;
    }

    const int voice = Audio_PlaySimpleSound(4, 1.0f, 0);
    std::vector<float> left;
    int played = 0;
    while (Audio_IsPlaying(voice) && played < 60) {
        const std::vector<float> frame = FrameFloat();
        for (size_t k = 0; k < frame.size(); k += 2)
            left.push_back(frame[k]);
        ++played;
    }
    kxal::ALint bytes = 0;
    kxal::alGetBufferi(kxal::ALuint(Audio_GetSound(4)->mixerBuffer), kxal::AL_SIZE, &bytes);
    EXPECT_EQ(bytes, 17640 * 4);
    const int64_t outFrames = (int64_t(17640) * 16384 + 15051) / 15052;
    EXPECT_EQ(played, int((outFrames + 799) / 800));
    // The middle of the tone, away from its ends.
    const std::vector<float> middle(left.begin() + 2400, left.end() - 2400);
    double power = 0;
    int crossings = 0;
    for (size_t k = 0; k < middle.size(); ++k) {
        power += double(middle[k]) * middle[k];
        if (k > 0 && (middle[k - 1] < 0) != (middle[k] < 0)) ++crossings;
    }
    const double rms = std::sqrt(power / double(middle.size()));
    const double expectedRms = 0.5 / std::sqrt(2.0) * 0.70710678;
    EXPECT_NEAR(20 * std::log10(rms / expectedRms), 0.0, 1.0) << rms;
    const double frequency = crossings / 2.0 / (double(middle.size()) / 48000.0);
    EXPECT_NEAR(frequency, 440.0, 4.4);
}

} // namespace
} // namespace enginetest
