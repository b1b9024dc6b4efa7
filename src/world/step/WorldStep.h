#pragma once
// One step of the running game: the phases in their fixed order, with the
// pending instance changes applied after each; returns early when a room
// change is pending.

void World_Step();

// Drawing within the step (the render area installs it; headless runs draw
// nothing).
using StepDrawHook = void (*)();
void WorldStep_SetDrawHook(StepDrawHook hook);
