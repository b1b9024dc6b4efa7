// The held-lock stack: "OggMutex" may be held while "ALC" is taken, never
// the other way round, and nothing is taken while a leaf lock is held.
#include "audio/streaming/StreamingTestSupport.h"

#include "audio/mixer/ALInternal.h"

namespace streamtest {
namespace {

// Replaces the lock checker's violation handler with one that records each report as text, then
// takes locks in allowed and forbidden orders. The handler is a plain function with no object of
// its own, so it and the tests share this function-local list, which both fixtures clear in SetUp.
// One fixture takes locks by hand; the other runs real streaming work and expects the list to stay
// empty.
std::vector<std::string>& LockOrder_Seen() {
    static std::vector<std::string> seen;
    return seen;
}

void LockOrder_Record(const char* taking, const char* held) {
    LockOrder_Seen().push_back(std::string(taking) + " under " + held);
}

class LockOrder : public ::testing::Test {
protected:
    void SetUp() override {
        LockOrder_Seen().clear();
        // The handler is global to the process, so the old one is kept and put back in TearDown
        // for the tests that follow.
        m_previous = kxal::AudioLock_SetViolationHandler(LockOrder_Record);
    }
    void TearDown() override { kxal::AudioLock_SetViolationHandler(m_previous); }

private:
    kxal::AudioLockViolationHandler m_previous = nullptr;
};

#ifndef NDEBUG
TEST_F(LockOrder, OggThenMixerIsAllowedAndTheReverseIsReported) {
    kxal::AudioRankedMutex ogg{"OggMutex", kxal::AudioLockRank::Ogg};
    // Has the same name and rank as the first mutex, for the case of two locks of equal rank held
    // together.
    kxal::AudioRankedMutex other{"OggMutex", kxal::AudioLockRank::Ogg};
    kxal::AudioRankedMutex term{"TermMutex", kxal::AudioLockRank::Leaf};
    {
        std::lock_guard<kxal::AudioRankedMutex> a(ogg);
        kxal::ALC_LockGuard b(kxal::ALC_Lock());
        // The mixer lock may be taken again by its holder. The second hold counts separately,
        // which gives 4 with the Ogg and leaf locks.
        kxal::ALC_LockGuard again(kxal::ALC_Lock()); // re-entered
        std::lock_guard<kxal::AudioRankedMutex> leaf(term);
        EXPECT_EQ(kxal::AudioLock_HeldCount(), 4);
    }
    EXPECT_EQ(kxal::AudioLock_HeldCount(), 0);
    EXPECT_TRUE(LockOrder_Seen().empty());
#ifndef RUNNER_TSAN
    // The thread checker reports these inversions itself (as it should), so
    // its build leaves them out.
    struct Case {
        kxal::AudioRankedMutex* first;
        // When this is set, the mixer lock is reached through ALC_Lock() and the pointer beside it
        // stays null.
        bool firstIsMixer;
        kxal::AudioRankedMutex* second;
        bool secondIsMixer;
        const char* seen;
    } cases[] = {
        {nullptr, true, &ogg, false, "OggMutex under ALC"},
        {&term, false, nullptr, true, "ALC under TermMutex"},
        {&term, false, &ogg, false, "OggMutex under TermMutex"},
        {&ogg, false, &other, false, "OggMutex under OggMutex"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that exactly one report is expected from each pair.
        LockOrder_Seen().clear();
        if (c.firstIsMixer)
            kxal::ALC_Lock().lock();
        else
            c.first->lock();
        if (c.secondIsMixer)
            kxal::ALC_Lock().lock();
        else
            c.second->lock();
        // The recording handler returns, so the second lock was really taken despite the report.
        // Both are released here, the later one first, to bring the held count back to 0.
        if (c.secondIsMixer)
            kxal::ALC_Lock().unlock();
        else
            c.second->unlock();
        if (c.firstIsMixer)
            kxal::ALC_Lock().unlock();
        else
            c.first->unlock();
        ASSERT_EQ(LockOrder_Seen().size(), 1u) << c.seen;
        EXPECT_EQ(LockOrder_Seen()[0], c.seen);
        EXPECT_EQ(kxal::AudioLock_HeldCount(), 0) << c.seen;
    }
#endif
}
#endif

// The streaming and group paths keep the order: a whole streamed play,
// stop and group load run with the checker armed and report nothing.
class LockOrderInUse : public StreamingFixture {
protected:
    void SetUp() override {
        StreamingFixture::SetUp();
        // Cleared after the base fixture has started the engine, so the list covers the test body
        // alone.
        LockOrder_Seen().clear();
        m_previous = kxal::AudioLock_SetViolationHandler(LockOrder_Record);
    }
    void TearDown() override {
        kxal::AudioLock_SetViolationHandler(m_previous);
        StreamingFixture::TearDown();
    }
    kxal::AudioLockViolationHandler m_previous = nullptr;
};

TEST_F(LockOrderInUse, StreamingAndSyncPathsReportNothing) {
    databuilder::DataFileBuilder file;
    databuilder::SoundFields s;
    s.name = "music";
    s.kind = 102;
    databuilder::AddSounds(file, {s});
    databuilder::AddAudio(file, {{Tone(8000), false}});
    LoadSounds(file);
    const int voice = Audio_PlaySimpleSound(0, 1, 1);
    const int group = Audio_CreateSyncGroup(true);
    Audio_PlayInSyncGroup(group, 0);
    Audio_StartSyncGroup(group);
    // Thirty frames are 0.5 s, longer than the tone's 8000 / 22050 = 0.36 s. The pause, the seek
    // while paused and the resume add the paths that touch both the channel and the mixer.
    for (int i = 0; i < 30; ++i) {
        StreamFrame();
        if (i == 10) Audio_PauseSound(voice);
        if (i == 12) Audio_SetTrackPosition(voice, 0.1f);
        if (i == 14) Audio_ResumeSound(voice);
    }
    Audio_DrawDebug();
    Audio_StopSound(voice);
    Audio_DestroySyncGroup(group);
    StreamFrame();
    // The text after << is evaluated only when the check fails, so element 0 exists whenever it is
    // read.
    EXPECT_TRUE(LockOrder_Seen().empty()) << LockOrder_Seen()[0];
}

} // namespace
} // namespace streamtest
