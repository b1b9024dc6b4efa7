#pragma once
// A development environment talking to the shipped runner program over
// loopback, for the tests that start the program with RUNNER_DEBUGGER=0.

#include "DebuggerStatusTestSupport.h"
#include "support/ChildProgram.h"

#include "debugger/Debugger.h"
#include "net/sockets/NetHandshake.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace debugrunner {

using debugstatus::Bytes;

// A blocking TCP connection to the port on loopback; false when refused
// (the socket, if any, is still the caller's to close).
inline bool ConnectLoopback(int port, int* fd) {
    *fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(*fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// A blocking loopback connection; every read is bounded so a broken run
// ends instead of hanging.
class RunnerIde {
public:
    explicit RunnerIde(int port) { connected = ConnectLoopback(port, &m_fd); }
    ~RunnerIde() { Close(); }
    RunnerIde(const RunnerIde&) = delete;
    RunnerIde& operator=(const RunnerIde&) = delete;

    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    bool Send(const Bytes& b) const { return ::send(m_fd, b.data(), b.size(), MSG_NOSIGNAL) == ssize_t(b.size()); }
    // Up to n bytes, waiting at most timeoutMs for each piece.
    Bytes Receive(size_t n, int timeoutMs = 30000) {
        Bytes out;
        while (out.size() < n) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) break;
            uint8_t chunk[4096];
            const ssize_t got = ::recv(m_fd, chunk, std::min(sizeof chunk, n - out.size()), 0);
            if (got <= 0) {
                closed = true;
                break;
            }
            out.insert(out.end(), chunk, chunk + got);
        }
        return out;
    }
    // One packet whose second word is its size (the replies and the
    // game-data and symbol packets).
    Bytes ReceiveReply() {
        Bytes head = Receive(8);
        if (head.size() < 8 || debugstatus::At(head, 4) < 8) return head;
        const Bytes rest = Receive(debugstatus::At(head, 4) - 8);
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    }
    bool Handshake() {
        if (Receive(kHandshakeGreetingSize).size() != size_t(kHandshakeGreetingSize)) return false;
        uint8_t answer[kHandshakeAnswerSize];
        Handshake_WriteAnswer(answer);
        return Send(Bytes(answer, answer + sizeof answer)) &&
               Receive(kHandshakeReplySize).size() == size_t(kHandshakeReplySize);
    }
    // The handshake, then the token request and its bare reply.
    bool Attach(const Bytes& token) {
        return connected && Handshake() && Send(debugstatus::Request(kDebugCommandToken, {}, token)) &&
               ReceiveReply().size() == kDebugReplyHeader;
    }
    // Reads until the program closes the connection as it ends.
    bool WaitForClose() {
        while (!closed) {
            const Bytes got = Receive(1 << 16);
            if (got.empty() && !closed) return false;
        }
        return true;
    }

    bool connected = false;
    bool closed = false;

private:
    int m_fd = -1;
};

// The port and the token a starting program printed ("Debugger listening
// on 127.0.0.1:PORT", "Debugger token written to PATH"); port 0 when the
// lines are not there.
struct Listening {
    int port = 0;
    Bytes token;
};

inline Listening ListeningIn(const std::string& output) {
    Listening l;
    const size_t listening = output.find("Debugger listening on 127.0.0.1:");
    const size_t written = output.find("Debugger token written to ");
    if (listening == std::string::npos || written == std::string::npos) return l;
    std::sscanf(output.c_str() + listening, "Debugger listening on 127.0.0.1:%d", &l.port);
    const size_t at = written + 26;
    const std::string text = childprogram::ReadText(output.substr(at, output.find('\n', at) - at));
    l.token.assign(text.begin(), text.end());
    return l;
}

} // namespace debugrunner
