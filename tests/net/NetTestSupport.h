#pragma once
// Fixture of the socket tests: loopback-only servers (RUNNER_NET_LOOPBACK is
// set here, so every runner of the tests gets it), the network built-ins
// called by name, and the per-step pass plus the pump run until the
// expected networking events arrived. Each event's map, and the bytes of its
// buffer, are copied out while the event runs.

#include "data/file/FileTestSupport.h"

#include <sys/socket.h>

#include "core/base/Thread.h"
#include "core/code/BuiltinRegistry.h"
#include "core/value/ValueConversion.h"
#include "data/buffer/BufferTable.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsMap.h"
#include "data/services/AsyncLoad.h"
#include "data/services/AsyncRequests.h"
#include "net/NetInstall.h"
#include "net/sockets/NetSocket.h"
#include "net/sockets/Network.h"
#include "platform/Sockets.h"

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace socktest {

using filetest::Args;
using filetest::CapturedLog;
using filetest::Result;

struct NetEvent {
    int subtype = 0;
    std::map<std::string, std::string> map;
    std::string bytes; // the buffer's bytes of a data event
    int Type() const { return std::atoi(map.at("type").c_str()); }
    int Int(const char* key) const { return std::atoi(map.at(key).c_str()); }
};

inline std::string SockValueText(const RValue* v) {
    if (v->Kind() == RValueKind::String) return RValue_GetCString(v);
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", RValue_ToReal(v));
    return text;
}

inline BuiltinRoutine SockBuiltin(const char* name) {
    return filetest::BuiltinNamed(name);
}

class NetWorld : public filetest::FileWorld {
protected:
    void SetUp() override {
        setenv("RUNNER_NET_LOOPBACK", "1", 1);
        FileWorld::SetUp();
        if (!SockBuiltin("network_create_socket")) {
            Network_Register();
            Network_RegisterAdditions();
        }
        NetworkConnectTimeout = kNetworkDefaultConnectTimeout;
        g_network_async_connect = false;
        NetworkMaxPacketSize = kNetworkDefaultMaxPacket;
        events.clear();
        Async_SetEventHandler(
            [](int subtype, void* user) {
                auto* world = static_cast<NetWorld*>(user);
                NetEvent e;
                e.subtype = subtype;
                DsLockScope lock;
                if (CDS_Map* map = DS_FindMap(AsyncLoad_Get()))
                    for (DsMapNode* n = map->FindFirst(); n; n = map->Next(n))
                        e.map[SockValueText(&n->key)] = SockValueText(&n->value);
                auto buffer = e.map.find("buffer");
                if (buffer != e.map.end())
                    if (IBuffer* b = Buffer_Get(std::atoi(buffer->second.c_str())))
                        e.bytes.assign(reinterpret_cast<const char*>(b->data), size_t(b->size));
                world->events.push_back(e);
            },
            this);
    }
    void TearDown() override {
        Network_FreeAll();
        Async_DispatchPending();
        AsyncRequests_FreeAll();
        Async_SetEventHandler(nullptr, nullptr);
        DS_FreeAll();
        g_network_async_connect = false;
        NetworkConnectTimeout = kNetworkDefaultConnectTimeout;
        FileWorld::TearDown();
    }

    // Calls a network built-in by name; the result as a real (-12345 when
    // not a real).
    double Call(const char* name, Args& args, Result* out = nullptr) {
        BuiltinRoutine routine = SockBuiltin(name);
        EXPECT_NE(routine, nullptr) << name;
        if (!routine) return -12345;
        Result local;
        Result& r = out ? *out : local;
        routine(&r.value, nullptr, nullptr, args.Count(), args.Data());
        return r.Real();
    }
    int Server(int kind, int maxClients, bool raw) {
        Args a;
        a.Num(kind).Num(0).Num(maxClients);
        return int(Call(raw ? "network_create_server_raw" : "network_create_server", a));
    }
    // A game raw TCP socket connected to a listener of the test's own; the
    // accepted end is the test's peer. Both handles are the caller's to close.
    struct RawLink {
        platform::SocketHandle listener = platform::kInvalidSocket, peer = platform::kInvalidSocket;
        int socket = -1;
    };
    RawLink ConnectRawClient() {
        RawLink link;
        link.listener = platform::SocketCreate(false);
        EXPECT_EQ(platform::SocketBind(link.listener, platform::SocketLoopbackAddress(), 0), 0);
        EXPECT_EQ(platform::SocketListen(link.listener, 1), 0);
        Args create;
        create.Num(0);
        link.socket = int(Call("network_create_socket", create));
        Args connect;
        connect.Num(link.socket).Str("127.0.0.1").Num(platform::SocketLocalPort(link.listener));
        EXPECT_EQ(Call("network_connect_raw", connect), 0);
        link.peer = platform::SocketAccept(link.listener, nullptr, nullptr);
        EXPECT_NE(link.peer, platform::kInvalidSocket);
        return link;
    }
    int ServerPort(int id) {
        kxSocket* s = Network_SocketForId(id);
        return s ? s->port : -1;
    }
    int Buffer(const std::string& bytes) {
        const int id = Buffer_Create(int(bytes.size()), buffer_fixed, 1);
        if (IBuffer* b = Buffer_Get(id); b && !bytes.empty()) std::memcpy(b->data, bytes.data(), bytes.size());
        return id;
    }
    void Step() {
        Network_Poll();
        Async_DispatchPending();
    }
    // Steps until pred holds (a guard against a hang, not a speed target).
    bool StepUntil(const std::function<bool()>& pred, int ms = 10000) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool StepUntilEvents(size_t count, int ms = 10000) {
        return StepUntil([&] { return events.size() >= count; }, ms);
    }
    std::vector<int> Types() const {
        std::vector<int> t;
        for (const NetEvent& e : events)
            t.push_back(e.Type());
        return t;
    }

    std::vector<NetEvent> events;
};

// A plain blocking TCP client of the test's own, for byte-exact streams.
class PlainClient {
public:
    explicit PlainClient(int port) {
        handle = platform::SocketCreate(false);
        connected = platform::SocketConnect(handle, platform::SocketLoopbackAddress(), port) == 0;
        platform::SocketSetReceiveTimeout(handle, 5000);
    }
    ~PlainClient() { platform::SocketClose(handle); }
    PlainClient(const PlainClient&) = delete;
    PlainClient& operator=(const PlainClient&) = delete;
    void Send(const std::string& bytes) const { platform::SocketSend(handle, bytes.data(), bytes.size()); }
    // Up to n bytes (what arrives within the receive time-out).
    std::string Receive(size_t n) const {
        std::string out;
        while (out.size() < n) {
            char chunk[4096];
            const long got = platform::SocketReceive(handle, chunk, std::min(sizeof chunk, n - out.size()));
            if (got <= 0) break;
            out.append(chunk, size_t(got));
        }
        return out;
    }
    void Close() {
        platform::SocketClose(handle);
        handle = platform::kInvalidSocket;
    }
    // Ends both directions but keeps the handle, so a thread still sending
    // on it returns at once; Close after that thread is joined.
    void Shutdown() const { ::shutdown(handle, SHUT_RDWR); }
    platform::SocketHandle handle;
    bool connected = false;
};

inline std::string SockU32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char((v >> (8 * i)) & 0xFF);
    return s;
}

inline std::string SockPacket(const std::string& payload) {
    return SockU32(0xDEADC0DE) + SockU32(12) + SockU32(uint32_t(payload.size())) + payload;
}

// The reliable datagram's CRC: the usual CRC-32 of bytes 4 on, without its
// final inversion (docs/wire-formats.md).
inline uint32_t WireCrc(const std::string& datagram) {
    return ~uint32_t(crc32(0, reinterpret_cast<const Bytef*>(datagram.data()) + 4, uInt(datagram.size() - 4)));
}

// A reliable datagram of this type and sequence number, with its CRC.
inline std::string Datagram(uint32_t type, uint32_t sequence, const std::string& payload) {
    std::string d = SockU32(0) + SockU32(type) + SockU32(sequence) + payload;
    d.replace(0, 4, SockU32(WireCrc(d)));
    return d;
}

inline uint32_t WordAt(const std::string& d, size_t at) {
    return Net_ReadU32(reinterpret_cast<const uint8_t*>(d.data() + at));
}

// A plain UDP socket of the test's own on 127.0.0.1.
class RawUdp {
public:
    RawUdp() {
        handle = platform::SocketCreate(true);
        platform::SocketBind(handle, platform::SocketLoopbackAddress(), 0);
        platform::SocketSetNonBlocking(handle, true);
        port = platform::SocketLocalPort(handle);
    }
    ~RawUdp() { platform::SocketClose(handle); }
    RawUdp(const RawUdp&) = delete;
    RawUdp& operator=(const RawUdp&) = delete;
    void Send(int toPort, const std::string& bytes) const {
        platform::SocketSendTo(handle, bytes.data(), bytes.size(), platform::SocketLoopbackAddress(), toPort);
    }
    std::vector<std::string> ReceiveAll() const {
        std::vector<std::string> out;
        char chunk[65536];
        for (;;) {
            const long got = platform::SocketReceiveFrom(handle, chunk, sizeof chunk, nullptr, nullptr);
            if (got < 0) break;
            out.emplace_back(chunk, size_t(got));
        }
        return out;
    }
    // Only the datagrams of one type.
    std::vector<std::string> ReceiveOfType(uint32_t type) const {
        std::vector<std::string> out;
        for (std::string& d : ReceiveAll())
            if (d.size() >= 12 && WordAt(d, 4) == type) out.push_back(std::move(d));
        return out;
    }
    // Hands each datagram that arrives to done until it says so; false
    // when ms passed first.
    bool Await(const std::function<bool(const std::string&)>& done, int ms) const {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < limit) {
            platform::SocketPollEntry entry{handle, true, false, false, false};
            if (platform::SocketPoll(&entry, 1, 20) <= 0) continue;
            for (const std::string& d : ReceiveAll())
                if (done(d)) return true;
        }
        return false;
    }
    platform::SocketHandle handle;
    int port = 0;
};

// A Python 3 program run on a thread of its own; its standard output is
// kept. The script gets the arguments after its file name.
class PythonPeer {
public:
    PythonPeer(const std::string& dir, const std::string& script, const std::string& arguments,
               const std::string& interpreter = RUNNER_TEST_PYTHON) {
        static int counter = 0;
        path = dir + "/peer" + std::to_string(++counter) + ".py";
        std::ofstream(path) << script;
        thread = std::thread([this, arguments, interpreter] {
            const std::string command = interpreter + " " + path + " " + arguments + " 2>&1";
            FILE* pipe = popen(command.c_str(), "r");
            if (!pipe) return;
            char chunk[512];
            size_t n;
            while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
                output.append(chunk, n);
            status = pclose(pipe);
        });
    }
    ~PythonPeer() { Join(); }
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;
    void Join() {
        if (thread.joinable()) thread.join();
    }
    std::string path;
    std::string output;
    int status = -1;
    std::thread thread;
};

} // namespace socktest
