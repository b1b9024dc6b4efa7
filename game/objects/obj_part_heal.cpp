// The events of obj_part_heal: a heal mark that waits its delay, then rises
// and fades in and out over its life (its sway phase kept, though unread).

#include "module/GameFunctions.h"
#include "objects/SharedBehaviours.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"
#include "world/events/EventDispatch.h"



// Starts an invisible mark with random speed, life and delay, so that marks created together do
// not move in step. Step counts the delay down and, once it is 0, hands the instance to the shared
// Marks_Fade on each step. The fields set at creation are the state the mark starts from, so they
// must be in place before the first Step.
RValue* qvl_Object_obj_part_heal_Create_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_part_heal_Create_0", self, result);
    frame.SetLine(1);
    game::SetSelfReal(self, game::kVar_image_alpha, 0);
    game::SetSelfReal(self, game::kVar_alpha, 0);
    game::SetSelfReal(self, game::kVar_wave_pace, game::CallReals(self, self, game::kFn_random_range, {0.1, 0.2}));
    game::SetSelfReal(self, game::kVar_wave, 0);
    game::SetSelfReal(self, game::kVar_ysp, game::CallReals(self, self, game::kFn_random_range, {0.5, 2}));
    game::SetSelfReal(self, game::kVar_life, game::CallReals(self, self, game::kFn_irandom_range, {50, 200}));
    frame.SetLine(2);
    // Both arguments are drawn before choose picks.
    const double wait = game::CallReals(self, self, game::kFn_irandom_range, {0, 60});
    // About half of the marks start at once, and the others wait up to 60 steps.
    game::SetSelfReal(self, game::kVar_delay, game::CallReals(self, self, game::kFn_choose, {0, wait}));
    return result;
}

RValue* qvl_Object_obj_part_heal_Step_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_part_heal_Step_0", self, result);
    frame.SetLine(1);
    // The delay is a whole number and drops by 1, so it lands on 0 and stays there, since the
    // guard keeps it from going negative.
    if (game::Above(game::SelfReal(self, game::kVar_delay), 0))
        game::SetSelfReal(self, game::kVar_delay, game::SelfReal(self, game::kVar_delay) - 1);
    frame.SetLine(2);
    // Tested after the countdown, so the step that reaches 0 already fades. A delay of 3 goes 2,
    // 1, 0 and the mark starts in the third step; a delay of 0 starts it in the first.
    if (game::Equal(game::SelfReal(self, game::kVar_delay), 0)) game::Marks_Fade(self, true);
    return result;
}

RValue* qvl_Object_obj_part_heal_PreCreate_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_part_heal_PreCreate_0", self, result);
    Event_PerformInherited(static_cast<CInstance*>(self), static_cast<CInstance*>(other));
    return result;
}
