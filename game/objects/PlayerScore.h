#pragma once
// The player's side of the jam-site leaderboard: the score sent at death and
// the death screen's line about it.

#include "core/object/KXObjectBase.h"

namespace game {

// At the death: sends the player's game_score to leaderboard 19 while signed
// in with a live token, remembering the request on the player.
void PlayerScore_SubmitAtDeath(KXObjectBase* self);

// The death screen's line about the score, or nullptr when none is drawn
// (not signed in): "Sending your score…" until the leaderboard accepts it,
// then "Your score has been submitted!"; "Your score could not be sent." when
// nothing was sent or no acceptance came within kPlayerScoreWaitMs of the
// game's clock.
const char* PlayerScore_DeathLine(KXObjectBase* self);

constexpr double kPlayerScoreWaitMs = 10000;

} // namespace game
