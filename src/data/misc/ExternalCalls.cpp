#include "data/misc/ExternalCalls.h"

#include "core/base/Console.h"
#include "core/value/RefCountedString.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsNative.h"
#include "data/file/LoadSave.h"
#include "platform/SharedLibrary.h"

#include <ffi.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

bool ExternalCallsOff = false;

namespace {

// One definition; its index in the table is the function's index. A deque:
// each record's call description points into the record itself.
struct ExternalFunction {
    std::string path;   // the resolved path handed to the loader
    std::string loaded; // the candidate that loaded
    void* module = nullptr;
    std::string name;
    void* entry = nullptr;
    int decorated = 0; // no "_name@bytes" exports on this platform
    int argumentCount = 0;
    bool argumentIsString[kExternalMaxArguments] = {};
    bool resultIsString = false;
    int signature = 0;
    ffi_cif cif{};
    ffi_type* types[kExternalMaxArguments] = {};
};

// Main thread only; a namespace-scope table, so a call pays no guard of a
// function-local static.
std::deque<ExternalFunction> g_functions;
// The same records by index, for a call's lookup (a deque's index is a
// division).
std::vector<ExternalFunction*> g_byIndex;

std::deque<ExternalFunction>& Functions() {
    return g_functions;
}

std::atomic<ExternalEventQueue> g_eventQueue{nullptr};

// The callbacks a library's "RegisterCallbacks" export receives, in C
// types; its own threads may call them.
void Callback_QueueEvent(int mapId, int subtype) {
    if (ExternalEventQueue queue = g_eventQueue.load(std::memory_order_acquire)) {
        queue(mapId, subtype);
        return;
    }
    DS_MapDestroyById(mapId);
}

// A library passes the count, then per pair a key, a real and a text (null
// for the real). A count outside the bound is refused before any argument
// is read, so a library that got it wrong gets -1, not a read past its call.
int Callback_CreateMap(int count, ...) {
    if (count < 0 || count > kExternalMaxMapPairs) return -1;
    std::vector<DsMapPair> pairs(static_cast<size_t>(count));
    va_list arguments;
    va_start(arguments, count);
    for (DsMapPair& pair : pairs) {
        pair.key = va_arg(arguments, const char*);
        pair.real = va_arg(arguments, double);
        pair.text = va_arg(arguments, const char*);
    }
    va_end(arguments);
    return DS_CreateMapFromPairs(count, pairs.data());
}

int Callback_MapAddReal(int mapId, const char* key, double value) {
    return DS_MapAddRealUnchecked(mapId, key, value) ? 1 : 0;
}

int Callback_MapAddString(int mapId, const char* key, const char* text) {
    return DS_MapAddStringUnchecked(mapId, key, text) ? 1 : 0;
}

using RegisterCallbacksEntry = void (*)(void*, void*, void*, void*);

void RegisterCallbacks(void* entry) {
    reinterpret_cast<RegisterCallbacksEntry>(entry)(
        reinterpret_cast<void*>(&Callback_QueueEvent), reinterpret_cast<void*>(&Callback_CreateMap),
        reinterpret_cast<void*>(&Callback_MapAddReal), reinterpret_cast<void*>(&Callback_MapAddString));
}

// Where a file the game names is loaded from: its place on the read side
// when it ships there, else the name as given. Never the save area: that
// would run code from a folder the game writes.
std::string ResolveFile(const char* file, bool logSkipped) {
    if (logSkipped && LoadSave_SaveFileExists(file))
        g_LogConsole->Output("External library %s in the save area is not loaded from there\n", file);
    if (LoadSave_BundleFileExists(file)) {
        std::string bundled = LoadSave_BundlePath(file);
        if (!bundled.empty()) return bundled;
    }
    return file;
}

// The module loaded for path, reusing the one a definition already holds
// (the last match); none after logging the failure.
void* LoadModule(const std::string& path, std::string* loaded) {
    auto& functions = Functions();
    for (auto f = functions.rbegin(); f != functions.rend(); ++f)
        if (f->module && f->path == path) {
            *loaded = f->loaded;
            return f->module;
        }
    std::string error;
    errno = 0;
    if (void* module = platform::OpenSharedLibrary(path.c_str(), &error)) {
        *loaded = path;
        return module;
    }
    const int code = errno;
    const std::string first = error;
    // Each other name is looked for beside the game as the given one was:
    // a bare name would otherwise be searched for only on the system's
    // library path.
    for (const std::string& name : DLL_AlternativeNames(path)) {
        const std::string candidate = ResolveFile(name.c_str(), false);
        if (void* module = platform::OpenSharedLibrary(candidate.c_str(), &error)) {
            *loaded = candidate;
            return module;
        }
    }
    g_LogConsole->Output("LoadLibraryW %s failed with error code %d\n", path.c_str(), code);
    g_DebugConsole->Output("%s\n", first.c_str());
    return nullptr;
}

bool Prepare(ExternalFunction& f, int count, const bool* isString, bool resultIsString) {
    f.argumentCount = count;
    f.resultIsString = resultIsString;
    for (int i = 0; i < kExternalMaxArguments; ++i) {
        f.argumentIsString[i] = i < count && isString && isString[i];
        f.types[i] = f.argumentIsString[i] ? &ffi_type_pointer : &ffi_type_double;
    }
    f.signature = DLL_SignatureCode(count, f.argumentIsString, resultIsString);
    return ffi_prep_cif(&f.cif, FFI_DEFAULT_ABI, unsigned(count), resultIsString ? &ffi_type_pointer : &ffi_type_double,
                        f.types) == FFI_OK;
}

inline ExternalFunction* FunctionAt(int index) {
    return index >= 0 && size_t(index) < g_byIndex.size() ? g_byIndex[size_t(index)] : nullptr;
}

// Closes the module loaded for path (each path that loaded opened it once)
// and clears it from the definitions of that path.
void ClosePath(const std::string& path) {
    void* module = nullptr;
    for (ExternalFunction& f : Functions())
        if (f.module && f.path == path) {
            module = f.module;
            f.module = nullptr;
            f.entry = nullptr;
        }
    if (module) platform::CloseSharedLibrary(module);
}

} // namespace

std::deque<std::string> DLL_AlternativeNames(const std::string& path) {
    static const char* const kForms[] = {"%s.so",       "lib%s.so",     "%s_x64.so",       "lib%s_x64.so",
                                         "%s_arm.so",   "lib%s_arm.so", "%s_arm64.so",     "lib%s_arm64.so"};
    std::deque<std::string> names;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) slash = path.rfind('\\');
    const size_t fileAt = slash == std::string::npos ? 0 : slash + 1;
    const std::string directory = path.substr(0, fileAt);
    const std::string file = path.substr(fileAt);
    const size_t dot = file.find('.');
    if (dot == std::string::npos) return names;
    const std::string stem = file.substr(0, dot);
    for (const char* form : kForms) {
        char name[1024];
        const int n = std::snprintf(name, sizeof name, form, stem.c_str());
        if (n > 0 && size_t(n) < sizeof name) names.push_back(directory + name);
    }
    return names;
}

int DLL_SignatureCode(int count, const bool* argumentIsString, bool resultIsString) {
    if (count < 0 || count > kExternalMaxMixedArguments) return 0;
    int code = resultIsString ? 2 : 1;
    int place = 10;
    for (int i = 0; i < count; ++i, place *= 10)
        code += place * (argumentIsString && argumentIsString[i] ? 2 : 1);
    return code;
}

int DLL_Define(const char* file, const char* name, int /*callType*/, int argumentCount,
               const bool* argumentIsString, bool resultIsString) {
    if (!file || !name || argumentCount < 0) return -1;
    if (argumentCount > kExternalMaxArguments) {
        g_DebugConsole->Output("ERROR :: DLL_Define :: function %s has too many parameters (limit 16) - has %d\n",
                               name, argumentCount);
        return -1;
    }
    if (argumentCount > kExternalMaxMixedArguments && argumentIsString)
        for (int i = 0; i < argumentCount; ++i)
            if (argumentIsString[i]) {
                g_DebugConsole->Output(
                    "ERROR :: DLL_Define :: function %s has more than 4 parameters and they are not all numbers\n",
                    name);
                return -1;
            }
    const std::string path = ResolveFile(file, true);
    std::string loaded;
    void* module = LoadModule(path, &loaded);
    if (!module) return -1;

    auto& functions = Functions();
    int index = -1;
    for (int i = int(functions.size()) - 1; i >= 0; --i)
        if (functions[size_t(i)].module == module && functions[size_t(i)].path == path &&
            functions[size_t(i)].name == name) {
            index = i;
            break;
        }
    if (index < 0) {
        void* entry = platform::FindSharedSymbol(module, name);
        if (!entry) {
            // A module no definition holds is not kept open.
            bool held = false;
            for (const ExternalFunction& f : functions)
                held = held || f.module == module;
            if (!held) platform::CloseSharedLibrary(module);
            return -1;
        }
        ExternalFunction& f = functions.emplace_back();
        g_byIndex.push_back(&f);
        f.path = path;
        f.loaded = loaded;
        f.module = module;
        f.name = name;
        f.entry = entry;
        index = int(functions.size()) - 1;
    }
    ExternalFunction& f = functions[size_t(index)];
    if (!Prepare(f, argumentCount, argumentIsString, resultIsString)) return -1;
    if (std::strstr(name, "RegisterCallbacks")) RegisterCallbacks(f.entry);
    return index;
}

bool DLL_Call(int index, int count, const RValue* values, RValue* result) {
    // A number holds nothing to release (the common case: a call's last result).
    if (!RValueKind_IsNumber(result->Kind())) result->Free();
    RValue_MakeReal(result, 0.0);
    if (ExternalCallsOff) return false;
    ExternalFunction* f = FunctionAt(index);
    if (!f || !f->module || count != f->argumentCount || (count > 0 && !values)) return false;
    double reals[kExternalMaxArguments];
    const void* texts[kExternalMaxArguments];
    void* slots[kExternalMaxArguments];
    // Each place converts only to the type it is declared with.
    for (int i = 0; i < count; ++i) {
        const RValue& v = values[i];
        const RValueKind kind = v.Kind();
        if (f->argumentIsString[i]) {
            // A string place given something else gets the empty text: a
            // null would crash a library that reads it.
            texts[i] = kind == RValueKind::String    ? (v.str ? v.str->Text() : "")
                       : kind == RValueKind::Pointer ? v.ptr
                                                     : "";
            slots[i] = &texts[i];
        } else {
            reals[i] = kind == RValueKind::Real || kind == RValueKind::Bool ? v.real
                       : kind == RValueKind::Int32                          ? double(v.i32)
                       : kind == RValueKind::Int64                          ? double(v.i64)
                                                                            : 0.0;
            slots[i] = &reals[i];
        }
    }
    // ffi widens small results into a whole register word.
    union {
        ffi_arg word;
        double real;
        const char* text;
    } out{};
    ffi_call(&f->cif, FFI_FN(f->entry), &out, slots);
    if (f->resultIsString)
        RValue_MakeString(result, out.text ? out.text : "");
    else
        result->real = out.real;
    return true;
}

void DLL_Free(const char* file) {
    if (!file) return;
    // The definitions hold the resolved path; the name the game gave is
    // resolved the same way.
    const std::string resolved = ResolveFile(file, false);
    ClosePath(resolved);
    if (resolved != file) ClosePath(file);
}

void DLL_FreeAll() {
    auto& functions = Functions();
    for (ExternalFunction& f : functions)
        if (f.module) ClosePath(std::string(f.path));
    functions.clear();
    g_byIndex.clear();
}

int DLL_FunctionSignature(int index) {
    const ExternalFunction* f = FunctionAt(index);
    return f ? f->signature : -1;
}

const char* DLL_LoadedPath(int index) {
    const ExternalFunction* f = FunctionAt(index);
    return f && f->module ? f->loaded.c_str() : "";
}

void DLL_SetEventQueue(ExternalEventQueue queue) {
    g_eventQueue.store(queue, std::memory_order_release);
}
