// A server's client sends bytes: in state 1 they are judged as the
// handshake answer, in state 2 posted as data. The input's first byte picks
// the state and the server's kind; the rest is the packet. Dropped clients
// must leave the socket table, kept ones stay in it.

#include "DsFuzzSupport.h"

#include "data/buffer/BufferTable.h"
#include "data/containers/DsCore.h"
#include "data/services/AsyncRequests.h"
#include "net/sockets/NetHandshake.h"
#include "net/sockets/NetServer.h"
#include "net/sockets/NetSocket.h"
#include "net/sockets/Network.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dsfuzz::Init();
    if (size < 1) return 0;
    const int state = (data[0] & 1) ? kClientGreeted : kClientConnected;
    const bool raw = data[0] & 2;
    const int kind = (data[0] & 4) ? kSocketUdp : kSocketTcp;
    {
        kxServer server(raw);
        server.kind = kind;
        server.id = 1000;
        const int slot = Network_AllocSocketSlot();
        if (slot < 0) __builtin_trap();
        auto* socket = new kxSocket(platform::kInvalidSocket, kind, true);
        socket->owningServer = &server;
        socket->state = state;
        socket->id = slot;
        SocketTableEntry* entry = Network_Entry(slot);
        entry->accepted = true;
        entry->socket = socket;
        server.clients.push_back(socket);
        server.clientCount = 1;
        const bool kept = server.OnData(socket, data + 1, size - 1);
        const bool answer = Handshake_AnswerIsValid(data + 1, size - 1);
        if (state == kClientGreeted && kept != answer) __builtin_trap();
        if (kept != Network_Entry(slot)->inUse) __builtin_trap();
        if (kept && state == kClientGreeted && socket->state != kClientConnected) __builtin_trap();
        Network_FreeAll();
    }
    AsyncRequests_FreeAll();
    DS_FreeAll();
    // Grown buffer tables are released only here.
    Buffer_FreeAll();
    return 0;
}
