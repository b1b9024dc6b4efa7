// Every built-in that answers later through an asynchronous event, asked
// again from its own answer's event, in a game built by the databuild tool
// and run by the shipped runner without a display: under RUNNER_FRAMES alone,
// under RUNNER_FAKE_CLOCK with RUNNER_FRAMES, and under RUNNER_FAKE_CLOCK or
// no control at all until SIGTERM. Each run ends when its control says, with
// status 0, and what a handler asks for is answered in a later step, never
// in the pass that delivers the answer before it: between two answers of a
// chain the step event runs. A second case reads the built-in table of the
// runner itself and checks that every built-in of the families that answer
// later has a row here or a reason why not.

#include "support/AsmText.h"
#include "support/AssemblyGame.h"
#include "support/CallScript.h"

#include "AudioChunks.h"
#include "assets/image/TestImages.h"
#include "net/LoopbackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What the rows' requests reach: a server of the test's own and a port on
// which nothing listens, both on the loopback.
struct Peers {
    std::string url; // a served image
    int served = 0;  // the server's port
    int refused = 0; // nothing listens there
};

// Skips an event unless async_load[? key] compares with value as asked:
// a download's progress events (status 1) are no answer, nor are the
// networking events that are not the connect's (type 4).
struct Filter {
    const char* key = nullptr;
    double value = 0;
    bool skipWhenEqual = true;
};

struct Row {
    const char* name = ""; // the built-in asked again
    int subtype = 0;       // of its answer's event
    std::vector<std::string> setup;
    std::vector<std::string> ask;   // in the create event, and again in the answer
    std::vector<std::string> again; // in the answer, when it differs
    Filter filter = {};
    int minAnswers = 2; // within the frames of the RUNNER_FRAMES run
    int waiting = 1;    // requests waiting at once, each asked again
    std::vector<std::string> step; // in the step event, after "step"
    bool audio = false;      // the game's options switch audio on
    bool audioGroup = false; // with audio group 1 of one sound
};

Row MakeRow(const char* name, int subtype, std::vector<std::string> setup, std::vector<std::string> ask,
            std::vector<std::string> again = {}, Filter filter = {}) {
    Row row;
    row.name = name;
    row.subtype = subtype;
    row.setup = std::move(setup);
    row.ask = std::move(ask);
    row.again = std::move(again);
    row.filter = filter;
    return row;
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// The rows, with the peers' addresses put in.
std::vector<Row> Rows(const Peers& peers) {
    const std::string url = "\"" + peers.url + "\"";
    const std::string served = std::to_string(peers.served), refused = std::to_string(peers.refused);
    const Filter progress = {"status", 1, true};
    const Filter connect = {"type", 4, false};
    const std::vector<std::string> socketAgain = {
        "network_destroy(ds_map_find_value(builtin.async_load, \"socket\"))"};
    auto connectRow = [&](const char* name, const std::string& port) {
        Row row =
            MakeRow(name, 68, {},
                    {"s = network_create_socket(0)", std::string(name) + "(s, \"127.0.0.1\", " + port + ")"});
        row.again = socketAgain;
        row.again.insert(row.again.end(), row.ask.begin(), row.ask.end());
        row.filter = connect;
        return row;
    };
    std::vector<Row> rows = {
        MakeRow("show_message_async", 63, {}, {"show_message_async(\"m\")"}),
        MakeRow("show_question_async", 63, {}, {"show_question_async(\"q\")"}),
        MakeRow("get_integer_async", 63, {}, {"get_integer_async(\"p\", 5)"}),
        MakeRow("get_string_async", 63, {}, {"get_string_async(\"p\", \"d\")"}),
        MakeRow("get_login_async", 63, {}, {"get_login_async(\"u\", \"p\")"}),
        MakeRow("http_get", 62, {}, {"http_get(" + url + ")"}, {}, progress),
        MakeRow("http_post_string", 62, {}, {"http_post_string(" + url + ", \"body\")"}, {}, progress),
        MakeRow("http_request", 62, {"h = ds_map_create()"}, {"http_request(" + url + ", \"GET\", h, \"\")"},
                {}, progress),
        MakeRow("http_get_file", 62, {}, {"http_get_file(" + url + ", \"got.png\")"}, {}, progress),
        MakeRow("sprite_add", 60, {}, {"sprite_add(" + url + ", 1, 0, 0, 0, 0)"}),
        MakeRow("buffer_save_async", 72, {"b = buffer_create(4, 1, 1)"},
                {"buffer_save_async(b, \"saved.bin\", 0, 4)"}),
        MakeRow("buffer_load_async", 72, {"b = buffer_create(4, 1, 1)", "buffer_save(b, \"load.bin\")"},
                {"buffer_load_async(b, \"load.bin\", 0, 4)"}),
        MakeRow("buffer_async_group_end", 72, {"b = buffer_create(4, 1, 1)"},
                {"buffer_async_group_begin(\"grouped\")", "buffer_save_async(b, \"one.bin\", 0, 4)",
                 "buffer_async_group_end()"}),
        // A group is loaded again only once its unloading is done: the
        // answer unloads it and each step asks for it.
        MakeRow("audio_group_load", 72, {}, {"audio_group_load(1)"}, {"audio_group_unload(1)"}),
        // 50 ms of silence a buffer; two queued, one more after each has played.
        MakeRow("audio_queue_sound", 74,
                {"b = buffer_create(4800, 0, 1)", "buffer_fill(b, 0, 1, 0, 4800)", "q = audio_create_play_queue(4, 48000, 0)",
                 "audio_queue_sound(q, b, 0, 4800)", "audio_play_sound(q, 1, 0)"},
                {"audio_queue_sound(q, b, 0, 4800)"}),
        // The served port speaks no handshake: the framed connect only to
        // the port that refuses.
        connectRow("network_connect_raw_async", served),
        connectRow("network_connect_async", refused),
        connectRow("network_connect_raw_async", refused),
    };
    rows[13].audio = rows[13].audioGroup = rows[14].audio = true;
    rows[13].step = {"audio_group_load(1)"};
    rows[14].waiting = 2;
    return rows;
}

// obj_main: the setup and the first ask in its create event, "step" in its
// step event, and in the answer's event (past the filter) "answer" and the
// ask again.
void Build(const fs::path& dir, const Row& row) {
    std::ofstream(dir / "create.asm") << callscript::Statements(row.setup) + callscript::Statements(row.ask) + "    exit.i\n";
    std::vector<std::string> step = {"show \"step\""};
    step.insert(step.end(), row.step.begin(), row.step.end());
    std::ofstream(dir / "step.asm") << callscript::Assemble(step);
    std::string answer;
    if (row.filter.key)
        answer += asmtext::Call("ds_map_find_value",
                                {"    push.v builtin.async_load\n", asmtext::Text(row.filter.key)}) +
                  asmtext::Real(std::to_string(row.filter.value)) + "    set.v.v eq\n" +
                  (row.filter.skipWhenEqual ? "    bt skip\n" : "    bf skip\n");
    answer += callscript::Statements({"show \"answer\""}) + callscript::Statements(row.again.empty() ? row.ask : row.again);
    std::ofstream(dir / "answer.asm") << answer + "skip:\n    exit.i\n";
    const std::string subtype = std::to_string(row.subtype);
    std::string audio = row.audio ? R"(
  {"id": "OPTN", "flags": 4},)" : "";
    std::string groups;
    if (row.audioGroup) {
        const std::vector<uint8_t> wav =
            databuilder::MakeWav16(1, 48000, std::vector<int16_t>(size_t(4800), int16_t(0)));
        std::ofstream(dir / "a.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
        groups = R"("audioGroups": [{"group": 1, "entries": [{"file": "a.wav"}]}], )";
        audio += R"(
  {"id": "SOND", "sounds": [{"name": "snd_grouped", "fileName": "a.wav", "group": 1, "audioIndex": 0}]},
  {"id": "AGRP", "groups": ["audiogroup_default", "music"]},)";
    }
    assemblygame::Build(dir, "{" + groups + R"("chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "asked", "configName": "Default",
   "projectName": "AskedAgain", "displayName": "Asked Again", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": 0, "gameId": 9, "roomOrder": [0], "gameSpeed": 30},)" +
                                 audio + R"(
  {"id": "CODE", "layout": "new", "entries": [
     {"name": "qvl_Object_obj_main_Create_0", "assembly": "create.asm"},
     {"name": "qvl_Object_obj_main_Step_0", "assembly": "step.asm"},
     {"name": "qvl_Object_obj_main_Other_)" +
                                 subtype + R"(", "assembly": "answer.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "OBJT", "objects": [{"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0},
     {"type": 3, "subtype": 0, "code": 1}, {"type": 7, "subtype": )" +
                                 subtype + R"(, "code": 2}]}]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 64, "height": 64, "instances": [
     {"x": 0, "y": 0, "object": 0, "id": 100001}]}]},
  {"id": "STRG"}
]})");
}

size_t CountOf(const std::vector<std::string>& lines, const std::string& line) {
    return size_t(std::count(lines.begin(), lines.end(), line));
}

// No pass answered more requests than were waiting before it: an answer
// to a request made in that pass (asked again by an answer) never came in
// it. With one request waiting, the step event runs between two answers.
void ExpectNoMoreAnswersAPassThanWaiting(const std::vector<std::string>& lines, int waiting) {
    int inPass = 0;
    size_t index = 0;
    for (const std::string& line : lines) {
        if (line == "step") inPass = 0;
        if (line != "answer") continue;
        ++index;
        if (++inPass > waiting) {
            ADD_FAILURE() << "answer " << index << " came in the pass of answers to what it asked";
            return;
        }
    }
}

// Generous bounds for a loaded machine under the sanitizers: a run that a
// control does not end fails at the bound instead of holding up the suite.
constexpr auto kAnswersBound = std::chrono::seconds(60);
constexpr auto kEndBound = std::chrono::seconds(30);
constexpr int kFrames = 45; // one and a half seconds at the game's speed
constexpr int kFakeFrames = 300;

struct AskedRun {
    int status = -1; // -1: still running at the bound (then killed)
    std::string output;
    std::vector<std::string> lines;
};

// The start of what a run printed: a runner that loops prints without end.
std::string OutputStart(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text(size_t(4) << 20, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    return text;
}

// Runs the game with the environment; with stopBySignal, sends SIGTERM once
// two answers were printed (or the bound passed) and waits for the end.
AskedRun RunAskedGame(const fs::path& dir, const std::vector<std::string>& environment, bool stopBySignal) {
    const fs::path output = dir / "runner.txt";
    childprogram::Child child({RUNNER_PROGRAM, "-game", (dir / "data.win").string()},
                              assemblygame::Environment(dir, environment), output.string());
    AskedRun outcome;
    if (!child.Started()) return outcome;
    auto now = std::chrono::steady_clock::now;
    if (stopBySignal) {
        const auto deadline = now() + kAnswersBound;
        while (now() < deadline && !child.Ended()) {
            const std::vector<std::string> lines = assemblygame::Lines(OutputStart(output));
            if (CountOf(lines, "answer") >= 2) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        child.Signal(SIGTERM);
    }
    const auto deadline = now() + (stopBySignal ? kEndBound : kAnswersBound);
    while (now() < deadline && !child.Ended())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (child.Ended()) outcome.status = *child.Ended();
    outcome.output = OutputStart(output);
    outcome.lines = assemblygame::Lines(outcome.output);
    return outcome;
}

void ExpectEndedWithZero(const AskedRun& run) {
    ASSERT_NE(run.status, -1) << "the run did not end\n" << run.output.substr(0, 4000);
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status) << "\n" << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    assemblygame::ExpectNoSanitizerReport(run.output);
}

class AskedAgainGame : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override {
        const testimages::Bytes png = testimages::MakeRgbaPng(2, 2, testimages::Bytes(2 * 2 * 4, 255));
        m_server.Serve("/image.png", std::string(png.begin(), png.end()));
        m_peers = {m_server.Url("/image.png"), m_server.Port(), nettest::LoopbackServer::ClosedPort()};
    }

    nettest::LoopbackServer m_server;
    Peers m_peers;
};

TEST_P(AskedAgainGame, EachAnswerComesInALaterStepAndEveryControlEndsTheRun) {
    const std::vector<Row> rows = Rows(m_peers);
    ASSERT_LT(GetParam(), rows.size());
    const Row& row = rows[GetParam()];
    SCOPED_TRACE(row.name);
    assemblygame::GameDirectory dir("asked-again");
    Build(dir.Path(), row);
    {
        SCOPED_TRACE("RUNNER_FRAMES");
        const AskedRun run = RunAskedGame(dir.Path(), {"RUNNER_FRAMES=" + std::to_string(kFrames)}, false);
        ExpectEndedWithZero(run);
        EXPECT_EQ(CountOf(run.lines, "step"), size_t(kFrames)) << run.output;
        EXPECT_GE(CountOf(run.lines, "answer"), size_t(row.minAnswers)) << run.output;
        ExpectNoMoreAnswersAPassThanWaiting(run.lines, row.waiting);
    }
    {
        SCOPED_TRACE("RUNNER_FAKE_CLOCK and RUNNER_FRAMES");
        const AskedRun run = RunAskedGame(
            dir.Path(), {"RUNNER_FAKE_CLOCK=1", "RUNNER_FRAMES=" + std::to_string(kFakeFrames)}, false);
        ExpectEndedWithZero(run);
        EXPECT_EQ(CountOf(run.lines, "step"), size_t(kFakeFrames)) << run.output.substr(0, 4000);
        ExpectNoMoreAnswersAPassThanWaiting(run.lines, row.waiting);
    }
    for (const bool fakeClock : {true, false}) {
        SCOPED_TRACE(fakeClock ? "RUNNER_FAKE_CLOCK and SIGTERM" : "SIGTERM");
        const AskedRun run = RunAskedGame(
            dir.Path(),
            fakeClock ? std::vector<std::string>{"RUNNER_FAKE_CLOCK=1"} : std::vector<std::string>{}, true);
        ExpectEndedWithZero(run);
        EXPECT_GE(CountOf(run.lines, "answer"), 2u) << run.output.substr(0, 4000);
        EXPECT_NE(run.output.find("SIGTERM received: the game ends as if its window closed"),
                  std::string::npos)
            << run.output.substr(0, 4000);
        ExpectNoMoreAnswersAPassThanWaiting(run.lines, row.waiting);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, AskedAgainGame, ::testing::Range(size_t(0), Rows(Peers{}).size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             const Row row = Rows(Peers{})[info.param];
                             return std::to_string(info.param) + "_" + Replace(row.name, "_", "");
                         });

// Built-ins of the families that answer later which have no row, each with
// its reason; a name ending in '*' stands for every name it begins.
struct LeftOut {
    const char* name;
    const char* reason;
};
const LeftOut kLeftOut[] = {
    {"buffer_async_group_begin", "opens a group; buffer_async_group_end makes its request"},
    {"buffer_async_group_option", "sets an option of the group; makes no request"},
    {"http_get_request_crossorigin", "a setting; makes no request"},
    {"http_set_request_crossorigin", "a setting; makes no request"},
    {"cloud_*", "no cloud service: the back end answers at once and posts nothing"},
    {"steam_*", "no store library is loaded: every store call answers at once without an event"},
    {"achievement_*", "no achievement service: nothing is posted"},
    {"xbox*", "another platform's family: a stub that answers at once and posts nothing"},
    {"ev_*", "the event kinds' constants, beside the built-ins in the table"},
};

// The families whose built-ins may answer through an asynchronous event.
bool AnswersLater(const std::string& name) {
    auto ends = [&](const char* suffix) {
        const std::string s = suffix;
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    auto begins = [&](const char* prefix) { return name.rfind(prefix, 0) == 0; };
    return ends("_async") || begins("http_") || begins("buffer_async_") || begins("cloud_") ||
           begins("steam_") || begins("achievement_") || name == "sprite_add" || name == "audio_group_load" ||
           name == "audio_queue_sound";
}

TEST(AskedAgainGameTable, EveryBuiltinThatAnswersLaterHasARowOrAReason) {
    assemblygame::GameDirectory dir("asked-again-table");
    // The header flag that makes the built-ins object "qv" of the runner.
    assemblygame::Program program;
    program.main =
        asmtext::Discard(asmtext::Call(
            "show_debug_message", {asmtext::Call("variable_struct_get_names",
                                                 {asmtext::Member(asmtext::Call("@@Global@@"), "qv")})})) +
        "    exit.i\n";
    assemblygame::RunOptions options;
    options.infoFlags = 0x8000;
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
    assemblygame::ExpectOrderlyEnd(run, false);
    std::set<std::string> registered;
    for (const std::string& line : run.lines) {
        if (line.rfind("[ ", 0) != 0) continue;
        for (size_t at = line.find('"'); at != std::string::npos; at = line.find('"', at + 1)) {
            const size_t end = line.find('"', at + 1);
            if (end == std::string::npos) break;
            registered.insert(line.substr(at + 1, end - at - 1));
            at = end;
        }
    }
    ASSERT_GT(registered.size(), 1000u) << run.output.substr(0, 2000);
    std::set<std::string> rowNames;
    for (const Row& row : Rows(Peers{})) {
        rowNames.insert(row.name);
        EXPECT_EQ(registered.count(row.name), 1u) << row.name << " is no built-in of the runner";
    }
    size_t family = 0;
    for (const std::string& name : registered) {
        if (!AnswersLater(name)) continue;
        ++family;
        if (rowNames.count(name)) continue;
        const bool reasoned = std::any_of(std::begin(kLeftOut), std::end(kLeftOut), [&](const LeftOut& out) {
            std::string pattern = out.name;
            if (pattern.back() == '*') return name.rfind(pattern.substr(0, pattern.size() - 1), 0) == 0;
            return name == pattern;
        });
        EXPECT_TRUE(reasoned) << name << " may answer later: give it a row, or a reason in kLeftOut";
    }
    EXPECT_GE(family, rowNames.size());
}

} // namespace
