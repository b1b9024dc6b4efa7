/*
 * Starts, pumps and stops the store service, and holds the state and helpers its modules share.
 * Store_Install hooks start-up and shutdown into the shell; Steam_Init loads the library, fills
 * the interface table, starts the modules and raises g_bSteamInitialised last. Steam_Process does
 * nothing until that flag is up. Library calls go through Store_Service(), which falls back to a
 * service that refuses to load, so start-up then ends as a failed attempt. Asynchronous requests
 * are handler objects kept in one set from construction, so that those unanswered at shutdown can
 * be deleted.
 */
#include "net/store/Store.h"
#include "net/store/StoreInternal.h"

#include "assets/header/GameHeader.h"
#include "core/base/Console.h"
#include "core/base/Timing.h"
#include "data/services/AsyncRequests.h"
#include "shell/Platform.h"
#include "shell/services/ShellHooks.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>

// Raised at the end of a successful Steam_Init, lowered by Steam_Shutdown and the test reset. The
// modules' init functions run before it rises, so they still see false.
bool g_bSteamInitialised = false;

namespace {

// No library is shipped or loaded: the default answers as a machine
// without one does.
class NullStoreService final : public IStoreService {
public:
    // Failing here stops LoadSteamLib at its first step: with no service set, start-up gets
    // neither to InitSafe nor to the interface table.
    bool LoadLibrary(const char*, int* error) override {
        *error = ENOENT;
        return false;
    }
    bool HasEntryPoint(const char*, int* error) override {
        *error = ENOENT;
        return false;
    }
    void UnloadLibrary() override {}
    bool InitSafe() override { return false; }
    bool HasClient() override { return false; }
    int32_t UserHandle() override { return 0; }
    int32_t PipeHandle() override { return 0; }
    void* GetInterface(int32_t, int32_t, const char*) override { return nullptr; }
    void SetWarningMessageHook(void (*)(int, const char*)) override {}
    void RunCallbacks() override {}
    void Shutdown() override {}
    void RegisterCallback(StoreCallbackBase*, int) override {}
    void UnregisterCallback(StoreCallbackBase*) override {}
    void RegisterCallResult(StoreCallbackBase*, StoreApiCall) override {}
    void UnregisterCallResult(StoreCallbackBase*, StoreApiCall) override {}
};

// Not owned: the pointer is used but not deleted here, so whoever sets it must keep the object
// alive until it is replaced or set back to null.
IStoreService* s_service = nullptr;

struct SteamModule {
    bool libraryLoaded = false;
    bool missingEntry = false;
    // Points at string literals, so nothing has to free it; null makes Steam_InitFailed print its
    // line without a message.
    const char* errorText = nullptr;
    // Set once the header gives a non-zero app id; without it Steam_Init returns before it touches
    // the library.
    bool wanted = false;
    bool appIdNegative = false;
    // Latches a failed start: later Steam_Init calls turn back at once instead of trying again,
    // until Store_ResetForTests rebuilds the state.
    bool initFailed = false;
    // Null until Steam_Init has got past InitSafe; Steam_Table() covers that time with an empty
    // table.
    std::unique_ptr<SteamInterfaceTable> table;
    std::string programFolder; // empty: the program's own
};

// Built on first use, so it does not depend on the order in which static objects of different
// source files are constructed.
SteamModule& Module() {
    static SteamModule module;
    return module;
}

const char* const kEntryPoints[] = {
    "SteamAPI_Init",          "SteamAPI_InitSafe",           "SteamClient",
    "SteamAPI_RunCallbacks",  "SteamAPI_Shutdown",           "SteamAPI_GetHSteamUser",
    "SteamAPI_GetHSteamPipe", "SteamAPI_RegisterCallback",   "SteamAPI_UnregisterCallback",
    "SteamAPI_RegisterCallResult", "SteamAPI_UnregisterCallResult",
};

// Loads the library, then looks up each name in kEntryPoints. The loop goes on after a miss, so
// the log names every absent function and not just the first; a single miss fails the load.
bool LoadSteamLib() {
    SteamModule& m = Module();
    int error = 0;
    if (!Store_Service().LoadLibrary("steam_api.dll", &error)) {
        g_DebugConsole->Output("ERROR: Failed to load steam_api.dll error %d\n", error);
        m.errorText = "Error loading steam_api.dll";
        return false;
    }
    // Marked before the entry points are checked: when one is missing, UnloadSteamLib needs this
    // flag to let the library go again.
    m.libraryLoaded = true;
    for (const char* name : kEntryPoints) {
        if (!Store_Service().HasEntryPoint(name, &error)) {
            g_DebugConsole->Output("ERROR: Failed to find function %s error %d\n", name, error);
            m.missingEntry = true;
        }
    }
    if (!m.missingEntry) return true;
    m.errorText = "Failed to find steam api functions";
    return false;
}

void UnloadSteamLib() {
    SteamModule& m = Module();
    if (!m.libraryLoaded) return;
    Store_Service().UnloadLibrary();
    m.libraryLoaded = false;
}

// Trailing slashes are cut because the caller adds its own before the file name: "/games/foo//"
// gives "/games/foo". A lone "/" is kept, so the root does not turn into an empty string.
std::string ProgramFolder() {
    const SteamModule& m = Module();
    std::string folder = m.programFolder.empty() ? Platform_ExeDirectory() : m.programFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

void Steam_InitFailed() {
    SteamModule& m = Module();
    m.initFailed = true;
    if (m.errorText)
        g_DebugConsole->Output("SteamInit failed: %s\n", m.errorText);
    else
        g_DebugConsole->Output("SteamInit failed with no msg\n");
    UnloadSteamLib();
}

} // namespace

IStoreService& Store_Service() {
    static NullStoreService null;
    return s_service ? *s_service : null;
}

void Store_SetService(IStoreService* service) {
    s_service = service;
}

SteamInterfaceTable* Steam_Interfaces() {
    return Module().table.get();
}

// Lets callers test just the interface they need, without testing the table first. The empty table
// is one shared object, so a write to it would be seen by every later caller.
SteamInterfaceTable& Steam_Table() {
    static SteamInterfaceTable empty;
    SteamInterfaceTable* table = Steam_Interfaces();
    return table ? *table : empty;
}

// Collects the pointers in untyped slots and casts them into the fields afterwards. A walk that
// stops early leaves the remaining slots null: without SteamUtils007, user and friends are set,
// while utils and everything asked for after it are null. Without a client the fields are not
// touched at all.
bool SteamInterfaceTable::Init() {
    IStoreService& service = Store_Service();
    if (!service.HasClient()) return false;
    const int32_t userHandle = service.UserHandle();
    const int32_t pipe = service.PipeHandle();
    // Asked in this order; the first missing one ends the walk.
    struct Slot {
        void** field;
        const char* version;
        bool pipeOnly;
    };
    void* slots[20] = {};
    // Slot numbers match the assignments below, not the order of asking:
    // SteamMatchMakingServers002 is asked for fifth but lands in slot 6. A new row needs a free
    // slot, a larger array and its own assignment.
    const Slot order[] = {
        {&slots[0], "SteamUser018", false},
        {&slots[1], "SteamFriends015", false},
        {&slots[2], "SteamUtils007", true},
        {&slots[3], "SteamMatchMaking009", false},
        {&slots[6], "SteamMatchMakingServers002", false},
        {&slots[4], "STEAMUSERSTATS_INTERFACE_VERSION011", false},
        {&slots[5], "STEAMAPPS_INTERFACE_VERSION007", false},
        {&slots[7], "SteamNetworking005", false},
        {&slots[8], "STEAMREMOTESTORAGE_INTERFACE_VERSION013", false},
        {&slots[9], "STEAMSCREENSHOTS_INTERFACE_VERSION002", false},
        {&slots[10], "STEAMHTTP_INTERFACE_VERSION002", false},
        {&slots[11], "STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001", false},
        {&slots[12], "SteamController003", false},
        {&slots[13], "STEAMUGC_INTERFACE_VERSION007", false},
        {&slots[14], "STEAMAPPLIST_INTERFACE_VERSION001", false},
        {&slots[15], "STEAMMUSIC_INTERFACE_VERSION001", false},
        {&slots[16], "STEAMMUSICREMOTE_INTERFACE_VERSION001", false},
        {&slots[17], "STEAMHTMLSURFACE_INTERFACE_VERSION_003", false},
        {&slots[18], "STEAMINVENTORY_INTERFACE_V001", false},
        {&slots[19], "STEAMVIDEO_INTERFACE_V001", false},
    };
    bool complete = true;
    for (const Slot& slot : order) {
        *slot.field = service.GetInterface(slot.pipeOnly ? 0 : userHandle, pipe, slot.version);
        if (!*slot.field) {
            complete = false;
            break;
        }
    }
    user = static_cast<IStoreUser*>(slots[0]);
    friends = static_cast<IStoreFriends*>(slots[1]);
    utils = static_cast<IStoreUtils*>(slots[2]);
    matchmaking = slots[3];
    userStats = static_cast<IStoreUserStats*>(slots[4]);
    apps = static_cast<IStoreApps*>(slots[5]);
    matchmakingServers = slots[6];
    networking = slots[7];
    remoteStorage = static_cast<IStoreRemoteStorage*>(slots[8]);
    screenshots = static_cast<IStoreScreenshots*>(slots[9]);
    http = slots[10];
    unifiedMessages = slots[11];
    controller = slots[12];
    ugc = static_cast<IStoreUGC*>(slots[13]);
    appList = slots[14];
    music = slots[15];
    musicRemote = slots[16];
    htmlSurface = slots[17];
    inventory = slots[18];
    video = slots[19];
    return complete && video != nullptr;
}

void Steam_Init() {
    SteamModule& m = Module();
    if (g_bSteamInitialised || m.initFailed) {
        g_DebugConsole->Output("Steam already initialised\n");
        return;
    }
    // Read as signed, which gives three cases. 0 leaves the service alone; a positive id such as
    // 480 is written to steam_appid.txt; a negative one such as -5 skips the file, is logged as 5
    // and still goes on to load the library. A file that cannot be opened is only logged.
    const int32_t appId = int32_t(Game_Header().steamAppId);
    if (appId != 0) {
        const std::string path = ProgramFolder() + "/steam_appid.txt";
        g_DebugConsole->Output("steamfile:%s\n", path.c_str());
        m.wanted = true;
        if (appId < 0) {
            m.appIdNegative = true;
            // The magnitude of INT_MIN does not fit: print it unsigned.
            g_DebugConsole->Output("Steam being initialised with appId %u\n", 0u - uint32_t(appId));
        } else if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fprintf(file, "%d", appId);
            std::fclose(file);
        } else {
            g_DebugConsole->Output("Failed to open %s\n", path.c_str());
        }
    }
    if (!m.wanted) return;
    g_DebugConsole->Output("Steam_Init\n");
    if (!LoadSteamLib()) {
        g_DebugConsole->Output("Failed LoadSteamLib() call: %s\n", m.errorText);
        Steam_InitFailed();
        return;
    }
    g_DebugConsole->Output("Steam - SteamAPI_InitSafe\n");
    if (!Store_Service().InitSafe()) {
        g_DebugConsole->Output("SteamAPI_InitSafe() failed\n");
        m.errorText = "Steam must be running to play this game (SteamAPI_InitSafe() failed)";
        g_DebugConsole->Output("Steam_Init\n");
        Steam_InitFailed();
        return;
    }
    m.table = std::make_unique<SteamInterfaceTable>();
    // The result is not used: a partly filled table is kept, and code that needs an interface
    // tests that field for null.
    m.table->Init();
    g_DebugConsole->Output("Steam - SteamClient()->SetWarningMessageHook()\n");
    Store_Service().SetWarningMessageHook(Steam_WarningMessageHook);
    g_DebugConsole->Output("Steam - Steam_UserStats_Init()\n");
    // The modules start after the table is filled, because their init code may look up interfaces
    // in it, as Steam_Screenshots_Init does.
    Steam_UserStats_Init();
    g_DebugConsole->Output("Steam - Steam_RemoteStorage_Init()\n");
    Steam_RemoteStorage_Init();
    g_DebugConsole->Output("Steam - Steam_Screenshots_Init()\n");
    Steam_Screenshots_Init();
    g_DebugConsole->Output("Steam - Steam_Friends_Init()\n");
    Steam_Friends_Init();
    g_DebugConsole->Output("Steam - Steam_UGC_Init()\n");
    Steam_UGC_Init();
    g_bSteamInitialised = true;
    g_DebugConsole->Output("g_bSteamInitialised being set to true");
    g_DebugConsole->Output("Steam_Init\n");
    g_DebugConsole->Output("LoadSteamLib and _steamInit both ok\n");
}

bool Steam_IsInitialised() {
    return g_bSteamInitialised;
}

void Steam_Process() {
    if (!g_bSteamInitialised) return;
    // Callbacks run first, so statistics changed while they run can be stored in the same pass.
    Store_Service().RunCallbacks();
    Steam_UserStats_StoreIfDirty();
}

// Shutdown's lines go to the output console (the "-output" file's), with the
// script output, as every other line of the store layer does.
void Steam_Shutdown() {
    if (!g_bSteamInitialised) {
        g_DebugConsole->Output("Not shutting down steam as it is not initialised\n");
        return;
    }
    g_DebugConsole->Output("Steam_Shutdown1\n");
    // The modules let go of their callback objects while the service is still up; its own Shutdown
    // comes after them.
    Steam_UserStats_Shutdown();
    g_DebugConsole->Output("Steam_Shutdown2\n");
    Steam_RemoteStorage_Shutdown();
    g_DebugConsole->Output("Steam_Shutdown3\n");
    Steam_Screenshots_Shutdown();
    g_DebugConsole->Output("Steam_Shutdown4\n");
    Steam_Friends_Shutdown();
    g_DebugConsole->Output("Steam_Shutdown5\n");
    Steam_UGC_Shutdown();
    g_DebugConsole->Output("Steam_Shutdown6\n");
    Store_Service().Shutdown();
    // Forget may still call the service to unregister an open call, so the handlers have to go
    // before the library is unloaded below.
    Steam_FreeOutstandingCalls();
    g_DebugConsole->Output("Steam_Shutdown7\n");
    g_bSteamInitialised = false;
    g_DebugConsole->Output("Steam_Shutdown8\n");
    UnloadSteamLib();
    g_DebugConsole->Output("Steam_Shutdown9\n");
    Timing_Wait(1000000, false);
}

void Steam_WarningMessageHook(int, const char* text) {
    // Passed as an argument and not as the format, so a percent sign in the library's text is
    // printed as it stands.
    g_DebugConsole->Output("%s", text ? text : "");
}

void Store_SetProgramFolder(const std::string& folder) {
    Module().programFolder = folder;
}

void Store_ResetForTests() {
    SteamModule& m = Module();
    if (g_bSteamInitialised) {
        Steam_UserStats_Shutdown();
        Steam_Screenshots_Shutdown();
        Steam_Friends_Shutdown();
        Steam_UGC_Shutdown();
    }
    Steam_FreeOutstandingCalls();
    g_bSteamInitialised = false;
    UnloadSteamLib();
    // Carried over the rebuild, so a folder chosen by a test outlives the reset while every other
    // field returns to its default.
    std::string folder = std::move(m.programFolder);
    // Made anew in place: an assignment would be a member function only
    // this test seam calls, which no shipped program links.
    std::destroy_at(&m);
    std::construct_at(&m);
    m.programFolder = std::move(folder);
}

void Store_Install() {
    // Takes the present hooks, changes two and writes the whole set back, so hooks installed by
    // other layers stay in place.
    ShellHooks shell = Shell_Hooks();
    shell.registerSteam = [] {
        Steam_Init();
        Steam_RegisterBuiltins();
    };
    shell.steamShutdown = Steam_Shutdown;
    Shell_SetHooks(shell);
}

// --- Shared helpers ---------------------------------------------------------------

bool Steam_UserLoggedOn() {
    const SteamInterfaceTable* table = Steam_Interfaces();
    return table && table->user && table->user->LoggedOn();
}

uint32_t Steam_AppId() {
    const SteamInterfaceTable* table = Steam_Interfaces();
    return table && table->utils ? table->utils->AppId() : 0;
}

// The whole 64-bit id must equal the app id. With app id 480, 480 matches, while 4294967776 (480
// plus 2 to the 32nd) has the same low half but is turned down for its upper bits.
bool Steam_IsOwnGame(uint64_t gameId) {
    return uint32_t(gameId) == Steam_AppId() && (gameId >> 32) == 0;
}

namespace {
// Handlers waiting for their answers; those still here at shutdown go then.
std::set<StoreCallResultHandler*>& Outstanding() {
    static std::set<StoreCallResultHandler*> handlers;
    return handlers;
}
} // namespace

// Listed from construction, before any call is attached. Handlers must be made with new, because
// Run, Steam_Track and Steam_FreeOutstandingCalls delete them.
StoreCallResultHandler::StoreCallResultHandler() {
    Outstanding().insert(this);
}

// Takes the handler off the list and drops a registration that is still open. After an answer
// there is none to drop, since Run has already zeroed m_call.
void StoreCallResultHandler::Forget() {
    Outstanding().erase(this);
    if (m_call != 0 && (flags & 1)) Store_Service().UnregisterCallResult(this, m_call);
}

// Fetches the first element anew each round, because a deletion changes the set and would
// invalidate an iterator. The loop ends only if deleting a handler also takes it out of the set,
// as Forget does.
void Steam_FreeOutstandingCalls() {
    while (!Outstanding().empty()) delete *Outstanding().begin();
}

// An earlier call still registered is dropped first, so a handler waits for one call at a time.
// Passing 0 only detaches it.
void StoreCallResultHandler::SetCall(StoreApiCall call) {
    if (m_call != 0 && (flags & 1)) Store_Service().UnregisterCallResult(this, m_call);
    m_call = call;
    if (call != 0) Store_Service().RegisterCallResult(this, call);
}

void StoreCallResultHandler::Run(const void* param, bool ioFailure) {
    // Cleared before OnResult, so that a handler can attach a follow-up call with SetCall and
    // return false to stay alive; clearing it afterwards would wipe out the new call.
    m_call = 0;
    if (OnResult(param, ioFailure)) delete this;
}

// Takes over the handler: the caller must not use it afterwards, as it may already be deleted.
void Steam_Track(StoreCallResultHandler* handler, StoreApiCall call) {
    // A call the library refused never answers: nothing would free the
    // handler later.
    if (call == 0) {
        delete handler;
        return;
    }
    handler->SetCall(call);
}

void Steam_SetReal(RValue* result, double value) {
    result->Free();
    RValue_MakeReal(result, value);
}

void Steam_SetString(RValue* result, const char* text) {
    RValue_SetString(result, text ? text : "");
}

void Steam_SetInt64(RValue* result, int64_t value) {
    // Releases whatever the result held before its fields are overwritten by hand.
    result->Free();
    result->i64 = value;
    result->flags = 0;
    result->kind = uint32_t(RValueKind::Int64);
}

// Ids come from the same source as those of HTTP requests, so the two kinds of request draw on one
// sequence.
int32_t Steam_TakeRequestId() {
    return HttpRequest_TakeId();
}
