// The score at death, through the leaderboards library, and what the death
// screen says about it.

#include "objects/PlayerScore.h"

#include "module/GameFunctions.h"
#include "scripts/oauth_value.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"

#include "core/code/CompiledCalls.h"
#include "core/code/VariableSlot.h"
#include "core/services/BuiltinVariables.h"

#include <cstdint>
#include <set>

namespace game {

namespace {

constexpr double kPlayerScoreBoard = 19;

// Requests the leaderboard accepted (a 2xx JSON reply), by request id.
std::set<int64_t> s_playerScoreAccepted;

// The request's callback: the reply handler calls it only on success, with
// the parsed reply and the request id.
RValue* PlayerScore_Accepted(KXObjectBase*, KXObjectBase*, RValue* result, int argc, RValue** args) {
    if (argc > 1 && args[1] && RValueKind_IsNumber(args[1]->Kind()))
        s_playerScoreAccepted.insert(int64_t(RValue_ToReal(args[1])));
    return result;
}

double PlayerScore_Now(KXObjectBase* self) {
    oauth::Value now;
    const int id = Variable_BuiltIn_Find("current_time");
    if (id < 0 || !Variable_GetValueFromObject(self, id, kVariableNoIndex, &now.v, false, false)) return 0;
    return now.Real();
}

// A login that can still send: tokens held (3) or being refreshed (4). A
// failed, reset or expired login leaves the access token behind, and
// sending with it would only end the game on the library's token check.
bool PlayerScore_LiveToken() {
    oauth::Value state;
    oauth::GetGlobal("qv48_oauth2_state", &state.v);
    const double s = state.IsNumber() ? state.Real() : 0;
    return s == 3 || s == 4;
}

} // namespace

void PlayerScore_SubmitAtDeath(KXObjectBase* self) {
    if (!(GlobalReal(kVar_loggedin) > 0.5)) return;
    SetSelfReal(self, kVar_score_request, -1);
    SetSelfReal(self, kVar_score_sent_at, PlayerScore_Now(self));
    if (!PlayerScore_LiveToken()) return;
    oauth::Value board(kPlayerScoreBoard), score, meta, callback, id;
    GetSelf(self, kVar_game_score, &score.v);
    Method_Create(&callback.v, PlayerScore_Accepted, nullptr);
    RValue* args[] = {&board.v, &score.v, &meta.v, &callback.v};
    qvl_Script_qv48_leaderboards_add_score(self, self, &id.v, 4, args);
    if (!id.IsNumber()) return;
    // A new request may reuse the id of one from an earlier run.
    s_playerScoreAccepted.erase(int64_t(id.Real()));
    SetSelf(self, kVar_score_request, &id.v);
}

const char* PlayerScore_DeathLine(KXObjectBase* self) {
    if (!(GlobalReal(kVar_loggedin) > 0.5)) return nullptr;
    oauth::Value request;
    GetSelf(self, kVar_score_request, &request.v);
    if (!request.IsNumber() || request.Real() < 0) return "Your score could not be sent.";
    if (s_playerScoreAccepted.count(int64_t(request.Real()))) return "Your score has been submitted!";
    if (PlayerScore_Now(self) - SelfReal(self, kVar_score_sent_at) >= kPlayerScoreWaitMs)
        return "Your score could not be sent.";
    return "Sending your score\xE2\x80\xA6";
}

} // namespace game
