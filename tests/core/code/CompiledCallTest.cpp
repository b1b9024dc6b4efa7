// Calls by built-in index and by function number from compiled code.
#include "core/support/CallTestSupport.h"

// The folder's test files compile as one unit: this file's helpers and
// using-directives stay in a namespace of its own.
namespace compiled_call_cases {

using namespace calltest;

namespace {

// Sets every field by hand, so a result slot starts with no leftover payload. That matters because
// a call releases the old string in its result slot, as the string result test below shows.
RValue Undefined() {
    RValue value;
    value.i64 = 0;
    value.flags = 0;
    value.kind = static_cast<uint32_t>(RValueKind::Undefined);
    return value;
}

class CompiledCall : public CallFixture {};

} // namespace

// The two reals are added by the called built-in, 2.5 + 4 = 6.5, while its log keeps the self,
// other, argument count and current name it saw. The returned pointer must be the caller's own
// result slot.
TEST_F(CompiledCall, BuiltinByIndexGetsBitCopiedArgumentsSelfOtherAndItsOwnName) {
    KXObjectBase* self = Struct();
    KXObjectBase* other = Struct();
    RValue a = Real(2.5), b = Real(4);
    RValue* args[2] = {&a, &b};
    RValue result = Undefined();

    // The name differs from the callee's, so a log entry reading outer_builtin would mean the
    // routine ran without its own record being current. A non-null starting value also tells a
    // true restore from a plain reset.
    BuiltinFunction sentinel{};
    std::strcpy(sentinel.name, "outer_builtin");
    Builtin_Current = &sentinel;
    RValue* returned = Builtin_CallByIndex(self, other, &result, 2, BuiltinIndex("calls_test_sum"), args);

    EXPECT_EQ(returned, &result);
    EXPECT_EQ(result.Kind(), RValueKind::Real);
    EXPECT_DOUBLE_EQ(result.real, 6.5);
    EXPECT_EQ(g_builtinLog.currentName, "calls_test_sum");
    EXPECT_EQ(g_builtinLog.argc, 2);
    EXPECT_EQ(reinterpret_cast<KXObjectBase*>(g_builtinLog.self), self);
    EXPECT_EQ(reinterpret_cast<KXObjectBase*>(g_builtinLog.other), other);
    // Restored, not cleared.
    EXPECT_EQ(Builtin_Current, &sentinel);
}

// The outer built-in calls calls_test_sum, so currentName holds the inner name, and nameAfterInner
// is what the outer one sees once that call has returned. Starting from null covers the other
// restore case: the outermost call must put null back.
TEST_F(CompiledCall, NestedBuiltinCallsGiveTheOuterNameBack) {
    RValue result = Undefined();
    Builtin_Current = nullptr;
    Builtin_CallByIndex(nullptr, nullptr, &result, 0, BuiltinIndex("calls_test_nesting"), nullptr);
    EXPECT_EQ(g_builtinLog.currentName, "calls_test_sum");
    EXPECT_EQ(g_builtinLog.nameAfterInner, "calls_test_nesting");
    EXPECT_EQ(Builtin_Current, nullptr);
    EXPECT_DOUBLE_EQ(result.real, 3.0);
}

// The count goes from 1 at creation to 2 with the test's own hold, then back to 1 when the call
// drops the old result. Without the extra hold the record would be gone before its count could be
// read.
TEST_F(CompiledCall, OldStringResultIsReleasedAndABuiltinThatSetsNothingGivesUndefined) {
    RValue result = objtest::String("previous");
    RefCountedString* record = result.str;
    record->AddRef(); // our own hold keeps the record observable
    ASSERT_EQ(record->RefCount(), 2);

    Builtin_CallByIndex(nullptr, nullptr, &result, 0, BuiltinIndex("calls_test_nothing"), nullptr);

    // The built-in writes nothing, so the call itself has to replace the old string with
    // undefined.
    EXPECT_EQ(result.Kind(), RValueKind::Undefined);
    EXPECT_EQ(record->RefCount(), 1);
    // Gives up the test's own hold, the last one on the record.
    RefCountedString_Free(record);
}

TEST_F(CompiledCall, ResultThatIsAlsoTheArgumentIsReadBeforeItIsReleased) {
    // x = f(x): the built-in reads its argument, which is the result value.
    RValue x = objtest::String("x");
    // The argument and the result are one address. Releasing the result before the built-in runs
    // would free the text it is about to read. The second round repeats this on the string the
    // first one produced, from x! to x!!.
    RValue* args[1] = {&x};
    Builtin_CallByIndex(nullptr, nullptr, &x, 1, BuiltinIndex("calls_test_exclaim"), args);
    EXPECT_EQ(TextOf(&x), "x!");
    Builtin_CallByIndex(nullptr, nullptr, &x, 1, BuiltinIndex("calls_test_exclaim"), args);
    EXPECT_EQ(TextOf(&x), "x!!");
    x.Free();
}

// The caller stays the only owner of the text: the count is 1 inside the built-in and still 1
// afterwards. If the call released its arguments, the later reads and the final Free would touch a
// freed string.
TEST_F(CompiledCall, ArgumentsAreNotReferencedOrReleasedByTheCall) {
    RValue text = objtest::String("kept");
    RValue* args[1] = {&text};
    RValue result = Undefined();
    Builtin_CallByIndex(nullptr, nullptr, &result, 1, BuiltinIndex("calls_test_nothing"), args);
    EXPECT_EQ(g_builtinLog.argRefCount, 1); // bit copy: no reference added
    ASSERT_EQ(text.Kind(), RValueKind::String);
    EXPECT_EQ(text.str->RefCount(), 1);
    EXPECT_STREQ(text.str->Text(), "kept");
    text.Free();
}

TEST_F(CompiledCall, ManyArgumentsPassThroughABlockOffTheStack) {
    // 40 arguments: more than the inline block holds. 1 + 2 + ... + 40 = 820.
    std::vector<RValue> values;
    std::vector<RValue*> pointers;
    for (int i = 1; i <= 40; ++i)
        values.push_back(Real(i));
    // Addresses are taken in a second pass because push_back may move the elements while the
    // vector is still growing.
    for (RValue& value : values)
        pointers.push_back(&value);
    RValue result = Undefined();
    Builtin_CallByIndex(nullptr, nullptr, &result, 40, BuiltinIndex("calls_test_sum"), pointers.data());
    EXPECT_EQ(g_builtinLog.argc, 40);
    EXPECT_DOUBLE_EQ(result.real, 820.0);
}

// The list holds a negative index, the first one past the table and the first script number. The
// last is a valid function number for Method_Call but not an index here.
TEST_F(CompiledCall, AnIndexOutsideTheTableIsReportedAndTheResultKept) {
    // Pins a departure: the message "attempting to call invalid built-in function with index" is the runner's own.
    const int bad[] = {-1, Builtin_Count(), kFunctionNumberScriptBase};
    for (int index : bad) {
        RValue result = Real(7);
        KXQVLException e = Raise([&] { Builtin_CallByIndex(nullptr, nullptr, &result, 0, index, nullptr); });
        EXPECT_EQ(std::string(e.Message()),
                  "attempting to call invalid built-in function with index " + std::to_string(index));
        EXPECT_DOUBLE_EQ(result.real, 7.0);
    }
    // With errors suppressed the report does not throw. It sets Error_Pending and the call returns
    // normally, so the result must be left alone on this path too.
    Error_Suppressed = true;
    RValue result = Real(7);
    Builtin_CallByIndex(nullptr, nullptr, &result, 0, -5, nullptr);
    EXPECT_TRUE(Error_Pending);
    EXPECT_DOUBLE_EQ(result.real, 7.0);
}

// The exception passes through the call, so the previous current built-in has to be put back
// during unwinding and not just on normal return. The old result may be replaced only after the
// built-in has succeeded.
TEST_F(CompiledCall, ABuiltinThatRaisesLeavesTheResultAndTheCurrentBuiltinAsTheyWere) {
    RValue result = Real(3);
    Builtin_Current = nullptr;
    KXQVLException e = Raise([&] {
        Builtin_CallByIndex(nullptr, nullptr, &result, 0, BuiltinIndex("calls_test_throw"), nullptr);
    });
    EXPECT_STREQ(e.Message(), "built-in failed");
    EXPECT_EQ(Builtin_Current, nullptr);
    EXPECT_EQ(result.Kind(), RValueKind::Real);
    EXPECT_DOUBLE_EQ(result.real, 3.0);
}

// The script returns its self as the result, and its other is read from the module log. A bare
// number carries no bound object, so both must be the caller's.
TEST_F(CompiledCall, ScriptNumberCallsTheScriptUnboundWithTheCallersSelf) {
    KXObjectBase* self = Struct();
    KXObjectBase* other = Struct();
    RValue method = Real(ScriptId(kWhoAmI));
    RValue result = Undefined();
    Method_Call(self, other, &result, 0, &method, nullptr);
    ASSERT_EQ(result.Kind(), RValueKind::Object);
    EXPECT_EQ(result.obj, self);
    EXPECT_EQ(g_moduleLog.whoAmIOther, other);
}

TEST_F(CompiledCall, ANumberOfAnyNumericKindNamesAFunction) {
    // Script add(20, 22) and the built-in sum(20, 22), by every numeric kind.
    RValue a = Real(20), b = Real(22);
    RValue* args[2] = {&a, &b};
    const int sum = BuiltinIndex("calls_test_sum");
    // The script and the built-in both add their arguments, so each of the six combinations of
    // function and numeric kind must give 42.
    for (int number : {ScriptId(kAdd), sum}) {
        RValue asReal = Real(number);
        RValue asInt32;
        asInt32.kind = static_cast<uint32_t>(RValueKind::Int32);
        asInt32.flags = 0;
        // The whole payload is cleared before the 32-bit part is written, so the remaining bytes
        // are defined.
        asInt32.i64 = 0;
        asInt32.i32 = number;
        RValue asInt64;
        asInt64.kind = static_cast<uint32_t>(RValueKind::Int64);
        asInt64.flags = 0;
        asInt64.i64 = number;
        for (RValue* method : {&asReal, &asInt32, &asInt64}) {
            RValue result = Undefined();
            Method_Call(nullptr, nullptr, &result, 2, method, args);
            EXPECT_EQ(result.Kind(), RValueKind::Real) << number;
            EXPECT_DOUBLE_EQ(result.real, 42.0) << number;
        }
    }
}

// A built-in reached through a method value must get the same treatment as one called by index:
// its own name is current while it runs and self is passed on.
TEST_F(CompiledCall, BuiltinNumberAsMethodSetsTheCurrentBuiltin) {
    RValue a = Real(1), b = Real(2);
    RValue* args[2] = {&a, &b};
    RValue method = Real(BuiltinIndex("calls_test_sum"));
    RValue result = Undefined();
    KXObjectBase* self = Struct();
    Method_Call(self, nullptr, &result, 2, &method, args);
    EXPECT_EQ(g_builtinLog.currentName, "calls_test_sum");
    EXPECT_EQ(reinterpret_cast<KXObjectBase*>(g_builtinLog.self), self);
    EXPECT_DOUBLE_EQ(result.real, 3.0);
}

// Covers a negative number, the edges just past the built-ins and the scripts, and the extension
// base. The wording says script index even for numbers near the built-in table, unlike the message
// from Builtin_CallByIndex.
TEST_F(CompiledCall, NumbersThatNameNothingAreReportedWithTheIndex) {
    const int bad[] = {-1, Builtin_Count(), 99999, ScriptId(kScriptCount), kFunctionNumberExtensionBase};
    for (int number : bad) {
        RValue method = Real(number);
        RValue result = Real(5);
        KXQVLException e = Raise([&] { Method_Call(nullptr, nullptr, &result, 0, &method, nullptr); });
        EXPECT_EQ(std::string(e.Message()),
                  "attempting to call invalid function with script index " + std::to_string(number));
        EXPECT_DOUBLE_EQ(result.real, 5.0);
    }
}

TEST_F(CompiledCall, ValuesThatAreNoMethodAreReported) {
    KXObjectBase* plain = Struct();
    RValue text = objtest::String("not callable");
    RValue object = objtest::Object(plain);
    RValue undefined = Undefined();
    // The plain struct has the Object kind, as real method values do, so the kind alone cannot
    // decide whether a value is callable. A null method pointer must give the same report and not
    // be read.
    for (RValue* method : {&text, &object, &undefined, static_cast<RValue*>(nullptr)}) {
        RValue result = Real(5);
        KXQVLException e = Raise([&] { Method_Call(nullptr, nullptr, &result, 0, method, nullptr); });
        EXPECT_STREQ(e.Message(), "argument is not a method, unable to call");
        EXPECT_DOUBLE_EQ(result.real, 5.0);
    }
    // The suppressed path returns instead of throwing, so the call must stop after reporting and
    // leave the 5 in place.
    Error_Suppressed = true;
    RValue result = Real(5);
    Method_Call(nullptr, nullptr, &result, 0, &text, nullptr);
    EXPECT_TRUE(Error_Pending);
    EXPECT_DOUBLE_EQ(result.real, 5.0);
    text.Free();
}

// Here x is both the first argument and the result slot. Clearing the slot before the script has
// read it would lose the 41 and the sum would not be 42.
TEST_F(CompiledCall, ScriptResultThatIsAlsoItsArgumentSurvives) {
    // x = add(x, 1) through a method value: the result is assigned after.
    RValue x = Real(41), one = Real(1);
    RValue* args[2] = {&x, &one};
    RValue method = Real(ScriptId(kAdd));
    Method_Call(nullptr, nullptr, &x, 2, &method, args);
    EXPECT_DOUBLE_EQ(x.real, 42.0);
}

} // namespace compiled_call_cases
