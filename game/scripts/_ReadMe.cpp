// The script asset _ReadMe: its top-level code and its functions.

#include "module/GameFunctions.h"
#include "support/GameSupport.h"

#include "core/code/GlobalVariables.h"
#include "core/code/VariableRegistry.h"
#include "core/code/VariableSlot.h"

// Publishes a script under the global name _ReadMe whose body does nothing: it opens its frame and
// hands back the caller's result untouched. The local method value is freed whether or not a
// variable id could be had for the name.
RValue* qvl_GlobalScript__ReadMe(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_GlobalScript__ReadMe", self, result);
    RValue method;
    RValue_MakeUndefined(&method);
    Method_Create(&method, qvl_Script__ReadMe, self);
    const int id = Code_Variable_FindAlloc(nullptr, "_ReadMe");
    if (id >= 0) Variable_SetGlobal(id, kVariableNoIndex, &method);
    method.Free();
    return result;
}

RValue* qvl_Script__ReadMe(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script__ReadMe", self, result);
    return result;
}
