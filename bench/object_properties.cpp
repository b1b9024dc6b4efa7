// Property access of the object library by name: the full read (JS_Get) and
// the default define-own hook writing an existing writable property, 10^6
// each, against Lua 5.4 lua_getfield / lua_setfield on a table with the same
// fields; and a struct literal with 8 members ("@@NewObject@@", as compiled
// code makes one) against a Lua table constructor with 8 fields. Both sides
// free what they make: the struct goes back through the collector's disposal,
// the Lua tables through Lua's collector.
#include "ObjectLibraryRuntime.h"
#include "RatioReporter.h"

#include "core/code/BuiltinRegistry.h"
#include "core/code/CompiledCalls.h"
#include "core/code/CoreBootstrap.h"
#include "core/code/VariableRegistry.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/KXObjectBase.h"
#include "core/value/RValue.h"
#include "script/object/ObjectModel.h"
#include "script/object/StandardObjects.h"

#include <lua.hpp>

#include <cstdio>

namespace {

// Measures property reads, property writes and the making of an 8-member struct, each next to its
// Lua counterpart. Two fixtures hold the shared state: Lib() owns the runtime and one kept object,
// Lua() owns a state with a table and a maker function parked on its stack. The by-name benchmarks
// step through kNames in turn on those long-lived objects, while the literal benchmarks make and
// drop a fresh one per iteration. main pairs the benchmarks by their registered names, so renaming
// a function means changing its string there too.
constexpr int kFields = 8;
constexpr int kOperations = 1000000;
const char* const kNames[kFields] = {"x", "y", "speed", "direction", "hp", "name", "sprite", "depth"};

RValue Real(double x) {
    RValue v;
    v.real = x;
    v.flags = 0;
    v.kind = static_cast<uint32_t>(RValueKind::Real);
    return v;
}

struct Library {
    Library() {
        ObjectBench_LoadRuntime(&module);
        RValue_SetNewStruct(&holder);
        object = JS_NewPlainObject(&holder);
        for (int i = 0; i < kFields; ++i) {
            RValue value = Real(i);
            // Same flags value as BM_ObjectPutByName writes, so its later writes leave each
            // property's flags as they were defined here.
            value.flags = 7;
            JS_Object_DefineOwnProperty(object, kNames[i], &value, false);
        }
        // Hangs the object on the global object, which keeps it reachable for the collector while
        // the benchmarks hold just a raw pointer.
        ObjectContainer_Keep(object);
        Code_Function_Find("@@NewObject@@", &newObjectIndex);
    }
    static void ObjectContainer_Keep(KXObjectBase* o) { GC_GlobalObject()->AddObject("bench_object", o, 0); }

    CompiledModuleDescriptor module;
    RValue holder;
    KXObjectBase* object = nullptr;
    int newObjectIndex = -1;
};

// Built on the first call, which each user makes before its timing loop, so loading the runtime is
// not timed. Later benchmarks share the same object and see the values earlier ones left.
Library& Lib() {
    static Library library;
    return library;
}

struct LuaState {
    LuaState() {
        L = luaL_newstate();
        // Room for the eight named fields is reserved up front, so filling the table needs no
        // rehash.
        lua_createtable(L, 0, kFields);
        for (int i = 0; i < kFields; ++i) {
            lua_pushnumber(L, i);
            lua_setfield(L, -2, kNames[i]);
        }
        // The table stays at absolute index 1 and the maker below at index 2. Benchmarks address
        // them by these indices, so each must leave the stack as high as it found it.
        table = lua_gettop(L);
        luaL_loadstring(
            L, "return function(a, b, c, d, e, f, g, h) return {x = a, y = b, speed = c, direction = "
               "d, hp = e, name = f, sprite = g, depth = h} end");
        lua_call(L, 0, 1);
        maker = lua_gettop(L);
    }
    ~LuaState() { lua_close(L); }
    lua_State* L;
    int table = 0;
    int maker = 0;
};

LuaState& Lua() {
    static LuaState state;
    return state;
}

void BM_ObjectGetByName(benchmark::State& state) {
    KXObjectBase* object = Lib().object;
    double sum = 0;
    for (auto _ : state) {
        for (int n = 0; n < kOperations; ++n) {
            RValue result;
            // The mask stands in for a modulo and works because kFields is a power of two: n = 13
            // gives 13 & 7 = 5, "name". Another field count would need a real modulo.
            JS_Get(object, &result, kNames[n & (kFields - 1)]);
            sum += result.real;
        }
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_ObjectGetByName)->Unit(benchmark::kMillisecond);

void BM_LuaGetField(benchmark::State& state) {
    LuaState& lua = Lua();
    double sum = 0;
    for (auto _ : state) {
        for (int n = 0; n < kOperations; ++n) {
            lua_getfield(lua.L, lua.table, kNames[n & (kFields - 1)]);
            sum += lua_tonumber(lua.L, -1);
            // Without the pop, every pass would leave a million values on the Lua stack.
            lua_pop(lua.L, 1);
        }
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_LuaGetField)->Unit(benchmark::kMillisecond);

void BM_ObjectPutByName(benchmark::State& state) {
    KXObjectBase* object = Lib().object;
    for (auto _ : state) {
        for (int n = 0; n < kOperations; ++n) {
            RValue value = Real(n);
            value.flags = 7;
            JS_Object_DefineOwnProperty(object, kNames[n & (kFields - 1)], &value, false);
        }
    }
}
BENCHMARK(BM_ObjectPutByName)->Unit(benchmark::kMillisecond);

void BM_LuaSetField(benchmark::State& state) {
    LuaState& lua = Lua();
    for (auto _ : state) {
        for (int n = 0; n < kOperations; ++n) {
            lua_pushnumber(lua.L, n);
            // lua_setfield pops the number itself, so no lua_pop is needed here.
            lua_setfield(lua.L, lua.table, kNames[n & (kFields - 1)]);
        }
    }
}
BENCHMARK(BM_LuaSetField)->Unit(benchmark::kMillisecond);

void BM_StructLiteral8(benchmark::State& state) {
    Library& lib = Lib();
    RValue args[2 * kFields];
    for (int i = 0; i < kFields; ++i) {
        // Arguments alternate name and value: "speed" (i = 2) is in args[4] and its value 2 in
        // args[5]. The array is built once and reused by every iteration.
        RValue_InitUnset(&args[2 * i]);
        RValue_MakeString(&args[2 * i], kNames[i]);
        args[2 * i + 1] = Real(i);
    }
    BuiltinRoutine newObject = Builtin_Get(lib.newObjectIndex)->function;
    for (auto _ : state) {
        RValue result;
        RValue_MakeUndefined(&result);
        newObject(&result, nullptr, nullptr, 2 * kFields, args);
        benchmark::DoNotOptimize(result.obj);
        // Dead at once: disposed as the collector disposes an unreachable struct.
        GC_UnlinkObject(result.obj);
        // Freeing is inside the timed loop on purpose, and comes after the unlink, while the
        // object still exists.
        GC_DisposeObject(result.obj, true);
    }
    // Just the even slots hold strings; the odd ones are plain reals with nothing to free.
    for (int i = 0; i < kFields; ++i)
        args[2 * i].Free();
}
BENCHMARK(BM_StructLiteral8);

void BM_LuaTableConstructor8(benchmark::State& state) {
    LuaState& lua = Lua();
    for (auto _ : state) {
        // lua_call consumes the function it calls, so a copy is pushed and the original stays at
        // lua.maker.
        lua_pushvalue(lua.L, lua.maker);
        for (int i = 0; i < kFields; ++i)
            lua_pushnumber(lua.L, i);
        lua_call(lua.L, kFields, 1);
        benchmark::DoNotOptimize(lua_topointer(lua.L, -1));
        lua_pop(lua.L, 1);
    }
}
BENCHMARK(BM_LuaTableConstructor8);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv,
        {{"get by name x10^6: JS_Get vs lua_getfield", "BM_ObjectGetByName", "BM_LuaGetField", 1.0},
         {"put by name x10^6: define-own vs lua_setfield", "BM_ObjectPutByName", "BM_LuaSetField", 1.0},
         {"struct literal, 8 members vs Lua table constructor", "BM_StructLiteral8",
          "BM_LuaTableConstructor8", 1.0}});
}
