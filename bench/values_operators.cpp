// Cost of the run-time-typed operators: the compound add and the three-way
// comparison over mixed kinds, against Lua 5.4's own dynamic add and compare
// through its C API. Each case also counts allocations per operation, taken
// in a separate pass that keeps every result alive: memory-manager blocks
// (live blocks gained) and process-heap allocations (operator new calls).
// Only a string result should allocate: its text block and its record.
#include "AllocationCount.h"
#include "RatioReporter.h"

#include "core/memory/MemoryManager.h"
#include "core/value/MathEpsilon.h"
#include "core/value/RValue.h"
#include "core/value/ValueOperators.h"

#include <lua.hpp>

#include <cstdlib>
#include <vector>

namespace {

RValue Operators_Real(double x) {
    RValue v;
    v.real = x;
    v.flags = 0;
    v.kind = static_cast<uint32_t>(RValueKind::Real);
    return v;
}
RValue Int32(int32_t n) {
    RValue v;
    v.i64 = 0;
    v.i32 = n;
    v.flags = 0;
    v.kind = static_cast<uint32_t>(RValueKind::Int32);
    return v;
}
RValue Int64(int64_t n) {
    RValue v;
    v.i64 = n;
    v.flags = 0;
    v.kind = static_cast<uint32_t>(RValueKind::Int64);
    return v;
}
RValue String(const char* text) {
    RValue v;
    RValue_InitUnset(&v);
    RValue_MakeString(&v, text);
    return v;
}

// Memory-manager blocks in use: bucket blocks handed out plus heap blocks.
uint64_t LiveManagerBlocks() {
    MemoryManager::FlushThreadCache();
    uint64_t blocks = MemoryManager::HeapBlockCount();
    for (int i = 0; i < MemoryManager::kBucketCount; ++i)
        blocks += static_cast<uint64_t>(MemoryManager::Bucket(i).usedCount);
    return blocks;
}

// Runs operation on kPasses copies of left with every result kept, and sets
// the allocation counters per operation.
template <class Operation>
void CountAllocations(benchmark::State& state, const RValue& left, Operation operation) {
    constexpr int kPasses = 4096;
    std::vector<RValue> results(kPasses);
    for (RValue& r : results) {
        RValue_InitUnset(&r);
        r.CopyFrom(&left);
    }
    uint64_t blocksBefore = LiveManagerBlocks();
    uint64_t newsBefore = bench::AllocationCount();
    for (RValue& r : results)
        operation(&r);
    uint64_t news = bench::AllocationCount() - newsBefore;
    uint64_t blocks = LiveManagerBlocks() - blocksBefore;
    for (RValue& r : results)
        r.Free();
    state.counters["mm_blocks_per_op"] = static_cast<double>(blocks) / kPasses;
    state.counters["heap_news_per_op"] = static_cast<double>(news) / kPasses;
}

// --- compound add ------------------------------------------------------------------

void AddAssignCase(benchmark::State& state, RValue left, RValue right) {
    CountAllocations(state, left, [&](RValue* v) { v->AddAssign(&right); });
    RValue value;
    RValue_InitUnset(&value);
    value.CopyFrom(&left);
    for (auto _ : state) {
        benchmark::DoNotOptimize(&right);
        value.AddAssign(&right);
        benchmark::DoNotOptimize(&value);
    }
    value.Free();
    right.Free();
    left.Free();
}

void BM_AddAssign_RealReal(benchmark::State& state) {
    AddAssignCase(state, Operators_Real(1.5), Operators_Real(0.25));
}
BENCHMARK(BM_AddAssign_RealReal);

void BM_AddAssign_Int32Int64(benchmark::State& state) {
    AddAssignCase(state, Int32(5), Int64(3));
}
BENCHMARK(BM_AddAssign_Int32Int64);

void BM_AddAssign_RealNumberString(benchmark::State& state) {
    AddAssignCase(state, Operators_Real(1.5), String("10.25"));
}
BENCHMARK(BM_AddAssign_RealNumberString);

// The left side starts from the same short string each time, so the cost
// includes one copy and one release of the operand besides the concatenation.
void BM_AddAssign_StringString(benchmark::State& state) {
    RValue left = String("player");
    RValue right = String("_name");
    CountAllocations(state, left, [&](RValue* v) { v->AddAssign(&right); });
    RValue value;
    RValue_InitUnset(&value);
    for (auto _ : state) {
        value.CopyFrom(&left);
        value.AddAssign(&right);
        benchmark::DoNotOptimize(value.str);
        value.Free();
    }
    right.Free();
    left.Free();
}
BENCHMARK(BM_AddAssign_StringString);

// --- three-way comparison ------------------------------------------------------------

void CompareCase(benchmark::State& state, RValue left, RValue right) {
    int answer = 0;
    CountAllocations(state, left,
                     [&](RValue* v) { answer += RValue_Compare(v, &right, g_MathEpsilon, true); });
    for (auto _ : state) {
        benchmark::DoNotOptimize(&left);
        benchmark::DoNotOptimize(&right);
        answer = RValue_Compare(&left, &right, g_MathEpsilon, true);
        benchmark::DoNotOptimize(answer);
    }
    right.Free();
    left.Free();
}

void BM_Compare_RealReal(benchmark::State& state) {
    CompareCase(state, Operators_Real(1.5), Operators_Real(1.50001));
}
BENCHMARK(BM_Compare_RealReal);

void BM_Compare_Int32Int64(benchmark::State& state) {
    CompareCase(state, Int32(5), Int64(7));
}
BENCHMARK(BM_Compare_Int32Int64);

void BM_Compare_RealNumberString(benchmark::State& state) {
    CompareCase(state, Operators_Real(1.5), String("10.25"));
}
BENCHMARK(BM_Compare_RealNumberString);

// --- Lua 5.4: the same operations on its dynamic values through the C API ----------

void BM_LuaArithAdd_NumberNumber(benchmark::State& state) {
    lua_State* lua = luaL_newstate();
    lua_pushnumber(lua, 1.5);
    lua_pushnumber(lua, 0.25);
    for (auto _ : state) {
        lua_pushvalue(lua, 1);
        lua_pushvalue(lua, 2);
        lua_arith(lua, LUA_OPADD);
        lua_replace(lua, 1);
    }
    benchmark::DoNotOptimize(lua_tonumber(lua, 1));
    lua_close(lua);
}
BENCHMARK(BM_LuaArithAdd_NumberNumber);

// Lua turns the string into a number through the string library's metamethods.
void BM_LuaArithAdd_NumberString(benchmark::State& state) {
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    lua_pushnumber(lua, 1.5);
    lua_pushstring(lua, "10.25");
    for (auto _ : state) {
        lua_pushvalue(lua, 1);
        lua_pushvalue(lua, 2);
        lua_arith(lua, LUA_OPADD);
        lua_replace(lua, 1);
    }
    benchmark::DoNotOptimize(lua_tonumber(lua, 1));
    lua_close(lua);
}
BENCHMARK(BM_LuaArithAdd_NumberString);

void BM_LuaConcat_StringString(benchmark::State& state) {
    lua_State* lua = luaL_newstate();
    lua_pushstring(lua, "player");
    lua_pushstring(lua, "_name");
    for (auto _ : state) {
        lua_pushvalue(lua, 1);
        lua_pushvalue(lua, 2);
        lua_concat(lua, 2);
        lua_pop(lua, 1);
    }
    lua_close(lua);
}
BENCHMARK(BM_LuaConcat_StringString);

void BM_LuaCompare_NumberNumber(benchmark::State& state) {
    lua_State* lua = luaL_newstate();
    lua_pushnumber(lua, 1.5);
    lua_pushnumber(lua, 1.50001);
    for (auto _ : state) {
        int less = lua_compare(lua, 1, 2, LUA_OPLT);
        benchmark::DoNotOptimize(less);
    }
    lua_close(lua);
}
BENCHMARK(BM_LuaCompare_NumberNumber);

void BM_LuaCompare_IntegerInteger(benchmark::State& state) {
    lua_State* lua = luaL_newstate();
    lua_pushinteger(lua, 5);
    lua_pushinteger(lua, 7);
    for (auto _ : state) {
        int less = lua_compare(lua, 1, 2, LUA_OPLT);
        benchmark::DoNotOptimize(less);
    }
    lua_close(lua);
}
BENCHMARK(BM_LuaCompare_IntegerInteger);

} // namespace

int main(int argc, char** argv) {
    bench::CountAllocations();
    return bench::RunWithRatios(
        argc, argv,
        {{"AddAssign real+real vs Lua add", "BM_AddAssign_RealReal", "BM_LuaArithAdd_NumberNumber", 0.0},
         {"AddAssign int32+int64 vs Lua add", "BM_AddAssign_Int32Int64", "BM_LuaArithAdd_NumberNumber", 0.0},
         {"AddAssign real+\"10.25\" vs Lua add", "BM_AddAssign_RealNumberString",
          "BM_LuaArithAdd_NumberString", 0.0},
         {"AddAssign string+string vs Lua concat", "BM_AddAssign_StringString", "BM_LuaConcat_StringString",
          0.0},
         {"Compare real/real vs Lua <", "BM_Compare_RealReal", "BM_LuaCompare_NumberNumber", 0.0},
         {"Compare int32/int64 vs Lua < (integers)", "BM_Compare_Int32Int64", "BM_LuaCompare_IntegerInteger",
          0.0},
         {"Compare real/\"10.25\" vs Lua < (numbers)", "BM_Compare_RealNumberString",
          "BM_LuaCompare_NumberNumber", 0.0}});
}
