#pragma once
// What the rooms need of the subsystems above the world (cameras, layers
// and sequences, physics). The bodies are in RoomServices_StandIn.cpp until
// those subsystems exist.

#include <cstdint>

class RoomModel;
struct RoomView;
struct RoomRecordList;

// A camera made from a room's view (position and size from the view
// rectangle, speeds, borders, angle 0, the view's object as target); its id.
int Camera_CreateFromView(const RoomView& view);
// After the ROOM chunk: cameras made so far belong to rooms, later ones take
// later slots.
void Camera_MarkRoomCameras();

// Builds the room's layers from the layer list its record carries.
void Layer_BuildRoomLayers(RoomModel* room, const RoomRecordList& layers);
// Registers the room's sequences from its record's sequence list.
void Sequence_AddRoomSequences(RoomModel* room, const RoomRecordList& sequences);

// A room's physics world: (pixels to metres, update speed), then its gravity.
struct RoomPhysicsWorld;
RoomPhysicsWorld* Physics_CreateWorld(float pixelsToMetres, int updateSpeed);
void Physics_SetGravity(RoomPhysicsWorld* world, float x, float y);
void Physics_DestroyWorld(RoomPhysicsWorld* world);
// The settings a world was made with; false for none.
bool Physics_WorldSettings(const RoomPhysicsWorld* world, float* pixelsToMetres, int* updateSpeed,
                           float* gravityX, float* gravityY);
