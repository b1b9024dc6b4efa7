/*
 * Keeps two linked lists of granted paths and decides whether a file path falls under a grant.
 * Paths are normalised on the way in, and lookups expect a path normalised the same way, since
 * they compare text. A temporary location must pass the area test before it becomes a prefix
 * grant, and the test for folders holding a root later reads those write grants back.
 */
#include "data/file/AllowList.h"

#include "core/base/Console.h"
#include "core/services/ShellServices.h"
#include "data/file/FileSupport.h"
#include "data/file/LoadSave.h"
#include "data/file/PathText.h"
#include "platform/FileSystem.h"

#include <vector>

AllowListEntry* g_ReadAllowList = nullptr;
AllowListEntry* g_WriteAllowList = nullptr;

void LoadSave_AddAllowed(AllowListEntry*& list, const char* path, bool prefix) {
    if (!path || !*path) return;
    // The new entry goes in front, so the latest grant matches first; a path added twice gets two
    // entries.
    list = new AllowListEntry{list, Path_Normalise(path, platform::CurrentDirectory()), prefix};
}

const AllowListEntry* LoadSave_FindAllowed(const AllowListEntry* list, const std::string& full) {
    for (const AllowListEntry* entry = list; entry; entry = entry->next) {
        if (entry->prefix ? Path_IsInside(full, entry->path) : full == entry->path) return entry;
    }
    return nullptr;
}

bool LoadSave_IsAllowedPath(const AllowListEntry* list, const std::string& full) {
    return LoadSave_FindAllowed(list, full) != nullptr;
}

namespace {

std::string SaveRoot() {
    const char* save = Platform_GetSavePrePend();
    return save && *save ? Path_Normalise(save, "/") : std::string();
}

} // namespace

bool LoadSave_InGrantArea(const std::string& full) {
    const std::string save = SaveRoot();
    if (!save.empty() && LoadSave_StaysInside(full, save)) return true;
    // Only a path in the game's temporary folder makes (and checks) it: a
    // game that never uses it leaves none in the temporary root.
    if (!Path_IsInside(full, Support_GameTempDirectoryName())) return false;
    const std::string temp = Support_GameTempDirectory();
    return !temp.empty() && LoadSave_StaysInside(full, temp);
}

bool LoadSave_AddTempLocation(const char* path) {
    if (!path || !*path) return false;
    const std::string full = Path_Normalise(path, platform::CurrentDirectory());
    if (LoadSave_InGrantArea(full)) {
        // Stores the normalised path that was just tested, not the caller's spelling, so a
        // relative path cannot mean another folder later.
        LoadSave_AddAllowed(g_WriteAllowList, full.c_str(), true);
        return true;
    }
    g_LogConsole->Output(
        "Error! not allowing temprloc '%s' outside the save area and the game's temporary folder.\n", path);
    return false;
}

bool LoadSave_HoldsAreaRoot(const std::string& full) {
    const std::string target = platform::ResolveLinks(full.c_str());
    // A path whose links cannot be resolved counts as holding a root, so the doubtful case answers
    // true.
    if (target.empty()) return true;
    std::vector<std::string> roots = {SaveRoot(), Support_GameTempDirectoryName()};
    for (const AllowListEntry* entry = g_WriteAllowList; entry; entry = entry->next)
        if (entry->prefix) roots.push_back(entry->path);
    for (const std::string& root : roots) {
        if (root.empty()) continue;
        const std::string lexical = Path_Normalise(root, "/");
        const std::string real = platform::ResolveLinks(lexical.c_str());
        // Tests both the written and the link-resolved form: with a root at /save/a, the folder
        // /save answers true, and so does a link leading to /save.
        if (Path_IsInside(lexical, full) || (!real.empty() && Path_IsInside(real, target))) return true;
    }
    return false;
}

void LoadSave_ClearAllowLists() {
    for (AllowListEntry** list : {&g_ReadAllowList, &g_WriteAllowList}) {
        // The head moves on before its entry is freed, and the list ends null, ready for new
        // entries.
        while (AllowListEntry* entry = *list) {
            *list = entry->next;
            delete entry;
        }
    }
}
