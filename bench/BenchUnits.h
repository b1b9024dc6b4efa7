#pragma once
// The benchmark files linked into bench_all, by name (generated table).

struct BenchUnit {
    const char* name;
    int (*main)(int argc, char** argv);
};

// Ends with a null name.
extern const BenchUnit g_BenchUnits[];
