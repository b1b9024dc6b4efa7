/*
 * Models compiled game scripts as hand-written functions that call the library through name
 * records, and carries them through a module load. The tables of names, functions and scripts feed
 * one descriptor, which SetUp gives to the bootstrap before the load steps; the scripts call
 * built-ins by the ids in the name records, so they can run only between SetUp and TearDown. An
 * error raised in a script travels as a C++ exception, either to the catching script, which
 * records what it saw in g_catch, or to ErrorOf in the test. These tables and records are globals
 * shared by the tests of a program, so the fixture saves, resets and restores state around each
 * one.
 */
#pragma once
// The object library's test fixture: a small compiled module loaded the way
// the game loader loads one, the library installed, the support built-ins
// registered and the standard objects built; helpers to call built-ins by
// name and to read values.

#include "core/code/BuiltinRegistry.h"
#include "core/code/CallStack.h"
#include "core/code/CompiledCalls.h"
#include "core/code/CompiledFrame.h"
#include "core/code/CoreBootstrap.h"
#include "core/code/ScriptRegistry.h"
#include "core/code/VariableRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"
#include "core/object/ArrayOwner.h"
#include "core/services/GameDataInfo.h"
#include "core/services/Instance.h"
#include "core/value/RefCountedString.h"
#include "script/object/Conversions.h"
#include "script/object/Exceptions.h"
#include "script/object/FunctionObject.h"
#include "script/object/ObjectLibrary.h"
#include "script/object/ObjectModel.h"
#include "script/object/StandardObjects.h"
#include "script/object/SupportBuiltins.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace scripttest {

// --- Values -------------------------------------------------------------------

inline RValue Real(double v) {
    RValue value;
    value.kind = static_cast<uint32_t>(RValueKind::Real);
    value.flags = 0;
    value.real = v;
    return value;
}

inline RValue Kind(RValueKind kind) {
    RValue value;
    // The payload is zeroed first, so a value made from a kind alone carries no leftover bits into
    // a later Free or CopyFrom.
    value.i64 = 0;
    value.flags = 0;
    value.kind = static_cast<uint32_t>(kind);
    return value;
}

inline RValue ObjectValue(KXObjectBase* object) {
    // Only the pointer is stored; nothing here keeps the object alive for the collector.
    RValue value = Kind(RValueKind::Object);
    value.obj = object;
    return value;
}

inline std::string Text(const RValue& value) {
    // Another kind yields its number instead of failing, so a mismatch shows up in the test's
    // output; a string value without text reads as "".
    if (value.Kind() != RValueKind::String)
        return "<kind " + std::to_string(static_cast<int>(value.Kind())) + ">";
    return value.str && value.str->Text() ? value.str->Text() : "";
}

// An own or inherited member as text ("<kind n>" when not a string).
inline std::string MemberText(KXObjectBase* object, const char* name) {
    RValue raw;
    JS_GetProperty(object, &raw, name);
    return Text(raw);
}

// The message of the runtime error the call raised, "<no error>" without one.
inline std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const KXQVLException& e) {
        // Only runtime errors are turned into text; an exception of another type passes through to
        // the test.
        return e.Message();
    }
    return "<no error>";
}

// --- The compiled module ------------------------------------------------------------

enum FunctionSlot : int { F_NEW, F_THROW, F_FOR_IN, F_FOR_IN_NEXT, F_FOR_IN_DELETE, F_COUNT };
// Indexed by FunctionSlot, so the rows must keep the enum's order. The id of -1 stands until the
// load resolves the name, and CallByName reads it afresh on each call.
inline CompiledNameRecord g_functionNames[F_COUNT] = {{"@@new@@", -1},
                                                      {"@@throw@@", -1},
                                                      {"@@ForInIterator@@", -1},
                                                      {"@@ForInIteratorGetNext@@", -1},
                                                      {"@@ForInIteratorDelete@@", -1}};

inline CallStackFrame* g_callStackHead = nullptr;

// Passes self as other too. The argument pointers are borrowed for the length of the call, and an
// empty list is passed as null with a count of 0.
inline RValue* CallByName(FunctionSlot slot, KXObjectBase* self, RValue* result, std::vector<RValue*> args) {
    return Builtin_CallByIndex(self, self, result, static_cast<int>(args.size()), g_functionNames[slot].id,
                               args.empty() ? nullptr : args.data());
}

// function scr_type_error() { new undefined_thing(); }  -- "@@new@@" with nothing
inline RValue* qvl_Script_scr_type_error(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    // The frame is a local, so it is unwound even when the call below throws; scr_catch relies on
    // this when it checks the head of the call stack.
    CompiledFrame frame("qvl_Script_scr_type_error", self, result);
    frame.SetLine(7);
    RValue temp = Kind(RValueKind::Undefined);
    CallByName(F_NEW, self, &temp, {});
    temp.Free();
    return result;
}

// function scr_throw(value) { throw value; }
inline RValue* qvl_Script_scr_throw(KXObjectBase* self, KXObjectBase*, RValue* result, int argc,
                                    RValue** args) {
    CompiledFrame frame("qvl_Script_scr_throw", self, result);
    frame.SetLine(3);
    // Thrown when the script is called without arguments, since args[0] must not be read then.
    RValue undefined = Kind(RValueKind::Undefined);
    RValue temp = Kind(RValueKind::Undefined);
    CallByName(F_THROW, self, &temp, {argc > 0 ? args[0] : &undefined});
    temp.Free();
    return result;
}

// function scr_forin_throw(s) { for (var k in s) { throw k; } }
inline RValue* qvl_Script_scr_forin_throw(KXObjectBase* self, KXObjectBase*, RValue* result, int argc,
                                          RValue** args) {
    CompiledFrame frame("qvl_Script_scr_forin_throw", self, result);
    frame.SetLine(1);
    RValue undefined = Kind(RValueKind::Undefined);
    RValue iterator = Kind(RValueKind::Undefined);
    CallByName(F_FOR_IN, self, &iterator, {argc > 0 ? args[0] : &undefined});
    RValue key = Kind(RValueKind::Undefined);
    // A throw in the loop body skips the delete call at the end, so the iterator and key are freed
    // by this destructor. It is declared after both values and therefore runs while they still
    // exist.
    struct Release {
        RValue& a;
        RValue& b;
        ~Release() {
            a.Free();
            b.Free();
        }
    } release{iterator, key};
    for (;;) {
        CallByName(F_FOR_IN_NEXT, self, &key, {&iterator});
        // A key that is not a string marks the end of the iteration; with nothing to iterate, the
        // first call already ends the loop.
        if (key.Kind() != RValueKind::String) break;
        frame.SetLine(2);
        RValue ignored = Kind(RValueKind::Undefined);
        CallByName(F_THROW, self, &ignored, {&key});
    }
    // Reached only when the loop ends without an exception. The local undefined serves here as a
    // throwaway result slot.
    CallByName(F_FOR_IN_DELETE, self, &undefined, {&iterator});
    return result;
}

// The caught exception of scr_catch, the thrown value the library still held
// and whether the frame and the array owner were intact in the catch block.
struct CatchRecord {
    RValue caught = Kind(RValueKind::Undefined);
    RValue thrown = Kind(RValueKind::Undefined);
    bool intact = false;
};
// Filled by scr_catch and read by the test afterwards; TearDown releases it, so nothing caught in
// one test is seen by the next.
inline CatchRecord g_catch;

// function scr_catch(target) { try { target(args...); } catch (e) { global.caught = e; } }
inline RValue* qvl_Script_scr_catch(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
                                    RValue** args) {
    CompiledFrame frame("qvl_Script_scr_catch", self, result);
    frame.SetLine(1);
    RValue temp = Kind(RValueKind::Undefined);
    try {
        frame.SetLine(2);
        // The first argument is the function to call and the rest are shifted down to it: with
        // argc 3 the target gets 2 arguments starting at args[1], with argc 1 it gets none and a
        // null list. The caller must pass at least the target.
        Method_Call(self, other, &temp, argc - 1, args[0], argc > 1 ? args + 1 : nullptr);
    } catch (const KXQVLException& e) {
        frame.SetLine(4);
        // The old values are released before being replaced, so scr_catch can run more than once
        // in a test.
        g_catch.caught.Free();
        g_catch.caught = Kind(RValueKind::Undefined);
        g_catch.caught.CopyFrom(&e.value);
        g_catch.thrown.Free();
        g_catch.thrown = Kind(RValueKind::Undefined);
        g_catch.thrown.CopyFrom(&JS_ExceptionValue);
        // Both can change while the target runs and must be back by the time the handler starts:
        // the stack head must point to this function's own frame, not one of the target's, and the
        // array owner must be the address of this self.
        g_catch.intact = *CallStack_HeadAddress() == &frame.Frame() &&
                         ArrayOwner == static_cast<int64_t>(reinterpret_cast<intptr_t>(self));
    }
    temp.Free();
    return result;
}

// function Point(x) constructor { self.x = x; self.seen_self = self; }
inline KXObjectBase* g_pointSelf = nullptr;
inline RValue* qvl_Script_Point(KXObjectBase* self, KXObjectBase*, RValue* result, int argc, RValue** args) {
    CompiledFrame frame("qvl_Script_Point", self, result);
    // The new object is recorded here rather than in a member, so a test can compare its address
    // with the object that the construction returned.
    g_pointSelf = self;
    if (argc > 0) self->AddRValue("x", args[0], 7);
    return result;
}

enum CodeIndex : int { C_TYPE_ERROR, C_THROW, C_CATCH, C_POINT, C_FORIN_THROW, C_COUNT };
// Indexed by CodeIndex. The fixed size means that an enum entry added without a row here leaves a
// null function at the end.
inline CompiledFunctionEntry g_functions[C_COUNT] = {
    {"qvl_Script_scr_type_error", qvl_Script_scr_type_error, nullptr},
    {"qvl_Script_scr_throw", qvl_Script_scr_throw, nullptr},
    {"qvl_Script_scr_catch", qvl_Script_scr_catch, nullptr},
    {"qvl_Script_Point", qvl_Script_Point, nullptr},
    {"qvl_Script_scr_forin_throw", qvl_Script_scr_forin_throw, nullptr},
};
// The second field is an index into g_functions; for Point it is 3 combined with the bit that
// marks a script as a constructor.
inline CompiledExtraFunction g_scripts[] = {
    {"qvl_Script_scr_type_error", C_TYPE_ERROR, 0},
    {"qvl_Script_scr_throw", C_THROW, 0},
    {"qvl_Script_scr_catch", C_CATCH, 0},
    {"qvl_Script_Point", static_cast<int>(kScriptConstructorBit | C_POINT), 0},
    {"qvl_Script_scr_forin_throw", C_FORIN_THROW, 0},
};

// The descriptor points at the global tables and does not copy them, so the ids reset in TearDown
// are the ones the module refers to.
inline CompiledModuleDescriptor MakeModule() {
    CompiledModuleDescriptor d;
    d.callStackHead = &g_callStackHead;
    d.functions = g_functions;
    d.functionCount = C_COUNT;
    d.functionNames = g_functionNames;
    d.functionNameCount = F_COUNT;
    d.extraFunctions = g_scripts;
    d.extraFunctionCount = static_cast<int>(sizeof g_scripts / sizeof g_scripts[0]);
    return d;
}
inline CompiledModuleDescriptor g_module = MakeModule();

// --- Fixture -------------------------------------------------------------------------

class ObjectLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ObjectLibrary_Install();
        m_savedInstanceCount = Instance_VariableCount();
        m_savedInfo = GameData_Info();
        m_savedOwner = ArrayOwner;
        m_savedSuppressed = Error_Suppressed;
        // With suppression on, errors would be marked as pending rather than thrown, and ErrorOf
        // and scr_catch would have nothing to catch.
        Error_Suppressed = false;
        JS_ResetPrototypes();
        JS_ResetExceptionState();
        // The built-ins have to exist before the load, because the names in g_functionNames can
        // only be resolved to registered functions.
        JS_RegisterSupportFunctions();

        GameData_Info().compiledMode = true;
        GameData_Info().hasCodeEntries = false;
        GameData_Info().globalInitCode = nullptr;
        GameData_Info().globalInitCount = 0;
        CoreBootstrap_SetVariableCounts(0, 0);
        CoreBootstrap_SetModule(&g_module);
        // A failed assertion leaves SetUp at once; the test body is then skipped, but TearDown
        // still runs and has to cope with a partial load.
        ASSERT_TRUE(CoreBootstrap_BeginLoad());
        Script_Init();
        // The same four zero bytes serve as both chunks; the scripts under test come from the
        // module's tables.
        const uint8_t chunk[4] = {0, 0, 0, 0};
        ASSERT_TRUE(Script_Load(chunk, sizeof chunk, chunk, sizeof chunk, 0));
        CoreBootstrap_Link();
        ASSERT_TRUE(Script_Prepare());
        CoreBootstrap_EndLoad();
        JS_InitPrototypes();
        // Set after the load steps to a fixed value, so a test can tell whether a call put the
        // owner back.
        ArrayOwner = 0x5eed;
    }

    void TearDown() override {
        // The values are freed while the runtime is still up, ahead of the script and bootstrap
        // shutdown below.
        for (RValue& v : m_values)
            v.Free();
        m_values.clear();
        g_catch.caught.Free();
        g_catch.thrown.Free();
        // Starts the next test with undefined values, so the first Free in scr_catch has nothing
        // old to release.
        g_catch = CatchRecord();
        JS_ResetExceptionState();
        JS_UnhandledExceptionHandler.Free();
        RValue_MakeUndefined(&JS_UnhandledExceptionHandler);
        Script_Free();
        CoreBootstrap_Shutdown();
        CoreBootstrap_SetModule(nullptr);
        CoreBootstrap_SetVariableCounts(0, m_savedInstanceCount);
        GameData_Info() = m_savedInfo;
        // Puts the names back to unresolved, so ids from this load are not carried into the next
        // one.
        for (CompiledNameRecord& record : g_functionNames)
            record.id = -1;
        g_callStackHead = nullptr;
        ArrayOwner = m_savedOwner;
        Error_Suppressed = m_savedSuppressed;
        JS_ResetPrototypes();
        ObjectLibrary_Uninstall();
    }

    KXObjectBase* Global() { return GC_GlobalObject(); }

    // A value released at the end of the test.
    RValue* Value(RValue initial = Kind(RValueKind::Undefined)) {
        m_values.push_back(initial);
        return &m_values.back();
    }

    // Calls a registered built-in by name with self and other the global
    // object; the result lives until the end of the test.
    RValue* Call(const char* name, std::vector<RValue> args = {}, KXObjectBase* self = nullptr) {
        int index = -1;
        // EXPECT is used because ASSERT cannot return from a function that yields a value.
        EXPECT_TRUE(Code_Function_Find(name, &index)) << name;
        RValue* result = Value();
        std::vector<RValue*> pointers;
        // The pointers refer to this function's own copy of the list, which is not resized
        // afterwards, so they hold for the whole call.
        for (RValue& a : args)
            pointers.push_back(&a);
        KXObjectBase* target = self ? self : Global();
        Builtin_CallByIndex(target, target, result, static_cast<int>(pointers.size()), index,
                            pointers.empty() ? nullptr : pointers.data());
        return result;
    }

    // A new plain object (Object.prototype, default hooks).
    KXObjectBase* NewObject() {
        RValue* v = Value();
        return JS_NewPlainObject(v);
    }

    // The runtime error a call raises, with the thrown value's text (for
    // script exceptions) kept for inspection.
    std::string ThrownName() { return MemberText(JS_ExceptionValue.obj, "name"); }
    // The thrown value must be an object, as after scr_type_error; a plain string thrown by
    // scr_throw has no members to read.
    std::string ThrownMessage() { return MemberText(JS_ExceptionValue.obj, "message"); }

    // A deque keeps its elements in place when push_back grows it, so pointers from Value and Call
    // stay valid until TearDown; a vector would move them.
    std::deque<RValue> m_values;

private:
    int m_savedInstanceCount = 0;
    GameDataInfo m_savedInfo;
    int64_t m_savedOwner = 0;
    bool m_savedSuppressed = false;
};

} // namespace scripttest
