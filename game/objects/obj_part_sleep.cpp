// The events of obj_part_sleep: a sleep mark that rises, sways and fades in
// and out over its life.

#include "module/GameFunctions.h"
#include "objects/SharedBehaviours.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"
#include "world/events/EventDispatch.h"



// Shows a mark that swings from side to side around its real position. Create starts it invisible
// with random pace, speed and life, Step passes it to the shared Marks_Fade, and Draw reads wave
// and image_alpha to place and blend the sprite. Unlike the heal mark it has no delay, so the fade
// begins with the first step.
RValue* qvl_Object_obj_part_sleep_Create_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_part_sleep_Create_0", self, result);
    frame.SetLine(1);
    game::SetSelfReal(self, game::kVar_image_alpha, 0);
    game::SetSelfReal(self, game::kVar_alpha, 0);
    game::SetSelfReal(self, game::kVar_wave_pace, game::CallReals(self, self, game::kFn_random_range, {0.1, 0.2}));
    game::SetSelfReal(self, game::kVar_wave, 0);
    game::SetSelfReal(self, game::kVar_ysp, game::CallReals(self, self, game::kFn_random_range, {0.5, 2}));
    game::SetSelfReal(self, game::kVar_life, game::CallReals(self, self, game::kFn_irandom_range, {50, 200}));
    return result;
}

RValue* qvl_Object_obj_part_sleep_Step_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_part_sleep_Step_0", self, result);
    frame.SetLine(1);
    game::Marks_Fade(self, true);
    return result;
}

RValue* qvl_Object_obj_part_sleep_Draw_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_part_sleep_Draw_0", self, result);
    frame.SetLine(1);
    // The sine takes radians and is scaled to at most 10 pixels either way: wave 0 gives no shift
    // and wave near 1.57 gives 10 to the right. The shift is added only while drawing, so x itself
    // never drifts.
    const double sway = game::CallReals(self, self, game::kFn_sin, {game::SelfReal(self, game::kVar_wave)}) * 10;
    // An object with its own Draw event gets no default drawing, so the sprite is drawn here. The
    // opacity has to be passed by hand because this call does not take it from the instance;
    // 0xFFFFFF leaves the colours untinted.
    game::CallDrop(self, self, game::kFn_draw_sprite_ext,
                   {37, 0, game::SelfReal(self, game::kVar_x) + sway, game::SelfReal(self, game::kVar_y), 1, 1, 0,
                    0xFFFFFF, game::SelfReal(self, game::kVar_image_alpha)});
    return result;
}

RValue* qvl_Object_obj_part_sleep_PreCreate_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_part_sleep_PreCreate_0", self, result);
    Event_PerformInherited(static_cast<CInstance*>(self), static_cast<CInstance*>(other));
    return result;
}
