/*
 * Lets scripts build vertex buffers through built-in functions: begin with a format, write
 * elements one at a time, end, then submit or freeze. The checked writers find each element in the
 * format and track it in writtenBits; the release writers append in call order and count with
 * elementIndex. VertexBuffer_SelectWriters swaps one set for the other by name. writingFormat is
 * -1 outside begin and end, and VertexBuffer_End moves it to formatId, which submit and freeze
 * need. Submitting copies the bytes into the shared batch, or draws the GPU copy of a frozen
 * buffer.
 */
#include "render/vertex/VertexBuffers.h"

#include "core/base/Support.h"

#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/memory/MemoryManager.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CompiledCalls.h"
#include "core/error/RuntimeError.h"
#include "data/buffer/Buffer.h"
#include "data/buffer/BufferTable.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"
#include "render/shader/Shaders.h"
#include "render/vertex/VertexFormats.h"

#include <algorithm>
#include <cstring>

// The general writers stay whole functions of the built-in form, never
// cloned or folded into their callers; clang has no noipa, only noinline.
#if defined(__clang__)
#define VERTEX_WRITER_ENTRY [[gnu::noinline]]
#else
#define VERTEX_WRITER_ENTRY [[gnu::noipa]]
#endif

namespace {

// Grows the block for one more vertex of stride bytes (and at least need
// bytes past the write offset): capacity + capacity / 2 + stride until it
// fits, then one reallocation.
bool VertexBuffers_Grow(VertexBuffer* vb, int32_t stride, int32_t need) {
    // Worked out in 64 bits, so an offset near the 32-bit limit cannot wrap and pass the test.
    const int64_t end = int64_t(vb->writeOffset) + std::max(stride, need);
    if (vb->data && vb->capacity >= end) return true;
    // With capacity 32768, write offset 32760 and stride 20, the end is 32780 and one step gives
    // 32768 + 16384 + 20 = 49172. The step is at least 1, so the loop also ends from a capacity
    // and stride of 0.
    int64_t capacity = vb->capacity;
    while (capacity < end) capacity = capacity + capacity / 2 + std::max(stride, 1);
    // On refusal the buffer is left as it was, and the writers drop the element.
    if (capacity > kVertexBufferMaxBytes * 4) {
        Error_Report("VERTEX BUILDER: vertex buffer too large");
        return false;
    }
    return VertexBuffer_Reserve(vb, capacity);
}

// Checked writers: argument count, a live unfrozen buffer being written.
VertexBuffer* VertexBuffers_CheckWrite(int argc, int expected, RValue* args) {
    // The first failed test reports its own error and gives null; the caller then returns before
    // it has read any values.
    if (argc != expected) {
        Error_Report("VERTEX BUILDER: Illegal argument count");
        return nullptr;
    }
    VertexBuffer* vb = VertexBuffer_Get(Arg_GetInt32(args, argc, 0));
    if (!vb || vb->frozen) {
        Error_Report("VERTEX BUILDER: Illegal vertex buffer specified.");
        return nullptr;
    }
    if (vb->writingFormat == -1) {
        Error_Report("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        return nullptr;
    }
    return vb;
}

// The element a checked write lands in; usage 0 matches by type alone.
void VertexBuffers_WriteElement(VertexBuffer* vb, const char* name, int usage, int type, const void* bytes,
                                int32_t length) {
    // Looked up by id, so a format deleted while in use is never touched.
    VertexFormat* format = VertexFormat_Get(vb->writingFormat);
    // The cached record is renewed on each write and becomes null once the format is gone.
    vb->writingRecord = format;
    if (!format) {
        Error_Report("VERTEX BUILDER: vertex format invalid\n\n");
        return;
    }
    // Room for the whole vertex is made at its first element, so later elements of the same vertex
    // normally find the block large enough.
    if (vb->writtenBits == 0 && !VertexBuffers_Grow(vb, format->byteSize, 0)) return;
    const VertexFormatElement* chosen = nullptr;
    bool matched = false;
    // Takes the first matching element not yet written. With two texture coordinates in the
    // format, the first vertex_texcoord fills the first and the next call fills the second. An
    // element whose bit is 0 is not tracked, so it always counts as free.
    for (const VertexFormatElement& e : format->elements) {
        if (e.type != type || (usage != 0 && e.usage != usage)) continue;
        matched = true;
        if ((vb->writtenBits & e.bit) == 0 || e.bit == 0) {
            chosen = &e;
            break;
        }
    }
    if (!chosen) {
        // matched tells the two failures apart: every fitting element is already filled, or the
        // format has none of that kind.
        Error_Report(matched ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                             : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
        return;
    }
    // A lower bit stands for an earlier element. If the position has bit 1 and the colour bit 2,
    // writing the colour first warns here, but the write still goes ahead.
    for (const VertexFormatElement& e : format->elements)
        if (e.bit < chosen->bit && e.bit != 0 && (vb->writtenBits & e.bit) == 0)
            g_DebugConsole->Output("warning - %s - vertex buffer is being filled out of order, should be filled in "
                                   "same order as format declaration\n",
                                   name);
    // The block may be smaller than the stride if the vertex began in
    // another format; make sure the element fits.
    if (!VertexBuffers_Grow(vb, format->byteSize, chosen->offset + length)) return;
    // Marked only after the growth above succeeded, so a failed write does not count as done.
    vb->writtenBits |= chosen->bit;
    std::memcpy(vb->data + vb->writeOffset + chosen->offset, bytes, size_t(length));
    // writeOffset moves only when every element is in. Until then each element lands at its own
    // offset within the vertex, which is why the order of calls does not change the result.
    if (vb->writtenBits == format->elementBits) {
        vb->writtenBits = 0;
        vb->vertexCount++;
        vb->writeOffset += format->byteSize;
    }
}

// Release-mode writers append in call order; only the block is checked. The
// stride and element count are the ones vertex_begin took from the format.
// They run once per element, so the common case (numbers as reals, as
// compiled code passes them, into a buffer being written with room left) is
// a leaf that reads the arguments in place; anything else goes the general
// way, through the argument readers and the block's growth.
bool VertexBuffers_AllReal(const RValue* args, int count) {
    // Or-ing the kinds finds a non-real argument without a branch per argument, which works only
    // while Real is 0; hence the assertion.
    static_assert(static_cast<uint32_t>(RValueKind::Real) == 0);
    uint32_t kinds = 0;
    for (int i = 0; i < count; ++i) kinds |= args[i].kind & kRValueKindMask;
    return kinds == 0;
}

// A real's low 32 bits, as the unsigned reader truncates it.
uint32_t VertexBuffers_UInt32OfReal(const RValue* args, int argc, int index) {
    const double value = args[index].real;
    // The upper bound is 2^63, beyond which the cast to int64_t is undefined. 4294967297.0 becomes
    // 1. NaN fails the comparisons and goes to the reader along with negative numbers.
    if (value >= 0.0 && value < 9223372036854775808.0) return static_cast<uint32_t>(static_cast<int64_t>(value));
    return Arg_GetUInt32(args, argc, index);
}

VertexBuffer* VertexBuffers_ReleaseTarget(const RValue* args, int argc, bool real) {
    // A miss here is not final: the lookup by id below still decides, and may give null, which
    // VertexBuffers_Append accepts.
    if (real) {
        if (VertexBuffer* vb = vertex_writer::RealTarget(args[0].real)) return vb;
    }
    return VertexBuffer_Get(Arg_GetInt32(args, argc, 0));
}

template <int32_t Length> void VertexBuffers_Append(VertexBuffer* vb, const void* bytes) {
    // Release writers report nothing for a missing, frozen or unstarted buffer; the element is
    // simply dropped.
    if (!vb || vb->frozen || vb->writingFormat == -1) return;
    // Asks for a full stride even for one element, so growth does not happen again for each
    // element of a vertex.
    if (!vertex_writer::HasRoom<Length>(vb) && !VertexBuffers_Grow(vb, vb->writingStride, Length)) return;
    vertex_writer::Store<Length>(vb, bytes);
}

float VertexBuffers_Float(RValue* args, int argc, int index) {
    return Arg_GetFloat(args, argc, index);
}

struct WriterSpec {
    const char* name;
    int argc;
    int usage; // 0: by type
    int type;
};

// The expected count is Count + 1 because the buffer id is the first argument. The values are read
// only once the buffer has passed its checks.
template <int Usage, int Type, int Count> void VertexBuffers_FloatsChecked(const char* name, int argc, RValue* args) {
    VertexBuffer* vb = VertexBuffers_CheckWrite(argc, Count + 1, args);
    if (!vb) return;
    float values[4] = {};
    for (int i = 0; i < Count; ++i) values[i] = VertexBuffers_Float(args, argc, i + 1);
    VertexBuffers_WriteElement(vb, name, Usage, Type, values, Count * 4);
}

// Same form as the built-ins (and kept so), so the writers hand over with a
// plain jump.
template <int Count>
VERTEX_WRITER_ENTRY void VertexBuffers_FloatsGeneral(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    float values[4] = {};
    // argc is tested first so that the kinds of Count + 1 arguments can be read: for three floats
    // there must be at least four arguments.
    const bool real = argc > Count && VertexBuffers_AllReal(args, Count + 1);
    if (real) {
        for (int i = 0; i < Count; ++i) values[i] = vertex_writer::FloatOfReal(args[i + 1].real);
    } else {
        for (int i = 0; i < Count; ++i) values[i] = VertexBuffers_Float(args, argc, i + 1);
    }
    VertexBuffers_Append<Count * 4>(VertexBuffers_ReleaseTarget(args, argc, real), values);
}

// The leaf's store of an element, as vertex_writer::Store makes it: the
// fields are read before the bytes go in (as bytes, so the offset needs no
// alignment) and written after, so none is read twice.
template <int32_t Length, typename Fill>
[[gnu::always_inline]] inline void VertexBuffers_StoreLeaf(VertexBuffer* vb, Fill fill) {
    // Tests neither the pointer nor the room left, so vb must come from vertex_writer::LeafTarget.
    // With three elements per vertex and elementIndex at 2, index becomes 3, the vertex is
    // complete, elementIndex returns to 0 and vertexCount rises by one.
    const int32_t offset = vb->writeOffset;
    const int32_t index = vb->elementIndex + 1;
    const bool complete = index >= vb->elementCount;
    const int32_t vertices = vb->vertexCount + (complete ? 1 : 0);
    fill(vb->data + offset);
    vb->writeOffset = offset + Length;
    vb->elementIndex = complete ? 0 : index;
    vb->vertexCount = vertices;
}

template <int Count>
[[gnu::always_inline]] inline void VertexBuffers_FloatsRelease(RValue* result, CInstance* self,
                                                               CInstance* other, int argc, RValue* args) {
    // Nothing has been stored when either test fails, so the general routine can start afresh with
    // the same arguments.
    if (argc > Count && VertexBuffers_AllReal(args, Count + 1)) [[likely]] {
        if (VertexBuffer* vb = vertex_writer::LeafTarget(args[0].real)) [[likely]] {
            VertexBuffers_StoreLeaf<Count * 4>(vb, [args](uint8_t* at) {
                // Two floats at a time where there are two.
                for (int i = 0; i + 1 < Count; i += 2) {
                    // The double is only a carrier for the bits of two floats, so both go out in a
                    // single 8-byte copy; no arithmetic is done on it.
                    const double pair = _mm_cvtsd_f64(
                        _mm_castps_pd(vertex_writer::FloatsOfReals(args[i + 1].real, args[i + 2].real)));
                    std::memcpy(at + 4 * i, &pair, 8);
                }
                // For three floats the loop has filled bytes 0 to 7 from the first two values, and
                // this puts the third at byte 8. For one float the loop does not run and this is
                // the only store.
                if (Count % 2) {
                    const float last = vertex_writer::FloatOfReal(args[Count].real);
                    std::memcpy(at + 4 * (Count - 1), &last, 4);
                }
            });
            return;
        }
    }
    VertexBuffers_FloatsGeneral<Count>(result, self, other, argc, args);
}

// The template numbers are usage, element type and number of floats. Position and texture
// coordinate share type 2 and are told apart by usage 1 and 4.
void F_VertexPosition(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    VertexBuffers_FloatsChecked<1, 2, 2>("vertex_position", argc, args);
}
void F_VertexPosition3d(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    VertexBuffers_FloatsChecked<1, 3, 3>("vertex_position_3d", argc, args);
}
void F_VertexTexcoord(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    VertexBuffers_FloatsChecked<4, 2, 2>("vertex_texcoord", argc, args);
}
void F_VertexNormal(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    VertexBuffers_FloatsChecked<3, 3, 3>("vertex_normal", argc, args);
}
// With usage 0 this and the other vertex_float writers fill the next unwritten element of their
// type whatever its usage, so vertex_float2 can also fill a position or a texture coordinate.
void F_VertexFloat1(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    VertexBuffers_FloatsChecked<0, 1, 1>("vertex_float1", argc, args);
}
void F_VertexFloat2(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    VertexBuffers_FloatsChecked<0, 2, 2>("vertex_float2", argc, args);
}
void F_VertexFloat3(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    VertexBuffers_FloatsChecked<0, 3, 3>("vertex_float3", argc, args);
}
void F_VertexFloat4(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    VertexBuffers_FloatsChecked<0, 4, 4>("vertex_float4", argc, args);
}
// Fills the same kind of element as vertex_argb, usage 2 and type 5, but merges a separate alpha
// into the colour first; vertex_argb stores its word as given.
void F_VertexColour(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    VertexBuffer* vb = VertexBuffers_CheckWrite(argc, 3, args);
    if (!vb) return;
    const uint32_t word = VertexBuffer_ColourWithAlpha(Arg_GetUInt32(args, argc, 1), Arg_GetReal(args, argc, 2));
    VertexBuffers_WriteElement(vb, "vertex_colour", 2, 5, &word, 4);
}
void F_VertexArgb(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    VertexBuffer* vb = VertexBuffers_CheckWrite(argc, 2, args);
    if (!vb) return;
    const uint32_t word = Arg_GetUInt32(args, argc, 1);
    VertexBuffers_WriteElement(vb, "vertex_argb", 2, 5, &word, 4);
}
void F_VertexUbyte4(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    VertexBuffer* vb = VertexBuffers_CheckWrite(argc, 5, args);
    if (!vb) return;
    uint8_t bytes[4];
    // Each value keeps its low 8 bits, so 255 stays 255 and 256 becomes 0.
    for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(Arg_GetUInt32(args, argc, i + 1));
    VertexBuffers_WriteElement(vb, "vertex_ubyte4", 0, 6, bytes, 4);
}

void R_VertexFloat1(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    VertexBuffers_FloatsRelease<1>(result, self, other, argc, args);
}
void R_VertexFloat4(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    VertexBuffers_FloatsRelease<4>(result, self, other, argc, args);
}
// Takes the calls VertexBuffer_ReleaseColour turns down: arguments that are not reals, colours out
// of range, or a buffer its leaf cannot write to.
VERTEX_WRITER_ENTRY void VertexBuffers_ColourGeneral(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const bool real = argc > 2 && VertexBuffers_AllReal(args, 3);
    const uint32_t word =
        real ? VertexBuffer_ColourWithAlpha(VertexBuffers_UInt32OfReal(args, argc, 1), args[2].real)
             : VertexBuffer_ColourWithAlpha(Arg_GetUInt32(args, argc, 1), Arg_GetReal(args, argc, 2));
    VertexBuffers_Append<4>(VertexBuffers_ReleaseTarget(args, argc, real), &word);
}
// Has no leaf of its own; the target, the room and the writing state are tested in
// VertexBuffers_Append.
void R_VertexArgb(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const bool real = argc > 1 && VertexBuffers_AllReal(args, 2);
    const uint32_t word = real ? VertexBuffers_UInt32OfReal(args, argc, 1) : Arg_GetUInt32(args, argc, 1);
    VertexBuffers_Append<4>(VertexBuffers_ReleaseTarget(args, argc, real), &word);
}
void R_VertexUbyte4(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const bool real = argc > 4 && VertexBuffers_AllReal(args, 5);
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(real ? VertexBuffers_UInt32OfReal(args, argc, i + 1) : Arg_GetUInt32(args, argc, i + 1));
    VertexBuffers_Append<4>(VertexBuffers_ReleaseTarget(args, argc, real), bytes);
}

// The result is set to -1 at once and stays so on every path, drawn or not. With checked false the
// same tests apply, but a failed one returns without an error.
void VertexBuffers_SubmitCommon(RValue* result, int argc, RValue* args, bool checked) {
    RValue_AssignReal(result, -1);
    if (checked && argc != 3) {
        Error_Report("vertex_submit: Illegal argument count");
        return;
    }
    VertexBuffer* vb = VertexBuffer_Get(Arg_GetInt32(args, argc, 0));
    const int kind = Arg_GetInt32(args, argc, 1);
    if (!vb) {
        if (checked) Error_Report("vertex_submit: Illegal vertex buffer specified.");
        return;
    }
    // formatId comes from VertexBuffer_End or from creation out of another buffer; -1 means there
    // is no finished vertex data to draw.
    if (vb->formatId == -1) {
        if (checked) Error_Report("vertex_submit: Must finish with vertex_end() before submitting.");
        return;
    }
    if (kind < 1 || kind > (vb->frozen ? 5 : 6)) {
        if (checked) Error_Report("vertex_submit: Primitive type error.");
        return;
    }
    GR_Texture* texture = Shader_TextureArgument(Arg_GetNumberOrPointer(args, argc, 2));
    const VertexFormat* format = VertexFormat_Get(vb->formatId);
    if (vb->frozen) {
        // A frozen buffer is drawn directly instead of through the batch, so vertices queued
        // earlier must go out first to keep the drawing order.
        VertexBuilder_Submit();
        // A different generation means the handle belongs to an earlier device. Freezing released
        // the memory copy, so there is nothing left to upload again.
        if (!vb->staticBuffer || vb->staticGeneration != GR_DeviceGeneration()) {
            g_DebugConsole->Output("vertex_submit: frozen vertex buffer has no GPU copy\n");
            return;
        }
        if (!format) return;
        VertexBuilder_DrawBuffer(kind, uint32_t(vb->vertexCount), 0, uint32_t(vb->formatId), texture,
                                 vb->staticBuffer);
        return;
    }
    if (!format) {
        if (checked) Error_Report("vertex_submit: vertex format invalid");
        return;
    }
    // Pending shader changes are applied before the test below asks which shader is current.
    if (Shader_Dirty()) Shader_Apply();
    // Usages 1 and 2, position and colour, are bits 2 and 4 of the mask, together 6. Only drawing
    // without a shader needs both.
    if (!Shader_Current() && (format->usageMask & 6u) != 6u) {
        if (checked)
            Error_Report("vertex_submit: vertex format not supported by fixed function emulation (at a minimum you "
                         "need position and colour)");
        return;
    }
    const int64_t stride = format->byteSize;
    if (stride <= 0 || vb->vertexCount <= 0 || !vb->data) return;
    // Never more vertices than the block holds (release-mode writes can
    // leave the count ahead of the bytes).
    const int64_t vertices = std::min<int64_t>(vb->vertexCount, vb->capacity / stride);
    const int64_t maxVerts = VertexBuilder_MaxVerts();
    const int64_t minBytes = int64_t(VertexBuilder_MinBufferBytes());
    // A buffer under both limits goes into the batch as one block and is not submitted here.
    if (stride * vertices < minBytes && vertices < maxVerts) {
        void* at = VertexBuilder_AllocVerts(kind, texture, uint32_t(vb->formatId), int(vertices));
        if (at) std::memcpy(at, vb->data, size_t(stride * vertices));
        return;
    }
    // Only lists can be cut between primitives: points after any vertex, lines after every 2 and
    // triangles after every 3. Strips and fans share vertices across a cut, so they get 0.
    const int unit = kind == PR_POINTLIST ? 1 : kind == PR_LINELIST ? 2 : kind == PR_TRIANGLELIST ? 3 : 0;
    if (unit == 0) return;
    // Rounded down to whole primitives. If the limit came to 1000 vertices, triangles would go in
    // runs of 999, so no triangle is split between two draws.
    const int64_t run = std::min(minBytes / stride, maxVerts) / unit * unit;
    if (run <= 0) return;
    // Each run is a draw of its own.
    for (int64_t first = 0; first < vertices;) {
        // The last run holds whatever is left and may be shorter.
        const int64_t count = std::min(run, vertices - first);
        void* at = VertexBuilder_AllocVerts(kind, texture, uint32_t(vb->formatId), int(count));
        if (at) std::memcpy(at, vb->data + first * stride, size_t(count * stride));
        VertexBuilder_Submit();
        first += count;
    }
}

void F_VertexSubmit(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    VertexBuffer_Submit(result, self, other, argc, args);
}
void R_VertexSubmit(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    VertexBuffers_SubmitCommon(result, argc, args, false);
}

void F_VertexFreeze(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 1) {
        Error_Report("vertex_freeze: Illegal argument count");
        return;
    }
    VertexBuffer* vb = VertexBuffer_Get(Arg_GetInt32(args, argc, 0));
    if (!vb || vb->frozen) {
        Error_Report("vertex_freeze: Illegal vertex buffer specified.");
        return;
    }
    // VertexBuffer_Freeze measures the data by formatId, which is not set for this vertex data
    // until vertex_end.
    if (vb->writingFormat != -1) {
        Error_Report("vertex_freeze: must end the vertex builder first");
        return;
    }
    // The outcome is not passed on. If the upload fails, the buffer stays unfrozen with its data
    // in memory and can still be submitted the ordinary way.
    VertexBuffer_Freeze(vb);
}
void R_VertexFreeze(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    VertexBuffer* vb = VertexBuffer_Get(Arg_GetInt32(args, argc, 0));
    if (vb && !vb->frozen && vb->writingFormat == -1) VertexBuffer_Freeze(vb);
}

void F_VertexCreateBuffer(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    RValue_AssignReal(result, -1);
    if (argc != 0) {
        Error_Report("vertex_create_buffer: Illegal argument count");
        return;
    }
    // 32768 is the starting capacity in bytes; the writers grow it when needed.
    RValue_AssignReal(result, VertexBuffer_Alloc(32768));
}

void F_VertexCreateBufferExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(result, -1);
    const int64_t size = Arg_GetInt64(args, argc, 0);
    // The range is tested in 64 bits, before the size is narrowed to int for the allocation.
    if (size < 0 || size > kVertexBufferMaxBytes) {
        Error_Report("vertex_create_buffer_ext: Illegal size %lld (at most %lld bytes)", static_cast<long long>(size),
                     static_cast<long long>(kVertexBufferMaxBytes));
        return;
    }
    // Small requests are raised to 256 bytes, so asking for 100 gives 256.
    RValue_AssignReal(result, VertexBuffer_Alloc(int(std::max<int64_t>(size, 256))));
}

void VertexBuffers_ReleaseStatic(VertexBuffer* vb) {
    gpu::Device* device = GR_Device();
    // A handle from an earlier device generation is only forgotten, as releasing it on the present
    // device could hit an unrelated buffer. Clearing the fields makes a second call harmless.
    if (vb->staticBuffer && device && vb->staticGeneration == GR_DeviceGeneration()) device->ReleaseBuffer(vb->staticBuffer);
    vb->staticBuffer = 0;
    vb->staticGeneration = 0;
}

void F_VertexDeleteBuffer(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 1) {
        Error_Report("vertex_delete_buffer: Illegal argument count");
        return;
    }
    const int id = Arg_GetInt32(args, argc, 0);
    VertexBuffer* vb = VertexBuffer_Get(id);
    if (!vb) {
        Error_Report("vertex_delete_buffer: Invalid vertex buffer specified");
        return;
    }
    // The GPU buffer goes first, while vb still holds its handle; after the slot is freed vb must
    // not be used.
    VertexBuffers_ReleaseStatic(vb);
    VertexBuffer_FreeSlot(id);
}

void F_VertexBegin(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    VertexBuffer_Begin(Arg_GetInt32(args, argc, 0), Arg_GetInt32(args, argc, 1));
}

void F_VertexEnd(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    VertexBuffer_End(Arg_GetInt32(args, argc, 0));
}

void F_VertexGetNumber(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(result, 0);
    if (argc != 1) {
        Error_Report("vertex_get_number: Illegal argument count");
        return;
    }
    VertexBuffer* vb = VertexBuffer_Get(Arg_GetInt32(args, argc, 0));
    if (!vb) {
        Error_Report("vertex_get_number: specified vertex buffer doesn't exists");
        return;
    }
    // Counts complete vertices only; one still being filled is not included.
    RValue_AssignReal(result, vb->vertexCount);
}

void F_VertexGetBufferSize(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(result, -1);
    VertexBuffer* vb = VertexBuffer_Get(Arg_GetInt32(args, argc, 0));
    if (!vb) {
        Error_Report("Vertex Buffer index is out of range");
        return;
    }
    // This is the size of the allocated block, not the number of bytes written.
    RValue_AssignReal(result, vb->capacity);
}

void VertexBuffers_FromBuffer(RValue* result, int argc, RValue* args, bool ext) {
    RValue_AssignReal(result, -1);
    const char* name = ext ? "vertex_create_buffer_from_buffer_ext" : "vertex_create_buffer_from_buffer";
    if (argc != (ext ? 4 : 2)) {
        Error_Report("%s: Illegal argument count", name);
        return;
    }
    IBuffer* source = Buffer_Get(Arg_GetInt32(args, argc, 0));
    if (!source) {
        Error_Report("%s: specified buffer doesn't exists", name);
        return;
    }
    const VertexFormat* format = VertexFormat_Get(Arg_GetInt32(args, argc, 1));
    if (!format) {
        Error_Report("%s: specified vertex format doesn't exist", name);
        return;
    }
    const int64_t stride = format->byteSize;
    const bool sourceWraps = source->type == buffer_wrap && source->size > 0;
    // Limited by both the stated size and the real block, so the copies below cannot read past the
    // source; a source without data counts as 0 bytes.
    const int64_t size = source->data ? std::clamp<int64_t>(source->size, 0, int64_t(source->blockSize)) : 0;
    int64_t bytes = 0, offset = 0, count = 0;
    // The offset is in bytes but the count is in vertices: 100 vertices of stride 20 make 2000
    // bytes. count is bounded before it is multiplied, so the product cannot overflow.
    if (ext) {
        offset = Arg_GetInt64(args, argc, 2);
        count = Arg_GetInt64(args, argc, 3);
        // The copy wraps round a wrap buffer and stops at a plain one's end
        // (the rest stays cleared); only the new buffer's size is bounded.
        if (count < 0 || count > kVertexBufferMaxBytes || stride * count > kVertexBufferMaxBytes) {
            Error_Report("%s: could not create vertex buffer", name);
            return;
        }
        bytes = stride * count;
    } else {
        // Copies all the used bytes but counts whole vertices only: 1000 bytes at stride 24 give
        // 41 vertices, with 16 bytes left over.
        bytes = std::clamp<int64_t>(source->usedSize, 0, size);
        count = stride > 0 ? bytes / stride : 0;
    }
    const int id = VertexBuffer_Alloc(int(ext ? bytes : std::max<int64_t>(bytes, 256)));
    VertexBuffer* vb = VertexBuffer_Get(id);
    if (!vb) {
        Error_Report("%s: could not create vertex buffer", name);
        return;
    }
    if (bytes > 0) {
        if (ext)
            Buffer_CopyWrapped(vb->data, bytes, source->data, size, offset, bytes, 0, false, sourceWraps);
        else
            std::memcpy(vb->data, source->data, size_t(bytes));
        // Bytes from a machine of the other order are turned round in the copy.
        if (Support_VertexConversionNeeded()) VertexFormat_SwapEndian(*format, vb->data, count, 0, bytes, false);
    }
    // Leaves the buffer as if vertex_end had just run, so it can be submitted or frozen at once.
    vb->writeOffset = int32_t(bytes);
    vb->vertexCount = int32_t(count);
    vb->formatId = format->id;
    vb->writingFormat = -1;
    // Begin, end and freeze make the same call after changing the writing state; any new code that
    // changes it should do so too.
    VertexBuffer_RefreshQuickLimit(vb);
    RValue_AssignReal(result, id);
}

void F_VertexCreateBufferFromBuffer(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    VertexBuffers_FromBuffer(result, argc, args, false);
}
void F_VertexCreateBufferFromBufferExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    VertexBuffers_FromBuffer(result, argc, args, true);
}

// The checked routines. Those in rows with kAnyArgumentCount test argc themselves and report under
// their own name. The names must match the release table exactly, since the two are paired by
// string.
const BuiltinRow kVertexBufferRows[] = {
    {"vertex_create_buffer", F_VertexCreateBuffer, 0, 0, kAnyArgumentCount},
    {"vertex_create_buffer_ext", F_VertexCreateBufferExt, 1},
    {"vertex_delete_buffer", F_VertexDeleteBuffer, 1, 0, kAnyArgumentCount},
    {"vertex_begin", F_VertexBegin, 2},
    {"vertex_end", F_VertexEnd, 1},
    {"vertex_position", F_VertexPosition, 3},
    {"vertex_position_3d", F_VertexPosition3d, 4},
    {"vertex_colour", F_VertexColour, 3},
    {"vertex_color", F_VertexColour, 3},
    {"vertex_argb", F_VertexArgb, 2},
    {"vertex_texcoord", F_VertexTexcoord, 3},
    {"vertex_normal", F_VertexNormal, 4},
    {"vertex_float1", F_VertexFloat1, 2},
    {"vertex_float2", F_VertexFloat2, 3},
    {"vertex_float3", F_VertexFloat3, 4},
    {"vertex_float4", F_VertexFloat4, 5},
    {"vertex_ubyte4", F_VertexUbyte4, 5},
    {"vertex_submit", F_VertexSubmit, 3},
    {"vertex_freeze", F_VertexFreeze, 1},
    {"vertex_get_number", F_VertexGetNumber, 1, 0, kAnyArgumentCount},
    {"vertex_get_buffer_size", F_VertexGetBufferSize, 1},
    {"vertex_create_buffer_from_buffer", F_VertexCreateBufferFromBuffer, 2, 0, kAnyArgumentCount},
    {"vertex_create_buffer_from_buffer_ext", F_VertexCreateBufferFromBufferExt, 4, 0, kAnyArgumentCount},
};

// The writers a release build swaps in for the checked ones.
struct ReleaseWriter {
    const char* name;
    BuiltinRoutine release;
};
// Release writers ignore usage and type, so position, texture coordinate and vertex_float2 can
// share one routine. A name missing from kVertexBufferRows would never be installed.
const ReleaseWriter kReleaseWriters[] = {
    {"vertex_position", VertexBuffer_ReleaseFloats2},
    {"vertex_position_3d", VertexBuffer_ReleaseFloats3},
    {"vertex_colour", VertexBuffer_ReleaseColour},
    {"vertex_color", VertexBuffer_ReleaseColour},
    {"vertex_argb", R_VertexArgb},
    {"vertex_texcoord", VertexBuffer_ReleaseFloats2},
    {"vertex_normal", VertexBuffer_ReleaseFloats3},
    {"vertex_float1", R_VertexFloat1},
    {"vertex_float2", VertexBuffer_ReleaseFloats2},
    {"vertex_float3", VertexBuffer_ReleaseFloats3},
    {"vertex_float4", R_VertexFloat4},
    {"vertex_ubyte4", R_VertexUbyte4},
    {"vertex_submit", R_VertexSubmit},
    {"vertex_freeze", R_VertexFreeze},
};

} // namespace

void VertexBuffer_ReleaseFloats2(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    VertexBuffers_FloatsRelease<2>(result, self, other, argc, args);
}
void VertexBuffer_ReleaseFloats3(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    VertexBuffers_FloatsRelease<3>(result, self, other, argc, args);
}
void VertexBuffer_ReleaseColour(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    // A colour in [0, 2^32) truncates alike as a signed 64-bit or a 32-bit
    // unsigned number; the rest goes the general way.
    if (argc > 2 && VertexBuffers_AllReal(args, 3) && args[1].real >= 0.0 && args[1].real < 4294967296.0)
        [[likely]] {
        if (VertexBuffer* vb = vertex_writer::LeafTarget(args[0].real)) [[likely]] {
            const uint32_t word = VertexBuffer_ColourWithAlpha(uint32_t(args[1].real), args[2].real);
            VertexBuffers_StoreLeaf<4>(vb, [word](uint8_t* at) { std::memcpy(at, &word, 4); });
            return;
        }
    }
    VertexBuffers_ColourGeneral(result, self, other, argc, args);
}

// Starts the buffer over: the counters return to 0 and new vertices overwrite the old ones, while
// the block keeps its size.
bool VertexBuffer_Begin(int id, int formatId) {
    VertexBuffer* vb = VertexBuffer_Get(id);
    if (!vb || vb->frozen) {
        Error_Report("Illegal vertex buffer specified");
        return false;
    }
    VertexFormat* format = VertexFormat_Get(formatId);
    if (!format) {
        Error_Report("Illegal vertex format specified");
        return false;
    }
    vb->writtenBits = 0;
    vb->unused = 0;
    vb->writingFormat = format->id;
    vb->writeOffset = 0;
    vb->vertexCount = 0;
    vb->elementIndex = 0;
    // The element count and stride are copied from the format so that the release writers need not
    // look it up for each element.
    vb->elementCount = format->elementCount;
    vb->writingRecord = format;
    vb->writingStride = format->byteSize;
    VertexBuffer_RefreshQuickLimit(vb);
    return true;
}

bool VertexBuffer_End(int id) {
    VertexBuffer* vb = VertexBuffer_Get(id);
    if (!vb || vb->frozen) {
        Error_Report("Illegal vertex buffer specified.");
        return false;
    }
    // Only the checked writers set writtenBits, so this test catches a half-filled vertex from
    // them; the release writers leave it at 0.
    if (vb->writtenBits != 0) {
        Error_Report("Must finish writing vertex before end.");
        return false;
    }
    vb->formatId = vb->writingFormat;
    vb->writingFormat = -1;
    vb->writingRecord = nullptr;
    VertexBuffer_RefreshQuickLimit(vb);
    return true;
}

bool VertexBuffer_Freeze(VertexBuffer* vb) {
    gpu::Device* device = GR_Device();
    const VertexFormat* format = VertexFormat_Get(vb->formatId);
    if (!device || !format || format->byteSize <= 0) return false;
    // Bounded by the block, so the upload cannot read past it. A count of 100 at stride 24 asks
    // for 2400 bytes; with a capacity of 2000 only those are sent, and the count below becomes 83.
    const int64_t bytes = std::min<int64_t>(int64_t(vb->vertexCount) * format->byteSize, vb->capacity);
    if (bytes <= 0 || !vb->data) return false;
    gpu::Handle buffer = 0;
    // Nothing in vb has changed yet, so a failure here leaves it fully usable.
    if (device->CreateVertexBuffer(size_t(bytes), false, &buffer) < 0) return false;
    device->UpdateBuffer(buffer, vb->data, size_t(bytes));
    vb->staticBuffer = buffer;
    vb->staticGeneration = GR_DeviceGeneration();
    vb->vertexCount = int32_t(bytes / format->byteSize);
    vb->frozen = true;
    // From here the GPU copy is the only one, and data is null. Code that touches data must
    // therefore test frozen or the pointer first.
    MM_FREE(vb->data);
    vb->data = nullptr;
    VertexBuffer_RefreshQuickLimit(vb);
    return true;
}

void VertexBuffer_Submit(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    VertexBuffers_SubmitCommon(result, argc, args, true);
}

// Buffers that were frozen stay frozen but lose their GPU copy, so submitting one afterwards only
// logs a message and draws nothing.
void VertexBuffer_ReleaseAllGPU() {
    for (int id = 0; id < VertexBuffer_TableCapacity(); ++id)
        if (VertexBuffer* vb = VertexBuffer_Get(id)) VertexBuffers_ReleaseStatic(vb);
}

// Passing true puts the checked routines back. Functions without a release version, such as
// vertex_begin and vertex_end, are left alone in both modes.
void VertexBuffer_SelectWriters(bool checked) {
    for (const BuiltinRow& row : kVertexBufferRows)
        for (const ReleaseWriter& writer : kReleaseWriters)
            if (std::strcmp(row.name, writer.name) == 0)
                Code_Function_Replace(row.name, checked ? row.function : writer.release);
}

// Registers the checked routines; the release ones come in only through
// VertexBuffer_SelectWriters.
void VertexBuffer_RegisterFunctions() {
    Builtin_Register(kVertexBufferRows);
}
