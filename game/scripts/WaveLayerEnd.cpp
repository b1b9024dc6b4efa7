// The script asset WaveLayerEnd: the end script of the wave layer, which
// draws the captured layer back as foam, shadow and rippling water.

#include "core/code/VariableRegistry.h"
#include "core/code/VariableSlot.h"
#include "core/code/GlobalVariables.h"
#include "module/GameFunctions.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"


namespace {

// Only the main draw pass (draw, event 0) captures and redraws the layer.
bool WaveEnd_InMainPass(KXObjectBase* self) {
    return game::Equal(game::SelfReal(self, game::kVar_event_type), 8) &&
           game::Equal(game::SelfReal(self, game::kVar_event_number), 0);
}

void WaveEnd_Drop(RValue value) {
    value.Free();
}

} // namespace

namespace {

// The copies' diagonal shifts, in drawing order.
constexpr double kWaveEndShifts[4][2] = {{11, 11}, {-11, -11}, {-11, 11}, {11, -11}};

void WaveEnd_Copies(KXObjectBase* self, KXObjectBase* other, double shader) {
    game::CallDrop(self, other, game::kFn_shader_set, {shader});
    for (const auto& shift : kWaveEndShifts)
        game::CallDrop(self, other, game::kFn_draw_surface,
                       {game::GlobalReal(game::kVar_wavesurf), shift[0], shift[1]});
    game::CallDrop(self, other, game::kFn_shader_reset, {});
}

// Whether the layer being drawn holds no elements, so that the begin
// script's clear is all the capture holds and every pass below would draw
// only transparent pixels. The runner names that layer as the current
// object while its scripts run; the scripts may hang on more than one layer.
bool WaveEnd_LayerIsEmpty(KXObjectBase* self, KXObjectBase* other) {
    RValue elements = game::Invoke(self, other, game::kFn_layer_get_all_elements,
                                   {game::Num(game::SelfReal(self, game::kVar_event_object))});
    const bool isArray = elements.Kind() == RValueKind::Array;
    bool none = false;
    if (isArray) {
        RValue length = game::Invoke(self, other, game::kFn_array_length, {elements});
        none = RValueKind_IsNumber(length.Kind()) && game::ToReal(length) == 0;
        length.Free();
    } else {
        elements.Free();
    }
    return none;
}

} // namespace

RValue* qvl_GlobalScript_WaveLayerEnd(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_GlobalScript_WaveLayerEnd", self, result);
    frame.SetLine(1);
    RValue method;
    RValue_MakeUndefined(&method);
    Method_Create(&method, qvl_Script_WaveLayerEnd, self);
    const int id = Code_Variable_FindAlloc(nullptr, "WaveLayerEnd");
    if (id >= 0) Variable_SetGlobal(id, kVariableNoIndex, &method);
    method.Free();
    return result;
}

RValue* qvl_Script_WaveLayerEnd(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_WaveLayerEnd", self, result);
    frame.SetLine(1);
    if (!WaveEnd_InMainPass(self)) return result;
    frame.SetLine(2);
    game::CallDrop(self, other, game::kFn_surface_reset_target, {});
    if (WaveEnd_LayerIsEmpty(self, other)) return result;
    frame.SetLine(3);
    const double temporary = game::CallReals(self, other, game::kFn_surface_create, {1280, 720});
    game::CallDrop(self, other, game::kFn_surface_set_target, {temporary});
    game::CallDrop(self, other, game::kFn_draw_clear_alpha, {16777215, 0});
    frame.SetLine(4);
    WaveEnd_Copies(self, other, 2);
    frame.SetLine(5);
    WaveEnd_Copies(self, other, 1);
    frame.SetLine(6);
    game::CallDrop(self, other, game::kFn_surface_reset_target, {});
    frame.SetLine(7);
    RValue uniform = game::Invoke(self, other, game::kFn_shader_get_uniform, {game::Num(0), game::Str("time")});
    game::CallDrop(self, other, game::kFn_shader_set, {0});
    const double time = game::CallReals(self, other, game::kFn_get_timer, {}) * 3.5e-7;
    WaveEnd_Drop(game::Invoke(self, other, game::kFn_shader_set_uniform_f, {uniform, game::Num(time)}));
    frame.SetLine(8);
    game::CallDrop(self, other, game::kFn_draw_surface, {temporary, 4096, 3709});
    game::CallDrop(self, other, game::kFn_shader_reset, {});
    game::CallDrop(self, other, game::kFn_surface_free, {temporary});
    frame.SetLine(9);
    game::CallDrop(self, other, game::kFn_draw_surface, {game::GlobalReal(game::kVar_wavesurf), 4096, 3709});
    return result;
}
