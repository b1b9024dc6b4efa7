// The events of obj_firemage: a raider that only picks its pose (shooting,
// walking, recovering) from what the raiders' begin step left.

#include "core/code/VariableAccess.h"
#include "core/code/VariableSlot.h"
#include "core/value/MathEpsilon.h"
#include "core/value/ValueOperators.h"
#include "module/GameFunctions.h"
#include "objects/SharedBehaviours.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"
#include "world/events/EventDispatch.h"

namespace {

// Chooses sprite and facing anew on each step from attack_timer, recover_timer and the distance to
// the player, object 23. The timers are only read here, so they must be up to date before this
// Step runs. The attack or walk pose is set first and the recovery pose is laid over it, so the
// last write wins.
constexpr int kFireMagePlayerObject = 23;

} // namespace

RValue* qvl_Object_obj_firemage_Step_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_firemage_Step_0", self, result);
    frame.SetLine(3);
    // The attack pose needs both a running attack_timer and a player nearer than 100; a raider
    // still timing an attack at distance 150 walks instead.
    if (!game::Equal(game::SelfReal(self, game::kVar_attack_timer), 0) &&
        game::Above(100, game::CallReals(self, self, game::kFn_distance_to_object, {double(kFireMagePlayerObject)}))) {
        frame.SetLine(5);
        game::SetSelfReal(self, game::kVar_image_angle, 0);
        frame.SetLine(6);
        game::SetSelfReal(self, game::kVar_sprite_index, 38);
    } else {
        frame.SetLine(10);
        // Facing starts as 1 and is then flipped, so a player who crosses back over is followed.
        // The attack branch leaves the facing as it was.
        game::SetSelfReal(self, game::kVar_image_xscale, 1);
        frame.SetLine(11);
        if (game::Raiders_PlayerLeft(self)) game::SetSelfReal(self, game::kVar_image_xscale, -1);
        frame.SetLine(12);
        game::SetSelfReal(self, game::kVar_sprite_index, 41);
    }
    frame.SetLine(15);
    // With attack_timer 12, distance 60 and recover_timer 5, sprite 38 is set above and replaced
    // by 27 here before anything is drawn.
    if (!game::Equal(game::SelfReal(self, game::kVar_recover_timer), 0)) {
        frame.SetLine(17);
        if (game::Raiders_PlayerLeft(self)) game::SetSelfReal(self, game::kVar_image_xscale, -1);
        frame.SetLine(18);
        game::SetSelfReal(self, game::kVar_sprite_index, 27);
    }
    return result;
}

RValue* qvl_Object_obj_firemage_PreCreate_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int,
                                            RValue**) {
    CompiledFrame frame("qvl_Object_obj_firemage_PreCreate_0", self, result);
    frame.SetLine(1);
    Event_PerformInherited(static_cast<CInstance*>(self), static_cast<CInstance*>(other));
    return result;
}
