// The script asset authorized: its top-level code and its functions.

#include "module/GameFunctions.h"
#include "support/GameSupport.h"

RValue* qvl_GlobalScript_authorized(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_GlobalScript_authorized", self, result);
    return result;
}

RValue* qvl_Script_authorized(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_authorized", self, result);
    return result;
}
