#include "core/code/CoreBootstrap.h"

#include "core/base/Console.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CCode.h"
#include "core/code/CallStack.h"
#include "core/code/GlobalVariables.h"
#include "core/code/Locals.h"
#include "core/code/ScriptRegistry.h"
#include "core/code/VariableRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GCGeneration.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/KXObjectBase.h"
#include "core/object/ObjectContainer.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/Instance.h"

#include <algorithm>
#include <functional>
#include <new>

namespace {

// Everything made while loading starts old, so early collections skip it.
constexpr int kLoadGeneration = 4;
constexpr int kRunGeneration = 0;

const CompiledModuleDescriptor* s_module = nullptr;
int s_globalVariableCount = 0;

// The counts, the variable tables and the module's name records.
void BindModuleVariables(const CompiledModuleDescriptor& module) {
    if (module.globalVariableCount >= 1 && !GC_GlobalObject())
        s_globalVariableCount = module.globalVariableCount;
    if (module.instanceVariableCount >= 1) Instance_SetVariableCount(module.instanceVariableCount);
    const int globals = s_globalVariableCount;
    const int instances = Instance_VariableCount();
    Code_Variable_Init(globals, instances, 0);

    // A table shorter than the counts registers what it has.
    const int names = module.variableNames ? std::max(module.variableNameCount, 0) : 0;
    CompiledNameRecord* records = module.variableNames;
    for (int p = 0; p < std::min(instances, names); ++p)
        if (records[p].name) Code_Variable_AddEntry(records[p].name, kVariableScopeInstance, p);
    for (int p = 0; p < std::min(globals, names); ++p)
        if (records[p].name) Code_Variable_AddGlobal(records[p].name);
    // Built-in variables the compiled code names.
    for (int p = 0; p < names; ++p)
        if (records[p].id == -1 && records[p].name) records[p].id = Variable_BuiltIn_Find(records[p].name);
}

} // namespace

void CoreBootstrap_SetModule(const CompiledModuleDescriptor* module) {
    s_module = module;
}

const CompiledModuleDescriptor* CoreBootstrap_Module() {
    return s_module;
}

CallStackFrame* CoreBootstrap_CallStackHead() {
    return *CallStack_HeadAddress();
}

int CoreBootstrap_GlobalVariableCount() {
    return s_globalVariableCount;
}

void CoreBootstrap_SetVariableCounts(int globalCount, int instanceCount) {
    s_globalVariableCount = std::max(globalCount, 0);
    Instance_SetVariableCount(instanceCount);
}

bool CoreBootstrap_BeginLoad() {
    // Code run as bytecode was patched with the variable chunk's ids in the
    // first pass: the module's tables would replace them, and names added
    // from here on ("ObjectContainer" first) would take ids its globals use.
    if (s_module && !Code_BytecodePreferred()) BindModuleVariables(*s_module);

    for (int g = 0; g < kGCGenerationCount; ++g)
        g_GCGenerations[g].number = g;
    GC_SetCurrentAllocGeneration(kLoadGeneration);

    const int slots = std::max(s_globalVariableCount, Instance_VariableCount());
    KXObjectBase* global = KXObjectBase_Alloc(slots, RValueKind::Unset, kObjectKindStruct, false);
    if (!global) {
        g_LogConsole->Output("Unable to create the global object\n");
        return false;
    }
    GC_SetGlobalObject(global);
    // The global object is also the outermost locals object.
    Locals_Head = global;
    Variable_Global_InitFlags();

    GCObjectContainer* container = nullptr;
    try {
        container = new GCObjectContainer();
    } catch (const std::bad_alloc&) {
        g_LogConsole->Output("Unable to create the object container\n");
        return false;
    }
    ObjectContainer_SetGlobal(container);
    global->AddObject("ObjectContainer", container, 0);
    // Before the game can fill the name table: its error report needs them.
    KXQVLException::RegisterMemberNames();

    if (GC_IsEnabled()) {
        g_GCGenerations[kLoadGeneration].AddObject(global);
        GC_StartThread();
    }
    return true;
}

void CoreBootstrap_EndLoad() {
    GC_SetCurrentAllocGeneration(kRunGeneration);
}

void CoreBootstrap_Reset() {
    // The roots go first so that the complete collection reclaims the whole
    // game; resetting the generations before it would leave every object
    // outside the ranges a sweep visits, alive for good.
    GC_FreeAll();
    Locals_Head = nullptr;
    GC_CollectAll();
    GC_ShutdownHook();
    // Waits for the thread's last batch: it is idle from here on.
    GC_Reset();
    KXObjectBase_FreeCache();
}

void CoreBootstrap_Shutdown() {
    CoreBootstrap_Reset();
    GC_StopThread();
}

int CoreBootstrap_Link() {
    const CompiledModuleDescriptor* module = CoreBootstrap_Module();
    if (!module) return 0;
    int unresolved = 0;
    for (int i = 0; module->functionNames && i < module->functionNameCount; ++i) {
        CompiledNameRecord& record = module->functionNames[i];
        int number = -1;
        if (!record.name || !Code_Function_Find(record.name, &number)) number = -1;
        record.id = number;
        if (number < 0) {
            ++unresolved;
            g_LogConsole->Output("Link: function %s is not defined\n", record.name ? record.name : "(null)");
        }
    }
    // One pass over the scripts, from the last down, so the first script
    // bound to an entry is the one its record names.
    const CompiledFunctionEntry* first = module->functions;
    const CompiledFunctionEntry* end = first ? first + std::max(module->functionCount, 0) : nullptr;
    for (int s = Script_Count() - 1; s >= 0; --s) {
        CScript* script = Script_Get(s);
        const CompiledFunctionEntry* entry = script ? script->compiledEntry : nullptr;
        if (!entry || std::less<>{}(entry, first) || !std::less<>{}(entry, end) || !entry->record) continue;
        entry->record->id = s + kFunctionNumberScriptBase;
    }
    return unresolved;
}
