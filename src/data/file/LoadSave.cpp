#include "data/file/LoadSave.h"

#include "core/base/Console.h"
#include "core/memory/MemoryManager.h"
#include "core/services/GameOptions.h"
#include "core/services/ShellServices.h"
#include "data/file/AllowList.h"
#include "data/file/FileSupport.h"
#include "data/file/PathText.h"
#include "platform/FileSystem.h"

#include <cstring>

namespace {

// Set while a failed save is named: the path was resolved (and any refusal
// or redirection said) when the save was tried.
thread_local bool s_quietResolve = false;

bool SandboxOff() {
    return (GameOptions_Flags & kGameOptionSandboxOff) != 0;
}

std::string Directory(const char* text) {
    return text && *text ? Path_Normalise(text, "/") : std::string();
}

int CopyOut(char* out, size_t size, const std::string& text) {
    if (!out || size == 0) return 0;
    if (text.size() >= size) {
        out[0] = '\0';
        return 0;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 0;
}

std::string Refuse(const std::string& full) {
    if (!s_quietResolve)
        g_LogConsole->Output("Error! not allowing file operation with filename '%s'.\n", full.c_str());
    return {};
}

// What the system takes: a name of at most 255 bytes, a path of at most
// 4095 (so at most 2047 folder levels).
constexpr size_t kLongestName = 255;
constexpr size_t kLongestPath = 4095;

// The path as the game gave it, shortened for a log line.
std::string Shown(const char* path) {
    constexpr size_t kShownBytes = 300;
    const size_t length = std::strlen(path);
    return length <= kShownBytes ? std::string(path) : std::string(path, kShownBytes) + "...";
}

// Whether the resolved path is more than the system takes; said once on the
// log, naming the path as the game gave it.
bool TooLong(const std::string& resolved, const char* given) {
    if (resolved.size() > kLongestPath) {
        if (!s_quietResolve)
            g_LogConsole->Output("Error! the path '%s' is too long: a path holds at most %zu bytes.\n",
                                 Shown(given).c_str(), kLongestPath);
        return true;
    }
    size_t start = 0;
    while (start < resolved.size()) {
        size_t end = resolved.find('/', start);
        if (end == std::string::npos) end = resolved.size();
        if (end - start > kLongestName) {
            if (!s_quietResolve)
                g_LogConsole->Output(
                    "Error! the file name '%s' is too long: a name holds at most %zu bytes.\n",
                    Shown(resolved.substr(start, end - start).c_str()).c_str(), kLongestName);
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The part of full below root (both normalised; full lies in root).
std::string Below(const std::string& full, const std::string& root) {
    std::string_view rest;
    Path_IsInside(full, root, &rest);
    return std::string(rest);
}

// The folder a read of the resolved path is confined to: of the save area,
// the game's temporary folder and the game's own folder, the one that holds
// it most closely; "" for a path in none of them or with the sandbox off
// (read as named). *unavailable is set when the game's temporary folder
// holds it but is missing or not the game's own: nothing is read then.
std::string ReadingRoot(const std::string& resolved, bool* unavailable) {
    *unavailable = false;
    if (SandboxOff() || resolved.empty()) return {};
    std::string best;
    for (const std::string& root : {Directory(Platform_GetSavePrePend()), Directory(Platform_GetDataDirectory())})
        if (root.size() > best.size() && root != "/" && resolved != root && Path_IsInside(resolved, root))
            best = root;
    const std::string temp = Support_GameTempDirectoryName();
    if (temp.size() > best.size() && resolved != temp && Path_IsInside(resolved, temp)) {
        // A read does not make the folder: a game that never wrote there has nothing to read.
        best = platform::IsDirectory(temp.c_str()) ? Support_GameTempDirectory() : std::string();
        *unavailable = best.empty();
    }
    return best;
}

// The whole of an open file as LoadSave_ReadWholeFile gives it; closes it.
char* ReadWholeStream(std::FILE* file, size_t* size) {
    if (!file) return nullptr;
    char* block = nullptr;
    if (fseeko(file, 0, SEEK_END) == 0) {
        const off_t length = ftello(file);
        if (length >= 0 && static_cast<uint64_t>(length) < kLoadSaveMaxFileSize &&
            fseeko(file, 0, SEEK_SET) == 0) {
            const size_t n = static_cast<size_t>(length);
            block = static_cast<char*>(MM_ALLOC(n + 1, false));
            if (block && std::fread(block, 1, n, file) == n) {
                block[n] = '\0';
                if (size) *size = n;
            } else {
                MemoryManager::Free(block);
                block = nullptr;
            }
        }
    }
    std::fclose(file);
    return block;
}

} // namespace

bool LoadSave_StaysInside(const std::string& full, const std::string& root) {
    if (root.empty()) return false;
    const std::string realRoot = platform::ResolveLinks(root.c_str());
    const std::string realFull = platform::ResolveLinks(full.c_str());
    return !realRoot.empty() && !realFull.empty() && Path_IsInside(realFull, realRoot);
}

std::string LoadSave_BundlePath(const char* path) {
    if (!path) return {};
    const std::string current = Directory(platform::CurrentDirectory().c_str());
    const std::string full = Path_Normalise(path, current);
    const std::string data = Directory(Platform_GetDataDirectory());
    const std::string working = Directory(Runner_WorkingDirectory());
    std::string_view rest;
    std::string result;
    if (!current.empty() && Path_IsInside(full, current, &rest)) {
        result = Path_IsInside(full, data) ? full : Path_Join(data, rest);
    } else if (!working.empty() && Path_IsInside(full, working, &rest)) {
        result = Path_Join(data, rest);
    }
    if (SandboxOff() || LoadSave_IsAllowedPath(g_ReadAllowList, full)) return result.empty() ? full : result;
    // A link inside the game's folder must not lead the read elsewhere.
    if (!result.empty() && !LoadSave_StaysInside(result, data)) return {};
    return result;
}

std::string LoadSave_SavePath(const char* path) {
    if (!path || !*path) return {};
    const std::string current = Directory(platform::CurrentDirectory().c_str());
    const std::string full = Path_Normalise(path, current);
    const std::string save = Directory(Platform_GetSavePrePend());
    const std::string working = Directory(Runner_WorkingDirectory());
    const std::string parent = Directory(Runner_ParentWorkingDirectory());
    const bool allowed = LoadSave_IsAllowedPath(g_WriteAllowList, full);
    std::string_view rest;
    // A path already in the save area stays there even when the current or
    // working directory holds the save area (a game started from the home
    // folder); mapping it again would nest the save area inside itself.
    const bool saveBelowStart =
        Path_IsInside(save, current) || (!working.empty() && Path_IsInside(save, working));
    const bool inSave = !save.empty() && saveBelowStart && Path_IsInside(full, save, &rest);
    if (inSave || (!save.empty() && ((!current.empty() && Path_IsInside(full, current, &rest)) ||
                                     (!working.empty() && Path_IsInside(full, working, &rest)) ||
                                     Path_IsInside(full, save, &rest)))) {
        std::string result = Path_Join(save, rest);
        if (allowed && !s_quietResolve)
            g_LogConsole->Output("Warning! Save location - redirected to: '%s'\n", result.c_str());
        if (TooLong(result, path)) return {};
        if (!SandboxOff() && !LoadSave_StaysInside(result, save)) return Refuse(full);
        return result;
    }
    // Said as too long rather than as refused: the system takes no such path.
    if (TooLong(full, path)) return {};
    if (!parent.empty() && Path_IsInside(full, parent)) {
        if (allowed && !s_quietResolve)
            g_LogConsole->Output("Warning! Save location - redirected to  parent app working dir: '%s'\n",
                                 full.c_str());
        return full;
    }
    if (SandboxOff()) return full;
    if (const AllowListEntry* entry = LoadSave_FindAllowed(g_WriteAllowList, full)) {
        // A prefix entry grants its folder only, not where links in it lead,
        // and never more than the save area and the game's temporary folder
        // (its folder may have been swapped for a link since it was granted).
        if (entry->prefix && (!LoadSave_StaysInside(full, entry->path) || !LoadSave_InGrantArea(full)))
            return Refuse(full);
        return full;
    }
    return Refuse(full);
}

int LoadSave_GetBundlePath(char* out, size_t size, const char* path) {
    if (out && size) out[0] = '\0';
    if (!path) return -1;
    return CopyOut(out, size, LoadSave_BundlePath(path));
}

int LoadSave_GetSavePath(char* out, size_t size, const char* path) {
    if (out && size) out[0] = '\0';
    if (!path || !*path) return -1;
    return CopyOut(out, size, LoadSave_SavePath(path));
}

char* LoadSave_ReadWholeFile(const char* path, size_t* size) {
    if (size) *size = 0;
    if (!path || !*path || !platform::IsRegularFile(path)) return nullptr;
    return ReadWholeStream(LoadSave_fopen(path, "rb"), size);
}

std::FILE* LoadSave_OpenResolved(const std::string& resolved) {
    if (resolved.empty()) return nullptr;
    bool unavailable = false;
    const std::string root = ReadingRoot(resolved, &unavailable);
    if (unavailable) return nullptr;
    if (!root.empty()) return platform::OpenFileBeneath(root.c_str(), Below(resolved, root).c_str());
    return platform::IsRegularFile(resolved.c_str()) ? LoadSave_fopen(resolved.c_str(), "rb") : nullptr;
}

char* LoadSave_ReadResolvedFile(const std::string& resolved, size_t* size) {
    if (size) *size = 0;
    return ReadWholeStream(LoadSave_OpenResolved(resolved), size);
}

char* LoadSave_ReadBundleFile(const char* path, size_t* size) {
    if (size) *size = 0;
    return LoadSave_ReadResolvedFile(LoadSave_BundlePath(path), size);
}

char* LoadSave_ReadSaveFile(const char* path, size_t* size) {
    if (size) *size = 0;
    return LoadSave_ReadResolvedFile(LoadSave_SavePath(path), size);
}

char* LoadSave_ReadExistingFile(const char* path, size_t* size) {
    if (LoadSave_SaveFileExists(path)) return LoadSave_ReadSaveFile(path, size);
    return LoadSave_ReadBundleFile(path, size);
}

bool LoadSave_FileOpenable(const char* path) {
    // A folder opens for reading here, unlike on the system the games were
    // written for; it is no file.
    std::FILE* file = path ? LoadSave_OpenResolved(path) : nullptr;
    if (!file) return false;
    std::fclose(file);
    return true;
}

bool LoadSave_SaveFileExists(const char* path) {
    return LoadSave_FileOpenable(LoadSave_SavePath(path).c_str());
}

std::string LoadSave_ExistingPath(const char* path) {
    if (LoadSave_SaveFileExists(path)) return LoadSave_SavePath(path);
    if (LoadSave_BundleFileExists(path)) return LoadSave_BundlePath(path);
    return {};
}

bool LoadSave_BundleFileExists(const char* path) {
    return LoadSave_FileOpenable(LoadSave_BundlePath(path).c_str());
}

std::string LoadSave_ConfiningRoot(const std::string& resolved, bool* unavailable) {
    if (unavailable) *unavailable = false;
    if (SandboxOff() || resolved.empty()) return {};
    // The areas themselves are trusted as named (links above them are the
    // user's own).
    const std::string save = Directory(Platform_GetSavePrePend());
    std::string root;
    if (!save.empty() && save != "/" && resolved != save && Path_IsInside(resolved, save)) {
        root = Support_CreateDirectoryTree(save.c_str()) ? save : std::string();
    } else {
        const std::string temp = Support_GameTempDirectoryName();
        if (resolved == temp || !Path_IsInside(resolved, temp)) return {};
        root = Support_GameTempDirectory();
    }
    if (root.empty() && unavailable) *unavailable = true;
    return root;
}

bool LoadSave_CreateFolder(const std::string& folder) {
    bool unavailable = false;
    const std::string root = LoadSave_ConfiningRoot(folder, &unavailable);
    if (unavailable) return false;
    if (root.empty()) return Support_CreateDirectoryTree(folder.c_str());
    return platform::MakeFoldersBeneath(root.c_str(), folder.c_str() + root.size() + 1);
}

bool LoadSave_CreateFolderOf(const std::string& resolved) {
    const size_t slash = resolved.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return true;
    return LoadSave_CreateFolder(resolved.substr(0, slash));
}

bool LoadSave_WriteSaveFile(const char* path, const void* bytes, size_t count) {
    return LoadSave_WriteResolvedFile(LoadSave_SavePath(path), bytes, count);
}

bool LoadSave_WriteResolvedFile(const std::string& resolved, const void* bytes, size_t count) {
    if (resolved.empty()) return false;
    bool unavailable = false;
    const std::string root = LoadSave_ConfiningRoot(resolved, &unavailable);
    if (unavailable) return false;
    if (root.empty()) {
        File_CreateDirectoryOf(resolved.c_str());
        return platform::WriteFileReplacing(resolved.c_str(), bytes, count);
    }
    platform::ReplaceOptions options;
    options.beneath = root.c_str();
    return platform::WriteFileReplacing(resolved.c_str(), bytes, count, options);
}

void LoadSave_ReportFailedWrite(const char* builtin, const char* what, const std::string& name) {
    if (!name.empty()) g_DebugConsole->Output("%s: unable to write %s %s\n", builtin, what, name.c_str());
}

void LoadSave_ReportFailedSave(const char* builtin, const char* path) {
    // Resolved again only to name the file: what the resolution says was
    // said by the save itself. A path it refused is named as given.
    s_quietResolve = true;
    const std::string resolved = LoadSave_SavePath(path);
    s_quietResolve = false;
    LoadSave_ReportFailedWrite(builtin, "file", resolved.empty() && path ? Shown(path) : resolved);
}

bool LoadSave_DeleteSaveFile(const char* path) {
    const std::string resolved = LoadSave_SavePath(path);
    if (resolved.empty()) return false;
    bool unavailable = false;
    const std::string root = LoadSave_ConfiningRoot(resolved, &unavailable);
    if (unavailable) return false;
    if (root.empty())
        return platform::IsRegularFile(resolved.c_str()) && platform::RemoveFile(resolved.c_str());
    return platform::RemoveFileBeneath(root.c_str(), Below(resolved, root).c_str());
}

bool LoadSave_RenameResolved(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return false;
    bool fromUnavailable = false, toUnavailable = false;
    const std::string fromRoot = LoadSave_ConfiningRoot(from, &fromUnavailable);
    const std::string toRoot = LoadSave_ConfiningRoot(to, &toUnavailable);
    if (fromUnavailable || toUnavailable) return false;
    const std::string fromPath = fromRoot.empty() ? from : Below(from, fromRoot);
    const std::string toPath = toRoot.empty() ? to : Below(to, toRoot);
    return platform::RenameBeneath(fromRoot.empty() ? nullptr : fromRoot.c_str(), fromPath.c_str(),
                                   toRoot.empty() ? nullptr : toRoot.c_str(), toPath.c_str());
}

bool LoadSave_DeleteFolder(const std::string& folder) {
    if (folder.empty()) return false;
    bool unavailable = false;
    const std::string root = LoadSave_ConfiningRoot(folder, &unavailable);
    if (unavailable) return false;
    if (root.empty()) return platform::RemoveTreeBeneath(nullptr, folder.c_str());
    return platform::RemoveTreeBeneath(root.c_str(), Below(folder, root).c_str());
}

std::FILE* LoadSave_fopen(const char* path, const char* mode) {
    return platform::OpenFile(path, mode);
}
