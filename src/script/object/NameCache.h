#pragma once
// Name -> variable id for the property access of the object library. Code
// passes the same name texts again and again (literals of compiled code), so
// a small direct-mapped cache keyed by the text's address answers most
// lookups without hashing the text; each hit still compares the text, and
// every entry is forgotten when the registry's ids may have changed. Only
// found ids are cached: a read of an unknown name never registers it.
// Game thread only.

#include "core/code/VariableRegistry.h"

#include <cstdint>

namespace namecache {

constexpr int kEntryBits = 10;
constexpr int kEntries = 1 << kEntryBits;
constexpr int kTextSize = 24; // names of up to 23 bytes are cached

struct Entry {
    const char* key;
    int id;
    int generation;
    char text[kTextSize];
};

extern Entry g_entries[kEntries];

inline Entry& Slot(const char* name) {
    // Literals lie a few bytes apart: every address bit takes part.
    const auto p = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(name));
    return g_entries[(p * 0x9E3779B97F4A7C15ull) >> (64 - kEntryBits)];
}

// The text at name equals the cached copy; reads name only up to its end.
inline bool SameText(const char* name, const char* cached) {
    for (int i = 0; i < kTextSize; ++i) {
        if (name[i] != cached[i]) return false;
        if (name[i] == '\0') return true;
    }
    return false;
}

// The cached id of name, -1 on a miss.
inline int Hit(const char* name) {
    const Entry& entry = Slot(name);
    if (entry.key == name && entry.generation == Code_Variable_Generation() && SameText(name, entry.text))
        return entry.id;
    return -1;
}

int MissLookup(const char* name);
int MissFindAlloc(const char* name);

} // namespace namecache

// Code_Variable_Lookup through the cache: the id, -1 for an unknown name.
inline int NameCache_Lookup(const char* name) {
    if (!name) return -1;
    const int id = namecache::Hit(name);
    return id >= 0 ? id : namecache::MissLookup(name);
}

// Code_Variable_FindAlloc through the cache: registers an unknown name.
inline int NameCache_FindAlloc(const char* name) {
    if (!name) return -1;
    const int id = namecache::Hit(name);
    return id >= 0 ? id : namecache::MissFindAlloc(name);
}
