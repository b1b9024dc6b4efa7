#pragma once
// Downloads of sprite images. The HTTP layer and the asynchronous pump are
// not built yet: the stand-in queues each request so that the pump (or a
// test) can complete it with Sprite_AddAsyncCallback.

#include "assets/sprite/SpriteRegistry.h"

#include <deque>
#include <string>

struct PendingSpriteDownload {
    std::string url;
    SpriteLoadRequest request;
};

void SpriteDownload_Start(const std::string& url, const SpriteLoadRequest& request);
std::deque<PendingSpriteDownload>& SpriteDownload_Queue();
