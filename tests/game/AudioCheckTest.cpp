// Clean sound: the project's synthesised sounds start and end in silence
// and never step faster than their own pitch allows, and an offline render
// of a played-back run (RUNNER_AUDIO_WAV) keeps 1 dB of headroom and has no
// click: no sample-to-sample step far above the steps around it.

#include "GameAssets.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One channel of 16-bit samples at a rate.
struct AudioTrack {
    int rate = 0;
    std::vector<std::vector<int16_t>> channels;
};

uint32_t AudioCheck_Word(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
}

// A 16-bit PCM WAV file; false (why says why) for anything else.
bool AudioCheck_ReadWav(const std::string& path, AudioTrack* track, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
        *why = "not a WAV file: " + path;
        return false;
    }
    int channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id = b.substr(at, 4);
        const size_t size = AudioCheck_Word(b, at + 4, 4);
        if (at + 8 + size > b.size()) break;
        if (id == "fmt " && size >= 16) {
            if (AudioCheck_Word(b, at + 8, 2) != 1) break;
            channels = int(AudioCheck_Word(b, at + 10, 2));
            track->rate = int(AudioCheck_Word(b, at + 12, 4));
            bits = int(AudioCheck_Word(b, at + 22, 2));
        } else if (id == "data" && channels > 0 && bits == 16) {
            track->channels.assign(size_t(channels), {});
            for (size_t i = 0; i + 2 * size_t(channels) <= size; i += 2 * size_t(channels))
                for (int c = 0; c < channels; ++c)
                    track->channels[size_t(c)].push_back(int16_t(AudioCheck_Word(b, at + 8 + i + 2 * size_t(c), 2)));
            return true;
        }
        at += 8 + size + (size & 1);
    }
    *why = "no 16-bit PCM data in " + path;
    return false;
}

double AudioCheck_PeakDbfs(const std::vector<int16_t>& s) {
    int peak = 0;
    for (int16_t v : s)
        peak = std::max(peak, std::abs(int(v)));
    return peak == 0 ? -200.0 : 20.0 * std::log10(peak / 32768.0);
}

// Clicks: samples whose step from the one before is more than `factor`
// times the largest step within `window` samples on either side (the two
// steps next to it left out) and above `floor`. A sine steps at most
// 2·pi·f/rate of its level per sample, so a smooth signal's steps never
// stand out from their neighbours; a note cut or restarted mid-swing does.
std::vector<size_t> AudioCheck_Clicks(const std::vector<int16_t>& s, size_t window, double factor, int floor) {
    std::vector<int> d(s.size(), 0);
    for (size_t i = 1; i < s.size(); ++i)
        d[i] = std::abs(int(s[i]) - int(s[i - 1]));
    // runMax[j]: the largest step of d[j - span + 1 .. j].
    const size_t span = window - 2;
    std::vector<int> runMax(d.size(), 0);
    std::deque<size_t> q;
    for (size_t j = 0; j < d.size(); ++j) {
        while (!q.empty() && d[q.back()] <= d[j])
            q.pop_back();
        q.push_back(j);
        while (q.front() + span <= j)
            q.pop_front();
        runMax[j] = d[q.front()];
    }
    std::vector<size_t> clicks;
    for (size_t i = 1; i < d.size(); ++i) {
        if (d[i] <= floor) continue;
        const int before = i >= 2 ? runMax[i - 2] : 0;
        const int after = i + window < d.size() ? runMax[i + window] : (d.size() > 0 ? runMax.back() : 0);
        if (d[i] > factor * std::max(before, after)) clicks.push_back(i);
    }
    return clicks;
}

constexpr size_t kClickWindow = 64;
constexpr double kClickFactor = 2.5;
constexpr int kClickFloor = 300;

std::vector<int16_t> AudioCheck_Sine(double f, double level, size_t n, size_t cutAt, size_t jumpAt) {
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i) {
        const double ramp = std::min({1.0, double(i) / 200.0, double(n - 1 - i) / 200.0});
        double a = level * ramp;
        if (i >= cutAt) a = 0;
        if (i >= jumpAt) a *= 0.3;
        s[i] = int16_t(std::lround(32767 * a * std::sin(2 * 3.14159265358979 * f * double(i) / 22050)));
    }
    return s;
}

TEST(GameAudioCheck, FindsTheStepsOfCutNotesAndNothingInSmoothSound) {
    const size_t none = size_t(-1);
    const struct {
        const char* what;
        std::vector<int16_t> samples;
        size_t clicks;
    } cases[] = {
        {"a faded sine", AudioCheck_Sine(440, 0.5, 22050, none, none), 0},
        {"a high faded sine", AudioCheck_Sine(3000, 0.8, 22050, none, none), 0},
        {"a sine cut to silence mid-swing", AudioCheck_Sine(220, 0.5, 22050, 11000 + 12, none), 1},
        {"a sine whose level drops at once", AudioCheck_Sine(220, 0.5, 22050, none, 11000 + 12), 1},
        {"silence", std::vector<int16_t>(1000, 0), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioCheck_Clicks(c.samples, kClickWindow, kClickFactor, kClickFloor).size(), c.clicks) << c.what;
    EXPECT_NEAR(AudioCheck_PeakDbfs(AudioCheck_Sine(440, 0.5, 22050, none, none)), -6.02, 0.05);
}

// The project's sounds, as the builder synthesises them.
TEST(GameAudioCheck, EveryProjectSoundStartsAndEndsInSilenceWithoutAStep) {
    std::ifstream in(DRIFTLING_PROJECT_FILE);
    const nlohmann::json project = nlohmann::json::parse(in);
    ASSERT_FALSE(project.at("sounds").empty());
    for (const auto& e : project.at("sounds")) {
        const std::string name = e.at("name");
        gameassets::SoundRecipe r;
        r.voice = e.at("voice");
        r.seconds = e.at("seconds");
        r.frequency = e.value("frequency", 440.0);
        r.endFrequency = e.value("endFrequency", r.frequency);
        r.gain = e.value("gain", 0.5);
        r.notes = e.value("notes", std::vector<double>{});
        r.seed = e.value("seed", 1u);
        const std::vector<int16_t> s = gameassets::Synthesise(r);
        ASSERT_GE(s.size(), 64u) << name;
        // Silence at both ends, so a sound starts, stops and loops quietly.
        EXPECT_LE(std::abs(s.front()), 64) << name;
        EXPECT_LE(std::abs(s.back()), 64) << name;
        EXPECT_LE(AudioCheck_PeakDbfs(s), 20 * std::log10(r.gain) + 0.1) << name;
        if (r.voice == "noise") continue;
        // No step above the steepest its highest pitch (and the octave a
        // tune adds) can make at its level.
        double top = std::max(r.frequency, r.endFrequency);
        for (double f : r.notes)
            top = std::max(top, f);
        const double limit = 32767 * r.gain * 2 * 3.14159265358979 * top * 1.2 / gameassets::kSoundRate + 2;
        int steepest = 0;
        for (size_t i = 1; i < s.size(); ++i)
            steepest = std::max(steepest, std::abs(int(s[i]) - int(s[i - 1])));
        EXPECT_LE(steepest, limit) << name;
        EXPECT_TRUE(AudioCheck_Clicks(s, kClickWindow, kClickFactor, kClickFloor).empty()) << name;
    }
}

// An offline render named by DRIFTLING_AUDIO_WAV (check_audio_run.sh and
// check_raid_run.sh make one each): peak at or below -1 dBFS, no click.
TEST(GameAudioRender, KeepsHeadroomAndHasNoClick) {
    const char* path = std::getenv("DRIFTLING_AUDIO_WAV");
    if (!path || !*path) GTEST_SKIP() << "no render named";
    AudioTrack track;
    std::string why;
    ASSERT_TRUE(AudioCheck_ReadWav(path, &track, &why)) << why;
    ASSERT_FALSE(track.channels.empty());
    for (size_t c = 0; c < track.channels.size(); ++c) {
        const auto& s = track.channels[c];
        ASSERT_GT(s.size(), size_t(track.rate)) << "the render lasts under a second";
        const double peak = AudioCheck_PeakDbfs(s);
        std::printf("%s channel %zu: %zu samples at %d Hz, peak %.2f dBFS\n", path, c, s.size(), track.rate, peak);
        EXPECT_LE(peak, -1.0) << "channel " << c;
        const auto clicks = AudioCheck_Clicks(s, size_t(track.rate) * kClickWindow / 22050, kClickFactor, kClickFloor);
        EXPECT_TRUE(clicks.empty()) << clicks.size() << " clicks in channel " << c << ", the first at "
                                    << (clicks.empty() ? 0.0 : double(clicks.front()) / track.rate) << " s";
    }
}

} // namespace
