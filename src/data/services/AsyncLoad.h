#pragma once
// The built-in variable async_load: the id of the map the current
// asynchronous event delivers, -1 outside such events. The pump sets it
// around each event; the world's variable table reads it.

void AsyncLoad_Set(int mapId);
int AsyncLoad_Get();
