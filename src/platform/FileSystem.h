#pragma once
// Files, folders and paths of the operating system. Paths are UTF-8 texts
// with '/' separators. Back end: src/platform/posix/FileSystem.cpp.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// The process's current directory without a trailing separator; "" when it
// cannot be read.
std::string CurrentDirectory();

// The per-user data folder: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share; "" when neither is known. No trailing separator.
std::string UserDataDirectory();
// $TMPDIR when it is an absolute path, else "/tmp". No trailing separator.
std::string TemporaryDirectory();

// Existence tests follow symbolic links.
bool IsDirectory(const char* path);
// Exists and is neither a directory nor a device, pipe or socket.
bool IsRegularFile(const char* path);

// One directory level; false when it exists already or cannot be made.
bool CreateDirectory(const char* path);
// One directory level only this user may enter (mode 0700). An existing one
// is taken only when it is a real directory, not a link, owned by this user;
// its group and other permissions are then removed. False otherwise.
bool CreatePrivateDirectory(const char* path);
// The effective user id as decimal text.
std::string UserIdText();
// Removes a file or a symbolic link itself (never what the link names).
bool RemoveFile(const char* path);
// Renames from to to; fails, changing nothing, when to exists already.
bool RenameNoReplace(const char* from, const char* to);

std::FILE* OpenFile(const char* path, const char* mode);

// The length of the regular file at path, or -1 when there is none.
int64_t RegularFileLength(const char* path);
// Reads exactly length bytes of the file at path into buffer with as few
// system calls as the kernel allows. False when the file cannot be opened or
// holds a different number of bytes (it changed since it was measured).
bool ReadFileInto(const char* path, void* buffer, uint64_t length);

// The full path of the running program; empty when the system cannot tell.
std::string ExecutablePath();

// Writes count bytes as the whole file at path: into a new temporary file
// beside it, flushed to the disk, then renamed over path, so a crash leaves
// either the old file or the new one whole. False (path unchanged, the
// temporary file removed) on any failure. Temporary files that earlier
// writes of path left behind (their writer killed before the rename) are
// removed first; those of a writer still running are left alone.
bool WriteFileReplacing(const char* path, const void* bytes, size_t count);
// What a write of many files in one go (an archive's entries) may leave out
// per file: the flush to the disk, and the sweep of earlier temporary files,
// which lists the whole folder each time.
struct ReplaceOptions {
    bool flush = true;
    bool sweep = true;
    // A folder path lies in (absolute, normalised): the folders below it are
    // then opened one from the other, never through a link that leads out
    // of it, and the file is made and renamed within the folder opened, so
    // a folder swapped for a link after the path was checked cannot send the
    // write elsewhere. Missing folders below it are made.
    const char* beneath = nullptr;
};
bool WriteFileReplacing(const char* path, const void* bytes, size_t count, ReplaceOptions options);
// While one is on this thread's stack, the sweep lists each folder once,
// at the first write there, for every write the batch makes: a run of many
// files saved into one folder reads it once, not once a file. A temporary
// file left after that listing is swept by a write after the batch.
class ReplaceSweepBatch {
public:
    ReplaceSweepBatch();
    ~ReplaceSweepBatch();
    ReplaceSweepBatch(const ReplaceSweepBatch&) = delete;
    ReplaceSweepBatch& operator=(const ReplaceSweepBatch&) = delete;
};
// Folders the sweeps have listed since start-up.
uint64_t ReplaceSweepListings();
// A file written piece by piece that replaces path as WriteFileReplacing
// does, once complete: Open, Write as often as needed, then Commit. Until
// Commit succeeds path is unchanged; Abandon (or the destructor) removes the
// temporary file. One thread uses an object at a time.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile() { Abandon(); }
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool Open(const char* path, ReplaceOptions options = {});
    bool IsOpen() const { return m_fd >= 0; }
    bool Write(const void* bytes, size_t count);
    // Flushes to the disk and renames over path; false leaves path as it was.
    bool Commit();
    void Abandon();

private:
    std::string TemporaryName() const;
    int m_fd = -1;
    // The folder the file is written in when confined, else -1.
    int m_folder = -1;
    bool m_flush = true;
    std::string m_path;
    std::string m_temporary;
};
// Makes the folders of relative (a normalised path below root, '/'
// separators) that are missing, each within the one above it, never through
// a link that leads out of root; root itself must exist. False when one
// cannot be made or a link leads out.
bool MakeFoldersBeneath(const char* root, const char* relative);
// Acting on a path below a root folder (absolute, normalised) where another
// process may swap a folder for a link between the game's check and the act:
// the folders below root are opened one within the other and the act is made
// within the folder opened. A link on the way is followed only while it
// stays in root (a relative target, or an absolute one naming root or a
// folder in it); the last component of a removal or rename is the entry
// itself, never what a link there names. With root none, path is a full path
// and only the entry is acted on within its folder.
//
// The regular file at relative below root opened for binary reading; none
// when it cannot be, is no regular file (a folder, a pipe), or a link leads
// out of root.
std::FILE* OpenFileBeneath(const char* root, const char* relative);
// Removes the file or link at path (not a folder).
bool RemoveFileBeneath(const char* root, const char* path);
// Renames from to to, each below its own root; fails, changing nothing,
// when to exists already. Missing folders are not made.
bool RenameBeneath(const char* fromRoot, const char* from, const char* toRoot, const char* to);
// Removes the folder at path and everything in it, walking by descriptor
// and following no link; any depth. False when something stays.
bool RemoveTreeBeneath(const char* root, const char* path);
// Tests: walks the folders below a root one component at a time, as on a
// kernel without openat2, when set.
void SetComponentWalkForTests(bool on);
// Test hook, run after the temporary file is complete and before the rename;
// returning false stops there as a crash would (the temporary file stays).
using ReplaceInterruptHook = bool (*)(const char* temporaryPath);
void SetReplaceInterruptHook(ReplaceInterruptHook hook);

struct DirectoryEntry {
    std::string name;
    bool isDirectory = false; // a real directory, never a link to one
    bool isLink = false;
    bool readOnly = false;
};
// The entries of a directory without "." and "..", links not followed.
// False when the directory cannot be listed.
bool ListDirectory(const char* path, std::vector<DirectoryEntry>& entries);

// Attribute bits of a path in the script constants' values: 1 read-only,
// 2 hidden (name starting with "."), 16 directory, 32 archive (a regular
// file). False when the path does not exist.
bool FileAttributes(const char* path, uint32_t* attributes);

// Whether a file-search mask ('*' any run, '?' one character) matches name.
// "*.*" matches every name, with or without a dot.
bool MaskMatches(const char* mask, const char* name);

// The path with every symbolic link of its existing part resolved; the part
// that does not exist yet is appended as written. "" when a component of the
// missing part exists as a dangling link (writing there would follow it) or
// the path cannot be resolved. The path must be absolute and normalised.
std::string ResolveLinks(const char* path);

} // namespace platform
