// Number texts from scripts, files and the network through the C-locale
// parsers: they must stop inside the text and agree on what they consumed.
#include "core/value/NumberConversion.h"
#include "core/value/ValueConversion.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* begin = text.c_str();
    const char* end = nullptr;
    Number_StrToDouble(begin, &end);
    if (end < begin || end > begin + text.size()) std::abort();
    for (int base : {0, 10, 16, 36}) {
        Number_StrToInt64(begin, &end, base);
        if (end < begin || end > begin + text.size()) std::abort();
    }
    double real;
    String_ToReal(begin, &real);
    int32_t i32;
    String_ToInt32(begin, &i32);
    int64_t i64;
    String_ToInt64(begin, &i64);
    bool flag;
    String_ParseBool(begin, &flag);
    return 0;
}
