// Calls of built-ins by table index from compiled code.
#include "core/code/ArgumentBlock.h"
#include "core/code/BuiltinEntryCall.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CompiledCalls.h"
#include "core/error/RuntimeError.h"

// Returns the caller's result pointer on every path. An index outside the table, or an entry
// without a function, is reported and result stays unwritten.
RValue* Builtin_CallByIndex(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc, int index,
                            RValue** args) {
    BuiltinFunction* entry = Builtin_Get(index);
    if (!entry || !entry->function) {
        Error_Report("attempting to call invalid built-in function with index %d", index);
        return result;
    }
    // Null args also zeroes the count, so no argument is read from it.
    if (argc < 0 || !args) argc = 0;
    return Builtin_CallEntry<BitCopiedArguments>(entry, self, other, result, argc, args);
}
