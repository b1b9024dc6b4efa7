// A connection's reads as the per-step pass makes them, on a real socket
// pair: the input describes a stream (framed packets of any size up to past
// the cap, raw bytes, headers of its own words, write boundaries) that is
// written write by write, each drained by ProcessData before the next. The
// data events must be exactly those of the plain cutter (NextPacket and
// PostData) fed the same writes, whether a packet was read straight into
// its own block or cut from the receive buffer.

#include "DsFuzzSupport.h"

#include "data/buffer/BufferTable.h"
#include "data/containers/DsCore.h"
#include "data/services/AsyncRequests.h"
#include "net/sockets/NetSocket.h"
#include "net/sockets/Network.h"
#include "world/async/AsyncEvents.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A read takes at most this much; a longer write would be cut into reads
// the plain cutter does not see.
constexpr size_t kStreamFuzzMaxWrite = size_t(kSocketReadChunk);
// Packets reach past the cap and past the size read into a block of its
// own, yet stay small enough for thousands of runs a second.
constexpr int64_t kStreamFuzzPacketCap = 20000;
constexpr uint32_t kStreamFuzzLongest = 24000;
// A stream longer than this tells nothing new and only slows every run
// (blocks past 128 KiB are mapped and unmapped by the sanitizer each time).
constexpr size_t kStreamFuzzMaxTotal = 96 << 10;
// Each packet costs two events' maps and buffers; more of them per input
// add little but time.
constexpr int kStreamFuzzMaxSteps = 96;
// A small budget per step, so packets held back for a later step (and their
// order) are exercised by almost every input.
constexpr int kStreamFuzzPassPackets = 3;

void StreamFuzz_U32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(char((v >> (8 * i)) & 0xFF));
}

// The writes the input describes.
std::vector<std::string> StreamFuzz_Writes(const uint8_t* data, size_t size) {
    std::vector<std::string> writes(1);
    size_t at = 0, total = 0;
    int steps = 0;
    auto take = [&](size_t n) {
        const uint8_t* p = data + at;
        at += n;
        return p;
    };
    while (at < size && total < kStreamFuzzMaxTotal && steps++ < kStreamFuzzMaxSteps) {
        const uint8_t op = *take(1);
        std::string& w = writes.back();
        switch (op % 4) {
        case 0: { // a framed packet of a chosen size (up to past the cap)
            if (size - at < 3) return writes;
            const uint8_t* s = take(3);
            const uint32_t length = (uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16) % kStreamFuzzLongest;
            StreamFuzz_U32(&w, kPacketMagic);
            StreamFuzz_U32(&w, kPacketHeaderSize);
            StreamFuzz_U32(&w, length);
            const size_t at0 = w.size();
            w.resize(at0 + length);
            for (uint32_t i = 0; i < length; ++i)
                w[at0 + i] = char(uint8_t(i * 13 + s[0] + i / 241));
            total += kPacketHeaderSize + length;
            break;
        }
        case 1: { // raw bytes from the input
            if (at >= size) return writes;
            const size_t n = std::min<size_t>(*take(1), size - at);
            w.append(reinterpret_cast<const char*>(take(n)), n);
            total += n;
            break;
        }
        case 2: // the end of a write
            writes.emplace_back();
            break;
        default: { // three header words from the input, whatever they say
            if (size - at < 12) return writes;
            w.append(reinterpret_cast<const char*>(take(12)), 12);
            total += 12;
            break;
        }
        }
    }
    return writes;
}

// The writes as they fit one read each.
std::vector<std::string> StreamFuzz_Reads(const std::vector<std::string>& writes) {
    std::vector<std::string> reads;
    for (const std::string& w : writes)
        for (size_t at = 0; at < w.size(); at += kStreamFuzzMaxWrite)
            reads.push_back(w.substr(at, kStreamFuzzMaxWrite));
    return reads;
}

// Each queued data event's payload, in order; the events are freed.
std::vector<std::string> StreamFuzz_TakePayloads() {
    std::vector<std::string> payloads;
    for (HTTP_REQ_CONTEXT* record = AsyncRequests_Head(); record; record = record->next) {
        const auto* event = static_cast<const ASYNC_EVENT_DATA*>(record->userData);
        const IBuffer* buffer = event ? Buffer_Get(event->bufferId) : nullptr;
        if (!buffer) __builtin_trap();
        payloads.emplace_back(reinterpret_cast<const char*>(buffer->data), size_t(buffer->size));
    }
    AsyncRequests_FreeAll();
    DS_FreeAll();
    Buffer_FreeAll();
    return payloads;
}

// The plain cutter over the same reads; stops where the stream broke.
std::vector<std::string> StreamFuzz_Expected(const std::vector<std::string>& reads) {
    {
        kxSocket model(kSocketTcp);
        for (const std::string& r : reads) {
            const uint8_t* cursor = reinterpret_cast<const uint8_t*>(r.data());
            const uint8_t* end = cursor + r.size();
            bool broken = false;
            while (cursor < end) {
                const uint8_t* packet = nullptr;
                size_t packetSize = 0;
                const PacketCut cut = model.NextPacket(&cursor, &end, &packet, &packetSize);
                if (cut == PacketCut::Broken) broken = true;
                if (cut != PacketCut::Packet) break;
                model.PostData(packetSize, packet);
            }
            if (broken) break;
        }
    }
    return StreamFuzz_TakePayloads();
}

// Writes everything, draining the reader whenever the pair is full; false
// when that happened, the reads then no longer matching the writes.
bool StreamFuzz_Write(int fd, const std::string& bytes, kxSocket* reader, bool* broken) {
    bool whole = true;
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_DONTWAIT);
        if (n > 0) {
            at += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) __builtin_trap();
        whole = false;
        if (!*broken && !reader->ProcessData(nullptr)) *broken = true;
        while (!*broken && reader->HasBacklog())
            if (!reader->ProcessData(nullptr)) *broken = true;
        // A broken stream is read no more: what it holds is let go.
        if (*broken) return false;
    }
    return whole;
}

// Empty when a write did not fit the pair at once (nothing to compare).
std::vector<std::string> StreamFuzz_Actual(const std::vector<std::string>& reads, bool* exact) {
    *exact = true;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) __builtin_trap();
    // Room for the largest write before anything is read, where allowed.
    const int room = int(kStreamFuzzMaxTotal) * 2;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    {
        kxSocket socket(fds[0], kSocketTcp, true);
        bool broken = false;
        for (const std::string& r : reads) {
            if (!StreamFuzz_Write(fds[1], r, &socket, &broken)) *exact = false;
            while (!broken && (socket.Available() > 0 || socket.HasBacklog()))
                if (!socket.ProcessData(nullptr)) broken = true;
            if (broken) break;
        }
        // The socket closes its end as it goes.
    }
    close(fds[1]);
    return StreamFuzz_TakePayloads();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dsfuzz::Init();
    NetworkMaxPacketSize = kStreamFuzzPacketCap;
    NetworkPassPackets = kStreamFuzzPassPackets;
    const std::vector<std::string> reads = StreamFuzz_Reads(StreamFuzz_Writes(data, size));
    const std::vector<std::string> expected = StreamFuzz_Expected(reads);
    bool exact = false;
    const std::vector<std::string> actual = StreamFuzz_Actual(reads, &exact);
    if (exact && actual != expected) __builtin_trap();
    Network_ResetLimits();
    return 0;
}
