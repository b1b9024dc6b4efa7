// The runtime core as a game meets it through the shipped runner: the text
// form of values, a global named as a built-in, the collector's built-ins,
// the argument readers' refusals naming the built-in and the array length
// limit, and an error nothing catches: the game's handler deciding the exit
// code, or the report with its header for object events and for room
// creation code.

#include "support/GameBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <string>
#include <vector>

namespace {

using CoreRuntimeGame = vmgame::GameFixture;

const std::string kRule(92, '#');

// The debug console's line of an uncaught error in obj_main's create event
// (no debug information: the place is the code's name alone).
std::string CreateEventReport(const std::string& message) {
    return "ERROR!!! :: " + kRule +
           "\nERROR in\naction number 1\nof Create Event\nfor object obj_main:\n\n\n" + message +
           "\nat qvl_Object_obj_main_Create_0\n" + kRule + "\n";
}

TEST_F(CoreRuntimeGame, ValuesPrintInTheirTextFormAndAGlobalNamedAsABuiltinCallsIt) {
    const Run run = BuildAndRun("core_values");
    ExpectOrderlyEnd(run, false);
    ExpectLines(run, {"3", "0", "2.50", "0.33", "100000000000000000000.00", "9000000000", "[ 1,\"a\",[  ] ]",
                      "[ [  ],[  ] ]", "[ 7,\"Warning: recursive array found\" ]", "method",
                      "called through global", "function scr_move"});
}

TEST_F(CoreRuntimeGame, CollectorBuiltinsAndARequestedCollectionWithAutomaticCollectionOff) {
    const Run run = BuildAndRun("core_gc");
    // The instances the shutdown's full collection frees outlive their
    // objects: it must not touch them.
    ExpectOrderlyEnd(run, false);
    // On at start, then off; five generations counted.
    ExpectLines(run, {"1", "0", "5", "5"});
    // The weak reference's target lives until the step after gc_collect,
    // which collected generations 0 to 3 in one cycle; then it reads as a
    // null pointer.
    ExpectLines(run, {"struct"});
    ExpectLines(run, {"ptr", "3", "1"});
}

// On the real clock (a test clock that stands still inside a step hides
// it) a game that makes more garbage a step than one budget's slice of the
// collector frees: the youngest generation's count levels off instead of
// growing with every cycle.
TEST_F(CoreRuntimeGame, GarbageMadeFasterThanOneSliceFreesIsFreedAsFastAsItIsMade) {
    vmgame::RunOptions options;
    options.environment = {"RUNNER_FRAMES=150", "RUNNER_GPU=null"};
    const Run run = BuildAndRun("core_gc_churn", options);
    ExpectOrderlyEnd(run, false);
    std::vector<long> counts;
    for (const std::string& line : run.lines)
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) counts.push_back(std::stol(line));
    ASSERT_GE(counts.size(), 140u) << run.output;
    // Each step leaves 2000 dead objects; a cycle that keeps pace holds a few
    // steps' worth. Behind, the count climbed by about a thousand a step.
    long latest = 0;
    for (size_t i = counts.size() - 30; i < counts.size(); ++i)
        latest = std::max(latest, counts[i]);
    EXPECT_LT(latest, 30000) << run.output;
}

// An error a dispose method raises is the game's, not only a log line.
TEST_F(CoreRuntimeGame, AnErrorInADisposeCallEndsTheGameWithItsReport) {
    vmgame::RunOptions options;
    options.environment = {"RUNNER_FRAMES=6"};
    options.infoFlags = 0x8000; // dispose calls on
    options.globals = 1;
    const Run run = BuildAndRun("core_gc_dispose_error", options);
    ExpectOrderlyEnd(run, true);
    ExpectLines(run, {"dispose runs"});
    EXPECT_NE(run.output.find("ERROR!!! :: " + kRule), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("unable to convert string \"not a number\" to number\nat qvl_Script_scr_dispose"),
              std::string::npos)
        << run.output;
}

// The entry's name offset in the CODE chunk set to 0: a code entry with no
// name.
void CoreRuntimeGame_UnnameFirstCode(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    auto word = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    size_t at = 8; // past the FORM header
    while (at + 8 <= bytes.size() && std::string(bytes.data() + at, 4) != "CODE") at += 8 + word(at + 4);
    ASSERT_LT(at + 16, bytes.size()) << "no CODE chunk";
    ASSERT_GE(word(at + 8), 1u);
    const size_t entry = word(at + 12);
    ASSERT_LT(entry + 4, bytes.size());
    std::memset(bytes.data() + entry, 0, 4);
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// The report of an error names the code it happened in; a code entry the
// data file gives no name is named as such, not left as a bare "at ".
TEST_F(CoreRuntimeGame, AnErrorInACodeEntryWithoutANameSaysItHasNone) {
    assemblygame::Program program;
    program.main = "    push.s \"x\"\n    conv.s.v\n    call.i real 1\n    popz.v\n    exit.i\n";
    const std::string message = "unable to convert string \"x\" to number";
    const Run named = assemblygame::BuildAndRun(dir.Path(), program);
    ExpectOrderlyEnd(named, true);
    EXPECT_NE(named.output.find(CreateEventReport(message)), std::string::npos) << named.output;
    CoreRuntimeGame_UnnameFirstCode(dir.Path() / "data.win");
    const Run unnamed = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=2"});
    ExpectOrderlyEnd(unnamed, true);
    EXPECT_NE(unnamed.output.find(message + "\nat <unnamed>\n" + kRule), std::string::npos) << unnamed.output;
}

TEST_F(CoreRuntimeGame, AMachineErrorACatchTakesLeavesErrorOccurredUnset) {
    const Run run = BuildAndRun("core_caught_vm_error");
    ExpectOrderlyEnd(run, false);
    ExpectLines(run, {"0", "Push :: Execution Error - Variable Get 100006.never_set(100000, -2147483648)", "0", ""});
}

TEST_F(CoreRuntimeGame, TheIndexOfABuiltinReadThroughAGlobalsNameIsTheBuiltins) {
    const Run run = BuildAndRun("core_builtin_global_index");
    ExpectOrderlyEnd(run, false);
    const auto at = std::find(run.lines.begin(), run.lines.end(), "called by its index");
    ASSERT_NE(at, run.lines.end()) << run.output;
    ASSERT_NE(at, run.lines.begin());
    const std::string& index = *(at - 1);
    ASSERT_FALSE(index.empty());
    EXPECT_EQ(index.find_first_not_of("0123456789"), std::string::npos) << index;
}

TEST_F(CoreRuntimeGame, AGlobalNamedAsAScriptReadsAsAMethodOfIt) {
    const Run run = BuildAndRun("core_global_named_as_script");
    ExpectOrderlyEnd(run, false);
    ExpectLines(run, {"method", "hello from the script", "100000"});
}

TEST_F(CoreRuntimeGame, AGamesOwnStringsReadBackFromTheJsonItWrote) {
    const Run run = BuildAndRun("core_json_own_strings");
    ExpectOrderlyEnd(run, false);
    // "x" and U+FFFD for each of the surrogate's three bytes.
    ExpectLines(run, {"4", "65533"});
}

// Budgets past what the clock's sums can hold: no wrapped deadline.
TEST_F(CoreRuntimeGame, TheLargestStepBudgetRunsAndReadsBack) {
    vmgame::RunOptions options;
    options.environment = {"RUNNER_FRAMES=4"};
    const Run run = BuildAndRun("core_gc_huge_budget", options);
    ExpectOrderlyEnd(run, false);
    ExpectLines(run, {"9223372036854775807"});
    ExpectLines(run, {"step", "step", "step", "step"});
}

TEST_F(CoreRuntimeGame, RefusedArgumentsAndLengthsEndTheGameWithTheirMessage) {
    // Pins a departure: the message "elements requested, the limit is" is the runner's own.
    struct Case {
        const char* call; // assembly leaving the built-in's result on the stack
        const char* message;
    };
    const std::vector<Case> cases = {
        {"push.s \"1x\"\nconv.s.v\ncall.i array_create 1",
         "array_create argument 1 unable to convert to integer from provided string (1x), result is nan"},
        // A numeric string begins with a digit.
        {"push.s \"-12\"\nconv.s.v\ncall.i array_create 1",
         "array_create argument 1 incorrect type (string) expecting a Number (KXGI32)"},
        // No string reads as a bool, not even "true".
        {"push.s \"true\"\nconv.s.v\ncall.i show_debug_overlay 1",
         "show_debug_overlay argument 1 incorrect type (string) expecting a Boolean (KXGB)"},
        {"call.i @@NewQVLArray@@ 0\ncall.i sqrt 1",
         "sqrt argument 1 incorrect type (array) expecting a Number (KXGR)"},
        {"push.i.e 2\nconv.i.v\ncall.i @@NewQVLArray@@ 0\ncall.i string_repeat 2",
         "string_repeat argument 1 incorrect type (array) expecting a String (KXGS)"},
        {"push.i 200000000\nconv.i.v\ncall.i array_create 1",
         "Array length too large: 200000000 elements requested, the limit is 134217727"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        vmgame::Program program;
        program.main = std::string(c.call) + "\npopz.v\npush.s \"not reached\"\nconv.s.v\n"
                                             "call.i show_debug_message 1\npopz.v\nexit.i\n";
        const Run run = assemblygame::BuildAndRun(dir.Path(), program);
        EXPECT_NE(run.output.find(CreateEventReport(c.message)), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("not reached"), std::string::npos) << run.output;
        ExpectOrderlyEnd(run, true);
    }
}

// A with statement over a value: -9 as a number, in whatever number kind it
// comes, names no instance and the body never runs (its payload is no object); an
// object value is still visited once.
TEST_F(CoreRuntimeGame, AWithOverTheNumberMinusNineRunsNoPass) {
    struct Case {
        const char* label;
        const char* target; // assembly pushing the with statement's value
        bool runs;
    };
    const Case cases[] = {
        {"real", "push.d -9\nconv.d.v", false},
        {"real truncated", "push.d -9.75\nconv.d.v", false},
        {"int32", "push.i -9\nconv.i.v", false},
        {"int64", "push.l -9\nconv.l.v", false},
        {"-8", "push.d -8\nconv.d.v", false},
        {"struct", "call.i @@NewObject@@ 0", true},
    };
    const auto show = [](const char* text) {
        return std::string("push.s \"") + text + "\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        vmgame::Program program;
        program.main = show("before") + c.target + "\npush.i.e -9\npushenv skip\nbody:\n" + show("in body") +
                       "popenv body\nskip:\n" + show("after") + "exit.i\n";
        const Run run = assemblygame::BuildAndRun(dir.Path(), program);
        ExpectOrderlyEnd(run, false);
        if (c.runs)
            ExpectLines(run, {"before", "in body", "after"});
        else
            ExpectLines(run, {"before", "after"});
    }
}

TEST_F(CoreRuntimeGame, TheGamesHandlerOfAnUncaughtErrorGivesTheExitCodeAndNoReportIsShown) {
    const Run run = BuildAndRun("core_unhandled_handler");
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 5) << run.output;
    // The handler printed the error's message; nothing else reported it.
    ExpectLines(run, {"array_create argument 1 incorrect type (string) expecting a Number (KXGI32)"});
    EXPECT_EQ(run.output.find("ERROR!!!"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(kRule), std::string::npos) << run.output;
    assemblygame::ExpectNoSanitizerReport(run.output);
}

TEST_F(CoreRuntimeGame, AnErrorInRoomCreationCodeHasTheRoomHeader) {
    const std::filesystem::path& d = dir.Path();
    std::ofstream(d / "main.asm") << "exit.i\n";
    std::ofstream(d / "room.asm") << "push.v self.never_set\npopz.v\nexit.i\n";
    assemblygame::Build(d, assemblygame::ManifestHead() + R"(
  {"id": "SCPT", "scripts": []},
  {"id": "CODE", "layout": "new", "entries": [{"name": "qvl_Object_obj_main_Create_0", "assembly": "main.asm"},
                                              {"name": "qvl_Room_rm_only_Create", "assembly": "room.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "OBJT", "objects": [{"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0}]}]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 64, "height": 64, "code": 1,
                            "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}]},
  {"id": "STRG"}
]})");
    const Run run = assemblygame::RunData(d, {}, {"RUNNER_FRAMES=2"});
    // The header ends in a line break of its own, so the place follows a
    // blank line.
    const std::string report = "ERROR!!! :: " + kRule +
                               "\nFATAL ERROR in Room Creation Code for room rm_only\n\n\n"
                               "Push :: Execution Error - Variable Get 0.never_set(100000, -2147483648)\n\n"
                               "at qvl_Room_rm_only_Create\n" +
                               kRule + "\n";
    EXPECT_NE(run.output.find(report), std::string::npos) << run.output;
    ExpectOrderlyEnd(run, true);
}

} // namespace
