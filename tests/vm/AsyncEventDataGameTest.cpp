// What a networking data event hands the game, its map and its buffer, as a
// game built by the databuild tool and run by the shipped runner meets them:
// the game sends itself bytes over the loopback, and its data event lets go
// of the event's buffer or map and makes a new one, which takes the same id.
// The runner lets go of the event's own after the event, and must not take
// the game's new one with it; what the game kept is gone after the event.

#include "support/AssemblyGame.h"
#include "support/AsmText.h"
#include "support/CallScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The lines after the first line equal to marker.
std::vector<std::string> After(const assemblygame::Run& run, const std::string& marker, size_t count) {
    const auto at = std::find(run.lines.begin(), run.lines.end(), marker);
    if (at == run.lines.end() || size_t(run.lines.end() - at) <= count) return {};
    return std::vector<std::string>(at + 1, at + 1 + long(count));
}

TEST(AsyncEventDataGame, WhatTheGameMadeUnderTheEventsIdsOutlivesTheEvent) {
    struct Case {
        const char* what;
        std::vector<std::string> handler; // after "event", the event's ids printed
        // buffer_exists(keep), ds_exists(keepmap, map) in the steps after
        const char* bufferKept;
        const char* mapKept;
    };
    const Case cases[] = {
        {"the buffer remade",
         {"buffer_delete(ds_map_find_value(builtin.async_load, \"buffer\"))", "keep = buffer_create(16, 1, 1)"},
         "1", "0"},
        {"the map remade", {"ds_map_destroy(builtin.async_load)", "keepmap = ds_map_create()"}, "0", "1"},
        {"both remade",
         {"buffer_delete(ds_map_find_value(builtin.async_load, \"buffer\"))", "keep = buffer_create(16, 1, 1)",
          "ds_map_destroy(builtin.async_load)", "keepmap = ds_map_create()"},
         "1", "1"},
        // The event's own, kept by nothing, go after the event.
        {"neither",
         {"keep = ds_map_find_value(builtin.async_load, \"buffer\")", "keepmap = builtin.async_load"}, "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        assemblygame::GameDirectory dir("async-event-data");
        // The game's raw server on a port the system picks, and a client of
        // its own that sends it five bytes.
        std::ofstream(dir.Path() / "create.asm")
            << callscript::Statements({"keep = -1", "keepmap = -1", "server = network_create_server_raw(0, 0, 4)",
                           "client = network_create_socket(0)",
                           "network_connect_raw(client, \"127.0.0.1\", network_server_port(server))",
                           "b = buffer_create(5, 0, 1)", "buffer_fill(b, 0, 1, 65, 5)",
                           "network_send_raw(client, b, 5)"}) +
                   "    exit.i\n";
        std::ofstream(dir.Path() / "step.asm")
            << callscript::Assemble({"show \"kept\"", "show buffer_exists(keep)", "show ds_exists(keepmap, 1)"});
        // Only the data event (type 3): its map and buffer ids, then the case.
        std::vector<std::string> handler = {"show \"event\"", "show builtin.async_load",
                                            "show ds_map_find_value(builtin.async_load, \"buffer\")"};
        handler.insert(handler.end(), c.handler.begin(), c.handler.end());
        handler.insert(handler.end(), {"show keep", "show keepmap"});
        std::ofstream(dir.Path() / "network.asm")
            << asmtext::Call("ds_map_find_value", {"    push.v builtin.async_load\n", asmtext::Text("type")}) +
                   asmtext::Real("3") + "    set.v.v eq\n    bf skip\n" + callscript::Statements(handler) +
                   "skip:\n    exit.i\n";
        assemblygame::Build(dir.Path(), assemblygame::NetworkGameManifest("eventdata", "EventData", "Event Data"));
        const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=8"});
        assemblygame::ExpectOrderlyEnd(run, false);
        const std::vector<std::string> event = After(run, "event", 4);
        ASSERT_EQ(event.size(), 4u) << run.output;
        // Remade, the new one took the event's id: the case shows the fault.
        if (c.bufferKept == std::string("1")) {
            EXPECT_EQ(event[2], event[1]) << run.output;
        }
        if (c.mapKept == std::string("1")) {
            EXPECT_EQ(event[3], event[0]) << run.output;
        }
        // The step after the event.
        const auto eventAt = std::find(run.lines.begin(), run.lines.end(), "event");
        const auto keptAt = std::find(eventAt, run.lines.end(), "kept");
        ASSERT_GE(run.lines.end() - keptAt, 3) << run.output;
        EXPECT_EQ(keptAt[1], c.bufferKept) << run.output;
        EXPECT_EQ(keptAt[2], c.mapKept) << run.output;
    }
}

} // namespace
