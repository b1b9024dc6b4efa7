#include "assets/builtins/ConstantLookup.h"

#include "assets/services/AssetNames.h"
#include "core/value/RValue.h"

bool Code_Constant_Find(const char* name, RValue* out) {
    int type = -1;
    const int index = Asset_FindByName(name, &type);
    if (index >= 0) {
        RValue_AssignReal(out, index);
        return true;
    }
    return ConstantTable_FindNewest(name, out);
}
