// ds_map set and find against std::unordered_map<double, double> and a Lua
// 5.4 table, at 1k, 100k and 1M Real keys. Keys are not whole numbers, so
// Lua keeps them in its hash part. Map operations run on the map record
// directly (the built-ins add the argument reading and DsMutex on top).
//
// Set: a new map filled with n keys and destroyed, per iteration.
// Find: 512 lookups of present keys in random order, per iteration.

#include "RatioReporter.h"
#include "data/containers/DsMap.h"

#include <lua.hpp>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kLookups = 512;

double KeyOf(int i) {
    return i * 1.5 + 0.25;
}

RValue Real(double x) {
    RValue v;
    v.real = x;
    v.flags = 0;
    v.kind = static_cast<uint32_t>(RValueKind::Real);
    return v;
}

// The keys a benchmark holds: its argument, or a hundredth of it in a smoke
// run (the million keys' fills took most of its time; no figure is judged).
int KeyCount(const benchmark::State& state) {
    const int n = int(state.range(0));
    return bench::BenchUnit_Smoke() ? std::max(1, n / 100) : n;
}

std::vector<double> Lookups(int n) {
    std::mt19937 rng(42);
    std::vector<double> keys;
    for (int i = 0; i < kLookups; ++i)
        keys.push_back(KeyOf(int(rng() % uint32_t(n))));
    return keys;
}

void BM_DsMapSet(benchmark::State& state) {
    const int n = KeyCount(state);
    for (auto _ : state) {
        CDS_Map map;
        for (int i = 0; i < n; ++i) {
            RValue k = Real(KeyOf(i)), v = Real(i);
            map.Set(&k, &v, nullptr);
        }
        benchmark::DoNotOptimize(map.Size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_UnorderedMapSet(benchmark::State& state) {
    const int n = KeyCount(state);
    for (auto _ : state) {
        std::unordered_map<double, double> map;
        for (int i = 0; i < n; ++i)
            map[KeyOf(i)] = i;
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_LuaTableSet(benchmark::State& state) {
    const int n = KeyCount(state);
    lua_State* L = luaL_newstate();
    for (auto _ : state) {
        lua_newtable(L);
        for (int i = 0; i < n; ++i) {
            lua_pushnumber(L, KeyOf(i));
            lua_pushnumber(L, i);
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    lua_close(L);
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_DsMapFind(benchmark::State& state) {
    const int n = KeyCount(state);
    CDS_Map map;
    for (int i = 0; i < n; ++i) {
        RValue k = Real(KeyOf(i)), v = Real(i);
        map.Add(&k, &v);
    }
    const std::vector<double> keys = Lookups(n);
    for (auto _ : state) {
        double sum = 0;
        for (double key : keys) {
            RValue k = Real(key);
            sum += map.Find(&k)->value.real;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_UnorderedMapFind(benchmark::State& state) {
    const int n = KeyCount(state);
    std::unordered_map<double, double> map;
    for (int i = 0; i < n; ++i)
        map.emplace(KeyOf(i), i);
    const std::vector<double> keys = Lookups(n);
    for (auto _ : state) {
        double sum = 0;
        for (double key : keys)
            sum += map.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_LuaTableFind(benchmark::State& state) {
    const int n = KeyCount(state);
    lua_State* L = luaL_newstate();
    lua_newtable(L);
    for (int i = 0; i < n; ++i) {
        lua_pushnumber(L, KeyOf(i));
        lua_pushnumber(L, i);
        lua_rawset(L, 1);
    }
    const std::vector<double> keys = Lookups(n);
    for (auto _ : state) {
        double sum = 0;
        for (double key : keys) {
            lua_pushnumber(L, key);
            lua_rawget(L, 1);
            sum += lua_tonumber(L, -1);
            lua_pop(L, 1);
        }
        benchmark::DoNotOptimize(sum);
    }
    lua_close(L);
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 100000, 1000000})
        b->Arg(n);
}

BENCHMARK(BM_DsMapSet)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnorderedMapSet)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaTableSet)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DsMapFind)->Apply(Sizes);
BENCHMARK(BM_UnorderedMapFind)->Apply(Sizes);
BENCHMARK(BM_LuaTableFind)->Apply(Sizes);

} // namespace

int main(int argc, char** argv) {
    std::vector<bench::RatioPair> pairs;
    for (int n : {1000, 100000, 1000000}) {
        const std::string s = std::to_string(n);
        // Find at 100k keys is to stay within 2x of std::unordered_map.
        pairs.push_back({"find " + s + " vs unordered_map", "BM_DsMapFind/" + s, "BM_UnorderedMapFind/" + s,
                         n == 100000 ? 0.5 : 0.0});
        pairs.push_back({"find " + s + " vs Lua table", "BM_DsMapFind/" + s, "BM_LuaTableFind/" + s, 0.0});
        pairs.push_back(
            {"set " + s + " vs unordered_map", "BM_DsMapSet/" + s, "BM_UnorderedMapSet/" + s, 0.0});
        pairs.push_back({"set " + s + " vs Lua table", "BM_DsMapSet/" + s, "BM_LuaTableSet/" + s, 0.0});
    }
    return bench::RunWithRatios(argc, argv, pairs);
}
