#include "core/memory/TempString.h"

#include "core/memory/MemoryManager.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test starts from an empty pool with no block.
class StringTempPool : public ::testing::Test {
protected:
    void SetUp() override { TempString_Shutdown(); }
    void TearDown() override { TempString_Shutdown(); }
};

#if defined(__SANITIZE_ADDRESS__)
// Checked builds: a text is off limits once the reset that ends it has run,
// in the block it was cut from and in the blocks growth left behind.
TEST_F(StringTempPool, ATextIsOffLimitsOnceTheResetEndsIt) {
    char* first = TempString_Alloc(16);
    std::memcpy(first, "fifteen letters", 16);
    char* grown = TempString_Alloc(4000); // a new block: the first stays until the reset
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(__asan_region_is_poisoned(first, 16), nullptr);
    EXPECT_EQ(__asan_region_is_poisoned(grown, 4000), nullptr);
    char* base = TempString_Reset();
    EXPECT_TRUE(__asan_address_is_poisoned(base));
    EXPECT_TRUE(__asan_address_is_poisoned(grown + 3999));
    EXPECT_TRUE(__asan_address_is_poisoned(first)) << "the block growth left behind went back to its pool";
    char* again = TempString_Alloc(16);
    EXPECT_EQ(again, base);
    EXPECT_EQ(__asan_region_is_poisoned(again, 16), nullptr);
    EXPECT_TRUE(__asan_address_is_poisoned(again + 16)) << "not yet handed out";
}
#endif

TEST_F(StringTempPool, GrowsByHalfOrToHalfMoreThanTheNeed) {
    // Capacities worked by hand: need 10 -> 15; 16 > 15 -> 22; 46 > 33 -> 69.
    TempString_Alloc(10);
    EXPECT_EQ(TempString_Capacity(), 15u);
    TempString_Alloc(4);
    EXPECT_EQ(TempString_Capacity(), 15u);
    TempString_Alloc(2);
    EXPECT_EQ(TempString_Capacity(), 22u);
    TempString_Alloc(30);
    EXPECT_EQ(TempString_Capacity(), 69u);
    EXPECT_EQ(TempString_Used(), 46u);
}

TEST_F(StringTempPool, LargeRequestIntoANearlyFullPoolFitsWhole) {
    TempString_Alloc(100); // capacity 150
    ASSERT_EQ(TempString_Capacity(), 150u);
    TempString_Alloc(45);             // used 145 of 150
    char* big = TempString_Alloc(80); // 145 + 80 = 225 > 150; 150 * 3 / 2 = 225 is enough
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(TempString_Capacity(), 225u);
    EXPECT_LE(TempString_Used(), TempString_Capacity());
    std::memset(big, 'z', 80);
    EXPECT_EQ(big[79], 'z');

    char* bigger = TempString_Alloc(400); // 225 * 3 / 2 = 337 < 625, so 625 * 3 / 2 = 937
    ASSERT_NE(bigger, nullptr);
    EXPECT_EQ(TempString_Capacity(), 937u);
    EXPECT_EQ(TempString_Used(), 625u);
    std::memset(bigger, 'y', 400);
}

TEST_F(StringTempPool, EarlierTextsSurviveGrowthUntilReset) {
    std::vector<std::pair<char*, std::string>> handedOut;
    for (int i = 0; i < 200; ++i) {
        std::string text = "text number " + std::to_string(i);
        char* p = TempString_Alloc(text.size() + 1);
        ASSERT_NE(p, nullptr);
        std::memcpy(p, text.c_str(), text.size() + 1);
        handedOut.emplace_back(p, text);
    }
    char* large = TempString_Alloc(100000); // certainly grows the pool again
    ASSERT_NE(large, nullptr);
    std::memset(large, 'x', 100000);
    // Blocks returned to the memory manager would be handed out again here.
    std::vector<void*> scribbles;
    for (size_t size = 16; size <= 1024; size += 16)
        for (int i = 0; i < 8; ++i) {
            void* p = MemoryManager::Alloc(size, __FILE__, __LINE__, false);
            std::memset(p, 0xee, size);
            scribbles.push_back(p);
        }
    for (const auto& [pointer, text] : handedOut)
        EXPECT_STREQ(pointer, text.c_str());
    for (void* p : scribbles)
        MemoryManager::Free(p);
}

TEST_F(StringTempPool, ResetReusesTheLargestBlockFromItsBase) {
    TempString_Alloc(10);
    TempString_Alloc(1000);
    size_t capacity = TempString_Capacity();
    char* base = TempString_Reset();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(TempString_Used(), 0u);
    EXPECT_EQ(TempString_Capacity(), capacity); // never shrunk
    EXPECT_EQ(TempString_Alloc(8), base);
    EXPECT_EQ(TempString_Alloc(8), base + 8);
}

TEST_F(StringTempPool, EmptyRequestOnAnEmptyPoolStillGivesAPointer) {
    EXPECT_NE(TempString_Alloc(0), nullptr);
    EXPECT_EQ(TempString_Used(), 0u);
}

} // namespace
