#include "world/async/AsyncEvents.h"

#include "core/services/EventContext.h"
#include "data/buffer/BufferTable.h"
#include "data/containers/DsMap.h"
#include "world/events/EventDispatch.h"
#include "world/step/ObjectLists.h"

#include <cstdlib>
#include <new>

namespace {

constexpr int kAsyncSubtypeLast = 75;
constexpr int kAsyncSystemEvent = 75;
void (*g_SystemEventHook)() = nullptr;
// 65 is not an asynchronous event.
constexpr int kAsyncSubtypeRefused = 65;

void RunEvent(int subtype, void*) {
    Async_PerformEvent(subtype);
}

// A queued event's record with its data in the same block (one allocation
// an event instead of two) and no response-headers map. The data is written
// before the record is published, and the pump takes only published records.
struct QueuedEventRecord : HTTP_REQ_CONTEXT {
    QueuedEventRecord(int mapId, int bufferId, int subtype)
        : HTTP_REQ_CONTEXT(nullptr, 0, Async_EventProcess, Async_EventCleanup, &event, true, false),
          event{mapId, subtype, bufferId} {}
    ASYNC_EVENT_DATA event;
};

} // namespace

HTTP_REQ_CONTEXT* Async_QueueEventWithBuffer(int mapId, int bufferId, int subtype) {
    auto* record = new (std::nothrow) QueuedEventRecord(mapId, bufferId, subtype);
    if (!record) return nullptr;
    // Published after the record is linked: the pump sees it whole.
    record->state.store(kHttpStateFinished, std::memory_order_release);
    return record;
}

HTTP_REQ_CONTEXT* Async_QueueEvent(int mapId, int subtype) {
    return Async_QueueEventWithBuffer(mapId, -1, subtype);
}

int Async_EventProcess(HTTP_REQ_CONTEXT*, void* userData, int* mapId) {
    auto* data = static_cast<ASYNC_EVENT_DATA*>(userData);
    if (!data) {
        *mapId = -1;
        return 0;
    }
    *mapId = data->mapId;
    // The map and the buffer are the pump's now, which lets them go after
    // the event unless the game did. Clean-up must not destroy either by id
    // again: the game or another thread may have been given the same id.
    data->mapId = -1;
    if (data->bufferId >= 0) Buffer_HoldForEvent(data->bufferId);
    data->bufferId = -1;
    return data->subtype;
}

void Async_EventCleanup(HTTP_REQ_CONTEXT* record) {
    auto* data = static_cast<ASYNC_EVENT_DATA*>(record->userData);
    if (!data) return;
    // Only a map or buffer never handed to the pump is still this record's.
    if (data->mapId >= 0) DS_MapDestroyById(data->mapId);
    if (data->bufferId >= 0) Buffer_Delete(data->bufferId);
    // A queued event's data lives in its record: only other data is freed.
    const auto* queued = dynamic_cast<const QueuedEventRecord*>(record);
    if (!queued || data != &queued->event) std::free(data);
    record->userData = nullptr;
}

void Async_PerformEvent(int subtype) {
    if (subtype < kAsyncEventFirst || subtype > kAsyncSubtypeLast || subtype == kAsyncSubtypeRefused) return;
    if (subtype == kAsyncSystemEvent && g_SystemEventHook) g_SystemEventHook();
    const uint64_t stamp = EventPass_TakeStamp();
    ObjectLists_Walk(kEventOther, subtype, stamp, false, [subtype](CInstance* instance) {
        PerformEvent(instance, instance, instance->objectIndex, kEventOther, subtype);
    });
}

void Async_SetSystemEventHook(void (*hook)()) {
    g_SystemEventHook = hook;
}

void Async_Install() {
    Async_SetEventHandler(RunEvent, nullptr);
}
