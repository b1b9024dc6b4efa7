// The script asset WaveLayerStart: its top-level code and its functions.

#include "module/GameFunctions.h"
#include "support/GameSupport.h"

RValue* qvl_GlobalScript_WaveLayerStart(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_GlobalScript_WaveLayerStart", self, result);
    return result;
}

RValue* qvl_Script_WaveLayerStart(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_WaveLayerStart", self, result);
    return result;
}
