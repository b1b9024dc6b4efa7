#pragma once
// Refusal of a corrupt data file. Readers that find bytes outside the format
// (a chunk past the end, an offset outside the file, a count larger than its
// chunk, a chain leaving its chunk) throw DataFileError through
// DataFile_Refuse; the loader's passes catch it, keep the message and fail.

#include <cstdint>
#include <stdexcept>
#include <string>

class DataFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws DataFileError with "corrupt data file: <what> (chunk <id>, offset
// <offset>)"; chunkId 0 leaves the chunk out.
[[noreturn]] void DataFile_Refuse(uint32_t chunkId, uint64_t offset, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
