#pragma once
// Shared set-up of the mixer tests: an offline device (no thread) with a
// current context, a fake clock on the test's thread, and helpers to build
// buffers and read rendered blocks.
#include "audio/device/offline/OfflineAudioDevice.h"
#include "audio/mixer/AL.h"
#include "audio/mixer/ALInternal.h"
#include "audio/mixer/ALu.h"
#include "core/base/ErrStreamConsole.h"
#include "core/base/Timing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace audiotest {

// A clock the test moves by hand; the mixer reads it through Timing_Time.
struct FakeClock {
    int64_t now = 1000000;
    static int64_t Now(void* user) { return static_cast<FakeClock*>(user)->now; }
    static void Sleep(int64_t us, void* user) { static_cast<FakeClock*>(user)->now += us; }
};

class MixerTest : public ::testing::Test {
protected:
    void SetUp() override { Open(kxal::OfflineAudioConfig{}); }

    void Open(const kxal::OfflineAudioConfig& config) {
        Close();
        m_platform = {&FakeClock::Now, &FakeClock::Sleep, &clock};
        Timing_SetPlatformForTest(&m_platform);
        Timing_Init();
        kxal::ALC_SetConsoles(&debugLog, &releaseLog);
        kxal::OfflineAudio_Install(config);
        device = kxal::alcOpenDevice(nullptr);
        offline = kxal::OfflineAudio_LastOutput();
        context = kxal::alcCreateContext(device, nullptr);
        kxal::alcMakeContextCurrent(context);
        kxal::alGetError();
    }

    void Close() {
        if (device) kxal::alcCloseDevice(device);
        if (context) kxal::alcDestroyContext(context);
        device = nullptr;
        context = nullptr;
        offline = nullptr;
    }

    void TearDown() override {
        Close();
        kxal::OfflineAudio_Uninstall();
        kxal::ALC_SetConsoles(nullptr, nullptr);
        kxal::ALC_SetTickTime(0);
        Timing_SetPlatformForTest(nullptr);
    }

    // A source playing a buffer of the given samples.
    kxal::ALuint Buffer(kxal::ALenum format, const void* data, size_t bytes, int frequency) {
        kxal::ALuint id = 0;
        kxal::alGenBuffers(1, &id);
        kxal::alBufferData(id, format, data, static_cast<kxal::ALsizei>(bytes), frequency);
        EXPECT_EQ(kxal::alGetError(), kxal::AL_NO_ERROR);
        return id;
    }
    kxal::ALuint Source(kxal::ALuint buffer = 0) {
        kxal::ALuint id = 0;
        kxal::alGenSources(1, &id);
        if (buffer) kxal::alSourcei(id, kxal::AL_BUFFER, static_cast<kxal::ALint>(buffer));
        return id;
    }

    // Stops a source and renders its short fade-out away, so that the next
    // case of a table starts from silence.
    void StopAndDrain(kxal::ALuint source) {
        kxal::alSourceStop(source);
        offline->Render(kxal::ALu_FadeFrames(offline));
    }

    std::vector<int16_t> Render16(int frames) {
        const std::vector<uint8_t>& block = offline->Render(frames);
        std::vector<int16_t> out(block.size() / 2);
        std::memcpy(out.data(), block.data(), out.size() * 2);
        return out;
    }
    std::vector<float> RenderFloat(int frames) {
        const std::vector<uint8_t>& block = offline->Render(frames);
        std::vector<float> out(block.size() / 4);
        std::memcpy(out.data(), block.data(), out.size() * 4);
        return out;
    }
    kxal::ALint State(kxal::ALuint source) {
        kxal::ALint v = 0;
        kxal::alGetSourcei(source, kxal::AL_SOURCE_STATE, &v);
        return v;
    }
    kxal::ALint Geti(kxal::ALuint source, kxal::ALenum param) {
        kxal::ALint v = -12345;
        kxal::alGetSourcei(source, param, &v);
        return v;
    }

    FakeClock clock;
    TErrStreamConsole debugLog;
    TErrStreamConsole releaseLog;
    kxal::ALCdevice* device = nullptr;
    kxal::ALCcontext* context = nullptr;
    kxal::ALCdevice_offline* offline = nullptr;

private:
    TimingPlatform m_platform{};
};

} // namespace audiotest
