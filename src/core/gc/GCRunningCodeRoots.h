#pragma once
// What running code holds outside every object (an interpreter's operand
// stacks, arguments and locals), marked by the hook at every marking step
// with the room or without: a collection a built-in forces in the middle of
// a program must not free them. None until the interpreter installs it.

using GCRunningCodeRootsHook = void (*)();
void GC_SetRunningCodeRootsHook(GCRunningCodeRootsHook hook);
