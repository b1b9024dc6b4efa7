// The request list and its pump, kept here until the world subsystem's
// asynchronous step phase takes them over with the same signatures.
#include "data/services/AsyncRequests.h"

#include "core/base/Mutex.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsNative.h"
#include "data/services/AsyncLoad.h"
#include "data/services/HttpTransport.h"

#include <cstdlib>
#include <cstring>

namespace {

// Stays null until HttpMutex() first runs, so code here reaches the lock through that function and
// not through this pointer.
Mutex* s_httpMutex = nullptr;
// Singly linked through each record's next. A record links itself in when constructed, but its
// destructor does not take it out, so whoever deletes one must unlink it first.
HTTP_REQ_CONTEXT* s_head = nullptr;
int32_t s_nextId = 0;
AsyncEventHandler s_handler = nullptr;
void* s_handlerUser = nullptr;

Mutex& HttpMutex() {
    return *Mutex_CreateLazily(s_httpMutex, "HttpMutex");
}

// Unlinks record; false when it is not in the list. Caller holds HttpMutex.
bool Unlink(HTTP_REQ_CONTEXT* record) {
    for (HTTP_REQ_CONTEXT** link = &s_head; *link; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            record->next = nullptr;
            return true;
        }
    }
    return false;
}

} // namespace

void HttpMutex_Lock() {
    HttpMutex().Lock();
}
void HttpMutex_Unlock() {
    HttpMutex().Unlock();
}

int32_t HttpRequest_NextId() {
    HttpLockScope lock;
    return s_nextId;
}

// Takes HttpMutex before the Ds lock, the same order the pump uses; reversing it in one place
// could deadlock two threads. Linking and numbering happen under one hold of the lock, so ids
// follow the order of construction.
HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* urlText, int bufferSize, HttpProcessCallback processCallback,
                                   HttpCleanupCallback cleanupCallback, void* user, bool append)
    : process(processCallback), cleanup(cleanupCallback), userData(user) {
    HttpLockScope httpLock;
    DsLockScope dsLock;
    if (urlText) url = strdup(urlText);
    if (bufferSize > 0) {
        data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bufferSize)));
        if (data) {
            std::memset(data, 0xFF, static_cast<size_t>(bufferSize));
            capacity = bufferSize;
        }
    }
    // With A and B queued, appending C gives A, B, C, and otherwise C, A, B. Appending to an empty
    // list takes the other branch, which comes to the same.
    if (append && s_head) {
        HTTP_REQ_CONTEXT* tail = s_head;
        while (tail->next)
            tail = tail->next;
        tail->next = this;
    } else {
        next = s_head;
        s_head = this;
    }
    requestId = s_nextId++;
    responseHeadersMap = DS_CreateMap();
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT() {
    {
        // The pump and AsyncRequests_FreeAll already hold this lock when they delete a record, so
        // it has to nest on one thread.
        HttpLockScope httpLock;
        std::free(data);
        data = nullptr;
        std::free(url);
        url = nullptr;
    }
    DsLockScope dsLock;
    if (DS_FindMap(responseHeadersMap)) DS_MapDestroyById(responseHeadersMap);
    responseHeadersMap = -1;
}

HTTP_REQ_CONTEXT* AsyncRequests_Head() {
    return s_head;
}

// The record is only compared by address until it is found, so a pointer that is no longer listed
// is ignored and not deleted twice.
void AsyncRequests_Remove(HTTP_REQ_CONTEXT* record) {
    bool found;
    {
        HttpLockScope lock;
        found = Unlink(record);
    }
    if (found) delete record;
}

void Async_SetEventHandler(AsyncEventHandler handler, void* user) {
    s_handler = handler;
    s_handlerUser = user;
}

int Async_DispatchPending() {
    HTTP_ReapThreads();
    HttpLockScope httpLock;
    DsLockScope dsLock;
    int dispatched = 0;
    HTTP_REQ_CONTEXT* record = s_head;
    while (record) {
        // Read now, because Unlink clears next and the record is deleted further down.
        HTTP_REQ_CONTEXT* following = record->next;
        if (record->active) {
            if (record->poll) record->poll(record);
            // Progress events are not raised: the process callbacks read the
            // body and free their user data, which a running worker still owns.
            if (record->state.load(std::memory_order_acquire) == kHttpStateFinished) {
                // Unlinked before its callbacks run, so a callback that calls AsyncRequests_Remove
                // on this record finds nothing and the delete below stays the single one.
                Unlink(record);
                int mapId = -1;
                // A subtype of 0, also the result without a process callback, means that no event
                // is raised; cleanup and deletion still follow.
                const int subtype = record->process ? record->process(record, record->userData, &mapId) : 0;
                AsyncLoad_Set(mapId);
                if (s_handler && subtype != 0) s_handler(subtype, s_handlerUser);
                // The map is current just while the handler runs, and is withdrawn before it is
                // destroyed.
                AsyncLoad_Set(-1);
                if (DS_FindMap(mapId)) DS_MapDestroyById(mapId);
                if (record->cleanup) record->cleanup(record);
                delete record;
                ++dispatched;
            }
        }
        record = following;
    }
    return dispatched;
}

void AsyncRequests_FreeAll() {
    // No worker may still write into a record about to be deleted.
    HTTP_Shutdown();
    HttpLockScope lock;
    while (s_head) {
        HTTP_REQ_CONTEXT* record = s_head;
        // The head moves on before the delete, since the destructor leaves the list alone. No
        // process or cleanup callback runs here.
        s_head = record->next;
        record->next = nullptr;
        delete record;
    }
}
