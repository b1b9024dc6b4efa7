#pragma once
// IPv4 sockets: TCP and UDP handles, their options, and readiness polling.
// Addresses are in network byte order, ports in host order. Failures answer
// -1 and leave their cause for SocketLastError, already translated to the
// numbering the networking area prints (10035 would block, 10061 refused...).
// Back end: src/platform/posix/Sockets.cpp.

#include <cstddef>
#include <cstdint>

namespace platform {

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;

// Error numbers of the networking area.
constexpr int kSocketErrorInterrupted = 10004;
constexpr int kSocketErrorBadHandle = 10009;
constexpr int kSocketErrorAccess = 10013;
constexpr int kSocketErrorFault = 10014;
constexpr int kSocketErrorInvalid = 10022;
constexpr int kSocketErrorTooManyFiles = 10024;
constexpr int kSocketErrorWouldBlock = 10035;
constexpr int kSocketErrorInProgress = 10036;
constexpr int kSocketErrorAlready = 10037;
constexpr int kSocketErrorNotSocket = 10038;
constexpr int kSocketErrorDestination = 10039;
constexpr int kSocketErrorMessageSize = 10040;
constexpr int kSocketErrorProtocolType = 10041;
constexpr int kSocketErrorProtocolOption = 10042;
constexpr int kSocketErrorNoProtocol = 10043;
constexpr int kSocketErrorNotSupported = 10045;
constexpr int kSocketErrorAddressInUse = 10048;
constexpr int kSocketErrorConnectionReset = 10054;
constexpr int kSocketErrorNotConnected = 10057;
constexpr int kSocketErrorTimedOut = 10060;
constexpr int kSocketErrorRefused = 10061;

// The calling thread's last socket failure in the numbering above (0 none).
int SocketLastError();
// The numbering above for a system error number; connect's "in progress"
// reads as would-block, as callers of a non-blocking connect expect.
int SocketErrorFromErrno(int error);

SocketHandle SocketCreate(bool datagram);
void SocketClose(SocketHandle handle);

int SocketSetNoDelay(SocketHandle handle, bool on);
// Linger on with time 0 makes the close abortive (a reset, no TIME_WAIT).
int SocketSetLinger(SocketHandle handle, bool on, int seconds);
int SocketSetReuseAddress(SocketHandle handle, bool on);
int SocketSetBroadcast(SocketHandle handle, bool on);
int SocketSetReceiveTimeout(SocketHandle handle, int milliseconds);
int SocketSetSendTimeout(SocketHandle handle, int milliseconds);
int SocketSetNonBlocking(SocketHandle handle, bool on);
// The pending error of the handle (SO_ERROR) in the numbering above; 0 none.
int SocketPendingError(SocketHandle handle);

int SocketBind(SocketHandle handle, uint32_t address, int port);
int SocketListen(SocketHandle handle, int backlog);
// The new handle (blocking) and the peer, or kInvalidSocket.
SocketHandle SocketAccept(SocketHandle handle, uint32_t* address, int* port);
int SocketConnect(SocketHandle handle, uint32_t address, int port);
int SocketPeerName(SocketHandle handle, uint32_t* address, int* port);
// The port the handle is bound to, or -1.
int SocketLocalPort(SocketHandle handle);

// Sends never raise SIGPIPE. Counts, or -1.
long SocketSend(SocketHandle handle, const void* bytes, size_t length);
// As SocketSend, first and then second in one call.
long SocketSendParts(SocketHandle handle, const void* first, size_t firstLength, const void* second,
                     size_t secondLength);
long SocketReceive(SocketHandle handle, void* buffer, size_t length);
// Without waiting, even on a blocking handle: the count (0: the peer closed),
// or -1 (would-block when nothing is waiting).
long SocketReceiveNow(SocketHandle handle, void* buffer, size_t length);
// As SocketReceiveNow, filling first and then second in one call.
long SocketReceiveNowInto(SocketHandle handle, void* first, size_t firstLength, void* second, size_t secondLength);
// As SocketReceiveNow, leaving the bytes queued.
long SocketPeekNow(SocketHandle handle, void* buffer, size_t length);
// Reads and drops urgent (out-of-band) data, if any, without waiting.
void SocketDiscardUrgent(SocketHandle handle);
long SocketSendTo(SocketHandle handle, const void* bytes, size_t length, uint32_t address, int port);
// One datagram without waiting: its length (possibly 0), or -1 (would-block
// when none is queued).
long SocketReceiveFrom(SocketHandle handle, void* buffer, size_t length, uint32_t* address, int* port);
// Bytes waiting to be read (for a datagram socket: the next datagram's), or -1.
int SocketAvailable(SocketHandle handle);

struct SocketPollEntry {
    SocketHandle handle;
    bool wantRead;
    bool wantWrite;
    bool readable;  // out: readable, closed or failed
    bool writable;  // out
};
// Waits at most timeoutMs (0 polls, negative waits without end); the count
// of entries with news, or -1.
int SocketPoll(SocketPollEntry* entries, size_t count, int timeoutMs);

// The IPv4 address of a dotted text or host name; false when it has none.
bool SocketResolveIPv4(const char* host, uint32_t* address);
// "a.b.c.d" into text (at least 16 bytes).
void SocketAddressText(uint32_t address, char* text, size_t size);
uint32_t SocketLoopbackAddress();
uint32_t SocketAnyAddress();
uint32_t SocketBroadcastAddress();

} // namespace platform
