// Response heads as the HTTP transport takes them in: the input is cut into
// lines the way curl hands them to the header callback, kept as the
// transport keeps them (a status line starts a redirect's next response, the
// text is bounded), then split into the request's response-headers map.
// Every key and value in the map must be text the head actually held.

#include "DsFuzzSupport.h"

#include "core/value/ValueConversion.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsNative.h"
#include "data/services/AsyncRequests.h"
#include "net/HttpTransportCurl.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dsfuzz::Init();
    const char* bytes = reinterpret_cast<const char*>(data);
    std::string text;
    bool ended = false;
    for (size_t at = 0; at < size && !ended;) {
        const void* newline = std::memchr(bytes + at, '\n', size - at);
        const size_t n = newline ? size_t(static_cast<const char*>(newline) - (bytes + at)) + 1 : size - at;
        bool restarted = false;
        const size_t before = text.size();
        if (!HttpCurl_AddHeaderLine(&text, bytes + at, n, &restarted, &ended)) {
            if (before + n <= kHttpMaxHeaderText && !restarted) __builtin_trap(); // refused within bounds
            break;
        }
        if (text.size() > kHttpMaxHeaderText) __builtin_trap();
        if (restarted && text.size() != n) __builtin_trap();
        at += n;
    }
    auto* record = new HTTP_REQ_CONTEXT("http://fuzz.test/", 0, nullptr, nullptr, nullptr, false);
    record->ParseResponseHeaders(text.c_str());
    {
        DsLockScope lock;
        CDS_Map* map = DS_FindMap(record->responseHeadersMap);
        if (!map) __builtin_trap();
        for (DsMapNode* node = map->FindFirst(); node; node = map->Next(node)) {
            const char* key = RValue_GetCString(&node->key);
            const char* value = RValue_GetCString(&node->value);
            if (!key || !value) __builtin_trap();
            // A header is "key: value" on one line of the text.
            const std::string line = std::string(key) + ": " + value;
            if (std::strpbrk(key, "\r\n") || std::strpbrk(value, "\r\n")) __builtin_trap();
            if (text.find(line) == std::string::npos) __builtin_trap();
        }
    }
    AsyncRequests_Remove(record);
    return 0;
}
