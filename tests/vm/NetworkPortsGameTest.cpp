// Port numbers outside 0 to 65535 given to the network built-ins, as a game
// built by the databuild tool and run by the shipped runner gives them: each
// is refused with a runtime error naming the built-in and the port, instead
// of reaching the system cut to 16 bits (70000 would listen on 4464, -1 on
// 65535). The ports at the ends of the range still work.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(NetworkPortsGame, APortOutsideTheRangeIsRefusedByEveryBuiltinThatTakesOne) {
    struct Case {
        std::vector<std::string> statements;
        const char* error; // the runtime error's text; null: the game goes on
    };
    const std::string socket = "s = network_create_socket(0)";
    const std::string udp = "u = network_create_socket(1)";
    const std::string buffer = "b = buffer_create(4, 0, 1)";
    const Case cases[] = {
        {{"show network_create_server(0, 70000, 4)"}, "network_create_server: port 70000 is outside 0 to 65535"},
        {{"show network_create_server(0, -1, 4)"}, "network_create_server: port -1 is outside 0 to 65535"},
        {{"show network_create_server_raw(0, 65536, 4)"},
         "network_create_server_raw: port 65536 is outside 0 to 65535"},
        {{"show network_create_socket_ext(1, 70000)"}, "network_create_socket_ext: port 70000 is outside 0 to 65535"},
        {{socket, "show network_connect(s, \"127.0.0.1\", 70000)"},
         "network_connect: port 70000 is outside 0 to 65535"},
        {{socket, "show network_connect_raw(s, \"127.0.0.1\", -5)"},
         "network_connect_raw: port -5 is outside 0 to 65535"},
        {{socket, "show network_connect_async(s, \"127.0.0.1\", 65536)"},
         "network_connect_async: port 65536 is outside 0 to 65535"},
        {{socket, "show network_connect_raw_async(s, \"127.0.0.1\", 100000)"},
         "network_connect_raw_async: port 100000 is outside 0 to 65535"},
        {{udp, buffer, "show network_send_udp(u, \"127.0.0.1\", 70000, b, 4)"},
         "network_send_udp: port 70000 is outside 0 to 65535"},
        {{udp, buffer, "show network_send_udp_raw(u, \"127.0.0.1\", -1, b, 4)"},
         "network_send_udp_raw: port -1 is outside 0 to 65535"},
        {{udp, buffer, "show network_send_broadcast(u, 65536, b, 4)"},
         "network_send_broadcast: port 65536 is outside 0 to 65535"},
        // The ends of the range: a server on a port the system picks, a
        // datagram to the last port.
        {{"s = network_create_server(0, 0, 4)", "show network_server_port(s)"}, nullptr},
        {{udp, buffer, "show network_send_udp_raw(u, \"127.0.0.1\", 65535, b, 4)"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statements.back());
        assemblygame::GameDirectory dir("network-ports");
        assemblygame::RunOptions options;
        options.environment = {"RUNNER_FRAMES=1"};
        const assemblygame::Run run = callscript::RunStatements(dir.Path(), c.statements, options);
        if (c.error) {
            assemblygame::ExpectOrderlyEnd(run, true);
            EXPECT_NE(run.output.find(c.error), std::string::npos) << run.output;
            EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "end"), 0) << run.output;
        } else {
            assemblygame::ExpectOrderlyEnd(run, false);
            EXPECT_EQ(run.output.find("is outside 0 to 65535"), std::string::npos) << run.output;
            ASSERT_GE(run.lines.size(), 2u);
            const auto end = std::find(run.lines.begin(), run.lines.end(), "end");
            ASSERT_NE(end, run.lines.begin()) << run.output;
            ASSERT_NE(end, run.lines.end()) << run.output;
            // The server's port (one the system picked) or the bytes sent.
            EXPECT_GT(std::stol(end[-1]), 0) << run.output;
        }
    }
}

} // namespace
