// The script asset InitializeWaveLayer: its top-level code and its functions.

#include "module/GameFunctions.h"
#include "support/GameSupport.h"

RValue* qvl_GlobalScript_InitializeWaveLayer(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                             RValue**) {
    CompiledFrame frame("qvl_GlobalScript_InitializeWaveLayer", self, result);
    return result;
}

RValue* qvl_Script_InitializeWaveLayer(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_InitializeWaveLayer", self, result);
    return result;
}
