#pragma once
// The file sandbox. Every path a script names passes one of two resolvers:
// the read side maps it onto the game's own files beside the data file (the
// bundle), the write side into the per-user save area. A path neither can
// map resolves to the empty text (and then fails to open) unless the sandbox
// is off or the path is on an allow list. Paths may use '\' or '/'; they are
// normalised lexically, and a mapped path whose symbolic links lead out of
// its area is refused as well.

#include <cstddef>
#include <cstdio>
#include <string>

// Read-side resolution into out (size bytes); 0, or -1 for a null path. A
// result that does not fit out is refused (empty text).
int LoadSave_GetBundlePath(char* out, size_t size, const char* path);
// Write-side resolution; -1 for a null or empty path.
int LoadSave_GetSavePath(char* out, size_t size, const char* path);
// The same resolutions as texts; "" when refused.
std::string LoadSave_BundlePath(const char* path);
std::string LoadSave_SavePath(const char* path);

// Whether the normalised full path, with its symbolic links resolved, still
// lies in root (resolved the same way).
bool LoadSave_StaysInside(const std::string& full, const std::string& root);

// The whole file as a memory-manager block of size + 1 bytes whose last byte
// is 0 (the caller frees it); null when it cannot be opened or read whole.
char* LoadSave_ReadWholeFile(const char* path, size_t* size);
// The regular file at a resolved path opened for binary reading: within the
// save area, the game's temporary folder or the game's own folder when one
// holds it, so a folder swapped for a link after the path was checked cannot
// lead the read elsewhere (a link that stays inside is followed); null when
// it cannot be opened.
std::FILE* LoadSave_OpenResolved(const std::string& resolved);
// The whole file at a resolved path, opened as LoadSave_OpenResolved opens
// it, as LoadSave_ReadWholeFile gives it.
char* LoadSave_ReadResolvedFile(const std::string& resolved, size_t* size);
char* LoadSave_ReadBundleFile(const char* path, size_t* size);
char* LoadSave_ReadSaveFile(const char* path, size_t* size);
// The whole file from the save area when the game saved it there, else from
// the game's folder (readers' lookup order); null when neither reads.
char* LoadSave_ReadExistingFile(const char* path, size_t* size);
bool LoadSave_SaveFileExists(const char* path);
// Where readers look for a file: its save-area path when the game saved it,
// else its path in the game's folder when it ships there; "" when neither.
std::string LoadSave_ExistingPath(const char* path);
bool LoadSave_BundleFileExists(const char* path);
// A regular file that opens for binary reading (as LoadSave_OpenResolved
// opens it).
bool LoadSave_FileOpenable(const char* path);
// Writes count bytes as the whole file at the write-side path, creating its
// directory; the old file is replaced only once the new one is complete.
bool LoadSave_WriteSaveFile(const char* path, const void* bytes, size_t count);
// The same for a path LoadSave_SavePath already resolved.
bool LoadSave_WriteResolvedFile(const std::string& resolved, const void* bytes, size_t count);
// The area a resolved write-side path lies in, which its writes are confined
// to (the save area or the game's temporary folder; made when missing): its
// folders are opened one within the other and never through a link leading
// out, so a folder swapped for a link after the path check cannot send the
// write outside. "" when the path is in neither or the sandbox is off, and
// when its area cannot be had (*unavailable then set: nothing may be written).
std::string LoadSave_ConfiningRoot(const std::string& resolved, bool* unavailable = nullptr);
// Makes the folders of a resolved write-side file path that are missing,
// within its confining area when it has one; true when its folder is there
// after.
bool LoadSave_CreateFolderOf(const std::string& resolved);
// The same for a resolved folder path; true when it exists after.
bool LoadSave_CreateFolder(const std::string& folder);
bool LoadSave_DeleteSaveFile(const char* path);
// Renames the file at one resolved write-side path to another, never over an
// existing file, each acted on within its confining area when it has one.
bool LoadSave_RenameResolved(const std::string& from, const std::string& to);
// Removes the folder at a resolved write-side path with all it holds, walked
// by descriptor within its confining area, following no link.
bool LoadSave_DeleteFolder(const std::string& folder);
// A write-back that failed (full, read-only or blocked save area) must not
// end the game: "<builtin>: unable to write <what> <name>" goes to the debug
// output, and the file already there stays whole (the write never replaced it).
void LoadSave_ReportFailedWrite(const char* builtin, const char* what, const std::string& name);
// The same for a file the script named by its write-side path: said with the
// path it resolves to (nothing more when refused, which said so already).
void LoadSave_ReportFailedSave(const char* builtin, const char* path);
std::FILE* LoadSave_fopen(const char* path, const char* mode);

// The largest file read whole into memory.
constexpr size_t kLoadSaveMaxFileSize = size_t(1) << 31;
