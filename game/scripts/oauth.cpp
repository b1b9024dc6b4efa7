// The script asset oauth: the jam-site login library. Its top-level code and
// its functions.

#include "module/GameFunctions.h"
#include "support/GameSupport.h"

#include "core/code/BuiltinRegistry.h"
#include "core/code/GlobalVariables.h"
#include "core/code/VariableAccess.h"
#include "core/code/VariableRegistry.h"
#include "core/code/VariableSlot.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/BuiltinVariables.h"
#include "core/value/ValueConversion.h"
#include "platform/SecureRandom.h"

#include "scripts/oauth.h"
#include "scripts/oauth_value.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using OauthValue = oauth::Value;

// Looks the built-in up by name on each call and gives its result as a number. When the runner
// lacks it, CallBuiltin reports the error and result keeps its initial empty value, so the caller
// gets whatever number that converts to.
double Oauth_BuiltinReal(KXObjectBase* self, const char* name, std::initializer_list<RValue*> args) {
    OauthValue result;
    oauth::CallBuiltin(self, &result, name, args);
    return result.Real();
}

// Text twin of Oauth_BuiltinReal. The characters are copied into the returned std::string before
// the wrapped value goes out of scope, so the caller holds nothing of the runtime's.
std::string Oauth_BuiltinText(KXObjectBase* self, const char* name, std::initializer_list<RValue*> args) {
    OauthValue result;
    oauth::CallBuiltin(self, &result, name, args);
    return result.Text();
}

// The library's globals live on the global object under their own names.
void Oauth_SetGlobal(const char* name, RValue* value) {
    // Variable_SetGlobal works by slot id, not by name, so the name is resolved first. A negative
    // id means there is no slot for it, and the value is dropped after the report.
    const int id = Code_Variable_FindAlloc(nullptr, name);
    if (id < 0) {
        Error_Report("no room for the global %s", name);
        return;
    }
    Variable_SetGlobal(id, kVariableNoIndex, value);
}

// A name that is not found and a read that fails both count as debug mode off, so the log then
// stays silent.
bool Oauth_DebugMode(KXObjectBase* self) {
    const int id = Variable_BuiltIn_Find("debug_mode");
    OauthValue value;
    if (id < 0 || !Variable_GetValueFromObject(self, id, kVariableNoIndex, &value, false, false))
        return false;
    return value.Truth();
}

// Scripts may be called with fewer arguments than they name, and reading past argc would run off
// the array. Callers test for null and then keep their own undefined value.
RValue* Oauth_Argument(int argc, RValue** args, int i) {
    return i < argc ? args[i] : nullptr;
}

// The flow state is kept as a 64-bit integer.
void Oauth_MakeState(RValue* target, int64_t state) {
    // The old value is freed before the fields are written by hand; these plain assignments would
    // otherwise overwrite a held string or object without giving it up. The kind has to match the
    // union member just filled, here i64.
    target->Free();
    target->i64 = state;
    target->flags = 0;
    target->kind = static_cast<uint32_t>(RValueKind::Int64);
}

// The library's own errors end the game through show_error.
void Oauth_ShowError(KXObjectBase* self, const char* message) {
    // The 1 passed as second argument asks show_error to end the game instead of letting it go on
    // after the message.
    OauthValue text(message), abort(1.0), ignored;
    oauth::CallBuiltin(self, &ignored, "show_error", {&text, &abort});
}

// One line of the library's progress log (printed only in debug mode).
void Oauth_Debug(KXObjectBase* self, const char* message) {
    // Goes through the same script that games call, with exactly one argument, so the message
    // comes out as a single line after the "qv48: " prefix.
    OauthValue text(message), ignored;
    RValue* args[] = {&text};
    qvl_Script_qv48_debug(self, self, &ignored, 1, args);
}

// Ten digits and 52 letters, all of them ASCII, so a byte index here and the character index of
// string_char_at differ only by the latter's counting from 1.
constexpr const char kOauthAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
// sizeof also counts the closing NUL of the literal, hence 63 - 1 = 62.
constexpr unsigned kOauthAlphabetSize = sizeof(kOauthAlphabet) - 1;

} // namespace

namespace oauth {

// count characters of the alphabet from the system's random source, each by
// rejection sampling so every character is equally likely. Empty when the
// source fails (the caller reports it).
std::string SecureRandomText(int count) {
    // A count of 0 or less gives an empty text without a draw. Since empty also stands for
    // failure, callers have to ask for at least one character.
    std::string text;
    // 248 = 4 * 62: bytes at or above it would favour the first characters.
    constexpr unsigned limit = (256 / kOauthAlphabetSize) * kOauthAlphabetSize;
    // Each round draws 64 bytes and keeps those below 248. The remainder then maps exactly four
    // byte values to each character: 0, 62, 124 and 186 all give '0', while 250 is thrown away.
    // About two bytes in 64 are rejected on average, so a text of 64 characters often needs a
    // second round.
    while (int(text.size()) < count) {
        unsigned char buffer[64];
        // A failure in a later round also discards what was gathered so far, so a shortened text
        // cannot be taken for a full one.
        if (!platform::SecureRandom(buffer, sizeof buffer)) return {};
        for (size_t i = 0; i < sizeof buffer && int(text.size()) < count; ++i)
            if (buffer[i] < limit) text.push_back(kOauthAlphabet[buffer[i] % kOauthAlphabetSize]);
    }
    return text;
}

} // namespace oauth

namespace {

// The token scripts: getters copy the global, setters store its text form,
// tests ask whether a string is there.
RValue* Oauth_GetToken(RValue* result, const char* global) {
    // A global that was not set reads as undefined, so the getters raise no error before a token
    // exists.
    oauth::GetGlobal(global, result);
    return result;
}

// The argument is copied, passed through string() and stored as text. A token given as the number
// 12 is therefore kept as "12", which Oauth_IsSetToken counts as set because it looks for a
// string.
RValue* Oauth_SetToken(KXObjectBase* self, RValue* result, const char* global, int argc, RValue** args) {
    OauthValue token;
    if (RValue* given = Oauth_Argument(argc, args, 0)) token.v.Assign(given);
    OauthValue text;
    oauth::CallBuiltin(self, &text, "string", {&token});
    Oauth_SetGlobal(global, &text);
    result->Clear();
    return result;
}

// Tests the kind of the value, not its content: an undefined global gives 0, an empty string gives
// 1. The result is freed before MakeReal writes over it.
RValue* Oauth_IsSetToken(RValue* result, const char* global) {
    OauthValue value;
    oauth::GetGlobal(global, &value);
    result->Free();
    RValue_MakeReal(result, value.IsString() ? 1.0 : 0.0);
    return result;
}

// Whitespace as the trim counts it: codes 9 to 13 and the space.
bool Oauth_IsTrimSpace(double code) {
    // Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return. Other Unicode
    // spaces, such as the no-break space 160, are kept.
    return (code > 8 && code < 14) || code == 32;
}

// The index counts from 1, as string_char_at does. Each call costs two built-in lookups and calls,
// which the trim pays for each character it tests.
double Oauth_CodeAt(KXObjectBase* self, RValue* text, double index) {
    OauthValue at(index), character;
    oauth::CallBuiltin(self, &character, "string_char_at", {text, &at});
    return Oauth_BuiltinReal(self, "ord", {&character});
}

// The longest random string the library makes.
constexpr double kOauthRandomMaxLength = 1 << 20;

// The length argument as the runtime turns any value into a number (a text
// by its leading number, " 12" and "12abc" alike); false when it refused the
// value (its error is raised, or pending under suppression).
bool Oauth_LengthArgument(RValue* given, double* out) {
    // A missing argument stays undefined and takes the same conversion as an undefined one that
    // was passed.
    OauthValue length;
    if (given) length.v.Assign(given);
    // The pending flag is cleared for the conversion so that afterwards it speaks of this value
    // alone. It is then joined with its earlier state: with an old error pending and a good
    // length, the function returns true and the old error is still pending.
    const bool pendingBefore = Error_Pending;
    Error_Pending = false;
    *out = RValue_ToReal(&length.v);
    const bool refused = Error_Pending;
    Error_Pending = pendingBefore || refused;
    return !refused;
}

} // namespace

// With debug mode off the answer is -1 and the arguments are not even turned into text, so calls
// left in a release build cost little. When a message is printed, nothing is written to result
// here.
RValue* qvl_Script_qv48_debug(KXObjectBase* self, KXObjectBase*, RValue* result, int argc, RValue** args) {
    CompiledFrame frame("qvl_Script_qv48_debug", self, result);
    if (!Oauth_DebugMode(self)) {
        RValue_MakeReal(result, -1.0);
        return result;
    }
    std::string message;
    // One argument prints on the prefix's own line. Two arguments a and b print the prefix alone,
    // then "(0) a" and "(1) b" on lines of their own. A call without arguments prints just the
    // prefix.
    if (argc == 1) {
        message = "qv48: " + Oauth_BuiltinText(self, "string", {args[0]});
    } else {
        message = "qv48:\n";
        for (int i = 0; i < argc; ++i)
            message += "(" + std::to_string(i) + ") " + Oauth_BuiltinText(self, "string", {args[i]}) + "\n";
    }
    OauthValue text(message);
    OauthValue ignored;
    oauth::CallBuiltin(self, &ignored, "show_debug_message", {&text});
    return result;
}

RValue* qvl_Script_qv48_get_game_api_token(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_get_game_api_token", self, result);
    return Oauth_GetToken(result, "qv48_game_api_token");
}

RValue* qvl_Script_qv48_set_game_api_token(KXObjectBase* self, KXObjectBase*, RValue* result, int argc,
                                           RValue** args) {
    CompiledFrame frame("qvl_Script_qv48_set_game_api_token", self, result);
    return Oauth_SetToken(self, result, "qv48_game_api_token", argc, args);
}

RValue* qvl_Script_qv48_isset_game_api_token(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                             RValue**) {
    CompiledFrame frame("qvl_Script_qv48_isset_game_api_token", self, result);
    return Oauth_IsSetToken(result, "qv48_game_api_token");
}

// The sign-in's HTTP handler writes this global too, after an exchange and after each refresh, so
// a script that keeps a copy may hold an outdated token.
RValue* qvl_Script_qv48_get_oauth2_access_token(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                                RValue**) {
    CompiledFrame frame("qvl_Script_qv48_get_oauth2_access_token", self, result);
    return Oauth_GetToken(result, "qv48_oauth2_access_token");
}

// Replaces the token text alone. The flow's state and the expiry deadline stay as they were, so
// the keepalive goes on judging by them.
RValue* qvl_Script_qv48_set_oauth2_access_token(KXObjectBase* self, KXObjectBase*, RValue* result, int argc,
                                                RValue** args) {
    CompiledFrame frame("qvl_Script_qv48_set_oauth2_access_token", self, result);
    return Oauth_SetToken(self, result, "qv48_oauth2_access_token", argc, args);
}

// An answer of 1 says that a token text is stored, not that it is still accepted: the expiry
// deadline is not consulted.
RValue* qvl_Script_qv48_isset_oauth2_access_token(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                                  RValue**) {
    CompiledFrame frame("qvl_Script_qv48_isset_oauth2_access_token", self, result);
    return Oauth_IsSetToken(result, "qv48_oauth2_access_token");
}

// Draws from the game's own generator through random, so the text follows the game's seed; values
// the login depends on come from oauth::SecureRandomText instead. A refused, negative or NaN
// length gives an empty text.
RValue* qvl_Script_qv48_string_random(KXObjectBase* self, KXObjectBase*, RValue* result, int argc,
                                      RValue** args) {
    CompiledFrame frame("qvl_Script_qv48_string_random", self, result);
    OauthValue alphabet(kOauthAlphabet);
    const double n = Oauth_BuiltinReal(self, "string_length", {&alphabet});
    double length = 0;
    std::string text;
    // The length is cut towards zero before it is compared: 3.9 draws three characters, -2 draws
    // none, and 1048576.9 still passes the bound of 1048576.
    if (Oauth_LengthArgument(Oauth_Argument(argc, args, 0), &length)) {
        // NaN (the number of "nan", or of a struct) is no count: nothing is drawn.
        const double count = std::isnan(length) ? 0.0 : std::trunc(length);
        // One generator draw and one built-in call per character: a count
        // past the bound (infinity among them) would hold the frame for hours.
        if (count > kOauthRandomMaxLength) {
            Error_Report("qv48.net-oauth2-qvs2: a random string of %g characters is too long", count);
            RValue_MakeString(result, "");
            return result;
        }
        for (double i = 0; i < count; ++i) {
            // random(62) gives a number from 0 up to but not including 62, and floor plus 1 turns
            // it into an index from 1 to 62. So 0.4 picks the first character '0' and 61.9 picks
            // the last, 'Z'.
            OauthValue range(n);
            const double r = Oauth_BuiltinReal(self, "random", {&range});
            OauthValue index(std::floor(r) + 1);
            text += Oauth_BuiltinText(self, "string_char_at", {&alphabet, &index});
        }
    }
    RValue_MakeString(result, text.c_str());
    return result;
}

// The flow's state value comes from the system's random source, never from
// the game's generator, so a fixed seed cannot predict it.
RValue* qvl_Script_qv48_nonce(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_nonce", self, result);
    // 64 characters out of 62 carry about 381 bits. They are letters and digits only, so the value
    // comes back unchanged from a URL's query.
    const std::string text = oauth::SecureRandomText(64);
    if (text.empty()) {
        // No other generator is tried when the system's source fails; the result is left
        // unwritten.
        Error_Report("qv48.net-oauth2-qvs2: the system's random source failed");
        return result;
    }
    RValue_MakeString(result, text.c_str());
    return result;
}

// Splits text at each separator into a new ds_list and answers the list's id. "a,,b" gives a, an
// empty piece and b, or just a and b when skip is true. A separator at the very end adds no empty
// piece, because the loop stops once the text is used up.
RValue* qvl_Script_snipvault_string_parse(KXObjectBase* self, KXObjectBase*, RValue* result, int argc,
                                          RValue** args) {
    CompiledFrame frame("qvl_Script_snipvault_string_parse", self, result);
    OauthValue text, separator, skip;
    // The arguments are copied because the loop shortens text as it goes; the caller's own string
    // must not change with it.
    if (RValue* a = Oauth_Argument(argc, args, 0)) text.v.Assign(a);
    if (RValue* a = Oauth_Argument(argc, args, 1)) separator.v.Assign(a);
    if (RValue* a = Oauth_Argument(argc, args, 2)) skip.v.Assign(a);
    OauthValue list;
    oauth::CallBuiltin(self, &list, "ds_list_create", {});
    const double separatorLength = Oauth_BuiltinReal(self, "string_length", {&separator});
    OauthValue ignored;
    for (double length = Oauth_BuiltinReal(self, "string_length", {&text}); length != 0;) {
        OauthValue position;
        oauth::CallBuiltin(self, &position, "string_pos", {&separator, &text});
        // string_pos gives 0 when the separator does not occur, so a true position means there is
        // a piece to cut off in front of it.
        if (position.Truth()) {
            const double at = position.Real();
            // Position 1 means nothing stands before the separator, which is the empty piece that
            // skip leaves out.
            if (at != 1 || !skip.Truth()) {
                OauthValue from(1.0), count(at - 1), piece;
                oauth::CallBuiltin(self, &piece, "string_copy", {&text, &from, &count});
                oauth::CallBuiltin(self, &ignored, "ds_list_add", {&list, &piece});
            }
            // The count is the length of the whole text, more than what is left after the
            // separator; string_copy stops at the end, so this takes the full remainder.
            OauthValue from(at + separatorLength), count(Oauth_BuiltinReal(self, "string_length", {&text}));
            OauthValue rest;
            oauth::CallBuiltin(self, &rest, "string_copy", {&text, &from, &count});
            text.v.Assign(&rest);
        } else {
            // Without a further separator the remainder is the last piece. Emptying the text
            // brings the length to 0 and ends the loop.
            oauth::CallBuiltin(self, &ignored, "ds_list_add", {&list, &text});
            text.v.AssignCString("");
        }
        // Each round must shorten the text: "a,,b" goes through the lengths 4, 2, 1 and 0.
        const double next = Oauth_BuiltinReal(self, "string_length", {&text});
        // A failed built-in (errors suppressed) must not keep the loop alive.
        if (!(next < length)) break;
        length = next;
    }
    // The list is handed over to the caller, who has to destroy it.
    result->Assign(&list);
    return result;
}

// Moves a left and a right bound inwards over whitespace and copies what lies between, instead of
// cutting the string one character at a time.
RValue* qvl_Script_snipvault_string_trim(KXObjectBase* self, KXObjectBase*, RValue* result, int argc,
                                         RValue** args) {
    CompiledFrame frame("qvl_Script_snipvault_string_trim", self, result);
    OauthValue text;
    if (RValue* a = Oauth_Argument(argc, args, 0)) text.v.Assign(a);
    double left = 1;
    double right = Oauth_BuiltinReal(self, "string_length", {&text});
    // The number of passes is fixed from the length beforehand, so an empty text makes no pass and
    // left can go at most one place past the end.
    for (double pass = 0, passes = right; pass < passes; ++pass) {
        if (!Oauth_IsTrimSpace(Oauth_CodeAt(self, &text, left))) break;
        ++left;
    }
    // Stops at left at the latest, since at least one character is known to stay. For " ab " left
    // becomes 2 and right goes from 4 to 3.
    for (double pass = 0, passes = right - left; pass < passes; ++pass) {
        if (!Oauth_IsTrimSpace(Oauth_CodeAt(self, &text, right))) break;
        --right;
    }
    // Both bounds are inclusive, hence the + 1: bounds 2 and 3 copy two characters. For three
    // spaces left ends at 4 and right stays 3, so the count is 0 and the result empty.
    OauthValue from(left), count(right - left + 1);
    return oauth::CallBuiltin(self, result, "string_copy", {&text, &from, &count});
}

// Sets the flow's globals to their starting values before it looks at the arguments, so they exist
// even when the call ends in the error. It has to run before the login's other scripts, which read
// these globals.
RValue* qvl_Script_qv48_oauth2_init(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
                                    RValue** args) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_init", self, result);
    OauthValue ignored;
    qvl_Script_qv48_oauth2_enums(self, other, &ignored, 0, nullptr);
    qvl_Script_qv48_oauth2_macros(self, other, &ignored, 0, nullptr);
    qvl_Script_qv48_oauth2_globals(self, other, &ignored, 0, nullptr);
    if (argc == 0) {
        Oauth_ShowError(self,
                        "qv48.net-oauth2-qvs2: The Client ID and Client Secret arguments must be filled");
        return result;
    }
    OauthValue id, secret;
    // With a single argument the secret is stored as undefined; the error above is for a call with
    // none.
    if (RValue* a = Oauth_Argument(argc, args, 0)) id.v.Assign(a);
    if (RValue* a = Oauth_Argument(argc, args, 1)) secret.v.Assign(a);
    Oauth_SetGlobal("qv48_oauth2_client_id", &id);
    Oauth_SetGlobal("qv48_oauth2_client_secret", &secret);
    Oauth_Debug(self, "OAuth2 functionality initialized.");
    return result;
}

// Has no work at run time. It stays callable because init calls it and the binding table names it.
RValue* qvl_Script_qv48_oauth2_enums(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_enums", self, result);
    return result;
}

RValue* qvl_Script_qv48_oauth2_macros(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_macros", self, result);
    return result;
}

// A negative server id means that no listener is open, and state 0 means that no sign-in is
// running. The requests map made here is where the HTTP handler looks up the ids of the login's
// own requests.
RValue* qvl_Script_qv48_oauth2_globals(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_globals", self, result);
    OauthValue state;
    Oauth_MakeState(&state, 0);
    Oauth_SetGlobal("qv48_oauth2_state", &state);
    OauthValue minusOne(-1.0), empty("");
    Oauth_SetGlobal("qv48_oauth2_callback", &minusOne);
    Oauth_SetGlobal("qv48_oauth2_localhost_server", &minusOne);
    Oauth_SetGlobal("qv48_oauth2_scope", &empty);
    Oauth_SetGlobal("qv48_oauth2_nonce", &minusOne);
    // An existing map is replaced, not destroyed: a caller may still hold it.
    OauthValue requests;
    oauth::CallBuiltin(self, &requests, "ds_map_create", {});
    Oauth_SetGlobal("qv48_oauth2_requests", &requests);
    return result;
}

// Closes the listener first, then clears the state, the deadline and the nonce before the callback
// runs, so the callback already sees a flow that has ended.
RValue* qvl_Script_qv48_oauth2_reset(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_reset", self, result);
    OauthValue ignored;
    qvl_Script_qv48_oauth2_localhost_destroy(self, other, &ignored, 0, nullptr);
    OauthValue state, none;
    Oauth_MakeState(&state, 0);
    Oauth_SetGlobal("qv48_oauth2_state", &state);
    Oauth_SetGlobal("qv48_oauth2_expires", &none);
    Oauth_SetGlobal("qv48_oauth2_nonce", &none);
    // The callback gets an empty map as its outcome. The map is destroyed as soon as the call
    // returns, so a callback must not keep its id.
    OauthValue outcome;
    oauth::CallBuiltin(self, &outcome, "ds_map_create", {});
    OauthValue callback;
    oauth::GetGlobal("qv48_oauth2_callback", &callback);
    // Only a callback that names a script is told.
    if (callback.v.Kind() != RValueKind::Undefined && RValueKind_IsNumber(callback.v.Kind()) &&
        Oauth_BuiltinReal(self, "script_exists", {&callback}) != 0)
        oauth::CallBuiltin(self, &ignored, "script_execute", {&callback, &outcome});
    oauth::CallBuiltin(self, &ignored, "ds_map_destroy", {&outcome});
    Oauth_SetGlobal("qv48_oauth2_callback", &none);
    return result;
}

RValue* qvl_Script_qv48_oauth2_authenticated_user(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                                  RValue**) {
    CompiledFrame frame("qvl_Script_qv48_oauth2_authenticated_user", self, result);
    return result;
}

// Runs with the new struct as self, called by the flow's failure path. className gets a string
// literal, which outlives each struct, and a name already set is kept.
RValue* qvl_Script____struct___0_qv48_oauth2_http_qvl_GlobalScript_oauth(KXObjectBase* self, KXObjectBase*,
                                                                         RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script____struct___0_qv48_oauth2_http_qvl_GlobalScript_oauth", self, result);
    // The literal's struct is known by its constructor's name.
    if (self && !self->className)
        self->className = "qvl_Script____struct___0_qv48_oauth2_http_qvl_GlobalScript_oauth";
    return result;
}

// The same for the struct that goes to the flow's global callback, while ___struct___0 goes to the
// callback of a single request.
RValue* qvl_Script____struct___1_qv48_oauth2_http_qvl_GlobalScript_oauth(KXObjectBase* self, KXObjectBase*,
                                                                         RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Script____struct___1_qv48_oauth2_http_qvl_GlobalScript_oauth", self, result);
    // The literal's struct is known by its constructor's name.
    if (self && !self->className)
        self->className = "qvl_Script____struct___1_qv48_oauth2_http_qvl_GlobalScript_oauth";
    return result;
}

// The asset's top-level code binds each of the library's functions, as a
// method value on the global object, to a global of its own name.
namespace {
struct OauthBinding {
    const char* name;
    CompiledFunction function;
};
// The order counts: the top-level code binds in this order, and oauth::BindingName exposes it by
// index. A new script needs an entry here to be reachable as a global.
constexpr OauthBinding kOauthBindings[] = {
    {"qv48_oauth2_init", qvl_Script_qv48_oauth2_init},
    {"qv48_oauth2_enums", qvl_Script_qv48_oauth2_enums},
    {"qv48_oauth2_macros", qvl_Script_qv48_oauth2_macros},
    {"qv48_oauth2_globals", qvl_Script_qv48_oauth2_globals},
    {"qv48_oauth2_keepalive", qvl_Script_qv48_oauth2_keepalive},
    {"qv48_oauth2_reset", qvl_Script_qv48_oauth2_reset},
    {"qv48_oauth2_authorize", qvl_Script_qv48_oauth2_authorize},
    {"qv48_oauth2_exchange_auth_code", qvl_Script_qv48_oauth2_exchange_auth_code},
    {"qv48_oauth2_refresh_access_token", qvl_Script_qv48_oauth2_refresh_access_token},
    {"qv48_oauth2_authenticated_user", qvl_Script_qv48_oauth2_authenticated_user},
    {"qv48_oauth2_localhost_create", qvl_Script_qv48_oauth2_localhost_create},
    {"qv48_oauth2_localhost_destroy", qvl_Script_qv48_oauth2_localhost_destroy},
    {"qv48_oauth2_http", qvl_Script_qv48_oauth2_http},
    {"qv48_oauth2_networking", qvl_Script_qv48_oauth2_networking},
    {"qv48_debug", qvl_Script_qv48_debug},
    {"qv48_get_game_api_token", qvl_Script_qv48_get_game_api_token},
    {"qv48_set_game_api_token", qvl_Script_qv48_set_game_api_token},
    {"qv48_isset_game_api_token", qvl_Script_qv48_isset_game_api_token},
    {"qv48_get_oauth2_access_token", qvl_Script_qv48_get_oauth2_access_token},
    {"qv48_set_oauth2_access_token", qvl_Script_qv48_set_oauth2_access_token},
    {"qv48_isset_oauth2_access_token", qvl_Script_qv48_isset_oauth2_access_token},
    {"qv48_add_oauth2_request", qvl_Script_qv48_add_oauth2_request},
    {"qv48_get_oauth2_request", qvl_Script_qv48_get_oauth2_request},
    {"qv48_string_random", qvl_Script_qv48_string_random},
    {"qv48_nonce", qvl_Script_qv48_nonce},
    {"snipvault_string_parse", qvl_Script_snipvault_string_parse},
    {"snipvault_string_trim", qvl_Script_snipvault_string_trim},
};
} // namespace

namespace oauth {
int BindingCount() {
    return int(sizeof kOauthBindings / sizeof kOauthBindings[0]);
}
const char* BindingName(int i) {
    // An index outside the table gives null instead of reading past the array.
    return i >= 0 && i < BindingCount() ? kOauthBindings[i].name : nullptr;
}
} // namespace oauth

RValue* qvl_GlobalScript_oauth(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_GlobalScript_oauth", self, result);
    // Each method value is made with self as its bound object, so this has to run with the global
    // object as self, and before scripts call the library by its global names.
    for (const OauthBinding& binding : kOauthBindings) {
        OauthValue method;
        Method_Create(&method, binding.function, self);
        Oauth_SetGlobal(binding.name, &method);
    }
    return result;
}

// The one path by which the library reaches built-ins. A name the runner lacks is reported and
// result is returned unchanged, so callers see the value they passed in. self is also given as the
// built-in's other.
RValue* oauth::CallBuiltin(KXObjectBase* self, RValue* result, const char* name,
                           std::initializer_list<RValue*> args) {
    int index = -1;
    if (!Code_Function_Find(name, &index)) {
        Error_Report("the jam-site login needs the built-in %s, which the runner lacks", name);
        return result;
    }
    // An initializer_list has constant elements, while the call takes a plain array of pointers,
    // so the pointers are copied. The values they point to are not.
    std::vector<RValue*> list(args);
    return Builtin_CallByIndex(self, self, result, int(list.size()), index, list.data());
}

// out is undefined from the start and is reset after a failed read, so a caller can test the kind
// without knowing why there is no value.
void oauth::GetBuiltinVariable(KXObjectBase* self, const char* name, RValue* out) {
    out->Free();
    RValue_MakeUndefined(out);
    const int id = Variable_BuiltIn_Find(name);
    if (id < 0 || !Variable_GetValueFromObject(self, id, kVariableNoIndex, out, false, false)) {
        out->Free();
        RValue_MakeUndefined(out);
    }
}

// Counterpart for the library's own globals, with the same promise: an unknown name or a failed
// read gives undefined.
void oauth::GetGlobal(const char* name, RValue* out) {
    out->Free();
    RValue_MakeUndefined(out);
    const int id = Code_Variable_FindAlloc(nullptr, name);
    if (id < 0 || !Variable_GetGlobal(id, kVariableNoIndex, out, false, false)) {
        out->Free();
        RValue_MakeUndefined(out);
    }
}
