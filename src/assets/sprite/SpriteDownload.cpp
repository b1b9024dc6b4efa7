#include "assets/sprite/SpriteDownload.h"

std::deque<PendingSpriteDownload>& SpriteDownload_Queue() {
    static std::deque<PendingSpriteDownload> queue;
    return queue;
}

void SpriteDownload_Start(const std::string& url, const SpriteLoadRequest& request) {
    SpriteDownload_Queue().push_back(PendingSpriteDownload{url, request});
}
