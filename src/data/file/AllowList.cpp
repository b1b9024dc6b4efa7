#include "data/file/AllowList.h"

#include "core/base/Console.h"
#include "core/services/ShellServices.h"
#include "data/file/LoadSave.h"
#include "data/file/PathText.h"
#include "platform/FileSystem.h"

AllowListEntry* g_ReadAllowList = nullptr;
AllowListEntry* g_WriteAllowList = nullptr;

void LoadSave_AddAllowed(AllowListEntry*& list, const char* path, bool prefix) {
    if (!path || !*path) return;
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

bool LoadSave_AddTempLocation(const char* path) {
    if (!path || !*path) return false;
    const std::string full = Path_Normalise(path, platform::CurrentDirectory());
    const std::string save = Path_Normalise(Platform_GetSavePrePend(), "/");
    const std::string temp = Path_Normalise(platform::TemporaryDirectory(), "/");
    const bool saveSide = *Platform_GetSavePrePend() && LoadSave_StaysInside(full, save);
    if (saveSide || LoadSave_StaysInside(full, temp)) {
        LoadSave_AddAllowed(g_WriteAllowList, full.c_str(), true);
        return true;
    }
    g_LogConsole->Output("Error! not allowing temprloc '%s' outside the save and temporary areas.\n",
                         full.c_str());
    return false;
}

void LoadSave_ClearAllowLists() {
    for (AllowListEntry** list : {&g_ReadAllowList, &g_WriteAllowList}) {
        while (AllowListEntry* entry = *list) {
            *list = entry->next;
            delete entry;
        }
    }
}
