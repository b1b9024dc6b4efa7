#include "data/misc/ExternalCalls.h"
#include "core/value/RValue.h"

#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "core/services/ShellServices.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueConversion.h"
#include "platform/SharedLibrary.h"

#include <ffi.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

struct ExternalLibrary {
    std::string name;
    void* handle = nullptr;
};

struct ExternalFunction {
    bool live = false;
    std::string library;
    std::string name;
    void* address = nullptr;
    int argumentCount = 0;
    bool argumentIsString[kExternalMaxArguments] = {};
    bool resultIsString = false;
    ffi_cif cif{};
    ffi_type* types[kExternalMaxArguments] = {};
};

std::vector<ExternalLibrary>& Libraries() {
    static std::vector<ExternalLibrary> libraries;
    return libraries;
}

// A deque: each record's call description points into the record itself.
std::deque<ExternalFunction>& Functions() {
    static std::deque<ExternalFunction> functions;
    return functions;
}

bool EndsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Names a game gives ("tools.dll") become candidates on this system: the name
// beside the game data first, then as given, each also as a ".so".
std::vector<std::string> Candidates(const std::string& name) {
    std::vector<std::string> names{name};
    if (EndsWith(name, ".dll") || EndsWith(name, ".DLL"))
        names.push_back(name.substr(0, name.size() - 4) + ".so");
    std::vector<std::string> out;
    for (const std::string& n : names) {
        if (n.find('/') == std::string::npos) out.push_back(std::string(Platform_GetDataDirectory()) + n);
        out.push_back(n);
    }
    return out;
}

void* LoadLibrary(const std::string& name) {
    for (ExternalLibrary& library : Libraries())
        if (library.name == name) return library.handle;
    std::string error;
    for (const std::string& path : Candidates(name)) {
        if (void* handle = platform::OpenSharedLibrary(path.c_str(), &error)) {
            Libraries().push_back({name, handle});
            return handle;
        }
    }
    return nullptr;
}

ExternalFunction* FunctionFor(int id) {
    auto& functions = Functions();
    if (id < 0 || id >= static_cast<int>(functions.size()) || !functions[id].live) return nullptr;
    return &functions[id];
}

} // namespace

int DLL_Define(const char* library, const char* function, int /*callType*/, int argumentCount,
               const bool* argumentIsString, bool resultIsString) {
    if (!library || !function || argumentCount < 0 || argumentCount > kExternalMaxArguments) return -1;
    void* handle = LoadLibrary(library);
    if (!handle) return -1;
    void* address = platform::FindSharedSymbol(handle, function);
    if (!address) return -1;

    ExternalFunction f;
    f.live = true;
    f.library = library;
    f.name = function;
    f.address = address;
    f.argumentCount = argumentCount;
    f.resultIsString = resultIsString;
    for (int i = 0; i < argumentCount; ++i) {
        f.argumentIsString[i] = argumentIsString && argumentIsString[i];
        f.types[i] = f.argumentIsString[i] ? &ffi_type_pointer : &ffi_type_double;
    }
    auto& functions = Functions();
    functions.push_back(f);
    ExternalFunction& stored = functions.back();
    // The call description points into the stored record, never the copy.
    if (ffi_prep_cif(&stored.cif, FFI_DEFAULT_ABI, static_cast<unsigned>(argumentCount),
                     resultIsString ? &ffi_type_pointer : &ffi_type_double, stored.types) != FFI_OK) {
        functions.pop_back();
        return -1;
    }
    return static_cast<int>(functions.size()) - 1;
}

bool DLL_Call(int id, int count, const RValue* values, RValue* result) {
    ExternalFunction* f = FunctionFor(id);
    if (!f) {
        Error_Report("external_call: function %d is not defined", id);
        return false;
    }
    if (count != f->argumentCount) {
        Error_Report("external_call: %s takes %d arguments, %d given", f->name.c_str(), f->argumentCount,
                     count);
        return false;
    }
    double reals[kExternalMaxArguments];
    const char* texts[kExternalMaxArguments];
    void* slots[kExternalMaxArguments];
    std::vector<std::string> held(static_cast<size_t>(count)); // texts of non-string values
    for (int i = 0; i < count; ++i) {
        if (f->argumentIsString[i]) {
            if (values[i].Kind() == RValueKind::String) {
                texts[i] = values[i].str ? values[i].str->Text() : "";
            } else {
                held[i] = Arg_GetString(values, count, i);
                texts[i] = held[i].c_str();
            }
            slots[i] = &texts[i];
        } else {
            reals[i] = RValue_ToReal(&values[i]);
            slots[i] = &reals[i];
        }
    }
    // ffi widens small results into a whole register word.
    union {
        ffi_arg word;
        double real;
        const char* text;
    } out{};
    ffi_call(&f->cif, FFI_FN(f->address), &out, slots);
    if (f->resultIsString) {
        result->Free();
        RValue_MakeString(result, out.text ? out.text : "");
        result->flags = 0;
    } else {
        RValue_AssignReal(result, out.real);
    }
    return true;
}

void DLL_Free(const char* library) {
    if (!library) return;
    auto& libraries = Libraries();
    for (size_t i = 0; i < libraries.size(); ++i) {
        if (libraries[i].name != library) continue;
        for (ExternalFunction& f : Functions())
            if (f.library == library) f.live = false;
        platform::CloseSharedLibrary(libraries[i].handle);
        libraries.erase(libraries.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

void DLL_FreeAll() {
    for (ExternalLibrary& library : Libraries())
        platform::CloseSharedLibrary(library.handle);
    Libraries().clear();
    Functions().clear();
}
