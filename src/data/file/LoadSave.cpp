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
    g_LogConsole->Output("Error! not allowing file operation with filename '%s'.\n", full.c_str());
    return {};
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
        if (allowed) g_LogConsole->Output("Warning! Save location - redirected to: '%s'\n", result.c_str());
        if (!SandboxOff() && !LoadSave_StaysInside(result, save)) return Refuse(full);
        return result;
    }
    if (!parent.empty() && Path_IsInside(full, parent)) {
        if (allowed)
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
    std::FILE* file = LoadSave_fopen(path, "rb");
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

char* LoadSave_ReadBundleFile(const char* path, size_t* size) {
    if (size) *size = 0;
    return LoadSave_ReadWholeFile(LoadSave_BundlePath(path).c_str(), size);
}

char* LoadSave_ReadSaveFile(const char* path, size_t* size) {
    if (size) *size = 0;
    return LoadSave_ReadWholeFile(LoadSave_SavePath(path).c_str(), size);
}

char* LoadSave_ReadExistingFile(const char* path, size_t* size) {
    if (LoadSave_SaveFileExists(path)) return LoadSave_ReadSaveFile(path, size);
    return LoadSave_ReadBundleFile(path, size);
}

bool LoadSave_FileOpenable(const char* path) {
    // A folder opens for reading here, unlike on the system the games were
    // written for; it is no file.
    if (!path || !platform::IsRegularFile(path)) return false;
    std::FILE* file = LoadSave_fopen(path, "rb");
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

void LoadSave_CreateFolderOf(const std::string& resolved) {
    const size_t slash = resolved.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return;
    LoadSave_CreateFolder(resolved.substr(0, slash));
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
    LoadSave_ReportFailedWrite(builtin, "file", LoadSave_SavePath(path));
}

bool LoadSave_DeleteSaveFile(const char* path) {
    const std::string resolved = LoadSave_SavePath(path);
    return !resolved.empty() && platform::IsRegularFile(resolved.c_str()) &&
           platform::RemoveFile(resolved.c_str());
}

std::FILE* LoadSave_fopen(const char* path, const char* mode) {
    return platform::OpenFile(path, mode);
}
