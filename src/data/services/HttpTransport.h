#pragma once
// The HTTP transport as the HTTP built-ins see it. The networking area
// installs its implementation at start-up (HttpTransport_Install); until
// then, or without one, a started request finishes at the next step with no
// bytes and its error logged, so the game still gets its event.

#include "data/services/AsyncRequests.h"

#include <cstdint>

struct HttpTransport {
    // GET without a body. True when started or dropped, false when parked.
    bool (*get)(const char* url, HttpProcessCallback process, HttpCleanupCallback cleanup, void* userData);
    // POST of a zero-terminated body with the form content type.
    bool (*post)(const char* url, const char* body, HttpProcessCallback process, HttpCleanupCallback cleanup,
                 void* userData);
    // Any verb; header lines "name: value\r\n"; bodyLength bytes of body (a
    // negative length: up to the body's zero byte; null body: none).
    void (*request)(const char* url, const char* verb, const char* headers, const void* body,
                    HttpProcessCallback process, HttpCleanupCallback cleanup, void* userData, int bodyLength);
    // Marks the records of ended worker threads finished (main thread, once
    // per step, before the pump takes "HttpMutex").
    void (*reapThreads)();
    // Waits for every worker thread (shutdown, tests).
    void (*shutdown)();
};

void HttpTransport_Install(const HttpTransport* transport);
const HttpTransport* HttpTransport_Installed();

bool HTTP_Get(const char* url, HttpProcessCallback process, HttpCleanupCallback cleanup, void* userData);
bool HTTP_Post(const char* url, const char* body, HttpProcessCallback process, HttpCleanupCallback cleanup,
               void* userData);
void HTTP_Request(const char* url, const char* verb, const char* headers, const void* body,
                  HttpProcessCallback process, HttpCleanupCallback cleanup, void* userData, int bodyLength);
void HTTP_ReapThreads();
void HTTP_Shutdown();

// Set by every HTTP-starting built-in; the reaper logs request errors only
// when it is set.
extern bool g_HttpInUse;
