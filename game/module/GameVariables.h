#pragma once
// The module's variable-name table: the game's own variables first (its
// globals first of all), then the built-in variables its code names. The
// link step writes each record's id; game code addresses a variable by its
// position here.

#include "core/code/CoreBootstrap.h"

namespace game {

enum GameVariable : int { kVar_loggedin = 0, kGameVariableCount };

// Of the own variables, how many are globals (they come first) and how many
// there are in all.
constexpr int kGameGlobalCount = 1;
constexpr int kGameOwnVariableCount = 1;

CompiledNameRecord* VariableNames();
int VariableNameCount();

// The function-name table: the built-ins and scripts the code calls by name.
CompiledNameRecord* FunctionNames();
int FunctionNameCount();

} // namespace game
