// Socket options a game sets through network_set_timeout and
// network_set_config, run by the shipped runner: a socket that has no system
// socket yet fails them as the option call does, with the console's line.
#include "vm/support/CallScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class SocketOptionsGame : public ::testing::Test {
protected:
    assemblygame::GameDirectory dir{"socket-options"};
};

// Each socket's time-out and linger results. TCP and WebSocket sockets get
// their system socket at the connect, so before it both calls fail (-1), the
// linger one with "Could not set socket option"; a UDP socket and a server
// have theirs from the start.
TEST_F(SocketOptionsGame, OptionsOnASocketNotYetOpenFail) {
    struct Case {
        const char* create;
        const char* timeout;
        const char* linger;
        bool logged;
    };
    const Case cases[] = {
        {"s = network_create_socket(0)", "-1", "-1", true},
        {"s = network_create_socket(3)", "-1", "-1", true},
        {"s = network_create_socket(1)", "0", "0", false},
        {"s = network_create_server(0, 0, 2)", "0", "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.create);
        assemblygame::Run run = callscript::RunStatements(
            dir.Path(), {c.create, "show network_set_timeout(s, 10, 20)", "show network_set_config(4, s)"});
        assemblygame::ExpectOrderlyEnd(run, false);
        // The console's line comes between the results.
        const auto logged = std::remove_if(run.lines.begin(), run.lines.end(), [](const std::string& line) {
            return line.rfind("Error (0x", 0) == 0 && line.find("): Could not set socket option") != std::string::npos;
        });
        EXPECT_EQ(logged != run.lines.end(), c.logged) << run.output;
        run.lines.erase(logged, run.lines.end());
        assemblygame::ExpectLines(run, {c.timeout, c.linger, "end"});
    }
}

} // namespace
