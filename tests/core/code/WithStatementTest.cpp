// The with statement of compiled code and the with-target iterator.
#include "core/support/ObjectTestSupport.h"

#include "core/code/WithIterator.h"
#include "core/code/WithStatement.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The folder's test files compile as one unit: this file's helpers and
// using-directives stay in a namespace of its own.
namespace with_statement_cases {

using namespace objtest;

namespace {

// Objects 50 (parent), 51 (child of 50) and 52; a current room; instances
// disposed afterwards.
class WithStatement : public ::testing::Test {
protected:
    void SetUp() override {
        Object_ClearAll();
        Object_Add(new CObject(50, "obj_base", -1));
        // The last argument is the parent's index, -1 for none. The tests for object 50 rely on 51
        // being its child.
        Object_Add(new CObject(51, "obj_derived", 50));
        Object_Add(new CObject(52, "obj_other", -1));
        Instance_RestoreDefaultResourceHooks();
        Run_SetCurrentRoom(&m_room);
        // The error flags are globals that some tests change, so their values are kept here and
        // put back in TearDown.
        m_suppressed = Error_Suppressed;
        m_pending = Error_Pending;
        self = NewStruct();
        other = NewStruct();
        m_structs = {self, other};
    }
    void TearDown() override {
        // The pending lists hold plain pointers to instances, so they are emptied before those
        // instances are disposed of.
        Run_PendingChangeList().Clear();
        Run_PendingActivationList().Clear();
        for (CInstance* instance : m_made)
            DisposeNow(instance);
        for (KXObjectBase* object : m_structs)
            DisposeNow(object);
        Object_ClearAll();
        // The current room is a member of this fixture and dies with it, so the global pointer
        // must not outlast the test.
        Run_SetCurrentRoom(nullptr);
        Instance_RestoreDefaultResourceHooks();
        Error_Suppressed = m_suppressed;
        Error_Pending = m_pending;
    }

    // An instance of the object, in its object lists and the room.
    CInstance* Make(int objectIndex, int flags = 0) {
        auto* instance = new CInstance(objectIndex);
        // Destroyed and deactivated instances are entered in the same lists as live ones, so when
        // a loop skips them it does so because of their flags.
        instance->instanceFlags = flags;
        m_made.push_back(instance);
        Object_AddInstance(instance);
        Instance_Table().Insert(instance->id, instance);
        m_room.AddActive(instance);
        return instance;
    }

    // Runs the compiled form of a with statement over target; the body
    // records self and other and may run an action.
    struct Visit {
        KXObjectBase* self;
        KXObjectBase* other;
    };
    template <typename Body> int Run(RValue target, std::vector<Visit>* visits, Body body) {
        WithState state;
        // The fixture's own self and other are passed by address and rewritten as the loop moves.
        // A body therefore sees its current pair in these members.
        const int count = With_Begin(&state, &self, &other, &target);
        if (count > 0) {
            // With_Begin has already set up the first target, so the body runs before the first
            // With_Next. Counts of 0 and -1 both skip it.
            do {
                visits->push_back({self, other});
                body(self);
            } while (With_Next(&state, &self, &other));
        }
        // Called even when the body was skipped. An error raised by With_Begin or by the body
        // leaves before this point, and self and other may then need putting back by hand.
        With_End(&state, &self, &other);
        return count;
    }
    int Run(RValue target, std::vector<Visit>* visits) {
        return Run(target, visits, [](KXObjectBase*) {});
    }
    static std::vector<KXObjectBase*> Selves(const std::vector<Visit>& visits) {
        std::vector<KXObjectBase*> out;
        for (const Visit& visit : visits)
            out.push_back(visit.self);
        return out;
    }

    // Rewritten during a loop, which is why m_structs keeps the two original objects for disposal.
    KXObjectBase* self = nullptr;
    KXObjectBase* other = nullptr;
    CRoom m_room;

private:
    std::vector<CInstance*> m_made;
    std::vector<KXObjectBase*> m_structs;
    bool m_suppressed = false;
    bool m_pending = false;
};

// The caller owns the string and has to free it.
RValue StringValue(const char* text) {
    return String(text);
}

} // namespace

TEST_F(WithStatement, SingleTargetsAndSkippedTargets) {
    KXObjectBase* target = NewStruct();
    CInstance* byId = Make(52);
    // Copies of the starting pair, since the members change while a statement runs.
    KXObjectBase* const caller = self;
    KXObjectBase* const callerOther = other;
    struct Case {
        const char* label;
        RValue target;
        int count;
        KXObjectBase* bodySelf; // visited once with other = caller, when count is 1
    };
    RValue minusTwo = StringValue("-2");
    RValue minusNine = StringValue("-9");
    // -9 as a number is no object value: its payload is not an object.
    RValue int32MinusNine = Real(0);
    int32MinusNine.kind = static_cast<uint32_t>(RValueKind::Int32);
    int32MinusNine.i32 = -9;
    RValue int64MinusNine = Real(0);
    int64MinusNine.kind = static_cast<uint32_t>(RValueKind::Int64);
    int64MinusNine.i64 = -9;
    // Both -1 and 0 mean that the body does not run, but the exact split is held here: -4, -5 and
    // -7 give -1, while -8, -9, -10 and unknown ids give 0. The target -6 behaves like self. A -9
    // gives 0 in every form tried: real, text, Int32 or Int64.
    const Case cases[] = {
        {"self", Real(-1), 1, caller},
        {"-6", Real(-6), 1, caller},
        {"other", Real(-2), 1, callerOther},
        {"other as text", minusTwo, 1, callerOther},
        {"object value", Object(target), 1, target},
        {"instance id", Real(byId->id), 1, byId},
        {"noone", Real(-4), -1, nullptr},
        {"global", Real(-5), -1, nullptr},
        {"-7", Real(-7), -1, nullptr},
        {"-8", Real(-8), 0, nullptr},
        {"-9 as a real", Real(-9), 0, nullptr},
        {"-9 truncated", Real(-9.5), 0, nullptr},
        {"-9 as text", minusNine, 0, nullptr},
        {"-9 as int32", int32MinusNine, 0, nullptr},
        {"-9 as int64", int64MinusNine, 0, nullptr},
        {"-10", Real(-10), 0, nullptr},
        {"unknown id", Real(999999), 0, nullptr},
        {"unknown object", Real(77), 0, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<Visit> visits;
        EXPECT_EQ(Run(c.target, &visits), c.count) << c.label;
        if (c.count == 1) {
            ASSERT_EQ(visits.size(), 1u) << c.label;
            EXPECT_EQ(visits[0].self, c.bodySelf) << c.label;
            // Inside the body, other is the object that ran the statement, even when the target
            // was the caller's own other.
            EXPECT_EQ(visits[0].other, caller) << c.label;
        } else {
            EXPECT_TRUE(visits.empty()) << c.label;
        }
        // Checked for skipped bodies too: a statement that ran nothing must still leave self and
        // other as they were.
        EXPECT_EQ(self, caller) << c.label;
        EXPECT_EQ(other, callerOther) << c.label;
    }
    minusTwo.Free();
    minusNine.Free();
    DisposeNow(target);
}

TEST_F(WithStatement, AllVisitsTheLiveInstancesOfTheRoomFromTheEnd) {
    CInstance* a = Make(50);
    Make(51, kInstanceFlagDeactivated);
    CInstance* b = Make(52);
    Make(50, kInstanceFlagDestroyed);
    CInstance* c = Make(51);
    std::vector<Visit> visits;
    EXPECT_EQ(Run(Real(-3), &visits), 3);
    // Of the five instances in the room two are ruled out by their flags; the other three were
    // added as a, b, c and come back in reverse.
    EXPECT_EQ(Selves(visits), (std::vector<KXObjectBase*>{c, b, a}));
    for (const Visit& visit : visits)
        EXPECT_NE(visit.other, visit.self);
}

TEST_F(WithStatement, AllInARoomWithoutLiveInstancesRunsNothingAndRestores) {
    KXObjectBase* const caller = self;
    Make(50, kInstanceFlagDestroyed);
    Make(51, kInstanceFlagDeactivated);
    std::vector<Visit> visits;
    EXPECT_EQ(Run(Real(-3), &visits), 0);
    EXPECT_TRUE(visits.empty());
    EXPECT_EQ(self, caller);
    // Having no current room gives the same count as a room without live instances.
    Run_SetCurrentRoom(nullptr);
    EXPECT_EQ(Run(Real(-3), &visits), 0);
    EXPECT_EQ(self, caller);
}

TEST_F(WithStatement, ObjectIndexVisitsItsAndItsChildrensInstancesEachOnce) {
    CInstance* a = Make(50);
    CInstance* b = Make(51);
    CInstance* c = Make(50);
    Make(52);
    Make(50, kInstanceFlagDeactivated);
    // a is both in the object's list and pending: collected again, it moves
    // to the end. b (object 51) is pending too but the pending lists are
    // matched by exact index, so it keeps its place; d is only pending; e is
    // pending under the child's index and not collected at all.
    auto* d = new CInstance(50);
    // Built without Make, so d and e are in no object list, id table or room; a loop can find them
    // only through the pending lists.
    auto* e = new CInstance(51);
    Run_PendingChangeList().Add(a);
    Run_PendingChangeList().Add(b);
    Run_PendingChangeList().Add(e);
    Run_PendingActivationList().Add(d);
    // Collected: a, b, c from the object list; a again (to the end), d:
    // b, c, a, d. Visited from the end.
    std::vector<Visit> visits;
    EXPECT_EQ(Run(Real(50), &visits), 4);
    EXPECT_EQ(Selves(visits), (std::vector<KXObjectBase*>{d, a, c, b}));
    // The collected list is given back once the statement ends.
    EXPECT_EQ(With_ListCount(), 0);
    // Emptied before d and e are deleted, so that the lists do not keep pointers to freed
    // instances.
    Run_PendingChangeList().Clear();
    Run_PendingActivationList().Clear();
    DisposeNow(d);
    DisposeNow(e);
}

TEST_F(WithStatement, ObjectWithoutLiveInstancesGivesZero) {
    Make(52, kInstanceFlagDestroyed);
    std::vector<Visit> visits;
    EXPECT_EQ(Run(Real(52), &visits), 0);
    // Object 51 exists but has no instances at all, which gives the same 0 as one whose only
    // instance is destroyed.
    EXPECT_EQ(Run(Real(51), &visits), 0);
    EXPECT_TRUE(visits.empty());
}

TEST_F(WithStatement, InstanceIdOfADestroyedOrDeactivatedInstanceGivesZero) {
    CInstance* destroyed = Make(50, kInstanceFlagDestroyed);
    CInstance* deactivated = Make(50, kInstanceFlagDeactivated);
    std::vector<Visit> visits;
    // The id is found in the instance table, so it is the flags that turn the count from 1 to 0.
    EXPECT_EQ(Run(Real(destroyed->id), &visits), 0);
    EXPECT_EQ(Run(Real(deactivated->id), &visits), 0);
    EXPECT_TRUE(visits.empty());
}

TEST_F(WithStatement, InstancesDestroyedDuringTheLoopAreSkipped) {
    CInstance* a = Make(50);
    CInstance* b = Make(50);
    CInstance* c = Make(50);
    // Visiting c destroys b; a is still visited.
    std::vector<Visit> visits;
    // The count of 3 is fixed when the loop begins and does not drop when b is destroyed, so it
    // can be higher than the number of visits.
    EXPECT_EQ(Run(Real(50), &visits,
                  [&](KXObjectBase* current) {
                      if (current == c) b->instanceFlags |= kInstanceFlagDestroyed;
                  }),
              3);
    EXPECT_EQ(Selves(visits), (std::vector<KXObjectBase*>{c, a}));

    // The same over all, destroying the last one still to visit.
    visits.clear();
    // Clears the destroyed flag on b so that all three instances take part again.
    a->instanceFlags = 0;
    b->instanceFlags = 0;
    Run(Real(-3), &visits, [&](KXObjectBase* current) {
        // Here the destroyed instance is the last one left, so With_Next must end the loop after b
        // instead of handing out a.
        if (current == c) a->instanceFlags |= kInstanceFlagDestroyed;
    });
    EXPECT_EQ(Selves(visits), (std::vector<KXObjectBase*>{c, b}));
}

TEST_F(WithStatement, InstancesCreatedDuringTheLoopAreNotVisited) {
    CInstance* a = Make(50);
    CInstance* b = Make(50);
    std::vector<Visit> visits;
    bool made = false;
    Run(Real(50), &visits, [&](KXObjectBase*) {
        // The new instance joins object 50's list during the loop, but the instances to visit were
        // collected beforehand. The guard keeps it to one extra instance.
        if (!made) Make(50);
        made = true;
    });
    EXPECT_EQ(Selves(visits), (std::vector<KXObjectBase*>{b, a}));
}

TEST_F(WithStatement, NestedStatementsKeepTheirOwnInstances) {
    CInstance* a = Make(50);
    CInstance* b = Make(50);
    CInstance* x = Make(52);
    CInstance* y = Make(52);
    std::vector<std::pair<KXObjectBase*, KXObjectBase*>> pairs;
    std::vector<Visit> outer;
    Run(Real(50), &outer, [&](KXObjectBase* current) {
        std::vector<Visit> inner;
        // The inner run rewrites the same self and other members. Its other must be the outer
        // loop's current instance, and after its With_End the outer self has to be back.
        Run(Real(52), &inner);
        for (const Visit& visit : inner) {
            EXPECT_EQ(visit.other, current);
            pairs.push_back({current, visit.self});
        }
        EXPECT_EQ(self, current);
    });
    // Both loops run from the end: b comes before a outside, and for each of them y comes before
    // x.
    EXPECT_EQ(pairs, (std::vector<std::pair<KXObjectBase*, KXObjectBase*>>{{b, y}, {b, x}, {a, y}, {a, x}}));
}

TEST_F(WithStatement, AnInvalidReferenceIsReported) {
    KXObjectBase* const caller = self;
    RValue undefined;
    undefined.i64 = 0;
    undefined.flags = 0;
    undefined.kind = static_cast<uint32_t>(RValueKind::Undefined);
    std::vector<Visit> visits;
    try {
        Run(undefined, &visits);
        ADD_FAILURE() << "nothing raised";
    } catch (const KXQVLException& e) {
        EXPECT_STREQ(e.Message(), "invalid with reference");
    }
    // Under suppression the body is skipped.
    Error_Suppressed = true;
    Error_Pending = false;
    // The raised error left Run before With_End, so self is put back by hand before the second
    // attempt.
    self = caller;
    EXPECT_EQ(Run(undefined, &visits), 0);
    EXPECT_TRUE(Error_Pending);
    EXPECT_TRUE(visits.empty());
    EXPECT_EQ(self, caller);
}

TEST_F(WithStatement, EndWithoutArrayAndNextAfterTheEnd) {
    CInstance* a = Make(50);
    CInstance* b = Make(50);
    WithState state;
    RValue target = Real(50);
    ASSERT_EQ(With_Begin(&state, &self, &other, &target), 2);
    EXPECT_EQ(self, b);
    EXPECT_TRUE(With_Next(&state, &self, &other));
    EXPECT_EQ(self, a);
    EXPECT_FALSE(With_Next(&state, &self, &other));
    EXPECT_FALSE(With_Next(&state, &self, &other)); // stays at the end
    With_End(&state, &self, &other);
    // With_End clears the pointer to the instances, so a late With_Next returns false and does not
    // walk a list that was given back.
    EXPECT_EQ(state.instances, nullptr);
    EXPECT_FALSE(With_Next(&state, &self, &other));
}

// --- CWithIterator --------------------------------------------------------------

TEST_F(WithStatement, IteratorOverAnObjectGivesItsAndItsDescendantsInstances) {
    CInstance* a = Make(50);
    CInstance* b = Make(51);
    CInstance* off = Make(51, kInstanceFlagDeactivated);
    Make(50, kInstanceFlagDestroyed);
    Make(52);
    CInstance* moved = Make(50);
    // The instance stays in the list of object 50 although it now belongs to 52, so the iterator
    // has to compare each instance's own object index and not trust the list.
    moved->objectIndex = 52; // its node in 50's list is stale
    moved->object = Object_FindByIndex(52);

    for (bool includeDeactivated : {false, true}) {
        std::vector<KXObjectBase*> seen;
        for (CWithIterator it(50, self, other, includeDeactivated); it.Current(); it.Next())
            seen.push_back(it.Current());
        // The iterator goes forward, a before b, whereas the with statement visits from the end.
        // The destroyed instance is left out in both rounds; includeDeactivated only adds off.
        std::vector<KXObjectBase*> expected{a, b};
        if (includeDeactivated) expected.push_back(off);
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(WithStatement, IteratorSingleTargets) {
    CInstance* a = Make(50);
    CInstance* off = Make(50, kInstanceFlagDeactivated);
    // Unlike the with statement, which skips its body for -5, the iterator gives the global object
    // for it.
    const struct {
        int target;
        KXObjectBase* first;
    } cases[] = {
        {-1, self},         {-2, other},   {-5, GC_GlobalObject()}, {a->id, a},
        {off->id, nullptr}, {-4, nullptr}, {999999, nullptr},       {77, nullptr},
    };
    for (const auto& c : cases) {
        CWithIterator it(c.target, self, other, false);
        EXPECT_EQ(it.Current(), c.first) << c.target;
        // Also called on iterators that were empty from the start; these must stay at null.
        it.Next();
        EXPECT_EQ(it.Current(), nullptr) << c.target;
    }
    CWithIterator withDeactivated(off->id, self, other, true);
    EXPECT_EQ(withDeactivated.Current(), off);
}

TEST_F(WithStatement, IteratorOverAllGivesTheRoomInOrder) {
    CInstance* a = Make(50);
    Make(51, kInstanceFlagDestroyed);
    CInstance* b = Make(52);
    std::vector<KXObjectBase*> seen;
    for (CWithIterator it(-3, self, other, false); it.Current(); it.Next())
        seen.push_back(it.Current());
    // Room order is kept here, while the with statement over -3 runs through the room backwards.
    EXPECT_EQ(seen, (std::vector<KXObjectBase*>{a, b}));
}

} // namespace with_statement_cases
