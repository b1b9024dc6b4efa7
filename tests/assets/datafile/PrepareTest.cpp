// The preparation steps run in their fixed order and stop at the first
// failure.

#include "assets/support/LoaderTestSupport.h"

namespace loadertest {
namespace {

// Puts recording functions into the loader's prepare-step and load-hook slots and checks which of
// them ran, and in what order. Prepare steps run when PrepareGame is called after a successful
// Load; load hooks run during Load itself, if the header's script-object flag is set. The
// recorders take no arguments, so they report through the shared lists g_ran and g_hooks, which
// have to be cleared before each use. Both fixtures empty their slots again in TearDown.
std::vector<std::string> g_ran;

// Each N makes a separate plain function, so the nine slots can be told apart without an argument.
// N indexes kNames and must stay within 0 to 8.
template <int N> bool Step() {
    static const char* const kNames[] = {"extensions", "constants", "timelines", "objects", "rooms",
                                         "audio",      "sequences", "sounds",    "graphics"};
    g_ran.push_back(kNames[N]);
    return true;
}

// Records its name before failing, so the list shows that the step was entered.
bool Fails() {
    g_ran.push_back("objects (failing)");
    return false;
}

class Prepare : public LoaderFixture {
protected:
    void SetUp() override {
        LoaderFixture::SetUp();
        g_ran.clear();
        DataFile_SetPrepareStep(PrepareStep::Extensions, Step<0>);
        DataFile_SetPrepareStep(PrepareStep::Constants, Step<1>);
        DataFile_SetPrepareStep(PrepareStep::TimeLines, Step<2>);
        DataFile_SetPrepareStep(PrepareStep::Objects, Step<3>);
        DataFile_SetPrepareStep(PrepareStep::Rooms, Step<4>);
        DataFile_SetPrepareStep(PrepareStep::AudioInit, Step<5>);
        DataFile_SetPrepareStep(PrepareStep::Sequences, Step<6>);
        DataFile_SetPrepareStep(PrepareStep::AudioSounds, Step<7>);
        DataFile_SetPrepareStep(PrepareStep::Graphics, Step<8>);
    }
    void TearDown() override {
        // The slots outlive the fixture, so a recorder left in one could still run in a later test
        // of the same process.
        for (int s = 0; s < int(PrepareStep::Count); ++s)
            DataFile_SetPrepareStep(PrepareStep(s), nullptr);
        LoaderFixture::TearDown();
    }
};

TEST_F(Prepare, RunsEveryStepInOrder) {
    DataFileBuilder file;
    AddHeader(file, Header());
    ASSERT_TRUE(Load(file));
    EXPECT_TRUE(PrepareGame());
    EXPECT_EQ(g_ran, (std::vector<std::string>{"extensions", "constants", "timelines", "objects", "rooms",
                                               "audio", "sequences", "sounds", "graphics"}));
}

TEST_F(Prepare, StopsAtTheFirstFailure) {
    DataFile_SetPrepareStep(PrepareStep::Objects, Fails);
    DataFileBuilder file;
    AddHeader(file, Header());
    ASSERT_TRUE(Load(file));
    EXPECT_FALSE(PrepareGame());
    EXPECT_EQ(g_ran, (std::vector<std::string>{"extensions", "constants", "timelines", "objects (failing)"}));
}

TEST_F(Prepare, GivesTheHeaderGameSpeedToTheFrameTimerInNewMode) {
    DataFileBuilder file;
    HeaderFields h = Header();
    h.gameSpeed = 24.0f;
    AddHeader(file, h);
    ASSERT_TRUE(Load(file));
    // Load has already given the timer the header's speed, so another value is set here; a reading
    // of 24 afterwards must then come from PrepareGame.
    GameSpeedTimer::SetFPS(99.0);
    EXPECT_TRUE(PrepareGame());
    EXPECT_EQ(GameSpeedTimer::GetFPS(), 24.0);
}

} // namespace
} // namespace loadertest

namespace loadertest {
namespace {

std::vector<std::string> g_hooks;
void ScriptObjects() {
    g_hooks.push_back("script objects");
}
void ResourceNames() {
    g_hooks.push_back("resource names");
}

class LoadHooks : public LoaderFixture {
protected:
    void SetUp() override {
        LoaderFixture::SetUp();
        g_hooks.clear();
        DataFile_SetLoadHook(LoadHook::ScriptObjects, ScriptObjects);
        DataFile_SetLoadHook(LoadHook::ResourceNames, ResourceNames);
    }
    void TearDown() override {
        for (int h = 0; h < int(LoadHook::Count); ++h)
            DataFile_SetLoadHook(LoadHook(h), nullptr);
        LoaderFixture::TearDown();
    }
};

TEST_F(LoadHooks, RunWhereTheHeaderAsksForThem) {
    struct Case {
        int32_t major;
        uint32_t flags;
        std::vector<std::string> hooks;
    };
    // The flag alone decides: with it both hooks run in this order, without it neither does,
    // whether the major version is 1 or 2.
    const Case cases[] = {
        {2, kHeaderScriptObjects, {"script objects", "resource names"}},
        {2, 0, {}},
        {1, kHeaderScriptObjects, {"script objects", "resource names"}},
        {1, 0, {}},
    };
    for (const Case& c : cases) {
        g_hooks.clear();
        DataFileBuilder file;
        HeaderFields h = Header();
        h.majorVersion = c.major;
        h.infoFlags = c.flags;
        AddHeader(file, h);
        ASSERT_TRUE(Load(file));
        EXPECT_EQ(g_hooks, c.hooks) << "major " << c.major << " flags " << c.flags;
        // The next case loads again within the same fixture, so a global object left by this load
        // is shut down first.
        if (GC_GlobalObject()) CoreBootstrap_Shutdown();
    }
}

} // namespace
} // namespace loadertest
