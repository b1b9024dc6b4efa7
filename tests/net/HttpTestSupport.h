#pragma once
// Fixture of the HTTP tests: a private file world, the transport installed,
// the built-ins called directly, and the pump run until the expected events
// arrived. Each event's async_load map (and its response-headers map) is
// copied out while the event runs. Progress events (status 1) are kept apart
// from the final events, and every test checks them on tear-down: exactly
// the five progress keys, a count that rises from event to event, and all of
// a request's progress before its one final event.

#include "data/file/FileTestSupport.h"
#include "net/LoopbackServer.h"

#include "core/base/Thread.h"
#include "core/value/ValueConversion.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsMap.h"
#include "data/services/AsyncLoad.h"
#include "data/services/AsyncRequests.h"
#include "data/services/HttpTransport.h"
#include "net/NetInstall.h"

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
    int order = 0; // arrival among all events, progress included
};

class HttpWorld : public filetest::FileWorld {
protected:
    void SetUp() override {
        FileWorld::SetUp();
        Net_Install();
        events.clear();
        progress.clear();
        m_arrived = 0;
        Async_SetEventHandler(
            [](int subtype, void* user) {
                auto* world = static_cast<HttpWorld*>(user);
                Event e;
                e.subtype = subtype;
                e.map = MapContents(AsyncLoad_Get());
                e.order = world->m_arrived++;
                auto at = e.map.find("response_headers");
                if (at != e.map.end()) e.headers = MapContents(std::stoi(at->second));
                const auto status = e.map.find("status");
                (status != e.map.end() && status->second == "1" ? world->progress : world->events)
                    .push_back(e);
            },
            this);
    }
    void TearDown() override {
        // Nothing may outlive the test: finish every request first.
        for (int i = 0; i < 2000 && AsyncRequests_Head(); ++i) {
            Async_DispatchPending();
            Thread_Sleep(2);
        }
        CheckProgress();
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

    // Pumps until a progress event reports size bytes downloaded.
    void PumpUntilProgress(const std::string& size) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto seen = [&] {
            for (const Event& e : progress)
                if (e.map.at("sizeDownloaded") == size) return true;
            return false;
        };
        while (!seen() && std::chrono::steady_clock::now() < limit) {
            Async_DispatchPending();
            if (!seen()) Thread_Sleep(1);
        }
        ASSERT_TRUE(seen()) << "no progress event with " << size << " bytes";
    }

    void CheckProgress() const {
        const std::vector<std::string> keys{"contentLength", "id", "sizeDownloaded", "status", "url"};
        std::map<std::string, double> lastSize;
        for (const Event& p : progress) {
            EXPECT_EQ(p.subtype, 62);
            std::vector<std::string> got;
            for (const auto& [key, value] : p.map)
                got.push_back(key);
            EXPECT_EQ(got, keys);
            const std::string& id = p.map.at("id");
            const double size = std::stod(p.map.at("sizeDownloaded"));
            const double length = std::stod(p.map.at("contentLength"));
            // Each event after a request's first shows more bytes.
            if (lastSize.count(id)) {
                EXPECT_GT(size, lastSize[id]) << "request " << id;
            } else {
                EXPECT_GE(size, 0.0) << "request " << id;
            }
            lastSize[id] = size;
            if (length >= 0) {
                EXPECT_LE(size, length) << "request " << id;
            }
            int finals = 0;
            for (const Event& e : events) {
                if (e.map.at("id") != id) continue;
                ++finals;
                EXPECT_GT(e.order, p.order) << "progress after the final event of request " << id;
                EXPECT_EQ(e.map.at("url"), p.map.at("url"));
            }
            EXPECT_EQ(finals, 1) << "request " << id;
        }
    }

    std::vector<Event> events;   // final events
    std::vector<Event> progress; // progress events
    int m_arrived = 0;
};

} // namespace nettest
