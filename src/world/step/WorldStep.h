#pragma once
// One step of the running game: the phases in their fixed order, with the
// pending instance changes applied after each; returns early when a room
// change is pending.

void World_Step();
