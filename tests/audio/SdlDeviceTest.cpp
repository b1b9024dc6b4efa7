// The SDL2 output through SDL's own headless drivers: "dummy" runs the
// callback with nowhere to play, "disk" writes what was mixed to a file.
#include "audio/AudioTestSupport.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace audiotest {
namespace {

using namespace kxal;

// Setup opens no device, because SDL picks its driver from the environment when audio is opened.
// Each test sets its variables first and then opens.
class SdlDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ALC_SetConsoles(&debugLog, &releaseLog);
        ALC_SetBackend(nullptr); // the default: SDL
    }
    void TearDown() override {
        // A test that closes the device itself must null this pointer, or it would be closed
        // twice.
        if (device) alcCloseDevice(device);
        if (context) alcDestroyContext(context);
        // The logs are members of the fixture, so the library must drop its pointers before they
        // are destroyed.
        ALC_SetConsoles(nullptr, nullptr);
        // The environment belongs to the whole process, so a variable left set would pick the
        // driver for later tests.
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIOFILEIN");
    }
    void OpenWithDriver(const char* driver) {
        setenv("SDL_AUDIODRIVER", driver, 1);
        device = alcOpenDevice(nullptr);
        context = alcCreateContext(device, nullptr);
        alcMakeContextCurrent(context);
    }

    TErrStreamConsole debugLog;
    TErrStreamConsole releaseLog;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
};

TEST_F(SdlDeviceTest, DummyDriverOpensAndMixesOnItsCallback) {
    OpenWithDriver("dummy");
    ASSERT_NE(device, nullptr);
    // Opening falls back to the null device when SDL fails, and that device mixes too. Without
    // this check the test could pass without SDL.
    EXPECT_EQ(dynamic_cast<ALCdevice_null*>(device), nullptr) << releaseLog.Text();
    EXPECT_STREQ(releaseLog.Text(), "");
    std::vector<int16_t> tone(48000, 1000);
    ALuint b = 0, s = 0;
    alGenBuffers(1, &b);
    alBufferData(b, AL_FORMAT_MONO16, tone.data(), static_cast<ALsizei>(tone.size() * 2), 48000);
    alGenSources(1, &s);
    alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
    alSourcePlay(s);
    ALint offset = 0;
    const auto start = std::chrono::steady_clock::now();
    // The callback runs on SDL's own thread, so the test waits for the first mixed block. The tone
    // lasts one second and is polled every 5 ms, so a non-zero offset is seen before playback
    // ends; the five-second limit keeps a dead callback from hanging the test.
    while (offset == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        alGetSourcei(s, AL_SAMPLE_OFFSET, &offset);
    }
    EXPECT_GT(offset, 0);
    alSourceStop(s);
}

TEST_F(SdlDeviceTest, ToneReachesTheDiskDriversFileAt440Hz) {
    char path[] = "/tmp/audio-disk-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the unique name is needed, since SDL opens the file itself.
    close(fd);
    setenv("SDL_DISKAUDIOFILE", path, 1);
    OpenWithDriver("disk");
    ASSERT_EQ(dynamic_cast<ALCdevice_null*>(device), nullptr) << releaseLog.Text();
    // Copied now because the device is gone by the time the file is decoded.
    const int rate = device->frequency;
    const ALenum format = device->format;
    const int channels = device->outputChannels;

    // 100 samples per cycle at 44000 Hz is exactly 440 Hz.
    std::vector<int16_t> cycle(100);
    // The half-sample shift keeps every value away from zero; the smallest is about 377. The
    // search for silence and the count of sign changes below therefore never meet a zero inside
    // the tone.
    for (int i = 0; i < 100; ++i)
        cycle[i] = static_cast<int16_t>(std::lround(12000.0 * std::sin(2.0 * M_PI * (i + 0.5) / 100.0)));
    ALuint b = 0, s = 0;
    alGenBuffers(1, &b);
    alBufferData(b, AL_FORMAT_MONO16, cycle.data(), 200, 44000);
    alGenSources(1, &s);
    alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
    alSourcei(s, AL_LOOPING, 1);
    // Direct playback keeps the level unchanged, so the peak can be compared with 12000 / 32768,
    // about 0.366.
    alSourcei(s, AL_SOURCE_DIRECT, 1);
    alSourcePlay(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    alcCloseDevice(device); // the file is complete once the device is closed
    device = nullptr;

    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path);
    std::vector<float> left;
    const int sampleBytes = AL_FormatBytes(format);
    ASSERT_TRUE(sampleBytes == 2 || sampleBytes == 4) << format;
    const size_t frameBytes = static_cast<size_t>(sampleBytes) * channels;
    // Takes the first channel of each frame and ignores an incomplete frame at the end.
    for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
        if (sampleBytes == 4) {
            float v;
            std::memcpy(&v, bytes.data() + at, 4);
            left.push_back(v);
        } else {
            int16_t v;
            std::memcpy(&v, bytes.data() + at, 2);
            left.push_back(v / 32768.0f);
        }
    }
    // The sounding stretch, from its first to its last non-silent sample.
    size_t first = 0, last = left.size();
    while (first < left.size() && left[first] == 0.0f)
        ++first;
    while (last > first && left[last - 1] == 0.0f)
        --last;
    ASSERT_GT(last - first, static_cast<size_t>(rate / 10)) << "the file is silent";
    int crossings = 0;
    float peak = 0;
    for (size_t i = first + 1; i < last; ++i) {
        // A sine changes sign twice per cycle, so half a second of 440 Hz gives about 440
        // crossings, and 440 / 2 / 0.5 is 440. One crossing lost at an edge shifts the result by
        // only 1 Hz, within the tolerance of 2.
        if ((left[i - 1] < 0) != (left[i] < 0)) ++crossings;
        peak = std::max(peak, std::fabs(left[i]));
    }
    const double seconds = static_cast<double>(last - first) / rate;
    EXPECT_NEAR(crossings / 2.0 / seconds, 440.0, 2.0);
    EXPECT_NEAR(peak, 12000.0 / 32768.0, 0.01);
}

// A failed SDL start does not fail the open: the caller still gets a working device, and the
// release log alone tells of the change.
TEST_F(SdlDeviceTest, WithoutAUsableDriverTheNullDeviceTakesOver) {
    OpenWithDriver("no-such-driver");
    ASSERT_NE(dynamic_cast<ALCdevice_null*>(device), nullptr);
    EXPECT_STREQ(releaseLog.Text(),
                 "Could not initialize audio output device.  Falling back to use dummy output.\n");
}

TEST_F(SdlDeviceTest, CaptureFromTheDiskDriverReachesTheRingAsSixteenBitSamples) {
    // The disk driver records from a file of samples in the format asked
    // for: 32-bit float mono at 16000 Hz.
    char path[] = "/tmp/audio-diskin-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::vector<float> recorded(16000);
    // A saw of 200 samples rising from 0 to 199/400, just under half of full scale, so a period
    // lasts 12.5 ms and the whole file one second.
    for (size_t i = 0; i < recorded.size(); ++i)
        recorded[i] = static_cast<float>(i % 200) / 400.0f;
    ASSERT_EQ(write(fd, recorded.data(), recorded.size() * 4), static_cast<ssize_t>(recorded.size() * 4));
    close(fd);
    setenv("SDL_DISKAUDIOFILEIN", path, 1);
    // Set before the names are asked for, because the list comes from the driver SDL selects.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    const char* names = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    ASSERT_NE(names, nullptr);
    ASSERT_NE(names[0], '\0') << "the disk driver lists no capture device";
    ALCdevice* capture = alcCaptureOpenDevice(names, 16000, AL_FORMAT_MONO16, 32000);
    ASSERT_NE(capture, nullptr) << debugLog.Text();
    alcCaptureStart(capture);
    // Whatever arrived while not yet recording is silence; skip to the signal.
    std::vector<int16_t> got;
    const auto start = std::chrono::steady_clock::now();
    while (got.size() < 4000 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        ALint n = 0;
        alcGetIntegerv(capture, ALC_CAPTURE_SAMPLES, 1, &n);
        // Asks for exactly the number of samples reported as ready, which may be none.
        std::vector<int16_t> part(static_cast<size_t>(n));
        alcCaptureSamples(capture, part.data(), n);
        // Zeros are dropped only until the first signal sample. Later ones are kept, because the
        // saw itself passes through zero at the start of each period.
        for (int16_t v : part)
            if (!got.empty() || v != 0) got.push_back(v);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    alcCaptureCloseDevice(capture);
    std::remove(path);
    ASSERT_GE(got.size(), 4000u);
    // The recording is a rising saw: consecutive samples step by 32767/400
    // (truncated), and fall back at each period.
    int rises = 0;
    for (size_t i = 1; i < got.size(); ++i) {
        const int d = got[i] - got[i - 1];
        // Truncation makes a step of 81.9 come out as 81 or 82. The fall at the end of a period is
        // negative and is skipped.
        if (d > 0) {
            ++rises;
            ASSERT_NEAR(d, 32767.0 / 400.0, 1.0) << i;
        }
    }
    // 4000 samples have 3999 steps, of which about 20 are falls, so some 3979 rises are expected
    // and 3900 leaves a margin.
    EXPECT_GT(rises, 3900);
}

} // namespace
} // namespace audiotest
