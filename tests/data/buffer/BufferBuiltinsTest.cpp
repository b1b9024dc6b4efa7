#include "BufferTestSupport.h"
#include "data/file/FileTestSupport.h"

#include "core/support/ErrorTestSupport.h"

#include "core/code/BuiltinRegistry.h"
#include "data/buffer/BufferBuiltins.h"
#include "data/buffer/BufferTable.h"
#include "support/MemorySurfaces.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace buftest;

namespace {

// Each test has its own file world, so saves land in a private save area.
class BufferBuiltins : public filetest::FileWorld {
protected:
    // The table outlives a single test, so it is emptied here. Tests rely on that: the first
    // buffer they create gets id 0, and their live counts start from nothing.
    void SetUp() override {
        FileWorld::SetUp();
        Buffer_FreeAll();
        TestRender_Reset();
    }
    // Undoes SetUp in reverse: buffers and render objects go first, while the file world still
    // exists, and the base class comes last.
    void TearDown() override {
        Buffer_FreeAll();
        TestRender_Reset();
        FileWorld::TearDown();
    }

    // Calls a built-in with reals and strings as arguments; the result is the
    // test's to release.
    Value Call(BuiltinRoutine routine, std::vector<Value> arguments) {
        // These are plain copies of the RValues inside the arguments. The arguments vector still
        // owns what they refer to and must outlive the routine call, which it does as a parameter
        // of this function.
        std::vector<RValue> args;
        for (Value& a : arguments)
            args.push_back(a.v);
        Value result;
        // The two null pointers stand where a script call would pass its instances. Results come
        // back through the first parameter, not as a return value.
        routine(result.p(), nullptr, nullptr, static_cast<int>(args.size()), args.data());
        return result;
    }
    // The message of the error the call raises.
    std::string ErrorOf(BuiltinRoutine routine, std::vector<Value> arguments) {
        // The arguments are moved into the inner call because they are needed only once. Whatever
        // Call returns is dropped; only the exception matters here.
        KXQVLException e = Raise([&] { Call(routine, std::move(arguments)); });
        return e.Message();
    }
    // Under suppression: the result a call leaves after its report.
    Value Suppressed(BuiltinRoutine routine, std::vector<Value> arguments) {
        // Suppression is on for this one call only. The pending flag then proves that an error was
        // reported, so a routine that quietly returns the expected number still fails. Clearing
        // the flag keeps the report from leaking into the next call.
        Error_Suppressed = true;
        Value result = Call(routine, std::move(arguments));
        Error_Suppressed = false;
        EXPECT_TRUE(Error_Pending);
        Error_Pending = false;
        return result;
    }
    // Ids come back as reals, hence the cast. The argument order is size, type, alignment.
    int Create(int size, int type, int alignment) {
        return static_cast<int>(Call(buffer_create, {Value(size), Value(type), Value(alignment)}).v.real);
    }
};

// Pins down how ids are handed out. Id 0 is given again after its delete, and the loop then fills
// ids 1 to 31, so 32 buffers are live.
TEST_F(BufferBuiltins, IdsStartAtZeroAreReusedAndTheTableDoublesWhenFull) {
    EXPECT_EQ(Create(4, buffer_fixed, 1), 0);
    Call(buffer_delete, {Value(0)});
    EXPECT_EQ(Create(4, buffer_fixed, 1), 0);
    for (int i = 1; i < 32; ++i)
        ASSERT_EQ(Create(1, buffer_grow, 1), i);
    // A table that is exactly full has not grown yet. The 33rd buffer triggers the doubling from
    // 32 to 64 and takes id 32, the first slot of the new half.
    EXPECT_EQ(Buffer_TableCapacity(), 32);
    EXPECT_EQ(Create(1, buffer_grow, 1), 32);
    EXPECT_EQ(Buffer_TableCapacity(), 64);
    // With ids 33 to 63 still free, the hole at 5 is filled first. The live count is therefore 33:
    // ids 0 to 32 without a gap.
    Call(buffer_delete, {Value(5)});
    EXPECT_EQ(Create(1, buffer_grow, 1), 5);
    EXPECT_EQ(Buffer_CountLive(), 33);
}

// One argument is wrong at a time, so the message shows which check fired. Alignment is tried on
// both sides of its range, with 0 and 1025. The type message carries no function name, unlike the
// other two.
TEST_F(BufferBuiltins, CreateRefusesBadSizesAlignmentsAndTypes) {
    EXPECT_EQ(ErrorOf(buffer_create, {Value(-1), Value(0), Value(1)}), "buffer_create: Illegal size -1");
    EXPECT_EQ(ErrorOf(buffer_create, {Value(4), Value(0), Value(0)}),
              "buffer_create: Illegal alignment size 0");
    EXPECT_EQ(ErrorOf(buffer_create, {Value(4), Value(0), Value(1025)}),
              "buffer_create: Illegal alignment size 1025");
    EXPECT_EQ(ErrorOf(buffer_create, {Value(4), Value(5), Value(1)}),
              "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
              "buffer_vbuffer");
    // Under suppression a refused create returns -1, which can't be mistaken for an id. The live
    // count then shows that none of the refused calls left a buffer in the table.
    EXPECT_EQ(Suppressed(buffer_create, {Value(4), Value(-1), Value(1)}).v.real, -1.0);
    EXPECT_EQ(Buffer_CountLive(), 0);
}

// The type picks the C++ class: buffer_fast has a class of its own, while buffer_wrap is served by
// Buffer_Standard and differs only in its type field.
TEST_F(BufferBuiltins, CreateMakesTheClassOfTheType) {
    const int fast = Create(4, buffer_fast, 1);
    const int wrap = Create(4, buffer_wrap, 8);
    EXPECT_NE(dynamic_cast<Buffer_Fast*>(Buffer_Get(fast)), nullptr);
    EXPECT_NE(dynamic_cast<Buffer_Standard*>(Buffer_Get(wrap)), nullptr);
    EXPECT_EQ(Call(buffer_get_type, {Value(wrap)}).v.real, buffer_wrap);
    EXPECT_EQ(Call(buffer_get_alignment, {Value(wrap)}).v.real, 8.0);
    EXPECT_EQ(Call(buffer_get_size, {Value(wrap)}).v.real, 4.0);
}

// No buffer is created in this test, so 9 names nothing. The rows keep the other arguments
// ordinary, which leaves the id as the reason for the error.
TEST_F(BufferBuiltins, BadIdsRaiseIllegalBufferIndexExceptWhereSilent) {
    struct Case {
        const char* name;
        BuiltinRoutine routine;
        std::vector<double> args;
    } cases[] = {
        {"write", buffer_write, {9, 1, 1}},
        {"read", buffer_read, {9, 1}},
        {"poke", buffer_poke, {9, 0, 1, 1}},
        {"peek", buffer_peek, {9, 0, 1}},
        {"seek", buffer_seek, {9, 0, 0}},
        {"fill", buffer_fill, {9, 0, 1, 0, 1}},
        {"get_size", buffer_get_size, {9}},
        {"tell", buffer_tell, {9}},
        {"resize", buffer_resize, {9, 4}},
        {"md5", buffer_md5, {9, 0, -1}},
        {"sha1", buffer_sha1, {9, 0, -1}},
        {"crc32", buffer_crc32, {9, 0, -1}},
        {"base64_encode", buffer_base64_encode, {9, 0, -1}},
        {"get_address", buffer_get_address, {9}},
        {"decompress", buffer_decompress, {9}},
        {"load_ext", buffer_load_ext, {9, 0, 0}},
    };
    // The row's name is printed on failure, since all rows expect the same message and would
    // otherwise look alike.
    for (const Case& c : cases) {
        std::vector<Value> args;
        for (double a : c.args)
            args.emplace_back(a);
        EXPECT_EQ(ErrorOf(c.routine, args), "Illegal Buffer Index 9") << c.name;
    }
    // The fallback after a suppressed error depends on the routine: size and write give -1, but
    // read gives 0, as if a zero had been read.
    EXPECT_EQ(Suppressed(buffer_get_size, {Value(9)}).v.real, -1.0);
    EXPECT_EQ(Suppressed(buffer_read, {Value(9), Value(1)}).v.real, 0.0);
    EXPECT_EQ(Suppressed(buffer_write, {Value(9), Value(1), Value(1)}).v.real, -1.0);
    // Compression words its error differently: it names the function and leaves out the id.
    EXPECT_EQ(ErrorOf(buffer_compress, {Value(9), Value(0), Value(-1)}),
              "Error in buffer_compress(): Illegal Buffer Index");
    // Silent ones.
    Call(buffer_delete, {Value(9)});
    // Plain Call is used here, so an unexpected raise would not be caught as a wanted one. The two
    // getters answer -1 and exists answers 0.
    EXPECT_EQ(Call(buffer_get_type, {Value(9)}).v.real, -1.0);
    EXPECT_EQ(Call(buffer_get_alignment, {Value(9)}).v.real, -1.0);
    EXPECT_EQ(Call(buffer_exists, {Value(9)}).v.real, 0.0);
}

// The live buffer has id 0 on purpose. If an empty value or the text "zero" were simply converted
// to the number 0, it would name this buffer and the answer would wrongly be 1.
TEST_F(BufferBuiltins, ExistsTakesOnlyKindsThatCanNameAnId) {
    const int id = Create(4, buffer_fixed, 1);
    Value found = Call(buffer_exists, {Value(id)});
    // The kind is Bool, yet the answer itself is stored as a real, so it is read through v.real.
    EXPECT_EQ(found.Kind(), RValueKind::Bool);
    EXPECT_EQ(found.v.real, 1.0);
    // Text that parses as a number counts as an id, and so does a 64-bit integer.
    EXPECT_EQ(Call(buffer_exists, {Value("0")}).v.real, 1.0);
    EXPECT_EQ(Call(buffer_exists, {Value::Int64(0)}).v.real, 1.0);
    EXPECT_EQ(Call(buffer_exists, {Value()}).v.real, 0.0);
    EXPECT_EQ(Call(buffer_exists, {Value("zero")}).v.real, 0.0);
    // The type getter follows the same rule: an empty value does not fall back to buffer 0, whose
    // type would be given instead of -1.
    EXPECT_EQ(Call(buffer_get_type, {Value()}).v.real, -1.0);
    Call(buffer_delete, {Value(id)});
    EXPECT_EQ(Call(buffer_exists, {Value(id)}).v.real, 0.0);
    EXPECT_EQ(ErrorOf(buffer_get_size, {Value(id)}), "Illegal Buffer Index 0");
}

// The reference count is set by hand to stand for two other users. Its value appears in the
// message, and the buffer must still be in the table after the refusal.
TEST_F(BufferBuiltins, DeleteRefusesABufferInUse) {
    const int id = Create(4, buffer_fixed, 1);
    Buffer_Get(id)->referenceCount = 2;
    EXPECT_EQ(ErrorOf(buffer_delete, {Value(id)}), "Cannot delete buffer, it's in use by 2 others");
    ASSERT_NE(Buffer_Get(id), nullptr);
    // Back to 0, so the buffer no longer counts as in use when the fixture frees the table.
    Buffer_Get(id)->referenceCount = 0;
}

TEST_F(BufferBuiltins, WriteReadRoundTripAndReadErrors) {
    const int id = Create(4, buffer_fixed, 1);
    // The u16 takes bytes 0 and 1 of the four. The u32 then needs four bytes where two are left,
    // so it returns -2 and writes nothing: tell still answers 2.
    EXPECT_EQ(Call(buffer_write, {Value(id), Value(buffer_u16), Value(513)}).v.real, 0.0);
    EXPECT_EQ(Call(buffer_write, {Value(id), Value(buffer_u32), Value(1)}).v.real, -2.0);
    EXPECT_EQ(Call(buffer_tell, {Value(id)}).v.real, 2.0);
    Call(buffer_seek, {Value(id), Value(buffer_seek_start), Value(0)});
    Value read = Call(buffer_read, {Value(id), Value(buffer_u16)});
    // A u16 comes back as an Int32, not as a real, so the value has to be read from v.i32.
    EXPECT_EQ(read.Kind(), RValueKind::Int32);
    EXPECT_EQ(read.v.i32, 513);
    // From position 2 a u32 would end at 6, past the size of 4. The read raises, and under
    // suppression it leaves 0.
    Call(buffer_seek, {Value(id), Value(buffer_seek_start), Value(2)});
    EXPECT_EQ(ErrorOf(buffer_read, {Value(id), Value(buffer_u32)}),
              "Attempting to read from outside the buffer, returning 0");
    Value suppressed = Suppressed(buffer_read, {Value(id), Value(buffer_u32)});
    EXPECT_EQ(suppressed.v.real, 0.0);
    // An unknown type code also gives 0, but without any error, which is why plain Call is enough.
    Value unknown = Call(buffer_read, {Value(id), Value(99)});
    EXPECT_EQ(unknown.v.real, 0.0);
}

// Position 1 is the end of a one-byte buffer. A fixed buffer raises on such a read, as the test
// before shows, while the fast class just answers 0.
TEST_F(BufferBuiltins, FastBufferReadPastTheEndIsSilent) {
    const int id = Create(1, buffer_fast, 1);
    Call(buffer_seek, {Value(id), Value(buffer_seek_start), Value(1)});
    Value read = Call(buffer_read, {Value(id), Value(buffer_u8)});
    EXPECT_EQ(read.v.real, 0.0);
}

// The bytes go from "aaa" through "aba" to "abc". The peek at index 2 happens between the pokes
// and still sees the filled 'a', so the poke at 1 touched its own byte only.
TEST_F(BufferBuiltins, PeekPokeFillAndDigests) {
    const int id = Create(3, buffer_fixed, 1);
    Call(buffer_fill, {Value(id), Value(0), Value(buffer_u8), Value('a'), Value(3)});
    Call(buffer_poke, {Value(id), Value(1), Value(buffer_u8), Value('b')});
    Value peek = Call(buffer_peek, {Value(id), Value(2), Value(buffer_u8)});
    EXPECT_EQ(peek.v.i32, 'a');
    Call(buffer_poke, {Value(id), Value(2), Value(buffer_u8), Value('c')});
    // A count of -1 means up to the end, so all three bytes are covered. The digests are the
    // well-known ones for "abc".
    EXPECT_EQ(Call(buffer_md5, {Value(id), Value(0), Value(-1)}).Text(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Call(buffer_sha1, {Value(id), Value(0), Value(-1)}).Text(),
              "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Call(buffer_crc32, {Value(id), Value(0), Value(-1)}).v.real, 3403398717.0);
    EXPECT_EQ(Call(buffer_base64_encode, {Value(id), Value(0), Value(-1)}).Text(), "YWJj");
    // Index 3 is the first byte past the end. Peek answers undefined there and raises nothing,
    // unlike a read on a fixed buffer.
    Value outside = Call(buffer_peek, {Value(id), Value(3), Value(buffer_u8)});
    EXPECT_EQ(outside.Kind(), RValueKind::Undefined);
}

// "TWFu" is the base64 form of "Man". Empty text gives -1, and the live count of 1 shows that no
// empty buffer was left behind.
TEST_F(BufferBuiltins, Base64DecodeMakesAGrowBufferOrNothing) {
    const int id = static_cast<int>(Call(buffer_base64_decode, {Value("TWFu")}).v.real);
    ASSERT_GE(id, 0);
    IBuffer* buffer = Buffer_Get(id);
    EXPECT_EQ(buffer->type, buffer_grow);
    EXPECT_EQ(Bytes(*buffer), (std::vector<uint8_t>{'M', 'a', 'n'}));
    EXPECT_EQ(Call(buffer_base64_decode, {Value("")}).v.real, -1.0);
    EXPECT_EQ(Buffer_CountLive(), 1);
    // The three bytes go in at offset 2, so 'M' replaces the old 'n' and the buffer grows from 3
    // to 5 bytes.
    Call(buffer_base64_decode_ext, {Value(id), Value("TWFu"), Value(2)});
    EXPECT_EQ(Bytes(*buffer), (std::vector<uint8_t>{'M', 'a', 'M', 'a', 'n'}));
}

TEST_F(BufferBuiltins, CompressThenDecompressKeepsBytesTypeAndAlignment) {
    const int id = Create(64, buffer_wrap, 4);
    IBuffer* buffer = Buffer_Get(id);
    for (int i = 0; i < 64; ++i)
        buffer->data[i] = static_cast<uint8_t>(i % 5);
    // Writing through data does not move usedSize, so it is set by hand. Compression with a count
    // of -1 stops there: 50 bytes go in, not the 64 of the block.
    buffer->usedSize = 50;
    const int packed = static_cast<int>(Call(buffer_compress, {Value(id), Value(0), Value(-1)}).v.real);
    ASSERT_GE(packed, 0);
    const int unpacked = static_cast<int>(Call(buffer_decompress, {Value(packed)}).v.real);
    ASSERT_GE(unpacked, 0);
    IBuffer* result = Buffer_Get(unpacked);
    // The type and alignment travel from the source to the packed buffer and on to the unpacked
    // one; nothing passes them to decompress.
    EXPECT_EQ(result->type, buffer_wrap);
    EXPECT_EQ(result->alignment, 4);
    EXPECT_EQ(result->usedSize, 50);
    EXPECT_EQ(Bytes(*result), Bytes(*buffer, 0, 50));
    // A buffer that holds no zlib stream.
    EXPECT_EQ(Call(buffer_decompress, {Value(id)}).v.real, -1.0);
    // Eight bytes of size but none used: there is nothing to compress, so the result is -1 and not
    // the id of an empty stream.
    const int empty = Create(8, buffer_fixed, 1);
    EXPECT_EQ(Call(buffer_compress, {Value(empty), Value(0), Value(-1)}).v.real, -1.0);
}

// The packed result keeps the fast type too. Its used size and seek position both stand at its
// end, so a reader has to seek back before it sees the stream.
TEST_F(BufferBuiltins, FastBufferFromCompressionCopiesTheBytes) {
    const int id = Create(16, buffer_fast, 1);
    IBuffer* buffer = Buffer_Get(id);
    buffer->usedSize = 16;
    const int packed = static_cast<int>(Call(buffer_compress, {Value(id), Value(0), Value(-1)}).v.real);
    ASSERT_GE(packed, 0);
    IBuffer* result = Buffer_Get(packed);
    EXPECT_NE(dynamic_cast<Buffer_Fast*>(result), nullptr);
    EXPECT_EQ(result->usedSize, result->size);
    EXPECT_EQ(result->seekPosition, result->size);
}

// Ids 7 and 8 are not in use, and the source and destination have separate messages. Copying a
// buffer onto itself is refused here, at the built-in, although IBuffer's own CopyTo can do it.
TEST_F(BufferBuiltins, CopyChecksBothIdsAndRefusesTheSameBuffer) {
    const int a = Create(4, buffer_fixed, 1);
    const int b = Create(4, buffer_grow, 1);
    EXPECT_EQ(ErrorOf(buffer_copy, {Value(7), Value(0), Value(4), Value(b), Value(0)}),
              "Illegal Source Buffer Index 7");
    EXPECT_EQ(ErrorOf(buffer_copy, {Value(a), Value(0), Value(4), Value(8), Value(0)}),
              "Illegal Destination Buffer Index 8");
    EXPECT_EQ(ErrorOf(buffer_copy, {Value(a), Value(0), Value(4), Value(a), Value(0)}),
              "Source and Destination buffers can't be the same");
    Buffer_Get(a)->data[3] = 9;
    // Four bytes at offset 2 need 2 + 4 = 6 bytes, so the grow buffer is enlarged from 4. Source
    // byte 3 lands at 2 + 3 = 5.
    EXPECT_EQ(Call(buffer_copy, {Value(a), Value(0), Value(4), Value(b), Value(2)}).v.real, 0.0);
    EXPECT_EQ(Buffer_Get(b)->size, 6);
    EXPECT_EQ(Buffer_Get(b)->data[5], 9);
}

// String and text have no fixed width and answer 0, and so do the codes 0 and 14.
TEST_F(BufferBuiltins, SizeofAndAddress) {
    struct Case {
        int type;
        int size;
    } cases[] = {{buffer_u8, 1},  {buffer_s8, 1},     {buffer_bool, 1}, {buffer_u16, 2}, {buffer_s16, 2},
                 {buffer_f16, 2}, {buffer_u32, 4},    {buffer_s32, 4},  {buffer_f32, 4}, {buffer_f64, 8},
                 {buffer_u64, 8}, {buffer_string, 0}, {buffer_text, 0}, {0, 0},          {14, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Call(buffer_sizeof, {Value(c.type)}).v.real, c.size) << c.type;
    const int id = Create(4, buffer_fixed, 16);
    // The address is the buffer's own block, not a copy, so it holds only as long as the buffer
    // keeps that block.
    Value address = Call(buffer_get_address, {Value(id)});
    EXPECT_EQ(address.Kind(), RValueKind::Pointer);
    EXPECT_EQ(address.v.ptr, Buffer_Get(id)->data);
}

TEST_F(BufferBuiltins, SaveAndLoadThroughFiles) {
    const std::string path = "saves/save.bin";
    const int id = Create(8, buffer_fixed, 1);
    // The text is exactly eight characters long, so it fits only because buffer_text adds no
    // terminator.
    Call(buffer_write, {Value(id), Value(buffer_text), Value("hi there")});
    EXPECT_EQ(Call(buffer_save, {Value(id), Value(path.c_str())}).v.real, 0.0);
    EXPECT_EQ(ReadFile(save + "/saves/save.bin"), "hi there") << "the save area holds it";
    const int loaded = static_cast<int>(Call(buffer_load, {Value(path.c_str())}).v.real);
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(Buffer_Get(loaded)->type, buffer_grow);
    EXPECT_EQ(Bytes(*Buffer_Get(loaded)), Bytes(*Buffer_Get(id)));
    // Reads two bytes from file position 3, the "th" of "there", to the start of the buffer. Byte
    // 2 keeps the space from the earlier load, so the rest is not cleared.
    Call(buffer_load_partial, {Value(loaded), Value(path.c_str()), Value(3), Value(2), Value(0)});
    EXPECT_EQ(Bytes(*Buffer_Get(loaded), 0, 3), (std::vector<uint8_t>{'t', 'h', ' '}));
    // Saves bytes 3 to 7, so the file now holds "there". Loading it at offset 6 grows the buffer
    // from 8 to 6 + 5 = 11.
    Call(buffer_save_ext, {Value(id), Value(path.c_str()), Value(3), Value(5)});
    Call(buffer_load_ext, {Value(loaded), Value(path.c_str()), Value(6)});
    EXPECT_EQ(Buffer_Get(loaded)->size, 11);
    EXPECT_EQ(Bytes(*Buffer_Get(loaded), 6), (std::vector<uint8_t>{'t', 'h', 'e', 'r', 'e'}));

    const std::string missing = "saves/missing.bin";
    // A missing file is not raised as an error: the script sees -1 and the reason goes to the log.
    EXPECT_EQ(Call(buffer_load, {Value(missing.c_str())}).v.real, -1.0);
    EXPECT_NE(
        filetest::CapturedLog().find("ERROR!!! :: Failed to open file: " + missing + " for buffer_load()\n"),
        std::string::npos);
}

TEST_F(BufferBuiltins, SurfacesInAndOut) {
    const int surface = TestRender_AddSurface(2, 2);
    // Each pixel goes to the buffer low byte first, so these four values become the bytes 1 to 16
    // in order.
    TestRender_SurfacePixels(surface) = {0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D};
    const int id = Create(4, buffer_grow, 1);
    // Four pixels of four bytes need 16 bytes at offset 2. The buffer grows to hold them and the
    // seek position ends at 18.
    Call(buffer_get_surface, {Value(id), Value(surface), Value(2)});
    IBuffer* buffer = Buffer_Get(id);
    EXPECT_EQ(buffer->seekPosition, 18);
    EXPECT_EQ(buffer->data[2], 1);
    EXPECT_EQ(buffer->data[17], 16);
    for (int i = 0; i < 16; ++i)
        buffer->data[2 + i] = static_cast<uint8_t>(0xA0 + i);
    Call(buffer_set_surface, {Value(id), Value(surface), Value(2)});
    // The last pixel comes from buffer bytes 14 to 17, which hold AC, AD, AE and AF. Low byte
    // first, that reads 0xAFAEADAC.
    EXPECT_EQ(TestRender_SurfacePixels(surface)[3], 0xAFAEADACu);
    EXPECT_EQ(ErrorOf(buffer_get_surface, {Value(id), Value(5), Value(0)}), "surface does not exist 5");
    EXPECT_EQ(ErrorOf(buffer_set_surface, {Value(id), Value(5), Value(0)}), "surface does not exist 5");
    // A fixed buffer drops the rows that do not fit.
    const int small = Create(9, buffer_fixed, 1);
    // A row is eight bytes. The first fits into nine, the second does not, and the seek position
    // of 8 shows that no part of it was taken.
    Call(buffer_get_surface, {Value(small), Value(surface), Value(0)});
    EXPECT_EQ(Buffer_Get(small)->seekPosition, 8);
}

TEST_F(BufferBuiltins, VertexBufferChecksInOrder) {
    // Twelve bytes over three vertices give four bytes a vertex, the size of this format.
    const int format = TestRender_AddVertexFormat(4);
    const std::vector<uint8_t> bytes = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    const int vertices = TestRender_AddVertexBuffer(bytes, 3, format, false);
    const int frozen = TestRender_AddVertexBuffer(bytes, 3, format, true);
    const int empty = TestRender_AddVertexBuffer({}, 0, format, false);
    // Format -1 is reported in the same words as a buffer without vertices, whereas an
    // unregistered format such as 77 has its own message in the ext variant.
    const int noFormat = TestRender_AddVertexBuffer(bytes, 3, -1, false);
    const int badFormat = TestRender_AddVertexBuffer(bytes, 3, 77, false);
    const std::string p = "buffer_create_from_vertex_buffer: ";
    const std::string e = "buffer_create_from_vertex_buffer_ext: ";
    const std::string c = "buffer_copy_from_vertex_buffer: ";
    auto v = [](double x) { return Value(x); };
    EXPECT_EQ(ErrorOf(buffer_create_from_vertex_buffer, {v(50), v(0), v(1)}),
              p + "Specified vertex buffer doesn't exist.");
    EXPECT_EQ(ErrorOf(buffer_create_from_vertex_buffer, {v(frozen), v(0), v(1)}),
              p + "Can't create buffer from frozen vertex buffer.");
    EXPECT_EQ(ErrorOf(buffer_create_from_vertex_buffer, {v(empty), v(0), v(1)}),
              p + "Can't create buffer from empty vertex buffer.");
    EXPECT_EQ(ErrorOf(buffer_create_from_vertex_buffer, {v(noFormat), v(0), v(1)}),
              p + "Can't create buffer from empty vertex buffer.");
    EXPECT_EQ(ErrorOf(buffer_create_from_vertex_buffer, {v(vertices), v(0), v(0)}),
              p + "Illegal alignment size");
    // The last two arguments are the start vertex and the count. A count of 0 is refused, and with
    // three vertices a start of 3 is one too far.
    EXPECT_EQ(ErrorOf(buffer_create_from_vertex_buffer_ext, {v(vertices), v(0), v(1), v(0), v(0)}),
              e + "Specified number of verts invalid.");
    EXPECT_EQ(ErrorOf(buffer_create_from_vertex_buffer_ext, {v(vertices), v(0), v(1), v(3), v(1)}),
              e + "Specified start vertex out of range.");
    EXPECT_EQ(ErrorOf(buffer_create_from_vertex_buffer_ext, {v(badFormat), v(0), v(1), v(0), v(1)}),
              e + "vertex format is invalid.");
    // No buffer exists yet, so the destination id 0 is wrong as well. The message shows that the
    // vertex buffer is looked at first.
    EXPECT_EQ(ErrorOf(buffer_copy_from_vertex_buffer, {v(50), v(0), v(1), v(0), v(0)}),
              c + "Illegal Vertex Buffer Index");
    EXPECT_EQ(ErrorOf(buffer_copy_from_vertex_buffer, {v(vertices), v(0), v(1), v(40), v(0)}),
              c + "Illegal Destination Buffer Index");

    const int whole =
        static_cast<int>(Call(buffer_create_from_vertex_buffer, {v(vertices), v(buffer_fixed), v(1)}).v.real);
    ASSERT_GE(whole, 0);
    EXPECT_EQ(Bytes(*Buffer_Get(whole)), bytes);
    // Five vertices are asked for from vertex 1, but only two follow. The count is cut to those
    // two, which gives eight bytes.
    const int run = static_cast<int>(
        Call(buffer_create_from_vertex_buffer_ext, {v(vertices), v(buffer_grow), v(1), v(1), v(5)}).v.real);
    ASSERT_GE(run, 0);
    EXPECT_EQ(Bytes(*Buffer_Get(run)), (std::vector<uint8_t>{2, 2, 2, 2, 3, 3, 3, 3}));
    const int wrap = Create(6, buffer_wrap, 1);
    // Copies vertex 2 to offset 4 of six bytes. Two bytes fit at 4 and 5, and the other two wrap
    // round to 0 and 1.
    Call(buffer_copy_from_vertex_buffer, {v(vertices), v(2), v(1), v(wrap), v(4)});
    EXPECT_EQ(Bytes(*Buffer_Get(wrap)), (std::vector<uint8_t>{3, 3, 0, 0, 3, 3}));
}

TEST_F(BufferBuiltins, WritesThroughAnIdForOtherSubsystems) {
    const int id = Create(2, buffer_fixed, 1);
    Value word(0x0102);
    // The u16 fills both bytes, so the single byte after it has no room. The seek back is needed
    // because the next write starts at the seek position too.
    EXPECT_EQ(Buffer_WriteValue(id, buffer_u16, word.p()), kBufferOk);
    EXPECT_EQ(Buffer_WriteValue(id, buffer_u8, word.p()), kBufferNoRoom);
    const uint8_t bytes[2] = {7, 8};
    Buffer_Get(id)->Seek(buffer_seek_start, 0);
    EXPECT_EQ(Buffer_WriteBytesById(id, bytes, 2), kBufferOk);
    EXPECT_EQ(Bytes(*Buffer_Get(id)), (std::vector<uint8_t>{7, 8}));
    EXPECT_STREQ(Raise([&] { Buffer_WriteValue(id + 1, buffer_u8, word.p()); }).Message(),
                 "Illegal Buffer Index 1");
    // The same bad id raises normally but returns -1 under suppression. The flags are cleared by
    // hand because Suppressed only wraps built-ins.
    Error_Suppressed = true;
    EXPECT_EQ(Buffer_WriteBytesById(id + 1, bytes, 2), -1);
    Error_Suppressed = false;
    Error_Pending = false;
}

TEST_F(BufferBuiltins, RegistrationNamesEveryBuiltinInOrder) {
    // Other built-ins may be registered already, so positions are counted from here.
    const int before = Builtin_Count();
    InitBufferFunctions();
    const char* expected[] = {"buffer_create",
                              "buffer_delete",
                              "buffer_write",
                              "buffer_read",
                              "buffer_poke",
                              "buffer_peek",
                              "buffer_seek",
                              "buffer_save",
                              "buffer_save_ext",
                              "buffer_load",
                              "buffer_load_ext",
                              "buffer_load_partial",
                              "buffer_save_async",
                              "buffer_load_async",
                              "buffer_async_group_begin",
                              "buffer_async_group_end",
                              "buffer_async_group_option",
                              "buffer_copy",
                              "buffer_exists",
                              "buffer_get_type",
                              "buffer_get_alignment",
                              "buffer_fill",
                              "buffer_get_size",
                              "buffer_tell",
                              "buffer_resize",
                              "buffer_md5",
                              "buffer_sha1",
                              "buffer_crc32",
                              "buffer_base64_encode",
                              "buffer_base64_decode",
                              "buffer_base64_decode_ext",
                              "buffer_sizeof",
                              "buffer_get_address",
                              "buffer_get_surface",
                              "buffer_set_surface",
                              "buffer_create_from_vertex_buffer",
                              "buffer_create_from_vertex_buffer_ext",
                              "buffer_copy_from_vertex_buffer",
                              "buffer_compress",
                              "buffer_decompress"};
    // Must hold before the loop, which would otherwise ask the registry for entries that were not
    // added.
    ASSERT_EQ(Builtin_Count() - before, static_cast<int>(std::size(expected)));
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_STREQ(Builtin_Get(before + static_cast<int>(i))->name, expected[i]);
    // Spot checks of argument counts by position: create takes 3, load_partial 5, save_async 4,
    // async_group_end 0 and async_group_option 2.
    EXPECT_EQ(Builtin_Get(before)->argumentCount, 3);
    EXPECT_EQ(Builtin_Get(before + 11)->argumentCount, 5);
    EXPECT_EQ(Builtin_Get(before + 12)->argumentCount, 4);
    EXPECT_EQ(Builtin_Get(before + 15)->argumentCount, 0);
    EXPECT_EQ(Builtin_Get(before + 16)->argumentCount, 2);
}

TEST_F(BufferBuiltins, LookupsStaySafeWhileAnotherThreadAllocates) {
    const int id = Create(8, buffer_fixed, 1);
    Buffer_Get(id)->data[0] = 42;
    std::atomic<bool> reading{false};
    std::atomic<bool> done{false};
    std::vector<int> made;
    // The spin holds allocation back until the main thread has made a lookup, so the 2000
    // creations and the table's growth run while lookups go on.
    std::thread allocator([&] {
        while (!reading.load()) {
        }
        for (int i = 0; i < 2000; ++i)
            made.push_back(Buffer_Create(1, buffer_grow, 1));
        done = true;
    });
    bool allRead = true;
    do {
        IBuffer* buffer = Buffer_Get(id);
        allRead = allRead && buffer && buffer->data[0] == 42;
        reading = true;
    } while (!done.load());
    // Only after the join may the main thread read made, which the allocator fills without a lock.
    allocator.join();
    EXPECT_TRUE(allRead);
    EXPECT_EQ(Buffer_CountLive(), 2001);
    // The 2001 live buffers need more than 1024 slots, so the table was replaced several times
    // during the lookups.
    EXPECT_GE(Buffer_TableCapacity(), 2048);
    std::vector<int> sorted = made;
    // After sorting, equal ids would be neighbours, so finding no equal pair proves that no id was
    // given out twice.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

} // namespace
