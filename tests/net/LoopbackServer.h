#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for the transport tests: a free port
// chosen by the system, one thread per connection, every response closes its
// connection. It records each request it read. Its hostile answers send
// without end (at most kHostileBytes, and never past a stalled reader's
// send timeout) and count what they sent.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

namespace nettest {

struct SeenRequest {
    std::string method;
    std::string path;
    std::string head; // request line and header lines
    std::string body;
    std::string Header(const char* name) const {
        const std::string key = std::string("\r\n") + name + ": ";
        std::string lower = head, lowerKey = key;
        for (char& c : lower)
            c = static_cast<char>(tolower(c));
        for (char& c : lowerKey)
            c = static_cast<char>(tolower(c));
        const size_t at = lower.find(lowerKey);
        if (at == std::string::npos) return "<none>";
        const size_t start = at + key.size();
        return head.substr(start, head.find("\r\n", start) - start);
    }
};

class LoopbackServer {
public:
    LoopbackServer() {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        listen(m_listen, 64);
        m_acceptor = std::thread([this] { AcceptLoop(); });
    }
    ~LoopbackServer() {
        m_stopping = true;
        m_gateOpen = true;
        m_trickleStage = 3;
        shutdown(m_listen, SHUT_RDWR);
        close(m_listen);
        m_acceptor.join();
        for (std::thread& t : m_workers)
            t.join();
    }

    int Port() const { return m_port; }
    std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::vector<SeenRequest> Seen() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    // path answers 200 with these bytes (before the fixed paths below).
    void Serve(const std::string& path, const std::string& body) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bodies[path] = body;
    }
    // "/slow" answers only once the gate is open.
    void OpenGate() { m_gateOpen = true; }
    // "/trickle" sends its head (announcing 12 bytes) at once, then "abcd"
    // from stage 1 on, "efgh" from stage 2 on and "ijkl" from stage 3 on.
    void TrickleTo(int stage) { m_trickleStage = stage; }
    // "/endless" sends a chunked body that never ends, "/huge" announces
    // kHugeLength bytes and sends body bytes until the reader goes;
    // "/sized/N" sends N bytes ('a' to 'z' over and over) with their length;
    // "/gated/N" the same, but only the first 1000 until the gate is open;
    // "/stall/N" announces N bytes and sends 100; "/silent" sends nothing;
    // "/drip/N" announces kDripLength bytes and sends one every N ms.
    static constexpr int64_t kHostileBytes = int64_t(3) << 30;
    static constexpr const char* kHugeLength = "1000000000000000";
    static constexpr const char* kDripLength = "1000000";
    // Body bytes the hostile answers have sent so far, all connections.
    int64_t HostileBytesSent() const { return m_hostileSent.load(); }

    // A port on which nothing listens.
    static int ClosedPort() {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
        close(s);
        return ntohs(address.sin_port);
    }

private:
    void AcceptLoop() {
        while (!m_stopping) {
            const int client = accept(m_listen, nullptr, nullptr);
            if (client < 0) return;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_workers.emplace_back([this, client] { Serve(client); });
        }
    }

    static bool SendAll(int fd, const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    // Sends piece after piece until the reader goes, the server stops or
    // kHostileBytes went; chunked wraps each piece as a chunk.
    void SendHostile(int fd, bool chunked) {
        timeval wait{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        const std::string piece(size_t(1) << 16, 'h');
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        const std::string framed = chunked ? size + piece + "\r\n" : piece;
        for (int64_t sent = 0; sent < kHostileBytes && !m_stopping; sent += int64_t(piece.size())) {
            if (!SendAll(fd, framed)) return;
            m_hostileSent += int64_t(piece.size());
        }
    }

    // Keeps the connection open without a byte more until the reader goes
    // or the server stops.
    void WaitForStop(int fd) {
        char byte;
        while (!m_stopping) {
            const ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    static std::string Response(int status, const char* reason, const std::string& body,
                                const std::string& extra = "", bool withLength = true) {
        std::string r = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + extra;
        if (withLength) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        r += "Connection: close\r\n\r\n";
        return r + body;
    }

    void Serve(int client) {
        // A client that never finishes its request (a TLS hello) is dropped.
        timeval wait{2, 0};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::string data;
        char chunk[4096];
        size_t headEnd;
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = recv(client, chunk, sizeof chunk, 0);
            if (n <= 0 || data.size() > (1 << 20)) {
                close(client);
                return;
            }
            data.append(chunk, static_cast<size_t>(n));
        }
        SeenRequest request;
        request.head = data.substr(0, headEnd);
        const size_t space = request.head.find(' ');
        request.method = request.head.substr(0, space);
        request.path = request.head.substr(space + 1, request.head.find(' ', space + 1) - space - 1);
        const std::string lengthText = request.Header("Content-Length");
        const size_t length = lengthText == "<none>" ? 0 : std::stoul(lengthText);
        request.body = data.substr(headEnd + 4);
        while (request.body.size() < length) {
            const ssize_t n = recv(client, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            request.body.append(chunk, static_cast<size_t>(n));
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_seen.push_back(request);
        }
        const std::string& p = request.path;
        std::string served;
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto at = m_bodies.find(p);
            found = at != m_bodies.end();
            if (found) served = at->second;
        }
        if (found) {
            SendAll(client, Response(200, "OK", served));
        } else if (p == "/hello") {
            SendAll(client, Response(200, "OK", "hello world",
                                     "Content-Type: text/plain\r\nX-Dup: first\r\nX-Dup: second\r\n"));
        } else if (p == "/echo") {
            SendAll(client, Response(200, "OK", request.body));
        } else if (p == "/redirect") {
            SendAll(client, Response(302, "Found", "", "Location: /hello\r\n"));
        } else if (p == "/big") {
            std::string body(300000, 'b');
            for (size_t i = 0; i < body.size(); ++i)
                body[i] = static_cast<char>('a' + i % 26);
            SendAll(client, Response(200, "OK", body, "", false));
        } else if (p == "/slow") {
            while (!m_gateOpen)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            SendAll(client, Response(200, "OK", "slow"));
        } else if (p == "/endless") {
            if (SendAll(client, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"))
                SendHostile(client, true);
        } else if (p == "/huge") {
            if (SendAll(client, std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + kHugeLength +
                                    "\r\nConnection: close\r\n\r\n"))
                SendHostile(client, false);
        } else if (p.rfind("/sized/", 0) == 0 || p.rfind("/gated/", 0) == 0) {
            std::string body(std::stoul(p.substr(7)), 'a');
            for (size_t i = 0; i < body.size(); ++i)
                body[i] = static_cast<char>('a' + i % 26);
            const std::string response = Response(200, "OK", body);
            const size_t first = p[1] == 'g' ? response.size() - body.size() + std::min<size_t>(body.size(), 1000)
                                             : response.size();
            if (SendAll(client, response.substr(0, first))) {
                while (first < response.size() && !m_gateOpen)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                SendAll(client, response.substr(first));
            }
        } else if (p.rfind("/stall/", 0) == 0) {
            // Announces N bytes, sends 100 of them and then nothing.
            if (SendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: " + p.substr(7) +
                                    "\r\nConnection: close\r\n\r\n" + std::string(100, 's')))
                WaitForStop(client);
        } else if (p == "/cut") {
            // Announces 100 bytes, sends ten and closes.
            SendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nPARTIAL123");
        } else if (p == "/silent") {
            WaitForStop(client);
        } else if (p.rfind("/drip/", 0) == 0) {
            const auto every = std::chrono::milliseconds(std::stoi(p.substr(6)));
            bool open = SendAll(client, std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + kDripLength +
                                            "\r\nConnection: close\r\n\r\n");
            for (auto next = std::chrono::steady_clock::now(); open && !m_stopping;) {
                // A reader that went is noticed between the bytes.
                char byte;
                const ssize_t n = recv(client, &byte, 1, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) break;
                if (std::chrono::steady_clock::now() < next) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                open = SendAll(client, "d");
                next += every;
            }
        } else if (p == "/trickle") {
            SendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: 12\r\nConnection: close\r\n\r\n");
            const char* pieces[] = {"abcd", "efgh", "ijkl"};
            for (int stage = 1; stage <= 3; ++stage) {
                while (m_trickleStage < stage)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                SendAll(client, pieces[stage - 1]);
            }
        } else {
            SendAll(client, Response(404, "Not Found", "not found"));
        }
        shutdown(client, SHUT_WR);
        close(client);
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_gateOpen{false};
    std::atomic<int> m_trickleStage{0};
    std::atomic<int64_t> m_hostileSent{0};
    std::thread m_acceptor;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::vector<SeenRequest> m_seen;
    std::map<std::string, std::string> m_bodies;
};

} // namespace nettest
