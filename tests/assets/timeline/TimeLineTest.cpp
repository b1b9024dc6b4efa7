// Timelines: moment order and look-ups, script moments added, replaced and
// deleted, the registry, TMLN chunks through the loader (hostile ones
// refused), and moments run with the timeline's event context.

#include "assets/timeline/TimeLine.h"
#include "Manifest.h"
#include "assets/services/TimelineServices.h"
#include "assets/support/FullFile.h"
#include "assets/support/LoaderTestSupport.h"
#include "core/services/EventContext.h"

namespace loadertest {
namespace {

// Moments at 0, 10 and 20 running scripts 1, 2 and 3.
CTimeLine& ZeroTenTwenty(CTimeLine& line) {
    // The times go in as 20, 0, 10, so a line that merely appended would list them in that order;
    // the tests below that expect 0, 10, 20 rest on the insertion sorting them.
    line.AddMomentScript(20, 3);
    line.AddMomentScript(0, 1);
    line.AddMomentScript(10, 2);
    return line;
}

// Reads the whole line through its count and time look-ups, so one vector comparison checks the
// number of moments and their order together.
std::vector<int32_t> Times(const CTimeLine& line) {
    std::vector<int32_t> times;
    for (int i = 0; i < line.GetMomentCount(); ++i)
        times.push_back(line.GetMomentTime(i));
    return times;
}

TEST(TimeLine, MomentsAreKeptInTimeOrder) {
    CTimeLine line;
    ZeroTenTwenty(line);
    EXPECT_EQ(Times(line), (std::vector<int32_t>{0, 10, 20}));
    // Script 2 was added last yet stands at index 1, because its time 10 falls between 0 and 20:
    // an entry travels with its time.
    EXPECT_EQ(line.GetMomentEvent(1), MomentEntry{MomentScript{2}});
    EXPECT_TRUE(MomentEntry_IsScript(line.GetMomentEvent(1)));
    EXPECT_EQ(MomentEntry_Script(line.GetMomentEvent(2)), 3);
    // Indexes 3 and -1 lie just outside the three moments and give an empty entry. The time
    // look-up gives 0 there, which a real moment may also have, so a caller must go by the count.
    EXPECT_TRUE(MomentEntry_IsEmpty(line.GetMomentEvent(3)));
    EXPECT_TRUE(MomentEntry_IsEmpty(line.GetMomentEvent(-1)));
    EXPECT_EQ(line.GetMomentTime(3), 0);
    // One insertion at the front, one in the middle, one at the end. Time 15 lands at index 3 and
    // pushes 20 to index 4; -5 becomes index 0.
    line.AddMomentScript(-5, 9);
    line.AddMomentScript(15, 7);
    line.AddMomentScript(25, 8);
    EXPECT_EQ(Times(line), (std::vector<int32_t>{-5, 0, 10, 15, 20, 25}));
    EXPECT_EQ(MomentEntry_Script(line.GetMomentEvent(3)), 7);
    EXPECT_EQ(MomentEntry_Script(line.GetMomentEvent(0)), 9);
}

TEST(TimeLine, LookUpsByTimeAndPosition) {
    CTimeLine line;
    ZeroTenTwenty(line);
    struct Case {
        double position;
        int after, before;
    };
    // Position 5 lies between index 0 (time 0) and index 1 (time 10), hence 1 after and 0 before;
    // an exact hit such as 10 gives the same index both ways. Past the last moment the first
    // result is the count, 3, and ahead of the first moment the second is -1, so neither may be
    // used as an index unchecked.
    for (const Case& c : {Case{5, 1, 0}, Case{25, 3, 2}, Case{10, 1, 1}, Case{-1, 0, -1}, Case{20, 2, 2},
                          Case{0, 0, 0}, Case{19.5, 2, 1}}) {
        EXPECT_EQ(line.FindMomentAtOrAfter(c.position), c.after) << c.position;
        EXPECT_EQ(line.FindMomentAtOrBefore(c.position), c.before) << c.position;
    }
    // This look-up wants the exact time: 11 gives -1 although a moment lies at 10.
    EXPECT_EQ(line.FindMoment(10), 1);
    EXPECT_EQ(line.FindMoment(11), -1);
    CTimeLine empty;
    // The same rule with a count of 0: the 0 returned here is the count, not the index of a
    // moment.
    EXPECT_EQ(empty.FindMomentAtOrAfter(3), 0);
    EXPECT_EQ(empty.FindMomentAtOrBefore(3), -1);
    EXPECT_EQ(empty.FindMoment(0), -1);
}

TEST(TimeLine, AddingAtAnExistingTimeDoesNothingAndSettingReplaces) {
    CTimeLine line;
    ZeroTenTwenty(line);
    // Time 10 is taken, so the add leaves script 2 in place; only the set call below swaps it for
    // 42, without changing the count.
    line.AddMomentScript(10, 42);
    EXPECT_EQ(line.GetMomentCount(), 3);
    EXPECT_EQ(MomentEntry_Script(line.GetMomentEvent(1)), 2);
    line.SetMomentScript(10, 42);
    EXPECT_EQ(line.GetMomentCount(), 3);
    EXPECT_EQ(MomentEntry_Script(line.GetMomentEvent(1)), 42);
    line.SetMomentScript(11, 5); // no moment there
    EXPECT_EQ(line.GetMomentCount(), 3);
}

TEST(TimeLine, DeletingAMomentMovesTheLaterOnesDown) {
    CTimeLine line;
    ZeroTenTwenty(line);
    // The argument is a time, not an index. Removing time 10 brings script 3, at time 20, from
    // index 2 to index 1; time 7 matches no moment and changes nothing.
    line.DeleteMoment(10);
    EXPECT_EQ(Times(line), (std::vector<int32_t>{0, 20}));
    EXPECT_EQ(MomentEntry_Script(line.GetMomentEvent(1)), 3);
    line.DeleteMoment(7);
    EXPECT_EQ(line.GetMomentCount(), 2);
    line.ClearMoments();
    EXPECT_EQ(line.GetMomentCount(), 0);
}

// Events handed out by the counting hooks below, and those freed.
std::vector<CEvent*> g_made, g_freed;
// The "events" are single bytes behind a cast pointer. Only their addresses may be compared; code
// that read one as a CEvent would run off the allocation, so the test using these hooks runs no
// moment.
CEvent* CountingCreate(int32_t) {
    g_made.push_back(reinterpret_cast<CEvent*>(new char[1]));
    return g_made.back();
}
// Null is passed over before anything is recorded, so g_freed counts real events only. It keeps
// the addresses after the bytes are gone: compare them, never follow them.
void CountingFree(CEvent* event) {
    if (!event) return;
    g_freed.push_back(event);
    delete[] reinterpret_cast<char*>(event);
}

TEST(TimeLine, AnEventMomentReplacedOrDeletedIsFreedOnce) {
    // Static storage keeps the table alive for as long as the hooks may be in use, up to the reset
    // with null at the end of the test.
    static constexpr TimelineServiceHooks kCounting = {CountingCreate, CountingFree, nullptr, nullptr};
    TimelineServices_SetHooks(&kCounting);
    g_made.clear();
    g_freed.clear();
    {
        // The inner scope destroys the line before the last count is read, so a second free made
        // by the destructor would show up there.
        CTimeLine line;
        // The line takes over each event it is handed: it either keeps it or, when the time is
        // taken, frees it, and the caller frees nothing.
        line.AddMomentEvent(0, TimelineEvent_Create(0));
        line.AddMomentEvent(10, TimelineEvent_Create(0));
        line.AddMomentEvent(10, TimelineEvent_Create(0)); // a second at 10 is refused and freed
        ASSERT_EQ(g_made.size(), 3u);
        EXPECT_EQ(g_freed, std::vector<CEvent*>{g_made[2]});
        line.SetMomentScript(0, 4);
        // The order shows which event went when: first the refused one, then the one whose moment
        // at 0 became a script.
        EXPECT_EQ(g_freed, (std::vector<CEvent*>{g_made[2], g_made[0]}));
        EXPECT_EQ(MomentEntry_Script(line.GetMomentEvent(0)), 4);
        // An entry holds a script or an event, not both, so after the replacement the event reads
        // as null.
        EXPECT_EQ(MomentEntry_Event(line.GetMomentEvent(0)), nullptr);
        // This frees g_made[1], the last event still held, and leaves only the script moment at 0.
        line.DeleteMoment(10);
        EXPECT_EQ(g_freed.size(), 3u);
        EXPECT_EQ(line.GetMomentCount(), 1);
    }
    EXPECT_EQ(g_freed.size(), 3u); // the script moment frees nothing
    TimelineServices_SetHooks(nullptr);
}

TEST(TimeLine, PrepareLeavesTheLastMomentAsTheCurrentEvent) {
    // Prepare writes to the global event context, and this test has no fixture to put it back. The
    // checks below are EXPECTs, which carry on after a failure, so the restoring line at the end
    // is still reached.
    const EventContext saved = Event_Context();
    CTimeLine line;
    ZeroTenTwenty(line);
    EXPECT_TRUE(line.Prepare());
    EXPECT_EQ(Event_Context().eventType, kEventTypeTimeLine);
    // The event number is the moment's time, 20, not its index, 2.
    EXPECT_EQ(Event_Context().eventNumber, 20);
    Event_Context() = saved;
}

class TimeLineRegistry : public ::testing::Test {
protected:
    // The registry is global state. It is emptied before and after each test because the indexes
    // expected below start from 0.
    void SetUp() override { TimeLine_FreeAll(); }
    void TearDown() override { TimeLine_FreeAll(); }
};

TEST_F(TimeLineRegistry, AddedTimelinesAreNamedByIndexAndDeletedSlotsStayEmpty) {
    EXPECT_EQ(TimeLine_Add(), 0);
    EXPECT_EQ(TimeLine_Add(), 1);
    EXPECT_EQ(TimeLine_Add(), 2);
    EXPECT_STREQ(TimeLine_GetName(2), "__newtimeline2");
    // Deleting empties the slot without closing the gap, so a second delete of the same index has
    // nothing to remove and returns false.
    EXPECT_TRUE(TimeLine_Delete(1));
    EXPECT_FALSE(TimeLine_Delete(1));
    EXPECT_FALSE(TimeLine_Exists(1));
    EXPECT_STREQ(TimeLine_GetName(1), "<undefined>");
    EXPECT_EQ(TimeLine_Find("__newtimeline1"), -1);
    // The others keep their indexes.
    EXPECT_EQ(TimeLine_Find("__newtimeline2"), 2);
    // The count is of slots, the emptied one included, so a loop up to it must ask whether each
    // index exists.
    EXPECT_EQ(TimeLine_Count(), 3);
    EXPECT_EQ(TimeLine_Get(7), nullptr);
    EXPECT_EQ(TimeLine_Find(nullptr), -1);
    // Initialising also drops the timelines still registered, after which index 0 is as undefined
    // as any other.
    TimeLine_Init();
    EXPECT_EQ(TimeLine_Count(), 0);
    EXPECT_STREQ(TimeLine_GetName(0), "<undefined>");
}

// The compiled module of BuildFullFile; its functions note the event
// context they run in.
struct Seen {
    int calls = 0;
    EventContext context;
    // Set: the running moment's code deletes that moment and its timeline.
    bool deleteRunning = false;
};
Seen g_seen;

RValue* Note(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    ++g_seen.calls;
    // Copied during the call, because the run puts the outer context back before the test can
    // look.
    g_seen.context = Event_Context();
    if (g_seen.deleteRunning) {
        // While a moment runs, the context's object is the timeline's index and its number the
        // moment's time, which is just what DeleteMoment takes.
        const int line = g_seen.context.eventObject;
        TimeLine_Get(line)->DeleteMoment(g_seen.context.eventNumber);
        // This must precede TimeLine_Delete, after which the index no longer names a timeline. It
        // also replaces another moment's event in the middle of the run.
        TimeLine_Get(line)->SetMomentScript(60, 0);
        TimeLine_Delete(line);
    }
    return result;
}

CallStackFrame* g_head = nullptr;

class TimeLineLoad : public LoaderFixture {
protected:
    void SetUp() override {
        LoaderFixture::SetUp();
        // Note writes to a global, so calls or a deleteRunning flag left by an earlier test would
        // carry over without this.
        g_seen = Seen{};
        module.callStackHead = &g_head;
        // The descriptor points into the fixture's own arrays, and the counts are set by hand:
        // change an array below and its count must follow.
        module.functions = functions;
        module.functionCount = 2;
        module.globalVariableCount = 1;
        module.instanceVariableCount = 2;
        module.variableNames = variables;
        module.variableNameCount = 1;
        module.functionNames = functionNames;
        module.functionNameCount = 1;
        // Tests overwrite the global event context, so TearDown puts this copy back.
        m_context = Event_Context();
    }
    void TearDown() override {
        TimeLine_FreeAll();
        Event_Context() = m_context;
        LoaderFixture::TearDown();
    }

    CompiledNameRecord records[2] = {{"qvl_Script_scr_one", 100000}, {"qvl_Object_obj_a_Create_0", 100001}};
    // Both entries run Note, so g_seen.calls counts scripts and event code alike.
    CompiledFunctionEntry functions[2] = {{"qvl_Script_scr_one", Note, &records[0]},
                                          {"qvl_Object_obj_a_Create_0", Note, &records[1]}};
    CompiledNameRecord variables[1] = {{"hp", 100000}};
    CompiledNameRecord functionNames[1] = {{"scr_one", 0}};
    CompiledModuleDescriptor module;

private:
    EventContext m_context;
};

TimelineFields Intro() {
    TimelineFields t;
    t.name = "tl_intro";
    // Each moment is a time, an optional code entry and an optional event offset to write in place
    // of the right one. The moment at 30 has no code, so its event carries no action.
    t.moments = {{0, 1u, {}}, {30, {}, {}}, {60, 0u, {}}};
    return t;
}

TEST_F(TimeLineLoad, RecordsBecomeTimelinesWithTheirMoments) {
    DataFileBuilder file;
    BuildFullFile(file);
    TimelineFields gap;
    // An empty record still takes an index, which is why tl_empty is found at 2. A timeline
    // without moments is another matter: it exists, with a count of 0.
    gap.empty = true;
    TimelineFields none;
    none.name = "tl_empty";
    AddTimelines(file, {Intro(), gap, none});
    ASSERT_TRUE(Load(file, &module)) << DataFile_LastError();

    ASSERT_EQ(TimeLine_Count(), 3);
    EXPECT_STREQ(TimeLine_GetName(0), "tl_intro");
    EXPECT_STREQ(TimeLine_GetName(1), "<undefined>");
    EXPECT_EQ(TimeLine_Find("tl_empty"), 2);
    EXPECT_EQ(TimeLine_Get(2)->GetMomentCount(), 0);
    const CTimeLine* intro = TimeLine_Get(0);
    EXPECT_EQ(Times(*intro), (std::vector<int32_t>{0, 30, 60}));
    for (int i = 0; i < 3; ++i) {
        const MomentEntry entry = intro->GetMomentEvent(i);
        // Every loaded moment holds an event, even the one at 30 that has no action to run.
        EXPECT_NE(MomentEntry_Event(entry), nullptr) << i;
        EXPECT_FALSE(MomentEntry_IsScript(entry)) << i;
    }

    // The event of moment 0 runs code entry 1 with the timeline's context,
    // which is restored afterwards.
    Event_Context().eventType = kEventStep;
    // These values differ from the number 0 and object 0 that the moment sets, so a context left
    // unrestored would show.
    Event_Context().eventNumber = 2;
    Event_Context().eventObject = 7;
    TimeLine_RunMoment(0, 0, nullptr);
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.context.eventType, kEventTypeTimeLine);
    EXPECT_EQ(g_seen.context.eventNumber, 0);
    EXPECT_EQ(g_seen.context.eventObject, 0);
    EXPECT_EQ(Event_Context().eventType, kEventStep);
    EXPECT_EQ(Event_Context().eventNumber, 2);
    EXPECT_EQ(Event_Context().eventObject, 7);
    // A moment whose event has no action runs nothing.
    TimeLine_RunMoment(0, 1, nullptr);
    EXPECT_EQ(g_seen.calls, 1);
    // The second argument is the moment's index: index 2 is the moment at time 60, and 60 is what
    // the code sees as its event number.
    TimeLine_RunMoment(0, 2, nullptr);
    EXPECT_EQ(g_seen.calls, 2);
    EXPECT_EQ(g_seen.context.eventNumber, 60);
    // Out of range: nothing.
    TimeLine_RunMoment(0, 3, nullptr);
    // Index 1 is within the registry but holds the empty record, so this tries the gap rather than
    // the range.
    TimeLine_RunMoment(1, 0, nullptr);
    EXPECT_EQ(g_seen.calls, 2);

    // A script moment calls the script.
    ASSERT_TRUE(Script_Prepare()); // runs the global initialisation code too
    const int before = g_seen.calls;
    // Setting goes by time and running by index: 30 and 1 name the same moment, whose event
    // without an action gives way to script 0.
    TimeLine_Get(0)->SetMomentScript(30, 0);
    TimeLine_RunMoment(0, 1, nullptr);
    EXPECT_EQ(g_seen.calls, before + 1);
    EXPECT_EQ(g_seen.context.eventNumber, 30);

    // Preparing leaves no time line's moment current: an error raised later
    // outside any event would name it.
    Event_Context().eventType = kEventCreate;
    Event_Context().eventNumber = 0;
    Event_Context().eventObject = -1;
    // CTimeLine::Prepare on its own leaves its last moment in the context; the call for the whole
    // registry must leave the caller's context as it was.
    EXPECT_TRUE(TimeLine_Prepare());
    EXPECT_EQ(Event_Context().eventType, kEventCreate);
    EXPECT_EQ(Event_Context().eventObject, -1);
    EXPECT_EQ(Event_Context().eventNumber, 0);
}

TEST_F(TimeLineLoad, AMomentMayDeleteItselfAndItsTimelineWhileItRuns) {
    DataFileBuilder file;
    BuildFullFile(file);
    // Both timelines bear the same name, so the checks go by index: 1 deletes itself and 0 stays
    // for comparison.
    AddTimelines(file, {Intro(), Intro()});
    ASSERT_TRUE(Load(file, &module)) << DataFile_LastError();
    g_seen.deleteRunning = true;
    // The event being run and its timeline outlive the run; afterwards both
    // are gone.
    TimeLine_RunMoment(1, 0, nullptr);
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_FALSE(TimeLine_Exists(1));
    EXPECT_STREQ(TimeLine_GetName(1), "<undefined>");
    TimeLine_RunMoment(1, 0, nullptr);
    EXPECT_EQ(g_seen.calls, 1);
    // An edit outside a run frees at once; the other timeline is untouched.
    g_seen.deleteRunning = false;
    // The argument is time 0, the first moment, and leaves 30 and 60.
    TimeLine_Get(0)->DeleteMoment(0);
    EXPECT_EQ(Times(*TimeLine_Get(0)), (std::vector<int32_t>{30, 60}));
}

TEST_F(TimeLineLoad, ManifestTimelinesLoad) {
    const std::string manifest = R"({"chunks": [
        {"id": "GEN8"},
        {"id": "TMLN", "timelines": [{"name": "a", "moments": [{"time": 4}, {"time": 9, "code": 0}]}, null]},
        {"id": "STRG"}]})";
    DataFileBuilder file;
    databuild::AddManifestText(file, manifest, "");
    // No module is passed: the moment naming code entry 0 still loads, and the null entry takes
    // the second slot.
    ASSERT_TRUE(Load(file)) << DataFile_LastError();
    ASSERT_EQ(TimeLine_Count(), 2);
    EXPECT_EQ(Times(*TimeLine_Get(0)), (std::vector<int32_t>{4, 9}));
}

struct Hostile {
    const char* name;
    std::function<void(DataFileBuilder&)> write;
    const char* message;
};

TEST_F(TimeLineLoad, HostileChunksAreRefusedCleanly) {
    const std::vector<Hostile> cases = {
        {"count past the chunk",
         [](DataFileBuilder& f) {
             // The count says 9, which needs 36 bytes of offsets, while only 4 bytes follow it.
             f.RawChunk("TMLN", {9, 0, 0, 0, 0, 0, 0, 0});
         },
         "the timeline count is larger than the chunk"},
        {"record outside the chunk",
         [](DataFileBuilder& f) {
             // One record, whose little-endian offset reads 0x7FFFFF00, far beyond the file.
             f.RawChunk("TMLN", {1, 0, 0, 0, 0x00, 0xFF, 0xFF, 0x7F});
         },
         "record lies outside its chunk"},
        {"moments past the chunk",
         [](DataFileBuilder& f) {
             TimelineFields t = Intro();
             t.countOverride = 40;
             AddTimelines(f, {t});
         },
         "moments run past its chunk"},
        {"huge moment count",
         [](DataFileBuilder& f) {
             TimelineFields t = Intro();
             // At 8 bytes a moment this count makes exactly 2^32 bytes, which is 0 in 32-bit
             // arithmetic: a size check done that way would let it through.
             t.countOverride = 0x20000000;
             AddTimelines(f, {t});
         },
         "moments run past its chunk"},
        {"event record outside the chunk",
         [](DataFileBuilder& f) {
             TimelineFields t = Intro();
             // Sixteen bytes on from this offset a 32-bit sum wraps to 0, so an end computed that
             // way would seem to lie in range.
             t.moments[1].eventOverride = 0xFFFFFFF0;
             AddTimelines(f, {t});
         },
         "event record lies outside its chunk"},
        {"event record before the chunk",
         [](DataFileBuilder& f) {
             TimelineFields t = Intro();
             // Offset 4 is inside the file but ahead of the chunk, so the check needs a lower
             // bound as well as an upper one.
             t.moments[2].eventOverride = 4;
             AddTimelines(f, {t});
         },
         "event record lies outside its chunk"},
        {"action outside the chunk",
         [](DataFileBuilder& f) {
             // Written out by hand: one record without a name, one moment at time 5, and an event
             // in its proper place, so that only the action's offset is bad.
             Blob& b = f.Chunk("TMLN");
             b.U32(1);
             b.Ref("rec");
             b.Label("rec");
             b.NoString();
             b.U32(1);
             b.U32(5);
             b.Ref("event");
             b.Label("event");
             b.U32(5);
             b.U32(1);
             b.U32(0xFFFFFF00);
         },
         "action lies outside its chunk"},
        {"name outside the file",
         [](DataFileBuilder& f) {
             Blob& b = f.Chunk("TMLN");
             b.U32(1);
             b.Ref("rec");
             b.Label("rec");
             // With no moments after it, the name's offset is the only thing that can be refused.
             b.U32(0xFFFFFFFF);
             b.U32(0);
         },
         "name lies outside the file"},
    };
    for (const Hostile& c : cases) {
        DataFileBuilder file;
        // The header and the string chunk around the bad chunk are ordinary, which leaves the
        // case's own chunk as the cause of the refusal.
        AddHeader(file, Header());
        c.write(file);
        file.StringChunk();
        EXPECT_FALSE(Load(file)) << c.name;
        EXPECT_TRUE(DataFile_Refused()) << c.name;
        // Comparing the message shows that the load stopped at the check the case is meant for and
        // not at an earlier one.
        EXPECT_NE(DataFile_LastError().find(c.message), std::string::npos)
            << c.name << ": " << DataFile_LastError();
        // Clears what a refused load may have left, so each case starts afresh.
        FreeGameData();
    }
}

} // namespace
} // namespace loadertest
