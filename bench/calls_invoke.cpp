// Cost of one call from compiled code: a trivial built-in by table index with
// two real arguments, and a compiled function through a method value (frame
// guard included), against Lua 5.4 calling a C function with two numbers
// through the C API.
#include "RatioReporter.h"

#include "core/code/BuiltinRegistry.h"
#include "core/code/CompiledCalls.h"
#include "core/code/CompiledFrame.h"
#include "core/code/CoreBootstrap.h"

#include <lua.hpp>

namespace {

// Measures the fixed cost of one call by making the callee do nothing but add two numbers. The
// built-in is registered once and called by its table index, the compiled function is wrapped in a
// method value, and Lua calls a C function through its stack. Both runtime benchmarks install the
// module descriptor before their first call. main judges each of them against the same Lua run.
RValue RealValue(double v) {
    RValue value;
    value.kind = static_cast<uint32_t>(RValueKind::Real);
    value.flags = 0;
    value.real = v;
    return value;
}

void AddBuiltin(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    result->kind = static_cast<uint32_t>(RValueKind::Real);
    result->flags = 0;
    result->real = argc >= 2 ? args[0].real + args[1].real : 0.0;
}

RValue* AddCompiled(KXObjectBase* self, KXObjectBase*, RValue* result, int argc, RValue** args) {
    // The guard lives until the function returns, so its setup and teardown are part of each timed
    // call.
    CompiledFrame frame("qvl_Script_bench_add", self, result);
    frame.SetLine(1);
    result->kind = static_cast<uint32_t>(RValueKind::Real);
    result->real = argc >= 2 ? args[0]->real + args[1]->real : 0.0;
    return result;
}

// Static storage keeps both addresses valid after InstallModule returns.
CallStackFrame* g_head = nullptr;
CompiledModuleDescriptor g_module;

void InstallModule() {
    g_module.callStackHead = &g_head;
    CoreBootstrap_SetModule(&g_module);
}

int BuiltinIndex() {
    // The static initialiser registers the row once, however often the benchmark function is
    // entered. The new row is the last one, so its index is the count minus one.
    static int index = [] {
        Builtin_RegisterRow({"bench_add", AddBuiltin, 2});
        return Builtin_Count() - 1;
    }();
    return index;
}

void BM_BuiltinCallByIndex(benchmark::State& state) {
    InstallModule();
    const int index = BuiltinIndex();
    RValue a = RealValue(1.5), b = RealValue(2.5);
    RValue* args[2] = {&a, &b};
    RValue result = RealValue(0);
    for (auto _ : state) {
        Builtin_CallByIndex(nullptr, nullptr, &result, 2, index, args);
        benchmark::DoNotOptimize(result.real);
        // A changing operand keeps the sum from being the same on each pass.
        a.real += 1.0;
    }
}
BENCHMARK(BM_BuiltinCallByIndex);

void BM_MethodCallCompiled(benchmark::State& state) {
    InstallModule();
    RValue method;
    RValue_InitUnset(&method);
    Method_Create(&method, AddCompiled, nullptr);
    RValue a = RealValue(1.5), b = RealValue(2.5);
    RValue* args[2] = {&a, &b};
    RValue result = RealValue(0);
    for (auto _ : state) {
        Method_Call(nullptr, nullptr, &result, 2, &method, args);
        benchmark::DoNotOptimize(result.real);
        a.real += 1.0;
    }
}
BENCHMARK(BM_MethodCallCompiled);

int LuaAdd(lua_State* L) {
    lua_pushnumber(L, lua_tonumber(L, 1) + lua_tonumber(L, 2));
    return 1;
}

void BM_LuaCallCFunction(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    double a = 1.5;
    for (auto _ : state) {
        lua_pushcfunction(L, LuaAdd);
        lua_pushnumber(L, a);
        lua_pushnumber(L, 2.5);
        // Pops the function and its two arguments and pushes one result; the lua_pop below then
        // leaves the stack as it was.
        lua_call(L, 2, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
        a += 1.0;
    }
    lua_close(L);
}
BENCHMARK(BM_LuaCallCFunction);

} // namespace

int main(int argc, char** argv) {
    // A goal of 1.0 asks for a call no slower than Lua's.
    return bench::RunWithRatios(
        argc, argv,
        {{"Builtin_CallByIndex vs Lua C call", "BM_BuiltinCallByIndex", "BM_LuaCallCFunction", 1.0},
         {"Method_Call (compiled) vs Lua C call", "BM_MethodCallCompiled", "BM_LuaCallCFunction", 1.0}});
}
