#pragma once
// A small compiled module for the call-layer tests: scripts written the way
// compiled game code is (frame guard, temporaries, calls by index), bound
// through a module descriptor and the script registry, plus a few test
// built-ins in the built-in table.

#include "core/support/ErrorTestSupport.h"
#include "core/support/ObjectTestSupport.h"

#include "core/code/BuiltinRegistry.h"
#include "core/code/CallStack.h"
#include "core/code/CompiledCalls.h"
#include "core/code/CompiledFrame.h"
#include "core/code/CoreBootstrap.h"
#include "core/code/ScriptRegistry.h"
#include "core/object/Array.h"
#include "core/object/ScriptRef.h"
#include "core/services/GameDataInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace calltest {

using objtest::Real;

// --- Test built-ins -----------------------------------------------------------

struct BuiltinLog {
    int calls = 0;
    std::string currentName; // Builtin_CurrentName() inside the call
    std::string nameAfterInner;
    int argc = -1;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    int argRefCount = -1; // reference count of a string first argument, seen inside
};
inline BuiltinLog g_builtinLog;

inline void SetReal(RValue* result, double value) {
    result->kind = static_cast<uint32_t>(RValueKind::Real);
    result->flags = 0;
    result->real = value;
}

// Sum of every argument read as a real.
inline void SumBuiltin(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    ++g_builtinLog.calls;
    g_builtinLog.currentName = Builtin_CurrentName();
    g_builtinLog.argc = argc;
    g_builtinLog.self = self;
    g_builtinLog.other = other;
    double sum = 0;
    for (int i = 0; i < argc; ++i)
        sum += args[i].real;
    SetReal(result, sum);
}

inline void NothingBuiltin(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    ++g_builtinLog.calls;
    g_builtinLog.currentName = Builtin_CurrentName();
    g_builtinLog.argc = argc;
    if (argc > 0 && args[0].Kind() == RValueKind::String && args[0].str)
        g_builtinLog.argRefCount = args[0].str->RefCount();
}

// The text of its string argument followed by "!".
inline void ExclaimBuiltin(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ++g_builtinLog.calls;
    std::string text =
        argc > 0 && args[0].Kind() == RValueKind::String && args[0].str ? args[0].str->Text() : "?";
    text += "!";
    result->AssignCString(text.c_str());
}

inline void ThrowingBuiltin(RValue* result, CInstance*, CInstance*, int, RValue*) {
    ++g_builtinLog.calls;
    result->AssignCString("partial"); // released by the unwinding call
    Error_Report("built-in failed");
}

inline int BuiltinIndex(const char* name);

// Calls "calls_test_sum" from inside a built-in and notes the name after it.
inline void NestingBuiltin(RValue* result, CInstance* self, CInstance* other, int, RValue*) {
    RValue a = Real(1), b = Real(2);
    RValue* args[2] = {&a, &b};
    Builtin_CallByIndex(reinterpret_cast<KXObjectBase*>(self), reinterpret_cast<KXObjectBase*>(other), result,
                        2, BuiltinIndex("calls_test_sum"), args);
    g_builtinLog.nameAfterInner = Builtin_CurrentName();
}

// The table index of a test built-in, registered on first use.
inline int BuiltinIndex(const char* name) {
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
    };
    static const Entry entries[] = {
        {"calls_test_sum", SumBuiltin},         {"calls_test_nothing", NothingBuiltin},
        {"calls_test_exclaim", ExclaimBuiltin}, {"calls_test_throw", ThrowingBuiltin},
        {"calls_test_nesting", NestingBuiltin}, {"debug_get_callstack", debug_get_callstack},
    };
    for (const Entry& entry : entries) {
        if (std::strcmp(entry.name, name) != 0) continue;
        for (int i = 0; i < Builtin_Count(); ++i)
            if (std::strcmp(Builtin_Get(i)->name, name) == 0 && Builtin_Get(i)->function == entry.routine)
                return i;
        EXPECT_TRUE(Builtin_RegisterRow({name, entry.routine, -1}));
        return Builtin_Count() - 1;
    }
    ADD_FAILURE() << "no test built-in " << name;
    return -1;
}

// --- The compiled module ------------------------------------------------------

// Script indexes (= positions of the module's functions).
enum TestScript {
    kAdd,     // (a, b) -> a + b through calls_test_sum
    kWhoAmI,  // -> self as an object value, other noted
    kThrower, // holds a string temporary, then raises
    kOuter,   // -> middle -> inner; inner returns debug_get_callstack(depth argument)
    kMiddle,
    kInner,
    kPoint,   // constructor
    kPoint3,  // constructor calling Point
    kCatcher, // calls thrower, catches, returns "caught: <message>"
    kRecurse, // recurse(n): n levels deep, then debug_get_callstack() without argument
    kScriptCount
};

inline int ScriptId(TestScript script) {
    return kFunctionNumberScriptBase + script;
}

struct ModuleLog {
    KXObjectBase* whoAmIOther = nullptr;
    int64_t ownerInThrower = 0;
    RefCountedString* thrownTemporary = nullptr;
};
inline ModuleLog g_moduleLog;

inline RValue* qvl_Script_add(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
                              RValue** args) {
    CompiledFrame frame("qvl_Script_add", self, result);
    frame.SetLine(1);
    RValue* pair[2] = {argc > 0 ? args[0] : nullptr, argc > 1 ? args[1] : nullptr};
    return Builtin_CallByIndex(self, other, result, 2, BuiltinIndex("calls_test_sum"), pair);
}

inline RValue* qvl_Script_whoami(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_whoami", self, result);
    g_moduleLog.whoAmIOther = other;
    *result = objtest::Object(self);
    return result;
}

inline RValue* qvl_Script_thrower(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_thrower", self, result);
    CompiledTemporaries<2> temp;
    frame.SetLine(7);
    temp.Get<0>()->AssignCString("held by a temporary");
    g_moduleLog.thrownTemporary = temp.Get<0>()->str;
    g_moduleLog.thrownTemporary->AddRef(); // the test's own hold, to watch the count
    g_moduleLog.ownerInThrower = ArrayOwner;
    Error_Report("thrower failed");
    return result;
}

inline RValue* qvl_Script_inner(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
                                RValue** args) {
    CompiledFrame frame("qvl_Script_inner", self, result);
    frame.SetLine(12); // shown as line 13
    return Builtin_CallByIndex(self, other, result, argc, BuiltinIndex("debug_get_callstack"), args);
}

inline RValue* qvl_Script_middle(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
                                 RValue** args) {
    CompiledFrame frame("qvl_Script_middle", self, result);
    // no line stored: the frame shows the name alone
    RValue method = Real(ScriptId(kInner));
    return Method_Call(self, other, result, argc, &method, args);
}

inline RValue* qvl_Script_outer(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
                                RValue** args) {
    CompiledFrame frame("qvl_Script_outer", self, result);
    frame.SetLine(0);
    RValue method = Real(ScriptId(kMiddle));
    return Method_Call(self, other, result, argc, &method, args);
}

inline RValue* qvl_Script_Point(KXObjectBase* self, KXObjectBase*, RValue* result, int argc, RValue** args) {
    CompiledFrame frame("qvl_Script_Point", self, result);
    KXObjectBase::SetClassNameOnce(self, "Point");
    KXObjectBase* statics = Script_GetStatic(ScriptId(kPoint));
    self->GetPrototype();
    self->SetPrototype(statics);
    if (argc > 0) self->AddRValue("x", args[0], 7);
    return result;
}

inline RValue* qvl_Script_Point3(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
                                 RValue** args) {
    CompiledFrame frame("qvl_Script_Point3", self, result);
    CompiledTemporaries<1> temp;
    KXObjectBase::SetClassNameOnce(self, "Point3");
    KXObjectBase* statics = Script_GetStatic(ScriptId(kPoint3));
    self->SetPrototype(statics);
    RValue parent = Real(ScriptId(kPoint));
    Method_Call(self, other, temp.Get<0>(), argc, &parent, args);
    self->SetPrototype(statics); // the parent set its own; ours is the most derived
    return result;
}

inline RValue* qvl_Script_catcher(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_catcher", self, result);
    CompiledTemporaries<1> temp;
    RValue method = Real(ScriptId(kThrower));
    try {
        Method_Call(self, other, temp.Get<0>(), 0, &method, nullptr);
    } catch (const KXQVLException& e) {
        std::string text = std::string("caught: ") + e.Message();
        result->AssignCString(text.c_str());
    }
    return result;
}

inline RValue* qvl_Script_recurse(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
                                  RValue** args) {
    CompiledFrame frame("qvl_Script_recurse", self, result);
    frame.SetLine(2);
    const double n = argc > 0 ? args[0]->real : 0;
    if (n <= 1)
        return Builtin_CallByIndex(self, other, result, 0, BuiltinIndex("debug_get_callstack"), nullptr);
    RValue next = Real(n - 1);
    RValue* nextArgs[1] = {&next};
    RValue method = Real(ScriptId(kRecurse));
    return Method_Call(self, other, result, 1, &method, nextArgs);
}

// The module: functions, one extra function (= script) per function, the
// call-stack head. Installed as the current module by CallFixture.
struct TestModule {
    TestModule() {
        static const struct {
            const char* name;
            CompiledFunction function;
            bool constructor;
        } table[kScriptCount] = {
            {"qvl_Script_add", qvl_Script_add, false},
            {"qvl_Script_whoami", qvl_Script_whoami, false},
            {"qvl_Script_thrower", qvl_Script_thrower, false},
            {"qvl_Script_outer", qvl_Script_outer, false},
            {"qvl_Script_middle", qvl_Script_middle, false},
            {"qvl_Script_inner", qvl_Script_inner, false},
            {"qvl_Script_Point", qvl_Script_Point, true},
            {"qvl_Script_Point3", qvl_Script_Point3, true},
            {"qvl_Script_catcher", qvl_Script_catcher, false},
            {"qvl_Script_recurse", qvl_Script_recurse, false},
        };
        for (int i = 0; i < kScriptCount; ++i) {
            functions[i] = {table[i].name, table[i].function, nullptr};
            extras[i] = {table[i].name, table[i].constructor ? int(0x80000000u | unsigned(i)) : i, 0};
        }
        descriptor.callStackHead = &head;
        descriptor.functions = functions;
        descriptor.functionCount = kScriptCount;
        descriptor.extraFunctions = extras;
        descriptor.extraFunctionCount = kScriptCount;
    }

    CallStackFrame* head = nullptr;
    CompiledFunctionEntry functions[kScriptCount];
    CompiledExtraFunction extras[kScriptCount];
    CompiledModuleDescriptor descriptor;
};

// Error recorders of ErrorFixture, the test module installed with its
// scripts loaded and bound, objects made by the test disposed afterwards.
class CallFixture : public errtest::ErrorFixture {
protected:
    void SetUp() override {
        ErrorFixture::SetUp();
        g_builtinLog = BuiltinLog{};
        g_moduleLog = ModuleLog{};
        m_savedOwner = ArrayOwner;
        m_savedCurrent = Builtin_Current;
        m_savedCompiledMode = GameData_Info().compiledMode;
        GameData_Info().compiledMode = true;
        CoreBootstrap_SetModule(&m_module.descriptor);
        const uint8_t emptyChunk[4] = {0, 0, 0, 0};
        ASSERT_TRUE(Script_Load(emptyChunk, sizeof emptyChunk, nullptr, 0, 0));
        ASSERT_EQ(Script_Count(), kScriptCount);
        for (int i = 0; i < kScriptCount; ++i)
            ASSERT_TRUE(Script_Get(i)->Compile());
    }

    void TearDown() override {
        Script_Free();
        for (KXObjectBase* object : m_made)
            objtest::DisposeNow(object);
        GameData_Info().compiledMode = m_savedCompiledMode;
        Builtin_Current = m_savedCurrent;
        ArrayOwner = m_savedOwner;
        ErrorFixture::TearDown();
    }

    // A struct disposed at the end of the test.
    KXObjectBase* Struct() { return Track(objtest::NewStruct()); }
    KXObjectBase* Track(KXObjectBase* object) {
        m_made.push_back(object);
        return object;
    }
    CallStackFrame*& Head() { return m_module.head; }

    TestModule m_module;

private:
    std::vector<KXObjectBase*> m_made;
    int64_t m_savedOwner = 0;
    BuiltinFunction* m_savedCurrent = nullptr;
    bool m_savedCompiledMode = true;
};

inline std::string TextOf(const RValue* value) {
    return errtest::TextOf(value);
}

} // namespace calltest
