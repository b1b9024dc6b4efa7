#pragma once
// Calls from compiled code into scripts and method values (Method_Call and the
// rest of the call layer live in CompiledCalls.h).

#include "core/code/CompiledCalls.h"
