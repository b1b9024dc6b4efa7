#pragma once
// The interpreter's bytecode trace and bad-reference flags: set by the
// debug_event built-in and by start-up ("-trace", the options file's
// "Trace"), read by the interpreter.

bool& VM_TraceFlag();
bool& VM_BadRefsIgnoreFlag();
