// The script side of HTTP without a network: header text from a map,
// response header parsing, and the pump delivering a request's event.
#include "data/containers/DsTestSupport.h"

#include "core/memory/MemoryManager.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsNative.h"
#include "data/http/HttpBuiltins.h"
#include "data/services/AsyncLoad.h"
#include "data/services/AsyncRequests.h"
#include "data/services/HttpTransport.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using dstest::DsFixture;

// Runs each test without a network: the installed transport is swapped for none, and requests
// still queued when a test ends are freed before the base fixture goes down.
class HttpScriptSide : public DsFixture {
protected:
    void SetUp() override {
        DsFixture::SetUp();
        // The transport is global state, so the one found here is kept for TearDown to put back.
        m_saved = HttpTransport_Installed();
        HttpTransport_Install(nullptr);
    }
    // The event handler is dropped because it may hold a pointer to a local of the finished test.
    // The records go before the base fixture is torn down, since they own maps of the data
    // structure layer.
    void TearDown() override {
        AsyncRequests_FreeAll();
        Async_SetEventHandler(nullptr, nullptr);
        HttpTransport_Install(m_saved);
        DsFixture::TearDown();
    }
    // bodyLength goes in as the caller's body length and may come back changed. A null text turns
    // into "<refused>", which keeps it apart from the valid empty text. The text belongs to the
    // caller and is released with the C library's free, which accepts null.
    std::string Headers(int map, int* bodyLength) {
        char* text = Http_HeadersFromMap(map, bodyLength);
        std::string out = text ? text : "<refused>";
        std::free(text);
        return out;
    }

private:
    const HttpTransport* m_saved = nullptr;
};

TEST_F(HttpScriptSide, HeaderTextFollowsTheMapAndContentLengthBoundsTheBody) {
    struct Case {
        int bodyIn;
        double announced;
        int bodyOut;
    };
    // Negative or larger bodies take the announced number; smaller keep theirs.
    for (const Case c : {Case{-1, 5, 5}, Case{10, 5, 5}, Case{3, 5, 3}, Case{0, 5, 0}, Case{7, -2, -2}}) {
        const int map = DS_CreateMap();
        DS_MapAddReal(map, "Content-Length", c.announced);
        int body = c.bodyIn;
        // The header carries the resulting length, not the announced one: a body of 3 announced as
        // 5 is written as 3, while a body of 10 announced as 5 is cut to 5 in both places.
        EXPECT_EQ(Headers(map, &body), "Content-Length: " + std::to_string(c.bodyOut) + "\r\n");
        EXPECT_EQ(body, c.bodyOut);
    }
    int body = -1;
    // An id without a map gives no headers, which is not a refusal.
    EXPECT_EQ(Headers(12345, &body), "");
    const int map = DS_CreateMap();
    DS_MapAddString(map, "Accept", "text/plain");
    DS_MapAddReal(map, "X-Count", 3);
    DS_MapAddString(map, "content-length", "99"); // only the exact spelling is special
    // Each line is searched for by itself, so the test does not depend on the order in which the
    // map yields its keys.
    const std::string text = Headers(map, &body);
    EXPECT_NE(text.find("Accept: text/plain\r\n"), std::string::npos);
    EXPECT_NE(text.find("X-Count: 3\r\n"), std::string::npos);
    EXPECT_NE(text.find("content-length: 99\r\n"), std::string::npos);
    EXPECT_EQ(body, -1);
    // A line break inside a value would start a header line of its own. One such value refuses the
    // whole text, although the three earlier entries are still in the map.
    DS_MapAddString(map, "X-Bad", "a\nb");
    EXPECT_EQ(Headers(map, &body), "<refused>");
}

TEST_F(HttpScriptSide, ResponseHeadersKeepTheFirstOfANameAndSkipOtherLines) {
    auto* record = new HTTP_REQ_CONTEXT("http://x/", 0, nullptr, nullptr, nullptr, false);
    record->ParseResponseHeaders(nullptr);
    // The status line has no colon and "B:2" has no blank after it, so both are skipped. "A: 3"
    // ends in a bare line feed and comes too late to replace "1". "C: x: y" is split at its first
    // separator, which leaves "x: y" as the value.
    record->ParseResponseHeaders("HTTP/1.1 200 OK\r\nA: 1\r\nB:2\r\nA: 3\nC: x: y\r\n\r\n");
    std::map<std::string, std::string> seen;
    {
        DsLockScope lock;
        CDS_Map* map = DS_FindMap(record->responseHeadersMap);
        ASSERT_NE(map, nullptr);
        for (DsMapNode* n = map->FindFirst(); n; n = map->Next(n))
            seen[dstest::Text(n->key)] = dstest::Text(n->value);
    }
    EXPECT_EQ(seen, (std::map<std::string, std::string>{{"A", "1"}, {"C", "x: y"}}));
    // The id is read while the record still exists; removing the record must also destroy its
    // header map.
    const int headersMap = record->responseHeadersMap;
    AsyncRequests_Remove(record);
    EXPECT_EQ(DS_FindMap(headersMap), nullptr);
}

TEST_F(HttpScriptSide, WithoutATransportARequestStillEndsInItsEvent) {
    struct Seen {
        int subtype = 0;
        int asyncLoad = -1;
        std::string status, result;
    } seen;
    // The event map can be reached through AsyncLoad_Get while the handler runs, so what the test
    // needs is copied into Seen here and checked after the pump.
    Async_SetEventHandler(
        [](int subtype, void* user) {
            auto* s = static_cast<Seen*>(user);
            s->subtype = subtype;
            s->asyncLoad = AsyncLoad_Get();
            CDS_Map* map = DS_FindMap(s->asyncLoad);
            RValue key;
            RValue_MakeUndefined(&key);
            RValue_MakeString(&key, "status");
            s->status = std::to_string(static_cast<int>(map->Find(&key)->value.real));
            key.Free();
            RValue_MakeString(&key, "result");
            s->result = dstest::Text(map->Find(&key)->value);
            key.Free();
        },
        &seen);
    // The next id is read without being used up: the request must take exactly this one, and the
    // counter must then stand one higher.
    const int next = HttpRequest_NextId();
    EXPECT_EQ(HTTP_Get("http://127.0.0.1/", HttpCallback_Text, nullptr, nullptr), next);
    EXPECT_EQ(HttpRequest_NextId(), next + 1);
    EXPECT_EQ(Async_DispatchPending(), 1);
    // The same subtype HttpCallback_Text returns in the block test below, so a failed request
    // arrives as the same kind of event. Its status of -1 tells it from a success, which has 0.
    EXPECT_EQ(seen.subtype, 62);
    EXPECT_GE(seen.asyncLoad, 0);
    EXPECT_EQ(seen.status, "-1");
    EXPECT_EQ(seen.result, "");
    // After the pump nothing of the request may remain: no current event map, no queued record and
    // no live map.
    EXPECT_EQ(AsyncLoad_Get(), -1);
    EXPECT_EQ(AsyncRequests_Head(), nullptr);
    EXPECT_EQ(DS_LiveCount(kDsKindMap), 0);
    EXPECT_NE(dstest::Captured().debug.find("HttpError:"), std::string::npos);
}

// The event's text is the body up to its first zero byte. A block of the
// memory manager with room for the terminator (the transport's) becomes the
// text itself, not a copy; any other block is copied and stays the record's.
TEST_F(HttpScriptSide, TheEventTextTakesTheTransportsBlockOverAndCopiesAnyOther) {
    struct Case {
        const char* name;
        bool managed;
        size_t capacity;
        std::string body;
        const char* text;
        bool taken;
    };
    // The length is given because a string built from the literal alone would end at the zero byte
    // and hold just "ab".
    const std::string withZero("ab\0cd", 5);
    // A body of 16 bytes in a block of 16 leaves no place for a seventeenth, so it has to be
    // copied. The blocks of 64 have room to spare, and there the allocator alone decides.
    const std::vector<Case> cases = {
        {"managed with room", true, 64, "hello world", "hello world", true},
        {"managed, cut at a zero byte", true, 64, withZero, "ab", true},
        {"managed without room for the terminator", true, 16, "0123456789abcdef", "0123456789abcdef", false},
        {"the C library's", false, 64, "hello world", "hello world", false},
        {"the C library's, cut at a zero byte", false, 64, withZero, "ab", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* record = new HTTP_REQ_CONTEXT("http://x/", 0, HttpCallback_Text, nullptr, nullptr, false);
        void* block = c.managed ? MemoryManager::Alloc(c.capacity, __FILE__, __LINE__, false) : std::malloc(c.capacity);
        ASSERT_NE(block, nullptr);
        // The manager may round a block up; only its true size is room.
        if (c.managed && !c.taken) {
            ASSERT_EQ(MemoryManager::BlockCapacity(block), c.capacity);
        }
        // The body goes in without a terminator, so the callback has to end the text itself.
        std::memcpy(block, c.body.data(), c.body.size());
        record->data = static_cast<uint8_t*>(block);
        record->capacity = static_cast<int32_t>(c.capacity);
        record->bytesRead.store(static_cast<int32_t>(c.body.size()));
        int mapId = -1;
        // The callback is called directly and no pump runs, so the event map it creates is the
        // test's to destroy.
        EXPECT_EQ(HttpCallback_Text(record, nullptr, &mapId), 62);
        {
            DsLockScope lock;
            CDS_Map* map = DS_FindMap(mapId);
            ASSERT_NE(map, nullptr);
            RValue key;
            RValue_MakeUndefined(&key);
            RValue_MakeString(&key, "result");
            const RValue& result = map->Find(&key)->value;
            key.Free();
            EXPECT_EQ(dstest::Text(result), c.text);
            EXPECT_EQ(result.str->Length(), static_cast<int32_t>(std::strlen(c.text)));
            // Equal addresses prove that the block itself became the text; equal contents would
            // not tell it from a copy.
            EXPECT_EQ(result.str->RawText() == block, c.taken);
            RValue_MakeString(&key, "status");
            EXPECT_EQ(map->Find(&key)->value.real, 0.0);
            key.Free();
        }
        // A block that was taken must leave the record's pointer null, or the record and the
        // string would both release it.
        EXPECT_EQ(record->data == nullptr, c.taken);
        DS_MapDestroyById(mapId);
        // A block not taken is still the record's; the base frees only the
        // C library's.
        if (c.managed && !c.taken) {
            MemoryManager::Free(record->data);
            // Cleared so that removing the record does not meet a block already freed.
            record->data = nullptr;
        }
        AsyncRequests_Remove(record);
    }
    EXPECT_EQ(DS_LiveCount(kDsKindMap), 0);
}

// A transport in which another thread queues a request of its own between
// the caller's call and the caller's record: the id the built-in answers
// must still be the one its event carries.
HTTP_REQ_CONTEXT* ContestedRecord(const char* url, HttpProcessCallback process, HttpCleanupCallback cleanup,
                                  void* userData) {
    // Joining before the caller's record is made fixes the order. If the next id were 7, the other
    // request would take it and the caller's would get 8, so a built-in that had read the next id
    // beforehand would answer 7.
    std::thread other([] {
        auto* queued =
            new HTTP_REQ_CONTEXT("http://other.test/", 0, HttpCallback_Text, nullptr, nullptr, false);
        // A finished state lets the next pump deliver the record. The release order makes the
        // writes before it visible to a thread that reads the state with acquire.
        queued->state.store(kHttpStateFinished, std::memory_order_release);
    });
    other.join();
    auto* record = new HTTP_REQ_CONTEXT(url, 0, process, cleanup, userData, false);
    record->state.store(kHttpStateFinished, std::memory_order_release);
    return record;
}
int32_t ContestedGet(const char* url, HttpProcessCallback process, HttpCleanupCallback cleanup,
                     void* userData) {
    return ContestedRecord(url, process, cleanup, userData)->requestId;
}
int32_t ContestedPost(const char* url, const char*, HttpProcessCallback process, HttpCleanupCallback cleanup,
                      void* userData) {
    return ContestedRecord(url, process, cleanup, userData)->requestId;
}
int32_t ContestedRequest(const char* url, const char*, const char*, const void*, HttpProcessCallback process,
                         HttpCleanupCallback cleanup, void* userData, int) {
    return ContestedRecord(url, process, cleanup, userData)->requestId;
}
// The last two entries stay null; the three built-ins tested below get by without them.
const HttpTransport kContestedTransport = {ContestedGet, ContestedPost, ContestedRequest, nullptr, nullptr};

TEST_F(HttpScriptSide, TheIdABuiltinAnswersIsTheIdItsEventCarries) {
    HttpTransport_Install(&kContestedTransport);
    // Event map "url" -> "id", for every event of a pump.
    std::map<std::string, std::string> ids;
    // Ids are filed under their url, so the two events of a pump can be told apart in whichever
    // order they arrive.
    Async_SetEventHandler(
        [](int, void* user) {
            DsLockScope lock;
            CDS_Map* map = DS_FindMap(AsyncLoad_Get());
            if (!map) return;
            std::string url, id;
            for (DsMapNode* n = map->FindFirst(); n; n = map->Next(n)) {
                if (dstest::Text(n->key) == "url") url = dstest::Text(n->value);
                if (dstest::Text(n->key) == "id") id = std::to_string(static_cast<int>(n->value.real));
            }
            (*static_cast<std::map<std::string, std::string>*>(user))[url] = id;
        },
        &ids);
    const int headers = DS_CreateMap();
    using Builtin = void (*)(RValue*, CInstance*, CInstance*, int, RValue*);
    const std::pair<const char*, Builtin> builtins[] = {
        {"http_get", F_HttpGet}, {"http_post_string", F_HttpPostString}, {"http_request", F_HttpRequest}};
    for (const auto& [name, builtin] : builtins) {
        const std::string url = std::string("http://mine.test/") + name;
        // Four arguments are prepared for each built-in, but the count passed below tells
        // http_request of all four and the other two of the first two.
        std::vector<RValue> args(4);
        for (RValue& a : args)
            RValue_MakeUndefined(&a);
        RValue_MakeString(&args[0], url.c_str());
        RValue_MakeString(&args[1], std::string(name) == "http_request" ? "GET" : "body");
        RValue_AssignReal(&args[2], headers);
        RValue_MakeString(&args[3], "");
        RValue result;
        RValue_MakeUndefined(&result);
        builtin(&result, nullptr, nullptr, std::string(name) == "http_request" ? 4 : 2, args.data());
        // The arguments are freed before the pump, so the url found in the event must not depend
        // on the script's string.
        for (RValue& a : args)
            a.Free();
        // The other request uses the same url in each round, so an entry left from the last one
        // could hide a missing event.
        ids.clear();
        // One event for the built-in's own request and one for the request queued by the other
        // thread.
        EXPECT_EQ(Async_DispatchPending(), 2) << name;
        ASSERT_EQ(ids.count(url), 1u) << name;
        EXPECT_EQ(ids[url], std::to_string(static_cast<int>(result.real))) << name;
        EXPECT_NE(ids["http://other.test/"], ids[url]) << name;
    }
}

} // namespace
