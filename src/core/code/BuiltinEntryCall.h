#pragma once
// A built-in table entry called from compiled code: the arguments gathered
// into one block of the given kind (BitCopiedArguments or CopiedArguments),
// the entry run into a fresh result with Builtin_Current naming it, and the
// result handed to the caller's.

#include "core/code/BuiltinFunction.h"
#include "core/code/CallScopes.h"
#include "core/error/RuntimeError.h"
#include "core/value/RValue.h"

class KXObjectBase;

template <typename ArgumentBlock>
RValue* Builtin_CallEntry(BuiltinFunction* entry, KXObjectBase* self, KXObjectBase* other, RValue* result,
                          int argc, RValue** args) {
    ArgumentBlock block;
    if (!block.Build(argc, args)) {
        Error_Report("Out of memory passing %d arguments to %s", argc, entry->name);
        return result;
    }
    FreshResult fresh;
    {
        CurrentBuiltinScope current(entry);
        // Built-ins take instances; compiled code's self and other may be any
        // object, which built-ins read through the base.
        entry->function(&fresh.value, reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(other),
                        block.Count(), block.Values());
    }
    fresh.MoveTo(result);
    return result;
}
