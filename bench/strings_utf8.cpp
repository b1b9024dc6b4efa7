// String work on 1 MB of mixed UTF-8 (ASCII words, accented letters, CJK,
// 4-byte emoji): concatenation of two string values, string_copy of the
// middle half and string_pos of a needle at the end. The goal compares each
// with its std::string equivalent: the same result in characters, found the
// way std::string code does it (a walk over the bytes that are not
// continuation bytes, then substr; find, then counting characters before
// the match). The bare byte operations with precomputed byte offsets are
// printed beside them as a floor no character walk can reach.
#include "RatioReporter.h"

#include "core/code/BuiltinFunction.h"
#include "core/value/RValue.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueOperators.h"
#include "script/builtins/StringBuiltins.h"
#include "script/text/UTF8.h"

#include <cstring>
#include <string>

namespace {

const std::string& Utf8_Text() {
    static const std::string text = [] {
        const std::string piece = "The quick brown fox jumps over the lazy dog. "
                                  "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                                  "e, na\xC3\xAFve "
                                  "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0 "
                                  "\xF0\x9F\x98\x80\xF0\x9F\x8E\xAE ";
        std::string t;
        while (t.size() + piece.size() <= (1u << 20))
            t += piece;
        return t;
    }();
    return text;
}

const char* kNeedle = "needle\xE2\x82\xAC";

const std::string& TextWithNeedle() {
    static const std::string text = Utf8_Text() + kNeedle;
    return text;
}

RValue MakeString(const std::string& s) {
    RValue v;
    RValue_InitUnset(&v);
    RValue_MakeString(&v, s.c_str());
    v.flags = 0;
    return v;
}

RValue MakeReal(double x) {
    RValue v;
    v.kind = static_cast<uint32_t>(RValueKind::Real);
    v.flags = 0;
    v.real = x;
    return v;
}

void CallBuiltin(BuiltinRoutine routine, RValue* result, int argc, RValue* args) {
    RValue_MakeUndefined(result);
    routine(result, nullptr, nullptr, argc, args);
}

// --- Concatenation: two 512 KB halves ---------------------------------------------

void BM_ConcatValues(benchmark::State& state) {
    const std::string& t = Utf8_Text();
    RValue a = MakeString(t.substr(0, t.size() / 2));
    RValue b = MakeString(t.substr(t.size() / 2));
    for (auto _ : state) {
        RValue result;
        RValue_MakeUndefined(&result);
        RValue_Add(&result, &a, &b);
        benchmark::DoNotOptimize(result.str);
        result.Free();
    }
    a.Free();
    b.Free();
}
BENCHMARK(BM_ConcatValues);

void BM_ConcatStdString(benchmark::State& state) {
    const std::string& t = Utf8_Text();
    const std::string a = t.substr(0, t.size() / 2), b = t.substr(t.size() / 2);
    for (auto _ : state) {
        std::string result = a + b;
        benchmark::DoNotOptimize(result.data());
    }
}
BENCHMARK(BM_ConcatStdString);

// --- string_copy: the middle half by characters ----------------------------------

void BM_StringCopy(benchmark::State& state) {
    const std::string& t = Utf8_Text();
    const int chars = UTF8_Length(t.c_str());
    RValue args[3] = {MakeString(t), MakeReal(chars / 4 + 1), MakeReal(chars / 2)};
    for (auto _ : state) {
        RValue result;
        CallBuiltin(F_StringCopy, &result, 3, args);
        benchmark::DoNotOptimize(result.str);
        result.Free();
    }
    args[0].Free();
}
BENCHMARK(BM_StringCopy);

// Byte offset after walking chars characters from byte i.
size_t AdvanceChars(const std::string& s, size_t i, size_t chars) {
    while (chars > 0 && i < s.size()) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            ++i;
        --chars;
    }
    return i;
}

void BM_StringCopyStdByChars(benchmark::State& state) {
    const std::string& t = Utf8_Text();
    const size_t chars = static_cast<size_t>(UTF8_Length(t.c_str()));
    for (auto _ : state) {
        const size_t from = AdvanceChars(t, 0, chars / 4);
        const size_t to = AdvanceChars(t, from, chars / 2);
        std::string result = t.substr(from, to - from);
        benchmark::DoNotOptimize(result.data());
    }
}
BENCHMARK(BM_StringCopyStdByChars);

void BM_StringCopyStdSubstr(benchmark::State& state) {
    const std::string& t = Utf8_Text();
    const int chars = UTF8_Length(t.c_str());
    const char* from = UTF8_Skip(t.data(), t.data() + t.size(), chars / 4, nullptr);
    const char* to = UTF8_Skip(from, t.data() + t.size(), chars / 2, nullptr);
    const size_t offset = static_cast<size_t>(from - t.data()), length = static_cast<size_t>(to - from);
    for (auto _ : state) {
        std::string result = t.substr(offset, length);
        benchmark::DoNotOptimize(result.data());
    }
}
BENCHMARK(BM_StringCopyStdSubstr);

// --- string_pos: a needle at the very end ----------------------------------------

void BM_StringPos(benchmark::State& state) {
    RValue args[2] = {MakeString(kNeedle), MakeString(TextWithNeedle())};
    for (auto _ : state) {
        RValue result;
        CallBuiltin(F_StringPos, &result, 2, args);
        benchmark::DoNotOptimize(result.real);
    }
    args[0].Free();
    args[1].Free();
}
BENCHMARK(BM_StringPos);

void BM_StringPosStdFindAndCount(benchmark::State& state) {
    const std::string& t = TextWithNeedle();
    const std::string needle = kNeedle;
    for (auto _ : state) {
        const size_t at = t.find(needle);
        size_t position = 0;
        if (at != std::string::npos) {
            for (size_t i = 0; i < at; ++i)
                position += (static_cast<unsigned char>(t[i]) & 0xC0) != 0x80;
            ++position;
        }
        benchmark::DoNotOptimize(position);
    }
}
BENCHMARK(BM_StringPosStdFindAndCount);

void BM_StringPosStdFind(benchmark::State& state) {
    const std::string& t = TextWithNeedle();
    const std::string needle = kNeedle;
    for (auto _ : state) {
        size_t at = t.find(needle);
        benchmark::DoNotOptimize(at);
    }
}
BENCHMARK(BM_StringPosStdFind);

} // namespace

int main(int argc, char** argv) {
    // Goal: within 2x of the reference, i.e. a speed-up of at least 0.5.
    return bench::RunWithRatios(
        argc, argv,
        {{"concatenate 2 x 512 KB values", "BM_ConcatValues", "BM_ConcatStdString", 0.5},
         {"string_copy middle half of 1 MB", "BM_StringCopy", "BM_StringCopyStdByChars", 0.5},
         {"string_pos needle at the end of 1 MB", "BM_StringPos", "BM_StringPosStdFindAndCount", 0.5},
         {"string_copy vs bare substr (floor)", "BM_StringCopy", "BM_StringCopyStdSubstr", 0},
         {"string_pos vs bare find (floor)", "BM_StringPos", "BM_StringPosStdFind", 0}});
}
