// The HTTP transport against independent servers: Python's http.server, and
// the same behind TLS with a certificate authority openssl makes here.
#include "net/HttpTestSupport.h"

#include "data/http/HttpBuiltins.h"
#include "data/containers/DsNative.h"
#include "net/HttpTransportCurl.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

using filetest::Args;
using filetest::CallInto;
using filetest::Result;

namespace nettest {
namespace {

// Answers every verb with one line per request detail; /quit ends it. A
// bounded life: it also ends by itself after a minute.
constexpr const char* kHttpPeerScript = R"(import http.server, ssl, sys, threading, os
portfile, certfile, keyfile, port = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def answer(self):
        n = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(n) if n else b''
        with open(portfile + '.log', 'a') as f:
            f.write('%s %s token=%s body=%s\n' % (self.command, self.path, self.headers.get('Game-Token'), body.decode()))
        if self.path.startswith('/redirect/'):
            code, to = self.path[len('/redirect/'):].split('/', 1)
            self.send_response(int(code))
            self.send_header('Location', to)
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        text = 'verb=%s\npath=%s\naccept=%s\nauth=%s\nbody=%s\ntoken=%s\n' % (self.command, self.path,
            self.headers.get('Accept'), self.headers.get('Authorization'), body.decode(), self.headers.get('Game-Token'))
        data = text.encode()
        self.send_response(200)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        if self.path == '/quit':
            threading.Thread(target=self.server.shutdown).start()
    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = answer
    def log_message(self, *a): pass
s = http.server.ThreadingHTTPServer(('127.0.0.1', port), H)
if certfile != '-':
    c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    c.load_cert_chain(certfile, keyfile)
    s.socket = c.wrap_socket(s.socket, server_side=True)
threading.Timer(60, lambda: os._exit(0)).start()
with open(portfile + '.tmp', 'w') as f: f.write(str(s.server_address[1]))
os.rename(portfile + '.tmp', portfile)
s.serve_forever()
os._exit(0)
)";

bool HttpPeers_Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

class HttpPeersTest : public HttpWorld {
protected:
    void TearDown() override {
        for (auto& [port, scheme] : servers) {
            // Ends the peer; its answer is not waited for beyond the pump.
            Get(scheme + "://localhost:" + std::to_string(port) + "/quit");
        }
        for (std::thread& t : threads)
            t.join();
        HttpCurl_SetCertificateAuthorities(nullptr);
        HttpWorld::TearDown();
    }
    // Starts a peer (TLS when cert is given) on port (0: any); its port, or
    // -1 when it did not start.
    int StartPeer(const std::string& cert, const std::string& key, int port = 0) {
        const std::string script = root + "/peer.py";
        std::ofstream(script) << kHttpPeerScript;
        const std::string portFile = root + "/port" + std::to_string(threads.size());
        const std::string command = std::string(RUNNER_TEST_PYTHON) + " " + script + " " + portFile + " " + (cert.empty() ? "-" : cert) + " " +
                                    (key.empty() ? "-" : key) + " " + std::to_string(port) + " >/dev/null 2>&1";
        auto ended = std::make_shared<std::atomic<bool>>(false);
        threads.emplace_back([command, ended] {
            (void)std::system(command.c_str());
            *ended = true;
        });
        // A loaded machine may take long to start Python: the wait ends when
        // the port is written or the peer gave up (a port it cannot bind),
        // with a bound only against a hang.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(portFile) && !*ended && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(portFile);
        int got = -1;
        in >> got;
        if (got > 0) servers.emplace_back(got, cert.empty() ? "http" : "https");
        return got;
    }
    // A certificate authority and a server certificate for localhost and
    // 127.0.0.1 signed by it, made by openssl in the test's folder.
    bool MakeAuthority(const std::string& name) {
        const std::string d = root + "/" + name;
        std::filesystem::create_directories(d);
        std::ofstream(d + "/ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
        return HttpPeers_Run("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=" + name + " -keyout " + d +
                             "/ca.key -out " + d + "/ca.pem") &&
               HttpPeers_Run("openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout " + d +
                             "/server.key -out " + d + "/server.csr") &&
               HttpPeers_Run("openssl x509 -req -days 1 -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
                             "/ca.key -CAcreateserial -extfile " + d + "/ext -out " + d + "/server.pem");
    }
    double Get(const std::string& url) {
        Args a;
        a.Str(url.c_str());
        Result r;
        CallInto(r, F_HttpGet, a);
        return r.Real();
    }
    double Request(const std::string& url, const char* verb, const char* body, const char* token = nullptr) {
        const int headers = DS_CreateMap();
        if (token) DS_MapAddString(headers, "Game-Token", token);
        Args a;
        a.Str(url.c_str()).Str(verb).Num(headers).Str(body);
        Result r;
        CallInto(r, F_HttpRequest, a);
        return r.Real();
    }
    // The peer's answer lines as a map.
    static std::map<std::string, std::string> Lines(const std::string& text) {
        std::map<std::string, std::string> out;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return out;
    }
    // What a peer logged of the requests it read.
    std::string PeerLog(size_t peer) const {
        std::ifstream in(root + "/port" + std::to_string(peer) + ".log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::vector<std::pair<int, std::string>> servers;
    std::vector<std::thread> threads;
};

// Redirects never carry the game's headers or body off the origin it asked
// for: from TLS to plain http, or to another port, the redirect itself is
// the answer; within the origin it is followed with both.
TEST_F(HttpPeersTest, RedirectsFollowOnlyWithinTheOrigin) {
    ASSERT_TRUE(MakeAuthority("redirect"));
    HttpCurl_SetCertificateAuthorities((root + "/redirect/ca.pem").c_str());
    const int secure = StartPeer(root + "/redirect/server.pem", root + "/redirect/server.key");
    const int plain = StartPeer("", "");
    ASSERT_GT(secure, 0);
    ASSERT_GT(plain, 0);
    const std::string origin = "https://localhost:" + std::to_string(secure);
    const std::string elsewhere = "http://127.0.0.1:" + std::to_string(plain) + "/stolen";
    struct Case {
        std::string url;
        const char* status;
        bool followed;
    };
    const Case cases[] = {
        {origin + "/redirect/307/" + elsewhere, "307", false},
        {origin + "/redirect/302/" + elsewhere, "302", false},
        {origin + "/redirect/308/http://localhost:" + std::to_string(secure) + "/downgraded", "308", false},
        {origin + "/redirect/307/" + origin + "/kept", "200", true},
        {origin + "/redirect/307//relative", "200", true},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        ASSERT_GE(Request(c.url, "POST", "refresh_token=secret", "game-secret"), 0);
        PumpUntil(++n);
        const Event& e = events.back();
        EXPECT_EQ(e.map.at("http_status"), c.status) << c.url;
        if (c.followed) {
            const auto lines = Lines(e.map.at("result"));
            EXPECT_EQ(lines.at("token"), "game-secret") << c.url;
            EXPECT_EQ(lines.at("body"), "refresh_token=secret") << c.url;
        }
    }
    // The plain peer never heard from the runner at all.
    EXPECT_EQ(PeerLog(1), "");
    EXPECT_EQ(PeerLog(0).find("POST /downgraded"), std::string::npos);
    EXPECT_EQ(PeerLog(0).find("GET /downgraded"), std::string::npos);
    // The followed ones reached their targets with the body.
    EXPECT_NE(PeerLog(0).find("POST /kept token=game-secret body=refresh_token=secret"), std::string::npos);
}

TEST_F(HttpPeersTest, PlainServerSeesVerbsPathsAcceptedTypesAndCredentials) {
    const int port = StartPeer("", "");
    ASSERT_GT(port, 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    struct Case {
        std::string url;
        const char* verb; // null: http_get
        const char* accept;
        const char* auth;
    };
    const Case cases[] = {
        {base + "/a/b?x=1&y=two", nullptr, "None", "None"},
        {base + "/form", "POST", "*/*", "None"},
        {base + "/item", "PUT", "*/*", "None"},
        {base + "/item", "DELETE", "*/*", "None"},
        {base + "/plain", "GET", "None", "None"},
        {"http://jam:s3cret@127.0.0.1:" + std::to_string(port) + "/me", nullptr, "None",
         "Basic amFtOnMzY3JldA=="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + (c.verb ? c.verb : "http_get"));
        const size_t before = events.size();
        ASSERT_GE(c.verb ? Request(c.url, c.verb, "k=v") : Get(c.url), 0);
        PumpUntil(before + 1);
        const auto got = Lines(events[before].map.at("result"));
        EXPECT_EQ(events[before].map.at("http_status"), "200");
        EXPECT_EQ(got.at("verb"), c.verb ? c.verb : "GET");
        const std::string path = c.url.substr(c.url.find('/', 8));
        EXPECT_EQ(got.at("path"), path);
        EXPECT_EQ(got.at("accept"), c.accept);
        EXPECT_EQ(got.at("auth"), c.auth);
    }
}

TEST_F(HttpPeersTest, TlsServerIsTrustedOnlyThroughItsAuthority) {
    ASSERT_TRUE(MakeAuthority("ca1"));
    ASSERT_TRUE(MakeAuthority("ca2"));
    const int port = StartPeer(root + "/ca1/server.pem", root + "/ca1/server.key");
    ASSERT_GT(port, 0);
    const std::string url = "https://localhost:" + std::to_string(port) + "/secure";

    // Without the authority the system's own do not know the server.
    ASSERT_GE(Get(url), 0);
    PumpUntil(1);
    EXPECT_EQ(events[0].map.at("status"), "-1");
    // Another authority's trust does not reach it either.
    HttpCurl_SetCertificateAuthorities((root + "/ca2/ca.pem").c_str());
    ASSERT_GE(Get(url), 0);
    PumpUntil(2);
    EXPECT_EQ(events[1].map.at("status"), "-1");
    HttpCurl_SetCertificateAuthorities((root + "/ca1/ca.pem").c_str());
    ASSERT_GE(Request(url, "POST", "over tls"), 0);
    PumpUntil(3);
    EXPECT_EQ(events[2].map.at("http_status"), "200");
    EXPECT_EQ(Lines(events[2].map.at("result")).at("body"), "over tls");
}

TEST_F(HttpPeersTest, Port443SpeaksTls) {
    const std::string cases[][2] = {
        {"http://h:443/p?q=1", "https://h:443/p?q=1"},
        {"http://u:p@h:443/", "https://u:p@h:443/"},
        {"http://h:8080/", "http://h:8080/"},
        {"https://h/", "https://h/"},
        {"http://h/", "http://h/"},
        {"http://h443:8443/443", "http://h443:8443/443"},
        {"HTTP://H:443/", "https://H:443/"},
        {"http://h:0443/", "https://h:443/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpCurl_EffectiveUrl(c[0].c_str()), c[1]) << c[0];

    ASSERT_TRUE(MakeAuthority("ca443"));
    const int port = StartPeer(root + "/ca443/server.pem", root + "/ca443/server.key", 443);
    if (port != 443) GTEST_SKIP() << "port 443 cannot be bound here";
    HttpCurl_SetCertificateAuthorities((root + "/ca443/ca.pem").c_str());
    ASSERT_GE(Get("http://localhost:443/over443"), 0);
    PumpUntil(1);
    EXPECT_EQ(events[0].map.at("http_status"), "200");
    EXPECT_EQ(Lines(events[0].map.at("result")).at("path"), "/over443");
}

} // namespace
} // namespace nettest
