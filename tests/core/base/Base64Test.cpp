/*
 * Checks Base64 encoding, decoding and the decoded-length count against the RFC vectors, a round
 * trip of all byte values, and malformed or cramped input. The decode tests fill the output with a
 * marker byte first, so a byte written too far, or a terminator stored where none belongs, shows
 * up as a changed marker. Decoding takes the output capacity and a flag asking for a closing NUL,
 * and the tests pin down how the two interact.
 */
#include "core/base/Base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The name becomes part of the generated test's name, so it must be unique and made of letters,
// digits or underscores.
struct Rfc4648Case {
    const char* name;
    const char* plain;
    const char* encoded;
};

// RFC 4648 section 10.
const Rfc4648Case kRfcCases[] = {
    {"Empty", "", ""},
    {"F", "f", "Zg=="},
    {"Fo", "fo", "Zm8="},
    {"Foo", "foo", "Zm9v"},
    {"Foob", "foob", "Zm9vYg=="},
    {"Fooba", "fooba", "Zm9vYmE="},
    {"Foobar", "foobar", "Zm9vYmFy"},
};

class Base64Rfc4648 : public ::testing::TestWithParam<Rfc4648Case> {};

TEST_P(Base64Rfc4648, Encodes) {
    const Rfc4648Case& c = GetParam();
    char out[16];
    // With the buffer full of 'X', a missing terminator would make the string comparison fail
    // instead of passing on a stray zero.
    std::memset(out, 'X', sizeof out);
    Base64_Encode(c.plain, std::strlen(c.plain), out);
    EXPECT_STREQ(out, c.encoded);
}

TEST_P(Base64Rfc4648, Decodes) {
    const Rfc4648Case& c = GetParam();
    char out[16];
    std::memset(out, 'X', sizeof out);
    Base64_Decode(c.encoded, out, sizeof out, true);
    EXPECT_STREQ(out, c.plain);
    EXPECT_EQ(Base64_DecodedLength(c.encoded), static_cast<int>(std::strlen(c.plain)));
}

INSTANTIATE_TEST_SUITE_P(Base64, Base64Rfc4648, ::testing::ValuesIn(kRfcCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Base64, EncodedLengthAndPaddingFollowGroupSize) {
    // The bits split into the sextets 62, 63, 60 and 0, which are '+', '/', '8' and 'A'. With one
    // byte the second sextet is 11 padded with zeros, 48, hence 'w'.
    const uint8_t bytes[3] = {0xFB, 0xFF, 0x00};
    char out[8];
    Base64_Encode(bytes, 3, out);
    EXPECT_STREQ(out, "+/8A"); // 4 characters, no padding; the two symbol characters
    Base64_Encode(bytes, 2, out);
    EXPECT_STREQ(out, "+/8="); // 3 characters and one '='
    Base64_Encode(bytes, 1, out);
    EXPECT_STREQ(out, "+w=="); // 2 characters and two '='
}

TEST(Base64, RoundTripsEveryByteValue) {
    std::vector<uint8_t> bytes(256);
    for (int i = 0; i < 256; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    // Each started group of 3 bytes takes 4 characters, plus the NUL: 256 bytes make 86 groups, so
    // 345 in all.
    std::vector<char> text(4 * ((bytes.size() + 2) / 3) + 1);
    Base64_Encode(bytes.data(), bytes.size(), text.data());
    EXPECT_EQ(std::strlen(text.data()), text.size() - 1);
    ASSERT_EQ(Base64_DecodedLength(text.data()), 256);
    std::vector<uint8_t> back(256);
    // The output holds exactly the 256 bytes, so no terminator is asked for.
    Base64_Decode(text.data(), back.data(), back.size(), false);
    EXPECT_EQ(back, bytes);
}

TEST(Base64, DecodeStopsAtPadding) {
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    Base64_Decode("Zm9v=Zm9v", out, sizeof out, true);
    EXPECT_EQ(std::memcmp(out, "foo", 4), 0); // 3 bytes, then the NUL
    EXPECT_EQ(out[4], 0xEE);
}

TEST(Base64, DecodeStopsAtFirstInvalidCharacter) {
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    // 'Z' and 'g' carry 12 bits, enough for one byte; the 4 bits left over are dropped when '*'
    // ends the text.
    Base64_Decode("Zg*m", out, sizeof out, true);
    EXPECT_EQ(out[0], 'f'); // 1 byte
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0xEE);
}

TEST(Base64, DecodeIntoSmallOutputDropsLaterBytesAndNul) {
    uint8_t out[6];
    std::memset(out, 0xEE, sizeof out);
    Base64_Decode("Zm9vYmFy", out, 4, true); // 6 bytes into 4
    EXPECT_EQ(std::memcmp(out, "foob", 4), 0);
    EXPECT_EQ(out[4], 0xEE);
    EXPECT_EQ(out[5], 0xEE);
}

TEST(Base64, DecodeStoresNulOnlyBeforeTheLastOutputByte) {
    uint8_t out[4];
    std::memset(out, 0xEE, sizeof out);
    // The NUL is stored only if its index lies below the capacity less one. After 3 bytes it would
    // go to index 3, which fails for capacity 4; after 2 bytes index 2 passes. A caller who needs
    // the terminator must allow two bytes more than the text.
    Base64_Decode("Zm9v", out, 4, true); // 3 bytes end on the last byte but one
    EXPECT_EQ(std::memcmp(out, "foo", 3), 0);
    EXPECT_EQ(out[3], 0xEE);

    std::memset(out, 0xEE, sizeof out);
    Base64_Decode("Zm8=", out, 4, true); // 2 bytes: room for the NUL
    EXPECT_EQ(out[2], 0);
}

TEST(Base64, DecodeWithoutTerminateWritesOnlyBytes) {
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    Base64_Decode("Zm8=", out, sizeof out, false);
    EXPECT_EQ(out[2], 0xEE);
}

TEST(Base64, DecodeSingleLeftoverCharacterGivesNothing) {
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    // The lone 'Y' holds 6 bits, too few for a byte, so both decoding and counting ignore it.
    Base64_Decode("Zm9vY", out, sizeof out, false);
    EXPECT_EQ(std::memcmp(out, "foo", 3), 0);
    EXPECT_EQ(out[3], 0xEE);
    EXPECT_EQ(Base64_DecodedLength("Zm9vY"), 3);
}

TEST(Base64, DecodeIntoNoCapacityWritesNothing) {
    uint8_t out[2] = {0xEE, 0xEE};
    Base64_Decode("Zm9v", out, 0, true);
    EXPECT_EQ(out[0], 0xEE);
}

struct LengthCase {
    const char* text;
    int expected;
};

TEST(Base64, DecodedLengthTable) {
    const LengthCase cases[] = {
        {"", 0}, {"Zm9vYg==", 4}, {"Zm9vYmE=", 5}, {"Zm9vYmFy", 6}, {"Zg", 1}, {"Zm8", 2}, {"Z", 0},
        // The last group counts up to its first character that is no digit
        // of the alphabet, not past it.
        {"Zm9vY=Fy", 3}, {"Zg=A", 1},
    };
    // Padding is not needed for the count: two digits in the last group give 1 byte, three give 2,
    // and one gives none.
    for (const auto& c : cases)
        EXPECT_EQ(Base64_DecodedLength(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(Base64_DecodedLength(nullptr), 0);
}

} // namespace
