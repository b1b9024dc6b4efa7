// The whole-range operations of IBuffer: fill, digests, base64, files,
// compression and surfaces.
#include "data/buffer/Buffer.h"

#include "core/base/Base64.h"
#include "core/base/Console.h"
#include "core/base/Md5.h"
#include "core/base/Sha1.h"
#include "core/memory/MemoryManager.h"
#include "data/buffer/BufferFileAccess.h"
#include "data/buffer/BufferValues.h"
#include "data/buffer/RenderServices.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Digest input of a small wrap buffer read round many times is fed in blocks
// of whole rounds of at least this many bytes.
constexpr int64_t kDigestRoundBlock = 65536;

// zlib's compress needs this much room; the classic count + 1% + 12 is too
// little for tiny inputs.
uLong CompressCapacity(uLong count) {
    return std::max<uLong>(count + count / 100 + 12, compressBound(count));
}

} // namespace

// Turns the value into its byte image once, then lays it down repeatedly from offset on. A
// positive elementLength cuts the image to that length and repeats it from the start of the range;
// otherwise elements sit on multiples of the alignment within the block. Bytes between elements
// are cleared only with zeroGaps. An unknown type, a value without an image or an empty buffer
// changes nothing.
void IBuffer::Fill(int offset, int count, int dataType, const RValue* value, int elementLength,
                   bool zeroGaps) {
    if (size <= 0 || !data) return;
    if (dataType != buffer_string && dataType != buffer_text && Buffer_SizeOf(dataType) == 0) return;
    BufferImage image;
    if (!BufferImage_Build(dataType, value, &image)) return;
    int64_t imageLength = image.length;
    if (elementLength > 0) imageLength = std::min<int64_t>(imageLength, elementLength);
    if (imageLength <= 0) return;

    int64_t start = offset;
    int64_t length = count < 0 ? size : count;
    if (Wraps()) {
        // An offset outside the block is folded back in: with size 10, offset -3 becomes 7. A
        // count above size is kept and goes round; other buffers ignore an outside start and cut
        // the range at their end.
        start %= size;
        if (start < 0) start += size;
    } else {
        if (start < 0 || start >= size) return;
        length = std::min<int64_t>(length, size - start);
    }
    const int64_t end = start + length;
    const int64_t a = alignment;

    // Positions run from start to end and may go round a wrap buffer's block;
    // the element grid is laid on block positions.
    auto nextElement = [&](int64_t p) -> int64_t {
        // Rounds p up on a grid that begins at start: with start 3 and step 4, p = 5 moves to 7
        // and p = 7 stays.
        if (elementLength > 0) {
            const int64_t step = elementLength;
            return start + (p - start + step - 1) / step * step;
        }
        // Rounding stops at the block's end, because the next round begins at block position 0,
        // which is aligned: with size 10 and alignment 4, p = 9 moves to 10, not 12.
        const int64_t at = p % size;
        return p - at + std::min<int64_t>((at + a - 1) / a * a, size);
    };
    auto zero = [&](int64_t from, int64_t to) {
        for (int64_t p = from; p < to;) {
            const int64_t at = p % size;
            const int64_t chunk = std::min(to - p, size - at);
            std::memset(data + at, 0, static_cast<size_t>(chunk));
            p += chunk;
        }
    };

    // A wrap buffer's range may go round the block many times. Far from the
    // range's end each move depends only on the block position, so once a
    // position comes back the rounds between repeat the same writes and are
    // skipped whole.
    std::vector<int64_t> seenAt;
    const int64_t settled = 2 * static_cast<int64_t>(size) + imageLength + a;
    // An elementLength grid counts from start, so its next move does not depend on the block
    // position alone and its rounds cannot be skipped this way.
    if (Wraps() && elementLength <= 0 && length > 2 * settled) seenAt.assign(static_cast<size_t>(size), -1);

    int64_t p = start;
    while (p < end) {
        if (!seenAt.empty() && end - p > settled) {
            int64_t& seen = seenAt[static_cast<size_t>(p % size)];
            if (seen >= 0) {
                // With size 10, alignment 4, a 4-byte image and 1000 bytes from 0, settled is 28.
                // Elements start at 0, 4 and 8, the last ends at 12, and the gap leads to 14,
                // which is block position 4 again. The cycle is 10, so p jumps by 950 to 964 and
                // the walk goes on from there.
                const int64_t cycle = p - seen;
                p += (end - settled - p) / cycle * cycle;
                seenAt.clear();
            } else {
                seen = p;
            }
        }
        const int64_t element = nextElement(p);
        if (element > p) {
            const int64_t gapEnd = std::min(element, end);
            if (zeroGaps) zero(p, gapEnd);
            p = gapEnd;
            continue;
        }
        if (p + imageLength > end) {
            // Too few bytes for one more image: the walk ends here.
            if (zeroGaps) zero(p, end);
            break;
        }
        StoreWrapped(p % size, image.Bytes(), imageLength, false);
        RaiseUsed(p + imageLength);
        const int64_t period = nextElement(p + imageLength) - p;
        p += imageLength;
        // Whole periods (image and zeroed gap) repeat: copy them by doubling.
        if (!Wraps() && zeroGaps && period > 0 && p - imageLength + 2 * period <= end) {
            // The copies carry the gap along with the image, so the first gap must be cleared
            // before them. For 30 bytes from 0, a 1-byte image and alignment 4, the period is 4
            // and 7 whole periods fit: done goes 4, 8, 16, 28, and the outer loop handles the last
            // 2 bytes.
            const int64_t first = p - imageLength;
            if (period > imageLength) zero(p, first + period);
            const int64_t whole = (end - first) / period;
            int64_t done = period;
            while (done < whole * period) {
                // Never more than is already laid down, so the source and destination of the
                // memcpy cannot overlap.
                const int64_t chunk = std::min(done, whole * period - done);
                std::memcpy(data + first + done, data + first, static_cast<size_t>(chunk));
                done += chunk;
            }
            p = first + whole * period;
            // The last whole period's image is in; its gap may pass end.
            RaiseUsed(p - period + imageLength);
        }
    }
}

// --- Digests ----------------------------------------------------------------------

namespace {

// Feeds the digest range of the buffer: a negative count is the size; a wrap
// buffer reads round its end as often as count needs; other buffers clamp.
template <typename Feed>
void FeedRange(const uint8_t* data, int64_t size, bool wraps, int offset, int count, Feed feed) {
    int64_t length = count < 0 ? size : count;
    int64_t start = offset;
    if (wraps) {
        // size is a divisor here and size - 1 a bound below, so callers must rule out an empty
        // buffer first.
        start %= size;
        if (start < 0) start += size;
        if (length > size && size < kDigestRoundBlock) {
            // Rounds of a small buffer: one block of whole rounds, fed again and again.
            const int64_t blockLength = size * ((kDigestRoundBlock + size - 1) / size);
            auto* block = static_cast<uint8_t*>(
                MemoryManager::Alloc(static_cast<size_t>(blockLength), __FILE__, __LINE__, false));
            if (block) {
                // For size 10 the block holds 6554 rounds, 65540 bytes. It begins at start and
                // ends on a whole round, so start is still right for the loop below, which feeds
                // the rest. If the allocation fails, that loop feeds everything with the same
                // result.
                for (int64_t i = 0; i < blockLength; ++i)
                    block[i] = data[(start + i) % size];
                while (length >= blockLength) {
                    feed(block, blockLength);
                    length -= blockLength;
                }
                MemoryManager::Free(block);
            }
        }
        while (length > 0) {
            const int64_t chunk = std::min(length, size - start);
            feed(data + start, chunk);
            length -= chunk;
            start = (start + chunk) % size;
        }
        return;
    }
    // An outside offset moves to the nearest byte instead of being rejected as in Fill: size 10,
    // offset 12 and count 5 feed just the last byte.
    start = std::clamp<int64_t>(start, 0, size - 1);
    length = std::min(length, size - start);
    if (length > 0) feed(data + start, length);
}

void SetHexDigest(RValue* out, const uint8_t* digest, int bytes) {
    // Room for 20 digest bytes as 40 hex digits plus the terminator, so bytes may be at most 20.
    char text[41];
    for (int i = 0; i < bytes; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    text[2 * bytes] = '\0';
    out->Free();
    out->flags = 0;
    RValue_MakeString(out, text);
}

} // namespace

void IBuffer::MD5(RValue* out, int offset, int count) {
    // An empty buffer leaves out untouched, whereas SHA1 and CRC32 still store the result for zero
    // bytes of input.
    if (size <= 0 || !data) return;
    Md5Context context;
    Md5_Init(&context);
    FeedRange(data, size, Wraps(), offset, count,
              [&](const uint8_t* bytes, int64_t n) { Md5_Update(&context, bytes, static_cast<size_t>(n)); });
    Md5_Final(&context);
    SetHexDigest(out, context.digest, 16);
}

void IBuffer::SHA1(RValue* out, int offset, int count) {
    Sha1Context context;
    Sha1_Init(&context);
    if (size > 0 && data)
        FeedRange(data, size, Wraps(), offset, count, [&](const uint8_t* bytes, int64_t n) {
            Sha1_Update(&context, bytes, static_cast<size_t>(n));
        });
    Sha1_Final(&context);
    uint8_t digest[20];
    Sha1_GetDigestBytes(&context, digest);
    SetHexDigest(out, digest, 20);
}

void IBuffer::CRC32(RValue* out, int offset, int count) {
    // zlib's CRC-32 is the same polynomial with a final inversion, which this
    // checksum leaves out (Common_CRC32's convention): undo it at the end.
    uLong crc = crc32_z(0, nullptr, 0);
    if (size > 0 && data)
        FeedRange(data, size, Wraps(), offset, count, [&](const uint8_t* bytes, int64_t n) {
            // The running value goes back in, so a range fed in several chunks gives the same
            // checksum as one piece.
            crc = crc32_z(crc, bytes, static_cast<z_size_t>(n));
        });
    // With no bytes fed, crc is 0 and the result is 4294967295. A double holds every 32-bit value
    // exactly.
    const uint32_t checksum = ~static_cast<uint32_t>(crc);
    out->Free();
    BufferValue_SetReal(out, static_cast<double>(checksum));
}

// --- Base64 ----------------------------------------------------------------------

void IBuffer::Base64Encode(RValue* out, int offset, int count) {
    uint8_t* bytes = nullptr;
    int n = 0;
    GetBytes(&bytes, &n, offset, count);
    // Every started group of 3 bytes takes 4 characters: 5 bytes give 4 * (7 / 3) = 8. The
    // allocation adds the terminator.
    const int64_t textLength = 4 * ((static_cast<int64_t>(n) + 2) / 3);
    auto* text = static_cast<char*>(
        MemoryManager::Alloc(static_cast<size_t>(textLength) + 1, __FILE__, __LINE__, false));
    out->Free();
    out->flags = 0;
    if (!text) {
        RValue_MakeString(out, "");
    } else {
        Base64_Encode(bytes, static_cast<size_t>(n), text);
        RValue_MakeString(out, text);
        MemoryManager::Free(text);
    }
    MemoryManager::Free(bytes);
}

bool IBuffer::Base64Decode(const char* text, int destinationOffset, int count) {
    if (!text) return false;
    const int length = Base64_DecodedLength(text);
    if (length <= 0) return false;
    auto* bytes =
        static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<size_t>(length), __FILE__, __LINE__, false));
    if (!bytes) return false;
    // The length counts the whole text; the decoder stops at the first
    // character outside the alphabet, and only what it stored is copied.
    const size_t decoded = Base64_Decode(text, bytes, static_cast<size_t>(length), false);
    if (decoded > 0) CopyIn(bytes, static_cast<int>(decoded), 0, count, destinationOffset);
    MemoryManager::Free(bytes);
    // True means that at least one byte was decoded, even if decoding stopped early; it does not
    // tell how many bytes CopyIn found room for.
    return decoded > 0;
}

// --- Files --------------------------------------------------------------------------

bool IBuffer::Save(const char* fileName, int offset, int count) {
    if (!fileName) return false;
    uint8_t* bytes = nullptr;
    int n = 0;
    GetBytes(&bytes, &n, offset, count);
    const bool saved = BufferFile_WriteWhole(fileName, bytes, n);
    MemoryManager::Free(bytes);
    return saved;
}

bool IBuffer::Load(const char* fileName, int sourceOffset, int count, int destinationOffset) {
    if (!fileName) return false;
    if (std::strncmp(fileName, "http://", 7) == 0 || std::strncmp(fileName, "https://", 8) == 0) return false;
    int64_t length = 0;
    uint8_t* bytes = BufferFile_ReadWhole(fileName, &length);
    if (!bytes) return false;
    // Only a complete file going to the start of the buffer can hand its block over. For a
    // 100-byte file a count of -1 or 100 qualifies, 50 does not.
    const bool whole = sourceOffset <= 0 && (count < 0 || count >= length) && destinationOffset <= 0;
    // Once TakeBlock accepts, the buffer owns the block and it must not be freed here. If it
    // refuses, the bytes are copied in as for a partial load.
    if (whole && TakeBlock(bytes, length)) return true;
    CopyIn(bytes, static_cast<int>(length), sourceOffset, count, destinationOffset);
    MemoryManager::Free(bytes);
    return true;
}

// --- Compression -----------------------------------------------------------------------

uint8_t* IBuffer::Compress(int offset, int count, int* outLength) {
    *outLength = 0;
    uint8_t* bytes = nullptr;
    int n = 0;
    GetBytes(&bytes, &n, offset, count);
    if (!bytes || n <= 0) {
        MemoryManager::Free(bytes);
        return nullptr;
    }
    uLongf capacity = CompressCapacity(static_cast<uLong>(n));
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(capacity, __FILE__, __LINE__, false));
    // capacity enters compress as the room available and comes back as the bytes written. The size
    // limit is tested against the worst-case room, so input near the limit is refused however well
    // it would compress.
    if (!block || capacity > static_cast<uLongf>(kBufferMaxSize) ||
        compress(block, &capacity, bytes, static_cast<uLong>(n)) != Z_OK) {
        MemoryManager::Free(block);
        MemoryManager::Free(bytes);
        return nullptr;
    }
    MemoryManager::Free(bytes);
    *outLength = static_cast<int>(capacity);
    return block;
}

// Inflates the used bytes from the start of the buffer into a new block that the caller must free.
// Failure gives null and a length of 0, and the buffer itself is not changed.
uint8_t* IBuffer::Decompress(int* outLength) {
    *outLength = 0;
    if (!data || usedSize <= 0) return nullptr;
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    // zlib compares only the first character of this version string, together with the structure
    // size.
    const int initStatus = inflateInit_(&stream, "1.2.3", static_cast<int>(sizeof(z_stream)));
    if (initStatus != Z_OK) {
        g_LogConsole->Output("inflateInit failed with error:%d\n", initStatus);
        return nullptr;
    }
    const int64_t limit = std::min(Buffer_DecompressLimit, kBufferMaxSize);
    // Starts at twice the input but at least 8192: 1000 used bytes give 8192 and 10000 give 20000,
    // unless the limit is lower.
    int64_t capacity = std::min<int64_t>(std::max<int64_t>(8192, 2 * static_cast<int64_t>(usedSize)), limit);
    auto* block =
        static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<size_t>(capacity), __FILE__, __LINE__, false));
    if (!block) {
        inflateEnd(&stream);
        return nullptr;
    }
    stream.next_in = data;
    stream.avail_in = static_cast<uInt>(usedSize);
    for (;;) {
        // Worked out afresh from total_out on each pass, because growing may have moved the block.
        stream.next_out = block + stream.total_out;
        stream.avail_out = static_cast<uInt>(capacity - static_cast<int64_t>(stream.total_out));
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_STREAM_END) break;
        // Input that stops before the stream's end also lands here: with no progress possible,
        // inflate returns Z_BUF_ERROR, which keeps the loop from running forever.
        if (status != Z_OK) {
            g_LogConsole->Output("inflate failed with error:%d %s\n", status, stream.msg ? stream.msg : "");
            inflateEnd(&stream);
            MemoryManager::Free(block);
            return nullptr;
        }
        if (stream.avail_out > 0) continue;
        // Full: grow geometrically up to the limit, never past it.
        if (capacity >= limit) {
            g_LogConsole->Output("inflate failed with error:%d %s\n", Z_BUF_ERROR,
                                 "output larger than the limit");
            inflateEnd(&stream);
            MemoryManager::Free(block);
            return nullptr;
        }
        const int64_t grown = std::min(capacity * 2, limit);
        auto* bigger = static_cast<uint8_t*>(
            MemoryManager::ReAlloc(block, static_cast<size_t>(grown), __FILE__, __LINE__));
        if (!bigger) {
            inflateEnd(&stream);
            MemoryManager::Free(block);
            return nullptr;
        }
        block = bigger;
        capacity = grown;
    }
    *outLength = static_cast<int>(stream.total_out);
    inflateEnd(&stream);
    return block;
}

// --- Surfaces ----------------------------------------------------------------------

void IBuffer::GetSurface(int surface) {
    if (!BufferSurface_Exists(surface)) return;
    const int64_t width = BufferSurface_Width(surface);
    const int64_t height = BufferSurface_Height(surface);
    // The 64-bit width and height keep the product from overflowing an int; 640 by 480 pixels come
    // to 1228800 bytes.
    if (width <= 0 || height <= 0 || width * height * 4 > kBufferMaxSize) return;
    uint32_t* pixels =
        BufferSurface_Read(surface, 0, 0, static_cast<int>(width), static_cast<int>(height));
    if (!pixels) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(pixels);
    for (int64_t row = 0; row < height; ++row)
        WriteBytes(buffer_u8, bytes + row * width * 4, static_cast<int>(width * 4));
    MemoryManager::Free(pixels);
}

int IBuffer::SetSurface(int surface, int offset) {
    if (!BufferSurface_Exists(surface)) return 0;
    const int64_t width = BufferSurface_Width(surface);
    const int64_t height = BufferSurface_Height(surface);
    // The whole image must lie inside the block: 64 by 64 pixels need 16384 bytes from offset on,
    // otherwise the surface is not written.
    if (width <= 0 || height <= 0 || offset < 0 || static_cast<int64_t>(offset) + width * height * 4 > size)
        return offset;
    return BufferSurface_Write(surface, data + offset, 0, 0, static_cast<int>(width), static_cast<int>(height))
               ? 1
               : 0;
}
