// Room changes, the end and restart of the game, loads, transitions and the
// scheduler: every one only writes the pending room code.

#include "core/support/RegistryTestSupport.h"

#include "BuiltinCallSupport.h"

#include "../GlobalObjectScope.h"
#include "assets/datafile/DataFileLoader.h"
#include "assets/header/GameHeader.h"
#include "core/base/Timing.h"
#include "data/misc/DebugMessages.h"
#include "world/builtins/GameCommands.h"
#include "world/builtins/GameControlServices.h"
#include "world/builtins/GameMotionBuiltins.h"
#include "world/room/RoomRegistry.h"
#include "world/run/RunState.h"
#include "world/save/SaveGame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using builtintest::Call;
using regtest::ReportOf;

// Calls the room, game and scheduler handlers directly and then reads the run state they wrote; no
// room is entered and no game loop runs. SetUp builds four rooms, an order that leaves one of them
// out, and a run state whose transition kind is 5, so that a test can tell a handler that reset it
// from one that stopped before doing so. Errors are collected as text by ReportOf, after which the
// pending room must be unchanged. Run state, header and end code are global, so TearDown restores
// or clears them for the next test.
class GameControl : public regtest::RegistryFixture {
protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        Room_Init();
        for (int i = 0; i < 4; ++i)
            Room_Add();
        // Order by something other than the index; room 3 is not in it.
        const int order[] = {2, 0, 1};
        Room_SetOrder(order, 3);
        Run_State() = RunState{};
        Run_State().transitionKind = 5;
        Run_SetPendingRoom(kRoomNone);
        Game_ResetEndCode();
        DataFile_State().gameEndCode.clear();
        header = Game_Header();
    }
    void TearDown() override {
        Game_Header() = header;
        DataFile_State().gameEndCode.clear();
        Game_ResetEndCode();
        Run_SetPendingRoom(kRoomNone);
        Run_State() = RunState{};
        Room_FreeAll();
        RegistryFixture::TearDown();
    }
    GameHeader header;
};

TEST_F(GameControl, RoomGotoLeavesTheIndexPendingAndResetsTheTransition) {
    EXPECT_TRUE(Call(F_RoomGoto, nullptr, {3}).IsUndefined());
    EXPECT_EQ(Run_PendingRoom(), 3);
    EXPECT_EQ(Run_State().transitionKind, 0);
}

// The report comes first: caught, it leaves the pending code as it was (no
// change, or a room asked for earlier), never the bad index.
TEST_F(GameControl, ABadRoomIsReportedAndNeverLeftPending) {
    // Run once with nothing pending and once with room 2 pending, because a handler that cleared
    // the pending code on error would pass the first run alone. With four rooms, 4 is the first
    // index past the end.
    for (int before : {kRoomNone, 2})
        for (int bad : {4, -1, 1000}) {
            Run_SetPendingRoom(before);
            // Set again on each pass, so the check below concerns this call only.
            Run_State().transitionKind = 5;
            EXPECT_EQ(ReportOf([&] { Call(F_RoomGoto, nullptr, {double(bad)}); }),
                      "Unexisting room number: " + std::to_string(bad));
            EXPECT_EQ(Run_PendingRoom(), before) << bad;
            EXPECT_EQ(Run_State().transitionKind, 5) << bad;
        }
    // Under suppression the report returns and the quit code follows.
    Run_SetPendingRoom(kRoomNone);
    Error_Suppressed = true;
    Call(F_RoomGoto, nullptr, {7});
    EXPECT_TRUE(Error_Pending);
    EXPECT_EQ(Run_PendingRoom(), kRoomEndGame);
}

TEST_F(GameControl, NextAndPreviousFollowTheRoomOrder) {
    struct Case {
        int current;
        builtintest::Handler handler;
        int pending;
        const char* report;
    };
    // The order is 2, 0, 1: next leads from 2 to 0 to 1, and previous leads back. The ends have
    // messages of their own, while room 3, which exists but is not in the order, fails as room -1.
    const std::vector<Case> cases = {
        {2, F_RoomGotoNext, 0, ""},
        {0, F_RoomGotoNext, 1, ""},
        // A caught report leaves nothing pending.
        {1, F_RoomGotoNext, kRoomNone, "Moving to next room after the last room."},
        {1, F_RoomGotoPrevious, 0, ""},
        {0, F_RoomGotoPrevious, 2, ""},
        {2, F_RoomGotoPrevious, kRoomNone, "Moving to previous room before the first room."},
        // A room outside the order has no next room.
        {3, F_RoomGotoNext, kRoomNone, "Unexisting room number: -1"},
    };
    for (const Case& c : cases) {
        Run_State().currentRoomIndex = c.current;
        Run_State().transitionKind = 5;
        Run_SetPendingRoom(kRoomNone);
        EXPECT_EQ(ReportOf([&] { Call(c.handler, nullptr, {}); }), c.report) << c.current;
        EXPECT_EQ(Run_PendingRoom(), c.pending) << c.current;
        // The transition is looked at only where the move succeeded.
        if (!*c.report) {
            EXPECT_EQ(Run_State().transitionKind, 0) << c.current;
        }
    }
}

TEST_F(GameControl, RoomNextAndPreviousAnswerWithoutChangingAnything) {
    struct Case {
        builtintest::Handler handler;
        int room, expected;
    };
    // Here the ends of the order, a room outside it (3) and indexes without a room (9, -1) share
    // the answer -1, with no report, unlike the goto forms.
    const std::vector<Case> cases = {
        {F_RoomNext, 2, 0},      {F_RoomNext, 0, 1},      {F_RoomNext, 1, -1}, // last
        {F_RoomNext, 3, -1},     {F_RoomNext, 9, -1},     {F_RoomNext, -1, -1},
        {F_RoomPrevious, 1, 0},  {F_RoomPrevious, 0, 2},  {F_RoomPrevious, 2, -1}, // first
        {F_RoomPrevious, 3, -1}, {F_RoomPrevious, 9, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call(c.handler, nullptr, {double(c.room)}).Real(), c.expected) << c.room;
    EXPECT_EQ(Run_PendingRoom(), kRoomNone);
}

// Room 0 ends the order [0, 1, 3, 0] as well as starting it: it has neither
// a next nor a previous room, where the walk of the order finds one.
TEST_F(GameControl, AnOrderThatRepeatsARoomHasNoNextForItsLastNorPreviousForItsFirst) {
    const int order[] = {0, 1, 3, 0};
    Room_SetOrder(order, 4);
    struct Case {
        builtintest::Handler handler;
        int room, expected;
    };
    // The ends are recognised by room and not by place in the order. Room 0 equals the last entry,
    // so it has no next, and equals the first, so it has no previous. Rooms 1 and 3 still find
    // their neighbours, and 3 leads on to the second 0.
    const std::vector<Case> cases = {
        {F_RoomNext, 0, -1}, {F_RoomPrevious, 0, -1}, {F_RoomNext, 1, 3},  {F_RoomPrevious, 1, 0},
        {F_RoomNext, 3, 0},  {F_RoomPrevious, 3, 1},  {F_RoomNext, 2, -1}, {F_RoomPrevious, 2, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call(c.handler, nullptr, {double(c.room)}).Real(), c.expected)
            << (c.handler == F_RoomNext ? "next " : "previous ") << c.room;
}

TEST_F(GameControl, RoomRestartAsksForTheCurrentRoom) {
    Run_State().currentRoomIndex = 1;
    Call(F_RoomRestart, nullptr, {});
    EXPECT_EQ(Run_PendingRoom(), 1);
    EXPECT_EQ(Run_State().transitionKind, 0);
    // Only four rooms exist, so the current index itself is out of range. Restart checks it just
    // as a goto does and leaves nothing pending.
    Run_State().currentRoomIndex = 12;
    Run_SetPendingRoom(kRoomNone);
    EXPECT_EQ(ReportOf([] { Call(F_RoomRestart, nullptr, {}); }), "Unexisting room number: 12");
    EXPECT_EQ(Run_PendingRoom(), kRoomNone);
}

struct EndLog {
    std::vector<int> ran;
    std::vector<KXObjectBase*> selves;
    // Taken while the end code runs, to show that the pending code is written only after all of
    // that code has finished.
    std::vector<int> pendingWhileRunning;
    // What the code after a game_end of its own still sees.
    std::vector<int> pendingAfterOwnEnd;
    std::vector<bool> runningAfterOwnEnd;
};
// A global, because the scripts are plain functions with no parameter for a log. It is emptied at
// the start of the test that uses it.
EndLog g_end;

RValue* EndScriptA(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    g_end.ran.push_back(0);
    g_end.selves.push_back(self);
    g_end.pendingWhileRunning.push_back(Run_PendingRoom());
    // From game-end code a game_end does nothing.
    Call(F_GameEnd, nullptr, {});
    g_end.pendingAfterOwnEnd.push_back(Run_PendingRoom());
    g_end.runningAfterOwnEnd.push_back(Game_EndCodeRunning());
    return result;
}
RValue* EndScriptB(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    g_end.ran.push_back(1);
    g_end.selves.push_back(self);
    g_end.pendingWhileRunning.push_back(Run_PendingRoom());
    return result;
}

TEST_F(GameControl, GameEndRunsItsCodeOnceThenEndsEveryTime) {
    worldtest::GlobalObjectScope global;
    // The end code refers to these entries by index: 0 is end_a and 1 is end_b.
    CompiledFunctionEntry functions[2] = {{"end_a", EndScriptA, nullptr}, {"end_b", EndScriptB, nullptr}};
    CompiledModuleDescriptor module;
    module.functions = functions;
    module.functionCount = 2;
    CoreBootstrap_SetModule(&module);
    g_end = EndLog{};
    // Listed as 1 then 0, so the scripts must run in the order of this list and not in that of the
    // function table.
    DataFile_State().gameEndCode = {1, 0};

    EXPECT_TRUE(Call(F_GameEnd, nullptr, {}).IsUndefined());
    EXPECT_EQ(g_end.ran, (std::vector<int>{1, 0}));
    EXPECT_EQ(g_end.selves, (std::vector<KXObjectBase*>{GC_GlobalObject(), GC_GlobalObject()}));
    EXPECT_EQ(g_end.pendingWhileRunning, (std::vector<int>{kRoomNone, kRoomNone}));
    EXPECT_EQ(g_end.pendingAfterOwnEnd, (std::vector<int>{kRoomNone}));
    EXPECT_EQ(g_end.runningAfterOwnEnd, (std::vector<bool>{true}));
    EXPECT_EQ(Run_PendingRoom(), kRoomCodeEnd);
    EXPECT_FALSE(Game_EndCodeRunning());

    Run_SetPendingRoom(kRoomNone);
    // The second call skips the scripts, so the log stays at two entries, but it still asks for
    // the end and takes its argument as the exit code.
    Call(F_GameEnd, nullptr, {3});
    EXPECT_EQ(g_end.ran.size(), 2u);
    EXPECT_EQ(Run_PendingRoom(), kRoomCodeEnd);
    EXPECT_EQ(Run_State().exitCode, 3);
    // The module and its table are locals, so they are unregistered before they go out of scope.
    CoreBootstrap_SetModule(nullptr);
}

TEST_F(GameControl, DirectGameEndTakesItsExitCode) {
    RValue code;
    // The fraction is cut off, not rounded: 42.9 gives 42.
    RValue_MakeReal(&code, 42.9);
    Game_EndDirect(1, &code);
    EXPECT_EQ(Run_State().exitCode, 42);
    EXPECT_EQ(Run_PendingRoom(), kRoomCodeEnd);
    Run_SetPendingRoom(kRoomNone);
    // Without an argument the earlier exit code is kept, not reset to 0, and the end is still
    // requested.
    Game_EndDirect(0, nullptr);
    EXPECT_EQ(Run_State().exitCode, 42);
    EXPECT_EQ(Run_PendingRoom(), kRoomCodeEnd);
}

TEST_F(GameControl, RestartTellsTheDebuggerOnlyInNewModeWithoutTheDebugByte) {
    struct Case {
        bool newMode;
        uint8_t debugByte;
        size_t messages;
    };
    for (const Case& c : {Case{true, 0, 1}, Case{false, 0, 0}, Case{true, 1, 0}}) {
        // Empties the message list first, so the count below belongs to this restart alone.
        Debug_TakeMessages();
        Game_Header().newMode = c.newMode;
        Game_Header().debugByte = c.debugByte;
        Run_SetPendingRoom(kRoomNone);
        Call(F_GameRestart, nullptr, {});
        EXPECT_EQ(Run_PendingRoom(), kRoomCodeRestart);
        // Ends the test on a wrong count, since the text of the first message is read next.
        ASSERT_EQ(Debug_MessageTexts().size(), c.messages) << c.newMode << int(c.debugByte);
        if (c.messages) {
            EXPECT_EQ(Debug_MessageTexts()[0], "2:Game restarted");
        }
    }
    Debug_TakeMessages();
}

// The load is queued for the next step (here there is no file to queue); the
// room code is left alone, so the step goes on and a save in it holds none.
TEST_F(GameControl, GameLoadQueuesTheFileAndLeavesTheRoomCode) {
    RValue name;
    RValue_MakeUndefined(&name);
    RValue_SetString(&name, "slot2-not-there.sav");
    RValue result;
    RValue_MakeUndefined(&result);
    F_GameLoad(&result, nullptr, nullptr, 1, &name);
    name.Free();
    EXPECT_EQ(result.Kind(), RValueKind::Undefined);
    EXPECT_EQ(Run_PendingRoom(), kRoomNone);
    // A negative number means no buffer is held, as expected when the file could not be read.
    EXPECT_LT(SaveGame_TemporaryBuffer(), 0);
}

TEST_F(GameControl, TransitionsAreNotSupported) {
    for (double kind : {0.0, 3.0, -1.0}) {
        EXPECT_EQ(Call(F_TransitionExists, nullptr, {kind}).Real(), -1);
        EXPECT_EQ(Call(F_TransitionDefine, nullptr, {kind, 7}).Real(), -1);
    }
}

TEST_F(GameControl, SchedulerResolutionIsReadBack) {
    Call(F_SchedulerResolutionSet, nullptr, {4});
    EXPECT_EQ(Call(F_SchedulerResolutionGet, nullptr, {}).Real(), 4);
    Call(F_SchedulerResolutionSet, nullptr, {1});
    EXPECT_EQ(Call(F_SchedulerResolutionGet, nullptr, {}).Real(), 1);
}

} // namespace

namespace {

TEST_F(GameControl, AWrongArgumentKindIsReportedBeforeAnythingChanges) {
    // Built by hand, because Call can pass only numbers. The text is not a number, so the argument
    // check has to stop the handler before it touches the pending room or the transition.
    RValue text;
    RValue_MakeUndefined(&text);
    RValue_SetString(&text, "room two");
    RValue result;
    RValue_MakeUndefined(&result);
    const std::string report = ReportOf([&] { F_RoomGoto(&result, nullptr, nullptr, 1, &text); });
    text.Free();
    EXPECT_NE(report.find("argument 1 incorrect type"), std::string::npos) << report;
    EXPECT_EQ(Run_PendingRoom(), kRoomNone);
    EXPECT_EQ(Run_State().transitionKind, 5);
}

} // namespace

namespace {

// Time moves only when FakeSleep is called, so the test takes no real time and the wait can be
// read off exactly.
struct FakeClock {
    int64_t now = 1000;
    int64_t slept = 0;
};
int64_t FakeNow(void* user) {
    return static_cast<FakeClock*>(user)->now;
}
void FakeSleep(int64_t us, void* user) {
    auto* clock = static_cast<FakeClock*>(user);
    clock->now += us;
    clock->slept += us;
}

TEST_F(GameControl, SleepWaitsAtMostThreeSecondsWithoutWrapping) {
    struct Case {
        double ms;
        int64_t waited;
    };
    // Milliseconds go in and microseconds are expected: 2 becomes 2000, and 5000 would be 5000000
    // but is held at 3000000. Zero and negative times do not wait at all.
    const Case cases[] = {
        {2, 2000},          {5000, 3000000}, {0, 0}, {-5, 0},
        {4294968, 3000000}, // a 32-bit product would wrap to 704 microseconds
        {2147484, 3000000}, // ... or to a negative wait
    };
    for (const Case& c : cases) {
        FakeClock clock;
        const TimingPlatform platform{FakeNow, FakeSleep, &clock};
        // The platform and clock live for one pass of the loop, so the hook is removed before they
        // are destroyed and before the result is checked.
        Timing_SetPlatformForTest(&platform);
        EXPECT_TRUE(Call(F_Sleep, nullptr, {c.ms}).IsUndefined());
        Timing_SetPlatformForTest(nullptr);
        // The fake clock starts at 1000, so the difference is the time waited.
        EXPECT_EQ(clock.now - 1000, c.waited) << c.ms;
    }
}

} // namespace
