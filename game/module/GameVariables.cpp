#include "module/GameVariables.h"

namespace game {

namespace {

// Own variables have the ids 100000 + position preset; built-ins -1.
CompiledNameRecord g_variableNames[] = {
    {"loggedin", 100000},
};
static_assert(sizeof g_variableNames / sizeof g_variableNames[0] == kGameVariableCount);
static_assert(kGameGlobalCount <= kGameOwnVariableCount && kGameOwnVariableCount <= kGameVariableCount);

// Nothing is called by name yet; a null record keeps the table non-empty.
CompiledNameRecord g_functionNames[] = {{nullptr, 0}};
constexpr int kGameFunctionNameCount = 0;

} // namespace

CompiledNameRecord* VariableNames() {
    return g_variableNames;
}
int VariableNameCount() {
    return kGameVariableCount;
}
CompiledNameRecord* FunctionNames() {
    return g_functionNames;
}
int FunctionNameCount() {
    return kGameFunctionNameCount;
}

} // namespace game
