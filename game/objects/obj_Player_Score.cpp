// The score at death, through the leaderboards library.

#include "objects/PlayerScore.h"

#include "support/GameNumbers.h"
#include "support/GameSupport.h"

namespace game {

namespace {
constexpr double kPlayerScoreBoard = 19;
}

void PlayerScore_SubmitAtDeath(KXObjectBase* self) {
    if (!(GlobalReal(kVar_loggedin) > 0.5))
        return;
    RValue score;
    RValue_MakeUndefined(&score);
    GetSelf(self, kVar_game_score, &score);
    RValue sent = Invoke(self, self, kFn_qv48_leaderboards_add_score, {Num(kPlayerScoreBoard), score, Undefined(), Undefined()});
    sent.Free();
}

const char* PlayerScore_DeathLine(KXObjectBase*) {
    return GlobalReal(kVar_loggedin) > 0.5 ? "Your score has been submitted!" : nullptr;
}

} // namespace game
