// Games made by the databuild tool and run by the shipped runner program:
// the names a game looks up in the constants table, and a development
// environment talking to a running game (RUNNER_DEBUGGER=0) about its data
// structures, buffers, messages, code and state. The expected words are
// the wire format's, written out here, not the runner's own output.

#include "DebuggerBlobSupport.h"
#include "DebuggerRunnerSupport.h"
#include "DebuggerStatusTestSupport.h"
#include "support/AssemblyGame.h"
#include "support/ChildProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

// A namespace of its own: the folder's test files are compiled as one unit.
namespace debuggergame {

namespace gfs = std::filesystem;

using childprogram::Child;
using childprogram::ReadText;
using debugrunner::RunnerIde;
using debugstatus::Bytes;
using debugstatus::Request;

// A one-object, one-or-two-room game whose create (and step) events are
// assembly text.
struct GameSpec {
    int majorVersion = 2;
    int debugByte = 0;
    std::string create;
    std::string step;
    // Extra OPTN constants (name, value text).
    std::vector<std::pair<std::string, std::string>> constants;
    // Another object before obj_main (index 0 then), and a first room that
    // holds it only, whose create event is this text.
    std::string firstRoomCreate;
    std::string firstObjectName = "obj_hop";
    // The creation code of obj_main's instance in its room.
    std::string instanceCreate;
    // obj_main's networking event (asynchronous, subtype 68).
    std::string networking;
    // Scripts (name, assembly), numbered 0, 1 ... and first in the code
    // entries, so every event's code index is past theirs.
    std::vector<std::pair<std::string, std::string>> scripts;
};

class GameRunBase : public ::testing::Test {
protected:
    std::string Build(const GameSpec& g) {
        const bool hop = !g.firstRoomCreate.empty();
        std::string entries, objects, rooms, options;
        auto entry = [&](const std::string& name, const std::string& text) {
            const int index = entries.empty() ? 0 : int(std::count(entries.begin(), entries.end(), '{'));
            std::ofstream(dir / (name + ".asm")) << text;
            entries += std::string(entries.empty() ? "" : ", ") + R"({"name": ")" + name + R"(", "assembly": ")" +
                       name + R"(.asm"})";
            return index;
        };
        std::string scripts;
        for (const auto& [name, text] : g.scripts)
            scripts += std::string(scripts.empty() ? "" : ", ") + R"({"name": ")" + name + R"(", "code": )" +
                       std::to_string(entry("qvl_Script_" + name, text)) + "}";
        if (hop) {
            const int code = entry("qvl_Object_" + g.firstObjectName + "_Create_0", g.firstRoomCreate);
            objects += R"({"name": ")" + g.firstObjectName + R"(", "events": [{"type": 0, "subtype": 0, "code": )" +
                       std::to_string(code) + "}]}, ";
            rooms += R"({"name": "rm_first", "width": 64, "height": 64, "instances": [{"x": 0, "y": 0, "object": 0,
                        "id": 100001}]}, )";
        }
        const int mainObject = hop ? 1 : 0;
        std::string events = R"({"type": 0, "subtype": 0, "code": )" +
                             std::to_string(entry("qvl_Object_obj_main_Create_0", g.create)) + "}";
        if (!g.step.empty())
            events += R"(, {"type": 3, "subtype": 0, "code": )" +
                      std::to_string(entry("qvl_Object_obj_main_Step_0", g.step)) + "}";
        if (!g.networking.empty())
            events += R"(, {"type": 7, "subtype": 68, "code": )" +
                      std::to_string(entry("qvl_Object_obj_main_Other_68", g.networking)) + "}";
        objects += R"({"name": "obj_main", "events": [)" + events + "]}";
        const std::string instanceCode =
            g.instanceCreate.empty()
                ? ""
                : R"(, "code": )" + std::to_string(entry("qvl_Instance_rm_main_100002", g.instanceCreate));
        rooms += R"({"name": "rm_main", "width": 64, "height": 64, "instances": [{"x": 0, "y": 0, "object": )" +
                 std::to_string(mainObject) + R"(, "id": 100002)" + instanceCode + "}]}";
        for (const auto& [name, value] : g.constants)
            options += std::string(options.empty() ? "" : ", ") + "[\"" + name + "\", \"" + value + "\"]";
        return assemblygame::Build(dir, R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": )" + std::to_string(g.debugByte) +
                                               R"(, "gameFileName": "dbggame", "configName": "Default",
   "projectName": "DebuggerGame", "displayName": "Debugger Game", "majorVersion": )" +
                                               std::to_string(g.majorVersion) +
                                               R"(, "windowWidth": 64, "windowHeight": 64,
   "infoFlags": 0, "gameId": 9, "roomOrder": [)" + (hop ? "0, 1" : "0") +
                                               R"(], "gameSpeed": 30},
  {"id": "OPTN", "constants": [)" + options + R"(]},
  {"id": "SCPT", "scripts": [)" + scripts + R"(]},
  {"id": "CODE", "layout": "new", "entries": [)" + entries + R"(]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "OBJT", "objects": [)" + objects + R"(]},
  {"id": "ROOM", "rooms": [)" + rooms + R"(]},
  {"id": "STRG"}
]})");
    }

    // No display, no devices, the run's own save area, bytecode run.
    std::vector<std::string> Environment(const std::vector<std::string>& extra) const {
        return assemblygame::Environment(dir, extra);
    }

    static std::vector<std::string> Lines(const std::string& text) { return assemblygame::Lines(text); }

    static void ExpectNoSanitizerReport(const std::string& output) { assemblygame::ExpectNoSanitizerReport(output); }

private:
    assemblygame::GameDirectory m_dir{"debugger-game", false};

protected:
    gfs::path dir = m_dir.Path();
};

// ---------------------------------------------------------------------------
// The constants table as a game reaches it: asset_get_index by name.

class RunnerConstants : public GameRunBase {
protected:
    struct Lookup {
        const char* name;
        const char* printed;
    };

    // Prints asset_get_index of each name, one line each, between two markers.
    static std::string LookupProgram(const std::vector<Lookup>& names) {
        std::string text = "    push.s \"<<lookups\"\n    conv.s.v\n    call.i show_debug_message 1\n    popz.v\n";
        for (const Lookup& l : names)
            text += std::string("    push.s \"") + l.name +
                    "\"\n    conv.s.v\n    call.i asset_get_index 1\n    call.i show_debug_message 1\n    popz.v\n";
        text += "    push.s \"lookups>>\"\n    conv.s.v\n    call.i show_debug_message 1\n    popz.v\n    exit.i\n";
        return text;
    }

    struct Run {
        int status = -1;
        std::string output;
        std::vector<std::string> printed; // between the markers
    };

    Run RunGame(const GameSpec& spec, const std::vector<std::string>& arguments = {}) {
        Build(spec);
        const assemblygame::Run ran = assemblygame::RunData(dir, arguments, {"RUNNER_FRAMES=2"});
        Run run;
        run.status = ran.status;
        run.output = ran.output;
        bool inside = false;
        for (const std::string& line : ran.lines) {
            if (line == "lookups>>") inside = false;
            if (inside) run.printed.push_back(line);
            if (line == "<<lookups") inside = true;
        }
        return run;
    }
};

TEST_F(RunnerConstants, AGameFindsTheBuiltInAndConfigurationConstantsByExactName) {
    // The first start-up of a process reads no header before the table is
    // filled: a format-2 game still lacks the format-2 rows and has os_psp.
    const std::vector<Lookup> lookups = {
        {"c_orange", "4235519"},        {"c_navy", "8388608"},    {"bm_inv_dest_colour", "10"},
        {"bm_inv_dest_color", "-1"},    {"vk_left", "37"},        {"VK_LEFT", "-1"},
        {"vk_ralt", "165"},             {"gp_axisrv", "32788"},   {"ev_clean_up", "12"},
        {"ev_trigger", "11"},           {"ev_gesture", "-1"},     {"tf_linear", "-1"},
        {"os_psp", "2"},                {"os_tvos", "20"},        {"dll_cdecl", "0"},
        {"dll_stdcall", "1"},           {"cr_size_all", "-22"},   {"local", "-7"},
        {"phy_joint_angle", "8"},       {"buffer_seek_end", "2"}, {"ev_global_gesture_tap", "-1"},
        {"level_max", "0"},             {"obj_main", "0"},        {"no_such_name", "-1"},
    };
    GameSpec spec;
    spec.create = LookupProgram(lookups);
    // A configuration constant's blanks go; its value text is never read.
    spec.constants = {{" level_max ", "99"}};
    const Run run = RunGame(spec);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    ASSERT_EQ(run.printed.size(), lookups.size()) << run.output;
    for (size_t i = 0; i < lookups.size(); ++i) EXPECT_EQ(run.printed[i], lookups[i].printed) << lookups[i].name;
    ExpectNoSanitizerReport(run.output);
}

TEST_F(RunnerConstants, SteamDropsTheExternalCallTypesAndAnAssetNameHidesAConstant) {
    GameSpec spec;
    spec.create = LookupProgram({{"dll_cdecl", "-1"}, {"dll_stdcall", "-1"}, {"ty_string", "1"}, {"c_red", "0"}});
    // An object named c_red (index 0) comes before obj_main.
    spec.firstObjectName = "c_red";
    spec.firstRoomCreate = "    call.i room_goto_next 0\n    popz.v\n    exit.i\n";
    const Run run = RunGame(spec, {"-steam"});
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(run.printed, (std::vector<std::string>{"-1", "-1", "1", "0"})) << run.output;
    ExpectNoSanitizerReport(run.output);
}

TEST_F(RunnerConstants, PiIsTheSinglePrecisionValueWidened) {
    // (pi - the double-precision pi) x 1e9: 0 for the double constant,
    // 87.42... for the single-precision one.
    GameSpec spec;
    spec.create = "    push.s \"<<lookups\"\n    conv.s.v\n    call.i show_debug_message 1\n    popz.v\n"
                  "    push.s \"pi\"\n    conv.s.v\n    call.i asset_get_index 1\n"
                  "    push.d 3.141592653589793\n    conv.d.v\n    sub.v.v\n"
                  "    push.d 1000000000\n    conv.d.v\n    mul.v.v\n"
                  "    call.i show_debug_message 1\n    popz.v\n"
                  "    push.s \"lookups>>\"\n    conv.s.v\n    call.i show_debug_message 1\n    popz.v\n    exit.i\n";
    const Run run = RunGame(spec);
    ASSERT_EQ(run.printed.size(), 1u) << run.output;
    EXPECT_EQ(run.printed[0].substr(0, 5), "87.42") << run.output;
}

TEST_F(RunnerConstants, AnInvalidConfigurationConstantNameStopsThePreparation) {
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        // The message box is titled with the window's caption, the game's
        // display name.
        {"2fast", "Debugger Game: Constant name 2fast  is not valid."},
        {" bad-name ", "Debugger Game: Constant name bad-name  is not valid."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameSpec spec;
        spec.create = LookupProgram({});
        spec.constants = {{"fine_first", "1"}, {c.name, "1"}};
        const Run run = RunGame(spec);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("Failed to define the constants."), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("<<lookups"), std::string::npos) << "the game must not run\n" << run.output;
        ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
        ExpectNoSanitizerReport(run.output);
    }
}

// ---------------------------------------------------------------------------
// A development environment on a running game.

// Text of 600 letters: a string-table entry and a debug message past their
// limits.
std::string LongText() {
    std::string text;
    for (int i = 0; i < 600; ++i) text += char('a' + i % 26);
    return text;
}

// The create event of obj_main: list 0 holds 0..119, queue 0 10, 20, 30
// (head first), stack 0 1, 2, 3 (3 on top), grid 0 is 10 x 10, grid 1
// 30 x 30, buffer 0 has 2500 bytes; then two debug messages.
std::string DebuggerGameCreate() {
    auto call = [](const std::vector<std::string>& pushes, const std::string& name) {
        std::string text;
        for (auto it = pushes.rbegin(); it != pushes.rend(); ++it) text += *it;
        return text + "    call.i " + name + " " + std::to_string(pushes.size()) + "\n";
    };
    auto number = [](int v) { return "    push.i.e " + std::to_string(v) + "\n    conv.i.v\n"; };
    const std::string self = "    push.v self.ds\n";
    std::string text;
    text += call({}, "ds_list_create") + "    pop.v.v self.ds\n";
    text += number(0) + "    pop.v.v self.i\n";
    text += "fill:\n" + call({self, "    push.v self.i\n"}, "ds_list_add") + "    popz.v\n";
    text += "    push.v self.i\n" + number(1) + "    add.v.v\n    pop.v.v self.i\n";
    text += "    push.v self.i\n" + number(120) + "    set.v.v lt\n    bt fill\n";
    text += call({}, "ds_queue_create") + "    pop.v.v self.ds\n";
    for (int v : {10, 20, 30}) text += call({self, number(v)}, "ds_queue_enqueue") + "    popz.v\n";
    text += call({}, "ds_stack_create") + "    pop.v.v self.ds\n";
    for (int v : {1, 2, 3}) text += call({self, number(v)}, "ds_stack_push") + "    popz.v\n";
    text += call({number(10), number(10)}, "ds_grid_create") + "    popz.v\n";
    text += call({number(30), number(30)}, "ds_grid_create") + "    popz.v\n";
    text += call({number(2500), number(0), number(1)}, "buffer_create") + "    popz.v\n";
    text += "    push.s \"hello debugger\"\n    conv.s.v\n    call.i show_debug_message 1\n    popz.v\n";
    text += "    push.s \"" + LongText() + "\"\n    conv.s.v\n    call.i show_debug_message 1\n    popz.v\n";
    return text + "    exit.i\n";
}

// The step event ends the game once list 0's first element is a string.
const char kDebuggerGameStep[] = R"(    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i ds_list_find_value 2
    call.i is_string 1
    conv.v.b
    bf stay
    call.i game_end 0
    popz.v
stay:
    exit.i
)";

// A value's number (kinds real, bool, int32 and int64), or its text.
struct WireValue {
    uint32_t kind = 0xFFFFFFFF;
    double number = 0;
    std::string text;
};

WireValue ReadValue(DebugReader& r) {
    WireValue v;
    v.kind = r.U32();
    switch (v.kind & 0x0FFFFFFF) {
    case 0:
    case 13: v.number = r.F64(); break;
    case 1: {
        const uint32_t n = r.U32();
        const uint8_t* bytes = r.Bytes(n);
        if (bytes && n) v.text.assign(reinterpret_cast<const char*>(bytes), n - 1);
        break;
    }
    case 2:
    case 3: r.U64(); break;
    case 6:
        r.U64();
        r.S32();
        break;
    case 7: v.number = r.S32(); break;
    case 10: v.number = double(int64_t(r.U64())); break;
    default: break;
    }
    return v;
}

std::string ReadString(DebugReader& r) {
    const uint32_t n = r.U32();
    const uint8_t* bytes = r.Bytes(n);
    if (!bytes || n == 0) return {};
    EXPECT_EQ(bytes[n - 1], 0) << "a string carries its NUL";
    return std::string(reinterpret_cast<const char*>(bytes), n - 1);
}

uint32_t TagOf(const char (&name)[5]) {
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint32_t(uint8_t(name[3]));
}

Bytes Words(std::initializer_list<uint32_t> words) {
    Bytes b;
    for (uint32_t w : words) debugstatus::Put(b, w);
    return b;
}

class DebuggerGame : public GameRunBase {
protected:
    // Starts the game with the debugger on a free port and attaches.
    void Start(const GameSpec& spec) {
        debugrunner::Listening listening;
        ASSERT_NO_FATAL_FAILURE(Launch(spec, {}, &listening));
        ide = std::make_unique<RunnerIde>(listening.port);
        ASSERT_TRUE(ide->Attach(listening.token)) << ReadText(dir / "runner.txt");
    }

    // Starts the game with the debugger on a free port; the port and token
    // it listens with.
    void Launch(const GameSpec& spec, std::vector<std::string> extra, debugrunner::Listening* listening) {
        const std::string data = Build(spec);
        extra.insert(extra.end(), {"RUNNER_DEBUGGER=0", "RUNNER_FRAMES=100000"});
        program = std::make_unique<Child>(std::vector<std::string>{RUNNER_PROGRAM, "-game", data},
                                          Environment(extra), (dir / "runner.txt").string());
        ASSERT_TRUE(program->Started());
        std::string started;
        for (;;) {
            started = ReadText(dir / "runner.txt");
            const size_t at = started.find("Debugger token written to ");
            if (at != std::string::npos && started.find('\n', at) != std::string::npos) break;
            ASSERT_FALSE(program->Ended()) << started;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        *listening = debugrunner::ListeningIn(started);
        ASSERT_GT(listening->port, 0) << started;
    }

    // Watches: each code blob is run and its answer compared, a string by its
    // text and a number by its value (of kind real, or also int64 where the
    // paused code's locals may hold one).
    struct WatchCase {
        uint32_t id;
        std::string code;
        std::string text; // the answer's string, empty for a number
        double number;
    };
    void ExpectWatches(const std::vector<WatchCase>& cases, bool int64Too) {
        Bytes request = Words({uint32_t(cases.size())});
        for (const WatchCase& c : cases) {
            debugstatus::Put(request, c.id);
            const Bytes blob = debugblob::Blob(c.code);
            request.insert(request.end(), blob.begin(), blob.end());
        }
        DebugReader r = Ask(10, request);
        ASSERT_EQ(r.U32(), cases.size());
        for (const WatchCase& c : cases) {
            SCOPED_TRACE(c.id);
            EXPECT_EQ(r.U32(), c.id);
            const WireValue v = ReadValue(r);
            if (c.text.empty()) {
                EXPECT_TRUE(v.kind == 0 || (int64Too && v.kind == 7)) << "a number, not kind " << v.kind;
                EXPECT_EQ(v.number, c.number);
            } else {
                EXPECT_EQ(v.kind, 1u);
                EXPECT_EQ(v.text, c.text);
            }
        }
        EXPECT_FALSE(r.Failed());
    }

    // One request and its reply, whose header is checked.
    DebugReader Ask(uint32_t command, const Bytes& payload) {
        last = {};
        EXPECT_TRUE(ide->Send(Request(command, {}, payload)));
        last = ide->ReceiveReply();
        DebugReader r(last.data(), last.size());
        EXPECT_EQ(r.U32(), kDebugMagic);
        EXPECT_EQ(r.U32(), last.size()) << "the size word is the packet's length";
        if (command != 21) {
            EXPECT_EQ(r.U32(), command);
        }
        return r;
    }

    // Status requests until the create event's messages have come (and
    // the game has settled in its room); the messages seen on the way.
    std::vector<std::pair<uint16_t, std::string>> AwaitMessages(size_t count) {
        std::vector<std::pair<uint16_t, std::string>> seen;
        for (int i = 0; i < 500 && seen.size() < count; ++i) {
            EXPECT_TRUE(ide->Send(Request(1, {0, 0})));
            const debugstatus::Status s = debugstatus::ParseStatus(ide->ReceiveReply(), true);
            EXPECT_TRUE(s.whole);
            seen.insert(seen.end(), s.messages.begin(), s.messages.end());
        }
        return seen;
    }

    // The log lines the program printed until now contain text (waits a
    // little: the program prints as it serves).
    bool Logged(const std::string& text) {
        for (int i = 0; i < 400; ++i) {
            if (ReadText(dir / "runner.txt").find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Pause, a set list 0 element 0 to a string, quit and leave: the
    // disconnect resumes the game, whose step then ends it.
    void EndTheGame() {
        EXPECT_TRUE(ide->Send(Request(3)));
        DebugReader stored = Ask(17, [] {
            Bytes b = Words({0, 0, 0, 0, 1, 4});
            b.insert(b.end(), {'e', 'n', 'd', 0});
            return b;
        }());
        EXPECT_EQ(stored.U32(), 1u);
        EXPECT_TRUE(ide->Send(Request(20)));
        EXPECT_TRUE(Logged("Got Debugger quit command\n"));
        ide->Close();
        // Bounded: a game that does not end fails the test, not the run.
        for (int i = 0; i < 6000 && !program->Ended(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(program->Ended()) << "the game did not end\n" << ReadText(dir / "runner.txt");
        const int status = program->Wait();
        const std::string output = ReadText(dir / "runner.txt");
        ASSERT_TRUE(WIFEXITED(status)) << output;
        EXPECT_EQ(WEXITSTATUS(status), 0) << output;
        EXPECT_NE(output.find("Debugger disconnected\n"), std::string::npos) << output;
        EXPECT_NE(output.find("Killing debug server\n"), std::string::npos) << output;
        ExpectNoSanitizerReport(output);
    }

    // The game made a list, a stack, a queue and two grids (the runner
    // keeps maps of its own).
    static void ExpectTableSizes(DebugReader& r) {
        EXPECT_EQ(r.U32(), 1u) << "lists";
        EXPECT_EQ(r.U32(), 1u) << "stacks";
        r.U32();
        EXPECT_EQ(r.U32(), 1u) << "queues";
        EXPECT_EQ(r.U32(), 0u) << "priority queues";
        EXPECT_EQ(r.U32(), 2u) << "grids";
    }

    GameSpec DefaultGame() const {
        GameSpec spec;
        spec.create = DebuggerGameCreate();
        spec.step = kDebuggerGameStep;
        spec.firstRoomCreate = "    call.i room_goto_next 0\n    popz.v\n    exit.i\n";
        spec.instanceCreate = "    exit.i\n";
        return spec;
    }

    std::unique_ptr<Child> program;
    std::unique_ptr<RunnerIde> ide;
    Bytes last;
};

TEST_F(DebuggerGame, MessagesBatchesAndUnknownCommands) {
    ASSERT_NO_FATAL_FAILURE(Start(DefaultGame()));
    const auto messages = AwaitMessages(3);
    const std::vector<std::pair<uint16_t, std::string>> expected = {
        {2, "Room switch from rm_first to rm_main"},
        {1, "hello debugger"},
        {1, LongText().substr(0, 511)},
    };
    EXPECT_EQ(messages, expected);

    // A batch of status and the picked instance: one reply, its size word
    // the packet's length.
    {
        DebugReader r = Ask(19, Words({2, 1, 4242, 0, 15}));
        EXPECT_EQ(r.U32(), 2u);
        EXPECT_EQ(r.U32(), 1u);
        debugstatus::Status s;
        ASSERT_TRUE(debugstatus::ReadStatusPayload(r, true, s));
        EXPECT_EQ(s.paused, 0u);
        EXPECT_EQ(s.echo, 4242u);
        EXPECT_EQ(s.profiledFrames, 0) << "the profiler was not asked for";
        EXPECT_EQ(r.U32(), 15u);
        EXPECT_EQ(r.U32(), 0xFFFFFFFFu) << "nothing picked";
        EXPECT_EQ(r.Position(), last.size());
    }
    // Command 5 sends nothing: the next reply is the next request's.
    EXPECT_TRUE(ide->Send(Request(5)));
    {
        DebugReader r = Ask(15, {});
        EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
        EXPECT_EQ(r.Position(), last.size());
    }
    EXPECT_TRUE(Logged("ProcessDebugPacket called with unknown command 5\n"));
    // Inside a batch, command 2 adds only its number.
    {
        DebugReader r = Ask(19, Words({1, 2}));
        EXPECT_EQ(r.U32(), 1u);
        EXPECT_EQ(r.U32(), 2u);
        EXPECT_EQ(r.Position(), last.size());
    }
    EXPECT_TRUE(Logged("Debug_ReadCommand: unknown command 2\n"));
    // An instance no one has: its id and 0.
    {
        DebugReader r = Ask(7, Words({1, 123456}));
        EXPECT_EQ(r.U32(), 1u);
        EXPECT_EQ(r.U32(), 123456u);
        EXPECT_EQ(r.U32(), 0u);
        EXPECT_EQ(r.Position(), last.size());
    }
    EndTheGame();
}

// A box of 20 x 10 pixels (2 x 1 metres, density 1: 2 kg) bound 20 pixels
// from its instance's origin: its inertia about its centre is
// 2 x (2^2 + 1^2) / 12, about the origin that plus 2 x 2^2, which is what
// phy_inertia reads and what the instance dump must carry.
TEST_F(DebuggerGame, TheDumpedInertiaIsAboutTheBodysOrigin) {
    GameSpec spec;
    // List 0, of one element, ends the game when the test is done
    // (EndTheGame).
    spec.step = kDebuggerGameStep;
    spec.create = R"(    push.i.e 0
    conv.i.v
    call.i ds_list_create 0
    call.i ds_list_add 2
    popz.v
    push.d 0.1
    conv.d.v
    call.i physics_world_create 1
    popz.v
    call.i physics_fixture_create 0
    pop.v.v self.fixture
    push.i 1
    conv.i.v
    push.v self.fixture
    call.i physics_fixture_set_density 2
    popz.v
    push.i 0
    conv.i.v
    push.i 5
    conv.i.v
    push.i 10
    conv.i.v
    push.v self.fixture
    call.i physics_fixture_set_box_shape 3
    popz.v
    push.i 0
    conv.i.v
    push.i 20
    conv.i.v
    push.i 100002
    conv.i.v
    push.v self.fixture
    call.i physics_fixture_bind_ext 4
    popz.v
    push.s "bound"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
)";
    ASSERT_NO_FATAL_FAILURE(Start(spec));
    const auto messages = AwaitMessages(1);
    ASSERT_FALSE(messages.empty()) << ReadText(dir / "runner.txt");
    EXPECT_EQ(messages[0].second, "bound");
    DebugReader r = Ask(7, Words({1, 100002}));
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 100002u);
    // The 57 words of the instance before its physics words, then 15 of
    // those (phy_inertia is the 16th, phy_mass the 17th).
    for (int k = 0; k < 57 + 15; ++k)
        r.U32();
    const uint32_t inertiaBits = r.U32(), massBits = r.U32();
    float inertia = 0.0f, mass = 0.0f;
    std::memcpy(&inertia, &inertiaBits, 4);
    std::memcpy(&mass, &massBits, 4);
    EXPECT_NEAR(mass, 2.0f, 1e-4f);
    EXPECT_NEAR(inertia, 2.0f * 5.0f / 12.0f + 2.0f * 4.0f, 1e-3f);
    EndTheGame();
}

TEST_F(DebuggerGame, DataStructuresAndBuffersArePagedAndSetWhereShown) {
    ASSERT_NO_FATAL_FAILURE(Start(DefaultGame()));
    AwaitMessages(3);
    struct Page {
        uint32_t kind;
        int32_t id, start;
        std::vector<uint32_t> head; // the words after kind, id and start
        std::vector<double> values;
    };
    std::vector<double> tail;
    for (int v = 100; v < 120; ++v) tail.push_back(v);
    const std::vector<Page> pages = {
        {0, 0, 100, {120, 20}, tail},
        {0, 0, -1, {120, 0}, {}},
        {0, 0, 130, {120, uint32_t(-10)}, {}},
        {2, 0, 0, {3, 3}, {3, 2, 1}},
        {3, 0, 1, {3, 2}, {20, 30}},
        {5, 1, -1, {30, 30, 0}, {}},
        {5, 0, 3, {10, 10, 1}, std::vector<double>(10, 0.0)},
        {0, 7, 0, {0xFFFFFFFF}, {}},
        {9, 0, 0, {}, {}},
    };
    for (const Page& p : pages) {
        SCOPED_TRACE("kind " + std::to_string(p.kind) + " id " + std::to_string(p.id) + " start " +
                     std::to_string(p.start));
        DebugReader r = Ask(13, Words({1, p.kind, uint32_t(p.id), uint32_t(p.start)}));
        EXPECT_EQ(r.U32(), 1u);
        EXPECT_EQ(r.U32(), p.kind);
        EXPECT_EQ(r.U32(), uint32_t(p.id));
        EXPECT_EQ(r.U32(), uint32_t(std::max(p.start, 0))) << "a negative start is sent as 0";
        for (uint32_t w : p.head) EXPECT_EQ(r.U32(), w);
        for (double v : p.values) EXPECT_EQ(ReadValue(r).number, v);
        EXPECT_EQ(r.Position(), last.size());
    }
    // A 10 x 10 grid asked for whole: ten columns of ten cells.
    {
        DebugReader r = Ask(13, Words({1, 5, 0, uint32_t(-1)}));
        for (uint32_t w : {1u, 5u, 0u, 0u, 10u, 10u, 10u}) EXPECT_EQ(r.U32(), w);
        for (int cell = 0; cell < 100; ++cell) EXPECT_EQ(ReadValue(r).kind, 0u);
        EXPECT_EQ(r.Position(), last.size());
    }
    // A 2500-byte buffer asked for page 5: offset 2048, 452 bytes.
    {
        DebugReader r = Ask(16, Words({2, 0, 5, 9, 0}));
        EXPECT_EQ(r.U32(), 2u);
        EXPECT_EQ(r.U32(), 0u);
        EXPECT_EQ(r.U32(), 2500u);
        EXPECT_EQ(r.U32(), 0u) << "buffer_fixed";
        EXPECT_EQ(r.U32(), 1u) << "alignment";
        EXPECT_EQ(r.U32(), 0u) << "seek position";
        EXPECT_EQ(r.U32(), 2048u);
        EXPECT_EQ(r.U32(), 452u);
        EXPECT_NE(r.Bytes(452), nullptr);
        EXPECT_EQ(r.U32(), 9u);
        EXPECT_EQ(r.U32(), 0xFFFFFFFFu) << "no buffer 9";
        EXPECT_EQ(r.Position(), last.size());
    }
    // Setting: position 0 of the queue is its head and of the stack its
    // top; the queue's size is past it; a value type other than 1 is a real.
    struct Set {
        uint32_t kind, id, position, row, type;
        double real;
        uint32_t stored;
    } sets[] = {
        {3, 0, 0, 0, 0, 11.5, 1}, {2, 0, 0, 0, 7, -4, 1}, {3, 0, 3, 0, 0, 1, 0},
        {5, 0, 2, 9, 0, 5, 1},    {5, 0, 10, 0, 0, 5, 0}, {0, 9, 0, 0, 0, 1, 0},
        {8, 0, 0, 0, 0, 1, 0},
    };
    for (const Set& s : sets) {
        SCOPED_TRACE("set kind " + std::to_string(s.kind) + " position " + std::to_string(s.position));
        Bytes payload = Words({s.kind, s.id, s.position, s.row, s.type});
        uint8_t real[8];
        std::memcpy(real, &s.real, 8);
        payload.insert(payload.end(), real, real + 8);
        DebugReader r = Ask(17, payload);
        EXPECT_EQ(r.U32(), s.stored);
    }
    {
        DebugReader r = Ask(13, Words({3, 3, 0, 0, 2, 0, 0, 5, 0, 2}));
        EXPECT_EQ(r.U32(), 3u);
        for (uint32_t w : {3u, 0u, 0u, 3u, 3u}) EXPECT_EQ(r.U32(), w);
        EXPECT_EQ(ReadValue(r).number, 11.5) << "the queue's head";
        EXPECT_EQ(ReadValue(r).number, 20);
        EXPECT_EQ(ReadValue(r).number, 30);
        for (uint32_t w : {2u, 0u, 0u, 3u, 3u}) EXPECT_EQ(r.U32(), w);
        EXPECT_EQ(ReadValue(r).number, -4) << "the stack's top";
        EXPECT_EQ(ReadValue(r).number, 2);
        EXPECT_EQ(ReadValue(r).number, 1);
        for (uint32_t w : {5u, 0u, 2u, 10u, 10u, 1u}) EXPECT_EQ(r.U32(), w);
        for (int y = 0; y < 10; ++y) EXPECT_EQ(ReadValue(r).number, y == 9 ? 5 : 0) << "row " << y;
        EXPECT_EQ(r.Position(), last.size());
    }
    EndTheGame();
}

TEST_F(DebuggerGame, PausedTheCallStackListsTheStateAndNoFrameRateIsRecorded) {
    ASSERT_NO_FATAL_FAILURE(Start(DefaultGame()));
    AwaitMessages(3);
    // Running: globals off, the six table sizes, the room's instances.
    {
        DebugReader r = Ask(11, Words({1}));
        EXPECT_EQ(r.U32(), 0u) << "running";
        EXPECT_EQ(r.U32(), 0u) << "globals not asked for";
        ExpectTableSizes(r);
        EXPECT_EQ(r.U32(), 1u);
        EXPECT_EQ(r.U32(), 100002u);
        EXPECT_EQ(r.U32(), 1u) << "obj_main";
        EXPECT_EQ(r.Position(), last.size());
    }
    EXPECT_TRUE(ide->Send(Request(3)));
    {
        DebugReader r = Ask(1, Words({1, 0}));
        EXPECT_EQ(r.U32(), 1u) << "paused";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        DebugReader r = Ask(1, Words({2, 0}));
        EXPECT_EQ(r.U32(), 1u);
        EXPECT_EQ(r.U32(), 2u);
        EXPECT_EQ(r.U32(), 0u) << "no frame rate recorded while paused";
    }
    // Paused outside code: no context, then every block in its order.
    {
        DebugReader r = Ask(11, Words({1}));
        EXPECT_EQ(r.U32(), 1u);
        r.U32();
        r.U64();
        EXPECT_EQ(r.U64(), ~uint64_t(0)) << "no running code";
        EXPECT_EQ(r.U32(), 0u) << "globals not asked for";
        ReadString(r);
        ExpectTableSizes(r);
        EXPECT_EQ(r.U32(), 1u);
        EXPECT_EQ(r.U32(), 100002u);
        EXPECT_EQ(r.U32(), 1u);
        EXPECT_EQ(r.U32(), 0u) << "graphics state not asked for";
        EXPECT_EQ(r.U32(), 0u) << "surfaces not asked for";
        EXPECT_EQ(ReadString(r), "") << "no pending message";
        EXPECT_EQ(r.Position(), last.size());
    }
    // Resumed, frames are counted again.
    EXPECT_TRUE(ide->Send(Request(4)));
    uint32_t rates = 0;
    for (int i = 0; i < 200 && rates == 0; ++i) {
        DebugReader r = Ask(1, Words({3, 0}));
        EXPECT_EQ(r.U32(), 0u) << "resumed";
        r.U32();
        rates = r.U32();
    }
    EXPECT_GT(rates, 0u);
    EndTheGame();
}

TEST_F(DebuggerGame, TheGameDataPacketAndTheSymbolPacket) {
    ASSERT_NO_FATAL_FAILURE(Start(DefaultGame()));
    AwaitMessages(3);
    DebugReader r = Ask(2, {});
    EXPECT_EQ(r.U32(), TagOf("VER_"));
    EXPECT_EQ(Bytes(last.begin() + 12, last.begin() + 16), (Bytes{'_', 'R', 'E', 'V'})) << "the tag's bytes reversed";
    EXPECT_EQ(r.U32(), 13u);
    EXPECT_EQ(r.U32(), 6u) << "os_linux, as os_type reads";
    EXPECT_EQ(r.U32(), TagOf("CODE"));
    const uint32_t codes = r.U32();
    std::vector<std::string> codeNames;
    for (uint32_t i = 0; i < codes && !r.Failed(); ++i) {
        r.U32();
        codeNames.push_back(ReadString(r));
    }
    EXPECT_EQ(codeNames, (std::vector<std::string>{"qvl_Instance_rm_main_100002", "qvl_Object_obj_main_Step_0",
                                                   "qvl_Object_obj_main_Create_0", "qvl_Object_obj_hop_Create_0"}))
        << "newest first";
    EXPECT_TRUE(Logged("4 code buffers added ("));
    EXPECT_EQ(r.U32(), TagOf("OBJ_"));
    // Each object with the names of its events' code by event type.
    std::map<std::string, std::vector<std::string>> objects;
    const uint32_t objectCount = r.U32();
    for (uint32_t o = 0; o < objectCount && !r.Failed(); ++o) {
        r.U32();
        r.U32();
        EXPECT_EQ(r.U32(), 0xFFFFFFFFu) << "no sprite";
        r.U32();
        r.U32();
        r.U32();
        std::vector<std::string>& events = objects[ReadString(r)];
        for (int type = 0; type < 15; ++type) {
            const uint32_t n = r.U32();
            for (uint32_t e = 0; e < n && !r.Failed(); ++e) {
                EXPECT_EQ(r.U32(), 0u) << "subtype";
                r.U32();
                EXPECT_NE(r.U64(), 0u) << "bytecode address";
                events.push_back(std::to_string(type) + ":" + ReadString(r));
            }
        }
    }
    EXPECT_EQ(objects["obj_hop"], (std::vector<std::string>{"0:qvl_Object_obj_hop_Create_0"}));
    EXPECT_EQ(objects["obj_main"],
              (std::vector<std::string>{"0:qvl_Object_obj_main_Create_0", "3:qvl_Object_obj_main_Step_0"}));
    EXPECT_EQ(r.U32(), TagOf("SCRT"));
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), TagOf("FUNC"));
    const uint32_t builtins = r.U32();
    EXPECT_GT(builtins, 1000u);
    bool sawShowDebugMessage = false;
    for (uint32_t i = 0; i < builtins && !r.Failed(); ++i) sawShowDebugMessage |= ReadString(r) == "show_debug_message";
    EXPECT_TRUE(sawShowDebugMessage);
    const uint32_t variables = r.U32();
    for (uint32_t i = 0; i < variables && !r.Failed(); ++i) {
        EXPECT_GE(r.S32(), 100000);
        ReadString(r);
    }
    const uint32_t strings = r.U32();
    bool sawCut = false;
    for (uint32_t i = 0; i < strings && !r.Failed(); ++i) {
        const size_t at = r.Position();
        const std::string s = ReadString(r);
        if (s == LongText().substr(0, 255)) {
            sawCut = true;
            EXPECT_EQ(debugstatus::At(last, at), 256u);
        }
    }
    EXPECT_TRUE(sawCut) << "the 600-letter string is cut to 255 and its NUL";
    EXPECT_EQ(r.U32(), TagOf("CCOD"));
    EXPECT_EQ(r.U32(), 2u);
    // Only an instance with creation code is listed: its code, the name
    // the symbol file would give ("<null>" without one) and its id.
    EXPECT_EQ(ReadString(r), "rm_first");
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu) << "no room creation code";
    EXPECT_EQ(r.U32(), 0u) << "no instance creation code";
    EXPECT_EQ(ReadString(r), "rm_main");
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu) << "no room creation code";
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 3u) << "the fourth code entry";
    EXPECT_NE(r.U64(), 0u) << "bytecode address";
    EXPECT_EQ(ReadString(r), "<null>");
    EXPECT_EQ(r.U32(), 100002u);
    EXPECT_EQ(r.U32(), TagOf("TMLN"));
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.Position(), last.size()) << "no timelines end the packet";

    // No symbol file: the header and the word 0.
    Ask(21, {});
    EXPECT_EQ(last.size(), 12u);
    EXPECT_EQ(debugstatus::At(last, 8), 0u);
    EXPECT_TRUE(Logged("Debug_SendKXDebug: packet size 12\n"));
    EndTheGame();
}

TEST_F(DebuggerGame, ARestartIsAMessageAndTheGameRunsAgain) {
    ASSERT_NO_FATAL_FAILURE(Start(DefaultGame()));
    AwaitMessages(3);
    EXPECT_TRUE(ide->Send(Request(3)));
    EXPECT_TRUE(ide->Send(Request(14)));
    const auto messages = AwaitMessages(4);
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], (std::pair<uint16_t, std::string>{2, "Game restarted"}));
    EXPECT_EQ(messages[1], (std::pair<uint16_t, std::string>{2, "Room switch from rm_first to rm_main"}));
    {
        DebugReader r = Ask(1, Words({0, 0}));
        EXPECT_EQ(r.U32(), 0u) << "a restart resumes";
    }
    EndTheGame();
}

// A runtime error of watch code only ends that code: the watch answers
// "Unable to evaluate", no try block of the watch sees the error, and the
// game runs on. Script exceptions (a type error) stay catchable.
TEST_F(DebuggerGame, AWatchsRuntimeErrorEndsOnlyTheWatch) {
    // A catch: drops the value, prints that it ran, answers "caught".
    auto CatchPrinting = [](const std::string& line) {
        return "    popz.v\n    push.s \"" + line + "\"\n    conv.s.v\n    call.i show_debug_message 1\n    popz.v\n"
               "    push.s \"caught\"\n    conv.s.v\n    ret.v\n";
    };
    // @@try_hook@@ (catch at byte 60, no finally); an array plus 1.
    const std::string arrayPlusOneInTry = "    push.i.e -1\n    conv.i.v\n    push.i.e 60\n    conv.i.v\n"
                                          "    call.i @@try_hook@@ 2\n    popz.v\n"
                                          "    push.i.e 1\n    conv.i.v\n    call.i array_create 1\n"
                                          "    push.i.e 1\n    conv.i.v\n    add.v.v\n    ret.v\n"
                                          + CatchPrinting("watch 2 caught");
    // The same try (catch at byte 56) around a call through a string.
    const std::string callStringInTry = "    push.i.e -1\n    conv.i.v\n    push.i.e 56\n    conv.i.v\n"
                                        "    call.i @@try_hook@@ 2\n    popz.v\n"
                                        "    push.i.e -1\n    conv.i.v\n    push.s \"text\"\n    conv.s.v\n"
                                        "    call.v 0\n    ret.v\n"
                                        + CatchPrinting("watch 3 caught");
    const std::vector<WatchCase> cases = {
        {1, "push.i.e 1\nconv.i.v\ncall.i array_create 1\npush.i.e 1\nconv.i.v\nadd.v.v\nret.v\n",
         "Unable to evaluate", 0},
        {2, arrayPlusOneInTry, "Unable to evaluate", 0},
        {3, callStringInTry, "caught", 0},
        // After the errors: the runtime's error flag was taken back.
        {4, "push.d 5\nconv.d.v\nret.v\n", "", 5},
    };
    ASSERT_NO_FATAL_FAILURE(Start(DefaultGame()));
    AwaitMessages(3);
    ExpectWatches(cases, false);
    // Still running: a status request is served and the game ends as usual.
    {
        DebugReader status = Ask(1, Words({0, 0}));
        EXPECT_EQ(status.U32(), 0u) << "not paused";
    }
    EXPECT_TRUE(Logged("watch 3 caught"));
    const std::string output = ReadText(dir / "runner.txt");
    EXPECT_EQ(output.find("watch 2 caught"), std::string::npos) << "a try block saw the watch's error\n" << output;
    EXPECT_EQ(output.find("illegal array use"), std::string::npos) << "the watch's error is no report of the game";
    EndTheGame();
}


// The bytecode address of obj_main's step event, from the game-data packet.
uint64_t StepEventAddress(DebugReader r) {
    r.U32(); // VER_
    r.U32();
    r.U32();
    r.U32(); // CODE
    const uint32_t codes = r.U32();
    for (uint32_t i = 0; i < codes && !r.Failed(); ++i) {
        r.U32();
        ReadString(r);
    }
    r.U32(); // OBJ_
    uint64_t found = 0;
    const uint32_t objectCount = r.U32();
    for (uint32_t o = 0; o < objectCount && !r.Failed(); ++o) {
        for (int i = 0; i < 6; ++i) r.U32();
        const std::string name = ReadString(r);
        for (uint32_t type = 0; type < 15; ++type) {
            const uint32_t n = r.U32();
            for (uint32_t e = 0; e < n && !r.Failed(); ++e) {
                r.U32();
                r.U32();
                const uint64_t address = r.U64();
                ReadString(r);
                if (name == "obj_main" && type == 3) found = address;
            }
        }
    }
    return r.Failed() ? 0 : found;
}

// A breakpoint on the step event's first instruction: whether it stops the
// running game, by its condition (the new format) and always in the old
// format, whose breakpoints carry none. A condition that fails stops.
TEST_F(DebuggerGame, ABreakpointStopsByItsConditionAndAlwaysInTheOldFormat) {
    struct Case {
        const char* name;
        int majorVersion;
        bool withCondition;
        std::string condition;
        bool stops;
        // A second set of the same address, with this condition.
        std::string again = {};
    };
    const std::vector<Case> cases = {
        {"no condition", 2, true, "", true},
        {"0.4", 2, true, "push.d 0.4\nconv.d.v\nret.v\n", false},
        {"0.6", 2, true, "push.d 0.6\nconv.d.v\nret.v\n", true},
        {"exactly one half", 2, true, "push.d 0.5\nconv.d.v\nret.v\n", false},
        {"an error", 2, true,
         "push.i.e 1\nconv.i.v\ncall.i array_create 1\npush.i.e 1\nconv.i.v\nadd.v.v\nret.v\n", true},
        {"old format", 1, false, "", true},
        // The first entry and its condition stay.
        {"set twice", 2, true, "push.d 0.4\nconv.d.v\nret.v\n", false, "push.d 0.6\nconv.d.v\nret.v\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameSpec spec = DefaultGame();
        spec.majorVersion = c.majorVersion;
        ASSERT_NO_FATAL_FAILURE(Start(spec));
        const uint64_t address = StepEventAddress(Ask(2, {}));
        ASSERT_NE(address, 0u) << "the step event's code in the game-data packet";
        auto breakpoint = [&](uint32_t set, const std::string& condition) {
            Bytes entry = Words({1});
            debugstatus::Put(entry, uint32_t(address));
            debugstatus::Put(entry, uint32_t(address >> 32));
            debugstatus::Put(entry, set);
            if (c.withCondition) {
                const Bytes blob = condition.empty() ? Bytes{} : debugblob::Blob(condition);
                debugstatus::Put(entry, uint32_t(blob.size()));
                entry.insert(entry.end(), blob.begin(), blob.end());
            }
            return Request(9, {}, entry);
        };
        EXPECT_TRUE(ide->Send(breakpoint(1, c.condition)));
        if (!c.again.empty()) {
            EXPECT_TRUE(ide->Send(breakpoint(1, c.again)));
        }
        // The step runs every frame: a stop comes within a few of them.
        bool paused = false;
        for (int i = 0; i < 60 && !paused; ++i) {
            DebugReader status = Ask(1, Words({0, 0}));
            paused = status.U32() == 1;
            if (!paused) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(paused, c.stops);
        EXPECT_FALSE(program->Ended()) << ReadText(dir / "runner.txt");
        // Taken out (from the pause loop, which put the saved word back) and
        // resumed: the game runs on without stopping there again.
        EXPECT_TRUE(ide->Send(breakpoint(0, "")));
        EXPECT_TRUE(ide->Send(Request(4)));
        for (int i = 0; i < 20; ++i) {
            DebugReader status = Ask(1, Words({0, 0}));
            EXPECT_EQ(status.U32(), 0u) << "stopped after the breakpoint was removed";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EndTheGame();
        ide.reset();
        program.reset();
        if (HasFatalFailure()) return;
    }
}

// The default game with a second list (list 1, element 0 a number) whose
// element 0 set to a string makes the next step run body once.
GameSpec TriggeredGame(GameSpec spec, const std::string& body) {
    const std::string exit = "    exit.i\n";
    spec.create = spec.create.substr(0, spec.create.size() - exit.size()) +
                  "    call.i ds_list_create 0\n    popz.v\n"
                  "    push.i.e 0\n    conv.i.v\n    push.i.e 1\n    conv.i.v\n    call.i ds_list_add 2\n    popz.v\n"
                  "    call.i ds_list_create 0\n    popz.v\n" + exit;
    spec.step = "    push.i.e 0\n    conv.i.v\n    push.i.e 1\n    conv.i.v\n    call.i ds_list_find_value 2\n"
                "    call.i is_string 1\n    conv.v.b\n    bf idle\n"
                "    push.i.e 1\n    conv.i.v\n    call.i ds_list_clear 1\n    popz.v\n" + body + "idle:\n" + spec.step;
    return spec;
}

class DebuggerGameTriggered : public DebuggerGame {
protected:
    // Pause, list 1 element 0 made a string, resume: the next step runs
    // the triggered body.
    void Trigger() {
        EXPECT_TRUE(ide->Send(Request(3)));
        DebugReader stored = Ask(17, [] {
            Bytes b = Words({0, 1, 0, 0, 1, 3});
            b.insert(b.end(), {'g', 'o', 0});
            return b;
        }());
        EXPECT_EQ(stored.U32(), 1u);
        EXPECT_TRUE(ide->Send(Request(4)));
    }

    // Status replies until one carries the debug message text; false when
    // none came.
    bool AwaitMessage(const std::string& text, debugstatus::Status* carrying) {
        for (int i = 0; i < 2000; ++i) {
            EXPECT_TRUE(ide->Send(Request(1, {0, 0})));
            const debugstatus::Status s = debugstatus::ParseStatus(ide->ReceiveReply(), true);
            if (!s.whole) return false;
            for (const auto& m : s.messages)
                if (m.second == text) {
                    *carrying = s;
                    return true;
                }
        }
        return false;
    }
};

// The memory figures count the game's use of the memory pools: the blocks
// its structs and their member slots take (value slots come from a pool of
// their own) show in the used bytes. Ten thousand structs of one member
// each, kept in a list, are at least their member slots, their object
// blocks and the list's elements: 16 bytes each at the least.
TEST_F(DebuggerGameTriggered, TheMemoryInUseCountsThePoolBlocksAGameTakes) {
    constexpr int kStructs = 10000;
    const std::string build = "    push.i.e 0\n    conv.i.v\n    pop.v.v self.i\n"
                              "fillstructs:\n"
                              "    push.s \"{\\\"a\\\":1}\"\n    conv.s.v\n    call.i json_parse 1\n"
                              "    push.i.e 2\n    conv.i.v\n    call.i ds_list_add 2\n    popz.v\n"
                              "    push.v self.i\n    push.i.e 1\n    conv.i.v\n    add.v.v\n    pop.v.v self.i\n"
                              "    push.v self.i\n    push.i.e " + std::to_string(kStructs) +
                              "\n    conv.i.v\n    set.v.v lt\n    bt fillstructs\n"
                              "    push.s \"built\"\n    conv.s.v\n    call.i show_debug_message 1\n    popz.v\n";
    ASSERT_NO_FATAL_FAILURE(Start(TriggeredGame(DefaultGame(), build)));
    AwaitMessages(3);
    // A few frames settle the start's allocations.
    debugstatus::Status before;
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(ide->Send(Request(1, {0, 0})));
        before = debugstatus::ParseStatus(ide->ReceiveReply(), true);
        ASSERT_TRUE(before.whole);
    }
    Trigger();
    debugstatus::Status after;
    ASSERT_TRUE(AwaitMessage("built", &after)) << ReadText(dir / "runner.txt");
    const int64_t grown = int64_t(after.used) - int64_t(before.used);
    std::printf("used %u -> %u bytes (%+lld), pools' free %llu -> %llu bytes\n", before.used, after.used,
                static_cast<long long>(grown), static_cast<unsigned long long>(before.free),
                static_cast<unsigned long long>(after.free));
    EXPECT_GE(grown, int64_t(kStructs) * 48) << "the member slots and object blocks are not counted";
    EXPECT_GT(after.free, 0u);
    EndTheGame();
}

// A runtime error while the IDE is attached does not end the game at once:
// the game waits paused, the IDE gets the error's dialog text once with the
// next call-stack reply, and a resume lets the error end the game.
TEST_F(DebuggerGameTriggered, ARuntimeErrorWaitsPausedAndHandsTheIdeItsText) {
    const std::string error = "    push.i.e 1\n    conv.i.v\n    push.s \"boom from the game\"\n    conv.s.v\n"
                              "    call.i show_error 2\n    popz.v\n";
    ASSERT_NO_FATAL_FAILURE(Start(TriggeredGame(DefaultGame(), error)));
    AwaitMessages(3);
    Trigger();
    bool paused = false;
    for (int i = 0; i < 500 && !paused && !program->Ended(); ++i) {
        EXPECT_TRUE(ide->Send(Request(1, {0, 0})));
        const debugstatus::Status s = debugstatus::ParseStatus(ide->ReceiveReply(), true);
        paused = s.whole && s.paused == 1;
    }
    ASSERT_TRUE(paused) << "the error did not wait for the IDE\n" << ReadText(dir / "runner.txt");

    // The pending message closes the call-stack reply: the dialog's rule
    // line, then the error's text.
    Ask(11, Words({0}));
    const std::string reply(last.begin(), last.end());
    const std::string rule = "\r\n" + std::string(43, '_') + "\r\n";
    const size_t at = reply.find(rule);
    ASSERT_NE(at, std::string::npos) << "no error text in the call-stack reply";
    ASSERT_GE(at, 4u);
    EXPECT_EQ(at + debugstatus::At(last, at - 4), last.size()) << "the text is the reply's last field";
    EXPECT_EQ(last.back(), 0) << "the text carries its NUL";
    EXPECT_NE(reply.find("boom from the game", at), std::string::npos);
    // Sent once: the next reply ends in the empty text.
    Ask(11, Words({0}));
    ASSERT_GE(last.size(), 5u);
    EXPECT_EQ(debugstatus::At(last, last.size() - 5), 1u);
    EXPECT_EQ(last.back(), 0);
    EXPECT_FALSE(program->Ended()) << "the game ended while the IDE held it";

    // Resumed, the error ends the game as it would without the IDE.
    EXPECT_TRUE(ide->Send(Request(4)));
    for (int i = 0; i < 6000 && !program->Ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(program->Ended()) << ReadText(dir / "runner.txt");
    program->Wait();
    const std::string output = ReadText(dir / "runner.txt");
    EXPECT_NE(output.find("ERROR!!! :: "), std::string::npos) << output;
    ExpectNoSanitizerReport(output);
}

// A connection to the debugger port that never sent the token is a local
// stranger: whatever it sends, raw bytes or framed game packets, closes it
// at once and raises no networking event in the game. The IDE's own
// packets that are no debugger requests are dropped too.
TEST_F(DebuggerGame, ADebuggerConnectionRaisesNoNetworkingEvent) {
    GameSpec spec = DefaultGame();
    spec.networking = "    push.s \"networking event\"\n    conv.s.v\n    call.i show_debug_message 1\n"
                      "    popz.v\n    exit.i\n";
    // A deadline far past the test's bounds: only the packets may close.
    debugrunner::Listening listening;
    ASSERT_NO_FATAL_FAILURE(Launch(spec, {"RUNNER_DEBUGGER_TOKEN_MS=120000"}, &listening));
    Bytes gamePackets;
    for (int i = 0; i < 2000; ++i) {
        const Bytes one = Words({0xDEADC0DE, 12, 1});
        gamePackets.insert(gamePackets.end(), one.begin(), one.end());
        gamePackets.push_back('X');
    }
    const std::string raw = "raw bytes, no debugger request";
    const Bytes firsts[] = {Bytes(raw.begin(), raw.end()), gamePackets};
    for (const Bytes& first : firsts) {
        RunnerIde stranger(listening.port);
        ASSERT_TRUE(stranger.connected);
        ASSERT_TRUE(stranger.Handshake());
        EXPECT_TRUE(stranger.Send(first));
        EXPECT_TRUE(stranger.WaitForClose()) << "the connection stayed open\n" << ReadText(dir / "runner.txt");
    }

    ide = std::make_unique<RunnerIde>(listening.port);
    ASSERT_TRUE(ide->Attach(listening.token)) << ReadText(dir / "runner.txt");
    EXPECT_TRUE(ide->Send(Bytes(gamePackets.begin(), gamePackets.begin() + 26)));
    // Frames run on and the IDE is still served.
    AwaitMessages(3);
    EXPECT_FALSE(ide->closed);
    EndTheGame();
    const std::string output = ReadText(dir / "runner.txt");
    EXPECT_EQ(output.find("networking event"), std::string::npos) << output;
    size_t refused = 0;
    for (size_t at = output.find("Debugger: connection refused, no valid token\n"); at != std::string::npos;
         at = output.find("Debugger: connection refused, no valid token\n", at + 1))
        ++refused;
    EXPECT_EQ(refused, 2u) << output;
    EXPECT_NE(output.find("Debugger: a packet that is no debugger request dropped"), std::string::npos) << output;
}

// SIGTERM ends a game the IDE holds as it ends one that runs: stopped at a
// breakpoint in the step event, waiting on a runtime error, or paused
// between frames, the game ends soon with the IDE still attached.
TEST_F(DebuggerGameTriggered, AStopSignalEndsTheGameWhileTheIdeHoldsIt) {
    enum class Hold { Breakpoint, RuntimeError, Pause };
    struct Case {
        const char* name;
        Hold hold;
    } cases[] = {
        {"stopped at a breakpoint", Hold::Breakpoint},
        {"waiting on a runtime error", Hold::RuntimeError},
        {"paused between frames", Hold::Pause},
    };
    const std::string error = "    push.i.e 1\n    conv.i.v\n    push.s \"held by the IDE\"\n    conv.s.v\n"
                              "    call.i show_error 2\n    popz.v\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Start(TriggeredGame(DefaultGame(), error)));
        AwaitMessages(3);
        switch (c.hold) {
        case Hold::Breakpoint: {
            const uint64_t address = StepEventAddress(Ask(2, {}));
            ASSERT_NE(address, 0u);
            Bytes entry = Words({1, uint32_t(address), uint32_t(address >> 32), 1, 0});
            EXPECT_TRUE(ide->Send(Request(9, {}, entry)));
            break;
        }
        case Hold::RuntimeError: Trigger(); break;
        case Hold::Pause: EXPECT_TRUE(ide->Send(Request(3))); break;
        }
        bool paused = false;
        for (int i = 0; i < 500 && !paused && !program->Ended(); ++i) {
            EXPECT_TRUE(ide->Send(Request(1, {0, 0})));
            const debugstatus::Status s = debugstatus::ParseStatus(ide->ReceiveReply(), true);
            paused = s.whole && s.paused == 1;
        }
        ASSERT_TRUE(paused) << ReadText(dir / "runner.txt");

        program->Signal(SIGTERM);
        // Bounded for a loaded machine under the sanitizers; the IDE stays.
        for (int i = 0; i < 3000 && !program->Ended(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const bool ended = program->Ended().has_value();
        const std::string output = ReadText(dir / "runner.txt");
        ASSERT_TRUE(ended) << "still running 30 s after SIGTERM\n"
                           << output.substr(output.size() > 4000 ? output.size() - 4000 : 0);
        const int status = program->Wait();
        ASSERT_TRUE(WIFEXITED(status)) << output;
        if (c.hold != Hold::RuntimeError) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << output;
        }
        EXPECT_NE(output.find("SIGTERM received: the game ends as if its window closed\n"), std::string::npos)
            << output;
        ExpectNoSanitizerReport(output);
        ide.reset();
        program.reset();
    }
}

// A watch sent while the game is paused inside a script names the script's
// locals by name: the runner finds them in the paused code's list of local
// names, and the watch reads their values.
TEST_F(DebuggerGame, AWatchReadsTheLocalsOfThePausedCode) {
    GameSpec spec = DefaultGame();
    // Two locals set first, then the usual step, where the game stops.
    const std::string setLocals = "    push.i.e 42\n    conv.i.v\n    pop.v.v local.answer\n"
                                  "    push.s \"local text\"\n    conv.s.v\n    pop.v.v local.note\n";
    spec.step = setLocals + kDebuggerGameStep;
    const uint64_t stopAt = vmasm::Assemble(setLocals, "prefix").words.size() * 4;
    ASSERT_NO_FATAL_FAILURE(Start(spec));
    const uint64_t step = StepEventAddress(Ask(2, {}));
    ASSERT_NE(step, 0u);
    auto breakpoint = [&](uint32_t set) {
        const uint64_t address = step + stopAt;
        Bytes entry = Words({1});
        debugstatus::Put(entry, uint32_t(address));
        debugstatus::Put(entry, uint32_t(address >> 32));
        debugstatus::Put(entry, set);
        debugstatus::Put(entry, 0);
        return Request(9, {}, entry);
    };
    EXPECT_TRUE(ide->Send(breakpoint(1)));
    bool paused = false;
    for (int i = 0; i < 200 && !paused; ++i) {
        DebugReader status = Ask(1, Words({0, 0}));
        paused = status.U32() == 1;
        if (!paused) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(paused) << ReadText(dir / "runner.txt");

    const std::vector<WatchCase> cases = {
        {1, "push.v local.answer\nret.v\n", "", 42},
        {2, "push.v local.note\nret.v\n", "local text", 0},
        // No local of the paused code has that name.
        {3, "push.v local.nothing_here\nret.v\n", "Unable to evaluate", 0},
    };
    ExpectWatches(cases, true);

    // Taken out and resumed: the game runs on.
    EXPECT_TRUE(ide->Send(breakpoint(0)));
    EXPECT_TRUE(ide->Send(Request(4)));
    for (int i = 0; i < 5; ++i) {
        DebugReader status = Ask(1, Words({0, 0}));
        EXPECT_EQ(status.U32(), 0u) << "stopped after the breakpoint was removed";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EndTheGame();
}

// With the profiler switched on by the status command, a script the step's
// bytecode calls is a node under the step's node, and the built-in both
// call is a node under each of them.
TEST_F(DebuggerGame, TheProfileTreeHasTheCalledScriptUnderItsCaller) {
    GameSpec spec;
    spec.scripts = {{"scr_a", "    push.i.e 4\n    conv.i.v\n    call.i abs 1\n    popz.v\n    exit.i\n"}};
    spec.create = "    exit.i\n";
    spec.step = "    push.i.e 4\n    conv.i.v\n    call.i abs 1\n    popz.v\n    call.i scr_a 0\n    popz.v\n"
                "    exit.i\n";
    ASSERT_NO_FATAL_FAILURE(Start(spec));
    // Code indexes: the script 0, the create event 1, the step 2.
    constexpr uint32_t kStep = 100000 + 2, kScript = 100000 + 0;
    debugstatus::Status read;
    auto childrenOf = [&](int32_t node) {
        std::vector<int32_t> children;
        const auto& nodes = read.nodeRecords;
        for (int32_t at = nodes[size_t(node)].firstChild; at >= 0 && size_t(at) < nodes.size();
             at = nodes[size_t(at)].nextSibling)
            children.push_back(at);
        return children;
    };
    int32_t step = -1;
    for (uint32_t i = 0; i < 200 && step < 0; ++i) {
        EXPECT_TRUE(ide->Send(Request(1, {i, debugstatus::kProfilerOn})));
        read = debugstatus::ParseStatus(ide->ReceiveReply(), true);
        ASSERT_TRUE(read.whole);
        for (size_t n = 0; n < read.nodeRecords.size(); ++n)
            if (read.nodeRecords[n].key == kStep && read.nodeRecords[n].calls > 0) step = int32_t(n);
        if (step < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(step, 0) << "no node for the step's code";
    int32_t script = -1;
    bool builtinUnderStep = false;
    for (int32_t at : childrenOf(step)) {
        if (read.nodeRecords[size_t(at)].key == kScript) script = at;
        if (read.nodeRecords[size_t(at)].key < 100000) builtinUnderStep = true;
    }
    EXPECT_TRUE(builtinUnderStep) << "abs under the step";
    ASSERT_GE(script, 0) << "no node for the script under the step";
    EXPECT_EQ(read.nodeRecords[size_t(script)].calls, read.nodeRecords[size_t(step)].calls) << "once a step";
    const std::vector<int32_t> underScript = childrenOf(script);
    ASSERT_EQ(underScript.size(), 1u);
    const debugstatus::Status::Node& builtin = read.nodeRecords[size_t(underScript[0])];
    EXPECT_LT(builtin.key, 100000u) << "a built-in under the script";
    EXPECT_EQ(builtin.calls, read.nodeRecords[size_t(script)].calls);
}

// ---------------------------------------------------------------------------
// "-profiledump FILE SECONDS" on the shipped program: the report's lines in
// the formats the report is written in.

class RunnerProfileDump : public GameRunBase {
protected:
    static std::string Format(const char* format, const std::string& a, double b) {
        char line[1100];
        std::snprintf(line, sizeof line, format, a.c_str(), b);
        return line;
    }
};

// Each code run as bytecode is a row named by its code object, also where
// the code indexes run past the room's code table (one instance here), and
// a script called from bytecode, by number or through a method value, is a
// scope of its own: the built-ins it calls count under it, and the same
// built-in on two paths is one row.
TEST_F(RunnerProfileDump, ScriptsCalledFromBytecodeAreRowsOfTheirOwn) {
    GameSpec spec;
    spec.scripts = {{"scr_a", "    push.i.e 4\n    conv.i.v\n    call.i abs 1\n    popz.v\n    exit.i\n"}};
    spec.create = "    push.i 100000\n    conv.i.v\n    push.i.e -1\n    conv.i.v\n    call.i method 2\n"
                  "    pop.v.v self.m\n    exit.i\n";
    spec.step = "    push.i.e 4\n    conv.i.v\n    call.i abs 1\n    popz.v\n    call.i scr_a 0\n    popz.v\n"
                "    push.i.e -1\n    conv.i.v\n    push.v self.m\n    call.v 0\n    popz.v\n    exit.i\n";
    Build(spec);
    const assemblygame::Run run = assemblygame::RunData(dir, {"-profiledump", "prof.txt", "0"}, {"RUNNER_FRAMES=6"});
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    ExpectNoSanitizerReport(run.output);
    std::string path;
    if (gfs::exists(dir / "save"))
        for (const auto& e : gfs::recursive_directory_iterator(dir / "save"))
            if (e.path().filename() == "prof.txt") path = e.path().string();
    ASSERT_FALSE(path.empty()) << run.output;
    const std::string report = ReadText(path);
    std::map<std::string, double> callsPerFrame;
    bool rows = false;
    for (const std::string& line : Lines(report)) {
        char name[200] = {};
        double perFrame = 0, perCall = 0, calls = 0;
        if (rows && std::sscanf(line.c_str(), "%199s %lf %lf %lf", name, &perFrame, &perCall, &calls) == 4)
            callsPerFrame[name] = calls;
        rows = rows || line.rfind("CALL ", 0) == 0;
    }
    EXPECT_EQ(callsPerFrame.count("<?>"), 0u) << report;
    const std::vector<std::pair<const char*, double>> expected = {
        {"qvl_Object_obj_main_Step_0", 1.0},
        // Once by number, once through the method value.
        {"qvl_Script_scr_a", 2.0},
        // Once in the step and once in each call of the script.
        {"abs", 3.0},
    };
    for (const auto& [row, calls] : expected) {
        ASSERT_EQ(callsPerFrame.count(row), 1u) << row << "\n" << report;
        EXPECT_NEAR(callsPerFrame[row], calls, 0.0005) << row;
    }
}

// A bare name's report goes into the save area, made when missing; a name
// with a folder is opened where it says, and a folder that does not exist
// is a report that cannot be opened: no folder is made for it.
TEST_F(RunnerProfileDump, OnlyABareNameHasItsFolderMade) {
    struct Case {
        const char* name;
        std::string argument;        // the option's file name
        std::string madeFirst;       // a folder the test makes before the run
        bool written;
    } cases[] = {
        {"a bare name", "prof.txt", "", true},
        {"a folder that exists", (dir / "there" / "prof.txt").string(), (dir / "there").string(), true},
        {"a folder that does not exist", (dir / "missing" / "deeper" / "prof.txt").string(), "", false},
    };
    GameSpec spec;
    spec.create = "    exit.i\n";
    spec.step = "    exit.i\n";
    Build(spec);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* folder : {"save", "there", "missing"}) gfs::remove_all(dir / folder);
        if (!c.madeFirst.empty()) gfs::create_directories(c.madeFirst);
        const assemblygame::Run run =
            assemblygame::RunData(dir, {"-profiledump", c.argument, "0"}, {"RUNNER_FRAMES=3"});
        ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
        ExpectNoSanitizerReport(run.output);
        std::string path = c.argument;
        if (c.argument == "prof.txt" && gfs::exists(dir / "save"))
            for (const auto& e : gfs::recursive_directory_iterator(dir / "save"))
                if (e.path().filename() == "prof.txt") path = e.path().string();
        EXPECT_NE(run.output.find("Dumping profile data to "), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("...FAILED to open file\n") == std::string::npos, c.written) << run.output;
        EXPECT_EQ(gfs::is_regular_file(path), c.written) << path;
        if (!c.written) {
            EXPECT_FALSE(gfs::exists(dir / "missing")) << "a folder was made for the report";
        }
    }
}

// A run's report read back: its frame count, the calls a frame of each
// row, and the calls left out of a full tree (0 when not said).
struct ReadReport {
    int frames = -1;
    unsigned long long leftOut = 0;
    std::map<std::string, double> callsPerFrame;
    std::string text;
    // A row's calls a frame; 0 when the report has no such row.
    double Calls(const std::string& name) const {
        const auto at = callsPerFrame.find(name);
        return at == callsPerFrame.end() ? 0.0 : at->second;
    }
};

ReadReport ReportOfRun(const gfs::path& dir) {
    ReadReport r;
    std::string path;
    if (gfs::exists(dir / "save"))
        for (const auto& e : gfs::recursive_directory_iterator(dir / "save"))
            if (e.path().filename() == "prof.txt") path = e.path().string();
    if (path.empty()) return r;
    r.text = ReadText(path);
    bool rows = false;
    for (const std::string& line : assemblygame::Lines(r.text)) {
        char name[200] = {};
        double perFrame = 0, perCall = 0, calls = 0;
        std::sscanf(line.c_str(), "Frame Count: %d", &r.frames);
        std::sscanf(line.c_str(), "Calls left out (tree full): %llu", &r.leftOut);
        if (rows && std::sscanf(line.c_str(), "%199s %lf %lf %lf", name, &perFrame, &perCall, &calls) == 4)
            r.callsPerFrame[name] = calls;
        rows = rows || line.rfind("CALL ", 0) == 0;
    }
    return r;
}

// Recursion deeper than the call tree holds: the calls that find no room
// are left out and counted, and every other row keeps its own count (the
// step event ran once a frame).
TEST_F(RunnerProfileDump, CallsPastAFullTreeAreLeftOutNotGivenToTheirCaller) {
    constexpr int kDepth = 40000;
    constexpr int kFrames = 5;
    GameSpec spec;
    spec.scripts = {{"rec", "    push.v global.d\n    push.i.e 1\n    conv.i.v\n    sub.v.v\n    pop.v.v global.d\n"
                            "    push.i.e 1\n    conv.i.v\n    call.i abs 1\n    popz.v\n"
                            "    push.v global.d\n    push.i.e 0\n    conv.i.v\n    set.v.v gt\n    bf done\n"
                            "    call.i rec 0\n    popz.v\ndone:\n    exit.i\n"}};
    spec.create = "    push.i.e 0\n    conv.i.v\n    pop.v.v global.n\n    exit.i\n";
    // In the second step: the recursion, then one built-in call.
    spec.step = "    push.v global.n\n    push.i.e 1\n    conv.i.v\n    add.v.v\n    pop.v.v global.n\n"
                "    push.v global.n\n    push.i.e 2\n    conv.i.v\n    set.v.v eq\n    bf done\n"
                "    push.i " + std::to_string(kDepth) + "\n    conv.i.v\n    pop.v.v global.d\n"
                "    call.i rec 0\n    popz.v\n"
                "    push.s \"recursed\"\n    conv.s.v\n    call.i show_debug_message 1\n    popz.v\n"
                "done:\n    exit.i\n";
    Build(spec);
    const assemblygame::Run run = assemblygame::RunData(
        dir, {"-profiledump", "prof.txt", "0"}, {"RUNNER_FRAMES=" + std::to_string(kFrames), "RUNNER_FAKE_CLOCK=1"});
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    ExpectNoSanitizerReport(run.output);
    ASSERT_NE(run.output.find("recursed"), std::string::npos) << run.output;
    const ReadReport report = ReportOfRun(dir);
    ASSERT_EQ(report.frames, kFrames) << report.text;
    EXPECT_NEAR(report.Calls("qvl_Object_obj_main_Step_0"), 1.0, 0.0005) << report.text;
    EXPECT_GT(report.leftOut, 0u) << report.text;
    // The levels past the full tree are in no row: each is left out, as
    // is any other scope first met once the tree was full.
    EXPECT_LT(report.Calls("qvl_Script_rec") * kFrames, double(kDepth)) << report.text.substr(0, 2000);
    const double inRows = (report.Calls("qvl_Script_rec") + report.Calls("abs") +
                           report.Calls("show_debug_message")) * kFrames;
    EXPECT_GE(inRows + double(report.leftOut), 2.0 * kDepth + 1) << report.text.substr(0, 2000);
}

// The frame that ends the game is counted with the scopes it ran, also
// when it is the first: no average of 0 frames, and a step event that ends
// the game in its nth step ran once a frame.
TEST_F(RunnerProfileDump, TheFrameThatEndsTheGameIsCounted) {
    for (const int endStep : {1, 4}) {
        SCOPED_TRACE(endStep);
        gfs::remove_all(dir / "save");
        GameSpec spec;
        spec.create = "    push.i.e 0\n    conv.i.v\n    pop.v.v global.n\n    exit.i\n";
        spec.step = "    push.v global.n\n    push.i.e 1\n    conv.i.v\n    add.v.v\n    pop.v.v global.n\n"
                    "    push.i.e 3\n    conv.i.v\n    call.i abs 1\n    popz.v\n"
                    "    push.v global.n\n    push.i.e " + std::to_string(endStep) +
                    "\n    conv.i.v\n    set.v.v eq\n    bf done\n    call.i game_end 0\n    popz.v\n"
                    "done:\n    exit.i\n";
        Build(spec);
        const assemblygame::Run run =
            assemblygame::RunData(dir, {"-profiledump", "prof.txt", "0"}, {"RUNNER_FRAMES=10", "RUNNER_FAKE_CLOCK=1"});
        ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
        ExpectNoSanitizerReport(run.output);
        const ReadReport report = ReportOfRun(dir);
        EXPECT_EQ(report.frames, endStep) << report.text;
        EXPECT_EQ(report.text.find("nan"), std::string::npos) << report.text;
        EXPECT_EQ(report.text.find("inf"), std::string::npos) << report.text;
        EXPECT_NEAR(report.Calls("qvl_Object_obj_main_Step_0"), 1.0, 0.0005) << report.text;
        EXPECT_NEAR(report.Calls("abs"), 1.0, 0.0005) << report.text;
    }
}

TEST_F(RunnerProfileDump, TheFinalReportListsBuiltInsCodeAndSections) {
    struct Case {
        const char* name;
        int debugByte;
        bool report;
    } cases[] = {{"profiled", 0, true}, {"the header keeps it off", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gfs::remove_all(dir / "save");
        GameSpec spec;
        spec.debugByte = c.debugByte;
        spec.create = "    exit.i\n";
        spec.step = "    push.i.e 0\n    conv.i.v\n    call.i is_string 1\n    popz.v\n    exit.i\n";
        const std::string data = Build(spec);
        // An interval of 0: only the dump at the end.
        const assemblygame::Run run = assemblygame::RunData(dir, {"-profiledump", "prof.txt", "0"}, {"RUNNER_FRAMES=6"});
        const int status = run.status;
        const std::string& output = run.output;
        ASSERT_TRUE(WIFEXITED(status)) << output;
        EXPECT_EQ(WEXITSTATUS(status), 0) << output;
        ExpectNoSanitizerReport(output);
        std::string report, path;
        if (gfs::exists(dir / "save"))
            for (const auto& e : gfs::recursive_directory_iterator(dir / "save"))
                if (e.path().filename() == "prof.txt") path = e.path().string();
        const size_t dumps = [&] {
            size_t n = 0;
            for (size_t at = output.find("Dumping profile data to "); at != std::string::npos;
                 at = output.find("Dumping profile data to ", at + 1))
                ++n;
            return n;
        }();
        if (!c.report) {
            EXPECT_TRUE(path.empty()) << path;
            EXPECT_EQ(dumps, 0u) << output;
            continue;
        }
        ASSERT_FALSE(path.empty()) << "the bare name goes into the save area\n" << output;
        EXPECT_EQ(dumps, 1u) << output;
        EXPECT_NE(output.find("Dumping profile data to " + path + "\n"), std::string::npos) << output;
        const std::vector<std::string> lines = Lines(ReadText(path));
        ASSERT_GE(lines.size(), 8u);
        EXPECT_EQ(lines[0], data + " (Linux)");
        EXPECT_EQ(lines[1], "") << "the first line's own newline leaves an empty line";
        int frames = 0;
        ASSERT_EQ(std::sscanf(lines[2].c_str(), "Frame Count: %d", &frames), 1) << lines[2];
        EXPECT_GT(frames, 0);
        char expected[200];
        std::snprintf(expected, sizeof expected, "%-30s %d", "Frame Count:", frames);
        EXPECT_EQ(lines[2], expected);
        int total = 0;
        ASSERT_EQ(std::sscanf(lines[3].c_str(), "Frame total ms: %d", &total), 1) << lines[3];
        std::snprintf(expected, sizeof expected, "%-30s %d", "Frame total ms:", total);
        EXPECT_EQ(lines[3], expected);
        double average = 0;
        ASSERT_EQ(std::sscanf(lines[4].c_str(), "Average frame time(ms): %lf", &average), 1) << lines[4];
        EXPECT_EQ(lines[4], Format("%-30s %.2f", "Average frame time(ms):", average));
        ASSERT_EQ(std::sscanf(lines[5].c_str(), "Average step time(ms): %lf", &average), 1) << lines[5];
        EXPECT_EQ(lines[5], Format("%-30s %.2f", "Average step time(ms):", average));
        EXPECT_EQ(lines[6], "");
        std::snprintf(expected, sizeof expected, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
        EXPECT_EQ(lines[7], expected);
        std::map<std::string, double> callsPerFrame;
        for (size_t i = 8; i < lines.size(); ++i) {
            char name[200] = {};
            double perFrame = 0, perCall = 0, calls = 0;
            ASSERT_EQ(std::sscanf(lines[i].c_str(), "%199s %lf %lf %lf", name, &perFrame, &perCall, &calls), 4)
                << lines[i];
            char again[1100];
            std::snprintf(again, sizeof again, "%-50s %-12.3f %-12.3f %.3f", name, perFrame, perCall, calls);
            EXPECT_EQ(lines[i], again);
            EXPECT_EQ(callsPerFrame.count(name), 0u) << name << " on two rows";
            callsPerFrame[name] = calls;
        }
        // The step-event passes (begin, normal, end) are timed each.
        EXPECT_EQ(callsPerFrame.count("[HandleStep]"), 1u);
        // One call a frame of each: the step, the step event's code and the
        // built-in it calls.
        for (const char* row : {"[DoAStep]", "qvl_Object_obj_main_Step_0", "is_string"}) {
            ASSERT_EQ(callsPerFrame.count(row), 1u) << row;
            EXPECT_NEAR(callsPerFrame[row], 1.0, 0.0005) << row;
        }
    }
}

} // namespace debuggergame
