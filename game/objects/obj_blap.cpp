// The events of obj_blap: ten thin white rings that grow and fade together.

#include "module/GameFunctions.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"
#include "world/events/EventDispatch.h"

// Draws ten concentric circles that spread from one point at different rates and die out together.
// Create gives each ring its own random width, and the rings share pow, powgain and alpha. Step
// lowers alpha and raises pow, and destroys the instance when alpha reaches 0. Draw turns the same
// two values into one common opacity and ten radii.
RValue* qvl_Object_obj_blap_Create_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_blap_Create_0", self, result);
    frame.SetLine(1);
    for (int i = 0; i < 10; ++i) {
        RValue size = game::Num(game::CallReals(self, self, game::kFn_irandom_range, {10, 1}));
        game::SetSelfAt(self, game::kVar_width, i, &size);
    }
    frame.SetLine(2);
    game::SetSelfReal(self, game::kVar_pow, 0);
    game::SetSelfReal(self, game::kVar_powgain, 1);
    game::SetSelfReal(self, game::kVar_alpha, 2);
    return result;
}

RValue* qvl_Object_obj_blap_Step_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_blap_Step_0", self, result);
    frame.SetLine(1);
    game::SetSelfReal(self, game::kVar_alpha, game::SelfReal(self, game::kVar_alpha) - 0.005);
    // With powgain at its starting 1, pow gains 0.05 a step and reaches kBlapVisiblePow after 160
    // steps.
    game::SetSelfReal(self, game::kVar_pow,
                      game::SelfReal(self, game::kVar_pow) + 0.05 * game::SelfReal(self, game::kVar_powgain));
    frame.SetLine(2);
    // This tests for 0 itself, not for having passed it, so the starting alpha must be a whole
    // number of fade steps: 2 / 0.005 gives 400.
    if (game::Equal(game::SelfReal(self, game::kVar_alpha), 0)) {
        RValue me = game::Invoke(self, self, game::kFn_This, {});
        RValue r = game::Invoke(self, self, game::kFn_instance_destroy, {me});
        r.Free();
    }
    return result;
}

namespace {

// How much of the ring's opacity is left as it grows: gone once pow reaches
// this, so a ring that lives many seconds shows only for the first one or two
// and never spreads into a wide sheet over the ground.
constexpr double kBlapVisiblePow = 8;

double Blap_DrawAlpha(KXObjectBase* self) {
    const double grown = game::SelfReal(self, game::kVar_pow) / kBlapVisiblePow;
    const double left = grown >= 1 ? 0 : 1 - grown;
    // The factor left falls in a straight line from 1 to 0 on top of the slower fall of alpha. At
    // the start this gives 2 / 10 * 1 = 0.2; after 80 steps alpha is 1.6 and pow is 4, so it gives
    // 0.16 * 0.5 = 0.08.
    return double(float(game::SelfReal(self, game::kVar_alpha) / 10 * left));
}

} // namespace

RValue* qvl_Object_obj_blap_Draw_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_blap_Draw_0", self, result);
    const double drawAlpha = Blap_DrawAlpha(self);
    for (int i = 0; i < 10; ++i) {
        frame.SetLine(1);
        game::CallDrop(self, self, game::kFn_draw_set_colour, {0xFFFFFF});
        game::CallDrop(self, self, game::kFn_draw_set_alpha, {drawAlpha});
        RValue size;
        RValue_MakeUndefined(&size);
        game::GetSelfAt(self, game::kVar_width, i, &size);
        // The added 1 keeps a ring from having no radius while pow is 0. At pow 4 a ring of width
        // 10 has radius 41 and one of width 1 has radius 5.
        const double radius = game::ToReal(size) * game::SelfReal(self, game::kVar_pow) + 1;
        size.Free();
        // The final 1 asks for an outline; with 0 the circles would be filled discs.
        game::CallDrop(self, self, game::kFn_draw_circle,
                       {game::SelfReal(self, game::kVar_x), game::SelfReal(self, game::kVar_y), radius, 1});
        // Colour and opacity are global drawing state, so they are put back or whatever is drawn
        // next would inherit the faded alpha.
        game::CallDrop(self, self, game::kFn_draw_set_alpha, {1});
        game::CallDrop(self, self, game::kFn_draw_set_colour, {0xFFFFFF});
    }
    return result;
}

RValue* qvl_Object_obj_blap_PreCreate_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_blap_PreCreate_0", self, result);
    Event_PerformInherited(static_cast<CInstance*>(self), static_cast<CInstance*>(other));
    return result;
}
