#pragma once
// The core's part of loading a game and of shutting down: the descriptor the
// compiled game module gives of itself, the variable tables sized and filled
// from it, the global object with the keep-alive container, the collector's
// allocation generation and thread. The data-file chunk readers run between
// CoreBootstrap_BeginLoad and CoreBootstrap_EndLoad.

#include "core/code/CallStackFrame.h"
#include "core/object/KXObjectBase.h"

// A name the compiled code uses, with the id the runtime gives it.
struct CompiledNameRecord {
    const char* name;
    int id;
};

// The module's functions have the one compiled-function form.
using CompiledModuleFunction = CompiledFunction;

// Entry i is the body of code entry i of the data file.
struct CompiledFunctionEntry {
    const char* name;
    CompiledFunction function;
    CompiledNameRecord* record; // {the same name, 100000 + i}, or none
};

// A function the module adds to the scripts: {name, code index, extra word}.
struct CompiledExtraFunction {
    const char* name;
    int codeIndex;
    int extra;
};

struct CompiledModuleDescriptor {
    CallStackFrame** callStackHead = nullptr; // the module's head variable
    CompiledFunctionEntry* functions = nullptr;
    int functionCount = 0;
    int globalVariableCount = 0;   // used when at least 1
    int instanceVariableCount = 0; // used when at least 1
    // The module's own variables first (the first globalVariableCount are the
    // globals), then the built-in variables compiled code names (id -1).
    CompiledNameRecord* variableNames = nullptr;
    int variableNameCount = 0;
    CompiledNameRecord* functionNames = nullptr; // ids filled by the link step
    int functionNameCount = 0;
    CompiledExtraFunction* extraFunctions = nullptr;
    int extraFunctionCount = 0;
};

// The descriptor the game's loader keeps (not copied: it must outlive the
// game); none is allowed.
void CoreBootstrap_SetModule(const CompiledModuleDescriptor* module);
const CompiledModuleDescriptor* CoreBootstrap_Module();
// The innermost frame of the call-stack list (CallStack_HeadAddress); none
// when nothing runs.
CallStackFrame* CoreBootstrap_CallStackHead();

// The game's global-variable count (the instance-variable count is
// Instance_VariableCount, Instance.h). The global object has the larger of
// the two as slot count.
int CoreBootstrap_GlobalVariableCount();
// Counts learnt before the descriptor's (the data file's variable chunk);
// negative counts become 0.
void CoreBootstrap_SetVariableCounts(int globalCount, int instanceCount);

// Before the chunk readers: with a descriptor whose code runs compiled (not
// Code_BytecodePreferred), the counts it gives (each when at least 1; the
// global count only while no global object exists), the variable tables
// sized and its names registered; then allocation generation
// 4, the global object (a plain struct with max(counts) slots, no fixed
// block) holding the keep-alive container as "ObjectContainer", and, with the
// collector enabled, the global object remembered by generation 4 and
// "GC Thread" started. False when the global object cannot be made.
bool CoreBootstrap_BeginLoad();
// After the chunk readers: new objects join generation 0 again.
void CoreBootstrap_EndLoad();
// Shutdown: the collector's roots cleared (GC_FreeAll), a complete
// collection that reclaims the game's objects, the collector reset, its
// thread stopped and the free caches deleted. A later CoreBootstrap_BeginLoad
// starts a new game.
void CoreBootstrap_Shutdown();
// The same, but the collector's thread stays for the next game (a process
// that loads game after game need not start and stop it each time).
void CoreBootstrap_Reset();

// The link step, after the scripts are loaded and prepared: every function
// name the compiled code uses gets its function number (Code_Function_Find:
// script, extension function, built-in; -1 when nothing has the name), and
// every compiled function's record the id of the script bound to it.
// Returns the number of names that stayed unresolved; calling one of them
// reports a runtime error at call time.
int CoreBootstrap_Link();
