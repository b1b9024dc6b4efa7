#include "core/memory/MemoryManager.h"
#include "support/ReusePolicy.h"

#include "core/base/Console.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <gmock/gmock.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

size_t BucketIndexOfSize(size_t blockSize) {
    for (int i = 0; i < MemoryManager::kBucketCount; ++i)
        if (MemoryManager::Bucket(i).BlockSize() == blockSize) return static_cast<size_t>(i);
    return SIZE_MAX;
}

struct SizeCase {
    size_t request;
    size_t capacity; // block capacity the request must receive
    bool fromBucket;
};

class MemoryManagerSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(MemoryManagerSizes, RequestIsServedByTheRightKindOfBlock) {
    const SizeCase c = GetParam();
    uint64_t heapBlocks = MemoryManager::HeapBlockCount();
    uint64_t heapBytes = MemoryManager::TotalBytes();
    void* p = MemoryManager::Alloc(c.request, __FILE__, __LINE__, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MemoryManager::BlockCapacity(p), c.capacity);
    EXPECT_TRUE(MemoryManager::IsAllocated(p));
    if (c.fromBucket) {
        EXPECT_EQ(MemoryManager::FindBucket(p),
                  &MemoryManager::Bucket(static_cast<int>(BucketIndexOfSize(c.capacity))));
        EXPECT_EQ(MemoryManager::HeapBlockCount(), heapBlocks);
    } else {
        EXPECT_EQ(MemoryManager::FindBucket(p), nullptr);
        EXPECT_EQ(MemoryManager::HeapBlockCount(), heapBlocks + 1);
        EXPECT_EQ(MemoryManager::TotalBytes(), heapBytes + c.request);
        uint32_t head, tail;
        std::memcpy(&head, static_cast<char*>(p) - 24, 4);
        std::memcpy(&tail, static_cast<char*>(p) - 20, 4);
        EXPECT_EQ(head, 0xDEADC0DEu);
        EXPECT_EQ(tail, 0xBAADB00Bu);
    }
    std::vector<unsigned char> zeros(c.request, 0);
    EXPECT_EQ(std::memcmp(p, zeros.data(), c.request), 0);
    MemoryManager::Free(p);
    EXPECT_EQ(MemoryManager::HeapBlockCount(), heapBlocks);
    EXPECT_EQ(MemoryManager::TotalBytes(), heapBytes);
}

// Pins a departure: a ninth bucket of 160-byte blocks serves 129 to 160 bytes
// (eight buckets would give them 256).
INSTANTIATE_TEST_SUITE_P(BucketBoundaries, MemoryManagerSizes,
                         ::testing::Values(SizeCase{1, 8, true}, SizeCase{8, 8, true}, SizeCase{9, 16, true},
                                           SizeCase{16, 16, true}, SizeCase{17, 32, true},
                                           SizeCase{33, 64, true}, SizeCase{64, 64, true},
                                           SizeCase{65, 128, true}, SizeCase{129, 160, true},
                                           SizeCase{160, 160, true}, SizeCase{161, 256, true},
                                           SizeCase{256, 256, true}, SizeCase{257, 512, true},
                                           SizeCase{512, 512, true}, SizeCase{513, 513, false},
                                           SizeCase{16383, 16383, false}, SizeCase{16384, 16384, true},
                                           SizeCase{16385, 16385, false}, SizeCase{262111, 262111, false},
                                           SizeCase{262112, 262112, false},
                                           SizeCase{(3u << 20) + 5, (3u << 20) + 5, false}));

TEST(MemoryManager, OnlyBlockStartsCountAsBlocksInEverySizeClass) {
    // Addresses inside a block, at offsets a power-of-two test alone would
    // take for a block start in a 160-byte class, are refused everywhere.
    for (const size_t request : {24, 100, 150, 160, 200, 400}) {
        SCOPED_TRACE(request);
        std::vector<char*> blocks;
        for (int i = 0; i < 300; ++i) // several blocks, so some lie at odd multiples
            blocks.push_back(static_cast<char*>(MemoryManager::Alloc(request, __FILE__, __LINE__, true)));
        const size_t capacity = MemoryManager::BlockCapacity(blocks[0]);
        ASSERT_GE(capacity, request);
        for (char* p : blocks) {
            ASSERT_EQ(MemoryManager::BlockCapacity(p), capacity);
            for (size_t offset = 8; offset < capacity; offset *= 2)
                ASSERT_EQ(MemoryManager::BlockCapacity(p + offset), 0u) << offset;
        }
        // Blocks of one class never overlap.
        std::vector<char*> sorted = blocks;
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 1; i < sorted.size(); ++i)
            ASSERT_GE(size_t(sorted[i] - sorted[i - 1]), capacity);
        for (char* p : blocks)
            MemoryManager::Free(p);
    }
}

TEST(MemoryManager, BlockTestMatchesDivisionForEverySize) {
    const size_t sizes[] = {8, 16, 160, 256, 16384, 24, 96, 3};
    for (size_t size : sizes) {
        const mm_detail::BlockTest test = mm_detail::BlockTest::For(size);
        for (uintptr_t a = 0x7f0000000000u; a < 0x7f0000000000u + 40 * size; a += 1)
            ASSERT_EQ(test.IsBlock(a), a % size == 0) << size << " " << a;
    }
}

TEST(MemoryManager, ZeroBytesGiveNullAndNoHandler) {
    static int calls = 0;
    MemoryManager::FailureHandler old = MemoryManager::GetFailureHandler();
    MemoryManager::SetFailureHandler([](const char*, int) { ++calls; });
    EXPECT_EQ(MemoryManager::Alloc(0, __FILE__, __LINE__, true), nullptr);
    EXPECT_EQ(calls, 0);
    MemoryManager::SetFailureHandler(old);
}

TEST(MemoryManager, OversizedRequestCallsTheHandlerWithItsText) {
    static std::string text;
    static int code = 0;
    MemoryManager::FailureHandler old = MemoryManager::GetFailureHandler();
    MemoryManager::SetFailureHandler([](const char* t, int c) {
        text = t;
        code = c;
    });
    EXPECT_EQ(MemoryManager::Alloc(0xFFFFFFFFull, __FILE__, __LINE__, false), nullptr);
    EXPECT_EQ(text, "Memory allocation failed: Attempting to allocate 4294967295 bytes\n");
    EXPECT_EQ(code, 1);
    MemoryManager::SetFailureHandler(old);
}

TEST(MemoryManager, ReAllocKeepsTheBlockWhileItFits) {
    char* p = static_cast<char*>(MemoryManager::Alloc(9, __FILE__, __LINE__, true));
    std::memset(p, 'a', 16);
    EXPECT_EQ(MemoryManager::ReAlloc(p, 16, __FILE__, __LINE__), p);
    EXPECT_EQ(MemoryManager::ReAlloc(p, 4, __FILE__, __LINE__), p);
    EXPECT_EQ(MemoryManager::ReAlloc(p, 0, __FILE__, __LINE__), p);

    char* q = static_cast<char*>(MemoryManager::ReAlloc(p, 17, __FILE__, __LINE__));
    ASSERT_NE(q, p);
    EXPECT_EQ(MemoryManager::BlockCapacity(q), 32u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(q[i], 'a') << i;
    EXPECT_EQ(q[16], 0);
    MemoryManager::Free(q);
}

TEST(MemoryManager, ReAllocClearsEveryByteBeyondTheOldContentsOfAReusedBlock) {
    struct Case {
        size_t from, to;
    };
    // Within the buckets, from a bucket to the heap, on the heap, from the
    // heap to a mapped block, and mapped blocks grown within their pages and
    // past them.
    const Case cases[] = {{16, 24},         {100, 300},          {300, 4000},
                          {600, 5000},      {100000, 300000},    {300000, 300100},
                          {300000, 2000000}, {2000000, 2000100}};
    for (const Case& c : cases) {
        // A dirty block of the new size is freed first, so the grown block is
        // likely to be that memory again.
        auto* dirty = static_cast<unsigned char*>(MemoryManager::Alloc(c.to, __FILE__, __LINE__, false));
        std::memset(dirty, 0xAB, c.to);
        MemoryManager::Free(dirty);

        auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(c.from, __FILE__, __LINE__, false));
        const size_t old = MemoryManager::BlockCapacity(p);
        for (size_t i = 0; i < old; ++i)
            p[i] = static_cast<unsigned char>(i * 7 + 1);
        auto* q = static_cast<unsigned char*>(MemoryManager::ReAlloc(p, c.to, __FILE__, __LINE__));
        ASSERT_NE(q, nullptr);
        for (size_t i = 0; i < old; ++i)
            ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7 + 1)) << c.from << " -> " << c.to << " at " << i;
        for (size_t i = old; i < c.to; ++i)
            ASSERT_EQ(q[i], 0) << c.from << " -> " << c.to << " at " << i;
        MemoryManager::Free(q);
    }
}

TEST(MemoryManager, GrowingALargeBlockKeepsItsCountsAndTags) {
    struct Case {
        size_t from, to;
    };
    const Case cases[] = {{300000, 300001}, {300000, 1 << 20}, {1 << 20, 9 << 20}, {200000, 600000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        const uint64_t bytes = MemoryManager::TotalBytes();
        const uint64_t blocks = MemoryManager::HeapBlockCount();
        auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(c.from, __FILE__, __LINE__, true));
        ASSERT_NE(p, nullptr);
        p[0] = 1;
        p[c.from - 1] = 2;
        auto* q = static_cast<unsigned char*>(MemoryManager::ReAllocUncleared(p, c.to, __FILE__, __LINE__));
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q[0], 1);
        EXPECT_EQ(q[c.from - 1], 2);
        q[c.to - 1] = 3; // the whole new size is writable
        EXPECT_EQ(MemoryManager::BlockCapacity(q), c.to);
        EXPECT_TRUE(MemoryManager::IsAllocated(q));
        if (q != p) {
            EXPECT_FALSE(MemoryManager::IsAllocated(p));
        }
        EXPECT_EQ(MemoryManager::TotalBytes(), bytes + c.to);
        EXPECT_EQ(MemoryManager::HeapBlockCount(), blocks + 1);
        uint32_t head, tail;
        std::memcpy(&head, q - 24, 4);
        std::memcpy(&tail, q - 20, 4);
        EXPECT_EQ(head, 0xDEADC0DEu);
        EXPECT_EQ(tail, 0xBAADB00Bu);
        MemoryManager::Free(q);
        EXPECT_EQ(MemoryManager::TotalBytes(), bytes);
        EXPECT_EQ(MemoryManager::HeapBlockCount(), blocks);
    }
}

TEST(MemoryManager, AFreedLargeBlockServesTheNextRequestCleared) {
    // Pins a departure: freed large blocks are kept for reuse, not handed
    // back at once; what one held must not show through a cleared
    // allocation, however the sizes compare.
    for (const size_t size : {size_t(4) << 20, size_t(300000), size_t(5) << 20}) {
        SCOPED_TRACE(size);
        auto* dirty = static_cast<unsigned char*>(MemoryManager::Alloc(size, __FILE__, __LINE__, false));
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xCD, size);
        MemoryManager::Free(dirty);
        for (const size_t request : {size, size / 2}) {
            auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(request, __FILE__, __LINE__, true));
            ASSERT_NE(p, nullptr);
            std::vector<unsigned char> zeros(request, 0);
            EXPECT_EQ(std::memcmp(p, zeros.data(), request), 0) << request;
            std::memset(p, 0xEF, request);
            MemoryManager::Free(p);
        }
    }
}

#if defined(__SANITIZE_ADDRESS__)
TEST(MemoryManager, TheAddressCheckerStillSeesPastALargeBlockAndIntoAFreedOne) {
    // Large blocks live in mappings of our own, which the checker does not
    // watch by itself: overflows and uses after a free must still be caught.
    const size_t size = 300001;
    auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(size, __FILE__, __LINE__, true));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(__asan_region_is_poisoned(p, size), nullptr);
    EXPECT_TRUE(__asan_address_is_poisoned(p + size));
    // Grown in place and moved: the new size opens, the rest stays shut.
    for (const size_t to : {size + 1000, size_t(3) << 20}) {
        p = static_cast<unsigned char*>(MemoryManager::ReAllocUncleared(p, to, __FILE__, __LINE__));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(__asan_region_is_poisoned(p, to), nullptr) << to;
        EXPECT_TRUE(__asan_address_is_poisoned(p + to)) << to;
    }
    MemoryManager::Free(p);
    EXPECT_TRUE(__asan_address_is_poisoned(p)); // kept for reuse, not for the old owner
    auto* again = static_cast<unsigned char*>(MemoryManager::Alloc(size, __FILE__, __LINE__, true));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(__asan_region_is_poisoned(again, size), nullptr);
    MemoryManager::Free(again);
}

// A C library block whose only pointer lies in a block of ours, each of its
// own size (the report names sizes): held by pool blocks of the first pool
// cut, of a later step of it and of later pools, and by a large block, it is
// no leak; held only by a freed large block (kept for reuse) or by nothing,
// it is one.
void* g_memoryManagerTestDropped = nullptr;

// The C library block is made in a frame of its own, and that frame's bytes
// are cleared after it: the checker scans the stack, where a copy of the
// pointer would keep the block reachable.
[[gnu::noinline]] void MemoryManagerTest_Hold(void** where, size_t size) {
    *where = std::malloc(size);
}
[[gnu::noinline]] void MemoryManagerTest_ClearStack() {
    volatile char bytes[16384];
    for (volatile char& b : bytes)
        b = 0;
}

void MemoryManagerTest_LeakScene() {
    constexpr size_t kBlocks = 40000; // of 16 bytes: more than two pools, each cut in steps
    std::vector<void**> blocks;
    blocks.reserve(kBlocks);
    for (size_t i = 0; i < kBlocks; ++i)
        blocks.push_back(static_cast<void**>(MemoryManager::Alloc(16, __FILE__, __LINE__, true)));
    const size_t held[] = {0, 5000, 20000, kBlocks - 1};
    for (size_t k = 0; k < 4; ++k)
        MemoryManagerTest_Hold(blocks[held[k]], 1101 + k);
    auto** large = static_cast<void**>(MemoryManager::Alloc(size_t(1) << 20, __FILE__, __LINE__, true));
    MemoryManagerTest_Hold(large, 1201);
    auto** freed = static_cast<void**>(MemoryManager::Alloc(size_t(1) << 20, __FILE__, __LINE__, true));
    MemoryManagerTest_Hold(freed, 1301);
    MemoryManager::Free(freed);
    MemoryManagerTest_Hold(&g_memoryManagerTestDropped, 1401);
    g_memoryManagerTestDropped = nullptr;
    MemoryManagerTest_ClearStack();
    __lsan_do_recoverable_leak_check();
    std::_Exit(0);
}

TEST(MemoryManagerDeathTest, TheLeakCheckerSeesWhatOurBlocksHoldAndNothingFreed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using ::testing::HasSubstr;
    using ::testing::Not;
    EXPECT_EXIT(MemoryManagerTest_LeakScene(), ::testing::ExitedWithCode(0),
                ::testing::AllOf(HasSubstr("leak of 1301 byte"), HasSubstr("leak of 1401 byte"),
                                 Not(HasSubstr("leak of 1101 byte")), Not(HasSubstr("leak of 1102 byte")),
                                 Not(HasSubstr("leak of 1103 byte")), Not(HasSubstr("leak of 1104 byte")),
                                 Not(HasSubstr("leak of 1201 byte"))));
}
#endif

// Pins a departure: freed mid-size blocks are kept for the next request of
// their size class, not returned to the system heap.
struct KeptCase {
    const char* name;
    size_t freed;
    size_t asked;
    bool reused; // the freed block serves the request
};

class MemoryManagerKeptBlocks : public ::testing::TestWithParam<KeptCase> {};

TEST_P(MemoryManagerKeptBlocks, AFreedMidSizeBlockServesTheNextRequestOfItsClassCleared) {
    ReusePolicyScope reuse;
    const KeptCase c = GetParam();
    // Earlier tests of the process may have filled the cache to its bound,
    // where a freed block is no longer kept.
    MemoryManager::ReleaseKeptBlocks();
    ASSERT_EQ(MemoryManager::KeptBlockBytes(), 0u);
    const uint64_t blocks = MemoryManager::HeapBlockCount();
    const uint64_t bytes = MemoryManager::TotalBytes();
    auto* dirty = static_cast<unsigned char*>(MemoryManager::Alloc(c.freed, __FILE__, __LINE__, false));
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xCD, c.freed);
    MemoryManager::Free(dirty);
    EXPECT_FALSE(MemoryManager::IsAllocated(dirty));
    EXPECT_EQ(MemoryManager::HeapBlockCount(), blocks);
    EXPECT_EQ(MemoryManager::TotalBytes(), bytes);
    auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(c.asked, __FILE__, __LINE__, true));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p == dirty, c.reused);
    EXPECT_EQ(MemoryManager::BlockCapacity(p), c.asked);
    EXPECT_TRUE(MemoryManager::IsAllocated(p));
    std::vector<unsigned char> zeros(c.asked, 0);
    EXPECT_EQ(std::memcmp(p, zeros.data(), c.asked), 0);
    MemoryManager::Free(p);
    EXPECT_EQ(MemoryManager::HeapBlockCount(), blocks);
    EXPECT_EQ(MemoryManager::TotalBytes(), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, MemoryManagerKeptBlocks,
    ::testing::Values(KeptCase{"SameSize", 65548, 65548, true}, KeptCase{"SmallerInTheSameClass", 65548, 65540, true},
                      KeptCase{"SmallestKept", 16384 - 32 + 1, 16384 - 32 + 1, true},
                      KeptCase{"LargestKept", 262111, 262111, true},
                      KeptCase{"LargerClass", 65548, 65548 + 8192, false},
                      KeptCase{"SmallerClass", 65548, 40000, false}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

TEST(MemoryManager, KeptBlocksStayWithinTheirBoundInBytes) {
    ReusePolicyScope reuse;
    // Far more freed at once than may be kept: the rest goes back.
    const size_t size = 100000;
    std::vector<void*> blocks;
    for (uint64_t held = 0; held < 3 * MemoryManager::KeptBlockBytesMax(); held += size)
        blocks.push_back(MemoryManager::Alloc(size, __FILE__, __LINE__, false));
    for (void* p : blocks)
        MemoryManager::Free(p);
    EXPECT_GT(MemoryManager::KeptBlockBytes(), MemoryManager::KeptBlockBytesMax() / 2);
    EXPECT_LE(MemoryManager::KeptBlockBytes(), MemoryManager::KeptBlockBytesMax());
    // Taking them again empties the cache of that class; nothing is handed out twice.
    const uint64_t kept = MemoryManager::KeptBlockBytes();
    std::vector<void*> again;
    for (size_t i = 0; i < blocks.size(); ++i) {
        again.push_back(MemoryManager::Alloc(size, __FILE__, __LINE__, false));
        std::memset(again.back(), int(i), size);
    }
    EXPECT_LT(MemoryManager::KeptBlockBytes(), kept);
    std::vector<void*> sorted(again);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char*>(again[i])[size - 1], static_cast<unsigned char>(i));
    for (void* p : again)
        MemoryManager::Free(p);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(MemoryManager, TheAddressCheckerSeesPastAKeptSizeBlockAndIntoAFreedOne) {
    ReusePolicyScope reuse;
    // The block's class has room past the size asked: that room stays shut.
    // A cache filled to its bound by earlier tests would not keep it.
    MemoryManager::ReleaseKeptBlocks();
    const size_t size = 65548;
    auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(size, __FILE__, __LINE__, true));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(__asan_region_is_poisoned(p, size), nullptr);
    EXPECT_TRUE(__asan_address_is_poisoned(p + size + 8));
    MemoryManager::Free(p);
    EXPECT_TRUE(__asan_address_is_poisoned(p));
    EXPECT_TRUE(__asan_address_is_poisoned(p + size / 2));
    auto* again = static_cast<unsigned char*>(MemoryManager::Alloc(size, __FILE__, __LINE__, false));
    ASSERT_EQ(again, p);
    EXPECT_EQ(__asan_region_is_poisoned(again, size), nullptr);
    MemoryManager::Free(again);
}
#endif

#if defined(__SANITIZE_ADDRESS__)
// Checked builds hold freed pool blocks back, off limits, so that a use
// after a free is reported: the next requests of a block's size get other
// blocks, in every bucket.
TEST(MemoryQuarantine, AFreedPoolBlockIsOffLimitsAndNotHandedOutByTheNextRequests) {
    ASSERT_TRUE(MemoryQuarantine_On());
    for (const size_t size : {size_t(1), size_t(16), size_t(24), size_t(64), size_t(100), size_t(150),
                              size_t(256), size_t(512), size_t(16384)}) {
        SCOPED_TRACE(size);
        auto* block = static_cast<unsigned char*>(MemoryManager::Alloc(size, __FILE__, __LINE__, true));
        ASSERT_NE(block, nullptr);
        const size_t capacity = MemoryManager::BlockCapacity(block);
        ASSERT_NE(MemoryManager::FindBucket(block), nullptr);
        EXPECT_EQ(__asan_region_is_poisoned(block, capacity), nullptr);
        MemoryManager::Free(block);
        // The whole block, its first word too.
        for (size_t at = 0; at < capacity; at += 8)
            ASSERT_TRUE(__asan_address_is_poisoned(block + at)) << at;
        std::vector<void*> next;
        for (int i = 0; i < 200; ++i) {
            next.push_back(MemoryManager::Alloc(size, __FILE__, __LINE__, false));
            EXPECT_NE(next.back(), block) << i;
            EXPECT_EQ(__asan_region_is_poisoned(next.back(), capacity), nullptr) << i;
        }
        for (void* p : next)
            MemoryManager::Free(p);
    }
}

// RUNNER_QUARANTINE=0 turns it off from the start, to measure its cost.
TEST(MemoryQuarantineDeathTest, AProcessStartedWithItTurnedOffReusesFreedBlocks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the child starts anew and reads it
    for (const char* held : {"0", "1"}) {
        SCOPED_TRACE(held);
        setenv("RUNNER_QUARANTINE", held, 1);
        EXPECT_EXIT(
            {
                void* p = MemoryManager::Alloc(48, __FILE__, __LINE__, false);
                MemoryManager::Free(p);
                void* again = MemoryManager::Alloc(48, __FILE__, __LINE__, false);
                std::_Exit((MemoryQuarantine_On() ? 10 : 20) + (again == p ? 1 : 0));
            },
            testing::ExitedWithCode(std::strcmp(held, "0") == 0 ? 21 : 10), "");
        unsetenv("RUNNER_QUARANTINE");
    }
}

// What is held is bounded: a block comes back once a bucket has held more
// than the bound's worth freed after it, oldest first.
TEST(MemoryQuarantine, ABucketHoldsItsBoundOfFreedBlocksAndHandsBackTheOldestFirst) {
    ASSERT_TRUE(MemoryQuarantine_On());
    constexpr size_t kSize = 16384;
    const size_t held = kMemoryQuarantineBytes / kSize;
    const size_t past = 76; // freed before the last bound's worth
    std::vector<unsigned char*> blocks;
    for (size_t i = 0; i < held + past; ++i)
        blocks.push_back(static_cast<unsigned char*>(MemoryManager::Alloc(kSize, __FILE__, __LINE__, false)));
    for (unsigned char* p : blocks)
        MemoryManager::Free(p);
    for (unsigned char* p : blocks)
        ASSERT_TRUE(__asan_address_is_poisoned(p)) << "held or free, none is anyone's";
    // The newest released is the one freed just before the held ones.
    auto* again = static_cast<unsigned char*>(MemoryManager::Alloc(kSize, __FILE__, __LINE__, false));
    EXPECT_EQ(again, blocks[past - 1]);
    EXPECT_EQ(__asan_region_is_poisoned(again, kSize), nullptr);
    MemoryManager::Free(again);
}

// A pooled object read after its free, and a block freed twice, are
// reported where they happen.
TEST(MemoryQuarantineDeathTest, AUseOfAFreedPoolBlockIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile int*>(MemoryManager::Alloc(160, __FILE__, __LINE__, true));
            MemoryManager::Free(const_cast<int*>(p));
            std::printf("%d\n", p[3]);
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            void* p = MemoryManager::Alloc(48, __FILE__, __LINE__, true);
            MemoryManager::Free(p);
            MemoryManager::Free(p);
        },
        "use-after-poison");
}
#endif

TEST(MemoryManager, ReAllocIntoStoresTheResult) {
    char* p = nullptr;
    EXPECT_NE(MemoryManager::ReAllocInto(p, 600, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(MemoryManager::BlockCapacity(p), 600u);
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(p[i], 0); // a null pointer allocates cleared
    char* before = p;
    MemoryManager::ReAllocInto(p, 5000, __FILE__, __LINE__);
    EXPECT_NE(p, before);
    EXPECT_EQ(MemoryManager::BlockCapacity(p), 5000u);
    MemoryManager::Free(p);
}

TEST(MemoryManager, ForeignPointerIsFreedByTheSystemHeapWithoutCounting) {
    uint64_t bytes = MemoryManager::TotalBytes();
    uint64_t blocks = MemoryManager::HeapBlockCount();
    void* foreign = std::malloc(100);
    EXPECT_FALSE(MemoryManager::IsAllocated(foreign));
    EXPECT_EQ(MemoryManager::BlockCapacity(foreign), 0u);
    MemoryManager::Free(foreign); // a leak here is reported by LeakSanitizer
    EXPECT_EQ(MemoryManager::TotalBytes(), bytes);
    EXPECT_EQ(MemoryManager::HeapBlockCount(), blocks);
}

// Thousands of heap blocks (the set that tells them apart grows many times)
// freed in a shuffled order, each checked as the frees go: a block still
// live must stay known with its capacity, a freed one must not.
TEST(MemoryManager, HeapBlocksFreedInAnyOrderStayKnownExactlyUntilFreed) {
    const uint64_t blocks = MemoryManager::HeapBlockCount();
    std::mt19937 rng(29);
    std::vector<std::pair<void*, size_t>> live;
    for (int i = 0; i < 5000; ++i) {
        const size_t size = 600 + rng() % 3000;
        live.emplace_back(MemoryManager::Alloc(size, __FILE__, __LINE__, false), size);
        ASSERT_NE(live.back().first, nullptr);
    }
    EXPECT_EQ(MemoryManager::HeapBlockCount(), blocks + live.size());
    std::shuffle(live.begin(), live.end(), rng);
    std::vector<void*> freed;
    while (!live.empty()) {
        // Frees a few, then checks everything.
        for (int n = 0; n < 97 && !live.empty(); ++n) {
            MemoryManager::Free(live.back().first);
            freed.push_back(live.back().first);
            live.pop_back();
        }
        for (const auto& [p, size] : live) {
            ASSERT_TRUE(MemoryManager::IsAllocated(p));
            ASSERT_GE(MemoryManager::BlockCapacity(p), size);
        }
        for (void* p : freed)
            ASSERT_FALSE(MemoryManager::IsAllocated(p));
        ASSERT_EQ(MemoryManager::HeapBlockCount(), blocks + live.size());
    }
}

TEST(MemoryManagerDeathTest, ReAllocOfAForeignBlockStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            void* foreign = std::malloc(32);
            MemoryManager::ReAlloc(foreign, 64, __FILE__, __LINE__);
        },
        "Why are we reallocing a block that we didn't alloc\\?!");
}

TEST(MemoryManagerDeathTest, OutOfMemoryPrintsAndExitsWithoutAllocating) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::new_handler handler = std::get_new_handler();
            handler();
        },
        ::testing::ExitedWithCode(255), "");
}

using SlotBucket = CBucket<16, 1048576, false>;

TEST(MemoryManagerBucket, NewPoolHandsOutItsHighestBlockFirst) {
    // A bucket of its own that does not own its memory, as the value pool uses.
    static SlotBucket bucket;
    char* first = static_cast<char*>(bucket.AllocBlock());
    char* second = static_cast<char*>(bucket.AllocBlock());
    EXPECT_EQ(first - second, 16);
    EXPECT_EQ(bucket.usedCount, 2);
    EXPECT_EQ(bucket.freeCount, static_cast<int64_t>(SlotBucket::kBlocksPerPool) - 2);
    EXPECT_EQ(SlotBucket::kBlocksPerPool, 65535u);
    // The highest block ends inside the pool allocation.
    auto* pool = reinterpret_cast<char*>(bucket.Pools());
    EXPECT_LE(first + 16, pool + SlotBucket::kPoolAllocation);
    EXPECT_EQ(MemoryManager::FindBucket(first), &bucket);

    // A bucket without ownership refuses a block that is not its own.
    void* foreign = MemoryManager::Alloc(16, __FILE__, __LINE__, false);
    EXPECT_FALSE(bucket.FreeBlock(foreign));
    EXPECT_EQ(bucket.usedCount, 2);
    MemoryManager::Free(foreign);

    EXPECT_TRUE(bucket.FreeBlock(second));
    EXPECT_TRUE(bucket.FreeBlock(first));
    EXPECT_EQ(bucket.usedCount, 0);
    EXPECT_EQ(bucket.AllocBlock(), first); // last freed, first served
    EXPECT_TRUE(bucket.FreeBlock(first));
    EXPECT_TRUE(bucket.ValidateFreeList());
}

TEST(MemoryManagerBucket, FreshPoolHandsOutEachOfItsBlocksOnceBeforeTheNext) {
    static SlotBucket bucket;
    char* previous = static_cast<char*>(bucket.AllocBlock());
    auto* pool = reinterpret_cast<char*>(bucket.Pools());
    const char* poolEnd = pool + SlotBucket::kPoolAllocation;
    const char* blocksStart = pool + sizeof(CBucketPoolHeader);
    for (size_t n = 1; n < SlotBucket::kBlocksPerPool; ++n) {
        char* block = static_cast<char*>(bucket.AllocBlock());
        // Cut downwards, aligned, clear of the header and inside the pool.
        ASSERT_EQ(previous - block, 16) << n;
        ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << n;
        ASSERT_GE(block, blocksStart) << n;
        ASSERT_LE(block + 16, poolEnd) << n;
        previous = block;
    }
    EXPECT_EQ(bucket.freeCount, 0);
    EXPECT_EQ(reinterpret_cast<char*>(bucket.Pools()), pool);
    // A block handed back is served before any new pool is made.
    EXPECT_TRUE(bucket.FreeBlock(previous));
    EXPECT_EQ(bucket.AllocBlock(), previous);
    EXPECT_EQ(reinterpret_cast<char*>(bucket.Pools()), pool);
    // The next block comes from a second pool.
    void* next = bucket.AllocBlock();
    EXPECT_NE(reinterpret_cast<char*>(bucket.Pools()), pool);
    EXPECT_EQ(MemoryManager::FindBucket(next), &bucket);
    EXPECT_EQ(bucket.usedCount, static_cast<int64_t>(SlotBucket::kBlocksPerPool) + 1);
    EXPECT_EQ(bucket.freeCount, static_cast<int64_t>(SlotBucket::kBlocksPerPool) - 1);
}

TEST(MemoryManagerBucket, FreeListValidationFindsACorruptEntry) {
    static SlotBucket bucket;
    void** a = static_cast<void**>(bucket.AllocBlock());
    void** b = static_cast<void**>(bucket.AllocBlock());
    bucket.FreeBlock(b);
    bucket.FreeBlock(a);
    EXPECT_TRUE(bucket.ValidateFreeList());
    // A free entry is off limits to the address checker but for its link.
    void* saved = MemoryQuarantine_ReadLink(a);
    static char outside[16];
    MemoryQuarantine_WriteLink(a, outside); // the free entry now links outside every pool
    EXPECT_FALSE(bucket.ValidateFreeList());
    EXPECT_TRUE(MemoryManager::CorruptionDetected());
    MemoryQuarantine_WriteLink(a, saved);
}

TEST(MemoryManagerBucket, PagesStaySortedAcrossManyPools) {
    // 15 blocks of 16384 per pool: 100 blocks need several pools at scattered addresses.
    std::vector<void*> blocks;
    for (int i = 0; i < 100; ++i)
        blocks.push_back(MemoryManager::Alloc(16384, __FILE__, __LINE__, false));
    CBucketBase* bucket16k = &MemoryManager::Bucket(7);
    for (void* p : blocks) {
        EXPECT_EQ(MemoryManager::FindBucket(p), bucket16k);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16384, 0u);
    }
    // Addresses just outside a block's pool are not claimed by the wrong bucket.
    int a = 0;
    EXPECT_EQ(MemoryManager::FindBucket(&a), nullptr);
    for (void* p : blocks)
        MemoryManager::Free(p);
}

// The residency of each page of [p, p + bytes), read without touching them;
// none when the call fails.
std::optional<std::vector<unsigned char>> Residency(const void* p, size_t bytes) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
    std::vector<unsigned char> resident(end > first ? (end - first) / page : 0);
    if (!resident.empty() && mincore(reinterpret_cast<void*>(first), end - first, resident.data()) != 0)
        return std::nullopt;
    return resident;
}

// Whether every page of [p, p + bytes) is resident.
bool PagesResident(const void* p, size_t bytes) {
    const auto pages = Residency(p, bytes);
    return pages && std::all_of(pages->begin(), pages->end(), [](unsigned char r) { return (r & 1) != 0; });
}

// Whether no page of [p, p + bytes) is resident.
bool PagesOut(const void* p, size_t bytes) {
    const auto pages = Residency(p, bytes);
    return pages && std::none_of(pages->begin(), pages->end(), [](unsigned char r) { return (r & 1) != 0; });
}

// Whether the kernel faults pages in on request (older ones refuse the call).
bool KernelPopulates() {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* probe = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) return false;
    const bool ok = madvise(probe, page, 23 /* MADV_POPULATE_WRITE */) == 0;
    munmap(probe, page);
    return ok;
}

// Memory about to be written whole arrives with its pages in: a pool's a step
// (64 KiB) at a time ahead of the blocks cut from it, and a large block's own
// mapping up to a megabyte, before anything writes them. The rest of a pool,
// and a larger mapping, are left to fault in as they are used.
TEST(MemoryManager, NewPoolsAndSmallerMappingsArriveFaultedIn) {
    if (!KernelPopulates()) GTEST_SKIP() << "the kernel cannot fault pages in on request";
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    constexpr uintptr_t kStep = uintptr_t(64) << 10;
    static SlotBucket bucket;
    const auto top = reinterpret_cast<uintptr_t>(bucket.AllocBlock());
    const auto pool = reinterpret_cast<uintptr_t>(bucket.Pools());
    const uintptr_t stepStart = top & ~(kStep - 1);
    // The lower half of the megabyte pool past its header's page: far below the first step.
    const auto* lowerHalf = reinterpret_cast<const void*>(((pool + page - 1) & ~(page - 1)) + page);
    const size_t lowerBytes = SlotBucket::kPoolAllocation / 2 & ~(page - 1);
    EXPECT_TRUE(PagesResident(reinterpret_cast<void*>(stepStart), top + 16 - stepStart));
    EXPECT_TRUE(PagesOut(lowerHalf, lowerBytes));
    // Cutting past a step's start brings the next step in before the block is written.
    uintptr_t cut = top;
    while (cut >= stepStart)
        cut = reinterpret_cast<uintptr_t>(bucket.AllocBlock());
    EXPECT_TRUE(PagesResident(reinterpret_cast<void*>(stepStart - kStep), kStep));
    EXPECT_TRUE(PagesOut(lowerHalf, lowerBytes));

    for (size_t bytes : {size_t(256) << 10, size_t(600) << 10, (size_t(1) << 20) - 4096}) {
        SCOPED_TRACE(bytes);
        void* block = MemoryManager::Alloc(bytes, __FILE__, __LINE__, false);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(PagesResident(block, bytes));
        MemoryManager::Free(block);
    }
    void* large = MemoryManager::Alloc(size_t(80) << 20, __FILE__, __LINE__, false);
    ASSERT_NE(large, nullptr);
    EXPECT_FALSE(PagesResident(large, size_t(80) << 20));
    MemoryManager::Free(large);
}

// A block its caller writes whole at once (a read straight into it) arrives
// with its pages in: a mid-size class with no kept block, and a mapping past
// the megabyte others fault in as used, new or kept from an earlier block.
TEST(MemoryManager, ABlockToBeWrittenWholeArrivesFaultedIn) {
    if (!KernelPopulates()) GTEST_SKIP() << "the kernel cannot fault pages in on request";
    const struct {
        const char* name;
        size_t bytes;
    } cases[] = {
        {"smallest kept class", size_t(20) << 10},
        {"a 64 KiB packet with its header", (size_t(64) << 10) + 12},
        {"largest kept class", (size_t(240) << 10)},
        {"a mapping past a megabyte", size_t(8) << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryManager::ReleaseKeptBlocks();
        void* block = MemoryManager::AllocToWrite(c.bytes, __FILE__, __LINE__);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(PagesResident(block, c.bytes));
        EXPECT_TRUE(MemoryManager::IsAllocated(block));
        // Written whole and read back: the block is the caller's, as any.
        std::memset(block, 0x5A, c.bytes);
        EXPECT_EQ(static_cast<unsigned char*>(block)[c.bytes - 1], 0x5A);
        MemoryManager::Free(block);
    }
    // A kept mapping whose last user wrote only its first page.
    constexpr size_t kKept = size_t(12) << 20;
    auto* used = static_cast<unsigned char*>(MemoryManager::Alloc(kKept, __FILE__, __LINE__, false));
    ASSERT_NE(used, nullptr);
    used[0] = 1;
    MemoryManager::Free(used);
    void* again = MemoryManager::AllocToWrite(kKept, __FILE__, __LINE__);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(PagesResident(again, kKept));
    MemoryManager::Free(again);
}

// Sizes the small pools serve come from them as from Alloc.
TEST(MemoryManager, ASmallBlockToBeWrittenWholeComesFromItsPool) {
    for (size_t bytes : {size_t(8), size_t(100), size_t(512), size_t(16384)}) {
        SCOPED_TRACE(bytes);
        void* block = MemoryManager::AllocToWrite(bytes, __FILE__, __LINE__);
        ASSERT_NE(block, nullptr);
        EXPECT_NE(MemoryManager::FindBucket(block), nullptr);
        MemoryManager::Free(block);
    }
    EXPECT_EQ(MemoryManager::AllocToWrite(0, __FILE__, __LINE__), nullptr);
}

TEST(MemoryManager, BucketFreeBytesSumsEveryBucket) {
    ReusePolicyScope reuse;
    void* keep = MemoryManager::Alloc(40, __FILE__, __LINE__, false);
    MemoryManager::FlushThreadCache();
    uint64_t expected = 0;
    for (int i = 0; i < MemoryManager::kBucketCount; ++i)
        expected +=
            static_cast<uint64_t>(MemoryManager::Bucket(i).freeCount) * MemoryManager::Bucket(i).BlockSize();
    EXPECT_EQ(MemoryManager::GetBucketFreeBytes(), expected);
    int64_t free64 = MemoryManager::Bucket(3).freeCount;
    MemoryManager::Free(keep);
    MemoryManager::FlushThreadCache();
    EXPECT_EQ(MemoryManager::Bucket(3).freeCount, free64 + 1);
    EXPECT_EQ(MemoryManager::GetBucketFreeBytes(), expected + 64);
}

// The total that DumpMemory prints, read back from its one line; -1 when the
// line is not "Total memory used = <decimal>(0x<hex, 8 digits at least>) bytes\n"
// or the two numbers differ.
long long DumpedTotal() {
    static std::string captured;
    captured.clear();
    Console_SetSink(
        [](const tagIConsole* c, const char* t, void*) {
            if (c == g_DebugConsole) captured += t;
        },
        nullptr);
    MemoryManager::DumpMemory();
    Console_SetSink(nullptr, nullptr);
    long long decimal = -1;
    unsigned long long hex = 0;
    int hexStart = 0, hexEnd = 0, end = 0;
    if (std::sscanf(captured.c_str(), "Total memory used = %lld(0x%n%llx%n) bytes\n%n", &decimal, &hexStart,
                    &hex, &hexEnd, &end) != 2)
        return -1;
    if (end != static_cast<int>(captured.size()) || hexEnd - hexStart < 8) return -1;
    return static_cast<unsigned long long>(decimal) == hex ? decimal : -1;
}

TEST(MemoryManager, DumpMemoryPrintsTheTotalInUse) {
    const long long before = DumpedTotal();
    ASSERT_GE(before, 0);
    void* big = MemoryManager::Alloc(1000, __FILE__, __LINE__, false);
    const long long during = DumpedTotal();
    MemoryManager::Free(big);
    const long long after = DumpedTotal();
    EXPECT_GE(during - before, 1000) << "a live 1000-byte block counts";
    EXPECT_EQ(after, before) << "and stops counting when freed";
}

TEST(MemoryManager, FrameCounterAdvances) {
    uint64_t before = MemoryManager::FrameCount();
    MemoryManager::NextFrame();
    MemoryManager::NextFrame();
    EXPECT_EQ(MemoryManager::FrameCount(), before + 2);
}

// Frees a burst of bucket-sized blocks; what the calling thread keeps parked
// of bucket i afterwards.
uint32_t ParkedAfterBurst(int i, const std::vector<void*>& blocks) {
    for (void* p : blocks)
        MemoryManager::Free(p);
    return mm_detail::t_threadCache.count[i];
}

std::vector<void*> BurstOf(int i, size_t count) {
    std::vector<void*> blocks;
    for (size_t n = 0; n < count; ++n) {
        blocks.push_back(MemoryManager::Alloc(MemoryManager::Bucket(i).BlockSize(), __FILE__, __LINE__, false));
        EXPECT_NE(blocks.back(), nullptr);
    }
    return blocks;
}

TEST(MemoryManager, AThreadKeepsNoMoreThanEachBucketsBoundAfterABurst) {
    ReusePolicyScope reuse;
    size_t parkedBytes = 0;
    for (int i = 0; i < MemoryManager::kBucketCount; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(MemoryManager::Bucket(i).BlockSize(), mm_detail::kCacheBlockSize[i]);
        MemoryManager::FlushThreadCache();
        const int64_t used = MemoryManager::Bucket(i).usedCount;
        // Three times the bound: the frees pass it more than once.
        const uint32_t parked = ParkedAfterBurst(i, BurstOf(i, 3 * size_t(mm_detail::kCacheLimit[i]) + 5));
        EXPECT_LE(parked, mm_detail::kCacheLimit[i]);
        EXPECT_GE(parked, mm_detail::kCacheLimit[i] / 2) << "a trim keeps the newer half";
        // Parked blocks count as used until they go back.
        EXPECT_EQ(MemoryManager::Bucket(i).usedCount - used, int64_t(parked));
        parkedBytes += parked * MemoryManager::Bucket(i).BlockSize();
    }
    EXPECT_LE(parkedBytes, mm_detail::CacheBytesLimit());
    MemoryManager::FlushThreadCache();
    EXPECT_TRUE(MemoryManager::ValidateAllBuckets());
}

TEST(MemoryManager, BlocksFreedByAnotherThreadStayWithinItsBoundAndReturnWhenItEnds) {
    ReusePolicyScope reuse;
    const int buckets[] = {3, 5, 7, mm_detail::kMidBucket};
    for (int i : buckets) {
        SCOPED_TRACE(i);
        MemoryManager::FlushThreadCache();
        const int64_t used = MemoryManager::Bucket(i).usedCount;
        std::vector<void*> blocks = BurstOf(i, 2 * size_t(mm_detail::kCacheLimit[i]) + 3);
        for (void* p : blocks)
            std::memset(p, 0x6b, MemoryManager::Bucket(i).BlockSize());
        uint32_t parkedThere = UINT32_MAX;
        uint32_t parkedHereBefore = mm_detail::t_threadCache.count[i];
        std::thread other([&] { parkedThere = ParkedAfterBurst(i, blocks); });
        other.join();
        EXPECT_LE(parkedThere, mm_detail::kCacheLimit[i]);
        EXPECT_EQ(mm_detail::t_threadCache.count[i], parkedHereBefore) << "the other thread's frees park there";
        // The freeing thread gave back what it kept when it ended.
        MemoryManager::FlushThreadCache();
        EXPECT_EQ(MemoryManager::Bucket(i).usedCount, used);
        EXPECT_TRUE(MemoryManager::ValidateAllBuckets());
        // And the blocks serve this thread again, each once.
        std::vector<void*> again = BurstOf(i, blocks.size());
        std::sort(again.begin(), again.end());
        EXPECT_EQ(std::adjacent_find(again.begin(), again.end()), again.end());
        for (void* p : again)
            MemoryManager::Free(p);
    }
}

TEST(MemoryManager, ConcurrentAllocationAndFreeKeepTheCountsExact) {
    ReusePolicyScope reuse;
    MemoryManager::FlushThreadCache();
    int64_t used[MemoryManager::kBucketCount];
    for (int i = 0; i < MemoryManager::kBucketCount; ++i)
        used[i] = MemoryManager::Bucket(i).usedCount;
    uint64_t heapBlocks = MemoryManager::HeapBlockCount();
    std::atomic<bool> corrupt{false};
    auto worker = [&](unsigned seed) {
        std::mt19937 rng(seed);
        std::vector<std::pair<unsigned char*, size_t>> live;
        for (int i = 0; i < 20000; ++i) {
            if (live.size() < 64 && (rng() & 1)) {
                size_t size = 1 + rng() % 1200;
                auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(size, __FILE__, __LINE__, false));
                std::memset(p, static_cast<int>(seed), size);
                live.emplace_back(p, size);
            } else if (!live.empty()) {
                size_t k = rng() % live.size();
                auto [p, size] = live[k];
                for (size_t j = 0; j < size; ++j)
                    if (p[j] != static_cast<unsigned char>(seed)) corrupt = true;
                MemoryManager::Free(p);
                live[k] = live.back();
                live.pop_back();
            }
        }
        for (auto& [p, size] : live)
            MemoryManager::Free(p);
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t)
        threads.emplace_back(worker, 11 + t);
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(corrupt.load());
    for (int i = 0; i < MemoryManager::kBucketCount; ++i)
        EXPECT_EQ(MemoryManager::Bucket(i).usedCount, used[i]) << i;
    EXPECT_EQ(MemoryManager::HeapBlockCount(), heapBlocks);
    EXPECT_TRUE(MemoryManager::ValidateAllBuckets());
}

} // namespace
