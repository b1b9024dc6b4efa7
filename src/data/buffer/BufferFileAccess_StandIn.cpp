// Stand-in until the sandboxed file layer exists: the name is used as a plain
// path. The file layer replaces both functions with reads that try the save
// area and then the bundle, and writes into the save area.
#include "data/buffer/BufferFileAccess.h"

#include "core/memory/MemoryManager.h"
#include "data/buffer/Buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool WriteAll(int fd, const uint8_t* bytes, int64_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, static_cast<size_t>(count));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        count -= n;
    }
    return true;
}

} // namespace

uint8_t* BufferFile_ReadWhole(const char* fileName, int64_t* size) {
    *size = 0;
    if (!fileName || !*fileName) return nullptr;
    const int fd = ::open(fileName, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kBufferMaxSize) {
        ::close(fd);
        return nullptr;
    }
    const int64_t length = info.st_size;
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<size_t>(length) + 1, __FILE__, __LINE__, false));
    if (!block) {
        ::close(fd);
        return nullptr;
    }
    int64_t done = 0;
    while (done < length) {
        const ssize_t n = ::read(fd, block + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // the file shrank: keep what was there
        done += n;
    }
    ::close(fd);
    block[done] = 0;
    *size = done;
    return block;
}

bool BufferFile_WriteWhole(const char* fileName, const void* bytes, int64_t count) {
    if (!fileName || !*fileName || count < 0 || (count > 0 && !bytes)) return false;
    const std::string target = fileName;
    // Unique per save, so two saves of one file never share a temporary.
    static std::atomic<unsigned> s_saves{0};
    const std::string temporary =
        target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(s_saves.fetch_add(1));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, static_cast<const uint8_t*>(bytes), count) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}
