#pragma once
// The fuzz targets linked into fuzz_replay, each under its own entry names.

#include <cstddef>
#include <cstdint>

struct FuzzReplayTarget {
    const char* name;
    int (*testOneInput)(const uint8_t*, size_t);
    int (*initialize)(int*, char***); // null when the target has none
};

// Ends with an entry whose name is null.
extern const FuzzReplayTarget g_FuzzReplayTargets[];
