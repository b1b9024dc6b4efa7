// Every built-in called by one bytecode game at the lowest and the highest
// number of arguments its description states a call may pass (optional and
// ignored arguments, "at least", any number, a count the built-in checks
// itself): tests/vm/data/builtin-stated-counts.tsv, written from the
// reference texts by tools/gen_builtin_counts.py. The bytecode check at
// load must accept every such call, so the game starts; then the calls run,
// each in a try block of its own, but for the built-ins that end the game,
// block on a dialog or leave the machine (the call fuzzer's list), whose
// calls are loaded and jumped over. Every built-in the runner registers has
// a row: one added without a row fails here until the table states it.

#include "fuzz/BuiltinCallsLeftOut.h"
#include "support/AsmText.h"
#include "support/GameBuild.h"

#include "Assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace stated_counts {

using asmtext::Call;
using asmtext::CallValue;
using asmtext::Discard;
using asmtext::Join;
using asmtext::Member;
using asmtext::Text;

// The header flag that builds the standard objects and the built-ins
// object "qv".
constexpr uint32_t kStandardObjects = 0x8000;
// A call of a built-in that takes any number of arguments passes this many
// at most: past the arguments a call keeps in its own frame.
constexpr int kManyArguments = 12;
// Refused calls a run may name before the test gives up listing them.
constexpr int kMostRefusals = 40;

struct Counts {
    int minimum = 0;
    int maximum = 0; // -1: any number
};

// Built-ins the runner adds that the texts do not describe, with the counts
// it documents for them.
const std::map<std::string, Counts> kRunnerAdditions = {
    {"network_server_port", {1, 1}},
};

std::map<std::string, Counts> StatedCounts() {
    std::map<std::string, Counts> rows;
    std::ifstream in(std::string(RUNNER_VM_GAMES) + "/../data/builtin-stated-counts.tsv");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name;
        Counts counts;
        if (std::getline(fields, name, '\t') && fields >> counts.minimum >> counts.maximum)
            rows[name] = counts;
    }
    return rows;
}

std::string Int32(int value) {
    return "    push.i.e " + std::to_string(value) + "\n    conv.i.v\n";
}
std::string Global(const std::string& name) {
    return "    push.v global." + name + "\n";
}
std::string Store(const std::string& name, const std::string& value) {
    return value + "    pop.v.v global." + name + "\n";
}
std::string Show(const std::string& value) {
    return Discard(Call("show_debug_message", {value}));
}
std::string GlobalObject(const std::string& name) {
    return Member(Call("@@Global@@"), name);
}

// Prints "builtin <name>" for each function of the built-ins object, then
// "listed".
std::string ListingProgram() {
    const std::string object = GlobalObject("Object");
    // The functions are read from their descriptors, as reading a member
    // would run the getters of the game-wide variables beside them.
    const std::string descriptor =
        CallValue(object, Member(object, "getOwnPropertyDescriptor"), {Global("qv"), Global("name")});
    return Store("qv", GlobalObject("qv")) +
           Store("names", Call("variable_struct_get_names", {Global("qv")})) + Store("i", Int32(0)) +
           "names:\n" + Global("i") + Call("array_length", {Global("names")}) +
           "    set.v.v lt\n    bf names_end\n" +
           Store("name", Call("array_get", {Global("names"), Global("i")})) +
           Store("i", Global("i") + Int32(1) + "    add.v.v\n") +
           Store("fn", Call("variable_struct_get", {descriptor, Text("value")})) +
           Call("is_method", {Global("fn")}) + "    conv.v.b\n    bf names\n" +
           Show(Join(Text("builtin "), Global("name"))) + "    b names\nnames_end:\n" + Show(Text("listed")) +
           "    exit.i\n";
}

// The names of the registered built-ins.
std::set<std::string> Registered(const std::filesystem::path& dir) {
    const std::filesystem::path file = dir / "listing.asm";
    std::ofstream(file) << ListingProgram();
    vmgame::RunOptions options;
    options.infoFlags = kStandardObjects;
    const vmgame::Run run = vmgame::BuildAndRun(dir, file, options);
    vmgame::ExpectOrderlyEnd(run, false);
    EXPECT_NE(run.output.find("\nlisted\n"), std::string::npos) << run.output;
    std::set<std::string> names;
    for (const std::string& line : run.lines)
        if (line.rfind("builtin ", 0) == 0) names.insert(line.substr(8));
    return names;
}

bool LeftOut(const std::string& name) {
    if (builtincalls::IsLeftOut(name.c_str())) return true;
    for (const builtincalls::LeftOut& out : builtincalls::kLeftOutOfTheGame)
        if (builtincalls::Matches(out, name.c_str())) return true;
    return false;
}

// One call of the built-in with n arguments, each the real 0, its result
// dropped. Run, it is in a try block of its own: an error it raises is
// caught (the block left and the catch finished, as compiled code does) and
// the next call follows.
std::string StatedCall(const std::string& name, int n, int label, bool run) {
    std::string call;
    for (int i = 0; i < n; ++i)
        call += Int32(0);
    call += "    call.i " + name + " " + std::to_string(n) + "\n    popz.v\n";
    if (!run) return call;
    const std::string l = std::to_string(label);
    const std::string unhook = "    call.i @@try_unhook@@ 0\n    popz.v\n";
    return "    push.i.e -1\n    conv.i.v\n    push.i.e @caught" + l + "\n    conv.i.v\n" +
           "    call.i @@try_hook@@ 2\n    popz.v\n" + call + unhook + "    b next" + l + "\n" + "caught" +
           l + ":\n    popz.v\n" + unhook + "    call.i @@finish_catch@@ 0\n    popz.v\n" + "next" + l +
           ":\n" + Store("calls", Global("calls") + Int32(1) + "    add.v.v\n");
}

// The game: each row's built-in at its lowest and highest count, some
// dozens of built-ins to a script (a try block's catch address must lie in
// the first 32 KiB of its code). A built-in that makes an instance of
// obj_main runs its create event again: only the first run makes the calls.
constexpr int kBuiltinsAScript = 40;

assemblygame::Program CallsProgram(const std::map<std::string, Counts>& rows) {
    assemblygame::Program program;
    std::string ran, loaded;
    int label = 0, inScript = 0;
    const auto close = [&] {
        const std::string name = "calls_" + std::to_string(program.scripts.size());
        program.scripts.emplace_back(name,
                                     ran + "    b end\n" + loaded + "end:\n" + Int32(0) + "    ret.v\n");
        ran.clear();
        loaded.clear();
        inScript = 0;
    };
    for (const auto& [name, counts] : rows) {
        const bool run = !LeftOut(name);
        const int most = counts.maximum < 0 ? std::max(counts.minimum, kManyArguments) : counts.maximum;
        for (int n : {counts.minimum, most}) {
            (run ? ran : loaded) += StatedCall(name, n, label++, run);
            if (counts.minimum == most) break;
        }
        if (++inScript == kBuiltinsAScript) close();
    }
    if (inScript) close();
    program.main = Call("variable_global_exists", {Text("started")}) +
                   "    conv.v.b\n    bf first\n    exit.i\nfirst:\n" + Store("started", Int32(1)) +
                   Store("calls", Int32(0));
    for (const auto& [name, code] : program.scripts)
        program.main += Discard(Call(name));
    program.main += Show(Join(Text("calls "), Call("string", {Global("calls")}))) +
                    Show(Text("stated counts done")) + "    exit.i\n";
    return program;
}

struct Refusal {
    std::string name; // empty when no call was refused
    std::string text;
};

// Builds and runs the game; the built-in whose call the load refused, when
// one was: the refusal names the script and the call's byte offset, which
// the script's own assembly maps to the name.
Refusal RunCalls(const std::filesystem::path& dir, const std::map<std::string, Counts>& rows,
                 vmgame::Run* run) {
    const assemblygame::Program program = CallsProgram(rows);
    vmgame::RunOptions options;
    options.infoFlags = kStandardObjects;
    options.chunks = assemblygame::kSpriteAndTileset;
    *run = assemblygame::BuildAndRun(dir, program, options);
    std::smatch m;
    static const std::regex refused("bytecode of qvl_Script_(\\w+) refused at byte (\\d+): ([^\\r\\n]*)");
    if (!std::regex_search(run->output, m, refused)) return {};
    Refusal refusal{"", m[3]};
    for (const auto& [name, code] : program.scripts) {
        if (name != m[1].str()) continue;
        for (const vmasm::FunctionRef& call : vmasm::Assemble(code, name).functions)
            if (call.offset == std::stoul(m[2])) refusal.name = call.name;
    }
    if (refusal.name.empty()) refusal.name = "a call of " + m[1].str() + " at byte " + m[2].str();
    return refusal;
}

class BuiltinStatedCountsGame : public ::testing::Test {
protected:
    // The listing, made once for the suite.
    const std::set<std::string>& RegisteredBuiltins() {
        static const std::set<std::string> registered = Registered(dir.Path());
        return registered;
    }

    vmgame::GameDirectory dir;
};

TEST_F(BuiltinStatedCountsGame, EveryRegisteredBuiltinHasAStatedCountRow) {
    const std::map<std::string, Counts> rows = StatedCounts();
    const std::set<std::string>& registered = RegisteredBuiltins();
    // Some 2,450 built-ins: a listing or a table that lost them would pass.
    EXPECT_GT(registered.size(), 2400u);
    EXPECT_GT(rows.size(), 2400u);
    std::string missing;
    for (const std::string& name : registered)
        if (!rows.count(name) && !kRunnerAdditions.count(name)) missing += name + "\n";
    EXPECT_EQ(missing, "") << "registered built-ins without a row in builtin-stated-counts.tsv";
    // A row the runner does not register: a built-in it lacks, or a name the
    // table's maker misread.
    std::string unregistered;
    for (const auto& [name, counts] : rows)
        if (!registered.count(name)) unregistered += name + "\n";
    EXPECT_EQ(unregistered, "") << "rows of builtin-stated-counts.tsv that name no registered built-in";
    for (const auto& [name, counts] : kRunnerAdditions) {
        EXPECT_TRUE(registered.count(name)) << name << " is no longer registered";
        EXPECT_FALSE(rows.count(name)) << name << " is described now: its own row states it";
    }
}

TEST_F(BuiltinStatedCountsGame, EveryBuiltinLoadsAndRunsAtItsLowestAndHighestStatedCount) {
    const std::set<std::string>& registered = RegisteredBuiltins();
    std::map<std::string, Counts> rows;
    for (const auto& [name, counts] : StatedCounts())
        if (registered.count(name)) rows[name] = counts;
    for (const auto& [name, counts] : kRunnerAdditions)
        rows[name] = counts;
    // A refused call ends the game at load: each run names one, which is
    // then left out, so that one failing run lists the refused built-ins
    // (up to kMostRefusals of them).
    std::string refusals;
    vmgame::Run run;
    for (int i = 0; i < kMostRefusals; ++i) {
        const Refusal refusal = RunCalls(dir.Path(), rows, &run);
        if (refusal.name.empty()) break;
        const Counts counts = rows.count(refusal.name) ? rows[refusal.name] : Counts{};
        refusals += refusal.name + " (stated " + std::to_string(counts.minimum) + " to " +
                    (counts.maximum < 0 ? std::string("any") : std::to_string(counts.maximum)) +
                    "): " + refusal.text + "\n";
        if (!rows.erase(refusal.name)) break;
        if (i + 1 == kMostRefusals) refusals += "(the list stops here)\n";
    }
    EXPECT_EQ(refusals, "") << "calls at a stated count refused at load";
    vmgame::ExpectOrderlyEnd(run, false);
    EXPECT_NE(run.output.find("\nstated counts done\n"), std::string::npos) << run.output;
    // Some 3,000 calls run (the rest are loaded only): a game that lost
    // them would pass.
    std::smatch calls;
    ASSERT_TRUE(std::regex_search(run.output, calls, std::regex("\ncalls (\\d+)\r?\n"))) << run.output;
    EXPECT_GT(std::stoi(calls[1]), 2500);
}

// The refusals are found and named: a count outside what a built-in takes,
// alone in the table, is the one the run reports.
TEST_F(BuiltinStatedCountsGame, ACallOutsideTheAcceptedCountsIsNamed) {
    vmgame::Run run;
    const Refusal refusal = RunCalls(dir.Path(), {{"point_distance", {4, 5}}}, &run);
    EXPECT_EQ(refusal.name, "point_distance") << run.output;
    EXPECT_NE(refusal.text.find("with 5 arguments, not 4"), std::string::npos) << refusal.text;
}

} // namespace stated_counts
