// What a server receives from the HTTP built-ins of a game built by the
// databuild tool and run by the shipped runner: the headers and paths of
// each kind of request, and the order parked requests go out in.
#include "net/LoopbackServer.h"
#include "vm/support/CallScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace hgfs = std::filesystem;
using nettest::LoopbackServer;
using nettest::SeenRequest;

class HttpGame : public ::testing::Test {
protected:
    // Builds the game: the create statements, then an HTTP event printing
    // "ev", the url and the status of each final event; the game ends once
    // expected of them arrived.
    void Build(const std::vector<std::string>& create, int expected) {
        std::vector<std::string> statements = {"done = 0"};
        statements.insert(statements.end(), create.begin(), create.end());
        const hgfs::path& d = dir.Path();
        std::ofstream(d / "create.asm") << callscript::Assemble(statements);
        std::ofstream(d / "step.asm") << "    exit.i\n";
        std::string event;
        for (const char* s : {"st = ds_map_find_value(builtin.async_load, \"status\")", "show \"ev\"",
                              "show ds_map_find_value(builtin.async_load, \"url\")", "show st"})
            event += callscript::Compiler(s).Statement();
        event += "    push.v self.st\n    push.i.e 1\n    conv.i.v\n    set.v.v eq\n    bt skip\n"
                 "    push.v self.done\n    push.i.e 1\n    conv.i.v\n    add.v.v\n    pop.v.v self.done\n"
                 "    push.v self.done\n    push.i.e " +
                 std::to_string(expected) +
                 "\n    conv.i.v\n    set.v.v ge\n    bf skip\n    call.i game_end 0\n    popz.v\n"
                 "skip:\n    exit.i\n";
        std::ofstream(d / "http.asm") << event;
        assemblygame::Build(d, assemblygame::NetworkGameManifest("httpgame", "HttpGame", "Http Game", 62, "http.asm"));
    }
    // Each final event's url and status, from the run's output (progress
    // events have the status 1).
    static std::vector<std::pair<std::string, std::string>> Events(const std::string& output) {
        std::vector<std::pair<std::string, std::string>> events;
        const std::vector<std::string> lines = assemblygame::Lines(output);
        for (size_t i = 0; i + 2 < lines.size(); ++i)
            if (lines[i] == "ev" && lines[i + 2] != "1") events.emplace_back(lines[i + 1], lines[i + 2]);
        return events;
    }
    static std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

    assemblygame::GameDirectory dir{"http-game"};
    LoopbackServer server;
};

// A general request sends the game's own header text and nothing of a form
// type; only http_post_string names one. The path is sent with its unsafe
// characters escaped, so a space in it still fetches; a space in the query
// is escaped too, as no request line can carry it.
TEST_F(HttpGame, ServersReceiveTheGamesHeadersAndEscapedPaths) {
    struct Case {
        std::string call;
        std::string url;
        std::string path; // as the server reads it
        std::string contentType;
        std::string body;
    };
    const std::string json = "h = ds_map_create()";
    const std::vector<Case> cases = {
        {"http_request(U, \"PUT\", e, \"putbody\")", server.Url("/put"), "/put", "<none>", "putbody"},
        {"http_request(U, \"POST\", e, \"postbody\")", server.Url("/post"), "/post", "<none>", "postbody"},
        {"http_request(U, \"POST\", h, \"{}\")", server.Url("/json"), "/json", "application/json", "{}"},
        {"http_post_string(U, \"a=b\")", server.Url("/form"), "/form", "application/x-www-form-urlencoded", "a=b"},
        {"http_get(U)", server.Url("/pa th?x=1"), "/pa%20th?x=1", "<none>", ""},
        {"http_get(U)", server.Url("/q?a=b c"), "/q?a=b%20c", "<none>", ""},
        {"http_get(U)", server.Url("/a<b>{c}|^`?k=<v>"), "/a%3Cb%3E%7Bc%7D%7C%5E%60?k=<v>", "<none>", ""},
        {"http_get(U)", server.Url("/kept%20as%41is"), "/kept%20as%41is", "<none>", ""},
    };
    std::vector<std::string> create = {"e = ds_map_create()", json,
                                       "ds_map_add(h, \"Content-Type\", \"application/json\")"};
    for (const Case& c : cases) {
        server.Serve(c.path, "served");
        std::string call = c.call;
        call.replace(call.find('U'), 1, Quoted(c.url));
        create.push_back(call);
    }
    Build(create, int(cases.size()));
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=900"});
    assemblygame::ExpectOrderlyEnd(run, false);
    const auto events = Events(run.output);
    const std::vector<SeenRequest> seen = server.Seen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call + " " + c.url);
        const auto event = std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.first == c.url; });
        EXPECT_EQ(event == events.end() ? "no event" : event->second, "0") << run.output;
        const SeenRequest* request = nullptr;
        for (const SeenRequest& r : seen)
            if (r.path == c.path) request = &r;
        ASSERT_NE(request, nullptr) << run.output;
        EXPECT_EQ(request->Header("Content-Type"), c.contentType);
        EXPECT_EQ(request->body, c.body);
    }
}

// Requests past the 8 connections one host serves at once wait, and start
// oldest first as connections come free: with 7 held by the server and the
// eighth let go only once the three behind it wait, the three reach the
// server in the order the game made them.
TEST_F(HttpGame, RequestsWaitingForAConnectionStartOldestFirst) {
    std::vector<std::string> create;
    for (int i = 0; i < 7; ++i)
        create.push_back("http_get(" + Quoted(server.Url("/slow")) + ")");
    create.push_back("http_get(" + Quoted(server.Url("/trickle")) + ")");
    for (const char* p : {"/first", "/second", "/third"}) {
        server.Serve(p, p);
        create.push_back("http_get(" + Quoted(server.Url(p)) + ")");
    }
    Build(create, 11);
    const hgfs::path& d = dir.Path();
    childprogram::Child child({RUNNER_PROGRAM, "-game", (d / "data.win").string()},
                              assemblygame::Environment(d, {"RUNNER_FRAMES=900"}), (d / "runner.txt").string());
    const auto until = [&](size_t count) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (server.Seen().size() < count && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return server.Seen().size() >= count;
    };
    const bool eight = until(8);
    // The game's create event made all eleven calls before any connection
    // could come free; the waiting ones have had time to go out had they not
    // waited.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const size_t whileHeld = server.Seen().size();
    server.TrickleTo(3);
    const bool eleven = until(11);
    server.OpenGate();
    const int status = child.Wait();
    const std::string output = childprogram::ReadText(d / "runner.txt");
    ASSERT_TRUE(eight && eleven) << output;
    EXPECT_EQ(whileHeld, 8u);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    assemblygame::ExpectNoSanitizerReport(output);
    const std::vector<SeenRequest> seen = server.Seen();
    std::vector<std::string> last;
    for (size_t i = 8; i < seen.size(); ++i)
        last.push_back(seen[i].path);
    EXPECT_EQ(last, (std::vector<std::string>{"/first", "/second", "/third"})) << output;
    EXPECT_EQ(Events(output).size(), 11u) << output;
}

} // namespace
