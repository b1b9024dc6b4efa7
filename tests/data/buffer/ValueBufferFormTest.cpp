/*
 * Pins the byte form in which a runtime value is written to and read from a buffer: a 32-bit kind
 * word, then the payload that kind carries, with arrays nested in place. Small helpers build
 * values and expected bytes, and RoundTrip writes a value, rewinds the buffer and reads it back.
 * Other tests feed hand-made words to the reader, whose bool tells whether the data sufficed. A
 * value is left behind even when it answers false, so the tests release it in both cases. The last
 * tests cover the writer, which raises an error for cycles, excessive depth and excessive size.
 */
#include "BufferTestSupport.h"

#include "core/support/ErrorTestSupport.h"
#include "core/support/ObjectTestSupport.h"

#include "core/object/Array.h"
#include "core/value/ValueConversion.h"
#include "data/buffer/ValueBufferForm.h"

#include <cstring>
#include <string>

using namespace buftest;

namespace {

// Frees a value read back, deleting the arrays it holds (a tree).
void DisposeValue(RValue* value) {
    // The value must be a tree: an array reachable by two paths would be disposed twice, and one
    // holding itself would recurse without end.
    if (value->Kind() == RValueKind::Array && value->array) {
        RefDynamicArrayOfRValue* array = value->array;
        // Children go first, while the array can still be walked. Each ends up undefined, so
        // disposing the parent meets no element that still refers to something freed.
        for (int i = 0; i < array->length; ++i)
            DisposeValue(&array->items[i]);
        value->array = nullptr;
        objtest::DisposeNow(array);
        RValue_MakeUndefined(value);
        return;
    }
    value->Free();
    RValue_MakeUndefined(value);
}

// The tests treat the items as handed over: they dispose the array and do not free the strings or
// inner arrays they put in it.
RefDynamicArrayOfRValue* NewArray(std::initializer_list<RValue> items) {
    RefDynamicArrayOfRValue* array = RefArray_Create();
    if (items.size() > 0) {
        EXPECT_TRUE(array->Grow(static_cast<int64_t>(items.size())));
    }
    int i = 0;
    for (const RValue& item : items)
        array->items[i++] = item;
    return array;
}

// Sets the fields by hand and leaves the array itself untouched, so a null pointer is accepted
// too, and one test relies on that.
RValue ArrayValue(RefDynamicArrayOfRValue* array) {
    RValue value;
    value.array = array;
    value.flags = 0;
    value.kind = static_cast<uint32_t>(RValueKind::Array);
    return value;
}

// The payload goes in through i64 whatever the kind. An Int32 built from 1 is written as 1 because
// i32 shares that storage and the low bytes come first on a little-endian machine.
RValue Kind(RValueKind kind, int64_t payload = 0) {
    RValue value;
    value.i64 = payload;
    value.flags = 0;
    value.kind = static_cast<uint32_t>(kind);
    return value;
}

// Builds expected bytes by shifting, so they don't depend on the machine's byte order. The cast to
// unsigned keeps the shift well defined for negatives: 2 gives 02 00 00 00 and -1 gives four FF
// bytes.
std::vector<uint8_t> Le32(std::initializer_list<int32_t> words) {
    std::vector<uint8_t> bytes;
    for (int32_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(w) >> (8 * i)));
    return bytes;
}

// Writes then reads back one value through a grow buffer of the alignment.
struct RoundTrip {
    Buffer_Standard buffer;
    RValue back;
    // The reader's own answer, kept so that a test can tell a complete read from one that ran
    // short.
    bool whole = false;
    RoundTrip(const RValue& value, int alignment) : buffer(0, buffer_grow, alignment) {
        // EXPECT rather than ASSERT, since a fatal assertion returns from the function and cannot
        // be used in a constructor.
        EXPECT_TRUE(RValue_WriteToBuffer(&value, &buffer));
        // Writing left the position behind the last byte, so the read has to be sent back to the
        // start.
        buffer.Seek(buffer_seek_start, 0);
        RValue_MakeUndefined(&back);
        back.flags = 0x40; // flags are kept by the reader
        whole = RValue_ReadFromBuffer(&back, &buffer);
    }
    // Owns what was read, so a test must not free back itself; strings and arrays taken from it
    // die with the enclosing block.
    ~RoundTrip() { DisposeValue(&back); }
};

class ValueBufferForm : public errtest::ErrorFixture {};

TEST_F(ValueBufferForm, RealIsKindZeroThenTheDouble) {
    Buffer_Standard buffer(0, buffer_grow, 1);
    RValue value = objtest::Real(2.5);
    ASSERT_TRUE(RValue_WriteToBuffer(&value, &buffer));
    EXPECT_EQ(buffer.usedSize, 12);
    std::vector<uint8_t> expected = Le32({0});
    // 2.5 is 0x4004000000000000 as a double, stored low byte first. With alignment 1 there is no
    // padding, so the form takes 4 + 8 = 12 bytes.
    const uint8_t real[8] = {0, 0, 0, 0, 0, 0, 4, 0x40};
    expected.insert(expected.end(), real, real + 8);
    EXPECT_EQ(Bytes(buffer, 0, 12), expected);
}

TEST_F(ValueBufferForm, ArrayIsLengthThenElementsDepthFirst) {
    RValue a = objtest::String("a");
    RValue array = ArrayValue(NewArray({Kind(RValueKind::Int32, 1), a}));
    Buffer_Standard buffer(0, buffer_grow, 1);
    ASSERT_TRUE(RValue_WriteToBuffer(&array, &buffer));
    // In order: kind 2 for the array, length 2, kind 7 with the Int32 payload 1, then kind 1 for
    // the string, whose text and zero byte follow without a length.
    std::vector<uint8_t> expected = Le32({2, 2, 7, 1, 1});
    expected.push_back('a');
    expected.push_back(0);
    EXPECT_EQ(Bytes(buffer, 0, buffer.usedSize), expected);
    DisposeValue(&array);
}

TEST_F(ValueBufferForm, EveryKindRoundTrips) {
    RValue text = objtest::String("héllo");
    RValue inner = ArrayValue(NewArray({objtest::Real(-1.25)}));
    RValue outer = ArrayValue(NewArray({Kind(RValueKind::Int64, -5), inner, Kind(RValueKind::Undefined)}));
    // A Bool keeps its payload in real, so a Real of 1 with its kind changed is a proper true.
    RValue boolean = objtest::Real(1);
    boolean.kind = static_cast<uint32_t>(RValueKind::Bool);
    // Alignment 8 puts padding between the 4-byte words, so the reader has to skip exactly where
    // the writer did; alignment 1 checks the packed form.
    for (int alignment : {1, 8}) {
        {
            RoundTrip r(text, alignment);
            ASSERT_EQ(r.back.Kind(), RValueKind::String);
            EXPECT_STREQ(r.back.str->Text(), "héllo");
            EXPECT_EQ(r.back.flags, 0x40u);
        }
        {
            RoundTrip r(boolean, alignment);
            EXPECT_EQ(r.back.Kind(), RValueKind::Bool);
            EXPECT_EQ(r.back.real, 1.0);
        }
        {
            RoundTrip r(Kind(RValueKind::Int32, 0x7FFFFFFF), alignment);
            EXPECT_EQ(r.back.Kind(), RValueKind::Int32);
            EXPECT_EQ(r.back.i32, 0x7FFFFFFF);
        }
        {
            // Needs all 64 bits: passed through a double, INT64_MIN + 3 would round to INT64_MIN
            // and the comparison would fail.
            RoundTrip r(Kind(RValueKind::Int64, INT64_MIN + 3), alignment);
            EXPECT_EQ(r.back.Kind(), RValueKind::Int64);
            EXPECT_EQ(r.back.i64, INT64_MIN + 3);
        }
        {
            RoundTrip r(outer, alignment);
            EXPECT_TRUE(r.whole);
            ASSERT_EQ(r.back.Kind(), RValueKind::Array);
            ASSERT_EQ(r.back.array->length, 3);
            // The array read back is a new one with a single reference and no owner, so the value
            // that received it is answerable for releasing it.
            EXPECT_EQ(r.back.array->refcount, 1);
            EXPECT_EQ(r.back.array->owner, 0);
            EXPECT_EQ(r.back.array->items[0].i64, -5);
            ASSERT_EQ(r.back.array->items[1].Kind(), RValueKind::Array);
            EXPECT_EQ(r.back.array->items[1].array->items[0].real, -1.25);
            EXPECT_EQ(r.back.array->items[2].Kind(), RValueKind::Undefined);
        }
    }
    // Only text and outer are released here, because inner is an element of outer and goes with
    // it.
    text.Free();
    DisposeValue(&outer);
}

// Nothing but the 4-byte kind word is stored for these kinds. A struct therefore loses its
// identity: it comes back as an Object whose payload is 0, not as a reference to the original.
TEST_F(ValueBufferForm, KindsWithoutPayloadAreTheKindAlone) {
    KXObjectBase* object = objtest::NewStruct();
    struct Case {
        RValue value;
        RValueKind back;
    } cases[] = {
        {objtest::Object(object), RValueKind::Object}, {Kind(RValueKind::Undefined), RValueKind::Undefined},
        {Kind(RValueKind::Unset), RValueKind::Unset},  {Kind(RValueKind::Null), RValueKind::Null},
        {Kind(RValueKind::Vec3), RValueKind::Vec3},
    };
    for (const Case& c : cases) {
        Buffer_Standard buffer(0, buffer_grow, 1);
        ASSERT_TRUE(RValue_WriteToBuffer(&c.value, &buffer));
        EXPECT_EQ(buffer.usedSize, 4);
        buffer.Seek(buffer_seek_start, 0);
        RValue back;
        RValue_MakeUndefined(&back);
        EXPECT_TRUE(RValue_ReadFromBuffer(&back, &buffer));
        EXPECT_EQ(back.Kind(), c.back);
        EXPECT_EQ(back.i64, 0);
    }
    // The cases only borrow the struct and the values read back don't refer to it, so it is
    // disposed once, after the loop.
    objtest::DisposeNow(object);
}

TEST_F(ValueBufferForm, ObjectReadBackWithANullPointerIsSafeToUse) {
    Buffer_Standard buffer(0, buffer_grow, 1);
    // 6 is the kind word of an Object, as the check on the kind below shows; no payload follows
    // it.
    IBuffer_WriteInt32(&buffer, 6);
    buffer.Seek(buffer_seek_start, 0);
    RValue back;
    RValue_MakeUndefined(&back);
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &buffer));
    EXPECT_EQ(back.Kind(), RValueKind::Object);
    EXPECT_EQ(back.obj, nullptr);
    // Naming, copying and freeing are what ordinary code does with such a value, so each is run
    // here with obj null.
    EXPECT_STREQ(RValue_KindName(&back), "struct");
    RValue copy;
    RValue_MakeUndefined(&copy);
    copy.CopyFrom(&back);
    copy.Free();
    back.Free();
}

// The reader supplies an array of length 0 where the writer had a null pointer, so code that
// receives the value can use its length without a null check.
TEST_F(ValueBufferForm, ArrayValueWithoutAnArrayReadsBackEmpty) {
    RoundTrip r(ArrayValue(nullptr), 1);
    ASSERT_EQ(r.back.Kind(), RValueKind::Array);
    ASSERT_NE(r.back.array, nullptr);
    EXPECT_EQ(r.back.array->length, 0);
}

TEST_F(ValueBufferForm, StringWithoutTextIsTheByteFour) {
    RValue value = Kind(RValueKind::String);
    RoundTrip r(value, 1);
    // Offset 4 skips the kind word. What follows is an ordinary one-character text, so the reader
    // cannot tell a missing string from a string holding byte 4.
    EXPECT_EQ(Bytes(r.buffer, 4, 2), (std::vector<uint8_t>{4, 0}));
    EXPECT_STREQ(r.back.str->Text(), "\x04");
}

TEST_F(ValueBufferForm, PointersComeBackNullAndUnknownKindsUndefined) {
    RValue pointer = Kind(RValueKind::Pointer);
    // A real address, so the null read back cannot simply be the null that went in.
    pointer.ptr = &pointer;
    {
        RoundTrip r(pointer, 1);
        EXPECT_EQ(r.back.Kind(), RValueKind::Pointer);
        EXPECT_EQ(r.back.ptr, nullptr);
        // The pointer still takes its 8 bytes after the kind word, although the reader does not
        // bring the address back.
        EXPECT_EQ(r.buffer.usedSize, 12);
    }
    for (int32_t kind : {14, 99, -7, static_cast<int32_t>(0x80000000u), 11}) {
        Buffer_Standard buffer(0, buffer_grow, 1);
        IBuffer_WriteInt32(&buffer, kind);
        // A word the reader must leave alone: an unknown kind has no payload it could know the
        // size of, so the position stays at 4, right behind the kind.
        IBuffer_WriteInt32(&buffer, 12345);
        buffer.Seek(buffer_seek_start, 0);
        RValue back;
        RValue_MakeUndefined(&back);
        EXPECT_TRUE(RValue_ReadFromBuffer(&back, &buffer));
        EXPECT_EQ(back.Kind(), RValueKind::Undefined) << kind;
        EXPECT_EQ(buffer.seekPosition, 4) << kind;
    }
}

TEST_F(ValueBufferForm, EveryTruncationOfAValidFormReadsWithoutHarm) {
    RValue inner = ArrayValue(NewArray({objtest::String("deep"), objtest::Real(3)}));
    RValue outer = ArrayValue(NewArray({inner, Kind(RValueKind::Int64, 77), objtest::String("tail")}));
    Buffer_Standard whole(0, buffer_grow, 4);
    ASSERT_TRUE(RValue_WriteToBuffer(&outer, &whole));
    // Tries each length from 0 to one byte short of the full form, so the cut falls inside kind
    // words, lengths, texts and doubles alike.
    for (int cut = 0; cut < whole.usedSize; ++cut) {
        // A fixed buffer keeps the size it was given, and the alignment equals that of the full
        // buffer, as the fields would otherwise be looked for at other offsets.
        Buffer_Standard part(cut, buffer_fixed, 4);
        // Skipped for an empty cut because memcpy must not be given a null pointer, even for zero
        // bytes.
        if (cut > 0) std::memcpy(part.data, whole.data, cut);
        RValue back;
        RValue_MakeUndefined(&back);
        EXPECT_FALSE(RValue_ReadFromBuffer(&back, &part)) << "cut at " << cut;
        // A failed read may leave a partly filled array with strings in it, which has to be
        // released like a complete one.
        DisposeValue(&back);
    }
    // The uncut form must still read as true, which shows that the refusals above come from the
    // cuts.
    whole.Seek(buffer_seek_start, 0);
    RValue back;
    RValue_MakeUndefined(&back);
    EXPECT_TRUE(RValue_ReadFromBuffer(&back, &whole));
    DisposeValue(&back);
    DisposeValue(&outer);
}

TEST_F(ValueBufferForm, AFieldPastTheEndTakesWhatTheBufferReadsThere) {
    // The buffer's read past its end answers -3; a text without its zero
    // byte is taken to the end.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        RValueKind kind;
        // Holds the expected number for both kinds; the Int32 check casts it back, so -3 serves
        // for either.
        double real; // for Real and Int32
        const char* text;
    };
    // Kind 0 and only 4 of the double's 8 bytes. The half is not combined with anything: the whole
    // field reads as -3.
    std::vector<uint8_t> realCut = Le32({0, 0});
    std::vector<uint8_t> textCut = Le32({1});
    textCut.push_back('a');
    textCut.push_back('b');
    const Case cases[] = {
        {"real without its double", Le32({0}), RValueKind::Real, -3, nullptr},
        {"real with half its double", realCut, RValueKind::Real, -3, nullptr},
        {"int32 without its word", Le32({7}), RValueKind::Int32, -3, nullptr},
        {"text without its zero byte", textCut, RValueKind::String, 0, "ab"},
        {"text without a byte", Le32({1}), RValueKind::String, 0, ""},
        {"no kind word", {}, RValueKind::Undefined, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Buffer_Standard buffer(static_cast<int>(c.bytes.size()), buffer_fixed, 1);
        if (!c.bytes.empty()) Put(buffer, c.bytes);
        RValue back;
        RValue_MakeUndefined(&back);
        EXPECT_FALSE(RValue_ReadFromBuffer(&back, &buffer));
        // Fatal, because the checks below read the member that belongs to this kind.
        ASSERT_EQ(back.Kind(), c.kind);
        if (c.kind == RValueKind::Real) {
            EXPECT_EQ(back.real, c.real);
        }
        if (c.kind == RValueKind::Int32) {
            EXPECT_EQ(back.i32, static_cast<int32_t>(c.real));
        }
        if (c.text) {
            EXPECT_STREQ(back.str->Text(), c.text);
        }
        // None of these cases yields an array, so a plain Free is enough.
        back.Free();
    }
}

TEST_F(ValueBufferForm, DamagedLengthsAreRefusedWithoutAllocating) {
    struct Case {
        const char* name;
        // Kind 2 followed by a length. An element needs at least its 4-byte kind word, so
        // 0x7FFFFFF elements cannot fit in the 8 bytes left. In the nested case three elements
        // need 12 bytes: 24 and then 16 remain for the first two arrays, but only 8 for the third.
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"negative", Le32({2, -1})},
        {"longer than the data", Le32({2, 0x7FFFFFF, 0, 0})},
        {"nested claims", Le32({2, 3, 2, 3, 2, 3, 2, 3})},
    };
    for (const Case& c : cases) {
        Buffer_Standard buffer(static_cast<int>(c.bytes.size()), buffer_fixed, 1);
        Put(buffer, c.bytes);
        RValue back;
        RValue_MakeUndefined(&back);
        EXPECT_FALSE(RValue_ReadFromBuffer(&back, &buffer)) << c.name;
        // A refused length still leaves an Array value, so it is released through DisposeValue.
        ASSERT_EQ(back.Kind(), RValueKind::Array) << c.name;
        DisposeValue(&back);
    }
}

TEST_F(ValueBufferForm, DeepNestingStopsAtTheLimit) {
    // 100000 arrays each holding the next: far deeper than the limit.
    std::vector<int32_t> words;
    // Each level is two words, kind 2 and length 1, so the single element of an array is the next
    // array.
    for (int i = 0; i < 100000; ++i) {
        words.push_back(2);
        words.push_back(1);
    }
    words.push_back(0);
    words.push_back(0);
    Buffer_Standard buffer(static_cast<int>(words.size() * 4), buffer_fixed, 1);
    std::memcpy(buffer.data, words.data(), words.size() * 4);
    RValue back;
    RValue_MakeUndefined(&back);
    EXPECT_FALSE(RValue_ReadFromBuffer(&back, &buffer));
    int depth = 0;
    // Follows first elements only and stops at an array without any, so it counts the levels that
    // were really filled.
    for (RValue* v = &back; v->Kind() == RValueKind::Array && v->array->length > 0; v = &v->array->items[0])
        ++depth;
    EXPECT_EQ(depth, kValueNestingLimit);
    // DisposeValue calls itself once per level, so the nesting limit bounds its stack use as well.
    DisposeValue(&back);
}

TEST_F(ValueBufferForm, WrapBufferReadsAreBoundedByItsSize) {
    // A wrap buffer repeats its bytes forever: the claim of 1000 elements is
    // more than 8 bytes can hold.
    Buffer_Standard buffer(8, buffer_wrap, 1);
    // The two words fill the buffer exactly, so the first element would be read from the start
    // again, as another array of 1000.
    Put(buffer, Le32({2, 1000}));
    RValue back;
    RValue_MakeUndefined(&back);
    EXPECT_FALSE(RValue_ReadFromBuffer(&back, &buffer));
    DisposeValue(&back);
}

TEST_F(ValueBufferForm, WritingACycleIsRefusedBeforeAnythingIsWritten) {
    // Pins a departure: the message "Unable to write a value to a buffer: an array contains it..." is the runner's own.
    RefDynamicArrayOfRValue* array = NewArray({objtest::Real(1), objtest::Real(2)});
    // The array now holds itself, which a writer that simply followed the elements would never
    // finish.
    array->items[1] = ArrayValue(array);
    RValue value = ArrayValue(array);
    Buffer_Standard buffer(0, buffer_grow, 1);
    KXQVLException e = Raise([&] { RValue_WriteToBuffer(&value, &buffer); });
    EXPECT_STREQ(e.Message(), "Unable to write a value to a buffer: an array contains itself");
    // Size 0 shows that the check ran ahead of the first write: a grow buffer would otherwise have
    // taken a block for the kind word.
    EXPECT_EQ(buffer.size, 0);
    // Breaks the cycle, so that disposing the array does not lead back to the array being
    // disposed.
    array->items[1] = objtest::Real(0);
    objtest::DisposeNow(array);
}

TEST_F(ValueBufferForm, WritingTooDeepOrTooLargeIsRefused) {
    // Pins a departure: the message "Unable to write a value to a buffer: arrays nested deeper..." is the runner's own.
    // A chain deeper than the limit.
    RValue chain = objtest::Real(0);
    // Runs from 0 through the limit, which makes limit + 1 arrays, one more than is allowed.
    for (int i = 0; i <= kValueNestingLimit; ++i)
        chain = ArrayValue(NewArray({chain}));
    Buffer_Standard buffer(0, buffer_grow, 1);
    KXQVLException deep = Raise([&] { RValue_WriteToBuffer(&chain, &buffer); });
    EXPECT_EQ(std::string(deep.Message()),
              "Unable to write a value to a buffer: arrays nested deeper than " + std::to_string(kValueNestingLimit));
    DisposeValue(&chain);

    // 40 levels, each holding the level below twice: 2^40 records, measured
    // in linear time and refused.
    std::vector<RefDynamicArrayOfRValue*> levels;
    RValue shared = objtest::Real(1);
    for (int i = 0; i < 40; ++i) {
        // Both elements refer to the same lower array, so there are only 40 arrays but 2^40 paths
        // down to the number.
        levels.push_back(NewArray({shared, shared}));
        shared = ArrayValue(levels.back());
    }
    KXQVLException large = Raise([&] { RValue_WriteToBuffer(&shared, &buffer); });
    EXPECT_STREQ(large.Message(), "Unable to write a value to a buffer: it is larger than a buffer can hold");
    // The buffer also served the depth check above, so this covers both refusals: neither left a
    // byte behind.
    EXPECT_EQ(buffer.size, 0);
    // DisposeValue would follow all 2^40 paths and meet the same arrays again and again.
    // Overwriting the elements cuts the levels apart, so each array is disposed exactly once.
    for (RefDynamicArrayOfRValue* level : levels) {
        level->items[0] = objtest::Real(0);
        level->items[1] = objtest::Real(0);
        objtest::DisposeNow(level);
    }
}

} // namespace
