#pragma once
// The profiler's place in the runner: started by the run when the game's
// header asks for it (first byte 0), driven around each frame and step,
// and written out at the end of the run.

void ShellProfiler_Install();
