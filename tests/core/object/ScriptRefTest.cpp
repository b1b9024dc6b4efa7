/*
 * Checks function objects: their initial state, the values they hold and release, and how
 * JS_CallMethod reaches either a native callback or a compiled entry. Both recording functions
 * store the self and argument count they receive in file-level variables, which a test reads
 * straight after its call. Those variables are not reset between tests, so they mean something
 * only after a call made in the same test.
 */
#include "core/support/ObjectTestSupport.h"

#include "core/object/ScriptRef.h"
#include "core/services/ObjectLibrary.h"

#include <gtest/gtest.h>

using namespace objtest;

namespace {

KXObjectBase* s_seenSelf = nullptr;
int s_seenCount = -1;

// Takes its arguments as one contiguous array of values. It doubles the first, so 21 gives 42, and
// checks argc before touching args, which lets a call pass null with a count of zero.
void RecordingCallback(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    s_seenSelf = self;
    s_seenCount = argc;
    *result = Real(argc > 0 ? args[0].real * 2 : -1);
}

RValue* RecordingEntry(KXObjectBase* self, KXObjectBase*, RValue* result, int argc, RValue** args) {
    s_seenSelf = self;
    s_seenCount = argc;
    *result = Real(argc > 1 ? args[0]->real + args[1]->real : -1);
    return result;
}

} // namespace

TEST(ScriptRefObject, ConstructorLeavesEveryEntryEmptyAndRegisters) {
    auto* function = new CScriptRef(2, RValueKind::Undefined);
    EXPECT_EQ(function->objectKind, kObjectKindScriptRef);
    EXPECT_EQ(function->fixedSlotCount, 2);
    EXPECT_EQ(function->script, nullptr);
    EXPECT_EQ(function->nativeCallback, nullptr);
    EXPECT_EQ(function->compiledEntry, nullptr);
    // The Undefined passed to the constructor does not reach these three held values, which start
    // as Unset.
    EXPECT_EQ(function->outerScope.Kind(), RValueKind::Unset);
    EXPECT_EQ(function->boundSelf.Kind(), RValueKind::Unset);
    EXPECT_EQ(function->callee.Kind(), RValueKind::Unset);
    EXPECT_EQ(function->staticStruct, nullptr);
    EXPECT_EQ(function->hasInstance, nullptr);
    EXPECT_EQ(function->construct, nullptr);
    EXPECT_EQ(function->name, nullptr);
    // Zero is a valid table index, so registration is tested with >= 0.
    EXPECT_GE(function->tableIndex, 0);
    DisposeNow(function);
}

TEST(ScriptRefObject, AllocOfKindThreeMakesAFunctionObject) {
    // Emptying the cache first keeps the allocation from being served by an object left over from
    // earlier disposals.
    KXObjectBase_FreeCache();
    KXObjectBase* object = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindScriptRef, false);
    // The cast checks the real C++ type, which the objectKind field alone would not prove.
    EXPECT_NE(dynamic_cast<CScriptRef*>(object), nullptr);
    EXPECT_GE(object->tableIndex, 0);
    DisposeNow(object);
}

TEST(ScriptRefObject, DestructionReleasesTheHeldValues) {
    RValue text = String("scope");
    auto* function = new CScriptRef(0, RValueKind::Unset);
    function->outerScope.CopyFrom(&text);
    function->callee.CopyFrom(&text);
    function->boundSelf.CopyFrom(&text);
    // One reference belongs to text and one to each of the three copies; disposal drops the
    // copies' three, and text.Free() gives up the last.
    EXPECT_EQ(text.str->RefCount(), 4);
    DisposeNow(function);
    EXPECT_EQ(text.str->RefCount(), 1);
    text.Free();
}

TEST(ScriptRefObject, BuiltinFunctionIsCalledAsAMethodOfSelfOrItsBoundSelf) {
    CScriptRef* function = JS_NewBuiltinFunction(RecordingCallback, 1, true);
    EXPECT_STREQ(function->className, "Function");
    EXPECT_EQ(function->construct, JS_DefaultConstruct);
    // The 1 passed at creation comes back as the function's length property, with no flags set.
    RValue* length = function->FindSlotByName("length");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->real, 1.0);
    EXPECT_EQ(length->flags, 0u);

    KXObjectBase* self = NewStruct();
    RValue method = Object(function);
    RValue argument = Real(21.0);
    RValue result = Real(0.0);
    EXPECT_EQ(JS_CallMethod(self, &result, &method, 1, &argument), 0);
    EXPECT_EQ(s_seenSelf, self);
    EXPECT_EQ(s_seenCount, 1);
    EXPECT_EQ(result.real, 42.0);

    KXObjectBase* bound = NewStruct();
    // Once boundSelf holds an object it wins over the self given to JS_CallMethod, so the callback
    // sees bound although self is passed.
    function->boundSelf = Object(bound);
    JS_CallMethod(self, &result, &method, 0, nullptr);
    EXPECT_EQ(s_seenSelf, bound);

    RValue notAFunction = Object(self);
    // A plain struct is not callable, which JS_CallMethod reports by returning 1 instead of 0.
    EXPECT_EQ(JS_CallMethod(self, &result, &notAFunction, 0, nullptr), 1);
    // Destroying a function releases its held values, so boundSelf is cleared first and bound is
    // left to its own DisposeNow.
    RValue_InitUnset(&function->boundSelf);
    DisposeNow(bound);
    DisposeNow(self);
    DisposeNow(function);
}

TEST(ScriptRefObject, CompiledEntryReceivesPointersToTheArguments) {
    auto* function = new CScriptRef(0, RValueKind::Unset);
    function->compiledEntry = RecordingEntry;
    KXObjectBase* self = NewStruct();
    RValue method = Object(function);
    RValue args[2] = {Real(2.0), Real(3.5)};
    RValue result = Real(0.0);
    EXPECT_EQ(JS_CallMethod(self, &result, &method, 2, args), 0);
    EXPECT_EQ(s_seenCount, 2);
    EXPECT_EQ(result.real, 5.5);
    DisposeNow(self);
    DisposeNow(function);
}

TEST(ScriptRefObject, CallabilityByKind) {
    auto* function = new CScriptRef(0, RValueKind::Unset);
    KXObjectBase* plain = NewStruct();
    RValue functionValue = Object(function);
    RValue plainValue = Object(plain);
    RValue real = Real(1.0);
    // This function has no script, callback or compiled entry, yet it counts as callable: the
    // object's kind decides.
    EXPECT_TRUE(JS_IsCallable(&functionValue));
    EXPECT_FALSE(JS_IsCallable(&plainValue));
    EXPECT_FALSE(JS_IsCallable(&real));
    DisposeNow(plain);
    DisposeNow(function);
}
