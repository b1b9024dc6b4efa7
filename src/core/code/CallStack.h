#pragma once
// Reading the call-stack list of compiled code and the built-in that hands it
// to scripts.

#include "core/code/BuiltinFunction.h"
#include "core/code/CallStackFrame.h"
#include "core/object/ArrayOwner.h"

#include <vector>

// The module's head variable; without a descriptor or without one, a head
// of the runtime's own (bytecode frames link there). Never none.
CallStackFrame** CallStack_HeadAddress();
// Frames from the innermost outwards (a list that loops is cut off at
// kCallStackMaxDepth).
int CallStack_Depth();
constexpr int kCallStackMaxDepth = 1 << 20;

// The bytecode interpreter links a record around each built-in call; the
// frames of the code that made the call live on its own stack. The hook
// appends at most room of them to out, innermost first, for a record it
// linked (nothing for any other frame); debug_get_callstack lists them
// after the record.
using CallStackInterpreterFramesHook = void (*)(const CallStackFrame* record, int room,
                                                std::vector<CallStackFrame>* out);
void CallStack_SetInterpreterFramesHook(CallStackInterpreterFramesHook hook);

// debug_get_callstack([depth]): an array of the innermost min(frames, depth)
// frames ("name" or "name:line+1") followed by the real 0; depth 100 when
// not given.
void debug_get_callstack(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
