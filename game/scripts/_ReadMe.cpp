// The script asset _ReadMe: its top-level code and its functions.

#include "module/GameFunctions.h"
#include "support/GameSupport.h"

RValue* qvl_GlobalScript__ReadMe(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_GlobalScript__ReadMe", self, result);
    return result;
}

RValue* qvl_Script__ReadMe(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script__ReadMe", self, result);
    return result;
}
