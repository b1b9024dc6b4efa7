/*
 * Path and folder helpers that the file built-ins build on: creating folder trees, cutting names,
 * extensions and drives out of paths, and finding the temporary folders. Paths are turned to '/'
 * before they reach the platform, while the cutting helpers work on the text as given. The
 * temporary folder is looked up once and kept in a shared string, from which the game's own folder
 * name is derived.
 */
#include "data/file/FileSupport.h"

#include "core/base/CString.h"
#include "core/base/Console.h"
#include "core/services/GameDataInfo.h"
#include "core/services/ShellServices.h"
#include "data/file/PathText.h"
#include "platform/FileSystem.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Empty means not looked up yet; the getters fill it on first use.
std::string g_tempDirectory;

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// The platform takes '/' only.
std::string Native(const char* path) {
    std::string text(path ? path : "");
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

const char* LastSeparator(const char* path) {
    const char* last = nullptr;
    for (const char* p = path; *p; ++p)
        if (IsSeparator(*p)) last = p;
    return last;
}

} // namespace

bool Support_CreateDirectoryTree(const char* path) {
    if (!path || !*path) return false;
    std::string native = Native(path);
    // A trailing separator would make the last level look like an empty name; a lone "/" is kept.
    if (native.size() >= 2 && native.back() == '/') native.pop_back();
    // Walk up to the first level that exists, then create downwards.
    std::vector<std::string> missing;
    std::string level = native;
    // For "/data/a/b" with only "/data" present, this collects "/data/a/b" and then "/data/a". The
    // loop below runs backwards, so the parent is made first.
    while (level.size() > 2 && !platform::IsDirectory(level.c_str())) {
        missing.push_back(level);
        const size_t slash = level.find_last_of('/');
        if (slash == std::string::npos) return false;
        level.erase(slash);
    }
    // A failed creation still counts as success if the folder is there now, for instance because
    // another process made it in between.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (!platform::CreateDirectory(it->c_str()) && !platform::IsDirectory(it->c_str())) return false;
    return true;
}

// A bare file name has no directory part, so nothing is created. The outcome is not passed on; a
// caller notices a failure when it opens the file.
void File_CreateDirectoryOf(const char* path) {
    if (!path) return;
    const char* last = LastSeparator(path);
    if (!last) return;
    const std::string directory(path, static_cast<size_t>(last - path));
    Support_CreateDirectoryTree(directory.c_str());
}

char* Support_FilenameName(const char* path) {
    if (!path) return String_Dup("");
    const char* last = LastSeparator(path);
    return String_Dup(last ? last + 1 : path);
}

char* Support_FilenameExt(const char* path) {
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    return String_Dup(dot ? dot : "");
}

char* Support_FilenameDrive(const char* path) {
    // The letter test comes first, so path[1] is read only when path[0] is not the terminator.
    if (path && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':')
        return String_DupBytes(path, 2);
    return String_Dup("");
}

void Support_InitTempDirectory() {
    g_tempDirectory = platform::TemporaryDirectory();
}

char* Support_GetTempDirectory() {
    if (g_tempDirectory.empty()) Support_InitTempDirectory();
    return String_Dup(g_tempDirectory.c_str());
}

std::string Support_GameTempDirectoryName() {
    if (g_tempDirectory.empty()) Support_InitTempDirectory();
    return Path_Join(Path_Normalise(g_tempDirectory, "/"),
                     "runner-" + platform::UserIdText() + "-" +
                         Platform_SafeFolderName(GameData_Info().gameName.c_str()));
}

std::string Support_GameTempDirectory() {
    // Remembers the last refused folder, so repeated calls log it once while a different folder
    // name is logged anew.
    static std::string s_refused;
    const std::string folder = Support_GameTempDirectoryName();
    if (platform::CreatePrivateDirectory(folder.c_str())) return folder;
    if (s_refused != folder) {
        s_refused = folder;
        g_LogConsole->Output(
            "Error! the game's temporary folder '%s' cannot be made or is not this user's own.\n",
            folder.c_str());
    }
    return {};
}

char* Support_GetGameTempDirectory() {
    const std::string folder = Support_GameTempDirectory();
    return folder.empty() ? Support_GetTempDirectory() : String_Dup(folder.c_str());
}

bool Support_IsDotOrDotDot(const char* name) {
    return name && (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0);
}
