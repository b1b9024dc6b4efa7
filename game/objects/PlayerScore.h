#pragma once
// The player's side of the jam-site leaderboard: the score sent at death and
// the death screen's line about it.

#include "core/object/KXObjectBase.h"

namespace game {

// At the death: sends the player's game_score to the leaderboard while signed in.
void PlayerScore_SubmitAtDeath(KXObjectBase* self);

// The death screen's line about the score, or nullptr when none is drawn.
const char* PlayerScore_DeathLine(KXObjectBase* self);

} // namespace game
