#include "platform/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <mutex>
#include <optional>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

ReplaceInterruptHook g_replaceInterrupt = nullptr;

// The temporary files this process is writing right now; any other one of
// ours beside a save was left by an interrupted write.
std::mutex g_writingLock;
std::set<std::string> g_writing;

// The writer's process id in name when name is "<base>.tmp-<pid>-<n>", else 0.
long TemporaryOwner(const char* name, const std::string& base) {
    const std::string prefix = base + ".tmp-";
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return 0;
    const char* p = name + prefix.size();
    long pid = 0;
    const char* start = p;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (pid > 100000000) return 0;
        pid = pid * 10 + (*p - '0');
    }
    if (p == start || *p != '-' || !p[1]) return 0;
    for (++p; *p; ++p)
        if (*p < '0' || *p > '9') return 0;
    return pid;
}

// Removes the temporary files of earlier writes of path whose writer is gone
// (killed before its rename): our own that are not being written, and those
// of processes that no longer exist. A live writer's file is left alone.
// folderFd, when not -1, is the folder opened: listed and swept through it.
void RemoveStaleTemporaries(const char* path, int folderFd) {
    const char* slash = std::strrchr(path, '/');
    // Spelled as the writer spells its temporary path, so the two compare.
    const std::string folder = slash ? std::string(path, size_t(slash - path) + 1) : std::string();
    const std::string base = slash ? slash + 1 : path;
    if (base.empty()) return;
    const int at = folderFd >= 0 ? folderFd : AT_FDCWD;
    const int listed = openat(at, folderFd >= 0 ? "." : (folder.empty() ? "." : folder.c_str()),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!listing) {
        if (listed >= 0) close(listed);
        return;
    }
    const long self = long(getpid());
    while (dirent* d = readdir(listing)) {
        const long owner = TemporaryOwner(d->d_name, base);
        if (owner <= 0) continue;
        const std::string full = folder + d->d_name;
        bool stale;
        if (owner == self) {
            std::lock_guard<std::mutex> lock(g_writingLock);
            stale = g_writing.count(full) == 0;
        } else {
            stale = kill(pid_t(owner), 0) != 0 && errno == ESRCH;
        }
        const char* name = folderFd >= 0 ? d->d_name : full.c_str();
        struct stat st {};
        if (stale && fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            unlinkat(at, name, 0);
    }
    closedir(listing);
}

// Whether openat2 is known to be missing (an old kernel, or a sandbox that
// filters it): folders are then opened one component at a time without
// following any link.
std::atomic<bool> g_noOpenat2{false};

// The folder at relative below rootFd, never through a link leading out of
// it; -1 with errno set.
int OpenFolderBelow(int rootFd, const std::string& relative, int parentFd, const std::string& component) {
    if (!g_noOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const long fd = syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return int(fd);
        g_noOpenat2.store(true, std::memory_order_relaxed);
    }
    // Without it no link is taken, not even one that stays inside.
    return openat(parentFd, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The folder at relative below root, opened as MakeFoldersBeneath says (the
// missing ones made when make is set); -1 when it cannot be.
int OpenFolderBeneath(const char* root, const char* relative, bool make) {
    if (!root || !relative) return -1;
    const int rootFd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return -1;
    int fd = dup(rootFd);
    std::string prefix;
    for (const char* p = relative; fd >= 0 && *p;) {
        const char* end = std::strchr(p, '/');
        const std::string component(p, end ? size_t(end - p) : std::strlen(p));
        p = end ? end + 1 : p + component.size();
        if (component.empty() || component == ".") continue;
        int next = -1;
        if (component != "..") {
            prefix += prefix.empty() ? component : "/" + component;
            next = OpenFolderBelow(rootFd, prefix, fd, component);
            if (next < 0 && errno == ENOENT && make &&
                (mkdirat(fd, component.c_str(), 0777) == 0 || errno == EEXIST))
                next = OpenFolderBelow(rootFd, prefix, fd, component);
        }
        close(fd);
        fd = next;
    }
    close(rootFd);
    return fd;
}

std::string AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return {};
    std::string text(value);
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

std::string CurrentDirectory() {
    std::vector<char> buffer(PATH_MAX);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

std::string UserDataDirectory() {
    std::string xdg = AbsoluteEnv("XDG_DATA_HOME");
    if (!xdg.empty()) return xdg;
    std::string home = AbsoluteEnv("HOME");
    if (home.empty()) return {};
    if (home == "/") home.clear();
    return home + "/.local/share";
}

std::string TemporaryDirectory() {
    std::string tmp = AbsoluteEnv("TMPDIR");
    return tmp.empty() ? std::string("/tmp") : tmp;
}

bool IsDirectory(const char* path) {
    struct stat st {};
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const char* path) {
    struct stat st {};
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool CreateDirectory(const char* path) {
    return path && mkdir(path, 0777) == 0;
}

bool CreatePrivateDirectory(const char* path) {
    if (!path || !*path) return false;
    if (mkdir(path, 0700) == 0) return true;
    if (errno != EEXIST) return false;
    // Someone else's folder, or a link planted under the shared temporary
    // folder, must not become ours.
    struct stat st {};
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    return (st.st_mode & 077) == 0 || chmod(path, 0700) == 0;
}

std::string UserIdText() {
    return std::to_string(static_cast<unsigned long>(geteuid()));
}

bool RemoveDirectory(const char* path) {
    return path && rmdir(path) == 0;
}

bool RemoveFile(const char* path) {
    return path && unlink(path) == 0;
}

bool MakeWritable(const char* path) {
    struct stat st {};
    if (!path || lstat(path, &st) != 0 || S_ISLNK(st.st_mode)) return false;
    return chmod(path, (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool RenameNoReplace(const char* from, const char* to) {
    if (!from || !to) return false;
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // A file system without the atomic form: a hard link fails when the
    // target exists, and dropping the old name completes the rename.
    struct stat st {};
    if (lstat(from, &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        if (link(from, to) != 0) return false;
        return unlink(from) == 0;
    }
    if (lstat(to, &st) == 0) return false;
    return rename(from, to) == 0;
}

std::FILE* OpenFile(const char* path, const char* mode) {
    if (!path || !mode || !*path) return nullptr;
    return std::fopen(path, mode);
}

void SetComponentWalkForTests(bool on) {
    g_noOpenat2.store(on, std::memory_order_relaxed);
}

bool MakeFoldersBeneath(const char* root, const char* relative) {
    const int fd = OpenFolderBeneath(root, relative, true);
    if (fd < 0) return false;
    close(fd);
    return true;
}

void SetReplaceInterruptHook(ReplaceInterruptHook hook) {
    g_replaceInterrupt = hook;
}

bool ReplacingFile::Open(const char* path, ReplaceOptions options) {
    Abandon();
    if (!path || !*path) return false;
    const char* slash = std::strrchr(path, '/');
    if (options.beneath) {
        // The path must lie below the folder named: only the part below it
        // is opened, component by component.
        const size_t rootLength = std::strlen(options.beneath);
        if (!slash || std::strncmp(path, options.beneath, rootLength) != 0 ||
            (path[rootLength] != '/' && !(rootLength == 1 && options.beneath[0] == '/')))
            return false;
        const char* below = path + rootLength + (path[rootLength] == '/' ? 1 : 0);
        const std::string relative =
            below < slash ? std::string(below, size_t(slash - below)) : std::string();
        m_folder = OpenFolderBeneath(options.beneath, relative.c_str(), true);
        if (m_folder < 0) return false;
    }
    if (options.sweep) RemoveStaleTemporaries(path, m_folder);
    m_flush = options.flush;
    // A name of our own opened exclusively, so the usual permissions (mode
    // 0666 under the umask) apply without touching the process's umask.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_temporary = std::string(path) + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        // Marked before it exists: no sweep takes it.
        {
            std::lock_guard<std::mutex> lock(g_writingLock);
            g_writing.insert(m_temporary);
        }
        m_fd = m_folder >= 0 ? openat(m_folder, TemporaryName().c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)
                             : open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const int error = errno;
        if (m_fd < 0) {
            std::lock_guard<std::mutex> lock(g_writingLock);
            g_writing.erase(m_temporary);
        }
        if (m_fd < 0 && error != EEXIST) break;
    }
    if (m_fd < 0) {
        // The name was never this writer's file: nothing to remove.
        m_temporary.clear();
        Abandon();
        return false;
    }
    m_path = path;
    return true;
}

bool ReplacingFile::Write(const void* bytes, size_t count) {
    if (m_fd < 0 || (count && !bytes)) return false;
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t n = write(m_fd, p, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool ReplacingFile::Commit() {
    if (m_fd < 0) return false;
    bool ok = !m_flush || fsync(m_fd) == 0;
    ok = (close(m_fd) == 0) && ok;
    m_fd = -1;
    if (ok && g_replaceInterrupt && !g_replaceInterrupt(m_temporary.c_str())) {
        // Stopped as a crash would: the temporary file stays.
        std::lock_guard<std::mutex> lock(g_writingLock);
        g_writing.erase(m_temporary);
        m_temporary.clear();
        return false;
    }
    if (ok && m_folder >= 0) {
        // Within the folder opened: the name is replaced, never followed.
        const char* slash = std::strrchr(m_path.c_str(), '/');
        ok = renameat(m_folder, TemporaryName().c_str(), m_folder, slash + 1) == 0;
    } else {
        ok = ok && rename(m_temporary.c_str(), m_path.c_str()) == 0;
    }
    if (ok) {
        std::lock_guard<std::mutex> lock(g_writingLock);
        g_writing.erase(m_temporary);
        m_temporary.clear();
    }
    Abandon();
    return ok;
}

void ReplacingFile::Abandon() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    if (!m_temporary.empty()) {
        if (m_folder >= 0)
            unlinkat(m_folder, TemporaryName().c_str(), 0);
        else
            unlink(m_temporary.c_str());
        std::lock_guard<std::mutex> lock(g_writingLock);
        g_writing.erase(m_temporary);
        m_temporary.clear();
    }
    if (m_folder >= 0) close(m_folder);
    m_folder = -1;
}

std::string ReplacingFile::TemporaryName() const {
    const size_t slash = m_temporary.find_last_of('/');
    return slash == std::string::npos ? m_temporary : m_temporary.substr(slash + 1);
}

bool WriteFileReplacing(const char* path, const void* bytes, size_t count) {
    return WriteFileReplacing(path, bytes, count, ReplaceOptions{});
}

bool WriteFileReplacing(const char* path, const void* bytes, size_t count, ReplaceOptions options) {
    if (!path || !*path || (count && !bytes)) return false;
    ReplacingFile file;
    return file.Open(path, options) && file.Write(bytes, count) && file.Commit();
}

bool ListDirectory(const char* path, std::vector<DirectoryEntry>& entries) {
    if (!path) return false;
    DIR* dir = opendir(path);
    if (!dir) return false;
    const std::string base =
        std::string(path) + (std::strlen(path) && path[std::strlen(path) - 1] == '/' ? "" : "/");
    while (dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        DirectoryEntry entry;
        entry.name = d->d_name;
        struct stat st {};
        const std::string full = base + d->d_name;
        if (lstat(full.c_str(), &st) == 0) {
            entry.isLink = S_ISLNK(st.st_mode);
            entry.isDirectory = S_ISDIR(st.st_mode);
            entry.readOnly = !entry.isLink && (st.st_mode & S_IWUSR) == 0;
        }
        entries.push_back(std::move(entry));
    }
    closedir(dir);
    return true;
}

bool FileAttributes(const char* path, uint32_t* attributes) {
    struct stat st {};
    if (!path || stat(path, &st) != 0) return false;
    uint32_t bits = 0;
    if ((st.st_mode & S_IWUSR) == 0) bits |= 1;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) bits |= 2;
    if (S_ISDIR(st.st_mode)) bits |= 16;
    if (S_ISREG(st.st_mode)) bits |= 32;
    if (attributes) *attributes = bits;
    return true;
}

bool MaskMatches(const char* mask, const char* name) {
    if (!mask || !name) return false;
    if (std::strcmp(mask, "*.*") == 0 || std::strcmp(mask, "*") == 0) return true;
    // Only '*' and '?' are wildcards: brackets and backslashes are plain
    // characters of a name. A '*' retried one character further on each
    // miss keeps the walk linear in the name per star.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*mask == '*') {
            star = mask++;
            resume = name;
        } else if (*mask == '?' || *mask == *name) {
            ++mask;
            ++name;
        } else if (star) {
            mask = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*mask == '*')
        ++mask;
    return *mask == '\0';
}

std::string ResolveLinks(const char* path) {
    if (!path || path[0] != '/') return {};
    std::string existing(path);
    std::string missing;
    for (;;) {
        char resolved[PATH_MAX];
        if (realpath(existing.c_str(), resolved)) {
            std::string result(resolved);
            if (!missing.empty()) {
                if (result != "/") result += '/';
                result += missing;
            }
            return result;
        }
        if (errno != ENOENT && errno != ENOTDIR) return {};
        // The last component does not resolve: it must not exist at all, or
        // it is a dangling link whose target a write would create.
        struct stat st {};
        if (lstat(existing.c_str(), &st) == 0) return {};
        const size_t slash = existing.find_last_of('/');
        if (slash == std::string::npos || existing == "/") return {};
        const std::string component = existing.substr(slash + 1);
        missing = missing.empty() ? component : component + "/" + missing;
        existing.erase(slash == 0 ? 1 : slash);
    }
}

int64_t RegularFileLength(const char* path) {
    struct stat info;
    if (!path || !*path || ::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<int64_t>(info.st_size);
}

bool ReadFileInto(const char* path, void* buffer, uint64_t length) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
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

} // namespace platform
