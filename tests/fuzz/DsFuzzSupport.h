#pragma once
// Shared set-up of the container text-form fuzz targets: the log console is
// silenced (readers report refusals there), the collector frees the arrays
// and proxies each input leaves behind, and a helper checks that whatever a
// reader accepted is written and read back again.

#include "core/base/Console.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"

#include <cstdlib>
#include <string>

namespace dsfuzz {

inline void Init() {
    static bool done = false;
    if (done) return;
    done = true;
    static DummyConsole quiet;
    g_LogConsole = &quiet;
    g_DebugConsole = &quiet;
    GC_SetEnabled(true);
    GC_SetThreadEnabled(false);
}

inline void Collect() {
    GC_CollectAll();
}

// The text a writer produced, freed; reading it back must be accepted.
template <class Read> void RoundTrip(char* written, Read read) {
    const std::string text = written ? written : "";
    MemoryManager::Free(written);
    if (!read(text.c_str())) std::abort();
}

} // namespace dsfuzz
