#include "core/base/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct CrcCase {
    const char* name;
    const char* text;
    uint32_t expected;
};

// Expected values: the published CRC-32 of each text, bitwise complemented
// because the checksum skips the final inversion.
const CrcCase kCases[] = {
    {"Empty", "", 0xFFFFFFFFu},
    {"Abc", "abc", 0xCADBBE3Du},               // standard 0x352441C2
    {"CheckValue", "123456789", ~0xCBF43926u}, // the CRC-32 check value
    {"QuickBrownFox", "The quick brown fox jumps over the lazy dog", ~0x414FA339u},
};

class Crc32Vectors : public ::testing::TestWithParam<CrcCase> {};

TEST_P(Crc32Vectors, BytesAndStringAgreeWithComplementOfStandardCrc) {
    const CrcCase& c = GetParam();
    EXPECT_EQ(Common_CRC32(c.text, std::strlen(c.text)), c.expected);
    EXPECT_EQ(Common_CRC32String(c.text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Crc32, Crc32Vectors, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Crc32, ZeroBytesGiveAllOnes) {
    Common_InitCRC32Table();
    const uint8_t byte = 0x55;
    EXPECT_EQ(Common_CRC32(&byte, 0), 0xFFFFFFFFu);
}

TEST(Crc32, NoStringGivesAllOnes) {
    EXPECT_EQ(Common_CRC32String(nullptr), 0xFFFFFFFFu);
}

TEST(Crc32, MatchesZlibComplementOnEveryByteValue) {
    // zlib's crc32 inverts at the end; ours does not.
    std::vector<uint8_t> data(4096);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
    for (size_t length : {size_t(1), size_t(255), size_t(256), data.size()}) {
        const uint32_t reference = static_cast<uint32_t>(crc32(0L, data.data(), static_cast<uInt>(length)));
        EXPECT_EQ(Common_CRC32(data.data(), length), ~reference) << "length " << length;
    }
}

TEST(Crc32, TableBuiltAgainAtRestartStillGivesThePublishedValues) {
    Common_CRC32String("warm"); // the table exists before it is rebuilt
    Common_InitCRC32Table();
    Common_InitCRC32Table();
    for (const CrcCase& c : kCases)
        EXPECT_EQ(Common_CRC32String(c.text), c.expected) << c.name;
}

} // namespace
