// The script asset lnostf: the jam-site leaderboards library. Its top-level
// code and its functions.

#include "module/GameFunctions.h"
#include "scripts/lnostf.h"
#include "scripts/lnostf_reply.h"
#include "scripts/oauth.h"
#include "scripts/oauth_value.h"
#include "support/GameSupport.h"

#include "core/code/CompiledCalls.h"
#include "core/code/GlobalVariables.h"
#include "core/code/VariableAccess.h"
#include "core/code/VariableRegistry.h"
#include "core/code/VariableSlot.h"
#include "core/error/RuntimeError.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/ObjectLibrary.h"
#include "core/value/ValueConversion.h"

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace {

using LnostfValue = oauth::Value;

// Sends scores and score queries over HTTP and hands the parsed replies to callbacks.
// Initialisation puts a fresh request map into a global. A sender checks both tokens, builds the
// URL, the header map and an entry map, sends the request and files the entry under the request's
// id. The HTTP event handler later looks the reply's id up in that same map, sorts the reply by
// outcome, parses its JSON and runs the request's own callback and then the library-wide one.
// Initialisation therefore has to come before sending and before replies are handled.
constexpr const char* kLnostfRequests = "qv48_leaderboards_requests";
constexpr const char* kLnostfCallback = "qv48_leaderboards_callback";
// Unlike the two globals above, this one is kept when the library is initialised again.
constexpr const char* kLnostfGameToken = "qv48_game_api_token";

// An index past argc and a null slot both give null, so callers treat a short argument list and an
// empty slot alike.
RValue* Lnostf_Argument(int argc, RValue** args, int i) {
    return i < argc && args[i] ? args[i] : nullptr;
}

// An argument's value (undefined when it was not passed), owned by the caller.
void Lnostf_ReadArgument(int argc, RValue** args, int i, RValue* out) {
    if (RValue* given = Lnostf_Argument(argc, args, i)) out->Assign(given);
}

// Finds the name's id or allocates one. On failure it reports and returns normally, so the caller
// carries on with the global unset.
void Lnostf_SetGlobal(const char* name, RValue* value) {
    const int id = Code_Variable_FindAlloc(nullptr, name);
    if (id < 0) {
        Error_Report("no room for the global %s", name);
        return;
    }
    Variable_SetGlobal(id, kVariableNoIndex, value);
}

bool Lnostf_BuiltinTruth(KXObjectBase* self, const char* name, std::initializer_list<RValue*> args) {
    LnostfValue result;
    oauth::CallBuiltin(self, &result, name, args);
    return result.Truth();
}

double Lnostf_BuiltinReal(KXObjectBase* self, const char* name, std::initializer_list<RValue*> args) {
    LnostfValue result;
    oauth::CallBuiltin(self, &result, name, args);
    return result.Real();
}

// The runner's own string built-in does the conversion, so a board given as the number 12 and one
// given as the text 12 lead to the same URL.
std::string Lnostf_StringOf(KXObjectBase* self, RValue* value) {
    LnostfValue text;
    oauth::CallBuiltin(self, &text, "string", {value});
    return text.Text();
}

bool Lnostf_IsUndefined(KXObjectBase* self, RValue* value) {
    return Lnostf_BuiltinTruth(self, "is_undefined", {value});
}

// With abort set, show_error is asked to end the game. Callers still return straight after it, so
// nothing further is built or sent if it comes back.
void Lnostf_ShowError(KXObjectBase* self, const char* message, bool abort) {
    LnostfValue text(message), flag(abort ? 1.0 : 0.0), ignored;
    oauth::CallBuiltin(self, &ignored, "show_error", {&text, &flag});
}

// One call of the login library's debug log with these values.
void Lnostf_Debug(KXObjectBase* self, std::initializer_list<RValue*> values) {
    std::vector<RValue*> args(values);
    LnostfValue ignored;
    qvl_Script_qv48_debug(self, self, &ignored, int(args.size()), args.data());
}

// ds_map_set replaces a value already stored under the key, unlike the ds_map_add with which
// requests are registered.
void Lnostf_MapSet(KXObjectBase* self, RValue* map, const char* key, RValue* value) {
    LnostfValue k(key), ignored;
    oauth::CallBuiltin(self, &ignored, "ds_map_set", {map, &k, value});
}

void Lnostf_MapSetText(KXObjectBase* self, RValue* map, const char* key, const std::string& text) {
    LnostfValue value(text);
    Lnostf_MapSet(self, map, key, &value);
}

void Lnostf_MapDestroy(KXObjectBase* self, RValue* map) {
    LnostfValue ignored;
    oauth::CallBuiltin(self, &ignored, "ds_map_destroy", {map});
}

// The jam site's address, from the settings beside the data file. The
// requests carry the player's bearer token, so an address the settings do
// not allow (plain http away from this machine) is refused.
bool Lnostf_BaseUrl(KXObjectBase* self, std::string* base) {
    // The settings are loaded on first use; as long as the address is empty, a later call tries
    // again. This comes before the usable check, which would otherwise judge settings that were
    // not loaded.
    if (oauth::CurrentSettings().baseUrl.empty()) oauth::LoadSettings(self);
    const oauth::Settings& settings = oauth::CurrentSettings();
    if (!settings.usable) {
        Lnostf_ShowError(self,
                         "qv48-leaderboards-qvs2: The jam site's address must be https, or http on this "
                         "machine.",
                         true);
        // base is left as it was, so callers must test the return value before building a URL.
        return false;
    }
    *base = settings.baseUrl + "/api/v4/leaderboards/";
    // The address now ends in a slash, so callers append the encoded board directly.
    return true;
}

// Both tokens are needed before anything is built; the first missing one
// ends the call through show_error.
bool Lnostf_TokensHeld(KXObjectBase* self, CompiledFrame& frame, int accessLine, int gameLine) {
    // The two line numbers are those of the checks, and a failed check moves the frame one line
    // on: 58 and 62 become 59 and 63 for the errors.
    LnostfValue held;
    frame.SetLine(accessLine);
    qvl_Script_qv48_isset_oauth2_access_token(self, self, &held, 0, nullptr);
    if (!held.Truth()) {
        frame.SetLine(accessLine + 1);
        Lnostf_ShowError(self, "qv48-leaderboards-qvs2: OAuth2 Access token is required.", true);
        return false;
    }
    frame.SetLine(gameLine);
    qvl_Script_qv48_isset_game_api_token(self, self, &held, 0, nullptr);
    if (!held.Truth()) {
        frame.SetLine(gameLine + 1);
        Lnostf_ShowError(self, "qv48-leaderboards-qvs2: Game API Token is required.", true);
        return false;
    }
    return true;
}

// The header map every request carries; its id, destroyed by the sender.
void Lnostf_HeaderMap(KXObjectBase* self, CompiledFrame& frame, int line, bool form, RValue* map) {
    // The frame's line advances with each header. Starting at 69 with form set, the map is made at
    // 69, Content-Type falls on 72 and Game-Token on 74. Starting at 131 without it, Accept takes
    // 134 and Game-Token 135.
    frame.SetLine(line);
    oauth::CallBuiltin(self, map, "ds_map_create", {});
    LnostfValue name;
    oauth::GetBuiltinVariable(self, "game_display_name", &name);
    frame.SetLine(++line);
    // With a display name of Demo the value ends in :Demo:1.0.0.0.
    Lnostf_MapSetText(self, map, "User-Agent", "ostrand:" + name.Text() + ":" + "1.0.0.0");
    LnostfValue token;
    qvl_Script_qv48_get_oauth2_access_token(self, self, &token, 0, nullptr);
    frame.SetLine(++line);
    Lnostf_MapSetText(self, map, "Authorization", "Bearer " + Lnostf_StringOf(self, &token));
    if (form) {
        // Only a request with a form body names a content type; the score queries pass false and
        // skip both the header and its line.
        frame.SetLine(++line);
        Lnostf_MapSetText(self, map, "Content-Type", "application/x-www-form-urlencoded");
    }
    frame.SetLine(++line);
    Lnostf_MapSetText(self, map, "Accept", "application/json");
    LnostfValue gameToken;
    qvl_Script_qv48_get_game_api_token(self, self, &gameToken, 0, nullptr);
    frame.SetLine(++line);
    Lnostf_MapSet(self, map, "Game-Token", &gameToken);
}

// Records the request's entry under its id. When registering fails the
// entry and the header map would be reachable from nowhere: both go.
void Lnostf_Register(KXObjectBase* self, RValue* id, RValue* entry, RValue* headers) {
    // The argument order, id and then entry, is what the registering script reads as key and
    // value.
    RValue* args[] = {id, entry};
    LnostfValue ignored;
    try {
        qvl_Script_qv48_add_leaderboards_request(self, self, &ignored, 2, args);
    } catch (...) {
        Lnostf_MapDestroy(self, entry);
        Lnostf_MapDestroy(self, headers);
        // Rethrowing leaves the sender before its own destroy of the header map, so the map is not
        // destroyed twice. The request itself has already gone out by now.
        throw;
    }
}

// The entry of one request: url, headers, body, method and, when given, the
// callback.
void Lnostf_Entry(KXObjectBase* self, CompiledFrame& frame, int line, RValue* url, RValue* headers,
                  RValue* body, const char* method, RValue* callback, RValue* entry) {
    // The steps take consecutive lines: starting at 94, the url is stored at 95, the method at 98
    // and a callback at 100.
    frame.SetLine(line);
    oauth::CallBuiltin(self, entry, "ds_map_create", {});
    frame.SetLine(line + 1);
    Lnostf_MapSet(self, entry, "url", url);
    frame.SetLine(line + 2);
    Lnostf_MapSet(self, entry, "headers", headers);
    frame.SetLine(line + 3);
    Lnostf_MapSet(self, entry, "body", body);
    frame.SetLine(line + 4);
    Lnostf_MapSetText(self, entry, "method", method);
    frame.SetLine(line + 5);
    // Without a callback the key is left out altogether. The reply handler then reads undefined
    // for it and skips the call.
    if (!Lnostf_IsUndefined(self, callback)) {
        frame.SetLine(line + 6);
        Lnostf_MapSet(self, entry, "callback", callback);
    }
}

// The two score queries: one body, the URL's end differs.
RValue* Lnostf_Query(KXObjectBase* self, RValue* result, CompiledFrame& frame, int first, const char* suffix,
                     int argc, RValue** args) {
    // Script lines are offsets from first. With 120 the token checks sit at 120 and 124 and the
    // request at 138; with 164 they sit at 164, 168 and 182.
    if (!Lnostf_TokensHeld(self, frame, first, first + 4)) return result;
    LnostfValue board, callback;
    Lnostf_ReadArgument(argc, args, 0, &board);
    Lnostf_ReadArgument(argc, args, 1, &callback);
    frame.SetLine(first + 8);
    std::string base;
    if (!Lnostf_BaseUrl(self, &base)) return result;
    // Only the board is encoded. The suffix is added afterwards, so the slash in /me still
    // separates path segments.
    LnostfValue url(base + oauth::PercentEncode(Lnostf_StringOf(self, &board.v)) + suffix);
    LnostfValue headers;
    Lnostf_HeaderMap(self, frame, first + 11, false, &headers);
    frame.SetLine(first + 18);
    // A query has no body: http_request is handed an empty string, while the entry records the
    // default-constructed value.
    LnostfValue method("GET"), empty(""), id;
    oauth::CallBuiltin(self, &id, "http_request", {&url.v, &method.v, &headers.v, &empty.v});
    LnostfValue entry, none;
    Lnostf_Entry(self, frame, first + 21, &url.v, &headers.v, &none.v, "GET", &callback.v, &entry);
    frame.SetLine(first + 30);
    // The entry has to be filed before control goes back to the runner, because the reply arrives
    // in a later event and is recognised only by this id.
    Lnostf_Register(self, &id.v, &entry.v, &headers.v);
    frame.SetLine(first + 33);
    LnostfValue text("Request sent to Leaderboards API");
    Lnostf_Debug(self, {&text.v, &url.v});
    frame.SetLine(first + 36);
    // By now http_request has taken the headers, so the map can go. If registering threw, this
    // line is not reached and Lnostf_Register has already destroyed it.
    Lnostf_MapDestroy(self, &headers.v);
    frame.SetLine(first + 39);
    // The request id goes back to the script, and callbacks receive the same id, so a reply can be
    // matched to its call. The early returns above leave result untouched.
    result->Assign(&id.v);
    return result;
}

// A callback: a method value is called as one; anything else as a script
// number, when it names a script.
void Lnostf_RunCallback(KXObjectBase* self, RValue* callback, RValue* reply, RValue* id) {
    // The kind is tested first, so a plain number never reaches the method path. Both paths pass
    // the reply first and the request id second.
    if (callback->Kind() == RValueKind::Object && JS_IsCallable(callback)) {
        RValue* args[] = {reply, id};
        LnostfValue ignored;
        Method_Call(self, self, &ignored, 2, callback, args);
        return;
    }
    // The unset library callback is -1, which names no script, so it ends here without an error.
    if (!Lnostf_BuiltinTruth(self, "script_exists", {callback})) return;
    LnostfValue ignored;
    oauth::CallBuiltin(self, &ignored, "script_execute", {callback, reply, id});
}

// Keeps a missing or non-numeric field apart from a real 0, which plain conversion to a number
// could not do.
std::optional<double> Lnostf_Number(const LnostfValue& value) {
    if (!value.IsNumber()) return std::nullopt;
    return value.Real();
}

// The library's globals bound by the top-level code, in binding order, with
// the line of each function's declaration.
struct LnostfBinding {
    // BindingName hands this pointer out, so it must stay valid for the whole run; the string
    // literals in the table do.
    const char* name;
    CompiledFunction function;
    int line;
};
// The order matters to BindingName, which looks names up by position. The top-level code publishes
// just these rows, so a new script function needs a row here to get its global.
constexpr LnostfBinding kLnostfBindings[] = {
    {"qv48_leaderboards_init", qvl_Script_qv48_leaderboards_init, 13},
    {"qv48_leaderboards_macros", qvl_Script_qv48_leaderboards_macros, 34},
    {"qv48_leaderboards_globals", qvl_Script_qv48_leaderboards_globals, 40},
    {"qv48_leaderboards_add_score", qvl_Script_qv48_leaderboards_add_score, 56},
    {"qv48_leaderboards_get_my_scores", qvl_Script_qv48_leaderboards_get_my_scores, 118},
    {"qv48_leaderboards_get_all_scores", qvl_Script_qv48_leaderboards_get_all_scores, 162},
    {"qv48_leaderboards_http", qvl_Script_qv48_leaderboards_http, 212},
    {"qv48_add_leaderboards_request", qvl_Script_qv48_add_leaderboards_request, 280},
    {"qv48_get_leaderboards_request", qvl_Script_qv48_get_leaderboards_request, 286},
};

} // namespace

namespace leaderboards {

// Derived from the table's size, so adding a row needs no change here; the present nine rows give
// 9.
int BindingCount() {
    return int(sizeof kLnostfBindings / sizeof kLnostfBindings[0]);
}

// Valid positions run from 0 to the count less one: 8 gives the last name, while 9 and -1 give
// null.
const char* BindingName(int i) {
    return i >= 0 && i < BindingCount() ? kLnostfBindings[i].name : nullptr;
}

} // namespace leaderboards

// Makes one method value per row and stores it under the row's name. A name for which there is no
// room is reported by Lnostf_SetGlobal, and the loop goes on with the next row.
RValue* qvl_GlobalScript_lnostf(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_GlobalScript_lnostf", self, result);
    for (const LnostfBinding& binding : kLnostfBindings) {
        frame.SetLine(binding.line);
        LnostfValue method;
        Method_Create(&method.v, binding.function, self);
        // The runtime runs this code with the global object as self.
        Lnostf_SetGlobal(binding.name, &method.v);
    }
    return result;
}

RValue* qvl_Script_qv48_leaderboards_init(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
                                          RValue** args) {
    CompiledFrame frame("qvl_Script_qv48_leaderboards_init", self, result);
    frame.SetLine(16);
    LnostfValue name("qv48_oauth2_init");
    // asset_get_index answers -1 for a name it does not know. A missing login library stops
    // initialisation outside debug mode only; in debug mode the set-up carries on.
    if (!Lnostf_BuiltinTruth(self, "asset_get_index", {&name.v})) {
        LnostfValue debug;
        oauth::GetBuiltinVariable(self, "debug_mode", &debug);
        if (!debug.Truth()) {
            frame.SetLine(17);
            Lnostf_ShowError(self, "qv48-leaderboards-qvs2: OAuth2 Library is required.", true);
            return result;
        }
    }
    LnostfValue ignored;
    frame.SetLine(21);
    // This must run before the callback is stored, because it resets the library callback to -1
    // and would wipe out the one passed in.
    qvl_Script_qv48_leaderboards_globals(self, other, &ignored, 0, nullptr);
    LnostfValue callback;
    Lnostf_ReadArgument(argc, args, 0, &callback);
    frame.SetLine(23);
    // Without an argument the callback stays at the -1 just written, and replies reach only the
    // callbacks of their own requests.
    if (!Lnostf_IsUndefined(self, &callback.v)) {
        frame.SetLine(24);
        Lnostf_SetGlobal(kLnostfCallback, &callback.v);
    }
    frame.SetLine(28);
    qvl_Script_qv48_leaderboards_macros(self, other, &ignored, 0, nullptr);
    frame.SetLine(31);
    LnostfValue ready("Leaderboards functionality initialized.");
    Lnostf_Debug(self, {&ready.v});
    return result;
}

// Has no effect beyond opening its frame, but initialisation calls it and the binding table
// publishes it.
RValue* qvl_Script_qv48_leaderboards_macros(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                            RValue**) {
    CompiledFrame frame("qvl_Script_qv48_leaderboards_macros", self, result);
    return result;
}

// A new registry on every call: the old one stays allocated, unreachable.
RValue* qvl_Script_qv48_leaderboards_globals(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                             RValue**) {
    CompiledFrame frame("qvl_Script_qv48_leaderboards_globals", self, result);
    frame.SetLine(42);
    LnostfValue none(-1.0);
    Lnostf_SetGlobal(kLnostfCallback, &none.v);
    frame.SetLine(43);
    LnostfValue requests;
    // Entries filed in a former map cannot be found through the new one, so replies still on their
    // way are then treated as belonging to someone else.
    oauth::CallBuiltin(self, &requests, "ds_map_create", {});
    Lnostf_SetGlobal(kLnostfRequests, &requests.v);
    frame.SetLine(45);
    LnostfValue tokenName(kLnostfGameToken);
    // A token set before initialisation survives, and so does one set between two initialisations;
    // -1 is written only when the global does not exist yet.
    if (!Lnostf_BuiltinTruth(self, "variable_global_exists", {&tokenName.v})) {
        frame.SetLine(46);
        Lnostf_SetGlobal(kLnostfGameToken, &none.v);
    }
    return result;
}

RValue* qvl_Script_qv48_leaderboards_add_score(KXObjectBase* self, KXObjectBase*, RValue* result, int argc,
                                               RValue** args) {
    CompiledFrame frame("qvl_Script_qv48_leaderboards_add_score", self, result);
    // The tokens are checked before the arguments are read, so a failed check leaves a map passed
    // as meta untouched and still the caller's.
    if (!Lnostf_TokensHeld(self, frame, 58, 62)) return result;
    LnostfValue board, score, meta, callback;
    Lnostf_ReadArgument(argc, args, 0, &board);
    Lnostf_ReadArgument(argc, args, 1, &score);
    Lnostf_ReadArgument(argc, args, 2, &meta);
    Lnostf_ReadArgument(argc, args, 3, &callback);
    frame.SetLine(66);
    std::string base;
    if (!Lnostf_BaseUrl(self, &base)) return result;
    // The board's text is one path segment; the form's values are encoded.
    LnostfValue url(base + oauth::PercentEncode(Lnostf_StringOf(self, &board.v)) + "/scores");
    LnostfValue headers;
    Lnostf_HeaderMap(self, frame, 69, true, &headers);
    frame.SetLine(77);
    // A score of 1500 without meta gives the complete body value=1500.
    std::string body = "value=" + oauth::PercentEncode(Lnostf_StringOf(self, &score.v));
    frame.SetLine(80);
    // An undefined meta adds no field at all, rather than an empty one.
    if (!Lnostf_IsUndefined(self, &meta.v)) {
        frame.SetLine(81);
        // 1 is the runner's type number for a map. ds_exists needs it because ids are counted
        // separately for each kind of structure, so the same number may also name a list.
        LnostfValue mapType(1.0);
        // Structs are tried first; a number is accepted only if it is the id of a living map.
        // Text, arrays and numbers that name no map end in the error below.
        if (Lnostf_BuiltinTruth(self, "is_struct", {&meta.v})) {
            frame.SetLine(82);
            LnostfValue json;
            oauth::CallBuiltin(self, &json, "json_stringify", {&meta.v});
            body += "&meta=" + oauth::PercentEncode(json.Text());
        } else if ((frame.SetLine(83), Lnostf_BuiltinTruth(self, "is_real", {&meta.v})) &&
                   Lnostf_BuiltinTruth(self, "ds_exists", {&meta.v, &mapType.v})) {
            frame.SetLine(84);
            LnostfValue json;
            oauth::CallBuiltin(self, &json, "json_encode", {&meta.v});
            body += "&meta=" + oauth::PercentEncode(Lnostf_StringOf(self, &json.v));
            frame.SetLine(85);
            // A map passed as meta is used up: once encoded it is destroyed, so the caller must
            // neither read nor destroy it afterwards. A struct is only read.
            Lnostf_MapDestroy(self, &meta.v);
        } else {
            frame.SetLine(87);
            // Nothing is sent: the header map goes before the error leaves.
            Lnostf_MapDestroy(self, &headers.v);
            // Unlike the token and address errors, this one is raised without asking for the game
            // to end. The function then returns with result unset and no request made.
            Lnostf_ShowError(self,
                             "qv48-leaderboards-qvs2: Meta data is wrong data type. It must be a struct or "
                             "ds_map.",
                             false);
            return result;
        }
    }
    frame.SetLine(91);
    LnostfValue method("POST"), bodyValue(body), id;
    // The body string sent here is also stored in the entry, so the record matches what went out.
    oauth::CallBuiltin(self, &id, "http_request", {&url.v, &method.v, &headers.v, &bodyValue.v});
    LnostfValue entry;
    Lnostf_Entry(self, frame, 94, &url.v, &headers.v, &bodyValue.v, "POST", &callback.v, &entry);
    frame.SetLine(103);
    // If this throws, the two maps are already gone and the destroy further down is skipped.
    Lnostf_Register(self, &id.v, &entry.v, &headers.v);
    frame.SetLine(106);
    LnostfValue text("Request sent to Leaderboards API");
    Lnostf_Debug(self, {&text.v, &url.v, &bodyValue.v});
    frame.SetLine(109);
    Lnostf_MapDestroy(self, &headers.v);
    frame.SetLine(112);
    result->Assign(&id.v);
    return result;
}

RValue* qvl_Script_qv48_leaderboards_get_my_scores(KXObjectBase* self, KXObjectBase*, RValue* result, int argc,
                                                   RValue** args) {
    CompiledFrame frame("qvl_Script_qv48_leaderboards_get_my_scores", self, result);
    // The suffix /me is the only difference in the request from the query for the whole board.
    return Lnostf_Query(self, result, frame, 120, "/me", argc, args);
}

RValue* qvl_Script_qv48_leaderboards_get_all_scores(KXObjectBase* self, KXObjectBase*, RValue* result,
                                                    int argc, RValue** args) {
    CompiledFrame frame("qvl_Script_qv48_leaderboards_get_all_scores", self, result);
    // With an empty suffix the URL ends at the board's name.
    return Lnostf_Query(self, result, frame, 164, "", argc, args);
}

RValue* qvl_Script_qv48_leaderboards_http(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_leaderboards_http", self, result);
    LnostfValue load;
    // async_load names a live map only while an async event runs, so this function has to be
    // called from the HTTP event.
    oauth::GetBuiltinVariable(self, "async_load", &load);
    auto field = [&](const char* key, RValue* out) {
        LnostfValue k(key);
        oauth::CallBuiltin(self, out, "ds_map_find_value", {&load.v, &k.v});
    };
    frame.SetLine(214);
    LnostfValue id;
    field("id", &id);
    frame.SetLine(217);
    LnostfValue requests, mapType(1.0);
    oauth::GetGlobal(kLnostfRequests, &requests.v);
    // The kind is tested before ds_exists, so an undefined or otherwise non-numeric global gives
    // the same clear error as an id whose map is gone.
    if (!requests.IsNumber() || !Lnostf_BuiltinTruth(self, "ds_exists", {&requests.v, &mapType.v})) {
        frame.SetLine(218);
        Lnostf_ShowError(self, "qv48-leaderboards-qvs2: Requests ds_map doesn't exist.", true);
        return result;
    }
    LnostfValue notOurs("HTTP request is not of Leaderboards variant.");
    frame.SetLine(221);
    // With nothing on record the reply cannot be ours, so the lookup is skipped.
    if (Lnostf_BuiltinReal(self, "ds_map_size", {&requests.v}) == 0) {
        frame.SetLine(222);
        Lnostf_Debug(self, {&notOurs.v, &id.v});
        return result;
    }
    frame.SetLine(226);
    LnostfValue entry;
    RValue* idArg[] = {&id.v};
    qvl_Script_qv48_get_leaderboards_request(self, self, &entry.v, 1, idArg);
    frame.SetLine(227);
    // The HTTP event fires for the whole game's requests. An id without an entry is therefore
    // normal: it is logged and left for other code, with no error shown.
    if (Lnostf_IsUndefined(self, &entry.v)) {
        frame.SetLine(228);
        Lnostf_Debug(self, {&notOurs.v, &id.v});
        return result;
    }
    LnostfValue httpStatus, status, body;
    frame.SetLine(232);
    field("http_status", &httpStatus);
    frame.SetLine(233);
    field("status", &status);
    frame.SetLine(234);
    field("result", &body);
    // Held in a local because the classifier gets a pointer into it. A body that is not a string
    // goes in as null, which keeps it distinct from an empty string.
    const std::string text = body.Text();
    const leaderboards::ReplyKind kind = leaderboards::ClassifyReply(
        Lnostf_Number(status), Lnostf_Number(httpStatus), body.IsString() ? text.c_str() : nullptr);
    struct LnostfOutcome {
        leaderboards::ReplyKind kind;
        int line;
        const char* message;
    };
    // A 2xx whose body is not JSON is a failed reply like any other, not a
    // runtime error.
    for (const LnostfOutcome& o : {LnostfOutcome{leaderboards::ReplyKind::Failed, 237,
                                                 "Something went wrong with request."},
                                   LnostfOutcome{leaderboards::ReplyKind::Downloading, 242,
                                                 "Content is being downloaded."},
                                   LnostfOutcome{leaderboards::ReplyKind::NotSuccessful, 247,
                                                 "Non-successful response."},
                                   LnostfOutcome{leaderboards::ReplyKind::NotJson, 247,
                                                 "Non-successful response."}}) {
        // The matching row logs one line past its own: 238 for a failure, 243 for a download in
        // progress and 248 for the last two. A download leaves its entry in the map, so the event
        // that completes it still finds the request. A kind with no row falls through to the
        // success path.
        if (kind != o.kind) continue;
        frame.SetLine(o.line + 1);
        LnostfValue message(o.message);
        Lnostf_Debug(self, {&message.v, &httpStatus.v, &status.v, &body.v});
        return result;
    }
    frame.SetLine(252);
    LnostfValue reply;
    // json_parse raises an error on malformed text, so this step relies on the NotJson replies
    // having returned above.
    oauth::CallBuiltin(self, &reply.v, "json_parse", {&body.v});
    frame.SetLine(255);
    LnostfValue success("Successful response received.");
    Lnostf_Debug(self, {&success.v, &httpStatus.v, &body.v, &reply.v});
    // The request's own callback first, then the library's.
    frame.SetLine(258);
    LnostfValue key("callback"), callback;
    oauth::CallBuiltin(self, &callback.v, "ds_map_find_value", {&entry.v, &key.v});
    if (!Lnostf_IsUndefined(self, &callback.v)) {
        frame.SetLine(259);
        Lnostf_RunCallback(self, &callback.v, &reply.v, &id.v);
    }
    frame.SetLine(262);
    // Read only now, so if the request's own callback has just replaced the library callback, the
    // new one gets this reply.
    LnostfValue global;
    oauth::GetGlobal(kLnostfCallback, &global.v);
    Lnostf_RunCallback(self, &global.v, &reply.v, &id.v);
    return result;
}

RValue* qvl_Script_qv48_add_leaderboards_request(KXObjectBase* self, KXObjectBase*, RValue* result, int argc,
                                                 RValue** args) {
    CompiledFrame frame("qvl_Script_qv48_add_leaderboards_request", self, result);
    frame.SetLine(282);
    LnostfValue requests, key, value;
    // The global is read on every call, so entries go into the map made by the latest
    // initialisation.
    oauth::GetGlobal(kLnostfRequests, &requests.v);
    // The registry's id as a number: a registry never made is an error here.
    LnostfValue map(std::trunc(RValue_ToReal(&requests.v)));
    Lnostf_ReadArgument(argc, args, 0, &key);
    Lnostf_ReadArgument(argc, args, 1, &value);
    // ds_map_add does not overwrite: if the id already has an entry, the earlier one stays.
    return oauth::CallBuiltin(self, result, "ds_map_add", {&map.v, &key.v, &value.v});
}

RValue* qvl_Script_qv48_get_leaderboards_request(KXObjectBase* self, KXObjectBase*, RValue* result, int argc,
                                                 RValue** args) {
    CompiledFrame frame("qvl_Script_qv48_get_leaderboards_request", self, result);
    frame.SetLine(288);
    LnostfValue requests, key;
    oauth::GetGlobal(kLnostfRequests, &requests.v);
    Lnostf_ReadArgument(argc, args, 0, &key);
    // An id with no entry yields undefined, which is how the reply handler recognises requests
    // that are not its own.
    return oauth::CallBuiltin(self, result, "ds_map_find_value", {&requests.v, &key.v});
}
