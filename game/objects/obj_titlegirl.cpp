// The events of obj_titlegirl: the figure that bobs on the title screen,
// hidden until the title screen shows it.

#include "module/GameFunctions.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"
#include "world/events/EventDispatch.h"

// Swings a figure up and down around the height where it was placed. Create saves that height in
// basey and zeroes the phase woosh; Step derives y from those two alone, so no error builds up in
// the position. Nothing here raises image_alpha from 0; obj_titlescreen's Step does.
RValue* qvl_Object_obj_titlegirl_Create_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_titlegirl_Create_0", self, result);
    frame.SetLine(1);
    game::SetSelfReal(self, game::kVar_image_alpha, 0);
    game::SetSelfReal(self, game::kVar_woosh, 0);
    game::SetSelfReal(self, game::kVar_basey, game::SelfReal(self, game::kVar_y));
    return result;
}

RValue* qvl_Object_obj_titlegirl_Step_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_titlegirl_Step_0", self, result);
    frame.SetLine(1);
    // Each step adds pi/300, so a full swing takes 600 steps; after 150 the sine is 1 and y is
    // basey + 80.
    game::SetSelfReal(self, game::kVar_woosh, game::SelfReal(self, game::kVar_woosh) + 0.010471975511966);
    frame.SetLine(2);
    const double s = game::CallReals(self, self, game::kFn_sin, {game::SelfReal(self, game::kVar_woosh)});
    game::SetSelfReal(self, game::kVar_y, game::SelfReal(self, game::kVar_basey) + s * 80);
    return result;
}

RValue* qvl_Object_obj_titlegirl_PreCreate_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int,
                                             RValue**) {
    CompiledFrame frame("qvl_Object_obj_titlegirl_PreCreate_0", self, result);
    Event_PerformInherited(static_cast<CInstance*>(self), static_cast<CInstance*>(other));
    return result;
}
