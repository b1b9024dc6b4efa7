/*
 * Expands one name list in three passes to build the variable-name records, and once more for the
 * function names, so that each record sits at the position its enum value gives. FillModule
 * presets the variable ids and hands both arrays to the link descriptor through the accessors
 * here.
 */
#include "module/GameVariables.h"

namespace game {

namespace {

// In GameVariable's order: globals, own instance variables, built-ins. The
// link step writes the ids (FillModule presets them).
CompiledNameRecord g_variableNames[] = {
#define GAME_FN GAME_NAMES_NONE
#define GAME_GLOBAL(name) {#name, 0},
#define GAME_VAR GAME_NAMES_NONE
#define GAME_BUILTIN_VAR GAME_NAMES_NONE
#include "module/names/All.inc"
#undef GAME_GLOBAL
#undef GAME_VAR
#define GAME_GLOBAL GAME_NAMES_NONE
#define GAME_VAR(name) {#name, 0},
#include "module/names/All.inc"
#undef GAME_VAR
#undef GAME_BUILTIN_VAR
#define GAME_VAR GAME_NAMES_NONE
#define GAME_BUILTIN_VAR(name) {#name, -1},
#include "module/names/All.inc"
#undef GAME_BUILTIN_VAR
#undef GAME_GLOBAL
#undef GAME_VAR
#undef GAME_FN
};
// The table and the enum expand the same list separately; a pass that drops or repeats names in
// one of them fails here.
static_assert(sizeof g_variableNames / sizeof g_variableNames[0] == kGameVariableCount);
static_assert(kGameGlobalCount <= kGameOwnVariableCount && kGameOwnVariableCount <= kGameVariableCount);

// In GameFunctionName's order; the link writes the ids.
CompiledNameRecord g_functionNames[] = {
#define GAME_GLOBAL GAME_NAMES_NONE
#define GAME_VAR GAME_NAMES_NONE
#define GAME_BUILTIN_VAR GAME_NAMES_NONE
#define GAME_FN(identifier, name) {name, -1},
#include "module/names/All.inc"
#undef GAME_GLOBAL
#undef GAME_VAR
#undef GAME_BUILTIN_VAR
#undef GAME_FN
};
static_assert(sizeof g_functionNames / sizeof g_functionNames[0] == kGameFunctionNameCount);

} // namespace

// A constant address, so it is set before any dynamic initialiser runs.
CompiledNameRecord* const g_gameVariableNames = g_variableNames;

// Writable on purpose: FillModule stores ids through this pointer.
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
