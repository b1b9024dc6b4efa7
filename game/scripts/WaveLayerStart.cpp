// The script asset WaveLayerStart: the begin script of the wave layer, which
// sends what the layer draws into the capture surface.

#include "core/code/VariableRegistry.h"
#include "core/code/VariableSlot.h"
#include "core/code/GlobalVariables.h"
#include "module/GameFunctions.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"


namespace {

// Only the main draw pass (draw, event 0) captures and redraws the layer.
bool WaveStart_InMainPass(KXObjectBase* self) {
    return game::Equal(game::SelfReal(self, game::kVar_event_type), 8) &&
           game::Equal(game::SelfReal(self, game::kVar_event_number), 0);
}

} // namespace

RValue* qvl_GlobalScript_WaveLayerStart(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_GlobalScript_WaveLayerStart", self, result);
    frame.SetLine(1);
    RValue method;
    RValue_MakeUndefined(&method);
    Method_Create(&method, qvl_Script_WaveLayerStart, self);
    const int id = Code_Variable_FindAlloc(nullptr, "WaveLayerStart");
    if (id >= 0) Variable_SetGlobal(id, kVariableNoIndex, &method);
    method.Free();
    return result;
}

RValue* qvl_Script_WaveLayerStart(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_WaveLayerStart", self, result);
    frame.SetLine(1);
    if (!WaveStart_InMainPass(self)) return result;
    frame.SetLine(2);
    if (game::CallReals(self, other, game::kFn_surface_exists, {game::GlobalReal(game::kVar_wavesurf)}) <= 0.5)
        game::SetGlobalReal(game::kVar_wavesurf, game::CallReals(self, other, game::kFn_surface_create, {1280, 720}));
    frame.SetLine(3);
    game::CallDrop(self, other, game::kFn_surface_set_target, {game::GlobalReal(game::kVar_wavesurf)});
    frame.SetLine(4);
    game::CallDrop(self, other, game::kFn_draw_clear_alpha, {16777215, 0});
    return result;
}
