// The jam-site login library's text helpers, tokens, random strings and its
// binding of every function as a global method value, run inside the game.

#include "FakeSiteTestSupport.h"
#include "GameHarness.h"
#include "GameTestRecorders.h"
#include "module/GameFunctions.h"
#include "scripts/oauth.h"
#include "support/GameSupport.h"
#include "support/SecureRandomOutage.h"

#include "core/code/CompiledCalls.h"
#include "core/code/VariableRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/KXObjectBase.h"
#include "core/value/ValueConversion.h"
#include "data/services/AsyncLoad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using gameharness::GameHarness;

// The order matters to the draw test, which uses a truncated draw as an index here: ten digits,
// then 26 small letters, then 26 capitals, 62 in all. A draw of 10.7 gives index 10, 'a'; a draw
// of 61.9 gives 61, 'Z'. The other tests use it only as a set of allowed characters.
const std::string kOauthTestAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Runs body once inside the first step of the title room, then ends the game.
void OauthTest_InGame(const std::function<void(CInstance*)>& body,
                      const std::vector<std::string>& options = {}, std::string* console = nullptr) {
    GameHarness game;
    game.frames = 5;
    bool ran = false;
    game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
        if (ran) return;
        // Set before the body runs, so further calls of this hook return at once, whatever the
        // body did.
        ran = true;
        body(self);
        // A failed ASSERT inside a body returns only from that body's own lambda, so control still
        // comes here and the game is told to end.
        GameHarness::Call("game_end", self, {});
    });
    EXPECT_EQ(game.Run(options), 0) << game.Console();
    // If the title room's step were never reached, the body's checks would not run at all and the
    // test would pass with nothing tested; this turns that into a failure.
    EXPECT_TRUE(ran);
    // Copied after the run, because tests that ask for the console search the text of the whole
    // run, not only what was written up to the body.
    if (console) *console = game.Console();
}

// Calls a compiled script with owned argument values; the result is the caller's.
RValue OauthTest_Call(CompiledFunction fn, CInstance* self, std::vector<RValue> args) {
    return GameTest_CallScript(fn, self, std::move(args));
}

std::string OauthTest_Text(RValue value) {
    return GameTest_TextOf(value);
}

// The pieces of a list the split made, then the list is destroyed.
std::vector<std::string> OauthTest_Pieces(CInstance* self, RValue list) {
    std::vector<std::string> pieces;
    // The count is read once, before any piece; an empty list gives an empty vector. Pieces are
    // read as text in index order, so callers can compare the whole vector at once.
    const double count = GameHarness::CallNumber("ds_list_size", self, {list});
    for (int i = 0; i < int(count); ++i)
        pieces.push_back(GameHarness::CallText("ds_list_find_value", self, {list, GameHarness::Real(i)}));
    // The list handle ends here, so a caller can pass a split's result straight in but must not
    // use the list afterwards.
    GameHarness::Call("ds_list_destroy", self, {list});
    return pieces;
}

TEST(GameJamsiteText, SplitsAtTheSeparatorWithAndWithoutEmptyPieces) {
    struct Case {
        const char* text;
        const char* separator;
        // With -1 the third argument is left out of the call altogether rather than passed as -1,
        // which is how the default is tested: "a,,b" then splits just as with flag 0.
        int skip; // -1: flag not passed
        std::vector<std::string> pieces;
    };
    // Text left after the last separator counts only if it is not empty: "a," gives one piece, and
    // "a,," gives "a" and the empty piece between the commas. Matching goes left to right without
    // overlap, so "aaa" at "aa" gives "" and then "a". An empty separator, or one longer than the
    // text, leaves the text whole. With the flag set, empty pieces are dropped wherever they
    // stand.
    const std::vector<Case> cases = {
        {"", ",", 0, {}},
        {"", ",", 1, {}},
        {"abc", ",", 1, {"abc"}},
        {"a,b,c", ",", 0, {"a", "b", "c"}},
        {"a,,b", ",", 0, {"a", "", "b"}},
        {"a,,b", ",", -1, {"a", "", "b"}},
        {"a,,b", ",", 1, {"a", "b"}},
        {",a", ",", 0, {"", "a"}},
        {",a", ",", 1, {"a"}},
        {"a,", ",", 0, {"a"}},
        {"a,,", ",", 0, {"a", ""}},
        {"a,,", ",", 1, {"a"}},
        {",", ",", 0, {""}},
        {",", ",", 1, {}},
        {"a::b", "::", 0, {"a", "b"}},
        {"aaa", "aa", 0, {"", "a"}},
        {"aaa", "aa", 1, {"a"}},
        {"a,b", "", 0, {"a,b"}},
        {"ab", "abc", 0, {"ab"}},
        {"\xc3\xa9,b", ",", 0, {"\xc3\xa9", "b"}},
        {"GET /?state=x&code=y HTTP/1.1", "&", 0, {"GET /?state=x", "code=y HTTP/1.1"}},
    };
    OauthTest_InGame([&](CInstance* self) {
        for (const Case& c : cases) {
            std::vector<RValue> args = {GameHarness::Text(c.text), GameHarness::Text(c.separator)};
            if (c.skip >= 0) args.push_back(GameHarness::Real(c.skip));
            RValue list = OauthTest_Call(qvl_Script_snipvault_string_parse, self, args);
            // The helper also destroys the list, so each case leaves none behind; the message
            // names text and separator because the table has no case names.
            EXPECT_EQ(OauthTest_Pieces(self, list), c.pieces)
                << "'" << c.text << "' at '" << c.separator << "'";
        }
    });
}

TEST(GameJamsiteText, TrimsOnlyTheSixWhitespaceCodesAtBothEnds) {
    // The codes trimmed are 9 to 13 and 32. The bytes 8 and 14, just outside that range, stay, and
    // so does the UTF-8 no-break space, which shows that only those single codes count. Blanks
    // inside the text are kept, so " a  b " becomes "a  b", and a text of blanks alone becomes
    // empty.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"   ", ""},
        {"  ab  ", "ab"},
        {" a", "a"},
        {"a ", "a"},
        {"\t\na b\r\n", "a b"},
        {"\v\fx\v\f", "x"},
        {"\x08x\x0e", "\x08x\x0e"},
        {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},
        {" \xc3\xa9 ", "\xc3\xa9"},
        {" a  b ", "a  b"},
    };
    OauthTest_InGame([&](CInstance* self) {
        for (const auto& [text, trimmed] : cases)
            EXPECT_EQ(OauthTest_Text(OauthTest_Call(qvl_Script_snipvault_string_trim, self,
                                                    {GameHarness::Text(text.c_str())})),
                      trimmed)
                << "'" << text << "'";
    });
}

TEST(GameJamsiteRandom, DrawsOneCharacterPerGeneratorDrawFromTheAlphabet) {
    OauthTest_InGame([&](CInstance* self) {
        struct Case {
            double length;
            size_t characters;
        };
        // The length loses its fraction, so 2.9 gives two characters and 0.5 none; a negative
        // length such as -3.7 gives an empty text rather than an error.
        for (const Case& c : {Case{64, 64}, Case{2.9, 2}, Case{-3.7, 0}, Case{0.5, 0}, Case{0, 0}}) {
            // Seeding with the same number before each pass makes the generator repeat its
            // sequence, so the script's text can be rebuilt draw by draw below.
            GameHarness::Call("random_set_seed", self, {GameHarness::Real(77)});
            const std::string text = OauthTest_Text(
                OauthTest_Call(qvl_Script_qv48_string_random, self, {GameHarness::Real(c.length)}));
            // An assertion rather than an expectation: with a wrong length, the comparison of
            // draws that follows would say nothing useful.
            ASSERT_EQ(text.size(), c.characters) << c.length;
            // The generator's own draws, one random(62) per character.
            GameHarness::Call("random_set_seed", self, {GameHarness::Real(77)});
            std::string expected;
            for (size_t i = 0; i < c.characters; ++i) {
                const double r = GameHarness::CallNumber("random", self, {GameHarness::Real(62)});
                // Both bounds are asserted before the draw is used as an index, so a draw outside
                // 0 to 62 ends the body instead of reading past the alphabet.
                ASSERT_GE(r, 0.0);
                ASSERT_LT(r, 62.0);
                expected += kOauthTestAlphabet[size_t(r)];
            }
            EXPECT_EQ(text, expected) << c.length;
            // Nothing more was drawn than one per character.
            const double next = GameHarness::CallNumber("random", self, {GameHarness::Real(1000)});
            // The sequence is started again and the script run a second time. If it took even one
            // draw more or less than one per character, the following random(1000) would come from
            // another place in the sequence and differ from the value noted above.
            GameHarness::Call("random_set_seed", self, {GameHarness::Real(77)});
            OauthTest_Text(
                OauthTest_Call(qvl_Script_qv48_string_random, self, {GameHarness::Real(c.length)}));
            EXPECT_EQ(GameHarness::CallNumber("random", self, {GameHarness::Real(1000)}), next) << c.length;
        }
    });
}

TEST(GameJamsiteRandom, TheStateValueComesFromTheSystemNotTheSeed) {
    OauthTest_InGame([&](CInstance* self) {
        // The generator is put at the same seed before both calls, so a value built from it would
        // come out the same twice. Two different texts therefore show another source; for 64
        // characters from 62, a chance match can be left out of account.
        GameHarness::Call("random_set_seed", self, {GameHarness::Real(5)});
        const std::string first = OauthTest_Text(OauthTest_Call(qvl_Script_qv48_nonce, self, {}));
        GameHarness::Call("random_set_seed", self, {GameHarness::Real(5)});
        const std::string second = OauthTest_Text(OauthTest_Call(qvl_Script_qv48_nonce, self, {}));
        EXPECT_EQ(first.size(), 64u);
        EXPECT_EQ(first.find_first_not_of(kOauthTestAlphabet), std::string::npos) << first;
        EXPECT_NE(first, second);
    });
}

TEST(GameJamsiteRandom, SecureTextCoversTheWholeAlphabet) {
    // Called directly, with no game running, since the function needs neither an instance nor the
    // runtime's generator. 62 * 200 is 12400 characters, enough for a count per character to mean
    // something.
    const std::string text = oauth::SecureRandomText(62 * 200);
    ASSERT_EQ(text.size(), 62u * 200u);
    for (char c : kOauthTestAlphabet) {
        // For an even source the count of one character spreads by about 14 around 200 (the root
        // of 12400 * 1/62 * 61/62), so the limits 120 and 290 lie more than five such steps away
        // and chance alone will hardly ever fail the test.
        const auto n = std::count(text.begin(), text.end(), c);
        // 200 expected per character; far outside this band is a bias.
        EXPECT_GT(n, 120) << c;
        EXPECT_LT(n, 290) << c;
    }
    // Zero characters also give an empty text, the same answer as when the source is missing, so
    // an empty result alone does not tell a caller which of the two happened.
    EXPECT_TRUE(oauth::SecureRandomText(0).empty());
}

// The login's texts come from nowhere else: without the source there is none.
TEST(GameJamsiteRandom, NoSecureTextWithoutTheSystemsSource) {
    {
        // The inner braces end this object's life before the last check. Without them the 64
        // characters asked for afterwards would still be requested during the outage.
        SecureRandomOutage outage;
        EXPECT_EQ(oauth::SecureRandomText(64), "");
    }
    EXPECT_EQ(oauth::SecureRandomText(64).size(), 64u);
}

// Makes a value of a kind by hand, for kinds the harness's Real and Text do not give. For Int64
// only `whole` is used and `real` is ignored; for other kinds it is the other way round.
RValue OauthTest_OfKind(RValueKind kind, double real, int64_t whole = 0) {
    RValue v;
    v.flags = 0;
    v.kind = static_cast<uint32_t>(kind);
    if (kind == RValueKind::Int64)
        v.i64 = whole;
    else
        v.real = real;
    return v;
}

// The runtime error a call raises ("" when none).
std::string OauthTest_ErrorOf(const std::function<void()>& call) {
    // Only the runtime's own exception is turned into text; another kind of exception passes
    // through to the caller. As "" stands for no error, a caller that must know whether a result
    // was made has to keep its own mark.
    try {
        call();
    } catch (const KXQVLException& e) {
        return e.Message();
    }
    return "";
}

// The length goes through the runtime's own conversion to a number: a text
// by its leading number (blanks before it, anything after it), other kinds
// by theirs; a value it refuses raises its error before anything is drawn.
// NaN draws nothing, and the bound on the length holds for texts too.
TEST(GameJamsiteRandom, TheLengthIsReadAsTheRuntimeReadsANumber) {
    // The arguments are held as functions, not values, because the table is filled before a game
    // runs, while a value such as the array can be made only inside one, with an instance at hand.
    struct Case {
        const char* name;
        std::function<std::vector<RValue>(CInstance*)> args;
        int characters; // -1: refused with error
        const char* error;
    };
    // Wraps a maker of one value into a maker of an argument list. The "no argument" case does
    // without it to return an empty list, which must give the same error as an undefined first
    // argument.
    auto one = [](std::function<RValue(CInstance*)> make) {
        return [make](CInstance* self) { return std::vector<RValue>{make(self)}; };
    };
    auto text = [&](const char* t) { return one([t](CInstance*) { return GameHarness::Text(t); }); };
    const Case cases[] = {
        {"blank before", text(" 12"), 12, ""},
        {"letters after", text("12abc"), 12, ""},
        {"blank after", text("12 "), 12, ""},
        {"exponent", text("1e1"), 10, ""},
        {"hexadecimal", text("0x10"), 16, ""},
        {"fraction", text("2.9"), 2, ""},
        {"negative", text("-3"), 0, ""},
        {"not a number", text("nan"), 0, ""},
        {"past the bound", text("1e300"), -1,
         "qv48.net-oauth2-qvs2: a random string of 1e+300 characters is too long"},
        {"bool", one([](CInstance*) { return OauthTest_OfKind(RValueKind::Bool, 1); }), 1, ""},
        {"int64", one([](CInstance*) { return OauthTest_OfKind(RValueKind::Int64, 0, 5); }), 5, ""},
        {"no number", text("abc"), -1, "unable to convert string \"abc\" to number"},
        {"empty text", text(""), -1, "unable to convert string \"\" to number"},
        {"undefined", one([](CInstance*) { return OauthTest_OfKind(RValueKind::Undefined, 0); }), -1,
         "REAL argument is undefined"},
        {"no argument", [](CInstance*) { return std::vector<RValue>{}; }, -1, "REAL argument is undefined"},
        {"array", one([](CInstance* self) {
             return GameHarness::CallBuiltin("array_create", self, {GameHarness::Real(2)});
         }),
         -1, "REAL argument is array"},
    };
    OauthTest_InGame([&](CInstance* self) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // What the generator gives after the characters drawn (none when refused).
            GameHarness::Call("random_set_seed", self, {GameHarness::Real(77)});
            // Moves the generator on by as many draws as the script should make. For a refused
            // length the count is -1, which max turns into 0, so the value noted next is the first
            // one after the seed.
            for (int i = 0; i < std::max(c.characters, 0); ++i)
                GameHarness::Call("random", self, {GameHarness::Real(62)});
            const double next = GameHarness::CallNumber("random", self, {GameHarness::Real(1000)});
            GameHarness::Call("random_set_seed", self, {GameHarness::Real(77)});
            // This mark stays only if the call raised before the assignment. It keeps a refusal
            // apart from a length of zero, which returns normally with an empty text.
            std::string made = "<none>";
            const std::string error = OauthTest_ErrorOf([&] {
                made = OauthTest_Text(OauthTest_Call(qvl_Script_qv48_string_random, self, c.args(self)));
            });
            EXPECT_EQ(error, c.error);
            if (c.characters >= 0) {
                EXPECT_EQ(made.size(), size_t(c.characters)) << made;
                EXPECT_EQ(made.find_first_not_of(kOauthTestAlphabet), std::string::npos) << made;
            } else {
                EXPECT_EQ(made, "<none>");
            }
            // Equality shows both halves of the rule: a good length used one draw per character,
            // and a refused one used none before its error.
            EXPECT_EQ(GameHarness::CallNumber("random", self, {GameHarness::Real(1000)}), next);
        }
    });
}

// Right after the asset's top-level code, before obj_qv48 exists, nothing is
// stored: both getters give the unset value and both tests false. Once the
// leaderboards' globals put -1 into the game token, its getter gives that
// real and its test stays false.
TEST(GameJamsiteTokens, BeforeAnythingIsStoredTheGettersGiveUnset) {
    // The table runs the same checks on both tokens; `global` only names the token in failure
    // messages.
    struct Token {
        CompiledFunction get, isset;
        const char* global;
    };
    const Token tokens[] = {
        {qvl_Script_qv48_get_game_api_token, qvl_Script_qv48_isset_game_api_token, "qv48_game_api_token"},
        {qvl_Script_qv48_get_oauth2_access_token, qvl_Script_qv48_isset_oauth2_access_token,
         "qv48_oauth2_access_token"},
    };
    // The shared in-game helper is no use here: it starts in the title room's step, when obj_qv48
    // has already stored the game token. This test therefore hooks the asset's top-level code
    // itself.
    GameHarness game;
    game.frames = 5;
    bool checked = false;
    game.Hang("qvl_GlobalScript_oauth", [&](CInstance* self) {
        checked = true;
        for (const Token& t : tokens) {
            // The getter is given an argument it does not need, to show that an extra one changes
            // nothing.
            RValue value = OauthTest_Call(t.get, self, {GameHarness::Real(1)});
            EXPECT_EQ(value.Kind(), RValueKind::Unset) << t.global;
            gameharness::Release(value);
            EXPECT_EQ(GameHarness::Number(OauthTest_Call(t.isset, self, {})), 0.0) << t.global;
        }
        // Must come after the loop, since it writes -1 into the game token and the getter would no
        // longer find it unset.
        RValue done = OauthTest_Call(qvl_Script_qv48_leaderboards_globals, self, {});
        gameharness::Release(done);
        RValue token = OauthTest_Call(qvl_Script_qv48_get_game_api_token, self, {});
        EXPECT_EQ(token.Kind(), RValueKind::Real);
        EXPECT_EQ(GameHarness::Number(token), -1.0);
        EXPECT_EQ(GameHarness::Number(OauthTest_Call(qvl_Script_qv48_isset_game_api_token, self, {})), 0.0);
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    // The hook does not end the game, so the run goes on after it; this shows that the hook was
    // reached.
    EXPECT_TRUE(checked);
}

TEST(GameJamsiteTokens, GettersSettersAndTestsOfBothTokens) {
    struct Token {
        CompiledFunction get, set, isset;
        const char* global;
        bool setAtStart; // obj_qv48's create stores the game token
    };
    const Token tokens[] = {
        {qvl_Script_qv48_get_game_api_token, qvl_Script_qv48_set_game_api_token,
         qvl_Script_qv48_isset_game_api_token, "qv48_game_api_token", true},
        {qvl_Script_qv48_get_oauth2_access_token, qvl_Script_qv48_set_oauth2_access_token,
         qvl_Script_qv48_isset_oauth2_access_token, "qv48_oauth2_access_token", false},
    };
    // Serves as the argument for string(undefined), the text expected when a setter is called with
    // nothing. It needs no running game, so one value made here serves both tokens.
    RValue undefinedValue;
    RValue_MakeUndefined(&undefinedValue);
    OauthTest_InGame([&](CInstance* self) {
        for (const Token& t : tokens) {
            // Read again after each store. The extra argument 9 is there to show that the test
            // looks at the stored token and not at what it is passed.
            auto isset = [&] {
                return GameHarness::Number(OauthTest_Call(t.isset, self, {GameHarness::Real(9)}));
            };
            // Read before anything is stored in the loop, so it shows the state the start of the
            // game left: a text for the game token, nothing for the access token.
            RValue unset = OauthTest_Call(t.get, self, {});
            EXPECT_EQ(unset.Kind(), t.setAtStart ? RValueKind::String : RValueKind::Unset) << t.global;
            gameharness::Release(unset);
            EXPECT_EQ(isset(), t.setAtStart ? 1.0 : 0.0) << t.global;
            // A number is stored as the text string() gives it.
            RValue stored = OauthTest_Call(t.set, self, {GameHarness::Real(12)});
            EXPECT_EQ(stored.Kind(), RValueKind::Undefined);
            gameharness::Release(stored);
            EXPECT_EQ(OauthTest_Text(OauthTest_Call(t.get, self, {})),
                      GameHarness::CallText("string", self, {GameHarness::Real(12)}));
            EXPECT_EQ(isset(), 1.0) << t.global;
            // Called with no argument, the setter does not refuse or clear the token: it stores
            // the text string() gives for undefined, and the getter returns that text.
            RValue none = OauthTest_Call(t.set, self, {});
            gameharness::Release(none);
            EXPECT_EQ(OauthTest_Text(OauthTest_Call(t.get, self, {})),
                      GameHarness::CallText("string", self, {undefinedValue}));
            // An empty text still counts as set, so the test function must not be read as saying
            // that a usable token is there.
            RValue empty = OauthTest_Call(t.set, self, {GameHarness::Text("")});
            gameharness::Release(empty);
            EXPECT_EQ(isset(), 1.0) << t.global;
        }
    });
}

double OauthTest_Number(const char* global) {
    return GameHarness::Number(GameHarness::Global(global));
}

TEST(GameJamsiteSetup, InitSetsTheFlowGlobalsAndTheCredentials) {
    OauthTest_InGame([&](CInstance* self) {
        RValue done = OauthTest_Call(qvl_Script_qv48_oauth2_init, self,
                                     {GameHarness::Text("client-a"), GameHarness::Text("secret-b")});
        gameharness::Release(done);
        RValue state = GameHarness::Global("qv48_oauth2_state");
        // The kind is checked as well as the number: the state is stored as an int64, while the
        // plain number checks below would accept a real just as well.
        EXPECT_EQ(state.Kind(), RValueKind::Int64);
        EXPECT_EQ(GameHarness::Number(state), 0.0);
        EXPECT_EQ(OauthTest_Number("qv48_oauth2_callback"), -1.0);
        EXPECT_EQ(OauthTest_Number("qv48_oauth2_localhost_server"), -1.0);
        EXPECT_EQ(OauthTest_Number("qv48_oauth2_nonce"), -1.0);
        EXPECT_EQ(OauthTest_Text(GameHarness::Global("qv48_oauth2_scope")), "");
        EXPECT_EQ(OauthTest_Text(GameHarness::Global("qv48_oauth2_client_id")), "client-a");
        EXPECT_EQ(OauthTest_Text(GameHarness::Global("qv48_oauth2_client_secret")), "secret-b");
        // The handle is kept because the later set-ups replace the global, and the end of the test
        // has to ask whether this first map still exists.
        const double map = OauthTest_Number("qv48_oauth2_requests");
        EXPECT_EQ(GameHarness::CallNumber("ds_map_size", self, {GameHarness::Real(map)}), 0.0);
        // Only the count is tested: empty strings pass, and a missing secret
        // is undefined.
        gameharness::Release(done = OauthTest_Call(qvl_Script_qv48_oauth2_init, self,
                                                   {GameHarness::Text(""), GameHarness::Text("")}));
        EXPECT_EQ(OauthTest_Text(GameHarness::Global("qv48_oauth2_client_id")), "");
        EXPECT_EQ(OauthTest_Text(GameHarness::Global("qv48_oauth2_client_secret")), "");
        gameharness::Release(
            done = OauthTest_Call(qvl_Script_qv48_oauth2_init, self, {GameHarness::Text("only")}));
        // One argument alone still stores the id; the secret does not keep its earlier value but
        // becomes undefined.
        EXPECT_EQ(OauthTest_Text(GameHarness::Global("qv48_oauth2_client_id")), "only");
        RValue secret = GameHarness::Global("qv48_oauth2_client_secret");
        EXPECT_EQ(secret.Kind(), RValueKind::Undefined);
        gameharness::Release(secret);
        // A second set-up makes a new map and leaves the first one alive.
        gameharness::Release(done = OauthTest_Call(qvl_Script_qv48_oauth2_globals, self, {}));
        EXPECT_NE(OauthTest_Number("qv48_oauth2_requests"), map);
        EXPECT_EQ(GameHarness::CallNumber("ds_exists", self, {GameHarness::Real(map), GameHarness::Real(1)}),
                  1.0);
    });
}

// F4 on the service object: one switch per press, however long the key is
// held; a second press switches back.
TEST(GameJamsiteSetup, F4OnTheServiceObjectSwitchesFullscreenOncePerPress) {
    // Counts steps in k and works the key from inside the step hook. The key goes down in step 1
    // and up in 4, then down in 6 and up in 7, so the first press is held across several steps and
    // the second only briefly.
    GameHarness game;
    game.frames = 40;
    std::vector<double> full;
    int k = 0;
    game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
        // The mode is read before the key is touched in the same step, so entry k of the list is
        // the mode as step k found it.
        full.push_back(GameHarness::CallNumber("window_get_fullscreen", self, {}));
        if (k == 1 || k == 6) game.Key(SDL_SCANCODE_F4, true);
        if (k == 4 || k == 7) game.Key(SDL_SCANCODE_F4, false);
        // Ends the game after the ninth reading, which is why the expected list has nine entries;
        // the press in step 1 shows from entry 2 and the one in step 6 from entry 7.
        if (++k == 9) GameHarness::Call("game_end", self, {});
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    // Read before the step's key events: a press shows in the next step.
    EXPECT_EQ(full, (std::vector<double>{0, 0, 1, 1, 1, 1, 1, 0, 0})) << game.Console();
}

// The loopback listener opens once, is named again while open, and after a
// close a later sign-in opens a new one.
TEST(GameJamsiteSetup, TheListenerOpensOnceAndAgainAfterAClose) {
    // Both variables have to be set before the helper starts the game.
    setenv("DRIFTLING_JAMSITE_LISTEN_PORT", "0", 1);
    setenv("RUNNER_NET_LOOPBACK", "1", 1);
    std::string console;
    std::vector<double> results, servers;
    OauthTest_InGame(
        [&](CInstance* self) {
            // Two calls with no close between them: the second must also return 1 and leave the
            // same server in the global, rather than open another.
            for (int i = 0; i < 2; ++i) {
                results.push_back(
                    GameHarness::Number(OauthTest_Call(qvl_Script_qv48_oauth2_localhost_create, self, {})));
                servers.push_back(OauthTest_Number("qv48_oauth2_localhost_server"));
            }
            // A second close with none open does nothing and says nothing.
            for (int i = 0; i < 2; ++i) {
                RValue closed = OauthTest_Call(qvl_Script_qv48_oauth2_localhost_destroy, self, {});
                gameharness::Release(closed);
            }
            // After the closes the global holds -1 again, the same value the set-up gives it, so
            // "no listener" has one form whether or not one was ever open.
            servers.push_back(OauthTest_Number("qv48_oauth2_localhost_server"));
            results.push_back(
                GameHarness::Number(OauthTest_Call(qvl_Script_qv48_oauth2_localhost_create, self, {})));
            servers.push_back(OauthTest_Number("qv48_oauth2_localhost_server"));
            RValue closed = OauthTest_Call(qvl_Script_qv48_oauth2_localhost_destroy, self, {});
            gameharness::Release(closed);
        },
        {"-game", (std::filesystem::path(DRIFTLING_DATA_FILE).parent_path() / "data-debug.win").string()},
        &console);
    // Unset before the checks, because a failed ASSERT leaves the test at once and would otherwise
    // pass the settings on to the tests that follow.
    unsetenv("DRIFTLING_JAMSITE_LISTEN_PORT");
    unsetenv("RUNNER_NET_LOOPBACK");
    EXPECT_EQ(results, (std::vector<double>{1, 1, 1}));
    ASSERT_EQ(servers.size(), 4u);
    EXPECT_GE(servers[0], 0);
    EXPECT_EQ(servers[1], servers[0]) << "no second server while one is open";
    EXPECT_EQ(servers[2], -1);
    EXPECT_GE(servers[3], 0);
    // The text stops before the port number, so the check does not depend on which port the
    // listener got.
    const std::string created = "qv48: Created server " + std::to_string(int(servers[0])) + " on port ";
    const size_t destroyed = console.find("qv48: Destroying server\n");
    ASSERT_NE(destroyed, std::string::npos) << console;
    int named = 0;
    // Only lines before the first close count, so the listener opened later is left out even if it
    // gets the same number. When nothing more is found, find returns npos, which is larger than
    // `destroyed`, and the loop ends.
    for (size_t at = console.find(created); at < destroyed; at = console.find(created, at + 1))
        ++named;
    EXPECT_EQ(named, 2) << "named again while open\n" << console;
    int closes = 0;
    // Destroy is called three times, once with nothing open, so two lines are expected over the
    // whole console.
    for (size_t at = console.find("qv48: Destroying server\n"); at != std::string::npos;
         at = console.find("qv48: Destroying server\n", at + 1))
        ++closes;
    EXPECT_EQ(closes, 2) << "one line per listener closed\n" << console;
}

TEST(GameJamsiteReset, TellsACallbackScriptAndTheLoginCountsOnlyWithTokens) {
    OauthTest_InGame([&](CInstance* self) {
        RValue done = OauthTest_Call(qvl_Script_qv48_oauth2_init, self,
                                     {GameHarness::Text("id"), GameHarness::Text("secret")});
        gameharness::Release(done);
        const double authorized =
            GameHarness::CallNumber("asset_get_index", self, {GameHarness::Text("authorized")});
        // Asserted first, because with a number that names no script the reset would call nobody,
        // and the check of loggedin below would fail for the wrong reason.
        ASSERT_GE(authorized, 100000.0);
        // Reset with the game's callback: state 0, so loggedin goes back to 0.
        game::SetGlobalReal(game::kVar_loggedin, 1);
        GameHarness::Call("variable_global_set", self,
                          {GameHarness::Text("qv48_oauth2_callback"), GameHarness::Real(authorized)});
        // Put at 1 so that the callback's work can be seen: the reset sets the state to 0 before
        // it tells the script, which then writes 0 here.
        game::SetGlobalReal(game::kVar_loggedin, 1);
        gameharness::Release(done = OauthTest_Call(qvl_Script_qv48_oauth2_reset, self, {}));
        EXPECT_EQ(OauthTest_Number("loggedin"), 0.0);
        // The reset also drops the callback, so it is told once per sign-in, and each later round
        // of this test has to store its callback anew.
        RValue after = GameHarness::Global("qv48_oauth2_callback");
        EXPECT_EQ(after.Kind(), RValueKind::Undefined);
        gameharness::Release(after);
        // Without a callback (or one naming no script) nobody is called.
        for (double none : {-1.0, 999999.0}) {
            // Here the 1 must survive. The script would have written 0 for the idle state, so a
            // value still at 1 means that it was not called.
            game::SetGlobalReal(game::kVar_loggedin, 1);
            GameHarness::Call("variable_global_set", self,
                              {GameHarness::Text("qv48_oauth2_callback"), GameHarness::Real(none)});
            gameharness::Release(done = OauthTest_Call(qvl_Script_qv48_oauth2_reset, self, {}));
            EXPECT_EQ(OauthTest_Number("loggedin"), 1.0) << none;
        }
        // With tokens held (state 3) the callback counts the login.
        RValue three = GameHarness::Real(3);
        GameHarness::Call("variable_global_set", self, {GameHarness::Text("qv48_oauth2_state"), three});
        gameharness::Release(done = OauthTest_Call(qvl_Script_authorized, self, {}));
        EXPECT_EQ(OauthTest_Number("loggedin"), 1.0);
    });
}

// The library's functions in the order its binding table lists them.
std::vector<std::string> OauthTest_LibraryFunctions() {
    // The 27 names are compared with the binding table entry by entry, so a function added to the
    // library must be added here at the same place. _ReadMe belongs to another asset; the tests
    // that need it add it themselves.
    return {"qv48_oauth2_init",
            "qv48_oauth2_enums",
            "qv48_oauth2_macros",
            "qv48_oauth2_globals",
            "qv48_oauth2_keepalive",
            "qv48_oauth2_reset",
            "qv48_oauth2_authorize",
            "qv48_oauth2_exchange_auth_code",
            "qv48_oauth2_refresh_access_token",
            "qv48_oauth2_authenticated_user",
            "qv48_oauth2_localhost_create",
            "qv48_oauth2_localhost_destroy",
            "qv48_oauth2_http",
            "qv48_oauth2_networking",
            "qv48_debug",
            "qv48_get_game_api_token",
            "qv48_set_game_api_token",
            "qv48_isset_game_api_token",
            "qv48_get_oauth2_access_token",
            "qv48_set_oauth2_access_token",
            "qv48_isset_oauth2_access_token",
            "qv48_add_oauth2_request",
            "qv48_get_oauth2_request",
            "qv48_string_random",
            "qv48_nonce",
            "snipvault_string_parse",
            "snipvault_string_trim"};
}

TEST(GameJamsiteBinding, EveryLibraryFunctionIsAGlobalMethodBoundToTheGlobalObject) {
    const std::vector<std::string> expected = OauthTest_LibraryFunctions();
    std::vector<std::string> bound;
    // The table can be read with no game running. Comparing whole lists catches a missing, an
    // extra and a misplaced name alike.
    for (int i = 0; i < oauth::BindingCount(); ++i)
        bound.push_back(oauth::BindingName(i));
    EXPECT_EQ(bound, expected);
    OauthTest_InGame([&](CInstance* self) {
        std::vector<std::string> names = expected;
        names.push_back("_ReadMe");
        for (const std::string& name : names) {
            RValue value = GameHarness::Global(name.c_str());
            EXPECT_EQ(value.Kind(), RValueKind::Object) << name;
            gameharness::Release(value);
        }
        // The constructors are not bound: the global object holds no variable
        // of their names (a read of one would give a method of the script, as
        // any unset global named like a script reads).
        KXObjectBase* global = GC_GlobalObject();
        ASSERT_NE(global, nullptr);
        for (const char* constructor : {"qvl_Script____struct___0_qv48_oauth2_http_qvl_GlobalScript_oauth",
                                        "___struct___0_qv48_oauth2_http_qvl_GlobalScript_oauth"}) {
            // A negative id means the name was never registered as a variable, which is as good as
            // an empty slot. The slot is looked up on the object itself because a read by name
            // would answer with the script's method and hide the difference.
            const int id = Code_Variable_Find(constructor);
            const RValue* slot = id >= 0 ? global->FindSlot(id) : nullptr;
            EXPECT_TRUE(!slot || slot->Kind() == RValueKind::Unset) << constructor;
        }
        // A call through the variable reaches the function and its result comes back.
        RValue method = GameHarness::Global("snipvault_string_trim");
        RValue text = GameHarness::Text("  bound  ");
        RValue* args[] = {&text};
        RValue result;
        RValue_MakeUndefined(&result);
        // The arguments go in as an array of pointers with a separate count, and the result is
        // made undefined beforehand, so the text "bound" can only have come from the call.
        Method_Call(self, self, &result, 1, &method, args);
        EXPECT_EQ(OauthTest_Text(result), "bound");
        gameharness::Release(text);
        gameharness::Release(method);
        // _ReadMe answers undefined with or without arguments.
        RValue readme = GameHarness::Global("_ReadMe");
        RValue arg = GameHarness::Real(3);
        RValue* readmeArgs[] = {&arg};
        RValue out;
        // Starts as the real 1, so that undefined afterwards is something the call wrote and not
        // what was there before; it is set to 1 again before the call without arguments for the
        // same reason.
        RValue_MakeReal(&out, 1);
        Method_Call(self, self, &out, 1, &readme, readmeArgs);
        EXPECT_EQ(out.Kind(), RValueKind::Undefined);
        RValue_MakeReal(&out, 1);
        Method_Call(self, self, &out, 0, &readme, nullptr);
        EXPECT_EQ(out.Kind(), RValueKind::Undefined);
        gameharness::Release(readme);
        gameharness::Release(arg);
    });
}

// Each of the 28 globals holds the function of its own name, bound to the
// global object with that function's static struct, from start-up on: a
// binding that swapped two functions, bound another self or none would show
// here.
TEST(GameJamsiteBinding, EachGlobalIsItsOwnFunctionBoundToTheGlobalObject) {
    std::vector<std::string> names = OauthTest_LibraryFunctions();
    names.push_back("_ReadMe");
    // Holds, for each name, the object the helper reported at start-up, to be handed back to it in
    // the title room, so a binding replaced in between can be noticed.
    std::map<std::string, KXObjectBase*> atStartUp;
    GameHarness game;
    game.frames = 5;
    game.probeEveryFunction = false;
    // Right after each asset's top-level code.
    game.Hang("qvl_GlobalScript_oauth", [&](CInstance* self) {
        // _ReadMe is left out because it is bound by its own asset, whose top-level code has a
        // hook of its own below.
        for (const std::string& name : names)
            if (name != "_ReadMe") atStartUp[name] = GameTest_ExpectBoundGlobal(self, name);
    });
    game.Hang("qvl_GlobalScript__ReadMe",
              [&](CInstance* self) { atStartUp["_ReadMe"] = GameTest_ExpectBoundGlobal(self, "_ReadMe"); });
    bool ran = false;
    game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
        if (ran) return;
        ran = true;
        // Compared before the loop, because indexing the map adds a null entry for a name that is
        // absent, and a hook that never ran would no longer show in the size.
        EXPECT_EQ(atStartUp.size(), names.size());
        for (const std::string& name : names)
            GameTest_ExpectBoundGlobal(self, name, atStartUp[name]);
        GameHarness::Call("game_end", self, {});
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    EXPECT_TRUE(ran);
}

void OauthTest_SetGlobal(CInstance* self, const char* name, RValue value) {
    GameHarness::Call("variable_global_set", self, {GameHarness::Text(name), value});
}

// Where the deadline lies against the step's clock (which the fake clock
// holds still within a step): passed, reached but not passed, ahead, unset.
enum OauthTest_Deadline { Past, Now, Ahead, Unset };

RValue OauthTest_DeadlineValue(CInstance* self, OauthTest_Deadline deadline) {
    // Read at each call, because a deadline has meaning only against the clock of the step in
    // which the keepalive is then called.
    const double now = GameHarness::Number(GameHarness::Variable(self, "current_time"));
    switch (deadline) {
    case Past:
        // One millisecond is enough to be past, because the comparison is strict: with the clock
        // at 1000, a deadline of 999 has passed and one of 1000 has not.
        return GameHarness::Real(now - 1);
    case Now:
        return GameHarness::Real(now);
    case Ahead:
        return GameHarness::Real(now + 60000);
    // Leaves the switch for the undefined value below. That is an undefined value stored in the
    // global, not a global that was never written.
    case Unset:
        break;
    }
    RValue none;
    RValue_MakeUndefined(&none);
    return none;
}

TEST(GameJamsiteKeepalive, PerStateAfterTheDeadline) {
    using Deadline = OauthTest_Deadline;
    struct Case {
        double state;
        Deadline deadline;
        double after;
    };
    // States compare as numbers do (within 1e-5), so 2.999999 is ready and
    // 1.5 is no state at all; a deadline is passed only once the clock is
    // beyond it, and an unset one never.
    const Case cases[] = {
        {0, Past, 0},  {1, Past, 0},        {2, Past, 0},     {3, Past, 0},  {4, Past, 4},  {5, Past, 5},
        {7, Past, 7},  {1, Ahead, 1},       {2, Ahead, 2},    {3, Ahead, 3}, {1, Unset, 1}, {2, Unset, 2},
        {3, Unset, 3}, {2.999999, Past, 0}, {1.5, Past, 1.5}, {1, Now, 1},   {2, Now, 2},   {3, Now, 3},
    };
    OauthTest_InGame([&](CInstance* self) {
        for (const Case& c : cases) {
            // State, callback and deadline are written anew for each case, since a case that ends
            // the login also changes them. The callback is -1 so that a reset calls no script.
            OauthTest_SetGlobal(self, "qv48_oauth2_state", GameHarness::Real(c.state));
            OauthTest_SetGlobal(self, "qv48_oauth2_callback", GameHarness::Real(-1));
            OauthTest_SetGlobal(self, "qv48_oauth2_expires", OauthTest_DeadlineValue(self, c.deadline));
            RValue done = OauthTest_Call(qvl_Script_qv48_oauth2_keepalive, self, {});
            gameharness::Release(done);
            // The states 1, 2 and 3 fall back to 0 once the deadline is past, while 4, 5 and 7
            // stay as they are even then. State 3 gets to 0 here rather than to 4, which it does
            // only when a refresh token is held.
            EXPECT_EQ(OauthTest_Number("qv48_oauth2_state"), c.after)
                << c.state << " deadline " << c.deadline;
        }
    });
}

// In debug mode the keepalive says why it ends a login, once the deadline is
// passed and not before. Each case's console lines follow its marker.
TEST(GameJamsiteKeepalive, SaysWhyItEndsTheLogin) {
    struct Case {
        double state;
        OauthTest_Deadline deadline;
        const char* line; // nullptr: the keepalive logs neither reason
    };
    const Case cases[] = {
        {1, Past, "qv48: Authorization flow expired\n"},
        {2, Past, "qv48: Authorization flow expired\n"},
        {3, Past, "qv48: Access token has expired.\n"},
        {1, Now, nullptr},
        {3, Now, nullptr},
    };
    // The library's lines reach the console only when the game runs with the debug data; with the
    // normal data, the cases that expect a line would find none.
    const std::string debugData =
        (std::filesystem::path(DRIFTLING_DATA_FILE).parent_path() / "data-debug.win").string();
    // The line break belongs to the marker: it keeps the search for case 1 from stopping at a case
    // 10, should the table grow that far.
    auto marker = [](size_t i) { return "keepalive case " + std::to_string(i) + "\n"; };
    std::string console;
    OauthTest_InGame(
        [&](CInstance* self) {
            RValue none;
            RValue_MakeUndefined(&none);
            for (size_t i = 0; i < std::size(cases); ++i) {
                const Case& c = cases[i];
                OauthTest_SetGlobal(self, "qv48_oauth2_state", GameHarness::Real(c.state));
                OauthTest_SetGlobal(self, "qv48_oauth2_callback", GameHarness::Real(-1));
                // Without a refresh token an expired login in state 3 ends with its message. With
                // one it would send a refresh instead and go on.
                OauthTest_SetGlobal(self, "qv48_oauth2_refresh_token", none);
                OauthTest_SetGlobal(self, "qv48_oauth2_expires", OauthTest_DeadlineValue(self, c.deadline));
                GameHarness::Call("show_debug_message", self, {GameHarness::Text(marker(i).c_str())});
                RValue done = OauthTest_Call(qvl_Script_qv48_oauth2_keepalive, self, {});
                gameharness::Release(done);
            }
            // One marker more than there are cases, so that the last case's lines have an end to
            // be cut at, as the others do.
            GameHarness::Call("show_debug_message", self,
                              {GameHarness::Text(marker(std::size(cases)).c_str())});
        },
        {"-game", debugData}, &console);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const size_t from = console.find(marker(i));
        const size_t to = console.find(marker(i + 1));
        ASSERT_NE(from, std::string::npos) << console;
        ASSERT_NE(to, std::string::npos) << console;
        const std::string lines = console.substr(from, to - from);
        if (cases[i].line) {
            EXPECT_NE(lines.find(cases[i].line), std::string::npos) << lines;
        } else {
            // Both messages contain "expire" and the markers do not, so this one search rules out
            // either reason.
            EXPECT_EQ(lines.find("expire"), std::string::npos) << lines;
        }
    }
}

// Past the token's time with a refresh token held, the keepalive sends one
// refresh: a recorded POST to the token address, the header map gone, the
// login callback dropped; later steps send nothing more.
TEST(GameJamsiteKeepalive, AnExpiredTokenSendsOneRecordedRefresh) {
    // A request sent there fails at once, on this machine only.
    const FakeSite_HeldPort site(false);
    ASSERT_GE(site.port, 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(site.port);
    // Set before the game starts, so that the refresh is sent to the held port on this machine and
    // the recorded address can be compared with `base`.
    setenv("DRIFTLING_JAMSITE_URL", base.c_str(), 1);
    OauthTest_InGame([&](CInstance* self) {
        const double requests = OauthTest_Number("qv48_oauth2_requests");
        // The start of the game may already have recorded requests, so the test counts from this
        // size rather than from zero.
        const double before = GameHarness::CallNumber("ds_map_size", self, {GameHarness::Real(requests)});
        const double now = GameHarness::Number(GameHarness::Variable(self, "current_time"));
        OauthTest_SetGlobal(self, "qv48_oauth2_state", GameHarness::Real(3));
        OauthTest_SetGlobal(self, "qv48_oauth2_refresh_token", GameHarness::Text("r-1"));
        OauthTest_SetGlobal(self, "qv48_oauth2_scope", GameHarness::Text("me"));
        // Stored only so that its loss can be seen: the refresh must leave the callback undefined.
        OauthTest_SetGlobal(self, "qv48_oauth2_callback", GameHarness::Real(100000));
        OauthTest_SetGlobal(self, "qv48_oauth2_expires", GameHarness::Real(now - 1));
        // All three calls fall in one step, with the deadline past each time. The first sends the
        // refresh and moves the state from 3 to 4, in which the keepalive does nothing, so the map
        // grows by exactly one.
        for (int step = 0; step < 3; ++step) {
            RValue done = OauthTest_Call(qvl_Script_qv48_oauth2_keepalive, self, {});
            gameharness::Release(done);
        }
        EXPECT_EQ(OauthTest_Number("qv48_oauth2_state"), 4.0);
        RValue callback = GameHarness::Global("qv48_oauth2_callback");
        EXPECT_EQ(callback.Kind(), RValueKind::Undefined);
        gameharness::Release(callback);
        // Asserted because the rest of the test reads the newest record, which would belong to
        // some other request if none had been added.
        ASSERT_EQ(GameHarness::CallNumber("ds_map_size", self, {GameHarness::Real(requests)}), before + 1);
        // The newest request id is the largest key.
        RValue keys = GameHarness::CallBuiltin("ds_map_keys_to_array", self, {GameHarness::Real(requests)});
        double id = -1;
        for (int i = 0; i < int(GameHarness::CallNumber("array_length", self, {keys})); ++i)
            id = std::max(id, GameHarness::CallNumber("array_get", self, {keys, GameHarness::Real(i)}));
        gameharness::Release(keys);
        EXPECT_GE(id, 0.0);
        const double record = GameHarness::CallNumber("ds_map_find_value", self,
                                                      {GameHarness::Real(requests), GameHarness::Real(id)});
        // Reads one field of the request's record, which is itself a map whose handle is the value
        // stored under the request id.
        auto entry = [&](const char* key) {
            return GameHarness::CallBuiltin("ds_map_find_value", self,
                                            {GameHarness::Real(record), GameHarness::Text(key)});
        };
        EXPECT_EQ(GameHarness::CallNumber("ds_map_size", self, {GameHarness::Real(record)}), 4.0);
        EXPECT_EQ(OauthTest_Text(entry("url")), base + "/oauth/token");
        EXPECT_EQ(OauthTest_Text(entry("method")), "POST");
        const std::string body = OauthTest_Text(entry("body"));
        // rfind from position 0 is a test for a prefix. It stops at "client_id=", since the value
        // after it comes from the game's own set-up; the scope is searched for on its own.
        EXPECT_EQ(body.rfind("grant_type=refresh_token&refresh_token=r-1&client_id=", 0), 0u) << body;
        EXPECT_NE(body.find("&scope=me"), std::string::npos) << body;
        // The record keeps the number of the header map although the map itself is gone, so a
        // reader of the record must not use it as a live map.
        const double headers = GameHarness::Number(entry("headers"));
        EXPECT_EQ(
            GameHarness::CallNumber("ds_exists", self, {GameHarness::Real(headers), GameHarness::Real(1)}),
            0.0);
    });
    unsetenv("DRIFTLING_JAMSITE_URL");
}

TEST(GameJamsiteDebug, OneLineOrNumberedLinesOnlyInDebugMode) {
    const std::string debugData =
        (std::filesystem::path(DRIFTLING_DATA_FILE).parent_path() / "data-debug.win").string();
    // Starts at 0, so the -1 checked after the run must have come from the call. That -1 is the
    // answer outside debug mode; in debug mode the function returns undefined.
    double quiet = 0;
    OauthTest_InGame([&](CInstance* self) {
        quiet = GameHarness::Number(OauthTest_Call(qvl_Script_qv48_debug, self, {GameHarness::Text("hush")}));
    });
    EXPECT_EQ(quiet, -1.0);
    std::string console;
    RValue undefinedValue;
    RValue_MakeUndefined(&undefinedValue);
    OauthTest_InGame(
        [&](CInstance* self) {
            RValue one = OauthTest_Call(qvl_Script_qv48_debug, self, {GameHarness::Text("single line")});
            EXPECT_EQ(one.Kind(), RValueKind::Undefined);
            // Several arguments change the form: the head stands alone on its line, and each value
            // follows with its index from 0. A single value goes on the same line as the head.
            RValue many = OauthTest_Call(qvl_Script_qv48_debug, self,
                                         {GameHarness::Text("a"), GameHarness::Real(2), undefinedValue});
            RValue none = OauthTest_Call(qvl_Script_qv48_debug, self, {});
            RValue half = OauthTest_Call(qvl_Script_qv48_debug, self, {GameHarness::Real(2.5)});
            RValue big = OauthTest_Call(qvl_Script_qv48_debug, self, {GameHarness::Real(600000)});
            for (RValue* v : {&one, &many, &none, &half, &big})
                gameharness::Release(*v);
        },
        {"-game", debugData}, &console);
    // Checked after the run, when the console is complete. The calls were made in a fixed order,
    // so a search text that spans two lines also shows that nothing was printed between them.
    EXPECT_NE(console.find("qv48: single line\n"), std::string::npos) << console;
    EXPECT_NE(console.find("qv48:\n(0) a\n(1) 2\n(2) undefined\n"), std::string::npos) << console;
    // Numbers as string() gives them; no argument is the head and an empty line.
    EXPECT_NE(console.find("qv48: 2.50\nqv48: 600000\n"), std::string::npos) << console;
    EXPECT_NE(console.find("qv48:\n\nqv48: 2.50"), std::string::npos) << console;
}

TEST(GameJamsiteReset, TheTitleRowTellsTheOutcome) {
    struct Case {
        double state;
        const char* label;
        double loggedin;
    };
    const Case cases[] = {{3, "QV48 Logged in!", 1}, {0, "QV48 Login", 0}, {1, "QV48 Login", 0}};
    OauthTest_InGame([&](CInstance* self) {
        for (const Case& c : cases) {
            OauthTest_SetGlobal(self, "qv48_oauth2_state", GameHarness::Real(c.state));
            // Called with the title object as self, because the script writes the outcome into
            // that instance's own `text` array, which is read next.
            RValue done = OauthTest_Call(qvl_Script_authorized, self, {});
            gameharness::Release(done);
            RValue text = GameHarness::Variable(self, "text");
            // Checked before an entry is read, since array_get on another kind of value would not
            // give a label to compare.
            ASSERT_EQ(text.Kind(), RValueKind::Array);
            EXPECT_EQ(GameHarness::CallText("array_get", self, {text, GameHarness::Real(1)}), c.label)
                << c.state;
            EXPECT_EQ(OauthTest_Number("loggedin"), c.loggedin) << c.state;
        }
        // A sign-in that cannot start says so on the row.
        oauth::LoginFailed(self);
        RValue text = GameHarness::Variable(self, "text");
        EXPECT_EQ(GameHarness::CallText("array_get", self, {text, GameHarness::Real(1)}),
                  "QV48 Login failed");
    });
}

// The reset tells the callback with a new, empty map that is gone once it
// returns, and keeps the tokens and the pending requests. The leaderboards'
// init, which keeps its first argument in a global, stands in for the game's
// callback; what the map is while the callback runs is read there.
TEST(GameJamsiteReset, TheCallbackGetsAnEmptyMapAndTheTokensStay) {
    // Each field starts at -1, which none of the expected answers uses, so a callback that never
    // ran cannot pass for one that saw the right map.
    struct Seen {
        int calls = 0;
        double map = -1;
        double exists = -1;
        double size = -1;
        double requests = -1;
    } seen;
    // Lets the hook count only while the reset is running; a call of the same script at another
    // time, such as the game's own set-up, is passed over.
    bool resetting = false;
    GameHarness game;
    game.frames = 5;
    game.Hang("qvl_Script_qv48_leaderboards_init", [&](CInstance* self) {
        if (!resetting) return;
        ++seen.calls;
        seen.map = OauthTest_Number("qv48_leaderboards_callback");
        seen.exists =
            GameHarness::CallNumber("ds_exists", self, {GameHarness::Real(seen.map), GameHarness::Real(1)});
        // The size is asked for only when the map exists; otherwise it stays at -1 and the check
        // on it fails as well.
        if (seen.exists != 0)
            seen.size = GameHarness::CallNumber("ds_map_size", self, {GameHarness::Real(seen.map)});
        seen.requests = OauthTest_Number("qv48_oauth2_requests");
    });
    bool ran = false;
    game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
        if (ran) return;
        ran = true;
        const double keeper =
            GameHarness::CallNumber("asset_get_index", self, {GameHarness::Text("qv48_leaderboards_init")});
        const double requests = OauthTest_Number("qv48_oauth2_requests");
        // A pending request made up for the test, id 77 with the value -1. Finding it unchanged
        // afterwards shows that the reset left the requests' map alone.
        GameHarness::Call("ds_map_set", self,
                          {GameHarness::Real(requests), GameHarness::Real(77), GameHarness::Real(-1)});
        OauthTest_SetGlobal(self, "qv48_oauth2_state", GameHarness::Real(3));
        OauthTest_SetGlobal(self, "qv48_oauth2_access_token", GameHarness::Text("old-access"));
        OauthTest_SetGlobal(self, "qv48_oauth2_refresh_token", GameHarness::Text("old-refresh"));
        OauthTest_SetGlobal(self, "qv48_oauth2_expires", GameHarness::Real(5));
        OauthTest_SetGlobal(self, "qv48_oauth2_callback", GameHarness::Real(keeper));
        OauthTest_SetGlobal(self, "qv48_leaderboards_callback", GameHarness::Real(-5));
        resetting = true;
        RValue done = OauthTest_Call(qvl_Script_qv48_oauth2_reset, self, {});
        resetting = false;
        gameharness::Release(done);
        // Told once, with a map that existed and was empty while it ran and
        // is not the pending requests' map.
        EXPECT_EQ(seen.calls, 1);
        EXPECT_GE(seen.map, 0.0);
        EXPECT_EQ(seen.exists, 1.0) << "the callback's map did not exist while it ran";
        EXPECT_EQ(seen.size, 0.0);
        // Without this check, a reset that handed over the library's own map of requests could go
        // unnoticed whenever that map happened to be empty.
        EXPECT_NE(seen.map, seen.requests);
        EXPECT_EQ(
            GameHarness::CallNumber("ds_exists", self, {GameHarness::Real(seen.map), GameHarness::Real(1)}),
            0.0)
            << "the map outlived the reset";
        RValue state = GameHarness::Global("qv48_oauth2_state");
        EXPECT_EQ(state.Kind(), RValueKind::Int64);
        EXPECT_EQ(GameHarness::Number(state), 0.0);
        gameharness::Release(state);
        // These three are made undefined, not put back to the -1 that the set-up gives the
        // callback and the nonce, so code that reads them has to cope with both forms.
        for (const char* gone : {"qv48_oauth2_expires", "qv48_oauth2_nonce", "qv48_oauth2_callback"}) {
            RValue value = GameHarness::Global(gone);
            EXPECT_EQ(value.Kind(), RValueKind::Undefined) << gone;
            gameharness::Release(value);
        }
        EXPECT_EQ(OauthTest_Text(GameHarness::Global("qv48_oauth2_access_token")), "old-access");
        EXPECT_EQ(OauthTest_Text(GameHarness::Global("qv48_oauth2_refresh_token")), "old-refresh");
        EXPECT_EQ(GameHarness::CallNumber("ds_map_find_value", self,
                                          {GameHarness::Real(requests), GameHarness::Real(77)}),
                  -1.0);
        GameHarness::Call("game_end", self, {});
    });
    EXPECT_EQ(game.Run({}), 0) << game.Console();
    EXPECT_TRUE(ran);
}

// A failed token reply sets the flow idle and tells each callback with a new,
// empty struct of its own literal. The leaderboards' init, which keeps its
// first argument in a global, stands in for the game's callback.
TEST(GameJamsiteReset, AFailedReplyHandsEachCallbackAStructOfItsOwnLiteral) {
    // `onRecord` chooses where the callback is stored, on the request's own record or in the
    // global, and `literal` is the class name of the struct that place should be given.
    struct Case {
        bool onRecord;
        const char* literal;
    };
    const Case cases[] = {
        {true, "qvl_Script____struct___0_qv48_oauth2_http_qvl_GlobalScript_oauth"},
        {false, "qvl_Script____struct___1_qv48_oauth2_http_qvl_GlobalScript_oauth"},
    };
    OauthTest_InGame([&](CInstance* self) {
        const double keeper =
            GameHarness::CallNumber("asset_get_index", self, {GameHarness::Text("qv48_leaderboards_init")});
        RValue none;
        RValue_MakeUndefined(&none);
        double id = 900;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.literal);
            OauthTest_SetGlobal(self, "qv48_oauth2_state", GameHarness::Real(2));
            // Only one of the two places holds a callback in each case, so the struct found
            // afterwards can have come from that place alone.
            OauthTest_SetGlobal(self, "qv48_oauth2_callback", c.onRecord ? none : GameHarness::Real(keeper));
            const double record = GameHarness::CallNumber("ds_map_create", self, {});
            if (c.onRecord)
                GameHarness::Call(
                    "ds_map_set", self,
                    {GameHarness::Real(record), GameHarness::Text("callback"), GameHarness::Real(keeper)});
            // Raising the id first gives the cases 901 and 902, so no two records share a key. The
            // handler finds the record by this id in the event below.
            RValue added = OauthTest_Call(qvl_Script_qv48_add_oauth2_request, self,
                                          {GameHarness::Real(++id), GameHarness::Real(record)});
            gameharness::Release(added);
            const double event = GameHarness::CallNumber("ds_map_create", self, {});
            for (const auto& [key, value] : {std::pair<const char*, RValue>{"id", GameHarness::Real(id)},
                                             {"status", GameHarness::Real(0)},
                                             {"http_status", GameHarness::Real(400)},
                                             {"result", GameHarness::Text("{}")}})
                GameHarness::Call("ds_map_set", self,
                                  {GameHarness::Real(event), GameHarness::Text(key), value});
            // The handler takes no arguments and reads its event through the current async map, so
            // the map has to be set before the call and taken away before it is destroyed.
            AsyncLoad_Set(int(event));
            RValue done = OauthTest_Call(qvl_Script_qv48_oauth2_http, self, {});
            AsyncLoad_Set(-1);
            gameharness::Release(done);
            GameHarness::Call("ds_map_destroy", self, {GameHarness::Real(event)});
            EXPECT_EQ(OauthTest_Number("qv48_oauth2_state"), 0.0);
            RValue kept = GameHarness::Global("qv48_leaderboards_callback");
            // Asserted first because the checks below follow the object pointer, which means
            // something only for a value of this kind.
            ASSERT_EQ(kept.Kind(), RValueKind::Object);
            EXPECT_STREQ(kept.obj->className, c.literal);
            EXPECT_EQ(GameHarness::CallText("json_stringify", self, {kept}), "{ }");
            EXPECT_NE(kept.obj->prototype, nullptr);
        }
    });
}

// Hands the handler one finished HTTP event of a recorded request, as the
// runner's asynchronous HTTP event would.
void OauthTest_Reply(CInstance* self, double id, double httpStatus, const char* body) {
    // The map is filled with the four keys the reply tests need. The id must be one that was
    // recorded before through qv48_add_oauth2_request.
    const double event = GameHarness::CallNumber("ds_map_create", self, {});
    for (const auto& [key, value] : {std::pair<const char*, RValue>{"id", GameHarness::Real(id)},
                                     {"status", GameHarness::Real(0)},
                                     {"http_status", GameHarness::Real(httpStatus)},
                                     {"result", GameHarness::Text(body)}})
        GameHarness::Call("ds_map_set", self, {GameHarness::Real(event), GameHarness::Text(key), value});
    AsyncLoad_Set(int(event));
    RValue done = OauthTest_Call(qvl_Script_qv48_oauth2_http, self, {});
    // Put back to -1 before the map is destroyed, so that the runtime is never left pointing at a
    // map that no longer exists.
    AsyncLoad_Set(-1);
    gameharness::Release(done);
    GameHarness::Call("ds_map_destroy", self, {GameHarness::Real(event)});
}

// A 2xx token reply by the state it meets: the code's reply (2) clears the
// code and stores the token, its type, its expiry and the refresh token; a
// refresh reply (4) keeps the code and replaces the refresh token only with
// one it carries; any other state stores nothing. The expiry is the step's
// clock plus 900 ms per second of expires_in.
TEST(GameJamsiteReply, ASuccessfulReplyStoresTheTokensByState) {
    struct Case {
        const char* name;
        double state;
        const char* body;
        const char *code, *access, *type, *refresh;
        double lifeMs; // expiry less the step's clock; -1: the old expiry stays
    };
    // The lifetime is cut by a tenth: 3600 seconds become 3240000 ms rather than 3600000, and one
    // second becomes 900. In the last case the state is already 3, so the reply's tokens are
    // dropped and all the old values are expected back.
    const Case cases[] = {
        {"code's reply", 2,
         R"({"access_token":"a-1","token_type":"Bearer","expires_in":3600,"refresh_token":"r-1"})", "", "a-1",
         "Bearer", "r-1", 3240000},
        {"code's reply, one second", 2,
         R"({"access_token":"a-2","token_type":"Bearer","expires_in":1,"refresh_token":"r-2"})", "", "a-2",
         "Bearer", "r-2", 900},
        {"refresh with a new refresh token", 4,
         R"({"access_token":"a-3","token_type":"Bearer","expires_in":2,"refresh_token":"r-3"})", "code-old",
         "a-3", "Bearer", "r-3", 1800},
        {"refresh without one", 4, R"({"access_token":"a-4","token_type":"mac","expires_in":60})", "code-old",
         "a-4", "mac", "refresh-old", 54000},
        {"already signed in", 3,
         R"({"access_token":"a-5","token_type":"Bearer","expires_in":60,"refresh_token":"r-5"})", "code-old",
         "access-old", "old", "refresh-old", -1},
    };
    OauthTest_InGame([&](CInstance* self) {
        double id = 700;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            OauthTest_SetGlobal(self, "qv48_oauth2_state", GameHarness::Real(c.state));
            OauthTest_SetGlobal(self, "qv48_oauth2_callback", GameHarness::Real(-1));
            // The old values are unlike those in the replies, so a field that was kept can be told
            // from one that was replaced. They are written again for each case because the reply
            // before it may have changed them.
            OauthTest_SetGlobal(self, "qv48_oauth2_auth_code", GameHarness::Text("code-old"));
            OauthTest_SetGlobal(self, "qv48_oauth2_access_token", GameHarness::Text("access-old"));
            OauthTest_SetGlobal(self, "qv48_oauth2_token_type", GameHarness::Text("old"));
            OauthTest_SetGlobal(self, "qv48_oauth2_refresh_token", GameHarness::Text("refresh-old"));
            OauthTest_SetGlobal(self, "qv48_oauth2_expires", GameHarness::Real(5));
            // Left empty, so the reply finds its request recorded but no callback on it; the
            // global one is -1, so no script is told either.
            const double record = GameHarness::CallNumber("ds_map_create", self, {});
            RValue added = OauthTest_Call(qvl_Script_qv48_add_oauth2_request, self,
                                          {GameHarness::Real(++id), GameHarness::Real(record)});
            gameharness::Release(added);
            // Read just before the reply and within the same step, so it is the same clock value
            // the handler adds the lifetime to.
            const double now = GameHarness::Number(GameHarness::Variable(self, "current_time"));
            OauthTest_Reply(self, id, 200, c.body);
            EXPECT_EQ(OauthTest_Text(GameHarness::Global("qv48_oauth2_auth_code")), c.code);
            EXPECT_EQ(OauthTest_Text(GameHarness::Global("qv48_oauth2_access_token")), c.access);
            EXPECT_EQ(OauthTest_Text(GameHarness::Global("qv48_oauth2_token_type")), c.type);
            EXPECT_EQ(OauthTest_Text(GameHarness::Global("qv48_oauth2_refresh_token")), c.refresh);
            EXPECT_EQ(OauthTest_Number("qv48_oauth2_expires"), c.lifeMs < 0 ? 5 : now + c.lifeMs);
            RValue state = GameHarness::Global("qv48_oauth2_state");
            // The kind shows who wrote the state: the test stores a real, the handler an int64. A
            // real that is still there in the last case means the handler did not write it,
            // although the number is 3 in every case.
            EXPECT_EQ(state.Kind(), c.state == 3 ? RValueKind::Real : RValueKind::Int64);
            EXPECT_EQ(GameHarness::Number(state), 3.0);
        }
    });
}

} // namespace
