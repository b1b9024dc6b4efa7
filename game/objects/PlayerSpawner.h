#pragma once
// The raft wave spawner: one block of the player's step event, kept beside the
// rafts it launches.

#include "core/code/CompiledFrame.h"
#include "core/object/KXObjectBase.h"

namespace game {

// Runs the spawner block for the player self, at its place in the step.
void Player_RaftWaveSpawner(CompiledFrame& frame, KXObjectBase* self);

} // namespace game
