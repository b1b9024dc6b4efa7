// Progress events of an HTTP request whose body arrives over several steps,
// driven by a slow fake transport: one worker thread per request that moves
// to the next stage only when the test lets it (sending, headers, one chunk
// per stage, end), so each pump sees a known byte count.
#include "data/containers/DsTestSupport.h"

#include "core/value/ValueConversion.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsNative.h"
#include "data/http/HttpBuiltins.h"
#include "data/services/AsyncLoad.h"
#include "data/services/AsyncRequests.h"
#include "data/services/HttpTransport.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using dstest::DsFixture;
using MapText = std::map<std::string, std::string>;

// Stage 0 sending, 1 headers (no byte yet), 1 + k the k-th chunk, then the end.
struct SlowWire {
    std::vector<std::string> chunks;
    // The length the headers claim, independent of what the chunks add up to; -1 stands for a
    // response without one.
    int announced = -1;
    // Set by WireGet before the worker starts, so the worker can read the pointer without further
    // synchronization.
    HTTP_REQ_CONTEXT* record = nullptr;
    std::thread worker;
    // The test raises target and the worker answers through reached. As target starts at 0, the
    // sending stage needs no permission; reached starts at -1, so stage 0 is not taken as done
    // before the worker has run.
    std::atomic<int> target{0};
    std::atomic<int> reached{-1};
    std::atomic<bool> ended{false};
    std::atomic<bool> aborting{false};

    // With three chunks, stages 2, 3 and 4 carry them and the end is stage 5. With no chunks the
    // end follows the headers directly, at stage 2.
    int EndStage() const { return 2 + static_cast<int>(chunks.size()); }

    // False means the test is shutting down and the worker must leave. Without the abort check, a
    // worker waiting for a stage that no one will allow would block the join for good.
    bool WaitFor(int stage) {
        while (target.load(std::memory_order_acquire) < stage) {
            if (aborting.load(std::memory_order_acquire)) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    void Reach(int stage) { reached.store(stage, std::memory_order_release); }

    // What a real worker does, without taking any lock.
    void Run() {
        record->state.store(kHttpStateSendingGet, std::memory_order_release);
        Reach(0);
        if (!WaitFor(1)) return Finish();
        // The length is stored before the state changes, so a pump that sees the receiving state
        // can also see the length that belongs to it.
        record->contentLength.store(announced, std::memory_order_release);
        record->state.store(kHttpStateReceiving, std::memory_order_release);
        Reach(1);
        int32_t used = 0;
        for (size_t k = 0; k < chunks.size(); ++k) {
            if (!WaitFor(2 + static_cast<int>(k))) return Finish();
            // The bytes are copied first and the new total is published after, so a reader that
            // sees the count finds those bytes in place. The total runs 4, 8, 12 for three chunks
            // of four. Nothing here grows the buffer, so all chunks of a case together must fit
            // into it.
            std::memcpy(record->data + used, chunks[k].data(), chunks[k].size());
            used += static_cast<int32_t>(chunks[k].size());
            record->bytesRead.store(used, std::memory_order_release);
            Reach(2 + static_cast<int>(k));
        }
        if (WaitFor(EndStage())) Reach(EndStage());
        Finish();
    }
    // Runs on each way out of Run, aborted or complete, and is the worker's last store. WireReap
    // joins once it sees this flag, so that join does not have to wait for a stage.
    void Finish() { ended.store(true, std::memory_order_release); }
};

// The transport functions are plain function pointers without a place for the fixture, so they
// find the current test's wire here. It is null outside a test, and the reap and shutdown
// functions check for that.
SlowWire* s_wire = nullptr;

// Serves one request at a time: a second call while the first worker is not yet joined would
// assign over a running std::thread, which ends the program.
int32_t WireGet(const char* url, HttpProcessCallback process, HttpCleanupCallback cleanup, void* userData) {
    s_wire->record = new HTTP_REQ_CONTEXT(url, 64, process, cleanup, userData, false);
    const int32_t id = s_wire->record->requestId;
    s_wire->worker = std::thread([] { s_wire->Run(); });
    return id;
}
int32_t WirePost(const char*, const char*, HttpProcessCallback, HttpCleanupCallback, void*) {
    return -1;
}
int32_t WireRequest(const char*, const char*, const char*, const void*, HttpProcessCallback,
                    HttpCleanupCallback, void*, int) {
    return -1;
}
// As the real reaper: an ended worker is joined and its record marked done.
void WireReap() {
    // The record is marked finished after the join, so a finished record has no worker still
    // touching it. Once joined, the thread is no longer joinable, and later calls do nothing.
    if (s_wire && s_wire->worker.joinable() && s_wire->ended.load(std::memory_order_acquire)) {
        s_wire->worker.join();
        s_wire->record->state.store(kHttpStateFinished, std::memory_order_release);
    }
}
void WireShutdown() {
    if (!s_wire || !s_wire->worker.joinable()) return;
    // The flag must be set before the join, since the worker may be waiting in WaitFor for a stage
    // that will not come.
    s_wire->aborting.store(true, std::memory_order_release);
    s_wire->worker.join();
    s_wire->record->state.store(kHttpStateFinished, std::memory_order_release);
}
const HttpTransport kSlowTransport = {WireGet, WirePost, WireRequest, WireReap, WireShutdown};

// Turns keys and values into text so that a whole map can be compared in one step. Whole numbers
// print without a fraction: 12 becomes "12" and -1 becomes "-1".
std::string ValueText(const RValue* v) {
    if (v->Kind() == RValueKind::String) return RValue_GetCString(v);
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", RValue_ToReal(v));
    return text;
}

struct Seen {
    int subtype = 0;
    MapText map;
};

class HttpProgress : public DsFixture {
protected:
    void SetUp() override {
        DsFixture::SetUp();
        // Remembers the transport that was installed before, so the teardown can put it back even
        // when a test has installed another or none.
        m_saved = HttpTransport_Installed();
        HttpTransport_Install(&kSlowTransport);
        s_wire = &m_wire;
        AsyncLoad_Set(-1);
        // Copies the map into plain text while the event is running, because the map is gone once
        // the pump returns. If no map is set, the event is still recorded, with empty content.
        Async_SetEventHandler(
            [](int subtype, void* user) {
                Seen event{subtype, {}};
                DsLockScope lock;
                if (CDS_Map* map = DS_FindMap(AsyncLoad_Get()))
                    for (DsMapNode* n = map->FindFirst(); n; n = map->Next(n))
                        event.map[ValueText(&n->key)] = ValueText(&n->value);
                static_cast<HttpProgress*>(user)->seen.push_back(event);
            },
            this);
    }
    void TearDown() override {
        // Comes first, while the wire can still be reached: WireReap and WireShutdown do nothing
        // once s_wire is null, and a worker left unjoined would end the program when the wire is
        // destroyed.
        AsyncRequests_FreeAll();
        s_wire = nullptr;
        Async_SetEventHandler(nullptr, nullptr);
        HttpTransport_Install(m_saved);
        AsyncLoad_Set(-1);
        DsFixture::TearDown();
    }

    // Lets the worker reach stage, waits until it has, then runs one step's
    // pump; answers the events of that step.
    std::vector<Seen> Step(int stage) {
        // For a stage before the end, waiting on reached ensures that the byte count is published
        // before the pump runs. For the end stage it waits on ended instead, which is stored
        // later, so that the reaper can join in the same step.
        m_wire.target.store(stage, std::memory_order_release);
        if (stage < m_wire.EndStage())
            while (m_wire.reached.load(std::memory_order_acquire) < stage)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        else
            while (!m_wire.ended.load(std::memory_order_acquire))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        seen.clear();
        m_delivered = Async_DispatchPending();
        return seen;
    }

    SlowWire m_wire;
    std::vector<Seen> seen;
    // The last pump's return value. It is 0 for steps that raise just progress events and 1 for
    // the step that delivers the finished request.
    int m_delivered = 0;

private:
    const HttpTransport* m_saved = nullptr;
};

struct WireCase {
    const char* name;
    int announced;
    std::vector<std::string> chunks;
    // One entry more than there are chunks: the step for stage s is compared with entry s - 1, so
    // stage 1, the headers, uses entry 0.
    std::vector<const char*> sizes; // "sizeDownloaded" after the headers and after each chunk
    const char* contentLength;
    const char* result;
    const char* status; // of the final event
};

class HttpProgressCases : public HttpProgress, public ::testing::WithParamInterface<WireCase> {};

// Walks one request through all its stages: silence while sending, one progress event per stage,
// silence when nothing new arrives, then the final event and an empty request list.
TEST_P(HttpProgressCases, EachStepInProgressRaisesOneProgressEventThenTheFinalEventOnce) {
    const WireCase& c = GetParam();
    m_wire.chunks = c.chunks;
    m_wire.announced = c.announced;
    const std::string url = "http://example.test/file";
    const int id = HTTP_Get(url.c_str(), HttpCallback_Text, nullptr, nullptr);

    // Still sending: no event.
    EXPECT_TRUE(Step(0).empty());
    EXPECT_EQ(m_delivered, 0);

    const std::string idText = std::to_string(id);
    for (int stage = 1; stage < m_wire.EndStage(); ++stage) {
        const std::vector<Seen> events = Step(stage);
        ASSERT_EQ(events.size(), 1u) << "stage " << stage;
        EXPECT_EQ(events[0].subtype, 62);
        const MapText expected{{"id", idText},
                               {"status", "1"},
                               {"url", url},
                               {"contentLength", c.contentLength},
                               {"sizeDownloaded", c.sizes[size_t(stage - 1)]}};
        EXPECT_EQ(events[0].map, expected) << "stage " << stage;
        // Progress events are not counted as delivered, and the current map is reset to -1 after
        // each of them.
        EXPECT_EQ(m_delivered, 0);
        EXPECT_EQ(AsyncLoad_Get(), -1);
        // Only the record's response-headers map is left.
        EXPECT_EQ(DS_LiveCount(kDsKindMap), 1);
    }
    // Steps with no new byte raise nothing: a trickling body does not
    // raise an event every step.
    EXPECT_TRUE(Step(m_wire.EndStage() - 1).empty());
    EXPECT_TRUE(Step(m_wire.EndStage() - 1).empty());

    // Done: the final event alone, in the step the worker ended.
    const std::vector<Seen> last = Step(m_wire.EndStage());
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(m_delivered, 1);
    EXPECT_EQ(last[0].subtype, 62);
    EXPECT_EQ(last[0].map.at("id"), idText);
    EXPECT_EQ(last[0].map.at("status"), c.status);
    EXPECT_EQ(last[0].map.at("result"), c.result);
    EXPECT_EQ(last[0].map.count("sizeDownloaded"), 0u);
    EXPECT_EQ(AsyncRequests_Head(), nullptr);
    EXPECT_EQ(DS_LiveCount(kDsKindMap), 0);
    // The worker's end flag stays set, so this step does not wait. With the request gone, the pump
    // has nothing left to raise.
    EXPECT_TRUE(Step(m_wire.EndStage()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Wire, HttpProgressCases,
    ::testing::Values(WireCase{"AnnouncedLength",
                               12,
                               {"abcd", "efgh", "ijkl"},
                               {"0", "4", "8", "12"},
                               "12",
                               "abcdefghijkl",
                               "0"},
                      WireCase{"NoLength", -1, {"x", "yz"}, {"0", "1", "3"}, "-1", "xyz", "0"},
                      WireCase{"EmptyBody", 0, {}, {"0"}, "0", "", "-1"}),
    [](const auto& info) { return std::string(info.param.name); });

int s_processed = 0;
// Counts its calls and answers without a map. A count that stays 0 thus shows that the pump did
// not turn to the record's own callback.
int CountingProcess(HTTP_REQ_CONTEXT*, void*, int* mapId) {
    ++s_processed;
    *mapId = -1;
    return 62;
}

TEST_F(HttpProgress, RecordsThatAreNotReceivingOrCannotAnswerRaiseNothing) {
    // Takes the slow transport out, so no worker runs and the test sets the states of its records
    // by hand.
    HttpTransport_Install(nullptr);
    s_processed = 0;
    // This record is receiving but has no process callback, and the next has one but is inactive;
    // each lacks just one condition for an event. The four in the loop are active with a callback
    // but not receiving.
    auto* noProcess = new HTTP_REQ_CONTEXT("http://a/", 0, nullptr, nullptr, nullptr, false);
    noProcess->state.store(kHttpStateReceiving);
    auto* inactive = new HTTP_REQ_CONTEXT("http://b/", 0, CountingProcess, nullptr, nullptr, false);
    inactive->state.store(kHttpStateReceiving);
    inactive->active = false;
    for (int32_t state :
         {kHttpStateCreated, kHttpStateSendingGet, kHttpStateSendingPost, kHttpStateParkedGet}) {
        auto* record = new HTTP_REQ_CONTEXT("http://c/", 0, CountingProcess, nullptr, nullptr, false);
        record->state.store(state);
    }
    EXPECT_EQ(Async_DispatchPending(), 0);
    EXPECT_TRUE(seen.empty());
    // The progress event never calls the record's own process callback.
    EXPECT_EQ(s_processed, 0);
    // Constructing a record is enough to put it in the list. One without a callback, one inactive
    // and four states make 6, and the pump must have removed none of them.
    int left = 0;
    for (HTTP_REQ_CONTEXT* r = AsyncRequests_Head(); r; r = r->next)
        ++left;
    EXPECT_EQ(left, 6);
}

TEST_F(HttpProgress, AThrowingProgressHandlerLeavesNoMapAndTheRequestGoesOn) {
    HttpTransport_Install(nullptr);
    auto* record = new HTTP_REQ_CONTEXT("http://a/", 0, CountingProcess, nullptr, nullptr, false);
    record->state.store(kHttpStateReceiving);
    Async_SetEventHandler([](int, void*) { throw std::runtime_error("handler failed"); }, nullptr);
    // The exception passes through the pump to the caller. The checks after it show that the
    // progress map was still destroyed, the current map reset and the request kept.
    EXPECT_THROW(Async_DispatchPending(), std::runtime_error);
    EXPECT_EQ(AsyncLoad_Get(), -1);
    EXPECT_EQ(DS_LiveCount(kDsKindMap), 1); // the response-headers map only
    EXPECT_EQ(AsyncRequests_Head(), record);
    // The next step with more bytes raises it again (one without raises
    // nothing); the finished record then goes.
    int raised = 0;
    Async_SetEventHandler([](int, void* user) { ++*static_cast<int*>(user); }, &raised);
    // The byte count is still 0, as in the step that threw. The failed event counts as shown, so
    // it is not repeated until more bytes arrive, here 10.
    Async_DispatchPending();
    EXPECT_EQ(raised, 0);
    record->bytesRead.store(10);
    Async_DispatchPending();
    EXPECT_EQ(raised, 1);
    record->state.store(kHttpStateFinished);
    EXPECT_EQ(Async_DispatchPending(), 1);
    EXPECT_EQ(AsyncRequests_Head(), nullptr);
}

TEST_F(HttpProgress, TheProgressMapHoldsExactlyTheFiveKeys) {
    HttpTransport_Install(nullptr);
    // A null url must show up in the map as an empty string, not as a missing key.
    auto* record = new HTTP_REQ_CONTEXT(nullptr, 0, CountingProcess, nullptr, nullptr, false);
    record->contentLength.store(300);
    record->bytesRead.store(120);
    int mapId = -1;
    // Called directly, without the pump, so the new map belongs to the test, which has to destroy
    // it at the end.
    EXPECT_EQ(Async_ProgressMap(record, nullptr, &mapId), 62);
    ASSERT_GE(mapId, 0);
    MapText got;
    {
        // Held while the nodes are walked and released at the end of the block, before the map is
        // destroyed.
        DsLockScope lock;
        CDS_Map* map = DS_FindMap(mapId);
        ASSERT_NE(map, nullptr);
        for (DsMapNode* n = map->FindFirst(); n; n = map->Next(n)) {
            got[ValueText(&n->key)] = ValueText(&n->value);
            // Numbers are reals, the url a string.
            EXPECT_EQ(n->value.Kind(), ValueText(&n->key) == "url" ? RValueKind::String : RValueKind::Real);
        }
    }
    const MapText expected{{"id", std::to_string(record->requestId)},
                           {"status", "1"},
                           {"url", ""},
                           {"contentLength", "300"},
                           {"sizeDownloaded", "120"}};
    EXPECT_EQ(got, expected);
    DS_MapDestroyById(mapId);
}

// A body given up at a limit reads as 0 bytes until its request ends, and a
// redirect's own body is left for the next: the count a game's progress
// events show never goes back.
TEST_F(HttpProgress, TheDownloadedCountNeverGoesBack) {
    HttpTransport_Install(nullptr);
    auto* record = new HTTP_REQ_CONTEXT(nullptr, 0, CountingProcess, nullptr, nullptr, false);
    // Builds a fresh progress map on each call, reads the one value and destroys the map again. If
    // there is no map or no such key, the text stays empty and the comparison fails.
    auto shown = [&] {
        int mapId = -1;
        EXPECT_EQ(Async_ProgressMap(record, nullptr, &mapId), 62);
        std::string size;
        {
            DsLockScope lock;
            CDS_Map* map = DS_FindMap(mapId);
            for (DsMapNode* n = map ? map->FindFirst() : nullptr; n; n = map->Next(n))
                if (ValueText(&n->key) == "sizeDownloaded") size = ValueText(&n->value);
        }
        DS_MapDestroyById(mapId);
        return size;
    };
    // Pairs of bytes read and count shown, applied in order to one record, as each result depends
    // on the highest count before it. After 120, the lower values 0 and 90 still show 120; 200 is
    // higher and is shown as it is.
    const std::vector<std::pair<int32_t, std::string>> steps = {
        {120, "120"}, {0, "120"}, {90, "120"}, {200, "200"}};
    for (const auto& [read, expected] : steps) {
        record->bytesRead.store(read);
        EXPECT_EQ(shown(), expected) << "after " << read << " bytes";
    }
}

} // namespace
