/*
 * Checks the life of a shared string record: creation, added holders, and the single free when the
 * last holder lets go. The fixture installs a free hook that counts frees of one watched record,
 * so a test creates a record, passes it to Watch, releases it in some way and reads the counters.
 * One test does this with releases from two threads, which is why the counters are atomic. The
 * remaining tests cover the plain C string helpers for copying and bounded length.
 */
#include "core/value/RefCountedString.h"

#include "core/base/CString.h"
#include "core/memory/MemoryManager.h"
#include "core/value/RValue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Counts how often one watched record is freed.
std::atomic<const RefCountedString*> g_watched{nullptr};
std::atomic<int> g_watchedFrees{0};
std::atomic<bool> g_watchedHadText{false};

// Frees of other records are ignored. The hook reads the record's text, so it has to run while the
// record is still readable.
void CountWatchedFree(const RefCountedString* record) {
    if (record != g_watched.load()) return;
    g_watchedFrees.fetch_add(1);
    g_watchedHadText.store(record->RawText() != nullptr);
}

class StringRecord : public ::testing::Test {
protected:
    // The watch and the counters are cleared before the hook goes in, so nothing is carried over
    // from an earlier test.
    void SetUp() override {
        g_watched = nullptr;
        g_watchedFrees = 0;
        g_watchedHadText = false;
        RefCountedString_SetFreeHook(CountWatchedFree);
    }
    void TearDown() override { RefCountedString_SetFreeHook(nullptr); }

    // Frees count only from this call on, so a record must be watched before its first release.
    static RefCountedString* Watch(RefCountedString* record) {
        g_watched = record;
        return record;
    }
};

TEST_F(StringRecord, InitFromCStringCopiesTextAndCountsBytes) {
    // The escape \xaf ends at v because v is no hex digit; a letter from a to f there would be
    // taken into the escape.
    const char text[] = "na\xc3\xafve"; // 5 characters, 6 UTF-8 bytes
    RefCountedString* record = Watch(RefCountedString_Create(text));
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->RawText(), text);
    EXPECT_STREQ(record->Text(), text);
    EXPECT_EQ(record->Length(), 6);
    EXPECT_EQ(record->RefCount(), 1);
    EXPECT_TRUE(MemoryManager::IsAllocated(record->RawText()));
    record->Release();
    EXPECT_EQ(g_watchedFrees, 1);
}

TEST_F(StringRecord, SharedRecordOutlivesOneHolderAndIsFreedOnce) {
    RValue a;
    a.flags = 0;
    RValue_MakeString(&a, "shared text");
    Watch(a.str);
    RValue b;
    // Setting the kind is enough here, as copying a string writes the payload and flags itself.
    b.kind = static_cast<uint32_t>(RValueKind::Undefined);
    b.CopyFrom(&a);
    a.Free();
    EXPECT_EQ(g_watchedFrees, 0);
    EXPECT_STREQ(b.str->Text(), "shared text");
    b.Free();
    EXPECT_EQ(g_watchedFrees, 1);
    EXPECT_TRUE(g_watchedHadText);
}

TEST_F(StringRecord, FreeingARecordKeptOutsideValuesFreesItOnce) {
    RefCountedString* pending = Watch(RefCountedString_Create("pending error"));
    ASSERT_EQ(pending->RefCount(), 1);
    // With a single holder the free takes the record and its text, and the result is null.
    EXPECT_EQ(RefCountedString_Free(pending), nullptr);
    EXPECT_EQ(g_watchedFrees, 1);
    EXPECT_TRUE(g_watchedHadText); // the text went with the same, single free
}

TEST_F(StringRecord, FreeingASharedRecordOnlyDropsOneHolder) {
    RefCountedString* record = Watch(RefCountedString_Create("still shared"));
    record->AddRef();
    // RefCountedString_Free drops one count and does not force the record out: 1, 2 after AddRef,
    // 1 here, and 0 at the Release below.
    RefCountedString_Free(record);
    EXPECT_EQ(g_watchedFrees, 0);
    EXPECT_STREQ(record->Text(), "still shared");
    record->Release();
    EXPECT_EQ(g_watchedFrees, 1);
}

TEST_F(StringRecord, NullCStringGivesEmptyRecord) {
    RefCountedString* record = Watch(RefCountedString_Create(nullptr));
    EXPECT_EQ(record->RawText(), nullptr);
    EXPECT_EQ(record->Length(), 0);
    EXPECT_STREQ(record->Text(), "");
    EXPECT_EQ(RefCountedString_Free(record), nullptr);
    EXPECT_EQ(g_watchedFrees, 1);
    // Null is accepted and gives null back.
    EXPECT_EQ(RefCountedString_Free(nullptr), nullptr);
}

TEST_F(StringRecord, ReleasesFromTwoThreadsFreeTheRecordOnce) {
    constexpr int kCopiesPerThread = 20000;
    RValue original;
    original.flags = 0;
    RValue_MakeString(&original, "crossing threads");
    Watch(original.str);
    // Copies are made on this thread, as increments only happen on the main thread.
    std::vector<RValue> copies(2 * kCopiesPerThread);
    for (RValue& copy : copies) {
        copy.kind = static_cast<uint32_t>(RValueKind::Undefined);
        copy.CopyFrom(&original);
    }
    original.Free();
    // The original is already released, so the copies hold all 40000 references and the last one
    // must go on a worker thread.
    ASSERT_EQ(copies[0].str->RefCount(), 2 * kCopiesPerThread);

    // One thread takes the even indexes and the other the odd ones, so they share no RValue, just
    // the record's count. A count that was not atomic could lose a decrement or reach zero twice.
    auto releaseHalf = [&copies](int half) {
        for (int i = half; i < 2 * kCopiesPerThread; i += 2)
            copies[i].Free();
    };
    std::thread first(releaseHalf, 0);
    std::thread second(releaseHalf, 1);
    first.join();
    second.join();
    EXPECT_EQ(g_watchedFrees, 1);
}

TEST(StringCopy, DupCopiesTextAndMeasuresIt) {
    // The starting 99 shows that the length is written, including the 0 for null text.
    size_t length = 99;
    char* copy = String_DupWithLength("abcd", &length);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "abcd");
    EXPECT_EQ(length, 4u);
    MemoryManager::Free(copy);

    length = 99;
    EXPECT_EQ(String_DupWithLength(nullptr, &length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(String_Dup(nullptr), nullptr);

    // Empty text gives an allocated copy, unlike null, and the caller has to free it.
    char* empty = String_Dup("");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    MemoryManager::Free(empty);
}

struct BoundedCase {
    const char* name;
    size_t n;
    size_t expected;
};

class StringLengthBounded : public ::testing::TestWithParam<BoundedCase> {};

// The answer is the smaller of the bound and the position of the first NUL: bound 3 gives 3, and
// bound 10 gives 5.
TEST_P(StringLengthBounded, StopsAtNulOrBound) {
    const char bytes[16] = "hello"; // five bytes then NULs
    EXPECT_EQ(String_LengthBounded(bytes, GetParam().n), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, StringLengthBounded,
                         ::testing::Values(BoundedCase{"BoundBeforeNul", 3, 3},
                                           BoundedCase{"BoundPastNul", 10, 5},
                                           BoundedCase{"BoundAtNul", 5, 5}, BoundedCase{"ZeroBound", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StringLengthBoundedNoNul, ReadsNoFurtherThanTheBound) {
    // Reading a fifth byte would run past the array, so the bound must be checked before the byte
    // is read.
    const char bytes[4] = {'a', 'b', 'c', 'd'}; // no terminator at all
    EXPECT_EQ(String_LengthBounded(bytes, sizeof bytes), 4u);
}

} // namespace
