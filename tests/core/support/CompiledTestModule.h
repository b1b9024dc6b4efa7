#pragma once
// A small compiled game module written by hand the way the code generator
// writes one: every function keeps a CompiledFrame and its temporaries,
// stores the line before each statement, calls built-ins by the registry
// index the link step wrote into the function-name table, calls scripts
// through Method_Call and Script_Perform, and reaches variables by id through
// the slot references and the variable-access target forms. The module is
// described by one CompiledModuleDescriptor and linked with the runtime's link step (CoreBootstrap_Link).

#include "core/code/BuiltinRegistry.h"
#include "core/code/CallStack.h"
#include "core/code/CompiledCalls.h"
#include "core/code/CompiledFrame.h"
#include "core/code/CoreBootstrap.h"
#include "core/code/GlobalVariables.h"
#include "core/code/ScriptRegistry.h"
#include "core/code/VariableAccess.h"
#include "core/code/VariableSlot.h"
#include "core/code/WithStatement.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"
#include "core/object/KXObjectBase.h"
#include "core/services/Instance.h"
#include "core/value/HeldValue.h"
#include "core/value/RValue.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace testmodule {

// --- Variable-name table: id = 100000 + position; the first two are globals.
enum VariableId : int {
    kTotal = 100000, // global
    kCaught,         // global: the last exception scr_catcher caught
    kHp,
    kSpeed,
    kCount, // static of Player
    kLabel,
    kBound,
    kUnbound,
    kMessage, // member of the exception struct
};
constexpr int kGlobalVariableCount = 2;
constexpr int kInstanceVariableCount = 9;

inline CompiledNameRecord g_variableNames[] = {
    {"total", kTotal}, {"caught", kCaught}, {"hp", kHp},           {"speed", kSpeed},     {"count", kCount},
    {"label", kLabel}, {"bound", kBound},   {"unbound", kUnbound}, {"message", kMessage},
};

// --- Function-name table: the names the code calls; ids filled by Module_Link.
enum FunctionSlot : int {
    F_MODULE_ADD,
    F_MODULE_FAIL,
    F_MODULE_RECORD,
    F_DEBUG_GET_CALLSTACK,
    F_SCR_ADD,
    F_SCR_ADD_FULL, // the same script by its full name
    F_PLAYER,
    F_THROWER,
    F_STACK_MID,
    F_STACK_INNER,
    F_UNKNOWN, // names nothing: stays -1
    F_COUNT,
};
inline CompiledNameRecord g_functionNames[F_COUNT] = {
    {"module_add", -1},    {"module_fail", -1},        {"module_record", -1},    {"debug_get_callstack", -1},
    {"scr_add", -1},       {"qvl_Script_scr_add", -1}, {"Player", -1},           {"scr_thrower", -1},
    {"scr_stack_mid", -1}, {"scr_stack_inner", -1},    {"no_such_function", -1},
};

inline CallStackFrame* g_callStackHead = nullptr;

// --- Prelude the generator emits once per module.

inline RValue g_undefinedArgument = {{0.0}, 0, static_cast<uint32_t>(RValueKind::Undefined)};

// Argument n, undefined when the caller passed fewer.
inline RValue* Arg(int argc, RValue** args, int n) {
    return n < argc && args && args[n] ? args[n] : &g_undefinedArgument;
}

inline void SetReal(RValue* value, double d) {
    value->Free();
    value->flags = 0;
    value->kind = static_cast<uint32_t>(RValueKind::Real);
    value->real = d;
}

// holder is the container of what a generic copy stores while in scope.
class BarrierOwner {
public:
    explicit BarrierOwner(KXObjectBase* holder) {
        GC_PushRoot(holder);
        m_pushed = holder && GC_IsEnabled() && GC_RootStackTop() == holder;
    }
    ~BarrierOwner() {
        if (m_pushed) GC_PopRoots(1);
    }
    BarrierOwner(const BarrierOwner&) = delete;
    BarrierOwner& operator=(const BarrierOwner&) = delete;

private:
    bool m_pushed = false;
};

// self.<id> = value, straight into self's slot.
inline void SelfWrite(KXObjectBase* self, int id, const RValue* value) {
    BarrierOwner owner(self);
    self->GetSlotRefForWrite(id)->Assign(value);
}
// global.<id> = value.
inline void GlobalWrite(int id, const RValue* value) {
    HeldValue copy;
    copy.value.CopyFrom(value);
    Variable_SetGlobal(id, kVariableNoIndex, &copy.value);
}
// to = global.<id>, and to = self.<id>, read as compiled code reads them.
inline void AssignGlobal(RValue* to, int id) {
    HeldValue read;
    Variable_GetGlobal(id, kVariableNoIndex, &read.value, false, false);
    to->Assign(&read.value);
}
inline void AssignSelf(RValue* to, KXObjectBase* self, int id) {
    HeldValue read;
    Variable_GetValueFromObject(self, id, kVariableNoIndex, &read.value, false, false);
    to->Assign(&read.value);
}
inline void AddSelf(RValue* to, KXObjectBase* self, int id) {
    HeldValue read;
    Variable_GetValueFromObject(self, id, kVariableNoIndex, &read.value, false, false);
    to->AddAssign(&read.value);
}

// --- The compiled functions (code entry i is g_functions[i]).

// function scr_add(a, b) { var sum = module_add(a, b); global.total += sum; return sum; }
inline RValue* qvl_Script_scr_add(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
                                  RValue** args) {
    CompiledFrame frame("qvl_Script_scr_add", self, result);
    CompiledTemporaries<2> temp;
    RValue* sum = temp.Get<0>();
    frame.SetLine(1);
    RValue* callArgs[2] = {Arg(argc, args, 0), Arg(argc, args, 1)};
    Builtin_CallByIndex(self, other, sum, 2, g_functionNames[F_MODULE_ADD].id, callArgs);
    frame.SetLine(2);
    RValue* total = temp.Get<1>();
    AssignGlobal(total, kTotal);
    total->AddAssign(sum);
    GlobalWrite(kTotal, total);
    frame.SetLine(3);
    result->Assign(sum);
    return result;
}

// function Player(hp) constructor { static count = 0; count += 1; hp = _hp; label = "player"; }
inline RValue* qvl_Script_Player(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
                                 RValue** args) {
    (void)other;
    CompiledFrame frame("qvl_Script_Player", self, result);
    CompiledTemporaries<2> temp;
    KXObjectBase::SetClassNameOnce(self, "qvl_Script_Player");
    KXObjectBase* statics = Script_GetStatic(g_functionNames[F_PLAYER].id);
    self->GetPrototype();
    self->SetPrototype(statics);
    frame.SetLine(1);
    RValue* count = statics->GetSlotRefForWrite(kCount);
    if (count->Kind() == RValueKind::Unset) SetReal(count, 0);
    frame.SetLine(2);
    count->AddAssignReal(1);
    frame.SetLine(3);
    Variable_SetValueOnObject(self, kHp, kVariableNoIndex, Arg(argc, args, 0));
    frame.SetLine(4);
    temp.Get<0>()->AssignCString("player");
    Variable_SetValueOnObject(self, kLabel, kVariableNoIndex, temp.Get<0>());
    return result;
}

// function get_hp() { return self.hp; }
inline RValue* qvl_Script_get_hp(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_get_hp", self, result);
    CompiledTemporaries<1> temp;
    frame.SetLine(1);
    Variable_GetValueFromObject(self, kHp, kVariableNoIndex, temp.Get<0>(), false, false);
    result->Assign(temp.Get<0>());
    return result;
}

// function scr_methods(target) {
//     var bound = method(target, get_hp); var unbound = get_hp;
//     return { bound: bound(), unbound: unbound() };
// }
inline RValue* qvl_Script_scr_methods(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
                                      RValue** args) {
    CompiledFrame frame("qvl_Script_scr_methods", self, result);
    CompiledTemporaries<5> temp;
    RValue* target = Arg(argc, args, 0);
    frame.SetLine(1);
    Method_Create(temp.Get<0>(), qvl_Script_get_hp,
                  target->Kind() == RValueKind::Object ? target->obj : nullptr);
    frame.SetLine(2);
    Method_Create(temp.Get<1>(), qvl_Script_get_hp, nullptr);
    frame.SetLine(3);
    Method_Call(self, other, temp.Get<2>(), 0, temp.Get<0>(), nullptr);
    Method_Call(self, other, temp.Get<3>(), 0, temp.Get<1>(), nullptr);
    RValue_SetNewStruct(temp.Get<4>());
    Variable_SetValueOnObject(temp.Get<4>()->obj, kBound, kVariableNoIndex, temp.Get<2>());
    Variable_SetValueOnObject(temp.Get<4>()->obj, kUnbound, kVariableNoIndex, temp.Get<3>());
    result->Assign(temp.Get<4>());
    return result;
}

// function scr_with(target) {
//     with (target) { module_record(self, other); hp += 1; }
//     module_record(self, other, "after");
//     return <number With_Begin gave>;
// }
inline RValue* qvl_Script_scr_with(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
                                   RValue** args) {
    CompiledFrame frame("qvl_Script_scr_with", self, result);
    CompiledTemporaries<3> temp;
    frame.SetLine(1);
    WithState with;
    const int count = With_Begin(&with, &self, &other, Arg(argc, args, 0));
    if (count > 0) {
        do {
            frame.SetLine(2);
            Builtin_CallByIndex(self, other, temp.Get<0>(), 0, g_functionNames[F_MODULE_RECORD].id, nullptr);
            frame.SetLine(3);
            AssignSelf(temp.Get<1>(), self, kHp);
            temp.Get<1>()->AddAssignReal(1);
            SelfWrite(self, kHp, temp.Get<1>());
        } while (With_Next(&with, &self, &other));
    }
    With_End(&with, &self, &other);
    frame.SetLine(5);
    temp.Get<2>()->AssignCString("after");
    RValue* recordArgs[1] = {temp.Get<2>()};
    Builtin_CallByIndex(self, other, temp.Get<0>(), 1, g_functionNames[F_MODULE_RECORD].id, recordArgs);
    frame.SetLine(6);
    SetReal(result, count);
    return result;
}

// function scr_thrower() { var held = "held while failing"; module_fail(held); global.total = -1; }
inline RValue* qvl_Script_scr_thrower(KXObjectBase* self, KXObjectBase* other, RValue* result, int,
                                      RValue**) {
    CompiledFrame frame("qvl_Script_scr_thrower", self, result);
    CompiledTemporaries<2> temp;
    frame.SetLine(2);
    temp.Get<0>()->AssignCString("held while failing");
    frame.SetLine(3);
    RValue* failArgs[1] = {temp.Get<0>()};
    Builtin_CallByIndex(self, other, temp.Get<1>(), 1, g_functionNames[F_MODULE_FAIL].id, failArgs);
    frame.SetLine(4);
    SetReal(temp.Get<1>(), -1);
    GlobalWrite(kTotal, temp.Get<1>());
    return result;
}

// function scr_catcher() {
//     try { scr_thrower(); } catch (e) { global.caught = e; return <frame and owner intact>; }
//     return -1;
// }
inline RValue* qvl_Script_scr_catcher(KXObjectBase* self, KXObjectBase* other, RValue* result, int,
                                      RValue**) {
    CompiledFrame frame("qvl_Script_scr_catcher", self, result);
    CompiledTemporaries<2> temp;
    BuiltinFunction* const builtinAtEntry = Builtin_Current;
    frame.SetLine(1);
    SetReal(temp.Get<0>(), g_functionNames[F_THROWER].id);
    try {
        frame.SetLine(2);
        Method_Call(self, other, temp.Get<1>(), 0, temp.Get<0>(), nullptr);
        frame.SetLine(3);
        SetReal(result, -1);
    } catch (const KXQVLException& e) {
        frame.SetLine(5);
        GlobalWrite(kCaught, &e.value);
        const bool intact = *CallStack_HeadAddress() == &frame.Frame() &&
                            ArrayOwner == static_cast<int64_t>(reinterpret_cast<intptr_t>(self)) &&
                            Builtin_Current == builtinAtEntry;
        SetReal(result, intact ? 1 : 0);
    }
    return result;
}

// function scr_stack_outer(depth) { return scr_stack_mid(depth); }   (called by number)
inline RValue* qvl_Script_scr_stack_outer(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
                                          RValue** args) {
    CompiledFrame frame("qvl_Script_scr_stack_outer", self, result);
    CompiledTemporaries<1> temp;
    frame.SetLine(0);
    ScriptArguments list{Arg(argc, args, 0), argc > 0 ? 1 : 0};
    Script_Perform(g_functionNames[F_STACK_MID].id, self, other, list.count, temp.Get<0>(), &list);
    result->Assign(temp.Get<0>());
    return result;
}

// function scr_stack_mid(depth) { return scr_stack_inner(depth); }
inline RValue* qvl_Script_scr_stack_mid(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
                                        RValue** args) {
    CompiledFrame frame("qvl_Script_scr_stack_mid", self, result);
    CompiledTemporaries<2> temp;
    frame.SetLine(4);
    SetReal(temp.Get<0>(), g_functionNames[F_STACK_INNER].id);
    RValue* callArgs[1] = {Arg(argc, args, 0)};
    Method_Call(self, other, temp.Get<1>(), argc > 0 ? 1 : 0, temp.Get<0>(), callArgs);
    result->Assign(temp.Get<1>());
    return result;
}

// function scr_stack_inner(depth) { return debug_get_callstack(depth); }
inline RValue* qvl_Script_scr_stack_inner(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
                                          RValue** args) {
    CompiledFrame frame("qvl_Script_scr_stack_inner", self, result);
    CompiledTemporaries<1> temp;
    frame.SetLine(11);
    RValue* depth = Arg(argc, args, 0);
    RValue* stackArgs[1] = {depth};
    const bool given = depth->Kind() != RValueKind::Undefined;
    Builtin_CallByIndex(self, other, temp.Get<0>(), given ? 1 : 0, g_functionNames[F_DEBUG_GET_CALLSTACK].id,
                        given ? stackArgs : nullptr);
    result->Assign(temp.Get<0>());
    return result;
}

// function scr_vars(target) {     (an event of an instance; other is an instance too)
//     var n = 3; speed = n * 2; var h = other.hp; target.speed = h;
//     var s = target.hp; global.total = global.total + s + speed; return global.total;
// }
inline RValue* qvl_Script_scr_vars(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
                                   RValue** args) {
    CompiledFrame frame("qvl_Script_scr_vars", self, result);
    CompiledTemporaries<5> temp;
    const int target = static_cast<int>(Arg(argc, args, 0)->real);
    RValue* n = temp.Get<0>();
    frame.SetLine(1);
    SetReal(n, 3);
    frame.SetLine(2);
    RValue* product = temp.Get<1>();
    product->Assign(n);
    RValue two = {{2.0}, 0, static_cast<uint32_t>(RValueKind::Real)};
    product->MulAssign(&two);
    SelfWrite(self, kSpeed, product);
    frame.SetLine(3);
    RValue* h = temp.Get<2>();
    Variable_GetValueFromObject(other, kHp, kVariableNoIndex, h, false, false);
    frame.SetLine(4);
    {
        BarrierOwner owner(Variable_FindTargetInstance(target));
        Variable_SetValueOnId(target, kSpeed, kVariableNoIndex, h);
    }
    frame.SetLine(5);
    RValue* s = temp.Get<3>();
    Variable_GetValueFromTargetIdChecked(target, kHp, kVariableNoIndex, s);
    frame.SetLine(6);
    RValue* total = temp.Get<4>();
    AssignGlobal(total, kTotal);
    total->AddAssign(s);
    AddSelf(total, self, kSpeed);
    GlobalWrite(kTotal, total);
    AssignGlobal(result, kTotal);
    return result;
}

// function scr_read(target, [index]) { return target.hp[index]; }
inline RValue* qvl_Script_scr_read(KXObjectBase* self, KXObjectBase*, RValue* result, int argc,
                                   RValue** args) {
    CompiledFrame frame("qvl_Script_scr_read", self, result);
    CompiledTemporaries<1> temp;
    frame.SetLine(1);
    const int target = static_cast<int>(Arg(argc, args, 0)->real);
    const int index = argc > 1 ? static_cast<int>(Arg(argc, args, 1)->real) : kVariableNoIndex;
    Variable_GetValueFromTargetIdChecked(target, kHp, index, temp.Get<0>());
    result->Assign(temp.Get<0>());
    return result;
}

// function scr_call_unknown() { return no_such_function(); }   (left unresolved by the link)
inline RValue* qvl_Script_scr_call_unknown(KXObjectBase* self, KXObjectBase* other, RValue* result, int,
                                           RValue**) {
    CompiledFrame frame("qvl_Script_scr_call_unknown", self, result);
    CompiledTemporaries<1> temp;
    frame.SetLine(1);
    Builtin_CallByIndex(self, other, temp.Get<0>(), 0, g_functionNames[F_UNKNOWN].id, nullptr);
    result->Assign(temp.Get<0>());
    return result;
}

// Global initialisation code: global.total = 0;
inline RValue* qvl_GlobalScript_init(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_GlobalScript_init", self, result);
    CompiledTemporaries<1> temp;
    frame.SetLine(1);
    SetReal(temp.Get<0>(), 0);
    GlobalWrite(kTotal, temp.Get<0>());
    return result;
}

// --- Function table, scripts and descriptor.

enum CodeIndex : int {
    C_SCR_ADD,
    C_PLAYER,
    C_GET_HP,
    C_SCR_METHODS,
    C_SCR_WITH,
    C_THROWER,
    C_CATCHER,
    C_STACK_OUTER,
    C_STACK_MID,
    C_STACK_INNER,
    C_SCR_VARS,
    C_SCR_READ,
    C_CALL_UNKNOWN,
    C_GLOBAL_INIT,
    C_COUNT,
};

inline CompiledFunctionEntry g_functions[C_COUNT] = {
    {"qvl_Script_scr_add", qvl_Script_scr_add, nullptr},
    {"qvl_Script_Player", qvl_Script_Player, nullptr},
    {"qvl_Script_get_hp", qvl_Script_get_hp, nullptr},
    {"qvl_Script_scr_methods", qvl_Script_scr_methods, nullptr},
    {"qvl_Script_scr_with", qvl_Script_scr_with, nullptr},
    {"qvl_Script_scr_thrower", qvl_Script_scr_thrower, nullptr},
    {"qvl_Script_scr_catcher", qvl_Script_scr_catcher, nullptr},
    {"qvl_Script_scr_stack_outer", qvl_Script_scr_stack_outer, nullptr},
    {"qvl_Script_scr_stack_mid", qvl_Script_scr_stack_mid, nullptr},
    {"qvl_Script_scr_stack_inner", qvl_Script_scr_stack_inner, nullptr},
    {"qvl_Script_scr_vars", qvl_Script_scr_vars, nullptr},
    {"qvl_Script_scr_read", qvl_Script_scr_read, nullptr},
    {"qvl_Script_scr_call_unknown", qvl_Script_scr_call_unknown, nullptr},
    {"qvl_GlobalScript_init", qvl_GlobalScript_init, nullptr},
};

// Every function but the global initialisation is a script; Player is a
// constructor.
inline CompiledExtraFunction g_scripts[] = {
    {"qvl_Script_scr_add", C_SCR_ADD, 0},
    {"qvl_Script_Player", static_cast<int>(kScriptConstructorBit | C_PLAYER), 0},
    {"qvl_Script_get_hp", C_GET_HP, 0},
    {"qvl_Script_scr_methods", C_SCR_METHODS, 0},
    {"qvl_Script_scr_with", C_SCR_WITH, 0},
    {"qvl_Script_scr_thrower", C_THROWER, 0},
    {"qvl_Script_scr_catcher", C_CATCHER, 0},
    {"qvl_Script_scr_stack_outer", C_STACK_OUTER, 0},
    {"qvl_Script_scr_stack_mid", C_STACK_MID, 0},
    {"qvl_Script_scr_stack_inner", C_STACK_INNER, 0},
    {"qvl_Script_scr_vars", C_SCR_VARS, 0},
    {"qvl_Script_scr_read", C_SCR_READ, 0},
    {"qvl_Script_scr_call_unknown", C_CALL_UNKNOWN, 0},
};

inline const int32_t g_globalInitCode[] = {C_GLOBAL_INIT};

inline CompiledModuleDescriptor MakeDescriptor() {
    CompiledModuleDescriptor d;
    d.callStackHead = &g_callStackHead;
    d.functions = g_functions;
    d.functionCount = C_COUNT;
    d.globalVariableCount = kGlobalVariableCount;
    d.instanceVariableCount = kInstanceVariableCount;
    d.variableNames = g_variableNames;
    d.variableNameCount = static_cast<int>(sizeof g_variableNames / sizeof g_variableNames[0]);
    d.functionNames = g_functionNames;
    d.functionNameCount = F_COUNT;
    d.extraFunctions = g_scripts;
    d.extraFunctionCount = static_cast<int>(sizeof g_scripts / sizeof g_scripts[0]);
    return d;
}
inline CompiledModuleDescriptor g_module = MakeDescriptor();

// The link step: every name the code calls resolved to its function number.
// The runtime's link step; one name is meant to stay unresolved.
inline void Module_Link() {
    EXPECT_EQ(CoreBootstrap_Link(), 1);
}

} // namespace testmodule
