#pragma once
// Fatal errors of the bytecode machine: the message (at most 1024 bytes)
// is raised as a runtime error of the running code; the process ends with
// exit code -1 when that returns (and when a test's exit hook returns, the
// error leaves as the exception the raise would have thrown).

class VMContext;

[[noreturn]] void VM_Error(VMContext* context, const char* format, ...) __attribute__((format(printf, 2, 3)));
