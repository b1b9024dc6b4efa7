// Regular expressions of unknown origin compiled and run on text: the first
// line is the pattern, the next byte picks the flags, the rest is the text.
// exec, test, search, replace (template and global) and split must end with a
// result or a script error, never a crash or a hang.
#include "core/code/CompiledCalls.h"
#include "core/code/CoreBootstrap.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/BuiltinVariables.h"
#include "core/value/HeldValue.h"
#include "script/object/Exceptions.h"
#include "script/object/ObjectLibrary.h"
#include "script/object/ObjectModel.h"
#include "script/object/StandardObjects.h"
#include "script/object/SupportBuiltins.h"
#include "script/standard/RegExpObject.h"

#include <pcre.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

CompiledModuleDescriptor g_module;

// The runtime's step limit (ten million) lets one backtracking pattern take
// half a second per call, six calls an input; a lower one still reaches the
// limit's error path, far sooner.
constexpr unsigned long kRegExpFuzzMatchLimit = 100000;

void Init() {
    static bool done = false;
    if (done) return;
    done = true;
    // Sweeps dispose inline: handing a batch to the collector's thread waits
    // for its next turn, several times an input.
    GC_SetThreadEnabled(false);
    ObjectLibrary_Install();
    Variable_BuiltIn_Init();
    CoreBootstrap_SetVariableCounts(0, 0);
    CoreBootstrap_SetModule(&g_module);
    CoreBootstrap_BeginLoad();
    CoreBootstrap_EndLoad();
    JS_RegisterSupportFunctions();
    JS_InitPrototypes();
}

RValue Str(const std::string& s) {
    RValue v;
    RValue_InitUnset(&v);
    RValue_MakeString(&v, s.c_str());
    return v;
}

void RegexpFuzz_Call(KXObjectBase* holder, const char* name, KXObjectBase* self, std::vector<RValue> args) {
    RValue method;
    JS_GetProperty(holder, &method, name);
    if (!JS_IsCallable(&method)) return;
    HeldValue result;
    try {
        JS_CallFunction(self, self, &result.value, method.obj, static_cast<int>(args.size()), args.data());
    } catch (const KXQVLException&) {
        JS_ResetExceptionState();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Init();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string pattern = input.substr(0, newline);
    std::string rest = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    static const char* const kFlags[] = {"", "g", "i", "m", "gi", "gm", "im", "gim"};
    const char* flags = kFlags[rest.empty() ? 0 : static_cast<unsigned char>(rest[0]) % 8];
    if (!rest.empty()) rest.erase(0, 1);
    // Script strings end at their first zero byte.
    if (rest.find('\0') != std::string::npos) rest.resize(rest.find('\0'));

    HeldValue regexp;
    RValue args[2] = {Str(pattern), Str(flags)};
    try {
        JS_RegExpConstructor(&regexp.value, nullptr, nullptr, 2, args);
    } catch (const KXQVLException&) {
        JS_ResetExceptionState();
    }
    if (regexp.value.Kind() == RValueKind::Object && regexp.value.obj) {
        KXObjectBase* re = regexp.value.obj;
        if (auto* extra = static_cast<pcre_extra*>(re->ownedBlock2))
            extra->match_limit = std::min(extra->match_limit, kRegExpFuzzMatchLimit);
        RValue subject = Str(rest);
        RValue reValue = regexp.value;
        RValue tmpl = Str("<$1$&$`$'$$>");
        HeldValue wrapper;
        RValue text = Str(rest);
        try {
            JS_StringConstructor(&wrapper.value, nullptr, nullptr, 1, &text);
        } catch (const KXQVLException&) {
            JS_ResetExceptionState();
        }
        RegexpFuzz_Call(JS_RegExpPrototype, "exec", re, {subject});
        RegexpFuzz_Call(JS_RegExpPrototype, "test", re, {subject});
        if (wrapper.value.Kind() == RValueKind::Object) {
            RegexpFuzz_Call(JS_StringPrototype, "search", wrapper.value.obj, {reValue});
            RegexpFuzz_Call(JS_StringPrototype, "match", wrapper.value.obj, {reValue});
            RegexpFuzz_Call(JS_StringPrototype, "replace", wrapper.value.obj, {reValue, tmpl});
            RegexpFuzz_Call(JS_StringPrototype, "split", wrapper.value.obj, {reValue});
        }
        subject.Free();
        tmpl.Free();
        text.Free();
    }
    args[0].Free();
    args[1].Free();
    // What the input made is freed within it: libFuzzer scans the whole heap
    // for leaks after every input that ends with more blocks than it began.
    GC_CollectAll();
    return 0;
}
