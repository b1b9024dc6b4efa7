// The request list and its pump. Producers on any thread link records under
// "HttpMutex" (then DsMutex); the pump holds the locks only while it walks and
// unlinks, and runs each finished record's event without them.
#include "data/services/AsyncRequests.h"

#include "core/base/Mutex.h"
#include "data/buffer/BufferTable.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsNative.h"
#include "data/services/AsyncLoad.h"
#include "data/services/HttpTransport.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

HTTP_REQ_CONTEXT* s_head = nullptr;
// The last record, so appending does not walk the list.
HTTP_REQ_CONTEXT* s_tail = nullptr;
int32_t s_nextId = 0;
// The sequence the last record made took (under HttpMutex).
uint64_t s_sequence = 0;
AsyncEventHandler s_handler = nullptr;
void* s_handlerUser = nullptr;

// Made on first use by whichever thread needs it first.
Mutex& HttpMutex() {
    static Mutex* mutex = new Mutex("HttpMutex");
    return *mutex;
}

// Takes record out after previous (null: record is the head). Caller holds
// HttpMutex.
void UnlinkAfter(HTTP_REQ_CONTEXT* previous, HTTP_REQ_CONTEXT* record) {
    (previous ? previous->next : s_head) = record->next;
    if (s_tail == record) s_tail = previous;
    record->next = nullptr;
}

// Unlinks record; false when it is not in the list. Caller holds HttpMutex.
bool Unlink(HTTP_REQ_CONTEXT* record) {
    HTTP_REQ_CONTEXT* previous = nullptr;
    for (HTTP_REQ_CONTEXT* at = s_head; at; previous = at, at = at->next) {
        if (at == record) {
            UnlinkAfter(previous, record);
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

int32_t HttpRequest_TakeId() {
    HttpLockScope lock;
    return s_nextId++;
}

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* urlText, int bufferSize, HttpProcessCallback processCallback,
                                   HttpCleanupCallback cleanupCallback, void* user, bool append, bool headersMap)
    : process(processCallback), cleanup(cleanupCallback), userData(user) {
    // DsMutex only for the headers map, which takes it itself: a queued
    // event's record (a step may queue hundreds) takes the list's lock alone.
    HttpLockScope httpLock;
    if (urlText) url = strdup(urlText);
    if (bufferSize > 0) {
        data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bufferSize)));
        if (data) {
            std::memset(data, 0xFF, static_cast<size_t>(bufferSize));
            capacity = bufferSize;
        }
    }
    if (append && s_head) {
        s_tail->next = this;
        s_tail = this;
    } else {
        next = s_head;
        s_head = this;
        if (!s_tail) s_tail = this;
    }
    requestId = s_nextId++;
    sequence = ++s_sequence;
    if (headersMap) responseHeadersMap = DS_CreateMap();
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT() {
    // A queued event's record has neither: it takes no lock to go.
    if (data || url) {
        HttpLockScope httpLock;
        std::free(data);
        data = nullptr;
        std::free(url);
        url = nullptr;
    }
    if (responseHeadersMap >= 0) DS_MapDestroyById(responseHeadersMap);
    responseHeadersMap = -1;
}

HTTP_REQ_CONTEXT* AsyncRequests_Head() {
    return s_head;
}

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

int Async_ProgressMap(HTTP_REQ_CONTEXT* record, void*, int* mapId) {
    // The id and url are fixed before the worker starts; the counters are
    // the worker's, published with release stores. A body given up at a
    // limit, or left for a redirect's, counts from 0 again: the count a game
    // sees never goes back.
    record->progressBytes = std::max(record->progressBytes, record->bytesRead.load(std::memory_order_acquire));
    const DsMapPair pairs[] = {
        {"id", static_cast<double>(record->requestId), nullptr},
        {"status", 1, nullptr},
        {"url", 0, record->url ? record->url : ""},
        {"contentLength", static_cast<double>(record->contentLength.load(std::memory_order_acquire)),
         nullptr},
        {"sizeDownloaded", static_cast<double>(record->progressBytes), nullptr},
    };
    *mapId = DS_CreateMapFromPairs(5, pairs);
    return kAsyncEventHttp;
}

namespace {

// Counts pump passes, so a record's progress event is raised once per pass.
uint64_t s_pumpPass = 0;

// async_load holds the event's map while its handlers run; however they end
// (a handler may throw), async_load is -1 again and the event's map and
// buffer are gone, unless the game destroyed them itself during the event:
// their ids may then name what the game made next.
class EventScope {
public:
    EventScope() { DS_MapBeginEventHold(); }
    ~EventScope() {
        DS_MapReleaseEventHold();
        Buffer_ReleaseEventHold();
        AsyncLoad_Set(-1);
    }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;
};

void RaiseEvent(int subtype, int mapId) {
    EventScope scope;
    DS_MapHoldForEvent(mapId);
    AsyncLoad_Set(mapId);
    if (subtype >= kAsyncEventFirst && s_handler) s_handler(subtype, s_handlerUser);
}

// A record the pump took out of the list: its event runs without the locks,
// and however the delivery ends, its map is gone, async_load is -1, the
// cleanup runs and the record is deleted.
class Delivery {
public:
    explicit Delivery(HTTP_REQ_CONTEXT* record) : m_record(record) {}
    ~Delivery() {
        if (m_record->cleanup) m_record->cleanup(m_record);
        delete m_record;
    }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

    void Run() {
        AsyncLoad_Set(-1);
        if (!m_record->process) return;
        // From here the event's map and any buffer the process callback
        // hands over (Buffer_HoldForEvent) are released however this ends.
        EventScope scope;
        int mapId = -1;
        const int subtype = m_record->process(m_record, m_record->userData, &mapId);
        DS_MapHoldForEvent(mapId);
        // The reply's headers map is the event's too: a game that destroys
        // it in the event may get its id back for a map of its own, which
        // the record's end must then leave alone.
        DS_MapHoldForEvent(m_record->responseHeadersMap);
        m_record->responseHeadersMap = -1;
        AsyncLoad_Set(mapId);
        if (subtype >= kAsyncEventFirst && s_handler) s_handler(subtype, s_handlerUser);
    }

private:
    HTTP_REQ_CONTEXT* m_record;
};

// What the walk found next: a finished record taken out of the list, or the
// map of a progress event built under the locks.
struct Found {
    HTTP_REQ_CONTEXT* finished = nullptr;
    bool progress = false;
    int progressSubtype = 0;
    int progressMap = -1;
};

// Walks the list from the head, polling every active record made up to
// last, and stops at the first such one that is receiving, had no progress
// event in this pass and has news (its map built), or is done (unlinked).
Found TakeNext(uint64_t pass, uint64_t last) {
    HttpLockScope httpLock;
    DsLockScope dsLock;
    Found found;
    HTTP_REQ_CONTEXT* previous = nullptr;
    for (HTTP_REQ_CONTEXT* record = s_head; record; record = record->next) {
        if (record->active && record->sequence <= last) {
            if (record->poll) record->poll(record);
            const int32_t state = record->state.load(std::memory_order_acquire);
            // A progress event when the head came, then only when more of
            // the body did: a trickling body must not raise one every step.
            const bool news = record->progressPass == 0 ||
                              record->bytesRead.load(std::memory_order_acquire) > record->progressBytes;
            if (state == kHttpStateReceiving && record->process && record->progressPass != pass && news) {
                record->progressPass = pass;
                found.progress = true;
                found.progressSubtype = Async_ProgressMap(record, record->userData, &found.progressMap);
                return found;
            }
            if (state == kHttpStateFinished) {
                UnlinkAfter(previous, record);
                found.finished = record;
                return found;
            }
        }
        previous = record;
    }
    return found;
}

} // namespace

namespace {
void (*s_asyncPhaseStart)() = nullptr;
}

void Async_SetPhaseStartHook(void (*hook)()) {
    s_asyncPhaseStart = hook;
}

int Async_DispatchPending() {
    if (s_asyncPhaseStart) s_asyncPhaseStart();
    HTTP_ReapThreads();
    const uint64_t pass = ++s_pumpPass;
    uint64_t last;
    {
        HttpLockScope lock;
        last = s_sequence;
    }
    int dispatched = 0;
    // Files many requests save in this pass share one look at each folder
    // for the temporary files earlier saves left.
    platform::ReplaceSweepBatch sweepBatch;
    // Each event starts the walk again from the head; what the handlers ask
    // for meanwhile is answered in a later pass.
    for (;;) {
        const Found found = TakeNext(pass, last);
        if (found.progress) {
            RaiseEvent(found.progressSubtype, found.progressMap);
            continue;
        }
        if (!found.finished) break;
        Delivery delivery(found.finished);
        ++dispatched;
        delivery.Run();
    }
    return dispatched;
}

void AsyncRequests_FreeAll() {
    // No worker may still write into a record about to be deleted.
    HTTP_Shutdown();
    HTTP_REQ_CONTEXT* records = nullptr;
    {
        HttpLockScope lock;
        records = s_head;
        s_head = s_tail = nullptr;
    }
    // A record never delivered still owns its user data (and an event's map
    // and buffer): its cleanup frees them, outside the lock as in the pump.
    while (records) {
        HTTP_REQ_CONTEXT* record = records;
        records = record->next;
        record->next = nullptr;
        if (record->cleanup) record->cleanup(record);
        delete record;
    }
}
