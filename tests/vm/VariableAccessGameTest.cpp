// Variable pushes and stores as a game's data file runs them, with and
// without the header's arguments mode (info flag bit 15): unset values,
// containers and keys, and the messages of reads and stores that fail.
// Each program is built by the databuild tool and run by the shipped runner.

#include "support/AssemblyGame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using assemblygame::ExpectLines;
using assemblygame::ExpectOrderlyEnd;

constexpr uint32_t kArgumentsMode = 0x8000;

struct Case {
    const char* program;
    uint32_t infoFlags;
    std::vector<std::string> lines;  // printed in this order
    std::vector<std::string> texts;  // somewhere in the output
    std::vector<std::string> absent; // nowhere in the output
    bool failed;
};

class VariableAccessGame : public ::testing::Test {
protected:
    void Check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.program) + (c.infoFlags ? " in the arguments mode" : ""));
            assemblygame::GameDirectory dir("variable-access", false);
            assemblygame::RunOptions options;
            options.infoFlags = c.infoFlags;
            const assemblygame::Run run = assemblygame::BuildAndRun(
                dir.Path(), std::filesystem::path(RUNNER_VM_GAMES) / (std::string(c.program) + ".asm"), options);
            ExpectOrderlyEnd(run, c.failed);
            if (!c.lines.empty()) ExpectLines(run, c.lines);
            for (const std::string& t : c.texts)
                EXPECT_NE(run.output.find(t), std::string::npos) << t << "\n" << run.output;
            for (const std::string& t : c.absent)
                EXPECT_EQ(run.output.find(t), std::string::npos) << t << "\n" << run.output;
        }
    }
};

TEST_F(VariableAccessGame, AnUnsetReadFailsUnlessInTheArgumentsMode) {
    Check({
        // Code -7 on a local never set is fatal; push.l is fatal in both modes.
        {"unset_read", 0, {}, {"Variable local.", "(100000, -2147483648) not set before reading it."},
         {"read by code -7"}, true},
        // In the arguments mode the read pushes unset, which popz refuses.
        {"unset_read", kArgumentsMode, {},
         {"Unable to find a handler for exception ReferenceError: DoPopNull : Could not find variable"},
         {"not set before reading it."}, true},
    });
}

TEST_F(VariableAccessGame, MessagesNameALocalByTheCodesOwnLocalNames) {
    // Locals take ids from 100000 in the code's list of local names; the
    // instance names at those ids are other variables.
    Check({
        {"local_name_read", 0, {}, {"Variable local.second(100001, -2147483648) not set before reading it."},
         {"after the read"}, true},
        {"local_name_push", 0, {}, {"local variable second(100001) not set before reading it."}, {"after the read"}, true},
        {"local_name_push", kArgumentsMode, {}, {"local variable second(100001) not set before reading it."},
         {"after the read"}, true},
        {"local_name_store", 0, {"stored"}, {"Variable local.second(100001, -2147483648) not set before reading it."},
         {}, true},
        {"local_name_store", kArgumentsMode, {},
         {"Unable to find a handler for exception ReferenceError: Attempting to set variable second to an invalid "
          "value"},
         {"stored"}, true},
    });
}

TEST_F(VariableAccessGame, TheArgumentsObjectIsInLocalSlotZeroOnlyInTheArgumentsMode) {
    // A method call whose code builds an arguments object: slot 0 of the
    // locals object holds it in the arguments mode and stays unset without.
    Check({
        {"arguments_slot", kArgumentsMode, {"7", "struct", "8", "after the call"}, {}, {}, false},
        {"arguments_slot", 0, {"7"}, {"Variable local.", "(0, -2147483648) not set before reading it."},
         {"struct", "after the call"}, true},
    });
}

TEST_F(VariableAccessGame, StoringAnUnsetValueIsRefusedInTheArgumentsMode) {
    Check({
        // Stored as it is; reading it back finds it unset.
        {"unset_store", 0, {"stored"}, {"Variable self.y(100001, -2147483648) not set before reading it."}, {},
         true},
        {"unset_store", kArgumentsMode, {},
         {"Unable to find a handler for exception ReferenceError: Attempting to set variable y to an invalid "
          "value"},
         {"stored"}, true},
    });
}

TEST_F(VariableAccessGame, AStructContainerRunsSettersAndDeletes) {
    for (const uint32_t flags : {0u, kArgumentsMode}) {
        // The setter prints 42, the new member reads back 7, the delete
        // pushes true; the member read again is gone (unset): fatal, or in
        // the arguments mode pushed, and popz refuses it.
        Check({{"container_struct", flags, {"42", "7", "1"},
                {flags ? "DoPopNull : Could not find variable" : "not set before reading it."},
                {"a is gone"}, true}});
    }
}

TEST_F(VariableAccessGame, AnArrayContainerTakesTheStoreForEveryHolder) {
    // The array a and b share changes for both, whoever owns the running
    // code's arrays; the plain element store after it copies for b alone.
    Check({{"container_array", 0, {"[ 7,2 ]", "[ 9,2 ]", "[ 9,2 ]", "[ 9,8 ]", "[ 9,2 ]", "end"}, {}, {}, false},
           {"container_array_negative", 0, {}, {"Pop :: Execution Error - Variable Index [-1] out of range [2]"},
            {"stored"}, true}});
}

TEST_F(VariableAccessGame, ContainersAndKeysThatCannotBeResolved) {
    for (const uint32_t flags : {0u, kArgumentsMode}) {
        Check({
            {"container_number", flags, {},
             {"Unable to find a handler for exception TypeError: Variable <number>[k](100000, -2147483648) cannot "
              "be resolved."},
             {"stored", "Variable [] cannot be resolved."}, true},
            {"container_key", flags, {}, {"could not convert array-style access key to a string"}, {"stored"},
             true},
        });
    }
}

TEST_F(VariableAccessGame, AFailedReadOfSelfNamesSelfById) {
    for (const uint32_t flags : {0u, kArgumentsMode})
        Check({{"variable_get", flags, {},
                {"Push :: Execution Error - Variable Get 100006.never_set(100000, -2147483648)"}, {"after the read"}, true}});
}

TEST_F(VariableAccessGame, AnUncaughtTypeErrorOfNewReportsItsText) {
    // new on something that is no object, in a game without the standard
    // objects and in one with them.
    for (const uint32_t flags : {0u, kArgumentsMode})
        Check({{"literals", flags, {"10", "30"},
                {"Unable to find a handler for exception TypeError: Trying to construct something which isn't an "
                 "object"},
                {"[[exception text unavailable]]"}, true}});
}

} // namespace

namespace {

// Reading past a frame's arguments names the argument by its number, not
// the variable whose id equals that number.
TEST_F(VariableAccessGame, AReadPastTheArgumentsNamesTheArgument) {
    Check({{"argument_past_end",
            0,
            {"5"},
            {"Variable argument.argument2(2, -2147483648) not set before reading it."},
            {"after the call", "yprevious"},
            true}});
}

} // namespace
