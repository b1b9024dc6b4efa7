#include "core/code/VariableRegistry.h"

#include "core/base/CString.h"
#include "core/base/DataFileError.h"
#include "core/base/DataFileView.h"
#include "core/base/OpenHashMap.h"
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "core/memory/cARRAY.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/VMServices.h"

#include <cinttypes>
#include <cstring>
#include <new>

namespace {

using NameList = cARRAY_CLASS_GROWABLE<char>;
using NameHash = OpenHashMap<const char*, int>;

constexpr int kListStartCapacity = 8;
constexpr int kHashCapacity = 128;
constexpr const char* kUnknownVariable = "<unknown variable>";
constexpr const char* kLegacyListHeader = "Files\\Code\\Code_Variable";

// One code entry's local names, as the function chunk lists them.
struct LocalsEntry {
    char* codeName;
    int count;
    char** names;
};

// Every text is owned by the structure that holds it: the lists own their
// copies and the hash owns its keys, so each can be emptied on its own.
struct VariableRegistryState {
    NameList names{8};
    NameList globals{8};
    NameHash hash{kHashCapacity};
    char** legacy = nullptr;
    int legacyCount = 0;
    bool legacyLayout = false;
    LocalsEntry* locals = nullptr;
    int localsCount = 0;
    // Highest offset handed out in the scope -6 range, and whether any of
    // them was a fresh one rather than the record's own index.
    int scope6High = -1;
    bool scope6Fresh = false;
};

VariableRegistryState* s_variableRegistry = nullptr;

// Built on first use and never destroyed: names handed out stay valid until
// the next Code_Variable_Init, also during process exit.
VariableRegistryState& R() {
    if (!s_variableRegistry) {
        void* block = MemoryManager::Alloc(sizeof(VariableRegistryState), __FILE__, __LINE__, true);
        s_variableRegistry = new (block) VariableRegistryState();
        s_variableRegistry->names.SetCapacity(kListStartCapacity);
        s_variableRegistry->globals.SetCapacity(kListStartCapacity);
    }
    return *s_variableRegistry;
}

void ReleaseList(NameList& list) {
    for (int p = 0; p < list.Count(); ++p) {
        MemoryManager::Free(list[p]);
        list[p] = nullptr;
    }
    list.SetCapacity(0);
}

void ReleaseHash(NameHash& hash) {
    int cursor = 0;
    const char* key = nullptr;
    while (hash.NextEntry(&cursor, &key))
        MemoryManager::Free(const_cast<char*>(key));
    hash.Init(kHashCapacity);
}

void ReleaseLegacy(VariableRegistryState& r) {
    for (int p = 0; p < r.legacyCount; ++p)
        MemoryManager::Free(r.legacy[p]);
    MemoryManager::Free(r.legacy);
    r.legacy = nullptr;
    r.legacyCount = 0;
}

void ReleaseLocals(LocalsEntry* table, int count) {
    for (int e = 0; e < count; ++e) {
        MemoryManager::Free(table[e].codeName);
        for (int i = 0; i < table[e].count; ++i)
            MemoryManager::Free(table[e].names ? table[e].names[i] : nullptr);
        MemoryManager::Free(table[e].names);
    }
    MemoryManager::Free(table);
}

int ClampCount(int n) {
    if (n < 0) return 0;
    return n > kVariableMaxPosition ? kVariableMaxPosition : n;
}

// Maps name to id; an existing key keeps its text and takes the id.
bool HashSet(NameHash& hash, const char* name, int id) {
    int slot = hash.FindIndex(name);
    if (slot >= 0) {
        hash.EntryAt(slot).value = id;
        return true;
    }
    char* copy = String_Dup(name);
    if (!copy) return false;
    if (!hash.Insert(copy, id)) {
        MemoryManager::Free(copy);
        return false;
    }
    return true;
}

// Stores a copy of name at position p (below kVariableMaxPosition), growing
// the list to cover p; an earlier text there is released. The list grows in
// the steps names added later take too, so its size does not depend on
// whether the data file placed names at fixed positions first.
bool StoreAt(NameList& list, int p, const char* name) {
    if (!list.Reserve(p + 1)) return false;
    char* copy = String_Dup(name);
    if (!copy) return false;
    MemoryManager::Free(list.Get(p));
    return list.SetAt(p, copy);
}

bool PositionEmpty(NameList& list, int p) {
    return p < kVariableMaxPosition && p < list.Length() && list.Get(p) == nullptr;
}

// True when some name in the hash has the id.
bool IdTaken(const NameHash& hash, int id) {
    const NameHash::Entry* entries = hash.Entries();
    for (int slot = 0; slot < hash.Capacity(); ++slot)
        if (entries[slot].hash > 0 && entries[slot].value == id) return true;
    return false;
}

// The largest record index whose id (base + index) still fits.
bool IndexFits(int index, int base) {
    return index >= 0 && index <= kVariableMaxId - base;
}

} // namespace

int g_VariableGeneration = 0;

void Code_Variable_Init(int globalCount, int instanceCount, int /*localCount*/) {
    ++g_VariableGeneration;
    VariableRegistryState& r = R();
    ReleaseList(r.names);
    ReleaseList(r.globals);
    ReleaseLegacy(r);
    ReleaseLocals(r.locals, r.localsCount);
    r.locals = nullptr;
    r.localsCount = 0;
    r.globals.SetCapacity(ClampCount(globalCount));
    r.names.SetCapacity(ClampCount(instanceCount));
    ReleaseHash(r.hash);
    r.scope6High = -1;
    r.scope6Fresh = false;
}

int Code_Variable_AddEntry(const char* name, int scope, int index) {
    if (!name) return -1;
    ++g_VariableGeneration;
    VariableRegistryState& r = R();
    switch (scope) {
    case kVariableScopeBuiltinOrUnknown: {
        int global = Code_Variable_FindGlobal(name);
        if (global >= 0) return global;
        int known = r.hash.Find(name, -1);
        if (known >= 0) return known;
        int builtin = Variable_BuiltIn_Find(name);
        if (builtin >= 0) return builtin;
        // Records of this scope usually carry the index -6, which names no
        // position: such names, and any whose id another name already took,
        // get a fresh id above every one handed out in this range.
        int offset = index;
        if (!IndexFits(index, kVariableIdScope6Base) ||
            (r.scope6Fresh && IdTaken(r.hash, kVariableIdScope6Base + index))) {
            offset = r.scope6High + 1;
            if (!IndexFits(offset, kVariableIdScope6Base)) return -1;
            r.scope6Fresh = true;
        }
        // The position is only claimed when free: another name stored there
        // keeps it, and this one is known through the hash by its id.
        if (offset == index && PositionEmpty(r.names, index) && !StoreAt(r.names, index, name)) return -1;
        const int id = kVariableIdScope6Base + offset;
        if (!HashSet(r.hash, name, id)) return -1;
        if (offset > r.scope6High) r.scope6High = offset;
        return id;
    }
    case kVariableScopeInstance:
    case kVariableScopeGlobal:
    case kVariableScopeStatic: {
        if (!IndexFits(index, kVariableIdScriptBase)) return -1;
        // Indexes past the script range (the debug "arguments" record uses
        // 10000000) are known through the hash only, so the list never grows
        // to them.
        if (index < kVariableMaxPosition && !StoreAt(r.names, index, name)) return -1;
        int id = kVariableIdScriptBase + index;
        return HashSet(r.hash, name, id) ? id : -1;
    }
    default:
        return IndexFits(index, kVariableIdScriptBase) ? kVariableIdScriptBase + index : -1;
    }
}

namespace {

// The position of name in the legacy list as an id, or -1.
int FindLegacy(const VariableRegistryState& r, const char* name) {
    for (int p = 0; p < r.legacyCount; ++p)
        if (std::strcmp(r.legacy[p], name) == 0) return kVariableIdScriptBase + p;
    return -1;
}

} // namespace

int Code_Variable_FindAlloc(KXObjectBase* /*object*/, const char* name) {
    if (!name) return -1;
    VariableRegistryState& r = R();
    // The legacy layout names every variable in its own list, and names are
    // read back from it: an id handed out from the other list would alias a
    // variable of the game and print under its name.
    if (r.legacyLayout) return Code_Variable_FindAllocLegacy(name);
    int known = r.hash.Find(name, -1);
    if (known >= 0) return known;
    char* copy = String_Dup(name);
    if (!copy) return -1;
    int p = r.names.AddToFreeSlot(copy);
    if (p < 0 || p >= kVariableMaxPosition) {
        // No room, or the id would enter the scope -6 range. A full list is
        // reported: the write that asked for the name would do nothing.
        if (p >= 0) r.names.SetAt(p, nullptr);
        MemoryManager::Free(copy);
        // The error's own struct asks for names too: while it is being made,
        // a missing name is only left out.
        static thread_local bool s_reporting = false;
        if (p >= kVariableMaxPosition && !s_reporting) {
            s_reporting = true;
            try {
                Error_Report("Unable to add variable %s: a game holds at most %d variable names", name,
                             kVariableMaxPosition);
            } catch (...) {
                s_reporting = false;
                throw;
            }
            s_reporting = false;
        }
        return -1;
    }
    int id = kVariableIdScriptBase + p;
    if (!HashSet(r.hash, name, id)) {
        r.names.SetAt(p, nullptr);
        MemoryManager::Free(copy);
        return -1;
    }
    return id;
}

int Code_Variable_AddKnown(const char* name) {
    if (!name) return -1;
    VariableRegistryState& r = R();
    if (r.legacyLayout) return Code_Variable_FindAllocLegacy(name);
    const int known = r.hash.Find(name, -1);
    if (known >= 0) return known;
    // A fresh id above every one of the scope -6 range, as such names get.
    const int offset = r.scope6High + 1;
    if (!IndexFits(offset, kVariableIdScope6Base)) return -1;
    const int id = kVariableIdScope6Base + offset;
    if (!HashSet(r.hash, name, id)) return -1;
    r.scope6High = offset;
    r.scope6Fresh = true;
    return id;
}

int Code_Variable_RoomForParsedNames() {
    const VariableRegistryState& r = R();
    const int used = r.legacyLayout ? r.legacyCount : r.names.Count();
    const int room = kVariableMaxPosition - kVariableNamesKeptForCode - used;
    return room > 0 ? room : 0;
}

int Code_Variable_Find(const char* name) {
    if (!name) return -1;
    const VariableRegistryState& r = R();
    if (r.legacyLayout) {
        // As Code_Variable_FindAllocLegacy would answer, adding nothing.
        const int builtin = Variable_BuiltIn_Find(name);
        return builtin >= 0 ? builtin : FindLegacy(r, name);
    }
    return r.hash.Find(name, -1);
}

int Code_Variable_Lookup(KXObjectBase* /*object*/, const char* name) {
    return Code_Variable_Find(name);
}

const char* Code_Variable_GetName(KXObjectBase* /*object*/, int /*scope*/, int id) {
    if (id < kVariableIdScriptBase) return Variable_BuiltIn_Name(id);
    VariableRegistryState& r = R();
    const int p = id - kVariableIdScriptBase;
    if (r.legacyLayout) return p < r.legacyCount ? r.legacy[p] : kUnknownVariable;
    if (const char* name = r.names.Get(p)) return name;
    // Names known only by id (scope -6, far indexes): the hash's values are
    // searched from the last live entry down.
    const NameHash::Entry* entries = r.hash.Entries();
    for (int slot = r.hash.Capacity() - 1; slot >= 0; --slot)
        if (entries[slot].hash > 0 && entries[slot].value == id) return entries[slot].key;
    return kUnknownVariable;
}

int Code_Variable_AddGlobal(const char* name) {
    if (!name) return -1;
    char* copy = String_Dup(name);
    if (!copy) return -1;
    int p = R().globals.AddToFreeSlot(copy);
    if (p < 0) MemoryManager::Free(copy);
    return p;
}

int Code_Variable_FindGlobal(const char* name) {
    if (!name) return -1;
    NameList& globals = R().globals;
    for (int p = 0; p < globals.Count(); ++p)
        if (const char* global = globals.Get(p); global && std::strcmp(global, name) == 0) return p;
    return -1;
}

void Code_Variable_SetLegacyLayout(bool legacy) {
    // Names looked up under the other layout have other ids now.
    if (R().legacyLayout != legacy) ++g_VariableGeneration;
    R().legacyLayout = legacy;
}

bool Code_Variable_IsLegacyLayout() {
    return R().legacyLayout;
}

int Code_Variable_FindAllocLegacy(const char* name) {
    if (!name) return -1;
    int builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) return builtin;
    VariableRegistryState& r = R();
    if (const int known = FindLegacy(r, name); known >= 0) return known;
    if (r.legacyCount >= kVariableMaxPosition) return -1;
    char* copy = String_Dup(name);
    if (!copy) return -1;
    void* grown = MemoryManager::ReAlloc(r.legacy, sizeof(char*) * size_t(r.legacyCount + 1),
                                         kLegacyListHeader, __LINE__);
    if (!grown) {
        MemoryManager::Free(copy);
        return -1;
    }
    r.legacy = static_cast<char**>(grown);
    r.legacy[r.legacyCount] = copy;
    return kVariableIdScriptBase + r.legacyCount++;
}

int Code_Variable_FindByScope(const char* name, int kind) {
    if (!name) return -1;
    int builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) return builtin;
    // Instance and global names share the one hash.
    if (kind == 4 || kind == 1 || kind == 0) {
        int id = Code_Variable_Find(name);
        if (id >= 0) return id;
    }
    VMRunningLocals locals;
    if ((kind == 4 || kind == 2) && VM_RunningLocals(&locals)) {
        for (int i = 0; i < locals.count; ++i)
            if (locals.names[i] && std::strcmp(locals.names[i], name) == 0) return kVariableIdScriptBase + i;
    }
    return -1;
}

// --- Local-variable lists ---------------------------------------------------

namespace {

constexpr uint32_t kLocalsChunkId = ChunkId("FUNC");

// The lists close the function chunk: damage is refused in the loader's
// words, at the file offset of the word that was read.
[[noreturn]] void RefuseLocals(const uint8_t* record, size_t at, const uint8_t* base, size_t baseSize,
                               const char* what, uint32_t entry) {
    DataFile_Refuse(kLocalsChunkId, DataFile_OffsetOf(record, at, base, baseSize),
                    "local variable list: %s (entry %" PRIu32 ")", what, entry);
}

// Walks the whole list without keeping anything.
void ValidateLocals(const uint8_t* record, size_t recordSize, const uint8_t* base, size_t baseSize,
                    uint32_t* entryCount) {
    DataWordReader in{record, record ? recordSize : 0};
    if (!in.Read(entryCount)) RefuseLocals(record, 0, base, baseSize, "no entry count", 0);
    // Every entry takes at least its 8-byte header.
    if (uint64_t(*entryCount) * 8 > in.Remaining())
        RefuseLocals(record, 0, base, baseSize, "entry count larger than the list", *entryCount);
    for (uint32_t e = 0; e < *entryCount; ++e) {
        uint32_t n = 0, nameOffset = 0;
        const size_t at = in.pos;
        if (!in.Read(&n) || !in.Read(&nameOffset))
            RefuseLocals(record, at, base, baseSize, "entry header cut short", e);
        if (!DataFile_TextAt(base, baseSize, nameOffset))
            RefuseLocals(record, at + 4, base, baseSize, "code name outside the data", e);
        if (uint64_t(n) * 8 > in.Remaining() || n > uint32_t(INT32_MAX))
            RefuseLocals(record, at, base, baseSize, "local count larger than the list", e);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t unused = 0, localOffset = 0;
            const size_t itemAt = in.pos;
            in.Read(&unused);
            in.Read(&localOffset);
            if (!DataFile_TextAt(base, baseSize, localOffset))
                RefuseLocals(record, itemAt + 4, base, baseSize, "local name outside the data", e);
        }
    }
}

// Copies a validated list into a new table; none when memory runs out.
LocalsEntry* BuildLocals(const uint8_t* record, size_t recordSize, const uint8_t* base, size_t baseSize,
                         uint32_t entryCount) {
    auto* table = static_cast<LocalsEntry*>(
        MemoryManager::Alloc(sizeof(LocalsEntry) * (entryCount ? entryCount : 1), __FILE__, __LINE__, true));
    if (!table) return nullptr;
    DataWordReader in{record, recordSize};
    uint32_t ignored = 0;
    in.Read(&ignored);
    for (uint32_t e = 0; e < entryCount; ++e) {
        uint32_t n = 0, nameOffset = 0;
        in.Read(&n);
        in.Read(&nameOffset);
        LocalsEntry& entry = table[e];
        entry.codeName = String_Dup(DataFile_TextAt(base, baseSize, nameOffset));
        entry.names =
            n ? static_cast<char**>(MemoryManager::Alloc(sizeof(char*) * n, __FILE__, __LINE__, true))
              : nullptr;
        entry.count = entry.names ? int(n) : 0;
        bool ok = entry.codeName && (n == 0 || entry.names);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t unused = 0, localOffset = 0;
            in.Read(&unused);
            in.Read(&localOffset);
            if (!entry.names) continue;
            entry.names[i] = String_Dup(DataFile_TextAt(base, baseSize, localOffset));
            ok = ok && entry.names[i];
        }
        if (!ok) {
            ReleaseLocals(table, int(e) + 1);
            return nullptr;
        }
    }
    return table;
}

} // namespace

bool Code_Variable_LoadLocals(const uint8_t* record, size_t recordSize, const uint8_t* base,
                              size_t baseSize) {
    uint32_t entryCount = 0;
    ValidateLocals(record, recordSize, base, baseSize, &entryCount);
    LocalsEntry* table = BuildLocals(record, recordSize, base, baseSize, entryCount);
    if (!table) {
        // Memory running out is no fault of the file: a runtime error.
        Error_Report("Error on load\nOut of memory reading the local variable lists (%" PRIu32 " entries)\n",
                     entryCount);
        return false;
    }
    VariableRegistryState& r = R();
    ReleaseLocals(r.locals, r.localsCount);
    r.locals = table;
    r.localsCount = int(entryCount);
    return true;
}

bool Code_Variable_FindLocals(const char* codeName, const char* const** names, int* count) {
    if (!codeName) return false;
    VariableRegistryState& r = R();
    for (int e = 0; e < r.localsCount; ++e) {
        if (std::strcmp(r.locals[e].codeName, codeName) != 0) continue;
        if (names) *names = r.locals[e].names;
        if (count) *count = r.locals[e].count;
        return true;
    }
    return false;
}

const char* Code_Variable_NameAt(int position) {
    return R().names.Get(position);
}

int Code_Variable_NameCount() {
    return R().names.Count();
}

int Code_Variable_NameCapacity() {
    return R().names.Length();
}

int Code_Variable_GlobalNameCount() {
    return R().globals.Count();
}

int Code_Variable_LocalsEntryCount() {
    return R().localsCount;
}
