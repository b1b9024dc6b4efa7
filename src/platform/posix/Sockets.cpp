/*
 * Wraps IPv4 sockets in plain functions that report failure by return value. A failing call
 * usually goes through SocketsFail, which translates errno into a kSocketError code, keeps it in a
 * per-thread slot for SocketLastError and returns -1. Success does not clear that slot, so it has
 * meaning only right after a failure on the same thread. Addresses travel as 32-bit values in
 * network byte order, ports as host-order ints that are swapped at the system call.
 */
#include "platform/Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

thread_local int t_socketLastError = 0;

// Must run straight after the failed call, before anything else can change errno. The -1 serves as
// the int, long and SocketHandle result alike.
int SocketsFail() {
    t_socketLastError = SocketErrorFromErrno(errno);
    return -1;
}

// The address is stored as it comes, already in network order; only the port is swapped, after the
// cast has kept its low 16 bits.
sockaddr_in SocketsAddress(uint32_t address, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

int SocketsSetInt(SocketHandle handle, int level, int option, int value) {
    if (setsockopt(handle, level, option, &value, sizeof value) != 0) return SocketsFail();
    return 0;
}

// Zero or negative milliseconds leave the timeval at zero, which these options take as no timeout
// at all. 1500 becomes 1 second and 500000 microseconds.
int SocketsSetTimeout(SocketHandle handle, int option, int milliseconds) {
    timeval tv{};
    if (milliseconds > 0) {
        tv.tv_sec = milliseconds / 1000;
        tv.tv_usec = (milliseconds % 1000) * 1000;
    }
    if (setsockopt(handle, SOL_SOCKET, option, &tv, sizeof tv) != 0) return SocketsFail();
    return 0;
}

} // namespace

int SocketLastError() {
    return t_socketLastError;
}

// Several errno values can share one code, so the translation cannot be reversed: EINPROGRESS from
// a connect under way reads as would-block, and EPIPE as a reset. A value outside the table keeps
// its number on top of 10000; on Linux, EHOSTUNREACH is 113 and gives 10113.
int SocketErrorFromErrno(int error) {
    switch (error) {
    case 0: return 0;
    case EINTR: return kSocketErrorInterrupted;
    case EBADF: return kSocketErrorBadHandle;
    case EACCES:
    case EPERM: return kSocketErrorAccess;
    case EFAULT: return kSocketErrorFault;
    case EINVAL: return kSocketErrorInvalid;
    case EMFILE:
    case ENFILE: return kSocketErrorTooManyFiles;
#if EAGAIN != EWOULDBLOCK
    // Present only where the two values differ; equal ones would be a duplicate case label and not
    // compile.
    case EWOULDBLOCK:
#endif
    case EAGAIN:
    case EINPROGRESS: return kSocketErrorWouldBlock;
    case EALREADY: return kSocketErrorAlready;
    case ENOTSOCK: return kSocketErrorNotSocket;
    case EDESTADDRREQ: return kSocketErrorDestination;
    case EMSGSIZE: return kSocketErrorMessageSize;
    case EPROTOTYPE: return kSocketErrorProtocolType;
    case ENOPROTOOPT: return kSocketErrorProtocolOption;
    case EPROTONOSUPPORT: return kSocketErrorNoProtocol;
    case EOPNOTSUPP: return kSocketErrorNotSupported;
    case EADDRINUSE: return kSocketErrorAddressInUse;
    case ECONNRESET:
    case EPIPE: return kSocketErrorConnectionReset;
    case ENOTCONN: return kSocketErrorNotConnected;
    case ETIMEDOUT: return kSocketErrorTimedOut;
    case ECONNREFUSED: return kSocketErrorRefused;
    default: return 10000 + error;
    }
}

// Close-on-exec is set as the socket is made, so no child process started from another thread can
// inherit it in between.
SocketHandle SocketCreate(bool datagram) {
    const int handle = socket(AF_INET, (datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (handle < 0) return SocketsFail();
    return handle;
}

// A negative handle is ignored, so the result of a failed SocketCreate or SocketAccept can be
// passed here.
void SocketClose(SocketHandle handle) {
    if (handle >= 0) close(handle);
}

int SocketSetNoDelay(SocketHandle handle, bool on) {
    return SocketsSetInt(handle, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

// With on and zero seconds, closing a TCP socket drops unsent data and resets the connection; with
// more, close may wait up to that long for the data to go out.
int SocketSetLinger(SocketHandle handle, bool on, int seconds) {
    linger value{on ? 1 : 0, seconds};
    if (setsockopt(handle, SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0) return SocketsFail();
    return 0;
}

// Has to be set before SocketBind to affect that bind.
int SocketSetReuseAddress(SocketHandle handle, bool on) {
    return SocketsSetInt(handle, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
}

// Without this option, sending to a broadcast address fails with EACCES, seen by callers as
// kSocketErrorAccess.
int SocketSetBroadcast(SocketHandle handle, bool on) {
    return SocketsSetInt(handle, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0);
}

int SocketSetReceiveTimeout(SocketHandle handle, int milliseconds) {
    return SocketsSetTimeout(handle, SO_RCVTIMEO, milliseconds);
}

int SocketSetSendTimeout(SocketHandle handle, int milliseconds) {
    return SocketsSetTimeout(handle, SO_SNDTIMEO, milliseconds);
}

int SocketSetNonBlocking(SocketHandle handle, bool on) {
    // The present flags are read first so that changing O_NONBLOCK leaves the others as they were.
    const int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0) return SocketsFail();
    if (fcntl(handle, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) != 0) return SocketsFail();
    return 0;
}

// Returns the error code itself, not -1, and leaves the per-thread slot alone. Reading SO_ERROR
// also clears it, so a second call may return 0 for the same failure. Once a non-blocking connect
// turns writable, 0 here means it succeeded.
int SocketPendingError(SocketHandle handle) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return SocketErrorFromErrno(errno);
    return SocketErrorFromErrno(error);
}

int SocketBind(SocketHandle handle, uint32_t address, int port) {
    const sockaddr_in a = SocketsAddress(address, port);
    if (bind(handle, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return SocketsFail();
    return 0;
}

int SocketListen(SocketHandle handle, int backlog) {
    if (listen(handle, backlog) != 0) return SocketsFail();
    return 0;
}

// On Linux the new socket does not inherit O_NONBLOCK from the listening one, so it starts out
// blocking. Either output pointer may be null.
SocketHandle SocketAccept(SocketHandle handle, uint32_t* address, int* port) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    const int accepted = accept4(handle, reinterpret_cast<sockaddr*>(&a), &length, SOCK_CLOEXEC);
    if (accepted < 0) return SocketsFail();
    if (address) *address = a.sin_addr.s_addr;
    if (port) *port = ntohs(a.sin_port);
    return accepted;
}

// On a non-blocking socket the usual result is -1 with kSocketErrorWouldBlock: the connect goes
// on, and SocketPoll for writing followed by SocketPendingError tells how it ended.
int SocketConnect(SocketHandle handle, uint32_t address, int port) {
    const sockaddr_in a = SocketsAddress(address, port);
    if (connect(handle, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return SocketsFail();
    return 0;
}

int SocketPeerName(SocketHandle handle, uint32_t* address, int* port) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (getpeername(handle, reinterpret_cast<sockaddr*>(&a), &length) != 0) return SocketsFail();
    if (address) *address = a.sin_addr.s_addr;
    if (port) *port = ntohs(a.sin_port);
    return 0;
}

// After SocketBind with port 0 this tells which port the system picked.
int SocketLocalPort(SocketHandle handle) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&a), &length) != 0) return SocketsFail();
    return ntohs(a.sin_port);
}

// MSG_NOSIGNAL turns a write to a closed connection into EPIPE, reported as a reset, where SIGPIPE
// would end the process by default. A stream may take fewer bytes than asked; the caller sends the
// rest.
long SocketSend(SocketHandle handle, const void* bytes, size_t length) {
    const ssize_t sent = send(handle, bytes, length, MSG_NOSIGNAL);
    if (sent < 0) return SocketsFail();
    return static_cast<long>(sent);
}

// Sends both buffers in one call, so a datagram socket makes a single message of them. On a stream
// the count runs across both: with lengths 4 and 100, a result of 50 means the first part and 46
// bytes of the second went out.
long SocketSendParts(SocketHandle handle, const void* first, size_t firstLength, const void* second,
                     size_t secondLength) {
    // iovec has no const form; sendmsg only reads through these pointers.
    iovec parts[2] = {{const_cast<void*>(first), firstLength}, {const_cast<void*>(second), secondLength}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    const ssize_t sent = sendmsg(handle, &message, MSG_NOSIGNAL);
    if (sent < 0) return SocketsFail();
    return static_cast<long>(sent);
}

// For a non-zero length on a stream, 0 means the peer has finished sending. An expired receive
// timeout arrives as EAGAIN and so reads as kSocketErrorWouldBlock.
long SocketReceive(SocketHandle handle, void* buffer, size_t length) {
    const ssize_t got = recv(handle, buffer, length, 0);
    if (got < 0) return SocketsFail();
    return static_cast<long>(got);
}

// Does not wait, even on a blocking socket: MSG_DONTWAIT holds for this one call. With nothing
// queued it returns -1 and kSocketErrorWouldBlock, which keeps that case apart from the 0 of a
// closed stream.
long SocketReceiveNow(SocketHandle handle, void* buffer, size_t length) {
    const ssize_t got = recv(handle, buffer, length, MSG_DONTWAIT);
    if (got < 0) return SocketsFail();
    return static_cast<long>(got);
}

// The bytes stay queued, so the next receive returns them again.
long SocketPeekNow(SocketHandle handle, void* buffer, size_t length) {
    const ssize_t got = recv(handle, buffer, length, MSG_DONTWAIT | MSG_PEEK);
    if (got < 0) return SocketsFail();
    return static_cast<long>(got);
}

// The second buffer gets bytes only once the first is full: with firstLength 10, a result of 25
// means 15 bytes are in the second.
long SocketReceiveNowInto(SocketHandle handle, void* first, size_t firstLength, void* second, size_t secondLength) {
    iovec parts[2] = {{first, firstLength}, {second, secondLength}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    const ssize_t got = recvmsg(handle, &message, MSG_DONTWAIT);
    if (got < 0) return SocketsFail();
    return static_cast<long>(got);
}

long SocketSendTo(SocketHandle handle, const void* bytes, size_t length, uint32_t address, int port) {
    const sockaddr_in a = SocketsAddress(address, port);
    const ssize_t sent =
        sendto(handle, bytes, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    if (sent < 0) return SocketsFail();
    return static_cast<long>(sent);
}

// Does not wait, whatever the socket's mode. A datagram longer than the buffer loses its tail, and
// the sender outputs are written only on success.
long SocketReceiveFrom(SocketHandle handle, void* buffer, size_t length, uint32_t* address, int* port) {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    const ssize_t got = recvfrom(handle, buffer, length, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), &size);
    if (got < 0) return SocketsFail();
    if (address) *address = a.sin_addr.s_addr;
    if (port) *port = ntohs(a.sin_port);
    return static_cast<long>(got);
}

void SocketDiscardUrgent(SocketHandle handle) {
    char urgent[16];
    // Ends on the first call that brings nothing, be it an error or no urgent data; the per-thread
    // error slot is not touched.
    while (recv(handle, urgent, sizeof urgent, MSG_OOB | MSG_DONTWAIT) > 0) {
    }
}

int SocketAvailable(SocketHandle handle) {
    int count = 0;
    if (ioctl(handle, FIONREAD, &count) != 0) return SocketsFail();
    return count;
}

// Returns the number of handles with events, 0 on timeout or -1 on failure, when the entries'
// result flags keep their old values. A negative timeout waits without limit. poll skips a
// negative handle, which then comes back neither readable nor writable.
int SocketPoll(SocketPollEntry* entries, size_t count, int timeoutMs) {
    // Reused between calls: a pass over many idle handles allocates nothing.
    thread_local std::vector<pollfd> fds;
    fds.resize(count);
    for (size_t i = 0; i < count; ++i) {
        fds[i].fd = entries[i].handle;
        fds[i].events = static_cast<short>((entries[i].wantRead ? POLLIN : 0) | (entries[i].wantWrite ? POLLOUT : 0));
        fds[i].revents = 0;
    }
    int ready;
    // Only a poll that does not wait is repeated after a signal. Repeating a real wait would start
    // its timeout over, so the interruption goes back to the caller.
    do {
        ready = poll(fds.data(), fds.size(), timeoutMs);
    } while (ready < 0 && errno == EINTR && timeoutMs == 0);
    if (ready < 0) return SocketsFail();
    for (size_t i = 0; i < count; ++i) {
        const short r = fds[i].revents;
        // poll reports hang-ups and errors unasked. They count as ready so that the caller's next
        // receive or send meets the condition; an entry that wanted neither stays false though
        // ready counts it.
        entries[i].readable = (r & (POLLIN | POLLHUP | POLLERR)) != 0 && entries[i].wantRead;
        entries[i].writable = (r & (POLLOUT | POLLERR | POLLHUP)) != 0 && entries[i].wantWrite;
    }
    return ready;
}

// A dotted address is parsed directly and needs no resolver; a name may block in getaddrinfo. The
// first IPv4 result wins, and a false return leaves the output untouched and sets no socket error.
bool SocketResolveIPv4(const char* host, uint32_t* address) {
    if (!host || !*host) return false;
    in_addr parsed{};
    if (inet_pton(AF_INET, host, &parsed) == 1) {
        *address = parsed.s_addr;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
    bool ok = false;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
        *address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        ok = true;
        break;
    }
    freeaddrinfo(found);
    return ok;
}

void SocketAddressText(uint32_t address, char* text, size_t size) {
    const auto* b = reinterpret_cast<const uint8_t*>(&address);
    std::snprintf(text, size, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

// Like the two below, in network order, ready for SocketBind, SocketConnect or SocketSendTo.
uint32_t SocketLoopbackAddress() {
    return htonl(INADDR_LOOPBACK);
}

uint32_t SocketAnyAddress() {
    return htonl(INADDR_ANY);
}

uint32_t SocketBroadcastAddress() {
    return htonl(INADDR_BROADCAST);
}

} // namespace platform
