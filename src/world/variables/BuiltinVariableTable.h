#pragma once
// The runner's own built-in variables: the instance group (ids 0 to 88),
// then the global group and the platform-service variables, registered into
// the core's table (core/services/BuiltinVariables.h) whenever it is
// initialised once World_Install has handed over these hooks.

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
