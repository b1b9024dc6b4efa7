/*
 * Checks SHA-1 and MD5 code against known digests, feeding messages whole and in pieces so that
 * buffering between calls is tested as well as the block arithmetic. Two helpers drive a fresh
 * context through init, update and final and return lowercase hex, which the parameterised suites
 * compare with their tables. The remaining tests work on a context directly, because they look at
 * state the hex text hides: digest words, the corrupted flag and the length counters.
 */
#include "core/base/Md5.h"
#include "core/base/Sha1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Each byte gives two digits, so a value below 16 keeps its leading zero: 0x0a becomes "0a". The
// buffer holds those two digits and the terminator.
std::string ToHex(const uint8_t* bytes, size_t n) {
    std::string s;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        s += two;
    }
    return s;
}

// A chunk of 0 means one update per repeat. Otherwise the message goes in slices with a shorter
// last one, so 56 bytes by 7 make eight updates and 3 bytes by 7 make one. An empty message with a
// nonzero chunk makes no update at all, which tests final straight after init.
std::string Sha1Hex(const std::string& message, size_t repeat = 1, size_t chunk = 0) {
    Sha1Context ctx;
    Sha1_Init(&ctx);
    for (size_t r = 0; r < repeat; ++r) {
        if (chunk == 0) {
            Sha1_Update(&ctx, message.data(), message.size());
        } else {
            for (size_t i = 0; i < message.size(); i += chunk)
                Sha1_Update(&ctx, message.data() + i, std::min(chunk, message.size() - i));
        }
    }
    EXPECT_EQ(Sha1_Final(&ctx), 1);
    uint8_t digest[20];
    Sha1_GetDigestBytes(&ctx, digest);
    return ToHex(digest, 20);
}

std::string Md5Hex(const std::string& message, size_t chunk = 0) {
    Md5Context ctx;
    Md5_Init(&ctx);
    if (chunk == 0) {
        Md5_Update(&ctx, message.data(), message.size());
    } else {
        for (size_t i = 0; i < message.size(); i += chunk)
            Md5_Update(&ctx, message.data() + i, std::min(chunk, message.size() - i));
    }
    // The result stays in the context, so there is no separate readout call as with SHA-1.
    Md5_Final(&ctx);
    return ToHex(ctx.digest, 16);
}

// The message is fed repeat times into one context, so a million-byte input needs only a
// one-character entry.
struct DigestCase {
    const char* name;
    std::string message;
    size_t repeat;
    const char* expected;
};

// FIPS 180 / RFC 3174 test vectors, plus the empty message.
const DigestCase kSha1Cases[] = {
    {"Abc", "abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"MillionA", "a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"RepeatedDigits", "0123456701234567012345670123456701234567012345670123456701234567", 10,
     "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
    {"Empty", "", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
};

class Sha1Vectors : public ::testing::TestWithParam<DigestCase> {};

TEST_P(Sha1Vectors, WholeAndInOddPieces) {
    const DigestCase& c = GetParam();
    EXPECT_EQ(Sha1Hex(c.message, c.repeat), c.expected);
    // The longest message here is 56 bytes. It fits one block, but its padding does not: the 0x80
    // mark and the 8-byte length push it into a second.
    if (c.repeat == 1) {
        EXPECT_EQ(Sha1Hex(c.message, 1, 1), c.expected);
        EXPECT_EQ(Sha1Hex(c.message, 1, 7), c.expected);
    }
}

TEST_P(Sha1Vectors, PortableBlocksGiveTheSameDigests) {
    const DigestCase& c = GetParam();
    // Both digests must be computed between the two switch calls; the comparisons need only the
    // strings and can wait.
    Sha1_UseProcessorInstructions(false);
    const std::string whole = Sha1Hex(c.message, c.repeat);
    const std::string chunks = Sha1Hex(c.message, c.repeat, 7);
    Sha1_UseProcessorInstructions(true);
    EXPECT_EQ(whole, c.expected);
    EXPECT_EQ(chunks, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Sha1, Sha1Vectors, ::testing::ValuesIn(kSha1Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sha1, DigestWordsAreTheBigEndianBytes) {
    Sha1Context ctx;
    Sha1_Init(&ctx);
    Sha1_Update(&ctx, "abc", 3);
    Sha1_Final(&ctx);
    // Word 0 holds the first eight hex digits of the digest as a number, and word 4 the last
    // eight.
    EXPECT_EQ(ctx.intermediateHash[0], 0xa9993e36u);
    EXPECT_EQ(ctx.intermediateHash[4], 0x9cd0d89du);
}

TEST(Sha1, SecondFinalKeepsDigest) {
    Sha1Context ctx;
    Sha1_Init(&ctx);
    Sha1_Update(&ctx, "abc", 3);
    ASSERT_EQ(Sha1_Final(&ctx), 1);
    uint32_t first[5];
    std::memcpy(first, ctx.intermediateHash, sizeof first);
    // A second final must answer success without padding and hashing again, which would replace
    // the five words.
    EXPECT_EQ(Sha1_Final(&ctx), 1);
    EXPECT_EQ(std::memcmp(first, ctx.intermediateHash, sizeof first), 0);
}

TEST(Sha1, UpdateAfterFinalCorrupts) {
    Sha1Context ctx;
    Sha1_Init(&ctx);
    Sha1_Update(&ctx, "abc", 3);
    ASSERT_EQ(Sha1_Final(&ctx), 1);
    // A finished digest cannot take more input, so the context is marked corrupted and the next
    // final answers 0.
    Sha1_Update(&ctx, "d", 1);
    EXPECT_TRUE(ctx.corrupted);
    EXPECT_EQ(Sha1_Final(&ctx), 0);
}

TEST(Sha1, EmptyUpdateAfterFinalChangesNothing) {
    Sha1Context ctx;
    Sha1_Init(&ctx);
    ASSERT_EQ(Sha1_Final(&ctx), 1);
    // A zero length is harmless even on a finished context, so an empty last piece does not spoil
    // the digest.
    Sha1_Update(&ctx, "d", 0);
    EXPECT_FALSE(ctx.corrupted);
}

TEST(Sha1, LengthOverflowCorruptsAndStopsInput) {
    Sha1Context ctx;
    Sha1_Init(&ctx);
    // Setting the counters by hand avoids hashing 2^61 bytes. Adding 8 bits wraps the low word to
    // 0, and the carry wraps the high word too.
    ctx.lengthHigh = 0xFFFFFFFFu;
    ctx.lengthLow = 0xFFFFFFF8u; // one byte short of 2^64 bits
    Sha1_Update(&ctx, "xyz", 3);
    EXPECT_TRUE(ctx.corrupted);
    EXPECT_EQ(ctx.messageBlockIndex, 1); // the carrying byte went in, the rest did not
    EXPECT_EQ(Sha1_Final(&ctx), 0);
}

struct Md5Case {
    const char* name;
    const char* message;
    const char* expected;
};

// RFC 1321 appendix A.5 test suite.
const Md5Case kMd5Cases[] = {
    {"Empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"A", "a", "0cc175b9c0f1b6a831c399e269772661"},
    {"Abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"MessageDigest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"Alphabet", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"AlphaNumeric", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"Digits80", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

class Md5Vectors : public ::testing::TestWithParam<Md5Case> {};

TEST_P(Md5Vectors, WholeAndInOddPieces) {
    const Md5Case& c = GetParam();
    EXPECT_EQ(Md5Hex(c.message), c.expected);
    EXPECT_EQ(Md5Hex(c.message, 1), c.expected);
    // Slices of 13 make the fifth piece of the 80-byte message cover bytes 52 to 64, so it crosses
    // the 64-byte block edge.
    EXPECT_EQ(Md5Hex(c.message, 13), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Md5, Md5Vectors, ::testing::ValuesIn(kMd5Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Md5, BitCountCarriesIntoHighWord) {
    Md5Context ctx;
    Md5_Init(&ctx);
    ctx.count[0] = 0xFFFFFFF8u; // one byte below 2^32 bits, block-aligned
    // Two bytes add 16 bits, and 0xFFFFFFF8 + 16 is 2^32 + 8: low word 8, high word 1.
    Md5_Update(&ctx, "ab", 2);
    EXPECT_EQ(ctx.count[0], 8u);
    EXPECT_EQ(ctx.count[1], 1u);
}

} // namespace
