// Stand-in of the built-in variable table: the table, its name index and the
// global threshold, without the runner's own variables (they come with the
// instances and rooms).
#include "core/services/BuiltinVariables_StandIn.h"

#include "core/base/CString.h"
#include "core/base/Console.h"
#include "core/base/OpenHashMap.h"
#include "core/base/Support.h"
#include "core/memory/MemoryManager.h"

#include <new>

namespace {

using NameIndex = OpenHashMap<const char*, int>;

BuiltinVariable s_table[kBuiltinVariableMax];
int s_count = 0;
int s_globalThreshold = 0;
// Keys are the table's own name copies, so the index is emptied whenever the
// names are released.
NameIndex* s_index = nullptr;

NameIndex* Index() {
    if (!s_index) {
        void* block = MemoryManager::Alloc(sizeof(NameIndex), __FILE__, __LINE__, true);
        if (!block) return nullptr;
        s_index = new (block) NameIndex(128);
    }
    return s_index;
}

void ReleaseNames() {
    for (BuiltinVariable& entry : s_table) {
        MemoryManager::Free(entry.name);
        entry = BuiltinVariable{};
    }
    s_count = 0;
    if (s_index) s_index->Init(128);
}

} // namespace

void StandIn_Variable_BuiltIn_Init() {
    ReleaseNames();
    s_globalThreshold = 0;
    Index();
}

void StandIn_Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter,
                                  BuiltinVariableSetter setter, bool /*canSet*/) {
    if (s_count == kBuiltinVariableMax) {
        Support_ShowMessage("INTERNAL ERROR: Adding too many variables");
        return;
    }
    NameIndex* index = Index();
    char* copy = String_Dup(name ? name : "");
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
    // An existing mapping keeps its key (an earlier entry's copy, still alive)
    // and takes the new index.
    int slot = index->FindIndex(copy);
    if (slot >= 0)
        index->EntryAt(slot).value = s_count;
    else
        index->Insert(copy, s_count);
    ++s_count;
}

int StandIn_Variable_BuiltIn_Find(const char* name) {
    if (!name || !s_index) return -1;
    return s_index->Find(name, -1);
}

const char* StandIn_Variable_BuiltIn_Name(int index) {
    if (index < 0 || index >= s_count || !s_table[index].name) return "<unknown built-in variable>";
    return s_table[index].name;
}

bool StandIn_Variable_BuiltIn_Get(KXObjectBase* self, int index, int arrayIndex, RValue* out) {
    if (out) out->kind = static_cast<uint32_t>(RValueKind::Unset);
    if (index >= kBuiltinVariableIdLimit || index < 0 || index >= s_count) return false;
    const BuiltinVariable& entry = s_table[index];
    return entry.getter && out && entry.getter(self, arrayIndex, out);
}

const BuiltinVariable* StandIn_Variable_BuiltIn_Entry(int index) {
    return index >= 0 && index < s_count ? &s_table[index] : nullptr;
}

int StandIn_Variable_BuiltIn_Count() {
    return s_count;
}

void StandIn_Variable_BuiltIn_BeginGlobalGroup() {
    s_globalThreshold = s_count;
}

int StandIn_Variable_BuiltIn_GlobalThreshold() {
    return s_globalThreshold;
}

void StandIn_Variable_BuiltIn_Free() {
    ReleaseNames();
}
