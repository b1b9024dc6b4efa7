// The call-stack list, debug_get_callstack, the frame guard of compiled code
// and the clean-up steps of unwinding calls.
#include "core/support/CallTestSupport.h"

#include "core/gc/GarbageCollector.h"

// The folder's test files compile as one unit: this file's helpers and
// using-directives stay in a namespace of its own.
namespace call_stack_cases {

using namespace calltest;

namespace {

// Adds two helpers to the call fixture: one makes a valid empty result, the other turns a
// call-stack array into texts, so that a whole list can be compared at once.
class CallStack : public CallFixture {
protected:
    // A call clears the result it is given before it writes to it, so the result has to start as a
    // proper value and not as whatever the stack held.
    RValue Undefined() {
        RValue value;
        value.i64 = 0;
        value.flags = 0;
        value.kind = static_cast<uint32_t>(RValueKind::Undefined);
        return value;
    }
    // The elements of an array value as texts ("0" for the real 0).
    std::vector<std::string> Elements(const RValue* value) {
        std::vector<std::string> out;
        // Anything but an array gives an empty list, so a wrong result fails the comparison
        // instead of being read through the wrong member.
        if (value->Kind() != RValueKind::Array || !value->array) return out;
        for (int i = 0; i < value->array->length; ++i) {
            const RValue* element = &value->array->items[i];
            if (element->Kind() == RValueKind::Real)
                out.push_back(element->real == 0.0 ? "0" : "real");
            else
                out.push_back(TextOf(element));
        }
        return out;
    }
};

} // namespace

TEST_F(CallStack, DepthTwoInsideThreeNestedFunctionsGivesTheTwoInnermostAndZero) {
    // The depth counts frames and not elements: 2 gives two names plus the closing 0, so three
    // elements, and the outermost function is left out.
    RValue depth = Real(2);
    RValue* args[1] = {&depth};
    RValue outer = Real(ScriptId(kOuter));
    RValue result = Undefined();
    Method_Call(nullptr, nullptr, &result, 1, &outer, args);
    // inner stores line 12 (shown as 13); middle stores no line.
    EXPECT_EQ(Elements(&result), (std::vector<std::string>{"qvl_Script_inner:13", "qvl_Script_middle", "0"}));
    EXPECT_EQ(Head(), nullptr); // every frame unlinked again
}

// Recursing 3 deep stays under the limit and lists all three frames. Recursing 130 deep is cut to
// 100 frames plus the closing 0, which makes 101 elements, with the last name at index 99.
TEST_F(CallStack, WithoutArgumentTheDepthIs100) {
    RValue three = Real(3);
    RValue* args[1] = {&three};
    RValue recurse = Real(ScriptId(kRecurse));
    RValue result = Undefined();
    Method_Call(nullptr, nullptr, &result, 1, &recurse, args);
    EXPECT_EQ(Elements(&result), (std::vector<std::string>{"qvl_Script_recurse:3", "qvl_Script_recurse:3",
                                                           "qvl_Script_recurse:3", "0"}));

    RValue deep = Real(130);
    args[0] = &deep;
    Method_Call(nullptr, nullptr, &result, 1, &recurse, args);
    ASSERT_EQ(result.Kind(), RValueKind::Array);
    EXPECT_EQ(result.array->length, 101);
    EXPECT_EQ(TextOf(&result.array->items[99]), "qvl_Script_recurse:3");
    EXPECT_EQ(result.array->items[100].Kind(), RValueKind::Real);
    // All 130 frames are unlinked again, including those the list left out.
    EXPECT_EQ(CallStack_Depth(), 0);
}

TEST_F(CallStack, ListOutsideAnyFunctionOrWithoutDescriptorIsEmpty) {
    // Outside any function: before a call and after one has come and gone
    // (its frames unlinked again).
    RValue result = Undefined();
    debug_get_callstack(&result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(Elements(&result), (std::vector<std::string>{"0"}));
    RValue three = Real(3);
    RValue* args[1] = {&three};
    RValue recurse = Real(ScriptId(kRecurse));
    Method_Call(nullptr, nullptr, &result, 1, &recurse, args);
    // Three frames and the closing 0 prove that the list was filled during the call, so the single
    // 0 after it comes from the unlinking.
    ASSERT_EQ(Elements(&result).size(), 4u);
    debug_get_callstack(&result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(Elements(&result), (std::vector<std::string>{"0"}));
    // Without a descriptor the module's list is not read, though it holds a
    // frame.
    CallStackFrame frame{nullptr, "qvl_Script_alone", 4};
    // Links a frame by hand. It lives on this test's stack, so the head has to be cleared before
    // the test returns or it would point at a dead frame.
    Head() = &frame;
    CoreBootstrap_SetModule(nullptr);
    debug_get_callstack(&result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(Elements(&result), (std::vector<std::string>{"0"}));
    // A negative depth counts as none.
    CoreBootstrap_SetModule(&m_module.descriptor);
    RValue minus = Real(-3);
    debug_get_callstack(&result, nullptr, nullptr, 1, &minus);
    EXPECT_EQ(Elements(&result), (std::vector<std::string>{"0"}));
    debug_get_callstack(&result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(Elements(&result), (std::vector<std::string>{"qvl_Script_alone:5", "0"}));
    Head() = nullptr;
}

namespace {
const CallStackFrame* g_interpreterRecord = nullptr;

// Stands in for the interpreter: two bytecode frames behind its record.
void TwoBytecodeFrames(const CallStackFrame* record, int room, std::vector<CallStackFrame>* out) {
    // The list may ask about any linked record, and those not linked by the interpreter have
    // nothing behind them.
    if (record != g_interpreterRecord) return;
    const CallStackFrame frames[] = {{nullptr, "code_b", 6}, {nullptr, "code_a", -1}};
    // room limits what may be added, so the hook has to stop there even when it has more frames to
    // give.
    for (int i = 0; i < 2 && i < room; ++i)
        out->push_back(frames[i]);
}
} // namespace

// The frames the interpreter keeps behind a record it linked come right
// after that record, and each takes a place within the depth.
TEST_F(CallStack, TheInterpretersFramesFollowItsRecordWithinTheDepth) {
    // The chain is built from the oldest frame inwards, as each one needs the address of its
    // caller: inner leads to record and record to outer.
    CallStackFrame outer{nullptr, "qvl_Script_outer", 2};
    CallStackFrame record{&outer, "script_execute", -1};
    CallStackFrame inner{&record, "qvl_Script_inner", -1};
    Head() = &inner;
    g_interpreterRecord = &record;
    CallStack_SetInterpreterFramesHook(TwoBytecodeFrames);
    // Linked records and bytecode frames draw on the same depth. At depth 3, inner and the record
    // take two places and leave one for code_b; at 4, code_a fits too, but outer does not. A
    // stored line of -1 shows as a bare name.
    const struct {
        double depth;
        std::vector<std::string> elements;
    } cases[] = {
        {100, {"qvl_Script_inner", "script_execute", "code_b:7", "code_a", "qvl_Script_outer:3", "0"}},
        {4, {"qvl_Script_inner", "script_execute", "code_b:7", "code_a", "0"}},
        {3, {"qvl_Script_inner", "script_execute", "code_b:7", "0"}},
        {2, {"qvl_Script_inner", "script_execute", "0"}},
        {0, {"0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        RValue depth = Real(c.depth);
        RValue result = Undefined();
        debug_get_callstack(&result, nullptr, nullptr, 1, &depth);
        EXPECT_EQ(Elements(&result), c.elements);
    }
    // The hook and the head outlive the test, while the frames they lead to do not, so both are
    // reset.
    CallStack_SetInterpreterFramesHook(nullptr);
    g_interpreterRecord = nullptr;
    Head() = nullptr;
}

TEST_F(CallStack, FrameGuardLinksSetsTheOwnerAndClearsTheResult) {
    KXObjectBase* self = Struct();
    // A marker for the owner that was set before any frame; it has to come back once the outer
    // guard ends.
    ArrayOwner = 12345;
    RValue result = objtest::String("stale");
    {
        CompiledFrame frame("qvl_Script_guarded", self, &result);
        EXPECT_EQ(Head(), &frame.Frame());
        EXPECT_EQ(frame.Frame().previous, nullptr);
        // -1 stands for no line stored yet, which is why such a frame is listed without a number.
        EXPECT_EQ(frame.Frame().line, -1);
        EXPECT_EQ(ArrayOwner, static_cast<int64_t>(reinterpret_cast<intptr_t>(self)));
        EXPECT_EQ(result.Kind(), RValueKind::Undefined);
        {
            // The guard takes a null self and a null result: the owner becomes 0 and there is
            // nothing to clear.
            CompiledFrame inner("qvl_Script_inside", nullptr, nullptr);
            EXPECT_EQ(Head(), &inner.Frame());
            EXPECT_EQ(inner.Frame().previous, &frame.Frame());
            EXPECT_EQ(ArrayOwner, 0);
        }
        EXPECT_EQ(Head(), &frame.Frame());
        // Each guard puts back what it found, so leaving the inner one gives the outer frame's
        // owner and not the 12345 from before both.
        EXPECT_EQ(ArrayOwner, static_cast<int64_t>(reinterpret_cast<intptr_t>(self)));
    }
    EXPECT_EQ(Head(), nullptr);
    EXPECT_EQ(ArrayOwner, 12345);
}

TEST_F(CallStack, AnExceptionUnwindingTheGuardRestoresHeadOwnerAndTemporaries) {
    KXObjectBase* self = Struct();
    // With a caller already linked, restoring the head differs from merely setting it to null, so
    // the check after the throw can tell the two apart.
    CallStackFrame callerFrame{nullptr, "test_caller", 1};
    Head() = &callerFrame;
    ArrayOwner = 777;
    RValue thrower = Real(ScriptId(kThrower));
    RValue result = Real(1);

    KXQVLException e = Raise([&] { Method_Call(self, nullptr, &result, 0, &thrower, nullptr); });

    EXPECT_STREQ(e.Message(), "thrower failed");
    // Recorded while the function ran: the owner was the self of the call, and only the unwinding
    // put 777 back.
    EXPECT_EQ(g_moduleLog.ownerInThrower, static_cast<int64_t>(reinterpret_cast<intptr_t>(self)));
    EXPECT_EQ(Head(), &callerFrame);
    EXPECT_EQ(ArrayOwner, 777);
    ASSERT_NE(g_moduleLog.thrownTemporary, nullptr);
    // The log holds a reference of its own, so the string outlives the throw. A count of 1 means
    // that the function's temporary has released its share, and the next line gives up the last
    // one.
    EXPECT_EQ(g_moduleLog.thrownTemporary->RefCount(), 1); // the temporary let go
    RefCountedString_Free(g_moduleLog.thrownTemporary);
    EXPECT_DOUBLE_EQ(result.real, 1.0);
    // The error named the innermost compiled function.
    const RValue* script = errtest::Member(e, "script");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(TextOf(script), "qvl_Script_thrower");
    Head() = nullptr;
}

TEST_F(CallStack, AnExceptionRaisedInOneFunctionIsCaughtByItsCaller) {
    KXObjectBase* self = Struct();
    ArrayOwner = 55;
    RValue catcher = Real(ScriptId(kCatcher));
    RValue result = Undefined();
    // The catch lies inside the compiled caller, so nothing reaches the test. The thrown-through
    // frame and the caller's own must both be gone afterwards, and the owner back at 55.
    Method_Call(self, nullptr, &result, 0, &catcher, nullptr);
    EXPECT_EQ(TextOf(&result), "caught: thrower failed");
    EXPECT_EQ(Head(), nullptr);
    EXPECT_EQ(ArrayOwner, 55);
    RefCountedString_Free(g_moduleLog.thrownTemporary);
    result.Free();
}

TEST_F(CallStack, TemporariesStartUndefinedAndAnIndexOutsideIsReported) {
    CompiledTemporaries<3> temp;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(temp[i]->Kind(), RValueKind::Undefined);
    // Compares addresses: the checked index and the compile-time one reach the same slot.
    EXPECT_EQ(temp[2], temp.Get<2>());
    KXQVLException e = Raise([&] { temp[3]; });
    EXPECT_STREQ(e.Message(), "temporary 3 outside the 3 of the function");
}

TEST_F(CallStack, FramesUnlinkAndRestoreTheOwnerWhenLeftInAnyOrder) {
    ArrayOwner = 1;
    {
        // This form of the guard is given the address of the head to link into, where the shorter
        // form used below finds the head itself.
        CompiledFrame outer(&Head(), "outer", nullptr, nullptr);
        EXPECT_EQ(Head(), &outer.Frame());
        {
            CompiledFrame inner(&Head(), "inner", nullptr, nullptr);
            EXPECT_EQ(inner.Frame().previous, &outer.Frame());
            EXPECT_EQ(Head(), &inner.Frame());
        }
        EXPECT_EQ(Head(), &outer.Frame());
    }
    EXPECT_EQ(Head(), nullptr);
    EXPECT_EQ(ArrayOwner, 1);
    // Without a descriptor (bytecode alone) the runtime's own head takes the
    // frames, and the list reads from it.
    CoreBootstrap_SetModule(nullptr);
    CallStackFrame** own = CallStack_HeadAddress();
    ASSERT_NE(own, nullptr);
    // The runtime's head is a different variable from the module's, so the frames below must leave
    // the module's head null.
    EXPECT_NE(own, &Head());
    {
        // Locals are destroyed in reverse order, so inner unlinks before outer and the head steps
        // back through both to null.
        CompiledFrame outer("outer", nullptr, nullptr);
        CompiledFrame inner("inner", nullptr, nullptr);
        EXPECT_EQ(CoreBootstrap_CallStackHead(), &inner.Frame());
        EXPECT_EQ(CallStack_Depth(), 2);
    }
    EXPECT_EQ(*own, nullptr);
    EXPECT_EQ(Head(), nullptr);
    // The value needs more than 32 bits, so a store that cut it to an int would show.
    Array_SetOwnerValue(0x0123456789abcdefLL);
    EXPECT_EQ(ArrayOwner, 0x0123456789abcdefLL);
    Array_SetOwnerValue(0);
}

TEST_F(CallStack, PopRootNeverGoesBelowAnEmptyStack) {
    // Whether collection is enabled is shared by the whole process, so the earlier setting is kept
    // and put back at the end.
    const bool enabled = GC_IsEnabled();
    GC_SetEnabled(true);
    KXObjectBase* a = Struct();
    KXObjectBase* b = Struct();
    KXObjectBase* base = GC_RootStackTop();
    GC_PushRoot(a);
    GC_PushRoot(b);
    GC_PopRoots(1);
    EXPECT_EQ(GC_RootStackTop(), a);
    GC_PopRoots(1);
    EXPECT_EQ(GC_RootStackTop(), base);
    // The extra pop is tried only if the stack was empty at the start; otherwise it would take
    // away a root that someone else had pushed.
    if (!base) {
        GC_PopRoots(1); // already empty
        EXPECT_EQ(GC_RootStackTop(), nullptr);
        // A push after the surplus pop has to land on top as usual, which it would not if the
        // count had dropped below zero.
        GC_PushRoot(a);
        EXPECT_EQ(GC_RootStackTop(), a);
        GC_PopRoots(1);
    }
    GC_SetEnabled(enabled);
}

} // namespace call_stack_cases
