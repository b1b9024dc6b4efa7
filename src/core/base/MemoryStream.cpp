/*
 * Keeps a byte stream in one growable block with a single position shared by reads and writes, and
 * inflates zlib data from one stream into another. The block is either owned or a foreign view,
 * which is replaced by an owned copy when a write needs more room. Writes reserve their space
 * first and then advance the position; numeric reads give 0 when too few bytes are left.
 * ZDecompressStream wraps the compressed bytes in a temporary stream, lets Inflate write to a new
 * one, and hands that to the caller, who owns it.
 */
#include "core/base/MemoryStream.h"

#include "core/base/Console.h"
#include "core/memory/MemoryManager.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace {
constexpr size_t kInflateChunk = 16384;

int HexDigitValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
}

voidpf ZAlloc(voidpf, uInt items, uInt size) {
    // A product that wrapped would give zlib a smaller block than it asked for.
    if (size != 0 && items > SIZE_MAX / size) return Z_NULL;
    return MM_ALLOC(static_cast<size_t>(items) * size, true);
}

void ZFree(voidpf, voidpf p) {
    MM_FREE(p);
}
} // namespace

MemoryStream::MemoryStream(int64_t size) {
    if (size > 0) {
        m_data = static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(size), true));
        if (m_data) m_size = size;
    }
}

MemoryStream::MemoryStream(ForeignView, void* data, int64_t size)
    : m_foreign(true), m_size(data && size > 0 ? size : 0),
      m_data(data && size > 0 ? static_cast<uint8_t*>(data) : nullptr) {}

MemoryStream::~MemoryStream() {
    ReleaseBlock();
}

void* MemoryStream::operator new(size_t size) {
    void* p = MM_ALLOC(size, true);
    // A plain operator new must throw, since the constructor would otherwise run on a null
    // address.
    if (!p) throw std::bad_alloc();
    return p;
}

void MemoryStream::operator delete(void* p) {
    MM_FREE(p);
}

// Foreign memory is only forgotten, not freed. The position is left alone, so a caller that goes
// on using the stream must reset it.
void MemoryStream::ReleaseBlock() {
    if (m_data && !m_foreign) MM_FREE(m_data);
    m_data = nullptr;
    m_size = 0;
    m_foreign = false;
}

int32_t MemoryStream::Seek(int32_t offset, int origin) {
    int64_t target;
    switch (origin) {
    case 0:
        // An absolute offset is read as unsigned, so positions up to 4 GiB fit in the 32-bit
        // argument: -1 means 4294967295 here, but one byte back for origins 1 and 2.
        target = static_cast<int64_t>(static_cast<uint32_t>(offset));
        break;
    case 1:
        target = m_position + offset;
        break;
    case 2:
        target = m_size + offset;
        break;
    default:
        target = m_position;
        break;
    }
    // No clamp past the end: a write there grows the stream, a read gives 0.
    m_position = target < 0 ? 0 : target;
    return GetPosition();
}

// Makes n bytes writable at the position, or returns false with the contents unchanged. Comparing
// by subtraction keeps the sum of position and n from overflowing.
bool MemoryStream::Reserve(int64_t n) {
    if (n > INT64_MAX / 2 - m_position) {
        MemoryManager::ReportFailure(static_cast<unsigned long long>(m_position) +
                                     static_cast<unsigned long long>(n));
        return false;
    }
    if (m_size - m_position >= n) return true;
    const int64_t needed = m_position + n;
    // Size 100, position 90 and n = 20 need 110, so the block doubles to 200. Size 10, position 50
    // and n = 4 need 54, more than double, so it becomes 54.
    const int64_t grown = m_size * 2 > needed ? m_size * 2 : needed;
    uint8_t* block;
    if (m_foreign) {
        // Foreign memory cannot be resized: move the bytes into a block of our own.
        block = static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(grown), true));
        if (!block) return false;
        if (m_size > 0) std::memcpy(block, m_data, static_cast<size_t>(m_size));
        m_foreign = false;
    } else {
        block = static_cast<uint8_t*>(MM_REALLOC(m_data, static_cast<size_t>(grown)));
        if (!block) return false;
        // A block that already had the room keeps whatever was there before.
        std::memset(block + m_size, 0, static_cast<size_t>(grown - m_size));
    }
    m_data = block;
    // The size now includes the spare room, so after growth the end of the written data is known
    // from the position, not the size.
    m_size = grown;
    return true;
}

int64_t MemoryStream::Write(const void* bytes, int64_t n) {
    if (!bytes || n <= 0) return 0;
    if (!Reserve(n)) return 0;
    // A foreign view with enough room is written in place, which changes the memory it looks at.
    std::memcpy(m_data + m_position, bytes, static_cast<size_t>(n));
    m_position += n;
    return n;
}

// Stores the low byte first on any platform: 0x0102 with width 4 becomes 02 01 00 00. If the room
// cannot be had, nothing is written and the position stays.
void MemoryStream::WriteFixed(uint64_t value, int width) {
    if (!Reserve(width)) return;
    for (int k = 0; k < width; ++k)
        m_data[m_position + k] = static_cast<uint8_t>(value >> (8 * k));
    m_position += width;
}

void MemoryStream::WriteInteger(int32_t value) {
    WriteFixed(static_cast<uint32_t>(value), 4);
}
void MemoryStream::WriteInt64(int64_t value) {
    WriteFixed(static_cast<uint64_t>(value), 8);
}

void MemoryStream::WriteReal(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteFixed(bits, 8);
}

// Stored as a 4-byte length and the characters without a terminator; null is stored like an empty
// text.
void MemoryStream::WriteString(const char* text) {
    const size_t length = text ? std::strlen(text) : 0;
    WriteFixed(static_cast<uint32_t>(length), 4);
    if (length > 0) Write(text, static_cast<int64_t>(length));
}

int64_t MemoryStream::Read(void* destination, int64_t n) {
    if (!destination || n <= 0) return 0;
    // Negative after a seek past the end, which the count test below turns into a read of 0 bytes.
    const int64_t left = m_size - m_position;
    const int64_t count = n < left ? n : left;
    if (count <= 0) return 0;
    std::memcpy(destination, m_data + m_position, static_cast<size_t>(count));
    m_position += count;
    return count;
}

bool MemoryStream::ReadFixed(uint64_t* value, int width) {
    *value = 0;
    // All or nothing: with 3 bytes left, a 4-byte read consumes none. The value is already 0 by
    // then, which is why the callers can ignore the result.
    if (m_size - m_position < width) return false;
    for (int k = 0; k < width; ++k)
        *value |= static_cast<uint64_t>(m_data[m_position + k]) << (8 * k);
    m_position += width;
    return true;
}

int32_t MemoryStream::ReadInteger() {
    uint64_t v;
    ReadFixed(&v, 4);
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

int64_t MemoryStream::ReadInt64() {
    uint64_t v;
    ReadFixed(&v, 8);
    return static_cast<int64_t>(v);
}

double MemoryStream::ReadReal() {
    uint64_t v;
    ReadFixed(&v, 8);
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
}

// Unlike ReadFixed, this uses whatever bytes remain: 05 01 at the very end gives 261, and an
// exhausted stream gives 0.
uint32_t MemoryStream::ReadLengthWord() {
    uint32_t length = 0;
    for (int k = 0; k < 4 && m_position < m_size; ++k)
        length |= static_cast<uint32_t>(m_data[m_position++]) << (8 * k);
    return length;
}

// Converts the bytes before the position, not the whole block. The caller takes over the text and
// must free it; null means no bytes or no memory.
void MemoryStream::ConvertToHex(char** out) const {
    if (!out) return;
    *out = nullptr;
    // A seek past the end leaves bytes before the position that do not exist.
    const int64_t count = m_position < m_size ? m_position : m_size;
    if (count == 0) return;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char* text = static_cast<char*>(MM_ALLOC(static_cast<size_t>(count) * 2 + 1, true));
    if (!text) return;
    for (int64_t k = 0; k < count; ++k) {
        text[2 * k] = kDigits[m_data[k] >> 4];
        text[2 * k + 1] = kDigits[m_data[k] & 15];
    }
    text[2 * count] = '\0';
    *out = text;
}

void MemoryStream::ConvertFromHex(const char* text) {
    if (!text || !*text) return;
    int64_t pairs = 0;
    // Counts leading valid pairs, so "4A6Fx1" yields two bytes and an odd last digit is dropped.
    // Testing for the terminator first keeps the scan inside the text.
    while (text[2 * pairs] && text[2 * pairs + 1] && HexDigitValue(text[2 * pairs]) >= 0 &&
           HexDigitValue(text[2 * pairs + 1]) >= 0)
        ++pairs;

    // Text that does not start with a valid pair empties the stream, whereas null or empty text
    // leaves it as it was.
    if (pairs == 0) {
        ReleaseBlock();
        m_position = 0;
        return;
    }
    uint8_t* block;
    if (m_foreign) {
        block = static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(pairs), true));
    } else {
        block = static_cast<uint8_t*>(MM_REALLOC(m_data, static_cast<size_t>(pairs)));
    }
    if (!block) return; // out of memory: the stream keeps its old contents
    m_foreign = false;
    m_data = block;
    m_size = pairs;
    m_position = 0;
    for (int64_t k = 0; k < pairs; ++k)
        m_data[k] = static_cast<uint8_t>(HexDigitValue(text[2 * k]) << 4 | HexDigitValue(text[2 * k + 1]));
}

// Inflates from the source's position and writes at the destination's. A negative limit means
// none; otherwise it bounds the destination's position, and reaching it counts as success.
int Inflate(MemoryStream* source, MemoryStream* destination, int64_t limit) {
    if (!source || !destination) return Z_STREAM_ERROR;
    z_stream zs{};
    zs.zalloc = ZAlloc;
    zs.zfree = ZFree;
    zs.opaque = Z_NULL;
    int status = inflateInit(&zs);
    if (status != Z_OK) return status;

    uint8_t out[kInflateChunk];
    status = Z_OK;
    while (status != Z_STREAM_END) {
        const int64_t left = source->m_size - source->m_position;
        if (left <= 0) break; // input ended before the compressed data did
        const uInt piece = static_cast<uInt>(left < int64_t(kInflateChunk) ? left : int64_t(kInflateChunk));
        zs.next_in = source->m_data + source->m_position;
        zs.avail_in = piece;
        // A full output buffer may mean more output is pending, so it is drained before new input
        // is supplied.
        do {
            zs.next_out = out;
            zs.avail_out = kInflateChunk;
            status = inflate(&zs, Z_NO_FLUSH);
            if (status == Z_NEED_DICT) status = Z_DATA_ERROR;
            // Z_BUF_ERROR is not fatal here: it comes when the previous call filled the output
            // exactly and nothing was left to give, and the next piece of input resolves it.
            if (status == Z_DATA_ERROR || status == Z_MEM_ERROR || status == Z_STREAM_ERROR) {
                inflateEnd(&zs);
                return status;
            }
            int64_t produced = static_cast<int64_t>(kInflateChunk - zs.avail_out);
            // With limit 100, position 90 and 30 bytes produced, only 10 are written and the call
            // ends with Z_OK.
            const int64_t room = limit >= 0 ? limit - destination->Position() : produced;
            if (produced > room) produced = room;
            if (produced > 0 && destination->Write(out, produced) != produced) {
                inflateEnd(&zs);
                return -1;
            }
            if (limit >= 0 && destination->Position() >= limit) {
                inflateEnd(&zs);
                return Z_OK;
            }
        } while (zs.avail_out == 0 && status != Z_STREAM_END);
        // Advances by what inflate consumed, so bytes after the end of the compressed data stay
        // unread.
        source->m_position += piece - zs.avail_in;
    }
    inflateEnd(&zs);
    // Input that ran out before the end marker is a data error, even if the last inflate call
    // succeeded.
    return status == Z_STREAM_END ? Z_OK : Z_DATA_ERROR;
}

MemoryStream* ZDecompressStream(MemoryStream* source, int64_t limit) {
    if (!source) return nullptr;
    const uint32_t length = source->ReadLengthWord();

    MemoryStream* compressed;
    if (length != 0) {
        // A length past the end is cut to the bytes there; inflation then fails cleanly.
        const int64_t left = source->m_size - source->m_position;
        const int64_t viewed = static_cast<int64_t>(length) < left ? static_cast<int64_t>(length) : left;
        // The view avoids a copy but borrows the source's block, so the source must not be resized
        // or freed until it is deleted.
        compressed =
            new MemoryStream(MemoryStream::ForeignView{}, source->m_data + source->m_position, viewed);
        source->m_position += viewed;
    } else {
        // No length: the whole stream from its first byte is the compressed data.
        compressed = new MemoryStream(source->m_size);
        if (compressed->m_size > 0)
            std::memcpy(compressed->m_data, source->m_data, static_cast<size_t>(source->m_size));
        source->m_position = source->m_size;
    }

    g_LogConsole->Output("ZDecompressStream %d\n", static_cast<int>(length));
    MemoryStream* inflated = new MemoryStream(0);
    const int status = Inflate(compressed, inflated, limit);
    delete compressed;
    // Partial output is discarded on failure, but output stopped by the limit is returned as a
    // normal result.
    if (status != Z_OK) {
        delete inflated;
        return nullptr;
    }
    g_LogConsole->Output("Done ZDecompressStream\n");
    // The stream holds what was inflated, not the room grown for it.
    inflated->m_size = inflated->m_position;
    // Rewinding has to follow the trim, which takes the size from the position; the other order
    // would leave an empty stream.
    inflated->Seek(0, 0);
    return inflated;
}
