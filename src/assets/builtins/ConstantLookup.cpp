/*
 * Resolves a name to a value: the asset look-up runs first, so an asset hides a constant of the
 * same name.
 */
#include "assets/builtins/ConstantLookup.h"

#include "assets/services/AssetNames.h"
#include "core/value/RValue.h"

bool Code_Constant_Find(const char* name, RValue* out) {
    // A miss leaves -1, whatever the caller's value held.
    RValue_AssignReal(out, -1);
    int type = -1;
    const int index = Asset_FindByName(name, &type);
    if (index >= 0) {
        RValue_AssignReal(out, index);
        return true;
    }
    return ConstantTable_FindNewest(name, out);
}
