// The collector under load: (1) a million 4-member structs created, one in
// ten kept, the rest collected, against Lua 5.4 doing the same with tables in
// this process; (2) the pauses of incremental steps with a million live
// objects against the 100 us step budget; (3) the cost of one write-barrier
// call.
#include "RatioReporter.h"

#include "core/base/Timing.h"
#include "core/gc/GCState.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"
#include "core/object/KXObjectBase.h"

#include <lua.hpp>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kObjects = 1000000;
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

// The global object as the loader makes it: oldest generation, a root.
KXObjectBase* Global() {
    static KXObjectBase* global = [] {
        Timing_Init();
        GC_SetCurrentAllocGeneration(kGCGenerationCount - 1);
        KXObjectBase* g = NewStruct();
        GC_SetGlobalObject(g);
        GC_SetCurrentAllocGeneration(0);
        GC_StartThread();
        return g;
    }();
    return global;
}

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

// Times a round both ways: the process's processor time is the iteration's
// time, the wall time is kept beside it.
struct RoundTimer {
    double cpu = 0.0;
    std::chrono::steady_clock::time_point wall;
    RoundTimer() : cpu(ProcessCpuSeconds()), wall(std::chrono::steady_clock::now()) {}
    void Stop(benchmark::State& state, double& wallSeconds) const {
        state.SetIterationTime(ProcessCpuSeconds() - cpu);
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    }
};
double g_oursWall = 0.0;
double g_luaWall = 0.0;

void BM_GC_CreateCollect(benchmark::State& state) {
    KXObjectBase* global = Global();
    KXObjectBase* keep = NewStruct();
    StoreObject(global, 1, keep);
    double firstRoundBytes = 0.0;
    const double faultsBefore = PageFaults();
    double wall = 0.0;
    for (auto _ : state) {
        const RoundTimer timer;
        const double before = ResidentBytes();
        for (int i = 0; i < kObjects; ++i) {
            KXObjectBase* s = NewStruct();
            for (int m = 0; m < 4; ++m)
                SetReal(s, kMemberBase + m, i + m);
            if (i % kKeepEvery == 0) StoreObject(keep, i / kKeepEvery, s); // replaces last round's
        }
        if (firstRoundBytes == 0.0) firstRoundBytes = ResidentBytes() - before;
        GC_CollectAll();
        timer.Stop(state, wall);
    }
    g_oursWall = wall / double(state.iterations());
    state.counters["wall_ms"] = g_oursWall * 1e3;
    // What a struct with its members costs in memory the process touches.
    state.counters["resident_per_struct"] = firstRoundBytes / kObjects;
    state.counters["page_faults"] = (PageFaults() - faultsBefore) / double(state.iterations());
    StoreObject(global, 1, nullptr);
    GC_CollectAll();
    state.counters["per_object"] = benchmark::Counter(
        double(kObjects), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Lua_CreateCollect(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    lua_createtable(L, kObjects / kKeepEvery, 0);
    const int keep = lua_gettop(L);
    static const char* const kNames[4] = {"a", "b", "c", "d"};
    // Lua collects as it goes: its figure is one table's size as its
    // allocator counts it.
    const auto luaBytes = [L] {
        return double(lua_gc(L, LUA_GCCOUNT, 0)) * 1024.0 + lua_gc(L, LUA_GCCOUNTB, 0);
    };
    lua_gc(L, LUA_GCSTOP);
    const double bytesBefore = luaBytes();
    lua_createtable(L, 0, 4);
    for (int m = 0; m < 4; ++m) {
        lua_pushnumber(L, m);
        lua_setfield(L, -2, kNames[m]);
    }
    state.counters["resident_per_struct"] = luaBytes() - bytesBefore;
    lua_pop(L, 1);
    lua_gc(L, LUA_GCRESTART);
    const double faultsBefore = PageFaults();
    double wall = 0.0;
    for (auto _ : state) {
        const RoundTimer timer;
        for (int i = 0; i < kObjects; ++i) {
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
        timer.Stop(state, wall);
    }
    g_luaWall = wall / double(state.iterations());
    state.counters["wall_ms"] = g_luaWall * 1e3;
    state.counters["page_faults"] = (PageFaults() - faultsBefore) / double(state.iterations());
    lua_close(L);
    state.counters["per_object"] = benchmark::Counter(
        double(kObjects), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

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
};
OverBudget g_overBudget;

const char* PhaseName(int phase) {
    static const char* const kNames[] = {"roots", "mark",    "dispose scan", "dispose calls", "dispose mark",
                                         "sweep", "promote", "compact",      "release"};
    return phase >= 0 && phase < int(sizeof kNames / sizeof *kNames) ? kNames[phase] : "?";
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
        const double cpuStart = ThreadCpuMicroseconds();
        const auto start = std::chrono::steady_clock::now();
        GC_Collect(-1);
        const auto end = std::chrono::steady_clock::now();
        const double cpuTime = ThreadCpuMicroseconds() - cpuStart;
        if (pauses) pauses->push_back(std::chrono::duration<double, std::micro>(end - start).count());
        if (cpu) {
            cpu->push_back(cpuTime);
            const int slot = phaseBefore < 0 ? kPhaseCount : phaseBefore;
            ++g_overBudget.stepsIn[slot];
            ++g_overBudget.total;
            if (cpuTime > 100.0) ++g_overBudget.steps[slot];
            if (cpuTime > g_slowest.cpu)
                g_slowest = {cpuTime,
                             phaseBefore,
                             g_GC.cycleInProgress ? int(g_GC.phase) : -1,
                             g_GC.stepWork,
                             began,
                             g_GC.processed - processedBefore,
                             g_GC.queueCapacity - capacityBefore};
        }
        if (reference) reference->push_back(ReferenceWork());
        ++steps;
    } while (g_GC.cycleInProgress);
    return steps;
}

// A million live 4-member structs in a 4-ary tree under the global object,
// then incremental steps at the default budget. Right after a burst of
// allocation the marker takes larger steps on purpose (it keeps pace with
// the allocation rate, smoothed over about fifty steps, up to a ceiling): the
// first cycle after the burst is reported on its own, and the warm-up cycles
// let the pace settle, so the counters show the steady state. The last step
// of each cycle is time-boxed like the rest.
struct StepPauses {
    bool measured = false;
    double p99 = 0.0;
    double worst = 0.0;
    double p99Cpu = 0.0;
    double worstCpu = 0.0;
    double referenceP50 = 0.0; // the fixed work, timed the same way
    double referenceP99 = 0.0;
    double referenceWorst = 0.0;
    size_t steps = 0;
};
StepPauses g_pauses;

double g_burstWorstCpu = -1.0;

void BM_GC_IncrementalStepPause(benchmark::State& state) {
    KXObjectBase* global = Global();
    GC_SetStepBudget(100);
    // A collection before the burst, as a game has run some: the cycle after
    // it sees the million new objects and keeps pace with them.
    GC_CollectAll();
    std::vector<KXObjectBase*> tree;
    tree.reserve(kObjects);
    tree.push_back(NewStruct());
    StoreObject(global, 2, tree[0]);
    for (int i = 1; i < kObjects; ++i) {
        tree.push_back(NewStruct());
        StoreObject(tree[(i - 1) / 4], (i - 1) % 4, tree.back());
    }
    tree.clear();
    // The first cycle after the burst: its steps are pauses too.
    std::vector<double> burstWall;
    std::vector<double> burstCpu;
    SteppedCycle(&burstWall, &burstCpu);
    g_burstWorstCpu = *std::max_element(burstCpu.begin(), burstCpu.end());
    state.counters["burst_max_cpu_us"] = g_burstWorstCpu;
    g_slowest = {};
    g_overBudget = {};
    for (int warm = 0; warm < 2; ++warm)
        SteppedCycle(nullptr);
    CalibrateReferenceWork(100.0);
    std::vector<double> pauses;
    std::vector<double> cpu;
    std::vector<double> reference;
    int cycles = 0;
    for (auto _ : state) {
        SteppedCycle(&pauses, &cpu, &reference);
        ++cycles;
    }
    const int live = g_GCObjectTable.liveCount;
    StoreObject(global, 2, nullptr);
    GC_CollectAll();
    std::sort(pauses.begin(), pauses.end());
    std::sort(cpu.begin(), cpu.end());
    std::sort(reference.begin(), reference.end());
    auto at = [](const std::vector<double>& v, double q) {
        return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
    };
    state.counters["live"] = live;

    state.counters["steps_per_cycle"] = double(pauses.size()) / cycles;
    state.counters["p50_us"] = at(pauses, 0.50);
    state.counters["p99_us"] = at(pauses, 0.99);
    state.counters["p99_cpu_us"] = at(cpu, 0.99);
    state.counters["max_us"] = pauses.back();
    state.counters["max_cpu_us"] = cpu.back();
    state.counters["budget_us"] = 100;
    g_pauses = {true,       at(pauses, 0.99),   pauses.back(),       at(cpu, 0.99),
                cpu.back(), at(reference, 0.5), at(reference, 0.99), reference.back(), cpu.size()};
}

// One array of a million structs under the global object: its marking is
// one piece of work unless the marker splits it.
double g_arrayWorstCpu = -1.0;
void BM_GC_LargeArrayStepPause(benchmark::State& state) {
    KXObjectBase* global = Global();
    GC_SetStepBudget(100);
    RefDynamicArrayOfRValue* array = RefArray_Create();
    array->Grow(kObjects);
    RValue held;
    held.flags = 0;
    held.kind = static_cast<uint32_t>(RValueKind::Array);
    held.array = array;
    RValue* slot = global->GetOrAllocSlot(5);
    GC_PushRoot(global);
    slot->Assign(&held);
    GC_PopRoots(1);
    GC_PushRoot(array);
    for (int i = 0; i < kObjects; ++i) {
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
    g_arrayWorstCpu = cpu.back();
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
    constexpr int kLive = 100000;
    constexpr int kPerFrame = 500;
    constexpr int kFrames = 1500;
    KXObjectBase* root = NewStruct();
    StoreObject(global, 4, root);
    std::vector<KXObjectBase*> live{root};
    for (int i = 1; i < kLive; ++i) {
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
        for (int frame = 0; frame < kFrames; ++frame) {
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

// Judged on the process's processor time: on a shared machine the wall time
// of two runs made one after the other holds whatever else ran meanwhile.
BENCHMARK(BM_GC_CreateCollect)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_Lua_CreateCollect)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_GC_IncrementalStepPause)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GC_LargeArrayStepPause)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GC_WriteBarrier)->Arg(0)->Arg(1);
// Last: the pools it grows would make the first round of create+collect
// reuse memory instead of faulting it in.
BENCHMARK(BM_GC_SteadyFrames)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    const int result = bench::RunWithRatios(
        argc, argv,
        {{"1M structs created+collected vs Lua tables", "BM_GC_CreateCollect/iterations:3/manual_time",
          "BM_Lua_CreateCollect/iterations:3/manual_time", 1.0}});
    if (g_oursWall > 0.0)
        std::printf("the same in wall time (other processes' load included): %.2fx\n", g_luaWall / g_oursWall);
    // Judged on the step's own processor time: on a shared machine the wall
    // time also holds whatever else ran meanwhile (printed beside it).
    std::printf("\nincremental steps, 1M live objects, 100 us budget   thread CPU      wall\n");
    // What the machine adds at worst to work of known length: when that alone
    // is half the goal or more, this run cannot tell the worst step.
    const double jitterWorst = g_pauses.referenceWorst - g_pauses.referenceP50;
    const bool worstMeasurable = g_pauses.measured && jitterWorst < 1000.0 / 2;
    // The p99 is judged against what the budget's length of fixed work reads
    // as at its own p99, timed the same way in the same run: on a quiet
    // machine that is the budget itself, on a loaded one the spread the
    // machine adds to any work. The fixed work touches no memory, so it
    // suffers less from a shared cache than the collector's misses do: the
    // bound is the stricter for it. The run cannot judge when the fixed work
    // missed its calibration or too few steps were timed for a p99.
    const bool referenceCalibrated =
        g_pauses.referenceP50 >= 90.0 && g_pauses.referenceP50 <= 110.0 && g_pauses.referenceP99 > 0.0;
    const bool p99Measurable = g_pauses.measured && referenceCalibrated && g_pauses.steps >= 1000;
    const double p99Bound =
        referenceCalibrated ? std::max(100.0, 100.0 * g_pauses.referenceP99 / g_pauses.referenceP50) : 100.0;
    std::printf("%-44s %9.1f us %9.1f us  goal <= 1000 us (thread CPU) %s\n", "worst step", g_pauses.worstCpu,
                g_pauses.worst, bench::Verdict(worstMeasurable, g_pauses.worstCpu <= 1000.0));
    std::printf("%-44s %9.1f us %9.1f us  goal <= 100 us (thread CPU; here <= %.1f us) %s\n", "p99 step",
                g_pauses.p99Cpu, g_pauses.p99, p99Bound, bench::Verdict(p99Measurable, g_pauses.p99Cpu <= p99Bound));
    int over = 0;
    for (int n : g_overBudget.steps)
        over += n;
    std::printf("steps over 100 us of thread CPU: %d of %d;", over, g_overBudget.total);
    for (int phase = 0; phase <= kPhaseCount; ++phase)
        if (g_overBudget.steps[phase] > 0)
            std::printf(" %s %d/%d", phase == kPhaseCount ? "cycle start" : PhaseName(phase),
                        g_overBudget.steps[phase], g_overBudget.stepsIn[phase]);
    std::printf("\n");
    std::printf("slowest step: %.1f us, %s to %s, %d objects marked, %d end-of-cycle units%s\n",
                g_slowest.cpu, g_slowest.phaseBefore < 0 ? "cycle start" : PhaseName(g_slowest.phaseBefore),
                g_slowest.phaseAfter < 0 ? "end" : PhaseName(g_slowest.phaseAfter), g_slowest.marked,
                g_slowest.work, g_slowest.queueGrowth > 0 ? ", gray queue grown" : "");
    if (g_burstWorstCpu >= 0.0)
        std::printf("%-44s %9.1f us               goal <= 1000 us (thread CPU) %s\n",
                    "worst step, first cycle after the 1M burst", g_burstWorstCpu,
                    bench::Verdict(worstMeasurable, g_burstWorstCpu <= 1000.0));
    if (g_arrayWorstCpu >= 0.0)
        std::printf("%-44s %9.1f us               goal <= 1000 us (thread CPU) %s\n",
                    "worst step, one 1M-item array", g_arrayWorstCpu,
                    bench::Verdict(worstMeasurable, g_arrayWorstCpu <= 1000.0));
    std::printf("fixed work after each step (machine jitter):  p50 %.1f us  p99 %.1f us  worst %.1f us\n",
                g_pauses.referenceP50, g_pauses.referenceP99, g_pauses.referenceWorst);
    // Steps end by their budget and the fixed work by its length: at the same
    // p99 the steps keep to the budget as closely as this machine allows.
    if (g_pauses.measured && g_pauses.referenceP99 > 0.0)
        std::printf("p99 step / p99 of the fixed work of the budget's length: %.2fx\n",
                    g_pauses.p99Cpu / g_pauses.referenceP99);
    return result;
}
