#pragma once
// The asynchronous request list: every request that completes in a later
// step (HTTP requests, asynchronous buffer saves and loads) is one record in
// a single global list. Once per step the pump hands each finished record to
// its process callback, which builds the async_load map of the event it
// dispatches. The events themselves are the world's: it installs the
// runner (Async_SetEventHandler) that raises them on the instances.
//
// Locks: "HttpMutex" guards the list and the records; where both are held it
// is taken before DsMutex.

#include <atomic>
#include <cstdint>

struct HTTP_REQ_CONTEXT;

// Builds the event's map for a finished record; returns the ev_other subtype
// to dispatch (62 HTTP, 72 save and load), the map id in *mapId.
using HttpProcessCallback = int (*)(HTTP_REQ_CONTEXT* record, void* userData, int* mapId);
using HttpCleanupCallback = void (*)(HTTP_REQ_CONTEXT* record);
using HttpPollCallback = void (*)(HTTP_REQ_CONTEXT* record);

// A process callback's subtype below this raises no event.
constexpr int kAsyncEventFirst = 60;
constexpr int kAsyncEventHttp = 62;
constexpr int kAsyncEventSaveLoad = 72;

// Request states of the record's state word.
constexpr int32_t kHttpStateCreated = 1;
constexpr int32_t kHttpStateReceiving = 3;
constexpr int32_t kHttpStateSendingGet = 5;
constexpr int32_t kHttpStateSendingPost = 6;
constexpr int32_t kHttpStateFinished = 7;
constexpr int32_t kHttpStateParkedPost = 8;
constexpr int32_t kHttpStateParkedGet = 9;
constexpr int32_t kHttpStateParkedRequest = 10;

struct HTTP_REQ_CONTEXT {
    // Under "HttpMutex" (and DsMutex for the map): copies url (may be null),
    // allocates a response block of bufferSize bytes filled with 0xFF when
    // positive, links the record at the head of the list (at its tail with
    // append when the list is not empty), takes the next request id, status
    // 200, and a new map for the response headers (none without headersMap:
    // a queued event has no response).
    HTTP_REQ_CONTEXT(const char* url, int bufferSize, HttpProcessCallback process,
                     HttpCleanupCallback cleanup, void* userData, bool append, bool headersMap = true);
    // Frees the response block and url under "HttpMutex" and destroys the
    // response-headers map under DsMutex. The record must be unlinked.
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    // Splits raw response header text into the response-headers map (the
    // first header of a name wins). Takes DsMutex; any thread.
    void ParseResponseHeaders(const char* text);

    HTTP_REQ_CONTEXT* next = nullptr;
    uint8_t* data = nullptr; // response block (malloc), bytesRead bytes valid
    int32_t capacity = 0;
    // Written by the worker while the body arrives (release) and read by the
    // pump for progress events (acquire) without a lock.
    std::atomic<int32_t> bytesRead{0};
    std::atomic<int32_t> contentLength{-1};        // announced length, -1 for none
    std::atomic<int32_t> state{kHttpStateCreated}; // written by worker threads
    bool active = true;
    int32_t requestId = 0;
    int32_t httpStatus = 200;
    int32_t responseHeadersMap = -1;
    char* url = nullptr;
    HttpProcessCallback process = nullptr;
    HttpCleanupCallback cleanup = nullptr;
    HttpPollCallback poll = nullptr;
    void* userData = nullptr;
    // Order of construction (under "HttpMutex"): a pass of the pump takes
    // only records made before it began, so a request made by a handler is
    // answered in a later step, never in the pass that made it.
    uint64_t sequence = 0;
    // The pump pass that last raised this record's progress event, 0 for
    // none yet (main thread only), so each pass raises it once at most.
    uint64_t progressPass = 0;
    // The byte count its last progress event showed (main thread only).
    int32_t progressBytes = 0;
};

// The async_load map of a progress event of a record still receiving its
// body: "id", "status" 1, "url", "contentLength" and "sizeDownloaded" (the
// bytes read so far). Writes the map id; answers 62. Safe while the worker
// still writes the record.
int Async_ProgressMap(HTTP_REQ_CONTEXT* record, void* userData, int* mapId);

// The id the next record receives.
int32_t HttpRequest_NextId();
// Takes that id for an operation that makes no record (store requests),
// advancing the counter.
int32_t HttpRequest_TakeId();

void HttpMutex_Lock();
void HttpMutex_Unlock();
class HttpLockScope {
public:
    HttpLockScope() { HttpMutex_Lock(); }
    ~HttpLockScope() { HttpMutex_Unlock(); }
    HttpLockScope(const HttpLockScope&) = delete;
    HttpLockScope& operator=(const HttpLockScope&) = delete;
};

// Head of the list (newest first); read under "HttpMutex".
HTTP_REQ_CONTEXT* AsyncRequests_Head();
// Unlinks record (no effect when it is not in the list) and deletes it.
void AsyncRequests_Remove(HTTP_REQ_CONTEXT* record);

// Where the pump's events go: the ev_other subtype, with async_load already
// set to the event's map. The world subsystem installs the event runner.
using AsyncEventHandler = void (*)(int subtype, void* user);
void Async_SetEventHandler(AsyncEventHandler handler, void* user);
// Runs first in each asynchronous phase, before finished threads are reaped
// (the platform services' push processing and queued script calls).
void Async_SetPhaseStartHook(void (*hook)());

// The pump of the step's asynchronous phase: reaps finished transport
// threads, then walks the list from the head under "HttpMutex" and DsMutex,
// polling every active record made before the pass began. An active record
// still receiving its body (state 3) with a process callback raises a
// progress event (62, with the Async_ProgressMap map) at most once per pass,
// the first when its head came and then only when more body bytes arrived,
// and stays in the list. Each finished one is unlinked and, with the locks
// released, processed (async_load set to its map, the event raised when the
// subtype is 60 or more), its map destroyed unless the game destroyed it
// during the event, async_load set back to -1, cleaned up and deleted; the
// walk then starts again from the head. Records made during the pass (a
// handler asking again) wait for the next pass, so a request answered at
// once can never keep one pass going. Returns the number of records
// delivered (progress events not counted).
int Async_DispatchPending();

// Deletes every record (shutdown), once the transport's threads have ended.
void AsyncRequests_FreeAll();
