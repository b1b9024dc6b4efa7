/*
 * Checks the text that runtime values turn into, from plain scalars through nested arrays to
 * structs whose own "toString" hook supplies the words. Most cases build a value with the
 * fixture's helpers, print it through Text and compare the whole string, while a few drive the
 * growing character buffer and TextBuffer directly. Printing leans on shared state:
 * ValueText_Depth has to be back at 0 after a print, and VisitStampCounter hands out the stamps
 * that tell a container still being printed from one merely seen before. Some tests set these
 * globals or Error_Suppressed by hand, so the order of their statements matters.
 */
#include "core/support/SlotTestSupport.h"

#include "core/memory/MemoryManager.h"
#include "core/object/PropertyObject.h"
#include "core/object/ScriptRef.h"
#include "core/services/ObjectLibrary.h"
#include "core/value/ValueText.h"
#include "core/value/VisitStamps.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

// The folder's test files compile as one unit: this file's helpers and
// using-directives stay in a namespace of its own.
namespace value_text_cases {

using namespace slottest;

namespace {

std::string Text(const RValue* value) {
    return objtest::ValueText(value);
}

// --- Hooks used as "toString" and as property getters -----------------------

void ReturnsHello(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
    result->AssignCString("hello");
}

// The result is freed before the plain assignment, which would otherwise overwrite a held value
// without letting it go. Returning 4.0 from a "toString" lets a test show that a non-string answer
// is dropped.
void ReturnsReal(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
    result->Free();
    *result = Real(4.0);
}

// The runtime text of the struct's member "vt_member".
void PrintsMember(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    // Calls the printer again from inside a print, which is how the cycle tests come back to a
    // container that is still open. The buffer belongs to this hook: it stays null when the member
    // is not found, hence the "" fallback, and it is released after the result has been assigned
    // from it.
    RValue* member = self->FindSlotByName("vt_member");
    char* base = nullptr;
    char* position = nullptr;
    size_t capacity = 0;
    if (member) RValue_AppendText(base, position, capacity, member);
    result->AssignCString(base ? base : "");
    MemoryManager::Free(base);
}

// Leaves by an error and not by a return, so a test can see what a print puts back when it is cut
// short with containers still open.
void Throws(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
    Error_Report("vt toString failed");
}

// Property getter: ten times the index it is asked for.
RValue* TenTimesIndex(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue** args) {
    *result = Real(10.0 * static_cast<double>(args[0]->i64));
    return result;
}

class ValueTextTest : public SlotFixture {
protected:
    // A struct whose "toString" is a native function object running hook.
    KXObjectBase* StructWithToString(NativeCallback hook) {
        KXObjectBase* object = NewStruct();
        object->AddObject("toString", TrackObject(JS_NewBuiltinFunction(hook, 0, false)), 6);
        return object;
    }
    // A null name is allowed and stands for a method without a name, which prints as "function"
    // alone.
    CScriptRef* NewMethod(const char* name) {
        auto* method = new CScriptRef(0, RValueKind::Unset);
        method->name = name;
        TrackObject(method);
        return method;
    }
};

// --- Scalars -------------------------------------------------------------------

TEST_F(ValueTextTest, ScalarKindsPrintAsTheTableSays) {
    struct Case {
        const char* label;
        RValue value;
        const char* text;
    };
    // The upper half of the 64-bit payload is filled first and i32 then sets the other half, so
    // the expected -7 appears only if an Int32 is read as 32 bits. Reading all 64 would bring
    // 0x12345678 into the number.
    RValue int32WithHighWord = OfKind(RValueKind::Int32, int64_t(0x12345678) << 32);
    int32WithHighWord.i32 = -7;
    const double inf = std::numeric_limits<double>::infinity();
    // A real that comes back unchanged from int64 prints as an integer, any other finite one with
    // two decimals. That is why 1e15 has no decimals while 1e20, just as whole, ends in ".00": it
    // does not fit. The bounds differ by one step, since -2^63 is the lowest int64 and 2^63 is one
    // past the highest.
    const Case cases[] = {
        {"integral real", Real(3.0), "3"},
        {"negative integral real", Real(-42.0), "-42"},
        {"negative zero", Real(-0.0), "0"},
        {"two and a half", Real(2.5), "2.50"},
        {"negative fraction", Real(-2.5), "-2.50"},
        {"a third", Real(1.0 / 3.0), "0.33"},
        {"2.675 is stored just below and rounds down", Real(2.675), "2.67"},
        {"1e15 is integral", Real(1e15), "1000000000000000"},
        {"1e20 is beyond int64", Real(1e20), "100000000000000000000.00"},
        {"-2^63 survives the round trip", Real(-9223372036854775808.0), "-9223372036854775808"},
        {"2^63 does not", Real(9223372036854775808.0), "9223372036854775808.00"},
        {"NaN", Real(std::nan("")), "NaN"},
        {"infinity", Real(inf), "inf"},
        {"minus infinity", Real(-inf), "-inf"},
        {"int32", int32WithHighWord, "-7"},
        {"int64 minimum", OfKind(RValueKind::Int64, INT64_MIN), "-9223372036854775808"},
        {"int64 beyond int32", OfKind(RValueKind::Int64, int64_t(1) << 40), "1099511627776"},
        {"bool false",
         [] {
             // A Bool carries its payload as a real, so the value is built as a real and then has
             // its kind replaced. Building it with an integer payload would test different bits.
             RValue v = Real(0.0);
             v.kind = uint32_t(RValueKind::Bool);
             return v;
         }(),
         "0"},
        {"bool negative zero",
         [] {
             RValue v = Real(-0.0);
             v.kind = uint32_t(RValueKind::Bool);
             return v;
         }(),
         "0"},
        {"bool one",
         [] {
             RValue v = Real(1.0);
             v.kind = uint32_t(RValueKind::Bool);
             return v;
         }(),
         "1"},
        {"bool two",
         [] {
             // A Bool prints its truth and not its number, so a payload of 2.0 gives "1".
             RValue v = Real(2.0);
             v.kind = uint32_t(RValueKind::Bool);
             return v;
         }(),
         "1"},
        {"undefined", OfKind(RValueKind::Undefined), "undefined"},
        {"null pointer", OfKind(RValueKind::Pointer), "null"},
        {"null object", OfKind(RValueKind::Object), "null"},
        {"vec3", OfKind(RValueKind::Vec3, 99), ""},
        {"vec4", OfKind(RValueKind::Vec4, 99), ""},
        {"matrix", OfKind(RValueKind::Matrix, 99), ""},
        {"accessor", OfKind(RValueKind::Accessor), ""},
        {"null kind", OfKind(RValueKind::Null), ""},
        {"iterator", OfKind(RValueKind::Iterator, 99), ""},
        {"string with a null record", OfKind(RValueKind::String), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(&c.value), c.text) << c.label;
}

TEST_F(ValueTextTest, HighKindBitsDoNotChangeTheText) {
    RValue value = Real(2.5);
    // Adds the top bit to the kind word and leaves the low bits alone. The printer has to choose
    // its form from the masked kind; comparing the raw word would match no known kind and lose the
    // "2.50".
    value.kind |= 0x80000000u;
    EXPECT_EQ(Text(&value), "2.50");
}

TEST_F(ValueTextTest, PointerPrintsAsPercentP) {
    int target = 0;
    RValue value = OfKind(RValueKind::Pointer);
    value.ptr = &target;
    // What "%p" writes differs between C libraries, so the expected text is made at run time with
    // the same format. A null pointer does not take this path: it prints "null", as in the scalar
    // table.
    char expected[64];
    std::snprintf(expected, sizeof expected, "%p", static_cast<void*>(&target));
    EXPECT_EQ(Text(&value), expected);
}

TEST_F(ValueTextTest, StringsAreQuotedOnlyInsideContainers) {
    RValue* text = KeepString("plain text");
    EXPECT_EQ(Text(text), "plain text");
    // The 0.0 elements given to MakeArray here and in later tests are placeholders. A real owns
    // nothing, so such a slot can be overwritten by plain assignment with nothing to release.
    RefDynamicArrayOfRValue* array = MakeArray({0.0});
    array->items[0] = objtest::String("plain text"); // the array takes the string's count
    RValue* arrayValue = Keep(ArrayValue(array));
    array->IncRef();
    EXPECT_EQ(Text(arrayValue), "[ \"plain text\" ]");
    // Quotes depend on being inside a container, so a depth left above 0 would put quotes round
    // the next string printed at the top.
    EXPECT_EQ(ValueText_Depth, 0);
}

TEST_F(ValueTextTest, StringWithANullTextAddsNothingEvenInsideAnArray) {
    RValue* nullText = Keep(OfKind(RValueKind::Undefined));
    // Setting a null text still gives a value of kind String. Such a string adds not even its
    // quotes, so the array below shows its opening "[ " followed directly by its closing " ]",
    // with two spaces between the brackets.
    RValue_SetString(nullText, nullptr);
    ASSERT_EQ(nullText->Kind(), RValueKind::String);
    EXPECT_EQ(Text(nullText), "");
    RefDynamicArrayOfRValue* array = MakeArray({0.0});
    array->items[0].CopyFrom(nullText);
    RValue* arrayValue = Keep(ArrayValue(array));
    array->IncRef();
    EXPECT_EQ(Text(arrayValue), "[  ]");
}

TEST_F(ValueTextTest, UnsetIsReportedAndAddsNothing) {
    RValue unset;
    RValue_InitUnset(&unset);
    // The same call is made in both error modes. Normally the report leaves Text as an error that
    // ReportOf catches; with Error_Suppressed set the call returns an empty text and Error_Pending
    // is what tells the caller that something went wrong.
    EXPECT_EQ(ReportOf([&] { Text(&unset); }), "STRING argument is unset");
    Error_Suppressed = true;
    EXPECT_EQ(Text(&unset), "");
    EXPECT_TRUE(Error_Pending);
}

// --- Buffer growth ---------------------------------------------------------------

TEST_F(ValueTextTest, CallerBufferGrowsToTwiceOrToWhatIsNeeded) {
    // These three variables form one buffer, passed by reference: its start, the write position
    // and its size. Null, null and 0 are the valid empty state, and the first append allocates.
    // After that the size becomes the larger of twice the old one and what the text needs with its
    // NUL.
    char* base = nullptr;
    char* position = nullptr;
    size_t capacity = 0;
    ValueText_Append(base, position, capacity, "abc");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(capacity, 4u); // three bytes and the NUL
    // The position rests on the NUL and not behind it, so the next append overwrites the
    // terminator and the buffer stays one string.
    EXPECT_EQ(position - base, 3);
    ValueText_Append(base, position, capacity, "de");
    EXPECT_EQ(capacity, 8u); // twice 4 beats the 6 needed
    EXPECT_EQ(position - base, 5);
    RValue value = Real(12345678.0);
    RValue_AppendText(base, position, capacity, &value);
    EXPECT_EQ(capacity, 16u); // 14 needed, twice 8 is more
    EXPECT_STREQ(base, "abcde12345678");
    EXPECT_EQ(position - base, 13);
    // This text has 23 characters: with the 13 already held and the NUL that makes 37, which is
    // more than twice 16, so the exact need wins over doubling.
    ValueText_Append(base, position, capacity, "a text of twenty-four b");
    EXPECT_EQ(capacity, 37u); // 36 needed beats twice 16
    EXPECT_EQ(*position, '\0');
    MemoryManager::Free(base);
}

// --- Arrays ------------------------------------------------------------------------

TEST_F(ValueTextTest, MixedArrayPrintsPieceByPiece) {
    RefDynamicArrayOfRValue* empty = MakeArray({});
    RefDynamicArrayOfRValue* array = MakeArray({1.0, 0.0, 0.0});
    RValue_MakeString(&array->items[1], "a");
    array->items[2] = ArrayValue(empty);
    empty->IncRef();
    RValue* value = Keep(ArrayValue(array));
    array->IncRef();
    // The expected text is joined from pieces to make the spacing visible. Brackets carry an inner
    // space, commas carry none, and the empty array is "[ " straight before " ]".
    EXPECT_EQ(Text(value), std::string("[ ") + "1" + "," + "\"a\"" + "," + "[ " + " ]" + " ]");
}

TEST_F(ValueTextTest, NestedArraysPrintInsideBrackets) {
    RefDynamicArrayOfRValue* a = MakeArray({1.0, 2.0});
    RefDynamicArrayOfRValue* b = MakeArray({3.5});
    RefDynamicArrayOfRValue* outer = MakeArray({0.0, 0.0});
    outer->items[0] = ArrayValue(a);
    outer->items[1] = ArrayValue(b);
    RValue* value = Keep(ArrayValue(outer));
    outer->IncRef();
    EXPECT_EQ(Text(value), "[ [ 1,2 ],[ 3.50 ] ]");
}

TEST_F(ValueTextTest, ArrayContainingItselfPrintsTheQuotedWarning) {
    RefDynamicArrayOfRValue* array = MakeArray({7.0, 0.0});
    // The array is now its own second element. It is already marked as open when that element is
    // reached, so the warning takes the element's place, while the 7 before it and the closing
    // bracket print as usual.
    array->items[1] = ArrayValue(array);
    RValue* value = Keep(ArrayValue(array));
    array->IncRef();
    EXPECT_EQ(Text(value), "[ 7,\"Warning: recursive array found\" ]");
    EXPECT_EQ(ValueText_Depth, 0);
}

TEST_F(ValueTextTest, CycleThroughAnInnerArrayWarnsWhereTheFirstRecurs) {
    RefDynamicArrayOfRValue* first = MakeArray({0.0});
    RefDynamicArrayOfRValue* middle = MakeArray({0.0});
    RefDynamicArrayOfRValue* inner = MakeArray({1.0, 0.0});
    first->items[0] = ArrayValue(middle);
    middle->items[0] = ArrayValue(inner);
    // Closes the loop two levels below its start: first holds middle, middle holds inner, inner
    // holds first. The check has to cover every enclosing array and not just the direct parent,
    // and the three open arrays still get their closing brackets.
    inner->items[1] = ArrayValue(first);
    RValue* value = Keep(ArrayValue(first));
    first->IncRef();
    EXPECT_EQ(Text(value), "[ [ [ 1,\"Warning: recursive array found\" ] ] ]");
}

TEST_F(ValueTextTest, SameArrayTwiceSideBySidePrintsTwice) {
    RefDynamicArrayOfRValue* shared = MakeArray({1.0});
    RefDynamicArrayOfRValue* outer = MakeArray({0.0, 0.0});
    // A mark has to mean "still being printed" and not "seen before". The first print of shared is
    // finished when the second begins, so no warning may appear.
    outer->items[0] = ArrayValue(shared);
    outer->items[1] = ArrayValue(shared);
    RValue* value = Keep(ArrayValue(outer));
    outer->IncRef();
    EXPECT_EQ(Text(value), "[ [ 1 ],[ 1 ] ]");
}

TEST_F(ValueTextTest, ArrayValueWithoutAnArrayPrintsTheWarning) {
    // A null array pointer gives the same text as a cycle. The quotes belong to the warning
    // itself, so they appear even at the top level, where an ordinary string has none.
    RValue value = ArrayValue(nullptr);
    EXPECT_EQ(Text(&value), "\"Warning: recursive array found\"");
}

TEST_F(ValueTextTest, StampCounterNearItsWrapRestartsAndPrintsStayRight) {
    RefDynamicArrayOfRValue* inner = MakeArray({2.0});
    RefDynamicArrayOfRValue* outer = MakeArray({1.0, 0.0});
    outer->items[1] = ArrayValue(inner);
    RValue* value = Keep(ArrayValue(outer));
    outer->IncRef();
    RefDynamicArrayOfRValue* looped = MakeArray({7.0, 0.0});
    looped->items[1] = ArrayValue(looped);
    RValue* loop = Keep(ArrayValue(looped));
    looped->IncRef();
    KXObjectBase* member = NewStruct();
    member->AddReal("vt_wrap", 3.0, 0);
    // A stamp left by an earlier walk, higher than any a restart hands out.
    member->printStamp = INT32_MAX - 1;
    KXObjectBase* holder = NewStruct();
    holder->AddObject("vt_member", member, 0);
    RValue holderValue = ObjectValue(holder);

    // Every print takes stamps; without a restart the counter would pass
    // INT32_MAX on the second print and every container would look recursive.
    VisitStampCounter = INT32_MAX - 3;
    // Ten rounds of three prints need far more stamps than the few left below INT32_MAX, so a
    // restart has to happen along the way. The later rounds then show that plain, looped and
    // struct values still print correctly afterwards.
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(Text(value), "[ 1,[ 2 ] ]") << "print " << i;
        ASSERT_EQ(Text(loop), "[ 7,\"Warning: recursive array found\" ]") << "print " << i;
        ASSERT_EQ(Text(&holderValue), "{ vt_member : { vt_wrap : 3 } }") << "print " << i;
        // A counter that had wrapped would show here as zero or a negative number.
        ASSERT_GT(VisitStampCounter, 0);
    }
    // A round walks five containers, so ten rounds take about fifty stamps. A counter that
    // restarted stays well below 100, while one that did not would still be close to INT32_MAX.
    EXPECT_LT(VisitStampCounter, 100) << "the counter started again from 0";
    // A print puts back the stamp it found, so printing alone would have left INT32_MAX - 1 here.
    // The 0 can come only from the restart.
    EXPECT_EQ(member->printStamp, 0) << "the restart cleared stamps left by earlier walks";
}

// Kept outside the test because a clear hook takes no arguments and has no other place to count.
int g_clearHookCalls = 0;
void CountClear() {
    ++g_clearHookCalls;
}

TEST_F(ValueTextTest, RestartRunsTheClearHooksOnlyBetweenWalks) {
    ASSERT_TRUE(VisitStamps_AddClearHook(CountClear));
    ASSERT_TRUE(VisitStamps_AddClearHook(CountClear)) << "adding twice keeps one";
    RefDynamicArrayOfRValue* array = MakeArray({1.0});
    RValue* value = Keep(ArrayValue(array));
    array->IncRef();
    g_clearHookCalls = 0;
    // One below the threshold. The limit is tested as a walk opens, before it takes its stamps, so
    // this print may carry the counter up to the limit without restarting.
    VisitStampCounter = kVisitStampRestartAt - 1;
    EXPECT_EQ(Text(value), "[ 1 ]");
    EXPECT_EQ(g_clearHookCalls, 0) << "below the threshold nothing restarts";
    // Brings the counter down again, so that opening the outer scope does not itself cause a
    // restart.
    VisitStampCounter = 5;
    {
        // Held open until the end of the block. A restart now would wipe the stamps by which the
        // outer walk knows the containers it is inside.
        VisitWalkScope outer; // another walker is under way
        VisitStampCounter = kVisitStampRestartAt;
        EXPECT_EQ(Text(value), "[ 1 ]");
        EXPECT_EQ(g_clearHookCalls, 0) << "no restart inside a walk";
    }
    // The restart was put off and not dropped: with the outer scope closed, this print finds the
    // counter past the limit. One call to the hook also confirms that registering it twice kept a
    // single entry.
    EXPECT_EQ(Text(value), "[ 1 ]");
    EXPECT_EQ(g_clearHookCalls, 1);
    EXPECT_EQ(MapVisitEpoch, 1);
}

TEST_F(ValueTextTest, StampsLeftByAnotherWalkerDoNotLookLikeAnEnclosingArray) {
    RefDynamicArrayOfRValue* inner = MakeArray({2.0});
    RefDynamicArrayOfRValue* outer = MakeArray({0.0});
    outer->items[0] = ArrayValue(inner);
    RValue* value = Keep(ArrayValue(outer));
    outer->IncRef();
    // A JSON conversion leaves its stamps behind at the counter.
    inner->arrayPrintStamp = VisitStamp_Next();
    // The inner array now carries the newest stamp handed out, as if just visited. A print may
    // treat as enclosing only arrays stamped since its own start; a looser test would replace "[ 2
    // ]" with the warning.
    ListVisitEpoch = inner->arrayPrintStamp;
    const int32_t before = inner->arrayPrintStamp;
    EXPECT_EQ(Text(value), "[ [ 2 ] ]");
    EXPECT_EQ(inner->arrayPrintStamp, before);
    EXPECT_GT(VisitStampCounter, before); // the counter is shared and moved on
}

TEST_F(ValueTextTest, ElementHoldingAPropertyShowsItsGettersValue) {
    RefDynamicArrayOfRValue* array = MakeArray({5.0, 0.0});
    // The getter is asked with the element's position, here 1, so the element shows 10 x 1 = 10
    // and not the property object.
    array->items[1] = ObjectValue(TrackObject(Property_Create(nullptr, TenTimesIndex, nullptr)));
    RValue* value = Keep(ArrayValue(array));
    array->IncRef();
    EXPECT_EQ(Text(value), "[ 5,10 ]");
}

// --- Structs and methods ----------------------------------------------------------------

TEST_F(ValueTextTest, StructPrintsWhatItsToStringReturnsUnquoted) {
    KXObjectBase* object = StructWithToString(ReturnsHello);
    RValue value = ObjectValue(object);
    EXPECT_EQ(Text(&value), "hello");
    RefDynamicArrayOfRValue* array = MakeArray({0.0});
    array->items[0] = value;
    RValue* arrayValue = Keep(ArrayValue(array));
    array->IncRef();
    // Quotes mark string elements. This element is a struct, so the words from its hook go in
    // bare.
    EXPECT_EQ(Text(arrayValue), "[ hello ]");
}

TEST_F(ValueTextTest, ToStringFoundOnThePrototypeChainIsCalled) {
    KXObjectBase* proto = StructWithToString(ReturnsHello);
    KXObjectBase* object = NewStruct();
    // The object has no "toString" of its own, so the text can come only from a search that goes
    // on to the prototype.
    object->prototype = proto;
    RValue value = ObjectValue(object);
    EXPECT_EQ(Text(&value), "hello");
}

TEST_F(ValueTextTest, StructWhoseToStringIsNotCallableOrGivesNoStringAddsNothing) {
    KXObjectBase* notCallable = NewStruct();
    // Having a "toString" slot is enough to rule out the member listing "{ name : value }" that a
    // struct without one gets. If the slot is not callable, or its answer is not a string, the
    // text stays empty.
    notCallable->AddReal("toString", 1.0, 6);
    RValue value = ObjectValue(notCallable);
    EXPECT_EQ(Text(&value), "");
    KXObjectBase* givesReal = StructWithToString(ReturnsReal);
    value = ObjectValue(givesReal);
    EXPECT_EQ(Text(&value), "");
}

TEST_F(ValueTextTest, StructContainingItselfPrintsTheWarningThroughItsToString) {
    KXObjectBase* object = StructWithToString(PrintsMember);
    object->AddObject("vt_member", object, 0);
    RValue value = ObjectValue(object);
    // The hook prints into a buffer of its own, yet the nested call still sees the object as open,
    // because the stamp lives on the object and not in the buffer. The hook hands the warning back
    // as the struct's whole text.
    EXPECT_EQ(Text(&value), "\"Warning: recursive struct found\"");
    EXPECT_EQ(ValueText_Depth, 0);
}

TEST_F(ValueTextTest, CycleFromArrayThroughStructWarnsAtTheArray) {
    KXObjectBase* object = StructWithToString(PrintsMember);
    RefDynamicArrayOfRValue* array = MakeArray({0.0});
    array->items[0] = ObjectValue(object);
    RValue arrayValue = ArrayValue(array);
    object->AddRValue("vt_member", &arrayValue, 0); // the struct's variable counts the array
    RValue* value = Keep(ArrayValue(array));
    array->IncRef();
    // The array is marked before the struct's hook runs, so when the hook prints its member the
    // array is recognised. The warning travels back as the struct's text, which is why it stands
    // between the array's brackets.
    EXPECT_EQ(Text(value), "[ \"Warning: recursive array found\" ]");
}

TEST_F(ValueTextTest, MethodValueShowsFunctionAndItsName) {
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {{"scr_move", "function scr_move"}, {nullptr, "function"}};
    for (const Case& c : cases) {
        CScriptRef* method = NewMethod(c.name);
        RValue result = OfKind(RValueKind::Undefined);
        // The hook is called directly first, so a failure here points at Method_ToString and not
        // at the printer that uses it below. The result owns its string and is freed before the
        // next round.
        Method_ToString(&result, method, method, 0, nullptr);
        ASSERT_EQ(result.Kind(), RValueKind::String);
        EXPECT_STREQ(result.str->Text(), c.text);
        result.Free();
        // Printed through the method prototype's "toString" ...
        KXObjectBase* proto = StructWithToString(Method_ToString);
        method->prototype = proto;
        RValue value = ObjectValue(method);
        EXPECT_EQ(Text(&value), c.text);
        // ... and without one.
        method->prototype = nullptr;
        EXPECT_EQ(Text(&value), c.text);
    }
}

TEST_F(ValueTextTest, ThrowingToStringLeavesDepthAndStampsRestored) {
    KXObjectBase* object = StructWithToString(Throws);
    RefDynamicArrayOfRValue* array = MakeArray({0.0});
    array->items[0] = ObjectValue(object);
    // Stamps an earlier walk left behind.
    const int32_t arrayStamp = VisitStamp_Next();
    const int32_t objectStamp = VisitStamp_Next();
    array->arrayPrintStamp = arrayStamp;
    object->printStamp = objectStamp;
    RValue* value = Keep(ArrayValue(array));
    array->IncRef();
    // The error passes through while the array and the struct are both open, so depth and both
    // stamps have to be restored on the way out.
    EXPECT_EQ(ReportOf([&] { Text(value); }), "vt toString failed");
    EXPECT_EQ(ValueText_Depth, 0);
    EXPECT_EQ(object->printStamp, objectStamp);
    EXPECT_EQ(array->arrayPrintStamp, arrayStamp);
    // The next print starts from the top: no quotes, no false warning.
    RValue* text = KeepString("top");
    EXPECT_EQ(Text(text), "top");
    // With a harmless element in place the same array prints again. Had it stayed marked as open,
    // this would give the recursion warning.
    array->items[0] = Real(1.0);
    EXPECT_EQ(Text(value), "[ 1 ]");
}

// --- TextBuffer ------------------------------------------------------------------------

TEST_F(ValueTextTest, TextBufferReserveKeepsRoomForTheTerminator) {
    struct Case {
        size_t n;
        size_t capacity; // hand-computed from the growth rule, from empty
    };
    const Case cases[] = {
        {10, 15}, // 10 x 3 / 2
        {1, 3},   // 1 x 3 / 2 = 1 cannot hold a byte and the NUL: (1 + 1) x 3 / 2
        {0, 1},   // the NUL alone
    };
    for (const Case& c : cases) {
        TextBuffer buffer;
        // Reserve hands out room for n bytes and always keeps one more for the NUL, so even a
        // request for 0 allocates a byte.
        char* at = buffer.Reserve(c.n);
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(buffer.capacity, c.capacity) << c.n;
        EXPECT_GE(buffer.capacity - buffer.length, c.n + 1);
    }
    TextBuffer buffer;
    // Reserve does not change the length; Commit adds what was really written. Committing 0 gives
    // the room back unused, so the append below starts at the front and fits the 15 bytes already
    // there.
    buffer.Reserve(10); // capacity 15
    buffer.Commit(0);
    buffer.Append("0123456789");
    EXPECT_EQ(buffer.capacity, 15u);
    char* at = buffer.Reserve(10); // 4 free < 10: 15 x 3 / 2 = 22 >= 21 needed
    EXPECT_EQ(buffer.capacity, 22u);
    // Growing may move the data, so the place to write has to come from the latest Reserve. It
    // lies directly after the ten characters already held.
    ASSERT_EQ(at, buffer.data + 10);
    std::memcpy(at, "abcdefghij", 10);
    buffer.Commit(10);
    EXPECT_STREQ(buffer.Text(), "0123456789abcdefghij");
    EXPECT_EQ(buffer.length, 20u);
    // SIZE_MAX plus one for the NUL would wrap to 0 and look like a request that already fits.
    // Null is returned instead, and the text held so far stays as it was.
    EXPECT_EQ(buffer.Reserve(SIZE_MAX), nullptr); // refused, not wrapped
    EXPECT_STREQ(buffer.Text(), "0123456789abcdefghij");
}

TEST_F(ValueTextTest, TextBufferAppendValueAppendsTheTextForm) {
    TextBuffer buffer;
    buffer.Append("x=");
    RValue value = Real(2.5);
    buffer.AppendValue(&value);
    buffer.Append(" s=");
    RValue* text = KeepString("word");
    buffer.AppendValue(text);
    EXPECT_STREQ(buffer.Text(), "x=2.50 s=word");
    // 2 for "x=", 4 for "2.50", 3 for " s=" and 4 for "word" make 13. The string goes in without
    // quotes because no container is being printed.
    EXPECT_EQ(buffer.length, 13u);
}

TEST_F(ValueTextTest, TextBufferRefusesUndefined) {
    TextBuffer buffer;
    buffer.Append("a");
    // Text prints this same value as "undefined", but a TextBuffer treats it as an error. In
    // either error mode the text already held is left alone.
    RValue undefinedValue = OfKind(RValueKind::Undefined);
    EXPECT_EQ(ReportOf([&] { buffer.AppendValue(&undefinedValue); }), "unable to add undefined to a string");
    Error_Suppressed = true;
    buffer.AppendValue(&undefinedValue);
    EXPECT_TRUE(Error_Pending);
    EXPECT_STREQ(buffer.Text(), "a");
}

TEST_F(ValueTextTest, TextBufferKeepsItsTextWhenAPrintThrows) {
    KXObjectBase* object = StructWithToString(Throws);
    // Two elements come before the failing one, so the print has already produced text when the
    // hook raises. None of it may stay in the buffer: both the length and the terminator have to
    // be those of "kept".
    RefDynamicArrayOfRValue* array = MakeArray({1.0, 2.0, 0.0});
    array->items[2] = ObjectValue(object);
    RValue* value = Keep(ArrayValue(array));
    array->IncRef();
    TextBuffer buffer;
    buffer.Append("kept");
    EXPECT_EQ(ReportOf([&] { buffer.AppendValue(value); }), "vt toString failed");
    EXPECT_STREQ(buffer.Text(), "kept");
    EXPECT_EQ(buffer.length, 4u);
    EXPECT_EQ(ValueText_Depth, 0);
}

} // namespace

} // namespace value_text_cases
