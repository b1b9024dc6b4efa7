#pragma once
// One step of the running game: the phases in their fixed order, with the
// pending instance changes applied after each; returns early when a room
// change is pending.

#include <cstdint>

class CInstance;

void World_Step();

// Microseconds between the starts of this step and the previous one
// (delta_time).
int64_t WorldStep_DeltaTime();

// Advances the instance's image index by its image speed (in new mode by
// the sprite's own speed too), wrapping at the frame count and raising the
// animation-end event when it wraps.
void Run_AdvanceImage(CInstance* instance);

// What the step calls of the areas above the world; each may be null.
struct StepHooks {
    void (*inputUpdate)();    // the frame's input taken over
    void (*networkPoll)();    // network and platform-service polling
    void (*particleUpdate)(); // particle systems
    void (*draw)();           // drawing the room (nothing headless)
};
void WorldStep_SetHooks(const StepHooks& hooks);
