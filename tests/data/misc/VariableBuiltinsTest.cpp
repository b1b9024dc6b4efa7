/*
 * Tests the built-ins that read, write, list and remove variables by name, on the global object,
 * on structs and on instances. The fixture registers two fake built-in variables backed by
 * statics, one for instances and one for globals, and sets up a struct, a room and an object type
 * for the tests to address. Calls go through the routines directly, and the results are kept until
 * TearDown. Much of the checking concerns targets or names that do not exist, which must neither
 * create anything nor touch another instance.
 */
#include "data/misc/VariableBuiltins.h"

#include "core/support/GlobalsTestSupport.h"
#include "data/misc/MiscTestSupport.h"

#include "core/code/VariableRegistry.h"
#include "core/object/Array.h"
#include "core/services/Instance.h"

#include <gtest/gtest.h>

#include <algorithm>

using misctest::Invoke;
using misctest::R;
using misctest::Text;

namespace {

// Storage behind the fake built-ins "x" and "room". The accessors ignore the object they are
// given, so a test can read these directly to see whether a setter ran.
double s_x = 0;
double s_room = 0;
bool GetX(KXObjectBase*, int, RValue* out) {
    *out = R(s_x);
    return true;
}
bool SetX(KXObjectBase*, int, RValue* value) {
    s_x = value->real;
    return true;
}
bool GetRoom(KXObjectBase*, int, RValue* out) {
    *out = R(s_room);
    return true;
}
bool SetRoom(KXObjectBase*, int, RValue* value) {
    s_room = value->real;
    return true;
}

class VariableBuiltins : public globalstest::GlobalsFixture {
protected:
    void SetUp() override {
        GlobalsFixture::SetUp();
        Variable_BuiltIn_Add("x", GetX, SetX, true);
        // Divides the registrations: "x", added before this call, belongs to instances, and
        // "room", added after it, to the global object. Swapping the lines would break the global
        // tests.
        Variable_BuiltIn_BeginGlobalGroup();
        Variable_BuiltIn_Add("room", GetRoom, SetRoom, true);
        // Different values, so that a read of the wrong variable shows.
        s_x = 3;
        s_room = 4;
        m_struct = objtest::NewStruct();
        Object_ClearAll();
        Object_Add(new CObject(5, "obj_enemy", -1));
        Run_SetCurrentRoom(&m_room);
    }
    void TearDown() override {
        // Kept values are released before the instances and the struct they may refer to are
        // disposed of. The base fixture, set up first, is taken down last.
        for (RValue& v : m_keep)
            v.Free();
        for (CInstance* instance : m_instances)
            objtest::DisposeNow(instance);
        // m_room is a member of the fixture, so the global pointer to it must not outlive the
        // test.
        Run_SetCurrentRoom(nullptr);
        Object_ClearAll();
        objtest::DisposeNow(m_struct);
        GlobalsFixture::TearDown();
    }
    RValue S(const char* text) {
        m_keep.push_back(objtest::String(text));
        return m_keep.back();
    }
    RValue Call(BuiltinRoutine routine, std::vector<RValue> args) {
        m_keep.push_back(Invoke(routine, "variable_test", std::move(args)));
        return m_keep.back();
    }
    // Registers an instance under its object, for lookups by object index, and in the id table,
    // for lookups by id. An inactive one is flagged and stays out of the room's active list.
    // TearDown disposes of both sorts.
    CInstance* Make(int objectIndex, bool active) {
        auto* instance = new CInstance(objectIndex);
        Object_AddInstance(instance);
        Instance_Table().Insert(instance->id, instance);
        if (active)
            m_room.AddActive(instance);
        else
            instance->instanceFlags |= kInstanceFlagDeactivated;
        m_instances.push_back(instance);
        return instance;
    }
    // Not added to m_keep, because TearDown disposes of m_struct itself.
    RValue Struct() { return objtest::Object(m_struct); }

    KXObjectBase* m_struct = nullptr;
    CRoom m_room;
    std::vector<CInstance*> m_instances;
    std::vector<RValue> m_keep;
};

TEST_F(VariableBuiltins, GlobalGetOfAnInstanceBuiltinOrUnknownNameIsUndefined) {
    EXPECT_EQ(Call(F_VariableGlobalGet, {S("x")}).Kind(), RValueKind::Undefined);
    EXPECT_EQ(Call(F_VariableGlobalGet, {S("no_such_name")}).Kind(), RValueKind::Undefined);
    RValue room = Call(F_VariableGlobalGet, {S("room")});
    EXPECT_EQ(room.Kind(), RValueKind::Real);
    EXPECT_EQ(room.real, 4);
}

// Looking up or removing an unknown name must not add it to the name table. Each call uses a name
// of its own, so one registration cannot hide another.
TEST_F(VariableBuiltins, ReadsDoNotRegisterNames) {
    int before = Code_Variable_NameCount();
    Call(F_VariableGlobalGet, {S("never_seen_a")});
    Call(F_VariableGlobalExists, {S("never_seen_b")});
    Call(F_VariableInstanceGet, {Struct(), S("never_seen_c")});
    Call(F_VariableInstanceExists, {Struct(), S("never_seen_d")});
    Call(F_VariableStructRemove, {Struct(), S("never_seen_e")});
    EXPECT_EQ(Code_Variable_NameCount(), before);
    EXPECT_EQ(Code_Variable_Find("never_seen_a"), -1);
}

TEST_F(VariableBuiltins, GlobalSetThenGetAndExists) {
    EXPECT_EQ(Call(F_VariableGlobalExists, {S("fresh_global")}).real, 0);
    Call(F_VariableGlobalSet, {S("fresh_global"), R(12)});
    EXPECT_EQ(Call(F_VariableGlobalGet, {S("fresh_global")}).real, 12);
    EXPECT_EQ(Call(F_VariableGlobalExists, {S("fresh_global")}).real, 1);
    Call(F_VariableGlobalSet, {S("room"), R(9)});
    // Setting a global built-in by name goes through its setter instead of creating an ordinary
    // global.
    EXPECT_EQ(s_room, 9);
    Call(F_VariableGlobalSet, {S("x"), R(9)});
    EXPECT_EQ(s_x, 3) << "an instance built-in is not set through the global object";
}

TEST_F(VariableBuiltins, StructGetReadsThePrototype) {
    KXObjectBase* proto = objtest::NewStruct();
    m_struct->prototype = proto;
    RValue value = R(77);
    // The value is stored on the prototype alone, so both calls below can succeed only by
    // following the link.
    proto->FindOrAllocSlot(objtest::Id("inherited"))->Assign(&value);
    EXPECT_EQ(Call(F_VariableInstanceGet, {Struct(), S("inherited")}).real, 77);
    EXPECT_EQ(Call(F_VariableInstanceExists, {Struct(), S("inherited")}).real, 1);
    // The link is cut before TearDown disposes of m_struct.
    m_struct->prototype = nullptr;
}

// Both forms store the new value and differ only in the result: with 2 stored, the post form
// writes 5 and returns 2, then the pre form writes 6 and returns 6.
TEST_F(VariableBuiltins, SetPostReturnsTheOldValueAndSetPreTheNew) {
    Call(F_VariableInstanceSet, {Struct(), S("a"), R(2)});
    RValue post = Call(F_VariableStructSetPost, {Struct(), S("a"), R(5)});
    EXPECT_EQ(post.real, 2);
    EXPECT_EQ(Call(F_VariableInstanceGet, {Struct(), S("a")}).real, 5);
    RValue pre = Call(F_VariableStructSetPre, {Struct(), S("a"), R(6)});
    EXPECT_EQ(pre.real, 6);
    EXPECT_EQ(Call(F_VariableInstanceGet, {Struct(), S("a")}).real, 6);
}

TEST_F(VariableBuiltins, NamesCountAndRemove) {
    EXPECT_EQ(Call(F_VariableInstanceNamesCount, {Struct()}).real, 0);
    Call(F_VariableInstanceSet, {Struct(), S("first"), R(1)});
    Call(F_VariableInstanceSet, {Struct(), S("second"), S("two")});
    EXPECT_EQ(Call(F_VariableInstanceNamesCount, {Struct()}).real, 2);
    Call(F_VariableStructRemove, {Struct(), S("first")});
    EXPECT_EQ(Call(F_VariableInstanceNamesCount, {Struct()}).real, 1);
    RValue names = Call(F_VariableInstanceGetNames, {Struct()});
    ASSERT_EQ(names.Kind(), RValueKind::Array);
    ASSERT_EQ(names.array->length, 1);
    EXPECT_EQ(Text(names.array->items[0]), "second");
    EXPECT_EQ(Call(F_VariableInstanceExists, {Struct(), S("first")}).real, 0);
    // No target counts as -1, distinct from the 0 of an empty struct, but asking for its names
    // still gives an array, with no entries.
    EXPECT_EQ(Call(F_VariableInstanceNamesCount, {R(-4)}).real, -1);
    RValue empty = Call(F_VariableInstanceGetNames, {R(-4)});
    ASSERT_EQ(empty.Kind(), RValueKind::Array);
    EXPECT_EQ(empty.array->length, 0);
}

TEST_F(VariableBuiltins, InstanceExistsWhenOneActiveInstanceHasIt) {
    CInstance* a = Make(5, true);
    CInstance* b = Make(5, true);
    CInstance* sleeping = Make(5, false);
    RValue value = R(1);
    sleeping->FindOrAllocSlot(objtest::Id("marker"))->Assign(&value);
    EXPECT_EQ(Call(F_VariableInstanceExists, {R(5), S("marker")}).real, 0)
        << "deactivated instances are skipped";
    b->FindOrAllocSlot(objtest::Id("marker"))->Assign(&value);
    EXPECT_EQ(Call(F_VariableInstanceExists, {R(5), S("marker")}).real, 1);
    // An object index asks all its active instances, an id only that one: a lacks the variable
    // although b has it.
    EXPECT_EQ(Call(F_VariableInstanceExists, {R(a->id), S("marker")}).real, 0);
    Call(F_VariableInstanceSet, {R(a->id), S("marker"), R(8)});
    EXPECT_EQ(Call(F_VariableInstanceGet, {R(a->id), S("marker")}).real, 8);
}

TEST_F(VariableBuiltins, MissingTargetsGiveUndefined) {
    EXPECT_EQ(Call(F_VariableInstanceGet, {R(-4), S("a")}).Kind(), RValueKind::Undefined);
    // Writing to or removing from a missing target does nothing; the test fails here if either
    // call raises an error.
    Call(F_VariableInstanceSet, {R(-4), S("a"), R(1)});
    Call(F_VariableStructRemove, {R(-4), S("a")});
    // The name argument is left out, so its type is reported as unknown. The built-in named in the
    // message is the one running, which Raised sets.
    EXPECT_EQ(misctest::Raised(F_VariableInstanceGet, "variable_struct_get", {Struct()}),
              "variable_struct_get argument 2 incorrect type (unknown) expecting a String (KXGS)");
}

TEST_F(VariableBuiltins, AnObjectValueWithoutItsObjectNamesNoInstance) {
    // A struct read back from a saved game: taken as the number 0 it would
    // name the first instance of object 0.
    Object_Add(new CObject(0, "obj_first", -1));
    // The instance that a target misread as 0 would reach.
    CInstance* first = Make(0, true);
    RValue hundred = R(100);
    first->FindOrAllocSlot(objtest::Id("hp"))->Assign(&hundred);
    RValue empty;
    RValue_MakeUndefined(&empty);
    // Builds an object value with a null pointer by hand.
    empty.kind = static_cast<uint32_t>(RValueKind::Object);
    empty.obj = nullptr;
    EXPECT_EQ(Call(F_VariableInstanceGet, {empty, S("hp")}).Kind(), RValueKind::Undefined);
    EXPECT_EQ(Call(F_VariableInstanceExists, {empty, S("hp")}).real, 0);
    EXPECT_EQ(Call(F_VariableInstanceNamesCount, {empty}).real, -1);
    RValue names = Call(F_VariableInstanceGetNames, {empty});
    ASSERT_EQ(names.Kind(), RValueKind::Array);
    EXPECT_EQ(names.array->length, 0);
    EXPECT_EQ(Call(F_VariableStructSetPost, {empty, S("hp"), R(1)}).Kind(), RValueKind::Undefined);
    EXPECT_EQ(Call(F_VariableStructSetPre, {empty, S("hp"), R(2)}).Kind(), RValueKind::Undefined);
    Call(F_VariableInstanceSet, {empty, S("hp"), R(3)});
    Call(F_VariableInstanceSet, {empty, S("mp"), R(4)});
    Call(F_VariableStructRemove, {empty, S("hp")});
    // Still 100, so none of the writes of 1, 2 and 3 nor the removal reached this instance; the
    // next check shows that "mp" was not created on it either.
    EXPECT_EQ(Call(F_VariableInstanceGet, {R(first->id), S("hp")}).real, 100);
    EXPECT_EQ(Call(F_VariableInstanceExists, {R(first->id), S("mp")}).real, 0);
}

} // namespace
