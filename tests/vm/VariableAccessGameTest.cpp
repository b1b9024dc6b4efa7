// Variable pushes and stores as a game's data file runs them, with and
// without the header's arguments mode (info flag bit 15): unset values,
// containers and keys, and the messages of reads and stores that fail.
// Each program is built by the databuild tool and run by the shipped runner.

#include "support/GameRun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using gamerun::BuildAndRun;
using gamerun::ExpectLines;
using gamerun::ExpectOrderlyEnd;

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
            gamerun::GameDir dir("variable-access");
            const gamerun::Run run = BuildAndRun(dir.path, c.program, c.infoFlags);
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
