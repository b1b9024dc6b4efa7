// WebSocket carriage of sockets of kind 6: the upgrade on both sides, then
// frames for every message (see docs/wire-formats.md).
#include "net/sockets/WebSocketFrame.h"

#include "core/base/Base64.h"
#include "core/base/Console.h"
#include "core/base/Sha1.h"
#include "core/memory/MemoryManager.h"
#include "net/sockets/NetHandshake.h"
#include "net/sockets/NetServer.h"
#include "net/sockets/NetSocket.h"
#include "net/sockets/Network.h"
#include "platform/SecureRandom.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The fixed GUID from RFC 6455 that WebSocket_AcceptKey hashes after the key. Both ends must use
// the same characters, or the accept values never match.
constexpr char kWsGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr char kReplyStart[] = "HTTP/1.1 101";
// The joined-message block kept between messages, at most.
constexpr size_t kWsKeptMessageBlock = 256 << 10;

// Text assembled for one send; its storage is freed once sent.
struct TextBuffer {
    char* data = nullptr;
    int32_t capacity = 0;
    // Characters held, without the terminator; capacity counts bytes of storage, terminator
    // included.
    int32_t length = 0;

    static TextBuffer* Append(TextBuffer* buffer, const char* text);
    static char* Reserve(TextBuffer* buffer, int32_t n);
    static void Free(TextBuffer* buffer);
    const char* Text() const { return data ? data : ""; }
};

// Makes room for n more bytes and returns where they go, which is the end of the text. One byte
// beyond n is kept spare. From empty, n = 17 allocates 25 bytes; with 16 characters held, n = 7
// still fits, because 25 - 16 - 1 = 8. Growth is by half, or by half over the needed size when
// that is larger.
char* TextBuffer::Reserve(TextBuffer* buffer, int32_t n) {
    if (buffer->capacity - buffer->length - 1 < n) {
        int32_t grown = buffer->capacity == 0 ? n * 3 / 2 : buffer->capacity * 3 / 2;
        if (grown < n + buffer->length) grown = (n + buffer->length) * 3 / 2;
        auto* storage = static_cast<char*>(MemoryManager::Alloc(size_t(grown), __FILE__, __LINE__, true));
        // The old block is released only after its bytes are copied, so a pointer obtained from an
        // earlier Reserve is dead once the buffer grows.
        if (buffer->data) std::memcpy(storage, buffer->data, size_t(buffer->capacity));
        MemoryManager::Free(buffer->data);
        buffer->data = storage;
        buffer->capacity = grown;
    }
    return buffer->data + buffer->length;
}

// Copies the terminator but leaves it out of length, so the next Append overwrites it and the text
// stays one C string. A null text changes nothing. The text must not point into this buffer,
// because Reserve may free the storage before the copy.
TextBuffer* TextBuffer::Append(TextBuffer* buffer, const char* text) {
    if (!text) return buffer;
    const auto length = int32_t(std::strlen(text));
    char* at = Reserve(buffer, length + 1);
    std::memcpy(at, text, size_t(length) + 1);
    buffer->length += length;
    return buffer;
}

// Resets the fields as well as releasing the storage, so a second Free does nothing and the buffer
// can be filled again.
void TextBuffer::Free(TextBuffer* buffer) {
    if (!buffer->data) return;
    MemoryManager::Free(buffer->data);
    buffer->data = nullptr;
    buffer->capacity = 0;
    buffer->length = 0;
}

// Frees the buffer however the scope ends.
struct TextBufferScope {
    TextBuffer buffer;
    ~TextBufferScope() { TextBuffer::Free(&buffer); }
};

// The largest frame or message accepted: a packet at the cap with its header.
uint64_t WebSocket_MaxMessage() {
    // A negative cap is raised to zero before the cast; as an unsigned number it would otherwise
    // become an enormous limit.
    return uint64_t(std::max<int64_t>(NetworkMaxPacketSize, 0)) + kPacketHeaderSize;
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Header names and the upgrade's tokens are ASCII and case-insensitive.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

bool StartsIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool ContainsIgnoringCase(std::string_view text, std::string_view word) {
    // The bound is written as a sum so that a text shorter than the word ends the loop at once
    // instead of wrapping below zero. In "keep-alive, Upgrade" the word is found at 12.
    for (size_t at = 0; at + word.size() <= text.size(); ++at)
        if (SameIgnoringCase(text.substr(at, word.size()), word)) return true;
    return false;
}

} // namespace

// Parses a head only when all of it is present; the payload need not be. On false, the length,
// mask key and head size have not been set, so the caller must not use them.
bool WebSocket_ReadHead(const uint8_t* bytes, size_t count, WebSocketFrameHead* head) {
    if (count < 2) return false;
    head->first = bytes[0];
    head->opcode = bytes[0] & 0x0F;
    head->final = (bytes[0] & 0x80) != 0;
    head->masked = (bytes[1] & 0x80) != 0;
    const unsigned short7 = bytes[1] & 0x7F;
    // The low seven bits hold the length itself up to 125, while 126 and 127 announce a length
    // field of 2 or 8 bytes. A second byte of 0xFE is masked with code 126, so the head takes 2 +
    // 2 + 4 = 8 bytes.
    size_t size = 2 + (short7 == 126 ? 2 : short7 == 127 ? 8 : 0);
    if (count < size + (head->masked ? 4 : 0)) return false;
    if (short7 == 126) {
        // Extended lengths are big-endian: 0x01 0x2C gives 300.
        head->length = uint64_t(bytes[2]) << 8 | bytes[3];
    } else if (short7 == 127) {
        head->length = 0;
        for (int i = 0; i < 8; ++i)
            head->length = head->length << 8 | bytes[2 + i];
    } else {
        head->length = short7;
    }
    head->maskKey = 0;
    if (head->masked) {
        head->maskKey = Net_ReadU32(bytes + size);
        size += 4;
    }
    head->headSize = size;
    return true;
}

// Tells how many bytes to read next without running past the frame at hand. It works in stages: an
// empty buffer needs 2; an unmasked head with length code 126 then needs 2 more; once those say
// 300, the answer is 300. A frame wholly present gives 0.
uint64_t WebSocket_BytesMissing(const uint8_t* bytes, size_t count) {
    if (count < 2) return 2 - count;
    WebSocketFrameHead head;
    if (!WebSocket_ReadHead(bytes, count, &head)) {
        const unsigned short7 = bytes[1] & 0x7F;
        // The head's size is worked out again because a failed WebSocket_ReadHead does not report
        // it. That failure means count is below this size, so the subtraction cannot wrap.
        const size_t size = 2 + (short7 == 126 ? 2 : short7 == 127 ? 8 : 0) + ((bytes[1] & 0x80) ? 4 : 0);
        return size - count;
    }
    const uint64_t available = count - head.headSize;
    return head.length > available ? head.length - available : 0;
}

// Writes a head with the final bit set, so each message sent this way is a single frame. The
// length takes its shortest form: 300 bytes unmasked with opcode 2 become 82 7E 01 2C, size 4. The
// caller provides room for the longest head, 10 bytes plus 4 of mask.
size_t WebSocket_WriteHead(uint8_t* out, int opcode, uint64_t length, bool masked, uint32_t maskKey) {
    out[0] = uint8_t(0x80 | (opcode & 0x0F));
    const uint8_t maskBit = masked ? 0x80 : 0;
    size_t size = 2;
    if (length <= 125) {
        out[1] = uint8_t(maskBit | length);
    } else if (length <= 65535) {
        out[1] = uint8_t(maskBit | 126);
        out[2] = uint8_t(length >> 8);
        out[3] = uint8_t(length);
        size = 4;
    } else {
        out[1] = uint8_t(maskBit | 127);
        for (int i = 0; i < 8; ++i)
            out[2 + i] = uint8_t(length >> (56 - 8 * i));
        size = 10;
    }
    if (masked) {
        Net_WriteU32(out + size, maskKey);
        size += 4;
    }
    return size;
}

// XORs the payload with the repeating key; the same call masks and unmasks. The phase is how far
// into the payload these bytes start, so a payload can be handled in pieces. The key's lowest byte
// applies to the first byte, and the eight-byte step agrees with the tail loop on a little-endian
// machine.
void WebSocket_Mask(uint8_t* bytes, size_t count, uint32_t maskKey, size_t phase) {
    // The key turned to the phase, then eight bytes at a time.
    const unsigned shift = unsigned(phase % 4) * 8;
    // With key 0x44332211 and phase 1 this gives 0x11443322, so the first byte meets 0x22. Shift 0
    // is handled apart because shifting a 32-bit value by 32 is undefined.
    const uint32_t turned = shift == 0 ? maskKey : (maskKey >> shift | maskKey << (32 - shift));
    const uint64_t wide = uint64_t(turned) | uint64_t(turned) << 32;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        word ^= wide;
        std::memcpy(bytes + i, &word, 8);
    }
    // The index is a multiple of eight here, so i % 4 carries on in step with the turned key.
    for (; i < count; ++i)
        bytes[i] ^= uint8_t(turned >> (8 * (i % 4)));
}

// Builds a whole frame in one block. The head's size depends on the length, so the vector is first
// sized for the longest head, the body is placed straight after the real one, and the surplus is
// cut off. Header and payload must not lie inside the output vector, which is resized and
// overwritten.
void WebSocket_EncodeFrame(std::vector<uint8_t>* out, int opcode, bool masked, uint32_t maskKey,
                           const uint8_t* header, size_t headerSize, const uint8_t* payload, size_t size) {
    const uint64_t length = uint64_t(headerSize) + size;
    out->resize(kWsMaxHeadSize + headerSize + size);
    const size_t headSize = WebSocket_WriteHead(out->data(), opcode, length, masked, maskKey);
    uint8_t* body = out->data() + headSize;
    if (headerSize > 0) std::memcpy(body, header, headerSize);
    if (size > 0) std::memcpy(body + headerSize, payload, size);
    // The packet header is part of the frame's payload, so one mask run covers both without
    // restarting the key.
    if (masked) WebSocket_Mask(body, size_t(length), maskKey);
    out->resize(headSize + size_t(length));
}

// Checks a complete text, not a piece of one: a character cut off at the end counts as invalid.
// Empty text is valid.
bool WebSocket_ValidUtf8(const uint8_t* bytes, size_t count) {
    size_t i = 0;
    while (i < count) {
        // Plain ASCII eight bytes at a time.
        if (count - i >= 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            // A set top bit in any of the eight bytes sends the loop to the single-character path
            // below, after which it tries eight at a time again.
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The bytes that follow the lead, and the range of the first of them
        // (which rules out overlong forms, surrogates and past U+10FFFF).
        size_t more = 0;
        // For example, E0 80 80 fails because 0x80 is below 0xA0, and ED A0 80, which would be the
        // surrogate U+D800, fails because 0xA0 is above 0x9F.
        uint8_t low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // The count is tested first, which keeps the reads of the following bytes inside the
        // buffer.
        if (count - i - 1 < more || bytes[i + 1] < low || bytes[i + 1] > high) return false;
        for (size_t k = 2; k <= more; ++k)
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
        i += more + 1;
    }
    return true;
}

// Accepts 1000 to 1003, 1007 to 1014 and 3000 to 4999. Everything else fails, including 0 and the
// range 1015 to 2999.
bool WebSocket_CloseStatusValid(int status) {
    // 1004 is reserved; 1005, 1006 and 1015 name what no frame carried.
    if (status >= 1000 && status <= 1014) return status < 1004 || status > 1006;
    return status >= 3000 && status <= 4999;
}

// Used from both ends: the server answers a client's key with it, and the client works out
// beforehand what answer to expect. The key is hashed as the text that was sent, not decoded
// first. The 20-byte digest becomes 28 Base64 characters.
void WebSocket_AcceptKey(std::string_view key, char out[kWsAcceptSize]) {
    Sha1Context context;
    Sha1_Init(&context);
    Sha1_Update(&context, key.data(), key.size());
    // The terminator is left out; hashing it would change the digest.
    Sha1_Update(&context, kWsGuid, sizeof kWsGuid - 1);
    Sha1_Final(&context);
    uint8_t digest[20];
    Sha1_GetDigestBytes(&context, digest);
    Base64_Encode(digest, sizeof digest, out);
}

// Cuts one line and moves the cursor past its ending, which may be CR LF or either character
// alone. It returns false only at the end of the bytes; a blank line or one without a colon
// returns true with hasColon false. Name and value are views into the caller's bytes and live no
// longer than those.
bool WebSocket_NextHeaderLine(const char** at, const char* end, WebSocketHeaderLine* line) {
    const char* start = *at;
    if (start >= end) return false;
    const char* stop = start;
    while (stop < end && *stop != '\r' && *stop != '\n')
        ++stop;
    const std::string_view text(start, size_t(stop - start));
    if (stop < end && *stop == '\r') ++stop;
    if (stop < end && *stop == '\n') ++stop;
    *at = stop;
    // The split is at the first colon, so "Host: example:80" keeps "example:80" as its value.
    const size_t colon = text.find(':');
    line->hasColon = colon != std::string_view::npos;
    if (!line->hasColon) {
        line->name = {};
        line->value = {};
        return true;
    }
    line->name = text.substr(0, colon);
    // The spaces and tabs around a value are not part of it.
    std::string_view value = text.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    line->value = value;
    return true;
}

// Returns the offset just past the blank line, or 0 when there is none; a real match is at least
// 4. Callers pass everything gathered so far, so a blank line split between two reads is still
// found.
size_t WebSocket_HeadEnd(const uint8_t* bytes, size_t count) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), count);
    const size_t at = text.find("\r\n\r\n");
    return at == std::string_view::npos ? 0 : at + 4;
}

// While the upgrade is under way the bytes are HTTP text, and NextWebSocketMessage must not parse
// them as frames. The server waits in kClientAwaitingUpgrade; the client sets m_wsRawRead around
// its reads of the reply.
bool kxSocket::DecodesFrames() const {
    return kind == kSocketWebSocket && state != kClientAwaitingUpgrade && !m_wsRawRead;
}

// Counts the bytes already taken off the socket and kept for an unfinished frame, which Available
// alone would miss. A negative Available counts as none.
int kxSocket::BytesWaiting() const {
    const int waiting = std::max(Available(), 0);
    return int(std::min<size_t>(size_t(waiting) + pendingFrame.size(), INT32_MAX));
}

// Sends one binary frame. With a packet header, the header travels inside the frame as the first
// bytes of its payload; the greeting from ProcessWebSocketUpgrade goes without one. The dump is
// taken before any masking.
long kxSocket::WriteWebSocketFrame(const void* bytes, int length, bool withPacketHeader) {
    if (length < 0) return -1;
    Net_DumpWrite(bytes, length);
    uint8_t header[kPacketHeaderSize];
    Net_WritePacketHeader(header, uint32_t(length));
    return WriteWebSocketFrameOf(kWsBinary, withPacketHeader ? header : nullptr,
                                 withPacketHeader ? kPacketHeaderSize : 0, bytes, size_t(length));
}

long kxSocket::WriteWebSocketFrameOf(int opcode, const uint8_t* header, size_t headerSize, const void* payload,
                                     size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(payload);
    // The side decides the masking: a socket owned by a server sends unmasked and, in
    // NextWebSocketMessage, insists on masked frames, while a client does the reverse.
    if (owningServer) {
        // A server's frames go unmasked: head and payload leave as they are.
        uint8_t head[kWsMaxHeadSize + kPacketHeaderSize];
        const size_t headSize = WebSocket_WriteHead(head, opcode, uint64_t(headerSize) + size, false, 0);
        if (headerSize > 0) std::memcpy(head + headSize, header, headerSize);
        return WriteParts(head, headSize + headerSize, bytes, size);
    }
    uint32_t key = 0;
    // A guessable mask is what masking is there to prevent: no frame without one.
    if (!platform::SecureRandom(&key, sizeof key)) {
        g_DebugConsole->Output("Socket(%d): frame not sent, no mask from the system's random source.\n", id);
        return -1;
    }
    // Masking changes bytes and the payload belongs to the caller, so the client masks a copy.
    // sendScratch is reused from frame to frame.
    WebSocket_EncodeFrame(&sendScratch, opcode, true, key, header, headerSize, bytes, size);
    return WriteParts(sendScratch.data(), sendScratch.size(), nullptr, 0);
}

// Sends the client's half of the upgrade. The expected answer is stored in m_wsAccept before
// anything is sent, and ReadUpgradeReply later compares the server's answer with it. Without
// random bytes the handle is closed and nothing goes out.
bool kxSocket::SendUpgradeRequest(const char* host, int toPort) {
    uint8_t nonce[16];
    if (!platform::SecureRandom(nonce, sizeof nonce)) {
        g_DebugConsole->Output("Socket(%d): WebSocket connection refused, no key from the system's random source.\n",
                               id);
        CloseHandle();
        return false;
    }
    // 16 bytes make 24 Base64 characters, plus the terminator.
    char key[25];
    Base64_Encode(nonce, sizeof nonce, key);
    WebSocket_AcceptKey(key, m_wsAccept);
    char portText[16];
    std::snprintf(portText, sizeof portText, "%d", toPort);
    TextBufferScope text;
    TextBuffer* b = &text.buffer;
    TextBuffer::Append(b, "GET / HTTP/1.1\r\n");
    TextBuffer::Append(b, "Host: ");
    TextBuffer::Append(b, host);
    TextBuffer::Append(b, ":");
    TextBuffer::Append(b, portText);
    TextBuffer::Append(b, "\r\n");
    TextBuffer::Append(b, "Upgrade: websocket\r\n");
    TextBuffer::Append(b, "Connection: Upgrade\r\n");
    TextBuffer::Append(b, "Sec-WebSocket-Key: ");
    TextBuffer::Append(b, key);
    TextBuffer::Append(b, "\r\n");
    TextBuffer::Append(b, "Sec-WebSocket-Version: 13\r\n\r\n");
    return Write(b->Text(), b->length) == b->length;
}

int kxSocket::UpgradeBytesWaiting() const {
    const int waiting = std::max(Available(), 0);
    return int(std::min<size_t>(size_t(waiting) + m_wsHead.size(), INT32_MAX));
}

// Returns 0 when the connection was refused and closed, 1 when upgraded, 2 when the greeting
// behind the reply was handled too, and kUpgradeReplyPending when a call with no time to wait
// needs more bytes. In that last case m_wsHead keeps what has arrived, and the next call continues
// from there.
int kxSocket::ReadUpgradeReply(int timeoutMs, bool wantFramed) {
    const size_t startSize = sizeof kReplyStart - 1;
    // why: null when the reply is no upgrade at all.
    auto refuse = [&](const char* why) {
        if (why)
            g_DebugConsole->Output("Socket(%d): WebSocket upgrade reply %s.\n", id, why);
        else
            g_DebugConsole->Output("Socket(%d): WebSocket upgrade was not accepted.\n", id);
        m_wsHead.clear();
        CloseHandle();
        return 0;
    };
    // The head may come in any number of reads: it is read until its blank
    // line, within kWsMaxHead bytes and the time given (a stepwise caller
    // comes back with the bytes kept).
    const int64_t start = Net_Now();
    size_t headEnd = 0;
    for (;;) {
        // Raised for the read alone. Were it still set further down, DecodesFrames() would be
        // false and the frames behind the reply would be handed out as raw bytes.
        m_wsRawRead = true;
        const int got = ReadAvailable(kSocketReceiveBuffer);
        m_wsRawRead = false;
        if (got > 0) m_wsHead.insert(m_wsHead.end(), receive.data(), receive.data() + got);
        // Only as much of the expected start as has arrived is compared, so five bytes "HTTP/"
        // pass and wait for more, while a wrong byte is refused without waiting for the full head.
        const size_t have = m_wsHead.size();
        if (have > 0 && std::memcmp(m_wsHead.data(), kReplyStart, std::min(have, startSize)) != 0)
            return refuse(nullptr);
        headEnd = WebSocket_HeadEnd(m_wsHead.data(), have);
        // Past the bound however it came, also whole in one read.
        if (headEnd > kWsMaxHead || (headEnd == 0 && have > kWsMaxHead)) return refuse("is too long");
        if (headEnd > 0) break;
        if (timeoutMs <= 0) return kUpgradeReplyPending;
        // A peer that trickles bytes is held to the time as one that is silent.
        const bool late = Net_Now() - start > int64_t(timeoutMs) * 1000;
        if (late || (got <= 0 && !WaitToRead(start, timeoutMs)))
            return refuse(have < startSize ? nullptr : "is incomplete");
    }
    // The reply's bytes, this call's to cut: nothing is kept past it.
    std::vector<uint8_t> reply;
    // The cursors below point into this local block, so unread frame bytes must be copied out by
    // KeepPendingFrame before the method returns.
    reply.swap(m_wsHead);
    uint8_t* bytes = reply.data();
    const size_t got = reply.size();
    // The reply must answer our key.
    bool accepted = false;
    const char* at = reinterpret_cast<const char*>(bytes);
    const char* end = at + headEnd;
    WebSocketHeaderLine line;
    // Header names match in any case, but the value must match exactly, since Base64 is
    // case-sensitive. If the header is repeated, the last one decides.
    while (WebSocket_NextHeaderLine(&at, end, &line))
        if (line.hasColon && SameIgnoringCase(line.name, "Sec-WebSocket-Accept"))
            accepted = line.value == m_wsAccept;
    if (!accepted) return refuse("does not answer our key");
    // Frames that came with the reply.
    const uint8_t* cursor = bytes + headEnd;
    const uint8_t* rest = bytes + got;
    int result = 1;
    for (;;) {
        const uint8_t* message = nullptr;
        size_t size = 0;
        const PacketCut cut = NextWebSocketMessage(&cursor, &rest, &message, &size);
        if (cut == PacketCut::Frame) continue;
        if (cut == PacketCut::Broken || cut == PacketCut::Closed) {
            CloseHandle();
            return 0;
        }
        // On Incomplete the unfinished frame has already been kept and the cursor stands at the
        // end, so the KeepPendingFrame call after the loop adds nothing twice.
        if (cut != PacketCut::Packet) break;
        if (!wantFramed) {
            PostData(size, message);
            continue;
        }
        // With wantFramed the first message is the greeting. The loop stops after it, and the
        // messages behind it are kept for the normal reading path.
        if (!ProcessQVSHandshakeData1(this, 0, message, int(std::min<size_t>(size, INT32_MAX)))) {
            CloseHandle();
            return 0;
        }
        greetingAnswered = true;
        result = 2;
        break;
    }
    if (cursor < rest) KeepPendingFrame(cursor, rest);
    return result;
}

// Puts unread bytes at the end of pendingFrame, in arrival order. When they are exactly the whole
// merged block and nothing else is kept, the vectors trade storage instead of copying, which
// spares a large frame a full copy at every read. The swap needs pendingFrame empty, or older
// bytes would be lost from it.
void kxSocket::KeepPendingFrame(const uint8_t* from, const uint8_t* end) {
    if (from == m_merged.data() && end == m_merged.data() + m_merged.size() && pendingFrame.empty()) {
        pendingFrame.swap(m_merged);
        return;
    }
    pendingFrame.insert(pendingFrame.end(), from, end);
}

// Takes one step through the bytes. Packet yields a message; Frame means a control frame or
// message piece was consumed, so call again; Incomplete means the remainder was moved to
// pendingFrame and more must be read; Closed and Broken end the connection. A message points into
// the read buffer or m_wsMessage, so it must be used before the next call.
PacketCut kxSocket::NextWebSocketMessage(const uint8_t** cursor, const uint8_t** end, const uint8_t** message,
                                         size_t* size) {
    // The previous call handed out a pointer into m_wsMessage, so its reset had to wait until now.
    if (m_wsDelivered) {
        m_wsAssembled = 0;
        m_wsDelivered = false;
        // A large message's block is not kept for the connection's life.
        if (m_wsMessage.size() > kWsKeptMessageBlock) std::vector<uint8_t>().swap(m_wsMessage);
    }
    // Kept bytes come before new ones. Cursor and end are passed by address because they may
    // afterwards point to the merged block instead of the caller's buffer.
    if (!pendingFrame.empty()) MergeKept(&pendingFrame, cursor, end);
    if (!DecodesFrames()) {
        const uint8_t* at = *cursor;
        const size_t available = size_t(*end - at);
        if (available == 0) return PacketCut::Incomplete;
        size_t length = available;
        // A request's head ends the message; frames may follow it. A head
        // may come in any number of reads: one that starts as a request
        // waits for its blank line (the server bounds what an unproven
        // client may send, and for how long). Past kWsMaxHead it is refused
        // however it came, in one read or in several.
        if (kind == kSocketWebSocket && state == kClientAwaitingUpgrade) {
            const size_t headEnd = WebSocket_HeadEnd(at, available);
            if (headEnd > kWsMaxHead || (headEnd == 0 && available > kWsMaxHead)) {
                g_DebugConsole->Output("Socket(%d): WS handshake failed (request head past %zu bytes).\n", id,
                                       kWsMaxHead);
                *cursor = *end;
                return PacketCut::Closed;
            }
            // Bytes after the head stay for the next call. While the head is unfinished, even a
            // lone "G" matches and waits; bytes that cannot begin "GET" are delivered at once, so
            // that ProcessWebSocketUpgrade can refuse them.
            if (headEnd > 0) {
                length = headEnd;
            } else if (std::memcmp(at, "GET", std::min<size_t>(available, 3)) == 0) {
                KeepPendingFrame(at, *end);
                *cursor = *end;
                return PacketCut::Incomplete;
            }
        }
        *message = at;
        *size = length;
        *cursor = at + length;
        return PacketCut::Packet;
    }
    // The latest ping is answered once the bytes at hand are used up (or
    // wait for more), not frame by frame: a run of pings costs one send.
    auto done = [&](PacketCut cut) {
        if (cut == PacketCut::Incomplete || *cursor == *end) SendDuePong();
        return cut;
    };
    for (;;) {
        const uint8_t* at = *cursor;
        const size_t available = size_t(*end - at);
        WebSocketFrameHead head;
        if (available == 0) return done(PacketCut::Incomplete);
        if (!WebSocket_ReadHead(at, available, &head)) {
            KeepPendingFrame(at, *end);
            *cursor = *end;
            return done(PacketCut::Incomplete);
        }
        // What follows a broken head cannot be trusted to be a frame: the
        // connection ends at the first one.
        const bool known = head.opcode <= kWsBinary || head.opcode == kWsClose || head.opcode == kWsPing ||
                           head.opcode == kWsPong;
        if (!known) {
            g_DebugConsole->Output("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", id,
                                   head.opcode, unsigned(head.first), int(std::min<uint64_t>(head.length, INT32_MAX)));
            *cursor = *end;
            return FailWebSocket(kWsStatusProtocolError, nullptr);
        }
        // These rules need only the head, so a bad frame is refused before its payload arrives.
        // Control frames are not bound by the m_wsJoining rules and may come between the pieces of
        // a message.
        const char* broken = nullptr;
        if (head.first & kWsReservedBits)
            broken = "reserved bits set";
        else if (head.opcode >= kWsClose && (!head.final || head.length > kWsMaxControlPayload))
            broken = "control frame fragmented or over 125 bytes";
        else if (owningServer && !head.masked)
            broken = "unmasked frame from a client";
        else if (!owningServer && head.masked)
            broken = "masked frame from a server";
        else if (head.opcode == kWsContinuation && !m_wsJoining)
            broken = "continuation frame with no message started";
        else if ((head.opcode == kWsText || head.opcode == kWsBinary) && m_wsJoining)
            broken = "new message inside a fragmented one";
        if (broken) {
            *cursor = *end;
            return FailWebSocket(kWsStatusProtocolError, broken);
        }
        // Tested before any waiting, so pendingFrame is not filled towards a length that would be
        // refused anyway. This ending sends no close frame.
        if (head.length > WebSocket_MaxMessage()) {
            g_DebugConsole->Output("Socket(%d): WebSocket frame of %llu bytes is too large, closing.\n", id,
                                   static_cast<unsigned long long>(head.length));
            return PacketCut::Broken;
        }
        if (available - head.headSize < head.length) {
            KeepPendingFrame(at, *end);
            *cursor = *end;
            return done(PacketCut::Incomplete);
        }
        // Our own bytes (a read buffer or a merged block): unmasked in place.
        auto* payload = const_cast<uint8_t*>(at + head.headSize);
        const size_t length = size_t(head.length);
        // Done only once the whole frame is here and the cursor is about to pass it. An unfinished
        // frame is kept still masked and parsed again from its head; unmasking it early would mean
        // a second XOR that scrambles it.
        if (head.masked) WebSocket_Mask(payload, length, head.maskKey);
        *cursor = payload + length;
        switch (head.opcode) {
        case kWsClose: {
            // The status is big-endian: 03 E8 is 1000.
            const int status = length < 2 ? 0 : int(payload[0]) << 8 | payload[1];
            if (length < 2) {
                g_DebugConsole->Output("Socket(%d): Connection closed, no error.\n", id);
            } else {
                g_DebugConsole->Output("Socket(%d): Connection closed, error code %d.\n", id, status);
            }
            *cursor = *end;
            // The close is answered with its status; one that may not stand
            // on the wire, or a reason that is not text, is an error of ours
            // to name instead.
            if (length == 1 || (length >= 2 && !WebSocket_CloseStatusValid(status)))
                return FailWebSocket(kWsStatusProtocolError, nullptr);
            if (length > 2 && !WebSocket_ValidUtf8(payload + 2, length - 2))
                return FailWebSocket(kWsStatusInvalidText, nullptr);
            // A pong still owed is dropped, since nothing may follow the close frame. The answer
            // repeats at most the two status bytes, and is empty if the peer gave none.
            m_wsPongDue = false;
            WriteWebSocketFrameOf(kWsClose, nullptr, 0, payload, std::min<size_t>(length, 2));
            return PacketCut::Closed;
        }
        // The payload is copied because the pong may go out only after later frames have been
        // taken. The control-frame check above has limited it to 125 bytes, so its size fits in a
        // byte.
        case kWsPing:
            // Only the latest ping needs its pong.
            std::memcpy(m_wsPong, payload, length);
            m_wsPongSize = uint8_t(length);
            m_wsPongDue = true;
            return done(PacketCut::Frame);
        case kWsPong:
            return done(PacketCut::Frame);
        default:
            break;
        }
        // An unfragmented message is delivered where it lies, without passing through m_wsMessage.
        if (head.final && head.opcode != kWsContinuation) {
            if (head.opcode == kWsText && !WebSocket_ValidUtf8(payload, length)) {
                *cursor = *end;
                return FailWebSocket(kWsStatusInvalidText, "text that is not UTF-8");
            }
            m_wsAssembled = 0;
            *message = payload;
            *size = length;
            return done(PacketCut::Packet);
        }
        if (head.opcode != kWsContinuation) {
            m_wsAssembled = 0;
            // Continuation frames do not repeat the type, so it is remembered from the first piece
            // for the check at the end.
            m_wsText = head.opcode == kWsText;
            m_wsJoining = true;
        }
        if (m_wsAssembled + length > WebSocket_MaxMessage()) {
            g_DebugConsole->Output("Socket(%d): WebSocket message of over %llu bytes is too large, closing.\n", id,
                                   static_cast<unsigned long long>(m_wsAssembled + length));
            m_wsAssembled = 0;
            m_wsJoining = false;
            return PacketCut::Broken;
        }
        // The block grows but does not shrink between small messages, so m_wsAssembled and not the
        // vector's size is the message length. After a message of 150 bytes, one of 20 leaves the
        // size at 150.
        if (m_wsMessage.size() < m_wsAssembled + length) m_wsMessage.resize(m_wsAssembled + length);
        if (length > 0) std::memcpy(m_wsMessage.data() + m_wsAssembled, payload, length);
        m_wsAssembled += length;
        // Each piece counts, so a flood of empty pieces is bounded too.
        if (!head.final) return done(PacketCut::Frame);
        m_wsJoining = false;
        // Text is checked after joining because a character may be split between two pieces, and
        // each piece alone would then fail.
        if (m_wsText && !WebSocket_ValidUtf8(m_wsMessage.data(), m_wsAssembled)) {
            m_wsAssembled = 0;
            *cursor = *end;
            return FailWebSocket(kWsStatusInvalidText, "text that is not UTF-8");
        }
        *message = m_wsMessage.data();
        *size = m_wsAssembled;
        m_wsDelivered = true;
        return done(PacketCut::Packet);
    }
}

void kxSocket::SendDuePong() {
    if (!m_wsPongDue) return;
    m_wsPongDue = false;
    WriteWebSocketFrameOf(kWsPong, nullptr, 0, m_wsPong, m_wsPongSize);
}

// Sends a close frame with the status in big-endian order, 1002 as 03 EA, and returns Closed so
// that the caller ends the connection. A null reason logs nothing here.
PacketCut kxSocket::FailWebSocket(int status, const char* reason) {
    if (reason)
        g_DebugConsole->Output("Socket(%d): WebSocket protocol error (%s), closing with status %d.\n", id, reason,
                               status);
    m_wsPongDue = false;
    m_wsJoining = false;
    const uint8_t body[2] = {uint8_t(status >> 8), uint8_t(status)};
    WriteWebSocketFrameOf(kWsClose, nullptr, 0, body, sizeof body);
    return PacketCut::Closed;
}

// Waits for one message and returns its size, or 0 on a close, a broken frame or the end of the
// time. The data stays in the socket's own buffers, so the caller must use it before reading
// again.
int kxSocket::SyncReadMessage(int timeoutMs, const uint8_t** data) {
    const int64_t start = Net_Now();
    size_t total = 0;
    for (;;) {
        const uint8_t* cursor = nullptr;
        const uint8_t* end = nullptr;
        const uint8_t* message = nullptr;
        size_t size = 0;
        // Cursor and end start null: the bytes to parse come from pendingFrame, which the reads
        // below fill.
        PacketCut cut = NextWebSocketMessage(&cursor, &end, &message, &size);
        // Control frames and pieces taken, up to the next message.
        while (cut == PacketCut::Frame && cursor < end)
            cut = NextWebSocketMessage(&cursor, &end, &message, &size);
        if (cut == PacketCut::Packet) {
            if (cursor < end) KeepPendingFrame(cursor, end);
            *data = message;
            return int(std::min<size_t>(size, INT32_MAX));
        }
        if (cut != PacketCut::Incomplete && cut != PacketCut::Frame) return 0;
        // Only the bytes of the frame at hand: what follows it is the
        // connection's, read later.
        const uint64_t missing = WebSocket_BytesMissing(pendingFrame.data(), pendingFrame.size());
        const int got = ReadAvailable(int(std::min<uint64_t>(std::max<uint64_t>(missing, 1), kSocketReceiveBuffer)));
        if (got > 0) {
            pendingFrame.insert(pendingFrame.end(), receive.data(), receive.data() + got);
            total += size_t(got);
            // A peer that never stops sending (pings, say) does not hold
            // the caller past its time.
            if (total > size_t(kSocketReceiveBuffer) && Net_Now() - start > int64_t(timeoutMs) * 1000) return 0;
            continue;
        }
        if (!WaitToRead(start, timeoutMs)) return 0;
    }
}

// Answers a client's upgrade request. A header with a wrong value fails at once; a missing one is
// found after the loop. On failure no reply is written and the state is unchanged. On success the
// reply goes out before the state moves on, because the client expects HTTP text ahead of the
// first frame.
bool kxServer::ProcessWebSocketUpgrade(kxSocket* socket, const uint8_t* bytes, size_t size) {
    auto failed = [&](const char* reason) {
        g_DebugConsole->Output("Socket(%d): WS handshake failed (%s).\n", socket->id, reason);
        return false;
    };
    if (size < 4 || std::memcmp(bytes, "GET", 3) != 0) {
        failed("first packet isn't a HTTP request");
        std::string dump = "Request data:";
        char one[8];
        for (size_t i = 0; i < size; ++i) {
            std::snprintf(one, sizeof one, bytes[i] < 32 ? " %02x" : " %c", bytes[i]);
            dump += one;
        }
        dump += "\n";
        // The dump holds the peer's bytes, so it is passed as an argument; as the format itself, a
        // percent sign in it would be interpreted.
        g_DebugConsole->Output("%s", dump.c_str());
        return false;
    }
    bool upgrade = false;
    bool connection = false;
    std::string_view key;
    bool hasKey = false;
    const char* at = reinterpret_cast<const char*>(bytes);
    const char* end = at + size;
    WebSocketHeaderLine line;
    while (WebSocket_NextHeaderLine(&at, end, &line)) {
        if (!line.hasColon) continue;
        if (SameIgnoringCase(line.name, "Upgrade")) {
            if (!StartsIgnoringCase(line.value, "websocket")) return failed("'Upgrade' is not 'websocket'");
            upgrade = true;
        } else if (SameIgnoringCase(line.name, "Connection")) {
            if (!ContainsIgnoringCase(line.value, "Upgrade"))
                return failed("'Connection' does not contain 'Upgrade'");
            connection = true;
        } else if (SameIgnoringCase(line.name, "Sec-WebSocket-Key")) {
            // A view into the request, which stays valid until the accept value is computed below.
            // A repeated header replaces the earlier key.
            key = line.value;
            hasKey = true;
        }
    }
    if (!hasKey) return failed("'Sec-WebSocket-Key' was not sent");
    if (!connection) return failed("'Connection' was not sent");
    if (!upgrade) return failed("'Upgrade' was not sent");
    char accept[kWsAcceptSize];
    WebSocket_AcceptKey(key, accept);
    {
        TextBufferScope text;
        TextBuffer* b = &text.buffer;
        TextBuffer::Append(b, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Accept: ");
        TextBuffer::Append(b, accept);
        TextBuffer::Append(b, "\r\n\r\n");
        socket->Write(b->Text(), b->length);
    }
    g_DebugConsole->Output("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n", socket->id);
    // Leaving kClientAwaitingUpgrade makes DecodesFrames() true, so later bytes are read as
    // frames. A raw server reports the connection right away; otherwise the greeting goes out
    // first, as a frame without a packet header, and no connect event is posted here.
    if (raw) {
        socket->state = kClientConnected;
        Network_PostConnectEvent(id, socket->id, socket->port, socket->otherPort, socket->addressText, true);
    } else {
        socket->state = kClientGreeted;
        socket->WriteWebSocketFrame(kHandshakeGreeting, kHandshakeGreetingSize, false);
    }
    return true;
}
