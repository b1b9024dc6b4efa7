#pragma once
// MemoryStream: a growable little-endian byte stream with a read/write
// position. The container text forms write records into one and hex-encode
// it; the loader inflates compressed sprite data from one. Reads and seeks
// never leave the block: the position always lies in [0, size].

#include <cstddef>
#include <cstdint>

class MemoryStream {
public:
    struct ForeignView {};

    // A stream of size bytes, cleared; no block for size 0.
    explicit MemoryStream(int64_t size = 0);
    // A stream over memory it does not own and never frees; the memory must
    // outlive the stream. Growing it first copies the bytes into an owned block.
    MemoryStream(ForeignView, void* data, int64_t size);
    ~MemoryStream();
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    // Stream records come from the memory manager like every runtime structure.
    static void* operator new(size_t size);
    static void operator delete(void* p);

    // Low 32 bits of the position and the size.
    int32_t GetPosition() const { return static_cast<int32_t>(static_cast<uint32_t>(m_position)); }
    int32_t GetSize() const { return static_cast<int32_t>(static_cast<uint32_t>(m_size)); }
    int64_t Position() const { return m_position; }
    int64_t Size() const { return m_size; }
    const uint8_t* Data() const { return m_data; }
    bool IsForeign() const { return m_foreign; }

    // origin 0: offset (as unsigned 32-bit) from the start; 1: from the
    // position; 2: from the end; others: no move. The result is clamped into
    // [0, size]; answers the low 32 bits of the new position.
    int32_t Seek(int32_t offset, int origin);

    // Answers n, or 0 (nothing written) for n <= 0, no bytes or no memory.
    int64_t Write(const void* bytes, int64_t n);
    void WriteInteger(int32_t value);
    void WriteInt64(int64_t value);
    void WriteReal(double value);
    // 4-byte length, then the bytes without terminator; none writes length 0.
    void WriteString(const char* text);

    // Copies up to n bytes from the position; answers the count copied.
    int64_t Read(void* destination, int64_t n);
    // 0 (position unchanged) when too few bytes remain.
    int32_t ReadInteger();
    int64_t ReadInt64();
    double ReadReal();

    // Hex text ("0123456789ABCDEF", high nibble first) of the bytes before the
    // position, as a memory-manager block; none when the position is 0.
    void ConvertToHex(char** out) const;
    // Replaces the contents with the bytes of the leading hex pairs of text;
    // the position becomes 0. Empty text changes nothing.
    void ConvertFromHex(const char* text);

private:
    friend int Inflate(MemoryStream* source, MemoryStream* destination, int64_t limit);
    friend MemoryStream* ZDecompressStream(MemoryStream* source, int64_t limit);

    // Makes room for n bytes at the position: size becomes max(2 * size,
    // position + n), new bytes cleared. False when memory ran out.
    bool Reserve(int64_t n);
    void WriteFixed(uint64_t value, int width);
    bool ReadFixed(uint64_t* value, int width);
    void ReleaseBlock();
    // A 4-byte length word; when fewer bytes remain they are its low bytes.
    uint32_t ReadLengthWord();

    bool m_foreign = false;
    int64_t m_size = 0;
    int64_t m_position = 0;
    uint8_t* m_data = nullptr;
};

// Inflates the zlib data that follows a 4-byte length at the source's position
// (length 0: the whole source from its start) into a new stream at position 0;
// none when the data does not inflate. A limit of 0 or more stops it, as done,
// once that many bytes are out (a reader that needs no more than a block's
// worth is never made to hold what a small input can expand to).
MemoryStream* ZDecompressStream(MemoryStream* source, int64_t limit = -1);

// Inflates from the source's position to the destination. 0 on success;
// otherwise a zlib error code (-3 also for truncated data), -1 when the
// destination cannot grow. With a limit of 0 or more, 0 as soon as the
// destination holds that many bytes.
int Inflate(MemoryStream* source, MemoryStream* destination, int64_t limit = -1);
