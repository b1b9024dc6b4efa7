// The interpreter against Lua 5.4 on the same programs in the same run:
// fib(27) through script calls, a 10^7-iteration integer loop, 10^5 string
// concatenations, filling and summing a 10^6-element array, 20 sums over a
// 10^5-element array, building a string from string(i) for 20,000 numbers,
// and a 200,000-deep recursion. Goal: at least Lua's speed on each (ratio
// Lua time / ours at least 1) at the median of the rounds, and no round
// below 0.9. Reported only: a with-block summing a variable over 1,000
// instances against Lua summing a field over 1,000 tables, and the prepared
// handler table against plain opcode dispatch on the integer loop.
//
// The benchmarks run in rounds (--rounds=N, 10 by default), each pair side
// by side within a round, so that load from other work falls on both; the
// with-block pair in the first round only.

#include "RatioReporter.h"

#include "../tests/vm/support/RunnableProgram.h"

#include "vm/Interpreter.h"
#include "vm/VMBuffer.h"
#include "vm/VMCode.h"
#include "vm/VMInstall.h"

#include "core/base/Console.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CCode.h"
#include "core/code/CodeTable.h"
#include "core/code/ScriptRegistry.h"
#include "core/code/VariableAccess.h"
#include "core/code/VariableSlot.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/GameDataInfo.h"
#include "core/services/Instance.h"
#include "core/services/VMServices.h"
#include "core/value/HeldValue.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueConversion.h"
#include "script/builtins/MathBuiltins.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kFib = R"(
    push.i 27
    conv.i.v
    call.i scr_fib 1
    ret.v
)";
const char* const kFibScript = R"(
.arguments 1
    push.v args.argument0
    push.i.e 2
    conv.i.v
    set.v.v lt
    bf recurse
    push.v args.argument0
    ret.v
recurse:
    push.v args.argument0
    push.i.e 2
    conv.i.v
    sub.v.v
    call.i scr_fib 1
    push.v args.argument0
    push.i.e 1
    conv.i.v
    sub.v.v
    call.i scr_fib 1
    add.v.v
    ret.v
)";
const char* const kLoop = R"(
.locals 1
    push.i.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.i 10000000
    conv.i.v
    set.v.v lt
    bf done
    push.v local.i
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v local.i
    b loop
done:
    push.v local.i
    ret.v
)";

// A smoke run counts to 10^5: the plain dispatch's 10^7 took most of its time.
double LoopCount() {
    return bench::BenchUnit_Smoke() ? 1e5 : 1e7;
}
std::string LoopText() {
    std::string text = kLoop;
    if (bench::BenchUnit_Smoke()) text.replace(text.find("10000000"), 8, "100000");
    return text;
}

// A smoke run's concatenations and string buildings are a tenth as many
// (their cost grows with the square of the count).
double ConcatCount() {
    return bench::BenchUnit_Smoke() ? 1e4 : 1e5;
}
int StringsCount() {
    return bench::BenchUnit_Smoke() ? 2000 : 20000;
}
// The characters of string(i) for i below StringsCount().
double StringsLength() {
    double length = 0;
    for (int i = 0; i < StringsCount(); ++i)
        length += double(std::to_string(i).size());
    return length;
}
std::string WithCount(const char* text, const char* full, double count) {
    std::string out = text;
    if (bench::BenchUnit_Smoke()) out.replace(out.find(full), std::strlen(full), std::to_string(long(count)));
    return out;
}

const char* const kConcat = R"(
.locals 2
    push.s ""
    conv.s.v
    pop.v.v local.s
    push.i.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.i 100000
    conv.i.v
    set.v.v lt
    bf done
    push.v local.s
    push.s "x"
    conv.s.v
    add.v.v
    pop.v.v local.s
    push.v local.i
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v local.i
    b loop
done:
    push.v local.s
    ret.v
)";
const char* const kArray = R"(
.locals 3
    push.i.e 0
    conv.i.v
    pop.v.v local.i
fill:
    push.v local.i
    push.i 1000000
    conv.i.v
    set.v.v lt
    bf filled
    push.v local.i
    push.v local.i
    conv.v.i
    pop.v.v local.a[]
    push.v local.i
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v local.i
    b fill
filled:
    push.i.e 0
    conv.i.v
    pop.v.v local.s
    push.i.e 0
    conv.i.v
    pop.v.v local.i
sum:
    push.v local.i
    push.i 1000000
    conv.i.v
    set.v.v lt
    bf done
    push.v local.s
    push.v local.i
    conv.v.i
    push.v local.a[]
    add.v.v
    pop.v.v local.s
    push.v local.i
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v local.i
    b sum
done:
    push.v local.s
    ret.v
)";

// sum(200000) with sum(n) = n == 0 ? 0 : n + sum(n - 1).
constexpr int kDeepDepth = 200000;
const char* const kDeep = R"(
    push.i 200000
    conv.i.v
    call.i scr_sum 1
    ret.v
)";
const char* const kSumScript = R"(
.arguments 1
    push.v args.argument0
    push.i.e 0
    conv.i.v
    set.v.v eq
    bf recurse
    push.i.e 0
    conv.i.v
    ret.v
recurse:
    push.v args.argument0
    push.v args.argument0
    push.i.e 1
    conv.i.v
    sub.v.v
    call.i scr_sum 1
    add.v.v
    ret.v
)";
// a[i] = i for 10^5 elements, then 20 passes of s = s + a[i].
constexpr double kSumsLength = 1e5;
constexpr int kSumsPasses = 20;
const char* const kSums = R"(
.locals 4
    push.i.e 0
    conv.i.v
    pop.v.v local.i
fill:
    push.v local.i
    push.i 100000
    conv.i.v
    set.v.v lt
    bf filled
    push.v local.i
    push.v local.i
    conv.v.i
    pop.v.v local.a[]
    push.v local.i
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v local.i
    b fill
filled:
    push.i.e 0
    conv.i.v
    pop.v.v local.s
    push.i.e 0
    conv.i.v
    pop.v.v local.r
pass:
    push.v local.r
    push.i.e 20
    conv.i.v
    set.v.v lt
    bf done
    push.i.e 0
    conv.i.v
    pop.v.v local.i
sum:
    push.v local.i
    push.i 100000
    conv.i.v
    set.v.v lt
    bf summed
    push.v local.s
    push.v local.i
    conv.v.i
    push.v local.a[]
    add.v.v
    pop.v.v local.s
    push.v local.i
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v local.i
    b sum
summed:
    push.v local.r
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v local.r
    b pass
done:
    push.v local.s
    ret.v
)";
// s = s + string(i) for i below 20,000: 88,890 characters.
const char* const kLuaStrings = R"(
.locals 2
    push.s ""
    conv.s.v
    pop.v.v local.s
    push.i.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.i 20000
    conv.i.v
    set.v.v lt
    bf done
    push.v local.s
    push.v local.i
    call.i string 1
    add.v.v
    pop.v.v local.s
    push.v local.i
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v local.i
    b loop
done:
    push.v local.s
    ret.v
)";

// Sums self.n (the first self variable: id 100000) over every instance of
// object 60.
const char* const kWith = R"(
.locals 1
    push.i.e 0
    conv.i.v
    pop.v.v local.s
    push.i.e 60
    pushenv end
body:
    push.v local.s
    push.v self.n
    add.v.v
    pop.v.v local.s
    popenv body
end:
    push.v local.s
    ret.v
)";
constexpr int kWithObject = 60;
constexpr int kWithInstances = 1000;

void Word(std::vector<uint8_t>& out, uint32_t w) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(w >> (8 * i)));
}

void Quiet(const tagIConsole*, const char*, void*) {}

// The programs as code entries 0-3, 5, 6, 8 and 9; the scripts, fib and
// sum, bound to entries 4 and 7; the with-block's 1,000 instances in a room
// of their own.
struct Machine {
    std::vector<uint8_t> image;
    std::unique_ptr<CCode> fib, loop, concat, array, with, deep, sums, strings;
    CRoom room;

    Machine() {
        // The prepared-table cache is made first so that it outlives the
        // code objects, which leave it when the machine goes at exit.
        VMBufferCache_Count();
        Console_SetSink(Quiet, nullptr);
        VM_Install();
        Builtin_RegisterRow({"string", F_String, 1});
        VM_SetStringSource(&runprog::StringSource());
        runprog::SetEntries({{"fib", kFib},
                             {"loop", LoopText()},
                             {"concat", WithCount(kConcat, "100000", ConcatCount())},
                             {"array", kArray},
                             {"scr_fib", kFibScript},
                             {"with", kWith},
                             {"deep", kDeep},
                             {"scr_sum", kSumScript},
                             {"sums", kSums},
                             {"strings", WithCount(kLuaStrings, "20000", StringsCount())}},
                            {"scr_fib", "scr_sum"});
        CCode_SetEntryReader(runprog::Reader);
        GameData_Info().hasCodeEntries = true;
        GameData_Info().compiledMode = false;
        Script_Init();
        // A data image holding each script's record {name offset, code index}.
        image.assign(8, 0);
        std::vector<uint8_t> chunk;
        const std::pair<const char*, uint32_t> scripts[] = {{"scr_fib", 4}, {"scr_sum", 7}};
        Word(chunk, uint32_t(std::size(scripts)));
        for (const auto& [name, entry] : scripts) {
            const uint32_t nameAt = uint32_t(image.size());
            for (const char* c = name; *c; ++c)
                image.push_back(uint8_t(*c));
            image.push_back(0);
            const uint32_t recordAt = uint32_t(image.size());
            Word(image, nameAt);
            Word(image, entry);
            Word(chunk, recordAt);
        }
        Script_Load(chunk.data(), chunk.size(), image.data(), image.size(), 0);
        Script_Prepare();
        fib = std::make_unique<CCode>(0, false);
        loop = std::make_unique<CCode>(1, false);
        concat = std::make_unique<CCode>(2, false);
        array = std::make_unique<CCode>(3, false);
        with = std::make_unique<CCode>(5, false);
        deep = std::make_unique<CCode>(6, false);
        sums = std::make_unique<CCode>(8, false);
        strings = std::make_unique<CCode>(9, false);
    }

    // The with-block's instances, made when its benchmark first runs: the
    // array benchmark's collections before it would take them (nothing here
    // roots them as a game's rooms do).
    void MakeInstances() {
        if (instancesMade) return;
        instancesMade = true;
        Object_Add(new CObject(kWithObject, "obj_bench", -1));
        for (int i = 0; i < kWithInstances; ++i) {
            auto* instance = new CInstance(kWithObject);
            Object_AddInstance(instance);
            Instance_Table().Insert(instance->id, instance);
            room.AddActive(instance);
            RValue n;
            RValue_MakeReal(&n, i);
            Variable_SetValueOnObject(instance, 100000, kVariableNoIndex, &n);
        }
        Run_SetCurrentRoom(&room);
    }
    bool instancesMade = false;

    double Run(CCode* code) {
        HeldValue result;
        VM_ExecuteCode(code, nullptr, nullptr, &result.value, nullptr, 0, nullptr, 0, nullptr);
        if (result.value.Kind() == RValueKind::String) return double(result.value.str->Length());
        return RValue_ToReal(&result.value);
    }
};

Machine& TheMachine() {
    static Machine machine;
    return machine;
}

void Check(benchmark::State& state, double got, double want) {
    if (got != want) state.SkipWithError(("wrong result " + std::to_string(got)).c_str());
}

void BM_VmFib(benchmark::State& state) {
    Machine& m = TheMachine();
    for (auto _ : state)
        Check(state, m.Run(m.fib.get()), 196418);
}
void BM_VmLoop(benchmark::State& state) {
    Machine& m = TheMachine();
    for (auto _ : state)
        Check(state, m.Run(m.loop.get()), LoopCount());
}
void BM_VmLoopPlainDispatch(benchmark::State& state) {
    Machine& m = TheMachine();
    VM_SetPlainDispatch(true);
    for (auto _ : state)
        Check(state, m.Run(m.loop.get()), LoopCount());
    VM_SetPlainDispatch(false);
}
void BM_VmWith(benchmark::State& state) {
    Machine& m = TheMachine();
    m.MakeInstances();
    for (auto _ : state)
        Check(state, m.Run(m.with.get()), kWithInstances * (kWithInstances - 1) / 2);
}
void BM_VmConcat(benchmark::State& state) {
    Machine& m = TheMachine();
    for (auto _ : state)
        Check(state, m.Run(m.concat.get()), ConcatCount());
}
void BM_VmArray(benchmark::State& state) {
    Machine& m = TheMachine();
    for (auto _ : state) {
        Check(state, m.Run(m.array.get()), 1e6 * (1e6 - 1) / 2);
        // The array is garbage now: collected within the timing, as Lua's
        // collector frees its tables within its run.
        GC_CollectAll();
    }
}

void BM_VmDeep(benchmark::State& state) {
    Machine& m = TheMachine();
    for (auto _ : state)
        Check(state, m.Run(m.deep.get()), double(kDeepDepth) * (kDeepDepth + 1) / 2);
}
void BM_VmSums(benchmark::State& state) {
    Machine& m = TheMachine();
    for (auto _ : state) {
        Check(state, m.Run(m.sums.get()), kSumsPasses * (kSumsLength * (kSumsLength - 1) / 2));
        GC_CollectAll();
    }
}
void BM_VmStrings(benchmark::State& state) {
    Machine& m = TheMachine();
    for (auto _ : state)
        Check(state, m.Run(m.strings.get()), StringsLength());
}

// setup, when given, runs once before the timed chunk.
void RunLua(benchmark::State& state, const char* source, double want, const char* setup = nullptr) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if ((setup && luaL_dostring(L, setup) != LUA_OK) || luaL_loadstring(L, source) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        lua_call(L, 0, 1);
        Check(state, lua_tonumber(L, -1), want);
        lua_pop(L, 1);
    }
    lua_close(L);
}

void BM_LuaFib(benchmark::State& state) {
    RunLua(state,
           "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end return fib(27)",
           196418);
}
void BM_LuaLoop(benchmark::State& state) {
    RunLua(state, "local i = 0 while i < 10000000 do i = i + 1 end return i", 1e7);
}
void BM_LuaConcat(benchmark::State& state) {
    RunLua(state,
           ("local s = '' local i = 0 while i < " + std::to_string(long(ConcatCount())) +
            " do s = s .. 'x' i = i + 1 end return #s")
               .c_str(),
           ConcatCount());
}
void BM_LuaArray(benchmark::State& state) {
    RunLua(state,
           "local a = {} local i = 0 while i < 1000000 do a[i] = i i = i + 1 end "
           "local s = 0 i = 0 while i < 1000000 do s = s + a[i] i = i + 1 end return s",
           1e6 * (1e6 - 1) / 2);
}

void BM_LuaDeep(benchmark::State& state) {
    RunLua(state,
           "local function sum(n) if n == 0 then return 0 end return n + sum(n - 1) end return sum(200000)",
           double(kDeepDepth) * (kDeepDepth + 1) / 2);
}
void BM_LuaSums(benchmark::State& state) {
    RunLua(state,
           "local a = {} for i = 0, 99999 do a[i] = i end "
           "local s = 0 for _ = 1, 20 do for i = 0, 99999 do s = s + a[i] end end return s",
           kSumsPasses * (kSumsLength * (kSumsLength - 1) / 2));
}
void BM_LuaStrings(benchmark::State& state) {
    RunLua(state,
           ("local s = '' for i = 0, " + std::to_string(StringsCount() - 1) + " do s = s .. tostring(i) end return #s")
               .c_str(),
           StringsLength());
}

void BM_LuaWith(benchmark::State& state) {
    // The instances as 1,000 tables made once, as the instances are.
    RunLua(state, "local s = 0 for _, o in ipairs(objects) do s = s + o.n end return s",
           kWithInstances * (kWithInstances - 1) / 2,
           "objects = {} for i = 0, 999 do objects[#objects + 1] = {n = i} end");
}

BENCHMARK(BM_VmFib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaFib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VmLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VmLoopPlainDispatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VmConcat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaConcat)->Unit(benchmark::kMillisecond);
// Long enough that both sides run warm: the first runs fault in the memory
// their arrays grow into, later ones reuse what the collections freed.
BENCHMARK(BM_VmArray)->Unit(benchmark::kMillisecond)->Apply(bench::OwnMinTime<2000>);
BENCHMARK(BM_LuaArray)->Unit(benchmark::kMillisecond)->Apply(bench::OwnMinTime<2000>);
BENCHMARK(BM_VmSums)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaSums)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VmStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VmDeep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaDeep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VmWith)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaWith)->Unit(benchmark::kMicrosecond);

// Each pair's speed-up in every round: the lowest, the median and the
// highest. A goal is met when the median reaches it, four rounds in five
// do, and no round falls below nine tenths of it.
int RunRounds(int argc, char** argv, const std::vector<bench::RatioPair>& pairs) {
    int rounds = bench::BenchUnit_TakeSmoke(&argc, argv) ? 1 : 10;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
        else argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::map<std::string, std::vector<double>> ratios;
    bool failed = false;
    // The with-block's instances are not roots: the array rows' collections
    // in a later round would take them. Its report-only pair runs in the
    // first round alone, unless a filter was given.
    const std::string filter = benchmark::GetBenchmarkFilter();
    const bool allRows = filter.empty() || filter == "." || filter == "all";
    for (int round = 1; round <= rounds; ++round) {
        std::printf("\nround %d of %d\n", round, rounds);
        bench::RatioReporter reporter;
        if (round == 1 || !allRows) benchmark::RunSpecifiedBenchmarks(&reporter);
        else benchmark::RunSpecifiedBenchmarks(&reporter, "BM_(Vm|Lua)(Fib|Loop|Concat|Array|Sums|Strings|Deep)");
        for (const std::string& failure : reporter.Failed()) {
            std::fprintf(stderr, "benchmark failed: %s\n", failure.c_str());
            failed = true;
        }
        for (const bench::RatioPair& p : pairs) {
            auto s = reporter.Times().find(p.subject);
            auto r = reporter.Times().find(p.reference);
            if (s != reporter.Times().end() && r != reporter.Times().end() && s->second > 0)
                ratios[p.label].push_back(r->second / s->second);
        }
    }
    std::printf("\n%-58s %7s %7s %7s %s\n", "speed-up over rounds", "min", "median", "max", "goal");
    for (const bench::RatioPair& p : pairs) {
        std::vector<double>& r = ratios[p.label];
        if (r.empty()) {
            std::printf("%-58s not measured\n", p.label.c_str());
            continue;
        }
        std::sort(r.begin(), r.end());
        const double median = r.size() % 2 ? r[r.size() / 2] : (r[r.size() / 2 - 1] + r[r.size() / 2]) / 2;
        std::printf("%-58s %6.2fx %6.2fx %6.2fx", p.label.c_str(), r.front(), median, r.back());
        if (p.goal > 0) {
            const size_t met = size_t(std::count_if(r.begin(), r.end(), [&](double v) { return v >= p.goal; }));
            std::printf(" %.2fx %s, %zu of %zu rounds", p.goal,
                        bench::Verdict(true, median >= p.goal && r.front() >= 0.9 * p.goal &&
                                                 bench::MetInEnoughRounds(met, r.size())),
                        met, r.size());
        }
        std::printf("\n");
    }
    std::printf("peak resident memory of the run: %.1f MB\n", bench::PeakResidentMb());
    benchmark::Shutdown();
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    return RunRounds(argc, argv,
                     {{"fib(27) vs Lua", "BM_VmFib", "BM_LuaFib", 1.0},
                      {"10^7 integer loop vs Lua", "BM_VmLoop", "BM_LuaLoop", 1.0},
                      {"10^5 concatenations vs Lua", "BM_VmConcat", "BM_LuaConcat", 1.0},
                      {"10^6 array fill and sum vs Lua", "BM_VmArray/min_time:2.000", "BM_LuaArray/min_time:2.000",
                       1.0},
                      {"20 sums over a 10^5 array vs Lua", "BM_VmSums", "BM_LuaSums", 1.0},
                      {"string building from string(i) vs Lua", "BM_VmStrings", "BM_LuaStrings", 1.0},
                      {"200,000-deep recursion vs Lua", "BM_VmDeep", "BM_LuaDeep", 1.0},
                      {"with-block over 1,000 instances vs Lua over 1,000 tables", "BM_VmWith", "BM_LuaWith", 0},
                      {"prepared handlers vs plain dispatch", "BM_VmLoop", "BM_VmLoopPlainDispatch", 0}});
}
