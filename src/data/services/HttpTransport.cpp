/*
 * Passes the calls that start, reap and shut down HTTP requests on to the installed transport
 * table. With none installed, a start call queues a record that is already marked finished, so the
 * pump treats it like any other and the caller still receives an id. The choice is made anew on
 * each call from one shared pointer.
 */
#include "data/services/HttpTransport.h"

#include "core/base/Console.h"

#include <cstring>

bool g_HttpInUse = false;

namespace {

// Kept by address and not copied, so the installed table must outlive its use.
const HttpTransport* s_transport = nullptr;

// Without a transport a request still ends in its event, with no bytes.
int32_t FinishUnsent(const char* url, HttpProcessCallback process, HttpCleanupCallback cleanup,
                     void* userData) {
    auto* record = new HTTP_REQ_CONTEXT(url, 0, process, cleanup, userData, false);
    g_DebugConsole->Output("HttpError:%s\n", "no HTTP transport in this build");
    // Copied before the store below, because once the state reads finished the pump may delete the
    // record.
    const int32_t id = record->requestId;
    record->state.store(kHttpStateFinished, std::memory_order_release);
    return id;
}

} // namespace

void HttpTransport_Install(const HttpTransport* transport) {
    s_transport = transport;
}

const HttpTransport* HttpTransport_Installed() {
    return s_transport;
}

int32_t HTTP_Get(const char* url, HttpProcessCallback process, HttpCleanupCallback cleanup, void* userData) {
    if (s_transport) return s_transport->get(url, process, cleanup, userData);
    return FinishUnsent(url, process, cleanup, userData);
}

int32_t HTTP_Post(const char* url, const char* body, HttpProcessCallback process, HttpCleanupCallback cleanup,
                  void* userData) {
    if (s_transport) return s_transport->post(url, body, process, cleanup, userData);
    return FinishUnsent(url, process, cleanup, userData);
}

int32_t HTTP_Request(const char* url, const char* verb, const char* headers, const void* body,
                     HttpProcessCallback process, HttpCleanupCallback cleanup, void* userData,
                     int bodyLength) {
    if (s_transport)
        return s_transport->request(url, verb, headers, body, process, cleanup, userData, bodyLength);
    return FinishUnsent(url, process, cleanup, userData);
}

void HTTP_ReapThreads() {
    // The reap and shutdown entries may be null, unlike the three that start requests, which are
    // called without a test.
    if (s_transport && s_transport->reapThreads) s_transport->reapThreads();
}

void HTTP_Shutdown() {
    if (s_transport && s_transport->shutdown) s_transport->shutdown();
}
