// The platform services' pause request, forwarded to the platform-service
// family once it installed its receiver (nothing listens before).
#include "shell/WindowGeometry.h"

namespace {
void (*s_pauseReceiver)() = nullptr;
}

void PlatformServices_SetPauseReceiver(void (*receiver)()) {
    s_pauseReceiver = receiver;
}

void PlatformServices_RequestPause() {
    if (s_pauseReceiver) s_pauseReceiver();
}
