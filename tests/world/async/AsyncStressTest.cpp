// Several producer threads queue events while the main thread pumps: every
// event arrives once, each producer's events in the order it queued them,
// and no map is left behind. Meant for the ThreadSanitizer build.

#include "core/value/ValueConversion.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsNative.h"
#include "data/services/AsyncLoad.h"
#include "platform/Threads.h"
#include "world/async/AsyncEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Four threads each build a one-entry map under the data-structure lock and queue it as an event,
// while the main thread dispatches until 800 events are counted or a minute has passed. The
// handler turns the number in the map back into a producer and a sequence number and files it
// under that producer. Received has no lock of its own, so it relies on the handler running only
// inside the main thread's dispatch calls. Totals, order and surviving maps are checked after the
// threads are joined.
constexpr int kProducers = 4;
// Must not exceed 1000, because the sequence number is read back as tag % 1000. Event 199 of
// producer 3 travels as 3199 and splits into 3 and 199.
constexpr int kPerProducer = 200;

struct Received {
    std::vector<std::vector<int>> sequence = std::vector<std::vector<int>>(kProducers);
    int total = 0;
    int badMaps = 0;
};

// Reads producer * 1000 + sequence from the event's map.
void Record(int subtype, void* user) {
    auto* received = static_cast<Received*>(user);
    // Held while the map is looked up and its node read, since producers may be adding maps to the
    // same table at that moment.
    DsLockScope lock;
    CDS_Map* map = DS_FindMap(AsyncLoad_Get());
    DsMapNode* node = map ? map->FindFirst() : nullptr;
    if (!node || subtype != 70) {
        // A bad event does not raise total, so one of them keeps the pump loop going until its
        // time limit.
        ++received->badMaps;
        return;
    }
    const int tag = int(RValue_ToReal(&node->value));
    const int producer = tag / 1000;
    if (producer < 0 || producer >= kProducers) {
        ++received->badMaps;
        return;
    }
    received->sequence[size_t(producer)].push_back(tag % 1000);
    ++received->total;
}

TEST(AsyncStress, EventsFromManyThreadsArriveOnceAndInEachProducersOrder) {
    {
        // The locks and tables exist before the threads start.
        DsLockScope lock;
    }
    HttpRequest_NextId();
    Received received;
    Async_SetEventHandler(Record, &received);

    std::atomic<int> started{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([p, &started] {
            started.fetch_add(1);
            for (int i = 0; i < kPerProducer; ++i) {
                const DsMapPair pair{"tag", double(p * 1000 + i), nullptr};
                int map;
                {
                    DsLockScope lock;
                    map = DS_CreateMapFromPairs(1, &pair);
                }
                Async_QueueEvent(map, 70);
                if (i % 16 == 0) std::this_thread::yield();
            }
        });
    }
    // Turns a lost event into a failed count instead of a test that hangs.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (received.total < kProducers * kPerProducer && std::chrono::steady_clock::now() < limit) {
        Async_DispatchPending();
        std::this_thread::yield();
    }
    for (std::thread& t : producers)
        t.join();
    // With no producer left running, this last pass picks up late or surplus events, so a
    // duplicate shows as a total above 800.
    Async_DispatchPending();
    // The handler holds a pointer to a local, so it is removed before that local goes away.
    Async_SetEventHandler(nullptr, nullptr);

    EXPECT_EQ(received.total, kProducers * kPerProducer);
    EXPECT_EQ(received.badMaps, 0);
    for (int p = 0; p < kProducers; ++p) {
        const std::vector<int>& seq = received.sequence[size_t(p)];
        // Stops the test on a short sequence, which the indexing below would otherwise overrun.
        ASSERT_EQ(seq.size(), size_t(kPerProducer)) << "producer " << p;
        for (int i = 0; i < kPerProducer; ++i)
            ASSERT_EQ(seq[size_t(i)], i) << "producer " << p;
    }
    EXPECT_EQ(AsyncRequests_Head(), nullptr);
    EXPECT_EQ(AsyncLoad_Get(), -1);
    int liveMaps = 0;
    {
        DsLockScope lock;
        for (int id = 0; id < DS_Table(kDsKindMap).count; ++id)
            if (DS_FindMap(id)) ++liveMaps;
    }
    // Every event map and every record's header map is gone.
    EXPECT_EQ(liveMaps, 0);
    DS_FreeAll();
}

} // namespace
