#include "net/sockets/NetSocket.h"

#include "core/base/Console.h"
#include "core/memory/MemoryManager.h"
#include "core/value/RefCountedString.h"
#include "data/buffer/Buffer.h"
#include "data/buffer/BufferTable.h"
#include "net/sockets/NetHandshake.h"
#include "net/sockets/NetServer.h"
#include "net/sockets/Network.h"
#include "net/sockets/ReliableUdp.h"
#include "net/sockets/WebSocketFrame.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

uint32_t Net_ReadU32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void Net_WriteU32(uint8_t* bytes, uint32_t value) {
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
    bytes[2] = uint8_t(value >> 16);
    bytes[3] = uint8_t(value >> 24);
}

void Net_WritePacketHeader(uint8_t* out, uint32_t size) {
    Net_WriteU32(out, kPacketMagic);
    Net_WriteU32(out + 4, kPacketHeaderSize);
    Net_WriteU32(out + 8, size);
}

void Net_DumpWrite(const void* bytes, int length) {
    if (!NetworkDebug) return;
    g_DebugConsole->Output("WRI : ");
    Network_HexDump(static_cast<const uint8_t*>(bytes), length);
}

int64_t Net_Now() {
    return platform::MonotonicMicroseconds();
}

kxSocket::kxSocket(int socketKind) : kind(socketKind) {
    RValue_MakeUndefined(&m_addressValue);
}

kxSocket::kxSocket(platform::SocketHandle accepted, int socketKind, bool withBuffer)
    : handle(accepted), kind(socketKind) {
    RValue_MakeUndefined(&m_addressValue);
    if (withBuffer) AllocReceiveBuffer(kSocketAcceptedReceiveBuffer);
}

kxSocket::~kxSocket() {
    m_addressValue.Free();
    FreeBuffers();
    CloseHandle();
    platform::SocketClose(broadcastHandle);
    broadcastHandle = platform::kInvalidSocket;
}

void kxSocket::AllocReceiveBuffer(int size) {
    receive.assign(static_cast<size_t>(std::max(size, 0)), 0);
}

void kxSocket::FreeBuffers() {
    receive.clear();
    receive.shrink_to_fit();
    sendScratch.clear();
    sendScratch.shrink_to_fit();
    datagramBuffer.clear();
    pending.clear();
    pendingFrame.clear();
    m_merged.clear();
    m_backlogBytes.clear();
    m_backlogHead = m_backlogEnd = 0;
    m_backlog = false;
    m_preread.clear();
    m_prereadHead = 0;
    m_prereadTail = false;
    m_largeRun = false;
    DropPacketBlock();
    MemoryManager::Free(m_spareBlock);
    m_spareBlock = nullptr;
    m_spareCapacity = 0;
}

void kxSocket::CloseHandle() {
    platform::SocketClose(handle);
    handle = platform::kInvalidSocket;
}

bool kxSocket::CreateHandle() {
    if (handle != platform::kInvalidSocket) return true;
    handle = platform::SocketCreate(kind == kSocketUdp);
    return handle != platform::kInvalidSocket;
}

int kxSocket::Connect(const char* host, int toPort, bool stepwise) {
    uint32_t address = 0;
    if (!Network_ResolveAddress(host, &address)) return -1;
    platform::SocketAddressText(address, addressText, 16);
    port = toPort;
    if (handle == platform::kInvalidSocket) {
        handle = platform::SocketCreate(false);
        if (handle == platform::kInvalidSocket) return -1;
        // A new connection: nothing of an earlier one's messages carries over.
        m_wsHead.clear();
        m_wsJoining = false;
        m_wsAssembled = 0;
        greetingAnswered = false;
        streamBroken = false;
    }
    platform::SocketSetNoDelay(handle, true);
    if (platform::SocketSetLinger(handle, true, 0) != 0)
        g_DebugConsole->Output("Error (0x%08x): Could not set socket option\n", platform::SocketLastError());
    if (platform::SocketSetNonBlocking(handle, true) != 0)
        g_DebugConsole->Output("ioctlsocket failed with error: %ld\n", long(platform::SocketLastError()));
    if (platform::SocketConnect(handle, address, toPort) != 0 &&
        platform::SocketLastError() != platform::kSocketErrorWouldBlock) {
        const int error = platform::SocketLastError();
        CloseHandle();
        return error > 0 ? -error : -1;
    }
    if (g_network_async_connect || stepwise) {
        connecting = true;
        connectStart = Net_Now();
        return 0;
    }
    platform::SocketPollEntry entry{handle, true, true, false, false};
    const int ready = platform::SocketPoll(&entry, 1, NetworkConnectTimeout);
    if (ready > 0) {
        // A refused or reset connect is reported ready too: it fails now.
        if (platform::SocketPendingError(handle) != 0) {
            CloseHandle();
            return -1;
        }
        // The handle stays non-blocking: sends queue, reads never wait.
        return 0;
    }
    g_DebugConsole->Output("Socket timeout connecting\n");
    CloseHandle();
    return -1;
}

int kxSocket::ConnectWrap(const char* host, int toPort, bool wantFramed, bool stepwise) {
    const int result = Connect(host, toPort, stepwise);
    if (result != 0) {
        g_DebugConsole->Output("Socket ConnectWrap failed error:%d\n", result);
        return result;
    }
    if (g_network_async_connect || stepwise) {
        framed = wantFramed;
        handshakeWanted = true;
        if (g_network_async_connect)
            g_DebugConsole->Output("ConnectWrap with g_network_async_connect setting handshake state to %d %d\n",
                                   wantFramed ? 1 : 0, id);
        return 0;
    }
    framed = wantFramed;
    if (kind == kSocketWebSocket) {
        if (!SendUpgradeRequest(host, toPort) || ReadUpgradeReply(kHandshakeSyncTimeout, wantFramed) == 0) {
            g_DebugConsole->Output("Socket(%d): synchronous WebSocket handshake failed.\n", id);
            return -1;
        }
        g_DebugConsole->Output("Socket(%d): synchronous WebSocket handshake completed.\n", id);
    }
    if (!wantFramed) return 0;
    return Handshake_RunSynchronous(this) ? 0 : -1;
}

void kxSocket::PollConnect() {
    if (connecting) {
        platform::SocketPollEntry entry{handle, false, true, false, false};
        const bool ready = handle != platform::kInvalidSocket && platform::SocketPoll(&entry, 1, 0) > 0 && entry.writable;
        if (ready && platform::SocketPendingError(handle) == 0) {
            connecting = false;
            connectStart = 0;
            if (handshakeWanted) {
                handshakeStep = kHandshakeStart;
                handshaking = true;
            } else {
                Network_PostAsyncConnectEvent(id, true);
            }
        } else if (ready || Net_Now() - connectStart > int64_t(NetworkConnectTimeout) * 1000) {
            // A refused connect is as final as one that never answers.
            connecting = false;
            CloseHandle();
            Network_PostAsyncConnectEvent(id, false);
        }
        return;
    }
    if (handshaking) {
        const int result = ProcessQVSHandshake(this);
        if (result == kHandshakeFailed) {
            CloseHandle();
            handshaking = false;
            Network_PostAsyncConnectEvent(id, false);
        } else if (result == kHandshakeCompleted) {
            handshaking = false;
            Network_PostAsyncConnectEvent(id, true);
        }
    }
}

long kxSocket::Write(const void* bytes, int length) {
    if (length < 0) return -1;
    return WriteParts(bytes, size_t(length), nullptr, 0);
}

long kxSocket::WriteParts(const void* first, size_t firstLength, const void* second, size_t secondLength) {
    if (handle == platform::kInvalidSocket) return -1;
    const auto* a = static_cast<const uint8_t*>(first);
    const auto* b = static_cast<const uint8_t*>(second);
    const size_t length = firstLength + secondLength;
    if (length > size_t(INT32_MAX)) return -1;
    if (OutgoingBytes() > 0) FlushOutgoing();
    // A send that does not fit the queue is refused whole: a packet is never
    // cut on the wire. One larger than the whole queue goes when the queue
    // is empty.
    if (OutgoingBytes() > 0 && int64_t(OutgoingBytes() + length) > NetworkMaxOutgoing) return -1;
    size_t sent = 0;
    while (OutgoingBytes() == 0 && sent < length) {
        const long n = sent < firstLength
                           ? platform::SocketSendParts(handle, a + sent, firstLength - sent, b, secondLength)
                           : platform::SocketSend(handle, b + (sent - firstLength), length - sent);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && platform::SocketLastError() == platform::kSocketErrorWouldBlock) break;
        // The connection failed: what went is all that goes.
        return sent > 0 ? long(sent) : -1;
    }
    if (sent < length) {
        if (m_outgoingHead > 0 && m_outgoingHead == m_outgoing.size()) {
            m_outgoing.clear();
            m_outgoingHead = 0;
        }
        if (OutgoingBytes() == 0) m_outgoingSince = Net_Now();
        if (sent < firstLength) m_outgoing.insert(m_outgoing.end(), a + sent, a + firstLength);
        const size_t fromSecond = sent > firstLength ? sent - firstLength : 0;
        if (secondLength > fromSecond) m_outgoing.insert(m_outgoing.end(), b + fromSecond, b + secondLength);
    }
    return long(length);
}

bool kxSocket::FlushOutgoing() {
    if (OutgoingBytes() == 0) return true;
    if (handle == platform::kInvalidSocket) return false;
    const size_t before = OutgoingBytes();
    while (OutgoingBytes() > 0) {
        const long n = platform::SocketSend(handle, m_outgoing.data() + m_outgoingHead, OutgoingBytes());
        if (n > 0) {
            m_outgoingHead += size_t(n);
            continue;
        }
        if (n < 0 && platform::SocketLastError() == platform::kSocketErrorWouldBlock) break;
        return false;
    }
    const int64_t now = Net_Now();
    if (OutgoingBytes() == 0) {
        DropOutgoing();
        return true;
    }
    if (OutgoingBytes() < before) {
        m_outgoingSince = now;
        // The sent front goes once it is most of the block.
        if (m_outgoingHead > m_outgoing.size() / 2) {
            m_outgoing.erase(m_outgoing.begin(), m_outgoing.begin() + std::ptrdiff_t(m_outgoingHead));
            m_outgoingHead = 0;
        }
        return true;
    }
    return now - m_outgoingSince <= int64_t(NetworkSendStallTimeout) * 1000;
}

void kxSocket::DropOutgoing() {
    m_outgoing.clear();
    if (m_outgoing.capacity() > kSocketOutgoingKept) m_outgoing.shrink_to_fit();
    m_outgoingHead = 0;
    m_outgoingSince = 0;
}

long kxSocket::WritePacket(const void* payload, int size) {
    if (size < 0) return -1;
    Net_DumpWrite(payload, size);
    // Header and payload leave in one call; the payload is never copied.
    uint8_t header[kPacketHeaderSize];
    Net_WritePacketHeader(header, uint32_t(size));
    return WriteParts(header, sizeof header, payload, size_t(size));
}

int kxSocket::SendTo(const char* host, int toPort, const void* bytes, int length) {
    uint32_t address = 0;
    // Nothing is sent to a host that does not resolve: a failed send.
    if (!Network_ResolveAddress(host, &address)) {
        g_DebugConsole->Output("Socket(%d): host '%s' does not resolve, nothing sent.\n", id, host ? host : "");
        return -2;
    }
    if (handle == platform::kInvalidSocket) return -2;
    const long sent = platform::SocketSendTo(handle, bytes, size_t(std::max(length, 0)), address, toPort);
    if (sent < 0) {
        Network_LogWSAError();
        return -2;
    }
    return sent < length ? -3 : 0;
}

long kxSocket::SendToPacket(const char* host, int toPort, const void* payload, int size, bool withHeader) {
    if (size < 0) return -1;
    const void* bytes = payload;
    int length = size;
    if (withHeader) {
        sendScratch.resize(std::max(sendScratch.size(), size_t(size) + kPacketHeaderSize));
        Net_WritePacketHeader(sendScratch.data(), uint32_t(size));
        if (size > 0) std::memcpy(sendScratch.data() + kPacketHeaderSize, payload, size_t(size));
        bytes = sendScratch.data();
        length = size + int(kPacketHeaderSize);
    }
    const int result = SendTo(host, toPort, bytes, length);
    return result < 0 ? result : length;
}

int kxSocket::Broadcast(int toPort, const void* bytes, int length) {
    if (broadcastHandle == platform::kInvalidSocket) {
        broadcastHandle = platform::SocketCreate(true);
        if (broadcastHandle == platform::kInvalidSocket) return -1;
        if (platform::SocketSetBroadcast(broadcastHandle, true) != 0) {
            platform::SocketClose(broadcastHandle);
            broadcastHandle = platform::kInvalidSocket;
            return -1;
        }
    }
    const uint32_t to = Network_Loopback() ? platform::SocketLoopbackAddress() : platform::SocketBroadcastAddress();
    const long sent = platform::SocketSendTo(broadcastHandle, bytes, size_t(std::max(length, 0)), to, toPort);
    if (sent < 0) {
        Network_LogWSAError();
        return -2;
    }
    return sent < length ? -3 : 0;
}

int kxSocket::Available() const {
    if (handle == platform::kInvalidSocket) return -1;
    return platform::SocketAvailable(handle);
}

long kxSocket::RecvFrom(uint8_t* buffer, int size) {
    uint32_t address = 0;
    int from = 0;
    const long got = platform::SocketReceiveFrom(handle, buffer, size_t(std::max(size, 0)), &address, &from);
    if (got >= 0) {
        platform::SocketAddressText(address, addressText, 16);
        port = from;
    }
    return got;
}

int kxSocket::ReadAvailable(int wanted) {
    if (handle == platform::kInvalidSocket || wanted <= 0) return 0;
    return ReadWaiting(wanted, Available());
}

int kxSocket::ReadWaiting(int wanted, int waiting) {
    if (handle == platform::kInvalidSocket || wanted <= 0) return 0;
    int total = 0;
    for (;; waiting = Available()) {
        if (waiting <= 0) break;
        int room = int(receive.size()) - total;
        const int needed = std::min(waiting, wanted - total);
        if (room < needed && receive.size() < size_t(kSocketMaxReceiveBuffer)) {
            const size_t grown = std::min<size_t>(receive.size() + size_t(needed - room) + 16384, kSocketMaxReceiveBuffer);
            receive.resize(grown);
            room = int(receive.size()) - total;
        }
        if (room <= 0) break;
        const int ask = std::min(wanted - total, room);
        if (ask <= 0) break;
        const long got = platform::SocketReceive(handle, receive.data() + total, size_t(ask));
        if (got <= 0) break;
        total += int(got);
        if (got == ask || total >= wanted) break;
    }
    return total;
}

int kxSocket::SyncRead(int timeoutMs, int wanted, const uint8_t** data) {
    *data = nullptr;
    if (DecodesFrames()) return SyncReadMessage(timeoutMs, data);
    if (wanted <= 0 || handle == platform::kInvalidSocket) return 0;
    // The peer's message may come in several segments: read until all of it
    // is there, or the time is up (then what came is the answer).
    if (receive.size() < size_t(wanted)) receive.resize(size_t(wanted));
    const int64_t start = Net_Now();
    int total = 0;
    while (total < wanted && handle != platform::kInvalidSocket) {
        const long got = platform::SocketReceiveNow(handle, receive.data() + total, size_t(wanted - total));
        if (got > 0) {
            total += int(got);
            continue;
        }
        // Closed, or failed: nothing more will come.
        if (got == 0 || platform::SocketLastError() != platform::kSocketErrorWouldBlock) break;
        if (!WaitToRead(start, timeoutMs)) break;
    }
    if (total > 0) *data = receive.data();
    return total;
}

bool kxSocket::WaitToRead(int64_t start, int timeoutMs) {
    // A server of this process may be the peer: let it serve.
    Network_ProcessServers();
    if (Net_Now() - start <= int64_t(timeoutMs) * 1000 && handle != platform::kInvalidSocket) {
        platform::SocketPollEntry entry{handle, true, false, false, false};
        platform::SocketPoll(&entry, 1, 1);
        return true;
    }
    if (timeoutMs > 0) g_DebugConsole->Output("Socket(%d): Synchronous read timed out.\n", id);
    return false;
}

void kxSocket::MergeKept(std::vector<uint8_t>* kept, const uint8_t** cursor, const uint8_t** end) {
    // A long unfinished packet is not copied again: the new bytes join it.
    // A short one is copied, so the merged block keeps its size from read
    // to read instead of growing anew each time.
    if (kept->size() <= kSocketCopiedRest) {
        m_merged.assign(kept->begin(), kept->end());
    } else {
        m_merged.swap(*kept);
    }
    kept->clear();
    m_merged.insert(m_merged.end(), *cursor, *end);
    *cursor = m_merged.data();
    *end = m_merged.data() + m_merged.size();
}

const RValue* kxSocket::AddressValue() {
    // The text changes with each datagram's sender on a UDP socket: it is
    // compared, not assumed.
    if (m_addressValue.Kind() != RValueKind::String || std::strcmp(m_addressMade, addressText) != 0) {
        m_addressValue.Free();
        RValue_MakeString(&m_addressValue, addressText);
        std::memcpy(m_addressMade, addressText, sizeof m_addressMade);
        m_addressMade[sizeof m_addressMade - 1] = 0;
    }
    return &m_addressValue;
}

bool kxSocket::FramedStream() const {
    if (owningServer && !owningServer->raw) return true;
    return framed;
}

bool kxSocket::BytesBehind() const {
    if (m_prereadHead < m_preread.size()) return true;
    return handle != platform::kInvalidSocket && Available() > 0;
}

PacketCut kxSocket::NextPacket(const uint8_t** cursor, const uint8_t** end, const uint8_t** packet, size_t* size) {
    if (!pending.empty()) MergeKept(&pending, cursor, end);
    const uint8_t* at = *cursor;
    const size_t available = size_t(*end - at);
    if (available == 0) return PacketCut::Incomplete;
    uint64_t wanted = available;
    if (available >= kPacketHeaderSize) {
        const uint32_t w0 = Net_ReadU32(at), w1 = Net_ReadU32(at + 4), w2 = Net_ReadU32(at + 8);
        if (w0 == kPacketMagic && w1 == kPacketHeaderSize) {
            wanted = uint64_t(kPacketHeaderSize) + w2;
        } else if (w0 == kDebugPacketMagic && w1 == kDebugPacketWord) {
            if (w2 < kDebugPacketMinSize) return PacketCut::Broken;
            wanted = w2;
        }
        if (wanted > uint64_t(NetworkMaxPacketSize) + kPacketHeaderSize) return PacketCut::Broken;
    } else if (FramedStream() || BytesBehind()) {
        // The start of a header cut by the stream (or by our own reads, more
        // bytes waiting behind it) waits for the rest; a raw stream's read
        // is the peer's own bytes, posted as they came.
        uint8_t header[8];
        Net_WriteU32(header, kPacketMagic);
        Net_WriteU32(header + 4, kPacketHeaderSize);
        if (std::memcmp(at, header, std::min<size_t>(available, 8)) == 0) wanted = kPacketHeaderSize;
    }
    if (wanted > available) {
        if (at == m_merged.data() && *end == m_merged.data() + m_merged.size() &&
            m_merged.size() > kSocketCopiedRest)
            pending.swap(m_merged);
        else
            pending.assign(at, *end);
        *cursor = *end;
        return PacketCut::Incomplete;
    }
    *packet = at;
    *size = size_t(wanted);
    *cursor = at + wanted;
    return PacketCut::Packet;
}

void kxSocket::PostData(size_t size, const uint8_t* bytes) {
    if (NetworkDebug) {
        g_DebugConsole->Output("RCV : ");
        Network_HexDump(bytes, int(std::min<size_t>(size, INT32_MAX)));
    }
    const uint8_t* payload = bytes;
    size_t payloadSize = size;
    if (size >= kPacketHeaderSize && Net_ReadU32(bytes) == kPacketMagic && Net_ReadU32(bytes + 4) == kPacketHeaderSize) {
        payload = bytes + kPacketHeaderSize;
        // Never more than the bytes that came, whatever the header says.
        payloadSize = std::min<size_t>(Net_ReadU32(bytes + 8), size - kPacketHeaderSize);
    }
    if (payloadSize > size_t(INT32_MAX)) return;
    // The payload is copied once into a block the buffer then owns; it is
    // never zeroed first.
    if (payloadSize > 0) {
        void* block = MemoryManager::Alloc(payloadSize, __FILE__, __LINE__, false);
        if (!block) return;
        std::memcpy(block, payload, payloadSize);
        PostPayloadBlock(block, payloadSize);
        return;
    }
    const int bufferId = Buffer_Create(0, buffer_fixed, 1);
    if (bufferId >= 0) Network_PostDataEvent(id, bufferId, 0);
}

void kxSocket::PostPayloadBlock(void* block, size_t size) {
    const int bufferId = Buffer_CreateFromMemory(block, int(size), true, buffer_fixed, 1);
    if (bufferId >= 0) Network_PostDataEvent(id, bufferId, int(size));
}

bool kxSocket::PacketsGoToEvents(const kxServer* server) const {
    // A WebSocket stream's packets lie inside frames: never read straight.
    if (kind == kSocketWebSocket) return false;
    return !server || server->PostsPacketsOf(this);
}

void kxSocket::DropPacketBlock() {
    MemoryManager::Free(m_packetBlock);
    m_packetBlock = nullptr;
    m_packetSize = m_packetFilled = m_packetCapacity = 0;
}

bool kxSocket::GrowPacketBlock() {
    const size_t capacity = std::min(m_packetSize, std::max(m_packetCapacity * 2, kSocketPacketBlockFirst));
    if (!m_packetBlock && m_spareBlock && m_spareCapacity >= capacity) {
        m_packetBlock = m_spareBlock;
        m_packetCapacity = capacity;
        m_spareBlock = nullptr;
        m_spareCapacity = 0;
        return true;
    }
    // Only the bytes already read move; nothing is zeroed, every byte is
    // written by a read before the block is handed on.
    auto* grown = static_cast<uint8_t*>(MemoryManager::Alloc(capacity, __FILE__, __LINE__, false));
    if (!grown) return false;
    if (m_packetFilled > 0) std::memcpy(grown, m_packetBlock, m_packetFilled);
    MemoryManager::Free(m_packetBlock);
    m_packetBlock = grown;
    m_packetCapacity = capacity;
    return true;
}

void kxSocket::FinishPacketBlock() {
    if (m_pass) --m_pass->packets;
    uint8_t* block = m_packetBlock;
    const size_t size = m_packetSize;
    m_packetBlock = nullptr;
    m_packetSize = m_packetFilled = m_packetCapacity = 0;
    m_largeRun = true;
    // A header's worth more: a read of the next packet of the same size then
    // falls short of the block, which tells that nothing more waits. The
    // block is taken only when that read comes: the newest block the pump
    // freed, still in cache, rather than one per client made ahead.
    m_guessBlockSize = std::min(size, kSocketPacketBlockFirst) + kPacketHeaderSize;
    if (NetworkDebug) {
        // The dump shows the packet as it came, header and all.
        std::vector<uint8_t> whole(kPacketHeaderSize + size);
        Net_WritePacketHeader(whole.data(), uint32_t(size));
        std::memcpy(whole.data() + kPacketHeaderSize, block, size);
        g_DebugConsole->Output("RCV : ");
        Network_HexDump(whole.data(), int(std::min<size_t>(whole.size(), INT32_MAX)));
    }
    PostPayloadBlock(block, size);
}

namespace {

// A payload read straight into its own block: large, and within the caps.
bool IsLargePacket(uint64_t size) {
    return size >= kSocketDirectPacketMin && size <= uint64_t(NetworkMaxPacketSize) && size <= uint32_t(INT32_MAX);
}

} // namespace

bool kxSocket::EnsureSpareBlock(size_t size) {
    if (m_spareBlock && m_spareCapacity >= size) return true;
    MemoryManager::Free(m_spareBlock);
    // Sized to what waits or to the last packet, and filled by one read: a
    // burst's first blocks come in whole, not page by page. A block grown for
    // a packet still coming is not: a slow peer's pages come as its bytes do.
    m_spareBlock = static_cast<uint8_t*>(MemoryManager::AllocToWrite(size, __FILE__, __LINE__));
    m_spareCapacity = m_spareBlock ? size : 0;
    return m_spareBlock != nullptr;
}

size_t kxSocket::LargePacketWaiting() const {
    uint8_t header[kPacketHeaderSize];
    if (platform::SocketPeekNow(handle, header, sizeof header) != long(sizeof header)) return 0;
    if (Net_ReadU32(header) != kPacketMagic || Net_ReadU32(header + 4) != kPacketHeaderSize) return 0;
    const uint32_t size = Net_ReadU32(header + 8);
    return IsLargePacket(size) ? size : 0;
}

PacketRead kxSocket::StartPacketBlock(size_t ask, size_t waiting, size_t* read, const uint8_t** bytes,
                                      size_t* count) {
    *read = 0;
    *bytes = nullptr;
    *count = 0;
    uint8_t header[kPacketHeaderSize];
    const long got = platform::SocketReceiveNowInto(handle, header, sizeof header, m_spareBlock, ask);
    if (got == 0) return PacketRead::Closed;
    if (got < 0)
        return platform::SocketLastError() == platform::kSocketErrorWouldBlock ? PacketRead::Drained : PacketRead::Closed;
    *read = size_t(got);
    if (got <= long(sizeof header)) {
        // Less than a header, or the header alone: cut as any read, so bytes
        // that start no packet are raw data now, not kept for a header.
        if (receive.size() < sizeof header) receive.resize(kSocketAcceptedReceiveBuffer);
        std::memcpy(receive.data(), header, size_t(got));
        *bytes = receive.data();
        *count = size_t(got);
        return PacketRead::NotTaken;
    }
    const size_t inBlock = size_t(got) - sizeof header;
    uint32_t size = 0;
    if (Net_ReadU32(header) == kPacketMagic && Net_ReadU32(header + 4) == kPacketHeaderSize)
        size = Net_ReadU32(header + 8);
    // The block becomes the packet's when the read began a large packet
    // (a size past the cap takes the cutting path, which closes the
    // connection), and, when the packet ends within the read, it is at least
    // half of it: what follows it in the block is then cut from there.
    if (!IsLargePacket(size) || (size < inBlock && size_t(size) * 2 < inBlock)) {
        pending.assign(header, header + sizeof header);
        *bytes = m_spareBlock;
        *count = inBlock;
        return PacketRead::NotTaken;
    }
    if (size < inBlock) {
        // The event's buffer owns the block from here; it lives until the
        // pump delivers the event, after this pass.
        const uint8_t* block = m_spareBlock;
        m_packetBlock = m_spareBlock;
        m_packetCapacity = m_packetSize = m_packetFilled = size;
        m_spareBlock = nullptr;
        m_spareCapacity = 0;
        FinishPacketBlock();
        *bytes = block + size;
        *count = inBlock - size;
        return PacketRead::NotTaken;
    }
    m_packetBlock = m_spareBlock;
    m_packetCapacity = std::min<size_t>(m_spareCapacity, size);
    m_packetSize = size;
    m_packetFilled = inBlock;
    m_spareBlock = nullptr;
    m_spareCapacity = 0;
    if (m_packetFilled == m_packetSize) FinishPacketBlock();
    // All that waited is read; what came since is the next pass's.
    return inBlock < ask || size_t(got) >= waiting ? PacketRead::Drained : PacketRead::More;
}

PacketRead kxSocket::ContinuePacketBlock(size_t* read) {
    *read = 0;
    if (m_packetFilled == m_packetCapacity && !GrowPacketBlock()) {
        g_DebugConsole->Output("Socket(%d): no memory for a packet of %zu bytes, closing.\n", id, m_packetSize);
        DropPacketBlock();
        return PacketRead::Closed;
    }
    const size_t room = m_packetCapacity - m_packetFilled;
    const long got = platform::SocketReceiveNow(handle, m_packetBlock + m_packetFilled, room);
    if (got == 0) return PacketRead::Closed;
    if (got < 0)
        return platform::SocketLastError() == platform::kSocketErrorWouldBlock ? PacketRead::Drained : PacketRead::Closed;
    *read = size_t(got);
    m_packetFilled += size_t(got);
    const bool drained = size_t(got) < room;
    if (m_packetFilled == m_packetSize) FinishPacketBlock();
    return drained ? PacketRead::Drained : PacketRead::More;
}

bool kxSocket::AdoptPendingPacket() {
    if (m_packetBlock || pending.size() < kPacketHeaderSize) return false;
    const uint8_t* at = pending.data();
    if (Net_ReadU32(at) != kPacketMagic || Net_ReadU32(at + 4) != kPacketHeaderSize) return false;
    const uint32_t size = Net_ReadU32(at + 8);
    const size_t have = pending.size() - kPacketHeaderSize;
    if (size < kSocketDirectPacketMin || size > uint32_t(INT32_MAX) || have >= size) return false;
    m_packetSize = size;
    m_packetCapacity = 0;
    m_packetFilled = 0;
    do {
        if (!GrowPacketBlock()) {
            DropPacketBlock();
            return false;
        }
    } while (m_packetCapacity < have);
    std::memcpy(m_packetBlock, at + kPacketHeaderSize, have);
    m_packetFilled = have;
    pending.clear();
    return true;
}

size_t kxSocket::HeldBytes() const {
    return pending.size() + (m_packetBlock ? m_packetCapacity : 0) +
           (m_backlog ? m_backlogEnd - m_backlogHead : 0) + (m_preread.size() - m_prereadHead) +
           pendingFrame.size() + m_wsAssembled;
}

PacketRead kxSocket::GuessPacketBlock(size_t budget, size_t* read) {
    *read = 0;
    if (!EnsureSpareBlock(m_guessBlockSize)) return PacketRead::NotTaken;
    const size_t ask = std::min(m_spareCapacity, budget);
    uint8_t header[kPacketHeaderSize];
    const long got = platform::SocketReceiveNowInto(handle, header, sizeof header, m_spareBlock, ask);
    if (got <= 0) {
        // An idle client holds no block: it goes back to the pool for the
        // next client that has one to read.
        MemoryManager::Free(m_spareBlock);
        m_spareBlock = nullptr;
        m_spareCapacity = 0;
    }
    if (got == 0) return PacketRead::Closed;
    if (got < 0)
        return platform::SocketLastError() == platform::kSocketErrorWouldBlock ? PacketRead::NotTaken
                                                                               : PacketRead::Closed;
    const size_t inBlock = size_t(got) > sizeof header ? size_t(got) - sizeof header : 0;
    uint32_t size = 0;
    if (inBlock > 0 && Net_ReadU32(header) == kPacketMagic && Net_ReadU32(header + 4) == kPacketHeaderSize)
        size = Net_ReadU32(header + 8);
    if (!IsLargePacket(size)) {
        // No large packet starts here: the bytes are cut as the counted
        // reads would have taken them.
        m_largeRun = false;
        m_preread.assign(header, header + std::min(size_t(got), sizeof header));
        m_preread.insert(m_preread.end(), m_spareBlock, m_spareBlock + inBlock);
        m_prereadHead = 0;
        m_prereadTail = false;
        return PacketRead::More;
    }
    uint8_t* block = m_spareBlock;
    m_spareBlock = nullptr;
    m_packetBlock = block;
    m_packetSize = size;
    m_packetCapacity = std::min<size_t>(m_spareCapacity, size);
    m_packetFilled = std::min<size_t>(inBlock, size);
    m_spareCapacity = 0;
    *read = sizeof header + m_packetFilled;
    const bool tail = inBlock > size;
    if (tail) {
        // Taken before the block is handed on with the event's buffer.
        m_preread.assign(block + size, block + inBlock);
        m_prereadHead = 0;
        m_prereadTail = true;
    }
    if (m_packetFilled == m_packetSize) FinishPacketBlock();
    if (tail) {
        m_largeRun = false;
        return PacketRead::More;
    }
    return inBlock < ask ? PacketRead::Drained : PacketRead::More;
}

void kxSocket::TakeIntoPreread(size_t want) {
    if (m_preread.size() - m_prereadHead >= want) return;
    if (m_prereadHead > 0) {
        m_preread.erase(m_preread.begin(), m_preread.begin() + std::ptrdiff_t(m_prereadHead));
        m_prereadHead = 0;
    }
    size_t have = m_preread.size();
    m_preread.resize(want);
    while (have < want) {
        const long got = platform::SocketReceiveNow(handle, m_preread.data() + have, want - have);
        if (got <= 0) break;
        have += size_t(got);
    }
    m_preread.resize(have);
}

size_t kxSocket::PrereadReadLength(size_t budget) {
    // What waits: the bytes taken already and those the kernel holds still.
    const int more = handle == platform::kInvalidSocket ? 0 : Available();
    const size_t waiting = m_preread.size() - m_prereadHead + size_t(std::max(more, 0));
    size_t length = std::min({waiting, budget, size_t(kSocketReadChunk)});
    if (!m_prereadTail && pending.empty() && waiting >= kPacketHeaderSize + kSocketDirectPacketMin) {
        // A large packet's header first: the counted read takes the packet
        // and a chunk of what follows at once.
        TakeIntoPreread(kPacketHeaderSize);
        const uint8_t* at = m_preread.data() + m_prereadHead;
        if (m_preread.size() - m_prereadHead >= kPacketHeaderSize && Net_ReadU32(at) == kPacketMagic &&
            Net_ReadU32(at + 4) == kPacketHeaderSize && IsLargePacket(Net_ReadU32(at + 8)))
            length = kPacketHeaderSize + std::min({waiting - kPacketHeaderSize, budget,
                                                   size_t(Net_ReadU32(at + 8)) + size_t(kSocketReadChunk)});
    }
    TakeIntoPreread(length);
    return std::min(length, m_preread.size() - m_prereadHead);
}

size_t kxSocket::FillPacketBlock(const uint8_t* bytes, size_t count) {
    size_t taken = 0;
    while (m_packetBlock && taken < count) {
        if (m_packetFilled == m_packetCapacity && !GrowPacketBlock()) {
            g_DebugConsole->Output("Socket(%d): no memory for a packet of %zu bytes, closing.\n", id, m_packetSize);
            DropPacketBlock();
            return SIZE_MAX;
        }
        const size_t n = std::min(m_packetCapacity - m_packetFilled, count - taken);
        std::memcpy(m_packetBlock + m_packetFilled, bytes + taken, n);
        m_packetFilled += n;
        taken += n;
        if (m_packetFilled == m_packetSize) FinishPacketBlock();
    }
    return taken;
}

PacketsCut kxSocket::CutPreread(kxServer* server, NetPassBudget* pass) {
    while (m_prereadHead < m_preread.size()) {
        if (pass->packets <= 0 || pass->bytes <= 0) return PacketsCut::Budget;
        if (m_packetBlock) {
            // A large packet's start went to its own block: it takes the
            // bytes up to the packet's end, as its reads would.
            const size_t took = FillPacketBlock(m_preread.data() + m_prereadHead, m_preread.size() - m_prereadHead);
            if (took == SIZE_MAX) return PacketsCut::Broken;
            m_prereadHead += took;
            pass->bytes -= int64_t(took);
            continue;
        }
        const size_t budget = size_t(std::min<int64_t>(pass->bytes, kSocketMaxReceiveBuffer));
        const size_t length = PrereadReadLength(budget);
        m_prereadTail = false;
        if (length == 0) return PacketsCut::Budget;
        const uint8_t* bytes = m_preread.data() + m_prereadHead;
        m_prereadHead += length;
        pass->bytes -= int64_t(length);
        const PacketsCut cut = CutPackets(server, bytes, length, pass);
        // The server may have freed this socket on the way.
        if (cut != PacketsCut::Done) return cut;
        if (PacketsGoToEvents(server)) AdoptPendingPacket();
    }
    m_preread.clear();
    m_prereadHead = 0;
    m_prereadTail = false;
    return PacketsCut::Done;
}

long kxSocket::ReadBesideUrgent(size_t budget) {
    if (handle == platform::kInvalidSocket) return 0;
    // Urgent data is not part of the stream: it is read and dropped. Beside
    // it the count of waiting bytes reads 0 while bytes wait: read to know.
    platform::SocketDiscardUrgent(handle);
    if (receive.size() < size_t(kSocketAcceptedReceiveBuffer)) receive.resize(kSocketAcceptedReceiveBuffer);
    return platform::SocketReceiveNow(handle, receive.data(), std::min(receive.size(), budget));
}

bool kxSocket::ProcessData(kxServer* server, NetPassBudget* pass, bool readable) {
    NetPassBudget own{NetworkPassPackets, NetworkPassBytes};
    if (!pass) pass = &own;
    // Not cleared on the way out: the server may free this socket meanwhile.
    m_pass = pass;
    bool readSome = false;
    if (m_backlog) {
        // Packets a spent budget held back go first, in order.
        m_backlog = false;
        const size_t head = m_backlogHead, end = m_backlogEnd;
        m_backlogHead = m_backlogEnd = 0;
        const PacketsCut cut = CutPackets(server, m_backlogBytes.data() + head, end - head, pass);
        if (cut == PacketsCut::Broken) return false;
        if (cut != PacketsCut::Done) return true;
        readSome = true;
    }
    if (DecodesFrames() && !pendingFrame.empty() &&
        WebSocket_BytesMissing(pendingFrame.data(), pendingFrame.size()) == 0) {
        // Frames read with the upgrade reply or a handshake message.
        const PacketsCut cut = CutPackets(server, nullptr, 0, pass);
        if (cut == PacketsCut::Broken) return false;
        if (cut != PacketsCut::Done) return true;
    }
    if (m_prereadHead < m_preread.size()) {
        // Bytes a guessed read took before this step's budget ran out.
        const PacketsCut cut = CutPreread(server, pass);
        if (cut == PacketsCut::Broken) return false;
        if (cut != PacketsCut::Done) return true;
        readSome = true;
    }
    if (!readable) return true;
    bool guess = true;
    for (;;) {
        if (pass->packets <= 0 || pass->bytes <= 0) return true;
        // A client that has not finished its handshake may send only a little.
        const bool unproven = server && state != kClientConnected;
        size_t budget = size_t(std::min<int64_t>(pass->bytes, kSocketMaxReceiveBuffer));
        if (unproven) budget = std::min<size_t>(budget, size_t(NetworkPreHandshakeBytes) + 1);
        size_t read = 0;
        PacketRead step = PacketRead::NotTaken;
        if (m_packetBlock) {
            step = ContinuePacketBlock(&read);
        } else if (guess && m_largeRun && pending.empty() && PacketsGoToEvents(server)) {
            // A run of large packets: the next is read straight into the
            // spare block, without asking what waits first.
            step = GuessPacketBlock(budget, &read);
            if (step == PacketRead::NotTaken) {
                // Nothing was read (nothing waits, or urgent data only): the
                // counted read below tells which.
                if (readSome) return true;
                guess = false;
                continue;
            }
            if (m_prereadHead < m_preread.size()) {
                pass->bytes -= int64_t(read);
                readSome = true;
                const PacketsCut cut = CutPreread(server, pass);
                if (cut == PacketsCut::Broken) return false;
                if (cut != PacketsCut::Done) return true;
                continue;
            }
        } else {
            const uint8_t* bytes = nullptr;
            size_t count = 0;
            // Whether all that waited has been read.
            bool drained = false;
            {
                // What waits is counted first, and a large packet's header
                // looked at before its read.
                const int waiting = Available();
                if (waiting <= 0) {
                    // Readable with nothing counted: the peer closed (0),
                    // failed, sent only urgent data (would-block), or bytes
                    // wait uncounted.
                    const long got = ReadBesideUrgent(budget);
                    if (got == 0) return readSome;
                    if (got < 0) return readSome || platform::SocketLastError() == platform::kSocketErrorWouldBlock;
                    bytes = receive.data();
                    count = size_t(got);
                    read = count;
                    drained = true;
                } else if (pending.empty() && size_t(waiting) >= kPacketHeaderSize + kSocketDirectPacketMin &&
                           PacketsGoToEvents(server)) {
                    // Only a large packet is read into a block of its own,
                    // with at most a chunk of what follows: a flood of small
                    // packets behind it is read a chunk at a time, as any.
                    const size_t size = LargePacketWaiting();
                    const size_t ask =
                        std::min({size_t(waiting) - kPacketHeaderSize, budget, size + size_t(kSocketReadChunk)});
                    if (size > 0 && EnsureSpareBlock(ask)) {
                        step = StartPacketBlock(ask, size_t(waiting), &read, &bytes, &count);
                        drained = read >= size_t(waiting);
                    }
                }
                if (step == PacketRead::NotTaken && !bytes) {
                    const int got = ReadWaiting(
                        int(std::min<size_t>({size_t(waiting), budget, size_t(kSocketReadChunk)})), waiting);
                    if (got <= 0) return readSome;
                    bytes = receive.data();
                    count = size_t(got);
                    read = count;
                    drained = read >= size_t(waiting);
                }
            }
            if (bytes) {
                readSome = true;
                pass->bytes -= int64_t(read);
                const PacketsCut cut = CutPackets(server, bytes, count, pass);
                if (cut == PacketsCut::Broken) return false;
                // The server may have freed this socket on the way.
                if (cut == PacketsCut::SocketGone) return true;
                if (unproven && state != kClientConnected && HeldBytes() > size_t(NetworkPreHandshakeBytes)) {
                    g_DebugConsole->Output("Socket(%d): too much before the handshake, closing.\n", id);
                    return false;
                }
                if (cut == PacketsCut::Budget) return true;
                // A large packet's start moved into its own block reads on,
                // as does a read that left bytes waiting.
                const bool adopted = PacketsGoToEvents(server) && AdoptPendingPacket();
                if (!adopted && drained) return true;
                continue;
            }
        }
        pass->bytes -= int64_t(read);
        if (step == PacketRead::Closed) return false;
        readSome = readSome || read > 0;
        if (step == PacketRead::Drained || read >= budget) return true;
    }
}

PacketsCut kxSocket::CutPackets(kxServer* server, const uint8_t* bytes, size_t count, NetPassBudget* pass) {
    const uint8_t* cursor = bytes;
    const uint8_t* end = bytes + count;
    // The handshake answer is the first 16 bytes of a greeted client; a
    // packet sent with it in one write is cut from what follows.
    if (server && state == kClientGreeted && kind != kSocketWebSocket && pending.empty() &&
        count > size_t(kHandshakeAnswerSize)) {
        if (!server->OnData(this, cursor, size_t(kHandshakeAnswerSize))) return PacketsCut::SocketGone;
        cursor += kHandshakeAnswerSize;
    }
    const bool frames = kind == kSocketWebSocket;
    // A WebSocket stream may hold a whole frame from an earlier read.
    while (cursor < end || (frames && !pendingFrame.empty())) {
        if (pass && pass->packets <= 0) {
            // Kept whole for the next step; the kernel holds the rest.
            if (cursor < end) KeepBacklog(cursor, end);
            return PacketsCut::Budget;
        }
        const uint8_t* packet = nullptr;
        size_t size = 0;
        const PacketCut cut = frames ? NextWebSocketMessage(&cursor, &end, &packet, &size)
                                     : NextPacket(&cursor, &end, &packet, &size);
        if (cut == PacketCut::Incomplete) return PacketsCut::Done;
        if (cut == PacketCut::Frame) {
            if (pass) --pass->packets;
            continue;
        }
        if (cut == PacketCut::Broken || cut == PacketCut::Closed) {
            if (cut == PacketCut::Broken) {
                g_DebugConsole->Output("Socket(%d): packet too large or malformed, closing.\n", id);
                streamBroken = true;
            }
            pending.clear();
            pendingFrame.clear();
            return PacketsCut::Broken;
        }
        if (pass) --pass->packets;
        m_largeRun = false;
        if (server) {
            if (!server->OnData(this, packet, size)) return PacketsCut::SocketGone;
        } else {
            PostData(size, packet);
        }
    }
    return PacketsCut::Done;
}

void kxSocket::KeepBacklog(const uint8_t* from, const uint8_t* end) {
    m_backlog = true;
    auto within = [&](const std::vector<uint8_t>& v) {
        return !v.empty() && from >= v.data() && end <= v.data() + v.size();
    };
    if (pending.empty() && within(m_backlogBytes)) {
        // Cut from the backlog itself: only its bounds move.
    } else if (pending.empty() && within(receive)) {
        // The read buffer becomes the backlog; the bytes stay where they
        // are. The read buffer takes the backlog's block, as large (an empty
        // one would mark the socket as one that reads nothing).
        receive.swap(m_backlogBytes);
        if (receive.size() < m_backlogBytes.size()) receive.resize(m_backlogBytes.size());
    } else if (pending.empty() && within(m_merged)) {
        m_merged.swap(m_backlogBytes);
    } else {
        std::vector<uint8_t> kept(pending);
        kept.insert(kept.end(), from, end);
        pending.clear();
        m_backlogBytes.swap(kept);
        from = m_backlogBytes.data();
        end = from + m_backlogBytes.size();
    }
    m_backlogHead = size_t(from - m_backlogBytes.data());
    m_backlogEnd = size_t(end - m_backlogBytes.data());
}

void kxSocket::ReceiveDatagrams(NetPassBudget* pass) {
    if (handle == platform::kInvalidSocket) return;
    if (receive.size() < size_t(kSocketReceiveBuffer)) receive.resize(kSocketReceiveBuffer);
    NetPassBudget own{NetworkPassPackets, NetworkPassBytes};
    if (!pass) pass = &own;
    // FIONREAD tells one datagram's size; an empty datagram must not stop
    // the loop early, so read until nothing is queued or the step's budget
    // is spent (the kernel keeps the rest).
    while (pass->packets > 0 && pass->bytes > 0) {
        const int waiting = Available();
        if (waiting > int(receive.size()) && receive.size() < size_t(kSocketMaxReceiveBuffer))
            receive.resize(std::min<size_t>(receive.size() + 32768 * ((size_t(waiting) - receive.size()) / 32768 + 1),
                                            kSocketMaxReceiveBuffer));
        const long got = RecvFrom(receive.data(), int(receive.size()));
        if (got < 0 || (got == 0 && kind != kSocketUdp)) break;
        --pass->packets;
        pass->bytes -= got;
        if (reliableUdp) {
            const uint8_t* payload = nullptr;
            size_t size = 0;
            if (RUDP_OnPacket(this, receive.data(), size_t(got), &payload, &size)) PostData(size, payload);
        } else {
            PostData(size_t(got), receive.data());
        }
    }
}

int kxSocket::Open() {
    if (kind == kSocketTcp || kind == kSocketWebSocket) {
        handle = platform::SocketCreate(false);
    } else if (kind == kSocketUdp) {
        handle = platform::SocketCreate(true);
    } else {
        return -1;
    }
    if (handle == platform::kInvalidSocket) {
        g_DebugConsole->Output("Error: Can't create socket\n");
        return -1;
    }
    if (kind != kSocketUdp) {
        if (platform::SocketSetNoDelay(handle, true) != 0)
            g_DebugConsole->Output("Error (0x%8x): Could not set socket option\n", platform::SocketLastError());
        if (platform::SocketSetLinger(handle, debuggerClient, 0) != 0)
            g_DebugConsole->Output("Error (0x%08x): Could not set socket option\n", platform::SocketLastError());
    }
    if (platform::SocketSetNonBlocking(handle, true) != 0) {
        g_DebugConsole->Output("Error: Can't put socket into ASYNC mode\n");
        CloseHandle();
        return -1;
    }
    SetTimeouts(readTimeout, writeTimeout);
    return 0;
}

int kxSocket::Bind(uint32_t address, int toPort) {
    if (platform::SocketBind(handle, address, toPort) == 0) return 0;
    g_DebugConsole->Output("Error (0x%8x): Can't bind port\n", platform::SocketLastError());
    g_DebugConsole->Output("Setting SO_REUSEADDR and retrying...");
    platform::SocketSetReuseAddress(handle, true);
    if (platform::SocketBind(handle, address, toPort) == 0) return 0;
    g_DebugConsole->Output("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n", platform::SocketLastError());
    return -1;
}

int kxSocket::Listen(int backlog) {
    if (platform::SocketListen(handle, backlog) == 0) return 0;
    g_DebugConsole->Output("Error: Can't listen to socket\n");
    return -1;
}

platform::SocketHandle kxSocket::Accept() {
    const platform::SocketHandle accepted = platform::SocketAccept(handle, &peerAddress, nullptr);
    // A client that left between the readiness and the accept is no error.
    if (accepted == platform::kInvalidSocket && platform::SocketLastError() != platform::kSocketErrorWouldBlock)
        Network_LogWSAError();
    return accepted;
}

void kxSocket::ReadPeerName() {
    uint32_t address = 0;
    int from = 0;
    if (platform::SocketPeerName(handle, &address, &from) != 0) return;
    peerAddress = address;
    platform::SocketAddressText(address, addressText, 16);
    otherPort = from;
}

int kxSocket::SetTimeouts(int readMs, int writeMs) {
    readTimeout = readMs;
    writeTimeout = writeMs;
    // Kept for the connect; without a handle yet the option call fails, as
    // the game is told.
    int result = platform::SocketSetReceiveTimeout(handle, readMs);
    if (result == 0) result = platform::SocketSetSendTimeout(handle, writeMs);
    return result;
}

int kxSocket::SetLingerOn() {
    if (platform::SocketSetLinger(handle, true, 0) != 0) {
        g_DebugConsole->Output("Error (0x%08x): Could not set socket option\n", platform::SocketLastError());
        return -1;
    }
    return 0;
}
