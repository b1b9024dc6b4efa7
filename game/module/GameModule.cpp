#include "module/GameModule.h"

#include "module/GameFunctions.h"
#include "module/GameVariables.h"

namespace game {

namespace {

CallStackFrame* g_callStackHead = nullptr;

// Each entry's record holds {its name, 100000 + index}; the link step may
// give it the id of the script bound to it.
CompiledNameRecord g_functionRecords[] = {
#define DRIFTLING_FUNCTION(name) {#name, 0},
#include "module/GameFunctionList.inc"
#undef DRIFTLING_FUNCTION
};

CompiledFunctionEntry g_functions[] = {
#define DRIFTLING_FUNCTION(name) {#name, name, nullptr},
#include "module/GameFunctionList.inc"
#undef DRIFTLING_FUNCTION
};

static_assert(sizeof g_functions / sizeof g_functions[0] == kGameFunctionCount,
              "functions.txt must list every compiled function");

} // namespace

const CompiledFunctionEntry* Functions() {
    return g_functions;
}

void FillModule(LinkDescriptor* d) {
    // The link rewrites the ids at every start: they begin from the presets.
    for (int i = 0; i < kGameFunctionCount; ++i) {
        g_functionRecords[i].id = 100000 + i;
        g_functions[i].record = &g_functionRecords[i];
    }
    CompiledNameRecord* variables = VariableNames();
    for (int i = 0; i < VariableNameCount(); ++i)
        variables[i].id = i < kGameOwnVariableCount ? 100000 + i : -1;
    d->embeddedImage = nullptr;
    d->embeddedImageLength = 0;
    d->module.callStackHead = &g_callStackHead;
    d->module.functions = g_functions;
    d->module.functionCount = kGameFunctionCount;
    d->module.globalVariableCount = kGameGlobalCount;
    d->module.instanceVariableCount = kGameOwnVariableCount;
    d->module.variableNames = variables;
    d->module.variableNameCount = VariableNameCount();
    d->module.functionNames = FunctionNames();
    d->module.functionNameCount = FunctionNameCount();
}

} // namespace game
