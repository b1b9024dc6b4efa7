#pragma once
// Sprites from a URL: Sprite_Add and Sprite_Replace start a GET through the
// HTTP layer and return at once; when the transfer ends the asynchronous
// pump completes the sprite on the main thread (Sprite_AddAsyncCallback) and
// raises the image-load event (ev_other 60) whose async_load map holds
// "filename", "id", "http_status" and "status".

#include "assets/sprite/SpriteRegistry.h"
#include "data/services/AsyncRequests.h"

#include <string>
#include <vector>

// Sets the HTTP layer's in-use flag and starts the download; a copy of the
// request rides with the HTTP record until its clean-up.
void SpriteDownload_Start(const std::string& url, const SpriteLoadRequest& request);
// The pump's process callback of a download: completes the sprite, builds
// the event's map into *mapId and answers the subtype, 60.
int SpriteDownload_Process(HTTP_REQ_CONTEXT* record, void* userData, int* mapId);
// The clean-up callback: frees the request, delivered or not.
void Sprite_AddAsyncCleanup(HTTP_REQ_CONTEXT* record);

// The downloads still in the request list, newest first.
struct PendingSpriteDownload {
    std::string url;
    SpriteLoadRequest request;
};
std::vector<PendingSpriteDownload> SpriteDownload_Pending();
