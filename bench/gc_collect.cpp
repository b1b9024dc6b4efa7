// The collector under load, in interleaved rounds so that every figure sees
// the machine as the others do: (1) a million 4-member structs made by the
// struct-literal built-in as compiled code makes them, one in ten kept, the
// rest collected, against Lua 5.4 doing the same with tables in this
// process; (2) the pauses of incremental steps with a million live objects
// against the 100 us step budget, in the first cycle after the burst that
// made them and in later cycles; (3) the cost of one write-barrier call.
#include "ObjectLibraryRuntime.h"
#include "RatioReporter.h"

#include "core/base/Timing.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CompiledCalls.h"
#include "core/code/CoreBootstrap.h"
#include "core/gc/GCState.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"
#include "core/object/KXObjectBase.h"
#include "script/object/ObjectModel.h"

#include <lua.hpp>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kObjects = 1000000;
// A smoke run's trees and arrays are a tenth as large.
int ObjectCount() {
    return bench::BenchUnit_Smoke() ? kObjects / 10 : kObjects;
}
constexpr int kKeepEvery = 10;
constexpr int kMemberBase = 700000; // variable ids of the four members

KXObjectBase* NewStruct() {
    return KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
}

void SetReal(KXObjectBase* object, int id, double value) {
    RValue* slot = object->GetOrAllocSlot(id);
    slot->kind = static_cast<uint32_t>(RValueKind::Real);
    slot->real = value;
}

void StoreObject(KXObjectBase* holder, int id, KXObjectBase* child) {
    RValue* slot = holder->GetOrAllocSlot(id);
    RValue v;
    v.flags = 0;
    v.kind = static_cast<uint32_t>(RValueKind::Object);
    v.obj = child;
    GC_PushRoot(holder);
    slot->Assign(&v);
    GC_PopRoots(1);
}

// The runtime as a game's load leaves it: the global object in the oldest
// generation, the collector thread running, the object library and its
// support built-ins registered.
struct Runtime {
    CompiledModuleDescriptor module;
    BuiltinRoutine newObject = nullptr;
    Runtime() {
        Timing_Init();
        ObjectBench_LoadRuntime(&module);
        int index = -1;
        if (Code_Function_Find("@@NewObject@@", &index)) newObject = Builtin_Get(index)->function;
    }
};
Runtime& TheRuntime() {
    static Runtime runtime;
    return runtime;
}
KXObjectBase* Global() {
    TheRuntime();
    return GC_GlobalObject();
}

// The struct literal {a: x, b: x + 1, c: x + 2, d: x + 3} as compiled code
// makes it: the support built-in with name and value pairs.
struct StructLiteral {
    std::array<RValue, 8> args;
    StructLiteral() {
        static const char* const kNames[4] = {"a", "b", "c", "d"};
        for (int m = 0; m < 4; ++m) {
            RValue_InitUnset(&args[size_t(2 * m)]);
            RValue_MakeString(&args[size_t(2 * m)], kNames[m]);
            args[size_t(2 * m + 1)].flags = 0;
            args[size_t(2 * m + 1)].kind = static_cast<uint32_t>(RValueKind::Real);
        }
    }
    ~StructLiteral() {
        for (int m = 0; m < 4; ++m)
            args[size_t(2 * m)].Free();
    }
    KXObjectBase* Make(double x) {
        for (int m = 0; m < 4; ++m)
            args[size_t(2 * m + 1)].real = x + m;
        RValue result;
        RValue_MakeUndefined(&result);
        TheRuntime().newObject(&result, nullptr, nullptr, 8, args.data());
        return result.Kind() == RValueKind::Object ? result.obj : nullptr;
    }
};

// Page faults of the process so far (fresh memory the kernel zeroed).
double PageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt + usage.ru_majflt);
}

// Resident bytes of the process now.
double ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// The processor time of every thread of the process, in seconds: the work a
// round costs, the collector thread's and the kernel's page clearing
// included, without the time the machine gave to other processes.
double ProcessCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}


// The processor time of every thread of the process and the wall time of a
// round: the processor time is what the round is judged on.
struct RoundTimer {
    double cpu = ProcessCpuSeconds();
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double Cpu() const { return ProcessCpuSeconds() - cpu; }
    double Wall() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    }
};

struct CreateCollectRound {
    double cpu = 0.0;
    double wall = 0.0;
    double faults = 0.0;
};

// Ours: the struct literal made by its built-in, every tenth kept in a
// struct (replacing the last round's), then a complete collection.
struct OursCreateCollect {
    KXObjectBase* keep = nullptr;
    double bytesPerStruct = 0.0; // of the first round, whose memory is all new
    CreateCollectRound Run() {
        KXObjectBase* global = Global();
        if (!keep) {
            keep = NewStruct();
            StoreObject(global, 1, keep);
        }
        StructLiteral literal;
        const double faults = PageFaults();
        const double before = ResidentBytes();
        const RoundTimer timer;
        for (int i = 0; i < ObjectCount(); ++i) {
            KXObjectBase* s = literal.Make(i);
            if (i % kKeepEvery == 0) StoreObject(keep, i / kKeepEvery, s);
        }
        const double made = ResidentBytes() - before;
        GC_CollectAll();
        CreateCollectRound round{timer.Cpu(), timer.Wall(), PageFaults() - faults};
        if (bytesPerStruct == 0.0) bytesPerStruct = made / ObjectCount();
        return round;
    }
    void Drop() {
        StoreObject(Global(), 1, nullptr);
        keep = nullptr;
        GC_CollectAll();
    }
};

// The reference: Lua 5.4 tables with the same four fields, every tenth kept
// in an array table, then a full collection. Fixed once; never tuned.
struct LuaCreateCollect {
    lua_State* L = nullptr;
    int keep = 0;
    double bytesPerStruct = 0.0;
    static constexpr const char* kNames[4] = {"a", "b", "c", "d"};
    LuaCreateCollect() {
        L = luaL_newstate();
        lua_createtable(L, ObjectCount() / kKeepEvery, 0);
        keep = lua_gettop(L);
        // Lua collects as it goes: its figure is one table's size as its
        // allocator counts it.
        const auto luaBytes = [this] {
            return double(lua_gc(L, LUA_GCCOUNT, 0)) * 1024.0 + lua_gc(L, LUA_GCCOUNTB, 0);
        };
        lua_gc(L, LUA_GCSTOP);
        const double bytesBefore = luaBytes();
        lua_createtable(L, 0, 4);
        for (int m = 0; m < 4; ++m) {
            lua_pushnumber(L, m);
            lua_setfield(L, -2, kNames[m]);
        }
        bytesPerStruct = luaBytes() - bytesBefore;
        lua_pop(L, 1);
        lua_gc(L, LUA_GCRESTART);
    }
    ~LuaCreateCollect() { lua_close(L); }
    CreateCollectRound Run() {
        const double faults = PageFaults();
        const RoundTimer timer;
        for (int i = 0; i < ObjectCount(); ++i) {
            lua_createtable(L, 0, 4);
            for (int m = 0; m < 4; ++m) {
                lua_pushnumber(L, i + m);
                lua_setfield(L, -2, kNames[m]);
            }
            if (i % kKeepEvery == 0)
                lua_rawseti(L, keep, i / kKeepEvery + 1);
            else
                lua_pop(L, 1);
        }
        lua_gc(L, LUA_GCCOLLECT);
        return {timer.Cpu(), timer.Wall(), PageFaults() - faults};
    }
};

// This thread's processor time in microseconds: a step's own cost, without the
// time the machine spent on other processes meanwhile.
double ThreadCpuMicroseconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// A fixed piece of work as long as one step budget, timed like a step right
// after each one: on a shared or virtual machine a thread's processor time
// also holds cache refills after preemption and time the host took the
// processor away, and this shows how much of that a step's length of work
// saw in this run.
volatile double g_referenceSink = 0.0;
int g_referenceIterations = 60000;
double ReferenceWork() {
    const double start = ThreadCpuMicroseconds();
    double sum = 0.0;
    for (int i = 0; i < g_referenceIterations; ++i)
        sum += double(i) * 0.5;
    g_referenceSink = sum;
    return ThreadCpuMicroseconds() - start;
}

// Sizes the reference work so that its median takes `microseconds`: a shorter
// piece would see less of the machine's interruptions than a step does.
void CalibrateReferenceWork(double microseconds) {
    for (int round = 0; round < 3; ++round) {
        std::vector<double> times;
        for (int k = 0; k < 31; ++k)
            times.push_back(ReferenceWork());
        std::sort(times.begin(), times.end());
        const double median = std::max(times[times.size() / 2], 1.0);
        g_referenceIterations = std::max(1000, int(double(g_referenceIterations) * microseconds / median));
    }
}

// Runs one incrementally stepped collection of generations 0 to 3, recording
// the wall and processor time of every step when pauses is given, and the
// reference work's time after each step when reference is given.
// Where the slowest step of the measured cycles was: the phase it began and
// ended in and its end-of-cycle work units, to tell what to slice next.
struct SlowestStep {
    double cpu = -1.0;
    int phaseBefore = 0;
    int phaseAfter = 0;
    int work = 0;
    bool began = false; // the step started a cycle
    int marked = 0;     // gray-queue entries the step processed
    int queueGrowth = 0;
    long faults = 0;   // page faults the step took
    long preempted = 0; // times the system took the processor from it
};
SlowestStep g_slowest;

// Steps whose processor time passed the budget, by the phase they began in
// (the last entry: steps that began a cycle): a phase whose own work is over
// budget stands out, where the machine's jitter spreads over all of them.
constexpr int kPhaseCount = 9;
struct OverBudget {
    int steps[kPhaseCount + 1] = {};
    int stepsIn[kPhaseCount + 1] = {};
    int total = 0;
    // Steps over a millisecond, and those of them the system preempted or
    // that faulted pages in: what a long step spent its time on.
    int overMillisecond = 0;
    int overMillisecondPreempted = 0;
    int overMillisecondFaulted = 0;
};
OverBudget g_overBudget;

const char* PhaseName(int phase) {
    static const char* const kNames[] = {"roots", "mark",    "dispose scan", "dispose calls", "dispose mark",
                                         "sweep", "promote", "compact",      "release"};
    return phase >= 0 && phase < int(sizeof kNames / sizeof *kNames) ? kNames[phase] : "?";
}

// This thread's page faults and involuntary switches so far.
std::pair<long, long> ThreadFaultsAndSwitches() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {usage.ru_minflt + usage.ru_majflt, usage.ru_nivcsw};
}

int SteppedCycle(std::vector<double>* pauses, std::vector<double>* cpu = nullptr,
                 std::vector<double>* reference = nullptr) {
    GC_RequestCollection();
    g_GC.collectionRequested = false; // keep the size only: stepped, not forced
    int steps = 0;
    do {
        const bool began = !g_GC.cycleInProgress;
        const int phaseBefore = began ? -1 : int(g_GC.phase);
        const int processedBefore = began ? 0 : g_GC.processed;
        const int capacityBefore = g_GC.queueCapacity;
        const auto countsBefore = ThreadFaultsAndSwitches();
        const double cpuStart = ThreadCpuMicroseconds();
        const auto start = std::chrono::steady_clock::now();
        GC_Collect(-1);
        const auto end = std::chrono::steady_clock::now();
        const double cpuTime = ThreadCpuMicroseconds() - cpuStart;
        const auto countsAfter = ThreadFaultsAndSwitches();
        if (pauses) pauses->push_back(std::chrono::duration<double, std::micro>(end - start).count());
        if (cpu) {
            cpu->push_back(cpuTime);
            const int slot = phaseBefore < 0 ? kPhaseCount : phaseBefore;
            ++g_overBudget.stepsIn[slot];
            ++g_overBudget.total;
            if (cpuTime > 100.0) ++g_overBudget.steps[slot];
            if (cpuTime > 1000.0) {
                ++g_overBudget.overMillisecond;
                g_overBudget.overMillisecondPreempted += countsAfter.second > countsBefore.second;
                g_overBudget.overMillisecondFaulted += countsAfter.first > countsBefore.first;
            }
            if (cpuTime > g_slowest.cpu)
                g_slowest = {cpuTime,
                             phaseBefore,
                             g_GC.cycleInProgress ? int(g_GC.phase) : -1,
                             g_GC.stepWork,
                             began,
                             g_GC.processed - processedBefore,
                             g_GC.queueCapacity - capacityBefore,
                             countsAfter.first - countsBefore.first,
                             countsAfter.second - countsBefore.second};
        }
        if (reference) reference->push_back(ReferenceWork());
        ++steps;
    } while (g_GC.cycleInProgress);
    return steps;
}


// One round of pauses: a million live structs made by the literal built-in
// in a 4-ary tree under the global object, then incremental steps at the
// default budget. Right after a burst of allocation the marker takes larger
// steps on purpose (it keeps pace with the allocation rate, smoothed over
// about fifty steps, up to a ceiling): the first cycle after the burst is
// reported on its own, and warm-up cycles let the pace settle before the
// measured ones.
struct PauseRound {
    double burstWorst = 0.0; // thread CPU, us
    double worst = 0.0;
    double p99 = 0.0;
    double worstWall = 0.0;
    double p99Wall = 0.0;
    double referenceP50 = 0.0; // the fixed work of the budget's length, timed the same way
    double referenceP99 = 0.0;
    double referenceWorst = 0.0;
    double p50 = 0.0; // the steps' median and 90th percentile, thread CPU
    double p90 = 0.0;
    size_t steps = 0;
    int live = 0;
};

double At(const std::vector<double>& sorted, double q) {
    return sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))];
}

PauseRound RunPauseRound() {
    KXObjectBase* global = Global();
    GC_SetStepBudget(100);
    // A collection before the burst, as a game has run some: the cycle after
    // it sees the million new objects and keeps pace with them.
    GC_CollectAll();
    PauseRound round;
    {
        StructLiteral literal;
        std::vector<KXObjectBase*> tree;
        tree.reserve(ObjectCount());
        tree.push_back(literal.Make(0));
        StoreObject(global, 2, tree[0]);
        for (int i = 1; i < ObjectCount(); ++i) {
            tree.push_back(literal.Make(i));
            StoreObject(tree[size_t(i - 1) / 4], (i - 1) % 4, tree.back());
        }
    }
    std::vector<double> burstCpu;
    SteppedCycle(nullptr, &burstCpu);
    round.burstWorst = *std::max_element(burstCpu.begin(), burstCpu.end());
    // A smoke run measures one cycle, unwarmed.
    const bool smoke = bench::BenchUnit_Smoke();
    for (int warm = 0; warm < (smoke ? 0 : 2); ++warm)
        SteppedCycle(nullptr);
    std::vector<double> wall;
    std::vector<double> cpu;
    std::vector<double> reference;
    for (int cycle = 0; cycle < (smoke ? 1 : 3); ++cycle)
        SteppedCycle(&wall, &cpu, &reference);
    round.live = g_GCObjectTable.liveCount;
    StoreObject(global, 2, nullptr);
    GC_CollectAll();
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    std::sort(reference.begin(), reference.end());
    round.worst = cpu.back();
    round.p99 = At(cpu, 0.99);
    round.p50 = At(cpu, 0.5);
    round.p90 = At(cpu, 0.9);
    round.worstWall = wall.back();
    round.p99Wall = At(wall, 0.99);
    round.referenceP50 = At(reference, 0.5);
    round.referenceP99 = At(reference, 0.99);
    round.referenceWorst = reference.back();
    round.steps = cpu.size();
    return round;
}

// The harness runs every benchmark once a round, round after round, so the
// figures of one round saw the machine as the others did; each keeps its
// rounds here.
struct Rounds {
    std::vector<CreateCollectRound> ours;
    std::vector<CreateCollectRound> lua;
    std::vector<PauseRound> pauses;
    double oursBytes = 0.0;
    double luaBytes = 0.0;
};
Rounds g_rounds;

// One side's rounds of create + collect, each judged on its processor time.
template <class Side> void CreateCollectRounds(benchmark::State& state, Side& side,
                                               std::vector<CreateCollectRound>& rounds, double& bytes) {
    for (auto _ : state) {
        const CreateCollectRound round = side.Run();
        state.SetIterationTime(round.cpu);
        rounds.push_back(round);
    }
    bytes = side.bytesPerStruct;
    state.counters["bytes_per_struct"] = side.bytesPerStruct;
}

void BM_GC_CreateCollect(benchmark::State& state) {
    static OursCreateCollect ours;
    CreateCollectRounds(state, ours, g_rounds.ours, g_rounds.oursBytes);
}

void BM_Lua_CreateCollect(benchmark::State& state) {
    static LuaCreateCollect lua;
    CreateCollectRounds(state, lua, g_rounds.lua, g_rounds.luaBytes);
}

void BM_GC_StepPauses(benchmark::State& state) {
    Global();
    static const bool calibrated = (CalibrateReferenceWork(100.0), true);
    (void)calibrated;
    for (auto _ : state) {
        const PauseRound round = RunPauseRound();
        g_rounds.pauses.push_back(round);
        state.counters["worst_cpu_us"] = round.worst;
        state.counters["burst_worst_cpu_us"] = round.burstWorst;
        state.counters["p99_cpu_us"] = round.p99;
    }
}

// One array of a million structs under the global object: its marking is
// one piece of work unless the marker splits it. Each round gives its worst
// step, judged at the median like the other rows.
std::vector<double> g_arrayWorstCpu;
void BM_GC_LargeArrayStepPause(benchmark::State& state) {
    KXObjectBase* global = Global();
    GC_SetStepBudget(100);
    RefDynamicArrayOfRValue* array = RefArray_Create();
    array->Grow(ObjectCount());
    RValue held;
    held.flags = 0;
    held.kind = static_cast<uint32_t>(RValueKind::Array);
    held.array = array;
    RValue* slot = global->GetOrAllocSlot(5);
    GC_PushRoot(global);
    slot->Assign(&held);
    GC_PopRoots(1);
    GC_PushRoot(array);
    for (int i = 0; i < ObjectCount(); ++i) {
        RValue item;
        item.flags = 0;
        item.kind = static_cast<uint32_t>(RValueKind::Object);
        item.obj = NewStruct();
        array->ElementAt(i)->Assign(&item);
    }
    GC_PopRoots(1);
    for (int warm = 0; warm < 3; ++warm)
        SteppedCycle(nullptr);
    std::vector<double> cpu;
    for (auto _ : state) {
        GC_RequestCollection();
        g_GC.collectionRequested = false;
        do {
            const double start = ThreadCpuMicroseconds();
            GC_Collect(-1);
            cpu.push_back(ThreadCpuMicroseconds() - start);
        } while (g_GC.cycleInProgress);
    }
    StoreObject(global, 5, nullptr);
    GC_CollectAll();
    std::sort(cpu.begin(), cpu.end());
    g_arrayWorstCpu.push_back(cpu.back());
    state.counters["max_cpu_us"] = cpu.back();
    state.counters["p99_cpu_us"] = cpu[std::min(cpu.size() - 1, size_t(0.99 * double(cpu.size())))];
}

void BM_GC_WriteBarrier(benchmark::State& state) {
    KXObjectBase* global = Global();
    const bool oldToYoung = state.range(0) != 0;
    if (oldToYoung) GC_SetCurrentAllocGeneration(2);
    KXObjectBase* container = NewStruct();
    GC_SetCurrentAllocGeneration(0);
    StoreObject(global, 3, container);
    std::vector<KXObjectBase*> children;
    for (int i = 0; i < 64; ++i)
        children.push_back(NewStruct());
    size_t k = 0;
    for (auto _ : state) {
        GC_WriteBarrier(container, children[k++ & 63]);
        benchmark::ClobberMemory();
    }
    StoreObject(global, 3, nullptr);
    GC_CollectAll();
}

// A game's frames: a live set, a few thousand 4-member structs made and
// dropped per frame, one time-boxed collector step after each. The memory
// the run adds and its page faults show whether the dead of one cycle come
// back before the game has grown the pools for its next frames.
void BM_GC_SteadyFrames(benchmark::State& state) {
    KXObjectBase* global = Global();
    GC_SetStepBudget(100);
    // A smoke run's live set and frames are a tenth as many.
    const int liveCount = bench::BenchUnit_Smoke() ? 10000 : 100000;
    constexpr int kPerFrame = 500;
    const int frames = bench::BenchUnit_Smoke() ? 150 : 1500;
    KXObjectBase* root = NewStruct();
    StoreObject(global, 4, root);
    std::vector<KXObjectBase*> live{root};
    for (int i = 1; i < liveCount; ++i) {
        live.push_back(NewStruct());
        StoreObject(live[size_t(i - 1) / 4], (i - 1) % 4, live.back());
    }
    live.clear();
    GC_CollectAll();
    double grownBytes = 0.0;
    double faults = 0.0;
    for (auto _ : state) {
        const double bytesBefore = ResidentBytes();
        const double faultsBefore = PageFaults();
        for (int frame = 0; frame < frames; ++frame) {
            for (int i = 0; i < kPerFrame; ++i) {
                KXObjectBase* s = NewStruct();
                for (int m = 0; m < 4; ++m)
                    SetReal(s, kMemberBase + m, i + m);
            }
            GC_Collect(-1);
            usleep(1000); // the rest of the frame: the thread takes its turns meanwhile
        }
        grownBytes += ResidentBytes() - bytesBefore;
        faults += PageFaults() - faultsBefore;
    }
    state.counters["grown_MB"] = grownBytes / 1e6 / double(state.iterations());
    state.counters["page_faults"] = faults / double(state.iterations());
    StoreObject(global, 4, nullptr);
    GC_CollectAll();
}

} // namespace


// Judged on processor time: on a shared machine the wall time also holds
// whatever else ran meanwhile (printed beside it).
BENCHMARK(BM_GC_CreateCollect)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Lua_CreateCollect)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_GC_StepPauses)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GC_LargeArrayStepPause)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GC_WriteBarrier)->Arg(0)->Arg(1);
// Last: the pools it grows would make the first round of create+collect
// reuse memory instead of faulting it in.
BENCHMARK(BM_GC_SteadyFrames)->Unit(benchmark::kMillisecond)->Iterations(2);

namespace {

// One figure's row: its rounds' min / median / max, the goal, the verdict
// (the median and four rounds in five) and how many rounds met the goal.
void PrintRow(const char* label, const std::vector<double>& values, bool higherIsBetter, double goal,
              const char* unit) {
    const bench::Spread s = bench::SpreadOf(values);
    std::printf("%-46s %9.2f %9.2f %9.2f %s", label, s.min, s.median, s.max, unit);
    if (goal <= 0.0) {
        std::printf("\n");
        return;
    }
    int met = 0;
    for (double v : values)
        met += higherIsBetter ? v >= goal : v <= goal;
    const bool medianMet = (higherIsBetter ? s.median >= goal : s.median <= goal) &&
                           bench::MetInEnoughRounds(size_t(met), values.size());
    // Judged over five rounds or more, like the harness's pairs.
    std::printf("  goal %s %.2f %s  %s at the median, %d of %zu rounds\n", higherIsBetter ? ">=" : "<=", goal,
                unit, bench::Verdict(values.size() >= size_t(bench::kMinRounds), medianMet), met, values.size());
}

} // namespace

int main(int argc, char** argv) {
    const int result = bench::RunWithRatios(argc, argv, {});
    const Rounds& r = g_rounds;
    if (r.ours.size() != r.lua.size()) return result;
    std::vector<double> speedUp, wallSpeedUp;
    for (size_t i = 0; i < r.ours.size(); ++i) {
        speedUp.push_back(r.lua[i].cpu / r.ours[i].cpu);
        wallSpeedUp.push_back(r.lua[i].wall / r.ours[i].wall);
    }
    std::vector<double> p50, p90, referenceP50;
    std::vector<double> worst, burst, p99, p99Wall, worstWall, jitterP99, jitterWorst, oursMs, luaMs, oursFaults,
        luaFaults;
    for (const PauseRound& p : r.pauses) {
        worst.push_back(p.worst);
        burst.push_back(p.burstWorst);
        p99.push_back(p.p99);
        worstWall.push_back(p.worstWall);
        p99Wall.push_back(p.p99Wall);
        jitterP99.push_back(p.referenceP99);
        jitterWorst.push_back(p.referenceWorst);
        p50.push_back(p.p50);
        p90.push_back(p.p90);
        referenceP50.push_back(p.referenceP50);
    }
    for (size_t i = 0; i < r.ours.size(); ++i) {
        oursMs.push_back(r.ours[i].cpu * 1e3);
        luaMs.push_back(r.lua[i].cpu * 1e3);
        oursFaults.push_back(r.ours[i].faults);
        luaFaults.push_back(r.lua[i].faults);
    }
    std::printf("\nthe rounds one by one (%zu)%41s %9s %9s %9s\n", r.pauses.size(), "", "min", "median", "max");
    PrintRow("create + collect 1M structs vs Lua tables", speedUp, true, 1.0, "x ");
    PrintRow("GC worst step, 1M live (thread CPU)", worst, false, 1000.0, "us");
    PrintRow("GC worst step, first cycle after a 1M burst", burst, false, 1000.0, "us");
    PrintRow("GC p99 step (thread CPU)", p99, false, 100.0, "us");
    if (!g_arrayWorstCpu.empty())
        PrintRow("GC worst step, one 1M-item array", g_arrayWorstCpu, false, 1000.0, "us");
    std::printf("\nbeside them (not judged):\n");
    PrintRow("  ours create + collect, process CPU", oursMs, false, 0.0, "ms");
    PrintRow("  Lua create + collect, process CPU", luaMs, false, 0.0, "ms");
    PrintRow("  the same in wall time (others' load included)", wallSpeedUp, true, 0.0, "x ");
    PrintRow("  ours page faults per round", oursFaults, false, 0.0, "  ");
    PrintRow("  Lua page faults per round", luaFaults, false, 0.0, "  ");
    PrintRow("  GC worst step, wall time", worstWall, false, 0.0, "us");
    PrintRow("  GC p99 step, wall time", p99Wall, false, 0.0, "us");
    // Where the bulk of the steps ends, beside their tail.
    PrintRow("  GC median step (thread CPU)", p50, false, 0.0, "us");
    PrintRow("  GC 90th percentile step (thread CPU)", p90, false, 0.0, "us");
    // What the machine adds to work of known length timed like a step: when
    // it alone passes a goal, the step's figure holds the machine's share.
    PrintRow("  100 us of fixed work after each step, median", referenceP50, false, 0.0, "us");
    PrintRow("  100 us of fixed work after each step, p99", jitterP99, false, 0.0, "us");
    PrintRow("  100 us of fixed work after each step, worst", jitterWorst, false, 0.0, "us");
    std::printf("create + collect by round, ours / Lua, ms:");
    for (size_t i = 0; i < r.ours.size(); ++i)
        std::printf(" %.0f/%.0f", r.ours[i].cpu * 1e3, r.lua[i].cpu * 1e3);
    std::printf("\n");
    std::printf("memory per struct: ours %.0f bytes (first round, resident), Lua %.0f bytes\n", r.oursBytes,
                r.luaBytes);
    int over = 0;
    for (int n : g_overBudget.steps)
        over += n;
    std::printf("steps over 100 us of thread CPU: %d of %d;", over, g_overBudget.total);
    for (int phase = 0; phase <= kPhaseCount; ++phase)
        if (g_overBudget.steps[phase] > 0)
            std::printf(" %s %d/%d", phase == kPhaseCount ? "cycle start" : PhaseName(phase),
                        g_overBudget.steps[phase], g_overBudget.stepsIn[phase]);
    std::printf("\n");
    std::printf("steps over 1 ms of thread CPU: %d, of which the system preempted %d and %d took page faults\n",
                g_overBudget.overMillisecond, g_overBudget.overMillisecondPreempted,
                g_overBudget.overMillisecondFaulted);
    std::printf("slowest step of the rounds: %.1f us, %s to %s, %d objects marked, %d end-of-cycle units, %ld page "
                "faults, %ld preemptions%s\n",
                g_slowest.cpu, g_slowest.phaseBefore < 0 ? "cycle start" : PhaseName(g_slowest.phaseBefore),
                g_slowest.phaseAfter < 0 ? "end" : PhaseName(g_slowest.phaseAfter), g_slowest.marked,
                g_slowest.work, g_slowest.faults, g_slowest.preempted,
                g_slowest.queueGrowth > 0 ? ", gray queue grown" : "");
    return result;
}
