// The jam-site leaderboards library inside the game: set-up and the request
// registry, score submission, the two queries, reply handling, the binding of
// its nine functions, and the player's score at death. Requests here go to a
// closed loopback port, so only what the library builds and records is
// looked at; LeaderboardFlowTest.cpp sends them to the fake site.

#include "GameHarness.h"
#include "GameTestRecorders.h"
#include "module/GameFunctions.h"
#include "objects/PlayerScore.h"
#include "scripts/lnostf.h"
#include "scripts/oauth_text.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"

#include "core/code/CompiledCalls.h"
#include "core/code/GlobalVariables.h"
#include "core/code/VariableRegistry.h"
#include "core/code/VariableSlot.h"
#include "core/error/RuntimeError.h"
#include "core/services/ObjectLibrary.h"
#include "core/value/ValueConversion.h"
#include "data/services/AsyncLoad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using gameharness::GameHarness;

constexpr const char* kLbBase = "http://127.0.0.1:1";
// Handed over through the environment, not written to the global directly, so a test that reads it
// back from qv48_game_api_token also covers the service object's part in storing it.
constexpr const char* kLbGameToken = "game-token-lb-5e1";
// Put straight into the library's global by Lb_SignIn; no sign-in takes place in these tests.
constexpr const char* kLbAccessToken = "access-lb-77c";

// The reply test runs on this data file because it compares the library's log text, not just its
// effects.
std::string Lb_DebugData() {
    return (std::filesystem::path(DRIFTLING_DATA_FILE).parent_path() / "data-debug.win").string();
}

// Runs body once inside the first step of the title room (the service object
// has set both libraries up by then), then ends the game. prepare runs
// before the game starts (probes).
void Lb_InGame(const std::function<void(CInstance*, GameHarness&)>& body,
               const std::vector<std::string>& options = {},
               const std::function<void(GameHarness&)>& prepare = nullptr, const char* base = kLbBase) {
    // Both are set before the harness is built, so the game finds them from start-up on. The last
    // argument 1 replaces a value inherited from the shell.
    setenv("DRIFTLING_JAMSITE_URL", base, 1);
    setenv("DRIFTLING_JAMSITE_GAME_TOKEN", kLbGameToken, 1);
    {
        // The inner block ends the harness's life before the variables are removed, so the game
        // never loses its settings while it still exists.
        GameHarness game;
        game.frames = 5;
        if (prepare) prepare(game);
        bool ran = false;
        game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
            // The hook sits on a step event and may be entered again before the game has wound
            // down; the flag keeps body to one run.
            if (ran) return;
            ran = true;
            // A failed ASSERT returns from body alone, so game_end below is still called and the
            // game does not run on.
            body(self, game);
            GameHarness::Call("game_end", self, {});
        });
        EXPECT_EQ(game.Run(options), 0) << game.Console();
        // Without this check a game that never reached the title room would pass with none of
        // body's expectations tried.
        EXPECT_TRUE(ran);
    }
    unsetenv("DRIFTLING_JAMSITE_URL");
    unsetenv("DRIFTLING_JAMSITE_GAME_TOKEN");
}

// Calls a compiled script with owned argument values; the result is the caller's.
// The arguments are released also when the call raises an error.
RValue Lb_Call(CompiledFunction fn, CInstance* self, std::vector<RValue> args) {
    return GameTest_CallScript(fn, self, std::move(args));
}

// Gives a call a value of its own to consume while the caller's stays usable. The metadata test
// depends on it: the struct goes in as a copy and is read again afterwards.
RValue Lb_Copy(const RValue& value) {
    RValue copy;
    RValue_MakeUndefined(&copy);
    copy.Assign(&value);
    return copy;
}

// An undefined that is really passed, as opposed to an argument left out. The tests try both
// forms, since a script can tell them apart by its argument count.
RValue Lb_Undefined() {
    RValue v;
    RValue_MakeUndefined(&v);
    return v;
}

std::string Lb_Text(RValue value) {
    return GameTest_TextOf(value);
}

// The runtime error a call raises: its message and the innermost frame of
// its stack ("" when none was raised).
struct LbError {
    std::string message, frame;
};
// Runs the call and turns a raised script error into plain strings. Only KXQVLException is caught;
// another kind of C++ exception passes through to the test framework. Whatever the call allocates
// before the error is the library's to free, which the tests check by counting maps around this
// call.
LbError Lb_ErrorOf(CInstance* self, const std::function<void()>& call) {
    LbError error;
    try {
        call();
    } catch (const KXQVLException& e) {
        error.message = e.Message();
        // The stack trace is read from the thrown value itself, whose "stacktrace" member is an
        // array with the innermost frame at index 0. If it is not an array, frame stays empty and
        // a test that expects one fails on the comparison.
        RValue trace =
            GameHarness::CallBuiltin("variable_struct_get", self, {Lb_Copy(e.value), GameHarness::Text("stacktrace")});
        if (trace.Kind() == RValueKind::Array)
            error.frame = GameHarness::CallText("array_get", self, {Lb_Copy(trace), GameHarness::Real(0)});
        gameharness::Release(trace);
    }
    return error;
}

// Goes by name through the game's own built-in, so a test can store a value of another kind than
// the library would: -1 for a missing token, undefined, or a method as callback.
void Lb_SetGlobal(CInstance* self, const char* name, RValue value) {
    GameHarness::Call("variable_global_set", self, {GameHarness::Text(name), value});
}

// Read afresh on each call, because init replaces the registry with a new map. A test that keeps
// the number across an init holds the old registry.
double Lb_Registry() {
    return GameHarness::Number(GameHarness::Global("qv48_leaderboards_requests"));
}

double Lb_Size(CInstance* self, double map) {
    return GameHarness::CallNumber("ds_map_size", self, {GameHarness::Real(map)});
}

// Answers only whether the id is in use. Ids can be handed out again after a destroy, so true does
// not prove that it is still the same map.
bool Lb_MapExists(CInstance* self, double map) {
    return GameHarness::CallNumber("ds_exists", self, {GameHarness::Real(map), GameHarness::Real(1)}) != 0;
}

// Maps alive among the first ids: a leaked header map shows here.
int Lb_LiveMaps(CInstance* self) {
    // Meant for comparing a count taken before a call with one taken after it; the number itself
    // says nothing. Only ids 0 to 511 are looked at, so a map with a higher id would go uncounted.
    int n = 0;
    for (int i = 0; i < 512; ++i)
        n += Lb_MapExists(self, i);
    return n;
}

// The value alone cannot show whether a key is stored with undefined or is absent; Lb_HasKey
// settles that where it matters.
RValue Lb_Field(CInstance* self, double map, const char* key) {
    return GameHarness::CallBuiltin("ds_map_find_value", self, {GameHarness::Real(map), GameHarness::Text(key)});
}

bool Lb_HasKey(CInstance* self, double map, const char* key) {
    return GameHarness::CallNumber("ds_map_exists", self, {GameHarness::Real(map), GameHarness::Text(key)}) != 0;
}

// The registry's entry under id, as a map id (NaN when there is none).
double Lb_Entry(CInstance* self, double id) {
    return GameHarness::Number(Lb_Call(qvl_Script_qv48_get_leaderboards_request, self, {GameHarness::Real(id)}));
}

// The death screen's line, "<none>" when none is drawn.
std::string Lb_Line(CInstance* self) {
    const char* line = game::PlayerScore_DeathLine(self);
    return line ? line : "<none>";
}

// Sets the access token and nothing else, which is enough for the library's senders. The score
// sent at death also looks at loggedin and the login state, so the death tests set those
// themselves.
void Lb_SignIn(CInstance* self) {
    Lb_SetGlobal(self, "qv48_oauth2_access_token", GameHarness::Text(kLbAccessToken));
}

// Hands the library one HTTP event; a NaN number or a null body leaves its
// key out, as a progress event does.
void Lb_Event(CInstance* self, double id, double status, double httpStatus, const char* body) {
    // Stands in for the runner's HTTP event: builds the event map, makes it the current one, runs
    // the handler and clears up. The request id is a plain number, so a reply can be played for a
    // request that never went out.
    const double map = GameHarness::CallNumber("ds_map_create", self, {});
    auto put = [&](const char* key, RValue value) {
        GameHarness::Call("ds_map_set", self, {GameHarness::Real(map), GameHarness::Text(key), value});
    };
    put("id", GameHarness::Real(id));
    if (!std::isnan(status)) put("status", GameHarness::Real(status));
    if (!std::isnan(httpStatus)) put("http_status", GameHarness::Real(httpStatus));
    if (body) put("result", GameHarness::Text(body));
    // The handler gets no arguments; this is how it finds the event map.
    AsyncLoad_Set(int(map));
    RValue done = Lb_Call(qvl_Script_qv48_leaderboards_http, self, {});
    // Taken back before the map is destroyed below, so the current event never names a dead map.
    AsyncLoad_Set(-1);
    EXPECT_EQ(done.Kind(), RValueKind::Undefined);
    gameharness::Release(done);
    GameHarness::Call("ds_map_destroy", self, {GameHarness::Real(map)});
}

// Callbacks the reply handler ran, with the reply as JSON text and the id.
struct LbCalled {
    // What one callback saw. reply stays empty and id stays NaN when the handler passed too few
    // arguments, so a missing argument fails a comparison instead of passing as 0. self is kept to
    // check on which instance the callback ran.
    std::string tag, reply;
    double id;
    const void* self;
};
// File-wide because the callbacks are plain functions and cannot capture a test's locals. It holds
// the calls in the order they ran; each case must clear it first.
std::vector<LbCalled> s_lbCalled;

// The reply is turned into JSON text at once, while the argument is still alive, so the record
// owns its data and can be compared after the handler has returned.
void Lb_Record(const char* tag, CInstance* self, int argc, RValue** args) {
    LbCalled call{tag, "", std::nan(""), self};
    if (argc > 0) call.reply = GameHarness::CallText("json_stringify", self, {Lb_Copy(*args[0])});
    if (argc > 1) call.id = RValue_ToReal(args[1]);
    s_lbCalled.push_back(call);
}

// Differs from Lb_GlobalCallback only in its tag, which is what lets a test see whose callback ran
// first. Both hand result back untouched.
RValue* Lb_RequestCallback(KXObjectBase* self, KXObjectBase*, RValue* result, int argc, RValue** args) {
    Lb_Record("request", reinterpret_cast<CInstance*>(self), argc, args);
    return result;
}

RValue* Lb_GlobalCallback(KXObjectBase* self, KXObjectBase*, RValue* result, int argc, RValue** args) {
    Lb_Record("global", reinterpret_cast<CInstance*>(self), argc, args);
    return result;
}

// The null bound object matters: with no instance of its own, the method shows which self the
// handler calls it with.
RValue Lb_Method(CompiledFunction fn) {
    RValue method;
    RValue_MakeUndefined(&method);
    Method_Create(&method, fn, nullptr);
    return method;
}

// ---- set-up and registry ----

TEST(GameLeaderboardSetup, InitStoresTheCallbackAfterResettingTheGlobals) {
    // passed separates a call without arguments from one with an explicit undefined. Both must end
    // at -1, so callback is meaningless in the first row.
    struct Case {
        const char* what;
        bool passed;
        double callback; // NaN: undefined
        double after;
    };
    // Numbers are stored as they stand, so zero stays 0 and is not mistaken for "no callback";
    // only a missing or undefined argument turns into -1.
    const Case cases[] = {
        {"no argument", false, 0, -1},
        {"undefined", true, std::nan(""), -1},
        {"a number", true, 100044, 100044},
        {"zero", true, 0, 0},
    };
    Lb_InGame([&](CInstance* self, GameHarness&) {
        // The service object's create event has run init with undefined.
        EXPECT_EQ(GameHarness::Number(GameHarness::Global("qv48_leaderboards_callback")), -1.0);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const double before = Lb_Registry();
            std::vector<RValue> args;
            if (c.passed) args.push_back(std::isnan(c.callback) ? Lb_Undefined() : GameHarness::Real(c.callback));
            RValue done = Lb_Call(qvl_Script_qv48_leaderboards_init, self, args);
            EXPECT_EQ(done.Kind(), RValueKind::Undefined);
            EXPECT_EQ(GameHarness::Number(GameHarness::Global("qv48_leaderboards_callback")), c.after);
            const double registry = Lb_Registry();
            // The old registry is still alive, so its id cannot have been given out again: a
            // different id really means a new map.
            EXPECT_NE(registry, before);
            EXPECT_EQ(Lb_Size(self, registry), 0.0);
            // The old registry is left alive, not destroyed.
            EXPECT_TRUE(Lb_MapExists(self, before));
        }
    });
}

TEST(GameLeaderboardSetup, TheGameTokenIsKeptOrSetToMinusOneOnlyWhenAbsent) {
    Lb_InGame([&](CInstance* self, GameHarness&) {
        // Text stored by the service object stays.
        RValue done = Lb_Call(qvl_Script_qv48_leaderboards_init, self, {});
        gameharness::Release(done);
        EXPECT_EQ(Lb_Text(GameHarness::Global("qv48_game_api_token")), kLbGameToken);
        // A global that holds no value becomes -1.
        const int id = Code_Variable_Find("qv48_game_api_token");
        ASSERT_GE(id, 0);
        // Unset is a kind of its own, apart from undefined, so the value is first made valid and
        // then has its kind overwritten. It goes in by variable id, past the by-name built-in the
        // other tests use.
        RValue unset;
        RValue_MakeUndefined(&unset);
        unset.kind = static_cast<uint32_t>(RValueKind::Unset);
        Variable_SetGlobal(id, kVariableNoIndex, &unset);
        // Calls the globals script alone, which shows that the default of -1 comes from there and
        // not from the rest of init.
        gameharness::Release(done = Lb_Call(qvl_Script_qv48_leaderboards_globals, self, {}));
        EXPECT_EQ(GameHarness::Number(GameHarness::Global("qv48_game_api_token")), -1.0);
        // -1 stays -1.
        gameharness::Release(done = Lb_Call(qvl_Script_qv48_leaderboards_init, self, {}));
        EXPECT_EQ(GameHarness::Number(GameHarness::Global("qv48_game_api_token")), -1.0);
    });
}

TEST(GameLeaderboardRequest, AnIdIsAddedOnceAndUnknownIdsGiveUndefined) {
    Lb_InGame([&](CInstance* self, GameHarness&) {
        const double first = GameHarness::CallNumber("ds_map_create", self, {});
        const double second = GameHarness::CallNumber("ds_map_create", self, {});
        // The script answers 1 for stored and 0 for refused. A second add under id 41 is refused
        // and leaves the first map in place, so a test that needs a new entry must use a new id.
        EXPECT_EQ(GameHarness::Number(Lb_Call(qvl_Script_qv48_add_leaderboards_request, self,
                                              {GameHarness::Real(41), GameHarness::Real(first)})),
                  1.0);
        EXPECT_EQ(GameHarness::Number(Lb_Call(qvl_Script_qv48_add_leaderboards_request, self,
                                              {GameHarness::Real(41), GameHarness::Real(second)})),
                  0.0);
        EXPECT_EQ(Lb_Entry(self, 41), first);
        RValue unknown = Lb_Call(qvl_Script_qv48_get_leaderboards_request, self, {GameHarness::Real(42)});
        EXPECT_EQ(unknown.Kind(), RValueKind::Undefined);
        gameharness::Release(unknown);
        // A new registry no longer knows the old ids.
        RValue done = Lb_Call(qvl_Script_qv48_leaderboards_init, self, {});
        gameharness::Release(done);
        RValue gone = Lb_Call(qvl_Script_qv48_get_leaderboards_request, self, {GameHarness::Real(41)});
        EXPECT_EQ(gone.Kind(), RValueKind::Undefined);
        gameharness::Release(gone);
        // Before any registry exists nothing is stored and the error says why.
        const int id = Code_Variable_Find("qv48_leaderboards_requests");
        // Variable ids start at 0, and a negative one means the name is unknown; going on would
        // write to no such global.
        ASSERT_GE(id, 0);
        RValue unset;
        RValue_MakeUndefined(&unset);
        unset.kind = static_cast<uint32_t>(RValueKind::Unset);
        Variable_SetGlobal(id, kVariableNoIndex, &unset);
        // The unset registry is left as it is, since the game ends straight after this and no
        // later test shares its globals.
        const LbError error = Lb_ErrorOf(self, [&] {
            RValue r = Lb_Call(qvl_Script_qv48_add_leaderboards_request, self,
                               {GameHarness::Real(43), GameHarness::Real(first)});
            gameharness::Release(r);
        });
        EXPECT_EQ(error.message, "REAL argument is unset");
        EXPECT_EQ(error.frame, "qvl_Script_qv48_add_leaderboards_request (line 282)");
    });
}

// ---- score submission and queries ----

TEST(GameLeaderboardScore, BuildsTheUrlAndTheEncodedFormAndRecordsTheEntry) {
    // board and score are makers, not values: the table is built before the game starts, while the
    // values are made inside the running game, new for each call. path and body are the exact text
    // expected in the recorded entry.
    struct Case {
        const char* what;
        std::function<RValue(CInstance*)> board, score;
        const char* path; // after the base address
        const char* body;
    };
    auto real = [](double d) { return [d](CInstance*) { return GameHarness::Real(d); }; };
    auto text = [](const char* t) { return [t](CInstance*) { return GameHarness::Text(t); }; };
    auto none = [](CInstance*) { return Lb_Undefined(); };
    // Whole numbers are written without decimals, others with two, so 12.5 gives "12.50"; a
    // missing score gives the word "undefined". Text is percent-encoded: in "a b/c?" the space
    // becomes %20, the slash %2F and the question mark %3F, so it stays one path segment.
    // "1&x=2+3%" becomes "1%26x%3D2%2B3%25", so it cannot add a second form field.
    const std::vector<Case> cases = {
        {"whole score", real(19), real(150), "/api/v4/leaderboards/19/scores", "value=150"},
        {"fractional score", real(19), real(12.5), "/api/v4/leaderboards/19/scores", "value=12.50"},
        {"no score", real(19), none, "/api/v4/leaderboards/19/scores", "value=undefined"},
        {"text id and score", text("a b/c?"), text("1&x=2+3%"), "/api/v4/leaderboards/a%20b%2Fc%3F/scores",
         "value=1%26x%3D2%2B3%25"},
    };
    Lb_InGame([&](CInstance* self, GameHarness&) {
        Lb_SignIn(self);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const double registry = Lb_Registry();
            const double size = Lb_Size(self, registry);
            RValue result = Lb_Call(qvl_Script_qv48_leaderboards_add_score, self, {c.board(self), c.score(self)});
            ASSERT_EQ(result.Kind(), RValueKind::Real);
            const double id = GameHarness::Number(result);
            // One call adds exactly one entry, and to the registry read before it: sending must
            // not replace the map as init does.
            EXPECT_EQ(Lb_Size(self, registry), size + 1);
            const double entry = Lb_Entry(self, id);
            // Stops here when the id is unknown, because the lookups below would otherwise use NaN
            // as a map id.
            ASSERT_FALSE(std::isnan(entry));
            EXPECT_EQ(Lb_Text(Lb_Field(self, entry, "url")), std::string(kLbBase) + c.path);
            EXPECT_EQ(Lb_Text(Lb_Field(self, entry, "body")), c.body);
            EXPECT_EQ(Lb_Text(Lb_Field(self, entry, "method")), "POST");
            // Without a callback argument the key is left out altogether; it is not stored with
            // undefined.
            EXPECT_FALSE(Lb_HasKey(self, entry, "callback"));
            // The header map went with the call; only its number stays.
            const double headers = GameHarness::Number(Lb_Field(self, entry, "headers"));
            EXPECT_FALSE(std::isnan(headers));
            EXPECT_FALSE(Lb_MapExists(self, headers));
        }
    });
}

TEST(GameLeaderboardScore, MetadataFromAStructOrAMapAndACallbackGoInto) {
    Lb_InGame([&](CInstance* self, GameHarness&) {
        Lb_SignIn(self);
        // A struct is written as JSON and encoded, and left as it was.
        RValue meta = GameHarness::CallBuiltin("json_parse", self, {GameHarness::Text("{\"k\":\"a&b+c\"}")});
        ASSERT_EQ(meta.Kind(), RValueKind::Object);
        // The arguments are board, score, metadata and callback, in that order. The callback is 0
        // here to show that a falsy number still counts as given.
        const double id = GameHarness::Number(Lb_Call(qvl_Script_qv48_leaderboards_add_score, self,
                                                      {GameHarness::Real(19), GameHarness::Real(1), Lb_Copy(meta),
                                                       GameHarness::Real(0)}));
        const double entry = Lb_Entry(self, id);
        const std::string body = Lb_Text(Lb_Field(self, entry, "body"));
        // The expected text is built from the game's own json_stringify, so the test does not
        // depend on how that spaces its output.
        EXPECT_EQ(body, "value=1&meta=" +
                            oauth::PercentEncode(GameHarness::CallText("json_stringify", self, {Lb_Copy(meta)})));
        // The text's own "&" and "+" cannot cut the form.
        EXPECT_NE(body.find("a%26b%2Bc"), std::string::npos) << body;
        EXPECT_EQ(GameHarness::CallText("variable_struct_get", self, {Lb_Copy(meta), GameHarness::Text("k")}),
                  "a&b+c");
        // A callback, 0 included, is kept as given.
        EXPECT_EQ(GameHarness::Number(Lb_Field(self, entry, "callback")), 0.0);
        gameharness::Release(meta);
        // A map is written as JSON, encoded and destroyed.
        const double map = GameHarness::CallNumber("ds_map_create", self, {});
        GameHarness::Call("ds_map_set", self, {GameHarness::Real(map), GameHarness::Text("n"), GameHarness::Real(2)});
        // Taken before the call, because the script destroys the map and there would be nothing
        // left to encode afterwards.
        const std::string json = GameHarness::CallText("json_encode", self, {GameHarness::Real(map)});
        // An undefined callback must act like one left out, so no callback key is expected below.
        const double second = GameHarness::Number(Lb_Call(qvl_Script_qv48_leaderboards_add_score, self,
                                                          {GameHarness::Real(19), GameHarness::Real(1),
                                                           GameHarness::Real(map), Lb_Undefined()}));
        EXPECT_NE(second, id);
        const double secondEntry = Lb_Entry(self, second);
        EXPECT_EQ(Lb_Text(Lb_Field(self, secondEntry, "body")), "value=1&meta=" + oauth::PercentEncode(json));
        EXPECT_FALSE(Lb_HasKey(self, secondEntry, "callback"));
        // Gone (its id may already serve the new entry).
        EXPECT_FALSE(Lb_MapExists(self, map) && Lb_HasKey(self, map, "n"));
    });
}

TEST(GameLeaderboardScore, MetadataOfAnyOtherKindSendsNothingAndLeaksNoMap) {
    Lb_InGame([&](CInstance* self, GameHarness&) {
        Lb_SignIn(self);
        // Makers again, since the array can only be created by the running game. A number is
        // accepted as metadata when it names a live map; 987 is taken to name none, so it must end
        // in the same error as text and an array.
        const std::vector<std::function<RValue()>> metas = {
            [] { return GameHarness::Real(987); },
            [] { return GameHarness::Text("meta"); },
            [self] { return GameHarness::CallBuiltin("array_create", self, {GameHarness::Real(2)}); },
        };
        for (size_t i = 0; i < metas.size(); ++i) {
            SCOPED_TRACE(i);
            const double registry = Lb_Registry();
            const double size = Lb_Size(self, registry);
            // Counted before the call so that a map the script had already made, such as the
            // headers, shows as a surplus of one if the error path does not destroy it.
            const int maps = Lb_LiveMaps(self);
            const LbError error = Lb_ErrorOf(self, [&] {
                RValue r = Lb_Call(qvl_Script_qv48_leaderboards_add_score, self,
                                   {GameHarness::Real(19), GameHarness::Real(5), metas[i]()});
                gameharness::Release(r);
            });
            EXPECT_EQ(error.message,
                      "qv48-leaderboards-qvs2: Meta data is wrong data type. It must be a struct or ds_map.");
            EXPECT_EQ(error.frame, "qvl_Script_qv48_leaderboards_add_score (line 87)");
            // A refused score must not leave an entry behind, or the registry would hold a request
            // that was never sent.
            EXPECT_EQ(Lb_Size(self, registry), size);
            EXPECT_EQ(Lb_LiveMaps(self), maps);
        }
    });
}

TEST(GameLeaderboardScore, EachSenderNeedsBothTokensTheAccessTokenFirst) {
    // One row per script that sends. The two numbers are the script lines its token checks report,
    // the access token's first.
    struct Sender {
        CompiledFunction fn;
        const char* name;
        int accessLine, gameLine;
    };
    const Sender senders[] = {
        {qvl_Script_qv48_leaderboards_add_score, "qvl_Script_qv48_leaderboards_add_score", 59, 63},
        {qvl_Script_qv48_leaderboards_get_my_scores, "qvl_Script_qv48_leaderboards_get_my_scores", 121, 125},
        {qvl_Script_qv48_leaderboards_get_all_scores, "qvl_Script_qv48_leaderboards_get_all_scores", 165, 169},
    };
    // accessLine picks which of the sender's two line numbers the frame must show.
    struct Tokens {
        bool access, game;
        const char* message;
        bool accessLine;
    };
    // The middle row settles the order: with both tokens missing, the message must still be the
    // one about the access token.
    const Tokens tokens[] = {
        {false, true, "qv48-leaderboards-qvs2: OAuth2 Access token is required.", true},
        {false, false, "qv48-leaderboards-qvs2: OAuth2 Access token is required.", true},
        {true, false, "qv48-leaderboards-qvs2: Game API Token is required.", false},
    };
    Lb_InGame([&](CInstance* self, GameHarness&) {
        for (const Sender& s : senders)
            for (const Tokens& t : tokens) {
                SCOPED_TRACE(std::string(s.name) + (t.access ? " access" : "") + (t.game ? " game" : ""));
                // In both globals -1 stands for a missing token. They are set anew for each row,
                // since the previous row may have removed either of them.
                Lb_SetGlobal(self, "qv48_oauth2_access_token",
                             t.access ? GameHarness::Text("") : GameHarness::Real(-1));
                Lb_SetGlobal(self, "qv48_game_api_token",
                             t.game ? GameHarness::Text(kLbGameToken) : GameHarness::Real(-1));
                const double size = Lb_Size(self, Lb_Registry());
                const int maps = Lb_LiveMaps(self);
                const LbError error = Lb_ErrorOf(self, [&] {
                    // The same two arguments fit all three scripts: the 3 is the score for one and
                    // sits in the callback's place for the queries. The error comes before either
                    // use matters.
                    RValue r = Lb_Call(s.fn, self, {GameHarness::Real(19), GameHarness::Real(3)});
                    gameharness::Release(r);
                });
                EXPECT_EQ(error.message, t.message);
                EXPECT_EQ(error.frame, std::string(s.name) + " (line " +
                                           std::to_string(t.accessLine ? s.accessLine : s.gameLine) + ")");
                EXPECT_EQ(Lb_Size(self, Lb_Registry()), size);
                EXPECT_EQ(Lb_LiveMaps(self), maps);
            }
    });
}

// The requests carry the bearer token: plain http away from this machine is
// refused before anything is built or sent.
TEST(GameLeaderboardScore, AnAddressThatWouldSendTheTokenInClearIsRefused) {
    Lb_InGame(
        [&](CInstance* self, GameHarness&) {
            // With this and the game token from the environment both token checks pass, so the
            // address is the only reason left to refuse.
            Lb_SignIn(self);
            for (CompiledFunction fn : {qvl_Script_qv48_leaderboards_add_score,
                                        qvl_Script_qv48_leaderboards_get_my_scores,
                                        qvl_Script_qv48_leaderboards_get_all_scores}) {
                const double size = Lb_Size(self, Lb_Registry());
                const int maps = Lb_LiveMaps(self);
                const LbError error = Lb_ErrorOf(self, [&] {
                    RValue r = Lb_Call(fn, self, {GameHarness::Real(19), GameHarness::Real(3)});
                    gameharness::Release(r);
                });
                EXPECT_EQ(error.message,
                          "qv48-leaderboards-qvs2: The jam site's address must be https, or http on this machine.");
                // Size and map count together show that the refusal comes without an entry and
                // without a header map left alive.
                EXPECT_EQ(Lb_Size(self, Lb_Registry()), size);
                EXPECT_EQ(Lb_LiveMaps(self), maps);
            }
        },
        {}, nullptr, "http://jam.example");
}

TEST(GameLeaderboardQuery, UrlsEntriesAndIdsWithAndWithoutArguments) {
    // With args 0 the board column is not used, and below 2 neither is callback.
    struct Case {
        CompiledFunction fn;
        int args; // 0: none, 1: the id, 2: id and callback
        double board;
        const char* path;
        double callback; // NaN: undefined
    };
    const double undefinedCallback = std::nan("");
    // The board id goes into the path as text: none gives "undefined", 7.5 gives "7.50" and 19
    // gives "19". The two queries differ only in the "/me" at the end.
    const Case cases[] = {
        {qvl_Script_qv48_leaderboards_get_my_scores, 0, 0, "/api/v4/leaderboards/undefined/me", undefinedCallback},
        {qvl_Script_qv48_leaderboards_get_all_scores, 0, 0, "/api/v4/leaderboards/undefined", undefinedCallback},
        {qvl_Script_qv48_leaderboards_get_my_scores, 1, 7, "/api/v4/leaderboards/7/me", undefinedCallback},
        {qvl_Script_qv48_leaderboards_get_all_scores, 2, 7.5, "/api/v4/leaderboards/7.50", 0},
        {qvl_Script_qv48_leaderboards_get_all_scores, 2, 19, "/api/v4/leaderboards/19", undefinedCallback},
        {qvl_Script_qv48_leaderboards_get_my_scores, 2, 19, "/api/v4/leaderboards/19/me", 100044},
    };
    Lb_InGame([&](CInstance* self, GameHarness&) {
        Lb_SignIn(self);
        std::vector<double> ids;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            std::vector<RValue> args;
            if (c.args > 0) args.push_back(GameHarness::Real(c.board));
            if (c.args > 1) args.push_back(std::isnan(c.callback) ? Lb_Undefined() : GameHarness::Real(c.callback));
            // A third argument changes nothing.
            if (c.args > 1) args.push_back(GameHarness::Text("ignored"));
            RValue result = Lb_Call(c.fn, self, args);
            ASSERT_EQ(result.Kind(), RValueKind::Real);
            const double id = GameHarness::Number(result);
            // The registry keeps one entry per id, so a repeated id would lose the later request's
            // entry and its reply would go to the wrong one.
            for (double earlier : ids)
                EXPECT_NE(id, earlier);
            ids.push_back(id);
            const double entry = Lb_Entry(self, id);
            ASSERT_FALSE(std::isnan(entry));
            EXPECT_EQ(Lb_Text(Lb_Field(self, entry, "url")), std::string(kLbBase) + c.path);
            EXPECT_EQ(Lb_Text(Lb_Field(self, entry, "method")), "GET");
            // The key is checked apart from its value: a query records a body of undefined, and
            // the value alone could not tell that from no body key.
            EXPECT_TRUE(Lb_HasKey(self, entry, "body"));
            RValue body = Lb_Field(self, entry, "body");
            EXPECT_EQ(body.Kind(), RValueKind::Undefined);
            gameharness::Release(body);
            // An explicit undefined leaves the key out just as a missing argument does, while the
            // 0 in the "7.50" row is kept.
            EXPECT_EQ(Lb_HasKey(self, entry, "callback"), !std::isnan(c.callback));
            if (!std::isnan(c.callback)) {
                EXPECT_EQ(GameHarness::Number(Lb_Field(self, entry, "callback")), c.callback);
            }
            EXPECT_FALSE(Lb_MapExists(self, GameHarness::Number(Lb_Field(self, entry, "headers"))));
        }
    });
}

// ---- reply handling ----

// Pins a departure: the callbacks here are method values, which the
// handler calls as methods (these, bound to nothing, with its own self).
TEST(GameLeaderboardReply, StatusDecidesThenTheBodyThenTheCallbacksRunInOrder) {
    // logged is the start of the message expected after the "qv48:" line; it is searched for, so a
    // row may stop early. calls tells whether the two callbacks must run.
    struct Case {
        const char* what;
        double status, httpStatus;
        const char* body;
        const char* logged;
        bool calls;
    };
    const double none = std::nan("");
    // A reply succeeds with status 0, an HTTP status from 200 to 299 and a body that parses as
    // JSON; 199 and 300 test the two edges. Status is looked at first: -1 with HTTP 200 still
    // counts as failed, and 1 is progress, where the absent keys are logged as undefined. "thanks"
    // with 201 is logged as non-successful, because the body decides last.
    const Case cases[] = {
        {"199", 0, 199, "{\"a\":1}", "(0) Non-successful response.\n(1) 199\n(2) 0\n(3) {\"a\":1}\n", false},
        {"200", 0, 200, "{\"a\":1}", "(0) Successful response received.\n(1) 200\n(2) {\"a\":1}\n", true},
        {"299", 0, 299, "[1,2]", "(0) Successful response received.\n(1) 299\n", true},
        {"300", 0, 300, "{}", "(0) Non-successful response.\n(1) 300\n", false},
        {"404", 0, 404, "{}", "(0) Non-successful response.\n(1) 404\n", false},
        {"500 html", 0, 500, "<html></html>", "(0) Non-successful response.\n(1) 500\n", false},
        {"progress", 1, none, nullptr, "(0) Content is being downloaded.\n(1) undefined\n(2) 1\n(3) undefined\n",
         false},
        {"failed", -1, 200, "", "(0) Something went wrong with request.\n(1) 200\n(2) -1\n", false},
        {"2xx not json", 0, 201, "thanks", "(0) Non-successful response.\n(1) 201\n(2) 0\n(3) thanks\n", false},
    };
    Lb_InGame(
        [&](CInstance* self, GameHarness& game) {
            // Nothing registered yet: every event is someone else's.
            size_t mark = game.Console().size();
            // The mark taken before the event limits the search to what this event logs; the
            // console also holds everything since start-up.
            Lb_Event(self, 5, 0, 200, "{}");
            EXPECT_NE(game.Console().find("qv48:\n(0) HTTP request is not of Leaderboards variant.\n(1) 5\n", mark),
                      std::string::npos)
                << game.Console().substr(mark);
            RValue callback = Lb_Method(Lb_GlobalCallback);
            Lb_SetGlobal(self, "qv48_leaderboards_callback", callback);
            // An entry made by hand, with no request behind it. The handler needs no more than the
            // id and, if there is one, the callback key.
            const double entry = GameHarness::CallNumber("ds_map_create", self, {});
            GameHarness::Call("ds_map_set",
                              self, {GameHarness::Real(entry), GameHarness::Text("callback"), Lb_Method(Lb_RequestCallback)});
            RValue added = Lb_Call(qvl_Script_qv48_add_leaderboards_request, self,
                                   {GameHarness::Real(31), GameHarness::Real(entry)});
            gameharness::Release(added);
            const double size = Lb_Size(self, Lb_Registry());
            for (const Case& c : cases) {
                SCOPED_TRACE(c.what);
                s_lbCalled.clear();
                mark = game.Console().size();
                Lb_Event(self, 31, c.status, c.httpStatus, c.body);
                const std::string log = game.Console().substr(mark);
                EXPECT_NE(log.find(std::string("qv48:\n") + c.logged), std::string::npos) << log;
                if (c.calls) {
                    // An ASSERT, because the checks below index both elements.
                    ASSERT_EQ(s_lbCalled.size(), 2u);
                    // The request's own callback runs before the library-wide one; code that
                    // relies on both may count on this order.
                    EXPECT_EQ(s_lbCalled[0].tag, "request");
                    EXPECT_EQ(s_lbCalled[1].tag, "global");
                    for (const LbCalled& call : s_lbCalled) {
                        // The case's body goes through the same parse and stringify as the
                        // recorded reply, so spacing in the JSON text makes no difference.
                        EXPECT_EQ(call.reply, GameHarness::CallText("json_stringify", self,
                                                                    {GameHarness::CallBuiltin("json_parse", self, {GameHarness::Text(c.body)})}));
                        EXPECT_EQ(call.id, 31.0);
                        EXPECT_EQ(call.self, static_cast<const void*>(self));
                    }
                } else {
                    EXPECT_TRUE(s_lbCalled.empty());
                }
                // The entry stays, whatever the reply.
                EXPECT_EQ(Lb_Entry(self, 31), entry);
                EXPECT_EQ(Lb_Size(self, Lb_Registry()), size);
            }
            // Another id, while the registry holds entries: not ours either.
            mark = game.Console().size();
            // Cleared again so that the last check cannot see calls left from the final case.
            s_lbCalled.clear();
            Lb_Event(self, 32, 0, 200, "{}");
            EXPECT_NE(game.Console().find("HTTP request is not of Leaderboards variant.\n(1) 32\n", mark),
                      std::string::npos);
            EXPECT_TRUE(s_lbCalled.empty());
        },
        {"-game", Lb_DebugData()});
}

TEST(GameLeaderboardReply, ScriptCallbacksRunRequestFirstAndTheSameScriptTwice) {
    // Declared outside the game because two lambdas share it: the probes set in prepare fill it,
    // and the body clears and compares it.
    std::vector<std::string> ran;
    Lb_InGame(
        [&](CInstance* self, GameHarness&) {
            // Two scripts the game already has serve as callbacks, given by asset number. The
            // probes hung on them at the end of this test note each run, so no script has to be
            // added to the data.
            const double macros = GameHarness::CallNumber("asset_get_index", self,
                                                          {GameHarness::Text("qv48_leaderboards_macros")});
            const double readme = GameHarness::CallNumber("asset_get_index", self, {GameHarness::Text("_ReadMe")});
            // A failed lookup gives -1, which in the table below means "no callback"; the test
            // would then check something else without a sign.
            ASSERT_GE(macros, 100000.0);
            ASSERT_GE(readme, 100000.0);
            struct Case {
                double request, global; // -1: none
                std::vector<std::string> order;
            };
            // The same script in both places must run twice: the handler does not merge equal
            // callbacks. A stored -1 counts as none on either side.
            const Case cases[] = {
                {macros, readme, {"macros", "readme"}},
                {macros, macros, {"macros", "macros"}},
                {-1, readme, {"readme"}},
                {macros, -1, {"macros"}},
                {-1, -1, {}},
            };
            // Each case needs its own id, because an id already in the registry keeps its first
            // entry.
            double id = 60;
            for (const Case& c : cases) {
                SCOPED_TRACE(id);
                const double entry = GameHarness::CallNumber("ds_map_create", self, {});
                GameHarness::Call("ds_map_set", self,
                                  {GameHarness::Real(entry), GameHarness::Text("callback"), GameHarness::Real(c.request)});
                RValue added = Lb_Call(qvl_Script_qv48_add_leaderboards_request, self,
                                       {GameHarness::Real(id), GameHarness::Real(entry)});
                gameharness::Release(added);
                Lb_SetGlobal(self, "qv48_leaderboards_callback", GameHarness::Real(c.global));
                // Emptied after the set-up, so only runs caused by the event are compared.
                ran.clear();
                Lb_Event(self, id, 0, 200, "{\"ok\":true}");
                EXPECT_EQ(ran, c.order);
                ++id;
            }
            // A request without a callback key still reaches the library's.
            const double bare = GameHarness::CallNumber("ds_map_create", self, {});
            RValue added =
                Lb_Call(qvl_Script_qv48_add_leaderboards_request, self, {GameHarness::Real(id), GameHarness::Real(bare)});
            gameharness::Release(added);
            Lb_SetGlobal(self, "qv48_leaderboards_callback", GameHarness::Real(readme));
            ran.clear();
            Lb_Event(self, id, 0, 204, "{}");
            EXPECT_EQ(ran, std::vector<std::string>{"readme"});
        },
        {},
        [&](GameHarness& game) {
            game.Hang("qvl_Script_qv48_leaderboards_macros", [&](CInstance*) { ran.push_back("macros"); });
            game.Hang("qvl_Script__ReadMe", [&](CInstance*) { ran.push_back("readme"); });
        });
}

// ---- binding ----

TEST(GameLeaderboardBinding, TheNineFunctionsAreGlobalMethodsBeforeTheFirstRoom) {
    // The order counts: the list is compared with BindingName(0) onwards, so a function added to
    // the library must be put at the matching place here.
    const std::vector<std::string> expected = {
        "qv48_leaderboards_init",          "qv48_leaderboards_macros",         "qv48_leaderboards_globals",
        "qv48_leaderboards_add_score",     "qv48_leaderboards_get_my_scores", "qv48_leaderboards_get_all_scores",
        "qv48_leaderboards_http",          "qv48_add_leaderboards_request",   "qv48_get_leaderboards_request"};
    std::vector<std::string> bound;
    for (int i = 0; i < leaderboards::BindingCount(); ++i)
        bound.push_back(leaderboards::BindingName(i));
    EXPECT_EQ(bound, expected);
    bool checked = false;
    // The body is empty because all the checks happen in the start-up probe, long before the title
    // room's first step.
    Lb_InGame([&](CInstance*, GameHarness&) {}, {},
              [&](GameHarness& game) {
                  // Right after the asset's top-level code, at start-up.
                  game.Hang("qvl_GlobalScript_lnostf", [&](CInstance* self) {
                      checked = true;
                      for (const std::string& name : expected) {
                          RValue value = GameHarness::Global(name.c_str());
                          EXPECT_TRUE(value.Kind() == RValueKind::Object && JS_IsCallable(&value)) << name;
                          gameharness::Release(value);
                      }
                      // Through the global, the same function runs: no token yet, so it
                      // stops at its first check, in its own frame.
                      RValue method = GameHarness::Global("qv48_leaderboards_get_all_scores");
                      // Called with no arguments and a null argument list; the token check comes
                      // before the board id is needed. No sign-in has run this early, so the
                      // access token is the one reported missing.
                      const LbError error = Lb_ErrorOf(self, [&] {
                          RValue result;
                          RValue_MakeUndefined(&result);
                          Method_Call(self, self, &result, 0, &method, nullptr);
                          gameharness::Release(result);
                      });
                      gameharness::Release(method);
                      EXPECT_EQ(error.message, "qv48-leaderboards-qvs2: OAuth2 Access token is required.");
                      EXPECT_EQ(error.frame, "qvl_Script_qv48_leaderboards_get_all_scores (line 165)");
                  });
              });
    // Shows that the probe was entered at all; otherwise its checks would be skipped without a
    // failure.
    EXPECT_TRUE(checked);
}

// Each global holds the function of its own name, bound to the global
// object with that function's static struct, from start-up on: a binding
// that swapped two functions, bound another self or none would show here.
TEST(GameLeaderboardBinding, EachGlobalIsItsOwnFunctionBoundToTheGlobalObject) {
    const std::vector<std::string> names = {
        "qv48_leaderboards_init",      "qv48_leaderboards_macros",        "qv48_leaderboards_globals",
        "qv48_leaderboards_add_score", "qv48_leaderboards_get_my_scores", "qv48_leaderboards_get_all_scores",
        "qv48_leaderboards_http",      "qv48_add_leaderboards_request",   "qv48_get_leaderboards_request"};
    // The function objects seen at start-up, by position in names. They are passed to the second
    // look in the title room, so a global that was bound anew in between is noticed.
    std::vector<KXObjectBase*> atStartUp(names.size(), nullptr);
    bool bound = false;
    Lb_InGame(
        [&](CInstance* self, GameHarness&) {
            // If the start-up probe did not run, the pointers are still null and there is nothing
            // to compare with, so the body stops.
            ASSERT_TRUE(bound);
            for (size_t i = 0; i < names.size(); ++i)
                GameTest_ExpectBoundGlobal(self, names[i], atStartUp[i]);
        },
        {},
        [&](GameHarness& game) {
            game.probeEveryFunction = false;
            game.Hang("qvl_GlobalScript_lnostf", [&](CInstance* self) {
                bound = true;
                for (size_t i = 0; i < names.size(); ++i)
                    atStartUp[i] = GameTest_ExpectBoundGlobal(self, names[i]);
            });
        });
}

// ---- the player's score at death ----

TEST(GameLeaderboardDeath, SentOnlyWhileSignedInWithALiveToken) {
    // loggedin, state and token are the three globals set before each death; sent and line are
    // what must come of them.
    struct Case {
        const char* what;
        double loggedin, state;
        bool token, sent;
        const char* line; // right after the death; null: none
    };
    // A request goes out with loggedin 1, a token, and state 3 or 4, so a refresh under way does
    // not hold the score back. With state 0 the kept token is not used. loggedin decides about the
    // line: at 0 there is none, even with state 3 and a token, while at 1 an unsent score is
    // reported as failed at once.
    const Case cases[] = {
        {"not signed in", 0, 3, true, false, nullptr},
        {"signed in", 1, 3, true, true, "Sending your score\xE2\x80\xA6"},
        {"refreshing", 1, 4, true, true, "Sending your score\xE2\x80\xA6"},
        {"refresh failed", 1, 0, true, false, "Your score could not be sent."},
        {"login failed, no token", 1, 0, false, false, "Your score could not be sent."},
        {"waiting for the browser", 1, 1, false, false, "Your score could not be sent."},
    };
    Lb_InGame([&](CInstance* self, GameHarness&) {
        // All cases use one instance, so each death has to replace what the one before left there.
        // The "refresh failed" row follows a sent one and must not go on showing it.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            game::SetGlobalReal(game::kVar_loggedin, c.loggedin);
            Lb_SetGlobal(self, "qv48_oauth2_state", GameHarness::Real(c.state));
            Lb_SetGlobal(self, "qv48_oauth2_access_token",
                         c.token ? GameHarness::Text(kLbAccessToken) : Lb_Undefined());
            game::SetSelfReal(self, game::kVar_game_score, 150);
            const double registry = Lb_Registry();
            const double size = Lb_Size(self, registry);
            // Dying must not raise a script error in any state, also where the library's senders
            // would refuse for lack of a token.
            const LbError error = Lb_ErrorOf(self, [&] { game::PlayerScore_SubmitAtDeath(self); });
            EXPECT_EQ(error.message, "");
            EXPECT_EQ(Lb_Size(self, registry), size + (c.sent ? 1 : 0));
            const char* line = game::PlayerScore_DeathLine(self);
            // EXPECT_STREQ takes two null pointers as equal, which covers the row without a line.
            EXPECT_STREQ(line, c.line);
            // Only a sent score leaves a request id in score_request that the registry knows.
            if (!c.sent) continue;
            const double id = game::SelfReal(self, game::kVar_score_request);
            const double entry = Lb_Entry(self, id);
            ASSERT_FALSE(std::isnan(entry));
            EXPECT_EQ(Lb_Text(Lb_Field(self, entry, "url")), std::string(kLbBase) + "/api/v4/leaderboards/19/scores");
            EXPECT_EQ(Lb_Text(Lb_Field(self, entry, "body")), "value=150");
        }
    });
}

TEST(GameLeaderboardDeath, TheLineClaimsSuccessOnlyAfterASuccessfulReply) {
    Lb_InGame([&](CInstance* self, GameHarness&) {
        // All three conditions for sending are set by hand: the token here, then the state and
        // loggedin.
        Lb_SignIn(self);
        Lb_SetGlobal(self, "qv48_oauth2_state", GameHarness::Real(3));
        game::SetGlobalReal(game::kVar_loggedin, 1);
        game::SetSelfReal(self, game::kVar_game_score, 12);
        game::PlayerScore_SubmitAtDeath(self);
        const double id = game::SelfReal(self, game::kVar_score_request);
        const std::string sending = "Sending your score\xE2\x80\xA6";
        // Failures, progress, a reply for another request and a 2xx that is
        // not JSON claim nothing.
        Lb_Event(self, id, 1, std::nan(""), nullptr);
        Lb_Event(self, id, 0, 500, "<html></html>");
        Lb_Event(self, id, -1, 200, "");
        Lb_Event(self, id, 0, 201, "saved");
        // An id with no entry in the registry: a perfect 201 must still not count for this
        // player's score.
        Lb_Event(self, id + 1000, 0, 201, "{\"id\":1}");
        EXPECT_EQ(Lb_Line(self), sending);
        // Then the leaderboard's 201 with JSON.
        Lb_Event(self, id, 0, 201, "{\"id\":1}");
        EXPECT_EQ(Lb_Line(self), "Your score has been submitted!");
        // Signed out meanwhile: no line at all.
        game::SetGlobalReal(game::kVar_loggedin, 0);
        // The accepted score is not forgotten; the line depends on loggedin being 1 at the moment
        // of drawing.
        EXPECT_EQ(Lb_Line(self), "<none>");
        // A later death starts over: its own request, waiting again.
        game::SetGlobalReal(game::kVar_loggedin, 1);
        game::PlayerScore_SubmitAtDeath(self);
        // A new id is what keeps a late reply to the first death from being taken for the second
        // one's.
        EXPECT_NE(game::SelfReal(self, game::kVar_score_request), id);
        EXPECT_EQ(Lb_Line(self), sending);
        // No acceptance within the wait: the line says so.
        const double sentAt = game::SelfReal(self, game::kVar_score_sent_at);
        // Moving the sending time back plays the wait without waiting, as the game's clock stands
        // still within a step. For a wait of 10000 ms this makes 9999 ms passed, which is still
        // "sending"; two lines on, exactly 10000 ms have passed and the line changes, so the limit
        // itself counts as too late.
        game::SetSelfReal(self, game::kVar_score_sent_at, sentAt - game::kPlayerScoreWaitMs + 1);
        EXPECT_EQ(Lb_Line(self), sending);
        game::SetSelfReal(self, game::kVar_score_sent_at, sentAt - game::kPlayerScoreWaitMs);
        EXPECT_EQ(Lb_Line(self), "Your score could not be sent.");
    });
}

} // namespace
