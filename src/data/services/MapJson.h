#pragma once
// The JSON text of a map and a map from JSON text, as the JSON built-ins
// provide them (nested marks become nested objects and arrays, and back).
// Those built-ins are not part of this build yet: MapJson_StandIn.cpp holds
// the least of them that the machine-bound map files need.

// Under DsMutex: when mapId names a map, *text (freed when not null) becomes
// a new malloc'd text of the map's JSON; otherwise *text stays.
void DS_MapToJsonText(int mapId, char** text);

// Parses text; with mapId < 0 the result is a new map holding the object
// (objects become maps, arrays lists, with nested marks), else the existing
// map is filled and the result is -1. -1 on a parse error.
int DS_MapFromJsonText(const char* text, int mapId);
