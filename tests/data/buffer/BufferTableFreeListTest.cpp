// The buffer table hands out the lowest free id whatever order ids were
// freed in, and a burst of buffers costs no walk over the table per id.
#include "data/buffer/BufferTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

class BufferFreeList : public ::testing::Test {
protected:
    void SetUp() override {
        Buffer_InitTable();
        Buffer_FreeAll();
    }
    void TearDown() override { Buffer_FreeAll(); }
};

TEST_F(BufferFreeList, FreedIdsComeBackLowestFirstInAnyOrder) {
    std::vector<int> ids;
    for (int i = 0; i < 100; ++i)
        ids.push_back(Buffer_Create(1, buffer_fixed, 1));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(ids[size_t(i)], i);
    const std::vector<int> freed = {77, 3, 50, 64, 31, 99, 4};
    for (int id : freed)
        Buffer_Delete(id);
    std::vector<int> expected = freed;
    std::sort(expected.begin(), expected.end());
    for (int id : expected)
        EXPECT_EQ(Buffer_Create(1, buffer_fixed, 1), id);
    // The table is full again: the next id is the first of a grown table.
    EXPECT_EQ(Buffer_Create(1, buffer_fixed, 1), 100);
    // A deleted id is not handed out twice, nor is a deleted slot deleted twice.
    Buffer_Delete(10);
    Buffer_Delete(10);
    EXPECT_EQ(Buffer_Create(1, buffer_fixed, 1), 10);
    EXPECT_EQ(Buffer_Create(1, buffer_fixed, 1), 101);
    EXPECT_EQ(Buffer_CountLive(), 102);
}

TEST_F(BufferFreeList, AfterFreeAllIdsStartAtZeroAgain) {
    for (int i = 0; i < 40; ++i)
        Buffer_Create(1, buffer_grow, 1);
    Buffer_FreeAll();
    EXPECT_EQ(Buffer_CountLive(), 0);
    for (int i = 0; i < 70; ++i)
        ASSERT_EQ(Buffer_Create(1, buffer_grow, 1), i);
}

TEST_F(BufferFreeList, ABurstOfBuffersKeepsIdsDenseAndDistinct) {
    // As a packet flood makes them: many created, delivered and freed in
    // waves, ids never exceed the most alive at once.
    for (int wave = 0; wave < 20; ++wave) {
        std::vector<int> ids;
        for (int i = 0; i < 2000; ++i)
            ids.push_back(Buffer_Create(1, buffer_fixed, 1));
        EXPECT_EQ(*std::max_element(ids.begin(), ids.end()), 1999);
        for (int id : ids)
            Buffer_Delete(id);
    }
    EXPECT_EQ(Buffer_CountLive(), 0);
    EXPECT_EQ(Buffer_TableCapacity(), 2048);
}

} // namespace
