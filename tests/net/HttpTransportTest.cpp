// HTTP requests end to end against a loopback server the test starts itself.
#include "net/HttpTestSupport.h"

#include "data/buffer/BufferTable.h"
#include "data/containers/DsNative.h"
#include "data/http/HttpBuiltins.h"
#include "net/HttpTransportCurl.h"

#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>

using filetest::Args;
using filetest::CallInto;
using filetest::Result;

namespace nettest {
namespace {

class HttpTransportTest : public HttpWorld {
protected:
    void TearDown() override {
        HttpWorld::TearDown();
        // Every record is gone, and with it every byte of the budget.
        EXPECT_EQ(HttpCurl_BytesHeld(), 0);
        HttpCurl_SetLimits(0, 0);
    }
    double Get(const std::string& url) {
        Args a;
        a.Str(url.c_str());
        Result r;
        CallInto(r, F_HttpGet, a);
        return r.Real();
    }
    double Request(const std::string& url, const char* verb, int headerMap, Args& body) {
        Args a;
        a.Str(url.c_str()).Str(verb).Num(headerMap);
        for (RValue& v : body.values) {
            RValue copy;
            RValue_MakeUndefined(&copy);
            copy.CopyFrom(&v);
            a.values.push_back(copy);
        }
        Result r;
        CallInto(r, F_HttpRequest, a);
        return r.Real();
    }
    LoopbackServer server;
};

TEST_F(HttpTransportTest, GetDeliversBodyStatusAndFirstOfRepeatedHeaders) {
    const double id = Get(server.Url("/hello"));
    ASSERT_GE(id, 0);
    PumpUntil(1);
    const Event& e = events[0];
    EXPECT_EQ(e.subtype, 62);
    EXPECT_EQ(e.map.at("id"), std::to_string(static_cast<int>(id)));
    EXPECT_EQ(e.map.at("url"), server.Url("/hello"));
    EXPECT_EQ(e.map.at("result"), "hello world");
    EXPECT_EQ(e.map.at("http_status"), "200");
    EXPECT_EQ(e.map.at("status"), "0");
    EXPECT_EQ(e.headers.at("X-Dup"), "first");
    EXPECT_EQ(e.headers.at("Content-Type"), "text/plain");
    ASSERT_EQ(server.Seen().size(), 1u);
    EXPECT_EQ(server.Seen()[0].method, "GET");
    EXPECT_EQ(server.Seen()[0].Header("User-Agent"), "Ostrand HTTP");
    // The event's maps are gone once it ran; async_load is back to -1.
    EXPECT_EQ(AsyncLoad_Get(), -1);
    EXPECT_EQ(DS_LiveCount(kDsKindMap), 0);
}

TEST_F(HttpTransportTest, RequestIdsRiseAndOtherSchemesStartNothing) {
    for (const char* url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "HTTP://127.0.0.1/", ""})
        EXPECT_EQ(Get(url), -1) << url;
    EXPECT_EQ(AsyncRequests_Head(), nullptr);
    const double first = Get(server.Url("/hello"));
    const double second = Get(server.Url("/hello"));
    EXPECT_EQ(second, first + 1);
    PumpUntil(2);
}

TEST_F(HttpTransportTest, PostStringSendsTheTextAsAForm) {
    Args a;
    a.Str(server.Url("/echo").c_str()).Str("name=ann&score=12");
    Result r;
    CallInto(r, F_HttpPostString, a);
    ASSERT_GE(r.Real(), 0);
    PumpUntil(1);
    EXPECT_EQ(events[0].map.at("result"), "name=ann&score=12");
    const SeenRequest seen = server.Seen().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(HttpTransportTest, ContentLengthOfTheHeaderMapCutsABufferBody) {
    const int headers = DS_CreateMap();
    DS_MapAddString(headers, "X-Token", "abc");
    DS_MapAddReal(headers, "Content-Length", 5);
    const int buffer = Buffer_Create(16, buffer_grow, 1);
    IBuffer* b = Buffer_Get(buffer);
    for (int i = 0; i < 10; ++i) {
        RValue v;
        v.kind = static_cast<uint32_t>(RValueKind::Real);
        v.flags = 0;
        v.real = '0' + i;
        b->Write(buffer_u8, &v);
    }
    Args body;
    body.Num(buffer);
    ASSERT_GE(Request(server.Url("/echo"), "PUT", headers, body), 0);
    PumpUntil(1);
    const SeenRequest seen = server.Seen().at(0);
    EXPECT_EQ(seen.method, "PUT");
    EXPECT_EQ(seen.Header("X-Token"), "abc");
    EXPECT_EQ(seen.Header("Content-Length"), "5");
    EXPECT_EQ(seen.body, "01234");
    EXPECT_EQ(events[0].map.at("result"), "01234");
}

TEST_F(HttpTransportTest, EachVerbIsSentAsNamedWithOrWithoutABody) {
    struct Case {
        const char* verb;
        const char* body;
        const char* received;
    };
    const Case cases[] = {{"GET", "", ""},    {"GET", "query", "query"}, {"POST", "", ""},
                          {"DELETE", "", ""}, {"PATCH", "p=1", "p=1"},   {"HEAD", "", ""}};
    for (const Case& c : cases) {
        Args body;
        body.Str(c.body);
        ASSERT_GE(Request(server.Url("/echo"), c.verb, -1, body), 0);
    }
    PumpUntil(std::size(cases));
    const std::vector<SeenRequest> seen = server.Seen();
    ASSERT_EQ(seen.size(), std::size(cases));
    std::multiset<std::string> expected, got;
    for (const Case& c : cases)
        expected.insert(std::string(c.verb) + ":" + c.received);
    for (const SeenRequest& r : seen)
        got.insert(r.method + ":" + r.body);
    EXPECT_EQ(got, expected);
}

TEST_F(HttpTransportTest, ContentLengthLargerThanATextBodySendsOnlyTheText) {
    const int headers = DS_CreateMap();
    DS_MapAddReal(headers, "Content-Length", 4000);
    Args body;
    body.Str("short");
    ASSERT_GE(Request(server.Url("/echo"), "POST", headers, body), 0);
    PumpUntil(1);
    const SeenRequest seen = server.Seen().at(0);
    EXPECT_EQ(seen.Header("Content-Length"), "5");
    EXPECT_EQ(seen.body, "short");
}

TEST_F(HttpTransportTest, EmptyBufferBodyReceivesTheResponseAndIsHeldUntilTheEvent) {
    const int buffer = Buffer_Create(4, buffer_grow, 1);
    IBuffer* b = Buffer_Get(buffer);
    b->seekPosition = 2;
    Args body;
    body.Num(buffer);
    ASSERT_GE(Request(server.Url("/hello"), "GET", -1, body), 0);
    EXPECT_EQ(b->referenceCount, 1); // buffer_delete refuses it now
    PumpUntil(1);
    const Event& e = events[0];
    EXPECT_EQ(e.map.at("result"), "13");
    EXPECT_EQ(e.map.at("contentLength"), "11");
    EXPECT_EQ(e.map.at("sizeDownloaded"), "11");
    EXPECT_EQ(e.map.at("status"), "0");
    EXPECT_EQ(b->referenceCount, 0);
    EXPECT_EQ(b->seekPosition, 13);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->data) + 2, 11), "hello world");
}

TEST_F(HttpTransportTest, GetFileWritesTheBodyIntoTheSaveArea) {
    Args a;
    a.Str(server.Url("/hello").c_str()).Str("downloads/greeting.txt");
    Result r;
    CallInto(r, F_HttpGetFile, a);
    ASSERT_GE(r.Real(), 0);
    PumpUntil(1);
    EXPECT_EQ(events[0].map.at("result"), save + "/downloads/greeting.txt");
    EXPECT_EQ(events[0].map.at("status"), "0");
    EXPECT_EQ(ReadFile(save + "/downloads/greeting.txt"), "hello world");
}

TEST_F(HttpTransportTest, GetFileOutsideTheSaveAreaWritesNothing) {
    Args a;
    a.Str(server.Url("/hello").c_str()).Str((outside + "/stolen.txt").c_str());
    Result r;
    CallInto(r, F_HttpGetFile, a);
    PumpUntil(1);
    EXPECT_EQ(events[0].map.at("status"), "-1");
    EXPECT_FALSE(Exists(outside + "/stolen.txt"));
}

TEST_F(HttpTransportTest, RedirectIsFollowedAndNotFoundKeepsItsStatus) {
    Get(server.Url("/redirect"));
    PumpUntil(1);
    EXPECT_EQ(events[0].map.at("result"), "hello world");
    EXPECT_EQ(events[0].map.at("http_status"), "200");
    EXPECT_EQ(events[0].headers.count("Location"), 0u); // headers of the final response only
    Get(server.Url("/nowhere"));
    PumpUntil(2);
    EXPECT_EQ(events[1].map.at("http_status"), "404");
    EXPECT_EQ(events[1].map.at("result"), "not found");
    EXPECT_EQ(events[1].map.at("status"), "0");
}

TEST_F(HttpTransportTest, RefusedConnectionFinishesWithNoBytesAndLogsItsError) {
    g_HttpInUse = true;
    Get("http://127.0.0.1:" + std::to_string(LoopbackServer::ClosedPort()) + "/hello");
    PumpUntil(1);
    EXPECT_EQ(events[0].map.at("status"), "-1");
    EXPECT_EQ(events[0].map.at("result"), "");
    EXPECT_EQ(events[0].map.at("http_status"), "200");
    EXPECT_NE(filetest::CapturedLog().find("HttpError:HttpSendRequest: "), std::string::npos);
}

TEST_F(HttpTransportTest, UrlThatDoesNotSplitIsLoggedAndFailsAtTheConnect) {
    g_HttpInUse = true;
    const char* urls[] = {"http://", "http://[::1/x", "http://a b/x"};
    for (const char* url : urls)
        ASSERT_GE(Get(url), 0) << url;
    PumpUntil(std::size(urls));
    for (const Event& e : events) {
        EXPECT_EQ(e.map.at("status"), "-1") << e.map.at("url");
        EXPECT_EQ(e.map.at("http_status"), "200") << e.map.at("url");
        EXPECT_EQ(e.map.at("result"), "") << e.map.at("url");
    }
    const std::string log = filetest::CapturedLog();
    auto count = [&log](const std::string& text) {
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("InternetCanonicalizeUrl: "), std::size(urls)) << log;
    EXPECT_EQ(count("HttpError:InternetConnect: "), std::size(urls)) << log;
    EXPECT_EQ(count("HttpSendRequest"), 0u) << log;
    EXPECT_TRUE(server.Seen().empty());
}

TEST_F(HttpTransportTest, HttpsIsNeverDowngradedToAPlainServer) {
    Get("https://127.0.0.1:" + std::to_string(server.Port()) + "/hello");
    PumpUntil(1);
    EXPECT_EQ(events[0].map.at("status"), "-1");
}

TEST_F(HttpTransportTest, HeaderValueWithALineBreakRefusesTheRequest) {
    for (const char* value : {"a\r\nInjected: yes", "a\nInjected: yes", "a\rb"}) {
        const int headers = DS_CreateMap();
        DS_MapAddString(headers, "X-Evil", value);
        Args body;
        body.Str("");
        EXPECT_EQ(Request(server.Url("/echo"), "GET", headers, body), -1);
    }
    EXPECT_EQ(AsyncRequests_Head(), nullptr);
    // The transport refuses such lines from any caller.
    HTTP_Request(server.Url("/echo").c_str(), "GET", "X-A: a\nInjected: yes\r\n", nullptr, HttpCallback_Text,
                 nullptr, nullptr, 0);
    HTTP_Request(server.Url("/echo").c_str(), "GET\r\nX: y", "", nullptr, HttpCallback_Text, nullptr, nullptr,
                 0);
    PumpUntil(2);
    EXPECT_EQ(events[0].map.at("status"), "-1");
    EXPECT_EQ(events[1].map.at("status"), "-1");
    EXPECT_TRUE(server.Seen().empty());
}

TEST_F(HttpTransportTest, BodyWithoutLengthArrivesWhole) {
    Get(server.Url("/big"));
    PumpUntil(1);
    const std::string& body = events[0].map.at("result");
    ASSERT_EQ(body.size(), 300000u);
    EXPECT_EQ(body.substr(0, 3), "abc");
    EXPECT_EQ(body[299999], static_cast<char>('a' + 299999 % 26));
}

// One host serves at most kHttpMaxHostConnections requests at once: the
// next one to it waits for a connection, holding no response block, while a
// request to another host is answered meanwhile.
TEST_F(HttpTransportTest, ARequestPastTheHostsConnectionsWaitsAndNoOtherHostDoes) {
    for (int i = 0; i <= kHttpMaxHostConnections; ++i)
        Get(server.Url("/slow"));
    for (int i = 0; i < 5000 && server.Seen().size() < size_t(kHttpMaxHostConnections); ++i)
        Thread_Sleep(1);
    LoopbackServer other;
    Get(other.Url("/hello"));
    PumpUntil(1);
    EXPECT_EQ(events[0].map.at("result"), "hello world");
    EXPECT_EQ(server.Seen().size(), size_t(kHttpMaxHostConnections));
    {
        HttpLockScope lock;
        for (HTTP_REQ_CONTEXT* record = AsyncRequests_Head(); record; record = record->next)
            EXPECT_EQ(record->data, nullptr);
    }
    server.OpenGate();
    PumpUntil(kHttpMaxHostConnections + 2);
    std::multiset<std::string> results;
    for (const Event& e : events)
        results.insert(e.map.at("result"));
    EXPECT_EQ(results.count("slow"), size_t(kHttpMaxHostConnections) + 1);
}

// All hosts together hold at most kHttpMaxConnections connections: with
// every host at its own bound and more hosts than fit, the rest wait, and
// all are answered once the first ones are.
TEST_F(HttpTransportTest, AllHostsTogetherHoldAtMostTheTotalConnections) {
    constexpr int kHosts = kHttpMaxConnections / kHttpMaxHostConnections + 1;
    std::vector<std::unique_ptr<LoopbackServer>> hosts;
    for (int h = 0; h < kHosts; ++h) {
        hosts.push_back(std::make_unique<LoopbackServer>());
        for (int i = 0; i < kHttpMaxHostConnections; ++i)
            Get(hosts.back()->Url("/slow"));
    }
    auto reached = [&] {
        size_t seen = 0;
        for (const auto& host : hosts)
            seen += host->Seen().size();
        return seen;
    };
    for (int i = 0; i < 5000 && reached() < size_t(kHttpMaxConnections); ++i)
        Thread_Sleep(1);
    Thread_Sleep(300);
    EXPECT_EQ(reached(), size_t(kHttpMaxConnections));
    for (const auto& host : hosts)
        host->OpenGate();
    PumpUntil(size_t(kHosts * kHttpMaxHostConnections));
    for (const Event& e : events)
        EXPECT_EQ(e.map.at("result"), "slow");
}

// A request waiting for one of its host's connections starts as soon as one
// is free: the waiting ones reach the server with no step run in between.
TEST_F(HttpTransportTest, WaitingRequestsStartWithoutWaitingForAStep) {
    for (int i = 0; i < kHttpMaxHostConnections; ++i)
        Get(server.Url("/slow"));
    server.Serve("/waiting1", "one");
    server.Serve("/waiting2", "two");
    Get(server.Url("/waiting1"));
    Get(server.Url("/waiting2"));
    EXPECT_EQ(HttpCurl_ThreadCount(), kHttpMaxHostConnections + 2);
    server.OpenGate();
    for (int i = 0; i < 5000 && server.Seen().size() < size_t(kHttpMaxHostConnections) + 2; ++i)
        Thread_Sleep(2);
    EXPECT_EQ(server.Seen().size(), size_t(kHttpMaxHostConnections) + 2);
    PumpUntil(kHttpMaxHostConnections + 2);
    std::multiset<std::string> results;
    for (const Event& e : events)
        results.insert(e.map.at("result"));
    EXPECT_EQ(results.count("slow"), size_t(kHttpMaxHostConnections));
    EXPECT_EQ(results.count("one"), 1u);
    EXPECT_EQ(results.count("two"), 1u);
    EXPECT_EQ(HttpCurl_ThreadCount(), 0);
}

// One thread runs every transfer: a burst makes one, and a second burst
// soon after runs on it.
TEST_F(HttpTransportTest, ABurstAfterABurstMakesNoNewThreads) {
    const int before = HttpCurl_ThreadsMade();
    constexpr int kBurst = kHttpMaxHostConnections + 3;
    for (int burst = 1; burst <= 2; ++burst) {
        for (int i = 0; i < kBurst; ++i)
            Get(server.Url("/hello"));
        PumpUntil(size_t(burst * kBurst));
        EXPECT_EQ(HttpCurl_ThreadCount(), 0);
    }
    for (const Event& e : events)
        EXPECT_EQ(e.map.at("result"), "hello world");
    EXPECT_EQ(server.Seen().size(), size_t(2 * kBurst));
    EXPECT_EQ(HttpCurl_ThreadsMade() - before, 1);
}

// Every request whose transfer has ended by the pump is collected by it, not
// only some of them, so each finished request is delivered in that same step.
TEST_F(HttpTransportTest, RequestsWhoseThreadsAllEndedAreAllDeliveredByOnePump) {
    constexpr int kRequests = 3;
    for (int i = 0; i < kRequests; ++i)
        Get(server.Url("/hello"));
    ASSERT_EQ(HttpCurl_ThreadCount(), kRequests);
    auto allEnded = [] {
        HttpLockScope lock;
        int ended = 0;
        for (HTTP_REQ_CONTEXT* record = AsyncRequests_Head(); record; record = record->next)
            if (auto* context = dynamic_cast<HTTP_REQ_CONTEXT_CURL*>(record))
                ended += context->threadEnded.load(std::memory_order_acquire) ? 1 : 0;
        return ended == kRequests;
    };
    for (int i = 0; i < 15000 && !allEnded(); ++i)
        Thread_Sleep(2);
    ASSERT_TRUE(allEnded()) << "the workers did not end";
    EXPECT_EQ(Async_DispatchPending(), kRequests);
    EXPECT_EQ(events.size(), size_t(kRequests));
    EXPECT_EQ(HttpCurl_ThreadCount(), 0);
}

TEST_F(HttpTransportTest, BodyArrivingInPiecesRaisesProgressWithTheBytesSoFar) {
    const double id = Get(server.Url("/trickle"));
    ASSERT_GE(id, 0);
    // The head alone already gives the announced length.
    PumpUntilProgress("0");
    server.TrickleTo(1);
    PumpUntilProgress("4");
    server.TrickleTo(2);
    PumpUntilProgress("8");
    server.TrickleTo(3);
    PumpUntil(1);
    const std::set<std::string> possible{"0", "4", "8", "12"};
    for (const Event& p : progress) {
        EXPECT_EQ(p.map.at("id"), std::to_string(static_cast<int>(id)));
        EXPECT_EQ(p.map.at("url"), server.Url("/trickle"));
        EXPECT_EQ(p.map.at("contentLength"), "12");
        EXPECT_EQ(p.map.at("status"), "1");
        EXPECT_EQ(possible.count(p.map.at("sizeDownloaded")), 1u) << p.map.at("sizeDownloaded");
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].map.at("result"), "abcdefghijkl");
    EXPECT_EQ(events[0].map.at("status"), "0");
    EXPECT_EQ(events[0].map.count("sizeDownloaded"), 0u);
    // No progress event once the final one has run.
    const size_t before = progress.size();
    Async_DispatchPending();
    EXPECT_EQ(progress.size(), before);
    EXPECT_EQ(DS_LiveCount(kDsKindMap), 0);
}

TEST_F(HttpTransportTest, ShutdownEndsTransfersThatWouldWaitForever) {
    Get(server.Url("/slow"));
    Get(server.Url("/slow"));
    while (server.Seen().size() < 2)
        Thread_Sleep(1);
    AsyncRequests_FreeAll(); // the gate never opens
    EXPECT_EQ(HttpCurl_ThreadCount(), 0);
    EXPECT_EQ(AsyncRequests_Head(), nullptr);
}

TEST_F(HttpTransportTest, AFileRequestNeverDeliveredReleasesItsPath) {
    Args a;
    a.Str(server.Url("/slow").c_str()).Str("downloads/never.txt");
    Result r;
    CallInto(r, F_HttpGetFile, a);
    while (server.Seen().empty())
        Thread_Sleep(1);
    HTTP_REQ_CONTEXT* record = AsyncRequests_Head();
    ASSERT_NE(record, nullptr);
    // The path travels with the record and its clean-up releases it (the
    // leak checker of the sanitizer build sees one left behind).
    const HttpFileTarget* target = Http_FileTargetOf(record);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(record->userData, target);
    EXPECT_EQ(std::string(target->path), save + "/downloads/never.txt");
    EXPECT_EQ(record->cleanup, HttpCleanup_FilePath);
    AsyncRequests_FreeAll();
    EXPECT_EQ(AsyncRequests_Head(), nullptr);
    EXPECT_FALSE(Exists(save + "/downloads/never.txt"));
}

constexpr int64_t kMiB = int64_t(1) << 20;

// A body past the limit stops the transfer at once and fails the request
// with no body; one of exactly the limit arrives whole.
TEST_F(HttpTransportTest, ABodyPastTheLimitFailsTheRequestAndIsNotReadFurther) {
    HttpCurl_SetLimits(kMiB, 0);
    g_HttpInUse = true;
    struct Case {
        std::string path;
        bool whole;
    };
    const std::vector<Case> cases = {
        {"/endless", false},
        {"/huge", false},
        {"/sized/" + std::to_string(kMiB + 1), false},
        {"/sized/" + std::to_string(kMiB), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        filetest::CapturedLog().clear();
        const int64_t sentBefore = server.HostileBytesSent();
        Get(server.Url(c.path.c_str()));
        PumpUntil(events.size() + 1);
        const Event& e = events.back();
        EXPECT_EQ(e.map.at("http_status"), "200");
        if (c.whole) {
            EXPECT_EQ(e.map.at("status"), "0");
            EXPECT_EQ(e.map.at("result").size(), size_t(kMiB));
            EXPECT_EQ(filetest::CapturedLog().find("HttpError:"), std::string::npos);
            continue;
        }
        EXPECT_EQ(e.map.at("status"), "-1");
        EXPECT_EQ(e.map.at("result"), "");
        EXPECT_NE(filetest::CapturedLog().find("HttpError:InternetReadFile: the body of " + server.Url(c.path.c_str()) +
                                               " passes the limit of 1048576 bytes held in memory"),
                  std::string::npos)
            << filetest::CapturedLog();
        // Stopped at the limit, not at the server's end (what the sockets'
        // buffers took in is all that went beyond).
        EXPECT_LT(server.HostileBytesSent() - sentBefore, 48 * kMiB);
    }
}

// The bodies of all requests in flight share one budget, and each holds
// only what arrived, whatever length it announced: requests that would pass
// the budget fail, and what the delivered ones held is given back.
TEST_F(HttpTransportTest, TheRequestsInFlightShareOneBudget) {
    HttpCurl_SetLimits(kMiB, 2 * kMiB);
    g_HttpInUse = true;
    // Each announces 900,000 bytes and sends 1,000; the rest waits behind
    // the gate. Together they announce more than the budget, yet all wait.
    for (int i = 0; i < 4; ++i)
        Get(server.Url("/gated/900000"));
    std::set<std::string> started;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (started.size() < 4 && std::chrono::steady_clock::now() < limit) {
        Async_DispatchPending();
        for (const Event& e : progress)
            if (e.map.at("sizeDownloaded") == "1000") started.insert(e.map.at("id"));
        Thread_Sleep(1);
    }
    ASSERT_EQ(started.size(), 4u);
    EXPECT_TRUE(events.empty());
    EXPECT_LE(HttpCurl_BytesHeld(), 4 * kHttpInitialBuffer);
    EXPECT_GT(HttpCurl_BytesHeld(), 0);
    // Every exchange ends before any event is taken, so a delivered body
    // holds its share meanwhile: the whole bodies pass the budget, so at
    // least one fails and at most two arrive.
    server.OpenGate();
    const auto ended = [] {
        for (HTTP_REQ_CONTEXT* r = AsyncRequests_Head(); r; r = r->next)
            if (!static_cast<HTTP_REQ_CONTEXT_CURL*>(r)->threadEnded.load()) return false;
        return true;
    };
    for (int i = 0; i < 30000 && !ended(); ++i)
        Thread_Sleep(1);
    ASSERT_TRUE(ended());
    PumpUntil(4);
    int delivered = 0;
    for (const Event& e : events) {
        if (e.map.at("status") == "0") {
            EXPECT_EQ(e.map.at("result").size(), 900000u);
            ++delivered;
        } else {
            EXPECT_EQ(e.map.at("status"), "-1");
            EXPECT_EQ(e.map.at("result"), "");
        }
    }
    EXPECT_GE(delivered, 1);
    EXPECT_LE(delivered, 2);
    EXPECT_NE(filetest::CapturedLog().find("pass their budget of 2097152 bytes (RUNNER_HTTP_BUDGET_MB)"),
              std::string::npos)
        << filetest::CapturedLog();
    // Delivered requests hold nothing: a request as large again goes through.
    EXPECT_EQ(HttpCurl_BytesHeld(), 0);
    Get(server.Url("/sized/1000000"));
    Get(server.Url("/sized/1000000"));
    PumpUntil(6);
    EXPECT_EQ(events[4].map.at("status"), "0");
    EXPECT_EQ(events[5].map.at("status"), "0");
}

// A download into a file holds no body in memory, so the memory limit does
// not bound it; the old file stays whole until the new one is complete.
TEST_F(HttpTransportTest, GetFileStreamsPastTheMemoryLimitAndReplacesTheFileOnceComplete) {
    HttpCurl_SetLimits(kMiB, kMiB);
    WriteFile(save + "/downloads/big.bin", "old");
    Args a;
    a.Str(server.Url("/gated/3000000").c_str()).Str("downloads/big.bin");
    Result r;
    CallInto(r, F_HttpGetFile, a);
    PumpUntilProgress("1000");
    EXPECT_EQ(HttpCurl_BytesHeld(), 0);
    EXPECT_EQ(AsyncRequests_Head()->data, nullptr);
    EXPECT_EQ(ReadFile(save + "/downloads/big.bin"), "old");
    server.OpenGate();
    PumpUntil(1);
    EXPECT_EQ(events[0].map.at("status"), "0");
    EXPECT_EQ(events[0].map.at("result"), save + "/downloads/big.bin");
    // The download gave back what it held of the disk budget.
    EXPECT_EQ(HttpCurl_FileBytesHeld(), 0);
    const std::string body = ReadFile(save + "/downloads/big.bin");
    ASSERT_EQ(body.size(), 3000000u);
    for (size_t i = 0; i < body.size(); i += 99991)
        ASSERT_EQ(body[i], static_cast<char>('a' + i % 26)) << i;
    // Only the file itself: no temporary file is left beside it.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(save + "/downloads"))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST_F(HttpTransportTest, GetFileThatCannotBeWrittenFailsAndSaysWhere) {
    g_HttpInUse = true;
    // A file where the folder should be.
    WriteFile(save + "/blocker", "x");
    Args a;
    a.Str(server.Url("/hello").c_str()).Str("blocker/greeting.txt");
    Result r;
    CallInto(r, F_HttpGetFile, a);
    PumpUntil(1);
    EXPECT_EQ(events[0].map.at("status"), "-1");
    EXPECT_NE(filetest::CapturedLog().find("could not be written to " + save + "/blocker/greeting.txt"),
              std::string::npos)
        << filetest::CapturedLog();
    EXPECT_EQ(ReadFile(save + "/blocker"), "x");
}

TEST(HttpCapacity, GrowsByHalfPerPieceThatDoesNotFit) {
    // 300000 bytes in 32 KiB pieces from the first 128 KiB block.
    int64_t capacity = kHttpInitialBuffer, used = 0;
    std::vector<int64_t> seen{capacity};
    while (used < 300000) {
        const int64_t piece = std::min<int64_t>(kHttpReadChunk, 300000 - used);
        const int64_t next = HttpCurl_GrowCapacity(capacity, used, piece, kHttpDefaultBodyLimit);
        if (next != capacity) seen.push_back(next);
        capacity = next;
        used += piece;
    }
    EXPECT_EQ(seen, (std::vector<int64_t>{131072, 196608, 294912, 442368}));
    EXPECT_EQ(HttpCurl_GrowCapacity(1000001, 0, 32768, kHttpDefaultBodyLimit), 1000001);
    // A request starts with no block; one with no announced length starts
    // at the initial size.
    EXPECT_EQ(HttpCurl_GrowCapacity(0, 0, 11, kHttpDefaultBodyLimit), kHttpInitialBuffer);
    // Up to the limit, with room for the terminator and no more; past it,
    // nothing.
    const int64_t limit = 1000000;
    EXPECT_EQ(HttpCurl_GrowCapacity(900000, 890000, 32768, limit), limit + 1);
    EXPECT_EQ(HttpCurl_GrowCapacity(limit + 1, limit - 11, 11, limit), limit + 1);
    EXPECT_EQ(HttpCurl_GrowCapacity(limit + 1, limit - 10, 11, limit), -1);
}

// The head is kept line by line as curl hands it over: a status line starts
// the next response of a redirect, the blank line ends the head, and the
// kept text never passes its bound.
TEST(HttpHeaderLines, AStatusLineRestartsTheHeadAndABlankLineEndsIt) {
    struct Line {
        const char* bytes;
        bool restarted, ended;
        const char* text; // the kept text afterwards
    } lines[] = {
        {"HTTP/1.1 302 Found\r\n", true, false, "HTTP/1.1 302 Found\r\n"},
        {"Location: /b\r\n", false, false, "HTTP/1.1 302 Found\r\nLocation: /b\r\n"},
        {"\r\n", false, true, "HTTP/1.1 302 Found\r\nLocation: /b\r\n\r\n"},
        {"HTTP/1.1 200 OK\r\n", true, false, "HTTP/1.1 200 OK\r\n"},
        {"A: 1\n", false, false, "HTTP/1.1 200 OK\r\nA: 1\n"},
        {"\n", false, true, "HTTP/1.1 200 OK\r\nA: 1\n\n"},
    };
    std::string text;
    for (const Line& l : lines) {
        bool restarted = true, ended = true;
        ASSERT_TRUE(HttpCurl_AddHeaderLine(&text, l.bytes, std::strlen(l.bytes), &restarted, &ended))
            << l.bytes;
        EXPECT_EQ(restarted, l.restarted) << l.bytes;
        EXPECT_EQ(ended, l.ended) << l.bytes;
        EXPECT_EQ(text, l.text) << l.bytes;
    }
    // Up to the bound exactly, then nothing more.
    const std::string filler(kHttpMaxHeaderText - text.size(), 'x');
    bool restarted = false, ended = false;
    EXPECT_TRUE(HttpCurl_AddHeaderLine(&text, filler.data(), filler.size(), &restarted, &ended));
    EXPECT_EQ(text.size(), kHttpMaxHeaderText);
    EXPECT_FALSE(HttpCurl_AddHeaderLine(&text, "B: 2\r\n", 6, &restarted, &ended));
    EXPECT_EQ(text.size(), kHttpMaxHeaderText);
    // A status line starts over however long the previous head was.
    EXPECT_TRUE(HttpCurl_AddHeaderLine(&text, "HTTP/2 200\r\n", 12, &restarted, &ended));
    EXPECT_TRUE(restarted);
    EXPECT_EQ(text, "HTTP/2 200\r\n");
}

} // namespace
} // namespace nettest
