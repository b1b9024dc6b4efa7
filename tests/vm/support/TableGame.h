// Tables of short games of built-in calls: each case one game built by the
// databuild tool and run by the shipped runner, its lines checked after a
// line naming the case, and the game reaching its end.
#pragma once

#include "support/AssemblyGame.h"
#include "CallScript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tablegame {

struct Case {
    const char* what;
    std::vector<std::string> statements;
    std::vector<std::string> lines; // printed in this order
    std::vector<std::string> environment = {};
    std::string chunks = {}; // manifest chunks before the objects
    bool gl = false;         // drawn by OpenGL, whose pixels the game reads back
    // obj_main's step event, and what its steps print in order.
    std::vector<std::string> step = {};
    std::vector<std::string> stepLines = {};
};

// Runs each case in dir; the run is handed to then, when given. A case drawn
// by OpenGL where no context can be made skips the test.
inline void Check(const std::filesystem::path& dir, const std::vector<Case>& cases,
                  const std::function<void(const assemblygame::Run&)>& then = {}) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> statements = {std::string("show \"begin ") + c.what + "\""};
        statements.insert(statements.end(), c.statements.begin(), c.statements.end());
        statements.push_back("show \"end\"");
        std::vector<std::string> lines = {std::string("begin ") + c.what};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        lines.push_back("end");
        assemblygame::Program program;
        program.main = callscript::Assemble(statements);
        if (!c.step.empty()) program.step = callscript::Assemble(c.step);
        assemblygame::RunOptions options;
        if (c.gl) options.environment = assemblygame::GlEnvironment();
        // "{dir}" in an entry names the case's own directory.
        for (const std::string& entry : c.environment) {
            std::string e = entry;
            if (const size_t at = e.find("{dir}"); at != std::string::npos) e.replace(at, 5, dir.string());
            options.environment.push_back(e);
        }
        options.chunks = c.chunks;
        const assemblygame::Run run = assemblygame::BuildAndRun(dir, program, options);
        if (c.gl && assemblygame::NoGlContext(run)) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
        assemblygame::ExpectOrderlyEnd(run, false);
        assemblygame::ExpectLines(run, lines);
        if (!c.stepLines.empty()) assemblygame::ExpectLines(run, c.stepLines);
        if (then) then(run);
    }
}

} // namespace tablegame
