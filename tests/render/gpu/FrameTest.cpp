/*
 * Runs the frame bracket, Start_Frame to End_Frame, on a recording device with a fake clock, and
 * checks error reports, start-up, presenting, vsync pacing, read-back, recovery from a lost device
 * and frame capture. Tests act through the public calls, then read the results from the device's
 * call list, the recorded batches, the log and message texts, and the VsyncState that GR_Vsync
 * returns. That state is shared with the code under test, so tests write it directly to set up a
 * timing case. ClearCalls marks the point from which calls are counted.
 */
#include "GpuTestSupport.h"

#include "assets/image/ImageDecode.h"
#include "core/base/Timing.h"
#include "data/misc/MiscServices.h"
#include "shell/MainLoop.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

// Time moves only when the code under test sleeps or a test adds to now, so elapsed times come out
// exact to the microsecond.
struct FrameFakeClock {
    int64_t now = 1000000;
    std::vector<int64_t> sleeps;
    int64_t blankCost = 0; // what a vertical-blank wait takes
};

// Puts the fake clock behind the timing functions for the length of a test. The lambdas capture
// nothing and reach the clock through the user pointer.
class FrameBracket : public GpuNullTest {
protected:
    void SetUp() override {
        GpuNullTest::SetUp();
        platform = {[](void* user) { return static_cast<FrameFakeClock*>(user)->now; },
                    [](int64_t us, void* user) {
                        auto* clock = static_cast<FrameFakeClock*>(user);
                        clock->sleeps.push_back(us);
                        clock->now += us;
                    },
                    &clock};
        Timing_SetPlatformForTest(&platform);
    }
    void TearDown() override {
        // The timing code holds the address of a member of this fixture, so it must be let go
        // before the fixture is destroyed.
        Timing_SetPlatformForTest(nullptr);
        GpuNullTest::TearDown();
    }
    FrameFakeClock clock;
    TimingPlatform platform{};
};

TEST_F(FrameBracket, ReportFormatNamesFileTail) {
    // The path is cut at its last separator, which stays in the text: the message ends in
    // \VertexBuilderM.cpp.
    Graphics_ReportHResult(int32_t(0x80070057u), "GR_D3D_Device->CreateBuffer", "C:\\src\\Graphics\\VertexBuilderM.cpp",
                           42);
    // A result of 0 is success and reports nothing, so the count stays at one.
    Graphics_ReportHResult(0, "ok", "x", 1);
    ASSERT_EQ(GpuTest_Messages().size(), 1u);
    EXPECT_EQ(GpuTest_Messages()[0], "Win32 function failed: HRESULT: 0x80070057\n\nCall: GR_D3D_Device->CreateBuffer at "
                                     "line 42 in file \\VertexBuilderM.cpp");
    Graphics_ReportHResult(gpu::kDeviceRemoved, "Present", "/a/b.cpp", 7);
    EXPECT_TRUE(GR_DeviceLostReported());
    EXPECT_NE(debug.text.find("Device lost - reason: 0x887a0005"), std::string::npos);
    // Once the loss has been reported, later failures show no message: the count is still one.
    Graphics_ReportHResult(gpu::kFailed, "later", "c.cpp", 1);
    EXPECT_EQ(GpuTest_Messages().size(), 1u);
}

// A device removed for a cause of its own (here a reset) names that cause
// and is shown; one removed for no other cause is only logged.
TEST_F(FrameBracket, ARemovedDeviceReportsItsRemovalReason) {
    // The call will report 0x887a0005 while the device gives 0x887a0007 as its own reason, so the
    // two can be told apart in the message.
    Device()->InjectLoss(gpu::kDeviceReset);
    Graphics_ReportHResult(gpu::kDeviceRemoved, "Present", "/a/b.cpp", 7);
    EXPECT_TRUE(GR_DeviceLostReported());
    ASSERT_EQ(GpuTest_Messages().size(), 1u);
    EXPECT_EQ(GpuTest_Messages()[0], "Win32 function failed: HRESULT: 0x887a0005\n\nCall: Present at line 7 in file "
                                     "/b.cpp\nDevice lost - reason: 0x887a0007\n");
    EXPECT_EQ(debug.text.find("Device lost"), std::string::npos);
}

TEST_F(FrameBracket, StartUpNeedsSixteenOrThirtyTwoBits) {
    // The fixture has already started a device; it is shut down so that the start-up can be tried
    // again with each depth.
    Graphics_Shutdown();
    const struct {
        int bits;
        bool starts;
    } cases[] = {{8, false}, {24, false}, {16, true}, {32, true}};
    // Static, because the query lambda captures nothing and could not otherwise see it.
    static int s_frameTestBits = 0;
    GR_SetColourDepthQuery([] { return s_frameTestBits; });
    for (const auto& c : cases) {
        GpuTest_Messages().clear();
        s_frameTestBits = c.bits;
        EXPECT_EQ(GR_D3D_Init(640, 480, 0), c.starts) << c.bits;
        // A message appears exactly when the start is refused.
        EXPECT_EQ(GpuTest_Messages().empty(), c.starts) << c.bits;
        if (!c.starts) {
            // rfind from position 0 matches only at the beginning, so this tests how the message
            // starts.
            EXPECT_EQ(GpuTest_Messages().at(0).rfind("This program requires 16-bit (High Color) or 32-bit", 0), 0u);
        }
    }
    GR_SetColourDepthQuery(nullptr);
}

TEST_F(FrameBracket, SceneOpensOnceAndTargetsTheScreen) {
    EXPECT_TRUE(Start_Frame());
    EXPECT_TRUE(Graphics_SceneOpen());
    EXPECT_EQ(GR_RenderTarget(0, 0), GR_ScreenTarget());
    size_t targets = Device()->Count("SetRenderTargets");
    EXPECT_TRUE(Start_Frame());
    // A second Start_Frame inside an open scene succeeds but does not bind the targets again.
    EXPECT_EQ(Device()->Count("SetRenderTargets"), targets);
    uint64_t frame = VertexBuilder_FrameNumber();
    EXPECT_TRUE(End_Frame(true));
    EXPECT_FALSE(Graphics_SceneOpen());
    EXPECT_EQ(VertexBuilder_FrameNumber(), frame + 1);
    EXPECT_EQ(Device()->Count("Present"), 1u);
}

TEST_F(FrameBracket, UndrawnFrameOnlyPaces) {
    GR_Vsync().interval = 1;
    Start_Frame();
    // False stands for a frame in which nothing was drawn: the call still succeeds, but there is
    // no Present and so no present time.
    EXPECT_TRUE(End_Frame(false));
    EXPECT_EQ(Device()->Count("Present"), 0u);
    EXPECT_EQ(Graphics_LastPresentDuration(), 0);
}

TEST_F(FrameBracket, NoDeviceNoFrame) {
    EXPECT_EQ(Window_DevicePointer(), static_cast<void*>(GR_Device()));
    Graphics_Shutdown();
    EXPECT_EQ(Window_DevicePointer(), nullptr);
    EXPECT_FALSE(Start_Frame());
    EXPECT_FALSE(End_Frame(true));
    // Starts the device again, so TearDown finds one as it does after the other tests.
    ASSERT_TRUE(GR_D3D_Init(640, 480, 0));
}

TEST_F(FrameBracket, BlitDrawsTheScreenTargetToTheBackBuffer) {
    Start_Frame();
    GR_Clear(0xFF0000FFu, 1.0f, 0, 1);
    End_Frame(true);
    ASSERT_FALSE(GpuTest_Batches().empty());
    // End_Frame draws the blit itself after the scene's geometry, so it is the last batch
    // recorded.
    const BatchObservation& blit = GpuTest_Batches().back();
    EXPECT_EQ(blit.texture, GR_ScreenTarget());
    EXPECT_EQ(blit.kind, PR_TRIANGLESTRIP);
    EXPECT_EQ(blit.vertexCount, 4u);
    EXPECT_FALSE(blit.states.blendEnable);
    EXPECT_FALSE(blit.states.depthTest);
    GpuTestVertex24 first;
    std::memcpy(&first, blit.bytes.data(), sizeof first);
    // The first corner pairs v = 1 with y = -1, which fixes which way up the picture is drawn.
    EXPECT_EQ(first.v, 1.0f);
    EXPECT_EQ(first.y, -1.0f);
    // The blit turned blending off for itself; the cached state and the render target stack must
    // be back as the scene had them.
    EXPECT_TRUE(StateCache().Values().blendEnable);
    EXPECT_EQ(GR_RenderTargetTop(), 0);
}

TEST_F(FrameBracket, LateFrameNeitherSleepsNorWaits) {
    VsyncState& v = GR_Vsync();
    v.interval = 1;
    v.targetFrameRate = 60;
    Device()->SetVerticalBlankAvailable(true);
    EXPECT_FALSE(GR_WaitForVsync()); // first: sleeps and waits
    ASSERT_EQ(clock.sleeps.size(), 1u);
    // At 60 frames a second a frame is due after 1000000 / 60 = 16666 us, so 20000 is late. The
    // call answers true for a late frame and false when it waited.
    clock.now += 20000; // later than 16666 us
    Device()->ClearCalls();
    EXPECT_TRUE(GR_WaitForVsync());
    EXPECT_EQ(clock.sleeps.size(), 1u);
    EXPECT_EQ(Device()->Count("WaitForVerticalBlank"), 0u);
}

TEST_F(FrameBracket, SleepLengthAndCarry) {
    VsyncState& v = GR_Vsync();
    v.interval = 1;
    v.targetFrameRate = 60;
    v.refreshRate = 60.0f;
    Device()->SetVerticalBlankAvailable(true);
    v.lastBlank = Timing_Time();
    v.carry = 0;
    // Kept apart because the elapsed time below is measured from the value before the call.
    int64_t previous = v.lastBlank;
    clock.now += 1000;
    GR_WaitForVsync();
    // Sleeps to 0.9 of a refresh before the frame is due: 16666 - 15000 - 1000.
    ASSERT_EQ(clock.sleeps.size(), 1u);
    // The tolerance of 1 us allows for rounding of the 0.9 refresh period.
    EXPECT_NEAR(double(clock.sleeps[0]), 666.0, 1.0);
    int64_t elapsed = Timing_Time() - previous;
    // The carry is the time left over from the frame: 1000 us passed plus about 666 slept, so
    // roughly 15000 remain.
    EXPECT_EQ(v.carry, 16666 - elapsed);
    // The carry never passes one refresh period either way.
    v.carry = 0;
    v.lastBlank = Timing_Time();
    clock.now += 900000;
    EXPECT_TRUE(GR_WaitForVsync());
    // The frame is 16666 - 900000 = -883334 us behind, far beyond one period, so the carry stops
    // at -16666.
    EXPECT_EQ(v.carry, -16666);
    // With pacing off nothing waits: the carry grows to its limit.
    v.interval = 0;
    v.carry = 16000;
    v.lastBlank = Timing_Time();
    EXPECT_TRUE(GR_WaitForVsync());
    // No time has passed, so a whole period would be added to 16000; the sum 32666 is held at
    // 16666.
    EXPECT_EQ(v.carry, 16666);
}

TEST_F(FrameBracket, NoOutputFallsBackToSleepTiming) {
    VsyncState& v = GR_Vsync();
    v.interval = 1;
    Device()->SetVerticalBlankAvailable(false);
    GR_WaitForVsync();
    EXPECT_TRUE(v.timingFailed);
    EXPECT_NE(log.text.find("Vsync timing not supported in this output configuration - reverting to sleep-based "
                            "timing\n"),
              std::string::npos);
    v.vsyncOption = true;
    // With blank timing given up, the vsync option passes the wait on to the device as a sync
    // interval of 1.
    GR_Present();
    EXPECT_EQ(Device()->LastSyncInterval(), 1);
}

TEST_F(FrameBracket, TenSlowWaitsInSixtyRevert) {
    VsyncState& v = GR_Vsync();
    v.refreshRate = 60.0f;
    float slow = 1.1f * (1000000.0f / 60.0f);
    // Fill the ring: 9 slow samples are tolerated, the tenth reverts.
    for (int i = 0; i < 59; i++) v.ring[i] = i < 9 ? int64_t(slow) + 100 : 1000;
    // The indices and the count are set by hand to agree with the samples: slots 0 to 58 are
    // filled, the oldest is slot 0, and nine of them are slow.
    v.write = 59;
    v.read = 0;
    v.slow = 9;
    // The next sample pushes out a slow one: still 9.
    int next = (v.write + 1) % 60;
    // The next write position wraps round to the read position, so the ring is full and the oldest
    // sample has to leave.
    EXPECT_EQ(next, 0);
    v.interval = 1;
    Device()->SetVerticalBlankAvailable(true);
    v.lastBlank = Timing_Time();
    GR_WaitForVsync(); // a fast wait (the fake blank takes no time)
    // A slow sample left and a fast one came in, so the count goes from 9 to 8, and read moves on
    // by one.
    EXPECT_EQ(v.slow, 8);
    EXPECT_FALSE(v.timingFailed);
    EXPECT_EQ(v.read, 1);
}

TEST_F(FrameBracket, TenthSlowWaitRevertsToSleeping) {
    VsyncState& v = GR_Vsync();
    v.interval = 1;
    v.refreshRate = 60.0f;
    Device()->SetVerticalBlankAvailable(true);
    // Each blank takes 1.2 refresh periods: slow.
    Device()->SetVerticalBlankHook([this] { clock.now += 20000; });
    for (int i = 0; i < 9; i++) {
        // Starting each round from the present time keeps the frame from being late; a late frame
        // skips the blank wait, so there would be no slow wait to count.
        v.lastBlank = Timing_Time();
        v.carry = 0;
        GR_WaitForVsync();
        EXPECT_EQ(v.slow, i + 1);
        ASSERT_FALSE(v.timingFailed) << i;
    }
    v.lastBlank = Timing_Time();
    v.carry = 0;
    GR_WaitForVsync();
    EXPECT_TRUE(v.timingFailed);
    // Reverting also clears the count of slow waits.
    EXPECT_EQ(v.slow, 0);
    EXPECT_NE(log.text.find("Vsync wait times out of bounds - reverting to sleep based timing\n"), std::string::npos);
    // From then on frames are paced by sleeping and presented with the vsync option.
    Device()->ClearCalls();
    GR_Present();
    EXPECT_EQ(Device()->Count("WaitForVerticalBlank"), 0u);
    // vsyncOption was not set in this test, so the present asks for no sync; with it set, as in
    // the test without an output, the interval is 1.
    EXPECT_EQ(Device()->LastSyncInterval(), 0);
    // The hook holds this fixture's address, so it is removed before the test ends.
    Device()->SetVerticalBlankHook(nullptr);
}

TEST_F(FrameBracket, ResetCountdownSkipsPresent) {
    // While the countdown is not zero a drawn frame is not presented.
    GR_Vsync().resetCountdown = 1;
    Start_Frame();
    End_Frame(true);
    EXPECT_EQ(Device()->Count("Present"), 0u);
    GR_Vsync().resetCountdown = 0;
}

TEST_F(FrameBracket, ReadBackSeesQueuedGeometryFlushedFirst) {
    Start_Frame();
    GpuTest_Quad(nullptr, 0, 0, 10, 10);
    Device()->ClearCalls();
    uint32_t* block = GR_ReadScreenRegion(0, 0, 4, 4);
    ASSERT_NE(block, nullptr);
    // The block belongs to the caller and comes from the engine's allocator, so it goes back
    // through MemoryManager.
    MemoryManager::Free(block);
    const auto& calls = Device()->Calls();
    size_t draw = calls.size(), read = calls.size();
    for (size_t i = 0; i < calls.size(); i++) {
        // Keeps the first Draw only. An index equal to the list's size means none was found, which
        // fails the comparison below.
        if (calls[i].op == "Draw" && draw == calls.size()) draw = i;
        if (calls[i].op == "ReadTexture") read = i;
    }
    EXPECT_LT(draw, read);
    // x = 700 lies outside the 640-pixel-wide screen, so there is no block to return.
    EXPECT_EQ(GR_ReadScreenRegion(700, 0, 4, 4), nullptr);
    GR_Clear(0xFF112233u, 1.0f, 0, 1);
    EXPECT_EQ(GR_GetPixel(5, 5), 0xFF112233u);
}

TEST_F(FrameBracket, CopyTextureRegionPutsMatricesAndViewportBack) {
    GR_Texture* destination = GR_Texture_Create(64, 64, 0, kTexCreateRenderTarget, 6);
    GR_Texture* source = GR_Texture_Create(32, 32, 0, 0, 6);
    // An unusual viewport, so that one merely reset to the full screen would be noticed.
    Graphics_SetViewport(3, 4, 50, 60);
    Matrix before[3];
    for (int i = 0; i < 3; i++) GR_GetMatrix(i, &before[i]);
    Graphics_CopyTextureRegion(destination, 5, 6, source, 8, 8, 16, 16);
    for (int i = 0; i < 3; i++) {
        Matrix after;
        GR_GetMatrix(i, &after);
        EXPECT_EQ(std::memcmp(after.m, before[i].m, sizeof after.m), 0) << i;
    }
    int viewport[4];
    Device()->Viewport(viewport);
    EXPECT_EQ(viewport[0], 3);
    EXPECT_EQ(viewport[3], 60);
    ASSERT_FALSE(GpuTest_Batches().empty());
    GpuTestVertex24 corner;
    std::memcpy(&corner, GpuTest_Batches().back().bytes.data(), sizeof corner);
    // The source region starts at texel 8 of 32, so u = 8 / 32 = 0.25, and x is the destination's
    // 5.
    EXPECT_EQ(corner.u, 0.25f);
    EXPECT_EQ(corner.x, 5.0f);
    Graphics_SetViewport(0, 0, 640, 480);
}

TEST_F(FrameBracket, InjectedLossRebuildsWithoutLeaks) {
    GR_Texture* texture = GR_Texture_Create(16, 16, 0, 0, 6);
    std::fill(texture->cpu.begin(), texture->cpu.end(), 0xFF00FF00u);
    for (int frame = 0; frame < 120; frame++) {
        // The loss comes before frame 100 begins, so the code has to find it and recover while
        // running that frame.
        if (frame == 100) Device()->InjectLoss();
        Start_Frame();
        GpuTest_Quad(texture, 0, 0, 16, 16);
        End_Frame(true);
    }
    EXPECT_EQ(stats->devicesMade, 2);
    EXPECT_EQ(stats->devicesDestroyed, 1);
    EXPECT_EQ(Window_DevicePointer(), static_cast<void*>(GR_Device()));
    // Every resource of the old device was released before the device itself was destroyed.
    EXPECT_EQ(stats->liveAtLastDestroy, 0u);
    ASSERT_NE(texture->gpu, nullptr);
    EXPECT_EQ(texture->gpu->generation, GR_DeviceGeneration());
    const std::vector<uint8_t>* bytes = Device()->TextureBytes(texture->gpu->texture);
    ASSERT_NE(bytes, nullptr);
    // The second byte of 0xFF00FF00 in little-endian order is its green, 0xFF: the pixels were
    // uploaded again from the CPU copy.
    EXPECT_EQ((*bytes)[1], 0xFF);
    // The calls are those of the new device: frames 101 to 119 make 19 presents, and frame 100 was
    // lost with the old one.
    EXPECT_EQ(Device()->Count("Present"), 19u);
}

TEST_F(FrameBracket, CaptureWritesListedFrames) {
    // The seed and the process number keep runs at the same time out of each other's directory.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("gpu-capture-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                 "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    // The spec is a directory, a colon and a list of frame numbers. The directory does not exist
    // yet, and the bad entry x must not stop 1 and 3 from being captured.
    std::string spec = (dir / "sub").string() + ":1,x,3";
    GR_SetCapture(spec.c_str());
    EXPECT_NE(log.text.find("bad frame number \"x\" ignored"), std::string::npos);
    for (int frame = 0; frame < 4; frame++) {
        Start_Frame();
        GR_Clear(0xFF000000u | uint32_t(frame), 1.0f, 0, 1);
        End_Frame(true);
    }
    // Frames are numbered from 0, so the first frame drawn is number 0, which is not listed.
    EXPECT_FALSE(std::filesystem::exists(dir / "sub" / "frame-00000.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "sub" / "frame-00001.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "sub" / "frame-00003.png"));
    EXPECT_EQ(GR_CaptureFrameCounter(), 4u);
    std::filesystem::remove_all(dir);
    GR_SetCapture("nocolon");
    EXPECT_NE(log.text.find("RUNNER_CAPTURE: expected"), std::string::npos);
}

TEST_F(FrameBracket, CaptureWithinLooksAheadToTheNextListedFrame) {
    const std::string dir = (std::filesystem::temp_directory_path() / ("gpu-within-" + std::to_string(getpid()))).string();
    GR_SetCapture((dir + ":5,9").c_str());
    struct Case {
        int framesDone;
        uint32_t within;
        bool expected;
    };
    // After framesDone frames the next frame is number framesDone.
    const Case cases[] = {{0, 4, false}, {0, 5, true}, {5, 0, true}, {6, 2, false},
                          {6, 3, true},  {9, 0, true}, {10, 1000, false}};
    // The count runs on from case to case, so the cases must be in rising order of framesDone.
    int done = 0;
    for (const Case& c : cases) {
        for (; done < c.framesDone; ++done) {
            Start_Frame();
            End_Frame(true);
        }
        // True when a listed frame lies from the next frame up to within frames later, both ends
        // included. After 6 frames, within 3 reaches 9 and finds it; within 2 stops at 8.
        EXPECT_EQ(GR_CaptureWithin(c.within), c.expected) << "after " << c.framesDone << " within " << c.within;
    }
    std::filesystem::remove_all(dir);
    GR_SetCapture(nullptr);
    EXPECT_FALSE(GR_CaptureWithin(1000));
}

// Captures are numbered by step: a step that changes rooms draws nothing but
// keeps its number, a listed frame it would have been is named, as is one
// the run never reached; the splash's frames are not steps. The pictures are
// opaque whatever alpha the back buffer kept.
TEST_F(FrameBracket, CapturesAreNumberedByStepAndMissingOnesNamed) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("gpu-steps-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                 "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    const std::string spec = dir.string() + ":1,2,3,9";
    GR_SetCapture(spec.c_str());
    // A held frame does not advance the counter: after this one and four steps the counter reads
    // 4, not 5.
    GR_HoldCapture(true); // a splash frame
    Start_Frame();
    End_Frame(true);
    GR_HoldCapture(false);
    const bool drawn[] = {true, true, false, true}; // step 2 changes rooms
    for (bool d : drawn) {
        Start_Frame();
        GR_Clear(0x80336699u, 1.0f, 0, 1); // translucent, as a room clear may leave it
        End_Frame(d);
    }
    EXPECT_EQ(GR_CaptureFrameCounter(), 4u);
    EXPECT_TRUE(std::filesystem::exists(dir / "frame-00001.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "frame-00002.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "frame-00003.png"));
    EXPECT_NE(log.text.find("Capture: frame 2 was not drawn"), std::string::npos) << log.text;
    // Frame 9 could still come while the run goes on, so it is named only when GR_FinishCapture
    // ends the capture.
    EXPECT_EQ(log.text.find("frame 9"), std::string::npos);
    GR_FinishCapture();
    EXPECT_NE(log.text.find("Capture: frame 9 was never drawn (the run ended after 4 frames)"), std::string::npos)
        << log.text;
    EXPECT_EQ(log.text.find("frame 1 was"), std::string::npos);

    std::ifstream in(dir / "frame-00003.png", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DecodedImage image = PNG_Decode(bytes.data(), bytes.size(), false);
    ASSERT_GT(image.width, 0);
    const uint8_t* px = image.pixels.get();
    EXPECT_EQ(px[3], 0xFF);
    // Checks the last pixel as well as the first: its alpha is byte 3 of the last group of four.
    // The clear left 0x80, the file must hold 0xFF.
    EXPECT_EQ(px[(size_t(image.width) * size_t(image.height) - 1) * 4 + 3], 0xFF);
    GR_SetCapture(nullptr);
    std::filesystem::remove_all(dir);
}

// The frame loop and the present exchange their halves each frame: a device
// that can wait for the blank gets the loop's swap interval and paces by the
// blank (no sleep in the loop); one that cannot leaves the loop sleeping.
TEST_F(FrameBracket, PacingByTheBlankWhenTheDeviceHasOne) {
    struct Case {
        bool blank;
        bool pacedByBlank;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.blank ? "with a vertical blank" : "without one");
        // Each case starts from a fresh state, or the first one's interval and timing history
        // would carry into the second.
        GR_Vsync() = VsyncState{};
        Device()->SetVerticalBlankAvailable(c.blank);
        Device()->SetRefreshRate(60.0f);
        Device()->ClearCalls();
        GR_Vsync().vsyncOption = true; // what display_reset(0, true) sets
        FramePacing pacing;
        // The first exchange brings the loop what the present side knows: whether the device can
        // wait for the blank, the vsync option and the refresh rate.
        GR_ExchangePacing(&pacing);
        EXPECT_EQ(pacing.vsyncSupported, c.pacedByBlank);
        EXPECT_TRUE(pacing.vsync);
        EXPECT_EQ(pacing.refreshRate, 60.0);
        const int64_t sleepWait = FramePacing_Wait(60, 1000, true);
        const PacingDecision d = FramePacing_Decide(pacing, 60, true, sleepWait);
        // When the blank does the pacing the loop must not wait as well; otherwise its own sleep
        // time stands unchanged.
        EXPECT_EQ(d.wait, c.pacedByBlank ? 0 : sleepWait);
        pacing.swapInterval = d.swapInterval;
        pacing.targetFps = 60;
        // The second exchange hands the loop's decision back, so the swap interval and target rate
        // reach VsyncState before the frames run.
        GR_ExchangePacing(&pacing);
        EXPECT_EQ(GR_Vsync().interval, c.pacedByBlank ? 1 : 0);
        EXPECT_EQ(GR_Vsync().targetFrameRate, 60);
        for (int frame = 0; frame < 3; ++frame) {
            Start_Frame();
            clock.now += 1000;
            End_Frame(true);
        }
        EXPECT_EQ(Device()->Count("WaitForVerticalBlank") > 0, c.pacedByBlank);
        // The sync interval is 1 in both cases because the vsync option is on; only the wait for
        // the blank differs.
        EXPECT_EQ(Device()->LastSyncInterval(), 1);
    }
}

} // namespace
