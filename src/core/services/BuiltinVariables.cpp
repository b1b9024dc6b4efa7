// The built-in variable table: entries, their name index and the global
// threshold. The runner's own variables are registered by the area that
// defines them (BuiltinVariables_SetHooks).
#include "core/services/BuiltinVariables.h"

#include "core/base/CString.h"
#include "core/base/Console.h"
#include "core/base/OpenHashMap.h"
#include "core/base/Support.h"
#include "core/memory/MemoryManager.h"

#include <new>

namespace {

using BuiltinVariableIndex = OpenHashMap<const char*, int>;

BuiltinVariable s_table[kBuiltinVariableMax];
// Both the number of live entries and the next free slot; ids below it are valid.
int s_count = 0;
int s_globalThreshold = 0;
// Keys are the table's own name copies, so the index is emptied whenever the
// names are released.
BuiltinVariableIndex* s_index = nullptr;
constinit BuiltinVariableHooks s_hooks = {};

// Creates the index on first use, by placement new in a block from MemoryManager, and returns null
// when that allocation fails. It is then kept for the whole run: a release empties it with Init
// instead of destroying it.
BuiltinVariableIndex* BuiltinVariables_Index() {
    if (!s_index) {
        void* block = MemoryManager::Alloc(sizeof(BuiltinVariableIndex), __FILE__, __LINE__, true);
        if (!block) return nullptr;
        s_index = new (block) BuiltinVariableIndex(128);
    }
    return s_index;
}

// Walks all 500 slots, not just the first s_count, so unused ones reach Free with a null name. The
// index still holds the freed names as keys until Init at the end, so no lookup may come in
// between.
void BuiltinVariables_Release() {
    for (BuiltinVariable& entry : s_table) {
        MemoryManager::Free(entry.name);
        entry = BuiltinVariable{};
    }
    s_count = 0;
    s_globalThreshold = 0;
    if (s_index) s_index->Init(128);
}

} // namespace

void BuiltinVariables_SetHooks(const BuiltinVariableHooks* hooks) {
    s_hooks = hooks ? *hooks : BuiltinVariableHooks{};
}

// The old table has to go before registerAll runs, since registration appends at s_count. The
// threshold stays 0 until the hook calls Variable_BuiltIn_BeginGlobalGroup.
void Variable_BuiltIn_Init() {
    BuiltinVariables_Release();
    BuiltinVariables_Index();
    if (s_hooks.registerAll) s_hooks.registerAll();
}

void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter,
                          bool /*canSet*/) {
    // Tested before the name is copied, so a refused registration leaves nothing to release. The
    // last id handed out is 499.
    if (s_count == kBuiltinVariableMax) {
        Support_ShowMessage("INTERNAL ERROR: Adding too many variables");
        return;
    }
    BuiltinVariableIndex* index = BuiltinVariables_Index();
    char* copy = String_Dup(name ? name : "");
    // Either one can fail alone; the copy is released in case only the index is missing, and
    // s_count stays as it was.
    if (!index || !copy) {
        MemoryManager::Free(copy);
        g_LogConsole->Output("Variable_BuiltIn_Add: out of memory registering %s\n", name ? name : "");
        return;
    }
    BuiltinVariable& entry = s_table[s_count];
    MemoryManager::Free(entry.name);
    entry.name = copy;
    entry.getter = getter;
    entry.setter = setter;
    entry.canSet = setter != nullptr;
    // A name registered again starts unmarked, because lookups now reach this entry and not the
    // earlier one.
    entry.named = false;
    // A name registered again keeps its key (the earlier entry's copy, still
    // alive) and takes the new index.
    index->Insert(copy, s_count);
    ++s_count;
}

int Variable_BuiltIn_Find(const char* name) {
    if (!name || !s_index) return -1;
    const int index = s_index->Find(name, -1);
    // A miss gives -1, which the range test keeps away from the table.
    if (index >= 0 && index < s_count) s_table[index].named = true;
    return index;
}

bool Variable_BuiltIn_IsNamed(const char* name) {
    if (!name || !s_index) return false;
    const int index = s_index->Find(name, -1);
    return index >= 0 && index < s_count && s_table[index].named;
}

const char* Variable_BuiltIn_Name(int index) {
    if (index < 0 || index >= s_count || !s_table[index].name) return "<unknown built-in variable>";
    return s_table[index].name;
}

// out is set to unset before the index is checked, so a bad index or an entry without a getter
// returns false with out unset, not with its old value.
bool Variable_BuiltIn_Get(KXObjectBase* self, int index, int arrayIndex, RValue* out) {
    if (!out) return false;
    out->kind = static_cast<uint32_t>(RValueKind::Unset);
    if (index >= kBuiltinVariableIdLimit || index < 0 || index >= s_count) return false;
    const BuiltinVariable& entry = s_table[index];
    return entry.getter && entry.getter(self, arrayIndex, out);
}

const BuiltinVariable* Variable_BuiltIn_Entry(int index) {
    return index >= 0 && index < s_count ? &s_table[index] : nullptr;
}

int Variable_BuiltIn_Count() {
    return s_count;
}

// With 40 entries registered so far the threshold becomes 40: ids 0 to 39 are the instance group,
// 40 and up the global one.
void Variable_BuiltIn_BeginGlobalGroup() {
    s_globalThreshold = s_count;
}

int Variable_BuiltIn_GlobalThreshold() {
    return s_globalThreshold;
}

// The table is already empty when the free hook runs, so the hook can't look up entries or names.
void Variable_BuiltIn_Free() {
    BuiltinVariables_Release();
    if (s_hooks.free) s_hooks.free();
}
