// A call of an extension package's two-real function through Extension_Call
// (id table, argument conversion, the definition's checks and ffi) against
// the same function called through bare ffi_call with a prepared
// description. Goal: at most 1.5 times the bare call's time.

#include "ExtensionWriter.h"
#include "RatioReporter.h"
#include "assets/datafile/DataImage.h"
#include "core/base/Console.h"
#include "core/services/ShellServices.h"
#include "data/misc/ExternalCalls.h"
#include "net/extension/Extensions.h"
#include "platform/SharedLibrary.h"

#include <ffi.h>

#include <string>
#include <vector>

namespace {

const std::string kLibrary = SAMPLE_EXTENSION_LIBRARY;

// The trailing slash stays in the directory. In a path without a slash, rfind gives npos, and npos
// + 1 wraps to 0, so this returns an empty string and FileName the whole path.
std::string Directory() {
    return kLibrary.substr(0, kLibrary.rfind('/') + 1);
}
std::string FileName() {
    return kLibrary.substr(kLibrary.rfind('/') + 1);
}

// The sample library's function as extension function 0, bound.
bool PreparePackage(std::vector<uint8_t>& image) {
    databuilder::ExtensionFunctionFields function;
    function.name = "bench_add";
    function.externalName = "sample_extension_add";
    function.argumentTypes = {2, 2};
    databuilder::ExtensionFileFields file;
    file.fileName = FileName();
    file.functions = {function};
    databuilder::ExtensionPackageFields package;
    package.name = "Bench";
    package.files = {file};
    databuilder::ExtensionsFields fields;
    fields.packages = {package};
    uint32_t at = 0, size = 0;
    image = databuilder::BuildExtensionsFile(fields, &at, &size);
    // The image is handed over by pointer, so the caller's vector must stay alive and unresized
    // until DataFile_SetImage(nullptr, 0).
    DataFile_SetImage(image.data(), image.size());
    Platform_SetDataDirectory(Directory().c_str());
    Extension_Load(&image[at], size, image.data());
    return Extension_Prepare() && Extension_DllIndex(0) >= 0;
}

void BM_ExtensionCall(benchmark::State& state) {
    std::vector<uint8_t> image;
    if (!PreparePackage(image)) {
        state.SkipWithError("the sample extension library did not bind");
        return;
    }
    RValue args[2];
    RValue result;
    RValue_MakeReal(&result, 0);
    double x = 0;
    // Each result feeds the next call's first argument, as in the bare loop: a result of 3 makes
    // the next x 0.5. The calls therefore depend on one another and cannot be dropped or merged.
    for (auto _ : state) {
        RValue_MakeReal(&args[0], x);
        RValue_MakeReal(&args[1], 3);
        Extension_Call(0, 2, args, &result);
        x = result.real - 2.5;
        benchmark::DoNotOptimize(x);
    }
    // The image is withdrawn before the local vector holding its bytes is destroyed.
    Extension_Clear();
    DLL_FreeAll();
    DataFile_SetImage(nullptr, 0);
}

void BM_BareFfiCall(benchmark::State& state) {
    std::string error;
    void* library = platform::OpenSharedLibrary(kLibrary.c_str(), &error);
    void* entry = library ? platform::FindSharedSymbol(library, "sample_extension_add") : nullptr;
    // ffi_prep_cif keeps a pointer to this array rather than a copy, so it has to outlive the
    // loop. Preparing once out here keeps that cost out of the timing.
    ffi_type* types[2] = {&ffi_type_double, &ffi_type_double};
    ffi_cif cif;
    if (!entry || ffi_prep_cif(&cif, FFI_DEFAULT_ABI, 2, &ffi_type_double, types) != FFI_OK) {
        state.SkipWithError("the sample extension library did not load");
        return;
    }
    double x = 0;
    for (auto _ : state) {
        double a = x, b = 3, out = 0;
        // ffi_call takes the addresses of the arguments, not their values.
        void* slots[2] = {&a, &b};
        ffi_call(&cif, FFI_FN(entry), &out, slots);
        x = out - 2.5;
        benchmark::DoNotOptimize(x);
    }
    platform::CloseSharedLibrary(library);
}

// main looks the results up by these function names, so renaming one means changing its string
// there too.
BENCHMARK(BM_ExtensionCall);
BENCHMARK(BM_BareFfiCall);

} // namespace

int main(int argc, char** argv) {
    // Static, so the global console pointers stay valid during exit, after main has returned.
    static DummyConsole quiet;
    g_LogConsole = &quiet;
    g_DebugConsole = &quiet;
    g_StartupConsole = &quiet;
    // At most 1.5 times the bare call's time: a speed-up of at least 1 / 1.5.
    return bench::RunWithRatios(argc, argv,
                                {{"Extension_Call vs ffi_call (time <= 1.5x)", "BM_ExtensionCall", "BM_BareFfiCall", 1.0 / 1.5}});
}
