/*
 * Checks how Buffer_Standard and Buffer_Fast store and fetch typed values. The first tests compare
 * bytes, statuses, seek position and used size with figures worked out by hand. The later ones do
 * the same accesses two ways on twin buffers, such as WriteValue against Write or a BufferRun
 * against single accesses, and demand equal results; spot checks with fixed bytes go with some of
 * them. A BufferRun keeps its progress until Finish or the end of its scope, so a buffer is
 * compared only once its run has closed.
 */
#include "BufferTestSupport.h"
#include "core/value/ValueConversion.h"

#include "core/value/ValueConversion.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <string>

using namespace buftest;

namespace {

// The low nine bits of the argument count, and what they give is raised to a power of two: 600 &
// 511 is 88, which becomes 128, while 512 and 1024 leave 0, which becomes 1. 511 rises to 512, so
// the result can need one bit more than the argument kept.
TEST(BufferConstruction, AlignmentIsReducedToNineBitsThenRaisedToAPowerOfTwo) {
    struct Case {
        int given;
        int expected;
    } cases[] = {{0, 1}, {1, 1}, {3, 4}, {4, 4}, {600, 128}, {256, 256}, {511, 512}, {512, 1}, {1024, 1}};
    for (const Case& c : cases) {
        Buffer_Standard buffer(8, buffer_fixed, c.given);
        EXPECT_EQ(buffer.alignment, c.expected) << "alignment " << c.given;
        // The alignment has to hold for the address of the data, not just for offsets inside it.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data) % c.expected, 0u);
    }
}

TEST(BufferConstruction, NewBlockIsZeroedAndEmptyOfUse) {
    Buffer_Standard buffer(16, buffer_grow, 8);
    EXPECT_EQ(Bytes(buffer), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(buffer.usedSize, 0);
    EXPECT_EQ(buffer.seekPosition, 0);
    // The block is 16 + 8 bytes: size plus alignment is enough to place the data on an aligned
    // address wherever the block itself starts.
    EXPECT_EQ(buffer.blockSize, 24);
}

TEST(BufferWrite, PaddingBeforeAnAlignedValueIsSkippedNotWritten) {
    Buffer_Standard buffer(8, buffer_fixed, 4);
    // Put marks bytes 1 to 3 directly. After the u8 the position is 1, which alignment 4 rounds up
    // to 4, so the u32 fills bytes 4 to 7 and the marks must survive. A writer that zeroed its
    // padding would lose them.
    Put(buffer, {0, 0xAA, 0xBB, 0xCC});
    Value byte(7), word(0x01020304);
    EXPECT_EQ(buffer.Write(buffer_u8, byte.p()), kBufferOk);
    EXPECT_EQ(buffer.Write(buffer_u32, word.p()), kBufferOk);
    EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{7, 0xAA, 0xBB, 0xCC, 4, 3, 2, 1}));
    EXPECT_EQ(buffer.usedSize, 8);
    EXPECT_EQ(buffer.seekPosition, 8);
}

TEST(BufferWrite, FixedBufferRefusesAValueThatDoesNotFit) {
    Buffer_Standard buffer(4, buffer_fixed, 1);
    // From position 1 four bytes would end at 5, one past the size. The refusal has to come before
    // the first byte is stored, so that block, used size and position stay as they were.
    buffer.Seek(buffer_seek_start, 1);
    Value word(0x01020304);
    EXPECT_EQ(buffer.Write(buffer_u32, word.p()), kBufferNoRoom);
    EXPECT_EQ(Bytes(buffer), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(buffer.usedSize, 0);
    EXPECT_EQ(buffer.seekPosition, 1);
}

// One Real serves for three widths: four bytes do not fit in 2, two fill it exactly, and then not
// even one more fits. The refused u32 must leave the position at 0, or the u16 after it would have
// no room.
TEST(BufferWrite, VbufferBehavesAsFixed) {
    Buffer_Standard buffer(2, buffer_vbuffer, 1);
    Value word(1);
    EXPECT_EQ(buffer.Write(buffer_u32, word.p()), kBufferNoRoom);
    EXPECT_EQ(buffer.Write(buffer_u16, word.p()), kBufferOk);
    EXPECT_EQ(buffer.Write(buffer_u8, word.p()), kBufferNoRoom);
}

// Doubling 0 gives 0, so the new size has to come from the need instead, the 8 bytes of an f64.
TEST(BufferWrite, GrowBufferOfSizeZeroGrowsToExactlyTheFirstValue) {
    Buffer_Standard buffer(0, buffer_grow, 1);
    Value d(2.5);
    EXPECT_EQ(buffer.Write(buffer_f64, d.p()), kBufferOk);
    EXPECT_EQ(buffer.size, 8);
    EXPECT_EQ(buffer.usedSize, 8);
}

// The first four bytes fit as they are, 8 needs one doubling, 12 needs 8 doubled to 16, and the
// fourth write fills those 16 without growth.
TEST(BufferWrite, GrowBufferDoublesItsSize) {
    Buffer_Standard buffer(4, buffer_grow, 1);
    Value word(1);
    std::vector<int> sizes;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(buffer.Write(buffer_u32, word.p()), kBufferOk);
        sizes.push_back(buffer.size);
    }
    EXPECT_EQ(sizes, (std::vector<int>{4, 8, 16, 16}));
    EXPECT_EQ(buffer.usedSize, 16);
}

TEST(BufferWrite, WrapBufferSplitsValuesAndKeepsTheStreamAligned) {
    Buffer_Standard buffer(6, buffer_wrap, 4);
    // The second value starts at 4 and is split: 0x11 and 0x22 go to bytes 4 and 5, 0x33 and 0x44
    // go round to bytes 0 and 1 over the start of the first value.
    Value first(0x11111111), second(0x44332211), third(0x0D0C0B0A);
    ASSERT_EQ(buffer.Write(buffer_u32, first.p()), kBufferOk);
    ASSERT_EQ(buffer.Write(buffer_u32, second.p()), kBufferOk);
    EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{0x33, 0x44, 0x11, 0x11, 0x11, 0x22}));
    EXPECT_EQ(buffer.seekPosition, 2);
    // wrapPhase keeps what alignment loses when the position goes round: a round of 6 is 2 more
    // than a multiple of 4. Position 2 plus phase 2 is 4, already aligned, so the third value
    // starts at 2. Rounding the bare 2 up to 4 would leave a gap in the stream.
    EXPECT_EQ(buffer.wrapPhase, 2);
    // Stream position 8 is block position 2.
    ASSERT_EQ(buffer.Write(buffer_u32, third.p()), kBufferOk);
    EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{0x33, 0x44, 0x0A, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ(buffer.seekPosition, 0);
}

TEST(BufferWrite, WrapBufferOfSizeZeroRefusesWithoutHanging) {
    // A size of 0 leaves nothing to reduce a position by: a remainder would divide by zero, and a
    // loop taking off the size would not end. Each kind of access has to deal with it first.
    Buffer_Standard buffer(0, buffer_wrap, 4);
    Value word(1);
    EXPECT_EQ(buffer.Write(buffer_u32, word.p()), kBufferNoRoom);
    Value out;
    // kBufferUnknownType is also the status of a read outside the block. The out value tells the
    // cases apart: kBufferReadOutside here, 0 for a type that does not exist.
    EXPECT_EQ(buffer.Read(buffer_u32, out.p()), kBufferUnknownType);
    EXPECT_EQ(out.v.real, kBufferReadOutside);
    EXPECT_EQ(buffer.Seek(buffer_seek_relative, -5), 0);
    buffer.Poke(3, buffer_u8, word.p());
    buffer.Peek(3, buffer_u8, out.p());
    EXPECT_EQ(out.v.real, kBufferReadOutside);
}

TEST(BufferWrite, UnknownDataTypeIsRefused) {
    Buffer_Standard buffer(8, buffer_fixed, 1);
    Value one(1);
    EXPECT_EQ(buffer.Write(0, one.p()), kBufferUnknownType);
    EXPECT_EQ(buffer.Write(14, one.p()), kBufferUnknownType);
    EXPECT_EQ(buffer.usedSize, 0);
}

TEST(BufferWrite, NullTextIsRefused) {
    Buffer_Standard buffer(8, buffer_fixed, 1);
    EXPECT_EQ(buffer.WriteString(nullptr), kBufferUnknownType);
    EXPECT_EQ(buffer.seekPosition, 0);
}

// Every fixed-size type: bytes written, then the value and kind read back.
struct TypeCase {
    // Becomes the suffix of the test's name, so GoogleTest needs it unique and made of letters,
    // digits or underscores.
    const char* name;
    int type;
    // Handed to Write as a Real, whatever the type.
    double written;
    // Its length is also the expected width, checked against Buffer_SizeOf and the seek position.
    std::vector<uint8_t> bytes;
    RValueKind kind;
    // A double for each kind, cast to the kind's own member in the test. Even 4294967295 is exact
    // in a double.
    double readBack;
};

class BufferTypeTable : public ::testing::TestWithParam<TypeCase> {};

// With alignment 1 and a start at 0, the position after the write equals the width of the type, so
// one row can check the block, the position and Buffer_SizeOf together. The seek back lets the
// read decode the very bytes just compared.
TEST_P(BufferTypeTable, WritesLittleEndianBytesAndReadsBackByKind) {
    const TypeCase& c = GetParam();
    Buffer_Standard buffer(16, buffer_fixed, 1);
    Value value(c.written);
    ASSERT_EQ(buffer.Write(c.type, value.p()), kBufferOk);
    EXPECT_EQ(Bytes(buffer, 0, static_cast<int>(c.bytes.size())), c.bytes);
    EXPECT_EQ(buffer.seekPosition, static_cast<int>(c.bytes.size()));
    EXPECT_EQ(Buffer_SizeOf(c.type), static_cast<int>(c.bytes.size()));
    buffer.Seek(buffer_seek_start, 0);
    Value out;
    ASSERT_EQ(buffer.Read(c.type, out.p()), kBufferOk);
    ASSERT_EQ(out.Kind(), c.kind);
    // The payload members share storage, so the one that the kind names has to be looked at; real
    // would show an integer's bits as some other number.
    switch (c.kind) {
    case RValueKind::Int32:
        EXPECT_EQ(out.v.i32, static_cast<int32_t>(c.readBack));
        break;
    case RValueKind::Int64:
        EXPECT_EQ(out.v.i64, static_cast<int64_t>(c.readBack));
        break;
    default:
        EXPECT_EQ(out.v.real, c.readBack);
        break;
    }
}

// Some rows do not come back as they went in: 300 in a u8 wraps to 300 - 256 = 44, and a bool
// stores 7 as 1. A u32 is read as an Int64 because 4294967295 does not fit an Int32. 258 is
// 0x0102, so its low byte 2 comes first.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, BufferTypeTable,
    ::testing::Values(
        TypeCase{"u8", buffer_u8, 300, {44}, RValueKind::Int32, 44},
        TypeCase{"s8", buffer_s8, -2, {0xFE}, RValueKind::Int32, -2},
        TypeCase{"u16", buffer_u16, 65535, {0xFF, 0xFF}, RValueKind::Int32, 65535},
        TypeCase{"s16", buffer_s16, -2, {0xFE, 0xFF}, RValueKind::Int32, -2},
        TypeCase{"u32", buffer_u32, 4294967295.0, {0xFF, 0xFF, 0xFF, 0xFF}, RValueKind::Int64, 4294967295.0},
        TypeCase{"s32", buffer_s32, -1, {0xFF, 0xFF, 0xFF, 0xFF}, RValueKind::Int32, -1},
        TypeCase{"f16", buffer_f16, 1.0, {0x00, 0x3C}, RValueKind::Real, 1.0},
        TypeCase{"f32", buffer_f32, 0.5, {0, 0, 0, 0x3F}, RValueKind::Real, 0.5},
        TypeCase{"f64", buffer_f64, 2.5, {0, 0, 0, 0, 0, 0, 4, 0x40}, RValueKind::Real, 2.5},
        TypeCase{"bool", buffer_bool, 7, {1}, RValueKind::Int32, 1},
        TypeCase{"u64", buffer_u64, 258, {2, 1, 0, 0, 0, 0, 0, 0}, RValueKind::Int64, 258}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return info.param.name; });

TEST(BufferRead, U32AllOnesIsAnInt64AndS32IsMinusOne) {
    Buffer_Standard buffer(4, buffer_fixed, 1);
    Put(buffer, {0xFF, 0xFF, 0xFF, 0xFF});
    Value out;
    // Peek leaves the position alone and takes its own offset, so both types decode the same four
    // bytes. The second has to replace the Int64 kind that the first left in out.
    buffer.Peek(0, buffer_u32, out.p());
    ASSERT_EQ(out.Kind(), RValueKind::Int64);
    EXPECT_EQ(out.v.i64, 4294967295LL);
    buffer.Peek(0, buffer_s32, out.p());
    ASSERT_EQ(out.Kind(), RValueKind::Int32);
    EXPECT_EQ(out.v.i32, -1);
}

// Writing a bool turns 7 into 1, but reading does no such thing: a 7 stored as a u8 comes back as
// 7. Code that compares a bool it read with 1 therefore depends on how the byte was written.
TEST(BufferRead, BoolPokedAsAByteReadsBackUnchanged) {
    Buffer_Standard buffer(1, buffer_fixed, 1);
    Value seven(7);
    buffer.Poke(0, buffer_u8, seven.p());
    Value out;
    ASSERT_EQ(buffer.Read(buffer_bool, out.p()), kBufferOk);
    EXPECT_EQ(out.v.i32, 7);
}

TEST(BufferRead, PastTheEndOfAFixedBufferGivesMinusThree) {
    Buffer_Standard buffer(4, buffer_fixed, 1);
    // Position 2 plus four bytes is 6, past the size of 4, and the failed read leaves the position
    // at 2. Position 4, just after the last byte, can be sought to but leaves nothing for even a
    // u8.
    buffer.Seek(buffer_seek_start, 2);
    Value out;
    EXPECT_EQ(buffer.Read(buffer_u32, out.p()), kBufferUnknownType);
    EXPECT_EQ(out.Kind(), RValueKind::Real);
    EXPECT_EQ(out.v.real, kBufferReadOutside);
    EXPECT_EQ(buffer.seekPosition, 2);
    buffer.Seek(buffer_seek_start, 4);
    EXPECT_EQ(buffer.Read(buffer_u8, out.p()), kBufferUnknownType);
    EXPECT_EQ(out.v.real, kBufferReadOutside);
}

TEST(BufferRead, UnknownTypeGivesZeroWithoutMoving) {
    Buffer_Standard buffer(4, buffer_fixed, 1);
    Value out;
    EXPECT_EQ(buffer.Read(99, out.p()), kBufferUnknownType);
    // Here out gets 0 rather than kBufferReadOutside: the position is inside the block, and it is
    // the type that fails.
    EXPECT_EQ(out.v.real, 0.0);
    EXPECT_EQ(buffer.seekPosition, 0);
}

TEST(BufferRead, WrapBufferReadsAcrossTheEnd) {
    Buffer_Standard buffer(6, buffer_wrap, 1);
    Put(buffer, {0x33, 0x44, 0, 0, 0x11, 0x22});
    // From 4 the value takes bytes 4, 5, 0 and 1, which are 0x11, 0x22, 0x33 and 0x44 from the low
    // byte up. The position ends at (4 + 4) % 6 = 2.
    buffer.Seek(buffer_seek_start, 4);
    Value out;
    ASSERT_EQ(buffer.Read(buffer_u32, out.p()), kBufferOk);
    EXPECT_EQ(out.v.i64, 0x44332211);
    EXPECT_EQ(buffer.seekPosition, 2);
}

TEST(BufferStrings, StringWritesItsTerminatorAndTextDoesNot) {
    Buffer_Standard buffer(8, buffer_grow, 1);
    Value ab("ab");
    ASSERT_EQ(buffer.Write(buffer_string, ab.p()), kBufferOk);
    EXPECT_EQ(buffer.seekPosition, 3);
    ASSERT_EQ(buffer.Write(buffer_text, ab.p()), kBufferOk);
    EXPECT_EQ(buffer.seekPosition, 5);
    // The 0 at byte 2 is the terminator of the string. The 0 at byte 5 comes from the zeroed block
    // and lies past the five bytes written.
    EXPECT_EQ(Bytes(buffer, 0, 6), (std::vector<uint8_t>{'a', 'b', 0, 'a', 'b', 0}));
}

TEST(BufferStrings, ReadingStopsAtTheTerminatorOrTheEndAndSkipsOnePastIt) {
    Buffer_Standard buffer(6, buffer_fixed, 1);
    Put(buffer, {'a', 'b', 0, 'c', 'd', 'e'});
    Value out;
    ASSERT_EQ(buffer.Read(buffer_text, out.p()), kBufferOk);
    EXPECT_EQ(out.Text(), "ab");
    EXPECT_EQ(buffer.seekPosition, 3);
    ASSERT_EQ(buffer.Read(buffer_string, out.p()), kBufferOk);
    EXPECT_EQ(out.Text(), "cde");
    // No terminator follows "cde", so the text ends with the block at 6, yet the position still
    // takes the extra step and lands on 7. Code that uses seekPosition as an index has to allow
    // for a value past the size.
    EXPECT_EQ(buffer.seekPosition, 7);
    // An offset equal to the size is accepted for a string and gives empty text, not an error
    // value.
    buffer.Peek(6, buffer_string, out.p());
    EXPECT_EQ(out.Text(), "");
}

TEST(BufferStrings, NumbersAreWrittenAsTheirText) {
    Buffer_Standard buffer(8, buffer_fixed, 1);
    Value twelve(12);
    ASSERT_EQ(buffer.Write(buffer_string, twelve.p()), kBufferOk);
    // The Real is turned into text first, without decimals: two digits and the terminator make
    // three bytes.
    EXPECT_EQ(Bytes(buffer, 0, 3), (std::vector<uint8_t>{'1', '2', 0}));
}

// The seeks build on one another. An end seek counts back, 10 - 3 = 7, and a result below 0 is
// raised to 0, but a start seek past the size is kept as 25. From there -30 gives 0 and +4 gives
// 4, which the unknown base 7 leaves unchanged.
TEST(BufferSeek, EachBaseAndItsBounds) {
    Buffer_Standard buffer(10, buffer_fixed, 1);
    EXPECT_EQ(buffer.Seek(buffer_seek_end, 3), 7);
    EXPECT_EQ(buffer.Seek(buffer_seek_end, 20), 0);
    EXPECT_EQ(buffer.Seek(buffer_seek_start, -5), 0);
    EXPECT_EQ(buffer.Seek(buffer_seek_start, 25), 25);
    EXPECT_EQ(buffer.Seek(buffer_seek_relative, -30), 0);
    EXPECT_EQ(buffer.Seek(buffer_seek_relative, 4), 4);
    EXPECT_EQ(buffer.Seek(7, 1), 4);
}

TEST(BufferSeek, RelativeSeekInAWrapBufferRunsRoundBothWays) {
    Buffer_Standard buffer(6, buffer_wrap, 4);
    // 8 is one round of 6 plus 2, and that round sets the phase to 6 % 4 = 2. Going back 4 from 2
    // crosses the start to 4 and takes the round off again, so the phase returns to 0. The last
    // seek ends at 0, as 2000000004 is a multiple of 6.
    EXPECT_EQ(buffer.Seek(buffer_seek_relative, 8), 2);
    EXPECT_EQ(buffer.wrapPhase, 2);
    EXPECT_EQ(buffer.Seek(buffer_seek_relative, -4), 4);
    EXPECT_EQ(buffer.wrapPhase, 0);
    // A billion rounds take no longer than one.
    EXPECT_EQ(buffer.Seek(buffer_seek_relative, 2000000000), (4 + 2000000000) % 6);
}

TEST(BufferSeek, FarSeekPositionInAWrapBufferIsBroughtBackWithoutLooping) {
    Buffer_Standard buffer(1, buffer_wrap, 1);
    // Whichever step brings INT32_MAX back into a block of one byte has to use a remainder: taking
    // off the size again and again would need about two billion turns.
    buffer.Seek(buffer_seek_start, INT32_MAX);
    Value byte(9);
    EXPECT_EQ(buffer.Write(buffer_u8, byte.p()), kBufferOk);
    EXPECT_EQ(buffer.data[0], 9);
}

TEST(BufferPeekPoke, PokeLeavesTheSeekPositionAndRaisesTheUsedSize) {
    Buffer_Standard buffer(8, buffer_fixed, 4);
    Value word(0x0A0B0C0D);
    buffer.Poke(1, buffer_u32, word.p()); // no alignment for poke
    EXPECT_EQ(Bytes(buffer, 0, 5), (std::vector<uint8_t>{0, 0x0D, 0x0C, 0x0B, 0x0A}));
    EXPECT_EQ(buffer.seekPosition, 0);
    // The used size follows the end of the poked value, 1 + 4 = 5, so it can lie beyond a seek
    // position that has not moved.
    EXPECT_EQ(buffer.usedSize, 5);
    Value out;
    buffer.Peek(1, buffer_u32, out.p());
    EXPECT_EQ(out.v.i64, 0x0A0B0C0D);
}

TEST(BufferPeekPoke, OutOfRangeOffsetsChangeNothing) {
    Buffer_Standard buffer(4, buffer_grow, 1);
    Value word(0x01020304);
    buffer.Poke(-1, buffer_u8, word.p());
    buffer.Poke(1, buffer_u32, word.p()); // would pass the end: no growth
    buffer.Poke(0, 99, word.p());
    EXPECT_EQ(Bytes(buffer), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(buffer.size, 4);
    // 42 marks an out that nobody touched. Offsets outside the block leave it as it was, unlike
    // Read, which sets kBufferReadOutside, while an unknown type at a valid offset sets it to 0.
    Value out(42);
    buffer.Peek(-1, buffer_u8, out.p());
    buffer.Peek(1, buffer_u32, out.p());
    EXPECT_EQ(out.v.real, 42.0);
    buffer.Peek(0, 99, out.p());
    EXPECT_EQ(out.v.real, 0.0);
}

TEST(BufferPeekPoke, WrapBufferReducesTheOffsetAndSplitsTheValue) {
    Buffer_Standard buffer(4, buffer_wrap, 1);
    Value word(0x04030201);
    // 7 % 4 is 3, so the low byte 1 goes to byte 3 and the bytes 2, 3 and 4 go round to bytes 0 to
    // 2. A value that crosses the end makes the whole buffer count as used. The peek at 11 reduces
    // to the same 3.
    buffer.Poke(7, buffer_u32, word.p());
    EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{2, 3, 4, 1}));
    EXPECT_EQ(buffer.usedSize, 4);
    Value out;
    buffer.Peek(11, buffer_u32, out.p());
    EXPECT_EQ(out.v.i64, 0x04030201);
}

TEST(BufferWriteBytes, OnlyBytesAndGrowthToTwiceTheSize) {
    Buffer_Standard grow(4, buffer_grow, 1);
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(grow.WriteBytes(buffer_u16, bytes, 6), kBufferOnlyU8);
    // Six bytes do not fit in 4, and the size doubles to 8 instead of stopping at the 6 needed.
    // Position and used size follow the bytes written, not the new size.
    EXPECT_EQ(grow.WriteBytes(buffer_u8, bytes, 6), kBufferOk);
    EXPECT_EQ(grow.size, 8);
    EXPECT_EQ(grow.seekPosition, 6);
    EXPECT_EQ(grow.usedSize, 6);
    Buffer_Standard wrap(4, buffer_wrap, 1);
    // A wrap buffer of 4 refuses six bytes outright instead of going round over its own start.
    EXPECT_EQ(wrap.WriteBytes(buffer_u8, bytes, 6), kBufferNoRoom);
}

TEST(BufferResize, KeepsContentZeroesNewBytesAndResetsAPositionPastTheEnd) {
    Buffer_Standard buffer(4, buffer_fixed, 8);
    Put(buffer, {1, 2, 3, 4});
    // Put does not count the bytes it stores, so usedSize is set by hand; left at 0 it would not
    // show the cut to 2 further down.
    buffer.usedSize = 4;
    buffer.Seek(buffer_seek_start, 3);
    buffer.Resize(6);
    EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0}));
    // The alignment has to hold for the resized data as well, not just for what the constructor
    // set up.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data) % 8, 0u);
    EXPECT_EQ(buffer.seekPosition, 3);
    buffer.Resize(2);
    EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{1, 2}));
    // Position 3 no longer lies inside 2 bytes and goes back to 0, not to the new end, while
    // usedSize is cut from 4 to 2. The negative size that follows is ignored.
    EXPECT_EQ(buffer.seekPosition, 0);
    EXPECT_EQ(buffer.usedSize, 2);
    buffer.Resize(-1);
    EXPECT_EQ(buffer.size, 2);
}

TEST(BufferHelpers, StringRoundTripThroughTheScratchValue) {
    Buffer_Standard buffer(0, buffer_grow, 1);
    ASSERT_EQ(buffer.WriteString("hello"), kBufferOk);
    buffer.Seek(buffer_seek_start, 0);
    // A bare RValue has no destructor to rely on here, so the test calls Free itself, after the
    // comparison has finished with the text.
    RValue text;
    RValue_MakeUndefined(&text);
    buffer.Read(buffer_string, &text);
    EXPECT_STREQ(RValue_GetCString(&text), "hello");
    text.Free();
}

TEST(BufferHelpers, GetBytesClampsToTheUsedBytes) {
    Buffer_Standard buffer(8, buffer_fixed, 1);
    Put(buffer, {1, 2, 3, 4, 5, 6, 7, 8});
    buffer.usedSize = 5;
    uint8_t* block = nullptr;
    int count = 0;
    // With 5 bytes used, offset 3 leaves 2, so the count of 10 is cut to 2 and the 6, 7 and 8
    // still lying in the block are not handed out. The copy belongs to the caller, who releases it
    // with MemoryManager::Free.
    buffer.GetBytes(&block, &count, 3, 10);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(block[0], 4);
    MemoryManager::Free(block);
    // A negative offset counts as 0, and a count of -1 asks for everything used.
    buffer.GetBytes(&block, &count, -4, -1);
    EXPECT_EQ(count, 5);
    MemoryManager::Free(block);
    buffer.usedSize = 0;
    // With nothing used, both results are still set: block becomes null in place of the pointer
    // just freed, and there is nothing to release.
    buffer.GetBytes(&block, &count, 0, -1);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(count, 0);
}

// Buffer_Fast is given an alignment of 8 yet packs its bytes, so two writes fill a size of 2.
// Callers see other results than from Buffer_Standard: u16 and s8 are turned away with
// kBufferOnlyU8, a read past the end gives kBufferNoRoom and 0 instead of kBufferReadOutside, and
// a u8 comes back as a Real, not an Int32.
TEST(BufferFast, OnlyBytesNoAlignmentAndRealResults) {
    Buffer_Fast buffer(2, 8);
    Value byte(200), out;
    EXPECT_EQ(buffer.Write(buffer_u16, byte.p()), kBufferOnlyU8);
    EXPECT_EQ(buffer.Write(buffer_u8, byte.p()), kBufferOk);
    EXPECT_EQ(buffer.Write(buffer_u8, byte.p()), kBufferOk);
    EXPECT_EQ(buffer.Write(buffer_u8, byte.p()), kBufferNoRoom);
    EXPECT_EQ(buffer.usedSize, 2);
    buffer.Seek(buffer_seek_start, 0);
    EXPECT_EQ(buffer.Read(buffer_u8, out.p()), kBufferOk);
    EXPECT_EQ(out.Kind(), RValueKind::Real);
    EXPECT_EQ(out.v.real, 200.0);
    EXPECT_EQ(buffer.Read(buffer_s8, out.p()), kBufferOnlyU8);
    buffer.Seek(buffer_seek_start, 2);
    EXPECT_EQ(buffer.Read(buffer_u8, out.p()), kBufferNoRoom);
    EXPECT_EQ(out.v.real, 0.0);
    buffer.Peek(5, buffer_u8, out.p());
    EXPECT_EQ(out.v.real, 0.0);
    Value one(1);
    buffer.Poke(1, buffer_u8, one.p());
    buffer.Peek(1, buffer_u8, out.p());
    EXPECT_EQ(out.v.real, 1.0);
}

TEST(HalfFloat, PublishedEncodings) {
    struct Case {
        float value;
        uint16_t half;
    } cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},
        {65520.0f, 0x7C00},
        {-0.0f, 0x8000},
        {0.0f, 0x0000},
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -14), 0x0400},
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {std::numeric_limits<float>::quiet_NaN(), 0x7E00},
        {1e-10f, 0x0000},
        {0.333251953125f, 0x3555},
        // A tie rounds away from zero, not to even; sub-normals truncate.
        {1.00048828125f, 0x3C01},
        {-1.00048828125f, 0xBC01},
        {2049.0f, 0x6801},
        {std::ldexp(1.5f, -24), 0x0001},
        {std::ldexp(1.75f, -24), 0x0001},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Half_FromFloat(c.value), c.half) << c.value;
}

TEST(HalfFloat, DecodesExactly) {
    // Finite halves have an exact float, so these compare without a tolerance. 0x03FF is the
    // largest sub-normal, 1023 units of 2^-24.
    EXPECT_EQ(Half_ToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(Half_ToFloat(0x03FF), std::ldexp(1023.0f, -24));
    EXPECT_EQ(Half_ToFloat(0x3C00), 1.0f);
    EXPECT_EQ(Half_ToFloat(0xC000), -2.0f);
    EXPECT_EQ(Half_ToFloat(0x7BFF), 65504.0f);
    EXPECT_TRUE(std::isinf(Half_ToFloat(0xFC00)) && Half_ToFloat(0xFC00) < 0);
    // NaN equals nothing and -0.0 equals 0.0, so EXPECT_EQ could not settle either of these two.
    EXPECT_TRUE(std::isnan(Half_ToFloat(0x7E00)));
    EXPECT_TRUE(std::signbit(Half_ToFloat(0x8000)));
}

} // namespace

#include "data/buffer/BufferValues.h"

namespace {

TEST(BufferWrite, ShortPathWritesTheSameBytesAsTheGeneralConversion) {
    // Around every edge of the conversions: the int32 and uint32 ranges,
    // truncations that land on INT32_MIN, the int64 range where the
    // truncation gives up, the float range and its rounding to an infinity
    // (FLT_MAX plus half a unit is a tie that rounds to it), float
    // sub-normals, NaN, infinities and negative zero.
    const double inf = std::numeric_limits<double>::infinity();
    // Limits come with neighbours on both sides, because the truncated value decides the case:
    // -2147483648.5 is cut to INT32_MIN and stays in range, while -2147483649.0 falls below it.
    const double values[] = {0,
                             -0.0,
                             1,
                             -1,
                             255.9,
                             256,
                             -129,
                             65535,
                             65536,
                             -32769,
                             2147483647,
                             2147483648.0,
                             -2147483648.0,
                             -2147483648.5,
                             -2147483648.9999995,
                             -2147483649.0,
                             -2147483649.5,
                             4294967295.0,
                             4294967295.9,
                             4294967296.0,
                             -4294967296.5,
                             1e10,
                             -1e10,
                             9.2233720368547748e18,
                             9.2233720368547758e18,
                             -9.2233720368547758e18,
                             -9.2233720368547779e18,
                             1.8446744073709552e19,
                             1e300,
                             -1e300,
                             0.5,
                             0.6,
                             static_cast<double>(FLT_MAX),
                             3.4028235e38,
                             static_cast<double>(FLT_MAX) + 0x1p102,
                             static_cast<double>(FLT_MAX) + 0x1p103,
                             -static_cast<double>(FLT_MAX) - 0x1p103,
                             1e-45,
                             1e-300,
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN(),
                             inf,
                             -inf};
    const int types[] = {buffer_u8,  buffer_s8,   buffer_u16, buffer_s16, buffer_u32,
                         buffer_s32, buffer_bool, buffer_f32, buffer_f64};
    for (int type : types) {
        for (double d : values) {
            Value value(d);
            BufferImage image;
            // BufferImage_Build makes the bytes without a buffer, and a write at position 0 of a
            // fresh buffer has to match them. Comparing bytes also covers the sign of a zero and
            // the bits of a NaN, which == on the numbers would miss.
            ASSERT_TRUE(BufferImage_Build(type, value.p(), &image));
            Buffer_Standard buffer(8, buffer_fixed, 1);
            ASSERT_EQ(buffer.Write(type, value.p()), kBufferOk);
            EXPECT_EQ(Bytes(buffer, 0, static_cast<int>(image.length)),
                      std::vector<uint8_t>(image.Bytes(), image.Bytes() + image.length))
                << "type " << type << " value " << d;
        }
    }
    // A spot check of the rules themselves, so both ways cannot agree on a
    // wrong result: truncation then wrapping, an unsigned type's clamp below
    // INT32_MIN, the float overflow.
    struct Spot {
        // -1.5 is cut to -1 and keeps its low byte 0xFF; 70000.7 becomes 0x11170, whose low 16
        // bits are 0x1170. -4294967296.5 into a u32 is held at INT32_MIN, hence 0x80000000, and
        // 4294967297 into an s32 wraps to 1. Floats near FLT_MAX are 2^104 apart, so adding 2^103
        // is the tie that gives infinity and adding 2^102 falls back to FLT_MAX.
        int type;
        double value;
        std::vector<uint8_t> bytes;
    } spots[] = {{buffer_u8, -1.5, {0xFF}},
                 {buffer_s16, 70000.7, {0x70, 0x11}},
                 {buffer_u32, -1, {0xFF, 0xFF, 0xFF, 0xFF}},
                 {buffer_u32, -4294967296.5, {0x00, 0x00, 0x00, 0x80}},
                 {buffer_u16, -2147483649.0, {0x00, 0x00}},
                 {buffer_s32, 4294967297.0, {0x01, 0x00, 0x00, 0x00}},
                 {buffer_s32, inf, {0x00, 0x00, 0x00, 0x00}},
                 {buffer_f32, static_cast<double>(FLT_MAX) + 0x1p103, {0x00, 0x00, 0x80, 0x7F}},
                 {buffer_f32, static_cast<double>(FLT_MAX) + 0x1p102, {0xFF, 0xFF, 0x7F, 0x7F}}};
    for (const Spot& spot : spots) {
        Value value(spot.value);
        Buffer_Standard buffer(8, buffer_fixed, 1);
        // WriteValue is used here and Write in the loop before, so the fixed results cover the
        // second entry point too.
        ASSERT_EQ(buffer.WriteValue(spot.type, value.p()), kBufferOk);
        EXPECT_EQ(Bytes(buffer, 0, static_cast<int>(spot.bytes.size())), spot.bytes)
            << "type " << spot.type << " value " << spot.value;
    }
}

TEST(BufferRead, AlignedReadsSkipThePadding) {
    Buffer_Standard buffer(16, buffer_fixed, 4);
    // 0xEE fills the padding so that a read which failed to skip it would show. After the u8 the
    // position is 1 and the u16 comes from bytes 4 and 5; from 9 the s32 is rounded up to 12,
    // where the 7 is put.
    Put(buffer, {9, 0xEE, 0xEE, 0xEE, 1, 2, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0, 0, 0, 0});
    buffer.data[12] = 7;
    Value out;
    ASSERT_EQ(buffer.Read(buffer_u8, out.p()), kBufferOk);
    EXPECT_EQ(out.v.i32, 9);
    ASSERT_EQ(buffer.Read(buffer_u16, out.p()), kBufferOk);
    EXPECT_EQ(out.v.i32, 0x0201);
    EXPECT_EQ(buffer.seekPosition, 6);
    buffer.Seek(buffer_seek_start, 9);
    ASSERT_EQ(buffer.Read(buffer_s32, out.p()), kBufferOk);
    EXPECT_EQ(out.v.i32, 7);
    EXPECT_EQ(buffer.seekPosition, 16);
}

TEST(BufferPeekPoke, EmptyTextPokedAtTheEndCountsTheWholeBufferAsUsed) {
    Buffer_Standard buffer(4, buffer_fixed, 1);
    Value empty("");
    // Empty text is zero bytes long, so offset 4 of a 4-byte buffer still fits and the used size
    // becomes 4 + 0 = 4. Offset 5 is outside; were it accepted, the used size would pass the size.
    buffer.Poke(4, buffer_text, empty.p());
    EXPECT_EQ(buffer.usedSize, 4);
    buffer.Poke(5, buffer_text, empty.p());
    EXPECT_EQ(buffer.usedSize, 4);
}

// The built-ins' inline entry points against the virtual Write and Read on
// a twin buffer: every buffer kind, the common types and a few others, values
// that fit and values that do not, positions up to the end.
TEST(BufferInlineAccess, EntryPointsDoWhatWriteAndReadDo) {
    // The sizes bring out different endings: three u32 values fill 12 bytes and the fourth is
    // refused, the grow buffers enlarge, and the odd 7 makes wider values straddle the end of the
    // wrap buffer.
    struct Kind {
        const char* name;
        int type;
        int size;
        int alignment;
    } kinds[] = {{"fixed", buffer_fixed, 12, 1},    {"fixed_aligned", buffer_fixed, 12, 4},
                 {"grow_empty", buffer_grow, 0, 1}, {"grow", buffer_grow, 6, 2},
                 {"wrap", buffer_wrap, 7, 1},       {"fast", buffer_fast, 12, 1}};
    const int types[] = {buffer_u8,  buffer_s8,   buffer_u16, buffer_s16, buffer_u32,
                         buffer_s32, buffer_bool, buffer_f32, buffer_f64, buffer_u64};
    // 3.4028235e38 lies just past the largest float, 1e39 past its rounding.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {0,     1,  -1, 200.5, 70000, -2147483649.0, 4294967296.0, 0.1, 3.4028235e38,
                             -1e39, nan};
    // Two calls with the same Kind give twins in the same starting state, so a later difference
    // can only come from the accesses. Buffer_Fast is a class of its own whose constructor takes
    // no type.
    auto make = [](const Kind& k) -> std::unique_ptr<IBuffer> {
        if (k.type == buffer_fast) return std::make_unique<Buffer_Fast>(k.size, k.alignment);
        return std::make_unique<Buffer_Standard>(k.size, k.type, k.alignment);
    };
    for (const Kind& k : kinds) {
        for (int type : types) {
            for (double d : values) {
                SCOPED_TRACE(testing::Message() << k.name << " type " << type << " value " << d);
                std::unique_ptr<IBuffer> inlined = make(k), twin = make(k);
                Value value(d);
                // Four writes run each buffer to (or past) its end.
                for (int n = 0; n < 4; ++n)
                    ASSERT_EQ(inlined->WriteValue(type, value.p()), twin->Write(type, value.p())) << n;
                // Bytes copies the whole block by size, so twins that grew differently already
                // fail here.
                ASSERT_EQ(Bytes(*inlined), Bytes(*twin));
                ASSERT_EQ(inlined->seekPosition, twin->seekPosition);
                ASSERT_EQ(inlined->usedSize, twin->usedSize);
                inlined->Seek(buffer_seek_start, 0);
                twin->Seek(buffer_seek_start, 0);
                for (int n = 0; n < 4; ++n) {
                    // The out value holds a string the read must release.
                    Value a("held"), b("held");
                    ASSERT_EQ(inlined->ReadValue(type, a.p()), twin->Read(type, b.p())) << n;
                    ASSERT_EQ(a.p()->Kind(), b.p()->Kind()) << n;
                    // A NaN is unequal to itself and needs isnan. The rest is compared through
                    // i64, all eight bytes of the payload, which for an Int32 also checks the
                    // upper half that i32 does not show.
                    if (a.p()->Kind() == RValueKind::Real && std::isnan(b.p()->real))
                        EXPECT_TRUE(std::isnan(a.p()->real)) << n;
                    else
                        EXPECT_EQ(a.p()->i64, b.p()->i64) << n;
                    ASSERT_EQ(inlined->seekPosition, twin->seekPosition) << n;
                }
            }
        }
    }
}

// The status of an access, or the message of the error it raised.
template <typename Access> std::string Attempt(Access access) {
    // Status and message both become a string, so one comparison covers a pair where both return,
    // both raise, or just one of them raises. Something thrown that is not a std::exception passes
    // through.
    try {
        return std::to_string(access());
    } catch (const std::exception& e) {
        return e.what();
    }
}

// A run of accesses against the same accesses one by one on a twin buffer:
// every buffer kind, the common types and a few others, values that fit and
// values that do not, a text among the reals, out values of every sort, the
// run stored back halfway and carried on.
TEST(BufferRunAccess, ARunDoesWhatTheSingleAccessesDo) {
    struct Kind {
        const char* name;
        int type;
        int size;
        int alignment;
    } kinds[] = {{"fixed", buffer_fixed, 12, 1},    {"fixed_aligned", buffer_fixed, 12, 4},
                 {"grow_empty", buffer_grow, 0, 1}, {"grow", buffer_grow, 6, 2},
                 {"wrap", buffer_wrap, 7, 1},       {"fast", buffer_fast, 12, 1},
                 {"vbuffer", buffer_vbuffer, 9, 1}};
    const int types[] = {buffer_u8,   buffer_s8,  buffer_u16, buffer_s16, buffer_u32, buffer_s32,
                         buffer_bool, buffer_f32, buffer_f64, buffer_u64, buffer_f16};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {
        0, 1, -1, 200.5, 70000, -2147483648.5, -2147483649.0, 4294967296.0, 3.4028235e38, -1e39, 1e19, nan};
    auto make = [](const Kind& k) -> std::unique_ptr<IBuffer> {
        if (k.type == buffer_fast) return std::make_unique<Buffer_Fast>(k.size, k.alignment);
        return std::make_unique<Buffer_Standard>(k.size, k.type, k.alignment);
    };
    // A run holds its position back until it finishes, so growth, a wrap or a used size that it
    // failed to hand over would show up in one of these fields. EXPECT instead of ASSERT lets one
    // failure list each field that differs.
    auto same = [](const IBuffer& a, const IBuffer& b) {
        EXPECT_EQ(Bytes(a), Bytes(b));
        EXPECT_EQ(a.seekPosition, b.seekPosition);
        EXPECT_EQ(a.usedSize, b.usedSize);
        EXPECT_EQ(a.size, b.size);
        EXPECT_EQ(a.wrapPhase, b.wrapPhase);
    };
    for (const Kind& k : kinds) {
        for (int type : types) {
            for (double d : values) {
                SCOPED_TRACE(testing::Message() << k.name << " type " << type << " value " << d);
                std::unique_ptr<IBuffer> ran = make(k), single = make(k);
                Value real(d), text("7");
                // Five writes run each buffer to (or past) its end; the third
                // is a text, which no run writes in place.
                RValue* writes[] = {real.p(), real.p(), text.p(), real.p(), real.p()};
                {
                    // The inner scope is needed: the run stores its progress back at Finish or on
                    // destruction, so the buffer may be compared only after the closing brace.
                    BufferRun run(ran.get());
                    for (int n = 0; n < 5; ++n) {
                        ASSERT_EQ(Attempt([&] { return run.Write(type, writes[n]); }),
                                  Attempt([&] { return single->WriteValue(type, writes[n]); }))
                            << n;
                        // Storing back with three writes still to come checks that a run can carry
                        // on after Finish, here with the text as its next value.
                        if (n == 1) run.Finish();
                    }
                }
                same(*ran, *single);
                ran->Seek(buffer_seek_start, 0);
                single->Seek(buffer_seek_start, 0);
                {
                    BufferRun run(ran.get());
                    // The out values: the value the last read left (the
                    // common case: the same kind again), a string the read
                    // must release, an Int64, a Real with flags the read
                    // clears, nothing.
                    Value a, b;
                    for (int n = 0; n < 5; ++n) {
                        if (n == 1) {
                            // Free comes before the fields are set by hand, because plain
                            // assignment releases nothing that the out value may hold.
                            a.v.Free();
                            b.v.Free();
                            RValue_MakeString(a.p(), "held");
                            RValue_MakeString(b.p(), "held");
                        } else if (n == 2) {
                            a.v.Free();
                            b.v.Free();
                            // -5 fills the upper half of the payload with ones, so if one side
                            // read an Int32 and left that half alone, the comparison through i64
                            // would fail.
                            a.v.i64 = b.v.i64 = -5;
                            a.v.flags = b.v.flags = 0;
                            a.v.kind = b.v.kind = static_cast<uint32_t>(RValueKind::Int64);
                        } else if (n == 3) {
                            a.v.Free();
                            b.v.Free();
                            a.v.real = b.v.real = 2.5;
                            a.v.flags = b.v.flags = kRValueFlagWritable;
                            a.v.kind = b.v.kind = static_cast<uint32_t>(RValueKind::Real);
                        }
                        ASSERT_EQ(run.Read(type, a.p()), single->ReadValue(type, b.p())) << n;
                        ASSERT_EQ(a.v.kind, b.v.kind) << n;
                        ASSERT_EQ(a.v.flags, b.v.flags) << n;
                        if (a.Kind() == RValueKind::Real && std::isnan(b.v.real))
                            EXPECT_TRUE(std::isnan(a.v.real)) << n;
                        else
                            EXPECT_EQ(a.v.i64, b.v.i64) << n;
                    }
                }
                same(*ran, *single);
            }
        }
    }
    // A spot check, so both ways cannot agree on a wrong result.
    Buffer_Standard buffer(8, buffer_fixed, 1);
    {
        BufferRun run(&buffer);
        Value word(0x01020304), byte(9);
        EXPECT_EQ(run.Write(buffer_u32, word.p()), kBufferOk);
        EXPECT_EQ(run.Write(buffer_u8, byte.p()), kBufferOk);
        EXPECT_EQ(buffer.seekPosition, 0); // not yet stored back
    }
    EXPECT_EQ(Bytes(buffer, 0, 5), (std::vector<uint8_t>{4, 3, 2, 1, 9}));
    EXPECT_EQ(buffer.seekPosition, 5);
    EXPECT_EQ(buffer.usedSize, 5);
    // Read back into a Real that carries flags, then into what the first
    // read left: the flags go, the kind is the type's.
    buffer.Seek(buffer_seek_start, 0);
    {
        BufferRun run(&buffer);
        Value out(2.5);
        out.v.flags = kRValueFlagWritable;
        EXPECT_EQ(run.Read(buffer_u32, out.p()), kBufferOk);
        EXPECT_EQ(out.v.flags, 0u);
        EXPECT_EQ(out.Kind(), RValueKind::Int64);
        EXPECT_EQ(out.v.i64, 0x01020304);
        EXPECT_EQ(run.Read(buffer_u8, out.p()), kBufferOk);
        EXPECT_EQ(out.Kind(), RValueKind::Int32);
        EXPECT_EQ(out.v.i64, 9);
        // Byte 5 was not written and still holds the 0 of a new block. The read succeeds because
        // the size bounds it, not usedSize, and it takes the position to 6.
        EXPECT_EQ(run.Read(buffer_u8, out.p()), kBufferOk);
        EXPECT_EQ(out.v.i64, 0);
    }
    EXPECT_EQ(buffer.seekPosition, 6);
}

// A position far past the end (a relative seek clamps only at the largest
// size) of an aligned buffer: the run neither stores nor reads, and leaves
// the position as the single accesses do, unwrapped.
TEST(BufferRunAccess, APositionFarPastTheEndIsLeftAsTheSingleAccessesLeaveIt) {
    // 2147483646 is one below INT32_MAX. Rounding it up to a multiple of 4 gives 2147483648, and
    // adding the four bytes of a u32 gives 2147483650. Neither fits an int, so a bounds check done
    // in plain int could end up with a negative offset that passes as smaller than the size.
    for (int alignment : {1, 4}) {
        Buffer_Standard ran(8, buffer_fixed, alignment), single(8, buffer_fixed, alignment);
        for (IBuffer* buffer : {static_cast<IBuffer*>(&ran), static_cast<IBuffer*>(&single)})
            buffer->Seek(buffer_seek_relative, 2147483646);
        Value real(1.0), a, b;
        {
            BufferRun run(&ran);
            EXPECT_EQ(run.Write(buffer_u32, real.p()), single.WriteValue(buffer_u32, real.p()));
            EXPECT_EQ(run.Read(buffer_u8, a.p()), single.ReadValue(buffer_u8, b.p()));
        }
        EXPECT_EQ(ran.seekPosition, single.seekPosition) << alignment;
        EXPECT_EQ(ran.usedSize, single.usedSize) << alignment;
        EXPECT_EQ(a.v.kind, b.v.kind) << alignment;
        EXPECT_EQ(a.v.real, b.v.real) << alignment;
        // Twins that agree would not prove that nothing was stored; a block that is still zero
        // does.
        EXPECT_EQ(Bytes(ran), std::vector<uint8_t>(8, 0)) << alignment;
    }
}

// Script values in one block, as a run of many takes them; released at the
// end of the scope.
struct ValueBlock {
    std::vector<RValue> v;
    ValueBlock() = default;
    // Copied one by one through CopyFrom, since the destructors of both blocks call Free on their
    // own elements.
    ValueBlock(const ValueBlock& other) : v(other.v.size()) {
        for (size_t i = 0; i < v.size(); ++i)
            v[i].CopyFrom(&other.v[i]);
    }
    ValueBlock& operator=(const ValueBlock&) = delete;
    ~ValueBlock() {
        for (RValue& value : v)
            value.Free();
    }
    void Add(const Value& value) {
        v.emplace_back();
        v.back().CopyFrom(&value.v);
    }
    // The pointer lasts until the next Add, which may move the elements to a larger block.
    RValue* data() { return v.data(); }
    int count() const { return static_cast<int>(v.size()); }
};

// A run of many values of one type at once against the same accesses one by
// one on a twin buffer: every buffer kind and alignment (one wider than the
// values), every type the run takes in place and a few it does not, starts
// that are unaligned, at the end and past it, so that runs cross the end;
// values that convert only on the general path (NaN, the infinities, a
// truncation below INT32_MIN into an unsigned type, past int64) and values
// of other kinds among the reals; out values of every sort.
TEST(BufferRunAccess, ARunOfManyDoesWhatTheSingleAccessesDo) {
    // 13 aligned to 4 leaves one byte at the last aligned place, 12, where a u8 fits and a u16
    // does not. 40 aligned to 16 has the places 0, 16 and 32, so even eight-byte values are stored
    // with gaps. 10 aligned to 4 shifts the phase by 2 on each round.
    struct Kind {
        const char* name;
        int type;
        int size;
        int alignment;
    } kinds[] = {{"fixed", buffer_fixed, 12, 1},
                 {"fixed_aligned", buffer_fixed, 13, 4},
                 {"fixed_wide_alignment", buffer_fixed, 40, 16},
                 {"grow_empty", buffer_grow, 0, 1},
                 {"grow", buffer_grow, 6, 2},
                 {"wrap", buffer_wrap, 7, 1},
                 {"wrap_aligned", buffer_wrap, 10, 4},
                 {"fast", buffer_fast, 12, 1},
                 {"vbuffer", buffer_vbuffer, 9, 1}};
    const int types[] = {buffer_u8,   buffer_s8,  buffer_u16, buffer_s16, buffer_u32, buffer_s32,
                         buffer_bool, buffer_f32, buffer_f64, buffer_u64, buffer_f16};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    ValueBlock plain, edges, mixed;
    for (double d : {1.0, -2.0, 300.0, 70000.5, -1e10, 0.1, 255.0})
        plain.Add(Value(d));
    for (double d : {nan, inf, -inf, -2147483649.0, 4294967296.0, 1e19, -0.0, 3.4028235e38, -1e39})
        edges.Add(Value(d));
    // Another kind sits at each odd index, so a stretch of Reals is broken off and taken up again
    // three times.
    mixed.Add(Value(1.0));
    mixed.Add(Value::Int64(5));
    mixed.Add(Value(2.0));
    mixed.Add(Value("7"));
    mixed.Add(Value(3.0));
    mixed.Add(Value());
    mixed.Add(Value(4.0));
    const ValueBlock* writes[] = {&plain, &edges, &mixed};
    auto make = [](const Kind& k) -> std::unique_ptr<IBuffer> {
        if (k.type == buffer_fast) return std::make_unique<Buffer_Fast>(k.size, k.alignment);
        return std::make_unique<Buffer_Standard>(k.size, k.type, k.alignment);
    };
    auto same = [](const IBuffer& a, const IBuffer& b) {
        EXPECT_EQ(Bytes(a), Bytes(b));
        EXPECT_EQ(a.seekPosition, b.seekPosition);
        EXPECT_EQ(a.usedSize, b.usedSize);
        EXPECT_EQ(a.size, b.size);
        EXPECT_EQ(a.wrapPhase, b.wrapPhase);
    };
    // The out values of a read: all the kind the read leaves, all Reals that
    // carry flags, and a mix with strings to release, an Int64 and nothing.
    auto outsFor = [](int which, int count) {
        ValueBlock outs;
        for (int i = 0; i < count; ++i) {
            if (which == 0) {
                outs.Add(Value::Int64(-5));
                // The kind of a u8 read is Int32, which makes these outs match the types that read
                // as Int32 and differ from the others, such as u32 or f32. The payload stays that
                // of -5, with its upper half set.
                outs.v.back().kind = static_cast<uint32_t>(buffer_detail::KindOfRead(buffer_u8));
            } else if (which == 1) {
                outs.Add(Value(2.5));
                outs.v.back().flags = kRValueFlagWritable;
            } else if (i % 3 == 1) {
                outs.Add(Value("held"));
            } else {
                // Over six outs the pattern Int64, string, undefined runs twice, so neighbouring
                // outs differ in kind.
                outs.Add(i % 3 == 0 ? Value::Int64(-5) : Value());
            }
        }
        return outs;
    };
    for (const Kind& k : kinds) {
        for (int type : types) {
            // Starting at size - 1, a value wider than one byte meets the end at once; size + 5
            // begins beyond it.
            for (int start : {0, 1, 3, k.size - 1, k.size + 5}) {
                // Only the empty buffer gives a negative start, 0 - 1. Seek would raise it to 0,
                // which the list already has.
                if (start < 0) continue;
                for (const ValueBlock* values : writes) {
                    SCOPED_TRACE(testing::Message() << k.name << " type " << type << " start " << start
                                                    << " values " << (values - writes[0]));
                    std::unique_ptr<IBuffer> ran = make(k), single = make(k);
                    ran->Seek(buffer_seek_start, start);
                    single->Seek(buffer_seek_start, start);
                    ValueBlock source(*values);
                    {
                        BufferRun run(ran.get());
                        ASSERT_EQ(Attempt([&] { return run.Write(type, source.data(), source.count()); }),
                                  Attempt([&] {
                                      // A run of many returns the first status that is not
                                      // kBufferOk but goes on with the remaining values, and this
                                      // loop does the same. An error raised midway ends the loop
                                      // at that value, and comparing the buffers afterwards
                                      // demands that the run stopped at the same one.
                                      int status = kBufferOk;
                                      for (int i = 0; i < source.count(); ++i) {
                                          const int one = single->WriteValue(type, source.data() + i);
                                          if (status == kBufferOk) status = one;
                                      }
                                      return status;
                                  }));
                    }
                    same(*ran, *single);
                    for (int which = 0; which < 3; ++which) {
                        SCOPED_TRACE(testing::Message() << "outs " << which);
                        ran->Seek(buffer_seek_start, start);
                        single->Seek(buffer_seek_start, start);
                        // Two separate blocks with equal contents: the single reads fill b first
                        // and work out the status that the run has to return for all of a.
                        ValueBlock a = outsFor(which, 6), b = outsFor(which, 6);
                        {
                            BufferRun run(ran.get());
                            int status = kBufferOk;
                            for (int i = 0; i < b.count(); ++i) {
                                const int one = single->ReadValue(type, b.data() + i);
                                if (status == kBufferOk) status = one;
                            }
                            ASSERT_EQ(run.Read(type, a.data(), a.count()), status);
                        }
                        for (int i = 0; i < a.count(); ++i) {
                            const RValue& x = a.v[i];
                            const RValue& y = b.v[i];
                            ASSERT_EQ(x.kind, y.kind) << i;
                            ASSERT_EQ(x.flags, y.flags) << i;
                            // The types read here are numeric, so a string still in an out means
                            // that the read left it alone. The two strings were made separately
                            // and are compared by their text.
                            if (y.Kind() == RValueKind::String)
                                EXPECT_EQ(x.str->Text(), y.str->Text()) << i;
                            else if (y.Kind() == RValueKind::Real && std::isnan(y.real))
                                EXPECT_TRUE(std::isnan(x.real)) << i;
                            else
                                EXPECT_EQ(x.i64, y.i64) << i;
                        }
                        same(*ran, *single);
                    }
                }
            }
        }
    }
}

// A spot check of a run of many, so both ways cannot agree on a wrong
// result: values four bytes apart in a buffer aligned to 4, the padding
// left alone, a value past the end refused (the position still moves to its
// aligned place, as a single access leaves it); read back into outs of
// every sort, the string released.
TEST(BufferRunAccess, ARunOfManyStoresAlignedValuesAndReadsThemBack) {
    Buffer_Standard buffer(10, buffer_fixed, 4);
    // 0xEE throughout shows which bytes the run touches. Alignment 4 puts the u16 values at 0, 4
    // and 8; 515 is 0x0203, stored low byte first. The fourth would go to 12, past the size of 10,
    // so the used size stays at 8 + 2 = 10.
    Put(buffer, std::vector<uint8_t>(10, 0xEE));
    ValueBlock values;
    for (double d : {1.0, 515.0, -1.0, 7.0})
        values.Add(Value(d));
    {
        BufferRun run(&buffer);
        EXPECT_EQ(run.Write(buffer_u16, values.data(), values.count()), kBufferNoRoom);
    }
    EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{1, 0, 0xEE, 0xEE, 3, 2, 0xEE, 0xEE, 0xFF, 0xFF}));
    EXPECT_EQ(buffer.seekPosition, 12);
    EXPECT_EQ(buffer.usedSize, 10);
    buffer.Seek(buffer_seek_start, 0);
    Value held("held");
    ValueBlock outs;
    // Add takes a reference of its own, so the string of held has two until the read replaces this
    // out.
    outs.Add(held);
    outs.Add(Value(2.5));
    outs.Add(Value::Int64(9));
    outs.Add(Value(0.0));
    {
        BufferRun run(&buffer);
        // Three values are read. The fourth place, 12, lies outside, and that one failure becomes
        // the status of the whole call.
        EXPECT_EQ(run.Read(buffer_s16, outs.data(), outs.count()), kBufferUnknownType);
    }
    EXPECT_EQ(held.v.str->RefCount(), 1); // the out's reference went
    // An s16 comes back as an Int32 with the upper half of the payload cleared, so -1 seen through
    // i64 is 4294967295 and not -1.
    const int64_t expected[] = {1, 515, static_cast<uint32_t>(-1)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(outs.v[i].Kind(), RValueKind::Int32) << i;
        EXPECT_EQ(outs.v[i].flags, 0u) << i;
        EXPECT_EQ(outs.v[i].i64, expected[i]) << i;
    }
    EXPECT_EQ(outs.v[3].Kind(), RValueKind::Real);
    EXPECT_EQ(outs.v[3].real, kBufferReadOutside);
    // The third value ended at 10, and the refused fourth read had already rounded the position up
    // to 12.
    EXPECT_EQ(buffer.seekPosition, 12);
}

} // namespace
