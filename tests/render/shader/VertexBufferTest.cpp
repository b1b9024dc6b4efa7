// Vertex formats and vertex buffers: element layout, the checked writers'
// matching and messages, the release-mode writers, submission through the
// batch, freezing and buffers made from binary buffers.
#include "ShaderTestSupport.h"

#include "core/code/CompiledCalls.h"
#include "data/buffer/Buffer.h"
#include "data/buffer/BufferTable.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace shadertest;

namespace {

// Drives the vertex format and vertex buffer calls by name and compares the stored bytes, counts,
// error texts and recorded draws with expected values. A test usually builds a format, begins a
// buffer with it, writes elements, ends it, then reads the buffer's block directly or submits it.
// The choice between checked and release writers is shared state that outlives a buffer, so tests
// switch it partway and teardown puts it back. Several tests fill one buffer in each mode and
// require equal results. The byte swapping test at the end needs no fixture: it works on a format
// object of its own.
class VertexBuffers : public ShaderFixture {
protected:
    // Tests leave their binary buffers behind and may finish with the release writers selected.
    // Both are undone here, before the base fixture tears down, so the next test starts with the
    // checked writers whatever this one did.
    void TearDown() override {
        Buffer_FreeAll();
        VertexBuffer_SelectWriters(true);
        ShaderFixture::TearDown();
    }
    int NewBuffer() { return int(Real("vertex_create_buffer", {})); }
    // Copies the first count bytes out of the buffer's own block. Neither the id nor the count is
    // checked, so the buffer must exist, hold at least count bytes and not be frozen, since
    // freezing leaves data null.
    std::vector<uint8_t> Bytes(int buffer, size_t count) {
        VertexBuffer* vb = VertexBuffer_Get(buffer);
        return std::vector<uint8_t>(vb->data, vb->data + count);
    }
    // Builds expected vertex bytes in the machine's own byte order: first the floats, then the
    // 32-bit words. Pack({1, 2}, {w}) is therefore the 12 bytes of one position and colour vertex.
    // Layouts with floats after a colour need a second Pack appended.
    static std::vector<uint8_t> Pack(std::initializer_list<float> floats, std::initializer_list<uint32_t> words = {}) {
        std::vector<uint8_t> out;
        for (float f : floats) {
            uint8_t b[4];
            std::memcpy(b, &f, 4);
            out.insert(out.end(), b, b + 4);
        }
        for (uint32_t w : words) {
            uint8_t b[4];
            std::memcpy(b, &w, 4);
            out.insert(out.end(), b, b + 4);
        }
        return out;
    }
    // A binary buffer holding count vertices of stride bytes (all used).
    int Binary(int64_t bytes) {
        const int id = Buffer_Create(int(bytes), 1, 1);
        IBuffer* b = Buffer_Get(id);
        // Each byte depends on its offset, so a copy from the wrong place shows. Byte 24 holds
        // 168, and byte 119 holds 833 cut to 8 bits, which is 65. As 7 is odd, values repeat only
        // after 256 bytes.
        for (int64_t i = 0; i < bytes; ++i) b->data[i] = uint8_t(i * 7);
        // The bytes went straight into data, past the buffer's own write calls, so the used size
        // has to be set by hand.
        b->usedSize = int32_t(bytes);
        return id;
    }
};

TEST_F(VertexBuffers, FormatsLayElementsOutInOrder) {
    // A 2D position takes 8 bytes, a colour 4 and a texture coordinate 8, which puts the elements
    // at 0, 8 and 12 and makes the stride 20.
    const int f = Format({"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_texcoord"});
    EXPECT_EQ(f, 0x1000000);
    const VertexFormat* format = VertexFormat_Get(f);
    ASSERT_NE(format, nullptr);
    std::vector<int> offsets;
    for (const VertexFormatElement& e : format->elements) offsets.push_back(e.offset);
    EXPECT_EQ(offsets, (std::vector<int>{0, 8, 12}));
    EXPECT_EQ(format->byteSize, 20);
    // The mask has one bit per usage number: 1 for position, 2 for colour and 4 for texture
    // coordinates.
    EXPECT_EQ(format->usageMask, (1u << 1) | (1u << 2) | (1u << 4));
    // Ids count up from 0x1000000 in order of creation, so the second format gets the next one.
    // This holds only while no format is left over from an earlier test.
    EXPECT_EQ(Format({"vertex_format_add_normal"}), 0x1000001);
}

// Covers three states in turn: no format started, one started, and one that is full. The order
// matters, because the same add call fails for a different reason in each.
TEST_F(VertexBuffers, FormatConstructionMisuseIsReported) {
    struct Case {
        const char* call;
        std::vector<Value> args;
        const char* message;
    } idle[] = {
        {"vertex_format_end", {}, "vertex_format_end(): Can't end format, you haven't started one yet."},
        {"vertex_format_add_position", {}, "vertex_format_add_position(): haven't started a new format."},
        {"vertex_format_add_color", {}, "vertex_format_add_colour(): haven't started a new format."},
        {"vertex_format_add_texcoord", {}, "vertex_format_add_textcoord(): haven't started a new format."},
        {"vertex_format_add_custom", {Value(1), Value(1)}, "vertex_format_add_custom(): haven't started a new format."},
        {"vertex_format_begin", {Value(1)}, "vertex_format_begin(): Illegal argument count"},
    };
    // Texts are compared whole, so the name inside the message counts too: vertex_format_add_color
    // reports itself under the colour spelling, and the texture coordinate call as textcoord.
    for (Case& c : idle) EXPECT_EQ(ErrorOf(c.call, c.args), c.message) << c.call;
    Call("vertex_format_begin", {});
    EXPECT_EQ(ErrorOf("vertex_format_begin", {}),
              "vertex_format_begin(): Can't start a new format, still creating another one.");
    // The type is the first argument and the usage the second. Each call here has one bad value
    // beside a good one, so the message shows which of the two was refused.
    EXPECT_EQ(ErrorOf("vertex_format_add_custom", {Value(7), Value(1)}), "vertex_format_add_custom(): illegal types");
    EXPECT_EQ(ErrorOf("vertex_format_add_custom", {Value(1), Value(15)}), "vertex_format_add_custom(): illegal usage");
    // Thirty-two elements are the most a format takes; the 33rd is refused whatever its kind.
    for (int i = 0; i < 32; ++i) Call("vertex_format_add_position", {});
    EXPECT_EQ(ErrorOf("vertex_format_add_normal", {}), "vertex_format_add_normal(): Too many elements");
}

// Usages 5 and 6 are stored as usage 4, the one texture coordinates have. The semantic index is
// counted after that change, so the three elements get 0, 1 and 2 instead of each starting again
// at 0.
TEST_F(VertexBuffers, CustomBlendUsagesBecomeTextureCoordinatesAndRepeatedUsagesCount) {
    Call("vertex_format_begin", {});
    Call("vertex_format_add_texcoord", {});
    Call("vertex_format_add_custom", {Value(4), Value(5)});
    Call("vertex_format_add_custom", {Value(6), Value(6)});
    const VertexFormat* format = VertexFormat_Get(int(Real("vertex_format_end", {})));
    ASSERT_NE(format, nullptr);
    std::vector<std::pair<int, int>> usages;
    for (const VertexFormatElement& e : format->elements) usages.emplace_back(e.usage, e.semanticIndex);
    EXPECT_EQ(usages, (std::vector<std::pair<int, int>>{{4, 0}, {4, 1}, {4, 2}}));
    // Type 4 takes 16 bytes, as four floats do, and type 6 takes 4. Changing the usage leaves the
    // element's size alone.
    EXPECT_EQ(format->byteSize, 8 + 16 + 4);
}

// The format names texture coordinates twice, so the second vertex_texcoord call has to find the
// second such element, at offset 20, instead of failing as already written.
TEST_F(VertexBuffers, CheckedWritersFillTheMatchingElement) {
    const int f = Format({"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_texcoord",
                          "vertex_format_add_texcoord"});
    const int b = NewBuffer();
    Call("vertex_begin", {Value(b), Value(f)});
    Call("vertex_position", {Value(b), Value(1), Value(2)});
    Call("vertex_colour", {Value(b), Value(0x0000FF), Value(0.5)});
    Call("vertex_texcoord", {Value(b), Value(0.25), Value(0.5)});
    Call("vertex_texcoord", {Value(b), Value(0.75), Value(1)});
    Call("vertex_end", {Value(b)});
    EXPECT_EQ(Real("vertex_get_number", {Value(b)}), 1);
    // Alpha 0.5 becomes 127.5 and is cut to 0x7F, not rounded to 0x80. It sits in the top byte
    // above the colour, giving 0x7F0000FF.
    std::vector<uint8_t> expected = Pack({1, 2}, {0x7F0000FFu});
    const std::vector<uint8_t> uv = Pack({0.25f, 0.5f, 0.75f, 1.0f});
    expected.insert(expected.end(), uv.begin(), uv.end());
    EXPECT_EQ(Bytes(b, 28), expected);
    // Writes in declaration order must not bring up the out of order warning.
    EXPECT_EQ(debug.text, "");
}

// A checked writer places its value by the element's offset, not by the order of calls. The colour
// written first lands at byte 8 and the position fills bytes 0 to 7 afterwards.
TEST_F(VertexBuffers, OutOfOrderWritesWarnOnceAndStillCompleteTheVertex) {
    const int f = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    const int b = NewBuffer();
    Call("vertex_begin", {Value(b), Value(f)});
    Call("vertex_argb", {Value(b), Value(double(0xFF00FF00u))});
    EXPECT_EQ(debug.text, "warning - vertex_argb - vertex buffer is being filled out of order, should be filled in "
                          "same order as format declaration\n");
    // The vertex counts once all its elements are written, so a colour alone leaves the number at
    // 0.
    EXPECT_EQ(Real("vertex_get_number", {Value(b)}), 0);
    Call("vertex_position", {Value(b), Value(3), Value(4)});
    EXPECT_EQ(Real("vertex_get_number", {Value(b)}), 1);
    EXPECT_EQ(Bytes(b, 12), Pack({3, 4}, {0xFF00FF00u}));
}

TEST_F(VertexBuffers, CheckedWriterMisuseIsReportedAndStoresNothing) {
    const int f = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    const int b = NewBuffer();
    // The buffer exists but has no format yet, which is reported differently from a buffer that
    // does not exist, as with id 77 below.
    EXPECT_EQ(ErrorOf("vertex_position", {Value(b), Value(1), Value(1)}),
              "VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
    Call("vertex_begin", {Value(b), Value(f)});
    // Leaves the vertex half written, with its colour missing. The repeated position, the refused
    // end and the write after the format's deletion all rely on that state.
    Call("vertex_position", {Value(b), Value(1), Value(1)});
    EXPECT_EQ(ErrorOf("vertex_position", {Value(b), Value(9), Value(9)}),
              "VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
    EXPECT_EQ(ErrorOf("vertex_normal", {Value(b), Value(1), Value(1), Value(1)}),
              "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    EXPECT_EQ(ErrorOf("vertex_position", {Value(b), Value(1)}), "VERTEX BUILDER: Illegal argument count");
    EXPECT_EQ(ErrorOf("vertex_position", {Value(77), Value(1), Value(1)}),
              "VERTEX BUILDER: Illegal vertex buffer specified.");
    EXPECT_EQ(ErrorOf("vertex_end", {Value(b)}), "Must finish writing vertex before end.");
    // The position still reads 1, 1: the refused second write with 9, 9 changed nothing.
    EXPECT_EQ(Bytes(b, 8), Pack({1, 1}));
    // A format deleted while a buffer is written to is never touched again.
    Call("vertex_format_delete", {Value(f)});
    // The checked writers look the format up at each write, so deleting it stops a buffer that is
    // already begun. The release writers differ here; a later test covers them.
    EXPECT_EQ(ErrorOf("vertex_argb", {Value(b), Value(1)}), "VERTEX BUILDER: vertex format invalid\n\n");
    EXPECT_EQ(ErrorOf("vertex_begin", {Value(b), Value(f)}), "Illegal vertex format specified");
    EXPECT_EQ(ErrorOf("vertex_begin", {Value(99), Value(f)}), "Illegal vertex buffer specified");
}

// One vertex is 12 + 12 + 4 + 8 = 36 bytes, so 20 vertices make 720. The buffers are asked for
// just 40 bytes, which forces both kinds of writer to grow the block on the way.
TEST_F(VertexBuffers, ReleaseWritersAppendTheSameBytesAndStayInsideTheBlock) {
    const int f = Format({"vertex_format_add_position_3d", "vertex_format_add_normal", "vertex_format_add_colour",
                          "vertex_format_add_texcoord"});
    auto fill = [&](int b, int vertices) {
        Call("vertex_begin", {Value(b), Value(f)});
        for (int i = 0; i < vertices; ++i) {
            Call("vertex_position_3d", {Value(b), Value(i), Value(2), Value(3)});
            Call("vertex_normal", {Value(b), Value(0), Value(0), Value(1)});
            Call("vertex_color", {Value(b), Value(0x123456), Value(2.0)});
            Call("vertex_texcoord", {Value(b), Value(0.5), Value(i)});
        }
        Call("vertex_end", {Value(b)});
    };
    const int checked = int(Real("vertex_create_buffer_ext", {Value(40)}));
    fill(checked, 20);
    // Switched after the checked buffer is filled and before the release one is made, so each
    // buffer is begun and written in one mode.
    VertexBuffer_SelectWriters(false);
    const int release = int(Real("vertex_create_buffer_ext", {Value(40)}));
    fill(release, 20);
    EXPECT_EQ(Real("vertex_get_number", {Value(release)}), 20);
    EXPECT_EQ(Bytes(release, 720), Bytes(checked, 720));
    EXPECT_GE(Real("vertex_get_buffer_size", {Value(release)}), 720);
    // Misuse does nothing: unknown buffers, buffers not begun, a write
    // larger than the format's whole vertex.
    Call("vertex_position_3d", {Value(55), Value(1), Value(1), Value(1)});
    // This buffer has been ended, so the write must be dropped even though its format is still
    // known.
    Call("vertex_float4", {Value(release), Value(1), Value(1), Value(1), Value(1)});
    const int small = Format({"vertex_format_add_colour"});
    const int b = int(Real("vertex_create_buffer_ext", {Value(1)}));
    Call("vertex_begin", {Value(b), Value(small)});
    // Each write is 16 bytes against a stride of 4, so 100 of them take 1600 bytes. Room has to be
    // made for the element written and not just for a stride, or the write would run past the
    // block.
    for (int i = 0; i < 100; ++i) Call("vertex_float4", {Value(b), Value(1), Value(2), Value(3), Value(4)});
    VertexBuffer* vb = VertexBuffer_Get(b);
    EXPECT_GE(vb->capacity, vb->writeOffset);
    Call("vertex_end", {Value(b)});
    // The buffer now holds more bytes than its format's stride accounts for. Nothing is compared
    // afterwards; submitting it just has to come through.
    Call("vertex_submit", {Value(b), Value(1), Value(-1)});
}

// The release writers read plain reals in place and everything else through
// the argument readers; either way they must store what the checked writers
// store.
TEST_F(VertexBuffers, ReleaseWritersConvertArgumentsAsTheCheckedOnesDo) {
    const int f = Format({"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_colour"});
    Call("vertex_format_begin", {});
    Call("vertex_format_add_position", {});
    Call("vertex_format_add_colour", {});
    Call("vertex_format_add_colour", {});
    // Adds a four-byte element to the same layout, giving 8 + 4 + 4 + 4 = 20 bytes a vertex, so
    // that one vertex takes a write from each of the four writers in a row.
    Call("vertex_format_add_custom", {Value(6), Value(5)});
    const int withBytes = int(Real("vertex_format_end", {}));
    ASSERT_NE(f, withBytes);
    // Sets the kind and the payload by hand to get an integer argument, since the numbers
    // elsewhere in this test are passed as plain reals.
    auto int64 = [](int64_t x) {
        Value v;
        v.v.kind = static_cast<uint32_t>(RValueKind::Int64);
        v.v.i64 = x;
        return v;
    };
    const double nan = std::nan("");
    struct Row {
        const char* name;
        std::vector<Value> position, colour, argb, bytes;
        // Passes the buffer id as a 64-bit integer too, so that the whole call leaves the plain
        // real route and not just its values.
        bool idAsInt64;
    };
    // Picks values where a shortcut conversion could part from the general one. 1e300 is beyond a
    // float, and -3.4028235677973366e38 lies midway between the largest float and 2^128.
    // 1099511627781 is 2^40 + 5, so it has bits above the 32 of a colour. 255.9 and -0.5 test
    // cutting, 300 and -1 leave a byte's range, and 513 has a low byte of 1.
    const Row rows[] = {
        {"plain reals", {Value(1.5), Value(-2.25)}, {Value(0x123456), Value(0.5)}, {Value(4294967295.0)},
         {Value(1), Value(2), Value(3), Value(4)}, false},
        {"floats past the float range and NaN", {Value(1e300), Value(-3.4028235677973366e38)},
         {Value(0xFF), Value(nan)}, {Value(-2.0)}, {Value(300), Value(-1), Value(255.9), Value(1e20)}, false},
        {"colours past 32 bits and negative", {Value(nan), Value(-0.0)}, {Value(1099511627781.0), Value(2.0)},
         {Value(1e20)}, {Value(-300), Value(0.5), Value(-0.5), Value(4294967296.0 + 7)}, false},
        {"integers and numeric texts", {int64(7), Value("12")}, {int64(-1), Value("0.25")}, {Value("255")},
         {int64(513), Value("9"), Value(1), Value(2)}, true},
    };
    auto fill = [&](int b) {
        Call("vertex_begin", {Value(b), Value(withBytes)});
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            auto with = [&](const std::vector<Value>& rest) {
                // The real id carries a fraction, so buffer 3 is passed as 3.75 and has to be cut
                // to 3. Rounding would write to buffer 4 or to none.
                std::vector<Value> args{row.idAsInt64 ? int64(b) : Value(double(b) + 0.75)};
                for (const Value& v : rest) args.push_back(v);
                return args;
            };
            Call("vertex_position", with(row.position));
            Call("vertex_colour", with(row.colour));
            Call("vertex_argb", with(row.argb));
            Call("vertex_ubyte4", with(row.bytes));
        }
        Call("vertex_end", {Value(b)});
    };
    const int checked = NewBuffer();
    fill(checked);
    // One row fills one vertex. If a checked write were refused the count would fall short, and
    // comparing bytes would mean little.
    ASSERT_EQ(Real("vertex_get_number", {Value(checked)}), 4);
    VertexBuffer_SelectWriters(false);
    const int release = NewBuffer();
    fill(release);
    EXPECT_EQ(Real("vertex_get_number", {Value(release)}), 4);
    EXPECT_EQ(Bytes(release, 4 * 20), Bytes(checked, 4 * 20));
    // Spot checks against the readers' rules, so both cannot agree on a wrong value.
    const std::vector<uint8_t> first = Bytes(checked, 20);
    // Covers the first row's position and two colours. Alpha 0.5 gives 0x7F over 0x123456, and
    // 4294967295 passes through vertex_argb as all 32 bits set.
    EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 16),
              Pack({1.5f, -2.25f}, {0x7F123456u, 0xFFFFFFFFu}));
    EXPECT_EQ(std::vector<uint8_t>(first.begin() + 16, first.end()), (std::vector<uint8_t>{1, 2, 3, 4}));
    float huge;
    // The second vertex starts at byte 20, so these four bytes are its x, written from 1e300. The
    // temporary vector lives until the end of the statement, long enough for the copy.
    std::memcpy(&huge, Bytes(checked, 24).data() + 20, 4);
    EXPECT_EQ(huge, std::numeric_limits<float>::infinity());
    EXPECT_EQ(debug.text, "");
}

// After vertex_begin the release writers work from what it took from the
// format: deleting the format mid-write neither stops them nor lets them
// write past the block.
TEST_F(VertexBuffers, ReleaseWritersOutliveTheirFormatInsideTheBlock) {
    const int f = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    VertexBuffer_SelectWriters(false);
    const int b = int(Real("vertex_create_buffer_ext", {Value(1)}));
    Call("vertex_begin", {Value(b), Value(f)});
    Call("vertex_position", {Value(b), Value(1), Value(2)});
    // Deleted with the vertex half written, so the next colour must still go to byte 8 and
    // complete it.
    Call("vertex_format_delete", {Value(f)});
    Call("vertex_argb", {Value(b), Value(double(0xFF00FF00u))});
    // 51 vertices of 12 bytes come to 612, more than the 256-byte block that a tiny request gets.
    // The block therefore has to grow after the format is gone, using the stride kept from
    // vertex_begin.
    for (int i = 0; i < 50; ++i) {
        Call("vertex_position", {Value(b), Value(i), Value(i)});
        Call("vertex_argb", {Value(b), Value(i)});
    }
    const VertexBuffer* vb = VertexBuffer_Get(b);
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(vb->vertexCount, 51);
    EXPECT_EQ(vb->writeOffset, 51 * 12);
    EXPECT_GE(vb->capacity, vb->writeOffset);
    EXPECT_EQ(Bytes(b, 12), Pack({1, 2}, {0xFF00FF00u}));
}

// The release writers store plain reals in place while the block has room
// for the element and a whole stride, and take the general way otherwise
// (an id that is not a real always does). On twin buffers, one written with
// real ids and one with the same ids as 64-bit integers, every case must
// leave the same bytes, counts and block: across growth, with formats wider
// than any element, after vertex_end and when a buffer is begun again with
// another format.
TEST_F(VertexBuffers, ReleaseWritersInPlaceDoWhatTheirGeneralWayDoes) {
    const int narrow = Format({"vertex_format_add_colour"});
    const int full =
        Format({"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_texcoord"});
    const int wide = Format({"vertex_format_add_position_3d", "vertex_format_add_normal",
                             "vertex_format_add_colour", "vertex_format_add_texcoord"});
    struct Write {
        const char* name; // "begin" and "end" begin (with format) and end the buffer
        std::vector<double> values;
        int format = 0;
    };
    struct Case {
        const char* name;
        int capacity; // bytes asked of vertex_create_buffer_ext
        std::vector<Write> writes;
        // Found without running either route, so two routes that are wrong in the same way still
        // fail. Forty vertices of 20 bytes, for instance, end at offset 800.
        int32_t vertices, offset; // as counted by hand
    };
    // Repeats a group of writes, so a case can be long enough to cross a growth and still read as
    // vertices.
    auto repeat = [](std::vector<Write> unit, int times) {
        std::vector<Write> out;
        for (int i = 0; i < times; ++i)
            out.insert(out.end(), unit.begin(), unit.end());
        return out;
    };
    auto join = [](std::initializer_list<std::vector<Write>> parts) {
        std::vector<Write> out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const std::vector<Write> vertex = {
        {"vertex_position", {1.5, -2}}, {"vertex_colour", {0x123456, 0.5}}, {"vertex_texcoord", {0.25, 4}}};
    const std::vector<Write> wideVertex = {{"vertex_position_3d", {1, 2, 3}},
                                           {"vertex_normal", {0, 0, 1}},
                                           {"vertex_argb", {4278255360.0}},
                                           {"vertex_float2", {5, 6}}};
    // The release writers append each element's own size and count a vertex after as many writes
    // as the format has elements. With the one-colour format, 30 pairs of 16 and 4 bytes give 60
    // vertices and offset 600. Beginning again resets both numbers: after 11 vertices of 20 bytes,
    // six of 36 end at 216, not 436. Writes after the end leave 2 vertices and offset 40.
    const Case cases[] = {
        {"vertices past two growths", 1, join({{{"begin", {}, full}}, repeat(vertex, 40)}), 40, 800},
        {"a format wider than any element", 1, join({{{"begin", {}, wide}}, repeat(wideVertex, 12)}), 12,
         432},
        // The 7th vertex's normal, at 228, fits the 256-byte block, but a
        // whole stride past it does not: the block grows before it.
        {"an element that fits where a whole stride does not", 1,
         join({{{"begin", {}, wide}}, repeat(wideVertex, 6), {wideVertex[0], wideVertex[1]}}), 6, 240},
        {"a format narrower than the element written", 1,
         join({{{"begin", {}, narrow}},
               repeat({{"vertex_float4", {1, 2, 3, 4}}, {"vertex_float1", {5}}}, 30)}),
         60, 600},
        {"writes after vertex_end", 1,
         join({{{"begin", {}, full}},
               repeat(vertex, 2),
               {{"end", {}}},
               repeat(vertex, 3),
               {{"vertex_float3", {1, 2, 3}},
                {"vertex_float4", {1, 2, 3, 4}},
                {"vertex_ubyte4", {1, 2, 3, 4}}}}),
         2, 40},
        {"begun again with a wider format", 1,
         join({{{"begin", {}, full}},
               repeat(vertex, 11),
               {{"end", {}}, {"begin", {}, wide}},
               repeat(wideVertex, 6)}),
         6, 216},
        {"begun again with a narrower format", 1,
         join({{{"begin", {}, wide}},
               repeat(wideVertex, 4),
               {{"end", {}}, {"begin", {}, narrow}},
               repeat({{"vertex_colour", {0xFF, 1}}}, 100)}),
         100, 400},
    };
    // What a run leaves behind. The element index is kept as well, since a vertex may be half
    // written at the end, as in the third case, where two of four elements are in.
    struct Outcome {
        std::vector<uint8_t> bytes;
        int32_t vertices = -1, offset = -1, capacity = -1, element = -1;
    };
    auto run = [&](const Case& c, bool realIds) {
        const int b = int(Real("vertex_create_buffer_ext", {Value(c.capacity)}));
        // Picks the route: a real id allows storing in place, while the same id as a 64-bit
        // integer forces the general way. The values stay plain reals in both runs, so the id is
        // the one difference.
        auto id = [&] {
            if (realIds) return Value(double(b));
            Value v;
            v.v.kind = static_cast<uint32_t>(RValueKind::Int64);
            v.v.i64 = b;
            return v;
        };
        for (const Write& w : c.writes) {
            if (std::string(w.name) == "begin") {
                Call("vertex_begin", {id(), Value(w.format)});
            } else if (std::string(w.name) == "end") {
                Call("vertex_end", {id()});
            } else {
                std::vector<Value> args{id()};
                for (double x : w.values)
                    args.push_back(Value(x));
                Call(w.name, args);
            }
        }
        Outcome out;
        const VertexBuffer* vb = VertexBuffer_Get(b);
        out.vertices = vb->vertexCount;
        out.offset = vb->writeOffset;
        out.capacity = vb->capacity;
        out.element = vb->elementIndex;
        // Takes the block up to its capacity, not just to the write offset, so a stray write
        // beyond the last element shows too. Bytes that no write reaches must therefore be the
        // same in both runs.
        out.bytes.assign(vb->data, vb->data + vb->capacity);
        return out;
    };
    VertexBuffer_SelectWriters(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome general = run(c, false);
        const Outcome inPlace = run(c, true);
        EXPECT_EQ(inPlace.vertices, c.vertices);
        EXPECT_EQ(inPlace.offset, c.offset);
        EXPECT_EQ(inPlace.vertices, general.vertices);
        EXPECT_EQ(inPlace.offset, general.offset);
        // Both routes must grow at the same write and by the same amount. Growing one element
        // later would leave the same vertices but could end with another block size.
        EXPECT_EQ(inPlace.capacity, general.capacity);
        EXPECT_EQ(inPlace.element, general.element);
        EXPECT_EQ(inPlace.bytes, general.bytes);
    }
    EXPECT_EQ(debug.text, "");
}

// The release writers remember the buffer they last wrote; a buffer deleted
// and made again in the same slot, or another buffer written in between,
// must still receive exactly its own writes.
TEST_F(VertexBuffers, ReleaseWritersFollowTheBufferAnIdNamesNow) {
    const int f = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    VertexBuffer_SelectWriters(false);
    struct Step {
        const char* action; // "new", "delete", "begin" or a writer
        // Counts "new" steps, not vertex buffer ids. When a freed slot is taken again, two indices
        // stand for the same id.
        int slot;           // index into the buffers made so far
        double x;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::pair<int, std::vector<float>>> positions; // live buffers' positions, in order
        int deleted;                                               // a buffer gone at the end; -1 none
    };
    // Each case would go wrong if a writer trusted the buffer it remembered. In the first, the old
    // buffer stopped after a position, so leftovers would misplace the new one's 2 and 3. In the
    // second the target changes at each write. In the third the remembered buffer is deleted, so
    // the 6 must vanish and the 7 must reach the other buffer.
    const Case cases[] = {
        {"deleted and made again in its slot",
         {{"new", 0, 0},
          {"begin", 0, 0},
          {"vertex_position", 0, 1},
          {"delete", 0, 0},
          {"new", 1, 0},
          {"begin", 1, 0},
          {"vertex_position", 1, 2},
          {"vertex_colour", 1, 0},
          {"vertex_position", 1, 3}},
         {{1, {2, 3}}},
         -1},
        {"two buffers in turn",
         {{"new", 0, 0},
          {"new", 1, 0},
          {"begin", 0, 0},
          {"begin", 1, 0},
          {"vertex_position", 0, 1},
          {"vertex_position", 1, 2},
          {"vertex_colour", 0, 0},
          {"vertex_colour", 1, 0},
          {"vertex_position", 0, 3},
          {"vertex_position", 1, 4}},
         {{0, {1, 3}}, {1, {2, 4}}},
         -1},
        {"deleted while another is written",
         {{"new", 0, 0},
          {"new", 1, 0},
          {"begin", 0, 0},
          {"begin", 1, 0},
          {"vertex_position", 1, 5},
          {"delete", 1, 0},
          {"vertex_position", 1, 6},
          {"vertex_position", 0, 7}},
         {{0, {7}}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> ids;
        for (const Step& s : c.steps) {
            const std::string action = s.action;
            if (action == "new") {
                ids.push_back(NewBuffer());
            } else if (action == "delete") {
                Call("vertex_delete_buffer", {Value(ids[s.slot])});
            } else if (action == "begin") {
                Call("vertex_begin", {Value(ids[s.slot]), Value(f)});
            } else if (action == "vertex_colour") {
                Call("vertex_colour", {Value(ids[s.slot]), Value(0xFFFFFF), Value(1)});
            } else {
                Call(s.action, {Value(ids[s.slot]), Value(s.x), Value(-s.x)});
            }
        }
        for (const auto& [slot, positions] : c.positions) {
            const VertexBuffer* vb = VertexBuffer_Get(ids[slot]);
            ASSERT_NE(vb, nullptr) << "buffer " << slot;
            std::vector<float> written;
            // Steps by the 12-byte stride and reads just x. A last vertex with a position but no
            // colour is read as well: offset 20 gives starts 0 and 12, hence two values.
            for (int32_t at = 0; at < vb->writeOffset; at += 12) {
                float x;
                std::memcpy(&x, vb->data + at, 4);
                written.push_back(x);
            }
            EXPECT_EQ(written, positions) << "buffer " << slot;
        }
        if (c.deleted >= 0) {
            EXPECT_EQ(VertexBuffer_Get(ids[c.deleted]), nullptr);
        }
        // An id can be listed twice when its slot was used again, so each is looked up before it
        // is deleted. Clearing them gives the next case free slots.
        for (int id : ids)
            if (VertexBuffer_Get(id)) Call("vertex_delete_buffer", {Value(id)});
    }
}

TEST_F(VertexBuffers, LargeListsAreSubmittedInRunsAndLargeStripsNotAtAll) {
    const int f = Format({"vertex_format_add_position_3d", "vertex_format_add_normal", "vertex_format_add_colour",
                          "vertex_format_add_texcoord"});
    // Made from a binary buffer because 20000 vertices of 36 bytes, 720000 bytes in all, would
    // take 80000 writer calls.
    const int source = Binary(20000 * 36);
    const int b = int(Real("vertex_create_buffer_from_buffer", {Value(source), Value(f)}));
    ASSERT_GE(b, 0);
    EXPECT_EQ(Real("vertex_get_number", {Value(b)}), 20000);
    GpuTest_Batches().clear();
    Call("vertex_submit", {Value(b), Value(PR_TRIANGLELIST), Value(-1)});
    // Submitting puts the vertices in the batch; this flushes it, so that the batches can be
    // observed.
    VertexBuilder_Submit();
    std::vector<uint32_t> runs;
    for (const BatchObservation& o : GpuTest_Batches()) runs.push_back(o.vertexCount);
    // 16383 is 5461 whole triangles, so the cut splits none of them; the other 3617 vertices
    // follow in a second run.
    EXPECT_EQ(runs, (std::vector<uint32_t>{16383, 3617}));
    ASSERT_EQ(GpuTest_Batches().size(), 2u);
    // The second run has to start at source byte 589788, which holds 4. Starting again from the
    // first vertex would give 0.
    EXPECT_EQ(GpuTest_Batches()[1].bytes[0], uint8_t(16383 * 36 * 7));
    EXPECT_EQ(GpuTest_Batches()[0].layout, uint32_t(f));
    GpuTest_Batches().clear();
    // A strip's triangles share vertices with their neighbours, so it cannot be cut in two like a
    // list. The same 20000 vertices must leave no batch at all.
    Call("vertex_submit", {Value(b), Value(PR_TRIANGLESTRIP), Value(-1)});
    VertexBuilder_Submit();
    EXPECT_TRUE(GpuTest_Batches().empty());
}

TEST_F(VertexBuffers, SubmitChecksItsBufferFormatAndKind) {
    const int uvOnly = Format({"vertex_format_add_texcoord"});
    const int b = NewBuffer();
    // A new buffer that was never begun gets the same message as one not yet ended.
    EXPECT_EQ(ErrorOf("vertex_submit", {Value(b), Value(4), Value(-1)}),
              "vertex_submit: Must finish with vertex_end() before submitting.");
    Call("vertex_begin", {Value(b), Value(uvOnly)});
    Call("vertex_texcoord", {Value(b), Value(0), Value(0)});
    Call("vertex_end", {Value(b)});
    EXPECT_EQ(ErrorOf("vertex_submit", {Value(b), Value(4), Value(-1)}),
              "vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need position "
              "and colour)");
    // This buffer's format is still unsuitable, yet the kind is what gets reported: the primitive
    // type is checked before the format.
    EXPECT_EQ(ErrorOf("vertex_submit", {Value(b), Value(7), Value(-1)}), "vertex_submit: Primitive type error.");
    EXPECT_EQ(ErrorOf("vertex_submit", {Value(9), Value(4), Value(-1)}), "vertex_submit: Illegal vertex buffer specified.");
    EXPECT_EQ(ErrorOf("vertex_submit", {Value(b), Value(4)}), "vertex_submit: Illegal argument count");
}

TEST_F(VertexBuffers, SizesAndCreationLimits) {
    // Pins a departure: the message "vertex_create_buffer_ext: Illegal size" is the runner's own.
    const int b = int(Real("vertex_create_buffer_ext", {Value(10)}));
    // Small requests are raised to 256 bytes, while a buffer made without a size gets 32768.
    EXPECT_EQ(Real("vertex_get_buffer_size", {Value(b)}), 256);
    EXPECT_EQ(Real("vertex_get_buffer_size", {Value(NewBuffer())}), 32768);
    EXPECT_NE(ErrorOf("vertex_create_buffer_ext", {Value(-1)}).find("vertex_create_buffer_ext: Illegal size"),
              std::string::npos);
    // 2147483648 is one more than a signed 32-bit size can hold.
    EXPECT_NE(ErrorOf("vertex_create_buffer_ext", {Value(double(1u << 31))}).find("vertex_create_buffer_ext: Illegal size"),
              std::string::npos);
    EXPECT_EQ(ErrorOf("vertex_create_buffer", {Value(1)}), "vertex_create_buffer: Illegal argument count");
    EXPECT_EQ(ErrorOf("vertex_get_buffer_size", {Value(500)}), "Vertex Buffer index is out of range");
    EXPECT_EQ(ErrorOf("vertex_get_number", {Value(500)}), "vertex_get_number: specified vertex buffer doesn't exists");
    EXPECT_EQ(ErrorOf("vertex_delete_buffer", {Value(500)}), "vertex_delete_buffer: Invalid vertex buffer specified");
    Call("vertex_delete_buffer", {Value(b)});
    EXPECT_EQ(VertexBuffer_Get(b), nullptr);
    // Another buffer was made after b and still exists, so getting b back shows that the gap is
    // filled before the table is extended.
    EXPECT_EQ(NewBuffer(), b) << "a freed slot is taken first";
}

TEST_F(VertexBuffers, BuffersFromBinaryBuffersCopyWhatTheirSourceHolds) {
    const int f = Format({"vertex_format_add_position", "vertex_format_add_colour"}); // 12 bytes
    const int source = Binary(120);
    const int whole = int(Real("vertex_create_buffer_from_buffer", {Value(source), Value(f)}));
    EXPECT_EQ(Real("vertex_get_number", {Value(whole)}), 10);
    // The plain call keeps the 256-byte minimum although 10 vertices need 120. The _ext call below
    // sizes its block exactly: 3 vertices, 36 bytes.
    EXPECT_EQ(Real("vertex_get_buffer_size", {Value(whole)}), 256);
    const int part = int(Real("vertex_create_buffer_from_buffer_ext", {Value(source), Value(f), Value(24), Value(3)}));
    EXPECT_EQ(Real("vertex_get_number", {Value(part)}), 3);
    EXPECT_EQ(Real("vertex_get_buffer_size", {Value(part)}), 36);
    EXPECT_EQ(Bytes(part, 1)[0], uint8_t(24 * 7));
    // Past a plain buffer's end the copy stops: the rest of the new buffer
    // stays cleared, its count as given.
    const int cut = int(Real("vertex_create_buffer_from_buffer_ext", {Value(source), Value(f), Value(24), Value(9)}));
    EXPECT_EQ(Real("vertex_get_number", {Value(cut)}), 9);
    EXPECT_EQ(Real("vertex_get_buffer_size", {Value(cut)}), 108);
    const std::vector<uint8_t> cutBytes = Bytes(cut, 108);
    // The last copied byte is the source's last, 119, which holds 65. Being nonzero, it cannot be
    // mistaken for the cleared part after it.
    EXPECT_EQ(cutBytes[95], uint8_t(119 * 7));
    EXPECT_EQ(std::vector<uint8_t>(cutBytes.begin() + 96, cutBytes.end()), std::vector<uint8_t>(12, 0));
    // A negative offset reads from the start.
    const int before = int(Real("vertex_create_buffer_from_buffer_ext", {Value(source), Value(f), Value(-4), Value(1)}));
    // Bytes 0 and 7 are the source's first two, so offset -4 is taken as 0.
    EXPECT_EQ(Bytes(before, 2), (std::vector<uint8_t>{0, 7}));
    const char* refused = "vertex_create_buffer_from_buffer_ext: could not create vertex buffer";
    EXPECT_EQ(ErrorOf("vertex_create_buffer_from_buffer_ext", {Value(source), Value(f), Value(0), Value(-1)}), refused);
    EXPECT_EQ(ErrorOf("vertex_create_buffer_from_buffer_ext", {Value(source), Value(f), Value(0), Value(1 << 24)}),
              refused);
    EXPECT_EQ(ErrorOf("vertex_create_buffer_from_buffer_ext", {Value(source), Value(f), Value(0)}),
              "vertex_create_buffer_from_buffer_ext: Illegal argument count");
    EXPECT_EQ(ErrorOf("vertex_create_buffer_from_buffer", {Value(99), Value(f)}),
              "vertex_create_buffer_from_buffer: specified buffer doesn't exists");
    EXPECT_EQ(ErrorOf("vertex_create_buffer_from_buffer", {Value(source), Value(3)}),
              "vertex_create_buffer_from_buffer: specified vertex format doesn't exist");
    // A wrap buffer is read round its end.
    const int ring = Buffer_Create(24, 2, 1);
    for (int i = 0; i < 24; ++i) Buffer_Get(ring)->data[i] = uint8_t(i);
    const int wrapped = int(Real("vertex_create_buffer_from_buffer_ext", {Value(ring), Value(f), Value(18), Value(1)}));
    // Six bytes remain from offset 18 to the end of the 24; the other six come from the start
    // again.
    EXPECT_EQ(Bytes(wrapped, 12), (std::vector<uint8_t>{18, 19, 20, 21, 22, 23, 0, 1, 2, 3, 4, 5}));
}

TEST_F(VertexBuffers, FrozenBuffersDrawFromTheirStaticCopy) {
    const int f = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    // 36 bytes at a stride of 12 make three vertices, one triangle.
    const int b = int(Real("vertex_create_buffer_from_buffer", {Value(Binary(36)), Value(f)}));
    Call("vertex_freeze", {Value(b)});
    VertexBuffer* vb = VertexBuffer_Get(b);
    ASSERT_TRUE(vb->frozen);
    // Freezing gives up the block in main memory, so the bytes have to be checked in the device's
    // copy. The size still reads 256 as before.
    EXPECT_EQ(vb->data, nullptr);
    EXPECT_EQ(Real("vertex_get_buffer_size", {Value(b)}), 256);
    const std::vector<uint8_t>* copy = Device()->BufferBytes(vb->staticBuffer);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ((*copy)[13], uint8_t(13 * 7));
    Device()->ClearCalls();
    // Each draw is a draw call the debug overlay counts, as a plain
    // buffer's is.
    const uint32_t calls = VertexBuilder_DrawCalls();
    Call("vertex_submit", {Value(b), Value(PR_TRIANGLELIST), Value(-1)});
    // The frozen buffer draws at once, with no flush of the batch in between. The plain buffer
    // further down does need VertexBuilder_Submit before its draw is counted.
    ASSERT_EQ(Device()->Count("Draw"), 1u);
    EXPECT_EQ(VertexBuilder_DrawCalls(), calls + 1);
    Call("vertex_submit", {Value(b), Value(PR_TRIANGLELIST), Value(-1)});
    EXPECT_EQ(VertexBuilder_DrawCalls(), calls + 2);
    const int plain = int(Real("vertex_create_buffer_from_buffer", {Value(Binary(36)), Value(f)}));
    Call("vertex_submit", {Value(plain), Value(PR_TRIANGLELIST), Value(-1)});
    VertexBuilder_Submit();
    EXPECT_EQ(VertexBuilder_DrawCalls(), calls + 3);
    EXPECT_EQ(ErrorOf("vertex_submit", {Value(b), Value(PR_TRIANGLEFAN), Value(-1)}), "vertex_submit: Primitive type error.");
    // A frozen buffer can be neither frozen again nor begun again, and both calls report it as an
    // illegal buffer.
    EXPECT_EQ(ErrorOf("vertex_freeze", {Value(b)}), "vertex_freeze: Illegal vertex buffer specified.");
    EXPECT_EQ(ErrorOf("vertex_begin", {Value(b), Value(f)}), "Illegal vertex buffer specified");
    // After graphics shutdown released the copy the buffer draws nothing.
    VertexBuffer_ReleaseAllGPU();
    Device()->ClearCalls();
    const uint32_t released = VertexBuilder_DrawCalls();
    // The buffer itself still exists, so the call is accepted, but neither the device nor the
    // overlay's counter may register a draw.
    Call("vertex_submit", {Value(b), Value(PR_TRIANGLELIST), Value(-1)});
    EXPECT_EQ(Device()->Count("Draw"), 0u);
    EXPECT_EQ(VertexBuilder_DrawCalls(), released);
}

} // namespace

namespace {

// Byte order turned round per four-byte component: floats and colour words
// of the vertices that fit (or, wrapping, of those that run round the end).
TEST(VertexSwapEndian, ReversesEachComponentOfTheVerticesItCovers) {
    // Builds a format of 8 + 4 + 12 = 24 bytes a vertex, six words, and checks which words get
    // reversed when the range is cut short, wraps or is empty.
    VertexFormat format;
    VertexFormat_AddElement(&format, 2, 1, 1); // two floats
    VertexFormat_AddElement(&format, 5, 2, 2); // a colour word
    VertexFormat_AddElement(&format, 3, 3, 4); // three floats
    VertexFormat_AddElement(&format, 9, 4, 8); // no such type: no bytes
    ASSERT_EQ(format.byteSize, 24);
    // Lists the first byte of each word in a range, the end left out: words(8, 56) is 8, 12 and so
    // on up to 52, twelve words or two vertices.
    auto words = [](int from, int to) {
        std::vector<int> out;
        for (int w = from; w < to; w += 4) out.push_back(w);
        return out;
    };
    // Without wrapping, just whole vertices count: from 8 to 60 there are 52 bytes, room for two
    // of 24, so bytes 56 to 59 stay. With wrapping the start is taken modulo the size: 96 in 60 is
    // 36, and -24 is 36 as well, so a second vertex carries on at byte 0. A size of 0 must be
    // caught before that division.
    const struct {
        const char* name;
        int64_t count, start, size;
        bool wrap;
        std::vector<int> swapped; // first bytes of the reversed words
    } cases[] = {
        {"two whole vertices", 2, 0, 48, false, words(0, 48)},
        {"cut to the vertices that fit", 5, 8, 60, false, words(8, 56)},
        {"start past the end", 1, 60, 60, false, {}},
        {"wrapping round the end", 2, 96, 60, true, [&] {
             std::vector<int> w = words(36, 60), rest = words(0, 24);
             w.insert(w.end(), rest.begin(), rest.end());
             return w;
         }()},
        {"a negative start wraps too", 1, -24, 60, true, words(36, 60)},
        {"wrap with no size", 3, 0, 0, true, {}},
        {"no vertices", 0, 0, 60, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The block is 60 bytes whatever size the case gives, so a swap beyond a size of 48 or 0
        // still shows.
        std::vector<uint8_t> data(60);
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
        std::vector<uint8_t> expected = data;
        // As each byte holds its own index, a swapped word at 4 reads 7, 6, 5, 4. Words not listed
        // keep their order, so one reversed by mistake or twice fails the comparison.
        for (int w : c.swapped) std::reverse(expected.begin() + w, expected.begin() + w + 4);
        VertexFormat_SwapEndian(format, data.data(), c.count, c.start, c.size, c.wrap);
        EXPECT_EQ(data, expected);
    }
    // No data: nothing to do, and no fault.
    VertexFormat_SwapEndian(format, nullptr, 2, 0, 48, false);
}

} // namespace
