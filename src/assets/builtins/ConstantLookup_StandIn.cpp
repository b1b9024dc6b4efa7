// No constants table yet: the bytecode machine brings it.
#include "assets/builtins/ConstantLookup.h"

bool ConstantTable_FindNewest(const char*, RValue*) {
    return false;
}
