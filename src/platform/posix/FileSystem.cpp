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
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

ReplaceInterruptHook g_replaceInterrupt = nullptr;

// The temporary files this process is writing right now; any other one of
// ours beside a save was left by an interrupted write.
std::mutex g_writingLock;
std::set<std::string> g_writing;

// The start of the temporary files' names beside a file of this name: the
// name, cut so that a temporary name stays within the 255 bytes a name holds.
std::string TemporaryStem(const std::string& name) {
    constexpr size_t kRoom = 255 - 32; // ".tmp-<pid>-<n>" takes at most 26
    return name.size() > kRoom ? name.substr(0, kRoom) : name;
}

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

// Removes name (a temporary file of ours or another process's, written by
// owner) when its writer is gone: ours when no write is using it, another's
// when that process no longer exists. A live writer's file is left alone.
void RemoveIfStale(int at, const std::string& folder, int folderFd, const char* name, long owner) {
    const std::string full = folder + name;
    bool stale;
    if (owner == long(getpid())) {
        std::lock_guard<std::mutex> lock(g_writingLock);
        stale = g_writing.count(full) == 0;
    } else {
        stale = kill(pid_t(owner), 0) != 0 && errno == ESRCH;
    }
    const char* target = folderFd >= 0 ? name : full.c_str();
    struct stat st {};
    if (stale && fstatat(at, target, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        unlinkat(at, target, 0);
}

// Folders listed for sweeps, for the tests.
std::atomic<uint64_t> g_sweepListings{0};

// The folder's listing, or nullptr when it cannot be read.
DIR* ListFolder(const std::string& folder, int folderFd) {
    const int at = folderFd >= 0 ? folderFd : AT_FDCWD;
    const int listed = openat(at, folderFd >= 0 ? "." : (folder.empty() ? "." : folder.c_str()),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!listing && listed >= 0) close(listed);
    if (listing) g_sweepListings.fetch_add(1, std::memory_order_relaxed);
    return listing;
}

// Within a batch: each folder's temporary files by the name they stand
// for, listed at the batch's first write there, taken by each name's sweep.
struct SweepBatchState {
    int depth = 0;
    std::map<std::string, std::map<std::string, std::vector<std::string>>> folders;
};
thread_local SweepBatchState t_sweepBatch;

// Removes the temporary files of earlier writes of path whose writer is gone
// (killed before its rename). folderFd, when not -1, is the folder opened:
// listed and swept through it. Within a batch the folder is listed once.
void RemoveStaleTemporaries(const char* path, int folderFd) {
    const char* slash = std::strrchr(path, '/');
    // Spelled as the writer spells its temporary path, so the two compare.
    const std::string folder = slash ? std::string(path, size_t(slash - path) + 1) : std::string();
    const std::string base = TemporaryStem(slash ? slash + 1 : path);
    if (base.empty()) return;
    const int at = folderFd >= 0 ? folderFd : AT_FDCWD;
    if (t_sweepBatch.depth > 0) {
        // Listed through the opened folder or by path: two listings.
        const std::string key = folder + (folderFd >= 0 ? '\1' : '\0');
        auto found = t_sweepBatch.folders.find(key);
        if (found == t_sweepBatch.folders.end()) {
            found =
                t_sweepBatch.folders.emplace(key, std::map<std::string, std::vector<std::string>>()).first;
            if (DIR* listing = ListFolder(folder, folderFd)) {
                while (dirent* d = readdir(listing)) {
                    const char* mark = nullptr;
                    for (const char* p = std::strstr(d->d_name, ".tmp-"); p; p = std::strstr(p + 1, ".tmp-"))
                        mark = p;
                    if (!mark) continue;
                    std::string stem(d->d_name, size_t(mark - d->d_name));
                    if (TemporaryOwner(d->d_name, stem) > 0)
                        found->second[std::move(stem)].push_back(d->d_name);
                }
                closedir(listing);
            }
        }
        auto names = found->second.find(base);
        if (names == found->second.end()) return;
        for (const std::string& name : names->second)
            RemoveIfStale(at, folder, folderFd, name.c_str(), TemporaryOwner(name.c_str(), base));
        found->second.erase(names);
        return;
    }
    DIR* listing = ListFolder(folder, folderFd);
    if (!listing) return;
    while (dirent* d = readdir(listing)) {
        const long owner = TemporaryOwner(d->d_name, base);
        if (owner > 0) RemoveIfStale(at, folder, folderFd, d->d_name, owner);
    }
    closedir(listing);
}

// Whether openat2 is known to be missing (an old kernel, or a sandbox that
// filters it): paths below a root are then walked one component at a time.
std::atomic<bool> g_noOpenat2{false};

// Links followed in one walk, as the kernel allows.
constexpr int kMaxLinksFollowed = 40;
// Times a component that changed between two looks at it is looked at again.
constexpr int kMaxRetries = 100;

// The components of a '/'-separated path, in order.
void SplitComponents(const std::string& path, std::vector<std::string>& out) {
    size_t i = 0;
    while (i < path.size()) {
        const size_t slash = path.find('/', i);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > i) out.emplace_back(path, i, end - i);
        i = end + 1;
    }
}

// Whether text is folder or lies below it; rest receives what follows.
bool LiesIn(const std::string& text, const std::string& folder, std::string* rest) {
    if (folder.empty()) return false;
    if (folder == "/") {
        *rest = text.substr(1);
        return text[0] == '/';
    }
    if (text.compare(0, folder.size(), folder) != 0) return false;
    if (text.size() == folder.size()) {
        rest->clear();
        return true;
    }
    if (text[folder.size()] != '/') return false;
    *rest = text.substr(folder.size() + 1);
    return true;
}

// A root folder held open, with the names a link may give it.
struct WalkRoot {
    int fd;
    std::string path; // as named (absolute, normalised)
    std::string real; // links resolved, found when a link first needs it
};

// Opens relative below the root one component at a time from folders held
// open, never through a link without reading it first: a link whose target
// lies in the root (a relative one, or an absolute one naming the root) is
// followed, any other refused with EXDEV. The last component is opened with
// lastFlags (O_NOFOLLOW added: a link there is read and followed the same
// way); with make, missing folders on the way are made, the last too when
// lastFlags asks for a folder. -1 with errno set.
int WalkBeneath(WalkRoot& root, const std::string& relative, int lastFlags, bool make) {
    std::vector<std::string> pending; // reversed: the next component last
    SplitComponents(relative, pending);
    std::reverse(pending.begin(), pending.end());
    std::vector<int> held{dup(root.fd)};
    if (held[0] < 0) return -1;
    // The folders this walk made, each with the folder it was made in: a
    // walk that fails removes them again (those still empty).
    std::vector<std::pair<int, std::string>> made;
    auto closeAll = [&held, &made](bool undo) {
        for (int fd : held)
            close(fd);
        held.clear();
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            if (undo) unlinkat(it->first, it->second.c_str(), AT_REMOVEDIR);
            close(it->first);
        }
        made.clear();
    };
    int links = 0;
    int retries = 0;
    while (!pending.empty()) {
        const std::string component = std::move(pending.back());
        pending.pop_back();
        if (component == ".") continue;
        if (component == "..") {
            if (held.size() == 1) {
                closeAll(true);
                errno = EXDEV;
                return -1;
            }
            close(held.back());
            held.pop_back();
            continue;
        }
        const bool last = pending.empty();
        const int flags = (last ? lastFlags : O_RDONLY | O_DIRECTORY | O_CLOEXEC) | O_NOFOLLOW;
        const int fd = openat(held.back(), component.c_str(), flags, 0666);
        if (fd >= 0) {
            if (last) {
                closeAll(false);
                return fd;
            }
            held.push_back(fd);
            continue;
        }
        int error = errno;
        if (error == ENOENT && make && (flags & O_DIRECTORY) && ++retries <= kMaxRetries) {
            if (mkdirat(held.back(), component.c_str(), 0777) == 0) {
                const int parent = dup(held.back());
                if (parent >= 0) made.emplace_back(parent, component);
            } else if (errno != EEXIST) {
                error = errno;
                closeAll(true);
                errno = error;
                return -1;
            }
            pending.push_back(component);
            continue;
        }
        if (error == ELOOP || error == ENOTDIR) {
            std::string target(PATH_MAX, '\0');
            const ssize_t n = readlinkat(held.back(), component.c_str(), target.data(), target.size());
            if (n < 0 && errno == EINVAL && error == ELOOP && ++retries <= kMaxRetries) {
                // It was a link and is none now: look again.
                pending.push_back(component);
                continue;
            }
            if (n > 0 && size_t(n) < target.size()) {
                target.resize(size_t(n));
                std::string rest;
                if (++links > kMaxLinksFollowed) {
                    error = ELOOP;
                } else if (target[0] != '/') {
                    // Taken from the folder the link lies in.
                    std::vector<std::string> parts;
                    SplitComponents(target, parts);
                    pending.insert(pending.end(), parts.rbegin(), parts.rend());
                    continue;
                } else {
                    if (root.real.empty()) {
                        char resolved[PATH_MAX];
                        if (realpath(root.path.c_str(), resolved)) root.real = resolved;
                    }
                    if (LiesIn(target, root.path, &rest) || LiesIn(target, root.real, &rest)) {
                        // Walked again from the root.
                        for (size_t i = 1; i < held.size(); ++i)
                            close(held[i]);
                        held.resize(1);
                        std::vector<std::string> parts;
                        SplitComponents(rest, parts);
                        pending.insert(pending.end(), parts.rbegin(), parts.rend());
                        if (pending.empty()) pending.push_back(".");
                        continue;
                    }
                    error = EXDEV;
                }
            }
        }
        closeAll(true);
        errno = error;
        return -1;
    }
    // The walk ended on a folder held (the root, or a link naming a folder).
    const int fd = (lastFlags & O_DIRECTORY) ? held.back() : -1;
    held.pop_back();
    closeAll(fd < 0);
    if (fd < 0) errno = EISDIR;
    return fd;
}

// Opens relative below the folder root (absolute, normalised) as
// WalkBeneath says, by openat2 where the kernel has it and by the walk
// where it has not or where openat2 refuses a link the walk may follow (one
// whose target names the root absolutely). -1 with errno set.
int OpenBeneath(const char* root, const std::string& relative, int lastFlags, bool make) {
    if (!root || !*root) {
        errno = ENOENT;
        return -1;
    }
    WalkRoot walkRoot{open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC), root, {}};
    if (walkRoot.fd < 0) return -1;
    if (!g_noOpenat2.load(std::memory_order_relaxed) && !relative.empty()) {
        open_how how{};
        how.flags = uint64_t(lastFlags | O_CLOEXEC);
        how.mode = (lastFlags & O_CREAT) ? 0666 : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const long fd = syscall(SYS_openat2, walkRoot.fd, relative.c_str(), &how, sizeof how);
        const int error = errno;
        if (fd >= 0 || !(error == ENOSYS || error == EPERM || error == EXDEV || error == ELOOP ||
                         (error == ENOENT && make))) {
            close(walkRoot.fd);
            errno = error;
            return int(fd);
        }
        if (error == ENOSYS || error == EPERM) g_noOpenat2.store(true, std::memory_order_relaxed);
    }
    const int fd = WalkBeneath(walkRoot, relative, lastFlags | O_CLOEXEC, make);
    const int error = errno;
    close(walkRoot.fd);
    errno = error;
    return fd;
}

int OpenFolderBeneath(const char* root, const char* relative, bool make) {
    if (!relative) return -1;
    return OpenBeneath(root, relative, O_RDONLY | O_DIRECTORY, make);
}

// The folder an entry named by path lies in, opened, and the entry's name:
// below root as OpenBeneath opens it, or by path when root is none. -1 when
// the folder cannot be opened or the path names no entry.
int OpenParentOf(const char* root, const char* path, std::string* name) {
    if (!path || !*path) return -1;
    const std::string text(path);
    const size_t slash = text.find_last_of('/');
    *name = slash == std::string::npos ? text : text.substr(slash + 1);
    if (name->empty() || *name == "." || *name == "..") {
        errno = EINVAL;
        return -1;
    }
    const std::string folder = slash == std::string::npos ? std::string() : text.substr(0, slash);
    if (root) return OpenBeneath(root, folder, O_RDONLY | O_DIRECTORY, false);
    return open(slash == std::string::npos ? "." : (folder.empty() ? "/" : folder.c_str()),
                O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Folders held open at once while a tree is removed; a folder deeper down is
// moved up to the top of the tree and removed from there.
constexpr int kRemovalOpenLevels = 64;

// The names in the folder, without "." and "..".
bool ListNames(int folderFd, std::vector<std::string>& names) {
    const int listed = dup(folderFd);
    DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!listing) {
        if (listed >= 0) close(listed);
        return false;
    }
    // The copy shares the folder's read position, which an earlier listing
    // left at the end.
    rewinddir(listing);
    while (dirent* d = readdir(listing))
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) names.emplace_back(d->d_name);
    closedir(listing);
    return true;
}

// Removes what the folder holds, by descriptor, following no link (a link
// is removed itself). Folders past kRemovalOpenLevels are moved into top
// instead (*moved set).
bool RemoveContents(int top, int folderFd, int depth, bool* moved) {
    std::vector<std::string> names;
    if (!ListNames(folderFd, names)) return false;
    static std::atomic<unsigned> counter{0};
    for (const std::string& name : names) {
        struct stat st {};
        if (fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (unlinkat(folderFd, name.c_str(), 0) != 0 && errno != ENOENT) return false;
            continue;
        }
        if (depth + 1 >= kRemovalOpenLevels) {
            const std::string up = ".removing-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
            if (renameat(folderFd, name.c_str(), top, up.c_str()) != 0) return false;
            *moved = true;
            continue;
        }
        const int child = openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) return false;
        const bool emptied = RemoveContents(top, child, depth + 1, moved);
        close(child);
        if (!emptied || unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) != 0) return false;
    }
    return true;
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

ReplaceSweepBatch::ReplaceSweepBatch() {
    ++t_sweepBatch.depth;
}

ReplaceSweepBatch::~ReplaceSweepBatch() {
    if (--t_sweepBatch.depth == 0) t_sweepBatch.folders.clear();
}

uint64_t ReplaceSweepListings() {
    return g_sweepListings.load(std::memory_order_relaxed);
}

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

bool RemoveFile(const char* path) {
    return path && unlink(path) == 0;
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

std::FILE* OpenFileBeneath(const char* root, const char* relative) {
    if (!root || !relative || !*relative) return nullptr;
    // Not held up by a pipe with no writer: only a regular file is read.
    const int fd = OpenBeneath(root, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY, false);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (!file) close(fd);
    return file;
}

bool RemoveFileBeneath(const char* root, const char* path) {
    std::string name;
    const int folder = OpenParentOf(root, path, &name);
    if (folder < 0) return false;
    const bool removed = unlinkat(folder, name.c_str(), 0) == 0;
    close(folder);
    return removed;
}

bool RenameBeneath(const char* fromRoot, const char* from, const char* toRoot, const char* to) {
    std::string fromName, toName;
    const int fromFolder = OpenParentOf(fromRoot, from, &fromName);
    if (fromFolder < 0) return false;
    const int toFolder = OpenParentOf(toRoot, to, &toName);
    if (toFolder < 0) {
        close(fromFolder);
        return false;
    }
    bool renamed = renameat2(fromFolder, fromName.c_str(), toFolder, toName.c_str(), RENAME_NOREPLACE) == 0;
    if (!renamed && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the atomic form: a hard link fails when the
        // target exists, and dropping the old name completes the rename.
        struct stat st {};
        if (fstatat(fromFolder, fromName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISDIR(st.st_mode))
                renamed = linkat(fromFolder, fromName.c_str(), toFolder, toName.c_str(), 0) == 0 &&
                          unlinkat(fromFolder, fromName.c_str(), 0) == 0;
            else
                renamed = fstatat(toFolder, toName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
                          renameat(fromFolder, fromName.c_str(), toFolder, toName.c_str()) == 0;
        }
    }
    close(fromFolder);
    close(toFolder);
    return renamed;
}

bool RemoveTreeBeneath(const char* root, const char* path) {
    std::string name;
    const int folder = OpenParentOf(root, path, &name);
    if (folder < 0) return false;
    const int top = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool emptied = top >= 0;
    // Each pass removes kRemovalOpenLevels levels and moves what lies deeper
    // up into the top folder.
    for (bool moved = true; emptied && moved;) {
        moved = false;
        emptied = RemoveContents(top, top, 0, &moved);
    }
    if (top >= 0) close(top);
    const bool removed = emptied && unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0;
    close(folder);
    return removed;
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
        m_temporary = std::string(path, slash ? size_t(slash + 1 - path) : 0) +
                      TemporaryStem(slash ? slash + 1 : path) + ".tmp-" + std::to_string(getpid()) + "-" +
                      std::to_string(counter++);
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
