#pragma once
// A pattern list: texts that a path or name is tested against, each a
// prefix (same letter case) or a whole text (any letter case). New entries
// go to the front and are tested first.

struct PatternEntry {
    PatternEntry* next;
    char* text; // owned copy; null when added with none
    bool prefix;
};

struct PatternList {
    PatternEntry* head = nullptr;

    PatternList() = default;
    ~PatternList();
    PatternList(const PatternList&) = delete;
    PatternList& operator=(const PatternList&) = delete;
};

void PatternList_Add(PatternList* list, const char* text, bool prefix);
// Some prefix entry's code points begin the text; whole entries are ignored.
bool PatternList_MatchPrefix(const PatternList* list, const char* text);
// Some entry matches: a prefix entry as above, a whole entry when it equals
// the text compared in lower case.
bool LoadSave_IsAllowedPath(const PatternList* list, const char* text);
void PatternList_Free(PatternList* list);
