#pragma once
// The minimal bodies of the built-in variable table that serve until the
// world area installs the real table (BuiltinVariables_SetHooks).

#include "core/services/BuiltinVariables.h"

void StandIn_Variable_BuiltIn_Init();
void StandIn_Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter,
                                  BuiltinVariableSetter setter, bool canSet);
int StandIn_Variable_BuiltIn_Find(const char* name);
const char* StandIn_Variable_BuiltIn_Name(int index);
bool StandIn_Variable_BuiltIn_Get(KXObjectBase* self, int index, int arrayIndex, RValue* out);
const BuiltinVariable* StandIn_Variable_BuiltIn_Entry(int index);
int StandIn_Variable_BuiltIn_Count();
void StandIn_Variable_BuiltIn_BeginGlobalGroup();
int StandIn_Variable_BuiltIn_GlobalThreshold();
void StandIn_Variable_BuiltIn_Free();
BuiltinVariableHooks BuiltinVariables_StandInHooks();
