#pragma once
// What the rooms need of the subsystems above the world: cameras (made from
// room views, world/camera), layers (world/services/Layers.h), sequences and
// sequences (a hook of RoomSequences.cpp) and physics
// (the hooks of PhysicsHooks.h).

#include "world/services/Layers.h"

#include <cstdint>

class RoomModel;
struct RoomView;
struct RoomRecordList;

// Registers the room's sequences from its record's sequence list (its
// records hold sequence indexes), through the hook the sequence area
// installs; nothing without one.
using RoomSequencesHook = void (*)(RoomModel* room, const RoomRecordList& sequences);
void Sequence_SetRoomSequencesHook(RoomSequencesHook hook);
void Sequence_AddRoomSequences(RoomModel* room, const RoomRecordList& sequences);

// A room's physics world (through the hooks of PhysicsHooks.h; none while
// no physics is installed): (pixels to metres, update speed), then its
// gravity.
class CPhysicsWorld;
CPhysicsWorld* Physics_CreateWorld(float pixelsToMetres, int updateSpeed);
// A new world with another's settings (a room copy); null for none.
CPhysicsWorld* Physics_CopyWorld(const CPhysicsWorld* world);
void Physics_SetGravity(CPhysicsWorld* world, float x, float y);
void Physics_DestroyWorld(CPhysicsWorld* world);
// The settings a world was made with; false for none.
bool Physics_WorldSettings(const CPhysicsWorld* world, float* pixelsToMetres, int* updateSpeed,
                           float* gravityX, float* gravityY);
