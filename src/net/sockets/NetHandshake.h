#pragma once
// The three-message handshake of framed connections: the server greets, the
// client answers, the server replies (see docs/wire-formats.md). It only
// checks that both ends speak this protocol; it never makes a peer trusted.

#include <cstddef>
#include <cstdint>

class kxSocket;

constexpr int kHandshakeGreetingSize = 18; // 17 characters and a NUL
constexpr char kHandshakeGreeting[kHandshakeGreetingSize] = "OSTRAND NET HELLO";
constexpr int kHandshakeAnswerSize = 16;
constexpr int kHandshakeReplySize = 12;
constexpr uint32_t kHandshakeAnswerWord1 = 0x4F53544Eu;
constexpr uint32_t kHandshakeAnswerWord2 = 0x0A11CE51u;
constexpr uint32_t kHandshakeReplyWord1 = 0x52504C59u;
constexpr uint32_t kHandshakeReplyWord2 = 0x0B0E5EEDu;
constexpr int kHandshakeSyncTimeout = 5000;
constexpr int kHandshakeUpgradeMinimum = 13;

constexpr int kHandshakeFailed = 0;
constexpr int kHandshakePending = 1;
constexpr int kHandshakeCompleted = 2;

void Handshake_WriteAnswer(uint8_t out[kHandshakeAnswerSize]);
void Handshake_WriteReply(uint8_t out[kHandshakeReplySize]);
// The server's check: the first three words are the answer words and 16.
bool Handshake_AnswerIsValid(const uint8_t* packet, size_t size);

// Client side.
bool ProcessQVSHandshakeData1(kxSocket* socket, int timeoutMs, const uint8_t* bytes, int size);
bool ProcessQVSHandshakeData2(kxSocket* socket, int timeoutMs);
int ProcessQVSHandshake(kxSocket* socket);
// Both steps with kHandshakeSyncTimeout each; false closes the handle.
bool Handshake_RunSynchronous(kxSocket* socket);
