// The login library's reply handler by the state the login is in: a reply
// to another operation of the library leaves the login ready whatever its
// status, and a successful reply that arrives while no token request waits
// only warns: no token, code, expiry or state changes.

#include "GameHarness.h"
#include "GameTestRecorders.h"
#include "module/GameFunctions.h"

#include "data/services/AsyncLoad.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using gameharness::GameHarness;

void ReplyState_SetGlobal(CInstance* self, const char* name, RValue value) {
    GameHarness::Call("variable_global_set", self, {GameHarness::Text(name), value});
}

std::string ReplyState_Text(const char* global) {
    return GameTest_TextOf(GameHarness::Global(global));
}

const char* const kReplyState_TokenBody =
    R"({"access_token":"new-access","token_type":"Bearer","expires_in":3600,"refresh_token":"new-refresh"})";

// The three ways the handler can end a completed reply, as the debug log shows them.
const char* const kReplyState_Operation = "qv48: Operation complete\n";
const char* const kReplyState_Warning = "qv48: Warning: Unexpected Async HTTP event received\n";
const char* const kReplyState_Failed = "(0) Non-successful response.\n";
const char* const kReplyState_FailureStruct =
    "qvl_Script____struct___1_qv48_oauth2_http_qvl_GlobalScript_oauth";

TEST(GameJamsiteReply, AnOperationEndsReadyAndAnUnexpectedReplyChangesNothing) {
    struct Case {
        double state;
        double httpStatus;
        const char* body;
        double after;
        const char* line;
        bool failed; // the library's callback gets the empty failure struct, not the reply
    };
    const Case cases[] = {
        // Another operation of the library: ready again, tokens untouched.
        {5, 200, R"({"done":true})", 3, kReplyState_Operation, false},
        {5, 299, kReplyState_TokenBody, 3, kReplyState_Operation, false},
        {5, 404, R"({"error":"gone"})", 3, kReplyState_Failed, true},
        {5, 199, kReplyState_TokenBody, 3, kReplyState_Failed, true},
        {5, 200, "not json", 3, kReplyState_Failed, true},
        // No token request waits: a warning and nothing more.
        {0, 200, kReplyState_TokenBody, 0, kReplyState_Warning, false},
        {1, 200, kReplyState_TokenBody, 1, kReplyState_Warning, false},
        {3, 200, kReplyState_TokenBody, 3, kReplyState_Warning, false},
        {3, 200, R"({"note":"no token here"})", 3, kReplyState_Warning, false},
        // A failure outside an operation ends the login.
        {3, 500, kReplyState_TokenBody, 0, kReplyState_Failed, true},
    };
    const std::string debugData =
        (std::filesystem::path(DRIFTLING_DATA_FILE).parent_path() / "data-debug.win").string();
    auto marker = [](size_t i) { return "reply case " + std::to_string(i) + "\n"; };
    GameHarness game;
    game.frames = 5;
    bool ran = false;
    game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
        if (ran) return;
        ran = true;
        // The leaderboards' init keeps its first argument in a global, so it
        // stands in for the game's callback.
        const double keeper =
            GameHarness::CallNumber("asset_get_index", self, {GameHarness::Text("qv48_leaderboards_init")});
        double id = 700;
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(i);
            ReplyState_SetGlobal(self, "qv48_oauth2_state", GameHarness::Real(c.state));
            ReplyState_SetGlobal(self, "qv48_oauth2_access_token", GameHarness::Text("old-access"));
            ReplyState_SetGlobal(self, "qv48_oauth2_token_type", GameHarness::Text("old-type"));
            ReplyState_SetGlobal(self, "qv48_oauth2_refresh_token", GameHarness::Text("old-refresh"));
            ReplyState_SetGlobal(self, "qv48_oauth2_auth_code", GameHarness::Text("old-code"));
            ReplyState_SetGlobal(self, "qv48_oauth2_expires", GameHarness::Real(12345));
            ReplyState_SetGlobal(self, "qv48_oauth2_callback", GameHarness::Real(keeper));
            ReplyState_SetGlobal(self, "qv48_leaderboards_callback", GameHarness::Real(-5));
            const double record = GameHarness::CallNumber("ds_map_create", self, {});
            RValue added = GameTest_CallScript(qvl_Script_qv48_add_oauth2_request, self,
                                               {GameHarness::Real(++id), GameHarness::Real(record)});
            gameharness::Release(added);
            const double event = GameHarness::CallNumber("ds_map_create", self, {});
            for (const auto& [key, value] : {std::pair<const char*, RValue>{"id", GameHarness::Real(id)},
                                             {"status", GameHarness::Real(0)},
                                             {"http_status", GameHarness::Real(c.httpStatus)},
                                             {"result", GameHarness::Text(c.body)}})
                GameHarness::Call("ds_map_set", self,
                                  {GameHarness::Real(event), GameHarness::Text(key), value});
            GameHarness::Call("show_debug_message", self, {GameHarness::Text(marker(i).c_str())});
            AsyncLoad_Set(int(event));
            RValue done = GameTest_CallScript(qvl_Script_qv48_oauth2_http, self, {});
            AsyncLoad_Set(-1);
            gameharness::Release(done);
            GameHarness::Call("ds_map_destroy", self, {GameHarness::Real(event)});

            // The state is written, as a 64-bit integer, only when it moves.
            RValue state = GameHarness::Global("qv48_oauth2_state");
            EXPECT_EQ(int(state.Kind()), int(c.after == c.state ? RValueKind::Real : RValueKind::Int64));
            EXPECT_EQ(GameHarness::Number(state), c.after);
            EXPECT_EQ(ReplyState_Text("qv48_oauth2_access_token"), "old-access");
            EXPECT_EQ(ReplyState_Text("qv48_oauth2_token_type"), "old-type");
            EXPECT_EQ(ReplyState_Text("qv48_oauth2_refresh_token"), "old-refresh");
            EXPECT_EQ(ReplyState_Text("qv48_oauth2_auth_code"), "old-code");
            EXPECT_EQ(GameHarness::Number(GameHarness::Global("qv48_oauth2_expires")), 12345.0);

            RValue told = GameHarness::Global("qv48_leaderboards_callback");
            ASSERT_EQ(told.Kind(), RValueKind::Object) << "the library's callback was not called";
            if (c.failed) {
                EXPECT_STREQ(told.obj->className, kReplyState_FailureStruct);
                EXPECT_EQ(GameHarness::CallText("json_stringify", self, {told}), "{ }");
            } else {
                RValue parsed = GameHarness::CallBuiltin("json_parse", self, {GameHarness::Text(c.body)});
                EXPECT_EQ(GameHarness::CallText("json_stringify", self, {told}),
                          GameHarness::CallText("json_stringify", self, {parsed}));
                gameharness::Release(parsed);
            }
            gameharness::Release(told);
        }
        GameHarness::Call("show_debug_message", self, {GameHarness::Text(marker(std::size(cases)).c_str())});
        GameHarness::Call("game_end", self, {});
    });
    ASSERT_EQ(game.Run({"-game", debugData}), 0) << game.Console();
    ASSERT_TRUE(ran);
    const std::string& console = game.Console();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const size_t from = console.find(marker(i));
        const size_t to = console.find(marker(i + 1));
        ASSERT_NE(from, std::string::npos) << console;
        ASSERT_NE(to, std::string::npos) << console;
        const std::string lines = console.substr(from, to - from);
        // Exactly one of the three endings.
        for (const char* line : {kReplyState_Operation, kReplyState_Warning, kReplyState_Failed})
            EXPECT_EQ(lines.find(line) != std::string::npos, line == cases[i].line) << line << "\n" << lines;
        // A success is first logged as one, then acted on.
        if (cases[i].line != kReplyState_Failed) {
            const size_t success = lines.find("(0) Successful response received.\n");
            EXPECT_NE(success, std::string::npos) << lines;
            EXPECT_LT(success, lines.find(cases[i].line)) << lines;
        }
    }
}

} // namespace
