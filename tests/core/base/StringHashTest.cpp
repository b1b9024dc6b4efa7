/*
 * Checks the 32-bit MurmurHash3 against published vectors, then the two text helpers built around
 * it. The text tests reuse expected values from the vector table with seed 0, which ties
 * String_Hash to the raw function.
 */
#include "core/base/StringHash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Published MurmurHash3_x86_32 test vectors.
struct Vector {
    // Held as std::string so that the length is explicit: the row of four zero bytes would be
    // empty as a C string.
    std::string bytes;
    uint32_t seed;
    uint32_t hash;
};

const Vector kVectors[] = {
    {"", 0, 0},
    {"", 1, 0x514E28B7},
    {"", 0xffffffff, 0x81F16F39},
    {std::string(4, '\0'), 0, 0x2362F9DE},
    {"\xff\xff\xff\xff", 0, 0x76293B50},
    {"\x21\x43\x65\x87", 0, 0xF55B516B},
    {"\x21\x43\x65", 0, 0x7E4A8634},
    {"\x21\x43", 0, 0xA0F7B07A},
    {"\x21", 0, 0x72661CF4},
    {"aaaa", 0x9747b28c, 0x5A97808A},
    {"aaa", 0x9747b28c, 0x283E0130},
    {"aa", 0x9747b28c, 0x5D211726},
    {"a", 0x9747b28c, 0x7FA09EA6},
    {"abcd", 0x9747b28c, 0xF0478627},
    {"abc", 0x9747b28c, 0xC84A62DD},
    {"ab", 0x9747b28c, 0x74875592},
    {"Hello, world!", 0x9747b28c, 0x24884CBA},
    {"The quick brown fox jumps over the lazy dog", 0x9747b28c, 0x2FA826CD},
    {"hello", 0, 0x248BFA47},
    {"Hello, world!", 1234, 0xFAF6CDB3},
};

TEST(StringHashMurmur, PublishedVectors) {
    for (const Vector& v : kVectors)
        EXPECT_EQ(MurmurHash3_x86_32(v.bytes.data(), v.bytes.size(), v.seed), v.hash)
            << '"' << v.bytes << "\" seed " << v.seed;
}

TEST(StringHashMurmur, UnalignedInputHashesLikeAligned) {
    const char text[] = "The quick brown fox jumps over the lazy dog";
    // The 8-byte alignment makes offsets 1 to 3 truly misaligned for 4-byte reads. The 43 text
    // bytes end at 46 at most, inside the buffer.
    alignas(8) char buffer[64] = {};
    for (size_t offset = 1; offset < 4; ++offset) {
        std::memcpy(buffer + offset, text, sizeof text - 1);
        EXPECT_EQ(MurmurHash3_x86_32(buffer + offset, sizeof text - 1, 0x9747b28c), 0x2FA826CDu) << offset;
    }
}

TEST(StringHashText, HashesTheBytesWithoutTerminatorAndSeedZero) {
    EXPECT_EQ(String_Hash(""), 0u);
    EXPECT_EQ(String_Hash(nullptr), 0u);
    EXPECT_EQ(String_Hash("hello"), 0x248BFA47u);
    EXPECT_EQ(String_Hash("\x21\x43\x65\x87"), 0xF55B516Bu);
}

TEST(StringHashText, EqualComparesByteForByte) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"abc", "abc", true},     {"abc", "abd", false}, {"abc", "ab", false},
        {"", "", true},           {"", "a", false},      {"ABC", "abc", false},
        {nullptr, nullptr, true}, {nullptr, "", false},  {"x", nullptr, false},
    };
    for (const Case& c : cases) {
        // Copies put equal texts at different addresses, so only a comparison of content can
        // succeed. Null stays null, because it must equal null but not the empty text.
        std::string a = c.a ? c.a : "", b = c.b ? c.b : ""; // separate buffers
        EXPECT_EQ(String_Equal(c.a ? a.c_str() : nullptr, c.b ? b.c_str() : nullptr), c.equal)
            << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
    }
}

} // namespace
