// The jam-site login's text handling: the browser's request head, form
// encoding, the code challenge, the token reply's check and the settings.

#include "scripts/oauth.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

TEST(GameJamsiteRequest, ReadsTheQueryByNameAndDecodesIt) {
    struct Case {
        const char* head;
        bool wellFormed;
        const char* path;
        std::map<std::string, std::string> query;
    };
    const Case cases[] = {
        {"GET /?code=abc&state=xyz HTTP/1.1\r\n\r\n", true, "/", {{"code", "abc"}, {"state", "xyz"}}},
        {"GET /?state=xyz&code=abc HTTP/1.1\r\n\r\n", true, "/", {{"code", "abc"}, {"state", "xyz"}}},
        {"GET /?code=a%2Bb%3D%26c&state=s+t HTTP/1.1\r\n\r\n",
         true,
         "/",
         {{"code", "a+b=&c"}, {"state", "s t"}}},
        {"GET /?code=%zz%4&state= HTTP/1.1\r\n\r\n", true, "/", {{"code", "%zz%4"}, {"state", ""}}},
        {"GET /?code=1&code=2 HTTP/1.1\r\n\r\n", true, "/", {{"code", "1"}}},
        {"GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n", true, "/favicon.ico", {}},
        {"GET /?error=access_denied&state=q HTTP/1.0\r\n\r\n",
         true,
         "/",
         {{"error", "access_denied"}, {"state", "q"}}},
        {"GET /?code=1\r\n\r\n", false, "", {}},
        {"", false, "", {}},
        {"GET  HTTP/1.1\r\n\r\n", true, "", {}},
    };
    for (const Case& c : cases) {
        const oauth::Request r = oauth::ParseRequestHead(c.head);
        EXPECT_EQ(r.wellFormed, c.wellFormed) << c.head;
        if (!c.wellFormed) continue;
        EXPECT_EQ(r.method, "GET") << c.head;
        EXPECT_EQ(r.path, c.path) << c.head;
        EXPECT_EQ(r.query, c.query) << c.head;
    }
}

TEST(GameJamsiteRequest, GathersAHeadAcrossPiecesUpToTheCap) {
    std::string gathered, head;
    const std::string pieces[] = {"GET /?co", "de=1 HTTP/1.1\r\n\r", "\nbody"};
    EXPECT_EQ(oauth::Gather(gathered, pieces[0].data(), pieces[0].size(), &head), oauth::Gathered::NeedMore);
    EXPECT_EQ(oauth::Gather(gathered, pieces[1].data(), pieces[1].size(), &head), oauth::Gathered::NeedMore);
    EXPECT_EQ(oauth::Gather(gathered, pieces[2].data(), pieces[2].size(), &head), oauth::Gathered::Head);
    EXPECT_EQ(head, "GET /?code=1 HTTP/1.1\r\n\r\n");
    // A head that never ends is refused at 8 KiB, whatever arrives after.
    std::string endless, ignored;
    const std::string piece(3000, 'a');
    EXPECT_EQ(oauth::Gather(endless, piece.data(), piece.size(), &ignored), oauth::Gathered::NeedMore);
    EXPECT_EQ(oauth::Gather(endless, piece.data(), piece.size(), &ignored), oauth::Gathered::NeedMore);
    EXPECT_EQ(oauth::Gather(endless, piece.data(), piece.size(), &ignored), oauth::Gathered::TooLong);
    EXPECT_LE(endless.size(), oauth::kMaxRequestHead + 1);
    EXPECT_EQ(oauth::Gather(endless, "\r\n\r\n", 4, &ignored), oauth::Gathered::TooLong);
}

TEST(GameJamsiteForm, EncodesEverythingButTheUnreservedCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"me leaderboards", "me%20leaderboards"},
        {"http://localhost:8888/", "http%3A%2F%2Flocalhost%3A8888%2F"},
        {"a&b=c+d", "a%26b%3Dc%2Bd"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"\xc3\xa9", "%C3%A9"},
        {"", ""},
    };
    for (const auto& [text, encoded] : cases) {
        EXPECT_EQ(oauth::PercentEncode(text), encoded);
        EXPECT_EQ(oauth::PercentDecode(encoded), text);
    }
}

TEST(GameJamsiteForm, CodeChallengeIsTheUnpaddedBase64urlOfSha256) {
    // SHA-256("abc") in base64url, from the published test vector.
    EXPECT_EQ(oauth::PkceChallenge("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
    EXPECT_EQ(oauth::PkceChallenge("").size(), 43u);
}

TEST(GameJamsiteReply, StatusDecidesBeforeTheBodyIsRead) {
    struct Case {
        double status;
        const char* body;
        oauth::ReplyCheck check;
    };
    const Case cases[] = {
        {200, R"({"access_token":"t","token_type":"Bearer","expires_in":5})", oauth::ReplyCheck::Good},
        {299, R"({"access_token":""})", oauth::ReplyCheck::Good},
        {300, R"({"access_token":"t"})", oauth::ReplyCheck::BadStatus},
        {199, R"({"access_token":"t"})", oauth::ReplyCheck::BadStatus},
        {400, R"({"error":"invalid_grant"})", oauth::ReplyCheck::BadStatus},
        {500, "<html>oops</html>", oauth::ReplyCheck::BadStatus},
        {200, "this is not json", oauth::ReplyCheck::NotJsonObject},
        {200, "[1,2]", oauth::ReplyCheck::NotJsonObject},
        {200, "", oauth::ReplyCheck::NotJsonObject},
        {200, R"({"token_type":"Bearer"})", oauth::ReplyCheck::NoAccessToken},
        {200, R"({"access_token":5})", oauth::ReplyCheck::NoAccessToken},
    };
    for (const Case& c : cases)
        EXPECT_EQ(oauth::CheckTokenReply(c.status, c.body), c.check) << c.status << " " << c.body;
}

TEST(GameJamsiteSettings, HttpsOrLoopbackHttpOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"https://qv48.net", true},
        {"https://127.0.0.1:4443", true},
        {"http://127.0.0.1:8000", true},
        {"http://localhost", true},
        {"http://[::1]:80/x", true},
        {"http://qv48.net", false},
        {"http://127.0.0.1.evil.net", false},
        {"ftp://qv48.net", false},
        {"https://", false},
        {"", false},
        // User-info hides the host curl really connects to.
        {"http://localhost:1@192.0.2.2:18081", false},
        {"http://127.0.0.1:80@evil.example", false},
        {"http://[::1]hos@t:8080", false},
        {"http://localhost@127.0.0.1", false},
        {"https://user:pass@qv48.net", false},
        {"HTTP://LOCALHOST:8000", true},
        {"http://localhost.:8000", false},
        {"http://127.0.0.1 .evil.example", false},
        {"qv48.net", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(oauth::BaseUrlAllowed(url), allowed) << url;
}

TEST(GameJamsiteSettings, TheEnvironmentOverridesTheIniFile) {
    const std::filesystem::path ini =
        std::filesystem::temp_directory_path() / ("jamsite-settings-" + std::to_string(getpid()) + ".ini");
    std::ofstream(ini) << "; comment\n[jamsite]\nurl = https://site.example/\nclient_id = from-file\n"
                          "client_secret=file-secret\ngame_token = file-token\n";
    for (const char* name : {"DRIFTLING_JAMSITE_URL", "DRIFTLING_JAMSITE_CLIENT_ID",
                             "DRIFTLING_JAMSITE_CLIENT_SECRET", "DRIFTLING_JAMSITE_GAME_TOKEN",
                             "DRIFTLING_JAMSITE_LISTEN_PORT"})
        unsetenv(name);
    oauth::Settings s = oauth::ReadSettings(ini.string());
    EXPECT_EQ(s.baseUrl, "https://site.example");
    EXPECT_EQ(s.clientId, "from-file");
    EXPECT_EQ(s.clientSecret, "file-secret");
    EXPECT_EQ(s.gameToken, "file-token");
    EXPECT_TRUE(s.usable);
    setenv("DRIFTLING_JAMSITE_URL", "http://jam.example", 1);
    setenv("DRIFTLING_JAMSITE_CLIENT_SECRET", "env-secret", 1);
    s = oauth::ReadSettings(ini.string());
    EXPECT_EQ(s.baseUrl, "http://jam.example");
    EXPECT_EQ(s.clientSecret, "env-secret");
    EXPECT_EQ(s.clientId, "from-file");
    EXPECT_FALSE(s.usable); // plain http off the machine
    unsetenv("DRIFTLING_JAMSITE_URL");
    unsetenv("DRIFTLING_JAMSITE_CLIENT_SECRET");
    // No file: the public address, no credentials.
    s = oauth::ReadSettings((ini.string() + ".missing"));
    EXPECT_EQ(s.baseUrl, "https://qv48.net");
    EXPECT_TRUE(s.clientId.empty() && s.clientSecret.empty() && s.gameToken.empty());
    std::filesystem::remove(ini);
}

// The sign-in's listener port: 8888 unless the file or the environment
// names another (0 lets the system choose); anything but a port is refused
// (-1), never cut to a number, and leaves the site's address usable.
TEST(GameJamsiteSettings, TheListenPortIsAPortNumberOrRefused) {
    struct Case {
        const char* name;
        const char* inFile; // null: no listen_port line
        const char* inEnvironment; // null: unset
        int port;
    };
    const Case cases[] = {
        {"neither", nullptr, nullptr, oauth::kDefaultListenPort},
        {"file", "9123", nullptr, 9123},
        {"file asks the system", "0", nullptr, 0},
        {"empty in the file", "", nullptr, oauth::kDefaultListenPort},
        {"environment over file", "9123", "0", 0},
        {"environment alone", nullptr, "65535", 65535},
        {"past the last port", "65536", nullptr, -1},
        {"negative", "-1", nullptr, -1},
        {"not a number", nullptr, "http", -1},
        {"trailing text", "80x", nullptr, -1},
        {"too many digits", "000008888", nullptr, -1},
        {"bad file, good environment", "port", "4000", 4000},
    };
    const std::filesystem::path ini =
        std::filesystem::temp_directory_path() / ("jamsite-port-" + std::to_string(getpid()) + ".ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream file(ini);
            file << "[jamsite]\nurl = https://site.example\n";
            if (c.inFile) file << "listen_port = " << c.inFile << "\n";
        }
        unsetenv("DRIFTLING_JAMSITE_URL");
        if (c.inEnvironment)
            setenv("DRIFTLING_JAMSITE_LISTEN_PORT", c.inEnvironment, 1);
        else
            unsetenv("DRIFTLING_JAMSITE_LISTEN_PORT");
        const oauth::Settings s = oauth::ReadSettings(ini.string());
        EXPECT_EQ(s.listenPort, c.port);
        EXPECT_TRUE(s.usable);
    }
    unsetenv("DRIFTLING_JAMSITE_LISTEN_PORT");
    std::filesystem::remove(ini);
    // The shipped settings name no port of their own: the game keeps the
    // default the site knows it by.
    const std::filesystem::path shipped = std::filesystem::path(DRIFTLING_DATA_FILE).parent_path() / "jamsite.ini";
    EXPECT_EQ(oauth::ReadSettings(shipped.string()).listenPort, oauth::kDefaultListenPort);
}

// The shipped program and data file hold none of the default credentials:
// they live only in jamsite.ini beside the data file.
TEST(GameJamsiteSettings, NoCredentialInTheProgramOrTheDataFile) {
    const std::filesystem::path data = DRIFTLING_DATA_FILE;
    std::ifstream iniFile(data.parent_path() / "jamsite.ini");
    std::stringstream iniText;
    iniText << iniFile.rdbuf();
    std::vector<std::string> secrets;
    std::string line;
    while (std::getline(iniText, line)) {
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == ';' || eq == std::string::npos || line.rfind("url", 0) == 0) continue;
        secrets.push_back(line.substr(line.find_first_not_of(' ', eq + 1)));
    }
    ASSERT_EQ(secrets.size(), 3u);
    for (const std::filesystem::path& file : {data, data.parent_path() / "driftling"}) {
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << file;
        std::stringstream bytes;
        bytes << in.rdbuf();
        for (const std::string& secret : secrets)
            EXPECT_EQ(bytes.str().find(secret), std::string::npos)
                << file << " holds " << secret.substr(0, 4);
    }
}

} // namespace
