// buffer_load and buffer_save go through the file sandbox: reads find the
// file in the save area first and then among the game's own files; writes
// land in the save area, through a temporary file renamed into place.
#include "data/buffer/BufferFileAccess.h"

#include "data/buffer/Buffer.h"
#include "data/file/LoadSave.h"
#include "platform/FileSystem.h"

#include "core/memory/MemoryManager.h"

uint8_t* BufferFile_ReadWhole(const char* fileName, int64_t* size) {
    *size = 0;
    if (!fileName || !*fileName) return nullptr;
    size_t length = 0;
    char* block = LoadSave_ReadExistingFile(fileName, &length);
    if (!block) return nullptr;
    if (length > static_cast<size_t>(kBufferMaxSize)) {
        MemoryManager::Free(block);
        return nullptr;
    }
    *size = static_cast<int64_t>(length);
    return reinterpret_cast<uint8_t*>(block);
}

int64_t BufferFile_Length(const char* fileName) {
    if (!fileName || !*fileName) return -1;
    return platform::RegularFileLength(LoadSave_ExistingPath(fileName).c_str());
}

bool BufferFile_WriteWhole(const char* fileName, const void* bytes, int64_t count) {
    if (!fileName || !*fileName || count < 0 || (count > 0 && !bytes)) return false;
    return LoadSave_WriteSaveFile(fileName, bytes, static_cast<size_t>(count));
}
