/*
 * Builds, tests and frees singly linked lists of text patterns. PatternList_Add copies the text
 * into a node that the list owns, and the two tests walk the nodes from the head, stop at the
 * first hit and share PrefixMatches. Each of the four functions accepts a null list and then does
 * nothing or answers false.
 */
#include "world/patterns/PatternList.h"

#include "core/base/CString.h"
#include "core/memory/MemoryManager.h"
#include "script/text/UTF8.h"

namespace {

// An entry without text matches nothing (an empty prefix would match every
// text).
bool PrefixMatches(const PatternEntry* e, const char* text) {
    if (!e->prefix || !e->text) return false;
    // The length comes from the entry, so the entry "save/" is compared with the first five code
    // points of the text and the rest is ignored.
    return UTF8_CompareN(text, e->text, UTF8_Length(e->text)) == 0;
}

} // namespace

PatternList::~PatternList() {
    PatternList_Free(this);
}

void PatternList_Add(PatternList* list, const char* text, bool prefix) {
    if (!list) return;
    auto* entry =
        static_cast<PatternEntry*>(MemoryManager::Alloc(sizeof(PatternEntry), __FILE__, __LINE__, true));
    if (!entry) return;
    entry->text = text ? String_Dup(text) : nullptr;
    entry->prefix = prefix;
    entry->next = list->head;
    list->head = entry;
}

bool PatternList_MatchPrefix(const PatternList* list, const char* text) {
    if (!list || !text) return false;
    for (const PatternEntry* e = list->head; e; e = e->next)
        if (PrefixMatches(e, text)) return true;
    return false;
}

bool LoadSave_IsAllowedPath(const PatternList* list, const char* text) {
    if (!list || !text) return false;
    for (const PatternEntry* e = list->head; e; e = e->next) {
        if (e->prefix ? PrefixMatches(e, text) : (e->text && UTF8_CompareNoCase(e->text, text) == 0))
            return true;
    }
    return false;
}

void PatternList_Free(PatternList* list) {
    if (!list) return;
    while (PatternEntry* e = list->head) {
        // The head moves on before the node goes, so the list ends with a null head and the
        // destructor may follow an explicit free.
        list->head = e->next;
        MemoryManager::Free(e->text);
        MemoryManager::Free(e);
    }
}
