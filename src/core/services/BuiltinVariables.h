#pragma once
// The built-in variable table: variables the runner itself defines (x, room,
// score, ...), each a getter and an optional setter registered by name at
// start-up. An entry's index is its variable id (below 10000). Entries below
// the global threshold are the instance group (read from an instance), those
// from it on the global group. Main thread only.

#include "core/value/RValue.h"

class KXObjectBase;

// arrayIndex 0x80000000: the variable was used without an index.
using BuiltinVariableGetter = bool (*)(KXObjectBase* self, int arrayIndex, RValue* out);
using BuiltinVariableSetter = bool (*)(KXObjectBase* self, int arrayIndex, RValue* value);

struct BuiltinVariable {
    char* name; // owned copy
    BuiltinVariableGetter getter;
    BuiltinVariableSetter setter; // none: read-only
    bool canSet;                  // true exactly when a setter was registered
    bool named;                   // a lookup by name has found it since registration
};

constexpr int kBuiltinVariableMax = 500;
constexpr int kBuiltinVariableIdLimit = 10000;

// Empties the table, starts a new name index and registers the runner's
// variables.
void Variable_BuiltIn_Init();
// Adds one entry; the fourth argument has no effect (can-set follows the
// setter). The 501st registration shows "INTERNAL ERROR: Adding too many
// variables" and is dropped. A later registration of a name wins lookups.
void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter,
                          bool canSet);
// Index of the name, -1 when not registered. A found entry is marked named:
// every resolution of a game's names (its code, its by-name accesses) comes
// through here.
int Variable_BuiltIn_Find(const char* name);
// Whether a lookup has found the name since it was registered; marks nothing.
bool Variable_BuiltIn_IsNamed(const char* name);
// The stored name, or "<unknown built-in variable>".
const char* Variable_BuiltIn_Name(int index);
// out becomes unset, then the entry's getter runs; false for an index that
// names no entry.
bool Variable_BuiltIn_Get(KXObjectBase* self, int index, int arrayIndex, RValue* out);
// The entry, or none.
const BuiltinVariable* Variable_BuiltIn_Entry(int index);
int Variable_BuiltIn_Count();

// The global threshold: the count when the global group began registering.
// Entries registered before Variable_BuiltIn_BeginGlobalGroup are instance
// variables.
void Variable_BuiltIn_BeginGlobalGroup();
int Variable_BuiltIn_GlobalThreshold();

// Releases every name and empties the table (shutdown).
void Variable_BuiltIn_Free();

// The runner's own variables are defined in the world area, which installs
// their registration at start-up; without it the table starts empty.
struct BuiltinVariableHooks {
    void (*registerAll)(); // fills the table Variable_BuiltIn_Init emptied
    void (*free)();        // releases what goes with the table at shutdown
};
// Installs the hooks (copied); null removes them.
void BuiltinVariables_SetHooks(const BuiltinVariableHooks* hooks);
