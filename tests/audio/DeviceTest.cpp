// Devices: the fallback to the null device, the device format table, and
// capture from a scripted endpoint through the converter into the ring.
#include "audio/AudioTestSupport.h"

#include "audio/mixer/CaptureDevice.h"
#include "audio/mixer/RingBuffer.h"
#include "core/memory/MemoryManager.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace audiotest {
namespace {

using namespace kxal;

TEST(RingBufferTest, KeepsOneByteFreeAndWrapsInOrder) {
    RingBuffer ring(64);
    std::vector<uint8_t> in(100);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<uint8_t>(i);
    // A ring of 64 bytes holds 63. Write takes what fits and returns that number; the other 37
    // bytes are the caller's to deal with.
    EXPECT_EQ(ring.Write(in.data(), 100), 63u);
    EXPECT_EQ(ring.Available(), 63u);
    // The filler 0xEE is not among the values 0 to 62 read back, so byte 63 keeping it shows that
    // Read writes no further than the count it returns.
    std::vector<uint8_t> out(100, 0xEE);
    EXPECT_EQ(ring.Read(out.data(), 100), 63u);
    for (int i = 0; i < 63; ++i)
        ASSERT_EQ(out[i], i);
    EXPECT_EQ(out[63], 0xEE);
    // Across the end of the storage.
    EXPECT_EQ(ring.Write(in.data(), 40), 40u);
    // The positions stood at 63, so the 40 bytes just written ran over the end. Reading 10 leaves
    // 30, the next 33 bring it back to the full 63, and a further byte is refused.
    EXPECT_EQ(ring.Read(out.data(), 10), 10u);
    EXPECT_EQ(ring.Write(in.data() + 40, 33), 33u);
    EXPECT_EQ(ring.Write(in.data(), 1), 0u);
    EXPECT_EQ(ring.Read(out.data(), 100), 63u);
    // The first 10 bytes were read above and the second write went on from value 40, so the ring
    // now holds 10 to 72 without a break.
    for (int i = 0; i < 63; ++i)
        ASSERT_EQ(out[i], i + 10);
}

TEST(DeviceFormatTest, SampleLayoutsMapToMixerFormats) {
    struct Case {
        bool isFloat;
        int bits, channels;
        ALenum expected;
    };
    // The last two rows are the odd ones: three channels have no layout of their own and give
    // mono, and 24-bit integer samples give the 32-bit float format.
    const Case cases[] = {
        {true, 32, 2, AL_FORMAT_STEREO_FLOAT32}, {true, 32, 6, AL_FORMAT_51CHN32},
        {false, 16, 2, AL_FORMAT_STEREO16},      {false, 8, 2, AL_FORMAT_STEREO8},
        {true, 32, 4, AL_FORMAT_QUAD32},         {false, 16, 7, AL_FORMAT_61CHN16},
        {false, 8, 8, AL_FORMAT_71CHN8},         {true, 32, 1, AL_FORMAT_MONO_FLOAT32},
        {false, 16, 3, AL_FORMAT_MONO16},        {false, 24, 2, AL_FORMAT_STEREO_FLOAT32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ALC_FormatFromSampleSpec(c.isFloat, c.bits, c.channels), c.expected)
            << c.isFloat << " " << c.bits << " " << c.channels;
}

TEST(CaptureConvertTest, FloatStereoAt48000BecomesOneSampleInThree) {
    std::vector<float> packet;
    for (int i = 0; i < 480; ++i) {
        packet.push_back(i / 480.0f); // left
        packet.push_back(-0.25f);     // right
    }
    std::vector<int16_t> got;
    int16_t area[kCaptureAreaSamples];
    // The lambdas used as sinks capture nothing, so they can serve as plain function pointers; the
    // vector to fill comes through the user pointer.
    auto sink = [](const int16_t* s, size_t n, void* user) {
        static_cast<std::vector<int16_t>*>(user)->insert(static_cast<std::vector<int16_t>*>(user)->end(), s,
                                                         s + n);
    };
    const long long n = Capture_ConvertPacket(packet.data(), packet.size() * 4, 480, {2, 32, 48000}, false,
                                              area, kCaptureAreaSamples, sink, &got);
    ASSERT_EQ(n, 160);
    ASSERT_EQ(got.size(), 160u);
    for (int k = 0; k < 160; ++k) {
        const float left = (3 * k) / 480.0f;
        // Sample k comes from frame 3k, the mean of right and left cut towards zero. For k = 80
        // the left is 0.5, so (-8191.75 + 16383.5) * 0.5 = 4095.875 gives 4095.
        const int expected = static_cast<int>((-0.25f * 32767.0f + left * 32767.0f) * 0.5f);
        ASSERT_EQ(got[k], expected) << k;
    }
}

TEST(CaptureConvertTest, PacketsLargerThanTheAreaConvertWhole) {
    int16_t area[kCaptureAreaSamples];
    size_t total = 0;
    int calls = 0;
    struct Count {
        size_t* total;
        int* calls;
    } count{&total, &calls};
    auto sink = [](const int16_t*, size_t n, void* user) {
        *static_cast<Count*>(user)->total += n;
        ++*static_cast<Count*>(user)->calls;
    };
    std::vector<float> stereo(2 * 7000, 0.1f);
    // Frames 0, 3, up to 6999 are kept, which makes 2334 and not 7000 / 3 cut to 2333. The two
    // sink calls counted below show that the area was filled more than once.
    EXPECT_EQ(Capture_ConvertPacket(stereo.data(), stereo.size() * 4, 7000, {2, 32, 48000}, false, area,
                                    kCaptureAreaSamples, sink, &count),
              2334);
    EXPECT_EQ(total, 2334u);
    EXPECT_EQ(calls, 2);
    total = 0;
    std::vector<int16_t> mono(5000, 3);
    // Mono 16-bit input gives one sample per frame even at 44100: no frames are skipped for the
    // rate.
    EXPECT_EQ(Capture_ConvertPacket(mono.data(), mono.size() * 2, 5000, {1, 16, 44100}, false, area,
                                    kCaptureAreaSamples, sink, &count),
              5000);
    EXPECT_EQ(total, 5000u);
    // A packet announcing more frames than its bytes hold reads only those.
    total = 0;
    // Twenty bytes hold ten 16-bit samples, so the byte size limits the read and the 5000
    // announced frames do not.
    EXPECT_EQ(Capture_ConvertPacket(mono.data(), 20, 5000, {1, 16, 44100}, false, area, kCaptureAreaSamples,
                                    sink, &count),
              10);
    // A format the converter cannot handle gives -1, which a caller can tell from a packet with no
    // samples.
    EXPECT_EQ(Capture_ConvertPacket(mono.data(), 20, 5, {2, 24, 44100}, false, area, kCaptureAreaSamples,
                                    sink, &count),
              -1);
}

TEST(CaptureConvertTest, FloatsBeyondFullScaleClampInsteadOfWrapping) {
    // At 16000 each frame gives a sample. 2.0 and -3.0 stop at the two ends of the range, 0.5
    // gives 16383.5 cut to 16383, and NaN must be caught before the cast, since converting it to
    // an integer is undefined.
    const float in[4] = {2.0f, -3.0f, NAN, 0.5f};
    std::vector<int16_t> got;
    int16_t area[8];
    auto sink = [](const int16_t* s, size_t n, void* user) {
        static_cast<std::vector<int16_t>*>(user)->insert(static_cast<std::vector<int16_t>*>(user)->end(), s,
                                                         s + n);
    };
    Capture_ConvertPacket(in, sizeof in, 4, {1, 32, 16000}, false, area, 8, sink, &got);
    EXPECT_EQ(got, (std::vector<int16_t>{32767, -32768, 0, 16383}));
}

class DeviceTest : public MixerTest {};

TEST_F(DeviceTest, FailedOutputFallsBackToTheNullDeviceThatKeepsTime) {
    // SetUp has already opened a working device; Open closes it before it installs this
    // configuration.
    OfflineAudioConfig config;
    config.failOutput = true;
    Open(config);
    ASSERT_NE(dynamic_cast<ALCdevice_null*>(device), nullptr);
    EXPECT_STREQ(releaseLog.Text(),
                 "Could not initialize audio output device.  Falling back to use dummy output.\n");
    EXPECT_EQ(device->frequency, 48000);
    EXPECT_EQ(device->format, AL_FORMAT_STEREO16);
    EXPECT_EQ(device->outputChannels, 2);
    // 4800 frames: a tenth of a second of real time on the null device's thread.
    std::vector<int16_t> tone(4800, 100);
    ALuint s = Source(Buffer(AL_FORMAT_MONO16, tone.data(), tone.size() * 2, 48000));
    const auto start = std::chrono::steady_clock::now();
    alSourcePlay(s);
    // The wait needs a limit: a device whose time stood still would leave the source playing for
    // ever. The state check after the loop tells that case from a normal end.
    while (State(s) == AL_PLAYING && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(State(s), AL_STOPPED);
    // The sound lasts 100 ms; the lower bound of 60 leaves room for mixing in blocks yet still
    // catches a device that races through the sound.
    EXPECT_GE(elapsed, std::chrono::milliseconds(60));
}

class CaptureTest : public MixerTest {
protected:
    // The endpoints and their format belong to the installed configuration, so the whole device is
    // opened again for each format.
    void OpenCapture(const CaptureFormat& format) {
        OfflineAudioConfig config;
        config.captureNames = {"Mic A", "Mic B"};
        config.captureFormat = format;
        Open(config);
    }
    // Empties the ring: it asks for the number of samples waiting and reads exactly that many, so
    // the next call returns only what was fed in between.
    std::vector<int16_t> Take() {
        ALint n = 0;
        alcGetIntegerv(capture, ALC_CAPTURE_SAMPLES, 1, &n);
        std::vector<int16_t> out(static_cast<size_t>(n));
        alcCaptureSamples(capture, out.data(), n);
        return out;
    }
    void TearDown() override {
        // The capture device goes first, because the base tear-down uninstalls the offline back
        // end it came from.
        if (capture) alcCaptureCloseDevice(capture);
        MixerTest::TearDown();
    }
    ALCdevice* capture = nullptr;
};

TEST_F(CaptureTest, DevicesAreFoundOnlyByNameAfterEnumeration) {
    OpenCapture({2, 32, 48000});
    // The name is right but the list has not been enumerated yet. Asking for the specifier string
    // fills it, which is why the later tests make that call and ignore the result.
    EXPECT_EQ(alcCaptureOpenDevice("Mic A", 16000, AL_FORMAT_MONO16, 32000), nullptr);
    EXPECT_STREQ(debugLog.Text(), "could not find device Mic A\n");
    const char* names = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    ASSERT_NE(names, nullptr);
    // The names are separated by nulls and the list ends with an empty one: 13 bytes, and the
    // fourteenth must be zero too. The lengths are explicit because a plain string comparison
    // would stop after "Mic A".
    EXPECT_EQ(std::string(names, 14), std::string("Mic A\0Mic B\0\0", 13) + '\0');
    // Names are matched with regard to case.
    EXPECT_EQ(alcCaptureOpenDevice("mic a", 16000, AL_FORMAT_MONO16, 32000), nullptr);
    capture = alcCaptureOpenDevice("Mic B", 16000, AL_FORMAT_MONO16, 32000);
    EXPECT_NE(capture, nullptr);
}

TEST_F(CaptureTest, StereoFloatPacketsOf480FramesBecome160AveragedSamples) {
    OpenCapture({2, 32, 48000});
    alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    capture = alcCaptureOpenDevice("Mic A", 16000, AL_FORMAT_MONO16, 32000);
    ASSERT_NE(capture, nullptr);
    auto* endpoint = OfflineAudio_LastCapture();
    std::vector<float> packet;
    for (int i = 0; i < 480; ++i) {
        packet.push_back(0.5f);
        packet.push_back(0.25f);
    }
    // Before the start the endpoint already runs and stores silence.
    endpoint->Feed(packet.data(), packet.size() * 4, 480);
    // Besides checking the silence, this clears its 160 samples out of the ring so that the next
    // Take starts with the first real packet.
    std::vector<int16_t> got = Take();
    ASSERT_EQ(got.size(), 160u);
    for (int16_t v : got)
        ASSERT_EQ(v, 0);
    alcCaptureStart(capture);
    endpoint->Feed(packet.data(), packet.size() * 4, 480);
    // A packet flagged silent still takes up its 160 samples of time; its data is ignored and
    // zeros are stored.
    endpoint->Feed(packet.data(), packet.size() * 4, 480, true); // flagged silent
    got = Take();
    ASSERT_EQ(got.size(), 320u);
    // (8191.75 + 16383.5) * 0.5 = 12287.625, cut to 12287.
    const int16_t average = static_cast<int16_t>((0.25f * 32767.0f + 0.5f * 32767.0f) * 0.5f);
    for (int i = 0; i < 160; ++i)
        ASSERT_EQ(got[i], average) << i;
    for (int i = 160; i < 320; ++i)
        ASSERT_EQ(got[i], 0) << i;
    alcCaptureStop(capture);
    endpoint->Feed(packet.data(), packet.size() * 4, 480);
    got = Take();
    // After the stop the number of samples is left open: zeros or nothing at all would pass, the
    // packet's sound would not.
    for (int16_t v : got)
        ASSERT_EQ(v, 0);
}

TEST_F(CaptureTest, SixteenBitMonoReachesTheRingUnchanged) {
    // The endpoint runs at 44100 while the capture is opened at 16000; samples in this layout
    // still pass through one for one.
    OpenCapture({1, 16, 44100});
    alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    capture = alcCaptureOpenDevice("Mic A", 16000, AL_FORMAT_MONO16, 32000);
    ASSERT_NE(capture, nullptr);
    alcCaptureStart(capture);
    std::vector<int16_t> packet(100);
    // The values run from -300 to 393, each different, so a lost sign, a dropped sample or a
    // swapped pair would show.
    for (int i = 0; i < 100; ++i)
        packet[i] = static_cast<int16_t>(i * 7 - 300);
    OfflineAudio_LastCapture()->Feed(packet.data(), packet.size() * 2, 100);
    EXPECT_EQ(Take(), packet);
}

TEST_F(CaptureTest, UnhandledFormatIsLoggedAndStoresNothing) {
    OpenCapture({2, 16, 44100});
    alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    capture = alcCaptureOpenDevice("Mic A", 16000, AL_FORMAT_MONO16, 32000);
    ASSERT_NE(capture, nullptr);
    alcCaptureStart(capture);
    std::vector<int16_t> packet(200, 5);
    OfflineAudio_LastCapture()->Feed(packet.data(), packet.size() * 2, 100);
    // Nothing is stored, not even silence, unlike a packet that arrives before the start.
    EXPECT_TRUE(Take().empty());
    EXPECT_STREQ(debugLog.Text(), "Unhandled input format : 2 channels, 16 bits per sample\n");
}

TEST_F(CaptureTest, MoreThanTwoSecondsUnreadIsDroppedAtTheRingsEnd) {
    OpenCapture({1, 16, 16000});
    alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    capture = alcCaptureOpenDevice("Mic A", 16000, AL_FORMAT_MONO16, 32000);
    ASSERT_NE(capture, nullptr);
    alcCaptureStart(capture);
    std::vector<int16_t> packet(40000, 9);
    OfflineAudio_LastCapture()->Feed(packet.data(), packet.size() * 2, 40000);
    // 32000 samples are 64000 bytes, and the byte the ring keeps free costs the last whole sample.
    // The other 8001 of the 40000 are lost, the newest ones.
    EXPECT_EQ(Take().size(), 31999u);
}

} // namespace
} // namespace audiotest

namespace audiotest {
namespace {

using namespace kxal;

TEST_F(DeviceTest, AMixingThreadThatCannotStartIsReportedOnce) {
    // Pins a departure: the message "KXOpenAl output stopped:" is the runner's own.
    OfflineAudioConfig config;
    config.failOutput = true;
    platform::InjectThreadStartFailure(11);
    Open(config);
    ASSERT_NE(dynamic_cast<ALCdevice_null*>(device), nullptr);
    // The failure is injected anew for a second start, yet the log checked below holds a single
    // line.
    platform::InjectThreadStartFailure(11);
    device->StartMixerThread();
    EXPECT_STREQ(debugLog.Text(), "KXOpenAl output stopped: the mixing thread could not start\n");
}

TEST_F(DeviceTest, TheNullDeviceHasItsMixingBlockBeforeItsThreadRuns) {
    // The thread never runs here: a block made by it would be missing, and
    // a memory figure read at start-up would depend on its scheduling.
    const uint64_t bytes = MemoryManager::TotalBytes();
    // Both figures are taken before the device exists and compared as differences. The fixture's
    // own device is offline and has no thread, so nothing else mixes meanwhile.
    const uint64_t blocks = MemoryManager::HeapBlockCount();
    {
        // The device itself is on the stack, so the one extra heap block is its mixing block.
        ALCdevice_null null;
        platform::InjectThreadStartFailure(11);
        null.StartMixerThread();
        EXPECT_EQ(MemoryManager::HeapBlockCount(), blocks + 1);
        // The block holds one update: bytes per sample, times channels, times frames.
        EXPECT_EQ(MemoryManager::TotalBytes() - bytes,
                  uint64_t(AL_FormatBytes(null.format)) * uint64_t(null.outputChannels) * uint64_t(null.updateSize));
    }
    // The destructor must give the block back even though no thread ever ran.
    EXPECT_EQ(MemoryManager::HeapBlockCount(), blocks);
    EXPECT_EQ(MemoryManager::TotalBytes(), bytes);
}

TEST(SpeakerLayoutTest, EntriesMoveSpeakersAndTheRingIsSortedByAngle) {
    TErrStreamConsole log;
    ALC_SetConsoles(&log, &log);
    ALu_SpeakerRing ring;
    ring.count = 2;
    ring.channel[0] = FRONT_LEFT;
    ring.angle[0] = -1.0f;
    ring.channel[1] = FRONT_RIGHT;
    ring.angle[1] = 1.0f;
    // Angles are in degrees here and in radians in the ring. Spaces are skipped, short and long
    // names both work, and a bad entry does not stop the ones after it.
    ALu_SetSpeakerLayout("layout", " fr = -100 , front-left=45,xx=5, fc=400, noequals", ring);
    // The log is a local, so the consoles must let go of it before the test returns.
    ALC_SetConsoles(nullptr, nullptr);
    // At -100 degrees the right speaker now comes before the left one at 45, so the two have
    // changed places in the ring.
    EXPECT_EQ(ring.channel[0], FRONT_RIGHT);
    EXPECT_FLOAT_EQ(ring.angle[0], -100.0f * 3.14159265f / 180.0f);
    EXPECT_EQ(ring.channel[1], FRONT_LEFT);
    EXPECT_FLOAT_EQ(ring.angle[1], 45.0f * 3.14159265f / 180.0f);
    // The unknown name and the angle out of range are each logged; the entry without an equals
    // sign is passed over in silence.
    EXPECT_STREQ(log.Text(), "Unknown speaker for layout: \"xx\"\nInvalid angle for speaker \"fc\": 400\n");
}

} // namespace
} // namespace audiotest
