// The standard objects on large inputs: a failing regular-expression search
// over 256 KB and 1 MB of text (the two times must differ by about 4: the
// search is linear in the text) against std::string::find of a missing
// needle; Array.prototype.sort of 10^5 strings against std::sort of the same
// std::strings; String.prototype.split of 1 MB by "," against a find loop
// filling a std::vector<std::string>.
#include "ObjectLibraryRuntime.h"
#include "RatioReporter.h"

#include "core/code/CompiledCalls.h"
#include "core/code/CoreBootstrap.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/KXObjectBase.h"
#include "core/value/HeldValue.h"
#include "core/value/RValue.h"
#include "script/object/ObjectModel.h"
#include "script/object/StandardObjects.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The descriptor has static storage, so the address handed to ObjectBench_LoadRuntime stays valid
// for the rest of the process.
CompiledModuleDescriptor module;

struct Library {
    Library() {
        ObjectBench_LoadRuntime(&module);
    }
};

// The function-local static loads the runtime on the first call, and later calls only return the
// reference. A benchmark that touches script objects calls this before it looks up a constructor;
// the std:: references never need it.
Library& Lib() {
    static Library library;
    return library;
}

// The text goes in through c_str(), so it would end at the first zero byte; the generated inputs
// have none. The benchmarks release the returned value themselves with Free().
RValue Str(const std::string& s) {
    RValue v;
    RValue_InitUnset(&v);
    RValue_MakeString(&v, s.c_str());
    v.flags = 0;
    return v;
}

// Calls holder's method name with self as this.
void Call(KXObjectBase* holder, const char* name, KXObjectBase* self, RValue* result,
          std::vector<RValue> args) {
    RValue method;
    // The method is looked up on holder and not on self, so the prototype's own function runs.
    // holder must have a function under this name, because method.obj goes straight into the call.
    JS_GetProperty(holder, &method, name);
    JS_CallFunction(self, self, result, method.obj, static_cast<int>(args.size()), args.data());
}

KXObjectBase* Constructor(const char* name) {
    RValue raw;
    JS_GetProperty(GC_GlobalObject(), &raw, name);
    return raw.obj;
}

// A fixed seed makes the text the same in each run and on both sides of a comparison. A piece is 6
// to 10 bytes long; the first step gives seed 3554416254, which shifted right by 8 is 13884438, so
// the text starts with "word84438,".
std::string Words(size_t bytes) {
    std::string text;
    unsigned seed = 12345;
    while (text.size() < bytes) {
        seed = seed * 1103515245u + 12345u;
        text += "word";
        text += std::to_string((seed >> 8) % 100000);
        text += ',';
    }
    // The last piece can run up to 9 bytes past the size, so it is cut off to keep the byte count
    // exact.
    text.resize(bytes);
    return text;
}

void BM_RegExpFailingSearch(benchmark::State& state) {
    Lib();
    const std::string text = Words(static_cast<size_t>(state.range(0)));
    HeldValue regexp;
    // The text holds only the letters of "word", digits and commas, so no "n" ever starts a match
    // and the search has to rule out the whole input.
    RValue pattern = Str("needle[0-9]+x");
    auto* constructor = static_cast<CScriptRef*>(Constructor("RegExp"));
    // The expression is constructed once, before the loop, so that its construction is not part of
    // the search time.
    constructor->construct(&regexp.value, constructor, constructor, 1, &pattern);
    pattern.Free();
    RValue subject = Str(text);
    for (auto _ : state) {
        HeldValue result;
        Call(JS_RegExpPrototype, "test", regexp.value.obj, &result.value, {subject});
        benchmark::DoNotOptimize(result.value.real);
    }
    subject.Free();
}
// These arguments become the name suffixes /262144 and /1048576 that main() looks up, so both
// places must change together.
BENCHMARK(BM_RegExpFailingSearch)->Arg(1 << 18)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void BM_StdFindFailing(benchmark::State& state) {
    const std::string text = Words(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(text.find("needle0x"));
}
BENCHMARK(BM_StdFindFailing)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

constexpr int kSortCount = 100000;

std::vector<std::string> SortInput() {
    std::vector<std::string> items;
    unsigned seed = 777;
    for (int i = 0; i < kSortCount; ++i) {
        // The numbers have no leading zeros, so the order is by characters and not by value:
        // "item10" sorts before "item9".
        seed = seed * 1103515245u + 12345u;
        items.push_back("item" + std::to_string((seed >> 4) % 1000000));
    }
    return items;
}

void BM_ArraySortStrings(benchmark::State& state) {
    Lib();
    const std::vector<std::string> input = SortInput();
    std::vector<RValue> values;
    for (const std::string& s : input)
        values.push_back(Str(s));
    auto* constructor = static_cast<CScriptRef*>(Constructor("Array"));
    for (auto _ : state) {
        // Sorting works in place, so each iteration needs a fresh unsorted array, built with the
        // timer stopped. With more than one argument the Array constructor takes each argument as
        // an element.
        state.PauseTiming();
        HeldValue array;
        constructor->construct(&array.value, constructor, constructor, kSortCount, values.data());
        state.ResumeTiming();
        HeldValue result;
        Call(JS_ArrayPrototype, "sort", array.value.obj, &result.value, {});
        state.PauseTiming();
        // The array is released off the clock. Making the value undefined afterwards leaves no
        // reference to it in the holder when that goes out of scope.
        array.value.Free();
        RValue_MakeUndefined(&array.value);
        state.ResumeTiming();
    }
    for (RValue& v : values)
        v.Free();
}
BENCHMARK(BM_ArraySortStrings)->Unit(benchmark::kMillisecond);

void BM_StdSortStrings(benchmark::State& state) {
    const std::vector<std::string> input = SortInput();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> items = input;
        state.ResumeTiming();
        std::sort(items.begin(), items.end());
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(BM_StdSortStrings)->Unit(benchmark::kMillisecond);

void BM_StringSplit(benchmark::State& state) {
    Lib();
    const std::string text = Words(1 << 20);
    RValue subject = Str(text);
    RValue separator = Str(",");
    auto* constructor = static_cast<CScriptRef*>(Constructor("String"));
    HeldValue wrapper;
    // Constructing String gives a wrapper object, which is needed because Call takes an object,
    // not a string value, as this.
    constructor->construct(&wrapper.value, constructor, constructor, 1, &subject);
    for (auto _ : state) {
        HeldValue result;
        Call(JS_StringPrototype, "split", wrapper.value.obj, &result.value, {separator});
        benchmark::DoNotOptimize(result.value.obj);
    }
    subject.Free();
    separator.Free();
}
BENCHMARK(BM_StringSplit)->Unit(benchmark::kMillisecond);

void BM_StdSplit(benchmark::State& state) {
    const std::string text = Words(1 << 20);
    for (auto _ : state) {
        std::vector<std::string> pieces;
        size_t start = 0;
        // Each comma closes a piece, and the push after the loop adds the rest: "a,b" gives "a"
        // here and "b" there. A text ending in a comma gets an empty last piece, as split does.
        for (size_t at; (at = text.find(',', start)) != std::string::npos; start = at + 1)
            pieces.push_back(text.substr(start, at - start));
        pieces.push_back(text.substr(start));
        benchmark::DoNotOptimize(pieces.data());
    }
}
BENCHMARK(BM_StdSplit)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The ratio is the second benchmark's time over the first's. The linearity row therefore names
    // the 1 MB run first: four times the text in four times the time gives 0.25, while quadratic
    // time would give 0.0625.
    return bench::RunWithRatios(
        argc, argv,
        {{"failing regex 1 MB vs std::string::find", "BM_RegExpFailingSearch/1048576",
          "BM_StdFindFailing/1048576", 0},
         {"failing regex: 256 KB time / 1 MB time (0.25 = linear)", "BM_RegExpFailingSearch/1048576",
          "BM_RegExpFailingSearch/262144", 0},
         {"Array sort 10^5 strings vs std::sort", "BM_ArraySortStrings", "BM_StdSortStrings", 0},
         {"String split 1 MB vs find loop", "BM_StringSplit", "BM_StdSplit", 0}});
}
