// The events of obj_item: a carried-item pickup that slides to a halt, may
// blink away, and fills the player's first free inventory slot.

#include "module/GameFunctions.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"
#include "world/events/EventDispatch.h"
#include "core/code/VariableAccess.h"
#include "core/value/ValueOperators.h"

// Slides, ages and waits to be picked up by the player. Create sets a resting coconut that will
// despawn; whoever spawns one can then overwrite item, hsp, vsp or despawn. Step moves it, slows
// it and runs the timer that leads to blinking and removal. On contact with the player, the value
// in item goes into an inventory slot and the instance destroys itself.
RValue* qvl_Object_obj_item_Create_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_item_Create_0", self, result);
    frame.SetLine(1);
    RValue kind = game::Str("coconut");
    game::SetSelf(self, game::kVar_item, &kind);
    kind.Free();
    game::SetSelfReal(self, game::kVar_despawn, 1);
    game::SetSelfReal(self, game::kVar_timer, 0);
    game::SetSelfReal(self, game::kVar_hsp, 0);
    game::SetSelfReal(self, game::kVar_vsp, 0);
    game::SetSelfReal(self, game::kVar_drowning, 0);
    return result;
}

RValue* qvl_Object_obj_item_Step_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_item_Step_0", self, result);
    frame.SetLine(1);
    game::SetSelfReal(self, game::kVar_x, game::SelfReal(self, game::kVar_x) + game::SelfReal(self, game::kVar_hsp));
    game::SetSelfReal(self, game::kVar_y, game::SelfReal(self, game::kVar_y) + game::SelfReal(self, game::kVar_vsp));
    frame.SetLine(2);
    const double hsp = game::SelfReal(self, game::kVar_hsp);
    // Each step keeps nine tenths of the speed, and the move above uses the speed from before the
    // cut. From hsp 10 the moves are 10, 9, 8.1 and so on, so the whole slide comes close to 100,
    // ten times the starting speed.
    game::SetSelfReal(self, game::kVar_hsp, hsp - hsp / 10);
    const double vsp = game::SelfReal(self, game::kVar_vsp);
    game::SetSelfReal(self, game::kVar_vsp, vsp - vsp / 10);
    frame.SetLine(3);
    // With despawn at 0 the timer stands still, so the item neither blinks nor expires.
    if (game::SelfReal(self, game::kVar_despawn) > 0.5) {
        game::SetSelfReal(self, game::kVar_timer, game::SelfReal(self, game::kVar_timer) + 1);
        // From timer 301 on, the opacity flips between 0 and 1 on each step, which makes the
        // blink.
        if (game::Above(game::SelfReal(self, game::kVar_timer), 300))
            game::SetSelfReal(self, game::kVar_image_alpha, game::SelfReal(self, game::kVar_image_alpha) > 0.5 ? 0 : 1);
        // Reached at timer 401, after about a hundred steps of blinking.
        if (game::Above(game::SelfReal(self, game::kVar_timer), 400)) {
            RValue r = game::Invoke(self, self, game::kFn_instance_destroy, {});
            r.Free();
        }
    }
    return result;
}

RValue* qvl_Object_obj_item_Collision_obj_Player(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_item_Collision_obj_Player", self, result);
    frame.SetLine(1);
    constexpr int kItemPlayerObject = 23;
    const int inventory = game::VariableId(game::kVar_inventory);
    double placed = 0;
    // Slots 1 to 5 are searched in rising order, so the lowest free one is filled; index 0 is not
    // looked at.
    for (int slot = 1; slot <= 5; ++slot) {
        frame.SetLine(2);
        RValue element;
        RValue_MakeUndefined(&element);
        Variable_GetValueFromTargetIdChecked(kItemPlayerObject, inventory, slot, &element);
        // A slot holding -1 is free. The compare allows for g_MathEpsilon, and a result of 0 means
        // equal.
        RValue free = game::Num(-1);
        const bool empty = RValue_Compare(&element, &free, g_MathEpsilon, false) == 0;
        element.Free();
        // The loop runs on after a hit, and placed keeps the same item out of later free slots.
        // With slot 1 taken and 2 to 5 free, only slot 2 is filled. With no free slot nothing
        // happens, and the item stays on the ground.
        if (empty && game::Equal(placed, 0)) {
            frame.SetLine(3);
            game::CallDrop(self, self, game::kFn_audio_play_sound, {8, 1, 0});
            RValue kind;
            RValue_MakeUndefined(&kind);
            game::GetSelf(self, game::kVar_item, &kind);
            Variable_SetValueOnId(kItemPlayerObject, inventory, slot, &kind);
            kind.Free();
            placed = 1;
            RValue me = game::Invoke(self, self, game::kFn_This, {});
            RValue r = game::Invoke(self, self, game::kFn_instance_destroy, {me});
            r.Free();
        }
    }
    return result;
}

RValue* qvl_Object_obj_item_PreCreate_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_item_PreCreate_0", self, result);
    Event_PerformInherited(static_cast<CInstance*>(self), static_cast<CInstance*>(other));
    return result;
}
