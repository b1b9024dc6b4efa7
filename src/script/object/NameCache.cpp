/*
 * Fills the name cache after a miss: the registry is asked, and a found id is stored with the
 * name's address, text and generation, replacing the slot's former entry; names too long for an
 * entry are looked up every time.
 */
#include "script/object/NameCache.h"

#include <cstring>

namespace namecache {

Entry g_entries[kEntries] = {};

namespace {

void Remember(const char* name, int id) {
    const size_t length = std::strlen(name);
    if (length >= kTextSize) return;
    Entry& entry = Slot(name);
    std::memcpy(entry.text, name, length + 1);
    entry.key = name;
    entry.id = id;
    entry.generation = Code_Variable_Generation();
}

} // namespace

int MissLookup(const char* name) {
    const int id = Code_Variable_Lookup(nullptr, name);
    if (id >= 0) Remember(name, id);
    return id;
}

int MissFindAlloc(const char* name) {
    const int id = Code_Variable_FindAlloc(nullptr, name);
    if (id >= 0) Remember(name, id);
    return id;
}

} // namespace namecache
