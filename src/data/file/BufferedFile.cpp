/*
 * Gives stdio-like calls over a file held whole in memory. An open loads or creates a content
 * buffer and notes whether it goes back to disk; reads, writes and seeks then move that buffer's
 * single position, and nothing is written out before the close. Apart from the open, close, block
 * and text-write calls, the functions need a non-null file.
 */
#include "data/file/BufferedFile.h"

#include "core/memory/MemoryManager.h"
#include "core/value/NumberConversion.h"
#include "data/file/LoadSave.h"

#include <cstring>
#include <string>

namespace {

// Signs, digits, points, exponent and hexadecimal letters, "inf", "nan" and
// "nan(...)": every byte strtod may take after the white space.
bool IsNumberByte(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '+' || c == '-' || c == '(' || c == ')' || c == '_';
}

} // namespace

LoadSaveFile* LoadSaveFOpen_Open(const char* path, const char* mode) {
    if (!path || !*path || !mode) return nullptr;
    bool text = false, read = false, write = false, append = false;
    for (const char* m = mode; *m; ++m) {
        switch (*m) {
        case 't':
            text = true;
            break;
        case 'r':
            read = true;
            break;
        case 'w':
            write = true;
            break;
        // Includes reading, so the old content is loaded and kept, and writes start after it.
        case 'a':
            read = write = append = true;
            break;
        // Adds writing only: "r+" loads the content, while "wb+" starts empty.
        case '+':
            write = true;
            break;
        default:
            break;
        }
    }
    ContentBuffer* buffer = nullptr;
    if (read) {
        size_t size = 0;
        char* content = LoadSave_ReadBundleFile(path, &size);
        if (!content) content = LoadSave_ReadSaveFile(path, &size);
        if (content) {
            buffer = ContentBuffer::Create(content, size);
            MemoryManager::Free(content);
            // The mark is stepped over, not removed, so it still counts in the size and is saved
            // again on a write-back. The size test keeps the comparison within a short file.
            if (buffer && text && size > 2 && std::memcmp(buffer->Data(), "\xEF\xBB\xBF", 3) == 0)
                buffer->SetPosition(3);
        }
    }
    if (write) {
        if (!buffer) buffer = ContentBuffer::Create(nullptr, 0);
        if (buffer && append) buffer->SetPosition(buffer->UsedSize());
    }
    if (!buffer) return nullptr;
    auto* file = new LoadSaveFile;
    file->buffer = buffer;
    file->text = text;
    if (write) {
        file->writeBackName = path;
        file->writeBack = true;
    }
    return file;
}

bool LoadSaveFOpen_Close(LoadSaveFile* file) {
    if (!file) return true;
    bool ok = true;
    if (file->writeBack && !file->writeBackName.empty()) ok = file->buffer->Save(file->writeBackName.c_str());
    delete file->buffer;
    delete file;
    return ok;
}

// A stored byte 255 gives the same result as the end, so a caller has to ask for the end of file
// before reading.
int LoadSaveFOpen_ReadChar(LoadSaveFile* file) {
    ContentBuffer* b = file->buffer;
    const size_t position = b->Position();
    b->SetPosition(position + 1);
    return position < b->UsedSize() ? b->Data()[position] : 255;
}

size_t LoadSaveFOpen_Read(void* destination, size_t size, size_t count, LoadSaveFile* file) {
    // Rejects a product that would wrap. The result counts bytes, not items: asking for 2 items of
    // 4 bytes with 5 bytes left gives 5.
    if (!file || size == 0 || count > SIZE_MAX / size) return 0;
    return file->buffer->ReadData(destination, size * count);
}

size_t LoadSaveFOpen_Write(const void* source, size_t size, size_t count, LoadSaveFile* file) {
    if (!file || size == 0 || count > SIZE_MAX / size) return 0;
    return file->buffer->WriteData(source, size * count);
}

size_t LoadSaveFOpen_WriteText(LoadSaveFile* file, const char* text) {
    if (!file || !text || !*text) return 0;
    std::string converted;
    for (const char* p = text; *p; ++p) {
        // Turns "a\nb" into four bytes and leaves "\r\n" alone; the start test avoids looking
        // before the text.
        if (*p == '\n' && (p == text || p[-1] != '\r')) converted += '\r';
        converted += *p;
    }
    return file->buffer->WriteData(converted.data(), converted.size());
}

int LoadSaveFOpen_ReadReal(LoadSaveFile* file, double* value) {
    ContentBuffer* b = file->buffer;
    const size_t used = b->UsedSize();
    size_t position = b->Position();
    auto isSpace = [](uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (position < used && isSpace(b->Data()[position]))
        ++position;
    b->SetPosition(position);
    double result = 0.0;
    size_t consumed = 0;
    if (position < used) {
        // The number is read from a copy of the bytes that can belong to one,
        // so the scan has its own end whatever follows the content.
        const char* start = reinterpret_cast<const char*>(b->Data()) + position;
        size_t length = 0;
        while (position + length < used && IsNumberByte(static_cast<uint8_t>(start[length])))
            ++length;
        const std::string candidate(start, length);
        const char* end = candidate.c_str();
        result = Number_StrToDouble(candidate.c_str(), &end);
        // For "  12.5;x" two spaces are skipped, "12.5" is copied because ";" stops the scan, 4 is
        // returned and the position ends 6 further on. Without a number the white space stays
        // skipped.
        consumed = static_cast<size_t>(end - candidate.c_str());
    }
    if (value) *value = result;
    b->SetPosition(position + consumed);
    return static_cast<int>(consumed);
}

int64_t LoadSaveFOpen_Seek(LoadSaveFile* file, int64_t offset, int whence) {
    ContentBuffer* b = file->buffer;
    int64_t base;
    switch (whence) {
    case 0:
        base = 0;
        break;
    case 1:
        base = static_cast<int64_t>(b->Position());
        break;
    case 2:
        base = static_cast<int64_t>(b->UsedSize());
        break;
    default:
        return static_cast<int64_t>(b->Position());
    }
    int64_t target = 0;
    // An overflowing sum is clamped towards the offset's sign, and a plain negative becomes 0 on
    // the next line. In a 10-byte file, -3 from the end gives 7 and -12 gives 0.
    if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : INT64_MAX;
    b->SetPosition(target < 0 ? 0 : static_cast<size_t>(target));
    return static_cast<int64_t>(b->Position());
}

int64_t LoadSaveFOpen_Tell(LoadSaveFile* file) {
    return static_cast<int64_t>(file->buffer->Position());
}

bool LoadSaveFOpen_IsEOF(LoadSaveFile* file) {
    return file->buffer->Position() >= file->buffer->UsedSize();
}

bool LoadSaveFOpen_IsEOL(LoadSaveFile* file) {
    if (LoadSaveFOpen_IsEOF(file)) return true;
    // The end test above must come first, since the position may lie past the content.
    const uint8_t c = file->buffer->Data()[file->buffer->Position()];
    return c == '\r' || c == '\n';
}
