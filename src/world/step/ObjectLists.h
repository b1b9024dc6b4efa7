#pragma once
// The per-event object lists: for each (event type, subtype) the ascending
// indexes of the objects that answer it, and the collision pairs.

// Rebuilds every list and the collision pairs (first room, restart, and
// after an object's events or parent change).
void ObjectLists_Rebuild();
void ObjectLists_Free();
