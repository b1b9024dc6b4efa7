#pragma once
// The module's variable-name table: the game's own variables first (its
// globals first of all), then the built-in variables its code names. The
// link step writes each record's id; game code addresses a variable by its
// position here. The names live in module/names/, one list per area of the
// game, so each area adds its own without renumbering the others.

#include "core/code/CoreBootstrap.h"

namespace game {

// The name forms of module/names/*.inc; a pass defines the ones it reads.
#define GAME_NAMES_NONE(...)

enum GameVariable : int {
// Globals first, then the own instance variables, then the built-in variables.
#define GAME_GLOBAL(name) kVar_##name,
#define GAME_VAR GAME_NAMES_NONE
#define GAME_BUILTIN_VAR GAME_NAMES_NONE
#define GAME_FN GAME_NAMES_NONE
#include "module/names/All.inc"
    kGameGlobalEnd,
    kGameOwnVariableStart = kGameGlobalEnd - 1,
#undef GAME_GLOBAL
#undef GAME_VAR
#define GAME_GLOBAL GAME_NAMES_NONE
#define GAME_VAR(name) kVar_##name,
#include "module/names/All.inc"
    kGameOwnVariableEnd,
    kGameBuiltinVariableStart = kGameOwnVariableEnd - 1,
#undef GAME_VAR
#undef GAME_BUILTIN_VAR
#define GAME_VAR GAME_NAMES_NONE
#define GAME_BUILTIN_VAR(name) kVar_##name,
#include "module/names/All.inc"
    kGameVariableEnd,
#undef GAME_GLOBAL
#undef GAME_VAR
#undef GAME_BUILTIN_VAR
#undef GAME_FN
};

// The built-ins and scripts game code calls by name.
enum GameFunctionName : int {
#define GAME_GLOBAL GAME_NAMES_NONE
#define GAME_VAR GAME_NAMES_NONE
#define GAME_BUILTIN_VAR GAME_NAMES_NONE
#define GAME_FN(identifier, name) kFn_##identifier,
#include "module/names/All.inc"
#undef GAME_GLOBAL
#undef GAME_VAR
#undef GAME_BUILTIN_VAR
#undef GAME_FN
    kGameFunctionNameCount
};

// Of the own variables, how many are globals (they come first) and how many
// there are in all. (Each "Start" rewinds the count by one so the next list
// goes on where the last one ended.)
constexpr int kGameGlobalCount = kGameGlobalEnd;
constexpr int kGameOwnVariableCount = kGameOwnVariableEnd;
constexpr int kGameVariableCount = kGameVariableEnd;

CompiledNameRecord* VariableNames();
int VariableNameCount();
// The same table, for the inline reads of game code.
extern CompiledNameRecord* const g_gameVariableNames;

// The function-name table: the built-ins and scripts the code calls by name.
CompiledNameRecord* FunctionNames();
int FunctionNameCount();

} // namespace game
