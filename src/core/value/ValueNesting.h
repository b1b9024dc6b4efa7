#pragma once
// The one bound of every walk that follows a value into the values it holds
// and recurses to do so: printing, array comparison, the value buffer form,
// the container texts, the object library's joins. A walk goes at most
// kValueNestingLimit levels deep; deeper, it stops with its own error or
// marker. It stops the same way when the native stack runs short first (a
// walk begun under many nested calls, or on a thread with a small stack),
// so no value is deep enough to end the process on a signal.
//
// Walks that need no recursion (the collector's marking, freeing, the
// container destroy cascade) have no bound. JSON keeps its own, lower one:
// its text form states it.

constexpr int kValueNestingLimit = 1000;

// Whether a walk now at depth levels (0 outermost) may enter one more.
bool ValueNesting_Admits(int depth);

// Whether less than the reserve a walk keeps for its way back out is left
// on the calling thread's native stack.
bool NativeStack_Short();
