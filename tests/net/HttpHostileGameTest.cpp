// Hostile HTTP servers against a game built by the databuild tool and run by
// the shipped runner: a body without end, or one announcing 10^15 bytes,
// fails the request (status -1) while the runner's memory stays bounded and
// no step runs long, also four at once; a body under the limit still arrives
// whole. Stalled and silent servers end at the idle time-out, trickling ones
// at the lowest speed and connects never completed at the connect time-out,
// without holding up other requests, and downloads into files stay within
// their disk budget.

#include "net/LoopbackServer.h"
#include "support/AssemblyGame.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr int64_t kShadowFactor = 6;
#else
constexpr int64_t kShadowFactor = 1;
#endif

namespace afs = std::filesystem;
using nettest::LoopbackServer;

constexpr int64_t kMiB = int64_t(1) << 20;

// A url that http_get_file fetches into path (in the save area).
std::string IntoFile(const std::string& url, const std::string& path) {
    return url + "\t" + path;
}

// The call fetching one url (IntoFile's form: into a file).
std::string FetchCall(const std::string& url) {
    const size_t tab = url.find('\t');
    if (tab == std::string::npos)
        return "    push.s \"" + url + "\"\n    conv.s.v\n    call.i http_get 1\n    popz.v\n";
    return "    push.s \"" + url.substr(tab + 1) + "\"\n    conv.s.v\n    push.s \"" + url.substr(0, tab) +
           "\"\n    conv.s.v\n    call.i http_get_file 2\n    popz.v\n";
}

// obj_main's create event: fetches each url, and no event counted yet.
std::string CreateEvent(const std::vector<std::string>& urls, const std::string& extra = "") {
    std::string code = extra;
    for (const std::string& url : urls)
        code += FetchCall(url);
    code += "    push.i.e 0\n    conv.i.v\n    pop.v.v self.done\n";
    code += "    push.i.e 0\n    conv.i.v\n    pop.v.v self.steps\n    exit.i\n";
    return code;
}

// The HTTP event: each final event prints "http <status> <http_status>
// <length of the result>" and is counted. Progress events (status 1) print
// "progress <id> <sizeDownloaded>".
std::string HttpEvent() {
    auto find = [](const char* key) {
        return std::string("    push.s \"") + key +
               "\"\n    conv.s.v\n    push.v builtin.async_load\n    call.i ds_map_find_value 2\n";
    };
    const std::string space = "    push.s \" \"\n    conv.s.v\n    add.v.v\n";
    return find("status") +
           "    pop.v.v self.st\n"
           "    push.v self.st\n    push.i.e 1\n    conv.i.v\n    set.v.v eq\n    bt progress\n"
           "    push.s \"http \"\n    conv.s.v\n    push.v self.st\n    call.i string 1\n    add.v.v\n" +
           space + find("http_status") + "    call.i string 1\n    add.v.v\n" + space + find("result") +
           "    call.i string_length 1\n    call.i string 1\n    add.v.v\n"
           "    call.i show_debug_message 1\n    popz.v\n"
           "    push.v self.done\n    push.i.e 1\n    conv.i.v\n    add.v.v\n    pop.v.v self.done\n"
           "    exit.i\n"
           "progress:\n    push.s \"progress \"\n    conv.s.v\n" +
           find("id") + "    call.i string 1\n    add.v.v\n" + space + find("sizeDownloaded") +
           "    call.i string 1\n    add.v.v\n    call.i show_debug_message 1\n    popz.v\n    exit.i\n";
}

// The step event prints the clock, so the test sees how long each step took,
// and ends the game in the step after the last event arrived: the step that
// delivered it is measured too.
// The later urls are fetched in step kLaterStep, once the first ones have
// had time to start.
constexpr int kLaterStep = 30;
// extra runs first in every step; the game ends once minSteps steps ran.
std::string StepEvent(size_t expected, const std::vector<std::string>& later, const std::string& extra = "",
                      int minSteps = 0) {
    std::string code =
        extra +
        "    push.s \"step \"\n    conv.s.v\n    call.i get_timer 0\n    call.i string 1\n"
        "    add.v.v\n    call.i show_debug_message 1\n    popz.v\n"
        "    push.v self.steps\n    push.i.e 1\n    conv.i.v\n    add.v.v\n    pop.v.v self.steps\n"
        "    push.v self.steps\n    push.i.e " +
        std::to_string(kLaterStep) + "\n    conv.i.v\n    set.v.v eq\n    bf counted\n";
    for (const std::string& url : later)
        code += FetchCall(url);
    return code + "counted:\n    push.v self.steps\n    push.i.e " + std::to_string(minSteps) +
           "\n    conv.i.v\n    set.v.v ge\n    bf skip\n    push.v self.done\n    push.i.e " +
           std::to_string(expected) +
           "\n    conv.i.v\n    set.v.v ge\n    bf skip\n    call.i game_end 0\n    popz.v\n"
           "skip:\n    exit.i\n";
}

// Code a test adds to the create and step events, and the fewest steps the
// game runs.
struct Extra {
    std::string create;
    std::string step;
    int minSteps = 0;
};

struct GameRun {
    int status = -1;
    std::string output;
    long peakKiB = 0;
    int64_t longestStep = 0; // microseconds between two steps' clocks
    std::vector<std::string> finals; // the "http ..." lines
    std::vector<int64_t> arrivals;   // the clock of the step each final came in
};

class HttpHostileGame : public ::testing::Test {
protected:
    // Builds the one-object game fetching the urls and runs it until its
    // events arrived (a bound of frames, not a speed requirement).
    GameRun Play(const std::vector<std::string>& urls, const std::vector<std::string>& environment = {},
                 const std::vector<std::string>& later = {}, const Extra& extra = {}) {
        std::unique_ptr<childprogram::Child> child = Launch(urls, environment, later, extra);
        return Collect(child.get());
    }

    // Builds the game and starts it; Collect waits for its end.
    std::unique_ptr<childprogram::Child> Launch(const std::vector<std::string>& urls,
                                                const std::vector<std::string>& environment = {},
                                                const std::vector<std::string>& later = {},
                                                const Extra& extra = {}) {
        const afs::path& d = dir.Path();
        std::ofstream(d / "create.asm") << CreateEvent(urls, extra.create);
        std::ofstream(d / "step.asm")
            << StepEvent(urls.size() + later.size(), later, extra.step, extra.minSteps);
        std::ofstream(d / "http.asm") << HttpEvent();
        assemblygame::Build(
            d, assemblygame::NetworkGameManifest("httpgame", "HttpGame", "Http Game", 62, "http.asm"));
        // Temporary and per-user folders of the run's own; the temporary one
        // beside the game's folder, since a path in that maps into the save
        // area.
        for (const char* sub : {"config", "cache"})
            afs::create_directories(d / sub);
        afs::create_directories(Temp());
        std::vector<std::string> env = {"RUNNER_FRAMES=900", "TMPDIR=" + Temp().string(),
                                        "XDG_CONFIG_HOME=" + (d / "config").string(),
                                        "XDG_CACHE_HOME=" + (d / "cache").string()};
        env.insert(env.end(), environment.begin(), environment.end());
        return std::make_unique<childprogram::Child>(
            std::vector<std::string>{RUNNER_PROGRAM, "-game", (d / "data.win").string()},
            assemblygame::Environment(d, env), (d / "runner.txt").string());
    }

    GameRun Collect(childprogram::Child* child) {
        GameRun run;
        run.status = child->Wait();
        run.peakKiB = child->PeakKilobytes();
        run.output = childprogram::ReadText(dir.Path() / "runner.txt");
        int64_t previous = -1;
        for (const std::string& line : assemblygame::Lines(run.output)) {
            if (line.rfind("http ", 0) == 0) {
                run.finals.push_back(line);
                run.arrivals.push_back(previous);
            }
            if (line.rfind("step ", 0) != 0) continue;
            const int64_t now = std::stoll(line.substr(5));
            if (previous >= 0) run.longestStep = std::max(run.longestStep, now - previous);
            previous = now;
        }
        return run;
    }

    afs::path Temp() const { return dir.Path().string() + "-tmp"; }
    void TearDown() override {
        std::error_code ignored;
        afs::remove_all(Temp(), ignored);
    }

    static void ExpectEnded(const GameRun& run) {
        ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
        assemblygame::ExpectNoSanitizerReport(run.output);
    }

    assemblygame::GameDirectory dir{"http-game"};
    LoopbackServer server;
};

TEST_F(HttpHostileGame, HostileBodiesFailWithBoundedMemoryAndShortSteps) {
    // What the runner holds with a small answer: the base the bounds add to.
    // Beside it a url with no host: said, and failed at the connect.
    const GameRun base = Play({server.Url("/sized/1000"), "http://"});
    ExpectEnded(base);
    std::vector<std::string> finals = base.finals;
    std::sort(finals.begin(), finals.end());
    ASSERT_EQ(finals, (std::vector<std::string>{"http -1 200 0", "http 0 200 1000"})) << base.output;
    EXPECT_NE(base.output.find("InternetCanonicalizeUrl: "), std::string::npos) << base.output;
    EXPECT_NE(base.output.find("HttpError:InternetConnect: "), std::string::npos) << base.output;

    struct Case {
        const char* name;
        std::vector<std::string> paths;
    };
    const std::vector<Case> cases = {
        {"a chunked body without end", {"/endless"}},
        {"a length of 10^15", {"/huge"}},
        {"four at once", {"/endless", "/huge", "/endless", "/huge"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> urls;
        for (const std::string& path : c.paths)
            urls.push_back(server.Url(path.c_str()));
        const int64_t sentBefore = server.HostileBytesSent();
        const GameRun run = Play(urls);
        ExpectEnded(run);
        // Every request failed: no body, a negative status; the reply's
        // own status stays.
        EXPECT_EQ(run.finals, std::vector<std::string>(urls.size(), "http -1 200 0")) << run.output;
        EXPECT_NE(run.output.find("HttpError:InternetReadFile: "), std::string::npos) << run.output;
        // Receiving stopped at the limit (plus what the sockets' buffers
        // held), not at the server's end.
        const int64_t sent = server.HostileBytesSent() - sentBefore;
        EXPECT_LT(sent, int64_t(urls.size()) * (64 + 32) * kMiB);
        // The bodies of all requests together stay within the budget of
        // 128 MiB: well below one limit per request. The thread checker's
        // shadow memory adds three to five times what the runner touches.
        const long grown = (run.peakKiB - base.peakKiB) / 1024;
        EXPECT_LT(grown, std::min<int64_t>(int64_t(urls.size()) * 64, 128) * kShadowFactor + 32)
            << "peak " << run.peakKiB / 1024 << " MiB, base " << base.peakKiB / 1024 << " MiB";
        EXPECT_LT(run.longestStep, 500000) << run.output;
        std::printf("[ figures  ] %s: peak %ld MiB (base %ld MiB), longest step %.1f ms, %.1f MiB sent\n", c.name,
                    run.peakKiB / 1024, base.peakKiB / 1024, double(run.longestStep) / 1000.0,
                    double(sent) / double(kMiB));
    }
}

TEST_F(HttpHostileGame, BodiesUnderTheLimitArriveWholeAndTheLimitIsASetting) {
    // 20 MB under the default limit of 64 MiB, without and with a length.
    const GameRun whole = Play({server.Url("/sized/20000000"), server.Url("/big")});
    ExpectEnded(whole);
    std::vector<std::string> finals = whole.finals;
    std::sort(finals.begin(), finals.end());
    EXPECT_EQ(finals, (std::vector<std::string>{"http 0 200 20000000", "http 0 200 300000"})) << whole.output;
    EXPECT_LT(whole.longestStep, 500000) << whole.output;

    // A limit of 1 MiB cuts a body of 2 MB and says where it is set.
    const GameRun cut = Play({server.Url("/sized/2000000"), server.Url("/sized/1048576")},
                             {"RUNNER_HTTP_BODY_MB=1"});
    ExpectEnded(cut);
    finals = cut.finals;
    std::sort(finals.begin(), finals.end());
    EXPECT_EQ(finals, (std::vector<std::string>{"http -1 200 0", "http 0 200 1048576"})) << cut.output;
    EXPECT_NE(cut.output.find("passes the limit of 1048576 bytes held in memory (RUNNER_HTTP_BODY_MB)"),
              std::string::npos)
        << cut.output;

    // A setting that is no whole number of MiB is said, and the default holds.
    const GameRun wrong = Play({server.Url("/sized/2000000")}, {"RUNNER_HTTP_BODY_MB=1.5"});
    ExpectEnded(wrong);
    EXPECT_EQ(wrong.finals, std::vector<std::string>{"http 0 200 2000000"}) << wrong.output;
    EXPECT_NE(wrong.output.find("RUNNER_HTTP_BODY_MB=1.5 is not a whole number of MiB from 1 to 2047"),
              std::string::npos)
        << wrong.output;
}

// Two answers announcing a length just under the body limit that send 100
// bytes and then nothing hold only what arrived, so two small requests made
// while they stall get their answers; the stalled ones end at the idle
// time-out with their failure event.
TEST_F(HttpHostileGame, StalledBodiesHoldOnlyWhatArrivedAndEndAtTheIdleTimeOut) {
    const std::string stalled = server.Url("/stall/67108863");
    const GameRun run = Play({stalled, stalled}, {"RUNNER_HTTP_IDLE_SECONDS=2"},
                             {server.Url("/sized/1024"), server.Url("/sized/1024")});
    ExpectEnded(run);
    std::vector<std::string> finals = run.finals;
    std::sort(finals.begin(), finals.end());
    EXPECT_EQ(finals, (std::vector<std::string>{"http -1 200 0", "http -1 200 0", "http 0 200 1024",
                                                "http 0 200 1024"}))
        << run.output;
    EXPECT_EQ(run.output.find("RUNNER_HTTP_BUDGET_MB"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("HttpError:InternetReadFile: " + stalled +
                              " sent nothing for 2 seconds (RUNNER_HTTP_IDLE_SECONDS)"),
              std::string::npos)
        << run.output;
    EXPECT_LT(run.longestStep, 500000) << run.output;
    std::printf("[ figures  ] stalled bodies: %zu events, peak %ld MiB, longest step %.1f ms\n",
                run.finals.size(), run.peakKiB / 1024, double(run.longestStep) / 1000.0);
}

// Eight servers that accept and never answer take every worker; each ends at
// the idle time-out with its failure event, and a request to a good server
// made beside them then gets its answer.
TEST_F(HttpHostileGame, SilentServersEndAtTheIdleTimeOutAndAGoodRequestBesideThemSucceeds) {
    std::vector<std::string> urls(8, server.Url("/silent"));
    urls.push_back(server.Url("/sized/1000"));
    const GameRun run = Play(urls, {"RUNNER_HTTP_IDLE_SECONDS=2"});
    ExpectEnded(run);
    std::vector<std::string> finals = run.finals;
    std::sort(finals.begin(), finals.end());
    std::vector<std::string> expected(8, "http -1 200 0");
    expected.push_back("http 0 200 1000");
    EXPECT_EQ(finals, expected) << run.output;
    EXPECT_NE(run.output.find("HttpError:HttpSendRequest: " + server.Url("/silent") +
                              " sent nothing for 2 seconds (RUNNER_HTTP_IDLE_SECONDS)"),
              std::string::npos)
        << run.output;
    EXPECT_LT(run.longestStep, 500000) << run.output;
    int64_t good = -1;
    for (size_t i = 0; i < run.finals.size(); ++i)
        if (run.finals[i] == "http 0 200 1000") good = run.arrivals[i];
    std::printf("[ figures  ] silent servers: %zu events, the good answer at %.2f s\n", run.finals.size(),
                double(good) / 1e6);
}

// Eight requests to a server that announces 10^6 bytes and sends one every
// 2 s, within the idle time-out of 3 s (four of them downloads into files),
// and eight to one that never answers, then one to a good server: the good
// one is answered as soon as its server replies; the trickling ones end at
// the lowest speed and the silent ones at the idle time-out, each with
// status -1. A trickling request raises a progress event only when a byte
// came.
TEST_F(HttpHostileGame, TricklingAndSilentServersHoldUpNoOtherRequest) {
    LoopbackServer silent;
    LoopbackServer good;
    std::vector<std::string> urls;
    for (int i = 0; i < 8; ++i) {
        const std::string drip = server.Url("/drip/2000");
        urls.push_back(i % 2 ? drip : IntoFile(drip, "downloads/drip" + std::to_string(i) + ".bin"));
    }
    for (int i = 0; i < 8; ++i)
        urls.push_back(silent.Url("/silent"));
    const auto start = std::chrono::steady_clock::now();
    auto seconds = [&](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double>(t - start).count();
    };
    std::unique_ptr<childprogram::Child> child = Launch(
        urls, {"RUNNER_HTTP_IDLE_SECONDS=3", "RUNNER_HTTP_SLOW_SECONDS=4", "RUNNER_HTTP_LOWEST_SPEED=100"},
        {good.Url("/slow")});
    // The good request reaches its server (it is made about a second in).
    while (good.Seen().empty() && !child->Ended() && seconds(std::chrono::steady_clock::now()) < 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double reached = seconds(std::chrono::steady_clock::now());
    const bool goodReached = !good.Seen().empty();
    // Its server answers; the game hears of it within a second or two.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto replied = std::chrono::steady_clock::now();
    good.OpenGate();
    double answered = -1;
    while (!child->Ended() && seconds(std::chrono::steady_clock::now()) < 40) {
        const auto lines = assemblygame::Lines(childprogram::ReadText(dir.Path() / "runner.txt"));
        if (std::find(lines.begin(), lines.end(), "http 0 200 4") != lines.end()) {
            answered = std::chrono::duration<double>(std::chrono::steady_clock::now() - replied).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const GameRun run = Collect(child.get());
    const double ended = seconds(std::chrono::steady_clock::now());
    std::printf(
        "[ figures  ] 8 trickling and 8 silent beside a good request: it reached its server at %.2f s "
        "(%s), answered %.2f s after its reply, the game ended at %.2f s\n",
        reached, goodReached ? "reached" : "never reached", answered, ended);
    ASSERT_TRUE(goodReached) << run.output;
    ExpectEnded(run);
    EXPECT_GE(answered, 0) << run.output;
    EXPECT_LT(answered, 2.0) << run.output;
    std::vector<std::string> finals = run.finals;
    std::sort(finals.begin(), finals.end());
    ASSERT_EQ(finals.size(), 17u) << run.output;
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(finals[i].rfind("http -1 200 ", 0), 0u) << finals[i];
    EXPECT_EQ(finals[16], "http 0 200 4");
    EXPECT_NE(run.output.find("HttpError:InternetReadFile: " + server.Url("/drip/2000") + " moved "),
              std::string::npos)
        << run.output;
    EXPECT_NE(
        run.output.find(" seconds, below the lowest speed of 100 bytes a second (RUNNER_HTTP_LOWEST_SPEED, "
                        "RUNNER_HTTP_SLOW_SECONDS); the transfer was stopped"),
        std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("HttpError:HttpSendRequest: " + silent.Url("/silent") +
                              " sent nothing for 3 seconds (RUNNER_HTTP_IDLE_SECONDS)"),
              std::string::npos)
        << run.output;
    // No download was left behind.
    const afs::path downloads = dir.Path() / "save" / "HttpGame" / "downloads";
    EXPECT_TRUE(!afs::exists(downloads) || afs::is_empty(downloads));
    // Each progress event of a request shows more bytes than the one before
    // (the first may show the head alone).
    std::map<std::string, std::vector<long>> shown;
    for (const std::string& line : assemblygame::Lines(run.output)) {
        if (line.rfind("progress ", 0) != 0) continue;
        const size_t space = line.find(' ', 9);
        shown[line.substr(9, space - 9)].push_back(std::stol(line.substr(space + 1)));
    }
    size_t events = 0;
    for (const auto& [id, sizes] : shown) {
        events += sizes.size();
        for (size_t i = 1; i < sizes.size(); ++i)
            EXPECT_GT(sizes[i], sizes[i - 1]) << "request " << id << ", progress event " << i;
    }
    std::printf("[ figures  ] %zu progress events of %zu requests\n", events, shown.size());
}

// A listener of the test's own whose queue of connections is full: a
// connect to it is never completed (its handshake is never answered).
class FullListener {
public:
    FullListener() {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        listen(m_listen, 0);
        for (int& filler : m_fillers) {
            filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~FullListener() {
        for (int filler : m_fillers)
            close(filler);
        close(m_listen);
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
    int port = 0;

private:
    int m_listen = -1;
    int m_fillers[4] = {};
};

// A request whose connect is never completed ends at the connect time-out
// with status -1; a request to a good server made beside it is answered
// long before.
TEST_F(HttpHostileGame, AConnectNeverCompletedEndsAtItsTimeOut) {
    FullListener full;
    const std::string url = "http://127.0.0.1:" + std::to_string(full.port) + "/";
    const GameRun run = Play({url, server.Url("/sized/1000")}, {"RUNNER_HTTP_CONNECT_SECONDS=2"});
    ExpectEnded(run);
    ASSERT_EQ(run.finals.size(), 2u) << run.output;
    EXPECT_EQ(run.finals[0], "http 0 200 1000") << run.output;
    EXPECT_EQ(run.finals[1], "http -1 200 0") << run.output;
    EXPECT_NE(run.output.find("HttpError:InternetConnect: no connection to " + url +
                              " within 2 seconds (RUNNER_HTTP_CONNECT_SECONDS)"),
              std::string::npos)
        << run.output;
    EXPECT_LT(run.arrivals[0], 1000000) << run.output;
    EXPECT_GE(run.arrivals[1], 1900000) << run.output;
}

// Downloads into files write within a disk budget of their own: a body
// announcing more is refused before a byte reaches the disk, and an endless
// one stops at the budget; both fail with status -1 and leave nothing.
TEST_F(HttpHostileGame, DownloadsToDiskStayWithinTheirBudget) {
    const afs::path folder = dir.Path() / "save" / "HttpGame" / "downloads";
    struct Case {
        const char* name;
        const char* path;
        const char* log;
    };
    const std::vector<Case> cases = {
        {"a length of 10^15", "/huge",
         " announces 1000000000000000 bytes, past the 8388608 bytes downloads may write "
         "(RUNNER_HTTP_FILE_BUDGET_MB); nothing was written"},
        {"a chunked body without end", "/endless",
         "the downloads in flight pass their budget of 8388608 bytes on disk (RUNNER_HTTP_FILE_BUDGET_MB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        afs::create_directories(folder);
        // The largest the folder grew to while the runner wrote, sampled.
        std::atomic<bool> done{false};
        std::atomic<int64_t> largest{0};
        std::thread watcher([&] {
            while (!done) {
                int64_t bytes = 0;
                std::error_code error;
                for (afs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
                    bytes += int64_t(it->is_regular_file(error) ? it->file_size(error) : 0);
                largest = std::max<int64_t>(largest, bytes);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const std::string url = server.Url(c.path);
        const GameRun run = Play({IntoFile(url, "downloads/got.bin")}, {"RUNNER_HTTP_FILE_BUDGET_MB=8"});
        done = true;
        watcher.join();
        ExpectEnded(run);
        ASSERT_EQ(run.finals.size(), 1u) << run.output;
        EXPECT_EQ(run.finals[0].rfind("http -1 200 ", 0), 0u) << run.output;
        EXPECT_NE(run.output.find(c.log), std::string::npos) << run.output;
        if (c.path == std::string("/huge")) {
            EXPECT_EQ(largest, 0);
        } else {
            EXPECT_LE(largest, 8 * kMiB);
        }
        // Nothing left behind: no file, no temporary.
        EXPECT_TRUE(afs::is_empty(folder));
        std::printf("[ figures  ] %s into a file: largest on disk %.1f MiB, longest step %.1f ms\n", c.name,
                    double(largest) / double(kMiB), double(run.longestStep) / 1000.0);
        afs::remove_all(folder);
    }
}

// The save area's folder and the game's temporary folder the game writes
// in are swapped for links to a folder outside, over and over, while the
// game saves into both and downloads into the first: every write lands in
// its folder or fails, none outside.
TEST_F(HttpHostileGame, FoldersSwappedForLinksDuringWritesLeadNothingOutside) {
    const afs::path d = dir.Path();
    const afs::path outside = d / "outside";
    afs::create_directories(outside);
    // The temporary folder's "swap" is granted; a map saved in both
    // folders five times a step.
    const std::string create =
        "    push.v builtin.temp_directory\n    push.s \"swap\"\n    conv.s.v\n    add.v.v\n    pop.v.v "
        "self.temp\n"
        "    push.v self.temp\n    push.s \"temprloc\"\n    conv.s.v\n    call.i buffer_async_group_option "
        "2\n"
        "    popz.v\n"
        "    push.v self.temp\n    push.s \"/t.dat\"\n    conv.s.v\n    add.v.v\n    pop.v.v self.tempfile\n"
        "    call.i ds_map_create 0\n    pop.v.v self.map\n";
    const std::string step =
        "    push.i.e 0\n    conv.i.v\n    pop.v.v self.i\n"
        "again:\n    push.v self.i\n    push.i.e 5\n    conv.i.v\n    set.v.v lt\n    bf written\n"
        "    push.s \"swap/t.dat\"\n    conv.s.v\n    push.v self.map\n"
        "    call.i ds_map_secure_save 2\n    popz.v\n"
        "    push.v self.tempfile\n    push.v self.map\n    call.i ds_map_secure_save 2\n    popz.v\n"
        "    push.v self.i\n    push.i.e 1\n    conv.i.v\n    add.v.v\n    pop.v.v self.i\n"
        "    b again\nwritten:\n";
    std::vector<std::string> urls;
    for (int i = 0; i < 200; ++i)
        urls.push_back(IntoFile(server.Url("/sized/20000"), "swap/dl.bin"));

    std::atomic<bool> done{false};
    std::atomic<int> swaps{0};
    // Each folder is exchanged with a link to outside and back, atomically:
    // it is always there, as the folder or as the link.
    std::thread swapper([&] {
        std::vector<afs::path> folders;
        while (!done && folders.size() < 2) {
            folders.clear();
            std::error_code error;
            for (afs::path folder : {d / "save" / "HttpGame" / "swap"}) {
                if (afs::is_directory(folder, error)) folders.push_back(folder);
            }
            for (afs::directory_iterator it(Temp(), error), end; !error && it != end; it.increment(error))
                if (afs::is_directory(it->path() / "swap", error)) folders.push_back(it->path() / "swap");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (const afs::path& folder : folders)
            afs::create_directory_symlink(outside, folder.string() + ".link");
        while (!done) {
            for (const afs::path& folder : folders) {
                const std::string link = folder.string() + ".link";
                if (renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) != 0)
                    continue;
                std::this_thread::sleep_for(std::chrono::microseconds(300));
                renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
                ++swaps;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    const GameRun run = Play(urls, {}, {}, {create, step, 60});
    done = true;
    swapper.join();
    ExpectEnded(run);
    EXPECT_EQ(run.finals.size(), urls.size()) << run.output;
    std::vector<std::string> landed;
    for (const auto& entry : afs::recursive_directory_iterator(outside))
        landed.push_back(entry.path().filename().string());
    EXPECT_TRUE(landed.empty()) << landed.size() << " entries outside, the first " << landed.front();
    EXPECT_GT(swaps, 100) << run.output.substr(0, 3000);
    // The writes that were not refused went where they belong.
    EXPECT_TRUE(afs::exists(d / "save" / "HttpGame" / "swap" / "t.dat"));
    EXPECT_TRUE(afs::exists(d / "save" / "HttpGame" / "swap" / "dl.bin"));
    std::printf("[ figures  ] link swaps: %d swaps, %zu entries outside, %zu downloads\n", int(swaps),
                landed.size(), run.finals.size());
}

} // namespace
