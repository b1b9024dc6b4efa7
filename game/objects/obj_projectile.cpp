// The events of obj_projectile: the one flying weapon of both sides. It only
// flies and ages; its targets find it, take its damage and lower its pierce,
// and it ends itself in its own next step.

#include "module/GameFunctions.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"
#include "world/events/EventDispatch.h"

namespace {

// Moves a weapon along a fixed angle and removes it when the game is over, when it has aged too
// far or when its pierce is used up. Create sets harmless values, and the one who fires fills in
// side, angle, speed and damage afterwards. Step then runs a fixed order: end check, move, spin,
// age, pierce. Its three destroy checks share this helper, which passes no argument and so
// destroys the calling instance.
void Projectile_DestroySelf(KXObjectBase* self) {
    game::HeldValue r(game::Invoke(self, self, game::kFn_instance_destroy, {}));
    r.Free();
}

} // namespace

RValue* qvl_Object_obj_projectile_Create_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_projectile_Create_0", self, result);
    frame.SetLine(1);
    game::SetSelfReal(self, game::kVar_evil, 0);
    frame.SetLine(2);
    game::SetSelfReal(self, game::kVar_move_angle, 0);
    frame.SetLine(3);
    game::SetSelfReal(self, game::kVar_move_speed, 0);
    frame.SetLine(4);
    game::SetSelfReal(self, game::kVar_projectile_damage, 0);
    frame.SetLine(5);
    game::SetSelfReal(self, game::kVar_timer, 0);
    frame.SetLine(6);
    game::SetSelfReal(self, game::kVar_spin, 0);
    frame.SetLine(8);
    // Pierce is the number of hits the weapon can still make. At 1 the first hit brings it to 0
    // and Step removes it; a weapon given 3 goes on after two hits.
    game::SetSelfReal(self, game::kVar_pierce, 1);
    return result;
}

RValue* qvl_Object_obj_projectile_Step_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_projectile_Step_0", self, result);
    // The event goes on after each destroy: a weapon ended early still moves
    // and ages in that step, unseen, and is removed once.
    frame.SetLine(1);
    game::HeldValue end;
    game::GetGlobal(game::kVar_End, &end);
    // The global End is compared with 1 exactly, so other non-zero values do not end the weapon.
    const bool over = RValue_EqualsInt(&end, 1);
    end.Free();
    if (over) {
        frame.SetLine(2);
        Projectile_DestroySelf(self);
    }
    frame.SetLine(5);
    // Speed and angle are turned into an x and a y part. With speed 10, angle 0 adds 10 to x, and
    // angle 90 takes 10 from y, since y grows downwards.
    const double speed = game::SelfReal(self, game::kVar_move_speed);
    const double angle = game::SelfReal(self, game::kVar_move_angle);
    game::SetSelfReal(self, game::kVar_x,
                      game::SelfReal(self, game::kVar_x) +
                          game::CallReals(self, self, game::kFn_lengthdir_x, {speed, angle}));
    frame.SetLine(6);
    game::SetSelfReal(self, game::kVar_y,
                      game::SelfReal(self, game::kVar_y) +
                          game::CallReals(self, self, game::kFn_lengthdir_y,
                                          {game::SelfReal(self, game::kVar_move_speed),
                                           game::SelfReal(self, game::kVar_move_angle)}));
    frame.SetLine(8);
    game::HeldValue spin;
    game::GetSelf(self, game::kVar_spin, &spin);
    const bool spinning = RValue_ToBool(&spin);
    spin.Free();
    if (spinning) {
        frame.SetLine(9);
        // Only the picture turns, a full circle in 24 steps; the flight follows move_angle and is
        // not affected.
        game::SetSelfReal(self, game::kVar_image_angle, game::SelfReal(self, game::kVar_image_angle) + 15);
    }
    frame.SetLine(12);
    game::HeldValue timer;
    game::HeldValue aged;
    game::GetSelf(self, game::kVar_timer, &timer);
    // The new age goes into a second value, which is stored and then kept until the test below, so
    // it is freed later than timer.
    game::Increment(&aged, timer);
    game::SetSelf(self, game::kVar_timer, &aged);
    timer.Free();
    frame.SetLine(13);
    // The timer starts at 0 and must exceed 500, so a weapon that hits nothing is removed in its
    // 501st step.
    const bool expired = RValue_GreaterThanInt(&aged, 500);
    aged.Free();
    if (expired) {
        frame.SetLine(14);
        Projectile_DestroySelf(self);
    }
    frame.SetLine(17);
    game::HeldValue pierce;
    game::GetSelf(self, game::kVar_pierce, &pierce);
    // Pierce is lowered from outside, so a hit made after this event has run takes effect in the
    // weapon's next step, once it has moved again.
    const bool spent = RValue_LessThanInt(&pierce, 1);
    pierce.Free();
    if (spent) {
        frame.SetLine(18);
        Projectile_DestroySelf(self);
    }
    return result;
}

RValue* qvl_Object_obj_projectile_Draw_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_projectile_Draw_0", self, result);
    frame.SetLine(4);
    // Draws with the instance's own sprite settings, which is how the image_angle turned in Step
    // becomes visible.
    game::HeldValue r(game::Invoke(self, self, game::kFn_draw_self, {}));
    r.Free();
    return result;
}

RValue* qvl_Object_obj_projectile_PreCreate_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int,
                                              RValue**) {
    CompiledFrame frame("qvl_Object_obj_projectile_PreCreate_0", self, result);
    frame.SetLine(1);
    Event_PerformInherited(static_cast<CInstance*>(self), static_cast<CInstance*>(other));
    return result;
}
