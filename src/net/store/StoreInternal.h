#pragma once
// What the store layer's modules share: the interface table, the
// initialised flag, the callback and call-result objects, and the helpers
// of the event maps.

#include "net/store/StoreService.h"

#include "core/value/RValue.h"

#include <cstdint>
#include <string>

struct SteamInterfaceTable {
    IStoreUser* user = nullptr;
    IStoreFriends* friends = nullptr;
    IStoreUtils* utils = nullptr;
    void* matchmaking = nullptr;
    IStoreUserStats* userStats = nullptr;
    IStoreApps* apps = nullptr;
    void* matchmakingServers = nullptr;
    void* networking = nullptr;
    IStoreRemoteStorage* remoteStorage = nullptr;
    IStoreScreenshots* screenshots = nullptr;
    void* http = nullptr;
    void* unifiedMessages = nullptr;
    void* controller = nullptr;
    IStoreUGC* ugc = nullptr;
    void* appList = nullptr;
    void* music = nullptr;
    void* musicRemote = nullptr;
    void* htmlSurface = nullptr;
    void* inventory = nullptr;
    void* video = nullptr;

    bool Init();
};

extern bool g_bSteamInitialised;
// Null until the first start-up reached the table.
SteamInterfaceTable* Steam_Interfaces();
// The table, or an empty one before the first start-up.
SteamInterfaceTable& Steam_Table();

// The ev_other subtype of the store's asynchronous events.
constexpr int kAsyncEventSteam = 69;

// The user-stats interface's logged-on test through the user interface.
bool Steam_UserLoggedOn();
// The utils interface's app id, 0 without it.
uint32_t Steam_AppId();
// Whether a callback's 64-bit game id is this game's.
bool Steam_IsOwnGame(uint64_t gameId);

// A callback object bound to one handler method, registered under its id
// while it lives.
template <class Owner, class Param> class StoreCallback final : public StoreCallbackBase {
public:
    using Method = void (Owner::*)(const Param*);
    StoreCallback(Owner* owner, Method method, int id) : m_owner(owner), m_method(method) {
        Store_Service().RegisterCallback(this, id);
    }
    ~StoreCallback() override {
        if (flags & 1) Store_Service().UnregisterCallback(this);
    }
    void Run(const void* param, bool) override { (m_owner->*m_method)(static_cast<const Param*>(param)); }

private:
    Owner* m_owner;
    Method m_method;
};

// A call-result handler made on the heap for one API call: it deletes
// itself after its answer ran. A handler whose call handle is 0 never gets
// an answer and is deleted at once.
class StoreCallResultHandler : public StoreCallbackBase {
public:
    StoreCallResultHandler();
    // Inline: no object of this abstract class is deleted as itself, so an
    // out-of-line destructor would bring a deleting one nothing calls.
    ~StoreCallResultHandler() override { Forget(); }
    void SetCall(StoreApiCall call);
    void Run(const void* param, bool ioFailure) override;

protected:
    // Runs the answer; false keeps the handler alive (it took a new call).
    virtual bool OnResult(const void* param, bool ioFailure) = 0;

private:
    // No longer outstanding; its call's result no longer registered.
    void Forget();

    StoreApiCall m_call = 0;
};

// Gives the new handler its call; deletes it when the call is 0.
void Steam_Track(StoreCallResultHandler* handler, StoreApiCall call);
// Deletes the handlers whose answers never came (shutdown).
void Steam_FreeOutstandingCalls();

// The save-area path of a file the game saved, else its path beside the
// game; "" when it is in neither.
std::string Steam_LocalFilePath(const char* name);

// Results of the built-ins.
void Steam_SetReal(RValue* result, double value);
void Steam_SetString(RValue* result, const char* text);
void Steam_SetInt64(RValue* result, int64_t value);
// A fresh request id: the request list's counter, advanced.
int32_t Steam_TakeRequestId();

// Module start-ups and shutdowns, in the order Steam_Init and
// Steam_Shutdown run them.
void Steam_UserStats_Init();
void Steam_UserStats_Shutdown();
void Steam_UserStats_StoreIfDirty();
void Steam_RemoteStorage_Init();
void Steam_RemoteStorage_Shutdown();
void Steam_Screenshots_Init();
void Steam_Screenshots_Shutdown();
void Steam_Friends_Init();
void Steam_Friends_Shutdown();
void Steam_UGC_Init();
void Steam_UGC_Shutdown();
// The leaderboard table's life, run by the statistics start-up and
// shutdown.
void Steam_Leaderboards_Reset();
void Steam_Leaderboards_Free();
