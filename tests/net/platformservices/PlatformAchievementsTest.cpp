/*
 * Exercises the achievement queue with its cache file, the argument checks of the achievement and
 * cloud builtins, and the event maps built for cloud replies. Cache tests put bytes in the save
 * folder, call Achievement_ReadCache, then compare the queue with the file that the restore
 * rewrote. Post tests stand in for the platform: they set the post state by hand and step
 * PlatformServices_Process, which acts on that state. Queue, availability and post state are
 * reached through free functions and outlive a test, so the fixture resets them around each one.
 */
#include "net/platformservices/PlatformTestSupport.h"

#include "data/containers/DsCore.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsNative.h"
#include "data/services/AsyncRequests.h"

#include <cstring>

namespace {

using platformtest::Args;
using platformtest::CapturedLog;
using platformtest::PlatformWorld;
using platformtest::Result;

// Type 1 "a" 5, then type 2 "bc" with the bits of 1.5f: 10 + 11 bytes.
const uint8_t kCacheFixture[] = {1, 0, 0, 0, 'a', 0, 5, 0, 0, 0,
                                 2, 0, 0, 0, 'b', 'c', 0, 0x00, 0x00, 0xC0, 0x3F};

// The same two entries as kCacheFixture, in the same order; change both together, since one test
// compares the encoded form with those bytes. Values travel as raw 32-bit patterns, so a float
// score is given by its bits.
std::vector<AchievementCacheEntry> CacheTest_FixtureEntries() {
    return {{1, "a", 5}, {2, "bc", 0x3FC00000u}};
}

class PlatformAchievements : public PlatformWorld {
protected:
    // The base set-up runs first, then the state an earlier test may have left is cleared.
    // Starting unavailable keeps a step from posting anything until a test asks for it.
    void SetUp() override {
        PlatformWorld::SetUp();
        Achievement_ResetQueue();
        Achievement_SetAvailable(false);
        Achievement_PostState() = AchievementPostState::Idle;
    }
    void TearDown() override {
        Achievement_SetAvailable(false);
        Achievement_PostState() = AchievementPostState::Idle;
        PlatformWorld::TearDown();
    }
    std::string CachePath() const { return save + "/playerachievementcache.dat"; }
};

TEST_F(PlatformAchievements, CacheFileLayoutByteForByte) {
    const std::vector<uint8_t> image = AchievementCache_Encode(CacheTest_FixtureEntries());
    // The size must hold before memcmp, which reads 21 bytes from the image whatever its length.
    ASSERT_EQ(image.size(), 21u);
    EXPECT_EQ(std::memcmp(image.data(), kCacheFixture, sizeof kCacheFixture), 0);
    const std::vector<AchievementCacheEntry> back = AchievementCache_Decode(kCacheFixture, sizeof kCacheFixture);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].name, "bc");
    float f = 0;
    // Copies the bits rather than converting the number: a conversion of 0x3FC00000 would give
    // about 1.07 billion instead of 1.5.
    std::memcpy(&f, &back[1].value, sizeof f);
    EXPECT_EQ(f, 1.5f);
}

// A cut entry ends the reading; the whole entries before it stay.
TEST_F(PlatformAchievements, TruncatedCacheStopsAtTheCutEntry) {
    // The first entry ends at byte 10. Length 20 lacks the last value byte of the second, 16 has
    // its name without the terminator and 14 only its type. In the same way 9, 5 and 3 cut the
    // first entry in its value, before its terminator and in its type.
    struct Case {
        size_t length;
        size_t entries;
    } cases[] = {{21, 2}, {20, 1}, {16, 1}, {14, 1}, {10, 1}, {9, 0}, {5, 0}, {3, 0}, {0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(AchievementCache_Decode(kCacheFixture, c.length).size(), c.entries) << c.length;
    // Reading stops at the most entries asked for: the restore asks for no
    // more than its queue keeps.
    for (size_t most : {0u, 1u, 2u, 3u})
        EXPECT_EQ(AchievementCache_Decode(kCacheFixture, 21, most).size(), std::min<size_t>(most, 2)) << most;
}

TEST_F(PlatformAchievements, RestoreKeepsTheOrderAndWritesOnce) {
    WriteFile(CachePath(), std::string(reinterpret_cast<const char*>(kCacheFixture), sizeof kCacheFixture));
    // Writes are compared as a difference, so the test does not depend on where the counter
    // starts. Restoring two entries must add one write, not one for each entry.
    const int writesBefore = Achievement_CacheWrites();
    Achievement_ReadCache();
    ASSERT_EQ(Achievement_Queue().size(), 2u);
    EXPECT_EQ(Achievement_Queue()[0].name, "a");
    EXPECT_EQ(Achievement_Queue()[0].value, 5u);
    EXPECT_EQ(Achievement_Queue()[1].name, "bc");
    EXPECT_EQ(Achievement_CacheWrites(), writesBefore + 1);
    EXPECT_EQ(ReadFile(CachePath()), std::string(reinterpret_cast<const char*>(kCacheFixture), 21));
    // A queue that already holds entries is not restored over.
    Achievement_ReadCache();
    // The file still holds both entries here, so a second restore that appended would give 4.
    EXPECT_EQ(Achievement_Queue().size(), 2u);
    // Shutdown writes it again, whole; no temporary file is left beside it.
    PlatformServices_Shutdown();
    EXPECT_EQ(ReadFile(CachePath()).size(), 21u);
    int files = 0;
    // Counts everything in the save folder, so a leftover temporary file would make it 2. The test
    // must put nothing else there.
    for (const auto& entry : std::filesystem::directory_iterator(save)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(PlatformAchievements, TruncatedFileRestoresItsWholeEntries) {
    // 18 bytes are the 10 of the first entry plus 8 of the second: type, name with terminator and
    // one value byte. The rewritten file shrinks to the 10 bytes that could be read.
    WriteFile(CachePath(), std::string(reinterpret_cast<const char*>(kCacheFixture), 18));
    Achievement_ReadCache();
    ASSERT_EQ(Achievement_Queue().size(), 1u);
    EXPECT_EQ(ReadFile(CachePath()).size(), 10u);
}

// The restore appends while the queue holds at most 2048 entries: the
// entries past the limit are dropped, and the file is rewritten with the rest.
TEST_F(PlatformAchievements, QueueStopsGrowingPastItsLimit) {
    // Four more than the limit, 2052 entries of 10 bytes. An append is still allowed at exactly
    // 2048, so 2049 stay and the file becomes 20490 bytes. The last entry has its own name to show
    // that the tail is what gets dropped.
    std::vector<AchievementCacheEntry> many(kAchievementQueueLimit + 4, AchievementCacheEntry{1, "n", 7});
    many.back().name = "late";
    const std::vector<uint8_t> image = AchievementCache_Encode(many);
    WriteFile(CachePath(), std::string(image.begin(), image.end()));
    const int writes = Achievement_CacheWrites();
    Achievement_ReadCache();
    EXPECT_EQ(int(Achievement_Queue().size()), kAchievementQueueLimit + 1);
    EXPECT_EQ(Achievement_Queue().back().name, "n");
    EXPECT_EQ(Achievement_CacheWrites(), writes + 1);
    EXPECT_EQ(ReadFile(CachePath()).size(), size_t(kAchievementQueueLimit + 1) * 10);
}

// One step handles one state, so the checks follow the order of the steps. Type 9 is there to be
// rejected; its place behind "second" decides when that happens.
TEST_F(PlatformAchievements, PostStatesAdvanceTheQueue) {
    const std::vector<uint8_t> image =
        AchievementCache_Encode({{1, "first", 1}, {2, "second", 0x3F800000u}, {9, "odd", 0}});
    WriteFile(CachePath(), std::string(image.begin(), image.end()));
    Achievement_ReadCache();
    ASSERT_EQ(Achievement_Queue().size(), 3u);
    // Unavailable: nothing moves.
    PlatformServices_Process();
    EXPECT_EQ(Achievement_PostState(), AchievementPostState::Idle);
    Achievement_SetAvailable(true);
    PlatformServices_Process();
    EXPECT_EQ(Achievement_PostState(), AchievementPostState::Posting);
    // Sets the outcome of the post by hand. A failure keeps the entry but moves it behind the
    // others, giving second, odd, first, so it does not block them.
    Achievement_PostState() = AchievementPostState::Failed;
    PlatformServices_Process();
    EXPECT_EQ(Achievement_PostState(), AchievementPostState::Waiting);
    EXPECT_EQ(Achievement_WaitSteps(), kAchievementRetrySteps);
    ASSERT_EQ(Achievement_Queue().back().name, "first"); // moved to the tail
    // Ends the retry wait at once. The next step only returns to Idle, and it takes another one to
    // start a post.
    Achievement_WaitSteps() = 0;
    PlatformServices_Process();
    EXPECT_EQ(Achievement_PostState(), AchievementPostState::Idle);
    PlatformServices_Process(); // posts "second"
    // Success removes the posted entry from the front, which leaves odd, first.
    Achievement_PostState() = AchievementPostState::Posted;
    PlatformServices_Process();
    ASSERT_EQ(Achievement_Queue().size(), 2u);
    EXPECT_EQ(Achievement_Queue().front().name, "odd");
    PlatformServices_Process(); // an unknown type is dropped
    // Dropping an entry also leads to Waiting, as a failure does, but the entry is not put back at
    // the tail.
    EXPECT_EQ(Achievement_PostState(), AchievementPostState::Waiting);
    ASSERT_EQ(Achievement_Queue().size(), 1u);
    EXPECT_EQ(Achievement_Queue().front().name, "first");
}

// With achievements unavailable a well-formed post answers 0 without an error. Bad calls must
// raise one even then, and the text "100" is not accepted as a number. Messages are matched by a
// part of their text.
TEST_F(PlatformAchievements, PostingBuiltinsCheckTheirArguments) {
    EXPECT_EQ(Real("achievement_available"), 0);
    Args good;
    good.Str("ach_one").Num(100);
    EXPECT_EQ(Real("achievement_post", good), 0);
    struct Case {
        const char* name;
        std::function<void(Args&)> fill;
        const char* error;
    } cases[] = {
        {"achievement_post", [](Args& a) { a.Str("x").Str("100"); }, "Illegal argument type"},
        {"achievement_post_score", [](Args& a) { a.Num(1).Num(1); }, "Illegal argument type"},
        {"achievement_increment", [](Args& a) { a.Str("x"); }, "Illegal argument count"},
        {"cloud_string_save", [](Args& a) { a.Num(1).Num(2); }, "Illegal argument type"},
        {"cloud_file_save", [](Args& a) { a.Str("x"); }, "Illegal argument count"},
    };
    for (const Case& c : cases) {
        Args args;
        c.fill(args);
        EXPECT_NE(ErrorOf(c.name, args).find(c.error), std::string::npos) << c.name;
    }
}

// The id stays the same from call to call because none of these calls uses it up. For
// cloud_string_save one text argument in either place is enough; two numbers are refused in the
// argument test above.
TEST_F(PlatformAchievements, CloudCallsAnswerTheNextRequestId) {
    const double id = Real("cloud_synchronise");
    EXPECT_EQ(Real("cloud_synchronise"), id);
    Args either;
    either.Num(3).Str("desc");
    EXPECT_EQ(Real("cloud_string_save", either), id);
    Args other;
    other.Str("text").Num(3);
    EXPECT_EQ(Real("cloud_string_save", other), id);
    WriteFile(save + "/slot.sav", "data");
    Args file;
    file.Str("slot.sav").Str("my save");
    EXPECT_EQ(Real("cloud_file_save", file), id);
    CapturedLog().clear();
    Args missing;
    missing.Str("missing.sav").Str("my save");
    EXPECT_EQ(Real("cloud_file_save", missing), 0);
    EXPECT_NE(CapturedLog().find("ERROR!!! :: Failed to open file: missing.sav\n"), std::string::npos);
}

} // namespace

namespace {

// Expected map entries for one status, spelled as CloudTest_Value returns them, so a number 0 and
// the text "0" compare alike.
struct CloudCase {
    int status;
    const char* error;
    const char* result;
    const char* description;
};

// Returns a map entry as text, with numbers cut to whole ones. The lock is held until the value
// has been read, since the node belongs to the map. A missing map or key gives a marker text, so
// the comparison fails readably.
std::string CloudTest_Value(int map, const char* key) {
    DsLockScope lock;
    CDS_Map* m = DS_FindMap(map);
    if (!m) return "<no map>";
    RValue k;
    RValue_MakeString(&k, key);
    DsMapNode* node = m->Find(&k);
    k.Free();
    if (!node) return "<missing>";
    if (node->value.Kind() == RValueKind::String) return node->value.str->Text();
    return std::to_string(int(node->value.real));
}

TEST_F(PlatformAchievements, CloudEventMapsByStatus) {
    const CloudCase cases[] = {
        {-1, "quota exceeded", "0", "0"},
        {0, "0", "quota exceeded", "my save"},
        {3, "0", "0", "my save"},
    };
    for (const CloudCase& c : cases) {
        SCOPED_TRACE(c.status);
        auto* record = new HTTP_REQ_CONTEXT(nullptr, 21, nullptr, nullptr, nullptr, false);
        // The block holds two texts with no separator: bytesRead = 7 ends "my save", and the other
        // 14 bytes are the message. Status -1 files the message as the error and leaves the
        // description "0", status 0 files it as the result, and 3 files it nowhere.
        std::memcpy(record->data, "my savequota exceeded", 21);
        record->bytesRead = 7;
        record->httpStatus = c.status;
        int map = -1;
        EXPECT_EQ(CloudFuncAsync(record, nullptr, &map), 67);
        EXPECT_EQ(CloudTest_Value(map, "id"), std::to_string(record->requestId));
        EXPECT_EQ(CloudTest_Value(map, "errorString"), c.error);
        EXPECT_EQ(CloudTest_Value(map, "resultString"), c.result);
        EXPECT_EQ(CloudTest_Value(map, "status"), std::to_string(c.status));
        EXPECT_EQ(CloudTest_Value(map, "description"), c.description);
        DS_MapDestroy(map);
        AsyncRequests_Remove(record);
    }
    // A read count past the block is held to it.
    auto* record = new HTTP_REQ_CONTEXT(nullptr, 4, nullptr, nullptr, nullptr, false);
    std::memcpy(record->data, "abcd", 4);
    // Held to the 4 bytes of the block, the description takes all of it and the result is empty
    // text, not a missing key.
    record->bytesRead = 4000;
    record->httpStatus = 0;
    int map = -1;
    CloudFuncAsync(record, nullptr, &map);
    EXPECT_EQ(CloudTest_Value(map, "description"), "abcd");
    EXPECT_EQ(CloudTest_Value(map, "resultString"), "");
    DS_MapDestroy(map);
    AsyncRequests_Remove(record);
}

} // namespace
