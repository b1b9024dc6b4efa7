// Arbitrary bytes through the UTF-8 walkers: the input is split at its first
// 0xFF byte into a text and a substring; every function must stay inside
// the terminators and the bounded forms must agree with the C-string forms.
#include "script/text/UTF8.h"

#include "script/support/Utf8Reference.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const void* split = std::memchr(bytes, 0xFF, size);
    const size_t textSize = split ? static_cast<size_t>(static_cast<const char*>(split) - bytes) : size;
    // Texts end at their first NUL, as script strings do.
    std::string text(bytes, textSize);
    std::string sub = split ? std::string(bytes + textSize + 1, size - textSize - 1) : std::string();
    text.resize(std::strlen(text.c_str()));
    sub.resize(std::strlen(sub.c_str()));
    const char* t = text.c_str();
    const char* s = sub.c_str();

    const int length = UTF8_Length(t);
    if (length != UTF8_CountChars(t, t + text.size())) std::abort();
    const char* found = UTF8_Find(t, s);
    if (found && (found < t || found > t + text.size())) std::abort();
    const char* tEnd = t + text.size();
    const char* sEnd = s + sub.size();
    int starts = 0;
    int64_t firstMatch = -1;
    const int subLength = UTF8_Length(s);
    for (const char* p = t; *p;) {
        const char* before = p;
        UTF8_GetChar(&p);
        if (p <= before || p > tEnd) std::abort();
        if (*p == 0 && p - before != UTF8_SequenceLength(static_cast<unsigned char>(*before))) break;
        // The block walks must stand where the lead-by-lead walk stands.
        if (UTF8_Skip(t, tEnd, starts, nullptr) != before) std::abort();
        if (firstMatch < 0 && utf8test::CompareN(before, s, subLength) == 0) firstMatch = starts;
        ++starts;
    }
    if (starts != length) std::abort();
    const char* cursor = t;
    if (*s && UTF8_FindFrom(&cursor, tEnd, 0, s, sEnd) != firstMatch) std::abort();
    return 0;
}
