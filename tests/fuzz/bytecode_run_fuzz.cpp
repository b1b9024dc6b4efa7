// Code entries run as the interpreter runs them: any bytes (after a 2-byte
// entry offset) the verifier accepts run with a step budget and a small cap
// on the stack block, over a few built-ins (one returning its argument, one
// printing, the try hooks, a script throw and a runtime error). No input may
// crash, leak or hang; errors leave as runtime errors.
// A budget sends every instruction through the checked loop, so a program
// that ends within it runs once more without one, on the prepared loop that
// game code takes, and must end the same way: result, printed text and error.

#include "FuzzHeap.h"
#include "vm/Interpreter.h"
#include "vm/VMCode.h"

#include "core/base/Console.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CCode.h"
#include "core/error/RuntimeError.h"
#include "core/object/Array.h"
#include "core/services/VMServices.h"
#include "core/value/HeldValue.h"
#include "script/object/Exceptions.h"

#include "core/value/ValueConversion.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void BytecodeRunFuzz_Echo(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc > 0) result->Assign(&args[0]);
}
std::string& Printed() {
    static std::string text;
    return text;
}
void AppendValueText(std::string& out, const RValue* v) {
    char text[64];
    switch (v->Kind()) {
    case RValueKind::String: out += '"'; out += RValue_GetCString(v); out += '"'; return;
    case RValueKind::Undefined: out += "undefined"; return;
    case RValueKind::Unset: out += "unset"; return;
    case RValueKind::Int32: std::snprintf(text, sizeof text, "i%d", v->i32); break;
    case RValueKind::Int64: std::snprintf(text, sizeof text, "l%lld", static_cast<long long>(v->i64)); break;
    case RValueKind::Bool: std::snprintf(text, sizeof text, "%s", v->real != 0 ? "true" : "false"); break;
    case RValueKind::Real: std::snprintf(text, sizeof text, "%.17g", v->real); break;
    default: std::snprintf(text, sizeof text, "<kind %d>", int(v->Kind())); break;
    }
    out += text;
}
void BytecodeRunFuzz_Print(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    for (int i = 0; i < argc; ++i) {
        Printed() += i ? " " : "";
        AppendValueText(Printed(), &args[i]);
    }
    Printed() += '\n';
}
void BytecodeRunFuzz_Throw(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    RValue undefined;
    RValue_MakeUndefined(&undefined);
    JS_ThrowValue(argc > 0 ? &args[0] : &undefined);
}
void BytecodeRunFuzz_Fail(RValue*, CInstance*, CInstance*, int, RValue*) {
    Error_Report("fuzz failure");
}

constexpr int64_t kBudget = 20000;

const char* const kStrings[] = {"", "a", "12.5", "true"};
uint32_t BytecodeRunFuzz_StringCount() {
    return 4;
}
const char* BytecodeRunFuzz_String(uint32_t i) {
    return i < 4 ? kStrings[i] : nullptr;
}
const VMStringSource kSource{BytecodeRunFuzz_StringCount, BytecodeRunFuzz_String};

// Console text (unhandled exceptions, warnings) joins the printed text.
void BytecodeRunFuzz_Quiet(const tagIConsole*, const char* text, void*) {
    if (text) Printed() += text;
}
void BytecodeRunFuzz_NoExit(int) {}

bool Setup() {
    Code_Function_Add("echo", BytecodeRunFuzz_Echo, -1, false);
    Code_Function_Add("@@try_hook@@", F_JS_TryHook, 2, false);
    Code_Function_Add("@@try_unhook@@", F_JS_TryUnhook, 0, false);
    Code_Function_Add("@@finish_catch@@", F_JS_FinishCatch, 0, false);
    Code_Function_Add("throw", BytecodeRunFuzz_Throw, 1, false);
    Code_Function_Add("fail", BytecodeRunFuzz_Fail, 0, false);
    Code_Function_Add("print", BytecodeRunFuzz_Print, -1, false);
    VM_Install();
    VM_SetStringSource(&kSource);
    VM_SetBlockCap(256 * 1024);
    Array_LengthCap() = 1 << 20;
    VM_SetStepBudget(kBudget);
    Console_SetSink(BytecodeRunFuzz_Quiet, nullptr);
    Error_SetExitHook(BytecodeRunFuzz_NoExit);
    return true;
}

} // namespace

struct Outcome {
    std::string result, printed, error;
    bool ran = false;
    bool budgetSpent = false;
};

Outcome Run(const uint8_t* data, size_t size, int64_t budget) {
    Outcome o;
    const uint32_t entry = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    CCode code(-1, false);
    if (!code.SetBytecode(data + 2, int(size - 2))) return o;
    o.ran = true;
    code.name = "fuzz";
    code.entryOffset = int(entry);
    code.localsCount = 4;
    code.argumentCount = 2;
    VM_SetStepBudget(budget);
    Printed().clear();
    HeldValue result;
    try {
        VM_ExecuteCode(&code, nullptr, nullptr, &result.value, nullptr, 0, nullptr, 0, nullptr);
    } catch (const KXQVLException& e) {
        o.error = e.Message();
        if (o.error.empty()) o.error = "<thrown>";
    }
    o.budgetSpent = o.error.find("step budget of the run exhausted") != std::string::npos;
    AppendValueText(o.result, &result.value);
    o.printed = Printed();
    JS_ResetExceptionState();
    return o;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    if (size < 2 || size > (1u << 16)) return 0;
    const Outcome checked = Run(data, size, kBudget);
    if (checked.ran && !checked.budgetSpent) {
        // Within the budget it cannot hang: the same program on the
        // prepared loop, from a fresh code object.
        const Outcome prepared = Run(data, size, -1);
        if (prepared.result != checked.result || prepared.printed != checked.printed ||
            prepared.error != checked.error) {
            std::fprintf(stderr, "checked and prepared runs differ\nresult: %s | %s\nerror: %s | %s\nprinted:\n%s\n--\n%s\n",
                         checked.result.c_str(), prepared.result.c_str(), checked.error.c_str(),
                         prepared.error.c_str(), checked.printed.c_str(), prepared.printed.c_str());
            std::abort();
        }
    }
    // What the run made on the collected heap (error objects, structs,
    // arrays) goes now: an input that ends with more blocks than it began
    // with makes the fuzzer scan the whole heap for leaks.
    fuzzheap::CollectAll();
    return 0;
}
