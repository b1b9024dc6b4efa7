#pragma once
// Fixture of the global-variable and locals tests: a loaded game of three
// globals and four instance variables (the global object made by the loader,
// which also starts the locals chain), a built-in that records its calls, and
// helpers to build locals objects and accessor pairs.

#include "core/support/ObjectTestSupport.h"

#include "core/code/BuiltinFunction.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CoreBootstrap.h"
#include "core/code/GlobalVariables.h"
#include "core/code/Locals.h"
#include "core/code/VariableRegistry.h"
#include "core/code/VariableSlot.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"
#include "core/object/ScriptRef.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/Instance.h"
#include "core/services/ObjectLibrary.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace globalstest {

constexpr const char* kProbeBuiltin = "globals_probe_builtin";

// What the probe built-in saw last.
struct ProbeRecord {
    int calls = 0;
    CInstance* self = nullptr;
    int argc = -1;
};
inline ProbeRecord g_probe;

inline void ProbeBuiltin(RValue* result, CInstance* self, CInstance*, int argc, RValue*) {
    ++g_probe.calls;
    g_probe.self = self;
    g_probe.argc = argc;
    result->kind = static_cast<uint32_t>(RValueKind::Real);
    result->flags = 0;
    result->real = 42.0;
}

// What accessor callbacks saw last.
struct AccessorRecord {
    int getterCalls = 0;
    int setterCalls = 0;
    KXObjectBase* self = nullptr;
    double stored = 0.0;
};
inline AccessorRecord g_accessor;

inline void AccessorGetter(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    ++g_accessor.getterCalls;
    g_accessor.self = self;
    result->kind = static_cast<uint32_t>(RValueKind::Real);
    result->flags = 0;
    result->real = g_accessor.stored;
}

inline void AccessorSetter(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    ++g_accessor.setterCalls;
    g_accessor.self = self;
    if (argc == 1 && args && args[0].Kind() == RValueKind::Real) g_accessor.stored = args[0].real;
}

inline RValue Unset() {
    RValue v;
    RValue_InitUnset(&v);
    return v;
}

class GlobalsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedInstanceCount = Instance_VariableCount();
        m_savedSuppressed = Error_Suppressed;
        Error_Suppressed = false;
        Variable_BuiltIn_Init();
        CoreBootstrap_SetVariableCounts(0, 0);
        module.globalVariableCount = 3;
        module.instanceVariableCount = 4;
        module.variableNames = names;
        module.variableNameCount = 4;
        CoreBootstrap_SetModule(&module);
        ASSERT_TRUE(CoreBootstrap_BeginLoad());
        CoreBootstrap_EndLoad();
        int number = -1;
        if (!Code_Function_Find(kProbeBuiltin, &number))
            Builtin_RegisterRow({kProbeBuiltin, ProbeBuiltin, 0});
        g_probe = ProbeRecord();
        g_accessor = AccessorRecord();
        ArrayIndexErrorRecord = {0, 0, 0, 0, -1};
    }
    void TearDown() override {
        for (RValue* v : m_values)
            v->Free();
        if (GC_GlobalObject()) CoreBootstrap_Shutdown();
        CoreBootstrap_SetModule(nullptr);
        CoreBootstrap_SetVariableCounts(0, m_savedInstanceCount);
        Variable_BuiltIn_Free();
        Error_Suppressed = m_savedSuppressed;
    }

    KXObjectBase* Global() { return GC_GlobalObject(); }

    // A value released at the end of the test.
    RValue* Out() {
        m_storage.push_back(std::make_unique<RValue>(Unset()));
        m_values.push_back(m_storage.back().get());
        return m_values.back();
    }

    // A locals object linked in as the new innermost one.
    KXObjectBase* PushLocals(int slots) {
        KXObjectBase* locals = VM_CreateLocals(slots);
        EXPECT_NE(locals, nullptr);
        locals->secondLink = Locals_Head;
        Locals_Head = locals;
        return locals;
    }

    // Stores a value straight into an object's slot with the given flags.
    static void Put(KXObjectBase* holder, int id, RValue value, uint32_t flags) {
        RValue* slot = holder->FindOrAllocSlot(id);
        ASSERT_NE(slot, nullptr);
        slot->Assign(&value);
        slot->flags = flags;
    }
    static RValue* SlotOf(KXObjectBase* holder, int id) { return holder->FindSlot(id); }

    // An accessor pair whose getter and setter are the recording callbacks.
    static KXObjectBase* NewAccessorPair() {
        KXObjectBase* pair = KXObjectBase_Alloc(2, RValueKind::Unset, kObjectKindAccessorPair, false);
        CScriptRef* getter = JS_NewBuiltinFunction(AccessorGetter, 0, false);
        CScriptRef* setter = JS_NewBuiltinFunction(AccessorSetter, 1, false);
        RValue g = objtest::Object(getter);
        g.kind = static_cast<uint32_t>(RValueKind::Accessor);
        RValue s = objtest::Object(setter);
        s.kind = static_cast<uint32_t>(RValueKind::Accessor);
        *pair->GetOrAllocSlot(0) = g;
        *pair->GetOrAllocSlot(1) = s;
        return pair;
    }

    // Globals 100000 to 100002; "hp" is an instance variable only.
    CompiledNameRecord names[4] = {{"score", 100000}, {"lives", 100001}, {"title", 100002}, {"hp", 100003}};
    CompiledModuleDescriptor module;

private:
    std::vector<std::unique_ptr<RValue>> m_storage;
    std::vector<RValue*> m_values;
    int m_savedInstanceCount = 0;
    bool m_savedSuppressed = false;
};

} // namespace globalstest
