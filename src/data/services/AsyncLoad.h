#pragma once
// The built-in variable async_load: the id of the map the current
// asynchronous event delivers, -1 outside such events. The world subsystem
// owns the variable; AsyncLoad_StandIn.cpp keeps it until then.

void AsyncLoad_Set(int mapId);
int AsyncLoad_Get();
