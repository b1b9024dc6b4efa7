// The sample game: the runner with a compiled module of two functions, run
// on the data file that databuild makes from tools/sample/manifest.json.

#include "layers/LayerStore.h"
#include "net/Net.h"
#include "shell/Runner.h"

#include "core/value/RValue.h"

namespace {

CallStackFrame* g_callStackHead = nullptr;

RValue* Hello(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    return result;
}

RValue* InitGlobals(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    return result;
}

CompiledNameRecord g_helloRecord = {"qvl_Script_hello", 100000};
CompiledNameRecord g_initRecord = {"qvl_GlobalScript_init", 100001};

CompiledFunctionEntry g_functions[] = {
    {"qvl_Script_hello", Hello, &g_helloRecord},
    {"qvl_GlobalScript_init", InitGlobals, &g_initRecord},
};

// The module's own variables first (the first is global), then the
// built-ins its code names.
CompiledNameRecord g_variableNames[] = {{"score", 100000}, {"greeting", 100001}, {"x", -1}};
CompiledNameRecord g_functionNames[] = {{"hello", 0}, {"debug_get_callstack", 0}};

void FillSample(LinkDescriptor* d) {
    d->module.callStackHead = &g_callStackHead;
    d->module.functions = g_functions;
    d->module.functionCount = 2;
    d->module.globalVariableCount = 1;
    d->module.instanceVariableCount = 2;
    d->module.variableNames = g_variableNames;
    d->module.variableNameCount = 3;
    d->module.functionNames = g_functionNames;
    d->module.functionNameCount = 2;
}

} // namespace

int main(int argc, char** argv) {
    Net_Init();
    Layers_Install();
    return Runner_Main(argc, argv, FillSample);
}
