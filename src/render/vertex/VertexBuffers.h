#pragma once
// Vertex buffers of game code: vertices written element by element (checked
// writers that match each write to the format, or release-mode writers that
// only append), drawn through the batch or frozen into a static GPU buffer.

#include "core/code/BuiltinRegistry.h"
#include "data/buffer/VertexRecords.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

class CInstance;
class KXObjectBase;
struct RValue;

// Largest vertex buffer a script may ask for, in bytes.
constexpr int64_t kVertexBufferMaxBytes = int64_t(1) << 27;

// false (reported) for an unknown or frozen buffer or an unknown format.
bool VertexBuffer_Begin(int id, int formatId);
bool VertexBuffer_End(int id);
bool VertexBuffer_Freeze(VertexBuffer* buffer);
void VertexBuffer_Submit(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Releases every frozen buffer's GPU copy (graphics shutdown).
void VertexBuffer_ReleaseAllGPU();
// true: the checked writers; false: the release-mode ones.
void VertexBuffer_SelectWriters(bool checked);
void VertexBuffer_RegisterFunctions();

// The colour word of a colour and an alpha (0..1, clamped to a byte).
inline uint32_t VertexBuffer_ColourWithAlpha(uint32_t colour, double alpha) {
    const double scaled = alpha * 255.0;
    const uint32_t byte = !(scaled > 0.0) ? 0u : scaled >= 255.0 ? 255u : uint32_t(scaled);
    return (colour & 0xFFFFFFu) | byte << 24;
}

// The release-mode element writers (vertex_position, vertex_texcoord and
// vertex_float2 share the two-float one; vertex_position_3d, vertex_normal
// and vertex_float3 the three-float one).
void VertexBuffer_ReleaseFloats2(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void VertexBuffer_ReleaseFloats3(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void VertexBuffer_ReleaseColour(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// --- The release writers' common case, inline ------------------------------------

namespace vertex_writer {

// A real's float, rounded to nearest as the float reader rounds it (beyond
// the float range: the largest float, then infinity), without its branches.
inline float FloatOfReal(double value) {
    return _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), _mm_set_sd(value)));
}

// Two reals' floats, rounded as FloatOfReal rounds each, in the low half.
inline __m128 FloatsOfReals(double a, double b) {
    return _mm_cvtpd_ps(_mm_set_pd(b, a));
}

// The buffer a real id names; none when it names none. Truncation gives
// INT_MIN for NaN and for anything out of range, which the unsigned compare
// turns away with the rest.
inline VertexBuffer* RealTarget(double id) {
    const int index = _mm_cvttsd_si32(_mm_set_sd(id));
    return id >= 0.0 && unsigned(index) < unsigned(g_VertexBufferTable.capacity)
               ? g_VertexBufferTable.buffers[index]
               : nullptr;
}

// The buffer a release-mode writer stores into in place: being written,
// with room for any element and a whole stride past the offset. None
// leaves everything to the general way. The id is truncated as the
// argument reader truncates it (an id in (-1, 0) names buffer 0 there too).
inline VertexBuffer* LeafTarget(double id) {
    VertexBufferTable& table = g_VertexBufferTable;
    const uint64_t bits = std::bit_cast<uint64_t>(id);
    VertexBuffer* vb = table.last;
    if (bits != table.lastIdBits || !vb) {
        const int index = _mm_cvttsd_si32(_mm_set_sd(id));
        if (unsigned(index) >= unsigned(table.capacity)) return nullptr;
        vb = table.buffers[index];
        if (!vb) return nullptr;
        table.lastIdBits = bits;
        table.last = vb;
    }
    return vb->writeOffset <= vb->quickLimit ? vb : nullptr;
}

// One element of length bytes written: the write offset moves past it and
// a vertex is counted when its last element is in. Without a branch, so
// every call stores the same fields the same way (the next call reads them
// straight back).
inline void Advance(VertexBuffer* vb, int32_t length) {
    vb->writeOffset += length;
    const int32_t index = vb->elementIndex + 1;
    const bool complete = index >= vb->elementCount;
    vb->elementIndex = complete ? 0 : index;
    vb->vertexCount += complete ? 1 : 0;
}

// The element's bytes stored and counted.
template <int32_t Length> inline void Store(VertexBuffer* vb, const void* bytes) {
    std::memcpy(vb->data + vb->writeOffset, bytes, size_t(Length));
    Advance(vb, Length);
}

template <int32_t Length> inline bool HasRoom(const VertexBuffer* vb) {
    return vb->data && int64_t(vb->capacity) >= int64_t(vb->writeOffset) + std::max(vb->writingStride, Length);
}

} // namespace vertex_writer
