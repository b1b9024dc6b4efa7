// A connection's reads as the per-step pass makes them, on a real socket
// pair: the input describes a stream (framed packets of any size up to past
// the cap, raw bytes, headers of its own words, write boundaries) that is
// written write by write, each drained by ProcessData before the next. The
// data events must hold exactly the payloads of the plain cutter
// (NextPacket) fed the same writes, whether a packet was read straight into
// its own block or cut from the receive buffer, and whether a small budget
// held it back for a later step.

#include "DsFuzzSupport.h"

#include "data/buffer/BufferTable.h"
#include "data/containers/DsCore.h"
#include "data/services/AsyncRequests.h"
#include "net/sockets/NetSocket.h"
#include "net/sockets/Network.h"
#include "world/async/AsyncEvents.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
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

// Payload bytes: the longest packet's worth past any of 256 starts.
const std::string& StreamFuzz_Pattern() {
    static const std::string pattern = [] {
        std::string p(kStreamFuzzLongest + 256, '\0');
        for (size_t i = 0; i < p.size(); ++i)
            p[i] = char(uint8_t(i * 13 + i / 241));
        return p;
    }();
    return pattern;
}

// The stream the input describes, written in pieces: kept from run to run,
// so an input costs no fresh memory of its own.
struct StreamFuzz_Stream {
    std::string bytes;
    std::vector<size_t> writeEnds; // where each write ends in bytes
    std::vector<std::string_view> reads; // the writes as they fit one read each
};

void StreamFuzz_Describe(const uint8_t* data, size_t size, StreamFuzz_Stream* stream) {
    std::string& w = stream->bytes;
    w.clear();
    stream->writeEnds.clear();
    stream->reads.clear();
    size_t at = 0;
    int steps = 0;
    auto take = [&](size_t n) {
        const uint8_t* p = data + at;
        at += n;
        return p;
    };
    while (at < size && w.size() < kStreamFuzzMaxTotal && steps++ < kStreamFuzzMaxSteps) {
        const uint8_t op = *take(1);
        switch (op % 4) {
        case 0: { // a framed packet of a chosen size (up to past the cap)
            if (size - at < 3) return;
            const uint8_t* s = take(3);
            const uint32_t length = (uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16) % kStreamFuzzLongest;
            StreamFuzz_U32(&w, kPacketMagic);
            StreamFuzz_U32(&w, kPacketHeaderSize);
            StreamFuzz_U32(&w, length);
            // A window of one long pattern, placed by the input: packets of
            // other sizes or places differ, so a lost or reordered one shows.
            w.append(StreamFuzz_Pattern().data() + s[0], length);
            break;
        }
        case 1: { // raw bytes from the input
            if (at >= size) return;
            // The count is taken first: the order of a call's arguments is unspecified.
            const uint8_t count = *take(1);
            const size_t n = std::min<size_t>(count, size - at);
            w.append(reinterpret_cast<const char*>(take(n)), n);
            break;
        }
        case 2: // the end of a write
            stream->writeEnds.push_back(w.size());
            break;
        default: { // three header words from the input, whatever they say
            if (size - at < 12) return;
            w.append(reinterpret_cast<const char*>(take(12)), 12);
            break;
        }
        }
    }
}

void StreamFuzz_CutReads(StreamFuzz_Stream* stream) {
    stream->writeEnds.push_back(stream->bytes.size());
    size_t from = 0;
    for (const size_t end : stream->writeEnds) {
        for (size_t at = from; at < end; at += kStreamFuzzMaxWrite)
            stream->reads.emplace_back(stream->bytes.data() + at, std::min(kStreamFuzzMaxWrite, end - at));
        from = std::max(from, end);
    }
}

// Payloads in order, end to end, with where each ends; kept from run to
// run like the stream.
struct StreamFuzz_Payloads {
    std::string bytes;
    std::vector<size_t> ends;
    void Clear() {
        bytes.clear();
        ends.clear();
    }
    void Add(const char* data, size_t size) {
        bytes.append(data, size);
        ends.push_back(bytes.size());
    }
    bool operator==(const StreamFuzz_Payloads& other) const { return ends == other.ends && bytes == other.bytes; }
};

// Each queued data event's payload, in order; the events are freed.
void StreamFuzz_TakePayloads(StreamFuzz_Payloads* payloads) {
    for (HTTP_REQ_CONTEXT* record = AsyncRequests_Head(); record; record = record->next) {
        const auto* event = static_cast<const ASYNC_EVENT_DATA*>(record->userData);
        const IBuffer* buffer = event ? Buffer_Get(event->bufferId) : nullptr;
        if (!buffer) __builtin_trap();
        payloads->Add(reinterpret_cast<const char*>(buffer->data), size_t(buffer->size));
    }
    AsyncRequests_FreeAll();
    DS_FreeAll();
    Buffer_FreeAll();
}

// The plain cutter over the same reads, stopping where the stream broke;
// each packet's payload as a data event holds it (the header taken off when
// it is a packet header, never more than the bytes that came).
void StreamFuzz_Expected(const std::vector<std::string_view>& reads, StreamFuzz_Payloads* payloads) {
    kxSocket model(kSocketTcp);
    for (const std::string_view r : reads) {
        const uint8_t* cursor = reinterpret_cast<const uint8_t*>(r.data());
        const uint8_t* end = cursor + r.size();
        bool broken = false;
        while (cursor < end) {
            const uint8_t* packet = nullptr;
            size_t size = 0;
            const PacketCut cut = model.NextPacket(&cursor, &end, &packet, &size);
            if (cut == PacketCut::Broken) broken = true;
            if (cut != PacketCut::Packet) break;
            const char* bytes = reinterpret_cast<const char*>(packet);
            if (size >= kPacketHeaderSize && Net_ReadU32(packet) == kPacketMagic &&
                Net_ReadU32(packet + 4) == kPacketHeaderSize)
                payloads->Add(bytes + kPacketHeaderSize,
                              std::min<size_t>(Net_ReadU32(packet + 8), size - kPacketHeaderSize));
            else
                payloads->Add(bytes, size);
        }
        if (broken) break;
    }
}

// Writes everything, draining the reader whenever the pair is full; false
// when that happened, the reads then no longer matching the writes.
bool StreamFuzz_Write(int fd, std::string_view bytes, kxSocket* reader, bool* broken) {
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

// The payloads of the events a real socket gave; not exact when a write
// did not fit the pair at once (nothing to compare then).
void StreamFuzz_Actual(const std::vector<std::string_view>& reads, bool* exact, StreamFuzz_Payloads* payloads) {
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
        for (const std::string_view r : reads) {
            if (!StreamFuzz_Write(fds[1], r, &socket, &broken)) *exact = false;
            while (!broken && (socket.Available() > 0 || socket.HasBacklog()))
                if (!socket.ProcessData(nullptr)) broken = true;
            if (broken) break;
        }
        // The socket closes its end as it goes.
    }
    close(fds[1]);
    StreamFuzz_TakePayloads(payloads);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dsfuzz::Init();
    NetworkMaxPacketSize = kStreamFuzzPacketCap;
    NetworkPassPackets = kStreamFuzzPassPackets;
    static StreamFuzz_Stream stream;
    StreamFuzz_Describe(data, size, &stream);
    StreamFuzz_CutReads(&stream);
    static StreamFuzz_Payloads expected, actual;
    expected.Clear();
    actual.Clear();
    StreamFuzz_Expected(stream.reads, &expected);
    bool exact = false;
    StreamFuzz_Actual(stream.reads, &exact, &actual);
    if (exact && actual != expected) __builtin_trap();
    Network_ResetLimits();
    return 0;
}
