// Code entries run as the interpreter runs them: any bytes (after a 2-byte
// entry offset) the verifier accepts run with a step budget and a small cap
// on the stack block, over a few built-ins (one returning its argument, the
// try hooks, a script throw and a runtime error). No input may crash, leak
// or hang; errors leave as runtime errors.

#include "FuzzHeap.h"
#include "vm/Interpreter.h"
#include "vm/VMCode.h"

#include "core/base/Console.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CCode.h"
#include "core/error/RuntimeError.h"
#include "core/services/VMServices.h"
#include "core/value/HeldValue.h"
#include "script/object/Exceptions.h"

#include <cstdint>
#include <cstring>

namespace {

void BytecodeRunFuzz_Echo(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc > 0) result->Assign(&args[0]);
}
void BytecodeRunFuzz_Throw(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    RValue undefined;
    RValue_MakeUndefined(&undefined);
    JS_ThrowValue(argc > 0 ? &args[0] : &undefined);
}
void BytecodeRunFuzz_Fail(RValue*, CInstance*, CInstance*, int, RValue*) {
    Error_Report("fuzz failure");
}

const char* const kStrings[] = {"", "a", "12.5", "true"};
uint32_t BytecodeRunFuzz_StringCount() {
    return 4;
}
const char* BytecodeRunFuzz_String(uint32_t i) {
    return i < 4 ? kStrings[i] : nullptr;
}
const VMStringSource kSource{BytecodeRunFuzz_StringCount, BytecodeRunFuzz_String};

void BytecodeRunFuzz_Quiet(const tagIConsole*, const char*, void*) {}
void BytecodeRunFuzz_NoExit(int) {}

bool Setup() {
    Code_Function_Add("echo", BytecodeRunFuzz_Echo, -1, false);
    Code_Function_Add("@@try_hook@@", F_JS_TryHook, 2, false);
    Code_Function_Add("@@try_unhook@@", F_JS_TryUnhook, 0, false);
    Code_Function_Add("@@finish_catch@@", F_JS_FinishCatch, 0, false);
    Code_Function_Add("throw", BytecodeRunFuzz_Throw, 1, false);
    Code_Function_Add("fail", BytecodeRunFuzz_Fail, 0, false);
    VM_Install();
    VM_SetStringSource(&kSource);
    VM_SetBlockCap(256 * 1024);
    VM_SetStepBudget(20000);
    Console_SetSink(BytecodeRunFuzz_Quiet, nullptr);
    Error_SetExitHook(BytecodeRunFuzz_NoExit);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    if (size < 2 || size > (1u << 16)) return 0;
    const uint32_t entry = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    CCode code(-1, false);
    if (!code.SetBytecode(data + 2, int(size - 2))) return 0;
    code.name = "fuzz";
    code.entryOffset = int(entry);
    code.localsCount = 4;
    code.argumentCount = 2;
    HeldValue result;
    try {
        VM_ExecuteCode(&code, nullptr, nullptr, &result.value, nullptr, 0, nullptr, 0, nullptr);
    } catch (const KXQVLException&) {
    }
    JS_ResetExceptionState();
    // What the run made on the collected heap (error objects, structs,
    // arrays) goes now: an input that ends with more blocks than it began
    // with makes the fuzzer scan the whole heap for leaks.
    fuzzheap::CollectAll();
    return 0;
}
