#pragma once
// The remote debugger's door: fills the debugger entries of the areas below
// it (the shell's start-up and frame steps, the bytecode machine's pause and
// step hooks, the profiler's block). The server itself starts only when
// RUNNER_DEBUGGER names a port.

void Debugger_Install();
