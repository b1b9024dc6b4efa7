#pragma once
// The HTTP transport as the HTTP built-ins see it. The networking area
// installs its implementation at start-up (HttpTransport_Install); until
// then, or without one, a started request finishes at the next step with no
// bytes and its error logged, so the game still gets its event.

#include "data/services/AsyncRequests.h"

#include <cstdint>

// Each starting function makes the request's record on the calling thread
// and answers that record's id: the id and the request are one step, so a
// record another thread queues meanwhile cannot take the id the caller hands
// to the game.
struct HttpTransport {
    // GET without a body.
    int32_t (*get)(const char* url, HttpProcessCallback process, HttpCleanupCallback cleanup, void* userData);
    // POST of a zero-terminated body with the form content type.
    int32_t (*post)(const char* url, const char* body, HttpProcessCallback process,
                    HttpCleanupCallback cleanup, void* userData);
    // Any verb; header lines "name: value\r\n"; bodyLength bytes of body (a
    // negative length: up to the body's zero byte; null body: none).
    int32_t (*request)(const char* url, const char* verb, const char* headers, const void* body,
                       HttpProcessCallback process, HttpCleanupCallback cleanup, void* userData,
                       int bodyLength);
    // Marks the records of ended worker threads finished (main thread, once
    // per step, before the pump takes "HttpMutex").
    void (*reapThreads)();
    // Waits for every worker thread (shutdown, tests).
    void (*shutdown)();
};

void HttpTransport_Install(const HttpTransport* transport);
const HttpTransport* HttpTransport_Installed();

// Start a request; the id of its record, which its events carry.
int32_t HTTP_Get(const char* url, HttpProcessCallback process, HttpCleanupCallback cleanup, void* userData);
int32_t HTTP_Post(const char* url, const char* body, HttpProcessCallback process, HttpCleanupCallback cleanup,
                  void* userData);
int32_t HTTP_Request(const char* url, const char* verb, const char* headers, const void* body,
                     HttpProcessCallback process, HttpCleanupCallback cleanup, void* userData,
                     int bodyLength);
void HTTP_ReapThreads();
void HTTP_Shutdown();

// Set by every HTTP-starting built-in; the reaper logs request errors only
// when it is set.
extern bool g_HttpInUse;
