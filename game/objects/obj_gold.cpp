// The events of obj_gold: a score pickup that bursts into sparks.

#include "module/GameFunctions.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"
#include "world/events/EventDispatch.h"

// Gives the player one point when touched, then replaces itself with a sound and a burst of
// sparks. In the collision event self is the gold and other is the player, so the score is written
// to other while the position comes from self. Each spark is created first and then given its
// speed from outside.
RValue* qvl_Object_obj_gold_Create_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_gold_Create_0", self, result);
    return result;
}

RValue* qvl_Object_obj_gold_Collision_obj_Player(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_gold_Collision_obj_Player", self, result);
    frame.SetLine(1);
    RValue score, one = game::Num(1), sum = game::Undefined();
    RValue_MakeUndefined(&score);
    game::GetSelf(other, game::kVar_game_score, &score);
    // The sum is made on the values themselves and stored back in the player, so score and sum are
    // both released afterwards.
    RValue_Add(&sum, &score, &one);
    game::SetSelf(other, game::kVar_game_score, &sum);
    score.Free();
    sum.Free();
    frame.SetLine(2);
    RValue me = game::Invoke(self, other, game::kFn_This, {});
    // The destroy does not end the event: the sound and the sparks below still run, and still read
    // x and y from this instance.
    RValue r = game::Invoke(self, other, game::kFn_instance_destroy, {me});
    r.Free();
    frame.SetLine(3);
    game::CallDrop(self, other, game::kFn_audio_play_sound, {7, 1, 0});
    frame.SetLine(4);
    const double count = game::CallReals(self, other, game::kFn_irandom_range, {5, 10});
    // The count is a whole number from 5 to 10. Stopping at 0.5 rather than 0 leaves room for
    // rounding: a count of 7 runs for n = 7 down to 1, which is seven sparks.
    for (double n = count; n > 0.5; n -= 1) {
        frame.SetLine(5);
        RValue spark = game::Invoke(self, other,  game::kFn_instance_create_layer,
                                    {game::Num(game::SelfReal(self, game::kVar_x)),
                                     game::Num(game::SelfReal(self, game::kVar_y)), game::Str("Particles"),
                                     game::Num(16)});
        // The body runs with the new spark as self. Its Create event has already run by now, so
        // these writes replace whatever speed it set.
        game::WithEach(self, &spark, [&](KXObjectBase* withSelf, KXObjectBase* withOther) {
            frame.SetLine(6);
            game::SetSelfReal(withSelf, game::kVar_pow, 18);
            game::SetSelfReal(withSelf, game::kVar_dir, game::CallReals(withSelf, withOther, game::kFn_random, {360}));
            const double pow = game::SelfReal(withSelf, game::kVar_pow);
            const double dir = game::SelfReal(withSelf, game::kVar_dir);
            // Splits one speed and angle into two axes, so the sparks leave at equal speed in
            // different directions. With pow 18 and dir 90, hsp is 0 and vsp is -18, which is
            // upwards as y grows downwards.
            game::SetSelfReal(withSelf, game::kVar_hsp, game::CallReals(withSelf, withOther, game::kFn_lengthdir_x, {pow, dir}));
            game::SetSelfReal(withSelf, game::kVar_vsp, game::CallReals(withSelf, withOther, game::kFn_lengthdir_y, {pow, dir}));
        });
        spark.Free();
    }
    return result;
}

RValue* qvl_Object_obj_gold_PreCreate_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_gold_PreCreate_0", self, result);
    Event_PerformInherited(static_cast<CInstance*>(self), static_cast<CInstance*>(other));
    return result;
}
