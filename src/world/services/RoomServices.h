#pragma once
// What the rooms need of the subsystems above the world: cameras (made from
// room views, world/camera), layers (world/services/Layers.h), sequences and
// sequences (a hook of RoomSequences.cpp) and physics
// (RoomServices_StandIn.cpp until that subsystem exists).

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

// A room's physics world: (pixels to metres, update speed), then its gravity.
struct RoomPhysicsWorld;
RoomPhysicsWorld* Physics_CreateWorld(float pixelsToMetres, int updateSpeed);
// A new world with another's settings (a room copy); null for none.
RoomPhysicsWorld* Physics_CopyWorld(const RoomPhysicsWorld* world);
// The world instances make their bodies in; none until physics exists.
struct CPhysicsWorld;
CPhysicsWorld* Physics_BodyWorld(RoomPhysicsWorld* world);
void Physics_SetGravity(RoomPhysicsWorld* world, float x, float y);
void Physics_DestroyWorld(RoomPhysicsWorld* world);
// The settings a world was made with; false for none.
bool Physics_WorldSettings(const RoomPhysicsWorld* world, float* pixelsToMetres, int* updateSpeed,
                           float* gravityX, float* gravityY);
