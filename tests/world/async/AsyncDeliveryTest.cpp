// The asynchronous pump delivering queued events to the instances: order,
// async_load around each event, events queued by handlers, the subtype
// filter, clean-up of maps, buffers and records, and a handler that throws.

#include "core/error/RuntimeError.h"
#include "data/buffer/BufferTable.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsNative.h"
#include "world/async/AsyncEvents.h"
#include "world/support/EventLogFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using eventlog::Raised;

// Event type of every expected entry below; an entry reads {type, subtype, instance id}.
constexpr int O = kEventOther;

// The tests share one pattern: queue or build records, run Async_DispatchPending for one pass,
// then compare its return value, the logged events and the async_load values with what was queued.
// Records, maps, buffers and async_load live outside the fixture object, so set-up and tear-down
// have to reset them.
class AsyncDelivery : public eventlog::EventLogFixture {
protected:
    void SetUp() override {
        EventLogFixture::SetUp();
        Async_Install();
        AsyncLoad_Set(-1);
    }
    void TearDown() override {
        // Requests go first: freeing an undelivered record also lets go of its map and buffer,
        // which must happen before the map and buffer tables themselves are emptied below.
        AsyncRequests_FreeAll();
        Async_SetEventHandler(nullptr, nullptr);
        AsyncLoad_Set(-1);
        DS_FreeAll();
        Buffer_FreeAll();
        EventLogFixture::TearDown();
    }
    // Object 0 answers every ev_other subtype from 55 to 80; one instance.
    int AddAsyncObject() {
        // The handlers reach past both ends of the range the pump accepts. A subtype that raises
        // nothing is therefore refused by the pump and not merely without a handler.
        AddObject(0, {});
        for (int s = 55; s <= 80; ++s)
            AddHandler(0, O, s);
        return Make(0)->id;
    }
    // Makes a map with a single entry and returns its id. The tests tell maps apart by id; the tag
    // is never read back.
    static int NewMap(double tag) {
        const DsMapPair pair{"tag", tag, nullptr};
        return DS_CreateMapFromPairs(1, &pair);
    }
    // Tells whether the id is in use, not by which map. Where an id may have been reused, a true
    // answer can mean a newer map. The lock is held for the lookup.
    static bool MapExists(int id) {
        DsLockScope lock;
        return DS_FindMap(id) != nullptr;
    }
};

// A queued event keeps no map but its own until the pump is done with it; a
// request's record still has its response-headers map.
TEST_F(AsyncDelivery, AQueuedEventHoldsOnlyItsOwnMap) {
    AddAsyncObject();
    const int before = DS_LiveCount(kDsKindMap);
    // The count was taken before this map was made, so it accounts for the one extra map. The
    // second event carries -1, meaning no map, and must not create one.
    Async_QueueEventWithBuffer(NewMap(1), Buffer_Create(16, 1, 1), 70);
    Async_QueueEvent(-1, 71);
    EXPECT_EQ(DS_LiveCount(kDsKindMap), before + 1);
    EXPECT_EQ(Async_DispatchPending(), 2);
    EXPECT_EQ(DS_LiveCount(kDsKindMap), before);
    auto* request = new HTTP_REQ_CONTEXT("http://127.0.0.1/", 0, nullptr, nullptr, nullptr, true);
    EXPECT_TRUE(MapExists(request->responseHeadersMap));
    const int headers = request->responseHeadersMap;
    AsyncRequests_Remove(request);
    EXPECT_FALSE(MapExists(headers));
}

TEST_F(AsyncDelivery, QueuedEventsArriveInQueueOrderEachWithItsOwnMap) {
    const int id = AddAsyncObject();
    const int first = NewMap(1), second = NewMap(2);
    Async_QueueEvent(first, 70);
    Async_QueueEvent(second, 62);
    EXPECT_EQ(Async_DispatchPending(), 2);
    EXPECT_EQ(Raised_(), (std::vector<Raised>{{O, 70, id}, {O, 62, id}}));
    // The log keeps the async_load value seen at each event, which shows that the pump sets it
    // anew per event. After the pass it is back to -1.
    EXPECT_EQ(eventlog::TheLog().asyncLoad, (std::vector<int>{first, second}));
    EXPECT_EQ(AsyncLoad_Get(), -1);
    EXPECT_FALSE(MapExists(first));
    EXPECT_FALSE(MapExists(second));
    EXPECT_EQ(AsyncRequests_Head(), nullptr);
}

// What a handler asks for is answered in a later pass, never in the pass
// that is delivering: a request answered at once and asked again from its
// own answer gives one event a pass instead of keeping the pass going.
TEST_F(AsyncDelivery, AnEventQueuedByAHandlerWaitsForTheNextPass) {
    const int id = AddAsyncObject();
    std::vector<int> queued;
    // Bounded, so that a pump that delivers them at once ends all the same.
    int asked = 0;
    // Each event raised queues one more, until 40 have been asked for. The two events of the first
    // pass queue two, and three further passes of two bring the count to 8, so the bound is never
    // reached when the pump works as expected.
    eventlog::TheLog().onRaise = [&queued, &asked](CInstance*) {
        if (++asked > 40) return;
        queued.push_back(NewMap(double(queued.size())));
        Async_QueueEvent(queued.back(), 63);
    };
    const int first = NewMap(1);
    Async_QueueEvent(first, 70);
    // Two records queued before the pass are both delivered in it.
    Async_QueueEvent(-1, 71);
    EXPECT_EQ(Async_DispatchPending(), 2);
    EXPECT_EQ(Raised_(), (std::vector<Raised>{{O, 70, id}, {O, 71, id}}));
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(AsyncLoad_Get(), -1);
    for (int pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE(pass);
        Raised_().clear();
        eventlog::TheLog().asyncLoad.clear();
        // A copy is needed because the handler appends to queued while the pass runs. The pass
        // must deliver just these ids.
        const std::vector<int> waiting = queued;
        EXPECT_EQ(Async_DispatchPending(), int(waiting.size()));
        EXPECT_EQ(Raised_(), std::vector<Raised>(waiting.size(), Raised{O, 63, id}));
        EXPECT_EQ(eventlog::TheLog().asyncLoad, waiting);
        // Drops the delivered ids from the front. What remains was queued during this pass, and
        // there must be as many as were delivered.
        queued.erase(queued.begin(), queued.begin() + long(waiting.size()));
        EXPECT_EQ(queued.size(), waiting.size());
    }
}

TEST_F(AsyncDelivery, AnInstanceMadeByAHandlerMissesThatEventButGetsTheNext) {
    const int id = AddAsyncObject();
    int made = -1;
    eventlog::TheLog().onRaise = [this, &made](CInstance*) {
        eventlog::TheLog().onRaise = nullptr;
        made = Make(0)->id;
        Async_QueueEvent(-1, 71);
    };
    Async_QueueEvent(-1, 70);
    Async_DispatchPending();
    EXPECT_EQ(Raised_(), (std::vector<Raised>{{O, 70, id}}));
    Async_DispatchPending();
    // The log was not cleared between the passes, so the first entry is from the earlier one.
    // Subtype 70 appears once, for the old instance; subtype 71 reaches both, the older instance
    // first.
    EXPECT_EQ(Raised_(), (std::vector<Raised>{{O, 70, id}, {O, 71, id}, {O, 71, made}}));
}

TEST_F(AsyncDelivery, EventsRunWhileARoomChangeIsPending) {
    const int id = AddAsyncObject();
    Run_SetPendingRoom(3);
    Async_QueueEvent(-1, 72);
    Async_DispatchPending();
    EXPECT_EQ(Raised_(), (std::vector<Raised>{{O, 72, id}}));
}

struct SubtypeCase {
    const char* name;
    int subtype;
    bool raised;
};

// AsyncDelivery already brings in the test base class, so only the parameter interface is added.
// TestWithParam would bring in a second copy of that base.
class AsyncSubtypes : public AsyncDelivery, public ::testing::WithParamInterface<SubtypeCase> {};

TEST_P(AsyncSubtypes, OnlyAsynchronousSubtypesAreRaisedAndEveryRecordIsCleanedUp) {
    const SubtypeCase& c = GetParam();
    const int id = AddAsyncObject();
    const int map = NewMap(1);
    Async_QueueEvent(map, c.subtype);
    // The return value counts records finished with, not events raised: a refused subtype still
    // gives 1 and its map is still destroyed.
    EXPECT_EQ(Async_DispatchPending(), 1);
    if (c.raised)
        EXPECT_EQ(Raised_(), (std::vector<Raised>{{O, c.subtype, id}}));
    else
        EXPECT_TRUE(Raised_().empty());
    EXPECT_FALSE(MapExists(map));
    EXPECT_EQ(AsyncRequests_Head(), nullptr);
    EXPECT_EQ(AsyncLoad_Get(), -1);
}

// The rows sit on both edges of the range, 59 against 60 and 75 against 76, and on the gap at 65
// with its neighbours 64 and 66.
INSTANTIATE_TEST_SUITE_P(Filter, AsyncSubtypes,
                         ::testing::Values(SubtypeCase{"BelowTheRange", 59, false},
                                           SubtypeCase{"ImageLoad", 60, true},
                                           SubtypeCase{"Sixty4", 64, true},
                                           SubtypeCase{"SixtyFiveIsRefused", 65, false},
                                           SubtypeCase{"Sixty6", 66, true}, SubtypeCase{"Last", 75, true},
                                           SubtypeCase{"AboveTheRange", 76, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AsyncDelivery, TheBufferOfAnEventIsDeletedAfterIt) {
    AddAsyncObject();
    const int buffer = Buffer_Create(16, 1, 1);
    ASSERT_GE(buffer, 0);
    bool seenDuringEvent = false;
    // The handler looks the buffer up while the event runs, since afterwards a buffer deleted too
    // early would look the same as one deleted on time.
    eventlog::TheLog().onRaise = [&](CInstance*) { seenDuringEvent = Buffer_Get(buffer) != nullptr; };
    Async_QueueEventWithBuffer(NewMap(1), buffer, 68);
    Async_DispatchPending();
    EXPECT_TRUE(seenDuringEvent);
    EXPECT_EQ(Buffer_Get(buffer), nullptr);
}

// A handler that lets go of the event's map or buffer and makes a new one
// gets the same id back; the pump must then leave the new one alone, and
// still let go of what the handler kept.
TEST_F(AsyncDelivery, AMapOrBufferTheHandlerMadeUnderTheEventsIdOutlivesTheEvent) {
    struct Case {
        const char* name;
        bool remakeMap, remakeBuffer;
    };
    const Case cases[] = {{"neither", false, false},
                          {"map", true, false},
                          {"buffer", false, true},
                          {"both", true, true}};
    AddAsyncObject();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int map = NewMap(1);
        const int buffer = Buffer_Create(16, 1, 1);
        ASSERT_GE(buffer, 0);
        int newMap = -1, newBuffer = -1;
        // During the event async_load holds the id of the event's map, so destroying that id frees
        // it for the map made right after. The buffer is swapped in the same way under its own id.
        eventlog::TheLog().onRaise = [&](CInstance*) {
            if (c.remakeMap) {
                DS_MapDestroyById(AsyncLoad_Get());
                newMap = NewMap(2);
            }
            if (c.remakeBuffer) {
                Buffer_Delete(buffer);
                newBuffer = Buffer_Create(8, 1, 1);
            }
        };
        Async_QueueEventWithBuffer(map, buffer, 68);
        EXPECT_EQ(Async_DispatchPending(), 1);
        // The handler must not run for the later event below, where it would destroy and remake
        // things again.
        eventlog::TheLog().onRaise = nullptr;
        if (c.remakeMap) {
            // The check only means something if the new map really took the old id. Without reuse,
            // the new map would survive even a pump that deletes by id alone.
            ASSERT_EQ(newMap, map) << "the id was not reused: the case shows nothing";
            EXPECT_TRUE(MapExists(newMap));
            DS_MapDestroyById(newMap);
        } else {
            EXPECT_FALSE(MapExists(map));
        }
        if (c.remakeBuffer) {
            ASSERT_EQ(newBuffer, buffer) << "the id was not reused: the case shows nothing";
            ASSERT_NE(Buffer_Get(newBuffer), nullptr);
            // The event's buffer had 16 bytes and the handler's has 8, so the size proves which of
            // the two is found under the shared id.
            EXPECT_EQ(Buffer_Get(newBuffer)->size, 8);
            Buffer_Delete(newBuffer);
        } else {
            EXPECT_EQ(Buffer_Get(buffer), nullptr);
        }
        // Nothing stays held for a later event to let go of.
        const int later = Buffer_Create(16, 1, 1);
        const int laterMap = NewMap(3);
        Async_QueueEvent(-1, 70);
        EXPECT_EQ(Async_DispatchPending(), 1);
        EXPECT_NE(Buffer_Get(later), nullptr);
        EXPECT_TRUE(MapExists(laterMap));
        Buffer_Delete(later);
        DS_MapDestroyById(laterMap);
    }
}

// At shutdown an event never delivered still lets go of its map and buffer.
TEST_F(AsyncDelivery, FreeingTheRequestsCleansUpEventsNeverDelivered) {
    AddAsyncObject();
    const int buffer = Buffer_Create(16, 1, 1);
    ASSERT_GE(buffer, 0);
    const int map = NewMap(1);
    Async_QueueEventWithBuffer(map, buffer, 68);
    // A second record with a map but no buffer, so that freeing has to walk a list with both
    // kinds.
    Async_QueueEvent(NewMap(2), 70);
    AsyncRequests_FreeAll();
    EXPECT_EQ(AsyncRequests_Head(), nullptr);
    EXPECT_FALSE(MapExists(map));
    EXPECT_EQ(Buffer_Get(buffer), nullptr);
    EXPECT_TRUE(Raised_().empty());
}

// Takes the pump's steps one at a time. Async_EventProcess returns the subtype and hands over the
// map id; from then on the caller destroys the map, and Async_EventCleanup must not touch that id
// again.
TEST_F(AsyncDelivery, CleanUpLeavesAMapThatReusedTheDeliveredMapsId) {
    const int map = NewMap(1);
    HTTP_REQ_CONTEXT* record = Async_QueueEvent(map, 70);
    int handed = -1;
    EXPECT_EQ(Async_EventProcess(record, record->userData, &handed), 70);
    EXPECT_EQ(handed, map);
    // What the pump does after the event; another producer then gets the id.
    DS_MapDestroyById(map);
    const int reused = NewMap(2);
    ASSERT_EQ(reused, map);
    Async_EventCleanup(record);
    EXPECT_TRUE(MapExists(reused));
    // Clean-up releases the user data and clears the pointer, but leaves the record in the list;
    // removing it is a separate step.
    EXPECT_EQ(record->userData, nullptr);
    AsyncRequests_Remove(record);
}

// Global because the clean-up callback is a plain function pointer and cannot capture a test's
// local. The test that uses it sets it to 0 first.
int s_cleanups = 0;

// Process callback for a hand-made record: it passes out the map id the user pointer refers to and
// answers 40, far below the accepted range.
int AnswerLowSubtype(HTTP_REQ_CONTEXT*, void* user, int* mapId) {
    *mapId = *static_cast<int*>(user);
    return 40;
}
void CountCleanup(HTTP_REQ_CONTEXT*) {
    ++s_cleanups;
}

TEST_F(AsyncDelivery, ALowSubtypeRaisesNothingButItsMapAndRecordGo) {
    AddAsyncObject();
    s_cleanups = 0;
    int map = NewMap(1);
    // The record holds a pointer to the local map id, so it has to be delivered before this test
    // returns.
    auto* record = new HTTP_REQ_CONTEXT(nullptr, 0, AnswerLowSubtype, CountCleanup, &map, false);
    record->state.store(kHttpStateFinished);
    EXPECT_EQ(Async_DispatchPending(), 1);
    EXPECT_TRUE(Raised_().empty());
    EXPECT_FALSE(MapExists(map));
    // The record's own clean-up callback runs exactly once, although no event was raised.
    EXPECT_EQ(s_cleanups, 1);
    EXPECT_EQ(AsyncRequests_Head(), nullptr);
}

int AnswerSixtyFour(HTTP_REQ_CONTEXT*, void*, int* mapId) {
    *mapId = -1;
    return 64;
}

TEST_F(AsyncDelivery, RecordsLinkedAtTheHeadComeBeforeQueuedOnes) {
    const int id = AddAsyncObject();
    Async_QueueEvent(-1, 70);
    Async_QueueEvent(-1, 71);
    // The constructor links the record into the list itself. With false as last argument it goes
    // to the head, before 70 and 71 although made after them; with true it goes to the end.
    auto* atHead = new HTTP_REQ_CONTEXT(nullptr, 0, AnswerSixtyFour, nullptr, nullptr, false);
    atHead->state.store(kHttpStateFinished);
    Async_QueueEvent(-1, 72);
    EXPECT_EQ(Async_DispatchPending(), 4);
    EXPECT_EQ(Raised_(), (std::vector<Raised>{{O, 64, id}, {O, 70, id}, {O, 71, id}, {O, 72, id}}));
    // The emptied list takes new events in order again.
    Raised_().clear();
    Async_QueueEvent(-1, 73);
    Async_QueueEvent(-1, 74);
    EXPECT_EQ(Async_DispatchPending(), 2);
    EXPECT_EQ(Raised_(), (std::vector<Raised>{{O, 73, id}, {O, 74, id}}));
}

TEST_F(AsyncDelivery, RecordsNotDoneOrInactiveStayInTheList) {
    AddAsyncObject();
    // This record never reached the finished state, while the next one is finished but switched
    // off. Either condition alone must keep a record in the list, in its place and uncounted.
    auto* waiting = new HTTP_REQ_CONTEXT(nullptr, 0, Async_EventProcess, nullptr, nullptr, true);
    HTTP_REQ_CONTEXT* inactive = Async_QueueEvent(-1, 70);
    inactive->active = false;
    EXPECT_EQ(Async_DispatchPending(), 0);
    EXPECT_TRUE(Raised_().empty());
    EXPECT_EQ(AsyncRequests_Head(), waiting);
    EXPECT_EQ(waiting->next, inactive);
    // Once active and done they go like any other.
    inactive->active = true;
    waiting->state.store(kHttpStateFinished);
    // The first record has no user data, and Async_EventProcess must cope with that: the record is
    // still counted and removed.
    EXPECT_EQ(Async_DispatchPending(), 2);
    EXPECT_EQ(AsyncRequests_Head(), nullptr);
}

TEST_F(AsyncDelivery, AReceivingRecordRaisesOneProgressEventAPassBesideFinishedOnes) {
    struct Case {
        const char* name;
        bool receivingFirst; // linked at the head, before the queued event
        std::vector<int> subtypes;
    };
    const Case cases[] = {{"ReceivingFirst", true, {62, 70}}, {"QueuedFirst", false, {70, 62}}};
    const int id = AddAsyncObject();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HTTP_REQ_CONTEXT* receiving = nullptr;
        // The record's own callback would answer 64. Only 62 is expected, so the pump raises the
        // progress event without asking that callback while data is still arriving.
        auto makeReceiving = [&receiving, &c] {
            receiving = new HTTP_REQ_CONTEXT("http://host/data", 0, AnswerSixtyFour, nullptr, nullptr,
                                             !c.receivingFirst);
            receiving->contentLength.store(10);
            receiving->bytesRead.store(3);
            receiving->state.store(kHttpStateReceiving);
        };
        if (c.receivingFirst) makeReceiving();
        Async_QueueEvent(-1, 70);
        if (!c.receivingFirst) makeReceiving();
        std::vector<std::string> sizes;
        eventlog::TheLog().onRaise = [&sizes](CInstance*) {
            DsLockScope lock;
            CDS_Map* map = DS_FindMap(AsyncLoad_Get());
            // The queued event has no map, so it adds nothing here and sizes gets one entry a
            // pass, from the progress event.
            if (!map) return;
            RValue key;
            RValue_MakeUndefined(&key);
            RValue_MakeString(&key, "sizeDownloaded");
            DsMapNode* node = map->Find(&key);
            sizes.push_back(node ? std::to_string(int(node->value.real)) : "<none>");
            key.Free();
        };
        // Only the finished event counts as delivered.
        EXPECT_EQ(Async_DispatchPending(), 1);
        std::vector<Raised> expected;
        for (int subtype : c.subtypes)
            expected.push_back({O, subtype, id});
        EXPECT_EQ(Raised_(), expected);
        EXPECT_EQ(sizes, (std::vector<std::string>{"3"}));
        // The log has one async_load value per event in delivery order, so the progress map is
        // first or second depending on where the receiving record was linked. The pump makes that
        // map for the event and destroys it afterwards.
        const int progressMap = eventlog::TheLog().asyncLoad[c.receivingFirst ? 0 : 1];
        EXPECT_GE(progressMap, 0);
        EXPECT_FALSE(MapExists(progressMap));
        EXPECT_EQ(AsyncLoad_Get(), -1);
        // The receiving record stays for the next step, which raises it again.
        EXPECT_EQ(AsyncRequests_Head(), receiving);
        EXPECT_EQ(receiving->next, nullptr);
        Raised_().clear();
        // The second pass must build a fresh map from the current count: 7 now, where the first
        // pass reported 3. It returns 0 because a progress event finishes no record.
        receiving->bytesRead.store(7);
        sizes.clear();
        EXPECT_EQ(Async_DispatchPending(), 0);
        EXPECT_EQ(Raised_(), (std::vector<Raised>{{O, 62, id}}));
        EXPECT_EQ(sizes, (std::vector<std::string>{"7"}));
        eventlog::TheLog().onRaise = nullptr;
        // A record that stays in the receiving state is never removed by the pump, so it is taken
        // out here before the next case expects its own list.
        AsyncRequests_Remove(receiving);
        Raised_().clear();
        eventlog::TheLog().asyncLoad.clear();
    }
}

TEST_F(AsyncDelivery, AThrowingHandlerStillLeavesNoRecordMapOrAsyncLoadBehind) {
    AddAsyncObject();
    eventlog::TheLog().onRaise = [](CInstance*) { Error_Report("handler failed"); };
    const int map = NewMap(1);
    Async_QueueEvent(map, 70);
    Async_QueueEvent(-1, 71);
    // The exception leaves the pump and ends the pass, so async_load, the map and the failed
    // record must be cleaned up on the way out. Otherwise the next pass would raise the same event
    // again.
    EXPECT_THROW(Async_DispatchPending(), KXQVLException);
    EXPECT_EQ(AsyncLoad_Get(), -1);
    EXPECT_FALSE(MapExists(map));
    // The record of the failed event is gone; the next waits for the next step.
    ASSERT_NE(AsyncRequests_Head(), nullptr);
    EXPECT_EQ(AsyncRequests_Head()->next, nullptr);
    eventlog::TheLog().onRaise = nullptr;
    Raised_().clear();
    // One delivery, of subtype 71, shows that the failed pass neither lost the waiting record nor
    // kept the failed one.
    EXPECT_EQ(Async_DispatchPending(), 1);
    ASSERT_EQ(Raised_().size(), 1u);
    EXPECT_EQ(Raised_()[0].subtype, 71);
}

} // namespace
