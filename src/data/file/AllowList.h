#pragma once
// The read and write allow lists: paths the user picked in a file dialog
// (exact entries), folders the game may write under (prefix entries: the
// "temprloc" folders, workshop items). Entries are pushed at the front and
// never removed; they are kept normalised so lookups compare like with like.

#include <string>

struct AllowListEntry {
    AllowListEntry* next;
    std::string path;
    bool prefix;
};

extern AllowListEntry* g_ReadAllowList;
extern AllowListEntry* g_WriteAllowList;

// Pushes path (made absolute against the current directory and normalised).
void LoadSave_AddAllowed(AllowListEntry*& list, const char* path, bool prefix);
// The first entry matching the normalised full path: a prefix entry when
// the path lies inside it (separator boundaries respected), an exact entry
// when the path equals it. Case-sensitive. Null when none matches.
const AllowListEntry* LoadSave_FindAllowed(const AllowListEntry* list, const std::string& full);
bool LoadSave_IsAllowedPath(const AllowListEntry* list, const std::string& full);
// Whether the normalised full path, links resolved, lies in the save area or
// in the game's own temporary folder: the only folders a prefix grant may open.
bool LoadSave_InGrantArea(const std::string& full);
// Adds a "temprloc" folder to the write list as a prefix entry, only when it
// lies in the save area or the game's own temporary folder; any other folder
// is refused with a log line naming it as given. True when added.
bool LoadSave_AddTempLocation(const char* path);
// Whether removing the folder at the normalised full path would remove the
// save area, the game's temporary folder or a prefix grant's folder (the
// folder itself or one holding it), links resolved.
bool LoadSave_HoldsAreaRoot(const std::string& full);
// Frees both lists (shutdown, tests).
void LoadSave_ClearAllowLists();
