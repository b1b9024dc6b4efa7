// Event dispatch: handler look-up through the inherited map, the event
// context seen by handlers, the nesting limit, the gate of pending room
// changes and timeline moments.

#include "world/events/EventDispatch.h"
#include "assets/services/TimelineServices.h"
#include "assets/timeline/TimeLine.h"
#include "core/code/CCode.h"
#include "core/code/CoreBootstrap.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/EventContext.h"
#include "core/services/ShellServices.h"
#include "core/support/ObjectTestSupport.h"
#include "world/GlobalObjectScope.h"
#include "world/events/WorldTimelines.h"
#include "world/objects/Objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What one handler run saw, copied at that moment because dispatch restores the context once the
// handler returns.
struct Seen {
    int type, subtype, object, depth;
    bool argumentRelative;
};
std::vector<Seen> s_seen;
// These statics steer Record, which has a fixed signature and cannot be handed test data. Null
// means that it does not dispatch again.
CInstance* s_recurseOn = nullptr;
std::string s_error;
// Handlers run at depth 1 or more, so -1 never matches and switches throwing off.
int s_throwAtDepth = -1;
bool s_callInherited = false;

// The one handler behind every event here. It notes the context first, so a run that then throws
// or nests is still counted, and after that does whatever the statics ask for.
RValue* Record(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    const EventContext& c = Event_Context();
    s_seen.push_back({c.eventType, c.eventNumber, c.eventObject, Event_Depth(), Event_ArgumentRelative()});
    if (Event_Depth() == s_throwAtDepth) Error_Report("thrown at depth %d", Event_Depth());
    if (s_recurseOn) {
        // The nested call is caught inside the handler, so a refusal at the deepest level is noted
        // there and the outer runs return normally.
        try {
            PerformEvent(s_recurseOn, s_recurseOn, s_recurseOn->objectIndex, c.eventType, c.eventNumber);
        } catch (const KXQVLException& e) {
            s_error = e.Message();
        }
    }
    // The ancestor's handler is this function as well, so it asks for its own parent in turn. The
    // chain ends when no further ancestor has a handler.
    if (s_callInherited)
        Event_PerformInherited(static_cast<CInstance*>(self), static_cast<CInstance*>(other));
    return result;
}

const CompiledFunctionEntry kRecordEntry = {"qvl_Object_test", Record, nullptr};

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        // Statics outlive a test, so each one is put back to its inactive value before the next
        // test runs.
        s_seen.clear();
        s_recurseOn = nullptr;
        s_error.clear();
        s_throwAtDepth = -1;
        s_callInherited = false;
        Object_FreeAll();
        Run_SetCurrentRoom(&m_room);
        Run_SetPendingRoom(kRoomNone);
        Error_Pending = false;
        Event_Context() = EventContext{};
    }
    void TearDown() override {
        for (CInstance* i : m_instances)
            objtest::DisposeNow(i);
        Object_FreeAll();
        Run_SetCurrentRoom(nullptr);
        Run_SetPendingRoom(kRoomNone);
    }
    // Registers an object and raises the count when needed: index 2 in an empty table makes the
    // count 3. The parent is only a number at this stage, so it may be registered later than its
    // child.
    CObject* MakeObject(int index, int parent) {
        auto* o = new CObject(index, ("obj" + std::to_string(index)).c_str(), parent);
        Object_Add(o);
        if (index >= Object_Count()) Object_SetCount(index + 1);
        return o;
    }
    // Gives the owner a handler that runs Record. The event stores the owner's index, which is
    // what later appears as the event object, even when a descendant triggered it.
    CEvent* Handler(CObject* owner, int type, int subtype) {
        auto* code = new CCode(-1, false);
        code->compiledEntry = &kRecordEntry;
        CEvent* e = Event_New(owner->index, code);
        owner->events.Insert(Event_Key(type, subtype), e);
        return e;
    }
    CInstance* Make(int objectIndex) {
        auto* i = new CInstance(objectIndex);
        m_instances.push_back(i);
        return i;
    }
    // A member and not part of SetUp, so the global object exists before SetUp begins and outlasts
    // TearDown.
    worldtest::GlobalObjectScope m_global;
    CRoom m_room;
    std::vector<CInstance*> m_instances;
};

TEST_F(Dispatch, AnInheritedHandlerRunsWithTheAncestorAsEventObject) {
    CObject* parent = MakeObject(0, -1);
    CObject* grand = MakeObject(2, -1);
    CObject* child = MakeObject(1, 0);
    // The parent is changed by number before linking; Object_LinkAndInherit then builds the chain
    // 1, 0, 2 from these numbers.
    parent->parentIndex = 2;
    Handler(parent, kEventOther, 12);
    Handler(grand, kEventOther, 12);
    // Has to come after all handlers are in place, since it is the step that lets the child find
    // the parent's handler.
    Object_LinkAndInherit();
    ASSERT_NE(child->FindEvent(kEventOther, 12), nullptr);
    CInstance* self = Make(1);
    s_callInherited = true;
    // Object 1 has no handler of its own, so object 0's runs at depth 1. Its inherited call runs
    // object 2's at depth 2, and the call made from there finds nothing, which leaves two records.
    PerformEvent(self, self, 1, kEventOther, 12);
    ASSERT_EQ(s_seen.size(), 2u);
    EXPECT_EQ(s_seen[0].object, 0);
    EXPECT_EQ(s_seen[0].type, kEventOther);
    EXPECT_EQ(s_seen[0].subtype, 12);
    EXPECT_EQ(s_seen[1].object, 2); // event_inherited inside it: the ancestor's parent
    EXPECT_EQ(s_seen[1].depth, 2);
    EXPECT_EQ(Event_Context().eventObject, -1);
    EXPECT_EQ(Event_Depth(), 0);
}

TEST_F(Dispatch, MissingObjectsAndHandlersRunNothing) {
    MakeObject(0, -1);
    CInstance* self = Make(0);
    // Object 0 exists but has no step handler; the next call names object 7, which does not exist.
    // Neither is an error.
    PerformEvent(self, self, 0, kEventStep, 0);
    PerformEvent(self, self, 7, kEventStep, 0);
    EXPECT_TRUE(s_seen.empty());
}

TEST_F(Dispatch, ArgumentRelativeIsClearWhileAHandlerRunsAndRestoredAfter) {
    Handler(MakeObject(0, -1), kEventCreate, 0);
    CInstance* self = Make(0);
    // Set beforehand so that the test can see it cleared for the handler and then set again. SetUp
    // does not reset this flag, which is why the test clears it at the end.
    Event_ArgumentRelative() = true;
    PerformEvent(self, self, 0, kEventCreate, 0);
    ASSERT_EQ(s_seen.size(), 1u);
    EXPECT_FALSE(s_seen[0].argumentRelative);
    EXPECT_TRUE(Event_ArgumentRelative());
    Event_ArgumentRelative() = false;
}

TEST_F(Dispatch, ThirtyTwoNestedRunsPassAndTheThirtyThirdIsRefused) {
    Handler(MakeObject(0, -1), kEventOther, 10);
    CInstance* self = Make(0);
    s_recurseOn = self;
    PerformEvent(self, self, 0, kEventOther, 10);
    // Each run starts the next one, down to depth 32. The thirty-third is refused before Record is
    // entered, so it leaves an error text but no record.
    EXPECT_EQ(s_seen.size(), 32u);
    EXPECT_EQ(s_seen.back().depth, 32);
    EXPECT_NE(s_error.find(kEventDepthError), std::string::npos) << s_error;
    EXPECT_EQ(Event_Depth(), 0);
}

TEST_F(Dispatch, AnExceptionLeavesTheDepthAndContextAsTheyWere) {
    Handler(MakeObject(0, -1), kEventOther, 11);
    CInstance* self = Make(0);
    // Values unlike the resting ones, so that restoring the caller's context can be told apart
    // from resetting it to defaults.
    Event_Context().eventType = kEventStep;
    Event_Context().eventNumber = 2;
    Event_Context().eventObject = 5;
    // Depth 1 is the outermost run, so the exception passes straight out of PerformEvent to the
    // test.
    s_throwAtDepth = 1;
    EXPECT_THROW(PerformEvent(self, self, 0, kEventOther, 11), KXQVLException);
    EXPECT_EQ(Event_Depth(), 0);
    EXPECT_EQ(Event_Context().eventType, kEventStep);
    EXPECT_EQ(Event_Context().eventNumber, 2);
    EXPECT_EQ(Event_Context().eventObject, 5);
}

// One combination of the conditions the gate looks at, with whether the handler is expected to
// run.
struct GateCase {
    const char* name;
    bool pending;
    bool persistentInstance;
    bool persistentRoom;
    bool errorFlag;
    int type;
    bool runs;
};

class Gate : public Dispatch, public ::testing::WithParamInterface<GateCase> {};

TEST_P(Gate, DecidesWhichEventsRun) {
    const GateCase& c = GetParam();
    Handler(MakeObject(0, -1), c.type, 0);
    CInstance* self = Make(0);
    if (c.persistentInstance) self->instanceFlags |= kInstanceFlagPersistent;
    m_room.persistent = c.persistentRoom;
    Run_SetPendingRoom(c.pending ? 3 : kRoomNone);
    Error_Pending = c.errorFlag;
    PerformEventChecked(self, self, 0, c.type, 0);
    // Cleared straight after the call, so that the flag cannot affect TearDown or a later test.
    Error_Pending = false;
    EXPECT_EQ(!s_seen.empty(), c.runs);
}

// With a room change pending, an ordinary instance still gets its clean-up event, while step and
// create are held back. A persistent instance also gets create, destroy, alarm, other and
// pre-create, but neither step nor draw. A persistent room lets an alarm through in the same way.
// A pending error stops even clean-up.
INSTANTIATE_TEST_SUITE_P(
    PendingRoomPersistenceType, Gate,
    ::testing::Values(GateCase{"NoChangeStep", false, false, false, false, kEventStep, true},
                      GateCase{"PendingStep", true, false, false, false, kEventStep, false},
                      GateCase{"PendingCreate", true, false, false, false, kEventCreate, false},
                      GateCase{"PendingCleanUp", true, false, false, false, kEventCleanUp, true},
                      GateCase{"CleanUpAfterError", false, false, false, true, kEventCleanUp, false},
                      GateCase{"PersistentCreate", true, true, false, false, kEventCreate, true},
                      GateCase{"PersistentDestroy", true, true, false, false, kEventDestroy, true},
                      GateCase{"PersistentAlarm", true, true, false, false, kEventAlarm, true},
                      GateCase{"PersistentOther", true, true, false, false, kEventOther, true},
                      GateCase{"PersistentPreCreate", true, true, false, false, kEventPreCreate, true},
                      GateCase{"PersistentStep", true, true, false, false, kEventStep, false},
                      GateCase{"PersistentDraw", true, true, false, false, kEventDraw, false},
                      GateCase{"PersistentRoomAlarm", true, false, true, false, kEventAlarm, true},
                      GateCase{"PersistentRoomStep", true, false, true, false, kEventStep, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dispatch, NoCurrentRoomRunsNothing) {
    Handler(MakeObject(0, -1), kEventStep, 0);
    CInstance* self = Make(0);
    // Object and handler are both in place, so the missing room is the only reason for nothing to
    // run.
    Run_SetCurrentRoom(nullptr);
    PerformEventChecked(self, self, 0, kEventStep, 0);
    EXPECT_TRUE(s_seen.empty());
}

TEST_F(Dispatch, AllSkipsDestroyedAndDeactivatedInstances) {
    Handler(MakeObject(0, -1), kEventStep, 1);
    CInstance* a = Make(0);
    CInstance* b = Make(0);
    CInstance* c = Make(0);
    // Only a is left to run: b is marked destroyed and c deactivated, though all three are in the
    // room's active list.
    b->instanceFlags |= kInstanceFlagDestroyed;
    c->instanceFlags |= kInstanceFlagDeactivated;
    m_room.AddActive(a);
    m_room.AddActive(b);
    m_room.AddActive(c);
    PerformEventAll(kEventStep, 1);
    EXPECT_EQ(s_seen.size(), 1u);
    // With a room change pending the pass runs nothing, so the count stays at 1 even for the
    // healthy instance.
    Run_SetPendingRoom(2);
    PerformEventAll(kEventStep, 1);
    EXPECT_EQ(s_seen.size(), 1u);
    // The room's list holds plain pointers, so the instances leave it before TearDown disposes of
    // them.
    m_room.RemoveActive(a);
    m_room.RemoveActive(b);
    m_room.RemoveActive(c);
}

TEST_F(Dispatch, ATimelineMomentRunsAsType100000WithItsTime) {
    WorldTimelines_Install();
    TimeLine_FreeAll();
    // Adds empty timelines until index 4 exists, which makes 5 the first index without a timeline.
    while (TimeLine_Count() < 5)
        TimeLine_Add();
    CTimeLine* line = TimeLine_Get(4);
    ASSERT_NE(line, nullptr);
    // The moment's event, owned by the timeline, records what runs.
    CEvent* moment = TimelineEvent_Create(-1);
    moment->code = new CCode(-1, false);
    moment->code->compiledEntry = &kRecordEntry;
    // The moment at time 25 is added before the one at time 0, yet position 0 below is the moment
    // at 0 and position 1 the one at 25. Moments are therefore addressed by their place in time
    // order, not by when they were added or by their time.
    line->AddMomentEvent(25, moment);
    line->AddMomentEvent(0, TimelineEvent_Create(-1)); // an event with no code
    CInstance* self = Make(0);
    Timeline_PerformMoment(self, self, 4, 0); // no code to run
    Timeline_PerformMoment(self, self, 4, 2); // no such moment
    Timeline_PerformMoment(self, self, 5, 1); // no such timeline
    EXPECT_TRUE(s_seen.empty());
    Timeline_PerformMoment(self, self, 4, 1);
    ASSERT_EQ(s_seen.size(), 1u);
    // In the context of a moment the subtype is its time, 25, not its position, 1, and the event
    // object is the index of the timeline.
    EXPECT_EQ(s_seen[0].type, kEventTypeTimeLine);
    EXPECT_EQ(s_seen[0].subtype, 25);
    EXPECT_EQ(s_seen[0].object, 4);
    EXPECT_EQ(s_seen[0].depth, 1);
    EXPECT_EQ(Event_Depth(), 0);
    // Timelines and hooks are shared by the whole process and the fixture does not clear them, so
    // the test does.
    TimeLine_FreeAll();
    TimelineServices_SetHooks(nullptr);
}

} // namespace
