/*
 * Carries out the greeting, answer and reply exchange that opens a framed connection. The client
 * side runs either in small steps through ProcessQVSHandshake, which is called again while it
 * returns pending, or in one blocking go through Handshake_RunSynchronous; both share the same two
 * message checks. Progress lives in the socket: handshakeStep says what is awaited, stepStart when
 * the wait began, and greetingAnswered whether the first message is already dealt with. The server
 * uses the writer of the reply and the check of the answer.
 */
#include "net/sockets/NetHandshake.h"

#include "core/base/Console.h"
#include "net/sockets/NetSocket.h"
#include "net/sockets/Network.h"

#include <cstring>
#include <string>

// Four words: two signatures, the total size of 16, and a zero that Handshake_AnswerIsValid does
// not look at.
void Handshake_WriteAnswer(uint8_t out[kHandshakeAnswerSize]) {
    Net_WriteU32(out, kHandshakeAnswerWord1);
    Net_WriteU32(out + 4, kHandshakeAnswerWord2);
    Net_WriteU32(out + 8, kHandshakeAnswerSize);
    Net_WriteU32(out + 12, 0);
}

void Handshake_WriteReply(uint8_t out[kHandshakeReplySize]) {
    Net_WriteU32(out, kHandshakeReplyWord1);
    Net_WriteU32(out + 4, kHandshakeReplyWord2);
    Net_WriteU32(out + 8, kHandshakeReplySize);
}

// The size test comes first and guards the three reads. Twelve bytes are enough, although the
// client sends 16.
bool Handshake_AnswerIsValid(const uint8_t* packet, size_t size) {
    return size >= 12 && Net_ReadU32(packet) == kHandshakeAnswerWord1 &&
           Net_ReadU32(packet + 4) == kHandshakeAnswerWord2 && Net_ReadU32(packet + 8) == kHandshakeAnswerSize;
}

// Checks the greeting and sends the answer. Bytes the caller has already read can be passed in;
// with null they are read from the socket, and size is replaced by what the read returned.
bool ProcessQVSHandshakeData1(kxSocket* socket, int timeoutMs, const uint8_t* bytes, int size) {
    if (!bytes) size = socket->SyncRead(timeoutMs, kHandshakeGreetingSize, &bytes);
    if (!bytes || size <= 0) {
        g_DebugConsole->Output("Process Handshake failed size %d expected %d returned NULL buffer\n", size,
                               kHandshakeGreetingSize);
        return false;
    }
    // The comparison covers all 18 bytes, so the closing NUL must be there too.
    if (size != kHandshakeGreetingSize || std::memcmp(bytes, kHandshakeGreeting, kHandshakeGreetingSize) != 0) {
        // The bytes as text, cut at their end.
        const std::string text(reinterpret_cast<const char*>(bytes), size_t(size));
        g_DebugConsole->Output("Process Handshake failed size %d expected %d returned %s\n", size,
                               kHandshakeGreetingSize, text.c_str());
        return false;
    }
    uint8_t answer[kHandshakeAnswerSize];
    Handshake_WriteAnswer(answer);
    // After an upgrade the peer expects frames, so the answer must not go out as bare bytes.
    if (socket->kind == kSocketWebSocket)
        socket->WriteWebSocketFrame(answer, kHandshakeAnswerSize, false);
    else
        socket->Write(answer, kHandshakeAnswerSize);
    return true;
}

// Checks the server's reply, which must be exactly 12 bytes; nothing is sent back.
bool ProcessQVSHandshakeData2(kxSocket* socket, int timeoutMs) {
    const uint8_t* bytes = nullptr;
    const int size = socket->SyncRead(timeoutMs, kHandshakeReplySize, &bytes);
    uint32_t words[3] = {0, 0, 0};
    // Only whole words that arrived are read, and the rest stay 0 for the log: with 8 bytes the
    // first two are filled and the third is 0.
    for (int i = 0; i < 3 && bytes && size >= (i + 1) * 4; ++i)
        words[i] = Net_ReadU32(bytes + 4 * i);
    if (size == kHandshakeReplySize && words[0] == kHandshakeReplyWord1 && words[1] == kHandshakeReplyWord2 &&
        words[2] == kHandshakeReplySize) {
        g_DebugConsole->Output("ProcessQVSHandshakeData2 returning true %d\n", socket->id);
        return true;
    }
    g_DebugConsole->Output("ProcessQVSHandshakeData2 failed size %d expected %d SIG1 %d SIG2 %d Size %d\n", size,
                           kHandshakeReplySize, int(words[0]), int(words[1]), int(words[2]));
    return false;
}

bool Handshake_RunSynchronous(kxSocket* socket) {
    // A greeting that was already answered is not sent again, so waiting for it here would only
    // run into the timeout.
    if (!socket->greetingAnswered) {
        if (ProcessQVSHandshakeData1(socket, kHandshakeSyncTimeout, nullptr, 0)) {
            g_DebugConsole->Output("Socket(%d): synchronous handshake step 1 completed.\n", socket->id);
        } else {
            g_DebugConsole->Output("Socket(%d): synchronous handshake step 1 failed.\n", socket->id);
            socket->CloseHandle();
            return false;
        }
    }
    if (ProcessQVSHandshakeData2(socket, kHandshakeSyncTimeout)) {
        g_DebugConsole->Output("Socket(%d): synchronous handshake step 2 completed.\n", socket->id);
        return true;
    }
    g_DebugConsole->Output("Socket(%d): synchronous handshake step 2 failed.\n", socket->id);
    socket->CloseHandle();
    return false;
}

namespace {

bool Handshake_TimedOut(const kxSocket* socket, int64_t now) {
    const int limit = socket->handshakeTimeout > 0 ? socket->handshakeTimeout : NetworkConnectTimeout;
    // The limit is in milliseconds and the clock difference in microseconds: a limit of 3000
    // expires once more than 3,000,000 have passed. Widening before the multiplication keeps large
    // limits from overflowing an int.
    return now - socket->stepStart > int64_t(limit) * 1000;
}

} // namespace

// Moves on by at most one step per call and never waits for the network: each read is tried only
// once enough bytes are there, and with a timeout of 0. A plain connection goes from start to
// greeting to reply; a WebSocket awaits its upgrade first.
int ProcessQVSHandshake(kxSocket* socket) {
    const int64_t now = Net_Now();
    int result = kHandshakePending;
    switch (socket->handshakeStep) {
    case kHandshakeStart:
        socket->stepStart = now;
        if (socket->kind == kSocketWebSocket) {
            g_DebugConsole->Output("Starting WebSocket handshake for socket(%d) at t=%lld\n", socket->id,
                                   static_cast<long long>(now));
            if (!socket->SendUpgradeRequest(socket->addressText, socket->port)) {
                socket->CloseHandle();
                return kHandshakeFailed;
            }
            socket->handshakeStep = kHandshakeAwaitUpgrade;
        } else if (!socket->framed) {
            g_DebugConsole->Output("ProcessQVSHandshake shouldn't happen %d\n", socket->id);
            return kHandshakeCompleted;
        } else {
            g_DebugConsole->Output("Starting QVS handshake for socket(%d) at t=%lld\n", socket->id,
                                   static_cast<long long>(now));
            socket->handshakeStep = kHandshakeAwaitGreeting;
        }
        break;
    case kHandshakeAwaitGreeting:
        // A WebSocket's frame may be partly read already.
        if (socket->BytesWaiting() < kHandshakeGreetingSize) {
            if (Handshake_TimedOut(socket, now)) {
                g_DebugConsole->Output("Socket(%d): Handshake step 1 timed out (start=%lld, now=%lld).\n",
                                       socket->id, static_cast<long long>(socket->stepStart),
                                       static_cast<long long>(now));
                socket->CloseHandle();
                return kHandshakeFailed;
            }
            break;
        }
        if (!ProcessQVSHandshakeData1(socket, 0, nullptr, 0)) {
            g_DebugConsole->Output("Socket(%d): Handshake step 1 failed (format mismatch).\n", socket->id);
            socket->CloseHandle();
            return kHandshakeFailed;
        }
        g_DebugConsole->Output("Socket(%d): Handshake step 1 completed.\n", socket->id);
        // The clock starts anew, so the reply gets a full limit of its own.
        socket->stepStart = now;
        socket->handshakeStep = kHandshakeAwaitReply;
        break;
    case kHandshakeAwaitReply: {
        const int waiting = socket->BytesWaiting();
        g_DebugConsole->Output("Socket(%d): Waiting for handshake step 2 (have %d, need %d)\n", socket->id, waiting,
                               kHandshakeReplySize);
        // Same rule as for the greeting: no read before all 12 bytes are there, and the limit
        // counts only until then.
        if (waiting < kHandshakeReplySize) {
            if (Handshake_TimedOut(socket, now)) {
                g_DebugConsole->Output("Socket(%d): Handshake step 2 timed out (start=%lld, now=%lld).\n",
                                       socket->id, static_cast<long long>(socket->stepStart),
                                       static_cast<long long>(now));
                socket->CloseHandle();
                return kHandshakeFailed;
            }
            break;
        }
        if (!ProcessQVSHandshakeData2(socket, 0)) {
            g_DebugConsole->Output("Socket(%d): Handshake step 2 failed (format mismatch).\n", socket->id);
            socket->CloseHandle();
            return kHandshakeFailed;
        }
        g_DebugConsole->Output("Socket(%d): Handshake completed.\n", socket->id);
        return kHandshakeCompleted;
    }
    case kHandshakeAwaitUpgrade: {
        // The reply's head may come over several steps: its bytes read so
        // far count.
        const int waiting = socket->UpgradeBytesWaiting();
        g_DebugConsole->Output("Socket(%d): Waiting for websocket handshake (have %d, need %d)\n", socket->id,
                               waiting, kHandshakeUpgradeMinimum);
        // Below 13 bytes no read is tried. That case and a reply head that is still incomplete
        // both count as pending and share the time limit below.
        const int upgrade =
            waiting < kHandshakeUpgradeMinimum ? kUpgradeReplyPending : socket->ReadUpgradeReply(0, socket->framed);
        if (upgrade == kUpgradeReplyPending) {
            if (Handshake_TimedOut(socket, now)) {
                g_DebugConsole->Output("Socket(%d): WebSocket handshake expired (start=%lld, now=%lld).\n",
                                       socket->id, static_cast<long long>(socket->stepStart),
                                       static_cast<long long>(now));
                socket->CloseHandle();
                return kHandshakeFailed;
            }
            break;
        }
        if (upgrade == 0) return kHandshakeFailed;
        g_DebugConsole->Output("Socket(%d): WebSocket handshake completed.\n", socket->id);
        // An unframed WebSocket is ready after the upgrade; only framed ones go on to the
        // greeting.
        if (!socket->framed) return kHandshakeCompleted;
        // The greeting may already have been handled together with the upgrade reply. Awaiting it
        // again would stall, so the next thing expected is the server's reply.
        if (socket->greetingAnswered) {
            g_DebugConsole->Output("Socket(%d): Handshake step 1 completed (was after WS handshake).\n", socket->id);
            socket->handshakeStep = kHandshakeAwaitReply;
        } else {
            // The greeting is still to come and gets a fresh time limit, apart from the time the
            // upgrade took.
            socket->stepStart = now;
            socket->handshakeStep = kHandshakeAwaitGreeting;
        }
        break;
    }
    // An unknown step fails at once and leaves the socket as it is.
    default:
        return kHandshakeFailed;
    }
    // Reached only by the cases that break: a step was finished or is still waiting, and the
    // caller must call again.
    g_DebugConsole->Output("ProcessQVSHandshake returning QVS_HANDSHAKE_PENDING %d\n", socket->id);
    return result;
}
