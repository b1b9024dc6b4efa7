#pragma once

// The object benchmarks' runtime, as a game's load leaves it: the built-in
// variables, an empty module loaded (the global object made), the object
// library installed and its support built-ins registered.

#include "core/code/CoreBootstrap.h"
#include "core/services/BuiltinVariables.h"
#include "script/object/ObjectLibrary.h"
#include "script/object/ObjectModel.h"
#include "script/object/SupportBuiltins.h"

// Once per process; `module` must outlive the runtime.
inline void ObjectBench_LoadRuntime(CompiledModuleDescriptor* module) {
    ObjectLibrary_Install();
    Variable_BuiltIn_Init();
    CoreBootstrap_SetVariableCounts(0, 0);
    CoreBootstrap_SetModule(module);
    CoreBootstrap_BeginLoad();
    CoreBootstrap_EndLoad();
    JS_RegisterSupportFunctions();
    JS_InitPrototypes();
}
