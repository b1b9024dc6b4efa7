// The events of obj_SpearMaiden: a raider that picks its pose from what the
// raiders' begin step left, and walks with a squash and a tilt at every
// footfall.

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

// Chooses between an attack, a walk and a recovery pose each step, and animates the walk from a
// countdown. step_delay times the footfalls, step says which foot is down, and squash carries the
// vertical squeeze from one step to the next. Create sets these three before the step event reads
// them, and the recovery check comes last so that it overrides the pose picked earlier.
constexpr int kSpearMaidenPlayerObject = 23;

double SpearMaiden_Distance(KXObjectBase* self) {
    return game::CallReals(self, self, game::kFn_distance_to_object, {double(kSpearMaidenPlayerObject)});
}

} // namespace

RValue* qvl_Object_obj_SpearMaiden_Create_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int,
                                            RValue**) {
    CompiledFrame frame("qvl_Object_obj_SpearMaiden_Create_0", self, result);
    frame.SetLine(5);
    // The parent's create runs first, so the values set below win over any it gave the same
    // variables.
    Event_PerformInherited(static_cast<CInstance*>(self), static_cast<CInstance*>(other));
    frame.SetLine(7);
    game::SetSelfReal(self, game::kVar_squash, 1);
    frame.SetLine(10);
    game::SetSelfReal(self, game::kVar_step, 0);
    frame.SetLine(12);
    game::SetSelfReal(self, game::kVar_step_delay, 20);
    return result;
}

RValue* qvl_Object_obj_SpearMaiden_Step_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_SpearMaiden_Step_0", self, result);
    frame.SetLine(1);
    // The scale takes squash before it is eased, so a footfall's 0.7 is first seen on the
    // following step.
    game::SetSelfReal(self, game::kVar_image_yscale, game::SelfReal(self, game::kVar_squash));
    frame.SetLine(2);
    // The target of 1.1 lies past the clamp so that squash really arrives at 1 instead of only
    // nearing it. From 0.7 it goes to 0.74, then 0.776, and is back at 1 after 14 steps, within
    // the 20 between footfalls.
    const double eased = game::CallReals(self, self, game::kFn_lerp, {game::SelfReal(self, game::kVar_squash), 1.1, 0.1});
    game::SetSelfReal(self, game::kVar_squash, game::CallReals(self, self, game::kFn_clamp, {eased, 0, 1}));
    frame.SetLine(4);
    // Attacking needs a running attack_timer and a player closer than 100. In this branch
    // step_delay stands still, so the walk resumes its count where it stopped.
    if (!game::Equal(game::SelfReal(self, game::kVar_attack_timer), 0) &&
        game::Above(100, SpearMaiden_Distance(self))) {
        frame.SetLine(6);
        game::SetSelfReal(self, game::kVar_image_angle, 0);
        frame.SetLine(7);
        game::SetSelfReal(self, game::kVar_sprite_index, 19);
    } else {
        frame.SetLine(11);
        game::SetSelfReal(self, game::kVar_image_xscale, 1);
        frame.SetLine(12);
        if (game::Raiders_PlayerLeft(self)) game::SetSelfReal(self, game::kVar_image_xscale, -1);
        frame.SetLine(14);
        game::SetSelfReal(self, game::kVar_sprite_index, 15);
        frame.SetLine(16);
        game::SetSelfReal(self, game::kVar_step_delay, game::SelfReal(self, game::kVar_step_delay) - 1);
        frame.SetLine(17);
        // Counting down from 20, the footfall comes on the 20th walking step.
        if (game::Equal(game::SelfReal(self, game::kVar_step_delay), 0)) {
            frame.SetLine(19);
            // The footstep is heard only when the player is closer than 640; the squash and tilt
            // happen at any distance.
            if (game::Above(640, SpearMaiden_Distance(self)))
                game::CallDrop(self, self, game::kFn_audio_play_sound, {5, 1, 0});
            frame.SetLine(20);
            game::SetSelfReal(self, game::kVar_step_delay, 20);
            frame.SetLine(21);
            // Flips between 0 and 1, so footfalls alternate between a tilt of -30 and upright.
            game::SetSelfReal(self, game::kVar_step, game::SelfReal(self, game::kVar_step) > 0.5 ? 0 : 1);
            frame.SetLine(22);
            game::SetSelfReal(self, game::kVar_squash, 0.7);
            frame.SetLine(23);
            if (game::SelfReal(self, game::kVar_step) > 0.5) game::SetSelfReal(self, game::kVar_image_angle, -30);
            frame.SetLine(24);
            if (!(game::SelfReal(self, game::kVar_step) > 0.5)) game::SetSelfReal(self, game::kVar_image_angle, 0);
        }
    }
    frame.SetLine(28);
    if (!game::Equal(game::SelfReal(self, game::kVar_recover_timer), 0)) {
        frame.SetLine(30);
        // Held at 20 for as long as recovery lasts, so a full stride passes before the next
        // footfall.
        game::SetSelfReal(self, game::kVar_step_delay, 20);
        frame.SetLine(31);
        if (game::Raiders_PlayerLeft(self)) game::SetSelfReal(self, game::kVar_image_xscale, -1);
        frame.SetLine(32);
        game::SetSelfReal(self, game::kVar_sprite_index, 14);
    }
    return result;
}

RValue* qvl_Object_obj_SpearMaiden_PreCreate_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int,
                                               RValue**) {
    CompiledFrame frame("qvl_Object_obj_SpearMaiden_PreCreate_0", self, result);
    frame.SetLine(1);
    Event_PerformInherited(static_cast<CInstance*>(self), static_cast<CInstance*>(other));
    return result;
}
