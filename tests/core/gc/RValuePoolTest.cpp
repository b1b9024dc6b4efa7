// The value-slot pool of variable maps.
#include "core/gc/GarbageCollector.h"
#include "core/value/RValue.h"
#include "support/ReusePolicy.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <vector>

#include <cstdint>
#include <set>

// Inserting into the set fails on a repeated pointer, which is how two live slots sharing one
// address would show up.
TEST(RValuePool, SlotsAreDistinctAlignedAndReleasedOnesComeBackFirst) {
    // The reuse order checked below needs a released slot to be available again at once, which
    // does not hold while released slots are held back.
    ReusePolicyScope reuse;
    std::set<RValue*> seen;
    RValue* slots[8];
    for (RValue*& slot : slots) {
        slot = RValuePool_Alloc();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(slot) % 16, 0u);
        EXPECT_TRUE(seen.insert(slot).second);
    }
    // Slot 2 is released before slot 5, so the list reads 5, then 2, and the next two calls must
    // return them in that order.
    RValuePool_Free(slots[2]);
    RValuePool_Free(slots[5]);
    EXPECT_EQ(RValuePool_Alloc(), slots[5]);
    EXPECT_EQ(RValuePool_Alloc(), slots[2]);
    // Slots 5 and 2 were taken again above, so the array once more lists eight live slots and each
    // is released once.
    for (RValue* slot : slots)
        RValuePool_Free(slot);
}

#if defined(__SANITIZE_ADDRESS__)
// Checked builds hold released slots back, off limits: those the main thread
// releases at once, a chain the collector's thread made once it joins.
TEST(RValuePool, AReleasedSlotIsHeldOffLimitsAndNotTakenNext) {
    ASSERT_TRUE(MemoryQuarantine_On());
    RValue* slot = RValuePool_Alloc();
    RValue* a = RValuePool_Alloc();
    RValue* b = RValuePool_Alloc();
    EXPECT_FALSE(__asan_address_is_poisoned(slot));
    RValuePool_Free(slot);
    EXPECT_TRUE(__asan_address_is_poisoned(slot));
    EXPECT_TRUE(__asan_address_is_poisoned(&slot->kind));
    RValuePoolChain chain;
    // Passing a chain collects the slot there instead of releasing it to the pool, so it stays
    // readable until the chain is joined.
    RValuePool_Free(a, &chain);
    RValuePool_Free(b, &chain);
    EXPECT_FALSE(__asan_address_is_poisoned(a)) << "the chain links through its slots";
    RValuePool_ReleaseChain(&chain);
    EXPECT_EQ(chain.head, nullptr);
    for (RValue* released : {slot, a, b})
        EXPECT_TRUE(__asan_address_is_poisoned(released));
    // The slots taken here are kept until the loop ends, so the pool must find 300 different ones
    // without falling back on the three just released.
    std::vector<RValue*> next;
    for (int i = 0; i < 300; ++i) {
        next.push_back(RValuePool_Alloc());
        EXPECT_TRUE(next.back() != slot && next.back() != a && next.back() != b) << i;
    }
    for (RValue* taken : next)
        RValuePool_Free(taken);
}
#endif

TEST(RValuePool, FreeBytesCountTheBucketOnly) {
    ReusePolicyScope reuse;
    // Use up slots released by earlier work until one comes from the bucket,
    // so the released-slot list is empty.
    std::vector<RValue*> held;
    // A slot served from the released list leaves this figure unchanged, so the first change shows
    // that the list has run out. The new figure then becomes the baseline.
    uint64_t before = RValuePool_FreeBytes();
    for (;;) {
        held.push_back(RValuePool_Alloc());
        uint64_t now = RValuePool_FreeBytes();
        if (now != before) {
            before = now;
            break;
        }
    }
    // With the list empty this slot must come from the bucket, which lowers the figure by one slot
    // of 16 bytes.
    RValue* fresh = RValuePool_Alloc();
    EXPECT_EQ(RValuePool_FreeBytes(), before - 16);
    RValuePool_Free(fresh);
    EXPECT_EQ(RValuePool_FreeBytes(), before - 16) << "released slots stay on the pool's own list";
    EXPECT_EQ(RValuePool_Alloc(), fresh);
    RValuePool_Free(fresh);
    for (RValue* slot : held)
        RValuePool_Free(slot);
}

TEST(RValuePool, ChainKeepsItsTailAndLinksInFrontOfTheReleasedList) {
    ReusePolicyScope reuse;
    RValue* a = RValuePool_Alloc();
    RValue* b = RValuePool_Alloc();
    RValue* c = RValuePool_Alloc();
    // Released on its own before the chain exists, c is the old list head that the chain must be
    // linked in front of.
    RValuePool_Free(c);
    RValuePoolChain chain;
    RValuePool_Free(a, &chain);
    EXPECT_EQ(chain.head, a);
    EXPECT_EQ(chain.tail, a);
    RValuePool_Free(b, &chain);
    EXPECT_EQ(chain.head, b);
    EXPECT_EQ(chain.tail, a);
    // The chain runs b, a and the list starts at c, so joining them gives b, a, c, the order the
    // next three calls expect.
    RValuePool_ReleaseChain(&chain);
    EXPECT_EQ(chain.head, nullptr);
    EXPECT_EQ(RValuePool_Alloc(), b);
    EXPECT_EQ(RValuePool_Alloc(), a);
    EXPECT_EQ(RValuePool_Alloc(), c);
    RValuePool_Free(a);
    RValuePool_Free(b);
    RValuePool_Free(c);
}
