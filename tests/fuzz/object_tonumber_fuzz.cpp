// The object library's number grammar and the UTF-16 copy on hostile text:
// any bytes, read up to the first zero, must convert without reading past it.
#include "core/services/ObjectConversions.h"
#include "core/value/RValue.h"
#include "script/object/Conversions.h"
#include "script/object/ObjectLibrary.h"
#include "script/object/Utf16String.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool installed = [] {
        ObjectLibrary_Install();
        return true;
    }();
    (void)installed;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    RValue source;
    RValue_InitUnset(&source);
    RValue_MakeString(&source, text.data());
    for (bool prefer64 : {false, true}) {
        RValue number;
        RValue_MakeUndefined(&number);
        F_JS_ToNumber(&number, &source, prefer64);
        RValue back;
        RValue_InitUnset(&back);
        if (number.Kind() == RValueKind::Real) {
            F_JS_ToString(&back, &number);
            back.Free();
        }
    }
    C_UTF16String units(text.data());
    source.Free();
    return 0;
}
