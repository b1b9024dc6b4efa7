// http_request as a game meets it: a game built by the databuild tool and run
// by the shipped runner against a local server. A response into an empty
// buffer fills it from its seek position and stops at its end unless the
// buffer grows; an empty text as body is sent as it is.

#include "net/LoopbackServer.h"
#include "support/AssemblyGame.h"
#include "vm/support/CallScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace afs = std::filesystem;
using nettest::LoopbackServer;

// The body every buffer case fetches.
const char kBody[] = "0123456789";

class HttpRequestGame : public ::testing::Test {
protected:
    // Runs obj_main with these create and HTTP event statements; the HTTP
    // event ends the game. A progress event (status 1: part of the reply is
    // in, as on a loaded machine) runs none of them.
    // The event's lines follow a line "event".
    // With after, the event sets `after_event` instead of ending the game,
    // and the step after it runs those statements and ends it.
    assemblygame::Run Play(const std::vector<std::string>& create, std::vector<std::string> event,
                           const std::vector<std::string>& after = {}) {
        const afs::path& d = dir.Path();
        event.insert(event.begin(), "show \"event\"");
        event.push_back(after.empty() ? "game_end()" : "after_event = 1");
        std::vector<std::string> start = {"after_event = 0"};
        start.insert(start.end(), create.begin(), create.end());
        std::ofstream(d / "create.asm") << callscript::Assemble(start);
        std::string step = "    push.v self.after_event\n    push.i.e 1\n    conv.i.v\n    set.v.v eq\n    bf done\n";
        for (const std::string& s : after)
            step += callscript::Compiler(s).Statement();
        std::ofstream(d / "step.asm") << step + callscript::Compiler("game_end()").Statement() + "done:\n    exit.i\n";
        std::string code =
            callscript::Compiler("st = ds_map_find_value(builtin.async_load, \"status\")").Statement() +
            "    push.v self.st\n    push.i.e 1\n    conv.i.v\n    set.v.v eq\n    bt progress\n";
        for (const std::string& s : event)
            code += callscript::Compiler(s).Statement();
        std::ofstream(d / "http.asm") << code + "progress:\n    exit.i\n";
        assemblygame::Build(
            d, assemblygame::NetworkGameManifest("httpgame", "HttpGame", "Http Game", 62, "http.asm"));
        // A bound of frames, not a speed requirement: the event ends the game
        // (half a minute, so that a loaded machine's slow reply still comes).
        return assemblygame::RunData(d, {}, {"RUNNER_FRAMES=1800"});
    }

    std::string Url(const char* path) const { return "\"" + server.Url(path) + "\""; }

    assemblygame::GameDirectory dir{"http-request-game"};
    LoopbackServer server;
};

// The bytes a buffer of four holds after the response, as buffer_peek shows
// them, and the seek position the event's "result" and buffer_tell give.
struct BufferCase {
    const char* name;
    int type; // buffer_fixed 0, buffer_grow 1, buffer_wrap 2
    int seek;
    std::string bytes;
    int position;
};

TEST_F(HttpRequestGame, ResponsesIntoABufferStopAtItsEndUnlessItGrows) {
    server.Serve("/body", kBody);
    const std::string zero(1, '\0');
    const BufferCase cases[] = {
        {"wrap", 2, 0, "0123", 4},  {"wrap from its middle", 2, 2, zero + zero + "01", 4},
        {"fixed", 0, 0, "0123", 4}, {"fixed from its middle", 0, 1, zero + "012", 4},
        {"grow", 1, 0, "0123", 10},
    };
    for (const BufferCase& c : cases) {
        SCOPED_TRACE(c.name);
        const assemblygame::Run run =
            Play({"w = buffer_create(4, " + std::to_string(c.type) + ", 1)",
                  "buffer_seek(w, 0, " + std::to_string(c.seek) + ")", "show \"request\"",
                  "show http_request(" + Url("/body") + ", \"GET\", -1, w)"},
                 {"show ds_map_find_value(builtin.async_load, \"result\")",
                  "show ds_map_find_value(builtin.async_load, \"sizeDownloaded\")", "show buffer_tell(w)",
                  "show buffer_peek(w, 0, 1)", "show buffer_peek(w, 1, 1)", "show buffer_peek(w, 2, 1)",
                  "show buffer_peek(w, 3, 1)", "show buffer_get_size(w)"});
        assemblygame::ExpectOrderlyEnd(run, false);
        assemblygame::ExpectLines(run, {"request", "0"});
        std::vector<std::string> expected = {"event", std::to_string(c.position),
                                             std::to_string(sizeof kBody - 1), std::to_string(c.position)};
        for (char byte : c.bytes)
            expected.push_back(std::to_string(static_cast<unsigned char>(byte)));
        expected.push_back(std::to_string(c.type == 1 ? c.position : 4));
        assemblygame::ExpectLines(run, expected);
    }
}

// Pins a departure: an empty text is sent as an empty body, not read as a
// buffer id (which would raise the reader's incorrect-type error), since
// games send their GET requests with "" as the body.
TEST_F(HttpRequestGame, AnEmptyTextBodyIsSentAsAnEmptyText) {
    const assemblygame::Run run =
        Play({"b = buffer_create(0, 1, 1)", "show \"request\"",
              "show http_request(" + Url("/echo") + ", \"POST\", -1, \"\")"},
             {"show ds_map_find_value(builtin.async_load, \"result\")",
              "show ds_map_find_value(builtin.async_load, \"status\")", "show buffer_get_size(b)"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"request", "0"});
    // A text event with nothing in it; the grow buffer named by id 0 is
    // left alone.
    assemblygame::ExpectLines(run, {"event", "", "-1", "0"});
    const std::vector<nettest::SeenRequest> seen = server.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].Header("Content-Length"), "0");
    EXPECT_EQ(seen[0].body, "");
}

// The url and the method are read as text: a url of a kind that has none
// ends the game with the reader's error and sends nothing, while a number's
// text has no scheme and gives -1 quietly.
TEST_F(HttpRequestGame, AUrlOrMethodWithoutTextIsAnErrorAndANumberUrlGivesMinusOne) {
    const std::string url = Url("/echo");
    struct Case {
        const char* what;
        std::string call;
        const char* message;
    };
    const Case cases[] = {
        {"undefined url", "http_request(ds_map_find_value(m, \"none\"), \"GET\", -1, \"\")",
         "http_request argument 1 incorrect type (undefined) expecting a String (KXGS)"},
        {"array url", "http_request(array_create(1), \"GET\", -1, \"\")",
         "http_request argument 1 incorrect type (array) expecting a String (KXGS)"},
        {"pointer url", "http_request(ptr(7), \"GET\", -1, \"\")",
         "http_request argument 1 incorrect type (ptr) expecting a String (KXGS)"},
        {"undefined method", "http_request(" + url + ", ds_map_find_value(m, \"none\"), -1, \"\")",
         "http_request argument 2 incorrect type (undefined) expecting a String (KXGS)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const assemblygame::Run run =
            callscript::RunStatements(dir.Path(), {"m = ds_map_create()", "show " + c.call});
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(std::find(run.lines.begin(), run.lines.end(), "end"), run.lines.end()) << run.output;
        assemblygame::ExpectOrderlyEnd(run, true);
    }
    const assemblygame::Run run =
        callscript::RunStatements(dir.Path(), {"show http_request(5, \"GET\", -1, \"\")"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"-1", "end"});
    EXPECT_TRUE(server.Seen().empty());
}

// A download that fails (a refused connection, a server that closes
// early) leaves the file it would have replaced as it was and reports
// status -1; a whole one replaces it with status 0.
TEST_F(HttpRequestGame, AFailedDownloadLeavesAGoodFileAndSaysSo) {
    server.Serve("/whole", "NEWBODY");
    const struct {
        const char* name;
        std::string url;
        const char* status;
        const char* content;
    } cases[] = {
        {"refused", "\"http://127.0.0.1:1/x\"", "-1", "GOOD"},
        {"closed early", Url("/cut"), "-1", "GOOD"},
        {"whole", Url("/whole"), "0", "NEWBODY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const assemblygame::Run run =
            Play({"f = file_text_open_write(\"good.txt\")", "file_text_write_string(f, \"GOOD\")",
                  "file_text_close(f)", "r = http_get_file(" + c.url + ", \"good.txt\")"},
                 {"show ds_map_find_value(builtin.async_load, \"status\")", "f = file_text_open_read(\"good.txt\")",
                  "show file_text_read_string(f)", "file_text_close(f)"});
        assemblygame::ExpectOrderlyEnd(run, false);
        assemblygame::ExpectLines(run, {"event", c.status, c.content});
    }
}

// The reply's headers map goes with the event: a game that destroys it
// there and makes a map of its own (which may take the freed id) keeps
// that map after the event.
TEST_F(HttpRequestGame, AMapMadeAfterTheGameDestroyedTheHeadersMapOutlivesTheEvent) {
    const assemblygame::Run run =
        Play({"data = -1", "r = http_get(" + Url("/hello") + ")"},
             {"h = ds_map_find_value(builtin.async_load, \"response_headers\")", "ds_map_destroy(h)",
              "data = ds_map_create()", "ds_map_add(data, \"hp\", 3)", "show h", "show data"},
             {"show ds_exists(data, 1)", "show ds_map_find_value(data, \"hp\")"});
    assemblygame::ExpectOrderlyEnd(run, false);
    // The game's map took the headers map's id.
    const auto event = std::find(run.lines.begin(), run.lines.end(), "event");
    ASSERT_LT(event + 2, run.lines.end()) << run.output;
    EXPECT_EQ(*(event + 1), *(event + 2)) << run.output;
    assemblygame::ExpectLines(run, {"1", "3"});
}

} // namespace
