#pragma once
// The byte level of WebSocket (RFC 6455) frames and the upgrade headers:
// frame heads, masking and the accept key. The socket uses these; so do the
// tests and benchmarks that take frames apart.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

constexpr int kWsContinuation = 0;
constexpr int kWsText = 1;
constexpr int kWsBinary = 2;
constexpr int kWsClose = 8;
constexpr int kWsPing = 9;
constexpr int kWsPong = 10;
// Close statuses we send: a broken protocol, and text that is not UTF-8.
constexpr int kWsStatusProtocolError = 1002;
constexpr int kWsStatusInvalidText = 1007;
// Bits of byte 0 only an extension may set; none is ever agreed.
constexpr uint8_t kWsReservedBits = 0x70;
// A control frame (close, ping, pong) is whole and at most this long.
constexpr uint64_t kWsMaxControlPayload = 125;
// The longest frame head: 2 bytes, a 64-bit length and a mask.
constexpr size_t kWsMaxHeadSize = 14;
// Base64 of a SHA-1 digest and a NUL.
constexpr size_t kWsAcceptSize = 29;

struct WebSocketFrameHead {
    uint8_t first = 0; // final bit and opcode
    int opcode = 0;
    bool final = false;
    bool masked = false;
    uint32_t maskKey = 0; // the 4 mask bytes as they came, little-endian
    uint64_t length = 0;
    size_t headSize = 0;
};

// Reads the head at bytes; false while it is not complete.
bool WebSocket_ReadHead(const uint8_t* bytes, size_t count, WebSocketFrameHead* head);
// Bytes still missing before the frame at bytes is whole (at least 1 while
// not whole; 0 when it is).
uint64_t WebSocket_BytesMissing(const uint8_t* bytes, size_t count);
// Writes a final frame's head for a payload of length bytes; its size.
size_t WebSocket_WriteHead(uint8_t* out, int opcode, uint64_t length, bool masked, uint32_t maskKey);
// XORs bytes with the key (byte i with key byte (phase + i) mod 4).
void WebSocket_Mask(uint8_t* bytes, size_t count, uint32_t maskKey, size_t phase = 0);
// A whole frame: head, then header and payload (masked when asked), into
// out (replacing what it held).
void WebSocket_EncodeFrame(std::vector<uint8_t>* out, int opcode, bool masked, uint32_t maskKey,
                           const uint8_t* header, size_t headerSize, const uint8_t* payload, size_t size);
// Whether bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF), as a text message must be.
bool WebSocket_ValidUtf8(const uint8_t* bytes, size_t count);
// Whether a close status may stand in a close frame on the wire.
bool WebSocket_CloseStatusValid(int status);
// Base64 of SHA-1(key followed by the protocol's GUID), NUL-terminated.
void WebSocket_AcceptKey(std::string_view key, char out[kWsAcceptSize]);

// One line of an HTTP head: a line ends at CR or LF, CR LF counting as one.
// name is the text before the line's first colon (empty without one), value
// the rest of the line after it without the spaces and tabs around it.
struct WebSocketHeaderLine {
    std::string_view name;
    std::string_view value;
    bool hasColon = false;
};
// The line at *at (moved past it); false at end.
bool WebSocket_NextHeaderLine(const char** at, const char* end, WebSocketHeaderLine* line);
// Where the head ends ("\r\n\r\n" included), or 0 when it does not.
size_t WebSocket_HeadEnd(const uint8_t* bytes, size_t count);
