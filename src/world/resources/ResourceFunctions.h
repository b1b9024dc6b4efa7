/*
 * Declares the object and room routines that the built-in tables point to, and the one function
 * that registers them. Each routine has the same signature, which is what lets a table row hold
 * any of them. Arguments arrive as an array with its count, and an answer goes out through result.
 * Scripts reach the routines by their registered names, so InitResourceFunctions has to run before
 * those names can be found.
 */
#pragma once
// The object and room built-ins (they need the world's objects and rooms),
// and the registration of every resource built-in.

class CInstance;
// A forward declaration is enough, as only pointers to it appear below.
struct RValue;

// Registers the resource built-ins in their fixed order; the sequence,
// animation-curve, texture and some sprite and room names only when the
// header's major version is 2 or more.
void InitResourceFunctions(int majorVersion);

// Objects
void F_ObjectGetName(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// The way to tell a missing object from a false flag, since the flag getters answer 0 for both.
void F_ObjectExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Answers -1 for an unknown object, as the mask and parent getters do.
void F_ObjectGetSprite(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectGetSolid(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectGetVisible(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectGetPersistent(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectGetMask(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectGetParent(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Answers 1 or 0, with 0 for an unknown object too.
void F_ObjectGetPhysics(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectIsAncestor(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectSetSprite(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectSetSolid(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectSetVisible(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectSetPersistent(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ObjectSetMask(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// A negative parent index detaches the object; a missing parent or one that would close a cycle
// reports an error and changes nothing.
void F_ObjectSetParent(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes no arguments and answers the index of the new object.
void F_ObjectAdd(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// A successful delete also rebuilds the event lists, so they no longer hold the object.
void F_ObjectDelete(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Leaves the handler in place and at most has the event lists built again.
void F_ObjectEventClear(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Kept so that the name still resolves; it only logs that the function is deprecated.
void F_ObjectEventAdd(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Rooms
void F_RoomExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomGetName(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomSetWidth(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomSetHeight(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomSetCaption(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomSetPersistent(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Registered under both the color and the colour spelling.
void F_RoomSetBackgroundColour(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// This and F_RoomGetViewport are registered only from format 2 on.
void F_RoomSetViewport(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomGetViewport(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomSetViewEnabled(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomAdd(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomDuplicate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomAssign(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomInstanceAdd(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomInstanceClear(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Like F_RoomSetCamera, registered only from format 2 on.
void F_RoomGetCamera(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomSetCamera(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
