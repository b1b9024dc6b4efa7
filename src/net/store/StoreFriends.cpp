// The small services: the overlay, the user, other users' names, the app
// id, languages, and screenshots the game supplies when asked.

#include "net/store/StoreBuiltins.h"
#include "net/store/StoreInternal.h"

#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "data/containers/DsNative.h"
#include "world/async/AsyncEvents.h"

#include <memory>
#include <string>

namespace {

// Latches the service's screenshot request until the script asks for it. The callback member is
// given this object's address, so the object must stay where it was built; Screenshots() therefore
// holds it by pointer.
class ScreenshotCallbacks {
public:
    ScreenshotCallbacks() : m_callback(this, &ScreenshotCallbacks::OnRequested, kStoreScreenshotRequested) {}
    bool requested = false;

private:
    // Left empty because the handler reads nothing from the event: its arrival is the whole
    // message.
    struct Requested {};
    void OnRequested(const Requested*) { requested = true; }
    StoreCallback<ScreenshotCallbacks, Requested> m_callback;
};

class CSteamFriendsCallbacks {
public:
    CSteamFriendsCallbacks() : m_callback(this, &CSteamFriendsCallbacks::OnOverlay, kStoreOverlayActivated) {}
    // The state last reported by the service, false until a first report arrives. It is not asked
    // for, only remembered.
    bool overlayActive = false;

private:
    void OnOverlay(const StoreOverlayActivated* p) {
        overlayActive = p->active != 0;
        g_DebugConsole->Output(overlayActive ? "Steam overlay now active\n" : "Steam overlay now inactive\n");
    }
    StoreCallback<CSteamFriendsCallbacks, StoreOverlayActivated> m_callback;
};

// Null before Steam_Screenshots_Init and after the shutdown, so users have to test it.
std::unique_ptr<ScreenshotCallbacks>& Screenshots() {
    static std::unique_ptr<ScreenshotCallbacks> callbacks;
    return callbacks;
}

std::unique_ptr<CSteamFriendsCallbacks>& Friends() {
    static std::unique_ptr<CSteamFriendsCallbacks> callbacks;
    return callbacks;
}

// The script's index picks the entry, so the order is part of the built-in's interface: 0 opens
// "Friends", 5 "Achievements".
const char* const kOverlayDialogs[] = {"Friends", "Community", "Players", "Settings", "OfficialGameGroup",
                                       "Achievements"};

} // namespace

// The callback object is made before the hook is switched on, so that a request has a listener
// from the start. Hooking tells Steam that the game supplies the picture itself.
void Steam_Screenshots_Init() {
    Screenshots() = std::make_unique<ScreenshotCallbacks>();
    if (IStoreScreenshots* screenshots = Steam_Table().screenshots) screenshots->HookScreenshots(true);
}

void Steam_Screenshots_Shutdown() {
    Screenshots().reset();
}

void Steam_Friends_Init() {
    Friends() = std::make_unique<CSteamFriendsCallbacks>();
}

void Steam_Friends_Shutdown() {
    Friends().reset();
}

// A constant 1 that looks at no state; what built-ins answer while the service is not running is
// described by StoreAnswer.
void F_SteamInitialised(RValue* result, CInstance*, CInstance*, int, RValue*) {
    Steam_SetReal(result, 1);
}

void F_SteamIsUserLoggedOn(RValue* result, CInstance*, CInstance*, int, RValue*) {
    Steam_SetReal(result, Steam_UserLoggedOn() ? 1 : 0);
}

// Returned as a 64-bit integer because a real holds whole numbers exactly only up to 2 to the
// 53rd, and Steam ids of users lie above that.
void F_SteamGetUserSteamId(RValue* result, CInstance*, CInstance*, int, RValue*) {
    IStoreUser* user = Steam_Table().user;
    Steam_SetInt64(result, user ? int64_t(user->SteamId()) : 0);
}

// The account id is the low 32 bits of the Steam id, which a real holds exactly: 76561197960265729
// gives 1.
void F_SteamGetUserAccountId(RValue* result, CInstance*, CInstance*, int, RValue*) {
    IStoreUser* user = Steam_Table().user;
    Steam_SetReal(result, user ? double(uint32_t(user->SteamId())) : 0);
}

void F_SteamGetPersonaName(RValue* result, CInstance*, CInstance*, int, RValue*) {
    IStoreFriends* friends = Steam_Table().friends;
    Steam_SetString(result, friends ? friends->PersonaName() : "Unknown");
}

// Hands the script a request id at once; the name follows in an asynchronous event that carries
// the same id. The event is built here only when the service already has the name.
void F_SteamGetUserPersonaName(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const uint64_t steamId = uint64_t(Arg_GetInt64(args, argc, 0));
    const int32_t id = Steam_TakeRequestId();
    Steam_SetReal(result, id);
    IStoreFriends* friends = Steam_Table().friends;
    // True means that the service still has to fetch the user's data, so there is no name to post
    // yet. The second argument asks for the name alone, without the avatar.
    if (!friends || friends->RequestUserInformation(steamId, true)) return;
    const char* name = friends->PersonaNameOf(steamId);
    const DsMapPair pairs[] = {
        {"id", double(id), nullptr},
        {"event_type", 0.0, "user_persona_name"},
        {"persona_name", 0.0, name ? name : ""},
    };
    const int map = DS_CreateMapFromPairs(3, pairs);
    // Added apart from the pairs, whose numbers are reals: a user's 64-bit id would lose its
    // lowest bits there.
    DS_MapAddInt64(map, "steamid", int64_t(steamId));
    Async_QueueEvent(map, kAsyncEventSteam);
}

void F_SteamGetAppId(RValue* result, CInstance*, CInstance*, int, RValue*) {
    Steam_SetReal(result, Steam_AppId());
}

void F_SteamCurrentGameLanguage(RValue* result, CInstance*, CInstance*, int, RValue*) {
    IStoreApps* apps = Steam_Table().apps;
    Steam_SetString(result, apps ? apps->CurrentGameLanguage() : "");
}

void F_SteamAvailableLanguages(RValue* result, CInstance*, CInstance*, int, RValue*) {
    IStoreApps* apps = Steam_Table().apps;
    Steam_SetString(result, apps ? apps->AvailableGameLanguages() : "");
}

void F_SteamActivateOverlay(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Taken as unsigned so that one comparison rejects both ends: -1 becomes 4294967295 and fails
    // the range test just as 6 does.
    const uint32_t index = uint32_t(Arg_GetInt32(args, argc, 0));
    IStoreFriends* friends = Steam_Table().friends;
    if (index >= std::size(kOverlayDialogs) || !friends) {
        Steam_SetReal(result, 0);
        return;
    }
    friends->ActivateGameOverlay(kOverlayDialogs[index]);
    Steam_SetReal(result, 1);
}

// The answer is 1 even without the friends interface, so it does not tell the script whether a
// page was opened. The store and user variants below answer the same way.
void F_SteamActivateOverlayBrowser(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* url = Arg_GetString(args, argc, 0);
    if (IStoreFriends* friends = Steam_Table().friends) friends->ActivateGameOverlayToWebPage(url);
    Steam_SetReal(result, 1);
}

void F_SteamActivateOverlayStore(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const uint32_t appId = Arg_GetUInt32(args, argc, 0);
    if (IStoreFriends* friends = Steam_Table().friends) friends->ActivateGameOverlayToStore(appId, 0);
    Steam_SetReal(result, 1);
}

void F_SteamActivateOverlayUser(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* dialog = Arg_GetString(args, argc, 0);
    const uint64_t steamId = uint64_t(Arg_GetInt64(args, argc, 1));
    if (IStoreFriends* friends = Steam_Table().friends) friends->ActivateGameOverlayToUser(dialog, steamId);
    Steam_SetReal(result, 1);
}

void F_SteamIsOverlayEnabled(RValue* result, CInstance*, CInstance*, int, RValue*) {
    IStoreUtils* utils = Steam_Table().utils;
    Steam_SetReal(result, utils && utils->IsOverlayEnabled() ? 1 : 0);
}

// Tells whether the overlay is open now, from the last callback, whereas F_SteamIsOverlayEnabled
// asks the service whether it can be used.
void F_SteamIsOverlayActivated(RValue* result, CInstance*, CInstance*, int, RValue*) {
    Steam_SetReal(result, Friends() && Friends()->overlayActive ? 1 : 0);
}

// Reading clears the flag, so a request is reported once. Two requests that arrive between two
// calls are answered as one.
void F_SteamIsScreenshotRequested(RValue* result, CInstance*, CInstance*, int, RValue*) {
    ScreenshotCallbacks* screenshots = Screenshots().get();
    const bool requested = screenshots && screenshots->requested;
    if (screenshots) screenshots->requested = false;
    Steam_SetReal(result, requested ? 1 : 0);
}

void F_SteamSendScreenshot(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = Arg_GetString(args, argc, 0);
    const int width = Arg_GetInt32(args, argc, 1);
    const int height = Arg_GetInt32(args, argc, 2);
    // Resolved to a real file first; an empty path means that none was found, and the script gets
    // -1 before the service is asked.
    const std::string path = Steam_LocalFilePath(name);
    if (path.empty()) {
        g_DebugConsole->Output("steam_send_screenshot: failed to find file %s\n", name);
        Steam_SetReal(result, -1);
        return;
    }
    IStoreScreenshots* screenshots = Steam_Table().screenshots;
    // The handle as a real; -1 without the interface (not the handle's type
    // made of it: 4294967295).
    Steam_SetReal(result, screenshots ? double(screenshots->AddScreenshotToLibrary(path.c_str(), nullptr, width, height))
                                      : -1.0);
}
