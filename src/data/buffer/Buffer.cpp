/*
 * Stores and fetches typed values in a block of bytes at a moving position; type decides whether
 * the block is fixed, grows or wraps. Write and Read try an in-place path first, then a slow one
 * that aligns the position, checks the range and moves the bytes through StoreWrapped or
 * LoadWrapped. Peek and Poke take their own offset and leave the position alone. Growth replaces
 * the block through ResizeTo, so pointers into data do not outlive it. Block copies end in
 * CopyChunks, and Buffer_Fast swaps the typed calls for byte-only ones.
 */
#include "data/buffer/Buffer.h"

#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/memory/MemoryManager.h"
#include "core/value/ValueConversion.h"
#include "data/buffer/BufferValues.h"

#include <algorithm>
#include <cstring>

int64_t Buffer_DecompressLimit = kBufferMaxSize;

// The exponent biases are 127 and 15, so 112 lies between them: 1.0 has exponent 127, which
// becomes 15 and gives 0x3C00. Exponents 113 to 142 make normal halves, 103 to 112 sub-normal
// ones, and smaller ones a zero that keeps its sign.
uint16_t Half_FromFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFFu);
    uint32_t mantissa = bits & 0x7FFFFFu;
    // Has to come before the range check, which would turn this NaN into an infinity.
    if (exponent == 0xFF && (mantissa & 0x400000u)) return sign | 0x7E00u;
    if (exponent > 142) return sign | 0x7C00u;
    if (exponent >= 113) {
        // Bit 12 is the highest of the 13 bits dropped below. The carry can run through the whole
        // mantissa: 65520 has exponent 142 and mantissa 0x7FF000, rounds up to exponent 143, and
        // so becomes infinity at the test for 31.
        if (mantissa & 0x1000u) mantissa += 0x2000u; // half away from zero
        if (mantissa & 0x800000u) {
            mantissa = 0;
            ++exponent;
        }
        const int32_t halfExponent = exponent - 112;
        if (halfExponent >= 31) return sign | 0x7C00u;
        return static_cast<uint16_t>(sign | (halfExponent << 10) | (mantissa >> 13));
    }
    if (exponent >= 103) {
        // The hidden bit is made explicit and shifted down; dropped bits are cut off here, not
        // rounded. Exponent 103 with mantissa 0 gives 0x800000 >> 10 >> 13 = 1, the smallest half
        // above zero.
        const uint32_t full = mantissa | 0x800000u;
        return static_cast<uint16_t>(sign | ((full >> (113 - exponent)) >> 13));
    }
    return sign;
}

float Half_ToFloat(uint16_t half) {
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Sub-normal: shift the leading one into the hidden bit.
        const int shift = __builtin_clz(mantissa) - 21;
        // Mantissa 1 has 31 leading zeros, so shift is 10, the masked mantissa 0 and the float
        // exponent 103, which is 2^-24. Zero is handled in the branch before because
        // __builtin_clz(0) is undefined.
        mantissa = (mantissa << shift) & 0x3FFu;
        bits = sign | (static_cast<uint32_t>(113 - shift) << 23) | (mantissa << 13);
    }
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}

namespace {

bool IsTextType(int dataType) {
    return dataType == buffer_string || dataType == buffer_text;
}

// The mask works only for a power of two, which NormaliseAlignment provides. The result is at most
// alignment - 1 bytes past p.
uint8_t* AlignUp(uint8_t* p, int alignment) {
    const auto a = static_cast<uintptr_t>(alignment);
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + a - 1) & ~(a - 1));
}

// Low nine bits, raised to a power of two: 0 and 1 give 1, 3 gives 4, 600
// (88) gives 128, 512 and 1024 give 1.
int NormaliseAlignment(int alignment) {
    const int low = alignment & 0x1FF;
    int a = 1;
    while (a < low)
        a <<= 1;
    return a;
}

// The C++ remainder takes the sign of the dividend: -3 % 8 is -3, which becomes 5 here.
int64_t PositiveModulo(int64_t value, int64_t modulus) {
    const int64_t r = value % modulus;
    return r < 0 ? r + modulus : r;
}

// Bytes of the chunks that both sides allow, one wrapped copy at a time;
// used raises the destination buffer's used size after each chunk.
int64_t CopyChunks(uint8_t* destination, int64_t destinationLength, IBuffer* usedOwner, const uint8_t* source,
                   int64_t sourceLength, int64_t sourceOffset, int64_t count, int64_t destinationOffset) {
    // Bytes a wrapping destination overwrites again are never copied.
    if (count > destinationLength) {
        // Only the last destinationLength bytes survive. With 10 source bytes going to offset 0 of
        // 4, skip is 6: source bytes 6 and 7 land at offsets 2 and 3, then 8 and 9 at 0 and 1.
        const int64_t skip = count - destinationLength;
        sourceOffset = (sourceOffset + skip) % sourceLength;
        destinationOffset = (destinationOffset + skip) % destinationLength;
        count = destinationLength;
    }
    while (count > 0) {
        const int64_t chunk =
            std::min({count, destinationLength - destinationOffset, sourceLength - sourceOffset});
        std::memmove(destination + destinationOffset, source + sourceOffset, static_cast<size_t>(chunk));
        destinationOffset += chunk;
        sourceOffset += chunk;
        count -= chunk;
        // Must run before the wrap below, while the offset still shows how far this chunk reached.
        if (usedOwner && destinationOffset > usedOwner->usedSize)
            usedOwner->usedSize = static_cast<int32_t>(std::min<int64_t>(destinationOffset, usedOwner->size));
        // A copy that ends exactly at the destination's end therefore returns 0, not the length.
        destinationOffset %= destinationLength;
        sourceOffset %= sourceLength;
    }
    return destinationOffset;
}

} // namespace

// --- Construction -------------------------------------------------------------

IBuffer::IBuffer() {
    BufferValue_SetReal(&scratch, 0.0);
}

IBuffer::IBuffer(int size_, int type_, int alignment_) {
    BufferValue_SetReal(&scratch, 0.0);
    type = type_;
    alignment = NormaliseAlignment(alignment_);
    // The extra alignment bytes leave room for AlignUp to move data forward and still have size
    // bytes behind it. If the allocation fails, the constructor leaves before it sets the block,
    // data or size.
    const int64_t bytes = static_cast<int64_t>(std::max(size_, 0)) + alignment;
    auto* raw =
        static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<size_t>(bytes), __FILE__, __LINE__, true));
    if (!raw) return;
    rawBlock = raw;
    blockSize = bytes;
    data = AlignUp(raw, alignment);
    size = std::max(size_, 0);
}

// Uses the given bytes in place and does not move data to an aligned address, so alignment affects
// only positions counted from its start. With owns set, the destructor hands the block to
// MemoryManager::Free, so it must come from that allocator; otherwise it must outlive its use
// here.
IBuffer::IBuffer(void* bytes, int size_, int type_, int alignment_, bool owns) {
    BufferValue_SetReal(&scratch, 0.0);
    type = type_;
    alignment = NormaliseAlignment(alignment_);
    rawBlock = static_cast<uint8_t*>(bytes);
    data = rawBlock;
    size = bytes ? std::max(size_, 0) : 0;
    blockSize = static_cast<int64_t>(size) + alignment;
    ownsBlock = owns;
}

IBuffer::~IBuffer() {
    if (ownsBlock && rawBlock) MemoryManager::Free(rawBlock);
    rawBlock = nullptr;
    data = nullptr;
    size = 0;
    blockSize = 0;
    usedSize = 0;
    scratch.Free();
}

// --- Positions ------------------------------------------------------------------

int64_t IBuffer::AlignPosition() {
    int64_t pos = seekPosition;
    if (alignment > 1) {
        const int64_t a = alignment;
        // wrapPhase is the distance covered by earlier laps, modulo the alignment, so alignment
        // follows the running stream and not the block. With size 10 and alignment 4, the second
        // lap has phase 2: position 0 stands for 10, rounds up to 12 and becomes offset 2.
        pos = ((pos + a + wrapPhase - 1) & ~(a - 1)) - wrapPhase;
    }
    if (Wraps() && pos >= size) {
        const int64_t a = alignment;
        const int64_t rounds = pos / size;
        // Both factors are reduced first, which leaves the remainder unchanged and keeps the
        // product small.
        wrapPhase = static_cast<int32_t>((wrapPhase + (rounds % a) * (size % a)) % a);
        pos -= rounds * size;
    }
    // The limit guards the narrowing to 32 bits. The caller still gets the larger position and
    // must compare it with size before using it.
    if (pos <= kBufferMaxSize) seekPosition = static_cast<int32_t>(pos);
    return pos;
}

// Without wrapping, the caller must have checked that n bytes fit at pos. With wrapping, a write
// that ends at the last byte returns 0. advancePhase is true for writes at the running position
// and false for Poke, which must not disturb the alignment of later sequential access.
int64_t IBuffer::StoreWrapped(int64_t pos, const uint8_t* bytes, int64_t n, bool advancePhase) {
    // An empty text has nothing to store, and an empty loaded file no block.
    if (n <= 0) return pos;
    if (!Wraps()) {
        std::memcpy(data + pos, bytes, static_cast<size_t>(n));
        return pos + n;
    }
    while (n > 0) {
        const int64_t chunk = std::min(n, size - pos);
        std::memcpy(data + pos, bytes, static_cast<size_t>(chunk));
        pos += chunk;
        bytes += chunk;
        n -= chunk;
        if (pos == size) {
            pos = 0;
            if (advancePhase) wrapPhase = static_cast<int32_t>((wrapPhase + size) % alignment);
        }
    }
    return pos;
}

// Mirror of StoreWrapped with the same range rule: 4 bytes at offset 8 of a wrapping 10 come from
// 8, 9, 0 and 1.
int64_t IBuffer::LoadWrapped(int64_t pos, uint8_t* bytes, int64_t n, bool advancePhase) {
    if (!Wraps()) {
        std::memcpy(bytes, data + pos, static_cast<size_t>(n));
        return pos + n;
    }
    while (n > 0) {
        const int64_t chunk = std::min(n, size - pos);
        std::memcpy(bytes, data + pos, static_cast<size_t>(chunk));
        pos += chunk;
        bytes += chunk;
        n -= chunk;
        if (pos == size) {
            pos = 0;
            if (advancePhase) wrapPhase = static_cast<int32_t>((wrapPhase + size) % alignment);
        }
    }
    return pos;
}

// Start and end seeks begin a new lap count, so the phase returns to 0; a relative seek carries it
// along. An unknown base changes nothing and returns the current position.
int IBuffer::Seek(int base, int offset) {
    switch (base) {
    case buffer_seek_start:
        wrapPhase = 0;
        seekPosition = std::max(offset, 0);
        break;
    case buffer_seek_relative: {
        int64_t pos = static_cast<int64_t>(seekPosition) + offset;
        if (Wraps()) {
            const int64_t a = alignment;
            if (pos < 0) {
                // Rounds up to the number of laps that brings pos back to 0 or above. With size
                // 10, position 3 and offset -25, pos is -22, rounds is 3 and the result 8; at
                // alignment 4 a phase of 0 becomes -6 modulo 4, which is 2.
                const int64_t rounds = (-pos + size - 1) / size;
                wrapPhase = static_cast<int32_t>(PositiveModulo(wrapPhase - (rounds % a) * (size % a), a));
                pos += rounds * size;
            }
            if (pos >= size) {
                const int64_t rounds = pos / size;
                wrapPhase = static_cast<int32_t>((wrapPhase + (rounds % a) * (size % a)) % a);
                pos -= rounds * size;
            }
        } else {
            pos = std::clamp<int64_t>(pos, 0, kBufferMaxSize);
        }
        seekPosition = static_cast<int32_t>(pos);
        break;
    }
    case buffer_seek_end:
        wrapPhase = 0;
        // The offset counts back from the end: 3 in a buffer of 10 gives 7, a negative one gives
        // 10, and one above 10 gives 0.
        seekPosition = size - std::min(size, std::max(offset, 0));
        break;
    default:
        break;
    }
    return seekPosition;
}

// Allocates and fills the new block before releasing the old one, so a false return leaves the
// buffer as it was. Afterwards the buffer owns its block, even if it used a borrowed one before;
// that one is not freed.
bool IBuffer::ResizeTo(int64_t newSize) {
    if (newSize < 0 || newSize > kBufferMaxSize) return false;
    const int64_t bytes = newSize + alignment;
    auto* raw =
        static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<size_t>(bytes), __FILE__, __LINE__, false));
    if (!raw) return false;
    uint8_t* newData = AlignUp(raw, alignment);
    const int64_t kept = data ? std::min<int64_t>(size, newSize) : 0;
    if (kept > 0) std::memcpy(newData, data, static_cast<size_t>(kept));
    // Clears all bytes beyond the kept ones, including a gap left when a write starts past the old
    // end.
    std::memset(newData + kept, 0, static_cast<size_t>(newSize - kept));
    if (ownsBlock && rawBlock) MemoryManager::Free(rawBlock);
    rawBlock = raw;
    blockSize = bytes;
    data = newData;
    size = static_cast<int32_t>(newSize);
    ownsBlock = true;
    // A position equal to the new size also goes back to the start: shrinking to 50 with the
    // position at 50 gives 0.
    if (seekPosition >= size) {
        seekPosition = 0;
        wrapPhase = 0;
    }
    // Runs after the position is settled, so usedSize is never below the position nor above size.
    usedSize = std::min(std::max(usedSize, seekPosition), size);
    return true;
}

// Adopts a block without copying it, and only when the buffer has none yet. On true the block
// belongs to the buffer and is later freed through MemoryManager; on false it stays with the
// caller.
bool IBuffer::TakeBlock(uint8_t* block, int64_t length) {
    if (!block || rawBlock || type != buffer_grow || alignment != 1 || !ownsBlock || length < 1 ||
        length > kBufferMaxSize)
        return false;
    rawBlock = block;
    data = block;
    // The sum of size and alignment that the sizing constructor would record, as alignment is 1
    // here.
    blockSize = length + 1;
    size = static_cast<int32_t>(length);
    // What growing to the length and copying in would leave.
    if (seekPosition >= size) {
        seekPosition = 0;
        wrapPhase = 0;
    }
    usedSize = size;
    return true;
}

void IBuffer::Resize(int newSize) {
    ResizeTo(newSize);
}

// --- Typed access -----------------------------------------------------------------

int IBuffer::Write(int dataType, const RValue* value) {
    // Only real numbers try the short path; when it declines, and for other kinds, WriteSlow does
    // the whole job.
    if (value->Kind() == RValueKind::Real && WriteRealInPlace(dataType, value->real)) return kBufferOk;
    return WriteSlow(dataType, value);
}

int IBuffer::WriteSlow(int dataType, const RValue* value) {
    const int64_t pos = AlignPosition();
    // Only a growing buffer may start at or past its end. AlignPosition has already folded a
    // wrapping position below size.
    if (pos >= size && type != buffer_grow) return kBufferNoRoom;
    BufferImage image;
    if (!BufferImage_Build(dataType, value, &image)) return kBufferUnknownType;
    const int64_t end = pos + image.length;
    if (end > size) {
        if (type == buffer_grow) {
            if (end > kBufferMaxSize) return kBufferNoRoom;
            int64_t newSize = size;
            // Doubling cannot start from 0, so an empty buffer takes the exact length. Otherwise
            // size 4 with an end of 11 goes to 8, then 16. The cap cannot cut below end, which was
            // checked against the same limit.
            if (newSize == 0) {
                newSize = end;
            } else {
                while (newSize < end)
                    newSize *= 2;
                newSize = std::min(newSize, kBufferMaxSize);
            }
            if (!ResizeTo(newSize)) return kBufferNoRoom;
        } else if (!Wraps()) {
            return kBufferNoRoom;
        }
    }
    const int64_t after = StoreWrapped(pos, image.Bytes(), image.length, true);
    seekPosition = static_cast<int32_t>(after);
    RaiseUsed(after);
    return kBufferOk;
}

int IBuffer::Read(int dataType, RValue* out) {
    // The old value is let go first, since both read paths overwrite out.
    buffer_detail::ReleaseOut(out);
    if (ReadInPlace(dataType, out)) return kBufferOk;
    return ReadSlow(dataType, out);
}

int IBuffer::ReadSlow(int dataType, RValue* out) {
    BufferValue_SetReal(out, 0.0);
    const int64_t pos = AlignPosition();
    if (pos >= size) {
        // The status equals that of an unknown type; the value differs, since an unknown type
        // leaves 0.0 in out.
        out->real = kBufferReadOutside;
        return kBufferUnknownType;
    }
    if (IsTextType(dataType)) {
        // Texts stop at the end of the block at the latest, even in a wrapping buffer. The extra 1
        // steps over the byte after the text: 5 characters read at 10 leave the position at 16.
        const int64_t length = BufferValue_SetStringFromBytes(out, data + pos, size - pos);
        seekPosition = static_cast<int32_t>(std::min(pos + length + 1, kBufferMaxSize));
        return kBufferOk;
    }
    const int n = Buffer_SizeOf(dataType);
    if (n == 0) return kBufferUnknownType;
    if (pos + n > size && !Wraps()) {
        out->real = kBufferReadOutside;
        return kBufferUnknownType;
    }
    // Eight bytes must cover the largest size Buffer_SizeOf gives for a type that is not text.
    uint8_t bytes[8];
    seekPosition = static_cast<int32_t>(LoadWrapped(pos, bytes, n, true));
    BufferValue_FromBytes(dataType, bytes, out);
    return kBufferOk;
}

int buffer_detail::WriteThrough(IBuffer* buffer, int dataType, const RValue* value) {
    return buffer->WriteValue(dataType, value);
}

int buffer_detail::ReadThrough(IBuffer* buffer, int dataType, RValue* out) {
    return buffer->ReadValue(dataType, out);
}

// Copies raw bytes at the position as it stands, without alignment and without wrapping: a
// wrapping buffer refuses bytes that run past its end.
int IBuffer::WriteBytes(int dataType, const void* bytes, int count) {
    if (dataType != buffer_u8) return kBufferOnlyU8;
    if (count <= 0 || !bytes) return kBufferOk;
    const int64_t seek = std::max(seekPosition, 0);
    const int64_t end = seek + count;
    if (end > size) {
        if (type != buffer_grow || end > kBufferMaxSize) return kBufferNoRoom;
        // Doubles once or takes the exact end if that is larger: size 100 with an end of 140 grows
        // to 200, size 10 with an end of 60 grows to 60.
        if (!ResizeTo(std::min(std::max<int64_t>(2 * static_cast<int64_t>(size), end), kBufferMaxSize)))
            return kBufferNoRoom;
    }
    std::memcpy(data + seek, bytes, static_cast<size_t>(count));
    seekPosition = static_cast<int32_t>(end);
    RaiseUsed(end);
    return kBufferOk;
}

void IBuffer::Peek(int offset, int dataType, RValue* out) {
    if (offset < 0) return;
    const int n = Buffer_SizeOf(dataType);
    int64_t off = offset;
    // Any offset is valid when wrapping: 23 in a buffer of 10 reads from 3. Otherwise an offset
    // out of range returns before out is released, so the caller's old value stays.
    if (Wraps())
        off %= size;
    else if (off > static_cast<int64_t>(size) - n)
        return;
    out->Free();
    if (IsTextType(dataType)) {
        BufferValue_SetStringFromBytes(out, data + off, size - off);
        return;
    }
    if (n == 0) {
        BufferValue_SetReal(out, 0.0);
        return;
    }
    uint8_t bytes[8];
    // The phase stays put, because a peek is no part of the sequential reading.
    LoadWrapped(off, bytes, n, false);
    BufferValue_FromBytes(dataType, bytes, out);
}

void IBuffer::Poke(int offset, int dataType, const RValue* value) {
    if (offset < 0) return;
    // Rejects unknown types before any conversion of the value is attempted.
    if (!IsTextType(dataType) && Buffer_SizeOf(dataType) == 0) return;
    int64_t off = offset;
    if (!Wraps() && off > size) return; // nothing can fit; no conversion either
    BufferImage image;
    if (!BufferImage_Build(dataType, value, &image)) return;
    // A poke does not grow the buffer: 4 bytes at offset 8 of a plain 10 are dropped whole, while
    // a wrapping buffer continues at 0.
    if (Wraps()) {
        off %= size;
    } else if (off + image.length > size) {
        return;
    }
    StoreWrapped(off, image.Bytes(), image.length, false);
    RaiseUsed(off + image.length);
}

// --- Untyped helpers --------------------------------------------------------------

int IBuffer::WriteString(const char* text) {
    // The text travels as an ordinary value in scratch, so growth, wrapping and alignment follow
    // the rules of Write. Afterwards scratch is a real 0 again, as the constructors leave it.
    RValue_SetString(&scratch, text);
    const int status = Write(buffer_string, &scratch);
    scratch.Free();
    BufferValue_SetReal(&scratch, 0.0);
    return status;
}

void IBuffer::GetBytes(uint8_t** outBlock, int* outCount, int offset, int count) {
    *outBlock = nullptr;
    *outCount = 0;
    // The clamp below needs a usedSize of at least 1 to have a valid range.
    if (!data || usedSize <= 0) return;
    const int64_t off = std::clamp<int64_t>(offset, 0, usedSize - 1);
    // Limits follow usedSize, not size. With 10 bytes used, offset 4 and count -1, n starts at 10
    // and is cut to 6. The caller owns the returned block.
    int64_t n = count < 0 ? usedSize : count;
    n = std::min<int64_t>(n, usedSize - off);
    if (n <= 0) return;
    auto* block =
        static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<size_t>(n), __FILE__, __LINE__, false));
    if (!block) return;
    std::memcpy(block, data + off, static_cast<size_t>(n));
    *outBlock = block;
    *outCount = static_cast<int>(n);
}

int IBuffer::CopyIn(const void* source, int sourceLength, int sourceOffset, int count,
                    int destinationOffset) {
    // A null source gives 0. The 1 does not reflect whether the copy itself was refused.
    if (!source) return 0;
    IBuffer_CopyFromMemory(this, source, sourceLength, sourceOffset, count, destinationOffset,
                           type == buffer_grow, Wraps(), false);
    return 1;
}

// Returns the offset after the last byte copied, or -1 when nothing could be done. A negative
// count means the whole source length.
int64_t IBuffer_CopyFromMemory(IBuffer* destination, const void* source, int64_t sourceLength,
                               int64_t sourceOffset, int64_t count, int64_t destinationOffset, bool grow,
                               bool destinationWraps, bool sourceWraps) {
    if (!destination || !source || sourceLength < 1) return -1;
    if (count < 0) count = sourceLength;
    // A wrapping source keeps its count, so 4 bytes with a count of 10 are repeated. A plain
    // source is clamped to its last byte and to what remains from there.
    if (sourceWraps) {
        sourceOffset = PositiveModulo(sourceOffset, sourceLength);
    } else {
        sourceOffset = std::clamp<int64_t>(sourceOffset, 0, sourceLength - 1);
        count = std::min(count, sourceLength - sourceOffset);
    }
    if (destinationOffset < 0) destinationOffset = 0;

    auto* src = static_cast<const uint8_t*>(source);
    uint8_t* aliasCopy = nullptr;
    // Grows to exactly the end of the copy, without doubling. A growing buffer that already has
    // room takes the other branch and is handled like a fixed one.
    if (grow && destination->type == buffer_grow && destinationOffset + count > destination->size) {
        if (destinationOffset + count > kBufferMaxSize) return -1;
        // The source may lie in the block the resize frees.
        const auto* raw = destination->rawBlock;
        if (raw && src >= raw && src < raw + destination->blockSize) {
            aliasCopy = static_cast<uint8_t*>(
                MemoryManager::Alloc(static_cast<size_t>(sourceLength), __FILE__, __LINE__, false));
            if (!aliasCopy) return -1;
            // The whole source is copied, not just the requested part, so sourceOffset stays valid
            // for the copy.
            std::memcpy(aliasCopy, src, static_cast<size_t>(sourceLength));
            src = aliasCopy;
        }
        if (!destination->ResizeTo(destinationOffset + count)) {
            MemoryManager::Free(aliasCopy);
            return -1;
        }
    } else {
        if (destination->size < 1) return -1;
        if (!destinationWraps) {
            if (destinationOffset >= destination->size) return -1;
            count = std::min<int64_t>(count, destination->size - destinationOffset);
        } else {
            destinationOffset %= destination->size;
        }
    }
    const int64_t end = CopyChunks(destination->data, destination->size, destination, src, sourceLength,
                                   sourceOffset, count, destinationOffset);
    // Also reached with null when no copy was made, so Free has to accept that.
    MemoryManager::Free(aliasCopy);
    return end;
}

// Applies the same offset and count rules to two plain memory areas. Nothing can grow, and with no
// buffer given to CopyChunks no used size is raised.
int64_t Buffer_CopyWrapped(void* destination, int64_t destinationLength, const void* source,
                           int64_t sourceLength, int64_t sourceOffset, int64_t count,
                           int64_t destinationOffset, bool destinationWraps, bool sourceWraps) {
    if (!destination || !source || sourceLength < 1 || destinationLength < 1) return -1;
    if (count < 0) count = sourceLength;
    if (sourceWraps) {
        sourceOffset = PositiveModulo(sourceOffset, sourceLength);
    } else {
        sourceOffset = std::clamp<int64_t>(sourceOffset, 0, sourceLength - 1);
        count = std::min(count, sourceLength - sourceOffset);
    }
    if (destinationOffset < 0) destinationOffset = 0;
    if (!destinationWraps) {
        if (destinationOffset >= destinationLength) return -1;
        count = std::min(count, destinationLength - destinationOffset);
    } else {
        destinationOffset %= destinationLength;
    }
    return CopyChunks(static_cast<uint8_t*>(destination), destinationLength, nullptr,
                      static_cast<const uint8_t*>(source), sourceLength, sourceOffset, count,
                      destinationOffset);
}

void IBuffer::CopyTo(int sourceOffset, int count, IBuffer* destination, int destinationOffset) {
    if (!destination || !data) return;
    if (destination == this) {
        // A copy within one buffer reads the bytes as they were before it.
        auto* copy =
            static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<size_t>(size), __FILE__, __LINE__, false));
        if (!copy) return;
        // Takes all of size because a wrapping source may read from any part of it.
        std::memcpy(copy, data, static_cast<size_t>(size));
        IBuffer_CopyFromMemory(this, copy, size, sourceOffset, count, destinationOffset, type == buffer_grow,
                               Wraps(), Wraps());
        MemoryManager::Free(copy);
        return;
    }
    // The source length is size, so bytes beyond this buffer's usedSize can be copied too.
    IBuffer_CopyFromMemory(destination, data, size, sourceOffset, count, destinationOffset,
                           destination->type == buffer_grow,
                           destination->type == buffer_wrap && destination->size > 0, Wraps());
}

// --- Buffer_Fast ----------------------------------------------------------------------

int Buffer_Fast::Write(int dataType, const RValue* value) {
    // Byte access needs no alignment or wrapping, so the position moves by one and stops at size.
    if (dataType != buffer_u8) return kBufferOnlyU8;
    if (seekPosition >= size) return kBufferNoRoom;
    const int32_t pos = std::max(seekPosition, 0);
    // Keeps the low eight bits of the integer: 300 is stored as 44 and -1 as 255.
    data[pos] = static_cast<uint8_t>(BufferValue_ToInt32(value));
    seekPosition = pos + 1;
    if (seekPosition > usedSize) usedSize = seekPosition;
    return kBufferOk;
}

int Buffer_Fast::Read(int dataType, RValue* out) {
    // The value is set to 0 up front, so each refused read still leaves a valid number in out.
    out->Free();
    BufferValue_SetReal(out, 0.0);
    if (dataType != buffer_u8) return kBufferOnlyU8;
    if (seekPosition >= size) return kBufferNoRoom;
    const int32_t pos = std::max(seekPosition, 0);
    out->real = data[pos];
    seekPosition = pos + 1;
    return kBufferOk;
}

void Buffer_Fast::Peek(int offset, int dataType, RValue* out) {
    // Unlike IBuffer::Peek, this replaces the old value even when the offset or type is refused;
    // out is then 0.
    out->Free();
    BufferValue_SetReal(out, 0.0);
    if (dataType == buffer_u8 && offset >= 0 && offset < size) out->real = data[offset];
}

void Buffer_Fast::Poke(int offset, int dataType, const RValue* value) {
    if (dataType != buffer_u8 || offset < 0 || offset >= size) return;
    data[offset] = static_cast<uint8_t>(BufferValue_ToInt32(value));
    // The used size covers the poked byte, while the position stays where it was.
    if (offset + 1 > usedSize) usedSize = offset + 1;
}
