// Rows turned from B, G, R, A to R, G, B, A bytes while swapped, on the wide
// vector instructions (where the machine has them) and without them, over
// lengths that leave every kind of remainder, misaligned rows included.
#include "platform/gpu/PixelRows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using RowsSwap = void (*)(void*, void*, size_t);

TEST(PixelRows, SwapsRowsAndTurnsEveryPixelsBytes) {
    const struct {
        const char* name;
        RowsSwap swap;
    } ways[] = {{"dispatched", gpu::PixelRows_SwapRedBlue}, {"narrow", gpu::PixelRows_SwapRedBlueNarrow}};
    const size_t counts[] = {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 643};
    for (const auto& way : ways)
        for (size_t count : counts)
            for (size_t offset : {0, 1, 3}) {
                // Row a, a gap, row b, then a guard byte: none but the rows' bytes may change.
                const size_t bytes = count * 4;
                std::vector<uint8_t> block(offset + 2 * bytes + 8 + 1);
                for (size_t i = 0; i < block.size(); i++) block[i] = uint8_t(i * 151 + 7);
                const std::vector<uint8_t> before = block;
                uint8_t* a = block.data() + offset;
                uint8_t* b = a + bytes + 8;
                way.swap(a, b, count);
                for (size_t i = 0; i < count; i++)
                    for (int c = 0; c < 4; c++) {
                        const int from = c == 1 || c == 3 ? c : 2 - c;
                        ASSERT_EQ(a[i * 4 + c], before[offset + bytes + 8 + i * 4 + from])
                            << way.name << " count " << count << " pixel " << i;
                        ASSERT_EQ(b[i * 4 + c], before[offset + i * 4 + from])
                            << way.name << " count " << count << " pixel " << i;
                    }
                for (size_t i = 0; i < offset; i++) ASSERT_EQ(block[i], before[i]);
                for (size_t i = offset + bytes; i < offset + bytes + 8; i++) ASSERT_EQ(block[i], before[i]);
                ASSERT_EQ(block.back(), before.back()) << way.name << " count " << count;
                // The same row twice: turned in place.
                std::vector<uint8_t> row(before.begin(), before.begin() + long(bytes + offset));
                way.swap(row.data() + offset, row.data() + offset, count);
                for (size_t i = 0; i < bytes; i++) {
                    const size_t c = i % 4, from = i - c + (c == 1 || c == 3 ? c : 2 - c);
                    ASSERT_EQ(row[offset + i], before[offset + from]) << way.name << " count " << count;
                }
            }
}

} // namespace
