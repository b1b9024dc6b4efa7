#include "net/sockets/NetDebugger.h"

namespace {

NetDebuggerHooks g_hooks{};

} // namespace

void NetDebugger_SetHooks(const NetDebuggerHooks* hooks) {
    g_hooks = hooks ? *hooks : NetDebuggerHooks{};
}

void NetDebugger_ClientGone() {
    if (g_hooks.clientGone) g_hooks.clientGone();
}

void NetDebugger_ClientConnected(kxSocket* socket) {
    if (g_hooks.clientConnected) g_hooks.clientConnected(socket);
}

bool NetDebugger_Packet(kxSocket* socket, const uint8_t* packet, size_t size) {
    return !g_hooks.packet || g_hooks.packet(socket, packet, size);
}
