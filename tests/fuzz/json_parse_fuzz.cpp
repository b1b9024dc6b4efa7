// JSON texts from files, saves and the network: the parser must stay inside
// the bytes it is given (no terminator: the length bounds it), and whatever
// it builds must write and read back to the same text.
#include "script/json/JsonTokenizer.h"
#include "script/json/JsonValue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so a read past the end is caught.
    std::unique_ptr<char[]> bytes(new char[size ? size : 1]);
    if (size) std::memcpy(bytes.get(), data, size);
    int32_t error = -1;
    JsonValue* root = Json_ParseLength(bytes.get(), int64_t(size), &error);
    if (error < 0 || error > kJsonOutOfMemory) std::abort();
    if (error != kJsonSuccess && root) std::abort();

    // The same bytes as a terminated text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    JsonValue* again = Json_Parse(text.c_str());
    if (!Json_IsError(again)) JsonValue_Release(again);

    if (root) {
        JsonWriteStatus status;
        const char* written = JsonValue_ToText(root, &status);
        if (!written) std::abort(); // a parsed tree is always writable
        const std::string first = written;
        JsonValue* reread = Json_Parse(first.c_str());
        if (Json_IsError(reread)) std::abort();
        const char* second = JsonValue_ToText(reread);
        if (!second || first != second) std::abort();
        JsonValue_Release(reread);
        JsonValue_Release(root);
    }
    return 0;
}
