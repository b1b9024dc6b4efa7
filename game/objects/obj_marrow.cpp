// The events of obj_marrow: the captain, who sorts his depth against the player
// and marks in the experience file that he has been met.

#include "module/GameFunctions.h"
#include "objects/SharedBehaviours.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"
#include "world/events/EventDispatch.h"
#include "core/code/VariableSlot.h"
#include "core/value/ValueOperators.h"



// Sets a starting depth and, when the global title is still 0, records title as 1 in the player's
// ini file. The global and the file entry are set together, so later creations in the same run
// find the global at 1 and leave the file alone. Each step then repeats the depth sorting.
RValue* qvl_Object_obj_marrow_Create_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_marrow_Create_0", self, result);
    frame.SetLine(1);
    game::SetSelfReal(self, game::kVar_depth, -5);
    frame.SetLine(2);
    if (game::Equal(game::GlobalReal(game::kVar_title), 0)) {
        RValue r = game::Invoke(self, self, game::kFn_ini_open, {game::Str("playerexperience.ini")});
        r.Free();
        // The write has to fall between the open and the close, and the close is what saves the
        // file. The one r is reused, so each result is freed before the next is assigned.
        r = game::Invoke(self, self, game::kFn_ini_write_real, {game::Str("a"), game::Str("title"), game::Num(1)});
        r.Free();
        r = game::Invoke(self, self, game::kFn_ini_close, {});
        r.Free();
        game::SetGlobalReal(game::kVar_title, 1);
    }
    return result;
}

RValue* qvl_Object_obj_marrow_Step_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_marrow_Step_0", self, result);
    frame.SetLine(1);
    // Both numbers are one lower than those the tree passes, 99 and 101.
    game::Props_SortAgainstPlayer(self, 98, 100);
    return result;
}

RValue* qvl_Object_obj_marrow_PreCreate_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_marrow_PreCreate_0", self, result);
    Event_PerformInherited(static_cast<CInstance*>(self), static_cast<CInstance*>(other));
    return result;
}
