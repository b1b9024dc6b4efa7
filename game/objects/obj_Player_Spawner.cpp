// The player's raft wave spawner.

#include "objects/PlayerSpawner.h"

#include "support/GameSupport.h"

namespace game {

void Player_RaftWaveSpawner(CompiledFrame&, KXObjectBase*) {}

} // namespace game
