// Hostile HTTP servers against a game built by the databuild tool and run by
// the shipped runner: a body without end, or one announcing 10^15 bytes,
// fails the request (status -1) while the runner's memory stays bounded and
// no step runs long, also four at once; a body under the limit still arrives
// whole.

#include "net/LoopbackServer.h"
#include "support/AssemblyGame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

// obj_main's create event: http_get of each url, and no event counted yet.
std::string CreateEvent(const std::vector<std::string>& urls) {
    std::string code;
    for (const std::string& url : urls)
        code += "    push.s \"" + url + "\"\n    conv.s.v\n    call.i http_get 1\n    popz.v\n";
    code += "    push.i.e 0\n    conv.i.v\n    pop.v.v self.done\n    exit.i\n";
    return code;
}

// The HTTP event: each final event prints "http <status> <http_status>
// <length of the result>" and is counted. Progress events (status 1) print
// nothing.
std::string HttpEvent() {
    auto find = [](const char* key) {
        return std::string("    push.s \"") + key +
               "\"\n    conv.s.v\n    push.v builtin.async_load\n    call.i ds_map_find_value 2\n";
    };
    const std::string space = "    push.s \" \"\n    conv.s.v\n    add.v.v\n";
    return find("status") +
           "    pop.v.v self.st\n"
           "    push.v self.st\n    push.i.e 1\n    conv.i.v\n    set.v.v eq\n    bt skip\n"
           "    push.s \"http \"\n    conv.s.v\n    push.v self.st\n    call.i string 1\n    add.v.v\n" +
           space + find("http_status") + "    call.i string 1\n    add.v.v\n" + space + find("result") +
           "    call.i string_length 1\n    call.i string 1\n    add.v.v\n"
           "    call.i show_debug_message 1\n    popz.v\n"
           "    push.v self.done\n    push.i.e 1\n    conv.i.v\n    add.v.v\n    pop.v.v self.done\n"
           "skip:\n    exit.i\n";
}

// The step event prints the clock, so the test sees how long each step took,
// and ends the game in the step after the last event arrived: the step that
// delivered it is measured too.
std::string StepEvent(size_t expected) {
    return "    push.s \"step \"\n    conv.s.v\n    call.i get_timer 0\n    call.i string 1\n"
           "    add.v.v\n    call.i show_debug_message 1\n    popz.v\n"
           "    push.v self.done\n    push.i.e " +
           std::to_string(expected) +
           "\n    conv.i.v\n    set.v.v ge\n    bf skip\n    call.i game_end 0\n    popz.v\n"
           "skip:\n    exit.i\n";
}

struct GameRun {
    int status = -1;
    std::string output;
    long peakKiB = 0;
    int64_t longestStep = 0; // microseconds between two steps' clocks
    std::vector<std::string> finals; // the "http ..." lines
};

class HttpHostileGame : public ::testing::Test {
protected:
    // Builds the one-object game fetching the urls and runs it until its
    // events arrived (a bound of frames, not a speed requirement).
    GameRun Play(const std::vector<std::string>& urls, const std::vector<std::string>& environment = {}) {
        const afs::path& d = dir.Path();
        std::ofstream(d / "create.asm") << CreateEvent(urls);
        std::ofstream(d / "step.asm") << StepEvent(urls.size());
        std::ofstream(d / "http.asm") << HttpEvent();
        assemblygame::Build(
            d, assemblygame::NetworkGameManifest("httpgame", "HttpGame", "Http Game", 62, "http.asm"));
        // Temporary and per-user folders of the run's own.
        for (const char* sub : {"tmp", "config", "cache"})
            afs::create_directories(d / sub);
        std::vector<std::string> env = {"RUNNER_FRAMES=900", "TMPDIR=" + (d / "tmp").string(),
                                        "XDG_CONFIG_HOME=" + (d / "config").string(),
                                        "XDG_CACHE_HOME=" + (d / "cache").string()};
        env.insert(env.end(), environment.begin(), environment.end());
        GameRun run;
        {
            childprogram::Child child({RUNNER_PROGRAM, "-game", (d / "data.win").string()},
                                      assemblygame::Environment(d, env), (d / "runner.txt").string());
            run.status = child.Wait();
            run.peakKiB = child.PeakKilobytes();
        }
        run.output = childprogram::ReadText(d / "runner.txt");
        int64_t previous = -1;
        for (const std::string& line : assemblygame::Lines(run.output)) {
            if (line.rfind("http ", 0) == 0) run.finals.push_back(line);
            if (line.rfind("step ", 0) != 0) continue;
            const int64_t now = std::stoll(line.substr(5));
            if (previous >= 0) run.longestStep = std::max(run.longestStep, now - previous);
            previous = now;
        }
        return run;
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

} // namespace
