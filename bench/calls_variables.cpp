// Instance-variable access by id as compiled code does it: the inline forms
// its self variables take when the slot holds a number
// (Variable_TryGetOwnPlain / Variable_TrySetOwnPlain, Driftling's reads and
// writes of its own numbers) and the access layer's object read and write
// they fall back to (Variable_GetValueFromObject / Variable_SetValueOnObject),
// against Lua 5.4 lua_getfield / lua_setfield on a table with the same number
// of fields. The accessed variable cycles through all of them.
#include "RatioReporter.h"

#include "core/code/VariableAccess.h"
#include "core/code/VariableSlot.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/KXObjectBase.h"
#include "core/services/Instance.h"
#include "core/value/RValue.h"

#include <lua.hpp>

#include <cstdio>

namespace {

// Compares reading and writing one numeric variable of an object by integer id with the same
// access to a Lua table field by name. All object benchmarks share the instance from TheInstance,
// while each Lua benchmark builds its own LuaTable. Every loop steps through the 16 variables in
// turn, and reads add up what they fetch so the work has a visible result. Writes change the
// shared slots but store only reals, so later benchmarks still find numbers there.
constexpr int kFields = 16;
constexpr int kFirstId = 100000; // script variable ids

RValue Real(double x) {
    RValue v;
    v.real = x;
    v.flags = 0;
    v.kind = static_cast<uint32_t>(RValueKind::Real);
    return v;
}

// One instance with kFields real variables, made once per process.
CInstance* TheInstance() {
    static CInstance* instance = [] {
        GC_SetEnabled(true);
        auto* made = new CInstance(-1);
        // Ids 100000 to 100015 receive the values 0 to 15, so each slot exists before any timing
        // starts.
        for (int i = 0; i < kFields; ++i)
            *made->GetOrAllocSlot(kFirstId + i) = Real(i);
        return made;
    }();
    return instance;
}

struct LuaTable {
    LuaTable() {
        L = luaL_newstate();
        // On a new state the table lands at stack index 1, and all later field accesses address it
        // there. Room for kFields named entries is reserved up front.
        lua_createtable(L, 0, kFields);
        for (int i = 0; i < kFields; ++i) {
            // The longest name, "field15", needs 8 bytes with its terminator, well within the 16
            // available.
            std::snprintf(names[i], sizeof(names[i]), "field%d", i);
            lua_pushnumber(L, i);
            // Pops the number just pushed, leaving the table alone on the stack.
            lua_setfield(L, 1, names[i]);
        }
    }
    ~LuaTable() { lua_close(L); }
    lua_State* L;
    char names[kFields][16];
};

void BM_OwnPlainRead(benchmark::State& state) {
    KXObjectBase* self = TheInstance();
    // Hides where the pointer came from, so the compiler cannot specialise the inlined access for
    // this one object.
    benchmark::DoNotOptimize(self);
    RValue value = Real(0);
    double sum = 0;
    int i = 0;
    for (auto _ : state) {
        // The inline form reports failure when it cannot serve the slot, and the full read then
        // fills value, so the sum is right on either path.
        if (!Variable_TryGetOwnPlain(self, kFirstId + i, &value))
            Variable_GetValueFromObject(self, kFirstId + i, kVariableNoIndex, &value, false, false);
        sum += value.real;
        // The mask works as a modulo only while kFields is a power of two: after 15, 16 & 15 gives
        // 0.
        i = (i + 1) & (kFields - 1);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_OwnPlainRead);

void BM_OwnPlainWrite(benchmark::State& state) {
    KXObjectBase* self = TheInstance();
    benchmark::DoNotOptimize(self);
    RValue value = Real(1);
    int i = 0;
    for (auto _ : state) {
        if (!Variable_TrySetOwnPlain(self, kFirstId + i, &value))
            Variable_SetValueOnObject(self, kFirstId + i, kVariableNoIndex, &value);
        // The value changes on each pass but stays a real, the kind the inline write is meant for.
        value.real += 1;
        i = (i + 1) & (kFields - 1);
    }
    benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_OwnPlainWrite);

void BM_GetValueFromObject(benchmark::State& state) {
    KXObjectBase* self = TheInstance();
    RValue out = Real(0);
    double sum = 0;
    int i = 0;
    for (auto _ : state) {
        Variable_GetValueFromObject(self, kFirstId + i, kVariableNoIndex, &out, false, false);
        sum += out.real;
        i = (i + 1) & (kFields - 1);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_GetValueFromObject);

void BM_SetValueOnObject(benchmark::State& state) {
    KXObjectBase* self = TheInstance();
    RValue value = Real(1);
    int i = 0;
    for (auto _ : state) {
        Variable_SetValueOnObject(self, kFirstId + i, kVariableNoIndex, &value);
        value.real += 1;
        i = (i + 1) & (kFields - 1);
    }
    benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_SetValueOnObject);

void BM_LuaGetField(benchmark::State& state) {
    LuaTable table;
    double sum = 0;
    int i = 0;
    for (auto _ : state) {
        lua_getfield(table.L, 1, table.names[i]);
        sum += lua_tonumber(table.L, -1);
        // Without this pop each read would leave a number behind and the Lua stack would overflow.
        lua_pop(table.L, 1);
        i = (i + 1) & (kFields - 1);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_LuaGetField);

void BM_LuaSetField(benchmark::State& state) {
    LuaTable table;
    double value = 1;
    int i = 0;
    for (auto _ : state) {
        lua_pushnumber(table.L, value);
        lua_setfield(table.L, 1, table.names[i]);
        value += 1;
        i = (i + 1) & (kFields - 1);
    }
    benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_LuaSetField);

} // namespace

int main(int argc, char** argv) {
    // The names must match the registered benchmarks exactly. A goal of 1.0 means taking no longer
    // than the Lua access.
    return bench::RunWithRatios(
        argc, argv,
        {{"read by id: Variable_TryGetOwnPlain vs lua_getfield", "BM_OwnPlainRead", "BM_LuaGetField", 1.0},
         {"write by id: Variable_TrySetOwnPlain vs lua_setfield", "BM_OwnPlainWrite", "BM_LuaSetField", 1.0},
         {"read: Variable_GetValueFromObject vs lua_getfield", "BM_GetValueFromObject", "BM_LuaGetField",
          1.0},
         {"write: Variable_SetValueOnObject vs lua_setfield", "BM_SetValueOnObject", "BM_LuaSetField", 1.0}});
}
