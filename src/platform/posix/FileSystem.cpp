#include "platform/FileSystem.h"

#include "platform/Environment.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool IsRegularFile(const std::string& path) {
    return RegularFileLength(path) >= 0;
}

int64_t RegularFileLength(const std::string& path) {
    struct stat info;
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<int64_t>(info.st_size);
}

bool ReadFileInto(const std::string& path, void* buffer, uint64_t length) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    auto* out = static_cast<unsigned char*>(buffer);
    uint64_t done = 0;
    bool ok = true;
    while (done < length) {
        // read() moves at most about 2 GiB per call.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(length - done, 1u << 30));
        const ssize_t got = ::read(fd, out + done, want);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = false;
            break;
        }
        done += static_cast<uint64_t>(got);
    }
    if (ok) {
        // A file that grew since it was measured is refused, not cut.
        unsigned char extra;
        ssize_t got;
        do
            got = ::read(fd, &extra, 1);
        while (got < 0 && errno == EINTR);
        ok = got == 0;
    }
    ::close(fd);
    return ok;
}

std::string ExecutablePath() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return std::string();
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(static_cast<size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string SaveAreaDirectory(const std::string& gameName) {
    std::string root;
    const char* xdg = ReadEnvironmentVariable("XDG_DATA_HOME");
    if (xdg && *xdg) {
        root = xdg;
    } else {
        const char* home = ReadEnvironmentVariable("HOME");
        root = std::string(home ? home : "") + "/.local/share";
    }
    if (root.empty() || root.back() != '/') root += '/';
    return root + gameName + '/';
}

} // namespace platform
