// Until the file layer's save area exists, a name is its own save path
// (relative names stay relative to the working folder).
#include "assets/services/SaveFiles.h"

#include <cstring>
#include <filesystem>
#include <system_error>

bool LoadSave_GetSavePath(const char* name, char* out, size_t size) {
    if (!name || !out || size == 0) return false;
    const size_t length = std::strlen(name);
    if (length >= size) return false;
    std::memcpy(out, name, length + 1);
    return true;
}

bool File_CreateDirectoryOf(const char* path) {
    if (!path) return false;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (parent.empty()) return true;
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    return !error;
}
