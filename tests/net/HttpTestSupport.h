#pragma once
// Fixture of the HTTP tests: a private file world, the transport installed,
// the built-ins called directly, and the pump run until the expected events
// arrived. Each event's async_load map (and its response-headers map) is
// copied out while the event runs.

#include "data/file/FileTestSupport.h"
#include "net/LoopbackServer.h"

#include "core/base/Thread.h"
#include "core/value/ValueConversion.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsMap.h"
#include "data/services/AsyncLoad.h"
#include "data/services/AsyncRequests.h"
#include "data/services/HttpTransport.h"
#include "net/Net.h"

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace nettest {

using MapText = std::map<std::string, std::string>;

inline std::string ValueText(const RValue* v) {
    if (v->Kind() == RValueKind::String) return RValue_GetCString(v);
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", RValue_ToReal(v));
    return text;
}

inline MapText MapContents(int id) {
    MapText out;
    DsLockScope lock;
    CDS_Map* map = DS_FindMap(id);
    if (!map) return out;
    for (DsMapNode* n = map->FindFirst(); n; n = map->Next(n))
        out[ValueText(&n->key)] = ValueText(&n->value);
    return out;
}

struct Event {
    int subtype = 0;
    MapText map;
    MapText headers;
};

class HttpWorld : public filetest::FileWorld {
protected:
    void SetUp() override {
        FileWorld::SetUp();
        Net_Init();
        events.clear();
        Async_SetEventHandler(
            [](int subtype, void* user) {
                Event e;
                e.subtype = subtype;
                e.map = MapContents(AsyncLoad_Get());
                auto at = e.map.find("response_headers");
                if (at != e.map.end()) e.headers = MapContents(std::stoi(at->second));
                static_cast<HttpWorld*>(user)->events.push_back(e);
            },
            this);
    }
    void TearDown() override {
        // Nothing may outlive the test: finish every request first.
        for (int i = 0; i < 2000 && AsyncRequests_Head(); ++i) {
            Async_DispatchPending();
            Thread_Sleep(2);
        }
        HTTP_Shutdown();
        AsyncRequests_FreeAll();
        Async_SetEventHandler(nullptr, nullptr);
        DS_FreeAll();
        g_HttpInUse = false;
        FileWorld::TearDown();
    }

    // Runs the pump until count events arrived (a generous guard against a
    // hang, not a speed requirement).
    void PumpUntil(size_t count) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (events.size() < count && std::chrono::steady_clock::now() < limit) {
            Async_DispatchPending();
            if (events.size() < count) Thread_Sleep(2);
        }
        ASSERT_GE(events.size(), count) << "events did not arrive";
    }

    std::vector<Event> events;
};

} // namespace nettest
