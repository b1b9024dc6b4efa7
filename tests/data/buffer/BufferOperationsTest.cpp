/*
 * Tests the buffer classes directly, without ids or built-ins: fills, digests, base64, copies,
 * compression and files. Most cases build a small Buffer_Standard, put known bytes in it, run one
 * operation and compare the whole block along with the used size or seek position. Size and used
 * size are separate, and which of them an operation obeys is a point many cases turn on: digests
 * read the whole size, while base64 encoding, compression and saving stop at the used bytes. The
 * file cases work inside the fixture's sandbox and check the results on disk.
 */
#include "BufferTestSupport.h"

#include "data/buffer/BufferFileAccess.h"
#include "data/file/FileTestSupport.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace buftest;

namespace {

// Copies straight into the block, so the buffer must already be at least as large as the text;
// nothing grows it. The used size is set by hand because a raw copy does not change it, and the
// seek position stays where it was.
void PutText(IBuffer& buffer, const std::string& text) {
    std::memcpy(buffer.data, text.data(), text.size());
    buffer.usedSize = static_cast<int32_t>(text.size());
}

// --- Fill -------------------------------------------------------------------------

TEST(BufferFill, BytesAtEveryPositionOfTheRange) {
    Buffer_Standard buffer(6, buffer_fixed, 1);
    Value seven(7);
    // The arguments are offset, byte count, type, value, element length (-1 for the type's own)
    // and whether gaps are zeroed. The fill ends at 1 + 3 = 4, which becomes the used size, and
    // the seek position does not move.
    buffer.Fill(1, 3, buffer_u8, seven.p(), -1, true);
    EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{0, 7, 7, 7, 0, 0}));
    EXPECT_EQ(buffer.usedSize, 4);
    EXPECT_EQ(buffer.seekPosition, 0);
}

TEST(BufferFill, ElementsSitOnAlignedPositionsAndGapsAreZeroed) {
    Buffer_Standard buffer(12, buffer_fixed, 4);
    // A visible pattern tells zeroed bytes from untouched ones; a new block is zero already and
    // would hide the difference.
    for (int i = 0; i < 12; ++i)
        buffer.data[i] = 0xEE;
    Value one(0x0101);
    // The range is bytes 1 to 11. The first multiple of 4 in it is 4, so 1 to 3 are zeroed as a
    // gap, elements sit at 4 and 8, and byte 0 lies outside and keeps its 0xEE.
    buffer.Fill(1, 11, buffer_u16, one.p(), -1, true);
    EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{0xEE, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0}));
}

TEST(BufferFill, GapsAreKeptWithoutZeroGaps) {
    Buffer_Standard buffer(8, buffer_fixed, 4);
    for (int i = 0; i < 8; ++i)
        buffer.data[i] = 0xEE;
    Value one(1);
    // With an alignment of 4 the one-byte elements land on 0 and 4 only. The three bytes after
    // each keep what they held.
    buffer.Fill(0, 8, buffer_u8, one.p(), -1, false);
    EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{1, 0xEE, 0xEE, 0xEE, 1, 0xEE, 0xEE, 0xEE}));
}

TEST(BufferFill, ElementLengthSpacesElementsAndCutsTheImage) {
    Buffer_Standard buffer(8, buffer_fixed, 1);
    Value word(0x04030201);
    // The length of 3 is shorter than the four-byte image, so the last byte, 0x04, is never
    // written and the next element starts three bytes on.
    buffer.Fill(1, 7, buffer_u32, word.p(), 3, true);
    // Elements at 1 and 4 (three bytes each); at 7 one byte is left: the walk ends.
    EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{0, 1, 2, 3, 1, 2, 3, 0}));
}

TEST(BufferFill, LongFillMatchesTheSimplePattern) {
    // Large enough to take the doubling path; every position checked.
    Buffer_Standard buffer(100003, buffer_fixed, 8);
    Value word(0x44332211);
    buffer.Fill(5, -1, buffer_u32, word.p(), -1, true);
    for (int i = 0; i < 100003; ++i) {
        uint8_t expected = 0;
        // The fill starts at 5, so the first element sits at 8. An element counts only if it ends
        // inside the block: the one at 100000 would end at 100004, past 100003, so those last
        // bytes are expected to be zero.
        if (i >= 8 && i % 8 < 4 && i + (4 - i % 8) <= 100003)
            expected = static_cast<uint8_t>(0x11 * (i % 8 + 1));
        ASSERT_EQ(buffer.data[i], expected) << "at " << i;
    }
    // The used size is the end of the last whole element, 99992 + 4 = 99996; the zeroed tail does
    // not count.
    EXPECT_EQ(buffer.usedSize, 100000 - 8 + 4);
}

TEST(BufferFill, WrapBufferStartsAtTheReducedOffsetAndSplitsTheLastElement) {
    Buffer_Standard buffer(5, buffer_wrap, 1);
    Value word(0x0201);
    // Offset 9 becomes 9 - 5 = 4, and -1 covers the five bytes once. That is room for two u16
    // values and one odd byte.
    buffer.Fill(9, -1, buffer_u16, word.p(), -1, true);
    // From 4: elements at 4 (split onto 0) and 1; at 3 one byte is left: zeroed.
    EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{2, 1, 2, 0, 1}));
}

// A fill never enlarges a buffer, not even a grow buffer of size 0. An unknown type code and an
// offset at the very end also leave the bytes alone.
TEST(BufferFill, NothingForAnEmptyBufferOrAnUnknownType) {
    Buffer_Standard empty(0, buffer_grow, 1);
    Value one(1);
    empty.Fill(0, 4, buffer_u8, one.p(), -1, true);
    EXPECT_EQ(empty.size, 0);
    Buffer_Standard buffer(4, buffer_fixed, 1);
    buffer.Fill(0, 4, 42, one.p(), -1, true);
    buffer.Fill(4, 4, buffer_u8, one.p(), -1, true);
    EXPECT_EQ(Bytes(buffer), std::vector<uint8_t>(4, 0));
}

// --- Digests ------------------------------------------------------------------------

struct DigestCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // and underscores.
    const char* name;
    // Its length is also the size of the buffer, which decides where a range is cut or wraps.
    std::string content;
    int type;
    int offset;
    int count;
    const char* md5;
    const char* sha1;
    // A double because CRC32 leaves its result as a real, which holds any 32-bit value exactly.
    double crc;
};

class BufferDigests : public ::testing::TestWithParam<DigestCase> {};

// The three digests share one range and one buffer, so a mistake in cutting or wrapping the range
// shows in all of them.
TEST_P(BufferDigests, MatchPublishedValues) {
    const DigestCase& c = GetParam();
    Buffer_Standard buffer(static_cast<int>(c.content.size()), c.type, 1);
    PutText(buffer, c.content);
    buffer.usedSize = 0; // digests read the whole size, not the used bytes
    Value md5, sha1, crc;
    buffer.MD5(md5.p(), c.offset, c.count);
    buffer.SHA1(sha1.p(), c.offset, c.count);
    buffer.CRC32(crc.p(), c.offset, c.count);
    EXPECT_EQ(md5.Text(), c.md5);
    EXPECT_EQ(sha1.Text(), c.sha1);
    EXPECT_EQ(crc.v.real, c.crc);
}

// "clamped" asks for 100 bytes from offset 2 and gets the three that are there, so it matches
// "abc". "wrapped" starts at 4 in three bytes, which is index 1, and reads six: "bcabca".
// "zero_count" digests no bytes, and its CRC is the starting value 0xFFFFFFFF, as no final
// inversion is applied.
INSTANTIATE_TEST_SUITE_P(
    Vectors, BufferDigests,
    ::testing::Values(DigestCase{"abc", "abc", buffer_fixed, 0, -1, "900150983cd24fb0d6963f7d28e17f72",
                                 "a9993e364706816aba3e25717850c26c9cd0d89d", 3403398717.0},
                      DigestCase{"crc_check", "123456789", buffer_grow, 0, -1,
                                 "25f9e794323b453885f5181f1b624d0b",
                                 "f7c3bc1d808e04732adf679965ccc34ca7ae3441", 873187033.0},
                      DigestCase{"clamped", "xxabc", buffer_fixed, 2, 100, "900150983cd24fb0d6963f7d28e17f72",
                                 "a9993e364706816aba3e25717850c26c9cd0d89d", 3403398717.0},
                      DigestCase{"wrapped", "abc", buffer_wrap, 4, 6, "d586d229f80205fa6a043968831ccd43",
                                 "36c1a0efe371ff289a09eb6a33b6ddc56aaccde4", 1765743378.0},
                      DigestCase{"zero_count", "abc", buffer_fixed, 0, 0, "d41d8cd98f00b204e9800998ecf8427e",
                                 "da39a3ee5e6b4b0d3255bfef95601890afd80709", 4294967295.0}),
    [](const ::testing::TestParamInfo<DigestCase>& info) { return info.param.name; });

TEST(BufferDigestsExtra, CrcOfAbcIsTheUninvertedChecksum) {
    Buffer_Standard buffer(3, buffer_fixed, 1);
    PutText(buffer, "abc");
    Value crc;
    buffer.CRC32(crc.p(), 0, -1);
    // CRC-32 of "abc" is 0x352441C2; without the final inversion 0xCADBBE3D.
    EXPECT_EQ(crc.v.real, static_cast<double>(0xCADBBE3Du));
}

// The count runs round three bytes 33333 times and one byte more, starting and ending on the 'y'.
// The range is far longer than the block, so a digest that stopped at the end would not match.
TEST(BufferDigestsExtra, ManyRoundsOfASmallWrapBuffer) {
    Buffer_Standard buffer(3, buffer_wrap, 1);
    PutText(buffer, "xyz");
    Value sha1, crc;
    buffer.SHA1(sha1.p(), 1, 100000);
    buffer.CRC32(crc.p(), 1, 100000);
    EXPECT_EQ(sha1.Text(), "a3ad96e4f55071f86f7e850e7544519b46d2a6a6");
    EXPECT_EQ(crc.v.real, 588796089.0);
}

TEST(BufferDigestsExtra, EmptyBufferDigestsNothingButMd5IsLeftAlone) {
    Buffer_Standard buffer(0, buffer_grow, 1);
    // The 5 is a marker: MD5 of an empty buffer must leave its result untouched, while SHA1 and
    // CRC32 store their values for no input.
    Value md5(5), sha1, crc;
    buffer.MD5(md5.p(), 0, -1);
    buffer.SHA1(sha1.p(), 0, -1);
    buffer.CRC32(crc.p(), 0, -1);
    EXPECT_EQ(md5.v.real, 5.0);
    EXPECT_EQ(sha1.Text(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(crc.v.real, 4294967295.0);
}

// --- Base64 -------------------------------------------------------------------------

TEST(BufferBase64, EncodesTheUsedBytesOfTheRange) {
    Buffer_Standard buffer(32, buffer_fixed, 1);
    PutText(buffer, "hello world");
    Value text;
    // Eleven of the 32 bytes are used, and -1 stops there. The digests above would have read the
    // zeros behind them as well.
    buffer.Base64Encode(text.p(), 0, -1);
    EXPECT_EQ(text.Text(), "aGVsbG8gd29ybGQ=");
    buffer.Base64Encode(text.p(), 0, 3);
    EXPECT_EQ(text.Text(), "aGVs");
    Buffer_Standard empty(4, buffer_fixed, 1);
    // The result still holds text from the call before, so this also shows that an unused buffer
    // replaces it with empty text.
    empty.Base64Encode(text.p(), 0, -1);
    EXPECT_EQ(text.Text(), "");
}

TEST(BufferBase64, DecodesIntoAGrowBufferAtTheOffsetWithoutMoving) {
    Buffer_Standard buffer(0, buffer_grow, 1);
    // The three decoded bytes need 2 + 3 = 5 bytes, so the empty buffer grows and the two in front
    // are zero. The seek position stays at 0, which means the next read starts at the gap.
    EXPECT_TRUE(buffer.Base64Decode("TWFu", 2, -1));
    EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{0, 0, 'M', 'a', 'n'}));
    EXPECT_EQ(buffer.seekPosition, 0);
    EXPECT_EQ(buffer.usedSize, 5);
    // Empty and null text both return false, so the caller can tell "nothing decoded" from a
    // write.
    EXPECT_FALSE(buffer.Base64Decode("", 0, -1));
    EXPECT_FALSE(buffer.Base64Decode(nullptr, 0, -1));
}

// Three bytes are decoded and two fit. The call still returns true, so success does not promise
// that everything was stored.
TEST(BufferBase64, FixedBufferTakesWhatFits) {
    Buffer_Standard buffer(2, buffer_fixed, 1);
    EXPECT_TRUE(buffer.Base64Decode("TWFu", 0, -1));
    EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{'M', 'a'}));
}

// --- Copies ------------------------------------------------------------------------

TEST(BufferCopy, GrowDestinationIsResizedToFit) {
    Buffer_Standard source(4, buffer_fixed, 1);
    PutText(source, "abcd");
    Buffer_Standard destination(2, buffer_grow, 1);
    // Takes "bcd" from source offset 1 to offset 4. The grow buffer becomes exactly 4 + 3 = 7
    // bytes, and the bytes it gained before the copy are zero.
    source.CopyTo(1, 3, &destination, 4);
    EXPECT_EQ(destination.size, 7);
    EXPECT_EQ(Bytes(destination), (std::vector<uint8_t>{0, 0, 0, 0, 'b', 'c', 'd'}));
    EXPECT_EQ(destination.usedSize, 7);
}

TEST(BufferCopy, FixedDestinationCutsAndRefusesPastItsEnd) {
    Buffer_Standard source(4, buffer_fixed, 1);
    PutText(source, "abcd");
    Buffer_Standard destination(3, buffer_fixed, 1);
    // All four bytes are asked for, but from offset 1 only two fit, and the rest is dropped
    // without an error.
    source.CopyTo(0, -1, &destination, 1);
    EXPECT_EQ(Bytes(destination), (std::vector<uint8_t>{0, 'a', 'b'}));
    // A start at offset 3 in three bytes leaves no room at all, which is a failure and not a cut.
    EXPECT_EQ(IBuffer_CopyFromMemory(&destination, source.data, 4, 0, 4, 3, false, false, false), -1);
}

TEST(BufferCopy, BothSidesWrap) {
    Buffer_Standard source(3, buffer_wrap, 1);
    PutText(source, "abc");
    Buffer_Standard destination(4, buffer_wrap, 1);
    source.CopyTo(2, 5, &destination, 3);
    // Source from 2 round the end: c a b c a; written from 3 round the end,
    // the last a overwrites the first c.
    EXPECT_EQ(Bytes(destination), (std::vector<uint8_t>{'a', 'b', 'c', 'a'}));
    // The copy ran over the end, so the whole block counts as used, although the last byte was
    // written at 3.
    EXPECT_EQ(destination.usedSize, 4);
}

TEST(BufferCopy, CopyWithinOneBufferReadsTheOriginalBytes) {
    Buffer_Standard buffer(2, buffer_grow, 1);
    PutText(buffer, "ab");
    // Source and target overlap, and the buffer must also grow from 2 to 3 first. A plain forward
    // copy would read the 'a' it had just written and give "aaa".
    buffer.CopyTo(0, 2, &buffer, 1);
    EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{'a', 'a', 'b'}));
}

TEST(BufferCopy, IntoPlainMemory) {
    const uint8_t source[3] = {1, 2, 3};
    uint8_t destination[4] = {};
    // Four bytes from source index 1 are 2, 3, 1, 2. They go to destination indexes 2, 3, 0 and 1,
    // since both sides wrap.
    EXPECT_EQ(Buffer_CopyWrapped(destination, 4, source, 3, 1, 4, 2, true, true), 2);
    EXPECT_EQ(std::vector<uint8_t>(destination, destination + 4), (std::vector<uint8_t>{1, 2, 2, 3}));
    // A source of length 0 gives -1, so no index is ever reduced by a zero length.
    EXPECT_EQ(Buffer_CopyWrapped(destination, 4, source, 0, 0, 1, 0, false, false), -1);
}

// --- Compression --------------------------------------------------------------------

TEST(BufferCompression, RoundTripOfTheUsedBytes) {
    Buffer_Standard buffer(4096, buffer_fixed, 1);
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "line " + std::to_string(i) + "\n";
    // About 3000 characters in a block of 4096: the text read back must not carry the unused
    // zeros.
    PutText(buffer, text);
    int compressedLength = 0;
    uint8_t* compressed = buffer.Compress(0, -1, &compressedLength);
    ASSERT_NE(compressed, nullptr);
    EXPECT_LT(compressedLength, static_cast<int>(text.size()));
    // zlib itself reads the stream back.
    std::vector<uint8_t> check(text.size());
    uLongf checkLength = check.size();
    ASSERT_EQ(uncompress(check.data(), &checkLength, compressed, compressedLength), Z_OK);
    EXPECT_EQ(std::string(check.begin(), check.end()), text);

    // The compressed block is handed over with a last argument of true, and the test does not free
    // it afterwards. The inflated block has no such owner and is freed below.
    Buffer_Standard packed(compressed, compressedLength, buffer_grow, 1, true);
    packed.usedSize = compressedLength;
    int inflatedLength = 0;
    uint8_t* inflated = packed.Decompress(&inflatedLength);
    ASSERT_NE(inflated, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inflated), inflatedLength), text);
    MemoryManager::Free(inflated);
}

// A zlib stream has a header and a checksum, so one byte comes out longer than it went in. That
// must not count as a failure.
TEST(BufferCompression, OneByteStillCompresses) {
    Buffer_Standard buffer(1, buffer_fixed, 1);
    PutText(buffer, "x");
    int length = 0;
    uint8_t* compressed = buffer.Compress(0, -1, &length);
    ASSERT_NE(compressed, nullptr);
    EXPECT_GT(length, 0);
    MemoryManager::Free(compressed);
}

TEST(BufferCompression, EmptyRangeGivesNothing) {
    Buffer_Standard buffer(8, buffer_fixed, 1);
    // Starts at 5 to show that a null result also sets the length to 0. The size of 8 does not
    // help, as no byte is used.
    int length = 5;
    EXPECT_EQ(buffer.Compress(0, -1, &length), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(buffer.Decompress(&length), nullptr);
}

TEST(BufferCompression, DamagedOrTruncatedStreamsGiveNothing) {
    const std::string text(5000, 'q');
    std::vector<uint8_t> packed(compressBound(text.size()));
    uLongf packedLength = packed.size();
    ASSERT_EQ(
        compress(packed.data(), &packedLength, reinterpret_cast<const Bytef*>(text.data()), text.size()),
        Z_OK);
    // The cuts leave one byte, half the stream, and all but the last byte. The last case has all
    // its data and lacks only the end of the checksum.
    for (size_t cut : {size_t{1}, packedLength / 2, packedLength - 1}) {
        Buffer_Standard buffer(static_cast<int>(cut), buffer_fixed, 1);
        std::memcpy(buffer.data, packed.data(), cut);
        buffer.usedSize = static_cast<int32_t>(cut);
        int length = 7;
        EXPECT_EQ(buffer.Decompress(&length), nullptr) << "cut at " << cut;
        // No partial output is given: even where most of the text could be inflated, the result is
        // null and the length 0.
        EXPECT_EQ(length, 0);
    }
    // Read as a zlib header, "he" is 0x6865 = 26725, which is not a multiple of 31 as the format
    // demands.
    Buffer_Standard garbage(6, buffer_fixed, 1);
    PutText(garbage, "hello!");
    int length = 0;
    EXPECT_EQ(garbage.Decompress(&length), nullptr);
}

// Eight megabytes of zeros pack into under 20000 bytes, so the size of the input says nothing
// about the memory needed. The limit applies to the output.
TEST(BufferCompression, BombIsRefusedAtTheLimit) {
    const std::vector<uint8_t> zeros(8 << 20, 0);
    std::vector<uint8_t> packed(compressBound(zeros.size()));
    uLongf packedLength = packed.size();
    ASSERT_EQ(compress2(packed.data(), &packedLength, zeros.data(), zeros.size(), 9), Z_OK);
    ASSERT_LT(packedLength, 20000u);
    Buffer_Standard buffer(static_cast<int>(packedLength), buffer_fixed, 1);
    std::memcpy(buffer.data, packed.data(), packedLength);
    buffer.usedSize = static_cast<int32_t>(packedLength);

    // The limit is a global shared with other tests. It is put back before the assertions that
    // follow, since a failed ASSERT leaves the function at once.
    const int64_t saved = Buffer_DecompressLimit;
    Buffer_DecompressLimit = 1 << 20;
    int length = 0;
    EXPECT_EQ(buffer.Decompress(&length), nullptr);
    // The limit is inclusive: output of exactly this many bytes still passes.
    Buffer_DecompressLimit = 8 << 20; // exactly enough
    uint8_t* inflated = buffer.Decompress(&length);
    Buffer_DecompressLimit = saved;
    ASSERT_NE(inflated, nullptr);
    EXPECT_EQ(length, 8 << 20);
    MemoryManager::Free(inflated);
}

// --- Files ------------------------------------------------------------------------

// Files go through the sandbox: names land in the test's own save area.
class BufferFiles : public filetest::FileWorld {
protected:
    // Gives the real path on disk for a name that Save and Load take relative to the sandbox.
    std::string Saved(const char* name) const { return save + "/" + name; }
};

TEST_F(BufferFiles, SaveWritesTheUsedRangeAndLoadCopiesItBack) {
    Buffer_Standard buffer(16, buffer_fixed, 1);
    PutText(buffer, "0123456789");
    // Offset 2 and count 5 pick "23456" out of the ten used bytes.
    ASSERT_TRUE(buffer.Save("a.bin", 2, 5));
    EXPECT_EQ(ReadFile(Saved("a.bin")), "23456");

    Buffer_Standard target(0, buffer_grow, 1);
    // The arguments are file offset, count and destination offset: "345" goes behind two zero
    // bytes, and the seek position stays at 0.
    ASSERT_TRUE(target.Load("a.bin", 1, 3, 2));
    EXPECT_EQ(Bytes(target), (std::vector<uint8_t>{0, 0, '3', '4', '5'}));
    EXPECT_EQ(target.seekPosition, 0);
}

// A whole file loaded into an empty grow buffer becomes its block; every
// load leaves what growing and copying in would: the size, the used bytes,
// the seek position (0 once it lay past the new size).
TEST_F(BufferFiles, LoadIntoAnEmptyBufferLeavesWhatACopyWould) {
    WriteFile(Saved("a.bin"), "0123456789");
    WriteFile(Saved("empty.bin"), "");
    struct Case {
        const char* name;
        const char* file;
        // Negative offsets act as 0, and a count of -1 or one past the end takes what the file
        // has, so 50 yields ten bytes.
        int seek, sourceOffset, count, destinationOffset;
        // A std::string and not a C string, because one row expects zero bytes at the front, which
        // would end a C string.
        std::string bytes;
        int seekAfter;
    } cases[] = {
        {"whole", "a.bin", 0, 0, -1, 0, "0123456789", 0},
        {"count past the end", "a.bin", 0, 0, 50, 0, "0123456789", 0},
        {"negative offsets", "a.bin", 0, -4, -1, -2, "0123456789", 0},
        {"seek inside", "a.bin", 4, 0, -1, 0, "0123456789", 4},
        {"seek past the size", "a.bin", 20, 0, -1, 0, "0123456789", 0},
        {"part", "a.bin", 0, 2, 3, 0, "234", 0},
        {"at an offset", "a.bin", 0, 0, -1, 2, std::string("\0\0", 2) + "0123456789", 0},
        {"empty file", "empty.bin", 0, 0, -1, 0, "", 0},
    };
    for (const Case& c : cases) {
        Buffer_Standard buffer;
        // Set before the load to show both outcomes: 4 lies inside the ten loaded bytes and is
        // kept, 20 does not and becomes 0.
        buffer.seekPosition = c.seek;
        ASSERT_TRUE(buffer.Load(c.file, c.sourceOffset, c.count, c.destinationOffset)) << c.name;
        const std::vector<uint8_t> bytes = Bytes(buffer);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes) << c.name;
        EXPECT_EQ(buffer.size, int(c.bytes.size())) << c.name;
        EXPECT_EQ(buffer.usedSize, int(c.bytes.size())) << c.name;
        EXPECT_EQ(buffer.seekPosition, c.seekAfter) << c.name;
        // The block is one byte longer than its contents, 11 for ten bytes, whichever way the load
        // went. An empty file leaves no block.
        EXPECT_EQ(buffer.blockSize, c.bytes.empty() ? 0 : int64_t(c.bytes.size()) + 1) << c.name;
    }
}

// The second text is shorter on purpose: writing over the old file in place would leave six of its
// bytes behind.
TEST_F(BufferFiles, SaveReplacesTheOldFileWhole) {
    Buffer_Standard longer(8, buffer_fixed, 1);
    PutText(longer, "AAAAAAAA");
    ASSERT_TRUE(longer.Save("a.bin", 0, -1));
    Buffer_Standard shorter(2, buffer_fixed, 1);
    PutText(shorter, "bb");
    ASSERT_TRUE(shorter.Save("a.bin", 0, -1));
    int64_t size = 0;
    uint8_t* block = BufferFile_ReadWhole("a.bin", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 2);
    // Built without a length, so it relies on the zero byte that follows the two bytes read.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block)), "bb");
    MemoryManager::Free(block);
    // No temporary file is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(save))
        names.push_back(entry.path().filename().string());
    // The listing must hold just the one name, so anything else left in the save area fails the
    // test.
    EXPECT_EQ(names, std::vector<std::string>{"a.bin"});
}

TEST_F(BufferFiles, LoadRefusesUrlsAndMissingFilesAndSaveStaysInTheSaveArea) {
    Buffer_Standard target(0, buffer_grow, 1);
    // Both web schemes are refused like a missing file, with false and no exception.
    EXPECT_FALSE(target.Load("http://example.invalid/a", 0, -1, 0));
    EXPECT_FALSE(target.Load("https://example.invalid/a", 0, -1, 0));
    EXPECT_FALSE(target.Load("missing.bin", 0, -1, 0));
    // An absolute path that leaves the save area is refused, and the next check makes sure that
    // nothing was written there.
    EXPECT_FALSE(target.Save((outside + "/x").c_str(), 0, -1));
    EXPECT_FALSE(Exists(outside + "/x"));
    // A file shipped beside the game is read when the save area has none.
    WriteFile(game + "/shipped.bin", "abc");
    // The same target is used after the failed loads, so they must have left it empty for the
    // bytes to match.
    ASSERT_TRUE(target.Load("shipped.bin", 0, -1, 0));
    EXPECT_EQ(Bytes(target), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

} // namespace
