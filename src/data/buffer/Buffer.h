#pragma once
// Binary buffers: a block of raw bytes read and written as typed values.
// IBuffer serves the types fixed, grow, wrap and vbuffer (as Buffer_Standard);
// Buffer_Fast serves buffer_fast, single bytes with no alignment.
//
// Sizes, offsets and counts are int32 towards scripts; every sum is taken in
// 64 bits and nothing above kBufferMaxSize is ever allocated or addressed.

#include "core/value/NumberConversion.h"
#include "core/value/RValue.h"
#include "data/buffer/BufferValues.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

enum BufferType : int32_t {
    buffer_fixed = 0,
    buffer_grow = 1,
    buffer_wrap = 2,
    buffer_fast = 3,
    buffer_vbuffer = 4,
};

enum BufferDataType : int32_t {
    buffer_u8 = 1,
    buffer_s8 = 2,
    buffer_u16 = 3,
    buffer_s16 = 4,
    buffer_u32 = 5,
    buffer_s32 = 6,
    buffer_f16 = 7,
    buffer_f32 = 8,
    buffer_f64 = 9,
    buffer_bool = 10,
    buffer_string = 11,
    buffer_u64 = 12,
    buffer_text = 13,
};

enum BufferSeekBase : int32_t {
    buffer_seek_start = 0,
    buffer_seek_relative = 1,
    buffer_seek_end = 2,
};

// Status codes of Write, WriteBytes and Read.
constexpr int kBufferOk = 0;
constexpr int kBufferUnknownType = -1; // also: no text to write, a read outside the block
constexpr int kBufferNoRoom = -2;
constexpr int kBufferOnlyU8 = -4;

// The value Read leaves in its out value when it ran outside the block.
constexpr double kBufferReadOutside = -3.0;

// No buffer holds, and no offset reaches, more bytes than this.
constexpr int64_t kBufferMaxSize = INT32_MAX;

// Byte size of a data type; 0 for strings, texts and unknown types.
constexpr int Buffer_SizeOf(int dataType) {
    switch (dataType) {
    case buffer_u8:
    case buffer_s8:
    case buffer_bool:
        return 1;
    case buffer_u16:
    case buffer_s16:
    case buffer_f16:
        return 2;
    case buffer_u32:
    case buffer_s32:
    case buffer_f32:
        return 4;
    case buffer_f64:
    case buffer_u64:
        return 8;
    default:
        return 0;
    }
}

// IEEE 754 binary32 <-> binary16.
uint16_t Half_FromFloat(float value);
float Half_ToFloat(uint16_t half);

class IBuffer {
public:
    // Empty: no block, size 0, alignment 1, type grow; owns its future block.
    IBuffer();
    // A zeroed block of size + alignment bytes with data aligned inside it.
    // When memory runs out the buffer stays empty (data null, size 0).
    IBuffer(int size, int type, int alignment);
    // WrapMemory: the caller's bytes are raw block and data (no alignment of
    // the address); owns says whether the destructor frees them (they must
    // then come from the memory manager).
    IBuffer(void* bytes, int size, int type, int alignment, bool owns);
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;
    virtual ~IBuffer();

    virtual int Write(int dataType, const RValue* value);
    virtual int WriteBytes(int dataType, const void* bytes, int count);
    virtual int Read(int dataType, RValue* out);
    virtual int Seek(int base, int offset);
    virtual void Peek(int offset, int dataType, RValue* out);
    virtual void Poke(int offset, int dataType, const RValue* value);
    virtual bool Save(const char* fileName, int offset, int count);
    virtual bool Load(const char* fileName, int sourceOffset, int count, int destinationOffset);
    virtual void Base64Encode(RValue* out, int offset, int count);
    virtual bool Base64Decode(const char* text, int destinationOffset, int count);
    virtual void MD5(RValue* out, int offset, int count);
    virtual void SHA1(RValue* out, int offset, int count);
    virtual void CRC32(RValue* out, int offset, int count);
    virtual void Resize(int newSize);
    virtual void CopyTo(int sourceOffset, int count, IBuffer* destination, int destinationOffset);
    virtual void Fill(int offset, int count, int dataType, const RValue* value, int elementLength,
                      bool zeroGaps);
    virtual void GetSurface(int surface);
    virtual int SetSurface(int surface, int offset);
    // A new memory-manager block holding the zlib stream of the range, or
    // null; the caller frees it.
    virtual uint8_t* Compress(int offset, int count, int* outLength);
    // A new memory-manager block holding the inflated used bytes, or null.
    virtual uint8_t* Decompress(int* outLength);

    // The built-ins' entry points: the common types in place, inlined into
    // the caller; everything else through the virtual Write and Read.
    int WriteValue(int dataType, const RValue* value);
    int ReadValue(int dataType, RValue* out);

    // Helpers of other subsystems (not virtual).
    int WriteString(const char* text);
    // A memory-manager copy of a range of the used bytes (null for none).
    void GetBytes(uint8_t** outBlock, int* outCount, int offset, int count);
    int CopyIn(const void* source, int sourceLength, int sourceOffset, int count, int destinationOffset);

    // Resizes to exactly newSize; false (nothing changed) for a size outside
    // 0 .. kBufferMaxSize or when memory ran out.
    bool ResizeTo(int64_t newSize);
    // Makes a memory-manager block of length + 1 bytes the whole content of
    // an empty grow buffer of alignment 1, as copying it in at 0 would, but
    // without the copy (a loaded file is held once). False, nothing taken,
    // for any other buffer or length.
    bool TakeBlock(uint8_t* block, int64_t length);

    // Fields in record order.
    uint8_t* rawBlock = nullptr;
    int64_t blockSize = 0; // wider than the record's int32: size + alignment may pass INT32_MAX
    uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t alignment = 1;
    int32_t type = buffer_grow;
    int32_t seekPosition = 0;
    int32_t usedSize = 0;
    int32_t wrapPhase = 0;
    RValue scratch;
    bool ownsBlock = true;
    int32_t referenceCount = 0;

protected:
    // The fast paths of Write and Read; the rest lives apart so that the
    // fast paths stay small.
    // Always inlined: with the data type known at the call, the switch folds
    // away and what is left is a bounds check and a store.
    __attribute__((always_inline)) bool WriteRealInPlace(int dataType, double value);
    __attribute__((always_inline)) bool ReadInPlace(int dataType, RValue* out);
    __attribute__((noinline)) int WriteSlow(int dataType, const RValue* value);
    __attribute__((noinline)) int ReadSlow(int dataType, RValue* out);
    // A wrap buffer of size 0 behaves as a fixed one: nothing runs modulo 0.
    bool Wraps() const { return type == buffer_wrap && size > 0; }
    // Moves the seek position to the next aligned stream position (and, in a
    // wrap buffer, back into the block); returns it. Positions past
    // kBufferMaxSize are returned unstored.
    int64_t AlignPosition();
    void RaiseUsed(int64_t end) {
        if (end > usedSize) usedSize = static_cast<int32_t>(end < size ? end : size);
    }
    // Copies n bytes at the block position pos, wrapping (and advancing the
    // phase) at the end in a wrap buffer; returns the position after.
    int64_t StoreWrapped(int64_t pos, const uint8_t* bytes, int64_t n, bool advancePhase);
    int64_t LoadWrapped(int64_t pos, uint8_t* bytes, int64_t n, bool advancePhase);
};

// Serves buffer_fixed, buffer_grow, buffer_wrap and buffer_vbuffer.
class Buffer_Standard final : public IBuffer {
public:
    using IBuffer::IBuffer;
    ~Buffer_Standard() override = default;
};

// buffer_fast: buffer_u8 only, no alignment, no growth, no wrap.
class Buffer_Fast final : public IBuffer {
public:
    Buffer_Fast(int size, int alignment) : IBuffer(size, buffer_fast, alignment) {}
    ~Buffer_Fast() override = default;
    int Write(int dataType, const RValue* value) override;
    int Read(int dataType, RValue* out) override;
    void Peek(int offset, int dataType, RValue* out) override;
    void Poke(int offset, int dataType, const RValue* value) override;
};

// --- Typed access, inline -----------------------------------------------------------

namespace buffer_detail {

// Narrowing as the hardware rounds it, which is the float reader's rule for
// every double (NaN and the overflow to an infinity included). Converted in
// the double's own register: the intrinsic first clears the register's upper
// half and a second one, two more instructions per value in a run.
inline float NarrowToFloat(double d) {
    __asm__("cvtsd2ss %0, %0" : "+x"(d));
    float f;
    std::memcpy(&f, &d, sizeof f); // the low four bytes hold the result
    return f;
}

template <typename T> inline void StoreLittle(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value); // the platform is little-endian
}

template <typename T> inline T LoadLittle(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The flags and kind words of a value as one: flags 0 and a kind is a single
// compare, and a single store.
inline uint64_t KindWordOf(const RValue* value) {
    uint64_t word;
    std::memcpy(&word, &value->flags, sizeof word);
    return word;
}
constexpr uint64_t KindWord(RValueKind kind) {
    return static_cast<uint64_t>(kind) << 32;
}

// Only strings, arrays and owned pointers hold something to release.
inline bool HoldsReference(const RValue* value) {
    const RValueKind kind = value->Kind();
    return kind == RValueKind::String || kind == RValueKind::Array || kind == RValueKind::Pointer;
}
inline void ReleaseOut(RValue* out) {
    if (HoldsReference(out)) [[unlikely]]
        out->Free();
}

// The kind a fixed-size read in place leaves; Unset for the types that
// never read in place.
constexpr RValueKind KindOfRead(int dataType) {
    switch (dataType) {
    case buffer_u8:
    case buffer_bool:
    case buffer_s8:
    case buffer_u16:
    case buffer_s16:
    case buffer_s32:
        return RValueKind::Int32;
    case buffer_u32:
    case buffer_u64:
        return RValueKind::Int64;
    case buffer_f32:
    case buffer_f64:
        return RValueKind::Real;
    default:
        return RValueKind::Unset;
    }
}

// A value that needs no release before a read overwrites it: most often it
// already holds the very kind the read leaves.
inline bool ReadNeedsNoRelease(int dataType, const RValue* out) {
    return KindWordOf(out) == KindWord(KindOfRead(dataType)) || !HoldsReference(out);
}

// The next position at or after pos that is a multiple of alignment (a power
// of two), given as mask = alignment - 1.
inline int64_t AlignUp(int64_t pos, int64_t mask) {
    return (pos + mask) & ~mask;
}
// The same, tested first: most positions are aligned already, and a test
// keeps the position's chain from one access to the next at a single add.
inline int64_t AlignIfNeeded(int64_t pos, int64_t mask) {
    if (pos & mask) [[unlikely]]
        pos = AlignUp(pos, mask);
    return pos;
}

// Bytes a fixed-size type takes in place; 0 for those that never go there.
constexpr int64_t InPlaceWidth(int dataType) {
    // A half float is converted on its way in and out.
    return dataType == buffer_f16 ? 0 : Buffer_SizeOf(dataType);
}

// A Real stored at at, where its InPlaceWidth bytes fit. False (nothing
// stored) leaves it to the general path. The conversions are the argument
// readers' for a Real: truncation to 64 bits then wrapping for the integers;
// an unsigned type sends a value whose truncation lies below INT32_MIN to the
// general path, which clamps it.
__attribute__((always_inline)) inline bool StoreReal(uint8_t* at, int dataType, double d) {
    int64_t t;
    switch (dataType) {
    case buffer_u8:
    case buffer_s8:
        *at = static_cast<uint8_t>(Double_ToInt64Truncated(d));
        return true;
    case buffer_s16:
        StoreLittle(at, static_cast<uint16_t>(Double_ToInt64Truncated(d)));
        return true;
    case buffer_u16:
        if ((t = Double_ToInt64Truncated(d)) < INT32_MIN) return false;
        StoreLittle(at, static_cast<uint16_t>(t));
        return true;
    case buffer_s32:
        StoreLittle(at, static_cast<uint32_t>(Double_ToInt64Truncated(d)));
        return true;
    case buffer_u32:
        if ((t = Double_ToInt64Truncated(d)) < INT32_MIN) return false;
        StoreLittle(at, static_cast<uint32_t>(t));
        return true;
    case buffer_f32:
        StoreLittle(at, NarrowToFloat(d));
        return true;
    case buffer_f64:
        StoreLittle(at, d);
        return true;
    case buffer_bool:
        *at = d > 0.5 ? 1 : 0;
        return true;
    default:
        return false;
    }
}

// A Real stored at the aligned position pos of a block that does not wrap,
// where the value fits below limit: no image, no growth. False leaves
// everything to the general path; true gives the position after it in *end.
__attribute__((always_inline)) inline bool StoreRealAt(uint8_t* data, int64_t limit, int64_t pos,
                                                       int dataType, double d, int64_t* end) {
    const int64_t width = InPlaceWidth(dataType);
    if (width == 0 || (*end = pos + width) > limit) return false;
    return StoreReal(data + pos, dataType, d);
}

// The payload of a fixed-size value read at at, where its InPlaceWidth bytes
// lie; its kind is KindOfRead(dataType).
__attribute__((always_inline)) inline int64_t LoadPayload(const uint8_t* at, int dataType) {
    // Int32 payloads are stored whole, zero-extended: a narrow store after a
    // wide one would stall the next wide load of the payload.
    switch (dataType) {
    case buffer_u8:
    case buffer_bool:
        return *at;
    case buffer_s8:
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*at)));
    case buffer_u16:
        return LoadLittle<uint16_t>(at);
    case buffer_s16:
        return static_cast<uint32_t>(static_cast<int32_t>(LoadLittle<int16_t>(at)));
    case buffer_u32:
    case buffer_s32:
        return LoadLittle<uint32_t>(at);
    case buffer_f32:
        return std::bit_cast<int64_t>(static_cast<double>(LoadLittle<float>(at)));
    default: // f64 and u64: the bits go across as they are, no trip through a float register
        return LoadLittle<int64_t>(at);
    }
}

// The payload of a fixed-size value read at the aligned position pos of a
// block that does not wrap, where it lies below limit. False leaves
// everything to the general path; true gives the position after it in *end.
__attribute__((always_inline)) inline bool LoadPayloadAt(const uint8_t* data, int64_t limit, int64_t pos,
                                                         int dataType, int64_t* payload, int64_t* end) {
    const int64_t width = InPlaceWidth(dataType);
    if (width == 0 || (*end = pos + width) > limit) return false;
    *payload = LoadPayload(data + pos, dataType);
    return true;
}

// Reals stored one after another, stride bytes apart, from at on, where all
// count fit; stops at the first value that is no Real or that only the
// general path converts. Returns how many were stored.
template <int DataType>
__attribute__((always_inline)) inline int64_t StoreReals(uint8_t* at, int64_t stride, const RValue* values,
                                                         int64_t count) {
    int64_t i = 0;
#pragma GCC unroll 4
    for (; i < count; ++i) {
        const RValue& value = values[i];
        if (value.Kind() != RValueKind::Real) [[unlikely]]
            break;
        if (!StoreReal(at + i * stride, DataType, value.real)) [[unlikely]]
            break;
    }
    return i;
}

// Values read one after another, stride bytes apart, from at on, where all
// count lie, into outs; stops at the first out that holds something to
// release. Flags and kind go as one word. Returns how many were read.
template <int DataType>
__attribute__((always_inline)) inline int64_t LoadValues(const uint8_t* at, int64_t stride, RValue* outs,
                                                         int64_t count) {
    constexpr uint64_t word = KindWord(KindOfRead(DataType));
    int64_t i = 0;
#pragma GCC unroll 4
    for (; i < count; ++i) {
        RValue* out = outs + i;
        const int64_t payload = LoadPayload(at + i * stride, DataType);
        // Most often out holds the very kind the read leaves already: one
        // compare, and the payload is all there is to store.
        if (KindWordOf(out) != word) [[unlikely]] {
            if (HoldsReference(out)) break;
            std::memcpy(&out->flags, &word, sizeof word);
        }
        out->i64 = payload;
    }
    return i;
}

// A read in place into out, which needs no release: its payload, and its
// flags and kind unless they already are the ones the read leaves.
__attribute__((always_inline)) inline bool LoadAt(const uint8_t* data, int64_t limit, int64_t pos,
                                                  int dataType, RValue* out, int64_t* end) {
    int64_t payload;
    if (!LoadPayloadAt(data, limit, pos, dataType, &payload, end)) return false;
    out->i64 = payload;
    const uint64_t word = KindWord(KindOfRead(dataType));
    if (KindWordOf(out) != word) std::memcpy(&out->flags, &word, sizeof word);
    return true;
}

// The general paths of a run, apart and cold so that the run's loop keeps
// only its accesses in place.
[[gnu::cold, gnu::noinline]] int WriteThrough(IBuffer* buffer, int dataType, const RValue* value);
[[gnu::cold, gnu::noinline]] int ReadThrough(IBuffer* buffer, int dataType, RValue* out);

} // namespace buffer_detail

// The common case of a Real written in a buffer that does not wrap, where
// the value fits: no image, no growth. False leaves everything to Write.
inline bool IBuffer::WriteRealInPlace(int dataType, double d) {
    if (type == buffer_wrap) return false;
    // Read unsigned, a plain load: no seek leaves a position below 0.
    const int64_t pos = buffer_detail::AlignIfNeeded(static_cast<uint32_t>(seekPosition), alignment - 1);
    int64_t end;
    if (!buffer_detail::StoreRealAt(data, size, pos, dataType, d, &end)) return false;
    const auto after = static_cast<int32_t>(end);
    seekPosition = after;
    if (after > usedSize) usedSize = after;
    return true;
}

// The common case of a fixed-size read in a buffer that does not wrap.
inline bool IBuffer::ReadInPlace(int dataType, RValue* out) {
    if (type == buffer_wrap) return false;
    const int64_t pos = buffer_detail::AlignIfNeeded(static_cast<uint32_t>(seekPosition), alignment - 1);
    int64_t end;
    if (!buffer_detail::LoadAt(data, size, pos, dataType, out, &end)) return false;
    seekPosition = static_cast<int32_t>(end);
    return true;
}

__attribute__((always_inline)) inline int IBuffer::WriteValue(int dataType, const RValue* value) {
    if (type != buffer_fast && value->Kind() == RValueKind::Real && WriteRealInPlace(dataType, value->real))
        return kBufferOk;
    return Write(dataType, value);
}

__attribute__((always_inline)) inline int IBuffer::ReadValue(int dataType, RValue* out) {
    if (type != buffer_fast && buffer_detail::ReadNeedsNoRelease(dataType, out) && ReadInPlace(dataType, out))
        return kBufferOk;
    return Read(dataType, out);
}

// A run of typed reads and writes on one buffer, for code that does nothing
// else with that buffer (and calls nothing that could) until the run ends:
// the seek position, the bounds and the used size stay with the caller, in
// registers, and go back to the buffer once at the end, or before an access
// that takes the general path. Each access does exactly what WriteValue and
// ReadValue do on the buffer itself.
class BufferRun {
public:
    __attribute__((always_inline)) explicit BufferRun(IBuffer* buffer) : m_buffer(buffer) { Take(); }
    __attribute__((always_inline)) ~BufferRun() { Finish(); }
    BufferRun(const BufferRun&) = delete;
    BufferRun& operator=(const BufferRun&) = delete;

    // Branches are what an access costs most: in a buffer aligned to 1 the
    // bounds check is the only one besides the value's kind. An aligned
    // buffer has no straight room and finds its place on the second try.
    __attribute__((always_inline)) int Write(int dataType, const RValue* value) {
        if (value->Kind() == RValueKind::Real) [[likely]] {
            const double d = value->real;
            int64_t end;
            if (buffer_detail::StoreRealAt(m_data, m_straightLimit, m_position, dataType, d, &end))
                [[likely]] {
                m_position = end;
                m_written = end; // in place the position only moves forward: the last end is the furthest
                return kBufferOk;
            }
            if (m_alignMask && buffer_detail::StoreRealAt(
                                   m_data, m_limit, buffer_detail::AlignIfNeeded(m_position, m_alignMask),
                                   dataType, d, &end)) {
                m_position = end;
                m_written = end;
                return kBufferOk;
            }
        }
        Finish();
        const int status = buffer_detail::WriteThrough(m_buffer, dataType, value);
        Take();
        return status;
    }

    __attribute__((always_inline)) int Read(int dataType, RValue* out) {
        int64_t payload, end;
        bool loaded =
            buffer_detail::LoadPayloadAt(m_data, m_straightLimit, m_position, dataType, &payload, &end);
        if (!loaded && m_alignMask)
            loaded = buffer_detail::LoadPayloadAt(m_data, m_limit,
                                                  buffer_detail::AlignIfNeeded(m_position, m_alignMask),
                                                  dataType, &payload, &end);
        if (loaded) [[likely]] {
            // Most often out already holds the kind the read leaves, and so
            // nothing to release and nothing to change but the payload.
            const uint64_t word = buffer_detail::KindWord(buffer_detail::KindOfRead(dataType));
            if (buffer_detail::KindWordOf(out) == word) [[likely]] {
                out->i64 = payload;
                m_position = end;
                return kBufferOk;
            }
            if (!buffer_detail::HoldsReference(out)) {
                out->i64 = payload;
                std::memcpy(&out->flags, &word, sizeof word);
                m_position = end;
                return kBufferOk;
            }
        }
        Finish();
        const int status = buffer_detail::ReadThrough(m_buffer, dataType, out);
        Take();
        return status;
    }

    // count values one after another, exactly as count single accesses
    // would make them; the status is the first failure's, else kBufferOk.
    // For the common types the room is checked once for as many values as
    // fit and a loop of that type's own stores or loads them; a value that
    // does not go in place (no Real, a conversion only the general path
    // makes, an out value to release, no room) goes alone through the single
    // access, and the loop takes up again after it.
    int Write(int dataType, const RValue* values, int count) {
        switch (dataType) {
        case buffer_u8:
            return WriteEach<buffer_u8>(values, count);
        case buffer_s8:
            return WriteEach<buffer_s8>(values, count);
        case buffer_u16:
            return WriteEach<buffer_u16>(values, count);
        case buffer_s16:
            return WriteEach<buffer_s16>(values, count);
        case buffer_u32:
            return WriteEach<buffer_u32>(values, count);
        case buffer_s32:
            return WriteEach<buffer_s32>(values, count);
        case buffer_f32:
            return WriteEach<buffer_f32>(values, count);
        case buffer_f64:
            return WriteEach<buffer_f64>(values, count);
        case buffer_bool:
            return WriteEach<buffer_bool>(values, count);
        default: {
            int status = kBufferOk;
            for (int i = 0; i < count; ++i) {
                const int one = Write(dataType, values + i);
                if (status == kBufferOk) status = one;
            }
            return status;
        }
        }
    }

    int Read(int dataType, RValue* outs, int count) {
        switch (dataType) {
        case buffer_u8:
            return ReadEach<buffer_u8>(outs, count);
        case buffer_s8:
            return ReadEach<buffer_s8>(outs, count);
        case buffer_u16:
            return ReadEach<buffer_u16>(outs, count);
        case buffer_s16:
            return ReadEach<buffer_s16>(outs, count);
        case buffer_u32:
            return ReadEach<buffer_u32>(outs, count);
        case buffer_s32:
            return ReadEach<buffer_s32>(outs, count);
        case buffer_f32:
            return ReadEach<buffer_f32>(outs, count);
        case buffer_f64:
            return ReadEach<buffer_f64>(outs, count);
        case buffer_bool:
            return ReadEach<buffer_bool>(outs, count);
        case buffer_u64:
            return ReadEach<buffer_u64>(outs, count);
        default: {
            int status = kBufferOk;
            for (int i = 0; i < count; ++i) {
                const int one = Read(dataType, outs + i);
                if (status == kBufferOk) status = one;
            }
            return status;
        }
        }
    }

    // The position and used size stored back. The run may go on after it:
    // its next access takes the buffer up again.
    __attribute__((always_inline)) void Finish() {
        if (!m_held) return;
        m_buffer->seekPosition = static_cast<int32_t>(m_position);
        if (m_written > m_used) m_buffer->usedSize = static_cast<int32_t>(m_written);
        m_held = false;
        m_limit = 0;
        m_straightLimit = 0;
    }

private:
    __attribute__((always_inline)) void Take() {
        m_data = m_buffer->data;
        m_position = m_buffer->seekPosition;
        m_used = m_buffer->usedSize;
        m_written = 0;
        m_alignMask = m_buffer->alignment - 1;
        // Wrap and fast buffers always take the general path: with no room
        // nothing is done in place. A position below 0 never comes from a
        // seek; it would not be a place to store either.
        const bool inPlace =
            m_buffer->type != buffer_wrap && m_buffer->type != buffer_fast && m_position >= 0;
        m_limit = inPlace ? m_buffer->size : 0;
        m_straightLimit = m_alignMask == 0 ? m_limit : 0;
        m_held = true;
    }

    // How many of count values of DataType fit in place from the next aligned
    // position on, and where the first goes; 0 when none does. Both the
    // width and the alignment are powers of two: the values lie the wider of
    // them apart.
    template <int DataType> int64_t RoomFor(int64_t count, int64_t* pos, int64_t* stride) const {
        constexpr int64_t width = buffer_detail::InPlaceWidth(DataType);
        *pos = buffer_detail::AlignIfNeeded(m_position, m_alignMask);
        *stride = std::max(width, m_alignMask + 1);
        const int64_t spare = m_limit - *pos - width;
        if (m_limit == 0 || spare < 0) return 0;
        return std::min(count, (spare >> std::countr_zero(static_cast<uint64_t>(*stride))) + 1);
    }

    template <int DataType> int WriteEach(const RValue* values, int64_t count) {
        constexpr int64_t width = buffer_detail::InPlaceWidth(DataType);
        int status = kBufferOk;
        for (int64_t i = 0; i < count;) {
            int64_t pos, stride;
            const int64_t fit = RoomFor<DataType>(count - i, &pos, &stride);
            const int64_t done =
                fit > 0 ? buffer_detail::StoreReals<DataType>(m_data + pos, stride, values + i, fit) : 0;
            if (done > 0) {
                m_position = m_written = pos + (done - 1) * stride + width;
                i += done;
                if (i == count) break;
            }
            const int one = Write(DataType, values + i);
            if (status == kBufferOk) status = one;
            ++i;
        }
        return status;
    }

    template <int DataType> int ReadEach(RValue* outs, int64_t count) {
        constexpr int64_t width = buffer_detail::InPlaceWidth(DataType);
        int status = kBufferOk;
        for (int64_t i = 0; i < count;) {
            int64_t pos, stride;
            const int64_t fit = RoomFor<DataType>(count - i, &pos, &stride);
            const int64_t done =
                fit > 0 ? buffer_detail::LoadValues<DataType>(m_data + pos, stride, outs + i, fit) : 0;
            if (done > 0) {
                m_position = pos + (done - 1) * stride + width;
                i += done;
                if (i == count) break;
            }
            const int one = Read(DataType, outs + i);
            if (status == kBufferOk) status = one;
            ++i;
        }
        return status;
    }

    IBuffer* m_buffer;
    uint8_t* m_data = nullptr;
    int64_t m_limit = 0;         // the end of the room in place; 0 when nothing is done in place
    int64_t m_straightLimit = 0; // the same where no position needs aligning, else 0
    int64_t m_position = 0;
    int64_t m_used = 0;
    int64_t m_written = 0; // the end of the last value written in place
    int64_t m_alignMask = 0;
    bool m_held = false; // false while the general path runs (or after it threw)
};

// Copies count bytes of source (sourceLength long) from sourceOffset into
// destination at destinationOffset; grow resizes a grow buffer to fit, the
// wrap flags let either side run round its end. Returns the destination offset
// after the last byte written, or -1.
int64_t IBuffer_CopyFromMemory(IBuffer* destination, const void* source, int64_t sourceLength,
                               int64_t sourceOffset, int64_t count, int64_t destinationOffset, bool grow,
                               bool destinationWraps, bool sourceWraps);
// The same copy into plain memory, without growth.
int64_t Buffer_CopyWrapped(void* destination, int64_t destinationLength, const void* source,
                           int64_t sourceLength, int64_t sourceOffset, int64_t count,
                           int64_t destinationOffset, bool destinationWraps, bool sourceWraps);

// Output limit of IBuffer::Decompress; anything that would inflate past it is
// refused. kBufferMaxSize unless a test lowers it.
extern int64_t Buffer_DecompressLimit;
