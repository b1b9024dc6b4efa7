#pragma once
// The script side of HTTP requests: argument checks, the request header text
// built from a map, and the process callbacks that turn a finished request
// into the async_load map of the HTTP event.

#include "core/code/BuiltinFunction.h"
#include "data/services/AsyncRequests.h"

// Header lines "key: value\r\n" for every entry of the map, in map order; a
// "Content-Length" entry is written with *bodyLength, which it may lower
// first. "" for a missing map; null when a key or value holds a carriage
// return or line feed. A new malloc'd text the caller frees.
char* Http_HeadersFromMap(int mapId, int* bodyLength);

// What an http_get_file request carries: the path resolved in the save area
// ("" when refused) and, once the transport has written the file itself as
// the body arrived (streamed), whether that went well (written). A record
// streamed holds no body; any other is written from its bytes.
struct HttpFileTarget {
    char* path = nullptr; // malloc
    // The area the download is confined to (LoadSave_ConfiningRoot), "" for
    // none; malloc.
    char* beneath = nullptr;
    bool streamed = false;
    bool written = false;
};
// The target of an http_get_file record; null for any other record.
HttpFileTarget* Http_FileTargetOf(HTTP_REQ_CONTEXT* record);

int HttpCallback_Text(HTTP_REQ_CONTEXT* record, void* userData, int* mapId);
int HttpCallback_File(HTTP_REQ_CONTEXT* record, void* userData, int* mapId);
void HttpCleanup_FilePath(HTTP_REQ_CONTEXT* record);
int HttpCallback_Buffer(HTTP_REQ_CONTEXT* record, void* userData, int* mapId);

// The built-ins, registered with the file family.
void F_HttpPostString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HttpGet(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HttpGetFile(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HttpRequest(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
