#pragma once
// The interpreter's flags, read by the interpreter and set from below it.
// The trace flag ("-trace", the options file's "Trace", debug_event's
// "VMTraceOn" and "VMTraceOff") names each code run and script called; the
// disassembly flag ("-vmtrace") lists a code's bytecode before it runs; the
// bad-reference flag (debug_event's "VMBadRefsIgnore" and "VMBadRefsCrash")
// makes a call through a value that is no function do nothing.

bool& VM_TraceFlag();
bool& VM_DisassemblyFlag();
bool& VM_BadRefsIgnoreFlag();
