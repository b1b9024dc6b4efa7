#pragma once
// Installs the bytecode machine's hooks into the core: buffers freed with
// their code objects, code prepared before it runs, the interpreter's
// handler table and the debugger.

void VM_Install();
