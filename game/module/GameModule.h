#pragma once
// The compiled game module of Driftling: the compiled-function table (entry
// i is code entry i of the data file, in the order of functions.txt), the
// name tables and the fill routine the runner calls at every start.

#include "assets/code/LinkStep.h"

namespace game {

constexpr int kGameFunctionCount = 131;

const CompiledFunctionEntry* Functions();
// The fill routine handed to the runner entry.
void FillModule(LinkDescriptor* descriptor);

} // namespace game
