// Four threads drive the interface while the null device's thread mixes:
// every call and every block hold the library lock, so nothing tears.
#include "audio/AudioTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace audiotest {
namespace {

using namespace kxal;

class MixerThreadsTest : public MixerTest {};

// Each round makes, plays, reads and deletes its own three buffers and two sources, so threads
// share the library but never an id. Results go unchecked because they depend on timing. The seed
// gives each thread its own samples, rate (22050 to 25050 Hz), pitch (0.5 to 3.5) and position.
void MixerThreads_Worker(int seed, std::atomic<bool>* stop, std::atomic<int>* rounds) {
    std::vector<int16_t> samples(2000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>((i * 37 + seed) % 2000);
    while (!stop->load()) {
        ALuint buffers[3] = {};
        alGenBuffers(3, buffers);
        for (int i = 0; i < 3; ++i)
            alBufferData(buffers[i], AL_FORMAT_MONO16, samples.data() + i * 100, 400, 22050 + 1000 * seed);
        ALuint sources[2] = {};
        alGenSources(2, sources);
        alSourcei(sources[0], AL_BUFFER, static_cast<ALint>(buffers[0]));
        alSourcei(sources[0], AL_LOOPING, 1);
        alSourceQueueBuffers(sources[1], 2, buffers + 1);
        for (ALuint s : sources) {
            alSourcef(s, AL_PITCH, 0.5f + seed);
            alSource3f(s, AL_POSITION, static_cast<float>(seed), 0, -1);
            alSourcePlay(s);
        }
        alListener3f(AL_POSITION, 0, 0, static_cast<float>(seed));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ALint v = 0;
        float f = 0;
        alGetSourcei(sources[1], AL_BUFFERS_PROCESSED, &v);
        alGetSourcef(sources[0], AL_SEC_OFFSET, &f);
        // The order matters: stopping marks the queued buffers as processed so both can be
        // unqueued, and a buffer still held by a live source could not be deleted.
        for (ALuint s : sources)
            alSourceStop(s);
        alSourcei(sources[0], AL_BUFFER, 0);
        ALuint back[2] = {};
        alSourceUnqueueBuffers(sources[1], 2, back);
        alDeleteSources(2, sources);
        alDeleteBuffers(3, buffers);
        alGetError();
        rounds->fetch_add(1);
    }
}

TEST_F(MixerThreadsTest, FourThreadsCallTheInterfaceWhileTheDeviceMixes) {
    OfflineAudioConfig config;
    config.failOutput = true; // the null device, with its own mixing thread
    Open(config);
    ASSERT_NE(dynamic_cast<ALCdevice_null*>(device), nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(MixerThreads_Worker, i, &stop, &rounds);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Workers test the flag only at the top of a round, so each finishes its cleanup before it is
    // joined.
    stop = true;
    for (std::thread& t : threads)
        t.join();
    // With four workers, more than four rounds means at least one went round again and reused the
    // library after its own deletes.
    EXPECT_GT(rounds.load(), 4);
    // Every worker cleaned up after itself: the last ids are gone.
    ALuint probe = 0;
    alGenBuffers(1, &probe);
    for (ALuint id = 1; id < probe; ++id)
        ASSERT_FALSE(alIsBuffer(id)) << id;
}

} // namespace
} // namespace audiotest
