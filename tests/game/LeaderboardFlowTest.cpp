// The score sent at death, end to end: the game in-process signs in through
// the fake browser to the fake jam site (HTTPS, a CA made by openssl for the
// run), the player dies, and the site's leaderboard answers as scripted. The
// sign-in's listener takes a port the system picks (the harness asks for 0).

#include "FakeSiteTestSupport.h"
#include "GameHarness.h"
#include "module/GameFunctions.h"
#include "objects/PlayerScore.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"

#include "core/code/CompiledCalls.h"
#include "core/value/ValueConversion.h"
#include "net/HttpTransportCurl.h"
#include "net/platformservices/PlatformBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using gameharness::GameHarness;

constexpr const char* kLbFlowClientId = "board-client-81";
constexpr const char* kLbFlowClientSecret = "board-secret-Qx7";
constexpr const char* kLbFlowGameToken = "board-game-token-J3k9";
const std::string kLbFlowSending = "Sending your score\xE2\x80\xA6";
const std::string kLbFlowSubmitted = "Your score has been submitted!";
const std::string kLbFlowNotSent = "Your score could not be sent.";

struct LbFlowBrowser {
    std::string log, ca;
    std::vector<pid_t> pids;
} s_lbFlowBrowser;

bool LbFlow_Launch(const std::vector<std::string>& argv) {
    if (argv.size() < 2) return false;
    const pid_t pid = FakeSite_Spawn({RUNNER_TEST_PYTHON, std::string(JAMSITE_DIR) + "/fake_browser.py", argv.back(),
                                      s_lbFlowBrowser.log, "normal", s_lbFlowBrowser.ca});
    if (pid < 0) return false;
    s_lbFlowBrowser.pids.push_back(pid);
    return true;
}

bool LbFlow_BrowsersDone() {
    return FakeSite_BrowsersDone(s_lbFlowBrowser.pids);
}

// The death screen's line, "<none>" when none is drawn.
std::string LbFlow_Line(CInstance* self) {
    const char* line = game::PlayerScore_DeathLine(self);
    return line ? line : "<none>";
}

double LbFlow_State() {
    return GameHarness::Number(GameHarness::Global("qv48_oauth2_state"));
}

int LbFlow_Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class GameLeaderboardFlow : public ::testing::Test {
protected:
    static fs::path s_certDir;

    static void SetUpTestSuite() {
        s_certDir = fs::temp_directory_path() / ("board-ca-" + std::to_string(getpid()));
        FakeSite_MakeCertificates(s_certDir, "Board Test CA");
    }
    static void TearDownTestSuite() { fs::remove_all(s_certDir); }

    fs::path m_dir;
    pid_t m_site = -1;

    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("board-" + std::to_string(getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        s_lbFlowBrowser = LbFlowBrowser{};
        s_lbFlowBrowser.log = (m_dir / "browser.log").string();
        s_lbFlowBrowser.ca = (s_certDir / "ca.pem").string();
        PlatformUrl_SetLauncher(LbFlow_Launch);
        HttpCurl_SetCertificateAuthorities((s_certDir / "ca.pem").string().c_str());
        unsetenv("RUNNER_NET_LOOPBACK");
    }

    void TearDown() override {
        FakeSite_Stop(s_lbFlowBrowser.pids, m_site);
        m_site = -1;
        PlatformUrl_SetLauncher(nullptr);
        HttpCurl_SetCertificateAuthorities(nullptr);
        for (const char* name : {"DRIFTLING_JAMSITE_URL", "DRIFTLING_JAMSITE_CLIENT_ID",
                                 "DRIFTLING_JAMSITE_CLIENT_SECRET", "DRIFTLING_JAMSITE_GAME_TOKEN",
                                 "RUNNER_NET_LOOPBACK"})
            unsetenv(name);
        fs::remove_all(m_dir);
    }

    void StartSite(const std::string& tokenReplies, const std::string& scoreReplies, int expiresIn = 3600) {
        std::string port;
        ASSERT_NO_FATAL_FAILURE(FakeSite_Start(
            m_dir, s_certDir,
            {"--client-id", kLbFlowClientId, "--client-secret", kLbFlowClientSecret, "--replies", tokenReplies,
             "--expires-in", std::to_string(expiresIn), "--game-token", kLbFlowGameToken, "--scores", scoreReplies},
            &m_site, &port));
        setenv("DRIFTLING_JAMSITE_URL", ("https://127.0.0.1:" + port).c_str(), 1);
        setenv("DRIFTLING_JAMSITE_CLIENT_ID", kLbFlowClientId, 1);
        setenv("DRIFTLING_JAMSITE_CLIENT_SECRET", kLbFlowClientSecret, 1);
        setenv("DRIFTLING_JAMSITE_GAME_TOKEN", kLbFlowGameToken, 1);
    }

    std::string SiteLog() const { return FakeSite_Read(m_dir / "site.log"); }
    int ScorePosts() const { return LbFlow_Count(SiteLog(), "\"path\": \"/api/v4/leaderboards/19/scores\""); }

    // What one run showed: the death screen's lines in turn ("<none>" for
    // none) and when each began, in ms of the game's clock after the death.
    struct Outcome {
        std::vector<std::string> lines;
        std::vector<double> since;
        double loggedin = -1, state = -1;
        std::string accessToken, console;
        int exit = -1;
    };

    // Signs in when asked, waits until ready says the login has settled,
    // then dies with a score of 150 and watches the death screen's line for
    // a little more than the wait.
    Outcome Run(bool signIn, const std::function<bool()>& ready, const std::vector<std::string>& options = {}) {
        GameHarness game;
        game.frames = 1000000;
        Outcome outcome;
        int step = 0;
        double diedAt = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
            ++step;
            if (step == 1 && signIn) Authorize(self);
            const bool over = std::chrono::steady_clock::now() > deadline;
            if (over) {
                ADD_FAILURE() << "the run did not settle in time";
                GameHarness::Call("game_end", self, {});
                return;
            }
            const double now = GameHarness::Number(GameHarness::Variable(self, "current_time"));
            if (diedAt < 0) {
                if (step == 1 || !ready()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    return;
                }
                outcome.loggedin = GameHarness::Number(GameHarness::Global("loggedin"));
                outcome.state = LbFlow_State();
                RValue token = GameHarness::Global("qv48_oauth2_access_token");
                if (token.Kind() == RValueKind::String) outcome.accessToken = RValue_GetCString(&token);
                gameharness::Release(token);
                game::SetSelfReal(self, game::kVar_game_score, 150);
                game::PlayerScore_SubmitAtDeath(self);
                diedAt = now;
                // Ten frames a second from here: the game's clock reaches the
                // wait in a hundred frames.
                GameHarness::Call("game_set_speed", self, {GameHarness::Real(10), GameHarness::Real(0)});
                // The game's clock stands still while the probe waits: let the
                // site take and answer the request, if one went out.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                if (LbFlow_Line(self) == kLbFlowSending) {
                    while (ScorePosts() == 0 && std::chrono::steady_clock::now() < until)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
            }
            const std::string text = LbFlow_Line(self);
            if (outcome.lines.empty() || outcome.lines.back() != text) {
                outcome.lines.push_back(text);
                outcome.since.push_back(now - diedAt);
            }
            // Nothing went out: the line is settled at once.
            RValue request = GameHarness::Variable(self, "score_request");
            const bool waiting = request.Kind() == RValueKind::Real && RValue_ToReal(&request) >= 0;
            gameharness::Release(request);
            if (now - diedAt > game::kPlayerScoreWaitMs + 500 || (!waiting && now - diedAt > 500))
                GameHarness::Call("game_end", self, {});
        });
        outcome.exit = game.Run(options);
        outcome.console = game.Console();
        return outcome;
    }

    static void Authorize(CInstance* self) {
        RValue callback = GameHarness::Real(
            GameHarness::CallNumber("asset_get_index", self, {GameHarness::Text("authorized")}));
        RValue scope;
        RValue_MakeUndefined(&scope);
        RValue* args[] = {&callback, &scope};
        RValue result;
        RValue_MakeUndefined(&result);
        qvl_Script_qv48_oauth2_authorize(self, self, &result, 2, args);
        gameharness::Release(result);
        // The listener or the browser could not start: say so instead of waiting.
        if (LbFlow_State() == 0) {
            ADD_FAILURE() << "the sign-in could not start";
            GameHarness::Call("game_end", self, {});
        }
    }
};

fs::path GameLeaderboardFlow::s_certDir;

bool LbFlow_SignedIn() {
    return LbFlow_State() == 3 && LbFlow_BrowsersDone();
}

// A debug run: one POST with the five headers and the score, the line turns
// to success after the 201, and no token shows in the output.
TEST_F(GameLeaderboardFlow, SignedInThenKilledPostsTheScoreOnce) {
    StartSite("ok", "ok");
    const std::string debugData = (fs::path(DRIFTLING_DATA_FILE).parent_path() / "data-debug.win").string();
    const Outcome out = Run(true, LbFlow_SignedIn, {"-game", debugData});
    EXPECT_EQ(out.exit, 0) << out.console;
    EXPECT_EQ(out.loggedin, 1.0);
    EXPECT_EQ(out.lines, (std::vector<std::string>{kLbFlowSending, kLbFlowSubmitted}));
    const std::string site = SiteLog();
    ASSERT_EQ(ScorePosts(), 1) << site;
    const size_t at = site.find("\"path\": \"/api/v4/leaderboards/19/scores\"");
    const std::string post = site.substr(at, site.find('\n', at) - at);
    for (const std::string& part :
         {std::string("\"board\": \"19\""), std::string("\"body\": \"value=150\""),
          std::string("\"user_agent\": \"ostrand:Driftling:1.0.0.0\""), std::string("\"bearer_issued\": true"),
          std::string("\"content_type\": \"application/x-www-form-urlencoded\""),
          std::string("\"accept\": \"application/json\""), std::string("\"game_token_ok\": true")})
        EXPECT_NE(post.find(part), std::string::npos) << part << " in " << post;
    // The service object's create event set the library up, in debug mode.
    EXPECT_NE(out.console.find("qv48: Leaderboards functionality initialized.\n"), std::string::npos)
        << out.console;
    EXPECT_NE(out.console.find("(0) Request sent to Leaderboards API\n"), std::string::npos) << out.console;
    // Every reply passes both handlers: the one whose request it is not logs so.
    EXPECT_NE(out.console.find("(0) HTTP request is not of Leaderboards variant.\n"), std::string::npos);
    EXPECT_NE(out.console.find("(0) HTTP request is not of OAuth2 variant.\n"), std::string::npos);
    EXPECT_NE(out.console.find("(0) Successful response received.\n(1) 201\n"), std::string::npos);
    ASSERT_GE(out.accessToken.size(), 8u);
    for (const std::string& secret : {out.accessToken, std::string(kLbFlowGameToken), std::string(kLbFlowClientSecret)})
        EXPECT_EQ(out.console.find(secret), std::string::npos) << "the log holds " << secret.substr(0, 8);
}

// Replies to the queries, as JSON text, by request id.
std::vector<std::pair<double, std::string>> s_lbFlowReplies;

RValue* LbFlow_QueryCallback(KXObjectBase* self, KXObjectBase*, RValue* result, int argc, RValue** args) {
    if (argc < 2) return result;
    RValue reply;
    RValue_MakeUndefined(&reply);
    reply.Assign(args[0]);
    s_lbFlowReplies.emplace_back(RValue_ToReal(args[1]),
                                 GameHarness::CallText("json_stringify", reinterpret_cast<CInstance*>(self), {reply}));
    return result;
}

// After a score went in, both queries read it back through their callbacks.
TEST_F(GameLeaderboardFlow, TheQueriesReadTheScoresBackIntoTheirCallbacks) {
    StartSite("ok", "ok");
    s_lbFlowReplies.clear();
    GameHarness game;
    game.frames = 1000000;
    int step = 0;
    double mine = -1, all = -1;
    bool died = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
        ++step;
        if (step == 1) Authorize(self);
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the queries were not answered in time";
            GameHarness::Call("game_end", self, {});
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (step == 1 || !LbFlow_SignedIn()) return;
        if (!died) {
            died = true;
            game::SetSelfReal(self, game::kVar_game_score, 150);
            game::PlayerScore_SubmitAtDeath(self);
        }
        if (mine < 0 && LbFlow_Line(self) == kLbFlowSubmitted) {
            auto query = [&](CompiledFunction fn) {
                RValue board = GameHarness::Real(19), callback, id;
                RValue_MakeUndefined(&callback);
                RValue_MakeUndefined(&id);
                Method_Create(&callback, LbFlow_QueryCallback, nullptr);
                RValue* args[] = {&board, &callback};
                fn(self, self, &id, 2, args);
                return GameHarness::Number(id);
            };
            mine = query(qvl_Script_qv48_leaderboards_get_my_scores);
            all = query(qvl_Script_qv48_leaderboards_get_all_scores);
        }
        if (s_lbFlowReplies.size() >= 2) GameHarness::Call("game_end", self, {});
    });
    const int exit = game.Run();
    EXPECT_EQ(exit, 0) << game.Console();
    ASSERT_EQ(s_lbFlowReplies.size(), 2u);
    for (const auto& [id, reply] : s_lbFlowReplies) {
        EXPECT_TRUE(id == mine || id == all) << id;
        EXPECT_NE(reply.find("150"), std::string::npos) << reply;
        EXPECT_NE(reply.find("\"scores\""), std::string::npos) << reply;
    }
    const std::string site = SiteLog();
    EXPECT_EQ(LbFlow_Count(site, "\"path\": \"/api/v4/leaderboards/19/me\""), 1) << site;
    EXPECT_EQ(LbFlow_Count(site, "\"path\": \"/api/v4/leaderboards/19\""), 1) << site;
    for (const char* part : {"\"bearer_issued\": true", "\"game_token_ok\": true"})
        EXPECT_EQ(LbFlow_Count(site, part), 3) << part;
}

// The player's own death: signed in on the title screen, then in the island
// room the health drops to 0; the step's death block sends the score once
// and the death screen's line follows the reply.
TEST_F(GameLeaderboardFlow, ThePlayersOwnDeathSendsItsScoreOnce) {
    StartSite("ok", "ok");
    GameHarness game;
    game.frames = 1000000;
    int title = 0, steps = 0, submittedAt = -1;
    bool left = false;
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
        if (++title == 1) Authorize(self);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the sign-in did not settle in time";
            GameHarness::Call("game_end", self, {});
        } else if (!left && title > 1 && LbFlow_SignedIn()) {
            left = true;
            GameHarness::Call("room_goto", self, {GameHarness::Real(1)});
        }
    });
    game.Hang("qvl_Object_obj_Player_Step_0", [&](CInstance* self) {
        if (++steps == 1) {
            game::SetSelfReal(self, game::kVar_game_score, 150);
            game::SetSelfReal(self, game::kVar_player_health, 0);
            return;
        }
        if (game::SelfReal(self, game::kVar_die) != 1) return;
        // The game's clock stands still while the site takes the request.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (lines.empty() && ScorePosts() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (lines.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::string line = LbFlow_Line(self);
        if (lines.empty() || lines.back() != line) lines.push_back(line);
        // Twenty steps more: the death is not sent twice.
        if (line == kLbFlowSubmitted && submittedAt < 0) submittedAt = steps;
        if ((submittedAt >= 0 && steps > submittedAt + 20) || steps > 600 ||
            std::chrono::steady_clock::now() > deadline)
            GameHarness::Call("game_end", self, {});
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    EXPECT_EQ(lines, (std::vector<std::string>{kLbFlowSending, kLbFlowSubmitted}));
    const std::string site = SiteLog();
    EXPECT_EQ(ScorePosts(), 1) << site;
    EXPECT_NE(site.find("\"body\": \"value=150\""), std::string::npos) << site;
}

// Without a 2xx the line waits the full ten seconds of the game's clock,
// then says the score could not be sent.
TEST_F(GameLeaderboardFlow, AFailedOrMissingAnswerIsNeverCalledASuccess) {
    for (const char* scores : {"html500", "hang", "notjson"}) {
        SCOPED_TRACE(scores);
        TearDown();
        SetUp();
        StartSite("ok", scores);
        const Outcome out = Run(true, LbFlow_SignedIn);
        EXPECT_EQ(out.exit, 0) << out.console;
        EXPECT_EQ(ScorePosts(), 1);
        ASSERT_EQ(out.lines, (std::vector<std::string>{kLbFlowSending, kLbFlowNotSent}));
        EXPECT_GE(out.since[1], game::kPlayerScoreWaitMs);
        EXPECT_LE(out.since[1], game::kPlayerScoreWaitMs + 100); // one frame at ten a second
    }
}

// No live login, no request: not signed in, a refused sign-in, and a
// refresh that failed after the sign-in (loggedin still 1, token kept).
TEST_F(GameLeaderboardFlow, WithoutALiveLoginNothingIsSentAndNothingFails) {
    struct Case {
        const char* what;
        bool signIn;
        const char* tokenReplies;
        int expiresIn;
        double loggedin;
        const char* line;
    };
    const Case cases[] = {
        {"not signed in", false, "ok", 3600, 0, "<none>"},
        {"sign-in refused", true, "html500", 3600, 0, "<none>"},
        {"refresh failed", true, "ok,html500", 2, 1, "Your score could not be sent."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        StartSite(c.tokenReplies, "ok", c.expiresIn);
        bool sent = false, refreshing = false;
        std::function<bool()> ready = [] { return true; };
        if (std::string(c.tokenReplies) == "html500")
            ready = [&] {
                sent = sent || LbFlow_State() == 2;
                return sent && LbFlow_State() == 0 && LbFlow_BrowsersDone();
            };
        if (c.expiresIn == 2)
            ready = [&] {
                refreshing = refreshing || LbFlow_State() == 4;
                return refreshing && LbFlow_State() == 0;
            };
        const Outcome out = Run(c.signIn, ready);
        EXPECT_EQ(out.exit, 0) << out.console;
        EXPECT_EQ(out.loggedin, c.loggedin);
        EXPECT_EQ(out.state, 0.0);
        EXPECT_EQ(ScorePosts(), 0) << SiteLog();
        EXPECT_EQ(out.lines, std::vector<std::string>{c.line});
    }
}

} // namespace
