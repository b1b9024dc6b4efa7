// Statistics and achievements: every read and write waits for the service
// to send the current values; changes are stored once per step while dirty.

#include "net/store/StoreBuiltins.h"
#include "net/store/StoreInternal.h"

#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"

#include <memory>

namespace {

// Connects the stat and achievement built-ins to the service's user-stats interface.
// Steam_UserStats_Init builds this callback object and asks for the current values; OnReceived
// then sets received, and until that happens ReadyStats hands out null. Writes that the service
// accepts pass through Changed, which sets dirty, and Steam_UserStats_StoreIfDirty later sends
// them off together. The leaderboard built-ins at the end use none of this state: they unpack
// arguments and pass them on.
class UserStatCallbacks {
public:
    // Each member is handed this together with the handler to call, so the object must stay at one
    // address while it lives; StatsState therefore holds it by pointer.
    UserStatCallbacks()
        : m_stored(this, &UserStatCallbacks::OnStored, kStoreUserStatsStored),
          m_achievementStored(this, &UserStatCallbacks::OnAchievementStored, kStoreUserAchievementStored),
          m_received(this, &UserStatCallbacks::OnReceived, kStoreUserStatsReceived) {}

private:
    void OnStored(const StoreUserStatsStored* p);
    void OnAchievementStored(const StoreUserAchievementStored* p);
    void OnReceived(const StoreUserStatsReceived* p);

    StoreCallback<UserStatCallbacks, StoreUserStatsStored> m_stored;
    StoreCallback<UserStatCallbacks, StoreUserAchievementStored> m_achievementStored;
    StoreCallback<UserStatCallbacks, StoreUserStatsReceived> m_received;
};

struct StatsState {
    // Set only by OnReceived and cleared only by Steam_UserStats_Init. A later failed request does
    // not take it back.
    bool received = false;
    // True while accepted changes still wait for a StoreStats call that returns true.
    bool dirty = false;
    // Null before Steam_UserStats_Init and again after Steam_UserStats_Shutdown; replacing or
    // resetting it destroys the three callback members.
    std::unique_ptr<UserStatCallbacks> callbacks;
};

// The state is built at the first call, so it does not depend on the order in which globals in
// other source files are set up.
StatsState& StatsModule() {
    static StatsState state;
    return state;
}

// Only reports the outcome. The dirty flag was already settled by the return value of StoreStats,
// so no result here queues another store.
void UserStatCallbacks::OnStored(const StoreUserStatsStored* p) {
    // Results for other games are dropped before anything is logged or changed; the other two
    // handlers start the same way.
    if (!Steam_IsOwnGame(p->gameId)) return;
    if (p->result == kStoreResultOK)
        g_DebugConsole->Output("StoreStats - success\n");
    else if (p->result == kStoreResultInvalidParam)
        g_DebugConsole->Output("StoreStats - some failed to validate\n");
    else
        g_DebugConsole->Output("Error storing stats\n");
}

void UserStatCallbacks::OnAchievementStored(const StoreUserAchievementStored* p) {
    if (!Steam_IsOwnGame(p->gameId)) return;
    g_DebugConsole->Output("achievement store SUCCESS\n");
}

void UserStatCallbacks::OnReceived(const StoreUserStatsReceived* p) {
    if (!Steam_IsOwnGame(p->gameId)) return;
    if (p->result == kStoreResultOK) {
        g_DebugConsole->Output("Received stats and achievements from Steam\n");
        // Opens ReadyStats, and with it every stat and achievement built-in, from the next call
        // on.
        StatsModule().received = true;
    } else {
        g_DebugConsole->Output("RequestStats - failed: %d\n", p->result);
    }
}

// The user-stats interface once the statistics arrived, else null.
IStoreUserStats* ReadyStats() {
    SteamInterfaceTable* table = Steam_Interfaces();
    // The && binds tighter than the ?:, so both conditions guard the table access. The userStats
    // pointer may itself be null, so callers have to test what they get.
    return StatsModule().received && table ? table->userStats : nullptr;
}

// A change: 1 and dirty when the service took it.
double Changed(bool ok) {
    // A refused change leaves dirty alone, because an earlier accepted one may still be waiting to
    // be stored.
    if (ok) StatsModule().dirty = true;
    return ok ? 1 : 0;
}

} // namespace

void Steam_UserStats_Init() {
    StatsState& state = StatsModule();
    // The callbacks must exist before the request below, or its answer would find no listener. On
    // a repeated call the new object is built before the old one is destroyed.
    state.callbacks = std::make_unique<UserStatCallbacks>();
    Steam_Leaderboards_Reset();
    // Values from an earlier run no longer count: reads and writes stay closed until a new answer
    // arrives.
    state.received = false;
    state.dirty = false;
    SteamInterfaceTable* table = Steam_Interfaces();
    // The return value is not used; success or failure shows up in OnReceived.
    if (table && table->userStats) table->userStats->RequestCurrentStats();
}

// Sends nothing itself: changes still marked dirty go out only through
// Steam_UserStats_StoreIfDirty.
void Steam_UserStats_Shutdown() {
    StatsModule().callbacks.reset();
    Steam_Leaderboards_Free();
}

void Steam_UserStats_StoreIfDirty() {
    StatsState& state = StatsModule();
    IStoreUserStats* stats = ReadyStats();
    if (!stats || !state.dirty) return;
    g_DebugConsole->Output("StoreStats called\n");
    // If StoreStats returns false the flag stays set, so the next call tries again.
    state.dirty = !stats->StoreStats();
}

// --- Built-ins (called only while the service runs) ------------------------------

void F_SteamSetAchievement(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = Arg_GetString(args, argc, 0);
    IStoreUserStats* stats = ReadyStats();
    // Gives 1 when the service accepted the change, which is not yet proof that it was stored, and
    // 0 when it refused or the statistics have not arrived.
    Steam_SetReal(result, stats ? Changed(stats->SetAchievement(name)) : 0);
}

void F_SteamGetAchievement(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = Arg_GetString(args, argc, 0);
    IStoreUserStats* stats = ReadyStats();
    bool achieved = false;
    // Needs both a successful lookup and a set flag, so a failed lookup reads the same as a locked
    // achievement: 0.
    Steam_SetReal(result, stats && stats->GetAchievement(name, &achieved) && achieved ? 1 : 0);
}

void F_SteamClearAchievement(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = Arg_GetString(args, argc, 0);
    IStoreUserStats* stats = ReadyStats();
    Steam_SetReal(result, stats ? Changed(stats->ClearAchievement(name)) : 0);
}

void F_SteamSetStatInt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = Arg_GetString(args, argc, 0);
    const int32_t value = Arg_GetInt32(args, argc, 1);
    IStoreUserStats* stats = ReadyStats();
    Steam_SetReal(result, stats ? Changed(stats->SetStat(name, value)) : 0);
}

void F_SteamSetStatFloat(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = Arg_GetString(args, argc, 0);
    // Narrowing to float selects the float form of SetStat and loses precision in large values:
    // 16777217 becomes 16777216.
    const float value = float(Arg_GetReal(args, argc, 1));
    IStoreUserStats* stats = ReadyStats();
    Steam_SetReal(result, stats ? Changed(stats->SetStat(name, value)) : 0);
}

void F_SteamSetStatAvgRate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = Arg_GetString(args, argc, 0);
    const double count = Arg_GetReal(args, argc, 1);
    const double length = Arg_GetReal(args, argc, 2);
    IStoreUserStats* stats = ReadyStats();
    // Only the count is narrowed to float; the session length stays a double.
    Steam_SetReal(result, stats ? Changed(stats->UpdateAvgRateStat(name, float(count), length)) : 0);
}

void F_SteamGetStatInt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = Arg_GetString(args, argc, 0);
    IStoreUserStats* stats = ReadyStats();
    int32_t value = 0;
    // The pointer type picks the integer form of GetStat. A result of 0 can be a real zero, a
    // failed lookup or statistics not yet received; F_SteamStatsReady tells the last case apart.
    Steam_SetReal(result, stats && stats->GetStat(name, &value) ? value : 0);
}

void F_SteamGetStatFloat(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = Arg_GetString(args, argc, 0);
    IStoreUserStats* stats = ReadyStats();
    float value = 0;
    // Widening to double keeps the float's rounding, so a stored 0.1 comes back as about
    // 0.100000001.
    Steam_SetReal(result, stats && stats->GetStat(name, &value) ? double(value) : 0);
}

void F_SteamGetStatAvgRate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    // An average-rate stat is read back as a plain float, so the float getter serves both.
    F_SteamGetStatFloat(result, self, other, argc, args);
}

namespace {
void ResetStats(bool achievementsToo) {
    if (IStoreUserStats* stats = ReadyStats()) {
        stats->ResetAllStats(achievementsToo);
        // Set without looking at what ResetAllStats returned, so the next
        // Steam_UserStats_StoreIfDirty sends the reset values.
        StatsModule().dirty = true;
    }
}
} // namespace

void F_SteamResetAllStats(RValue*, CInstance*, CInstance*, int, RValue*) {
    ResetStats(false);
}

void F_SteamResetAllStatsAchievements(RValue*, CInstance*, CInstance*, int, RValue*) {
    ResetStats(true);
}

void F_SteamStatsReady(RValue* result, CInstance*, CInstance*, int, RValue*) {
    Steam_SetReal(result, StatsModule().received ? 1 : 0);
}

// Leaderboards.

void F_SteamCreateLeaderboard(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = Arg_GetString(args, argc, 0);
    const int sort = Arg_GetInt32(args, argc, 1);
    const int display = Arg_GetInt32(args, argc, 2);
    Steam_SetReal(result, Steam_CreateLeaderboard(name, sort, display));
}

namespace {
// Shared by the three download built-ins, which differ in type and in whether a range follows the
// name. Without a range, arguments 1 and 2 are not read and both ends are passed as 0.
void Download(RValue* result, int argc, RValue* args, int type, bool ranged) {
    const char* name = Arg_GetString(args, argc, 0);
    const int start = ranged ? Arg_GetInt32(args, argc, 1) : 0;
    const int end = ranged ? Arg_GetInt32(args, argc, 2) : 0;
    Steam_SetReal(result, Steam_DownloadScores(name, type, start, end));
}

// The script order is name, score, then buffer and force where present. A missing buffer is passed
// on as -1 and a missing force as false.
void Upload(RValue* result, int argc, RValue* args, bool withBuffer, bool withForce) {
    const char* name = Arg_GetString(args, argc, 0);
    const int32_t score = Arg_GetInt32(args, argc, 1);
    const int buffer = withBuffer ? Arg_GetInt32(args, argc, 2) : -1;
    // Force moves up when there is no buffer: index 3 after name, score and buffer, index 2 after
    // name and score.
    const bool force = withForce && Arg_GetBool(args, argc, withBuffer ? 3 : 2);
    Steam_SetReal(result, Steam_UploadScore(name, score, buffer, force));
}
} // namespace

void F_SteamDownloadScores(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Download(result, argc, args, 0, true);
}
void F_SteamDownloadScoresAroundUser(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Download(result, argc, args, 1, true);
}
void F_SteamDownloadFriendsScores(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Download(result, argc, args, 2, false);
}
void F_SteamUploadScore(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Upload(result, argc, args, false, false);
}
void F_SteamUploadScoreBuffer(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Upload(result, argc, args, true, false);
}
void F_SteamUploadScoreExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Upload(result, argc, args, false, true);
}
void F_SteamUploadScoreBufferExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Upload(result, argc, args, true, true);
}
