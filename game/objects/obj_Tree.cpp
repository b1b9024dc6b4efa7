// The events of obj_Tree: a prop that sorts its depth against the player.

#include "module/GameFunctions.h"
#include "objects/SharedBehaviours.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"
#include "world/events/EventDispatch.h"
#include "core/code/VariableSlot.h"
#include "core/value/ValueOperators.h"



// Makes the instance fully opaque at creation, then on each step hands it to the shared prop
// sorting with its own pair of numbers, 99 and 101. It keeps no other state, and PreCreate only
// runs the inherited event.
RValue* qvl_Object_obj_Tree_Create_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_Tree_Create_0", self, result);
    frame.SetLine(1);
    game::SetSelfReal(self, game::kVar_image_alpha, 1);
    return result;
}

RValue* qvl_Object_obj_Tree_Step_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_Tree_Step_0", self, result);
    frame.SetLine(1);
    // The sort is repeated on each step because the player may have moved since the last one.
    game::Props_SortAgainstPlayer(self, 99, 101);
    return result;
}

RValue* qvl_Object_obj_Tree_PreCreate_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_Tree_PreCreate_0", self, result);
    Event_PerformInherited(static_cast<CInstance*>(self), static_cast<CInstance*>(other));
    return result;
}
