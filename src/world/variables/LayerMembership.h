#pragma once
// What the layer variable needs of the room layers, which are kept above the
// world. LayerMembership_StandIn.cpp holds a small layer table until the
// layer subsystem provides these.

class CInstance;
class RoomModel;

// Whether room has a layer of that id; dynamic tells whether the runtime made
// it for placing instances by depth.
bool Layer_RoomHasLayer(RoomModel* room, int layerId, bool* dynamic);
// Takes the instance off the layer it is on (nothing when on none).
void Layer_RemoveInstance(RoomModel* room, CInstance* instance);
// Puts the instance on the room's layer of that id.
void Layer_AddInstanceToLayer(RoomModel* room, int layerId, CInstance* instance);

// Stand-in only: layers a test declares for a room, and the last layer an
// instance was added to.
void LayerStandIn_Declare(RoomModel* room, int layerId, bool dynamic);
void LayerStandIn_Clear();
