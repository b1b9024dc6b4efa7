// The interpreter's loop as a game meets it: calls through values and their
// errors, method values over bytecode scripts run as frames of the caller's
// loop, the two trace options, the stack-overflow guard and a data file
// whose entries hold no bytecode. Each program is built by the databuild
// tool and run by the shipped runner with RUNNER_BYTECODE=1.

#include "support/AssemblyGame.h"

#include "Assembler.h"
#include "vm/VMFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace lfs = std::filesystem;

class InterpreterLoopGame : public ::testing::Test {
protected:
    assemblygame::Run Play(const std::string& program, const assemblygame::RunOptions& options = {}) {
        return assemblygame::BuildAndRun(dir.Path(), lfs::path(RUNNER_VM_GAMES) / (program + ".asm"), options);
    }
    static assemblygame::RunOptions WithOptions(const std::vector<std::string>& arguments) {
        assemblygame::RunOptions options;
        options.arguments = arguments;
        return options;
    }
    static bool Contains(const assemblygame::Run& run, const std::string& text) {
        return run.output.find(text) != std::string::npos;
    }
    // The disassembly lines of the output without their address field.
    static std::vector<std::string> Listing(const assemblygame::Run& run) {
        std::vector<std::string> listing;
        for (const std::string& line : run.lines)
            if (line.size() > 20 && line[0] == '[' && line.find("] ") != std::string::npos)
                listing.push_back(line.substr(line.find("] ") + 2));
        return listing;
    }

    assemblygame::GameDirectory dir;
};

TEST_F(InterpreterLoopGame, MethodValuesOverScriptsRunAsFramesOfTheLoop) {
    struct Case {
        const char* program;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        // Bound to 100001: its id, the argument given, the one missing; exit
        // gives undefined, running off the end the real 0; self is back.
        {"method_frames", {"100001", "7", "undefined", "undefined", "0", "100006"}},
        // Deeper than nested native runs may go (4096).
        {"method_depth", {"10000"}},
        // A script's function number called as a value is such a method too.
        {"number_depth", {"50000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const assemblygame::Run run = Play(c.program);
        assemblygame::ExpectOrderlyEnd(run, false);
        assemblygame::ExpectLines(run, c.lines);
        EXPECT_FALSE(Contains(run, "Stack Overflow")) << run.output;
    }
}

TEST_F(InterpreterLoopGame, CallsThroughValuesThatAreNoFunctionsThrowCatchableErrors) {
    struct Case {
        const char* program;
        std::vector<std::string> lines; // the caught errors' messages
    };
    const std::vector<Case> cases = {
        {"callv_unset", {"Invalid callv target"}},
        {"callv_string", {"Invalid callv target #2"}},
        // Ignored, the call leaves undefined; switched back, it throws.
        {"callv_ignored", {"undefined", "Invalid callv target #2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const assemblygame::Run run = Play(c.program);
        assemblygame::ExpectOrderlyEnd(run, false);
        assemblygame::ExpectLines(run, c.lines);
    }
}

// The array's 5,000,000 values are refused as arguments, an error the game
// catches, instead of ending the game as a stack overflow.
TEST_F(InterpreterLoopGame, MoreArgumentsThanACallPassesAreACatchableError) {
    const assemblygame::Run run = Play("execute_ext_many");
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(
        run, {"qvl_Script_scr_count called with 5000000 arguments, more than the 1048576 a call passes", "after"});
    EXPECT_FALSE(Contains(run, "Stack Overflow")) << run.output;
}

TEST_F(InterpreterLoopGame, CallsThroughNumbersThatNameNothingAreRuntimeErrors) {
    struct Case {
        const char* program;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"callv_number", "attempting to call invalid function with script index 100005"},
        {"callv_self", "Unable to get object for index 99999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const assemblygame::Run run = Play(c.program);
        EXPECT_TRUE(Contains(run, c.message)) << run.output;
        assemblygame::ExpectOrderlyEnd(run, true);
    }
}

TEST_F(InterpreterLoopGame, TraceNamesTheCodeAndTheCallsWithoutAListing) {
    const assemblygame::Run run = Play("trace_calls", WithOptions({"-trace"}));
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"script = qvl_Object_obj_main_Create_0", "script call = scr_two", "1"});
    EXPECT_TRUE(Listing(run).empty()) << run.output;
}

// The game a first game switches to with "-exit" reads its own
// "options.ini": its "Trace" turns the trace on for it.
TEST_F(InterpreterLoopGame, TheNextGamesOptionsFileTurnsTheTraceOn) {
    const auto build = [](const lfs::path& folder, const std::string& text) {
        lfs::create_directories(folder);
        std::ofstream(folder / "main.asm") << "    push.s \"" + text +
                                                  "\"\n    conv.s.v\n"
                                                  "    call.i show_debug_message 1\n    popz.v\n"
                                                  "    call.i game_end 0\n    popz.v\n    exit.i\n";
        assemblygame::Build(folder, assemblygame::ManifestHead() + R"(
  {"id": "CODE", "layout": "new", "entries": [{"name": "qvl_Object_obj_main_Create_0", "assembly": "main.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
)" + assemblygame::OneRoomOfMain());
    };
    build(dir.Path(), "first");
    const lfs::path next = dir.Path() / "next";
    build(next, "second");
    std::ofstream(next / "options.ini") << "[DEFAULT]\nTrace=1\n";
    const assemblygame::Run run =
        assemblygame::RunData(dir.Path(), {"-exit", (next / "data.win").string()}, {"RUNNER_FRAMES=4"});
    assemblygame::ExpectOrderlyEnd(run, false);
    const auto first = std::find(run.lines.begin(), run.lines.end(), "first");
    const auto second = std::find(run.lines.begin(), run.lines.end(), "second");
    ASSERT_NE(first, run.lines.end()) << run.output;
    ASSERT_NE(second, run.lines.end()) << run.output;
    const auto traced = std::find(first, second, "script = qvl_Object_obj_main_Create_0");
    EXPECT_NE(traced, second) << "the second game's code is traced: " << run.output;
    EXPECT_EQ(std::find(run.lines.begin(), first, "script = qvl_Object_obj_main_Create_0"), first)
        << "the first game has no trace: " << run.output;
}

TEST_F(InterpreterLoopGame, VmTraceListsTheCodeBeforeItRunsWithoutTheTrace) {
    const assemblygame::Run run = Play("trace_calls", WithOptions({"-vmtrace"}));
    assemblygame::ExpectOrderlyEnd(run, false);
    // Offset, bytes, the mnemonic from column 36 and the operand from 46:
    // push.i prints its imm16, a call of a script its number.
    const std::vector<std::string> expected = {
        "00000000 : 01000f84                 push.i.e  1",
        "00000004 : 00005207                 conv.i.v  ",
        "00000008 : 010002d9a0860100         call.i    100000",
        "00000010 : 0000059e                 popz.v    ",
        "00000014 : 0000029d                 exit.i    ",
    };
    EXPECT_EQ(Listing(run), expected) << run.output;
    EXPECT_FALSE(Contains(run, "script = ")) << run.output;
    EXPECT_FALSE(Contains(run, "script call = ")) << run.output;
    assemblygame::ExpectLines(run, {"1"});
}

// "call.i 499999" takes a script's number from the stack: a built-in's
// number there names no script. The built-in's number is read from the
// listing of a first game that calls it by name.
TEST_F(InterpreterLoopGame, ACallByANumberFromTheStackCallsOnlyScripts) {
    assemblygame::Program lookup;
    lookup.main = "    push.s \"listed\"\n    conv.s.v\n    call.i show_debug_message 1\n    popz.v\n    exit.i\n";
    const assemblygame::Run listed = assemblygame::BuildAndRun(dir.Path(), lookup, WithOptions({"-vmtrace"}));
    int64_t builtin = -1;
    for (const std::string& line : Listing(listed))
        if (line.find("call.i    show_debug_message") != std::string::npos) {
            // The word, then the operand's four bytes, lowest first.
            const std::string operand = line.substr(line.find(" : ") + 3 + 8, 8);
            builtin = 0;
            for (int i = 3; i >= 0; --i)
                builtin = builtin * 256 + std::stoll(operand.substr(size_t(i) * 2, 2), nullptr, 16);
        }
    ASSERT_GE(builtin, 0) << listed.output;
    ASSERT_LT(builtin, 100000) << listed.output;

    struct Case {
        const char* name;
        int64_t number;
        bool runs; // the script prints its argument and the game goes on
    };
    const std::vector<Case> cases = {
        {"the script numbered 100000", 100000, true},
        {"a built-in's number", builtin, false},
        {"a number past the scripts", 100001, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        assemblygame::Program program;
        program.main = "    push.s \"through the stack\"\n    conv.s.v\n    push.i " + std::to_string(c.number) +
                       "\n    conv.i.v\n    call.i 499999 2\n    popz.v\n    push.s \"after\"\n    conv.s.v\n"
                       "    call.i show_debug_message 1\n    popz.v\n    exit.i\n";
        program.scripts = {{"scr_say", ".arguments 1\n    push.v args.argument0\n    call.i show_debug_message 1\n"
                                       "    popz.v\n    exit.i\n"}};
        const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program);
        assemblygame::ExpectOrderlyEnd(run, !c.runs);
        const bool said = std::find(run.lines.begin(), run.lines.end(), "through the stack") != run.lines.end();
        EXPECT_EQ(said, c.runs) << run.output;
        EXPECT_EQ(Contains(run, "call to non-existent script"), !c.runs) << run.output;
        if (c.runs) assemblygame::ExpectLines(run, {"through the stack", "after"});
    }
}

TEST_F(InterpreterLoopGame, EndlessRecursionIsAStackOverflowOfTheCode) {
    const assemblygame::Run run = Play("overflow", WithOptions({"-headless"}));
    EXPECT_TRUE(Contains(run, "Stack Overflow detected!!! exiting...\n")) << run.output;
    EXPECT_TRUE(Contains(run, "Stack overflow detected - qvl_Script_scr_inf")) << run.output;
    assemblygame::ExpectOrderlyEnd(run, true);
}

TEST_F(InterpreterLoopGame, AnEntryOfZeroWordsIsNamedAsHoldingNoBytecode) {
    // What a data file built for compiled code keeps in each entry.
    assemblygame::RunOptions options;
    options.mainWords = {0, 0, 0, 0};
    const assemblygame::Run run = Play("trace_calls", options);
    EXPECT_TRUE(Contains(run, "code entry qvl_Object_obj_main_Create_0 holds no bytecode")) << run.output;
    EXPECT_FALSE(Contains(run, "invalid opcode")) << run.output;
    assemblygame::ExpectOrderlyEnd(run, true);
}

// Words of the current numbering in the numbering of version 14 and below:
// 1 to 16 were 4 lower, 22 to 29 one higher, and each comparison had its own
// opcode (17 to 22) in place of set with a kind.
std::vector<uint32_t> OldNumbering(const std::vector<uint32_t>& words) {
    std::vector<uint32_t> old = words;
    for (size_t i = 0; i < words.size(); i += size_t(VM_InstructionLength(words[i])) / 4) {
        const uint32_t word = words[i];
        const uint32_t opcode = (word >> 24) & 0x1F;
        uint32_t before = opcode;
        if (opcode >= 5 && opcode <= 20)
            before = opcode - 4;
        else if (opcode == kOpSet)
            before = 16 + ((word >> 8) & 0xFF);
        else if (opcode >= 22 && opcode <= 29)
            before = opcode + 1;
        else if (opcode != 0 && opcode != 31)
            ADD_FAILURE() << "opcode " << opcode << " has no old number";
        const uint32_t kept = opcode == kOpSet ? word & ~0xFF00u : word;
        old[i] = (kept & ~0x1F000000u) | before << 24;
    }
    return old;
}

// A data file of version 14 whose create event calls a built-in after two
// comparisons, in the old numbering: it runs once renumbered (renumbering
// it twice made the call a branch, "invalid opcode 0xd8").
TEST_F(InterpreterLoopGame, OldNumberedBytecodeRunsItsCallsAndComparisons) {
    const vmasm::Assembled code = vmasm::Assemble(R"(
    push.i 3
    push.i 5
    set.i.i lt
    bf small
    push.i 42
    b shown
small:
    push.i 7
shown:
    conv.i.v
    call.i show_debug_message 1
    push.i 5
    push.i 3
    set.i.i le
    bt big
    push.i 64
    b again
big:
    push.i 9
again:
    conv.i.v
    call.i show_debug_message 1
    exit.i
)",
                                                  "old");
    ASSERT_EQ(code.functions.size(), 2u);
    std::string words;
    for (uint32_t w : OldNumbering(code.words))
        words += (words.empty() ? "" : ", ") + std::to_string(w);
    const std::string occurrences = "[0, " + std::to_string(code.functions[0].offset) + "], [0, " +
                                    std::to_string(code.functions[1].offset) + "]";
    assemblygame::Build(dir.Path(), R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 14, "debugByte": 0, "gameFileName": "oldgame", "configName": "Default",
   "projectName": "OldGame", "displayName": "Old Game", "majorVersion": 1, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": 0, "gameId": 9, "roomOrder": [0], "gameSpeed": 30},
  {"id": "CODE", "layout": "old", "entries": [{"name": "qvl_Object_obj_main_Create_0", "bytecode": [)" +
                                        words + R"(]}]},
  {"id": "VARI", "layout": "old", "variables": []},
  {"id": "FUNC", "layout": "old", "functions": [{"name": "show_debug_message", "occurrences": [)" +
                                        occurrences + R"(]}]},
)" + assemblygame::OneRoomOfMain());
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=2"});
    EXPECT_FALSE(Contains(run, "invalid opcode")) << run.output;
    assemblygame::ExpectLines(run, {"42", "64"});
    assemblygame::ExpectOrderlyEnd(run, false);
}

// A string in a condition is read as bool() reads it: a number above 0.5,
// or "true" or "false" in any case; other text is an error. Only the exact
// text "true" was true.
TEST_F(InterpreterLoopGame, AStringConditionParsesAsBoolDoes) {
    assemblygame::Program program;
    int label = 0;
    for (const char* text : {"TRUE", "1", "0.6", "true", "false", "0"}) {
        const std::string n = std::to_string(label++), t = text;
        program.main += "    push.s \"" + t + "\"\n    conv.s.v\n    conv.v.b\n    bf no" + n +
                        "\n    push.s \"" + t + " holds\"\n    b shown" + n + "\nno" + n +
                        ":\n    push.s \"" + t + " fails\"\nshown" + n +
                        ":\n    conv.s.v\n    call.i show_debug_message 1\n    popz.v\n";
    }
    program.main += "    push.s \"xyz\"\n    conv.s.v\n    conv.v.b\n    popz.b\n";
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program);
    assemblygame::ExpectLines(run,
                              {"TRUE holds", "1 holds", "0.6 holds", "true holds", "false fails", "0 fails"});
    EXPECT_TRUE(Contains(run, "unable to convert string \"xyz\" to bool")) << run.output;
}

} // namespace
