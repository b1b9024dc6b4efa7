#include "world/builtins/Unzip.h"

#include "core/base/Console.h"
#include "core/memory/MemoryManager.h"
#include "data/file/FileSystemBuiltins.h"
#include "data/file/LoadSave.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr size_t kUnzipPathMax = 1023;

// A name that would land outside the destination: absolute (also with a
// drive letter), or with a ".." part; '\' counts as a separator.
bool NameEscapes(const char* name) {
    if (!name || !*name) return true;
    if (name[0] == '/' || name[0] == '\\') return true;
    if (std::strchr(name, ':')) return true;
    const char* part = name;
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return true;
            if (*p == '\0') return false;
            part = p + 1;
        }
    }
}

bool IsSymbolicLink(zip_t* zip, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0) return false;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

void ExtractEntry(zip_t* zip, zip_uint64_t index, const std::string& target) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size == 0) return;
    if (st.size > kUnzipMaxEntrySize) {
        g_LogConsole->Output("UNZIP: entry too large, skipped: %s\n", target.c_str());
        return;
    }
    zip_file_t* file = zip_fopen_index(zip, index, 0);
    if (!file) return;
    const size_t size = size_t(st.size);
    auto* bytes = static_cast<uint8_t*>(MM_ALLOC(size, false));
    if (!bytes) {
        zip_fclose(file);
        return;
    }
    size_t got = 0;
    while (got < size) {
        const zip_int64_t n = zip_fread(file, bytes + got, size - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    if (got < size) g_LogConsole->Output("read underflow detected");
    zip_fclose(file);
    // Only what was read is written: the rest of the block was never filled.
    if (!LoadSave_WriteSaveFile(target.c_str(), bytes, got))
        g_LogConsole->Output("UNZIP: Failed to write compressed file entry :o");
    MemoryManager::Free(bytes);
}

int ExtractForBuiltin(const char* archive, const char* target) {
    return Command_Unzip(archive, target, 0, nullptr, 0);
}

} // namespace

int Command_Unzip(const char* archive, const char* destination, int nameCapacity, char* names,
                  size_t stride) {
    int error = 0;
    zip_t* zip = archive ? zip_open(archive, 0, &error) : nullptr;
    if (!zip) {
        g_LogConsole->Output("Unable to open %s for decompression\n", archive ? archive : "");
        return 0;
    }
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    const char* folder = destination ? destination : "";
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(zip, zip_uint64_t(i), ZIP_FL_UNCHANGED);
        if (!name) continue;
        const std::string target = std::string(folder) + "/" + name;
        if (i < nameCapacity && names && stride > 0)
            std::snprintf(names + size_t(i) * stride, stride, "%s", target.c_str());
        if (NameEscapes(name) || IsSymbolicLink(zip, zip_uint64_t(i))) continue;
        if (target.size() > kUnzipPathMax) continue; // never a cut path that names another file
        ExtractEntry(zip, zip_uint64_t(i), target);
    }
    zip_discard(zip);
    return count > INT32_MAX ? INT32_MAX : int(count);
}

void Unzip_Install() {
    File_SetUnzipHook(ExtractForBuiltin);
}
