#pragma once
// The built-in variable table of the world: 500 entries with a name index,
// filled at start-up with the instance group (ids 0 to 88), then the global
// group and the platform-service variables. World_Install hands these bodies
// to the core (core/services/BuiltinVariables.h is the interface).

#include "core/services/BuiltinVariables.h"

constexpr int kBuiltinVariableNoIndex = int(0x80000000u);
constexpr int kBuiltinInstanceGroupCount = 89;

void Variable_BuiltIn_AddInstanceVariables();
// Sets the first global index, registers the global group and the
// platform-service variables.
void Variable_BuiltIn_AddGlobalVariables();
BuiltinVariableHooks BuiltinVariables_WorldHooks();

// An instance-group accessor's self as an instance; none (nothing touched)
// when self is a struct or missing.
class CInstance;
CInstance* Variable_SelfInstance(KXObjectBase* self);
