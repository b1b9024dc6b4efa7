#pragma once
// Finding a running room's layer by name for instance creation; the layer
// subsystem answers once it exists (LayerLookup_StandIn.cpp until then).

class RoomModel;

// The id of the room's first layer whose name equals name ignoring case; -1
// when none.
int Layer_FindIdByName(RoomModel* room, const char* name);

// Tests and the layer subsystem may answer in its place.
using LayerNameLookup = int (*)(RoomModel* room, const char* name);
void Layer_SetNameLookup(LayerNameLookup lookup);
