#pragma once
// One step of the running game: the phases in their fixed order, with the
// pending instance changes applied after each; returns early when a room
// change is pending (drawing and scrolling excepted), or at once after the
// input update when the game freezes while its window is not active.

#include <cstdint>

class CInstance;

void Run_Step();

// Microseconds between the starts of this step and the previous one
// (delta_time).
int64_t WorldStep_DeltaTime();
// Where the next step measures its delta_time from (the frame loop's start).
void WorldStep_SetPreviousStepStart(int64_t us);

// Advances the instance's image index by its image speed (in new mode by
// the sprite's own speed too), wrapping at the frame count and raising the
// animation-end event when it wraps.
void Run_AdvanceImage(CInstance* instance);

// The sequence manager's step events.
constexpr int kSequenceStepNormal = 0;
constexpr int kSequenceStepBegin = 1;
constexpr int kSequenceStepEnd = 2;

// What the step calls of the areas above the world; each may be null.
struct StepHooks {
    void (*inputUpdate)();    // the frame's input taken over
    void (*networkPoll)();    // network polling and the Steam callbacks
    void (*particleUpdate)(); // particle systems
    void (*draw)();           // drawing the room (nothing headless)
    void (*applyRenderStates)();             // every render and sampler state again
    void (*platformTick)();                  // the platform services' tick
    bool (*windowActive)();                  // null: always active
    void (*sequenceEvent)(int subtype);      // the sequence manager's step events
    void (*sequenceUpdate)();                // the room's sequences advanced
    void (*spriteMessages)();                // queued sprite messages sent and cleared
    // The image advance of an instance whose sprite carries its own
    // sequence (new-mode data); false: not such a sprite, the plain advance.
    bool (*sequenceImage)(CInstance* instance);
    void (*markerBegin)(const char* name, uint32_t colour); // timing markers
    void (*markerEnd)();
};
void WorldStep_SetHooks(const StepHooks& hooks);
// The hooks in force, for an area that sets its own entries among them.
const StepHooks& WorldStep_Hooks();
