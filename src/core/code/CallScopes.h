#pragma once
// Scopes shared by the calls of compiled code: the fresh result a callee
// writes into, and Builtin_Current held for the length of a built-in call.
// Both undo themselves when an error unwinds the call.

#include "core/code/BuiltinFunction.h"
#include "core/code/FreshResult.h"
#include "core/value/RValue.h"

// Builtin_Current := entry for the scope; the saved value comes back on every
// way out, so nested calls and unwinding errors restore the outer name.
class CurrentBuiltinScope {
public:
    explicit CurrentBuiltinScope(BuiltinFunction* entry) : m_saved(Builtin_Current) {
        Builtin_Current = entry;
    }
    ~CurrentBuiltinScope() { Builtin_Current = m_saved; }
    CurrentBuiltinScope(const CurrentBuiltinScope&) = delete;
    CurrentBuiltinScope& operator=(const CurrentBuiltinScope&) = delete;

private:
    BuiltinFunction* m_saved;
};
