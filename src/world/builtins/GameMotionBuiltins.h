/*
 * Gives every built-in of the group one signature, so that they can all be called alike: result
 * receives the answer, self and other are the instances in whose context the call runs, and args
 * holds argc script arguments. The motion commands have working definitions in MotionBuiltins.cpp,
 * and GameMotionBuiltins_StandIn.cpp defines the whole set as error reports. Both define the same
 * motion names, so a program can link only one definition of each.
 */
#pragma once
// The motion, motion-planning and game and room control built-ins of the
// game group (their registration is with the rest of the group).

#include "core/value/RValue.h"

// A forward declaration is enough because only pointers to the class appear, which keeps the
// instance model out of files that include this header.
class CInstance;

// Takes the horizontal and vertical snap steps; a step of zero or less leaves that axis unsnapped.
void F_MoveRandom(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MoveSnap(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes x, y and speed, in that order.
void F_MoveTowardsPoint(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes a direction and a distance. The Solid and All variants of the contact, outside and bounce
// commands share one routine per pair and differ only in the final flag they hand it, false for
// Solid and true for All.
void F_MoveContactSolid(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MoveContactAll(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MoveOutsideSolid(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MoveOutsideAll(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes a single argument, read as a boolean.
void F_MoveBounceSolid(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MoveBounceAll(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes two booleans, horizontal then vertical, followed by the margin.
void F_MoveWrap(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Sets the direction and speed outright, where F_MotionAdd combines the same two arguments with
// the motion already there.
void F_MotionSet(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MotionAdd(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes the path, the speed, the end action and the absolute flag, in that order.
void F_PathStart(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Reads no arguments; it is carried out as a path start with path -1.
void F_PathEnd(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// The planning, room, game, transition and scheduler entries from here on are defined in
// GameMotionBuiltins_StandIn.cpp, which writes nothing to result. A caller that reads result after
// such a call finds what it held before.
void F_MpLinearStep(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpLinearPath(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpLinearStepObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpLinearPathObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpPotentialSettings(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpPotentialStep(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpPotentialPath(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpPotentialStepObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpPotentialPathObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridDestroy(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridClearAll(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridClearCell(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridClearRectangle(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridAddCell(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridGetCell(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridAddRectangle(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridAddInstances(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridPath(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridDraw(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridToDsGrid(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomGoto(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomGotoPrevious(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomGotoNext(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomPrevious(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomNext(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomRestart(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GameEnd(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GameRestart(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GameLoad(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GameSave(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GameSaveBuffer(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GameLoadBuffer(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TransitionDefine(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TransitionExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Sleep(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SchedulerResolutionSet(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SchedulerResolutionGet(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
