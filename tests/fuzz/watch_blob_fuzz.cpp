// Code the development environment sends for a watch or a breakpoint
// condition, from a hostile client: the blob is read and linked (names
// linked to the runner's ids, string pushes rewritten) and what links goes
// through the verifier. Links stay inside the bytecode; the verifier never
// reads past it.

#include "DsFuzzSupport.h"

#include "core/code/VariableRegistry.h"
#include "debugger/DebugPacket.h"
#include "debugger/DebugWatches.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void WatchBlobFuzz_SetUp() {
    static bool done = false;
    if (done) return;
    done = true;
    dsfuzz::Init(); // the console silenced
    Code_Variable_FindAlloc(nullptr, "hp");
    Code_Variable_FindAlloc(nullptr, "t");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WatchBlobFuzz_SetUp();
    DebugReader reader(data, size);
    DebugLinkedCode code;
    std::string why;
    if (!Debug_ReadCodeBlob(reader, &code, &why)) {
        if (why.empty()) std::abort(); // every refusal says why
        return 0;
    }
    // The linked bytecode is the declared bytecode, no longer.
    if (code.bytes.size() > size) std::abort();
    if (!Debug_VerifyLinked(code, &why) && why.empty()) std::abort();
    return 0;
}
