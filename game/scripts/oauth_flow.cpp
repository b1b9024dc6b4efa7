// The jam-site login's flow: settings, the loopback listener, the token
// requests and their replies, the keepalive. Part of the script asset oauth.

#include "module/GameFunctions.h"
#include "scripts/oauth.h"
#include "scripts/oauth_value.h"
#include "support/GameSupport.h"

#include "core/code/BuiltinRegistry.h"
#include "core/code/CompiledCalls.h"
#include "core/code/GlobalVariables.h"
#include "core/code/ScriptRegistry.h"
#include "core/code/VariableAccess.h"
#include "core/code/VariableRegistry.h"
#include "core/gc/GarbageCollector.h"
#include "core/code/VariableSlot.h"
#include "core/error/RuntimeError.h"
#include "core/services/BuiltinVariables.h"
#include "core/value/MathEpsilon.h"
#include "core/value/ValueConversion.h"

#include <nlohmann/json.hpp>
#include <openssl/sha.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace {

// Only numbers read as numbers in the flow; anything else is 0.
struct FlowValue : oauth::Value {
    using oauth::Value::Value;
    // A missing key or a text therefore reads as 0 in the handlers: an event without a status
    // counts neither as failed (below 0) nor as progress (1). Code that must tell a missing number
    // from 0 has to ask IsNumber first.
    double Real() const { return IsNumber() ? oauth::Value::Real() : 0.0; }
};

// A built-in that gives no number, or is missing, reads as 0, so a check such as script_exists
// then counts as no.
double Flow_BuiltinReal(KXObjectBase* self, const char* name, std::initializer_list<RValue*> args) {
    FlowValue result;
    oauth::CallBuiltin(self, &result, name, args);
    return result.Real();
}

// Unlike Oauth_SetGlobal this stays quiet when there is no slot for the name; the value is simply
// not stored.
void Flow_Set(const char* name, RValue* value) {
    const int id = Code_Variable_FindAlloc(nullptr, name);
    if (id >= 0) Variable_SetGlobal(id, kVariableNoIndex, value);
}

void Flow_SetText(const char* name, const std::string& text) {
    FlowValue v(text);
    Flow_Set(name, &v);
}

void Flow_SetReal(const char* name, double x) {
    FlowValue v(x);
    Flow_Set(name, &v);
}

// A fresh FlowValue is undefined, so storing it marks the global as having no value, which the
// keepalive and the callbacks test for.
void Flow_SetUndefined(const char* name) {
    FlowValue v;
    Flow_Set(name, &v);
}

double Flow_GlobalReal(const char* name) {
    FlowValue v;
    oauth::GetGlobal(name, &v);
    return v.Real();
}

std::string Flow_GlobalText(const char* name) {
    FlowValue v;
    oauth::GetGlobal(name, &v);
    return v.Text();
}

// The flow's steps: 0 no login, 1 waiting for the browser, 2 exchanging the code, 3 signed in, 4
// refreshing, 5 an operation that goes back to 3 whether it succeeds or fails. The fields are
// written by hand because v is new and holds nothing to free.
void Flow_SetState(int64_t state) {
    FlowValue v;
    v.v.i64 = state;
    v.v.flags = 0;
    v.v.kind = static_cast<uint32_t>(RValueKind::Int64);
    Flow_Set("qv48_oauth2_state", &v);
}

// The state as the runtime compares numbers (within the math epsilon); -1,
// which no case names, for a value equal to none of them.
int64_t Flow_State() {
    // With an epsilon below one half, 2.5 rounds to 3, lies 0.5 away and gives -1. NaN and
    // infinity also end at -1, because the negated comparison is true for them, and the bound of
    // 1e9 keeps the cast to an integer in range.
    FlowValue v;
    oauth::GetGlobal("qv48_oauth2_state", &v);
    if (!v.IsNumber()) return -1;
    const double x = v.Real();
    const double nearest = std::round(x);
    if (!(std::fabs(x - nearest) <= g_MathEpsilon) || std::fabs(nearest) > 1e9) return -1;
    return int64_t(nearest);
}

// Milliseconds, the unit of each deadline in this flow. Deadlines are compared with this clock and
// mean nothing in a later run.
double Flow_CurrentTime(KXObjectBase* self) {
    FlowValue v;
    oauth::GetBuiltinVariable(self, "current_time", &v);
    return v.Real();
}

// The progress log: one argument prints one line, several print numbered lines.
void Flow_Log(KXObjectBase* self, std::initializer_list<std::string> parts) {
    // The vector gets its full size at once, because args keeps pointers into it and growing would
    // move the values. These are plain RValues, so they are freed by hand once the log call is
    // done.
    std::vector<RValue> values(parts.size());
    std::vector<RValue*> args;
    size_t i = 0;
    for (const std::string& part : parts) {
        RValue_MakeUndefined(&values[i]);
        RValue_MakeString(&values[i], part.c_str());
        args.push_back(&values[i++]);
    }
    FlowValue ignored;
    qvl_Script_qv48_debug(self, self, &ignored, int(args.size()), args.data());
    for (RValue& v : values)
        v.Free();
}

// How the debug log shows a reply's body: its size, never its tokens.
std::string Flow_HiddenBody(size_t bytes) {
    return std::to_string(bytes) + " bytes (hidden)";
}

// A reply's debug line: the status code and the status as string() gives
// them ("undefined" where the event has none, as a progress event has no
// status code and no result), the body only as its size.
void Flow_LogReply(KXObjectBase* self, const char* message, RValue* httpStatus, RValue* status,
                   FlowValue& body) {
    // A body that is a string is replaced by its byte count. Anything else, such as undefined, is
    // shown as it is, since it carries no reply text.
    FlowValue text{std::string(message)}, shown;
    if (body.IsString())
        shown.v.AssignCString(Flow_HiddenBody(body.Text().size()).c_str());
    else
        shown.v.Assign(&body.v);
    RValue* args[] = {&text, httpStatus, status, &shown};
    FlowValue ignored;
    qvl_Script_qv48_debug(self, self, &ignored, 4, args);
}

// Gives 3 as "3" and 0.5 as "0.5", where std::to_string would write "3.000000". Fifteen digits,
// sign and exponent fit easily into 64 bytes.
std::string Flow_Number(double x) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", x);
    return text;
}

void Flow_ShowError(KXObjectBase* self, const char* message) {
    FlowValue text{std::string(message)}, abort(1.0), ignored;
    oauth::CallBuiltin(self, &ignored, "show_error", {&text, &abort});
}

// Calls a callback when it names a script.
void Flow_Callback(KXObjectBase* self, RValue* callback, RValue* outcome, RValue* id) {
    // A value that is no number, undefined above all, means that no callback was set. A number
    // still has to name an existing script, which rules out the -1 that the globals start with.
    if (!RValueKind_IsNumber(callback->Kind())) return;
    if (Flow_BuiltinReal(self, "script_exists", {callback}) == 0) return;
    FlowValue ignored;
    oauth::CallBuiltin(self, &ignored, "script_execute", {callback, outcome, id});
}

// ---- settings ----

oauth::Settings s_flowSettings;
// Set after the first read, whatever the file held, so a missing file is not looked for again at
// each use.
bool s_flowSettingsLoaded = false;

// ---- the loopback listener's per-connection gathering ----

std::map<int, std::string> s_flowGathered;
// When each gathering connection last sent something (current_time); one
// silent past the idle limit is closed, so idle local connections cannot
// hold the listener's few slots against the browser.
std::map<int, double> s_flowLastHeard;
constexpr double kFlowIdleMs = 10000;
// The buffer_read type of a NUL-ended text, and the buffer_write type of
// a text without its NUL.
constexpr double kFlowBufferString = 11;
constexpr double kFlowBufferText = 13;
// Answered connections wait for the browser to close first (so the port
// is free again at once) until their deadline in current_time; a server
// closed meanwhile is closed for good once they are gone.
std::map<int, double> s_flowClosing;
// A listener that was closed while answered connections still waited; negative when there is none.
// Flow_Linger destroys it once the last of them is gone.
double s_flowPendingServer = -1;
// The secret half of the PKCE pair. The browser's URL carries just its hash, and the text itself
// goes out with the code exchange, so it must stay unchanged from authorize until then.
std::string s_flowVerifier;
// Where the browser is sent back: the listener's port as the system gave it.
std::string s_flowRedirectUri;

} // namespace

namespace oauth {

// Does not load anything: before the first LoadSettings it gives default settings. Code in the
// flow uses Flow_Settings, which loads on demand.
const Settings& CurrentSettings() {
    return s_flowSettings;
}

// Can be called again to read the file anew. References handed out earlier then show the new
// values, as they refer to the same object.
void LoadSettings(KXObjectBase* self) {
    FlowValue dir;
    oauth::GetBuiltinVariable(self, "working_directory", &dir);
    // The slash is added just when it is missing: "/game" becomes "/game/jamsite.ini". An empty
    // directory leaves the relative name "jamsite.ini".
    std::string path = dir.Text();
    if (!path.empty() && path.back() != '/') path += '/';
    s_flowSettings = ReadSettings(path + "jamsite.ini");
    s_flowSettingsLoaded = true;
}

std::string PkceChallenge(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    // Bytes go in at the low end of acc and come out in groups of six from the top. A first byte
    // of 255 leaves 8 bits: the upper six give 63, the character '_', and two wait for the next
    // byte. At most 12 bits are waiting at a time, so older bits that shift out of the 32 do not
    // matter.
    for (unsigned char byte : digest) {
        acc = (acc << 8) | byte;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += alphabet[(acc >> bits) & 63];
        }
    }
    // The 32 bytes hold 256 bits: 42 full groups and 4 bits over. Those are shifted up by two to
    // fill the 43rd character, and no padding follows.
    if (bits > 0) out += alphabet[(acc << (6 - bits)) & 63];
    return out;
}

} // namespace oauth

namespace {

const oauth::Settings& Flow_Settings(KXObjectBase* self) {
    if (!s_flowSettingsLoaded) oauth::LoadSettings(self);
    return s_flowSettings;
}

// The token requests' common header map.
double Flow_HeaderMap(KXObjectBase* self) {
    // The caller owns the map and has to destroy it; Flow_PostToken does so once the request has
    // been issued.
    FlowValue map;
    oauth::CallBuiltin(self, &map, "ds_map_create", {});
    FlowValue name;
    oauth::GetBuiltinVariable(self, "game_display_name", &name);
    FlowValue ignored;
    struct Header {
        const char* key;
        std::string value;
    };
    for (const Header& h : {Header{"User-Agent", "ostrand:" + name.Text() + ":1.0.0.0"},
                            Header{"Content-Type", "application/x-www-form-urlencoded"},
                            Header{"Accept", "application/json"}}) {
        FlowValue key{std::string(h.key)}, value{h.value};
        oauth::CallBuiltin(self, &ignored, "ds_map_set", {&map, &key, &value});
    }
    return map.Real();
}

// Sends a token request, records it and answers its id.
double Flow_PostToken(KXObjectBase* self, const std::string& body) {
    const std::string url = Flow_Settings(self).baseUrl + "/oauth/token";
    FlowValue headers(Flow_HeaderMap(self));
    FlowValue urlValue{url}, method{std::string("POST")}, bodyValue{body};
    FlowValue id;
    oauth::CallBuiltin(self, &id, "http_request", {&urlValue, &method, &headers, &bodyValue});
    FlowValue record;
    oauth::CallBuiltin(self, &record, "ds_map_create", {});
    FlowValue ignored;
    struct Entry {
        const char* key;
        RValue* value;
    };
    for (const Entry& e : {Entry{"url", &urlValue}, Entry{"headers", &headers}, Entry{"body", &bodyValue},
                           Entry{"method", &method}}) {
        FlowValue key{std::string(e.key)};
        oauth::CallBuiltin(self, &ignored, "ds_map_set", {&record, &key, e.value});
    }
    RValue* args[] = {&id, &record};
    qvl_Script_qv48_add_oauth2_request(self, self, &ignored, 2, args);
    oauth::CallBuiltin(self, &ignored, "ds_map_destroy", {&headers});
    return id.Real();
}

// Answers one connection of the listener and closes it.
void Flow_Answer(KXObjectBase* self, double socket, const std::string& answer) {
    // A fixed buffer of exactly the answer's bytes, written in one call as
    // text (no NUL goes out).
    FlowValue size(double(answer.size())), alignment(1.0), buffer, fixed(0.0);
    oauth::CallBuiltin(self, &buffer, "buffer_create", {&size, &fixed, &alignment});
    FlowValue ignored, text(kFlowBufferText), bytes{answer};
    oauth::CallBuiltin(self, &ignored, "buffer_write", {&buffer, &text, &bytes});
    FlowValue to(socket);
    oauth::CallBuiltin(self, &ignored, "network_send_raw", {&to, &buffer, &size});
    // The buffer goes, but the socket stays open here: Flow_Answered gives it a deadline and
    // Flow_Linger closes it.
    oauth::CallBuiltin(self, &ignored, "buffer_delete", {&buffer});
}

// The stated length of 0 tells the browser that no body follows, and the empty line ends the head.
std::string Flow_Status(int code, const char* reason) {
    return "HTTP/1.1 " + std::to_string(code) + " " + reason +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

void Flow_Destroy(KXObjectBase* self, double id) {
    FlowValue to(id), ignored;
    oauth::CallBuiltin(self, &ignored, "network_destroy", {&to});
}

// From here on further bytes on the socket are ignored, as the networking event looks for it in
// s_flowGathered. The browser has 2000 ms to close first. This must come before the listener is
// destroyed, because an entry in s_flowClosing makes the destroy wait.
void Flow_Answered(KXObjectBase* self, double socket) {
    s_flowGathered.erase(int(socket));
    s_flowLastHeard.erase(int(socket));
    s_flowClosing[int(socket)] = Flow_CurrentTime(self) + 2000;
}

// Closes what waited long enough, then a server closed meanwhile.
void Flow_Linger(KXObjectBase* self) {
    const double now = Flow_CurrentTime(self);
    // erase gives the next valid iterator, so entries can go during the walk. A deadline of 5000
    // is still kept at 5000 and closed at the first check after it.
    for (auto it = s_flowClosing.begin(); it != s_flowClosing.end();) {
        if (now > it->second) {
            Flow_Destroy(self, it->first);
            it = s_flowClosing.erase(it);
        } else {
            ++it;
        }
    }
    // The listener itself goes last, when no answered connection is left. This runs from the
    // keepalive and also on a disconnect, so it need not wait for the longest deadline.
    if (s_flowClosing.empty() && s_flowPendingServer >= 0) {
        Flow_Destroy(self, s_flowPendingServer);
        s_flowPendingServer = -1;
    }
}

void Flow_CloseIdle(KXObjectBase* self) {
    const double now = Flow_CurrentTime(self);
    // A connection last heard at 3000 is still kept at 13000 and closed once the clock is past
    // that. Arriving bytes renew the time. It is destroyed at once, without Flow_Answered's grace
    // period, because no answer is on its way.
    for (auto it = s_flowLastHeard.begin(); it != s_flowLastHeard.end();) {
        if (now - it->second <= kFlowIdleMs) {
            ++it;
            continue;
        }
        // it->first is still needed for the log, the other map and the destroy, so the entry is
        // erased last.
        Flow_Log(self, {"Closing an idle connection on socket ", Flow_Number(it->first)});
        s_flowGathered.erase(it->first);
        Flow_Destroy(self, it->first);
        it = s_flowLastHeard.erase(it);
    }
}

// Ends this one connection and leaves the flow's state alone, so the sign-in goes on waiting for
// the browser's real redirect.
void Flow_Refuse(KXObjectBase* self, double socket, int code, const char* reason, const std::string& why) {
    Flow_Log(self, {"Refused a request on the loopback listener: " + why});
    Flow_Answer(self, socket, Flow_Status(code, reason));
    Flow_Answered(self, socket);
}

// A whole request head from the browser.
void Flow_HandleRequest(KXObjectBase* self, double socket, const std::string& head) {
    const oauth::Request request = oauth::ParseRequestHead(head);
    if (!request.wellFormed || request.method != "GET") {
        Flow_Refuse(self, socket, 400, "Bad Request", "malformed");
        return;
    }
    // Browsers also ask a local server for things like an icon. Such a request gets its 404
    // without touching the sign-in.
    if (request.path != "/") {
        Flow_Refuse(self, socket, 404, "Not Found", "path " + request.path.substr(0, 64));
        return;
    }
    const auto state = request.query.find("state");
    // Tested before error and code are looked at, so a request without this flow's nonce can
    // neither end the sign-in nor supply a code. State 1 also rules out a second redirect after
    // the code was taken.
    if (Flow_State() != 1 || state == request.query.end() ||
        state->second != Flow_GlobalText("qv48_oauth2_nonce")) {
        Flow_Refuse(self, socket, 400, "Bad Request", "state missing or not this flow's");
        return;
    }
    const std::string base = Flow_Settings(self).baseUrl;
    const std::string redirect = "HTTP/1.1 301 Moved Permanently\r\nLocation: " + base +
                                 "/oauth/authorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // A reply that has both an error and a code counts as a failure.
    if (request.query.count("error") || !request.query.count("code")) {
        const auto error = request.query.find("error");
        Flow_Log(self, {"Authorization failed",
                        error == request.query.end() ? "no code" : error->second.substr(0, 64)});
        // Answered first and reset afterwards: the reset destroys the listener, and with the
        // socket already in s_flowClosing that is put off until the browser has its redirect.
        Flow_Answer(self, socket, redirect);
        Flow_Answered(self, socket);
        FlowValue ignored;
        qvl_Script_qv48_oauth2_reset(self, self, &ignored, 0, nullptr);
        return;
    }
    // The exchange takes no arguments and reads the code from its global, so the code has to be
    // stored before the call.
    Flow_SetReal("qv48_oauth2_out_socket", socket);
    Flow_SetText("qv48_oauth2_auth_code", request.query.at("code"));
    Flow_Log(self, {"Received authorization code", "(hidden)"});
    FlowValue ignored;
    // This just posts the token request and moves the state to 2; the token comes with a later
    // HTTP event. The browser is therefore redirected without waiting for it.
    qvl_Script_qv48_oauth2_exchange_auth_code(self, self, &ignored, 0, nullptr);
    if (Flow_GlobalReal("qv48_oauth2_localhost_server") >= 0) {
        Flow_Log(self, {"Sending raw HTTP response"});
        Flow_Answer(self, socket, redirect);
    }
    // The listener has served its purpose after one accepted code. As this socket was just entered
    // in s_flowClosing, the destroy parks the server instead of cutting the answer off.
    Flow_Answered(self, socket);
    qvl_Script_qv48_oauth2_localhost_destroy(self, self, &ignored, 0, nullptr);
}

// A new failure outcome: an empty struct of one of the handler's two
// literals (script name: the compiled name without "qvl_Script_"), whose
// static struct is its prototype.
void Flow_FailureStruct(KXObjectBase* self, CompiledFunction constructor, const char* name, RValue* out) {
    // If no object comes out of this, out is left as it is and the constructor is not run.
    RValue_SetNewStruct(out);
    if (out->Kind() != RValueKind::Object || !out->obj) return;
    KXObjectBase* made = out->obj;
    const int id = Script_FindIdByName(name);
    if (KXObjectBase* statics = id >= 0 ? Script_GetStatic(id) : nullptr) {
        // The prototype is a reference from one collected object to another, so the garbage
        // collector is told through the write barrier right after the store. An unknown script
        // name skips this and leaves the prototype as it was.
        made->prototype = statics;
        GC_WriteBarrier(made, statics);
    }
    FlowValue ignored;
    // The constructor runs with the new struct as self and gives it its class name.
    constructor(made, self, &ignored.v, 0, nullptr);
}

void Flow_EndFailed(KXObjectBase* self, RValue* record, RValue* id) {
    // A failed operation keeps the tokens usable; a failed sign-in or
    // refresh ends the login.
    Flow_SetState(Flow_State() == 5 ? 3 : 0);
    // The record is a map id; if it is no number there is nothing to look up, and callback stays
    // undefined.
    FlowValue key{std::string("callback")}, callback;
    if (RValueKind_IsNumber(record->Kind()))
        oauth::CallBuiltin(self, &callback, "ds_map_find_value", {record, &key});
    // Each callback is told with a struct of its own.
    if (RValueKind_IsNumber(callback.v.Kind())) {
        FlowValue outcome;
        Flow_FailureStruct(self, qvl_Script____struct___0_qv48_oauth2_http_qvl_GlobalScript_oauth,
                           "___struct___0_qv48_oauth2_http_qvl_GlobalScript_oauth", &outcome.v);
        Flow_Callback(self, &callback, &outcome, id);
    }
    // After a failed refresh this is undefined, since the refresh clears it when it starts, so the
    // sign-in's callback is not told.
    FlowValue global;
    oauth::GetGlobal("qv48_oauth2_callback", &global);
    if (RValueKind_IsNumber(global.v.Kind())) {
        FlowValue outcome;
        Flow_FailureStruct(self, qvl_Script____struct___1_qv48_oauth2_http_qvl_GlobalScript_oauth,
                           "___struct___1_qv48_oauth2_http_qvl_GlobalScript_oauth", &outcome.v);
        Flow_Callback(self, &global, &outcome, id);
    }
    FlowValue ignored;
    // Has no effect when the listener is already closed, as it is after an accepted code.
    qvl_Script_qv48_oauth2_localhost_destroy(self, self, &ignored, 0, nullptr);
}

} // namespace

// Answers 1 when a listener is open and 0 when not, which authorize tests. On success it also
// leaves the redirect address in s_flowRedirectUri.
RValue* qvl_Script_qv48_oauth2_localhost_create(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                                RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_localhost_create", self, result);
    // A server still waiting to be closed may hold the very port that is wanted now, so it is
    // destroyed first.
    if (s_flowPendingServer >= 0) {
        Flow_Destroy(self, s_flowPendingServer);
        s_flowPendingServer = -1;
    }
    s_flowClosing.clear();
    FlowValue server;
    oauth::GetGlobal("qv48_oauth2_localhost_server", &server);
    // The redirect address still holds from when this server was opened, so it is not set again.
    if (server.IsNumber() && server.Real() >= 0) {
        // No second server: the open one is named again.
        const int open = int(Flow_BuiltinReal(self, "network_server_port", {&server}));
        Flow_Log(self, {"Created server " + Flow_Number(server.Real()) + " on port " + std::to_string(open)});
        RValue_MakeReal(result, 1);
        return result;
    }
    // A port of 0 lets the system choose one; a negative number marks a setting that could not be
    // used.
    const int wanted = Flow_Settings(self).listenPort;
    if (wanted < 0) {
        // A broken setting is said in every run, not only in debug ones.
        FlowValue text{std::string("qv48: the sign-in's listen_port is not a port number (0 to 65535)")}, ignored;
        oauth::CallBuiltin(self, &ignored, "show_debug_message", {&text});
        RValue_MakeReal(result, 0);
        return result;
    }
    // TCP, at most 10 clients; the listener takes the browser's redirect
    // only from this machine.
    FlowValue type(0.0), port{double(wanted)}, clients(10.0), loopbackOnly(1.0);
    oauth::CallBuiltin(self, &server, "network_create_server_raw", {&type, &port, &clients, &loopbackOnly});
    // Stored even when it is a failure value: a negative number or a non-number reads as no
    // listener elsewhere.
    Flow_Set("qv48_oauth2_localhost_server", &server);
    // Both maps are keyed by socket id, so entries from an earlier listener could be taken for
    // connections of this one.
    s_flowGathered.clear();
    s_flowLastHeard.clear();
    if (!server.IsNumber() || server.Real() < 0) {
        Flow_Log(self, {"Failed to create raw TCP server on port " + std::to_string(wanted)});
        RValue_MakeReal(result, 0);
        return result;
    }
    // Asked, not assumed: on port 0 only the server knows which it got.
    const int got = int(Flow_BuiltinReal(self, "network_server_port", {&server}));
    // The authorize URL and the token request both send this string, and an OAuth server expects
    // the two to be identical.
    s_flowRedirectUri = "http://localhost:" + std::to_string(got) + "/";
    Flow_Log(self, {"Created server " + Flow_Number(server.Real()) + " on port " + std::to_string(got)});
    RValue_MakeReal(result, 1);
    return result;
}

// Takes a callback and a scope, both optional. It opens the listener, makes a nonce and a
// verifier, opens the browser and only then moves to state 1. Nothing is written to result, so
// callers learn the outcome from the callback or from LoginFailed.
RValue* qvl_Script_qv48_oauth2_authorize(KXObjectBase* self, KXObjectBase*, RValue* result, int argc,
                                         RValue** args) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_authorize", self, result);
    if (Flow_State() != 0) {
        // A second click while a sign-in runs or after one: nothing to do.
        Flow_Log(self, {"Sign-in already under way or done"});
        return result;
    }
    const oauth::Settings& settings = Flow_Settings(self);
    if (!settings.usable || settings.clientId.empty()) {
        Flow_Log(self, {"The jam site's address or client is not configured for a safe sign-in"});
        oauth::LoginFailed(self);
        return result;
    }
    FlowValue method, created;
    // Called through the method value in the global, not directly, so a script that has put
    // another function there is respected.
    oauth::GetGlobal("qv48_oauth2_localhost_create", &method);
    Method_Call(self, self, &created, 0, &method, nullptr);
    if (!RValue_ToBool(&created.v)) {
        oauth::LoginFailed(self);
        return result;
    }
    std::string scope = "me leaderboards";
    // An undefined scope keeps the default, so a caller can leave it out. The text is stored
    // because each refresh sends it again.
    if (argc > 1 && args[1]->Kind() != RValueKind::Undefined) {
        FlowValue text;
        oauth::CallBuiltin(self, &text, "string", {args[1]});
        scope = text.Text();
    }
    Flow_SetText("qv48_oauth2_scope", scope);
    // A new nonce for each sign-in: the redirect must bring it back as state, which ties the
    // answer to this attempt.
    FlowValue nonce;
    qvl_Script_qv48_nonce(self, self, &nonce, 0, nullptr);
    Flow_Set("qv48_oauth2_nonce", &nonce);
    // A new verifier for each sign-in too. The server compares its hash with the challenge from
    // the URL when the code is exchanged.
    s_flowVerifier = oauth::SecureRandomText(64);
    // The values that come from settings, arguments or random text are percent-encoded one by one,
    // so an & or = inside them cannot start a new parameter.
    const std::string url = settings.baseUrl +
                            "/oauth/authorize?client_id=" + oauth::PercentEncode(settings.clientId) +
                            "&redirect_uri=" + oauth::PercentEncode(s_flowRedirectUri) +
                            "&response_type=code&scope=" + oauth::PercentEncode(scope) +
                            "&state=" + oauth::PercentEncode(nonce.Text()) +
                            "&code_challenge=" + oauth::PercentEncode(oauth::PkceChallenge(s_flowVerifier)) +
                            "&code_challenge_method=S256";
    // Without a browser the sign-in fails and the game goes on.
    FlowValue urlValue{url}, ignored;
    // Errors are suppressed for url_open so that it sets the pending flag instead of stopping the
    // game. The flag is cleared first, so that it reports this call alone, and read before both
    // are put back; an error pending from earlier is kept.
    const bool savedSuppressed = Error_Suppressed, savedPending = Error_Pending;
    Error_Suppressed = true;
    Error_Pending = false;
    oauth::CallBuiltin(self, &ignored, "url_open", {&urlValue});
    const bool opened = !Error_Pending;
    Error_Suppressed = savedSuppressed;
    Error_Pending = savedPending;
    if (!opened) {
        Flow_Log(self, {"No browser could be opened for the sign-in"});
        // The state is still 0 here, so closing the listener is enough to let a later click try
        // again.
        qvl_Script_qv48_oauth2_localhost_destroy(self, self, &ignored, 0, nullptr);
        oauth::LoginFailed(self);
        return result;
    }
    // Without a callback argument an undefined one is stored, which replaces whatever an earlier
    // sign-in left.
    FlowValue callback;
    if (argc > 0 && args[0]->Kind() != RValueKind::Undefined) callback.v.Assign(args[0]);
    Flow_Set("qv48_oauth2_callback", &callback);
    Flow_SetState(1);
    // 600000 ms are ten minutes for the browser part and the exchange together; past that the
    // keepalive resets the flow.
    Flow_SetReal("qv48_oauth2_expires", Flow_CurrentTime(self) + 600000);
    return result;
}

// Handles one asynchronous network event. Type 1 is a new connection, 2 a closed one and 3
// received data; other types are left alone.
RValue* qvl_Script_qv48_oauth2_networking(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_networking", self, result);
    FlowValue load;
    oauth::GetBuiltinVariable(self, "async_load", &load);
    auto field = [&](const char* key, RValue* out) {
        FlowValue k{std::string(key)};
        oauth::CallBuiltin(self, out, "ds_map_find_value", {&load, &k});
    };
    FlowValue type;
    field("type", &type);
    if (type.Real() == 1) {
        FlowValue socket;
        field("socket", &socket);
        Flow_Set("qv48_oauth2_out_socket", &socket);
        // The bare index is meant: it creates an empty text for this socket, and that entry is
        // what later lets its data through.
        s_flowGathered[int(socket.Real())];
        s_flowLastHeard[int(socket.Real())] = Flow_CurrentTime(self);
        Flow_Log(self, {"New connection on socket ", Flow_Number(socket.Real())});
        return result;
    }
    if (type.Real() == 2) {
        FlowValue socket;
        field("socket", &socket);
        // The id is removed from all three maps, since it could be given to a later connection.
        // Flow_Linger then closes a parked server at once if this was the last one it waited for.
        s_flowGathered.erase(int(socket.Real()));
        s_flowLastHeard.erase(int(socket.Real()));
        s_flowClosing.erase(int(socket.Real()));
        Flow_Linger(self);
        return result;
    }
    if (type.Real() != 3) return result;
    FlowValue socket, buffer, size;
    field("id", &socket);
    field("buffer", &buffer);
    field("size", &size);
    if (!buffer.IsNumber()) return result;
    // Only connections of our own listener are gathered.
    const auto found = s_flowGathered.find(int(socket.Real()));
    // An answered or refused connection is no longer in the map either, so bytes it sends
    // afterwards stop here.
    if (found == s_flowGathered.end()) return result;
    s_flowLastHeard[found->first] = Flow_CurrentTime(self);
    // The bytes come in one read: the text up to a NUL, which no request
    // head holds (a NUL makes it malformed).
    const int count = int(Flow_BuiltinReal(self, "buffer_get_size", {&buffer}));
    FlowValue text, stringType(kFlowBufferString);
    oauth::CallBuiltin(self, &text, "buffer_read", {&buffer, &stringType});
    const std::string bytes = text.Text();
    // With 120 bytes in the buffer and a NUL after 50, the text has 50 bytes and the request is
    // refused.
    if (bytes.size() < size_t(count)) {
        Flow_Refuse(self, socket.Real(), 400, "Bad Request", "a NUL byte in the request");
        return result;
    }
    std::string head;
    // A head may arrive in several pieces. The connection's text so far is passed along, and on
    // NeedMore its entry stays for the next event.
    switch (oauth::Gather(found->second, bytes.data(), bytes.size(), &head)) {
    case oauth::Gathered::NeedMore:
        return result;
    case oauth::Gathered::TooLong:
        Flow_Refuse(self, socket.Real(), 400, "Bad Request", "request head too long");
        return result;
    case oauth::Gathered::Head:
        break;
    }
    // Handling the request erases the map entry, so found must not be used after this call. head
    // is a string of its own and stays valid.
    Flow_HandleRequest(self, socket.Real(), head);
    return result;
}

RValue* qvl_Script_qv48_oauth2_exchange_auth_code(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                                  RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_exchange_auth_code", self, result);
    // State 1 means a code is awaited. Another state would send an old or empty code, so the call
    // ends in an error.
    if (Flow_State() != 1) {
        Flow_ShowError(self, "qv48.net-oauth2-qvs2: Cannot exchange authorization code at this time");
        return result;
    }
    Flow_Log(self, {"Exchanging authorization code for access token"});
    const std::string body =
        "grant_type=authorization_code&client_id=" +
        oauth::PercentEncode(Flow_GlobalText("qv48_oauth2_client_id")) +
        "&client_secret=" + oauth::PercentEncode(Flow_GlobalText("qv48_oauth2_client_secret")) +
        "&redirect_uri=" + oauth::PercentEncode(s_flowRedirectUri) +
        "&code=" + oauth::PercentEncode(Flow_GlobalText("qv48_oauth2_auth_code")) +
        "&code_verifier=" + oauth::PercentEncode(s_flowVerifier);
    // The request's id is the script's result. State 2 follows at once, as the HTTP handler
    // decides by the state how to read the reply.
    RValue_MakeReal(result, Flow_PostToken(self, body));
    Flow_SetState(2);
    return result;
}

// Needs state 3, where a token is held. Moving to 4 keeps the keepalive, which skips that state,
// from sending a second refresh while the deadline is still in the past.
RValue* qvl_Script_qv48_oauth2_refresh_access_token(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                                    RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_refresh_access_token", self, result);
    if (Flow_State() != 3) {
        Flow_ShowError(self, "qv48.net-oauth2-qvs2: Cannot refresh access token right now");
        return result;
    }
    Flow_Log(self, {"Refreshing access token"});
    const std::string body =
        "grant_type=refresh_token&refresh_token=" +
        oauth::PercentEncode(Flow_GlobalText("qv48_oauth2_refresh_token")) +
        "&client_id=" + oauth::PercentEncode(Flow_GlobalText("qv48_oauth2_client_id")) +
        "&client_secret=" + oauth::PercentEncode(Flow_GlobalText("qv48_oauth2_client_secret")) +
        "&scope=" + oauth::PercentEncode(Flow_GlobalText("qv48_oauth2_scope"));
    RValue_MakeReal(result, Flow_PostToken(self, body));
    Flow_SetState(4);
    // The sign-in's callback has already been told, so it is cleared and the refresh's reply does
    // not call it again.
    Flow_SetUndefined("qv48_oauth2_callback");
    return result;
}

// Files a record map under a request id. Scripts that send their own requests with the token can
// use it too, and a "callback" entry in the record is then called with the reply.
RValue* qvl_Script_qv48_add_oauth2_request(KXObjectBase* self, KXObjectBase*, RValue* result, int argc,
                                           RValue** args) {
    CompiledFrame frame("qvl_Script_qv48_add_oauth2_request", self, result);
    FlowValue map, key, value;
    oauth::GetGlobal("qv48_oauth2_requests", &map);
    if (argc > 0) key.v.Assign(args[0]);
    if (argc > 1) value.v.Assign(args[1]);
    return oauth::CallBuiltin(self, result, "ds_map_add", {&map, &key, &value});
}

RValue* qvl_Script_qv48_get_oauth2_request(KXObjectBase* self, KXObjectBase*, RValue* result, int argc,
                                           RValue** args) {
    CompiledFrame frame("qvl_Script_qv48_get_oauth2_request", self, result);
    FlowValue map, key;
    oauth::GetGlobal("qv48_oauth2_requests", &map);
    if (argc > 0) key.v.Assign(args[0]);
    // An id that was not filed gives undefined, which the HTTP handler takes as someone else's
    // request.
    return oauth::CallBuiltin(self, result, "ds_map_find_value", {&map, &key});
}

// Sorts one HTTP event step by step: is it one of the login's, did the transfer fail, is it mere
// progress, is the reply good. Only then are tokens stored and callbacks told.
RValue* qvl_Script_qv48_oauth2_http(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_http", self, result);
    FlowValue load;
    oauth::GetBuiltinVariable(self, "async_load", &load);
    auto field = [&](const char* key, RValue* out) {
        FlowValue k{std::string(key)};
        oauth::CallBuiltin(self, out, "ds_map_find_value", {&load, &k});
    };
    FlowValue id;
    field("id", &id);
    FlowValue requests, mapType(1.0);
    oauth::GetGlobal("qv48_oauth2_requests", &requests);
    if (!requests.IsNumber() || Flow_BuiltinReal(self, "ds_exists", {&requests, &mapType}) == 0) {
        Flow_ShowError(self, "qv48.net-oauth2-qvs2: Requests ds_map doesn't exist.");
        return result;
    }
    FlowValue record;
    RValue* idArg[] = {&id};
    // With no requests filed the lookup is skipped and record stays undefined, which leads to the
    // same quiet exit as an unknown id.
    if (Flow_BuiltinReal(self, "ds_map_size", {&requests}) != 0)
        qvl_Script_qv48_get_oauth2_request(self, self, &record, 1, idArg);
    // The game's other HTTP requests raise this event too, so an unknown id is logged and not
    // treated as an error.
    if (record.IsUndefined()) {
        Flow_Log(self, {"HTTP request is not of OAuth2 variant.", Flow_Number(id.Real())});
        return result;
    }
    FlowValue httpStatus, status, body;
    field("http_status", &httpStatus);
    field("status", &status);
    field("result", &body);
    const std::string text = body.Text();
    // Read once, before anything changes it; the tests below all judge by the state in which the
    // reply arrived.
    const int64_t state = Flow_State();
    if (status.Real() < 0) {
        Flow_LogReply(self, "Something went wrong with request.", &httpStatus, &status, body);
        // A transfer that failed ends the flow instead of leaving it waiting.
        if (state == 2 || state == 4) Flow_EndFailed(self, &record.v, &id.v);
        return result;
    }
    // A progress event neither ends nor advances the flow; the final event comes later under the
    // same id.
    if (status.Real() == 1) {
        Flow_LogReply(self, "Content is being downloaded.", &httpStatus, &status, body);
        return result;
    }
    // A missing HTTP status counts as 0. The last argument says whether a token is expected, which
    // is so for an exchange and a refresh.
    const oauth::ReplyCheck check =
        oauth::CheckTokenReply(httpStatus.IsNumber() ? httpStatus.Real() : 0, text, state == 2 || state == 4);
    if (check != oauth::ReplyCheck::Good) {
        Flow_LogReply(self, "Non-successful response.", &httpStatus, &status, body);
        Flow_EndFailed(self, &record.v, &id.v);
        return result;
    }
    FlowValue reply;
    // Parsed twice for two users: this runtime value goes to the callbacks, while the native parse
    // below serves the token fields.
    oauth::CallBuiltin(self, &reply, "json_parse", {&body});
    Flow_Log(self,
             {"Successful response received.", Flow_Number(httpStatus.Real()), Flow_HiddenBody(text.size())});
    // The false makes a parse error give a discarded value instead of an exception.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    // A field that is absent or no string gives an empty text.
    auto member = [&](const char* key) {
        const auto it = json.find(key);
        return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (state == 2 || state == 4) {
        // A code can be exchanged just once, so it is wiped after it has served.
        if (state == 2) Flow_SetText("qv48_oauth2_auth_code", "");
        Flow_SetText("qv48_oauth2_access_token", member("access_token"));
        Flow_SetText("qv48_oauth2_token_type", member("token_type"));
        // Replaces the ten-minute sign-in deadline with the moment to renew the token; the
        // keepalive compares against the same global.
        Flow_SetReal("qv48_oauth2_expires", Flow_CurrentTime(self) + oauth::TokenRenewalMs(json));
        // A refresh reply may rotate the refresh token: the old one is then
        // spent, so the new one is kept for the next refresh.
        if (json.contains("refresh_token") && json["refresh_token"].is_string())
            Flow_SetText("qv48_oauth2_refresh_token", member("refresh_token"));
        Flow_Log(self, {state == 2 ? "Received access token \"" : "Received refreshed access token \"",
                        "(hidden)", "\", expires ", Flow_Number(Flow_GlobalReal("qv48_oauth2_expires"))});
        Flow_Log(self, {"Ready to make requests!"});
        Flow_SetState(3);
    } else if (state == 5) {
        Flow_Log(self, {"Operation complete"});
        Flow_SetState(3);
    } else {
        // The reply is not used for the flow here, but the callbacks below are still told.
        Flow_Log(self, {"Warning: Unexpected Async HTTP event received"});
    }
    // The request's own callback comes first, then the global one, both with the same reply value.
    // The global one stays set after a sign-in, so it also hears of further filed requests until a
    // refresh or reset clears it.
    FlowValue key{std::string("callback")}, callback;
    oauth::CallBuiltin(self, &callback, "ds_map_find_value", {&record, &key});
    Flow_Callback(self, &callback, &reply, &id);
    FlowValue global;
    oauth::GetGlobal("qv48_oauth2_callback", &global);
    Flow_Callback(self, &global, &reply, &id);
    return result;
}

// Has to be called regularly, for example each step: idle connections are closed and deadlines
// noticed nowhere else.
RValue* qvl_Script_qv48_oauth2_keepalive(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_keepalive", self, result);
    // Done before the other checks return, so sockets are cleaned up in each state, even when no
    // sign-in is running.
    if (!s_flowClosing.empty() || s_flowPendingServer >= 0) Flow_Linger(self);
    if (!s_flowLastHeard.empty()) Flow_CloseIdle(self);
    if (Flow_BuiltinReal(self, "code_is_compiled", {}) == 0) {
        FlowValue debug;
        oauth::GetBuiltinVariable(self, "debug_mode", &debug);
        if (!RValue_ToBool(&debug.v)) {
            Flow_ShowError(self,
                           "qv48.net-oauth2-qvs2: You must compile your game using KXC (Nimb Compiler) as "
                           "otherwise the sensitive Client ID and Client Secret values can be "
                           "reverse-engineered and extracted from your game's executable file.");
            return result;
        }
    }
    const int64_t state = Flow_State();
    // States 1 to 3 have a deadline. A refresh under way ends with its reply instead.
    if (state != 1 && state != 2 && state != 3) return result;
    // An unset deadline is not comparable, so never passed.
    FlowValue expires;
    oauth::GetGlobal("qv48_oauth2_expires", &expires);
    if (!expires.IsNumber() || !(Flow_CurrentTime(self) > expires.Real())) return result;
    FlowValue ignored;
    if (state == 3) {
        FlowValue refresh;
        oauth::GetGlobal("qv48_oauth2_refresh_token", &refresh);
        // With a refresh token the login is renewed without the user. The refresh moves the state
        // to 4, so this branch runs once for each expiry.
        if (!refresh.IsUndefined()) {
            qvl_Script_qv48_oauth2_refresh_access_token(self, self, &ignored, 0, nullptr);
            return result;
        }
        Flow_Log(self, {"Access token has expired."});
    } else {
        Flow_Log(self, {"Authorization flow expired"});
    }
    // Reached by a sign-in that took too long and by an expired token that cannot be renewed. The
    // reset tells the global callback with an empty map.
    qvl_Script_qv48_oauth2_reset(self, self, &ignored, 0, nullptr);
    return result;
}

RValue* qvl_Script_qv48_oauth2_localhost_destroy(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                                 RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_localhost_destroy", self, result);
    FlowValue server;
    oauth::GetGlobal("qv48_oauth2_localhost_server", &server);
    // A second call finds -1 and does nothing, so the various ways a flow can end may each call
    // this without asking first.
    if (!server.IsNumber() || server.Real() < 0) return result;
    Flow_Log(self, {"Destroying server"});
    s_flowGathered.clear();
    s_flowLastHeard.clear();
    // With no answered connection waiting the server goes at once. Otherwise its id is parked, and
    // Flow_Linger destroys it after the last of them has closed or timed out.
    if (s_flowClosing.empty())
        Flow_Destroy(self, server.Real());
    else
        s_flowPendingServer = server.Real();
    // -1 again, so the next sign-in opens a fresh listener.
    Flow_SetReal("qv48_oauth2_localhost_server", -1);
    return result;
}
