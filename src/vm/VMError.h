#pragma once
// Fatal errors of the bytecode machine: the message (at most 1024 bytes)
// is raised as a runtime error of the running code; the process ends with
// exit code -1 when that returns (and when a test's exit hook returns, the
// error leaves as the exception the raise would have thrown).
//
// Every such error sets the machine's last-error flag, which the debugger
// reads; the game's `error_occurred` is set only when an error is shown,
// so one a try block catches leaves it as it was. While the debugger
// evaluates a watch or a breakpoint's condition, an error only sets the
// flag and ends the evaluated code: it leaves as VMWatchEnd, which no try
// block of the code catches and which the evaluation takes back.

class VMContext;

[[noreturn]] void VM_Error(VMContext* context, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Set while the debugger's code runs.
bool& VM_DebugWatchMode();

// The machine's last-error flag.
bool& VM_LastErrorFlag();

// How an error ends the evaluated code in watch mode.
struct VMWatchEnd {};
