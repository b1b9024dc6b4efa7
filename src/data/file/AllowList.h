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
// Adds a "temprloc" folder to the write list as a prefix entry, only when it
// lies inside the save area or the temporary area (links resolved); any other
// folder is refused with a log line. True when added.
bool LoadSave_AddTempLocation(const char* path);
// Frees both lists (shutdown, tests).
void LoadSave_ClearAllowLists();
