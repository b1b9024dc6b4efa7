/*
 * Holds the parts of object events that several objects have in common, each working on the
 * variables of the instance passed as self. The prop and raider helpers compare self with the
 * first instance of object 23, while the mark and fragment helpers advance an animation by one
 * step per call. Fragments_Create has to run before Fragments_Step, which reads the spin and
 * speeds it sets.
 */
#include "objects/SharedBehaviours.h"

#include "module/GameFunctions.h"
#include "support/GameNumbers.h"
#include "core/code/VariableSlot.h"
#include "core/value/ValueOperators.h"

namespace game {

// Marks_Fade uses this same value for its increment and its end test, so the two agree.
constexpr double kMarksPi = 3.14159265358979;

// The prop draws over the player while it stands lower in the room.
void Props_SortAgainstPlayer(KXObjectBase* self, double nearDepth, double farDepth) {
    // Without a player the depth stays as it was. At equal heights the prop counts as not lower
    // and takes farDepth.
    RValue playerY;
    RValue_MakeUndefined(&playerY);
    if (!Variable_GetValueFromTargetIdChecked(23, game::VariableId(game::kVar_y), kVariableNoIndex, &playerY))
        return;
    RValue ownY = game::Num(game::SelfReal(self, game::kVar_y));
    const bool lower = RValue_Compare(&ownY, &playerY, g_MathEpsilon, true) > 0;
    playerY.Free();
    game::SetSelfReal(self, game::kVar_depth, lower ? nearDepth : farDepth);
}

// The same x, within the epsilon, is not left.
bool Raiders_PlayerLeft(KXObjectBase* self) {
    RValue px, own;
    RValue_MakeUndefined(&px);
    if (!Variable_GetValueFromTargetIdChecked(23, game::VariableId(game::kVar_x), kVariableNoIndex, &px)) {
        px.Free();
        return false;
    }
    RValue_MakeReal(&own, game::SelfReal(self, game::kVar_x));
    const bool left = RValue_Compare(&px, &own, g_MathEpsilon, true) == -1;
    px.Free();
    return left;
}

// The number is taken before the value is freed, and the caller owns nothing.
double Objects_FirstReal(int object, int v) {
    RValue value;
    RValue_MakeUndefined(&value);
    Variable_GetValueFromTargetIdChecked(object, game::VariableId(v), kVariableNoIndex, &value);
    const double d = RValue_ToReal(&value);
    value.Free();
    return d;
}

// One fading step: grow the phase, show its sine, end at the half turn, rise.
void Marks_Fade(KXObjectBase* self, bool sway) {
    // With a life of 60 and a phase starting at 0, the sine peaks at step 30 and the phase reaches
    // pi at step 60. The end test is an equality, so life has to be a whole number of steps.
    game::SetSelfReal(self, game::kVar_alpha,
                      game::SelfReal(self, game::kVar_alpha) + kMarksPi / game::SelfReal(self, game::kVar_life));
    game::SetSelfReal(self, game::kVar_image_alpha,
                      game::CallReals(self, self, game::kFn_sin, {game::SelfReal(self, game::kVar_alpha)}));
    if (game::Equal(game::SelfReal(self, game::kVar_alpha), kMarksPi)) {
        RValue me = game::Invoke(self, self, game::kFn_This, {});
        RValue r = game::Invoke(self, self, game::kFn_instance_destroy, {me});
        r.Free();
    }
    // This and the rise still run in the step that destroys the mark.
    if (sway)
        game::SetSelfReal(self, game::kVar_wave,
                          game::SelfReal(self, game::kVar_wave) + game::SelfReal(self, game::kVar_wave_pace));
    game::SetSelfReal(self, game::kVar_y, game::SelfReal(self, game::kVar_y) - game::SelfReal(self, game::kVar_ysp));
}

// Speeds start at zero for the creator to overwrite; Raider_Hits does so for its blood.
void Fragments_Create(CompiledFrame& frame, KXObjectBase* self) {
    frame.SetLine(1);
    game::SetSelfReal(self, game::kVar_hsp, 0);
    game::SetSelfReal(self, game::kVar_vsp, 0);
    game::SetSelfReal(self, game::kVar_image_alpha, 1);
    game::SetSelfReal(self, game::kVar_rotsp, game::CallReals(self, self, game::kFn_random_range, {1, 8}));
}

void Fragments_Step(CompiledFrame& frame, KXObjectBase* self) {
    frame.SetLine(1);
    game::SetSelfReal(self, game::kVar_image_angle,
                      game::SelfReal(self, game::kVar_image_angle) + game::SelfReal(self, game::kVar_rotsp));
    frame.SetLine(2);
    // Between 0.01 and 0.04 per step, so full opacity lasts 25 to 100 steps.
    const double fade = game::CallReals(self, self, game::kFn_random_range, {0.5, 2}) * 0.02;
    game::SetSelfReal(self, game::kVar_image_alpha, game::SelfReal(self, game::kVar_image_alpha) - fade);
    frame.SetLine(3);
    const double hsp = game::SelfReal(self, game::kVar_hsp);
    // Each step keeps nine tenths, applied before the move: a speed of 18 moves 16.2 first and
    // about 162 in total.
    game::SetSelfReal(self, game::kVar_hsp, hsp - hsp / 10);
    const double vsp = game::SelfReal(self, game::kVar_vsp);
    game::SetSelfReal(self, game::kVar_vsp, vsp - vsp / 10);
    frame.SetLine(4);
    game::SetSelfReal(self, game::kVar_x, game::SelfReal(self, game::kVar_x) + game::SelfReal(self, game::kVar_hsp));
    game::SetSelfReal(self, game::kVar_y, game::SelfReal(self, game::kVar_y) + game::SelfReal(self, game::kVar_vsp));
}

} // namespace game
