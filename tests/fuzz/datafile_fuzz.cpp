// Whole data files through both loader passes and the link step: any input
// must be loaded or refused, never read or written outside its block.

#include "FuzzHeap.h"
#include "support/CoreTestBuiltins.h"

#include "assets/datafile/DataFileLoader.h"
#include "core/base/Console.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CodeTable.h"
#include "core/code/CoreBootstrap.h"
#include "core/code/ScriptRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/ShellServices.h"

#include <cstdint>
#include <vector>

namespace {

bool ReadsNothing(KXObjectBase*, int, RValue*) {
    return false;
}

void RegisterCore(int majorVersion) {
    RegisterCoreTestBuiltins(majorVersion);
}

DummyConsole g_datafileQuiet;

void DatafileFuzz_SetUp() {
    // Log lines would drown the fuzzer's own output.
    g_LogConsole = &g_datafileQuiet;
    g_DebugConsole = &g_datafileQuiet;
    Runner_Options().headless = true;
    GC_SetEnabled(false);
    Variable_BuiltIn_Init();
    Variable_BuiltIn_Add("x", ReadsNothing, nullptr, false);
    DataFile_SetBuiltinRegistration(RegisterCore);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (DatafileFuzz_SetUp(), true);
    (void)ready;
    // The loader patches the image in place, so it gets a writable copy.
    std::vector<uint8_t> image(data, data + size);
    try {
        if (LoadGameHeader(image.data(), image.size())) LoadGameChunks(image.data(), image.size());
    } catch (const KXQVLException&) {
        // A name no registry knows ends the load as a runtime error.
    }
    Script_Free();
    Code_FreeEntries();
    if (GC_GlobalObject()) fuzzheap::ResetCore();
    FreeGameData();
    CoreBootstrap_SetVariableCounts(0, 0);
    return 0;
}
