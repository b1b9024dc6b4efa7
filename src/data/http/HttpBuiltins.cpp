/*
 * Starts HTTP requests for scripts and turns each finished one into a map for an async event. The
 * built-ins check the url and hand the transport a callback with its user data, answering -1 when
 * they refuse. The callback later reads the request's record, delivers the response as text, to a
 * file or into a buffer, and reports the outcome in the map. What the user data holds depends on
 * the callback: null for text, an HttpFileTarget for a file, a buffer number for a buffer. A
 * buffer's reference count is raised with the request and lowered by its callback.
 */
#include "data/http/HttpBuiltins.h"

#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/memory/MemoryManager.h"
#include "core/value/RValue.h"
#include "core/value/ValueConversion.h"
#include "data/buffer/BufferTable.h"
#include "data/buffer/BufferValues.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsNative.h"
#include "data/file/FileSupport.h"
#include "data/file/LoadSave.h"
#include "data/services/HttpTransport.h"
#include "script/text/ScriptString.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool AcceptedUrl(const char* url) {
    return url && (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0);
}

// The url argument when it names an accepted scheme, else null.
const char* UrlArg(RValue* args, int argc) {
    if (argc < 1 || !args || args[0].Kind() != RValueKind::String) return nullptr;
    const char* url = RValue_GetCString(&args[0]);
    return AcceptedUrl(url) ? url : nullptr;
}

// text := the response bytes up to the first zero byte. A response block of
// the memory manager with room for the terminator (the transport's) becomes
// the text as it is, leaving the record without it: a body of many MiB is
// never copied on the main thread. Any other block is copied.
void TakeResponseText(HTTP_REQ_CONTEXT* record, RValue* text) {
    RValue_MakeUndefined(text);
    // The count is loaded with acquire before the data is touched, so bytes stored ahead of a
    // matching release store are visible here.
    const int32_t read = record->bytesRead.load(std::memory_order_acquire);
    if (!record->data || read <= 0) {
        ScriptString_SetBytes(text, "", 0);
        return;
    }
    // Five bytes "ab", zero, "cd" give a text of length 2.
    const auto* zero = static_cast<const uint8_t*>(std::memchr(record->data, 0, static_cast<size_t>(read)));
    const size_t length = zero ? static_cast<size_t>(zero - record->data) : static_cast<size_t>(read);
    // Strictly greater, because the terminator needs a byte of its own: 10 bytes read need a block
    // of at least 11.
    if (MemoryManager::BlockCapacity(record->data) > static_cast<size_t>(read)) {
        ScriptString_SetOwned(text, reinterpret_cast<char*>(record->data), length);
        // The text owns the block from here on, so the record must forget it or the block would
        // have two owners.
        record->data = nullptr;
        record->capacity = 0;
        return;
    }
    ScriptString_SetBytes(text, reinterpret_cast<const char*>(record->data), length);
}

} // namespace

// Joins the map's entries into "key: value" lines, holding the map lock for the whole walk. An
// unknown map gives an empty text, so null tells the caller that a header was refused. The result
// comes from strdup and the caller frees it. bodyLength goes in as the known body length, or -1
// when there is none yet, and a Content-Length entry may change it.
char* Http_HeadersFromMap(int mapId, int* bodyLength) {
    DsLockScope lock;
    std::string text;
    CDS_Map* map = DS_FindMap(mapId);
    if (map) {
        for (DsMapNode* node = map->FindFirst(); node; node = map->Next(node)) {
            const std::string key = Arg_GetString(&node->key, 1, 0);
            if (node->key.Kind() == RValueKind::String && key == "Content-Length") {
                const double announced = Arg_GetReal(&node->value, 1, 0);
                // Out-of-range numbers would make the cast undefined.
                const int number = announced != announced  ? 0
                                   : announced > INT32_MAX ? INT32_MAX
                                   : announced < INT32_MIN ? INT32_MIN
                                                           : static_cast<int>(announced);
                // A known length can be lowered but not raised: with 10 known, an entry of 4 gives
                // 4 and one of 20 leaves 10. With -1 the entry's number is taken as it is.
                if (*bodyLength < 0 || *bodyLength > number) *bodyLength = number;
                char line[64];
                std::snprintf(line, sizeof line, "%s%s%d%s", "Content-Length", ": ", *bodyLength, "\r\n");
                text += line;
                continue;
            }
            const std::string value = Arg_GetString(&node->value, 1, 0);
            // A line break would start a header line of the script's making.
            if (key.find_first_of("\r\n") != std::string::npos ||
                value.find_first_of("\r\n") != std::string::npos)
                return nullptr;
            text += key;
            text += ": ";
            text += value;
            text += "\r\n";
        }
    }
    return strdup(text.c_str());
}

void HTTP_REQ_CONTEXT::ParseResponseHeaders(const char* text) {
    if (!text) return;
    DsLockScope lock;
    CDS_Map* map = DS_FindMap(responseHeadersMap);
    if (!map) return;
    const char* p = text;
    while (*p) {
        const size_t length = std::strcspn(p, "\r\n");
        const std::string line(p, length);
        p += length;
        // Skips the whole run of line breaks, so "\r\n" and blank lines produce no empty entries.
        while (*p == '\r' || *p == '\n')
            ++p;
        // The first ": " splits the line, so "X: a: b" gives the key "X" and the value "a: b". A
        // line without one, such as the status line, is skipped.
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        RValue key, value;
        RValue_MakeUndefined(&key);
        RValue_MakeUndefined(&value);
        RValue_MakeString(&key, line.substr(0, colon).c_str());
        RValue_MakeString(&value, line.substr(colon + 2).c_str());
        map->Add(&key, &value);
        // Both are released on each pass, since the next line makes new ones.
        key.Free();
        value.Free();
    }
}

int HttpCallback_Text(HTTP_REQ_CONTEXT* record, void* userData, int* mapId) {
    // Built once, on the first call. values must follow this order, as the two arrays are paired
    // by index.
    static const DsMapKey keys[] = {DS_MakeMapKey("id"),          DS_MakeMapKey("url"),
                                    DS_MakeMapKey("result"),      DS_MakeMapKey("http_status"),
                                    DS_MakeMapKey("response_headers"), DS_MakeMapKey("status")};
    RValue values[6];
    RValue_MakeReal(&values[0], static_cast<double>(record->requestId));
    RValue_MakeUndefined(&values[1]);
    RValue_MakeString(&values[1], record->url ? record->url : "");
    // Tells whether any byte arrived, not whether the server agreed: a 404 with a body gives 0,
    // and a 200 with an empty body gives -1.
    RValue_MakeReal(&values[5], record->bytesRead.load(std::memory_order_acquire) > 0 ? 0.0 : -1.0);
    TakeResponseText(record, &values[2]);
    RValue_MakeReal(&values[3], static_cast<double>(record->httpStatus));
    RValue_MakeReal(&values[4], static_cast<double>(record->responseHeadersMap));
    static_assert(sizeof keys / sizeof keys[0] == sizeof values / sizeof values[0], "a key for each value");
    // The map shares the text; the last holder frees it.
    *mapId = DS_CreateMapFromKeyValues(6, keys, values);
    values[1].Free();
    values[2].Free();
    // Freed with std::free, so user data given with this callback must be null or come from
    // malloc.
    std::free(userData);
    record->userData = nullptr;
    return kAsyncEventHttp;
}

namespace {

// The two texts come from strdup and the target from new, hence free and delete. Clearing the
// pointer lets this run again for the same record, from the callback and then from the cleanup,
// without freeing twice.
void FreeFileTarget(HTTP_REQ_CONTEXT* record) {
    auto* target = static_cast<HttpFileTarget*>(record->userData);
    if (target) {
        std::free(target->path);
        std::free(target->beneath);
    }
    delete target;
    record->userData = nullptr;
}

} // namespace

HttpFileTarget* Http_FileTargetOf(HTTP_REQ_CONTEXT* record) {
    // The callback is what tells the type of userData; under HttpCallback_Buffer the same field
    // holds a number, which must not be followed as a pointer.
    return record && record->process == HttpCallback_File ? static_cast<HttpFileTarget*>(record->userData)
                                                           : nullptr;
}

int HttpCallback_File(HTTP_REQ_CONTEXT* record, void* userData, int* mapId) {
    const auto* target = static_cast<const HttpFileTarget*>(userData);
    const char* path = target ? target->path : nullptr;
    // Gives the write a valid address when the response has no data, so an empty body still makes
    // an empty file.
    static const uint8_t kNothing = 0;
    const int32_t read = record->bytesRead.load(std::memory_order_acquire);
    bool written = target && target->written;
    // A streamed response has already gone to its file and brings its own written flag; any other
    // is written here in one go.
    if (target && !target->streamed)
        written = path && LoadSave_WriteSaveFile(path, record->data ? record->data : &kNothing,
                                                 static_cast<size_t>(read));
    const DsMapPair pairs[] = {
        {"id", static_cast<double>(record->requestId), nullptr},
        {"url", 0, record->url ? record->url : ""},
        {"result", 0, path ? path : ""},
        {"http_status", static_cast<double>(record->httpStatus), nullptr},
        {"response_headers", static_cast<double>(record->responseHeadersMap), nullptr},
        {"status", written ? 0.0 : -1.0, nullptr},
    };
    *mapId = DS_CreateMapFromPairs(6, pairs);
    // Must follow the map's creation, as the "result" pair points at the target's path.
    FreeFileTarget(record);
    return kAsyncEventHttp;
}

// The destination of http_get_file goes with its record, delivered or not.
void HttpCleanup_FilePath(HTTP_REQ_CONTEXT* record) {
    FreeFileTarget(record);
}

int HttpCallback_Buffer(HTTP_REQ_CONTEXT* record, void* userData, int* mapId) {
    // The user data is the buffer's number, not its address, so the buffer is looked up afresh.
    // When it is no longer there, nothing is copied and "result" stays -1.
    const int id = static_cast<int>(reinterpret_cast<intptr_t>(userData));
    IBuffer* buffer = Buffer_Get(id);
    const int32_t read = record->bytesRead.load(std::memory_order_acquire);
    double position = -1;
    if (buffer) {
        position = buffer->seekPosition;
        if (record->data && read > 0) {
            // Only a grow buffer makes room: the response never wraps round
            // onto its own head, it stops at the buffer's end.
            const int64_t end =
                IBuffer_CopyFromMemory(buffer, record->data, read, 0, read, buffer->seekPosition,
                                       buffer->type == buffer_grow, false, false);
            if (end >= 0) {
                // With the seek position at 90 and 20 bytes read, a fixed buffer of 100 stops at
                // 100, while a grow buffer enlarged to hold them gives 110. The sum is made in 64
                // bits so it cannot overflow.
                const int64_t stop = std::min<int64_t>(int64_t(buffer->seekPosition) + read, buffer->size);
                buffer->seekPosition = static_cast<int32_t>(stop);
                position = static_cast<double>(stop);
            }
        }
    }
    const DsMapPair pairs[] = {
        {"id", static_cast<double>(record->requestId), nullptr},
        {"url", 0, record->url ? record->url : ""},
        {"result", position, nullptr},
        {"http_status", static_cast<double>(record->httpStatus), nullptr},
        {"response_headers", static_cast<double>(record->responseHeadersMap), nullptr},
        {"contentLength", static_cast<double>(read), nullptr},
        {"sizeDownloaded", static_cast<double>(read), nullptr},
        {"status", read > 0 ? 0.0 : -1.0, nullptr},
    };
    *mapId = DS_CreateMapFromPairs(8, pairs);
    // Gives back the reference F_HttpRequest took when it chose this callback.
    if (buffer && --buffer->referenceCount < 0)
        g_LogConsole->Output("Decrementing buffer ref count to less than zero\n");
    return kAsyncEventHttp;
}

void F_HttpGet(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    g_HttpInUse = true;
    // Set first, so a refused url leaves -1 as the answer.
    RValue_AssignReal(result, -1);
    const char* url = UrlArg(args, argc);
    if (!url) return;
    RValue_AssignReal(result, HTTP_Get(url, HttpCallback_Text, nullptr, nullptr));
}

void F_HttpGetFile(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    g_HttpInUse = true;
    RValue_AssignReal(result, -1);
    const char* url = UrlArg(args, argc);
    if (!url) return;
    const std::string path = LoadSave_SavePath(Arg_GetString(args, argc, 1));
    // The folder is made before the request starts, so it is there when the response is written.
    LoadSave_CreateFolderOf(path);
    bool unavailable = false;
    // An empty result means either that no area confines the path or that its area cannot be had;
    // the flag tells the two apart.
    const std::string beneath = LoadSave_ConfiningRoot(path, &unavailable);
    auto* target = new HttpFileTarget;
    // A path whose area cannot be had has nowhere to be written.
    target->path = strdup(unavailable ? "" : path.c_str());
    // Both texts are separate copies because the target outlives this call; FreeFileTarget
    // releases them.
    target->beneath = strdup(beneath.c_str());
    RValue_AssignReal(result, HTTP_Get(url, HttpCallback_File, HttpCleanup_FilePath, target));
}

void F_HttpPostString(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    g_HttpInUse = true;
    RValue_AssignReal(result, -1);
    const char* url = UrlArg(args, argc);
    if (!url) return;
    const char* body = Arg_GetString(args, argc, 1);
    RValue_AssignReal(result, HTTP_Post(url, body, HttpCallback_Text, nullptr, nullptr));
}

void F_HttpRequest(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    g_HttpInUse = true;
    RValue_AssignReal(result, -1);
    // The url is text like the method: a number gives its text (and no
    // scheme); undefined, an array or a pointer is refused.
    const std::string urlText = Arg_GetString(args, argc, 0);
    const std::string verb = Arg_GetString(args, argc, 1);
    if (!AcceptedUrl(urlText.c_str())) return;
    const char* url = urlText.c_str();
    const int headerMap = Arg_GetInt32(args, argc, 2);

    // Any text, the empty one too, is the body: games send GET requests with
    // "" as their body.
    const bool textBody = argc > 3 && args[3].Kind() == RValueKind::String;
    const char* text = textBody ? RValue_GetCString(&args[3]) : nullptr;
    if (textBody && !text) text = "";
    IBuffer* buffer = nullptr;
    int bufferId = -1;
    // -1 stands for a length not known yet. A text body or an empty buffer leaves it so until the
    // headers have been read.
    int bodyLength = -1;
    if (!textBody) {
        bufferId = Arg_GetInt32(args, argc, 3);
        buffer = Buffer_Get(bufferId);
        if (buffer && buffer->usedSize != 0) bodyLength = buffer->usedSize;
    }
    // Comes after the buffer's size is known, so a Content-Length entry is held against it, and
    // before a reference is taken, so the refusal below has nothing to undo.
    char* headers = Http_HeadersFromMap(headerMap, &bodyLength);
    if (!headers) {
        g_DebugConsole->Output("http_request: a header holds a line break; the request is refused\n");
        return;
    }

    const void* body = nullptr;
    HttpProcessCallback callback = HttpCallback_Text;
    void* userData = nullptr;
    if (textBody) {
        body = text;
        // Never send more than the text holds, whatever the header map said.
        const int available = static_cast<int>(std::strlen(text));
        // For "hello", a header length of 3 sends 3 bytes, while 50 or no header sends 5.
        if (bodyLength < 0 || bodyLength > available) bodyLength = available;
    } else if (buffer && buffer->usedSize != 0) {
        // A buffer with content is sent as the body, and the response then comes back as text.
        body = buffer->data;
        if (bodyLength < 0 || bodyLength > buffer->usedSize) bodyLength = buffer->usedSize;
    } else if (buffer) {
        // An empty buffer is a destination instead: nothing is sent from it and the response is
        // written into it. The reference is held until HttpCallback_Buffer runs.
        ++buffer->referenceCount;
        callback = HttpCallback_Buffer;
        userData = reinterpret_cast<void*>(static_cast<intptr_t>(bufferId));
        bodyLength = 0;
    } else {
        bodyLength = 0;
    }
    RValue_AssignReal(
        result, HTTP_Request(url, verb.c_str(), headers, body, callback, nullptr, userData, bodyLength));
    // The headers go here, and the url and verb copies when the function returns, so HTTP_Request
    // must not keep pointers to them.
    std::free(headers);
}
