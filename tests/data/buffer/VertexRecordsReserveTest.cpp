// A vertex buffer's block grows keeping what was written and reading zero
// beyond it, even where the new block is memory that held other bytes.
#include "core/memory/MemoryManager.h"
#include "data/buffer/VertexRecords.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class VertexRecordsReserve : public ::testing::Test {
protected:
    void SetUp() override { VertexRecords_Reset(); }
    void TearDown() override { VertexRecords_Reset(); }
};

TEST_F(VertexRecordsReserve, GrowthKeepsTheContentsAndClearsTheRest) {
    struct Case {
        int from;
        int64_t to;
    };
    // Within the small blocks, from a small block to the heap, on the heap.
    const Case cases[] = {{20, 60}, {100, 3000}, {4000, 90000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        // A dirty block of the grown size is freed first, so the new block is
        // likely to be that memory again.
        auto* dirty = static_cast<unsigned char*>(MM_ALLOC(size_t(c.to), false));
        std::memset(dirty, 0xCD, size_t(c.to));
        MM_FREE(dirty);

        const int id = VertexBuffer_Alloc(c.from);
        ASSERT_GE(id, 0);
        VertexBuffer* vb = VertexBuffer_Get(id);
        ASSERT_NE(vb, nullptr);
        for (int i = 0; i < vb->capacity; ++i)
            vb->data[i] = static_cast<uint8_t>(i * 13 + 5);
        const int kept = vb->capacity;
        ASSERT_TRUE(VertexBuffer_Reserve(vb, c.to));
        ASSERT_GE(vb->capacity, c.to);
        for (int i = 0; i < kept; ++i)
            ASSERT_EQ(vb->data[i], static_cast<uint8_t>(i * 13 + 5)) << i;
        for (int64_t i = kept; i < vb->capacity; ++i)
            ASSERT_EQ(vb->data[i], 0) << i;
        EXPECT_TRUE(VertexBuffer_FreeSlot(id));
    }
}

TEST_F(VertexRecordsReserve, RefusesANegativeOrTooLargeSize) {
    const int id = VertexBuffer_Alloc(16);
    VertexBuffer* vb = VertexBuffer_Get(id);
    ASSERT_NE(vb, nullptr);
    EXPECT_FALSE(VertexBuffer_Reserve(vb, -1));
    EXPECT_FALSE(VertexBuffer_Reserve(vb, int64_t(0x80000000)));
    EXPECT_EQ(vb->capacity, 16);
    EXPECT_FALSE(VertexBuffer_Reserve(nullptr, 16));
}

} // namespace

namespace {

// Format ids count up through 24 bits and then come round; an id a live
// format still holds is passed over, so that format is never replaced.
TEST(VertexFormatIds, ComeRoundWithoutTakingALiveFormatsId) {
    VertexRecords_Reset();
    auto* kept = new VertexFormat;
    kept->id = VertexFormat_NextId();
    VertexFormat_File(kept);
    EXPECT_EQ(kept->id, kVertexFormatIdFlag);
    auto* freed = new VertexFormat;
    freed->id = VertexFormat_NextId();
    VertexFormat_File(freed);
    const int32_t freedId = freed->id;
    EXPECT_TRUE(VertexFormat_Remove(freedId));
    int32_t last = 0;
    for (int i = 2; i < (1 << 24); ++i) last = VertexFormat_NextId();
    EXPECT_EQ(last, kVertexFormatIdFlag | 0xFFFFFF);
    // Round again: the kept format's id is passed over, the freed one's
    // given out again.
    EXPECT_EQ(VertexFormat_NextId(), freedId);
    EXPECT_EQ(VertexFormat_Get(kept->id), kept);
    EXPECT_EQ(VertexFormat_NextId(), freedId + 1);
    VertexRecords_Reset();
}

} // namespace
