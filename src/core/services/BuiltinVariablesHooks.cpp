// The core's entry points into the built-in variable table: each one
// dispatches through the installed hook table (the stand-in bodies until the
// world area installs its own).
#include "core/services/BuiltinVariables.h"
#include "core/services/BuiltinVariables_StandIn.h"

namespace {

constexpr BuiltinVariableHooks kStandInHooks = {
    StandIn_Variable_BuiltIn_Init,
    StandIn_Variable_BuiltIn_Add,
    StandIn_Variable_BuiltIn_Find,
    StandIn_Variable_BuiltIn_Name,
    StandIn_Variable_BuiltIn_Get,
    StandIn_Variable_BuiltIn_Entry,
    StandIn_Variable_BuiltIn_Count,
    StandIn_Variable_BuiltIn_BeginGlobalGroup,
    StandIn_Variable_BuiltIn_GlobalThreshold,
    StandIn_Variable_BuiltIn_Free,
};

// constinit fills the table before any dynamic initialiser runs, so a call made from another
// file's static constructor already finds its entries.
constinit BuiltinVariableHooks s_hooks = kStandInHooks;

} // namespace

// Returns a copy, so a caller may replace single entries in it and install the result without
// touching the defaults.
BuiltinVariableHooks BuiltinVariables_StandInHooks() {
    return kStandInHooks;
}

// Copies the whole table, so the caller's struct need not outlive the call. Only the dispatch
// changes: variables registered through the previous table are not carried over.
void BuiltinVariables_SetHooks(const BuiltinVariableHooks* hooks) {
    s_hooks = hooks ? *hooks : BuiltinVariables_StandInHooks();
}

// Like the other entry points, calls its entry without a null test, so an installed table must
// fill all of them.
void Variable_BuiltIn_Init() {
    s_hooks.init();
}

void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter,
                          bool canSet) {
    s_hooks.add(name, getter, setter, canSet);
}

int Variable_BuiltIn_Find(const char* name) {
    return s_hooks.find(name);
}

const char* Variable_BuiltIn_Name(int index) {
    return s_hooks.name(index);
}

bool Variable_BuiltIn_Get(KXObjectBase* self, int index, int arrayIndex, RValue* out) {
    return s_hooks.get(self, index, arrayIndex, out);
}

const BuiltinVariable* Variable_BuiltIn_Entry(int index) {
    return s_hooks.entry(index);
}

int Variable_BuiltIn_Count() {
    return s_hooks.count();
}

void Variable_BuiltIn_BeginGlobalGroup() {
    s_hooks.beginGlobalGroup();
}

int Variable_BuiltIn_GlobalThreshold() {
    return s_hooks.globalThreshold();
}

// Reaches only the table installed at the time of the call.
void Variable_BuiltIn_Free() {
    s_hooks.free();
}
