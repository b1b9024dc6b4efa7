// The script asset InitializeWaveLayer: hangs the wave layer's begin and end
// scripts on a layer and makes the capture surface.

#include "core/code/VariableRegistry.h"
#include "core/code/VariableSlot.h"
#include "core/code/GlobalVariables.h"
#include "module/GameFunctions.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"

namespace {

// Publishes the set-up script as a global. That script hangs two callbacks on the layer passed as
// its first argument, then replaces the surface held in the global wavesurf. The callbacks go in
// as function ids, so they run later, whenever the layer is drawn. Calling the set-up again is
// allowed: the former surface is released before its id is overwritten.
void InitWave_Drop(RValue value) {
    value.Free();
}

} // namespace

RValue* qvl_GlobalScript_InitializeWaveLayer(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_GlobalScript_InitializeWaveLayer", self, result);
    frame.SetLine(1);
    RValue method;
    RValue_MakeUndefined(&method);
    Method_Create(&method, qvl_Script_InitializeWaveLayer, self);
    const int id = Code_Variable_FindAlloc(nullptr, "InitializeWaveLayer");
    // A negative id means no variable could be had; the method is then not published, but it is
    // still freed below.
    if (id >= 0) Variable_SetGlobal(id, kVariableNoIndex, &method);
    method.Free();
    return result;
}

RValue* qvl_Script_InitializeWaveLayer(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc, RValue** args) {
    CompiledFrame frame("qvl_Script_InitializeWaveLayer", self, result);
    frame.SetLine(1);
    RValue layer = game::Undefined();
    if (argc > 0 && args && args[0]) layer.CopyFrom(args[0]);
    RValue copy = game::Undefined();
    // Two calls need the layer, so the first is given this copy and the second the original;
    // neither value is used here after it has been passed on.
    copy.CopyFrom(&layer);
    InitWave_Drop(game::Invoke(self, other, game::kFn_layer_script_begin,
                               {copy, game::Num(game::FunctionId(game::kFn_WaveLayerStart))}));
    frame.SetLine(2);
    InitWave_Drop(game::Invoke(self, other, game::kFn_layer_script_end,
                               {layer, game::Num(game::FunctionId(game::kFn_WaveLayerEnd))}));
    frame.SetLine(3);
    // A surface made by an earlier set-up (the player made again) is freed,
    // not leaked.
    RValue old = game::Undefined();
    // The id is read before the global is overwritten, since afterwards the old surface could not
    // be found.
    game::GetGlobal(game::kVar_wavesurf, &old);
    if (RValueKind_IsNumber(old.Kind()) &&
        game::CallReals(self, other, game::kFn_surface_exists, {game::ToReal(old)}) > 0.5)
        game::CallDrop(self, other, game::kFn_surface_free, {game::ToReal(old)});
    old.Free();
    game::SetGlobalReal(game::kVar_wavesurf, game::CallReals(self, other, game::kFn_surface_create, {1280, 720}));
    return result;
}
