/*
 * Checks the exception struct that Error_Report and Error_ReportText raise: its message, long
 * message, script, line and stacktrace members, and the prototype behind it. The header of the
 * long message is built from the global event context, the stacktrace from the linked call stack
 * frames, and the place in bytecode from an installed hook, so each test prepares one of these
 * before it raises. The helpers then read the members back from the caught exception. Under
 * suppression nothing is thrown and only a pending flag is left.
 */
#include "core/support/ErrorTestSupport.h"

#include "core/object/Array.h"
#include "core/object/ScriptRef.h"
#include "core/services/Instance.h"

#include <cstring>
#include <string>

using namespace errtest;

namespace {

const std::string kRule43(43, '_');

class RuntimeErrorTest : public ErrorFixture {
protected:
    // Object indices such as 3 or 9 are global, so the objects a test registered are dropped
    // before the base fixture goes down and cannot name an event in a later test.
    void TearDown() override {
        Object_ClearAll();
        ErrorFixture::TearDown();
    }
};

TEST_F(RuntimeErrorTest, ReportedExceptionCanBeCaughtAndItsMembersRead) {
    Event_Context().eventType = kEventCreate;
    KXQVLException e = Raise([] { Error_Report("value %d is %s", 7, "bad"); });
    // The kind is asserted before obj is read, because the value's payload only means an object
    // pointer when the kind says so.
    ASSERT_EQ(e.value.Kind(), RValueKind::Object);
    ASSERT_NE(e.value.obj, nullptr);
    EXPECT_STREQ(e.value.obj->className, "KXQVLException");
    EXPECT_EQ(TextOf(Member(e, "message")), "value 7 is bad");
    EXPECT_STREQ(e.Message(), "value 7 is bad");
    EXPECT_STREQ(e.what(), "value 7 is bad");
    // Only the event type was set above, with no object to go with it, and the header therefore
    // names no event.
    EXPECT_EQ(TextOf(Member(e, "longMessage")),
              "ERROR in\nthe runner, outside any event:\n\n\nvalue 7 is bad\n");
    EXPECT_EQ(TextOf(Member(e, "script")), "unknown");
    const RValue* line = Member(e, "line");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->Kind(), RValueKind::Real);
    EXPECT_EQ(line->real, 0.0);
    for (const char* name : {"message", "longMessage", "script", "line", "stacktrace"}) {
        const RValue* member = Member(e, name);
        ASSERT_NE(member, nullptr) << name;
        // Members of the exception carry no flag bits, unlike toString on the prototype, which is
        // configurable and writable.
        EXPECT_EQ(member->flags, 0u) << name;
    }
}

TEST_F(RuntimeErrorTest, MessageOfTwoThousandCharactersIsCutTo1023) {
    const std::string longText(2000, 'x');
    KXQVLException e = Raise([&] { Error_Report("%s", longText.c_str()); });
    // A long message is shortened, not refused: of 2000 characters 1023 stay and 977 are lost.
    EXPECT_EQ(TextOf(Member(e, "message")), std::string(1023, 'x'));
}

TEST_F(RuntimeErrorTest, ReportTextIsNotAFormat) {
    KXQVLException e = Raise([] { Error_ReportText("100% %s %n %d"); });
    EXPECT_EQ(TextOf(Member(e, "message")), "100% %s %n %d");
}

TEST_F(RuntimeErrorTest, StepEventOfObjPlayerNamesActionOneAndTheObject) {
    Object_Add(new CObject(3, "obj_player", -1));
    EventContext& context = Event_Context();
    context.eventType = kEventStep;
    context.eventNumber = 0;
    context.eventObject = 3;
    // The index counts from zero while the header counts from one, so 0 is printed as action
    // number 1.
    context.actionIndex = 0;
    KXQVLException e = Raise([] { Error_Report("variable not set"); });
    // A step event's name starts with a space and ends with its number.
    EXPECT_EQ(TextOf(Member(e, "longMessage")),
              "ERROR in\naction number 1\nof  Step Event0\nfor object obj_player:\n\n\nvariable not set\n");
}

struct HeaderCase {
    const char* name;
    // Filled by position in the cases: event type, event number, object or time line index,
    // zero-based action, room, whether the shader is a fragment shader, shader name.
    EventContext context;
    const char* expected;
};

TEST_F(RuntimeErrorTest, HeaderFollowsTheKindOfEventRunning) {
    Room_SetName(4, "rm_start");
    TimeLine_SetName(2, "tl_intro");
    Object_Add(new CObject(9, "obj_door", -1));
    const HeaderCase cases[] = {
        {"room creation code",
         {kEventTypeRoomCreationCode, 0, -1, 0, 4, false, nullptr},
         "FATAL ERROR in Room Creation Code for room rm_start\n\n\nboom\n"},
        {"fragment shader",
         {kEventTypeShaderCompilation, 0, -1, 0, -1, true, "sh_blur"},
         "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_blur\n\n\nboom\n"},
        {"vertex shader",
         {kEventTypeShaderCompilation, 0, -1, 0, -1, false, "sh_wave"},
         "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_wave\n\n\nboom\n"},
        {"time line",
         {kEventTypeTimeLine, 30, 2, 1, -1, false, nullptr},
         "ERROR in\naction number 2\nat time step30\nof time line tl_intro:\n\n\nboom\n"},
        {"object event",
         {kEventAlarm, 5, 9, 2, -1, false, nullptr},
         "ERROR in\naction number 3\nof Alarm Event for alarm 5\nfor object obj_door:\n\n\nboom\n"},
        // No object's event runs: whatever event type was left, none is named.
        {"outside any event",
         {kEventStep, 0, -1, 0, -1, false, nullptr},
         "ERROR in\nthe runner, outside any event:\n\n\nboom\n"},
        {"unknown room",
         {kEventTypeRoomCreationCode, 0, -1, 0, 77, false, nullptr},
         "FATAL ERROR in Room Creation Code for room <undefined>\n\n\nboom\n"},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Event_Context() = c.context;
        KXQVLException e = Raise([] { Error_Report("boom"); });
        // For the time line case, number 30 gives "time step30", index 2 gives tl_intro and action
        // index 1 gives "action number 2".
        EXPECT_EQ(TextOf(Member(e, "longMessage")), c.expected);
    }
    // TearDown clears objects only, so the room and time line names are taken back here.
    Room_SetName(4, nullptr);
    TimeLine_SetName(2, nullptr);
}

// With no frames the stacktrace is the number 0, not an empty array, so code that reads it has to
// check the kind first.
TEST_F(RuntimeErrorTest, EmptyCallStackGivesStacktraceZeroAndScriptUnknown) {
    KXQVLException e = Raise([] { Error_Report("x"); });
    const RValue* stacktrace = Member(e, "stacktrace");
    ASSERT_NE(stacktrace, nullptr);
    EXPECT_EQ(stacktrace->Kind(), RValueKind::Real);
    EXPECT_EQ(stacktrace->real, 0.0);
    EXPECT_EQ(TextOf(Member(e, "script")), "unknown");
}

TEST_F(RuntimeErrorTest, StacktraceListsFramesInnermostFirstWithLinesWhereKnown) {
    // Each frame points at its caller, so the list starts at the innermost one. The line values
    // cover three cases: -1 for an unknown line, 0 and 42.
    CallStackFrame outer{nullptr, "qvl_Script_outer", -1};
    CallStackFrame middle{&outer, "qvl_Script_middle", 0};
    CallStackFrame inner{&middle, "qvl_Script_inner", 42};
    m_callStackHead = &inner;
    KXQVLException e = Raise([] { Error_Report("x"); });
    // The frames are locals of this test, so the head must not keep pointing at them once the
    // report is made.
    m_callStackHead = nullptr;

    EXPECT_EQ(TextOf(Member(e, "script")), "qvl_Script_inner");
    const RValue* stacktrace = Member(e, "stacktrace");
    ASSERT_NE(stacktrace, nullptr);
    ASSERT_EQ(stacktrace->Kind(), RValueKind::Array);
    RefDynamicArrayOfRValue* frames = stacktrace->array;
    ASSERT_EQ(frames->length, 3);
    EXPECT_EQ(TextOf(&frames->items[0]), "qvl_Script_inner (line 42)");
    EXPECT_EQ(TextOf(&frames->items[1]), "qvl_Script_middle (line 0)");
    EXPECT_EQ(TextOf(&frames->items[2]), "qvl_Script_outer");
    // The line member is 0 while compiled code runs, whatever the frames say.
    EXPECT_EQ(Member(e, "line")->real, 0.0);
}

TEST_F(RuntimeErrorTest, EachExceptionHasItsOwnPrototypeWithANativeToString) {
    KXQVLException first = Raise([] { Error_Report("one"); });
    KXQVLException second = Raise([] { Error_Report("two"); });
    KXObjectBase* proto = first.value.obj->prototype;
    ASSERT_NE(proto, nullptr);
    // Two exceptions do not share a prototype, so a change to one leaves the other's alone.
    EXPECT_NE(proto, second.value.obj->prototype);
    EXPECT_STREQ(proto->className, "[[KXQVLException]]");
    EXPECT_EQ(proto->prototype, nullptr);
    EXPECT_TRUE(proto->IsExtensible());
    EXPECT_EQ(proto->getOwnProperty, JS_Object_GetOwnProperty);

    const int id = Code_Variable_Lookup(proto, "toString");
    // The id is checked first because the slot lookup below relies on it.
    ASSERT_GE(id, 0);
    const RValue* toString = proto->FindSlot(id);
    ASSERT_NE(toString, nullptr);
    EXPECT_EQ(toString->flags, kRValueFlagConfigurable | kRValueFlagWritable);
    ASSERT_EQ(toString->Kind(), RValueKind::Object);
    ASSERT_EQ(toString->obj->objectKind, kObjectKindScriptRef);
    EXPECT_NE(static_cast<CScriptRef*>(toString->obj)->nativeCallback, nullptr);

    // Called as a method it prints the struct it is called on, members and all.
    RValue method = *toString;
    RValue viaMethod;
    RValue_InitUnset(&viaMethod);
    ASSERT_EQ(JS_CallMethod(first.value.obj, &viaMethod, &method, 0, nullptr), 0);
    EXPECT_NE(TextOf(&viaMethod).find("one"), std::string::npos);
    // The same variable receives the second result, so the first text is freed before it is set up
    // again.
    viaMethod.Free();

    // A struct unrelated to the exception: the method taken from the exception's prototype must
    // print this one's single member, which shows that it works on its receiver and not on the
    // object it came from.
    KXObjectBase* plain = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
    plain->AddReal("rt_only", 1.0, 0);
    RValue_InitUnset(&viaMethod);
    ASSERT_EQ(JS_CallMethod(plain, &viaMethod, &method, 0, nullptr), 0);
    EXPECT_EQ(TextOf(&viaMethod), "{ rt_only : 1 }");
    viaMethod.Free();
}

TEST_F(RuntimeErrorTest, SuppressedReportOnlySetsPending) {
    Error_Suppressed = true;
    EXPECT_NO_THROW(Error_Report("ignored %d", 1));
    EXPECT_TRUE(Error_Pending);
    // Cleared so that the flag checked at the end can only come from the second report.
    Error_Pending = false;
    // A check that reports continues with its fallback answer.
    RValue pointer;
    pointer.ptr = nullptr;
    pointer.flags = 0;
    pointer.kind = static_cast<uint32_t>(RValueKind::Pointer);
    // Starts as true, so the false below has to come from the call and not from the initial value.
    bool callable = true;
    EXPECT_NO_THROW(callable = JS_IsCallable(&pointer));
    EXPECT_FALSE(callable);
    EXPECT_TRUE(Error_Pending);
    EXPECT_TRUE(Rec().exitCodes.empty());
    EXPECT_TRUE(Rec().debugOutput.empty());
}

// Held outside the fixture because the hook is a plain function. The hook copies it on every call,
// so a test can change the answer between two reports without installing the hook again.
VMErrorPlace g_place;
bool PlaceHook(VMErrorPlace* place) {
    *place = g_place;
    return true;
}

TEST_F(RuntimeErrorTest, RunningBytecodeAddsItsPlaceAndNumbersObjectActionsByName) {
    Object_Add(new CObject(1, "obj_enemy", -1));
    // The action index is 0, which would print as action number 1; the code name set below ends in
    // 12 and overrides it.
    Event_Context() = EventContext{kEventStep, 0, 1, 0, -1, false, nullptr};
    g_place = VMErrorPlace{};
    g_place.codeName = "qvl_Object_obj_enemy_Step_12";
    g_place.hasDebugInfo = true;
    g_place.line = 8;
    g_place.sourceLine = "hp -= dmg;";
    VM_SetErrorPlaceHook(PlaceHook);
    KXQVLException e = Raise([] { Error_Report("boom"); });
    // With debug information the number at the end of the code name becomes the action number, and
    // the place line carries the line number and the source text.
    EXPECT_EQ(TextOf(Member(e, "longMessage")),
              "ERROR in\naction number 12\nof  Step Event0\nfor object obj_enemy:\n\n\n"
              "boom\n at qvl_Object_obj_enemy_Step_12 (line 8) - hp -= dmg;\n");
    EXPECT_EQ(Member(e, "line")->real, 8.0);
    EXPECT_EQ(TextOf(Member(e, "script")), "qvl_Object_obj_enemy_Step_12");

    // The line and source text stay set in g_place, yet without debug information neither is used:
    // the action number falls back to index 0 plus one, the place line holds just the name, and
    // the line member is 0.
    g_place.hasDebugInfo = false;
    KXQVLException plain = Raise([] { Error_Report("boom"); });
    EXPECT_EQ(TextOf(Member(plain, "longMessage")),
              "ERROR in\naction number 1\nof  Step Event0\nfor object obj_enemy:\n\n\n"
              "boom\nat qvl_Object_obj_enemy_Step_12\n");
    EXPECT_EQ(Member(plain, "line")->real, 0.0);
}

TEST_F(RuntimeErrorTest, ValueFormCarriesAValueUnchanged) {
    RValue number;
    number.real = 12.5;
    number.flags = 0;
    number.kind = static_cast<uint32_t>(RValueKind::Real);
    // This form takes any value as it is and builds no struct, so there is no message to read and
    // Message() gives an empty text, not null.
    KXQVLException e(&number);
    EXPECT_EQ(e.value.Kind(), RValueKind::Real);
    EXPECT_EQ(e.value.real, 12.5);
    EXPECT_STREQ(e.Message(), "");
}

} // namespace
