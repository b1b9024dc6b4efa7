// The motion, motion-planning and game and room control built-ins are not
// built yet: each reports so.
#include "world/builtins/GameMotionBuiltins.h"

#include "core/error/RuntimeError.h"

namespace {
// The name is passed as the value for %s and not as the format itself, so its characters are never
// interpreted. Every built-in below comes through here and does nothing else, which means that
// arguments are not checked and result is not written.
void NotBuilt(const char* name) { Error_Report("%s: not available", name); }
} // namespace

// Each definition must keep the parameter types declared in the header. A differing list would
// compile as a separate overload and leave the declared function undefined at link time. The
// parameters are unnamed because none is used.
void F_MoveRandom(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("move_random"); }
// The text passed on is the script spelling, lower case with underscores, so the message names the
// function as a script writes it and not as the C++ symbol.
void F_MoveSnap(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("move_snap"); }
void F_MoveTowardsPoint(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("move_towards_point"); }
void F_MoveContactSolid(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("move_contact_solid"); }
void F_MoveContactAll(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("move_contact_all"); }
void F_MoveOutsideSolid(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("move_outside_solid"); }
void F_MoveOutsideAll(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("move_outside_all"); }
void F_MoveBounceSolid(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("move_bounce_solid"); }
void F_MoveBounceAll(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("move_bounce_all"); }
void F_MoveWrap(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("move_wrap"); }
// The entries from F_MoveRandom to F_PathEnd are also defined in MotionBuiltins.cpp. Linking that
// file next to this one gives duplicate symbols unless they are removed here.
void F_MotionSet(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("motion_set"); }
void F_MotionAdd(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("motion_add"); }
void F_PathStart(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("path_start"); }
void F_PathEnd(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("path_end"); }
// None of the planning calls touches the instance or a path: self is ignored, so position and
// speed stay as they were.
void F_MpLinearStep(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("mp_linear_step"); }
void F_MpLinearPath(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("mp_linear_path"); }
void F_MpLinearStepObject(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("mp_linear_step_object"); }
void F_MpLinearPathObject(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("mp_linear_path_object"); }
void F_MpPotentialSettings(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("mp_potential_settings"); }
void F_MpPotentialStep(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("mp_potential_step"); }
void F_MpPotentialPath(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("mp_potential_path"); }
void F_MpPotentialStepObject(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("mp_potential_step_object"); }
void F_MpPotentialPathObject(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("mp_potential_path_object"); }
// No grid is made and no handle is written, so result must not be taken for a grid index after
// this call.
void F_MpGridCreate(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("mp_grid_create"); }
void F_MpGridDestroy(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("mp_grid_destroy"); }
void F_MpGridClearAll(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("mp_grid_clear_all"); }
void F_MpGridClearCell(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("mp_grid_clear_cell"); }
void F_MpGridClearRectangle(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("mp_grid_clear_rectangle"); }
void F_MpGridAddCell(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("mp_grid_add_cell"); }
// No cell value is written; result keeps its earlier content, which is not an answer about the
// cell.
void F_MpGridGetCell(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("mp_grid_get_cell"); }
void F_MpGridAddRectangle(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("mp_grid_add_rectangle"); }
void F_MpGridAddInstances(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("mp_grid_add_instances"); }
void F_MpGridPath(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("mp_grid_path"); }
void F_MpGridDraw(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("mp_grid_draw"); }
// The script name splits "ds" off as a word of its own, so it cannot be derived by copying the C++
// name in lower case.
void F_MpGridToDsGrid(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("mp_grid_to_ds_grid"); }
// No room change is requested by this or the next two entries.
void F_RoomGoto(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("room_goto"); }
void F_RoomGotoPrevious(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("room_goto_previous"); }
void F_RoomGotoNext(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("room_goto_next"); }
// Unlike the goto entries, this name and room_next carry no "goto", so the pairs are easily
// swapped when editing the strings.
void F_RoomPrevious(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("room_previous"); }
void F_RoomNext(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("room_next"); }
void F_RoomRestart(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("room_restart"); }
// Nothing is ended here, and the hooks of GameControlServices.h are not consulted.
void F_GameEnd(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("game_end"); }
void F_GameRestart(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("game_restart"); }
void F_GameLoad(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("game_load"); }
void F_GameSave(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("game_save"); }
// The buffer variants report under their own names, so a log tells them apart from game_save and
// game_load.
void F_GameSaveBuffer(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("game_save_buffer"); }
void F_GameLoadBuffer(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("game_load_buffer"); }
void F_TransitionDefine(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("transition_define"); }
// No truth value is written, so the call answers neither yes nor no.
void F_TransitionExists(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("transition_exists"); }
// No waiting is done here.
void F_Sleep(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("sleep"); }
// The argument is not forwarded to Scheduler_SetResolution, and the getter below does not ask
// Scheduler_GetResolution, so the remembered resolution is unaffected by either.
void F_SchedulerResolutionSet(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("scheduler_resolution_set"); }
void F_SchedulerResolutionGet(RValue*, CInstance*, CInstance*, int, RValue*) { NotBuilt("scheduler_resolution_get"); }
