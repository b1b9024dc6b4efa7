// The events of obj_part_spark: a spark that spins, slides to a halt and fades;
// it stays in the room until the room ends.

#include "module/GameFunctions.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"
#include "world/events/EventDispatch.h"

RValue* qvl_Object_obj_part_spark_Create_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_part_spark_Create_0", self, result);
    frame.SetLine(1);
    game::SetSelfReal(self, game::kVar_hsp, 0);
    game::SetSelfReal(self, game::kVar_vsp, 0);
    game::SetSelfReal(self, game::kVar_image_alpha, 1);
    game::SetSelfReal(self, game::kVar_rotsp, game::CallReals(self, self, game::kFn_random_range, {1, 8}));
    return result;
}

RValue* qvl_Object_obj_part_spark_Step_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_part_spark_Step_0", self, result);
    frame.SetLine(1);
    game::SetSelfReal(self, game::kVar_image_angle,
                      game::SelfReal(self, game::kVar_image_angle) + game::SelfReal(self, game::kVar_rotsp));
    frame.SetLine(2);
    const double fade = game::CallReals(self, self, game::kFn_random_range, {0.5, 2}) * 0.02;
    game::SetSelfReal(self, game::kVar_image_alpha, game::SelfReal(self, game::kVar_image_alpha) - fade);
    frame.SetLine(3);
    const double hsp = game::SelfReal(self, game::kVar_hsp);
    game::SetSelfReal(self, game::kVar_hsp, hsp - hsp / 10);
    const double vsp = game::SelfReal(self, game::kVar_vsp);
    game::SetSelfReal(self, game::kVar_vsp, vsp - vsp / 10);
    frame.SetLine(4);
    game::SetSelfReal(self, game::kVar_x, game::SelfReal(self, game::kVar_x) + game::SelfReal(self, game::kVar_hsp));
    game::SetSelfReal(self, game::kVar_y, game::SelfReal(self, game::kVar_y) + game::SelfReal(self, game::kVar_vsp));
    return result;
}

RValue* qvl_Object_obj_part_spark_PreCreate_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_part_spark_PreCreate_0", self, result);
    Event_PerformInherited(static_cast<CInstance*>(self), static_cast<CInstance*>(other));
    return result;
}
