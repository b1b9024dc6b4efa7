#pragma once
// Refusal of a corrupt data file. Readers that find bytes outside the format
// (a chunk past the end, an offset outside the file, a count larger than its
// chunk, a chain leaving its chunk) throw DataFileError through
// DataFile_Refuse; the loader's passes catch it, keep the message and fail.
// It lives in the core so that the core's own chunk readers (scripts, local
// names) refuse in the same words as the loader.

#include <cstdint>
#include <stdexcept>
#include <string>

class DataFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A chunk id is its four letters as stored bytes, read as one little-endian word.
constexpr uint32_t ChunkId(const char (&letters)[5]) {
    return uint32_t(uint8_t(letters[0])) | uint32_t(uint8_t(letters[1])) << 8 |
           uint32_t(uint8_t(letters[2])) << 16 | uint32_t(uint8_t(letters[3])) << 24;
}
// The four letters, with bytes outside printable ASCII as '?'.
std::string ChunkName(uint32_t id);

// Throws DataFileError with "corrupt data file: <what> (chunk <id>, offset
// <offset>)"; chunkId 0 leaves the chunk out.
[[noreturn]] void DataFile_Refuse(uint32_t chunkId, uint64_t offset, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The file offset of byte at of a body lying inside the image [base, base +
// baseSize); the offset inside the body when it lies elsewhere.
uint64_t DataFile_OffsetOf(const uint8_t* body, uint64_t at, const uint8_t* base, uint64_t baseSize);
