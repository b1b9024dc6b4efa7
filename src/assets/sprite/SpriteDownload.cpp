/*
 * Carries a sprite request through an HTTP transfer: a heap copy travels as the record's user
 * data, is read when the transfer completes, and is deleted by the clean-up callback.
 */
#include "assets/sprite/SpriteDownload.h"

#include "data/containers/DsNative.h"
#include "data/services/HttpTransport.h"

void SpriteDownload_Start(const std::string& url, const SpriteLoadRequest& request) {
    g_HttpInUse = true;
    HTTP_Get(url.c_str(), SpriteDownload_Process, Sprite_AddAsyncCleanup, new SpriteLoadRequest(request));
}

int SpriteDownload_Process(HTTP_REQ_CONTEXT* record, void* userData, int* mapId) {
    const auto* request = static_cast<const SpriteLoadRequest*>(userData);
    // The acquire load comes before the data pointer is read; a count of zero or less is passed on
    // as null data of size 0.
    const int32_t read = record->bytesRead.load(std::memory_order_acquire);
    SpriteLoadEvent event;
    const int subtype =
        Sprite_AddAsyncCallback(*request, record->url ? record->url : "", record->httpStatus,
                                read > 0 ? record->data : nullptr, read > 0 ? size_t(read) : 0, &event);
    const DsMapPair pairs[] = {
        {"filename", 0, event.fileName.c_str()},
        {"id", static_cast<double>(event.id), nullptr},
        {"http_status", static_cast<double>(event.httpStatus), nullptr},
        {"status", static_cast<double>(event.status), nullptr},
    };
    *mapId = DS_CreateMapFromPairs(4, pairs);
    return subtype;
}

void Sprite_AddAsyncCleanup(HTTP_REQ_CONTEXT* record) {
    delete static_cast<SpriteLoadRequest*>(record->userData);
    // Cleared so that SpriteDownload_Pending skips this record and a repeated clean-up deletes
    // only null.
    record->userData = nullptr;
}

std::vector<PendingSpriteDownload> SpriteDownload_Pending() {
    std::vector<PendingSpriteDownload> pending;
    // The list is walked and copied under the lock, so the result stays valid after the records
    // go. The process callback tells sprite downloads from other requests.
    HttpLockScope lock;
    for (const HTTP_REQ_CONTEXT* record = AsyncRequests_Head(); record; record = record->next)
        if (record->process == SpriteDownload_Process && record->userData)
            pending.push_back(
                {record->url ? record->url : "", *static_cast<const SpriteLoadRequest*>(record->userData)});
    return pending;
}
