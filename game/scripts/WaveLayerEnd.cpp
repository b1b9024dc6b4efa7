// The script asset WaveLayerEnd: its top-level code and its functions.

#include "module/GameFunctions.h"
#include "support/GameSupport.h"

RValue* qvl_GlobalScript_WaveLayerEnd(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_GlobalScript_WaveLayerEnd", self, result);
    return result;
}

RValue* qvl_Script_WaveLayerEnd(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_WaveLayerEnd", self, result);
    return result;
}
