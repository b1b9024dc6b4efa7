// Integer-key lookups of OpenHashMap (variable maps) against std::unordered_map
// and a Lua 5.4 table read through the C API, at load 0.3 and 0.6, hit and
// miss. Sparse keys are variable-id-like (from 100000, spaced 13 apart, so Lua
// keeps them in its hash part); dense keys are 1..n (Lua's array part).
//
// Arguments of every run: {sparse 1 / dense 0, capacity, load percent, hit 1 / miss 0}.

#include "RatioReporter.h"
#include "core/base/OpenHashMap.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The three lookup benchmarks take identical keys and probes from MakeHashWorkload, fill their own
// table before timing starts, and then time passes over the probe list. The found pointers are
// summed and passed to DoNotOptimize so the lookups cannot be dropped as unused. Shapes registers
// the argument combinations, and main walks the same nested values to pair the finished runs by
// name. The loops in Shapes and main, the argument labels and RunName must therefore stay in step.
constexpr int kLookups = 512; // lookups per benchmark iteration

struct HashWorkload {
    std::vector<int32_t> keys;    // stored
    std::vector<int32_t> lookups; // probed, shuffled
};

HashWorkload MakeHashWorkload(const benchmark::State& state) {
    const bool sparse = state.range(0) != 0;
    const int capacity = static_cast<int>(state.range(1));
    const bool hit = state.range(3) != 0;
    // Load 60 takes the key count from the map's own threshold for this capacity. Other loads use
    // integer division: 30 percent of 64 is 1920 / 100 = 19 keys.
    const int count = state.range(2) == 60 ? OpenHashMap<int32_t, void*>::ThresholdFor(capacity)
                                           : capacity * static_cast<int>(state.range(2)) / 100;
    HashWorkload w;
    for (int i = 0; i < count; ++i)
        w.keys.push_back(sparse ? 100000 + 13 * i : i + 1);
    // The fixed seed gives the three benchmarks the same probes for the same arguments, so a ratio
    // compares equal work.
    std::mt19937 rng(42);
    for (int i = 0; i < kLookups; ++i) {
        // Draws with replacement, so a key may be probed more than once. The count is the divisor
        // here and must not be zero.
        int j = static_cast<int>(rng() % static_cast<uint32_t>(count));
        int32_t key = w.keys[j];
        // Sparse misses fall in the gap between neighbours: 100006 lies between the stored 100000
        // and 100013. Dense misses start just past the stored range: with 19 keys they run from 20
        // to 38.
        if (!hit) key = sparse ? key + 6 : count + 1 + j;
        w.lookups.push_back(key);
    }
    std::shuffle(w.lookups.begin(), w.lookups.end(), rng);
    return w;
}

// Makes a distinct non-null value for each stored key, such as 32 for key 1. It is only summed,
// never dereferenced.
void* ValueFor(int32_t key) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(key) * 16 + 16);
}

void BM_OpenHashMapFind(benchmark::State& state) {
    HashWorkload w = MakeHashWorkload(state);
    OpenHashMap<int32_t, void*> map(static_cast<int>(state.range(1)));
    for (int32_t k : w.keys)
        map.Insert(k, ValueFor(k));
    // Growth would lower the load being measured, so the run is marked as failed and its timed
    // loop does not execute.
    if (map.Capacity() != state.range(1)) state.SkipWithError("map grew");
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (int32_t k : w.lookups)
            sum += reinterpret_cast<uintptr_t>(map.Find(k));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_UnorderedMapFind(benchmark::State& state) {
    HashWorkload w = MakeHashWorkload(state);
    std::unordered_map<int, void*> map;
    for (int32_t k : w.keys)
        map.emplace(k, ValueFor(k));
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (int32_t k : w.lookups) {
            auto it = map.find(k);
            // A miss has no element to read, so it must add zero without touching the iterator.
            sum += it == map.end() ? 0 : reinterpret_cast<uintptr_t>(it->second);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_LuaTableRawGetI(benchmark::State& state) {
    HashWorkload w = MakeHashWorkload(state);
    const bool sparse = state.range(0) != 0;
    lua_State* L = luaL_newstate();
    const int n = static_cast<int>(w.keys.size());
    // Presizes only the part of the table the keys belong in, and leaves the table at stack index
    // 1, which the calls below rely on.
    lua_createtable(L, sparse ? 0 : n, sparse ? n : 0);
    for (int32_t k : w.keys) {
        lua_pushlightuserdata(L, ValueFor(k));
        lua_rawseti(L, 1, k);
    }
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (int32_t k : w.lookups) {
            // An absent key pushes nil, which lua_touserdata turns into null, so a miss adds zero.
            // Hit or miss, one value is pushed and must be popped, or the stack would grow with
            // each lookup.
            lua_rawgeti(L, 1, k);
            sum += reinterpret_cast<uintptr_t>(lua_touserdata(L, -1));
            lua_pop(L, 1);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
    lua_close(L);
}

void Shapes(benchmark::internal::Benchmark* b) {
    // The labels follow the order of state.range(0) to state.range(3) and become part of the run
    // names.
    b->ArgNames({"sparse", "cap", "load", "hit"});
    for (int sparse : {1, 0})
        for (int capacity : {64, 4096})
            for (int load : {30, 60})
                for (int hit : {1, 0})
                    b->Args({sparse, capacity, load, hit});
}

BENCHMARK(BM_OpenHashMapFind)->Apply(Shapes);
BENCHMARK(BM_UnorderedMapFind)->Apply(Shapes);
BENCHMARK(BM_LuaTableRawGetI)->Apply(Shapes);

// Rebuilds the name the library gives a run, for example
// BM_OpenHashMapFind/sparse:1/cap:64/load:30/hit:1.
std::string RunName(const char* bench, int sparse, int capacity, int load, int hit) {
    return std::string(bench) + "/sparse:" + std::to_string(sparse) + "/cap:" + std::to_string(capacity) +
           "/load:" + std::to_string(load) + "/hit:" + std::to_string(hit);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<bench::RatioPair> pairs;
    for (int sparse : {1, 0})
        for (int capacity : {64, 4096})
            for (int load : {30, 60})
                for (int hit : {1, 0}) {
                    std::string shape = std::string(sparse ? "sparse" : "dense") + " cap " +
                                        std::to_string(capacity) + " load 0." + std::to_string(load / 10) +
                                        (hit ? " hit" : " miss");
                    std::string ours = RunName("BM_OpenHashMapFind", sparse, capacity, load, hit);
                    pairs.push_back({"vs unordered_map, " + shape, ours,
                                     RunName("BM_UnorderedMapFind", sparse, capacity, load, hit), 1.0});
                    pairs.push_back({"vs Lua table, " + shape, ours,
                                     RunName("BM_LuaTableRawGetI", sparse, capacity, load, hit), 1.0});
                }
    return bench::RunWithRatios(argc, argv, pairs);
}
