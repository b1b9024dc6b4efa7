#include "net/sockets/ReliableUdp.h"

#include "core/base/Console.h"
#include "core/base/Crc32.h"
#include "net/sockets/NetSocket.h"
#include "net/sockets/Network.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

int NetworkRudpMaxResends = kRudpDefaultMaxResends;
int NetworkRudpResendTimeout = kRudpDefaultResendTimeout;
int64_t NetworkRudpResendBytes = kRudpDefaultResendBytes;

void RUDP_ResetLimits() {
    NetworkRudpMaxResends = kRudpDefaultMaxResends;
    NetworkRudpResendTimeout = kRudpDefaultResendTimeout;
    NetworkRudpResendBytes = kRudpDefaultResendBytes;
}

namespace {

// One sender of reliable datagrams to one of our sockets.
struct RUDP_Peer {
    std::string address;
    int port = 0;
    int socketId = -1;
    uint32_t ring[kRudpRingSize] = {};
    // Each number's datagram CRC: a resend carries the same bytes, a sender
    // that numbers afresh other ones under an old number.
    uint32_t crcs[kRudpRingSize] = {};
    uint8_t tail = 0;
    uint8_t head = 0;
    // Slots written so far: the rest hold no number, not number 0.
    int filled = 0;
    int64_t lastFlush = 0;

    // Starts the sender's numbering afresh: what it sent before is gone,
    // acknowledgements still owed to it too (they would cancel its new
    // datagrams of those numbers).
    void Forget() {
        tail = head = 0;
        filled = 0;
    }
    bool Pending(uint32_t sequence) const {
        for (int i = tail; i != head; i = (i + 1) % kRudpRingSize)
            if (ring[i] == sequence) return true;
        return false;
    }
    void Record(uint32_t sequence, uint32_t crc) {
        ring[head] = sequence;
        crcs[head] = crc;
        head = uint8_t((head + 1) % kRudpRingSize);
        filled = std::min(filled + 1, kRudpRingSize);
    }

    int PendingCount() const { return head >= tail ? head - tail : head + kRudpRingSize - tail; }
};

// A sent data or acknowledgement datagram, kept until acknowledged.
struct RUDP_Pending {
    uint32_t sequence = 0;
    std::vector<uint8_t> datagram;
    std::string address;
    int port = 0;
    int socketId = -1;
    int64_t firstSent = 0;
    int64_t sent = 0;
    int resends = 0;
};

// What was resent to one address within the last second, oldest first.
struct RUDP_ResendWindow {
    std::deque<std::pair<int64_t, size_t>> sends;
    size_t bytes = 0;
};

struct RudpState {
    uint32_t sequenceCounter = 1;
    // Least recently heard from first.
    std::list<RUDP_Peer> peers;
    std::unordered_map<std::string, std::list<RUDP_Peer>::iterator> peerIndex;
    // In order of (re)sending.
    std::list<RUDP_Pending> pending;
    std::unordered_map<uint32_t, std::list<RUDP_Pending>::iterator> pendingIndex;
    // By destination address, ports and sockets together.
    std::unordered_map<std::string, RUDP_ResendWindow> resendWindows;
    int64_t (*clock)() = nullptr;
};

RudpState& Rudp() {
    static RudpState state;
    return state;
}

int64_t RUDP_Now() {
    RudpState& s = Rudp();
    return s.clock ? s.clock() : Net_Now();
}

// Seconds since then, as the delays are given.
float RUDP_Elapsed(int64_t now, int64_t then) {
    return float(now - then) / 1000000.0f;
}

std::string RUDP_PeerKey(const char* address, int port, int socketId) {
    return std::string(address) + '|' + std::to_string(port) + '|' + std::to_string(socketId);
}

uint32_t RUDP_Checksum(const uint8_t* datagram, size_t length) {
    return Common_CRC32(datagram + 4, length - 4);
}

// Sends whole datagram bytes; the send's result.
long RUDP_SendRaw(kxSocket* socket, const char* host, int port, const std::vector<uint8_t>& datagram) {
    return socket->SendToPacket(host, port, datagram.data(), int(datagram.size()), false);
}

void RUDP_FreePending(std::list<RUDP_Pending>::iterator at) {
    RudpState& s = Rudp();
    s.pendingIndex.erase(at->sequence);
    s.pending.erase(at);
}

void RUDP_AddPending(int socketId, const std::string& address, int port, std::vector<uint8_t> datagram,
                     uint32_t sequence) {
    RudpState& s = Rudp();
    if (s.pending.size() >= kRudpMaxPending) {
        const RUDP_Pending& oldest = s.pending.front();
        g_DebugConsole->Output("RELY: too many unacknowledged packets, dropping packet %d to %s:%d\n",
                               int(oldest.sequence), oldest.address.c_str(), oldest.port);
        RUDP_FreePending(s.pending.begin());
    }
    RUDP_Pending record;
    record.sequence = sequence;
    record.datagram = std::move(datagram);
    record.address = address;
    record.port = port;
    record.socketId = socketId;
    record.firstSent = RUDP_Now();
    record.sent = record.firstSent;
    s.pending.push_back(std::move(record));
    s.pendingIndex[sequence] = std::prev(s.pending.end());
}

// Builds, sends and keeps one datagram of the type; the send's result.
long RUDP_SendSequenced(kxSocket* socket, const char* host, int port, uint32_t type, const uint8_t* payload,
                        size_t size) {
    RudpState& s = Rudp();
    const uint32_t sequence = s.sequenceCounter++;
    std::vector<uint8_t> datagram(kRudpHeaderSize + size);
    Net_WriteU32(datagram.data() + 4, type);
    Net_WriteU32(datagram.data() + 8, sequence);
    if (size > 0) std::copy(payload, payload + size, datagram.begin() + kRudpHeaderSize);
    Net_WriteU32(datagram.data(), RUDP_Checksum(datagram.data(), datagram.size()));
    const long sent = RUDP_SendRaw(socket, host, port, datagram);
    // Kept under the dotted address, so an acknowledgement's sender matches.
    uint32_t address = 0;
    char dotted[16] = {};
    if (Network_ResolveAddress(host, &address)) platform::SocketAddressText(address, dotted, sizeof dotted);
    RUDP_AddPending(socket->id, address ? dotted : host, port, std::move(datagram), sequence);
    return sent;
}

std::vector<uint8_t> RUDP_BuildAckBuffer(const RUDP_Peer& peer) {
    std::vector<uint8_t> numbers(size_t(peer.PendingCount()) * 4);
    size_t at = 0;
    for (int i = peer.tail; i != peer.head; i = (i + 1) % kRudpRingSize, at += 4)
        Net_WriteU32(numbers.data() + at, peer.ring[i]);
    return numbers;
}

void RUDP_SendAck(int socketId, const char* address, int port, const std::vector<uint8_t>& numbers) {
    kxSocket* socket = Network_SocketForId(socketId);
    if (!socket) return;
    RUDP_SendSequenced(socket, address, port, kRudpAck, numbers.data(), numbers.size());
}

void RUDP_FlushAcks(RUDP_Peer& peer) {
    if (peer.PendingCount() == 0) return;
    RUDP_SendAck(peer.socketId, peer.address.c_str(), peer.port, RUDP_BuildAckBuffer(peer));
    peer.tail = peer.head;
    peer.lastFlush = RUDP_Now();
}

RUDP_Peer* RUDP_FindPeer(const char* address, int port, int socketId) {
    RudpState& s = Rudp();
    const auto found = s.peerIndex.find(RUDP_PeerKey(address, port, socketId));
    if (found == s.peerIndex.end()) return nullptr;
    // Most recently heard from last: the one evicted first is the quietest.
    s.peers.splice(s.peers.end(), s.peers, found->second);
    return &*found->second;
}

// Records a sequenced datagram's number (crc: its CRC word); false for one
// received before. A repeat is acknowledged again: the sender resends it
// only because our acknowledgement did not reach it.
bool RUDP_OnReceived(int socketId, const char* address, int port, uint32_t sequence, uint32_t crc) {
    RudpState& s = Rudp();
    RUDP_Peer* peer = RUDP_FindPeer(address, port, socketId);
    const int64_t now = RUDP_Now();
    if (peer) {
        bool restarted = false;
        for (int i = 0; i < peer->filled; ++i) {
            if (peer->ring[i] != sequence) continue;
            // Other bytes under a number received before: the sender numbers
            // afresh (it restarted on the same port).
            if (peer->crcs[i] != crc) {
                restarted = true;
                break;
            }
            g_DebugConsole->Output("Already received packet %d from %s:%d\n", int(sequence), address, port);
            if (!peer->Pending(sequence)) {
                peer->Record(sequence, crc);
                if (peer->PendingCount() == kRudpRingSize - 1) RUDP_FlushAcks(*peer);
            }
            return false;
        }
        if (restarted) {
            g_DebugConsole->Output("RELY: %s:%d numbers its packets afresh\n", address, port);
            peer->Forget();
            // Our acknowledgements of its earlier run, resent, would cancel
            // its new datagrams of those numbers.
            for (auto at = s.pending.begin(); at != s.pending.end();) {
                const auto next = std::next(at);
                if (at->datagram[4] == kRudpAck && at->socketId == socketId && at->port == port &&
                    at->address == address)
                    RUDP_FreePending(at);
                at = next;
            }
        }
    } else {
        if (s.peers.size() >= kRudpMaxPeers) {
            const RUDP_Peer& quietest = s.peers.front();
            s.peerIndex.erase(RUDP_PeerKey(quietest.address.c_str(), quietest.port, quietest.socketId));
            s.peers.pop_front();
        }
        RUDP_Peer fresh;
        fresh.address = address;
        fresh.port = port;
        fresh.socketId = socketId;
        fresh.lastFlush = now;
        s.peers.push_back(std::move(fresh));
        peer = &s.peers.back();
        s.peerIndex[RUDP_PeerKey(address, port, socketId)] = std::prev(s.peers.end());
    }
    peer->Record(sequence, crc);
    if (peer->PendingCount() == kRudpRingSize - 1) RUDP_FlushAcks(*peer);
    return true;
}

// Drops the kept datagram with that number when it went to the sender of
// the acknowledgement, from the socket that got it.
void RUDP_Acknowledge(int socketId, const char* address, int port, uint32_t sequence) {
    RudpState& s = Rudp();
    const auto found = s.pendingIndex.find(sequence);
    if (found == s.pendingIndex.end()) return;
    const RUDP_Pending& kept = *found->second;
    if (kept.socketId != socketId || kept.port != port || kept.address != address) return;
    RUDP_FreePending(found->second);
}

// True when a resend of that many bytes fits the address's budget now;
// forgets what left the window.
bool RUDP_ResendFits(RUDP_ResendWindow& window, size_t bytes, int64_t now) {
    while (!window.sends.empty() && now - window.sends.front().first >= 1000000) {
        window.bytes -= window.sends.front().second;
        window.sends.pop_front();
    }
    return window.bytes == 0 || int64_t(window.bytes + bytes) <= NetworkRudpResendBytes;
}

bool RUDP_GivenUp(const RUDP_Pending& kept, int64_t now) {
    return kept.resends >= NetworkRudpMaxResends || now - kept.firstSent >= int64_t(NetworkRudpResendTimeout) * 1000;
}

// Forgets a destination that stopped acknowledging: its kept datagrams,
// what it sent us, and tells scripts it is gone.
void RUDP_DropPeers(const std::unordered_set<std::string>& keys, const std::vector<RUDP_Pending>& firsts) {
    RudpState& s = Rudp();
    for (auto at = s.pending.begin(); at != s.pending.end();) {
        const auto next = std::next(at);
        if (keys.count(RUDP_PeerKey(at->address.c_str(), at->port, at->socketId))) RUDP_FreePending(at);
        at = next;
    }
    for (const RUDP_Pending& gone : firsts) {
        const auto peer = s.peerIndex.find(RUDP_PeerKey(gone.address.c_str(), gone.port, gone.socketId));
        if (peer != s.peerIndex.end()) {
            s.peers.erase(peer->second);
            s.peerIndex.erase(peer);
        }
        g_DebugConsole->Output("RELY: no acknowledgement from %s:%d, dropping the peer\n", gone.address.c_str(),
                               gone.port);
        const kxSocket* socket = Network_SocketForId(gone.socketId);
        const int localPort = socket ? platform::SocketLocalPort(socket->handle) : 0;
        Network_PostConnectEvent(gone.socketId, gone.socketId, localPort, gone.port, gone.address.c_str(), false);
    }
}

} // namespace

long RUDP_Send(kxSocket* socket, const char* host, int port, const uint8_t* payload, int size) {
    if (size < 0) return -1;
    const long sent = RUDP_SendSequenced(socket, host, port, kRudpData, payload, size_t(size));
    if (sent < 0) return sent;
    return sent > long(kRudpHeaderSize) ? sent - long(kRudpHeaderSize) : -4;
}

bool RUDP_OnPacket(kxSocket* socket, const uint8_t* datagram, size_t length, const uint8_t** payload, size_t* size) {
    const char* address = socket->addressText;
    const int port = socket->port;
    const uint32_t type = length >= kRudpUnsequencedHeaderSize ? datagram[4] : kRudpData;
    const size_t headerSize = type == kRudpUnsequenced ? kRudpUnsequencedHeaderSize : kRudpHeaderSize;
    if (length < headerSize) {
        g_DebugConsole->Output("RELY: malformed packet from %s:%d (too short).  discarding!\n", address, port);
        return false;
    }
    if (RUDP_Checksum(datagram, length) != Net_ReadU32(datagram)) {
        g_DebugConsole->Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", address,
                               port);
        return false;
    }
    switch (type) {
    case kRudpUnsequenced:
        *payload = datagram + kRudpUnsequencedHeaderSize;
        *size = length - kRudpUnsequencedHeaderSize;
        return true;
    case kRudpData:
        if (!RUDP_OnReceived(socket->id, address, port, Net_ReadU32(datagram + 8), Net_ReadU32(datagram)))
            return false;
        *payload = datagram + kRudpHeaderSize;
        *size = length - kRudpHeaderSize;
        return true;
    case kRudpAck: {
        // Copied first: flushing may send through the socket.
        const std::string sender(address);
        const int senderPort = port;
        RUDP_OnReceived(socket->id, sender.c_str(), senderPort, Net_ReadU32(datagram + 8),
                        Net_ReadU32(datagram));
        const size_t tail = length - kRudpHeaderSize;
        if (tail % 4 != 0) return false;
        for (size_t at = kRudpHeaderSize; at < length; at += 4)
            RUDP_Acknowledge(socket->id, sender.c_str(), senderPort, Net_ReadU32(datagram + at));
        return false;
    }
    default:
        g_DebugConsole->Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address, port);
        return false;
    }
}

void RUDP_Tick() {
    RudpState& s = Rudp();
    const int64_t now = RUDP_Now();
    for (RUDP_Peer& peer : s.peers)
        if (RUDP_Elapsed(now, peer.lastFlush) > kRudpAckDelay && peer.PendingCount() > 0) RUDP_FlushAcks(peer);
    // A destination given up goes before anything of its is resent.
    std::unordered_set<std::string> givenUp;
    std::vector<RUDP_Pending> dropped;
    for (const RUDP_Pending& kept : s.pending) {
        if (RUDP_Elapsed(now, kept.sent) <= kRudpResendDelay) break;
        if (!RUDP_GivenUp(kept, now) || !Network_SocketForId(kept.socketId)) continue;
        if (!givenUp.insert(RUDP_PeerKey(kept.address.c_str(), kept.port, kept.socketId)).second) continue;
        RUDP_Pending first;
        first.address = kept.address;
        first.port = kept.port;
        first.socketId = kept.socketId;
        dropped.push_back(std::move(first));
    }
    if (!dropped.empty()) RUDP_DropPeers(givenUp, dropped);
    // Flushing above and resending here keep datagrams at the end with the
    // current time: the walk stops before them. One that waits for its
    // address's budget stays where it is, still due.
    // Datagrams to one address tend to lie together: one look-up for a run.
    const std::string* lastAddress = nullptr;
    RUDP_ResendWindow* lastWindow = nullptr;
    for (auto at = s.pending.begin(); at != s.pending.end();) {
        const auto next = std::next(at);
        if (RUDP_Elapsed(now, at->sent) <= kRudpResendDelay) break;
        kxSocket* socket = Network_SocketForId(at->socketId);
        if (!lastAddress || *lastAddress != at->address) lastWindow = &s.resendWindows[at->address];
        lastAddress = &at->address;
        RUDP_ResendWindow& window = *lastWindow;
        if (socket && !RUDP_ResendFits(window, at->datagram.size(), now)) {
            at = next;
            continue;
        }
        if (!socket || RUDP_SendRaw(socket, at->address.c_str(), at->port, at->datagram) < 0) {
            lastAddress = nullptr;
            RUDP_FreePending(at);
            at = next;
            continue;
        }
        window.sends.emplace_back(now, at->datagram.size());
        window.bytes += at->datagram.size();
        at->sent = now;
        ++at->resends;
        s.pending.splice(s.pending.end(), s.pending, at);
        at = next;
    }
    for (auto at = s.resendWindows.begin(); at != s.resendWindows.end();) {
        RUDP_ResendFits(at->second, 0, now);
        at = at->second.sends.empty() ? s.resendWindows.erase(at) : std::next(at);
    }
}

void RUDP_FreeAll() {
    RudpState& s = Rudp();
    s.peers.clear();
    s.peerIndex.clear();
    s.pending.clear();
    s.pendingIndex.clear();
    s.resendWindows.clear();
}

void RUDP_ForgetSocket(int socketId) {
    RudpState& s = Rudp();
    for (auto at = s.pending.begin(); at != s.pending.end();) {
        const auto next = std::next(at);
        if (at->socketId == socketId) RUDP_FreePending(at);
        at = next;
    }
    for (auto at = s.peers.begin(); at != s.peers.end();) {
        const auto next = std::next(at);
        if (at->socketId == socketId) {
            s.peerIndex.erase(RUDP_PeerKey(at->address.c_str(), at->port, at->socketId));
            s.peers.erase(at);
        }
        at = next;
    }
}

size_t RUDP_PeerCount() {
    return Rudp().peers.size();
}

size_t RUDP_PendingCount(int type) {
    const RudpState& s = Rudp();
    if (type < 0) return s.pending.size();
    size_t count = 0;
    for (const RUDP_Pending& kept : s.pending)
        count += kept.datagram[4] == uint8_t(type);
    return count;
}

void RUDP_SetClock(int64_t (*now)()) {
    Rudp().clock = now;
}
