// Built-in variables through the table against direct field access:
//  - reading x and image_index of an instance by table index (the getter
//    behind one table load and an indirect call) against reading the field
//    into a value;
//  - writing them through the setter (conversion, unchanged-value check and
//    the position update) against storing the field.

#include "RatioReporter.h"

#include "core/base/Console.h"
#include "core/code/GlobalVariables.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/Instance.h"
#include "world/WorldInstall.h"
#include "world/variables/BuiltinVariableTable.h"

namespace {

struct Table {
    // The order matters: World_Install and Variable_BuiltIn_Init run before the two lookups, which
    // need a filled table to search. The indices found here then serve every table benchmark.
    Table() {
        World_Install();
        Variable_BuiltIn_Init();
        x = Variable_BuiltIn_Find("x");
        imageIndex = Variable_BuiltIn_Find("image_index");
    }
    int x = -1;
    int imageIndex = -1;
};

// A function-local static, so the setup runs once, on the first call. The table benchmarks call
// this before their loops, which keeps the setup out of the measured time.
Table& TheTable() {
    static Table table;
    return table;
}

void BM_TableRead(benchmark::State& state) {
    const int index = state.range(0) == 0 ? TheTable().x : TheTable().imageIndex;
    auto* instance = new CInstance(0);
    instance->x = 12.5f;
    instance->imageIndex = 3.0f;
    RValue out;
    for (auto _ : state) {
        // Only this call is timed with its table load; the name lookup is already done. Argument 0
        // selects x and argument 1 selects image_index, in all four benchmarks.
        Variable_BuiltIn_Get(instance, index, kBuiltinVariableNoIndex, &out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TableRead)->Arg(0)->Arg(1);

void BM_DirectRead(benchmark::State& state) {
    auto* instance = new CInstance(0);
    instance->x = 12.5f;
    instance->imageIndex = 3.0f;
    // The member pointer is chosen once outside the loop, so both arguments run the same loop body
    // and differ only in the field they reach.
    float CInstance::*field = state.range(0) == 0 ? &CInstance::x : &CInstance::imageIndex;
    RValue out;
    for (auto _ : state) {
        RValue_MakeReal(&out, double(instance->*field));
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DirectRead)->Arg(0)->Arg(1);

void BM_TableWrite(benchmark::State& state) {
    const int index = state.range(0) == 0 ? TheTable().x : TheTable().imageIndex;
    // The entry is fetched before the loop, so the write figure covers the indirect setter call
    // but not the table load that the read benchmark includes.
    const BuiltinVariable* entry = Variable_BuiltIn_Entry(index);
    auto* instance = new CInstance(0);
    RValue value;
    double v = 0.0;
    for (auto _ : state) {
        RValue_MakeReal(&value, v);
        entry->setter(instance, kBuiltinVariableNoIndex, &value);
        v = v == 0.0 ? 1.5 : 0.0; // a changed value every time
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TableWrite)->Arg(0)->Arg(1);

void BM_DirectWrite(benchmark::State& state) {
    auto* instance = new CInstance(0);
    float CInstance::*field = state.range(0) == 0 ? &CInstance::x : &CInstance::imageIndex;
    RValue value;
    double v = 0.0;
    for (auto _ : state) {
        RValue_MakeReal(&value, v);
        // Makes the compiler treat value as used and possibly changed, so the narrowing from
        // double to float below is really done on each pass.
        benchmark::DoNotOptimize(value);
        instance->*field = float(value.real);
        v = v == 0.0 ? 1.5 : 0.0;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DirectWrite)->Arg(0)->Arg(1);

} // namespace

int main(int argc, char** argv) {
    // Each row pairs two benchmark names, the table form and then the direct form. The suffix is
    // the Arg value the library appends, so changing an Arg or a function name means changing the
    // row too.
    return bench::RunWithRatios(
        argc, argv,
        {{"read x through the table", "BM_TableRead/0", "BM_DirectRead/0", 0.0},
         {"read image_index through the table", "BM_TableRead/1", "BM_DirectRead/1", 0.0},
         {"write x through the table", "BM_TableWrite/0", "BM_DirectWrite/0", 0.0},
         {"write image_index through the table", "BM_TableWrite/1", "BM_DirectWrite/1", 0.0}});
}
