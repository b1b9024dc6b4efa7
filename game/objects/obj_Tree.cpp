// The events of obj_Tree: a prop that sorts its depth against the player.

#include "module/GameFunctions.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"
#include "world/events/EventDispatch.h"
#include "core/code/VariableSlot.h"
#include "core/value/ValueOperators.h"


namespace {

// The prop draws over the player while it stands lower in the room.
void Tree_SortAgainstPlayer(KXObjectBase* self, double nearDepth, double farDepth) {
    RValue playerY;
    RValue_MakeUndefined(&playerY);
    if (!Variable_GetValueFromTargetIdChecked(23, game::VariableId(game::kVar_y), kVariableNoIndex, &playerY))
        return;
    RValue ownY = game::Num(game::SelfReal(self, game::kVar_y));
    const bool lower = RValue_Compare(&ownY, &playerY, g_MathEpsilon, true) > 0;
    playerY.Free();
    game::SetSelfReal(self, game::kVar_depth, lower ? nearDepth : farDepth);
}

} // namespace

RValue* qvl_Object_obj_Tree_Create_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_Tree_Create_0", self, result);
    frame.SetLine(1);
    game::SetSelfReal(self, game::kVar_image_alpha, 1);
    return result;
}

RValue* qvl_Object_obj_Tree_Step_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_Tree_Step_0", self, result);
    frame.SetLine(1);
    Tree_SortAgainstPlayer(self, 99, 101);
    return result;
}

RValue* qvl_Object_obj_Tree_PreCreate_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_Tree_PreCreate_0", self, result);
    Event_PerformInherited(static_cast<CInstance*>(self), static_cast<CInstance*>(other));
    return result;
}
