// The events of obj_walkable: each ground marker frees its cell of the raiders' path grid.

#include "module/GameFunctions.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"
#include "world/events/EventDispatch.h"

RValue* qvl_Object_obj_walkable_Step_1(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_walkable_Step_1", self, result);
    frame.SetLine(1);
    RValue grid;
    RValue_MakeUndefined(&grid);
    game::GetGlobal(game::kVar_grid, &grid);
    // The column is rounded, the row is truncated by the grid itself.
    const double h = game::CallReals(self, self, game::kFn_round, {game::SelfReal(self, game::kVar_x) / 256});
    RValue r = game::Invoke(self, self, game::kFn_mp_grid_clear_cell,
                            {grid, game::Num(h), game::Num(game::SelfReal(self, game::kVar_y) / 256)});
    r.Free();
    return result;
}

RValue* qvl_Object_obj_walkable_PreCreate_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_walkable_PreCreate_0", self, result);
    Event_PerformInherited(static_cast<CInstance*>(self), static_cast<CInstance*>(other));
    return result;
}
