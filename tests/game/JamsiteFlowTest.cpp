// The jam-site sign-in end to end: the game in-process, a fake jam site over
// HTTPS (a CA made by openssl for the run) and a fake browser that the game's
// url_open starts, both in Python. The game's listener takes a port the
// system picks (the harness asks for 0); the browser follows the redirect the
// game named, so the tests learn the port from the sign-in URL.

#include "FakeSiteTestSupport.h"
#include "GameHarness.h"
#include "module/GameFunctions.h"
#include "scripts/oauth.h"
#include "support/GameSupport.h"

#include "core/value/ValueConversion.h"
#include "net/HttpTransportCurl.h"
#include "net/platformservices/PlatformBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using gameharness::GameHarness;

constexpr const char* kFlowClientId = "test-client-4f1e";
constexpr const char* kFlowClientSecret = "test-secret-9Zq2";
// What every token request names itself: "ostrand:", the game's display
// name (game/data/driftling.json) and ":1.0.0.0". The site refuses others.
constexpr const char* kFlowUserAgent = "ostrand:Driftling:1.0.0.0";

// The launcher the game's url_open reaches: starts the fake browser.
struct FlowBrowser {
    std::string mode = "normal", log, ca;
    std::vector<pid_t> pids;
    std::vector<std::string> urls;
} s_flowBrowser;

bool Flow_Launch(const std::vector<std::string>& argv) {
    if (argv.size() < 2) return false;
    s_flowBrowser.urls.push_back(argv.back());
    const pid_t pid = FakeSite_Spawn({RUNNER_TEST_PYTHON, std::string(JAMSITE_DIR) + "/fake_browser.py", argv.back(),
                                      s_flowBrowser.log, s_flowBrowser.mode, s_flowBrowser.ca});
    if (pid < 0) return false;
    s_flowBrowser.pids.push_back(pid);
    return true;
}

bool Flow_BrowsersDone() {
    return FakeSite_BrowsersDone(s_flowBrowser.pids);
}

class JamsiteFlow : public ::testing::Test {
protected:
    static fs::path s_certDir;

    static void SetUpTestSuite() {
        s_certDir = fs::temp_directory_path() / ("jamsite-ca-" + std::to_string(getpid()));
        FakeSite_MakeCertificates(s_certDir, "Jamsite Test CA");
    }
    static void TearDownTestSuite() { fs::remove_all(s_certDir); }

    fs::path m_dir;
    pid_t m_site = -1;
    int m_port = 0;

    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("jamsite-" + std::to_string(getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        s_flowBrowser = FlowBrowser{};
        s_flowBrowser.log = (m_dir / "browser.log").string();
        s_flowBrowser.ca = (s_certDir / "ca.pem").string();
        PlatformUrl_SetLauncher(Flow_Launch);
        HttpCurl_SetCertificateAuthorities((s_certDir / "ca.pem").string().c_str());
        unsetenv("RUNNER_NET_LOOPBACK");
    }

    void TearDown() override {
        FakeSite_Stop(s_flowBrowser.pids, m_site);
        PlatformUrl_SetLauncher(nullptr);
        HttpCurl_SetCertificateAuthorities(nullptr);
        for (const char* name : {"DRIFTLING_JAMSITE_URL", "DRIFTLING_JAMSITE_CLIENT_ID",
                                 "DRIFTLING_JAMSITE_CLIENT_SECRET", "DRIFTLING_JAMSITE_LISTEN_PORT",
                                 "RUNNER_NET_LOOPBACK"})
            unsetenv(name);
        fs::remove_all(m_dir);
    }

    // expiresInJson, when given, is the reply's expires_in as JSON text,
    // or "absent" to leave it out.
    void StartSite(const std::string& replies, int expiresIn = 3600, const std::string& expiresInJson = "") {
        std::string port;
        std::vector<std::string> arguments = {"--client-id",  kFlowClientId,
                                              "--client-secret", kFlowClientSecret,
                                              "--replies",    replies,
                                              "--expires-in", std::to_string(expiresIn),
                                              "--user-agent", kFlowUserAgent};
        if (!expiresInJson.empty()) arguments.insert(arguments.end(), {"--expires-in-json", expiresInJson});
        ASSERT_NO_FATAL_FAILURE(FakeSite_Start(m_dir, s_certDir, arguments, &m_site, &port));
        m_port = std::stoi(port);
        setenv("DRIFTLING_JAMSITE_URL", ("https://127.0.0.1:" + std::to_string(m_port)).c_str(), 1);
        setenv("DRIFTLING_JAMSITE_CLIENT_ID", kFlowClientId, 1);
        setenv("DRIFTLING_JAMSITE_CLIENT_SECRET", kFlowClientSecret, 1);
    }

    std::string Base() const { return "https://127.0.0.1:" + std::to_string(m_port); }
    std::string SiteLog() const { return FakeSite_Read(m_dir / "site.log"); }
    std::string BrowserLog() const { return FakeSite_Read(m_dir / "browser.log"); }

    // Runs the game: at the first title step the sign-in starts (start may
    // replace it); every step until done says so the game ends. Real time
    // bounds the wait for the site and the browser. prepare may hang more
    // probes on the run.
    struct Outcome {
        double state = -1, loggedin = -1, debugMode = -1;
        std::string accessToken, console;
        int exit = -1;
    };
    Outcome Run(const std::function<void(CInstance*)>& start,
                const std::function<bool(CInstance*, int step)>& done, int seconds = 20,
                const std::vector<std::string>& options = {},
                const std::function<void(GameHarness&)>& prepare = {}) {
        GameHarness game;
        game.frames = 1000000;
        if (prepare) prepare(game);
        int step = 0;
        Outcome outcome;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
            ++step;
            if (step == 1) start(self);
            const bool over = std::chrono::steady_clock::now() > deadline;
            if (step > 1 && (done(self, step) || over)) {
                outcome.state = GameHarness::Number(GameHarness::Global("qv48_oauth2_state"));
                outcome.loggedin = GameHarness::Number(GameHarness::Global("loggedin"));
                outcome.debugMode = GameHarness::Number(GameHarness::Variable(self, "debug_mode"));
                RValue token = GameHarness::Global("qv48_oauth2_access_token");
                if (token.Kind() == RValueKind::String) outcome.accessToken = RValue_GetCString(&token);
                gameharness::Release(token);
                GameHarness::Call("game_end", self, {});
            }
            if (over) ADD_FAILURE() << "the sign-in did not settle in time";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
    }
    static double State() { return GameHarness::Number(GameHarness::Global("qv48_oauth2_state")); }
};

fs::path JamsiteFlow::s_certDir;

constexpr const char* kFlowRedirectPrefix = "redirect_uri=http%3A%2F%2Flocalhost%3A";

// The listener's port as the game's first sign-in URL names it in its
// redirect; -1 before a URL was opened or when it names none.
int Flow_RedirectPort() {
    if (s_flowBrowser.urls.empty()) return -1;
    const std::string& url = s_flowBrowser.urls[0];
    const size_t at = url.find(kFlowRedirectPrefix);
    if (at == std::string::npos) return -1;
    const size_t digits = at + std::string(kFlowRedirectPrefix).size();
    const size_t end = url.find("%2F", digits);
    if (end == std::string::npos || end == digits || end - digits > 5) return -1;
    for (size_t i = digits; i < end; ++i)
        if (url[i] < '0' || url[i] > '9') return -1;
    return std::stoi(url.substr(digits, end - digits));
}

bool Flow_PortOpen(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool open = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return open;
}

// The listening sockets on the port as /proc shows them (hex address:port).
std::vector<std::string> Flow_Listeners(int port) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ":%04X", unsigned(port));
    std::vector<std::string> found;
    std::ifstream in("/proc/net/tcp");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == suffix) found.push_back(local);
    }
    return found;
}

TEST_F(JamsiteFlow, SignsInExchangesTheCodeAndAnswersTheBrowser) {
    StartSite("ok");
    std::vector<std::string> listeners;
    const Outcome out = Run([&](CInstance* self) { Authorize(self); },
                            [&](CInstance*, int) {
                                if (State() == 1 && listeners.empty()) listeners = Flow_Listeners(Flow_RedirectPort());
                                return State() == 3 && Flow_BrowsersDone();
                            });
    // The redirect names the port the system gave the listener, which
    // listens there.
    const int port = Flow_RedirectPort();
    ASSERT_GT(port, 0) << (s_flowBrowser.urls.empty() ? "" : s_flowBrowser.urls[0]);
    char hexPort[8];
    std::snprintf(hexPort, sizeof hexPort, "%04X", unsigned(port));
    EXPECT_EQ(out.exit, 0) << out.console;
    EXPECT_EQ(out.state, 3.0);
    EXPECT_EQ(out.loggedin, 1.0);
    EXPECT_EQ(out.accessToken.rfind("access-1-", 0), 0u) << out.accessToken;
    // Bound to 127.0.0.1 only, with RUNNER_NET_LOOPBACK unset.
    EXPECT_EQ(listeners, std::vector<std::string>{"0100007F:" + std::string(hexPort)});
    EXPECT_FALSE(Flow_PortOpen(port));
    const std::string redirect = "http%3A%2F%2Flocalhost%3A" + std::to_string(port) + "%2F";
    ASSERT_EQ(s_flowBrowser.urls.size(), 1u);
    const std::string& url = s_flowBrowser.urls[0];
    EXPECT_EQ(url.rfind(Base() + "/oauth/authorize?client_id=test-client-4f1e&redirect_uri=" + redirect +
                            "&response_type=code&scope=me%20leaderboards&state=",
                        0),
              0u)
        << url;
    EXPECT_NE(url.find("&code_challenge_method=S256"), std::string::npos);
    // The site saw one token request with the exact form (its PKCE check passed).
    const std::string site = SiteLog();
    EXPECT_NE(site.find("\"body\": \"grant_type=authorization_code&client_id=test-client-4f1e&client_secret="
                        "test-secret-9Zq2&redirect_uri=" + redirect + "&code="),
              std::string::npos)
        << site;
    EXPECT_NE(
        site.find(
            "\"content_type\": \"application/x-www-form-urlencoded\", \"accept\": \"application/json\""),
        std::string::npos);
    // The browser got a well-formed redirect to the site's page.
    const std::string browser = BrowserLog();
    EXPECT_NE(browser.find("\"answers\": [\"HTTP/1.1 301 Moved Permanently\\r\\nLocation: " + Base() +
                           "/oauth/authorized\\r\\nContent-Length: 0\\r\\nConnection: close\\r\\n\\r\\n\"]"),
              std::string::npos)
        << browser;
    EXPECT_EQ(browser.find("\\u0000"), std::string::npos);
    // Nothing secret reached the console.
    for (const std::string& secret : {std::string(kFlowClientSecret), out.accessToken})
        EXPECT_EQ(out.console.find(secret), std::string::npos) << secret;
}

TEST_F(JamsiteFlow, EachBrowserBehaviourLeavesTheGameRunningAsDecided) {
    struct Case {
        const char* mode;
        double state, loggedin;
        const char* lastAnswer;
    };
    const Case cases[] = {
        {"preconnect", 3, 1, "HTTP/1.1 301"}, {"split", 3, 1, "HTTP/1.1 301"},
        {"favicon", 3, 1, "HTTP/1.1 301"},    {"statefirst", 3, 1, "HTTP/1.1 301"},
        {"wrongstate", 1, 0, "HTTP/1.1 400"}, {"noamp", 1, 0, "HTTP/1.1 400"},
        {"denied", 0, 0, "HTTP/1.1 301"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TearDown();
        SetUp();
        StartSite("ok");
        s_flowBrowser.mode = c.mode;
        const Outcome out = Run([&](CInstance* self) { Authorize(self); },
                                [&](CInstance*, int) { return Flow_BrowsersDone() && State() != 2; }, 40);
        EXPECT_EQ(out.exit, 0) << out.console;
        EXPECT_EQ(out.state, c.state);
        EXPECT_EQ(out.loggedin, c.loggedin);
        const std::string browser = BrowserLog();
        const size_t last = browser.rfind("\"HTTP/1.1 ");
        ASSERT_NE(last, std::string::npos) << browser;
        EXPECT_EQ(browser.substr(last + 1, 12), c.lastAnswer) << browser;
        if (std::string(c.mode) == "favicon") {
            EXPECT_NE(browser.find("HTTP/1.1 404"), std::string::npos);
        }
    }
}

// The listener has ten slots. A 100 KB request line is refused at once (its
// head is cut at the cap, not read to the end first); then ten silent local
// connections take every slot and the browser is turned away until the
// listener closes them as idle, after which its request is served.
TEST_F(JamsiteFlow, IdleConnectionsAndAHugeRequestLineDoNotLockTheBrowserOut) {
    StartSite("ok");
    s_flowBrowser.mode = "idlers";
    const Outcome out = Run([&](CInstance* self) { Authorize(self); },
                            [&](CInstance*, int) { return Flow_BrowsersDone() && State() != 2; }, 60);
    EXPECT_EQ(out.exit, 0) << out.console;
    EXPECT_EQ(out.state, 3.0);
    EXPECT_EQ(out.loggedin, 1.0);
    const std::string browser = BrowserLog();
    EXPECT_NE(browser.find("\"answers\": [\"HTTP/1.1 400 Bad Request\\r\\n"), std::string::npos) << browser;
    EXPECT_NE(browser.find("\"HTTP/1.1 301 Moved Permanently\\r\\n"), std::string::npos) << browser;
    const size_t refused = browser.find("\"refused\": ");
    ASSERT_NE(refused, std::string::npos) << browser;
    EXPECT_GE(std::atoi(browser.c_str() + refused + 11), 1) << browser;
    EXPECT_NE(browser.find("\"idlers_closed\": 10"), std::string::npos) << browser;
}

TEST_F(JamsiteFlow, FaultyTokenRepliesEndTheFlowWithoutEndingTheGame) {
    struct Case {
        const char* replies;
        double state, loggedin;
    };
    for (const Case& c : {Case{"json400", 0, 0}, Case{"html500", 0, 0}, Case{"notjson", 0, 0},
                          Case{"missing", 0, 0}, Case{"drop", 0, 0}, Case{"slow", 3, 1}}) {
        SCOPED_TRACE(c.replies);
        TearDown();
        SetUp();
        StartSite(c.replies);
        bool sent = false;
        const Outcome out = Run([&](CInstance* self) { Authorize(self); },
                                [&](CInstance*, int) {
                                    sent = sent || State() == 2;
                                    return sent && State() != 2 && Flow_BrowsersDone();
                                });
        EXPECT_EQ(out.exit, 0) << out.console;
        EXPECT_EQ(out.state, c.state);
        EXPECT_EQ(out.loggedin, c.loggedin);
        EXPECT_FALSE(Flow_PortOpen(Flow_RedirectPort()));
    }
}

TEST_F(JamsiteFlow, AnExpiringTokenIsRefreshedOnce) {
    StartSite("ok", 2);
    bool refreshing = false;
    const Outcome out = Run([&](CInstance* self) { Authorize(self); },
                            [&](CInstance*, int) {
                                refreshing = refreshing || State() == 4;
                                return refreshing && State() == 3;
                            });
    EXPECT_EQ(out.exit, 0) << out.console;
    EXPECT_EQ(out.state, 3.0);
    EXPECT_EQ(out.accessToken.rfind("access-2-", 0), 0u) << out.accessToken;
    const std::string site = SiteLog();
    EXPECT_NE(site.find("grant_type=refresh_token&refresh_token=refresh-1-"), std::string::npos) << site;
    EXPECT_NE(site.find("&scope=me%20leaderboards"), std::string::npos);
}

TEST_F(JamsiteFlow, PassedDeadlineBusyPortAndSecondClick) {
    StartSite("ok");
    // The deadline passes while the browser is away: the flow resets.
    s_flowBrowser.mode = "none"; // the browser never reaches the listener
    double before = -1, after = -1, deadline = -1, callback = -1, authorized = -2;
    RValueKind stateKind = RValueKind::Undefined;
    Outcome out = Run(
        [&](CInstance* self) {
            before = GameHarness::Number(GameHarness::Variable(self, "current_time"));
            Authorize(self);
            after = GameHarness::Number(GameHarness::Variable(self, "current_time"));
            deadline = GameHarness::Number(GameHarness::Global("qv48_oauth2_expires"));
            callback = GameHarness::Number(GameHarness::Global("qv48_oauth2_callback"));
            authorized = GameHarness::CallNumber("asset_get_index", self, {GameHarness::Text("authorized")});
            RValue state = GameHarness::Global("qv48_oauth2_state");
            stateKind = state.Kind();
            gameharness::Release(state);
            Authorize(self); // a second click changes nothing
            GameHarness::Call("variable_global_set", self,
                              {GameHarness::Text("qv48_oauth2_expires"), GameHarness::Real(-1)});
        },
        [&](CInstance*, int step) { return step > 3; });
    EXPECT_EQ(out.exit, 0) << out.console;
    // The flow waited ten minutes from the moment it started, for the game's
    // callback, in the integer state 1.
    EXPECT_GE(deadline - before, 600000.0);
    EXPECT_LE(deadline - after, 600000.0);
    EXPECT_EQ(callback, authorized);
    EXPECT_EQ(stateKind, RValueKind::Int64);
    EXPECT_EQ(out.state, 0.0);
    EXPECT_EQ(s_flowBrowser.urls.size(), 1u);
    EXPECT_FALSE(Flow_PortOpen(Flow_RedirectPort()));
    // A busy port named in the settings: the sign-in fails and the game goes
    // on (the debug data file's log names the port tried).
    {
        const FakeSite_HeldPort busy(true);
        ASSERT_GT(busy.port, 0);
        setenv("DRIFTLING_JAMSITE_LISTEN_PORT", std::to_string(busy.port).c_str(), 1);
        const std::string debugData = (fs::path(DRIFTLING_DATA_FILE).parent_path() / "data-debug.win").string();
        out = Run([&](CInstance* self) { Authorize(self); }, [&](CInstance*, int step) { return step > 3; }, 20,
                  {"-game", debugData});
        EXPECT_NE(out.console.find("Failed to create raw TCP server on port " + std::to_string(busy.port)),
                  std::string::npos)
            << out.console;
    }
    EXPECT_EQ(out.exit, 0) << out.console;
    EXPECT_EQ(out.state, 0.0);
    EXPECT_EQ(out.loggedin, 0.0);
    EXPECT_EQ(s_flowBrowser.urls.size(), 1u);
    // A setting that is no port: refused with a message, no listener tried.
    setenv("DRIFTLING_JAMSITE_LISTEN_PORT", "88888", 1);
    out = Run([&](CInstance* self) { Authorize(self); }, [&](CInstance*, int step) { return step > 3; });
    EXPECT_EQ(out.exit, 0) << out.console;
    EXPECT_EQ(out.state, 0.0);
    EXPECT_NE(out.console.find("listen_port is not a port number"), std::string::npos) << out.console;
    EXPECT_EQ(out.console.find("Failed to create raw TCP server"), std::string::npos) << out.console;
    EXPECT_EQ(s_flowBrowser.urls.size(), 1u);
}

// A debug run logs the flow step by step, and none of it holds the client
// secret, the code or a token.
TEST_F(JamsiteFlow, TheDebugLogHoldsNoSecret) {
    StartSite("ok", 2);
    const std::string debugData = (fs::path(DRIFTLING_DATA_FILE).parent_path() / "data-debug.win").string();
    bool refreshing = false;
    const Outcome out = Run([&](CInstance* self) { Authorize(self); },
                            [&](CInstance*, int) {
                                refreshing = refreshing || State() == 4;
                                return refreshing && State() == 3 && Flow_BrowsersDone();
                            },
                            20, {"-game", debugData});
    EXPECT_EQ(out.exit, 0) << out.console;
    ASSERT_EQ(out.debugMode, 1.0) << "the run did not use the debug data file";
    EXPECT_NE(out.console.find("qv48: Exchanging authorization code for access token"), std::string::npos)
        << out.console;
    EXPECT_NE(out.console.find("Refreshing access token"), std::string::npos);
    const std::string browser = BrowserLog();
    const size_t at = browser.find("GET /?code=");
    ASSERT_NE(at, std::string::npos) << browser;
    const std::string code = browser.substr(at + 11, browser.find('&', at) - at - 11);
    const std::string site = SiteLog();
    std::vector<std::string> secrets = {kFlowClientSecret, code};
    for (const char* prefix : {"access-1-", "access-2-", "refresh-1-"}) {
        const size_t t = site.find(prefix);
        if (t != std::string::npos) secrets.push_back(site.substr(t, std::string(prefix).size() + 16));
    }
    for (const std::string& secret : secrets) {
        ASSERT_GE(secret.size(), 8u);
        EXPECT_EQ(out.console.find(secret), std::string::npos) << "the log holds " << secret.substr(0, 8);
    }
}

std::string Flow_GlobalText(const char* name) {
    RValue value = GameHarness::Global(name);
    std::string text = value.Kind() == RValueKind::String ? RValue_GetCString(&value) : "";
    gameharness::Release(value);
    return text;
}

// A token reply as the game's HTTP event left it: the step's clock, the
// stored expiry, the code, the refresh token and the state.
struct FlowStored {
    double now = -1, expires = -1, state = -1;
    std::string code, refresh;
};

// The code's reply clears the code and stores a refresh token, and each
// refresh reply replaces it with the new one the site rotated to (the site
// takes only its newest, so a second refresh passes only then). Each expiry
// lies 900 ms per second of the token's life after the step that stored it,
// and every token request names the game in its User-Agent.
TEST_F(JamsiteFlow, EachTokenReplyStoresItsExpiryAndTheNewRefreshToken) {
    StartSite("ok", 2);
    std::string codeSent;
    std::vector<FlowStored> stored;
    std::string lastAccess;
    const Outcome out = Run([&](CInstance* self) { Authorize(self); },
                            [&](CInstance*, int) { return stored.size() >= 3 || State() == 0; }, 30, {},
                            [&](GameHarness& game) {
                                game.Hang("qvl_Object_obj_qv48_Other_68", [&](CInstance*) {
                                    if (State() == 2 && codeSent.empty())
                                        codeSent = Flow_GlobalText("qv48_oauth2_auth_code");
                                });
                                // A new access token marks a reply the handler stored.
                                game.Hang("qvl_Object_obj_qv48_Other_62", [&](CInstance* self) {
                                    const std::string access = Flow_GlobalText("qv48_oauth2_access_token");
                                    if (access.empty() || access == lastAccess) return;
                                    lastAccess = access;
                                    FlowStored s;
                                    s.now = GameHarness::Number(GameHarness::Variable(self, "current_time"));
                                    s.expires =
                                        GameHarness::Number(GameHarness::Global("qv48_oauth2_expires"));
                                    s.state = State();
                                    s.code = Flow_GlobalText("qv48_oauth2_auth_code");
                                    s.refresh = Flow_GlobalText("qv48_oauth2_refresh_token");
                                    stored.push_back(s);
                                });
                            });
    EXPECT_EQ(out.exit, 0) << out.console;
    EXPECT_EQ(out.state, 3.0);
    EXPECT_FALSE(codeSent.empty()) << "no code was held while it was exchanged";
    ASSERT_EQ(stored.size(), 3u) << SiteLog();
    for (size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stored[i].state, 3.0);
        EXPECT_EQ(stored[i].expires, stored[i].now + 900 * 2);
        EXPECT_EQ(stored[i].code, "");
        const std::string prefix = "refresh-" + std::to_string(i + 1) + "-";
        EXPECT_EQ(stored[i].refresh.rfind(prefix, 0), 0u) << stored[i].refresh;
    }
    EXPECT_EQ(out.accessToken.rfind("access-3-", 0), 0u) << out.accessToken;
    // Three token requests, each with the game's User-Agent exactly.
    const std::string site = SiteLog();
    std::istringstream lines(site);
    int tokenRequests = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\"path\": \"/oauth/token\"") == std::string::npos) continue;
        ++tokenRequests;
        EXPECT_NE(line.find("\"user_agent\": \"" + std::string(kFlowUserAgent) + "\""), std::string::npos)
            << line;
    }
    EXPECT_EQ(tokenRequests, 3) << site;
    EXPECT_NE(site.find("grant_type=refresh_token&refresh_token=refresh-2-"), std::string::npos) << site;
}

// A token reply's expires_in as the site writes it: a number in a string
// reads as that number; one missing, unreadable or not above 0 renews the
// token a minute after the reply, and a lifetime under a second counts as
// one, so a site that says "now" cannot make the game ask again every step.
// Each run holds its sign-in for five seconds of the game's clock after the
// first reply and counts the token requests the site had in that time.
TEST_F(JamsiteFlow, AnExpiryTheSiteWritesOddlyNeverRenewsEveryStep) {
    struct Case {
        const char* expiresIn; // JSON text, or "absent"
        double lifeMs;         // the renewal's distance from the reply
    };
    constexpr double kHoldMs = 5000;
    for (const Case& c : {Case{"\"3600\"", 3240000}, Case{"\" 120 \"", 108000}, Case{"absent", 60000},
                          Case{"0", 60000}, Case{"-5", 60000}, Case{"\"soon\"", 60000}, Case{"null", 60000},
                          Case{"0.0001", 900}}) {
        SCOPED_TRACE(c.expiresIn);
        TearDown();
        SetUp();
        StartSite("ok", 3600, c.expiresIn);
        std::vector<FlowStored> stored;
        std::string lastAccess;
        const Outcome out = Run(
            [&](CInstance* self) { Authorize(self); },
            [&](CInstance* self, int) {
                const double now = GameHarness::Number(GameHarness::Variable(self, "current_time"));
                return State() == 0 || (!stored.empty() && now > stored[0].now + kHoldMs);
            },
            20, {}, [&](GameHarness& game) {
                game.Hang("qvl_Object_obj_qv48_Other_62", [&](CInstance* self) {
                    const std::string access = Flow_GlobalText("qv48_oauth2_access_token");
                    if (access.empty() || access == lastAccess) return;
                    lastAccess = access;
                    FlowStored s;
                    s.now = GameHarness::Number(GameHarness::Variable(self, "current_time"));
                    s.expires = GameHarness::Number(GameHarness::Global("qv48_oauth2_expires"));
                    s.state = State();
                    stored.push_back(s);
                });
            });
        EXPECT_EQ(out.exit, 0) << out.console;
        // Signed in; a token renewed within the hold may be renewing as it ends.
        EXPECT_TRUE(out.state == 3.0 || (c.lifeMs < kHoldMs && out.state == 4.0)) << out.state;
        ASSERT_FALSE(stored.empty()) << SiteLog();
        for (const FlowStored& s : stored)
            EXPECT_EQ(s.expires - s.now, c.lifeMs);
        // The code's exchange, then a refresh at most once per lifetime.
        const std::string site = SiteLog();
        size_t tokenRequests = 0;
        for (size_t at = site.find("\"path\": \"/oauth/token\""); at != std::string::npos;
             at = site.find("\"path\": \"/oauth/token\"", at + 1))
            ++tokenRequests;
        EXPECT_GE(tokenRequests, c.lifeMs < kHoldMs ? 2u : 1u) << site;
        EXPECT_LE(tokenRequests, 1 + size_t(kHoldMs / c.lifeMs)) << site;
    }
}

// While the token reply's body is still arriving the handler logs its
// progress with what the event lacks (status code, result) as undefined,
// and the final event is still taken.
TEST_F(JamsiteFlow, AReplyStillArrivingIsLoggedWithUndefinedForWhatItLacks) {
    StartSite("trickle");
    const std::string debugData = (fs::path(DRIFTLING_DATA_FILE).parent_path() / "data-debug.win").string();
    const Outcome out =
        Run([&](CInstance* self) { Authorize(self); },
            [&](CInstance*, int) { return State() == 3 && Flow_BrowsersDone(); }, 20, {"-game", debugData});
    EXPECT_EQ(out.exit, 0) << out.console;
    ASSERT_EQ(out.debugMode, 1.0) << "the run did not use the debug data file";
    EXPECT_EQ(out.state, 3.0);
    EXPECT_NE(
        out.console.find("qv48:\n(0) Content is being downloaded.\n(1) undefined\n(2) 1\n(3) undefined\n"),
        std::string::npos)
        << out.console;
}

} // namespace
