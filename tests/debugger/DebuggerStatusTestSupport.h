#pragma once
// Requests and the status reply as a development environment writes and
// reads them, for the tests that drive a whole run through the debugger.

#include "debugger/DebugPacket.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace debugstatus {

using Bytes = std::vector<uint8_t>;

inline void Put(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

inline uint32_t At(const Bytes& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | b.at(at + size_t(i));
    return v;
}

// Magic, 44, the total size, the command and the payload.
inline Bytes Request(uint32_t command, std::initializer_list<uint32_t> words = {}, const Bytes& tail = {}) {
    Bytes b;
    Put(b, kDebugMagic);
    Put(b, kDebugRequestWord);
    Put(b, uint32_t(16 + 4 * words.size() + tail.size()));
    Put(b, command);
    for (uint32_t w : words) Put(b, w);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// Status flags: bit 0 asks for the profiler, bit 1 turns frame pacing off.
constexpr uint32_t kProfilerOn = 1;
constexpr uint32_t kPacingOff = 2;

struct Status {
    bool whole = false; // every field was there
    uint32_t paused = 0;
    uint32_t echo = 0;
    uint32_t frameRates = 0; // frames recorded since the last reply (new format)
    uint32_t used = 0;       // memory in use, the debugger's buffers left out
    uint64_t free = 0;       // free bytes of the memory pools
    std::string console;
    // The queued debug messages (new format): type and text.
    std::vector<std::pair<uint16_t, std::string>> messages;
    int32_t profiledFrames = 0;
    uint32_t nodes = 0;
    // The call tree's nodes in table order: key (id + kind x 100000),
    // calls, time, first child, next sibling.
    struct Node {
        uint32_t key, calls, time;
        int32_t firstChild, nextSibling;
    };
    std::vector<Node> nodeRecords;
    bool samples = false;
};

// The status payload where the reader stands (alone or inside a batch);
// false when it ends early.
inline bool ReadStatusPayload(DebugReader& r, bool newFormat, Status& s) {
    s.paused = r.U32();
    s.echo = r.U32();
    if (newFormat) {
        s.frameRates = r.U32();
        r.Bytes(size_t(s.frameRates) * 4);
    }
    r.S32(); // fps, or the average rate
    s.used = r.U32();
    s.free = r.U64();
    if (newFormat) {
        const uint16_t messages = r.U16();
        for (uint16_t m = 0; m < messages && !r.Failed(); ++m) {
            const uint16_t type = r.U16();
            const uint32_t n = r.U32();
            const uint8_t* text = r.Bytes(n);
            if (text && n) s.messages.emplace_back(type, std::string(reinterpret_cast<const char*>(text), n - 1));
        }
    }
    const uint32_t length = r.U32();
    const uint8_t* text = r.Bytes(length);
    if (text && length) s.console.assign(reinterpret_cast<const char*>(text), length - 1);
    s.profiledFrames = r.S32();
    if (s.profiledFrames != 0) {
        r.Bytes(12); // frame, step and between-frame milliseconds
        s.nodes = r.U32();
        for (uint32_t n = 0; s.nodes > 1 && n < s.nodes && !r.Failed(); ++n) {
            Status::Node node{};
            node.key = r.U32();
            node.calls = r.U32();
            node.time = r.U32();
            node.firstChild = r.S32();
            node.nextSibling = r.S32();
            s.nodeRecords.push_back(node);
        }
        s.samples = r.U32() == 1;
    }
    return !r.Failed();
}

// A whole reply (magic, size, command 1, payload).
inline Status ParseStatus(const Bytes& reply, bool newFormat) {
    Status s;
    DebugReader r(reply.data(), reply.size());
    if (r.U32() != kDebugMagic || r.U32() != reply.size() || r.U32() != 1) return s;
    const bool read = ReadStatusPayload(r, newFormat, s);
    // Only the samples run to the end without a count.
    s.whole = read && (s.samples || r.Position() == reply.size());
    return s;
}

} // namespace debugstatus
