#pragma once
// What the bytecode machine needs of the remote debugger, which sits above
// it: the pause and step state the debugging interpreter reads, and the
// server's pass, pause wait and condition check. The debugger fills the
// hooks when it installs; until then (VMDebugger_Default.cpp) no debugger
// is connected and a state of the machine's own stays as it started.

#include <cstddef>
#include <cstdint>

struct VMDebugStepState {
    bool paused = false;
    // A restart the debugger asked for: the break words stay out until it
    // is carried out.
    bool installationSuspended = false;
    // The step in progress (-1: none) and where it started.
    int32_t stepKind = -1;
    int32_t stepLine = -1;
    const char* stepCode = nullptr;
    int32_t stepDepth = 0;
    // When the debugger was last served (monotonic µs).
    uint64_t lastTickTime = 0;
};

struct VMDebuggerHooks {
    VMDebugStepState* (*state)();
    // Whether a debugger server exists (bytecode then runs through the
    // debugging interpreter).
    bool (*serving)();
    // One pass of the server: requests read and answered.
    void (*tick)();
    // Serves the debugger while paused; true when a step was asked for.
    bool (*waitWhilePaused)();
    // Whether a breakpoint's compiled condition asks to stop.
    bool (*conditionStops)(const uint8_t* condition, size_t size);
    void (*profilerSetPaused)(bool paused);
};
// Null restores the defaults.
void VM_SetDebuggerHooks(const VMDebuggerHooks* hooks);

VMDebugStepState& VM_DebugStepState();
bool VM_DebuggerServing();
void VM_DebuggerTick();
bool VM_DebuggerWaitWhilePaused();
bool VM_DebuggerConditionStops(const uint8_t* condition, size_t size);
void VM_DebuggerProfilerSetPaused(bool paused);
