// Code entries run as the interpreter runs them: any bytes (after a 2-byte
// entry offset) the verifier accepts run with a step budget and a small cap
// on the stack block, over a few built-ins (one returning its argument, one
// printing, the try hooks, a script throw and a runtime error); the bytes are
// also a script the program may call. No input may crash, leak or hang;
// errors leave as runtime errors.
// A budget sends every instruction through the checked loop, so a program
// that ends within it runs once more without one, on the prepared loop that
// game code takes, and must end the same way: result, printed text and error.

#include "FuzzHeap.h"
#include "vm/Interpreter.h"
#include "vm/VMCode.h"
#include "vm/VMInstall.h"

#include "core/base/Console.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CCode.h"
#include "core/code/ScriptRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/object/Array.h"
#include "core/services/GameDataInfo.h"
#include "core/services/VMServices.h"
#include "core/value/HeldValue.h"
#include "script/object/Exceptions.h"

#include "core/value/ValueConversion.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// The input's bytes are also script 0 (function 100000), entered at their
// start: calls of it run in new frames, which is how the prepared loop's
// inline calls and returns are reached.
struct ScriptInput {
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
};
ScriptInput& CurrentInput() {
    static ScriptInput input;
    return input;
}
bool ReadScriptEntry(int codeIndex, CodeEntryBytes* out) {
    const ScriptInput& input = CurrentInput();
    if (codeIndex != 0 || !input.bytes) return false;
    out->bytes = input.bytes;
    out->size = input.size;
    out->localsWord = 4;
    out->argumentWord = 2;
    out->entryOffset = 0;
    out->name = "fuzz_script";
    return true;
}
void AppendWord(std::vector<uint8_t>& out, uint32_t w) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(w >> (8 * i)));
}
// A script chunk of one record {name, code index 0} in a small image.
struct ScriptImage {
    std::vector<uint8_t> image, chunk;
    ScriptImage() {
        image.assign(8, 0);
        const auto name = uint32_t(image.size());
        const char text[] = "fuzz_script";
        image.insert(image.end(), text, text + sizeof text);
        const auto record = uint32_t(image.size());
        AppendWord(image, name);
        AppendWord(image, 0);
        AppendWord(chunk, 1);
        AppendWord(chunk, record);
    }
};
const ScriptImage& TheScriptImage() {
    static const ScriptImage image;
    return image;
}

// Freeing the scripts after every run announces itself on the debug console.
void FreeScriptsQuietly() {
    static DummyConsole quiet;
    tagIConsole* const saved = g_DebugConsole;
    g_DebugConsole = &quiet;
    Script_Free();
    g_DebugConsole = saved;
}

bool Setup() {
    Builtin_RegisterRow({"echo", BytecodeRunFuzz_Echo, -1});
    Builtin_RegisterRow({"@@try_hook@@", F_JS_TryHook, 2});
    Builtin_RegisterRow({"@@try_unhook@@", F_JS_TryUnhook, 0});
    Builtin_RegisterRow({"@@finish_catch@@", F_JS_FinishCatch, 0});
    Builtin_RegisterRow({"throw", BytecodeRunFuzz_Throw, 1});
    Builtin_RegisterRow({"fail", BytecodeRunFuzz_Fail, 0});
    Builtin_RegisterRow({"print", BytecodeRunFuzz_Print, -1});
    VM_Install();
    CCode_SetEntryReader(ReadScriptEntry);
    GameData_Info().hasCodeEntries = true;
    GameData_Info().compiledMode = false;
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
    CurrentInput() = {data + 2, uint32_t(size - 2)};
    const ScriptImage& image = TheScriptImage();
    if (!Script_Load(image.chunk.data(), image.chunk.size(), image.image.data(), image.image.size(), 0) ||
        !Script_Prepare()) {
        std::fprintf(stderr, "the input's script did not load\n");
        std::abort();
    }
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
    FreeScriptsQuietly();
    CurrentInput() = {};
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
