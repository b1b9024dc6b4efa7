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

// The buffer an element goes into in place: one being written whose block
// has room (the quick limit stands for that) and is aligned for words; none
// leaves everything to the general way.
template <int32_t Length> inline VertexBuffer* QuickTarget(double id) {
    static_assert(Length <= kVertexQuickElementBytes);
    VertexBuffer* vb = RealTarget(id);
    if (!vb || vb->writeOffset > vb->quickLimit ||
        ((reinterpret_cast<uintptr_t>(vb->data) | uintptr_t(vb->writeOffset)) & 3) != 0) [[unlikely]]
        return nullptr;
    return vb;
}

// The element's words stored in place and counted. They go in as floats (a
// colour word by its bits) rather than bytes, so the compiler knows the
// stores leave the buffer's own fields alone and keeps those in registers
// from one element to the next.
template <int32_t Words> [[gnu::always_inline]] inline bool AppendQuick(double id, const float (&words)[Words]) {
    VertexBuffer* vb = QuickTarget<Words * 4>(id);
    if (!vb) return false;
    float* at = reinterpret_cast<float*>(vb->data + vb->writeOffset);
    for (int i = 0; i < Words; ++i) at[i] = words[i];
    Advance(vb, Words * 4);
    return true;
}

// True when the built-in at index is routine.
inline bool Holds(int builtin, BuiltinRoutine routine) {
    const BuiltinFunction* entry = Builtin_Get(builtin);
    return entry && entry->function == routine;
}

// The call of the built-in at index with real arguments, as compiled code
// makes it; its result is dropped.
[[gnu::noinline]] void CallBuiltin(KXObjectBase* self, KXObjectBase* other, int builtin, int argc,
                                   const double* values);

} // namespace vertex_writer

// Typed entries for compiled code that writes vertices with plain numbers:
// each does exactly what calling built-in number `builtin` (one of the
// element writers) with those reals as arguments does, without an argument
// block per element. When the table holds the release writer, its common
// case stores in place; every other case (the checked writers, a buffer not
// being written, one that must grow, a colour outside 0 .. 2^32) is the
// built-in call itself, with its checks and errors.
[[gnu::always_inline]] inline void VertexBuffer_CallFloats2(KXObjectBase* self, KXObjectBase* other, int builtin, double buffer, double a,
                                     double b) {
    using namespace vertex_writer;
    if (Holds(builtin, VertexBuffer_ReleaseFloats2)) [[likely]] {
        if (AppendQuick(buffer, {FloatOfReal(a), FloatOfReal(b)})) return;
    }
    const double args[3] = {buffer, a, b};
    CallBuiltin(self, other, builtin, 3, args);
}

[[gnu::always_inline]] inline void VertexBuffer_CallFloats3(KXObjectBase* self, KXObjectBase* other, int builtin, double buffer, double a,
                                     double b, double c) {
    using namespace vertex_writer;
    if (Holds(builtin, VertexBuffer_ReleaseFloats3)) [[likely]] {
        if (AppendQuick(buffer, {FloatOfReal(a), FloatOfReal(b), FloatOfReal(c)})) return;
    }
    const double args[4] = {buffer, a, b, c};
    CallBuiltin(self, other, builtin, 4, args);
}

[[gnu::always_inline]] inline void VertexBuffer_CallColour(KXObjectBase* self, KXObjectBase* other, int builtin, double buffer,
                                    double colour, double alpha) {
    using namespace vertex_writer;
    // A colour in [0, 2^32) truncates alike as a signed 64-bit or a 32-bit
    // unsigned number; the rest goes the general way.
    if (Holds(builtin, VertexBuffer_ReleaseColour) && colour >= 0.0 && colour < 4294967296.0) [[likely]] {
        if (AppendQuick(buffer, {std::bit_cast<float>(VertexBuffer_ColourWithAlpha(uint32_t(colour), alpha))}))
            return;
    }
    const double args[3] = {buffer, colour, alpha};
    CallBuiltin(self, other, builtin, 3, args);
}

// A whole vertex of the commonest format, as compiled code writes it with
// three calls in a row: vertex_position, vertex_colour, vertex_texcoord on
// one buffer (the three built-in numbers given). When all three would take
// the release writers' short path (checked before anything is stored), the
// vertex goes in at once; otherwise the three typed entries run in order,
// each with its own checks and errors.
[[gnu::always_inline]] inline void VertexBuffer_CallPositionColourTexcoord(
    KXObjectBase* self, KXObjectBase* other, const int (&builtins)[3], double buffer, double x, double y,
    double colour, double alpha, double u, double v) {
    using namespace vertex_writer;
    if (Holds(builtins[0], VertexBuffer_ReleaseFloats2) && Holds(builtins[1], VertexBuffer_ReleaseColour) &&
        Holds(builtins[2], VertexBuffer_ReleaseFloats2) && colour >= 0.0 && colour < 4294967296.0) [[likely]] {
        // Room for each element as it comes: its own length and a whole
        // stride past the offset it starts at.
        VertexBuffer* vb = QuickTarget<8>(buffer);
        if (vb) {
            const int64_t offset = vb->writeOffset, stride = vb->writingStride, capacity = vb->capacity;
            if (capacity >= offset + 8 + std::max<int64_t>(stride, 4) &&
                capacity >= offset + 12 + std::max<int64_t>(stride, 8)) [[likely]] {
                float* at = reinterpret_cast<float*>(vb->data + offset);
                at[0] = FloatOfReal(x);
                at[1] = FloatOfReal(y);
                at[2] = std::bit_cast<float>(VertexBuffer_ColourWithAlpha(uint32_t(colour), alpha));
                at[3] = FloatOfReal(u);
                at[4] = FloatOfReal(v);
                Advance(vb, 8);
                Advance(vb, 4);
                Advance(vb, 8);
                return;
            }
        }
    }
    VertexBuffer_CallFloats2(self, other, builtins[0], buffer, x, y);
    VertexBuffer_CallColour(self, other, builtins[1], buffer, colour, alpha);
    VertexBuffer_CallFloats2(self, other, builtins[2], buffer, u, v);
}

// A run of whole vertices (position, colour, texture coordinate) written to
// one buffer by compiled code that does nothing else with vertex buffers,
// and calls nothing that could, until the run ends: the write offset and
// the room stay with the caller, in registers, and go back to the buffer
// once at the end. Each vertex does exactly what
// VertexBuffer_CallPositionColourTexcoord does; one that cannot go in place
// (checked writers, a block that must grow, a colour outside 0 .. 2^32, a
// buffer not being written, a format of other than three elements or a
// vertex begun before the run) stores the run back and takes that entry.
class VertexRun {
public:
    [[gnu::always_inline]] VertexRun(KXObjectBase* self, KXObjectBase* other, const int (&builtins)[3], double buffer)
        : m_self(self), m_other(other), m_builtins{builtins[0], builtins[1], builtins[2]}, m_id(buffer) {
        Take();
    }
    [[gnu::always_inline]] ~VertexRun() { Finish(); }
    VertexRun(const VertexRun&) = delete;
    VertexRun& operator=(const VertexRun&) = delete;

    [[gnu::always_inline]] void PositionColourTexcoord(double x, double y, double colour, double alpha, double u,
                                                       double v) {
        using namespace vertex_writer;
        // m_limit is -1 while nothing is held, and the offset never is.
        if (m_offset <= m_limit && colour >= 0.0 && colour < 4294967296.0) [[likely]] {
            uint8_t* at = m_data + m_offset;
            const uint32_t word = VertexBuffer_ColourWithAlpha(uint32_t(colour), alpha);
            const double xy = _mm_cvtsd_f64(_mm_castps_pd(FloatsOfReals(x, y)));
            const double uv = _mm_cvtsd_f64(_mm_castps_pd(FloatsOfReals(u, v)));
            std::memcpy(at, &xy, 8);
            std::memcpy(at + 8, &word, 4);
            std::memcpy(at + 12, &uv, 8);
            m_offset += 20;
            return;
        }
        Finish();
        VertexBuffer_CallPositionColourTexcoord(m_self, m_other, m_builtins, m_id, x, y, colour, alpha, u, v);
        Take();
    }

    // The offset and count stored back; the run may go on after it.
    [[gnu::always_inline]] void Finish() {
        if (!m_vb) return;
        // Each vertex in the run was 20 bytes and counted one.
        m_vb->writeOffset = int32_t(m_offset);
        m_vb->vertexCount += int32_t((m_offset - m_start) / 20);
        m_vb = nullptr;
        m_limit = -1;
    }

private:
    // The buffer is held only when every element of a vertex would take the
    // release writers' short path and each vertex is the three elements
    // from the first (it leaves the element index at 0 and counts one).
    [[gnu::always_inline]] void Take() {
        using namespace vertex_writer;
        if (!Holds(m_builtins[0], VertexBuffer_ReleaseFloats2) || !Holds(m_builtins[1], VertexBuffer_ReleaseColour) ||
            !Holds(m_builtins[2], VertexBuffer_ReleaseFloats2))
            return;
        VertexBuffer* vb = QuickTarget<8>(m_id);
        if (!vb || vb->elementIndex != 0 || vb->elementCount != 3) return;
        const int64_t stride = vb->writingStride;
        // Room for each element as it comes: its own length and a whole
        // stride past the offset it starts at.
        const int64_t need = std::max({std::max<int64_t>(stride, 8), 8 + std::max<int64_t>(stride, 4),
                                       12 + std::max<int64_t>(stride, 8)});
        m_data = vb->data;
        m_offset = m_start = vb->writeOffset;
        m_limit = int64_t(vb->capacity) - need;
        m_vb = vb;
    }

    KXObjectBase* m_self;
    KXObjectBase* m_other;
    int m_builtins[3];
    double m_id;
    VertexBuffer* m_vb = nullptr;
    uint8_t* m_data = nullptr;
    int64_t m_offset = 0, m_start = 0, m_limit = -1;
};
